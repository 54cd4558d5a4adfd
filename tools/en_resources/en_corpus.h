// Shared by the English resource builder, the tagging command and the tagger
// evaluation: reading the tagged Brown corpus, its train/held-out split, the
// mapping of its tags to the engine's English tag set, the word tokenizer
// configuration, and base forms from the WordNet morphology files.
//
// The corpus is read in its own file order (file names sorted); every tenth
// document (the 10th, 20th, ...) is held out for evaluation and never used
// for training.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct tokenizer_o;

namespace en_resources {

struct tagged_word {
  std::string word;  // the corpus token ("``" and "''" become '"')
  std::string tag;   // the corpus tag, lower case, as written
};
using tagged_sentence = std::vector<tagged_word>;

struct corpus_document {
  std::string name;
  std::vector<tagged_sentence> sentences;
};

// The documents of the corpus folder in file-name order (files named by two
// letters and two digits). Empty when the folder cannot be read.
std::vector<corpus_document> read_brown(const std::string& folder);
// True for the documents kept for evaluation: positions 9, 19, 29, ...
inline bool held_out(size_t position) { return position % 10 == 9; }

// The English tag of one whole corpus tag ("nns" -> "Npl", "pps+bez" ->
// "ProBE", "fw-nn" -> "F"); numerals written with digits get "digit".
std::string map_tag(const std::string& corpus_tag, const std::string& word);

// The word pieces of one corpus token as the engine's word tokenizer splits
// it, each with its English tag. A token that the tokenizer splits gets the
// tags of its compound parts ("he's": Pro, BE3sg), a possessive ending gets
// "PossDet", punctuation pieces "sep".
struct piece {
  std::string text;
  std::string tag;
};
std::vector<piece> split_token(tokenizer_o* tokenizer, const tagged_word& w);
// The pieces of a text as the tokenizer finds them.
std::vector<std::string> tokenize(tokenizer_o* tokenizer, const std::string& text);

// The text form of the English case semantics: standard case, the ASCII
// letters and the Latin-1 accented letters of the Unicode data (capital and
// lower-case form, grouped by base letter), and the lookup orders (a
// capitalised first word is tried in lower case first; other capitalised or
// all-capital words as written first; unknown capitalised words are proper
// nouns). Empty when the Unicode data cannot be read.
// With latin1 false the accented letters are left out: text in UTF-8 has
// its accented letters in two bytes, which a byte-wise case mapping must
// not touch.
std::string english_case_semantic_text(const std::string& unicode_data, bool latin1 = true);

// The word tokenizer of the English resources (a grammar tokenizer over
// ASCII classes with English apostrophe endings and hyphenated words), with
// the listed abbreviations and the case semantics of the text form (none
// when it is empty). Caller releases it with free_tokenizer_o. Null when the
// case semantics are refused.
tokenizer_o* make_word_tokenizer(const std::vector<std::string>& abbreviations,
                                 const std::string& case_semantic_text);

// The typographic punctuation that texts write in UTF-8, with the ASCII mark
// each is read as: the double quotation marks and guillemets (“ ” „ ‟ « »
// ‹ ›) as '"', the em and en dashes and the bullet as "-", the ellipsis as
// "...", the Greek ano teleia and the middle dot (· ·) as ';'. The
// single quotes are left out: ’ is also the apostrophe ("don’t", "l’aide").
struct punctuation_sequence {
  const char* bytes;
  char stands_for;
};
const std::vector<punctuation_sequence>& punctuation_sequences();
// Adds them to a word tokenizer made by make_word_tokenizer as separator
// sequences, so that each is a token of its own; false when one is refused.
bool add_punctuation_sequences(tokenizer_o* t);
// The marks of Arabic text: the Arabic comma, semicolon and question mark
// (، ؛ ؟) as ',', ';' and '?', and those of the list above that Arabic
// texts write too (the quotation marks and guillemets but ‟, the dashes,
// the ellipsis, the bullet and the angle brackets), within the word
// tokenizer's limit of sequences.
const std::vector<punctuation_sequence>& arabic_punctuation_sequences();
// Replaces the separator sequences of a word tokenizer of the grammar kind
// by marks; false for another kind or when one is refused.
bool set_punctuation_sequences(tokenizer_o* t, const std::vector<punctuation_sequence>& marks);
// Every mark that the word tokenizer with these sequences makes a token of
// its own, each once: "...", the ASCII separators and the typographic
// marks. The lexicons list them as punctuation, so that no mark is read as
// an unknown word (which the taggers make a noun).
std::vector<std::string> punctuation_marks();

// The WordNet lemma lists and exception lists of one part of speech.
struct wordnet_pos {
  std::set<std::string> lemmas;
  std::multimap<std::string, std::string> exceptions;  // form -> base
};
struct wordnet {
  wordnet_pos noun, verb, adj, adv;
};
// Reads index.{noun,verb,adj,adv} and {noun,verb,adj,adv}.exc of a WordNet
// dictionary folder. False when a file is missing.
bool read_wordnet(const std::string& folder, wordnet& out);

// The lemma of a lower-case word read with an English tag: exceptions first,
// then the detachment rules of the tag's part of speech (first base form that
// WordNet knows), else the word itself. BE, DO and HAVE forms give "be",
// "do" and "have".
std::string lemma_of(const wordnet& wn, const std::string& lower, const std::string& tag);

std::string lower_ascii(std::string s);

// The bytes of the file at path; empty when it cannot be read.
std::string read_all(const std::string& path);

}  // namespace en_resources
