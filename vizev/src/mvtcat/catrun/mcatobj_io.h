// The stored form of a category object (`mcatobj`, type 34389) and its
// object accessors.
//
// Versions 1 and 3 to 18 are read (version 2 never); the writer picks the
// layout of the compatibility date (mvstd/options.h): 18 when unset or from
// 20080125, then 17, 16, 15 back to 20061018, 7 for 20061011 to 20061017,
// 13 down to 8 for the dates before, and 7 before 20030924. Version 14 is
// read only. Layout history:
//   v1: counts, ids, names, rule map, rule set.   v3: thesaurus, rule texts.
//   v4: name index.   v5: query part.   v6: query part behind a presence word.
//   v7: case map.   v8: weights.   v9: punctuation map.   v10: Description.
//   v11: thresholds.   v12: term weights.   v13: six more metadata lists.
//   v14: placeholder flags.   v15: placeholder flags behind a presence word.
//   v16: suppressed flags.   v17: RuleStatus.   v18: encoding.
//
// The reader goes through the bounded reader: every count and array is
// checked against the bytes that remain, the first member that fails stops
// the reading, and the result is null with nothing leaked. A member marker
// that is neither present nor absent makes the file damaged.
//
// Thread safety: a read object is only read (the setters below excepted).
#ifndef MVTCAT_CATRUN_MCATOBJ_IO_H
#define MVTCAT_CATRUN_MCATOBJ_IO_H

#include <cstdint>
#include <cstdio>

struct d_string;
struct d_strings;
struct mcatobj;
struct static_hash_string;

// The version write_mcatobj writes under the current compatibility date.
uint32_t mcatobj_write_version();

// Reads one object at its type word. Null (nothing raised by this reader;
// member readers raise their own messages) for another type, version 0, 2
// or above 18, or a damaged body. The object has count 0 and owner 0.
mcatobj* read_mcatobj(FILE* stream);
// Opens the file, skips its first word and requires the second to be 34389.
// Raises code 0 "Unable to open %s.\n" or "Unknown file type in %s.\n" and
// returns null; null also when read_mcatobj refuses the body.
mcatobj* load_mcatobj(const char* path);

// Writes the object in the layout of the compatibility date; flag 1 leaves
// the rule set's concept set out (version 7 always embeds it). An object
// without a name index gets one built from its names. 1, or 0 when a write
// failed or a member could not be written.
int write_mcatobj(FILE* stream, const mcatobj* object, int omit_concepts);
int write_mcatobj_no_concepts(FILE* stream, const mcatobj* object);
int write_mcatobj_with_concepts(FILE* stream, const mcatobj* object);
// The prologue (1, 34389) and the object with its concept set.
int save_mcatobj(FILE* stream, const mcatobj* object);
// The version 5 layout whatever the date; an object with rule texts but no
// query part is written with an empty query part (every flag 0).
int write_mcatobj_v5(FILE* stream, const mcatobj* object);
// One more count on a non-null object.
void retain_object(mcatobj* object);

// ---- accessors ----
// category_count; 0 for null.
uint32_t count_mcatobj(const mcatobj* object);
// Name i at index i for every category; the count.
uint32_t get_names_mcatobj(d_strings* names, const mcatobj* object);
// Each copies its text into `out` and returns 1 (an index beyond the
// categories gives an empty text).
int get_name_mcatobj(d_string* out, uint32_t category, const mcatobj* object);
int get_rule_text_mcatobj(d_string* out, uint32_t category, const mcatobj* object);
int get_query_mcatobj(d_string* out, uint32_t category, const mcatobj* object);
// "MCATOBJ: %d categories" and one "[i,name]: rule --- query" line each.
void print_mcatobj(FILE* stream, const mcatobj* object);
// Sets the field mode of every declared field named on a line of the file.
void load_field_modes_mcatobj(mcatobj* object, const char* path);
uint32_t get_context_option_mcatobj(const mcatobj* object);
// Releases the previous table (owner 0) and keeps `weights` without a count.
void set_term_weights_mcatobj(mcatobj* object, static_hash_string* weights);
// The encoding id of the name (0 when unknown), stored and returned.
uint32_t set_encoding_mcatobj(mcatobj* object, const char* encoding_name);
uint32_t get_encoding_mcatobj(const mcatobj* object);

#endif  // MVTCAT_CATRUN_MCATOBJ_IO_H
