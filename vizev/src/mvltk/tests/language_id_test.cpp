/*
 * Builds small language models from word lists and checks that each word keeps its exact set of
 * language ids in every form a model can take. A model goes from model_of through the stream form,
 * a saved file, or an image moved to another address, and set_of then asks each copy the same
 * questions. The remaining tests damage streams and images and expect either a refusal or lookups
 * that stay in range. Models from the builder and the reader are freed with 0, relocated ones with
 * -1 while their buffer still exists.
 */
#include "mvltk/language_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fsobject.h"
#include "mvltk/tests/language_model_util.h"
#include "mvltk/tests/ltk_temp_dir.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using langid_test::model_of;
using langid_test::set_of;

// The stream form alone. A saved file has an 8-byte header in front of it, which is why a test
// below can prepend one by hand.
std::string written(const language_id* m) {
  return stream_bytes::written([&](FILE* f) { write_language_id(f, m); });
}

// Null means that the reader refused the bytes. Otherwise the caller owns the model and frees it
// with 0.
language_id* read_back(const std::string& bytes) {
  FILE* f = stream_bytes::stream_of(bytes);
  language_id* m = read_language_id(f);
  std::fclose(f);
  return m;
}

// An image of the model copied to a second buffer and relocated there.
struct moved_image {
  // Elements of uint64_t keep the image aligned to 8 bytes. The model lives inside second, so the
  // object must outlast every use of model.
  std::vector<uint64_t> first, second;
  language_id* model = nullptr;
  explicit moved_image(const language_id* m) {
    uint64_t n = size_image_language_id(m);
    // One word more than n / 8 covers a size that is no multiple of 8: 20 bytes would get 3 words,
    // that is 24 bytes.
    first.assign(n / 8 + 1, 0);
    second.assign(n / 8 + 1, 0);
    EXPECT_EQ(copy_image_language_id(first.data(), m), n);
    std::memcpy(second.data(), first.data(), n);
    std::fill(first.begin(), first.end(), 0xdeadbeefdeadbeef);  // the old place is gone
    // The pointers in the image were laid out for first, so its address is the old base and second
    // is the new one. A pointer that relocation missed would lead into the overwritten buffer and
    // spoil the lookups.
    image_reloc r = make_image_reloc(second.data(), n, reinterpret_cast<uintptr_t>(first.data()));
    model = relocate_language_id(second.data(), &r);
  }
  // The destructor body runs before the vectors are destroyed, so the model is released while its
  // bytes still exist. The value -1 matches the owner that a relocated model carries.
  ~moved_image() { free_language_id(model, -1); }
};

TEST(LanguageIdModel, SetsOfWords) {
  const int32_t ids[] = {5, 3};
  // The first list belongs to 5 and the second to 3. The ids are not ascending on purpose of the
  // check below: a sorted set would come out as {3, 5}.
  language_id* m = model_of(ids, {{"haus", "und", "der", "bus"}, {"bus", "de", "la", "und"}});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(set_of(m, "bus"), (std::vector<int32_t>{5, 3}));  // the order of the languages
  EXPECT_EQ(set_of(m, "und"), (std::vector<int32_t>{5, 3}));
  EXPECT_EQ(set_of(m, "haus"), (std::vector<int32_t>{5}));
  EXPECT_EQ(set_of(m, "la"), (std::vector<int32_t>{3}));
  EXPECT_EQ(set_of(m, "hau"), std::vector<int32_t>{});  // a prefix of a word is not a word
  EXPECT_EQ(set_of(m, "house"), std::vector<int32_t>{});
  // Equal sets share one number: three sets in all.
  EXPECT_EQ(m->set_offset_count, 4u);
  // The distinct sets are {5}, {3} and {5, 3}. They hold 4 ids, so the count of 7 is one higher
  // for each of the three sets.
  EXPECT_EQ(m->set_entry_count, 7u);
  EXPECT_EQ(m->language_count, 2u);
  free_language_id(m, 0);

  vizev_testing::recording_handler rec;
  // Ids run from 0 to 299, the range the damaged-stream test also holds lookups to, so 300 is the
  // first one past the end.
  const int32_t bad[] = {5, 300};
  EXPECT_EQ(model_of(bad, {{"a"}, {"b"}}), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  const int32_t one[] = {1};
  EXPECT_EQ(model_of(one, {{"a"}}), nullptr);
}

TEST(LanguageIdModel, WriteReadAndImages) {
  const int32_t ids[] = {2, 3, 4};
  // The backslash, the comma and the UTF-8 bytes must count as ordinary letters: a line is one
  // whole word, even though the automaton builder is called with ',' as an argument.
  std::vector<std::vector<std::string>> lists = {
      {"the", "a", "pain", "est", "long\\word", "comma,word"},
      {"pain", "est", "la", "le", "\xc3\xa9t\xc3\xa9"},
      {"la", "el", "est", "pain"}};
  language_id* m = model_of(ids, lists);
  ASSERT_NE(m, nullptr);
  // Ids are appended in list order, the order the model reports, so whole vectors can be compared:
  // "est" collects {2, 3, 4}. This works because no list here repeats a word.
  std::map<std::string, std::vector<int32_t>> expected;
  for (size_t i = 0; i < lists.size(); ++i)
    for (const std::string& w : lists[i]) expected[w].push_back(ids[i]);

  std::string bytes = written(m);
  ASSERT_GT(bytes.size(), 20u);
  language_id* r = read_back(bytes);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->refcount, 0);
  // Writing the read model again must give the same bytes, which shows that reading dropped
  // nothing that the stream holds.
  EXPECT_EQ(written(r), bytes);
  // This object is destroyed at the end of the test, after m has been freed, so the image must not
  // depend on m's memory.
  moved_image img(m);
  ASSERT_NE(img.model, nullptr);
  EXPECT_EQ(img.model->owner, -1);
  for (const auto& [w, set] : expected) {
    EXPECT_EQ(set_of(m, w), set) << w;
    EXPECT_EQ(set_of(r, w), set) << w;
    EXPECT_EQ(set_of(img.model, w), set) << w;
  }
  EXPECT_EQ(set_of(img.model, "pai"), std::vector<int32_t>{});

  // A file round trip through save and load.
  ltk_test::temp_dir dir;
  std::string path = dir.path + "/m.lid";
  dir.files.push_back(path);
  ASSERT_EQ(save_language_id(path.c_str(), m), 1);
  language_id* loaded = load_language_id(path.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(set_of(loaded, "est"), (std::vector<int32_t>{2, 3, 4}));
  free_language_id(loaded, 0);

  vizev_testing::recording_handler rec;
  // Another type code: null without a message.
  std::string other = dir.write("other", std::string("\x6a\0\0\0\x01\0\0\0", 8) + bytes);
  // The bytes after the header are a valid model, so the type code alone causes the refusal.
  EXPECT_EQ(load_language_id(other.c_str()), nullptr);
  // Must be checked before the next load, because a missing file does report an error.
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(load_language_id((dir.path + "/none").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can't open " + dir.path + "/none."));

  // Version 2.
  std::string v2 = bytes;
  // Byte 4 is the low byte of the second 32-bit word, the version; the word before it stays intact
  // so that the reader gets as far as the version check.
  v2[4] = 2;
  rec.clear();
  EXPECT_EQ(read_back(v2), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "[language_id,198,read_language_id] error 0.\nUnknwon version.\n"));

  // The automaton has no direct-to-file image: nothing is written.
  rec.clear();
  std::string direct =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(serialize_to_file_language_id(f, m), 0u); });
  EXPECT_EQ(direct.size(), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR));

  free_language_id(r, 0);
  free_language_id(m, 0);
}

// Every truncation and every damaged word of the stream form is refused or
// read into a model whose lookups stay in bounds.
TEST(LanguageIdModel, DamagedStreamsAreRefused) {
  const int32_t ids[] = {2, 5};
  language_id* m = model_of(ids, {{"ab", "b", "cd"}, {"ab", "x"}});
  ASSERT_NE(m, nullptr);
  std::string bytes = written(m);
  vizev_testing::recording_handler rec;
  // Every proper prefix is tried, from the empty stream to one byte short. The expected result is
  // null, so free_language_id is called with null on each round.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    language_id* r = read_back(bytes.substr(0, cut));
    EXPECT_EQ(r, nullptr) << cut;
    free_language_id(r, 0);
  }
  // Known words, then a prefix of one, then the empty word, so that lookups also end early or fail
  // inside a damaged automaton.
  const char* probes[] = {"ab", "b", "cd", "x", "a", ""};
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    // The values sit on borders: 299 and 300 on either side of the id limit, 0x7fffffff the
    // largest signed number, 0xffffffff all bits set.
    for (uint32_t v : {0u, 1u, 2u, 299u, 300u, 0x7fffffffu, 0xffffffffu}) {
      std::string bad = bytes;
      std::memcpy(bad.data() + at, &v, 4);
      language_id* r = read_back(bad);
      // A model may still come back, for instance when the value written equals the one already
      // there. Its sets must then be no longer than the number of languages and hold only ids from
      // 0 to 299.
      if (r != nullptr) {
        const int32_t* set = nullptr;
        for (const char* p : probes) {
          uint32_t n = language_set_of_word(r, p, &set);
          EXPECT_LE(n, r->language_count);
          for (uint32_t i = 0; i < n; ++i) EXPECT_TRUE(set[i] >= 0 && set[i] < 300);
        }
      }
      free_language_id(r, 0);
    }
  }
  free_language_id(m, 0);
}

TEST(LanguageIdModel, DamagedImagesAreRefused) {
  const int32_t ids[] = {2, 5};
  language_id* m = model_of(ids, {{"ab", "b"}, {"ab", "x"}});
  ASSERT_NE(m, nullptr);
  uint64_t n = size_image_language_id(m);
  // The buffer has no spare word, so this relies on an image size that is a multiple of 8.
  std::vector<uint64_t> buf(n / 8);
  ASSERT_EQ(copy_image_language_id(buf.data(), m), n);
  vizev_testing::recording_handler rec;
  auto base = reinterpret_cast<uintptr_t>(buf.data());
  // Each record field pointing outside the image, or a count past it.
  for (size_t word = 1; word < 9; ++word) {
    std::vector<uint64_t> bad = buf;
    bad[word] = word % 2 == 0 ? base + n + 64 : 0xffffffff;
    image_reloc r = make_image_reloc(bad.data(), n, reinterpret_cast<uintptr_t>(bad.data()));
    language_id* x = relocate_language_id(bad.data(), &r);
    if (x != nullptr) {
      EXPECT_EQ(word, 8u) << "only the absent tokenizer may be 0xffffffff";
    }
    free_language_id(x, -1);
  }
  // A language id past the counters.
  std::vector<uint64_t> bad = buf;
  // The language ids start at byte 72, right after nine 8-byte words of record.
  auto* langs = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(bad.data()) + 72);
  langs[0] = 300;
  // The copy still holds pointers laid out for buf, so base is the old address and the id 300 is
  // the only thing wrong with this image.
  image_reloc r = make_image_reloc(bad.data(), n, base);
  rec.clear();
  EXPECT_EQ(relocate_language_id(bad.data(), &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE));
  // An image cut short.
  r = make_image_reloc(buf.data(), n - 8, base);
  EXPECT_EQ(relocate_language_id(buf.data(), &r), nullptr);
  free_language_id(m, 0);
}

// A model of every 40th word of the Debian word lists (the whole lists are
// measured by the language identification benchmark).
TEST(LanguageIdModel, RealWordLists) {
  const char* files[] = {"/usr/share/dict/american-english", "/usr/share/dict/french",
                         "/usr/share/dict/spanish", "/usr/share/dict/ngerman"};
  const int32_t ids[] = {2, 3, 4, 5};
  std::vector<std::vector<std::string>> lists(4);
  for (int i = 0; i < 4; ++i) {
    std::ifstream in(files[i]);
    if (!in) {
      GTEST_SKIP() << files[i] << " is not installed (scripts/setup.sh)";
    }
    std::string line;
    for (size_t k = 0; std::getline(in, line); ++k)
      if (k % 40 == 0 && !line.empty()) lists[i].push_back(langid_test::lowered(line));
  }
  language_id* m = model_of(ids, lists);
  ASSERT_NE(m, nullptr);
  std::map<std::string, std::vector<int32_t>> expected;
  for (int i = 0; i < 4; ++i)
    for (const std::string& w : lists[i]) {
      auto& s = expected[w];
      // Lowering can turn two entries of one list into the same word. The lists are handled in id
      // order, so comparing with the last id is enough to keep each id once.
      if (s.empty() || s.back() != ids[i]) s.push_back(ids[i]);
    }
  language_id* r = read_back(written(m));
  ASSERT_NE(r, nullptr);
  moved_image img(m);
  ASSERT_NE(img.model, nullptr);
  size_t shared = 0;
  for (const auto& [w, set] : expected) {
    shared += set.size() > 1;
    ASSERT_EQ(set_of(m, w), set) << w;
    ASSERT_EQ(set_of(r, w), set) << w;
    ASSERT_EQ(set_of(img.model, w), set) << w;
  }
  // Guards the test itself: without a word in several languages, the loop would have checked only
  // sets of one id.
  EXPECT_GT(shared, 0u);

  // The image written to a file and mapped back: another address again.
  ltk_test::temp_dir dir;
  std::string path = dir.path + "/model.img";
  dir.files.push_back(path);
  uint64_t n = size_image_language_id(m);
  std::vector<uint64_t> buf(n / 8);
  ASSERT_EQ(copy_image_language_id(buf.data(), m), n);
  ASSERT_EQ(save_image_buffer(path.c_str(), buf.data(), n), 1);
  uint64_t length = 0;
  void* view = map_image_file(path.c_str(), &length);
  ASSERT_NE(view, nullptr);
  image_reloc reloc = make_image_reloc(view, length, reinterpret_cast<uintptr_t>(buf.data()));
  // The relocation record already holds buf's address as a number, so the contents can go. assign
  // with the same size keeps the storage, and a pointer left unrelocated would now find zeros.
  buf.assign(buf.size(), 0);
  language_id* mapped = relocate_language_id(view, &reloc);
  ASSERT_NE(mapped, nullptr);
  for (const auto& [w, set] : expected) ASSERT_EQ(set_of(mapped, w), set) << w;
  // The model lies inside the mapping, so it has to be released before the view is unmapped.
  free_language_id(mapped, -1);
  unmap_image(view, length);
  free_language_id(r, 0);
  free_language_id(m, 0);
}

}  // namespace
