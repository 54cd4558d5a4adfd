// doc_filter: what a request says about which vdocs may match apart from
// its terms: the fields a term may occur in, a date range, required and
// excluded boolean terms, boolean-constraint groups (every group needs one
// of its terms) and a geographic distance limit. Every word and phrase
// iterator keeps its own copy and offers each candidate vdoc to it.
//
// Boolean terms are dictionary ids of the index's per-document boolean
// values; the constraint and excluded lists are kept sorted ascending
// (sort_*_doc_filter after filling them).
//
// Thread safety: a filter belongs to one query and one thread.
#ifndef MVIX_SEARCH_DOC_FILTER_H
#define MVIX_SEARCH_DOC_FILTER_H

#include <cstdint>
#include <vector>

struct int_constraint_node;
struct named_node;
struct named_tree;
struct vix;
struct vix_alph;

struct doc_filter {
  std::vector<uint32_t> fields;  // empty: every field
  std::vector<uint32_t> required_terms;
  uint32_t from_date;  // 0 at creation
  uint32_t to_date;    // 100000000 at creation
  std::vector<uint32_t> constraint_terms;
  std::vector<uint32_t> groups;  // group of each constraint term
  uint32_t group_count;
  std::vector<uint32_t> excluded_terms;
  uint32_t rejections;  // vdocs refused other than by date
  float x, y, z;
  uint32_t has_x, has_y, has_z;
  float max_distance2;
  uint32_t distance_on;
  uint32_t plane_distance;
  float last_distance;
  int_constraint_node* int_constraints;  // INTCONSTR tree, owned; or null
  std::vector<uint8_t> marks;            // scratch: one per group
  std::vector<uint32_t> patched_terms;   // scratch: a document's patched boolean terms
};

// Takes over tree (released with the filter), replacing the filter's own.
// REQUIRES: the tree's pool outlives the filter and its copies.
void set_int_constraints_doc_filter(doc_filter* filter, int_constraint_node* tree);
// A filter that accepts everything (dates 0 to 100000000). Caller owns it;
// release with free_doc_filter.
doc_filter* new_doc_filter();
void free_doc_filter(doc_filter* filter, int32_t owner);
void reset_doc_filter(doc_filter* filter);
// Copies every setting but the last distance and the scratch lists; the
// integer-constraint tree is copied deeply when the source has one (the
// destination keeps its own otherwise).
void copy_doc_filter(doc_filter* destination, const doc_filter* source);
void add_field_doc_filter(doc_filter* filter, uint32_t field);
void set_field_doc_filter(doc_filter* filter, uint32_t field);
// Appends the id of text to the excluded terms when the dictionary knows it.
// Over node and every node below it in the request tree: each that has both
// a BOOL_TERM and a BOOL_TERM_AND attribute appends the dictionary id of
// the BOOL_TERM text (MV_NONE when the dictionary does not know it, which
// no document holds) as a constraint term of the group the BOOL_TERM_AND
// decimal names (at most 65535), and raises the group count past that
// group. The caller sorts the constraint terms afterwards.
void add_bool_terms_doc_filter(doc_filter* filter, const named_node* node, const named_tree* tree,
                               vix_alph* dict);
// Over node and every node below it: each BTERM attribute whose text the
// dictionary knows appends its id to the required terms.
void add_bterms_doc_filter(doc_filter* filter, const named_node* node, const named_tree* tree,
                           vix_alph* dict);
// One such node's part of each: the BOOL_TERM text with its BOOL_TERM_AND
// decimal, and a BTERM text.
void add_bool_term_doc_filter(doc_filter* filter, const char* term, const char* group,
                              vix_alph* dict);
void add_bterm_doc_filter(doc_filter* filter, const char* term, vix_alph* dict);
void add_excluded_term_doc_filter(doc_filter* filter, const char* text, vix_alph* dict);
// Reads "a,b|c" up to the first blank: "," joins alternatives of one
// group, "|" closes a group; unknown items are skipped but still close
// their group (which can then never be satisfied). Sorts the terms.
void parse_term_groups_doc_filter(doc_filter* filter, const char* text, vix_alph* dict);
void sort_constraint_terms_doc_filter(doc_filter* filter);
void sort_excluded_terms_doc_filter(doc_filter* filter);

// The squared plane distance (in floats) and the great-circle distance in
// miles (angles in degrees times 3.14 / 180, radius 3959.864) between a
// document's x and y and a location.
float plane_distance_doc_filter(float x, float y, float loc_x, float loc_y);
double sphere_distance_doc_filter(float x, float y, float loc_x, float loc_y);

// 1 when vdoc passes the filter, else 0. direction 0 forward, 1 backward.
// *stop is set when the vdoc lies before the index's date-order break and
// its date is beyond the range in the reading direction (the rest of the
// date-ordered part cannot pass either). With field_only only the fields
// are tested. A document that the index's patch deleted is refused, and the
// boolean terms tested are the document's as the patch changes them
// (vix_patch.h). A distance test on an index without coordinates raises code
// 0 "ERROR: lsda;jfkalsdweo35fdlkj" and is passed over.
int accept_vdoc_doc_filter(int* stop, int direction, doc_filter* filter, uint32_t vdoc,
                           int field_only, const vix* index);

#endif  // MVIX_SEARCH_DOC_FILTER_H
