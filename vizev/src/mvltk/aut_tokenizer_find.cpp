// Token finding of the automaton tokenizer and its tokenizer-object slots.
//
// A token is found in up to seven steps: base match (longest match, or the
// marking search in capture mode), known-term merging, splitting, cutting,
// skipping type-1 tokens, normalizing, case classification. Every piece of
// walk state lives in the token (its kind record), so a record serves any
// number of walks at once.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fsobject.h"
#include "mvltk/aut_tokenizer.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"
#include "mvuni/utf8_utf16.h"

// Walks a text token by token with the automata and tables of an aut_tokenizer record. The first
// and next functions lead to first_impl and next_impl, which place a token with find_base or
// continue_split and pass it to finish; a token refused there makes the loop go on. The record is
// only read, while position, pending split and look-ahead stay in the token, so a walk must start
// with a first call and continue with the same token, text and limit. The last part adapts these
// functions to the slot table of tokenizer_o.
void release_known_aut_tokenizer(aut_tokenizer* a);

namespace {

constexpr uint32_t kNone = AUT_TOKENIZER_NONE;
// Labels that stand for the opening and closing of a capture group in the automaton; following
// them reads no text.
constexpr uint32_t kGroupOpen = 17;
constexpr uint32_t kGroupClose = 18;
constexpr uint32_t kSkipType = 1;
// A match of this type is not lengthened by a later match of the same type, see plain_match.
constexpr uint32_t kNoExtendType = 5;

// The bytes a walk may read: up to the first NUL or the limit.
struct text_view {
  const uint8_t* p;
  uint32_t limit;
  // The limit is tested first, so the byte at the limit is never read.
  bool has(uint32_t pos) const { return pos < limit && p[pos] != 0; }
};

// Reads an automaton either directly (AT_DIR_13: a state is its base) or
// through the finite-state operations (a transition buffer per walk).
class walker {
 public:
  // The automaton is borrowed and must outlive the walker; only the transition buffer is owned.
  // With a null automaton, or one offering no buffer, usable() is false and the walker must not be
  // used.
  explicit walker(FSOBJECT* f) : fso_(f) {
    if (f != nullptr && f->type == AT_DIR_13_TAG && f->underlying != nullptr) {
      dir_ = static_cast<const AT_DIR_13*>(f->underlying);
    } else if (f != nullptr && f->getTransX != nullptr) {
      buf_ = f->getTransX(f);
    }
  }
  ~walker() {
    if (buf_ != nullptr) fso_->freeTransX(fso_, buf_);
  }
  // A copy would free the same transition buffer twice.
  walker(const walker&) = delete;
  walker& operator=(const walker&) = delete;

  bool usable() const { return dir_ != nullptr || buf_ != nullptr; }

  // The state reached from state on label, or kNone.
  uint32_t next(uint32_t state, uint32_t label) const {
    if (dir_ != nullptr) {
      const AT_DIR_13* d = dir_;
      // The filler and end bytes mark cells and are never text transitions, so a text byte equal
      // to one fails here. The size test comes before the subtraction, which would wrap below 256,
      // and together they keep state + label inside the arrays.
      if (label >= 256 || label == d->filler || label == d->end || d->size < 256 ||
          state > d->size - 256)
        return kNone;
      // A state's transitions lie at its base plus the label, shared with other states' cells.
      // State 300 on byte 97 looks at cell 397, and the transition exists only if that cell is
      // checked with 97.
      uint32_t c = state + label;
      return d->check[c] == label ? value_at_dir_13(d, c) : kNone;
    }
    if (buf_ == nullptr || fso_->firstTransLetX(fso_, buf_, state, label, 0) == nullptr)
      return kNone;
    // Reads the target from the buffer that firstTransLetX has just filled, so the two calls must
    // stay together.
    return fso_->arrStateX(fso_, buf_);
  }
  // The state's type, 0 when not final.
  uint32_t type(uint32_t state) const {
    if (dir_ != nullptr) {
      const AT_DIR_13* d = dir_;
      if (d->size < 256 || state > d->size - 256) return 0;
      // A final state keeps its type in the cell of the end marker, as if it were one more
      // transition.
      uint32_t c = state + d->end;
      if (d->check[c] != d->end) return 0;
      uint32_t v = value_at_dir_13(d, c);
      return v == kNone ? 0 : v;
    }
    uint32_t v = fso_->stateType(fso_, state);
    return v == kNone ? 0 : v;
  }

 private:
  FSOBJECT* fso_;
  const AT_DIR_13* dir_ = nullptr;
  fso_trans_buf* buf_ = nullptr;
};

// Walk state kept in a token of this kind.
struct aut_token_state {
  uint32_t split_entry = kNone;  // entry being split, or none
  uint32_t split_part = 0;
  uint32_t split_end = 0;  // end of the unsplit token
  d_string* work = nullptr;
  d_string* scratch = nullptr;
  // Capture-mode search: pending triples, the persistent lists of open
  // groups and captures they share, and the triples already explored.
  struct triple {
    // pos is the next byte to read; mark is the last byte the token keeps once the end mark was
    // passed, or none.
    uint32_t pos, state, mark;
    // Heads of linked lists in the node vectors, -1 when empty. Indexes are used because the
    // vectors may move their contents as they grow.
    int32_t groups, captures;
  };
  struct node {
    // For a capture, the first byte and the one after the last. For an open group only a is used.
    uint32_t a, b;
    int32_t prev;
  };
  std::vector<triple> stack;
  std::vector<node> group_nodes;
  std::vector<node> capture_nodes;
  std::unordered_set<uint64_t> seen;
  std::vector<node> winner_captures;
  // The plain base match found by the known-term look-ahead right after a
  // token: the next token's search from the same place reuses it.
  const uint8_t* ahead_text = nullptr;
  uint32_t ahead_from = 0, ahead_limit = 0;
  bool ahead_found = false;
  uint32_t ahead_start = 0, ahead_end = 0, ahead_type = 0;
};

aut_token_state* state_of(token* t) { return static_cast<aut_token_state*>(t->kind_data); }

struct base_match {
  // Both positions are inclusive, unlike the end of a capture node.
  uint32_t start, end, type;
  int32_t captures;  // head of the winning path's captures (capture mode)
};

// Step 1, plain mode: longest match from `pos`, skipping bytes that start
// no match.
bool plain_match(const walker& w, const text_view& tv, uint32_t pos, base_match* m) {
  for (;;) {
    while (tv.has(pos) && w.next(0, tv.p[pos]) == kNone) ++pos;
    if (!tv.has(pos)) return false;
    uint32_t s = 0, best_type = 0, best_end = 0;
    for (uint32_t i = pos; tv.has(i); ++i) {
      s = w.next(s, tv.p[i]);
      if (s == kNone) break;
      uint32_t ty = w.type(s);
      if (ty == 0) continue;
      // With final states of type 5 after one and after two bytes, the token is one byte long. If
      // the second were of type 3, the match would go on and give two bytes of type 3.
      if (best_type == kNoExtendType && ty == kNoExtendType) break;
      best_type = ty;
      best_end = i;
    }
    if (best_type != 0) {
      *m = {pos, best_end, best_type, -1};
      return true;
    }
    // A path began here but reached no final state, so the search moves on by a single byte.
    ++pos;
  }
}

// Step 1, capture mode: a depth-first search over (position, state, end
// mark) triples; each triple is explored once. Captures are recorded per
// path, and those of the winning candidate are kept.
bool capture_match(const walker& w, const aut_tokenizer* a, const text_view& tv, uint32_t pos,
                   aut_token_state* st, base_match* m) {
  using triple = aut_token_state::triple;
  for (;;) {
    while (tv.has(pos) && w.next(0, tv.p[pos]) == kNone) ++pos;
    if (!tv.has(pos)) return false;
    uint32_t start = pos;
    st->stack.clear();
    st->group_nodes.clear();
    st->capture_nodes.clear();
    st->seen.clear();
    bool have = false;
    uint32_t best_end = 0, best_mark = kNone, best_type = 0;
    int32_t best_captures = -1;
    // Pending triples are taken from the end, so the byte transition, pushed last, is followed
    // before the group and mark transitions of the same state.
    st->stack.push_back({start, 0, kNone, -1, -1});
    while (!st->stack.empty()) {
      triple x = st->stack.back();
      st->stack.pop_back();
      // The group and capture lists are not part of the key, so the first path to reach a triple
      // decides which captures it carries. Skipping known keys also ends loops made of labels that
      // read no text.
      uint64_t key = (uint64_t{x.pos - start} << 40) ^ (uint64_t{x.state} << 16) ^
                     (x.mark == kNone ? 0xFFFFu : (x.pos - x.mark) & 0xFFFFu);
      if (!st->seen.insert(key).second) continue;
      // A match must have read at least one byte; an accepting start state alone gives no token.
      if (x.pos > start) {
        uint32_t ty = w.type(x.state);
        if (ty != 0) {
          uint32_t end = x.pos - 1;
          // The longest reading wins, and of equal ones the later explored. One byte less is also
          // enough for a path without an end mark against a best one with it: a best end of 7
          // marked at 5 loses to an unmarked end of 6.
          if (!have || end >= best_end ||
              (best_end == end + 1 && best_mark != kNone && x.mark == kNone)) {
            have = true;
            best_end = end;
            best_mark = x.mark;
            best_type = ty;
            best_captures = x.captures;
          }
        }
      }
      // Opening a group keeps the position and puts it on the path's list. The old list is left
      // intact for the other pending triples that share it.
      uint32_t n = w.next(x.state, kGroupOpen);
      if (n != kNone) {
        st->group_nodes.push_back({x.pos, 0, x.groups});
        st->stack.push_back(
            {x.pos, n, x.mark, static_cast<int32_t>(st->group_nodes.size() - 1), x.captures});
      }
      // At most one end mark per path. Bytes read after it still have to match but do not belong
      // to the token. An end_mark of 0 means the automaton has none.
      if (x.pos > start && x.mark == kNone && a->end_mark != 0) {
        n = w.next(x.state, a->end_mark);
        if (n != kNone) st->stack.push_back({x.pos, n, x.pos - 1, x.groups, x.captures});
      }
      if (x.pos > start) {
        n = w.next(x.state, kGroupClose);
        if (n != kNone) {
          int32_t groups = x.groups, captures = x.captures;
          // A close without an open group is still followed, only without a capture. A group that
          // read nothing is closed but not recorded.
          if (groups >= 0) {
            uint32_t opened = st->group_nodes[static_cast<size_t>(groups)].a;
            groups = st->group_nodes[static_cast<size_t>(groups)].prev;
            if (opened < x.pos) {
              st->capture_nodes.push_back({opened, x.pos, captures});
              captures = static_cast<int32_t>(st->capture_nodes.size() - 1);
            }
          }
          st->stack.push_back({x.pos, n, x.mark, groups, captures});
        }
      }
      if (tv.has(x.pos)) {
        n = w.next(x.state, tv.p[x.pos]);
        if (n != kNone) st->stack.push_back({x.pos + 1, n, x.mark, x.groups, x.captures});
      }
    }
    if (have) {
      m->start = start;
      // The length that won may include bytes after the end mark; the token itself stops at the
      // mark.
      m->end = best_mark != kNone ? best_mark : best_end;
      if (m->end < start) m->end = start;
      m->type = best_type;
      // Copied out, newest first, because the node vectors are cleared by the next search.
      st->winner_captures.clear();
      for (int32_t c = best_captures; c >= 0; c = st->capture_nodes[static_cast<size_t>(c)].prev)
        st->winner_captures.push_back(st->capture_nodes[static_cast<size_t>(c)]);
      m->captures = best_captures;
      return true;
    }
    pos = start + 1;
  }
}

bool base(const walker& w, const aut_tokenizer* a, const text_view& tv, uint32_t pos,
          aut_token_state* st, base_match* m) {
  return a->capture_mode == 0 ? plain_match(w, tv, pos, m) : capture_match(w, a, tv, pos, st, m);
}

// Walks bytes [from, to] of the text from state s; kNone when one fails.
uint32_t walk_bytes(const walker& w, uint32_t s, const uint8_t* p, uint32_t from, uint32_t to) {
  // Both ends are inclusive, and a failed state ends the walk at once, so callers need to test
  // only the result.
  for (uint32_t i = from; i <= to && s != kNone; ++i) s = w.next(s, p[i]);
  return s;
}

// Puts the known term's value texts into the token's extra text.
bool set_term_values(token* t, const aut_tokenizer* a, uint32_t term) {
  // The values are stored one after another, each with its NUL, and closed by one more NUL: ":a"
  // and ":b" become 7 bytes. The count goes into kind_words[0], which term_value_aut_tokenizer
  // relies on to stay within them.
  d_string* x = t->extra_text;
  clear_d_string(x);
  uint32_t count = 0;
  for (uint32_t at = a->value_starts[term];
       at < a->value_length && static_cast<uint32_t>(a->value_lists[at]) != kNone; ++at) {
    const char* v = get_static_d_strings(static_cast<uint32_t>(a->value_lists[at]), a->value_texts);
    // A missing text is stored as an empty one, so that the count and the positions of the other
    // values stay right.
    if (v == nullptr) v = "";
    if (!cat_bytes_d_string(x, v, std::strlen(v) + 1)) return false;
    ++count;
  }
  if (!cat_bytes_d_string(x, "", 1)) return false;
  t->kind_words[0] = count;
  return true;
}

void clear_term_values(token* t) {
  if (t->extra_text != nullptr) clear_d_string(t->extra_text);
  t->kind_words[0] = 0;
}

// Steps 1 and 2 from `pos`: fills the token's span, text and type.
bool find_base(token* t, const aut_tokenizer* a, const text_view& tv, uint32_t pos, uint32_t word) {
  aut_token_state* st = state_of(t);
  walker w(a->token_fso);
  if (!w.usable()) return false;
  base_match m{};
  // The stored match is reused only for the same text pointer, start and limit. If a merge or a
  // cut moved the token's end, the start differs and the search runs again.
  bool reuse = a->capture_mode == 0 && st->ahead_text == tv.p && st->ahead_from == pos &&
               st->ahead_limit == tv.limit;
  // Used once at most: whatever the comparison said, the stored result is dropped here.
  st->ahead_text = nullptr;
  if (reuse) {
    // The look-ahead already found that no token follows, so the walk ends without searching
    // again.
    if (!st->ahead_found) return false;
    m = {st->ahead_start, st->ahead_end, st->ahead_type, -1};
  } else if (!base(w, a, tv, pos, st, &m)) {
    return false;
  }
  t->char_start = m.start;
  t->char_end = m.end;
  t->type_id = m.type;
  t->case_class = CASE_STR_UNKNOWN;
  t->sentence_end = 0;
  t->is_virtual = 0;
  t->word_start = t->word_end = word;
  t->value_count = 0;
  if (t->values != nullptr) clear_d_strings(t->values);
  clear_term_values(t);
  if (a->capture_mode != 0 && t->values != nullptr) {
    // Captures in the order they closed.
    for (size_t i = st->winner_captures.size(); i-- > 0;) {
      // The token's text serves as a scratch buffer for each capture, so the token's own text has
      // to be set after this loop. The capture end is exclusive, hence the - 1: a capture of 3 to
      // 6 takes bytes 3 to 5.
      const auto& c = st->winner_captures[i];
      if (!set_text_range_token(t, reinterpret_cast<const char*>(tv.p), c.a, c.b - 1) ||
          !add_d_strings(t->values, get_d_string(t->text)))
        return false;
      ++t->value_count;
    }
  }
  if (!set_text_range_token(t, reinterpret_cast<const char*>(tv.p), m.start, m.end)) return false;
  if (a->known_fso == nullptr) return true;

  // Step 2: merge a known term.
  walker k(a->known_fso);
  if (!k.usable()) return true;
  // Spells the token's own bytes from the root. Failure means that no term begins with this token,
  // and the loop below is not entered.
  uint32_t s = walk_bytes(k, 0, tv.p, m.start, m.end);
  uint32_t term = kNone, term_end = 0;
  if (s != kNone) {
    uint32_t ty = k.type(s);
    if (ty != 0 && ty - 1 < a->known_count) {
      term = ty - 1;
      term_end = m.end;
    }
  }
  uint32_t prev_end = m.end;
  // Adds one following base match at a time for as long as the text spells the beginning of some
  // term. The last complete term seen is remembered, so a longer attempt that fails falls back to
  // it.
  while (s != kNone) {
    base_match n{};
    // The look-ahead tokens are plain base matches; their captures are
    // not the token's.
    std::vector<aut_token_state::node> kept;
    if (a->capture_mode != 0) kept.swap(st->winner_captures);
    bool got = base(w, a, tv, prev_end + 1, st, &n);
    if (a->capture_mode != 0) kept.swap(st->winner_captures);
    // Only the first look-ahead is kept, since it starts where the next token's search will start
    // if nothing is merged. In capture mode it is not kept, as its captures would be missing.
    if (prev_end == m.end && a->capture_mode == 0) {
      st->ahead_text = tv.p;
      st->ahead_from = prev_end + 1;
      st->ahead_limit = tv.limit;
      st->ahead_found = got;
      st->ahead_start = n.start;
      st->ahead_end = n.end;
      st->ahead_type = n.type;
    }
    if (!got) break;
    // The same separator that joins the tokens in the stored keys. Bytes skipped between two
    // matches are not part of the key, so the spacing there does not matter.
    s = k.next(s, '/');
    s = s == kNone ? kNone : walk_bytes(k, s, tv.p, n.start, n.end);
    if (s == kNone) break;
    prev_end = n.end;
    uint32_t ty = k.type(s);
    if (ty != 0 && ty - 1 < a->known_count) {
      term = ty - 1;
      term_end = n.end;
    }
  }
  if (term == kNone) return true;
  t->char_end = term_end;
  t->type_id = static_cast<uint32_t>(a->known_types[term]);
  // The merged text is the whole stretch of input, including whatever lies between its tokens.
  if (!set_text_range_token(t, reinterpret_cast<const char*>(tv.p), m.start, term_end))
    return false;
  return set_term_values(t, a, term);
}

// Text of part `index` into the token's text.
bool part_text(token* t, const aut_tokenizer* a, uint32_t index) {
  clear_d_string(t->text);
  // The text comes from the split list and not from the input, so it may differ from the bytes of
  // the span.
  string_of_id_alph_o(a->part_alph, t->text, static_cast<uint32_t>(a->part_labels[index]));
  return true;
}

uint32_t clamp_add(uint32_t base, int32_t offset, uint32_t lo, uint32_t hi) {
  // Computed in 64 bits so that neither a negative offset nor a large sum wraps. Base 10 with
  // offset 20 and upper bound 14 gives 14; offset -3 with lower bound 10 gives 10.
  int64_t v = int64_t{base} + offset;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<uint32_t>(v);
}

// Step 3: starts splitting the token when its text is a split entry.
void start_split(token* t, const aut_tokenizer* a) {
  // The whole text has to spell an entry. Nothing in the token changes until that is certain, and
  // a split already under way is left alone.
  aut_token_state* st = state_of(t);
  if (a->split_fso == nullptr || st->split_entry != kNone) return;
  walker w(a->split_fso);
  if (!w.usable()) return;
  const auto* p = reinterpret_cast<const uint8_t*>(get_d_string(t->text));
  uint32_t s = 0;
  for (; *p != 0 && s != kNone; ++p) s = w.next(s, *p);
  if (s == kNone) return;
  uint32_t ty = w.type(s);
  if (ty == 0 || ty > a->split_count) return;
  uint32_t entry = ty - 1;
  uint32_t first = a->split_first[entry];
  st->split_entry = entry;
  st->split_part = 0;
  // Kept because char_end now shrinks to the first part; the later parts and the end of the last
  // one are measured against it.
  st->split_end = t->char_end;
  part_text(t, a, first);
  t->char_start = clamp_add(t->char_start, a->part_offsets[first], t->char_start, st->split_end);
  if (a->split_parts[entry] >= 2) {
    // The span is estimated from the length of the part's text and capped at the token's end.
    // "can't" at bytes 10 to 14 with the parts "ca" and "n't:2" gives 10 to 11 first, then 12 to
    // 14.
    uint64_t len = length_d_string(t->text);
    uint64_t end = t->char_start + (len == 0 ? 0 : len - 1);
    t->char_end = static_cast<uint32_t>(end < st->split_end ? end : st->split_end);
  }
}

// The next part of the entry being split.
void continue_split(token* t, const aut_tokenizer* a) {
  aut_token_state* st = state_of(t);
  uint32_t entry = st->split_entry;
  ++st->split_part;
  uint32_t index = a->split_first[entry] + st->split_part;
  part_text(t, a, index);
  // The offset counts from the start of the previous part, not of the whole token. With that start
  // as lower bound, parts never move backwards.
  t->char_start = clamp_add(t->char_start, a->part_offsets[index], t->char_start, st->split_end);
  // The last part takes all that remains, so the next search starts after the unsplit token even
  // if the part texts are shorter.
  if (st->split_part + 1 >= static_cast<uint32_t>(a->split_parts[entry])) {
    t->char_end = st->split_end;
  } else {
    uint64_t len = length_d_string(t->text);
    uint64_t end = t->char_start + (len == 0 ? 0 : len - 1);
    t->char_end = static_cast<uint32_t>(end < st->split_end ? end : st->split_end);
  }
  // Parts count as separate words. The type is not set here and carries over from the part before.
  ++t->word_start;
  ++t->word_end;
  clear_term_values(t);
}

bool splitting_more(const token* t, const aut_tokenizer* a) {
  const auto* st = static_cast<const aut_token_state*>(t->kind_data);
  // False on the last part as well, which sends next_impl back to searching the text.
  return st->split_entry != kNone && a->split_fso != nullptr &&
         st->split_part + 1 < static_cast<uint32_t>(a->split_parts[st->split_entry]);
}

// Step 6.
void normalize(token* t, const aut_tokenizer* a) {
  if (a->transducer == nullptr) return;
  aut_token_state* st = state_of(t);
  // On kNone the text stays as it is. The span is not touched either way, so after this step the
  // text may no longer have the length of the span.
  if (apply_trans_to_string_fso(st->work, get_d_string(t->text), a->transducer, 0, 1,
                                st->scratch) != kNone)
    copy_d_string(t->text, get_d_string(st->work));
}

// Steps 4 to 7 after a token was placed; false when it is to be skipped.
bool finish(token* t, const aut_tokenizer* a) {
  // Cutting comes first because it can change the type, and so decide whether the token is
  // skipped. It also compares the text before normalizing, while case classification sees the
  // result after it.
  cut_token_aut_tokenizer(a, t);
  if (t->type_id == kSkipType) return false;
  normalize(t, a);
  if (a->case_map != nullptr) classify_case_aut_tokenizer(a, t);
  return true;
}

int next_impl(token* t, const aut_tokenizer* a, const text_view& tv) {
  aut_token_state* st = state_of(t);
  for (;;) {
    if (splitting_more(t, a)) {
      continue_split(t, a);
    } else {
      // Must be reset before start_split, which does nothing while an entry is still set.
      st->split_entry = kNone;
      // The search begins right after the last span, so bytes removed by a cut are read again as
      // part of the next token. Skipped tokens use up a word number too.
      if (!find_base(t, a, tv, t->char_end + 1, t->word_start + 1)) return 0;
      start_split(t, a);
    }
    // Counts the tokens placed, including those that finish then skips.
    ++t->kind_value;
    if (finish(t, a)) return 1;
  }
}

int first_impl(token* t, const aut_tokenizer* a, const text_view& tv) {
  if (t == nullptr || a == nullptr || t->kind_data == nullptr) return 0;
  aut_token_state* st = state_of(t);
  // Clears what an earlier, perhaps unfinished, walk left in the token; without it, its pending
  // split parts would appear in the new text.
  st->split_entry = kNone;
  st->ahead_text = nullptr;  // a new walk: the text may be new too
  t->kind_value = 0;
  if (!find_base(t, a, tv, 0, 0)) return 0;
  start_split(t, a);
  if (finish(t, a)) return 1;
  return next_impl(t, a, tv);
}

}  // namespace

// The limit is a byte count from the start of text; a NUL before it ends the text earlier.
int first_token_count_aut_tokenizer(token* t, const aut_tokenizer* a, const char* text,
                                    uint32_t limit) {
  return first_impl(t, a, {reinterpret_cast<const uint8_t*>(text), limit});
}
// Continues from the span held in the token, so text must be the same start pointer as in the
// first call, not the rest of the text.
int next_token_count_aut_tokenizer(token* t, const aut_tokenizer* a, const char* text,
                                   uint32_t limit) {
  if (t == nullptr || a == nullptr || t->kind_data == nullptr) return 0;
  return next_impl(t, a, {reinterpret_cast<const uint8_t*>(text), limit});
}
int first_token_aut_tokenizer(token* t, const aut_tokenizer* a, const char* text) {
  // The largest limit leaves the terminating NUL as the end of the text.
  return first_token_count_aut_tokenizer(t, a, text, UINT32_MAX);
}
int next_token_aut_tokenizer(token* t, const aut_tokenizer* a, const char* text) {
  return next_token_count_aut_tokenizer(t, a, text, UINT32_MAX);
}

// Looks for the first place where a listed sequence occurs and takes the shortest sequence found
// there. At the start of the text the token becomes that sequence, with its type; further on the
// token ends before it and keeps its own type. With "," listed, "abc,d" is cut to "abc", and
// ",abc" to ",".
token* cut_token_aut_tokenizer(const aut_tokenizer* a, token* t) {
  if (a->cut_fso == nullptr) return t;
  walker w(a->cut_fso);
  if (!w.usable()) return t;
  const auto* p = reinterpret_cast<const uint8_t*>(get_d_string(t->text));
  uint32_t len = static_cast<uint32_t>(length_d_string(t->text));
  for (uint32_t cs = 0; cs < len; ++cs) {
    uint32_t s = w.next(0, p[cs]);
    uint32_t i = cs;
    while (s != kNone) {
      uint32_t ty = w.type(s);
      if (ty != 0) {
        uint32_t keep = cs == 0 ? i + 1 : cs;  // bytes the token keeps
        if (cs == 0) t->type_id = ty;
        // When the sequence is the whole text nothing is cut, but the type set above still
        // applies.
        if (keep < len) {
          t->sentence_end = 0;
          t->char_end = t->char_start + keep - 1;
          get_d_string(t->text)[keep] = '\0';
          set_length_d_string(t->text, keep);
        }
        return t;
      }
      // The text ended inside a sequence, which is no match; the search goes on from the next
      // byte.
      if (++i >= len) break;
      s = w.next(s, p[i]);
    }
  }
  return t;
}

// Sets only the type and never shortens the token. The text must be spelled completely or the type
// stays; a text that is merely the beginning of a sequence ends in a state that is not final and
// gets type 0.
token* type_token_by_cuts_aut_tokenizer(const aut_tokenizer* a, token* t) {
  if (a->cut_fso == nullptr) return t;
  walker w(a->cut_fso);
  if (!w.usable()) return t;
  uint32_t s = 0;
  for (const auto* p = reinterpret_cast<const uint8_t*>(get_d_string(t->text)); *p != 0; ++p) {
    s = w.next(s, *p);
    if (s == kNone) return t;
  }
  t->type_id = w.type(s);
  return t;
}

token* classify_case_aut_tokenizer(const aut_tokenizer* a, token* t) {
  if (a == nullptr || t == nullptr || a->case_map == nullptr) return t;
  uint32_t type = t->type_id;
  if (type == 4) {
    t->case_class = CASE_STR_DIGIT;
  } else if (type == 5 || type == 6) {
    t->case_class = 5;
  } else if (type >= 7) {
    // Types 0 to 3 are left for the character test below. In any other case mode they keep the
    // class they had, which find_base sets to unknown.
    t->case_class = CASE_STR_UNKNOWN;
  } else if (a->case_mode == AUT_TOKENIZER_CASE_MODE) {
    const char* p = get_d_string(t->text);
    const d_int* lower = a->case_map->lower;
    if (*p == 0) {
      t->case_class = CASE_STR_UPPER;
      return t;
    }
    bool all = true, first_differs = false, first = true;
    while (*p != 0) {
      uint32_t n = 1;
      uint32_t code = utf8_char_to_ucs2(&n, p);
      // 0 stands for no mapping, also for codes beyond the table. Such a character counts as not
      // upper case.
      uint32_t mapped =
          lower != nullptr && code < lower->capacity ? static_cast<uint32_t>(lower->data[code]) : 0;
      bool differs = mapped != 0 && mapped != code;
      if (first) first_differs = differs;
      // A single character without a different lower-case form rules out the all-upper class. With
      // a plain Latin mapping "ABC" is upper, while "Abc" and "A-B" are first-upper and "aBC" is
      // unknown.
      if (!differs) all = false;
      first = false;
      // Moves on by at least one byte, so the loop ends even if the decoder reports a length of 0.
      p += n == 0 ? 1 : n;
    }
    t->case_class = all ? CASE_STR_UPPER : first_differs ? CASE_STR_FIRST_UPPER : CASE_STR_UNKNOWN;
  }
  return t;
}

uint32_t term_value_count_aut_tokenizer(const token* t) {
  return t == nullptr ? 0 : t->kind_words[0];
}

// Returns a pointer into the token's own buffer, good only until the token is filled again or
// freed. Null for an index at or past the count.
const char* term_value_aut_tokenizer(const token* t, uint32_t index) {
  if (t == nullptr || t->extra_text == nullptr || index >= t->kind_words[0]) return nullptr;
  const char* p = get_d_string(t->extra_text);
  for (uint32_t i = 0; i < index; ++i) p += std::strlen(p) + 1;
  return p;
}

// ---- tokenizer-object slots ----

namespace {

aut_tokenizer* rec(tokenizer_o* o) { return static_cast<aut_tokenizer*>(o->impl); }

int first_slot(tokenizer_o* o, token* t, const char* text) {
  return first_token_aut_tokenizer(t, rec(o), text);
}
int next_slot(tokenizer_o* o, token* t, const char* text) {
  return next_token_aut_tokenizer(t, rec(o), text);
}
int first_count_slot(tokenizer_o* o, token* t, const char* text, uint32_t limit) {
  return first_token_count_aut_tokenizer(t, rec(o), text, limit);
}
int next_count_slot(tokenizer_o* o, token* t, const char* text, uint32_t limit) {
  return next_token_count_aut_tokenizer(t, rec(o), text, limit);
}

// The tokenizer argument is not used, which allows new_token_aut_tokenizer to pass null. Walks
// need tokens made here, since first and next return 0 for a token without kind_data.
token* new_token_slot(tokenizer_o*) {
  token* t = new_token();
  if (t == nullptr) return nullptr;
  auto* st = new aut_token_state;
  st->work = new_d_string(64);
  st->scratch = new_d_string(64);
  t->extra_text = new_d_string(10);
  if (st->work == nullptr || st->scratch == nullptr || t->extra_text == nullptr) {
    free_d_string(st->work);
    free_d_string(st->scratch);
    delete st;
    free_token(t, 0);
    return nullptr;
  }
  t->kind_data = st;
  return t;
}

void free_token_slot(tokenizer_o*, token* t, int32_t owner) {
  // Nothing is torn down unless this call gives up the last hold on the token.
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  auto* st = static_cast<aut_token_state*>(t->kind_data);
  if (st != nullptr) {
    free_d_string(st->work);
    free_d_string(st->scratch);
    delete st;
  }
  // Both pointers are cleared before free_token gets the rest, so that it finds nothing already
  // freed.
  t->kind_data = nullptr;
  free_d_string(t->extra_text);
  t->extra_text = nullptr;
  free_token(t, owner);
}

}  // namespace

token* new_token_aut_tokenizer() { return new_token_slot(nullptr); }
void free_token_aut_tokenizer(token* t) {
  if (t != nullptr) free_token_slot(nullptr, t, t->owner);
}

namespace {

int has_classifier_slot(tokenizer_o* o) { return rec(o)->case_map != nullptr ? 1 : 0; }
token* classify_slot(tokenizer_o* o, token* t) { return classify_case_aut_tokenizer(rec(o), t); }

void set_owner_slot(tokenizer_o* o, int32_t owner, int force) {
  // Without force an owner that is already set is kept; the record is then tested separately by
  // the same rule.
  if (!force && o->owner != 0) return;
  o->owner = owner;
  aut_tokenizer* a = rec(o);
  if (a != nullptr && (force || a->owner == 0)) a->owner = owner;
}

void copy_token_slot(tokenizer_o*, token* d, const token* s) {
  copy_token(d, s);
  if (d->extra_text != nullptr && s->extra_text != nullptr) {
    // The value texts up to the second trailing NUL.
    const char* p = get_d_string(s->extra_text);
    uint64_t n = 0;
    for (uint32_t i = 0; i < s->kind_words[0]; ++i) n += std::strlen(p + n) + 1;
    // The closing NUL exists only behind at least one value: ":a" and ":b" make 3 + 3 + 1 = 7
    // bytes. The length is passed explicitly because the block contains NULs.
    if (s->kind_words[0] > 0) ++n;
    set_bytes_d_string(d->extra_text, p, n);
  }
  d->kind_words[0] = s->kind_words[0];
}

// Rounded up to 8 so that the record behind the header starts aligned. Size, writing and layout
// all use this one offset.
constexpr uint64_t kRecordOffset = align8(sizeof(tokenizer_o));

uint64_t image_size_slot(tokenizer_o* o) {
  uint64_t n = serialized_size_aut_tokenizer(rec(o));
  return n == 0 ? 0 : kRecordOffset + n;
}

uint64_t copy_image_slot(tokenizer_o* o, void* destination) {
  char* out = static_cast<char*>(destination);
  // The record is written first, so a failure returns before any header exists. The destination
  // must have room for the size given by image_size_slot.
  uint64_t n = serialize_aut_tokenizer(out + kRecordOffset, rec(o));
  if (n == 0) return 0;
  tokenizer_o image = *o;
  // The header copy points to the record inside the destination, not to the live one.
  image.impl = out + kRecordOffset;
  std::memcpy(out, &image, sizeof image);
  return kRecordOffset + n;
}

void free_slot(tokenizer_o* o, int32_t owner) {
  free_slot_of<aut_tokenizer, free_aut_tokenizer>(o, owner);
}

void free_mapped_slot(tokenizer_o* o) {
  aut_tokenizer* a = rec(o);
  // Read before the record is freed, as the flag lives in it. With a pooled record the object is
  // not freed singly either.
  bool pooled = a != nullptr && a->in_pool;
  if (a != nullptr) free_aut_tokenizer(a, -1);
  if (!pooled) mem_free(o);
}

// The table through which a generic tokenizer_o reaches the code above. It has no entries for the
// limited-length calls; those are offered as separate functions at the end.
constexpr tokenizer_slots kSlots = {
    .first_token = first_slot,
    .next_token = next_slot,
    .write = write_slot_of<aut_tokenizer, AUT_TOKENIZER_KIND, write_aut_tokenizer>,
    .read = read_slot_of<aut_tokenizer, AUT_TOKENIZER_KIND, read_aut_tokenizer, free_aut_tokenizer>,
    .free = free_slot,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
    .has_case_classifier = has_classifier_slot,
    .classify_case = classify_slot,
    .set_owner = set_owner_slot,
    .copy_token = copy_token_slot,
    .image_size = image_size_slot,
    .copy_image = copy_image_slot,
    .free_mapped = free_mapped_slot,
};

}  // namespace

tokenizer_o* new_aut_tokenizer(aut_tokenizer* a) {
  tokenizer_o* o = new_tokenizer_o_with_slots(nullptr, AUT_TOKENIZER_KIND, a, kSlots);
  // The reference is counted only for a record without an owner. If creating the object failed,
  // the record stays with the caller unchanged.
  if (o != nullptr && a != nullptr && a->owner == 0) ++a->refcount;
  return o;
}

// The object starts without a record, so it cannot find tokens until one has been read into it.
tokenizer_o* new_empty_aut_tokenizer(plmr* pool) {
  return new_tokenizer_o_with_slots(pool, AUT_TOKENIZER_KIND, nullptr, kSlots);
}

// Rebuilds the tokenizer from an image laid out as in copy_image_slot. Null if no record of this
// kind is found there or a step fails; a record already set up is then released.
tokenizer_o* offset_pointers_tokenizer_aut_tokenizer_with_plmr(const void* image,
                                                               const image_reloc* r, plmr* pool) {
  const void* record =
      kind_record_of_tokenizer_image(image, r, AUT_TOKENIZER_KIND, sizeof(aut_tokenizer));
  if (record == nullptr) return nullptr;
  aut_tokenizer* a = offset_pointers_aut_tokenizer_with_plmr(record, r, pool);
  if (a == nullptr) return nullptr;
  tokenizer_o* o = new_tokenizer_o_with_slots(pool, AUT_TOKENIZER_KIND, a, kSlots);
  if (o == nullptr) {
    free_aut_tokenizer(a, -1);
    return nullptr;
  }
  // Marks the object with the same owner value, -1, that free_mapped_slot passes when it frees the
  // record.
  o->owner = -1;
  return o;
}

// Gives direct access to the limited walk. The object must be of this kind, because its impl is
// cast without a check.
int first_token_count_tokenizer_aut_tokenizer(tokenizer_o* o, token* t, const char* text,
                                              uint32_t limit) {
  return first_count_slot(o, t, text, limit);
}
int next_token_count_tokenizer_aut_tokenizer(tokenizer_o* o, token* t, const char* text,
                                             uint32_t limit) {
  return next_count_slot(o, t, text, limit);
}
