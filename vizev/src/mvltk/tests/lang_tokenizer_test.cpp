// The language tokenizer's splitting with its built-in specifications.
#include "mvltk/lang_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "testing/recording_handler.h"

namespace {

// "text start-end word [.]" per token.
std::string walk(lang_tokenizer* t, const char* text) {
  lang_token_view v{};
  std::string out;
  for (int ok = first_token_lang_tokenizer(t, &v, text); ok;
       ok = next_token_lang_tokenizer(t, &v)) {
    out += v.text + " " + std::to_string(v.char_start) + "-" + std::to_string(v.char_end) + " " +
           std::to_string(v.word_start) + (v.sentence_end ? " ." : "") + "\n";
    EXPECT_EQ(v.case_class, 7);
    EXPECT_EQ(v.type_id, 1);
    EXPECT_EQ(v.word_end, v.word_start);
  }
  return out;
}

TEST(LangTokenizer, GeneralSpecification) {
  lang_tokenizer* t = new_lang_tokenizer_from_spec(0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->language, 2u);
  EXPECT_EQ(walk(t, "Hello, world."), "Hello 0-4 0\n, 5-5 1\nworld 7-11 2\n. 12-12 3 .\n");
  // A byte outside the classes ends the walk.
  EXPECT_EQ(walk(t, "Hi! there"), "Hi 0-1 0\n");
  EXPECT_EQ(walk(t, "  a1 ;;b\n"), "a1 2-3 0\n;; 5-6 1\nb 7-7 2\n");
  // Starting a second text ends the walk over the first.
  lang_token_view v{};
  ASSERT_EQ(first_token_lang_tokenizer(t, &v, "one two"), 1);
  ASSERT_EQ(first_token_lang_tokenizer(t, &v, "three"), 1);
  EXPECT_EQ(v.text, "three");
  EXPECT_EQ(next_token_lang_tokenizer(t, &v), 0);
  free_lang_tokenizer(t, 0);
  EXPECT_EQ(get_parse_repository(), nullptr);
}

TEST(LangTokenizer, CyrillicSpecification) {
  lang_tokenizer* t = new_cyrillic_lang_tokenizer_record();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->language, 15u);
  EXPECT_EQ(walk(t, "ab 12 7"), "a 0-0 0\nb 1-1 1\n12 3-4 2\n");
  // "Привет, мир!" : two words, a comma and a sentence end.
  EXPECT_EQ(walk(t, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80!"),
            "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 0-11 0\n, 12-12 1\n"
            "\xd0\xbc\xd0\xb8\xd1\x80 14-19 2\n! 20-20 3 .\n");
  // Two-byte characters led by 0xc2/0xc3 are separators ("«" and "é").
  EXPECT_EQ(walk(t, "\xc2\xab\xc3\xa9"), "\xc2\xab 0-1 0\n\xc3\xa9 2-3 1\n");
  free_lang_tokenizer(t, 0);
}

TEST(LangTokenizer, SectionRoundTrip) {
  lang_tokenizer* t = new_cyrillic_lang_tokenizer_record();
  ASSERT_NE(t, nullptr);
  FILE* f = std::tmpfile();
  ASSERT_EQ(write_lang_tokenizer(f, t), 1);
  std::rewind(f);
  EXPECT_EQ(read_u32(f), LANG_TOKENIZER_KIND);
  lang_tokenizer* back = read_lang_tokenizer(f);
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->language, 15u);
  const char* text = "ab 12 7 \xd0\xbc\xd0\xb8\xd1\x80.";
  EXPECT_EQ(walk(back, text), walk(t, text));
  free_lang_tokenizer(back, 0);
  free_lang_tokenizer(t, 0);
  vizev_testing::recording_handler rec;
  f = std::tmpfile();
  write_u32(f, 2);
  std::rewind(f);
  EXPECT_EQ(read_lang_tokenizer(f), nullptr);
  std::fclose(f);
  ASSERT_EQ(rec.count(MV_ERROR), 1u);
  EXPECT_NE(rec.last().message.find("error 0.\nUnknown input version.\n"), std::string::npos);
  EXPECT_EQ(rec.last().message.rfind("[", 0), 0u);
}

}  // namespace
