/*
 * Tests the readers that turn text lines into AT_L13 automata, the builders that work through a
 * file in chunks, and the line tools around them. Input is a string opened as a stream or a file
 * in a scratch directory. Results are flattened into a map from word to type and compared with the
 * expected map, and state counts are compared with a count made independently from a trie. Type 0
 * marks a state that accepts nothing, so a line's number is stored plus one. The fixture sets the
 * quiet flag before each test.
 */
#include "mvfs/at_l13_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"
#include "testing/recording_handler.h"

namespace {

namespace fs = std::filesystem;
using word_map = std::map<std::string, uint32_t>;

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;

using fso_test::scratch_dir;
using fso_test::tmpdir_env;

// Every word accepted from state 0 with its type (acyclic automata only).
void collect(const AT_L13* a, uint32_t s, std::string& prefix, word_map& out) {
  if (a->state[s]->type != 0) out[prefix] = a->state[s]->type;
  for (const atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next) {
    // One prefix buffer serves the whole recursion, so the pop after the call must match this
    // push. A state shared by several paths is visited once per path, which is what yields all its
    // words.
    prefix.push_back(static_cast<char>(label_atl13_trans(t)));
    collect(a, arrival_atl13_trans(t), prefix, out);
    prefix.pop_back();
  }
}
word_map words_of(const AT_L13* a) {
  word_map out;
  std::string prefix;
  // An automaton without states has no state 0 to start from and counts as the empty word set.
  if (a->nb_states > 0) collect(a, 0, prefix, out);
  return out;
}

// The number of states of the minimal automaton of a word list, counted
// independently: distinct right languages of the trie, interned bottom-up.
struct trie_node {
  // 0 means that no word ends here, as in the automaton.
  uint32_t type = 0;
  std::map<unsigned char, trie_node> kids;
};
// Children are interned first, so a signature consists of the node's type followed by pairs of
// label and child id. The map keeps labels in order, which makes equal subtrees give equal
// signatures. A new signature gets the next number; a known one keeps its old id.
uint32_t intern(const trie_node& n, std::map<std::vector<uint32_t>, uint32_t>& ids) {
  std::vector<uint32_t> sig{n.type};
  for (const auto& [label, kid] : n.kids) {
    sig.push_back(label);
    sig.push_back(intern(kid, ids));
  }
  auto it = ids.emplace(sig, static_cast<uint32_t>(ids.size())).first;
  return it->second;
}
// An empty word list still gives 1, as the root is interned too.
uint32_t minimal_states(const word_map& words) {
  trie_node root;
  for (const auto& [w, type] : words) {
    trie_node* n = &root;
    // Letters are taken as unsigned char so that bytes above 127 become the same labels as in the
    // automaton.
    for (unsigned char c : w) n = &n->kids[c];
    n->type = type;
  }
  std::map<std::vector<uint32_t>, uint32_t> ids;
  intern(root, ids);
  return static_cast<uint32_t>(ids.size());
}

// Reads text as lines of `type` with lst_atl13.
word_map read_lines(const std::string& text, int type, int64_t* lines = nullptr) {
  std::string copy = text;
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  aut_own a(init_at_l13(10));
  // Types 2 and 3 hold a word alone and expect no separator; the other types expect one. At most
  // 1000 lines are read, and a failed read returns -1 while the words before it stay in the
  // automaton.
  int64_t n = lst_atl13(a.get(), f, type == 2 || type == 3 ? 0 : 1, ',', 1000, type);
  fclose(f);
  if (lines != nullptr) *lines = n;
  return words_of(a.get());
}

class AtL13Lines : public ::testing::Test {
 protected:
  void SetUp() override { set_quiet_atl13_dic(1); }
};

TEST_F(AtL13Lines, LineTypesAndEscapes) {
  struct row {
    int type;
    std::string text;
    word_map expected;
  };
  // Type 0 stores the number plus one, so "apple,3" gives 4 and "0x", read as 0, gives 1. Type 1
  // ignores what follows the separator and stores 5. The escape \c stands for the separator and \n
  // for a newline. Type 3 also decodes \/, \\, \t and two-digit \x codes; an unknown \q or a short
  // \x4 stays as written.
  const row rows[] = {
      {0, "apple,3\npear,7\n", {{"apple", 4}, {"pear", 8}}},
      {0, "a\\cb,2\nc\\nd,0x\n", {{"a,b", 3}, {"c\nd", 1}}},
      {0, "crlf,4\r\n", {{"crlf", 5}}},
      {1, "dog,xyz\ncat,\n", {{"dog", 5}, {"cat", 5}}},
      // The word-only layout takes the whole line; "\," keeps the backslash.
      {2, "a\\cb\nx\\ry\np\\q\n\nu,v\n", {{"a,b", 5}, {"x\ry", 5}, {"p\\q", 5}, {"u,v", 5}}},
      {3, "a\\/b\\\\c\\td\\x41\\q\nz\\x4\n", {{"a/b\\c\tdA\\q", 5}, {"z\\x4", 5}}},
      // Type 4 splits at the last separator; none, or only a leading one,
      // gives the empty word.
      {4, "a,b,7\n,5\nnosep\nx\\x2cy,1\n", {{"a,b", 8}, {"x,y", 2}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(read_lines(r.text, r.type), r.expected);
  }
}

TEST_F(AtL13Lines, CountsEmptyLinesAndMarksTheTree) {
  std::string text = "a\n\nb\nc\n";
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  aut_own a(init_at_l13(10));
  // The limit counts lines, including the empty one, although that line adds no word. A return of
  // 0 further down means that the input is used up.
  EXPECT_EQ(lst_atl13(a.get(), f, 0, ',', 3, 2), 3);  // a, the empty line, b
  EXPECT_EQ(words_of(a.get()), (word_map{{"a", 5}, {"b", 5}}));
  EXPECT_EQ(a->props->deterministic, FSO_YES);
  EXPECT_EQ(a->props->acyclic, FSO_YES);
  EXPECT_EQ(a->props->subsequential[0], FSO_YES);
  EXPECT_EQ(lst_atl13(a.get(), f, 0, ',', 3, 2), 1);  // c; the automaton was cleared
  EXPECT_EQ(words_of(a.get()), (word_map{{"c", 5}}));
  EXPECT_EQ(lst_atl13(a.get(), f, 0, ',', 3, 2), 0);
  fclose(f);
}

TEST_F(AtL13Lines, MissingSeparator) {
  vizev_testing::recording_handler rec;
  int64_t n = 0;
  EXPECT_EQ(read_lines("ok,1\nbroken\n", 1, &n), (word_map{{"ok", 5}}));
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(rec.saw(
      MV_ERROR, "The line\nbroken\n is incorrectly formated. One separator , is expected.\n"));

  // The stream reader reports, then keeps the whole line as the word.
  for (int type : {0, 1}) {
    // Without clearing, the message recorded for type 0 would satisfy the check for type 1.
    rec.clear();
    std::string text = "ok,1\n\nbroken\n";
    FILE* f = fmemopen(text.data(), text.size(), "rb");
    aut_own a(init_at_l13(10));
    EXPECT_EQ(lst_tvf_atl13_buff(a.get(), f, 1, ',', 100, type), 1);
    fclose(f);
    EXPECT_TRUE(rec.saw(MV_ERROR,
                        "Input line incorrectly formatted, separator \",\" missing:\n----\n  "
                        "broken\n----\n"));
    // With type 0 the missing number counts as 0, so "broken" gets type 1, while "ok,1" gets 2.
    // Type 1 gives both words 5.
    EXPECT_EQ(words_of(a.get()),
              (word_map{{"ok", type == 0 ? 2u : 5u}, {"broken", type == 0 ? 1u : 5u}}));
  }
}

TEST_F(AtL13Lines, StreamReaderSkipsEmptyLines) {
  std::string text = "a\n\n\nb\nc\n";
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  aut_own a(init_at_l13(10));
  // Here the limit of 2 counts words and not lines: a and b arrive in one call despite the two
  // empty lines between them. The result is only 1 for something read or 0 at the end of input,
  // not a count as from lst_atl13.
  EXPECT_EQ(lst_tvf_atl13_buff(a.get(), f, 0, ',', 2, 2), 1);
  EXPECT_EQ(words_of(a.get()), (word_map{{"a", 5}, {"b", 5}}));
  EXPECT_EQ(lst_tvf_atl13_buff(a.get(), f, 0, ',', 2, 2), 1);
  EXPECT_EQ(words_of(a.get()), (word_map{{"c", 5}}));
  EXPECT_EQ(lst_tvf_atl13_buff(a.get(), f, 0, ',', 2, 2), 0);
  fclose(f);
}

TEST_F(AtL13Lines, FromLines) {
  std::string text = "apple,3\npear,7\n";
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  aut_own a(at_l13_from_lines(f, 1, ',', 100));
  fclose(f);
  ASSERT_TRUE(a);
  EXPECT_EQ(lookup_at_l13("apple", a.get()), 4u);
  EXPECT_EQ(lookup_at_l13("pear", a.get()), 8u);
}

// The three ways of building: the chunked build, and the numbered-dictionary
// builder in memory and in temporary-file mode.
enum class how { chunked, memory, temp };

// Builds the file at path; the result is compacted so that it can be
// compared with the minimal state count.
aut_own build(how h, const std::string& path, uint32_t chunk, int type,
              uint32_t* raw_states = nullptr) {
  // The chunked build is returned as it comes, without a minimize call, so the callers' state
  // counts also check that it is already minimal.
  if (h == how::chunked) {
    FILE* f = fopen(path.c_str(), "rb");
    aut_own a(build_at_l13_from_lines(f, ',', chunk, type));
    fclose(f);
    if (a && raw_states) *raw_states = a->nb_states;
    return a;
  }
  // Limit, mode and temporary-file mode are set before the run.
  dicnum_builder* b = new_dicnum_builder();
  set_limit_dicnum_builder(b, chunk);
  set_mode_dicnum_builder(b, type);
  if (h == how::temp) set_temp_mode_dicnum_builder(b, 1);
  EXPECT_EQ(set_file_dicnum_builder(b, path.c_str()), 1);
  AT_L13* r = run_dicnum_builder(b);
  aut_own out;
  if (r != nullptr) {
    EXPECT_EQ(r->props->subsequential[0], FSO_YES);
    // The copy is taken before r is given up. In memory mode r belongs to the builder's pool and
    // goes back there; in temporary-file mode it is a separate automaton and is freed directly.
    // The builder has to outlive this step because its pool is used.
    out.reset(copy_at_l13(r));
    if (h == how::memory)
      release_at_l13_to_pool(b->pool, r);
    else
      free_at_l13(r, 0);
    // Taken before minimizing, so the caller sees the size the builder itself produced.
    if (raw_states) *raw_states = out->nb_states;
    minimize_at_l13(out.get(), 1, nullptr, nullptr);
  }
  free_dicnum_builder(b, 0);
  return out;
}

TEST_F(AtL13Lines, FiveLinesInChunksOfTwo) {
  scratch_dir dir;
  // Temporary files are directed into the same directory as the input, so the entry count at the
  // end would reveal one left behind.
  tmpdir_env env(dir.path());
  std::string path = dir.file("five.txt", "apple,3\npear,7\nplum,0\nfig,12\nkiwi,5\n");
  const word_map expected{{"apple", 4}, {"pear", 8}, {"plum", 1}, {"fig", 13}, {"kiwi", 6}};
  for (how h : {how::chunked, how::memory, how::temp}) {
    SCOPED_TRACE(static_cast<int>(h));
    // Five lines in chunks of two make chunks of 2, 2 and 1, so the last one is only partly
    // filled.
    aut_own a = build(h, path, 2, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(words_of(a.get()), expected);
    for (const char* miss : {"appl", "apples", "", "pea", "kiwis", "z"})
      EXPECT_EQ(lookup_at_l13(miss, a.get()), MV_NONE) << miss;
    EXPECT_EQ(a->nb_states, minimal_states(expected));
  }
  EXPECT_EQ(dir.entries(), 1u);  // only the input: temporary files are gone
}

TEST_F(AtL13Lines, RepeatedWordAcrossChunks) {
  scratch_dir dir;
  std::string path = dir.file("dup.txt", "w,1\nx,2\nw,3\n");
  // Chunks of two lines put the two w entries in different chunks. The chunked build keeps the
  // first number, 1 + 1 = 2, the builder the last, 3 + 1 = 4. The temporary owner lives until the
  // end of the full expression, so get() stays valid during the lookup.
  EXPECT_EQ(lookup_at_l13("w", build(how::chunked, path, 2, 0).get()), 2u);  // earlier line
  EXPECT_EQ(lookup_at_l13("w", build(how::memory, path, 2, 0).get()), 4u);   // later chunk
  EXPECT_EQ(lookup_at_l13("w", build(how::temp, path, 2, 0).get()), 4u);
}

TEST_F(AtL13Lines, EmptyFile) {
  scratch_dir dir;
  std::string path = dir.file("empty.txt", "");
  for (how h : {how::chunked, how::memory, how::temp}) {
    aut_own a = build(h, path, 4, 0);
    ASSERT_TRUE(a);
    // Even without words the start state exists.
    EXPECT_EQ(a->nb_states, 1u);
    EXPECT_TRUE(words_of(a.get()).empty());
  }
}

// Differential test against a std::map of the source lines: every word is
// found with its type, near misses are refused, the word sets are equal and
// the compacted automaton has the minimal number of states.
TEST_F(AtL13Lines, DifferentialAgainstMap) {
  std::mt19937 rng(1234);
  word_map reference;
  std::string text;
  while (reference.size() < 2500) {
    std::string w;
    size_t len = 1 + rng() % 9;
    for (size_t i = 0; i < len; ++i) w += static_cast<char>('a' + rng() % 5);
    // Repeated words are left out because the build methods disagree on which number wins, so one
    // reference could not serve them all.
    if (reference.count(w)) continue;
    uint32_t n = rng() % 4;
    // Numbers 0 to 3 become types 1 to 4; several types keep some otherwise equal endings apart.
    reference[w] = n + 1;
    text += w + "," + std::to_string(n) + "\n";
  }
  scratch_dir dir;
  tmpdir_env env(dir.path());
  std::string path = dir.file("words.txt", text);
  const uint32_t minimal = minimal_states(reference);
  struct run {
    how h;
    uint32_t chunk;
  };
  // The 2500 lines are split in different ways: chunks of 1 force a merge per word, chunks of 37
  // give 67 full ones and a rest of 21, chunks of 400 give six and a rest of 100, and 100000 takes
  // everything at once.
  for (run r : {run{how::chunked, 1}, run{how::chunked, 37}, run{how::chunked, 100000},
                run{how::memory, 37}, run{how::memory, 100000}, run{how::temp, 400}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(r.h)) + "/" + std::to_string(r.chunk));
    aut_own a = build(r.h, path, r.chunk, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(words_of(a.get()), reference);
    for (const auto& [w, type] : reference) {
      ASSERT_EQ(lookup_at_l13(w.c_str(), a.get()), type) << w;
      std::string longer = w + "f";  // 'f' is not in the alphabet
      ASSERT_EQ(lookup_at_l13(longer.c_str(), a.get()), MV_NONE);
      std::string shorter = w.substr(0, w.size() - 1);
      // Cutting off the last letter may give another stored word, so only true misses are checked.
      // For a one-letter word this is the empty word, which is not stored.
      if (!reference.count(shorter)) {
        ASSERT_EQ(lookup_at_l13(shorter.c_str(), a.get()), MV_NONE);
      }
    }
    EXPECT_EQ(a->nb_states, minimal);
  }
  EXPECT_EQ(dir.entries(), 1u);
}

TEST_F(AtL13Lines, TemporaryFilesAreUniqueAndRemovedOnFailure) {
  scratch_dir dir;
  // Temporary files get a directory apart from the input, so it must be completely empty after
  // each failure.
  scratch_dir tmp;
  std::string path = dir.file("bad.txt", "a,1\nb,2\nc,3\nd,4\nbroken\n");
  tmpdir_env env(tmp.path());
  {
    // A handler that throws, as the modules' does: the run unwinds.
    struct thrown : std::runtime_error {
      using std::runtime_error::runtime_error;
    };
    set_p_catch([](uint32_t code, const char* message) {
      if (code == MV_ERROR) throw thrown(message);
    });
    dicnum_builder* b = new_dicnum_builder();
    // With one line per chunk, four good chunks come before the broken fifth line, so the failure
    // strikes in the middle of the run.
    set_limit_dicnum_builder(b, 1);
    set_temp_mode_dicnum_builder(b, 1);
    ASSERT_EQ(set_file_dicnum_builder(b, path.c_str()), 1);
    EXPECT_THROW(run_dicnum_builder(b), thrown);
    // The throwing handler is removed before the builder is freed. The builder is still owned by
    // the test after the exception and must be released here.
    reset_p_catch();
    EXPECT_EQ(tmp.entries(), 0u);
    free_dicnum_builder(b, 0);
  }
  {
    // No temporary directory: refused with the message, nothing left.
    vizev_testing::recording_handler rec;
    std::string missing = tmp.path() + "/missing";
    setenv("TMPDIR", missing.c_str(), 1);
    dicnum_builder* b = new_dicnum_builder();
    set_limit_dicnum_builder(b, 1);
    set_temp_mode_dicnum_builder(b, 1);
    ASSERT_EQ(set_file_dicnum_builder(b, path.c_str()), 1);
    EXPECT_EQ(run_dicnum_builder(b), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, missing + ": cannot open temporary file for writing\n"));
    free_dicnum_builder(b, 0);
  }
  EXPECT_EQ(tmp.entries(), 0u);
}

TEST_F(AtL13Lines, BuilderRefusesMissingFile) {
  vizev_testing::recording_handler rec;
  dicnum_builder* b = new_dicnum_builder();
  EXPECT_EQ(set_file_dicnum_builder(b, "/nonexistent/words.txt"), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "/nonexistent/words.txt: cannot open file\n"));
  // A builder whose file was refused can still be run, which gives null, and still has to be
  // freed.
  EXPECT_EQ(run_dicnum_builder(b), nullptr);
  free_dicnum_builder(b, 0);
}

TEST_F(AtL13Lines, BuilderDefaults) {
  dicnum_builder* b = new_dicnum_builder();
  EXPECT_EQ(b->lines, 65536u);
  // 44 is the comma in ASCII.
  EXPECT_EQ(b->separator, 44u);
  EXPECT_EQ(b->type, 1u);
  EXPECT_EQ(b->temp, 0u);
  set_temp_mode_dicnum_builder(b, 1);
  // The mode has to reach the builder's stack as well as the builder itself.
  EXPECT_EQ(b->stack->temp, 1u);
  EXPECT_EQ(b->pairs, nullptr);
  free_dicnum_builder(b, 0);
}

TEST_F(AtL13Lines, Pools) {
  // Created before the pool, so that the pool's blocks are counted and the final count of 0 is
  // meaningful.
  vizev_testing::failing_allocator counting(0);
  at_l13_pool* pool = new_at_l13_pool();
  AT_L13* a = take_at_l13_from_pool(pool);
  AT_L13* b = take_at_l13_from_pool(pool);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->refcount, 1);
  add_state_atl13(a);
  // Releasing empties the automaton but keeps it in the pool. The next take hands out the same
  // object, so the pool still holds 2.
  release_at_l13_to_pool(pool, a);
  EXPECT_EQ(a->nb_states, 0u);
  EXPECT_EQ(take_at_l13_from_pool(pool), a);
  EXPECT_EQ(pool->nb, 2u);
  for (int i = 0; i < 30; ++i) ASSERT_NE(take_at_l13_from_pool(pool), nullptr);  // grows past 20
  // The automata taken above are not released one by one; freeing the pool frees them too, as the
  // zero count shows.
  free_at_l13_pool(pool, 0);
  EXPECT_EQ(counting.live_blocks(), 0);

  AT_L13* g = get_free_at_l13();
  ASSERT_NE(g, nullptr);
  // Raising the count marks g as in use, so the next request has to return another automaton. Once
  // released, g is handed out again.
  ++g->refcount;
  AT_L13* h = get_free_at_l13();
  EXPECT_NE(g, h);
  release_at_l13_to_global_pool(g);
  EXPECT_EQ(get_free_at_l13(), g);
}

TEST_F(AtL13Lines, CanonicalDifferences) {
  struct row {
    const char* line;
    int sep2;
    const char* expected;  // null: refused
  };
  // The result keeps the key, then gives the number of letters to cut from its end and the letters
  // to add. "walked" and "walk" share four letters, so 2 are cut and none added; "went" and "go"
  // share none, giving 4 and "go". A cut of 0 is not written, hence "walk,ed" and "walk,". From
  // the second separator on, the text is copied unchanged.
  const row rows[] = {
      {"walked,walk", '|', "walked,2"}, {"walk,walked", '|', "walk,ed"},
      {"went,go", '|', "went,4go"},     {"walked,walk|V", '|', "walked,2|V"},
      {"walk,walk", '|', "walk,"},      {"ab,ab|x", '|', "ab,|x"},
      {"nosep", '|', nullptr},
  };
  for (const row& r : rows) {
    d_string* out = new_d_string(10);
    EXPECT_EQ(mk_can_diff_line(out, r.line, ',', r.sep2), r.expected != nullptr ? 1 : 0) << r.line;
    if (r.expected != nullptr) {
      EXPECT_STREQ(get_d_string(out), r.expected);
    }
    free_d_string(out);
  }

  std::string in_text = "walked,walk\nbad\nwent,go\n";
  FILE* in = fmemopen(in_text.data(), in_text.size(), "rb");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  // The bad line makes the result 0 but does not stop the run: the line after it is still
  // converted.
  EXPECT_EQ(mk_can_diff_file(out, in, ',', '|'), 0);
  fclose(in);
  // The stream must be closed before buf and len are read, since open_memstream only brings them
  // up to date on a flush or close. The buffer then belongs to the caller.
  fclose(out);
  EXPECT_EQ(std::string(buf, len), "walked,2\nwent,4go\n");
  free(buf);
}

TEST_F(AtL13Lines, GroupAndAppend) {
  std::string in_text = "a,1\na,2\nb,3\nnocomma\na,4\n";
  FILE* in = fmemopen(in_text.data(), in_text.size(), "rb");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  // Only neighbouring lines with the same key are joined, so the last "a" starts a group of its
  // own and the count is 3. The line without a comma is dropped.
  EXPECT_EQ(group_lines_by_key(out, in), 3u);
  fclose(in);
  fclose(out);
  EXPECT_EQ(std::string(buf, len), "a,1,2\nb,3\na,4\n");
  free(buf);

  d_string* s = new_d_string(10);
  // On equal keys the rest of the second line is appended from its separator on. Otherwise the
  // string stays untouched, also when one key merely begins the other, as with "k" and "key", or
  // when the first line has no separator.
  EXPECT_EQ(append_if_same_key("key,x", s, "key,y|z", ','), 1);
  EXPECT_STREQ(get_d_string(s), ",y|z");
  EXPECT_EQ(append_if_same_key("key,x", s, "kez,y", ','), 0);
  EXPECT_EQ(append_if_same_key("k,x", s, "key,y", ','), 0);
  EXPECT_EQ(append_if_same_key("key", s, "key,y", ','), 0);
  EXPECT_STREQ(get_d_string(s), ",y|z");
  free_d_string(s);
}

TEST_F(AtL13Lines, InfoWords) {
  std::string text = "a,walk\nb,walked\nc,walk\nd,talked\n";
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  aut_own a(init_at_l13(10));
  EXPECT_EQ(info_words_at_l13(a.get(), f, ','), 1);
  fclose(f);
  // The words come from behind the separator, and the repeated "walk" is stored once. The tree for
  // these words has 13 states; sharing the ends of "walked" and "talked" leaves 11.
  const word_map expected{{"walk", 5}, {"walked", 5}, {"talked", 5}};
  EXPECT_EQ(words_of(a.get()), expected);
  EXPECT_EQ(a->nb_states, minimal_states(expected));

  std::string bad = "a,walk\nnosep\n";
  f = fmemopen(bad.data(), bad.size(), "rb");
  EXPECT_EQ(info_words_at_l13(a.get(), f, ','), 0);
  fclose(f);
}

}  // namespace

namespace {

// A number that would drop the word (negative: type 0, not final) or make it
// unfindable (its type would be "not found") is refused with a message.
TEST_F(AtL13Lines, IncorrectNumbersAreRefused) {
  const std::string msg_tail =
      "\n has an incorrect type number. A number from 0 to 99999998 is expected.\n";
  // The largest number allowed is 99999998, stored as 99999999. The last entry does not fit in 32
  // bits, so it must be refused before it is narrowed to a type.
  for (const char* bad : {"abc,-1", "xyz,99999999", "big,123456789012"}) {
    vizev_testing::recording_handler rec;
    int64_t n = 0;
    EXPECT_EQ(read_lines(std::string("ok,1\n") + bad + "\n", 0, &n), (word_map{{"ok", 2}})) << bad;
    EXPECT_EQ(n, -1) << bad;
    EXPECT_TRUE(rec.saw(MV_ERROR, "The line\n" + std::string(bad) + msg_tail)) << bad;
  }
  EXPECT_EQ(read_lines("top,99999998\n", 0), (word_map{{"top", 99999999}}));
  // The stream reader reports and leaves the line out.
  vizev_testing::recording_handler rec;
  std::string text = "ok,1\nabc,-1\nz,2\n";
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  aut_own a(init_at_l13(10));
  EXPECT_EQ(lst_tvf_atl13_buff(a.get(), f, 1, ',', 100, 0), 1);
  fclose_file(f);
  EXPECT_EQ(words_of(a.get()), (word_map{{"ok", 2}, {"z", 3}}));
  EXPECT_TRUE(rec.saw(MV_ERROR, "The line\nabc,-1" + msg_tail));
}

// A word whose type clashes with the one already stored ends the read with a
// failure instead of being dropped silently.
TEST_F(AtL13Lines, RefusedWordEndsTheRead) {
  vizev_testing::recording_handler rec;
  int64_t n = 0;
  // Both lines for a are in the same read, so types 2 and 3 clash and the read fails. This differs
  // from a repeat in separate chunks, where one of the numbers wins.
  read_lines("a,1\na,2\nb,3\n", 0, &n);
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

}  // namespace
