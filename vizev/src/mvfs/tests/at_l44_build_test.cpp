/*
 * Checks the builders that turn word lists, number sequences and line files into AT_L44 automata.
 * Accepted entries are compared as labels and type, collected by language; a builder that is given
 * a number stores it plus 1, because type 0 means not final. Minimality is judged by comparing
 * reachable_states with minimal_state_count, which works from the accepted entries alone. The
 * incremental builders need sorted input: an entry out of order is left out and the build goes on.
 * The line readers get their text through temporary streams.
 */
#include "mvfs/at_l44_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using lang = std::map<std::vector<uint32_t>, uint32_t>;

// A temporary directory removed with its files.
struct temp_dir {
  // dir comes before path because members are initialised in declaration order and path copies its
  // name.
  vizev_testing::temp_dir dir{"atl44"};
  std::string path = dir.dir();
  std::string file(const std::string& name, const std::string& content) {
    std::string p = path + "/" + name;
    FILE* f = fopen(p.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    files.push_back(p);
    return p;
  }
  std::vector<std::string> files;
};

// Holds only for a container whose underlying object is an AT_L44; after the conversion to AT_L13
// the cast would be wrong.
AT_L44* aut(FSOBJECT* f) { return static_cast<AT_L44*>(f->underlying); }

// Every accepted (labels, type), by an explicit-stack walk (acyclic input).
lang language(const AT_L44* a) {
  lang out;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> stack{{0, {}}};
  while (!stack.empty()) {
    // auto makes a copy here, so s and labels stay valid after pop_back and while new entries are
    // pushed.
    auto [s, labels] = stack.back();
    stack.pop_back();
    if (a->state[s]->type != 0) out[labels] = a->state[s]->type;
    for (const at_l44_trans* t = a->state[s]->first; t; t = t->next) {
      auto next = labels;
      next.push_back(t->label);
      stack.push_back({t->arrival, next});
    }
  }
  return out;
}

// Counted by walking from state 0, because nb_states may include states that nothing leads to.
// insert reports true only for a new state, so a shared state is visited once.
uint32_t reachable_states(const AT_L44* a) {
  std::set<uint32_t> seen{0};
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    uint32_t s = stack.back();
    stack.pop_back();
    for (const at_l44_trans* t = a->state[s]->first; t; t = t->next)
      if (seen.insert(t->arrival).second) stack.push_back(t->arrival);
  }
  return static_cast<uint32_t>(seen.size());
}

// The number of states of the minimal automaton of a finite list: the
// distinct right languages of the trie's nodes, counted by brute force.
uint32_t minimal_state_count(const lang& items) {
  std::map<std::vector<uint32_t>, std::map<uint32_t, std::vector<uint32_t>>> children;
  std::set<std::vector<uint32_t>> nodes{{}};
  for (const auto& [labels, type] : items)
    for (size_t n = 1; n <= labels.size(); ++n) {
      std::vector<uint32_t> prefix(labels.begin(), labels.begin() + n);
      nodes.insert(prefix);
    }
  // Right language of each node, as a canonical text.
  std::set<std::string> classes;
  // For abc and abd, both of type 1, the nodes are the root, a, ab, abc and abd. The last two have
  // the same text, "=1;", so there are 4 classes. The map yields the suffixes in sorted order, so
  // equal right languages give equal texts.
  for (const auto& node : nodes) {
    std::string right;
    for (const auto& [labels, type] : items)
      if (labels.size() >= node.size() && std::equal(node.begin(), node.end(), labels.begin())) {
        for (size_t i = node.size(); i < labels.size(); ++i)
          right += std::to_string(labels[i]) + ".";
        right += "=" + std::to_string(type) + ";";
      }
    classes.insert(right);
  }
  return static_cast<uint32_t>(classes.size());
}

struct word_list {
  std::vector<std::string> words;
  std::vector<uint32_t> numbers;
};
// The builder holds the cursor, null ends the list, and number is set before the cursor moves on.
// The returned pointer leads into the list, which has to stay unchanged during the build.
const char* next_word(uint32_t* cursor, uint32_t* number, void* data) {
  auto* w = static_cast<word_list*>(data);
  if (*cursor >= w->words.size()) return nullptr;
  *number = w->numbers[*cursor];
  return w->words[(*cursor)++].c_str();
}

struct seq_list {
  std::vector<std::vector<uint32_t>> seqs;  // each ended by MV_END
};
// The position serves as the number, so entry i ends with type i + 1.
const uint32_t* next_seq(uint32_t* cursor, uint32_t* number, void* data) {
  auto* s = static_cast<seq_list*>(data);
  if (*cursor >= s->seqs.size()) return nullptr;
  *number = *cursor;
  return s->seqs[(*cursor)++].data();
}

// Random sorted word lists over a small alphabet: the builder's automaton has
// the list's language and exactly the minimal number of reachable states.
TEST(AtL44Build, IncrementalBuilderIsMinimalOnRandomLists) {
  uint32_t seed = 4411;
  if (const char* s = getenv("VIZEV_TEST_SEED")) seed = static_cast<uint32_t>(atoi(s));
  std::mt19937 rng(seed);
  for (int round = 0; round < 8; ++round) {
    // std::map sorts the words and drops duplicates, as the incremental builder needs.
    std::map<std::string, uint32_t> items;
    int n = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      std::string w;
      int len = 1 + static_cast<int>(rng() % 6);
      for (int k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 3);
      items[w] = static_cast<uint32_t>(rng() % 3);  // few numbers: many merges
    }
    word_list list;
    lang expected;
    for (const auto& [w, num] : items) {
      list.words.push_back(w);
      list.numbers.push_back(num);
      expected[std::vector<uint32_t>(w.begin(), w.end())] = num + 1;
    }
    FSOBJECT* f = inc_build_from_iterator_at_l44(next_word, &list, 0);
    ASSERT_NE(f, nullptr) << "seed " << seed;
    AT_L44* a = aut(f);
    if (round % 4 == 0) {
      EXPECT_TRUE(assert_struct_at_l44(a)) << "seed " << seed;
    }
    EXPECT_EQ(language(a), expected) << "seed " << seed << " round " << round;
    EXPECT_EQ(reachable_states(a), minimal_state_count(expected))
        << "seed " << seed << " round " << round;
    EXPECT_EQ(f->nb_transitions, a->nb_transitions);
    EXPECT_EQ(a->props->acyclic, FSO_YES);
    EXPECT_EQ(a->props->tree, FSO_NO);
    EXPECT_EQ(a->props->deterministic, FSO_YES);
    free_fso(f);
  }
}

TEST(AtL44Build, SharedSuffixLeavesOneIsolatedState) {
  temp_dir d;
  FSOBJECT* f = txt_incmin_at_l44(d.file("w.txt", "abc,0\nabd,0\n").c_str(), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, AT_L44_TAG);
  AT_L44* a = aut(f);
  // The end states of abc and abd are equivalent and are merged. The spare one stays counted in
  // nb_states though no transition reaches it: 5 in the table, 4 in use.
  EXPECT_EQ(a->nb_states, 5u);
  EXPECT_EQ(a->nb_transitions, 4u);
  EXPECT_EQ(reachable_states(a), 4u);
  EXPECT_EQ((language(a)), (lang{{{'a', 'b', 'c'}, 1}, {{'a', 'b', 'd'}, 1}}));
  EXPECT_EQ(a->props->subsequential[0], FSO_YES);
  free_fso(f);
}

TEST(AtL44Build, TextFileRows) {
  // Expected types are the number plus 1, so a,b,3 gives the word a,b with 4. Empty lines and
  // lines without a comma are passed over without a message.
  struct row {
    const char* file;
    lang expected;
    const char* message;  // the error raised, or null
  } rows[] = {
      // The last comma splits; blanks and a sign before the number are read.
      {"a,b,3\nc, -1\n\nno comma\n", {{{'a', ',', 'b'}, 4}, {{'c'}, 0}}, nullptr},
      {"b,1\na,2\n", {{{'b'}, 2}}, "List not sorted: b and a in the wrong order"},
      {"b,1\nb,2\n", {{{'b'}, 2}}, "List not sorted: b and b in the wrong order"},
      // An empty word never sorts above the previous one.
      {",4\nx,1\n", {{{'x'}, 2}}, "List not sorted:  and  in the wrong order"},
      // Bytes compare unsigned.
      {"z,0\n\xc3\xa9,0\n", {{{'z'}, 1}, {{0xc3, 0xa9}, 1}}, nullptr},
  };
  temp_dir d;
  int i = 0;
  for (const row& r : rows) {
    vizev_testing::recording_handler rec;
    FSOBJECT* f = txt_incmin_at_l44(d.file("r" + std::to_string(i++), r.file).c_str(), 0);
    // Unsorted rows also give an automaton: only the offending line is lost. A repeated word
    // counts as out of order and the first number stays, so b,1 then b,2 leaves type 2.
    ASSERT_NE(f, nullptr);
    lang got = language(aut(f));
    // A word with number -1 has type 0: present as a path, not final.
    lang want;
    for (const auto& [k, v] : r.expected)
      if (v != 0) want[k] = v;
    EXPECT_EQ(got, want) << r.file;
    if (r.message) {
      EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << rec.last().message;
    } else {
      EXPECT_EQ(rec.count(), 0u) << rec.last().message;
    }
    free_fso(f);
  }
}

TEST(AtL44Build, MissingFile) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(txt_incmin_at_l44("/nonexistent/dir/w.txt", 0), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open /nonexistent/dir/w.txt."));
}

TEST(AtL44Build, AsAtL13) {
  temp_dir d;
  // The last argument 1 asks for an AT_L13 result. The types carry over: number 4 becomes 5.
  FSOBJECT* f = txt_incmin_at_l44(d.file("w.txt", "ab,4\nb,4\n").c_str(), 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, AT_L13_TAG);
  const AT_L13* t = static_cast<const AT_L13*>(f->underlying);
  EXPECT_EQ(lookup_at_l13("ab", t), 5u);
  EXPECT_EQ(lookup_at_l13("b", t), 5u);
  EXPECT_EQ(lookup_at_l13("a", t), MV_NONE);
  free_fso(f);
}

TEST(AtL44Build, Sequences) {
  vizev_testing::recording_handler rec;
  seq_list s;
  // Skipped entries still use up a position, so {7}, at index 5, gets type 6. Labels compare
  // unsigned: as a signed number 0x90000000 would be negative, and {0, 5} would be in order.
  s.seqs = {{0, MV_END},    {MV_END},   {0, MV_END}, {0, 0x90000000u, MV_END},
            {0, 5, MV_END}, {7, MV_END}};
  FSOBJECT* f = inc_build_from_long_iterator_at_l44(next_seq, &s);
  ASSERT_NE(f, nullptr);
  // The repeated {0} is skipped silently; {0, 5} sorts below {0, 2^31+...}.
  EXPECT_EQ((language(aut(f))), (lang{{{0}, 1}, {{0, 0x90000000u}, 4}, {{7}, 6}}));
  EXPECT_EQ(rec.count(), 1u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "List not sorted"));
  free_fso(f);
}

TEST(AtL44Build, IteratorSkipsEmptyWords) {
  vizev_testing::recording_handler rec;
  // The empty words are dropped without an error, unlike the one in the text file rows. The others
  // keep their own numbers, so a, with 2, gets type 3.
  word_list w{{"", "a", "", "b"}, {1, 2, 3, 4}};
  FSOBJECT* f = inc_build_from_iterator_at_l44(next_word, &w, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ((language(aut(f))), (lang{{{'a'}, 3}, {{'b'}, 5}}));
  EXPECT_EQ(rec.count(), 0u);
  free_fso(f);
}

// ---- line files ----

std::string memfile_of(const AT_L44* a) {
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream makes buf and len valid only after a flush or close, so the string is built
  // after fclose_file. The buffer is then the caller's to free.
  FILE* f = open_memstream(&buf, &len);
  write_at_l44(f, a);
  fclose_file(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

// The language with labels turned back into the alphabet's texts.
std::map<std::string, uint32_t> text_language(const AT_L44* a, char sep) {
  std::map<std::string, uint32_t> out;
  d_string* s = new_d_string(16);
  for (const auto& [labels, type] : language(a)) {
    std::string t;
    for (uint32_t l : labels) {
      clear_d_string(s);
      string_of_id_alph_o(a->alph, s, l);
      if (!t.empty()) t += sep;
      t += get_d_string(s);
    }
    out[t] = type;
  }
  free_d_string(s);
  return out;
}

FILE* open_text(const std::string& text) {
  // The file vanishes when it is closed. Without the rewind the reader would start at its end.
  FILE* f = tmpfile();
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  return f;
}

TEST(AtL44Lines, ListModesAndRoundTrip) {
  vizev_testing::recording_handler rec;
  FILE* f = open_text("noun/plural\nverb\nnoun/singular\n\nafter/empty\n");
  // In mode 0 the whole line is the word and the type is 5. The lines need not be sorted, and an
  // empty line ends the reading, so after/empty is missing from the result.
  AT_L44* a = lst_at_l44_buff(f, '/', 0, ';');
  fclose(f);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((text_language(a, '/')), (std::map<std::string, uint32_t>{
                                         {"noun/plural", 5}, {"noun/singular", 5}, {"verb", 5}}));
  EXPECT_EQ(a->props->tree, FSO_YES);
  EXPECT_EQ(a->props->deterministic, FSO_YES);
  // Round trip with its alphabet, byte-exact.
  std::string bytes = memfile_of(a);
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  AT_L44* b = read_at_l44(in);
  fclose_file(in);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(text_language(b, '/'), text_language(a, '/'));
  EXPECT_TRUE(memfile_of(b) == bytes);
  free_at_l44(b, 0);
  free_at_l44(a, 0);

  // Mode 1: pieces up to the end byte, then the number.
  f = open_text("a,b;3\n;3\nc,;0\nbad line\n");
  // The line ;3 has no pieces and adds nothing, and the separator after c makes no empty piece.
  // The numbers 3 and 0 give types 4 and 1.
  a = lst_at_l44_buff(f, ',', 1, ';');
  fclose(f);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((text_language(a, ',')), (std::map<std::string, uint32_t>{{"a,b", 4}, {"c", 1}}));
  EXPECT_TRUE(rec.saw(
      MV_ERROR, "Incorrectly formatted line, expected a separator character ';'\n=> bad line\n"));
  free_at_l44(a, 0);
  rec.clear();
  // The test relies on the mode being refused before any read; otherwise the call would wait on
  // stdin.
  EXPECT_EQ(lst_at_l44_buff(stdin, ',', 2, ';'), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown mode 2"));
}

TEST(AtL44Lines, ListReadsAtMostTenThousandLines) {
  std::string text;
  // i runs to 10000 inclusive, so there are 10001 lines, the last being w110000.
  for (int i = 0; i <= 10000; ++i) text += "w" + std::to_string(100000 + i) + "\n";
  FILE* f = open_text(text);
  AT_L44* a = lst_at_l44_buff(f, ',', 0, ';');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(language(a).size(), 10000u);
  // The next line is left for the next reader.
  char line[32];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "w110000\n");
  fclose(f);
  free_at_l44(a, 0);
}

// The chunked builder over many small chunks (many carries and the final
// merges) gives the minimal automaton of all the lines.
TEST(AtL44Lines, ChunkedBuilderIsMinimal) {
  std::mt19937 rng(163);
  // A chunk of 1 gives the most partial automata to merge. 500 exceeds the number of lines, so
  // there only the empty line makes a split.
  for (uint32_t chunk : {1u, 3u, 7u, 500u}) {
    std::set<std::string> lines;
    std::string text;
    for (int i = 0; i < 120; ++i) {
      std::string w;
      int len = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < len; ++k) w += std::string(1, static_cast<char>('a' + rng() % 3)) + ",";
      w.pop_back();
      if (lines.insert(w).second) text += w + "\n";
    }
    text += "\nafter,the,empty,line\n";  // an empty line ends a chunk only
    lines.insert("after,the,empty,line");
    hash_string* t = new_hash_string(100, 0);
    enable_reverse_hash_string(t);
    alph_o* alph = new_alph_o_of_hash_string(t);
    // The test's own reference keeps alph alive when the automaton is freed. A count of 1
    // afterwards shows that the automaton gave up its share, and release_alph_o then drops the
    // last one.
    ++alph->refcount;
    FILE* f = open_text(text);
    AT_L44* a = build_at_l44_from_lines_with_alph(f, chunk, ',', ';', 0, alph);
    fclose(f);
    ASSERT_NE(a, nullptr) << chunk;
    std::map<std::string, uint32_t> want;
    for (const std::string& l : lines) want[l] = 5;
    EXPECT_EQ(text_language(a, ','), want) << chunk;
    EXPECT_EQ(reachable_states(a), minimal_state_count(language(a))) << chunk;
    EXPECT_EQ(a->alph, alph);
    free_at_l44(a, 0);
    EXPECT_EQ(alph->refcount, 1);
    release_alph_o(alph, 0);
  }
}

TEST(AtL44Lines, Utf16Lines) {
  // Big-endian units (byte order 0): "ab" TAB "1F", "c" TAB "2", "nosep".
  std::u16string text = u"ab\t1F\nc\t2\nnosep\nd\tx\n";
  std::string bytes;
  for (char16_t u : text) {
    bytes += static_cast<char>(u >> 8);
    bytes += static_cast<char>(u & 0xFF);
  }
  FILE* f = open_text(bytes);
  AT_L44* a = build_at_l44_from_lines(f, '\t', 2, 1);
  fclose(f);
  ASSERT_NE(a, nullptr);
  // The number after the tab is hexadecimal: 1F is 31 and gives type 32. nosep has no tab and is
  // left out, while x is no digit, counts as 0 and gives type 1.
  EXPECT_EQ((language(a)), (lang{{{'a', 'b'}, 32}, {{'c'}, 3}, {{'d'}, 1}}));
  EXPECT_EQ(tag_alph_o(a->alph), ALPH_TAG_INT);
  EXPECT_EQ(a->props->subsequential[0], FSO_YES);
  free_at_l44(a, 0);

  // Mode 0: every unit is a label.
  f = open_text(bytes);
  AT_L44* b = new_at_l44(10);
  int order = 0;
  // Only the first line is taken, and the call returns 1. Mode 0 does not split at the tab, so the
  // tab and the digits become labels too. order is passed by pointer and holds 0, for big-endian
  // units.
  EXPECT_EQ(add_utf16_lines_to_at_l44(b, f, 0, '\t', 1, &order), 1);
  fclose(f);
  EXPECT_EQ((language(b)), (lang{{{'a', 'b', '\t', '1', 'F'}, 5}}));
  free_at_l44(b, 0);
}

}  // namespace
