/*
 * Turns a tagged corpus and WordNet's morphology files into words, tags and base forms, and sets
 * up the tokenizer that cuts the words. Corpus files are read into sentences of word and tag
 * pairs; split_token then runs a word through the tokenizer and tags its pieces by way of map_tag
 * and map_part, which share one table. The tokenizer is built first, and its typographic marks are
 * added or replaced afterwards. The lemma functions stand apart: they need a filled wordnet and
 * choose their rules by the tag names that the table yields.
 */
#include "en_corpus.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvtkzo/case.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

namespace en_resources {

std::string lower_ascii(std::string s) {
  // The cast keeps bytes from 128 up in the range that tolower accepts; a negative char would be
  // undefined behaviour.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Exactly two lower-case letters and two digits, as "ca01"; this also keeps out the "." and ".."
// entries that readdir reports.
bool is_document_name(const std::string& n) {
  return n.size() == 4 && std::islower(static_cast<unsigned char>(n[0])) &&
         std::islower(static_cast<unsigned char>(n[1])) &&
         std::isdigit(static_cast<unsigned char>(n[2])) &&
         std::isdigit(static_cast<unsigned char>(n[3]));
}

// One document: sentences are the non-blank lines; tokens "word/tag".
void read_document(const std::string& path, corpus_document& doc) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string item;
    tagged_sentence s;
    while (words >> item) {
      // The last slash divides the item, since a word may hold slashes itself: "1/2/cd" is the
      // word "1/2" with the tag "cd".
      const size_t slash = item.rfind('/');
      if (slash == std::string::npos || slash == 0) continue;
      tagged_word w{item.substr(0, slash), item.substr(slash + 1)};
      if (w.word == "``" || w.word == "''") w.word = "\"";
      s.push_back(std::move(w));
    }
    // A blank line, or one whose items were all skipped, adds no sentence.
    if (!s.empty()) doc.sentences.push_back(std::move(s));
  }
}

// Strips the title, headline and citation marks and the foreign-word prefix
// ("fw-"); true in *foreign when it was there.
std::string plain_part(std::string t, bool* foreign) {
  *foreign = t.rfind("fw-", 0) == 0;
  // The prefix goes before the marks: "fw-nn-tl" becomes "nn-tl" here and "nn" after the loop.
  if (*foreign) t = t.substr(3);
  // The erase below counts on marks of three characters. A tag may carry several different marks,
  // so the loop does not stop at the first: "np-tl-hl" becomes "np".
  for (const char* mark : {"-tl", "-hl", "-nc"}) {
    const size_t p = t.find(mark);
    if (p != std::string::npos) t.erase(p, 3);
  }
  return t;
}

// Keys are lower-case tags as plain_part leaves them, and a tag that is not listed becomes "inc"
// in map_part. The table is built on the first call, and the reference stays valid until the
// program ends.
const std::map<std::string, std::string>& part_table() {
  static const std::map<std::string, std::string> table = {
      {"abl", "PreDet"},   {"abn", "PreDet"},   {"abx", "PreDet"},     {"ap", "Det"},
      {"at", "Det"},       {"be", "BE"},        {"bed", "BEpt"},       {"bedz", "BEpt"},
      {"beg", "BE"},       {"bem", "BE"},       {"ben", "BEpp"},       {"ber", "BE"},
      {"bez", "BE3sg"},    {"bed*", "BEptn't"}, {"bedz*", "BEptn't"},  {"bem*", "BEn't"},
      {"ber*", "BEn't"},   {"bez*", "BEn't"},   {"cc", "C"},           {"cd", "Num"},
      {"cs", "C"},         {"do", "DO"},        {"dod", "DOpt"},       {"doz", "DO3sg"},
      {"do*", "DOn't"},    {"doz*", "DOn't"},   {"dod*", "DOptn't"},   {"dt", "Det"},
      {"dti", "Det"},      {"dts", "Det"},      {"dtx", "Det"},        {"ex", "Pro"},
      {"hv", "HAVE"},      {"hvd", "HAVEpt"},   {"hvg", "HAVEing"},    {"hvn", "HAVEpp"},
      {"hvz", "HAVE3sg"},  {"hv*", "HAVEn't"},  {"hvd*", "HAVEptn't"}, {"hvz*", "HAVE3sgn't"},
      {"in", "Prep"},      {"jj", "A"},         {"jjr", "Acomp"},      {"jjs", "Asup"},
      {"jjt", "Asup"},     {"md", "Md"},        {"md*", "Mdn't"},      {"nn", "N"},
      {"nns", "Npl"},      {"np", "PN"},        {"nps", "PN"},         {"nr", "N"},
      {"nrs", "Npl"},      {"od", "A"},         {"pn", "Pro"},         {"pp$", "PossDet"},
      {"pp$$", "PossPro"}, {"ppl", "Pro"},      {"ppls", "Pro"},       {"ppo", "Pro"},
      {"pps", "Pro"},      {"ppss", "Pro"},     {"ql", "Adv"},         {"qlp", "Adv"},
      {"rb", "Adv"},       {"rbr", "Advcomp"},  {"rbt", "Advsup"},     {"rn", "Adv"},
      {"rp", "Ptl"},       {"to", "Ptl"},       {"uh", "Int"},         {"vb", "V"},
      {"vbd", "Vpt"},      {"vbg", "Ving"},     {"vbn", "Vpp"},        {"vbz", "V3sg"},
      {"wdt", "WDet"},     {"wp$", "WPossPro"}, {"wpo", "WPro"},       {"wps", "WPro"},
      {"wql", "WAdv"},     {"wrb", "WAdv"},     {"*", "Adv"},          {"nil", "inc"},
  };
  return table;
}

bool is_punctuation_tag(const std::string& t) {
  // The tag "*" is a word class with its own table entry ("Adv"), so it must not count as
  // punctuation though it begins with no letter.
  return !t.empty() && !std::isalpha(static_cast<unsigned char>(t[0])) && t != "*";
}

// One simple part: possessive "$" dropped (the word part keeps its class).
std::string map_part(const std::string& raw, const std::string& word) {
  bool foreign = false;
  std::string t = plain_part(raw, &foreign);
  if (foreign) return "F";
  if (is_punctuation_tag(t)) return "sep";
  // "nn$" is looked up as "nn" and gives "N". "pp$" and "wp$" stay whole because the table lists
  // them in that spelling; cut to "pp" or "wp" they would be found nowhere and become "inc".
  if (t.size() > 1 && t.back() == '$' && t != "pp$" && t != "wp$") t.pop_back();
  // The word decides for numerals: "1961" with "cd" gives "digit", while "two" goes on to the
  // table and gives "Num".
  if (t == "cd" && !word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
    return "digit";
  auto it = part_table().find(t);
  return it == part_table().end() ? "inc" : it->second;
}

// The fields of text between the separators (n separators give n + 1).
std::vector<std::string> split(const std::string& text, char separator) {
  // Empty fields are kept, so column numbers hold: "a;;b" gives "a", "" and "b". Even an empty
  // text gives one empty field, which is why callers may read the first part without a check.
  std::vector<std::string> parts;
  size_t i = 0;
  for (;;) {
    const size_t p = text.find(separator, i);
    parts.push_back(text.substr(i, p == std::string::npos ? std::string::npos : p - i));
    if (p == std::string::npos) break;
    i = p + 1;
  }
  return parts;
}

std::vector<std::string> split_parts(const std::string& tag) { return split(tag, '+'); }

bool pronoun_like(const std::string& t) {
  static const std::set<std::string> p = {"pps", "ppss", "ex", "dt", "wps", "wdt",
                                          "pn",  "nn",   "np", "rb", "wrb", "dts"};
  return p.count(t) != 0;
}

}  // namespace

std::vector<corpus_document> read_brown(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (is_document_name(e->d_name)) names.emplace_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, and held_out chooses documents by position, so without the sort the
  // evaluation split could differ between machines.
  std::sort(names.begin(), names.end());
  // Each name keeps its slot: a file that cannot be opened leaves a document without sentences and
  // does not shift the later positions.
  std::vector<corpus_document> docs(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    docs[i].name = names[i];
    read_document(folder + "/" + names[i], docs[i]);
  }
  return docs;
}

// Works on the tag of an undivided word. The first two parts decide at most: "pps+bez" gives
// "ProBE", and a foreign first part makes the whole "F".
std::string map_tag(const std::string& corpus_tag, const std::string& word) {
  std::vector<std::string> parts = split_parts(corpus_tag);
  if (parts.size() == 1) return map_part(parts[0], word);
  bool foreign = false;
  const std::string first = plain_part(parts[0], &foreign);
  if (foreign) return "F";
  const std::string second = plain_part(parts[1], &foreign);
  // Contractions of a pronoun-like word with an auxiliary.
  if (pronoun_like(first) &&
      (first[0] == 'p' || first == "ex" || first[0] == 'w' || first == "dt" || first == "dts")) {
    // These are tests for a beginning, so "be" covers "bez", "ber", "bem" and "bedz" alike.
    if (second.rfind("be", 0) == 0) return "ProBE";
    if (second.rfind("hv", 0) == 0) return "ProHAVE";
    if (second.rfind("md", 0) == 0) return "ProMD";
    return "ProV";
  }
  // Other compounds take the class of their first part: "np+bez" gives "PN".
  return map_part(parts[0], word);
}

std::vector<std::string> tokenize(tokenizer_o* tokenizer, const std::string& text) {
  std::vector<std::string> out;
  // One token object serves the whole loop, so each text is copied into a string before the next
  // call; the object is freed once at the end. When it cannot be made, the result is empty, as for
  // a text without tokens.
  token* t = new_token_tokenizer_o(tokenizer);
  if (t == nullptr) return out;
  for (int ok = first_token_tokenizer_o(tokenizer, t, text.c_str()); ok;
       ok = next_token_tokenizer_o(tokenizer, t, text.c_str()))
    out.emplace_back(get_text_token(t));
  free_token_tokenizer_o(tokenizer, t, 0);
  return out;
}

// Tries the cases from the surest to the loosest: one piece, as many pieces as tag parts, a
// possessive, and last a division by position. A word without tokens gives no pieces.
std::vector<piece> split_token(tokenizer_o* tokenizer, const tagged_word& w) {
  std::vector<std::string> texts = tokenize(tokenizer, w.word);
  std::vector<piece> out;
  if (texts.empty()) return out;
  if (texts.size() == 1) {
    out.push_back({texts[0], map_tag(w.tag, texts[0])});
    return out;
  }
  std::vector<std::string> parts = split_parts(w.tag);
  // Pieces and parts pair off in order: "he" and "'s" with "pps+bez" become "Pro" and "BE3sg".
  // Here map_part is used, as the joint tags such as "ProBE" are for undivided words.
  if (parts.size() == texts.size()) {
    for (size_t i = 0; i < texts.size(); ++i)
      out.push_back({texts[i], map_part(parts[i], texts[i])});
    return out;
  }
  const std::string last = texts.back();
  bool foreign = false;
  const std::string first = plain_part(parts[0], &foreign);
  // "dog" and "'s" with "nn$" become "N" and "PossDet". Without this case the loop below would
  // give "'s" the noun's tag too. Foreign words are left to that loop, where their pieces get "F".
  if (!foreign && parts.size() == 1 && first.size() > 1 && first.back() == '$' &&
      (last == "'s" || last == "'S" || last == "'") && texts.size() == 2) {
    out.push_back({texts[0], map_part(parts[0], texts[0])});
    out.push_back({last, "PossDet"});
    return out;
  }
  // Counts do not match here, so the first piece takes the first part's tag and later ones the
  // last part's. Pieces "well", "-" and "known" under "jj" become "A", "sep" and "A".
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& x = texts[i];
    const bool punct = std::none_of(x.begin(), x.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    std::string tag;
    if (punct && x.size() <= 3)
      tag = "sep";
    else if (i == 0)
      tag = map_part(parts[0], x);
    else
      tag = map_part(parts.back(), x);
    out.push_back({x, tag});
  }
  return out;
}

std::string english_case_semantic_text(const std::string& unicode_data, bool latin1) {
  std::ifstream in(unicode_data);
  // An empty text reads as "no case semantics" in make_word_tokenizer, which then still builds a
  // tokenizer; a caller that needs the case rules must check for it.
  if (!in) return "";
  // Base letter -> pairs of accented capital and lower-case form (Latin-1).
  std::map<char, std::string> pairs;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split(line, ';');
    // The semicolon-separated fields used are 0, the code point, 2, the category, 5, the
    // decomposition, and 13, the lower-case mapping. The count is tested first, as field 13 is
    // read next.
    if (f.size() < 14 || f[2] != "Lu" || f[13].empty()) continue;
    const unsigned long upper = std::stoul(f[0], nullptr, 16),
                        lower = std::stoul(f[13], nullptr, 16);
    // The range makes both forms fit in one byte for the casts below. Letters without a
    // decomposition, such as U+00D8, have no base letter and are skipped.
    if (upper < 0xC0 || upper > 0xFF || lower > 0xFF || f[5].size() < 4) continue;
    // The decomposition begins with the base letter: for U+00C0 it is "0041 0300", so the base is
    // 0x41, 'A', and the bytes C0 and E0 join the line of "Aa".
    const unsigned long base = std::stoul(f[5].substr(0, 4), nullptr, 16);
    if (base < 'A' || base > 'Z') continue;
    std::string& p = pairs[static_cast<char>(base)];
    p += ' ';
    p += static_cast<char>(upper);
    p += static_cast<char>(lower);
  }
  std::string text = "CASE_STANDARD\n";
  for (char c = 'A'; c <= 'Z'; ++c) {
    text += c;
    text += static_cast<char>(c + 32);
    if (latin1) text += pairs[c];
    text += "\n";
  }
  text +=
      "\n"
      "FIRST_WORD START_UPPER:[LOWER][START_UPPER];PN\n"
      "FIRST_WORD UPPER:[UPPER][START_UPPER][LOWER];PN\n"
      "FIRST_WORD LOWER:[LOWER];inc\n"
      "ANY_WORD START_UPPER:[START_UPPER][LOWER];PN\n"
      "ANY_WORD UPPER:[UPPER][START_UPPER][LOWER];PN\n"
      "ANY_WORD LOWER:[LOWER];inc\n";
  return text;
}

namespace {
// The ASCII marks that the word tokenizer makes tokens of their own.
const char kWordSeparators[] = ".,;:!?'\"()[]{}<>`/\\&$%*+=#|~^_";
}  // namespace

tokenizer_o* make_word_tokenizer(const std::vector<std::string>& abbreviations,
                                 const std::string& case_semantic_text) {
  gram_tokenizer* g = alloc_gram_tokenizer();
  if (g == nullptr) return nullptr;
  // Capitals stand 32 below the small letters in ASCII, so one loop marks both.
  for (int b = 'a'; b <= 'z'; ++b) g->alphabetic[b] = g->alphabetic[b - 32] = 1;
  // "@" joins the parts of an e-mail address.
  g->alphabetic['@'] = 1;
  for (int b = '0'; b <= '9'; ++b) g->digit[b] = 1;
  for (const char* p = kWordSeparators; *p; ++p) g->separator[static_cast<unsigned char>(*p)] = 1;
  // The bytes of UTF-8 sequences belong to words.
  for (int b = 128; b < 256; ++b) g->alphabetic[b] = 1;
  g->language = 2;
  g->hyphen_mode = 1;
  if (!case_semantic_text.empty()) {
    // The stream reads the string's own memory. Mode "r" never writes, which makes the const_cast
    // harmless, and the string outlives the stream, closed below.
    FILE* f =
        fmemopen(const_cast<char*>(case_semantic_text.data()), case_semantic_text.size(), "r");
    case_semantic* cs = f != nullptr ? read_text_case_semantic(f) : nullptr;
    if (f != nullptr) std::fclose(f);
    if (cs == nullptr) {
      free_gram_tokenizer(g, 0);
      return nullptr;
    }
    // The reference that g holds is counted by hand, here and for the abbreviations.
    ++cs->refcount;
    g->cases = cs;
  }
  if (!abbreviations.empty()) {
    AT_L13* aut = init_at_l13(1024);
    // The state must exist before the paths are added, since every abbreviation starts from state
    // 0.
    add_state_atl13(aut);
    for (const std::string& a : abbreviations) add_path_tree_atl13(aut, 0, a.c_str(), 1);
    g->abbreviations = at_l13_fso_wrap(aut);
    if (g->abbreviations != nullptr) ++g->abbreviations->refcount;
  }
  tokenizer_o* t = wrap_gram_tokenizer(g);
  // Until the wrapping succeeds g belongs to this function; afterwards it is reached through the
  // wrapper's impl.
  if (t == nullptr) free_gram_tokenizer(g, 0);
  return t;
}

// There are 16 marks, which fills GRAM_TOKENIZER_MAX_SEPARATORS; a further one needs a higher
// limit or the removal of another.
const std::vector<punctuation_sequence>& punctuation_sequences() {
  // The angle brackets (U+27E8, U+27E9) are those round the addresses of
  // rendered manual pages. The Greek ano teleia (U+0387) and the middle dot
  // that Greek texts write for it (U+00B7) end a clause as ';' does.
  static const std::vector<punctuation_sequence> marks = {
      {"\u201c", '"'}, {"\u201d", '"'}, {"\u201e", '"'}, {"\u201f", '"'},
      {"\u00ab", '"'}, {"\u00bb", '"'}, {"\u2039", '"'}, {"\u203a", '"'},
      {"\u2014", '-'}, {"\u2013", '-'}, {"\u2026", '.'}, {"\u2022", '-'},
      {"\u27e8", '('}, {"\u27e9", ')'}, {"\u0387", ';'}, {"\u00b7", ';'}};
  return marks;
}

const std::vector<punctuation_sequence>& arabic_punctuation_sequences() {
  // The Arabic comma, semicolon and question mark, then the shared marks
  // but the three that Arabic text does not write (U+201F, the ano teleia
  // and the middle dot): the slots stay 16.
  static const std::vector<punctuation_sequence> marks = [] {
    std::vector<punctuation_sequence> m = {{"\u060c", ','}, {"\u061b", ';'}, {"\u061f", '?'}};
    for (const punctuation_sequence& p : punctuation_sequences())
      if (std::strcmp(p.bytes, "\u201f") != 0 && std::strcmp(p.bytes, "\u0387") != 0 &&
          std::strcmp(p.bytes, "\u00b7") != 0)
        m.push_back(p);
    return m;
  }();
  // Three Arabic marks and 13 of the 16 shared ones make 16. The assertion watches the limit only,
  // so a change to either list needs a new count.
  static_assert(GRAM_TOKENIZER_MAX_SEPARATORS == 16);
  return marks;
}

bool set_punctuation_sequences(tokenizer_o* t, const std::vector<punctuation_sequence>& marks) {
  // The kind must be tested before impl is cast, as only this kind keeps a gram_tokenizer there.
  if (t == nullptr || t->kind != GRAM_TOKENIZER_KIND) return false;
  auto* g = static_cast<gram_tokenizer*>(t->impl);
  g->nb_separator_sequences = 0;
  std::memset(g->separator_lengths, 0, sizeof g->separator_lengths);
  std::memset(g->separator_bytes, 0, sizeof g->separator_bytes);
  std::memset(g->separator_for, 0, sizeof g->separator_for);
  // Clears only the separator flag of each lead byte; its other bits stay.
  for (uint8_t& lead : g->sequence_lead) lead &= static_cast<uint8_t>(~GRAM_LEADS_SEPARATOR);
  // The old marks are gone by now. When one is refused, those added before it remain, so after
  // false the tokenizer holds a partial set.
  for (const punctuation_sequence& p : marks)
    if (!add_separator_sequence_gram_tokenizer(g, p.bytes, p.stands_for)) return false;
  return true;
}

std::vector<std::string> punctuation_marks() {
  // The three-dot token is in neither list below, so it is named here.
  std::vector<std::string> marks = {"..."};
  for (const char* p = kWordSeparators; *p; ++p) marks.emplace_back(1, *p);
  for (const punctuation_sequence& p : punctuation_sequences()) marks.emplace_back(p.bytes);
  return marks;
}

// Adds to the sequences already present, unlike set_punctuation_sequences, and expects a non-null
// tokenizer of the grammar kind, which it does not test.
bool add_punctuation_sequences(tokenizer_o* t) {
  auto* g = static_cast<gram_tokenizer*>(t->impl);
  for (const punctuation_sequence& p : punctuation_sequences())
    if (!add_separator_sequence_gram_tokenizer(g, p.bytes, p.stands_for)) return false;
  return true;
}

namespace {

bool read_pos(const std::string& folder, const std::string& pos, wordnet_pos& out) {
  std::ifstream index(folder + "/index." + pos);
  std::ifstream exc(folder + "/" + pos + ".exc");
  if (!index || !exc) return false;
  std::string line;
  while (std::getline(index, line)) {
    // The licence lines at the head of the index begin with a blank.
    if (line.empty() || line[0] == ' ') continue;
    const size_t sp = line.find(' ');
    out.lemmas.insert(line.substr(0, sp));
  }
  while (std::getline(exc, line)) {
    // The first word is the inflected form and the others its bases, one entry each: "axes ax
    // axis" gives two entries under "axes".
    std::istringstream in(line);
    std::string form, base;
    in >> form;
    while (in >> base) out.exceptions.emplace(form, base);
  }
  return true;
}

struct rule {
  const char* ending;
  const char* replacement;
};
constexpr rule kNounRules[] = {{"ses", "s"},   {"xes", "x"},   {"zes", "z"}, {"ches", "ch"},
                               {"shes", "sh"}, {"men", "man"}, {"ies", "y"}, {"s", ""}};
// Order decides where two bases are possible: "hoping" tries "hope" before "hop", while "walking"
// fails with "walke" and then finds "walk".
constexpr rule kVerbRules[] = {{"ies", "y"}, {"es", "e"}, {"es", ""},   {"s", ""},
                               {"ed", "e"},  {"ed", ""},  {"ing", "e"}, {"ing", ""}};
constexpr rule kAdjRules[] = {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};

template <size_t N>
std::string detach(const wordnet_pos& p, const std::string& w, const rule (&rules)[N]) {
  auto e = p.exceptions.find(w);
  if (e != p.exceptions.end()) return e->second;
  for (const rule& r : rules) {
    const std::string end = r.ending;
    // Something must remain before the ending, so "men" is not cut by the rule "men".
    if (w.size() <= end.size() || w.compare(w.size() - end.size(), end.size(), end) != 0) continue;
    const std::string base = w.substr(0, w.size() - end.size()) + r.replacement;
    // A base counts only if WordNet lists it; otherwise the next rule is tried, and in the end the
    // word is returned unchanged.
    if (p.lemmas.count(base)) return base;
  }
  return w;
}

}  // namespace

bool read_wordnet(const std::string& folder, wordnet& out) {
  // Reading stops at the first part of speech that fails, so after false out may be partly filled.
  return read_pos(folder, "noun", out.noun) && read_pos(folder, "verb", out.verb) &&
         read_pos(folder, "adj", out.adj) && read_pos(folder, "adv", out.adv);
}

std::string lemma_of(const wordnet& wn, const std::string& w, const std::string& tag) {
  // The tag's beginning is tested, so "BEpt" and "BEn't" give "be"; "ProBE" does not match and its
  // word is returned as it is.
  if (tag.rfind("BE", 0) == 0) return "be";
  if (tag.rfind("HAVE", 0) == 0) return "have";
  if (tag.rfind("DO", 0) == 0) return "do";
  if (tag == "Npl") return detach(wn.noun, w, kNounRules);
  if (tag == "V3sg" || tag == "Vpt" || tag == "Vpp" || tag == "Ving")
    return detach(wn.verb, w, kVerbRules);
  if (tag == "Acomp" || tag == "Asup") return detach(wn.adj, w, kAdjRules);
  // Adverbs have no detachment rules: the exception list alone can change them.
  if (tag == "Advcomp" || tag == "Advsup") {
    auto e = wn.adv.exceptions.find(w);
    return e != wn.adv.exceptions.end() ? e->second : w;
  }
  return w;
}

}  // namespace en_resources
