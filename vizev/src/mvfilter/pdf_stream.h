// PDF stream decoders: the raw bytes of one stream, given the text of its
// /Filter value, become its decoded bytes. Five standard filters (Flate
// through zlib, LZW, ASCII base-85, ASCII hexadecimal, run-length) and the
// identity name "/Standard" are known; a chain of filters in an array is
// applied left to right. /DecodeParms is not read (no predictors; LZW always
// changes code width early).
//
// Problems are written to the diagnostic route (mvstd/p_catch.h) and never
// stop a conversion: "Unknown filter type (%d): %s\n" for a filter name
// that is not known and "Zlib error: %s\n" for damaged or cut Flate data,
// whose bytes inflated before the damage are kept.
//
// Every decoder's output is bounded: by the stream limit of the buffers and
// by what is left of their document budget (a small Flate or LZW stream can
// expand a thousandfold). A stream that reaches a limit is cut there with
// the line "Decoded stream cut at %llu bytes\n".
//
// Thread-safety: buffers are used by one thread at a time.
#pragma once

#include <cstdint>

struct d_string;

// Filter kinds, as pdf_filter_kind reports them.
enum pdf_filter : int32_t {
  pdf_filter_standard = 0,
  pdf_filter_flate = 1,
  pdf_filter_lzw = 2,
  pdf_filter_ascii85 = 3,
  pdf_filter_asciihex = 4,
  pdf_filter_runlength = 5,
  pdf_filter_unknown = 6,
};

// The byte strings one document's streams are decoded through, reused for
// every stream, and the output limits.
struct pdf_stream_buffers {
  d_string* output;           // the decoded bytes of the last stream
  d_string* work;             // the input of the next filter of a chain
  d_string* window;           // the Flate decoder's window
  uint64_t stream_limit;      // most bytes one stream decodes to
  uint64_t document_limit;    // most bytes all streams together decode to
  uint64_t document_decoded;  // bytes decoded so far for this document
};

constexpr uint64_t pdf_default_stream_limit = 64ull << 20;
constexpr uint64_t pdf_default_document_limit = 512ull << 20;

// Null on a failed allocation (reported through the memory handler).
pdf_stream_buffers* new_pdf_stream_buffers();
void free_pdf_stream_buffers(pdf_stream_buffers* b);

// The kind of the filter name at the start of `name` (`size` bytes): the
// text begins with the name or its abbreviation, the rest is not looked at.
int32_t pdf_filter_kind(const char* name, uint64_t size);

// Decodes `length` bytes at `data` into b->output and returns their number.
// `filter` points at the /Filter value (`filter_size` bytes to the end of the
// stream dictionary or object text) or is null when there is no /Filter:
// then the data is copied unchanged. A "/" first names one filter, a "["
// first an array of filters applied in order, each reading the whole output
// of the one before; an unknown name gives length 0 and, in an array, an
// empty input to the next filter.
uint64_t pdf_stream_decode(pdf_stream_buffers* b, const char* filter, uint64_t filter_size,
                           const char* data, uint64_t length);

// Applies the one filter named at `name` to `data` into `output` (emptied
// first) within `limit` bytes and returns the decoded length (0 for an
// unknown name).
uint64_t pdf_stream_decode_one(d_string* output, const char* name, uint64_t name_size,
                               const char* data, uint64_t length, d_string* window, uint64_t limit);

// The decoders, one per kind: each empties `output`, decodes `data` into it
// and returns the decoded length; none writes more than `limit` bytes.
uint64_t pdf_decode_identity(d_string* output, const char* data, uint64_t length, uint64_t limit);
uint64_t pdf_decode_flate(d_string* output, const char* data, uint64_t length, d_string* window,
                          uint64_t limit);
uint64_t pdf_decode_lzw(d_string* output, const char* data, uint64_t length, uint64_t limit);
uint64_t pdf_decode_ascii85(d_string* output, const char* data, uint64_t length, uint64_t limit);
uint64_t pdf_decode_asciihex(d_string* output, const char* data, uint64_t length, uint64_t limit);
uint64_t pdf_decode_runlength(d_string* output, const char* data, uint64_t length, uint64_t limit);
