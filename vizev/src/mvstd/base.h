// Engine-wide constants, condition codes and small checked helpers.
//
// Every engine source may include this header: it is light (no engine types)
// and declares only what all libraries share:
//   - the list sentinels MV_NONE (an absent value) and MV_END (the end of an
//     integer list);
//   - the condition codes raised through p_throw/p_throw_at (mvstd/p_catch.h)
//     and the memory handler (mvstd/mem.h), with one table that the default
//     handler and the tests both read;
//   - the handler type `exception_handler`;
//   - MV_ASSERT for internal invariants and MV_ALWAYS/MV_NEVER for defensive
//     branches that must never be taken (they assert in checked builds and
//     pass the condition through otherwise);
//   - checked size arithmetic (add/multiply that report overflow).
//
// Thread-safety: everything here is constant or pure.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

// An absent value where an integer is expected ("none", "not accepted").
inline constexpr uint32_t MV_NONE = 100000000u;
// Ends an integer list (label sequences, state lists, rows).
inline constexpr uint32_t MV_END = 100000001u;
// The largest value the hash tables store silently; larger values raise
// "number is too big" (code 0) and are stored anyway.
inline constexpr uint32_t HASH_MAX_VALUE = 99999999u;

// Condition codes: the first argument of every raise and of both handlers.
enum mv_condition : uint32_t {
  MV_ERROR = 0,    // error: the raising operation returns its failure value
  MV_WARNING = 1,  // warning: reported, the operation goes on
  MV_MEMORY = 2,   // memory exhausted (memory handler)
  MV_UNUSED = 3,   // not used by the engine
  MV_MESSAGE = 4,  // notice
};

// What the default error handler (p_catch) does with each code. Codes not in
// the table behave as MV_UNUSED.
struct mv_condition_info {
  uint32_t code;
  const char* name;    // short name for logs and tests
  const char* format;  // what p_catch prints on standard error
  bool ends_process;   // p_catch exits with status 1 after printing
};

inline constexpr mv_condition_info mv_condition_table[] = {
    {MV_ERROR, "error", "ERROR: %s\n", true},
    {MV_WARNING, "warning", "WARNING: %s\n", false},
    {MV_MEMORY, "memory", "MEMORY LIMIT\n", true},
    {MV_UNUSED, "unused", "p_catch(): unrecognized exception code (%u)\n", false},
    {MV_MESSAGE, "message", "MESSAGE: %s\n", false},
};

// Returns the table row of `code`, or the MV_UNUSED row for unknown codes.
constexpr const mv_condition_info& mv_condition_of(uint32_t code) {
  return code < sizeof(mv_condition_table) / sizeof(mv_condition_table[0])
             ? mv_condition_table[code]
             : mv_condition_table[MV_UNUSED];
}

// Receives every raised condition: the code and the message text. A handler
// may return (the raising operation then returns its documented failure
// value), end the process, or throw (the modules' handler throws one
// exception type that their run routine catches).
using exception_handler = void (*)(uint32_t code, const char* message);

// Internal invariants. On in every build without NDEBUG (the default build
// keeps assertions).
#define MV_ASSERT(cond) assert(cond)

// Defensive branches: `if (MV_NEVER(p == nullptr)) return 0;`. In checked
// builds a taken branch fails an assertion (so tests notice it); with NDEBUG
// the value is passed through and the defensive code runs.
#ifndef NDEBUG
#define MV_ALWAYS(x) ((x) ? true : (assert(0 && "MV_ALWAYS(" #x ")"), false))
#define MV_NEVER(x) ((x) ? (assert(0 && "MV_NEVER(" #x ")"), true) : false)
#else
#define MV_ALWAYS(x) (static_cast<bool>(x))
#define MV_NEVER(x) (static_cast<bool>(x))
#endif

// Checked size arithmetic: store a + b (a * b) in *out and return true, or
// return false (and leave *out unspecified) when the result does not fit in
// 64 bits. Callers compare the result with their own, smaller limits.
inline bool mv_checked_add(uint64_t a, uint64_t b, uint64_t* out) {
  return !__builtin_add_overflow(a, b, out);
}
inline bool mv_checked_mul(uint64_t a, uint64_t b, uint64_t* out) {
  return !__builtin_mul_overflow(a, b, out);
}

// The bytes of a text, for decoders that work on unsigned byte values.
inline const uint8_t* text_bytes(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}
