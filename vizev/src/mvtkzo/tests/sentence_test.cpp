/*
 * Checks sentences, the pools that lend them out and the automata built from them, using small
 * inputs whose results can be counted by hand. A tokenizer fills a sentence with token records;
 * the tests then read offsets, joined text and position maps from it, or turn it into a chain of
 * states with one token per step. The pool tests take an object, give it back and take again, and
 * compare addresses to prove reuse. Tokenizers sit in owning handles declared before the sentences
 * that use them, because freeing a sentence needs its tokenizer.
 */
#include "mvtkzo/sentence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtkzo/case.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/pool_set.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "tkzo_test_util.h"

using tkzo_test::tokenizer_own;

namespace {

// Builds the string from the stored length instead of stopping at the first zero byte, so stray
// bytes inside the text would show up in a comparison.
std::string text_of(const d_string* s) { return std::string(get_d_string(s), length_d_string(s)); }

TEST(Sentence, RecordsAreReused) {
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z/]"));
  sentence* s = new_sentence();
  // The longer text comes first on purpose: five records are made here, and the three-token text
  // after it must reuse them, so count falls to 3 while allocated stays 5.
  EXPECT_EQ(tokenize_sentence(s, "one two three four five", t.get()), 5u);
  EXPECT_EQ(tokenize_sentence(s, "a/b cd, ef", t.get()), 3u);
  EXPECT_EQ(s->count, 3u);
  EXPECT_EQ(s->allocated, 5u);
  EXPECT_STREQ(token_text_sentence(s, 0), "a/b");
  // Offsets are inclusive at both ends: in "a/b cd, ef" the token "ef" takes bytes 8 and 9.
  EXPECT_EQ(token_char_start_sentence(s, 2), 8u);
  EXPECT_EQ(token_char_end_sentence(s, 2), 9u);
  d_string* out = new_d_string(4);
  sentence_text(out, s, 0, nullptr);
  EXPECT_EQ(text_of(out), "a sb/cd/ef");  // a "/" inside a token is " s"
  free_d_string(out);
  free_sentence(s, t.get(), 0);
}

TEST(Sentence, JoinMaps) {
  tokenizer_own t(new_from_charset_tokenizer_o("[A-Za-z]"));
  sentence* s = new_sentence();
  ASSERT_EQ(tokenize_sentence(s, "ab, CD e", t.get()), 3u);
  FILE* g = tmpfile();
  fputs("CASE_STANDARD\nCc\nDd\n", g);
  rewind(g);
  case_semantic* cs = read_text_case_semantic(g);
  fclose(g);
  // The map is borrowed from cs, so cs may only be freed after the join has used it.
  const accentuated_char* map = cs->accents;
  d_string* out = new_d_string(4);
  d_int* offsets = new_d_int(4);
  d_int* positions = new_d_int(4);
  // Joins with "/" and fills two maps: input byte to token index, and joined position to token
  // index. The upper-case "CD" comes out as "cd" through the case map.
  join_tokens_sentence(out, offsets, positions, s, 0, map);
  EXPECT_EQ(text_of(out), "ab/cd/e");
  // Input bytes: a b , _ C D _ e -> tokens 0 0 0 0 1 1 1 2
  std::vector<int> expected_offsets = {0, 0, 0, 0, 1, 1, 1, 2};
  // Bytes between tokens carry the index of the token before them: the comma and space at bytes 2
  // and 3 still map to token 0.
  for (size_t i = 0; i < expected_offsets.size(); ++i)
    EXPECT_EQ(get_d_int(offsets, static_cast<uint32_t>(i)), expected_offsets[i]) << i;
  // Joined positions + 1: a b / c d / e -> 0 0 1 1 1 2 2
  std::vector<int> expected_positions = {0, 0, 1, 1, 1, 2, 2};
  // Entries are shifted by one, so joined position k is read at k + 1. Here a separator belongs to
  // the token after it: the first "/" at position 2 maps to token 1.
  for (size_t k = 0; k < expected_positions.size(); ++k)
    EXPECT_EQ(get_d_int(positions, static_cast<uint32_t>(k + 1)), expected_positions[k]) << k;
  free_d_string(out);
  free_d_int(offsets);
  free_d_int(positions);
  free_case_semantic(cs, 0);
  free_sentence(s, t.get(), 0);
}

TEST(Sentence, AddWithOffsetsClassifiesCase) {
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z]"));
  sentence* s = new_sentence();
  // The text is given directly and not scanned, so the capital W is kept although the tokenizer's
  // set is [a-z]. Its four bytes match the inclusive range 3 to 6.
  add_token_with_offsets_sentence(s, t.get(), "Word", 3, 6, 1, 1);
  EXPECT_EQ(s->count, 1u);
  EXPECT_STREQ(token_text_sentence(s, 0), "Word");
  EXPECT_EQ(token_char_start_sentence(s, 0), 3u);
  auto* k = static_cast<token*>(get_d_ptr(s->tokens, 0));
  EXPECT_EQ(k->case_class, CASE_STR_UNKNOWN);  // no case semantics, no classifier
  FILE* out = tmpfile();
  print_sentence(out, s);
  rewind(out);
  // The zeroed buffer and the read limit of one byte less than its size keep the text terminated
  // for the string comparison.
  char buf[128] = {};
  fread(buf, 1, sizeof buf - 1, out);
  fclose(out);
  EXPECT_STREQ(buf, "SENT_INFO:\n1 words\nWord (3,6)\n");
  free_sentence(s, t.get(), 0);
}

TEST(SentencePool, OneSentencePerTokenizerAndUse) {
  tokenizer_own a(new_from_charset_tokenizer_o("[a-z]"));
  tokenizer_own b(new_from_charset_tokenizer_o("[a-z]"));
  sentence_pool* pool = new_sentence_pool();
  sentence* s1 = get_sentence_pool(pool, a.get());
  put_sentence_pool(pool, s1);
  sentence* s2 = get_sentence_pool(pool, b.get());
  EXPECT_NE(s1, s2);  // bound to another tokenizer
  tokenize_sentence(s2, "x y", b.get());
  put_sentence_pool(pool, s2);
  EXPECT_EQ(get_sentence_pool(pool, a.get()), s1);
  sentence* again = get_sentence_pool(pool, b.get());
  EXPECT_EQ(again, s2);
  EXPECT_EQ(again->count, 0u);  // cleared
  // The sentence bound to b is already out, so a second request for b has to produce another one.
  sentence* third = get_sentence_pool(pool, b.get());
  EXPECT_NE(third, s2);
  put_sentence_pool(pool, s1);
  put_sentence_pool(pool, s1);  // not in use any more: nothing changes
  // The pool counts the sentences it has made, whether lent or returned: s1, s2 and third.
  EXPECT_EQ(pool->count, 3u);
  free_sentence_pool(pool, 0);
}

// Lists the arcs leaving one state as "label->target". The list is sorted, so expectations do not
// depend on the order in which the automaton stores its arcs. One transition buffer serves the
// whole walk and is released after it.
std::vector<std::string> path_labels(FSOBJECT* f, uint32_t state) {
  std::vector<std::string> out;
  alph_o* alph = f->getAlph(f, 0);
  d_string* name = new_d_string(16);
  fso_trans_buf* buf = f->getTransX(f);
  for (fso_trans_buf* c = f->firstTransX(f, buf, state); c != nullptr; c = f->nextTransX(f, c)) {
    uint32_t labels[2] = {0, 0};
    f->labelsX(f, labels, c);
    string_of_id_alph_o(alph, name, labels[0]);
    out.push_back(get_d_string(name) + std::string("->") + std::to_string(f->arrStateX(f, c)));
  }
  f->freeTransX(f, buf);
  free_d_string(name);
  std::sort(out.begin(), out.end());
  return out;
}

tokenizer_own digits_tokenizer() {
  FILE* f = tmpfile();
  fputs("ALPHABETIC=[a-z]\nSEPERATOR=[.]\nDIGIT=[0-9]\n", f);
  rewind(f);
  gram_tokenizer* g = read_text_gram_tokenizer(f);
  fclose(f);
  return tokenizer_own(wrap_gram_tokenizer(g));
}

TEST(TokenPaths, SentenceAndTextPaths) {
  alph_o* strings = new_string_alph_o(10);
  FSOBJECT* f = new_fso_of_alphabets(1, &strings, 1);
  ASSERT_NE(f, nullptr);
  tokenizer_own t = digits_tokenizer();
  sentence* s = new_sentence();
  tokenize_sentence(s, "in 1990 and 123 or 12345 x 07", t.get());
  ASSERT_EQ(s->count, 8u);
  sentence_to_fso_with_years(f, s);
  // Eight tokens give a chain of nine states, where token i leads from state i to i + 1. So
  // "1990", token 1, is found on state 1.
  EXPECT_EQ(f->nb_states, 9u);
  using v = std::vector<std::string>;
  // Numbers of four or two digits get a parallel _YEAR arc to the same target; those of three or
  // five digits do not.
  EXPECT_EQ(path_labels(f, 1), (v{"1990->2", "_YEAR->2"}));
  EXPECT_EQ(path_labels(f, 3), (v{"123->4"}));
  EXPECT_EQ(path_labels(f, 5), (v{"12345->6"}));
  EXPECT_EQ(path_labels(f, 7), (v{"07->8", "_YEAR->8"}));
  EXPECT_NE(f->stateType(f, 8), 0u);
  EXPECT_EQ(f->stateType(f, 7), 0u);
  // The same automaton is filled again, and the _YEAR arc of the earlier fill must be gone.
  sentence_to_fso(f, s);
  EXPECT_EQ(path_labels(f, 1), (v{"1990->2"}));
  // An empty sentence: state 0 alone, final.
  tokenize_sentence(s, "", t.get());
  sentence_to_fso(f, s);
  EXPECT_EQ(f->nb_states, 1u);
  EXPECT_NE(f->stateType(f, 0), 0u);
  text_to_fso_tokenizer_o(f, "a b", t.get());
  EXPECT_EQ(path_labels(f, 0), (v{"a->1"}));
  EXPECT_EQ(path_labels(f, 1), (v{"b->2"}));
  free_sentence(s, t.get(), 0);
  free_fso(f);
}

TEST(PoolSet, TakeAndGiveBack) {
  pool_set* set = new_pool_set();
  ASSERT_NE(set, nullptr);
  d_string* a = get_string_pool_set(set);
  // Leaves content in the string so that the later take can show it comes back empty.
  copy_d_string(a, "dirty");
  d_string* b = get_string_pool_set(set);
  EXPECT_NE(a, b);
  put_string_pool_set(set, a);
  d_string* c = get_string_pool_set(set);
  EXPECT_EQ(c, a);
  EXPECT_EQ(length_d_string(c), 0u);
  EXPECT_NE(get_int_pool_set(set), nullptr);
  EXPECT_NE(get_lset_pool_set(set), nullptr);
  EXPECT_NE(get_pair_pool_set(set), nullptr);
  EXPECT_NE(get_hash_long_pool_set(set), nullptr);
  EXPECT_NE(get_int_stack_pool_set(set), nullptr);
  EXPECT_NE(get_plmr_pool_set(set), nullptr);
  alph_o* strings = new_string_alph_o(10);
  FSOBJECT* f = get_fso_pool_set(set, 1, &strings);
  ASSERT_NE(f, nullptr);
  void* cursor = get_cursor_pool_set(set, f);
  put_cursor_pool_set(set, cursor);
  EXPECT_EQ(get_cursor_pool_set(set, f), cursor);
  put_fso_pool_set(set, f);
  // Stands in for two holders: the first free lowers the count, the second releases the set.
  set->refcount = 2;
  free_pool_set(set, 0);  // only the count drops
  EXPECT_EQ(set->refcount, 1);
  free_pool_set(set, 0);
}

TEST(TokenContext, SentencesFromItsPool) {
  token_context* c = new_token_context();
  ASSERT_NE(c, nullptr);
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z]"));
  sentence* s = get_sentence_token_context(c, t.get());
  tokenize_sentence(s, "a b", t.get());
  put_sentence_token_context(c, s);
  EXPECT_EQ(get_sentence_token_context(c, t.get()), s);
  d_string* x = get_string_token_context(c);
  put_string_token_context(c, x);
  EXPECT_EQ(get_string_token_context(c), x);
  EXPECT_EQ(check_token_context(c), 1);
  free_token_context(c, 0);
}

}  // namespace
