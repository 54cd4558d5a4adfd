// Builds the tokenizer sets that the text front loads for Chinese, Japanese
// and Arabic (the "tagger" files of these languages):
//   chinese.uhtagger  the Chinese lattice segmenter, the character map, a
//                     tagger over the segmented words and a noun-group
//                     chunker over the segmenter's noun tags
//   chinese-traditional.uhtagger
//                     with zht, the same over the Traditional Chinese
//                     lattice segmenter
//   jp.uhtagger       the same for Japanese
//   kr.uhtagger       with ko, the same for Korean (the Korean segmenter,
//                     whose words are whole Hangul runs with their
//                     analyses), and kr.utf8.stkzo, its sentence tokenizer
//   th.uhtagger       with th, the same for Thai (the Thai segmenter, whose
//                     words carry no tags; no noun groups)
//   ar.uhtagger       the Arabic word-list analyzer (analyzer set), and
//   ar.utf8.stkzo     a sentence tokenizer over the analyzer's tokenizer;
//   with ko-analyzer, kr.uhtagger and kr.utf8.stkzo the same over the
//   Korean word-list analyzer (the set TERMSIFT loads for Korean);
//   with tkzo, the word tokenizer of a language's full-text index (zh.tkzo,
//   jp.tkzo, th.tkzo): a tokenizer-object file whose CJK tokenizer adapter
//   cuts the text with the segmenter (write_tkzo_file), and kr.tkzo over
//   the Korean segmenter, whose adapter cuts Hangul words into morphemes;
//   with ar-tkzo, ar.utf8.tkzo, the word tokenizer of an Arabic index: the
//   English word tokenizer with the marks of Arabic text (، ؛ ؟ among them).
// The tagger of a segmenter set reads words separated by blanks; its
// analyses come from the segmenter (per text), its dictionary holds the
// punctuation marks (tag "PUC") that the segmenters leave without analysis.
// Its member files are written into a private folder and the set is made
// with build_tokenizer_set, the way a set is assembled from files.
//
// usage: uhtagger_build zh|zht|ja|ko|th SEGMENTER CHMAP OUT_DIR
//        uhtagger_build ar|ko-analyzer ANALYZER OUT_DIR
//        uhtagger_build tkzo SEGMENTER CHMAP OUTPUT
//        uhtagger_build ar-tkzo EN_TKZO OUTPUT
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "en_corpus.h"
#include "lang_build.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/lang_analyzer.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcl/chmap.h"
#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/temp_file.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Punctuation marks and symbols, full and half width.
constexpr const char* kPunctuation[] = {
    "。", "，", "、", "；", "：", "？", "！", "…", "—", "·", "《", "》", "〈", "〉", "「", "」",
    "『", "』", "【", "】", "（", "）", "“", "”", "‘", "’", "〔", "〕", "［", "］", "｛", "｝",
    "．", "，", "－", "～", "・", ".", ",", ";", ":", "?", "!", "(", ")", "\"", "'", "-",
    // the other ASCII marks, and runs of them that the Latin tokenizer
    // keeps whole
    "#", "$", "%", "&", "*", "+", "/", "<", "=", ">", "@", "[", "\\", "]", "^", "_", "`", "{", "|",
    "}", "~", "--", "..", "...", "->", "=>", "::", "＝", "×", "＋", "＜", "＞", "／", "＃", "＆",
    "＊", "％", "＠", "｜", "＿"};

// Noun tags of the tagged words: the Chinese word list's (as the tag map
// gives them), and the Japanese dictionary's (part-of-speech paths after
// the role map's name of their class).
const std::vector<std::string> kChineseNouns = {"N",  "NR", "NS",   "NT", "NZ",
                                                "NG", "VN", "NRFG", "NRT"};
const std::vector<std::string> kJapaneseNouns = {"NC-名詞-一般",
                                                 "KG-名詞-固有名詞-一般",
                                                 "KP-名詞-固有名詞-人名-一般",
                                                 "KPS-名詞-固有名詞-人名-姓",
                                                 "KPG-名詞-固有名詞-人名-名",
                                                 "KO-名詞-固有名詞-組織",
                                                 "KL-名詞-固有名詞-地域-一般",
                                                 "KLC-名詞-固有名詞-地域-国",
                                                 "NV-名詞-サ変接続",
                                                 "NA-名詞-形容動詞語幹",
                                                 "NS-名詞-接尾-一般"};
// The Korean dictionary's nominal tags.
const std::vector<std::string> kKoreanNouns = {"NNG", "NNP", "NNB", "NR", "NP"};

// The Chinese word list's tags in the names the Chinese role map reads: its
// tag set is the word list's, in upper case ("ns" -> "NS"), where the map
// reads a subclass from the second letter. Where the word list's tag means
// something else than the map's reading of its upper-case form, the tag gets
// a name of the map's own form for what it means: "_" after the class letter
// keeps the class ("uj" -> "U_J", a particle; "vi" -> "V_I", a verb), and
// classes the map has no letter for become nouns ("l", set phrases, ->
// "N_L"; "i" idioms, "j" abbreviations, "s" place words, "x" bound
// characters and "g" morphemes likewise). Punctuation ("PUC" of the
// punctuation dictionary) becomes "W"; words without analysis ("inc")
// become "UNKNOWN".
struct tag_name {
  const char* word_list;
  const char* mapped;
};
constexpr tag_name kChineseTags[] = {
    {"a", "A"},    {"ad", "AD"},  {"ag", "AG"},      {"an", "AN"},     {"b", "B"},
    {"c", "C"},    {"d", "D"},    {"df", "DF"},      {"dg", "DG"},     {"e", "E"},
    {"f", "F"},    {"g", "N_G"},  {"h", "H"},        {"i", "N_I"},     {"j", "N_J"},
    {"k", "K"},    {"l", "N_L"},  {"m", "M"},        {"mg", "MG"},     {"mq", "MQ"},
    {"n", "N"},    {"ng", "NG"},  {"nr", "NR"},      {"nrfg", "NRFG"}, {"nrt", "NRT"},
    {"ns", "NS"},  {"nt", "NT"},  {"nz", "NZ"},      {"o", "O"},       {"p", "P"},
    {"q", "Q"},    {"r", "R"},    {"rg", "RG"},      {"rr", "RR"},     {"rz", "RZ"},
    {"s", "N_S"},  {"t", "T"},    {"tg", "TG"},      {"u", "U"},       {"ud", "U_D"},
    {"ug", "U_G"}, {"uj", "U_J"}, {"ul", "U_L"},     {"uv", "U_V"},    {"uz", "U_Z"},
    {"v", "V"},    {"vd", "VD"},  {"vg", "VG"},      {"vi", "V_I"},    {"vn", "VN"},
    {"vq", "V_Q"}, {"x", "N_X"},  {"y", "Y"},        {"yg", "YG"},     {"z", "Z"},
    {"zg", "ZG"},  {"PUC", "W"},  {"inc", "UNKNOWN"}};

// Japanese punctuation of the punctuation dictionary, as the Japanese
// dictionary names symbols ("SK", see cjk_resources_build), and the
// lattice's Latin words ("ASCII") as common nouns, as the Chinese map
// reads them.
constexpr tag_name kJapaneseTags[] = {{"PUC", "SK-PUC"}, {"ASCII", "NC-ASCII"}};

// Thai: the word list has no classes, so its words are the tagger's
// unknown words ("inc"); they, the tagger's classes and the punctuation
// take the names of the role table's generic rows: words "NN" (nouns, as
// the Arabic rows read words of no known class), capitalised Latin words
// "NNP", numbers "NUMBER", punctuation "PUNC".
constexpr tag_name kThaiTags[] = {{"inc", "NN"},      {"alpha", "NN"},    {"PN", "NNP"},
                                  {"url", "NNP"},     {"file", "NNP"},    {"digit", "NUMBER"},
                                  {"date", "NUMBER"}, {"time", "NUMBER"}, {"PUC", "PUNC"}};

// The tagger's tag map: each row's first name becomes its second.
template <size_t N>
bool set_tag_map(htagger* t, const tag_name (&rows)[N]) {
  hash_string* table = new_hash_string(211, 1);
  if (table == nullptr) return false;
  for (const tag_name& tag : rows) set_value_hash_string(table, tag.word_list, tag.mapped);
  static_hash_string* frozen = hash_string_to_static(table);
  free_hash_string(table);
  if (frozen == nullptr) return false;
  ++frozen->refcount;
  t->tag_map = frozen;
  return true;
}

// Tag strings of two and three nouns: "/a//b/", "/a//b//c/".
std::vector<std::string> noun_group_patterns(const std::vector<std::string>& nouns) {
  std::vector<std::string> out;
  for (const std::string& a : nouns)
    for (const std::string& b : nouns) {
      out.push_back("/" + a + "//" + b + "/");
      for (const std::string& c : nouns) out.push_back("/" + a + "//" + b + "//" + c + "/");
    }
  return out;
}

// A standalone file: words 1 and the type, then the body.
template <class F>
bool write_standalone(const std::string& path, uint32_t type, F body) {
  checked_save save(path.c_str());
  if (save.stream() == nullptr) return false;
  write_u32(save.stream(), 1);
  write_u32(save.stream(), type);
  return body(save.stream()) && save.commit();
}

// An automaton over names without paths: no phrases.
FSOBJECT* empty_phrase_automaton() {
  hash_string* names = new_hash_string(31, 0);
  if (names == nullptr) return nullptr;
  enable_reverse_hash_string(names);
  FSOBJECT* a = new_at_l44_fso_with_capacity(4, new_alph_o_of_hash_string(names));
  if (a == nullptr) return nullptr;
  add_state_at_l44(static_cast<AT_L44*>(a->underlying));
  ++a->refcount;
  return a;
}

// The tagger's member files in folder, in build_tokenizer_set's order.
bool write_tagger_files(const std::string& folder, std::vector<std::string>& names) {
  names = {folder + "/words.tkzo",  folder + "/punctuation.mdic", folder + "/units.cl",
           folder + "/phrases.fso", folder + "/phrases.txt",      folder + "/syntax.txt"};
  tokenizer_o* words = new_from_charset_tokenizer_o("[^ \\t\\n\\r]");
  if (words == nullptr) return false;
  bool ok = save_tokenizer_o(names[0].c_str(), words) != 0;
  free_tokenizer_o(words, 0);
  std::map<std::string, std::set<std::string>> analyses;
  for (const char* p : kPunctuation) analyses[p].insert(std::string(p) + ":PUC");
  // ... and the typographic marks that the European tokenizers make
  // punctuation.
  for (const en_resources::punctuation_sequence& p : en_resources::punctuation_sequences())
    analyses[p.bytes].insert(std::string(p.bytes) + ":PUC");
  size_t entries = 0;
  ok = ok && lang_resources::save_mdic_file(analyses, names[1], &entries);
  classifier* units = new_classifier();
  ok = ok && units != nullptr && save_classifier(names[2].c_str(), units) != 0;
  if (units != nullptr) free_classifier(units, 0);
  FSOBJECT* phrases = empty_phrase_automaton();
  ok = ok && phrases != nullptr &&
       write_standalone(names[3], 543, [&](FILE* f) { return phrases->write(phrases, f) != 0; });
  if (phrases != nullptr) phrases->release(phrases, 0);
  ok = ok && std::ofstream(names[4]).good() && std::ofstream(names[5]).good();
  return ok;
}

int build_segmenter_set(const std::string& language, const std::string& segmenter,
                        const std::string& chmap_path, const std::string& out_dir) {
  d_string* name = new_d_string(64);
  const char* folder = name != nullptr ? temp_dir(name) : nullptr;
  if (folder == nullptr) {
    std::fprintf(stderr, "uhtagger_build: cannot make a work folder\n");
    free_d_string(name);
    return 1;
  }
  const std::string work = folder;
  free_d_string(name);
  std::vector<std::string> files;
  bool ok = write_tagger_files(work, files);
  const std::string patterns = work + "/noun_groups.fpat";
  if (ok) {
    const bool chinese = language == "zh" || language == "zht";
    const auto groups = noun_group_patterns(chinese            ? kChineseNouns
                                            : language == "ja" ? kJapaneseNouns
                                                               : kKoreanNouns);
    d_strings* strings = new_d_strings(static_cast<uint32_t>(groups.size()));
    for (const std::string& g : groups) add_d_strings(strings, g.c_str());
    fpat* chunker = new_fpat_from_strings(static_cast<uint32_t>(groups.size()), strings);
    free_d_strings(strings, 0);
    ok = chunker != nullptr && save_fpat_file(patterns.c_str(), chunker) != 0;
    if (chunker != nullptr) free_fpat(chunker, 0);
  }
  tokenizer_set* set =
      ok ? build_tokenizer_set(files[0].c_str(), files[1].c_str(), files[2].c_str(),
                               files[3].c_str(), files[4].c_str(), files[5].c_str(),
                               segmenter.c_str(), chmap_path.c_str(), patterns.c_str())
         : nullptr;
  const std::string out = out_dir + (language == "zh"    ? "/chinese.uhtagger"
                                     : language == "zht" ? "/chinese-traditional.uhtagger"
                                     : language == "ja"  ? "/jp.uhtagger"
                                     : language == "th"  ? "/th.uhtagger"
                                                         : "/kr.uhtagger");
  if (set != nullptr && (language == "zh" || language == "zht"))
    ok = set_tag_map(set->tagger, kChineseTags);
  if (set != nullptr && language == "ja") ok = set_tag_map(set->tagger, kJapaneseTags);
  if (set != nullptr && language == "th") ok = set_tag_map(set->tagger, kThaiTags);
  ok = ok && set != nullptr && save_tokenizer_set(out.c_str(), set) != 0;
  free_tokenizer_set(set, 0);
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  // Korean texts go through the set sentence by sentence: the sentence
  // tokenizer kr.utf8.stkzo, over a tokenizer that cuts at ASCII separators.
  if (ok && language == "ko") {
    tokenizer_o* words = new_from_charset_tokenizer_o("[A-Za-z0-9]");
    tokenizer* sentences = words != nullptr ? new_tokenizer_from_tokenizer_o(words) : nullptr;
    ok = sentences != nullptr &&
         save_tokenizer((out_dir + "/kr.utf8.stkzo").c_str(), sentences) != 0;
    if (sentences != nullptr)
      free_tokenizer(sentences, 0);
    else if (words != nullptr)
      free_tokenizer_o(words, 0);
  }
  if (!ok) std::fprintf(stderr, "uhtagger_build: cannot build %s\n", out.c_str());
  return ok ? 0 : 1;
}

// prefix "ar": the Arabic analyzer (mode 1); "kr": the Korean word-list
// analyzer (mode 2).
int build_analyzer_set(const std::string& prefix, const std::string& analyzer_path,
                       const std::string& out_dir) {
  tokenizer_set* set = new_tokenizer_set_from_analyzer(analyzer_path.c_str());
  bool ok = set != nullptr && set->mode == (prefix == "ar" ? 1u : 2u) &&
            save_tokenizer_set((out_dir + "/" + prefix + ".uhtagger").c_str(), set) != 0;
  // Sentences over the analyzer's word tokenizer.
  tokenizer* sentences = nullptr;
  if (ok && set->analyzer->segmenter != nullptr) {
    incref_tokenizer_o(set->analyzer->segmenter);
    sentences = new_tokenizer_from_tokenizer_o(set->analyzer->segmenter);
  }
  ok = ok && sentences != nullptr &&
       save_tokenizer((out_dir + "/" + prefix + ".utf8.stkzo").c_str(), sentences) != 0;
  if (sentences != nullptr) free_tokenizer(sentences, 0);
  free_tokenizer_set(set, 0);
  if (!ok) std::fprintf(stderr, "uhtagger_build: cannot build the %s set\n", prefix.c_str());
  return ok ? 0 : 1;
}

// The index word tokenizer over the segmenter file (UTF-8 text, the
// character map for its conversion).
int build_index_tokenizer(const std::string& segmenter, const std::string& chmap_path,
                          const std::string& out) {
  chmap* map = load_chmap(chmap_path.c_str());
  const bool ok = map != nullptr && write_tkzo_file(out.c_str(), segmenter.c_str(), map) != 0;
  if (map != nullptr) free_chmap(map, 0);
  if (!ok) std::fprintf(stderr, "uhtagger_build: cannot build %s\n", out.c_str());
  return ok ? 0 : 1;
}

// The Arabic index word tokenizer: the word tokenizer of en_tkzo (its
// separators, abbreviations and case semantics) with the marks of Arabic
// text as its separator sequences.
int build_arabic_index_tokenizer(const std::string& en_tkzo, const std::string& out) {
  tokenizer_o* t = load_tokenizer_o(en_tkzo.c_str());
  const bool ok =
      t != nullptr &&
      en_resources::set_punctuation_sequences(t, en_resources::arabic_punctuation_sequences()) &&
      save_tokenizer_o(out.c_str(), t) != 0;
  free_tokenizer_o(t, 0);
  if (!ok) std::fprintf(stderr, "uhtagger_build: cannot build %s\n", out.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string language = argc > 1 ? argv[1] : "";
  if ((language == "zh" || language == "zht" || language == "ja" || language == "ko" ||
       language == "th") &&
      argc == 5)
    return build_segmenter_set(language, argv[2], argv[3], argv[4]);
  if (language == "tkzo" && argc == 5) return build_index_tokenizer(argv[2], argv[3], argv[4]);
  if (language == "ar-tkzo" && argc == 4) return build_arabic_index_tokenizer(argv[2], argv[3]);
  if (language == "ar" && argc == 4) return build_analyzer_set("ar", argv[2], argv[3]);
  if (language == "ko-analyzer" && argc == 4) return build_analyzer_set("kr", argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: uhtagger_build zh|zht|ja|ko|th SEGMENTER CHMAP OUT_DIR\n"
               "       uhtagger_build ar|ko-analyzer ANALYZER OUT_DIR\n"
               "       uhtagger_build tkzo SEGMENTER CHMAP OUTPUT\n"
               "       uhtagger_build ar-tkzo EN_TKZO OUTPUT\n");
  return 2;
}
