// cjk_entities_build: the entity rules of Chinese and Japanese (PERSON,
// PLACE, ORGANIZATION), written as a rule file that rule_tool entities-build
// compiles over the language's tokenizer set (zh-liti-ne.li, jp-liti-ne.li).
//
// Chinese, from jieba's word list (word, frequency, tag) and the iso-codes
// catalogs of country and subdivision names in Chinese (msgunfmt output):
//   PLACE         the countries and subdivisions as the catalogs name them,
//                 each subdivision also without its administrative suffix
//                 (北京市 -> 北京); the list's place words (ns) of three
//                 characters or more that end as a place name does (省, 市,
//                 县, 州, 镇, 岛, 江, 湖, ...), and of two that end as a
//                 city's name does (广州, 南京, 青岛, 香港).
//   PERSON        the list's person words (nr, nrfg, nrt) of two or three
//                 characters that start with a common family name (a closed
//                 list below) and that the list counts 100 (two characters)
//                 or 20 times (three) or more.
//   ORGANIZATION  the list's organization words (nt) of three characters or
//                 more that end as an organization's name does (大学, 公司,
//                 银行, 委员会, 部, 局, ...).
// The word list's tags alone are no guide: it tags 索引, 修正 and 明白 as
// persons and 关联, 中断 and 城市 as places.
//
// Japanese, from mecab-ipadic's sources (EUC-JP CSV) and the iso-codes
// catalogs in Japanese:
//   PLACE         the dictionary's common place names (名詞,固有名詞,地域
//                 of a low word cost) and the catalogs' countries and
//                 prefectures.
//   ORGANIZATION  the dictionary's common organizations (名詞,固有名詞,組織
//                 of a low word cost).
//   PERSON        the dictionary's full names (名詞,固有名詞,人名,一般), and
//                 any family name followed by a given name as the segmenter
//                 tags them.
// A name of one character, one that the dictionary also lists as a word of
// another class (ハード, ツール, リスト), a place or organization that is
// also a family or given name (田中, 鈴木), or one of katakana alone shorter
// than four characters (メタ, ユニ) is left out.
//
// usage: cjk_entities_build zh JIEBA_DICT COUNTRIES.po SUBDIVISIONS.po OUT
//        cjk_entities_build ja IPADIC_DIR COUNTRIES.po SUBDIVISIONS.po OUT
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Characters of a UTF-8 text (its code points' first bytes).
size_t characters(const std::string& s) {
  size_t n = 0;
  for (const unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// A name is written in the language's script alone: no ASCII, no
// punctuation of the catalogs (・, （, ）, ，, 、).
bool plain_name(const std::string& s) {
  if (s.empty()) return false;
  for (const unsigned char c : s)
    if (c < 0x80) return false;
  for (const char* mark : {"・", "（", "）", "，", "、", "·"})
    if (s.find(mark) != std::string::npos) return false;
  return true;
}

// The msgstr texts of a catalog printed by msgunfmt (one line each, as
// iso-codes writes them).
std::vector<std::string> catalog_names(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::string key = "msgstr \"";
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 2 || line.back() != '"') continue;
    const std::string v = line.substr(key.size(), line.size() - key.size() - 1);
    if (plain_name(v)) out.push_back(v);
  }
  return out;
}

struct rules {
  std::map<std::string, std::string> words;  // word -> concept (the first given)
  std::vector<std::string> lines;            // rules over tags
  void add(const std::string& concept_name, const std::string& word) {
    if (characters(word) >= 2) words.emplace(word, concept_name);
  }
  bool write(const std::string& path) const {
    const std::string tmp = path + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary);
      for (const std::string& l : lines) out << l << "\n";
      for (const auto& [word, concept_name] : words) out << concept_name << ": " << word << "\n";
      out.close();
      if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
  }
};

int fail(const char* what, const std::string& where) {
  std::fprintf(stderr, "cjk_entities_build: %s %s\n", what, where.c_str());
  return 1;
}

// ---- Chinese

// Common Chinese family names.
const char* const kFamilyNames[] = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",   "徐",   "孙",   "马",  "朱", "胡",
    "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐",   "许",   "韩",   "冯",  "邓", "曹",
    "彭", "曾", "肖", "田", "董", "袁", "潘", "于", "蒋", "蔡",   "余",   "杜",   "叶",  "程", "苏",
    "魏", "吕", "丁", "任", "沈", "姚", "卢", "姜", "崔", "钟",   "谭",   "陆",   "汪",  "范", "金",
    "石", "廖", "贾", "夏", "韦", "付", "方", "白", "邹", "孟",   "熊",   "秦",   "邱",  "江", "尹",
    "薛", "闫", "段", "雷", "侯", "龙", "史", "陶", "黎", "贺",   "顾",   "毛",   "郝",  "龚", "邵",
    "万", "钱", "严", "覃", "戴", "莫", "孔", "向", "汤", "诸葛", "欧阳", "司马", "上官"};
// Endings of place names and of organizations' names.
const char* const kPlaceEnds[] = {"省", "市", "县", "州", "镇", "乡", "村",   "岛",
                                  "江", "河", "湖", "湾", "港", "峰", "山脉", "半岛"};
// Endings of two-character city names (广州, 南京, 青岛, 香港).
const char* const kCityEnds[] = {"州", "京", "岛", "港"};
const char* const kAdministrative[] = {"特别行政区", "自治区", "自治州", "自治县", "省",
                                       "市",         "县",     "区",     "州"};
const char* const kOrganizationEnds[] = {"大学",   "学院", "公司",   "银行",   "集团",   "协会",
                                         "委员会", "政府", "研究所", "研究院", "出版社", "医院",
                                         "中心",   "组织", "联盟",   "部",     "局",     "党"};

constexpr long kNever = 1L << 62;

bool family_name_first(const std::string& word) {
  for (const char* f : kFamilyNames)
    if (word.rfind(f, 0) == 0 && word.size() > std::strlen(f)) return true;
  return false;
}
template <size_t N>
bool ends_in(const std::string& word, const char* const (&ends)[N]) {
  for (const char* e : ends)
    if (ends_with(word, e)) return true;
  return false;
}

int build_zh(const std::string& dict, const std::string& countries, const std::string& subdivisions,
             const std::string& out) {
  struct listed {
    long count;
    std::string tag;
  };
  std::map<std::string, listed> list;
  {
    std::ifstream in(dict);
    std::string word, tag;
    long count = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      if (fields >> word >> count >> tag) list.emplace(word, listed{count, tag});
    }
  }
  if (list.empty()) return fail("no words in", dict);
  // A catalog's name is left out where the word list knows it as a word of
  // another kind than a name (北方 "the north", of 北方省).
  auto a_name = [&](const std::string& w) {
    const auto it = list.find(w);
    return it == list.end() || (it->second.tag.size() >= 2 && it->second.tag[0] == 'n' &&
                                std::strchr("srtz", it->second.tag[1]) != nullptr);
  };
  rules r;
  for (const std::string& c : catalog_names(countries))
    if (a_name(c)) r.add("PLACE", c);
  for (const std::string& s : catalog_names(subdivisions)) {
    if (a_name(s)) r.add("PLACE", s);
    for (const char* suffix : kAdministrative)
      if (ends_with(s, suffix) && characters(s) - characters(suffix) >= 2) {
        const std::string bare = s.substr(0, s.size() - std::strlen(suffix));
        if (a_name(bare)) r.add("PLACE", bare);
        break;
      }
  }
  for (const auto& [word, entry] : list) {
    if (!plain_name(word)) continue;
    const size_t n = characters(word);
    const std::string& tag = entry.tag;
    if (tag == "ns" &&
        ((n >= 3 && ends_in(word, kPlaceEnds)) || (n == 2 && ends_in(word, kCityEnds))))
      r.add("PLACE", word);
    if ((tag == "nr" || tag == "nrfg" || tag == "nrt") &&
        entry.count >= (n == 3   ? 20
                        : n == 2 ? 100
                                 : kNever) &&
        family_name_first(word))
      r.add("PERSON", word);
    if (tag == "nt" && n >= 3 && ends_in(word, kOrganizationEnds)) r.add("ORGANIZATION", word);
  }
  if (r.words.empty()) return fail("no names from", dict);
  if (!r.write(out)) return fail("cannot write", out);
  std::printf("%s: %zu names\n", out.c_str(), r.words.size());
  return 0;
}

// ---- Japanese

// Katakana alone (U+30A0..U+30FF: E3 82 A0 .. E3 83 BF).
bool katakana_only(const std::string& s) {
  if (s.size() % 3 != 0) return false;
  for (size_t i = 0; i < s.size(); i += 3) {
    const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]),
               c = static_cast<unsigned char>(s[i + 2]);
    if (a != 0xE3 || !((b == 0x82 && c >= 0xA0) || b == 0x83)) return false;
  }
  return true;
}

// EUC-JP to UTF-8 (false when the line does not convert).
struct euc_to_utf8 {
  iconv_t cd = iconv_open("UTF-8", "EUC-JP");
  ~euc_to_utf8() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool operator()(const std::string& in, std::string* out) const {
    out->assign(in.size() * 2 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    char* dst = out->data();
    size_t left = in.size(), room = out->size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return false;
    out->resize(out->size() - room);
    return true;
  }
};

// The word costs below which a place (about 2,600 of 73,000) or an
// organization (about 4,900 of 16,700) is common enough to be listed; the
// rest are small places and firms whose names are more often other words.
constexpr long kCommonPlace = 8000, kCommonOrganization = 6000;

int build_ja(const std::string& ipadic, const std::string& countries,
             const std::string& subdivisions, const std::string& out) {
  euc_to_utf8 decode;
  if (decode.cd == reinterpret_cast<iconv_t>(-1)) return fail("no EUC-JP converter for", ipadic);
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(ipadic, ec))
    if (e.path().extension() == ".csv") files.push_back(e.path().string());
  if (files.empty()) return fail("no CSV files in", ipadic);
  std::map<std::string, std::string> names;  // surface -> concept
  std::set<std::string> words;               // surfaces of other classes
  std::set<std::string> name_parts;          // family and given names
  std::string line;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    for (std::string raw; std::getline(in, raw);) {
      if (!decode(raw, &line)) continue;
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
      if (f.size() < 8 || f[0].empty()) continue;
      const std::string category = f[4] + "," + f[5] + "," + f[6] + "," + f[7];
      if (f[4] != "名詞" || f[5] != "固有名詞") {
        words.insert(f[0]);
      } else if (f[6] == "地域" && std::strtol(f[3].c_str(), nullptr, 10) < kCommonPlace) {
        names.emplace(f[0], "PLACE");
      } else if (f[6] == "組織" && std::strtol(f[3].c_str(), nullptr, 10) < kCommonOrganization) {
        names.emplace(f[0], "ORGANIZATION");
      } else if (category == "名詞,固有名詞,人名,一般") {
        names.emplace(f[0], "PERSON");
      } else if (f[6] == "人名") {
        name_parts.insert(f[0]);
      }
    }
  }
  rules r;
  r.lines.push_back("PERSON: :KPS-名詞-固有名詞-人名-姓 :KPG-名詞-固有名詞-人名-名");
  for (const std::string& c : catalog_names(countries)) r.add("PLACE", c);
  for (const std::string& s : catalog_names(subdivisions))
    if (!(characters(s) < 4 && katakana_only(s))) r.add("PLACE", s);
  for (const auto& [surface, concept_name] : names)
    if (!words.count(surface) && !name_parts.count(surface) && plain_name(surface) &&
        !(characters(surface) < 4 && katakana_only(surface)))
      r.add(concept_name, surface);
  if (r.words.empty()) return fail("no names in", ipadic);
  if (!r.write(out)) return fail("cannot write", out);
  std::printf("%s: %zu names\n", out.c_str(), r.words.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string language = argc > 1 ? argv[1] : "";
  if (argc == 6 && language == "zh") return build_zh(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 6 && language == "ja") return build_ja(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr,
               "usage: cjk_entities_build zh JIEBA_DICT COUNTRIES.po SUBDIVISIONS.po OUT\n"
               "       cjk_entities_build ja IPADIC_DIR COUNTRIES.po SUBDIVISIONS.po OUT\n");
  return 2;
}
