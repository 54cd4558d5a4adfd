// The Korean dictionary (jamo tables, files of every version, refusals), the
// morpheme analysis (fewest morphemes, scores, spans, lemmas) and the Korean
// segmenter (runs, spans, a reused state, segmenter files); the hypothesis
// records, the analysis tool and the small helpers over Korean states.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/segmenter_code.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_ustring.h"
#include "mvstd/host_fmt.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/host_capture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

const uint16_t* ko_units(const std::u16string& s) {
  return reinterpret_cast<const uint16_t*>(s.c_str());
}
std::u16string ko_str(const uint16_t* p) {
  return std::u16string(reinterpret_cast<const char16_t*>(p));
}

FSOBJECT* words(const std::vector<std::u16string>& ws) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(16, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  for (const auto& w : ws) add_path_utf16_at_l44(a, 0, ko_units(w), 1);
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

// Labels with their morphemes, and the label sequences the pattern admits
// (a sequence ending in "*" loops on its last label).
struct fixture {
  std::vector<std::pair<std::string, std::vector<std::u16string>>> labels;
  std::vector<std::vector<std::string>> patterns;
};

k_mdic* make_kdict(const fixture& fx) {
  alph_o* names = new_string_alph_o(16);
  for (const auto& [name, ws] : fx.labels) find_or_add_alph_o(names, name.c_str());
  FSOBJECT* pattern = new_at_l44_fso_with_capacity(16, names);
  auto* pa = static_cast<AT_L44*>(pattern->underlying);
  add_state_at_l44(pa);
  for (const auto& seq : fx.patterns) {
    if (seq.back() == "*") {
      const uint32_t l = find_or_add_alph_o(names, seq[0].c_str());
      add_trans_at_l44(pa, 0, l, 0);
      continue;
    }
    std::vector<uint32_t> ids;
    for (const auto& s : seq) ids.push_back(find_or_add_alph_o(names, s.c_str()));
    ids.push_back(FSO_END);
    add_path_tree_at_l44(pa, 0, ids.data(), 1);
  }
  for (const auto& seq : fx.patterns)
    if (seq.back() == "*") pattern->setStateType(pattern, 0, 1);
  pattern->nb_states = pa->nb_states;
  pattern->nb_transitions = pa->nb_transitions;
  std::vector<FSOBJECT*> dicts;
  std::vector<const char*> label_names;
  for (const auto& [name, ws] : fx.labels) {
    dicts.push_back(words(ws));
    label_names.push_back(name.c_str());
  }
  k_mdic* d =
      build_k_mdic(static_cast<uint32_t>(dicts.size()), dicts.data(), label_names.data(), pattern);
  // The dictionary holds the automata now.
  return d;
}

const fixture kBasic = {
    {{"N", {u"학교", u"학", u"교", u"사과"}},
     {"J", {u"에", u"에서", u"서"}},
     {"AD", {u"예뻤"}},
     {"VP", {u"예뻤", u"갔"}},
     {"E", {u"다"}}},
    {{"N"}, {"N", "J"}, {"N", "N"}, {"N", "J", "J"}, {"AD"}, {"VP"}, {"AD", "E"}, {"VP", "E"}},
};

// Analyses as "labels@ends" strings, in output order.
std::vector<std::string> analyses(const k_mdic* d, const std::u16string& w, int scored) {
  d_ustring* labels = new_d_ustring(10);
  d_int* ids = new_d_int(10);
  d_int* pos = new_d_int(10);
  const uint32_t n = korean_analyze(labels, ids, pos, ko_units(w), d, scored);
  std::vector<std::string> out;
  uint32_t li = 0, pi = 0;
  const uint16_t* t = get_d_ustring(labels);
  for (uint32_t a = 0; a < n; ++a) {
    std::string s;
    for (; t[li] != 0; ++li) s.push_back(static_cast<char>(t[li]));
    ++li;
    s += "@";
    for (int32_t v; (v = get_d_int(pos, pi++)) != static_cast<int32_t>(K_ANALYSIS_END);)
      s += std::to_string(v) + ".";
    out.push_back(s);
  }
  free_d_ustring(labels);
  free_d_int(ids);
  free_d_int(pos);
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> spans_of(const k_mdic* d, const std::u16string& w) {
  d_int* spans = new_d_int(4);
  d_ustring* labels = new_d_ustring(10);
  d_int* ids = new_d_int(10);
  d_int* pos = new_d_int(10);
  const uint32_t n = korean_segment_word(spans, ko_units(w), d, labels, ids, pos);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t i = 0; i < n; ++i)
    out.emplace_back(get_d_int(spans, 2 * i), get_d_int(spans, 2 * i + 1));
  free_d_int(spans);
  free_d_ustring(labels);
  free_d_int(ids);
  free_d_int(pos);
  return out;
}

void set_scores(k_mdic* d, const std::map<std::u16string, int32_t>& scores) {
  hash_lset* set = new_hash_lset(16, 64);
  d_int* values = new_d_int(16);
  for (const auto& [w, s] : scores) {
    std::vector<uint32_t> key(w.begin(), w.end());
    key.push_back(K_ANALYSIS_END);
    set_d_int(values, find_hash_lset(set, key.data()), s);
  }
  set_scores_k_mdic(d, set, values, static_cast<uint32_t>(scores.size()));
}

std::string codes(const k_mdic* d, const std::u16string& w) {
  std::vector<uint16_t> jamo(3 * w.size() + 1);
  hangul_to_jamo(jamo.data(), ko_units(w));
  std::vector<uint8_t> c(jamo.size() + 1);
  jamo_to_codes(c.data(), jamo.data(), d->jamo_to_code);
  return reinterpret_cast<const char*>(c.data());
}

// The "AD" block holding 예뻤 with strip count 2 and the codes of "ㅡ다".
void add_ad_lemma(k_mdic* d) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(16, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  const std::string key = codes(d, u"예뻤");
  std::vector<uint16_t> units(key.begin(), key.end());
  for (auto& x : units) x &= 0xFF;
  units.push_back(0);
  add_path_utf16_at_l44(a, 0, units.data(), 2);
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  const std::string tail = codes(d, u"쁘다").substr(1);  // the vowel of 쁘 and 다
  const std::string entry = "2" + tail;
  const char* entries[] = {"0", entry.c_str()};
  ASSERT_EQ(set_lemma_block_k_mdic(d, 'A', f, entries, 2), 1);
}

std::string written(const k_mdic* d) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_k_mdic(f, d), 1); });
}
k_mdic* read_back(const std::string& bytes) {
  FILE* f = stream_bytes::stream_of(bytes);
  k_mdic* d = read_k_mdic(f);
  fclose_file(f);
  return d;
}
// Where two byte strings first differ (npos when equal), so that a failure
// shows an offset instead of both files.
size_t first_difference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return a.size() == b.size() ? std::string::npos : n;
}
std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(KoreanJamo, RoundTripOverAllSyllablesAndCodeTables) {
  std::u16string all;
  for (char16_t s = 0xAC00; s <= 0xD7A3; ++s) all.push_back(s);
  std::vector<uint16_t> jamo(3 * all.size() + 1), back(all.size() + 1);
  hangul_to_jamo(jamo.data(), ko_units(all));
  jamo_to_hangul(back.data(), jamo.data());
  EXPECT_EQ(ko_str(back.data()), all);
  // Each syllable alone, against split_hangul_syllable.
  for (char16_t s = 0xAC00; s <= 0xD7A3; ++s) {
    uint16_t one[4], l, v, t;
    const char16_t in[2] = {s, 0};
    hangul_to_jamo(one, reinterpret_cast<const uint16_t*>(in));
    ASSERT_EQ(split_hangul_syllable(&l, &v, &t, s), 1);
    EXPECT_EQ(one[0], l);
    EXPECT_EQ(one[1], v);
    EXPECT_EQ(one[2], t);
  }
  uint16_t l, v, t = 7;
  EXPECT_EQ(split_hangul_syllable(&l, &v, &t, 'a'), 0);
  EXPECT_EQ(t, 7);
  // Known decompositions; other units are copied both ways, U+11A7 is consumed.
  for (const auto& [in, out] :
       {std::pair{std::u16string(u"한"), std::u16string(u"\u1112\u1161\u11AB")},
        {u"가a", u"\u1100\u1161a"}}) {
    std::vector<uint16_t> buf(3 * in.size() + 1);
    hangul_to_jamo(buf.data(), ko_units(in));
    EXPECT_EQ(ko_str(buf.data()), out);
  }
  uint16_t composed[4];
  jamo_to_hangul(composed, ko_units(u"\u1100\u1161\u11A7x"));
  EXPECT_EQ(ko_str(composed), u"가x");
  uint8_t* to_code = nullptr;
  uint16_t* to_jamo = nullptr;
  ASSERT_EQ(make_jamo_code_tables(&to_code, &to_jamo), 1);
  EXPECT_EQ(to_code[0x110B], 253);
  EXPECT_EQ(to_code[0x1109], 11);
  EXPECT_EQ(to_code[0x1108], 9);
  EXPECT_EQ(to_code[0x11F9], 252);
  EXPECT_EQ(to_code[0x115A], 0);
  int mapped = 0;
  for (uint32_t unit = 1; unit < 0x10000; ++unit) {
    const uint8_t c = to_code[unit];
    if (c == 0) continue;
    ++mapped;
    EXPECT_EQ(to_jamo[c], unit);
    const bool kept = c == 10 || c == 44 || (c >= 48 && c <= 57);
    EXPECT_EQ(kept, unit < 0x100) << unit;
    EXPECT_NE(c, 13);
  }
  EXPECT_EQ(mapped, 12 + 9 + 2 + 1 + 30 + 3 + 45 + 53 + 15 + 82);
  // codes_to_jamo of jamo_to_codes gives back every unit of the table.
  std::vector<uint16_t> units;
  for (uint32_t unit = 1; unit < 0x10000; ++unit)
    if (to_code[unit] != 0) units.push_back(static_cast<uint16_t>(unit));
  units.push_back(0);
  std::vector<uint8_t> c(units.size());
  std::vector<uint16_t> again(units.size());
  jamo_to_codes(c.data(), units.data(), to_code);
  codes_to_jamo(again.data(), c.data(), to_jamo);
  EXPECT_EQ(again, units);
  mem_free(to_code);
  mem_free(to_jamo);
}

TEST(KoreanAnalysis, FewestMorphemesScoresAndSpans) {
  k_mdic* d = make_kdict(kBasic);
  ASSERT_NE(d, nullptr);
  struct row {
    std::u16string word;
    std::vector<std::string> want;
  };
  const row rows[] = {
      {u"사과", {"N@0.2."}},
      // 학교에서: N+J (학교|에서) beats the three-morpheme cuts.
      {u"학교에서", {"N,J@0.2.4."}},
      // 학교: one morpheme.
      {u"학교", {"N@0.2."}},
      // 학교서: N+J (학교|서) against N,N,J (학|교|서): the two-morpheme one.
      {u"학교서", {"N,J@0.2.3."}},
      // 예뻤다: AD+E and VP+E in the order found.
      {u"예뻤다", {"AD,E@0.2.3.", "VP,E@0.2.3."}},
      {u"없다", {}},
  };
  for (const row& r : rows) EXPECT_EQ(analyses(d, r.word, 0), r.want);
  // Two analyses of two morphemes: 사과에 as 사과|에 and, with 사 and 과에
  // in the dictionary, 사|과에; scores choose between them.
  const fixture two = {{{"N", {u"사과", u"사"}}, {"J", {u"에", u"과에"}}}, {{"N", "J"}}};
  k_mdic* t = make_kdict(two);
  EXPECT_EQ(analyses(t, u"사과에", 0), (std::vector<std::string>{"N,J@0.1.3.", "N,J@0.2.3."}));
  EXPECT_EQ(spans_of(t, u"사과에"), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}}));
  set_scores(t, {{u"사과", 500}, {u"에", 10}, {u"사", 100}, {u"과에", 100}});
  EXPECT_EQ(analyses(t, u"사과에", 1), (std::vector<std::string>{"N,J@0.2.3."}));
  EXPECT_EQ(analyses(t, u"사과에", 0).size(), 2u);
  EXPECT_EQ(spans_of(t, u"사과에"), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 2}}));
  // Agreement on one boundary: two spans; no analysis: none.
  EXPECT_EQ(spans_of(d, u"학교에서"), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 3}}));
  EXPECT_TRUE(spans_of(d, u"없다").empty());
  free_k_mdic(t);
  free_k_mdic(d);
}

TEST(KoreanAnalysis, LemmaAndListing) {
  k_mdic* d = make_kdict(kBasic);
  add_ad_lemma(d);
  u_tokenizer_o* seg = u_tokenizer_new_korean_with(d);
  d_ustring* out = new_d_ustring(10);
  // 예뻤: one morpheme, labelled AD and VP; the AD block gives the lemma.
  EXPECT_EQ(korean_word_analysis_text(out, ko_units(u"예뻤"), seg), 1);
  EXPECT_EQ(ko_str(get_d_ustring(out)), u"예쁘다:AD");
  EXPECT_EQ(korean_word_analysis_text(out, ko_units(u"학교에"), seg), 0);
  EXPECT_EQ(ko_str(get_d_ustring(out)), u"학교:N/에:J/|");
  // 갔 is VP only, and the VP block is absent: the listing.
  EXPECT_EQ(korean_word_analysis_text(out, ko_units(u"갔"), seg), 0);
  EXPECT_EQ(ko_str(get_d_ustring(out)), u"갔:VP/|");
  EXPECT_EQ(korean_word_analysis_text(out, ko_units(u"예뻤다"), seg), 0);
  EXPECT_EQ(ko_str(get_d_ustring(out)), u"예뻤:AD/다:E/|예뻤:VP/다:E/|");
  free_d_ustring(out);
  free_u_tokenizer_o(seg, 0);
}

TEST(KoreanAnalysis, LongLoopingWordEndsInBoundedWork) {
  // {AA} over 50,000 units: a single path of 25,000 morphemes.
  const fixture aa = {{{"A", {u"가가"}}}, {{"A", "*"}}};
  k_mdic* d = make_kdict(aa);
  const std::u16string w(50000, u'가');
  const auto got = spans_of(d, w);
  ASSERT_EQ(got.size(), 25000u);
  EXPECT_EQ(got.back(), (std::pair<uint32_t, uint32_t>{49998, 49999}));
  // An odd length has no analysis.
  EXPECT_TRUE(spans_of(d, w.substr(1)).empty());
  free_k_mdic(d);
}

TEST(KoreanDictionary, FilesOfEachVersionAndRefusals) {
  k_mdic* d = make_kdict(kBasic);
  // Label slots follow the pattern alphabet's ids.
  EXPECT_EQ(d->nb_labels_given, 5u);
  EXPECT_GE(d->nb_slots, 5u);
  // A read dictionary writes back the bytes it was read from. (A built one
  // holds its label alphabet in the growable form, which a reader gives
  // back in the fixed form: the files read are those written once after
  // reading.)
  auto settled = [](const k_mdic* x) {
    k_mdic* once = read_back(written(x));
    std::string bytes = once != nullptr ? written(once) : std::string();
    free_k_mdic(once);
    return bytes;
  };
  const std::string bare = settled(d);
  add_ad_lemma(d);
  set_scores(d, {{u"학교", 3}, {u"에", 1}});
  const std::string full = settled(d);
  for (const std::string& bytes : {bare, full}) {
    k_mdic* back = read_back(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->jamo_to_code, nullptr);
    EXPECT_EQ(first_difference(written(back), bytes), std::string::npos) << bytes.size();
    EXPECT_EQ(analyses(back, u"학교에서", 1), analyses(d, u"학교에서", 1));
    free_k_mdic(back);
  }
  // The bare file: no lemma automata, no scores.
  EXPECT_EQ(bare.substr(bare.size() - 12), u32(K_MDIC_ABSENT) + u32(K_MDIC_ABSENT) + u32(0));
  // Version 2: the same up to the tokenizer slot; no code tables, no lemma.
  std::string v2 = bare.substr(0, bare.size() - 12);
  v2.replace(4, 4, u32(2));
  k_mdic* old = read_back(v2);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->jamo_to_code, nullptr);
  u_tokenizer_o* seg = u_tokenizer_new_korean_with(old);
  d_ustring* out = new_d_ustring(10);
  EXPECT_EQ(korean_word_analysis_text(out, ko_units(u"예뻤"), seg), 0);
  free_d_ustring(out);
  free_u_tokenizer_o(seg, 0);

  vizev_testing::recording_handler rec;
  std::string bad_type = full, bad_version = full, v1;
  bad_type.replace(0, 4, u32(923875));
  bad_version.replace(4, 4, u32(5));
  EXPECT_EQ(read_back(bad_type), nullptr);
  EXPECT_TRUE(rec.saw(0, "Incorrect file type (923875)\n"));
  EXPECT_EQ(read_back(bad_version), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unknown version (5)\n"));
  // Version 1 without the pattern marker: the dictionary has no pattern and
  // analyses nothing.
  v1 = u32(K_MDIC_TYPE) + u32(1) + u32(0) + u32(0) + u32(K_MDIC_ABSENT);
  k_mdic* nopattern = read_back(v1);
  EXPECT_TRUE(rec.saw(0, "Incorrect object type (100000000)\n"));
  ASSERT_NE(nopattern, nullptr);
  EXPECT_TRUE(analyses(nopattern, u"학교", 0).empty());
  free_k_mdic(nopattern);
  // A lemma value naming no entry, and an offset outside the pool.
  const std::string entry_count = u32(2) + u32(0);
  const size_t at = full.find(entry_count);
  ASSERT_NE(at, std::string::npos);
  std::string one_entry = full, far_offset = full;
  one_entry.replace(at, 8, u32(1) + u32(0));
  one_entry.erase(at + 8, 4);
  EXPECT_EQ(read_back(one_entry), nullptr);
  far_offset.replace(at + 8, 4, u32(1000));
  EXPECT_EQ(read_back(far_offset), nullptr);
  // A morpheme set whose header asks for tables the rest of the file could
  // not fill (its capacity, then its store).
  const size_t set_at = full.find(u32(BIN_OLD_HEADER) + u32(HASH_LSET_TYPE));
  ASSERT_NE(set_at, std::string::npos);
  for (const size_t field : {set_at + 8, set_at + 12}) {
    std::string big = full;
    big.replace(field, 4, u32(1u << 22));
    EXPECT_EQ(read_back(big), nullptr) << field - set_at;
  }
  // Every truncation is refused.
  for (size_t cut = 0; cut < full.size(); cut += 1 + cut / 11)
    EXPECT_EQ(read_back(full.substr(0, cut)), nullptr) << cut;
  // load_k_mdic: the path's own messages.
  EXPECT_EQ(load_k_mdic("/nonexistent/k.dic"), nullptr);
  EXPECT_TRUE(rec.saw(0, "/nonexistent/k.dic: cannot open file\n"));
  vizev_testing::temp_dir tmp;
  const std::string path = tmp.path("kmdic");
  std::ofstream(path, std::ios::binary) << u32(23098) + u32(7) + full;
  EXPECT_EQ(load_k_mdic(path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(0, path + ": incorrect file type (7)\n"));
  std::ofstream(path, std::ios::binary) << u32(23098) + u32(K_MDIC_TYPE) + full;
  k_mdic* loaded = load_k_mdic(path.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(first_difference(written(loaded), full), std::string::npos);
  free_k_mdic(loaded);
  std::filesystem::remove(path);
  // A label the pattern does not know is not entered.
  FSOBJECT* extra = words({u"가"});
  const char* name = "ZZ";
  k_mdic* none = build_k_mdic(1, &extra, &name, d->pattern);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->nb_slots, 0u);
  free_k_mdic(none);
  EXPECT_TRUE(
      rec.saw(0, "The label dictionary label \"ZZ\" is not known in the pattern automaton.\n"));
  free_fso(extra);
  free_k_mdic(d);
}

struct word {
  std::u16string text, tag;
  uint32_t start, end, cls;
  bool operator==(const word&) const = default;
};
std::ostream& operator<<(std::ostream& o, const word& w) {
  return o << w.start << "-" << w.end << "/" << w.cls << "/" << w.tag.size();
}

std::vector<word> segment(u_tokenizer_o* seg, u_tokenizer_state* st, const std::u16string& text) {
  std::vector<word> out;
  for (auto* s = first_token_u_tokenizer_o(seg, st, ko_units(text)); s != nullptr;
       s = next_token_u_tokenizer_o(seg, st, ko_units(text)))
    out.push_back({ko_str(get_token_u_tokenizer_state(s)), ko_str(get_tag_u_tokenizer_state(s)),
                   get_start_u_tokenizer_state(s), get_end_u_tokenizer_state(s),
                   get_word_class_u_tokenizer_state(s)});
  return out;
}

TEST(KoreanSegmenter, RunsSpansAndReusedState) {
  k_mdic* d = make_kdict(kBasic);
  tokenizer_o* latin = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  ASSERT_NE(latin, nullptr);
  set_tokenizer_k_mdic(d, latin);
  u_tokenizer_o* seg = u_tokenizer_new_korean_with(d);
  EXPECT_EQ(seg->type, U_TKZ_KOREAN);
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  // Seven units below 256 as one run (its space inside), tokens shifted by
  // the run's start; CJK punctuation inside a run of other units.
  const std::u16string text = u"  abc def학교에。사과";
  auto ws = segment(seg, st, text);
  ASSERT_EQ(ws.size(), 5u);
  EXPECT_EQ(ws[0].text, u"abc");
  EXPECT_EQ((std::pair{ws[0].start, ws[0].end}), (std::pair{2u, 4u}));
  EXPECT_EQ((std::pair{ws[1].start, ws[1].end}), (std::pair{6u, 8u}));
  EXPECT_EQ(ws[2], (word{u"학교에", u"학교:N/에:J/|", 9, 11, 2}));
  EXPECT_EQ(ws[3], (word{u"。", u"", 12, 12, 0}));
  EXPECT_EQ(ws[4], (word{u"사과", u"사과:N/|", 13, 14, 2}));
  // The split option: the agreed spans, with empty tags; an unanalysed word
  // whole.
  set_korean_split_words(seg, 1);
  ws = segment(seg, st, u"학교에서 없다");
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_EQ(ws[0], (word{u"학교", u"", 0, 1, 2}));
  EXPECT_EQ(ws[1], (word{u"에서", u"", 2, 3, 2}));
  EXPECT_EQ(ws[2], (word{u"없다", u"", 5, 6, 2}));
  // A state left inside a text (spans and a run pending) starts a new,
  // shorter text from its start, word numbers from 0.
  ASSERT_NE(first_token_u_tokenizer_o(seg, st, ko_units(u"학교에서 ab cd")), nullptr);
  ASSERT_NE(first_token_u_tokenizer_o(seg, st, ko_units(u"사과")), nullptr);
  EXPECT_EQ(ko_str(get_token_u_tokenizer_state(st)), u"사과");
  EXPECT_EQ(st->word_number, 0u);
  EXPECT_EQ(next_token_u_tokenizer_o(seg, st, ko_units(u"사과")), nullptr);
  const std::u16string mixed = u"ab cd 학교에서";
  auto part = segment(seg, st, mixed);
  ASSERT_EQ(first_token_u_tokenizer_o(seg, st, ko_units(mixed)) != nullptr, true);
  ASSERT_NE(next_token_u_tokenizer_o(seg, st, ko_units(mixed)), nullptr);
  EXPECT_EQ(segment(seg, st, mixed), part);
  EXPECT_EQ(part.size(), 4u);
  set_korean_split_words(seg, 0);
  free_state_u_tokenizer_o(seg, st, 0);
  free_u_tokenizer_o(seg, 0);
}

// The word tokenizer of a Korean index (a tokenizer-object file over the
// segmenter, as kr.tkzo is made): a noun comes out apart from its particle,
// with byte offsets, so that the index finds it whatever follows it.
TEST(KoreanSegmenter, IndexTokenizerFileCutsMorphemes) {
  const std::string chmap_path = enc_test::resource("chmap.bin");
  if (!enc_test::exists(chmap_path)) GTEST_SKIP() << "resource not built: " << chmap_path;
  k_mdic* d = make_kdict(kBasic);
  tokenizer_o* latin = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  ASSERT_NE(latin, nullptr);
  set_tokenizer_k_mdic(d, latin);
  u_tokenizer_o* seg = u_tokenizer_new_korean_with(d);
  vizev_testing::temp_dir tmp;
  const std::string seg_path = tmp.path("ko.seg"), tkzo_path = tmp.path("kr.tkzo");
  ASSERT_EQ(save_u_tokenizer_o(seg_path.c_str(), seg), 1);
  free_u_tokenizer_o(seg, 0);
  chmap* map = load_chmap(chmap_path.c_str());
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(write_tkzo_file(tkzo_path.c_str(), seg_path.c_str(), map));
  free_chmap(map, 0);
  tokenizer_o* t = load_cjk_tokenizer_o(tkzo_path.c_str());
  ASSERT_NE(t, nullptr);
  std::vector<std::string> got;
  const std::string text = "학교에서 abc 사과";
  token* k = new_token_tokenizer_o(t);
  for (int more = first_token_tokenizer_o(t, k, text.c_str()); more;
       more = next_token_tokenizer_o(t, k, text.c_str()))
    got.push_back(std::to_string(k->char_start) + ":" + get_text_token(k));
  free_token_tokenizer_o(t, k, 0);
  free_tokenizer_o(t, 0);
  EXPECT_EQ(got, (std::vector<std::string>{"0:학교", "6:에서", "13:abc", "17:사과"}));
}

TEST(KoreanSegmenter, SegmenterFilesLoadAndRefuse) {
  k_mdic* d = make_kdict(kBasic);
  add_ad_lemma(d);
  u_tokenizer_o* seg = u_tokenizer_new_korean_with(d);
  vizev_testing::temp_dir tmp;
  const std::string path = tmp.path("koseg");
  ASSERT_EQ(save_u_tokenizer_o(path.c_str(), seg), 1);
  std::ifstream in(path, std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), {}};
  in.close();
  EXPECT_EQ(file.substr(8, 12), u32(U_TKZ_KOREAN_MAGIC) + u32(K_MDIC_TYPE) + u32(K_MDIC_TYPE));
  u_tokenizer_o* back = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->type, U_TKZ_KOREAN);
  u_tokenizer_state* a = new_state_u_tokenizer_o(seg);
  u_tokenizer_state* b = new_state_u_tokenizer_o(back);
  const std::u16string text = u"예뻤 학교에서";
  EXPECT_EQ(segment(back, b, text), segment(seg, a, text));
  free_state_u_tokenizer_o(seg, a, 0);
  free_state_u_tokenizer_o(back, b, 0);
  free_u_tokenizer_o(back, 0);
  std::string flipped = file;
  flipped[file.size() / 2] ^= 0x20;
  std::ofstream(path, std::ios::binary) << flipped;
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(load_u_tokenizer_o(path.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(0, path + ": corrupted file\n"));
  }
  // Stored by code in a container: the code, then the write slot's form.
  const std::string stored =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_stored_u_tokenizer_o(f, seg), 1); });
  EXPECT_EQ(stored.substr(0, 8), u32(K_MDIC_TYPE) + u32(K_MDIC_TYPE));
  FILE* f = stream_bytes::stream_of(stored.substr(4));
  u_tokenizer_o* again = read_stored_u_tokenizer_o(f, K_MDIC_TYPE);
  fclose_file(f);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(analyses(k_mdic_of_segmenter(again), u"학교에서", 1), analyses(d, u"학교에서", 1));
  free_u_tokenizer_o(again, 0);
  std::filesystem::remove(path);
  free_u_tokenizer_o(seg, 0);
}

using vizev_testing::host_capture;

std::vector<int32_t> first_values(const d_int* a, uint32_t n) {
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(get_d_int(a, i));
  return out;
}

TEST(KoreanHypothesis, CopiesPrefixesCountedFreeAndPrint) {
  const std::vector<int32_t> states{0, 3, 5, 7}, positions{0, 2, 3, 5}, labels{1, 4, 2};
  k_hypothesis* h = new_k_hypothesis();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->steps, 1u);
  EXPECT_EQ(h->alive, 1);
  EXPECT_EQ(h->complete, 0);
  EXPECT_EQ(first_values(h->states, 1), (std::vector<int32_t>{0}));
  EXPECT_EQ(first_values(h->positions, 1), (std::vector<int32_t>{0}));
  for (uint32_t i = 0; i < states.size(); ++i) {
    set_d_int(h->states, i, states[i]);
    set_d_int(h->positions, i, positions[i]);
    if (i + 1 < states.size()) set_d_int(h->labels, i, labels[i]);
  }
  h->steps = 4;
  h->alive = 0;
  h->complete = 1;
  for (uint32_t k = 1; k <= 4; ++k) {
    k_hypothesis* c = copy_k_hypothesis(h, k);
    ASSERT_NE(c, nullptr) << k;
    EXPECT_EQ(c->steps, k);
    EXPECT_EQ(c->alive, 1);
    EXPECT_EQ(c->complete, 0);
    EXPECT_EQ(first_values(c->states, k), std::vector<int32_t>(states.begin(), states.begin() + k));
    EXPECT_EQ(first_values(c->positions, k),
              std::vector<int32_t>(positions.begin(), positions.begin() + k));
    EXPECT_EQ(first_values(c->labels, k - 1),
              std::vector<int32_t>(labels.begin(), labels.begin() + (k - 1)));
    // Nothing past the prefix is carried over.
    EXPECT_EQ(get_d_int(c->states, k), 0);
    EXPECT_EQ(get_d_int(c->labels, k - 1), 0);
    free_k_hypothesis(c);
  }
  EXPECT_EQ(copy_k_hypothesis(h, 0), nullptr);
  EXPECT_EQ(copy_k_hypothesis(h, 5), nullptr);
  {
    host_capture capture;
    print_k_hypothesis(h);
    EXPECT_EQ(host_capture::text(),
              "Pattern Position: 0  String Position: 0  Pattern Label: 1\n"
              "Pattern Position: 3  String Position: 2  Pattern Label: 4\n"
              "Pattern Position: 5  String Position: 3  Pattern Label: 2\n"
              "Pattern Position: 7  String_Position: 5\n");
  }
  // Held twice: the first free drops a count and leaves the record whole.
  h->refcount = 2;
  free_k_hypothesis(h);
  EXPECT_EQ(h->refcount, 1);
  EXPECT_EQ(first_values(h->states, 4), states);
  free_k_hypothesis(h);
  free_k_hypothesis(nullptr);
}

TEST(KoreanDictionary, CheckPatternAutomaton) {
  k_mdic* d = make_kdict(kBasic);
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(check_pattern_automaton(d), 1);
    EXPECT_TRUE(rec.raised().empty());
    // A transition count that the automaton does not hold is reported.
    const uint32_t n = d->pattern->nb_transitions;
    d->pattern->nb_transitions = n + 1;
    EXPECT_EQ(check_pattern_automaton(d), 1);
    EXPECT_TRUE(rec.saw(0, "<fso> has " + std::to_string(n) +
                               " transitions, but fso->nb_transitions == " + std::to_string(n + 1) +
                               "\n"));
    d->pattern->nb_transitions = n;
  }
  k_mdic* empty = k_mdic_alloc();
  EXPECT_EQ(check_pattern_automaton(empty), 0);
  EXPECT_EQ(check_pattern_automaton(nullptr), 0);
  free_k_mdic(empty);
  free_k_mdic(d);
}

std::string utf16_bytes(const std::u16string& s, bool little) {
  std::string out;
  for (char16_t c : s) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(KoreanAnalysisTool, ChunksAndAnalysesInTheInputsByteOrder) {
  k_mdic* d = make_kdict(kBasic);
  // Breaks: ", " (the comma is written), "!!" at the line's end, U+3002
  // (not written); 없다 has no analysis; 예뻤다 has two.
  const std::u16string input = u"학교에, 사과!!\n없다。예뻤다\n";
  const std::u16string want =
      u"학교에\n학교:N/에:J/\n\n,\n\n"
      u"사과\n사과:N/\n\n!!\n\n"
      u"없다\n\n\n\n"
      u"예뻤다\n예뻤:AD/다:E/\n예뻤:VP/다:E/\n\n\n\n";
  struct row {
    std::string bytes;
    bool little;
  };
  const row rows[] = {
      {utf16_bytes(input, false), false},                         // no mark: big-endian
      {"\xFF\xFE" + utf16_bytes(input, true), true},              // little-endian mark
      {"\xFE\xFF" + utf16_bytes(u"\n\n" + input, false), false},  // big-endian mark, empty lines
  };
  for (const row& r : rows) {
    FILE* in = stream_bytes::stream_of(r.bytes);
    ASSERT_NE(in, nullptr);
    const std::string out =
        stream_bytes::written([&](FILE* f) { EXPECT_EQ(korean_analysis_tool(f, in, d), 1); });
    fclose_file(in);
    EXPECT_EQ(out, utf16_bytes(want, r.little)) << r.little;
  }
  // A full device: the write failure is reported.
  if (FILE* full = std::fopen("/dev/full", "wb")) {
    FILE* in = stream_bytes::stream_of(utf16_bytes(input, false));
    EXPECT_EQ(korean_analysis_tool(full, in, d), 0);
    fclose_file(in);
    std::fclose(full);
  }
  // An input that cannot be read (a folder opens, its reads fail): the read
  // failure is reported, not taken for the input's end.
  vizev_testing::temp_dir tmp;
  FILE* folder = std::fopen(tmp.dir().c_str(), "r");
  EXPECT_NE(folder, nullptr);
  if (folder != nullptr) {
    stream_bytes::written([&](FILE* f) { EXPECT_EQ(korean_analysis_tool(f, folder, d), 0); });
    std::fclose(folder);
  }
  free_k_mdic(d);
}

TEST(KoreanSegmenter, TokenChoiceEmissionsAndHelpers) {
  k_mdic* d = make_kdict(kBasic);
  set_tokenizer_k_mdic(d, new_from_charset_tokenizer_o("[A-Za-z0-9]"));
  u_tokenizer_o* seg = u_tokenizer_new_korean_with(d);
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  u_tokenizer_state* other = new_state_u_tokenizer_o(seg);
  EXPECT_EQ(korean_last_emission(other), 0);
  // korean_token with the choice as an argument walks as first/next do.
  const std::u16string texts[] = {u"  abc def학교에。사과", u"학교에서 없다 ab", u"", u"。。x"};
  for (int split : {0, 1}) {
    set_korean_split_words(seg, split);
    for (const auto& t : texts) {
      std::vector<word> got;
      for (int first = 1; korean_token(seg, other, ko_units(t), first) != nullptr; first = 0)
        got.push_back({ko_str(get_token_u_tokenizer_state(other)),
                       ko_str(get_tag_u_tokenizer_state(other)), get_start_u_tokenizer_state(other),
                       get_end_u_tokenizer_state(other), get_word_class_u_tokenizer_state(other)});
      EXPECT_EQ(got, segment(seg, st, t)) << split;
    }
  }
  // The last emission and the unscored analyses of each word.
  struct step {
    std::u16string text;
    int32_t emission;
    uint32_t analyses;
  };
  const std::u16string text = u"ab 학교에。예뻤다 없다";
  const std::vector<step> whole = {
      {u"ab", 1, 0}, {u"학교에", 2, 1}, {u"。", 1, 0}, {u"예뻤다", 2, 2}, {u"없다", 2, 0}};
  // 에 and 다 alone follow no pattern path.
  const std::vector<step> split = {{u"ab", 1, 0},   {u"학교", 2, 1}, {u"에", 2, 0},  {u"。", 1, 0},
                                   {u"예뻤", 2, 2}, {u"다", 2, 0},   {u"없다", 3, 0}};
  for (int sp : {0, 1}) {
    set_korean_split_words(seg, sp);
    std::vector<step> got;
    for (int first = 1; korean_token(seg, st, ko_units(text), first) != nullptr; first = 0)
      got.push_back({ko_str(get_token_u_tokenizer_state(st)), korean_last_emission(st),
                     korean_analyze_current_token(seg, st)});
    ASSERT_EQ(got.size(), (sp ? split : whole).size());
    for (size_t i = 0; i < got.size(); ++i) {
      const step& w = (sp ? split : whole)[i];
      EXPECT_EQ(got[i].text, w.text) << i;
      EXPECT_EQ(got[i].emission, w.emission) << i;
      EXPECT_EQ(got[i].analyses, w.analyses) << i;
    }
  }
  set_korean_split_words(seg, 0);
  // Forgetting the run being handed out goes on after the current word: no
  // token of the run comes twice.
  ASSERT_NE(korean_token(seg, st, ko_units(u"ab cd 사과"), 1), nullptr);
  reset_korean_pending(st);
  std::vector<std::u16string> rest;
  while (korean_token(seg, st, ko_units(u"ab cd 사과"), 0) != nullptr)
    rest.push_back(ko_str(get_token_u_tokenizer_state(st)));
  EXPECT_EQ(rest, (std::vector<std::u16string>{u"cd", u"사과"}));
  // The unscored analysis over a segmenter gives what the analysis gives.
  d_ustring* labels = new_d_ustring(10);
  d_int* pos = new_d_int(10);
  EXPECT_EQ(korean_analyze_unscored(labels, pos, ko_units(u"예뻤다"), seg), 2u);
  EXPECT_EQ(ko_str(get_d_ustring(labels)), u"AD,E");
  EXPECT_EQ(first_values(pos, 8),
            (std::vector<int32_t>{0, 2, 3, static_cast<int32_t>(K_ANALYSIS_END), 0, 2, 3,
                                  static_cast<int32_t>(K_ANALYSIS_END)}));
  EXPECT_EQ(korean_analyze_unscored(labels, pos, ko_units(u"예뻤다"), nullptr), 0u);
  free_d_ustring(labels);
  free_d_int(pos);
  // Unit classes at their bounds.
  struct unit_row {
    uint16_t unit;
    bool latin1, hangul, cjk;
  };
  const unit_row units[] = {{0x00FF, true, false, false},  {0x0100, false, false, false},
                            {0x2FFF, false, false, false}, {0x3000, false, false, true},
                            {0x303F, false, false, true},  {0x3040, false, false, false},
                            {0xABFF, false, false, false}, {0xAC00, false, true, false},
                            {0xD7A3, false, true, false},  {0xD7A4, false, false, false}};
  for (const unit_row& r : units) {
    EXPECT_EQ(is_latin1(r.unit), r.latin1) << r.unit;
    EXPECT_EQ(is_hangul_syllable(r.unit), r.hangul) << r.unit;
    EXPECT_EQ(is_cjk_symbol(r.unit), r.cjk) << r.unit;
  }
  free_state_u_tokenizer_o(seg, st, 0);
  free_state_u_tokenizer_o(seg, other, 0);
  free_u_tokenizer_o(seg, 0);
}

}  // namespace
