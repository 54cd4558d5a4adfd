// Build steps shared by the resource builders of every language (English in
// tools/en_resources, German, French and Spanish here): analysis codes,
// stop-word lists, the tag dictionary and tagger files, the morphological
// dictionary file and checked text files. Every step is deterministic: the
// same input gives the same bytes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct AT_L13;
struct hntagger;
struct hntagger_dic;
struct tokenizer;
struct tokenizer_o;

namespace lang_resources {

// The analysis code that turns word into lemma with tag: the number of bytes
// to cut from the end of word, the ending to add, ":" and the tag
// ("houses", "house", "Npl" -> "1:Npl").
std::string analysis(const std::string& word, const std::string& lemma, const std::string& tag);

// A new empty file with a unique name in dir (its path), "" on failure.
std::string temp_path(const std::string& dir);

// Writes text to path through the checked writer (temporary name, then
// rename). False when a write, the flush or the rename failed.
bool write_text(const std::string& path, const std::string& text);

// The list of one language of the stop-word JSON object
// {"af":[...],"en":[...],...}, sorted, without duplicates; empty when the
// language has none.
std::vector<std::string> stop_words(const std::string& json, const std::string& language);

// The Greek words as text writes them: each word, with U+2206 (increment)
// read as the letter delta, and, for a word without the tonos, its forms
// with the tonos on one of its vowels ("αλλα" gives "άλλα" and "αλλά"),
// sorted, without duplicates.
std::vector<std::string> greek_written_forms(const std::vector<std::string>& words);

// The Korean words and, for a predicate in its dictionary form (one word
// ending in 다 after a syllable that is no polite, past or present ending),
// its stem, as the Korean analysis gives a term's stem ("있다" gives "있"),
// sorted, without duplicates.
std::vector<std::string> korean_stems(const std::vector<std::string>& words);

// Writes the stop list of language from the stop-word JSON object into
// out_dir: LL.stoplist.txt (one word a line) and LL.stoplist.csv (the
// variable "term", one quoted word a line, a quote doubled), both readable
// by all; the Greek list holds its words' written forms
// (greek_written_forms), the Korean one its predicates' stems too
// (korean_stems). False,
// after a message on the standard error stream, when the language has no
// list or a file cannot be written.
bool write_stop_lists(const std::string& json, const std::string& language,
                      const std::string& out_dir);

// The tag dictionary of the key,analyses lines (suffix mode when suffix is
// set), built through a temporary file in dir. Null on failure.
hntagger_dic* build_tag_dictionary(const std::string& lines, bool suffix, const std::string& dir);

// Contextual rules of a tagger: input symbols, raised tags and a weight each.
struct grammar_rules {
  std::vector<std::vector<uint32_t>> inputs, outputs;
  std::vector<uint32_t> weights;
};
// Attaches the rules (none is allowed) as the tagger's grammar.
bool attach_rules(hntagger* t, const grammar_rules& g);

// A fixed expression of several words (written in lower case) with the tag
// each of its words takes there ("para que": PREP, CONJ).
struct word_expression {
  std::vector<std::string> words, tags;
};
// Gives the tagger the expressions as its lexical rules: wherever the words
// of one stand in a row in a sentence, each word takes its tag alone, above
// every contextual rule. The tagger's words are matched with their ASCII
// letters in lower case, so an expression that begins with a lower-case
// letter of Latin-1 beyond ASCII ("även om") is also given with that letter
// in capitals ("Även om"). The rule list goes through a temporary file in
// dir. No expressions: the tagger is left as it is. False when an
// expression names an unknown tag, its words and tags differ in number or
// the rules cannot be built.
bool attach_expressions(hntagger* t, const std::vector<word_expression>& expressions,
                        const std::string& dir);

// Wraps the tagger (dictionary, tokenizer, grammar attached) and saves it at
// path; the tagger is released. False when the file cannot be written.
bool save_tagger(hntagger* t, const std::string& path);

// The entries of a morphological dictionary: each word with its analysis
// codes ("lemma:Tag" items made into codes). Words with the same code list
// share one entry.
class mdic_builder {
 public:
  // An automaton with room for capacity states (it grows; the file
  // records the room it had).
  explicit mdic_builder(uint32_t capacity);
  ~mdic_builder();
  mdic_builder(const mdic_builder&) = delete;
  mdic_builder& operator=(const mdic_builder&) = delete;
  bool ok() const { return aut_ != nullptr; }
  // Adds word from state (0: the start) with the analyses "lemma:Tag".
  // Returns the final state of the word, 0 on failure.
  uint32_t add(uint32_t state, const std::string& word, const std::set<std::string>& analyses);
  // The state reached from state by text, made when missing (its states
  // not final); 0 on failure.
  uint32_t path(uint32_t state, const std::string& text);
  // A transition labelled label from state to arrival, unless one exists.
  bool link(uint32_t state, uint8_t label, uint32_t arrival);
  uint32_t new_state();
  size_t entries() const { return codes_.size(); }
  // Builds the dictionary and saves it at path (tail is the state reached
  // by "!" from the start, 0 for none). The builder is spent.
  bool save(const std::string& path, uint32_t tail);

 private:
  AT_L13* aut_ = nullptr;
  std::map<std::string, uint32_t> entry_of_;
  std::vector<std::string> codes_;
};

// The sorted unique forms of words of analyses form -> {"lemma:Tag"} as an
// mdic file at path.
bool save_mdic_file(const std::map<std::string, std::set<std::string>>& analyses,
                    const std::string& path, size_t* entries);

// ---- Context learnt from untagged text ----
// Every language's builder gives its tagger context with attach_context,
// from the manual pages installed in the language (the running text at
// hand where no tagged corpus exists).

// The running text of the manual pages under folder (a man folder such as
// /usr/share/man/fr: the pages of its man1 to man9 folders, gzip-compressed
// or not, in name order): one paragraph a line, with roff requests, font
// changes and escapes taken out, and synopses, examples and other unfilled
// blocks left out. At most max_bytes (whole pages, while they fit). Empty
// when the folder holds no pages.
std::string manual_page_text(const std::string& folder, size_t max_bytes = size_t{6} << 20);

// Contextual rules learnt for tagger t (its tag dictionary and word
// tokenizer attached, no rules yet) from untagged text, one paragraph a
// line, split into sentences by the sentence tokenizer (null: each line is
// one sentence): a hidden Markov model over the tags the dictionary gives
// each token, trained by Baum-Welch from the dictionary's order of a word's
// tags, tags the text, and the rules of two and three words are learnt from
// those tags as from a tagged corpus (the rules that, applied as the tagger
// applies them, decide more words against those tags than for them left
// out). The most frequent ambiguous words
// become symbols of the rules: they are added to the tag alphabet (up to
// the ids below 250). The same text gives the same rules.
// A rule written by hand, added to the learnt ones: per position an input
// (a tag name, "sep" for the separators and the sentence start, or "=word"
// for a word in lower case) and the tag it raises there; a weight below
// the hand rules' own (0: that weight) lets the other hand rules win where
// both match.
struct hand_rule {
  std::vector<std::string> inputs, outputs;
  uint32_t weight = 0;
};
struct context_settings {
  // How many times each Baum-Welch round counts a word's first shares of
  // its tags again (more keeps a word nearer the dictionary's order).
  double prior_weight = 1.0;
  // The share of its matches a rule must be right in (more than).
  double min_precision = 0.7;
  // Rules that outweigh every learnt one; one on the same inputs as a
  // learnt rule replaces it. A rule that names an unknown tag makes the
  // learning give no rules.
  std::vector<hand_rule> hand_rules;
};
grammar_rules learn_context_rules(hntagger* t, const std::string& text, tokenizer* sentences,
                                  const context_settings& settings = {});

// The contextual step of a language's tagger: the rules learnt from the
// manual pages of the man folder training (see manual_page_text), attached
// as the tagger's grammar; training "" attaches no rules. False when the
// folder has no pages or the rules cannot be attached.
bool attach_context(hntagger* t, const std::string& training, tokenizer* sentences,
                    const context_settings& settings = {});

}  // namespace lang_resources
