// Compound table: word alphabet + read-only set of word-number sequences.
#include "mvcl/hash_compounds.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvfs/band_alph.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvzp/bit_vector.h"

namespace {

using table_own = owner_ptr<hash_compounds, free_hash_compounds>;
using set_own = owner_ptr<static_hash_lset, free_static_hash_lset>;

inline int filter_bit(const uint32_t* f, uint32_t b) { return (f[b / 16] >> (b % 16)) & 1u; }

// The words of a key (up to the information separator).
std::vector<std::string> words_of(const std::string& key, char sep) {
  std::vector<std::string> out;
  size_t p = 0;
  for (size_t q; (q = key.find(sep, p)) != std::string::npos; p = q + 1)
    out.push_back(key.substr(p, q - p));
  out.push_back(key.substr(p));
  return out;
}

void* invalid_table() {
  P_THROWF(MV_ERROR, "Invalid compound table.\n");
  return nullptr;
}

}  // namespace

hash_compounds* new_hash_compounds() {
  return static_cast<hash_compounds*>(mem_calloc(sizeof(hash_compounds)));
}

static_hash_lset* new_static_hash_lset() {
  return static_cast<static_hash_lset*>(mem_calloc(sizeof(static_hash_lset)));
}

void free_static_hash_lset(static_hash_lset* s, int32_t owner) {
  if (s == nullptr) return;
  if (s->refcount > 1) {
    if (s->owner == owner) --s->refcount;
    return;
  }
  mem_free(s->slots);
  mem_free(s->filter);
  mem_free(s->starts);
  free_bit_vector(s->elements);
  mem_free(s);
}

void free_hash_compounds(hash_compounds* t, int32_t owner) {
  if (t == nullptr) return;
  if (t->refcount > 1) {
    if (t->owner == owner) --t->refcount;
    return;
  }
  if (t->words) release_alph_o(t->words, owner);
  free_static_hash_lset(t->fixed, 0);
  if (t->dynamic) release_hash_lset(t->dynamic, 0);
  mem_free(t->values);
  mem_free(t);
}

static_hash_lset* static_hash_lset_from_hash_lset(const hash_lset* d, uint32_t width) {
  set_own s(new_static_hash_lset());
  if (!s || width == 0 || width > 31) return nullptr;
  s->count = d->count;
  s->slot_count = d->filter->nb_slots;
  s->filter_words = d->filter->nb_words;
  s->element_width = width;
  s->slots = static_cast<uint32_t*>(mem_alloc(uint64_t{s->slot_count} * 4 + 4));
  s->filter = static_cast<uint32_t*>(mem_alloc(uint64_t{s->filter_words} * 4 + 4));
  s->starts = static_cast<uint32_t*>(mem_alloc(uint64_t{s->count} * 4 + 4));
  if (!s->slots || !s->filter || !s->starts) return nullptr;
  std::memcpy(s->slots, d->filter->slots, uint64_t{s->slot_count} * 4);
  std::memcpy(s->filter, d->filter->bits, uint64_t{s->filter_words} * 4);
  uint64_t total = 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    const uint32_t* q = sequence_of_id_hash_lset(d, i);
    s->starts[i] = static_cast<uint32_t>(total);
    while (*q != MV_END) ++q, ++total;
    ++total;  // end marker
  }
  s->elements = new_bit_vector(static_cast<uint32_t>(total * width + 8));
  if (!s->elements) return nullptr;
  const uint32_t end = (1u << width) - 1;
  uint32_t pos = 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    for (const uint32_t* q = sequence_of_id_hash_lset(d, i); *q != MV_END; ++q)
      pos += write_bits_bit_vector(s->elements, pos, width, *q);
    pos += write_bits_bit_vector(s->elements, pos, width, end);
  }
  shrink_bit_vector(s->elements, pos / 8 + 1);
  return s.release();
}

uint32_t lookup_static_hash_lset(const uint32_t* list, const static_hash_lset* s) {
  const uint32_t n = s->slot_count;
  if (n == 0) return MV_NONE;
  if (!filter_bit(s->filter, hash_a_sequence_lset(list) % n) ||
      !filter_bit(s->filter, hash_b_sequence_lset(list) % n))
    return MV_NONE;
  const uint32_t end = (1u << s->element_width) - 1;
  uint32_t j = hash_sequence_lset(list) % n;
  for (uint32_t tries = 0; tries < n; ++tries, j = j + 1 == n ? 0 : j + 1) {
    const uint32_t id = s->slots[j];
    if (id == MV_NONE) return MV_NONE;
    if (id >= s->count) return MV_NONE;
    uint64_t pos = uint64_t{s->starts[id]} * s->element_width;
    const uint64_t limit = 8ull * s->elements->nbytes;
    size_t k = 0;
    bool equal = true;
    for (;; ++k, pos += s->element_width) {
      if (pos + s->element_width > limit) {
        equal = false;
        break;
      }
      const uint32_t x =
          get_bits_bit_vector(s->elements, static_cast<uint32_t>(pos), s->element_width);
      if (x == end) {
        equal = list[k] == MV_END;
        break;
      }
      if (list[k] == MV_END || list[k] != x) {
        equal = false;
        break;
      }
    }
    if (equal) return id;
  }
  return MV_NONE;
}

uint32_t lookup_hash_compounds(const char* text, const hash_compounds* t, char separator) {
  if (t == nullptr || t->words == nullptr) return 0;
  std::vector<uint32_t> list;
  for (const std::string& w : words_of(text, separator)) {
    if (w.empty()) return 0;
    const uint32_t id = t->words->find(t->words, w.c_str());
    if (id == MV_NONE) return 0;
    list.push_back(id);
  }
  list.push_back(MV_END);
  uint32_t k = MV_NONE;
  if (t->fixed)
    k = lookup_static_hash_lset(list.data(), t->fixed);
  else if (t->dynamic)
    k = lookup_hash_lset(t->dynamic, list.data());
  if (k == MV_NONE || k >= t->count) return 0;
  return t->values[k];
}

hash_compounds* dicnc_complete_fso(const char* path, uint32_t, char word_sep, char info_sep) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  // Checking pass, words and sequences in one read.
  struct entry {
    std::vector<std::string> words;
    uint32_t value;
  };
  std::vector<entry> entries;
  uint64_t word_total = 0;
  std::string line;
  while (read_text_line(f.get(), &line)) {
    if (line.empty()) continue;
    const size_t info = line.find(info_sep);
    if (info == std::string::npos) {
      P_THROWF(MV_WARNING, "Missing information in %s.\n", line.c_str());
      continue;
    }
    const std::string key = line.substr(0, info);
    const std::string number = line.substr(info + 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
      P_THROWF(MV_WARNING, "The information should be a number in %s.\n", line.c_str());
    entry e{words_of(key, word_sep),
            static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10))};
    bool empty = false;
    for (const auto& w : e.words) empty |= w.empty();
    if (empty) {
      P_THROWF(MV_WARNING, "Empty word in %s.\n", line.c_str());
      continue;
    }
    word_total += e.words.size();
    entries.push_back(std::move(e));
  }
  table_own t(new_hash_compounds());
  if (!t) return nullptr;
  hash_string* strings = new_hash_string(static_cast<uint32_t>(word_total + 16), 0);
  if (!strings) return nullptr;
  t->words = new_alph_o_of_hash_string(strings);
  if (!t->words) {
    free_hash_string(strings);
    return nullptr;
  }
  ++t->words->refcount;
  const uint32_t lines = static_cast<uint32_t>(entries.size());
  hash_lset* set = new_hash_lset(static_cast<uint32_t>(std::nearbyint(lines * 1.5)) + 2,
                                 static_cast<uint32_t>(lines + word_total + 10000));
  if (!set) return nullptr;
  std::unique_ptr<hash_lset, free_fn<free_hash_lset>> set_guard(set);
  std::vector<uint32_t> values;
  std::vector<uint32_t> list;
  for (const entry& e : entries) {
    list.clear();
    for (const auto& w : e.words) list.push_back(t->words->find_or_add(t->words, w.c_str()));
    list.push_back(MV_END);
    const uint32_t id = find_hash_lset(set, list.data());
    if (id == MV_NONE) return nullptr;
    if (id >= values.size()) values.resize(id + 1, 0);
    values[id] = e.value;  // a repeated sequence takes the later value
  }
  t->count = set->count;
  t->values = static_cast<uint32_t*>(mem_alloc(uint64_t{t->count} * 4 + 4));
  if (!t->values) return nullptr;
  for (uint32_t i = 0; i < t->count; ++i) t->values[i] = values[i];
  t->fixed = static_hash_lset_from_hash_lset(set, bits_of_u32(t->words->size(t->words)));
  if (!t->fixed) return nullptr;
  ++t->fixed->refcount;
  return t.release();
}

// ---- files ----

int write_static_hash_lset(FILE* f, const static_hash_lset* s) {
  write_two_u32(f, STATIC_HASH_LSET_TYPE, 1);
  write_u32(f, s->count);
  write_u32(f, s->slot_count);
  write_u32(f, s->filter_words);
  write_u32_array(f, s->slots, s->slot_count);
  write_u32_array(f, s->filter, s->filter_words);
  write_u32(f, s->element_width);
  write_u32_array(f, s->starts, s->count);
  return write_bit_vector(f, s->elements) && !std::ferror(f);
}

int write_hash_compounds(FILE* f, const hash_compounds* t) {
  write_two_u32(f, HASH_COMPOUNDS_TYPE, 1);
  int ok = write_alph_o(f, t->words);
  write_u32(f, t->count);
  if (t->fixed) {
    write_u32(f, STATIC_HASH_LSET_TYPE);
    ok &= write_static_hash_lset(f, t->fixed);
  } else {
    write_u32(f, HASH_COMPOUNDS_DYNAMIC_MARKER);
    ok &= write_hash_lset(f, t->dynamic);
  }
  write_u32_array(f, t->values, t->count);
  return ok && !std::ferror(f);
}

static_hash_lset* read_static_hash_lset(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, STATIC_HASH_LSET_TYPE, 1, 1, &version, "Incorrect object type (%u)\n"))
    return nullptr;
  set_own s(new_static_hash_lset());
  if (!s) return nullptr;
  auto array = [&](uint32_t** out, uint32_t n) {
    if (!sr_check_count(&r, n, 4)) return false;
    *out = static_cast<uint32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
    if (!*out) return false;
    for (uint32_t i = 0; i < n; ++i)
      if (!sr_read_u32(&r, &(*out)[i])) return false;
    return true;
  };
  sr_read_u32(&r, &s->count);
  sr_read_u32(&r, &s->slot_count);
  sr_read_u32(&r, &s->filter_words);
  if (r.failed || s->slot_count == 0 || s->filter_words != s->slot_count / 8 + 1 ||
      s->count >= s->slot_count || !array(&s->slots, s->slot_count) ||
      !array(&s->filter, s->filter_words) || !sr_read_u32(&r, &s->element_width) ||
      s->element_width == 0 || s->element_width > 31 || !array(&s->starts, s->count))
    return static_cast<static_hash_lset*>(invalid_table());
  s->elements = read_bit_vector(f);
  if (!s->elements) return nullptr;
  const uint64_t elements = 8ull * s->elements->nbytes / s->element_width;
  for (uint32_t i = 0; i < s->slot_count; ++i)
    if (s->slots[i] != MV_NONE && s->slots[i] >= s->count)
      return static_cast<static_hash_lset*>(invalid_table());
  for (uint32_t i = 0; i < s->count; ++i)
    if (s->starts[i] >= elements) return static_cast<static_hash_lset*>(invalid_table());
  return s.release();
}

hash_compounds* read_hash_compounds(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, HASH_COMPOUNDS_TYPE, 1, 1, &version, "Incorrect object type (%u)\n"))
    return nullptr;
  table_own t(new_hash_compounds());
  if (!t) return nullptr;
  t->words = read_alph_o_fs(f);
  if (!t->words) return nullptr;
  ++t->words->refcount;
  r = make_stream_reader(f);
  uint32_t marker = 0;
  if (!sr_read_u32(&r, &t->count) || !sr_read_u32(&r, &marker))
    return static_cast<hash_compounds*>(invalid_table());
  if (marker == STATIC_HASH_LSET_TYPE) {
    t->fixed = read_static_hash_lset(f);
    if (!t->fixed) return nullptr;
    ++t->fixed->refcount;
    if (t->fixed->count != t->count) return static_cast<hash_compounds*>(invalid_table());
  } else {
    t->dynamic = read_hash_lset(f);
    if (!t->dynamic) return nullptr;
    ++t->dynamic->refcount;
    if (t->dynamic->count != t->count) return static_cast<hash_compounds*>(invalid_table());
  }
  r = make_stream_reader(f);
  if (!sr_check_count(&r, t->count, 4)) return static_cast<hash_compounds*>(invalid_table());
  t->values = static_cast<uint32_t*>(mem_alloc(uint64_t{t->count} * 4 + 4));
  if (!t->values) return nullptr;
  for (uint32_t i = 0; i < t->count; ++i)
    if (!sr_read_u32(&r, &t->values[i])) return static_cast<hash_compounds*>(invalid_table());
  return t.release();
}
