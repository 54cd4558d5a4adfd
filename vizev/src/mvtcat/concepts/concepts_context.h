// concepts_context: the run-time options of concept extraction and of the
// rendering of its results: overlap resolution (match type), input format,
// which concepts are output, listed or tagged inline, priorities, renames,
// score thresholds, field restrictions, an optional concept hierarchy, an
// optional string mapping applied before matching, XML fields and elements,
// the rendering and condition callbacks, and the pattern matcher's option
// block (tx_context) embedded in it.
//
// File form (type 2005030724, versions 1 to 3): doc/formats/concepts_context.md.
// Restricted concepts, renderers, callbacks, the overlap concept,
// apply_thresholds and the blank and recorded elements are not stored.
//
// Thread safety: a context serves one extraction at a time; its recorded
// spans change while a text is prepared and rendered.
#ifndef MVTCAT_CONCEPTS_CONCEPTS_CONTEXT_H
#define MVTCAT_CONCEPTS_CONCEPTS_CONTEXT_H

#include <cstdint>
#include <cstdio>

struct clmatcher;
struct concepts;
struct d_float;
struct d_int;
struct d_ptr;
struct d_string;
struct d_strings;
struct hash_string;
struct tx_context;
struct tx_work_context;

inline constexpr uint32_t CONCEPTS_CONTEXT_TYPE = 2005030724;

// Inline-tag renderer: (out, concept name, matched text, info, score, first
// byte, last byte, is relation, argument count, argument names, argument
// values, document text, callback data). Argument names and values are
// packed texts, each ended by a zero byte.
using concepts_tag_renderer = int (*)(d_string* out, const char* name, const char* text,
                                      const char* info, float score, uint32_t start, uint32_t end,
                                      int is_relation, uint32_t arg_count, const char* arg_names,
                                      const char* arg_values, const char* document, void* data);
// List-entry renderer: the same without the byte span.
using concepts_list_renderer = int (*)(d_string* out, const char* name, const char* text,
                                       const char* info, float score, int is_relation,
                                       uint32_t arg_count, const char* arg_names,
                                       const char* arg_values, const char* document, void* data);
// Condition callback: 1 when the condition holds (out then replaces the
// info), else 0.
using concepts_condition_fn = int (*)(d_string* out, const char* name, const char* text,
                                      const char* info, int32_t score, uint32_t start, uint32_t end,
                                      const char* document, void* data);

struct concepts_context {
  int32_t refcount;
  int32_t owner;
  uint32_t match_type;  // 0 all matches; 1, 2 leftmost-longest selection
  uint32_t format;      // 0 text, 1 HTML, 2 XML
  d_string* stored_text;
  int32_t compute_relevancy;
  int32_t order_by_relevancy;
  hash_string* output_switches;
  int32_t output_default;
  hash_string* tag_concepts;
  int32_t tag_all;
  hash_string* list_concepts;
  int32_t list_all;
  int32_t use_renames;
  hash_string* renames;  // string values
  int32_t default_priority;
  hash_string* concept_priorities;
  hash_string* hierarchy;  // node -> index; 100000001 for a child-only name
  d_string* hierarchy_children;
  d_int* hierarchy_child_counts;
  d_int* hierarchy_child_offsets;
  int32_t whole_document;
  uint32_t field_count;
  hash_string* fields;  // with a reverse store
  uint32_t restricted_concept_count;
  hash_string* restricted_concepts;
  d_ptr* concept_fields;  // d_strings per restricted concept
  hash_string* text_keyed_concepts;
  int32_t spare_option;
  uint32_t renderer_count;
  hash_string* renderer_concepts;
  d_ptr* tag_renderers;
  d_ptr* list_renderers;
  concepts_tag_renderer default_tag_renderer_fn;
  concepts_list_renderer default_list_renderer_fn;
  concepts_condition_fn condition_callback;
  void* callback_data;
  tx_context* tx;
  clmatcher* string_mapping;
  int32_t strip_field_markup;
  int32_t has_overlap_concept;
  d_string* overlap_concept;
  int32_t relevancy_mode;  // 0 none, 1 frequency, 2 spread
  int32_t apply_thresholds;
  int32_t has_thresholds;
  float default_threshold;
  hash_string* threshold_concepts;
  d_float* thresholds;
  int32_t has_blank_elements;
  hash_string* blank_elements;
  int32_t has_recorded_elements;
  hash_string* recorded_elements;
  d_int* recorded_spans;
  uint32_t recorded_span_count;
  uint32_t recorded_span_cursor;
};

// ---- creation, copy, storage ----

// A context with the defaults (count 1). Null after the memory handler
// returned.
concepts_context* new_concepts_context();
// Nothing when owner differs; drops one count at 2 or more; otherwise
// releases every member and the record. Null is ignored.
void free_concepts_context(concepts_context* ctx, int32_t owner);
// Writes the layout the compatibility date selects (0 or from 20080131: 3;
// from 20060613: 2; earlier: 1). 1, or 0 when a write failed.
int write_concepts_context(FILE* stream, const concepts_context* ctx);
// Reads versions 1 to 3 (count 1). Null after raising code 0 "Incorrect
// file type (%u)\n", "Unknown version (%u)\n", or "Bad concepts context\n"
// when a member cannot be read or a table does not fit the bytes left.
concepts_context* read_concepts_context(FILE* stream);
// A new context equal to what ctx writes, copied through memory. Null after
// raising code 0 "Cannot copy concepts context\n" when the copy fails.
concepts_context* copy_concepts_context(const concepts_context* ctx);
// A copy of the context stored with the set, or a new default context when
// the set is null or has none.
concepts_context* copy_context_concepts(const concepts* set);
// Replaces the set's context (the old one released with owner 0); ctx (may
// be null) gains one count.
void set_context_concepts(concepts* set, concepts_context* ctx);
// Copies the output, tag and list switches, the match type and merge mode,
// the fields, the field restrictions and the thresholds.
void copy_settings_concepts_context(concepts_context* to, const concepts_context* from);
// Back to the reset defaults (see the source); returns ctx.
concepts_context* reset_concepts_context(concepts_context* ctx);

// ---- options ----

// 0: type 0, merge 0; 1: type 1; 2: type 2, merge 0; 4: type 0, merge 1;
// 5: type 1, merge 2. Anything else raises "Improper match_type parameter
// (%u)\n" and changes nothing.
void set_match_type_concepts_context(concepts_context* ctx, uint32_t type);
uint32_t get_match_type_concepts_context(const concepts_context* ctx);
// "text"/"txt" 0, "html" 1, "xml" 2 (case-insensitive prefix of the
// keyword); anything else raises "Illegal format \"%s\"\n".
void set_format_concepts_context(concepts_context* ctx, const char* keyword);
void set_order_by_relevancy_concepts_context(concepts_context* ctx, int32_t value);
void set_compute_relevancy_concepts_context(concepts_context* ctx, int32_t value);
void set_relevancy_mode_concepts_context(concepts_context* ctx, int32_t value);
void set_apply_thresholds_concepts_context(concepts_context* ctx, int32_t value);
void set_threshold_concepts_context(concepts_context* ctx, const char* name, float threshold);
void set_default_threshold_concepts_context(concepts_context* ctx, float threshold);
// The name's threshold, or default_threshold when it has none or 0.
float get_threshold_concepts_context(const concepts_context* ctx, const char* name);
int32_t get_output_concepts_context(const concepts_context* ctx, const char* name);
void set_output_concepts_context(concepts_context* ctx, const char* name, int32_t value);
void mark_output_concepts_context(concepts_context* ctx, const char* name, int32_t value);
void reset_output_concepts_context(concepts_context* ctx, int32_t value);
void clear_output_concepts_context(concepts_context* ctx);
// Switches the node and everything below it in the hierarchy; a node met
// twice (a cycle in the hierarchy file) is switched once.
void activate_hierarchy_concepts_context(concepts_context* ctx, const char* name, int32_t value);
void add_tag_concept_concepts_context(concepts_context* ctx, const char* name, int32_t value);
void set_tag_all_concepts_context(concepts_context* ctx, int32_t value);
void add_list_concept_concepts_context(concepts_context* ctx, const char* name, int32_t value);
void set_list_all_concepts_context(concepts_context* ctx, int32_t value);
void add_rename_concepts_context(concepts_context* ctx, const char* name, const char* output);
void clear_renames_concepts_context(concepts_context* ctx);
// The name's priority, else default_priority.
int32_t get_priority_concepts_context(const concepts_context* ctx, const char* name);
void set_priority_concepts_context(concepts_context* ctx, const char* name, int32_t priority);
void set_default_priority_concepts_context(concepts_context* ctx, int32_t priority);
void clear_fields_concepts_context(concepts_context* ctx);
void add_field_concepts_context(concepts_context* ctx, const char* name);
// Reads the FIELDS= lines of a configuration file into `fields`. Raises
// "%s: cannot open configuration file\n" when it cannot be opened.
void set_config_concepts_context(concepts_context* ctx, const char* path);
void add_field_restriction_concepts_context(concepts_context* ctx, const char* concept_name,
                                            const char* field);
void reset_field_restrictions_concepts_context(concepts_context* ctx, int32_t value);
void add_text_keyed_concept_concepts_context(concepts_context* ctx, const char* name,
                                             int32_t value);
void clear_text_keyed_concepts_concepts_context(concepts_context* ctx);
// A null or empty name clears the overlap concept as the clear call does.
void set_overlap_concept_concepts_context(concepts_context* ctx, const char* name);
void clear_overlap_concept_concepts_context(concepts_context* ctx);
void set_strip_field_markup_concepts_context(concepts_context* ctx, int32_t value);
void add_blank_element_concepts_context(concepts_context* ctx, const char* name);
// Empties the blank-element names (the table is kept); no blank elements.
void clear_blank_elements_concepts_context(concepts_context* ctx);
void add_recorded_element_concepts_context(concepts_context* ctx, const char* name);
// Empties the recorded-element names and forgets the recorded spans.
void clear_recorded_elements_concepts_context(concepts_context* ctx);
void set_spare_option_concepts_context(concepts_context* ctx, int32_t value);
// Loads the class matcher at path as the string mapping; raises "%s:
// cannot load string mapping file\n" (string_mapping then null).
void set_string_mapping_concepts_context(concepts_context* ctx, const char* path);
void set_tx_option_concepts_context(concepts_context* ctx, int32_t value);
void set_use_tagger_concepts_context(concepts_context* ctx, int32_t value);
void set_record_tags_concepts_context(concepts_context* ctx, int32_t value);
int32_t set_encoding_concepts_context(concepts_context* ctx, const char* name);
// Reads a "NODE=name:child,child" file into the hierarchy. Raises "%s:
// cannot open file\n" when it cannot be opened.
void set_hierarchy_concepts_context(concepts_context* ctx, const char* path);
void set_tag_renderer_concepts_context(concepts_context* ctx, const char* name,
                                       concepts_tag_renderer fn);
void set_list_renderer_concepts_context(concepts_context* ctx, const char* name,
                                        concepts_list_renderer fn);
void set_default_tag_renderer_concepts_context(concepts_context* ctx, concepts_tag_renderer fn);
void set_default_list_renderer_concepts_context(concepts_context* ctx, concepts_list_renderer fn);
void set_condition_callback_concepts_context(concepts_context* ctx, concepts_condition_fn fn);
void set_callback_data_concepts_context(concepts_context* ctx, void* data);

// ---- field restrictions ----

// From the field spans of the current text (2i, 2i + 1 per field): the span
// pairs of every restricted concept's fields and, per concept k, the range
// ranges[k] .. ranges[k + 1] of its pairs.
void collect_concept_field_spans(d_int* spans, d_int* ranges, const d_int* field_spans,
                                 const concepts_context* ctx);
// 1 when the match start..end lies in one of the concept's field spans.
int is_in_concept_fields(const char* name, uint32_t start, uint32_t end, const d_int* spans,
                         const d_int* ranges, const concepts_context* ctx);

// ---- callbacks ----

int render_tag_concepts_context(d_string* out, const concepts_context* ctx, const char* name,
                                const char* text, const char* info, float score, uint32_t start,
                                uint32_t end, int is_relation, uint32_t arg_count,
                                const char* arg_names, const char* arg_values,
                                const char* document);
int render_list_entry_concepts_context(d_string* out, const concepts_context* ctx, const char* name,
                                       const char* text, const char* info, float score,
                                       int is_relation, uint32_t arg_count, const char* arg_names,
                                       const char* arg_values, const char* document);
// Empties out and returns the condition callback's result; 0 without one.
int test_condition_concepts_context(d_string* out, const concepts_context* ctx, const char* name,
                                    const char* text, const char* info, int32_t score,
                                    uint32_t start, uint32_t end, const char* document);
int default_tag_renderer(d_string* out, const char* name, const char* text, const char* info,
                         float score, uint32_t start, uint32_t end, int is_relation,
                         uint32_t arg_count, const char* arg_names, const char* arg_values,
                         const char* document, void* data);
int default_list_renderer(d_string* out, const char* name, const char* text, const char* info,
                          float score, int is_relation, uint32_t arg_count, const char* arg_names,
                          const char* arg_values, const char* document, void* data);
// The built-in condition test of "__COND:" infos: element, descriptor, NOT
// and AND clauses over the document's <des> and <mdes> lists.
int default_condition_concepts_context(d_string* out, const char* name, const char* text,
                                       const char* info, int32_t score, uint32_t start,
                                       uint32_t end, const char* document, void* data);

// ---- string mapping ----

// Applies the string mapping to text: out is the mapped text and map gives,
// for each byte of out, the offset of the input byte it stands for, and one
// more entry after the last byte: the text's length. Returns the number of
// replacements (0: out is a copy of the text, map untouched).
uint32_t apply_string_mapping_concepts_context(d_string* out, d_int* map, const char* text,
                                               const concepts_context* ctx, tx_work_context* work);

#endif  // MVTCAT_CONCEPTS_CONCEPTS_CONTEXT_H
