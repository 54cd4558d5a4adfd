/*
 * Keeps the concepts and facts found in a text in parallel vectors, one slot per record, and hands
 * them out by rank. The add functions turn word positions of the text items into bytes and text
 * and store them through the put functions, which merging uses as well, with shifted positions.
 * Readers take a rank and look up the record index in an order list, so sorting moves only that
 * list; the put and add functions work with record indices instead. The counts, not the vector
 * sizes, tell which slots are in use.
 */
#include "mvliti/liti_state.h"

#include <algorithm>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvliti/liti.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"

namespace {

// Grows the vector to reach slot i and overwrites what was there. Slots outlive a reset, so
// push_back would place a new record behind old ones.
template <class T>
void put(std::vector<T>& v, uint32_t i, T x) {
  if (v.size() <= i) v.resize(size_t{i} + 1);
  v[i] = std::move(x);
}

// The text items' bytes from start to end inclusive (empty when end < start).
std::string cut(const ti* t, uint32_t start, uint32_t end) {
  // Both ends are included, and an end past the text is clamped. In "Anna ran", bytes 5 to 7 give
  // "ran", and so do bytes 5 to 99; a missing position gives the empty text.
  if (start == MV_NONE || end == MV_NONE || end < start || start >= t->text.size()) return {};
  const size_t last = std::min<size_t>(end, t->text.size() - 1);
  return t->text.substr(start, last - start + 1);
}

uint32_t start_byte_of(const ti* t, uint32_t word) { return word_start_ti(word, t); }
// Word ranges exclude their end, while byte ranges include it: words 3 to 5 cover words 3 and 4,
// so the result is the last byte of word 4. An end word of 0 covers nothing and gives MV_NONE
// rather than wrapping below zero.
uint32_t end_byte_of(const ti* t, uint32_t end_word) {
  return end_word == 0 ? MV_NONE : word_end_ti(end_word - 1, t);
}

int label_name(d_string* out, uint32_t label, const liti* rules) {
  if (rules == nullptr || rules->alphabet == nullptr) return 0;
  return string_of_id_alph_o(rules->alphabet, out, label) != MV_NONE ? 1 : 0;
}

// A stored name (a label beyond the rule alphabet), else the label's name in
// the rule alphabet.
int entry_name(d_string* out, const std::vector<std::string>& names, uint32_t at, uint32_t label,
               const liti* rules) {
  // An empty stored name means that no private name was kept, so the lookup goes on to the rule
  // alphabet.
  if (at < names.size() && !names[at].empty()) {
    copy_d_string(out, names[at].c_str());
    return 1;
  }
  return label_name(out, label, rules);
}

// The text of a label of the items' own alphabet part (beyond the rule
// alphabet), or the empty text.
std::string private_label_text(const ti* items, uint32_t label) {
  // Readers have only the rule alphabet, so the name of a label outside it must be saved as text
  // now. With a rule alphabet of 500 labels, label 499 gives the empty text and label 503 its name
  // from the items.
  if (items == nullptr || items->alphabet == nullptr || label == MV_NONE ||
      label < items->rule_alphabet_size)
    return {};
  d_string* out = new_d_string(32);
  std::string text;
  if (out != nullptr && string_of_id_alph_o(items->alphabet, out, label) != MV_NONE)
    text = get_d_string(out);
  free_d_string(out);
  return text;
}

void put_name(std::vector<std::string>& names, uint32_t at, const std::string& name) {
  if (names.size() <= at) names.resize(at + 1);
  names[at] = name;
}

}  // namespace

liti_state* liti_state_new() { return new liti_state(); }

// Only the counts go back to zero; the vectors keep their size and old contents for reuse. Reading
// a slot without checking its count first can therefore return a record from before the reset.
int liti_state_reset(liti_state* s) {
  s->fact_count = 0;
  s->concept_count = 0;
  s->word_offset = 0;
  s->root_count = 0;
  s->canonical_count = 0;
  return 1;
}

void liti_state_free(liti_state* s, int32_t owner) {
  if (s == nullptr || !ref_release_owned(s->refcount, s->owner, owner)) return;
  delete s;
}

// ---- readers ----

uint32_t liti_result_count(const liti_state* s) { return s->concept_count; }

// Looks only in the rule alphabet, so a label private to the text items gives 0 here;
// liti_result_name tries the stored name first.
int liti_result_concept(d_string* out, uint32_t i, const liti_state* s, const liti* rules) {
  if (i >= s->concept_count) return 0;
  return label_name(out, s->concept_label[s->concept_order[i]], rules) != 0 ? 1 : 0;
}

int liti_result_name(d_string* out, uint32_t i, const liti_state* s, const liti* rules) {
  if (i >= s->concept_count) return 0;
  const uint32_t c = s->concept_order[i];
  return entry_name(out, s->concept_name, c, s->concept_label[c], rules) != 0 ? 1 : 0;
}

int liti_result_text(d_string* out, uint32_t i, const liti_state* s, const liti*) {
  if (i >= s->concept_count) return 0;
  copy_d_string(out, s->concept_text[s->concept_order[i]].c_str());
  return 1;
}

// The end word is exclusive and the end byte inclusive. The outputs are left untouched when i is
// out of range.
int liti_result_positions(uint32_t* start_byte, uint32_t* end_byte, uint32_t* start_word,
                          uint32_t* end_word, uint32_t i, const liti_state* s) {
  if (i >= s->concept_count) return 0;
  const uint32_t c = s->concept_order[i];
  *start_byte = s->concept_start_byte[c];
  *end_byte = s->concept_end_byte[c];
  *start_word = s->concept_start_word[c];
  *end_word = s->concept_end_word[c];
  return 1;
}

int liti_result_info(d_string* out, uint32_t i, const liti_state* s) {
  if (i >= s->concept_count) return 0;
  copy_d_string(out, s->concept_info[s->concept_order[i]].c_str());
  return 1;
}

// Returns 0 and leaves out as it was when the concept has no root; liti_result_canonical clears
// out first in the same case.
int liti_result_root(d_string* out, uint32_t i, const liti_state* s) {
  if (i >= s->concept_count) return 0;
  const uint32_t r = s->root_index[s->concept_order[i]];
  if (r == MV_NONE) return 0;
  copy_d_string(out, s->roots[r].c_str());
  return 1;
}

int liti_result_canonical(d_string* out, uint32_t i, const liti_state* s) {
  if (i >= s->concept_count) return 0;
  clear_d_string(out);
  const uint32_t r = s->canonical_index[s->concept_order[i]];
  if (r == MV_NONE) return 0;
  copy_d_string(out, s->canonicals[r].c_str());
  return 1;
}

uint32_t liti_fact_count(const liti_state* s) { return s->fact_count; }

int liti_fact_name(d_string* out, uint32_t i, const liti_state* s, const liti* rules) {
  if (i >= s->fact_count) return 0;
  return label_name(out, s->fact_label[s->fact_order[i]], rules);
}

int liti_fact_label_name(d_string* out, uint32_t i, const liti_state* s, const liti* rules) {
  if (i >= s->fact_count) return 0;
  const uint32_t f = s->fact_order[i];
  return entry_name(out, s->fact_name, f, s->fact_label[f], rules);
}

int liti_fact_positions(uint32_t* start_byte, uint32_t* end_byte, uint32_t* start_word,
                        uint32_t* end_word, uint32_t i, const liti_state* s) {
  if (i >= s->fact_count) return 0;
  const uint32_t f = s->fact_order[i];
  *start_byte = s->fact_start_byte[f];
  *end_byte = s->fact_end_byte[f];
  *start_word = s->fact_start_word[f];
  *end_word = s->fact_end_word[f];
  return 1;
}

int liti_fact_text(d_string* out, uint32_t i, const liti_state* s) {
  if (i >= s->fact_count) return 0;
  copy_d_string(out, s->fact_text[s->fact_order[i]].c_str());
  return 1;
}

int liti_fact_context(d_string* out, uint32_t i, const liti_state* s) {
  if (i >= s->fact_count) return 0;
  copy_d_string(out, s->fact_context[s->fact_order[i]].c_str());
  return 1;
}

// MV_NONE means that there is no such fact, which keeps it apart from a fact with 0 arguments.
uint32_t liti_fact_arg_count(uint32_t i, const liti_state* s) {
  if (i >= s->fact_count) return MV_NONE;
  return s->fact_arg_count[s->fact_order[i]];
}

int liti_fact_arg(d_string* name_out, d_string* text_out, uint32_t i, uint32_t j,
                  const liti_state* s, const liti* rules) {
  if (i >= s->fact_count) return 0;
  const uint32_t f = s->fact_order[i];
  if (j >= s->fact_arg_count[f]) return 0;
  // An argument outside the rule alphabet has the empty name.
  clear_d_string(name_out);
  // The result is ignored on purpose: the call still returns 1 and the argument's text when the
  // name is unknown. liti_fact_arg_name also finds stored names.
  label_name(name_out, s->arg_label[f][j], rules);
  copy_d_string(text_out, s->arg_text[f][j].c_str());
  return 1;
}

int liti_fact_arg_name(d_string* out, uint32_t i, uint32_t j, const liti_state* s,
                       const liti* rules) {
  if (i >= s->fact_count) return 0;
  const uint32_t f = s->fact_order[i];
  if (j >= s->fact_arg_count[f]) return 0;
  static const std::vector<std::string> none;
  return entry_name(out, f < s->arg_name.size() ? s->arg_name[f] : none, j, s->arg_label[f][j],
                    rules);
}

int liti_fact_arg_positions(uint32_t* start_byte, uint32_t* end_byte, uint32_t i, uint32_t j,
                            const liti_state* s) {
  if (i >= s->fact_count) return 0;
  const uint32_t f = s->fact_order[i];
  if (j >= s->fact_arg_count[f]) return 0;
  *start_byte = s->arg_start_byte[f][j];
  *end_byte = s->arg_end_byte[f][j];
  return 1;
}

// ---- adders ----

uint32_t liti_state_put_fact(liti_state* s, uint32_t label, uint32_t start_word, uint32_t end_word,
                             uint32_t start_byte, uint32_t end_byte, const char* text,
                             const char* context) {
  const uint32_t f = s->fact_count++;
  // The new record takes the last rank. This holds after a sort too, since the slots before it
  // still contain each earlier index once.
  put(s->fact_order, f, f);
  put(s->fact_label, f, label);
  put(s->fact_arg_count, f, 0u);
  put(s->fact_start_word, f, start_word);
  put(s->fact_end_word, f, end_word);
  put(s->fact_start_byte, f, start_byte);
  put(s->fact_end_byte, f, end_byte);
  put(s->fact_text, f, std::string(text != nullptr ? text : ""));
  put(s->fact_context, f, std::string(context != nullptr ? context : ""));
  // A reused slot may hold the arguments of an older fact, and liti_state_put_fact_arg appends, so
  // the lists must be emptied here.
  for (auto* list :
       {&s->arg_start_word, &s->arg_end_word, &s->arg_start_byte, &s->arg_end_byte, &s->arg_label})
    put(*list, f, std::vector<uint32_t>());
  put(s->arg_text, f, std::vector<std::string>());
  put_name(s->fact_name, f, std::string());
  if (s->arg_name.size() <= f) s->arg_name.resize(f + 1);
  s->arg_name[f].clear();
  return f;
}

int liti_state_put_fact_arg(liti_state* s, uint32_t fact, uint32_t label, uint32_t start_word,
                            uint32_t end_word, uint32_t start_byte, uint32_t end_byte,
                            const char* text) {
  if (fact >= s->fact_count) return 0;
  s->arg_start_word[fact].push_back(start_word);
  s->arg_end_word[fact].push_back(end_word);
  s->arg_start_byte[fact].push_back(start_byte);
  s->arg_end_byte[fact].push_back(end_byte);
  s->arg_label[fact].push_back(label);
  s->arg_text[fact].emplace_back(text != nullptr ? text : "");
  if (s->arg_name.size() <= fact) s->arg_name.resize(fact + 1);
  // The count is still the index of the new argument here, so the name slot has to be set before
  // it is raised.
  put_name(s->arg_name[fact], s->fact_arg_count[fact], std::string());
  ++s->fact_arg_count[fact];
  return 1;
}

uint32_t liti_state_put_concept(liti_state* s, uint32_t label, uint32_t start_word,
                                uint32_t end_word, uint32_t start_byte, uint32_t end_byte,
                                const char* text, const char* info, const char* root,
                                const char* canonical) {
  const uint32_t c = s->concept_count++;
  put(s->concept_order, c, c);
  put(s->concept_label, c, label);
  put(s->concept_start_word, c, start_word);
  put(s->concept_end_word, c, end_word);
  put(s->concept_start_byte, c, start_byte);
  put(s->concept_end_byte, c, end_byte);
  put(s->concept_text, c, std::string(text != nullptr ? text : ""));
  put(s->concept_info, c, std::string(info != nullptr ? info : ""));
  put_name(s->concept_name, c, std::string());
  uint32_t r = MV_NONE;
  // Roots are packed, and root_index links to them: if concepts 0 and 2 of three have one, the
  // links are 0, MV_NONE, 1. A null pointer means no root, while an empty string is stored as a
  // root. Canonicals work the same way.
  if (root != nullptr) {
    r = s->root_count++;
    put(s->roots, r, std::string(root));
  }
  put(s->root_index, c, r);
  uint32_t k = MV_NONE;
  if (canonical != nullptr) {
    k = s->canonical_count++;
    put(s->canonicals, k, std::string(canonical));
  }
  put(s->canonical_index, c, k);
  return c;
}

uint32_t liti_state_add_fact(liti_state* s, uint32_t label, uint32_t start_word, uint32_t end_word,
                             uint32_t context_words, uint32_t context_chars, const ti* items) {
  const uint32_t sb = start_byte_of(items, start_word);
  const uint32_t eb = end_byte_of(items, end_word);
  uint32_t cs = sb;
  uint32_t ce = eb;
  const uint32_t n = items->word_count;
  // MV_NONE asks for whole sentences as context. The other checks keep the lookups in
  // word_sentence within the words; if one fails, the character setting below is tried instead.
  if (context_words == MV_NONE && n != 0 && start_word < n && end_word > 0) {
    uint32_t first = start_word;
    const uint32_t sentence = items->word_sentence[start_word];
    while (first > 0 && items->word_sentence[first - 1] == sentence) --first;
    uint32_t last = std::min(end_word - 1, n - 1);
    // The end grows within the sentence of the last word, so a fact that spans two sentences gets
    // both as its context.
    const uint32_t last_sentence = items->word_sentence[last];
    while (last + 1 < n && items->word_sentence[last + 1] == last_sentence) ++last;
    cs = start_byte_of(items, first);
    ce = word_end_ti(last, items);
  } else if (context_words != 0 && context_words != MV_NONE) {
    // With 14 words, a fact over words 10 to 12 and a context of 3 gets words 7 up to 14, because
    // the wanted end of 15 is clamped. A start closer to the front than the context becomes 0
    // instead of wrapping.
    const uint32_t first = start_word > context_words ? start_word - context_words : 0;
    const uint32_t end = std::min(end_word + context_words, n);
    cs = start_byte_of(items, first);
    ce = end_byte_of(items, end);
  } else if (context_chars != 0 && sb != MV_NONE && eb != MV_NONE && n != 0) {
    // Counts bytes and applies only when no word context was taken. For bytes 20 to 27 and a
    // context of 10 the cut runs from 10 to 37, or to the end of the last word if that comes
    // first.
    cs = sb > context_chars ? sb - context_chars : 0;
    ce = std::min(eb + context_chars, word_end_ti(n - 1, items));
  }
  const uint32_t f = liti_state_put_fact(s, label, start_word, end_word, sb, eb,
                                         cut(items, sb, eb).c_str(), cut(items, cs, ce).c_str());
  // Must follow the put call, which blanks the name slot.
  put_name(s->fact_name, f, private_label_text(items, label));
  return f;
}

int liti_state_add_fact_arg(liti_state* s, uint32_t fact, uint32_t label, uint32_t start_word,
                            uint32_t end_word, const ti* items) {
  const uint32_t sb = start_byte_of(items, start_word);
  const uint32_t eb = end_byte_of(items, end_word);
  if (liti_state_put_fact_arg(s, fact, label, start_word, end_word, sb, eb,
                              cut(items, sb, eb).c_str()) == 0)
    return 0;
  // The put call has already raised the count, so the new argument sits at count - 1.
  put_name(s->arg_name[fact], s->fact_arg_count[fact] - 1, private_label_text(items, label));
  return 1;
}

namespace {

std::string info_text(const ti* items, uint32_t info_id) {
  if (info_id == MV_NONE || items->info_strings == nullptr) return {};
  d_string* out = new_d_string(64);
  std::string text;
  if (string_of_id_hash_string(out, info_id, items->info_strings) != MV_NONE)
    text = get_d_string(out);
  free_d_string(out);
  return text;
}

// Shared by the three public forms, which pass null for a root or canonical they do not take.
uint32_t add_concept(liti_state* s, uint32_t label, uint32_t start_word, uint32_t end_word,
                     uint32_t info_id, const ti* items, const char* root, const char* canonical) {
  const uint32_t sb = start_byte_of(items, start_word);
  const uint32_t eb = end_byte_of(items, end_word);
  const uint32_t c =
      liti_state_put_concept(s, label, start_word, end_word, sb, eb, cut(items, sb, eb).c_str(),
                             info_text(items, info_id).c_str(), root, canonical);
  put_name(s->concept_name, c, private_label_text(items, label));
  return c;
}

}  // namespace

uint32_t liti_state_add_concept(liti_state* s, uint32_t label, uint32_t start_word,
                                uint32_t end_word, uint32_t info_id, const ti* items) {
  return add_concept(s, label, start_word, end_word, info_id, items, nullptr, nullptr);
}

uint32_t liti_state_add_concept_canonical(liti_state* s, uint32_t label, uint32_t start_word,
                                          uint32_t end_word, uint32_t info_id, const ti* items,
                                          const char* canonical) {
  return add_concept(s, label, start_word, end_word, info_id, items, nullptr, canonical);
}

uint32_t liti_state_add_concept_root(liti_state* s, uint32_t label, uint32_t start_word,
                                     uint32_t end_word, uint32_t info_id, const ti* items,
                                     const char* root, const char* canonical) {
  return add_concept(s, label, start_word, end_word, info_id, items, root, canonical);
}

int liti_state_merge(liti_state* s, const char*, uint32_t byte_offset, const liti_state* chunk) {
  // Words move by the total of the chunks merged before, bytes by the offset of this piece. With
  // 40 words so far and a piece at byte 300, words 2 to 4 at bytes 10 to 18 become words 42 to 44
  // at bytes 310 to 318. A missing byte position stays MV_NONE.
  const uint32_t w = static_cast<uint32_t>(s->word_offset);
  auto shift = [](uint32_t x, uint32_t by) { return x == MV_NONE ? x : x + by; };
  for (uint32_t f = 0; f < chunk->fact_count; ++f) {
    const uint32_t n = liti_state_put_fact(
        s, chunk->fact_label[f], chunk->fact_start_word[f] + w, chunk->fact_end_word[f] + w,
        shift(chunk->fact_start_byte[f], byte_offset), shift(chunk->fact_end_byte[f], byte_offset),
        chunk->fact_text[f].c_str(), chunk->fact_context[f].c_str());
    if (f < chunk->fact_name.size()) put_name(s->fact_name, n, chunk->fact_name[f]);
    for (uint32_t a = 0; a < chunk->fact_arg_count[f]; ++a) {
      liti_state_put_fact_arg(
          s, n, chunk->arg_label[f][a], chunk->arg_start_word[f][a] + w,
          chunk->arg_end_word[f][a] + w, shift(chunk->arg_start_byte[f][a], byte_offset),
          shift(chunk->arg_end_byte[f][a], byte_offset), chunk->arg_text[f][a].c_str());
      if (f < chunk->arg_name.size() && a < chunk->arg_name[f].size())
        put_name(s->arg_name[n], a, chunk->arg_name[f][a]);
    }
  }
  for (uint32_t c = 0; c < chunk->concept_count; ++c) {
    // Root and canonical links count within the chunk, so the texts are passed on and the put call
    // gives them new links in s.
    const uint32_t r = chunk->root_index[c];
    const uint32_t k = chunk->canonical_index[c];
    const uint32_t made = liti_state_put_concept(
        s, chunk->concept_label[c], chunk->concept_start_word[c] + w,
        chunk->concept_end_word[c] + w, shift(chunk->concept_start_byte[c], byte_offset),
        shift(chunk->concept_end_byte[c], byte_offset), chunk->concept_text[c].c_str(),
        chunk->concept_info[c].c_str(), r == MV_NONE ? nullptr : chunk->roots[r].c_str(),
        k == MV_NONE ? nullptr : chunk->canonicals[k].c_str());
    if (c < chunk->concept_name.size()) put_name(s->concept_name, made, chunk->concept_name[c]);
  }
  // Raised only after all records are copied, so that the next chunk starts where this one ended.
  s->word_offset += chunk->word_offset;
  return 1;
}

int liti_state_sort(liti_state* s) {
  auto sort_order = [](std::vector<uint32_t>& order, uint32_t count,
                       const std::vector<uint32_t>& start, const std::vector<uint32_t>& end) {
    // Orders by start byte, then by end byte: spans 5-9, 0-3 and 5-7 give the order 1, 2, 0. Only
    // the first count entries are sorted, as the list may hold old ones behind them. Records with
    // equal spans may come out in either order, since std::sort is not stable.
    std::sort(order.begin(), order.begin() + count, [&](uint32_t a, uint32_t b) {
      return start[a] != start[b] ? start[a] < start[b] : end[a] < end[b];
    });
  };
  if (s->concept_count != 0)
    sort_order(s->concept_order, s->concept_count, s->concept_start_byte, s->concept_end_byte);
  else if (s->fact_count != 0)
    sort_order(s->fact_order, s->fact_count, s->fact_start_byte, s->fact_end_byte);
  return 1;
}
