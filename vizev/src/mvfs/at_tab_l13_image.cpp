// Memory images of AT_TAB_L13: size, layout in memory and in a file, and
// checked relocation.
#include "mvfs/at_tab_l13_image.h"

#include <cstring>
#include <type_traits>

#include "mvfs/at_tab_l13.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"

namespace {

// Bytes taken by n 32-bit words in the image, padding included: 3 words are 12 bytes and take 16.
uint64_t words(uint64_t n) { return align8(n * 4); }

// Lays the image out in buf; the pointers stored are base + offset.
uint64_t lay_out(char* buf, uint64_t base, const AT_TAB_L13* t) {
  // The pointers are replaced in this local copy, so the source table is not touched; the copy
  // goes to the front of buf last, when the position of every part is known.
  AT_TAB_L13 image = *t;
  uint64_t at = align8(sizeof(AT_TAB_L13));
  std::memset(buf, 0, at);
  // Appends one array at the current position. A null array stays null and takes no space, as
  // serialized_size_at_tab_l13 counts it; an array that is present but empty gets an address and
  // no bytes.
  auto place = [&](auto** field, const void* data, uint64_t n) {
    if (data == nullptr) {
      *field = nullptr;
      return;
    }
    if (n > 0) std::memcpy(buf + at, data, n);
    // Clears the padding, so that no leftover buffer content ends up in the image: 12 bytes of
    // data are followed by 4 zero bytes.
    std::memset(buf + at + n, 0, align8(n) - n);
    *field = reinterpret_cast<std::remove_reference_t<decltype(*field)>>(base + at);
    at += align8(n);
  };
  if (t->props != nullptr) {
    uint64_t n = serialize_fso_props(buf + at, t->props);
    // The properties' own parts point into buf: move them to base.
    auto* p = reinterpret_cast<fso_props*>(buf + at);
    // Turns an address inside buf into the same distance from base. With buf at 0x1000 and base 0,
    // the pointer 0x1060 becomes 0x60; when base is the address of buf, nothing changes.
    auto move = [&](auto*& q) {
      if (q != nullptr)
        q = reinterpret_cast<std::remove_reference_t<decltype(q)>>(
            reinterpret_cast<uint64_t>(q) - reinterpret_cast<uint64_t>(buf) + base);
    };
    move(p->subsequential);
    move(p->band_p);
    move(p->epsilon);
    move(p->defaults);
    image.props = reinterpret_cast<fso_props*>(base + at);
    at += align8(n);
  }
  place(&image.types, t->types, uint64_t{t->nb_states} * 4);
  place(&image.counts, t->counts, uint64_t{t->nb_states} * 4);
  place(&image.offsets, t->offsets, uint64_t{t->nb_states} * 4);
  place(&image.words, t->words, uint64_t{t->nb_words} * 4);
  std::memcpy(buf, &image, sizeof image);
  return at;
}

}  // namespace

// Has to add up exactly the parts lay_out places, since the caller sizes the buffer from it.
// Without properties, 3 states and 4 words give 64 + 3 * 16 + 16 = 128 bytes.
uint64_t serialized_size_at_tab_l13(const AT_TAB_L13* t) {
  uint64_t size = align8(sizeof(AT_TAB_L13));
  if (t->props != nullptr) size += align8(serialized_size_fso_props(t->props));
  if (t->types != nullptr) size += words(t->nb_states);
  if (t->counts != nullptr) size += words(t->nb_states);
  if (t->offsets != nullptr) size += words(t->nb_states);
  if (t->words != nullptr) size += words(t->nb_words);
  return size;
}

uint64_t serialize_at_tab_l13(void* dst, const AT_TAB_L13* t) {
  // The base is the destination's own address, so the stored pointers are valid as they stand
  // while the image remains there.
  return lay_out(static_cast<char*>(dst), reinterpret_cast<uint64_t>(dst), t);
}

uint64_t serialize_to_file_at_tab_l13(FILE* f, const AT_TAB_L13* t) {
  return write_laid_out_image(
      f, serialized_size_at_tab_l13(t),
      [](char* buf, uint64_t base, const void* object) {
        return lay_out(buf, base, static_cast<const AT_TAB_L13*>(object));
      },
      t);
}

AT_TAB_L13* offset_pointers_at_tab_l13_with_plmr(const void* image, const image_reloc* r,
                                                 plmr* pool) {
  if (!image_check(r, image, sizeof(AT_TAB_L13), 8)) {
    image_refuse();
    return nullptr;
  }
  AT_TAB_L13 src;
  std::memcpy(&src, image, sizeof src);
  bool ok = true;
  // The pointers in src are addresses from the time the image was built and must not be followed;
  // only the rebased ones are. The four calls share one flag, which is tested before any array is
  // read.
  const uint32_t* types = image_rebase_words(r, src.types, src.nb_states, &ok);
  const uint32_t* counts = image_rebase_words(r, src.counts, src.nb_states, &ok);
  const uint32_t* offsets = image_rebase_words(r, src.offsets, src.nb_states, &ok);
  const uint32_t* w = image_rebase_words(r, src.words, src.nb_words, &ok);
  const void* props_image = nullptr;
  if (ok && !image_rebase(r, reinterpret_cast<uint64_t>(src.props), 1, sizeof(fso_props), 8,
                          &props_image))
    ok = false;
  // Every state's run of words lies inside the words; every arrival is a
  // state.
  uint64_t total = 0;
  for (uint32_t s = 0; ok && s < src.nb_states; ++s) {
    // Added in 64 bits: an offset of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32 bits and
    // pass.
    if (uint64_t{offsets[s]} + counts[s] > src.nb_words) ok = false;
    total += counts[s];
  }
  for (uint32_t i = 0; ok && i < src.nb_words; ++i)
    if ((w[i] & 0xFFFFFFu) >= src.nb_states) ok = false;
  if (!ok || total != src.nb_transitions) {
    image_refuse();
    return nullptr;
  }
  fso_props* props = nullptr;
  // A table laid out without properties has a null pointer here, and the relocated record then has
  // none either.
  if (props_image != nullptr) {
    props = offset_pointers_fso_props_with_plmr(props_image, r, pool);
    if (props == nullptr) return nullptr;
  }
  auto* t = static_cast<AT_TAB_L13*>(new_image_record(pool, sizeof(AT_TAB_L13)));
  if (t == nullptr) {
    // Properties taken from a pool go with the pool, so they are freed here only when there is
    // none.
    if (pool == nullptr) mem_free(props);
    return nullptr;
  }
  *t = src;
  // The count and owner copied from the image belong to the table that was laid out. Owner -1
  // makes free_at_tab_l13 leave the arrays alone, as they lie inside the image, which must
  // therefore outlive this record.
  t->refcount = 0;
  t->owner = -1;
  t->props = props;
  t->types = const_cast<uint32_t*>(types);
  t->counts = const_cast<uint32_t*>(counts);
  t->offsets = const_cast<uint32_t*>(offsets);
  t->words = const_cast<uint32_t*>(w);
  return t;
}

AT_TAB_L13* offset_pointers_at_tab_l13(const void* image, const image_reloc* r) {
  return offset_pointers_at_tab_l13_with_plmr(image, r, nullptr);
}
