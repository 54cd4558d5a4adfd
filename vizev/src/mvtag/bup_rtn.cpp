// Bottom-up networks and their pool.
#include "mvtag/bup_rtn.h"

#include <memory>
#include <new>

#include "mvfs/fso_create.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"

namespace {

// Keeps a main automaton and a numbered table of sub-automata, and recycles both between
// sentences. A reset clears the sub-automata onto a free list, and adding a sub-automaton takes
// from that list before it makes a new one. The network holds one count on the main automaton it
// was given or read and on the sub-automata it stores, and gives them back when it is freed. The
// pool lends whole networks, found by band count, and tracks them in a flag table that runs
// parallel to its network table.
void release(FSOBJECT* f) {
  if (f != nullptr && f->release != nullptr) f->release(f, 0);
}

// One-argument form for the smart pointer, so that the early returns of read_bup_rtn also free a
// half-read network.
void release_network(bup_rtn* n) { free_bup_rtn(n, 0); }
using network_own = std::unique_ptr<bup_rtn, free_fn<release_network>>;

bup_rtn* invalid() {
  P_THROWF(MV_ERROR, "Invalid network.\n");
  return nullptr;
}

}  // namespace

bup_rtn* new_bup_rtn() {
  auto* n = new (std::nothrow) bup_rtn{};
  // Only capacity is reserved here: the size stays 0, and reset_bup_rtn enlarges the list when it
  // needs a slot.
  if (n != nullptr) n->free_fsos.reserve(100);
  return n;
}

bup_rtn* new_main_bup_rtn(FSOBJECT* main) {
  bup_rtn* n = new_bup_rtn();
  if (n != nullptr && main != nullptr) {
    n->main_fso = main;
    ++main->refcount;
  }
  return n;
}

void free_bup_rtn(bup_rtn* n, int32_t owner) {
  if (n == nullptr) return;
  // The owner matters only while other references remain; with a count of 0 or 1 the network is
  // destroyed whatever owner is passed.
  if (n->refcount >= 2) {
    if (owner == n->owner) --n->refcount;
    return;
  }
  release(n->main_fso);
  for (uint32_t i = 0; i < n->nb_subs; ++i) release(n->subs[i]);
  for (uint32_t i = 0; i < n->nb_free_fsos; ++i) release(n->free_fsos[i]);
  delete n;
}

void reset_bup_rtn(bup_rtn* n) {
  if (n->main_fso != nullptr) FSO_clear(n->main_fso);
  for (uint32_t i = 0; i < n->nb_subs; ++i) {
    FSO_clear(n->subs[i]);
    // nb_free_fsos is the top of the list, while the vector's size is the highest top reached so
    // far. With 2 free automata and a size of 2 the vector grows to 3 and slot 2 is filled.
    if (n->free_fsos.size() <= n->nb_free_fsos) n->free_fsos.resize(n->nb_free_fsos + 1);
    n->free_fsos[n->nb_free_fsos++] = n->subs[i];
    // The automaton now belongs to the free list; a pointer left here too would have two holders
    // for one count.
    n->subs[i] = nullptr;
  }
  n->nb_subs = 0;
}

uint32_t add_sub_bup_rtn(bup_rtn* n, FSOBJECT* fso) {
  // True for the first add to an empty table as well (0 == 0), so that add makes 100 slots and the
  // 101st makes 200.
  if (n->nb_subs == n->size_subs) {
    n->size_subs += 100;
    n->subs.resize(n->size_subs, nullptr);
  }
  FSOBJECT* sub = nullptr;
  if (n->nb_free_fsos > 0) {
    sub = n->free_fsos[--n->nb_free_fsos];
    n->free_fsos[n->nb_free_fsos] = nullptr;
  } else {
    sub = new_fso_like(fso, 1);
    if (sub == nullptr) return MV_NONE;
    if (sub->owner == 0) ++sub->refcount;
  }
  copy_into_fso(sub, fso);
  // The number is taken only after the copy exists, so a failed creation leaves nb_subs and the
  // numbering as they were.
  const uint32_t number = n->nb_subs++;
  n->subs[number] = sub;
  return number;
}

int write_bup_rtn(FILE* f, const bup_rtn* n) {
  write_two_u32(f, BUP_RTN_TYPE, BUP_RTN_VERSION);
  if (n->main_fso == nullptr || !FSO_write(n->main_fso, f)) return 0;
  write_u32(f, n->nb_subs);
  write_u32(f, n->size_subs);
  for (uint32_t i = 0; i < n->nb_subs; ++i)
    if (!FSO_write(n->subs[i], f)) return 0;
  // The results of the plain word writes are not looked at one by one; the stream's error flag
  // stays set and reports them here.
  return std::ferror(f) ? 0 : 1;
}

bup_rtn* read_bup_rtn(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type)) return invalid();
  if (!read_header_version(&r, BUP_RTN_VERSION, BUP_RTN_VERSION, &version, "Unknown version."))
    return nullptr;
  network_own own(new_bup_rtn());
  bup_rtn* n = own.get();
  if (n == nullptr) return nullptr;
  if (!(n->main_fso = read_fsobject(f))) return nullptr;
  ++n->main_fso->refcount;
  // The main automaton was read from the stream itself, so a new reader is made at the position
  // behind it.
  r = make_stream_reader(f);
  uint32_t count = 0, size = 0;
  // Each sub-automaton takes at least its kind word.
  if (!sr_read_u32(&r, &count) || !sr_read_u32(&r, &size) || !sr_check_count(&r, count, 4))
    return invalid();
  // The table's size is only a capacity: a larger one than the stream could
  // describe is not believed.
  n->size_subs = size >= count && size - count <= 100 ? size : count;
  // With 5 sub-automata, a stored size of 100 is kept (95 spare), while 200 (195 spare) falls back
  // to 5.
  n->subs.assign(n->size_subs, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    FSOBJECT* sub = read_fsobject(f);
    if (sub == nullptr) return nullptr;
    ++sub->refcount;
    n->subs[i] = sub;
    // Advanced with each stored automaton, so that a failure further on frees those already read.
    n->nb_subs = i + 1;
  }
  return own.release();
}

void display_bup_rtn(FILE* out, const bup_rtn* n) {
  std::fprintf(out, "BUP_RTN:\n");
  std::fprintf(out, "MAIN FSOBJECT:\n");
  if (n->main_fso != nullptr) display_fso(out, n->main_fso, 1);
  std::fprintf(out, "%d sub fsos:\n", static_cast<int>(n->nb_subs));
  for (uint32_t i = 0; i < n->nb_subs; ++i) {
    std::fprintf(out, "SUB FSO %d:\n", static_cast<int>(i));
    display_fso(out, n->subs[i], 1);
  }
}

bup_rtn_pool* new_bup_rtn_pool() {
  auto* p = new (std::nothrow) bup_rtn_pool{};
  if (p != nullptr) {
    p->networks.reserve(20);
    p->in_use.reserve(20);
  }
  return p;
}

// A lent network is not emptied here; it comes as its last user left it. The alphabets are used
// only when a new network has to be made.
bup_rtn* get_bup_rtn_pool(bup_rtn_pool* pool, uint32_t bands, alph_o** alphabets) {
  for (size_t i = 0; i < pool->networks.size(); ++i) {
    bup_rtn* n = pool->networks[i];
    if (pool->in_use[i] || n->main_fso == nullptr || FSO_spaceDim(n->main_fso) != bands) continue;
    pool->in_use[i] = 1;
    return n;
  }
  FSOBJECT* main = new_fso_of_alphabets(bands, alphabets, 1);
  if (main == nullptr) return nullptr;
  bup_rtn* n = new_main_bup_rtn(main);
  // The new network would have taken its count on main only on success, so main is still this
  // function's to free.
  if (n == nullptr) {
    free_fso(main);
    return nullptr;
  }
  if (n->owner == 0) ++n->refcount;
  pool->networks.push_back(n);
  pool->in_use.push_back(1);
  return n;
}

void release_bup_rtn_pool(bup_rtn_pool* pool, bup_rtn* n) {
  for (size_t i = 0; i < pool->networks.size(); ++i)
    if (pool->in_use[i] && pool->networks[i] == n) {
      pool->in_use[i] = 0;
      return;
    }
}

void free_bup_rtn_pool(bup_rtn_pool* pool, int32_t owner) {
  if (pool == nullptr) return;
  if (pool->refcount >= 2) {
    if (owner == pool->owner) --pool->refcount;
    return;
  }
  // The pool gives up its own count only: a network on which somebody else holds a count outlives
  // the pool.
  for (bup_rtn* n : pool->networks) free_bup_rtn(n, 0);
  delete pool;
}
