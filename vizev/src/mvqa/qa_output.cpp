// Answer-results texts and the cont_result dump.
#include "mvqa/qa_output.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "mvqa/qa_marks.h"
#include "mvqa/qa_request.h"
#include "mvskt/skt.h"
#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"

namespace {

// q = s / (m * (1/36)): the divisor is formed in double precision, the
// quotient in single precision, then rounded ties-to-even (the current
// rounding mode, nearest by default).
uint32_t relevance_quotient(uint32_t s, uint32_t m, bool* finite) {
  // The result is 36 * s / m, so s equal to m gives 36. For s = 25 and m = 100 it is 9; for s = 1
  // and m = 72 it is 0.5, which rounds to the even 0. With m = 0 the quotient is infinite or NaN,
  // and *finite lets both callers fall back to class 0.
  double divisor = static_cast<double>(m) * (1.0 / 36.0);
  float q = static_cast<float>(s) / static_cast<float>(divisor);
  *finite = std::isfinite(q);
  if (!*finite) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(q)));
}

// The thresholds are the squares of 1 to 5, so the class grows with the square root of the
// quotient: s at half of m gives 18 and class 4. A top other than 5 caps the result at 4.
int class_of(uint32_t q, int top) {
  if (q >= 25 && top == 5) return 5;
  if (q >= 16) return 4;
  if (q >= 9) return 3;
  if (q >= 4) return 2;
  if (q >= 1) return 1;
  return 0;
}

}  // namespace

// For short, bounded pieces such as numbers: one call appends at most 255 bytes and cuts the rest.
// Texts of open length (terms, paths, titles) are therefore appended to the string directly.
void qa_appendf(std::string* out, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so it is capped to what the buffer
  // really holds; an error (negative) appends nothing.
  if (n > 0) out->append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

namespace {

// The term ids of window c, decoded within its bounds.
std::vector<uint32_t> window_tokens(const answer_index_view& view, uint32_t c) {
  std::vector<uint32_t> tokens;
  // A window's end is the offset of the next one, so the table needs an entry after c; without it
  // the window counts as empty.
  if (size_t{c} + 1 >= view.context_offsets.size()) return tokens;
  size_t pos = view.context_offsets[c];
  size_t end = std::min<size_t>(view.context_offsets[c + 1], view.context_data.size());
  if (pos >= end) return tokens;
  byte_reader r = make_byte_reader(view.context_data.data() + pos, end - pos);
  uint32_t id = 0;
  while (!br_at_end(&r) && br_read_varint(&r, &id) == BR_OK) tokens.push_back(id);
  return tokens;
}

uint32_t window_of(const answer_index_view& view, const qa_answer_list::entry& e) {
  uint32_t first = e.document < view.first_context.size() ? view.first_context[e.document] : 0;
  // e.context counts from the document's own first window: a first window of 40 and a context of 2
  // give window 42.
  return first + e.context;
}

std::string term_text(const answer_index_view& view, uint32_t id) {
  return id < view.term_texts.size() ? view.term_texts[id] : std::string();
}

uint32_t term_number(const answer_index_view& view, uint32_t id) {
  // An unknown id is reported as a concept, so the CONTEXT loops, which keep only numbers below
  // QA_KIND_CONCEPT, leave it out.
  return id < view.term_numbers.size() ? view.term_numbers[id] : QA_KIND_CONCEPT;
}

// The value after the first occurrence of key in the document's info text,
// up to the end of its line.
std::string field_value(const answer_index_view& view, uint32_t document, const char* key) {
  // An offset equal to the text size passes: it points at the terminating NUL, where no key is
  // found.
  if (document >= view.info_offsets.size() || view.info_offsets[document] > view.info_text.size())
    return {};
  const char* info = view.info_text.c_str() + view.info_offsets[document];
  const char* at = std::strstr(info, key);
  if (at == nullptr) return {};
  // The keys carry their own separator ("TITLE:", "url="), so the value starts right behind it and
  // keeps a leading blank. A last line without a line feed runs to the end of the text.
  at += std::strlen(key);
  const char* lf = std::strchr(at, '\n');
  return lf != nullptr ? std::string(at, static_cast<size_t>(lf - at)) : std::string(at);
}

}  // namespace

int relevance_class_five(uint32_t s, uint32_t m) {
  bool finite = false;
  uint32_t q = relevance_quotient(s, m, &finite);
  return finite ? class_of(q, 5) : 0;
}

// Class 5 is absolute here: s from 1000000 on gets it whatever m is, even 0. Below that the
// quotient is capped at 4, so s = m = 900000 gives 4, where relevance_class_five gives 5.
int relevance_class_million(uint32_t s, uint32_t m) {
  if (s >= 1000000) return 5;
  bool finite = false;
  uint32_t q = relevance_quotient(s, m, &finite);
  return finite ? class_of(q, 4) : 0;
}

namespace {

// The tokens of answer f's first window (none when it has no document).
std::vector<uint32_t> first_window_of(const qa_answer_list& list, uint32_t f,
                                      const answer_index_view& view) {
  const std::vector<qa_answer_list::entry>& entries = list.document_entries[f];
  if (list.nb_documents[f] <= 0 || entries.empty()) return {};
  return window_tokens(view, window_of(view, entries[0]));
}

// The text of answer term t as its first window writes it (its case), else
// the term's own text with *found false.
std::string answer_term_text(const answer_index_view& view, const std::vector<uint32_t>& window,
                             uint32_t t, bool* found) {
  // t is a term number while the window holds token ids, and several ids may share one number. If
  // token 530 has number 17, answer term 17 is written with the text of 530; the first such token
  // in the window wins.
  for (uint32_t token : window)
    if (term_number(view, token) == t) {
      *found = true;
      return term_text(view, token);
    }
  *found = false;
  return term_text(view, t);
}

}  // namespace

std::string format_answer_results(const qa_answer_list& list, const answer_index_view& view,
                                  bool url_form) {
  std::string out;
  out.reserve(10000);
  qa_appendf(&out, "ANSWER_RESULTS\nNB_ANSWERS %d %d\n", static_cast<int>(list.nb_answers),
             static_cast<int>(list.total_answers));
  for (uint32_t f = 0; f < list.nb_answers; ++f) {
    qa_appendf(&out, "ANSWER %d\nSTR = ", list.answer_numbers[f]);
    const std::vector<qa_answer_list::entry>& entries = list.document_entries[f];
    const std::vector<uint32_t> first_window = first_window_of(list, f, view);
    const std::vector<int32_t>& terms = list.answer_terms[f];
    // A term list ends at QA_LIST_END or at the end of the vector, whichever comes first.
    for (size_t i = 0; i < terms.size() && terms[i] != QA_LIST_END; ++i) {
      bool found = false;
      if (i > 0) out += ',';
      out += answer_term_text(view, first_window, static_cast<uint32_t>(terms[i]), &found);
    }
    auto s = static_cast<uint32_t>(list.weights[f]);
    // url_form changes two things, this relevance scale and the key that the URL is read from; the
    // layout is the same for both.
    int rel = url_form ? relevance_class_million(s, list.max_weight)
                       : relevance_class_five(s, list.max_weight);
    // Pieces begin with their line break, so this line stays open until the next DOC or END_ANSWER
    // closes it, also when the answer has no documents.
    qa_appendf(&out, "\nREL = %d\nNB_DOCS = %d %d", rel, list.nb_documents[f],
               list.total_documents[f]);
    // nb_documents and the stored entries are separate, so both bound the loop and a count larger
    // than the entries prints only what exists.
    for (int32_t k = 0; k < list.nb_documents[f] && static_cast<size_t>(k) < entries.size(); ++k) {
      const qa_answer_list::entry& e = entries[static_cast<size_t>(k)];
      qa_appendf(&out, "\nDOC %d\nID = %d\nDOC_REL = %d\nURL = ", k, static_cast<int>(e.document),
                 static_cast<int>(e.relevance));
      out += view.path_prefix;
      out += field_value(view, e.document, url_form ? "url=" : "PATH:");
      out += "\nTITLE = " + field_value(view, e.document, "TITLE:");
      out += "\nDATE = " + field_value(view, e.document, "PDATE:");
      out += "\nCONTEXT =";
      // The ignored kinds, 100000001 to 100000003, lie below QA_KIND_CONCEPT (100000004), so those
      // words stay in the context; concepts and unknown ids drop out.
      for (uint32_t token : window_tokens(view, window_of(view, e)))
        if (term_number(view, token) < QA_KIND_CONCEPT) out += " " + term_text(view, token);
      out += "\nEND_DOC";
    }
    out += "\nEND_ANSWER\n";
  }
  out += "END_RESULTS\n";
  return out;
}

namespace {

// Shared end of the whole-text writers. The socket and the file are served independently: a socket
// failure does not keep the text from the file, and the result is 1 only if each target in use
// took it. A null file or QA_NO_SOCKET skips that target.
int write_text(FILE* file, const answer_index_view& view, const std::string& text, int socket) {
  if (!view.path_prefix.empty()) p_diag("PATH: %s\n", view.path_prefix.c_str());
  int ok = 1;
  if (socket != QA_NO_SOCKET && write_string_socket(socket, text.c_str()) == 0) ok = 0;
  if (file != nullptr && std::fputs(text.c_str(), file) < 0) ok = 0;
  return ok;
}

}  // namespace

int write_answer_results(FILE* file, const qa_answer_list& list, const answer_index_view& view) {
  return write_text(file, view, format_answer_results(list, view, false), QA_NO_SOCKET);
}

int write_answer_results_url(FILE* file, const qa_answer_list& list,
                             const answer_index_view& view) {
  return write_text(file, view, format_answer_results(list, view, true), QA_NO_SOCKET);
}

int write_answer_results_socket(FILE* file, const qa_answer_list& list,
                                const answer_index_view& view, int socket) {
  return write_text(file, view, format_answer_results(list, view, false), socket);
}

int write_answer_results_url_socket(FILE* file, const qa_answer_list& list,
                                    const answer_index_view& view, int socket) {
  return write_text(file, view, format_answer_results(list, view, true), socket);
}

void print_answer_results(const qa_answer_list& list, const answer_index_view& view) {
  write_answer_results(stdout, list, view);
}

// Sends the results piece by piece instead of building the whole text first. The layout is not
// that of format_answer_results: a document's relevance is labelled REL rather than DOC_REL, URL
// and DATE come from view.urls and view.dates without the path prefix, and titles are cut. A
// reader of one form cannot assume the other.
int stream_answer_results(FILE* file, const qa_answer_list& list, const answer_index_view& view,
                          int socket) {
  int ok = 1;
  bool socket_open = socket != QA_NO_SOCKET;
  auto emit = [&](const std::string& piece) {
    if (socket_open && write_string_socket(socket, piece.c_str()) == 0) {
      ok = 0;
      // After the first failed send the socket is left alone, while the file still receives the
      // remaining pieces; ok stays 0 to report the loss.
      socket_open = false;
    }
    if (file != nullptr && std::fputs(piece.c_str(), file) < 0) ok = 0;
  };
  std::string piece;
  qa_appendf(&piece, "ANSWER_RESULTS\nNB_ANSWERS %d %d\n", static_cast<int>(list.nb_answers),
             static_cast<int>(list.total_answers));
  emit(piece);
  for (uint32_t f = 0; f < list.nb_answers; ++f) {
    piece.clear();
    qa_appendf(&piece, "ANSWER %d\nSTR = ", list.answer_numbers[f]);
    emit(piece);
    const std::vector<qa_answer_list::entry>& entries = list.document_entries[f];
    const std::vector<uint32_t> first_window = first_window_of(list, f, view);
    const std::vector<int32_t>& terms = list.answer_terms[f];
    for (size_t i = 0; i < terms.size() && terms[i] != QA_LIST_END; ++i) {
      bool found = false;
      const std::string text =
          answer_term_text(view, first_window, static_cast<uint32_t>(terms[i]), &found);
      // Reported when the first window lacks the term, so that its own text had to be used;
      // format_answer_results makes the same substitution silently.
      if (!found) p_diag("No case map for %d %s\n", terms[i], text.c_str());
      emit(i > 0 ? "," + text : text);
    }
    piece.clear();
    // Here the NB_DOCS line closes itself, so DOC and END_ANSWER start without a line break,
    // unlike in format_answer_results.
    qa_appendf(&piece, "\nREL = %d\nNB_DOCS = %d %d\n",
               relevance_class_five(static_cast<uint32_t>(list.weights[f]), list.max_weight),
               list.nb_documents[f], list.total_documents[f]);
    emit(piece);
    for (int32_t k = 0; k < list.nb_documents[f] && static_cast<size_t>(k) < entries.size(); ++k) {
      const qa_answer_list::entry& e = entries[static_cast<size_t>(k)];
      piece.clear();
      qa_appendf(&piece, "DOC %d\nID = %d\nREL = %d\nURL = ", k, static_cast<int>(e.document),
                 static_cast<int>(e.relevance));
      // A document beyond the table leaves the URL empty; in the same case DATE below is written
      // as 0.
      if (e.document < view.urls.size()) piece += view.urls[e.document];
      piece += "\nTITLE = ";
      // The title is limited to 993 bytes; substr accepts shorter and empty titles unchanged.
      piece += field_value(view, e.document, "TITLE:").substr(0, 993);
      qa_appendf(&piece, "\nDATE = %d\nCONTEXT = ",
                 e.document < view.dates.size() ? static_cast<int>(view.dates[e.document]) : 0);
      emit(piece);
      for (uint32_t token : window_tokens(view, window_of(view, e)))
        if (term_number(view, token) < QA_KIND_CONCEPT) emit(" " + term_text(view, token));
      emit("\nEND_DOC\n");
    }
    emit("END_ANSWER\n");
  }
  emit("END_RESULTS\n");
  return ok;
}

void display_cont_result(FILE* file, const cont_result* cr) {
  std::fprintf(file, "CONT_RESULT %d matches.\n", static_cast<int>(cr->count));
  std::fprintf(file, "doc=%d\ncontext_offset=%d\ndoc_weight=%d\ncontext_weight=%d\n", cr->document,
               cr->context_offset, cr->document_weight, cr->context_weight);
  // The count governs the parallel arrays, so starts, ends, both weights and term_lists each need
  // at least count entries.
  for (uint32_t i = 0; i < cr->count; ++i) {
    std::fprintf(file, "[%d(%d-%d)],w1=%d,w2=%d:", static_cast<int>(i), cr->starts[i], cr->ends[i],
                 cr->first_weights[i], cr->second_weights[i]);
    for (int32_t id : cr->term_lists[i]) {
      // The end mark itself is not printed: a list of 12, 7 and QA_LIST_END comes out as "12/7/".
      if (id == QA_LIST_END) break;
      std::fprintf(file, "%d/", id);
    }
    std::fputc('\n', file);
  }
}

void print_cont_result(const cont_result* cr) { display_cont_result(stdout, cr); }
