/*
 * Stores a compiled rule set and its field table as a binary stream and rebuilds them, with a
 * version word deciding which members are present. The writers take that version from the
 * compatibility date, while the readers take it from the stream and give members that an older
 * form lacks a default. Nothing in the stream names a member, so writer and reader must visit the
 * members in the same order and under the same version conditions. A rule set is read by the steps
 * of rules_reading, which share one sticky reader, and later steps rely on the slot, term and rule
 * counts set by earlier ones. A failed step ends the reading, and the owning pointer frees what
 * was built so far.
 */
#include "mvtcat/catrun/mcatrules_io.h"

#include <cstring>

#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catmatch/wcat.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Each mark stands in front of an embedded object, and MV_NONE takes its place when the object is
// absent. The readers take any other word for absence, so changing a mark would make stored
// objects be skipped and their bytes be read as the next members.
constexpr uint32_t MATCHER_MARK = 938782;
constexpr uint32_t TOKENIZER_MARK = 9238743;
constexpr uint32_t CONCEPT_MARK = 982783;

// All groups together share one slot after the declared fields: 3 declared fields and 2 groups
// give 4 slots, and no declared field with 1 group gives 1.
uint32_t slot_count(const mcat_field_table* t) {
  return t->declared_count + (t->group_count > 0 ? 1 : 0);
}

// ---- writing ----

void write_array(FILE* f, const uint32_t* a, uint32_t n) {
  // A null array is written as n zeros, because the reader expects n words whether or not the
  // array existed. The count itself is not written here; where the stream needs one, the caller
  // writes it first.
  if (n > 0 && a != nullptr)
    write_u32_array(f, a, n);
  else
    for (uint32_t i = 0; i < n; ++i) write_u32(f, 0);
}

// Same rule as write_array, in bytes: a null array still takes up n places in the stream.
void write_bytes(FILE* f, const uint8_t* a, uint32_t n) {
  if (n > 0 && a != nullptr)
    write_all(f, a, n);
  else
    for (uint32_t i = 0; i < n; ++i) write_u8(f, 0);
}

// ---- reading ----

// Reads a counted array of n words into a new heap array (room for n + extra,
// the extra filled with `fill`). Null when the data cannot hold it.
uint32_t* read_array(sticky_file_reader& in, uint32_t n, uint32_t extra = 0, uint32_t fill = 0) {
  // The count comes from the file, so it is compared with the bytes left before any memory is
  // requested for it.
  if (!in.fits(n, 4)) return nullptr;
  // One word more than asked is allocated, so a count of 0 still gives a non-null block and
  // callers can take null to mean failure. The sum is formed in 64 bits so that a large n cannot
  // wrap.
  auto* a = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t) * (uint64_t{n} + extra + 1)));
  if (a == nullptr) {
    // A failed allocation is recorded in the same flag as a short read, so callers that test only
    // the flag stop as well.
    in.ok = false;
    return nullptr;
  }
  if (!in.bytes(a, sizeof(uint32_t) * n)) {
    mem_free(a);
    return nullptr;
  }
  // The spare word is filled too: with n = 3 and extra = 10, entries 3 to 13 receive the fill
  // value.
  for (uint32_t i = n; i < n + extra + 1; ++i) a[i] = fill;
  return a;
}

uint8_t* read_byte_array(sticky_file_reader& in, uint32_t n) {
  if (!in.fits(n, 1)) return nullptr;
  // The extra zeroed byte keeps the result non-null for n = 0 and ends text read this way, such as
  // the labels, with a zero.
  auto* a = static_cast<uint8_t*>(mem_calloc(uint64_t{n} + 1));
  if (a == nullptr) {
    in.ok = false;
    return nullptr;
  }
  if (!in.bytes(a, n)) {
    mem_free(a);
    return nullptr;
  }
  return a;
}

// Gives n + 1 entries, so index n is valid as well. Returns null when the allocation fails, which
// the callers must test.
uint32_t* filled(uint32_t n, uint32_t value) {
  auto* a = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t) * (uint64_t{n} + 1)));
  if (a != nullptr)
    for (uint32_t i = 0; i <= n; ++i) a[i] = value;
  return a;
}

uint8_t* filled_bytes(uint32_t n, uint8_t value) {
  auto* a = static_cast<uint8_t*>(mem_alloc(uint64_t{n} + 1));
  if (a != nullptr) std::memset(a, value, uint64_t{n} + 1);
  return a;
}

// A sentence or paragraph tokenizer after its marker: the tokenizer form
// (its own type word first). Rule sets written by earlier builds of this
// program held a bare tokenizer object there (its kind word first); it is
// read and wrapped, so that it walks sentence chunks. Null after a raise.
tokenizer* read_rule_set_tokenizer(FILE* f, sticky_file_reader& in) {
  // This word can be read only once, so both branches use readers that start after it: one assumes
  // the type word is already consumed, the other receives the word as an argument.
  const uint32_t word = in.u32();
  if (!in.ok) return nullptr;
  if (word == TOKENIZER_FILE_TYPE) return read_tokenizer_after_type(f);
  tokenizer_o* object = read_kind_tokenizer_o(f, word);
  if (object == nullptr) return nullptr;
  return new_tokenizer_from_tokenizer_o(object);
}

// Item 28 of the rule set: the global concept matcher, the tokenizer
// object of concept matching (100000000 when the build had none) and the
// two tables that map a concept match and a zone to the zone's action set.
int write_concept_part(FILE* f, const mcatrules* r, int omit_concepts) {
  const mcat_concept_matcher* m = r->concept_matcher;
  // Without a matcher the whole part shrinks to this one word, and the two tables are left out
  // even if the rule set holds them.
  if (m == nullptr) {
    write_u32(f, MV_NONE);
    return ferror(f) ? 0 : 1;
  }
  write_u32(f, CONCEPT_MARK);
  if (!write_mcat_concept_matcher(f, m, omit_concepts)) return 0;
  // MV_NONE stands where the tokenizer's own first word would be, which is how read_concept_part
  // tells the two cases apart.
  if (m->tokenizer == nullptr) {
    write_u32(f, MV_NONE);
  } else if (!write_tokenizer_o(m->tokenizer, f)) {
    return 0;
  }
  write_u32(f, r->concept_offset_count);
  write_array(f, r->concept_offsets, r->concept_offset_count);
  write_u32(f, r->concept_id_count);
  write_array(f, r->concept_ids, r->concept_id_count);
  return ferror(f) ? 0 : 1;
}

// Reads item 28 after its marker word 982783. 0 when it cannot be read or
// an offset points outside the zone table.
int read_concept_part(FILE* f, sticky_file_reader& in, mcatrules* r) {
  mcat_concept_matcher* m = read_mcat_concept_matcher(f);
  if (m == nullptr) return 0;
  // The rule set's reference is counted and stored before anything else can fail, so the later
  // returns of 0 need no cleanup here: the matcher already belongs to r.
  ++m->refcount;
  r->concept_matcher = m;
  const uint32_t kind = in.u32();
  if (!in.ok) return 0;
  if (kind != MV_NONE) {
    tokenizer_o* t = read_kind_tokenizer_o(f, kind);
    if (t == nullptr) return 0;
    incref_tokenizer_o(t);
    m->tokenizer = t;
  }
  r->concept_offset_count = in.u32();
  if (!in.ok || (r->concept_offsets = read_array(in, r->concept_offset_count)) == nullptr) return 0;
  r->concept_id_count = in.u32();
  if (!in.ok || (r->concept_ids = read_array(in, r->concept_id_count)) == nullptr) return 0;
  // The values in concept_ids are checked as positions in concept_offsets. The count itself is
  // accepted: with 5 offsets, 5 passes and 6 is refused. Position 5 then meets the spare zero word
  // that read_array adds.
  for (uint32_t i = 0; i < r->concept_id_count; ++i)
    if (r->concept_ids[i] > r->concept_offset_count) return 0;
  return 1;
}

}  // namespace

// The rows run from newest to oldest and the first one not later than the date wins, so a date
// between two rows gets the older row's version. The order of the rows must be kept. A date of 0
// selects the newest form, and dates before the last row give 5.
uint32_t mcatrules_write_version() {
  const uint32_t d = get_compatibility_date();
  if (d == 0 || d >= 20090313) return 16;
  static constexpr struct {
    uint32_t date, version;
  } table[] = {{20080919, 15}, {20080703, 14}, {20080610, 13}, {20080221, 12}, {20070927, 11},
               {20061009, 10}, {20060629, 9},  {20031204, 8},  {20031124, 7},  {20021104, 6}};
  for (const auto& row : table)
    if (d >= row.date) return row.version;
  return 5;
}

// The field table carries its own version word inside the rule set and has its own date limits, so
// the two versions change independently.
uint32_t mcat_field_table_write_version() {
  const uint32_t d = get_compatibility_date();
  if (d == 0 || d >= 20070927) return 7;
  if (d >= 20070817) return 6;
  if (d >= 20070215) return 5;
  if (d >= 20061115) return 4;
  return 3;
}

int write_mcat_field_table(FILE* f, const mcat_field_table* t) {
  const uint32_t version = mcat_field_table_write_version();
  write_u32(f, MCAT_FIELD_TABLE_TYPE);
  write_u32(f, version);
  if (version >= 7) write_u32(f, t->context_option);
  if (version == 3 && t->declared_count == 0 && t->group_count > 0) {
    // No place for the group: the table is written as one declared field
    // "all", leaving the caller's table as it is.
    hash_string* index = new_hash_string(1237, 0);
    if (index == nullptr) return 0;
    add_hash_string(index, "all", 0);
    // From here one field is described: a count of 1, one name offset of 0, and 4 bytes of names,
    // which are the three letters and their ending zero.
    write_u32(f, 1);
    write_u32(f, 0);  // name_offsets
    write_u32(f, 4);
    write_all(f, "all", 4);
    const int ok = write_hash_string(f, index);
    free_hash_string(index);
    if (!ok) return 0;
    write_u32(f, 0);  // field_skip
    write_u32(f, t->has_field_modes);
    if (t->has_field_modes) write_u32(f, static_cast<uint32_t>(get_d_int(t->field_modes, 0)));
    write_u32(f, t->macro_field);
    return ferror(f) ? 0 : 1;
  }
  // From version 4 the per-field arrays include the slot shared by the groups: 3 declared fields
  // and 2 groups give 4 entries, but only 3 in version 3.
  const uint32_t n = version >= 4 ? slot_count(t) : t->declared_count;
  write_u32(f, t->declared_count);
  if (version >= 4) write_u32(f, t->group_count);
  // With groups and no declared field, versions from 5 on leave out the name offsets, the names
  // and the skip array, and write a flag of 0 in place of each. Version 4 has no flags, so it
  // always writes the arrays. The reader derives the same condition from the counts.
  const bool arrays = !(t->group_count > 0 && t->declared_count == 0);
  if (version >= 5) write_u32(f, arrays ? 1 : 0);
  if (version < 5 || arrays) write_array(f, t->name_offsets, n);
  write_u32(f, t->names_size);
  if (version >= 5) write_u32(f, arrays ? 1 : 0);
  if (version < 5 || arrays)
    write_bytes(f, reinterpret_cast<const uint8_t*>(t->names), t->names_size);
  if (!write_hash_string(f, t->name_index)) return 0;
  if (version >= 5) write_u32(f, arrays ? 1 : 0);
  if (version < 5 || arrays) write_array(f, t->field_skip, n);
  write_u32(f, t->has_field_modes);
  if (t->has_field_modes)
    for (uint32_t i = 0; i < n; ++i)
      write_u32(f, static_cast<uint32_t>(get_d_int(t->field_modes, i)));
  write_u32(f, t->macro_field);
  if (version >= 4) {
    write_u32(f, t->group_slot);
    if (!write_d_strings(f, t->group_names)) return 0;
  }
  if (version >= 6) {
    // This count is stored separately from the one inside the list that follows, and the list is
    // written even when it is empty, because the reader expects it from version 6 on.
    write_u32(f, t->list_count);
    // An empty list is written by hand: its arrays may be absent.
    if (t->name_list != nullptr && t->name_list->count > 0) {
      if (!write_static_d_strings(f, t->name_list)) return 0;
    } else {
      // The empty list in the stored form of static_d_strings.
      write_u32(f, 9234323);
      write_u32(f, 1);
      write_u32(f, 0);
      write_u32(f, 0);
    }
  }
  return ferror(f) ? 0 : 1;
}

mcat_field_table* read_mcat_field_table(FILE* f) {
  // This wrapper and the nested readers below take turns on the same stream, so their calls must
  // stay in file order.
  sticky_file_reader in{f};
  if (in.u32() != MCAT_FIELD_TABLE_TYPE || !in.ok) return nullptr;
  const uint32_t version = in.u32();
  if (!in.ok || version < 1 || version > 7) return nullptr;
  // The owner frees the partly filled table on every early return; only the release at the end
  // hands it to the caller.
  owner_ptr<mcat_field_table, free_mcat_field_table> t(new_mcat_field_table());
  if (!t) return nullptr;
  if (version >= 7) t->context_option = in.u32();
  t->declared_count = in.u32();
  if (version >= 4) t->group_count = in.u32();
  // Counts from MV_NONE up are refused, which also keeps the addition in slot_count from wrapping.
  if (!in.ok || t->declared_count >= MV_NONE) return nullptr;
  const uint32_t n = version >= 4 ? slot_count(t.get()) : t->declared_count;
  // From version 5 a flag tells whether each array follows; they are absent
  // exactly when the writer leaves them out (a group and no declared field),
  // so a table whose counts are not backed by its bytes is refused here.
  const bool arrays = !(t->group_count > 0 && t->declared_count == 0);
  // Consumes one flag word from version 5 on, so it must be called exactly once per array and in
  // file order. A flag that disagrees with the counts clears in.ok, which is why each caller tests
  // in.ok after it. Before version 5 nothing is read and the array is taken as present.
  auto present = [&] {
    if (version < 5) return true;
    if (in.u32() != (arrays ? 1u : 0u)) in.ok = false;
    return arrays;
  };
  if (present() && in.ok) {
    // Ten spare zero entries follow the n stored ones, and field_skip below gets the same room.
    if ((t->name_offsets = read_array(in, n, 10)) == nullptr) return nullptr;
  }
  t->names_size = in.u32();
  if (!in.ok) return nullptr;
  if (present() && in.ok) {
    if (!in.fits(t->names_size, 1)) return nullptr;
    // The added zero byte ends the last name even if the file does not. It also makes an offset
    // equal to names_size valid, as the check below permits: it reads as an empty name.
    t->names = static_cast<char*>(mem_calloc(uint64_t{t->names_size} + 1));
    if (t->names == nullptr || !in.bytes(t->names, t->names_size)) return nullptr;
  } else {
    // The stored size is dropped when no names follow, so that names_size never describes a null
    // pointer.
    t->names_size = 0;
  }
  if (!in.ok) return nullptr;
  // Every name offset must point into the names.
  for (uint32_t i = 0; t->name_offsets != nullptr && i < n; ++i)
    if (t->name_offsets[i] > t->names_size) return nullptr;
  hash_string* index = read_hash_string(f);
  if (index == nullptr) return nullptr;
  // The index that the new table came with is released only once its replacement has been read, so
  // the table is whole if that reading fails.
  release_hash_string(t->name_index, 0);
  t->name_index = index;
  if (present() && in.ok) {
    if ((t->field_skip = read_array(in, n, 10)) == nullptr) return nullptr;
  }
  if (version >= 2) {
    t->has_field_modes = in.u32();
    if (t->has_field_modes) {
      // Checked before the loop so that a count the file cannot back does not make field_modes
      // grow.
      if (!in.fits(n, 4)) return nullptr;
      for (uint32_t i = 0; i < n && in.ok; ++i)
        set_d_int(t->field_modes, i, static_cast<int32_t>(in.u32()));
    }
  }
  if (version >= 3) t->macro_field = in.u32();
  if (version >= 4) {
    t->group_slot = in.u32();
    if (!in.ok || read_d_strings(t->group_names, f) == nullptr) return nullptr;
  }
  if (version >= 6) {
    t->list_count = in.u32();
    if (!in.ok || (t->name_list = read_static_d_strings(f)) == nullptr) return nullptr;
  }
  if (!in.ok) return nullptr;
  return t.release();
}

int write_mcatrules(FILE* f, const mcatrules* r, int omit_concepts) {
  const uint32_t version = mcatrules_write_version();
  const mcat_field_table* fields = r->fields;
  // Tested before the first write, so a rule set without a field table leaves the stream
  // untouched.
  if (fields == nullptr) return 0;
  // Before version 10 the per-slot parts cover declared fields only, so the slot shared by the
  // groups is not stored. rules_reading::fields makes the same choice.
  const uint32_t slots = version >= 10 ? slot_count(fields) : fields->declared_count;
  const uint32_t T = r->term_count, R = r->rule_count;
  write_u32(f, MCATRULES_TYPE);
  write_u32(f, version);
  if (!write_mcat_field_table(f, fields)) return 0;
  if (version >= 6) {
    write_array(f, r->field_present_set, slots);
    write_array(f, r->field_absent_set, slots);
  }
  write_u32(f, r->action_set_count);
  write_array(f, r->action_set_start, r->action_set_count);
  write_u32(f, r->action_member_count);
  write_array(f, r->action_members, r->action_member_count);
  write_u32(f, T);
  write_array(f, r->term_active, T);
  write_array(f, r->term_rule, T);
  // Version 15 always stores this array, so a null one comes back as zeros. Version 16 puts a
  // presence word first and keeps null as null. term_silent follows the same scheme, stored
  // without a presence word from version 9 to 15.
  if (version >= 15) {
    if (version >= 16) write_u32(f, r->term_ordinal != nullptr ? 1 : 0);
    if (version == 15 || r->term_ordinal != nullptr) write_array(f, r->term_ordinal, T);
  }
  if (version >= 9) {
    if (version >= 16) write_u32(f, r->term_silent != nullptr ? 1 : 0);
    if (version < 16 || r->term_silent != nullptr) write_array(f, r->term_silent, T);
  }
  write_u32(f, R);
  write_array(f, r->rule_node_start, R);
  write_u32(f, r->node_word_count);
  write_array(f, r->node_words, r->node_word_count);
  write_array(f, r->rule_node_count, R);
  write_bytes(f, r->rule_positional, R);
  write_bytes(f, r->rule_or_only, R);
  if (version >= 12) {
    write_u32(f, r->weight_count);
    // A count of 0 ends the weights here; even the array sized by the number of rules is left out.
    if (r->weight_count > 0) {
      for (uint32_t i = 0; i < r->weight_count; ++i) write_float(f, r->weight_value[i]);
      write_array(f, r->weight_type, r->weight_count);
      write_array(f, r->rule_weight_start, R);
    }
  }
  write_u32(f, r->level_count);
  // With at most one level only the count is stored, and the reader leaves the level and macro
  // arrays unset.
  if (r->level_count > 1) {
    write_array(f, r->rule_level, R);
    write_array(f, r->rule_macro_set, R);
    write_array(f, r->rule_macro_start, R);
    write_u32(f, r->macro_word_count);
    write_array(f, r->macro_words, r->macro_word_count);
  }
  for (uint32_t s = 0; s < slots; ++s) {
    const mcat_matcher* m = r->field_matchers != nullptr ? r->field_matchers[s] : nullptr;
    if (m == nullptr) {
      write_u32(f, MV_NONE);
      continue;
    }
    write_u32(f, MATCHER_MARK);
    // Below version 7 the request to omit concepts is ignored and the field matchers are written
    // with them.
    if (!write_mcat_matcher(f, m, version >= 7 && omit_concepts ? 1 : 0)) return 0;
  }
  for (int k = 0; k < 2; ++k) {
    tokenizer* tok = k == 0 ? r->sentence_tokenizer : r->paragraph_tokenizer;
    if (k == 1 && version < 4) break;
    // The use flag is written even when the tokenizer is absent, so the two are stored
    // independently.
    write_u32(f, k == 0 ? r->uses_sentences : r->uses_paragraphs);
    if (tok == nullptr) {
      write_u32(f, MV_NONE);
      continue;
    }
    write_u32(f, TOKENIZER_MARK);
    if (!write_tokenizer(f, tok)) return 0;
  }
  if (version >= 7) {
    write_array(f, r->term_number, T);
    write_bytes(f, r->term_listed, T);
    write_bytes(f, r->term_has_label, T);
    write_array(f, r->term_label_offset, T);
    write_u32(f, r->label_size);
    if (r->label_size > 0)
      write_bytes(f, reinterpret_cast<const uint8_t*>(r->label_bytes), r->label_size);
    write_array(f, r->rule_number_value, R);
  }
  if (version >= 8) write_float(f, r->score_threshold);
  if (version >= 10) {
    // The stored flag needs both the setting and the object. A rule set that has the setting but
    // no categorizer is stored with 0, since the reader expects a categorizer after any other
    // value.
    write_u32(f, r->has_wcat != 0 && r->wcat != nullptr ? 1 : 0);
    if (r->has_wcat != 0 && r->wcat != nullptr && !write_wcat(f, r->wcat)) return 0;
  }
  if (version >= 11) write_u32(f, r->default_scoring_mode);
  if (version >= 13 && !write_concept_part(f, r, omit_concepts)) return 0;
  if (version >= 14) {
    // MV_NONE replaces the count when there is no table, which keeps a missing table distinct from
    // one with a count of 0.
    if (r->unique_terms == nullptr) {
      write_u32(f, MV_NONE);
    } else {
      write_u32(f, r->unique_term_count);
      if (!write_hash_long(f, r->unique_terms)) return 0;
    }
  }
  // The plain writes above are not tested one by one. The stream's error flag stays set once a
  // write fails, so this one test covers them.
  return ferror(f) ? 0 : 1;
}

int write_mcatrules_no_concepts(FILE* f, const mcatrules* r) { return write_mcatrules(f, r, 1); }
int write_mcatrules_with_concepts(FILE* f, const mcatrules* r) { return write_mcatrules(f, r, 0); }

namespace {

// One reading of a rule set of the given version into r. Each step reads
// one group of the file and returns false when it is short, inconsistent or
// an allocation fails; the caller then frees r.
struct rules_reading {
  rules_reading(FILE* file, sticky_file_reader& stream, uint32_t file_version, mcatrules* rules)
      : f(file), in(stream), version(file_version), r(rules) {}

  FILE* f;
  // A reference to the reader owned by read_mcatrules, so a failure noted in any step is still
  // visible there after the last one.
  sticky_file_reader& in;
  uint32_t version;
  mcatrules* r;
  uint32_t slots = 0, room = 0;  // the stored field slots, the slots allocated
  // Both stay 0 until actions_and_terms and rules have read them, so the steps that size arrays by
  // them must come later.
  uint32_t T = 0, R = 0;         // terms, rules

  bool fields();
  bool actions_and_terms();
  bool rules();
  bool weights_and_levels();
  bool matchers_and_tokenizers();
  bool term_labels();
  bool tail();
};

// The field table and the present and absent field sets.
bool rules_reading::fields() {
  if ((r->fields = read_mcat_field_table(f)) == nullptr) return false;
  ++r->fields->refcount;
  const uint32_t table_slots = slot_count(r->fields);
  slots = version >= 10 ? table_slots : r->fields->declared_count;
  // Lookups are bounded by the table's full slot count, which can exceed what an older file
  // stores. With 3 declared fields and a group in version 9, slots is 3 and room is 4, and the
  // fourth slot keeps its default.
  room = slots > table_slots ? slots : table_slots;
  // Slots that the file does not store, and all slots before version 6, keep MV_NONE.
  r->field_present_set = filled(room + 10, MV_NONE);
  r->field_absent_set = filled(room + 10, MV_NONE);
  if (r->field_present_set == nullptr || r->field_absent_set == nullptr) return false;
  if (version >= 6) {
    // Eight bytes per slot, because the two arrays of 4-byte words are checked together.
    if (!in.fits(slots, 8) || !in.bytes(r->field_present_set, sizeof(uint32_t) * slots) ||
        !in.bytes(r->field_absent_set, sizeof(uint32_t) * slots))
      return false;
  }
  return true;
}

// The action sets and the terms' activity and rules.
bool rules_reading::actions_and_terms() {
  r->action_set_count = in.u32();
  if (!in.ok || (r->action_set_start = read_array(in, r->action_set_count)) == nullptr)
    return false;
  r->action_member_count = in.u32();
  if (!in.ok || (r->action_members = read_array(in, r->action_member_count)) == nullptr)
    return false;
  T = r->term_count = in.u32();
  if (!in.ok || (r->term_active = read_array(in, T)) == nullptr ||
      (r->term_rule = read_array(in, T)) == nullptr)
    return false;
  // Reads an array that exists from version `from` on. In older files it stays null and the step
  // still succeeds; from version 16 a presence word of 0 does the same; in between the array is
  // always there.
  auto optional_array = [&](uint32_t from, uint32_t** out) {
    if (version < from) return true;
    if (version >= 16) {
      const uint32_t present = in.u32();
      if (!in.ok) return false;
      if (present == 0) return true;
    }
    return (*out = read_array(in, T)) != nullptr;
  };
  if (!optional_array(15, &r->term_ordinal) || !optional_array(9, &r->term_silent)) return false;
  return true;
}

// The rules' node lists (each inside the node words), positional and
// or-only flags.
bool rules_reading::rules() {
  R = r->rule_count = in.u32();
  if (!in.ok || (r->rule_node_start = read_array(in, R)) == nullptr) return false;
  r->node_word_count = in.u32();
  // The check below subtracts instead of adding, so that a start and a count from the file cannot
  // wrap around. With 10 node words, a start of 8 and a count of 3, it compares 3 with 2 and
  // refuses. Testing the start first keeps the difference from going below zero.
  if (!in.ok || (r->node_words = read_array(in, r->node_word_count)) == nullptr ||
      (r->rule_node_count = read_array(in, R)) == nullptr)
    return false;
  // Every rule's node list must lie inside the node words.
  for (uint32_t i = 0; i < R; ++i)
    if (r->rule_node_start[i] > r->node_word_count ||
        r->rule_node_count[i] > r->node_word_count - r->rule_node_start[i])
      return false;
  for (uint32_t i = 0; i < T; ++i)
    if (r->term_rule[i] >= R && R > 0) return false;
  // Version 1 has no positional flags and versions below 3 have no or-only flags. Zeros stand in
  // for them, so both arrays exist after this step.
  if (version >= 2) {
    if ((r->rule_positional = read_byte_array(in, R)) == nullptr) return false;
  } else if ((r->rule_positional = filled_bytes(R, 0)) == nullptr) {
    return false;
  }
  if (version >= 3) {
    if ((r->rule_or_only = read_byte_array(in, R)) == nullptr) return false;
  } else if ((r->rule_or_only = filled_bytes(R, 0)) == nullptr) {
    return false;
  }
  return true;
}

// The weights (version 12) and the levels with their macro sets.
bool rules_reading::weights_and_levels() {
  if (version >= 12) {
    r->weight_count = in.u32();
    if (!in.ok) return false;
    if (r->weight_count > 0) {
      // Eight bytes per weight: a 4-byte value and a 4-byte type, stored as two separate arrays.
      if (!in.fits(r->weight_count, 8)) return false;
      r->weight_value = static_cast<float*>(mem_alloc(sizeof(float) * r->weight_count));
      if (r->weight_value == nullptr ||
          !in.bytes(r->weight_value, sizeof(float) * r->weight_count) ||
          (r->weight_type = read_array(in, r->weight_count)) == nullptr ||
          (r->rule_weight_start = read_array(in, R)) == nullptr)
        return false;
    }
  }
  if (version >= 3) {
    r->level_count = in.u32();
    if (!in.ok) return false;
    if (r->level_count > 1) {
      if ((r->rule_level = read_array(in, R)) == nullptr ||
          (r->rule_macro_set = read_array(in, R)) == nullptr)
        return false;
      // Levels count from 0, so with level_count 3 the valid ones are 0, 1 and 2.
      for (uint32_t i = 0; i < R; ++i)
        if (r->rule_level[i] >= r->level_count) return false;
      // Versions 3 and 4 have levels but no macro words, so the start and word arrays stay null
      // for them.
      if (version >= 5) {
        if ((r->rule_macro_start = read_array(in, R)) == nullptr) return false;
        r->macro_word_count = in.u32();
        if (!in.ok || (r->macro_words = read_array(in, r->macro_word_count)) == nullptr)
          return false;
        for (uint32_t i = 0; i < R; ++i)
          if (r->rule_macro_start[i] > r->macro_word_count) return false;
      }
    }
  }
  return true;
}

// A matcher per field slot, and the sentence and paragraph tokenizers.
bool rules_reading::matchers_and_tokenizers() {
  // Zeroed and sized by room, so a slot without a stored matcher, or one the file does not cover,
  // reads as null.
  r->field_matchers = static_cast<mcat_matcher**>(mem_calloc(sizeof(mcat_matcher*) * (room + 1)));
  if (r->field_matchers == nullptr) return false;
  for (uint32_t s = 0; s < slots; ++s) {
    const uint32_t mark = in.u32();
    if (!in.ok) return false;
    if (mark != MATCHER_MARK) continue;
    // Version 1 stored a bare classifier matcher, which this build cannot
    // wrap; such a file is refused.
    if (version == 1) return false;
    mcat_matcher* m = read_mcat_matcher(f);
    if (m == nullptr) return false;
    ++m->refcount;
    r->field_matchers[s] = m;
  }
  for (int k = 0; k < 2; ++k) {
    // Mirrors what each version stores: version 1 has neither tokenizer, versions 2 and 3 have
    // only the sentence one, and later versions have both, the sentence one first.
    if (version < 2 || (k == 1 && version < 4)) break;
    (k == 0 ? r->uses_sentences : r->uses_paragraphs) = in.u32();
    const uint32_t mark = in.u32();
    if (!in.ok) return false;
    if (mark != TOKENIZER_MARK) continue;
    tokenizer* tok = read_rule_set_tokenizer(f, in);
    if (tok == nullptr) return false;
    ++tok->refcount;
    (k == 0 ? r->sentence_tokenizer : r->paragraph_tokenizer) = tok;
  }
  return true;
}

// The terms' numbers and labels (version 7), else their defaults.
bool rules_reading::term_labels() {
  if (version >= 7) {
    if ((r->term_number = read_array(in, T)) == nullptr ||
        (r->term_listed = read_byte_array(in, T)) == nullptr ||
        (r->term_has_label = read_byte_array(in, T)) == nullptr ||
        (r->term_label_offset = read_array(in, T)) == nullptr)
      return false;
    r->label_size = in.u32();
    if (!in.ok) return false;
    if (r->label_size > 0) {
      if ((r->label_bytes = reinterpret_cast<char*>(read_byte_array(in, r->label_size))) == nullptr)
        return false;
    }
    if ((r->rule_number_value = read_array(in, R)) == nullptr) return false;
    // Only terms with a label are checked, because the offset of the others carries no position;
    // the defaults below set it to MV_NONE. A label must start inside the label bytes, so an
    // offset equal to label_size is refused.
    for (uint32_t i = 0; i < T; ++i)
      if (r->term_has_label[i] != 0 && r->term_label_offset[i] >= r->label_size) return false;
  } else {
    // Older files give every term the listed flag and no label, with MV_NONE for its number. The
    // five allocations are tested together afterwards, and those that succeeded are already held
    // by r.
    r->term_number = filled(T, MV_NONE);
    r->term_listed = filled_bytes(T, 1);
    r->term_has_label = filled_bytes(T, 0);
    r->term_label_offset = filled(T, MV_NONE);
    r->rule_number_value = filled(R, MV_NONE);
    if (r->term_number == nullptr || r->term_listed == nullptr || r->term_has_label == nullptr ||
        r->term_label_offset == nullptr || r->rule_number_value == nullptr)
      return false;
  }
  return true;
}

// The score threshold, the word categorizer, the scoring mode, the
// concept part and the unique terms, each from its version on.
bool rules_reading::tail() {
  if (version >= 8) {
    // The float is read through a separate reader on the same stream, so a failure does not show
    // in in.ok and must be tested here.
    stream_reader sr = make_stream_reader(f);
    if (!sr_read_float(&sr, &r->score_threshold)) return false;
  }
  if (version >= 10) {
    r->has_wcat = in.u32();
    if (!in.ok) return false;
    if (r->has_wcat != 0 && (r->wcat = read_wcat(f)) == nullptr) return false;
  }
  // Not tested here: a later step or the final in.ok test in read_mcatrules catches a short read.
  // In versions 11 and 12 this is the last word, so that final test is the only one.
  if (version >= 11) r->default_scoring_mode = in.u32();
  if (version >= 13) {
    const uint32_t mark = in.u32();
    if (!in.ok || (mark == CONCEPT_MARK && !read_concept_part(f, in, r))) return false;
  }
  if (version >= 14) {
    const uint32_t count = in.u32();
    if (!in.ok) return false;
    // Any count other than MV_NONE is followed by a table, a count of 0 included.
    if (count != MV_NONE) {
      r->unique_term_count = count;
      if ((r->unique_terms = read_hash_long(f)) == nullptr) return false;
    }
  }
  return true;
}

}  // namespace

mcatrules* read_mcatrules(FILE* f) {
  sticky_file_reader in{f};
  if (in.u32() != MCATRULES_TYPE || !in.ok) return nullptr;
  const uint32_t version = in.u32();
  if (!in.ok || version < 1 || version > 16) return nullptr;
  mcatrules_own r(new_mcatrules());
  if (!r) return nullptr;
  rules_reading rd(f, in, version, r.get());
  // The calls are in file order and stop at the first failure, so no step runs on counts that were
  // not read.
  if (!rd.fields() || !rd.actions_and_terms() || !rd.rules() || !rd.weights_and_levels() ||
      !rd.matchers_and_tokenizers() || !rd.term_labels() || !rd.tail() || !in.ok)
    return nullptr;
  return r.release();
}

mcatrules* load_mcatrules(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  sticky_file_reader in{f};
  in.u32();
  const uint32_t type = in.u32();
  mcatrules* r = nullptr;
  // The type word was read only to test it. read_mcatrules expects to read it itself, so the
  // stream goes back to offset 4, just after the file's first word.
  if (in.ok && type == MCATRULES_TYPE && std::fseek(f, 4, SEEK_SET) == 0) r = read_mcatrules(f);
  fclose_file(f);
  return r;
}

mcat_matcher* field_matcher_mcatrules(const mcatrules* r, uint32_t slot) {
  // The slot is checked against the full slot count, for which the reader allocates room even when
  // the file stored fewer. The pointer returned carries no added reference, so a caller that keeps
  // it beyond the rule set must take its own.
  if (r->fields == nullptr || slot >= slot_count(r->fields) || r->field_matchers == nullptr)
    return nullptr;
  return r->field_matchers[slot];
}

uint8_t rule_positional_mcatrules(const mcatrules* r, uint32_t rule) {
  // A rule outside the range gives 0, the same answer as a rule that is not positional.
  return rule < r->rule_count && r->rule_positional != nullptr ? r->rule_positional[rule] : 0;
}
