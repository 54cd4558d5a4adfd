// Tagging through the tagged document with a small dictionary and a grammar
// tokenizer; the file forms; shared taggers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"

namespace {

const char kDic[] =
    "the,0:DT\n"
    "a,0:DT\n"
    "cat,0:NN\n"
    "chats,1:NNS,0:VBZ\n"
    "runs,1:VBZ\n"
    "dogs,1:NNS\n"
    "went,4go:VBD\n"
    "to,0:TO\n"
    "paris,0:NP\n"
    "in,0:IN\n"
    "see,0:VB\n";

const char kSuffixDic[] =
    "the,0:DT\n"
    "ness,0:NN\n"
    "ing,0:VBG\n"
    "ation,0:NN\n"
    "ed,0:VBD;1\n";

std::string temp_file(const std::string& content) {
  char path[] = "/tmp/mvtag_testXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "w");
  std::fputs(content.c_str(), f);
  std::fclose(f);
  return path;
}

tokenizer_o* make_tokenizer() {
  const char config[] =
      "ALPHABETIC=[a-zA-Z]\nSEPERATOR=[.,;:!?'()=]\nDIGIT=[0-9]\nLANGUAGE=ENGLISH\n";
  FILE* f = fmemopen(const_cast<char*>(config), sizeof(config) - 1, "r");
  gram_tokenizer* g = read_text_gram_tokenizer(f);
  std::fclose(f);
  return g != nullptr ? wrap_gram_tokenizer(g) : nullptr;
}

struct tagger_fixture {
  explicit tagger_fixture(const char* dic_text, int suffix = 0) {
    const std::string path = temp_file(dic_text);
    hntagger_build_config config;
    config.dic = path.c_str();
    config.suffix_dic = suffix;
    hntagger_dic* dic = build_hntagger_build(config);
    std::remove(path.c_str());
    if (dic == nullptr) return;
    hntagger* rules = new_hntagger();
    rules->dic = dic;
    ++dic->refcount;
    tokenizer_o* tk = make_tokenizer();
    set_tokenizer_hntagger(rules, tk);
    tagger = new_htagger_of_hntagger(rules);
  }
  ~tagger_fixture() { free_htagger(tagger, 0); }
  htagger* tagger = nullptr;
};

// "word/tag/lemma" per token, separated by blanks.
std::string tag_line(const htagger* t, const char* text, htagger_context* c = nullptr) {
  std::unique_ptr<htagger_context, free_fn<[](htagger_context* x) { free_htagger_context(x, 0); }>>
      own;
  if (c == nullptr) {
    own.reset(new_htagger_context());
    c = own.get();
  }
  tagdoc* d = tagdoc_new(t);
  const uint32_t n = tagdoc_tag_text(d, text, nullptr, t, c, nullptr, nullptr);
  std::string out;
  d_string* lemma = new_d_string(16);
  for (uint32_t i = 0; i < n; ++i) {
    tagdoc_token_lemma(lemma, d, i);
    if (i) out += ' ';
    out += std::string(tagdoc_token_text(d, i)) + "/" + tagdoc_token_tag(d, i) + "/" +
           get_d_string(lemma);
  }
  free_d_string(lemma);
  tagdoc_release(d, 0);
  return out;
}

struct tag_case {
  const char* text;
  const char* expected;
};

TEST(Tagger, TagsATableOfSentences) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  const tag_case cases[] = {
      {"the cat runs", "the/DT/the cat/NN/cat runs/VBZ/run"},
      // Several analyses, all of weight 0: the first dictionary tag.
      {"the chats", "the/DT/the chats/NNS/chat"},
      // Capitalised first word goes through the dictionary.
      {"The dogs went", "The/DT/The dogs/NNS/dog went/VBD/go"},
      // Capitalised unknown word mid-sentence: proper noun; known lower-case
      // form mid-sentence also proper noun (no sentence start).
      {"to Zork", "to/TO/to Zork/PN/Zork"},
      {"Zork runs", "Zork/PN/Zork runs/VBZ/run"},
      // Unknown lower-case word: inc; single separators; "=" is inc.
      {"the blorb ; =", "the/DT/the blorb/inc/blorb ;/sep/; =/inc/="},
  };
  for (const tag_case& c : cases) EXPECT_EQ(tag_line(fx.tagger, c.text), c.expected) << c.text;
}

TEST(TaggedDocument, AccessorsPastTheEndAndEmptyText) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  htagger_context* c = new_htagger_context();
  tagdoc* d = tagdoc_new(fx.tagger);
  EXPECT_EQ(tagdoc_tag_text(d, "the cat a", nullptr, fx.tagger, c, nullptr, nullptr), 3u);
  EXPECT_EQ(tagdoc_token_offset(d, 1), 4u);
  EXPECT_EQ(tagdoc_token_end(d, 1), 6u);
  EXPECT_EQ(tagdoc_token_offset(d, 2), tagdoc_token_end(d, 2));  // one byte
  // A second text replaces the first.
  EXPECT_EQ(tagdoc_tag_text(d, "", nullptr, fx.tagger, c, nullptr, nullptr), 0u);
  EXPECT_EQ(tagdoc_count(d), 0u);
  d_string* lemma = new_d_string(8);
  copy_d_string(lemma, "x");
  EXPECT_EQ(tagdoc_token_offset(d, 0), 0u);
  EXPECT_EQ(tagdoc_token_end(d, 0), 0u);
  EXPECT_EQ(tagdoc_token_text(d, 0), nullptr);
  EXPECT_EQ(tagdoc_token_tag(d, 0), nullptr);
  tagdoc_token_lemma(lemma, d, 0);
  EXPECT_STREQ(get_d_string(lemma), "");
  free_d_string(lemma);
  tagdoc_release(d, 0);
  free_htagger_context(c, 0);
}

}  // namespace
