#include "mvltk/accented_letter_table.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "testing/stream_bytes.h"

namespace {

accented_letter_table* table_of(const std::string& text) {
  FILE* f = stream_bytes::stream_of(text);
  accented_letter_table* t = read_accented_letter_table(f);
  std::fclose(f);
  return t;
}

TEST(AccentedLetterTable, ReadsLines) {
  accented_letter_table* t = table_of("# comment line\n224 agrave\n\n192\tAgrave trailing words\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->letter_codes[34], 224);
  EXPECT_EQ(t->letter_codes[3], 192);
  EXPECT_EQ(t->letter_numbers[224], 34);
  EXPECT_EQ(t->letter_numbers[192], 3);
  for (int b = 0; b < 256; ++b)
    if (b != 224 && b != 192) {
      EXPECT_EQ(t->letter_numbers[b], 65) << b;
    }
  free_accented_letter_table(t);

  t = table_of("Agrave\n");  // no number: byte 0
  EXPECT_EQ(t->letter_codes[3], 0);
  EXPECT_EQ(t->letter_numbers[0], 3);
  free_accented_letter_table(t);

  t = table_of("224 agrave\n133 agrave\n200 nosuchname\n");
  EXPECT_EQ(t->letter_codes[34], 133);  // the later line wins
  EXPECT_EQ(t->letter_numbers[224], 34);
  EXPECT_EQ(t->letter_numbers[133], 34);
  EXPECT_EQ(t->letter_numbers[200], 65);  // an unknown name records 65 ...
  EXPECT_EQ(t->letter_codes[65], 200);    // ... and fills the spare entry
  free_accented_letter_table(t);

  // A byte value above 255 is no byte of a code page: the line is skipped
  // (it used to index past the 256-entry arrays).
  t = table_of("300 agrave\n99999999999999999999 eacute\n256 yuml\n");
  EXPECT_EQ(t->letter_codes[34], 0);
  EXPECT_EQ(t->letter_codes[43], 0);
  EXPECT_EQ(t->letter_codes[64], 0);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(t->letter_numbers[b], 65) << b;
  free_accented_letter_table(t);
}

TEST(AccentedLetterTable, TranslateBytes) {
  uint8_t tr[256] = {};
  char text[] = "caf\xe9 \xe9t\xe9\0\xe9";
  char copy[sizeof text];
  std::memcpy(copy, text, sizeof text);
  translate_bytes(text, tr);
  EXPECT_EQ(std::memcmp(text, copy, sizeof text), 0);
  tr[233] = 101;
  translate_bytes(text, tr);
  EXPECT_STREQ(text, "cafe ete");
  EXPECT_EQ(static_cast<unsigned char>(text[9]), 233);  // stopped at the first NUL
  EXPECT_EQ(translate_bytes_n(copy, sizeof copy, tr), sizeof copy);
  EXPECT_EQ(copy[9], 'e');

  uint8_t first[256] = {};
  uint8_t second[256] = {};
  first[5] = 200;
  second[5] = 100;
  first[6] = 'A';  // an index holding 'A' on either side is ignored
  second[6] = 150;
  first[7] = 201;
  second[7] = 'A';
  build_byte_translation(tr, first, second);
  EXPECT_EQ(tr[200], 100);
  EXPECT_EQ(tr['A'], 0);
  EXPECT_EQ(tr[201], 0);
}

// The byte of a code point in a code page, through iconv; -1 when absent.
int byte_in(const char* charset, uint32_t cp) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char in[3] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 63)), 0};
  char out[4] = {};
  char* ip = in;
  char* op = out;
  size_t il = 2;
  size_t ol = sizeof out;
  size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return rc == static_cast<size_t>(-1) || op - out != 1 ? -1 : static_cast<unsigned char>(out[0]);
}

// The code point of each letter: cent, pound, yen, then U+00C0 to U+00FF
// without the multiplication and division signs.
uint32_t code_point(uint32_t k) {
  if (k < 3) return k == 0 ? 0xA2 : k == 1 ? 0xA3 : 0xA5;
  uint32_t cp = 0xC0 + (k - 3);
  if (cp >= 0xD7) ++cp;
  if (cp >= 0xF7) ++cp;
  return cp;
}

TEST(AccentedLetterTable, Cp850ToLatin1AgreesWithIconv) {
  ASSERT_EQ(code_point(64), 0xFFu);
  std::string cp850;
  std::string latin1;
  int cp850_byte[65];
  int latin1_byte[65];
  for (uint32_t k = 0; k < ACCENTED_LETTER_COUNT; ++k) {
    cp850_byte[k] = byte_in("CP850", code_point(k));
    latin1_byte[k] = byte_in("ISO-8859-1", code_point(k));
    ASSERT_GT(cp850_byte[k], 0) << accented_letter_name(k);
    ASSERT_EQ(latin1_byte[k], static_cast<int>(code_point(k)));
    cp850 += std::to_string(cp850_byte[k]) + " " + accented_letter_name(k) + "\n";
    latin1 += std::to_string(latin1_byte[k]) + "\t" + accented_letter_name(k) + "\n";
  }
  accented_letter_table* a = table_of(cp850);
  accented_letter_table* b = table_of(latin1);
  uint8_t tr[256];
  build_byte_translation(tr, a->letter_codes, b->letter_codes);
  int translated = 0;
  for (int byte = 1; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    translate_bytes_n(&c, 1, tr);
    int letter = -1;
    for (int k = 0; k < 65; ++k)
      if (cp850_byte[k] == byte) letter = k;
    if (letter >= 0) {
      EXPECT_EQ(static_cast<unsigned char>(c), latin1_byte[letter]) << accented_letter_name(letter);
      ++translated;
    } else {
      EXPECT_EQ(static_cast<unsigned char>(c), byte) << byte;  // other bytes stay
    }
  }
  EXPECT_EQ(translated, 65);
  free_accented_letter_table(a);
  free_accented_letter_table(b);
}

}  // namespace
