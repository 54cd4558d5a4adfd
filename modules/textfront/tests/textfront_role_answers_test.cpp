// Every role map against the answers recorded from the maps' first version:
// all tags that the decision maps can tell apart (the leading four
// characters over the characters any map tests, plus one character none
// tests), every tag of the tabled maps, and each of those tags with one
// character more and one less. A map that gives another role for any of
// them fails.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_option_record.h"
#include "role_map_answers.h"
#include "textfront_internal.h"
#include "tf_fixture.h"

namespace {

using map_fn = uint32_t (*)(uint32_t, term_record*, const char*);

struct named_map {
  const char* name;
  map_fn map;
};
constexpr named_map kMaps[] = {
    {"german", pos_map_german},         {"spanish", pos_map_spanish}, {"french", pos_map_french},
    {"portuguese", pos_map_portuguese}, {"italian", pos_map_italian}, {"dutch", pos_map_dutch},
    {"swedish", pos_map_swedish},       {"polish", pos_map_polish},   {"chinese", pos_map_chinese},
    {"japanese", pos_map_japanese},     {"alt", pos_map_table_alt}};

// The role vocabulary; an answer is recorded as the letter of its role
// ('a' + index), or '.' when the map gives the tag itself.
constexpr const char* kRoles[] = {"Abbr",   "Adj",     "Adv",  "Aux",   "Conj", "Det",
                                  "Interj", "Newline", "Noun", "Num",   "Part", "Pref",
                                  "Prep",   "Pron",    "Prop", "Punct", "Verb", "VerbAdj"};

// The characters that some decision map compares at each of the first four
// places, and 'x' that none compares there.
constexpr std::string_view kPlaces[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZdinstux", ".ABDEFGJMNOSUVX_ux",
                                        "ETNOx", "DFPRx"};

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find(' ', at);
    if (end == std::string_view::npos) end = s.size();
    if (end > at) out.emplace_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::vector<std::string> tag_space() {
  std::set<std::string> tags;
  std::vector<std::string> level = {""};
  for (std::string_view place : kPlaces) {
    std::vector<std::string> next;
    for (const std::string& t : level)
      for (char c : place) next.push_back(t + c);
    tags.insert(next.begin(), next.end());
    level = std::move(next);
  }
  for (const std::string& t : split(role_answers::kTableTags)) {
    tags.insert(t);
    tags.insert(t + "x");
    if (t.size() > 1) tags.insert(t.substr(0, t.size() - 1));
  }
  return {tags.begin(), tags.end()};
}

char code_of(const std::string& tag, const std::string& role) {
  if (role == tag) return '.';
  for (size_t i = 0; i < std::size(kRoles); ++i)
    if (role == kRoles[i]) return static_cast<char>('a' + i);
  return '?';
}

std::string answers(map_fn map, const std::vector<std::string>& tags, uint32_t flags) {
  std::string out;
  out.reserve(tags.size());
  for (const std::string& tag : tags) {
    term_record* t = textfront_detail::new_term();
    if (!t) return "";
    t->role_length = static_cast<int32_t>(tag.size());
    const uint32_t rc = map(flags, t, tag.c_str());
    out += rc == 0 ? code_of(tag, tftest::text_of(t->role, t->role_length)) : '!';
    textfront_free_terms(t);
  }
  return out;
}

// Run lengths: each run is its code letter followed by its length.
std::string decode(std::string_view runs) {
  std::string out;
  for (size_t i = 0; i < runs.size();) {
    const char code = runs[i++];
    size_t n = 0;
    while (i < runs.size() && runs[i] >= '0' && runs[i] <= '9') n = n * 10 + (runs[i++] - '0');
    out.append(n, code);
  }
  return out;
}

struct TextfrontRoleAnswers : tftest::tf_session {};

TEST_F(TextfrontRoleAnswers, EveryMapGivesTheRecordedRoles) {
  const std::vector<std::string> tags = tag_space();
  ASSERT_EQ(tags.size(), role_answers::kTagCount);
  for (const named_map& m : kMaps) {
    SCOPED_TRACE(m.name);
    for (uint32_t flags : {0u, static_cast<uint32_t>(kOptRawTags)}) {
      const std::string got = answers(m.map, tags, flags);
      const std::string_view* recorded = nullptr;
      for (const role_answers::recorded_map& r : role_answers::kAnswers)
        if (r.name == m.name && r.raw == (flags != 0)) recorded = &r.runs;
      ASSERT_NE(recorded, nullptr);
      const std::string expected = decode(*recorded);
      ASSERT_EQ(expected.size(), tags.size());
      int shown = 0;
      for (size_t i = 0; i < tags.size() && shown < 20; ++i)
        if (got[i] != expected[i]) {
          ADD_FAILURE() << "tag \"" << tags[i] << "\" flags " << flags << ": got code " << got[i]
                        << ", recorded " << expected[i];
          ++shown;
        }
    }
  }
}

}  // namespace
