// TR_LT113 and TR_LT114 against the TR_L143 they are built from: the same
// transitions in the same order from every state (walked in lockstep), the
// same letter searches on both bands, files and images that round-trip, and
// conversions that refuse what the forms cannot hold.
#include "mvfs/tr_lt113.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_lt114.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"

namespace {

using lt113_own = std::unique_ptr<TR_LT113, release_as_owner_fn<free_tr_lt113>>;
using lt114_own = std::unique_ptr<TR_LT114, release_as_owner_fn<free_tr_lt114>>;

// A random letter transducer in which every state is useful: a chain
// 0 -> 1 -> ... -> n-1 (n-1 final) plus random transitions, some finals
// with type 5 or 7.
tr_l143_own random_transducer(std::mt19937& rng, uint32_t n) {
  tr_l143_own t(new_tr_l143(n + 1));
  for (uint32_t i = 0; i < n; ++i) add_state_trl143(t.get());
  // With n of 1 this loop adds nothing and state 0 is also the final state. For larger n the chain
  // makes each state reachable from 0 and able to reach n-1, which the state and transition counts
  // at the end of expect_same depend on.
  for (uint32_t i = 0; i + 1 < n; ++i)
    add_trans_tr_l143(t.get(), i, 'a' + rng() % 5, 'a' + rng() % 5, i + 1);
  // Labels come from five letters only, so a state often gets several transitions with the same
  // letter, self loops and even exact duplicates. The copies must keep such transitions apart and
  // in order.
  for (uint32_t k = 0; k < 2 * n; ++k)
    add_trans_tr_l143(t.get(), rng() % n, 'a' + rng() % 5, 'a' + rng() % 5, rng() % n);
  t->state[n - 1]->final_value = 5;
  // This pass writes 5 or 7 but never 0, so state n-1 stays final whatever the draw.
  for (uint32_t i = 0; i < n; ++i)
    if (rng() % 4 == 0) t->state[i]->final_value = rng() % 2 ? 5 : 7;
  // nb_transitions is set by hand from the lists themselves. A count below the lists makes the
  // TR_LT114 conversion refuse its input.
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (const tr_l143_cell* c = t->state[i]->first; c != nullptr; c = c->next) ++m;
  t->nb_transitions = m;
  return t;
}

// The target is named in the numbering of the object it was read from. In a TR_LT113 that is a
// byte position, so targets of two objects can be compared only through a state map.
struct edge {
  uint32_t in, out, target;
};
// Returns the transitions of s in the object's own walking order, duplicates included, and an
// empty list when firstTransX gives null. On the way it checks that labelsX and labelX agree on
// both bands.
std::vector<edge> edges_of(FSOBJECT* f, uint32_t s) {
  std::vector<edge> out;
  fso_trans_buf* b = FSO_getTransX(f);
  for (fso_trans_buf* x = f->firstTransX(f, b, s); x != nullptr; x = f->nextTransX(f, b)) {
    uint32_t l[2];
    f->labelsX(f, l, x);
    EXPECT_EQ(f->labelX(f, x, 0), l[0]);
    EXPECT_EQ(f->labelX(f, x, 1), l[1]);
    out.push_back({l[0], l[1], f->arrStateX(f, x)});
  }
  FSO_freeTransX(f, b);
  return out;
}

// firstTransLetX / nextTransLetX against a scan of the transition list.
void expect_letter_search(FSOBJECT* f, uint32_t s, const std::vector<edge>& es) {
  fso_trans_buf* b = FSO_getTransX(f);
  // The generator uses 'a' to 'e' only, so 'f' is a letter that must find nothing on either band.
  for (uint32_t band = 0; band < 2; ++band)
    for (uint32_t letter = 'a'; letter <= 'f'; ++letter) {
      std::vector<uint32_t> want, got;
      for (const edge& e : es)
        if ((band == 0 ? e.in : e.out) == letter) want.push_back(e.target);
      // The position of the search lives in b, while letter and band are passed again on each
      // step. Comparing whole target lists shows a skipped match, a repeated one and a wrong order
      // alike.
      for (fso_trans_buf* x = f->firstTransLetX(f, b, s, letter, band); x != nullptr;
           x = f->nextTransLetX(f, b, letter, band))
        got.push_back(f->arrStateX(f, x));
      EXPECT_EQ(got, want) << "band " << band << " letter " << letter;
    }
  FSO_freeTransX(f, b);
}

// Walks source and copy from their start states in lockstep: every pair of
// states has the same transitions in the same order, finality agrees (the
// type too when keep_types), and the state map is one to one.
void expect_same(FSOBJECT* src, FSOBJECT* copy, bool keep_types) {
  // fwd maps source states to copy states and back does the reverse. Both are needed: fwd shows
  // one source state split into two copies, back shows two source states merged into one.
  std::map<uint32_t, uint32_t> fwd, back;
  std::queue<std::pair<uint32_t, uint32_t>> todo;
  fwd[0] = 0;
  back[0] = 0;
  todo.push({0, 0});
  uint32_t transitions = 0;
  while (!todo.empty()) {
    auto [s, c] = todo.front();
    todo.pop();
    uint32_t ts = src->stateType(src, s), tc = copy->stateType(copy, c);
    // TR_LT113 stores finality as a single mark, so types 5 and 7 both read back as 1. TR_LT114
    // keeps the type itself.
    if (keep_types)
      EXPECT_EQ(tc, ts);
    else
      EXPECT_EQ(tc, ts != 0 ? 1u : 0u);
    std::vector<edge> a = edges_of(src, s), b = edges_of(copy, c);
    // The assertion leaves this function when the sizes differ, before the loop below could index
    // b past its end.
    ASSERT_EQ(a.size(), b.size()) << "state " << s;
    transitions += static_cast<uint32_t>(a.size());
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].in, b[k].in);
      EXPECT_EQ(a[k].out, b[k].out);
      // A source target seen for the first time must meet a copy target that is new too. A known
      // one must lead to the copy state it was paired with before. Each pair is queued once, so
      // the walk ends on cyclic transducers.
      auto f = fwd.find(a[k].target);
      if (f == fwd.end()) {
        EXPECT_EQ(back.count(b[k].target), 0u);
        fwd[a[k].target] = b[k].target;
        back[b[k].target] = a[k].target;
        todo.push({a[k].target, b[k].target});
      } else {
        EXPECT_EQ(f->second, b[k].target);
      }
    }
    // List b has just been compared with the source, so it can serve as the reference for the
    // copy's letter searches.
    expect_letter_search(copy, c, b);
  }
  // The walk sees reachable states only. The counts can match because the callers' sources have no
  // unreachable state, and a copy with surplus states or transitions fails here.
  EXPECT_EQ(fwd.size(), copy->nb_states);
  EXPECT_EQ(transitions, copy->nb_transitions);
}

TEST(TrLt11x, RandomTransducersAgreeWithTheirSource) {
  // The default seed makes runs repeatable. VIZEV_SEED replaces it, and the trace below prints
  // seed and round with a failure so that the case can be run again.
  uint32_t seed = 113;
  if (const char* s = getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(atoi(s));
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    tr_l143_own t = random_transducer(rng, 1 + rng() % 25);
    FSOBJECT* src = tr_l143_fso_wrap(t.get());
    lt113_own a(tr_l143_2_tr_lt113(t.get()));
    lt114_own b(tr_l143_to_tr_lt114(t.get()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(verify_tr_lt113(a.get(), nullptr, nullptr));
    EXPECT_TRUE(verify_tr_lt114(b.get()));
    // The wrappers are declared after the structures they wrap, so they are destroyed first.
    wrap_own fa(tr_lt113_fso_wrap(a.get())), fb(tr_lt114_fso_wrap(b.get()));
    expect_same(src, fa.get(), false);
    expect_same(src, fb.get(), true);
    // TR_LT113 names states by byte position, which leaves gaps, while TR_LT114 numbers them 0 to
    // n-1.
    EXPECT_EQ(fa->denseStates(fa.get()), 0u);
    EXPECT_EQ(fb->denseStates(fb.get()), 1u);
    // Files: the container round trip keeps everything; writing again
    // gives the same bytes.
    for (FSOBJECT* f : {fa.get(), fb.get()}) {
      std::string bytes = fso_test::written_to_file([&](FILE* out) { write_fso(out, f); });
      FILE* in = fso_test::file_of(bytes);
      uint32_t first = 0;
      read_two_u32(in, &first);
      EXPECT_EQ(first, BIN_OLD_HEADER);
      fso_own back(read_fsobject(in));
      fclose(in);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->type, f->type);
      // Only the TR_LT114 form is held to the exact final types after the round trip.
      expect_same(src, back.get(), f == fb.get());
      EXPECT_EQ(fso_test::written_to_file([&](FILE* out) { write_fso(out, back.get()); }), bytes);
    }
    free_fso_surface(&src);
  }
}

TEST(TrLt11x, StatesWithoutTransitionsAndFinalTypes) {
  tr_l143_own t(new_tr_l143(4));
  for (int i = 0; i < 3; ++i) add_state_trl143(t.get());
  add_trans_tr_l143(t.get(), 0, 'a', 'x', 1);
  add_trans_tr_l143(t.get(), 0, 'b', 'y', 2);
  t->nb_transitions = 2;
  t->state[1]->final_value = 5;
  t->state[2]->final_value = 5;
  lt113_own a(tr_l143_2_tr_lt113(t.get()));
  ASSERT_NE(a, nullptr);
  // 0: a x ->pos 11, b y ->pos 13, end; 11: FF FE; 13: FF FE.
  const uint8_t want[] = {'a', 'x', 11, 0, 0, 'b', 'y', 13, 0, 0, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE};
  ASSERT_EQ(a->nb_bytes, sizeof want);
  EXPECT_EQ(std::memcmp(a->bytes, want, sizeof want), 0);
  lt114_own b(tr_l143_to_tr_lt114(t.get()));
  ASSERT_NE(b, nullptr);
  // Each state's list closes with an end entry: entries 0 to 2 belong to state 0, entry 3 to state
  // 1 and entry 4 to state 2. With two labels per entry, labels[6] is the input label of entry 3.
  EXPECT_EQ(b->nb_entries, 5u);
  EXPECT_EQ(b->firsts[1], 3u);
  EXPECT_EQ(static_cast<uint32_t>(b->targets[3]), MV_NONE);
  EXPECT_EQ(b->labels[6], 0);
  wrap_own fa(tr_lt113_fso_wrap(a.get())), fb(tr_lt114_fso_wrap(b.get()));
  EXPECT_EQ(fa->stateType(fa.get(), 11), 1u);
  EXPECT_EQ(fb->stateType(fb.get(), 1), 5u);
  fso_trans_buf* buf = FSO_getTransX(fa.get());
  EXPECT_EQ(fa->firstTransX(fa.get(), buf, 11), nullptr);
  // nextTransLetX hands out the handle of a further match.
  ASSERT_NE(fa->firstTransLetX(fa.get(), buf, 0, 'x', 1), nullptr);
  // The match is read through buf itself, since the search leaves its position there.
  EXPECT_EQ(fa->arrStateX(fa.get(), buf), 11u);
  EXPECT_EQ(fa->nextTransLetX(fa.get(), buf, 'x', 1), nullptr);
  FSO_freeTransX(fa.get(), buf);
  // The legacy handles walk the same transitions.
  fso_handle h = fa->firstTrans(fa.get(), 0);
  // Handle 0 means that no transition is left, so even the first transition of the state at
  // position 0 needs a nonzero handle.
  ASSERT_NE(h, 0u);
  EXPECT_EQ(fa->label(fa.get(), h, 1), static_cast<uint32_t>('x'));
  h = fa->nextTrans(fa.get(), h);
  EXPECT_EQ(fa->arrState(fa.get(), h), 13u);
  EXPECT_EQ(fa->nextTrans(fa.get(), h), 0u);
  std::string shown = fso_test::memfile([&](FILE* f) { display_tr_lt113_state(f, a.get(), 0); });
  EXPECT_EQ(shown, "[0,,0]:-a,x->11,-b,y->13,\n");
}

TEST(TrLt11x, ConversionsRefuseWhatTheFormsCannotHold) {
  vizev_testing::recording_handler rec;
  struct row {
    uint32_t label;
    int32_t output;
    bool lt113_ok, lt114_ok;
    const char* message;  // expected from TR_LT113 when refused
  };
  // 0xFE and 0xFF are the list end and the final mark inside TR_LT113 bytes, so they cannot be
  // input labels there. TR_LT114 has separate end entries and accepts both, but its end entry
  // carries label 0. An output of 300 exceeds 255 and fits neither form.
  const row rows[] = {
      {0xFE, 'x', false, true, "Conflict at state 0 with END_TRANSI_TR_LT113.\n"},
      {0xFF, 'x', false, true, "Conflict at state 0 with IS_TERMINAL_TR_LT113.\n"},
      {0, 'x', true, false, nullptr},  // would read as the end entry
      {'a', 300, false, false, "Output 300 at state 0 is not a byte\n"},
      {'a', 'x', true, true, nullptr},
  };
  for (const row& r : rows) {
    tr_l143_own t(new_tr_l143(3));
    add_state_trl143(t.get());
    add_state_trl143(t.get());
    add_trans_tr_l143(t.get(), 0, r.label, r.output, 1);
    t->nb_transitions = 1;
    // State 1 is final, so both states are useful and a refusal can come only from the label or
    // the output.
    t->state[1]->final_value = 5;
    rec.clear();
    lt113_own a(tr_l143_2_tr_lt113(t.get()));
    EXPECT_EQ(a != nullptr, r.lt113_ok) << r.label;
    if (r.message != nullptr) {
      EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.message;
    }
    rec.clear();
    lt114_own b(tr_l143_to_tr_lt114(t.get()));
    EXPECT_EQ(b != nullptr, r.lt114_ok) << r.label;
    if (!r.lt114_ok) {
      EXPECT_TRUE(rec.saw(MV_ERROR));
    }
  }
  // A transducer whose count is below its lists is refused, not overrun.
  tr_l143_own t(new_tr_l143(3));
  add_state_trl143(t.get());
  add_trans_tr_l143(t.get(), 0, 'a', 'b', 0);
  add_trans_tr_l143(t.get(), 0, 'c', 'd', 0);
  // State 0 has two transitions in its list while the count admits one.
  t->nb_transitions = 1;
  rec.clear();
  EXPECT_EQ(tr_l143_to_tr_lt114(t.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect number of transitions in the input\n"));
}

TEST(TrLt11x, ReadersRefuseDamage) {
  vizev_testing::recording_handler rec;
  std::mt19937 rng(5);
  tr_l143_own t = random_transducer(rng, 8);
  lt113_own a(tr_l143_2_tr_lt113(t.get()));
  lt114_own b(tr_l143_to_tr_lt114(t.get()));
  std::string sa = fso_test::written_to_file([&](FILE* f) { write_tr_lt113(f, a.get()); });
  std::string sb = fso_test::written_to_file([&](FILE* f) { write_tr_lt114(f, b.get()); });
  lt113_own ra(fso_test::read_file_bytes(sa, read_tr_lt113));
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ(ra->nb_transitions, a->nb_transitions);  // recounted
  EXPECT_EQ(ra->refcount, 0);
  lt114_own rb(fso_test::read_file_bytes(sb, read_tr_lt114));
  ASSERT_NE(rb, nullptr);
  // Each cut is shorter than the file, so each prefix, the empty one included, must be refused.
  for (size_t cut = 0; cut < sa.size(); cut += 3)
    EXPECT_EQ(fso_test::read_file_bytes(sa.substr(0, cut), read_tr_lt113), nullptr) << cut;
  for (size_t cut = 0; cut < sb.size(); cut += 3)
    EXPECT_EQ(fso_test::read_file_bytes(sb.substr(0, cut), read_tr_lt114), nullptr) << cut;
  std::string bad = sb;
  bad[0] = 1;
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_tr_lt114), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  bad = sb;
  // Byte 4 is the low byte of the second word, which holds the version in a TR_LT114 file. In a
  // TR_LT113 file the same word is checked as the object type, as the case further down shows.
  bad[4] = 2;
  rec.clear();
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_tr_lt114), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (2)\n"));
  bad = sa;
  bad[4] = 30;
  rec.clear();
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_tr_lt113), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type\n"));
  // Flipped bytes: refused, or read into a structure that verifies.
  for (int i = 0; i < 400; ++i) {
    std::string x = i % 2 ? sa : sb;
    // The XOR value runs from 1 to 255 and is never 0, so the chosen byte really changes.
    x[rng() % x.size()] ^= static_cast<char>(1 + rng() % 255);
    if (i % 2) {
      lt113_own r(fso_test::read_file_bytes(x, read_tr_lt113));
      // A refusal passes without a check, because some flips only turn one valid label into
      // another and others break the structure. What must not happen is a result that fails its
      // verifier.
      if (r) {
        EXPECT_TRUE(verify_tr_lt113(r.get(), nullptr, nullptr));
      }
    } else {
      lt114_own r(fso_test::read_file_bytes(x, read_tr_lt114));
      if (r) {
        EXPECT_TRUE(verify_tr_lt114(r.get()));
      }
    }
  }
}

TEST(TrLt11x, ImagesRelocateAndAreDeterministic) {
  vizev_testing::recording_handler rec;
  std::mt19937 rng(9);
  tr_l143_own t = random_transducer(rng, 20);
  FSOBJECT* src = tr_l143_fso_wrap(t.get());
  lt113_own a(tr_l143_2_tr_lt113(t.get()));
  lt114_own b(tr_l143_to_tr_lt114(t.get()));
  wrap_own fa(tr_lt113_fso_wrap(a.get())), fb(tr_lt114_fso_wrap(b.get()));
  for (FSOBJECT* f : {fa.get(), fb.get()}) {
    uint64_t size = f->serializedSize(f);
    // The object's image is 544 bytes followed by the image of the structure itself.
    EXPECT_EQ(size, 544 + (f == fa.get() ? serialized_size_tr_lt113(a.get())
                                         : serialized_size_tr_lt114(b.get())));
    fso_test::arena ar(size);
    char* built = ar.at(4096);
    // The buffer is filled with one garbage value here and the second buffer with another, so a
    // byte that serialize leaves unwritten shows up as a difference.
    std::memset(built, 0xAB, size);
    ASSERT_EQ(f->serialize(f, built), size);
    // Deterministic: a second image over other garbage differs only in the
    // pointer words, which name the buffer.
    std::vector<char> other(size, 0x11);
    f->serialize(f, other.data());
    size_t differ = 0;
    for (uint64_t k = 0; k < size; ++k) differ += built[k] != other[k];
    // Fewer than 120 differing bytes leaves room for at most 14 eight-byte words that differ
    // throughout.
    EXPECT_LT(differ, 120u);
    for (long shift : {4096L, -4096L}) {
      // An image longer than 4096 bytes overlaps its shifted position, so the move would damage
      // the original. The saved copy feeds the move and restores built afterwards for the next
      // shift.
      std::vector<char> copy(built, built + size);
      char* moved = ar.at(static_cast<size_t>(4096 + shift));
      std::memcpy(moved, copy.data(), size);
      image_reloc r = make_image_reloc(moved, size, reinterpret_cast<uintptr_t>(built));
      // The moved image is not copied afresh between the two rounds, so the second round also
      // needs the first relocation to have left it usable.
      for (bool pool : {false, true}) {
        plmr* p = pool ? new_plmr(4096) : nullptr;
        FSOBJECT* g = offset_pointers_fsobject_with_plmr(moved, &r, p);
        ASSERT_NE(g, nullptr);
        expect_same(src, g, f == fb.get());
        // The object goes before the pool it may have been allocated from.
        free_fso(g);
        if (p) free_plmr(p);
      }
      std::memcpy(built, copy.data(), size);
    }
    // Random corruption: refused, or a structure that walks like a valid one.
    for (int i = 0; i < 200; ++i) {
      std::vector<char> bad(built, built + size);
      // Only bytes behind the first 544 are hit, so the damage always falls in the structure's own
      // image.
      bad[544 + rng() % (size - 544)] ^= static_cast<char>(1 + rng() % 255);
      image_reloc r = make_image_reloc(bad.data(), size, reinterpret_cast<uintptr_t>(built));
      FSOBJECT* h = offset_pointers_fsobject(bad.data(), &r);
      if (h != nullptr) {
        // In a TR_LT113 the numbers 1 to 4 fall inside the first transition of state 0, not on the
        // start of a state. The walks must still come to an end, and their results are not
        // compared.
        for (uint32_t s = 0; s < 5; ++s) edges_of(h, s);
        free_fso(h);
      }
    }
  }
  free_fso_surface(&src);
}

// The stream forms: written after an 8-byte header with file positions for
// pointers, read back into memory and relocated from base 0, they walk like
// the objects they were written from.
TEST(TrLt11x, StreamImagesRelocateFromFilePositions) {
  std::mt19937 rng(21);
  tr_l143_own t = random_transducer(rng, 30);
  FSOBJECT* src = tr_l143_fso_wrap(t.get());
  lt113_own a(tr_l143_2_tr_lt113(t.get()));
  lt114_own b(tr_l143_to_tr_lt114(t.get()));
  for (int kind = 0; kind < 2; ++kind) {
    const uint64_t size =
        kind == 0 ? serialized_size_tr_lt113(a.get()) : serialized_size_tr_lt114(b.get());
    const std::string bytes = fso_test::written_to_file([&](FILE* f) {
      write_u64(f, 0);  // the image starts at position 8
      EXPECT_EQ(kind == 0 ? serialize_to_file_tr_lt113(f, a.get())
                          : serialize_to_file_tr_lt114(f, b.get()),
                size);
    });
    ASSERT_EQ(bytes.size(), 8 + size);
    fso_test::arena ar(bytes.size());
    char* view = ar.at(0);
    std::memcpy(view, bytes.data(), bytes.size());
    // The view starts at file position 0, so with base 0 a stored position p becomes view + p. The
    // header word must therefore be part of the view, and the structure starts at view + 8.
    image_reloc r = make_image_reloc(view, bytes.size(), 0);
    if (kind == 0) {
      TR_LT113* k = offset_pointers_tr_lt113_with_plmr(view + 8, &r, nullptr);
      ASSERT_NE(k, nullptr);
      FSOBJECT* w = tr_lt113_fso_wrap(k);
      expect_same(src, w, false);
      // Freeing the wrapper this way releases k with it, so there is no separate call for the
      // structure.
      free_fso(w);
    } else {
      // A relocated TR_LT114 record is released by its own owner id.
      TR_LT114* k = offset_pointers_tr_lt114_with_plmr(view + 8, &r, nullptr);
      ASSERT_NE(k, nullptr);
      FSOBJECT* w = tr_lt114_fso_wrap(k);
      expect_same(src, w, true);
      free_fso_surface(&w);
      free_tr_lt114(k, -1);
    }
    // Apart from pointer words, the stream form is the memory form.
    std::vector<char> mem(size + 8);
    // Rounds the address up to a multiple of 8: one ending in 3 becomes 10 after adding 7, and
    // clearing the low three bits gives 8. At most 7 bytes are skipped, which the 8 spare bytes of
    // mem cover.
    char* at =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mem.data()) + 7) & ~uintptr_t{7});
    kind == 0 ? serialize_tr_lt113(at, a.get()) : serialize_tr_lt114(at, b.get());
    size_t differ = 0;
    // The file side is read from offset 8 to step over the header word.
    for (uint64_t k = 0; k < size; ++k) differ += at[k] != bytes[8 + k];
    EXPECT_LT(differ, 100u);
  }
  free_fso_surface(&src);
}

}  // namespace
