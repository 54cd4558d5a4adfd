// Wildcard expansion, prefix completion and the line-file dictionary builder.
#include "mvfs/fso_wildcard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/at_l44.h"
#include "mvfs/at_l44_build.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_lt113_paths.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using paths_own = owner_ptr<tr_lt113_paths, free_tr_lt113_paths>;
using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

constexpr uint32_t kWildcardLabel = 63;  // "?"
constexpr uint32_t kPathDepth = 1000;

// Builds into p (cleared) the deterministic pattern automaton of a wildcard
// pattern: its transitions labelled 63 are default transitions (any byte the
// state does not list). A "*" loop reads every byte, also the byte of a
// plain transition leaving the same state (as after "a" in "a*b"), so the
// states are sets of positions of the pattern, built by a subset
// construction in which each set's default transition gathers its "*" loops
// and "?" steps and each plain byte adds those to its own targets. Returns 0
// when the automaton cannot take states.
int build_pattern(FSOBJECT* p, const char* pattern) {
  constexpr int kAny = -1, kNone = -2;
  struct position {
    bool loop = false;
    int step = kNone;
  };
  std::vector<position> pos(1);
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (*c == '*') {
      pos.back().loop = true;
      continue;
    }
    pos.back().step = *c == '?' ? kAny : static_cast<unsigned char>(*c);
    pos.emplace_back();
  }
  const uint32_t last = static_cast<uint32_t>(pos.size() - 1);
  using subset = std::vector<uint32_t>;
  std::map<subset, uint32_t> ids;
  std::vector<subset> sets{{0}};
  ids.emplace(sets[0], 0);
  struct arc {
    uint32_t from, label, to;
  };
  std::vector<arc> arcs;
  auto id_of = [&](subset s) {
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    auto it = ids.find(s);
    if (it != ids.end()) return it->second;
    const uint32_t id = static_cast<uint32_t>(sets.size());
    ids.emplace(s, id);
    sets.push_back(s);
    return id;
  };
  for (uint32_t i = 0; i < sets.size(); ++i) {
    subset any;
    std::set<int> bytes;
    for (uint32_t q : sets[i]) {
      if (pos[q].loop) any.push_back(q);
      if (pos[q].step == kAny) any.push_back(q + 1);
      if (pos[q].step >= 0) bytes.insert(pos[q].step);
    }
    for (int b : bytes) {
      subset to(any);
      for (uint32_t q : sets[i])
        if (pos[q].step == b) to.push_back(q + 1);
      const uint32_t target = id_of(to);
      arcs.push_back({i, static_cast<uint32_t>(b), target});
    }
    if (!any.empty()) {
      const uint32_t target = id_of(any);
      arcs.push_back({i, kWildcardLabel, target});
    }
  }
  FSO_clear(p);
  for (size_t i = 0; i < sets.size(); ++i) FSO_addState(p);
  if (p->nb_states != sets.size()) return 0;
  for (uint32_t i = 0; i < sets.size(); ++i)
    if (std::binary_search(sets[i].begin(), sets[i].end(), last)) FSO_setStateType(p, i, 5);
  for (const arc& a : arcs) FSO_addTrans(p, a.from, &a.label, a.to);
  fso_props* props = p->props != nullptr ? p->props(p) : nullptr;
  if (props == nullptr || props->nb_bands == 0) return 0;
  props->defaults[0] = kWildcardLabel;
  props->default_band = 0;
  return 1;
}

}  // namespace

uint32_t expand_wildcard_fso(d_string* output, const char* pattern, FSOBJECT* dictionary) {
  fso_own pat(new_fso_like(dictionary, 1));
  fso_own result(new_fso_like(dictionary, 1));
  std::unique_ptr<pair_lset, free_fn<free_pair_lset>> pairs(new_pair_lset(1000));
  if (!pat || !result || !pairs) return 0;
  if (!build_pattern(pat.get(), pattern)) return 0;
  static const uint32_t kSameBand[] = {0, 0};
  const uint32_t code = inter_match_1_fso_with_defaults(result.get(), dictionary, pat.get(), 0, 0,
                                                        kSameBand, pairs.get(), nullptr);
  if (code == MV_NONE || code == 0) return 0;
  fso_own pruned(trim_fso(result.get(), 0));
  if (!pruned || pruned->nb_states == 0) return 0;
  paths_own paths(new_tr_lt113_paths(kPathDepth, pruned.get()));
  string_own text(new_d_string(64)), scratch(new_d_string(16));
  if (!paths || !text || !scratch) return 0;
  clear_d_string(output);
  uint32_t count = 0;
  for (uint32_t t = first_tr_lt113_paths(paths.get(), pruned.get(), 0); t != MV_NONE;
       t = next_tr_lt113_paths(paths.get(), pruned.get())) {
    dstring_of_tr_lt113_paths(text.get(), scratch.get(), paths.get(), pruned.get(), ":", "/");
    cat_d_string(output, "\n");
    cat_bytes_d_string(output, get_d_string(text.get()), length_d_string(text.get()));
    ++count;
  }
  return count;
}

uint32_t complete_prefix_fso(d_string* output, d_int* values, const char* prefix,
                             FSOBJECT* dictionary) {
  if (dictionary->nb_states == 0) return 0;
  fso_trans_buf* buf = FSO_getTransX(dictionary);
  if (buf == nullptr) return 0;
  uint32_t state = 0;
  bool followed = true;
  for (const char* c = prefix; *c != '\0' && followed; ++c) {
    const uint32_t label = static_cast<unsigned char>(*c);
    followed = false;
    for (fso_trans_buf* t = FSO_firstTransX(dictionary, buf, state); t != nullptr;
         t = FSO_nextTransX(dictionary, t))
      if (dictionary->labelX(dictionary, t, 0) == label) {
        state = FSO_arrStateX(dictionary, t);
        followed = true;
        break;
      }
  }
  FSO_freeTransX(dictionary, buf);
  if (!followed) return 0;
  const size_t prefix_length = strlen(prefix);
  clear_d_string(output);
  uint32_t count = 0;
  const uint32_t type = FSO_stateType(dictionary, state);
  if (type != 0) {
    cat_bytes_d_string(output, prefix, prefix_length + 1);
    set_d_int(values, count++, static_cast<int32_t>(type));
  }
  paths_own paths(new_tr_lt113_paths(kPathDepth, dictionary));
  string_own text(new_d_string(64)), scratch(new_d_string(16));
  if (!paths || !text || !scratch) return count;
  for (uint32_t t = first_tr_lt113_paths(paths.get(), dictionary, state); t != MV_NONE;
       t = next_tr_lt113_paths(paths.get(), dictionary)) {
    dstring_of_tr_lt113_paths(text.get(), scratch.get(), paths.get(), dictionary, ":", "/");
    cat_bytes_d_string(output, prefix, prefix_length);
    cat_bytes_d_string(output, get_d_string(text.get()), length_d_string(text.get()) + 1);
    set_d_int(values, count++, static_cast<int32_t>(t));
  }
  return count;
}

FSOBJECT* build_at_l44_fso(FILE* stream, uint16_t separator, uint32_t count, int flag) {
  AT_L44* a = build_at_l44_from_lines(stream, separator, count, flag);
  if (a == nullptr) return nullptr;
  FSOBJECT* fso = at_l44_fso_wrap(a);
  if (fso == nullptr) free_at_l44(a, 0);
  return fso;
}
