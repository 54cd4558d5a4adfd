// Bottom-up networks: recycling of emptied sub-automata, table growth, the
// stream form, and the pool's choice by band count.
#include "mvtag/bup_rtn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "testing/mrph_dic_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// A one-band automaton over the alphabet: the words as paths of one arc.
FSOBJECT* words(alph_o* a, std::initializer_list<const char*> ws) {
  // The alphabet is passed as a one-element array because the constructor takes one alphabet per
  // band. Labels are then single ids, so the arcs below can pass the address of one uint32_t.
  alph_o* bands[1] = {a};
  FSOBJECT* f = new_fso_of_alphabets(1, bands, 1);
  FSO_addState(f);
  for (const char* w : ws) {
    // FSO_addState gives back a value one above the new state's number, hence the minus one. State
    // 0 was added before the loop, so {"y", "z"} gives the arcs 0 to 1 and 0 to 2.
    const uint32_t s = FSO_addState(f) - 1;
    const uint32_t label = find_or_add_alph_o(a, w);
    FSO_addTrans(f, 0, &label, s);
    FSO_setStateType(f, s, 5);
  }
  return f;
}

std::string dump(FSOBJECT* f, alph_o* a) { return vizev_testing::dump_fso(f, a); }

TEST(BupRtn, RecyclesEmptiedSubAutomataAndGrows) {
  alph_o* a = new_string_alph_o(100);
  // The test holds its own reference to the alphabet, given back by release_alph_o on the last
  // line, because dump still needs the alphabet after automata that use it have been recycled.
  ++a->refcount;
  FSOBJECT* main = words(a, {"main"});
  bup_rtn* n = new_main_bup_rtn(main);
  // The network holds the automaton now.
  FSOBJECT* x = words(a, {"x"});
  FSOBJECT* y = words(a, {"y", "z"});
  // The same automaton goes in three times and gets the numbers 0, 1 and 2. The network keeps its
  // own copies, so x and y stay with the test, which frees them at the end.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(add_sub_bup_rtn(n, x), static_cast<uint32_t>(i));
  // The addresses are saved before the reset, as they are the only way to tell later whether an
  // emptied object was used again.
  FSOBJECT* old[3] = {n->subs[0], n->subs[1], n->subs[2]};
  // A reset moves the three sub-automata to the free list and empties the main automaton, which
  // stays in place with no states.
  reset_bup_rtn(n);
  EXPECT_EQ(n->nb_subs, 0u);
  EXPECT_EQ(n->nb_free_fsos, 3u);
  EXPECT_EQ(FSO_nb_states(n->main_fso), 0u);
  EXPECT_EQ(add_sub_bup_rtn(n, y), 0u);
  EXPECT_EQ(add_sub_bup_rtn(n, x), 1u);
  // The last emptied first.
  EXPECT_EQ(n->subs[0], old[2]);
  // Two of the three emptied objects are now in use again, old[2] and then old[1], so old[0] is
  // the one left on the free list.
  EXPECT_EQ(n->subs[1], old[1]);
  EXPECT_EQ(n->nb_free_fsos, 1u);
  EXPECT_EQ(dump(n->subs[0], a), dump(y, a));
  EXPECT_EQ(dump(n->subs[1], a), dump(x, a));
  // The 101st sub-automaton grows the table from 100 to 200 entries.
  EXPECT_EQ(n->size_subs, 100u);
  while (n->nb_subs < 100) add_sub_bup_rtn(n, x);
  // A table that is exactly full does not grow. The growth comes with the next addition, which
  // gets number 100.
  EXPECT_EQ(n->size_subs, 100u);
  EXPECT_EQ(add_sub_bup_rtn(n, y), 100u);
  EXPECT_EQ(n->size_subs, 200u);
  free_bup_rtn(n, 0);
  free_fso(x);
  free_fso(y);
  release_alph_o(a, 0);
}

// Gives null when the bytes are refused. Otherwise the caller owns the network and frees it.
bup_rtn* read_back_bup(const std::string& bytes) {
  FILE* in = stream_bytes::stream_of(bytes);
  bup_rtn* n = read_bup_rtn(in);
  fclose_file(in);
  return n;
}

TEST(BupRtn, StreamForm) {
  alph_o* a = new_string_alph_o(100);
  ++a->refcount;
  FSOBJECT* main = words(a, {"a", "b"});
  bup_rtn* n = new_main_bup_rtn(main);
  // The network holds the automaton now.
  // No sub-automaton.
  std::string bytes = stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_bup_rtn(f, n), 1); });
  bup_rtn* back = read_back_bup(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->nb_subs, 0u);
  free_bup_rtn(back, 0);
  FSOBJECT* x = words(a, {"ID0", "c"});
  add_sub_bup_rtn(n, x);
  add_sub_bup_rtn(n, x);
  bytes = stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_bup_rtn(f, n), 1); });
  back = read_back_bup(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->nb_subs, 2u);
  EXPECT_EQ(back->size_subs, 100u);
  // The network read back has alphabets of its own, so its labels are turned into text through
  // them and not through a.
  alph_o* ba = FSO_getAlph(back->main_fso, 0);
  EXPECT_EQ(dump(back->main_fso, ba), dump(n->main_fso, a));
  EXPECT_EQ(dump(back->subs[1], FSO_getAlph(back->subs[1], 0)), dump(x, a));
  const std::string shown = stream_bytes::written([&](FILE* f) { display_bup_rtn(f, back); });
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(shown.rfind("BUP_RTN:\nMAIN FSOBJECT:\n", 0), 0u);
  EXPECT_NE(shown.find("2 sub fsos:\nSUB FSO 0:\n"), std::string::npos);
  free_bup_rtn(back, 0);
  vizev_testing::recording_handler rec;
  std::string bad = bytes;
  // Byte 4 is the first byte of the version, after the four-byte type.
  bad[4] = 2;
  EXPECT_FALSE(read_back_bup(bad));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version."));
  // Cuts below 16 bytes are all tried, then the step widens with the length: 2 from byte 16, 3
  // from byte 32. The start of the stream is covered densely without reading a long one at each
  // length.
  for (size_t k = 0; k < bytes.size(); k += 1 + k / 16)
    EXPECT_FALSE(read_back_bup(bytes.substr(0, k))) << k;
  free_bup_rtn(n, 0);
  free_fso(x);
  release_alph_o(a, 0);
}

TEST(BupRtn, PoolChoosesByBandCount) {
  alph_o* a = new_string_alph_o(100);
  ++a->refcount;
  alph_o* ints = init_alph_o_from_type(ALPH_TAG_INT);
  ++ints->refcount;
  // One array serves both band counts: a request for one band comes back with a one-band network,
  // a request for two with a two-band one.
  alph_o* two[2] = {a, ints};
  bup_rtn_pool* pool = new_bup_rtn_pool();
  bup_rtn* one = get_bup_rtn_pool(pool, 1, two);
  ASSERT_TRUE(one);
  EXPECT_EQ(FSO_spaceDim(one->main_fso), 1u);
  // The one-band network is free again when two bands are asked for, and it must still not be
  // chosen.
  release_bup_rtn_pool(pool, one);
  bup_rtn* b2 = get_bup_rtn_pool(pool, 2, two);
  ASSERT_TRUE(b2);
  EXPECT_NE(b2, one);
  EXPECT_EQ(FSO_spaceDim(b2->main_fso), 2u);
  EXPECT_EQ(get_bup_rtn_pool(pool, 1, two), one);  // given back: lent again
  bup_rtn* b3 = get_bup_rtn_pool(pool, 2, two);    // the first is lent
  EXPECT_NE(b3, b2);
  // b3 is still lent, so b2 is the one free two-band network that the next request can get.
  release_bup_rtn_pool(pool, b2);
  EXPECT_EQ(get_bup_rtn_pool(pool, 2, two), b2);
  // The networks are one, b2 and b3. Lending a returned network again adds no entry.
  EXPECT_EQ(pool->networks.size(), 3u);
  free_bup_rtn_pool(pool, 0);
  release_alph_o(ints, 0);
  release_alph_o(a, 0);
}

}  // namespace
