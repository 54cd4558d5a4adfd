// Request state, results, answer request texts and window matches.
#include "mvqa/qa_request.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mvqa/qa_answers.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/term_list.h"
#include "mvstd/ref_count.h"

// ---- qa_state ----

qa_state* new_qa_state() {
  // The new state has refcount 0, while its slots already hold the one count that free_qa_state
  // releases.
  auto* qs = new qa_state();
  qs->question.reserve(1000);
  qs->query.reserve(1000);
  qs->pattern = new_qa_pattern();
  qs->slots = new_term_slots();
  qs->slots->refcount = 1;
  return qs;
}

void free_qa_state(qa_state* qs, int32_t owner) {
  if (qs == nullptr || !ref_release_owned(qs->refcount, qs->owner, owner)) return;
  free_qa_pattern(qs->pattern, 0);
  free_term_slots(qs->slots, 0);
  delete qs;
}

void reset_qa_state(qa_state* qs) {
  qs->use_concepts = 0;
  qs->all_concepts = 0;
  qs->nb_concepts = 0;
  qs->concepts.clear();
  if (qs->nb_concept_flags != 0) {
    // Only the bytes in use are cleared, and never more than the vector holds: with
    // nb_concept_flags 500 and 300 bytes stored, 300 are zeroed. The vector keeps its size for the
    // next request.
    size_t n = std::min<size_t>(qs->nb_concept_flags, qs->concept_flags.size());
    std::memset(qs->concept_flags.data(), 0, n);
    qs->nb_concept_flags = 0;
  }
  qs->bsearch_and.clear();
  qs->fields.clear();
  qs->max_instances = 20;
  qs->max_concepts = 10;
  qs->template_mode = 0;
}

// With status 3, a call with 2 changes nothing; prepare_question_qa moves from 3 to 2 by writing
// the field itself.
void set_status_qa_state(qa_state* qs, int32_t s) {
  if (qs->status == 1) return;
  if (s == 1 || s == 3)
    qs->status = s;
  else if (s == 2 && qs->status != 3)
    qs->status = 2;
}

// ---- qa_result ----

qa_result* new_qa_result() {
  auto* qr = new qa_result();
  qr->debug_text.reserve(1000);
  qr->answers = new_answer_set();
  return qr;
}

void free_qa_result(qa_result* qr, int32_t owner) {
  if (qr == nullptr || !ref_release_owned(qr->refcount, qr->owner, owner)) return;
  free_answer_set(qr->answers, owner);
  delete qr;
}

void reset_qa_result(qa_result* qr) {
  qr->nb_answers = 0;
  qr->total_answers = 0;
  qr->max_weight = 0;
  qr->debug_text.clear();
  reset_answer_set(qr->answers);
}

// ---- answer request text ----

answer_request_line* new_answer_request_line() {
  auto* line = new answer_request_line();
  line->text.reserve(1000);
  return line;
}

void free_answer_request_line(answer_request_line* line, int32_t owner) {
  if (line == nullptr || !ref_release_owned(line->refcount, line->owner, owner)) return;
  delete line;
}

namespace {

// atol with the 32-bit long of the stored request texts: leading blanks
// skipped, a non-number gives 0, the value keeps its low 32 bits.
int32_t atol32(const char* text) {
  // strtoll stops at its limits on overflow, and the cast then keeps the low bits: "4294967301"
  // gives 5, and a number beyond the long long range gives -1.
  long long v = std::strtoll(text, nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

bool starts_with(const char* text, const char* key) {
  return std::strncmp(text, key, std::strlen(key)) == 0;
}

}  // namespace

// ENDQ leaves kind and text as an earlier line set them, so a caller that reuses the record must
// look at end before kind.
int parse_answer_request_line(answer_request_line* line, const char* text, int* end) {
  *end = 0;
  if (starts_with(text, "GSEARCH:")) {
    line->kind = 1;
    line->text = text + 8;
    return 1;
  }
  if (starts_with(text, "ENDQ")) {
    *end = 1;
    return 1;
  }
  int kind = starts_with(text, "ANSWER_RANGE:") ? 2 : starts_with(text, "DOC_RANGE:") ? 3 : 0;
  if (kind == 0) return 0;
  // The offsets 13 and 10 are the lengths of the two keys and must change with them.
  const char* a = text + (kind == 2 ? 13 : 10);
  // The first minus sign splits the range: "ANSWER_RANGE:0-9" gives 0 and 9. With nothing before
  // it, first becomes 0.
  const char* minus = std::strchr(a, '-');
  if (minus == nullptr) return 0;
  line->kind = kind;
  std::string first(a, static_cast<size_t>(minus - a));
  line->first = atol32(first.c_str());
  line->second = atol32(minus + 1);
  return 1;
}

int parse_answer_request(qa_state* qs, const char* text) {
  answer_request_line* line = new_answer_request_line();
  bool error = false;
  const char* p = text;
  std::string current;
  while (*p != '\0') {
    const char* lf = std::strchr(p, '\n');
    size_t len = lf != nullptr ? static_cast<size_t>(lf - p) : std::strlen(p);
    current.assign(p, len);
    // p moves past the line before it is parsed, so after a break *p shows whether more text
    // follows. "ENDQ\n" leaves nothing, whereas "ENDQ\nX" leaves "X" and leads to status 1 below.
    p += len + (lf != nullptr ? 1 : 0);
    int end = 0;
    if (parse_answer_request_line(line, current.c_str(), &end) == 0) {
      error = true;
      break;
    }
    if (end != 0) break;
    if (line->kind == 1) {
      qs->question = line->text;
      qs->query = line->text;
      // Status 1 is kept here as well, so a new question does not revive a failed request.
      if (qs->status != 1) qs->status = 3;
    } else if (line->kind == 2) {
      qs->first_answer = line->first;
      qs->last_answer = line->second;
    } else if (line->kind == 3) {
      qs->first_document = line->first;
      // The second number of DOC_RANGE is a count: "DOC_RANGE:10-5" gives end_document 15. The sum
      // is made unsigned because signed overflow is undefined.
      qs->end_document = static_cast<int32_t>(static_cast<uint32_t>(line->first) +
                                              static_cast<uint32_t>(line->second));
    }
  }
  // An invalid line returns 0 in any case, but sets status 1 only when text follows it; an invalid
  // last line leaves the status alone.
  if (*p != '\0') {
    qs->status = 1;
    error = true;
  }
  free_answer_request_line(line, 0);
  return error ? 0 : 1;
}

int read_answer_request_file(std::string* out, FILE* file) {
  out->clear();
  int read = 0;
  std::string line;
  int c = 0;
  while (true) {
    line.clear();
    // any tells an empty line, which is kept as a bare line feed, from the end of the file. A last
    // line without a line feed is still written.
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
      any = true;
      if (c == '\n') break;
      line += static_cast<char>(c);
    }
    if (!any) break;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    *out += line;
    *out += '\n';
    read = 1;
    if (starts_with(line.c_str(), "ENDQ") || c == EOF) break;
  }
  return read;
}

namespace {

// One byte from the peer: 1, or 0 when the connection closed or failed.
int recv_byte(int socket, char* c) {
  while (true) {
    // Reading single bytes leaves whatever the peer sends after the ENDQ line in the socket for
    // the next reader.
    ssize_t n = recv(socket, c, 1, 0);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace

int read_answer_request(std::string* out, FILE* file, int socket) {
  if (file != nullptr) return read_answer_request_file(out, file);
  out->clear();
  if (socket == QA_NO_SOCKET) return 0;
  int read = 0;
  std::string line;
  while (true) {
    line.clear();
    char c = 0;
    bool complete = false;
    while (recv_byte(socket, &c) != 0) {
      if (c == '\n') {
        complete = true;
        break;
      }
      line += c;
      // A line of exactly 4096 bytes is accepted; the next byte ends the loop and the test below
      // rejects the request.
      if (line.size() > QA_REQUEST_MAX_LINE) break;
    }
    // The extra 1 is the line feed to be appended: with 65000 bytes in out, a line of 535 still
    // fits and one of 536 does not.
    if (line.size() > QA_REQUEST_MAX_LINE || out->size() + line.size() + 1 > QA_REQUEST_MAX_BYTES) {
      // A peer that does not follow the protocol: drop it, keep nothing.
      shutdown(socket, SHUT_RDWR);
      out->clear();
      return 0;
    }
    // Complete lines received before the cut stay in out, and read still reports them.
    if (!complete) break;
    *out += line;
    *out += '\n';
    read = 1;
    if (starts_with(line.c_str(), "ENDQ")) break;
  }
  return read;
}

// ---- cont_result ----

cont_result* new_cont_result() { return new cont_result(); }

void free_cont_result(cont_result* cr, int32_t /*owner*/) { delete cr; }

// Only the count drops; the rows keep their storage for add_cont_result to overwrite. Readers must
// therefore go by count and not by the size of the vectors.
void clear_cont_result(cont_result* cr) { cr->count = 0; }

void add_cont_result(cont_result* cr, int32_t first_weight, int32_t second_weight,
                     const int32_t* terms, int32_t start, int32_t end) {
  size_t n = qa_list_length(terms);
  for (uint32_t i = 0; i < cr->count; ++i) {
    const std::vector<int32_t>& row = cr->term_lists[i];
    // A stored row includes its end marker, hence n + 1. Comparing sizes first also keeps
    // std::equal inside the row.
    if (row.size() != n + 1 || !std::equal(terms, terms + n, row.begin())) continue;
    // The weight, second weight, start and end change together so that they describe one match.
    // Being compared as unsigned, a first weight of -1 beats every other value.
    if (static_cast<uint32_t>(first_weight) > static_cast<uint32_t>(cr->first_weights[i])) {
      cr->first_weights[i] = first_weight;
      cr->second_weights[i] = second_weight;
      cr->starts[i] = start;
      cr->ends[i] = end;
    }
    return;
  }
  uint32_t i = cr->count;
  // The five vectors grow together and only when no cleared row can be reused, so one index is
  // valid in all of them.
  if (cr->term_lists.size() <= i) {
    size_t size = size_t{i} + 1;
    cr->term_lists.resize(size);
    cr->starts.resize(size);
    cr->ends.resize(size);
    cr->first_weights.resize(size);
    cr->second_weights.resize(size);
  }
  cr->term_lists[i].assign(terms, terms + n + 1);
  cr->first_weights[i] = first_weight;
  cr->second_weights[i] = second_weight;
  cr->starts[i] = start;
  cr->ends[i] = end;
  ++cr->count;
}

// ---- answer_candidate ----

answer_candidate* new_answer_candidate() {
  auto* c = new answer_candidate();
  c->term_list.reserve(1000);
  return c;
}

void free_answer_candidate(answer_candidate* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  delete c;
}

// One end marker makes a list of length 0 that qa_list_length can still walk. The table, window,
// start and end are not touched.
void clear_answer_candidate(answer_candidate* c) {
  c->score = 0.0f;
  c->weight = 0;
  c->term_list.assign(1, QA_LIST_END);
}

// terms must end with QA_LIST_END and must not point into c->term_list, since a vector cannot be
// assigned from its own elements. The score stays as it was.
void set_answer_candidate(answer_candidate* c, int32_t weight, const int32_t* terms) {
  c->term_list.assign(terms, terms + qa_list_length(terms) + 1);
  c->weight = weight;
}
