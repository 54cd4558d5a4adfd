/*
 * Joins multi-word terms of a list into single tokens on top of another tokenizer. The loader runs
 * each term text through the inner tokenizer and stores the token texts as a path in a tree; the
 * walk then follows that tree over the inner tokens it reads ahead. The functions in kSlots plug
 * this into the general tokenizer interface, with the tree in the tokenizer's impl and the place
 * of a walk in the token's kind_data. Both first_slot and next_slot end in produce, which fills a
 * queue through pull and takes one token or one whole term off its front.
 */
#include "mvtag/multiterm_tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// One term: its token type and its tags in list order.
struct term_entry {
  uint32_t type = 3;
  std::vector<std::string> tags;
};

// The term tree over token texts: node 0 is the root.
struct term_node {
  // Children are indices into nodes, not pointers, because the vector moves its elements as
  // loading adds nodes.
  std::unordered_map<std::string, uint32_t> next;
  // Index into terms, or MV_NONE where the path so far is only the beginning of longer terms.
  uint32_t term = MV_NONE;
};

struct multiterm {
  tokenizer_o* inner = nullptr;  // one reference held
  std::vector<term_node> nodes{1};
  std::vector<term_entry> terms;
};

multiterm* rec(const tokenizer_o* o) { return static_cast<multiterm*>(o->impl); }

// A token of the inner walk, kept while the layer looks ahead.
struct held_token {
  // The fields are copies, because the walk has a single inner token record and each pull fills it
  // again.
  uint32_t start = 0, end = 0;
  uint32_t type = 0, case_class = 0, sentence_end = 0, kind_value = 0, user_value = 0;
  uint8_t is_virtual = 0;
  std::string text;
  std::vector<std::string> values;
};

// A walk: the inner tokenizer's own token record and the tokens read ahead.
struct walk_state {
  tokenizer_o* inner = nullptr;
  token* inner_token = nullptr;
  // Not owned. next_slot compares this address to tell whether a call continues the walk.
  const char* text = nullptr;
  bool started = false, done = false;
  // Number of the next token given out. A merged term counts once, so word numbers are those of
  // the layer, not of the inner tokenizer.
  uint32_t ordinal = 0;
  // The front is the next token to give out; the rest was read while trying longer terms.
  std::deque<held_token> ahead;
};

walk_state* state_of(tokenizer_o* o, token* t) {
  auto* w = static_cast<walk_state*>(t->kind_data);
  if (w == nullptr) {
    // A token record the layer did not make: it gets a walk of its own,
    // released with the record by the layer's free-token slot.
    w = new walk_state();
    t->kind_data = w;
  }
  tokenizer_o* inner = rec(o)->inner;
  if (w->inner != inner) {
    // The old inner token must go back to the tokenizer that made it, so it is freed before
    // w->inner changes.
    if (w->inner_token != nullptr) free_token_tokenizer_o(w->inner, w->inner_token, 0);
    w->inner = inner;
    w->inner_token = new_token_tokenizer_o(inner);
  }
  return w;
}

void release_walk(walk_state* w) {
  if (w == nullptr) return;
  if (w->inner_token != nullptr) free_token_tokenizer_o(w->inner, w->inner_token, 0);
  delete w;
}

// Reads the next inner token into the look-ahead; false at the end.
bool pull(walk_state* w) {
  // Once the inner tokenizer has reported its end it is not called again until first_slot clears
  // done. produce may ask several times after the end, while tokens are still queued.
  if (w->done || w->inner_token == nullptr) return false;
  token* t = w->inner_token;
  const int got = w->started ? next_token_tokenizer_o(w->inner, t, w->text)
                             : first_token_tokenizer_o(w->inner, t, w->text);
  w->started = true;
  if (!got) {
    w->done = true;
    return false;
  }
  held_token h;
  h.start = t->char_start;
  h.end = t->char_end;
  h.type = t->type_id;
  h.case_class = t->case_class;
  h.sentence_end = t->sentence_end;
  h.kind_value = t->kind_value;
  h.user_value = t->user_value;
  h.is_virtual = t->is_virtual;
  h.text = get_text_token(t);
  // A null value becomes an empty string, so the values keep their number and positions.
  for (uint32_t k = 0; k < t->value_count && t->value_at != nullptr; ++k) {
    const char* v = t->value_at(t, k);
    h.values.emplace_back(v != nullptr ? v : "");
  }
  w->ahead.push_back(std::move(h));
  return true;
}

// Replaces the token's values. The count goes up after each stored value, so it agrees with the
// list even when an add fails. A token without a value list can take only an empty set.
bool set_values(token* t, const std::vector<std::string>& values) {
  t->value_count = 0;
  if (t->values == nullptr) return values.empty();
  clear_d_strings(t->values);
  for (const std::string& v : values) {
    if (!add_d_strings(t->values, v.c_str())) return false;
    ++t->value_count;
  }
  return true;
}

// The next token of the walk into t: the longest term of two or more tokens
// at the walk's place, else the inner tokenizer's next token.
int produce(tokenizer_o* o, token* t) {
  walk_state* w = state_of(o, t);
  if (w->ahead.empty() && !pull(w)) return 0;
  const multiterm* m = rec(o);
  // The search remembers the last complete term and may read past it. With the terms "new york"
  // and "new york city hall" and the text "new york city map", i=1 sets best to 1, i=2 reaches a
  // node without a term and i=3 finds no child. Tokens 0 and 1 are merged; "city" and "map" stay
  // queued for the next calls.
  uint32_t node = 0, best = 0, best_term = MV_NONE;
  for (size_t i = 0;; ++i) {
    // Tokens left from an earlier look-ahead are tried first, and the inner tokenizer is read only
    // past them. The end of the text just ends the search, keeping the best term found.
    if (i >= w->ahead.size() && !pull(w)) break;
    const auto& next = m->nodes[node].next;
    const auto it = next.find(w->ahead[i].text);
    if (it == next.end()) break;
    node = it->second;
    // best is the index of the term's last token, not a length, hence the + 1 when the tokens are
    // erased below.
    if (i > 0 && m->nodes[node].term != MV_NONE) {
      best = static_cast<uint32_t>(i);
      best_term = m->nodes[node].term;
    }
  }
  // This reference points into the queue, so everything needed from it is read before the pop or
  // erase.
  const held_token& first = w->ahead.front();
  t->char_start = first.start;
  t->word_start = t->word_end = w->ordinal++;
  t->case_class = first.case_class;
  t->kind_value = first.kind_value;
  t->user_value = first.user_value;
  bool ok;
  if (best_term == MV_NONE) {
    t->char_end = first.end;
    t->type_id = first.type;
    t->sentence_end = first.sentence_end;
    t->is_virtual = first.is_virtual;
    ok = set_bytes_d_string(t->text, first.text.data(), first.text.size()) != 0 &&
         set_values(t, first.values);
    w->ahead.pop_front();
  } else {
    const held_token& last = w->ahead[best];
    t->char_end = last.end;
    t->type_id = m->terms[best_term].type;
    t->sentence_end = last.sentence_end;
    t->is_virtual = 0;
    // The text is cut from the source by offsets, so whatever lies between the tokens, such as a
    // space, becomes part of the term. A single token keeps the text the inner tokenizer gave it
    // instead.
    ok = set_text_range_token(t, w->text, first.start, last.end) != 0 &&
         set_values(t, m->terms[best_term].tags);
    w->ahead.erase(w->ahead.begin(), w->ahead.begin() + best + 1);
  }
  return ok ? 1 : 0;
}

// Drops what an earlier walk left behind, so a token record can be reused after a walk that
// stopped midway. With started false, the next pull asks the inner tokenizer for its first token.
int first_slot(tokenizer_o* o, token* t, const char* text) {
  walk_state* w = state_of(o, t);
  w->text = text;
  w->started = w->done = false;
  w->ordinal = 0;
  w->ahead.clear();
  return produce(o, t);
}

int next_slot(tokenizer_o* o, token* t, const char* text) {
  walk_state* w = state_of(o, t);
  // A fresh record has a null text, so a walk may also begin with this call. The addresses are
  // compared, not the contents: new text in the same buffer has to be started through first_slot.
  if (w->text != text) return first_slot(o, t, text);
  return produce(o, t);
}

// The layer writes the tokenizer under it.
int write_slot(tokenizer_o* o, FILE* stream) { return write_tokenizer_o(rec(o)->inner, stream); }

token* new_token_slot(tokenizer_o* o) {
  token* t = new_token();
  if (t == nullptr) return nullptr;
  auto* w = new walk_state();
  t->kind_data = w;
  w->inner = rec(o)->inner;
  w->inner_token = new_token_tokenizer_o(w->inner);
  if (w->inner_token == nullptr) {
    release_walk(w);
    // The walk is already gone, so the record must not keep a pointer to it when it is freed.
    t->kind_data = nullptr;
    free_token(t, 0);
    return nullptr;
  }
  return t;
}

void free_token_slot(tokenizer_o*, token* t, int32_t owner) {
  // The walk stays until ref_release_owned lets the record go, since another holder may still be
  // using it.
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  release_walk(static_cast<walk_state*>(t->kind_data));
  t->kind_data = nullptr;
  free_token(t, owner);
}

// Copies the token with its values (the tagger's sentences keep copies).
void copy_token_slot(tokenizer_o*, token* d, const token* s) {
  copy_token(d, s);
  // The values are all read from s before set_values clears the list of d.
  std::vector<std::string> values;
  for (uint32_t k = 0; k < s->value_count && s->value_at != nullptr; ++k) {
    const char* v = s->value_at(s, k);
    values.emplace_back(v != nullptr ? v : "");
  }
  set_values(d, values);
}

// Case handling belongs to the inner tokenizer. This slot and the next three pass the call on,
// with the inner tokenizer in place of the layer as the object.
case_semantic* get_case_semantic_slot(tokenizer_o* o) {
  tokenizer_o* inner = rec(o)->inner;
  return inner->get_case_semantic(inner);
}
void set_case_semantic_slot(tokenizer_o* o, case_semantic* cs) {
  tokenizer_o* inner = rec(o)->inner;
  if (inner->set_case_semantic != nullptr) inner->set_case_semantic(inner, cs);
}
int has_case_classifier_slot(tokenizer_o* o) {
  tokenizer_o* inner = rec(o)->inner;
  return inner->has_case_classifier(inner);
}
token* classify_case_slot(tokenizer_o* o, token* t) {
  tokenizer_o* inner = rec(o)->inner;
  return inner->classify_case(inner, t);
}

void set_owner_slot(tokenizer_o* o, int32_t owner, int force) {
  // An owner that is already set stays unless force is given. The inner tokenizer's owner is not
  // touched.
  if (!force && o->owner != 0) return;
  o->owner = owner;
}

void free_slot(tokenizer_o* o, int32_t owner) {
  // The callback gives back the inner reference taken in new_multiterm_tokenizer before it deletes
  // the tree.
  release_tokenizer_o_default(o, owner, [](void* impl, int32_t) {
    auto* m = static_cast<multiterm*>(impl);
    if (m == nullptr) return;
    free_tokenizer_o(m->inner, 0);
    delete m;
  });
}

constexpr tokenizer_slots kSlots = {
    .first_token = first_slot,
    .next_token = next_slot,
    .write = write_slot,
    .free = free_slot,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
    .get_case_semantic = get_case_semantic_slot,
    .set_case_semantic = set_case_semantic_slot,
    .has_case_classifier = has_case_classifier_slot,
    .classify_case = classify_case_slot,
    .set_owner = set_owner_slot,
    .copy_token = copy_token_slot,
};

// The line's parts: text, type (3 when missing or 0) and tag (empty: none).
void split_line(const std::string& line, std::string* text, uint32_t* type, std::string* tag) {
  // "New York:5:NP" gives the text "New York", type 5 and tag ":NP". In "New York::NP" the number
  // is empty and reads as 0, so the type is 3. The first colon ends the text, so a term cannot
  // contain one.
  const size_t c1 = line.find(':');
  *text = line.substr(0, c1);
  *type = 3;
  tag->clear();
  if (c1 == std::string::npos) return;
  const size_t c2 = line.find(':', c1 + 1);
  const std::string number =
      line.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  *type = static_cast<uint32_t>(strtoul(number.c_str(), nullptr, 10));
  if (*type == 0) *type = 3;
  // The tag keeps its colon, as the tagger's tag names do (":NP").
  if (c2 != std::string::npos) *tag = line.substr(c2);
}

}  // namespace

tokenizer_o* new_multiterm_tokenizer(tokenizer_o* inner) {
  if (inner == nullptr) return nullptr;
  auto* m = new multiterm();
  tokenizer_o* o = new_tokenizer_o_with_slots(nullptr, MULTITERM_TOKENIZER_KIND, m, kSlots);
  if (o == nullptr) {
    delete m;
    return nullptr;
  }
  // Taken only once the layer exists, so the failure path above leaves the inner tokenizer's count
  // as it was.
  incref_tokenizer_o(inner);
  m->inner = inner;
  return o;
}

tokenizer_o* inner_multiterm_tokenizer(const tokenizer_o* layer) {
  // The kind is checked before rec, whose cast holds only for an impl made by this layer.
  if (layer == nullptr || layer->kind != MULTITERM_TOKENIZER_KIND) return nullptr;
  return rec(layer)->inner;
}

uint32_t term_count_multiterm_tokenizer(const tokenizer_o* layer) {
  if (layer == nullptr || layer->kind != MULTITERM_TOKENIZER_KIND) return 0;
  return static_cast<uint32_t>(rec(layer)->terms.size());
}

int load_terms_multiterm_tokenizer(tokenizer_o* layer, const char* path) {
  if (layer == nullptr || layer->kind != MULTITERM_TOKENIZER_KIND || path == nullptr) return 0;
  file_own f(fopen(path, "rb"));
  if (f == nullptr) return 0;
  tokenizer_o* inner = rec(layer)->inner;
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  token* t = new_token_tokenizer_o(inner);
  if (line == nullptr || t == nullptr) {
    free_token_tokenizer_o(inner, t, 0);
    return 0;
  }
  // The new tree is built aside and moved into the layer at the end, so the old terms stay in use
  // until the whole list is read.
  std::vector<term_node> nodes(1);
  std::vector<term_entry> terms;
  std::string text, tag;
  uint32_t type = 3;
  while (fgets_bom_d_string(line.get(), f.get())) {
    split_line(std::string(get_d_string(line.get()), length_d_string(line.get())), &text, &type,
               &tag);
    // The term's path: its tokens under the inner tokenizer.
    uint32_t node = 0, count = 0;
    // With an empty tree, "new york" adds node 1 for "new" and node 2 for "york". A later "new
    // jersey" goes through node 1 again and adds only node 3.
    for (int more = first_token_tokenizer_o(inner, t, text.c_str()); more;
         more = next_token_tokenizer_o(inner, t, text.c_str()), ++count) {
      const std::string word = get_text_token(t);
      const auto it = nodes[node].next.find(word);
      if (it != nodes[node].next.end()) {
        node = it->second;
      } else {
        // The index is taken and linked before emplace_back, which may move all nodes and end the
        // life of references into them.
        const auto added = static_cast<uint32_t>(nodes.size());
        nodes[node].next.emplace(word, added);
        nodes.emplace_back();
        node = added;
      }
    }
    // Nodes added for a skipped line stay in the tree without a term, so the walk can pass them
    // but never merges there.
    if (count < 2) continue;
    if (nodes[node].term == MV_NONE) {
      nodes[node].term = static_cast<uint32_t>(terms.size());
      terms.push_back({type, {}});
    }
    std::vector<std::string>& tags = terms[nodes[node].term].tags;
    // A tag repeated for the same term is kept once. A line without a tag still makes the term,
    // which is then merged with no values.
    bool seen = false;
    for (const std::string& g : tags) seen = seen || g == tag;
    if (!tag.empty() && !seen) tags.push_back(tag);
  }
  free_token_tokenizer_o(inner, t, 0);
  multiterm* m = rec(layer);
  m->nodes = std::move(nodes);
  m->terms = std::move(terms);
  return 1;
}
