// The classifier's automaton over the raw text: matches of a real automaton
// with captured groups (group marks 17 and 18), the per-id dropping of
// contained matches, the word alignment test and the info templates
// expanded from the captured groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvliti/li_classifier.h"
#include "mvliti/liti.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"

using namespace liti_fixture;

namespace {

constexpr uint32_t OPEN = 17, CLOSE = 18;

// A path of the bytes of text, where '(' and ')' stand for the group marks.
std::vector<uint32_t> path_of(const std::string& text) {
  std::vector<uint32_t> path;
  for (char ch : text)
    path.push_back(ch == '(' ? OPEN : ch == ')' ? CLOSE : static_cast<uint8_t>(ch));
  path.push_back(MV_END);
  return path;
}

struct text_row {
  uint32_t klass, first, last, start, end, aligned;
  std::string info;
  bool operator==(const text_row&) const = default;
};

}  // namespace

TEST(LiClassifier, AutomatonMatchesWithCapturedGroups) {
  liti_own rules(assembled_liti());
  li_classifier* c = rules->classifier;
  FSOBJECT* f = new_at_l44_fso_with_capacity(64, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  struct path {
    const char* text;
    uint32_t id;
  } paths[] = {
      {"(John) (Smith)", 1},  // words 0-1, two groups
      {"(Smith)", 1},         // same end, starts later: dropped for id 1
      {"ohn Smith", 2},       // not at a word start: no row
      {"(Paris)", 3},         // one group; the template asks for two
      {"(He) w(or)ks", 4},    // a group inside a word
  };
  for (const path& p : paths) add_path_tree_at_l44(a, 0, path_of(p.text).data(), p.id);
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  c->automaton = f;
  const std::vector<std::string> templates = {"", "first:$1,last:$2,third:$3", "never:$1",
                                              "city:$1,x:$2,$0:$", "who:$1,part:$2$2"};
  c->info_present = true;
  for (const std::string& t : templates) {
    c->info_offsets.push_back(static_cast<uint32_t>(c->info_bytes.size()));
    c->info_bytes += t;
    c->info_bytes.push_back('\0');
  }

  ti* t = new_ti();
  set_text_ti(t, "John Smith lives in Paris. He works.");
  sync_alph_ti(t, rules->alphabet);
  tokenize_ti(t, rules.get());
  std::string joined, mapped;
  std::vector<uint32_t> char_map, joined_map, mapped_map;
  joined_text_ti(t, rules.get(), &joined, &mapped, &char_map, &joined_map, &mapped_map);
  classifier_match_table* table = new_classifier_match_table();
  const li_word_view words{t->word_start.data(), t->word_end.data(), t->word_sentence.data(),
                           t->word_count};
  match_patterns_li_classifier(table, t->text.c_str(), joined, char_map, joined_map, mapped,
                               mapped_map, words, c);

  std::vector<text_row> rows;
  d_string* info = new_d_string(32);
  for (uint32_t i = 0; i < table->text_count; ++i) {
    const classifier_text_row& r = table->text_rows[i];
    text_match_info(info, table, i);
    rows.push_back({text_match_class(table, i), r.start_word, r.end_word, r.start_offset,
                    r.end_offset, r.aligned, get_d_string(info)});
  }
  free_d_string(info);
  // Words: John 0, Smith 1, lives 2, in 3, Paris 4, He 5, works 6.
  const std::vector<text_row> expected = {
      {1, 0, 1, 0, 9, 1, "first:John,last:Smith,third:$3"},
      {3, 4, 4, 20, 24, 1, "city:Paris,x:$2,$0:$"},
      {4, 5, 6, 27, 34, 1, "who:He,part:oror"},
  };
  EXPECT_EQ(rows, expected);
  free_classifier_match_table(table);
  free_ti(t, rules.get(), 0);
}
