// gene_map: a byte-to-byte map learned from example pairs and applied in
// context. Every byte of a word is replaced by one byte (or dropped)
// according to its neighbours.
//
// Learning: for every source byte the map keeps a tree (an AT_L13) of the
// context strings in which the byte occurred, each leading to the image it
// had there; generalization then cuts every tree down to the shortest
// contexts that decide the image, keeps the majority image where the
// contexts disagree, and minimizes the tree.
//
// Context string of position i of a word w of length n: the left neighbours
// (w[i-1] .. w[0], then the pad byte) and the right neighbours (w[i+1] ..
// w[n-1], then the pad byte), interleaved left first; once one side is used
// up the rest of the other follows. It is n + 1 bytes long.
//
// Tree state types after generalization: 256 + image for a state that
// decides the image, a plain byte (the majority image) elsewhere. An image
// equal to the epsilon character drops the source byte; a byte without a
// tree maps to '#'.
//
// File (write_gene_map / read_gene_map): u32 34948, u32 version 106, the
// epsilon byte, u32 state; in state 1 pairs (u32 byte, AT_L13 body) and in
// every state the word 100000000 at the end.
//
// References: created with count 0 and owner 0; release with
// release_gene_map. Thread safety: a generalized map is read-only and may be
// applied by several threads, each with its own work strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AT_L13;
struct d_string;

inline constexpr uint32_t GENE_MAP_TYPE = 34948;
inline constexpr uint32_t GENE_MAP_VERSION = 106;
inline constexpr char GENE_MAP_PAD = '$';
inline constexpr char GENE_MAP_UNKNOWN = '#';
inline constexpr char GENE_MAP_DEFAULT_EPSILON = '0';

struct gene_map {
  int32_t state;  // 0 learning, 1 generalized
  int32_t refcount;
  int32_t owner;
  char epsilon;    // image that drops the source byte
  AT_L13** trees;  // 256 entries indexed by the unsigned source byte
};
static_assert(sizeof(gene_map) == 24);
static_assert(offsetof(gene_map, epsilon) == 12 && offsetof(gene_map, trees) == 16);

// An empty map: state 0, epsilon '0', 256 absent trees. Null after raising
// code 2 when memory ran out. Caller owns it; release with release_gene_map.
gene_map* new_gene_map();
// When the count is below 2 releases every tree (owner 0), the table and the
// record whatever the owner; otherwise decrements the count when the owner
// matches. Null is allowed.
void release_gene_map(gene_map* map, int32_t owner);

// Builds the context string of `position` of the NUL-terminated word into
// out (NUL-terminated, strlen(word) + 1 bytes). Returns 1, or 0 when memory
// ran out. REQUIRES: position < strlen(word).
int context_string_gene_map(d_string* out, const char* word, uint32_t position, char pad);

// Enters the path `context` into tree: the missing rest of the path is
// added as a chain of new states, whose last one gets type image + 1. A
// context that is already a path changes nothing. Returns 1, or 0 when
// memory ran out.
int add_context_gene_map(AT_L13* tree, const char* context, uint8_t image);

// Enters every position of one example pair. Returns 1; 0 when the words'
// lengths differ (nothing entered, code 0 "Incorrect syntax" raised by the
// file reader, not here) or memory ran out. work is a scratch string.
int add_example_gene_map(gene_map* map, const char* source, const char* image, d_string* work);

// Generalizes one tree in place (see the overview). Returns 1, or 0 after
// raising code 2 when memory ran out. `work` is a scratch AT_L13 or null.
int generalize_tree_gene_map(AT_L13* tree, AT_L13* work);
// Generalizes every tree and sets the state to 1. Returns 1, or 0 on error.
int generalize_gene_map(gene_map* map);

// Learns a generalized map from an open map file of "source image" lines
// (empty lines skipped). A line without two words of equal length raises
// code 0 "Incorrect syntax:\n----\n  %s\n----\n" and is skipped when the
// handler returns. Null when memory ran out. Caller owns the result.
gene_map* generalize_map_file(FILE* file, char epsilon);

// Maps a NUL-terminated word into out (NUL-terminated). Epsilon images are
// dropped unless keep_epsilon; '#' is always written. Returns 1, or 0 when
// memory ran out. REQUIRES: map generalized; work is a scratch string.
int map_word_gene_map(d_string* out, const char* word, const gene_map* map, int keep_epsilon,
                      d_string* work);
// Prints the mapped text of every non-empty line followed by "\n". Returns
// 1, or 0 when a write failed.
int map_file_gene_map(FILE* out, FILE* in, const gene_map* map, int keep_epsilon);
// For every non-empty "source image" line prints "[1] %s\n" when the map
// gives image for source (epsilons kept), else "[0] %s\n". Lines without two
// words raise code 0 "Incorrect syntax:\n----\n  %s\n----\n" and are
// skipped. Returns 1, or 0 when a write failed.
int compare_with_map_file_gene_map(FILE* out, FILE* map_file, const gene_map* map);

// Writes the map. Returns 1, or 0 when a write failed.
int write_gene_map(FILE* file, const gene_map* map);
// Reads a map written by write_gene_map. Null after raising code 0
// ("Incorrect file type (%u)\n", "Unknown file version (%u)\n", or
// "Incorrect gene_map body\n" for a byte value above 255, a repeated byte or
// a truncated body). Caller owns the result.
gene_map* read_gene_map(FILE* file);

// Merges all trees into one AT_L13: from state 0 a transition per source
// byte leads to a copy of that byte's tree, whose state types are replaced
// by class numbers; class_values[k] is the tree type class k stands for
// (class 0: type 0) and *class_count the number of classes. The result is
// minimized. More than 255 classes raise code 0 "Sorry, I can only handle
// mappings with <= 128 different characters." and give null. Caller owns
// the result. REQUIRES: class_values has 256 entries.
AT_L13* put_all_aut_in_one_gene_map(int32_t* class_values, uint32_t* class_count,
                                    const gene_map* map);

// Runs the structural check of every tree; returns 1, else 0.
int assert_struct_gene_map(const gene_map* map);
// Memory held: the record and table (each rounded up to 8) and every tree.
uint64_t size_gene_map(const gene_map* map);
