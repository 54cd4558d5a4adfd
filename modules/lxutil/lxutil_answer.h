// Answers of an index server read line by line, and a small client for
// index query servers.
//
// An answer in the answer protocol is a sequence of lines: document blocks
// (each begins with a "url=" line), "NB_DOC=" and "NB_DOC_VAR=" lines, alerts
// ("ALERT=name" ... "END_ALERT") and a final "OK". `read_answer_lines`
// reads one from a `line_source` (text in memory, an open file or a socket)
// into a `vix_client_answer`.
//
// The client keeps a list of servers (host and port, from a list file or
// added one by one), chooses them in turn, fails over to the next server
// when one refuses the connection, and sends request texts, "PING ENDRQ"
// and "GETDOC id", or in its local mode runs requests in the process on an
// index it opened (open_local_index_server). Answers are not trusted: every line is bounded
// (kMaxAnswerLine), every answer and fetched document too (kMaxAnswerBytes);
// an answer that exceeds a bound is incomplete. Request texts and document
// ids that hold a line end, a NUL or (ids) a blank are refused, so one call
// sends exactly one request. There is no peer authentication: list only
// servers you trust.
//
// Thread-safety: a line source, an answer and a server list belong to one
// thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct buffer_pool;
struct socket_reader;
struct vix;
struct vix_client_request;
struct vix_index_spec;
struct vix_protocol;
struct vix_search_context;

namespace lxutil {

constexpr size_t kMaxAnswerLine = size_t{1} << 20;    // bytes of one line
constexpr size_t kMaxAnswerBytes = size_t{64} << 20;  // bytes of one answer or document

// What one answer holds.
struct vix_client_answer {
  int32_t nb_doc = 0;
  double nb_doc_var = 0;
  std::vector<std::string> docs;  // one block per document, lines ended by "\n"
  std::string error;
  std::vector<std::pair<std::string, std::string>> alerts;  // (name, text)
  std::string info;
};
void reset_vix_client_answer(vix_client_answer* answer);
void add_alert_vix_client_answer(const std::string& name, const std::string& text,
                                 vix_client_answer* answer);
int32_t nb_doc_vix_client_answer(const vix_client_answer* answer);
// 1 when block `index` has a line that begins `key` + "=": the rest of that
// line goes to `out`; else 0 (out unchanged).
int answer_field_vix_client_answer(const vix_client_answer* answer, int32_t index, const char* key,
                                   std::string* out);

struct line_source {
  int32_t kind = 0;  // 0 none, 1 text in memory, 2 open file, 3 socket reader
  const char* position = nullptr;
  FILE* file = nullptr;
  socket_reader* reader = nullptr;
  int32_t timeout = -1;  // microseconds, for the socket
  std::string line;
  bool overlong = false;  // the last read met a line longer than kMaxAnswerLine
};
void line_source_from_text(line_source* source, const char* text);
void line_source_from_file(line_source* source, FILE* file);
void line_source_from_socket(line_source* source, socket_reader* reader);
void set_line_source_timeout(line_source* source, int32_t timeout);
// The next line (without its line end; carriage returns dropped), or null
// at the end, on a failed read or for a line longer than kMaxAnswerLine.
// The line goes to `buffer` when given, else to the source's own.
const char* read_line_source(line_source* source, std::string* buffer);

// The number of documents when an "OK" line ended the answer; otherwise
// (the source ended first, or a bound was passed) -3 with the error text
// "SOCKET ERROR". The documents read are kept either way.
int32_t read_answer_lines(line_source* source, vix_client_answer* answer);

struct index_server_list {
  int32_t mode = 0;  // 0 servers, 1 local index
  std::vector<std::string> hosts;
  std::vector<int32_t> ports;
  int32_t count = 0;
  int32_t current = -1;  // the server chosen last
  std::vector<int32_t> sockets;
  std::vector<socket_reader*> readers;
  buffer_pool* buffers = nullptr;  // 4096-byte socket buffers
  line_source source;
  int32_t keep_connections = 0;
  int32_t timeout = 20000000;  // microseconds
  // The local mode: the index description (it holds the shared
  // dictionary), the request protocol, the index and its search context.
  vix_index_spec* local_spec = nullptr;
  vix_protocol* local_protocol = nullptr;
  vix* local_index = nullptr;
  vix_search_context* local_context = nullptr;
  int32_t local_ccd = 0;  // concordance lines in answers
};
index_server_list* new_index_server_list();
void free_index_server_list(index_server_list* list);
// One server per non-empty line "host:port" (port 0 when absent); an empty
// list when the file cannot be opened.
index_server_list* load_index_server_list(const char* path);
void add_index_server(index_server_list* list, const char* host, int32_t port);
void remove_index_server(index_server_list* list, const char* host, int32_t port);
void remove_index_server_at(index_server_list* list, int32_t index);
const char* first_index_server_host(const index_server_list* list);
int32_t first_index_server_port(const index_server_list* list);
void set_keep_connections(index_server_list* list, int32_t flag);
void set_index_server_timeout(index_server_list* list, int32_t timeout);
// The first choice is time(0) modulo the count, then the next in turn.
int32_t next_index_server(index_server_list* list);

// Send a request text (a line end is added) or "PING ENDRQ" and read the
// answer: the document count (the ping version, -1 when the answer names
// none), -1 without a server connection ("NO SERVER CONNECTION", or
// "INVALID REQUEST" for a text with a line end or a NUL), -2 when the send
// fails ("SERVER TIMEOUT"), -3 when the answer is incomplete ("SOCKET
// ERROR").
// In local mode requests run in the process: the result is the number of
// documents answered (0 for a request that does not read or run, a ping
// included).
int32_t send_text_to_index_server(vix_client_answer* answer, const char* text,
                                  index_server_list* list);
// A request record, written in the request language (a lone line end for
// none) and sent as send_text_to_index_server sends a text; an ISEARCH
// answer's lines up to "END_INFO" go to the answer's info.
int32_t send_request_to_index_server(vix_client_answer* answer, const vix_client_request* request,
                                     index_server_list* list);
int32_t ping_index_server(vix_client_answer* answer, index_server_list* list);
// Fetches a document with "GETDOC id": its lines, each with "\n", up to
// "_END_DOC" go to `output`. 1, or 0 (no server, a failed send or read, an
// id with a blank or control character, a document beyond kMaxAnswerBytes).
int get_document_from_index_server(std::string* output, const char* id, index_server_list* list);

// Puts the list in local mode on the index of `prefix` opened at mapping
// level `mmap_mode` (0, 1, or 2 for the index images, which need the
// dictionary image `salph`), with the dictionary files `alph` and `salph`
// when given and the concordance read when `load_ccd` is set. 1, or 0 when
// the index does not open (the list is left as it was).
int open_local_index_server(index_server_list* list, const char* prefix, int32_t mmap_mode,
                            const char* alph, const char* salph, int32_t load_ccd);

}  // namespace lxutil
