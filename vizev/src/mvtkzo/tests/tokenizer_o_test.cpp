/*
 * Tests the token record, the tokenizer object and its files, the kind registry and the factory
 * that picks a tokenizer from a specification string. Most tests build a character-set tokenizer,
 * run it over a short text and compare texts, offsets or printed output. File tests work in a
 * scratch directory, saving or hand-writing a file and loading it back. Where a message matters, a
 * recording handler is set up before the call that raises it, and tests that expect silence check
 * that its count stays zero.
 */
#include "mvtkzo/tokenizer_o.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../mvfs/tests/fso_test_files.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/lingp_info.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "tkzo_test_util.h"

using fso_test::scratch_dir;
using tkzo_test::texts;
using tkzo_test::tokenizer_own;

namespace {

// Rewinds first, so it can be called right after writing; C requires such a repositioning between
// output and input on one stream. The stream is left at its end.
std::string read_all(FILE* f) {
  std::string s;
  rewind(f);
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

TEST(Token, RecordOperations) {
  token* t = new_token();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->case_class, 0u);
  EXPECT_GE(t->text->capacity, 20u);
  t->word_start = 3;
  t->word_end = 5;
  // Word positions are inclusive, so 3 to 5 is three words. Once marked virtual, the same token
  // counts as none.
  EXPECT_EQ(word_count_token(t), 3u);
  set_virtual_token(t, 1);
  EXPECT_EQ(word_count_token(t), 0u);
  add_d_strings(t->values, "v0");
  add_d_strings(t->values, "v1");
  // The count is set by hand because adding strings extends only the list; value_at is bounded by
  // value_count, which is why index 2 gives null.
  t->value_count = 2;
  EXPECT_STREQ(t->value_at(t, 1), "v1");
  EXPECT_EQ(t->value_at(t, 2), nullptr);
  EXPECT_EQ(value_at_token(nullptr, 0), nullptr);

  token* d = new_token();
  // Points at the record itself merely to have a recognisable value, which shows later that
  // copying left the field alone.
  d->kind_data = d;
  d->extra_text = new_d_string(4);
  copy_d_string(t->text, "word");
  t->char_start = 7;
  t->char_end = 10;
  t->type_id = 8;
  t->user_value = 42;
  t->kind_state = 1;
  copy_token(d, t);
  EXPECT_STREQ(get_text_token(d), "word");
  EXPECT_EQ(d->char_start, 7u);
  EXPECT_EQ(d->type_id, 8u);
  EXPECT_EQ(d->user_value, 42u);
  EXPECT_EQ(d->is_virtual, 1);
  EXPECT_EQ(d->value_count, 0u);  // values, extra text and kind pointer stay
  EXPECT_EQ(d->kind_data, d);
  EXPECT_EQ(length_d_string(d->extra_text), 0u);
  clear_token(d);
  // The copy had brought over 7, 10 and 1 for the first three fields, so the zero sum shows that
  // clearing really reset them.
  EXPECT_EQ(d->char_start + d->char_end + d->kind_state + d->value_count, 0u);
  d->kind_data = nullptr;
  free_token(d, 0);
  free_token(t, 0);
}

TEST(TokenizerO, TokenizeToBuffer) {
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z]"));
  d_string* buffer = new_d_string(4);
  d_int* starts = new_d_int(4);
  d_int* ends = new_d_int(4);
  tkzo_test::walk_token k(t.get());
  // In "ab, cd e" the tokens cover bytes 0-1, 4-5 and 7-7. The buffer gets the tokens joined by
  // the separator with none at the end, while starts and ends refer to the input text.
  EXPECT_EQ(tokenize_to_buffer_tokenizer_o(buffer, starts, ends, "ab, cd e", t.get(), k.get(), ' '),
            3u);
  EXPECT_STREQ(get_d_string(buffer), "ab cd e");
  EXPECT_EQ(get_d_int(starts, 1), 4);
  EXPECT_EQ(get_d_int(ends, 2), 7);
  // The second call reuses the same buffer and must replace its content, not append to it.
  EXPECT_EQ(tokenize_to_buffer_tokenizer_o(buffer, starts, ends, "one", t.get(), k.get(), ' '), 1u);
  EXPECT_STREQ(get_d_string(buffer), "one");
  EXPECT_EQ(tokenize_to_buffer_tokenizer_o(buffer, starts, ends, "...", t.get(), k.get(), ' '), 0u);
  EXPECT_STREQ(get_d_string(buffer), "");
  EXPECT_EQ(tokenize_to_buffer_tokenizer_o(buffer, starts, ends, "ab", t.get(), nullptr, ' '), 0u);
  free_d_string(buffer);
  free_d_int(starts);
  free_d_int(ends);
}

TEST(TokenizerO, PrintTokensFormats) {
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z]"));
  // The index is the format number. Word and character positions start again at 0 for "x" because
  // each input line is scanned separately. Formats 1, 3 and 4 also end each input line with a
  // newline, which gives format 1 its blank lines.
  const char* expected[] = {
      "ab\ncd\nx\n",
      "ab CHAR:0-1 WORD:0-0\ncd CHAR:3-4 WORD:1-1\n\nx CHAR:0-0 WORD:0-0\n\n",
      "token: \"ab\" (0)\ntoken: \"cd\" (0)\ntoken: \"x\" (0)\n",
      "ab/cd/\nx/\n",
      "ab cd \nx \n",
  };
  for (int format = 0; format < 5; ++format) {
    FILE* in = tmpfile();
    fputs("ab cd\nx\n", in);
    rewind(in);
    FILE* out = tmpfile();
    print_tokens_tokenizer_o(out, in, t.get(), format);
    EXPECT_EQ(read_all(out), expected[format]) << format;
    // The first printer read the input to its end; rewinding also clears the end-of-file mark,
    // which the line loop tests.
    rewind(in);
    FILE* counted = tmpfile();
    // A limit of 100 bytes is longer than either line, so the bounded scan must print exactly what
    // the unbounded one does.
    print_tokens_count_tokenizer_o(counted, in, t.get(), format, 100);
    EXPECT_EQ(read_all(counted), expected[format]) << format;
    fclose(in);
    fclose(out);
    fclose(counted);
  }
}

TEST(TokenizerO, SavedFileHeaderAndFirstWordNotChecked) {
  scratch_dir dir;
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z]"));
  std::string path = dir.path() + "/t.tkzo";
  ASSERT_EQ(save_tokenizer_o(path.c_str(), t.get()), 1);
  EXPECT_EQ(dir.entries(), 1u);  // no temporary left behind
  // Opens for update without truncating, so a single byte can be changed in place.
  FILE* f = fopen(path.c_str(), "r+b");
  uint8_t head[8];
  ASSERT_EQ(fread(head, 1, 8, f), 8u);
  const uint8_t expected[8] = {1, 0, 0, 0, 0xC9, 0x61, 0x87, 0};
  EXPECT_EQ(std::memcmp(head, expected, 8), 0);
  rewind(f);
  // Turns the leading word from 1 into 0 and leaves the file type after it intact; loading must
  // still succeed.
  fputc(0, f);  // first word 0
  fclose(f);
  tokenizer_own back(load_tokenizer_o(path.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(texts(back.get(), "a b"), "a|b");
  EXPECT_EQ(save_tokenizer_o((dir.path() + "/no/such/dir/t").c_str(), t.get()), 0);
}

TEST(TokenizerO, ReaderRefusals) {
  scratch_dir dir;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_tokenizer_o((dir.path() + "/none").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, dir.path() + "/none: cannot open file\n"));
  // The explicit length is needed because the data holds zero bytes, at which a plain literal
  // would be cut off.
  std::string wrong = dir.file("w", std::string("\1\0\0\0\7\0\0\0", 8));
  EXPECT_EQ(load_tokenizer_o(wrong.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, wrong + ": unrecognized file type (7)\n"));
  // The file type is accepted this time, so reading goes on to the kind code, 5, which has no
  // entry in the registry.
  std::string unknown = dir.file("u", std::string("\1\0\0\0\xC9\x61\x87\0\5\0\0\0", 12));
  EXPECT_EQ(load_tokenizer_o(unknown.c_str()), nullptr);
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "[tokenizer_o_2,62,read_tokenizer_o] error 0.\nUnknown tokenizer type.\n"));
  // A truncated body is refused by the kind's reader.
  std::string cut = dir.file(
      "c", std::string("\1\0\0\0\xC9\x61\x87\0\x2B\x8E\x3A\0\x2B\x8E\x3A\0\2\0\0\0\1\0\0\0ab", 26));
  EXPECT_EQ(load_tokenizer_o(cut.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid character-set tokenizer data."));
}

TEST(TokenizerO, SerializeToFileNeedsTheSlot) {
  vizev_testing::recording_handler rec;
  tokenizer_own t(new_gram_tokenizer());
  FILE* f = tmpfile();
  // This kind leaves the slot null, so the call raises, returns 0 and writes nothing, as the
  // unchanged file position shows.
  EXPECT_EQ(serialize_to_file_tokenizer_o(f, t.get()), 0u);
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "Direct-to-file serialization is not available for this type of tokenizer."));
}

TEST(TokenizerO, SharedByReference) {
  // Held as a raw pointer because the test makes both free calls itself. The count starts at 0,
  // two increments make it 2, the first free lowers it to 1 and the second releases the object.
  tokenizer_o* t = new_from_charset_tokenizer_o("[a-z]");
  incref_tokenizer_o(t);
  incref_tokenizer_o(t);
  free_tokenizer_o(t, 0);
  EXPECT_EQ(t->refcount, 1);
  EXPECT_EQ(texts(t, "still here"), "still|here");
  free_tokenizer_o(t, 0);
}

TEST(KindRegistry, RunTimeRegistration) {
  // Both entries are static because the registry stores the pointer and has no way to remove it.
  static const tokenizer_kind_entry entry = {
      777001, "test kind", new_empty_charset_tkize, nullptr, nullptr, nullptr, nullptr};
  static const tokenizer_kind_entry other = entry;
  EXPECT_EQ(find_tokenizer_kind(777001), nullptr);
  EXPECT_EQ(register_tokenizer_kind(&entry), 1);
  EXPECT_EQ(register_tokenizer_kind(&entry), 1);
  // Entries are told apart by address: an identical copy under the same code is refused, while
  // repeating the original succeeds.
  EXPECT_EQ(register_tokenizer_kind(&other), 0);
  EXPECT_EQ(find_tokenizer_kind(777001), &entry);
  EXPECT_EQ(register_tokenizer_kind(find_tokenizer_kind(GRAM_TOKENIZER_KIND)), 1);
  EXPECT_STREQ(tokenizer_kind_name(LANG_TOKENIZER_KIND), "language tokenizer");
}

// ---- the factory ----

struct factory_case {
  const char* spec;  // null: parameter absent
  const char* text;
  const char* expected;  // the token texts
};

TEST(Factory, KeywordsPickTheirKinds) {
  scratch_dir dir;
  std::string fcharset = dir.file("f.txt", "a\nb\n");
  std::string charsetfile = dir.file("cf.txt", "x NOTALPHA\n&32\n&44\n");
  // The codes are hexadecimal: 20 is the space, which only separates, and 2c the comma, which
  // becomes a token, so "ab, cd" gives three.
  std::string utf8 = dir.file("u.txt", "20,0\n2c,1\n");
  std::string gram_config = dir.file("g.cfg", "ALPHABETIC=[a-z]\nSEPERATOR=[,]\nDIGIT=[0-9]\n");
  std::string binary = dir.path() + "/b.tkzo";
  {
    // The scope ends before the cases run, so the BINARY case can draw only on the saved file.
    tokenizer_own b(new_from_charset_tokenizer_o("[0-9]"));
    ASSERT_EQ(save_tokenizer_o(binary.c_str(), b.get()), 1);
  }
  // The cases below keep pointers into these strings, so they must be named variables that outlive
  // the loop.
  std::string s_cf = "CHARSETFILE=" + charsetfile, s_u8 = "CHARSET_UTF8_FILE=" + utf8,
              s_f = "FCHARSET=" + fcharset, s_g = "GRAM=" + gram_config, s_b = "BINARY:" + binary;
  // Keywords are case-sensitive: "charset=[a]" counts as unknown and gives the default split, just
  // like "nonsense". In the SEPSET row the escaped bracket is itself a separator, while the byte 1
  // is not and stays in its token.
  const factory_case cases[] = {
      {nullptr, "ab, c_9!", "ab|c|9"},
      {"DEFAULT", "ab, c_9!", "ab|c|9"},
      {"DEFAULTS", "ab, c_9!", "ab|c|9"},
      {"charset=[a]", "ab, c_9!", "ab|c|9"},
      {"nonsense", "ab, c_9!", "ab|c|9"},
      {"CHARSET=[a-b_]", "ab, c_9!", "ab|_"},
      {"CHARSET:[\\d]", "ab, c_9!", "9"},
      {s_cf.c_str(), "ab, c_9!", "ab|c_9!"},
      {s_u8.c_str(), "ab, cd", "ab|,|cd"},
      {s_f.c_str(), "abc ba", "ab|ba"},
      {"SEPSET=[ ,.\\]]", "a\x01]b, c.d", "a\x01|b|c|d"},
      {s_g.c_str(), "ab,12", "ab|,|12"},
      {s_b.c_str(), "a1b22", "1|22"},
  };
  vizev_testing::recording_handler rec;
  for (const factory_case& c : cases) {
    tokenizer_own t(get_specified_tokenizer_o_of_string(c.spec));
    ASSERT_TRUE(t) << (c.spec ? c.spec : "(absent)");
    EXPECT_EQ(texts(t.get(), c.text), c.expected) << (c.spec ? c.spec : "(absent)");
  }
  // Falling back to the default for an absent or unknown specification is silent.
  EXPECT_EQ(rec.count(), 0u);
  // The parameter set's TKIZE_TYPE.
  lingp_info* info = new_lingp_info();
  set_tkize_type_lingp_info(info, "CHARSET=[a-b_]");
  tokenizer_own p(get_specified_tokenizer_o(info));
  EXPECT_EQ(texts(p.get(), "ab, c_9!"), "ab|_");
  free_lingp_info(info, 0);
}

TEST(Factory, GrammarFileMissingWarnsAndFallsBack) {
  vizev_testing::recording_handler rec;
  tokenizer_own t(get_specified_tokenizer_o_of_string("GRAM=/no/such/config"));
  ASSERT_TRUE(t);
  // An unreadable grammar file costs only a warning; the caller still gets the default
  // character-set tokenizer.
  EXPECT_EQ(t->kind, CHARSET_TKIZE_KIND);
  EXPECT_EQ(texts(t.get(), "ab, c_9!"), "ab|c|9");
  EXPECT_TRUE(rec.saw(MV_WARNING,
                      "[tokenizer_o_2,198,get_specified_tokenizer_o] error 0.\n"
                      "I can't open /no/such/config.\n"));
}

TEST(Factory, LanguageKeyword) {
  vizev_testing::recording_handler rec;
  // Unlike an unknown keyword, a language without a tokenizer gives null, with neither a fallback
  // nor a message.
  EXPECT_EQ(get_specified_tokenizer_o_of_string("LANGUAGE=ENGLISH"), nullptr);
  EXPECT_EQ(rec.count(), 0u);
  tokenizer_own ru(get_specified_tokenizer_o_of_string("LANGUAGE=RUSSIAN"));
  ASSERT_TRUE(ru);
  EXPECT_EQ(ru->kind, LANG_TOKENIZER_KIND);
}

}  // namespace
