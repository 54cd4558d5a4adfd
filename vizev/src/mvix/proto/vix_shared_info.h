// The shared index information of an index: its term dictionary, its field
// table and its tokenizer, the three things a request reader needs besides
// the postings, held together as counted references. It can be saved to a
// file of its own and read back, so that a process that only routes
// requests can read them without opening an index.
//
// File (no header): the dictionary in the .alph form, the field table in
// its .idx stream form, the tokenizer as its write slot stores it.
//
// Thread safety: a record is read-only once made.
#ifndef MVIX_PROTO_VIX_SHARED_INFO_H
#define MVIX_PROTO_VIX_SHARED_INFO_H

#include <cstdint>
#include <cstdio>

struct tokenizer_o;
struct vix;
struct vix_alph;
struct vix_fields;

struct vix_shared_info {
  vix_alph* dict;
  vix_fields* fields;
  tokenizer_o* tokenizer;
};

// A record holding none (caller owns; free with free_shared_info).
vix_shared_info* new_shared_info();
// A record holding one more reference of each given member.
vix_shared_info* new_shared_info_from(vix_alph* dict, vix_fields* fields, tokenizer_o* tokenizer);
// The three of a local index; null for an index that is not local.
vix_shared_info* get_shared_info_vix(vix* index);
// Reads the three parts; null (after the part reader's raise) when one does
// not read.
vix_shared_info* read_shared_info(FILE* file);
// Null when the file does not open or does not read, or bytes follow.
vix_shared_info* load_shared_info(const char* path);
// Saves the three of a local index through a checked save. A composite or
// remote index raises code 0 "router can only build from local vix\n" and
// writes nothing. Returns 1, or 0 (no file) on failure.
int save_shared_info(const char* path, vix* index);
// Releases each member held and frees the record. Null is ignored.
void free_shared_info(vix_shared_info* info, int32_t owner);

#endif  // MVIX_PROTO_VIX_SHARED_INFO_H
