/*
 * Compiles a category definition text into an mcatobj, and creates, fills and frees that record
 * and the label registry. Data flows from text lines through compile_definitions_mcatobj, which
 * gathers one rule line per category, to work files that the rule-set builder reads; build_mcatobj
 * then hangs the optional parts on the object. A category's position among the rule lines is the
 * index shared by names, ids, flags, weights, queries and metadata. The name hash filled while
 * compiling is what the later readers use to turn a name into that index, so compiling has to come
 * first.
 */
#include "mvtcat/catrules/mcatobj_build.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvcjk/chinese_tkzo.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/category_thesaurus.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catmatch/wcat.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_line.h"
#include "mvtcat/catrules/mcatrules_build.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/concepts/mcat_setup.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"
#include "mvuni/uni_punc_mapping.h"

// ---- records ----

mcatobj* new_mcatobj() {
  // Zero-filled memory matters: free_mcatobj tells an absent member by its null pointer, so an
  // object may be dropped at any stage of its build.
  auto* o = static_cast<mcatobj*>(mem_calloc(sizeof(mcatobj)));
  if (o == nullptr) return nullptr;
  // Taken only after the allocation succeeded, so a null return leaves no use of the grammars
  // behind; holds_grammars makes free_mcatobj give this one back.
  init_mcat();
  o->holds_grammars = 1;
  return o;
}

// Does nothing until ref_release_owned reports the last release. Optional members are tested for
// null because build_mcatobj also drops half-filled objects through here.
void free_mcatobj(mcatobj* o, int32_t owner) {
  if (o == nullptr || !ref_release_owned(o->refcount, o->owner, owner)) return;
  mem_free(o->category_ids);
  if (o->reserved != nullptr) release_hash_long(o->reserved, owner);
  mem_free(o->name_offsets);
  mem_free(o->names);
  if (o->name_index != nullptr) free_static_hash_string(o->name_index, owner);
  if (o->rule_texts != nullptr) free_d_strings(o->rule_texts, 0);
  if (o->rule_terms != nullptr) free_d_strings(o->rule_terms, 0);
  mem_free(o->query_set);
  if (o->query_lists != nullptr) free_d_strings(o->query_lists, 0);
  mem_free(o->category_of_rule);
  free_mcatrules(o->rules, owner);
  if (o->thesaurus != nullptr) free_category_thesaurus(o->thesaurus, owner);
  if (o->case_map != nullptr) free_case_mapping(o->case_map, 0);
  if (o->bias != nullptr) free_d_float(o->bias);
  if (o->factor != nullptr) free_d_float(o->factor);
  if (o->thresholds != nullptr) free_d_float(o->thresholds);
  if (o->punctuation_map != nullptr) free_uni_punc_mapping(o->punctuation_map, 0);
  for (static_d_strings* s : {o->Description, o->UniqueCategoryID, o->Comments, o->RelatedLinks,
                              o->Author, o->CreationDate, o->ModificationDate, o->RuleStatus})
    if (s != nullptr) release_static_d_strings(s, 0);
  if (o->term_weights != nullptr) free_static_hash_string(o->term_weights, 0);
  mem_free(o->placeholder_flags);
  mem_free(o->suppressed);
  // Read before the record is freed, because the flag lives in it; the grammars are given back
  // last, after the rules and the thesaurus are gone.
  const bool grammars = o->holds_grammars != 0;
  mem_free(o);
  if (grammars) term_mcat();
}

concept_name_registry* new_concept_name_registry(hash_string* name_ids, uint32_t first_id) {
  auto* r = static_cast<concept_name_registry*>(mem_calloc(sizeof(concept_name_registry)));
  if (r == nullptr) return nullptr;
  r->next_id = first_id;
  r->added_ids = new_d_int(100);
  r->added_names = new_d_strings(100);
  r->name_ids = name_ids;
  // The free function tests each list for null, so it can take a record of which only one list was
  // made.
  if (r->added_ids == nullptr || r->added_names == nullptr) {
    free_concept_name_registry(r, 0);
    return nullptr;
  }
  return r;
}

// Resets only the count of additions. next_id and the caller's hash stay as they are, so known
// labels keep their numbers and the next new label overwrites slot 0 of both lists.
void clear_concept_name_registry(concept_name_registry* r) { r->added_count = 0; }

void free_concept_name_registry(concept_name_registry* r, int32_t owner) {
  if (r == nullptr || !ref_release_owned(r->refcount, r->owner, owner)) return;
  if (r->added_ids != nullptr) free_d_int(r->added_ids);
  if (r->added_names != nullptr) free_d_strings(r->added_names, 0);
  mem_free(r);
}

// A lookup result of 100000000 means the label is unknown. With first_id 500, the labels "a", "b",
// "a" give 500, 501, 500, and added_count ends at 2. Each new label goes into the caller's hash as
// well as the two lists, which is why its second use is found.
uint32_t number_concept_name_registry(concept_name_registry* r, const char* label) {
  uint32_t id = find_hash_string(label, r->name_ids);
  if (id != 100000000) return id;
  id = r->next_id;
  set_d_int(r->added_ids, r->added_count, static_cast<int32_t>(id));
  set_d_strings(r->added_names, r->added_count, label);
  add_hash_string(r->name_ids, label, id);
  r->next_id++;
  r->added_count++;
  return id;
}

// ---- definitions ----

mcatobj_definitions::mcatobj_definitions() : name_hash(new_hash_string(106721, 0)) {}
// The hash is null when its allocation failed; compile_definitions_mcatobj tests for that before
// it reads anything.
mcatobj_definitions::~mcatobj_definitions() {
  if (name_hash != nullptr) free_hash_string(name_hash);
}

namespace {

// The category whose lines are being gathered. The other fields mean something only while open is
// true; threshold and the last_ strings describe its latest lines, while parts collects all
// accepted ones.
struct category_state {
  bool open = false;
  int32_t number = 0;
  std::string name;
  uint32_t threshold = 0;
  std::string last_text, last_terms;
  rule_parts parts;
};

// Turns the gathered parts into one rule line and appends one entry to every per-category list,
// which keeps the lists parallel. Does nothing when no category is open. When the parts give no
// rule, the category is left out and gets no index, so the following one takes the position it
// would have had.
void close_category(mcatobj_definitions* d, category_state* c, int keep) {
  if (!c->open) return;
  c->open = false;
  std::string rule;
  int32_t macro = 0;
  if (assemble_rule_parts(&rule, &c->parts, &macro) != 1) return;
  // Taken before the push, so it is the position of this rule line, the number in its "R" prefix
  // and the value stored under the name.
  auto i = static_cast<uint32_t>(d->rule_lines.size());
  d->rule_lines.push_back("R" + std::to_string(i) + ":" + rule);
  if (macro) d->macro_pass = true;
  d->numbers.push_back(c->number);
  // The offset is the buffer size before the name is appended: "A" then "BC" give offsets 0 and 2
  // and a buffer of 5 bytes with both NULs.
  d->name_offsets.push_back(static_cast<uint32_t>(d->name_buffer.size()));
  d->name_buffer += c->name;
  d->name_buffer.push_back(0);
  d->names.push_back(c->name);
  // A name used again maps to the later rule.
  if (find_hash_string(c->name.c_str(), d->name_hash) == 100000000)
    add_hash_string(d->name_hash, c->name.c_str(), i);
  else
    set_hash_string(d->name_hash, c->name.c_str(), i);
  // Without keep both lists stay empty, so they may be indexed by rule only when texts were asked
  // for.
  if (keep) {
    d->kept_texts.push_back(c->last_text);
    d->kept_terms.push_back(c->last_terms);
  }
  d->threshold_flags.push_back(c->threshold);
  if (c->threshold) d->threshold_rules.push_back(i);
}

}  // namespace

// Joins neighbouring lines with the same category number into one rule. Only the open category is
// compared, so a number that returns after another one starts a separate category with its own
// index. Returns 0 when the name hash is missing or the file can't be read; refused lines and name
// conflicts do not change the result.
int compile_definitions_mcatobj(mcatobj_definitions* d, const char* path, const case_mapping* cases,
                                const uni_punc_mapping* punctuation, concept_name_registry* labels,
                                int keep, const language_pkg* package,
                                language_pkg_context* context) {
  std::vector<std::string> lines;
  if (d->name_hash == nullptr) return 0;
  if (!catmatch::read_lines(path, "UNKNOWN_FUNCTION_NAME", &lines)) return 0;
  // Exists only when both package and context are given, and so doubles as the switch for
  // rewriting lines below.
  std::unique_ptr<language_pkg_work, free_fn<free_language_pkg_work_alone>> work(
      package != nullptr && context != nullptr ? new_language_pkg_work() : nullptr);
  category_state c;
  mcatobj_line record;
  std::string rewritten;
  for (std::string& line : lines) {
    if (work) {
      // Done before parsing, so the rule parts and the kept texts both come from the rewritten
      // line.
      rewrite_line_language_pkg(&rewritten, line, package, context, work.get());
      line = rewritten;
    }
    bool accepted = parse_mcatobj_line(&record, &line, cases, labels, punctuation) == 1;
    if (!accepted) {
      // A refused line inside an open category still becomes its last text, but leaves its parts,
      // terms and threshold alone.
      if (c.open) c.last_text = line;
      continue;
    }
    if (c.open && record.category_number == c.number) {
      // A differing name is raised with code 0, and the line still joins the open category, which
      // keeps the name from its first line. The text goes through "%s" because a name may contain
      // percent signs.
      if (record.category_name != c.name) {
        std::string message =
            "inconsistent names: \"" + record.category_name + "\" vs. \"" + c.name + "\"\n";
        p_throwf_at(0, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "%s", message.c_str());
      }
      add_line_rule_parts(&c.parts, &record);
    } else {
      close_category(d, &c, keep);
      reset_rule_parts(&c.parts);
      add_line_rule_parts(&c.parts, &record);
      c.open = true;
      c.number = record.category_number;
      c.name = record.category_name;
    }
    // Overwritten by each accepted line, so the last one decides whether the category is a
    // threshold category.
    c.threshold = static_cast<uint32_t>(record.threshold_flag);
    c.last_text = line;
    if (keep) quoted_texts_mcatobj_line(&c.last_terms, line);
  }
  // The last category has no following line that would close it.
  close_category(d, &c, keep);
  // Names are resolved in a second pass because a rule may use a category defined further down,
  // and the name hash is complete only now. All rule lines are copied, with or without macros, so
  // the resolved list can replace the first one whole.
  if (d->macro_pass) {
    std::string out;
    for (const std::string& l : d->rule_lines) {
      resolve_macro_names(&out, l, d->name_hash);
      d->resolved_lines.push_back(out);
    }
  }
  return 1;
}

// ---- weights and metadata ----

namespace {

// Numbers as the "C" locale reads them, whatever the process's locale.
bool scan_float(const char** p, float* v) {
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
  // The caller's position and value change only on success.
  const char* s = *p;
  while (*s == ' ' || *s == '\t') s++;
  if (*s == '+') s++;
  auto [end, ec] = std::from_chars(s, s + strlen(s), *v);
  if (ec != std::errc()) return false;
  *p = end;
  return true;
}

bool scan_unsigned(const char** p, uint32_t* v) {
  const char* s = *p;
  while (*s == ' ' || *s == '\t') s++;
  if (*s == '+') s++;
  // Read in 64 bits and cut to the low 32, so 4294967297 yields 1. A minus sign fails, since
  // from_chars takes none for an unsigned type.
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(s, s + strlen(s), n);
  if (ec != std::errc()) return false;
  *v = static_cast<uint32_t>(n);
  *p = end;
  return true;
}

// Floats separated by colons ("%f:%f:%f:%u"): the number of fields read.
int scan_values(const char* s, float* a, float* b, float* c, uint32_t* d) {
  const char* p = s;
  if (!scan_float(&p, a)) return 0;
  // Each further field needs a colon right after the previous number. "0.5:2" meets the ending NUL
  // here on the next step and returns 2, with c and d untouched.
  if (*p++ != ':' || !scan_float(&p, b)) return 1;
  if (*p++ != ':' || !scan_float(&p, c)) return 2;
  if (*p++ != ':' || !scan_unsigned(&p, d)) return 3;
  return 4;
}

}  // namespace

// Reads a header line and then one line per category, "name:bias:factor:threshold:number", where
// the last two fields are optional. Returns 0 only when memory ran out; names that are not known
// are skipped.
int read_weights_mcatobj(mcatobj* o, const char* path, const hash_string* names) {
  std::vector<std::string> lines;
  // A missing weights file is no failure. The weight arrays and suppressed then stay null, so
  // has_weights must be tested before they are used.
  if (!catmatch::read_lines_quiet(path, &lines)) {
    o->has_weights = 0;
    return 1;
  }
  uint32_t n = o->category_count;
  o->has_weights = 1;
  o->bias = new_d_float(n + 10);
  o->factor = new_d_float(n + 10);
  std::vector<int32_t> numbers(n, 0);
  if (o->bias == nullptr || o->factor == nullptr) return 0;
  zero_d_float(o->bias);
  zero_d_float(o->factor);
  // Only the n categories get factor 1; the ten spare entries stay 0.
  for (uint32_t r = 0; r < n; r++) set_d_float(o->factor, r, 1.0f);
  // Makes the threshold array at the first header or category line that carries a threshold.
  // Without one, thresholds stays null and has_thresholds 0. Categories handled before the array
  // existed read as 0, which means none.
  auto third_on = [&]() {
    if (o->thresholds != nullptr) return true;
    o->has_thresholds = 1;
    o->thresholds = new_d_float(n + 10);
    if (o->thresholds != nullptr) zero_d_float(o->thresholds);
    return o->thresholds != nullptr;
  };
  if (!lines.empty()) {
    const char* p = lines[0].c_str();
    uint32_t base = 0;
    float header = 0;
    const char* q = p;
    // "12:0.5" gives base 12 and fallback threshold 0.5. "12" or "12:x" fails this test and takes
    // the other branch, where strtol still reads 12 but no thresholds are switched on. Scanning
    // moves q, so p still points at the line's start for that branch.
    if (scan_unsigned(&q, &base) && *q == ':' && (q++, scan_float(&q, &header))) {
      o->weight_base = base;
      o->fallback_threshold = header;
      if (!third_on()) return 0;
    } else {
      o->weight_base = static_cast<uint32_t>(strtol(p, nullptr, 10));
    }
  }
  for (size_t k = 1; k < lines.size(); k++) {
    const std::string& line = lines[k];
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = decode_colon_name(line.substr(0, colon));
    uint32_t r = find_hash_string(name.c_str(), names);
    // One test covers the not-found value 100000000 and any index outside the arrays.
    if (r >= n) continue;
    float a = 0, b = 0, c = 0;
    uint32_t d = 0;
    int fields = scan_values(line.c_str() + colon + 1, &a, &b, &c, &d);
    // Bias and factor count only as a pair: "Cat:3" yields one field, so the 3 is dropped and the
    // category gets bias 0 and factor 1.
    if (fields < 2) {
      a = 0.0f;
      b = 1.0f;
      c = 0.0f;
      d = 0;
    } else if (fields == 2) {
      c = 0.0f;
      d = 0;
    } else if (fields == 3) {
      d = 0;
    }
    if (fields >= 3 && !third_on()) return 0;
    set_d_float(o->bias, r, a);
    set_d_float(o->factor, r, b);
    // Once the array exists every line writes its entry. If a category is listed twice the later
    // line wins, and with only two fields it sets the threshold back to 0.
    if (o->thresholds != nullptr) set_d_float(o->thresholds, r, c);
    numbers[r] = static_cast<int32_t>(d);
  }
  // The extra 4 bytes keep the request above zero for an object without categories, so null can
  // only mean failure. The 64-bit product can't overflow for any 32-bit count.
  o->suppressed = static_cast<int32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
  if (o->suppressed == nullptr) return 0;
  if (n > 0) memcpy(o->suppressed, numbers.data(), n * 4);
  return 1;
}

namespace {

// Returns the address of the member, so that the caller can both release the old value and store a
// new one. The comparison is case-sensitive, and an unknown field gives null.
static_d_strings** metadata_slot(mcatobj* o, const char* name) {
  struct entry {
    const char* name;
    static_d_strings** slot;
  };
  const entry table[] = {{"Description", &o->Description},
                         {"UniqueCategoryID", &o->UniqueCategoryID},
                         {"Comments", &o->Comments},
                         {"RelatedLinks", &o->RelatedLinks},
                         {"Author", &o->Author},
                         {"CreationDate", &o->CreationDate},
                         {"ModificationDate", &o->ModificationDate},
                         {"RuleStatus", &o->RuleStatus}};
  for (const entry& e : table)
    if (strcmp(e.name, name) == 0) return e.slot;
  return nullptr;
}

// Reads one file per metadata field, with lines "name:text". Every problem skips just that field
// or line, so metadata can't make the object build fail.
void read_metadata(mcatobj* o, const d_strings* paths, const d_strings* field_names, int32_t count,
                   const hash_string* names) {
  for (int32_t j = 0; j < count; j++) {
    auto index = static_cast<uint32_t>(j);
    const char* field = get_d_strings(nullptr, field_names, index);
    // These two names have no member in the slot table; build_mcatobj reads the thesaurus and the
    // queries through paths of their own.
    if (strcmp(field, "Thesaurus") == 0 || strcmp(field, "Query") == 0) continue;
    static_d_strings** slot = metadata_slot(o, field);
    std::vector<std::string> lines;
    if (!catmatch::read_lines_quiet(get_d_strings(nullptr, paths, index), &lines)) continue;
    std::unique_ptr<d_strings, void (*)(d_strings*)> list(
        new_d_strings(o->category_count + 1), [](d_strings* l) { free_d_strings(l, 0); });
    if (!list) continue;
    bool named = false;
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      size_t colon = line.find(':');
      // Without a colon the position is npos, so substr takes the whole line as the name. The
      // category then gets an empty text and still counts as named.
      std::string name = line.substr(0, colon);
      uint32_t r = find_hash_string(name.c_str(), names);
      if (r >= o->category_count) continue;
      set_d_strings(list.get(), r, colon == std::string::npos ? "" : line.c_str() + colon + 1);
      named = true;
    }
    // A file that names no known category leaves the member as it was, instead of storing a table
    // of blanks.
    if (!named || slot == nullptr) continue;
    static_d_strings* built = build_static_d_strings(o->category_count, list.get());
    if (built == nullptr) continue;
    // Reached when a field is listed twice. The earlier table is released only after its
    // replacement was built, so a failed build keeps the old one.
    if (*slot != nullptr) release_static_d_strings(*slot, 0);
    *slot = built;
  }
}

template <class T>
T* copy_of(const std::vector<T>& v) {
  // One spare element makes the request non-zero for an empty vector, so callers may read null as
  // a failed allocation.
  auto* out = static_cast<T*>(mem_alloc(v.size() * sizeof(T) + sizeof(T)));
  if (out != nullptr && !v.empty()) memcpy(out, v.data(), v.size() * sizeof(T));
  return out;
}

d_strings* strings_of(const std::vector<std::string>& v) {
  d_strings* list = new_d_strings(static_cast<uint32_t>(v.size()) + 1);
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < v.size(); i++) set_d_strings(list, static_cast<uint32_t>(i), v[i].c_str());
  return list;
}

}  // namespace

// Splits at commas and decodes the escapes a, b, f, n, r and t. The list \n,|| gives a newline and
// "||". An escaped comma does not split, but keeps its backslash in the separator, and a backslash
// at the very end stands for itself. A list of commas alone gives an empty result.
std::vector<std::string> split_paragraph_separators_mcatobj(const char* list) {
  std::vector<std::string> out(1);
  for (const char* p = list; *p != '\0'; ++p) {
    if (*p == ',') {
      out.emplace_back();
      continue;
    }
    if (*p != '\\' || p[1] == '\0') {
      out.back().push_back(*p);
      continue;
    }
    static constexpr char kEscapes[] = "a\ab\bf\fn\nr\rt\t";
    // Letters sit at even positions, each followed by its control character; the parity test
    // refuses a match on a control character itself. strchr would also find the ending NUL, at
    // even position 12, but p[1] was tested above and is never NUL here.
    const char* e = std::strchr(kEscapes, p[1]);
    if (e != nullptr && (e - kEscapes) % 2 == 0) {
      out.back().push_back(e[1]);
    } else {
      // Any other escaped character stays as written, with its backslash.
      out.back().push_back('\\');
      out.back().push_back(p[1]);
    }
    // Steps over the escaped character; the loop's own step passes the other one.
    ++p;
  }
  // An empty separator would match between any two characters.
  std::erase_if(out, [](const std::string& x) { return x.empty(); });
  return out;
}

namespace {

// The paragraph tokenizer of the rule set: the patterns of a pattern-list
// file ("%s,%d" lines), else the strings of a separator list. 1 with *out
// set (null for a list without a separator), or 0 after the build of the
// matcher raised.
int build_paragraph_tokenizer(tokenizer** out, const char* pattern_file, const char* separators) {
  *out = nullptr;
  fpat* p = nullptr;
  if (pattern_file != nullptr) {
    p = build_fpat_from_file(pattern_file, 0, 0, 0);
  } else {
    const std::vector<std::string> pieces = split_paragraph_separators_mcatobj(separators);
    // Nothing to split at is a valid setting: the result is 1 and the tokenizer stays null.
    if (pieces.empty()) return 1;
    std::unique_ptr<d_strings, void (*)(d_strings*)> list(
        strings_of(pieces), [](d_strings* l) { free_d_strings(l, 0); });
    if (list) p = new_fpat_from_strings(static_cast<uint32_t>(pieces.size()), list.get());
  }
  if (p == nullptr) return 0;
  if (p->match_fso == nullptr || p->match_fso->type != AT_L13_TAG)
    P_THROWF(0, "FSO in paragraph FPAT must be of type AT_L13\n");
  *out = new_tokenizer_from_fpat(p);
  // The caller stores the pointer straight into the rule set, so the counted use is taken here.
  ++(*out)->refcount;
  return 1;
}

}  // namespace

// Compiles the definitions, builds the rule set from the resulting work file, then attaches the
// parts in turn. Returns null when the definitions, the rule set, the names, the weights or a
// requested tokenizer fail. A thesaurus or wcat that can't be built is left out and the build goes
// on.
mcatobj* build_mcatobj(const char* base, const char* cjk_tokenizer_path, const char* tokenizer_path,
                       const char* case_semantic_path, const char* concepts_file,
                       const char* paragraph_fpat_file, const char* paragraph_separators,
                       const char* default_field, const char* field_names, int32_t field_option,
                       int32_t scoring_mode, int32_t fpat_only, const char* language_pkg_path,
                       const char* language_pkg_context_path, const char* thesaurus_path,
                       const char* query_path, int32_t keep_rule_texts,
                       const char* case_mapping_path, concept_name_registry* label_registry,
                       void* concept_set, const char* truncation_mark, int32_t concept_tx_flag,
                       const char* punctuation_mapping_path, const d_strings* metadata_paths,
                       const d_strings* metadata_names, int32_t metadata_count,
                       const char* wcat_weight_path) {
  // These holders free the mappings on every early return; the object takes them over only further
  // down, through release.
  owner_ptr<case_mapping, free_case_mapping> cases;
  if (case_mapping_path != nullptr) cases.reset(load_case_mapping(case_mapping_path));
  owner_ptr<uni_punc_mapping, free_uni_punc_mapping> punctuation;
  if (punctuation_mapping_path != nullptr)
    punctuation.reset(load_uni_punc_mapping(punctuation_mapping_path));
  owner_ptr<language_pkg, free_language_pkg> package;
  owner_ptr<language_pkg_context, free_language_pkg_context> context;
  if (language_pkg_path != nullptr && language_pkg_context_path != nullptr) {
    package.reset(load_language_pkg(language_pkg_path));
    context.reset(load_txt_language_pkg_context(language_pkg_context_path));
  }

  catmatch::work_dir work;
  if (!work.ok()) return nullptr;
  std::string copy = work.file("def.2");
  if (copy_file(base, copy.c_str()) != 1) {
    P_THROWF(0, "%s: cannot open file\n", base);
    return nullptr;
  }
  mcatobj_definitions d;
  if (compile_definitions_mcatobj(&d, copy.c_str(), cases.get(), punctuation.get(), label_registry,
                                  keep_rule_texts, package.get(), context.get()) != 1) {
    P_THROWF(0, "%s: cannot open file\n", copy.c_str());
    return nullptr;
  }
  // The file with resolved names is written only if some rule uses a macro; otherwise the rule set
  // is built from def.3 directly.
  std::string rule_file = work.file(d.macro_pass ? "def.4" : "def.3");
  if (!catmatch::write_lines(work.file("def.3").c_str(), "UNKNOWN_FUNCTION_NAME", d.rule_lines) ||
      (d.macro_pass &&
       !catmatch::write_lines(rule_file.c_str(), "UNKNOWN_FUNCTION_NAME", d.resolved_lines)))
    return nullptr;
  auto n = static_cast<uint32_t>(d.rule_lines.size());
  std::unique_ptr<d_strings, void (*)(d_strings*)> names(
      strings_of(d.names), [](d_strings* l) { free_d_strings(l, 0); });
  if (!names) return nullptr;
  mcatrules* rules = build_from_config_mcatrules(
      rule_file.c_str(), cjk_tokenizer_path, case_semantic_path, 0, default_field, field_names,
      field_option, scoring_mode, concepts_file, 0, fpat_only, static_cast<concepts*>(concept_set),
      truncation_mark, concept_tx_flag, names.get(), nullptr);
  if (rules == nullptr) return nullptr;

  // Until the rules are stored in the object nothing else owns them, hence the explicit free
  // below. From then on each early return frees them together with the object.
  mcatobj_own o(new_mcatobj());
  if (!o) {
    free_mcatrules(rules, 0);
    return nullptr;
  }
  o->refcount = 1;
  o->rules = rules;
  o->category_count = n;
  o->rule_category_count = n;
  // Each category has exactly one rule with the same index, so the map from rule to category is
  // the identity and both counts are n.
  std::vector<uint32_t> identity(n);
  for (uint32_t i = 0; i < n; i++) identity[i] = i;
  o->category_ids = copy_of(d.numbers);
  o->name_offsets = copy_of(d.name_offsets);
  o->category_of_rule = copy_of(identity);
  o->placeholder_flags = copy_of(d.threshold_flags);
  o->names_size = static_cast<uint32_t>(d.name_buffer.size());
  o->names = copy_of(std::vector<char>(d.name_buffer.begin(), d.name_buffer.end()));
  if (o->category_ids == nullptr || o->name_offsets == nullptr || o->category_of_rule == nullptr ||
      o->placeholder_flags == nullptr || o->names == nullptr)
    return nullptr;

  if (thesaurus_path != nullptr) {
    // The build holds one counted reference on each part while it works;
    // the thesaurus takes its own, so the parts live as long as it does.
    owner_ptr<tokenizer_o, free_tokenizer_o> tokenizer;
    if (cjk_tokenizer_path != nullptr) tokenizer.reset(load_cjk_tokenizer_o(cjk_tokenizer_path));
    if (tokenizer) incref_tokenizer_o(tokenizer.get());
    owner_ptr<case_semantic, free_case_semantic> semantic;
    if (case_semantic_path != nullptr)
      semantic.reset(load_from_txt_file_case_semantic(case_semantic_path));
    if (semantic) ++semantic->refcount;
    o->thesaurus = build_category_thesaurus_mcatrules(thesaurus_path, d.name_hash, tokenizer.get(),
                                                      semantic.get());
    if (o->thesaurus != nullptr) o->thesaurus->refcount++;
  }
  if (query_path != nullptr) {
    category_queries queries;
    read_category_queries_mcatrules(&queries, query_path, d.name_hash, n);
    // Without flags both query members stay null, so query_set tells whether there are queries.
    if (!queries.flags.empty()) {
      o->query_set = copy_of(queries.flags);
      o->query_lists = strings_of(queries.texts);
    }
  }
  if (keep_rule_texts) {
    o->has_rule_texts = 1;
    o->rule_texts = strings_of(d.kept_texts);
    o->rule_terms = strings_of(d.kept_terms);
  }
  o->case_map = cases.release();
  o->punctuation_map = punctuation.release();
  // The definitions and their hash end with this function, so the object needs its own static
  // copy. For a repeated name it holds the later rule's index.
  o->name_index = hash_string_to_static(d.name_hash);
  if (o->name_index == nullptr) return nullptr;
  // The weights file is looked for next to the original definition file, not next to the working
  // copy.
  if (read_weights_mcatobj(o.get(), (std::string(base) + ".wt").c_str(), d.name_hash) != 1)
    return nullptr;
  if (wcat_weight_path != nullptr) {
    wcat* w = build_wcat(wcat_weight_path, cjk_tokenizer_path, case_semantic_path);
    if (w != nullptr) {
      // Hands over the rule indexes of the threshold categories. This happens before w is attached
      // to the rule set, so a failed allocation has to free w by hand.
      if (!d.threshold_rules.empty()) {
        w->threshold_rule_count = static_cast<uint32_t>(d.threshold_rules.size());
        w->threshold_rules = static_cast<int32_t*>(mem_alloc(d.threshold_rules.size() * 4));
        if (w->threshold_rules == nullptr) {
          free_wcat(w, 0);
          return nullptr;
        }
        for (size_t k = 0; k < d.threshold_rules.size(); k++)
          w->threshold_rules[k] = static_cast<int32_t>(d.threshold_rules[k]);
      }
      rules->wcat = w;
      rules->has_wcat = 1;
    }
  }
  if (tokenizer_path != nullptr) {
    // The sentence tokenizer: each of its tokens is one sentence.
    rules->sentence_tokenizer = load_tokenizer(tokenizer_path);
    if (rules->sentence_tokenizer == nullptr) return nullptr;
    ++rules->sentence_tokenizer->refcount;
  }
  if (paragraph_fpat_file != nullptr || paragraph_separators != nullptr) {
    // Writes directly into the rule set that the object already owns, so a failure here needs no
    // cleanup of its own.
    if (build_paragraph_tokenizer(&rules->paragraph_tokenizer, paragraph_fpat_file,
                                  paragraph_separators) != 1)
      return nullptr;
  }
  if (metadata_paths != nullptr && metadata_names != nullptr)
    read_metadata(o.get(), metadata_paths, metadata_names, metadata_count, d.name_hash);
  // Gives the object to the caller with the count of 1 set above, to be returned through
  // free_mcatobj.
  return o.release();
}
