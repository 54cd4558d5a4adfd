// Answer texts from results, and the bounded reader of document answers.
#include "mvix/proto/vix_answer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "mvix/proto/vix_protocol_object.h"
#include "mvix/search/concept_tree.h"
#include "mvix/search/question_merge.h"
#include "mvix/search/question_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvskt/buffer_pool.h"
#include "mvskt/skt.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"

namespace {

// The vdoc count of term in a local index, or summed over the parts of a
// composite (each part looks the term up in its own dictionary).
uint32_t term_df(const vix* index, const std::string& term) {
  if (index == nullptr) return 0;
  if (index->kind == VIX_COMPOSITE) {
    // Summed in 64 bits and then clamped, so many large parts give UINT32_MAX and not a wrapped
    // small count.
    uint64_t sum = 0;
    for (const vix* p : index->parts) sum += term_df(p, term);
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
  }
  if (index->kind != VIX_LOCAL || index->dict == nullptr) return 0;
  // The term as written (a concept's mark keeps its capitals), else lowered
  // as a search's word is: the index holds its words in small letters.
  std::string t = term;
  uint32_t id = lookup_vix_alph(index->dict, t.data(), 0, 0, 0, nullptr);
  if (id == MV_NONE) id = lookup_vix_alph(index->dict, t.data(), 0, 1, 0, nullptr);
  // An id beyond the df table counts as 0 documents.
  return id < index->df.size() ? get_term_df_vix(index, id) : 0;
}

void write_isearch(std::string* answer, const vix_result* result, const vix* index) {
  const std::string& terms = result->isearch_terms;
  size_t start = 0;
  // Each name of the comma list gives one "term,count" line. The <= lets a trailing comma produce
  // a last, empty term, while an empty list writes END_INFO alone.
  while (start <= terms.size() && !terms.empty()) {
    size_t end = terms.find(',', start);
    if (end == std::string::npos) end = terms.size();
    const std::string term = terms.substr(start, end - start);
    *answer += term;
    append_format_vix(answer, ",%" PRIu32 "\n", term_df(index, term));
    start = end + 1;
  }
  *answer += "END_INFO\n";
}

// 1 when url is the url of a document of a local index.
bool indexed_url(const vix* index, const std::string& url) {
  if (index == nullptr || index->kind != VIX_LOCAL || index->docs == nullptr) return false;
  const vix_docs* d = index->docs;
  // A linear walk over the stored urls. Offsets that point past the url text are passed over, so
  // strcmp starts inside the string and ends at its closing zero at the latest.
  for (uint32_t k = 0; k < d->nb_docs && k < d->url_offsets.size(); ++k) {
    const uint32_t at = d->url_offsets[k];
    if (at < d->urls.size() && std::strcmp(d->urls.c_str() + at, url.c_str()) == 0) return true;
  }
  return false;
}

// The GETDOC answer: the document's bytes only when GETDOC is allowed and
// the url names a document of the open index.
void write_getdoc(std::string* answer, const vix_result* result, const vix* index,
                  const vix_protocol* protocol) {
  const std::string& url = result->getdoc_name;
  // A refused, unreadable or too large document gives the same answer, the end mark alone, so the
  // client is not told which it was.
  if (protocol != nullptr && protocol->getdoc_allowed && indexed_url(index, url)) {
    if (file_own f{std::fopen(url.c_str(), "rb")}) {
      std::string bytes;
      char buffer[8192];
      size_t n;
      bool whole = true;
      while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
        // Tested before the append, so memory stays within the bound and a document of exactly
        // VIX_GETDOC_MAX_BYTES still passes.
        if (bytes.size() + n > VIX_GETDOC_MAX_BYTES) {
          whole = false;
          break;
        }
        bytes.append(buffer, n);
      }
      // fread returns 0 at the end of the file and on an error alike; only ferror tells them
      // apart. Bytes go out only for a document read whole.
      if (std::ferror(f.get())) whole = false;
      if (whole) {
        *answer += bytes;
        *answer += "\n";
      }
    }
  }
  *answer += "_END_DOC";
}

// The concept alert: every concept counted more than once with its count
// less the mark, then the NB_CONCEPT_RETURN terms counted most.
void write_concept_alert(std::string* answer, const vix_result* result, const vix_search_query* q,
                         const vix* index) {
  const vix_concept_tree* tree = index != nullptr ? index->concepts : nullptr;
  if (q->concept_return == MV_NONE || tree == nullptr || result->concept_bound == 0) return;
  *answer += "ALERT=CONCEPT\n";
  // The bound and the vector's size are both tested, as the result states them separately. A count
  // of 1 is skipped and a count of 3 is written as 2.
  for (uint32_t c = 0; c < result->concept_bound && c < result->concept_counts.size(); ++c)
    if (result->concept_counts[c] > 1) {
      append_format_vix(answer, "%" PRIu32 ",", result->concept_counts[c] - 1);
      *answer += path_of_id_vix_concept_tree(tree, c);
      *answer += "\n";
    }
  std::vector<uint32_t> terms;
  for (uint32_t t = 0; t < result->term_bound && t < result->term_counts.size(); ++t)
    if (result->term_counts[t] != 0) terms.push_back(t);
  // Ids were gathered in rising order and the sort is stable, so terms with equal counts stay in
  // id order and the cut below gives the same terms on each run.
  std::stable_sort(terms.begin(), terms.end(), [result](uint32_t a, uint32_t b) {
    return result->term_counts[a] > result->term_counts[b];
  });
  if (terms.size() > q->nb_concept_return) terms.resize(q->nb_concept_return);
  std::string text;
  for (uint32_t t : terms) {
    append_format_vix(answer, "%" PRIu32 ",", result->term_counts[t]);
    const char* stored = index->dict != nullptr ? get_term_vix_alph(index->dict, t) : nullptr;
    if (stored == nullptr) stored = "";
    *answer += parse_bterm_vix(text, stored) != 0 ? text : std::string(stored);
    *answer += "\n";
  }
  *answer += "END_ALERT\n";
}

void write_documents(std::string* answer, const vix_result* result, const vix_search_query* q,
                     const vix* index) {
  // This is the total of the search, which can be larger than the number of documents written
  // below.
  append_format_vix(answer, "NB_DOC=%d\n", static_cast<int32_t>(result->total));
  // An internal query gets its documents from rank 0, whatever its from says.
  const uint32_t first = q->internal ? 0 : q->from;
  // to is included here: from 0 and to 9 write ten documents if the result holds that many.
  for (uint32_t k = first; k <= q->to && k < result->document_count; ++k) {
    *answer += "url=";
    *answer += result->urls[k];
    *answer += "\nrel=";
    append_fixed_vix(answer, static_cast<double>(result->relevances[k]));
    *answer += "\ncnt=";
    append_decimal_vix(answer, static_cast<int32_t>(result->counts[k]));
    *answer += "\ndate=";
    append_decimal_vix(answer, static_cast<int32_t>(result->dates[k]));
    *answer += "\nbln=";
    *answer += result->displays[k];
    // A concordance of several lines is written without the "ccd=" key, straight after the line
    // feed that ends the bln line.
    const std::string& ccd = result->concordances[k];
    *answer += ccd.find('\n') == std::string::npos ? "\nccd=" : "\n";
    *answer += ccd;
    *answer += "\n";
    *answer += result->infos[k];
    *answer += "\n";
  }
  if (result->display_count > 0) {
    *answer += "ALERT=BOOLEAN\n";
    std::string text;
    for (uint32_t i = 0; i < result->display_count && i < result->display_values.size(); ++i) {
      const std::string& v = result->display_values[i];
      // A value that has no count of its own is written with 0.
      append_format_vix(answer, "%" PRIu32 ",",
                        i < result->display_counts.size() ? result->display_counts[i] : 0);
      *answer += parse_bterm_vix(text, v.c_str()) != 0 ? text : v;
      *answer += "\n";
    }
    *answer += "END_ALERT\n";
  }
  write_concept_alert(answer, result, q, index);
  if (q->time_sampling != 0) {
    *answer += "ALERT=TIMESAMPLING\n";
    // Only the time slots that were hit are written, so the labels can have gaps.
    for (uint32_t i = 0; i < result->time_bound && i < result->time_counters.size(); ++i)
      if (result->time_counters[i] != 0)
        append_format_vix(answer, "%d: %d\n",
                          static_cast<int32_t>(time_sample_label_vix_result(result->time_unit, i)),
                          static_cast<int32_t>(result->time_counters[i]));
    *answer += "END_ALERT\n";
  }
  if (result->alerts->count > 0) {
    std::string alerts;
    write_vix_alerts(&alerts, result->alerts);
    *answer += alerts;
  }
  *answer += "OK\n";
}

}  // namespace

void write_vix_global_stats(std::string* text, const vix_global_stats* stats) {
  text->clear();
  append_format_vix(text, "NB_GLOBAL_DOCS=%" PRIu32 "\nNB_ORS=%" PRIu32 "\n", stats->total,
                    stats->count);
  // read_answer expects as many value lines as NB_ORS announces, so count must not exceed the size
  // of values.
  for (uint32_t i = 0; i < stats->count && i < stats->values.size(); ++i)
    append_format_vix(text, "%" PRIu32 "\n", stats->values[i]);
}

int write_vix_answer(std::string* answer, vix_result* result, vix* index, vix_request* request,
                     vix_protocol* protocol, vix_search_context* context) {
  answer->clear();
  // A caller may pass no index; the context's current one then serves the writers below.
  if (index == nullptr && context != nullptr) index = context->current_index;
  if (request->kind == VIX_REQUEST_QUESTION) {
    // Without answers there is nothing to write: the text stays empty and the caller gets 0.
    if (result->answers == nullptr) return 0;
    if (request->qa->internal)
      write_qa_part_vix(answer, result->answers, index, context);
    else
      write_qa_answer_vix(answer, result->answers, index, context);
    return 1;
  }
  if (request->kind != VIX_REQUEST_SEARCH) return 0;
  const vix_search_query* q = request->query;
  // One result gives one kind of answer, and the first case that holds wins. A version of 0 or
  // more marks a ping. For a reldoc query that none of these cases takes, the text stays empty and
  // 1 is returned.
  if (result->ping_version >= 0) {
    append_format_vix(answer, "ping_version=%d\n", result->ping_version);
  } else if (result->getdoc) {
    write_getdoc(answer, result, index, protocol);
  } else if (result->isearch) {
    write_isearch(answer, result, index);
  } else if (result->has_global_stats) {
    write_vix_global_stats(answer, &result->global_stats);
  } else if (!q->reldoc) {
    // Tested before the first byte is written, because write_documents stops at the shorter of the
    // two and would hide the difference.
    if (result->display_count > result->display_values.size()) {
      // A counted boolean term without its text: the data are damaged.
      p_throw(MV_ERROR, "error, index corrupt\n");
      return 0;
    }
    write_documents(answer, result, q, index);
  }
  return 1;
}

void append_fixed_vix(std::string* out, double value) {
  // A float's value has at most 39 digits before the point; a double's up
  // to 309, which the buffer holds.
  char buffer[400];
  // to_chars ignores the locale, so the decimal point is always "."; with 6 digits 0.5 gives
  // 0.500000. Infinity and NaN are left to the printf form at the end.
  if (std::isfinite(value)) {
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (r.ec == std::errc()) {
      out->append(buffer, r.ptr);
      return;
    }
  }
  append_format_vix(out, "%f", value);
}

void append_decimal_vix(std::string* out, int32_t value) {
  // The longest value, -2147483648, has 11 characters, so the conversion cannot run out of room.
  char buffer[16];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, r.ptr);
}

void append_format_vix(std::string* out, const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, which may exceed the buffer, so the copy is limited to
  // the 127 characters really there. Longer output is cut, so texts of unknown length are appended
  // directly by the callers and not formatted here.
  if (n > 0) out->append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// ---- reading ----

namespace {

using answer_clock = std::chrono::steady_clock;

// Lines of an answer from memory or from a socket, within the bounds.
struct answer_lines {
  const char* text = nullptr;  // memory: the rest of the text
  size_t left = 0;
  // Null selects the memory source; otherwise text and left are not used.
  socket_reader* reader = nullptr;
  // The longest single wait for more bytes, in microseconds.
  long wait = VIX_ANSWER_WAIT_US;
  // The end of the time for the whole answer; looked at only when reading from a socket.
  answer_clock::time_point deadline{};
  size_t bytes = 0;  // bytes read so far
  // Overwritten by each next(), so a pointer into it is good only until the following call.
  std::string line;

  // 1 with the next line (CR bytes dropped), 0 at the end, a failed or late
  // read, or a passed bound.
  int next() {
    line.clear();
    if (reader == nullptr) {
      if (left == 0) return 0;
      const char* end = static_cast<const char*>(std::memchr(text, '\n', left));
      // In memory a last line without a line feed still counts as a line.
      const size_t n = end ? static_cast<size_t>(end - text) : left;
      // Measured with the CR bytes still in, before they are dropped.
      if (n > VIX_ANSWER_MAX_LINE) return 0;
      for (size_t i = 0; i < n; ++i)
        if (text[i] != '\r') line += text[i];
      const size_t used = end ? n + 1 : n;
      text += used;
      left -= used;
      bytes += used;
      return 1;
    }
    for (;;) {
      if (reader->position >= reader->count) {
        const auto now = answer_clock::now();
        // The deadline is tested before each refill, so a peer that sends a few bytes at a time
        // cannot stretch the answer beyond it.
        if (now >= deadline) return 0;
        const long remaining = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count());
        // The wait is cut to the time left and is at least 1, because a rest below a microsecond
        // rounds to 0. A negative result ends the read; after any other the loop looks at the
        // reader's position again.
        if (fill_reader_timed(reader, std::max(1L, std::min(wait, remaining))) < 0) return 0;
        continue;
      }
      const char c = reader->data[reader->position++];
      // Counts CR and LF too, over the whole answer and not per line.
      if (++bytes > VIX_ANSWER_MAX_BYTES) return 0;
      // From a socket only a line feed completes a line, so a last line cut off by the peer is not
      // returned.
      if (c == '\n') return 1;
      if (c == '\r') continue;
      if (line.size() >= VIX_ANSWER_MAX_LINE) return 0;
      line += c;
    }
  }
};

// A decimal number of the whole text ("%u" as the peer writes it).
bool read_u32(const char* text, uint32_t* out) {
  if (*text < '0' || *text > '9') return false;
  uint64_t v = 0;
  // Stops at the first other character, so "3,cat:dog" gives 3. The text after the number is not
  // looked at.
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + static_cast<uint64_t>(*text - '0');
    // Tested at each digit, so v cannot grow far enough to wrap; 4294967296 is refused.
    if (v > UINT32_MAX) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

// For fields where a bad number should not end the reading: it counts as 0.
uint32_t lenient_u32(const char* text) {
  uint32_t v = 0;
  return read_u32(text, &v) ? v : 0;
}

bool starts(const std::string& line, const char* key, const char** rest) {
  const size_t n = std::strlen(key);
  // A line shorter than the key compares unequal. On a match rest points into line and shares its
  // lifetime.
  if (line.compare(0, n, key) != 0) return false;
  *rest = line.c_str() + n;
  return true;
}

int read_answer(vix_result* r, answer_lines& in, FILE* log) {
  reset_vix_result(r);
  // The index of the document being filled, -1 until the first "url=" line. Field lines that come
  // earlier are ignored.
  int64_t current = -1;
  std::string info;
  // Closes the info text of the current document. It runs when the next "url=" comes and once more
  // at "OK", since nothing else marks where an info text ends.
  const auto keep_info = [&] {
    // The writer ends the info text with a line feed of its own.
    if (!info.empty()) info.pop_back();
    if (current >= 0) r->infos[static_cast<size_t>(current)] = info;
    info.clear();
  };
  while (in.next()) {
    if (log != nullptr) std::fprintf(log, "%s\n", in.line.c_str());
    const std::string& line = in.line;
    const char* v = nullptr;
    if (starts(line, "NB_DOC=", &v)) {
      r->total = lenient_u32(v);
    } else if (starts(line, "NB_GLOBAL_DOCS=", &v)) {
      vix_global_stats& s = r->global_stats;
      s.total = lenient_u32(v);
      uint32_t n = 0;
      // The count is checked against the bound before the vector is sized, so a peer cannot ask
      // for an arbitrary amount of memory. v is set anew because next() has replaced the line it
      // pointed into.
      if (!in.next() || !starts(in.line, "NB_ORS=", &v) || !read_u32(v, &n) || n == 0 ||
          n > VIX_ANSWER_MAX_ORS)
        return 0;
      s.values.assign(n, 0);
      for (uint32_t i = 0; i < n; ++i)
        if (!in.next() || !read_u32(in.line.c_str(), &s.values[i])) return 0;
      s.count = n;
      r->has_global_stats = 1;
      r->state = VIX_RESULT_FILLED;
      // This form has no "OK" line; the last of the n numbers ends it.
      return 1;
    } else if (line == "ALERT=BOOLEAN") {
      for (uint32_t k = 0;; ++k) {
        if (k > VIX_ANSWER_MAX_ALERT_LINES || !in.next()) return 0;
        if (in.line == "END_ALERT") break;
        const size_t comma = in.line.find(',');
        // Split at the first comma, with a colon required somewhere after it: "3,cat:dog" gives
        // the count 3 and the value cat:dog.
        if (comma == std::string::npos || in.line.find(':', comma + 1) == std::string::npos)
          return 0;
        r->display_counts.push_back(lenient_u32(in.line.c_str()));
        r->display_values.push_back(in.line.substr(comma + 1));
        // Grows with the two vectors, which keeps the test in write_vix_answer true for a result
        // read here.
        ++r->display_count;
      }
    } else if (starts(line, "url=", &v)) {
      keep_info();
      // The bound is tested before the columns grow.
      if (current + 1 >= static_cast<int64_t>(VIX_ANSWER_MAX_DOCS)) return 0;
      ++current;
      // Makes room in the columns first, so that the field lines that follow can be stored at
      // current.
      resize_columns_vix_result(r, static_cast<uint32_t>(current + 1));
      r->urls[static_cast<size_t>(current)] = v;
    } else if (current >= 0 && starts(line, "bln=", &v)) {
      r->displays[static_cast<size_t>(current)] = v;
    } else if (current >= 0 && starts(line, "ccd=", &v)) {
      r->concordances[static_cast<size_t>(current)] = v;
    } else if (current >= 0 && starts(line, "rel=", &v)) {
      r->relevances[static_cast<size_t>(current)] = std::strtof(v, nullptr);
    } else if (current >= 0 && starts(line, "date=", &v)) {
      r->dates[static_cast<size_t>(current)] = lenient_u32(v);
    } else if (current >= 0 && starts(line, "cnt=", &v)) {
      r->counts[static_cast<size_t>(current)] = lenient_u32(v);
    } else if (line.rfind("QA_PART ", 0) == 0 && r->answers != nullptr) {
      // A part's question answers (question_merge.h).
      r->answers_clean = 0;
      // The part's lines come through the same source, so the line, size and time bounds hold for
      // them too.
      const int ok = read_qa_part_vix(r->answers, line, [&in](std::string* next) {
        if (!in.next()) return false;
        *next = in.line;
        return true;
      });
      if (ok) r->state = VIX_RESULT_FILLED;
      return ok;
    } else if (starts(line, "ping_version=", &v)) {
      r->ping_version = static_cast<int32_t>(std::strtol(v, nullptr, 10));
    } else if (line == "OK") {
      // The number of documents kept is the number of "url=" lines, not the total: NB_DOC=250
      // followed by ten documents gives a document_count of 10.
      if (r->total != 0) {
        keep_info();
        r->document_count = static_cast<uint32_t>(current + 1);
      }
      resize_columns_vix_result(r, r->document_count);
      r->state = VIX_RESULT_FILLED;
      return 1;
    } else if (current >= 0) {
      // A line that matches no key belongs to the info text. An empty info arrives as one empty
      // line, becomes a lone line feed and is reduced to "" by keep_info.
      info += line;
      info += '\n';
    }
  }
  // The lines ended before "OK", so the answer is cut short and counts as failed even if whole
  // documents were read.
  return 0;
}

}  // namespace

int read_vix_answer(vix_result* result, socket_reader* reader, const vix_server_state* server,
                    vix_search_context*, FILE* log) {
  answer_lines in;
  in.reader = reader;
  if (server != nullptr && server->read_timeout > 0) in.wait = server->read_timeout;
  // The whole answer may take ten single waits, limited by VIX_ANSWER_MAX_TOTAL_US: a wait of
  // 2000000 gives at most 20 seconds.
  in.deadline = answer_clock::now() +
                std::chrono::microseconds(std::min(in.wait * 10, VIX_ANSWER_MAX_TOTAL_US));
  const int logged = server != nullptr && server->log_level > 0;
  const int ok = read_answer(result, in, logged ? log : nullptr);
  // Documents may have been stored before the failure; the reset keeps the caller from seeing half
  // an answer.
  if (!ok) reset_vix_result(result);
  return ok;
}

int read_vix_answer_text(vix_result* result, const char* text, size_t n) {
  answer_lines in;
  in.text = text;
  in.left = n;
  // The size is known at the start, so it is tested once here; next() counts against this bound
  // only for a socket.
  if (n > VIX_ANSWER_MAX_BYTES) {
    reset_vix_result(result);
    return 0;
  }
  const int ok = read_answer(result, in, nullptr);
  if (!ok) reset_vix_result(result);
  return ok;
}
