// Memory images of dictionary objects: the affix and chained dictionaries
// and the pattern segmenter, each made by copy and by the file writers,
// relocated on the heap and in a pool, checked by the shared image checks
// (moves, every prefix, byte flips, every pointer word); the chained
// dictionary built from its source lists against a hand-made one.
#include "mvmrph/mdic_o_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_build.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "testing/image_checks.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

struct mdic_o_image_free {
  void operator()(mdic_o* o) const { free_mdic_o(o); }
};
using image_o_own = std::unique_ptr<mdic_o, mdic_o_image_free>;

FSOBJECT* image_words(const std::vector<std::pair<std::string, uint32_t>>& words) {
  AT_L13* aut = init_at_l13(100);
  add_state_atl13(aut);
  for (const auto& [w, t] : words) add_path_tree_atl13(aut, 0, w.c_str(), t);
  FSOBJECT* fso = at_l13_fso_wrap(aut);
  ++fso->refcount;
  return fso;
}

d_strings* image_list(const std::vector<std::string>& items) {
  d_strings* l = new_d_strings(8);
  for (uint32_t i = 0; i < items.size(); ++i) set_d_strings(l, i, items[i].c_str());
  return l;
}

// Every word's analyses as one text: "word=root|tag,root|tag;".
std::string image_answers(const mdic_o* o, const std::vector<std::string>& words) {
  d_strings* roots = new_d_strings(4);
  d_strings* tags = new_d_strings(4);
  std::string out;
  for (const std::string& w : words) {
    const uint32_t n = lookup_mdic_o(roots, tags, w.c_str(), o);
    out += w + "=";
    for (uint32_t i = 0; i < n; ++i)
      out += std::string(get_d_strings(nullptr, roots, i)) + "|" + get_d_strings(nullptr, tags, i) +
             ",";
    out += ";";
  }
  free_d_strings(roots, 0);
  free_d_strings(tags, 0);
  return out;
}

// Affix dictionary: entry 0 with prefixes and suffixes, entry 1 with
// neither, entry 2 with a prefix list only and no infos (none of the words
// looked up reaches its stems).
mdic_o* image_affix() {
  mdic_o_affix* d = new_affix_mdic_o();
  d->stems.push_back(image_words({{"kitab", 1}, {"qalam", 2}, {"k", 3}}));
  d->prefixes.push_back(image_words({{"w", 1}, {"wal", 1}}));
  d->suffixes.push_back(image_words({{"ha", 1}, {"h", 1}, {"a", 1}}));
  d->infos.push_back(image_list({"kitab/NOUN", "qalam/NOUN,qalam/VERB", "k/X"}));
  d->stems.push_back(image_words({{"\xD8\xB1\xD8\xA8", 1}}));
  d->prefixes.push_back(nullptr);
  d->suffixes.push_back(nullptr);
  d->infos.push_back(image_list({"rabb/N"}));
  d->stems.push_back(image_words({{"zz", 1}}));
  d->prefixes.push_back(image_words({{"b", 1}}));
  d->suffixes.push_back(nullptr);
  d->infos.push_back(nullptr);
  return &d->head;
}

// Chained dictionary: dictionary 1 used by two chains and at two positions.
mdic_o* image_chain() {
  mdic_o_chain* d = new_chain_mdic_o();
  d->dictionaries.push_back(image_words({{"haus", 1}, {"bahn", 2}}));
  d->infos.push_back(image_list({"haus/N/0", "bahn/N/0"}));
  d->dictionaries.push_back(image_words({{"tuer", 1}, {"hof", 2}, {"haus", 3}}));
  d->infos.push_back(image_list({"tuer/N/0", "hof/N/0", "haus/N/0"}));
  d->chains.push_back({1});
  d->chains.push_back({0, 1});
  d->chains.push_back({1, 1});
  return &d->head;
}

// Pattern segmenter over a, b, ab, bc, c with a tag grammar.
mdic_o* image_pattern() {
  mdic_o_segmenter* d = new_segmenter_mdic_o(3);
  static const char kPool[] = "\0a\0X\0b\0ab\0bc\0c\0Y\0";
  const std::string pool(kPool, sizeof kPool);
  d->pool.assign(pool.begin(), pool.end());
  auto at = [&](const char* s) {
    return static_cast<uint32_t>(pool.find(std::string(1, '\0') + s + '\0') + 1);
  };
  d->main = image_words({{"a", 1}, {"b", 2}, {"ab", 3}, {"bc", 4}, {"c", 5}});
  d->roots = {{at("a")}, {at("b")}, {at("ab")}, {at("bc")}, {at("c")}};
  d->tags = {{at("X")}, {at("X")}, {at("X")}, {at("X")}, {at("Y")}};
  AT_L13* g = init_at_l13(10);
  add_state_atl13(g);
  add_path_tree_atl13(g, 0, "X", 0);
  add_path_tree_atl13(g, 0, "Y", 0);
  add_state_atl13(g);
  add_trans_atl13(g, 1, '/', 3);
  add_trans_atl13(g, 2, '/', 3);
  add_trans_atl13(g, 3, 'X', 1);
  add_trans_atl13(g, 3, 'Y', 2);
  g->state[3]->type = 1;
  d->grammar = at_l13_fso_wrap(g);
  ++d->grammar->refcount;
  return &d->head;
}

// Where each variant's record keeps its layout base.
size_t image_self_at(uint32_t code) {
  return code == 1   ? offsetof(mdic_o_affix_image, self_address)
         : code == 2 ? offsetof(mdic_o_chain_image, self_address)
                     : offsetof(mdic_o_pattern_image, self_address);
}

struct image_case {
  const char* name;
  mdic_o* (*make)();
  uint64_t (*write)(FILE*, const mdic_o*);
  std::vector<std::string> words;
};

const std::vector<image_case>& image_cases() {
  static const std::vector<image_case> cases = {
      {"affix",
       image_affix,
       write_image_affix_mdic_o,
       {"kitab", "walqalam", "wkitab", "kitabha", "kitabx", "\xD8\xB1\xD8\xA8\xD9\x91", "bq", ""}},
      {"chain",
       image_chain,
       write_image_chain_mdic_o,
       {"haus", "haustuer", "bahnhof", "hofhof", "tuerhaus", "x", ""}},
      {"pattern", image_pattern, write_image_pattern_mdic_o, {"abc", "ab", "bcab", "q", ""}},
  };
  return cases;
}

TEST(MdicOImage, EveryVariantRelocatesAndPassesTheImageChecks) {
  for (const image_case& c : image_cases()) {
    SCOPED_TRACE(c.name);
    image_o_own o(c.make());
    const std::string expect = image_answers(o.get(), c.words);
    const uint64_t size = image_size_mdic_o(o.get());
    ASSERT_GT(size, 0u);
    EXPECT_EQ(size % 8, 0u);
    std::vector<uint64_t> laid(size / 8);
    ASSERT_EQ(copy_image_mdic_o(laid.data(), o.get()), size);
    image_checks::expect_sound(
        laid, size,
        [](const void* at, const image_reloc* r) { return relocate_image_mdic_o(at, r); },
        [&](const mdic_o* x) { return image_answers(x, c.words); }, free_mdic_o, expect);
    // In a pool: the automata's records come from it and freeing the object
    // leaves them to the pool.
    plmr* pool = new_plmr(4096);
    const image_reloc r =
        make_image_reloc(laid.data(), size, reinterpret_cast<uint64_t>(laid.data()));
    mdic_o* pooled = relocate_image_plmr_mdic_o(laid.data(), &r, pool);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->code, o->code);
    EXPECT_EQ(image_answers(pooled, c.words), expect);
    free_mdic_o(pooled);
    free_plmr(pool);
    // The file writer writes the same image, which maps back after a read.
    const std::string bytes =
        stream_bytes::written([&](FILE* f) { EXPECT_EQ(c.write(f, o.get()), size); });
    ASSERT_EQ(bytes.size(), size);
    std::vector<uint64_t> read(size / 8);
    std::memcpy(read.data(), bytes.data(), size);
    uint64_t self = 0;
    std::memcpy(&self, bytes.data() + image_self_at(o->code), 8);
    // Its pointers are file positions, not addresses of this process: the
    // image written at position 0 says so, and a write while the first
    // buffers' room is taken gives the same bytes.
    EXPECT_EQ(self, 0u);
    {
      const std::vector<char> taken(2 * size, 1);
      EXPECT_EQ(stream_bytes::written([&](FILE* f) { c.write(f, o.get()); }), bytes);
    }
    const image_reloc fr = make_image_reloc(read.data(), size, self);
    image_o_own back(relocate_image_mdic_o(read.data(), &fr));
    ASSERT_TRUE(back);
    EXPECT_EQ(image_answers(back.get(), c.words), expect);
  }
}

// Objects without an image form are refused with the message that names
// why, and a writer refuses an object of another variant; nothing is
// written then.
TEST(MdicOImage, RefusalsNameTheirCause) {
  image_o_own affix(image_affix()), plain(&new_segmenter_mdic_o(0)->head);
  image_o_own broken(&new_segmenter_mdic_o(3)->head);  // no main automaton
  vizev_testing::recording_handler rec;
  struct row {
    const mdic_o* o;
    const char* message;
  };
  for (const row& r :
       {row{plain.get(), "Invalid object type"}, row{broken.get(), "Invalid dictionary object.\n"},
        row{nullptr, "Invalid object type"}}) {
    rec.clear();
    EXPECT_EQ(image_size_mdic_o(r.o), 0u);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.message;
  }
  for (auto write : {write_image_chain_mdic_o, write_image_pattern_mdic_o}) {
    rec.clear();
    const std::string bytes =
        stream_bytes::written([&](FILE* f) { EXPECT_EQ(write(f, affix.get()), 0u); });
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid object type"));
  }
  // A record of another code is refused as such.
  std::vector<uint64_t> laid(image_size_mdic_o(affix.get()) / 8);
  ASSERT_EQ(copy_image_mdic_o(laid.data(), affix.get()), laid.size() * 8);
  laid[0] = (laid[0] & ~uint64_t{0xFFFFFFFF}) | 7;
  const image_reloc r =
      make_image_reloc(laid.data(), laid.size() * 8, reinterpret_cast<uint64_t>(laid.data()));
  rec.clear();
  EXPECT_FALSE(relocate_image_mdic_o(laid.data(), &r));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid object type"));
}

// The chained dictionary built from three source lists matches the one made
// by hand over the same words: the same lookups, a list named twice held
// once, and its image relocated alike.
TEST(MdicOImage, ChainBuiltFromListsAnswersLikeTheHandMadeOne) {
  vizev_testing::temp_dir dir("mdic_o_chain");
  auto write = [&](const char* name, const char* text) {
    const std::string p = dir.dir() + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  };
  const std::string first = write("first.txt", "haus,haus/N/0\nbahn,bahn/N/0\n");
  const std::string last = write("last.txt", "tuer,tuer/N/0\nhof,hof/N/0\nhaus,haus/N/0\n");
  d_strings2* names = new_d_strings2(4);
  set_d_strings2(names, 0, 0, last.c_str());
  set_d_strings2(names, 1, 0, first.c_str());
  set_d_strings2(names, 1, 1, last.c_str());
  set_d_strings2(names, 2, 0, last.c_str());
  set_d_strings2(names, 2, 1, last.c_str());
  d_int* lengths = new_d_int(4);
  set_d_int(lengths, 0, 1);
  set_d_int(lengths, 1, 2);
  set_d_int(lengths, 2, 2);
  image_o_own built(build_chain_mdic_o(names, lengths, 3, dir.dir().c_str()));
  ASSERT_TRUE(built);
  const auto* d = reinterpret_cast<const mdic_o_chain*>(built.get());
  EXPECT_EQ(d->dictionaries.size(), 2u);  // "last" held once
  EXPECT_EQ(d->chains, (std::vector<std::vector<uint32_t>>{{0}, {1, 0}, {0, 0}}));
  image_o_own hand(image_chain());
  const std::vector<std::string>& words = image_cases()[1].words;
  EXPECT_EQ(image_answers(built.get(), words), image_answers(hand.get(), words));
  EXPECT_EQ(image_answers(built.get(), {"haustuer"}), "haustuer=haustuer|N,;");
  const uint64_t size = image_size_mdic_o(built.get());
  std::vector<uint64_t> laid(size / 8);
  ASSERT_EQ(copy_image_mdic_o(laid.data(), built.get()), size);
  const image_reloc r =
      make_image_reloc(laid.data(), size, reinterpret_cast<uint64_t>(laid.data()));
  image_o_own moved(relocate_image_mdic_o(laid.data(), &r));
  ASSERT_TRUE(moved);
  EXPECT_EQ(image_answers(moved.get(), words), image_answers(built.get(), words));
  // A missing list or name builds nothing.
  vizev_testing::recording_handler rec;
  set_d_strings2(names, 1, 1, (dir.dir() + "/none.txt").c_str());
  EXPECT_FALSE(build_chain_mdic_o(names, lengths, 3, dir.dir().c_str()));
  EXPECT_TRUE(rec.saw(MV_ERROR));
  rec.clear();
  set_d_int(lengths, 0, 3);
  EXPECT_FALSE(build_chain_mdic_o(names, lengths, 1, dir.dir().c_str()));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Dictionary name missing at chain 0, position 1.\n"));
  free_d_strings2(names);
  free_d_int(lengths);
}

}  // namespace
