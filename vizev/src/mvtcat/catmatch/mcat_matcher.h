// mcat_matcher: the term matcher of one term group of a category rule set.
//
// It finds in one text every occurrence of every term that the rules of its
// group use and reports each as a token span, a character span and an
// action string (the decimal id of an action set, Part of the rule set). The
// terms are compiled by class (see mcat_matcher_build.h) into components:
// class matchers for plain words (case-folded and case-kept), pattern
// matchers for truncated, wildcard and literal terms, and the numeric
// matcher, and the concept matcher (mcat_concept_matcher.h) for "[NAME]"
// terms. At match time the text is tokenized once into two token texts, "/"
// before every token, one case-folded and one with its case kept, and each
// component runs over the text that suits it; the concept matcher runs the
// concept set over the text itself.
//
// Case folding without a case mapping lowers A-Z and the complete two-byte
// UTF-8 sequences of the capitals U+00C0-U+00DE (but U+00D7) and U+0410-
// U+042F; every other byte sequence is copied unchanged, so the folded text
// stays valid UTF-8. Terms are folded by the same function at build time.
//
// File format (type 938782, versions 1 to 7; version 7 written unless the
// compatibility date asks for an older layout): doc/formats/mcat_matcher.md.
//
// References: engine object header; read and built matchers have count 0;
// holders raise the count and release with free_mcat_matcher(m, owner).
// Thread-safety: a matcher is read-only; per-call state lives in the
// caller's mcat_matcher_work, which one call at a time may use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct case_mapping;
struct clmatcher;
struct d_int;
struct d_string;
struct fpat;
struct mcat_concept_matcher;
struct mcat_numeric_matcher;
struct tokenizer_o;
struct uni_punc_mapping;

inline constexpr uint32_t MCAT_MATCHER_TYPE = 938782;
// v1: class_matcher, class_matcher_cs, term_fpat (no tokenizer).
// v2: adds concept_matcher.
// v3: the tokenizer first.
// v4: adds term_fpat_cs.
// v5: adds wildcard_fpat and wildcard_fpat_cs.
// v6: adds numeric_matcher.
// v7: adds literal_fpat; parts over a CJK segmenter are written without
//     their tokenizer and share the matcher's.
inline constexpr uint32_t MCAT_MATCHER_VERSION = 7;
inline constexpr uint32_t MCAT_CONCEPT_MATCHER_TYPE = 982783;
inline constexpr uint32_t CJK_SEGMENTER_KIND = 544590807;

struct mcat_matcher {
  int32_t refcount;
  int32_t owner;
  tokenizer_o* tokenizer;
  clmatcher* class_matcher;               // class 1: case-folded plain terms
  clmatcher* class_matcher_cs;            // class 2: case-kept plain terms
  fpat* term_fpat;                        // class 3: truncated terms
  fpat* term_fpat_cs;                     // class 5
  fpat* wildcard_fpat;                    // class 8
  fpat* wildcard_fpat_cs;                 // class 9
  mcat_concept_matcher* concept_matcher;  // class 4
  mcat_numeric_matcher* numeric_matcher;  // class 10
  fpat* literal_fpat;                     // class 11
};

// Working storage of match_mcat_matcher, reused between calls. It stands
// for the category engine's matching storage: the concept options that a
// call passes beside the engine are fields here, which the caller sets
// before the call (all zero in a new work area).
struct mcat_concept_matcher_work;
struct mcat_matcher_work {
  d_int* raw_positions;
  d_int* temp_token_spans;
  d_int* temp_char_spans;
  d_string* temp_strings;
  d_int* fpat_outputs;
  d_string* kept_text;
  d_string* folded_text;
  d_int* kept_map;
  d_int* folded_map;
  d_int* token_offsets;
  d_int* char_map;
  // Concept matching: its storage (made at the first concept match), the
  // extraction without relation rules, the concept matcher skipped, and a
  // matcher that runs alone in place of the term matcher's components.
  mcat_concept_matcher_work* concept_work;
  int32_t concepts_without_relations;
  int32_t skip_concepts;
  const mcat_concept_matcher* direct_concept_matcher;
};

// An empty matcher (all parts null, count 0, owner 0); null when memory ran
// out.
mcat_matcher* new_mcat_matcher();
// Nothing for another owner; at a count of 1 or less every present part is
// released with the same owner and the record freed; else the count is
// decremented. Null is allowed.
void free_mcat_matcher(mcat_matcher* m, int32_t owner);

// A new work area (null when memory ran out); free_mcat_matcher_work
// releases it (null allowed).
mcat_matcher_work* new_mcat_matcher_work();
void free_mcat_matcher_work(mcat_matcher_work* w);

// Reads a matcher positioned at its type word. Null after raising code 0
// "Incorrect object type (%u)\n", "Unknown version (%u)\n", "Truncated
// MCAT_MATCHER data\n" (a stream cut short), or a part's own error; a part
// refused by its own reader is also reported as truncated. A concept
// matcher written without its concept set reads back without one; the
// owner supplies it.
mcat_matcher* read_mcat_matcher(FILE* stream);
// A new matcher holding a bare class matcher (rule sets of version 1); null
// when it cannot be read.
mcat_matcher* read_clmatcher_as_mcat_matcher(FILE* stream);
// Writes the layout that the compatibility date selects. Returns 1, or 0
// when a write failed. The concept matcher is written without its concept
// set when without_concept_set is set, except in layouts before version 5,
// which always embed it.
int write_mcat_matcher(FILE* stream, const mcat_matcher* m, int without_concept_set);
int write_mcat_matcher_without_concept_set(FILE* stream, const mcat_matcher* m);
int write_mcat_matcher_with_concept_set(FILE* stream, const mcat_matcher* m);
// The version write_mcat_matcher writes under the current compatibility
// date.
uint32_t written_version_mcat_matcher();

// Matches text (NUL-terminated UTF-8) with every component of m. Match k
// writes its first and last token index at 2k and 2k + 1 of token_spans,
// the offsets of its first and last character in text at the same places of
// char_spans, and its action string (decimal action-set id and a NUL) after
// the previous ones in action_strings. raw_text (or text when null) is read
// by the literal component. alt_begin_marker / alt_end_marker write the
// text-boundary bytes 0xBC 0xBD / 0xBD 0xBC around the token texts.
// case_mapping and punct_mapping may be null. The concept matcher runs
// over text, its matches mapped to the tokens that hold their first and
// last bytes. With work->direct_concept_matcher set only that matcher runs
// (m may then be null; the tokenizer is m's, else the direct matcher's).
// On return *segment_count_out holds the number of token segments and
// *word_count_out the number of tokens whose type is none of 0, 1, 5 and
// 6. Returns the number of matches, or 0 after raising "NO Tokenizer found
// \n" (code 0) when no tokenizer is found (matchers read from versions 1
// and 2 have none).
int match_mcat_matcher(d_int* token_spans, d_int* char_spans, d_string* action_strings,
                       int32_t* segment_count_out, const char* text, const char* raw_text,
                       int alt_begin_marker, int alt_end_marker, int match_type,
                       const mcat_matcher* m, mcat_matcher_work* work, const case_mapping* cm,
                       const uni_punc_mapping* punct_mapping, int32_t* word_count_out);

// Matches a text whose tokens may carry alternative spellings with the
// truncated-term matcher (term_fpat) only, over an automaton of the text:
// from state 0, per token a '/' and its bytes (state of the '/' mapped to
// the token's number, from 1, in work->kept_map), and a last '/' into the
// final state. The tokens between "[A]" and "[\A]" are spellings of the
// token before "[A]": each is spelled from the state after that token's
// '/' to the state after its bytes, so either reading can match. The raw
// matches, pairs (start state, end state), go to work->raw_positions;
// unused is handed to the automaton matcher as it is. Returns their number
// (0 without a term matcher). After matching, a matcher with class
// matchers raises code 0 "MCO file was compiled without the option for
// alternate spellings\n", one with a concept matcher "Unable to apply
// concept matching with alternate spellings\n". Without a tokenizer: 0
// after "NO Tokenizer found \n".
int match_fso_mcat_matcher(void* unused, const char* text, const mcat_matcher* m,
                           mcat_matcher_work* work);

// The case folding of the matcher without a case mapping (see above),
// applied to a whole text; used by the builds for terms.
std::string fold_text_mcat_matcher(const std::string& text);
