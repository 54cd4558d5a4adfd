// Tests of the speller engine record (the cursor with which words are added
// to user dictionaries, the buffer of the word check's case-folded
// look-ups) and of the spellers' memory reports, each checked against the
// sizes of the members the test itself made.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map_fso_image.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_engine.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/tests/query_speller_fixture.h"
#include "mvspell/user_dic.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "testing/stream_bytes.h"

namespace {

using query_speller_fixture::kWords;
using query_speller_fixture::words_speller;

// Rounds up to a multiple of eight and leaves a multiple as it is: 17 gives (17 + 7) / 8 * 8 = 24,
// while 16 stays 16. The engine report is expected to count the string buffer's capacity this way.
uint64_t round8(uint64_t n) { return (n + 7) / 8 * 8; }

uint64_t fso_bytes(FSOBJECT* f) { return f->serializedSize(f); }

// Uses capacity rather than size, because reserved elements take memory too. Only the vector's own
// block is counted: where the elements are vectors themselves, their blocks have to be added one
// by one, as the word engine test does for `input`.
template <class V>
uint64_t bytes_of(const V& v) {
  return v.capacity() * sizeof(typename V::value_type);
}

// A report's text and the total its function returned.
template <class F>
std::pair<std::string, uint64_t> report(F print) {
  // Set by reference while the stream is being written, so the pair must be built after `written`
  // has returned.
  uint64_t total = 0;
  const std::string text = stream_bytes::written([&](FILE* f) { total = print(f); });
  return {text, total};
}

// The number after `label` on the first line that starts with it, or -1.
long long value_after(const std::string& text, const std::string& label) {
  std::istringstream in(text);
  // The labels passed in end with a colon or a colon and a space, so "ds:" does not match the line
  // of "ds3:". `stoll` stops at the first character that is not a digit, which lets a number be
  // followed by a full stop.
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, label.size(), label) == 0) return std::stoll(line.substr(label.size()));
  return -1;
}

// Reads the dictionary back through its own word listing, one word a line. Collecting into a set
// makes the comparison independent of the order in which the words are written.
std::set<std::string> words_of(const user_dic* d) {
  const std::string text = stream_bytes::written([d](FILE* f) { write_words_user_dic(f, d); });
  std::istringstream in(text);
  std::set<std::string> words;
  for (std::string w; std::getline(in, w);) words.insert(w);
  return words;
}

TEST(SpellerEngine, WordsAreAddedWithTheCursorOfTheChangedAutomaton) {
  speller_own sp(words_speller(kWords));
  speller_engine* e = sp->engine;
  ASSERT_NE(e, nullptr);
  // No cursor exists until the first word is added. From then on `cursor_fso` tells which
  // automaton the cursor belongs to.
  EXPECT_EQ(e->cursor, nullptr);
  const uint32_t a = new_user_dic_speller(sp.get()), b = new_user_dic_speller(sp.get());
  const user_dic_set* set = sp->user_dics;
  // The test's own record of what each dictionary should hold, keyed by its position in the set.
  std::map<uint32_t, std::set<std::string>> added;
  auto add = [&](uint32_t position, const char* word) {
    // A failed ASSERT leaves only this lambda, not the test, and the word is then not recorded as
    // added.
    ASSERT_EQ(add_word_user_dic_speller(sp.get(), position, word), 1);
    added[position].insert(word);
  };
  add(a, "zebra");
  EXPECT_EQ(e->cursor_fso, set->dics[a]->fso);
  // A second word for the same automaton must reuse the cursor, so the pointer itself is compared,
  // not just the automaton it is for.
  void* kept = e->cursor;
  add(a, "zebras");
  EXPECT_EQ(e->cursor, kept);
  add(b, "quokka");
  EXPECT_EQ(e->cursor_fso, set->dics[b]->fso);
  // Goes back to the first dictionary after the cursor has moved to the second. The word lists
  // compared below would show a word that had gone into the wrong automaton.
  add(a, "zealot");
  // Both active: the union is an automaton of its own and takes the word
  // too, with a cursor of its own.
  ASSERT_EQ(activate_user_dic_speller(sp.get(), a), 1);
  ASSERT_EQ(activate_user_dic_speller(sp.get(), b), 1);
  // With two active dictionaries the union can no longer be the automaton of one of them, which
  // the cursor check after the next word depends on.
  ASSERT_NE(set->union_fso, set->dics[a]->fso);
  add(b, "quince");
  // The word enters the dictionary's own automaton and the union, and the cursor is left on the
  // union.
  EXPECT_EQ(e->cursor_fso, set->union_fso);
  EXPECT_EQ(words_of(set->dics[a]), added[a]);
  EXPECT_EQ(words_of(set->dics[b]), added[b]);
  // The first four words were added before the dictionaries were activated and "quince" after it,
  // so the union must hold both those it was built from and those added later.
  for (const char* w : {"zebra", "zebras", "zealot", "quokka", "quince"})
    EXPECT_EQ(check_user_dics_speller(w, sp.get()), 1) << w;
  // Shares its first two letters with "quokka" and "quince" but was never added, so a shared
  // prefix must not be enough.
  EXPECT_EQ(check_user_dics_speller("quail", sp.get()), 0);
  // The cursor keeps the union alive after the dictionary that made it is
  // removed; the next word moves it.
  ASSERT_EQ(remove_user_dic_speller(sp.get(), b), 1);
  add(a, "zenith");
  EXPECT_EQ(words_of(set->dics[a]), added[a]);
}

TEST(SpellerEngine, CapitalsAreFoldedInItsBuffer) {
  speller_own sp(words_speller(kWords));
  EXPECT_EQ(check_word_speller("QUICK", sp.get()), 1);
  // The folded form stays in the buffer after the call. The next look-up replaces it rather than
  // appending to it.
  EXPECT_STREQ(get_d_string(sp->engine->buffer), "quick");
  EXPECT_EQ(check_word_speller("Brown", sp.get()), 1);
  EXPECT_STREQ(get_d_string(sp->engine->buffer), "brown");
  // Folding changes only the case: "browns" is still looked up as a whole word, and finding
  // "brown" does not accept it.
  EXPECT_EQ(check_word_speller("BROWNS", sp.get()), 0);
}

TEST(SpellerMemory, EngineReport) {
  speller_own sp(words_speller(kWords));
  const speller_engine* e = sp->engine;
  // The record, its string header and the string's rounded buffer. No word is added to a user
  // dictionary in this test, so there is no cursor to account for.
  const uint64_t size = sizeof(speller_engine) + sizeof(d_string) + round8(e->buffer->capacity);
  const auto [text, total] = report([e](FILE* f) { return display_memory_speller_engine(f, e); });
  EXPECT_EQ(text, "SPELLER ENGINE SIZE: " + std::to_string(size) + "\n");
  EXPECT_EQ(total, size);
}

TEST(SpellerMemory, WordEngineReportCountsItsBuffers) {
  speller_own sp(words_speller(kWords));
  speller_output out;
  // Correcting a misspelled word first makes the engine's work vectors grow. On an unused engine
  // many comparisons below could hold merely as zero against zero.
  ASSERT_GT(correct_word_speller(&out, false, ',', "quikc", sp.get(), nullptr, nullptr), 0u);
  const speller_word_engine* e = sp->word_engine;
  // The outer blocks first. The loop then adds the block of each inner vector, which the outer
  // capacity does not include.
  uint64_t input = bytes_of(e->input) + bytes_of(e->input_final);
  for (const auto& arcs : e->input) input += bytes_of(arcs);
  const std::vector<std::pair<std::string, uint64_t>> lines = {
      {"fso_input: ", input},
      {"spell_aut: ", bytes_of(e->trace)},
      {"dl:", bytes_of(e->depth)},
      {"ds:", bytes_of(e->ds)},
      {"d2s:", bytes_of(e->d2s)},
      {"ds3:", bytes_of(e->ds3)},
      {"ds4:", bytes_of(e->ds4)},
      {"heap:", bytes_of(e->heap)},
      {"loc and direct access: ", bytes_of(e->dict_arcs) + bytes_of(e->input_arcs)}};
  const auto [text, total] =
      report([e](FILE* f) { return display_memory_speller_word_engine(f, e); });
  uint64_t sum = 0;
  for (const auto& [label, size] : lines) {
    EXPECT_EQ(value_after(text, label), static_cast<long long>(size)) << label;
    sum += size;
  }
  // Makes sure the correction really filled buffers, so that the equalities above compare
  // something.
  EXPECT_GT(input, 0u);
  EXPECT_GT(bytes_of(e->heap), 0u);
  EXPECT_EQ(text.rfind("MEMORY FOR SPELLER_WORD_ENGINE.\n", 0), 0u);
  // The total is the sum of the buffer lines alone; the size of the engine structure itself is not
  // part of it.
  EXPECT_EQ(value_after(text, "END OF MEMORY FOR SPELLER_WORD_ENGINE.TOTAL: "),
            static_cast<long long>(sum));
  EXPECT_EQ(total, sum);
}

TEST(SpellerMemory, UserDicSetReport) {
  speller_own sp(words_speller(kWords));
  // The dictionaries are created in this order and get positions 0, 1 and 2, the numbers the
  // expected report lines begin with.
  const std::vector<std::vector<const char*>> words = {
      {"zebra", "zeal"}, {"quokka"}, {"wombat", "walrus", "weasel"}};
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t at = new_user_dic_speller(sp.get());
    for (const char* w : words[i]) ASSERT_EQ(add_word_user_dic_speller(sp.get(), at, w), 1);
  }
  const user_dic_set* set = sp->user_dics;
  // Works out the expected report from the set as it stands at each call, since activating and
  // removing dictionaries changes the pair set, the union and the vectors. The caller says whether
  // the union is a separate automaton, as counting a shared one here would count it twice.
  auto expect_report = [&](bool union_counted, const std::set<uint32_t>& present) {
    SCOPED_TRACE(testing::Message() << "union counted " << union_counted);
    uint64_t structure = sizeof(user_dic_set) + set->dics.capacity() * sizeof(user_dic*) +
                         set->active_flags.capacity();
    if (set->pairs != nullptr) structure += size_pair_lset_image(set->pairs);
    if (union_counted) structure += fso_bytes(set->union_fso);
    std::string lines;
    uint64_t total = structure;
    // A `std::set` is walked in ascending order, so the lines come out by position.
    for (uint32_t i : present) {
      const uint64_t n = sizeof(user_dic) + fso_bytes(set->dics[i]->fso);
      lines += std::to_string(i) + "\t" + std::to_string(n) + ".\n";
      total += n;
    }
    const auto [text, returned] =
        report([set](FILE* f) { return display_memory_user_dic_set(f, set); });
    EXPECT_EQ(text, "MEMORY FOR USER_DIC_SET.\nThe structure itself:" + std::to_string(structure) +
                        ".\nFOR EACH USER DICTIONARY:\n" + lines +
                        "Total for USER_DIC_SET:" + std::to_string(total) + ".\n");
    EXPECT_EQ(returned, total);
  };
  expect_report(false, {0, 1, 2});
  // One active dictionary: the union is its own automaton, counted once.
  ASSERT_EQ(activate_user_dic_speller(sp.get(), 0), 1);
  ASSERT_EQ(set->union_fso, set->dics[0]->fso);
  expect_report(false, {0, 1, 2});
  ASSERT_EQ(activate_user_dic_speller(sp.get(), 2), 1);
  ASSERT_NE(set->pairs, nullptr);
  expect_report(true, {0, 1, 2});
  // A removed dictionary leaves its slot and no line.
  ASSERT_EQ(remove_user_dic_speller(sp.get(), 1), 1);
  // The removed dictionary was not active, so the union of 0 and 2 is still counted. Dictionary 2
  // keeps its number instead of moving down to 1.
  expect_report(true, {0, 2});
}

TEST(SpellerMemory, SpellerReportSumsItsParts) {
  speller_own sp(words_speller(kWords));
  // One word in a user dictionary and one in the speller's own added words, so that both parts
  // have something to report.
  ASSERT_EQ(add_word_current_user_dic_speller(sp.get(), "zebra"), 1);
  ASSERT_EQ(add_word_speller(sp.get(), "okapi"), 1);
  const speller_core* core = sp->core;
  ASSERT_NE(core->fcheck, nullptr);
  const uint64_t core_total = sizeof(speller_core) + fso_bytes(core->main_fso) +
                              serialized_size_gene_map_fso(core->gene_map) +
                              serialized_size_at_dir_13(core->fcheck);
  const auto [core_text, core_returned] =
      report([core](FILE* f) { return display_memory_speller_core(f, core); });
  EXPECT_EQ(value_after(core_text, "TOTAL MEMORY OF SPELLER CORE:"),
            static_cast<long long>(core_total));
  EXPECT_EQ(core_returned, core_total);
  // The speller's report is its parts' reports in order, then the total.
  const speller* s = sp.get();
  const auto [engine_text, engine_total] =
      report([s](FILE* f) { return display_memory_speller_engine(f, s->engine); });
  const auto [word_text, word_total] =
      report([s](FILE* f) { return display_memory_speller_word_engine(f, s->word_engine); });
  const auto [dics_text, dics_total] =
      report([s](FILE* f) { return display_memory_user_dic_set(f, s->user_dics); });
  // The added words count towards the total although the report has no line for them, so the total
  // is larger than the sum of the printed parts.
  const uint64_t total = sizeof(speller) + core_total + engine_total + word_total + dics_total +
                         mem_size_at_l13(s->added_words);
  const auto [text, returned] = report([s](FILE* f) { return display_memory_speller(f, s); });
  EXPECT_EQ(text, "MEMORY USAGE FOR SPELLER:\nthe structure:" + std::to_string(sizeof(speller)) +
                      "\n" + core_text + engine_text + word_text + dics_text +
                      "TOTAL SPELLER: " + std::to_string(total) + ".\n");
  EXPECT_EQ(returned, total);
}

TEST(SpellerMemory, AReportThatCannotBePrintedGivesZero) {
  speller_own sp(words_speller(kWords));
  // Opened for reading only: the stream is valid, but every write to it fails.
  file_own f(std::fopen("/dev/null", "r"));
  ASSERT_NE(f, nullptr);
  // A failed print gives zero, not the part summed so far. A real report cannot be zero, since it
  // includes the size of the structure.
  EXPECT_EQ(display_memory_speller_engine(f.get(), sp->engine), 0u);
  EXPECT_EQ(display_memory_speller(f.get(), sp.get()), 0u);
}

}  // namespace
