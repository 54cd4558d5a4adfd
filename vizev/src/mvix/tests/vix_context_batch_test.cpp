#include "mvix/vix/vix_context_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvix/vix/vix_alph.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_answers.h"
#include "mvqa/qa_request.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using batch_own = std::unique_ptr<vix_context_batch, free_fn<free_vix_context_batch>>;

struct dict_fixture {
  vix_alph* dict = new_vix_alph();
  ~dict_fixture() { release_vix_alph(dict, 0); }
  uint32_t id(std::string w) { return lookup_vix_alph(dict, w.data(), 1, 0, 1, nullptr); }
};

// paris london rome city with two skips at position 1 (CITY over 1 term,
// PAIR over 2 terms), paris written as Paris and rome as ROMA.
batch_own sample(dict_fixture& d, uint32_t level) {
  batch_own b(new_vix_context_batch());
  b->level = level;
  const char* words[] = {"paris", "london", "rome", "city"};
  for (uint32_t i = 0; i < 4; ++i) add_term_vix_context_batch(b.get(), d.id(words[i]), i, 0);
  add_skip_vix_context_batch(b.get(), 1, 1, d.id("CITY_"));
  add_skip_vix_context_batch(b.get(), 1, 2, d.id("PAIR_"));
  add_skip_vix_context_batch(b.get(), 3, 1, d.id("NOUN_"));
  b->forms = {VIX_FORM_CAPITAL, VIX_FORM_STORED, VIX_FORM_OTHER, VIX_FORM_STORED};
  b->spellings = {"ROMA"};
  b->nb_spellings = 1;
  return b;
}

TEST(VixContextBatch, Level4RoundTripAndRendering) {
  dict_fixture d;
  batch_own b = sample(d, 4);
  std::string record;
  const size_t n = write_vix_context_batch(record, b.get());
  ASSERT_EQ(n, record.size());
  batch_own back(new_vix_context_batch());
  ASSERT_EQ(
      read_record_vix_context_batch(back.get(), reinterpret_cast<const uint8_t*>(record.data()), n),
      1);
  EXPECT_EQ(back->ids, b->ids);
  EXPECT_EQ(back->skip_deltas, (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_EQ(back->skip_deltas, b->skip_deltas);
  EXPECT_EQ(back->skip_lengths, b->skip_lengths);
  EXPECT_EQ(back->skip_symbols, b->skip_symbols);
  EXPECT_EQ(back->forms, b->forms);
  EXPECT_EQ(back->spellings, b->spellings);
  EXPECT_EQ(back->level, 4u);
  // Lattice: two pairs before london, one before city.
  EXPECT_EQ(back->nb_entries, 10u);
  EXPECT_EQ(back->lat_kinds, std::string("\0"
                                         "11"
                                         "11"
                                         "\0\0"
                                         "11"
                                         "\0",
                                         10));
  std::string text;
  text_vix_context_batch(text, back.get(), d.dict);
  EXPECT_EQ(text, "Paris london ROMA city");
  skips_text_vix_context_batch(text, back.get(), d.dict);
  EXPECT_EQ(text,
            "Paris london ROMA city\n/Paris/SKIP1/CITY_/SKIP2/PAIR_/london/ROMA/SKIP1/NOUN_/city");
  // A level-3 record has no forms: every term renders as stored.
  b->level = 3;
  record.clear();
  write_vix_context_batch(record, b.get());
  ASSERT_EQ(read_record_vix_context_batch(
                back.get(), reinterpret_cast<const uint8_t*>(record.data()), record.size()),
            1);
  text_vix_context_batch(text, back.get(), d.dict);
  EXPECT_EQ(text, "paris london rome city");
  EXPECT_EQ(back->nb_skips, 3u);
}

TEST(VixContextBatch, ContextFileReadsAndDamage) {
  dict_fixture d;
  vizev_testing::recording_handler rec;
  batch_own b = sample(d, 4);
  std::string file;
  std::vector<uint64_t> offsets;
  for (int i = 0; i < 3; ++i) {
    offsets.push_back(file.size());
    write_vix_context_batch(file, b.get());
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  batch_own r(new_vix_context_batch());
  EXPECT_EQ(read_vix_context_batch(r.get(), 2, offsets.data(), 3, bytes, file.size(), 4), 1);
  EXPECT_EQ(r->ids, b->ids);
  EXPECT_EQ(read_vix_context_batch(r.get(), 0, offsets.data(), 3, bytes, file.size(), 2), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "not enough context level\n"));
  EXPECT_EQ(read_vix_context_batch(r.get(), 3, offsets.data(), 3, bytes, file.size(), 4), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "corrupted index\n"));
  // Every truncation and every byte flip of one record is refused or read
  // within its bytes. A record cut where a lower level's record ends (after
  // the ids, after the skips) is that level's record.
  const std::string one = file.substr(0, offsets[1]);
  b->level = 2;
  std::string lower;
  const size_t level2 = write_vix_context_batch(lower, b.get());
  b->level = 3;
  lower.clear();
  const size_t level3 = write_vix_context_batch(lower, b.get());
  for (size_t cut = 0; cut < one.size(); ++cut) {
    std::vector<uint8_t> part(one.begin(), one.begin() + static_cast<long>(cut));
    const int ok = cut == level2 || cut == level3;
    EXPECT_EQ(read_record_vix_context_batch(r.get(), part.data(), part.size()), ok) << cut;
    if (ok) {
      EXPECT_EQ(r->ids, b->ids);
    }
  }
  for (size_t i = 0; i < one.size(); ++i) {
    std::vector<uint8_t> bad(one.begin(), one.end());
    bad[i] ^= 0xA5;
    if (read_record_vix_context_batch(r.get(), bad.data(), bad.size())) {
      std::string t;
      skips_text_vix_context_batch(t, r.get(), d.dict);
    }
  }
}

TEST(VixContextBatch, Cursor) {
  dict_fixture d;
  batch_own b = sample(d, 4);
  vix_term_cursor c{};
  std::vector<uint32_t> seen;
  for (auto* p = first_term_vix_context_batch(&c, b.get()); p != nullptr;
       p = next_term_vix_context_batch(&c, b.get()))
    seen.push_back(p->term);
  std::vector<uint32_t> want = b->ids;
  want.insert(want.end(), b->skip_symbols.begin(), b->skip_symbols.end());
  EXPECT_EQ(seen, want);
  batch_own empty(new_vix_context_batch());
  add_skip_vix_context_batch(empty.get(), 0, 1, 9);
  ASSERT_NE(first_term_pos_vix_context_batch(&c, empty.get()), nullptr);
  EXPECT_EQ(c.term, 9u);
  EXPECT_EQ(c.position, 0u);
  EXPECT_EQ(next_term_pos_vix_context_batch(&c, empty.get()), nullptr);
}

// Matches of a pattern against a brute-force reading of the lattice.
TEST(VixContextBatch, LatticePatterns) {
  dict_fixture d;
  vizev_testing::recording_handler rec;
  batch_own b = sample(d, 4);
  std::vector<vix_lattice_match> m;
  EXPECT_EQ(match_lattice_vix_context_batch(m, b.get(), nullptr), 0u);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Non formatted concept"));
  ASSERT_EQ(format_vix_context_batch(b.get()), 1);
  // A final start state matches at every start entry with score 0: the
  // first pair of each skip group and every term entry.
  vix_lattice_pattern all{{{}}, {1}, MV_NONE};
  EXPECT_EQ(match_lattice_vix_context_batch(m, b.get(), &all), 6u);
  for (const auto& x : m) {
    EXPECT_EQ(x.score, 0);
    EXPECT_EQ(x.start, x.end);
  }
  // paris, then the PAIR_ skip (london rome) captured, then city.
  const uint32_t paris = d.id("paris"), pair = d.id("PAIR_"), city = d.id("city");
  vix_lattice_pattern p{{{{paris, 1, 0.5f, 0}}, {{pair, 2, 1.0f, 1}}, {{city, 3, 0.25f, 0}}, {}},
                        {0, 0, 0, 1},
                        MV_NONE};
  ASSERT_EQ(match_lattice_vix_context_batch(m, b.get(), &p), 1u);
  EXPECT_EQ(m[0].start, 0u);
  EXPECT_EQ(m[0].end, 10u);
  EXPECT_EQ(m[0].score, 500 + 1000 + 250 - 10);
  EXPECT_EQ(m[0].captured, (std::vector<uint32_t>{d.id("london"), d.id("rome")}));
  // The answer label stands for any other term: paris, then one captured
  // term; a state with a transition of the term's own label does not take
  // the answer label for it.
  vix_lattice_pattern any{{{{paris, 1, 1.0f, 0}}, {{7777, 2, 1.0f, 1}}, {}}, {0, 0, 1}, 7777};
  ASSERT_EQ(match_lattice_vix_context_batch(m, b.get(), &any), 1u);
  EXPECT_EQ(m[0].captured, (std::vector<uint32_t>{d.id("london")}));
  const uint32_t london = d.id("london");
  vix_lattice_pattern own{
      {{{paris, 1, 1.0f, 0}}, {{7777, 2, 1.0f, 1}, {london, 3, 0.0f, 0}}, {}, {}},
      {0, 0, 1, 0},
      7777};
  EXPECT_EQ(match_lattice_vix_context_batch(m, b.get(), &own), 0u);
  // Matches go to the answer table of the question; concepts to its set.
  qa_state* qs = new_qa_state();
  qs->term_ids = {static_cast<int32_t>(city), QA_LIST_END};
  qa_answer_table* table = new_qa_answer_table();
  cont_result* cr = new_cont_result();
  EXPECT_EQ(vix_concept_pattern_apply(table, cr, b.get(), 3, 1, &p, qs), 0);
  ASSERT_EQ(table->nb_answers, 1u);
  EXPECT_EQ(table->answer_terms[0],
            (std::vector<int32_t>{static_cast<int32_t>(d.id("london")),
                                  static_cast<int32_t>(d.id("rome")), QA_LIST_END}));
  EXPECT_EQ(table->weights[0], 500 + 1000 + 250 - 10);
  EXPECT_EQ(table->rows[0][0][0], 3);  // the vdoc
  EXPECT_EQ(table->rows[0][0][1], 1);  // the context number
  answer_set* as = new_answer_set();
  EXPECT_EQ(extract_concepts_vix_context_batch(as, b.get(), 3, 1, qs, d.dict), 1);
  EXPECT_EQ(as->nb_answers, 0u);  // no concept wanted
  qs->concept_flags.assign(size_t{pair} + 1, 0);
  qs->concept_flags[pair] = 1;
  EXPECT_EQ(extract_concepts_vix_context_batch(as, b.get(), 3, 1, qs, d.dict), 1);
  ASSERT_EQ(as->nb_answers, 1u);
  EXPECT_EQ(as->answer_names[0], "PAIR_");
  ASSERT_EQ(as->nb_instances, 1u);
  EXPECT_EQ(as->instance_ids.begin()->first,
            (std::vector<int32_t>{static_cast<int32_t>(d.id("london")),
                                  static_cast<int32_t>(d.id("rome"))}));
  reset_answer_set(as);
  qs->all_concepts = 1;
  EXPECT_EQ(extract_concepts_vix_context_batch(as, b.get(), 3, 1, qs, d.dict), 1);
  EXPECT_EQ(as->answer_names, (std::vector<std::string>{"CITY_", "PAIR_", "NOUN_"}));
  free_answer_set(as, 0);
  free_cont_result(cr, 0);
  free_qa_answer_table(table, 0);
  free_qa_state(qs, 0);
  std::string ids;
  const uint32_t list[] = {paris, city, VIX_END_IDS};
  terms_text_vix(ids, list, d.dict);
  EXPECT_EQ(ids, "paris city");
}

}  // namespace
