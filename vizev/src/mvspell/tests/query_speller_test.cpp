// Tests of the query spelling stack: the query speller context, the result
// and its lattice, thread, multi and rule spellers, the query speller's
// files and description, and correct_query (also from several threads).
#include "mvspell/query_speller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvltk/lang_id.h"
#include "mvspell/cspeller.h"
#include "mvspell/multi_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/rule_speller.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_dictionary.h"
#include "mvspell/speller_phase.h"
#include "mvspell/tests/query_speller_fixture.h"
#include "mvspell/thesaurus_speller.h"
#include "mvspell/thread_speller.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/thesaurus/thesaurus.h"
#include "mvtkzo/case.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/case_mapping.h"
#include "testing/prefix_cuts.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;
using vizev_testing::temp_path;
using namespace query_speller_fixture;

// ---- context ----

TEST(QuerySpellerContext, ConfigurationText) {
  // Loads a context from text, checks how values are parsed, then writes it in binary form and
  // reads it back to see which fields the file carries.
  recording_handler rec;
  const std::string p =
      write_text("ctx.txt",
                 "BLOCKING_CHAR: .\nLANGUAGES:en,fr\nAPPLY_SPECIAL_DICTIONARIES:0\n"
                 "MIN_WORD_LENGTH_SPELLING: 3x\nlower case line\n");
  query_speller_context* c = load_from_config_file_query_speller_context(p.c_str());
  ASSERT_NE(c, nullptr);
  // The blank after the colon of BLOCKING_CHAR belongs to the value, so both the blank and the dot
  // become blocking characters.
  EXPECT_EQ(c->blocking_chars[' '], 1);
  EXPECT_EQ(c->blocking_chars['.'], 1);
  EXPECT_EQ(c->blocking_chars['a'], 0);
  const std::vector<int32_t> want = {language_id_of_name("en"), language_id_of_name("fr"),
                                     LANGUAGE_LIST_END};
  EXPECT_EQ(c->language_list, want);
  EXPECT_EQ(c->apply_special_dictionaries, 0);
  // The value was " 3x": the leading blank is skipped and the number ends at the first character
  // that is not a digit. The length is set in the context and in its options alike.
  EXPECT_EQ(c->min_word_length, 3);
  EXPECT_EQ(c->options->min_word_length, 3);
  // Neither the trailing x nor the line in lower case letters raises a message.
  EXPECT_EQ(rec.count(), 0u);

  // A blank after the comma makes an unknown name (id 0); an empty list
  // holds the end marker only; the last line wins.
  const std::string q = write_text("ctx2.txt", "LANGUAGES:en, fr\nLANGUAGES:\n");
  query_speller_context* d = load_from_config_file_query_speller_context(q.c_str());
  ASSERT_NE(d, nullptr);
  // Two blanks stand in the message: one is part of its text, the other is the first character of
  // the name " fr".
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown language:  fr."));
  EXPECT_EQ(d->language_list, std::vector<int32_t>{LANGUAGE_LIST_END});
  EXPECT_EQ(d->nb_languages, 0u);
  free_query_speller_context(d, 0);

  // Round trip: stored fields come back, the switches at their defaults.
  c->encoding = 85;
  c->protect_dotted_words = 0;
  c->spell_digit_words = 1;
  c->own_spellers_only = 1;
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { write_query_speller_context(f, c); });
  FILE* f = stream_bytes::stream_of(bytes);
  query_speller_context* back = read_query_speller_context(f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(0, std::memcmp(back->blocking_chars, c->blocking_chars, 256));
  EXPECT_EQ(back->language_list, want);
  EXPECT_EQ(back->own_spellers_only, 1);
  EXPECT_EQ(back->apply_special_dictionaries, 0);
  EXPECT_EQ(back->min_word_length, 3);
  // The three fields above are in the file. These three are not: they were set to 85, 0 and 1
  // before writing and come back as 0, 1 and 0.
  EXPECT_EQ(back->encoding, 0);
  EXPECT_EQ(back->protect_dotted_words, 1);
  EXPECT_EQ(back->spell_digit_words, 0);
  free_query_speller_context(back, 0);
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      bytes, [](FILE* s) { return read_query_speller_context(s); },
      [](query_speller_context* x) { free_query_speller_context(x, 0); }));
  free_query_speller_context(c, 0);
  c = new_query_speller_context();
  // The options are freed before the pointer is cleared, as the context would no longer reach
  // them. Without options the getter answers 0 instead of reading through the null pointer.
  free_rspeller_options(c->options, 0);
  c->options = nullptr;
  EXPECT_EQ(get_plain_spelling_query_speller_context(c), 0);
  free_query_speller_context(c, 0);
}

// Says which queries are left alone as a whole. One letter before the dot is not enough (a.bc),
// capitals do not count (AB.CD), and with two dotted words the order matters: "ab.cd x.yz" is open
// to correction, "x.yz ab.cd" is not.
TEST(QuerySpellerContext, ProtectedQueries) {
  query_speller_context* c = new_query_speller_context();
  struct row {
    const char* query;
    int protect;
  } rows[] = {{"ab.cd", 1}, {"a.bc", 0},       {"find x.yz", 0}, {"ab.cd x.yz", 0},
              {"AB.CD", 0}, {"v1.2 notes", 1}, {"plain", 0},     {"x.yz ab.cd", 1}};
  for (const row& r : rows) EXPECT_EQ(protected_query_speller(r.query, c), r.protect) << r.query;
  set_protect_dotted_words_query_speller_context(c, 0);
  EXPECT_EQ(protected_query_speller("ab.cd", c), 0);
  // Protection of dotted words is still switched off here, so the result for "what?" comes from
  // the blocking character alone.
  set_blocking_chars_query_speller_context(c, "?");
  EXPECT_EQ(protected_query_speller("what?", c), 1);
  EXPECT_EQ(protected_query_speller("what", c), 0);
  free_query_speller_context(c, 0);
}

// ---- result and lattice ----

TEST(QuerySpelling, ScoresCaseAndDrops) {
  // The priority is 100 minus the cost in hundredths, rounded: 12.3 gives 88 and 29 gives 71.
  // Rounding matters at the edges, since cutting 99.5 down to 99 would leave 1 instead of 0.
  EXPECT_EQ(priority_of_cost_rspeller(0.123f), 88);
  EXPECT_EQ(priority_of_cost_rspeller(0.995f), 0);
  EXPECT_EQ(priority_of_cost_rspeller(0.29f), 71);
  EXPECT_EQ(priority_of_cost_rspeller(0.0f), 100);

  // The suggestion comes in lower case and takes over the capitals of what was typed, also when
  // the blank has moved ("NE WYORK"). In NEW YROK the correct word stays in capitals while the
  // misspelled one gets a capital first letter; the single word BRWN comes back in capitals
  // throughout.
  struct row {
    const char* original;
    const char* suggestion;
    const char* restored;
  } rows[] = {{"teh", "the", "the"},
              {"Teh", "the", "The"},
              {"NEW YORK", "new york", "NEW YORK"},
              {"NEW YROK", "new york", "NEW York"},
              {"New Yrok", "new york", "New York"},
              {"BRWN", "brown", "BROWN"},
              {"NE WYORK", "new york", "NEW YORK"}};
  for (const row& r : rows) {
    std::string s = r.suggestion;
    restore_case_query_spelling(&s, r.original);
    EXPECT_EQ(s, r.restored) << r.original;
  }

  query_spelling* q = new_query_spelling();
  q->query = "aa bb cc";
  // Token ranges are given with an end one past the last token, byte ranges with the last byte
  // itself: aa is tokens 0 to 1 and bytes 0 to 1, bb is tokens 1 to 2 and bytes 3 to 4.
  add_correction_query_spelling(q, 0, 1, 0, 1, {"xx"}, {0.1f});
  add_correction_query_spelling(q, 1, 2, 3, 4, {"bb", "bc"}, {0.2f, 0.3f});
  add_correction_query_spelling(q, 2, 3, 6, 7, {"zz"}, {0.4f});
  set_speller_scores_query_spelling(q);
  // The second correction goes because its first suggestion, bb, is what the query already says;
  // its further suggestion bc does not save it.
  drop_unchanged_query_spelling(q);
  ASSERT_EQ(nb_corrections_query_spelling(q), 2u);
  std::string t;
  EXPECT_EQ(suggestion_query_spelling(&t, 1, 0, q), 1);
  EXPECT_EQ(t, "zz");
  EXPECT_EQ(start_query_spelling(1, q), 6);
  // Scores were set before the drop and move along with their corrections: index 1 is now the
  // former third one, whose cost of 0.4 gives 60.
  EXPECT_EQ(score_query_spelling(1, 0, q), 60);
  EXPECT_EQ(score_query_spelling(0, 0, q), 90);
  EXPECT_EQ(count_tokens_query_spelling(q, 2), 0u);
  EXPECT_EQ(token_query_spelling(&t, 2, q), 0);
  EXPECT_EQ(token_query_spelling(&t, 0, q), 1);
  EXPECT_EQ(t, "aa");
  free_query_spelling(q, 0);
}

// Feeds a hand-made lattice with overlapping candidates and checks which spans survive selection,
// in which order they are listed and what their alternatives carry.
TEST(QueryCorrection, SelectsSpans) {
  query_correction* c = new_query_correction();
  c->query = "a b c d";
  c->nb_tokens = 4;
  // One pair of start and last byte per token: the four letters stand at bytes 0, 2, 4 and 6 and
  // are one byte long. The covered table below likewise needs one element per token.
  c->token_offsets = {0, 0, 2, 2, 4, 4, 6, 6};
  c->covered.assign(4, 0);
  // Same joined text over the same tokens: kept once.
  add_phrase_candidate_query_correction(c, 0, 1, {"ab", ""}, 5, 0, 0, 0.0f);
  add_phrase_candidate_query_correction(c, 0, 1, {"ab", ""}, 4, 0, 0, 0.0f);
  add_word_candidate_query_correction(c, 3, "dd", 7000, 0, 0, 0.3f, 1);
  add_word_candidate_query_correction(c, 3, "de", 7100, 0, 0, 0.29f, 1);
  // Unflagged one-token candidates are never selected.
  add_word_candidate_query_correction(c, 2, "cc", 9000, 0, 0, 0.1f, 0);
  // Over 2..3 (priority 100, after the words) while token 3 already is
  // span 3..3: dropped.
  add_phrase_candidate_query_correction(c, 2, 3, {"cd", ""}, 1, 0, 0, 0.0f);
  // Candidates are taken by priority: the two words at token 3 (7100 and 7000) come before the
  // phrase over 0..1 (500), and the phrase over 2..3 (100) is last.
  select_candidates_query_correction(c, 0);
  // Selection reaches token 3 before tokens 0..1, so the spans have to be put in text order before
  // they are read by index.
  order_spans_query_correction(c);
  ASSERT_EQ(nb_spans_query_correction(c), 2u);
  int32_t a = 0, b = 0;
  span_tokens_query_correction(&a, &b, 0, c);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(nb_alternatives_query_correction(0, c), 1u);
  EXPECT_STREQ(alternative_query_correction(0, 0, c), "ab");
  span_tokens_query_correction(&a, &b, 1, c);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 3);
  span_offsets_query_correction(&a, &b, 1, c);
  EXPECT_EQ(a, 6);
  ASSERT_EQ(nb_alternatives_query_correction(1, c), 2u);
  // Within a span the alternatives are ordered by priority, not by insertion: de with 7100 goes
  // ahead of dd with 7000, although dd was added first.
  EXPECT_STREQ(alternative_query_correction(1, 0, c), "de");
  EXPECT_STREQ(alternative_query_correction(1, 1, c), "dd");
  // Each alternative keeps its candidate's numbers (phrase priorities x 100).
  EXPECT_EQ(alternative_priority_query_correction(0, 0, c), 500);
  EXPECT_EQ(alternative_priority_query_correction(1, 0, c), 7100);
  EXPECT_EQ(alternative_priority_query_correction(1, 1, c), 7000);
  EXPECT_FLOAT_EQ(alternative_distance_query_correction(1, 0, c), 0.29f);
  EXPECT_FLOAT_EQ(alternative_distance_query_correction(1, 1, c), 0.3f);
  EXPECT_EQ(alternative_weight_query_correction(1, 1, c), 0);
  EXPECT_EQ(alternative_value_query_correction(1, 1, c), 0);
  EXPECT_EQ(has_word_position_query_correction("dd", 3, c), 1);
  EXPECT_EQ(has_word_position_query_correction("dd", 2, c), 0);
  free_query_correction(c, 0);
}

// The query folding through a case mapping: mapped characters (ASCII and
// beyond) are replaced, others kept byte for byte.
TEST(QuerySpeller, CaseMappingFoldsUtf8Text) {
  case_mapping* m = new_case_mapping();
  ASSERT_NE(m, nullptr);
  // Capitals and small letters lie 32 apart in ASCII. The mapping gets no entries beyond these and
  // the accented letter below, so blanks, digits and small letters take the path for unmapped
  // characters.
  for (uint32_t c = 'A'; c <= 'Z'; ++c) set_d_int(m->lower, c, static_cast<int32_t>(c + 32));
  set_d_int(m->lower, 0xC9, 0xE9);  // É -> é
  // The string starts with old content to show that the result replaces it instead of being
  // appended. The empty input further down makes the same point: it succeeds and leaves an empty
  // string, not the previous answer.
  std::string out = "stale";
  ASSERT_EQ(map_case_utf8_query_speller(&out, "ÉCOLE de Paris 12", m), 1);
  EXPECT_EQ(out, "école de paris 12");
  ASSERT_EQ(map_case_utf8_query_speller(&out, "", m), 1);
  EXPECT_EQ(out, "");
  free_case_mapping(m, 0);
}

TEST(RuleSpeller, FrequencyReordering) {
  std::vector<float> costs = {0.30f, 0.40f};
  // The second suggestion is more frequent and just 0.10 dearer, so it is placed 0.01 below the
  // first: 0.30 - 0.01 = 0.29. That is enough to swap the priorities, 71 against 70.
  reorder_by_frequency_rspeller(&costs, {10, 20});
  EXPECT_FLOAT_EQ(costs[1], 0.29f);
  EXPECT_EQ(priority_of_cost_rspeller(costs[1]), 71);
  EXPECT_EQ(priority_of_cost_rspeller(costs[0]), 70);
  // Too far apart, or not more frequent: unchanged.
  costs = {0.30f, 0.50f};
  reorder_by_frequency_rspeller(&costs, {10, 20});
  EXPECT_FLOAT_EQ(costs[1], 0.50f);
  costs = {0.30f, 0.40f};
  reorder_by_frequency_rspeller(&costs, {10, 10});
  EXPECT_FLOAT_EQ(costs[1], 0.40f);
  // A rare word does not pass a frequent one that ties with a rarer third.
  costs = {0.20f, 0.20f, 0.25f};
  reorder_by_frequency_rspeller(&costs, {900, 0, 8});
  // The third word is more frequent than the second (8 against 0) but less than the first (8
  // against 900). It therefore moves from 0.25 to 0.20, level with both, and not to 0.19 ahead of
  // them.
  EXPECT_FLOAT_EQ(costs[2], 0.20f);
  EXPECT_EQ(combined_frequency_rspeller(10, 0), 10);
  EXPECT_EQ(combined_frequency_rspeller(0, 7), 7);
  // When both frequencies are present the result lies between them; a zero on either side means
  // that the other one is used as it stands.
  EXPECT_EQ(combined_frequency_rspeller(10, 20), 16);
}

// ---- thread speller ----

TEST(ThreadSpeller, ChecksCorrectsAndRoundTrips) {
  // Covers the word check, the correction of a tokenized text, and the file forms from which a
  // thread speller can be loaded.
  thread_speller* ts = new_thread_speller(words_speller(kWords), nullptr);
  ASSERT_NE(ts, nullptr);
  speller_check_context* ctx = new_speller_check_context();
  // The word list is in lower case, yet capitalized and fully capitalized forms pass too. XIV
  // passes without being in the list, whereas MIX does not.
  struct row {
    const char* word;
    int ok;
  } rows[] = {{"quick", 1}, {"Quick", 1}, {"QUICK", 1}, {"qiuck", 0}, {"XIV", 1}, {"MIX", 0}};
  for (const row& r : rows) EXPECT_EQ(check_word_thread_speller(r.word, ts, ctx), r.ok) << r.word;
  // The last argument decides about words with digits: with 0 they pass without a look at the
  // words, with 1 b2b is checked like others and is unknown.
  EXPECT_EQ(check_word_unless_digits_thread_speller("b2b", ts, ctx, 0), 1);
  EXPECT_EQ(check_word_unless_digits_thread_speller("b2b", ts, ctx, 1), 0);

  sentence* s = new_sentence();
  const char* text = "teh qiuck fox b2b";
  // The sentence is made with the speller's own tokenizer, and the same tokenizer is needed again
  // when it is freed, so the thread speller has to be freed after it.
  tokenize_sentence(s, text, ts->sp->tokenizer);
  query_spelling* out = new_query_spelling();
  const uint32_t n = correct_tokens_thread_speller(out, s, text, ts, 2, 0, 0, ctx, nullptr);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(first_token_query_spelling(0, out), 0);
  // The last token is one past the end: the correction covers token 0 alone and reports 0 and 1.
  // Byte offsets below are different, qiuck being bytes 4 to 8 with the 8 included.
  EXPECT_EQ(last_token_query_spelling(0, out), 1);
  EXPECT_STREQ(out->suggestion_text.c_str() + out->suggestion_offsets[0], "the");
  EXPECT_EQ(start_query_spelling(1, out), 4);
  EXPECT_EQ(end_query_spelling(1, out), 8);

  // The file form round-trips and loads like a bare speller file.
  const std::string bytes = stream_bytes::written([&](FILE* f) {
    // The loader tells the forms of a file apart by these two words, so they are written ahead of
    // the object. They take eight bytes, which the prefix check further down strips again because
    // read_thread_speller starts at the object.
    write_two_u32(f, SPELLER_FILE_TAG, THREAD_SPELLER_TYPE);
    write_thread_speller(f, ts);
  });
  const std::string path = write_text("t.tsp", bytes);
  thread_speller* back = load_thread_speller(path.c_str(), 3);
  ASSERT_NE(back, nullptr);
  // The owner passed to the loader is stored in the speller, and the same number is passed when it
  // is freed.
  EXPECT_EQ(back->owner, 3);
  EXPECT_EQ(check_word_thread_speller("lazy", back, nullptr), 1);
  EXPECT_EQ(check_word_thread_speller("lazzy", back, nullptr), 0);
  free_thread_speller(back, 3);
  const std::string bare =
      write_text("t.sp", stream_bytes::written([&](FILE* f) { write_speller(f, ts->sp); }));
  back = load_thread_speller(bare.c_str(), 0);
  ASSERT_NE(back, nullptr);
  // A plain word speller file gets wrapped in a thread speller; nothing in it describes a compound
  // speller, so csp stays null.
  EXPECT_EQ(back->csp, nullptr);
  free_thread_speller(back, 0);
  // A name with ".ss" inside is read by its type; one ending in ".ss" is
  // taken for a memory image, which this file is not.
  {
    recording_handler rec;
    const std::string inside = temp_path("t.ss.sp"), image = temp_path("t.ss");
    stream_bytes::write_file(inside, bytes);
    stream_bytes::write_file(image, bytes);
    back = load_thread_speller(inside.c_str(), 0);
    EXPECT_NE(back, nullptr);
    free_thread_speller(back, 0);
    EXPECT_EQ(load_thread_speller(image.c_str(), 0), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid memory image.\n"));
  }
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      bytes.substr(8), [](FILE* f) { return read_thread_speller(f); },
      [](thread_speller* x) { free_thread_speller(x, 0); }, true, 40));

  free_query_spelling(out, 0);
  free_sentence(s, ts->sp->tokenizer, 0);
  free_speller_check_context(ctx, 0);
  free_thread_speller(ts, 0);
}

// ---- query speller ----

// A base query speller (empty multi speller, a letters tokenizer, a case
// semantic) saved to a file; its path.
std::string saved_base(const std::string& name) {
  query_speller* qs = new_query_speller();
  qs->multi = new_multi_speller();
  qs->tokenizer = new_from_charset_tokenizer_o("[A-Za-z0-9.]");
  qs->semantic = new_case_semantic();
  const std::string path = temp_path(name);
  EXPECT_EQ(save_query_speller(path.c_str(), qs), 1);
  free_query_speller(qs, 0);
  return path;
}

// Writes the files of a small "en" language in the constructor, loads them through a description
// and holds the resulting query speller until the end of the scope. The tag starts each file name,
// which keeps the files of different tests apart. A load that fails leaves qs null, so tests check
// it before use.
struct english_description {
  query_speller* qs = nullptr;
  // prepare, when given, completes the speller before it is saved.
  explicit english_description(const std::string& tag,
                               const std::function<void(speller*)>& prepare = {}) {
    const std::string base = saved_base(tag + "base.qsp");
    const std::string sp_path = temp_path(tag + "words.sp");
    speller* sp = words_speller(kWords);
    // Runs before the speller is written: the query speller is loaded from the file, and a change
    // made after writing would not reach it.
    if (prepare) prepare(sp);
    EXPECT_TRUE(stream_bytes::write_file(
        sp_path, stream_bytes::written([&](FILE* f) { write_speller(f, sp); })));
    free_speller(sp, 0);
    const std::string excluded = write_text(tag + "excl.txt", "qspell\n");
    const std::string predefined = write_text(tag + "pre.txt", "thx,thanks:thank you\n");
    // The base named by BINDATA has to come before the language line, which adds its speller to
    // it. The comment line and the empty line are passed over.
    const std::string desc = write_text(
        tag + "desc.txt", "# query speller\nBINDATA= " + base + "\n\nen: " + sp_path +
                              ", EXCLUDED_WORDS=" + excluded + ", PREDEFINED=" + predefined + "\n");
    qs = load_txt_query_speller(desc.c_str());
  }
  ~english_description() { free_query_speller(qs, 0); }
};

// A VARIATIONS= file gives the language's thread speller a thesaurus
// speller, completed by USER_VARIATIONS= and USER_PHRASES=.
TEST(QuerySpeller, VariationsLine) {
  // Builds a thesaurus speller file, names it on the language line together with user lists, and
  // checks that both sources take part in finding variations. The end of the test covers files
  // that do not load.
  const std::string base = saved_base("v_base.qsp");
  const std::string sp_path = temp_path("v_words.sp");
  speller* sp = words_speller(kWords);
  EXPECT_TRUE(stream_bytes::write_file(
      sp_path, stream_bytes::written([&](FILE* f) { write_speller(f, sp); })));
  free_speller(sp, 0);
  const std::string phrases = write_text("v_phr.txt", "car/park,1\n");
  classifier* c = new_string_classifier(phrases.c_str(), ',', 1);
  // The phrase list goes over to the thesaurus speller, which releases it when th is freed; c is
  // not freed by itself.
  thsrs_speller* th =
      new_thsrs_speller_from_parts(compile_thesaurus({{"auto", "car"}}, '|', '\n', nullptr), c);
  const std::string th_path = temp_path("v_th.bin");
  EXPECT_TRUE(stream_bytes::write_file(th_path, stream_bytes::written([&](FILE* f) {
                                         write_u32(f, 106);
                                         write_u32(f, THSRS_SPELLER_TYPE);
                                         write_thsrs_speller(f, th);
                                       })));
  free_thsrs_speller(th, 0);
  const std::string user = write_text("v_user.txt", "lorry,truck\n");
  const std::string user_phrases = write_text("v_uphr.txt", "truck/stop,1\n");
  // Writes the description anew under the same name on each call, with the given items appended to
  // the "en" line.
  auto load = [&](const std::string& items) {
    const std::string desc =
        write_text("v_desc.txt", "BINDATA=" + base + "\nen: " + sp_path + items + "\n");
    return load_txt_query_speller(desc.c_str());
  };
  query_speller* qs = load(", VARIATIONS=" + th_path + ", USER_VARIATIONS=" + user +
                           ", USER_PHRASES=" + user_phrases);
  ASSERT_NE(qs, nullptr);
  thread_speller* ts = named_entry_multi_speller(qs->multi, 0);
  ASSERT_NE(ts, nullptr);
  ASSERT_NE(ts->thsrs, nullptr);
  // The first pair uses the saved file: auto becomes car, and car/park is among its phrases. The
  // second uses the user lists: lorry becomes truck, and truck/stop comes from USER_PHRASES.
  for (const auto& [text, want] : std::vector<std::pair<const char*, const char*>>{
           {"auto park", "car park"}, {"lorry stop", "truck stop"}}) {
    std::string out;
    uint32_t start = 0, end = 0;
    EXPECT_EQ(find_variation_text_thsrs_speller(&out, &start, &end, text, qs->tokenizer, ts->thsrs),
              1);
    EXPECT_EQ(out, want);
  }
  free_query_speller(qs, 0);
  recording_handler rec;
  // A thesaurus speller that does not load ends the build with no result; a
  // user list that does not open ends it with the lines read before.
  EXPECT_EQ(load(", VARIATIONS=" + temp_path("v_missing")), nullptr);
  qs = load(", VARIATIONS=" + th_path + ", USER_VARIATIONS=" + temp_path("v_missing"));
  ASSERT_NE(qs, nullptr);
  // The line was abandoned at its missing user list, so the base is there but has no entry for
  // "en".
  EXPECT_EQ(named_entry_multi_speller(qs->multi, 0), nullptr);
  free_query_speller(qs, 0);
}

// A whole text through one thread speller: its tokens are corrected and
// the text is kept only when something was corrected.
TEST(ThreadSpeller, CorrectsAWholeText) {
  thread_speller* ts = new_thread_speller(words_speller(kWords), nullptr);
  speller_check_context* ctx = new_speller_check_context();
  query_spelling* sp = new_query_spelling();
  EXPECT_EQ(correct_text_thread_speller(sp, "teh quick brwn fox", ts, 0, ctx), 2u);
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-2:the", "2:10-13:brown"}));
  EXPECT_EQ(sp->query, "teh quick brwn fox");
  // The spelling is emptied by hand, so the empty query below shows that the second call did not
  // store its text.
  clear_query_spelling(sp);
  EXPECT_EQ(correct_text_thread_speller(sp, "the quick fox", ts, 0, ctx), 0u);
  EXPECT_EQ(sp->query, "");
  free_query_spelling(sp, 0);
  free_speller_check_context(ctx, 0);
  free_thread_speller(ts, 0);
}

// Loads the description and runs queries through it, first on one thread for each rule of
// correct_query, then on four threads that have to reproduce the answers of the first.
TEST(QuerySpeller, DescriptionCorrectsQueries) {
  recording_handler rec;
  english_description d("d1");
  ASSERT_NE(d.qs, nullptr) << rec.last().message;
  query_speller_context* ctx = get_query_speller_context(d.qs);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* sp = new_query_spelling();
  EXPECT_EQ(correct_query(sp, "teh quick brwn fox", d.qs, ctx, holder), 0u);  // nothing named
  ASSERT_EQ(match_special_dictionaries(ctx, "en", d.qs), 1);
  EXPECT_EQ(match_special_dictionaries(ctx, "fr", d.qs), 0);
  // The name is selected again because a failed match came between; the corrections below then do
  // not depend on what that match left in the context.
  ASSERT_EQ(match_special_dictionaries(ctx, "en", d.qs), 1);
  EXPECT_EQ(correct_query(sp, "teh quick brwn fox", d.qs, ctx, holder), 2u);
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-2:the", "2:10-13:brown"}));
  EXPECT_EQ(ctx->single_language, 1);
  EXPECT_EQ(correct_query(sp, "Teh QUICK BRWN fox", d.qs, ctx, holder), 2u);
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-2:The", "2:10-13:BROWN"}));
  // Excluded words, predefined corrections, protection, blocking.
  EXPECT_EQ(correct_query(sp, "qspell thx", d.qs, ctx, holder), 1u);
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"1:7-9:thanks"}));
  EXPECT_EQ(count_tokens_query_spelling(sp, 0), 2u);
  // One dotted word protects the whole query, so even teh is left as it is.
  EXPECT_EQ(correct_query(sp, "teh ab.cd", d.qs, ctx, holder), 0u);
  set_blocking_chars_query_speller_context(ctx, "\"");
  // The quotation mark is now a blocking character, and a query that contains it is not corrected.
  EXPECT_EQ(correct_query(sp, "\"teh\"", d.qs, ctx, holder), 0u);
  std::string fixed;
  set_blocking_chars_query_speller_context(ctx, "");
  correct_query_to_text(&fixed, "teh lazzy dog", d.qs, ctx, holder, 0);
  EXPECT_EQ(fixed, "the lazy dog");

  // Four threads, each with its own context, holder and spelling.
  std::vector<std::string> queries = {"teh quick brwn fox", "jmups ovr the lazzy dgo",
                                      "Teh QUICK brwn", "quick fox"};
  // The reference answers come from the same query speller on this thread, before the others
  // start.
  std::vector<std::vector<std::string>> expected;
  for (const std::string& q : queries) {
    correct_query(sp, q.c_str(), d.qs, ctx, holder);
    expected.push_back(first_suggestions(sp));
  }
  // One int for each thread. A vector of bool would pack neighbouring results into shared bytes,
  // and the threads' writes would then collide.
  std::vector<int> same(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      query_speller_context* c = get_query_speller_context(d.qs);
      match_special_dictionaries(c, "en", d.qs);
      query_speller_holder* h = new_query_speller_holder();
      query_spelling* s = new_query_spelling();
      int ok = 1;
      for (int round = 0; round < 50; ++round) {
        // The start is shifted by the thread number, so in the same round the four threads work on
        // four different queries.
        const size_t k = static_cast<size_t>(round + t) % queries.size();
        correct_query(s, queries[k].c_str(), d.qs, c, h);
        if (first_suggestions(s) != expected[k]) ok = 0;
      }
      same[static_cast<size_t>(t)] = ok;
      free_query_spelling(s, 0);
      free_query_speller_holder(h, 0);
      free_query_speller_context(c, 0);
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(same, std::vector<int>(4, 1));
  free_query_spelling(sp, 0);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
}

// A speller file with a phrase matcher, named by the description: its
// phrases choose among the suggestions of a query word.
TEST(QuerySpeller, DescriptionSpellerConfirmsByPhrases) {
  recording_handler rec;
  // The matcher is attached to the speller before it is written to its file, so the phrases reach
  // the query speller through the description.
  english_description d("dph", [](speller* sp) {
    attach_phrases(sp, phrase_matcher("they/jumps,1\nfox/over,1\n"), 0);
  });
  ASSERT_NE(d.qs, nullptr) << rec.last().message;
  query_speller_context* ctx = get_query_speller_context(d.qs);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* sp = new_query_spelling();
  ASSERT_EQ(match_special_dictionaries(ctx, "en", d.qs), 1);
  EXPECT_EQ(correct_query(sp, "teh jumps", d.qs, ctx, holder), 1u);
  // In the other tests the fixture corrects teh to the. Here they/jumps is a known phrase, so they
  // is preferred before jumps; in the next query no phrase fits teh and the answer is the again.
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-2:they"}));
  EXPECT_EQ(correct_query(sp, "fox ovr teh", d.qs, ctx, holder), 2u);
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"1:4-6:over", "2:8-10:the"}));
  free_query_spelling(sp, 0);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
}

// Separates two kinds of trouble in a description: lines that are skipped with a warning while
// loading goes on, and files or lines without which no query speller is returned.
TEST(QuerySpeller, DescriptionLines) {
  recording_handler rec;
  const std::string base = saved_base("d2base.qsp");
  // A speller line without its main speller adds nothing.
  const std::string excluded = write_text("d2excl.txt", "abc\n");
  std::string desc = write_text(
      "d2.txt", "BINDATA=" + base + "\nen: EXCLUDED_WORDS=" + excluded + "\nno colon here\n");
  query_speller* qs = load_txt_query_speller(desc.c_str());
  ASSERT_NE(qs, nullptr);
  EXPECT_EQ(qs->has_named_spellers, 0);
  EXPECT_TRUE(rec.saw(MV_WARNING, "No main dictionary loaded"));
  EXPECT_TRUE(rec.saw(MV_WARNING, "Ignoring invalid line in config file: no colon here"));
  free_query_speller(qs, 0);
  rec.clear();
  // A named file that does not load gives no query speller.
  desc = write_text("d3.txt", "BINDATA=" + base + "\nen: /nonexistent/x.sp\n");
  EXPECT_EQ(load_txt_query_speller(desc.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open /nonexistent/x.sp."));
  desc = write_text("d4.txt", "BINDATA=/nonexistent/base.qsp\n");
  EXPECT_EQ(load_txt_query_speller(desc.c_str()), nullptr);
  // A speller line before BINDATA.
  rec.clear();
  const std::string sp_path = temp_path("d5words.sp");
  speller* sp = words_speller(kWords);
  stream_bytes::write_file(sp_path, stream_bytes::written([&](FILE* f) { write_speller(f, sp); }));
  free_speller(sp, 0);
  desc = write_text("d5.txt", "en: " + sp_path + "\n");
  EXPECT_EQ(load_txt_query_speller(desc.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Missing BINDATA\n"));
  // A path that merely contains ".sqs" is read as a binary file.
  const std::string odd = temp_path("d6.sqs.bin");
  // The base file is moved, not copied, so descriptions that name the old path have to be loaded
  // before this point.
  std::rename(base.c_str(), odd.c_str());
  desc = write_text("d6.txt", "BINDATA=" + odd + "\n");
  qs = load_txt_query_speller(desc.c_str());
  EXPECT_NE(qs, nullptr);
  free_query_speller(qs, 0);
}

TEST(QuerySpeller, BinaryFormRefusesDamage) {
  query_speller* qs = new_query_speller();
  qs->multi = new_multi_speller();
  qs->tokenizer = new_from_charset_tokenizer_o("[a-z]");
  qs->semantic = new_case_semantic();
  qs->default_context = new_query_speller_context();
  // The ids are put directly into the languages table, and the count next to it has to match.
  // After reading they form the language list, followed by the end marker 1.
  const int32_t ids[] = {2, 3, 4};
  qs->default_context->languages.assign(ids, ids + 3);
  qs->default_context->nb_languages = 3;
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_query_speller(f, qs); });
  FILE* f = stream_bytes::stream_of(bytes);
  query_speller* back = read_query_speller(f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->default_context, nullptr);
  EXPECT_EQ(back->default_context->language_list, (std::vector<int32_t>{2, 3, 4, 1}));
  EXPECT_EQ(back->has_rspeller_entries, 0);
  free_query_speller(back, 0);
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      bytes, [](FILE* s) { return read_query_speller(s); },
      [](query_speller* x) { free_query_speller(x, 0); }, true, 60));
  // A multi speller with named entries is not written.
  recording_handler rec;
  // A single named entry is enough for the refusal, even one without a speller behind it.
  add_named_speller_multi_speller(qs->multi, "en", nullptr);
  EXPECT_EQ(write_query_speller(std::tmpfile(), qs), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "A multi speller with named entries cannot be written\n"));
  free_query_speller(qs, 0);
}

// Two spellers under one language show that lookup takes the first, and that order and languages
// survive writing and reading. The same object then serves language identification and the growth
// of the entry tables.
TEST(MultiSpeller, EntriesAndFile) {
  thread_speller* a = new_thread_speller(words_speller(kWords), nullptr);
  thread_speller* b = new_thread_speller(words_speller({"alpha"}), nullptr);
  thread_speller* mains[] = {a, b};
  const int32_t langs[] = {2, 2};
  multi_speller* ms = new_multi_speller_from_parts(2, nullptr, mains, nullptr, langs, nullptr);
  EXPECT_EQ(find_speller_multi_speller(ms, 2, 1), a);
  // Speller a sits at position 0 and the index reads 1, so the index counts entries from one.
  EXPECT_EQ(ms->index[2], 1u);
  EXPECT_EQ(find_speller_multi_speller(ms, 3, 1), nullptr);
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_multi_speller(f, ms); });
  FILE* f = stream_bytes::stream_of(bytes);
  multi_speller* back = read_multi_speller(f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->count, 2u);
  EXPECT_EQ(back->languages, (std::vector<int32_t>{2, 2}));
  // The word alpha is known to b alone, which shows that the second speller came back in its own
  // place.
  EXPECT_EQ(check_word_thread_speller("alpha", back->spellers[1], nullptr), 1);
  free_multi_speller(back, 0);
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      bytes, [](FILE* s) { return read_multi_speller(s); },
      [](multi_speller* x) { free_multi_speller(x, 0); }, true, 40));
  // Unknown words everywhere: the first allowed language wins.
  sentence* s = new_sentence();
  tokenize_sentence(s, "zzz qqq", a->sp->tokenizer);
  const int32_t allowed[] = {2, 3, 1};
  EXPECT_EQ(identify_language_multi_speller(s, allowed, ms), 2);
  // More than 1,000 named entries grow the tables.
  for (int k = 0; k < 1200; ++k)
    add_named_speller_multi_speller(ms, ("n" + std::to_string(k)).c_str(), b);
  // Two entries from the start and 1200 named ones make 1202, the last of them at position 1201.
  EXPECT_EQ(ms->count, 1202u);
  EXPECT_EQ(named_entry_multi_speller(ms, 1201), b);
  // The sentence needs the tokenizer of a, so it is freed first; the multi speller takes a with
  // it.
  free_sentence(s, a->sp->tokenizer, 0);
  free_multi_speller(ms, 0);  // releases a and b with their last counts
}

// ---- rule speller ----

TEST(RuleSpeller, FileVersionsByDate) {
  // The version written depends on the compatibility date and on the blacklist: under the early
  // date it is 1 without a blacklist and 2 with one, under the later date or with none set it is
  // 3. Each file is read back to see whether the blacklist came along.
  recording_handler rec;
  rspeller* rs = small_rspeller();
  struct row {
    uint32_t date;
    bool blacklist;
    uint32_t version;
  } rows[] = {{20030728, false, 1}, {20030728, true, 2}, {0, true, 3}, {20100101, false, 3}};
  for (const row& r : rows) {
    // Brings the rule speller in line with the row by loading or dropping the blacklist. The
    // pointer and has_blacklist are changed together, and the count is taken by hand since the
    // field is assigned directly.
    if (r.blacklist && rs->blacklist == nullptr) {
      rs->blacklist = load_classifier(saved_list("rbl", "then,1\n").c_str());
      ref_take(rs->blacklist->refcount);
      rs->has_blacklist = 1;
    } else if (!r.blacklist && rs->blacklist != nullptr) {
      free_classifier(rs->blacklist, 0);
      rs->blacklist = nullptr;
      rs->has_blacklist = 0;
    }
    set_compatibility_date(r.date);
    const std::string bytes = stream_bytes::written([&](FILE* f) { write_rspeller(f, rs); });
    // The date is not tied to one object, so it is put back to 0 right after the write, before
    // reading and before later rows or tests.
    set_compatibility_date(0);
    ASSERT_GT(bytes.size(), 8u);
    // The version is the second 32-bit word, at byte 4; the size check above keeps this read
    // inside the bytes.
    EXPECT_EQ(load_u32(bytes.data() + 4), r.version);
    FILE* f = stream_bytes::stream_of(bytes);
    rspeller* back = read_rspeller(f);
    std::fclose(f);
    ASSERT_NE(back, nullptr) << rec.last().message;
    EXPECT_EQ(back->blacklist != nullptr, r.blacklist);
    EXPECT_EQ(back->encoding, 3u);
    free_rspeller(back, 0);
    if (r.version == 3)
      prefix_cuts::expect_all_refused(prefix_cuts::check(
          bytes, [](FILE* s) { return read_rspeller(s); }, [](rspeller* x) { free_rspeller(x, 0); },
          false, 30));
  }
  // A rule speller without its lists is not written.
  recording_handler after;
  free_classifier(rs->variations, 0);
  // The pointer is cleared after the free, both to present a missing list to the writer and to
  // keep free_rspeller from releasing it a second time.
  rs->variations = nullptr;
  EXPECT_EQ(write_rspeller(std::tmpfile(), rs), 0);
  free_rspeller(rs, 0);
}

// Loads a rule speller as the "en" entry, with frequency and replacement lists named beside it on
// the line, and follows one query through each of these sources.
TEST(RuleSpeller, DescriptionEntryCorrectsQueries) {
  recording_handler rec;
  rspeller* rs = small_rspeller();
  const std::string rs_path = temp_path("words.rs");
  EXPECT_TRUE(stream_bytes::write_file(rs_path, stream_bytes::written([&](FILE* f) {
                                         write_two_u32(f, SPELLER_FILE_TAG, RSPELLER_TYPE);
                                         write_rspeller(f, rs);
                                       })));
  free_rspeller(rs, 0);
  const std::string base = saved_base("r1base.qsp");
  const std::string simple = saved_list("r1sf", "the,900\nthen,20\nbrown,300\n");
  const std::string compound = saved_list("r1cf", "york,new/_x;50\n");
  const std::string predefined = write_text("r1pre.txt", "thx,thanks:thank you\n");
  const std::string comp = write_text("r1comp.txt", "big/apple,new york\n");
  const std::string desc =
      write_text("r1.txt", "BINDATA=" + base + "\nen: " + rs_path + ", SIMPLE_FREQ=" + simple +
                               ", COMPOUND_FREQ=" + compound + ", PREDEFINED=" + predefined +
                               ", COMP_PREDEFINED=" + comp + "\n");
  query_speller* qs = load_txt_query_speller(desc.c_str());
  ASSERT_NE(qs, nullptr) << rec.last().message;
  query_speller_context* ctx = get_query_speller_context(qs);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* sp = new_query_spelling();
  ASSERT_EQ(match_special_dictionaries(ctx, "en", qs), 1);
  // The selection points to a rule speller entry here, not to a named speller of the multi
  // speller.
  EXPECT_EQ(ctx->use_named_rspeller_entry, 1);
  std::string name;
  EXPECT_EQ(get_selected_name_query_speller(ctx, qs, &name), 1);
  EXPECT_EQ(name, "en");
  EXPECT_EQ(correct_query(sp, "teh quick brwn fox", qs, ctx, holder), 2u);
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-2:the", "2:10-13:brown"}));
  // A word sequence from the compound list, a predefined replacement and a
  // multi-word replacement.
  EXPECT_EQ(correct_query(sp, "new yrok", qs, ctx, holder), 1u);
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-7:new york"}));
  EXPECT_EQ(correct_query(sp, "thx", qs, ctx, holder), 1u);
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-2:thanks"}));
  EXPECT_EQ(correct_query(sp, "big apple", qs, ctx, holder), 1u);
  // (The replacement's further tokens are single blanks, joined as they are.)
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-8:new york  "}));
  // Short words are known below min_word_length; joining finds "brown".
  set_min_word_length_query_speller_context(ctx, 3);
  EXPECT_EQ(correct_query(sp, "teh", qs, ctx, holder), 0u);
  set_min_word_length_query_speller_context(ctx, 0);
  set_join_words_query_speller_context(ctx, 1);
  EXPECT_EQ(correct_query(sp, "bro wn", qs, ctx, holder), 1u);
  // The two tokens are replaced together: bytes 0 to 5 cover bro, the blank and wn.
  EXPECT_EQ(first_suggestions(sp), (std::vector<std::string>{"0:0-5:brown"}));
  free_query_spelling(sp, 0);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
  free_query_speller(qs, 0);
}

// An automaton of the lines ("word,type").
FSOBJECT* word_automaton(const std::string& lines) {
  FILE* f = stream_bytes::stream_of(lines);
  AT_L13* a = build_at_l13_from_lines(f, ',', 100, 1);
  std::fclose(f);
  return at_l13_fso_wrap(a);
}

// A special speller with its own words is used instead of the language's speller when a trigger
// word occurs in a query that is short enough. The word parsi shows which one ran, because paris
// is known to the special speller alone.
TEST(QuerySpeller, SpecialSpellerTriggers) {
  recording_handler rec;
  query_speller* base = new_query_speller();
  base->multi = new_multi_speller();
  base->tokenizer = new_from_charset_tokenizer_o("[A-Za-z0-9.]");
  base->semantic = new_case_semantic();
  thread_speller* special = new_thread_speller(words_speller({"weather", "paris", "in"}), nullptr);
  // The speller is placed in the table directly, so the count held by the query speller is taken
  // by hand.
  ref_take(special->refcount);
  // The count and the four tables below belong together: speller, word limit, first trigger and
  // next trigger are found under the same index.
  base->nb_special_spellers = 1;
  base->special_spellers = {special};
  base->max_query_words = {5};
  base->first_words_triggers = {word_automaton("weather,1\n")};
  base->next_words_triggers = {word_automaton("weather,1\n")};
  const std::string base_path = temp_path("s1base.qsp");
  ASSERT_EQ(save_query_speller(base_path.c_str(), base), 1);
  const std::string sp_path = temp_path("s1words.sp");
  speller* words = words_speller(kWords);
  stream_bytes::write_file(sp_path,
                           stream_bytes::written([&](FILE* f) { write_speller(f, words); }));
  free_speller(words, 0);
  const std::string desc = write_text("s1.txt", "BINDATA=" + base_path + "\nen: " + sp_path + "\n");
  query_speller* qs = load_txt_query_speller(desc.c_str());
  ASSERT_NE(qs, nullptr) << rec.last().message;
  ASSERT_EQ(qs->nb_special_spellers, 1u);
  ASSERT_NE(qs->first_words_triggers[0], nullptr);
  query_speller_context* ctx = get_query_speller_context(qs);
  match_special_dictionaries(ctx, "en", qs);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* sp = new_query_spelling();
  // Both the length and the place of the trigger matter. Five words pass a limit of 5, and two
  // words fail a limit of 1. Weather as the fourth word still triggers; as the fifth it does not,
  // although six words are well within the limit of 10.
  struct row {
    const char* query;
    int32_t max_words;
    bool special;
  } rows[] = {{"weather parsi", 5, true},
              {"weather parsi", 1, false},
              {"a b c weather parsi", 5, true},
              {"a b c d weather parsi", 10, false},
              {"a b c d e weather parsi", 5, false},
              {"q r weather parsi", 5, true}};
  for (const row& r : rows) {
    qs->max_query_words[0] = r.max_words;
    const uint32_t n = correct_query(sp, r.query, qs, ctx, holder);
    std::string t;
    // The last correction is looked at, since words such as q may be corrected before it. The test
    // for n > 0 has to come first: n is unsigned and n - 1 would wrap around at 0.
    const bool paris = n > 0 && suggestion_query_spelling(&t, n - 1, 0, sp) == 1 && t == "paris";
    EXPECT_EQ(paris, r.special) << r.query << " " << r.max_words;
  }
  // When the special speller corrects nothing the multi speller corrects.
  thread_speller* loaded = qs->special_spellers[0];
  // With teh excluded and weather among its words, the special speller has nothing to correct. The
  // last row left the word limit at 5, so the two words of the next query still reach it.
  loaded->excluded = new_hash_string(10, 0);
  add_hash_string(loaded->excluded, "teh", 1);
  // (The multi speller's words lack "weather".)
  EXPECT_EQ(correct_query(sp, "weather teh", qs, ctx, holder), 2u);
  EXPECT_EQ(first_suggestions(sp).back(), "1:8-10:the");
  free_query_spelling(sp, 0);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
  free_query_speller(qs, 0);
  free_query_speller(base, 0);
}

// Three incomplete configurations, none of which gives a query speller. The messages show what
// counts as missing and which stray lines are reported.
TEST(QuerySpeller, ConfigurationText) {
  recording_handler rec;
  std::string p = write_text("c1.txt", "TOKENIZER:x\nbad lower line\nBad Upper line\n");
  EXPECT_EQ(load_from_config_file_query_speller(p.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "No MULTI_SPELLER was specified\n"));
  // A tokenizer was named, even if its file does not exist, so it is not reported as unspecified.
  EXPECT_FALSE(rec.saw(MV_ERROR, "No TOKENIZER was specified\n"));
  EXPECT_TRUE(rec.saw(MV_WARNING, "Unknown command \"Bad Upper line\"\n"));
  // Of the two stray lines only the one with a capital first letter is reported; the lower case
  // one passes silently.
  EXPECT_EQ(rec.count(MV_WARNING), 1u);
  rec.clear();
  // A named file that does not load: an error and no query speller.
  p = write_text("c2.txt",
                 "MULTI_SPELLER:/nonexistent/m\nTOKENIZER:/nonexistent/t\nCASE_SEMANTIC:/x\n");
  EXPECT_EQ(load_from_config_file_query_speller(p.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "/nonexistent/m: cannot load\n"));
  rec.clear();
  p = write_text("c3.txt",
                 "NB_SPECIAL_SPELLERS:1\nMAX_QUERY_WORDS:3\nSPECIAL_SPELLER_0\nSPELLER:s\n"
                 "MULTI_SPELLER:m\nTOKENIZER:t\nCASE_SEMANTIC:c\n");
  EXPECT_EQ(load_from_config_file_query_speller(p.c_str()), nullptr);
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "No FIRST and NEXT_WORDS_TRIGGER were specified for SPECIAL_SPELLER_0\n"));
}

// Reads a multi speller from a text of "language:files" lines, with file names relative to the
// folder of that text.
TEST(MultiSpeller, ConfigurationText) {
  recording_handler rec;
  const std::string dir = temp_path("ms_dir");
  std::filesystem::create_directories(dir);
  speller* sp = words_speller(kWords);
  stream_bytes::write_file(dir + "/words.sp",
                           stream_bytes::written([&](FILE* f) { write_speller(f, sp); }));
  free_speller(sp, 0);
  stream_bytes::write_file(dir + "/excl.txt", "qspell\n");
  stream_bytes::write_file(dir + "/ms.txt",
                           "# spellers\nENGLISH:words.sp,EXCLUDED_WORDS=excl.txt\nno colon\n"
                           "fr:words.sp\n");
  multi_speller* ms = load_multi_speller((dir + "/ms.txt").c_str());
  ASSERT_NE(ms, nullptr) << rec.last().message;
  EXPECT_EQ(ms->count, 2u);
  EXPECT_EQ(ms->owner, 1);
  const int32_t en = language_id_of_name("en"), fr = language_id_of_name("fr");
  // A language can be given by its full name or by its code, and the entries keep the order of the
  // lines. The comment and the line without a colon add no entry.
  EXPECT_EQ(ms->languages, (std::vector<int32_t>{en, fr}));
  thread_speller* ts = find_speller_multi_speller(ms, en, 1);
  ASSERT_NE(ts, nullptr);
  // Both lines load the same word file, but the excluded list stands on the first one and applies
  // to that entry alone.
  EXPECT_EQ(check_word_thread_speller("qspell", ts, nullptr), 1);
  EXPECT_EQ(check_word_thread_speller("qspell", find_speller_multi_speller(ms, fr, 1), nullptr), 0);
  free_multi_speller(ms, 1);
  // Any failing line: no multi speller.
  stream_bytes::write_file(dir + "/bad.txt", "ENGLISH:words.sp\nKLINGON:words.sp\n");
  EXPECT_EQ(load_multi_speller((dir + "/bad.txt").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown language: KLINGON."));
  std::filesystem::remove_all(dir);
}

// ---- header refusals of the speller files ----

// The bytes with the 32-bit word at `at` replaced (little-endian, as stored).
std::string header_with_word(std::string bytes, size_t at, uint32_t w) {
  // Writes the low byte first: 7 becomes 07 00 00 00. The bytes are taken by value, so the
  // caller's string stays intact for the next row; at + 4 has to lie within them.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((w >> (8 * i)) & 0xff);
  return bytes;
}

// Each speller reader's header refusal, its text written by hand: a type or
// version word replaced in a written object, or the stream ending at once.
// The phase and context readers raise a foreign version and read on.
TEST(SpellerHeaders, EachReaderRefusesWithItsOwnText) {
  speller_phase* phase = new_speller_phase();
  const std::string phase_bytes =
      stream_bytes::written([&](FILE* f) { write_speller_phase(f, phase); });
  speller_context* context = new_speller_context();
  // From here the phase belongs to the context and is released with it, which is why its own bytes
  // were written beforehand.
  ASSERT_EQ(set_phase_speller_context(context, phase, 0), 1);
  const std::string context_bytes =
      stream_bytes::written([&](FILE* f) { write_speller_context(f, context); });
  free_speller_context(context, 0);
  query_speller_context* qc = new_query_speller_context();
  const std::string qc_bytes =
      stream_bytes::written([&](FILE* f) { write_query_speller_context(f, qc); });
  free_query_speller_context(qc, 0);
  query_speller* qs = new_query_speller();
  qs->multi = new_multi_speller();
  qs->tokenizer = new_from_charset_tokenizer_o("[a-z]");
  qs->semantic = new_case_semantic();
  qs->default_context = new_query_speller_context();
  const std::string qs_bytes = stream_bytes::written([&](FILE* f) { write_query_speller(f, qs); });
  free_query_speller(qs, 0);
  speller* sp = words_speller(kWords);
  const std::string sp_bytes = stream_bytes::written([&](FILE* f) { write_speller(f, sp); });
  free_speller(sp, 0);
  ASSERT_FALSE(phase_bytes.empty() || context_bytes.empty() || qc_bytes.empty() ||
               qs_bytes.empty() || sp_bytes.empty());

  // Readers that raise and read on give an object all the same.
  auto phase_read = [](FILE* f) {
    speller_phase* p = read_speller_phase(f);
    free_speller_phase(p);
    return p != nullptr;
  };
  auto context_read = [](FILE* f) {
    speller_context* c = read_speller_context(f);
    free_speller_context(c, 0);
    return c != nullptr;
  };
  auto qc_read = [](FILE* f) {
    query_speller_context* c = read_query_speller_context(f);
    free_query_speller_context(c, 0);
    return c != nullptr;
  };
  auto sp_read = [](FILE* f) {
    speller* s = read_speller(f);
    free_speller(s, 0);
    return s != nullptr;
  };
  auto qs_read = [](FILE* f) {
    query_speller* q = read_query_speller(f);
    free_query_speller(q, 0);
    return q != nullptr;
  };
  // One row per case: the reader, the bytes it gets and what it must do with them. The readers
  // return different types, so the lambdas above reduce them to whether an object came back, and
  // free it on the way.
  struct row {
    const char* what;
    std::function<bool(FILE*)> read;
    std::string bytes;
    const char* message;  // null: read without a message
    bool read_on;         // an object comes back
  };
  // The position of the changed word differs by format. Phase and context start with their version
  // at byte 0; query context, query speller and speller have the type at byte 0 and the version at
  // byte 4. Six bytes of a query speller hold the type but not a whole version, which is then
  // reported as 0.
  const row rows[] = {
      {"phase", phase_read, phase_bytes, nullptr, true},
      {"phase, version 2", phase_read, header_with_word(phase_bytes, 0, 2), "Unknown version (2)\n",
       true},
      {"phase, empty", phase_read, "", "Incorrect speller phase\n", false},
      {"context", context_read, context_bytes, nullptr, true},
      {"context, version 7", context_read, header_with_word(context_bytes, 0, 7),
       "Unknown version: 7", true},
      {"context, empty", context_read, "ab", "Incorrect speller context\n", false},
      {"query context", qc_read, qc_bytes, nullptr, true},
      {"query context, other type", qc_read, header_with_word(qc_bytes, 0, 5),
       "Incorrect file type in read_query_speller_context.", false},
      {"query context, version 2", qc_read, header_with_word(qc_bytes, 4, 2),
       "Unknown file type in read_query_speller_context.", false},
      {"query context, no version", qc_read, qc_bytes.substr(0, 4),
       "Unknown file type in read_query_speller_context.", false},
      {"query speller", qs_read, qs_bytes, nullptr, true},
      {"query speller, other type", qs_read, header_with_word(qs_bytes, 0, 5),
       "Unknown object type\n", false},
      {"query speller, version 3", qs_read, header_with_word(qs_bytes, 4, 3),
       "Unknown version (3)\n", false},
      {"query speller, no version", qs_read, qs_bytes.substr(0, 6), "Unknown version (0)\n", false},
      {"speller", sp_read, sp_bytes, nullptr, true},
      {"speller, other type", sp_read, header_with_word(sp_bytes, 0, 5), "File of incorrect type.",
       false},
      {"speller, version 0", sp_read, header_with_word(sp_bytes, 4, 0),
       "Unknown speller version: 0.", false},
      {"speller, version 7", sp_read, header_with_word(sp_bytes, 4, 7),
       "Unknown speller version: 7.", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    FILE* f = stream_bytes::stream_of(r.bytes);
    ASSERT_NE(f, nullptr);
    // The recorder is made anew for each row, so the count below covers this one read.
    recording_handler rec;
    EXPECT_EQ(r.read(f), r.read_on);
    std::fclose(f);
    if (r.message == nullptr) {
      EXPECT_EQ(rec.count(), 0u);
    } else {
      EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << (rec.count() ? rec.last().message : "");
    }
  }
}

// The loaders check the file's two header words before reading the object.
TEST(SpellerHeaders, LoadersRefuseMissingShortAndForeignFiles) {
  const std::string missing = temp_path("no_such_speller_file");
  const std::string foreign = temp_path("foreign_speller_file");
  const std::string cut = temp_path("cut_speller_file");
  // Eight bytes are a complete pair of header words with a foreign second word; the six bytes of
  // the next file end inside the second word. Both are reported alike.
  ASSERT_TRUE(stream_bytes::write_file(foreign, header_with_word(std::string(8, '\0'), 4, 7)));
  ASSERT_TRUE(stream_bytes::write_file(cut, std::string(6, '\0')));
  struct row {
    std::string path;
    bool cspeller;
    std::string message;
  };
  const row rows[] = {
      {missing, false, missing + ": cannot open file\n"},
      {foreign, false, foreign + ": unknown file type\n"},
      {cut, false, cut + ": unknown file type\n"},
      {missing, true, "Unable to open " + missing + "."},
      {foreign, true, "Incorrect file type in " + foreign + "."},
      {cut, true, "Incorrect file type in " + cut + "."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    recording_handler rec;
    if (r.cspeller) {
      EXPECT_EQ(load_cspeller(r.path.c_str()), nullptr);
    } else {
      EXPECT_EQ(load_query_speller(r.path.c_str(), 0), nullptr);
    }
    // Exactly one message: the loader stops at the header and does not add errors from reading an
    // object.
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << rec.last().message;
  }
  // The third path was not created, so there are two files to remove.
  std::remove(foreign.c_str());
  std::remove(cut.c_str());
}

}  // namespace
