// The per-sentence tag record: candidates, naming and printing.
#include "mvtag/sentence_tags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvstd/d_string.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// An alphabet, a tokenizer, a sentence and a tag record that belong together. Names get their
// codes in the order they are added, so "##" is 0, DT 1, NN 2, VB 3 and JJ 4, and the tests use
// these numbers directly.
struct fixture {
  fixture() {
    hash_string* names = new_hash_string(31, 0);
    enable_reverse_hash_string(names);
    alph = new_alph_o_of_hash_string(names);
    for (const char* n : {"##", "DT", "NN", "VB", "JJ"}) find_or_add_alph_o(alph, n);
    const char config[] = "ALPHABETIC=[a-zA-Z]\nSEPERATOR=[.,;]\nDIGIT=[0-9]\n";
    // The size leaves out the terminating zero, which is not part of the grammar text.
    FILE* f = fmemopen(const_cast<char*>(config), sizeof(config) - 1, "r");
    tk = wrap_gram_tokenizer(read_text_gram_tokenizer(f));
    std::fclose(f);
    s = new_sentence();
    t = new_sentence_tags();
    set_alph_sentence_tags(t, alph);
  }
  // The tokenizer goes last because freeing the sentence still needs it.
  ~fixture() {
    free_sentence_tags(t, 0);
    free_sentence(s, tk, 0);
    free_tokenizer_o(tk, 0);
  }
  std::string print() const {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    print_sentence_tags(f, s, t, nullptr);
    // Closing the stream comes before the copy, since buf and size are not settled until then.
    std::fclose(f);
    std::string out(buf, size);
    std::free(buf);
    return out;
  }
  alph_o* alph = nullptr;
  tokenizer_o* tk = nullptr;
  sentence* s = nullptr;
  sentence_tags* t = nullptr;
};

TEST(SentenceTags, CandidatesFirstTagsAndWordCount) {
  fixture fx;
  reset_sentence_tags(fx.t);
  open_word_sentence_tags(fx.t, 0);
  // 7 and 9 are no codes of the alphabet. Candidates are kept as plain numbers, and the alphabet
  // comes in only when a name is asked for.
  add_tag_sentence_tags(fx.t, 0, 7);
  add_tag_sentence_tags(fx.t, 0, 9);
  EXPECT_EQ(first_tag_sentence_tags(0, fx.t), 7u);
  EXPECT_EQ(first_tag_sentence_tags(1, fx.t), 100000000u);
  // Opening word 3 first makes four words; 1 and 2 have no candidates.
  reset_sentence_tags(fx.t);
  open_word_sentence_tags(fx.t, 3);
  add_tag_sentence_tags(fx.t, 3, 2);
  EXPECT_EQ(fx.t->word_count, 4u);
  EXPECT_EQ(first_tag_sentence_tags(3, fx.t), 2u);
  EXPECT_EQ(first_tag_sentence_tags(4, fx.t), 100000000u);
  d_string* name = new_d_string(8);
  // The candidate is code 2, so the name is NN. For a word past the end the call returns 0.
  EXPECT_EQ(first_tag_name_sentence_tags(name, 3, fx.t), 1);
  EXPECT_STREQ(get_d_string(name), "NN");
  EXPECT_EQ(first_tag_name_sentence_tags(name, 4, fx.t), 0);
  // Fewer than two candidates: the name of code 0.
  prior_tag_name_sentence_tags(name, 3, fx.t);
  EXPECT_STREQ(get_d_string(name), "##");
  free_d_string(name);
}

TEST(SentenceTags, NamingAndPrinting) {
  fixture fx;
  ASSERT_EQ(tokenize_sentence(fx.s, "the big cat", fx.tk), 3u);
  reset_sentence_tags(fx.t);
  // Rows are words and the entries are tag codes. The zeros only fill up the rows: counts tells
  // how many entries of a row are used.
  const uint32_t candidates[3][3] = {{1, 0, 0}, {4, 2, 3}, {2, 3, 0}};
  const uint32_t counts[3] = {1, 3, 2};
  for (uint32_t w = 0; w < 3; ++w) {
    open_word_sentence_tags(fx.t, w);
    for (uint32_t k = 0; k < counts[w]; ++k) add_tag_sentence_tags(fx.t, w, candidates[w][k]);
  }
  // Before the names are marked as ready, printing lists the full set of candidates in the order
  // they were added.
  EXPECT_EQ(fx.print(), "the(DT) big(JJ,NN,VB) cat(NN,VB) \n");
  d_string* name = new_d_string(8);
  // The prior tag is the second candidate: word 1 has 4, 2, 3, and code 2 is NN.
  prior_tag_name_sentence_tags(name, 1, fx.t);
  EXPECT_STREQ(get_d_string(name), "NN");
  free_d_string(name);
  // Stores the names of the first two candidates with each word, so they can be read without the
  // alphabet.
  name_tags_sentence_tags(fx.t, fx.s);
  const char* first[] = {"DT", "JJ", "NN"};
  const char* second[] = {"", "NN", "VB"};  // one candidate: an empty second name
  for (uint32_t w = 0; w < 3; ++w) {
    EXPECT_STREQ(first_name_sentence_tags(fx.t, w), first[w]) << w;
    EXPECT_STREQ(second_name_sentence_tags(fx.t, w), second[w]) << w;
  }
  // With the flag set, printing uses the two stored names instead of the candidates. The third
  // candidate of "big" disappears, and "the" shows a comma before its empty second name.
  fx.t->names_ready = 1;
  EXPECT_EQ(fx.print(), "the(DT,) big(JJ,NN) cat(NN,VB) \n");
  // A reset keeps the names but forgets the candidates and flags.
  fx.t->word_flags[1] = 1;
  reset_sentence_tags(fx.t);
  EXPECT_EQ(fx.t->word_count, 0u);
  EXPECT_EQ(fx.t->word_flags[1], 0);
  EXPECT_STREQ(first_name_sentence_tags(fx.t, 1), "JJ");
}

}  // namespace
