// Builds the Chinese segmenter files from the word list of the open
// Chinese word-frequency dictionary (lines "word frequency tag"):
//   zh.seg       plain segmenter (longest match; tags only)
//   zh.best.seg  lattice segmenter (cost classifier from the frequencies,
//                the English tokenizer for Latin runs)
// Each word's value designates its tag's analysis string; the cost number
// f of a word of probability p = frequency / total is made so that the
// lattice's arc cost is about K * -ln p (K chosen so that the rarest word
// still costs less than an unknown unit):
//   x = 100 * K * -ln p;  f = 1000000 - x (two units or more),
//   f = 10 * (1000000 - x) (one unit, which the lattice divides by 10).
//
// And the plain Japanese segmenter file ja.seg from the CSV sources of the
// Japanese morphological dictionary (EUC-JP lines "surface, left id, right
// id, cost, four part-of-speech fields, conjugation type and form, base
// form, reading, pronunciation"): each surface form's analysis string holds
// one item per entry, "<strip count><base suffix>;<tags>", so that it
// renders as "<base form>;<tags>"; the EUC tables are the JIS X 0208
// mapping, made with iconv.
//
// And the Japanese lattice segmenter file ja.best.seg: every entry of the
// same sources with its left and right context ids and word cost, the
// dictionary's connection costs (matrix.def) and unknown-word classes
// (char.def, unk.def), stored as tables looked up by ids (j_costs.h); each
// entry's analysis is its own item, so that a segment's tag names the
// entry the lattice chose; and the English tokenizer for runs of units
// below 256.
//
// And the Arabic word-list analyzer ar.lang (language analyzer kind 1) from
// the words of the hunspell Arabic dictionary: no open list of Arabic roots
// is at hand, so each listed word stands as its own root (tag "DEFAULT",
// the Arabic role rows' name of a word of no known class); an
// affix dictionary finds it behind the common proclitics and before the
// common enclitics, and retries without short vowels. The segmenting
// tokenizer cuts at ASCII separators (runs of other bytes are words).
//
// And the Korean segmenter file ko.seg (ko_build.cpp) and the Thai
// segmenter file th.seg (th_build.cpp).
//
// And the Traditional Chinese lattice segmenter file zht.best.seg
// (zht_build.cpp).
//
// With MODEL_DIR (the folder of the word list's unknown-word model,
// prob_start.py, prob_trans.py and prob_emit.py), the lattice segmenters
// carry that model as their third classifier (mvcjk/chinese_unknown.h).
//
// usage: cjk_resources_build zh DICT_TXT EN_TKZO OUT_DIR [MODEL_DIR]
//        cjk_resources_build zht DICT_TXT DICT_S2T DICT_S2TWP EN_TKZO OUT_DIR [MODEL_DIR]
//        cjk_resources_build ja IPADIC_CSV_DIR OUT_DIR [EN_TKZO]
//        cjk_resources_build ar AR_DIC OUT_DIR
//        cjk_resources_build ko KO_DUMP EN_TKZO OUT_DIR
//        cjk_resources_build ko-heldout KO_DUMP
//        cjk_resources_build ko-lang KO_DUMP OUT_DIR
//        cjk_resources_build th TH_DIC OUT_DIR
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcjk/j_costs.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/japanese_best.h"
#include "mvcjk/lang_analyzer.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_build.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/d_ustring.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/utf8_utf16.h"
#include "resource_build.h"

namespace {

struct entry {
  std::u16string word;
  std::string utf8;
  double freq;
  uint32_t tag;
};

using resource_build::fail;
using resource_build::utf16_of;

// The arc cost the lattice gives the rarest word.
constexpr double kMaxWordCost = 110.0;

}  // namespace

bool read_chinese_word_list(const std::string& path, std::vector<chinese_word>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    char word[512], tag[64];
    double freq;
    if (line.size() >= 500 || std::sscanf(line.c_str(), "%511s %lf %63s", word, &freq, tag) != 3) {
      out->push_back({"", 0, ""});  // keeps the lines of converted copies aligned
      continue;
    }
    out->push_back({word, freq, tag});
  }
  return true;
}

namespace {

// Appends to out the entries of one table "P={...}" of the unknown-word
// model's data files: at the first level state letters with a number
// ("B": -0.26) or with a second level of state letters or characters
// ("\u4e00") with numbers; flat rows have the key "", nested ones the
// state letter and the inner key (characters in UTF-8).
bool read_model_table(const std::string& path,
                      std::vector<std::tuple<std::string, std::string, double>>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = text.find("P={");
  if (at == std::string::npos) return false;
  at += 3;
  int depth = 1;
  std::string outer, key;
  auto quoted = [&](std::string* s) {
    s->clear();
    ++at;
    while (at < text.size() && text[at] != '\'') {
      if (text[at] == '\\' && at + 5 < text.size() && text[at + 1] == 'u') {
        const auto c =
            static_cast<uint32_t>(std::strtoul(text.substr(at + 2, 4).c_str(), nullptr, 16));
        if (c < 0x80) {
          s->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
          s->push_back(static_cast<char>(0xC0 | (c >> 6)));
          s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
          s->push_back(static_cast<char>(0xE0 | (c >> 12)));
          s->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
          s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        at += 6;
        continue;
      }
      s->push_back(text[at++]);
    }
    ++at;
  };
  while (at < text.size() && depth > 0) {
    const char c = text[at];
    if (c == '}') {
      --depth;
      ++at;
    } else if (c == '\'') {
      quoted(&key);
      while (at < text.size() && (text[at] == ' ' || text[at] == ':')) ++at;
      if (at < text.size() && text[at] == '{') {
        if (depth != 1) return false;
        outer = key;
        ++depth;
        ++at;
        continue;
      }
      char* end = nullptr;
      const double v = std::strtod(text.c_str() + at, &end);
      if (end == text.c_str() + at) return false;
      at = static_cast<size_t>(end - text.c_str());
      out->emplace_back(depth == 1 ? "" : outer, key, v);
    } else {
      ++at;
    }
  }
  return depth == 0;
}

std::string model_number(double v) {
  if (v <= -1e99) return "x";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

bool read_unknown_word_model(const std::string& dir, unknown_word_rows* rows) {
  static const char kStates[] = "BMES";
  std::vector<std::tuple<std::string, std::string, double>> start, trans, emit;
  if (!read_model_table(dir + "/prob_start.py", &start) ||
      !read_model_table(dir + "/prob_trans.py", &trans) ||
      !read_model_table(dir + "/prob_emit.py", &emit))
    return false;
  auto state_of = [](const std::string& s) {
    const char* p = s.size() == 1 ? std::strchr(kStates, s[0]) : nullptr;
    return p != nullptr && *p != 0 ? static_cast<int>(p - kStates) : -1;
  };
  double st[4] = {-1e100, -1e100, -1e100, -1e100}, tr[4][4];
  for (auto& row : tr)
    for (double& v : row) v = -1e100;
  for (const auto& [outer, key, v] : start)
    if (state_of(key) >= 0) st[state_of(key)] = v;
  for (const auto& [outer, key, v] : trans)
    if (state_of(outer) >= 0 && state_of(key) >= 0) tr[state_of(outer)][state_of(key)] = v;
  std::map<std::string, std::array<double, 4>> chars;
  for (const auto& [outer, key, v] : emit) {
    if (state_of(outer) < 0 || key.empty() || key.find(',') != std::string::npos) continue;
    auto [it, added] = chars.emplace(key, std::array<double, 4>{-1e100, -1e100, -1e100, -1e100});
    it->second[static_cast<size_t>(state_of(outer))] = v;
  }
  if (chars.empty()) return false;
  rows->clear();
  std::string line;
  for (double v : st) line += (line.empty() ? "" : " ") + model_number(v);
  rows->emplace_back("start", line);
  line.clear();
  for (const auto& row : tr)
    for (double v : row) line += (line.empty() ? "" : " ") + model_number(v);
  rows->emplace_back("trans", line);
  for (const auto& [c, values] : chars) {
    line.clear();
    for (double v : values) line += (line.empty() ? "" : " ") + model_number(v);
    rows->emplace_back(c, line);
  }
  return true;
}

int build_chinese_segmenters(const std::vector<chinese_word>& list, const std::string& tkzo_path,
                             const std::string& out, const std::string& prefix, bool plain_too,
                             const unknown_word_rows& model) {
  std::vector<entry> entries;
  std::map<std::string, uint32_t> tag_ids;
  std::vector<std::string> tags;
  std::unordered_set<std::string> seen;
  double total = 0;
  for (const chinese_word& w : list) {
    if (w.word.empty() || w.word.find(',') != std::string::npos || !seen.insert(w.word).second)
      continue;
    auto [it, added] = tag_ids.emplace(w.tag, static_cast<uint32_t>(tags.size()));
    if (added) tags.push_back(w.tag);
    const double freq = w.freq < 1 ? 1 : w.freq;
    total += freq;
    entries.push_back({utf16_of(w.word), w.word, freq, it->second});
  }
  if (entries.empty()) return fail("no words for", prefix);
  double min_freq = entries[0].freq;
  for (const auto& e : entries) min_freq = std::min(min_freq, e.freq);
  const double k = kMaxWordCost / (std::log(total) - std::log(min_freq));

  FSOBJECT* words =
      new_at_l44_fso_with_capacity(static_cast<uint32_t>(entries.size()) * 2, nullptr);
  if (words == nullptr) return fail("out of memory building", "the word automaton");
  auto* aut = static_cast<AT_L44*>(words->underlying);
  add_state_at_l44(aut);  // the start state
  std::unique_ptr<at_l44_path_index, free_fn<free_at_l44_path_index>> paths(
      new_at_l44_path_index(aut));
  if (paths == nullptr) return fail("out of memory building", "the word automaton");
  d_string* cost_path = new_d_string(256);
  FILE* cost_file = nullptr;
  if (make_temp_file(cost_path, &cost_file, nullptr) != 0)
    return fail("cannot make", "a temporary file");
  for (const auto& e : entries) {
    std::vector<uint16_t> units(e.word.begin(), e.word.end());
    units.push_back(0);
    add_path_utf16_indexed_at_l44(aut, paths.get(), 0, units.data(), e.tag + 2);
    const double x = 100.0 * k * (std::log(total) - std::log(e.freq));
    const double keep = std::max(1.0, 1000000.0 - std::round(x));
    const auto f = static_cast<uint64_t>(e.word.size() >= 2 ? keep : 10.0 * keep);
    std::fprintf(cost_file, "%s,%llu\n", e.utf8.c_str(), static_cast<unsigned long long>(f));
  }
  words->nb_states = aut->nb_states;
  words->nb_transitions = aut->nb_transitions;
  const bool clean = std::fflush(cost_file) == 0 && !std::ferror(cost_file);
  const bool written = std::fclose(cost_file) == 0 && clean;
  classifier* costs = written ? new_string_classifier(get_d_string(cost_path), ',', 0) : nullptr;
  std::remove(get_d_string(cost_path));
  free_d_string(cost_path);
  if (costs == nullptr) return fail("cannot build the cost classifier of", prefix);

  std::vector<std::u16string> tag_units;
  for (const auto& t : tags) tag_units.push_back(utf16_of(t));
  std::vector<const uint16_t*> strings;
  for (const auto& t : tag_units) strings.push_back(reinterpret_cast<const uint16_t*>(t.c_str()));

  // The plain segmenter needs the words and tags only.
  c_mdic* plain = make_c_mdic(words, strings.data(), static_cast<uint32_t>(strings.size()));
  c_mdic* best = make_c_mdic(words, strings.data(), static_cast<uint32_t>(strings.size()));
  if (plain == nullptr || best == nullptr) return fail("cannot make the dictionary of", prefix);
  classifier_ref* ref = new_classifier_ref();
  ref->c = costs;
  costs->refcount = 1;
  set_cost_classifier_c_mdic(best, ref);
  tokenizer_o* latin = load_tokenizer_o(tkzo_path.c_str());
  if (latin == nullptr) return fail("cannot load", tkzo_path);
  set_subtokenizer_c_mdic(best, latin);
  if (!model.empty()) {
    // The unknown-word model as the third classifier (chinese_unknown.h).
    d_string* model_path = new_d_string(256);
    FILE* model_file = nullptr;
    if (make_temp_file(model_path, &model_file, nullptr) != 0)
      return fail("cannot make", "a temporary file");
    for (const auto& [key, value] : model)
      std::fprintf(model_file, "%s,%s\n", key.c_str(), value.c_str());
    const bool model_clean = std::fflush(model_file) == 0 && !std::ferror(model_file);
    const bool model_written = std::fclose(model_file) == 0 && model_clean;
    classifier* rows =
        model_written ? new_string_classifier(get_d_string(model_path), ',', 0) : nullptr;
    std::remove(get_d_string(model_path));
    free_d_string(model_path);
    if (rows == nullptr) return fail("cannot build the unknown-word model of", prefix);
    classifier_ref* model_ref = new_classifier_ref();
    model_ref->c = rows;
    rows->refcount = 1;
    set_third_classifier_c_mdic(best, model_ref);
  }

  u_tokenizer_o* plain_seg = u_tokenizer_new_chinese_with(plain);
  u_tokenizer_o* best_seg = u_tokenizer_new_chinese_best_with(best);
  const std::string plain_out = out + "/" + prefix + ".seg";
  const std::string best_out = out + "/" + prefix + ".best.seg";
  const int ok = (!plain_too || save_u_tokenizer_o(plain_out.c_str(), plain_seg)) &&
                 save_u_tokenizer_o(best_out.c_str(), best_seg);
  free_u_tokenizer_o(plain_seg, 0);
  free_u_tokenizer_o(best_seg, 0);
  if (!ok) return fail("cannot write the segmenters to", out);
  std::printf("%s: %zu words, %zu tags, cost scale %.3f\n", prefix.c_str(), entries.size(),
              tags.size(), k);
  return 0;
}

namespace {

int build_zh(const std::string& dict_path, const std::string& tkzo_path, const std::string& out,
             const char* model_dir) {
  std::vector<chinese_word> list;
  if (!read_chinese_word_list(dict_path, &list)) return fail("cannot read", dict_path);
  unknown_word_rows model;
  if (model_dir != nullptr && !read_unknown_word_model(model_dir, &model))
    return fail("cannot read the unknown-word model in", model_dir);
  return build_chinese_segmenters(list, tkzo_path, out, "zh", true, model);
}

// iconv from EUC-JP to UTF-8, one line at a time.
class euc_decoder {
 public:
  euc_decoder() : cd_(iconv_open("UTF-8", "EUC-JP")) {}
  ~euc_decoder() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // False when the bytes are not EUC-JP.
  bool decode(const std::string& in, std::string* out) {
    out->assign(in.size() * 2 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size(), room = out->size();
    char* dst = out->data();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return false;
    out->resize(out->size() - room);
    return true;
  }

 private:
  iconv_t cd_;
};

// The JIS X 0208 mapping as lines of the EUC table builder (JIS code at
// columns 9-12, code point at 16-19), made with iconv from EUC-JP.
euc_table* jis_euc_table() {
  iconv_t cd = iconv_open("UTF-16BE", "EUC-JP");
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  FILE* lines = std::tmpfile();
  if (lines == nullptr) return nullptr;
  for (int row = 0x21; row <= 0x7E; ++row)
    for (int col = 0x21; col <= 0x7E; ++col) {
      char in[2] = {static_cast<char>(row | 0x80), static_cast<char>(col | 0x80)};
      unsigned char out[8];
      char* src = in;
      char* dst = reinterpret_cast<char*>(out);
      size_t left = 2, room = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || room != 6) continue;
      std::fprintf(lines, "JISX0208 %02X%02X   %02X%02X\n", row, col, out[0], out[1]);
    }
  iconv_close(cd);
  // A line lost to a full disk would leave a table with holes.
  if (std::fflush(lines) != 0 || std::ferror(lines)) {
    std::fclose(lines);
    return nullptr;
  }
  std::rewind(lines);
  euc_table* t = euc_table_from_text(lines);
  std::fclose(lines);
  return t;
}

// The Japanese dictionary's part-of-speech paths (its fields joined by "-")
// in the short names the Japanese role map reads: "N" nouns ("NN"
// numbers), "K" proper nouns, "DM" pronouns, "DN" adnominals, "V" verbs,
// "AJ" adjectives, "AV" adverbs, "AX" auxiliary verbs, "CN" conjunctions,
// "P" particles and prefixes, "I" interjections and fillers, "S" symbols
// ("SP" full stop, "SC" comma, "SOP" and "SCP" brackets). The letters after
// the class tell the paths apart. The name goes before the path, joined by
// "-" as the path's fields are, so that the tag still shows the path.
constexpr std::pair<const char*, const char*> kJaClasses[] = {
    {"その他-間投", "IT"},
    {"フィラー", "IF"},
    {"感動詞", "I"},
    {"記号-アルファベット", "SA"},
    {"記号-一般", "SK"},
    {"記号-括弧開", "SOP"},
    {"記号-括弧閉", "SCP"},
    {"記号-句点", "SP"},
    {"記号-空白", "SKB"},
    {"記号-読点", "SC"},
    {"形容詞-自立", "AJ"},
    {"形容詞-接尾", "AJS"},
    {"形容詞-非自立", "AJF"},
    {"助詞-格助詞-一般", "PK"},
    {"助詞-格助詞-引用", "PKQ"},
    {"助詞-格助詞-連語", "PKR"},
    {"助詞-係助詞", "PH"},
    {"助詞-終助詞", "PE"},
    {"助詞-接続助詞", "PC"},
    {"助詞-特殊", "PT"},
    {"助詞-副詞化", "PA"},
    {"助詞-副助詞", "PD"},
    {"助詞-副助詞／並立助詞／終助詞", "PDE"},
    {"助詞-並立助詞", "PP"},
    {"助詞-連体化", "PR"},
    {"助動詞", "AX"},
    {"接続詞", "CN"},
    {"接頭詞-形容詞接続", "PXA"},
    {"接頭詞-数接続", "PXN"},
    {"接頭詞-動詞接続", "PXV"},
    {"接頭詞-名詞接続", "PX"},
    {"動詞-自立", "V"},
    {"動詞-接尾", "VS"},
    {"動詞-非自立", "VF"},
    {"副詞-一般", "AV"},
    {"副詞-助詞類接続", "AVP"},
    {"名詞-サ変接続", "NV"},
    {"名詞-ナイ形容詞語幹", "NAI"},
    {"名詞-一般", "NC"},
    {"名詞-引用文字列", "NQ"},
    {"名詞-形容動詞語幹", "NA"},
    {"名詞-固有名詞-一般", "KG"},
    {"名詞-固有名詞-人名-一般", "KP"},
    {"名詞-固有名詞-人名-姓", "KPS"},
    {"名詞-固有名詞-人名-名", "KPG"},
    {"名詞-固有名詞-組織", "KO"},
    {"名詞-固有名詞-地域-一般", "KL"},
    {"名詞-固有名詞-地域-国", "KLC"},
    {"名詞-数", "NN"},
    {"名詞-接続詞的", "NJ"},
    {"名詞-接尾-サ変接続", "NSV"},
    {"名詞-接尾-一般", "NS"},
    {"名詞-接尾-形容動詞語幹", "NSA"},
    {"名詞-接尾-助数詞", "NSC"},
    {"名詞-接尾-助動詞語幹", "NSX"},
    {"名詞-接尾-人名", "NSP"},
    {"名詞-接尾-地域", "NSL"},
    {"名詞-接尾-特殊", "NST"},
    {"名詞-接尾-副詞可能", "NSD"},
    {"名詞-代名詞-一般", "DM"},
    {"名詞-代名詞-縮約", "DMC"},
    {"名詞-動詞非自立的", "NVF"},
    {"名詞-特殊-助動詞語幹", "NX"},
    {"名詞-非自立-一般", "NF"},
    {"名詞-非自立-形容動詞語幹", "NFA"},
    {"名詞-非自立-助動詞語幹", "NFX"},
    {"名詞-非自立-副詞可能", "NFD"},
    {"名詞-副詞可能", "ND"},
    {"連体詞", "DN"}};

// The role map's name of a part-of-speech path: its row, else the name of
// the path's first field's row.
std::string ja_class(const std::string& path) {
  for (const auto& [p, name] : kJaClasses)
    if (path == p) return name;
  const std::string first = path.substr(0, path.find('-'));
  for (const auto& [p, name] : kJaClasses)
    if (first == p || (std::strncmp(p, first.c_str(), first.size()) == 0 && p[first.size()] == '-'))
      return name;
  return "NC";
}

// One analysis item of an entry: the base form as a strip count and a
// suffix of the surface form, then ";" and the tag: the role map's name of
// the part-of-speech path (ja_class), then the part-of-speech fields that
// are set and the conjugation form, all joined by "-".
std::string ja_item(const std::u16string& surface, const std::u16string& base,
                    const std::vector<std::string>& pos) {
  std::string path;
  for (size_t i = 0; i + 1 < pos.size(); ++i)
    if (pos[i] != "*") path += (path.empty() ? "" : "-") + pos[i];
  std::string tag = ja_class(path) + "-" + path;
  if (pos.back() != "*") tag += "-" + pos.back();
  size_t common = 0;
  while (common < surface.size() && common < base.size() && surface[common] == base[common])
    ++common;
  size_t strip = surface.size() - common;
  std::u16string suffix = base.substr(common);
  if (base.empty() || strip > 9 || (!suffix.empty() && suffix[0] >= '0' && suffix[0] <= '9')) {
    strip = 0;
    suffix.clear();
  }
  d_string* utf8 = new_d_string(64);
  std::vector<uint16_t> units(suffix.begin(), suffix.end());
  units.push_back(0);
  utf16_to_utf8_d_string(utf8, units.data());
  std::string item = std::to_string(strip) + get_d_string(utf8) + ";" + tag;
  free_d_string(utf8);
  return item;
}

// One entry of the Japanese dictionary as the lattice uses it.
struct ja_entry {
  uint16_t left, right;
  int16_t cost;
  std::string item;
  bool operator<(const ja_entry& o) const {
    return std::tie(cost, left, right, item) < std::tie(o.cost, o.left, o.right, o.item);
  }
  bool operator==(const ja_entry& o) const {
    return cost == o.cost && left == o.left && right == o.right && item == o.item;
  }
};

// Splits a line at commas.
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> f;
  size_t at = 0;
  for (;;) {
    const size_t comma = line.find(',', at);
    f.push_back(line.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return f;
}

// The connection costs of matrix.def: "B A", then lines "right-id left-id
// cost". False after a message.
bool read_ja_matrix(const std::string& path, j_costs* c) {
  std::ifstream in(path);
  if (!(in >> c->before_size >> c->after_size) || c->before_size == 0 || c->after_size == 0 ||
      c->before_size > 0xFFFF || c->after_size > 0xFFFF)
    return fail("no connection table size in", path) == 0;
  c->matrix.assign(static_cast<size_t>(c->before_size) * c->after_size, 0);
  long r, l, v;
  size_t lines = 0;
  while (in >> r >> l >> v) {
    if (r < 0 || l < 0 || r >= static_cast<long>(c->before_size) ||
        l >= static_cast<long>(c->after_size) || v < -32768 || v > 32767)
      return fail("connection cost out of range in", path) == 0;
    c->matrix[static_cast<size_t>(l) * c->before_size + r] = static_cast<int16_t>(v);
    ++lines;
  }
  if (lines != c->matrix.size()) return fail("incomplete connection table in", path) == 0;
  return true;
}

// The segment tag of the unknown words of a character class.
uint32_t ja_class_tag(const std::string& name) {
  if (name == "KATAKANA") return J_TAG_KATAKANA;
  if (name == "NUMERIC" || name == "KANJINUMERIC") return J_TAG_NUMBER;
  if (name == "ALPHA") return J_TAG_FULLWIDTH_LATIN;
  return J_TAG_UNKNOWN;
}

// The character classes of char.def ("NAME invoke group length" lines and
// "0xFIRST[..0xLAST] CLASS [CLASS...]" lines, "#" starts a comment) and
// their unknown-word entries from unk.def (EUC-JP, laid out as the
// dictionary's lines with the class in place of the surface form). Items
// are numbered through item_ids. False after a message.
bool read_ja_classes(const std::string& dir, euc_decoder& dec,
                     std::map<std::string, uint16_t>* item_ids, j_costs* c) {
  std::ifstream in(dir + "/char.def", std::ios::binary);
  if (!in) return fail("cannot read", dir + "/char.def") == 0;
  std::map<std::string, uint32_t> ids;
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first.rfind("0x", 0) != 0) {
      j_char_class k{};
      if (!(words >> k.invoke >> k.group >> k.length)) continue;
      if (names.size() == J_COSTS_MAX_CLASSES) return fail("too many classes in", dir) == 0;
      ids.emplace(first, static_cast<uint32_t>(names.size()));
      names.push_back(first);
      k.tag = ja_class_tag(first);
      c->classes.push_back(k);
      continue;
    }
    j_char_range r{};
    const size_t dots = first.find("..");
    r.first = static_cast<uint32_t>(std::strtoul(first.c_str(), nullptr, 16));
    r.last = dots == std::string::npos
                 ? r.first
                 : static_cast<uint32_t>(std::strtoul(first.c_str() + dots + 2, nullptr, 16));
    if (r.first > 0xFFFF) continue;  // beyond UTF-16 units
    r.last = std::min<uint32_t>(r.last, 0xFFFF);
    std::string name;
    bool primary = true;
    while (words >> name) {
      const auto it = ids.find(name);
      if (it == ids.end()) return fail("unknown class in", dir + "/char.def: " + name) == 0;
      if (primary) r.cls = it->second;
      r.mask |= 1u << it->second;
      primary = false;
    }
    if (!primary && r.first <= r.last) c->ranges.push_back(r);
  }
  if (names.empty() || names[0] != "DEFAULT") return fail("no DEFAULT class in", dir) == 0;
  // Units of no range are of class 0 only.
  std::vector<std::vector<j_entry>> per_class(names.size());
  std::ifstream unk(dir + "/unk.def", std::ios::binary);
  if (!unk) return fail("cannot read", dir + "/unk.def") == 0;
  std::string raw;
  while (std::getline(unk, raw)) {
    if (!dec.decode(raw, &line)) continue;
    const std::vector<std::string> f = csv_fields(line);
    if (f.size() < 11) continue;
    const auto it = ids.find(f[0]);
    if (it == ids.end()) return fail("unknown class in", dir + "/unk.def: " + f[0]) == 0;
    const std::string item = ja_item(u"", u"", {f[4], f[5], f[6], f[7], f[9]});
    const auto [at, added] = item_ids->emplace(item, static_cast<uint16_t>(item_ids->size()));
    per_class[it->second].push_back({static_cast<uint16_t>(std::stoul(f[1])),
                                     static_cast<uint16_t>(std::stoul(f[2])),
                                     static_cast<int16_t>(std::stol(f[3])), at->second});
  }
  for (size_t k = 0; k < names.size(); ++k) {
    if (per_class[k].empty())
      return fail("no unknown entries in", dir + "/unk.def for " + names[k]) == 0;
    c->classes[k].first = static_cast<uint32_t>(c->unknown.size());
    c->classes[k].count = static_cast<uint32_t>(per_class[k].size());
    c->unknown.insert(c->unknown.end(), per_class[k].begin(), per_class[k].end());
  }
  return true;
}

// The lattice segmenter: every entry of every surface form with its context
// ids and word cost, the connection costs (matrix.def) and the unknown-word
// classes (char.def, unk.def), and the English tokenizer for runs of units
// below 256. 1, or 0 after a message.
int build_ja_best(const std::map<std::u16string, std::vector<ja_entry>>& by_surface, euc_table* euc,
                  const std::string& csv_dir, euc_decoder& dec, const char* tkzo_path,
                  const std::string& out) {
  auto costs = std::make_unique<j_costs>();
  if (!read_ja_matrix(csv_dir + "/matrix.def", costs.get())) return 0;
  std::map<std::string, uint16_t> item_ids;
  if (!read_ja_classes(csv_dir, dec, &item_ids, costs.get())) return 0;
  FSOBJECT* words =
      new_at_l44_fso_with_capacity(static_cast<uint32_t>(by_surface.size()) * 2, nullptr);
  if (words == nullptr) return fail("out of memory building", "the word automaton") == 0;
  auto* aut = static_cast<AT_L44*>(words->underlying);
  add_state_at_l44(aut);  // the start state
  std::unique_ptr<at_l44_path_index, free_fn<free_at_l44_path_index>> paths(
      new_at_l44_path_index(aut));
  if (paths == nullptr) return fail("out of memory building", "the word automaton") == 0;
  for (const auto& [surface, list] : by_surface) {
    const auto first = static_cast<uint32_t>(costs->entries.size());
    for (const ja_entry& e : list) {
      const auto [at, added] = item_ids.emplace(e.item, static_cast<uint16_t>(item_ids.size()));
      costs->entries.push_back({e.left, e.right, e.cost, at->second});
    }
    costs->entries.back().item |= J_ENTRY_LAST;
    std::vector<uint16_t> units(surface.begin(), surface.end());
    units.push_back(0);
    add_path_utf16_indexed_at_l44(aut, paths.get(), 0, units.data(), first + 2);
  }
  words->nb_states = aut->nb_states;
  words->nb_transitions = aut->nb_transitions;
  if (item_ids.size() >= J_ENTRY_LAST) return fail("too many analysis items for", out) == 0;
  std::vector<d_ustring*> strings(item_ids.size());
  for (const auto& [item, id] : item_ids) {
    const std::u16string a = utf16_of(item);
    strings[id] = new_d_ustring(static_cast<uint32_t>(a.size()) + 1);
    set_units_d_ustring(strings[id], reinterpret_cast<const uint16_t*>(a.data()),
                        static_cast<uint32_t>(a.size()));
  }
  for (const j_entry& e : costs->entries)
    if (e.left >= costs->after_size || e.right >= costs->before_size)
      return fail("context id beyond the connection table in", csv_dir) == 0;
  j_mdic* dict = make_j_mdic_with_costs(
      words, strings.data(), static_cast<uint32_t>(strings.size()), euc, costs.release());
  words->release(words, 0);
  for (d_ustring* s : strings) free_d_ustring(s);
  if (dict == nullptr) return fail("cannot make the lattice dictionary in", out) == 0;
  dict->tokenizer = load_tokenizer_o(tkzo_path);
  if (dict->tokenizer == nullptr) {
    free_j_mdic(dict);
    return fail("cannot load", tkzo_path) == 0;
  }
  u_tokenizer_o* seg = u_tokenizer_new_japanese_best_with(dict);
  const std::string path = out + "/ja.best.seg";
  const int ok = save_u_tokenizer_o(path.c_str(), seg);
  free_u_tokenizer_o(seg, 0);
  return ok;
}

int build_ja(const std::string& csv_dir, const std::string& out, const char* tkzo_path) {
  euc_decoder dec;
  if (!dec.ok()) return fail("no EUC-JP converter for", csv_dir);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(csv_dir))
    if (e.path().extension() == ".csv") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  if (files.empty()) return fail("no CSV files in", csv_dir);
  std::map<std::u16string, std::set<std::string>> entries;
  std::map<std::u16string, std::vector<ja_entry>> by_surface;  // the lattice's entries
  std::string raw, line;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    while (std::getline(in, raw)) {
      if (!dec.decode(raw, &line)) continue;
      const std::vector<std::string> f = csv_fields(line);
      if (f.size() < 11 || f[0].empty()) continue;
      const std::u16string surface = utf16_of(f[0]);
      const std::u16string base = f[10] == "*" ? surface : utf16_of(f[10]);
      entries[surface].insert(ja_item(surface, base, {f[4], f[5], f[6], f[7], f[9]}));
      const long left = std::strtol(f[1].c_str(), nullptr, 10);
      const long right = std::strtol(f[2].c_str(), nullptr, 10);
      const long cost = std::strtol(f[3].c_str(), nullptr, 10);
      if (left < 0 || left > 0xFFFF || right < 0 || right > 0xFFFF || cost < -32768 || cost > 32767)
        return fail("context id or cost out of range in", path);
      by_surface[surface].push_back({static_cast<uint16_t>(left), static_cast<uint16_t>(right),
                                     static_cast<int16_t>(cost),
                                     ja_item(surface, base, {f[4], f[5], f[6], f[7], f[9]})});
    }
  }
  if (entries.empty()) return fail("no entries in", csv_dir);
  euc_table* euc = jis_euc_table();
  if (euc == nullptr) return fail("cannot make the EUC tables with", "iconv");
  FSOBJECT* words =
      new_at_l44_fso_with_capacity(static_cast<uint32_t>(entries.size()) * 2, nullptr);
  auto* aut = static_cast<AT_L44*>(words->underlying);
  add_state_at_l44(aut);  // the start state
  std::unique_ptr<at_l44_path_index, free_fn<free_at_l44_path_index>> paths(
      new_at_l44_path_index(aut));
  if (paths == nullptr) return fail("out of memory building", "the word automaton");
  std::map<std::string, uint32_t> string_ids;
  std::vector<d_ustring*> strings;
  for (const auto& [surface, items] : entries) {
    std::string analysis;
    for (const auto& item : items) analysis += (analysis.empty() ? "" : ",") + item;
    auto [it, added] = string_ids.emplace(analysis, static_cast<uint32_t>(strings.size()));
    if (added) {
      const std::u16string a = utf16_of(analysis);
      d_ustring* s = new_d_ustring(static_cast<uint32_t>(a.size()) + 1);
      set_units_d_ustring(s, reinterpret_cast<const uint16_t*>(a.data()),
                          static_cast<uint32_t>(a.size()));
      strings.push_back(s);
    }
    std::vector<uint16_t> units(surface.begin(), surface.end());
    units.push_back(0);
    add_path_utf16_indexed_at_l44(aut, paths.get(), 0, units.data(), it->second + 2);
  }
  words->nb_states = aut->nb_states;
  words->nb_transitions = aut->nb_transitions;
  j_mdic* dict = make_j_mdic(words, strings.data(), static_cast<uint32_t>(strings.size()), euc);
  if (dict == nullptr) return fail("cannot make the dictionary of", csv_dir);
  u_tokenizer_o* seg = u_tokenizer_new_japanese_with(dict);
  const std::string path = out + "/ja.seg";
  int ok = save_u_tokenizer_o(path.c_str(), seg);
  // The lattice dictionary takes its own counts of the automaton and tables.
  if (ok && tkzo_path != nullptr) {
    for (auto& [surface, list] : by_surface) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    ok = build_ja_best(by_surface, euc, csv_dir, dec, tkzo_path, out);
  }
  free_u_tokenizer_o(seg, 0);
  for (d_ustring* s : strings) free_d_ustring(s);
  if (!ok) return fail("cannot write the segmenters to", out);
  std::printf("ja: %zu words, %zu analysis strings\n", entries.size(), strings.size());
  return 0;
}

// Proclitics and enclitics the affix dictionary strips around a listed word.
constexpr const char* kArabicPrefixes[] = {"ال", "وال", "بال", "كال", "فال", "لل",
                                           "و",  "ف",   "ب",   "ك",   "ل",   "س"};
constexpr const char* kArabicSuffixes[] = {"ه", "ها", "هم", "هن", "هما", "ك",  "كم", "كن", "كما",
                                           "ي", "نا", "ني", "ة",  "ات",  "ان", "ين", "ون", "وا"};

// The closed word classes, which the word list does not tell apart: each of
// these words gets its class's tag (the Arabic role rows' names) instead of
// DEFAULT, so that prepositions, conjunctions, pronouns and particles take
// their roles. Written for this build from the grammar of the language.
struct arabic_class {
  const char* tag;
  std::vector<const char*> words;
};
const arabic_class kArabicClosedClasses[] = {
    {"PREP", {"في",  "من",   "إلى", "الى",  "على", "عن",  "مع",  "حتى", "منذ", "عند",
              "لدى", "بين",  "نحو", "خلال", "بعد", "قبل", "حول", "ضد",  "دون", "فوق",
              "تحت", "أمام", "خلف", "وراء", "عبر", "ضمن", "لدى", "إلا"}},
    {"CONJ", {"و",  "أو",  "ثم",  "لكن",   "لكنّ", "بل", "أم", "إذا", "إذ", "لأن",
              "كي", "لكي", "حيث", "بينما", "كما", "لو", "إن", "أن",  "إنّ", "أنّ"}},
    {"PRON", {"هو",    "هي",    "هم",     "هن",     "هما",     "أنا",    "نحن",   "أنت",   "أنتم",
              "أنتما", "أنتن",  "هذا",    "هذه",    "ذلك",     "تلك",    "هؤلاء", "أولئك", "الذي",
              "التي",  "الذين", "اللذان", "اللتان", "اللواتي", "اللاتي", "هنا",   "هناك"}},
    {"PART", {"لا", "لم",  "لن",  "قد",  "سوف",  "ليس",  "هل",  "نعم", "كلا", "يا", "أي",
              "كل", "بعض", "غير", "فقط", "أيضا", "أيضاً", "جدا", "جداً", "ما",  "لقد"}},
};

int build_ar(const std::string& dic_path, const std::string& out) {
  std::ifstream in(dic_path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", dic_path.c_str());
    return 1;
  }
  std::set<std::string> words;
  std::string line;
  std::getline(in, line);  // the word count
  while (std::getline(in, line)) {
    const std::string w = line.substr(0, line.find('/'));
    bool arabic = !w.empty();
    for (unsigned char c : w)
      if (c < 0x80) arabic = false;  // also drops the list's own headers
    if (arabic) words.insert(w);
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "ar_build.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string work = tmpl;
  struct remover {
    std::string path;
    ~remover() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } cleanup{work};
  const std::string stems = work + "/stems.txt", infos = work + "/infos.txt",
                    prefixes = work + "/prefixes.txt", suffixes = work + "/suffixes.txt";
  {
    std::ofstream s(stems), i(infos), p(prefixes), x(suffixes);
    uint32_t n = 0;
    std::map<std::string, const char*> closed;
    for (const arabic_class& c : kArabicClosedClasses)
      for (const char* w : c.words) closed.emplace(w, c.tag);
    for (const auto& [w, tag] : closed) words.insert(w);
    for (const std::string& w : words) {
      s << w << "," << n++ << "\n";
      const auto c = closed.find(w);
      i << w << "/" << (c != closed.end() ? c->second : "DEFAULT") << "\n";
    }
    for (const char* a : kArabicPrefixes) p << a << "\n";
    for (const char* a : kArabicSuffixes) x << a << "\n";
    if (!s || !i || !p || !x) return 1;
  }
  auto one = [](const std::string& path) {
    d_strings* l = new_d_strings(1);
    add_d_strings(l, path.c_str());
    return l;
  };
  d_strings *ls = one(stems), *lp = one(prefixes), *lx = one(suffixes), *li = one(infos);
  mdic_o* o = build_affix_mdic_o(ls, lp, lx, li, 1);
  for (d_strings* l : {ls, lp, lx, li}) free_d_strings(l, 0);
  mdic* m = o != nullptr ? new_mdic_from_mdic_o(o) : nullptr;
  if (m == nullptr) return 1;
  const std::string mdic_path = work + "/ar.mdic", tkzo_path = work + "/ar.tkzo";
  const int written = resource_build::save_mdic_file(mdic_path, m);
  free_mdic(m, 0);
  free_mdic_o(o);
  if (!written) return 1;
  tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  if (t == nullptr || !save_tokenizer_o(tkzo_path.c_str(), t)) return 1;
  free_tokenizer_o(t, 0);
  lang_analyzer* a = build_lang_analyzer_word_list(1, mdic_path.c_str(), tkzo_path.c_str(), nullptr,
                                                   nullptr, nullptr, work.c_str());
  if (a == nullptr) return 1;
  const int ok = lang_analyzer_save(a, (out + "/ar.lang").c_str());
  lang_analyzer_free(a);
  std::printf("ar: %zu words\n", words.size());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "zh") == 0)
    return build_zh(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
  if ((argc == 7 || argc == 8) && std::strcmp(argv[1], "zht") == 0)
    return build_zht(argv[2], argv[3], argv[4], argv[5], argv[6], argc == 8 ? argv[7] : nullptr);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "ja") == 0)
    return build_ja(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (argc == 4 && std::strcmp(argv[1], "ar") == 0) return build_ar(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "ko") == 0) return build_ko(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "ko-heldout") == 0) return heldout_ko(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "ko-lang") == 0) return build_ko_lang(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "th") == 0) return build_th(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: cjk_resources_build zh DICT_TXT EN_TKZO OUT_DIR [MODEL_DIR]\n"
               "       cjk_resources_build zht DICT_TXT DICT_S2T DICT_S2TWP EN_TKZO OUT_DIR "
               "[MODEL_DIR]\n"
               "       cjk_resources_build ja IPADIC_CSV_DIR OUT_DIR [EN_TKZO]\n"
               "       cjk_resources_build ar AR_DIC OUT_DIR\n"
               "       cjk_resources_build ko KO_DUMP EN_TKZO OUT_DIR\n"
               "       cjk_resources_build ko-heldout KO_DUMP\n"
               "       cjk_resources_build ko-lang KO_DUMP OUT_DIR\n"
               "       cjk_resources_build ko-lang KO_DUMP OUT_DIR\n"
               "       cjk_resources_build th TH_DIC OUT_DIR\n");
  return 2;
}
