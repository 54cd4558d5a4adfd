// Random category rules of the language that the rule parser and the rule
// validator share: operators with the operand counts of the validator's
// grammar, quoted and fielded terms, blanks between some items.
// Header-only; tests and benchmarks.
#pragma once

#include <random>
#include <string>

namespace cattool_test {

inline std::string random_rule(std::mt19937* rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>((*rng)() % static_cast<unsigned>(n)); };
  static const char* const terms[] = {"\"a\"",  "\"big dog\"", "_t:\"x\"",  "_t:1",
                                      "_p>2.5", "_p<3",        "\"q\\\"t\""};
  if (depth <= 0 || pick(3) == 0) return terms[pick(7)];
  static const char* const lists[] = {"AND",   "OR",     "ORD",     "SENT",   "PAR",
                                      "MIN_2", "DIST_3", "START_1", "MAXOC_2"};
  static const char* const pairs[] = {"NOTIN", "NOTINSENT", "NOTINPAR", "NOTINDIST_4"};
  const int kind = pick(10);
  if (kind == 0) return "(NOT," + random_rule(rng, depth - 1) + ")";
  if (kind == 1)
    return std::string("(") + pairs[pick(4)] + "," + random_rule(rng, depth - 1) + "," +
           random_rule(rng, depth - 1) + ")";
  std::string s = std::string("(") + lists[pick(9)];
  const int n = 1 + pick(3);
  for (int i = 0; i < n; i++) s += (pick(4) == 0 ? ", " : ",") + random_rule(rng, depth - 1);
  return s + ")";
}

}  // namespace cattool_test
