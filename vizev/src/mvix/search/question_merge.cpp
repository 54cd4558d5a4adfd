// Reading the part form of question answers and merging the parts'
// answers of a composite index.
#include "mvix/search/question_merge.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mvix/search/question_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_request.h"
#include "mvqa/qa_answers.h"
#include "mvqa/qa_request.h"
#include "mvqa/qa_router.h"

namespace {

// Reads the answers of one index part from their line form and merges the answers of several parts
// into one result. A part is read strictly in order, each line checked before use, and is either
// taken whole or cleared. Merging joins answers of equal text, orders and cuts them, then replays
// the concept occurrences of the parts into one answer set and ranks it. Term ids and document
// numbers mean something only within one answer set, so both paths assign term ids afresh, and
// merging renumbers the documents too.
void clear_answers(qa_result* r) {
  reset_qa_result(r);
  r->answer_numbers.clear();
  r->weights.clear();
  r->answer_texts.clear();
  r->nb_documents.clear();
  r->total_documents.clear();
  r->document_relevances.clear();
  r->document_infos.clear();
  r->document_urls.clear();
  r->document_contexts.clear();
  if (r->answers != nullptr) reset_answer_set(r->answers);
}

// The text of a line written by put_text_line; false for an escape that is
// not one of the three.
bool unescape(const std::string& line, std::string* out) {
  out->clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      *out += line[i];
      continue;
    }
    // A backslash that ends the line has nothing to escape and makes the line malformed. A
    // backslash followed by n gives one newline.
    if (++i >= line.size()) return false;
    const char c = line[i];
    if (c == '\\')
      *out += '\\';
    else if (c == 'n')
      *out += '\n';
    else if (c == 'r')
      *out += '\r';
    else
      return false;
  }
  return true;
}

// "KEY" followed by exactly n decimal numbers (a leading '-' allowed).
bool numbers_of(const std::string& line, const char* key, int64_t* out, size_t n) {
  // The key is compared as a prefix; the blank demanded before each number then refuses a longer
  // key. "CTX 3 -1" read with key "CTX" and n = 2 gives 3 and -1, while "CTX 3" fails at the
  // missing second blank.
  const size_t k = std::strlen(key);
  if (line.compare(0, k, key) != 0) return false;
  const char* p = line.c_str() + k;
  for (size_t i = 0; i < n; ++i) {
    if (*p != ' ') return false;
    ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      v = v * 10 + (*p - '0');
      // Testing after each digit keeps v far from overflow. The bound is that of an unsigned
      // 32-bit value, so callers that store a signed one must also ask in_int32.
      if (v > INT64_C(0xffffffff)) return false;
    }
    out[i] = negative ? -v : v;
  }
  // Anything left on the line, even a blank, refuses it.
  return *p == '\0';
}

bool in_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// An answer set over texts of its own: the id of a text, added when new.
struct text_ids {
  // Borrowed, and null when the result has no answer set; add and of must not be called then.
  answer_set* set;
  std::unordered_map<std::string, int32_t> ids;

  int32_t of(const std::string& text) {
    // The id is the text's position in term_texts, so map and vector must grow together from an
    // emptied set. The texts "new", "york", "new" get 0, 1, 0.
    const auto [it, added] = ids.emplace(text, static_cast<int32_t>(set->term_texts.size()));
    if (added) set->term_texts.push_back(text);
    return it->second;
  }
  void add(const std::string& concept_name, const std::vector<std::string>& words, int32_t document,
           int32_t number) {
    std::vector<int32_t> terms;
    terms.reserve(words.size() + 1);
    for (const std::string& w : words) terms.push_back(of(w));
    // The list must end with this mark, because the loops over instance_terms stop at it.
    terms.push_back(QA_LIST_END);
    add_answer_occurrence(set, of(concept_name), concept_name.c_str(), terms.data(), document,
                          number);
  }
};

// Holds the line source by reference, so it must not outlive the caller's function. The line
// buffer is overwritten by each read.
struct part_reader {
  const std::function<bool(std::string*)>& next;
  std::string line, text;

  bool line_of(const char* key, int64_t* values, size_t n) {
    return next(&line) && numbers_of(line, key, values, n);
  }
  bool text_line(std::string* out) { return next(&line) && unescape(line, out); }
};

// Fills r as it goes, so false can leave it half filled; read_qa_part_vix clears it then. The
// counts are checked against their bounds before they drive a loop.
bool read_part(qa_result* r, const std::string& first, part_reader& in) {
  int64_t head[3];
  if (!numbers_of(first, "QA_PART", head, 3) || head[0] < 0 || head[0] > VIX_QA_PART_MAX_ITEMS ||
      head[1] < 0 || head[2] < 0)
    return false;
  const auto n = static_cast<uint32_t>(head[0]);
  for (uint32_t f = 0; f < n; ++f) {
    // In order: the answer's number, its weight, its total of documents and the number of ROW
    // groups that follow.
    int64_t a[4];
    if (!in.line_of("ANSWER", a, 4) || !in_int32(a[0]) || a[1] < 0 || !in_int32(a[2]) || a[3] < 0 ||
        a[3] > VIX_QA_PART_MAX_ITEMS)
      return false;
    std::string text;
    if (!in.text_line(&text)) return false;
    // The rows are gathered apart and added once all are read, which keeps the columns of r at the
    // same length.
    std::vector<int32_t> relevances;
    std::vector<std::string> urls, infos, contexts;
    for (int64_t k = 0; k < a[3]; ++k) {
      int64_t rel;
      std::string url, info, context;
      if (!in.line_of("ROW", &rel, 1) || rel < 0 || !in.text_line(&url) || !in.text_line(&info) ||
          !in.text_line(&context))
        return false;
      // Relevances travel unsigned and are stored in signed columns with the same bits: 4294967295
      // is kept as -1 and becomes 4294967295 again when the merge casts it back.
      relevances.push_back(static_cast<int32_t>(static_cast<uint32_t>(rel)));
      urls.push_back(std::move(url));
      infos.push_back(std::move(info));
      contexts.push_back(std::move(context));
    }
    r->answer_numbers.push_back(static_cast<int32_t>(a[0]));
    r->weights.push_back(static_cast<int32_t>(static_cast<uint32_t>(a[1])));
    r->answer_texts.push_back(std::move(text));
    r->nb_documents.push_back(static_cast<int32_t>(relevances.size()));
    r->total_documents.push_back(static_cast<int32_t>(a[2]));
    r->document_relevances.push_back(std::move(relevances));
    r->document_urls.push_back(std::move(urls));
    r->document_infos.push_back(std::move(infos));
    r->document_contexts.push_back(std::move(contexts));
  }
  r->nb_answers = n;
  r->total_answers = static_cast<uint32_t>(head[1]);
  r->max_weight = static_cast<uint32_t>(head[2]);
  int64_t count;
  if (!in.line_of("OCCURRENCES", &count, 1) || count < 0 || count > VIX_QA_PART_MAX_ITEMS)
    return false;
  text_ids set{r->answers, {}};
  std::vector<std::string> words;
  std::string concept_name;
  for (int64_t i = 0; i < count; ++i) {
    int64_t o[3];
    if (!in.line_of("OCC", o, 3) || !in_int32(o[0]) || !in_int32(o[1]) || o[2] < 0 ||
        o[2] > VIX_QA_PART_MAX_WORDS || !in.text_line(&concept_name))
      return false;
    words.resize(static_cast<size_t>(o[2]));
    for (std::string& w : words)
      if (!in.text_line(&w)) return false;
    // The lines of an occurrence are read even without a set to keep them; otherwise the CONTEXTS
    // line would not be found where it is expected.
    if (set.set != nullptr)
      set.add(concept_name, words, static_cast<int32_t>(o[0]), static_cast<int32_t>(o[1]));
  }
  if (!in.line_of("CONTEXTS", &count, 1) || count < 0 || count > VIX_QA_PART_MAX_ITEMS)
    return false;
  for (int64_t i = 0; i < count; ++i) {
    int64_t c[2];
    std::array<std::string, 3> texts;
    if (!in.line_of("CTX", c, 2) || !in_int32(c[0]) || !in_int32(c[1])) return false;
    for (std::string& t : texts)
      if (!in.text_line(&t)) return false;
    if (set.set != nullptr)
      set.set->context_texts[{static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1])}] =
          std::move(texts);
  }
  if (!in.next(&in.line) || in.line != "DEBUG" || !in.text_line(&r->debug_text)) return false;
  // The closing line tells a complete part from one cut short after its debug text.
  return in.next(&in.line) && in.line == "OK";
}

struct merged_row {
  uint32_t relevance;
  std::string url, info, context;
};

// One distinct answer text with the sums over the parts and the rows of all of them.
struct merged_answer {
  std::string text;
  uint32_t weight = 0;
  int32_t total_documents = 0;
  std::vector<merged_row> rows;
};

// The answer columns: every distinct text once, in the order the parts
// found them.
std::vector<merged_answer> merge_answer_columns(const vix_result* result) {
  std::vector<merged_answer> all;
  std::unordered_map<std::string, size_t> by_text;
  for (const vix_result* part : result->parts) {
    const qa_result* pr = part->answers;
    if (pr == nullptr) continue;
    // Bounded by the texts present as well as by the stated count.
    const size_t n = std::min<size_t>(pr->nb_answers, pr->answer_texts.size());
    std::vector<size_t> found(n);
    for (size_t f = 0; f < n; ++f) found[f] = f;
    // Sorting by answer number restores the order in which the part found its answers. Numbers 2,
    // 0, 1 are visited at positions 1, 2, 0.
    std::stable_sort(found.begin(), found.end(), [pr](size_t x, size_t y) {
      return pr->answer_numbers[x] < pr->answer_numbers[y];
    });
    for (size_t f : found) {
      const auto [it, added] = by_text.emplace(pr->answer_texts[f], all.size());
      if (added) all.push_back(merged_answer{pr->answer_texts[f], 0, 0, {}});
      // The reference is taken after the push, which may move the vector's elements. The map holds
      // positions for the same reason.
      merged_answer& m = all[it->second];
      // An answer of weight 300 in one part and 200 in another weighs 500 here.
      m.weight += static_cast<uint32_t>(pr->weights[f]);
      m.total_documents += pr->total_documents[f];
      for (size_t k = 0; k < pr->document_relevances[f].size(); ++k)
        m.rows.push_back({static_cast<uint32_t>(pr->document_relevances[f][k]),
                          pr->document_urls[f][k], pr->document_infos[f][k],
                          pr->document_contexts[f][k]});
    }
  }
  // The sort is stable, so rows of equal relevance stay in part order and, within a part, in the
  // order sent.
  for (merged_answer& m : all)
    std::stable_sort(m.rows.begin(), m.rows.end(), [](const merged_row& x, const merged_row& y) {
      return x.relevance > y.relevance;
    });
  return all;
}

// The concept occurrences of every part, in part order, into one set over
// texts; a part's document numbers become numbers of the merged set.
void merge_occurrences(answer_set* merged, const vix_result* result) {
  text_ids set{merged, {}};
  // Two parts can use the same document number for different documents, so the key includes the
  // part's position. Document 7 of part 0 and document 7 of part 1 may become 0 and 1.
  std::map<std::pair<size_t, int32_t>, int32_t> documents;
  std::vector<std::string> words;
  for (size_t p = 0; p < result->parts.size(); ++p) {
    const qa_result* pr = result->parts[p]->answers;
    const answer_set* as = pr != nullptr ? pr->answers : nullptr;
    if (as == nullptr) continue;
    // Counts, per instance, the occurrences already replayed. A log of instances 0, 1, 0 takes the
    // first occurrence of 0, the first of 1, then the second of 0.
    std::vector<size_t> taken(as->occurrences_by_instance.size(), 0);
    for (uint32_t i = 0; i < as->nb_log; ++i) {
      const auto k = static_cast<size_t>(as->log_instances[i]);
      if (k >= taken.size() || taken[k] >= as->occurrences_by_instance[k].size()) continue;
      // The third value of an occurrence is the index of its concept name. The cursor moves only
      // after the bounds test above.
      const auto a = static_cast<size_t>(as->occurrences_by_instance[k][taken[k]++][2]);
      const std::string concept_name = a < as->answer_names.size() ? as->answer_names[a] : "";
      words.clear();
      for (size_t t = static_cast<size_t>(as->instance_starts[k]);
           t < as->instance_terms.size() && as->instance_terms[t] != QA_LIST_END; ++t) {
        const auto id = static_cast<size_t>(as->instance_terms[t]);
        words.push_back(id < as->term_texts.size() ? as->term_texts[id] : std::string());
      }
      const auto [it, added] = documents.emplace(std::make_pair(p, as->log_documents[i]),
                                                 static_cast<int32_t>(documents.size()));
      const int32_t document = it->second;
      // Context numbers are kept as the part gave them; paired with the new document number they
      // stay distinct. The texts are copied once per pair.
      if (added || merged->context_texts.count({document, as->log_contexts[i]}) == 0) {
        const auto c = as->context_texts.find({as->log_documents[i], as->log_contexts[i]});
        if (c != as->context_texts.end())
          merged->context_texts[{document, as->log_contexts[i]}] = c->second;
      }
      set.add(concept_name, words, document, as->log_contexts[i]);
    }
  }
}

}  // namespace

int read_qa_part_vix(qa_result* r, const std::string& first,
                     const std::function<bool(std::string*)>& next) {
  // Cleared first so that nothing of an earlier answer mixes in, and again after a failure so that
  // no partial part is seen.
  clear_answers(r);
  part_reader in{next, {}, {}};
  if (read_part(r, first, in)) return 1;
  clear_answers(r);
  return 0;
}

int merge_answers_vix_result(vix_result* result, const vix_request* request,
                             const vis_router* router) {
  qa_result* r = result->answers;
  if (r == nullptr) return 1;
  result->answers_clean = 0;
  // The counting up of nb_answers and max_weight below depends on this reset having put them back
  // to zero.
  clear_answers(r);
  // The first part with a non-empty debug text supplies it; the others' texts are not joined.
  for (const vix_result* part : result->parts)
    if (part->answers != nullptr && r->debug_text.empty())
      r->debug_text = part->answers->debug_text;
  const std::vector<merged_answer> all = merge_answer_columns(result);
  std::vector<size_t> order(all.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Maps a rank to an answer number. Weights 5, 9, 5 give the order 1, 0, 2, the tie going to the
  // lower number.
  std::stable_sort(order.begin(), order.end(),
                   [&all](size_t x, size_t y) { return all[x].weight > all[y].weight; });
  r->total_answers = static_cast<uint32_t>(all.size());
  // Taken over all answers before the cut, so weights stay relative to the heaviest one even when
  // it is not shown.
  for (const merged_answer& m : all) r->max_weight = std::max(r->max_weight, m.weight);
  const qasearch_params* p = request->qa;
  const int32_t n = static_cast<int32_t>(all.size());
  // A composite that is itself a part keeps everything, as a part does.
  const int32_t first = p->internal ? 0 : std::max(p->first_answer, 0);
  // The last answer is included, while last_document further down is an end that is not. A range
  // of 0 to 1 in both gives two answers with one context each.
  const int32_t last = p->internal ? n - 1 : std::min(p->last_answer, n - 1);
  const int32_t first_document = p->internal ? 0 : std::max(p->first_document, 0);
  for (int32_t rank = first; rank <= last; ++rank) {
    const size_t a = order[static_cast<size_t>(rank)];
    const merged_answer& m = all[a];
    r->answer_numbers.push_back(static_cast<int32_t>(a));
    r->weights.push_back(static_cast<int32_t>(m.weight));
    r->answer_texts.push_back(m.text);
    const size_t end =
        std::min<size_t>(static_cast<size_t>(std::max(p->last_document, 0)), m.rows.size());
    std::vector<int32_t> relevances;
    std::vector<std::string> urls, infos, contexts;
    for (size_t k = static_cast<size_t>(first_document); k < end; ++k) {
      relevances.push_back(static_cast<int32_t>(m.rows[k].relevance));
      urls.push_back(m.rows[k].url);
      infos.push_back(m.rows[k].info);
      contexts.push_back(m.rows[k].context);
    }
    r->nb_documents.push_back(static_cast<int32_t>(relevances.size()));
    // The sum over the parts, which can exceed the number of contexts kept here.
    r->total_documents.push_back(m.total_documents);
    r->document_relevances.push_back(std::move(relevances));
    r->document_urls.push_back(std::move(urls));
    r->document_infos.push_back(std::move(infos));
    r->document_contexts.push_back(std::move(contexts));
    ++r->nb_answers;
  }
  if (r->answers != nullptr) {
    merge_occurrences(r->answers, result);
    // Without a router dictionary the set stays unranked.
    if (r->answers->nb_answers > 0 && router != nullptr && router->dict != nullptr)
      rank_answers(r->answers, router->dict, p->state);
  }
  return 1;
}
