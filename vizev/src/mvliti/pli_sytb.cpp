// PLI symbol tables: creation, conversion, release and the file form.
#include "mvliti/pli_sytb.h"

#include <memory>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvliti/liti_io.h"
#include "mvliti/pli_c_predef.h"
#include "mvstd/base.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_strings.h"
#include "mvstd/p_catch.h"
#include "mvstd/regex_matcher.h"

// Builds the growable symbol table a program fills, freezes it into plain arrays and read-only
// lists, and stores or reloads that frozen form as one record. The conversion, the writer and the
// reader walk the same sections: symbols, objects, simple variables, variables, functions,
// classes, lists, aliases and patterns, with a count deciding whether a section's optional part is
// present. The writer and the reader must agree field by field, since the record's fields carry no
// labels of their own. Both use the class count of the predefined registry to size the
// class-to-type array. Each form has its own release function, and matchers belong to a frozen
// table only when it was read from a file.
pli_dyn_sytb* new_pli_dyn_sytb() {
  auto* t = new pli_dyn_sytb();
  t->names = new_hash_string(100, 0);
  t->registry = get_pli_c_predef();
  // Type ids continue after the predefined ones: with 50 predefined types, the first free id is
  // 50. type_to_class therefore starts with 50 entries, indexed by type id.
  t->next_type = t->registry->type_count;
  t->type_to_class.assign(t->next_type, MV_NONE);
  // Indexed by full class id, so the predefined classes take the first entries. class_names and
  // the other per-class arrays start at 0 for the first class added after them.
  t->class_to_type.assign(t->registry->class_count, MV_NONE);
  return t;
}

// The member initialisers give zero counts and null pointers, a state that both free_pli_sytb and
// write_pli_symbol_table accept.
pli_sytb* new_pli_sytb() { return new pli_sytb(); }

// Releases the name table and the vectors only. The registry, the matchers in patterns and the
// object and class pointers are left alone, so whoever supplied them must release them.
void free_pli_dyn_sytb(pli_dyn_sytb* t) {
  if (t == nullptr) return;
  free_hash_string(t->names);
  delete t;
}

namespace {

// Takes the pointer by reference so that the table's own slot becomes null. The two overloads let
// the loops in free_pli_sytb handle strings and integer rows alike.
void release(static_d_strings*& s) {
  if (s != nullptr) release_static_d_strings(s, 0);
  s = nullptr;
}
void release(static_d_int2*& s) {
  if (s != nullptr) release_static_d_int2(s, 0);
  s = nullptr;
}

}  // namespace

// Works on a partly filled table too, because null fields are skipped. read_pli_symbol_table
// relies on this when it gives up midway. A new pointer field must be added to one of these lists
// or it will leak.
void free_pli_sytb(pli_sytb* t) {
  if (t == nullptr) return;
  if (t->names != nullptr) free_static_hash_string(t->names, 0);
  for (static_d_strings** s : {&t->function_names, &t->class_names, &t->list_names, &t->alias_keys,
                               &t->alias_values, &t->pattern_texts, &t->object_names})
    release(*s);
  for (static_d_int2** s :
       {&t->variable_dims, &t->function_args1, &t->function_args2, &t->member_types,
        &t->member_sizes, &t->member_offsets, &t->array_types, &t->array_element_sizes,
        &t->array_offsets, &t->array_element_counts, &t->array_dim_counts, &t->array_dim_tables,
        &t->bases, &t->capture_vectors})
    release(*s);
  for (auto* v : {&t->member_names, &t->array_names, &t->lists})
    for (static_d_strings*& s : *v) release(s);
  for (static_d_int2*& s : t->dim_tables) release(s);
  // A converted table shares its matchers with the growable table and has owns_patterns false.
  // Freeing them here in that case would leave the other table with dangling pointers.
  if (t->owns_patterns)
    for (regex_matcher* m : t->patterns) regex_free(m);
  delete t;
}

// Makes exactly n entries: a shorter list is filled up with empty strings, a longer one is cut.
// With n of 3 and a list of two names, entry 2 is "". For n of 0 the result is null, which
// table_writer counts as a failure, so callers test the count first.
static_d_strings* static_strings_of(const std::vector<std::string>& list, size_t n) {
  if (n == 0) return nullptr;
  // The deleter frees the temporary list on every way out, after the static list has been built
  // from it.
  std::unique_ptr<d_strings, void (*)(d_strings*)> d(new_d_strings(static_cast<uint32_t>(n)),
                                                     [](d_strings* x) { free_d_strings(x, 0); });
  for (size_t i = 0; i < n; ++i)
    set_d_strings(d.get(), static_cast<uint32_t>(i), i < list.size() ? list[i].c_str() : "");
  return build_static_d_strings(static_cast<uint32_t>(n), d.get());
}

// Row i always belongs to item i, so an item with no row gets an empty one instead of shifting
// those after it. Unlike static_strings_of, an n of 0 still creates a table.
static_d_int2* static_rows_of(const std::vector<pli_row>& rows, size_t n) {
  static_d_int2* t = new_static_d_int2_builder(static_cast<uint32_t>(n));
  if (t == nullptr) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    const pli_row empty;
    const pli_row& row = i < rows.size() ? rows[i] : empty;
    add_row_static_d_int2(t, row.data(), static_cast<uint32_t>(row.size()));
  }
  // Must follow the last added row: the table is a builder until this call.
  finish_static_d_int2(t);
  return t;
}

namespace {

std::vector<uint32_t> as_words(const std::vector<int32_t>& v) {
  // The conversion keeps the 32-bit pattern, so -1 becomes 4294967295 and casting back restores
  // the sign.
  return std::vector<uint32_t>(v.begin(), v.end());
}

}  // namespace

// Copies each section under its count, so the pointers of an empty section stay null. Scope
// entries, object texts, list flags and the object and class pointers are not carried over. The
// result is released with free_pli_sytb, and the matchers it borrows must outlive it.
pli_sytb* pli_dyn_sytb_to_static(const pli_dyn_sytb* d) {
  pli_sytb* s = new_pli_sytb();
  const uint32_t n = d->nb_symbols;
  s->nb_symbols = n;
  // Copied without padding, unlike the index arrays, so it must already have one entry per symbol.
  // The writer would fill gaps with 0, a kind that read_pli_symbol_table refuses.
  s->kinds = d->kinds;
  s->names = hash_string_to_static(d->names);
  // An index array may be shorter than the symbol count. With 5 symbols and 3 entries, symbols 3
  // and 4 get MV_NONE, meaning they have no entry in that section.
  auto per_symbol = [n](const std::vector<uint32_t>& v) {
    std::vector<uint32_t> out(v);
    out.resize(n, MV_NONE);
    return out;
  };
  s->nb_objects = d->nb_objects;
  s->object_index = per_symbol(d->object_index);
  if (d->nb_objects != 0) s->object_names = static_strings_of(d->object_names, d->nb_objects);
  s->nb_simple = d->nb_simple;
  s->simple_index = per_symbol(d->simple_index);
  if (d->nb_simple != 0) {
    s->simple_value1 = as_words(d->simple_value1);
    s->simple_value2 = as_words(d->simple_value2);
    s->simple_value3 = as_words(d->simple_value3);
  }
  s->nb_variables = d->nb_variables;
  s->variable_index = per_symbol(d->variable_index);
  if (d->nb_variables != 0) {
    s->variable_flags = d->variable_flags;
    s->variable_value1 = as_words(d->variable_value1);
    s->variable_value2 = as_words(d->variable_value2);
    s->variable_value3 = as_words(d->variable_value3);
    s->variable_value4 = as_words(d->variable_value4);
    s->variable_dim_count = d->variable_dim_count;
    s->variable_dims = static_rows_of(d->variable_dims, d->nb_variables);
  }
  s->nb_functions = d->nb_functions;
  s->function_index = per_symbol(d->function_index);
  if (d->nb_functions != 0) {
    s->function_flags = d->function_flags;
    s->function_names = static_strings_of(d->function_names, d->nb_functions);
    s->function_value1 = as_words(d->function_value1);
    s->function_value2 = as_words(d->function_value2);
    s->function_arg_count = d->function_arg_count;
    s->function_args1 = static_rows_of(d->function_args1, d->nb_functions);
    s->function_args2 = static_rows_of(d->function_args2, d->nb_functions);
    s->function_value3 = as_words(d->function_value3);
    s->function_value4 = as_words(d->function_value4);
  }
  const uint32_t c = d->nb_classes;
  s->nb_classes = c;
  s->nb_types = d->next_type;
  s->class_index = per_symbol(d->class_index);
  // Converted even when no class was added, because the type count and this array are written
  // outside the class section.
  s->type_to_class = d->type_to_class;
  s->type_to_class.resize(d->next_type, MV_NONE);
  if (c != 0) {
    s->nb_dim_tables = d->nb_dim_tables;
    s->class_to_type = d->class_to_type;
    s->class_flags = d->class_flags;
    s->class_names = static_strings_of(d->class_names, c);
    s->class_sizes = as_words(d->class_sizes);
    s->member_counts = d->member_counts;
    s->member_names.assign(c, nullptr);
    s->array_names.assign(c, nullptr);
    // The count arrays must hold c entries here, as they are indexed directly. A class without
    // members or arrays keeps a null slot, and the writer tests the same counts before it follows
    // the slot.
    for (uint32_t k = 0; k < c; ++k) {
      if (d->member_counts[k] != 0)
        s->member_names[k] = static_strings_of(d->member_names[k], d->member_counts[k]);
      if (d->array_counts[k] != 0)
        s->array_names[k] = static_strings_of(d->array_names[k], d->array_counts[k]);
    }
    s->member_types = static_rows_of(d->member_types, c);
    s->member_sizes = static_rows_of(d->member_sizes, c);
    s->member_offsets = static_rows_of(d->member_offsets, c);
    s->base_counts = d->base_counts;
    s->bases = static_rows_of(d->bases, c);
    s->array_counts = d->array_counts;
    s->array_types = static_rows_of(d->array_types, c);
    s->array_element_sizes = static_rows_of(d->array_element_sizes, c);
    s->array_offsets = static_rows_of(d->array_offsets, c);
    s->array_element_counts = static_rows_of(d->array_element_counts, c);
    s->array_dim_counts = static_rows_of(d->array_dim_counts, c);
    s->array_dim_tables = static_rows_of(d->array_dim_tables, c);
    // Wraps each dimension row in a list of one, giving a separate one-row table per entry. The
    // reader expects that row count of 1.
    for (uint32_t k = 0; k < d->nb_dim_tables; ++k)
      s->dim_tables.push_back(static_rows_of({d->dim_tables[k]}, 1));
  }
  s->nb_lists = d->nb_lists;
  if (d->nb_lists != 0) {
    s->list_names = static_strings_of(d->list_names, d->nb_lists);
    s->list_counts = d->list_counts;
    s->lists.assign(d->nb_lists, nullptr);
    for (uint32_t k = 0; k < d->nb_lists; ++k)
      if (d->list_counts[k] != 0) s->lists[k] = static_strings_of(d->lists[k], d->list_counts[k]);
    s->list_values = as_words(d->list_values);
  }
  s->nb_aliases = d->nb_aliases;
  if (d->nb_aliases != 0) {
    s->alias_keys = static_strings_of(d->alias_keys, d->nb_aliases);
    s->alias_values = static_strings_of(d->alias_values, d->nb_aliases);
  }
  s->nb_patterns = d->nb_patterns;
  if (d->nb_patterns != 0) {
    s->pattern_texts = static_strings_of(d->pattern_texts, d->nb_patterns);
    // Copies the pointers, not the matchers. Setting owns_patterns to false keeps free_pli_sytb
    // from freeing them.
    s->patterns = d->patterns;
    s->owns_patterns = false;
    s->capture_sizes = d->capture_sizes;
    s->capture_vectors = static_rows_of(d->capture_vectors, d->nb_patterns);
  }
  return s;
}

// ---- file form ----

namespace {

// Adds the table types to the word writer. A failure only clears ok, so the calls can run in
// sequence and the outcome is collected once by done(). A null table is also a failure, never a
// silent gap in the record.
struct table_writer : liti_writer {
  void strings(const static_d_strings* s) {
    if (s == nullptr || !write_static_d_strings(f, s)) ok = false;
  }
  void rows(const static_d_int2* s) {
    if (s == nullptr || !write_static_d_int2(f, s)) ok = false;
  }
  void flags(const std::vector<uint8_t>& v) { bytes(v.data(), v.size()); }
};

// Arrays of n words, n bytes, or n entries written by the tables are given
// that many entries whatever the converted vector held.
std::vector<uint32_t> sized(std::vector<uint32_t> v, uint32_t n, uint32_t fill = 0) {
  // The vector is passed by value, so the table itself is not changed. The values 7 and 9 with n
  // of 4 give 7, 9, 0, 0; a longer vector is cut to n.
  v.resize(n, fill);
  return v;
}

}  // namespace

// The order, width and condition of each field here must match read_pli_symbol_table. Changing one
// side alone shifts every later field, and files already written under the same version number
// would be misread.
int write_pli_symbol_table(FILE* f, const pli_sytb* t) {
  table_writer w{{f}};
  const uint32_t n = t->nb_symbols;
  const uint32_t p = get_pli_c_predef()->class_count;
  w.word(PLI_SYTB_TYPE);
  w.word(PLI_SYTB_VERSION);
  w.word(n);                    // 3
  w.words(sized(t->kinds, n));  // 4
  if (t->names != nullptr) {    // 5
    w.sub(write_static_hash_string(f, t->names));
  } else {
    // The name table has a place in every record and the reader refuses one without it, so a null
    // pointer is written as an empty table.
    static_hash_string* empty = new_static_hash_string();
    w.sub(write_static_hash_string(f, empty));
    free_static_hash_string(empty, 0);
  }
  w.word(t->nb_objects);                               // 6
  w.words(sized(t->object_index, n, MV_NONE));         // 7
  if (t->nb_objects != 0) w.strings(t->object_names);  // 8
  w.word(t->nb_simple);                                // 9
  w.words(sized(t->simple_index, n, MV_NONE));         // 10
  if (t->nb_simple != 0) {                             // 11
    w.words(sized(t->simple_value1, t->nb_simple));
    w.words(sized(t->simple_value2, t->nb_simple));
    w.words(sized(t->simple_value3, t->nb_simple));
  }
  const uint32_t v2 = t->nb_variables;
  w.word(v2);                                     // 12
  w.words(sized(t->variable_index, n, MV_NONE));  // 13
  if (v2 != 0) {
    std::vector<uint8_t> flags(t->variable_flags);
    flags.resize(v2, 0);
    w.flags(flags);                          // 14
    w.words(sized(t->variable_value1, v2));  // 15
    w.words(sized(t->variable_value2, v2));
    w.words(sized(t->variable_value3, v2));
    w.words(sized(t->variable_value4, v2));
    w.words(sized(t->variable_dim_count, v2));
    w.rows(t->variable_dims);  // 16
  }
  const uint32_t fc = t->nb_functions;
  w.word(fc);                                     // 17
  w.words(sized(t->function_index, n, MV_NONE));  // 18
  if (fc != 0) {
    std::vector<uint8_t> flags(t->function_flags);
    flags.resize(fc, 0);
    w.flags(flags);                          // 19
    w.strings(t->function_names);            // 20
    w.words(sized(t->function_value1, fc));  // 21
    w.words(sized(t->function_value2, fc));
    w.words(sized(t->function_arg_count, fc));
    w.rows(t->function_args1);  // 22
    w.rows(t->function_args2);
    w.words(sized(t->function_value3, fc));  // 23
    w.words(sized(t->function_value4, fc));
  }
  const uint32_t c = t->nb_classes;
  w.word(c);                                               // 24
  w.word(t->nb_types);                                     // 25
  w.words(sized(t->class_index, n, MV_NONE));              // 26
  w.words(sized(t->type_to_class, t->nb_types, MV_NONE));  // 27
  if (c != 0) {
    w.word(t->nb_dim_tables);                          // 28
    // Covers predefined and added classes: with 10 predefined and 3 added, 13 entries are written.
    // The file therefore only fits a registry with the same number of predefined classes.
    w.words(sized(t->class_to_type, p + c, MV_NONE));  // 29
    // A copy padded to c entries, so flags[k] can be read below even if the table's own vector is
    // shorter. member_counts and array_counts are read directly and need c entries.
    std::vector<uint8_t> flags(t->class_flags);
    flags.resize(c, 0);
    w.flags(flags);                     // 30
    w.strings(t->class_names);          // 31
    w.words(sized(t->class_sizes, c));  // 32
    w.words(sized(t->member_counts, c));
    // Member names are left out for a class whose flag is 1, though its member count is still
    // written. The reader repeats this test on the flags and counts it has just read, which is why
    // both come earlier in the record.
    for (uint32_t k = 0; k < c; ++k)  // 33
      if (flags[k] != 1 && t->member_counts[k] != 0) w.strings(t->member_names[k]);
    w.rows(t->member_types);  // 34
    w.rows(t->member_sizes);
    w.rows(t->member_offsets);
    w.words(sized(t->array_counts, c));  // 35
    // Array names depend on the count alone; the class flag plays no part here.
    for (uint32_t k = 0; k < c; ++k)     // 36
      if (t->array_counts[k] != 0) w.strings(t->array_names[k]);
    w.rows(t->array_types);  // 37
    w.rows(t->array_element_sizes);
    w.rows(t->array_offsets);
    w.rows(t->array_element_counts);
    w.rows(t->array_dim_counts);
    w.rows(t->array_dim_tables);                                               // 38
    for (uint32_t k = 0; k < t->nb_dim_tables; ++k) w.rows(t->dim_tables[k]);  // 39
    w.words(sized(t->base_counts, c));                                         // 40
    w.rows(t->bases);                                                          // 41
  }
  w.word(t->nb_lists);  // 42
  if (t->nb_lists != 0) {
    w.strings(t->list_names);                     // 43
    w.words(sized(t->list_counts, t->nb_lists));  // 44
    for (uint32_t k = 0; k < t->nb_lists; ++k)    // 45
      if (t->list_counts[k] != 0) w.strings(t->lists[k]);
    w.words(sized(t->list_values, t->nb_lists));  // 46
  }
  w.word(t->nb_aliases);  // 47
  if (t->nb_aliases != 0) {
    w.strings(t->alias_keys);  // 48
    w.strings(t->alias_values);
  }
  w.word(t->nb_patterns);  // 49
  if (t->nb_patterns != 0) {
    w.strings(t->pattern_texts);  // 50
    // 51: no compiled bytes are ever stored (size 0 for each pattern).
    for (uint32_t k = 0; k < t->nb_patterns; ++k) w.word(0);
    // These sizes fill their place in the format, but the reader replaces them with sizes taken
    // from the matchers it compiles. The capture vectors that follow are kept as stored.
    w.words(sized(t->capture_sizes, t->nb_patterns));  // 52
    w.rows(t->capture_vectors);                        // 53
  }
  return w.done();
}

namespace {

using sytb_own = std::unique_ptr<pli_sytb, void (*)(pli_sytb*)>;

// After the first failure ok stays false, count() yields 0 and the other calls do nothing. This
// lets the reader run straight through the fields and check once at the end, but loops that index
// arrays must test ok themselves.
struct table_reader : liti_reader {
  using liti_reader::liti_reader;
  bool ok = true;
  uint32_t count() {
    uint32_t v = 0;
    if (ok && !word(&v)) ok = false;
    return v;
  }
  void array(std::vector<uint32_t>* v, uint32_t n) {
    if (ok && !words(v, n)) ok = false;
  }
  void flags(std::vector<uint8_t>* v, uint32_t n) {
    if (ok && !bytes(v, n)) ok = false;
  }
  // The list must hold exactly the expected number of entries, since later code indexes it by
  // positions below that count. A mismatched list stays in the table's field and is released with
  // the table.
  void strings(static_d_strings** s, uint32_t expected) {
    if (!ok) return;
    *s = member(read_static_d_strings);
    if (*s == nullptr || (*s)->count != expected) ok = false;
  }
  void rows(static_d_int2** s, uint32_t expected) {
    if (!ok) return;
    *s = member(read_static_d_int2);
    if (*s == nullptr || (*s)->row_count != expected) ok = false;
  }
};

}  // namespace

pli_sytb* read_pli_symbol_table(FILE* f) {
  table_reader r(f);
  uint32_t version = 0;
  if (!r.header(PLI_SYTB_TYPE, PLI_SYTB_VERSION, PLI_SYTB_VERSION, &version)) return nullptr;
  // From here on, every early return frees whatever has been read so far.
  sytb_own t(new_pli_sytb(), free_pli_sytb);
  const uint32_t p = get_pli_c_predef()->class_count;
  const uint32_t n = t->nb_symbols = r.count();                                         // 3
  r.array(&t->kinds, n);                                                                // 4
  if (r.ok && (t->names = r.member(read_static_hash_string)) == nullptr) r.ok = false;  // 5
  t->nb_objects = r.count();                                                            // 6
  r.array(&t->object_index, n);                                                         // 7
  if (t->nb_objects != 0) r.strings(&t->object_names, t->nb_objects);                   // 8
  const uint32_t v1 = t->nb_simple = r.count();                                         // 9
  r.array(&t->simple_index, n);                                                         // 10
  if (v1 != 0) {                                                                        // 11
    r.array(&t->simple_value1, v1);
    r.array(&t->simple_value2, v1);
    r.array(&t->simple_value3, v1);
  }
  const uint32_t v2 = t->nb_variables = r.count();  // 12
  r.array(&t->variable_index, n);                   // 13
  if (v2 != 0) {
    r.flags(&t->variable_flags, v2);   // 14
    r.array(&t->variable_value1, v2);  // 15
    r.array(&t->variable_value2, v2);
    r.array(&t->variable_value3, v2);
    r.array(&t->variable_value4, v2);
    r.array(&t->variable_dim_count, v2);
    r.rows(&t->variable_dims, v2);  // 16
  }
  const uint32_t fc = t->nb_functions = r.count();  // 17
  r.array(&t->function_index, n);                   // 18
  if (fc != 0) {
    r.flags(&t->function_flags, fc);    // 19
    r.strings(&t->function_names, fc);  // 20
    r.array(&t->function_value1, fc);   // 21
    r.array(&t->function_value2, fc);
    r.array(&t->function_arg_count, fc);
    r.rows(&t->function_args1, fc);  // 22
    r.rows(&t->function_args2, fc);
    r.array(&t->function_value3, fc);  // 23
    r.array(&t->function_value4, fc);
  }
  const uint32_t c = t->nb_classes = r.count();  // 24
  t->nb_types = r.count();                       // 25
  r.array(&t->class_index, n);                   // 26
  r.array(&t->type_to_class, t->nb_types);       // 27
  if (c != 0) {
    t->nb_dim_tables = r.count();       // 28
    r.array(&t->class_to_type, p + c);  // 29
    r.flags(&t->class_flags, c);        // 30
    r.strings(&t->class_names, c);      // 31
    r.array(&t->class_sizes, c);        // 32
    r.array(&t->member_counts, c);
    // c is bounded by the arrays just read.
    t->member_names.assign(r.ok ? c : 0, nullptr);
    t->array_names.assign(r.ok ? c : 0, nullptr);
    // Testing ok first matters: after a failed read the flag and count vectors may not have c
    // entries. A class with flag 1 ends up with a null name slot even when its member count is not
    // zero.
    for (uint32_t k = 0; r.ok && k < c; ++k)  // 33
      if (t->class_flags[k] != 1 && t->member_counts[k] != 0)
        r.strings(&t->member_names[k], t->member_counts[k]);
    r.rows(&t->member_types, c);  // 34
    r.rows(&t->member_sizes, c);
    r.rows(&t->member_offsets, c);
    r.array(&t->array_counts, c);             // 35
    for (uint32_t k = 0; r.ok && k < c; ++k)  // 36
      if (t->array_counts[k] != 0) r.strings(&t->array_names[k], t->array_counts[k]);
    r.rows(&t->array_types, c);  // 37
    r.rows(&t->array_element_sizes, c);
    r.rows(&t->array_offsets, c);
    r.rows(&t->array_element_counts, c);
    r.rows(&t->array_dim_counts, c);
    r.rows(&t->array_dim_tables, c);  // 38
    // 39: each dimension table is a record of at least its 16-byte header.
    if (r.ok && !r.fits(t->nb_dim_tables, 16)) r.ok = false;
    for (uint32_t k = 0; r.ok && k < t->nb_dim_tables; ++k) {
      // The null slot is added before reading, so the table already owns whatever the read stores
      // there. The address of back() stays valid because nothing is added until the read returns.
      t->dim_tables.push_back(nullptr);
      r.rows(&t->dim_tables.back(), 1);
    }
    r.array(&t->base_counts, c);  // 40
    r.rows(&t->bases, c);         // 41
  }
  const uint32_t l = t->nb_lists = r.count();  // 42
  if (l != 0) {
    r.strings(&t->list_names, l);  // 43
    r.array(&t->list_counts, l);   // 44
    // After a failure l may be a count that no data backs up, so no slots are created for it.
    t->lists.assign(r.ok ? l : 0, nullptr);
    for (uint32_t k = 0; r.ok && k < l; ++k)  // 45
      if (t->list_counts[k] != 0) r.strings(&t->lists[k], t->list_counts[k]);
    r.array(&t->list_values, l);  // 46
  }
  const uint32_t a = t->nb_aliases = r.count();  // 47
  if (a != 0) {
    r.strings(&t->alias_keys, a);  // 48
    r.strings(&t->alias_values, a);
  }
  const uint32_t rc = t->nb_patterns = r.count();  // 49
  if (rc != 0) {
    r.strings(&t->pattern_texts, rc);  // 50
    // 51: compiled bytes from the file are skipped, never used.
    for (uint32_t k = 0; r.ok && k < rc; ++k) {
      // Each pattern has its own byte size, followed by that many bytes. A size of 0, as the
      // writer stores, skips nothing.
      const uint32_t size = r.count();
      if (r.ok && !r.skip(size)) r.ok = false;
    }
    // Read only to move past the field; the values are dropped in favour of those from the
    // compiled patterns.
    std::vector<uint32_t> stored_sizes;
    r.array(&stored_sizes, rc);       // 52
    r.rows(&t->capture_vectors, rc);  // 53
    if (r.ok) {
      // Set before the first matcher is stored, so that the matchers are freed with the table if
      // the kind check below rejects it.
      t->owns_patterns = true;
      for (uint32_t k = 0; k < rc; ++k) {
        regex_matcher* m = regex_new(get_static_d_strings(k, t->pattern_texts));
        // A matcher object can exist without a compiled pattern, so both cases are tested. The
        // null is still stored to keep positions aligned: if the second of three texts does not
        // compile, patterns holds matcher, null, matcher and the second capture size is 0. Users
        // of patterns must allow for null.
        if (m != nullptr && regex_pattern(m) == nullptr) {
          regex_free(m);
          m = nullptr;
        }
        t->patterns.push_back(m);
        t->capture_sizes.push_back(m != nullptr ? static_cast<uint32_t>(regex_ovector_count(m))
                                                : 0);
      }
    }
  }
  // The single check for all the reads above; a short record, a wrong entry count or a refused
  // sub-record all end here.
  if (!r.ok) {
    raise_incorrect_file_type(PLI_SYTB_TYPE);
    return nullptr;
  }
  // Per-symbol kinds must be known; ids stored per symbol are checked where
  // they are used.
  for (uint32_t k : t->kinds)
    if (k < PLI_VARIABLE || k > PLI_OBJECT) {
      // Only kinds 1 to 4 pass, so 0 and 5 both reject the whole table. With no symbols there is
      // nothing to check and the table is accepted.
      raise_incorrect_file_type(PLI_SYTB_TYPE);
      return nullptr;
    }
  // Hands the table to the caller, who must release it with free_pli_sytb.
  return t.release();
}
