// Line application of a TR_LT113: every way of reading a line through the
// transducer, followed in parallel (at most P paths, each with an output
// buffer of L bytes). Direction 1 reads the input on the label byte and
// writes the output byte; direction 2 the reverse. The band-0 epsilon
// symbol of the properties is skipped in the input, writes nothing as an
// output, and as an input side moves the transducer without reading.
//
// Thread safety: one context per caller; the transducer is only read.
#pragma once

#include <cstdint>
#include <cstdio>

struct TR_LT113;

struct tr_lt113_apply {
  uint32_t paths;     // P
  uint32_t length;    // L
  char* outputs;      // P buffers of L bytes
  uint32_t* input;    // per path: input position
  uint32_t* state;    // per path: state position
  uint32_t* out_len;  // per path: output length
  uint32_t* idle;     // per path: steps since the last byte read
  uint8_t* active;
  uint8_t* finished;
};

// A context for `paths` paths of `length` output bytes (both at least 1).
// Null when memory ran out. Free with free_tr_lt113_apply.
tr_lt113_apply* new_tr_lt113_apply(uint32_t paths, uint32_t length);
// Frees *context and sets it to null. Null is allowed.
void free_tr_lt113_apply(tr_lt113_apply** context);

// Applies t to text (ended by a zero byte, a line feed or a carriage
// return). results[0 .. n-1] receive the outputs (NUL-terminated, in the
// context's buffers, valid until the next call); returns n. A path whose
// input position would pass L - 2 or whose output would not fit in L - 1
// bytes is dropped, and so is one that moves more times without reading
// than t has states (an epsilon cycle). REQUIRES: results has room for
// context->paths entries; direction 1 or 2.
uint32_t apply_tr_lt113(const char** results, const char* text, const TR_LT113* t,
                        tr_lt113_apply* context, int direction);

// Applies t to every line of in (up to 10,000 bytes, line end removed):
// "OUT\n" when there is no output, else one line per output, "%s,%s\n"
// (line, output) with with_input, else "%s\n". Uses 100 paths of 100
// bytes. Returns 1, or 0 when memory ran out or a write failed.
int apply_tr_lt113_to_file(FILE* out, FILE* in, const TR_LT113* t, int direction, int with_input);
