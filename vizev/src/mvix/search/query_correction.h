// Query spelling correction of ranked searches: an index may carry a query
// speller (loaded with the index from its description's speller
// configuration); before a ranked search runs, its query text is spelled
// with it, and when any word gets a correction the search reports the
// corrected text as the alert "SPELLING". Queries are UTF-8 and the
// speller's words ISO 8859-1: spell_query_vix converts between the two
// (apply_utf8_query_spelling). The search itself runs on the
// query as it was parsed.
//
// The search context keeps the speller's context (made at the first
// spelled query, from the index's speller, and made again when a later
// request's index has another speller), a holder and the spelling between
// requests. Every query selects the speller's special dictionary "en".
//
// Thread safety: the speller is shared read-only; the rest belongs to the
// calling thread's search context.
#ifndef MVIX_SEARCH_QUERY_CORRECTION_H
#define MVIX_SEARCH_QUERY_CORRECTION_H

#include <string>

struct query_speller;
struct query_speller_context;
struct query_speller_holder;
struct query_spelling;
struct vix;
struct vix_search_context;

// 1 when at least one word of query (UTF-8) was corrected, else 0 (also
// for an index without a query speller); out receives the corrected query
// in UTF-8 (the query itself when nothing was corrected). A word the
// index's dictionary holds (looked up as the index looks up query words)
// is never corrected: the documents hold it as written.
int spell_query_vix(std::string* out, const char* query, const vix* index,
                    vix_search_context* context);
// Rewrites query with the first suggestion of every word that has one
// (the suggestion keeps the capitals of the word in the query); the text
// between corrected words is copied as it stands. 1 when a word was
// replaced.
int apply_query_spelling(std::string* out, const char* query, const query_speller* speller,
                         query_speller_context* speller_context, query_speller_holder* holder,
                         query_spelling* spelling, std::string* work);

// The same for a query in UTF-8 and a speller whose words are ISO 8859-1
// (the English query speller): a query of ASCII bytes only is spelled as it
// stands; any other is converted to ISO 8859-1 (utf8_to_latin1, which
// makes a space of a character it cannot convert), spelled, and each
// corrected word's bytes in the UTF-8 query replaced by its suggestion
// converted back to UTF-8; every other byte of the query is kept as it
// stands. 1 when a word was replaced; 0 with out the query when none was
// or the conversion could not be made.
int apply_utf8_query_spelling(std::string* out, const char* query, const query_speller* speller,
                              query_speller_context* speller_context, query_speller_holder* holder,
                              query_spelling* spelling, std::string* work);

// Loads the query speller of the text description at path into index,
// replacing one it had. 1, or 0 after the speller loader's message (the
// index keeps none).
int load_query_speller_vix(vix* index, const char* path);

#endif  // MVIX_SEARCH_QUERY_CORRECTION_H
