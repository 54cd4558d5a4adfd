// The stored-form slots of the finite-state kinds: write, read,
// serializedSize and serialize, made from one description of how a kind
// sits in the object container.
//
// Inside the container every kind is its tag, then (for some kinds) the
// record's numbers of states and transitions, then the kind's own file body.
// A kind states that once in an fso_file_form and takes its slots from the
// templates below with its own body writer, reader and image functions:
//
//   constexpr fso_file_form kFile = {.tag = MUL_DIR_4_TAG,
//                                    .counts = fso_counts::from_head,
//                                    .bad_head = kBadBody};
//   .write = fso_write_of<MUL_DIR_4, write_mul_dir_4, kFile>,
//   .read = fso_read_of<MUL_DIR_4, read_mul_dir_4, kFile>,
//
// Every write is checked: the slot returns 0 when a word of the head, the
// body or the flush that follows failed (a full disk is a failure). The read
// slot reads the head through the bounded reader and stops at its first
// failed read.
//
// Thread safety: as the kinds; the slots keep no state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/checked_file.h"
#include "mvstd/mmap_image.h"
#include "mvstd/ref_count.h"

// The two words between a kind's tag and its body.
enum class fso_counts : uint8_t {
  none,       // no words: the object's counts are the body's
  from_head,  // the record's counts; the reader takes the object's counts from them
  ignored,    // the record's counts; the reader skips them and takes the body's
  checked,    // the record's counts; the reader refuses a body whose counts differ
};

// How one kind is stored in the object container.
struct fso_file_form {
  uint32_t tag = 0;
  fso_counts counts = fso_counts::none;
  // The read slot takes one reference of the object it read; false: the
  // record holds the object without a count of its own.
  bool counted = true;
  // Raised (code 0) when the two words are missing, or, for `checked`,
  // differ from the body's; a kind with two words names its body here.
  const char* bad_head = nullptr;
};

// The head of a kind's stored form: the tag, then the record's counts when
// form.counts is not `none`. 1 when every byte was written, else 0.
int write_fso_head(FILE* fp, const FSOBJECT* fso, const fso_file_form& form);
// Reads the two words of the head (nothing for `none`) into head[0] and
// head[1] through a bounded reader. 1 on success; 0 after raising
// form.bad_head when the stream ended first.
int read_fso_head(FILE* fp, const fso_file_form& form, uint32_t head[2]);
// Raises form.bad_head (code 0) and returns 0.
int refuse_fso_head(const fso_file_form& form);
// The image of fso at `image`: the kind's image (kind_image at the record's
// rounded size) first, then the record with its process-local members (name
// buffer, cached alphabets) cleared. 0, with nothing of the record written,
// when kind_image gives 0 (the object has no image form).
uint64_t serialize_fso_kind(FSOBJECT* fso, void* image,
                            uint64_t (*kind_image)(void* dst, const void* kind));

// ---- slots over the kind's object type K ----

// write: the head, the body (write_kind(stream, K*), 0 on failure), then a
// checked flush.
template <class K, auto write_kind, fso_file_form form>
int fso_write_of(FSOBJECT* fso, FILE* fp) {
  return write_fso_head(fp, fso, form) && write_kind(fp, static_cast<K*>(fso->underlying)) &&
         flush_checked_file(fp);
}

// read: sets the tag, reads the head and a body with read_kind (null when it
// failed, having raised) and makes it the record's object, with one more
// reference when form.counted and the counts the form names. The object
// held before is not released. A `checked` form gives drop_kind(K*), which
// frees a body whose counts disagree.
template <class K, auto read_kind, fso_file_form form, auto drop_kind = nullptr>
int fso_read_of(FSOBJECT* fso, FILE* fp) {
  static_assert((form.counts == fso_counts::checked) != std::is_null_pointer_v<decltype(drop_kind)>,
                "a checked form, and only it, frees a refused body");
  static_assert(form.counts == fso_counts::none || form.bad_head != nullptr,
                "a form with two words names its refusal");
  fso->type = form.tag;
  uint32_t head[2] = {0, 0};
  if (!read_fso_head(fp, form, head)) return 0;
  K* k = read_kind(fp);
  if (k == nullptr) return 0;
  if constexpr (form.counts == fso_counts::checked) {
    // The walkers trust the object's counts: they must be the record's.
    if (head[0] != k->nb_states || head[1] != k->nb_transitions) {
      drop_kind(k);
      return refuse_fso_head(form);
    }
  }
  fso->underlying = k;
  if constexpr (form.counted) ref_take(k->refcount);
  const bool from_head = form.counts == fso_counts::from_head;
  fso->nb_states = from_head ? head[0] : k->nb_states;
  fso->nb_transitions = from_head ? head[1] : k->nb_transitions;
  return 1;
}

// serializedSize: the record rounded to 8 and the kind's image
// (size_kind(K*)); 0 when the kind's image size is 0 (no image form).
template <class K, auto size_kind>
uint64_t fso_serialized_size_of(FSOBJECT* fso) {
  const uint64_t n = size_kind(static_cast<K*>(fso->underlying));
  return n == 0 ? 0 : align8(FSO_IMAGE_RECORD) + n;
}
// serialize: serialize_fso_kind with serialize_kind(destination, K*).
template <class K, auto serialize_kind>
uint64_t fso_serialize_of(FSOBJECT* fso, void* image) {
  return serialize_fso_kind(fso, image, [](void* dst, const void* k) -> uint64_t {
    return serialize_kind(dst, static_cast<const K*>(k));
  });
}
