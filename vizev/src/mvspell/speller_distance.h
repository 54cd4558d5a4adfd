// The cost of correcting a word into one given target under a rule
// speller's phases, directly or through the entry a query speller chooses.
//
// The target becomes a one-entry dictionary built in memory with the
// speller's own dictionary builder and gene map; the speller's correction
// (every phase) then runs on the word against that dictionary instead of
// its own automaton, with the caller's working context.
//
// Thread safety: as a correction: the speller is only read, the call
// context is the caller's.
#pragma once

struct query_speller;
struct query_speller_context;
struct query_speller_holder;
struct rspeller;
struct rspeller_options;
struct speller_call_context;

// The cost of the first suggestion; 0 when the dictionary cannot be built
// (no speller, no gene map, an empty or unusable target), and -1 when the
// phases do not reach the target from the word.
float distance_rspeller(const char* word, const char* target, const rspeller* rs,
                        const rspeller_options* options, speller_call_context* cc);
// distance_rspeller with the rule-speller entry that correct_query would
// use (the named one when the context selects it, else the one of the
// word's language), the context's options and the holder's call context; 0
// when the query speller has no entry for it.
float distance_query_speller(const char* word, const char* target, const query_speller* qs,
                             query_speller_context* ctx, query_speller_holder* holder);
