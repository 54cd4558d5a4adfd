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

fso_path_iter* new_fso_path_iter(uint32_t max) {
  auto* it = static_cast<fso_path_iter*>(mem_calloc(sizeof(fso_path_iter)));
  if (it == nullptr) return nullptr;
  const uint64_t n = static_cast<uint64_t>(max) + 1;
  it->states = static_cast<uint32_t*>(mem_calloc(n * sizeof(uint32_t)));
  it->transitions = static_cast<fso_handle*>(mem_calloc(n * sizeof(fso_handle)));
  if (it->states == nullptr || it->transitions == nullptr) {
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

namespace {

// Follows first transitions from the last state of the current path until a
// final state is reached. FSO_NONE on a dead end or when the path would
// exceed the caller's maximum.
uint32_t descend(fso_path_iter* it, FSOBJECT* f) {
  for (;;) {
    if (it->depth >= it->max) return FSO_NONE;
    fso_handle h = f->firstTrans(f, it->states[it->depth]);
    if (h == 0) return FSO_NONE;
    it->transitions[it->depth] = h;
    uint32_t s = f->arrState(f, h);
    it->states[++it->depth] = s;
    uint32_t t = f->stateType(f, s);
    if (t != 0) return t;
  }
}

}  // namespace

uint32_t first_fso_path_iter(fso_path_iter* it, FSOBJECT* f, uint32_t start) {
  it->depth = 0;
  it->states[0] = start;
  return descend(it, f);
}

uint32_t next_fso_path_iter(fso_path_iter* it, FSOBJECT* f) {
  if (it->depth == 0) return FSO_NONE;
  // A final state that continues: its extensions come next.
  if (f->firstTrans(f, it->states[it->depth]) != 0) return descend(it, f);
  for (uint32_t i = it->depth; i-- > 0;) {
    fso_handle h = f->nextTrans(f, it->transitions[i]);
    if (h == 0) continue;
    it->transitions[i] = h;
    uint32_t s = f->arrState(f, h);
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
      uint32_t l = f->label(f, it->transitions[k], 0);
      if (l == eps) continue;
      if (a0 == nullptr) {
        char c = static_cast<char>(l);
        if (!cat_bytes_d_string(out, &c, 1)) return 0;
        continue;
      }
      clear_d_string(scratch);
      a0->stringOfId(a0, scratch, l);
      if (length_d_string(scratch) > 0 && !cat_bytes_d_string(out, get_d_string(scratch), 1))
        return 0;
    }
    return 1;
  }
  if (dim == 1 && a0->tag == ALPH_TAG_INT) {
    int32_t sum = 0;
    for (uint32_t k = 0; k < it->depth; ++k)
      sum += static_cast<int32_t>(f->label(f, it->transitions[k], 0));
    return printf_d_string(out, "%d", sum) >= 0 ? 1 : 0;
  }
  for (uint32_t k = 0; k < it->depth; ++k)
    for (uint32_t b = 0; b < dim; ++b) {
      alph_o* a = f->getAlph(f, b);
      uint32_t l = f->label(f, it->transitions[k], b);
      clear_d_string(scratch);
      if (a != nullptr) a->stringOfId(a, scratch, l);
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
      f->vlabel(buffer, f, f->label(f, it->transitions[k], b), b);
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
      f->vlabel(p, f, f->label(f, it->transitions[k], b), b);
      p += std::strlen(p);
    }
  }
  *p = '\0';
  return it->depth;
}

int64_t print_paths_fso(FILE* file, FSOBJECT* f) {
  std::unique_ptr<tr_lt113_paths, void (*)(tr_lt113_paths*)> paths(
      new_tr_lt113_paths(1000, f), [](tr_lt113_paths* p) { free_tr_lt113_paths(p, 0); });
  std::unique_ptr<d_string, void (*)(d_string*)> out(new_d_string(64), free_d_string);
  std::unique_ptr<d_string, void (*)(d_string*)> scratch(new_d_string(16), free_d_string);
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
