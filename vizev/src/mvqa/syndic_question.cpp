/*
 * Finds the dictionary entry whose key phrase covers a whole question and rewrites the question in
 * the other wordings of that entry's group. parse_syndic turns the words and concept matches into
 * a lattice, best_path_syndic walks it together with the key automaton, and the winning path is
 * cut into the key parse and converted to the canonical parse. generate_equic_syndic must follow a
 * successful parse, since it starts from the loaded entry and the canonical parse. The work object
 * carries the search queue, the ids of unknown words and the scratch entry and parse, so it should
 * be the same one throughout a question.
 */
#include "mvqa/syndic_question.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvqa/qa_marks.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_parse.h"
#include "mvqa/syndic_trans.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr size_t kMaxQueueRecords = 1000000;

std::string parse_text(syndic_parse* parse, const syndic* dict, const syndic_work* work) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  if (f == nullptr) return std::string();
  display_syndic_parse(f, parse, dict, work);
  // The stream has to be closed before buffer and size are read, as open_memstream only settles
  // them on a flush or close. The buffer is then freed separately.
  fclose_file(f);
  std::string out(buffer, size);
  free(buffer);
  return out;
}

struct word_span {
  std::string text;
  uint32_t start, end;
};

// The question's words (tokens of the dictionary's tokenizer).
std::vector<word_span> words_of(const char* text, const syndic* dict) {
  std::vector<word_span> words;
  tokenizer_o* tk = dict->tokenizer;
  if (tk == nullptr) return words;
  token* t = tk->new_token(tk);
  if (t == nullptr) return words;
  // One token object is reused for the whole text, so each word's text is copied out before the
  // next call overwrites it.
  for (int more = tk->first_token(tk, t, text); more; more = tk->next_token(tk, t, text))
    words.push_back({get_text_token(t), t->char_start, t->char_end});
  tk->free_token(tk, t, t->owner);
  return words;
}

}  // namespace

syndic_question* new_syndic_question() {
  // The concept result and the lattice stay null until a parse needs them; the other parts exist
  // from the start, so they can be used without a null test.
  syndic_question* q = new syndic_question();
  q->entry = new_syndic_entry();
  q->key_parse = new_syndic_parse();
  q->canonical_parse = new_syndic_parse();
  q->equivalents = new_syndic_parses();
  return q;
}

void free_syndic_question(syndic_question* q, int32_t owner) {
  if (q == nullptr || !ref_release_owned(q->refcount, q->owner, owner)) return;
  if (q->concept_result != nullptr) free_concepts_result(q->concept_result, 0);
  delete q->lattice;
  free_syndic_entry(q->entry, 0);
  free_syndic_parse(q->key_parse, 0);
  free_syndic_parse(q->canonical_parse, 0);
  free_syndic_parses(q->equivalents, 0);
  delete q;
}

syndic_parse* get_parse_syndic_parses(syndic_parse* destination, uint32_t i, syndic_question* q) {
  return get_syndic_parses(destination, i, q->equivalents);
}

uint32_t count_syndic_parses(const syndic_question* q) { return q->equivalents->count; }

bool best_path_syndic(uint32_t* entry_number, std::vector<uint32_t>* states,
                      const syndic_lattice* lattice, FSOBJECT* keys, syndic_work* work) {
  syndic_queue* queue = &work->queue;
  reset_syndic_queue(queue);
  // The root record pairs lattice state 0 with key state 0; MV_END as its parent marks the end of
  // the trace back.
  push_syndic_queue(queue, 0, 0, 0, MV_END);
  const uint32_t final_state = static_cast<uint32_t>(lattice->edges.size()) - 1;
  uint32_t best_score = 0, best = MV_NONE;
  fso_trans_buf* buf = keys->getTransX(keys);
  if (buf == nullptr) return false;
  uint32_t ls = 0, ks = 0, score = 0, parent = 0;
  // r counts the pops and so equals the index of the popped record, because the queue was reset
  // and is read in the order of the pushes. It is stored as the parent of the records pushed
  // below.
  for (uint32_t r = 0; pop_syndic_queue(&ls, &ks, &score, &parent, queue); ++r) {
    const uint32_t type = keys->stateType(keys, ks);
    // A key state of type 0 ends no key; any other type is the entry number plus the offset of one
    // that parse_syndic takes off. For an empty question the start is also the final state, but
    // its score of 0 cannot win.
    if (ls == final_state && type != 0 && score > best_score) {
      best_score = score;
      best = r;
      *entry_number = type;
    }
    // Scores add up along the path. Three plain words give 3000, while one word and a class of
    // weight 2500 over the other two give 3500 and win.
    for (const syndic_lattice_edge& e : lattice->edges[ls]) {
      for (fso_trans_buf* t = keys->firstTransLetX(keys, buf, ks, e.symbol, 0); t != nullptr;
           t = keys->nextTransLetX(keys, t, e.symbol, 0)) {
        // The limit stops new records only. Those already queued are still popped, so a path found
        // among them can be returned.
        if (static_cast<size_t>(queue->total) >= kMaxQueueRecords) break;
        push_syndic_queue(queue, e.to, keys->arrStateX(keys, t), score + e.weight, r);
      }
    }
  }
  keys->freeTransX(keys, buf);
  if (best == MV_NONE) return false;
  states->clear();
  // A record takes four words, with the lattice state first and the parent last. Following the
  // parents gives the states from last to first, hence the reversal.
  for (uint32_t r = best; r != MV_END; r = queue->records[4 * size_t{r} + 3])
    states->push_back(queue->records[4 * size_t{r}]);
  std::reverse(states->begin(), states->end());
  return true;
}

bool parse_syndic(syndic_question* q, const char* text, const syndic* dict, syndic_work* work) {
  if (dict->keys == nullptr) return false;
  reset_words_syndic_work(work, dict);
  const std::vector<word_span> words = words_of(text, dict);
  const uint32_t n = static_cast<uint32_t>(words.size());
  if (q->lattice == nullptr) q->lattice = new syndic_lattice();
  syndic_lattice* lattice = q->lattice;
  // Gives n + 1 empty rows and so drops the edges of the previous question; the last row is the
  // final state, which best_path_syndic derives from the row count.
  lattice->edges.assign(size_t{n} + 1, {});
  std::vector<uint32_t> symbols(n);
  for (uint32_t i = 0; i < n; ++i) {
    symbols[i] = lookup_word_syndic(words[i].text.c_str(), dict, work);
    lattice->edges[i].push_back({symbols[i], 1000, i + 1});
  }
  // Class stretches found by concept extraction.
  if (dict->concept_set != nullptr && n > 0) {
    if (q->concept_result == nullptr) q->concept_result = new_concepts_result(dict->concept_set);
    if (q->concept_result != nullptr) {
      // extract_concepts takes a writable buffer, so it works on a copy and the caller's text
      // stays untouched.
      std::string copy = text;
      extract_concepts(q->concept_result, copy.data(), dict->concept_set, dict->context,
                       work->tx_work);
      d_string* name = new_d_string(32);
      const uint32_t m = name != nullptr ? get_nb_matches_concepts_result(q->concept_result) : 0;
      for (uint32_t i = 0; i < m; ++i) {
        uint32_t start = 0, end = 0;
        if (!get_match_offsets_concepts_result(&start, &end, i, q->concept_result)) continue;
        get_match_name_concepts_result(name, i, dict->concept_set, q->concept_result);
        const uint32_t weight = class_weight_syndic(get_d_string(name), dict);
        if (weight == 0) continue;
        // n means "not found" for both. With words at 0-3, 4-8 and 9-12, a match at 4-12 gives
        // first 1 and last 2, an edge from state 1 to 3. A match at 5-7, inside a word, gives
        // first 2 and last 0 and is skipped.
        uint32_t first = n, last = n;
        for (uint32_t w = 0; w < n; ++w) {
          if (first == n && words[w].start >= start) first = w;
          if (words[w].end <= end) last = w;
        }
        if (first == n || last == n || last < first) continue;
        // Only looked up, not added: a symbol the alphabet lacks cannot occur in a key. For the
        // name "city", "city" is tried first and then "<city>".
        uint32_t symbol = find_alph_o(dict->alphabet, get_d_string(name));
        if (symbol == MV_NONE)
          symbol =
              find_alph_o(dict->alphabet, (std::string("<") + get_d_string(name) + ">").c_str());
        if (symbol == MV_NONE) continue;  // no key names the class
        lattice->edges[first].push_back({symbol, weight, last + 1});
      }
      free_d_string(name);
    }
  }
  uint32_t entry_number = 0;
  std::vector<uint32_t> path;
  if (!best_path_syndic(&entry_number, &path, lattice, dict->keys, work)) return false;
  // Entry numbers from the automaton start at 1, as 0 means no entry, while load_syndic_entry and
  // entry_index count from 0.
  if (!load_syndic_entry(q->entry, entry_number - 1, dict, work)) return false;
  q->entry_index = entry_number - 1;
  syndic_parse* key = q->key_parse;
  clear_syndic_parse(key);
  const std::vector<uint32_t>& ks = q->entry->key_symbols;
  // Each key symbol covers the words between two neighbouring path states. For path 0, 1, 3 the
  // first symbol gets word 0 and the second gets words 1 and 2 as its alternatives, so a class
  // position keeps the actual question words.
  for (uint32_t i = 0; i < ks.size() && i + 1 < path.size(); ++i) {
    const uint32_t from = path[i], to = path[i + 1];
    set_word_syndic_parse(key, i, ks[i], to - from, symbols.data() + from, 0,
                          elidable_flag_syndic(dict, ks[i]));
    // set_word_syndic_parse leaves the count alone, so it is raised here.
    ++key->word_count;
  }
  p_diag("%s", parse_text(key, dict, work).c_str());
  // The argument 1 converts from key shape to canonical shape; generate_equic_syndic passes 0 to
  // go from canonical to a member's key shape.
  apply_syndic_trans(q->canonical_parse, key, q->entry->trans, 1, dict, work);
  p_diag("%s", parse_text(q->canonical_parse, dict, work).c_str());
  return true;
}

bool can_generate_syndic_entry(const syndic_entry* entry, const syndic_parse*, int mode,
                               const syndic*) {
  if (mode != 1) return false;
  const std::vector<uint32_t>& m = entry->trans->mapping;
  // The mapping is a flat list of pairs with the key position second, so the odd indexes are
  // tested. An empty mapping passes.
  for (size_t p = 1; p < m.size(); p += 2)
    if (m[p] == QA_MISSING) return false;
  return true;
}

int generate_equic_syndic(syndic_question* q, const syndic* dict, int mode, syndic_work* work) {
  const uint32_t group = q->entry->group;
  clear_syndic_parses(q->equivalents);
  if (group >= dict->group_sizes.size()) return 0;
  const uint32_t start = dict->group_starts[group], size = dict->group_sizes[group];
  for (uint32_t k = 0; k < size && start + k < dict->grouped_entries.size(); ++k) {
    // Members are loaded into the work's entry, so the chosen entry in q stays intact. One that
    // fails is reported and skipped, and the rest are still tried. The chosen entry is not left
    // out if its group lists it.
    if (!load_syndic_entry(work->entry, dict->grouped_entries[start + k], dict, work)) {
      P_THROWF(MV_ERROR, "Dictionary inconsistency.");
      continue;
    }
    if (!can_generate_syndic_entry(work->entry, q->canonical_parse, mode, dict)) continue;
    apply_syndic_trans(work->parse, q->canonical_parse, work->entry->trans, 0, dict, work);
    // The list stores a copy, which lets work->parse be reused for the next member.
    add_syndic_parses(q->equivalents, work->parse);
    q->has_equivalents = 1;
  }
  return 0;
}

void display_syndic_question(FILE* out, syndic_question* q, const syndic* dict, syndic_work* work) {
  display_syndic_entry(out, q->entry, dict, work);
  fputs("KEY PARSE:\n", out);
  display_syndic_parse(out, q->key_parse, dict, work);
  fputs("CAN PARSE:\n", out);
  display_syndic_parse(out, q->canonical_parse, dict, work);
  if (q->has_equivalents) {
    fprintf(out, "%d EQUIVALENT PARSES:\n", static_cast<int>(q->equivalents->count));
    // Uses the stored parses directly, so the texts resolved for printing stay with them.
    for (uint32_t i = 0; i < q->equivalents->count; ++i)
      display_syndic_parse(out, q->equivalents->parses[i], dict, work);
  }
}
