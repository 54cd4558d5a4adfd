// Query lists and thesaurus of a category object: a category's query terms
// with at-sign references to other categories expanded, the query terms of
// the categories selected in the options, and the categories whose
// thesaurus entry is a whole text.
//
// Thread safety: the object is only read; the context's engine serves one
// call at a time.
#ifndef MVTCAT_CATRUN_MCATOBJ_QUERY_H
#define MVTCAT_CATRUN_MCATOBJ_QUERY_H

#include <cstdint>

struct d_int;
struct d_string;
struct mcatobj;
struct mcatobj_context;
struct mcatobj_options;

// The query terms of the named category into `out`, comma-separated. The
// category's own query list is copied as it stands (result 1) when the
// query file gave it or the rule set has no macro levels; otherwise items
// "@name" are replaced by the terms of that category, each category and
// each term taken once (result 0). 0 with an empty output for an unknown
// name or an object without a name index.
int expand_query_mcatobj(d_string* out, const char* name, const mcatobj* object,
                         mcatobj_context* context);
// The same for the categories selected in the options (their names): one
// selected category gives expand_query_mcatobj's result; several are
// expanded together (result 0).
int expand_selected_queries_mcatobj(d_string* out, const mcatobj* object,
                                    const mcatobj_options* options, mcatobj_context* context);
// For each category whose thesaurus entry matches the whole text: the
// match's first and last byte as pair k of `spans` (k counting from 0) and
// the category name, ended by a NUL, appended to `names`. Returns the
// number of categories found.
uint32_t thesaurus_lookup_mcatobj(d_int* spans, d_string* names, const char* text,
                                  const mcatobj* object, mcatobj_context* context);

#endif  // MVTCAT_CATRUN_MCATOBJ_QUERY_H
