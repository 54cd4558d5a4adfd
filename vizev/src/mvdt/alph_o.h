// alph_o: the alphabet object, one record of operation slots behind which
// every alphabet kind sits (the mapping between a band's integer labels and
// the symbols they stand for).
//
// A kind's constructor fills the slots it supports; every other slot stays
// null. The generic calls below forward to the slots without checking the
// tag; clear_alph_o and compact_alph_o skip a null slot, the others require
// theirs. This header also holds the two base kinds' constructors (over a
// hash_string, tag 8389273, and over a static_hash_string, tag 2987832); the
// extendable copy (hash_alph, tag 2873843) is in mvdt/hash_alph.h. Other
// kinds (byte, string dictionary, integer, float, four-byte, composite) are
// built by their own modules on the same record.
//
// References: an alphabet object starts with refcount 0 and owner 0; a
// holder that keeps it increments refcount and releases it with its owner id
// (release_alph_o). The constructors take a reference on the implementation
// (its refcount + 1) only when the implementation's owner is 0.
//
// File form (type 8533, version 1; doc/formats/alph_o.md): an alphabet
// written several times to one stream is stored once and referenced through
// the stream's file cookies (mvstd/bin_io.h), so it reads back as one shared
// object.
//
// Thread-safety: an alphabet is shared read-only between the objects that
// hold it; find_or_add, clear and the hash_alph adds need exclusive access.
#ifndef MVDT_ALPH_O_H
#define MVDT_ALPH_O_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct alph_o;
struct d_string;
struct hash_string;
struct static_hash_string;

// Type code and version of the alphabet object's file form.
//   v1: magic, version, cookie flag and index, then (106, tag) and the body.
inline constexpr uint32_t ALPH_O_TYPE = 8533;
inline constexpr uint32_t ALPH_O_VERSION = 1;
// Tags (the implementations' type codes) of the kinds built here.
inline constexpr uint32_t ALPH_TAG_HASH_STRING = 8389273;
inline constexpr uint32_t ALPH_TAG_STATIC_HASH_STRING = 2987832;
inline constexpr uint32_t ALPH_TAG_HASH_ALPH = 2873843;

struct alph_o {
  int32_t refcount;  // 0 at creation
  int32_t owner;     // 0 at creation; -1 for an alphabet made from an image
  uint32_t tag;      // type code of the implementation
  void* impl;        // the implementation object
  // 5. number of symbols (also the id a new symbol receives)
  uint32_t (*size)(alph_o* a);
  // 6. id of the symbol, added when absent
  uint32_t (*find_or_add)(alph_o* a, const char* text);
  // 7. id of the symbol, or MV_NONE
  uint32_t (*find)(alph_o* a, const char* text);
  // 8. writes the symbol's text into buffer (of buffer_size bytes); 1
  int (*string_of_id_to_buf)(alph_o* a, char* buffer, uint32_t buffer_size, uint32_t id);
  // 9. sets out to the symbol's text
  uint32_t (*string_of_id)(alph_o* a, d_string* out, uint32_t id);
  // 10. the alphabet itself (byte and float kinds), null (integer kind)
  alph_o* (*self_alph)(alph_o* a);
  // 11. writes (106, tag) and the implementation's own file form
  int (*write)(alph_o* a, FILE* fp);
  // 12-18. weight operations of the band (sequentialization)
  uint32_t (*getEpsilon)(alph_o* a);
  void (*setEpsilon)(alph_o* a, uint32_t value);
  uint32_t (*times)(alph_o* a, uint32_t x, uint32_t y);   // x extended by y
  void* slot15;                                           // filled and called by no kind
  uint32_t (*plus)(alph_o* a, uint32_t x, uint32_t y);    // common part of x and y
  uint32_t (*divide)(alph_o* a, uint32_t x, uint32_t y);  // y with x taken off its front
  alph_o* (*weight_alph)(alph_o* a);                      // where outputs accumulate, or null
  // 19. string-dictionary alphabet over the inner dictionary (four-byte kind)
  alph_o* (*base_alph)(alph_o* a);
  // 20. self-check of the implementation (string dictionary kind); 1.
  // This position is also the record's compaction hook (compact_alph_o
  // calls whatever it holds): the slot keeps its stored place in the layout,
  // and the only kind that fills it puts its self-check here.
  int (*assert_struct)(alph_o* a);
  // 21. reference-count release of the object and its implementation
  void (*release)(alph_o* a, int32_t owner);
  // 22. stores owner in the alphabet object; 1
  int (*set_owner)(alph_o* a, int32_t owner);
  // 23. frees implementation and object whatever the counts
  void (*free)(alph_o* a);
  // 24. empties the implementation
  void (*clear)(alph_o* a);
  // 25. data member: the alphabet a hash_alph copy was made from (not owned)
  alph_o* source;
  // 26. a new alphabet over part of a string dictionary
  alph_o* (*extendable_copy)(alph_o* a, void* unused, uint32_t from, uint32_t to);
  // 27-28. lock (returns the previous state) and unlock (string dictionary)
  int (*lock)(alph_o* a);
  void (*unlock)(alph_o* a);
  // 29-30. memory image of the implementation
  uint64_t (*serialized_size)(alph_o* a);
  uint64_t (*serialize)(alph_o* a, void* buffer);
};
static_assert(sizeof(alph_o) == 24 + 26 * 8);

// ---- generic calls ----

// A zero-filled alphabet object (every slot null). Null when memory ran out.
alph_o* new_alph_o();

// A kind writes its slots once, as a constexpr alph_slots table with
// designated initializers in slot order, and makes its objects with
// new_alph_o_with_slots. The members are alph_o's operation slots in record
// order (the data member `source` is not one of them); a slot the kind
// leaves out stays null, exactly as in a zero-filled object. A slot added to
// alph_o must be added here too (the size check below fails otherwise).
struct alph_slots {
  decltype(alph_o::size) size = nullptr;
  decltype(alph_o::find_or_add) find_or_add = nullptr;
  decltype(alph_o::find) find = nullptr;
  decltype(alph_o::string_of_id_to_buf) string_of_id_to_buf = nullptr;
  decltype(alph_o::string_of_id) string_of_id = nullptr;
  decltype(alph_o::self_alph) self_alph = nullptr;
  decltype(alph_o::write) write = nullptr;
  decltype(alph_o::getEpsilon) getEpsilon = nullptr;
  decltype(alph_o::setEpsilon) setEpsilon = nullptr;
  decltype(alph_o::times) times = nullptr;
  decltype(alph_o::slot15) slot15 = nullptr;
  decltype(alph_o::plus) plus = nullptr;
  decltype(alph_o::divide) divide = nullptr;
  decltype(alph_o::weight_alph) weight_alph = nullptr;
  decltype(alph_o::base_alph) base_alph = nullptr;
  decltype(alph_o::assert_struct) assert_struct = nullptr;
  decltype(alph_o::release) release = nullptr;
  decltype(alph_o::set_owner) set_owner = nullptr;
  decltype(alph_o::free) free = nullptr;
  decltype(alph_o::clear) clear = nullptr;
  decltype(alph_o::extendable_copy) extendable_copy = nullptr;
  decltype(alph_o::lock) lock = nullptr;
  decltype(alph_o::unlock) unlock = nullptr;
  decltype(alph_o::serialized_size) serialized_size = nullptr;
  decltype(alph_o::serialize) serialize = nullptr;
};
static_assert(sizeof(alph_slots) ==
              sizeof(alph_o) - offsetof(alph_o, size) - sizeof(alph_o::source));

// A zero-filled alphabet object with the given tag and implementation and
// every slot of `slots` (refcount, owner and source 0). Takes no reference
// on impl. Null when memory ran out.
alph_o* new_alph_o_with_slots(uint32_t tag, void* impl, const alph_slots& slots);
// Copies every slot of `slots` into a; counts, tag, impl and source are left
// alone.
void set_alph_slots(alph_o* a, const alph_slots& slots);
uint32_t find_or_add_alph_o(alph_o* a, const char* text);
uint32_t find_alph_o(alph_o* a, const char* text);
uint32_t string_of_id_alph_o(alph_o* a, d_string* out, uint32_t id);
void release_alph_o(alph_o* a, int32_t owner);
// Calls the clear slot when set.
void clear_alph_o(alph_o* a);
// Calls the assert_struct slot (slot 20) when set; returns 1.
int compact_alph_o(alph_o* a);
uint32_t tag_alph_o(const alph_o* a);
// Writes the symbol's text and a newline on standard output.
void display_symbol_alph_o(alph_o* a, uint32_t id);
// Adds 1 to *counter (the callback alphabet walks use to count symbols).
void increment_counter(int* counter);

// ---- the two table kinds ----

// An alphabet of strings over table (tag 8389273). string_of_id needs the
// table's reverse store. The release slot releases the table with owner 0
// once the alphabet's own count allows. Null when memory ran out.
alph_o* new_alph_o_of_hash_string(hash_string* table);
// A read-only alphabet over a static table (tag 2987832): find_or_add is null.
alph_o* new_alph_o_of_static_hash_string(static_hash_string* table);

// ---- file form ----

// Writes the alphabet's form (a cookie reference when the stream already
// holds it). Returns the result of the write slot (1 for a reference), or 0
// after raising code 0 when the kind has no write slot.
int write_alph_o(FILE* fp, const alph_o* a);
// Writes (106, 8533) and the alphabet to a new file; nothing is left at path
// when the alphabet has no file form or a write fails. Raises "I can't open %s
// for writing.\n" and writes nothing when the file cannot be opened.
void save_alph_o(const char* path, const alph_o* a);
// Reads an alphabet of the hash_string kind. A reference returns the object
// already read from this stream. Null after raising "Unknown version.",
// "error read_alph_o :Unknwon alphabet type." or the table reader's message.
alph_o* read_alph_o(FILE* fp);

#endif  // MVDT_ALPH_O_H
