#include "statements.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session.h"
#include "text_util.h"

namespace qel {
namespace {

constexpr size_t kMaxRules = 4096;
constexpr int kMaxDepth = 4000;
constexpr size_t kMaxTokens = 100000;

struct token_ex : stmt_token {
  std::string raw;  // as written
};

bool tokenize(const std::string& text, std::vector<token_ex>& out, std::string* error) {
  out.clear();
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (isspace(c)) {
      ++i;
      continue;
    }
    token_ex t;
    if (isalpha(c) || c == '_' || c == '$') {
      size_t j = i;
      while (j < n &&
             (isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '$' ||
              (text[j] == '.' && j + 1 < n &&
               (isalpha(static_cast<unsigned char>(text[j + 1])) || text[j + 1] == '_'))))
        ++j;
      t.kind = stmt_token::name;
      t.raw = text.substr(i, j - i);
      t.text = upper(t.raw);
      i = j;
    } else if (c == '\'' || c == '"') {
      char q = static_cast<char>(c);
      size_t j = i + 1;
      std::string v;
      bool closed = false;
      while (j < n) {
        if (text[j] == q) {
          if (j + 1 < n && text[j + 1] == q) {
            v.push_back(q);
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        v.push_back(text[j++]);
      }
      if (!closed) {
        if (error) *error = "a quoted string is not closed";
        return false;
      }
      t.kind = stmt_token::string;
      t.text = v;
      t.raw = v;
      i = j;
    } else if (isdigit(c) ||
               ((c == '-' || c == '+' || c == '.') && i + 1 < n &&
                (isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '.'))) {
      char* end = nullptr;
      std::string rest = text.substr(i);
      double v = strtod(rest.c_str(), &end);
      size_t len = static_cast<size_t>(end - rest.c_str());
      if (len == 0) {
        if (error) *error = "a number is not valid";
        return false;
      }
      t.kind = stmt_token::number;
      t.raw = rest.substr(0, len);
      t.text = t.raw;
      t.value = v;
      t.integer = t.raw.find_first_of(".eE") == std::string::npos;
      i += len;
    } else if (c == '(' || c == ')' || c == '/' || c == '=') {
      t.kind = stmt_token::punct;
      t.text = std::string(1, static_cast<char>(c));
      t.raw = t.text;
      ++i;
    } else {
      if (error)
        *error = std::string("the character '") + static_cast<char>(c) + "' is not expected";
      return false;
    }
    out.push_back(std::move(t));
    if (out.size() > kMaxTokens) {
      if (error) *error = "the statement is too long";
      return false;
    }
  }
  token_ex end;
  end.kind = stmt_token::end;
  end.text = ";";
  out.push_back(end);
  return true;
}

// The grammar of a block, read once and kept by the session (see
// statement_grammar_cache).
struct grammar {
  const uint16_t* t1 = nullptr;
  const uint16_t* t2 = nullptr;
  const uint16_t* t3 = nullptr;
  const uint16_t* t6 = nullptr;
  const uint16_t* t7 = nullptr;
  const uint16_t* t8 = nullptr;
  size_t rules = 0;
  uint16_t tokens = 0;
  uint16_t first_nonterminal = kFirstNonterminal;
  std::vector<std::string> names;  // names[token code]
  std::vector<std::vector<size_t>> by_lhs;
};

bool read_grammar(const grammar_block* b, grammar& g, std::string* error) {
  // head[1] is the number of the first nonterminal; tokens are numbered below it.
  if (b->head[0] != 1 || b->head[1] < kFirstNonterminal || b->head[1] > 2048 || b->head[2] == 0 ||
      b->head[2] >= b->head[1]) {
    *error = "the grammar block header is not valid";
    return false;
  }
  for (int k : {0, 1, 2, 5, 6, 7, 8, 9, 10})
    if (!b->tables[k]) {
      *error = "the grammar block lacks table " + std::to_string(k + 1);
      return false;
    }
  g.t1 = static_cast<const uint16_t*>(b->tables[0]);
  g.t2 = static_cast<const uint16_t*>(b->tables[1]);
  g.t3 = static_cast<const uint16_t*>(b->tables[2]);
  g.t6 = static_cast<const uint16_t*>(b->tables[5]);
  g.t7 = static_cast<const uint16_t*>(b->tables[6]);
  g.t8 = static_cast<const uint16_t*>(b->tables[7]);
  const uint8_t* t9 = static_cast<const uint8_t*>(b->tables[8]);
  const uint16_t* t10 = static_cast<const uint16_t*>(b->tables[9]);
  const uint16_t* t11 = static_cast<const uint16_t*>(b->tables[10]);
  g.tokens = b->head[2];
  g.first_nonterminal = b->head[1];
  g.names.assign(g.tokens + 1, std::string());
  for (uint16_t i = 0; i < g.tokens; ++i) {
    uint16_t code = t11[i];
    if (code == 0 || code > g.tokens) {
      *error = "a token code of the grammar block is out of range";
      return false;
    }
    const uint8_t* p = t9 + t10[i];
    g.names[code] = std::string(reinterpret_cast<const char*>(p + 1), p[0]);
  }
  while (g.rules < kMaxRules && g.t3[g.rules] != kEndOfRules) ++g.rules;
  if (g.rules == 0 || g.rules == kMaxRules) {
    *error = "the grammar block has no usable rule list";
    return false;
  }
  for (size_t r = 0; r < g.rules; ++r) {
    uint16_t lhs = g.t3[r];
    if (lhs >= 512) {
      *error = "a rule's left-hand side is out of range";
      return false;
    }
    if (g.by_lhs.size() <= lhs) g.by_lhs.resize(lhs + 1);
    g.by_lhs[lhs].push_back(r);
  }
  return true;
}

struct pending {
  uint16_t action;
  int value;  // token index of the last value, or -1
};

// The index of the ")" that closes the "(" at `open`, or 0 when none does.
size_t options_end(const std::vector<token_ex>& toks, size_t open) {
  int depth = 0;
  for (size_t i = open; i < toks.size(); ++i) {
    if (toks[i].kind == stmt_token::end) return 0;
    if (toks[i].kind != stmt_token::punct) continue;
    if (toks[i].text == "(") ++depth;
    if (toks[i].text == ")" && --depth == 0) return i;
  }
  return 0;
}

struct matcher {
  const grammar& g;
  const std::vector<token_ex>& toks;
  std::vector<pending> acts;
  int last = -1;
  bool too_deep = false;
  size_t furthest = 0;  // the furthest token that a terminal failed on

  bool terminal(uint16_t code, size_t& pos) {
    const token_ex& t = toks[pos];
    bool ok = false;
    switch (code) {
      case kTokEnd:
        ok = t.kind == stmt_token::end;
        break;
      case kTokName:
        ok = t.kind == stmt_token::name && t.text.find('.') == std::string::npos;
        break;
      case kTokString:
        ok = t.kind == stmt_token::string;
        break;
      case kTokInt:
        ok = t.kind == stmt_token::number && t.integer;
        break;
      case kTokNumber:
        ok = t.kind == stmt_token::number;
        break;
      case kTokDataSet:
        ok = t.kind == stmt_token::name;
        // Data-set options in parentheses follow the name; the builder reads
        // them from the tokens after the name.
        if (ok && pos + 1 < toks.size() && toks[pos + 1].kind == stmt_token::punct &&
            toks[pos + 1].text == "(") {
          size_t close = options_end(toks, pos + 1);
          if (close == 0) return false;
          last = static_cast<int>(pos);
          pos = close + 1;
          return true;
        }
        break;
      case kTokLParen:
        ok = t.kind == stmt_token::punct && t.text == "(";
        break;
      case kTokRParen:
        ok = t.kind == stmt_token::punct && t.text == ")";
        break;
      case kTokSlash:
        ok = t.kind == stmt_token::punct && t.text == "/";
        break;
      case kTokEquals:
        ok = t.kind == stmt_token::punct && t.text == "=";
        break;
      default:
        // A keyword stored with a trailing "$" is written without it.
        ok = code > kTokEquals && code <= g.tokens && t.kind == stmt_token::name &&
             (t.text == g.names[code] ||
              (g.names[code].size() > 1 && g.names[code].back() == '$' &&
               std::string_view(g.names[code]).substr(0, g.names[code].size() - 1) == t.text));
        break;
    }
    if (!ok) {
      if (pos > furthest) furthest = pos;
      return false;
    }
    if (t.kind != stmt_token::punct && t.kind != stmt_token::end) last = static_cast<int>(pos);
    ++pos;
    return true;
  }

  bool rule(size_t r, size_t& pos, int depth) {
    uint16_t off = g.t2[r];
    uint16_t count = g.t1[off];
    // items are stored in reverse order
    for (int k = count; k >= 1; --k) {
      int16_t item = static_cast<int16_t>(g.t1[off + k]);
      if (item < 0) {
        acts.push_back({static_cast<uint16_t>(-item), last});
      } else if (item >= g.first_nonterminal) {
        if (!nonterminal(static_cast<uint16_t>(item - g.first_nonterminal), pos, depth + 1))
          return false;
      } else if (!terminal(static_cast<uint16_t>(item), pos)) {
        return false;
      }
    }
    return true;
  }

  bool nonterminal(uint16_t nt, size_t& pos, int depth) {
    if (depth > kMaxDepth) {
      too_deep = true;
      return false;
    }
    if (nt >= g.by_lhs.size()) return false;
    for (size_t r : g.by_lhs[nt]) {
      size_t save = pos;
      size_t nacts = acts.size();
      int save_last = last;
      if (rule(r, pos, depth)) return true;
      pos = save;
      acts.resize(nacts);
      last = save_last;
      if (too_deep) return false;
    }
    return false;
  }
};

std::string pad8(std::string_view s) {
  std::string r(s.substr(0, 8));
  r.resize(8, ' ');
  return r;
}

struct builder {
  session& s;
  step& st;
  const grammar& g;
  statement_record* first = nullptr;
  statement_record* last_record = nullptr;
  statement_record* proc = nullptr;    // the procedure statement
  long line = 0;                       // the job line of the statement being built
  open_dataset* var_source = nullptr;  // the default input data set
  uint16_t errors = 0;
  bool input_failed = false;  // an input data set named in the step could not be bound

  void error(message_id m, const std::string& arg) {
    s.log.error(format_text_msg(m, arg));
    ++errors;
  }
  // A number outside its option's range: named as written, with the option
  // and the range (a high bound of 0xFFFF stands for the 32-bit limit).
  void range_error(const std::vector<token_ex>& toks, size_t at, uint16_t low, uint16_t high) {
    const token_ex& v = toks[at];
    const catalog_entry* e = find_message(msg::option_value_out_of_range);
    if (e == nullptr || at < 2 || toks[at - 1].text != "=" ||
        toks[at - 2].kind != stmt_token::name) {
      error(msg::number_out_of_range, v.raw);
      return;
    }
    const std::string lo = std::to_string(low);
    const std::string hi = std::to_string(high == 0xFFFF ? int64_t{INT32_MAX} : int64_t{high});
    s.log.error(
        format_text(e->format, v.raw.c_str(), toks[at - 2].text.c_str(), lo.c_str(), hi.c_str()));
    ++errors;
  }
  std::string format_text_msg(message_id m, const std::string& arg) {
    const catalog_entry* e = find_message(m);
    return e ? format_text(e->format, arg.c_str()) : arg;
  }

  std::vector<uint16_t> args(uint16_t action) {
    std::vector<uint16_t> a;
    uint16_t off = g.t7[action - 1];
    if (off == 0xFFFF) return a;
    uint16_t n = g.t8[off];
    for (uint16_t i = 0; i < n; ++i) a.push_back(g.t8[off + 1 + i]);
    return a;
  }

  statement_slot* slot(statement_record* r, uint16_t s1) {
    if (!r || s1 == 0 || s1 > r->slot_count) return nullptr;
    return &r->slots[s1 - 1];
  }

  // The data-set options written after the name at toks[name], as
  // (option, values) pairs; false after an error message.
  bool dataset_options(const std::vector<token_ex>& toks, size_t name,
                       std::vector<dataset_option>& out) {
    out.clear();
    if (name + 1 >= toks.size() || toks[name + 1].kind != stmt_token::punct ||
        toks[name + 1].text != "(")
      return true;
    size_t close = options_end(toks, name + 1);
    size_t i = name + 2;
    while (i < close) {
      const token_ex& o = toks[i];
      if (o.kind != stmt_token::name || i + 1 >= close || toks[i + 1].text != "=") {
        error(msg::data_option_unknown, o.raw);
        return false;
      }
      dataset_option opt;
      opt.name = o.text;
      i += 2;
      if (i < close && toks[i].text == "(") {
        size_t inner = options_end(toks, i);
        for (size_t k = i + 1; k < inner; ++k)
          opt.values.push_back(toks[k].kind == stmt_token::punct ? toks[k].text : toks[k].raw);
        i = inner + 1;
      } else {
        // Values run up to the next "name =".
        while (i < close &&
               !(i + 1 < close && toks[i + 1].text == "=" && toks[i].kind == stmt_token::name)) {
          opt.values.push_back(toks[i].kind == stmt_token::punct ? toks[i].text : toks[i].raw);
          ++i;
        }
      }
      out.push_back(std::move(opt));
    }
    return true;
  }

  bool bind_dataset(statement_slot* sl, const std::string& text, uint16_t dir,
                    const std::vector<dataset_option>& options = {}) {
    ds_name n;
    if (!parse_ds_name(text, n)) {
      error(msg::option_value_not_valid, text);
      return false;
    }
    open_dataset* d = nullptr;
    bool exists = s.store.exists(n);
    if (dir == 1 || (dir == 5 && exists)) {
      if (!exists) {
        error(msg::data_set_missing, n.text());
        input_failed = true;
        return false;
      }
      d = s.open_input(n);
      if (d) sl->mode = kModeInput;
      if (d && !options.empty()) {
        std::string why;
        if (!apply_dataset_options(*d, options, &why)) {
          error(msg::data_option_unknown, why);
          input_failed = true;
          return false;
        }
      }
    } else {
      if (!options.empty()) {
        error(msg::data_options_input_only, n.text());
        return false;
      }
      d = s.open_output(n);
      if (d) sl->mode = kModeOutput;
    }
    if (!d) {
      ++errors;
      return false;
    }
    sl->given = 1;
    sl->word8 = reinterpret_cast<uint64_t>(&d->h);
    return true;
  }

  // A variable to resolve once the statement's data sets are open.
  struct later_var {
    statement_slot* target;
    uint16_t source;
    std::string name;
  };

  // Takes the write lock of every library that the statement's output data
  // sets name, before any data set of the step is read (see
  // library_store::reserve); false after an error message.
  bool reserve_outputs(const std::vector<token_ex>& toks, const std::vector<pending>& acts) {
    for (const pending& p : acts) {
      uint16_t kind = p.action >= 1 ? g.t6[p.action - 1] : 0;
      if (kind != kActDataSet || p.value < 0) continue;
      std::vector<uint16_t> a = args(p.action);
      if (a.size() < 2 || a[1] == 1) continue;
      ds_name n;
      if (!parse_ds_name(toks[static_cast<size_t>(p.value)].raw, n)) continue;
      // A data set that may be read or written (written when it is new, or
      // updated in place) locks only a library of the host's own: reading
      // whether it exists would take the read lock first.
      const bool maybe_input = a[1] == 5;
      std::string why;
      if (!s.store.reserve(n.library, &why, maybe_input)) {
        s.log.error(why);
        ++errors;
        return false;
      }
    }
    return true;
  }

  // What the actions of one statement share: the record they fill, the
  // VAR statement's target and the variables named before their data set.
  struct statement_actions {
    std::vector<later_var> later_vars;
    statement_record* cur = nullptr;
    statement_record* var_target = nullptr;
    uint16_t var_slot = 0;
  };
  // One action's arguments: its codes and the token it takes.
  struct action_args {
    const std::vector<token_ex>& toks;
    const pending& p;
    std::vector<uint16_t> a;
    const token_ex* v;
    bool need(size_t k) const { return a.size() >= k; }
  };

  // A new record for the statement, after the one before.
  bool begin_record(statement_actions& sa, const action_args& x) {
    if (!x.need(1)) return true;
    st.records.emplace_back();
    statement_record* r = &st.records.back();
    memset(r, 0, sizeof *r);
    std::string name = pad8(x.toks[0].text);
    memcpy(r->name, name.data(), 8);
    r->line = line > 0 && line <= UINT32_MAX ? static_cast<uint32_t>(line) : 0;
    st.slot_arrays.emplace_back(x.a[0]);
    for (auto& empty : st.slot_arrays.back()) memset(&empty, 0, sizeof empty);
    r->slots = st.slot_arrays.back().data();
    r->slot_count = x.a[0];
    if (last_record)
      last_record->next = r;
    else
      first = r;
    last_record = r;
    if (!proc) proc = r;
    sa.cur = r;
    return true;
  }
  // A value in a slot of the current record: a number, a name of at most
  // 8 characters, or a text.
  bool store_value(statement_actions& sa, const action_args& x) {
    statement_slot* sl = x.need(2) ? slot(sa.cur, x.a[0]) : nullptr;
    if (!sl || !x.v) return true;
    if (x.a[1] == 1) {
      double d = x.v->value;
      memcpy(&sl->word8, &d, 8);
    } else if (x.a[1] == 2) {
      if (x.v->raw.size() > 8) {
        error(msg::option_value_not_valid, x.v->raw);
        return true;
      }
      std::string nm = pad8(x.v->text);
      memcpy(&sl->word8, nm.data(), 8);
    } else {
      st.texts.push_back(x.v->raw);
      sl->word8 = st.texts.back().size();
      sl->word16 = reinterpret_cast<uint64_t>(st.texts.back().data());
    }
    sl->given = 1;
    return true;
  }
  // An item of a list.
  bool append_item(statement_actions& sa, const action_args& x) {
    statement_slot* sl = x.need(1) ? slot(sa.cur, x.a[0]) : nullptr;
    if (!sl || !x.v) return true;
    if (!sl->given) {
      st.item_arrays.emplace_back();
      sl->word16 = 0;
      sl->given = 1;
      // The host's list object: the item vector's index and a mark.
      uint64_t idx = st.item_arrays.size() - 1;
      memcpy(sl->pad, &idx, 5);
      sl->pad[5] = kItemListMark;
    }
    if (sl->pad[5] != kItemListMark) return true;
    uint64_t idx = 0;
    memcpy(&idx, sl->pad, 5);
    st.texts.push_back(x.v->raw);
    auto& items = st.item_arrays[idx];
    items.push_back(statement_item{st.texts.back().data(),
                                   static_cast<uint32_t>(st.texts.back().size()),
                                   x.v->kind == stmt_token::name ? 1u : 0u});
    sl->word8 = items.size();
    sl->word16 = reinterpret_cast<uint64_t>(items.data());
    return true;
  }
  // A variable of the input data set, by its number.
  bool add_variable(statement_actions& sa, const action_args& x) {
    statement_slot* sl = x.need(2) ? slot(sa.var_target, x.a[0] ? x.a[0] : sa.var_slot) : nullptr;
    if (!sl || !x.v) return true;
    if (!var_source) {
      // A data set that could not be bound has had its message.
      if (!input_failed) error(msg::no_input_data, "");
      return false;
    }
    if (!sl->given) {
      st.varnum_arrays.emplace_back();
      sl->given = 1;
      uint64_t idx = st.varnum_arrays.size() - 1;
      memcpy(sl->pad, &idx, 5);
      sl->pad[5] = kVariableListMark;
    }
    if (sl->pad[5] != kVariableListMark) return true;
    uint64_t idx = 0;
    memcpy(&idx, sl->pad, 5);
    auto& nums = st.varnum_arrays[idx];
    if (nums.size() >= x.a[1]) {
      error(msg::too_many_variables, x.toks[0].text);
      return false;
    }
    int32_t number = 0;
    for (size_t i = 0; i < var_source->vars.size(); ++i)
      if (same_name(var_source->vars[i].name, x.v->raw)) number = static_cast<int32_t>(i + 1);
    if (!number) {
      error(msg::variable_not_in_input, x.v->raw);
      return false;
    }
    nums.push_back(number);
    sl->word8 = nums.size();
    sl->word16 = reinterpret_cast<uint64_t>(nums.data());
    return true;
  }
  // A number of a list.
  bool append_number(statement_actions& sa, const action_args& x) {
    statement_slot* sl = x.need(1) ? slot(sa.cur, x.a[0]) : nullptr;
    if (!sl || !x.v) return true;
    if (!sl->given) {
      st.number_arrays.emplace_back();
      sl->given = 1;
      uint64_t idx = st.number_arrays.size() - 1;
      memcpy(sl->pad, &idx, 5);
      sl->pad[5] = kNumberListMark;
    }
    if (sl->pad[5] != kNumberListMark) return true;
    uint64_t idx = 0;
    memcpy(&idx, sl->pad, 5);
    auto& nums = st.number_arrays[idx];
    nums.push_back(x.v->value);
    sl->word8 = nums.size();
    sl->word16 = reinterpret_cast<uint64_t>(nums.data());
    return true;
  }
  // A data set, bound with its data-set options.
  bool data_set_action(statement_actions& sa, const action_args& x) {
    statement_slot* sl = x.need(2) ? slot(sa.cur, x.a[0]) : nullptr;
    if (!sl || !x.v) return true;
    std::vector<dataset_option> options;
    if (!dataset_options(x.toks, static_cast<size_t>(x.p.value), options)) return false;
    if (!bind_dataset(sl, x.v->raw, x.a[1], options)) return false;
    if (x.a[1] == 1 && !var_source) var_source = reinterpret_cast<open_dataset*>(sl->word8);
    return true;
  }
  // The input data set: the one named, or the last one created.
  bool default_input(statement_actions& sa, const action_args& x) {
    statement_slot* sl = x.need(1) ? slot(sa.cur, x.a[0]) : nullptr;
    if (!sl) return true;
    if (!sl->given) {
      if (s.last_dataset.empty()) {
        error(msg::no_input_data, "");
        return false;
      }
      if (!bind_dataset(sl, s.last_dataset, 1)) return false;
    }
    var_source = reinterpret_cast<open_dataset*>(sl->word8);
    return true;
  }

  // One action of a statement; false when the statement stops (its ERROR
  // given).
  bool act(statement_actions& sa, const std::vector<token_ex>& toks, const pending& p) {
    uint16_t kind = p.action >= 1 ? g.t6[p.action - 1] : 0;
    const action_args x{toks, p, args(p.action),
                        p.value >= 0 ? &toks[static_cast<size_t>(p.value)] : nullptr};
    const std::vector<uint16_t>& a = x.a;
    const token_ex* v = x.v;
    switch (kind) {
      case kActBegin:
        return begin_record(sa, x);
      case kActVarStatement:
        if (!proc) {
          error(msg::statement_out_of_order, toks[0].text);
          return false;
        }
        sa.var_target = proc;
        sa.var_slot = x.need(1) ? a[0] : 0;
        sa.cur = nullptr;
        return true;
      case kActFlag:
        if (sa.cur && x.need(1) && a[0] < 32)
          sa.cur->flags[a[0] / 8] |= static_cast<uint8_t>(0x80 >> (a[0] % 8));
        return true;
      case kActStore:
        return store_value(sa, x);
      case kActAppendItem:
        return append_item(sa, x);
      case kActVariables:
        return add_variable(sa, x);
      case kActCapture:
        return true;
      case kActProcRecord:
        sa.cur = proc;
        return true;
      case kActAppendNumber:
        return append_number(sa, x);
      case kActVariableOf: {
        statement_slot* sl = x.need(2) ? slot(sa.cur, a[0]) : nullptr;
        if (sl && v) sa.later_vars.push_back({sl, a[1], v->raw});
        return true;
      }
      case kActDataSet:
        return data_set_action(sa, x);
      case kActDefaultInput:
        return default_input(sa, x);
      case kActRange:
        // A high bound of 0xFFFF means no bound but the modules' own: they
        // take the number as a 32-bit integer, so a larger one is refused
        // here, named as it was written, instead of reaching them cut.
        if (x.need(2) && v &&
            (v->value < a[0] || (a[1] != 0xFFFF && v->value > a[1]) ||
             v->value > static_cast<double>(INT32_MAX))) {
          range_error(toks, static_cast<size_t>(p.value), a[0], a[1]);
          return false;
        }
        return true;
      case kActConstant: {
        statement_slot* sl = x.need(2) ? slot(sa.cur, a[0]) : nullptr;
        if (!sl) return true;
        double d = a[1];
        memcpy(&sl->word8, &d, 8);
        sl->given = 1;
        return true;
      }
      default:
        return true;
    }
  }

  // Variables of a data set named anywhere in the statement.
  void resolve_later_variables(const std::vector<later_var>& later_vars) {
    for (const later_var& lv : later_vars) {
      statement_slot* src = slot(proc, lv.source);
      int32_t number = 0;
      if (src && src->given && src->mode == kModeInput) {
        const open_dataset* d = reinterpret_cast<const open_dataset*>(src->word8);
        for (size_t i = 0; i < d->vars.size(); ++i)
          if (same_name(d->vars[i].name, lv.name)) number = static_cast<int32_t>(i + 1);
        if (!number) {
          error(msg::variable_not_in_input, lv.name);
          return;
        }
      }
      st.varnum_arrays.emplace_back(1, number);
      lv.target->given = 1;
      lv.target->word8 = 1;
      lv.target->word16 = reinterpret_cast<uint64_t>(st.varnum_arrays.back().data());
    }
  }

  // Runs the actions of one statement that matched.
  void run(const std::vector<token_ex>& toks, const std::vector<pending>& acts) {
    statement_actions sa;
    for (const pending& p : acts)
      if (!act(sa, toks, p)) return;
    resolve_later_variables(sa.later_vars);
  }
};

// The message for a statement that the grammar does not match: it names
// the token where matching went furthest, as an option or as the value of
// the option before it.
std::string statement_error(const std::vector<token_ex>& toks, size_t at,
                            const std::string& statement, const std::string& procedure) {
  const std::string in = " in the " + statement + " statement.";
  // A name that starts no statement of the procedure.
  if (at == 0) return "PROC " + procedure + " has no statement " + toks[0].text + ".";
  const token_ex& t = toks[at < toks.size() ? at : toks.size() - 1];
  if (at >= 2 && toks[at - 1].kind == stmt_token::punct && toks[at - 1].text == "=" &&
      toks[at - 2].kind == stmt_token::name)
    return t.kind == stmt_token::end ? "The option " + toks[at - 2].text + "= has no value" + in
                                     : "The value " + t.raw + " of the option " +
                                           toks[at - 2].text + "= is not valid" + in;
  if (t.kind == stmt_token::end) return "The " + statement + " statement is not complete.";
  if (t.kind == stmt_token::name) return "The option " + t.text + " is not valid" + in;
  return "The text " + t.raw + " is not valid" + in;
}

}  // namespace

// The grammars read in earlier steps of a session, with a copy of every byte
// each one was read from: a block is used again only when its header, table
// addresses, rule list and token names all still hold those bytes, so a
// module loaded again at the same address with other tables is read afresh.
struct statement_grammar_cache {
  struct entry {
    grammar_block block;
    std::vector<uint16_t> lhs;             // table 3 up to its end mark
    std::vector<uint16_t> offsets, codes;  // tables 10 and 11
    std::string name_bytes;                // each token's table 9 entry: its length, then its bytes
    grammar g;
  };
  std::vector<std::shared_ptr<const entry>> entries;
};

namespace {

constexpr size_t kMaxCachedGrammars = 8;

bool same_source(const grammar_block* b, const statement_grammar_cache::entry& e) {
  if (std::memcmp(b, &e.block, sizeof e.block) != 0) return false;
  const auto* t3 = static_cast<const uint16_t*>(b->tables[2]);
  if (std::memcmp(t3, e.lhs.data(), e.lhs.size() * sizeof(uint16_t)) != 0 ||
      t3[e.lhs.size()] != kEndOfRules)
    return false;
  const size_t tokens = e.g.tokens;
  const auto* t10 = static_cast<const uint16_t*>(b->tables[9]);
  const auto* t11 = static_cast<const uint16_t*>(b->tables[10]);
  if (std::memcmp(t10, e.offsets.data(), tokens * sizeof(uint16_t)) != 0 ||
      std::memcmp(t11, e.codes.data(), tokens * sizeof(uint16_t)) != 0)
    return false;
  const auto* t9 = static_cast<const uint8_t*>(b->tables[8]);
  size_t at = 0;
  for (size_t i = 0; i < tokens; ++i) {
    const uint8_t* p = t9 + t10[i];
    const size_t n = size_t{p[0]} + 1;
    if (at + n > e.name_bytes.size() || std::memcmp(p, e.name_bytes.data() + at, n) != 0)
      return false;
    at += n;
  }
  return at == e.name_bytes.size();
}

// The grammar of the block, read on its first use in the session; null with
// `error` when the block is unusable (an unusable block is not kept). The
// caller holds its entry, so a parse run inside a parse cannot drop it.
std::shared_ptr<const statement_grammar_cache::entry> session_grammar(session& s,
                                                                      const grammar_block* b,
                                                                      std::string* error) {
  if (!s.statement_grammars) s.statement_grammars = std::make_shared<statement_grammar_cache>();
  auto& entries = s.statement_grammars->entries;
  for (auto& e : entries)
    if (same_source(b, *e)) return e;
  auto e = std::make_shared<statement_grammar_cache::entry>();
  if (!read_grammar(b, e->g, error)) return nullptr;
  std::memcpy(&e->block, b, sizeof e->block);
  const auto* t3 = static_cast<const uint16_t*>(b->tables[2]);
  e->lhs.assign(t3, t3 + e->g.rules);
  const auto* t10 = static_cast<const uint16_t*>(b->tables[9]);
  const auto* t11 = static_cast<const uint16_t*>(b->tables[10]);
  e->offsets.assign(t10, t10 + e->g.tokens);
  e->codes.assign(t11, t11 + e->g.tokens);
  const auto* t9 = static_cast<const uint8_t*>(b->tables[8]);
  for (size_t i = 0; i < e->g.tokens; ++i) {
    const uint8_t* p = t9 + t10[i];
    e->name_bytes.append(reinterpret_cast<const char*>(p), size_t{p[0]} + 1);
  }
  if (entries.size() == kMaxCachedGrammars) entries.erase(entries.begin());
  entries.push_back(e);
  return e;
}

}  // namespace

bool tokenize_statement(const std::string& text, std::vector<stmt_token>& out, std::string* error) {
  std::vector<token_ex> t;
  if (!tokenize(text, t, error)) return false;
  out.assign(t.begin(), t.end());
  return true;
}

uint32_t parse_step_statements(session& s, step& st, const grammar_block* block,
                               proc_step_state* state, uint32_t mode) {
  std::string err;
  const auto entry = session_grammar(s, block, &err);
  if (!entry) {
    s.log.error("The statement grammar of the procedure is not usable: " + err + ".");
    state->error_count = 1;
    return kRcFailure;
  }
  const grammar& g = entry->g;
  builder b{s, st, g};
  bool first_statement = true;
  const std::string where_before = s.log.where();
  // The libraries that the step writes are locked before it reads any.
  for (size_t n = 0; n < st.statements.size(); ++n) {
    std::vector<token_ex> toks;
    if (!tokenize(st.statements[n], toks, &err)) continue;
    matcher m{g, toks, {}, -1, false};
    size_t pos = 0;
    if (!m.nonterminal(0, pos, 0) || toks[pos].kind != stmt_token::end) continue;
    if (!b.reserve_outputs(toks, m.acts)) {
      state->first = nullptr;
      state->error_count = b.errors;
      return kRcOk;
    }
  }
  for (size_t n = 0; n < st.statements.size(); ++n) {
    const std::string& text = st.statements[n];
    // Errors of a statement name its own line.
    b.line = n < st.statement_lines.size() ? st.statement_lines[n] : 0;
    if (n < st.statement_lines.size())
      s.log.set_where("line " + std::to_string(st.statement_lines[n]) + ", PROC " + st.procedure);
    std::vector<token_ex> toks;
    if (!tokenize(text, toks, &err)) {
      b.error(msg::statement_out_of_order, text + " (" + err + ")");
      continue;
    }
    if (mode & 2) {
      std::string line = "Statement tokens:";
      for (auto& t : toks) line += " [" + t.text + "]";
      s.log.note(line);
    }
    // The step begins with the procedure statement, named after the procedure.
    if (first_statement && (toks[0].kind != stmt_token::name || toks[0].text != st.procedure)) {
      b.error(msg::statement_out_of_order, text);
      break;
    }
    const bool procedure_statement = first_statement;
    first_statement = false;
    matcher m{g, toks, {}, -1, false};
    size_t pos = 0;
    if (!m.nonterminal(0, pos, 0) || toks[pos].kind != stmt_token::end) {
      if (toks[pos].kind != stmt_token::end && pos > m.furthest) m.furthest = pos;
      s.log.error(statement_error(toks, m.furthest,
                                  procedure_statement ? "PROC " + st.procedure : toks[0].text,
                                  st.procedure));
      ++b.errors;
      // The statements after a procedure statement that failed belong to no
      // procedure: their errors would only repeat this one.
      if (procedure_statement) break;
      continue;
    }
    if (mode & 1)
      s.log.note("Statement " + toks[0].text + ": " + std::to_string(m.acts.size()) + " actions.");
    b.run(toks, m.acts);
  }
  s.log.set_where(where_before);
  if (!b.first && b.errors == 0) {
    ++b.errors;
    s.log.error("No procedure statement was parsed.");
  }
  state->first = b.first;
  state->error_count = b.errors;
  return kRcOk;
}

}  // namespace qel
