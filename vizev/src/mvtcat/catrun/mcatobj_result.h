// Categorizing with a category object: the result record (`mcatobj_result`),
// the per-caller context (`mcatobj_context`: an engine, options and a
// document holder), the categorizing entries and the result accessors.
//
// A result slot is written for each reported category that is not
// suppressed, in the order of the rule result; a result position indexes
// `order`, which maps it to a slot. Scores are weighted as
// weight_base * bias + raw * factor when the object has weights; a slot
// passes when its score reaches its threshold (the category's, else the
// options' default, else the object's fallback). With weights the positions
// are ordered by score, and with passing_only only passing slots stay.
//
// References: owner-first release. Thread safety: one call at a time per
// result and context.
#ifndef MVTCAT_CATRUN_MCATOBJ_RESULT_H
#define MVTCAT_CATRUN_MCATOBJ_RESULT_H

#include <cstdint>

#include "mvstd/ref_count.h"

struct d_float;
struct d_int;
struct d_string;
struct mcat_document_input;
struct mcat_engine;
struct mcat_result;
struct mcatobj;
struct mcatobj_options;
struct xml_reader;

inline constexpr uint32_t MCATOBJ_METADATA_FIELDS = 8;

struct mcatobj_result {
  int32_t refcount;
  int32_t owner;
  uint32_t count;
  d_int* ids;
  d_int* name_offsets;
  d_string* names;
  // Description, UniqueCategoryID, Comments, RelatedLinks, Author,
  // CreationDate, ModificationDate, RuleStatus: offsets and texts.
  d_int* metadata_offsets[MCATOBJ_METADATA_FIELDS];
  d_string* metadata_texts[MCATOBJ_METADATA_FIELDS];
  d_int* order;
  d_float* category_scores;
  d_int* passes;
  d_int* result_ranks;
  mcat_result* rule_result;
};

// Empty; null when memory ran out.
mcatobj_result* new_mcatobj_result();
void free_mcatobj_result(mcatobj_result* result, int32_t owner);
using mcatobj_result_own = owner_ptr<mcatobj_result, free_mcatobj_result>;

struct mcatobj_context {
  int32_t refcount;
  int32_t owner;
  mcat_engine* engine;
  mcatobj_options* options;
  mcat_document_input* document_holder;
};

mcatobj_context* new_mcatobj_context();
void free_mcatobj_context(mcatobj_context* context, int32_t owner);
using mcatobj_context_own = owner_ptr<mcatobj_context, free_mcatobj_context>;

// Categorizes the text with the object's rule set (option 1, 0, or as the
// option says) and fills the result; returns the number of result
// positions. Every metadata offset of a written slot is marked absent (the
// texts are filled by categorize_mcatobj only), so nothing of an earlier
// call shows through.
uint32_t categorize_text_mcatobj(mcatobj_result* result, const char* text, const mcatobj* object,
                                 mcatobj_options* options, mcatobj_context* context);
uint32_t categorize_text_mcatobj_option0(mcatobj_result* result, const char* text,
                                         const mcatobj* object, mcatobj_options* options,
                                         mcatobj_context* context);
uint32_t categorize_text_mcatobj_with_option(mcatobj_result* result, const char* text,
                                             const mcatobj* object, mcatobj_options* options,
                                             mcatobj_context* context, int32_t option);
// Categorizes the holder's document; also fills every metadata text and
// result_ranks. 0 for a null object.
uint32_t categorize_mcatobj(mcatobj_result* result, mcat_document_input* holder,
                            const mcatobj* object, mcatobj_options* options,
                            mcatobj_context* context);

// Categorizes one XML document (the parse in `reader`; without one nothing
// is found) with each of the `count` objects under the scoring method and
// merges their categories by score, highest first (equal scores in object
// and rank order). Writes only the ids, the names and the order of the
// result; returns the total number of categories.
uint32_t categorize_with_mcatobjs(mcatobj_result* result, xml_reader* reader, int32_t method,
                                  uint32_t count, const mcatobj* const* objects,
                                  mcatobj_context* context);

// The per-text category document that concept extraction keeps for the
// pattern matcher: the text, its format and the holder, options, context
// and result it is categorized with.
struct category_document {
  int32_t refcount;
  int32_t owner;
  int32_t is_xml;
  int32_t prepared;  // set once the text was prepared; cleared by a new text
  d_string* text;
  mcat_document_input* holder;
  mcatobj_options* options;
  mcatobj_context* context;
  mcatobj_result* result;
};

// A new document (text capacity 1000, flags 0); null when memory ran out.
category_document* new_category_document();
void free_category_document(category_document* document, int32_t owner);
// Clears is_xml, empties the text and resets the holder's document.
void reset_category_document(category_document* document);
// Copies the text and clears `prepared`. 1, or 0 when memory ran out.
int set_text_category_document(category_document* document, const char* text);
// is_xml = 1 for exactly "xml" or "XML", else 0.
void set_format_category_document(category_document* document, const char* name);

// ---- result accessors (i a result position) ----
uint32_t get_id_mcatobj_result(const mcatobj_result* r, uint32_t i);       // 100000000 beyond
const char* get_name_mcatobj_result(const mcatobj_result* r, uint32_t i);  // null beyond
// Null beyond the count, for an absent field or an empty text.
const char* get_description_mcatobj_result(const mcatobj_result* r, uint32_t i);
const char* get_unique_category_id_mcatobj_result(const mcatobj_result* r, uint32_t i);
const char* get_comments_mcatobj_result(const mcatobj_result* r, uint32_t i);
const char* get_related_links_mcatobj_result(const mcatobj_result* r, uint32_t i);
const char* get_author_mcatobj_result(const mcatobj_result* r, uint32_t i);
const char* get_creation_date_mcatobj_result(const mcatobj_result* r, uint32_t i);
const char* get_modification_date_mcatobj_result(const mcatobj_result* r, uint32_t i);
const char* get_rule_status_mcatobj_result(const mcatobj_result* r, uint32_t i);
float get_score_mcatobj_result(const mcatobj_result* r, uint32_t i);  // 0 beyond
void get_score_into_mcatobj_result(float* score, const mcatobj_result* r, uint32_t i);
int32_t get_passed_mcatobj_result(const mcatobj_result* r, uint32_t i);  // 1 beyond
// Matches of the position's category, read at its rank in the rule result.
uint32_t get_match_count_mcatobj_result(const mcatobj_result* r, uint32_t i);
void get_match_span_mcatobj_result(int32_t* first, int32_t* last, const mcatobj_result* r,
                                   uint32_t i, uint32_t j);
uint32_t get_matched_term_count_mcatobj_result(const mcatobj_result* r, uint32_t i);
// -1 beyond the count or when there is no such term.
int32_t get_matched_term_mcatobj_result(const mcatobj_result* r, uint32_t i, uint32_t j);

// ---- views of the rule result (k a rank there) ----
void reset_matches_mcatobj_result(mcatobj_result* r);
uint32_t get_match_category_mcatobj_result(const mcatobj_result* r, uint32_t k);
void get_hit_span_mcatobj_result(int32_t* first, int32_t* last, const mcatobj_result* r,
                                 uint32_t k);
uint32_t get_multiword_count_mcatobj_result(const mcatobj_result* r);
const char* get_multiword_text_mcatobj_result(const mcatobj_result* r);
uint32_t get_match_total_mcatobj_result(const mcatobj_result* r);
mcat_result* get_matches_mcatobj_result(const mcatobj_result* r);
float get_match_score_mcatobj_result(const mcatobj_result* r, uint32_t k);

#endif  // MVTCAT_CATRUN_MCATOBJ_RESULT_H
