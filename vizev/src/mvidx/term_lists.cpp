/*
 * Answers word and phrase queries as ascending document lists, and merges or intersects posting
 * lists held in memory. A query text is split into term numbers and quoted phrases; each term or
 * phrase yields its own document list, which is masked and then united into the running result.
 * Phrases are matched by walking the terms' postings in step and comparing word positions. The
 * in-memory operations near the end bypass the posting reader and view the index's stored values
 * directly. The list walks advance cursors forward only, so they depend on postings sorted by
 * document.
 */
#include "mvidx/term_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_postings.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"
#include "mvstd/varint.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// The mask holds one byte per document, and a zero byte drops it. Documents past the mask's end
// are dropped too: bytes {1, 0, 1} over {0, 1, 2, 5} leave {0, 2}. It is the byte value that
// counts, so the character '0' admits.
void apply_mask(std::vector<uint32_t>* v, const std::string* mask) {
  if (mask == nullptr) return;
  v->erase(std::remove_if(v->begin(), v->end(),
                          [&](uint32_t d) { return d >= mask->size() || (*mask)[d] == 0; }),
           v->end());
}

// Word positions of one posting: from the in-memory occurrences, or c gap
// varints at byte offset o of ".tocc".
struct position_reader {
  const mv_index* x;
  file_own tocc;
  std::vector<uint8_t> bytes;
  bool positions(std::vector<uint32_t>* out, uint32_t count, uint32_t offset) {
    out->clear();
    // The offset changes meaning with the storage: in memory it counts values, and the values are
    // finished positions; in the file it counts bytes, and the values are gaps that must be
    // summed.
    if (!x->tocc_in_file) {
      for (uint64_t k = offset; k < uint64_t{offset} + count && k < x->occurrences.size(); ++k)
        out->push_back(x->occurrences[k]);
      return true;
    }
    // Opened on first need and kept for the reader's lifetime, so a phrase over many documents
    // opens the file once.
    if (!tocc) tocc.reset(std::fopen(x->tocc_name.c_str(), "rb"));
    if (!tocc || std::fseek(tocc.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
    // Five bytes are allowed per value. The zeroed tail of VARINT_MAX_BYTES gives the decoder room
    // to run on when the last varint is cut short by the end of the file.
    bytes.assign(uint64_t{count} * 5 + VARINT_MAX_BYTES, 0);
    const size_t got = std::fread(bytes.data(), 1, uint64_t{count} * 5, tocc.get());
    size_t at = 0;
    uint32_t sum = 0;
    for (uint32_t k = 0; k < count && at < got; ++k) {
      uint32_t v = 0;
      at += static_cast<size_t>(decode_varint(&v, bytes.data() + at));
      // A varint that ran past the bytes really read is discarded, so a short file gives fewer
      // positions and no invented ones.
      if (at > got) break;
      // Gaps 3, 4, 2 become positions 3, 7, 9.
      sum += v;
      out->push_back(sum);
    }
    return true;
  }
};

}  // namespace

void union_doc_lists(std::vector<uint32_t>* out, const std::vector<uint32_t>& a,
                     const std::vector<uint32_t>& b) {
  // Built aside and moved at the end, which lets out be the same vector as a or b; the callers
  // below rely on this.
  std::vector<uint32_t> u;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(u));
  // std::set_union keeps repeats that stand within one input: {2, 2} with {2} gives {2, 2}. This
  // pass reduces them to one.
  u.erase(std::unique(u.begin(), u.end()), u.end());
  *out = std::move(u);
}

uint32_t term_docs_masked(std::vector<uint32_t>* out, const std::string* mask, uint32_t term,
                          const mv_index* index) {
  read_doc_ids(out, term, index);
  apply_mask(out, mask);
  return static_cast<uint32_t>(out->size());
}

uint32_t phrase_docs(std::vector<uint32_t>* out, const std::vector<uint32_t>& phrase,
                     const mv_index* x) {
  out->clear();
  if (phrase.empty()) return 0;
  const uint32_t w = x->td_values;
  // A posting here is document, position count, position offset; with fewer than three values
  // there is nothing to locate positions with.
  if (w < 3) {
    P_THROWF(MV_ERROR, "Phrase matching needs word positions\n");
    return 0;
  }
  // Each phrase slot has its own list and cursor, so a term that occurs twice in the phrase is
  // handled like two different terms.
  std::vector<std::vector<uint32_t>> lists(phrase.size());
  for (size_t m = 0; m < phrase.size(); ++m) read_postings(&lists[m], phrase[m], x);
  position_reader reader{x, nullptr, {}};
  std::vector<uint32_t> first, other;
  std::vector<size_t> cursor(phrase.size(), 0);
  const std::vector<uint32_t>& drive = lists[0];
  // The first term's postings drive the match, so the output follows their document order. The
  // bound leaves out an incomplete posting at the end of the list.
  for (size_t k = 0; k + w <= drive.size(); k += w) {
    const uint32_t d = drive[k];
    if (!reader.positions(&first, drive[k + 1], drive[k + 2]) || first.empty()) continue;
    // The other terms' postings of d (their lists only move forward).
    std::vector<std::vector<uint32_t>> at(phrase.size());
    bool all = true;
    for (size_t m = 1; m < phrase.size() && all; ++m) {
      const std::vector<uint32_t>& l = lists[m];
      while (cursor[m] + w <= l.size() && l[cursor[m]] < d) cursor[m] += w;
      // One term without a posting for d rules the document out before the remaining terms'
      // positions are read.
      if (cursor[m] + w > l.size() || l[cursor[m]] != d) {
        all = false;
        break;
      }
      reader.positions(&at[m], l[cursor[m] + 1], l[cursor[m] + 2]);
    }
    if (!all) continue;
    for (uint32_t p : first) {
      bool found = true;
      // Term m must stand exactly m words after the first: with p = 7, a three-word phrase needs 8
      // in at[1] and 9 in at[2]. The binary search requires ascending positions; a list left empty
      // by a failed read matches nothing.
      for (size_t m = 1; m < phrase.size() && found; ++m)
        found = std::binary_search(at[m].begin(), at[m].end(), p + static_cast<uint32_t>(m));
      if (found) {
        // One occurrence is enough, and leaving the loop here writes the document only once.
        out->push_back(d);
        break;
      }
    }
  }
  return static_cast<uint32_t>(out->size());
}

uint32_t phrase_docs_masked(std::vector<uint32_t>* out, const std::string* mask,
                            const std::vector<uint32_t>& phrase, const mv_index* index) {
  phrase_docs(out, phrase, index);
  apply_mask(out, mask);
  return static_cast<uint32_t>(out->size());
}

void split_query_text(parsed_query* q, const char* text, const mv_index* x) {
  *q = parsed_query();
  std::string plain;
  std::vector<std::string> phrases;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p != '"') {
      plain += *p;
      continue;
    }
    const char* end = std::strchr(p + 1, '"');
    // Without a closing quote the phrase takes the rest of the text, and the scan ends there.
    phrases.emplace_back(p + 1, end ? end : p + 1 + std::strlen(p + 1));
    if (end == nullptr) break;
    p = end;
  }
  tokenizer_o* tk = x->index_tokenizer;
  alph_o* a = x->alphabet;
  if (tk == nullptr || a == nullptr) return;
  token* t = new_token_tokenizer_o(tk);
  if (t == nullptr) return;
  // Appends the numbers of the known words of s and returns false if a word was missing from the
  // alphabet, so each caller can decide what an unknown word means.
  auto ids_of = [&](const std::string& s, std::vector<uint32_t>* ids) {
    bool all = true;
    for (int ok = first_token_tokenizer_o(tk, t, s.c_str()); ok;
         ok = next_token_tokenizer_o(tk, t, s.c_str())) {
      const uint32_t id = find_alph_o(a, get_text_token(t));
      if (id == MV_NONE)
        all = false;
      else
        ids->push_back(id);
    }
    return all;
  };
  for (const std::string& ph : phrases) {
    std::vector<uint32_t> ids;
    // A phrase with an unknown word is dropped whole, since matching only its known words would
    // accept documents without the phrase. An empty pair of quotes is kept as an empty phrase,
    // which phrase_docs answers with no documents.
    if (ids_of(ph, &ids)) q->phrases.push_back(ids);
  }
  // The result is ignored on purpose: unknown plain words just add nothing to the union.
  ids_of(plain, &q->plain);
  free_token_tokenizer_o(tk, t, 0);
}

uint32_t add_term_docs(std::vector<uint32_t>* out, std::vector<uint32_t>* scratch,
                       const std::vector<uint32_t>& list, const std::string* mask, uint32_t term,
                       const mv_index* index) {
  term_docs_masked(scratch, mask, term, index);
  union_doc_lists(out, list, *scratch);
  return static_cast<uint32_t>(out->size());
}

uint32_t add_phrase_docs(std::vector<uint32_t>* out, std::vector<uint32_t>* scratch,
                         const std::vector<uint32_t>& list, const std::string* mask,
                         const std::vector<uint32_t>& phrase, const mv_index* index) {
  phrase_docs_masked(scratch, mask, phrase, index);
  union_doc_lists(out, list, *scratch);
  return static_cast<uint32_t>(out->size());
}

uint32_t eval_query_text(std::vector<uint32_t>* out, const std::string* mask, const char* text,
                         const mv_index* x) {
  parsed_query q;
  split_query_text(&q, text, x);
  out->clear();
  std::vector<uint32_t> scratch;
  // Words and phrases are alternatives: each step widens the result, and the mask is applied to
  // each list before it is joined. out serves as both input and output.
  for (uint32_t term : q.plain) add_term_docs(out, &scratch, *out, mask, term, x);
  for (const std::vector<uint32_t>& ph : q.phrases)
    add_phrase_docs(out, &scratch, *out, mask, ph, x);
  return static_cast<uint32_t>(out->size());
}

uint32_t search_query_text(std::string* out, const char* text, const mv_index* x) {
  std::vector<uint32_t> docs;
  eval_query_text(&docs, nullptr, text, x);
  out->clear();
  // The signed conversion prints document numbers from 2147483648 up as negative.
  for (uint32_t d : docs) *out += std::to_string(static_cast<int32_t>(d)) + "\n";
  return static_cast<uint32_t>(docs.size());
}

uint32_t merge_addition_postings(std::vector<uint32_t>* out, const std::vector<uint32_t>& a,
                                 uint32_t na, const std::vector<uint32_t>& b, uint32_t nb,
                                 uint32_t width) {
  out->clear();
  if (width < 2) return 0;
  uint32_t i = 0, j = 0;
  // Gives MV_NONE once a list is exhausted or its stored values run out. The comparisons below
  // need that mark to be greater than any real document, so that the other list is then copied to
  // its end.
  auto doc = [&](const std::vector<uint32_t>& v, uint32_t k, uint32_t n) {
    return k < n && (uint64_t{k} + 1) * width <= v.size() ? v[uint64_t{k} * width] : MV_NONE;
  };
  while (doc(a, i, na) != MV_NONE || doc(b, j, nb) != MV_NONE) {
    const uint32_t x = doc(a, i, na), y = doc(b, j, nb);
    if (x < y) {
      out->insert(out->end(), {x, a[uint64_t{i} * width + 1]});
      ++i;
    } else if (y < x) {
      out->insert(out->end(), {y, b[uint64_t{j} * width + 1]});
      ++j;
    } else {
      // Postings (4, 2), (9, 1) with additions (4, 3) give (4, 5), (9, 1). Only the first two
      // values of a posting are used, so the output has pairs whatever the width.
      out->insert(out->end(), {x, a[uint64_t{i} * width + 1] + b[uint64_t{j} * width + 1]});
      ++i;
      ++j;
    }
  }
  return static_cast<uint32_t>(out->size() / 2);
}

namespace {

// The documents of a term's in-memory postings: every td_values-th value of
// its ft postings from tdpos (nothing past the stored values).
struct memory_list {
  // Points into the index's td_memory without owning it, so a view is valid only while that vector
  // is neither resized nor freed.
  const uint32_t* at = nullptr;
  uint32_t count = 0;
  uint32_t step = 1;
  uint32_t doc(uint32_t i) const { return at[static_cast<size_t>(i) * step]; }
};

memory_list memory_list_of(uint32_t term, const mv_index* x) {
  memory_list l;
  // Postings kept in a file and terms outside the tables give an empty list: such a term empties
  // an intersection and adds nothing to a merge.
  if (x->td_in_file || term >= x->ft.size() || term >= x->tdpos.size() || x->td_values == 0)
    return l;
  const uint64_t start = x->tdpos[term];
  const uint64_t n = x->ft[term];
  if (start >= x->td_memory.size()) return l;
  // Rounded up, because doc() reads only a posting's first value: with 10 values left and 3 per
  // posting, (10 + 2) / 3 = 4 postings can be read, the last by its document alone.
  const uint64_t fit = (x->td_memory.size() - start + x->td_values - 1) / x->td_values;
  l.at = x->td_memory.data() + start;
  l.count = static_cast<uint32_t>(std::min(n, fit));
  l.step = x->td_values;
  return l;
}

}  // namespace

uint32_t intersect_memory_lists(std::vector<uint32_t>* out, const std::vector<uint32_t>& terms,
                                const mv_index* index) {
  out->clear();
  if (terms.empty()) return 0;
  std::vector<memory_list> lists;
  size_t driver = 0;
  for (uint32_t t : terms) {
    lists.push_back(memory_list_of(t, index));
    // The intersection can be no longer than the shortest list, so that one drives. An empty list
    // becomes the driver and ends the work at once.
    if (lists.back().count < lists[driver].count) driver = lists.size() - 1;
  }
  std::vector<uint32_t> cursor(lists.size(), 0);
  for (uint32_t i = 0; i < lists[driver].count; ++i) {
    const uint32_t x = lists[driver].doc(i);
    bool everywhere = true;
    // The driver's own cursor is advanced here too and finds x in its list, so it needs no special
    // case.
    for (size_t k = 0; k < lists.size(); ++k) {
      while (cursor[k] < lists[k].count && lists[k].doc(cursor[k]) < x) ++cursor[k];
      if (cursor[k] >= lists[k].count || lists[k].doc(cursor[k]) != x) everywhere = false;
    }
    if (everywhere) out->push_back(x);
  }
  return static_cast<uint32_t>(out->size());
}

uint32_t merge_memory_lists(std::vector<uint32_t>* out, const std::vector<uint32_t>& terms,
                            const mv_index* index) {
  out->clear();
  std::vector<memory_list> lists;
  for (uint32_t t : terms) lists.push_back(memory_list_of(t, index));
  std::vector<uint32_t> cursor(lists.size(), 0);
  for (;;) {
    // lists.size() stands for "no list chosen yet"; if it survives the scan, each list is used up.
    // Only the chosen cursor moves, so a document held by two terms is written twice.
    size_t best = lists.size();
    for (size_t k = 0; k < lists.size(); ++k)
      if (cursor[k] < lists[k].count &&
          (best == lists.size() || lists[k].doc(cursor[k]) < lists[best].doc(cursor[best])))
        best = k;
    if (best == lists.size()) break;
    out->push_back(lists[best].doc(cursor[best]++));
  }
  // Written even when there are no terms, so a reader can stop at the mark without knowing the
  // length.
  out->push_back(4294967295u);
  return 0;
}
