// The sort methods (SORT=0 to 26) of the boolean search on one index and of
// the merge of part results, and run_bsearch_one_vix, the boolean search.
//
// Comparisons return 1 when their first entry ranks before the second, -1
// after, 0 for the same entry. Integer keys compare as unsigned 32-bit
// numbers (an int field of -1 ranks above every non-negative value), float
// relevances of the merge count as equal within 0.00001, the double values
// of the boolean search compare exactly, texts byte by byte as unsigned
// bytes.
//
// Boolean search (per matching document, built from its first match):
//   0 date desc            1 date asc            2 relevance desc
//   3 date desc            4 date asc            5 document number desc
//   6 int field desc       7 int field asc       8 text field desc
//   9 text field asc       21 plane distance asc 22 int field, date desc
//   23 int field desc, relevance desc            24 no defined order
//   25 presence count desc, relevance desc       26 sphere distance asc
// with ties to the larger document number; 10 to 20 are not supported and
// leave the result untouched, as do numbers above 26. Methods 21 and 26
// need the index's x and y values and the request's LOC_X and LOC_Y, else
// code 0 "ERROR CODE 43897560: this sort method is not supported for the
// index" and no document.
//
// Merge of parts: the keys come from the parts' columns (count, date,
// relevance, integer column) and, for the int and text fields, from the
// STFD line of each document's info text; ties keep part order, then the
// order inside the part. Method 24 appends the parts one after the other;
// 5 and numbers above 26 merge nothing.
//
// Thread safety: everything used belongs to the calling thread's search
// context; the index is only read.
#ifndef MVIX_SEARCH_SORT_METHODS_H
#define MVIX_SEARCH_SORT_METHODS_H

#include <cstdint>
#include <string>
#include <vector>

struct VTERM;
struct vix;
struct vix_request;
struct vix_result;
struct vix_search_context;
struct vix_search_query;
struct vterm_context;

inline constexpr uint32_t VIX_SORT_METHODS = 27;

struct sort_item {
  uint32_t document;  // 100000000 when reset
  double value;       // relevance or distance
  uint32_t date;
  std::string text;
  int32_t integer;
};

struct sort_item_list {
  std::vector<sort_item*> free_items;
};
sort_item_list* new_sort_item_list();
// Frees every free item and the list.
void free_sort_item_list(sort_item_list* list);
// The last free item, reset, or a new one.
sort_item* take_sort_item(sort_item_list* list);
void give_back_sort_item(sort_item_list* list, sort_item* item);

// What a key extractor reads for one matching document.
struct sort_key_source {
  const vix* index;
  const vix_search_query* query;
  VTERM* root;
  vterm_context* run;
  uint32_t document;
  uint32_t vdoc;
};
using sort_key_extractor = void (*)(sort_item* item, const sort_key_source* source);
using sort_item_comparison = int (*)(const void* a, const void* b, void* user);
// Indexed by method; null where the boolean search does not support it.
extern const sort_key_extractor sort_key_extractors[VIX_SORT_METHODS];
extern const sort_item_comparison sort_item_comparisons[VIX_SORT_METHODS];

// 1 when the boolean search orders by method, else 0.
int bsearch_supports_sort_method(uint32_t method);

// Runs the request's BSEARCH root on one index and fills result: the TO + 1
// first documents of the request's method, best first, the number of
// matching documents as total, time samples when asked, a dump line per
// document when asked and allowed. Returns 1, or 0 when the method is not
// supported (result untouched), the request has no root, or the walk met
// damaged index data (the result then holds what was found before).
int run_bsearch_one_vix(vix_result* result, vix_request* request, const vix* index,
                        vix_search_context* context);

// One document of a part result as the merge orders it.
struct sort_merge_entry {
  uint32_t part, position;
  uint32_t count, date;
  float relevance;
  uint32_t integer;    // the part's integer column
  uint32_t int_field;  // the STFD value read as a signed decimal
  const char* text;    // the STFD value
  std::string text_value;
};

// Merges the documents of result's collected parts by the request's
// method into result (TO + 1 at most) and adds the parts' totals. Also
// merges the alerts and, when asked, the time samples. Returns 1, or 0
// for a method that merges nothing (5, above 26).
int merge_parts_vix_result(vix_result* result, const vix_request* request,
                           vix_search_context* context);

// The value of the first line of the entry's info text that begins with
// field (one "=" after the name skipped); empty when there is none.
void get_info_value(std::string* out, const vix_result* part, uint32_t entry, const char* field);
// A signed decimal as the int-field methods read it: leading blanks and a
// sign allowed, reading stops at the first non-digit, 0 without digits.
int32_t read_int_field_value(const char* text);

#endif  // MVIX_SEARCH_SORT_METHODS_H
