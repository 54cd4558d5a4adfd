// The Korean segmenter file ko.seg from the plain dump of the open Korean
// morpheme dictionary (tools/korean_dump: surface, left id, right id, cost,
// type M/C/I/P, left tag, right tag, decomposition "text/TAG+..." or "*").
// Only entries made of Hangul syllables are kept (the segmenter analyses
// Hangul runs only).
//
// How the fields map:
// - labels: a morpheme (M) or compound (C) entry is a morpheme of the label
//   of its tag (NNG, NNP, VV, E, J, ...); an inflected or pre-analysed entry
//   (I, P) is labelled "VP" when its first part is a verb (VV, VX, XSV),
//   "AD" when it is an adjective or copula (VA, XSA, VCP, VCN), else
//   "<left tag>+<right tag>".
// - one label dictionary per label: the entries' surfaces;
// - the pattern automaton: every label alone, the tag sequences of the
//   compound and inflected entries' decompositions, and the common word
//   shapes (a nominal with particles or a derivational suffix, a predicate
//   with up to three endings; see kShapes);
// - the "AD" and "VP" lemma blocks: an entry's jamo codes lead to the lemma
//   of its first part plus "다" (strip count and replacement codes);
// - scores: each surface's morpheme score is 20000 minus its lowest cost.
//
// With held_out set, every tenth compound entry is left out of the label
// dictionaries and the analyses of those compounds are compared with their
// listed splits (a figure for the notes; nothing is written).
#include <algorithm>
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

#include "mvcjk/c_mdic.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/lang_analyzer.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_build.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/d_ustring.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/utf8_utf16.h"
#include "resource_build.h"

namespace {

struct ko_entry {
  std::u16string surface;
  int cost;
  char type;
  std::string left, right;
  std::vector<std::pair<std::u16string, std::string>> parts;
};

using resource_build::utf16_of;

bool all_hangul(const std::u16string& s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < 0xAC00 || c > 0xD7A3) return false;
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

bool read_dump(const std::string& path, std::vector<ko_entry>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = split(line, '\t');
    if (f.size() != 8) continue;
    ko_entry e;
    e.surface = utf16_of(f[0]);
    if (!all_hangul(e.surface)) continue;
    e.cost = std::atoi(f[3].c_str());
    e.type = f[4].empty() ? 'M' : f[4][0];
    e.left = f[5];
    e.right = f[6];
    if (f[7] != "*")
      for (const auto& part : split(f[7], '+')) {
        const size_t slash = part.rfind('/');
        if (slash == std::string::npos || slash == 0) continue;
        e.parts.emplace_back(utf16_of(part.substr(0, slash)), part.substr(slash + 1));
      }
    out->push_back(std::move(e));
  }
  return !out->empty();
}

bool in(const std::string& tag, std::initializer_list<const char*> set) {
  for (const char* s : set)
    if (tag == s) return true;
  return false;
}

std::string label_of(const ko_entry& e) {
  if (e.type == 'M' || e.type == 'C') return e.left;
  if (in(e.left, {"VV", "VX", "XSV"})) return "VP";
  if (in(e.left, {"VA", "XSA", "VCP", "VCN"})) return "AD";
  return e.left + "+" + e.right;
}

// Word shapes beside the dictionary's own sequences. N stands for each
// nominal tag, P for each predicate label.
const char* const kShapes[] = {
    "N J",       "N J J",     "N XSN",     "N XSN J",   "XPN N",     "XPN N J", "N N",
    "N N J",     "N VCP E",   "N VCP E E", "N XSV E",   "N XSV E E", "N XSA E", "N XSA E E",
    "N XSV E J", "P E",       "P E E",     "P E E E",   "P E J",     "P E E J", "MAG J",
    "MAG XSV E", "MAG XSA E", "NNB J",     "N J VCP E", "N VCP E J",
};
const char* const kNominals[] = {"NNG", "NNP", "NNB", "NNBC", "NR", "NP", "XR"};
const char* const kPredicates[] = {"VV", "VA", "VX", "VCP", "VCN", "VP", "AD"};

std::vector<std::vector<std::string>> expand_shape(const char* shape) {
  std::vector<std::vector<std::string>> out{{}};
  for (const auto& item : split(shape, ' ')) {
    std::vector<std::string> choices;
    if (item == "N")
      choices.assign(std::begin(kNominals), std::end(kNominals));
    else if (item == "P")
      choices.assign(std::begin(kPredicates), std::end(kPredicates));
    else
      choices.push_back(item);
    std::vector<std::vector<std::string>> next;
    for (const auto& prefix : out)
      for (const auto& c : choices) {
        next.push_back(prefix);
        next.back().push_back(c);
      }
    out.swap(next);
  }
  return out;
}

FSOBJECT* word_automaton(const std::set<std::u16string>& words, uint32_t type) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(static_cast<uint32_t>(words.size()) * 2 + 2, nullptr);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  std::unique_ptr<at_l44_path_index, free_fn<free_at_l44_path_index>> paths(
      new_at_l44_path_index(a));
  if (paths == nullptr) {
    free_fso(f);
    return nullptr;
  }
  for (const auto& w : words)
    add_path_utf16_indexed_at_l44(a, paths.get(), 0, reinterpret_cast<const uint16_t*>(w.c_str()),
                                  type);
  minimize_at_l44(a, nullptr, nullptr, nullptr);
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

std::vector<uint8_t> codes_of(const std::u16string& s, const k_mdic* d) {
  std::vector<uint16_t> jamo(3 * s.size() + 1);
  hangul_to_jamo(jamo.data(), reinterpret_cast<const uint16_t*>(s.c_str()));
  std::vector<uint8_t> codes(jamo.size() + 1);
  jamo_to_codes(codes.data(), jamo.data(), d->jamo_to_code);
  codes.resize(std::strlen(reinterpret_cast<const char*>(codes.data())));
  return codes;
}

// Fills one lemma block from surface -> lemma.
bool lemma_block(k_mdic* d, char which, const std::map<std::u16string, std::u16string>& lemmas) {
  std::map<std::string, uint32_t> entry_ids;
  std::vector<std::string> entries{"0"};  // entry 0 is named by no final value
  FSOBJECT* f = new_at_l44_fso_with_capacity(static_cast<uint32_t>(lemmas.size()) * 4 + 2, nullptr);
  if (f == nullptr) return false;
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  for (const auto& [surface, lemma] : lemmas) {
    const auto from = codes_of(surface, d), to = codes_of(lemma, d);
    if (from.empty()) continue;
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string entry = std::to_string(from.size() - common);
    entry.append(to.begin() + static_cast<long>(common), to.end());
    auto [it, added] = entry_ids.emplace(entry, static_cast<uint32_t>(entries.size()));
    if (added) entries.push_back(entry);
    std::vector<uint16_t> units(from.begin(), from.end());
    units.push_back(0);
    add_path_utf16_at_l44(a, 0, units.data(), it->second + 1);
  }
  minimize_at_l44(a, nullptr, nullptr, nullptr);
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  std::vector<const char*> ptrs;
  for (const auto& e : entries) ptrs.push_back(e.c_str());
  return set_lemma_block_k_mdic(d, which, f, ptrs.data(), static_cast<uint32_t>(ptrs.size())) != 0;
}

std::string utf8_of(const std::u16string& s) {
  d_ustring* u = new_d_ustring(16);
  set_units_d_ustring(u, reinterpret_cast<const uint16_t*>(s.c_str()),
                      static_cast<uint32_t>(s.size()));
  d_string* b = new_d_string(16);
  utf16_to_utf8_d_string(b, get_d_ustring(u));
  std::string text = get_d_string(b);
  free_d_ustring(u);
  free_d_string(b);
  return text;
}

using resource_build::fail;

k_mdic* make_korean_dictionary(const std::vector<ko_entry>& entries, bool held_out,
                               std::vector<const ko_entry*>* left_out) {
  std::map<std::string, std::set<std::u16string>> by_label;
  std::set<std::vector<std::string>> sequences;
  std::map<std::u16string, int> best_cost;
  std::map<std::u16string, std::u16string> ad_lemmas, vp_lemmas;
  uint32_t compounds = 0;
  for (const ko_entry& e : entries) {
    const std::string label = label_of(e);
    bool keep = true;
    if (e.type == 'C' && held_out && compounds++ % 10 == 9) {
      keep = false;
      left_out->push_back(&e);
    }
    if (keep) {
      by_label[label].insert(e.surface);
      auto [it, added] = best_cost.emplace(e.surface, e.cost);
      if (!added) it->second = std::min(it->second, e.cost);
    }
    sequences.insert({label});
    if (e.parts.size() >= 2) {
      std::vector<std::string> tags;
      for (const auto& p : e.parts) tags.push_back(p.second);
      sequences.insert(tags);
    }
    if ((label == "VP" || label == "AD") && !e.parts.empty() && keep) {
      auto& lemmas = label == "VP" ? vp_lemmas : ad_lemmas;
      lemmas.emplace(e.surface, e.parts[0].first + u"다");
    }
  }
  for (const char* shape : kShapes)
    for (auto& seq : expand_shape(shape)) sequences.insert(seq);

  alph_o* names = new_string_alph_o(256);
  if (names == nullptr) return nullptr;
  for (const auto& [label, words] : by_label) find_or_add_alph_o(names, label.c_str());
  FSOBJECT* pattern = new_at_l44_fso_with_capacity(1024, names);
  if (pattern == nullptr) return nullptr;
  auto* pa = static_cast<AT_L44*>(pattern->underlying);
  add_state_at_l44(pa);
  for (const auto& seq : sequences) {
    std::vector<uint32_t> labels;
    bool known = true;
    for (const auto& tag : seq) {
      if (by_label.count(tag) == 0) known = false;
      labels.push_back(find_or_add_alph_o(names, tag.c_str()));
    }
    if (!known) continue;
    labels.push_back(FSO_END);
    add_path_tree_at_l44(pa, 0, labels.data(), 1);
  }
  pattern->nb_states = pa->nb_states;
  pattern->nb_transitions = pa->nb_transitions;

  std::vector<FSOBJECT*> dictionaries;
  std::vector<std::string> label_names;
  for (const auto& [label, words] : by_label) {
    dictionaries.push_back(word_automaton(words, 1));
    if (dictionaries.back() == nullptr) return nullptr;
    label_names.push_back(label);
  }
  std::vector<const char*> name_ptrs;
  for (const auto& n : label_names) name_ptrs.push_back(n.c_str());
  k_mdic* d = build_k_mdic(static_cast<uint32_t>(dictionaries.size()), dictionaries.data(),
                           name_ptrs.data(), pattern);
  // The dictionary holds the automata now.
  if (d == nullptr) return nullptr;
  if (!lemma_block(d, 'A', ad_lemmas) || !lemma_block(d, 'V', vp_lemmas)) {
    free_k_mdic(d);
    return nullptr;
  }
  hash_lset* set = new_hash_lset(static_cast<uint32_t>(best_cost.size()) + 16,
                                 static_cast<uint32_t>(best_cost.size()) * 4 + 16);
  d_int* scores = new_d_int(static_cast<uint32_t>(best_cost.size()) + 1);
  if (set == nullptr || scores == nullptr) {
    free_k_mdic(d);
    return nullptr;
  }
  std::vector<uint32_t> key;
  for (const auto& [surface, cost] : best_cost) {
    key.assign(surface.begin(), surface.end());
    key.push_back(K_ANALYSIS_END);
    const uint32_t id = find_hash_lset(set, key.data());
    set_d_int(scores, id, 20000 - cost);
  }
  set_scores_k_mdic(d, set, scores, static_cast<uint32_t>(best_cost.size()));
  return d;
}

}  // namespace

int build_ko(const std::string& dump, const std::string& tkzo_path, const std::string& out) {
  std::vector<ko_entry> entries;
  if (!read_dump(dump, &entries)) return fail("no Hangul entries in", dump);
  k_mdic* d = make_korean_dictionary(entries, false, nullptr);
  if (d == nullptr) return fail("cannot make the Korean dictionary of", dump);
  tokenizer_o* latin = load_tokenizer_o(tkzo_path.c_str());
  if (latin == nullptr) {
    free_k_mdic(d);
    return fail("cannot load", tkzo_path);
  }
  set_tokenizer_k_mdic(d, latin);
  u_tokenizer_o* seg = u_tokenizer_new_korean_with(d);
  const std::string path = out + "/ko.seg";
  int ok = seg != nullptr && save_u_tokenizer_o(path.c_str(), seg);
  free_u_tokenizer_o(seg, 0);
  // The label alphabet is built growable and read back fixed: the file is
  // written once more from its reading, so that reading and writing it
  // gives back its bytes.
  if (ok) {
    u_tokenizer_o* read = load_u_tokenizer_o(path.c_str());
    ok = read != nullptr && save_u_tokenizer_o(path.c_str(), read);
    if (read != nullptr) free_u_tokenizer_o(read, 0);
  }
  if (!ok) {
    std::remove(path.c_str());
    return fail("cannot write", path);
  }
  std::printf("ko: %zu Hangul entries\n", entries.size());
  return 0;
}

int heldout_ko(const std::string& dump) {
  std::vector<ko_entry> entries;
  if (!read_dump(dump, &entries)) return fail("no Hangul entries in", dump);
  std::vector<const ko_entry*> left_out;
  k_mdic* d = make_korean_dictionary(entries, true, &left_out);
  if (d == nullptr) return fail("cannot make the Korean dictionary of", dump);
  d_ustring* labels = new_d_ustring(100);
  d_int* ids = new_d_int(100);
  d_int* positions = new_d_int(100);
  uint64_t any = 0, best = 0, analysed = 0, tested = 0;
  for (const ko_entry* e : left_out) {
    if (e->parts.size() < 2) continue;
    std::vector<int32_t> split{0};
    uint32_t at = 0;
    for (const auto& p : e->parts)
      split.push_back(static_cast<int32_t>(at += static_cast<uint32_t>(p.first.size())));
    if (at != e->surface.size()) continue;
    ++tested;
    for (int scored = 0; scored < 2; ++scored) {
      const uint32_t n = korean_analyze(
          labels, ids, positions, reinterpret_cast<const uint16_t*>(e->surface.c_str()), d, scored);
      if (n > 0 && scored == 0) ++analysed;
      bool found = false;
      uint32_t k = 0;
      for (uint32_t a = 0; a < n; ++a) {
        std::vector<int32_t> ends;
        for (int32_t v; (v = get_d_int(positions, k++)) != static_cast<int32_t>(K_ANALYSIS_END);)
          ends.push_back(v);
        if (ends == split) found = true;
      }
      if (found) ++(scored ? best : any);
    }
  }
  std::printf(
      "ko held-out compounds: %llu tested, %llu analysed, %llu with the listed split among the "
      "fewest-morpheme analyses, %llu among the best scored\n",
      static_cast<unsigned long long>(tested), static_cast<unsigned long long>(analysed),
      static_cast<unsigned long long>(any), static_cast<unsigned long long>(best));
  free_d_ustring(labels);
  free_d_int(ids);
  free_d_int(positions);
  free_k_mdic(d);
  return 0;
}

// The Korean word-list analyzer ko.lang (language analyzer kind 2) from the
// same entries: an affix dictionary whose stems are the surfaces of the
// content labels (nominals, predicates, adverbs, determiners, interjections;
// an inflected predicate form stands with its lemma as root) and whose
// suffixes are the particles and endings, so that a word is found as a
// stem and one suffix; the analysis of a word is the longest root found,
// with its tag in the generic role rows' names (generic_tag). A second
// entry finds the predicates a nominal makes with the suffixes 하, 되 and
// 시키 (사용합니다, 설치하려면, 로드합니다): its stems are the common nouns
// (tag "VB") and roots (XR, tag "AJ"), each its own root, as the
// dictionary's own analysis has the noun first (사용/NNG + 하/XSV +
// ㅂ니다/EF); its suffixes are the inflected forms of those suffixes and
// 하, 되, 시키 before each ending. A word the first entry explains keeps its
// analysis (among roots of one length the first is taken). NP chunks are
// runs of two or three nominal tags. The
// segmenting tokenizer cuts at ASCII separators (Hangul runs are words).
// The Korean dictionary's tags in the names of the role table's generic
// rows, which the role map of Korean reads: nouns "NN", proper nouns "NNP",
// numerals "NRN", pronouns "PR", verbs "VB", adjectives "AJ" (determiners
// too, for want of a determiner row), adverbs "AD", auxiliaries and
// copulas "GAX", interjections "IJ"; the verb and adjective suffixes that
// make predicates "VB" and "AJ", noun suffixes "NN", prefixes "PN".
// What an inflected or pre-analysed entry's cost is raised by when the
// analyzer's one root per surface is chosen (about a third of the costs'
// spread: 3,000 gave the best agreement with the dictionary's own analyses
// over the Korean FAQ, bench/cjk/run_korean_agreement.sh, among 1,500,
// 3,000, 6,000 and 100,000).
constexpr int kInflectedPenalty = 3000;

bool is_syllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// The predicate suffixes whose forms follow a nominal: 하 (verbs and
// adjectives), 되 and 시키.
bool is_predicate_suffix(const std::pair<std::u16string, std::string>& part) {
  return (part.second == "XSV" &&
          (part.first == u"하" || part.first == u"되" || part.first == u"시키")) ||
         (part.second == "XSA" && part.first == u"하");
}

// Whether a form begins with a syllable of those suffixes: 하 and its
// contractions (합, 했, 한, 해, ...: initial ㅎ with ㅏ or ㅐ), 되 and its
// contractions (됩, 돼, ...: initial ㄷ with ㅚ or ㅙ), or 시 (시키, 시켜).
bool is_predicate_suffix_syllable(char16_t c) {
  if (!is_syllable(c)) return false;
  const int index = c - 0xAC00, initial = index / 588, vowel = (index / 28) % 21;
  return (initial == 18 && (vowel == 0 || vowel == 1)) ||
         (initial == 3 && (vowel == 10 || vowel == 11)) || index / 28 == (u'시' - 0xAC00) / 28;
}

std::string generic_tag(const std::string& tag) {
  static const std::map<std::string, std::string> names = {
      {"NNG", "NN"}, {"NNB", "NN"},  {"NNBC", "NN"}, {"XR", "NN"},  {"NNP", "NNP"},
      {"NR", "NRN"}, {"NP", "PR"},   {"VV", "VB"},   {"VA", "AJ"},  {"MM", "AJ"},
      {"VX", "GAX"}, {"VCP", "GAX"}, {"VCN", "GAX"}, {"MAG", "AD"}, {"MAJ", "AD"},
      {"IC", "IJ"},  {"XSV", "VB"},  {"XSA", "AJ"},  {"XSN", "NN"}, {"XPN", "PN"}};
  const auto it = names.find(tag);
  return it == names.end() ? tag : it->second;
}

int build_ko_lang(const std::string& dump, const std::string& out) {
  std::vector<ko_entry> entries;
  if (!read_dump(dump, &entries)) return fail("no Hangul entries in", dump);
  static const std::set<std::string> content = {"NNG", "NNP", "NNB", "NNBC", "NR",  "NP",
                                                "XR",  "VV",  "VA",  "VX",   "VCP", "VCN",
                                                "MAG", "MAJ", "MM",  "IC",   "VP",  "AD"};
  // One root and tag per surface: the entry of lowest cost.
  std::map<std::u16string, std::pair<int, std::string>> stems;
  std::set<std::u16string> suffixes;
  // The second affix entry: nominals before the forms of the predicate
  // suffixes 하, 되 and 시키 (사용 + 합니다, 설치 + 하려면), each with
  // itself as root and the tag of the predicate the suffix makes.
  std::map<std::u16string, std::string> predicate_stems;
  std::set<std::u16string> predicate_forms;
  std::set<std::u16string> endings;
  for (const ko_entry& e : entries) {
    if (e.type == 'M' && e.left == "NNG") predicate_stems.emplace(e.surface, "VB");
    if (e.type == 'M' && e.left == "XR") predicate_stems.emplace(e.surface, "AJ");
    if (e.type == 'M' && label_of(e) == "E" && is_syllable(e.surface[0])) endings.insert(e.surface);
    if (e.type == 'I' && !e.parts.empty() && is_predicate_suffix(e.parts[0]) &&
        is_predicate_suffix_syllable(e.surface[0]))
      predicate_forms.insert(e.surface);
  }
  // The suffixes, plain and with the common pre-final endings (past 었,
  // future 겠, honorific 시), before each ending that begins a syllable.
  for (const char16_t* head : {u"하", u"되", u"시키", u"했", u"됐", u"시켰", u"하였", u"되었",
                               u"하겠", u"되겠", u"했었", u"하시", u"하셨", u"되셨"})
    for (const std::u16string& ending : endings) predicate_forms.insert(head + ending);
  for (const ko_entry& e : entries) {
    const std::string label = label_of(e);
    if (e.type == 'M' && (label == "J" || label == "E")) suffixes.insert(e.surface);
    if (content.count(label) == 0) continue;
    std::u16string root = e.surface;
    std::string tag = label;
    if ((label == "VP" || label == "AD") && !e.parts.empty()) {
      root = e.parts[0].first + u"다";
      tag = e.parts[0].second;
    }
    const std::string info = utf8_of(root) + "/" + generic_tag(tag);
    // A listed morpheme goes before the inflected readings of its surface
    // unless they are much cheaper (사용 the noun, not 사 + 용; 파일, not
    // 파이 + ㄹ): without the costs of the neighbours the word costs alone
    // favour the inflected ones.
    const int cost = e.type == 'M' || e.type == 'C' ? e.cost : e.cost + kInflectedPenalty;
    auto [it, added] = stems.emplace(e.surface, std::pair{cost, info});
    if (!added && cost < it->second.first) it->second = {cost, info};
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "ko_build.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return fail("cannot make", "a work folder");
  struct remover {
    std::string path;
    ~remover() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } cleanup{tmpl};
  const std::string work = tmpl;
  const std::string stem_file = work + "/stems.txt", info_file = work + "/infos.txt",
                    suffix_file = work + "/suffixes.txt", np_file = work + "/np.txt";
  const std::string stem_file2 = work + "/stems2.txt", info_file2 = work + "/infos2.txt",
                    suffix_file2 = work + "/suffixes2.txt";
  {
    std::ofstream st(stem_file), in(info_file), sx(suffix_file), np(np_file);
    std::ofstream st2(stem_file2), in2(info_file2), sx2(suffix_file2);
    uint32_t n = 0;
    for (const auto& [surface, best] : stems) {
      st << utf8_of(surface) << "," << n++ << "\n";
      in << best.second << "\n";
    }
    for (const auto& x : suffixes) sx << utf8_of(x) << "\n";
    n = 0;
    for (const auto& [surface, tag] : predicate_stems) {
      st2 << utf8_of(surface) << "," << n++ << "\n";
      in2 << utf8_of(surface) << "/" << tag << "\n";
    }
    for (const auto& x : predicate_forms) sx2 << utf8_of(x) << "\n";
    st2.close();
    in2.close();
    sx2.close();
    if (!st2 || !in2 || !sx2) return fail("cannot write the lists in", work);
    static const char* const nouns[] = {"NN", "NNP", "NRN", "PR"};
    for (const char* a : nouns)
      for (const char* b : nouns) {
        np << "/" << a << "//" << b << "/\n";
        for (const char* c : nouns) np << "/" << a << "//" << b << "//" << c << "/\n";
      }
    st.close();
    in.close();
    sx.close();
    np.close();
    if (!st || !in || !sx || !np) return fail("cannot write the lists in", work);
  }
  auto two = [](const std::string& a, const std::string& b) {
    d_strings* l = new_d_strings(2);
    add_d_strings(l, a.c_str());
    add_d_strings(l, b.c_str());
    return l;
  };
  // The entries in this order: a word the first explains (a nominal and
  // its particle, a listed predicate and its ending) keeps that analysis,
  // since among roots of one length the analyzer takes the first.
  d_strings *ls = two(stem_file, stem_file2), *lp = two("", ""),
            *lx = two(suffix_file, suffix_file2), *li = two(info_file, info_file2);
  mdic_o* o = build_affix_mdic_o(ls, lp, lx, li, 2);
  for (d_strings* l : {ls, lp, lx, li}) free_d_strings(l, 0);
  mdic* m = o != nullptr ? new_mdic_from_mdic_o(o) : nullptr;
  if (m == nullptr) {
    free_mdic_o(o);
    return fail("cannot build the Korean affix dictionary in", work);
  }
  const std::string mdic_path = work + "/ko.mdic", tkzo_path = work + "/ko.tkzo";
  const int written = resource_build::save_mdic_file(mdic_path, m);
  free_mdic(m, 0);
  free_mdic_o(o);
  if (!written) return fail("cannot write", mdic_path);
  tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  const int tokenizer_saved = t != nullptr && save_tokenizer_o(tkzo_path.c_str(), t);
  free_tokenizer_o(t, 0);
  if (!tokenizer_saved) return fail("cannot write", tkzo_path);
  lang_analyzer* a = build_lang_analyzer_word_list(2, mdic_path.c_str(), tkzo_path.c_str(), nullptr,
                                                   np_file.c_str(), nullptr, work.c_str());
  if (a == nullptr) return fail("cannot build the Korean analyzer in", work);
  const std::string path = out + "/ko.lang";
  const int ok = lang_analyzer_save(a, path.c_str());
  lang_analyzer_free(a);
  if (!ok) return fail("cannot write", path);
  std::printf("ko.lang: %zu stems, %zu suffixes\n", stems.size(), suffixes.size());
  return 0;
}
