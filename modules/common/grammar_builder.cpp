#include "grammar_builder.h"

#include <cstring>
#include <iterator>

namespace qelmod {

int grammar_builder::token(const char* name) {
  for (int i = 0; i < tokens_; ++i)
    if (strcmp(names_[i], name) == 0) return i + 1;
  if (tokens_ >= kMaxTokens || tokens_ + 1 >= first_) return -1;
  names_[tokens_++] = name;
  return tokens_;
}

grammar_builder::item grammar_builder::A(uint16_t kind, std::initializer_list<uint16_t> args) {
  int action = ++actions_;
  t6_[action - 1] = kind;
  if (args.size() == 0) {
    t7_[action - 1] = 0xFFFF;
  } else {
    t7_[action - 1] = static_cast<uint16_t>(n8_);
    t8_[n8_++] = static_cast<uint16_t>(args.size());
    for (uint16_t a : args) t8_[n8_++] = a;
  }
  return {-action};
}

void grammar_builder::R(int lhs, std::initializer_list<item> items) {
  t2_[rules_] = static_cast<uint16_t>(n1_);
  t3_[rules_] = static_cast<uint16_t>(lhs);
  ++rules_;
  t1_[n1_++] = static_cast<uint16_t>(items.size());
  for (auto it = std::rbegin(items); it != std::rend(items); ++it)
    t1_[n1_++] = static_cast<uint16_t>(static_cast<int16_t>(it->value));
}

void grammar_builder::finish(qel::grammar_block& b, uint16_t head3, const uint16_t (&sizes)[3],
                             uint32_t generic_tokens) {
  t3_[rules_] = qel::kEndOfRules;
  int n9 = 0;
  for (int i = 0; i < tokens_; ++i) {
    size_t len = strlen(names_[i]);
    t10_[i] = static_cast<uint16_t>(n9);
    t9_[n9++] = static_cast<uint8_t>(len);
    memcpy(t9_ + n9, names_[i], len);
    n9 += static_cast<int>(len);
    t11_[i] = static_cast<uint16_t>(i + 1);
  }
  memset(&b, 0, sizeof b);
  b.head[0] = 1;
  b.head[1] = first_;
  b.head[2] = static_cast<uint16_t>(tokens_);
  b.head[3] = head3;
  const void* p[15] = {t1_, t2_,  t3_,  unused_, unused_, t6_,     t7_,    t8_,
                       t9_, t10_, t11_, unused_, unused_, unused_, unused_};
  for (int i = 0; i < 15; ++i) b.tables[i] = p[i];
  for (int i = 0; i < 3; ++i) b.sizes[i] = sizes[i];
  b.generic_tokens = generic_tokens;
}

}  // namespace qelmod
