/*
 * Compiles one rule line into flat integer code by recursive structure without recursion: a loop
 * dispatches on the current character, and open operators sit on an explicit stack in the caller's
 * tables. Opening a node emits its code with an empty child count, terms and nested nodes raise
 * the count of the node on top of the stack, and closing the node writes the count back. Fields,
 * macro references and term ids are registered as the text is read, so they accumulate across
 * rules, while code and node tables are restarted for each rule. The first error stops the loop
 * and leaves its message and position in the tables.
 */
#include "mvtcat/catrules/mcatrules_parse.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "mvdt/hash_string.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcat_rule_macros.h"
#include "mvtcat/catrules/mcatrules_record.h"

namespace {

// Marks a node whose brackets gave no number; open_node turns it into 1.0 before it finishes,
// after the checks that need to tell "absent" from an explicit weight.
constexpr float kUnset = 100000000.0f;

struct op_info {
  const char* name;
  int32_t code;
  // When true, a number follows the name in the rule and takes an extra slot in the code, between
  // the operator code and the child count.
  bool numbered;
};

// In the order of the tests: longer names before their prefixes.
constexpr op_info kOps[] = {
    {"AND", 1, false},        {"ORDDIST_", 18, true},   {"ORD", 10, false},
    {"OR", 2, false},         {"NOTINSENT", 15, false}, {"NOTINPAR", 16, false},
    {"NOTINDIST_", 20, true}, {"NOTIN", 14, false},     {"NOT", 3, false},
    {"MIN_", 4, true},        {"DIST_", 5, true},       {"SENT", 6, false},
    {"PARPOS_", 17, true},    {"PAR", 7, false},        {"START_", 8, true},
    {"END_", 9, true},        {"MINOC_", 11, true},     {"MAXOC_", 19, true},
    {"MAXPAR_", 12, true},    {"MAXSENT_", 13, true},
};

bool numbered_code(int32_t code) { return numbered_rule_code(code); }

// State for a single rule line; a fresh one per line resets the weight and suffix flags. The text
// must be null-terminated, since the scans and one-character lookaheads stop on the 0.
struct parser {
  const char* s = nullptr;
  size_t p = 0;
  mcat_rule_tables* t = nullptr;
  mcat_field_table* fields = nullptr;
  mcat_rule_macros* macros = nullptr;
  const char* default_fields = nullptr;
  hash_string* default_seen = nullptr;
  // Exclusive upper bound for rule numbers on both sides of a macro reference.
  uint32_t rule_limit = 0;
  long rule_number = 0;
  bool failed = false;
  bool done = false;
  // Set by any "[" after an operator; without it the rule reports a node count of 0.
  bool weighted = false;
  bool has_suffix = false;
  // True between the opening and closing of an F node; numeric weights are rejected meanwhile.
  bool inside_f = false;
  // Number of NW nodes currently open, which is also how many nearest ancestors must be NW when a
  // weighted node appears.
  int open_nw = 0;
  uint32_t default_slot = MCAT_NONE;

  char at(size_t i) const { return s[i]; }
  char cur() const { return s[p]; }
  // Keeps only the first error, so code that runs on after a failure cannot replace the original
  // message. It does not unwind: callers return themselves.
  void fail(const char* message, size_t position) {
    if (failed) return;
    failed = true;
    t->message = message;
    t->error_position = static_cast<uint32_t>(position);
  }
  void skip_blanks() {
    while (cur() == ' ') p++;
  }
  void skip_blanks_newlines() {
    while (cur() == ' ' || cur() == '\n' || cur() == '\r') p++;
  }
  // Returns -1 when no node is open, whereas node_parent stores MCAT_NONE for a root; code that
  // walks upwards has to convert between the two.
  int32_t top() const { return t->stack.empty() ? -1 : t->stack.back(); }

  // Resolved on the first term without a field prefix and then cached for the rule. Every name in
  // the comma list is registered, and the slot returned for the last one is used; blanks are
  // dropped, so "title, body" registers "title" and "body". An empty list falls back to "all".
  uint32_t default_field() {
    if (default_slot != MCAT_NONE) return default_slot;
    if (default_fields == nullptr) {
      default_slot = add_field_mcat_field_table(fields, "all");
      return default_slot;
    }
    std::string name;
    for (const char* q = default_fields;; q++) {
      if (*q == ',' || *q == 0) {
        if (!name.empty())
          default_slot = add_default_field_mcat_field_table(fields, name.c_str(), default_seen);
        name.clear();
        if (*q == 0) break;
      } else if (*q != ' ') {
        name.push_back(*q);
      }
    }
    if (default_slot == MCAT_NONE) default_slot = add_field_mcat_field_table(fields, "all");
    return default_slot;
  }

  void open_node();
  void close_node();
  void read_term();
  void read_suffix(int32_t id);
  void add_term(const std::string& term_text, uint32_t field, int32_t flag_a);
};

void parser::open_node() {
  size_t start = p;
  p++;  // "("
  const op_info* op = nullptr;
  // The first prefix match wins, so table order decides. Leftover letters are caught by the
  // separator check further down: "ORDER" matches ORD and then fails on "E".
  for (const op_info& o : kOps)
    if (strncmp(s + p, o.name, strlen(o.name)) == 0) {
      op = &o;
      break;
    }
  if (op == nullptr) return fail("Illegal operator.", p);
  p += strlen(op->name);
  int32_t number = 0;
  if (op->numbered) {
    char* end = nullptr;
    long n = strtol(s + p, &end, 10);
    // A missing number counts as 0, and values beyond 32 bits are clamped before the cast.
    if (end == s + p) n = 0;
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    number = static_cast<int32_t>(n);
    // Positions are one-based in the rule and zero-based in the code: PARPOS_3 stores 2, while
    // PARPOS_0 and PARPOS_1 both store 0.
    if (op->code == 17 && number > 0) number--;
    while (cur() != ',' && cur() != 0) p++;
  }
  skip_blanks_newlines();
  if (t->stack.size() >= MCAT_RULE_MAX_DEPTH) return fail("Rule nested too deeply.", start);
  int32_t parent = top();
  if (parent >= 0) t->node_child_count[static_cast<size_t>(parent)]++;
  auto node = static_cast<int32_t>(t->node_code.size());
  t->node_code.push_back(op->code);
  t->node_parent.push_back(parent < 0 ? static_cast<int32_t>(MCAT_NONE) : parent);
  // Taken before anything is emitted for this node, so it points at the operator code; close_node
  // finds the count slot from it.
  t->node_code_position.push_back(static_cast<int32_t>(t->code.size()));
  t->node_child_count.push_back(0);
  t->node_weight.push_back(kUnset);
  t->node_weight_type.push_back(0);
  t->stack.push_back(node);
  auto n = static_cast<size_t>(node);
  bool bracket = false;
  // Each bracket holds one item, so a weight and a type are written as "[0.5][NW]".
  while (cur() == '[') {
    bracket = true;
    weighted = true;
    p++;
    skip_blanks_newlines();
    char c = cur();
    if ((c >= '0' && c <= '9') || c == '.') {
      float value = 0;
      auto [ptr, ec] = std::from_chars(s + p, s + strlen(s), value);
      size_t used = ec == std::errc() ? static_cast<size_t>(ptr - (s + p)) : 0;
      // Below an open NW node a weight must lie in [0, 1), so 0.99 passes and 1.0 fails. A number
      // that cannot be converted leaves used at 0 and is rejected here too.
      if (inside_f || used == 0 || (open_nw > 0 && !(value >= 0.0f && value < 1.0f)))
        return fail("Illegal node weight.", p);
      t->node_weight[n] = value;
      p += used;
    } else if (c == 'F') {
      if (t->node_weight_type[n] != 0)
        return fail("Node cannot have more than one weight type.", p);
      // An F inside an F node is accepted but leaves the type at 0, so closing the inner node does
      // not end the outer span.
      if (!inside_f) t->node_weight_type[n] = 1;
      p++;
    } else if (c == 'N' && at(p + 1) == 'W') {
      if (t->node_weight_type[n] != 0)
        return fail("Node cannot have more than one weight type.", p);
      t->node_weight_type[n] = 3;
      p += 2;
    } else {
      return fail("Invalid node weight type.", p);
    }
    skip_blanks_newlines();
    if (cur() != ']') return fail("Invalid node weight type or missing ']'.", p);
    p++;
    skip_blanks_newlines();
  }
  (void)bracket;
  int32_t type = t->node_weight_type[n];
  if (weighted && (type == 1 || type == 3 || t->node_weight[n] != kUnset)) {
    // Outside NW nodes, a weighted node marks all its ancestors as type 2, up to the root.
    if (open_nw == 0) {
      for (int32_t a = parent; a >= 0;
           a = t->node_parent[static_cast<size_t>(a)] == static_cast<int32_t>(MCAT_NONE)
                   ? -1
                   : t->node_parent[static_cast<size_t>(a)])
        t->node_weight_type[static_cast<size_t>(a)] = 2;
    } else {
      // The nearest open_nw ancestors must all be NW, so no plain node may stand between. In
      // (AND[NW],(OR[0.5],(AND[0.2],"a"))) the OR passes, but the inner AND fails because its
      // parent OR has type 0.
      int32_t a = parent;
      for (int k = 0; k < open_nw && a >= 0; k++) {
        if (t->node_weight_type[static_cast<size_t>(a)] != 3)
          return fail("All children of normalized weighted notes must be normalized.", p);
        int32_t up = t->node_parent[static_cast<size_t>(a)];
        a = up == static_cast<int32_t>(MCAT_NONE) ? -1 : up;
      }
    }
  }
  // Raised only after the ancestor check, which must not count the node itself.
  if (type == 3) open_nw++;
  if (type == 1) inside_f = true;
  // A plain child node of an NW node must carry its own number; F and NW children are exempt and,
  // like other nodes without a number, get 1.0.
  if (t->node_weight[n] == kUnset) {
    if (type != 1 && type != 3 && parent >= 0 &&
        t->node_weight_type[static_cast<size_t>(parent)] == 3)
      return fail("Child nodes of normalized weighted nodes must have weights.", p);
    t->node_weight[n] = 1.0f;
  }
  if (cur() != ',' && cur() != ')')
    return fail("Illegal operator or missing comma after operator.", p);
  t->code.push_back(op->code);
  if (op->numbered) t->code.push_back(number);
  // Placeholder for the child count, filled in by close_node once the children are known.
  t->code.push_back(0);
  // Stays 1 only while OR is the sole operator used in the rule.
  if (op->code != 2) t->or_only = 0;
}

void parser::close_node() {
  if (t->stack.empty()) return fail("Too many ')'s in rule.", p);
  auto n = static_cast<size_t>(t->stack.back());
  int32_t code = t->node_code[n];
  // The count follows the code, or the code and its number. (MIN_2,"a","b") with first term id 0
  // becomes 4, 2, 2, 1000, 1001, where the third value is the count written here.
  size_t at_count = static_cast<size_t>(t->node_code_position[n]) + (numbered_code(code) ? 2 : 1);
  t->code[at_count] = t->node_child_count[n];
  if (t->node_weight_type[n] == 1) inside_f = false;
  if (t->node_weight_type[n] == 3) open_nw--;
  t->stack.pop_back();
  p++;  // ")"
  // Closing the root is the only way a rule completes, so a rule made of a bare term ends as an
  // unexpected end of rule.
  if (t->stack.empty()) {
    skip_blanks();
    // The rule's own number (":N", perhaps closed by ":"), as the category
    // object build writes a label after a rule; the rule-set build keeps it.
    if (cur() == ':' && s[p + 1] >= '0' && s[p + 1] <= '9') {
      p++;
      while (cur() >= '0' && cur() <= '9') p++;
      if (cur() == ':') p++;
      skip_blanks();
    }
    if (cur() != 0) return fail("Extra characters after end of rule (Too many ')'s).", p);
    done = true;
    return;
  }
  skip_blanks();
  if (cur() == ',') {
    p++;
    skip_blanks();
    if (cur() != '"' && cur() != '(' && cur() != '_') return fail("Invalid or missing operand.", p);
  } else if (cur() != 0 && cur() != ')' && cur() != ':') {
    fail("Invalid operand or missing comma.", p);
  }
}

// Appends a term under the open node. Ids come from next_term_id and run on across rules, so the
// tables indexed by id grow here, while the rule_term tables and term_has_suffix are indexed by
// position within the rule.
void parser::add_term(const std::string& term_text, uint32_t field, int32_t flag_a) {
  int32_t id = t->next_term_id++;
  auto gid = static_cast<size_t>(id);
  // The offset keeps terms apart from operator codes, which end at 20: id 5 is stored as 1005.
  t->code.push_back(id + 1000);
  t->rule_term_ids.push_back(id);
  t->rule_term_fields.push_back(static_cast<int32_t>(field));
  t->rule_term_texts.append(term_text);
  t->rule_term_texts.push_back(0);
  if (t->term_number.size() <= gid) {
    t->term_number.resize(gid + 1, static_cast<int32_t>(MCAT_NONE));
    t->term_flag_a.resize(gid + 1, 0);
    t->term_label_flag.resize(gid + 1, 0);
    t->term_label_offset.resize(gid + 1, static_cast<int32_t>(MCAT_NONE));
  }
  t->term_number[gid] = static_cast<int32_t>(MCAT_NONE);
  t->term_flag_a[gid] = static_cast<uint8_t>(flag_a);
  t->term_label_flag[gid] = 0;
  t->term_label_offset[gid] = static_cast<int32_t>(MCAT_NONE);
  t->term_has_suffix.push_back(0);
  t->term_count++;
  int32_t parent = top();
  if (parent >= 0) t->node_child_count[static_cast<size_t>(parent)]++;
}

// Reads ":number:" and an optional "label:". For "cat":7:pet: the number is 7 and the label "pet".
// It must run directly after add_term, because it marks the last entry of term_has_suffix.
void parser::read_suffix(int32_t id) {
  // At ":" after a quoted term.
  auto gid = static_cast<size_t>(id);
  p++;
  size_t start = p;
  while (cur() != ':' && cur() != 0) p++;
  t->number.assign(s + start, p - start);
  t->term_number[gid] = static_cast<int32_t>(atol(t->number.c_str()));
  has_suffix = true;
  t->term_has_suffix.back() = 1;
  if (cur() != ':') return;
  p++;
  // A separator right after the second colon means there is a number but no label, so the label
  // offset stays MCAT_NONE.
  if (cur() == 0 || cur() == ',' || cur() == ')') return;
  size_t label_start = p;
  while (cur() != ':' && cur() != 0) p++;
  // Labels share one null-terminated pool that is not cleared between rules, so earlier offsets
  // stay valid.
  t->term_label_offset[gid] = static_cast<int32_t>(t->labels.size());
  t->labels.append(s + label_start, p - label_start);
  t->labels.push_back(0);
  t->term_label_flag[gid] = 1;
  if (cur() == ':') p++;
}

void parser::read_term() {
  uint32_t field;
  bool is_macro = false;
  if (cur() == '_') {
    p++;
    std::string& key = t->key;
    key.clear();
    while (cur() != ':' && cur() != '>' && cur() != '<' && cur() != '"' && cur() != ',' &&
           cur() != ')' && cur() != '\\' && cur() != 0)
      key.push_back(s[p++]);
    // An attribute becomes part of the field key, quotes included: _zone\lang="en":"text"
    // registers the key zone\lang="en" as a field of its own.
    if (cur() == '\\') {
      key.push_back(s[p++]);
      while (cur() != ':' && cur() != '>' && cur() != '<' && cur() != '=' && cur() != 0)
        key.push_back(s[p++]);
      if (cur() == '=') {
        key.push_back(s[p++]);
        if (cur() != '"') {
          fail("Quotes must follow fieldname\\attribute name= ", p);
        } else {
          key.push_back(s[p++]);
          while (cur() != '"' && cur() != 0) key.push_back(s[p++]);
          if (cur() == '"')
            key.push_back(s[p++]);
          else
            fail("attribute value must end with quotes ", p);
        }
      }
    }
    if (cur() != ':' && cur() != '>' && cur() != '<') return fail("Expecting colon.", p);
    field = add_field_mcat_field_table(fields, key.c_str());
    is_macro = key.compare(0, 4, "vmac") == 0;
    char sep = s[p++];
    // _title:1 and _title:0 test for the field itself; they become fixed-text terms with flag 0
    // and take no quoted text.
    if (sep == ':' && (cur() == '1' || cur() == '0')) {
      add_term(cur() == '1' ? "FIELDEXIST" : "FIELDNOTEXIST", field, 0);
      p++;
      return;
    }
    if (sep == '>' || sep == '<') {
      std::string& text = t->text;
      // A comparison is encoded in the term text: _price>10.5 becomes MVNUMGT10.5.
      text = sep == '>' ? "MVNUMGT" : "MVNUMLT";
      while (cur() != ',' && cur() != ')' && cur() != 0) {
        if ((cur() < '0' || cur() > '9') && cur() != '.') return fail("Expecting a number.", p);
        text.push_back(s[p++]);
      }
      add_term(text, field, 1);
      return;
    }
  } else {
    field = default_field();
  }
  if (cur() != '"') return fail("Expecting quotes.", p);
  p++;
  if (is_macro && cur() == '@') p++;
  // The text ends at a quote not preceded by a backslash and followed, after
  // blanks, by ",", ":", ")" or the end; other quotes belong to the text.
  std::string& text = t->text;
  text.clear();
  for (;;) {
    char c = cur();
    if (c == 0) return fail("Unexpected end of rule. Missing close quote.", p);
    if (c == '"' && (p == 0 || s[p - 1] != '\\')) {
      size_t q = p + 1;
      while (s[q] == ' ') q++;
      if (s[q] == ',' || s[q] == ':' || s[q] == ')' || s[q] == 0) break;
    }
    // Drops the backslash only. The next pass sees the quote with a backslash before it and takes
    // it as text, so a\"b yields a"b.
    if (c == '\\' && s[p + 1] == '"') {
      p++;
      continue;
    }
    text.push_back(c);
    p++;
  }
  p++;  // closing quote
  if (text.find("???") != std::string::npos) return fail("Undefined macro.", p);
  if (is_macro) {
    // A macro's text is the number of the rule it uses. The pair is recorded as using rule and
    // used rule, after both are checked against the limit; negatives are tested before the
    // unsigned casts.
    long used = atol(text.c_str());
    if (rule_number < 0 || static_cast<uint64_t>(rule_number) >= rule_limit || used < 0 ||
        static_cast<uint64_t>(used) >= rule_limit)
      return fail("Macro refers to a rule outside the rule file.", p);
    add_mcat_rule_macros(macros, static_cast<uint32_t>(rule_number), static_cast<uint32_t>(used));
  }
  // Read before add_term advances the counter, so the tag and suffix are attached to this term.
  int32_t id = t->next_term_id;
  // A tag is split from the term text: [PET]_U:5 is stored as [PET] with tag number 5.
  size_t tag = text.find("]_U:");
  int32_t tag_number = -1;
  if (tag != std::string::npos) {
    size_t underscore = text.find('_');
    if (text[underscore + 1] == 'U') {
      size_t digits = underscore + 2;
      if (text[digits] == ':') digits++;
      tag_number = static_cast<int32_t>(atol(text.c_str() + digits));
    }
    text.resize(underscore);
  }
  add_term(text, field, 1);
  if (tag_number >= 0) t->term_tag_number[id] = tag_number;
  skip_blanks();
  if (cur() == ':') {
    read_suffix(id);
  } else if (cur() != ',' && cur() != ')' && cur() != 0) {
    fail("Syntax Error.", p);
  }
}

}  // namespace

// Tells a reader of the code whether an operator's header has three values or two; codes not in
// the table give false.
bool numbered_rule_code(int32_t code) {
  for (const op_info& op : kOps)
    if (op.code == code) return op.numbered;
  return false;
}

// Returns 1 on success, or 0 with message and error_position set. Nothing is rolled back on
// failure: term ids, labels, fields and macro references added before the error remain.
int parse_rule_mcatrules(const char* line, mcat_rule_tables* t, mcat_field_table* fields,
                         mcat_rule_macros* macros, const char* default_fields,
                         hash_string* default_seen, uint32_t rule_limit) {
  t->code.clear();
  t->rule_term_ids.clear();
  t->rule_term_fields.clear();
  t->rule_term_texts.clear();
  t->node_weight.clear();
  t->node_weight_type.clear();
  t->node_parent.clear();
  t->stack.clear();
  t->node_code.clear();
  t->node_code_position.clear();
  t->node_child_count.clear();
  t->message.clear();
  t->term_has_suffix.clear();
  t->term_count = 0;
  t->node_count = 0;
  t->or_only = 1;
  t->error_position = 0;

  parser ps;
  ps.s = line;
  ps.t = t;
  ps.fields = fields;
  ps.macros = macros;
  ps.default_fields = default_fields;
  ps.default_seen = default_seen;
  ps.rule_limit = rule_limit;
  const char* s = line;
  size_t p = 0;
  // The leading "R" is optional; "R12:(" and "12:(" both give rule number 12.
  if (s[p] == 'R') p++;
  size_t number_start = p;
  while (s[p] != ':' && s[p] != 0) p++;
  if (s[p] != ':') {
    ps.fail("Expecting ':'.", p);
  } else {
    ps.rule_number = atol(s + number_start);
    ps.p = p + 1;
  }
  while (!ps.failed && !ps.done) {
    switch (ps.cur()) {
      case '(':
        ps.open_node();
        break;
      case ')':
        ps.close_node();
        break;
      case 0:
        ps.fail("Unexpected end of rule. (Perhaps missing ')'.)", ps.p);
        break;
      // Commas and blanks are skipped freely here, so separators are enforced by the node and term
      // readers, not by this loop.
      case ',':
      case ' ':
        ps.p++;
        break;
      case '"':
      case '_':
        ps.read_term();
        break;
      default:
        ps.fail("Syntax Error.", ps.p);
    }
  }
  // One suffix changes the flag of every term in the rule: with "a":1: and plain "b", a gets 1 and
  // b gets 0, while without suffixes both quoted terms keep 1. This has to wait until all terms
  // are read.
  if (ps.has_suffix)
    for (size_t j = 0; j < t->rule_term_ids.size(); j++)
      t->term_flag_a[static_cast<size_t>(t->rule_term_ids[j])] = t->term_has_suffix[j];
  if (ps.weighted) t->node_count = static_cast<uint32_t>(t->node_code.size());
  return ps.failed ? 0 : 1;
}
