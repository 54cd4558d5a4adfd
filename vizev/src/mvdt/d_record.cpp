// d_record: a growable array of fixed-size records.
#include "mvdt/d_record.h"

#include <cstring>
#include <memory>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

void* take(plmr* pool, uint64_t n) {
  if (!pool) return mem_alloc(n ? n : 1);
  return n > UINT32_MAX ? nullptr : plmr_alloc(pool, static_cast<uint32_t>(n));
}

}  // namespace

d_record* new_d_record(uint32_t record_size, uint32_t capacity) {
  return new_d_record_with_plmr(record_size, capacity, nullptr);
}

d_record* new_d_record_with_plmr(uint32_t record_size, uint32_t capacity, plmr* pool) {
  const uint64_t bytes = uint64_t{record_size} * capacity;
  if (bytes > UINT32_MAX) return nullptr;
  auto* r = static_cast<d_record*>(take(pool, sizeof(d_record)));
  if (!r) return nullptr;
  r->data = static_cast<char*>(take(pool, bytes));
  if (!r->data) {
    if (!pool) mem_free(r);
    return nullptr;
  }
  r->valid = 1;
  r->record_size = record_size;
  r->bytes = static_cast<uint32_t>(bytes);
  r->capacity = capacity;
  r->pool = pool;
  return r;
}

void free_d_record(d_record* r) {
  if (!r || r->pool) return;
  mem_free(r->data);
  mem_free(r);
}

int resize_d_record(d_record* r, uint32_t n) {
  if (r->capacity >= n) return 1;
  if (!r->valid) return 0;
  const uint64_t bytes = uint64_t{n} * r->record_size;
  if (bytes > UINT32_MAX) return 0;
  auto* data = static_cast<char*>(take(r->pool, bytes));
  if (!data) return 0;
  std::memcpy(data, r->data, r->bytes);
  if (!r->pool) mem_free(r->data);
  r->data = data;
  r->bytes = static_cast<uint32_t>(bytes);
  r->capacity = n;
  return 1;
}

int reserve_d_record(d_record* r, uint32_t n) {
  if (r->capacity >= n) return 1;
  if (n > UINT32_MAX - 1000) return 0;
  return resize_d_record(r, n + 1000);
}

void* get_d_record(const d_record* r, uint32_t i) {
  return i < r->capacity ? r->data + uint64_t{i} * r->record_size : nullptr;
}

void* set_d_record(d_record* r, uint32_t i, const void* record) {
  if (!r->valid) return nullptr;
  if (i >= r->capacity) {
    uint64_t want = uint64_t{2} * r->capacity;
    if (want < uint64_t{i} + 1) want = uint64_t{i} + 1;
    if (want > UINT32_MAX || !resize_d_record(r, static_cast<uint32_t>(want))) return nullptr;
  }
  char* at = r->data + uint64_t{i} * r->record_size;
  std::memcpy(at, record, r->record_size);
  return at;
}

int set_range_d_record(d_record* r, uint32_t i, uint32_t n, const void* records) {
  if (!r->valid) return 0;
  const uint64_t end = uint64_t{i} + n;
  if (end > UINT32_MAX || !resize_d_record(r, static_cast<uint32_t>(end))) return 0;
  std::memcpy(r->data + uint64_t{i} * r->record_size, records, uint64_t{n} * r->record_size);
  return 1;
}

int write_d_record(FILE* f, const d_record* r) {
  write_u32(f, r->capacity);
  write_u32(f, r->record_size);
  if (r->bytes && fwrite_big(r->data, 1, r->bytes, f) != r->bytes) return 0;
  return ferror(f) ? 0 : 1;
}

d_record* read_d_record(FILE* f) {
  stream_reader sr = make_stream_reader(f);
  uint32_t capacity, record_size;
  uint64_t bytes = 0;
  if (!sr_read_u32(&sr, &capacity) || !sr_read_u32(&sr, &record_size) ||
      !mv_checked_mul(capacity, record_size, &bytes) || bytes > UINT32_MAX ||
      !sr_check_count(&sr, bytes, 1)) {
    P_THROWF(MV_ERROR, "Bad record array data.");
    return nullptr;
  }
  std::unique_ptr<d_record, free_fn<free_d_record>> r(new_d_record(record_size, capacity));
  if (!r) return nullptr;
  if (bytes && !sr_read_bytes(&sr, r->data, bytes)) {
    P_THROWF(MV_ERROR, "Bad record array data.");
    return nullptr;
  }
  return r.release();
}

char* lock_d_record(d_record* r) {
  r->valid = 0;
  return r->data;
}

void unlock_d_record(d_record* r) { r->valid = 1; }
