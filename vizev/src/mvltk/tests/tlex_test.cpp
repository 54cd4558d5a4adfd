// Lexer specifications, the lexer builder and the lexer run.
#include "mvltk/tlex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/fsobject.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"

namespace {

// One line per token: "start-end NAME text".
std::string run(const tlex* l, const char* text, const char** stop = nullptr) {
  // One token object serves the whole run: start fills it and each next call overwrites it, so its
  // text is copied into out before moving on. A zero result ends the loop, at the end of the text
  // or at a byte that fits no rule.
  tlex_token* t = new_tlex_token();
  d_string* name = new_d_string(10);
  std::string out;
  for (int ok = start_tlex_token(t, text, l, nullptr); ok; ok = next_tlex_token(t, l, nullptr)) {
    token_name_tlex(l, t->token_id, name);
    out += std::to_string(t->start) + "-" + std::to_string(t->end) + " " + get_d_string(name) +
           " " + terminal_text_ty(t) + "\n";
  }
  // Must be read before the token is freed, because the read pointer is a field of it.
  if (stop != nullptr) *stop = t->pos;
  free_d_string(name);
  free_tlex_token(t, 0);
  return out;
}

struct compiled_lexer {
  // Must stay declared before l: the constructor compiles the rules with this context, and members
  // are initialised in declaration order. l is null when the rules are refused, so tests check it
  // before running the lexer.
  regex_context* c = new_regex_context();
  tlex* l;
  explicit compiled_lexer(const char* text) : l(tlex_from_lexer_text(text, c)) {}
  ~compiled_lexer() {
    free_tlex(l, 0);
    free_regex_context(c, 0);
  }
};

TEST(Lexer, SpecificationTable) {
  struct row {
    const char* rules;
    const char* text;
    const char* tokens;
    const char* rest;  // what is left under the read pointer
  };
  // A rule reads as state, pattern, token name, next state. In the second row "<" moves from state
  // 0 to 1, where letters are accepted, and the name moves back to 0 for the next "<".
  const row rows[] = {
      // Longest match.
      {"[0,\"a\",\"A\",0][0,\"ab\",\"AB\",0]", "abc", "0-1 AB ab\n", "c"},
      // Next lexer state after each token.
      {"[0,\"<\",\"LT\",1]\n[1,/[a-z]+/,\"NAME\",0]", "<ab<cd",
       "0-0 LT <\n1-2 NAME ab\n3-3 LT <\n4-5 NAME cd\n", ""},
      // Ignored text is skipped; a trailing ignored run ends on the zero byte.
      {"[0,/[0-9]+/,\"NUMBER\",0] and [0,/[ \\t\\n\\r]+/,\"__ignore\",0]", " 12  3 ",
       "1-2 NUMBER 12\n5-5 NUMBER 3\n", ""},
      // A byte no rule accepts stops the run on that byte.
      {"[0,/[a-z]+/,\"W\",0][0,/ +/,\"__ignore\",0]", "ab  !cd", "0-1 W ab\n", "!cd"},
      // An escaped quote in a text rule; a slash in a regex rule.
      {"[0,\"a\\\"b\",\"Q\",0][0,/x\\/y/,\"S\",0]", "a\"bx/y", "0-2 Q a\"b\n3-5 S x/y\n", ""},
      // Separators with single blanks around the commas.
      {"[0 , \"x\" , \"X\" , 0]", "xx", "0-0 X x\n1-1 X x\n", ""},
      // Among regex rules accepting the same text the first added wins.
      {"[0,/[a-z]+/,\"FIRST\",0][0,/abc/,\"SECOND\",0]", "abc", "0-2 FIRST abc\n", ""},
      // A negated class never makes the start final: no empty match.
      {"[0,/[^a]*/,\"N\",0]", "bba", "0-1 N bb\n", "a"},
      // UTF-8 bytes count as bytes; end offsets are inclusive.
      {"[0,/[\\x80-\\xbf\\xc0-\\xdf]+/,\"U\",0][0,/ /,\"__ignore\",0]", "\xc3\xa9 \xc3\xa8",
       "0-1 U \xc3\xa9\n3-4 U \xc3\xa8\n", ""},
  };
  for (const row& r : rows) {
    compiled_lexer s(r.rules);
    ASSERT_NE(s.l, nullptr) << r.rules;
    EXPECT_EQ(verify_tlex(s.l), 1);
    const char* stop = nullptr;
    EXPECT_EQ(run(s.l, r.text, &stop), r.tokens) << r.rules;
    EXPECT_STREQ(stop, r.rest) << r.rules;
  }
}

TEST(Lexer, StatesTypeIdsAndRefusals) {
  {
    compiled_lexer s("[3,/x/,\"X\",1]");
    ASSERT_NE(s.l, nullptr);
    // Naming state 3 creates the states below it as well, 0 to 3, even though 0 and 2 have no
    // rule.
    EXPECT_EQ(s.l->states.size(), 4u);
  }
  {
    compiled_lexer s("[0,/ /,\"__ignore\",0][0,/a/,\"A\",0][0,/b/,\"B\",0][0,/c/,\"A\",0]");
    ASSERT_NE(s.l, nullptr);
    // "__ignore" has the id 0 and other names count up from 1 as they first appear. The second "A"
    // rule reuses id 1, so "B" has 2 and not 3.
    EXPECT_EQ(s.l->type_ids[find_token_tlex(s.l, "__ignore")], 0);
    EXPECT_EQ(s.l->type_ids[find_token_tlex(s.l, "A")], 1);
    EXPECT_EQ(s.l->type_ids[find_token_tlex(s.l, "B")], 2);
    EXPECT_EQ(find_token_tlex(s.l, "nope"), MV_NONE);
  }
  {
    // Repeating a rule with the same name is accepted. The same text under two names, as in the
    // next block, is an error.
    compiled_lexer same("[0,\"a\",\"A\",0][0,\"a\",\"A\",0]");
    EXPECT_NE(same.l, nullptr);
  }
  {
    vizev_testing::recording_handler rec;
    compiled_lexer clash("[0,\"a\",\"A\",0][0,\"a\",\"B\",0]");
    EXPECT_EQ(clash.l, nullptr);
    EXPECT_EQ(rec.count(MV_ERROR), 1u);
    EXPECT_NE(rec.last().message.find("incompatible with the new one"), std::string::npos)
        << rec.last().message;
  }
  {
    vizev_testing::recording_handler rec;
    compiled_lexer bad("[0,/a**/,\"A\",0]");
    EXPECT_EQ(bad.l, nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Failed to parse regular expression: a**\n"));
  }
  // In order: no next state, a state that is not a number, an empty regex, an empty name, two
  // blanks after a comma, and text without a rule.
  for (const char* malformed : {"[0,/a/,\"A\"]", "[x,/a/,\"A\",0]", "[0,//,\"A\",0]",
                                "[0,\"a\",\"\",0]", "[0,  /a/,\"A\",0]", "no rules at all"}) {
    compiled_lexer s(malformed);
    EXPECT_EQ(s.l, nullptr) << malformed;
  }
}

TEST(Lexer, BuilderByProgram) {
  vizev_testing::recording_handler rec;
  tlex_builder* b = new_tlex_builder();
  EXPECT_EQ(set_state_tlex_builder(b, 0, 0), 1);
  // A state can be set once; the second call returns 0 and leaves the builder usable, as the rules
  // added below show.
  EXPECT_EQ(set_state_tlex_builder(b, 0, 0), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "TLEX_BUILDER_STATE already exists (id = 0)\n"));
  EXPECT_EQ(set_state_tlex_builder(b, 1, 7), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown state type (7)\n"));
  uint8_t table[256];
  EXPECT_EQ(add_charset_rule_tlex_builder(b, 0, "[^*+?]", 0, "CH", table), 1);
  EXPECT_EQ(add_text_rule_tlex_builder(b, 0, "**", 0, "STARS", "<stars>"), 1);
  // The last argument replaces the matched text as the output of the token. "NO_OUTPUT" is a
  // reserved word that gives an empty output rather than these letters.
  EXPECT_EQ(add_text_rule_tlex_builder(b, 0, "++", 0, "PLUSES", "NO_OUTPUT"), 1);
  tlex* l = build_tlex(b);
  ASSERT_NE(l, nullptr);
  tlex_token* t = new_tlex_token();
  // "a" fits the set, "**" and "++" fit the text rules, and "?" is excluded from the set, so the
  // run stops with the read pointer on it.
  ASSERT_EQ(start_tlex_token(t, "a**++?", l, nullptr), 1);
  EXPECT_STREQ(terminal_text_ty(t), "a");
  ASSERT_EQ(next_tlex_token(t, l, nullptr), 1);
  EXPECT_STREQ(terminal_output_ty(t), "<stars>");
  ASSERT_EQ(next_tlex_token(t, l, nullptr), 1);
  EXPECT_STREQ(terminal_output_ty(t), "");
  EXPECT_EQ(next_tlex_token(t, l, nullptr), 0);
  EXPECT_STREQ(t->pos, "?");
  free_tlex_token(t, 0);
  free_tlex(l, 0);
  free_tlex_builder(b, 0);
}

TEST(Lexer, OptionsRecord) {
  regex_options* o = new_regex_options();
  EXPECT_EQ(get_option_regex_options(o), 0);
  set_option_regex_options(o, 3);
  EXPECT_EQ(get_option_regex_options(o), 3);
  // A null record is ignored by the setter and read as option 0 by the getter.
  set_option_regex_options(nullptr, 3);
  EXPECT_EQ(get_option_regex_options(nullptr), 0);
  set_printable_regex_options(o, 1);
  // Tab and carriage return count as printable here; backspace (8) and delete (127) do not.
  EXPECT_EQ(o->table[9], 1);
  EXPECT_EQ(o->table[13], 1);
  EXPECT_EQ(o->table[8], 0);
  EXPECT_EQ(o->table[127], 0);
  EXPECT_EQ(o->table['a'], 1);
  free_regex_options(o, 0);
  EXPECT_EQ(find_compiled_regex("k", "a", nullptr), nullptr);
}

}  // namespace
