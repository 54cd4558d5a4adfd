/*
 * Runs automata over labels or text and reports the type of the accepting state reached or the
 * positions of matches. Membership tests turn their input into a label sequence and hand it to
 * walk, which follows a single path; for an automaton recorded as not deterministic, isin_fso
 * instead builds a string automaton and looks for a common final state. AT_DIR_13 and AT_L13
 * objects have lookups of their own in some of these functions. The anchored searches share
 * apply_core, which tries each start position and writes through a match_out into the caller's
 * lists. State type 0 means not accepting throughout.
 */
#include "mvfs/fso_query.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvfs/str_fso.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"

namespace {

// Text bytes and these marks share one label space, so a text byte of value 2, 3, 17 or 18 looks
// up the same label as the mark.
constexpr uint32_t START_MARK = 2;
constexpr uint32_t END_MARK = 3;
constexpr uint32_t GROUP_OPEN = 17;
constexpr uint32_t GROUP_CLOSE = 18;

// Type 0 becomes MV_NONE, so a failed lookup looks the same whether the path broke off or ended in
// a state that does not accept.
uint32_t final_or_none(FSOBJECT* fso, uint32_t state) {
  uint32_t t = fso->stateType(fso, state);
  return t != 0 ? t : MV_NONE;
}

// Follows the first transition that fits each label tuple and never backs up, so on a
// nondeterministic automaton it can miss an accepting path. REQUIRES: a whole number of n-tuples
// before MV_END, because the end is tested only where a tuple starts. An empty sequence yields the
// type of the given state.
uint32_t walk(FSOBJECT* fso, const uint32_t* labels, uint32_t state) {
  if (fso->reset != nullptr) fso->reset(fso);
  const bool trace = get_trace_isin_num_fso() != 0;
  if (trace) p_diag("*** FUNCTION isin_num_fso ***\n[state,letterpos]:\n");
  const uint32_t n = fso->spaceDim(fso);
  std::vector<uint32_t> step(n);
  uint32_t pos = 0;
  if (fso->firstTransX != nullptr) {
    fso_trans_guard buf(fso);
    for (; labels[pos] != MV_END; pos += n) {
      fso_trans_buf* b = nullptr;
      if (n == 1) {
        b = fso->firstTransLetX(fso, buf.get(), state, labels[pos], 0);
        // A hit counts only if its label is the one asked for, so a transition offered under a
        // different label is no match.
        if (b != nullptr && fso->labelX(fso, b, 0) != labels[pos]) b = nullptr;
      } else {
        if (trace) p_diag("[%d,%d]\n", state, pos / n);
        for (b = fso->firstTransX(fso, buf.get(), state); b != nullptr;
             b = fso->nextTransX(fso, b)) {
          fso->labelsX(fso, step.data(), b);
          if (same_labels_fso(step.data(), labels + pos, n)) break;
        }
      }
      if (b == nullptr) return MV_NONE;
      state = fso->arrStateX(fso, b);
    }
  } else {
    // Objects without the buffer slots are walked by handles, where 0 ends the list. The rule is
    // the same: first fit, MV_NONE if there is none.
    for (; labels[pos] != MV_END; pos += n) {
      if (trace && n > 1) p_diag("[%d,%d]\n", state, pos / n);
      fso_handle h = FSO_firstTrans(fso, state, __FILE__, __LINE__);
      for (; h != 0; h = FSO_nextTrans(fso, h, __FILE__, __LINE__)) {
        fso->labels(fso, step.data(), h);
        if (same_labels_fso(step.data(), labels + pos, n)) break;
      }
      if (h == 0) return MV_NONE;
      state = fso->arrState(fso, h);
    }
  }
  if (trace) p_diag("*** END OF FUNCTION ***\n");
  return final_or_none(fso, state);
}

uint32_t lookup_bytes(FSOBJECT* fso, const char* text, uint32_t state) {
  const size_t len = strlen(text);
  uint32_t local[100];
  std::vector<uint32_t> heap;
  uint32_t* labels = local;
  // 99 bytes plus MV_END fill the local array exactly; from 100 bytes on, the labels go to the
  // heap.
  if (len > 99) {
    heap.resize(len + 2);
    labels = heap.data();
  }
  // The cast keeps bytes above 127 small: where char is signed, 0xE9 would otherwise become
  // 4294967273 instead of 233.
  for (size_t k = 0; k < len; ++k) labels[k] = static_cast<uint8_t>(text[k]);
  labels[len] = MV_END;
  return walk(fso, labels, state);
}

// One recorded match list.
struct match_out {
  d_int* positions;
  d_int* types;
  d_int* group_counts;
  d_int2* groups;
  uint32_t count = 0;
  // Match number count takes two slots in positions: the third match (count 2) fills 4 and 5. g
  // alternates group starts and ends, so its size is twice the number of groups. The type list is
  // optional, and groups are written only when both group lists are present.
  void record(int32_t start, int32_t end, uint32_t type, const std::vector<int32_t>& g) {
    set_d_int(positions, 2 * count, start);
    set_d_int(positions, 2 * count + 1, end);
    if (types != nullptr) set_d_int(types, count, static_cast<int32_t>(type));
    if (group_counts != nullptr && groups != nullptr) {
      set_d_int(group_counts, count, static_cast<int32_t>(g.size() / 2));
      for (size_t k = 0; k < g.size(); ++k)
        set_d_int2(groups, count, static_cast<uint32_t>(k), g[k]);
    }
    ++count;
  }
};

// Tries every index of the working text as a start, so matches may overlap. For one start, mode 0
// keeps the longest match, mode 2 stops at the first end, and other values record every end. Ends
// are inclusive: an automaton for "ab" without anchors gives 0 and 1 on "abc". Without group marks
// a type is read only after a byte is consumed, so no empty match is recorded.
uint32_t apply_core(match_out& out, const char* text, FSOBJECT* fso, int mode, bool marks) {
  if (fso == nullptr || text == nullptr) return 0;
  fso_trans_guard buf(fso);
  if (buf.get() == nullptr) return 0;
  const fso_props* p = fso->props(fso);
  // With a start anchor, index 1 of the working text is byte 0 of the caller's text; ends and
  // group bounds are reduced by this shift.
  const int32_t shift = p->start_anchor != 0 ? 1 : 0;
  std::vector<uint8_t> work;
  if (p->start_anchor != 0) work.push_back(START_MARK);
  for (const char* c = text; *c != 0; ++c) work.push_back(static_cast<uint8_t>(*c));
  if (p->end_anchor != 0) work.push_back(END_MARK);
  const bool want_groups = marks && out.group_counts != nullptr && out.groups != nullptr;
  const int32_t len = static_cast<int32_t>(work.size());
  std::vector<int32_t> open, groups, best_groups;
  for (int32_t s = 0; s < len; ++s) {
    uint32_t state = 0;
    bool found = false, done = false;
    int32_t best_end = 0;
    uint32_t best_type = 0;
    open.clear();
    groups.clear();
    // A final state at `end`; true when this start position is finished.
    auto final_at = [&](int32_t end, uint32_t type) {
      // Mode 0 only remembers: a later end overwrites this one, and the last is recorded when the
      // scan stops. The groups are copied because the scan may go on and close further groups that
      // belong to no match.
      if (mode == 0) {
        found = true;
        best_end = end;
        best_type = type;
        best_groups = groups;
        return false;
      }
      out.record(s, end, type, groups);
      return mode == 2;
    };
    for (int32_t idx = s; !done; ++idx) {
      if (marks) {
        // Group marks consume no text; bounded by the state count against
        // mark cycles.
        for (uint32_t guard = 0; guard <= fso->nb_states && !done; ++guard) {
          fso_trans_buf* b = fso->firstTransLetX(fso, buf.get(), state, GROUP_OPEN, 0);
          if (b != nullptr) {
            state = fso->arrStateX(fso, b);
            // idx is the next byte to read, so a group opens there and closes at idx - 1. For a(b)
            // on "ab" without anchors, the opening mark is met at idx 1 and the closing one at idx
            // 2, which gives 1 and 1.
            if (want_groups) open.push_back(idx - shift);
            continue;
          }
          b = fso->firstTransLetX(fso, buf.get(), state, GROUP_CLOSE, 0);
          if (b == nullptr) break;
          state = fso->arrStateX(fso, b);
          if (want_groups && !open.empty()) {
            // A closing mark pairs with the latest open one, so nested groups are listed inner
            // first.
            groups.push_back(open.back());
            groups.push_back(idx - 1 - shift);
            open.pop_back();
          }
          uint32_t t = fso->stateType(fso, state);
          if (t != 0 && final_at(idx - 1 - shift, t)) done = true;
        }
        if (done) break;
      }
      // Tested after the marks, so that a closing mark behind the last byte is still followed.
      if (idx == len) {
        if (mode == 0 && found) out.record(s, best_end, best_type, best_groups);
        break;
      }
      fso_trans_buf* b = fso->firstTransLetX(fso, buf.get(), state, work[idx], 0);
      if (b == nullptr) {
        if (mode == 0 && found) out.record(s, best_end, best_type, best_groups);
        break;
      }
      state = fso->arrStateX(fso, b);
      uint32_t t = fso->stateType(fso, state);
      if (t != 0 && final_at(idx - shift, t)) done = true;
    }
  }
  return out.count;
}

// Splits a delimited tuple string into labels of the n band alphabets;
// false when a token is missing. Single CHAR band: one label per byte.
bool tokenize(std::vector<uint32_t>& out, const char* text, char sep1, char sep2, uint32_t n,
              alph_o** alphabets, bool bytes) {
  out.clear();
  // The labels are the byte values themselves here; separators and alphabets play no part.
  if (bytes) {
    for (const char* c = text; *c != 0; ++c) out.push_back(static_cast<uint8_t>(*c));
    return true;
  }
  std::string token;
  const char* cur = text;
  uint32_t band = 0;
  while (*cur != 0) {
    // Either separator ends a token and neither stands for a particular band; the band just
    // cycles. With n = 2 and the separators ' ' and ':', "a:b c:d" looks up a and c in band 0, b
    // and d in band 1.
    const char* end = cur;
    while (*end != 0 && *end != sep1 && *end != sep2) ++end;
    token.assign(cur, end);
    alph_o* a = alphabets[band];
    uint32_t id = a != nullptr ? find_alph_o(a, token.c_str()) : MV_NONE;
    if (id == MV_NONE) return false;
    out.push_back(id);
    // A separator at the very end adds no token, but two in a row give an empty one, which is
    // looked up like the others.
    cur = *end != 0 ? end + 1 : end;
    band = band + 1 == n ? 0 : band + 1;
  }
  return true;
}

bool single_char_band(uint32_t n, alph_o** alphabets) {
  return n == 1 && alphabets[0] != nullptr && alphabets[0]->tag == ALPH_TAG_CHAR;
}

std::vector<alph_o*> band_alphabets(FSOBJECT* fso) {
  std::vector<alph_o*> a(fso->spaceDim(fso));
  for (uint32_t b = 0; b < a.size(); ++b) a[b] = fso->getAlph(fso, b);
  return a;
}

std::vector<char> lowered(const char* text) {
  // The + 1 takes the terminating zero along. Bytes map one to one, so positions found in this
  // copy hold for the original text too.
  std::vector<char> low(text, text + strlen(text) + 1);
  // tolower is undefined for negative values other than EOF, hence the inner cast.
  for (char& c : low) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return low;
}

}  // namespace

uint32_t isin_num_fso(FSOBJECT* fso, const uint32_t* labels) { return walk(fso, labels, 0); }

uint32_t isin_num_from_fso(FSOBJECT* fso, const uint32_t* labels, uint32_t state) {
  return walk(fso, labels, state);
}

uint32_t lookup_string_fso(FSOBJECT* fso, const char* text) {
  if (fso->type == FSO_AT_DIR_13)
    return lookup_at_dir_13(text, static_cast<const AT_DIR_13*>(fso->underlying));
  return lookup_bytes(fso, text, 0);
}

uint32_t lookup_string_from_fso(FSOBJECT* fso, const char* text, uint32_t state) {
  if (fso->type == FSO_AT_DIR_13)
    return lookup_from_at_dir_13(text, state, static_cast<const AT_DIR_13*>(fso->underlying));
  return lookup_bytes(fso, text, state);
}

// labels, if given, must have room for all labels plus MV_END, as no size is passed. It stays
// untouched for AT_L13 objects and when a token is unknown.
uint32_t isin_det_fso(char* text, FSOBJECT* fso, char sep1, char sep2, uint32_t* labels) {
  if (log_flag != 0)
    p_diag("** isin_det_fso(\"%s\",FSO(dim:%d,states:%d),%c,%c,%s) **\n", text,
           static_cast<int>(fso->spaceDim(fso)), static_cast<int>(fso->nb_states), sep1, sep2,
           labels != nullptr ? "BUFF" : "NULL");
  if (fso->type == FSO_AT_L13)
    return lookup_at_l13(text, static_cast<const AT_L13*>(fso->underlying));
  std::vector<alph_o*> alphs = band_alphabets(fso);
  std::vector<uint32_t> got;
  if (!tokenize(got, text, sep1, sep2, static_cast<uint32_t>(alphs.size()), alphs.data(),
                single_char_band(static_cast<uint32_t>(alphs.size()), alphs.data())))
    return MV_NONE;
  got.push_back(MV_END);
  if (labels != nullptr) std::copy(got.begin(), got.end(), labels);
  return walk(fso, got.data(), 0);
}

FSOBJECT* build_str_fso_from_text(uint32_t* labels, const char* text, char sep1, char sep2,
                                  uint32_t n, alph_o** alphabets) {
  std::vector<uint32_t> got;
  if (!tokenize(got, text, sep1, sep2, n, alphabets, single_char_band(n, alphabets)))
    return nullptr;
  if (labels != nullptr) {
    std::copy(got.begin(), got.end(), labels);
    labels[got.size()] = MV_END;
  }
  STR_FSO* s = init_str_fso(STR_FSO_BUFFER, n, alphabets);
  if (s == nullptr) return nullptr;
  // Only whole tuples count: 3 labels with n = 2 make 1 row.
  const uint32_t rows = static_cast<uint32_t>(got.size() / n);
  FSOBJECT* f = nullptr;
  if (set_rows_str_fso(s, got.data(), rows)) f = new_fso_of_str_fso(s);
  // Until the object exists the record has no other owner and is freed here; afterwards the
  // object's destroy slot frees it.
  if (f == nullptr) free_str_fso(&s);
  return f;
}

FSOBJECT* string_to_fso_buff(FSOBJECT* fso, const char* text, char sep1, char sep2, uint32_t n,
                             alph_o** alphabets) {
  if (fso != nullptr && fso->type != STR_FSO_TAG) {
    P_THROWF(MV_ERROR, "The fso in string_to_fso_buff has to be of type STR_FSO");
    return nullptr;
  }
  const bool per_byte = sep2 == 0 || single_char_band(n, alphabets);
  if (fso != nullptr && per_byte && n == 1) {
    // One symbol a byte straight into the existing record: nothing allocated
    // once its buffer is large enough.
    STR_FSO* s = static_cast<STR_FSO*>(fso->underlying);
    if (s->dimension != 1) return nullptr;
    const uint64_t len = std::strlen(text);
    // The extra slot is for MV_END.
    if (!reserve_str_fso(s, len + 1)) return nullptr;
    char one[2] = {0, 0};
    for (uint64_t i = 0; i < len; ++i) {
      one[0] = text[i];
      const uint32_t id = alphabets[0] != nullptr ? find_alph_o(alphabets[0], one) : MV_NONE;
      // An unknown byte ends the call after the labels before it were already overwritten, while
      // the length and the counts keep their old values.
      if (id == MV_NONE) return nullptr;
      s->labels[i] = static_cast<int32_t>(id);
    }
    s->labels[len] = static_cast<int32_t>(MV_END);
    s->length = static_cast<uint32_t>(len);
    s->alphabets[0] = alphabets[0];
    // A string is a chain with one state more than it has symbols: "abc" gives 4 states and 3
    // transitions. The object holds these counts apart from the record, so they must be set
    // whenever its length changes.
    fso->nb_states = s->length + 1;
    fso->nb_transitions = s->length;
    return fso;
  }
  std::vector<uint32_t> got;
  if (!per_byte) {
    if (!tokenize(got, text, sep1, sep2, n, alphabets, false)) return nullptr;
  } else {
    char one[2] = {0, 0};
    for (const char* c = text; *c != 0; ++c) {
      one[0] = *c;
      uint32_t id = alphabets[0] != nullptr ? find_alph_o(alphabets[0], one) : MV_NONE;
      if (id == MV_NONE) return nullptr;
      got.push_back(id);
    }
  }
  const uint32_t rows = static_cast<uint32_t>(got.size() / n);
  if (fso == nullptr) {
    STR_FSO* s = init_str_fso(STR_FSO_BUFFER, n, alphabets);
    if (s == nullptr) return nullptr;
    // Whichever of the two steps fails, the record has no object to own it yet.
    if (!set_rows_str_fso(s, got.data(), rows) || (fso = new_fso_of_str_fso(s)) == nullptr) {
      free_str_fso(&s);
      return nullptr;
    }
    return fso;
  }
  STR_FSO* s = static_cast<STR_FSO*>(fso->underlying);
  for (uint32_t b = 0; b < n && b < s->dimension; ++b) s->alphabets[b] = alphabets[b];
  if (!set_rows_str_fso(s, got.data(), rows)) return nullptr;
  // Set only once the rows are in, so that a failure leaves the old counts.
  fso->nb_states = rows + 1;
  fso->nb_transitions = rows;
  return fso;
}

// Text with an unknown token yields 0 here, where isin_det_fso yields MV_NONE. The string
// automaton lives only for this call.
uint32_t isin_undet_fso(char* text, FSOBJECT* fso, char sep1, char sep2, uint32_t* labels,
                        pair_lset* pairs) {
  if (log_flag != 0)
    p_diag("** isin_undet_fso(\"%s\",FSO(dim:%d,states:%d),%c,%c,%s,%s) **\n", text,
           static_cast<int>(fso->spaceDim(fso)), static_cast<int>(fso->nb_states), sep1, sep2,
           labels != nullptr ? "BUFF" : "NULL", pairs != nullptr ? "SLP" : "NULL");
  std::vector<alph_o*> alphs = band_alphabets(fso);
  FSOBJECT* str = build_str_fso_from_text(labels, text, sep1, sep2,
                                          static_cast<uint32_t>(alphs.size()), alphs.data());
  if (str == nullptr) return 0;
  // The string object has no release slot: its destroy slot frees it.
  const uint32_t answer = first_common_final_fso(fso, str, pairs);
  str->destroy(str);
  return answer;
}

uint32_t isin_fso(char* text, FSOBJECT* fso, char sep1, char sep2, uint32_t* labels) {
  if (log_flag != 0)
    p_diag("** isin_fso(\"%s\",FSO(dim:%d,states:%d),%c,%c,%s) **\n", text,
           static_cast<int>(fso->spaceDim(fso)), static_cast<int>(fso->nb_states), sep1, sep2,
           labels != nullptr ? "BUFF" : "NULL");
  // Unknown (3) goes the deterministic way just as yes (1) does; only a recorded no (0) leads to
  // the intersection.
  if (fso->props(fso)->deterministic != FSO_NO) return isin_det_fso(text, fso, sep1, sep2, labels);
  return isin_undet_fso(text, fso, sep1, sep2, labels, nullptr);
}

// Reports prefix lengths, not inclusive ends: an automaton for a and ab gives 1 and 2 on "abc".
// The text is read by length and needs no terminating zero. Both lists are written without a null
// test.
uint32_t match_prefixes_fso(d_int* positions, d_int* types, FSOBJECT* fso, const char* text,
                            uint32_t length) {
  fso_trans_guard buf(fso);
  uint32_t state = 0, count = 0;
  for (uint32_t k = 0;; ++k) {
    // Tested before the length check, so that the empty prefix and the full length can both be
    // reported.
    uint32_t t = fso->stateType(fso, state);
    if (t != 0) {
      set_d_int(positions, count, static_cast<int32_t>(k));
      set_d_int(types, count, static_cast<int32_t>(t));
      ++count;
    }
    if (k == length) break;
    fso_trans_buf* b = fso->firstTransLetX(fso, buf.get(), state, static_cast<uint8_t>(text[k]), 0);
    if (b == nullptr) break;
    state = fso->arrStateX(fso, b);
  }
  return count;
}

uint32_t apply_anchored_positions_fso(d_int* positions, const char* text, FSOBJECT* fso, int mode) {
  match_out out{positions, nullptr, nullptr, nullptr};
  return apply_core(out, text, fso, mode, false);
}

uint32_t apply_anchored_fso(d_int* positions, d_int* types, const char* text, FSOBJECT* fso,
                            int mode) {
  match_out out{positions, types, nullptr, nullptr};
  return apply_core(out, text, fso, mode, false);
}

uint32_t apply_anchored_lower_fso(d_int* positions, const char* text, FSOBJECT* fso, int mode) {
  // Has to come before lowered, which measures the text with strlen; apply_core's own null test
  // would be too late.
  if (text == nullptr) return 0;
  std::vector<char> low = lowered(text);
  return apply_anchored_fso(positions, nullptr, low.data(), fso, mode);
}

uint32_t apply_anchored_lower_typed_fso(d_int* positions, d_int* types, const char* text,
                                        FSOBJECT* fso, int mode) {
  if (text == nullptr) return 0;
  std::vector<char> low = lowered(text);
  return apply_anchored_fso(positions, types, low.data(), fso, mode);
}

// The one entry that follows group marks without a matching text byte; through the others, a path
// that needs such a mark stops there. If either group list is null the marks are still followed,
// but no bounds are stored.
uint32_t apply_anchored_groups_fso(d_int* positions, d_int* types, d_int* group_counts,
                                   d_int2* groups, const char* text, FSOBJECT* fso, int mode) {
  match_out out{positions, types, group_counts, groups};
  return apply_core(out, text, fso, mode, true);
}
