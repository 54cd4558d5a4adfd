// The answer protocol: the texts that answer requests of the request
// language, written from a vix_result, and the reader that turns a
// document answer from a peer back into a vix_result.
//
// Forms (lines end with a single line feed, numbers decimal):
// - ping: "ping_version=%d\n";
// - GETDOC: the document's bytes and "\n_END_DOC", or "_END_DOC" alone;
// - ISEARCH: "term,count\n" per term, then "END_INFO\n";
// - first pass of a distributed search: "NB_GLOBAL_DOCS=n\nNB_ORS=m\n" and
//   m numbers, one a line, no "OK";
// - documents: "NB_DOC=total\n", per listed document "url=", "rel=%f",
//   "cnt=", "date=", "bln=" lines, the concordance after "ccd=" (one line)
//   or a bare line feed (several lines), the info text and a line feed;
//   then the alerts (BOOLEAN, TIMESAMPLING, the result's named alerts) and
//   "OK\n".
//
// Document texts are written as the index stores them, so an answer is
// only as well formed as its documents; the reader never trusts an answer:
// every line, count and the whole answer are bounded (VIX_ANSWER_*), and
// an answer that passes a bound, stops before its end or arrives too slowly
// is refused.
//
// Thread safety: no shared state; a result belongs to one thread.
#ifndef MVIX_PROTO_VIX_ANSWER_H
#define MVIX_PROTO_VIX_ANSWER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct socket_reader;
struct vix;
struct vix_global_stats;
struct vix_protocol;
struct vix_request;
struct vix_result;
struct vix_search_context;
struct vix_server_state;

// Bounds of one answer read from a peer.
inline constexpr size_t VIX_ANSWER_MAX_LINE = size_t{1} << 20;    // bytes of one line
inline constexpr size_t VIX_ANSWER_MAX_BYTES = size_t{64} << 20;  // bytes of one answer
inline constexpr uint32_t VIX_ANSWER_MAX_DOCS = 1u << 20;         // documents
inline constexpr uint32_t VIX_ANSWER_MAX_ORS = 1u << 16;          // NB_ORS
inline constexpr uint32_t VIX_ANSWER_MAX_ALERT_LINES = 1u << 20;  // BOOLEAN lines
// Time a remote answer may take in all, and each wait for bytes, when the
// server state gives no read time-out (microseconds).
inline constexpr long VIX_ANSWER_WAIT_US = 30000000;
// Time a whole answer may take at most, whatever the time-out.
inline constexpr long VIX_ANSWER_MAX_TOTAL_US = 120000000;
// Bytes of a GETDOC document at most.
inline constexpr uint64_t VIX_GETDOC_MAX_BYTES = uint64_t{64} << 20;

// Writes the answer of request for result into answer (replaced). index
// may be null (the context's current index is used). Returns 1 when an
// answer was written (a question request: the question answer form of
// its answers, write_qa_answer_vix); 0 for a request kind that has no
// answer form, answer then empty, and 0 after raising code 0 "error, index corrupt\n" when the
// result counts more boolean-display terms than it holds texts. A related-documents request gets no
// document answer (its second pass writes it).
int write_vix_answer(std::string* answer, vix_result* result, vix* index, vix_request* request,
                     vix_protocol* protocol, vix_search_context* context);

// The first-pass answer of stats (text replaced).
void write_vix_global_stats(std::string* text, const vix_global_stats* stats);

// Reads a document answer from reader into result (reset first). The
// lines of a document that are none of its keyed lines form its info text,
// joined by line feeds (the writer's closing line feed is not part of it),
// so a document answer reads back as it was written; the lines of a
// several-line concordance join the info text. Each wait
// for bytes lasts at most the server's read time-out (VIX_ANSWER_WAIT_US
// without a server or time-out), the whole answer at most ten of them and
// never more than VIX_ANSWER_MAX_TOTAL_US.
// Returns 1 on "OK" or after the global-statistics lines; 0 when a line
// cannot be read in time, a bound is passed, NB_ORS does not follow
// NB_GLOBAL_DOCS or is 0, a counted line is not a number, or a boolean
// alert line lacks its comma or colon. The result's state becomes filled on
// success. log, when not null and the server's log level is set, receives
// the lines read.
int read_vix_answer(vix_result* result, socket_reader* reader, const vix_server_state* server,
                    vix_search_context* context, FILE* log);
// The same over an answer held in memory (n bytes).
int read_vix_answer_text(vix_result* result, const char* text, size_t n);

// Appends value as printf's "%f" writes it in the "C" locale (six
// decimals), without the formatting machinery for a finite value.
void append_fixed_vix(std::string* out, double value);
// Appends value as printf's "%d" writes it.
void append_decimal_vix(std::string* out, int32_t value);
// Appends the printf-style text to out (at most 127 bytes per call: numbers
// and short items of the answer and request texts).
void append_format_vix(std::string* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#endif  // MVIX_PROTO_VIX_ANSWER_H
