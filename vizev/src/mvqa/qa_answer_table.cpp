// Answer tables: accumulation, candidates, ordering and QA_RESULT texts.
#include "mvqa/qa_answer_table.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "mvqa/hquery.h"
#include "mvqa/qa_output.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_request.h"
#include "mvskt/skt.h"
#include "mvstd/byte_reader.h"
#include "mvstd/host_fmt.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/varint.h"

qa_answer_table* new_qa_answer_table() { return new qa_answer_table(); }

void free_qa_answer_table(qa_answer_table* table, int32_t owner) {
  if (table == nullptr || !ref_release_owned(table->refcount, table->owner, owner)) return;
  delete table;
}

void clear_qa_answer_table(qa_answer_table* table) {
  // Only the counters, the index and the rows are reset. The other vectors keep their storage and
  // old values, which later writes replace as the counters grow again. order also keeps its old
  // numbers, so order_qa_answer_table must run after the refill and before formatting.
  table->answer_index.clear();
  table->rows.clear();
  table->nb_answers = 0;
  table->keys_fill = 0;
  table->nb_best_scores = 0;
  table->contexts_fill = 0;
  table->status = 0;
  table->keyed_by_document = 0;
}

namespace {

// The raw bytes of the ids, four for each, without the end mark: {5, 7} gives 8 bytes. The
// explicit length keeps zero bytes inside the key, and lists of different lengths never share a
// key.
std::string key_bytes(const int32_t* ids, size_t n) {
  return std::string(reinterpret_cast<const char*>(ids), n * sizeof(int32_t));
}

template <class T>
void put(std::vector<T>* v, size_t i, T value) {
  // Grows the vector just far enough to hold i and never shrinks it; an existing slot is
  // overwritten, which lets a cleared table be filled again in place.
  if (v->size() <= i) v->resize(i + 1);
  (*v)[i] = value;
}

}  // namespace

int is_not_in_question(const int32_t* terms, const qa_state* qs) {
  // An empty list counts as not in the question. Otherwise the terms must stand there as one
  // unbroken run: for the question 3, 4, 5 the list 4, 5 is in it and 3, 5 is not.
  if (terms[0] == QA_LIST_END) return 1;
  const std::vector<int32_t>& q = qs->term_ids;
  for (size_t i = 0; i < q.size() && q[i] != QA_LIST_END; ++i) {
    if (q[i] != terms[0]) continue;
    size_t k = 1;
    while (terms[k] != QA_LIST_END && i + k < q.size() && q[i + k] == terms[k]) ++k;
    if (terms[k] == QA_LIST_END) return 0;
  }
  return 1;
}

uint32_t find_answer_qa_answer_table(int* allowed, const qa_answer_table* table,
                                     const int32_t* terms, const qa_state* qs) {
  // A known answer is allowed without asking the question again. The number returned at the end
  // for an unknown one is the value accumulate_qa_answers compares with, so the two must stay
  // equal.
  auto found = table->answer_index.find(key_bytes(terms, qa_list_length(terms)));
  if (found != table->answer_index.end()) {
    *allowed = 1;
    return found->second;
  }
  *allowed = is_not_in_question(terms, qs);
  return 100000000;
}

// Does not look for the terms first: a second call with the same list would give it a new number
// and turn the index to that, so the caller searches before adding.
uint32_t add_answer_qa_answer_table(qa_answer_table* table, const int32_t* terms) {
  size_t n = qa_list_length(terms);
  uint32_t a = table->nb_answers++;
  table->answer_index[key_bytes(terms, n)] = a;
  put(&table->weights, a, 0);
  put(&table->chain_heads, a, QA_NO_RECORD);
  put(&table->key_starts, a, static_cast<int32_t>(table->keys_fill));
  // Runs to n inclusive to copy the end mark, which answer_text needs to stop. Two terms at fill
  // 10 take keys 10 to 12, and the next answer starts at 13.
  for (size_t i = 0; i <= n; ++i) put(&table->keys, table->keys_fill++, terms[i]);
  put(&table->answer_terms, a, std::vector<int32_t>(terms, terms + n + 1));
  if (table->rows.size() <= a) table->rows.resize(size_t{a} + 1);
  table->rows[a].clear();
  return a;
}

void accumulate_qa_answers(qa_answer_table* table, const cont_result* cr, const qa_state* qs) {
  for (uint32_t i = 0; i < cr->count; ++i) {
    // Passed on without a length, so each list must end in QA_LIST_END.
    const int32_t* terms = cr->term_lists[i].data();
    int allowed = 0;
    uint32_t a = find_answer_qa_answer_table(&allowed, table, terms, qs);
    if (allowed == 0) continue;
    if (a == 100000000) a = add_answer_qa_answer_table(table, terms);
    // Added as unsigned so that a large sum wraps; signed overflow would be undefined.
    table->weights[a] = static_cast<int32_t>(static_cast<uint32_t>(table->weights[a]) +
                                             static_cast<uint32_t>(cr->first_weights[i]));
    table->rows[a].push_back({cr->document, cr->context_offset, cr->first_weights[i],
                              cr->second_weights[i], 0, cr->starts[i], cr->ends[i]});
  }
}

// ---- coded token blocks ----

namespace {

void append_varint(std::string* out, uint32_t v) {
  uint8_t buf[5];
  int n = encode_varint(buf, v);
  out->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// One varint within [*pos, size); false past the end.
bool read_varint(const uint8_t* bytes, size_t size, size_t* pos, uint32_t* v) {
  // Without this test size - *pos would wrap to a huge length. On failure *pos stays where it was.
  if (*pos > size) return false;
  byte_reader r = make_byte_reader(bytes + *pos, size - *pos);
  if (br_read_varint(&r, v) != BR_OK) return false;
  *pos = static_cast<size_t>(r.pos - bytes);
  return true;
}

}  // namespace

// The block is its body length, the number of distinct ids, the gaps between them in rising order,
// the token count and one index per token. For 7, 3, 7 the distinct ids are 3 and 7, so the body
// is 2, 3, 4, 3, 1, 0, 1 and the block starts with its length, 7.
std::string encode_window_block(const uint32_t* ids, uint32_t count) {
  std::vector<uint32_t> distinct(ids, ids + count);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::string body;
  append_varint(&body, static_cast<uint32_t>(distinct.size()));
  uint32_t previous = 0;
  for (uint32_t id : distinct) {
    append_varint(&body, id - previous);
    previous = id;
  }
  append_varint(&body, count);
  // Up to 256 distinct ids the highest index is 255 and fits a plain byte. decode_window_block
  // repeats this limit, and the two must change together.
  bool bytes = distinct.size() <= 256;
  for (uint32_t j = 0; j < count; ++j) {
    auto index = static_cast<uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), ids[j]) -
                                       distinct.begin());
    if (bytes)
      body += static_cast<char>(static_cast<uint8_t>(index));
    else
      append_varint(&body, index);
  }
  std::string block;
  append_varint(&block, static_cast<uint32_t>(body.size()));
  return block + body;
}

bool decode_window_block(std::vector<uint32_t>* ids, const uint8_t* block, size_t size) {
  ids->clear();
  size_t pos = 0;
  uint32_t body = 0, c = 0, t = 0;
  if (!read_varint(block, size, &pos, &body) || body > size - pos) return false;
  // From here size marks the body's end, which keeps the reads below out of the text that follows
  // the block in a record.
  size = pos + body;
  // Each distinct id takes at least one byte, so a count above size cannot be true and is refused
  // before it sizes the vector.
  if (!read_varint(block, size, &pos, &c) || c > size) return false;
  std::vector<uint32_t> distinct(c);
  uint32_t previous = 0;
  for (uint32_t i = 0; i < c; ++i) {
    uint32_t d = 0;
    if (!read_varint(block, size, &pos, &d)) return false;
    previous += d;
    distinct[i] = previous;
  }
  if (!read_varint(block, size, &pos, &t) || t > size) return false;
  for (uint32_t j = 0; j < t; ++j) {
    uint32_t index = 0;
    if (c <= 256) {
      if (pos >= size) return false;
      index = block[pos++];
    } else if (!read_varint(block, size, &pos, &index)) {
      return false;
    }
    // Also refuses every token when there are no distinct ids. After a failure ids keeps the
    // tokens decoded so far.
    if (index >= c) return false;
    ids->push_back(distinct[index]);
  }
  return true;
}

// ---- candidates ----

namespace {

uint32_t read_u32(const std::string& area, size_t at) {
  // Copied with memcpy because records vary in length and may start at any offset, where a direct
  // uint32_t read could be misaligned.
  uint32_t v = 0;
  std::memcpy(&v, area.data() + at, 4);
  return v;
}

void write_u32(std::string* area, size_t at, uint32_t v) { std::memcpy(area->data() + at, &v, 4); }

}  // namespace

void add_candidate_qa_answer_table(qa_answer_table* table, const answer_candidate* c) {
  // Score in thousandths, rounded, plus the weight: 0.25 and 3 give 253. Going through int64_t
  // keeps a negative score defined before it turns unsigned, and the sum wraps instead of
  // overflowing.
  auto s = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(
                                    std::nearbyint(static_cast<double>(c->score) * 1000.0))) +
                                static_cast<uint32_t>(c->weight));
  // 1. Reserve a context record.
  const hquery_text* w = c->window;
  uint32_t before = table->contexts_fill;
  int32_t record = QA_NO_RECORD;
  if (w != nullptr) {
    size_t L = w->block != nullptr ? w->block->size() : 0;
    size_t n = w->text != nullptr ? std::strlen(w->text) : 0;
    // A record takes 28 bytes of head, the block, the text and a zero byte: a block of 8 and a
    // text of 5 make 42. Without room the record stays QA_NO_RECORD and the candidate still
    // counts, but without a context.
    if (size_t{table->contexts_fill} + L + n + 29 < QA_CONTEXTS_MAX) {
      record = static_cast<int32_t>(table->contexts_fill);
      table->contexts_fill += static_cast<uint32_t>(28 + L + n + 1);
      if (table->contexts.size() < table->contexts_fill)
        table->contexts.resize(table->contexts_fill);
    }
  }
  // Writes into the bytes reserved above, so the area must already be resized. The link to the
  // next record goes first, which lets the chain walks read it at the record's own offset.
  auto fill_record = [&](uint32_t next) {
    if (record == QA_NO_RECORD) return;
    auto at = static_cast<size_t>(record);
    const uint32_t head[7] = {next,
                              w->document,
                              w->values[0],
                              w->values[1],
                              static_cast<uint32_t>(c->start),
                              static_cast<uint32_t>(c->end),
                              w->values[2]};
    for (size_t i = 0; i < 7; ++i) write_u32(&table->contexts, at + 4 * i, head[i]);
    at += 28;
    if (w->block != nullptr) {
      table->contexts.replace(at, w->block->size(), *w->block);
      at += w->block->size();
    }
    size_t n = w->text != nullptr ? std::strlen(w->text) : 0;
    if (n > 0) table->contexts.replace(at, n, w->text);
    table->contexts[at + n] = '\0';
  };
  // 2. Key.
  std::vector<int32_t> key;
  if (c->keyed_by_document != 0 && w != nullptr) {
    table->keyed_by_document = 1;
    key.push_back(static_cast<int32_t>(w->document));
  } else {
    key.assign(c->term_list.begin(), c->term_list.end());
    // Indexed keys carry no end mark, so it is dropped here to match the keys made by
    // find_answer_qa_answer_table.
    if (!key.empty() && key.back() == QA_LIST_END) key.pop_back();
  }
  std::string bytes = key_bytes(key.data(), key.size());
  auto found = table->answer_index.find(bytes);
  if (found == table->answer_index.end()) {
    // 3. A new answer.
    uint32_t a = table->nb_answers++;
    table->answer_index.emplace(std::move(bytes), a);
    put(&table->key_starts, a, static_cast<int32_t>(table->keys_fill));
    for (int32_t id : key) put(&table->keys, table->keys_fill++, id);
    put(&table->keys, table->keys_fill++, QA_LIST_END);
    // Zero stands for no weight yet; order_qa_answer_table fills in the best score.
    put(&table->weights, a, 0);
    // best_scores is a flat list of pairs, the answer number and then its score, hence the steps
    // of two.
    put(&table->best_scores, table->nb_best_scores++, static_cast<int32_t>(a));
    put(&table->best_scores, table->nb_best_scores++, s);
    put(&table->chain_heads, a, record);
    fill_record(static_cast<uint32_t>(QA_NO_RECORD));
    return;
  }
  // 4. A known answer.
  uint32_t a = found->second;
  for (uint32_t i = 0; i + 1 < table->nb_best_scores; i += 2)
    if (table->best_scores[i] == static_cast<int32_t>(a)) {
      if (static_cast<uint32_t>(s) > static_cast<uint32_t>(table->best_scores[i + 1]))
        table->best_scores[i + 1] = s;
      // Done whether or not the score rose: the answer keeps its chain as it was, and the record
      // just reserved is dropped before anything was written to it.
      table->contexts_fill = before;
      return;
    }
  // Reached for an answer made by add_answer_qa_answer_table, which has no score pair yet. Its new
  // record becomes the chain's head and links to the old one.
  put(&table->best_scores, table->nb_best_scores++, static_cast<int32_t>(a));
  put(&table->best_scores, table->nb_best_scores++, s);
  if (record != QA_NO_RECORD) {
    auto old = static_cast<uint32_t>(table->chain_heads[a]);
    table->chain_heads[a] = record;
    fill_record(old);
  }
}

void order_qa_answer_table(qa_answer_table* table) {
  // Candidates keep their answers' best scores apart from the weights: an
  // answer found by candidates weighs its best score.
  for (uint32_t i = 0; i + 1 < table->nb_best_scores; i += 2) {
    auto a = static_cast<size_t>(table->best_scores[i]);
    // A weight that is not zero, such as an accumulated one, stays. Order after the last
    // candidate: a weight filled here is not replaced by a better score that comes later.
    if (table->weights[a] == 0) table->weights[a] = table->best_scores[i + 1];
  }
  std::vector<int32_t> order(table->nb_answers);
  for (uint32_t a = 0; a < table->nb_answers; ++a) order[a] = static_cast<int32_t>(a);
  // Heaviest first; equal weights keep the lower number first.
  std::stable_sort(order.begin(), order.end(), [table](int32_t x, int32_t y) {
    return static_cast<uint32_t>(table->weights[static_cast<size_t>(x)]) >
           static_cast<uint32_t>(table->weights[static_cast<size_t>(y)]);
  });
  table->order = std::move(order);
}

// ---- QA_RESULT texts ----

int qa_result_class(uint32_t w, uint32_t m) {
  if (m == 0) return 0;
  // x is 36 * w / m and the limits are squares: 50 against a top weight of 100 gives 18 and class
  // 4. The top answer itself gets 36 and class 5, and less than a thirty-sixth of it gets 0.
  double divisor = static_cast<double>(m) * (1.0 / 36.0);
  float inverse = 1.0f / static_cast<float>(divisor);
  float x = static_cast<float>(w) * inverse;
  if (x >= 25.0f) return 5;
  if (x >= 16.0f) return 4;
  if (x >= 9.0f) return 3;
  if (x >= 4.0f) return 2;
  if (x >= 1.0f) return 1;
  return 0;
}

namespace {

std::string term_text(alph_o* alphabet, uint32_t id) {
  qa_vocabulary v;
  v.terms = alphabet;
  return text_qa_vocabulary(&v, id);
}

// The decoded window of the record at offset.
std::vector<uint32_t> record_window(const qa_answer_table* table, uint32_t offset) {
  std::vector<uint32_t> ids;
  if (size_t{offset} + 28 > table->contexts_fill) return ids;
  decode_window_block(&ids, reinterpret_cast<const uint8_t*>(table->contexts.data()) + offset + 28,
                      table->contexts_fill - offset - 28);
  return ids;
}

const char* record_text(const qa_answer_table* table, uint32_t offset) {
  const auto* block = reinterpret_cast<const uint8_t*>(table->contexts.data()) + offset + 28;
  size_t pos = 0;
  uint32_t body = 0;
  // Steps over the block by its length word without decoding it. The result points into contexts
  // and is good only until that area grows.
  if (!read_varint(block, table->contexts_fill - offset - 28, &pos, &body)) return "";
  return table->contexts.data() + offset + 28 + pos + body;
}

std::string answer_text(const qa_answer_table* table, uint32_t a, alph_o* alphabet,
                        const std::vector<int32_t>* case_map) {
  std::vector<uint32_t> window = record_window(table, static_cast<uint32_t>(table->chain_heads[a]));
  // Each key term is shown as the window id that maps to it. Sorting makes the lowest match win:
  // if 9 and 12 both map to term 5, 9 is shown.
  std::sort(window.begin(), window.end());
  window.erase(std::unique(window.begin(), window.end()), window.end());
  std::string text;
  for (auto i = static_cast<size_t>(table->key_starts[a]); table->keys[i] != QA_LIST_END; ++i) {
    auto t = static_cast<uint32_t>(table->keys[i]);
    uint32_t shown = t;
    bool found = false;
    for (uint32_t u : window) {
      // Without a map, or for an id past its end, an id stands for itself.
      uint32_t canonical = case_map == nullptr    ? u
                           : u < case_map->size() ? static_cast<uint32_t>((*case_map)[u])
                                                  : u;
      if (canonical == t) {
        shown = u;
        found = true;
        break;
      }
    }
    if (!found)
      p_diag("No case map for %d %s\n", static_cast<int>(t), term_text(alphabet, t).c_str());
    if (i != static_cast<size_t>(table->key_starts[a])) text += ',';
    text += term_text(alphabet, shown);
  }
  return text;
}

void record_line(std::string* out, const qa_answer_table* table, uint32_t offset,
                 alph_o* alphabet) {
  qa_appendf(out, "\tTCX %d %d %d %d %d %d",
             static_cast<int>(read_u32(table->contexts, offset + 4)),
             static_cast<int>(read_u32(table->contexts, offset + 8)),
             static_cast<int>(read_u32(table->contexts, offset + 12)),
             static_cast<int>(read_u32(table->contexts, offset + 16)),
             static_cast<int>(read_u32(table->contexts, offset + 20)),
             static_cast<int>(read_u32(table->contexts, offset + 24)));
  for (uint32_t id : record_window(table, offset)) *out += " " + term_text(alphabet, id);
  *out += " ";
  *out += record_text(table, offset);
  *out += "\n";
}

uint32_t top_weight(const qa_answer_table* table) {
  return table->order.empty()
             ? 0
             : static_cast<uint32_t>(table->weights[static_cast<size_t>(table->order[0])]);
}

}  // namespace

qa_result_texts format_qa_result(const qa_answer_table* table, alph_o* alphabet,
                                 const std::vector<int32_t>* case_map, int32_t first_answer,
                                 int32_t last_answer, int32_t first_context, int32_t last_context) {
  qa_result_texts out;
  static const char* const errors[] = {nullptr, "QA_RESULT ERROR TERM_NOT_IN_VOCABULARY\n",
                                       "QA_RESULT ERROR NO_CONTENT_TERM\n",
                                       "QA_RESULT ERROR NO_CONCEPT_TERM\n"};
  // On an error status the socket text has the closing ENDR and the log has not. The bounds also
  // keep the index inside errors and off its null first entry.
  if (table->status >= 1 && table->status <= 3) {
    out.log = errors[table->status];
    out.socket = std::string(errors[table->status]) + "ENDR\n";
    return out;
  }
  qa_appendf(&out.log, "QA_RESULT, %d OUTPUTS\n", static_cast<int>(table->nb_answers));
  out.socket = out.log;
  uint32_t m = top_weight(table);
  // Both ends count, and a negative start becomes 0. Without an order the list is empty whatever
  // nb_answers says.
  for (int32_t i = std::max(first_answer, 0);
       i <= last_answer && static_cast<uint32_t>(i) < table->nb_answers &&
       static_cast<size_t>(i) < table->order.size();
       ++i) {
    auto a = static_cast<uint32_t>(table->order[static_cast<size_t>(i)]);
    if (table->keyed_by_document != 0) {
      qa_appendf(&out.log, "\n[%d WEIGHT=%d] (%d)\n", i, table->weights[a],
                 static_cast<int>(table->keys[static_cast<size_t>(table->key_starts[a])]));
    } else {
      // The text depends on the record's window. i still moves on, so the printed numbers can have
      // gaps.
      if (table->chain_heads[a] == QA_NO_RECORD) continue;
      std::string text = answer_text(table, a, alphabet, case_map);
      int rel = qa_result_class(static_cast<uint32_t>(table->weights[a]), m);
      qa_appendf(&out.log, "\n[%d WEIGHT=%d %d] (", i, table->weights[a], rel);
      out.log += text + ")\n";
      qa_appendf(&out.socket, "\n[%d WEIGHT=%d] (", i, rel);
      out.socket += text + ")\n";
    }
    int32_t place = 0;
    for (auto r = static_cast<uint32_t>(table->chain_heads[a]);
         r != static_cast<uint32_t>(QA_NO_RECORD) && place <= last_context;
         r = read_u32(table->contexts, r), ++place) {
      // Skipped records still count in place: first 1 and last 2 print the second and third.
      if (place < first_context) continue;
      std::string line;
      record_line(&line, table, r, alphabet);
      out.log += line;
      out.socket += line;
    }
  }
  out.log += "ENDR\n";
  out.socket += "ENDR\n";
  return out;
}

std::string format_qa_result_file(const qa_answer_table* table, alph_o* alphabet,
                                  const std::vector<int32_t>* case_map) {
  std::string out;
  if (table->status == 1) return "QA_RESULT ERROR TERM_NOT_IN_VOCABULARY\nENDR\n";
  if (table->status == 2) return "QA_RESULT ERROR QUERY_PARSE_ERROR\nENDR\n";
  qa_appendf(&out, "QA_RESULT, %d OUTPUTS\n", static_cast<int>(table->nb_answers));
  for (uint32_t i = 0; i < table->nb_answers && i < table->order.size(); ++i) {
    auto a = static_cast<uint32_t>(table->order[i]);
    if (table->keyed_by_document != 0) {
      qa_appendf(&out, "\n[%d WEIGHT=%d] (%d)\n", static_cast<int>(i), table->weights[a],
                 static_cast<int>(table->keys[static_cast<size_t>(table->key_starts[a])]));
    } else {
      if (table->chain_heads[a] == QA_NO_RECORD) continue;
      qa_appendf(&out, "\n[%d WEIGHT=%d] (", static_cast<int>(i), table->weights[a]);
      out += answer_text(table, a, alphabet, case_map) + ")\n";
    }
    for (auto r = static_cast<uint32_t>(table->chain_heads[a]);
         r != static_cast<uint32_t>(QA_NO_RECORD); r = read_u32(table->contexts, r)) {
      record_line(&out, table, r, alphabet);
      // record_line already ends its line, so this leaves a blank one after each context.
      out += "\n";
    }
  }
  out += "ENDR\n";
  return out;
}

namespace {

void send_texts(int socket, const qa_result_texts& texts) {
  // Passed as an argument, so a percent sign in the text is not read as a format.
  p_diag("%s", texts.log.c_str());
  if (socket != QA_NO_SOCKET) write_string_socket(socket, texts.socket.c_str());
}

}  // namespace

void write_qa_result(int socket, const qa_answer_table* table, alph_o* alphabet,
                     const std::vector<int32_t>* case_map) {
  send_texts(socket, format_qa_result(table, alphabet, case_map, 0, INT32_MAX, 0, INT32_MAX));
}

void write_qa_result_range(int socket, const qa_answer_table* table, alph_o* alphabet,
                           const std::vector<int32_t>* case_map, int32_t first_answer,
                           int32_t last_answer, int32_t first_context, int32_t last_context) {
  send_texts(socket, format_qa_result(table, alphabet, case_map, first_answer, last_answer,
                                      first_context, last_context));
}

int write_qa_result_file(FILE* file, const qa_answer_table* table, alph_o* alphabet,
                         const std::vector<int32_t>* case_map) {
  return std::fputs(format_qa_result_file(table, alphabet, case_map).c_str(), file) >= 0 ? 1 : 0;
}

void print_qa_result(const qa_answer_table* table, alph_o* alphabet,
                     const std::vector<int32_t>* case_map) {
  host_printf("%s", format_qa_result_file(table, alphabet, case_map).c_str());
}

namespace {

// The rows of an accumulated table as display_qa_answer_rows writes them.
std::string qa_answer_rows_text(const qa_answer_table* table) {
  std::string out =
      "QA_RESULT " + std::to_string(static_cast<int>(table->nb_answers)) + " outputs.\n";
  out += "WRITES <DOC,CONTEXT_OFFSET,RELEVANCY1,RELEVANCY2,START,END> for each document.\n";
  // The longest row, six numbers of 11 characters with punctuation, takes 74 and fits.
  char cell[96];
  for (uint32_t i = 0; i < table->nb_answers; ++i) {
    // Answers made by candidates have no rows, so the vector can be shorter than nb_answers; such
    // an answer prints 0 documents.
    const auto& rows =
        table->rows.size() > i ? table->rows[i] : std::vector<std::array<int32_t, 7>>();
    std::snprintf(cell, sizeof cell, "ANSWER %d: %d documents:\n", static_cast<int>(i),
                  static_cast<int>(rows.size()));
    out += cell;
    for (const auto& r : rows) {
      std::snprintf(cell, sizeof cell, "<%d,%d,%d,%d,%d,%d>,", r[0], r[1], r[2], r[3], r[5], r[6]);
      out += cell;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

void display_qa_answer_rows(FILE* file, const qa_answer_table* table) {
  std::fputs(qa_answer_rows_text(table).c_str(), file);
}

void print_qa_answer_rows(const qa_answer_table* table) {
  host_printf("%s", qa_answer_rows_text(table).c_str());
}
