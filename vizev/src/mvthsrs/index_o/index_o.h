// index_o: the record of operations through which a text-and-index object
// uses a key position index (kind 4393425, over an index_pf).
//
// Stream: the kind word 4393425, then the index_pf stream.
//
// Thread safety: read-only after reading; lookups may run on any thread.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_int;
struct index_pf;
struct index_o;

inline constexpr uint32_t INDEX_O_KIND = 4393425;
// The words before an index in a file saved by save_index_o.
inline constexpr uint32_t INDEX_O_FILE_TYPE = 234837;

// Operations in slot order.
struct index_o_ops {
  int (*exists)(index_o* self, const char* key);
  uint32_t (*count)(index_o* self, const char* key);
  uint32_t (*positions)(index_o* self, d_int* result, const char* key);
  int (*write)(index_o* self, FILE* stream);
  int (*read)(index_o* self, FILE* stream);
  void (*free)(index_o* self);
};

struct index_o {
  int32_t refcount;
  uint32_t kind;  // INDEX_O_KIND
  index_pf* index;
  const index_o_ops* ops;
};

// The message of a kind word that no reader of the family knows.
inline constexpr char UNKNOWN_OBJECT_TYPE_MESSAGE[] =
    "Unknown object type: the link between read_fsobject andfso->read might be missing. You "
    "should probably update thefunction read_fsobject";
// The next word of the stream (the kind word of an object), 0 when the
// stream ends first.
uint32_t read_kind_word(FILE* stream);

// A new index_o of kind 4393425 without an index (count 0).
index_o* new_index_o_index_pf();
// A new index_o over an existing index (its count + 1).
index_o* index_o_over_index_pf(index_pf* index);
// Reads the kind word and hands it to read_internal_index_o.
index_o* read_index_o(FILE* stream);
// Kind 4393425: a new index_o filled by its read operation (null when that
// failed, after the index reader's message). Another kind raises code 0
// "Unknown object type: the link between read_fsobject andfso->read might
// be missing. You should probably update thefunction read_fsobject" and
// gives null.
index_o* read_internal_index_o(FILE* stream, uint32_t kind);
// Through the operation slots. free_index_o: a count of 2 or more is
// decremented; otherwise the index is released and the record freed.
inline int write_index_o(FILE* stream, index_o* x) { return x->ops->write(x, stream); }
void free_index_o(index_o* x);
// Writes 106, 234837 and the object to path (checked; the file is replaced
// only when everything was written). Returns 1, or 0 after raising code 0
// "I can't open %s in write mode." (or "I can't write %s." on a failed
// write).
int save_index_o(const char* path, index_o* x);
// For every non-empty line of `in`, the line's positions as "%d " each and
// "\n", or "OUT\n" when there are none.
void dump_positions_index_o(FILE* out, FILE* in, index_o* x);
