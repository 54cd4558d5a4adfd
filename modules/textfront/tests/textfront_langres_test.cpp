// The German, French, Spanish, Italian, Portuguese, Dutch, Swedish and
// Polish taggers built by tools/lang_resources against the role maps of
// their languages: every tag a tagger can give maps to a role of the term
// table's vocabulary (for Spanish, Italian and Portuguese, through a row of
// their tables).
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"
#include "textfront_internal.h"
#include "tf_fixture.h"

namespace {

using tftest::tf_session;
struct TextfrontLanguageTags : tf_session {};

using map_fn = uint32_t (*)(uint32_t, term_record*, const char*);

std::string role_of(map_fn map, const std::string& tag) {
  term_record* t = textfront_detail::new_term();
  EXPECT_NE(t, nullptr);
  if (!t) return "";
  t->role_length = static_cast<int32_t>(tag.size());
  EXPECT_EQ(map(0, t, tag.c_str()), 0u);
  std::string r = tftest::text_of(t->role, t->role_length);
  textfront_free_terms(t);
  return r;
}

// The output tags of the tagger file (without their colon).
std::vector<std::string> output_tags(const std::string& path) {
  std::vector<std::string> out;
  htagger* h = load_htagger(path.c_str());
  if (h == nullptr) return out;
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  print_tagmap_hntagger_dic(f, get_first_member_htagger(h));
  std::fclose(f);
  std::set<std::string> tags;
  const std::string all(text, size);
  std::free(text);
  for (size_t at = all.find("EXTERNAL::"); at != std::string::npos;
       at = all.find("EXTERNAL::", at + 1)) {
    const size_t start = at + 10, end = all.find('\n', start);
    tags.insert(all.substr(start, end - start));
  }
  free_htagger(h, 0);
  return {tags.begin(), tags.end()};
}

TEST_F(TextfrontLanguageTags, EveryTagOfEachTaggerMapsToARole) {
  const std::set<std::string> roles = {"Abbr",   "Adj",     "Adv",  "Aux",   "Conj", "Det",
                                       "Interj", "Newline", "Noun", "Num",   "Part", "Pref",
                                       "Prep",   "Pron",    "Prop", "Punct", "Verb", "VerbAdj"};
  const struct {
    const char* file;
    map_fn map;
  } taggers[] = {
      {"de.utf8.std.htagger", pos_map_german},     {"fr.utf8.std.htagger", pos_map_french},
      {"es.utf8.std.htagger", pos_map_spanish},    {"it.utf8.std.htagger", pos_map_italian},
      {"pt.utf8.std.htagger", pos_map_portuguese}, {"nl.utf8.std.htagger", pos_map_dutch},
      {"sv.utf8.std.htagger", pos_map_swedish},    {"pl.utf8.std.htagger", pos_map_polish}};
  for (const auto& t : taggers) {
    const std::string path = std::string(LANG_RESOURCE_DIR) + "/" + t.file;
    const std::vector<std::string> tags = output_tags(path);
    ASSERT_GT(tags.size(), 10u) << path;
    for (const std::string& tag : tags)
      EXPECT_TRUE(roles.count(role_of(t.map, tag))) << t.file << " " << tag;
  }
}

}  // namespace
