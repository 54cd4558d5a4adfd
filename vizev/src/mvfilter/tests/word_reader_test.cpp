// The Word reader over synthetic files: FIB position, versions, story
// ranges, the byte mapping and every refusal.
#include "mvfilter/word_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mvfilter/tests/word_file.h"
#include "mvstd/d_string.h"
#include "testing/source_dir.h"

namespace {

std::string text_of(const std::string& b) {
  d_string* out = new_copy_d_string(">");
  word_document_text(out, b.data(), static_cast<uint32_t>(b.size()));
  std::string s(out->buf, out->length);
  free_d_string(out);
  return s;
}

TEST(WordReader, FibPositionVersionsAndStories) {
  const std::string w8 = word_file(9, 193);
  EXPECT_EQ(word_fib_offset(w8.data(), static_cast<int32_t>(w8.size())), 512);
  const std::string w12 = word_file(12, 193);
  EXPECT_EQ(word_fib_offset(w12.data(), static_cast<int32_t>(w12.size())), 4096);
  struct version_row {
    uint32_t nfib;
    int code;
    const char* name;
  } versions[] = {{45, 1, "Word 2"},  {101, 3, "Word 6"}, {103, 4, "Word 7"},
                  {104, 4, "Word 7"}, {102, 5, "Word 8"}, {193, 5, "Word 8"}};
  for (const version_row& v : versions) {
    const std::string b = word_file(9, v.nfib);
    const int code = word_version(b.data(), static_cast<int32_t>(b.size()));
    EXPECT_EQ(code, v.code) << v.nfib;
    EXPECT_STREQ(word_version_name(code), v.name);
    // Every version finds its story lengths: text, footnote, header; the
    // byte before fcMac (the last of "head") is not part of the document
    // text, which holds all stories.
    EXPECT_EQ(text_of(b), ">Hello \"world\"\n\xE9notehea\nnote\nhead") << v.nfib;
  }
  const std::string w5 = word_file(9, 0, 0, 0x37FE);
  EXPECT_EQ(word_version(w5.data(), static_cast<int32_t>(w5.size())), 2);

  d_string* parts[8];
  for (d_string*& p : parts) p = new_copy_d_string("old");
  ASSERT_EQ(convert_word_to_text(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5],
                                 parts[6], parts[7], w8.data(), static_cast<uint32_t>(w8.size())),
            1);
  EXPECT_STREQ(parts[1]->buf, "note");
  EXPECT_STREQ(parts[2]->buf, "head");
  EXPECT_STREQ(parts[3]->buf, "");  // macros are never extracted
  for (d_string* p : parts) free_d_string(p);
}

TEST(WordReader, Refusals) {
  std::string exact(512, '\0');
  exact.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  exact[30] = 9;
  EXPECT_EQ(word_fib_offset(exact.data(), 512), -1);
  const std::string complex = word_file(9, 193, 0x0004), encrypted = word_file(9, 193, 0x0100);
  // The Word stream elsewhere: the bytes at sector 0 are no FIB.
  const std::string not_fib = word_file(9, 193, 0, 0x4242);
  std::string no_signature = word_file(9, 193);
  no_signature[0] = 'X';
  std::string short_file = word_file(9, 193).substr(0, 512 + 100);
  const std::string* refused[] = {&complex,      &encrypted,  &not_fib,
                                  &no_signature, &short_file, &exact};
  for (const std::string* b : refused) {
    EXPECT_EQ(text_of(*b), ">");
    d_string* t = new_copy_d_string("old");
    EXPECT_EQ(convert_word_to_text(t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   b->data(), static_cast<uint32_t>(b->size())),
              0);
    EXPECT_STREQ(t->buf, "");
    free_d_string(t);
  }
  int32_t c = 7, e = 7;
  word_file_flags(complex.data(), static_cast<int32_t>(complex.size()), &c, &e);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(e, 0);
  c = e = 7;
  word_file_flags(not_fib.data(), static_cast<int32_t>(not_fib.size()), &c, &e);
  EXPECT_EQ(c, 7);  // untouched
}

TEST(WordReader, ByteMappingAndNames) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"a\rb\tc\n", "a\nb\tc\n"},
      {std::string("\x00\x01\x07\x08\x0B\x0C\x0E\x1F", 8), ""},
      {"\x80\x85\x87\x89\x99\x9F\xA9\xAE", "EUR...++0/00TMY\"(C)(R)"},
      {"\x8A\x8C\x8E\x9A\x9C\x9E\x91\x92\x96\x97", "S(OEZ(s(oez(''---"},
      {"\xC0\xFF\xA0", "\xC0\xFF\xA0"},
  };
  for (const row& r : rows) {
    d_string* out = new_d_string(0);
    append_word_text(out, r.in.data(), static_cast<uint32_t>(r.in.size()));
    EXPECT_EQ(std::string(out->buf, out->length), r.out) << r.in;
    free_d_string(out);
  }
  EXPECT_EQ(is_doc_extension(".DOCX"), 1);
  EXPECT_EQ(is_doc_extension(".do"), 0);
  std::string obj(3000, ' ');
  obj.replace(2080, 27, "Microsoft Word 6.0 Document");
  EXPECT_EQ(is_word_document(obj.data(), static_cast<uint32_t>(obj.size())), 1);
  EXPECT_EQ(is_word_document(obj.data(), 2080 + 27), 0);
  EXPECT_STREQ(word_version_name(9), "Unknown version");
}

// A real Word 97 file (tests/data/words.doc, written by LibreOffice from
// tests/data/words.txt). Its compound file keeps the Word stream at sector 7,
// not at sector 0 where the reader looks for the FIB, and its text is UTF-16:
// the reader refuses it rather than giving the bytes of sector 0 (the
// compound file's tables) as text.
TEST(WordReader, FileWrittenByLibreOfficeIsRefusedNotMisread) {
  const std::string path = vizev_testing::source_dir() + "/vizev/src/mvfilter/tests/data/words.doc";
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string b = ss.str();
  ASSERT_GT(b.size(), 4096u) << path;
  const int32_t n = static_cast<int32_t>(b.size());
  EXPECT_EQ(has_word_signature(b.data(), static_cast<uint32_t>(b.size())), 1);
  EXPECT_EQ(word_fib_offset(b.data(), n), 512);
  EXPECT_EQ(word_version(b.data(), n), 0);
  // The FIB really is elsewhere: its magic at the start of sector 7.
  EXPECT_EQ(b.compare(4096, 2, "\xEC\xA5"), 0);
  EXPECT_EQ(text_of(b), ">");
  d_string* parts[8];
  for (d_string*& p : parts) p = new_copy_d_string("old");
  EXPECT_EQ(convert_word_to_text(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5],
                                 parts[6], parts[7], b.data(), static_cast<uint32_t>(b.size())),
            0);
  for (d_string* p : parts) {
    EXPECT_STREQ(p->buf, "");
    free_d_string(p);
  }
  d_string* main_text = new_d_string(0);
  EXPECT_EQ(word_main_text(main_text, b.data(), static_cast<uint32_t>(b.size())), 0);
  EXPECT_EQ(main_text->length, 0u);
  free_d_string(main_text);
}

}  // namespace
