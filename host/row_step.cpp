// The row-processing step (DATA ... SET ... RUN) and the services of
// function modules. See row_step.h.
#include "row_step.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "job.h"
#include "module_loader.h"
#include "text_util.h"

namespace qel {

namespace {

std::map<std::string, std::string>& function_map() {
  static std::map<std::string, std::string> m = {{"LXSCORE", "quorinel"}, {"TERMRATE", "zelbarot"}};
  return m;
}

// ---- call sites and their services

constexpr size_t kSiteSlots = 64;
constexpr double kMaxArrayElements = 100000;  // elements of one ARRAY

// What the program text tells about one argument of a call, before any row.
struct argument_info {
  int type = kArgNumber;  // kArgText or kArgNumber
  int var = -1;           // a numeric variable given by name
  int array = -1;         // an array element given
  bool constant_subscript = false;
  double subscript = 0;
  bool constant = false;  // a number given as such
  double value = 0;
};

struct call_site {
  function_callback_fn callback = nullptr;
  loaded_module* module = nullptr;
  const function_signature* signature = nullptr;
  std::string function;
  std::vector<argument_info> arguments;
  function_argument_block block{};
  std::map<std::string, uint32_t> keys;  // storage key -> slot
  void* slots[kSiteSlots] = {};
  void** table[1] = {slots};
  std::vector<end_step_callback_fn> end_callbacks;
};

call_site* g_current_site = nullptr;              // the call being made or ended
std::vector<call_site*>* g_step_sites = nullptr;  // call sites of the running step

call_site* site_of(void* context) {
  if (!context) return g_current_site;
  if (!g_step_sites) return nullptr;
  for (call_site* c : *g_step_sites)
    if (c == context) return c;
  return nullptr;
}

// svc::find_call_site_storage (context, kind, key, key length, &block, &index): finds the storage
// a call site keeps under a key.
uint32_t s30_166_find_storage(void* context, uint32_t, const char* key, uint32_t length,
                              void*** block, uint32_t* index) {
  call_site* c = site_of(context);
  if (!c || !key || !block || !index) return kRcBadArgument;
  auto it = c->keys.find(std::string(key, length));
  if (it == c->keys.end()) return kRcNoCallSiteStorage;
  *block = reinterpret_cast<void**>(c->table);
  *index = it->second;
  return kRcOk;
}

// svc::make_call_site_storage (context, kind, key, key length, &index): makes storage under a key.
uint32_t s30_164_make_storage(void* context, uint32_t, const char* key, uint32_t length,
                              uint32_t* index) {
  call_site* c = site_of(context);
  if (!c || !key || !index) return kRcBadArgument;
  std::string k(key, length);
  auto it = c->keys.find(k);
  if (it == c->keys.end()) {
    if (c->keys.size() >= kSiteSlots) return kRcNoMemory;
    it = c->keys.emplace(k, static_cast<uint32_t>(c->keys.size())).first;
  }
  *index = it->second;
  return kRcOk;
}

// svc::store_call_site (context, index, pointer): stores the pointer kept under an index.
uint32_t s0_192_store(void* context, uint32_t index, void* pointer) {
  call_site* c = site_of(context);
  if (!c || (index >> 16) != 0 || (index & 0xFFFF) >= kSiteSlots) return kRcBadArgument;
  c->slots[index & 0xFFFF] = pointer;
  return kRcOk;
}

// svc::at_step_end (callback): to be called once when the step ends.
uint32_t s30_120_at_end(end_step_callback_fn callback) {
  if (!g_current_site || !callback) return kRcBadArgument;
  g_current_site->end_callbacks.push_back(callback);
  return kRcOk;
}

// ---- the step's program

struct token {
  enum kind_t { name, string, number, punct, end } kind = end;
  std::string text;  // names upper case
  double value = 0;
  std::string raw;  // names as written
};

bool tokenize(const std::string& s, std::vector<token>& out, std::string* error) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (isspace(c)) {
      ++i;
    } else if (isalpha(c) || c == '_') {
      size_t b = i;
      while (i < s.size() && (isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      out.push_back({token::name, upper(s.substr(b, i - b)), 0, s.substr(b, i - b)});
    } else if (isdigit(c) ||
               (c == '.' && i + 1 < s.size() && isdigit(static_cast<unsigned char>(s[i + 1])))) {
      char* e = nullptr;
      double v = strtod(s.c_str() + i, &e);
      size_t n = static_cast<size_t>(e - (s.c_str() + i));
      out.push_back({token::number, s.substr(i, n), v, ""});
      i += n;
    } else if (c == '"' || c == '\'') {
      std::string t;
      size_t j = i + 1;
      for (;;) {
        if (j >= s.size()) {
          *error = "a quoted string is not closed";
          return false;
        }
        if (s[j] == static_cast<char>(c)) {
          if (j + 1 < s.size() && s[j + 1] == static_cast<char>(c)) {
            t.push_back(static_cast<char>(c));  // a doubled quote stands for one
            j += 2;
            continue;
          }
          break;
        }
        t.push_back(s[j++]);
      }
      out.push_back({token::string, t, 0, ""});
      i = j + 1;
    } else if (strchr("=(),{}[]-.+", c)) {
      out.push_back({token::punct, std::string(1, static_cast<char>(c)), 0, ""});
      ++i;
    } else {
      *error = std::string("the character '") + static_cast<char>(c) + "' is not expected";
      return false;
    }
  }
  out.push_back({token::end, "", 0, ""});
  return true;
}

// A message of the host's catalog 1 with its argument.
std::string format_text_msg(message_id m, const std::string& arg) {
  const catalog_entry* e = find_message(m);
  return e ? format_text(e->format, arg.c_str()) : arg;
}

// The data-set options in parentheses from t[p] on (SET name(KEEP=a b
// RENAME=(x=y) FIRSTOBS=2 OBS=10)), as the procedures take them; nothing
// when t[p] ends the statement.
bool set_options(const std::vector<token>& t, size_t p, std::vector<dataset_option>& out,
                 std::string* error) {
  out.clear();
  if (t[p].kind == token::end) return true;
  auto is = [&](size_t i, const char* x) { return t[i].kind == token::punct && t[i].text == x; };
  auto value = [&](size_t i) { return t[i].kind == token::name ? t[i].raw : t[i].text; };
  ++p;  // the "("
  while (!is(p, ")")) {
    if (t[p].kind == token::end) {
      *error = "the data set options of SET are not closed with ')'";
      return false;
    }
    if (t[p].kind != token::name || !is(p + 1, "=")) {
      *error = "a data set option of SET is expected at " + value(p);
      return false;
    }
    dataset_option o;
    o.name = t[p].text;
    p += 2;
    if (is(p, "(")) {
      for (++p; !is(p, ")"); ++p) {
        if (t[p].kind == token::end) {
          *error = "the value of " + o.name + "= is not closed with ')'";
          return false;
        }
        o.values.push_back(value(p));
      }
      ++p;
    } else {
      while (t[p].kind != token::end && !is(p, ")") &&
             !(t[p].kind == token::name && is(p + 1, "="))) {
        o.values.push_back(value(p));
        ++p;
      }
    }
    out.push_back(std::move(o));
  }
  if (t[p + 1].kind != token::end) {
    *error = "SET has more than one data set and its options";
    return false;
  }
  return true;
}

struct pdv_var {
  std::string name;  // as written first
  int type = 1;      // 1 numeric, 2 character
  uint32_t width = 8;
  double* number = nullptr;
  std::string text;
  bool dropped = false;
  bool from_input = false;
  size_t input_column = 0;
};

struct array_def {
  std::string name;
  std::vector<double> values;  // contiguous: a function may write several elements
  std::vector<int> vars;       // empty for a temporary array
};

struct expr {
  enum kind_t { number, text, missing, var, element, dim, call } kind = missing;
  double value = 0;
  std::string str;
  int index = -1;          // variable, array or call site
  std::vector<expr> args;  // element: the subscript; call: the arguments
};

struct stmt {
  enum kind_t { assign, loop } kind = assign;
  int target_var = -1;
  int target_array = -1;
  expr subscript;
  expr value;
  int loop_var = -1;
  expr from, to;
  std::vector<stmt> body;
};

struct program {
  session& s;
  std::vector<pdv_var> vars;
  std::map<std::string, int> var_index;
  std::deque<double> scalars;
  std::vector<std::unique_ptr<array_def>> arrays;
  std::map<std::string, int> array_index;
  std::vector<std::unique_ptr<call_site>> sites;
  std::vector<stmt> body;
  std::string error;

  int find_var(const std::string& name) const {
    auto it = var_index.find(upper(name));
    return it == var_index.end() ? -1 : it->second;
  }
  int add_var(const std::string& name, int type, uint32_t width) {
    int i = find_var(name);
    if (i >= 0) return i;
    pdv_var v;
    v.name = name;
    v.type = type;
    v.width = width;
    if (type == 1) {
      scalars.push_back(missing_value());
      v.number = &scalars.back();
    }
    vars.push_back(std::move(v));
    var_index[upper(name)] = static_cast<int>(vars.size()) - 1;
    return static_cast<int>(vars.size()) - 1;
  }
  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  // ---- parsing
  bool parse_expr(const std::vector<token>& t, size_t& p, expr& e);
  // ARRAY name[n] _TEMPORARY_ or v1-vn: an array of numbers.
  bool parse_array(const std::vector<token>& t);
  bool parse_statement(const std::vector<token>& t, std::vector<stmt>& into,
                       std::vector<std::vector<stmt>*>& open, std::vector<stmt*>& loops);
};

bool program::parse_expr(const std::vector<token>& t, size_t& p, expr& e) {
  const token& a = t[p];
  if (a.kind == token::number) {
    e.kind = expr::number;
    e.value = a.value;
    ++p;
    return true;
  }
  if (a.kind == token::punct && a.text == "-" && t[p + 1].kind == token::number) {
    e.kind = expr::number;
    e.value = -t[p + 1].value;
    p += 2;
    return true;
  }
  if (a.kind == token::punct && a.text == ".") {
    e.kind = expr::missing;
    ++p;
    return true;
  }
  if (a.kind == token::string) {
    e.kind = expr::text;
    e.str = a.text;
    ++p;
    return true;
  }
  if (a.kind != token::name) return fail("an expression is expected");
  std::string name = a.text;
  std::string raw = a.raw;
  ++p;
  if (t[p].kind == token::punct && t[p].text == "(") {
    ++p;
    if (name == "DIM") {
      if (t[p].kind != token::name || !array_index.count(t[p].text) || t[p + 1].text != ")")
        return fail("DIM needs the name of an array");
      e.kind = expr::dim;
      e.index = array_index[t[p].text];
      p += 2;
      return true;
    }
    auto fm = function_map().find(name);
    if (fm == function_map().end()) return fail("the function " + name + " is not known");
    e.kind = expr::call;
    e.str = name;
    while (!(t[p].kind == token::punct && t[p].text == ")")) {
      expr arg;
      if (!parse_expr(t, p, arg)) return false;
      e.args.push_back(std::move(arg));
      if (t[p].kind == token::punct && t[p].text == ",") {
        ++p;
      } else if (!(t[p].kind == token::punct && t[p].text == ")")) {
        return fail("a ',' or ')' is expected in the call of " + name);
      }
    }
    ++p;
    if (e.args.size() > kMaxFunctionArguments)
      return fail("the call of " + name + " has too many arguments");
    auto site = std::make_unique<call_site>();
    site->function = name;
    for (const expr& x : e.args) {
      argument_info info;
      bool text = x.kind == expr::text ||
                  (x.kind == expr::var && vars[static_cast<size_t>(x.index)].type == 2);
      info.type = text ? kArgText : kArgNumber;
      if (x.kind == expr::var && !text) info.var = x.index;
      if (x.kind == expr::element) {
        info.array = x.index;
        info.constant_subscript = x.args[0].kind == expr::number;
        info.subscript = x.args[0].value;
      }
      info.constant = x.kind == expr::number;
      info.value = x.value;
      site->arguments.push_back(info);
    }
    e.index = static_cast<int>(sites.size());
    sites.push_back(std::move(site));
    return true;
  }
  if (t[p].kind == token::punct && (t[p].text == "{" || t[p].text == "[")) {
    auto it = array_index.find(name);
    if (it == array_index.end()) return fail(name + " is not an array");
    const char* close = t[p].text == "{" ? "}" : "]";
    ++p;
    expr sub;
    if (!parse_expr(t, p, sub)) return false;
    if (!(t[p].kind == token::punct && t[p].text == close))
      return fail("the subscript of " + name + " is not closed");
    ++p;
    e.kind = expr::element;
    e.index = it->second;
    e.args.push_back(std::move(sub));
    return true;
  }
  if (name == "NULL") {
    e.kind = expr::missing;
    return true;
  }
  int v = find_var(name);
  if (v < 0) v = add_var(raw, 1, 8);  // a variable not yet set is missing
  e.kind = expr::var;
  e.index = v;
  return true;
}

bool program::parse_array(const std::vector<token>& t) {
  std::string name = t[1].text;
  size_t p = 2;
  if (!(t[p].kind == token::punct && (t[p].text == "[" || t[p].text == "{")) ||
      t[p + 1].kind != token::number ||
      !(t[p + 2].kind == token::punct && (t[p + 2].text == "]" || t[p + 2].text == "}")))
    return fail("ARRAY needs a name and a size in brackets");
  double n = t[p + 1].value;
  if (n < 1 || n > kMaxArrayElements || n != std::floor(n))
    return fail("the size of array " + name + " must be a whole number from 1 to " +
                std::to_string(static_cast<long>(kMaxArrayElements)));
  p += 3;
  auto a = std::make_unique<array_def>();
  a->name = name;
  a->values.assign(static_cast<size_t>(n), missing_value());
  if (t[p].kind == token::name && t[p].text == "_TEMPORARY_") {
    ++p;
  } else if (t[p].kind == token::name && t[p + 1].kind == token::punct && t[p + 1].text == "-" &&
             t[p + 2].kind == token::name) {
    // v1-vn: a common stem and the numbers from the first to the last;
    // a number has at most nine digits, so the list stays countable.
    constexpr size_t kMaxDigits = 9;
    auto split = [](const std::string& x, std::string& stem, long& num) {
      size_t k = x.size();
      while (k > 0 && isdigit(static_cast<unsigned char>(x[k - 1]))) --k;
      if (k == x.size() || k == 0) return false;
      stem = x.substr(0, k);
      if (x.size() - k > kMaxDigits) return false;
      num = strtol(x.c_str() + k, nullptr, 10);
      return true;
    };
    std::string s1, s2;
    long n1 = 0, n2 = 0;
    if (!split(t[p].raw, s1, n1) || !split(t[p + 2].raw, s2, n2))
      return fail("the variable list of array " + name +
                  " needs names that end in a number of at most " + std::to_string(kMaxDigits) +
                  " digits");
    if (upper(s1) != upper(s2) || n2 - n1 + 1 != static_cast<long>(n))
      return fail("the variable list of array " + name + " does not match its size");
    a->vars.assign(a->values.size(), -1);
    for (size_t k = 0; k < a->values.size(); ++k) {
      std::string vn = s1 + std::to_string(n1 + static_cast<long>(k));
      if (find_var(vn) >= 0) return fail("the array variable " + vn + " already exists");
      pdv_var v;
      v.name = vn;
      v.number = &a->values[k];
      vars.push_back(v);
      var_index[upper(vn)] = static_cast<int>(vars.size()) - 1;
      a->vars[k] = static_cast<int>(vars.size()) - 1;
    }
    p += 3;
  } else {
    return fail("ARRAY " + name + " needs _TEMPORARY_ or a variable list v1-vn");
  }
  if (t[p].kind != token::end) return fail("ARRAY " + name + " has more than expected");
  if (array_index.count(name)) return fail("the array " + name + " is defined twice");
  array_index[name] = static_cast<int>(arrays.size());
  arrays.push_back(std::move(a));
  return true;
}

bool program::parse_statement(const std::vector<token>& t, std::vector<stmt>& into,
                              std::vector<std::vector<stmt>*>& open, std::vector<stmt*>& loops) {
  (void)into;
  std::vector<stmt>& target = *open.back();
  const std::string& head = t[0].text;
  if (t[0].kind == token::name && head == "ARRAY" && t[1].kind == token::name)
    return parse_array(t);
  if (t[0].kind == token::name && head == "DROP") {
    for (size_t p = 1; t[p].kind == token::name; ++p) {
      int v = find_var(t[p].text);
      if (v < 0) v = add_var(t[p].raw, 1, 8);
      vars[static_cast<size_t>(v)].dropped = true;
    }
    return true;
  }
  if (t[0].kind == token::name && head == "DO" && t[1].kind == token::name && t[2].text == "=") {
    stmt d;
    d.kind = stmt::loop;
    d.loop_var = find_var(t[1].text);
    if (d.loop_var < 0) d.loop_var = add_var(t[1].raw, 1, 8);
    if (vars[static_cast<size_t>(d.loop_var)].type != 1)
      return fail("the loop variable must be numeric");
    size_t p = 3;
    if (!parse_expr(t, p, d.from)) return false;
    if (!(t[p].kind == token::name && t[p].text == "TO")) return fail("DO needs TO");
    ++p;
    if (!parse_expr(t, p, d.to)) return false;
    if (t[p].kind != token::end) return fail("DO has more than expected");
    target.push_back(std::move(d));
    loops.push_back(&target.back());
    open.push_back(&target.back().body);
    return true;
  }
  if (t[0].kind == token::name && head == "END" && t[1].kind == token::end) {
    if (loops.empty()) return fail("END without DO");
    loops.pop_back();
    open.pop_back();
    return true;
  }
  // assignment
  stmt a;
  size_t p = 0;
  if (t[0].kind != token::name) return fail("a statement is not valid");
  if (t[1].kind == token::punct && (t[1].text == "{" || t[1].text == "[")) {
    expr el;
    if (!parse_expr(t, p, el)) return false;
    a.target_array = el.index;
    a.subscript = std::move(el.args[0]);
  } else {
    a.target_var = find_var(t[0].text);
    p = 1;
  }
  if (!(t[p].kind == token::punct && t[p].text == "="))
    return fail("the statement " + head + " is not known");
  ++p;
  if (!parse_expr(t, p, a.value)) return false;
  if (t[p].kind != token::end) return fail("the assignment to " + head + " has more than expected");
  if (a.target_array < 0 && a.target_var < 0) {
    bool is_text =
        a.value.kind == expr::text ||
        (a.value.kind == expr::var && vars[static_cast<size_t>(a.value.index)].type == 2);
    uint32_t width = a.value.kind == expr::text
                         ? static_cast<uint32_t>(std::max<size_t>(1, a.value.str.size()))
                     : is_text ? vars[static_cast<size_t>(a.value.index)].width
                               : 8;
    a.target_var = add_var(t[0].raw, is_text ? 2 : 1, width);
  }
  target.push_back(std::move(a));
  return true;
}

// ---- checking the calls against the functions' declarations

std::string argument_label(const call_site& c, size_t i) {
  const function_signature& g = *c.signature;
  std::string label = "argument " + std::to_string(i + 1) + " of " + c.function;
  if (g.names && i < g.count && g.names[i] && *g.names[i])
    label += std::string(" (") + g.names[i] + ")";
  return label;
}

// The number of cells an output parameter writes, from the value of the
// argument that gives it (missing or negative: none).
double cells_of(double value) {
  if (std::isnan(value) || value < 1) return 0;
  return std::trunc(value);
}

// Checks a function's declarations before they are used.
bool signature_is_valid(const function_signature* g) {
  if (!g || !g->params || g->count > kMaxFunctionArguments || g->required > g->count) return false;
  for (uint32_t i = 0; i < g->count; ++i) {
    const function_parameter& p = g->params[i];
    if (p.type < kArgText || p.type > kArgAny) return false;
    if (p.type == kArgOutput) {
      uint32_t from = p.cells_argument;
      if ((p.cells == 0) == (from == 0)) return false;  // exactly one of the two
      if (from && (from > g->count || from > g->required || g->params[from - 1].type != kArgNumber))
        return false;
    }
  }
  return true;
}

// Checks one call of the program against its function's declarations:
// the number of arguments, their types, outputs that are variables or array
// elements, and, where the program text fixes them, the room of an output.
bool check_call_site(const program& pr, const call_site& c, std::string& err) {
  const function_signature& g = *c.signature;
  size_t n = c.arguments.size();
  if (n < g.required || n > g.count) {
    err = c.function + " takes " +
          (g.required == g.count ? std::to_string(g.count)
                                 : std::to_string(g.required) + " to " + std::to_string(g.count)) +
          " arguments; " + std::to_string(n) + (n == 1 ? " is" : " are") + " given.";
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const function_parameter& p = g.params[i];
    const argument_info& a = c.arguments[i];
    if (p.type == kArgText && a.type != kArgText) {
      err = "The " + argument_label(c, i) + " must be a character value; a number is given";
      // A misspelt name is a new numeric variable of its own.
      if (a.var >= 0 && !pr.vars[static_cast<size_t>(a.var)].from_input)
        err += " (" + pr.vars[static_cast<size_t>(a.var)].name +
               " is a new numeric variable, not one of the input data set)";
      err += ".";
      return false;
    }
    if ((p.type == kArgNumber || p.type == kArgOutput) && a.type != kArgNumber) {
      err = "The " + argument_label(c, i) + " must be numeric; a character value is given.";
      return false;
    }
    if (p.type != kArgOutput) continue;
    if (a.var < 0 && a.array < 0) {
      err = "The " + argument_label(c, i) +
            " receives the function's results: it must be a numeric variable or an array "
            "element.";
      return false;
    }
    double room = -1, need = -1;
    if (a.var >= 0) room = 1;
    if (a.array >= 0 && a.constant_subscript) {
      double size = static_cast<double>(pr.arrays[static_cast<size_t>(a.array)]->values.size());
      if (!(a.subscript >= 1 && a.subscript <= size)) {
        err = "The subscript of the " + argument_label(c, i) + " is out of range.";
        return false;
      }
      room = size - std::floor(a.subscript) + 1;
    }
    if (p.cells) need = p.cells;
    if (p.cells_argument) {
      const argument_info& from = c.arguments[p.cells_argument - 1];
      if (from.constant) need = cells_of(from.value);
    }
    if (room >= 0 && need > room) {
      err = "The " + argument_label(c, i) + " has room for " + std::to_string(long(room)) +
            (room == 1 ? " number" : " numbers") + "; " + c.function + " writes " +
            std::to_string(long(need)) + ".";
      return false;
    }
  }
  return true;
}

// ---- running

struct runner {
  program& pr;
  std::deque<std::string> arg_texts;
  std::deque<char_argument> arg_descs;
  std::vector<double> arg_numbers;
  std::string error;

  bool eval_number(const expr& e, double& out);
  bool eval(const expr& e, double& num, std::string& text, bool& is_text);
  bool call(const expr& e, double& out);
  bool exec(const std::vector<stmt>& list);
};

bool runner::eval(const expr& e, double& num, std::string& text, bool& is_text) {
  is_text = false;
  switch (e.kind) {
    case expr::number:
      num = e.value;
      return true;
    case expr::missing:
      num = missing_value();
      return true;
    case expr::text:
      text = e.str;
      is_text = true;
      return true;
    case expr::var: {
      const pdv_var& v = pr.vars[static_cast<size_t>(e.index)];
      if (v.type == 2) {
        text = v.text;
        is_text = true;
      } else {
        num = *v.number;
      }
      return true;
    }
    case expr::dim:
      num = static_cast<double>(pr.arrays[static_cast<size_t>(e.index)]->values.size());
      return true;
    case expr::element: {
      double sub = 0;
      if (!eval_number(e.args[0], sub)) return false;
      const array_def& a = *pr.arrays[static_cast<size_t>(e.index)];
      if (!(sub >= 1 && sub <= static_cast<double>(a.values.size()))) {
        error = "the subscript of array " + a.name + " is out of range";
        return false;
      }
      num = a.values[static_cast<size_t>(sub) - 1];
      return true;
    }
    case expr::call:
      return call(e, num);
  }
  return false;
}

bool runner::eval_number(const expr& e, double& out) {
  std::string t;
  bool is_text = false;
  if (!eval(e, out, t, is_text)) return false;
  if (is_text) {
    error = "a number is expected where a text is given";
    return false;
  }
  return true;
}

bool runner::call(const expr& e, double& out) {
  call_site& c = *pr.sites[static_cast<size_t>(e.index)];
  const function_signature& g = *c.signature;
  function_argument_block& b = c.block;
  b.call_site = &c;
  b.count = static_cast<uint32_t>(e.args.size());
  arg_texts.clear();
  arg_descs.clear();
  arg_numbers.assign(e.args.size(), 0);
  for (size_t i = 0; i < e.args.size(); ++i) {
    const expr& a = e.args[i];
    const uint32_t type = g.params[i].type;
    if (type == kArgOutput) {
      // The callee writes this element (a variable: one cell) and, as many
      // as the array holds, those after it.
      double* cell = nullptr;
      uint32_t room = 1;
      if (a.kind == expr::element) {
        double sub = 0;
        if (!eval_number(a.args[0], sub)) return false;
        array_def& arr = *pr.arrays[static_cast<size_t>(a.index)];
        if (!(sub >= 1 && sub <= static_cast<double>(arr.values.size()))) {
          error = "the subscript of array " + arr.name + " is out of range";
          return false;
        }
        size_t at = static_cast<size_t>(sub) - 1;
        cell = &arr.values[at];
        room = static_cast<uint32_t>(arr.values.size() - at);
      } else {
        cell = pr.vars[static_cast<size_t>(a.index)].number;
      }
      b.args[i] = {cell, room, kArgNumber};
      continue;
    }
    double num = 0;
    std::string text;
    bool is_text = false;
    if (!eval(a, num, text, is_text)) return false;
    if (is_text) {
      if (text.size() > 65535) {
        error = "an argument of " + c.function + " is longer than 65535 bytes";
        return false;
      }
      arg_texts.push_back(text);
      arg_texts.back().push_back('\0');  // room for the callee's NUL
      char_argument d{};
      d.length = static_cast<uint16_t>(text.size());
      d.text = arg_texts.back().data();
      arg_descs.push_back(d);
      b.args[i] = {&arg_descs.back(), 0, kArgText};
    } else {
      // A copy: the callee cannot change a variable it only reads.
      arg_numbers[i] = num;
      b.args[i] = {&arg_numbers[i], 1, kArgNumber};
    }
  }
  for (size_t i = e.args.size(); i < kMaxFunctionArguments; ++i) b.args[i] = {nullptr, 0, 0};
  // The room of every output against what the callee will write.
  for (size_t i = 0; i < e.args.size(); ++i) {
    const function_parameter& p = g.params[i];
    if (p.type != kArgOutput) continue;
    double need = p.cells ? p.cells : cells_of(arg_numbers[p.cells_argument - 1]);
    if (need > b.args[i].cells) {
      error = "the " + argument_label(c, i) + " has room for " + std::to_string(b.args[i].cells) +
              (b.args[i].cells == 1 ? " number" : " numbers") + "; " + c.function + " writes " +
              std::to_string(static_cast<long>(need));
      return false;
    }
  }
  double result = 0;
  int errors_before = pr.s.log.errors();
  g_current_site = &c;
  uint32_t rc = c.callback(&b, &result);
  g_current_site = nullptr;
  // A failure the callee returns or reports in the log fails the step.
  if (((rc & kRcFailure) != 0 && rc != kRcSuccessNote) || pr.s.log.errors() > errors_before) {
    error = "the function " + c.function + " failed";
    return false;
  }
  out = result;
  return true;
}

bool runner::exec(const std::vector<stmt>& list) {
  for (const stmt& s : list) {
    if (s.kind == stmt::loop) {
      double from = 0, to = 0;
      if (!eval_number(s.from, from) || !eval_number(s.to, to)) return false;
      double* v = pr.vars[static_cast<size_t>(s.loop_var)].number;
      for (*v = from; *v <= to; *v += 1)
        if (!exec(s.body)) return false;
      continue;
    }
    double num = 0;
    std::string text;
    bool is_text = false;
    if (!eval(s.value, num, text, is_text)) return false;
    if (s.target_array >= 0) {
      double sub = 0;
      if (!eval_number(s.subscript, sub)) return false;
      array_def& arr = *pr.arrays[static_cast<size_t>(s.target_array)];
      if (is_text) {
        error = "the array " + arr.name + " cannot take a text";
        return false;
      }
      if (!(sub >= 1 && sub <= static_cast<double>(arr.values.size()))) {
        error = "the subscript of array " + arr.name + " is out of range";
        return false;
      }
      arr.values[static_cast<size_t>(sub) - 1] = num;
      continue;
    }
    pdv_var& v = pr.vars[static_cast<size_t>(s.target_var)];
    if ((v.type == 2) != is_text) {
      error = "the variable " + v.name + " cannot take a value of the other type";
      return false;
    }
    if (is_text)
      v.text = text.substr(0, char_cut(text, v.width, pr.s.session_encoding()));
    else
      *v.number = num;
  }
  return true;
}

// Reads the statements of an included file into `out`.
bool include_file(session& s, const std::string& rest, std::vector<std::string>& out) {
  std::vector<token> t;
  std::string err;
  std::string text;
  bool from_entry = false;
  std::string source;  // for messages
  // %INCLUDE LIB.CATALOG.ENTRY.TYPE reads a catalog entry of a library.
  if (tokenize(rest, t, &err) && t.size() >= 8 && t[0].kind == token::name &&
      t[7].kind == token::end) {
    std::string dotted;
    bool ok = true;
    for (size_t i = 0; i < 7; ++i) {
      ok = ok && (i % 2 == 0 ? t[i].kind == token::name : t[i].text == ".");
      dotted += t[i].text;
    }
    entry_name n;
    if (ok && parse_entry_name(dotted, n)) {
      if (!s.store.get_entry(n, text, &err)) {
        s.log.error(err);
        return false;
      }
      from_entry = true;
      source = "The catalog entry " + n.text();
    }
  }
  if (!from_entry && (t.size() < 2 || t[0].kind != token::string || t[1].kind != token::end)) {
    s.log.error("%INCLUDE needs one quoted file name or a catalog entry LIB.CATALOG.ENTRY.TYPE.");
    return false;
  }
  if (!from_entry) {
    source = "The file " + t[0].text;
    if (!read_whole_file(t[0].text, text)) {
      s.log.error(source + " cannot be read.");
      return false;
    }
  }
  std::vector<std::string> stmts;
  if (!split_statements(text, stmts, &err)) {
    s.log.error(source + " cannot be read: " + err + ".");
    return false;
  }
  for (std::string& x : stmts) {
    size_t b = x.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) continue;
    std::string head = upper(x.substr(b, 4));
    if (head == "RUN" && x.find_first_not_of(" \t\r\n", b + 3) == std::string::npos) continue;
    out.push_back(x.substr(b));
  }
  return true;
}

}  // namespace

void map_function(const std::string& name, const std::string& module) {
  function_map()[upper(name)] = module;
}

const std::vector<session::service_entry>& function_services() {
  static const std::vector<session::service_entry> list = {
      session::service(svc::store_call_site, s0_192_store, "store a call site's pointer"),
      session::service(svc::at_step_end, s30_120_at_end, "register an end-of-step callback"),
      session::service(svc::make_call_site_storage, s30_164_make_storage, "make call-site storage"),
      session::service(svc::find_call_site_storage, s30_166_find_storage, "find call-site storage"),
  };
  return list;
}

namespace {

// The functions' modules and callbacks, once per function.
struct resolved_function {
  loaded_module* module;
  function_callback_fn callback;
  const function_signature* signature;
};

// One DATA step, from its statements to its end: each step below returns
// false after logging its ERROR.
struct row_step_run {
  session& s;
  const std::vector<std::string>& statements;
  program pr{s, {}, {}, {}, {}, {}, {}, {}, {}};
  std::vector<token> t{};
  std::string err{};
  ds_name out_name{}, in_name{};
  std::vector<std::string> body{};
  bool have_set = false;
  std::vector<dataset_option> in_options{};
  open_dataset in_view{};
  int row_counter = 0;
  std::map<std::string, resolved_function> resolved{};
  std::vector<variable> out_vars{};
  std::vector<int> out_map{};
  step st{};
  std::unique_ptr<table_reader> reader{};
  std::vector<call_site*> site_list{};
  int64_t rows = 0;

  bool parse_output_name();
  bool expand_includes();
  bool take_set();
  bool parse_body();
  const resolved_function* resolve(const std::string& function);
  bool resolve_functions();
  bool plan_output();
  bool start();
  bool read_rows();
  bool end_callbacks();
};

// The DATA statement names the output.
bool row_step_run::parse_output_name() {
  if (statements.empty() || !tokenize(statements[0], t, &err) || t[0].kind != token::name ||
      !(t[1].kind == token::end ||
        (t[1].text == "." && t[2].kind == token::name && t[3].kind == token::end))) {
    s.log.error("DATA needs the name of the output data set.");
    return false;
  }
  std::string out_text = t[0].text + (t[1].kind == token::end ? "" : "." + t[2].text);
  if (!parse_ds_name(out_text, out_name)) {
    s.log.error("The data set name " + out_text + " is not valid.");
    return false;
  }
  return true;
}

bool row_step_run::expand_includes() {
  for (size_t i = 1; i < statements.size(); ++i) {
    const std::string& x = statements[i];
    if (upper(x.substr(0, 8)) == "%INCLUDE") {
      if (!include_file(s, x.substr(8), body)) return false;
    } else {
      body.push_back(x);
    }
  }
  return true;
}

// SET: the input and the view that its data-set options make of its
// variables, which become the step's first variables.
bool row_step_run::take_set() {
  std::string n;
  size_t p = 1;
  for (; t[p].kind != token::end && !(t[p].kind == token::punct && t[p].text == "("); ++p)
    n += t[p].text;
  if (have_set || !parse_ds_name(n, in_name)) {
    s.log.error("SET needs the name of one input data set.");
    return false;
  }
  if (!set_options(t, p, in_options, &err)) {
    s.log.error("DATA step: " + err + ".");
    return false;
  }
  have_set = true;
  // The view that the data-set options make of the input's variables.
  if (!s.store.exists(in_name)) {
    s.log.error(format_text_msg(msg::data_set_missing, in_name.text()));
    return false;
  }
  if (!s.store.describe(in_name, in_view.vars, &err)) {
    s.log.error(err);
    return false;
  }
  if (!in_options.empty() && !apply_dataset_options(in_view, in_options, &err)) {
    s.log.error(format_text_msg(msg::data_option_unknown, err) + " (SET " + in_name.text() + ")");
    return false;
  }
  for (size_t c = 0; c < in_view.vars.size(); ++c) {
    const variable& v = in_view.vars[c];
    std::string name = v.name.substr(0, v.name.find_last_not_of(' ') + 1);
    if (upper(name) == "_N_") {
      s.log.warning("The variable _N_ of " + in_name.text() +
                    " is not read: _N_ counts the rows of the step.");
      continue;
    }
    if (pr.find_var(name) >= 0) {
      s.log.error("DATA step: SET must come before the statements that use its variables.");
      return false;
    }
    int i = pr.add_var(name, v.type, v.width);
    pr.vars[static_cast<size_t>(i)].from_input = true;
    pr.vars[static_cast<size_t>(i)].input_column = in_view.column(c);
  }
  return true;
}

bool row_step_run::parse_body() {
  std::vector<std::vector<stmt>*> open{&pr.body};
  std::vector<stmt*> loops;
  // _N_ counts the rows of the step, from 1; it is never written.
  row_counter = pr.add_var("_N_", 1, 8);
  pr.vars[static_cast<size_t>(row_counter)].dropped = true;
  for (const std::string& x : body) {
    if (!tokenize(x, t, &err)) {
      s.log.error("DATA step: " + err + " in: " + x);
      return false;
    }
    if (t[0].kind == token::end) continue;
    if (t[0].kind == token::name && t[0].text == "SET") {
      if (!take_set()) return false;
      continue;
    }
    if (!pr.parse_statement(t, pr.body, open, loops)) {
      s.log.error("DATA step: " + pr.error + ".");
      return false;
    }
  }
  if (!loops.empty()) {
    s.log.error("DATA step: a DO has no END.");
    return false;
  }
  if (!have_set) {
    s.log.error("DATA step needs a SET statement.");
    return false;
  }
  return true;
}

// The module, callback and signature of a function; null after the ERROR.
const resolved_function* row_step_run::resolve(const std::string& function) {
  auto found = resolved.find(function);
  if (found != resolved.end()) return &found->second;
  const std::string& module = function_map()[function];
  loaded_module* m = s.load_module(module);
  if (!m) {
    s.log.error("Function " + function + " is unavailable: its module " + module +
                " is not built or cannot be loaded.");
    return nullptr;
  }
  if (m->entry->kind != 1) {
    s.log.error("Module " + module + " does not provide a function.");
    return nullptr;
  }
  auto entry = reinterpret_cast<function_entry_fn>(m->entry->entry);
  auto* reg = static_cast<function_registration*>(entry(1));
  auto* impl = static_cast<function_implementation*>(entry(2));
  bool ok = reg && impl && reg->count == 1 && reg->name && upper(reg->name) == function &&
            impl->callbacks[0];
  function_callback_fn cb =
      ok ? reinterpret_cast<function_callback_fn>(impl->callbacks[0]) : nullptr;
  if (reg) s.function_pool().ops->free(&s.function_pool(), reg, sizeof *reg, 0);
  if (impl) s.function_pool().ops->free(&s.function_pool(), impl, sizeof *impl, 0);
  if (!ok) {
    s.log.error("Module " + module + " does not provide the function " + function + ".");
    return nullptr;
  }
  // Without declarations the host could not know what a call may write.
  auto* sig = static_cast<const function_signature*>(entry(kFunctionSignatureKind));
  if (!signature_is_valid(sig)) {
    s.log.error("Module " + module + " does not declare the arguments of the function " + function +
                ".");
    return nullptr;
  }
  return &resolved.emplace(function, resolved_function{m, cb, sig}).first->second;
}

bool row_step_run::resolve_functions() {
  for (auto& c : pr.sites) {
    const resolved_function* f = resolve(c->function);
    if (!f) return false;
    c->module = f->module;
    c->callback = f->callback;
    c->signature = f->signature;
    if (!check_call_site(pr, *c, err)) {
      s.log.error(err);
      return false;
    }
  }
  return true;
}

// The output: every variable not dropped, in order of appearance.
bool row_step_run::plan_output() {
  for (size_t i = 0; i < pr.vars.size(); ++i) {
    const pdv_var& v = pr.vars[i];
    if (v.dropped) continue;
    out_vars.push_back({v.name, v.type, v.width});
    out_map.push_back(static_cast<int>(i));
  }
  if (out_vars.empty()) {
    s.log.error("DATA step: the output has no variables.");
    return false;
  }
  return true;
}

// The step begins: the output's library is locked before the input is
// read, and the functions' modules get the step's context.
bool row_step_run::start() {
  st.procedure = "DATA";
  st.statements = statements;
  st.binding.step = &st.record;
  st.context.binding = &st.binding;
  st.context.context = &st;
  if (!s.store.begin_step(&err)) {
    s.log.error("The step could not start: " + err);
    return false;
  }
  if (!s.store.reserve(out_name.library, &err) || !(reader = s.store.open_read(in_name, &err))) {
    s.store.rollback_step();
    s.log.error(err);
    return false;
  }
  s.begin_host_step(&st);
  for (auto& c : pr.sites) site_list.push_back(c.get());
  g_step_sites = &site_list;
  for (auto& r : resolved) {
    r.second.module->words[kWordStepContext] = reinterpret_cast<uint64_t>(&st.context);
    // The session encoding may have changed since the module was loaded.
    r.second.module->session_rec.encoding_id = s.session_encoding();
  }
  return true;
}

// Each input row through the statements into the output.
bool row_step_run::read_rows() {
  runner run{pr, {}, {}, {}, {}};
  bool ok = true;
  auto w = s.store.create(out_name, out_vars, &err);
  if (!w) {
    s.log.error(err);
    ok = false;
  }
  uint64_t seen = 0;  // rows of the input, for FIRSTOBS= and OBS=
  int64_t iteration = 0;
  while (ok && in_view.first_obs != UINT64_MAX &&
         (in_view.obs_limit == 0 || seen < in_view.obs_limit) && reader->next()) {
    if (++seen < in_view.first_obs) continue;
    *pr.vars[static_cast<size_t>(row_counter)].number = static_cast<double>(++iteration);
    for (pdv_var& v : pr.vars) {
      if (!v.from_input) continue;
      if (v.type == 2)
        v.text = std::string(reader->raw_text(v.input_column));
      else
        *v.number =
            reader->is_missing(v.input_column) ? missing_value() : reader->number(v.input_column);
    }
    if (!run.exec(pr.body)) {
      s.log.error("DATA step: " + run.error + " (row " + std::to_string(rows + 1) + ").");
      ok = false;
      break;
    }
    if (st.ended && st.rc != 0) {
      ok = false;
      break;
    }
    for (size_t c = 0; c < out_map.size(); ++c) {
      const pdv_var& v = pr.vars[static_cast<size_t>(out_map[c])];
      if (v.type == 2)
        w->set_text(c, v.text);
      else if (std::isnan(*v.number))
        w->set_missing(c);
      else
        w->set_number(c, *v.number);
    }
    if (!w->write_row(&err)) {
      s.log.error(err);
      ok = false;
      break;
    }
    ++rows;
  }
  if (ok && !reader->error().empty()) {
    s.log.error(reader->error());
    ok = false;
  }
  return ok;
}

// End of step: each call site's callbacks, with that call site current.
bool row_step_run::end_callbacks() {
  bool ok = true;
  for (call_site* c : site_list) {
    g_current_site = c;
    for (end_step_callback_fn f : c->end_callbacks) {
      uint32_t rc = f();
      if ((rc & kRcFailure) != 0 && rc != kRcSuccessNote) ok = false;
    }
    g_current_site = nullptr;
  }
  g_step_sites = nullptr;
  for (auto& r : resolved) r.second.module->words[kWordStepContext] = 0;
  return ok;
}

}  // namespace

uint32_t run_row_step(session& s, const std::vector<std::string>& statements) {
  row_step_run r{s, statements};
  if (!r.parse_output_name() || !r.expand_includes() || !r.parse_body() || !r.resolve_functions() ||
      !r.plan_output() || !r.start())
    return kRcFailure;
  bool ok = r.read_rows();
  r.reader.reset();
  if (!r.end_callbacks()) ok = false;
  if (r.st.ended && r.st.rc != 0) ok = false;
  if (r.st.failed) ok = false;
  return s.end_host_step(&r.st, ok, "DATA", r.rows, r.out_name.text());
}

}  // namespace qel
