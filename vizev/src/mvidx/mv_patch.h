// Companion files of a term index that other tools write and the loaders
// read: the term patch (".patch"), the document patch with its deletion
// mask (".mip") and the document value table (".fas").
//
// Every reader goes through the bounded reader: counts are checked against
// the bytes left before anything is allocated, and a truncated or altered
// file is refused with code 0 ("Invalid term patch\n", "Invalid mip
// patch\n", "Invalid document value table\n"; a refused generic hash has
// raised its own message before) and leaves the record unchanged.
//
// Thread safety: none; each record belongs to one index.
#ifndef MVIDX_MV_PATCH_H
#define MVIDX_MV_PATCH_H
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/g_hash_long.h"
#include "mvstd/mem.h"

struct hash_long;
struct mv_index;

using g_hash_long_own = std::unique_ptr<g_hash_long, free_fn<release_g_hash_long>>;

// Terms and types added to documents. The generic hashes are null until
// read.
struct term_patch {
  uint32_t patch_max_term = 0;
  g_hash_long_own terms;             // term id -> 1 for each term named
  std::vector<uint32_t> term_list;   // distinct term ids, first-seen order
  g_hash_long_own types;             // document -> type value
  std::vector<uint32_t> typed_docs;  // documents with a type, input order
  g_hash_long_own starts;            // document -> start of its run in lists
  std::vector<uint32_t> doc_list;    // documents with added terms, input order
  std::vector<uint32_t> lists;       // per document a run ended by 100000000
};

term_patch* new_term_patch();
void free_term_patch(term_patch* patch);
using term_patch_own = std::unique_ptr<term_patch, free_fn<free_term_patch>>;
// Reads ".patch" (patch_max_term; terms hash; count and term ids; types
// hash; count and documents; starts hash; count and documents; count and
// list entries, all 32-bit little-endian) into patch, replacing its
// contents. Returns 1, or 0 after raising code 0.
int read_term_patch(term_patch* patch, FILE* stream);

// A document patch: new term lists of changed documents, deleted documents,
// and the names of terms new to the index.
struct mip_patch {
  uint32_t max_new_term = 0;
  std::vector<uint32_t> name_offsets;  // per term id, offset in names (0: none)
  std::string names;                   // names_used bytes; offset 0 means none
  g_hash_long_own changed;             // document -> start of its list in lists
  std::vector<uint32_t> changed_docs;
  std::vector<uint32_t> lists;  // per changed document its list, ended by 100000000
  g_hash_long_own deleted_set;  // document -> 1
  std::vector<uint32_t> deleted_docs;
  std::string deleted_map;  // set by load_mip_mv_index: a byte per document + 10
  uint32_t nb_index_docs = 0;
};

mip_patch* new_mip_patch();
void free_mip_patch(mip_patch* mip);
using mip_patch_own = std::unique_ptr<mip_patch, free_fn<free_mip_patch>>;
// Reads ".mip" (max_new_term; name slot count and offsets; names_used n and
// a name area of 4 n bytes; changed hash; count and documents; list length
// and entries; deleted hash; count and documents; nb_index_docs) into mip,
// replacing its contents. Refused as well: names_used 0, a name offset at
// or past names_used, a changed or deleted document at or past
// nb_index_docs. Returns 1, or 0 after raising code 0.
int read_mip_patch(mip_patch* mip, FILE* stream);

// Documents and their values, entries of one document together.
struct fas_table {
  std::vector<uint32_t> fas_docs;
  std::vector<uint32_t> fas_values;
  hash_long* fas_first = nullptr;  // document -> first entry of its (last) run
};

fas_table* new_fas_table();
void free_fas_table(fas_table* table);
using fas_table_own = std::unique_ptr<fas_table, free_fn<free_fas_table>>;
// Reads ".fas" (entry count, then the documents, then the values, 32-bit
// little-endian) and rebuilds fas_first. Null after raising code 0.
fas_table* read_fas_table(FILE* stream);
// Null (nothing raised) when path does not open; else read_fas_table.
fas_table* load_fas_table(const char* path);
// Writes the ".fas" layout. Returns 1, or 0 on a write error.
int write_fas_table(FILE* stream, const fas_table* table);
// Reads the documents of the index's table as external ids and replaces
// each by its document number (find_extern_doc_global; MV_NONE when no
// table knows it), then rebuilds fas_first from the first entry of every
// run of equal ids. Nothing without a table.
void remap_fas_table(mv_index* index);
// The values of the document's run into out; returns their number (0 when
// the table has no run for it).
uint32_t fas_values_of_doc(std::vector<uint32_t>* out, uint32_t document, const fas_table* table);
// 1 when count is 0; 0 without a table; else 1 when one of the document's
// values is one of values[0, count).
int fas_doc_has_value(uint32_t document, uint32_t count, const uint32_t* values,
                      const fas_table* table);
// Builds out from the existing table (entries by document, then value; may
// be null) and count changes (document, value, flag): the changes sorted by
// document, value and input order (those whose document and value are both
// MV_NONE dropped) are walked with the existing entries; an entry below the
// change is kept, an equal one is kept once when the change's flag is 1 and
// removed otherwise, a change below the entry is added when its flag is 1.
// Returns 1, or 0 when out of memory (out is then empty).
int merge_fas_changes(fas_table* out, const fas_table* existing, const uint32_t* documents,
                      const uint32_t* values, const uint32_t* flags, uint32_t count);

// Reads prefix".patch" into the index's patch (made when absent) and
// prefix".fas" into its fas, each when the file opens. Returns 1, or 0 after
// a reader's refusal.
int load_companions_mv_index(mv_index* index, const char* prefix);

// When prefix".mip" opens, reads it into the index's mip, checks that its
// nb_index_docs equals the index's document count and builds deleted_map (1
// at each deleted document, 10 spare bytes). Returns 1 (also when there is
// no file; mip is then left as it was), or 0 after raising code 0 ("the
// patch and the index mismatch\n" for another document count) with mip
// left as it was.
int load_mip_mv_index(mv_index* index, const char* prefix);

#endif  // MVIDX_MV_PATCH_H
