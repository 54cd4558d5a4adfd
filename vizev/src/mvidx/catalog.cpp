// Two passes over the tokens of a collection: terms and counts, then
// postings, occurrences and norms.
#include "mvidx/catalog.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvidx/doc_reader.h"
#include "mvidx/mv_index.h"
#include "mvidx/term_source.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Lookups by string_view without building a string.
struct text_hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct token_entry {
  uint32_t term;
  uint32_t word_start;
};

// One cataloging of a source: the first pass lists the tokens with per-term
// occurrences and document counts, the second lays out each term's stretch
// of postings and occurrences and the documents' norms.
struct cataloging {
  alph_o* alphabet = nullptr;
  idocs* docs = nullptr;
  std::vector<token_entry> tokens;
  std::vector<uint64_t> doc_first;  // first token of each document
  std::vector<uint32_t> occ, last_doc, df;
  // Ids are given in order of addition and never change, so a hash of the
  // terms met so far answers repeated terms without walking the dictionary.
  std::unordered_map<std::string, uint32_t, text_hash, std::equal_to<>> known;
  std::vector<uint32_t> codes;
  uint32_t doc = 0;  // the document being read
  uint32_t word_start = 0, ntok = 0;
  uint32_t N = 0, T = 0;
  std::vector<uint32_t> tdpos, occ_start, lastdoc;
  uint64_t post_run = 0, occ_run = 0;
  std::vector<uint32_t> td_memory, occurrences;

  int read_documents(doc_source* source, int progress);
  void read_document(doc_source* source, tokenizer_o* tk, token* t);
  void add_term(const char* w);
  void lay_out_terms();
  void post_documents();
  mv_index* new_index(tokenizer_o* tk, index_type* type);
};

// The first pass; returns the source's last status (negative: a failure).
int cataloging::read_documents(doc_source* source, int progress) {
  known.reserve(1 << 16);
  tokenizer_o* tk = source->tokenizer;
  token* t = tk ? new_token_tokenizer_o(tk) : nullptr;
  int status = first_document(source);
  for (doc = 0; status == 1; status = next_document(source), ++doc) {
    if (progress)
      P_THROWF(MV_MESSAGE, doc % 10 == 0 ? "\nCataloging Document #%d..." : "#%d...",
               static_cast<int>(doc + 1));
    read_document(source, tk, t);
  }
  if (t) free_token_tokenizer_o(tk, t, 0);
  return status;
}

// The current document's words, then its bigram terms at the last word's
// place, and its entry.
void cataloging::read_document(doc_source* source, tokenizer_o* tk, token* t) {
  doc_first.push_back(tokens.size());
  ntok = 0;
  const char* text = source->text.c_str();
  word_start = 0;
  if (t) {
    for (int ok = first_token_tokenizer_o(tk, t, text); ok;
         ok = next_token_tokenizer_o(tk, t, text)) {
      const char* w = get_text_token(t);
      if (w == nullptr || *w == '\0') continue;
      word_start = t->word_start;
      add_term(w);
    }
  }
  if (source->bigrams) {
    collect_bigram_codes(&codes, text);
    for (uint32_t code : codes) {
      const std::string bigram = "__c" + std::to_string(static_cast<int32_t>(code));
      add_term(bigram.c_str());
    }
  }
  const uint32_t d = add_document_idocs(docs, source->info.c_str(), source->date);
  docs->doc_tokens.mut(d) = ntok;
  // Each document is a group of its own: searches that collapse a group's
  // documents into one result keep every cataloged document apart.
  docs->doc_groups.mut(d) = d;
}

// A token of the current document at word_start.
void cataloging::add_term(const char* w) {
  uint32_t term;
  auto hit = known.find(std::string_view(w));
  if (hit != known.end()) {
    term = hit->second;
  } else {
    term = find_or_add_alph_o(alphabet, w);
    if (term == MV_NONE) return;
    known.emplace(w, term);
  }
  if (term >= occ.size()) {
    occ.resize(term + 1, 0);
    last_doc.resize(term + 1, MV_NONE);
    df.resize(term + 1, 0);
  }
  if (last_doc[term] != doc) {
    last_doc[term] = doc;
    ++df[term];
  }
  ++occ[term];
  tokens.push_back({term, word_start});
  ++ntok;
}

// Each term's stretch of postings and occurrences, in the order of first
// appearance.
void cataloging::lay_out_terms() {
  N = doc;
  T = std::max<uint32_t>(static_cast<uint32_t>(occ.size()), alphabet->size(alphabet));
  occ.resize(T, 0);
  df.resize(T, 0);
  doc_first.push_back(tokens.size());
  tdpos.assign(T, 0);
  occ_start.assign(T, 0);
  lastdoc.assign(T, 0);
  std::vector<char> met(T, 0);
  for (const token_entry& e : tokens) {
    if (met[e.term]) continue;
    met[e.term] = 1;
    tdpos[e.term] = static_cast<uint32_t>(post_run);
    occ_start[e.term] = static_cast<uint32_t>(occ_run);
    post_run += 3ull * df[e.term];
    occ_run += occ[e.term];
  }
}

// The second pass: every document's postings (document, count, first
// occurrence), occurrences and norm.
void cataloging::post_documents() {
  td_memory.assign(post_run, 0);
  occurrences.assign(occ_run, 0);
  std::vector<uint32_t> post_cursor(tdpos), occ_cursor(occ_start);
  std::vector<uint32_t> posted_for(T, MV_NONE), tf(T, 0);
  std::vector<uint32_t> touched;
  docs->norms.assign(N, 0.0f);
  for (uint32_t g = 0; g < N; ++g) {
    touched.clear();
    for (uint64_t k = doc_first[g]; k < doc_first[g + 1]; ++k) {
      const uint32_t x = tokens[k].term;
      if (tf[x]++ == 0) touched.push_back(x);
      if (posted_for[x] != g) {
        posted_for[x] = g;
        const uint32_t p = post_cursor[x];
        td_memory[p] = g;
        td_memory[p + 1] = 0;
        td_memory[p + 2] = occ_cursor[x];
        post_cursor[x] += 3;
        lastdoc[x] = g;
      }
      ++td_memory[post_cursor[x] - 2];
      occurrences[occ_cursor[x]++] = tokens[k].word_start;
    }
    double sum = 0;
    for (uint32_t x : touched) {
      const double w = tf[x] * std::log((N + 1.0) / df[x]);
      sum += w * w;
      tf[x] = 0;
    }
    docs->norms[g] = static_cast<float>(std::sqrt(sum));
  }
  if (N == 0) docs->has_norms = 0;
}

// The index over the catalog, which takes the documents, the alphabet and
// the tables.
mv_index* cataloging::new_index(tokenizer_o* tk, index_type* type) {
  mv_index* x = new_mv_index();
  set_tokenizer_mv_index(x, tk);
  x->docs = docs;
  if (type) ++type->refcount;
  x->type = type ? type : new_index_type();
  x->alphabet = alphabet;
  x->ft = std::move(df);
  x->spare_ints_b = std::move(occ);
  x->tdpos = std::move(tdpos);
  x->lastdoc = std::move(lastdoc);
  x->td_values = 3;
  x->td_in_file = 0;
  x->td_memory_count = static_cast<uint32_t>(post_run / 3);
  x->td_memory = std::move(td_memory);
  x->nb_occurrences = static_cast<uint32_t>(occ_run);
  x->occurrences = std::move(occurrences);
  x->stored_count = T;
  x->nb_words = T;
  // One entry per term: max_term is T - 1 (an index without terms keeps one
  // empty entry).
  x->max_term = T == 0 ? 0 : T - 1;
  if (T == 0) {
    x->ft.assign(1, 0);
    x->tdpos.assign(1, 0);
    x->lastdoc.assign(1, 0);
  }
  return x;
}

}  // namespace

mv_index* catalog_source(doc_source* source, index_type* type, int progress) {
  cataloging c;
  c.alphabet = new_string_alph_o(1000);
  if (c.alphabet == nullptr) return nullptr;
  c.alphabet->refcount = 1;
  c.docs = new_idocs(1000);
  c.docs->has_norms = 1;
  if (c.read_documents(source, progress) < 0) {
    free_idocs(c.docs, 0);
    release_alph_o(c.alphabet, 0);
    return nullptr;
  }
  c.lay_out_terms();
  c.post_documents();
  return c.new_index(source->tokenizer, type);
}

mv_index* catalog_files(const std::vector<std::string>& paths, tokenizer_o* tokenizer,
                        index_type* type) {
  doc_source* s = new_file_list_doc_source(paths, tokenizer);
  mv_index* x = catalog_source(s, type, 1);
  free_doc_source(s, 0);
  return x;
}
