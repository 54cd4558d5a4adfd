// g_hash_string: holder of a string-to-integer table that is a modifiable
// hash_string while it is being filled and a static_hash_string once frozen
// (explicitly, or by writing it), with a file form and a memory image. The
// index, search and question-answering code keep them in their files.
//
// File form (doc/formats/g_hash_string.md): u32 magic 823432141; the dynamic
// part (u32 8389273 and a hash_string as write_hash_string writes it, or
// u32 100000000); the frozen part (u32 2987832 and a static_hash_string, or
// u32 100000000). Memory image: the 24-byte holder record, then the image of
// the frozen member.
//
// Reference counted (0 and owner 0 at creation; -1 for a holder made from an
// image). Thread safety: a frozen holder may be read by several threads;
// filling is single-threaded.
#ifndef MVDT_G_HASH_STRING_H
#define MVDT_G_HASH_STRING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct hash_string;
struct image_reloc;
struct plmr;
struct static_hash_string;

inline constexpr uint32_t G_HASH_STRING_MAGIC = 823432141u;

struct g_hash_string {
  int32_t refcount;
  int32_t owner;
  hash_string* dynamic;        // while the holder can be filled, else null
  static_hash_string* frozen;  // after freezing or reading, else null
};
static_assert(sizeof(g_hash_string) == 24);
static_assert(offsetof(g_hash_string, dynamic) == 8 && offsetof(g_hash_string, frozen) == 16);

// An open holder over new_hash_string(size, with_values); null after the
// memory handler returned. Free with free_g_hash_string(h, 0).
g_hash_string* new_g_hash_string(uint32_t size, int with_values);
// The frozen member's value when there is one, else the dynamic member's,
// else 100000000.
uint32_t find_g_hash_string(const char* key, const g_hash_string* h);
// add_hash_string on the dynamic member. On a frozen holder raises code 0
// "try to use hash string after freeze!!!\n" and returns -1.
int64_t add_g_hash_string(g_hash_string* h, const char* key, uint32_t value);
// set_value_hash_string on the dynamic member; frozen: as add.
int64_t set_value_g_hash_string(g_hash_string* h, const char* key, const char* text);
// With a dynamic member and no frozen one: frozen = its static form and the
// dynamic member is freed. Otherwise nothing. Returns 1, or 0 when memory
// was short (the holder stays open).
int freeze_g_hash_string(g_hash_string* h);
// Freezes, then writes the file form. Returns 1, or 0 when freezing ran out
// of memory (nothing written) or a write failed.
int write_g_hash_string(FILE* fp, g_hash_string* h);
// Null after raising code 0 "it is not the generic hash string\n" for a
// wrong magic or data that ends before a part's tag, or after the member
// readers refused their part.
g_hash_string* read_g_hash_string(FILE* fp);
// A new holder: the concatenation of the two dynamic members when both have
// one, else the merge of the two frozen members when both have one, else an
// empty holder. Null when memory was short.
g_hash_string* merge_g_hash_string(const g_hash_string* a, const g_hash_string* b);
// Nothing unless owner matches; at reference count 1 or less frees the
// dynamic member, releases the frozen member with the same owner, then the
// holder; otherwise decrements. Holders wrapped in a pool go with the pool.
void free_g_hash_string(g_hash_string* h, int32_t owner);

// Memory image (holder frozen first). A wrapper made in a pool goes with the
// pool (free_g_hash_string frees nothing of it); it always has a frozen
// member, an empty one from the pool when the image has none.
uint64_t size_g_hash_string_image(g_hash_string* h);
uint64_t copy_g_hash_string_image(void* target, g_hash_string* h);
uint64_t write_g_hash_string_image(FILE* fp, g_hash_string* h);
g_hash_string* offset_pointers_g_hash_string(const void* record, const image_reloc* r);
g_hash_string* offset_pointers_g_hash_string_with_plmr(const void* record, const image_reloc* r,
                                                       plmr* pool);

#endif  // MVDT_G_HASH_STRING_H
