// Transformations, parses, query-text validation, pattern texts and term
// slots: the parts of question analysis that work on texts and lists alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvqa/qa_marks.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_query_text.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_parse.h"
#include "mvqa/syndic_question.h"
#include "mvqa/syndic_trans.h"
#include "mvqa/term_list.h"
#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "testing/recording_handler.h"

namespace {

// Checks the text and list parts of question analysis on hand-made input, without loading a
// dictionary file. Transformations map word positions between a key and its canonical wording, and
// are tried as a table, on parses in both directions and in stored form. The remaining tests cover
// reused parse slots, the work queue, the codes of the query-text check, the pattern notations and
// the term slots. Several of them reuse one object for many inputs, so they also depend on each
// call resetting what the last one left.
constexpr uint32_t M = QA_MISSING;
// Either mark stands in a mapping pair where a word position would be: on the key side for a
// canonical word without a partner, on the canonical side for a key word without one.
constexpr uint32_t E = QA_ELIDED;

std::string captured(const std::function<void(FILE*)>& write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  write(f);
  // The stream must be closed before the buffer is read, since pointer and size are only settled
  // by a flush or close. The buffer then belongs to the caller and is freed here.
  fclose(f);
  std::string out(buffer, size);
  free(buffer);
  return out;
}

// A dictionary that only carries elidable flags: symbol ids are the
// positions in `flags`.
syndic* flags_dictionary(const std::string& flags) {
  syndic* d = new syndic();
  d->flags = flags;
  return d;
}

// Gives the mapping computed for one key and canonical pair. The symbol lists carry no length, so
// copies get MV_END appended; the table is copied out before the transformation is freed.
std::vector<uint32_t> mapping(const std::vector<uint32_t>& key, const std::vector<uint32_t>& kn,
                              const std::vector<uint32_t>& can, const std::vector<uint32_t>& cn,
                              const syndic* dict) {
  std::vector<uint32_t> k = key, c = can;
  k.push_back(MV_END);
  c.push_back(MV_END);
  syndic_trans* t = new_syndic_trans();
  // An empty number list is passed as null, meaning that the words carry no numbers.
  set_syndic_trans(t, k.data(), kn.empty() ? nullptr : kn.data(), c.data(),
                   cn.empty() ? nullptr : cn.data(), "", dict);
  compute_syndic_trans(t, dict, nullptr);
  std::vector<uint32_t> out = t->mapping;
  free_syndic_trans(t, 0);
  return out;
}

TEST(SyndicTrans, MappingTable) {
  // The length is given because a plain literal would end at its first zero byte. Only position 8
  // holds 1, so symbol 8 is the elidable one.
  syndic* dict = flags_dictionary(std::string("\0\0\0\0\0\0\0\0\1\0", 10));
  struct row {
    const char* what;
    // The expected table is flat pairs, canonical position first, key position second. In the
    // numbered row the key is X2 is X1 and the canonical X1 X2 is, so X1 gives 0,2, then X2 gives
    // 1,0 and "is" gives 2,1. In the widened row, canonical 2 and 3 have equal key words but lie
    // between the unmatched 1 and 4, so they become missing as well, and their key words get no
    // pair of their own.
    std::vector<uint32_t> key, key_numbers, canonical, canonical_numbers, expected;
  } rows[] = {
      // 'who is X' -> 'X is who': symbols who 0, is 1, X 2.
      {"word order", {0, 1, 2}, {}, {2, 1, 0}, {}, {0, 2, 1, 1, 2, 0}},
      // X1 ... X2 on both sides map by number, not by order.
      {"numbered", {2, 1, 2}, {2, 0, 1}, {2, 2, 1}, {1, 2, 0}, {0, 2, 1, 0, 2, 1}},
      // Canonical words 1 and 4 unmatched: 2 and 3 lose their key words too.
      {"missing widened", {0, 1, 2}, {}, {0, 5, 1, 2, 6}, {}, {0, 0, 1, M, 2, M, 3, M, 4, M}},
      // Symbol 8 is elidable: an unmatched canonical 8 is elided.
      {"elided canonical", {0}, {}, {0, 8}, {}, {0, 0, 1, E}},
      // Key words without counterpart: elidable 8, then 5 and 6 missing,
      // with the key word between them (matched nowhere) widened.
      {"key leftovers", {8, 5, 7, 6}, {}, {}, {}, {E, 0, M, 1, M, 2, M, 3}},
  };
  for (const row& r : rows)
    EXPECT_EQ(mapping(r.key, r.key_numbers, r.canonical, r.canonical_numbers, dict), r.expected)
        << r.what;
  free_syndic(dict, 0);
}

TEST(SyndicTrans, ApplyBothDirectionsAndStoredForm) {
  syndic* dict = flags_dictionary(std::string("\0\0\0\1", 4));
  // key 'who is X', canonical 'X is who E' with symbol 3 elidable.
  const uint32_t key[] = {0, 1, 2, MV_END};
  const uint32_t can[] = {2, 1, 0, 3, MV_END};
  syndic_trans* t = new_syndic_trans();
  set_syndic_trans(t, key, nullptr, can, nullptr, "note", dict);
  std::string stored;
  // The size is one 4-byte pair count plus 4 pairs of two 4-byte words, 36 in all, so the "note"
  // text is not part of it. No compute call comes before, so the mapping has to be worked out on
  // the way.
  EXPECT_EQ(store_syndic_trans(&stored, t, dict, nullptr), 8u * 4 + 4);
  EXPECT_EQ(captured([&](FILE* f) { display_syndic_trans(f, t, dict, nullptr); }),
            "TRANSFORMATION: 4 MAPPINGS.\n<0,2> <1,1> <2,0> <3,E>\n");

  syndic_parse* keyp = new_syndic_parse();
  const uint32_t a0[] = {40}, a2[] = {41, 42};
  set_word_syndic_parse(keyp, 0, 0, 1, a0, 0, 0);
  set_word_syndic_parse(keyp, 1, 1, 0, nullptr, 0, 0);
  set_word_syndic_parse(keyp, 2, 2, 2, a2, 0, 0);
  // The word count is set by hand once the three words are in place.
  keyp->word_count = 3;
  syndic_parse* canp = new_syndic_parse();
  // Direction 1 goes from key to canonical. Pair 0,2 moves the alternatives 41 and 42 of X to the
  // front, pair 2,0 moves 40 to position 2, and the elided word at 3 is created with no
  // alternatives.
  apply_syndic_trans(canp, keyp, t, 1, dict, nullptr);
  ASSERT_EQ(canp->word_count, 4u);
  EXPECT_EQ(canp->symbols[0], 2u);
  EXPECT_EQ(canp->alternatives[0], (std::vector<uint32_t>{41, 42}));
  EXPECT_EQ(canp->alternatives[2], (std::vector<uint32_t>{40}));
  EXPECT_EQ(canp->elided[3], 1);
  EXPECT_TRUE(canp->alternatives[3].empty());
  syndic_parse* back = new_syndic_parse();
  apply_syndic_trans(back, canp, t, 0, dict, nullptr);
  // Going back, the elided canonical word has no key position and vanishes, so 4 words become 3.
  EXPECT_EQ(back->word_count, 3u);
  EXPECT_EQ(back->alternatives, keyp->alternatives);

  // Stored form read back; two marks in one pair and truncation are refused.
  syndic_trans* loaded = new_syndic_trans();
  byte_reader r = make_byte_reader(stored.data(), stored.size());
  EXPECT_EQ(load_syndic_trans(loaded, &r, dict, nullptr), stored.size());
  EXPECT_EQ(loaded->mapping, t->mapping);
  // Each shorter prefix has to be refused, the empty one included, because the pair count
  // announces more words than remain.
  for (size_t cut = 0; cut < stored.size(); ++cut) {
    byte_reader rc = make_byte_reader(stored.data(), cut);
    EXPECT_EQ(load_syndic_trans(loaded, &rc, dict, nullptr), 0u) << cut;
  }
  // One pair whose two sides are both marks would name no word at all.
  const uint32_t bad[] = {1, M, E};
  byte_reader rb = make_byte_reader(bad, sizeof bad);
  EXPECT_EQ(load_syndic_trans(loaded, &rb, dict, nullptr), 0u);

  // No pairs: the head line and an empty line; a non-formal one is refused.
  syndic_trans* empty = new_syndic_trans();
  const uint32_t none[] = {MV_END};
  set_syndic_trans(empty, none, nullptr, none, nullptr, "", dict);
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(captured([&](FILE* f) { display_syndic_trans(f, empty, dict, nullptr); }), "");
    // Setting the words does not make a mapping; until it is computed the display writes nothing
    // and reports an error.
    EXPECT_TRUE(rec.saw(MV_ERROR, "Cannot display non-formal transformations\n"));
  }
  // Computing makes even an empty transformation displayable, so "no pairs" and "not computed" are
  // different states.
  compute_syndic_trans(empty, dict, nullptr);
  EXPECT_EQ(captured([&](FILE* f) { display_syndic_trans(f, empty, dict, nullptr); }),
            "TRANSFORMATION: 0 MAPPINGS.\n\n");
  for (syndic_trans* x : {t, loaded, empty}) free_syndic_trans(x, 0);
  for (syndic_parse* x : {keyp, canp, back}) free_syndic_parse(x, 0);
  free_syndic(dict, 0);
}

// Clearing a list resets its count but keeps the filled slots, and access by index is checked
// against those slots rather than the count. Callers must therefore bound their loops by the
// count.
TEST(SyndicParse, ListsReuseSlots) {
  syndic_parses* set = new_syndic_parses();
  syndic_parse* p = new_syndic_parse();
  EXPECT_EQ(get_syndic_parses(nullptr, 0, set), nullptr);
  set_word_syndic_parse(p, 0, 7, 0, nullptr, 1, 0);
  p->word_count = 1;
  add_syndic_parses(set, p);
  // The same parse can be added twice and is still freed on its own below, as the list holds
  // copies.
  add_syndic_parses(set, p);
  clear_syndic_parses(set);
  EXPECT_EQ(set->count, 0u);
  ASSERT_NE(get_syndic_parses(nullptr, 1, set), nullptr);  // from the earlier fill
  EXPECT_EQ(get_syndic_parses(nullptr, 1, set)->symbols[0], 7u);
  EXPECT_EQ(get_syndic_parses(nullptr, 2, set), nullptr);
  free_syndic_parse(p, 0);
  free_syndic_parses(set, 0);
}

// A push returns how many entries are waiting afterwards: 1, then 2, and 2 again once a pop has
// taken one out. A pop from an empty queue returns false.
TEST(SyndicQueue, FirstInFirstOut) {
  syndic_queue* q = new_syndic_queue();
  uint32_t a, b, c, d;
  EXPECT_FALSE(pop_syndic_queue(&a, &b, &c, &d, q));
  EXPECT_EQ(push_syndic_queue(q, 1, 2, 3, 4), 1);
  EXPECT_EQ(push_syndic_queue(q, 5, 6, 7, 8), 2);
  ASSERT_TRUE(pop_syndic_queue(&a, &b, &c, &d, q));
  EXPECT_EQ((std::vector<uint32_t>{a, b, c, d}), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(push_syndic_queue(q, 9, 9, 9, 9), 2);
  ASSERT_TRUE(pop_syndic_queue(&a, &b, &c, &d, q));
  EXPECT_EQ(a, 5u);
  // Drops the entry of nines that is still waiting.
  reset_syndic_queue(q);
  EXPECT_FALSE(pop_syndic_queue(&a, &b, &c, &d, q));
  free_syndic_queue(q);
}

// Codes 0 and 1 both mean a well-formed text; 1 says that ENDQ was reached, with or without a line
// end after it. A line with an unknown keyword is no error.
TEST(QueryText, CheckCodes) {
  struct row {
    const char* text;
    // Codes 2 to 5 concern WEIGHT_TERMS: an item without colon before a comma, an empty term or
    // second colon, a weight that is no number, and a weight missing at the line's end. Codes 6 to
    // 9 repeat these for DWEIGHT_TERMS, and 10 to 19 belong to patterns. Open parentheses are
    // counted across PAT lines, so 19 is only given at ENDQ or the end of the text.
    int code;
  } rows[] = {
      {"PLUS_TERMS:a,b\n", 0},
      {"PLUS_TERMS:a,b\nWEIGHT_TERMS:\nPAT: \nENDQ\n", 1},
      {"DPLUS_TERMS: x\r\nDOCS:\nENDQ", 1},
      {"WEIGHT_TERMS: a b:1.5,c:2\nENDQ\n", 1},
      {"WEIGHT_TERMS:a:1,\nENDQ\n", 1},
      {"WEIGHT_TERMS:a,b:1\n", 2},
      {"WEIGHT_TERMS::1\n", 3},
      {"WEIGHT_TERMS:a:1:2\n", 3},
      {"WEIGHT_TERMS:a:x\n", 4},
      {"WEIGHT_TERMS:a:1x\n", 4},
      {"WEIGHT_TERMS:a\n", 5},
      {"WEIGHT_TERMS:a:\nENDQ\n", 5},
      {"DWEIGHT_TERMS:a,b\n", 6},
      {"DWEIGHT_TERMS::1\n", 7},
      {"DWEIGHT_TERMS:a:?\n", 8},
      {"DWEIGHT_TERMS:a\n", 9},
      {"PAT: <a(/1/0>\n", 10},
      {"PAT: ()\n", 11},
      {"PAT: (<a/1/0>|)\n", 0},  // ")" may follow an operator
      {"PAT: <a/1/0>)\n", 12},
      {"PAT: |<a/1/0>\n", 13},
      {"PAT: (*<a/1/0>)\n", 14},
      {"PAT: <a<b/1/0>\n", 15},
      {"PAT: <a/1>\n", 16},
      {"PAT: <a/1/0\n", 16},
      {"PAT: </1/0>\n", 17},
      {"PAT: <a/1//0>\n", 17},
      {"PAT: x<a/1/0>\n", 18},
      {"PAT: <a/1x/0>\n", 18},
      {"PAT: (<a/1/0>\nENDQ\n", 19},
      {"PAT: (<a/1/0>\n", 19},
      // A parenthesis opened on one PAT: line and closed on another.
      {"PAT: (<a/1/0>\nPAT: <b/2.5/1>)\nENDQ\n", 1},
      {"PAT: (<a/1/0>)*\n", 14},
      {"PAT: (<a?+*/1/0>|<b/1/1>+) <c/1/0>?\nENDQ\n", 1},
      {"UNKNOWN LINE\nENDQ\n", 1},
  };
  for (const row& r : rows) EXPECT_EQ(check_qa_query_text(r.text), r.code) << r.text;
}

TEST(Patterns, ParseExactAndRules) {
  parsed_pattern* pp = new_parsed_pattern();
  // In this notation "|" separates groups, "/" separates elements, and parentheses make an element
  // optional. Each later [s/word/list] is a rule giving the replacements for a word.
  ASSERT_EQ(parse_pattern_string(pp, "EXACT[a/b/(c,?)|d/e][s/<V:be>/is,are,am,were,was]"), 1);
  EXPECT_EQ(pp->type, 2u);
  EXPECT_EQ(pp->nb_groups, 2u);
  EXPECT_EQ(pp->group_sizes[0], 3u);
  EXPECT_EQ(pp->group_sizes[1], 2u);
  // The 1 belongs to the element in parentheses; its word is kept below as a bare "c".
  EXPECT_EQ(pp->values[0], (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(pp->marks[0], (std::vector<int32_t>{10, 10, 0}));
  EXPECT_EQ(pp->group_words[0][2], "c");
  EXPECT_EQ(pp->values[1][0], 0);
  EXPECT_EQ(pp->nb_rules, 1u);
  EXPECT_EQ(pp->rule_sizes[0], 5u);

  struct row {
    const char* text;
    // An empty group counts when a "|" follows it, as in "[|a]" with sizes 0 and 1, but not at the
    // end, so "[a|]" has one group.
    uint32_t groups;
    std::vector<uint32_t> sizes;
    uint32_t rules;
  } rows[] = {
      {"EXACT[a/b]", 1, {2}, 0},
      {"EXACT[a||b]", 3, {1, 0, 1}, 0},
      {"EXACT[|a]", 2, {0, 1}, 0},
      {"EXACT[a|]", 1, {1}, 0},
      {"EXACT[]", 0, {}, 0},
      {"EXACT[a/(b", 1, {2}, 0},  // ends inside an optional element
      {"EXACT[a][s/x/]", 1, {1}, 1},
      {"EXACT[a][s/x", 1, {1}, 0},  // a rule ending after its word
      {"EXACT[a]zz[s/x/y][s/x/z]", 1, {1}, 2},
  };
  // One object serves all rows, so group and rule counts of a longer text must not survive into a
  // shorter one.
  for (const row& r : rows) {
    ASSERT_EQ(parse_pattern_string(pp, r.text), 1) << r.text;
    EXPECT_EQ(pp->nb_groups, r.groups) << r.text;
    for (uint32_t g = 0; g < r.groups; ++g) EXPECT_EQ(pp->group_sizes[g], r.sizes[g]) << r.text;
    EXPECT_EQ(pp->nb_rules, r.rules) << r.text;
  }
  parse_pattern_string(pp, "EXACT[a/(b");
  // The element counts as optional although its parenthesis is never closed.
  EXPECT_EQ(pp->values[0][1], 1);
  parse_pattern_string(pp, "EXACT[a][s/x/]");
  EXPECT_EQ(pp->rule_sizes[0], 0u);
  // The first of two rules for one word wins.
  parse_pattern_string(pp, "EXACT[a]zz[s/x/y][s/x/z]");
  std::vector<std::string> out;
  // Both rules are stored, and the lookup stops at the first one for the word. It returns the
  // number of replacements, 0 for a word without a rule.
  ASSERT_EQ(lookup_pattern_macro(&out, "x", pp), 1u);
  EXPECT_EQ(out[0], "y");
  EXPECT_EQ(lookup_pattern_macro(&out, "q", pp), 0u);
  free_parsed_pattern(pp, 0);
}

TEST(Patterns, ParseScrambleAndOthers) {
  parsed_pattern* pp = new_parsed_pattern();
  ASSERT_EQ(parse_pattern_string(pp, "SCRAMBLE[<WHO,1>,(<born,0>|<bear,0>),()]"), 1);
  EXPECT_EQ(pp->nb_slots, 3u);
  EXPECT_EQ(pp->slot_words[1], (std::vector<std::string>{"born", "bear"}));
  EXPECT_EQ(pp->values[0][0], 1);
  // An empty "()" still takes a slot, one without alternatives.
  EXPECT_EQ(pp->nb_alternatives[2], 0u);
  // The text is kept from behind the opening bracket, with the closing one included.
  EXPECT_EQ(pp->scramble_text, "<WHO,1>,(<born,0>|<bear,0>),()]");
  ASSERT_EQ(parse_pattern_string(pp, "SCRAMBLE[]"), 1);
  EXPECT_EQ(pp->nb_slots, 0u);
  for (const char* bad : {"SCRAMBLE[<a>]", "SCRAMBLE[<a,1]", "SCRAMBLE[(<a,1>]", "SCRAMBLE[ <a,1>]",
                          "SCRAMBLE[a]", "SCRAMBLE[<a,1>"}) {
    // Reset so that the check below proves that a refused text sets the type too: the keyword is
    // recognised before the slots are read.
    pp->type = 0;
    EXPECT_EQ(parse_pattern_string(pp, bad), 0) << bad;
    EXPECT_EQ(pp->type, 1u) << bad;
  }
  EXPECT_EQ(parse_pattern_string(pp, "FSO[NB_STATES=1;(STATE=0,TYPE=5):]"), 1);
  EXPECT_EQ(pp->type, 3u);
  // The keyword must be in capitals.
  EXPECT_EQ(parse_pattern_string(pp, "exact[a]"), 0);
  free_parsed_pattern(pp, 0);
}

TEST(Patterns, BuildScrambleFromTermList) {
  term_list* list = new_term_list();
  add_class_term_list(list, "WHO,PERSON");
  add_word_term_list(list, "born");
  // The 1 is the position of "born" in the list, so "bear" joins it as a second alternative in one
  // parenthesised slot.
  add_alternative_term_list(list, 1, "bear");
  add_word_term_list(list, "paris");
  qa_pattern* pattern = new_qa_pattern();
  build_scramble_pattern(pattern, list, 0);
  // Only the first name of the class list is written, with 1 behind it, while plain words get 0.
  EXPECT_EQ(pattern->pattern_text, "SCRAMBLE[<WHO,1>,(<born,0>|<bear,0>),<paris,0>]");
  EXPECT_EQ(pattern->has_second_pattern, 0u);
  // With the last argument 1 the same text also becomes the second pattern; the first is
  // rewritten, not appended to.
  build_scramble_pattern(pattern, list, 1);
  EXPECT_EQ(pattern->has_second_pattern, 1u);
  EXPECT_EQ(pattern->second_pattern_text, pattern->pattern_text);
  free_qa_pattern(pattern, 0);
  free_term_list(list, 0);
}

TEST(TermSlots, SetAndDisplay) {
  term_slots* slots = new_term_slots();
  set_term_slot(slots, 0, 0, "who");
  set_term_slot(slots, 1, 0, "born");
  set_term_slot(slots, 1, 2, "bear");
  set_term_slot(slots, 3, 0, "x");
  // Setting slot 3 extends the list to 4 although slot 2 was never set. In the same way
  // alternative 2 of slot 1 makes its count 3, leaving a gap that is filled next.
  EXPECT_EQ(slots->slot_count, 4u);
  EXPECT_EQ(slots->counts[1], 3u);
  set_term_slot(slots, 1, 1, "borne");
  EXPECT_EQ(slots->counts[1], 3u);
  set_term_slot(slots, 1, 0, "born");
  // Setting alternative 0 begins the slot anew and cuts off what follows: slots 2 and 3 are gone,
  // and so are "borne" and "bear". Slots must therefore be filled in rising order.
  EXPECT_EQ(slots->slot_count, 2u);
  EXPECT_EQ(captured([&](FILE* f) { display_term_slots(f, slots); }),
            "QQL_QUERY_NBOOL 2 entries\nwho \nborn \n");
  free_term_slots(slots, 0);
}

}  // namespace
