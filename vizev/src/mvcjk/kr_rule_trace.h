// The trace of the Korean analyzer's rule search: when a stream is set,
// the search writes to it, for every item it takes off its stack, the
// wildcard flag, the star-only flag, the lattice state, the rule state and
// the characters matched so far:
//   has wild card: %d\n  match wild card only: %d\n  token fso state: %d\n
//   gram fso state: %d\n  match string: [%s]\n
// and, for every match it finds (before the match store sees it),
// "match rule: %s\n" with the matched characters.
//
// Thread-safety: the stream is process-wide; set it during set-up or while
// no analysis runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Turns the trace on into `stream`, or off with null (the default).
void set_kr_rule_trace(FILE* stream);
// The stream set, or null.
FILE* kr_rule_trace();

// The two lines of the search (no effect while the trace is off).
void trace_kr_rule_item(uint32_t wild, uint32_t star_only, uint32_t lattice_state,
                        uint32_t rule_state, const std::string& matched);
void trace_kr_rule_match(const std::string& matched);
