// Tests of the alphabet object: the three base kinds, references, the file
// form shared through file cookies, and the extendable copy.
#include "mvdt/alph_o.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/hash_alph.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace fs = std::filesystem;

namespace {

using dstr_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Makes an empty file with a unique name and unlinks it on destruction, also when a failed ASSERT
// leaves the test early. Tests reopen it by path.
struct temp_file {
  std::string path;
  temp_file() {
    std::string tmpl = (fs::temp_directory_path() / "alph_o_test_XXXXXX").string();
    // mkstemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy of the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    // Only the name is needed later, so the descriptor is closed at once and the empty file stays.
    close(fd);
    path = buf.data();
  }
  ~temp_file() { unlink(path.c_str()); }
};

// A hash_string alphabet with a reverse store holding the given symbols.
alph_o* string_alphabet(const std::vector<std::string>& symbols) {
  // The table has owner 0, so the alphabet takes a reference to it and releasing the alphabet
  // frees both. Callers keep no separate handle to the table.
  hash_string* t = new_hash_string(100, 0);
  enable_reverse_hash_string(t);
  alph_o* a = new_alph_o_of_hash_string(t);
  for (auto& s : symbols) find_or_add_alph_o(a, s.c_str());
  return a;
}

// Returns a std::string copy, because the d_string is freed when this function ends.
std::string text_of(alph_o* a, uint32_t id) {
  dstr_own s(new_d_string(10));
  string_of_id_alph_o(a, s.get(), id);
  return s->buf;
}

}  // namespace

// Follows one table through lookup, clearing and release, then repeats the release with a table
// that has an owner of its own.
TEST(AlphO, HashStringKindSlotsAndReferences) {
  hash_string* t = new_hash_string(10, 0);
  enable_reverse_hash_string(t);
  ASSERT_EQ(t->refcount, 0);
  alph_o* a = new_alph_o_of_hash_string(t);
  EXPECT_EQ(t->refcount, 1);  // owner 0: a reference is taken
  EXPECT_EQ(tag_alph_o(a), ALPH_TAG_HASH_STRING);
  EXPECT_EQ(a->refcount, 0);
  EXPECT_EQ(a->size(a), 0u);
  // Ids count up from 0 in order of first insertion, and adding "x" again gives back its old id 0
  // without growing the table.
  EXPECT_EQ(find_or_add_alph_o(a, "x"), 0u);
  EXPECT_EQ(find_or_add_alph_o(a, "y"), 1u);
  EXPECT_EQ(a->size(a), 2u);
  EXPECT_EQ(find_or_add_alph_o(a, "x"), 0u);
  EXPECT_EQ(find_alph_o(a, "y"), 1u);
  // A lookup that misses gives MV_NONE and adds nothing, unlike find_or_add_alph_o.
  EXPECT_EQ(find_alph_o(a, "z"), MV_NONE);
  EXPECT_EQ(text_of(a, 1), "y");
  // Slots the kind does not fill stay null; the optional generic calls skip them.
  EXPECT_EQ(a->string_of_id_to_buf, nullptr);
  EXPECT_EQ(a->serialize, nullptr);
  EXPECT_EQ(compact_alph_o(a), 1);
  EXPECT_EQ(a->set_owner(a, 0), 1);
  clear_alph_o(a);
  EXPECT_EQ(a->size(a), 0u);
  // Two holders: the first release only decrements.
  a->refcount = 2;
  release_alph_o(a, 0);
  EXPECT_EQ(a->refcount, 1);
  release_alph_o(a, 0);  // frees the table (refcount 1, owner 0) and the object

  // A table with an owner of its own is not referenced, nor freed.
  hash_string* owned = new_hash_string(10, 0);
  owned->owner = 7;
  alph_o* b = new_alph_o_of_hash_string(owned);
  EXPECT_EQ(owned->refcount, 0);
  release_alph_o(b, 0);
  // Reads through the table after the alphabet is gone, which works only because the release left
  // a table with owner 7 alone.
  EXPECT_EQ(owned->count, 0u);  // still alive
  owned->owner = 0;
  free_hash_string(owned);
}

// The static form is converted from a filled hash table and keeps its ids: "bb" is still 1 and
// "ccc" still 2.
TEST(AlphO, StaticKindIsReadOnlyAndMappable) {
  alph_o* src = string_alphabet({"a", "bb", "ccc"});
  // The cast holds because string_alphabet builds its object over a hash_string, which impl then
  // points to.
  static_hash_string* s = hash_string_to_static(static_cast<hash_string*>(src->impl));
  alph_o* a = new_alph_o_of_static_hash_string(s);
  EXPECT_EQ(s->refcount, 1);
  // The add slot is null, so this kind offers lookups only.
  EXPECT_EQ(a->find_or_add, nullptr);
  EXPECT_EQ(a->size(a), 3u);
  EXPECT_EQ(find_alph_o(a, "bb"), 1u);
  EXPECT_EQ(text_of(a, 2), "ccc");
  ASSERT_NE(a->serialized_size, nullptr);
  uint64_t n = a->serialized_size(a);
  EXPECT_EQ(n, size_static_hash_string_image(s));
  // Words of 64 bits give the image 8-byte alignment. n has to be a multiple of 8, because the
  // division rounds down.
  std::vector<uint64_t> buf(n / 8);
  EXPECT_EQ(a->serialize(a, buf.data()), n);
  release_alph_o(a, 0);
  release_alph_o(src, 0);
}

// Writes a, b and a again to one stream. The second a must be stored as a short back reference and
// come back as the very object the first record produced.
TEST(AlphO, WrittenTwiceReadsBackAsOneSharedObject) {
  alph_o* a = string_alphabet({"the", "cat", "sat"});
  alph_o* b = string_alphabet({"other"});
  temp_file f;
  FILE* fp = std::fopen(f.path.c_str(), "w+b");
  ASSERT_EQ(write_alph_o(fp, a), 1);
  long after_first = std::ftell(fp);
  ASSERT_EQ(write_alph_o(fp, b), 1);
  long before_second = std::ftell(fp);
  ASSERT_EQ(write_alph_o(fp, a), 1);
  // Four 32-bit words make the 16 bytes. Index 0 names a, the first object written to this stream.
  EXPECT_EQ(std::ftell(fp) - before_second, 16);  // 8533, 1, flag 0, index 0
  EXPECT_GT(after_first, 16);
  fclose_file(fp);

  fp = std::fopen(f.path.c_str(), "rb");
  std::vector<uint32_t> head(4);
  // A missing word becomes MV_NONE, so a file that is too short fails the comparison below.
  for (auto& w : head) w = stream_bytes::next_word(fp).value_or(MV_NONE);
  // Flag 1 in the third word marks a record whose object follows, where the back reference has 0;
  // the fourth word is the object's index.
  EXPECT_EQ(head, (std::vector<uint32_t>{ALPH_O_TYPE, 1, 1, 0}));
  // The four words read above belong to the first record, so reading has to start over from the
  // beginning.
  std::rewind(fp);
  alph_o* r1 = read_alph_o(fp);
  alph_o* r2 = read_alph_o(fp);
  alph_o* r3 = read_alph_o(fp);
  fclose_file(fp);
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r1, r3);  // one shared object
  EXPECT_NE(r1, r2);
  EXPECT_EQ(r1->size(r1), 3u);
  EXPECT_EQ(find_alph_o(r1, "sat"), 2u);
  EXPECT_EQ(text_of(r1, 1), "cat");
  EXPECT_EQ(find_alph_o(r2, "other"), 0u);
  // r3 is the same pointer as r1, so it gets no release of its own.
  release_alph_o(r1, 0);
  release_alph_o(r2, 0);

  // save_alph_o puts (106, 8533) in front.
  save_alph_o(f.path.c_str(), a);
  fp = std::fopen(f.path.c_str(), "rb");
  // This consumes the two header words and leaves the stream at the record that read_alph_o
  // expects.
  EXPECT_EQ(check_magic(fp, BIN_OLD_HEADER, ALPH_O_TYPE), 1);
  alph_o* r4 = read_alph_o(fp);
  fclose_file(fp);
  ASSERT_NE(r4, nullptr);
  EXPECT_EQ(find_alph_o(r4, "the"), 0u);
  release_alph_o(r4, 0);
  release_alph_o(a, 0);
  release_alph_o(b, 0);
}

// Each row holds just enough words to reach one check in the reader: version, kind tag, the header
// of the nested table, and a back reference to an object this stream never supplied.
TEST(AlphO, FileErrors) {
  vizev_testing::recording_handler rec;
  alph_o* a = string_alphabet({"x"});
  save_alph_o("/nonexistent/dir/a.alph", a);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can't open /nonexistent/dir/a.alph for writing.\n"));
  temp_file f;
  struct {
    std::vector<uint32_t> words;
    const char* message;
  } rows[] = {
      {{ALPH_O_TYPE, 2}, "Unknown version."},
      {{ALPH_O_TYPE, 1, 1, 0, BIN_OLD_HEADER, 72923}, "error read_alph_o :Unknwon alphabet type."},
      {{ALPH_O_TYPE, 1, 1, 0, BIN_OLD_HEADER, ALPH_TAG_HASH_STRING, 1}, "Incorrect file type"},
      {{ALPH_O_TYPE, 1, 0, 3}, "Object not recovered from cookie."},
  };
  for (auto& row : rows) {
    // Mode w+b truncates the file, so no words of a longer earlier row remain behind the new ones.
    FILE* fp = std::fopen(f.path.c_str(), "w+b");
    for (uint32_t w : row.words) write_u32(fp, w);
    std::rewind(fp);
    // Without the clear, a message recorded for an earlier row could satisfy this one.
    rec.clear();
    EXPECT_EQ(read_alph_o(fp), nullptr) << row.message;
    EXPECT_TRUE(rec.saw(MV_ERROR, row.message)) << row.message;
    fclose_file(fp);
  }
  // A kind without a write slot is refused before anything is written.
  alph_o* c = extendable_copy_alph_o(a);
  FILE* fp = std::fopen(f.path.c_str(), "w+b");
  rec.clear();
  EXPECT_EQ(write_alph_o(fp, c), 0);
  // Position 0 shows that the refusal came before even the type word was written.
  EXPECT_EQ(std::ftell(fp), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  fclose_file(fp);
  release_alph_o(c, 0);
  release_alph_o(a, 0);
}

// Base symbols keep ids 0 to 9 and the extension continues at 10. Clearing the extension frees
// those ids for other symbols.
TEST(HashAlph, ExtendableCopyKeepsIdsAndDropsItsExtension) {
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("s" + std::to_string(i));
  alph_o* a = string_alphabet(ten);
  alph_o* c = extendable_copy_alph_o(a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(tag_alph_o(c), ALPH_TAG_HASH_ALPH);
  EXPECT_EQ(c->source, a);
  EXPECT_EQ(c->write, nullptr);
  EXPECT_EQ(c->size(c), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(find_alph_o(c, ten[i].c_str()), i);
  EXPECT_EQ(find_or_add_alph_o(c, "new"), 10u);
  EXPECT_EQ(find_or_add_alph_o(c, "newer"), 11u);
  EXPECT_EQ(find_or_add_alph_o(c, "new"), 10u);
  EXPECT_EQ(text_of(c, 10), "new");  // id == base count: first extension symbol
  EXPECT_EQ(text_of(c, 3), "s3");
  EXPECT_EQ(a->size(a), 10u);  // the source is untouched
  auto* ha = static_cast<hash_alph*>(c->impl);
  clear_ext_hash_alph(ha);
  EXPECT_EQ(c->size(c), 10u);
  EXPECT_EQ(find_alph_o(c, "new"), MV_NONE);
  // "other" now gets 10, the id "new" had before the clear, so extension ids must not be kept
  // across clear_ext_hash_alph.
  EXPECT_EQ(find_or_add_alph_o(c, "other"), 10u);
  dstr_own out(new_d_string(10));
  EXPECT_EQ(string_of_id_hash_alph(out.get(), 99, ha), MV_NONE);

  // Locked: adds are refused, find_or_add still answers the id it computed.
  vizev_testing::recording_handler rec;
  ha->locked = 1;
  EXPECT_EQ(find_or_add_alph_o(c, "refused"), 11u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Operation not permitted, alphabet locked."));
  EXPECT_EQ(find_alph_o(c, "refused"), MV_NONE);
  // Ten base symbols and "other" make 11, so the id 11 answered above belongs to no stored symbol.
  EXPECT_EQ(c->size(c), 11u);
  // The copy points to a through source, so it is released first.
  release_alph_o(c, 0);
  release_alph_o(a, 0);
}
