// Memory images of case semantics and accented-character tables.
#include "mvtkzo/case_semantic_image.h"

#include <cstring>

#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"

namespace {

// Stands for a null form in the stored offset table. Zero cannot do this, as it is the valid
// offset of a form at the very start of its block.
constexpr uint32_t kNoOffset = 100000000;
constexpr uint32_t kClassValue = 100000001;  // the empty record's class values

// Ten zero words are left out of the image and their stored pointer stays 0. The relocated record
// starts zeroed, so the same values come back.
bool all_zero(const uint32_t* v) {
  for (int i = 0; i < 10; ++i)
    if (v[i] != 0) return false;
  return true;
}
// Class values that all equal the default are left out as well; relocation fills in the default
// before it looks for stored ones.
bool default_classes(const uint32_t* v) {
  for (int i = 0; i < 10; ++i)
    if (v[i] != kClassValue) return false;
  return true;
}
// An empty string counts as no string here, so an empty fallback comes back from an image as a
// null entry.
bool has_strings(const case_semantic* cs) {
  if (cs->fallback == nullptr) return false;
  for (int i = 0; i < 10; ++i)
    if (cs->fallback[i] != nullptr && cs->fallback[i][0] != '\0') return true;
  return false;
}

// Lays images out in buf; a stored pointer is base + its offset in buf.

uint64_t part_size(const accentuated_char* t) {
  // Has to add up what lay_part places, item by item: the record, five 256-byte tables, the
  // optional byte blocks with their final NUL, and 512 four-byte offsets. A lower_size of 10 needs
  // 11 bytes and takes 16.
  return align8(sizeof(accentuated_char_image)) + 5 * 256 +
         (t->lower_bytes != nullptr ? align8(uint64_t{t->lower_size} + 1) : 0) +
         (t->family_bytes != nullptr ? align8(uint64_t{t->family_size} + 1) : 0) + 2 * 256 * 4;
}

// p must point into block, since the difference is stored as it is. A form without a block is
// stored as absent.
uint32_t offset_in(const char* p, const char* block) {
  return p == nullptr || block == nullptr ? kNoOffset : static_cast<uint32_t>(p - block);
}

uint64_t lay_part(image_layout& l, const accentuated_char* t) {
  // The record's room is reserved first and filled last, because its pointers are known only once
  // the parts are placed. As the parts lie behind the record, none sits at offset 0, which leaves
  // a stored 0 free to mean absent.
  uint64_t record_at = l.at;
  accentuated_char_image img{};
  img.refcount = t->refcount;
  img.owner = t->owner;
  img.keep_accents = t->keep_accents;
  l.at += align8(sizeof img);
  const uint8_t* tables[5] = {t->is_upper, t->is_accented, t->to_upper_plain, t->to_upper,
                              t->to_base};
  for (int i = 0; i < 5; ++i) img.tables[i] = l.place(tables[i], 256);
  img.lower_size = t->lower_size;
  if (t->lower_bytes != nullptr) img.lower_bytes = l.place(t->lower_bytes, t->lower_size + 1ull);
  img.family_size = t->family_size;
  if (t->family_bytes != nullptr)
    img.family_bytes = l.place(t->family_bytes, t->family_size + 1ull);
  // The first 256 entries are the lower forms and the next 256 the families, both indexed by byte
  // value: byte 0x41 uses entries 65 and 321. Offsets count from the start of each block, so they
  // need no rebasing.
  uint32_t offsets[512];
  for (int c = 0; c < 256; ++c) {
    offsets[c] = offset_in(t->lower_forms[c], t->lower_bytes);
    offsets[256 + c] = offset_in(t->families[c], t->family_bytes);
  }
  img.form_offsets = l.place(offsets, sizeof offsets);
  std::memcpy(l.buf + record_at, &img, sizeof img);
  return l.base + record_at;
}

// Each optional part is placed under a condition that size_case_semantic_image repeats; a change
// to one needs the same change in the other, or the buffer size no longer fits the layout.
uint64_t lay_case(image_layout& l, const case_semantic* cs) {
  uint64_t record_at = l.at;
  case_semantic_image img{};
  img.refcount = cs->refcount;
  img.owner = cs->owner;
  img.case_mode = cs->case_type;
  l.at += align8(sizeof img);
  if (cs->accents != nullptr) img.accents = lay_part(l, cs->accents);
  if (!all_zero(cs->any_index)) img.any_index = l.place(cs->any_index, 40);
  img.any_size = cs->any_size;
  if (cs->any_orders != nullptr)
    img.any_orders = l.place(cs->any_orders, uint64_t{cs->any_size} * 4);
  if (!all_zero(cs->first_index)) img.first_index = l.place(cs->first_index, 40);
  img.first_size = cs->first_size;
  if (cs->first_orders != nullptr)
    img.first_orders = l.place(cs->first_orders, uint64_t{cs->first_size} * 4);
  if (has_strings(cs)) {
    uint64_t table_at = l.at;
    uint64_t entries[10] = {};
    // Places ten zero entries to reserve the table ahead of its strings. The real addresses exist
    // only after the strings are placed, so the table is copied over again below.
    img.fallback = l.place(entries, sizeof entries);
    for (int i = 0; i < 10; ++i) {
      const char* s = cs->fallback[i];
      if (s != nullptr && s[0] != '\0') entries[i] = l.place(s, std::strlen(s) + 1);
    }
    std::memcpy(l.buf + table_at, entries, sizeof entries);
  }
  if (!default_classes(cs->class_values)) img.class_values = l.place(cs->class_values, 40);
  std::memcpy(l.buf + record_at, &img, sizeof img);
  return l.base + record_at;
}

}  // namespace

uint64_t size_accentuated_char_image(const accentuated_char* t) { return part_size(t); }

uint64_t size_case_semantic_image(const case_semantic* cs) {
  uint64_t n = align8(sizeof(case_semantic_image));
  if (cs->accents != nullptr) n += part_size(cs->accents);
  if (!all_zero(cs->any_index)) n += align8(40);
  if (cs->any_orders != nullptr) n += align8(uint64_t{cs->any_size} * 4);
  if (!all_zero(cs->first_index)) n += align8(40);
  if (cs->first_orders != nullptr) n += align8(uint64_t{cs->first_size} * 4);
  if (has_strings(cs)) {
    // Ten 8-byte entries, then each non-empty string rounded up: with just "PN" and "inc" set,
    // this adds 80 + 8 + 8 = 96 bytes.
    n += 80;
    for (int i = 0; i < 10; ++i) {
      const char* s = cs->fallback[i];
      if (s != nullptr && s[0] != '\0') n += align8(std::strlen(s) + 1);
    }
  }
  if (!default_classes(cs->class_values)) n += align8(40);
  return n;
}

uint64_t copy_accentuated_char_image(void* destination, const accentuated_char* t) {
  // The base is the destination's own address, so the stored pointers are real addresses while the
  // image stays there. The destination must hold the number of bytes the matching size function
  // gives.
  image_layout l{static_cast<char*>(destination), reinterpret_cast<uint64_t>(destination), 0};
  lay_part(l, t);
  return l.at;
}

uint64_t copy_case_semantic_image(void* destination, const case_semantic* cs) {
  image_layout l{static_cast<char*>(destination), reinterpret_cast<uint64_t>(destination), 0};
  lay_case(l, cs);
  return l.at;
}

uint64_t write_accentuated_char_image(FILE* f, const accentuated_char* t) {
  return write_laid_out_image(
      f, part_size(t),
      [](char* buf, uint64_t base, const void* o) {
        image_layout l{buf, base, 0};
        lay_part(l, static_cast<const accentuated_char*>(o));
        return l.at;
      },
      t);
}

uint64_t write_case_semantic_image(FILE* f, const case_semantic* cs) {
  return write_laid_out_image(
      f, size_case_semantic_image(cs),
      [](char* buf, uint64_t base, const void* o) {
        image_layout l{buf, base, 0};
        lay_case(l, static_cast<const case_semantic*>(o));
        return l.at;
      },
      cs);
}

// ---- relocation ----

namespace {

// A NUL-terminated block of size + 1 bytes inside the image, or null.
const char* block(const image_reloc* r, uint64_t stored, uint32_t size, bool* ok) {
  const void* p = nullptr;
  // A stored 0 is a valid absent block and leaves ok alone; a block that does not fit or lacks its
  // final NUL clears it. The size is widened before adding 1, so the largest 32-bit size does not
  // wrap to 0.
  if (stored == 0) return nullptr;
  if (!image_rebase(r, stored, uint64_t{size} + 1, 1, 1, &p) ||
      static_cast<const char*>(p)[size] != '\0') {
    *ok = false;
    return nullptr;
  }
  return static_cast<const char*>(p);
}

// A form inside its block (the block ends with a NUL, so the form does).
const char* form(uint32_t offset, const char* bytes, uint32_t size, bool* ok) {
  if (offset == kNoOffset) return nullptr;
  // An offset equal to size is accepted: it points at the closing NUL and gives an empty form.
  // With a size of 10, offsets 0 to 10 pass and 11 is refused.
  if (bytes == nullptr || offset > size) {
    *ok = false;
    return nullptr;
  }
  return bytes + offset;
}

bool fill_part(accentuated_char* t, const void* image, const image_reloc* r) {
  if (!image_check(r, image, sizeof(accentuated_char_image), 8)) return false;
  accentuated_char_image img;
  std::memcpy(&img, image, sizeof img);
  bool ok = true;
  uint8_t* tables[5] = {t->is_upper, t->is_accented, t->to_upper_plain, t->to_upper, t->to_base};
  for (int i = 0; i < 5; ++i) {
    const void* p = nullptr;
    // All five tables are required, so an absent one fails the whole part. They are copied into
    // the record, whereas the byte blocks below are used in place, which means the image must
    // outlive the record.
    if (!image_rebase(r, img.tables[i], 256, 1, 1, &p) || p == nullptr) return false;
    std::memcpy(tables[i], p, 256);
  }
  t->keep_accents = img.keep_accents;
  t->lower_size = img.lower_size;
  t->family_size = img.family_size;
  t->lower_bytes = const_cast<char*>(block(r, img.lower_bytes, img.lower_size, &ok));
  t->family_bytes = const_cast<char*>(block(r, img.family_bytes, img.family_size, &ok));
  // The offset table is required too. It is read only after both blocks have passed, because each
  // form is checked against its block.
  const uint32_t* offsets =
      image_rebase_words(r, reinterpret_cast<const void*>(img.form_offsets), 512, &ok);
  if (!ok || offsets == nullptr) return false;
  for (int c = 0; c < 256; ++c) {
    t->lower_forms[c] = form(offsets[c], t->lower_bytes, t->lower_size, &ok);
    t->families[c] = form(offsets[256 + c], t->family_bytes, t->family_size, &ok);
  }
  return ok;
}

accentuated_char* relocate_part(const void* image, const image_reloc* r, plmr* pool) {
  auto* t = static_cast<accentuated_char*>(new_image_record(pool, sizeof(accentuated_char)));
  if (t == nullptr) return nullptr;
  std::memset(t, 0, sizeof *t);
  // The count and owner stored in the image are not taken over; a relocated record starts with
  // count 0 and the owner value for mapped records.
  t->owner = -1;
  if (!fill_part(t, image, r)) {
    // Without a pool the record is a separate allocation and is freed here; with one, its memory
    // is left to the pool.
    if (pool == nullptr) mem_free(t);
    image_refuse();
    return nullptr;
  }
  return t;
}

bool copy_ten(const image_reloc* r, uint64_t stored, uint32_t* out) {
  // An absent array leaves out untouched, so the caller must have put the defaults there
  // beforehand.
  if (stored == 0) return true;
  bool ok = true;
  const uint32_t* v = image_rebase_words(r, reinterpret_cast<const void*>(stored), 10, &ok);
  if (!ok || v == nullptr) return false;
  std::memcpy(out, v, 40);
  return true;
}

}  // namespace

accentuated_char* offset_pointers_accentuated_char_with_plmr(const void* image,
                                                             const image_reloc* r, plmr* pool) {
  return relocate_part(image, r, pool);
}

accentuated_char* offset_pointers_accentuated_char(const void* image, const image_reloc* r) {
  return relocate_part(image, r, nullptr);
}

case_semantic* offset_pointers_case_semantic_with_plmr(const void* image, const image_reloc* r,
                                                       plmr* pool) {
  if (!image_check(r, image, sizeof(case_semantic_image), 8)) {
    image_refuse();
    return nullptr;
  }
  case_semantic_image img;
  std::memcpy(&img, image, sizeof img);
  // The record and its fallback table in one block.
  auto* cs = static_cast<case_semantic*>(
      new_image_record(pool, align8(sizeof(case_semantic)) + 10 * sizeof(char*)));
  if (cs == nullptr) return nullptr;
  std::memset(cs, 0, align8(sizeof(case_semantic)) + 10 * sizeof(char*));
  cs->owner = -1;
  cs->case_type = img.case_mode;
  cs->fallback =
      reinterpret_cast<char**>(reinterpret_cast<char*>(cs) + align8(sizeof(case_semantic)));
  // Must come before copy_ten, which would otherwise leave zeros where the image stores no class
  // values.
  for (uint32_t& v : cs->class_values) v = kClassValue;
  bool ok = copy_ten(r, img.any_index, cs->any_index) &&
            copy_ten(r, img.first_index, cs->first_index) &&
            copy_ten(r, img.class_values, cs->class_values);
  cs->any_size = img.any_size;
  cs->first_size = img.first_size;
  // The orders are not copied: both lists stay in the image, and the record points at them there.
  cs->any_orders = const_cast<uint32_t*>(
      image_rebase_words(r, reinterpret_cast<const void*>(img.any_orders), img.any_size, &ok));
  cs->first_orders = const_cast<uint32_t*>(
      image_rebase_words(r, reinterpret_cast<const void*>(img.first_orders), img.first_size, &ok));
  if (ok && img.fallback != 0) {
    const void* table = nullptr;
    if (!image_rebase(r, img.fallback, 10, 8, 8, &table)) {
      ok = false;
    } else {
      uint64_t entries[10];
      std::memcpy(entries, table, sizeof entries);
      for (int i = 0; i < 10 && ok; ++i) {
        if (entries[i] == 0) continue;
        const void* s = nullptr;
        if (!image_rebase(r, entries[i], 1, 1, 1, &s)) {
          ok = false;
          break;
        }
        // The string must end inside the image.
        const char* p = static_cast<const char*>(s);
        // Searches no further than the end of the image, so a string that lacks its NUL is refused
        // and not read past the mapped bytes.
        size_t room = static_cast<size_t>(r->bounds.end - p);
        if (memchr(p, '\0', room) == nullptr) ok = false;
        cs->fallback[i] = const_cast<char*>(p);
      }
    }
  }
  // The accents come last, once the other parts have passed, so a refusal found earlier has no
  // nested record to undo.
  if (ok && img.accents != 0) {
    const void* part = nullptr;
    if (!image_rebase(r, img.accents, 1, sizeof(accentuated_char_image), 8, &part)) {
      ok = false;
    } else {
      cs->accents = relocate_part(part, r, pool);
      if (cs->accents == nullptr) {
        if (pool == nullptr) mem_free(cs);
        return nullptr;  // the part raised the refusal
      }
    }
  }
  if (!ok) {
    if (pool == nullptr) {
      mem_free(cs->accents);
      mem_free(cs);
    }
    image_refuse();
    return nullptr;
  }
  return cs;
}

case_semantic* offset_pointers_case_semantic(const void* image, const image_reloc* r) {
  return offset_pointers_case_semantic_with_plmr(image, r, nullptr);
}
