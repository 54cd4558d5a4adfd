// Lazy determinization: a state is a set of source states, expanded the
// first time its transitions are asked for.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_lazy.h"
#include "mvfs/fso_lazy_impl.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"

using namespace fso_lazy;

namespace {

// Runs the subset construction on demand: start makes state 0 from source state 0, and expand
// turns the transitions of one set into one transition per distinct label vector. A set's number
// in the table sets is also its state number in cache and its index in expanded, so the three are
// emptied together and grow in step. In epsilon mode closure adds what the source reaches by
// epsilon moves, so expand can leave those moves out. The stream functions store the settings and
// the source but not the built states, which are worked out again after reading.
int trace_dyn_det = 0;
constexpr const char* reset_names[3] = {"RESET_FULL_DDF", "RESET_BOUND_DDF", "RESET_NORESET_DDF"};

}  // namespace

// The record behind one lazy object. The source is held by reference, while cache and sets belong
// to the record and are freed with it. Source state numbers appear in sets and closures, built
// state numbers in cache and expanded.
struct dyn_det_fso : lazy_head {
  uint32_t access_type = 0;
  // One word per band when access_type is 1, empty when it is 0.
  std::vector<uint32_t> band_order;
  uint32_t started = 0;
  held_fso source;
  // When 0, a transition whose labels equal eps is treated like any other label vector.
  uint32_t epsilon_mode = 0;
  uint32_t bands = 0;
  // One symbol per band. A transition counts as epsilon when all its bands match, so epsilon:a is
  // an ordinary label vector.
  std::vector<uint32_t> eps;
  hash_lset* sets = nullptr;  // built state <-> ascending source states, FSO_END last
  // Epsilon closures per source state (the state excluded); flag 1 once made.
  std::vector<std::vector<uint32_t>> closures;
  std::vector<uint8_t> closure_done;
  std::vector<uint32_t> labels;
  std::vector<uint32_t> work;

  static uint32_t band_count(dyn_det_fso* k) { return k->bands; }
  static void start(dyn_det_fso* k);
  static void expand(dyn_det_fso* k, uint32_t s);
  static void do_reset(dyn_det_fso* k);
  static void clear_kind(dyn_det_fso* k);
  static void release_kind(dyn_det_fso* k, int32_t owner) { release_record(k, owner); }
  static void destroy_kind(dyn_det_fso* k);
  static int write_body(FSOBJECT* f, FILE* fp);
  static int read_body(FSOBJECT* f, FILE* fp);
};

namespace {

FSOBJECT* src(dyn_det_fso* k) { return k->source.fso; }

// Source states reached from q by one or more epsilon transitions.
const std::vector<uint32_t>& closure(dyn_det_fso* k, uint32_t q) {
  FSOBJECT* s = src(k);
  // The reference returned points into closures, and a later call with a larger q may move that
  // vector, so callers copy the members out before calling again.
  if (q >= k->closures.size()) {
    k->closures.resize(q + 1);
    k->closure_done.resize(q + 1, 0);
  }
  if (k->closure_done[q]) return k->closures[q];
  // The last state pushed is explored first. For epsilon arcs 0->1, 0->2, 1->3 and 2->4, stored in
  // that order, closure(0) is 1, 2, 4, 3; start depends on this order when it picks a type.
  std::vector<uint32_t> out, todo{q};
  std::vector<uint8_t> seen;
  std::vector<uint32_t> lab(k->bands);
  fso_trans_buf* b = s->getTransX(s);
  while (!todo.empty()) {
    const uint32_t x = todo.back();
    todo.pop_back();
    for (fso_trans_buf* t = s->firstTransX(s, b, x); t != nullptr; t = s->nextTransX(s, t)) {
      s->labelsX(s, lab.data(), t);
      if (lab != k->eps) continue;
      const uint32_t y = s->arrStateX(s, t);
      if (y >= seen.size()) seen.resize(y + 1, 0);
      // q is left out even on a cycle: with 0->1->0 the closure of 0 is just 1. Callers already
      // have q in their set.
      if (seen[y] || y == q) continue;
      seen[y] = 1;
      out.push_back(y);
      todo.push_back(y);
    }
  }
  s->freeTransX(s, b);
  k->closures[q] = std::move(out);
  k->closure_done[q] = 1;
  return k->closures[q];
}

// Adds a cache state for a new set, typed by its last final member.
void add_set_state(dyn_det_fso* k, const uint32_t* set) {
  // The caller has just stored the set as number n, so exactly one cache state and one expanded
  // flag must follow, or later numbers would point at the wrong set.
  FSOBJECT* c = k->cache;
  FSOBJECT* s = src(k);
  const uint32_t n = c->nb_states;
  c->addState(c);
  uint32_t type = 0;
  for (const uint32_t* m = set; *m != FSO_END; ++m) {
    const uint32_t t = s->stateType(s, *m);
    // Later final members overwrite earlier ones: types 0, 3, 0, 2 along the set give type 2.
    if (t != 0) type = t;
  }
  if (type != 0) c->setStateType(c, n, type);
  k->expanded.push_back(0);
}

}  // namespace

// Builds state 0 once. If its set cannot be stored, started stays 0 and a later call tries again.
void dyn_det_fso::start(dyn_det_fso* k) {
  if (k->started || src(k) == nullptr) return;
  k->clear_cache();
  k->expanded.clear();
  clear_hash_lset(k->sets);
  std::vector<uint32_t> set{0};
  if (k->epsilon_mode) {
    const std::vector<uint32_t>& cl = closure(k, 0);
    set.insert(set.end(), cl.begin(), cl.end());
  }
  // The type follows state 0, then the closure in closure order.
  std::vector<uint32_t> typed = set;
  typed.push_back(FSO_END);
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  set.push_back(FSO_END);
  if (find_hash_lset(k->sets, set.data()) == FSO_NONE) return;
  add_set_state(k, typed.data());
  k->started = 1;
}

// Groups the transitions of all members by label vector, then makes each group's arrivals one set.
// With members 1 and 4, where 1 has a->2 and b->3 and 4 has a->5, the groups are a: {2, 5} and b:
// {3}, which gives two transitions.
void dyn_det_fso::expand(dyn_det_fso* k, uint32_t s) {
  FSOBJECT* c = k->cache;
  FSOBJECT* so = src(k);
  const uint32_t* stored = sequence_of_id_hash_lset(k->sets, s);
  if (stored == nullptr) return;
  std::vector<uint32_t> members;
  for (; *stored != FSO_END; ++stored) members.push_back(*stored);
  if (trace_dyn_det) {
    log_printf("[%d,%d]:(", s, c->stateType(c, s));
    for (uint32_t m : members) log_printf("%d,", m);
    log_printf(")\n");
  }
  // Label vectors in order of first appearance with their arrivals.
  // Keyed by the label bytes: short keys need no allocation.
  std::unordered_map<std::string, uint32_t> index;
  std::string key;
  std::vector<std::vector<uint32_t>> vectors;
  std::vector<std::vector<uint32_t>> targets;
  fso_trans_buf* b = so->getTransX(so);
  for (uint32_t m : members)
    for (fso_trans_buf* t = so->firstTransX(so, b, m); t != nullptr; t = so->nextTransX(so, t)) {
      so->labelsX(so, k->labels.data(), t);
      // The members already include their epsilon closure, so these moves lead to nothing new.
      if (k->epsilon_mode && k->labels == k->eps) continue;
      // The length is passed explicitly because label bytes may contain zeros.
      key.assign(reinterpret_cast<const char*>(k->labels.data()), k->labels.size() * 4);
      auto it = index.find(key);
      if (it == index.end()) {
        // The group number is its place in vectors, so transitions and new states come out in
        // order of first appearance, whatever the map's own order.
        it = index.emplace(key, static_cast<uint32_t>(vectors.size())).first;
        vectors.push_back(k->labels);
        targets.emplace_back();
      }
      targets[it->second].push_back(so->arrStateX(so, t));
    }
  so->freeTransX(so, b);
  for (size_t v = 0; v < vectors.size(); ++v) {
    std::vector<uint32_t>& set = targets[v];
    if (k->epsilon_mode) {
      // The count is fixed before the loop because the closures are appended to the same vector. A
      // closure is already transitive, so appended states need none of their own.
      const size_t direct = set.size();
      for (size_t x = 0; x < direct; ++x) {
        const std::vector<uint32_t>& cl = closure(k, set[x]);
        set.insert(set.end(), cl.begin(), cl.end());
      }
    }
    // Equal sets must give equal sequences: 7, 3, 7 becomes 3, 7, FSO_END and finds an earlier {3,
    // 7}. The end mark is added last so that it is not sorted in among the states.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    set.push_back(FSO_END);
    // A new set receives the old count as its number. With 4 sets stored, 4 means new, and 0 to 3
    // mean a set that already has its cache state.
    const uint32_t before = k->sets->count;
    const uint32_t id = find_hash_lset(k->sets, set.data());
    if (id == FSO_NONE) return;
    if (id == before) add_set_state(k, set.data());
    c->addTrans(c, s, vectors[v].data(), id);
  }
}

// Forgets everything built but keeps the source and the settings. The closures go too, since they
// were computed from the source.
void dyn_det_fso::do_reset(dyn_det_fso* k) {
  k->started = 0;
  k->expanded.clear();
  k->clear_cache();
  clear_hash_lset(k->sets);
  k->closures.clear();
  k->closure_done.clear();
}

void dyn_det_fso::clear_kind(dyn_det_fso* k) {
  do_reset(k);
  k->source.drop();
}

void dyn_det_fso::destroy_kind(dyn_det_fso* k) {
  k->source.drop();
  free_fso(k->cache);
  free_hash_lset(k->sets);
  delete k;
}

namespace {

constexpr fso_slots dyn_det_slots = [] {
  fso_slots s = lazy_slots<dyn_det_fso>();
  // Names a state after its members in ascending source number, such as (0,3,7), with the source's
  // own names where it provides them. A state without a stored set gives ().
  s.stateName = [](FSOBJECT* f, d_string* out, uint32_t state) {
    dyn_det_fso* k = rec<dyn_det_fso>(f);
    clear_d_string(out);
    cat_d_string(out, "(");
    const uint32_t* m = sequence_of_id_hash_lset(k->sets, state);
    FSOBJECT* so = src(k);
    d_string* one = so != nullptr && so->stateName != nullptr ? new_d_string(32) : nullptr;
    for (bool first = true; m != nullptr && *m != FSO_END; ++m, first = false) {
      if (!first) cat_d_string(out, ",");
      if (one != nullptr) {
        so->stateName(so, one, *m);
        cat_d_string(out, one->buf);
      } else {
        char num[16];
        snprintf(num, sizeof num, "%d", static_cast<int>(*m));
        cat_d_string(out, num);
      }
    }
    free_d_string(one);
    cat_d_string(out, ")");
  };
  return s;
}();

// Sets up the cache and the tables for the record's source.
bool bind_source(dyn_det_fso* k, FSOBJECT* source) {
  k->source.hold(source);
  k->bands = source->spaceDim(source);
  k->epsilon_mode = epsilon_vector(source, k->eps) ? 1 : 0;
  k->labels.assign(k->bands, 0);
  return true;
}

}  // namespace

// Creates the record with no sets built; that waits for start. Returns null for a null source or
// when a table cannot be made, and holds no reference to the source in either case.
dyn_det_fso* init_dyn_det_fso(FSOBJECT* source, uint32_t reset_type, uint32_t bound,
                              uint32_t access_type, const uint32_t* band_order) {
  if (source == nullptr) return nullptr;
  if (log_flag.load() != 0)
    log_printf("init_dyn_det_fso(fso1(d:%d,s:%d),%s,%d,%d,bands)\n", source->spaceDim(source),
               source->nb_states, reset_name(reset_type, reset_names), bound, access_type);
  auto* k = new dyn_det_fso;
  k->reset_type = reset_type;
  k->bound = bound;
  k->sets = new_hash_lset(100, 1000);
  k->cache = new_fso_like(source, 1);
  if (k->sets == nullptr || k->cache == nullptr) {
    free_hash_lset(k->sets);
    free_fso(k->cache);
    delete k;
    return nullptr;
  }
  fso_props* cp = k->cache->props(k->cache);
  copy_fso_props(cp, source->props(source));
  // These override what was copied from the source: a built state has one transition per label
  // vector, and epsilon moves are folded into the sets.
  cp->deterministic = FSO_YES;
  cp->has_epsilon = FSO_NO;
  k->keep_cache_props();
  bind_source(k, source);
  const uint32_t n = k->bands;
  // FSO_NONE asks for the choice to be made here. The type becomes 1 when a one- or two-band
  // source has an alphabet with the tested tag, and that band goes first: {1, 0} if band 1 alone
  // has it, {0, 1} if both do.
  if (access_type == FSO_NONE) {
    alph_o* a0 = source->getAlph(source, 0);
    alph_o* a1 = n == 2 ? source->getAlph(source, 1) : nullptr;
    const bool c0 = a0 != nullptr && a0->tag == 72923, c1 = a1 != nullptr && a1->tag == 72923;
    access_type = 0;
    if (n == 1 && c0) {
      k->band_order = {0};
      access_type = 1;
    } else if (n == 2 && (c0 || c1)) {
      k->band_order = c0 ? std::vector<uint32_t>{0, 1} : std::vector<uint32_t>{1, 0};
      access_type = 1;
    }
  } else if (access_type == 1) {
    k->band_order.assign(n, 0);
    // The caller's array must hold n words, one per band.
    if (band_order != nullptr) k->band_order.assign(band_order, band_order + n);
  } else if (access_type != 0) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0 init_dyn_det_fso.\n%d is an incorrect access_type.\n",
             __FILE__, __LINE__, "init_dyn_det_fso", static_cast<int>(access_type));
  }
  k->access_type = access_type;
  return k;
}

FSOBJECT* new_dyn_det_fso() { return new_fsobject_with_slots(nullptr, FSO_DYN_DET, dyn_det_slots); }

FSOBJECT* dyn_det_fso_wrap(dyn_det_fso* record) { return wrap(record, FSO_DYN_DET, dyn_det_slots); }

FSOBJECT* dyn_det_with_reset_type_fso(FSOBJECT* fso_buff, FSOBJECT* source, uint32_t reset_type,
                                      uint32_t bound, uint32_t access_type,
                                      const uint32_t* band_order) {
  if (log_flag.load() != 0 && source != nullptr)
    log_printf("dyn_det_with_reset_type_fso(fso_buff:%s,FSOBJECT(dim:%d,state:%d),%d,%d,%d)\n",
               fso_buff == nullptr ? "NULL" : "PREALLOCATED", source->spaceDim(source),
               source->nb_states, reset_type, bound, access_type);
  if (fso_buff == nullptr) {
    return wrap_or_free(init_dyn_det_fso(source, reset_type, bound, access_type, band_order),
                        FSO_DYN_DET, dyn_det_slots);
  }
  dyn_det_fso* k = rec<dyn_det_fso>(fso_buff);
  dyn_det_fso::clear_kind(k);
  k->source.hold(source);
  return fso_buff;
}

FSOBJECT* dyn_det_with_full_reset_fso(FSOBJECT* fso_buff, FSOBJECT* source, uint32_t access_type,
                                      const uint32_t* band_order) {
  return dyn_det_with_reset_type_fso(fso_buff, source, RESET_FULL_DDF, FSO_NONE, access_type,
                                     band_order);
}

void set_source_dyn_det_fso(dyn_det_fso* record, FSOBJECT* source) {
  record->source.drop();
  record->source.hold(source);
}

void set_epsilon_mode_dyn_det_fso(FSOBJECT* fso, uint32_t value) {
  rec<dyn_det_fso>(fso)->epsilon_mode = value;
}

// Unlike init, this takes any non-zero value as 1.
void set_access_type_dyn_det_fso(FSOBJECT* fso, uint32_t value, const uint32_t* band_order) {
  dyn_det_fso* k = rec<dyn_det_fso>(fso);
  k->access_type = value != 0 ? 1 : 0;
  k->band_order.clear();
  if (value != 0) {
    k->band_order.assign(k->bands, 0);
    if (band_order != nullptr) k->band_order.assign(band_order, band_order + k->bands);
  }
}

void set_trace_dyn_det_fso(int value) { trace_dyn_det = value; }

FSOBJECT* get_cache_dyn_det_fso(FSOBJECT* fso) { return rec<dyn_det_fso>(fso)->cache; }

// Writes the type, the three settings, the band order if there is an access type, and then the
// source. A short band order is padded with zeros so that the stored count equals the bands.
int dyn_det_fso::write_body(FSOBJECT* f, FILE* fp) {
  dyn_det_fso* k = rec<dyn_det_fso>(f);
  write_u32(fp, FSO_DYN_DET);
  write_u32(fp, k->reset_type);
  write_u32(fp, k->bound);
  write_u32(fp, k->access_type);
  if (k->access_type != 0) {
    write_u32(fp, k->bands);
    for (uint32_t b = 0; b < k->bands; ++b)
      write_u32(fp, b < k->band_order.size() ? k->band_order[b] : 0);
  }
  FSOBJECT* s = src(k);
  if (s == nullptr || s->write == nullptr) return 0;
  const int r = s->write(s, fp);
  return r != 0 && ferror(fp) == 0 ? 1 : 0;
}

// Reads what write_body wrote after the type word, which must already have been consumed. Returns
// 0 on failure and FSO_NONE cast to int on success.
int dyn_det_fso::read_body(FSOBJECT* f, FILE* fp) {
  f->type = FSO_DYN_DET;
  uint32_t w[3];
  if (!read_words(fp, w, 3)) return 0;
  std::vector<uint32_t> order;
  if (w[2] != 0) {
    uint32_t n;
    if (!read_words(fp, &n, 1)) return 0;
    // A band order has one word per band of the source; the file must hold them.
    stream_reader r = make_stream_reader(fp);
    // Checked before the resize, so a damaged count such as 70000 is refused instead of allocated.
    if (n > 65536 || !sr_check_count(&r, n, 4)) return 0;
    order.resize(n);
    if (n != 0 && !read_words(fp, order.data(), n)) return 0;
  }
  FSOBJECT* source = read_fsobject(fp);
  if (source == nullptr) return 0;
  // init copies one word per source band, so a shorter order would be read past its end.
  if (w[2] != 0 && order.size() != source->spaceDim(source)) {
    free_fso(source);
    return 0;
  }
  dyn_det_fso* k =
      init_dyn_det_fso(source, w[0], w[1], w[2], order.empty() ? nullptr : order.data());
  // The record's reference is the only one: the source goes with it.
  if (k == nullptr) {
    free_fso(source);
    return 0;
  }
  attach_fso_kind(f, k);
  return static_cast<int>(FSO_NONE);
}
