// Tests of speller memory images: a mapped speller suggests exactly what its
// source suggests, gets working records of its own, and damaged images are
// refused.
#include "mvspell/speller_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_dictionary.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_suggestions.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/user_dic.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/image_checks.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;
using vizev_testing::temp_path;

// Each line pairs a spelling with its sounds letter by letter, '-' holding the place of a letter
// without a sound: in "ghost g-ast" the h has none. Both columns therefore need equal lengths. The
// intermediate gene_map is released after the conversion, so the caller receives only the
// gene_map_fso.
gene_map_fso* small_gene_map() {
  const char* pairs =
      "abcd aacd\nbead baad\nface faca\nghost g-ast\nphone p-ana\nkite kata\nlamb lamb\n"
      "mouse maasa\nnight naa-t\nquiz qaaz\nrover rarar\nsty sta\nwhy w-a\nyes yas\n";
  FILE* f = stream_bytes::stream_of(pairs);
  gene_map* m = generalize_map_file(f, '-');
  std::fclose(f);
  gene_map_fso* g = gene_map_fso_of_gene_map(m);
  release_gene_map(m, 0);
  return g;
}

// Both the main dictionary and the check dictionary are built from this list. It holds near
// neighbours ("cat", "cart", "scat"), words of like sound ("phone", "fone"), and "a" and "lot"
// beside "alot", so a blank put into "alot" leaves two listed words.
const std::vector<std::string> kImageWords = {"receive", "recipe", "deceive", "relieve", "cat",
                                              "cart",    "scat",   "dog",     "phone",   "fone",
                                              "night",   "knight", "a",       "lot",     "alot"};

// A speller with a check dictionary, an edit phase and a phonetic phase
// with the blank-insertion check.
speller* fixture_speller() {
  gene_map_fso* g = small_gene_map();
  FSOBJECT* d = new_speller_dictionary(g);
  for (const std::string& w : kImageWords)
    EXPECT_EQ(add_word_speller_dictionary(d, w.c_str(), g), 1);
  speller_core* core =
      new_speller_core_from_parts(d, g, nullptr, build_fcheck_speller(kImageWords));
  free_fso(d);
  // Holds because the check dictionary was built from the same full list as the main one; a word
  // added to only one of them would break it.
  core->checking_complete = 1;
  speller* sp = new_speller();
  set_core_speller(sp, core);
  speller_phase* p = new_speller_phase();
  // The four edit costs differ, so costs exchanged or lost in the image show up in the printed
  // suggestions. By these weights "cta" to "cat" costs 0.9 as one transposition but 3.4 as two
  // replacements.
  p->do_identity = p->do_insertion = p->do_deletion = p->do_replacement = p->do_transposition = 1;
  p->insert_cost = 1.3f;
  p->delete_cost = 1.1f;
  p->replace_cost = 1.7f;
  p->transpose_cost = 0.9f;
  p->threshold = 100.0f;
  EXPECT_EQ(set_phase_speller(sp, p, 0), 1);
  speller_phase* q = new_speller_phase();
  q->do_identity = q->do_phonetics = q->do_whitespaceinsertion = 1;
  q->whitespace_cost = 0.5f;
  q->threshold = 100.0f;
  q->phase_scale = 1;
  // Procedures are addresses of the running process, unlike the numbers around them. The mapping
  // test expects both back in this phase, and a null scaled_cost in the first phase, which sets
  // none.
  q->scaled_cost = scaled_cost_speller_phase;
  q->candidate_check = check_whitespace_insertion_speller_phase;
  EXPECT_EQ(set_phase_speller(sp, q, 1), 1);
  return sp;
}

// Every suggestion with its cost, in order.
std::string suggestions(speller* sp, const char* word) {
  speller_output out;
  const uint32_t n = correct_word_speller(&out, true, ',', word, sp, nullptr, nullptr);
  // Joins texts and costs, as in "x,y | 0.9 1.1", so one string comparison covers words, order and
  // costs. std::to_string keeps six decimals; smaller cost differences go unnoticed. Without
  // suggestions no cost follows the bar.
  std::string s = out.text + " |";
  for (uint32_t k = 0; k < n; ++k) s += " " + std::to_string(out.costs[k]);
  return s;
}

// Besides misspellings, the list has known words, other case shapes, run-together words, a string
// near nothing in the dictionary and the empty word, since the mapped speller must also agree
// where there is little or nothing to suggest.
const char* const kTyped[] = {"recieve", "cta",    "dgo",     "fone",  "nite", "alot",
                              "alotof",  "recipy", "relive",  "kat",   "cat",  "xyz",
                              "Recieve", "CAT",    "deceeve", "phone", "",     "a"};

// Returns an empty string when the file cannot be opened, so callers see a size mismatch. Bytes
// are appended by count because an image may contain zeros.
std::string image_bytes(const std::string& path) {
  std::string b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.append(buf, n);
  std::fclose(f);
  return b;
}

}  // namespace

TEST(SpellerImage, MappedSpellerSuggestsLikeItsSource) {
  speller_own sp(fixture_speller());
  const std::string path = temp_path("fixture.ss");
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_speller(sp.get(), path.c_str(), &size), 1);
  EXPECT_EQ(size % 8, 0u);
  EXPECT_EQ(image_bytes(path).size(), size);
  mapped_speller_own m(load_mmap_speller(path.c_str()));
  ASSERT_NE(m, nullptr);
  speller* ms = m->sp;
  // rfind at position 0 tests for a prefix: "receive" must be the first suggestion. Without this
  // check, two spellers that both suggest nothing would pass the comparison below.
  EXPECT_EQ(suggestions(ms, "recieve").rfind("receive", 0), 0u) << suggestions(ms, "recieve");
  for (const char* w : kTyped) EXPECT_EQ(suggestions(ms, w), suggestions(sp.get(), w)) << w;

  // Working records of its own, tables rebuilt, procedures of read phases.
  EXPECT_EQ(ms->owner, -1);
  ASSERT_NE(ms->core, nullptr);
  EXPECT_NE(ms->core->first_index, nullptr);
  EXPECT_NE(ms->core->first_targets, nullptr);
  EXPECT_EQ(ms->core->nb_first_targets, sp->core->nb_first_targets);
  EXPECT_NE(ms->word_engine, nullptr);
  EXPECT_NE(ms->word_state, nullptr);
  EXPECT_EQ(count_user_dics_speller(ms), 0u);
  ASSERT_EQ(ms->context->nb_phases, 2u);
  // This phase was given no scaled_cost, so null is the faithful result here; the next two lines
  // check the phase that had procedures.
  EXPECT_EQ(ms->context->phases[0]->scaled_cost, nullptr);
  EXPECT_EQ(ms->context->phases[1]->scaled_cost, scaled_cost_speller_phase);
  EXPECT_EQ(ms->context->phases[1]->candidate_check, check_whitespace_insertion_speller_phase);
  EXPECT_NE(ms->tokenizer, nullptr);
  EXPECT_NE(ms->tokenizer2, nullptr);
  EXPECT_NE(ms->tokenizer3, nullptr);
  EXPECT_EQ(ms->tokenizer->kind, sp->tokenizer->kind);
  EXPECT_EQ(ms->tokenizer3->kind, sp->tokenizer3->kind);

  // A second image of the mapped speller maps back alike.
  const std::string again = temp_path("fixture2.ss");
  ASSERT_EQ(create_mmapfile_speller(ms, again.c_str(), nullptr), 1);
  mapped_speller_own m2(load_mmap_speller(again.c_str()));
  ASSERT_NE(m2, nullptr);
  // Compared with the first source, not with the speller just saved, so a loss in either round
  // shows.
  for (const char* w : kTyped) EXPECT_EQ(suggestions(m2->sp, w), suggestions(sp.get(), w)) << w;
  // m and m2 are still mapped here; on POSIX systems a mapping outlives the removal of its file
  // name.
  std::remove(path.c_str());
  std::remove(again.c_str());
}

TEST(SpellerImage, DamagedImagesAreRefused) {
  speller_own sp(fixture_speller());
  const std::string path = temp_path("good.ss");
  ASSERT_EQ(create_mmapfile_speller(sp.get(), path.c_str(), nullptr), 1);
  const std::string good = image_bytes(path);
  const std::string bad = temp_path("bad.ss");
  recording_handler rec;

  // Truncated anywhere, or with a header word changed.
  std::vector<std::string> cases;
  // Cuts at 47 and 48 fall on either side of where the records begin. The image size is a multiple
  // of 8, so dropping 8 bytes keeps that alignment while dropping 1 breaks it: both the length
  // itself and its remainder must be noticed.
  for (size_t cut : {size_t{0} + 1, size_t{47}, size_t{48}, size_t{200}, good.size() / 2,
                     good.size() - 8, good.size() - 1})
    cases.push_back(good.substr(0, cut));
  for (size_t at : {size_t{0}, size_t{4}, size_t{8}, size_t{16}}) {
    std::string b = good;
    // XOR with a nonzero value changes the byte whatever it held, for example 2 becomes 0x23, so
    // no case can equal the good image by chance.
    b[at] = static_cast<char>(b[at] ^ 0x21);
    cases.push_back(b);
  }
  for (const std::string& b : cases) {
    ASSERT_TRUE(stream_bytes::write_file(bad, b));
    // Drops the messages of the previous case, which would otherwise satisfy the check below.
    rec.clear();
    EXPECT_EQ(load_mmap_speller(bad.c_str()), nullptr) << b.size();
    EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid memory image.\n")) << b.size();
  }

  // Every pointer-sized word of the records pushed outside the image: each
  // is refused or maps into a speller that still answers without leaving
  // the mapping (the sanitized twin checks the reads).
  for (size_t at = 48; at + 8 <= good.size() && at < 48 + 512; at += 8) {
    std::string b = good;
    const uint64_t far = uint64_t{1} << 40;
    std::memcpy(&b[at], &far, 8);
    ASSERT_TRUE(stream_bytes::write_file(bad, b));
    mapped_speller_own m(load_mmap_speller(bad.c_str()));
    if (m != nullptr) (void)suggestions(m->sp, "recieve");
  }

  rec.clear();
  EXPECT_EQ(load_mmap_speller(temp_path("absent.ss").c_str()), nullptr);
  // The message must carry the path as given, so this relies on temp_path returning the same path
  // for the same name.
  EXPECT_TRUE(rec.saw(MV_ERROR, temp_path("absent.ss") + ": cannot open file\n"));
  std::remove(path.c_str());
  std::remove(bad.c_str());
}

// User dictionaries travel with the image at their positions: the active
// one is searched and checked, the inactive one stays inactive, an empty
// slot stays empty and the current one stays current.
TEST(SpellerImage, UserDictionariesAreCarried) {
  speller_own sp(fixture_speller());
  sp->context->uses_user_dic = 1;
  ASSERT_EQ(add_word_current_user_dic_speller(sp.get(), "zebra"), 1);  // position 0
  const uint32_t spare = new_user_dic_speller(sp.get());
  ASSERT_EQ(add_word_user_dic_speller(sp.get(), spare, "okapi"), 1);
  // Created and removed again to leave a hole: the count stays 3, so removal does not shift the
  // positions of the other dictionaries.
  const uint32_t gone = new_user_dic_speller(sp.get());
  ASSERT_EQ(remove_user_dic_speller(sp.get(), gone), 1);
  ASSERT_EQ(count_user_dics_speller(sp.get()), 3u);
  auto answers = [](speller* x) {
    std::string out;
    for (const char* w : {"zebra", "zebr", "okapi", "receive", "cat"})
      out += std::string(w) + ":" + std::to_string(check_word_speller(w, x)) + " ";
    // Position 3 lies one past the three slots, so the answer for a position out of range is
    // compared too.
    for (uint32_t i = 0; i < 4; ++i) out += std::to_string(user_dic_active_speller(i, x)) + "/";
    out += std::to_string(current_user_dic_speller(x)) + " " + suggestions(x, "zebr");
    return out;
  };
  const std::string want = answers(sp.get());
  EXPECT_NE(want.find("zebra:1 "), std::string::npos) << want;
  EXPECT_NE(want.find("okapi:0 "), std::string::npos) << want;
  // The leading space matters: it matches only where the suggestion list starts, since the opening
  // "zebra:1" has no space before it and suggestions are separated by commas. So "zebra" must come
  // first.
  EXPECT_NE(want.find(" zebra"), std::string::npos) << want;  // suggested

  const std::string path = temp_path("userdic.ss");
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_speller(sp.get(), path.c_str(), &size), 1);
  mapped_speller_own m(load_mmap_speller(path.c_str()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(answers(m->sp), want);
  ASSERT_EQ(count_user_dics_speller(m->sp), 3u);
  EXPECT_EQ(m->sp->user_dics->dics[gone], nullptr);
  std::remove(path.c_str());

  // The image laid out in memory (from the mapped speller, whose automata
  // are of the kinds images hold), moved, cut, flipped and with its pointer
  // words moved away.
  size = size_image_speller(m->sp);
  // Words of 64 bits give the image 8-byte alignment, and the extra one leaves room to spare: 800
  // bytes take 101 words.
  std::vector<uint64_t> laid(size / 8 + 1, 0);
  ASSERT_EQ(copy_image_speller(laid.data(), m->sp), size);
  image_checks::expect_sound(
      laid, size,
      [](void* view, const image_reloc* r) {
        // The length is taken from the bounds of the view, not from the size above, so a shortened
        // view is read at its own length.
        return relocate_image_speller(view, static_cast<uint64_t>(r->bounds.end - r->bounds.begin));
      },
      answers, [](speller* x) { free_relocated_speller(x); }, want,
      image_checks::limits{1500, 600});

  // A version-2 image (no user dictionaries) is still read.
  speller_own plain(fixture_speller());
  uint64_t plain_size = 0;
  std::unique_ptr<void, free_fn<mem_free>> plain_image(new_image_speller(plain.get(), &plain_size));
  ASSERT_NE(plain_image, nullptr);
  std::vector<uint64_t> old(plain_size / 8 + 1, 0);
  std::memcpy(old.data(), plain_image.get(), plain_size);
  const uint32_t two = 2;
  // The version is the 4-byte field at offset 8. Only the copy is altered, and it must stay alive
  // until the speller relocated in it is freed.
  std::memcpy(reinterpret_cast<char*>(old.data()) + 8, &two, 4);
  speller* back = relocate_image_speller(old.data(), plain_size);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(count_user_dics_speller(back), 0u);
  EXPECT_EQ(suggestions(back, "recieve"), suggestions(plain.get(), "recieve"));
  free_relocated_speller(back);
}

// Words added at run time, and a table of added words, are carried in the
// table form: the mapped speller accepts exactly the same words.
TEST(SpellerImage, AddedWordsAreCarried) {
  // "zebr" and "zebras" are one letter short of and beyond an added word, so a match on a prefix
  // would show. "receive" is in the dictionary only, "gnu" nowhere.
  const std::vector<std::string> probe = {"zebra", "okapi", "zebr", "zebras", "receive", "gnu"};
  for (bool as_table : {false, true}) {
    speller_own sp(fixture_speller());
    for (const char* w : {"zebra", "okapi"}) ASSERT_EQ(add_word_speller(sp.get(), w), 1);
    if (as_table) {
      sp->added_words_table = at_tab_l13_of_at_l13(sp->added_words);
      ASSERT_NE(sp->added_words_table, nullptr);
      // The table is put straight into the field, so its hold is recorded by hand.
      ref_take_unowned(sp->added_words_table->refcount, sp->added_words_table->owner);
      // Freed only after the table was made from it, and cleared so that the speller does not
      // release it again. The image then has the table as its only source of added words.
      free_at_l13(sp->added_words, 0);
      sp->added_words = nullptr;
    }
    const std::string path = temp_path("added.ss");
    ASSERT_EQ(create_mmapfile_speller(sp.get(), path.c_str(), nullptr), 1);
    mapped_speller_own m(load_mmap_speller(path.c_str()));
    ASSERT_NE(m, nullptr);
    // Whichever form the source held, the words arrive as a table.
    EXPECT_EQ(m->sp->added_words, nullptr);
    ASSERT_NE(m->sp->added_words_table, nullptr);
    EXPECT_EQ(m->sp->context->uses_ignore, 1u);
    for (const std::string& w : probe) {
      EXPECT_EQ(check_word_speller(w.c_str(), m->sp), check_word_speller(w.c_str(), sp.get()))
          << w << " " << as_table;
      // Asks about added words alone: "receive" must give 0 here although the dictionary holds it,
      // which the check above cannot tell apart.
      EXPECT_EQ(check_added_words_speller(w.c_str(), m->sp), w == "zebra" || w == "okapi" ? 1 : 0)
          << w;
    }
    std::remove(path.c_str());
  }
}
