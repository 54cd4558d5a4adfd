// The simple protocol object: its request-line reader and answer writer.
#include "mvix/proto/simple_protocol.h"

#include <cctype>
#include <cinttypes>
#include <cstring>
#include <new>
#include <vector>

#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/marked_query.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_request.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vterm.h"
#include "mvstd/base.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"

namespace {

// Turns one line of text into a search request and a search result into a short text answer,
// through the slots of a protocol object that new_vix_simple_protocol fills. The reader walks the
// line with one cursor, trying the items in a fixed order; an item that is absent leaves the
// cursor where it was, so the next key is tried at the same place. The query text is split into
// marked terms, and those that can be built become or-terms of the request's query. The writer
// later takes its rank range from that same query. The two splitters at the end work on plain
// strings and need no protocol object.
struct simple_data {
  int32_t values[2];
};

// Goes into the free slot. The data are deleted first because they are reached through protocol.
void free_simple_protocol(vix_protocol* protocol, int32_t) {
  delete static_cast<simple_data*>(protocol->data);
  delete protocol;
}

// strncmp stops at the text's closing zero, so a key longer than the rest of the line is a plain
// mismatch and nothing is read past the end.
bool take(const char*& p, const char* key) {
  const size_t n = std::strlen(key);
  if (std::strncmp(p, key, n) != 0) return false;
  p += n;
  return true;
}

// Decimal digits after key; one following blank skipped.
bool take_number(const char*& p, const char* key, uint32_t* value) {
  // Works on a copy, so that a key without a digit after it, as in "FROM=x", leaves p before the
  // key.
  const char* at = p;
  if (!take(at, key) || !std::isdigit(static_cast<unsigned char>(*at))) return false;
  uint64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*at))) {
    v = v * 10 + static_cast<uint64_t>(*at++ - '0');
    // Clamping after each digit keeps v * 10 + 9 far inside 64 bits, so a number of any length
    // ends as UINT32_MAX and does not wrap.
    if (v > UINT32_MAX) v = UINT32_MAX;
  }
  // The next key is compared at the cursor itself, so the separating blank has to go here.
  if (*at == ' ') ++at;
  *value = static_cast<uint32_t>(v);
  p = at;
  return true;
}

}  // namespace

vix_protocol* new_vix_simple_protocol() {
  vix_protocol* p = new (std::nothrow) vix_protocol{};
  simple_data* d = new (std::nothrow) simple_data{};
  // Either allocation can fail alone; deleting a null pointer does nothing, so both are released
  // without asking which one it was.
  if (p == nullptr || d == nullptr) {
    delete p;
    delete d;
    p_throw(MV_MEMORY, "can't allocate a protocol object");
    return nullptr;
  }
  p->data = d;
  p->free = free_simple_protocol;
  p->read_request_file = read_simple_request_file;
  p->write_answer = write_simple_answer;
  return p;
}

int read_simple_request_file(vix_request* request, vix_protocol*, void*, vix_search_context*,
                             FILE* file, vix* index) {
  reset_vix_request(request);
  std::string line;
  do {
    // At the end of the file the request has already been reset, so the caller finds no leftovers
    // of an earlier line.
    if (!read_text_line(file, &line, true)) return 0;
  } while (line.empty());
  const char* p = line.c_str();
  const bool fsearch = take(p, "FSEARCH ");
  uint32_t from = 0, to = 0, from_date = 0, to_date = 0;
  // The has_ flags tell an absent item from a given 0: an absent one keeps the value that the
  // reset left in the query. "FROM=" does not match "FROMDATE=", since the byte after FROM
  // differs.
  const bool has_from = take_number(p, "FROM=", &from);
  const bool has_to = take_number(p, "TO=", &to);
  const bool has_from_date = take_number(p, "FROMDATE=", &from_date);
  const bool has_to_date = take_number(p, "TODATE=", &to_date);
  std::string normbool;
  if (take(p, "NORMBOOL=")) {
    while (*p != '\0' && *p != ' ') normbool += *p++;
    if (*p == ' ') ++p;
  }
  std::vector<std::string> types;
  if (take(p, "TYPE=")) {
    // For "title","body" the first pass stores title and steps over the comma, the second stores
    // body and stops at the blank. A quote that is not closed ends the list, keeping the names
    // already read.
    while (*p == '"') {
      const char* end = std::strchr(p + 1, '"');
      if (end == nullptr) break;
      types.emplace_back(p + 1, static_cast<size_t>(end - p - 1));
      p = end + 1;
      if (*p != ',') break;
      ++p;
    }
    if (*p == ' ') ++p;
  }
  std::vector<std::string> terms;
  std::vector<int32_t> kinds;
  if (take(p, "QUERY=\"")) {
    const char* end = std::strchr(p, '"');
    // Without a closing quote the query runs to the end of the line.
    std::string query(p, end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p));
    // The cast keeps bytes above 127 inside the range that tolower accepts.
    for (char& c : query) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    split_marked_query(&terms, &kinds, query.c_str());
  }
  if (!fsearch) return 1;
  vix_search_query* q = request->query;
  doc_filter* f = q->filter;
  q->type = VIX_QUERY_FSEARCH;
  if (has_from) q->from = from;
  if (has_to) q->to = to;
  if (has_from_date) f->from_date = from_date;
  if (has_to_date) f->to_date = to_date;
  // The range and the dates are set by now and need no index; term groups, fields and terms are
  // resolved through a local index.
  if (index == nullptr || index->kind != VIX_LOCAL) return 1;
  if (!normbool.empty()) parse_term_groups_doc_filter(f, normbool.c_str(), index->dict);
  for (const std::string& t : types) {
    // A name that gives no field id, or one above 65535, is passed over, and the remaining names
    // still count.
    const uint32_t id =
        index->fields != nullptr ? text_field_id_vix(t.c_str(), index->fields) : MV_NONE;
    if (id != MV_NONE && id <= 65535) add_field_doc_filter(f, id);
  }
  for (size_t i = 0; i < terms.size(); ++i) {
    // Words, phrases, and the group of a query with "+" and "-" items
    // (init_vterm_from_text).
    VTERM* t = marked_term_vix(q, index, terms[i], kinds[i], 0);
    if (t == nullptr) continue;
    // A boolean node is walked by its matches, not by a leaf's vdocs.
    if (kinds[i] == MARKED_TERM_GROUP) q->constrained = 1;
    // The three vectors run in parallel, one entry per term, and or_count must grow with them. All
    // terms get the same weight and group 0.
    q->or_terms.push_back(t->id);
    q->weights.push_back(1.0f);
    q->groups.push_back(0);
    ++q->or_count;
  }
  return 1;
}

int write_simple_answer(std::string* answer, vix_result* result, vix*, vix_request* request,
                        vix_protocol*, vix_search_context*) {
  char line[96];
  std::snprintf(line, sizeof line, "NB_DOC=%d\n", static_cast<int32_t>(result->document_count));
  *answer = line;
  const vix_search_query* q = request->query;
  // TO=10 with 3 documents writes ranks up to 2. A FROM at or past the end writes only the NB_DOC
  // line, which still carries the full document_count.
  const uint32_t end = std::min(q->to, result->document_count);
  for (uint32_t k = q->from; k < end; ++k) {
    *answer += "url=" + result->urls[k];
    std::snprintf(line, sizeof line, "\nrel=%f\n", static_cast<double>(result->relevances[k]));
    *answer += line;
    *answer += result->infos[k];
    *answer += "\n";
  }
  return 1;
}

namespace {

// The minus counts as a word character, so "a-b" stays one word.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

struct query_item {
  int sign;  // 1 "+", -1 "-", 0 none
  bool quoted;
  std::string text;
};

std::vector<query_item> query_items(const char* text) {
  std::vector<query_item> items;
  const size_t n = std::strlen(text);
  size_t i = 0;
  while (i < n) {
    int sign = 0;
    // A sign counts only directly before a quote or a word character: in "+ a" the plus is skipped
    // and a is unmarked. The sign is tested before the word, or "-a" would be read as a word.
    if ((text[i] == '+' || text[i] == '-') && i + 1 < n &&
        (text[i + 1] == '"' || word_char(text[i + 1]))) {
      sign = text[i] == '+' ? 1 : -1;
      ++i;
    }
    if (text[i] == '"') {
      const char* end = std::strchr(text + i + 1, '"');
      // An open quote takes the rest of the text, and i then moves to n to end the loop.
      const size_t stop = end != nullptr ? static_cast<size_t>(end - text) : n;
      items.push_back({sign, true, std::string(text + i + 1, stop - i - 1)});
      i = end != nullptr ? stop + 1 : n;
    } else if (word_char(text[i])) {
      const size_t start = i;
      while (i < n && word_char(text[i])) ++i;
      items.push_back({sign, false, std::string(text + start, i - start)});
    } else {
      ++i;
    }
  }
  return items;
}

}  // namespace

uint32_t convert_plus_minus_query(std::vector<std::string>* terms, std::vector<int32_t>* types,
                                  const char* text) {
  terms->clear();
  types->clear();
  const std::vector<query_item> items = query_items(text);
  bool marked = false;
  // One signed item changes the form of the whole output, so all items are looked at before any is
  // written.
  for (const query_item& it : items) marked = marked || it.sign != 0;
  if (!marked) {
    for (const query_item& it : items) {
      terms->push_back(it.text);
      types->push_back(it.quoted ? MARKED_TERM_PHRASE : MARKED_TERM_WORD);
    }
    return static_cast<uint32_t>(terms->size());
  }
  // The query +a -"b c" d gives "&a " from the first item, "!^b c^! " from the second and "d " in
  // plain, which join to "&a !^b c^! |d |&".
  std::string group = "&", plain;
  for (const query_item& it : items) {
    const std::string body = it.quoted ? "^" + it.text + "^" : it.text;
    if (it.sign > 0) group += body + " ";
    if (it.sign < 0) group += "!" + body + "! ";
    if (it.sign == 0) plain += body + " ";
  }
  if (!plain.empty()) group += "|" + plain + "|";
  group += "&";
  terms->push_back(group);
  types->push_back(MARKED_TERM_GROUP);
  return 1;
}

uint32_t split_caret_query(std::vector<std::string>* terms, std::vector<int32_t>* flags,
                           const char* text) {
  terms->clear();
  flags->clear();
  std::string term;
  bool phrase = false, caret = false;
  // Ends a term. Empty terms are dropped, so repeated blanks add nothing, and the caret flag is
  // cleared for the next term.
  const auto store = [&] {
    if (!term.empty()) {
      terms->push_back(term);
      flags->push_back(caret ? 1 : 0);
    }
    term.clear();
    caret = false;
  };
  // "a ^b c^ d" gives a with 0, "b c" with 1 and d with 0. A caret does not end a term, so "a^b
  // c^" is the one term "ab c" with flag 1.
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '^') {
      phrase = !phrase;
      caret = true;
    } else if (*p == ' ' && !phrase) {
      store();
    } else {
      term += *p;
    }
  }
  // No blank follows the last term, so it is stored here, also when its phrase was left open.
  store();
  return static_cast<uint32_t>(terms->size());
}
