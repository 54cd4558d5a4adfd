/*
 * Turns word lists, tag rules and word analyses into stop-list files, the parts of a tagger and
 * saved morphological dictionaries. Text made in memory goes through a temporary file where a
 * library builder reads from a path, and that file is removed once the builder returns. The tagger
 * parts are attached to a tagger the caller holds, and expressions need its dictionary to be in
 * place first. The dictionary builder grows an automaton word by word, sharing prefixes and equal
 * analysis lists, and gives that automaton up when it saves.
 */
#include "lang_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvltk/ty.h"
#include "mvmrph/mdic.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int2.h"
#include "mvtag/tagdoc.h"

namespace lang_resources {

// Codes a lemma as the number of bytes to cut from the end of the word, the text to append, and
// the tag. "running" with lemma "run" and tag V gives "4:V"; "mice" with "mouse" and tag N gives
// "3ouse:N". The counts are bytes, not characters.
std::string analysis(const std::string& word, const std::string& lemma, const std::string& tag) {
  size_t common = 0;
  while (common < word.size() && common < lemma.size() && word[common] == lemma[common]) ++common;
  std::string out = std::to_string(word.size() - common);
  out += lemma.substr(common);
  return out + ":" + tag;
}

// mkstemp fills in the name in place and creates the file, so the name is reserved and the caller
// has to remove it. An empty string means failure.
std::string temp_path(const std::string& dir) {
  std::string p = dir + "/.lang_resources_XXXXXX";
  const int fd = mkstemp(p.data());
  if (fd < 0) return "";
  close(fd);
  return p;
}

// Leaving before the commit keeps an existing file at path as it was.
bool write_text(const std::string& path, const std::string& text) {
  checked_save save(path.c_str());
  if (!save.stream()) return false;
  if (std::fwrite(text.data(), 1, text.size(), save.stream()) != text.size()) return false;
  return save.commit() == 1;
}

std::vector<std::string> stop_words(const std::string& json, const std::string& language) {
  std::vector<std::string> out;
  // With exceptions switched off, malformed JSON gives a discarded value, which fails the
  // is_object test and so yields an empty list.
  const nlohmann::json all = nlohmann::json::parse(json, nullptr, false);
  if (!all.is_object()) return out;
  const auto list = all.find(language);
  if (list == all.end() || !list->is_array()) return out;
  for (const nlohmann::json& word : *list)
    if (word.is_string()) out.push_back(word.get<std::string>());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Adds to each word without an accent one form per vowel, with the tonos on that vowel, since the
// accent's place is not known. "και" thus yields "και", "κάι" and "καί"; words that already have
// an accent are only kept.
std::vector<std::string> greek_written_forms(const std::vector<std::string>& words) {
  // The lower-case vowels (UTF-8, second bytes after 0xce or 0xcf) and the
  // same vowels with the tonos.
  static const char* const kPlain[] = {"\xce\xb1", "\xce\xb5", "\xce\xb7", "\xce\xb9",
                                       "\xce\xbf", "\xcf\x85", "\xcf\x89"};
  static const char* const kTonos[] = {"\xce\xac", "\xce\xad", "\xce\xae", "\xce\xaf",
                                       "\xcf\x8c", "\xcf\x8d", "\xcf\x8e"};
  std::vector<std::string> out;
  for (std::string w : words) {
    // U+2206 (increment) written for the letter delta.
    for (size_t at = w.find("\xe2\x88\x86"); at != std::string::npos;
         at = w.find("\xe2\x88\x86", at))
      w.replace(at, 3, "\xce\xb4");
    out.push_back(w);
    bool tonos = false;
    for (const char* t : kTonos) tonos = tonos || w.find(t) != std::string::npos;
    // The two extra sequences are iota and upsilon with both dialytika and tonos, which kTonos
    // does not hold.
    if (tonos || w.find("\xce\x90") != std::string::npos || w.find("\xce\xb0") != std::string::npos)
      continue;
    // Stepping by bytes cannot match across two characters, because the lead bytes 0xce and 0xcf
    // never occur as continuation bytes.
    for (size_t i = 0; i + 1 < w.size(); ++i)
      for (size_t v = 0; v < 7; ++v)
        if (w.compare(i, 2, kPlain[v]) == 0) {
          std::string form = w;
          form.replace(i, 2, kTonos[v]);
          out.push_back(form);
        }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Keeps every word and adds the stem of those that look like dictionary forms. 하다 also gives 하
// (index 10584, remainder 0 by 28), while 한다 (10588, remainder 4) is taken as inflected and adds
// nothing.
std::vector<std::string> korean_stems(const std::vector<std::string>& words) {
  std::vector<std::string> out = words;
  // A Hangul syllable of three UTF-8 bytes from U+AC00 on: 28 finals a
  // vowel, final 4 the consonant n.
  auto syllable = [](const std::string& w, size_t at) -> int {
    if (at + 3 > w.size()) return -1;
    const auto b0 = static_cast<unsigned char>(w[at]), b1 = static_cast<unsigned char>(w[at + 1]),
               b2 = static_cast<unsigned char>(w[at + 2]);
    const int cp = ((b0 & 0x0f) << 12) | ((b1 & 0x3f) << 6) | (b2 & 0x3f);
    return (b0 & 0xf0) == 0xe0 && cp >= 0xac00 && cp <= 0xd7a3 ? cp - 0xac00 : -1;
  };
  static const std::string kDa = "\xeb\x8b\xa4";  // the ending of the dictionary form
  for (const std::string& w : words) {
    // Six bytes are two syllables, so the ending alone is never cut down to an empty stem.
    if (w.size() < 6 || w.compare(w.size() - 3, 3, kDa) != 0 || w.find(' ') != std::string::npos)
      continue;
    const int before = syllable(w, w.size() - 6);
    if (before < 0) continue;
    // An inflected form is no dictionary form: the polite, past and
    // present endings before the last syllable (습니다, 이었다, 해야한다).
    const int ni = 0xb2c8 - 0xac00, eot = 0xc5c8 - 0xac00, at = 0xc558 - 0xac00,
              yeot = 0xc600 - 0xac00;
    if (before == ni || before == eot || before == at || before == yeot || before % 28 == 4)
      continue;
    out.push_back(w.substr(0, w.size() - 3));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool write_stop_lists(const std::string& json, const std::string& language,
                      const std::string& out_dir) {
  std::vector<std::string> stops = stop_words(json, language);
  if (language == "el") stops = greek_written_forms(stops);
  if (language == "ko") stops = korean_stems(stops);
  // Bad JSON, an unknown language and an empty list all end here, before a file is written.
  if (stops.empty()) {
    std::fprintf(stderr, "lang_resources_build: no %s stop words\n", language.c_str());
    return false;
  }
  std::string text, csv = "term\n";
  for (const std::string& w : stops) {
    text += w + "\n";
    csv += '"';
    // Quotes inside a term are doubled, so a"b is written as "a""b".
    for (char ch : w) csv += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    csv += "\"\n";
  }
  const std::string base = out_dir + "/" + language + ".stoplist";
  // The text list is written first, so a failure on the CSV leaves the new text list in place.
  for (const auto& [path, bytes] :
       {std::pair{base + ".txt", &text}, std::pair{base + ".csv", &csv}})
    if (!write_text(path, *bytes) || chmod(path.c_str(), 0644) != 0) {
      std::fprintf(stderr, "lang_resources_build: cannot write %s\n", path.c_str());
      return false;
    }
  return true;
}

// Returns null when the temporary file cannot be made or written, or when the build fails. The
// inner block closes the stream before the builder opens the file, and config.dic points into
// path, which must outlive the build.
hntagger_dic* build_tag_dictionary(const std::string& lines, bool suffix, const std::string& dir) {
  const std::string path = temp_path(dir);
  if (path.empty()) return nullptr;
  {
    std::ofstream f(path, std::ios::binary);
    f << lines;
    if (!f.flush()) {
      std::remove(path.c_str());
      return nullptr;
    }
  }
  hntagger_build_config config;
  config.dic = path.c_str();
  config.suffix_dic = suffix ? 1 : 0;
  hntagger_dic* d = build_hntagger_build(config);
  std::remove(path.c_str());
  return d;
}

// Rule r is spread over parallel stores: row r of the input and output tables, its weight and
// length, and a path in the automaton. The inputs, outputs and weights of g must therefore have
// equal length and keep the same order.
bool attach_rules(hntagger* t, const grammar_rules& g) {
  AT_L13* aut = init_at_l13(static_cast<uint32_t>(g.inputs.size() * 2 + 16));
  if (aut == nullptr) return false;
  add_state_atl13(aut);
  t->rule_outputs = new_static_d_int2_builder(static_cast<uint32_t>(g.inputs.size()));
  t->rule_inputs = new_static_d_int2_builder(static_cast<uint32_t>(g.inputs.size()));
  for (size_t r = 0; r < g.inputs.size(); ++r) {
    std::string path;
    std::vector<int32_t> in, out;
    // Each input symbol becomes one byte of a C string, so symbols must lie in 1 to 255; a zero
    // would end the path early.
    for (uint32_t s : g.inputs[r]) path.push_back(static_cast<char>(s));
    for (uint32_t s : g.inputs[r]) in.push_back(static_cast<int32_t>(s));
    for (uint32_t s : g.outputs[r]) out.push_back(static_cast<int32_t>(s));
    // The path's final type is r + 1, so rule 0 is marked 1 and a reader subtracts one to find the
    // row.
    add_path_tree_atl13(aut, 0, path.c_str(), static_cast<uint32_t>(r + 1));
    add_row_static_d_int2(t->rule_inputs, in.data(), static_cast<uint32_t>(in.size()));
    add_row_static_d_int2(t->rule_outputs, out.data(), static_cast<uint32_t>(out.size()));
    t->rule_weights.push_back(g.weights[r]);
    t->rule_lengths.push_back(static_cast<uint32_t>(g.inputs[r].size()));
  }
  finish_static_d_int2(t->rule_inputs);
  finish_static_d_int2(t->rule_outputs);
  t->grammar = at_l13_fso_wrap(aut);
  if (t->grammar == nullptr) return false;
  ++t->grammar->refcount;
  return true;
}

namespace {

// The word with its first letter in capitals when it is a lower-case
// Latin-1 letter beyond ASCII (UTF-8 "\xc3" and a byte of 0xa0..0xbe but
// the division sign), "" otherwise.
std::string latin1_capitalised(const std::string& word) {
  if (word.size() < 2 || static_cast<unsigned char>(word[0]) != 0xc3) return "";
  const auto second = static_cast<unsigned char>(word[1]);
  // 0xbf (ÿ) is left out because its capital lies outside Latin-1. For the rest the capital is
  // 0x20 lower: "\xc3\xa9" (é) becomes "\xc3\x89" (É).
  if (second < 0xa0 || second > 0xbe || second == 0xb7) return "";
  std::string out = word;
  out[1] = static_cast<char>(second - 0x20);
  return out;
}

}  // namespace

// Writes one rule line per expression, compiles the lines against the tagger's own dictionary and
// attaches the result. Words a, b with tags X, Y give "a/b,X/Y:-". One bad expression refuses the
// whole set and leaves the tagger unchanged; an empty set succeeds without looking at t.
bool attach_expressions(hntagger* t, const std::vector<word_expression>& expressions,
                        const std::string& dir) {
  if (expressions.empty()) return true;
  if (t == nullptr || t->dic == nullptr || t->lexical != nullptr) return false;
  std::string lines;
  for (const word_expression& e : expressions) {
    if (e.words.size() < 2 || e.words.size() != e.tags.size()) return false;
    std::string words, tags;
    for (size_t k = 0; k < e.words.size(); ++k) {
      // A word of the pattern holds no separator of the rule line.
      if (e.words[k].empty() || e.words[k].find_first_of("/,:; ") != std::string::npos)
        return false;
      // An unknown tag is refused here rather than by the rule builder,
      // whose error ends a stand-alone program.
      if (tag_id_hntagger_dic(t->dic, ":" + e.tags[k]) == MV_NONE) {
        std::fprintf(stderr, "lang_resources_build: the expression's tag %s is unknown\n",
                     e.tags[k].c_str());
        return false;
      }
      words += (k > 0 ? "/" : "") + e.words[k];
      tags += (k > 0 ? "/" : "") + e.tags[k];
    }
    // Tags forced ("-"): the words take these tags alone.
    lines += words + "," + tags + ":-\n";
    // Capitalising the joined words is enough, as only the first letter of the first word changes.
    const std::string capital = latin1_capitalised(words);
    if (!capital.empty()) lines += capital + "," + tags + ":-\n";
  }
  const std::string path = temp_path(dir);
  if (path.empty()) return false;
  const bool written = write_text(path, lines);
  hntagger_lexical* x = written ? build_hntagger_lexical(path.c_str(), t, nullptr) : nullptr;
  // Removed whether or not the write and the build succeeded.
  std::remove(path.c_str());
  if (x == nullptr) return false;
  ++x->refcount;
  t->lexical = x;
  return true;
}

// Frees t directly when no wrapper can be made; otherwise the wrapper is freed after saving,
// whether or not the save worked.
bool save_tagger(hntagger* t, const std::string& path) {
  htagger* h = new_htagger_of_hntagger(t);
  if (h == nullptr) {
    free_hntagger(t, 0);
    return false;
  }
  const int ok = save_object_ltk(
      path.c_str(), HTAGGER_TYPE,
      [](FILE* f, void* x) { return write_htagger(f, static_cast<htagger*>(x)); }, h);
  free_htagger(h, 0);
  return ok != 0;
}

// State 0 is the root from which words start. When allocation fails aut_ stays null, and the
// methods that add states or words must not be called.
mdic_builder::mdic_builder(uint32_t capacity) {
  aut_ = init_at_l13(capacity);
  if (aut_ != nullptr) add_state_atl13(aut_);
}

mdic_builder::~mdic_builder() {
  if (aut_ != nullptr) free_at_l13(aut_, 0);
}

// Returns the new state's number, or 0 on failure. Zero is free for this because the constructor
// has already used it for the root.
uint32_t mdic_builder::new_state() {
  const uint32_t s = aut_->nb_states;
  return add_state_atl13(aut_) == s ? 0 : s;
}

// Follows the transitions that exist and creates the rest, so "walk" and "walked" share their
// first four. Returns the last state, or 0 on failure. Empty text returns state itself, which from
// the root looks the same as a failure.
uint32_t mdic_builder::path(uint32_t state, const std::string& text) {
  uint32_t cur = state;
  // Bytes are taken unsigned so that UTF-8 bytes above 0x7f compare equal to the stored labels.
  for (unsigned char c : text) {
    uint32_t next = 0;
    for (atl13_trans* t = aut_->state[cur]->first; t != nullptr; t = t->next)
      if (label_atl13_trans(t) == c) {
        next = arrival_atl13_trans(t);
        break;
      }
    if (next == 0) {
      next = new_state();
      if (next == 0 || !add_trans_atl13(aut_, cur, c, next)) return 0;
    }
    cur = next;
  }
  return cur;
}

// Keeps at most one transition per label: an existing one is accepted if it already leads to
// arrival and is never redirected.
bool mdic_builder::link(uint32_t state, uint8_t label, uint32_t arrival) {
  for (atl13_trans* t = aut_->state[state]->first; t != nullptr; t = t->next)
    if (label_atl13_trans(t) == label) return arrival_atl13_trans(t) == arrival;
  return add_trans_atl13(aut_, state, label, arrival) != 0;
}

// Each analysis is "lemma:tag", split at the first colon, so a lemma cannot contain one. Words
// with the same joined codes share an entry: "walked" from "walk" and "talked" from "talk", both
// tagged V, both give "2:V". Returns the end state so that more can be attached to it, or 0 on
// failure.
uint32_t mdic_builder::add(uint32_t state, const std::string& word,
                           const std::set<std::string>& analyses) {
  std::string codes;
  for (const std::string& a : analyses) {
    const size_t colon = a.find(':');
    if (!codes.empty()) codes += ',';
    codes += analysis(word, a.substr(0, colon), a.substr(colon + 1));
  }
  // The index is the size of codes_ before the append, so the map and the vector must grow
  // together. The state stores index + 1, as type 0 means no entry.
  auto [it, fresh] = entry_of_.emplace(codes, static_cast<uint32_t>(codes_.size()));
  if (fresh) codes_.push_back(codes);
  const uint32_t end = path(state, word);
  if (end == 0) return 0;
  aut_->props->minimal = FSO_NO;
  // A word reached again keeps its first entry.
  if (aut_->state[end]->type == 0) aut_->state[end]->type = it->second + 1;
  return end;
}

// Can be used once: the automaton is given up here, so nothing may be added afterwards, and the
// destructor then has nothing to free.
bool mdic_builder::save(const std::string& path_name, uint32_t tail) {
  std::string cod = std::to_string(codes_.size()) + "\n100\n";
  // The lines must keep the order of codes_, because the types in the automaton refer to entries
  // by position.
  for (const std::string& c : codes_) cod += c + "\n";
  FILE* f = fmemopen(cod.data(), cod.size(), "r");
  mdic* m = f != nullptr ? build_mdic(aut_, f, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  aut_ = nullptr;  // the dictionary owns the automaton now, or it was released
  if (m == nullptr) return false;
  // Only whether tail is zero matters here; its value is not stored.
  if (tail != 0) m->compounds = 1;
  ++m->refcount;
  const int ok = save_object_ltk(
      path_name.c_str(), MDIC_TYPE,
      [](FILE* fp, void* x) { return write_mdic(fp, static_cast<const mdic*>(x)); }, m);
  free_mdic(m, 0);
  return ok != 0;
}

// Stops at the first form that cannot be added, an empty one included, before any file is written.
bool save_mdic_file(const std::map<std::string, std::set<std::string>>& analyses,
                    const std::string& path, size_t* entries) {
  mdic_builder b(static_cast<uint32_t>(analyses.size() * 3 + 16));
  if (!b.ok()) return false;
  for (const auto& [form, set] : analyses)
    if (b.add(0, form, set) == 0) return false;
  if (entries != nullptr) *entries = b.entries();
  return b.save(path, 0);
}

}  // namespace lang_resources
