// Counting labels, state types and arrival distances of finite-state objects
// and building their codes.
#include "mvfs/fsobject_huf.h"

#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvzp/code_o.h"
#include "mvzp/hf_ascii.h"

namespace {

// Calls f(source, buffer) for every transition of the object, state by
// state. Returns 0 when no transition buffer could be had.
template <class F>
int for_each_trans(FSOBJECT* fso, F f) {
  fso_trans_buf* buf = fso->getTransX(fso);
  if (buf == nullptr) return 0;
  const uint32_t n = FSO_nb_states(fso);
  for (uint32_t s = 0; s < n; ++s)
    for (fso_trans_buf* t = fso->firstTransX(fso, buf, s); t != nullptr; t = fso->nextTransX(fso, buf))
      f(s, t);
  fso->freeTransX(fso, buf);
  return 1;
}

std::vector<int32_t> arrival_distances(FSOBJECT* fso) {
  std::vector<int32_t> d;
  for_each_trans(fso, [&](uint32_t s, fso_trans_buf* t) {
    d.push_back(static_cast<int32_t>(fso->arrStateX(fso, t) - s));
  });
  return d;
}

// Runs f on a temporary wrapper of a raw AT_L13.
template <class F>
auto with_wrapper(AT_L13* at, F f) -> decltype(f(static_cast<FSOBJECT*>(nullptr))) {
  FSOBJECT* w = at_l13_fso_wrap(at);
  if (w == nullptr) return decltype(f(w))();
  auto r = f(w);
  free_fso_surface(&w);
  return r;
}

}  // namespace

HF_ASCII* hf_ascii_of_fso(FSOBJECT* fso, const uint32_t* bands) {
  const uint32_t dim = fso->spaceDim(fso);
  for (const uint32_t* b = bands; *b != MV_END; ++b) {
    if (*b >= dim) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "hf_ascii_of_fso",
                  "The band %d is too large for the dimension : %d", static_cast<int>(*b),
                  static_cast<int>(dim));
      return nullptr;
    }
    alph_o* a = fso->getAlph(fso, *b);
    if (a == nullptr || a->tag != ALPH_TAG_CHAR) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "hf_ascii_of_fso",
                  "The band %d has not an alphabet of type T_ALP_ASCIId", static_cast<int>(*b));
      return nullptr;
    }
  }
  uint32_t counts[256] = {0};
  if (!for_each_trans(fso, [&](uint32_t, fso_trans_buf* t) {
        for (const uint32_t* b = bands; *b != MV_END; ++b) ++counts[fso->labelX(fso, t, *b) & 0xFF];
      }))
    return nullptr;
  return build_hf_ascii(counts);
}

HF_ASCII* hf_ascii_of_band_fso(FSOBJECT* fso, uint32_t band) {
  uint32_t counts[256] = {0};
  uint32_t bad = MV_NONE;
  if (!for_each_trans(fso, [&](uint32_t, fso_trans_buf* t) {
        const uint32_t l = fso->labelX(fso, t, band);
        if (l < 256)
          ++counts[l];
        else if (bad == MV_NONE)
          bad = l;
      }))
    return nullptr;
  if (bad != MV_NONE) {
    P_THROWF(MV_ERROR,
             "The label %u of the band %u is bigger than 255 and cannot be encoded with a HF_ASCII code",
             bad, band);
    return nullptr;
  }
  return build_hf_ascii(counts);
}

uint32_t band_labels_fso(d_int* list, FSOBJECT* fso, uint32_t band) {
  uint32_t k = 0;
  bool ok = true;
  for_each_trans(fso, [&](uint32_t, fso_trans_buf* t) {
    if (ok && set_d_int(list, k, static_cast<int32_t>(fso->labelX(fso, t, band))) == nullptr) ok = false;
    ++k;
  });
  return ok ? k : 0;
}

HF_ASCII* build_hf_ascii_stype_fso(FSOBJECT* fso) {
  uint32_t counts[256] = {0};
  const uint32_t n = FSO_nb_states(fso);
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t type = fso->stateType(fso, s);
    if (type > 255) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "build_hf_ascii_stype_fso",
                  "The type %d of the state %d is bigger than 255 and cannot be encoded with a "
                  "HF_ASCII code",
                  static_cast<int>(type), static_cast<int>(s));
      continue;
    }
    ++counts[type];
  }
  return build_hf_ascii(counts);
}

uint32_t stype_list_fso(d_int* list, FSOBJECT* fso) {
  const uint32_t n = FSO_nb_states(fso);
  for (uint32_t s = 0; s < n; ++s)
    if (set_d_int(list, s, static_cast<int32_t>(fso->stateType(fso, s))) == nullptr) return 0;
  return n;
}

code_o* stype_code_fso(FSOBJECT* fso) {
  const uint32_t n = FSO_nb_states(fso);
  std::vector<int32_t> types(n);
  bool bytes = true;
  for (uint32_t s = 0; s < n; ++s) {
    types[s] = static_cast<int32_t>(fso->stateType(fso, s));
    if (bytes && static_cast<uint32_t>(types[s]) >= 256) bytes = false;
  }
  if (!bytes) return build_code_o(types.data(), n, 1);
  HF_ASCII* h = build_hf_ascii_stype_fso(fso);
  if (h == nullptr) return nullptr;
  code_o* c = hf_ascii_code_o(h);
  if (c == nullptr) free_hf_ascii(h);
  return c;
}

code_o* arr_diff_code_fso(FSOBJECT* fso) {
  const std::vector<int32_t> d = arrival_distances(fso);
  return build_code_o(d.data(), d.size(), 0);
}

ALPHA0* arr_diff_fixed_code_fso(FSOBJECT* fso) {
  std::unique_ptr<ALPHA0, free_fn<free_alpha0>> a(new_alpha0());
  std::unique_ptr<hash_long, free_fn<free_hash_long>> counts(new_hash_long(1000));
  if (!a || !counts) return nullptr;
  uint32_t best = 0;
  for (int32_t v : arrival_distances(fso)) add_value_alpha0(a.get(), v, &best, counts.get());
  return a.release();
}

uint64_t arr_diff_bits_fso(FSOBJECT* fso, const ALPHA0* code) {
  std::unique_ptr<ALPHA0, free_fn<free_alpha0>> own;
  if (code == nullptr) {
    own.reset(arr_diff_fixed_code_fso(fso));
    if (!own) return 0;
    code = own.get();
  }
  uint64_t bits = 0;
  for (int32_t v : arrival_distances(fso)) bits += length_alpha0(code, v);
  return bits;
}

void print_arr_diffs_fso(FILE* stream, FSOBJECT* fso) {
  for (int32_t v : arrival_distances(fso)) std::fprintf(stream, "%d\n", v);
}

// ---- raw AT_L13 ----

namespace {

void count_label_bytes(const AT_L13* at, uint32_t* counts) {
  for (uint32_t s = 0; s < at->nb_states; ++s)
    for (const atl13_trans* t = at->state[s]->first; t != nullptr; t = t->next) ++counts[label_atl13_trans(t)];
}

}  // namespace

HF_ASCII* hf_ascii_of_at_l13(const AT_L13* at) {
  uint32_t counts[256] = {0};
  count_label_bytes(at, counts);
  return build_hf_ascii(counts);
}

HF_ASCII* hf_ascii_of_at_l13_with_end(const AT_L13* at, uint32_t* end) {
  uint32_t counts[256] = {0};
  count_label_bytes(at, counts);
  uint32_t e = 0;
  for (uint32_t b = 1; b <= 254; ++b)
    if (counts[b] == 0) {
      e = b;
      counts[b] = at->nb_states;
      break;
    }
  if (end) *end = e;
  return build_hf_ascii(counts);
}

code_o* arr_diff_code_of_at_l13(AT_L13* at) { return with_wrapper(at, arr_diff_code_fso); }
code_o* stype_code_of_at_l13(AT_L13* at) { return with_wrapper(at, stype_code_fso); }
void print_arr_diffs_at_l13(FILE* stream, AT_L13* at) {
  with_wrapper(at, [stream](FSOBJECT* f) {
    print_arr_diffs_fso(stream, f);
    return 0;
  });
}
