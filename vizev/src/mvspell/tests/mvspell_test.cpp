// Tests of the word speller: core, phases and context, the edit search
// against a dynamic-programming reference, suggestions, and the speller
// file with its versions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_path_iter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvfs/tr_l143.h"
#include "mvspell/cspeller.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_dictionary.h"
#include "mvspell/speller_image.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/user_dic.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/edit_matrix.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/prefix_cuts.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;

// A gene map learned from a few example pairs: vowels sound 'a', 'h' is
// silent ('-') after a consonant, other letters sound as themselves.
gene_map_fso* small_gene_map() {
  // Spelling and code on a line have the same length and pair up position by position: "ghost
  // g-ast" teaches g to g, h to '-', o to a, s to s and t to t.
  const char* pairs =
      "abcd aacd\nbead baad\nface faca\nghost g-ast\nphone p-ana\nkite kata\nlamb lamb\n"
      "mouse maasa\nnight naa-t\nquiz qaaz\nrover rarar\nsty sta\nwhy w-a\nyes yas\n"
      "hjkx hjkx\n";
  FILE* f = stream_bytes::stream_of(pairs);
  gene_map* m = generalize_map_file(f, '-');
  std::fclose(f);
  gene_map_fso* g = gene_map_fso_of_gene_map(m);
  // The learned map is released as soon as the automaton form has been made from it. The caller
  // takes over the returned map and either hands it to a core or frees it with free_gene_map_fso.
  release_gene_map(m, 0);
  return g;
}

// Builds a working speller in memory, with no files: the words go into a dictionary coded with the
// small gene map, the parts go into a core, and the core into a speller. Phases are added
// afterwards with add_phase, and correct and ranked then run the full correction on one word.
struct fixture_speller {
  speller_own sp;
  explicit fixture_speller(const std::vector<std::string>& words, bool fcheck = false) {
    gene_map_fso* g = small_gene_map();
    FSOBJECT* d = new_speller_dictionary(g);
    // Adding must report 1 for a repeated word too: the random dictionaries of the search tests
    // draw short words over five letters and may hold the same word twice.
    for (const std::string& w : words) EXPECT_EQ(add_word_speller_dictionary(d, w.c_str(), g), 1);
    // The checking automaton is built from the same words as the dictionary, so the two agree on
    // what a word is. Without it checking_complete stays 0 below.
    AT_DIR_13* fc = fcheck ? build_fcheck_speller(words) : nullptr;
    speller_core* core = new_speller_core_from_parts(d, g, nullptr, fc);
    free_fso(d);  // the core holds the automata now
    core->checking_complete = fcheck ? 1 : 0;
    sp.reset(new_speller());
    set_core_speller(sp.get(), core);
  }
  // Installs a phase and returns a pointer to it. The speller owns the phase; the pointer stays
  // usable, so tests change costs and thresholds between two corrections without installing it
  // again. Phases go in from index 0 upwards, since an index that leaves a gap is refused.
  speller_phase* add_phase(uint32_t index) {
    speller_phase* p = new_speller_phase();
    EXPECT_EQ(set_phase_speller(sp.get(), p, index), 1);
    return p;
  }
  // Suggestion -> cost.
  std::map<std::string, float> correct(const char* word, edit_matrix* work = nullptr) {
    // Runs the whole correction with costs and cuts the output text into its entries. The map
    // loses the ranking; a test that cares about order uses ranked.
    speller_output out;
    const uint32_t n = correct_word_speller(&out, true, ',', word, sp.get(), nullptr, work);
    std::map<std::string, float> m;
    for (uint32_t k = 0; k < n; ++k) {
      // An offset is the start of an entry, and the last offset is the length of the text. An
      // inner entry therefore ends one byte before the next start, at the separator, while the
      // last has no separator. For "a,bb" the offsets are 0, 2, 4, giving [0,1) and [2,4).
      const uint32_t end = k + 1 < n ? out.offsets[k + 1] - 1 : out.offsets[k + 1];
      m[out.text.substr(out.offsets[k], end - out.offsets[k])] = out.costs[k];
    }
    return m;
  }
  std::vector<std::string> ranked(const char* word) {
    // Same cutting of the output as in correct, but the suggestions stay in the speller's order,
    // so two spellers can be compared rank by rank.
    speller_output out;
    const uint32_t n = correct_word_speller(&out, false, ',', word, sp.get(), nullptr, nullptr);
    std::vector<std::string> v;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t end = k + 1 < n ? out.offsets[k + 1] - 1 : out.offsets[k + 1];
      v.push_back(out.text.substr(out.offsets[k], end - out.offsets[k]));
    }
    return v;
  }
};

// Turns on the five letter operations with four different edit costs, so that an operation charged
// at the cost of another shows in the result. A replacement at 1.7 stays cheaper than a deletion
// plus an insertion at 2.4, and a transposition at 0.9 cheaper than any of these.
speller_phase* edit_phase(fixture_speller& f, uint32_t index) {
  speller_phase* p = f.add_phase(index);
  p->do_identity = p->do_insertion = p->do_deletion = p->do_replacement = p->do_transposition = 1;
  p->insert_cost = 1.3f;
  p->delete_cost = 1.1f;
  p->replace_cost = 1.7f;
  p->transpose_cost = 0.9f;
  // Far above SPELLER_COST_CEILING, so with this value the ceiling of 4.0 decides which candidates
  // are kept, not the distance from the best one.
  p->threshold = 100.0f;
  return p;
}

// The reference: edit distance with the search's operations and rules.
float reference_cost(const std::string& w, const std::string& s, const speller_phase& p) {
  // Cell d[i][j] is the lowest cost of turning the first i typed letters into the first j letters
  // of the dictionary word.
  const size_t n = w.size(), m = s.size();
  // 1e9 stands for "not reachable". It is far above any real cost, so a path through such a cell
  // cannot come out under the ceiling.
  std::vector<std::vector<double>> d(n + 1, std::vector<double>(m + 1, 1e9));
  d[0][0] = 0;
  for (size_t i = 0; i <= n; ++i)
    for (size_t j = 0; j <= m; ++j) {
      double& x = d[i][j];
      // One letter is read on both sides. Equal letters cost identity_cost rather than nothing, so
      // the reference follows the phase if that cost is set.
      if (i > 0 && j > 0)
        x = std::min(x,
                     d[i - 1][j - 1] + (w[i - 1] == s[j - 1] ? p.identity_cost : p.replace_cost));
      // A typed letter without a counterpart in the dictionary word. It is allowed at j = 0 too,
      // so the start of the typed word may be dropped, unlike the insertion below.
      if (i > 0) x = std::min(x, d[i - 1][j] + p.delete_cost);
      // Because i must be above 0, d[0][j] stays unreachable for j > 0. Going from "cat" to "scat"
      // thus can't insert the s in front: it replaces c by s (1.7) and then inserts c (1.3), 3.0
      // before the identity costs.
      if (i > 0 && j > 0)
        x = std::min(x, d[i][j - 1] + p.insert_cost);  // never before a typed letter
      // Two swapped letters count as one step from two cells back on both axes, already filled by
      // the loop order. For "cta" and "cat" at i = j = 3, the typed t and a match a and t
      // crosswise, so the cost is that of the first letter plus transpose_cost.
      if (i > 1 && j > 1 && w[i - 2] == s[j - 1] && w[i - 1] == s[j - 2])
        x = std::min(x, d[i - 2][j - 2] + p.transpose_cost);
    }
  return static_cast<float>(d[n][m]);
}

}  // namespace

// ---- core ----

TEST(SpellerCore, FirstLetterTables) {
  // State 0 has arcs 'a' -> 5, 'a' -> 9 and 'b' -> 7.
  FSOBJECT* f = new_tr_l143_fso_with_capacity(16, TR_L143_OUT_CHAR);
  auto* t = static_cast<TR_L143*>(f->underlying);
  // Ten states make the targets 5, 7 and 9 valid state numbers.
  for (int i = 0; i < 10; ++i) add_state_trl143(t);
  // The two arcs on 'a' differ in their second label, the code. The first-letter table goes by the
  // letter alone, so it has to list both targets under 'a'.
  add_trans_tr_l143(t, 0, 'a', 'a', 5);
  add_trans_tr_l143(t, 0, 'a', 'b', 9);
  add_trans_tr_l143(t, 0, 'b', 'b', 7);
  // The states were added to the underlying table directly, so the count in the wrapping object is
  // brought up to date by hand before the core reads it.
  f->nb_states = t->nb_states;
  speller_core_own c(new_speller_core_from_parts(f, small_gene_map(), nullptr, nullptr));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->first_index, nullptr);
  EXPECT_EQ(c->checking_first, nullptr);
  // first_index gives the position in first_targets where the targets of a letter begin, and 0
  // means that no arc from the start state has that letter. Lists therefore begin at 1, leaving
  // slot 0 unused.
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(c->first_index[b], b == 'a' ? 1u : b == 'b' ? 4u : 0u) << b;
  const std::vector<uint32_t> want{5, 9, SPELLER_ABSENT, 7, SPELLER_ABSENT};
  // Six slots: the unused slot 0, then 5, 9 and an end mark for 'a' at 1 to 3, then 7 and an end
  // mark for 'b' at 4 and 5. This is why 'b' starts at 4.
  ASSERT_EQ(c->nb_first_targets, 6u);
  EXPECT_EQ(std::vector<uint32_t>(c->first_targets + 1, c->first_targets + 6), want);
}

// Writes a core with a checking automaton, reads it back, and then makes a version 2 file out of
// the same bytes by cutting and patching them, so that the reading of the older form is tested
// without a stored sample.
TEST(SpellerCore, WriteReadAndVersion2) {
  fixture_speller f({"cat", "cart", "dog"}, true);
  const speller_core* core = f.sp->core;
  std::string bytes = stream_bytes::written([&](FILE* s) { write_speller_core(s, core); });
  // Guards the substr calls below, which leave out 8 bytes at the front and 4 at the end.
  ASSERT_GT(bytes.size(), 12u);
  FILE* in = stream_bytes::stream_of(bytes);
  speller_core_own back(read_speller_core(in));
  std::fclose(in);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->checking_complete, 1u);
  EXPECT_NE(back->fcheck, nullptr);
  // Version 2: no checking_complete word; written again as version 3.
  std::string v2 = bytes.substr(0, bytes.size() - 4);
  // The low byte of the version is at offset 4 of the file. The final four bytes, removed above,
  // held checking_complete.
  v2[4] = 2;
  in = stream_bytes::stream_of(v2);
  speller_core_own old(read_speller_core(in));
  std::fclose(in);
  ASSERT_NE(old, nullptr);
  // A file without the word reads as 0, although the core it was made from had 1: an old file
  // makes no promise that its checking automaton is complete.
  EXPECT_EQ(old->checking_complete, 0u);
  std::string again = stream_bytes::written([&](FILE* s) { write_speller_core(s, old.get()); });
  EXPECT_EQ(again[4], 3);
  // The two files may differ in the first 8 bytes, which include the version, and in the final
  // word, where one has 0 and the other 1. What lies between has to survive the round trip byte
  // for byte.
  EXPECT_EQ(again.substr(8, again.size() - 12), bytes.substr(8, bytes.size() - 12));
  // Cuts the file short at its various lengths and expects a refusal each time, so a truncated
  // core is not taken for a whole one.
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      bytes, [](FILE* s) { return read_speller_core(s); },
      [](speller_core* c) { free_speller_core(c, 0); }));
}

// Saves the three parts of a core to files and loads them through an init file with its lines in
// different orders, then tries init files that must fail and flag values that must be ignored.
TEST(SpellerCore, InitFileAnyOrderAndErrors) {
  gene_map_fso* g = small_gene_map();
  FSOBJECT* d = new_speller_dictionary(g);
  for (const char* w : {"cat", "dog"}) add_word_speller_dictionary(d, w, g);
  AT_DIR_13* fc = build_fcheck_speller({"cat", "dog"});
  vizev_testing::temp_dir tmp;
  std::string zip_name = tmp.path("spellzipXXXXXX"), map_name = tmp.path("spellmapXXXXXX"),
              fch_name = tmp.path("spellfcXXXXXX");
  char *zip = zip_name.data(), *map = map_name.data(), *fch = fch_name.data();
  // mkstemp fills in the XXXXXX of the name in place, hence the writable data() pointers. The
  // descriptor is closed at once because the files are opened again by name.
  close(mkstemp(zip));
  close(mkstemp(map));
  close(mkstemp(fch));
  ASSERT_EQ(save_fso(zip, d), 1);
  FILE* m = std::fopen(map, "wb");
  // The loader tells files apart by this head, a file tag followed by a type code. The type
  // written here is also what makes the map file fail as a dictionary in the last error row.
  write_two_u32(m, 106, GENE_MAP_FSO);
  write_gene_map_fso(m, g);
  std::fclose(m);
  FILE* c = std::fopen(fch, "wb");
  write_u32(c, 106);
  write_at_dir_13(c, fc);
  std::fclose(c);
  const std::string z = std::string("zip\t") + zip + "\n", mp = std::string("map\t") + map + "\n",
                    fk = std::string("fcheck\t") + fch + "\n";
  // Holds the bytes of the first core that was loaded. The later orders are compared with it, so
  // the result must depend on the lines alone and not on their sequence.
  std::string first;
  for (const std::string& text :
       {z + mp + fk + "checking_complete\t1\n", fk + "\n" + mp + z + "checking_complete\t1\n",
        mp + "checking_complete\t1\n" + fk + z}) {
    FILE* in = stream_bytes::stream_of(text);
    speller_core_own core(read_with_init_file_speller_core(in));
    std::fclose(in);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->checking_complete, 1u);
    std::string bytes = stream_bytes::written([&](FILE* s) { write_speller_core(s, core.get()); });
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first);
  }
  // The rows reach different stages: a key with no tab after it, missing parts (the dictionary is
  // reported before the map), a file that can't be opened, and a file that opens but has the wrong
  // type.
  const std::pair<std::string, std::string> bad[] = {
      {"zip" + std::string(zip) + "\n", "init_file: incorrect syntax."},
      {mp, "No zip dictionary specified."},
      {"", "No zip dictionary specified."},
      {z, "No map specified."},
      {"zip\t/nonexistent/x\n", "cannot open cor_init dictionary file /nonexistent/x."},
      {std::string("zip\t") + map + "\n",
       std::string("The file ") + map + " should be of type FSOBJECT."},
  };
  for (const auto& [text, message] : bad) {
    // A recorder for each row, so a message left over from an earlier row can't satisfy this one.
    recording_handler rec;
    FILE* in = stream_bytes::stream_of(text);
    speller_core* core = read_with_init_file_speller_core(in);
    std::fclose(in);
    EXPECT_EQ(core, nullptr) << text;
    EXPECT_TRUE(rec.saw(MV_ERROR, message)) << text << " / " << rec.last().message;
    // On the expected path core is null here. The call matters when the expectation above failed
    // and a core did come back.
    free_speller_core(core, 0);
  }
  // A flag value that is not entirely a number, be it "yes" or "1x", leaves checking_complete at
  // 0, and the core is loaded all the same.
  for (const char* flag : {"checking_complete\tyes\n", "checking_complete\t1x\n"}) {
    FILE* in = stream_bytes::stream_of(z + mp + flag);
    speller_core_own core(read_with_init_file_speller_core(in));
    std::fclose(in);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->checking_complete, 0u);
  }
  // The cores made above were read from the files, so the automata and the map built here still
  // belong to the test.
  free_fso(d);
  free_gene_map_fso(g);
  free_at_dir_13(fc, 0);
  unlink(zip);
  unlink(map);
  unlink(fch);
}

// ---- phases and context ----

TEST(SpellerPhase, TextForm) {
  // One text phase and what it must produce. rescoring and check say whether the phase got a
  // rescoring function and a candidate check; errors is the number of messages reported.
  struct row {
    const char* text;
    int phase_scale;
    bool rescoring;
    int whitespace;
    bool check;
    size_t errors;
  };
  // phase_scale takes effect for exactly 1; 2 and 0.9 both leave it 0. A zero
  // do_whitespaceinsertion installs no check, but setting it to 3 and then to 0 leaves the check
  // in place. Names are case-sensitive, a line with two columns is an error, and an empty line is
  // not.
  const row rows[] = {
      {"0.5\t0\tinsert_cost\n", 0, false, 0, false, 0},
      {"1\t0\tphase_scale\n", 1, true, 0, false, 0},
      {"2\t0\tphase_scale\n", 0, false, 0, false, 0},
      {"0.9\t0\tphase_scale\n", 0, false, 0, false, 0},
      {"0\t0\tdo_whitespaceinsertion\n", 0, false, 0, false, 0},
      {"3\t0\tdo_whitespaceinsertion\n", 0, false, 3, true, 0},
      {"3\t0\tdo_whitespaceinsertion\n0\t0\tdo_whitespaceinsertion\n", 0, false, 0, true, 0},
      {"0.5\tinsert_cost\n\n", 0, false, 0, false, 1},
      {"0.5\t0\tInsert_cost\n", 0, false, 0, false, 1},
  };
  for (const row& r : rows) {
    recording_handler rec;
    FILE* in = stream_bytes::stream_of(r.text);
    speller_phase_own p(read_ascii_speller_phase(in));
    std::fclose(in);
    // A faulty line is reported and skipped; the phase still comes back with its other values.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->phase_scale, r.phase_scale) << r.text;
    EXPECT_EQ(p->scaled_cost != nullptr, r.rescoring) << r.text;
    EXPECT_EQ(p->do_whitespaceinsertion, r.whitespace) << r.text;
    EXPECT_EQ(p->candidate_check != nullptr, r.check) << r.text;
    EXPECT_EQ(rec.count(), r.errors) << r.text;
  }
  FILE* in = stream_bytes::stream_of("0.5\t0\tinsert_cost\n");
  speller_phase_own p(read_ascii_speller_phase(in));
  std::fclose(in);
  // The text sets insert_cost alone, so the checks from here on show the values a phase starts
  // with: it is mandatory, its operations are off and its threshold is 0.
  EXPECT_EQ(p->mandatory, 1);
  EXPECT_EQ(p->insert_cost, 0.5f);
  EXPECT_EQ(p->accent_cost, 0.03f);
  EXPECT_EQ(p->do_insertion + p->do_deletion + p->do_identity + p->do_phonetics, 0);
  EXPECT_EQ(p->threshold, 0.0f);
  EXPECT_EQ(p->maxstates, 0u);
  // Values beyond a field's range are held to it.
  in = stream_bytes::stream_of("1e30\t0\tmaxstates\n-1e30\t0\tmandatory\n2.5\t0\tdo_deletion\n");
  speller_phase_own big(read_ascii_speller_phase(in));
  std::fclose(in);
  // 1e30 doesn't fit in 32 bits and is held at the largest unsigned value, while -1e30 in a signed
  // field is held at the smallest.
  EXPECT_EQ(big->maxstates, UINT32_MAX);
  EXPECT_EQ(big->mandatory, INT32_MIN);
  EXPECT_EQ(big->do_deletion, 2);  // ties to even
  recording_handler rec;
  in = stream_bytes::stream_of("0.5\tinsert_cost\n");
  speller_phase_own q(read_ascii_speller_phase(in));
  std::fclose(in);
  // The message quotes the line without its newline.
  EXPECT_TRUE(rec.saw(MV_ERROR, "The line \"0.5\tinsert_cost\" has not the correct syntax."));
}

// A binary phase doesn't bring back the phase_scale it was written with: after reading,
// phase_scale and the rescoring function follow do_phonetics.
TEST(SpellerPhase, BinaryRescoringFollowsPhonetics) {
  for (int phon : {0, 1}) {
    speller_phase_own p(new_speller_phase());
    p->do_phonetics = phon;
    // Set to the opposite of do_phonetics on purpose. With phonetics 1 and scale 0 written, scale
    // 1 must be read, which couldn't happen if the stored value were taken.
    p->phase_scale = 1 - phon;
    p->insert_cost = 0.25f;
    p->maxstates = 77;
    std::string bytes = stream_bytes::written([&](FILE* s) { write_speller_phase(s, p.get()); });
    // The record has a fixed size, whatever the values in it.
    EXPECT_EQ(bytes.size(), 84u);
    FILE* in = stream_bytes::stream_of(bytes);
    speller_phase_own q(read_speller_phase(in));
    std::fclose(in);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->phase_scale, phon);
    EXPECT_EQ(q->scaled_cost != nullptr, phon == 1);
    EXPECT_EQ(q->insert_cost, 0.25f);
    EXPECT_EQ(q->maxstates, 77u);
  }
}

TEST(SpellerPhase, Rescoring) {
  speller_phase p{};
  // The braces above set the remaining costs and switches to zero, so these costs are all that the
  // rescoring can see.
  p.insert_cost = p.delete_cost = p.replace_cost = 1.0f;
  p.identity_cost = 0.5f;
  // The working table for the edit distances. The rescoring needs it: with a null matrix, tested
  // below, the cost passed in comes back as it was, here 9.0.
  edit_matrix* m = new_edit_matrix(100, 100);
  // Five letters typed, the suggestion adds one: g = 1, m = 5.
  EXPECT_NEAR(scaled_cost_speller_phase(&p, "abcde", "abcdef", "xy", "xy", 9.0f, m), 3.51f, 1e-5);
  // Codes further apart than 0.25: g - ins.
  EXPECT_NEAR(scaled_cost_speller_phase(&p, "abcde", "abcdef", "xy", "xz", 9.0f, m), 0.0f, 1e-5);
  EXPECT_EQ(scaled_cost_speller_phase(&p, "abcde", "abcdef", "xy", "xy", 9.0f, nullptr), 9.0f);
  // The same phase with a cheaper replacement. The codes "xy" and "xz" were 1.0 apart under p,
  // above the 0.25 limit, and gave 1 - 1 = 0. Now they are 0.1 apart, so the other branch of the
  // formula is taken.
  speller_phase r = p;
  r.replace_cost = 0.1f;
  // h = 0.1 (one replacement of the code), g = 1 (an insertion).
  EXPECT_NEAR(scaled_cost_speller_phase(&r, "abcde", "abcdef", "xy", "xz", 9.0f, m), 4.51f, 1e-5);
  free_edit_matrix(m);
}

TEST(SpellerPhase, WhitespaceCandidateCheck) {
  const std::pair<const char*, int> rows[] = {
      {"ab cdef", 1}, {"a bcde", 0},   {"abcd e", 0}, {"ab Cdef", 0},
      {"AB cdef", 0}, {"ab cd ef", 0}, {"a", 0},      {"abc", 1},
  };
  // A one-letter part is refused on either side of the blank, as is a capital in either half or a
  // second blank. A word with no blank passes when it is like "abc", but not as the single letter
  // "a". The phase argument may be null for this check.
  for (const auto& [s, want] : rows)
    EXPECT_EQ(check_whitespace_insertion_speller_phase(nullptr, "x", s), want) << s;
}

TEST(SpellerContext, PhasesGapsAndBinary) {
  speller_context_own c(new_speller_context());
  {
    recording_handler rec;
    // Index 3 in an empty context would leave 0 to 2 without a phase, so the call is refused and
    // the count stays 0.
    EXPECT_EQ(set_phase_speller_context(c.get(), new_speller_phase(), 3), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Phase index 3 leaves phase 0 unset."));
    EXPECT_EQ(c->nb_phases, 0u);
  }
  // Filling from 0 upwards leaves no gap at any moment, so the same index 3 that was refused above
  // is accepted as the last of the four.
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(set_phase_speller_context(c.get(), new_speller_phase(), i), 1);
  EXPECT_EQ(c->nb_phases, 4u);
  EXPECT_EQ(c->size_phases, 4u);
  // Replacing a phase frees the old one (the sanitizer build sees a leak otherwise).
  speller_phase* p = new_speller_phase();
  p->maxstates = 500;
  EXPECT_EQ(set_phase_speller_context(c.get(), p, 1), 1);
  // The limit is taken over the phases of the context; 500 is the one set just above.
  EXPECT_EQ(max_maxstates_speller_context(c.get()), 500u);
  c->max_suggestions = 7;
  c->uses_ignore = 1;
  std::string bytes = stream_bytes::written([&](FILE* s) { write_speller_context(s, c.get()); });
  FILE* in = stream_bytes::stream_of(bytes);
  speller_context_own back(read_speller_context(in));
  std::fclose(in);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nb_phases, 4u);
  EXPECT_EQ(back->phases[1]->maxstates, 500u);
  EXPECT_EQ(back->max_suggestions, 7u);
  EXPECT_EQ(back->uses_ignore, 1);
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      bytes, [](FILE* s) { return read_speller_context(s); },
      [](speller_context* x) { free_speller_context(x, 0); }));
}

// ---- search ----

TEST(SpellerSearch, MatchesEditDistanceOnRandomDictionaries) {
  // A fixed seed: the generator gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string letters = "abcde";
  // Twelve dictionaries of up to 30 different words, each searched for eight typed words. Short
  // words over five letters keep many pairs under the cost ceiling, so the comparison covers more
  // than empty results.
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> words;
    for (int k = 0; k < 30; ++k) {
      std::string w(1 + rng() % 5, 'a');
      for (char& ch : w) ch = letters[rng() % letters.size()];
      words.push_back(w);
    }
    fixture_speller f(words);
    speller_phase* p = edit_phase(f, 0);
    for (int k = 0; k < 8; ++k) {
      std::string typed(1 + rng() % 5, 'a');
      for (char& ch : typed) ch = letters[rng() % letters.size()];
      std::map<std::string, float> want;
      for (const std::string& w : words) {
        const float c = reference_cost(typed, w, *p);
        // The small margin admits a cost that should equal the ceiling but lies just above it
        // after rounding. With these costs three insertions (3.9) are kept and two insertions plus
        // a replacement (4.3) are not. A perfect match is expected at 0.0001, the cost the search
        // reports instead of 0.
        if (c <= SPELLER_COST_CEILING + 1e-4f) want[w] = c == 0.0f ? 0.0001f : c;
      }
      std::map<std::string, float> got = f.correct(typed.c_str());
      // Equal sizes together with the loop below prove the two sets equal: each expected word must
      // be there, and then there's no room for an extra one. Repeated dictionary words collapse in
      // the map.
      ASSERT_EQ(got.size(), want.size()) << typed;
      for (const auto& [w, c] : want) {
        ASSERT_TRUE(got.count(w)) << typed << " -> " << w;
        EXPECT_NEAR(got[w], c, 1e-4) << typed << " -> " << w;
      }
    }
  }
}

// Changes one phase step by step and searches for "cat" after each change, so each result shows
// the effect of the latest setting.
TEST(SpellerSearch, IdentityThresholdCeilingAndInsertion) {
  fixture_speller f({"cat", "cart", "scat", "dog"});
  speller_phase* p = f.add_phase(0);
  p->do_identity = 1;
  p->threshold = 100.0f;
  auto got = f.correct("cat");
  ASSERT_EQ(got.size(), 1u);
  // With identity alone just the word itself is found, at the smallest reported cost rather than
  // 0.
  EXPECT_FLOAT_EQ(got["cat"], 0.0001f);
  // Insertion of a later letter, never of a first one.
  p->do_insertion = 1;
  p->insert_cost = 1.0f;
  got = f.correct("cat");
  EXPECT_EQ(got.count("cart"), 1u);
  // "scat" would need its s inserted before the first typed letter, which the search doesn't do.
  EXPECT_EQ(got.count("scat"), 0u);
  // Threshold 0: only candidates strictly cheaper than the best solution.
  p->threshold = 0.0f;
  got = f.correct("cat");
  // The best solution is "cat" at 0.0001. "cart" costs 1.0, which is not cheaper, so it goes.
  EXPECT_EQ(got.size(), 1u);
  // The ceiling: costs above 4.0 are never accepted.
  p->threshold = 100.0f;
  // One insertion now costs 4.5. The threshold of 100 would let "cart" through, so it is the fixed
  // ceiling of 4.0 that drops it.
  p->insert_cost = 4.5f;
  got = f.correct("cat");
  EXPECT_EQ(got.size(), 1u);
}

// Uses identity as the basic operation, so the costs below come from the case weights, a single
// transposition and a single blank, and can be compared exactly.
TEST(SpellerSearch, CapitalsTranspositionAndBlanks) {
  fixture_speller f({"cat", "dog", "Paris", "NASA", "cart"});
  speller_phase* p = f.add_phase(0);
  p->do_identity = 1;
  p->threshold = 100.0f;
  p->upper_to_lower_cost = 0.25f;
  p->first_letter_to_upper_weight = 0.5f;
  auto got = f.correct("CAT");
  ASSERT_EQ(got.count("CAT"), 1u);  // case restored on the suggestion
  // The lower-case reading of a word in capitals is charged once for the word, not per letter:
  // three letters still cost 0.25.
  EXPECT_FLOAT_EQ(got["CAT"], 0.25f);
  got = f.correct("PARIS");
  // Found as "Paris" in the dictionary and then put back into capitals, because the typed word was
  // in capitals.
  EXPECT_FLOAT_EQ(got["PARIS"], 0.25f);
  got = f.correct("nasa");
  // Here too the weight is charged once, although all four letters change case. The result stays
  // "NASA": a word typed in lower case leaves the dictionary's capitals alone.
  EXPECT_FLOAT_EQ(got["NASA"], 0.5f);
  got = f.correct("Cat");
  EXPECT_EQ(got.count("Cat"), 1u);
  // Transposition.
  p->do_transposition = 1;
  // Replacement, insertion and deletion are still off, so "cta" can reach "cat" by the swap alone
  // and must cost exactly 0.7.
  p->transpose_cost = 0.7f;
  got = f.correct("cta");
  EXPECT_FLOAT_EQ(got["cat"], 0.7f);
  // Blank insertion: two words typed together.
  p->do_whitespaceinsertion = 1;
  p->whitespace_cost = 0.3f;
  // The search puts the blank in and this function judges the finished candidate. "cat dog"
  // passes, as both halves have more than one letter and no capital. The letters are read as
  // typed, so the cost is that of one blank.
  p->candidate_check = check_whitespace_insertion_speller_phase;
  got = f.correct("catdog");
  EXPECT_FLOAT_EQ(got["cat dog"], 0.3f);
}

TEST(SpellerSuggestions, MergeWindowAndCount) {
  fixture_speller f({"cat"});
  // The word state is borrowed and has to go back at the end of the test, since the speller lends
  // to one caller at a time.
  speller_word_state* ws = get_speller_word_state(f.sp.get());
  set_word_speller_word_state(ws, "x");
  add_speller_suggestions(ws->phase_suggestions, "bb", 1.2f);
  add_speller_suggestions(ws->phase_suggestions, "a", 0.5f);
  add_speller_suggestions(ws->phase_suggestions, "a", 0.7f);  // keeps the lower cost
  // Both merges in this test are preceded by a sort of the phase's list.
  sort_speller_suggestions(ws->phase_suggestions);
  merge_speller_suggestions(ws);
  add_speller_suggestions(ws->phase_suggestions, "ccc", 1.6f);
  add_speller_suggestions(ws->phase_suggestions, "bb", 0.9f);
  sort_speller_suggestions(ws->phase_suggestions);
  // The second merge brings "bb" at 0.9 when it is already known at 1.2. The entry stays single
  // and takes the lower cost, as the output below shows.
  merge_speller_suggestions(ws);
  speller_output out;
  // With 1.0 as the cost window, a at 0.5 and bb at 0.9 are written and ccc at 1.6 is left out.
  // The limit of 100 entries plays no part here.
  EXPECT_EQ(output_speller_suggestions(&out, true, '|', ws->suggestions, 100, 1.0f), 2u);
  EXPECT_EQ(out.text, "a|bb");
  EXPECT_EQ(out.offsets, (std::vector<uint32_t>{0, 2, 4}));
  EXPECT_EQ(out.costs, (std::vector<float>{0.5f, 0.9f}));
  // The opposite case: a wide window and a limit of one entry, so the cheapest suggestion remains.
  EXPECT_EQ(output_speller_suggestions(&out, false, '|', ws->suggestions, 1, 100.0f), 1u);
  EXPECT_EQ(out.text, "a");
  EXPECT_EQ(output_speller_suggestions(&out, false, '|', ws->suggestions, 0, 100.0f), 0u);
  // Even an empty output has one offset, the text length 0, so the rule that the last offset ends
  // the text still holds.
  EXPECT_EQ(out.offsets, (std::vector<uint32_t>{0}));
  release_speller_word_state(f.sp.get());
}

TEST(SpellerSuggestions, SetTextAndOutputListing) {
  speller_suggestions* list = new_speller_suggestions();
  add_speller_suggestions(list, "b", 2.0f);
  add_speller_suggestions(list, "a", 1.0f);
  // Index 3 grows the list with an empty entry at 2.
  set_text_speller_suggestions(list, 3, "d");
  // The entries are now b, a, an empty text and d, at 0 to 3.
  EXPECT_EQ(list->nsolutions, 4u);
  EXPECT_EQ(list->solutions[2].text, "");
  EXPECT_EQ(find_speller_suggestions(list, "d"), 3u);
  // Renaming an entry: the old text is no longer found there.
  set_text_speller_suggestions(list, 0, "c");
  EXPECT_EQ(find_speller_suggestions(list, "b"), SPELLER_ABSENT);
  EXPECT_EQ(find_speller_suggestions(list, "c"), 0u);
  // The list is later printed with a cost window of 100, so this empty entry is dropped while the
  // other three stay.
  list->solutions[2].cost = 150.0f;  // outside the window of 100
  list->solutions[3].cost = 3.0f;
  char* bytes = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&bytes, &size);
  ASSERT_NE(out, nullptr);
  display_output_speller_suggestions(out, list);
  // The buffer and size of open_memstream are valid once the stream is flushed or closed, so it is
  // closed before they are read. The buffer is then the test's to free.
  ASSERT_EQ(std::fclose(out), 0);
  // The count in the first line is of the entries printed, 3 of the 4 in the list. They come out
  // by rising cost, not in the order they were added.
  EXPECT_EQ(std::string(bytes, size), "3 suggestions.\na 1.000000\nc 2.000000\nd 3.000000\n");
  std::free(bytes);
  // Printing has sorted the list itself, so positions found earlier with find_speller_suggestions
  // may no longer hold.
  EXPECT_EQ(list->is_ordered, 1);
  free_speller_suggestions(list, 0);
}

TEST(SpellerSuggestions, MandatoryPhaseDriver) {
  fixture_speller f({"cat", "cart"});
  // Phase 0 finds "cat" by identity, which is enough to stop a later phase that is not mandatory.
  // Phase 1 also allows an insertion, so when it runs it adds "cart".
  speller_phase* a = f.add_phase(0);
  a->do_identity = 1;
  a->threshold = 100.0f;
  speller_phase* b = f.add_phase(1);
  b->do_identity = b->do_insertion = 1;
  b->insert_cost = 1.0f;
  b->threshold = 100.0f;
  for (int mandatory : {0, 1}) {
    b->mandatory = mandatory;
    speller_output out;
    const uint32_t n =
        correct_word_phases_speller(&out, false, ',', "cat", f.sp.get(), nullptr, nullptr);
    // When both phases run, "cat" is found twice but counted once: 2 suggestions, not 3.
    EXPECT_EQ(n, mandatory ? 2u : 1u);
  }
}

// ---- speller ----

TEST(Speller, LendingWordStateAndEngine) {
  fixture_speller f({"cat"});
  recording_handler rec;
  // The engine and the word state are lent as one: while either is out, a request for the other
  // gives null and an error, because a search works on both.
  ASSERT_NE(get_speller_word_engine(f.sp.get()), nullptr);
  EXPECT_EQ(get_speller_word_engine(f.sp.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "The speller cannot recognize several words simultaneously."));
  EXPECT_EQ(get_speller_word_state(f.sp.get()), nullptr);
  release_speller_word_engine(f.sp.get());
  EXPECT_NE(get_speller_word_state(f.sp.get()), nullptr);
  release_speller_word_state(f.sp.get());
}

// Goes through the speller's smaller entry points: the checks that borrow the engine for
// themselves, the plain settings, and the functions that free an object whatever its count.
TEST(Speller, ChecksWithTheLentEngineAndSettings) {
  fixture_speller f({"cat", "cart"});
  speller* sp = f.sp.get();
  EXPECT_EQ(check_exact_speller("cart", sp), 1);
  EXPECT_EQ(check_exact_speller("cra", sp), 0);
  EXPECT_EQ(check_variants_speller("CART", sp, 0), 0);  // no accent table
  {
    recording_handler rec;
    // With the engine lent out, the exact check can't run. It reports the error and returns 0 even
    // for "cart", so a 0 may mean "not checked" as well as "not a word".
    ASSERT_NE(get_speller_word_engine(sp), nullptr);
    EXPECT_EQ(check_exact_speller("cart", sp), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "The speller cannot recognize several words simultaneously."));
    release_speller_word_engine(sp);
  }
  EXPECT_EQ(check_exact_speller("cat", sp), 1);  // given back after each check
  EXPECT_EQ(get_tokenizer_speller(sp, 0), sp->tokenizer);
  EXPECT_EQ(get_tokenizer_speller(sp, 1), sp->tokenizer3);
  set_encoding_speller(sp, 7);
  EXPECT_EQ(sp->encoding, 7u);
  sp->start_state = 5;
  reset_start_state_speller(sp);
  EXPECT_EQ(sp->start_state, 0u);
  // Freed whatever the counts (the sanitized run sees nothing left).
  speller* held = new_speller();
  ASSERT_NE(held, nullptr);
  // Counts above zero would keep these objects alive in an ordinary release. The free_parts
  // functions ignore the count, so no pointer to the object may be used after them.
  held->refcount = 3;
  free_parts_speller(held);
  user_dic_set* set = new_user_dic_set();
  user_dic* d = new_user_dic();
  ASSERT_NE(set, nullptr);
  ASSERT_NE(d, nullptr);
  add_user_dic_set(set, d);
  set->refcount = 2;
  free_parts_user_dic_set(set);  // its dictionary goes with it
  user_dic* alone = new_user_dic();
  alone->refcount = 2;
  free_parts_user_dic(alone);
  speller_word_state* ws = new_speller_word_state();
  ws->refcount = 2;
  free_parts_speller_word_state(ws);
  speller_word_engine* e = new_speller_word_engine();
  e->refcount = 2;
  free_parts_speller_word_engine(e);
  speller_suggestions* list = new_speller_suggestions();
  list->refcount = 2;
  free_parts_speller_suggestions(list);
}

// Writes the same speller under different compatibility dates, reads each file back and expects
// the same ranked suggestions and word checks as before writing.
TEST(Speller, VersionsByDateAndReadBack) {
  fixture_speller f({"receive", "recipe", "deceive", "relieve", "cat", "cart"}, true);
  speller_phase* p = edit_phase(f, 0);
  // Narrower than the phase's usual 100, so the written threshold influences the rankings and a
  // loss of it would be noticed.
  p->threshold = 1.5f;
  // Covers swapped letters, a word in capitals, and a word with no answer: "zzz" needs three
  // replacements to reach "cat", 5.1 in all, above the ceiling.
  const std::vector<std::string> words{"recieve", "cta", "CAT", "releive", "zzz"};
  std::vector<std::vector<std::string>> before;
  for (const std::string& w : words) before.push_back(f.ranked(w.c_str()));
  // Neighbouring dates lie on the two sides of a format change, so each change is tested at its
  // edge. Date 0 means no restriction and gives the newest version.
  const std::pair<uint32_t, int> dates[] = {
      {20030728, 4}, {20030729, 5}, {20080427, 5}, {20080428, 6}, {0, 6}};
  for (const auto& [date, version] : dates) {
    set_compatibility_date(date);
    std::string bytes = stream_bytes::written([&](FILE* s) { write_speller(s, f.sp.get()); });
    // The date is a global setting. It is cleared right after writing so that it doesn't affect
    // the reading below or later tests.
    set_compatibility_date(0);
    EXPECT_EQ(bytes[4], version) << date;
    FILE* in = stream_bytes::stream_of(bytes);
    speller_own back(read_speller(in));
    std::fclose(in);
    ASSERT_NE(back, nullptr) << date;
    // Puts the speller read back into the fixture, so that ranked uses it. The swap is undone
    // further down, because the next round must write the original and not a copy of a copy.
    std::swap(f.sp, back);
    for (size_t k = 0; k < words.size(); ++k) EXPECT_EQ(f.ranked(words[k].c_str()), before[k]);
    EXPECT_EQ(check_word_speller("receive", f.sp.get()), 1);
    // The dictionary has the word in lower case; a capital first letter is accepted as a variant
    // of it.
    EXPECT_EQ(check_word_speller("Receive", f.sp.get()), 1);
    EXPECT_EQ(check_word_speller("recieve", f.sp.get()), 0);
    std::swap(f.sp, back);
    prefix_cuts::expect_all_refused(prefix_cuts::check(
        bytes, [](FILE* s) { return read_speller(s); }, [](speller* x) { free_speller(x, 0); },
        true, 60));
  }
}

// Loads a speller from an init file that names a core file and a phase file, with two settings of
// the context in the same text.
TEST(Speller, InitFile) {
  fixture_speller f({"cat"});
  vizev_testing::temp_dir tmp;
  std::string core_name = tmp.path("spellcoreXXXXXX"), phase_name = tmp.path("spellphaseXXXXXX");
  char *core_path = core_name.data(), *phase_path = phase_name.data();
  close(mkstemp(core_path));
  close(mkstemp(phase_path));
  FILE* c = std::fopen(core_path, "wb");
  write_speller_core(c, f.sp->core);
  std::fclose(c);
  FILE* ph = std::fopen(phase_path, "w");
  std::fputs("1\t0\tdo_identity\n2.5\t0\tthreshold\n", ph);
  std::fclose(ph);
  // The first line ends in a carriage return and a newline, which must not become part of the
  // path, and a key that isn't known is passed over without failing the load.
  const std::string text = std::string("core\t") + core_path + "\r\npasse\t0\t" + phase_path +
                           "\nmax_suggestions\t3\nglobal_threshold\t0.5\nunknown\tx\n";
  FILE* in = stream_bytes::stream_of(text);
  speller_own sp(read_speller_with_init_file(in));
  std::fclose(in);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->context->nb_phases, 1u);
  EXPECT_EQ(sp->context->phases[0]->threshold, 2.5f);
  EXPECT_EQ(sp->context->max_suggestions, 3u);
  EXPECT_EQ(sp->context->global_threshold, 0.5f);
  {
    recording_handler rec;
    // The line has the phase index but no file name after it, so the whole load fails and the
    // message quotes the line.
    FILE* bad = stream_bytes::stream_of("passe\t2\n");
    EXPECT_EQ(read_speller_with_init_file(bad), nullptr);
    std::fclose(bad);
    EXPECT_TRUE(rec.saw(MV_ERROR, "init_file: incorrect syntax for line: passe\t2"));
  }
  unlink(core_path);
  unlink(phase_path);
}

// ---- compound speller ----

namespace {

// A transducer accepting each input (followed by '#') with the given output
// symbols, final type 5.
FSOBJECT* insertion_transducer(const std::vector<std::pair<std::string, std::string>>& rows) {
  // The input and output strings of a row must be equally long, as they are walked with one index.
  // "xy#" with "@@!" becomes the pairs x:@, y:@ and #:!. In the results expected below, '@' adds
  // nothing and another symbol is placed before the letter it is paired with.
  FSOBJECT* f = new_tr_l143_fso_with_capacity(64, TR_L143_OUT_CHAR);
  for (const auto& [in, out] : rows) {
    std::vector<uint32_t> labels;
    for (size_t i = 0; i < in.size(); ++i) {
      labels.push_back(static_cast<unsigned char>(in[i]));
      labels.push_back(static_cast<unsigned char>(out[i]));
    }
    // A path ends with the end mark in both bands, after the '#' that stands for the end of the
    // word.
    labels.push_back(FSO_END);
    labels.push_back(FSO_END);
    add_path_fso(f, 0, labels.data(), 5);
  }
  return f;
}

}  // namespace

TEST(Cspeller, CorrectionsSplitsAndFile) {
  const std::vector<std::string> words{"Paris", "cat", "rain", "boot", "bot", "ab-cd"};
  // Builds fresh automata on each call, because the compound speller takes over the parts it is
  // given. The word list of heads is optional and without it no split is made.
  auto make = [&](bool heads) {
    return new_cspeller_from_parts(build_fcheck_speller(words),
                                   insertion_transducer({{"abcd#", "@@-@@"}, {"xy#", "@@!"}}),
                                   nullptr, heads ? build_fcheck_speller({"rain"}) : nullptr);
  };
  cspeller_own c(make(true));
  ASSERT_NE(c, nullptr);
  // One row for each way to an answer: the case of a known word, a symbol inserted in the middle
  // or at the end, a nearby word, and a split. "xy!" is given although it's not among the words,
  // and "rainbot" isn't split although "rain" and "bot" both are.
  const std::pair<const char*, const char*> rows[] = {
      {"paris", "Paris"},        {"abcd", "ab-cd"},    {"xy", "xy!"},     {"catt", "cat"},
      {"rainboot", "rain boot"}, {"rainbot", nullptr}, {"zzzz", nullptr},
  };
  for (const auto& [in, want] : rows) {
    std::string out;
    EXPECT_EQ(correct_word_cspeller(&out, in, c.get()), want != nullptr ? 1 : 0) << in;
    if (want != nullptr) {
      EXPECT_EQ(out, want) << in;
    }
  }
  EXPECT_EQ(check_word_cspeller("cat", c.get()), 1);
  EXPECT_EQ(check_word_cspeller("dog", c.get()), 0);
  std::string bytes = stream_bytes::written([&](FILE* s) { write_cspeller(s, c.get()); });
  FILE* in = stream_bytes::stream_of(bytes);
  cspeller_own back(read_cspeller(in));
  std::fclose(in);
  ASSERT_NE(back, nullptr);
  // The optional heads must survive the file, since the split of "rainboot" below depends on them.
  EXPECT_NE(back->heads, nullptr);
  std::string out;
  EXPECT_EQ(correct_word_cspeller(&out, "rainboot", back.get()), 1);
  prefix_cuts::report r = prefix_cuts::check(
      bytes, [](FILE* s) { return read_cspeller(s); }, [](cspeller* x) { free_cspeller(x, 0); });
  EXPECT_TRUE(r.whole_accepted);
  EXPECT_TRUE(r.accepted.empty());
  // Version 1: words and transducer only, so no split.
  cspeller_own plain(make(false));
  std::string v2 = stream_bytes::written([&](FILE* s) { write_cspeller(s, plain.get()); });
  // With both optional parts absent, version 2 differs from version 1 by eight bytes at the end
  // and by the version byte, so cutting and patching gives a valid old file.
  std::string v1 = v2.substr(0, v2.size() - 8);
  v1[4] = 1;
  in = stream_bytes::stream_of(v1);
  cspeller_own old(read_cspeller(in));
  std::fclose(in);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->heads, nullptr);
  EXPECT_EQ(correct_word_cspeller(&out, "rainboot", old.get()), 0);
}

// The split with an automaton of reversed words, checked against every
// split point by brute force, and the listing of corrections.
TEST(Cspeller, ReverseSplitAndCorrectionListing) {
  const std::vector<std::string> words{"rain", "boot", "rainb", "oots", "cat", "Paris"};
  std::vector<std::string> reversed_words;
  // The reversed automaton is built from the same words spelt backwards; the split needs both
  // automata to describe one word list.
  for (const std::string& w : words) reversed_words.emplace_back(w.rbegin(), w.rend());
  AT_DIR_13* forward = build_fcheck_speller(words);
  AT_DIR_13* reversed = build_fcheck_speller(reversed_words);
  const std::set<std::string> known(words.begin(), words.end());
  // Working space for the split, kept over the loop so that what an earlier word left in it must
  // not influence a later one.
  std::vector<uint32_t> positions;
  for (const std::string w : {"rainboot", "rainboots", "catcat", "rainbowx", "raincat", "rain"}) {
    SCOPED_TRACE(w);
    // The first prefix of at least four bytes that is a word and whose rest
    // is a word.
    std::string want;
    // "rainboots" gives "rainb oots", as "boots" is no word and the cut moves on by one. "catcat"
    // gives nothing, as "cat" is shorter than four bytes, while "raincat" is split because the
    // rest may be short. For "rain" the loop doesn't run at all.
    for (size_t i = 4; i < w.size() && want.empty(); ++i)
      if (known.count(w.substr(0, i)) && known.count(w.substr(i)))
        want = w.substr(0, i) + " " + w.substr(i);
    std::string out;
    EXPECT_EQ(split_word_reverse_cspeller(&out, w.c_str(), w.size(), forward, reversed, &positions),
              want.empty() ? 0 : 1);
    if (!want.empty()) {
      EXPECT_EQ(out, want);
    }
  }
  // The forward automaton passes to the compound speller here, after its last direct use. The
  // reversed one stays with the test and is freed at the end.
  cspeller_own c(
      new_cspeller_from_parts(forward, insertion_transducer({{"xy#", "@@!"}}), nullptr, nullptr));
  ASSERT_NE(c, nullptr);
  // Blanks around a word, an empty line and a last line without a newline are all in this input.
  FILE* in = stream_bytes::stream_of("  cat \n\nparis\nzzzz\nxy");
  const std::string listing = stream_bytes::written(
      [&](FILE* out) { EXPECT_EQ(print_corrections_cspeller(out, in, c.get()), 1); });
  std::fclose(in);
  // A known word is listed as IN. An unknown one is listed as OUT, followed by its correction or
  // by an empty line when there is none, as for "zzzz". The empty input line leaves no trace.
  EXPECT_EQ(listing, "IN: cat\nOUT: paris\n-> Paris,\nOUT: zzzz\n\nOUT: xy\n-> xy!,\n");
  free_at_dir_13(reversed, 0);
}

// ---- user dictionaries ----

TEST(UserDic, UnionsOfActiveDictionaries) {
  fixture_speller f({"cat"});
  speller* sp = f.sp.get();
  user_dic_set* set = sp->user_dics;
  const std::vector<std::vector<const char*>> lists{{"alpha", "beta"}, {"gamma"}, {"delta", "eps"}};
  for (const auto& words : lists) {
    std::string text;
    // The doubled newline puts an empty line after each word. The word counts below show that
    // these are not taken as words.
    for (const char* w : words) text += std::string(w) + "\n\n";
    FILE* in = stream_bytes::stream_of(text);
    const uint32_t pos = load_user_dic_speller(sp, in);
    std::fclose(in);
    EXPECT_EQ(set->dics[pos]->nb_words, words.size());
  }
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(activate_user_dic_speller(sp, i), 1);
  EXPECT_EQ(activate_user_dic_speller(sp, 1), 1);  // again: nothing changes
  EXPECT_EQ(set->nb_active, 3u);
  EXPECT_EQ(activate_user_dic_speller(sp, 7), 0);
  // Lists which of the words the active user dictionaries accept. "cat" is in the main dictionary
  // alone, so it must not show up in any of the results.
  auto accepted = [&] {
    std::string s;
    for (const char* w : {"alpha", "beta", "gamma", "delta", "eps", "cat"})
      if (check_user_dics_speller(w, sp)) s += std::string(w) + " ";
    return s;
  };
  EXPECT_EQ(accepted(), "alpha beta gamma delta eps ");
  EXPECT_EQ(deactivate_user_dic_speller(sp, 1), 1);
  EXPECT_EQ(accepted(), "alpha beta delta eps ");
  EXPECT_EQ(deactivate_user_dic_speller(sp, 0), 1);
  // With one dictionary left, the union is that dictionary's own automaton and not a copy of it.
  EXPECT_EQ(set->union_fso, set->dics[2]->fso);
  EXPECT_EQ(accepted(), "delta eps ");
  // A word added to an active dictionary reaches the union.
  EXPECT_EQ(activate_user_dic_speller(sp, 0), 1);
  EXPECT_EQ(add_word_user_dic_speller(sp, 0, "zeta"), 1);
  EXPECT_EQ(check_user_dics_speller("zeta", sp), 1);
  // Removing an inactive dictionary leaves it in its slot.
  remove_user_dic_set(set, 1);
  // Dictionary 1 was deactivated above, and the set's remove function leaves such a dictionary
  // where it is. The file written further down therefore still holds three.
  EXPECT_NE(set->dics[1], nullptr);
  std::string listed =
      stream_bytes::written([&](FILE* s) { write_words_user_dic(s, set->dics[0]); });
  EXPECT_EQ(listed, "alpha\nbeta\nzeta\n");
  // The word check consults them when the context says so.
  EXPECT_EQ(check_word_speller("zeta", sp), 0);
  sp->context->uses_user_dic = 1;
  EXPECT_EQ(check_word_speller("zeta", sp), 1);
  // Written with every dictionary (the count equals the entries written)
  // and read back active.
  std::string bytes = stream_bytes::written([&](FILE* s) { write_speller(s, sp); });
  FILE* in = stream_bytes::stream_of(bytes);
  speller_own back(read_speller(in));
  std::fclose(in);
  ASSERT_NE(back, nullptr);
  // Dictionary 1 was inactive when the speller was written, yet it is saved and comes back active,
  // which is why "gamma" is accepted below.
  EXPECT_EQ(count_user_dics_speller(back.get()), 3u);
  EXPECT_EQ(back->user_dics->nb_active, 3u);
  EXPECT_EQ(check_word_speller("gamma", back.get()), 1);
  // A dictionary read back prints no words until one is added.
  EXPECT_EQ(
      stream_bytes::written([&](FILE* s) { write_words_user_dic(s, back->user_dics->dics[0]); }),
      "");
  std::string dic = stream_bytes::written([&](FILE* s) { write_user_dic(s, set->dics[2]); });
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      dic, [](FILE* s) { return read_user_dic(s); }, [](user_dic* d) { free_user_dic(d, 0); }));
}

TEST(UserDic, ActiveDictionariesAreSuggested) {
  fixture_speller f({"cat", "dog"});
  // User dictionaries are searched with the speller's ordinary phases, so the edit costs of phase
  // 0 apply to their words as well: "zebrra" reaches "zebra" by one deletion.
  edit_phase(f, 0);
  speller* sp = f.sp.get();
  auto suggested = [&](const char* typed, const char* word) {
    return f.correct(typed).count(word) == 1;
  };
  FILE* in = stream_bytes::stream_of("zebra\n");
  const uint32_t pos = load_user_dic_speller(sp, in);
  std::fclose(in);
  EXPECT_FALSE(suggested("zebrra", "zebra"));  // inactive: not searched
  EXPECT_EQ(activate_user_dic_speller(sp, pos), 1);
  EXPECT_EQ(user_dic_active_speller(pos, sp), 1u);
  EXPECT_TRUE(suggested("zebrra", "zebra"));
  EXPECT_TRUE(suggested("dgo", "dog"));  // the main dictionary still answers
  // A word added later is suggested at once.
  EXPECT_EQ(add_word_user_dic_speller(sp, pos, "lemur"), 1);
  // An empty word is refused, and so is one of 300 bytes, which is over SPELLER_MAX_WORD (255).
  EXPECT_EQ(add_word_user_dic_speller(sp, pos, ""), 0);
  EXPECT_EQ(add_word_user_dic_speller(sp, pos, std::string(300, 'a').c_str()), 0);
  EXPECT_TRUE(suggested("lemurr", "lemur"));
  EXPECT_EQ(deactivate_user_dic_speller(sp, pos), 1);
  EXPECT_EQ(user_dic_active_speller(pos, sp), 0u);
  EXPECT_FALSE(suggested("zebrra", "zebra"));
  // With no active dictionary left, the speller searches the core's main automaton itself again,
  // so the pointers are equal.
  EXPECT_EQ(sp->fso, sp->core->main_fso);
  // A position without a dictionary gives a third value, distinct from 0 for inactive and 1 for
  // active. A caller that tests for non-zero would take it for active.
  EXPECT_EQ(user_dic_active_speller(9, sp), 0xFFFFFFFFu);

  // The current dictionary: made, activated and selected on the first word.
  fixture_speller g({"cat"});
  edit_phase(g, 0);
  speller* s2 = g.sp.get();
  EXPECT_EQ(current_user_dic_speller(s2), SPELLER_ABSENT);
  EXPECT_EQ(add_word_current_user_dic_speller(s2, "okapi"), 1);
  EXPECT_EQ(current_user_dic_speller(s2), 0u);
  EXPECT_EQ(count_user_dics_speller(s2), 1u);
  EXPECT_EQ(g.correct("okapy").count("okapi"), 1u);
  EXPECT_EQ(stream_bytes::written([&](FILE* s) { write_current_user_dic_speller(s, s2); }),
            "okapi\n");
  EXPECT_EQ(remove_user_dic_speller(s2, 0), 1);
  // The slot becomes null and is not closed up, so the positions of other dictionaries stay as
  // they are. Code that walks dics has to expect null entries.
  EXPECT_EQ(s2->user_dics->dics[0], nullptr);
  EXPECT_EQ(current_user_dic_speller(s2), SPELLER_ABSENT);
  EXPECT_EQ(g.correct("okapy").count("okapi"), 0u);
  // The slot is empty now, so there's nothing to write and the call returns 0.
  EXPECT_EQ(write_user_dic_speller(stdout, 0, s2), 0);
}

TEST(UserDic, ByteMapsAndAddedWords) {
  fixture_speller f({"cat"});
  speller* sp = f.sp.get();
  // Upper case maps to lower case on the way in; 'A' marks no mapping.
  std::string first(256, 'A'), second(256, 'A');
  // The two strings are read in parallel: a position holding 'Z' in second and 'z' in first makes
  // one pair. The loop starts at 'B' because a pair with 'A' would look like the mark for "no
  // mapping".
  for (int c = 'B'; c <= 'Z'; ++c) {
    first[static_cast<size_t>(c)] = static_cast<char>(c - 'A' + 'a');
    second[static_cast<size_t>(c)] = static_cast<char>(c);
  }
  d_string* a = new_d_string(300);
  d_string* b = new_d_string(300);
  set_bytes_d_string(a, first.data(), 256);
  // One byte less than the 256 a map needs. The call is refused although the other map is
  // complete.
  set_bytes_d_string(b, second.data(), 255);
  EXPECT_EQ(set_char_maps_speller(sp, a, b), 0);  // too short
  set_bytes_d_string(b, second.data(), 256);
  ASSERT_EQ(set_char_maps_speller(sp, a, b), 1);
  char word[] = "ZeBRa";
  map_bytes_speller(sp->map_to, word);
  // map_to turns second into first, so the capitals become small letters; letters without a pair,
  // such as e and a, pass unchanged.
  EXPECT_STREQ(word, "zebra");
  map_bytes_speller(sp->map_from, word);
  // map_from goes the other way. The final a stays small because A and a were not paired.
  EXPECT_STREQ(word, "ZEBRa");
  // A word enters a user dictionary through map_to; the caller's text stays.
  const uint32_t pos = new_user_dic_speller(sp);
  const char typed[] = "OKAPI";
  EXPECT_EQ(add_word_user_dic_speller(sp, pos, typed), 1);
  EXPECT_STREQ(typed, "OKAPI");
  EXPECT_EQ(write_user_dic_speller(stdout, 7, sp), 0);
  EXPECT_EQ(stream_bytes::written([&](FILE* s) { write_user_dic_speller(s, pos, sp); }),
            "okApi\n");  // 'A' has no mapping
  // Added words: accepted by the word check once added.
  EXPECT_EQ(check_word_speller("wombat", sp), 0);
  // Stored as "wombat", since W and B are mapped on the way in. The check below uses the mapped
  // form.
  EXPECT_EQ(add_word_speller(sp, "WomBat"), 1);
  EXPECT_EQ(add_word_speller(sp, ""), 0);
  // Adding a word switches the option on by itself, so the word check consults the added words
  // from then on.
  EXPECT_EQ(sp->context->uses_ignore, 1);
  EXPECT_EQ(check_word_speller("wombat", sp), 1);
  EXPECT_EQ(check_word_speller("womba", sp), 0);
  free_d_string(a);
  free_d_string(b);
}

// A temporary file holding bytes; returns its path.
static std::string temp_file_of(const std::string& bytes) {
  // The file outlives this function and the caller removes it with unlink.
  std::string path = vizev_testing::temp_path("spelltestXXXXXX");
  const int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  EXPECT_TRUE(stream_bytes::write_file(path, bytes));
  return path;
}

TEST(UserDic, InitFileKeys) {
  fixture_speller f({"cat"});
  // The init file names the parts by path, so the fixture's core is saved first and becomes the
  // core of a second, independent speller.
  const std::string core_path =
      temp_file_of(stream_bytes::written([&](FILE* s) { write_speller_core(s, f.sp->core); }));
  const std::string words_path = temp_file_of("zebra\n\nokapi\n");
  // A binary dictionary file: file tag, type code, then the automaton.
  FILE* t = stream_bytes::stream_of("lemur\n");
  user_dic* d = load_text_user_dic(t, f.sp.get());
  std::fclose(t);
  const std::string bin_path = temp_file_of(stream_bytes::written([&](FILE* s) {
    write_u32(s, 106);
    EXPECT_EQ(write_user_dic(s, d), 1);
  }));
  free_user_dic(d, 0);
  // The user lines may come before the core.
  const std::string text = std::string("user\t") + words_path + "\nbin_user\t" + bin_path +
                           "\ncore\t" + core_path + "\n";
  FILE* in = stream_bytes::stream_of(text);
  speller_own sp(read_speller_with_init_file(in));
  std::fclose(in);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(count_user_dics_speller(sp.get()), 2u);
  // Dictionaries named in an init file are active at once, with no separate call.
  EXPECT_EQ(sp->user_dics->nb_active, 2u);
  for (const char* word : {"zebra", "okapi", "lemur"})
    EXPECT_EQ(check_user_dics_speller(word, sp.get()), 1) << word;
  EXPECT_EQ(check_user_dics_speller("cat", sp.get()), 0);
  EXPECT_NE(sp->fso, sp->core->main_fso);  // the searched union
  for (const char* key : {"user", "bin_user"}) {
    recording_handler rec;
    // The user line stands before a valid core line, so the failure comes from the missing
    // dictionary alone, and it fails the whole load instead of being skipped.
    const std::string missing = std::string(key) + "\t/nonexistent/dic\ncore\t" + core_path + "\n";
    FILE* m = stream_bytes::stream_of(missing);
    EXPECT_EQ(read_speller_with_init_file(m), nullptr);
    std::fclose(m);
    EXPECT_TRUE(rec.saw(MV_ERROR, "I can't open the user dictionary /nonexistent/dic."));
  }
  unlink(core_path.c_str());
  unlink(words_path.c_str());
  unlink(bin_path.c_str());
}

TEST(UserDic, WordsFromTexts) {
  fixture_speller f({"cat"});
  edit_phase(f, 0);
  speller* sp = f.sp.get();
  ASSERT_NE(sp->tokenizer, nullptr);
  EXPECT_EQ(sp->tokenizer->kind, 234338u);
  EXPECT_EQ(sp->tokenizer2->kind, 2343389u);
  // Commas, the exclamation mark and the brackets are split off by the tokenizer, and "a+b" adds
  // no word. The list below comes out in sorted order, not in that of the text.
  FILE* in = stream_bytes::stream_of("zebra, okapi!\n\n(lemur) a+b\n");
  EXPECT_EQ(add_words_from_text_speller(sp, in), 1);
  std::fclose(in);
  // The speller had no current dictionary, so adding the words made one, selected it and activated
  // it; the correction below already finds "zebra".
  EXPECT_EQ(current_user_dic_speller(sp), 0u);
  EXPECT_EQ(stream_bytes::written([&](FILE* s) { write_current_user_dic_speller(s, sp); }),
            "lemur\nokapi\nzebra\n");
  EXPECT_EQ(f.correct("zebrra").count("zebra"), 1u);
  in = stream_bytes::stream_of("gnu\n");
  // There is no dictionary 4. The refusal leaves the stream unread, as the next call gets "gnu"
  // from the same stream.
  EXPECT_EQ(add_words_from_text_to_user_dic_speller(4, sp, in), 0);
  EXPECT_EQ(add_words_from_text_to_user_dic_speller(0, sp, in), 1);
  std::fclose(in);
  EXPECT_EQ(check_user_dics_speller("gnu", sp), 1);
}

namespace {

// The words (band 0) of every path of a speller's searched automaton.
std::set<std::string> searched_words_of(speller* sp) {
  // Walks each path of the automaton that the search uses and collects the words in a set, so that
  // a union can be compared as a whole and not just by trying some words.
  std::set<std::string> words;
  fso_path_iter* it = new_fso_path_iter(1000);
  d_string* out = new_d_string(64);
  d_string* scratch = new_d_string(16);
  for (uint32_t t = first_fso_path_iter(it, sp->fso, 0); t != FSO_NONE;
       t = next_fso_path_iter(it, sp->fso)) {
    EXPECT_EQ(path_to_string_fso(out, scratch, it, sp->fso, ":", "."), 1);
    // Steps "letter:code." : the letters are the first byte of each step.
    const std::string text(get_d_string(out), length_d_string(out));
    std::string w;
    // k stands at the start of a step, so text[k] is its letter and the code after the colon is
    // skipped: "c:c.a:a.t:t" gives "cat". The break is needed because npos + 1 wraps to 0 and
    // would start the text again. The words must not contain a full stop.
    for (size_t k = 0; k < text.size(); k = text.find('.', k) + 1) {
      w += text[k];
      if (text.find('.', k) == std::string::npos) break;
    }
    words.insert(w);
  }
  free_d_string(scratch);
  free_d_string(out);
  free_fso_path_iter(&it);
  return words;
}

std::string random_speller_word(std::mt19937& rng) {
  // The letter z is left out, and the union test relies on it: a drawn word with a z added can't
  // be a drawn word itself, and "zebra" can't turn up by chance.
  static const std::string letters = "abcdegklmnorst";
  std::string w(2 + rng() % 5, 'a');
  for (char& c : w) c = letters[rng() % letters.size()];
  return w;
}

}  // namespace

// Compares the union made at activation with a plain set union, for each choice out of four random
// dictionaries, and then checks that the search and a later added word see the same union.
TEST(UserDic, UnifiedUnionIsTheSetUnion) {
  std::mt19937 rng(106);
  std::set<std::string> main_words;
  while (main_words.size() < 25) main_words.insert(random_speller_word(rng));
  fixture_speller f(std::vector<std::string>(main_words.begin(), main_words.end()));
  edit_phase(f, 0);
  speller* sp = f.sp.get();
  EXPECT_EQ(searched_words_of(sp), main_words);
  std::vector<std::set<std::string>> dics(4);
  for (auto& d : dics) {
    while (d.size() < 8) d.insert(random_speller_word(rng));
    std::string text;
    for (const std::string& w : d) text += w + "\n";
    FILE* in = stream_bytes::stream_of(text);
    load_user_dic_speller(sp, in);
    std::fclose(in);
  }
  EXPECT_EQ(activate_user_dic_unified_speller(sp, 4), 0);
  // The bits of round say which dictionaries are active: 5 is binary 101, so 0 and 2. The sixteen
  // rounds cover each subset, including the empty one.
  for (uint32_t round = 0; round < 16; ++round) {
    // Starts each round from nothing active. Deactivating a dictionary that is not active also
    // returns 1, as in round 0.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(deactivate_user_dic_speller(sp, i), 1);
    EXPECT_EQ(sp->fso, sp->core->main_fso);
    std::set<std::string> want = main_words;
    for (uint32_t i = 0; i < 4; ++i) {
      if ((round >> i & 1u) == 0) continue;
      EXPECT_EQ(activate_user_dic_unified_speller(sp, i), 1);
      want.insert(dics[i].begin(), dics[i].end());
    }
    if (round == 0) {
      EXPECT_EQ(sp->fso, sp->core->main_fso);
      continue;
    }
    // One automaton made at once, not a lazy union over the main one.
    EXPECT_NE(sp->fso, sp->core->main_fso);
    EXPECT_EQ(sp->fso->reset, nullptr);
    EXPECT_EQ(searched_words_of(sp), want) << "round " << round;
    // Activating again changes nothing.
    FSOBJECT* before = sp->fso;
    // The lowest set bit is the first active dictionary, for example 1 in round 6. __builtin_ctz
    // is undefined for 0, but round 0 has already left the loop body by continue.
    const uint32_t first = static_cast<uint32_t>(__builtin_ctz(round));
    EXPECT_EQ(activate_user_dic_unified_speller(sp, first), 1);
    EXPECT_EQ(sp->fso, before);
  }
  // Words found only in a user dictionary are corrected to.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(activate_user_dic_unified_speller(sp, i), 1);
  size_t tried = 0;
  for (const auto& d : dics)
    for (const std::string& w : d) {
      // Words that are in the main dictionary as well would be suggested without the union, so
      // they prove nothing here.
      if (main_words.count(w) != 0) continue;
      const std::string typed = w + "z";  // one insertion
      EXPECT_EQ(f.correct(typed.c_str()).count(w), 1u) << typed;
      ++tried;
    }
  // Keeps the loop from passing without having tested much. Of the 32 words drawn, those shared
  // with the main dictionary were skipped.
  EXPECT_GT(tried, 20u);
  // A word added to an active dictionary reaches the union, and a word of no
  // dictionary is never suggested.
  EXPECT_EQ(f.correct("zebrra").count("zebra"), 0u);
  EXPECT_EQ(add_word_user_dic_speller(sp, 2, "zebra"), 1);
  // The union is made anew after the addition, and again as a complete automaton rather than a
  // lazy one.
  EXPECT_EQ(sp->fso->reset, nullptr);
  std::set<std::string> all = main_words;
  for (const auto& d : dics) all.insert(d.begin(), d.end());
  all.insert("zebra");
  EXPECT_EQ(searched_words_of(sp), all);
  EXPECT_EQ(f.correct("zebrra").count("zebra"), 1u);
  EXPECT_EQ(check_user_dics_speller("zebra", sp), 1);
}

TEST(UserDic, UnifiedUnionOfAutomataWithDefaultTransitions) {
  fixture_speller f({"cat"});
  speller* sp = f.sp.get();
  FILE* in = stream_bytes::stream_of("okapi\n");
  const uint32_t pos = load_user_dic_speller(sp, in);
  std::fclose(in);
  // A dictionary automaton that names a default band is joined by the
  // default-aware union (no default symbol occurs in its words).
  FSOBJECT* words = sp->user_dics->dics[pos]->fso;
  // Written straight into the automaton's properties, before activation, because the kind of union
  // is chosen when the union is made.
  words->props(words)->default_band = 0;
  recording_handler rec;
  EXPECT_EQ(activate_user_dic_unified_speller(sp, pos), 1);
  EXPECT_FALSE(rec.saw(MV_ERROR));
  EXPECT_NE(sp->fso, sp->core->main_fso);
  EXPECT_EQ(searched_words_of(sp), (std::set<std::string>{"cat", "okapi"}));
}

TEST(UserDic, ActivateCurrentInTheSetOnly) {
  fixture_speller f({"cat"});
  speller* sp = f.sp.get();
  activate_current_user_dic_speller(sp);  // no dictionary: nothing
  EXPECT_EQ(sp->user_dics->nb_active, 0u);
  FILE* in = stream_bytes::stream_of("okapi\nwombat\n");
  const uint32_t pos = load_user_dic_speller(sp, in);
  std::fclose(in);
  activate_current_user_dic_speller(sp);  // none is current: nothing
  EXPECT_EQ(user_dic_active_speller(pos, sp), 0u);
  EXPECT_EQ(select_user_dic_speller(sp, pos), 1);
  // Deactivating doesn't change which dictionary is current, so being current and being active are
  // separate states. The call tested below acts on the current one.
  EXPECT_EQ(deactivate_user_dic_speller(sp, pos), 1);
  EXPECT_EQ(current_user_dic_speller(sp), pos);  // no other active: stays
  EXPECT_EQ(sp->fso, sp->core->main_fso);
  activate_current_user_dic_speller(sp);
  EXPECT_EQ(user_dic_active_speller(pos, sp), 1u);
  EXPECT_EQ(sp->user_dics->nb_active, 1u);
  // The word check sees the dictionary through the set's union, while suggestions go by the
  // searched automaton. After this call the two differ: "wombat" is accepted by the check but
  // isn't in what is searched.
  EXPECT_EQ(check_user_dics_speller("wombat", sp), 1);
  EXPECT_EQ(sp->fso, sp->core->main_fso);  // the searched automaton is not rebuilt
  activate_current_user_dic_speller(sp);   // again: nothing changes
  EXPECT_EQ(sp->user_dics->nb_active, 1u);
}

TEST(Speller, AddedWordsTable) {
  fixture_speller f({"cat"});
  speller* sp = f.sp.get();
  AT_L13* words = init_at_l13(100);
  ASSERT_NE(words, nullptr);
  // State 0 has to exist before the paths below can start from it.
  add_state_atl13(words);
  for (const char* w : {"emu", "gnu", "yak"}) ASSERT_NE(add_path_tree_atl13(words, 0, w, 5), 0);
  AT_TAB_L13* tab = at_tab_l13_of_at_l13(words);
  // The table is a separate object made from the automaton, which can be freed before the table is
  // used.
  free_at_l13(words, 0);
  ASSERT_NE(tab, nullptr);
  // Takes a count on the table for the speller, which holds it from the next line on.
  ref_take_unowned(tab->refcount, tab->owner);
  sp->added_words_table = tab;                  // as a memory image would carry it
  EXPECT_EQ(check_word_speller("gnu", sp), 0);  // not consulted without uses_ignore
  sp->context->uses_ignore = 1;
  struct row {
    const char* word;
    int accepted;
  };
  for (const row& r : {row{"emu", 1}, row{"gnu", 1}, row{"yak", 1}, row{"gn", 0}, row{"gnus", 0},
                       row{"cat", 1}, row{"dog", 0}}) {
    EXPECT_EQ(check_word_speller(r.word, sp), r.accepted) << r.word;
    // The two checks differ for "cat": the word check accepts it from the main dictionary, while
    // the check of added words looks at these alone.
    EXPECT_EQ(check_added_words_speller(r.word, sp), r.accepted && std::string(r.word) != "cat")
        << r.word;
  }
  // Once words are added at run time, they are consulted instead.
  EXPECT_EQ(add_word_speller(sp, "okapi"), 1);
  EXPECT_EQ(check_added_words_speller("okapi", sp), 1);
  // "gnu" is still in the table, but the table is no longer looked at once a word has been added
  // at run time: the two sources are not combined.
  EXPECT_EQ(check_added_words_speller("gnu", sp), 0);
}
