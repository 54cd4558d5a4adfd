// The language tokenizer's splitting with its built-in rule texts.
#include "mvltk/lang_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvtkzo/case.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// "text start-end word [.]" per token.
std::string walk(lang_tokenizer* t, const char* text) {
  lang_token_view v{};
  std::string out;
  // The text is passed to the first call alone; the tokenizer record itself remembers where the
  // walk stands, so it can serve one walk at a time.
  for (int ok = first_token_lang_tokenizer(t, &v, text); ok;
       ok = next_token_lang_tokenizer(t, &v)) {
    out += v.text + " " + std::to_string(v.char_start) + "-" + std::to_string(v.char_end) + " " +
           std::to_string(v.word_start) + (v.sentence_end ? " ." : "") + "\n";
    EXPECT_EQ(v.case_class, 7);
    EXPECT_EQ(v.type_id, 1);
    // Each token counts as a single word, so its first and last word numbers are equal.
    EXPECT_EQ(v.word_end, v.word_start);
  }
  return out;
}

TEST(LangTokenizer, GeneralRules) {
  lang_tokenizer* t = new_lang_tokenizer_from_spec(0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->language, 2u);
  // Ends are inclusive byte positions: "Hello" is 0-4 and the comma 5-5. Punctuation takes a word
  // number of its own, and the full stop is marked as a sentence end.
  EXPECT_EQ(walk(t, "Hello, world."), "Hello 0-4 0\n, 5-5 1\nworld 7-11 2\n. 12-12 3 .\n");
  // A byte outside the classes ends the walk.
  EXPECT_EQ(walk(t, "Hi! there"), "Hi 0-1 0\n");
  // Blanks and the line end give no token, while a letter with a digit, or two semicolons in a
  // row, stay together as one.
  EXPECT_EQ(walk(t, "  a1 ;;b\n"), "a1 2-3 0\n;; 5-6 1\nb 7-7 2\n");
  // Starting a second text ends the walk over the first.
  lang_token_view v{};
  ASSERT_EQ(first_token_lang_tokenizer(t, &v, "one two"), 1);
  ASSERT_EQ(first_token_lang_tokenizer(t, &v, "three"), 1);
  EXPECT_EQ(v.text, "three");
  // The single token of "three" is used up and "two" is not returned to, because the second start
  // replaced the stored position.
  EXPECT_EQ(next_token_lang_tokenizer(t, &v), 0);
  free_lang_tokenizer(t, 0);
  // Building and freeing the tokenizer must leave no current parse repository behind.
  EXPECT_EQ(get_parse_repository(), nullptr);
}

TEST(LangTokenizer, CyrillicRules) {
  lang_tokenizer* t = new_cyrillic_lang_tokenizer_record();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->language, 15u);
  // These rules take Latin letters one at a time but keep the digits of 12 together; the expected
  // listing ends there, without the last 7.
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
  // The kind word stands in front of the section and has to be taken off first;
  // read_lang_tokenizer starts behind it.
  EXPECT_EQ(stream_bytes::next_word(f), LANG_TOKENIZER_KIND);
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
  // rfind with position 0 can match only at the start, so this asks that the message begin with
  // "[".
  EXPECT_EQ(rec.last().message.rfind("[", 0), 0u);
}

// The same listing through the tokenizer object's slots.
std::string walk_object(tokenizer_o* t, const char* text) {
  // Here the state of the walk is in the token record, which the tokenizer makes and frees itself,
  // and the text is handed over again at each step.
  token* tok = new_token_tokenizer_o(t);
  std::string out;
  for (int ok = first_token_tokenizer_o(t, tok, text); ok;
       ok = next_token_tokenizer_o(t, tok, text)) {
    out += std::string(get_text_token(tok)) + " " + std::to_string(tok->char_start) + "-" +
           std::to_string(tok->char_end) + " " + std::to_string(tok->word_start) +
           (tok->sentence_end ? " ." : "") + "\n";
    EXPECT_EQ(tok->case_class, 7u);
    EXPECT_EQ(tok->type_id, 1u);
  }
  free_token_tokenizer_o(t, tok, 0);
  return out;
}

TEST(LangTokenizerObject, WalksLikeTheRecordAndInterleaves) {
  lang_tokenizer* r = new_lang_tokenizer_from_spec(0, nullptr);
  // The wrapper takes r over: the record stays usable while t lives, and freeing t is the one
  // release for both.
  tokenizer_o* t = wrap_lang_tokenizer(r);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, LANG_TOKENIZER_KIND);
  const char* texts[] = {"Hello, world.", "Hi! there", "  a1 ;;b\n", ""};
  for (const char* text : texts) EXPECT_EQ(walk_object(t, text), walk(r, text)) << text;
  // Two walks on one object, step by step, each in its own token record.
  token* a = new_token_tokenizer_o(t);
  token* b = new_token_tokenizer_o(t);
  std::string sa, sb;
  int more_a = first_token_tokenizer_o(t, a, "one two three");
  int more_b = first_token_tokenizer_o(t, b, "x, y.");
  // Each pass reads both tokens before moving either walk on. The walks differ in length, three
  // tokens against four, so the longer one must go on correctly after the other has ended.
  while (more_a || more_b) {
    if (more_a) sa += std::string(get_text_token(a)) + "|";
    if (more_b) sb += std::string(get_text_token(b)) + "|";
    if (more_a) more_a = next_token_tokenizer_o(t, a, "one two three");
    if (more_b) more_b = next_token_tokenizer_o(t, b, "x, y.");
  }
  EXPECT_EQ(sa, "one|two|three|");
  EXPECT_EQ(sb, "x|,|y|.|");
  // A copied token goes on from where its source stood.
  token* c = new_token_tokenizer_o(t);
  ASSERT_EQ(first_token_tokenizer_o(t, a, "p q r"), 1);
  copy_token_tokenizer_o(t, c, a);
  // c was never started by a first call; its position comes from the copy alone, so the step gives
  // "q", the word after the "p" on which a stood.
  ASSERT_EQ(next_token_tokenizer_o(t, c, "p q r"), 1);
  EXPECT_STREQ(get_text_token(c), "q");
  // The tokens are released through the tokenizer that made them, hence before it is freed.
  for (token* x : {a, b, c}) free_token_tokenizer_o(t, x, 0);
  free_tokenizer_o(t, 0);
  // A record for a language id alone has no rules.
  lang_tokenizer* bare = new_lang_tokenizer_of_language(0);
  EXPECT_EQ(bare->language, 2u);
  t = wrap_lang_tokenizer(bare);
  EXPECT_EQ(walk_object(t, "abc"), "");
  free_tokenizer_o(t, 0);
}

TEST(LangTokenizerObject, FileRoundTripAndFactory) {
  tokenizer_o* t = new_cyrillic_lang_tokenizer();
  ASSERT_NE(t, nullptr);
  case_semantic* cs = new_case_semantic();
  t->set_case_semantic(t, cs);
  EXPECT_EQ(t->get_case_semantic(t), cs);
  FILE* f = std::tmpfile();
  ASSERT_EQ(write_tokenizer_o(t, f), 1);
  std::rewind(f);
  tokenizer_o* back = read_tokenizer_o(f);
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, LANG_TOKENIZER_KIND);
  // The loaded tokenizer has a case semantic of its own, so its presence is checked and not the
  // pointer.
  EXPECT_NE(back->get_case_semantic(back), nullptr);
  const char* text = "ab 12 7 \xd0\xbc\xd0\xb8\xd1\x80.";
  EXPECT_EQ(walk_object(back, text), walk_object(t, text));
  EXPECT_EQ(walk_object(t, "ab 12 7"), "a 0-0 0\nb 1-1 1\n12 3-4 2\n");
  free_tokenizer_o(back, 0);
  free_tokenizer_o(t, 0);
  // Choosing the language by its name in a specification string must lead to the Cyrillic rules,
  // as the listing below shows.
  tokenizer_o* ru = get_specified_tokenizer_o_of_string("LANGUAGE=RUSSIAN");
  ASSERT_NE(ru, nullptr);
  EXPECT_EQ(ru->kind, LANG_TOKENIZER_KIND);
  EXPECT_EQ(walk_object(ru, "ab 12 7"), "a 0-0 0\nb 1-1 1\n12 3-4 2\n");
  free_tokenizer_o(ru, 0);
}

// The write slots report a full disk: the kind's body is buffered, so only a
// checked flush can tell.
TEST(TokenizerWriteSlots, FullDiskIsAFailure) {
  // /dev/full can be opened, but writes to it fail for lack of space. It is a special file of some
  // systems, so the test is skipped where it is missing.
  FILE* probe = std::fopen("/dev/full", "wb");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  const struct {
    const char* name;
    tokenizer_o* (*make)();
  } rows[] = {{"lang", new_cyrillic_lang_tokenizer}, {"gram", new_gram_tokenizer}};
  for (const auto& row : rows) {
    tokenizer_o* t = row.make();
    ASSERT_NE(t, nullptr) << row.name;
    // /dev/null is the counterpart that accepts everything; without it, a slot that reported
    // failure each time would pass too.
    for (const char* path : {"/dev/full", "/dev/null"}) {
      FILE* f = std::fopen(path, "wb");
      ASSERT_NE(f, nullptr);
      // path[5] is the first letter after "/dev/": 'n' for null, where 1 is expected, and 'f' for
      // full, where 0 is.
      EXPECT_EQ(t->write(t, f), path[5] == 'n' ? 1 : 0) << row.name << " " << path;
      fclose_file(f);
    }
    free_tokenizer_o(t, 0);
  }
}

}  // namespace
