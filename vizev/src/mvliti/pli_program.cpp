// PLI programs: building, finalizing, the file form, and the symbol-table
// operations a compiler or an interpreter of the layer would use.
#include "mvliti/pli_program.h"

#include <cstring>
#include <memory>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvliti/liti_io.h"
#include "mvliti/pli_c_predef.h"
#include "mvliti/pli_sytb.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_strings.h"
#include "mvstd/host_fmt.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/regex_matcher.h"

// A program is in one of two states: while `builder` is set it is being built, and most functions
// below read and write the builder; once it is null the program is finalized and the program's own
// compiled fields are used. This function starts the building state, with an empty growable symbol
// table.
pli_program* new_pli_program() {
  auto* p = new pli_program();
  p->work1.reserve(10);
  p->work2.reserve(10);
  p->builder = new pli_program_builder();
  p->builder->symbols = new_pli_dyn_sytb();
  return p;
}

// Does nothing for null. The symbol table and the builder are freed only when `ref_release_owned`
// reports true for this owner; otherwise another holder still uses them.
void free_pli_program_builder(pli_program_builder* b, int32_t owner) {
  if (b == nullptr || !ref_release_owned(b->refcount, b->owner, owner)) return;
  free_pli_dyn_sytb(b->symbols);
  delete b;
}

// Works in both states: a finalized program has a null builder, which `free_pli_program_builder`
// accepts, and a program still being built may have no name tables yet, so these are checked
// before release.
void free_pli_program(pli_program* p, int32_t owner) {
  if (p == nullptr || !ref_release_owned(p->refcount, p->owner, owner)) return;
  free_pli_program_builder(p->builder, owner);
  if (p->first_names != nullptr) release_static_d_strings(p->first_names, 0);
  if (p->second_names != nullptr) release_static_d_strings(p->second_names, 0);
  free_pli_sytb(p->symbols);
  delete p;
}

// Turns the builder's contents into the compact form that `write_pli_program` can store. A program
// without a builder (already finalized, or read from a file) is left as it is and still gives 1,
// so calling it again after the builder is gone is harmless.
int finalize_pli_program(pli_program* p) {
  pli_program_builder* b = p->builder;
  if (b == nullptr) return 1;
  p->name_count = static_cast<uint32_t>(b->names.size());
  // With no names both tables stay null; the name getters and the file form treat a null table as
  // no names.
  if (p->name_count != 0) {
    p->first_names = static_strings_of(b->names, p->name_count);
    p->second_names = static_strings_of(b->symbols->object_names, p->name_count);
  }
  // The counted lengths, not the buffer sizes, decide what is copied. After a rollback the buffers
  // can still hold dropped code and data past `code_length` and `data_length`, and that tail must
  // not reach the finalized program.
  p->data.assign(b->data.data(), b->data_length);
  p->code.assign(b->code.begin(), b->code.begin() + b->code_length);
  // The table holds floor(code words / 7) entries of four bytes: exactly
  // those are copied (entries never set are 0).
  const uint32_t entries = b->code_length / PLI_INSTRUCTION_WORDS;
  // With 7 words per instruction, 21 code words give 3 entries. If the builder's table holds only
  // 2, the third stays 0; if it holds 5, left over from code since rolled back, the last two are
  // not copied.
  p->instruction_table.assign(entries, 0);
  for (uint32_t i = 0; i < entries && i < b->instruction_table.size(); ++i)
    p->instruction_table[i] = b->instruction_table[i];
  // The symbol table is converted while the builder still exists, because its growable table is
  // the source and is freed with the builder just below.
  p->symbols = pli_dyn_sytb_to_static(b->symbols);
  // Only an unowned builder is dropped here. If the builder has an owner it stays attached, so
  // `dyn` and the queries keep using it and `write_pli_program` keeps refusing the program.
  if (b->owner == 0) {
    free_pli_program_builder(b, 0);
    p->builder = nullptr;
  }
  return 1;
}

// ---- building ----

int add_code_pli_program(pli_program* p, uint32_t n, const int32_t* words) {
  pli_program_builder* b = p->builder;
  if (b == nullptr) return 0;
  // A rollback only lowers `code_length`, so the vector may be longer than the code. Cutting it
  // first makes the new words land directly after the valid ones: with 21 words stored and a
  // length rolled back to 14, 7 new words go to positions 14 to 20.
  b->code.resize(b->code_length);
  b->code.insert(b->code.end(), words, words + n);
  // The length and the vector size are equal again after each append; the length alone tells how
  // much code is valid.
  b->code_length += n;
  return 1;
}

// Appends one whole instruction. Code added only through here keeps a multiple of 7 words, which
// the instruction table relies on to have one entry per instruction; `add_code_pli_program` itself
// accepts a count of any size.
int add_instruction_pli_program(pli_program* p, int32_t w0, int32_t w1, int32_t w2, int32_t w3,
                                int32_t w4, int32_t w5, int32_t w6) {
  const int32_t words[PLI_INSTRUCTION_WORDS] = {w0, w1, w2, w3, w4, w5, w6};
  return add_code_pli_program(p, PLI_INSTRUCTION_WORDS, words);
}

int add_data_pli_program(pli_program* p, const void* bytes, uint32_t n) {
  pli_program_builder* b = p->builder;
  if (b == nullptr) return 0;
  // As for code, bytes left behind by a rollback are cut before the new ones are appended.
  b->data.resize(b->data_length);
  // The length is passed explicitly, so zero bytes inside the data are kept.
  b->data.append(static_cast<const char*>(bytes), n);
  b->data_length += n;
  return 1;
}

// Sets the entries of the last n instructions, so a caller adds a group of instructions first and
// then gives their values. With 35 code words there are 5 entries, and n = 2 writes entries 3 and
// 4. Returns 0 when n exceeds the number of whole instructions.
int set_instruction_table_pli_program(pli_program* p, uint32_t n, const int32_t* values) {
  pli_program_builder* b = p->builder;
  if (b == nullptr) return 0;
  const uint32_t entries = b->code_length / PLI_INSTRUCTION_WORDS;
  if (n > entries) return 0;
  // The table follows the code: entries for new instructions start at 0, and entries beyond
  // rolled-back code are cut off.
  b->instruction_table.resize(entries, 0);
  for (uint32_t i = 0; i < n; ++i) b->instruction_table[entries - n + i] = values[i];
  return 1;
}

// Remembers the present code and data lengths as the point `rollback_pli_program` returns to.
// There is a single mark, so a second call replaces the first; marks do not nest.
int mark_pli_program(pli_program* p) {
  pli_program_builder* b = p->builder;
  if (b == nullptr) return 0;
  b->code_mark = b->code_length;
  b->data_mark = b->data_length;
  return 1;
}

// Drops code and data added since the mark by moving the lengths back; the buffers are cut at the
// next append. Names, symbols and the instruction table are not undone. The mark stays, so the
// same point can be returned to again.
int rollback_pli_program(pli_program* p) {
  pli_program_builder* b = p->builder;
  if (b == nullptr) return 0;
  b->code_length = b->code_mark;
  b->data_length = b->data_mark;
  return 1;
}

// Names keep the order in which they were added, and that order gives their index in
// `first_name_pli_program` after finalizing. The result 0 means either a duplicate or a program
// that is no longer being built.
int add_name_pli_program(pli_program* p, const char* name) {
  pli_program_builder* b = p->builder;
  if (b == nullptr) return 0;
  for (const std::string& n : b->names)
    if (n == name) return 0;
  b->names.emplace_back(name);
  return 1;
}

// ---- queries ----

const int32_t* code_pli_program(const pli_program* p, uint32_t* count) {
  // While building, the count is `code_length` and not the vector size, which may include
  // rolled-back words.
  if (p->builder != nullptr) {
    *count = p->builder->code_length;
    // The pointer goes straight into the builder's vector, so adding code can move the storage and
    // leave it dangling.
    return p->builder->code.data();
  }
  *count = static_cast<uint32_t>(p->code.size());
  return p->code.data();
}

// Gives the same count as `code_pli_program`, in words and not in instructions.
uint32_t code_count_pli_program(const pli_program* p) {
  return p->builder != nullptr ? p->builder->code_length : static_cast<uint32_t>(p->code.size());
}

// Counts only code under construction: 0 once the builder is gone, where `code_count_pli_program`
// still gives the finalized length.
uint32_t builder_code_count_pli_program(const pli_program* p) {
  return p->builder != nullptr ? p->builder->code_length : 0;
}

// Points into the live string of whichever form is in use. While building, appending data can move
// it, so keep offsets rather than pointers across `add_data_pli_program`.
const char* data_pli_program(const pli_program* p) {
  return p->builder != nullptr ? p->builder->data.data() : p->data.data();
}

// Covers the building state only; a finalized program gives 0 here whatever data it holds.
uint32_t data_count_pli_program(const pli_program* p) {
  return p->builder != nullptr ? p->builder->data_length : 0;
}

// An index past the table gives 0, the same as an entry that was never set, so the result alone
// cannot tell the two apart. While building, the table reaches only as far as the last
// `set_instruction_table_pli_program` call made it.
int32_t instruction_table_entry_pli_program(const pli_program* p, uint32_t i) {
  const std::vector<int32_t>& t =
      p->builder != nullptr ? p->builder->instruction_table : p->instruction_table;
  return i < t.size() ? t[i] : 0;
}

// Names can be read back only after finalizing, so this is 0 while building even if names were
// added. That keeps it in step with the name getters, which return null in that state.
uint32_t name_count_pli_program(const pli_program* p) {
  return p->builder != nullptr ? 0 : p->name_count;
}

// The index is checked against the table's own count. Null means an index out of range, a program
// without names, or one still being built.
const char* first_name_pli_program(uint32_t i, const pli_program* p) {
  if (p->builder != nullptr || p->first_names == nullptr || i >= p->first_names->count)
    return nullptr;
  return get_static_d_strings(i, p->first_names);
}

// Follows the same rules as `first_name_pli_program`; the same index in both tables forms a pair.
const char* second_name_pli_program(uint32_t i, const pli_program* p) {
  if (p->builder != nullptr || p->second_names == nullptr || i >= p->second_names->count)
    return nullptr;
  return get_static_d_strings(i, p->second_names);
}

// ---- file form ----

int write_pli_program(FILE* f, const pli_program* p) {
  // Only the finalized form can be stored; a program that still has a builder is refused before a
  // single word is written.
  if (p->builder != nullptr) return 0;
  // The order of the writes below is the file format, and `read_pli_program` takes the parts in
  // exactly this order: type, version, name count, both name tables if the count is not 0, data,
  // code, instruction table, symbol table.
  liti_writer w{f};
  w.word(PLI_PROGRAM_TYPE);
  w.word(PLI_PROGRAM_VERSION);
  w.word(p->name_count);
  // For a count of 0 neither name table is written, and the reader skips both on the same
  // condition.
  if (p->name_count != 0) {
    w.sub(p->first_names != nullptr && write_static_d_strings(f, p->first_names));
    w.sub(p->second_names != nullptr && write_static_d_strings(f, p->second_names));
  }
  w.word(static_cast<uint32_t>(p->data.size()));
  w.bytes(p->data.data(), p->data.size());
  const uint32_t c = static_cast<uint32_t>(p->code.size());
  w.word(c);
  w.words(reinterpret_cast<const uint32_t*>(p->code.data()), c);
  // The table's length is not stored: the reader derives it from the code count. The copy is
  // therefore brought to exactly c / 7 entries, padded with 0 or cut, so that the symbol table
  // starts where the reader expects it; 21 code words are followed by 3 entries.
  std::vector<int32_t> table(p->instruction_table);
  table.resize(c / PLI_INSTRUCTION_WORDS, 0);
  w.words(reinterpret_cast<const uint32_t*>(table.data()), table.size());
  if (p->symbols != nullptr) {
    w.sub(write_pli_symbol_table(f, p->symbols));
  } else {
    // The reader rejects a program without a symbol table, so an empty one is written in its
    // place. Its type count starts at the registry's count, because program types continue the
    // registry's type ids.
    pli_sytb empty;
    empty.nb_types = get_pli_c_predef()->type_count;
    w.sub(write_pli_symbol_table(f, &empty));
  }
  return w.done();
}

pli_program* read_pli_program(FILE* f) {
  liti_reader r(f);
  uint32_t version = 0;
  // The lowest and highest accepted versions are the same, so only the current version can be
  // read.
  if (!r.header(PLI_PROGRAM_TYPE, PLI_PROGRAM_VERSION, PLI_PROGRAM_VERSION, &version))
    return nullptr;
  auto* p = new pli_program();
  // Owns the half-read program until the end: each early return below frees it with whatever parts
  // were already read. The deleter passes the program's own `owner` to the release.
  std::unique_ptr<pli_program, void (*)(pli_program*)> own(
      p, [](pli_program* x) { free_pli_program(x, x->owner); });
  p->work1.reserve(100);
  p->work2.reserve(100);
  // Raises the file-type error for any part that cannot be read and gives the null result to
  // return.
  auto refuse = []() -> pli_program* {
    raise_incorrect_file_type(PLI_PROGRAM_TYPE);
    return nullptr;
  };
  if (!r.word(&p->name_count)) return refuse();
  if (p->name_count != 0) {
    // Each table is stored in the program as soon as it is read, so that the guard frees it if a
    // later part fails.
    p->first_names = r.member(read_static_d_strings);
    if (p->first_names == nullptr) return refuse();
    p->second_names = r.member(read_static_d_strings);
    if (p->second_names == nullptr) return refuse();
  }
  uint32_t b = 0, c = 0;
  std::vector<uint32_t> code, table;
  // The counts come before their contents, and the instruction table's size follows from the code
  // count c. The `||` chain keeps the reads in file order and stops at the first failure.
  if (!r.word(&b) || !r.bytes(&p->data, b) || !r.word(&c) || !r.words(&code, c) ||
      !r.words(&table, c / PLI_INSTRUCTION_WORDS))
    return refuse();
  // The words are read as unsigned and stored as signed 32-bit values, the reverse of the cast
  // made when writing.
  p->code.assign(code.begin(), code.end());
  p->instruction_table.assign(table.begin(), table.end());
  p->symbols = r.member(read_pli_symbol_table);
  // Unlike the parts above, a failed symbol table returns null without raising the file-type error
  // here.
  if (p->symbols == nullptr) return nullptr;
  // All parts are in place, so the guard gives up the program to the caller, who frees it with
  // `free_pli_program`.
  return own.release();
}

// Gives null both when the file cannot be opened and when its contents are refused. The program it
// returns is finalized, so the functions that need a builder refuse it.
pli_program* load_pli_program(const char* path) {
  file_own f = open_liti_file(path, PLI_PROGRAM_TYPE);
  return f ? read_pli_program(f.get()) : nullptr;
}

// ---- symbol-table operations ----

namespace {

// The row with a value appended before its end marker (the marker written
// after it).
void row_append(pli_row& row, int32_t v) {
  // The marker is removed and written again, so a row has one marker and it stays last: {5,
  // MV_END} with 7 becomes {5, 7, MV_END}. An empty row becomes {7, MV_END}.
  if (!row.empty() && static_cast<uint32_t>(row.back()) == MV_END) row.pop_back();
  row.push_back(v);
  row.push_back(static_cast<int32_t>(MV_END));
}

// Builds a marked row in one step. Null values give a row with the marker alone, whatever n is.
pli_row row_of(uint32_t n, const int32_t* values) {
  pli_row row;
  if (values != nullptr) row.assign(values, values + n);
  row.push_back(static_cast<int32_t>(MV_END));
  return row;
}

// Stores at an index that may lie past the end; the gap is filled with `fill`. The index arrays
// are keyed by symbol id but have values only for symbols of their own kind. If the first function
// is symbol 3, entries 0 to 2 of `function_index` become MV_NONE, which lookups read as not of
// this kind.
template <class T>
void put(std::vector<T>& v, uint32_t i, T value, T fill = T()) {
  if (v.size() <= i) v.resize(i + 1, fill);
  v[i] = value;
}

// Tells the two states apart for the symbol operations: the growable table while building, null
// once finalized. The table it returns can be changed even through a const program.
pli_dyn_sytb* dyn(const pli_program* p) {
  return p->builder != nullptr ? p->builder->symbols : nullptr;
}

// The symbol id of a name, or MV_NONE.
uint32_t symbol_of(const pli_program* p, const char* name) {
  if (const pli_dyn_sytb* d = dyn(p)) return find_hash_string(name, d->names);
  // A finalized program may lack a symbol table or its names; such a program knows no name, and
  // this check protects the callers that go on to `kind_of`.
  if (p->symbols == nullptr || p->symbols->names == nullptr) return MV_NONE;
  return find_static_hash_string(name, p->symbols->names);
}

// Kind 0 stands for a symbol id outside the table. A finalized program must have a symbol table
// here; callers ensure it by calling `symbol_of` first and stopping at MV_NONE.
uint32_t kind_of(const pli_program* p, uint32_t symbol) {
  const std::vector<uint32_t>& kinds = dyn(p) != nullptr ? dyn(p)->kinds : p->symbols->kinds;
  return symbol < kinds.size() ? kinds[symbol] : 0;
}

// The per-kind index of a name of that kind, or MV_NONE.
uint32_t index_of(const pli_program* p, const char* name, uint32_t kind,
                  const std::vector<uint32_t>& index, uint32_t count) {
  const uint32_t s = symbol_of(p, name);
  // A symbol can lie past the end of an index array, because `put` lets each array grow only as
  // far as its own last symbol.
  if (s == MV_NONE || kind_of(p, s) != kind || s >= index.size()) return MV_NONE;
  // The comparison with the count also turns the MV_NONE filler of other symbols into a failed
  // lookup.
  return index[s] < count ? index[s] : MV_NONE;
}

// Registers a new symbol; MV_NONE when the name is taken.
uint32_t new_symbol(pli_dyn_sytb* d, const char* name, uint32_t kind) {
  // Variables, functions, classes and objects share one set of names, so a function cannot take
  // the name of a class. String lists, aliases and scope entries do not pass through here and have
  // their own names.
  if (find_hash_string(name, d->names) != MV_NONE) return MV_NONE;
  // The id is the number of symbols so far, and exactly one kind is appended for it, so that
  // `kinds[s]` is the kind of symbol s. Both steps must stay together.
  const uint32_t s = d->nb_symbols++;
  add_hash_string(d->names, name, s);
  d->kinds.push_back(kind);
  return s;
}

}  // namespace

// Simple variables have an index and value arrays of their own, apart from those of
// `add_variable_pli_program`, though both are registered under the same kind.
int add_simple_variable_pli_program(pli_program* p, const char* name, int32_t value1,
                                    int32_t value2, int32_t value3) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t s = new_symbol(d, name, PLI_VARIABLE);
  if (s == MV_NONE) return 0;
  const uint32_t i = d->nb_simple++;
  // The symbol leads to index i, and i selects the same place in the three value arrays. Each of
  // them must therefore grow by one for each simple variable.
  put(d->simple_index, s, i, MV_NONE);
  d->simple_value1.push_back(value1);
  d->simple_value2.push_back(value2);
  d->simple_value3.push_back(value3);
  return 1;
}

// Works only while building. A variable made by `add_variable_pli_program` has the same kind but
// no entry in `simple_index`, so it is not found here. The outputs are written only on success.
int find_simple_variable_pli_program(int32_t* value1, int32_t* value2, int32_t* value3,
                                     const char* name, const pli_program* p) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t i = index_of(p, name, PLI_VARIABLE, d->simple_index, d->nb_simple);
  if (i == MV_NONE) return 0;
  *value1 = d->simple_value1[i];
  *value2 = d->simple_value2[i];
  *value3 = d->simple_value3[i];
  return 1;
}

// Adds a complete function; one whose signature is not known yet goes through
// `declare_function_pli_program`. A name already used by any symbol gives 0 and leaves `*index`
// untouched.
int add_function_pli_program(uint32_t* index, pli_program* p, uint8_t flag, const char* name,
                             int32_t value1, int32_t value2, uint32_t n, const int32_t* list1,
                             const int32_t* list2) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t s = new_symbol(d, name, PLI_FUNCTION);
  if (s == MV_NONE) return 0;
  const uint32_t i = d->nb_functions++;
  put(d->function_index, s, i, MV_NONE);
  d->function_names.emplace_back(name);
  d->function_flags.push_back(flag);
  d->function_value1.push_back(value1);
  d->function_value2.push_back(value2);
  d->function_arg_count.push_back(n);
  // `list1` decides for both rows: when it is null, both stay empty without an end marker, even if
  // n is not 0. The copying code limits itself by row length for this reason.
  d->function_args1.push_back(list1 != nullptr ? row_of(n, list1) : pli_row());
  d->function_args2.push_back(list1 != nullptr ? row_of(n, list2) : pli_row());
  // These two values are not parameters; they start at 0 and are set later with
  // `set_function_values_pli_program`.
  d->function_value3.push_back(0);
  d->function_value4.push_back(0);
  if (index != nullptr) *index = i;
  return 1;
}

// Looks a function up by name in either state and returns its index or MV_NONE. The argument lists
// are filled only when both are given, and they are not shortened, so `*n` tells how many entries
// count.
uint32_t find_function_pli_program(int32_t* value4, int32_t* value3, int32_t* value2,
                                   int32_t* value1, uint8_t* flag, uint32_t* n, d_int* list1,
                                   d_int* list2, const char* name, const pli_program* p) {
  auto copy_row = [](d_int* out, const int32_t* row, uint32_t len, uint32_t count) {
    // Limited by both the argument count and the row length, so an empty row copies nothing even
    // when the count is larger.
    for (uint32_t k = 0; k < count && k < len; ++k) set_d_int(out, k, row[k]);
  };
  if (const pli_dyn_sytb* d = dyn(p)) {
    const uint32_t i = index_of(p, name, PLI_FUNCTION, d->function_index, d->nb_functions);
    if (i == MV_NONE) return MV_NONE;
    *value4 = d->function_value4[i];
    *value3 = d->function_value3[i];
    *value2 = d->function_value2[i];
    *value1 = d->function_value1[i];
    *flag = d->function_flags[i];
    *n = d->function_arg_count[i];
    if (list1 != nullptr && list2 != nullptr && *n != 0) {
      const pli_row& a = d->function_args1[i];
      const pli_row& b = d->function_args2[i];
      copy_row(list1, a.data(), static_cast<uint32_t>(a.size()), *n);
      copy_row(list2, b.data(), static_cast<uint32_t>(b.size()), *n);
    }
    return i;
  }
  const pli_sytb* t = p->symbols;
  if (t == nullptr) return MV_NONE;
  const uint32_t i = index_of(p, name, PLI_FUNCTION, t->function_index, t->nb_functions);
  // Besides the lookup, the index is checked against the stored values, so that a table with fewer
  // values than its function count gives no result instead of a read past the end.
  if (i == MV_NONE || i >= t->function_value1.size()) return MV_NONE;
  *value4 = static_cast<int32_t>(t->function_value4[i]);
  *value3 = static_cast<int32_t>(t->function_value3[i]);
  *value2 = static_cast<int32_t>(t->function_value2[i]);
  *value1 = static_cast<int32_t>(t->function_value1[i]);
  *flag = t->function_flags[i];
  *n = t->function_arg_count[i];
  if (list1 != nullptr && list2 != nullptr && *n != 0) {
    copy_row(list1, row_static_d_int2(t->function_args1, i),
             row_length_static_d_int2(t->function_args1, i), *n);
    copy_row(list2, row_static_d_int2(t->function_args2, i),
             row_length_static_d_int2(t->function_args2, i), *n);
  }
  return i;
}

// Function indexes run from 0 to this count less one in both states, which suits a loop over
// `function_info_pli_program`.
uint32_t function_count_pli_program(const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p)) return d->nb_functions;
  return p->symbols != nullptr ? p->symbols->nb_functions : 0;
}

// A class gets three numbers: a position among the program's classes, which selects its place in
// the per-class arrays; a class id, which is the position plus the number of predefined classes;
// and a type id. With 2 predefined classes the first program class has position 0 and id 2.
int add_class_pli_program(uint32_t* class_id, pli_program* p, uint8_t flag, const char* name) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t s = new_symbol(d, name, PLI_CLASS);
  if (s == MV_NONE) return 0;
  const uint32_t base = d->registry->class_count;
  const uint32_t position = d->nb_classes++;
  const uint32_t id = base + position;
  const uint32_t type = d->next_type++;
  // `class_index` holds class ids, not positions, unlike the indexes of the other kinds, so
  // readers subtract the registry's class count before using the per-class arrays.
  put(d->class_index, s, id, MV_NONE);
  // The two maps are inverse to each other and are written together; `class_of_type_pli_program`
  // accepts a type only when both agree.
  put(d->class_to_type, id, type, MV_NONE);
  put(d->type_to_class, type, id, MV_NONE);
  // From here each per-class array gets exactly one entry, so that the position stays valid in all
  // of them. A new per-class array needs its entry here too.
  d->class_names.emplace_back(name);
  d->class_flags.push_back(flag);
  d->class_sizes.push_back(0);
  d->member_counts.push_back(0);
  d->member_names.emplace_back();
  d->array_counts.push_back(0);
  d->array_names.emplace_back();
  d->base_counts.push_back(0);
  d->class_pointers.push_back(nullptr);
  // The rows start with only an end marker, which `row_append` moves along as members are added.
  const pli_row started{static_cast<int32_t>(MV_END)};
  for (auto* rows : {&d->member_types, &d->member_sizes, &d->member_offsets, &d->array_types,
                     &d->array_element_sizes, &d->array_offsets, &d->array_element_counts,
                     &d->array_dim_counts, &d->array_dim_tables, &d->bases})
    rows->push_back(started);
  if (class_id != nullptr) *class_id = id;
  return 1;
}

// Registers a class with flag 1, for which no layout is kept: its members get no offsets and
// `find_member_pli_program` does not report them. Its size stays 0 until
// `set_class_size_pli_program` sets it.
uint32_t add_opaque_class_pli_program(pli_program* p, const char* name) {
  uint32_t id = MV_NONE;
  return add_class_pli_program(&id, p, 1, name) ? id : MV_NONE;
}

namespace {

// The position of a program class id in the per-class arrays, or MV_NONE.
uint32_t class_position(const pli_dyn_sytb* d, uint32_t class_id) {
  const uint32_t base = d->registry->class_count;
  // The lower bound is tested first, since subtracting from a smaller unsigned id would wrap
  // around. Ids of predefined classes are refused this way: they have no place in the program's
  // arrays.
  if (class_id < base || class_id - base >= d->nb_classes) return MV_NONE;
  return class_id - base;
}

}  // namespace

// Places a member directly at the current end of the class, with no padding for alignment: sizes 4
// and 8 give offsets 0 and 4 and a class size of 12. A caller that needs alignment has to arrange
// it through the order or the sizes.
int add_member_pli_program(int32_t* offset, pli_program* p, uint32_t class_id, const char* name,
                           int32_t type_value, int32_t size) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t k = class_position(d, class_id);
  if (k == MV_NONE) return 0;
  // Names must be unique among the plain members of the class; array members have a separate list
  // that is not searched here.
  for (const std::string& m : d->member_names[k])
    if (m == name) return 0;
  d->member_names[k].emplace_back(name);
  row_append(d->member_types[k], type_value);
  row_append(d->member_sizes[k], size);
  const int32_t before = d->class_sizes[k];
  // Only flag 0 has a layout. For other flags the offset row keeps nothing but its marker and the
  // size does not grow, so `*offset` reports the unchanged size.
  if (d->class_flags[k] == 0) {
    row_append(d->member_offsets[k], before);
    d->class_sizes[k] = before + size;
  }
  if (offset != nullptr) *offset = before;
  ++d->member_counts[k];
  return 1;
}

// Array members share the size counter with plain members, so both kinds lie in the order they
// were added. After an 8-byte member, an array of 10 elements of 4 bytes gets offset 8 and the
// class grows to 48. The dimensions are stored as given and are not compared with `element_count`.
int add_array_member_pli_program(int32_t* offset, pli_program* p, uint32_t class_id,
                                 int32_t type_value, int32_t element_size, int32_t element_count,
                                 uint32_t n, const int32_t* dims, const char* name) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t k = class_position(d, class_id);
  if (k == MV_NONE) return 0;
  for (const std::string& m : d->array_names[k])
    if (m == name) return 0;
  d->array_names[k].emplace_back(name);
  row_append(d->array_types[k], type_value);
  row_append(d->array_element_sizes[k], element_size);
  row_append(d->array_element_counts[k], element_count);
  row_append(d->array_dim_counts[k], static_cast<int32_t>(n));
  const int32_t before = d->class_sizes[k];
  // Follows the same rule as for plain members: no offset is stored and the size does not grow
  // unless the flag is 0.
  if (d->class_flags[k] == 0) {
    row_append(d->array_offsets[k], before);
    d->class_sizes[k] = before + element_size * element_count;
  }
  if (offset != nullptr) *offset = before;
  // The dimension tables of all classes form one list, and the class row stores the number of its
  // table. The push and the increment of `nb_dim_tables` belong together: the number stored is the
  // place just pushed to.
  d->dim_tables.push_back(row_of(n, dims));
  row_append(d->array_dim_tables[k], static_cast<int32_t>(d->nb_dim_tables++));
  ++d->array_counts[k];
  return 1;
}

// Records a base in the class's row without checking its value or changing the class size; room
// for the base's members is not reserved here.
int add_base_pli_program(pli_program* p, uint32_t class_id, int32_t base) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t k = class_position(d, class_id);
  if (k == MV_NONE) {
    // An unknown class raises an error here, while the member functions only return 0.
    P_THROWF(MV_ERROR, "Incorrect class_id");
    return 0;
  }
  row_append(d->bases[k], base);
  ++d->base_counts[k];
  return 1;
}

// Replaces the size computed from the members. Members added later to a class with flag 0 continue
// from this size, so setting a larger one leaves a gap before them.
int set_class_size_pli_program(pli_program* p, uint32_t class_id, int32_t size) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t k = class_position(d, class_id);
  if (k == MV_NONE) return 0;
  d->class_sizes[k] = size;
  return 1;
}

// Has two failure values: MV_NONE for a program no longer being built, and 0 for an unknown class
// id, which is also the size of a class that has no members yet.
uint32_t class_size_pli_program(uint32_t class_id, const pli_program* p) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return MV_NONE;
  const uint32_t k = class_position(d, class_id);
  return k == MV_NONE ? 0 : static_cast<uint32_t>(d->class_sizes[k]);
}

// Returns the class id, in the numbering that also covers the predefined classes, and works in
// both states. Predefined classes themselves are not searched. `flag` may be null and is written
// only on success.
uint32_t find_class_pli_program(const char* name, uint8_t* flag, const pli_program* p) {
  const uint32_t s = symbol_of(p, name);
  if (s == MV_NONE || kind_of(p, s) != PLI_CLASS) return MV_NONE;
  if (const pli_dyn_sytb* d = dyn(p)) {
    if (s >= d->class_index.size()) return MV_NONE;
    const uint32_t id = d->class_index[s];
    const uint32_t k = class_position(d, id);
    if (k == MV_NONE) return MV_NONE;
    if (flag != nullptr) *flag = d->class_flags[k];
    return id;
  }
  const pli_sytb* t = p->symbols;
  const uint32_t base = get_pli_c_predef()->class_count;
  if (s >= t->class_index.size()) return MV_NONE;
  const uint32_t id = t->class_index[s];
  // Checks the stored id against the id range, the class count and the flag array before any of
  // them is used as an index.
  if (id < base || id - base >= t->nb_classes || id - base >= t->class_flags.size()) return MV_NONE;
  if (flag != nullptr) *flag = t->class_flags[id - base];
  return id;
}

// The counterpart of `class_size_pli_program` for finalized programs; while building it gives
// MV_NONE even for a known name.
uint32_t class_size_by_name_pli_program(const pli_program* p, const char* name) {
  if (dyn(p) != nullptr) return MV_NONE;
  const uint32_t id = find_class_pli_program(name, nullptr, p);
  if (id == MV_NONE) return MV_NONE;
  // The subtraction cannot wrap: `find_class_pli_program` returned this id only after checking it
  // against the same base.
  const uint32_t k = id - get_pli_c_predef()->class_count;
  return k < p->symbols->class_sizes.size() ? p->symbols->class_sizes[k] : MV_NONE;
}

// Counts the program's own classes; the predefined ones are not included, so the count is a limit
// for positions and not for class ids.
uint32_t class_count_pli_program(const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p)) return d->nb_classes;
  return p->symbols != nullptr ? p->symbols->nb_classes : 0;
}

// `*position` is the member's place in the order of adding. Only the class itself is searched, not
// its bases, and a class with flag 1 gives 0 because it has no offsets to report.
int find_member_pli_program(uint32_t* position, int32_t* type_value, int32_t* size, int32_t* offset,
                            const char* name, uint32_t class_id, const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p)) {
    const uint32_t k = class_position(d, class_id);
    if (k == MV_NONE || d->class_flags[k] == 1) return 0;
    for (uint32_t m = 0; m < d->member_names[k].size(); ++m)
      if (d->member_names[k][m] == name) {
        *position = m;
        *type_value = d->member_types[k][m];
        *size = d->member_sizes[k][m];
        *offset = d->member_offsets[k][m];
        return 1;
      }
    return 0;
  }
  const pli_sytb* t = p->symbols;
  const uint32_t base = get_pli_c_predef()->class_count;
  if (t == nullptr || class_id < base || class_id - base >= t->nb_classes) return 0;
  const uint32_t k = class_id - base;
  if (t->class_flags[k] == 1 || t->member_names[k] == nullptr) return 0;
  for (uint32_t m = 0; m < t->member_names[k]->count; ++m)
    if (std::strcmp(get_static_d_strings(m, t->member_names[k]), name) == 0) {
      // The names and the offsets are separate tables; a name without an offset in its row counts
      // as not found, before any output is written.
      if (m >= row_length_static_d_int2(t->member_offsets, k)) return 0;
      *position = m;
      *type_value = get_static_d_int2(t->member_types, k, m);
      *size = get_static_d_int2(t->member_sizes, k, m);
      *offset = get_static_d_int2(t->member_offsets, k, m);
      return 1;
    }
  return 0;
}

// Lists are not symbols and their names are not checked: two lists may share a name, and lookups
// by name then find the first.
int add_list_pli_program(uint32_t* index, pli_program* p, const char* name, uint32_t n,
                         const d_strings* strings) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t i = d->nb_lists++;
  d->list_names.emplace_back(name);
  d->list_counts.push_back(n);
  std::vector<std::string> list;
  // With n = 0 `strings` is not read, which lets `add_list_entry_pli_program` pass null.
  for (uint32_t k = 0; k < n; ++k) {
    const char* s = get_d_strings(nullptr, strings, k);
    // A missing string is stored as empty, so later positions in the list do not shift.
    list.emplace_back(s != nullptr ? s : "");
  }
  d->lists.push_back(std::move(list));
  // A plain list starts with value MV_NONE and flag 0; `add_list_entry_pli_program` replaces both
  // right after this call.
  d->list_values.push_back(static_cast<int32_t>(MV_NONE));
  d->list_flags.push_back(0);
  if (index != nullptr) *index = i;
  return 1;
}

// Returns the index of the first list with the name. `*flag` is written only while building; for a
// finalized program it keeps what the caller put there.
uint32_t find_list_pli_program(uint32_t* n, const char* name, uint8_t* flag, const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p)) {
    for (uint32_t k = 0; k < d->nb_lists; ++k)
      if (d->list_names[k] == name) {
        *n = d->list_counts[k];
        if (flag != nullptr) *flag = d->list_flags[k];
        return k;
      }
    return MV_NONE;
  }
  const pli_sytb* t = p->symbols;
  if (t == nullptr || t->list_names == nullptr) return MV_NONE;
  for (uint32_t k = 0; k < t->nb_lists && k < t->list_names->count; ++k)
    if (std::strcmp(get_static_d_strings(k, t->list_names), name) == 0) {
      *n = t->list_counts[k];
      return k;
    }
  return MV_NONE;
}

// Gives the position of the text in the named list. MV_NONE stands both for an unknown list and
// for a text the list does not have.
uint32_t find_in_list_pli_program(const char* list_name, const char* text, const pli_program* p) {
  uint32_t n = 0;
  const uint32_t k = find_list_pli_program(&n, list_name, nullptr, p);
  if (k == MV_NONE) return MV_NONE;
  if (const pli_dyn_sytb* d = dyn(p)) {
    for (uint32_t i = 0; i < d->lists[k].size(); ++i)
      if (d->lists[k][i] == text) return i;
    return MV_NONE;
  }
  // Index k came from a search of this same program, and the finalized branch is reached only if
  // its symbol table exists.
  const static_d_strings* list = p->symbols->lists[k];
  if (list == nullptr) return MV_NONE;
  for (uint32_t i = 0; i < list->count; ++i)
    if (std::strcmp(get_static_d_strings(i, list), text) == 0) return i;
  return MV_NONE;
}

// Adds a pair without looking for an earlier one. `find_alias_pli_program` searches from the
// start, so the first value given for a key stays in force.
int add_alias_pli_program(pli_program* p, const char* key, const char* value) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  d->alias_keys.emplace_back(key);
  d->alias_values.emplace_back(value);
  ++d->nb_aliases;
  return 1;
}

// Aliases can be looked up only while building; later the result is null. The text belongs to the
// table and may move when another alias is added.
const char* find_alias_pli_program(const char* key, const pli_program* p) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return nullptr;
  for (uint32_t k = 0; k < d->nb_aliases; ++k)
    if (d->alias_keys[k] == key) return d->alias_values[k].c_str();
  return nullptr;
}

// Has two modes. While building it registers a new object and fails if the name is taken. On a
// finalized program it registers nothing: it gives a known object its pointer, ignores `text`, and
// fails if the name is unknown.
int add_object_pli_program(pli_program* p, const char* name, const char* text, void* pointer) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) {
    const uint32_t s = symbol_of(p, name);
    const pli_sytb* t = p->symbols;
    if (s == MV_NONE || kind_of(p, s) != PLI_OBJECT || s >= t->object_index.size() ||
        t->object_index[s] >= t->nb_objects)
      return 0;
    // The pointer array may be shorter than the number of objects; it grows when an object is
    // bound, with null for those skipped.
    put(p->symbols->object_pointers, t->object_index[s], pointer, static_cast<void*>(nullptr));
    return 1;
  }
  const uint32_t s = new_symbol(d, name, PLI_OBJECT);
  if (s == MV_NONE) return 0;
  const uint32_t i = d->nb_objects++;
  put(d->object_index, s, i, MV_NONE);
  d->object_names.emplace_back(name);
  d->object_texts.emplace_back(text != nullptr ? text : "");
  d->object_pointers.push_back(pointer);
  return 1;
}

// Null means either that no object has the name or that its pointer has not been set;
// `bind_object_pli_program` tells them apart by its return value.
void* object_pli_program(const pli_program* p, const char* name) {
  const uint32_t s = symbol_of(p, name);
  if (s == MV_NONE || kind_of(p, s) != PLI_OBJECT) return nullptr;
  if (const pli_dyn_sytb* d = dyn(p)) {
    const uint32_t i = s < d->object_index.size() ? d->object_index[s] : MV_NONE;
    return i < d->object_pointers.size() ? d->object_pointers[i] : nullptr;
  }
  const pli_sytb* t = p->symbols;
  // For a missing index entry, i becomes MV_NONE, which the bound check on the next line turns
  // into null.
  const uint32_t i = s < t->object_index.size() ? t->object_index[s] : MV_NONE;
  return i < t->object_pointers.size() ? t->object_pointers[i] : nullptr;
}

// ---- patterns ----

int add_pattern_pli_dyn_sytb(pli_dyn_sytb* t, const char* text, regex_matcher* matcher) {
  t->pattern_texts.emplace_back(text);
  t->patterns.push_back(matcher);
  // Without a matcher the pattern still takes a place with size 0, so the parallel arrays keep the
  // same numbering.
  const int32_t size = matcher != nullptr ? regex_ovector_count(matcher) : 0;
  t->capture_sizes.push_back(static_cast<uint32_t>(size));
  const int32_t* v = matcher != nullptr ? regex_ovector(matcher) : nullptr;
  // Stores the vector's values as they are at this moment; later matches with the matcher do not
  // change this row.
  t->capture_vectors.push_back(row_of(v != nullptr ? static_cast<uint32_t>(size) : 0, v));
  ++t->nb_patterns;
  return 1;
}

uint32_t get_regex_id_pli_dyn_sytb(const pli_dyn_sytb* t, const char* text) {
  // Searches from the newest pattern down, so the latest one added under a text wins. Testing
  // before decrementing keeps the unsigned counter from wrapping: 3 patterns are tried as 2, 1, 0.
  for (uint32_t k = t->nb_patterns; k-- > 0;)
    if (t->pattern_texts[k] == text) return k;
  return MV_NONE;
}

uint32_t get_regex_id_pli_sytb(const pli_sytb* t, const char* text) {
  // Uses the same newest-first order as the growable table, so a text that occurs twice selects
  // the same place in both.
  if (t->pattern_texts != nullptr)
    for (uint32_t k = t->pattern_texts->count; k-- > 0;)
      if (std::strcmp(get_static_d_strings(k, t->pattern_texts), text) == 0) return k;
  // Only the compiled lookup reports a miss on the output; a missing text table ends up here as
  // well.
  host_printf("In function get_regex_id_pli_dyn_sytb,pattern %s not found\n", text);
  return MV_NONE;
}

// Null stands for a position out of range and also for a pattern that was added without a matcher.
regex_matcher* pattern_pli_dyn_sytb(const pli_dyn_sytb* t, uint32_t position) {
  return position < t->patterns.size() ? t->patterns[position] : nullptr;
}

regex_matcher* pattern_pli_sytb(const pli_sytb* t, uint32_t position) {
  return position < t->patterns.size() ? t->patterns[position] : nullptr;
}

// A position out of range gives 0, the same as a pattern without a matcher.
uint32_t capture_size_pli_dyn_sytb(const pli_dyn_sytb* t, uint32_t position) {
  return position < t->capture_sizes.size() ? t->capture_sizes[position] : 0;
}

uint32_t capture_size_pli_sytb(const pli_sytb* t, uint32_t position) {
  return position < t->capture_sizes.size() ? t->capture_sizes[position] : 0;
}

// ---- further symbol-table operations ----

int add_variable_pli_program(pli_program* p, uint8_t flag, const char* name, int32_t value1,
                             int32_t value2, int32_t value3, int32_t value4, uint32_t n,
                             const int32_t* dims) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t s = new_symbol(d, name, PLI_VARIABLE);
  if (s == MV_NONE) return 0;
  const uint32_t i = d->nb_variables++;
  // The kind is the same as for simple variables, but the index array differs, so each lookup
  // finds only variables made by its own add function. The shared names still prevent one name
  // from being used for both.
  put(d->variable_index, s, i, MV_NONE);
  d->variable_flags.push_back(flag);
  d->variable_value1.push_back(value1);
  d->variable_value2.push_back(value2);
  d->variable_value3.push_back(value3);
  d->variable_value4.push_back(value4);
  d->variable_dim_count.push_back(n);
  // Null `dims` leaves an empty row while the count stays n; `find_variable_pli_program` then
  // reports n but copies no dimension.
  d->variable_dims.push_back(dims != nullptr ? row_of(n, dims) : pli_row());
  return 1;
}

// Works only while building. `dims` may be null, whereas the other outputs are written without a
// check and must be valid pointers.
int find_variable_pli_program(int32_t* value1, int32_t* value2, int32_t* value3, int32_t* value4,
                              uint32_t* n, d_int* dims, uint8_t* flag, const char* name,
                              const pli_program* p) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t i = index_of(p, name, PLI_VARIABLE, d->variable_index, d->nb_variables);
  if (i == MV_NONE) return 0;
  *value1 = d->variable_value1[i];
  *value2 = d->variable_value2[i];
  *value3 = d->variable_value3[i];
  *value4 = d->variable_value4[i];
  *n = d->variable_dim_count[i];
  *flag = d->variable_flags[i];
  if (dims != nullptr) {
    const pli_row& row = d->variable_dims[i];
    for (uint32_t k = 0; k < *n && k < row.size(); ++k) set_d_int(dims, k, row[k]);
  }
  return 1;
}

// Reserves a name and an index before the signature is known, so that code can refer to the
// function early. `define_function_pli_program` fills in the signature at that index.
int declare_function_pli_program(uint32_t* index, pli_program* p, uint8_t flag, const char* name) {
  if (dyn(p) == nullptr) return 0;
  uint32_t i = MV_NONE;
  const int ok = add_function_pli_program(&i, p, flag, name, 0, 0, 0, nullptr, nullptr);
  // Here a failure sets `*index` to MV_NONE, where `add_function_pli_program` leaves it as it was.
  // The exception is a finalized program, which returns before this line.
  if (index != nullptr) *index = ok ? i : MV_NONE;
  return ok;
}

// Replaces the signature of a function already in the table, whether declared or complete. The
// parameters come in the order value2, value1 and list2, list1, the reverse of
// `add_function_pli_program`; mixing them up would compile without an error.
int define_function_pli_program(pli_program* p, uint32_t index, int32_t value2, int32_t value1,
                                uint32_t n, const d_int* list2, const d_int* list1) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr || index >= d->nb_functions) return 0;
  d->function_value2[index] = value2;
  d->function_value1[index] = value1;
  d->function_arg_count[index] = n;
  // Both rows get n values and a marker. A null list gives n zeros, not the empty row that
  // `add_function_pli_program` stores.
  auto row = [n](const d_int* list) {
    pli_row r;
    for (uint32_t k = 0; k < n; ++k) r.push_back(list != nullptr ? get_d_int(list, k) : 0);
    r.push_back(static_cast<int32_t>(MV_END));
    return r;
  };
  d->function_args1[index] = row(list1);
  d->function_args2[index] = row(list2);
  return 1;
}

// Sets the two values that start at 0 when the function is added. Calling
// `define_function_pli_program` again does not reset them.
int set_function_values_pli_program(pli_program* p, uint32_t index, int32_t value3,
                                    int32_t value4) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr || index >= d->nb_functions) return 0;
  d->function_value3[index] = value3;
  d->function_value4[index] = value4;
  return 1;
}

// An index out of range gives an empty string while building but null once finalized, so callers
// handling both states must check for both.
const char* function_name_pli_program(uint32_t index, const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p))
    return index < d->nb_functions ? d->function_names[index].c_str() : "";
  const pli_sytb* t = p->symbols;
  if (t == nullptr || t->function_names == nullptr || index >= t->function_names->count)
    return nullptr;
  return get_static_d_strings(index, t->function_names);
}

const char* class_name_pli_program(uint32_t class_id, const pli_program* p) {
  const pli_c_predef* r = get_pli_c_predef();
  if (const pli_dyn_sytb* d = dyn(p)) {
    // Predefined class ids are named from the registry only while building; a finalized program
    // answers null for them further down.
    if (class_id < r->class_count) return class_name_pli_c_predef(class_id, r);
    const uint32_t k = class_position(d, class_id);
    return k == MV_NONE ? nullptr : d->class_names[k].c_str();
  }
  const pli_sytb* t = p->symbols;
  if (t == nullptr || class_id < r->class_count || t->class_names == nullptr) return nullptr;
  const uint32_t k = class_id - r->class_count;
  return k < t->class_names->count ? get_static_d_strings(k, t->class_names) : nullptr;
}

// Types below the registry's count are answered by the registry, and then `*flag` is not written.
// Other types go through the program's maps. MV_NONE means the type is not a class.
uint32_t class_of_type_pli_program(uint32_t type_id, uint8_t* flag, const pli_program* p) {
  const pli_c_predef* r = get_pli_c_predef();
  if (type_id < r->type_count) {
    uint32_t klass = MV_NONE;
    return class_of_type_pli_c_predef(&klass, type_id, r) ? klass : MV_NONE;
  }
  // The three arrays must come from the same table, either growable or compiled, as they refer to
  // each other by id and position.
  const std::vector<uint32_t>& to_class =
      dyn(p) != nullptr ? dyn(p)->type_to_class : p->symbols->type_to_class;
  const std::vector<uint32_t>& to_type =
      dyn(p) != nullptr ? dyn(p)->class_to_type : p->symbols->class_to_type;
  const std::vector<uint8_t>& flags =
      dyn(p) != nullptr ? dyn(p)->class_flags : p->symbols->class_flags;
  if (type_id >= to_class.size()) return MV_NONE;
  const uint32_t klass = to_class[type_id];
  // The way back from class to type must lead to the same type id. This rejects filler entries and
  // mismatched maps. The test against `class_count` comes before the subtraction, so that it
  // cannot wrap.
  if (klass >= to_type.size() || to_type[klass] != type_id || klass < r->class_count ||
      klass - r->class_count >= flags.size())
    return MV_NONE;
  if (flag != nullptr) *flag = flags[klass - r->class_count];
  return klass;
}

// Covers the program's own classes only; the id of a predefined class gives MV_NONE.
uint32_t type_of_class_pli_program(uint32_t class_id, uint8_t* flag, const pli_program* p) {
  const pli_c_predef* r = get_pli_c_predef();
  const std::vector<uint32_t>& to_type =
      dyn(p) != nullptr ? dyn(p)->class_to_type : p->symbols->class_to_type;
  const std::vector<uint8_t>& flags =
      dyn(p) != nullptr ? dyn(p)->class_flags : p->symbols->class_flags;
  if (class_id < r->class_count || class_id >= to_type.size() ||
      class_id - r->class_count >= flags.size())
    return MV_NONE;
  if (flag != nullptr) *flag = flags[class_id - r->class_count];
  return to_type[class_id];
}

// Resolves a type name while building, searching the registry first: a basic type or predefined
// class hides a program class of the same name.
uint32_t resolve_type_pli_program(int32_t* size, uint32_t* class_id, uint8_t* flag,
                                  const char* name, const pli_program* p) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return MV_NONE;
  const uint32_t type = find_type_pli_c_predef(size, class_id, name, d->registry);
  if (type != MV_NONE) {
    if (flag != nullptr) *flag = 0;
    return type;
  }
  const uint32_t id = find_class_pli_program(name, flag, p);
  if (id == MV_NONE) return MV_NONE;
  if (class_id != nullptr) *class_id = id;
  // A value of class type takes 8 bytes, as for predefined classes, whatever the size of the class
  // itself; `class_size_pli_program` gives that one.
  if (size != nullptr) *size = 8;
  // Indexing without a check is possible because `add_class_pli_program` enters the type of a
  // class together with its id.
  return d->class_to_type[id];
}

int is_fact_type_pli_program(const pli_program* p, uint32_t type_id) {
  if (dyn(p) == nullptr) return 0;
  const int32_t fact = get_pli_c_predef()->fact_type_id;
  // The test for 0 matters: 0 means the class is not registered, but it is also the id of the
  // nameless type, which would otherwise match.
  return fact != 0 && static_cast<uint32_t>(fact) == type_id ? 1 : 0;
}

// Adds an empty list marked with flag 1 and value 0, which sets it apart from the plain lists with
// flag 0 and value MV_NONE.
int add_list_entry_pli_program(uint32_t* index, pli_program* p, const char* name) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  if (!add_list_pli_program(index, p, name, 0, nullptr)) return 0;
  // `back()` is the list just added, because each successful `add_list_pli_program` appends one
  // entry to both arrays.
  d->list_flags.back() = 1;
  d->list_values.back() = 0;
  return 1;
}

// If several lists share the name, only the first is changed, the same one `find_list_pli_program`
// returns.
int set_list_value_pli_program(pli_program* p, const char* name, int32_t value) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  for (uint32_t k = 0; k < d->nb_lists; ++k)
    if (d->list_names[k] == name) {
      d->list_values[k] = value;
      return 1;
    }
  return 0;
}

uint32_t list_count_pli_program(const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p)) return d->nb_lists;
  return p->symbols != nullptr ? p->symbols->nb_lists : 0;
}

// Sets the pointer of an existing object in either state. It does not register a name, so it is
// the call to use when an unknown name must be an error while building too.
int bind_object_pli_program(pli_program* p, const char* name, void* pointer) {
  const uint32_t s = symbol_of(p, name);
  if (s == MV_NONE || kind_of(p, s) != PLI_OBJECT) return 0;
  if (pli_dyn_sytb* d = dyn(p)) {
    const uint32_t i = s < d->object_index.size() ? d->object_index[s] : MV_NONE;
    if (i >= d->object_pointers.size()) return 0;
    d->object_pointers[i] = pointer;
    return 1;
  }
  pli_sytb* t = p->symbols;
  const uint32_t i = s < t->object_index.size() ? t->object_index[s] : MV_NONE;
  // Compared with the object count and not with the pointer array, which may still be shorter;
  // `put` extends it below.
  if (i >= t->nb_objects) return 0;
  put(t->object_pointers, i, pointer, static_cast<void*>(nullptr));
  return 1;
}

// An unknown name gives MV_NONE while building. A finalized program gives 0, which is also the
// index of the first object.
uint32_t object_index_pli_program(const pli_program* p, const char* name) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  return index_of(p, name, PLI_OBJECT, d->object_index, d->nb_objects);
}

const char* object_text_pli_program(const pli_program* p, const char* name) {
  const uint32_t s = symbol_of(p, name);
  if (s == MV_NONE || kind_of(p, s) != PLI_OBJECT) return nullptr;
  const pli_dyn_sytb* d = dyn(p);
  // A finalized program answers with the caller's own `name` pointer, so the result lives only as
  // long as that string.
  if (d == nullptr) return name;
  const uint32_t i = s < d->object_index.size() ? d->object_index[s] : MV_NONE;
  return i < d->object_texts.size() ? d->object_texts[i].c_str() : nullptr;
}

uint32_t capture_vector_pli_sytb(std::vector<int32_t>* out, const pli_sytb* t, uint32_t position) {
  out->clear();
  const uint32_t size = capture_size_pli_sytb(t, position);
  // Stops at the shorter of the recorded size and the stored row, as a pattern may have a size but
  // no stored values.
  for (uint32_t k = 0; k < size && k < row_length_static_d_int2(t->capture_vectors, position); ++k)
    out->push_back(get_static_d_int2(t->capture_vectors, position, k));
  return static_cast<uint32_t>(out->size());
}

// ---- scope (building only) ----

int reset_scope_pli_program(pli_program* p) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  // Entries are emptied but stay in the vector; `scope_count` alone says which ones are in use,
  // and the next scope reuses them.
  for (uint32_t k = 0; k < d->scope_count; ++k) {
    pli_scope_entry& e = d->scope[k];
    e.name.clear();
    e.value1 = e.value2 = e.value3 = 0;
    e.n = 0;
    e.list1.clear();
    e.list2.clear();
  }
  d->scope_count = 0;
  return 1;
}

// Returns value1 on success, not an index. MV_NONE means the name is already in the scope, and 0 a
// program that is not being built; a value1 equal to either cannot be told from these.
uint32_t add_scope_entry_pli_program(pli_program* p, const char* name, int32_t value1,
                                     int32_t value2, int32_t value3, uint32_t n, const d_int* list1,
                                     const d_int* list2) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  for (uint32_t k = 0; k < d->scope_count; ++k)
    if (d->scope[k].name == name) return MV_NONE;
  // Grows only when no entry is left over from an earlier scope: after a reset with 3 entries, the
  // next three additions reuse them.
  if (d->scope.size() <= d->scope_count) d->scope.resize(d->scope_count + 1);
  // The reference is taken after the resize, which may move the entries.
  pli_scope_entry& e = d->scope[d->scope_count++];
  e.name = name;
  e.value1 = value1;
  e.value2 = value2;
  e.value3 = value3;
  e.n = n;
  e.list1.clear();
  e.list2.clear();
  // These lists have no end marker; `n` gives their length. A null list is stored as n zeros, so
  // both lists have the same length.
  for (uint32_t k = 0; k < n; ++k) {
    e.list1.push_back(list1 != nullptr ? get_d_int(list1, k) : 0);
    e.list2.push_back(list2 != nullptr ? get_d_int(list2, k) : 0);
  }
  return static_cast<uint32_t>(value1);
}

// Gives the entry's value1, just as `add_scope_entry_pli_program` did when it was added, or
// MV_NONE when the name is not in the current scope.
uint32_t find_scope_entry_pli_program(const pli_program* p, const char* name) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return MV_NONE;
  for (uint32_t k = 0; k < d->scope_count; ++k)
    if (d->scope[k].name == name) return static_cast<uint32_t>(d->scope[k].value1);
  return MV_NONE;
}

// ---- lookups by index, class run-time pointers, array members ----

namespace {

// Value i of a compiled row, or false when the row is shorter (its end
// marker is not a value).
bool cell(const static_d_int2* t, uint32_t row, uint32_t i, int32_t* out) {
  const int32_t v = get_static_d_int2(t, row, i);
  // Neither special value can be told from a missing one, so a row that really stored MV_NONE or
  // MV_END would read as ended there. `*out` is left untouched in that case.
  if (static_cast<uint32_t>(v) == MV_NONE || static_cast<uint32_t>(v) == MV_END) return false;
  *out = v;
  return true;
}

// The position of a compiled program class, or MV_NONE.
uint32_t compiled_class_position(const pli_sytb* t, uint32_t class_id) {
  const uint32_t base = get_pli_c_predef()->class_count;
  // The null check comes first so that callers can pass `p->symbols` directly.
  if (t == nullptr || class_id < base || class_id - base >= t->nb_classes ||
      class_id - base >= t->class_flags.size())
    return MV_NONE;
  return class_id - base;
}

// Copies up to `count` values but ends at the row's marker: {4, 8, MV_END} with a count of 5
// copies 4 and 8. Entries of `out` beyond that keep their old contents.
void copy_values(d_int* out, const int32_t* row, uint32_t length, uint32_t count) {
  if (out == nullptr || row == nullptr) return;
  for (uint32_t k = 0; k < count && k < length; ++k) {
    if (static_cast<uint32_t>(row[k]) == MV_END) break;
    set_d_int(out, k, row[k]);
  }
}

}  // namespace

// The building-time lookup for the signature alone: it leaves out the flag, value3 and value4 that
// `find_function_pli_program` also gives. Note that value2 comes before value1 in the parameters.
uint32_t find_function_signature_pli_program(int32_t* value2, int32_t* value1, uint32_t* n,
                                             d_int* list1, d_int* list2, const pli_program* p,
                                             const char* name) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return MV_NONE;
  const uint32_t i = index_of(p, name, PLI_FUNCTION, d->function_index, d->nb_functions);
  if (i == MV_NONE) return MV_NONE;
  *value2 = d->function_value2[i];
  *value1 = d->function_value1[i];
  *n = d->function_arg_count[i];
  if (list1 != nullptr && list2 != nullptr && *n != 0) {
    const pli_row& a = d->function_args1[i];
    const pli_row& b = d->function_args2[i];
    copy_values(list1, a.data(), static_cast<uint32_t>(a.size()), *n);
    copy_values(list2, b.data(), static_cast<uint32_t>(b.size()), *n);
  }
  return i;
}

// Gives the same data as `find_function_pli_program`, but by index and with 1 or 0 as the result.
// The outputs stay untouched for an index out of range.
int function_info_pli_program(int32_t* value4, int32_t* value3, int32_t* value2, int32_t* value1,
                              uint8_t* flag, uint32_t* n, d_int* list1, d_int* list2,
                              uint32_t index, const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p)) {
    if (index >= d->nb_functions) return 0;
    *value4 = d->function_value4[index];
    *value3 = d->function_value3[index];
    *value2 = d->function_value2[index];
    *value1 = d->function_value1[index];
    *flag = d->function_flags[index];
    *n = d->function_arg_count[index];
    if (list1 != nullptr && list2 != nullptr && *n != 0) {
      const pli_row& a = d->function_args1[index];
      const pli_row& b = d->function_args2[index];
      copy_values(list1, a.data(), static_cast<uint32_t>(a.size()), *n);
      copy_values(list2, b.data(), static_cast<uint32_t>(b.size()), *n);
    }
    return 1;
  }
  const pli_sytb* t = p->symbols;
  // The first bound is the declared count and the second is what is really stored; both must hold
  // before the arrays are read.
  if (t == nullptr || index >= t->nb_functions || index >= t->function_value1.size()) return 0;
  *value4 = static_cast<int32_t>(t->function_value4[index]);
  *value3 = static_cast<int32_t>(t->function_value3[index]);
  *value2 = static_cast<int32_t>(t->function_value2[index]);
  *value1 = static_cast<int32_t>(t->function_value1[index]);
  *flag = t->function_flags[index];
  *n = t->function_arg_count[index];
  if (list1 != nullptr && list2 != nullptr && *n != 0) {
    copy_values(list1, row_static_d_int2(t->function_args1, index),
                row_length_static_d_int2(t->function_args1, index), *n);
    copy_values(list2, row_static_d_int2(t->function_args2, index),
                row_length_static_d_int2(t->function_args2, index), *n);
  }
  return 1;
}

// Takes a position, counted from 0 up to `class_count_pli_program`, and not a class id. It serves
// finalized programs only; success is 1 and failure is MV_NONE, which is not 0, so the result must
// be compared and not just tested.
uint32_t class_info_pli_program(int32_t* size, uint8_t* flag, uint32_t* member_count,
                                uint32_t* base_count, uint32_t position, const pli_program* p) {
  if (dyn(p) != nullptr) return MV_NONE;
  const pli_sytb* t = p->symbols;
  if (t == nullptr || position >= t->nb_classes || position >= t->class_sizes.size() ||
      position >= t->class_flags.size() || position >= t->member_counts.size() ||
      position >= t->base_counts.size())
    return MV_NONE;
  *size = static_cast<int32_t>(t->class_sizes[position]);
  *flag = t->class_flags[position];
  *member_count = t->member_counts[position];
  *base_count = t->base_counts[position];
  return 1;
}

// Attaches a run-time pointer to a class while building; the next call for the same class replaces
// it.
int set_class_pointer_pli_program(pli_program* p, uint32_t class_id, void* pointer) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return 0;
  const uint32_t k = class_position(d, class_id);
  if (k == MV_NONE) return 0;
  put(d->class_pointers, k, pointer, static_cast<void*>(nullptr));
  return 1;
}

void* class_pointer_pli_program(const pli_program* p, uint32_t class_id) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return nullptr;
  const uint32_t k = class_position(d, class_id);
  // An unknown class gives k = MV_NONE, which fails the bound check and so ends in null.
  return k < d->class_pointers.size() ? d->class_pointers[k] : nullptr;
}

// Joins the class and member lookups for finalized programs; while building it gives 0, and
// callers use the class id instead.
int find_member_of_named_class_pli_program(uint32_t* position, int32_t* type_value, int32_t* size,
                                           int32_t* offset, const char* name,
                                           const char* class_name, const pli_program* p) {
  if (dyn(p) != nullptr) return 0;
  const uint32_t id = find_class_pli_program(class_name, nullptr, p);
  if (id == MV_NONE) return 0;
  return find_member_pli_program(position, type_value, size, offset, name, id, p);
}

// Finds an array member in either state and reports its place, layout and dimensions. `dims` may
// be null when the dimensions are not wanted; `*n` is still set.
int find_array_member_pli_program(uint32_t* position, int32_t* offset, int32_t* type_value,
                                  int32_t* element_size, int32_t* element_count, uint32_t* n,
                                  d_int* dims, const char* name, uint32_t class_id,
                                  const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p)) {
    const uint32_t k = class_position(d, class_id);
    if (k == MV_NONE || d->class_flags[k] == 1) return 0;
    for (uint32_t m = 0; m < d->array_names[k].size(); ++m) {
      // The offset row ends with a marker, so offset m exists only if the row has more than m + 1
      // entries: {0, MV_END} gives 0 for m = 0, while a row with only the marker has no offset and
      // 0 is reported.
      if (d->array_names[k][m] != name) continue;
      // Classes whose flag is neither 0 nor 1 have no layout either.
      const pli_row& offsets = d->array_offsets[k];
      *position = m;
      *offset = m + 1 < offsets.size() ? offsets[m] : 0;
      *type_value = d->array_types[k][m];
      *element_size = d->array_element_sizes[k][m];
      *element_count = d->array_element_counts[k][m];
      *n = static_cast<uint32_t>(d->array_dim_counts[k][m]);
      // The row holds the number of a table in the list shared by all classes; a number outside
      // that list leaves `dims` unfilled but does not fail the lookup.
      const uint32_t table = static_cast<uint32_t>(d->array_dim_tables[k][m]);
      if (table < d->dim_tables.size()) {
        const pli_row& row = d->dim_tables[table];
        copy_values(dims, row.data(), static_cast<uint32_t>(row.size()), *n);
      }
      return 1;
    }
    return 0;
  }
  const pli_sytb* t = p->symbols;
  const uint32_t k = compiled_class_position(t, class_id);
  if (k == MV_NONE || k >= t->array_names.size() || t->array_names[k] == nullptr) return 0;
  for (uint32_t m = 0; m < t->array_names[k]->count; ++m) {
    if (std::strcmp(get_static_d_strings(m, t->array_names[k]), name) != 0) continue;
    // All cells are read into locals first, so a missing one returns 0 with the caller's outputs
    // unchanged.
    int32_t type = 0, element = 0, count = 0, dim_count = 0, table = 0;
    if (!cell(t->array_types, k, m, &type) || !cell(t->array_element_sizes, k, m, &element) ||
        !cell(t->array_element_counts, k, m, &count) ||
        !cell(t->array_dim_counts, k, m, &dim_count) || !cell(t->array_dim_tables, k, m, &table))
      return 0;
    int32_t at = 0;
    // A class without a layout (flag 1) stores no offsets: 0 is reported.
    if (!cell(t->array_offsets, k, m, &at)) at = 0;
    *position = m;
    *offset = at;
    *type_value = type;
    *element_size = element;
    *element_count = count;
    *n = static_cast<uint32_t>(dim_count);
    // In the compiled form each dimension table is a separate object with its values in row 0.
    const uint32_t number = static_cast<uint32_t>(table);
    if (number < t->dim_tables.size() && t->dim_tables[number] != nullptr)
      copy_values(dims, row_static_d_int2(t->dim_tables[number], 0),
                  row_length_static_d_int2(t->dim_tables[number], 0), *n);
    return 1;
  }
  return 0;
}

// The array counterpart of `find_member_of_named_class_pli_program`, likewise for finalized
// programs only.
int find_array_member_of_named_class_pli_program(uint32_t* position, int32_t* offset,
                                                 int32_t* type_value, int32_t* element_size,
                                                 int32_t* element_count, uint32_t* n, d_int* dims,
                                                 const char* name, const char* class_name,
                                                 const pli_program* p) {
  if (dyn(p) != nullptr) return 0;
  const uint32_t id = find_class_pli_program(class_name, nullptr, p);
  if (id == MV_NONE) return 0;
  return find_array_member_pli_program(position, offset, type_value, element_size, element_count, n,
                                       dims, name, id, p);
}

// ---- named string lists by index ----

const char* list_name_pli_program(uint32_t index, const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p))
    return index < d->nb_lists ? d->list_names[index].c_str() : nullptr;
  const pli_sytb* t = p->symbols;
  // Checked against both the list count and the name table's own count, since the two are stored
  // separately.
  if (t == nullptr || t->list_names == nullptr || index >= t->nb_lists ||
      index >= t->list_names->count)
    return nullptr;
  return get_static_d_strings(index, t->list_names);
}

// Copies the strings of a list into `strings` from place 0. Only `*n` places are written, so a
// reused collection must be read up to `*n`.
int list_strings_pli_program(uint32_t* n, d_strings* strings, uint32_t index,
                             const pli_program* p) {
  if (const pli_dyn_sytb* d = dyn(p)) {
    if (index >= d->nb_lists) return 0;
    const std::vector<std::string>& list = d->lists[index];
    *n = static_cast<uint32_t>(list.size());
    for (uint32_t k = 0; k < *n; ++k) set_d_strings(strings, k, list[k].c_str());
    return 1;
  }
  const pli_sytb* t = p->symbols;
  if (t == nullptr || index >= t->nb_lists || index >= t->lists.size()) return 0;
  const static_d_strings* list = t->lists[index];
  *n = list != nullptr ? list->count : 0;
  // A null list was given the count 0 above, so the loop does not read it.
  for (uint32_t k = 0; k < *n; ++k) set_d_strings(strings, k, get_static_d_strings(k, list));
  return 1;
}

// Refuses a program that is still being built, and reports flag 0 for each list it finds.
int compiled_list_strings_pli_program(uint32_t* n, d_strings* strings, uint8_t* flag,
                                      uint32_t index, const pli_program* p) {
  if (dyn(p) != nullptr) return 0;
  if (!list_strings_pli_program(n, strings, index, p)) return 0;
  *flag = 0;
  return 1;
}

// ---- named objects by text and index ----

void* object_by_text_pli_program(const pli_program* p, const char* text) {
  const pli_dyn_sytb* d = dyn(p);
  if (d == nullptr) return nullptr;
  for (uint32_t k = 0; k < d->nb_objects && k < d->object_texts.size(); ++k)
    if (d->object_texts[k] == text)
      return k < d->object_pointers.size() ? d->object_pointers[k] : nullptr;
  return nullptr;
}

// Uses the object index in place of the name. Null can mean an index out of range or an object
// without a pointer.
void* object_at_pli_program(const pli_program* p, uint32_t index) {
  if (const pli_dyn_sytb* d = dyn(p))
    return index < d->nb_objects && index < d->object_pointers.size() ? d->object_pointers[index]
                                                                      : nullptr;
  const pli_sytb* t = p->symbols;
  if (t == nullptr || index >= t->nb_objects || index >= t->object_pointers.size()) return nullptr;
  return t->object_pointers[index];
}

// ---- the last scope entry ----

int set_scope_extra_pli_program(pli_program* p, int32_t which, int32_t a, int32_t b, int32_t c) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr || d->scope_count == 0) return 0;
  pli_scope_entry& e = d->scope[d->scope_count - 1];
  if (which != 0) {
    e.flag_value = a;
  } else {
    e.extra1 = b;
    e.extra2 = c;
  }
  return 1;
}

// Like `set_scope_extra_pli_program`, changes only the most recent entry and gives 0 when the
// scope is empty.
int set_scope_pointer_pli_program(pli_program* p, void* pointer) {
  pli_dyn_sytb* d = dyn(p);
  if (d == nullptr || d->scope_count == 0) return 0;
  d->scope[d->scope_count - 1].pointer = pointer;
  return 1;
}

uint32_t capture_vector_pli_dyn_sytb(std::vector<int32_t>* out, const pli_dyn_sytb* t,
                                     uint32_t position) {
  out->clear();
  if (position >= t->capture_vectors.size()) return 0;
  const uint32_t size = capture_size_pli_dyn_sytb(t, position);
  const pli_row& row = t->capture_vectors[position];
  for (uint32_t k = 0; k < size && k < row.size(); ++k) {
    // The size can be larger than the number of stored values, as when the matcher had no vector
    // and the row holds only its marker. Stopping here keeps the marker out of the result.
    if (static_cast<uint32_t>(row[k]) == MV_END) break;
    out->push_back(row[k]);
  }
  return static_cast<uint32_t>(out->size());
}

// ---- operations kept for the program interface that do nothing ----

int unused_first_pli_program() { return 0; }
int unused_second_pli_program() { return 0; }
// Answers MV_NONE, the value that lookups returning an index use for "not found", where the two
// before it give 0.
uint32_t unused_third_pli_program() { return MV_NONE; }

namespace {

// Raises an error so that a program still calling one of the retired operations is told, in
// contrast to the unused ones above, which return quietly.
int obsolete() {
  P_THROWF(MV_ERROR, "OBSOLETE");
  return 0;
}

}  // namespace

int obsolete_first_pli_program() { return obsolete(); }
int obsolete_second_pli_program() { return obsolete(); }
