// Constants shared by the question-answering records: the position marks of
// synonym-dictionary mappings, the type codes of the question-answering files
// and their versions.
//
// Version history of the files:
//   synonym dictionary (2398743)      v1: the only version.
//   question-type dictionary (29874938) v1: rules, query strings, templates;
//                                     v2: adds the concept tree;
//                                     v3: adds the query constraints.
//   term information table (2938743)  v1: the only version.
//   synonym-dictionary tokenizer (223498) v1: the only version.
#pragma once

#include <cstdint>

// A position without counterpart in a mapping, printed "?".
inline constexpr uint32_t QA_MISSING = 100000011u;
// An elided position in a mapping, printed "E".
inline constexpr uint32_t QA_ELIDED = 100000012u;

inline constexpr uint32_t SYNDIC_TYPE = 2398743u;
inline constexpr uint32_t SYNDIC_VERSION = 1u;
inline constexpr uint32_t KQD_TYPE = 29874938u;
inline constexpr uint32_t KQD_VERSION = 3u;
inline constexpr uint32_t KQD_MIN_VERSION = 1u;
// Shared with the thesaurus speller's files: the reader tells them apart by
// what follows the version.
inline constexpr uint32_t HTERM_INFO_TYPE = 2938743u;
inline constexpr uint32_t HTERM_INFO_VERSION = 1u;
inline constexpr uint32_t SYNDIC_TOKENIZER_KIND = 223498u;
inline constexpr uint32_t SYNDIC_TOKENIZER_VERSION = 1u;

// Kinds of the term table handed to the pattern compilers: values below
// MV_NONE are term numbers of the index.
inline constexpr uint32_t QA_KIND_CONCEPT = 100000004u;
inline constexpr uint32_t QA_KIND_IGNORED_FIRST = 100000001u;
inline constexpr uint32_t QA_KIND_IGNORED_LAST = 100000003u;

// State type of accepting pattern states.
inline constexpr uint32_t QA_ACCEPT = 5u;
