// Builds the tables of a statement grammar block (qel_abi.h grammar_block)
// from rules written in code: tokens by name, nonterminals by number and
// semantic actions with their operands. A procedure keeps one static
// builder, writes its rules once and copies the finished template into a
// new block for every step.
//
// Thread-safety: build once before use; a module serves one step at a time.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "qel_abi.h"

namespace qelmod {

class grammar_builder {
 public:
  // Nonterminal n is written as first_nonterminal + n in the rules; every
  // token code must stay below it.
  explicit grammar_builder(uint16_t first_nonterminal) : first_(first_nonterminal) {}

  struct item {
    int value;  // > 0 a token, >= first nonterminal a nonterminal, < 0 an action
  };
  // The code of a token (1, 2, ...), given at its first use.
  int token(const char* name);
  item T(const char* name) { return {token(name)}; }
  item N(int n) const { return {first_ + n}; }
  // A semantic action of `kind` with its operands.
  item A(uint16_t kind, std::initializer_list<uint16_t> args);
  // A rule of nonterminal `lhs` (its items are stored last first).
  void R(int lhs, std::initializer_list<item> items);
  // A new nonterminal number.
  int nonterminal() { return nts_++; }

  // Ends the rule list and fills `b`: the header words 1, the first
  // nonterminal, the token count and `head3`, the fifteen table pointers,
  // the three sizes and the count of generic token classes.
  void finish(qel::grammar_block& b, uint16_t head3, const uint16_t (&sizes)[3],
              uint32_t generic_tokens);

  int tokens() const { return tokens_; }
  int rules() const { return rules_; }
  int actions() const { return actions_; }
  int nonterminals() const { return nts_; }
  const char* token_name(int code) const {
    return code >= 1 && code <= tokens_ ? names_[code - 1] : nullptr;
  }

 private:
  static constexpr int kMaxTokens = 400;
  uint16_t first_;
  uint16_t t1_[8192] = {};
  uint16_t t2_[1024] = {};
  uint16_t t3_[1025] = {};
  uint16_t t6_[1024] = {};
  uint16_t t7_[1024] = {};
  uint16_t t8_[4096] = {};
  uint8_t t9_[4096] = {};
  uint16_t t10_[kMaxTokens] = {};
  uint16_t t11_[kMaxTokens] = {};
  uint16_t unused_[8] = {};
  const char* names_[kMaxTokens] = {};
  int tokens_ = 0, n1_ = 0, rules_ = 0, actions_ = 0, n8_ = 0, nts_ = 0;
};

}  // namespace qelmod
