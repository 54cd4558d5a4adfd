// Thesaurus: extended entries, filters, compiled form, classifier files, the
// stream form and a differential test against a plain reading of WordNet.
#include "mvthsrs/thesaurus/thesaurus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvthsrs/hf_text/hf_text.h"
#include "mvthsrs/itext_o/itext_o.h"
#include "mvthsrs/t_i_combo/t_i_combo.h"
#include "mvthsrs/tests/mvthsrs_test_util.h"
#include "mvthsrs/text_o/text_o.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;

// Count and text are kept apart because an empty text can mean two things: {1, ""} is a term found
// with an empty list, {0, ""} a term not found.
struct answer {
  uint32_t count;
  std::string terms;
  bool operator==(const answer&) const = default;
};
// Lets a failed comparison print both answers in readable form.
std::ostream& operator<<(std::ostream& o, const answer& a) {
  return o << a.count << " [" << a.terms << "]";
}

// True in the program linked with the address sanitizer's run-time.
extern "C" void __asan_init() __attribute__((weak));
// A weak symbol that nothing defines has a null address. The test is therefore settled by what the
// program is linked with, not by how this object was compiled.
bool sanitized_run() { return &__asan_init != nullptr; }

// The result string is read only for a non-zero count, and it is copied into the answer before the
// d_string is freed.
answer ask(const thesaurus* t, const std::string& term) {
  d_string* r = new_d_string(64);
  const uint32_t n = lookup_thesaurus(r, term.c_str(), t);
  answer a{n, n > 0 ? get_d_string(r) : ""};
  free_d_string(r);
  return a;
}

// The order of the lines matters: later lines add to the lists of earlier ones, and the answers
// keep that order. The caller frees the result.
thesaurus* from_lines(const std::vector<std::string>& lines) {
  thesaurus* t = new_empty_thesaurus();
  for (const std::string& l : lines) add_entry_thesaurus(t, l.c_str());
  return t;
}

// The stream form inside a load_thesaurus file (header word 106 first).
std::string file_bytes(const thesaurus* t) {
  return stream_bytes::written([&](FILE* f) {
    write_u32(f, 106);
    EXPECT_EQ(write_thesaurus(f, t), 1);
  });
}

// The file is removed before the caller asks anything, so later lookups cannot depend on opening
// it again by name. The result is null when the loader refuses the bytes.
thesaurus* load_bytes(const std::string& bytes, const std::string& name) {
  const std::string path = vizev_testing::temp_path(name);
  EXPECT_TRUE(stream_bytes::write_file(path, bytes));
  thesaurus* t = load_thesaurus(path.c_str());
  std::remove(path.c_str());
  return t;
}

}  // namespace

TEST(Thesaurus, ExtendedEntries) {
  // In the comma form the first item is the key and the rest are its terms. In the colon form each
  // item is a key for the others. In the first row the second line adds only "vehicle", since
  // "auto" is already listed, which makes 3 terms.
  const struct {
    std::vector<std::string> lines;
    std::string term;
    answer want;
  } rows[] = {
      {{"car,automobile,auto", "car,auto,vehicle"}, "car", {3, "automobile,auto,vehicle"}},
      // Whole items are compared: "auto" is added after "automobile".
      {{"car,automobile", "car,auto"}, "car", {2, "automobile,auto"}},
      {{"car,cart", "car,car"}, "car", {2, "cart,car"}},
      {{"big:large:huge"}, "big", {2, "large,huge"}},
      {{"big:large:huge"}, "large", {2, "big,huge"}},
      {{"big:large:huge"}, "huge", {2, "big,large"}},
      // The first separator decides the form.
      {{"a:b,c"}, "b,c", {1, "a"}},
      {{"a,b:c"}, "a", {1, "b:c"}},
      {{"no separator"}, "no separator", {0, ""}},
      {{"key,"}, "key", {0, ""}},
      {{"car,auto"}, "bus", {0, ""}},
  };
  for (const auto& row : rows) {
    // Each row gets a thesaurus of its own, so entries cannot carry over from one row to the next.
    thesaurus* t = from_lines(row.lines);
    EXPECT_EQ(ask(t, row.term), row.want) << row.lines[0] << " / " << row.term;
    free_thesaurus(t);
  }
}

TEST(Thesaurus, FiltersAndReferenceCount) {
  thesaurus* t = from_lines({"car,automobile,auto,vehicle"});
  // Once a kept term exists, only kept terms are returned, so three terms shrink to one. The empty
  // kept term that follows must not change this.
  add_kept_thesaurus(t, "auto");
  add_kept_thesaurus(t, "");
  EXPECT_EQ(ask(t, "car"), (answer{1, "auto"}));
  thesaurus* u = from_lines({"car,automobile,auto,vehicle"});
  // The blank line in the list must not count as a term. Excluding "auto" and "vehicle" leaves
  // "automobile".
  FILE* f = stream_bytes::stream_of("auto\n\nvehicle\n");
  add_excluded_file_thesaurus(u, f);
  std::fclose(f);
  EXPECT_EQ(ask(u, "car"), (answer{1, "automobile"}));
  // With its last term excluded, "car" is counted as 0, the same as an unknown term.
  add_excluded_thesaurus(u, "automobile");
  EXPECT_EQ(ask(u, "car").count, 0u);
  free_thesaurus(u);
  // A count of 3 drops to 2 and nothing is freed.
  t->refcount = 3;
  free_thesaurus(t);
  EXPECT_EQ(t->refcount, 2);
  EXPECT_EQ(ask(t, "car"), (answer{1, "auto"}));
  // With the count back at 0, the next free releases the object instead of lowering the count
  // again.
  t->refcount = 0;
  free_thesaurus(t);
}

TEST(Thesaurus, CompiledFormWrittenReadAndStreamed) {
  // "lone" has an empty list and "zebra" has letters of two bytes in UTF-8; both must come back
  // byte for byte.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"car", "automobile,auto"}, {"big", "large,huge"}, {"lone", ""}, {"zebra", "équidé,x"}};
  thesaurus* t = compile_thesaurus(entries, '|', '\n', nullptr);
  ASSERT_NE(t, nullptr);
  const std::string bytes = file_bytes(t);
  for (int streamed : {0, 1}) {
    // The switch applies to the loading that follows. It is put back before the assertion on the
    // result, because a failed ASSERT leaves the test at once and would keep it on for later
    // tests.
    use_streamed_texts(streamed);
    thesaurus* r = load_bytes(bytes, "thes_c");
    use_streamed_texts(0);
    ASSERT_NE(r, nullptr);
    // The compiled object and its loaded copy must give the same answers, whichever way the text
    // is held.
    for (const thesaurus* x :
         {static_cast<const thesaurus*>(t), static_cast<const thesaurus*>(r)}) {
      EXPECT_EQ(ask(x, "car"), (answer{2, "automobile,auto"}));
      EXPECT_EQ(ask(x, "zebra"), (answer{2, "équidé,x"}));
      EXPECT_EQ(ask(x, "lone"), (answer{1, ""}));  // an empty list counts 1
      EXPECT_EQ(ask(x, "ca").count, 0u);
    }
    // Extended entries without the term leave the compiled ones searched.
    add_entry_thesaurus(r, "other,thing");
    EXPECT_EQ(ask(r, "big"), (answer{2, "large,huge"}));
    // As soon as an extended entry has the term, its list replaces the compiled one: "giant" alone
    // is returned, not "large,huge,giant".
    add_entry_thesaurus(r, "big,giant");
    EXPECT_EQ(ask(r, "big"), (answer{1, "giant"}));
    free_thesaurus(r);
  }
  // A list-start separator beyond the maximum entry length gives nothing.
  t->max_length = 3;
  EXPECT_EQ(ask(t, "car").count, 0u);
  free_thesaurus(t);
  // Text-only thesauri have no stream form.
  recording_handler rec;
  thesaurus* text_only = from_lines({"a,b"});
  // The refusal must come before the first byte is written, so the stream stays empty.
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_thesaurus(f, text_only), 0); }),
            "");
  EXPECT_TRUE(rec.saw(MV_ERROR));
  free_thesaurus(text_only);
}

TEST(Thesaurus, LoadersAndTheirRefusals) {
  recording_handler rec;
  thesaurus* t = compile_thesaurus({{"car", "auto"}}, '|', '\n', nullptr);
  ASSERT_NE(t, nullptr);
  const std::string bytes = file_bytes(t);
  free_thesaurus(t);
  // Every truncation is refused.
  for (size_t n = 0; n < bytes.size(); ++n) {
    thesaurus* r = load_bytes(bytes.substr(0, n), "thes_cut");
    EXPECT_EQ(r, nullptr) << n;
    free_thesaurus(r);
  }
  auto with_word = [&](size_t at, uint32_t v) { return mvthsrs_test::with_word(bytes, at, v); };
  // The offsets follow the nesting of the stream: header word at 0, file type at 4, version at 8,
  // itext_o kind at 12, combo type at 16 and combo version at 20. The text's kind word lies at 24,
  // so 28 is the first word of its body.
  const mvthsrs_test::refusal_row rows[] = {
      {4, 1234, "Unknown file type."}, {8, 3, "Unknown version."},
      {12, 5, "Unknown object type."}, {16, 5, "Unknown type."},
      {20, 2, "Incorrect version."},   {28, 1, "Incorrect file type."},
  };
  for (const auto& row : rows) {
    rec.clear();
    EXPECT_EQ(load_bytes(with_word(row.at, row.value), "thes_bad"), nullptr) << row.message;
    EXPECT_TRUE(rec.saw(MV_ERROR, row.message)) << row.message;
  }
  rec.clear();
  EXPECT_EQ(load_thesaurus("/nonexistent/t"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can't open /nonexistent/t."));
  rec.clear();
  EXPECT_EQ(load_extended_thesaurus(nullptr, "/nonexistent/t"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open /nonexistent/t."));
  // With neither a compiled nor a text file there is nothing to build, and the result is null.
  EXPECT_EQ(load_extended_thesaurus(nullptr, nullptr), nullptr);
  // A version 1 stream has no case semantics word.
  std::string v1 = with_word(8, 1);
  v1.resize(v1.size() - 4);
  thesaurus* old = load_bytes(v1, "thes_v1");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(ask(old, "car"), (answer{1, "auto"}));
  free_thesaurus(old);
  // A compiled file and a text file together.
  const std::string cpath = vizev_testing::temp_path("thes_ext_c");
  const std::string tpath = vizev_testing::temp_path("thes_ext_t");
  ASSERT_TRUE(stream_bytes::write_file(cpath, bytes));
  ASSERT_TRUE(stream_bytes::write_file(tpath, "bus:coach\n"));
  // Compiled and extended entries live in one object: "car" is answered by the first file and
  // "coach" by the colon line of the second.
  thesaurus* both = load_extended_thesaurus(cpath.c_str(), tpath.c_str());
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(ask(both, "car"), (answer{1, "auto"}));
  EXPECT_EQ(ask(both, "coach"), (answer{1, "bus"}));
  free_thesaurus(both);
  std::remove(cpath.c_str());
  std::remove(tpath.c_str());
}

// load_thesaurus also accepts a saved classifier. The label of a term then comes back whole as one
// answer, so "automobile/auto" counts 1 and is not split at the slash.
TEST(Thesaurus, ClassifierFileAnswersThroughTheClassifier) {
  const std::string src = vizev_testing::temp_path("thes_cl_src");
  const std::string path = vizev_testing::temp_path("thes_cl");
  ASSERT_TRUE(stream_bytes::write_file(src, "car,automobile/auto\nbus,coach\n"));
  classifier* c = new_string_classifier(src.c_str(), ',', 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(save_classifier(path.c_str(), c), 1);
  // Freed before loading, so the answers below can only come from the saved file.
  free_classifier(c, 0);
  thesaurus* t = load_thesaurus(path.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ask(t, "bus"), (answer{1, "coach"}));
  EXPECT_EQ(ask(t, "car"), (answer{1, "automobile/auto"}));
  EXPECT_EQ(ask(t, "train").count, 0u);
  free_thesaurus(t);
  std::remove(src.c_str());
  std::remove(path.c_str());
}

// A thesaurus of the WordNet noun and verb synsets (one colon line per
// synset) answers, for words drawn at random, what a plain reading of the
// files gives: for each synset holding the word in file order, its other
// members not given before.
TEST(Thesaurus, WordNetSynonyms) {
  const char* files[] = {"/usr/share/wordnet/data.noun", "/usr/share/wordnet/data.verb"};
  // The sanitized twin (the test objects are shared, the run-time tells them
  // apart) reads every 32nd synset: the same comparison at a fraction of the
  // cost.
  const size_t kEvery = sanitized_run() ? 32 : 1;
  size_t synset = 0;
  std::vector<std::string> lines;
  std::map<std::string, std::vector<std::string>> ref;
  for (const char* name : files) {
    std::ifstream in(name);
    // Missing data skips the test instead of failing it, so it can run on machines without the
    // package.
    if (!in) GTEST_SKIP() << name << " missing (Debian wordnet-base)";
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;  // licence header
      // Only data lines advance the counter. With a step of 32, the synsets 0, 32, 64 and so on
      // are kept, across both files.
      if (synset++ % kEvery != 0) continue;
      std::istringstream fields(line);
      std::string offset, lex, type, count;
      fields >> offset >> lex >> type >> count;
      // The word count is hexadecimal in these files: "0a" stands for 10 words. Read as decimal it
      // would cut the list short.
      const unsigned long n = std::stoul(count, nullptr, 16);
      std::vector<std::string> words;
      for (unsigned long i = 0; i < n; ++i) {
        std::string word, lex_id;
        // Each word is followed by an id that must be read as well, or the next round would take
        // it for a word.
        fields >> word >> lex_id;
        words.push_back(word);
      }
      std::string colon;
      for (const std::string& w : words) colon += (colon.empty() ? "" : ":") + w;
      lines.push_back(colon);
      // A synset of one word still goes to the thesaurus but gets no reference entry. The size
      // comparison below thus also checks that such a line creates no entry.
      if (words.size() < 2) continue;
      for (size_t j = 0; j < words.size(); ++j) {
        // The list gathers terms over all synsets holding the word, in file order. A synset a, b,
        // c gives a the terms b and c, and b the terms a and c.
        std::vector<std::string>& have = ref[words[j]];
        for (size_t k = 0; k < words.size(); ++k)
          if (k != j && std::find(have.begin(), have.end(), words[k]) == have.end())
            have.push_back(words[k]);
      }
    }
  }
  // Guards against a parse that yields little or nothing, which would make the comparisons below
  // pass without meaning. With a step of 32 the bound is 1562.
  ASSERT_GT(ref.size(), 50000u / kEvery);
  thesaurus* t = from_lines(lines);
  // The extended entries feed the compiler and the compiled form goes through a file, so one
  // reference checks three forms of the same data.
  std::vector<std::pair<std::string, std::string>> entries = extended_entries_thesaurus(t);
  ASSERT_EQ(entries.size(), ref.size());
  thesaurus* c = compile_thesaurus(entries, '|', '\n', nullptr);
  ASSERT_NE(c, nullptr);
  thesaurus* loaded = load_bytes(file_bytes(c), "thes_wn");
  ASSERT_NE(loaded, nullptr);

  std::vector<std::string> keys;
  // The map yields its keys in sorted order. Together with the fixed seed this makes the 300 draws
  // the same in every run over the same data.
  for (const auto& e : ref) keys.push_back(e.first);
  std::mt19937 rng(50);
  for (int i = 0; i < 300; ++i) {
    const std::string& w = keys[rng() % keys.size()];
    std::string joined;
    for (const std::string& s : ref[w]) joined += (joined.empty() ? "" : ",") + s;
    const answer want{static_cast<uint32_t>(ref[w].size()), joined};
    EXPECT_EQ(ask(t, w), want) << w;
    EXPECT_EQ(ask(c, w), want) << w;
    EXPECT_EQ(ask(loaded, w), want) << w;
  }
  // "dog_" looks like the start of longer entries, and a prefix alone must not be found.
  for (const char* absent : {"", "qqqq", "dog_"}) EXPECT_EQ(ask(loaded, absent).count, 0u);
  free_thesaurus(loaded);
  free_thesaurus(c);
  free_thesaurus(t);
}

TEST(Thesaurus, MemoryImages) {
  thesaurus* t = from_lines({"car,automobile,auto", "big:large:huge"});
  add_kept_thesaurus(t, "auto");
  add_kept_thesaurus(t, "large");
  add_kept_thesaurus(t, "huge");
  const uint64_t size = size_thesaurus_serialized(t);
  // Whole 8-byte words keep the image aligned. Adding one rounds up: a size of 100 gives 13 words,
  // or 104 bytes.
  std::vector<uint64_t> buf(size / 8 + 1);
  ASSERT_EQ(relocate_thesaurus_serialized(buf.data(), t), size);
  // The in-memory image, moved elsewhere, and the file image, mapped back.
  std::vector<uint64_t> moved(buf);
  const std::string file =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_thesaurus_serialized(f, t), size); });
  ASSERT_EQ(file.size(), size);
  std::vector<uint64_t> mapped(size / 8 + 1);
  std::memcpy(mapped.data(), file.data(), file.size());
  const image_reloc from_memory =
      make_image_reloc(moved.data(), size, reinterpret_cast<uint64_t>(buf.data()));
  const image_reloc from_file = make_image_reloc(mapped.data(), size, 0);
  plmr* arena = new_plmr(4096);
  // One clone is made on the heap and one in the arena; both must answer like the source, filters
  // included.
  thesaurus* clones[] = {clone_thesaurus_serialized_heap(moved.data(), &from_memory),
                         clone_thesaurus_serialized(mapped.data(), &from_file, arena)};
  for (thesaurus* c : clones) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->image_marker, -1);
    EXPECT_EQ(ask(c, "car"), (answer{1, "auto"}));
    EXPECT_EQ(ask(c, "big"), (answer{2, "large,huge"}));
    EXPECT_EQ(ask(c, "bus").count, 0u);
    // Each clone is released before the arena that holds the second one is freed.
    free_thesaurus(c);
  }
  free_plmr(arena);
  // A damaged member pointer is refused.
  recording_handler rec;
  // Four times the image size lies well outside the image. It overwrites the pointer to the kept
  // terms, and the clone must refuse it instead of following it.
  uint64_t bad = size * 4;
  std::memcpy(reinterpret_cast<char*>(mapped.data()) + offsetof(thesaurus, kept), &bad, 8);
  EXPECT_EQ(clone_thesaurus_serialized_heap(mapped.data(), &from_file), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid memory image.\n"));
  free_thesaurus(t);
  // A thesaurus with compiled entries cannot be written as an image.
  rec.clear();
  thesaurus* c = compile_thesaurus({{"a", "b"}}, '|', '\n', nullptr);
  stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_thesaurus_serialized(f, c), 0u); });
  EXPECT_TRUE(rec.saw(MV_ERROR, "NOT IMPLEMENTED"));
  free_thesaurus(c);
}
