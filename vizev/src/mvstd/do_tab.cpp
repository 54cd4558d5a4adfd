#include "mvstd/do_tab.h"

#include <cstring>

#include "mvstd/array_grow.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

do_tab* new_do_tab(uint32_t n, uint32_t size) {
  uint64_t bytes = uint64_t{n} * size;
  if (bytes > UINT32_MAX) {
    mvstd_detail::report_no_memory(bytes);
    return nullptr;
  }
  auto* t = static_cast<do_tab*>(mem_calloc(sizeof(do_tab)));
  if (t == nullptr) return nullptr;
  t->data = static_cast<char*>(mem_alloc(bytes ? bytes : 1));
  if (t->data == nullptr) {
    mem_free(t);
    return nullptr;
  }
  t->byte_size = static_cast<uint32_t>(bytes);
  t->count = n;
  t->record_size = size;
  return t;
}

void* get_do_tab(const do_tab* t, uint32_t i) {
  return i < t->count ? t->data + uint64_t{i} * t->record_size : nullptr;
}

void* set_do_tab(do_tab* t, uint32_t i, const void* record, uint32_t size) {
  if (size != t->record_size) {
    P_THROWF(MV_ERROR, "wrong size for do_tab");
    return nullptr;
  }
  if (i >= t->count) {
    uint64_t count = 2 * uint64_t{i} + 1;
    uint64_t bytes = count * t->record_size;
    if (bytes > UINT32_MAX) {
      mvstd_detail::report_no_memory(bytes);
      return nullptr;
    }
    auto* data = static_cast<char*>(mvstd_detail::new_elements(bytes ? bytes : 1, 1, nullptr));
    if (data == nullptr) return nullptr;
    std::memcpy(data, t->data, t->byte_size);
    mem_free(t->data);
    t->data = data;
    t->count = static_cast<uint32_t>(count);
    t->byte_size = static_cast<uint32_t>(bytes);
  }
  char* at = t->data + uint64_t{i} * t->record_size;
  std::memcpy(at, record, size);
  return at;
}

void zero_do_tab(do_tab* t) { std::memset(t->data, 0, t->byte_size); }

void free_do_tab(do_tab* t) {
  if (t == nullptr) return;
  mem_free(t->data);
  mem_free(t);
}
