// Dictionary objects over word lists: the affix, chained and segmenting
// lookups on small hand-built objects, file round trips of every variant,
// wrapping in a morphological dictionary, and the two text loaders.
#include "mvmrph/mdic_o.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/temp_file.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Deleter for mdic_o_own. free_mdic_o only counts down while extra_refs is above zero, so an owner
// releases the object for good only when that count is 0.
struct mdic_o_free {
  void operator()(mdic_o* o) const { free_mdic_o(o); }
};
using mdic_o_own = std::unique_ptr<mdic_o, mdic_o_free>;

// A word automaton: word i gets the final type types[i].
FSOBJECT* words_fso(const std::vector<std::pair<std::string, uint32_t>>& words) {
  // State 0 has to exist before the words are added, since every path starts there. The type t
  // stored with a word is one-based: the lookups read entry t - 1 of the matching list, so "qalam"
  // with type 2 selects the second info text.
  AT_L13* aut = init_at_l13(100);
  add_state_atl13(aut);
  for (const auto& [w, t] : words) add_path_tree_atl13(aut, 0, w.c_str(), t);
  FSOBJECT* fso = at_l13_fso_wrap(aut);
  // Counts the reference of the object that will hold the automaton, because callers store the
  // returned pointer straight into its fields.
  ++fso->refcount;
  return fso;
}

// Item i lands at index i, which is what a word of type i + 1 selects.
d_strings* list_of(const std::vector<std::string>& items) {
  d_strings* l = new_d_strings(8);
  for (uint32_t i = 0; i < items.size(); ++i) set_d_strings(l, i, items[i].c_str());
  return l;
}

// Flattens the two parallel result lists into one "root|tag" text per analysis, so that a test can
// compare order, count and content at once. The texts are copied out before the lists are freed on
// return.
std::vector<std::string> lookup_o(const mdic_o* o, const std::string& word) {
  std::unique_ptr<d_strings, free_fn<[](d_strings*l) { free_d_strings(l, 0); }>> r(
      new_d_strings(4)),
      t(new_d_strings(4));
  // Only the first n entries belong to this lookup, so the returned count bounds the reading.
  const uint32_t n = lookup_mdic_o(r.get(), t.get(), word.c_str(), o);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n; ++i)
    out.push_back(std::string(get_d_strings(nullptr, r.get(), i)) + "|" +
                  get_d_strings(nullptr, t.get(), i));
  return out;
}

// Writes the object to bytes and reads a second, independent one from them. The caller owns the
// result, which is null if the reader refuses the bytes.
mdic_o* round_trip(const mdic_o* o) {
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_TRUE(write_mdic_o(o, f)); });
  return stream_bytes::read_back(bytes, read_mdic_o);
}

// Builds the affix variant. Its four vectors run in parallel: index i of stems, prefixes, suffixes
// and infos together makes entry i. The address of head stands for the whole object, and the tests
// cast it back to the variant's type.
mdic_o* affix_object() {
  mdic_o_affix* d = new_affix_mdic_o();
  // Entry 0: stems with prefixes w / wal and the suffix ha.
  d->stems.push_back(words_fso({{"kitab", 1}, {"qalam", 2}, {"k", 3}}));
  // Both prefixes match the start of "walqalam", but w leaves "alqalam", which begins with no
  // stem, while wal leaves the stem "qalam".
  d->prefixes.push_back(words_fso({{"w", 1}, {"wal", 1}}));
  d->suffixes.push_back(words_fso({{"ha", 1}, {"h", 1}, {"a", 1}}));
  // One info text may hold several analyses separated by commas, so the single stem "qalam" gives
  // two results.
  d->infos.push_back(list_of({"kitab/NOUN", "qalam/NOUN,qalam/VERB", "k/X"}));
  // Entry 1: an Arabic word with shadda-free key.
  d->stems.push_back(words_fso({{"\xD8\xB1\xD8\xA8", 1}}));
  // An entry without affixes still needs its null entries, or the indexes of later entries would
  // no longer line up.
  d->prefixes.push_back(nullptr);
  d->suffixes.push_back(nullptr);
  d->infos.push_back(list_of({"rabb/N"}));
  return &d->head;
}

TEST(MdicOTest, AffixLookups) {
  mdic_o_own o(affix_object());
  // Affixes are optional: the bare stem is found although its entry has prefix and suffix lists.
  EXPECT_EQ(lookup_o(o.get(), "kitab"), (std::vector<std::string>{"kitab|NOUN"}));
  EXPECT_EQ(lookup_o(o.get(), "walqalam"), (std::vector<std::string>{"qalam|NOUN", "qalam|VERB"}));
  EXPECT_EQ(lookup_o(o.get(), "wkitab"), (std::vector<std::string>{"kitab|NOUN"}));
  // Suffix matches "ha" and "h"+... only those reaching the end count.
  EXPECT_EQ(lookup_o(o.get(), "kitabha"), (std::vector<std::string>{"kitab|NOUN"}));
  // The stem "kitab" matches, but the rest "x" is no suffix. A match has to use up the whole word.
  EXPECT_TRUE(lookup_o(o.get(), "kitabx").empty());
  // Shadda (U+0651, D9 91) removed on the second try.
  EXPECT_EQ(lookup_o(o.get(), "\xD8\xB1\xD8\xA8\xD9\x91"), (std::vector<std::string>{"rabb|N"}));
  EXPECT_TRUE(lookup_o(o.get(), "zzz").empty());
  mdic_o_own back(round_trip(o.get()));
  ASSERT_TRUE(back);
  for (const char* w : {"kitab", "walqalam", "kitabha", "\xD8\xB1\xD8\xA8\xD9\x91", "zzz"})
    EXPECT_EQ(lookup_o(back.get(), w), lookup_o(o.get(), w)) << w;
  // Extra references keep the object.
  o->extra_refs = 2;
  // With two extra references this call only lowers the count to 1, so reading the object on the
  // next line is still valid.
  free_mdic_o(o.get());
  EXPECT_EQ(o->extra_refs, 1u);
  // Back to zero, so that the owner's deleter frees the object at the end of the test instead of
  // just counting down.
  o->extra_refs = 0;
}

TEST(MdicOTest, ChainLookups) {
  mdic_o_chain* d = new_chain_mdic_o();
  // Dictionary 0: first parts; dictionary 1: last parts.
  d->dictionaries.push_back(words_fso({{"haus", 1}, {"bahn", 2}}));
  // The third field is a number that parse_chain_info_mdic_o puts in a list of its own; it does
  // not show in the lookup's root or tag.
  d->infos.push_back(list_of({"haus/N/0", "bahn/N/0"}));
  // "haus" is listed here too because the one-part chains use only this dictionary; the entry in
  // dictionary 0 could not answer for the whole word.
  d->dictionaries.push_back(words_fso({{"tuer", 1}, {"hof", 2}, {"haus", 3}}));
  d->infos.push_back(list_of({"tuer/N/0", "hof/N/0", "haus/N/0"}));
  // A chain lists indexes into dictionaries, one for each part of the word from left to right.
  d->chains.push_back({1});     // whole words
  d->chains.push_back({0, 1});  // two parts
  d->chains.push_back({1});     // the same dictionary again: deduplicated
  mdic_o_own o(&d->head);
  // The first and third chains both find the word, yet one result is left.
  EXPECT_EQ(lookup_o(o.get(), "haus"), (std::vector<std::string>{"haus|N"}));
  const auto two = lookup_o(o.get(), "haustuer");
  // "haus" comes from dictionary 0 and "tuer" from dictionary 1. Their roots are joined, and one
  // tag is given for the whole word.
  EXPECT_EQ(two, (std::vector<std::string>{"haustuer|N"}));
  mdic_o_own back(round_trip(o.get()));
  ASSERT_TRUE(back);
  for (const char* w : {"haus", "haustuer", "bahnhof", "x"})
    EXPECT_EQ(lookup_o(back.get(), w), lookup_o(o.get(), w));
}

// Segmenter over the words a, b, ab, bc, c (tags X, Y), grammar: any
// sequence of "X/" and "Y/".
mdic_o* segmenter(uint32_t code) {
  mdic_o_segmenter* d = new_segmenter_mdic_o(code);
  static const char kPool[] = "\0a\0X\0b\0ab\0bc\0c\0Y\0r/1\0xy\0";
  // The length is passed because the pool has NUL bytes inside; built from the bare pointer, the
  // string would end at once. Offset 0 is the empty string.
  const std::string pool(kPool, sizeof kPool);
  d->pool.assign(pool.begin(), pool.end());
  // Gives a string's offset in the pool. The NULs on both sides keep "b" from matching inside
  // "ab": "b" is found at 4 and yields 5, "ab" at 6 and yields 7. A string that is not in the pool
  // yields npos + 1 = 0, the empty one, without any error.
  auto at = [&](const char* s) {
    return static_cast<uint32_t>(pool.find(std::string(1, '\0') + s + '\0') + 1);
  };
  d->main = words_fso({{"a", 1}, {"b", 2}, {"ab", 3}, {"bc", 4}, {"c", 5}, {"q", 6}, {"xy", 7}});
  // Roots and tags are indexed by word type minus one, and each inner list holds the offsets of
  // that word's analyses. "q" has a root containing a slash, and "xy" has offset 0, an empty root.
  d->roots = {{at("a")}, {at("b")}, {at("ab")}, {at("bc")}, {at("c")}, {at("r/1")}, {0}};
  d->tags = {{at("X")}, {at("X")}, {at("X")}, {at("X")}, {at("Y")}, {at("X")}, {at("X")}};
  AT_L13* g = init_at_l13(10);
  add_state_atl13(g);
  // The order of these calls fixes the state numbers used below: X ends in state 1, Y in state 2,
  // and the next added state is 3.
  add_path_tree_atl13(g, 0, "X", 0);
  add_path_tree_atl13(g, 0, "Y", 0);
  add_state_atl13(g);  // state 3: after "/"
  // "X" -> 1, "Y" -> 2, then "/" back to a final state 3 that loops.
  add_trans_atl13(g, 1, '/', 3);
  add_trans_atl13(g, 2, '/', 3);
  add_trans_atl13(g, 3, 'X', 1);
  add_trans_atl13(g, 3, 'Y', 2);
  // Only state 3 is final, so a tag sequence is accepted just after a slash. "X/Y/" runs through
  // states 0, 1, 3, 2, 3.
  g->state[3]->type = 1;
  d->grammar = at_l13_fso_wrap(g);
  ++d->grammar->refcount;
  return &d->head;
}

TEST(MdicOTest, SegmenterLookups) {
  mdic_o_own plain(segmenter(0));
  mdic_o_own pattern(segmenter(3));
  EXPECT_EQ(lookup_o(plain.get(), "a"), (std::vector<std::string>{"a|X"}));
  // The pattern variant puts slashes around the whole path as well as between its parts; the plain
  // one only between them.
  EXPECT_EQ(lookup_o(pattern.get(), "a"), (std::vector<std::string>{"/a/|/X/"}));
  // Three segmentations of abc, in depth-first order.
  const auto abc = lookup_o(plain.get(), "abc");
  EXPECT_EQ(abc.size(), 3u);
  EXPECT_NE(std::find(abc.begin(), abc.end(), "a/b/c|X/X/Y"), abc.end());
  EXPECT_NE(std::find(abc.begin(), abc.end(), "ab/c|X/Y"), abc.end());
  EXPECT_NE(std::find(abc.begin(), abc.end(), "a/bc|X/X"), abc.end());
  // Escaped root; empty root becomes the word.
  EXPECT_EQ(lookup_o(pattern.get(), "q"), (std::vector<std::string>{"/r\\/1/|/X/"}));
  // In the pattern form a slash inside a root is escaped, since a bare one separates roots.
  EXPECT_EQ(lookup_o(pattern.get(), "xy"), (std::vector<std::string>{"/xy/|/X/"}));
  // The plain variant leaves an empty root empty instead of putting the word in its place.
  EXPECT_EQ(lookup_o(plain.get(), "xy"), (std::vector<std::string>{"|X"}));
  // "ab" can be read, but no word covers "d", and a segmentation has to reach the end.
  EXPECT_TRUE(lookup_o(plain.get(), "abd").empty());
  // Codes other than 1 to 3 read as the plain segmenter and keep their code.
  mdic_o* seven = segmenter(7);
  // The object read back shares nothing with its source, which is freed before the lookups below.
  mdic_o_own back7(round_trip(seven));
  free_mdic_o(seven);
  ASSERT_TRUE(back7);
  EXPECT_EQ(back7->code, 7u);
  EXPECT_EQ(lookup_o(back7.get(), "abc"), abc);
  mdic_o_own back3(round_trip(pattern.get()));
  EXPECT_EQ(lookup_o(back3.get(), "q"), lookup_o(pattern.get(), "q"));
}

// The results of one variant's search, as "root|tag".
template <class D>
std::vector<std::string> searched(uint32_t (*search)(d_strings*, d_strings*, const char*, const D*),
                                  const mdic_o* o, const std::string& word) {
  std::unique_ptr<d_strings, free_fn<[](d_strings*l) { free_d_strings(l, 0); }>> r(
      new_d_strings(4)),
      t(new_d_strings(4));
  // The cast checks nothing: D has to be the type that matches the object's variant.
  const uint32_t n = search(r.get(), t.get(), word.c_str(), reinterpret_cast<const D*>(o));
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n; ++i)
    out.push_back(std::string(get_d_strings(nullptr, r.get(), i)) + "|" +
                  get_d_strings(nullptr, t.get(), i));
  return out;
}

TEST(MdicOTest, VariantSearchesAndTheirPiecesAgreeWithTheLookup) {
  mdic_o_own affix(affix_object()), plain(segmenter(0)), pattern(segmenter(3));
  for (const char* w : {"kitab", "walqalam", "kitabha", "zzz"})
    EXPECT_EQ(searched(lookup_affix_mdic_o, affix.get(), w), lookup_o(affix.get(), w)) << w;
  for (const char* w : {"a", "abc", "q", "xy", "abd"}) {
    EXPECT_EQ(searched(lookup_plain_mdic_o, plain.get(), w), lookup_o(plain.get(), w)) << w;
    EXPECT_EQ(searched(lookup_pattern_mdic_o, pattern.get(), w), lookup_o(pattern.get(), w)) << w;
  }
  // Info texts.
  std::unique_ptr<d_strings, free_fn<[](d_strings*l) { free_d_strings(l, 0); }>> r(
      new_d_strings(4)),
      t(new_d_strings(4));
  std::unique_ptr<d_int, free_fn<free_d_int>> backs(new_d_int(4)), ends(new_d_int(4));
  // Reads the first n pairs of the shared lists r and t. The parsing call stands in the argument,
  // so it has filled the lists before the body runs.
  auto items = [&](uint32_t n) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i)
      out.push_back(std::string(get_d_strings(nullptr, r.get(), i)) + "|" +
                    get_d_strings(nullptr, t.get(), i));
    return out;
  };
  // An item without a slash is all tag and gets an empty root; the trailing comma adds no item.
  EXPECT_EQ(items(parse_affix_info_mdic_o(r.get(), t.get(), "qalam/NOUN,VERB,")),
            (std::vector<std::string>{"qalam|NOUN", "|VERB"}));
  EXPECT_EQ(items(parse_chain_info_mdic_o(r.get(), t.get(), backs.get(), "haus/N/2,hof/N/0")),
            (std::vector<std::string>{"haus|N", "hof|N"}));
  EXPECT_EQ(get_d_int(backs.get(), 0), 2);
  {
    vizev_testing::recording_handler rec;
    // "c/D/" lacks its number. That is reported, but the item still counts, so three come back.
    EXPECT_EQ(parse_chain_info_mdic_o(r.get(), t.get(), backs.get(), "a/B/3,c/D/,e/F/1"), 3u);
    EXPECT_EQ(get_d_int(backs.get(), 1), 3);  // the previous number, after the error
    EXPECT_TRUE(rec.saw(MV_ERROR, "err: 03425093853"));
  }
  // Prefix matches of "walqalam" through the prefixes w and wal.
  const auto* a = reinterpret_cast<const mdic_o_affix*>(affix.get());
  ASSERT_EQ(prefix_matches_mdic_o(ends.get(), backs.get(), a->prefixes[0], "walqalam", 0), 2u);
  // w ends at 1 and wal at 3; the sum holds whichever is found first.
  EXPECT_EQ(get_d_int(ends.get(), 0) + get_d_int(ends.get(), 1), 1 + 3);
  // Paths written in both forms.
  const char* roots[] = {"r/1", ""};
  const char* tags[] = {"X", "Y"};
  // The two calls write to indexes 0 and 1 of the same lists. Only the pattern form is given the
  // word, which replaces the empty second root; in the plain form that root leaves "r/1/" with
  // nothing after the slash.
  emit_pattern_path_mdic_o(r.get(), t.get(), 0, roots, tags, 2, "word");
  emit_plain_path_mdic_o(r.get(), t.get(), 1, roots, tags, 2);
  EXPECT_EQ(items(2), (std::vector<std::string>{"/r\\/1/word/|/X/Y/", "r/1/|X/Y"}));
  // No pattern automaton, no spans.
  EXPECT_EQ(pattern_spans_mdic_o(ends.get(), backs.get(), r.get(), "abc",
                                 reinterpret_cast<const mdic_o_segmenter*>(plain.get())),
            0u);
}

TEST(MdicOTest, PatternReplacementsMustSplitInThePatternSegmenter) {
  for (uint32_t code : {0u, 3u}) {
    mdic_o_own o(segmenter(code));
    auto* d = reinterpret_cast<mdic_o_segmenter*>(o.get());
    // The span "xy" may be read as "ab".
    d->patterns = words_fso({{"xy", 1}});
    // The literal needs its explicit length of 4 because it starts with a NUL.
    const uint32_t ab = static_cast<uint32_t>(
        std::string(d->pool.data(), d->pool.size()).find(std::string("\0ab\0", 4)) + 1);
    // Pattern type 1 selects this first list, whose items are pool offsets of the texts the span
    // may be read as.
    d->replacements = {{ab}};
    const auto r = lookup_o(o.get(), "xyc");
    if (code == 0) {
      // ab read whole, or a and b; plus xy itself (empty root).
      EXPECT_NE(std::find(r.begin(), r.end(), "ab/c|X/Y"), r.end());
      EXPECT_NE(std::find(r.begin(), r.end(), "a/b/c|X/X/Y"), r.end());
    } else {
      // For code 3 the replacement "ab" is not accepted as one word, only as the two words a and
      // b.
      EXPECT_EQ(std::find(r.begin(), r.end(), "/ab/c/|/X/Y/"), r.end());
      EXPECT_NE(std::find(r.begin(), r.end(), "/a/b/c/|/X/X/Y/"), r.end());
    }
    mdic_o_own back(round_trip(o.get()));
    // Without the stored patterns and replacements the copy could read "xyc" only as xy and c, so
    // equal answers show that both were kept.
    EXPECT_EQ(lookup_o(back.get(), "xyc"), r);
  }
}

TEST(MdicOTest, WrappedInAMorphologicalDictionary) {
  mdic_o* o = affix_object();
  mdic* d = new_mdic_from_mdic_o(o);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind, 1u);
  std::unique_ptr<d_string, free_fn<free_d_string>> out(new_d_string(8));
  EXPECT_EQ(lookup_word_mdic(out.get(), "walqalam", d), 2u);
  EXPECT_STREQ(get_d_string(out.get()), "qalam:NOUN,qalam:VERB");
  FILE* f = std::tmpfile();
  EXPECT_EQ(mdic_write_version(d), 11u);
  ASSERT_TRUE(write_mdic(f, d));
  // Moves back to the start for reading; C also requires a repositioning call between writing and
  // reading the same stream.
  std::rewind(f);
  mdic* back = read_mdic(f);
  std::fclose(f);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, 1u);
  EXPECT_EQ(lookup_word_mdic(out.get(), "walqalam", back), 2u);
  EXPECT_STREQ(get_d_string(out.get()), "qalam:NOUN,qalam:VERB");
  free_mdic(back, 0);
  free_mdic(d, 0);
  // The object is freed separately from the dictionary around it: wrapping does not take over the
  // caller's reference.
  free_mdic_o(o);
  vizev_testing::recording_handler rec;
  mdic_o* seg = segmenter(0);
  // A plain segmenter is refused here, so it still belongs to the test, which frees it below.
  EXPECT_EQ(new_mdic_from_mdic_o(seg), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid object type"));
  free_mdic_o(seg);
}

TEST(MdicOTest, WrappedFromAFileByVariant) {
  // Variant 1 wraps as kind 1, variants 2 and 3 as kind 2, others as 0.
  std::string dir = std::string(temp_base_dir()) + "/mdic_o_fileXXXXXX";
  // mkdtemp replaces the X's in place, so the file path can be put together only afterwards.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/d.mdo";
  std::unique_ptr<d_string, free_fn<free_d_string>> out(new_d_string(8)), direct(new_d_string(8));
  struct row {
    mdic_o* (*make)();
    uint32_t kind;
  };
  for (const row& r : {row{affix_object, 1}, row{[] { return segmenter(3); }, 2},
                       row{[] { return segmenter(0); }, 0}}) {
    mdic_o_own o(r.make());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(write_mdic_o(o.get(), f));
    std::fclose(f);
    mdic* d = new_mdic_from_mdic_o_file(path.c_str());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, r.kind);
    EXPECT_EQ(d->char_map, nullptr);
    if (d->kind != 0) {
      const uint32_t n = lookup_word_mdic(out.get(), "walqalam", d);
      EXPECT_EQ(n, lookup_word_mdic_o_joined(direct.get(), "walqalam", o.get()));
      // The pattern segmenter has no word starting with "w" and finds nothing, so the texts are
      // compared only for the affix object.
      if (n) {
        EXPECT_STREQ(get_d_string(out.get()), get_d_string(direct.get()));
      }
    }
    EXPECT_EQ(assert_struct_mdic(d), 1);  // a wrapping dictionary is not checked
    free_mdic(d, 0);
  }
  std::remove(path.c_str());
  // The file has just been removed, so this covers a path that cannot be opened; the folder is
  // also empty now, as rmdir needs.
  EXPECT_EQ(new_mdic_from_mdic_o_file(path.c_str()), nullptr);
  rmdir(dir.c_str());
}

TEST(MdicOTest, DeterminismCheckAndMemberRelease) {
  vizev_testing::recording_handler rec;
  // Two transitions on "a" from the start of an automaton that claims to
  // be deterministic.
  AT_L13* g = init_at_l13(4);
  add_state_atl13(g);
  add_state_atl13(g);
  add_state_atl13(g);
  add_trans_atl13(g, 0, 'a', 1);
  add_trans_atl13(g, 0, 'a', 2);
  mdic* d = new_mdic();
  d->fso = at_l13_fso_wrap(g);
  d->fso->props(d->fso)->deterministic = FSO_NO;
  EXPECT_EQ(assert_struct_mdic(d), 1);  // not claimed: not checked
  d->fso->props(d->fso)->deterministic = FSO_YES;
  // The automaton is the same as before; only its claim has changed, and now the double transition
  // is reported with a result of 0.
  EXPECT_EQ(assert_struct_mdic(d), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "md->fso is not deterministic (see state 0)\n"));
  free_mdic(d, 0);
  // The four code arrays go; the record and the rest stay for free_morpho_dic.
  morpho_dic* t = new_morpho_dic();
  t->codes = static_cast<char*>(mem_alloc(4));
  t->removals = static_cast<uint8_t*>(mem_alloc(4));
  free_morpho_dic_arrays(t);
  // The pointers are cleared as well as freed, which matters because the same table is released
  // again below through the dictionary.
  EXPECT_EQ(t->codes, nullptr);
  EXPECT_EQ(t->removals, nullptr);
  // The table's record and the dictionary record only.
  auto* bare = static_cast<mdic*>(mem_calloc(sizeof(mdic)));
  bare->morpho = t;
  release_mdic_members(bare);
  free_mdic_block(mem_alloc(16));
}

TEST(MdicOTest, DamagedFilesAndTextLoaders) {
  mdic_o_own o(segmenter(3));
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_mdic_o(o.get(), f); });
  vizev_testing::recording_handler rec;
  // Tries every proper prefix, from no bytes to all but the last one. The owner frees the object
  // should a cut file be accepted after all.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_FALSE(mdic_o_own(stream_bytes::read_back(bytes.substr(0, cut), read_mdic_o))) << cut;
  std::string v2 = bytes;
  // Changing the byte at offset 4 is enough to have the file refused for its version.
  v2[4] = 2;
  EXPECT_FALSE(mdic_o_own(stream_bytes::read_back(v2, read_mdic_o)));
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't read this version"));
  // Text loaders.
  std::string name_buf = std::string(temp_base_dir()) + "/mdic_o_testXXXXXX";
  // mkstemp writes the final name into this buffer, so it has to be writable.
  char* name = name_buf.data();
  const int fd = mkstemp(name);
  FILE* t = fdopen(fd, "wb");
  // Covers three line endings: CR LF, a bare LF, and a last line with none. The CR must not show
  // up in the loaded text.
  std::fputs("alpha,1\r\nbeta,4\ngamma,0", t);
  std::fclose(t);
  d_strings* lines = load_info_mdic_o(name);
  EXPECT_EQ(lines->count, 3u);
  EXPECT_STREQ(get_d_strings(nullptr, lines, 0), "alpha,1");
  EXPECT_STREQ(get_d_strings(nullptr, lines, 2), "gamma,0");
  free_d_strings(lines, 0);
  FSOBJECT* fso = load_word_fso_mdic_o(name, 1);
  ASSERT_TRUE(fso);
  // The start state has type 0, not final, as the empty word is not in the list.
  EXPECT_EQ(fso->stateType(fso, 0), 0u);
  free_fso(fso);
  std::remove(name);
  d_strings* none = load_info_mdic_o("/nonexistent/x");
  // A file that cannot be opened gives an empty list, not null, unlike load_mdic_o below.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count, 0u);
  free_d_strings(none, 0);
  EXPECT_EQ(load_mdic_o("/nonexistent/x"), nullptr);
}

}  // namespace
