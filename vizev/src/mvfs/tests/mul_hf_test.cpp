/*
 * Checks MUL_HF records by comparing what they yield with the automaton they were built from,
 * after building, unzipping, file round trips, image relocation and display. Most tests wrap a
 * record as an FSOBJECT, and view_of walks source and result through the same function slots into
 * plain lists that expect_same compares. Reference counts decide lifetimes: own adds one for a
 * bare record, a wrapper counts its own, and the last release frees the record. The damage tests
 * then feed altered bytes or failing allocations and accept either a refusal or a record that
 * still verifies and walks.
 */
#include "mvfs/mul_hf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fso_testkit.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/fsobject_huf.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvstd/temp_file.h"
#include "mvzp/bit_vector.h"
#include "mvzp/code_o.h"
#include "mvzp/reg_mapping.h"
#include "testing/recording_handler.h"

namespace {

struct aut_del {
  void operator()(AT_L13* a) const { free_at_l13(a, 0); }
};
using aut_own = std::unique_ptr<AT_L13, aut_del>;
struct mhf_del {
  void operator()(MUL_HF* m) const { release_mul_hf(m, 0); }
};
using mhf_own = std::unique_ptr<MUL_HF, mhf_del>;
// Holds one counted reference of a new record (wrappers count their own).
mhf_own own(MUL_HF* m) {
  // A new record starts with a count of 0, so two wrappers without this step give 2, as
  // TwoWrappersShareOneRecord checks. Null passes through, which lets the tests assert on the
  // handle after a failed build.
  if (m != nullptr) ++m->refcount;
  return mhf_own(m);
}
struct fso_del {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using hf_fso_own = std::unique_ptr<FSOBJECT, fso_del>;
struct code_del {
  void operator()(code_o* c) const {
    if (c) c->release(c, 0);
  }
};
using code_own = std::unique_ptr<code_o, code_del>;
using file_own = std::unique_ptr<FILE, int (*)(FILE*)>;

// ---- fixtures ----

std::vector<std::string> random_hf_words(uint32_t n, uint32_t seed) {
  return fso_test::random_words(seed, n);
}

// A minimized dictionary of the words, word i of type 5 + i % 7, plus a
// loop and a transition back (so that distances of every sign occur) when
// with_cycles. The caller holds one counted reference.
AT_L13* hf_dictionary(const std::vector<std::string>& words, bool with_cycles) {
  AT_L13* a = init_at_l13(1024);
  // State 0 has to exist first, because every word's path is added from it.
  add_state_atl13(a);
  for (size_t i = 0; i < words.size(); ++i)
    add_path_tree_atl13(a, 0, words[i].c_str(), 5 + static_cast<uint32_t>(i % 7));
  // Minimizing comes before the cycle is added, so the words are merged while the automaton is
  // still acyclic.
  minimize_at_l13(a, 1, nullptr, nullptr);
  if (with_cycles) {
    // The last state gets a loop of distance 0 and a transition to state 0 of distance -s: with 10
    // states, s is 9 and the distances are 0 and -9. The language is infinite from then on, so
    // words_of must not be used on such an automaton.
    const uint32_t s = a->nb_states - 1;
    add_trans_atl13(a, s, '#', s);
    add_trans_atl13(a, s, '!', 0);
  }
  ++a->refcount;
  return a;
}

// ---- reference views through the slots ----

struct trans_rec {
  std::vector<uint32_t> labels;
  uint32_t target;
  // Orders by the whole label tuple and then by target, so {97} to 3 comes before {97} to 5, which
  // comes before {98} to 0. std::sort in expect_same depends on it.
  bool operator<(const trans_rec& o) const {
    return labels != o.labels ? labels < o.labels : target < o.target;
  }
  bool operator==(const trans_rec& o) const { return labels == o.labels && target == o.target; }
};
// Both outer vectors are indexed by state number and have one entry per state, with an empty list
// for a state without transitions.
struct view {
  std::vector<uint32_t> types;
  std::vector<std::vector<trans_rec>> trans;  // in enumeration order
};

// One cursor serves all states: firstTransX sets it on a state, nextTransX moves it on, and it is
// freed once at the end. Labels are read both as a whole tuple and band by band, and the two ways
// must agree.
view view_of(FSOBJECT* f) {
  view v;
  const uint32_t b = f->spaceDim(f);
  fso_trans_buf* c = f->getTransX(f);
  std::vector<uint32_t> labels(b);
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    v.types.push_back(f->stateType(f, s));
    v.trans.emplace_back();
    for (fso_trans_buf* t = f->firstTransX(f, c, s); t != nullptr; t = f->nextTransX(f, c)) {
      f->labelsX(f, labels.data(), t);
      for (uint32_t j = 0; j < b; ++j) EXPECT_EQ(f->labelX(f, t, j), labels[j]);
      v.trans.back().push_back({labels, f->arrStateX(f, t)});
    }
  }
  f->freeTransX(f, c);
  return v;
}

// The words (with their types) of an acyclic one-band automaton.
std::map<std::string, uint32_t> words_of(FSOBJECT* f) {
  std::map<std::string, uint32_t> out;
  fso_trans_buf* c = f->getTransX(f);
  // An explicit stack of (state, word so far) replaces recursion, so the single cursor is finished
  // with one state before the next one needs it. A cycle would keep the stack from ever emptying.
  std::vector<std::pair<uint32_t, std::string>> todo{{0u, ""}};
  uint32_t lab;
  while (!todo.empty()) {
    // Structured binding copies the top entry, which is needed because pop_back destroys the
    // original.
    auto [s, w] = todo.back();
    todo.pop_back();
    // Type 0 means not terminal, so only prefixes that end in a typed state are recorded as words.
    if (f->stateType(f, s) != 0) out[w] = f->stateType(f, s);
    for (fso_trans_buf* t = f->firstTransX(f, c, s); t != nullptr; t = f->nextTransX(f, c)) {
      // labelsX writes one label per band, and lab has room for just one, hence the limit to
      // one-band automata.
      f->labelsX(f, &lab, t);
      todo.push_back({f->arrStateX(f, t), w + static_cast<char>(lab)});
    }
  }
  f->freeTransX(f, c);
  return out;
}

// Same types and transitions, state by state, both in order and as sorted
// lists.
void expect_same(FSOBJECT* want, FSOBJECT* got) {
  // The state and band counts are asserted before anything is indexed, since the loop below uses
  // want's state count on both views.
  ASSERT_EQ(got->nb_states, want->nb_states);
  EXPECT_EQ(got->nb_transitions, want->nb_transitions);
  ASSERT_EQ(got->spaceDim(got), want->spaceDim(want));
  view a = view_of(want), b = view_of(got);
  EXPECT_EQ(a.types, b.types);
  for (uint32_t s = 0; s < want->nb_states; ++s) {
    auto x = a.trans[s], y = b.trans[s];
    // The ordered comparison only records a failure, while the sorted one stops the function. A
    // failure of the first alone therefore means the same transitions in another order, and a
    // failure of both means different transitions.
    EXPECT_TRUE(x == y) << "state " << s;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    ASSERT_TRUE(x == y) << "state " << s;
  }
}

// Every transition found again with firstTransLetX / nextTransLetX on each
// band.
void expect_letter_lookups(FSOBJECT* f) {
  const uint32_t b = f->spaceDim(f);
  view v = view_of(f);
  fso_trans_buf* c = f->getTransX(f);
  std::vector<uint32_t> labels(b);
  for (uint32_t s = 0; s < f->nb_states; ++s)
    for (uint32_t band = 0; band < b; ++band) {
      std::set<uint32_t> seen;
      for (const trans_rec& t : v.trans[s]) {
        const uint32_t l = t.labels[band];
        // A label shared by several transitions is looked up once. If band 0 of a state reads a,
        // b, a, the lookup of a must give the first and third transitions in that order, and the
        // second a is skipped here.
        if (!seen.insert(l).second) continue;
        std::vector<trans_rec> want, got;
        for (const trans_rec& u : v.trans[s])
          if (u.labels[band] == l) want.push_back(u);
        for (fso_trans_buf* x = f->firstTransLetX(f, c, s, l, band); x != nullptr;
             x = f->nextTransLetX(f, c, l, band)) {
          f->labelsX(f, labels.data(), x);
          got.push_back({labels, f->arrStateX(f, x)});
        }
        ASSERT_TRUE(want == got) << "state " << s << " band " << band;
      }
      // No transition carries this label, so the search must end in null rather than stop at a
      // neighbouring label.
      EXPECT_EQ(f->firstTransLetX(f, c, s, 0xFFFFFFF, band), nullptr);
    }
  f->freeTransX(f, c);
}

std::string contents(FILE* f) {
  std::string out;
  // C streams need a flush or a reposition between writing and reading. The rewind also makes the
  // result the whole file, whatever the position was before.
  std::fflush(f);
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// The rewind leaves the stream at its start, ready for a reader. The file disappears when the
// handle closes it, so the handle must outlive the read.
file_own file_of(const std::string& bytes) {
  file_own f(std::tmpfile(), std::fclose);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

std::string body_of(const MUL_HF* m) {
  file_own f(std::tmpfile(), std::fclose);
  EXPECT_EQ(write_mul_hf(f.get(), m), 1);
  return contents(f.get());
}

// A unique temporary directory, removed with its files.
struct temp_dir_guard {
  std::string path;
  temp_dir_guard() {
    d_string* name = new_d_string(64);
    path = temp_dir(name);
    free_d_string(name);
  }
  // rmdir works only on an empty directory, so the files go first, and removing one that was not
  // created just fails. A test that writes under another name has to add that name here.
  ~temp_dir_guard() {
    for (const char* f : {"/image", "/file_image"}) std::remove((path + f).c_str());
    rmdir(path.c_str());
  }
};

// A MUL_HF of the AT_L13 whose every code has an image: an ALPHA0 target
// code over the distances.
MUL_HF* imageable(AT_L13* a) {
  std::vector<int32_t> d;
  // Collects one distance per transition, target minus source. The subtraction wraps in unsigned
  // arithmetic and the cast restores the sign: from state 5 to state 2 it gives 4294967293, which
  // becomes -3.
  for (uint32_t s = 0; s < a->nb_states; ++s)
    for (const atl13_trans* t = a->state[s]->first; t; t = t->next)
      d.push_back(static_cast<int32_t>(arrival_atl13_trans(t) - s));
  code_o* target = alpha0_code_o(build_alpha0(d.data(), d.size()));
  ++target->refcount;  // ours; the record counts its own
  MUL_HF* m = mul_hf_from_at_l13_with_codes(a, nullptr, target, nullptr);
  // Gives back the count taken above, leaving the code to the record that uses it.
  target->release(target, 0);
  return m;
}

// Start of state i in the stream, counted in bits. An index equal to the number of states is
// allowed too and gives the end of the last state.
uint32_t position(MUL_HF* m, uint32_t i) { return value_reg_mapping(i, state_positions_mul_hf(m)); }

// The word list and its dictionary are built once and shared by the tests of this suite, so a test
// must not change aut_. The dictionary has no cycle, which words_of relies on.
class MulHf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    words_ = new std::vector<std::string>(random_hf_words(3000, 20261217));
    aut_ = hf_dictionary(*words_, false);
  }
  static void TearDownTestSuite() {
    free_at_l13(aut_, 0);
    delete words_;
  }
  static std::vector<std::string>* words_;
  static AT_L13* aut_;
};
std::vector<std::string>* MulHf::words_ = nullptr;
AT_L13* MulHf::aut_ = nullptr;

// ---- building ----

TEST_F(MulHf, DictionaryEnumeratesTheSourceExactly) {
  hf_fso_own src(at_l13_fso_wrap(aut_));
  std::map<std::string, uint32_t> want;
  // Word 9, for instance, gets type 5 + 9 % 7 = 7, the same rule as in hf_dictionary. For a word
  // drawn twice, the map keeps the type of the later index.
  for (size_t i = 0; i < words_->size(); ++i) want[(*words_)[i]] = 5 + i % 7;
  // The source is checked against the word list first, so that a later mismatch points to the
  // record and not to the dictionary.
  ASSERT_EQ(words_of(src.get()), want);

  // The same automaton is built by two routes, directly from the AT_L13 and through the slots of
  // its wrapper. They must agree in content and differ in source_kind, which decides whether
  // unzip_mul_hf will work.
  mhf_own raw = own(mul_hf_from_at_l13(aut_));
  mhf_own any = own(fso_to_mul_hf_buff(src.get()));
  ASSERT_TRUE(raw && any);
  EXPECT_EQ(raw->source_kind, MUL_HF_SOURCE_AT_L13);
  EXPECT_EQ(any->source_kind, MUL_HF_SOURCE_FSO);
  for (MUL_HF* m : {raw.get(), any.get()}) {
    EXPECT_EQ(verify_mul_hf(m), 1);
    EXPECT_EQ(m->label_codes[0]->tag, HF_ASCII_CODE_TAG);
    EXPECT_EQ(m->type_code->tag, HF_ASCII_CODE_TAG);
    EXPECT_EQ(m->alphs[0], nullptr);  // CHAR is never stored
    hf_fso_own f(mul_hf_fso_wrap(m));
    expect_same(src.get(), f.get());
    EXPECT_EQ(words_of(f.get()), want);
    EXPECT_EQ(assert_struct_mul_hf(m), 1);
    alph_o* a = f->getAlph(f.get(), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->tag, ALPH_TAG_CHAR);
    // A second call must return the same object, so the wrapper keeps the alphabet it made and
    // does not build one per call.
    EXPECT_EQ(f->getAlph(f.get(), 0), a);
  }
  hf_fso_own f(mul_hf_fso_wrap(raw.get()));
  expect_letter_lookups(f.get());
  // Fewer bits than a 32-bit word per transition.
  EXPECT_LT(raw->stream->nbytes, aut_->nb_transitions * 4u);
}

TEST_F(MulHf, UnzipGivesTheSameAutomaton) {
  vizev_testing::recording_handler rec;
  aut_own cyc(hf_dictionary(random_hf_words(300, 7), true));
  for (AT_L13* a : {aut_, cyc.get()}) {
    mhf_own m = own(mul_hf_from_at_l13(a));
    uint32_t kind = 0;
    aut_own back(unzip_mul_hf(m.get(), &kind));
    ASSERT_TRUE(back);
    EXPECT_EQ(kind, 24u);
    ASSERT_EQ(back->nb_states, a->nb_states);
    EXPECT_EQ(back->nb_transitions, a->nb_transitions);
    for (uint32_t s = 0; s < a->nb_states; ++s) {
      EXPECT_EQ(back->state[s]->type, a->state[s]->type);
      const atl13_trans *x = a->state[s]->first, *y = back->state[s]->first;
      for (; x && y; x = x->next, y = y->next) ASSERT_EQ(x->word, y->word) << s;
      // The loop stops at the end of the shorter list, so without this check a list that is only
      // the beginning of the other would pass.
      EXPECT_TRUE(x == nullptr && y == nullptr);
    }
  }
  hf_fso_own src(at_l13_fso_wrap(aut_));
  mhf_own any = own(fso_to_mul_hf_buff(src.get()));
  // Only a record built directly from an AT_L13 can be unzipped. This one has the same content but
  // came through the slots, so it is refused with a message.
  EXPECT_EQ(unzip_mul_hf(any.get(), nullptr), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to unzip the object"));
}

TEST(MulHfEdge, OneStateWithoutTransitions) {
  aut_own a(init_at_l13(4));
  add_state_atl13(a.get());
  a->state[0]->type = 5;
  mhf_own m = own(mul_hf_from_at_l13(a.get()));
  ASSERT_TRUE(m);
  // There is one position more than there are states: one start for state 0, and the end of the
  // stream's last state.
  EXPECT_EQ(m->positions->count, 2u);
  EXPECT_EQ(position(m.get(), 0), 0u);
  uint32_t len = 0;
  EXPECT_EQ(m->type_code->decode(m->type_code, m->stream, 0, &len), 5);
  EXPECT_EQ(position(m.get(), 1), len);  // only the type's bits
  hf_fso_own f(mul_hf_fso_wrap(m.get()));
  fso_trans_buf* c = f->getTransX(f.get());
  EXPECT_EQ(f->firstTransX(f.get(), c, 0), nullptr);
  EXPECT_EQ(f->firstTransX(f.get(), c, 1), nullptr);  // beyond the states
  EXPECT_EQ(f->stateType(f.get(), 0), 5u);
  EXPECT_EQ(f->stateType(f.get(), 7), 0u);
  f->freeTransX(f.get(), c);
  // The temporary file handle lives until the end of the full expression, so the file stays open
  // during the read and is closed right after it.
  mhf_own back = own(read_mul_hf(file_of(body_of(m.get())).get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->nb_states, 1u);
}

TEST(MulHfEdge, TargetsOutsideTheSourceAreRefused) {
  vizev_testing::recording_handler rec;
  aut_own a(init_at_l13(4));
  add_state_atl13(a.get());
  // The automaton has only state 0, and the transition to state 3 is accepted at this point. The
  // range check belongs to the build, which must name both states and return null.
  add_trans_atl13(a.get(), 0, 'a', 3);
  EXPECT_EQ(mul_hf_from_at_l13(a.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "MUL_HF: state 0 has a transition to state 3 beyond 1 states\n"));
}

TEST(MulHfEdge, TwoWrappersShareOneRecord) {
  aut_own a(hf_dictionary(random_hf_words(50, 3), false));
  // The record is left without own here, so its count comes from the wrappers alone and must be
  // exactly 2.
  MUL_HF* m = mul_hf_from_at_l13(a.get());
  FSOBJECT* f1 = mul_hf_fso_wrap(m);
  FSOBJECT* f2 = mul_hf_fso_wrap(m);
  EXPECT_EQ(m->refcount, 2);
  hf_fso_own src(at_l13_fso_wrap(a.get()));
  // Makes the first wrapper create an alphabet before it is freed. The second wrapper must still
  // enumerate everything afterwards.
  f1->getAlph(f1, 0);
  free_fso(f1);
  expect_same(src.get(), f2);
  free_fso(f2);  // the last holder frees the record
}

// ---- several bands ----

// Band 0 CHAR, band 1 INT labels in the thousands, band 2 a string
// alphabet (stored).
struct three_bands {
  // The strings pointer is borrowed from the object's third band and is usable only while
  // something still holds that alphabet.
  FSOBJECT* f;
  alph_o* strings;
};
three_bands make_three_bands(uint32_t seed) {
  using namespace fso_testkit;
  // The seed fixes the automaton: this generator's sequence is set by the standard, and braced
  // lists evaluate their calls from left to right.
  std::mt19937 rng(seed);
  spec sp;
  sp.bands = 3;
  sp.states = 40;
  // Labels fall in a to e for band 0, 1000 to 3999 for band 1 and 0 to 3 for band 2. The last
  // range must match the four strings added below.
  for (uint32_t k = 0; k < 200; ++k)
    sp.arcs.push_back(
        {static_cast<uint32_t>(rng() % 40),
         {static_cast<uint32_t>('a' + rng() % 5), static_cast<uint32_t>(1000 + rng() % 3000),
          static_cast<uint32_t>(rng() % 4)},
         static_cast<uint32_t>(rng() % 40)});
  for (uint32_t s = 0; s < 40; s += 3) sp.finals[s] = 300 + s;  // types above 255
  FSOBJECT* f = build_test_kind(sp);
  tk_object* o = tk(f);
  // The old alphabet is released before its slot is overwritten, and the new one needs a count
  // added because it starts without one.
  release_alph_o(o->alphs[1], 0);
  o->alphs[1] = init_alph_o_from_type(ALPH_TAG_INT);
  ++o->alphs[1]->refcount;
  hash_string* t = new_hash_string(64, 0);
  enable_reverse_hash_string(t);
  alph_o* s = new_alph_o_of_hash_string(t);
  // The order of insertion gives the ids, zero being 0 and three being 3, so each band 2 label has
  // a string. The round trip later asks for id 3.
  for (const char* w : {"zero", "one", "two", "three"}) find_or_add_alph_o(s, w);
  release_alph_o(o->alphs[2], 0);
  ++s->refcount;
  o->alphs[2] = s;
  return {f, s};
}

TEST(MulHfBands, ThreeBandsWithAStoredAlphabet) {
  vizev_testing::recording_handler rec;
  three_bands tb = make_three_bands(11);
  hf_fso_own src(tb.f);
  mhf_own m = own(fso_to_mul_hf_buff(src.get()));
  ASSERT_TRUE(m);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(m->label_codes[0]->tag, HF_ASCII_CODE_TAG);
  // Labels from 1000 up do not fit a byte code, so this band must get another kind of code.
  EXPECT_NE(m->label_codes[1]->tag, HF_ASCII_CODE_TAG);
  EXPECT_NE(m->type_code->tag, HF_ASCII_CODE_TAG);  // types above 255
  EXPECT_EQ(m->alphs[0], nullptr);
  EXPECT_EQ(m->alphs[1], nullptr);
  // Pointer equality shows that the record shares the source's alphabet object and does not copy
  // it.
  EXPECT_EQ(m->alphs[2], tb.strings);
  hf_fso_own f(mul_hf_fso_wrap(m.get()));
  expect_same(src.get(), f.get());
  expect_letter_lookups(f.get());
  EXPECT_EQ(f->sizeTransX(f.get()), 16u + 12u);
  EXPECT_EQ(f->getAlph(f.get(), 0)->tag, ALPH_TAG_CHAR);
  EXPECT_EQ(f->getAlph(f.get(), 1)->tag, ALPH_TAG_INT);
  EXPECT_EQ(f->getAlph(f.get(), 2), tb.strings);
  EXPECT_EQ(f->getAlph(f.get(), 3), nullptr);
  // No image: the band codes are not all HF_ASCII or ALPHA0, or an
  // alphabet is stored.
  EXPECT_EQ(serialized_size_mul_hf(m.get()), 0u);
  EXPECT_EQ(f->serializedSize(f.get()), 0u);

  // setAlph: only the stored alphabet, or another object over its table.
  f->setAlph(f.get(), 0, f->getAlph(f.get(), 0));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Cannot change an empty alphabet."));
  alph_o* other = init_alph_o_from_type(ALPH_TAG_INT);
  f->setAlph(f.get(), 2, other);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Cannot modify the alphabet in a compressed file."));
  // The refused alphabet was not taken over, so it still belongs to the test.
  release_alph_o(other, 0);
  // This is a different alphabet object over the same hash table. It is accepted for that reason
  // and replaces the one in the record.
  alph_o* same = new_alph_o_of_hash_string(static_cast<hash_string*>(tb.strings->impl));
  f->setAlph(f.get(), 2, same);
  EXPECT_EQ(m->alphs[2], same);

  // Body round trip, the stored alphabet included.
  mhf_own back = own(read_mul_hf(file_of(body_of(m.get())).get()));
  ASSERT_TRUE(back);
  ASSERT_NE(back->alphs[2], nullptr);
  d_string* text = new_d_string(16);
  string_of_id_alph_o(back->alphs[2], text, 3);
  EXPECT_STREQ(text->buf, "three");
  free_d_string(text);
  hf_fso_own g(mul_hf_fso_wrap(back.get()));
  expect_same(src.get(), g.get());
}

// ---- files ----

TEST_F(MulHf, BodyAndContainerRoundTrips) {
  mhf_own m = own(mul_hf_from_at_l13(aut_));
  const std::string body = body_of(m.get());
  mhf_own back = own(read_mul_hf(file_of(body).get()));
  ASSERT_TRUE(back);
  // Writing what was read must reproduce the bytes exactly, which also catches a field that is
  // read but not written back the same way.
  EXPECT_EQ(body_of(back.get()), body);
  hf_fso_own src(at_l13_fso_wrap(aut_));
  hf_fso_own g(mul_hf_fso_wrap(back.get()));
  expect_same(src.get(), g.get());

  // The finite-state object container, read back through the registry.
  hf_fso_own f(mul_hf_fso_wrap(m.get()));
  file_own file(std::tmpfile(), std::fclose);
  ASSERT_EQ(write_fso(file.get(), f.get()), 1);
  std::rewind(file.get());
  // These two words are consumed here, and read_fsobject goes on from the position after them, so
  // the file is not rewound again.
  uint32_t head[2];
  ASSERT_EQ(std::fread(head, 4, 2, file.get()), 2u);
  EXPECT_EQ(head[1], FSO_CONTAINER_TAG);
  hf_fso_own h(read_fsobject(file.get()));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type, MUL_HF_TAG);
  expect_same(src.get(), h.get());
}

TEST(MulHfFile, HeaderErrors) {
  vizev_testing::recording_handler rec;
  aut_own a(hf_dictionary(random_hf_words(20, 5), false));
  mhf_own m = own(mul_hf_from_at_l13(a.get()));
  std::string body = body_of(m.get());
  std::string wrong = body;
  wrong[0] ^= 1;
  EXPECT_EQ(read_mul_hf(file_of(wrong).get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type."));
  wrong = body;
  // Byte 4 belongs to the second 4-byte word, the one checked as the version. The first word is
  // intact again, so the type check passes and this error is reached.
  wrong[4] = 3;
  EXPECT_EQ(read_mul_hf(file_of(wrong).get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version."));
  // A band count the stream cannot hold.
  wrong = body;
  // Byte 11 is the high byte of the third word in little-endian order, so the count becomes at
  // least 0x7F000000, over two thousand million bands. The reader must refuse it from the stream's
  // size.
  wrong[11] = 0x7F;
  rec.clear();
  EXPECT_EQ(read_mul_hf(file_of(wrong).get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid MUL_HF body.\n"));
}

TEST(MulHfFile, ContainerCountsMustBeTheRecords) {
  vizev_testing::recording_handler rec;
  aut_own a(hf_dictionary(random_hf_words(20, 6), false));
  mhf_own m = own(mul_hf_from_at_l13(a.get()));
  hf_fso_own f(mul_hf_fso_wrap(m.get()));
  file_own file(std::tmpfile(), std::fclose);
  ASSERT_EQ(write_fso(file.get(), f.get()), 1);
  std::string bytes = contents(file.get());
  // Flips the lowest bit of the container's state count, while the record's body keeps the true
  // one. The reader has to compare the two, since either looks plausible alone.
  bytes[12] ^= 1;  // the object's number of states, after 106, 543, 28343
  // Dropping the first 8 bytes puts the reader where read_fsobject expects to start.
  file_own poked = file_of(bytes.substr(8));
  EXPECT_EQ(read_fsobject(poked.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid MUL_HF body.\n"));
}

// Memory running out at every allocation of a build, a read and an image
// relocation: code 2 raised, nothing leaked, and the failure value, or a
// sound record when only an optional step failed (shrinking the stream, or
// the source's byte alphabet, which then gets an integer code).
TEST(MulHfFile, MemoryExhaustion) {
  vizev_testing::recording_handler rec;
  aut_own a(hf_dictionary(random_hf_words(20, 8), true));
  hf_fso_own src(at_l13_fso_wrap(a.get()));
  // Done before any failing allocator is in place. Otherwise the cached alphabet would count as a
  // live block after the run.
  src->getAlph(src.get(), 0);  // the source caches it for its lifetime
  mhf_own m = own(imageable(a.get()));
  const std::string body = body_of(m.get());
  const uint64_t size = serialized_size_mul_hf(m.get());
  std::vector<uint64_t> buf(size / 8 + 1);
  serialize_mul_hf(buf.data(), m.get());
  // The base is the buffer's own address, so pointers move by zero and the same image can serve
  // every attempt.
  image_reloc r = make_image_reloc(buf.data(), size, reinterpret_cast<uintptr_t>(buf.data()));
  auto run = [&](int which) -> MUL_HF* {
    switch (which) {
      case 0:
        return mul_hf_from_at_l13(a.get());
      case 1:
        return fso_to_mul_hf_buff(src.get());
      case 2: {
        file_own f = file_of(body);
        return read_mul_hf(f.get());
      }
      default:
        return offset_pointers_mul_hf(buf.data(), &r);
    }
  };
  // For each operation, the nth allocation fails, with n growing until a run ends without a
  // failure. An operation making 10 allocations is run 11 times, and the last run must succeed.
  for (int which = 0; which < 4; ++which)
    for (uint64_t n = 1;; ++n) {
      rec.clear();
      vizev_testing::failing_allocator fa(n);
      MUL_HF* x = run(which);
      if (!fa.failed()) {
        ASSERT_NE(x, nullptr);
        // No wrapper or own has counted this record, so it is destroyed directly.
        destroy_mul_hf(x);
        EXPECT_EQ(fa.live_blocks(), 0) << which;
        break;
      }
      if (x != nullptr) {
        EXPECT_EQ(verify_mul_hf(x), 1) << which << " " << n;
        FSOBJECT* w = mul_hf_fso_wrap(x);  // its release frees x
        expect_same(src.get(), w);
        free_fso(w);
      }
      EXPECT_TRUE(rec.saw(MV_MEMORY)) << which << " " << n;
      // Checked after the wrapper has freed any surviving record, so a block still live was lost
      // on the failure path.
      ASSERT_EQ(fa.live_blocks(), 0) << which << " " << n;
    }
}

// Truncation at every length and a poke of every byte: refused, or a
// record that passes the whole check (and so walks inside its stream).
// A record accepted from damaged bytes must verify, and every transition
// decoded through its slots must stay inside its states. Takes x: the
// wrapper's release frees it.
void expect_sound(MUL_HF* x) {
  EXPECT_EQ(verify_mul_hf(x), 1);
  FSOBJECT* f = mul_hf_fso_wrap(x);
  view v = view_of(f);
  for (const auto& ts : v.trans)
    for (const trans_rec& t : ts) ASSERT_LT(t.target, x->nb_states);
  free_fso(f);
}

TEST(MulHfFile, TruncationsAndPokes) {
  vizev_testing::recording_handler rec;
  aut_own a(hf_dictionary(random_hf_words(25, 9), true));
  mhf_own m = own(mul_hf_from_at_l13(a.get()));
  const std::string body = body_of(m.get());
  // Tries each proper prefix, from no bytes to all but the last one, and none may be accepted.
  for (size_t n = 0; n < body.size(); ++n) {
    MUL_HF* x = read_mul_hf(file_of(body.substr(0, n)).get());
    EXPECT_EQ(x, nullptr) << n;
    release_mul_hf(x, 0);
  }
  size_t accepted = 0;
  // Each byte is changed twice, once in its lowest bit and once in all bits: 0x05 becomes 0x04 and
  // then 0xFA.
  for (size_t i = 0; i < body.size(); ++i)
    for (uint8_t delta : {0x01, 0xFF}) {
      std::string p = body;
      p[i] = static_cast<char>(p[i] ^ delta);
      MUL_HF* x = read_mul_hf(file_of(p).get());
      if (x == nullptr) continue;
      ++accepted;
      expect_sound(x);
    }
  // There are two pokes per byte, so this demands that more than half are refused. For a body of
  // 1000 bytes, at most 999 of the 2000 may be accepted.
  EXPECT_LT(accepted, body.size());
}

// ---- images ----

TEST_F(MulHf, ImageMovedAndMapped) {
  mhf_own m = own(imageable(aut_));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->target_code->tag, ALPHA0_CODE_TAG);
  ASSERT_EQ(verify_mul_hf(m.get()), 1);
  hf_fso_own src(at_l13_fso_wrap(aut_));
  hf_fso_own f(mul_hf_fso_wrap(m.get()));
  const uint64_t size = f->serializedSize(f.get());
  ASSERT_GT(size, 0u);
  EXPECT_EQ(serialized_size_mul_hf(m.get()) + 544, size);

  // Laid out in the middle of a block, then moved up and down by 4096.
  std::vector<uint64_t> block((size + 2 * 8192) / 8 + 1);
  // A margin of 8192 bytes on each side leaves room for the shifts: at -4096 the image starts 4096
  // bytes into the block, and at +4096 it starts at 12288 and still ends inside.
  char* mid = reinterpret_cast<char*>(block.data()) + 8192;
  ASSERT_EQ(f->serialize(f.get(), mid), size);
  // The bytes are kept outside the block, which is wiped on each turn of the loop.
  const std::string image(mid, size);
  for (int64_t shift : {0, 4096, -4096}) {
    char* at = mid + shift;
    // Wiping removes the previous copy, so a pointer that was not relocated finds zeros instead of
    // matching data at the old place.
    std::memset(reinterpret_cast<char*>(block.data()), 0, block.size() * 8);
    std::memcpy(at, image.data(), size);
    uint64_t base;
    // Bytes 16 to 23 hold the address the image was laid out for. It is the same for all three
    // shifts, because each turn copies the same image, and the relocation takes the difference
    // from it.
    std::memcpy(&base, at + 16, 8);
    image_reloc r = make_image_reloc(at, size, base);
    hf_fso_own g(offset_pointers_fsobject(at, &r));
    ASSERT_TRUE(g) << shift;
    EXPECT_EQ(g->type, MUL_HF_TAG);
    expect_same(src.get(), g.get());
    EXPECT_EQ(g->getAlph(g.get(), 0)->tag, ALPH_TAG_CHAR);
  }

  // Declared before the mapped object, so it is destroyed after it and the files are removed only
  // once the mapping is no longer held.
  temp_dir_guard dir;
  const std::string path = dir.path + "/image";
  ASSERT_EQ(save_image_buffer(path.c_str(), image.data(), size), 1);
  hf_fso_own mapped(get_mmap_fsobject(path.c_str()));
  ASSERT_TRUE(mapped);
  expect_same(src.get(), mapped.get());
  expect_letter_lookups(mapped.get());

  // The record's image written to a file (file positions for pointers).
  const std::string fpath = dir.path + "/file_image";
  {
    // The inner block closes the file before it is mapped, which pushes buffered bytes out.
    // Without that the mapping could be too short.
    file_own out(std::fopen(fpath.c_str(), "wb"), std::fclose);
    ASSERT_EQ(serialize_to_file_mul_hf(out.get(), m.get()), serialized_size_mul_hf(m.get()));
  }
  uint64_t length = 0;
  void* view_at = map_image_file(fpath.c_str(), &length);
  ASSERT_NE(view_at, nullptr);
  // Pointers in this file are positions from its start, so the base is 0 and a stored 64 becomes
  // view_at + 64.
  image_reloc r = make_image_reloc(view_at, length, 0);
  MUL_HF* w = offset_pointers_mul_hf(view_at, &r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->owner, -1);
  {
    hf_fso_own g(mul_hf_fso_wrap(w));
    expect_same(src.get(), g.get());
  }  // the wrapper's release frees the relocated record
  // With a pool: the codes are released before the pool goes.
  plmr* pool = new_plmr(4096);
  // Relocates the same mapping a second time with the same base, which works only if the first
  // relocation left the stored positions as they were.
  MUL_HF* p = offset_pointers_mul_hf_with_plmr(view_at, &r, pool);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(verify_mul_hf(p), 1);
  release_codes_mul_hf(p);
  free_plmr(pool);
  // The mapping goes last, because both relocated records were made from it.
  unmap_image(view_at, length);
}

TEST(MulHfImage, PokedImagesAreRefusedOrSound) {
  vizev_testing::recording_handler rec;
  aut_own a(hf_dictionary(random_hf_words(25, 13), true));
  mhf_own m = own(imageable(a.get()));
  ASSERT_TRUE(m);
  const uint64_t size = serialized_size_mul_hf(m.get());
  ASSERT_GT(size, 0u);
  std::vector<uint64_t> buf(size / 8 + 1);
  char* image = reinterpret_cast<char*>(buf.data());
  ASSERT_EQ(serialize_mul_hf(image, m.get()), size);
  const std::vector<uint64_t> clean = buf;
  image_reloc r = make_image_reloc(image, size, reinterpret_cast<uintptr_t>(image));
  // Declares the image shorter than it is, in steps of 8 bytes, while the full bytes stay in
  // memory. The refusal must therefore come from the stated length.
  for (uint64_t n = 0; n < size; n += 8) {
    image_reloc shortr = make_image_reloc(image, n, reinterpret_cast<uintptr_t>(image));
    MUL_HF* x = offset_pointers_mul_hf(image, &shortr);
    EXPECT_EQ(x, nullptr) << n;
    destroy_mul_hf(x);
  }
  for (uint64_t i = 0; i < size; ++i)
    for (uint8_t delta : {0x01, 0x10, 0xFF}) {
      // Restores all bytes, undoing the last poke. The sizes are equal, so the vector keeps its
      // storage, and image and r still refer to it.
      buf = clean;
      image[i] = static_cast<char>(image[i] ^ delta);
      MUL_HF* x = offset_pointers_mul_hf(image, &r);
      if (x == nullptr) continue;
      expect_sound(x);
    }
}

// ---- display and trace ----

TEST(MulHfText, DisplayAndTrace) {
  aut_own a(init_at_l13(4));
  add_state_atl13(a.get());
  // Adds states 1 and 2 for a and b and gives state 2 the type 5, which is why the display shows 3
  // states and 2 transitions.
  add_path_tree_atl13(a.get(), 0, "ab", 5);
  mhf_own m = own(mul_hf_from_at_l13(a.get()));
  file_own out(std::tmpfile(), std::fclose);
  display_mul_hf(out.get(), m.get(), 1);
  EXPECT_EQ(contents(out.get()),
            "AUTOMATON OF TYPE MUL_LH.\n\n\nNUMBER OF STATES  : 3.\nNUMBER OF TRANSITIONS : 2.\n"
            "---  STATES  -----------.\n(0 : NOT TERMINAL; 5 : TERMINAL)\n"
            "[0,0]:- a ->1,\n[1,0]:- b ->2,\n[2,5]:\n");

  // The trace switch is global, so it is turned off again right after the build, before any
  // assertion can leave the test.
  set_trace_mul_hf(1);
  testing::internal::CaptureStderr();
  mhf_own t = own(mul_hf_from_at_l13(a.get()));
  std::string err = testing::internal::GetCapturedStderr();
  set_trace_mul_hf(0);
  ASSERT_TRUE(t);
  EXPECT_NE(err.find("[0,0]:<type="), std::string::npos);
  EXPECT_NE(err.find("- a -> 1,<- "), std::string::npos);
  const std::string key = "(file ";
  const size_t at = err.find(key);
  ASSERT_NE(at, std::string::npos);
  // The path lies between the key and the next closing bracket with a newline. The length is that
  // bracket's index minus the index where the path starts.
  const std::string path = err.substr(at + key.size(), err.find(")\n", at) - at - key.size());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(path.rfind(temp_base_dir(), 0), 0u);  // never in the working directory
  std::ifstream in(path);
  std::string line, all;
  while (std::getline(in, line)) all += line + "\n";
  // The traced file has one line per state, the state number and its bit position, and must agree
  // with the positions held in the record.
  EXPECT_EQ(all, "0 0\n1 " + std::to_string(position(t.get(), 1)) + "\n2 " +
                     std::to_string(position(t.get(), 2)) + "\n");
  std::remove(path.c_str());
}

}  // namespace
