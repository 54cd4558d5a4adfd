#include "mvfs/fso_path_iter.h"

#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/str_fso.h"
#include "mvfs/tr_lt113_paths.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

fso_path_iter* new_fso_path_iter(uint32_t max) {
  auto* it = static_cast<fso_path_iter*>(mem_calloc(sizeof(fso_path_iter)));
  if (it == nullptr) return nullptr;
  const uint64_t n = static_cast<uint64_t>(max) + 1;
  it->states = static_cast<uint32_t*>(mem_calloc(n * sizeof(uint32_t)));
  if (it->states == nullptr) {
    free_fso_path_iter(&it);
    return nullptr;
  }
  it->max = max;
  return it;
}

void free_fso_path_iter(fso_path_iter** iter) {
  if (iter == nullptr || *iter == nullptr) return;
  mem_free((*iter)->states);
  mem_free((*iter)->transitions);
  mem_free(*iter);
  *iter = nullptr;
}

int reserve_fso_path_iter(fso_path_iter* it, uint32_t max) {
  if (max <= it->max) return 1;
  const uint64_t n = static_cast<uint64_t>(max) + 1;
  auto* states = static_cast<uint32_t*>(mem_calloc(n * sizeof(uint32_t)));
  uint8_t* trans = nullptr;
  if (states != nullptr && it->handle_size > 0)
    trans = static_cast<uint8_t*>(mem_calloc(n * it->handle_size));
  if (states == nullptr || (it->handle_size > 0 && trans == nullptr)) {
    mem_free(states);
    mem_free(trans);
    return 0;
  }
  mem_free(it->states);
  mem_free(it->transitions);
  it->states = states;
  it->transitions = trans;
  it->max = max;
  it->depth = 0;
  return 1;
}

fso_trans_buf* trans_fso_path_iter(const fso_path_iter* it, uint32_t k) {
  return it->transitions + static_cast<uint64_t>(k) * it->handle_size;
}

namespace {

// Makes sure the buffers suit f's transition-buffer size.
bool ready(fso_path_iter* it, FSOBJECT* f) {
  const uint32_t size = f->sizeTransX(f);
  if (it->transitions != nullptr && it->handle_size >= size) return true;
  const uint64_t n = static_cast<uint64_t>(it->max) + 1;
  auto* trans = static_cast<uint8_t*>(mem_calloc(n * (size > 0 ? size : 1)));
  if (trans == nullptr) return false;
  mem_free(it->transitions);
  it->transitions = trans;
  it->handle_size = size > 0 ? size : 1;
  return true;
}

// Follows first transitions from the last state of the current path until a
// final state is reached. FSO_NONE on a dead end or when the path would
// exceed the caller's maximum.
uint32_t descend(fso_path_iter* it, FSOBJECT* f) {
  for (;;) {
    if (it->depth >= it->max) return FSO_NONE;
    fso_trans_buf* b = trans_fso_path_iter(it, it->depth);
    if (f->firstTransX(f, b, it->states[it->depth]) == nullptr) return FSO_NONE;
    uint32_t s = f->arrStateX(f, b);
    it->states[++it->depth] = s;
    uint32_t t = f->stateType(f, s);
    if (t != 0) return t;
  }
}

}  // namespace

uint32_t first_fso_path_iter(fso_path_iter* it, FSOBJECT* f, uint32_t start) {
  it->depth = 0;
  it->states[0] = start;
  if (!ready(it, f)) return FSO_NONE;
  return descend(it, f);
}

uint32_t next_fso_path_iter(fso_path_iter* it, FSOBJECT* f) {
  if (it->depth == 0 || it->transitions == nullptr) return FSO_NONE;
  // A final state that continues: its extensions come next.
  if (it->depth < it->max &&
      f->firstTransX(f, trans_fso_path_iter(it, it->depth), it->states[it->depth]) != nullptr) {
    return descend(it, f);
  }
  for (uint32_t i = it->depth; i-- > 0;) {
    fso_trans_buf* b = trans_fso_path_iter(it, i);
    if (f->nextTransX(f, b) == nullptr) continue;
    uint32_t s = f->arrStateX(f, b);
    it->states[i + 1] = s;
    it->depth = i + 1;
    uint32_t t = f->stateType(f, s);
    if (t != 0) return t;
    return descend(it, f);
  }
  return FSO_NONE;
}

int path_to_string_fso(d_string* out, d_string* scratch, fso_path_iter* it, FSOBJECT* f,
                       const char* band_separator, const char* position_separator) {
  clear_d_string(out);
  const uint32_t dim = f->spaceDim(f);
  alph_o* a0 = f->getAlph(f, 0);
  if (dim == 1 && (a0 == nullptr || a0->tag == ALPH_TAG_CHAR)) {
    const uint32_t eps = f->props(f)->epsilon[0];
    for (uint32_t k = 0; k < it->depth; ++k) {
      uint32_t l = f->labelX(f, trans_fso_path_iter(it, k), 0);
      if (l == eps) continue;
      if (a0 == nullptr) {
        char c = static_cast<char>(l);
        if (!cat_bytes_d_string(out, &c, 1)) return 0;
        continue;
      }
      clear_d_string(scratch);
      a0->string_of_id(a0, scratch, l);
      if (length_d_string(scratch) > 0 && !cat_bytes_d_string(out, get_d_string(scratch), 1))
        return 0;
    }
    return 1;
  }
  if (dim == 1 && a0->tag == ALPH_TAG_INT) {
    int32_t sum = 0;
    for (uint32_t k = 0; k < it->depth; ++k)
      sum += static_cast<int32_t>(f->labelX(f, trans_fso_path_iter(it, k), 0));
    return printf_d_string(out, "%d", sum) >= 0 ? 1 : 0;
  }
  for (uint32_t k = 0; k < it->depth; ++k)
    for (uint32_t b = 0; b < dim; ++b) {
      alph_o* a = f->getAlph(f, b);
      uint32_t l = f->labelX(f, trans_fso_path_iter(it, k), b);
      clear_d_string(scratch);
      if (a != nullptr) a->string_of_id(a, scratch, l);
      if (!cat_bytes_d_string(out, get_d_string(scratch), length_d_string(scratch))) return 0;
      if (!cat_cstr_d_string(out, b + 1 < dim ? band_separator : position_separator)) return 0;
    }
  return 1;
}

int print_path_fso(FILE* file, d_string* out, d_string* scratch, fso_path_iter* it, FSOBJECT* f,
                   const char* band_separator, const char* position_separator) {
  if (!path_to_string_fso(out, scratch, it, f, band_separator, position_separator)) return 0;
  std::fwrite(get_d_string(out), 1, length_d_string(out), file);
  std::fputc('\n', file);
  return 1;
}

uint32_t path_to_vlabels_fso(d_string* out, fso_path_iter* it, FSOBJECT* f,
                             const char* band_separator, const char* position_separator,
                             char* buffer) {
  const uint32_t dim = f->spaceDim(f);
  for (uint32_t k = 0; k < it->depth; ++k) {
    if (k > 0) cat_cstr_d_string(out, position_separator);
    for (uint32_t b = 0; b < dim; ++b) {
      if (b > 0) cat_cstr_d_string(out, band_separator);
      buffer[0] = '\0';
      f->vlabel(buffer, f, f->labelX(f, trans_fso_path_iter(it, k), b), b);
      cat_cstr_d_string(out, buffer);
    }
  }
  return it->depth;
}

uint32_t path_to_vlabels_buffer_fso(char* buffer, fso_path_iter* it, FSOBJECT* f,
                                    const char* band_separator, const char* position_separator) {
  const uint32_t dim = f->spaceDim(f);
  const size_t bsep = band_separator != nullptr ? std::strlen(band_separator) : 0;
  const size_t psep = position_separator != nullptr ? std::strlen(position_separator) : 0;
  char* p = buffer;
  *p = '\0';
  for (uint32_t k = 0; k < it->depth; ++k) {
    if (k > 0 && psep > 0) {
      std::memcpy(p, position_separator, psep);
      p += psep;
    }
    for (uint32_t b = 0; b < dim; ++b) {
      if (b > 0 && bsep > 0) {
        std::memcpy(p, band_separator, bsep);
        p += bsep;
      }
      *p = '\0';
      f->vlabel(p, f, f->labelX(f, trans_fso_path_iter(it, k), b), b);
      p += std::strlen(p);
    }
  }
  *p = '\0';
  return it->depth;
}

int64_t print_paths_fso(FILE* file, FSOBJECT* f) {
  owner_ptr<tr_lt113_paths, free_tr_lt113_paths> paths(new_tr_lt113_paths(1000, f));
  std::unique_ptr<d_string, free_fn<free_d_string>> out(new_d_string(64));
  std::unique_ptr<d_string, free_fn<free_d_string>> scratch(new_d_string(16));
  if (paths == nullptr || out == nullptr || scratch == nullptr) return -1;
  int64_t count = 0;
  for (uint32_t t = first_tr_lt113_paths(paths.get(), f, 0); t != FSO_NONE;
       t = next_tr_lt113_paths(paths.get(), f)) {
    dstring_of_tr_lt113_paths(out.get(), scratch.get(), paths.get(), f, ":", "/");
    std::fwrite(get_d_string(out.get()), 1, length_d_string(out.get()), file);
    std::fputc('\n', file);
    ++count;
  }
  return count;
}

FSOBJECT* wrap_string_as_str_fso(STR_FSO* s) { return new_fso_of_str_fso(s); }
