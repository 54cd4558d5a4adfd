// The cascaded tokenizer against a reference splitter.
#include "mvtkzo/cascade_tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mvstd/mmap_image.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// "text start-end;" for every token of a walk.
std::string walk(tokenizer_o* o, const char* text) {
  token* t = new_token_tokenizer_o(o);
  std::string out;
  for (int ok = first_token_tokenizer_o(o, t, text); ok; ok = next_token_tokenizer_o(o, t, text))
    out += std::string(get_text_token(t)) + " " + std::to_string(t->char_start) + "-" +
           std::to_string(t->char_end) + ";";
  free_token_tokenizer_o(o, t, 0);
  return out;
}

// Runs of letters and digits, positions in the whole text: what an outer
// tokenizer of non-blank runs followed by an inner one of letters and
// digits must give.
std::string reference(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (!isalnum(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && isalnum(static_cast<unsigned char>(text[j]))) ++j;
    out += text.substr(i, j - i) + " " + std::to_string(i) + "-" + std::to_string(j - 1) + ";";
    i = j;
  }
  return out;
}

struct chain {
  chain() {
    outer = wrap_charset_tkize(new_charset_table("[^ ]"));
    inner = wrap_charset_tkize(default_charset_tkize());
    o = cascade_tokenizer_o(outer, inner);
  }
  // The cascade took over both tokenizers: releasing it releases them.
  ~chain() { free_tokenizer_o(o, 0); }
  tokenizer_o* outer;
  tokenizer_o* inner;
  tokenizer_o* o;
};

TEST(CascadeTokenizer, PositionsAreOffsetsInTheOuterText) {
  chain c;
  ASSERT_NE(c.o, nullptr);
  EXPECT_EQ(c.o->kind, CASCADE_TOKENIZER_KIND);
  struct {
    const char* text;
    const char* expected;
  } rows[] = {
      {"ab-cd  ef", "ab 0-1;cd 3-4;ef 7-8;"},
      {"-- ab", "ab 3-4;"},  // an outer token without inner tokens is passed over
      {"   ", ""},           // no outer token at all
      {"", ""},
      {"x-- --y", "x 0-0;y 6-6;"},
  };
  for (const auto& r : rows) EXPECT_EQ(walk(c.o, r.text), r.expected) << r.text;
  std::mt19937 rng(24);
  const char alphabet[] = "ab1- -";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int n = static_cast<int>(rng() % 20); n > 0; --n) text += alphabet[rng() % 6];
    ASSERT_EQ(walk(c.o, text.c_str()), reference(text)) << text;
  }
}

TEST(CascadeTokenizer, CopyTokenAndImageSize) {
  chain c;
  token* a = new_token_tokenizer_o(c.o);
  token* b = new_token_tokenizer_o(c.o);
  const char* text = "ab-cd ef";
  ASSERT_EQ(first_token_tokenizer_o(c.o, a, text), 1);
  ASSERT_EQ(next_token_tokenizer_o(c.o, a, text), 1);
  copy_token_tokenizer_o(c.o, b, a);
  // The copy continues the walk where the original stood.
  ASSERT_EQ(next_token_tokenizer_o(c.o, b, text), 1);
  EXPECT_STREQ(get_text_token(b), "ef");
  EXPECT_EQ(get_char_start_token(b), 6u);
  free_token_tokenizer_o(c.o, a, 0);
  free_token_tokenizer_o(c.o, b, 0);
  uint64_t outer = size_image_tokenizer_o(c.outer), inner = size_image_tokenizer_o(c.inner);
  uint64_t size = size_image_tokenizer_o(c.o);
  EXPECT_EQ(size, 176 + 24 + align8(outer) + align8(inner));
  std::vector<uint64_t> buf(size / 8);
  EXPECT_EQ(copy_image_tokenizer_o(buf.data(), c.o), size);
  const auto* image = reinterpret_cast<const tokenizer_o*>(buf.data());
  EXPECT_EQ(image->kind, CASCADE_TOKENIZER_KIND);
  const auto* pair = static_cast<const cascade_pair*>(image->impl);
  EXPECT_EQ(reinterpret_cast<const char*>(pair), reinterpret_cast<const char*>(buf.data()) + 176);
  EXPECT_EQ(pair->outer->kind, CHARSET_TKIZE_KIND);
  EXPECT_EQ(pair->inner->kind, CHARSET_TKIZE_KIND);
}

TEST(CascadeTokenizer, EmptyObjectHasNoTokens) {
  tokenizer_o* o = new_cascade_tokenizer_o();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->kind, CASCADE_TOKENIZER_KIND);
  EXPECT_EQ(new_token_tokenizer_o(o), nullptr);
  free_tokenizer_o(o, 0);
}

}  // namespace
