// A morphological dictionary that wraps a dictionary object over word
// lists: written inside a containing stream and read back, it gives the
// same bytes again and every lookup answers as worked out by hand from the
// object's lists, before and after the round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_o.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "testing/stream_bytes.h"

namespace mdic_wrapped_test {

FSOBJECT* word_list(const std::vector<std::pair<std::string, uint32_t>>& words) {
  AT_L13* aut = init_at_l13(100);
  add_state_atl13(aut);
  for (const auto& [w, t] : words) add_path_tree_atl13(aut, 0, w.c_str(), t);
  FSOBJECT* fso = at_l13_fso_wrap(aut);
  ++fso->refcount;
  return fso;
}

// Stems kitab (1) and qalam (2), prefixes w and wal, suffix ha.
mdic_o* affix_dictionary() {
  mdic_o_affix* d = new_affix_mdic_o();
  d->stems.push_back(word_list({{"kitab", 1}, {"qalam", 2}}));
  d->prefixes.push_back(word_list({{"w", 1}, {"wal", 1}}));
  d->suffixes.push_back(word_list({{"ha", 1}}));
  d_strings* infos = new_d_strings(4);
  set_d_strings(infos, 0, "kitab/NOUN");
  set_d_strings(infos, 1, "qalam/NOUN,qalam/VERB");
  d->infos.push_back(infos);
  return &d->head;
}

std::string text_of(const d_string* s, uint64_t n) { return std::string(get_d_string(s), n); }

// Every lookup of the dictionary on one word, as "name=count:text" items.
std::vector<std::string> answers(const mdic* d, const char* word, mdic_context* context) {
  std::unique_ptr<d_string, free_fn<free_d_string>> out(new_d_string(8)), scratch(new_d_string(8));
  std::vector<std::string> r;
  auto add = [&](const char* name, uint32_t n, bool split = false) {
    std::string t = n ? (split ? text_of(out.get(), length_d_string(out.get()))
                               : std::string(get_d_string(out.get())))
                      : "";
    r.push_back(std::string(name) + "=" + std::to_string(n) + ":" + t);
  };
  const std::string w(word);
  add("word", lookup_word_mdic(out.get(), word, d));
  add("root", lookup_root_mdic(out.get(), word, d));
  add("lemmas", lookup_lemmas_mdic(out.get(), word, d, '|', scratch.get()));
  add("tags", lookup_tags_mdic(out.get(), word, d, '|', scratch.get()));
  add("noun", lookup_lemmas_with_tag_mdic(out.get(), (w + ":NOUN").c_str(), d, context));
  add("verb", lookup_lemmas_with_tag_split_mdic(out.get(), (w + ":VERB").c_str(), d, context),
      true);
  return r;
}

TEST(WrappedMdic, RoundTripAndLookups) {
  struct row {
    const char* word;
    std::vector<std::string> expected;
  };
  const row rows[] = {
      {"walqalam",
       {"word=2:qalam:NOUN,qalam:VERB", "root=2:qalam", "lemmas=1:qalam|", "tags=2:NOUN|VERB|",
        "noun=1:qalam", "verb=1:qalam"}},
      {"wkitabha",
       {"word=1:kitab:NOUN", "root=1:kitab", "lemmas=1:kitab|", "tags=1:NOUN|", "noun=1:kitab",
        "verb=0:"}},
      {"zzz", {"word=0:", "root=0:", "lemmas=0:", "tags=0:", "noun=0:", "verb=0:"}},
  };
  mdic_o* object = affix_dictionary();
  mdic* d = new_mdic_from_mdic_o(object);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->kind, 1u);
  std::unique_ptr<mdic_context, free_fn<[](mdic_context* c) { free_mdic_context(c, 0); }>> context(
      new_mdic_context());
  ASSERT_TRUE(context);

  // A containing object writes its slot marker, the record, then goes on:
  // the reader must stop at the record's end.
  const std::string bytes = stream_bytes::written([&](FILE* f) {
    write_u32(f, MDIC_TYPE);
    EXPECT_EQ(write_mdic(f, d), 1);
    write_u32(f, 0x5A5A5A5Au);
  });
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(bytes.substr(4, 12),
            std::string("\xA4\x61\x01\x00\x0B\x00\x00\x00\x01\x00\x00\x00", 12));
  FILE* in = stream_bytes::stream_of(bytes);
  ASSERT_NE(in, nullptr);
  uint32_t marker = 0, tail = 0;
  ASSERT_EQ(std::fread(&marker, 4, 1, in), 1u);
  mdic* back = read_mdic(in);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(std::fread(&tail, 4, 1, in), 1u);
  EXPECT_EQ(tail, 0x5A5A5A5Au);
  fclose_file(in);
  EXPECT_EQ(back->kind, 1u);
  EXPECT_EQ(back->morpho, nullptr);

  // Written again, the read dictionary gives the same bytes.
  const std::string again = stream_bytes::written([&](FILE* f) {
    write_u32(f, MDIC_TYPE);
    EXPECT_EQ(write_mdic(f, back), 1);
    write_u32(f, 0x5A5A5A5Au);
  });
  EXPECT_EQ(again, bytes);

  for (const row& r : rows) {
    EXPECT_EQ(answers(d, r.word, context.get()), r.expected) << r.word;
    EXPECT_EQ(answers(back, r.word, context.get()), r.expected) << r.word;
  }
  free_mdic(back, 0);
  free_mdic(d, 0);
  free_mdic_o(object);
}

}  // namespace mdic_wrapped_test
