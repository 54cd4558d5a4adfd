/*
 * Checks that a packed automaton written as one memory image gives the same answers after the
 * image is moved and relocated, or mapped from a file. packed_dictionary builds the source
 * automaton, the packed record and a wrapper over that record; a test serializes through the
 * wrapper, moves the bytes, and describes the move with make_image_reloc, which takes the address
 * where the image was built. walk() is then run on the source and on the relocated object with
 * words and near misses. Truncated or changed images must be refused, or stay walkable if
 * accepted.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, void (*)(FSOBJECT*)>;
// Frees the wrapper but not the record under it. That record has another holder, such as
// packed_dictionary::m, so free_fso here would release it twice.
struct surface_deleter {
  void operator()(FSOBJECT* f) const { free_fso_surface(&f); }
};
using surf_own = std::unique_ptr<FSOBJECT, surface_deleter>;

// The value of a word walked through the slots (band 0 labels are bytes).
uint32_t walk(FSOBJECT* f, const std::string& w) {
  fso_trans_buf* b = f->getTransX(f);
  uint32_t s = 0;
  for (unsigned char c : w) {
    // The transition found is left in b, and arrStateX reads its target from there. The buffer is
    // freed on both ways out of the function.
    if (f->firstTransLetX(f, b, s, c, 0) == nullptr) {
      f->freeTransX(f, b);
      return MV_NONE;
    }
    s = f->arrStateX(f, b);
  }
  f->freeTransX(f, b);
  uint32_t t = f->stateType(f, s);
  // Type 0 means that the state is not final. It becomes MV_NONE, so a mere prefix of a word and a
  // missing path give the same answer.
  return t != 0 ? t : MV_NONE;
}

using fso_test::random_words;

// Words and near misses (each with its answer in the source).
std::vector<std::string> probes(const std::vector<std::string>& words) {
  std::vector<std::string> out = words;
  std::mt19937 rng(3);
  for (const std::string& w : words) {
    // Three variants follow per word: one letter added, the last letter cut, and one letter
    // replaced. A variant may happen to be a word itself, which does no harm because the expected
    // answer is taken from the source automaton.
    out.push_back(w + static_cast<char>('a' + rng() % 13));
    out.push_back(w.substr(0, w.size() - 1));
    std::string x = w;
    x[rng() % w.size()] = static_cast<char>('a' + rng() % 13);
    out.push_back(x);
  }
  return out;
}

// Member order matters: f wraps the record held by m, and members are destroyed in reverse order,
// so the wrapper goes before the record.
struct packed_dictionary {
  explicit packed_dictionary(size_t n) : words(random_words(11, n)), src(nullptr, free_fso) {
    AT_L13* a = init_at_l13(16);
    add_state_atl13(a);
    // Word i gets the value 1 + 3i, so word 0 has 1 and word 2 has 7. The added 1 keeps values
    // away from 0, which would make the word's end state non-final.
    for (size_t i = 0; i < words.size(); ++i)
      add_path_tree_atl13(a, 0, words[i].c_str(), 1 + static_cast<uint32_t>(i) * 3);
    src.reset(at_l13_fso_wrap(a));
    m.reset(fso_to_mul_dir_4(src.get(), 0, nullptr));
    // Band 0 reads bytes: give it a byte alphabet so the image carries one.
    if (m->alphs[0] != nullptr) release_alph_o(m->alphs[0], m->owner);
    // The '#' given here is the epsilon that the move test later reads from the relocated
    // alphabet.
    m->alphs[0] = new_alp_ascii_alph_o('#');
    f.reset(mul_dir_4_fso_wrap(m.get()));
  }
  std::vector<std::string> words;
  fso_own src;
  mul_dir_4_own m;
  surf_own f;
};

using fso_test::arena;

void expect_same_answers(FSOBJECT* g, FSOBJECT* src, const std::vector<std::string>& ps) {
  // A failed ASSERT leaves just this helper, so the calling test continues with its next step.
  for (const std::string& w : ps) ASSERT_EQ(walk(g, w), walk(src, w)) << w;
}

TEST(MulDir4Image, MovesUpAndDownAndAnswersAsTheSource) {
  packed_dictionary d(2000);
  std::vector<std::string> ps = probes(d.words);
  FSOBJECT* f = d.f.get();
  uint64_t size = f->serializedSize(f);
  ASSERT_GT(size, FSO_IMAGE_RECORD);
  EXPECT_EQ(size % 8, 0u);
  arena a(size);
  // Building at 4096 leaves room for a move in both directions: the shifts below put the image at
  // 8192, 4096 and 0.
  char* built = a.at(4096);
  ASSERT_EQ(f->serialize(f, built), size);
  uint32_t tag;
  std::memcpy(&tag, built + FSO_IMAGE_TAG_AT, 4);
  EXPECT_EQ(tag, MUL_DIR_4_TAG);
  for (long shift : {4096L, 0L, -4096L}) {
    // The bytes are moved by way of a copy because an image larger than 4096 bytes overlaps its
    // new place, which memcpy does not allow. The copy also restores the built image at the end of
    // the round.
    std::vector<char> copy(built, built + size);
    char* moved = a.at(static_cast<size_t>(4096 + shift));
    if (shift != 0) std::memcpy(moved, copy.data(), size);
    image_reloc r = make_image_reloc(moved, size, reinterpret_cast<uintptr_t>(built));
    // The delta is a magnitude, so moves of 4096 up and down both give 4096.
    EXPECT_EQ(r.delta, static_cast<uint64_t>(shift < 0 ? -shift : shift));
    fso_own g(offset_pointers_fsobject(moved, &r), free_fso);
    ASSERT_NE(g, nullptr) << shift;
    auto* rm = static_cast<MUL_DIR_4*>(g->underlying);
    // The owner is -1, and the same number is passed further down when the alphabet of the pool
    // record is released.
    EXPECT_EQ(rm->owner, -1);
    EXPECT_EQ(g->nb_states, f->nb_states);
    EXPECT_EQ(g->nb_transitions, f->nb_transitions);
    ASSERT_NE(rm->alphs[0], nullptr);
    EXPECT_EQ(rm->alphs[0]->tag, ALPH_TAG_CHAR);
    EXPECT_EQ(rm->alphs[0]->getEpsilon(rm->alphs[0]), uint32_t{'#'});
    // The arrays are read in place, inside the moved image.
    EXPECT_GE(static_cast<char*>(rm->labels[0]), moved);
    EXPECT_LT(static_cast<char*>(rm->labels[0]), moved + size);
    expect_same_answers(g.get(), d.src.get(), ps);
    // A record relocated into a pool answers the same.
    plmr* p = new_plmr(4096);
    // The packed table's own record starts right after the common one of FSO_IMAGE_RECORD bytes.
    const char* kind = moved + FSO_IMAGE_RECORD;
    MUL_DIR_4* pm = offset_pointers_mul_dir_4_with_plmr(kind, &r, p);
    ASSERT_NE(pm, nullptr);
    {
      surf_own pf(mul_dir_4_fso_wrap(pm));
      expect_same_answers(pf.get(), d.src.get(), ps);
    }
    // The alphabet is reached through pm, which lives in the pool, so it has to be released before
    // the pool is freed. The inner scope has already removed the wrapper.
    release_alph_o(pm->alphs[0], -1);
    free_plmr(p);
    // The relocated object reads its arrays from the moved bytes, so it goes before the original
    // image is copied back over a range that may overlap them.
    g.reset();
    if (shift != 0) std::memcpy(built, copy.data(), size);
  }
}

TEST(MulDir4Image, MappedFileTruncationAndCorruption) {
  vizev_testing::recording_handler rec;
  packed_dictionary d(600);
  std::vector<std::string> ps = probes(d.words);
  FSOBJECT* f = d.f.get();
  uint64_t size = f->serializedSize(f);
  arena a(size);
  char* built = a.at(0);
  ASSERT_EQ(f->serialize(f, built), size);
  vizev_testing::temp_dir tmp{"muldir4img"};
  ASSERT_TRUE(tmp.ok());
  const char* dir_template = tmp.dir().c_str();
  std::string path = std::string(dir_template) + "/image";
  ASSERT_TRUE(save_image_buffer(path.c_str(), built, size));
  {
    // The scope ends the mapping before the same file is rewritten with shorter contents.
    fso_own g(get_mmap_fsobject(path.c_str()), free_fso);
    ASSERT_NE(g, nullptr);
    expect_same_answers(g.get(), d.src.get(), ps);
  }
  EXPECT_EQ(rec.count(), 0u);
  // Truncated images are refused.
  for (uint64_t n : {uint64_t{600}, uint64_t{640}, size / 2, size - 8}) {
    ASSERT_TRUE(save_image_buffer(path.c_str(), built, n));
    EXPECT_EQ(get_mmap_fsobject(path.c_str()), nullptr) << n;
    EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE)) << n;
    rec.clear();
  }
  // rmdir removes only an empty directory, so the file goes first.
  unlink(path.c_str());
  rmdir(dir_template);
  // Corrupted bytes of the kind's record and parts are refused, or the
  // relocated table stays inside the image on every walk.
  std::mt19937 rng(4);
  uint64_t head = FSO_IMAGE_RECORD + 1024;  // record, addresses, alphabet, properties
  for (int i = 0; i < 400; ++i) {
    std::vector<char> bad(built, built + size);
    // Odd rounds hit any byte past the common record; even rounds stay within the first 1024 of
    // them, where addresses and counts lie, because a long image would otherwise rarely be hit
    // there.
    size_t at =
        FSO_IMAGE_RECORD + rng() % (i % 2 ? size - FSO_IMAGE_RECORD : head - FSO_IMAGE_RECORD);
    // The XOR value lies in 1 to 255 and is never 0, so the byte really changes.
    bad[at] ^= static_cast<char>(1 + rng() % 255);
    image_reloc r = make_image_reloc(bad.data(), size, reinterpret_cast<uintptr_t>(built));
    FSOBJECT* h = offset_pointers_fsobject(bad.data(), &r);
    if (h != nullptr) {
      // Answers are not compared here, as a changed label may rightly alter them. The walks only
      // have to end without leaving the image.
      for (size_t k = 0; k < ps.size(); k += 7) walk(h, ps[k]);
      free_fso(h);
    }
  }
  // A band count that the image cannot hold is refused.
  std::vector<char> bad(built, built + size);
  uint32_t bands = 1u << 30;
  std::memcpy(bad.data() + FSO_IMAGE_RECORD + 8, &bands, 4);
  image_reloc r = make_image_reloc(bad.data(), size, reinterpret_cast<uintptr_t>(built));
  rec.clear();
  EXPECT_EQ(offset_pointers_fsobject(bad.data(), &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE));
}

TEST(MulDir4Image, StringBandTravelsAsAStaticHash) {
  // A STRING band alphabet is imaged as the static hash of its strings: the
  // relocated alphabet finds every string's id and gives back its text.
  packed_dictionary d(50);
  release_alph_o(d.m->alphs[0], d.m->owner);
  alph_o* strings = new_string_alph_o(100);
  ASSERT_NE(strings, nullptr);
  const std::vector<std::string> texts = {"noun", "verb", "adj", ""};
  std::vector<uint32_t> ids;
  // The ids are kept as handed out, since the relocated alphabet must return the same numbers. The
  // empty string is one of the entries.
  for (const std::string& t : texts) ids.push_back(strings->find_or_add(strings, t.c_str()));
  d.m->alphs[0] = strings;
  FSOBJECT* f = d.f.get();
  uint64_t size = f->serializedSize(f);
  ASSERT_GT(size, FSO_IMAGE_RECORD);
  arena a(size);
  char* built = a.at(4096);
  ASSERT_EQ(f->serialize(f, built), size);
  char* moved = a.at(0);
  // memmove is needed because the two places are 4096 bytes apart and overlap when the image is
  // longer.
  std::memmove(moved, built, size);
  image_reloc r = make_image_reloc(moved, size, reinterpret_cast<uintptr_t>(built));
  fso_own g(offset_pointers_fsobject(moved, &r), free_fso);
  ASSERT_NE(g, nullptr);
  alph_o* back = static_cast<MUL_DIR_4*>(g->underlying)->alphs[0];
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->tag, ALPH_TAG_STATIC_HASH_STRING);
  d_string* text = new_d_string(16);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(back->find(back, texts[i].c_str()), ids[i]) << texts[i];
    back->string_of_id(back, text, ids[i]);
    EXPECT_EQ(std::string(get_d_string(text)), texts[i]);
  }
  free_d_string(text);
  // Walks pass labels directly and do not consult the alphabet, so replacing it must leave these
  // answers unchanged.
  expect_same_answers(g.get(), d.src.get(), probes(d.words));
}

TEST(MulDir4Image, AlphabetWithoutImageFormIsNotSerialized) {
  packed_dictionary d(50);
  release_alph_o(d.m->alphs[0], d.m->owner);
  d.m->alphs[0] = init_alph_o_from_type(ALPH_TAG_INT);
  ASSERT_NE(d.m->alphs[0], nullptr);
  FSOBJECT* f = d.f.get();
  EXPECT_EQ(serialized_size_mul_dir_4(d.m.get()), 0u);
  EXPECT_EQ(f->serializedSize(f), 0u);
  // 64 bytes are enough because nothing may be written: serialize has to report 0, like the size
  // functions.
  std::vector<char> buf(64, 0);
  EXPECT_EQ(f->serialize(f, buf.data()), 0u);
  // Without an alphabet the band needs none.
  release_alph_o(d.m->alphs[0], d.m->owner);
  // The pointer is cleared after the release so that m does not release the same alphabet again
  // when it is destroyed.
  d.m->alphs[0] = nullptr;
  EXPECT_GT(f->serializedSize(f), FSO_IMAGE_RECORD);
}

}  // namespace
