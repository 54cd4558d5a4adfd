// The cascaded tokenizer: the outer tokenizer's tokens split again by the
// inner tokenizer, positions given in the outer text.
#include "mvtkzo/cascade_tokenizer.h"

#include <cstring>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Walks a text with two chained tokenizers, keeping the state of the walk in the caller's token.
// That token carries an outer and an inner sub-token: first_slot places the outer one, first_inner
// moves on until an outer token yields an inner one, and next_slot uses up the inner tokens before
// asking for another outer one. deliver copies the inner result out and shifts its positions. The
// remaining slots manage the shared pair, the token pairs, a flat memory image and the file form,
// and kSlots ties them to the object.
cascade_pair* pair_of(tokenizer_o* o) { return static_cast<cascade_pair*>(o->impl); }
cascade_token_pair* subs_of(token* t) { return static_cast<cascade_token_pair*>(t->kind_data); }

// The inner sub-token delivered with outer-text positions.
int deliver(token* t, const cascade_token_pair* s) {
  // The sub-token keeps its own positions, because the inner tokenizer continues from them. The
  // next step finds both sub-tokens through t->kind_data, so that pointer has to survive this
  // copy.
  copy_token(t, s->inner);
  // Inner positions count from the start of the outer token. An outer token starting at 10 with an
  // inner one at 2 to 4 is delivered as 12 to 14.
  t->char_start = s->outer->char_start + s->inner->char_start;
  t->char_end = s->outer->char_start + s->inner->char_end;
  return 1;
}

// From the current outer token on: the first inner token of the first
// outer token that has one.
int first_inner(cascade_pair* p, token* t, const char* text) {
  cascade_token_pair* s = subs_of(t);
  for (;;) {
    // The outer token must already be placed when this is called. The walk ends only when the
    // outer tokenizer runs out, not at an outer token without inner tokens.
    if (first_token_tokenizer_o(p->inner, s->inner, get_text_token(s->outer))) return deliver(t, s);
    if (!next_token_tokenizer_o(p->outer, s->outer, text)) return 0;
  }
}

int first_slot(tokenizer_o* o, token* t, const char* text) {
  cascade_pair* p = pair_of(o);
  if (p == nullptr || t == nullptr || t->kind_data == nullptr) return 0;
  if (!first_token_tokenizer_o(p->outer, subs_of(t)->outer, text)) return 0;
  return first_inner(p, t, text);
}

int next_slot(tokenizer_o* o, token* t, const char* text) {
  cascade_pair* p = pair_of(o);
  if (p == nullptr || t == nullptr || t->kind_data == nullptr) return 0;
  cascade_token_pair* s = subs_of(t);
  // The inner tokenizer gets the text of the same outer token again, so s->outer may not move
  // until the inner one is exhausted.
  if (next_token_tokenizer_o(p->inner, s->inner, get_text_token(s->outer))) return deliver(t, s);
  if (!next_token_tokenizer_o(p->outer, s->outer, text)) return 0;
  return first_inner(p, t, text);
}

void release_pair(void* impl, int32_t owner) {
  auto* p = static_cast<cascade_pair*>(impl);
  // A foreign owner leaves the pair untouched. The last matching release also gives up the pair's
  // hold on both tokenizers.
  if (owner != p->owner) return;
  if (p->refcount >= 2) {
    --p->refcount;
    return;
  }
  free_tokenizer_o(p->outer, owner);
  free_tokenizer_o(p->inner, owner);
  mem_free(p);
}

void free_slot(tokenizer_o* o, int32_t owner) {
  release_tokenizer_o_default(o, owner, release_pair);
}

token* new_token_slot(tokenizer_o* o) {
  cascade_pair* p = pair_of(o);
  if (p == nullptr) return nullptr;
  token* t = new_token();
  auto* s = static_cast<cascade_token_pair*>(mem_calloc(sizeof(cascade_token_pair)));
  if (t == nullptr || s == nullptr) {
    free_token(t, 0);
    mem_free(s);
    return nullptr;
  }
  s->outer = new_token_tokenizer_o(p->outer);
  s->inner = new_token_tokenizer_o(p->inner);
  // Attached before the check so that the free slot can find and release whichever sub-token was
  // made.
  t->kind_data = s;
  if (s->outer == nullptr || s->inner == nullptr) {
    o->free_token(o, t, t->owner);
    return nullptr;
  }
  return t;
}

void free_token_slot(tokenizer_o* o, token* t, int32_t owner) {
  if (t == nullptr || owner != t->owner) return;
  if (t->refcount >= 2) {
    --t->refcount;
    return;
  }
  cascade_token_pair* s = subs_of(t);
  cascade_pair* p = pair_of(o);
  if (s != nullptr) {
    // Sub-tokens go back through the tokenizer that made them, since a member may itself be a
    // cascade with nested sub-tokens. Each is released under its own owner, as a mismatch would
    // leave it allocated.
    if (s->outer != nullptr) free_token_tokenizer_o(p->outer, s->outer, s->outer->owner);
    if (s->inner != nullptr) free_token_tokenizer_o(p->inner, s->inner, s->inner->owner);
    mem_free(s);
  }
  t->kind_data = nullptr;
  free_token(t, owner);
}

void copy_token_slot(tokenizer_o* o, token* d, const token* s) {
  copy_token(d, s);
  cascade_pair* p = pair_of(o);
  auto* ds = static_cast<cascade_token_pair*>(d->kind_data);
  auto* ss = static_cast<const cascade_token_pair*>(s->kind_data);
  if (p == nullptr || ds == nullptr || ss == nullptr) return;
  // Copying both sub-tokens lets d continue the walk from the same place as s. When either side
  // has no sub-tokens, just the visible token is copied.
  copy_token_tokenizer_o(p->outer, ds->outer, ss->outer);
  copy_token_tokenizer_o(p->inner, ds->inner, ss->inner);
}

constexpr uint64_t kPairOffset = align8(sizeof(tokenizer_o));
// The image is laid out as object, pair, outer image, inner image, each starting on an 8-byte
// boundary.
constexpr uint64_t kOuterOffset = kPairOffset + align8(sizeof(cascade_pair));

uint64_t image_size_slot(tokenizer_o* o) {
  cascade_pair* p = pair_of(o);
  if (p == nullptr) return 0;
  uint64_t outer = size_image_tokenizer_o(p->outer);
  uint64_t inner = size_image_tokenizer_o(p->inner);
  // A member that reports size 0 makes the whole cascade report 0.
  if (outer == 0 || inner == 0) return 0;
  return kOuterOffset + align8(outer) + align8(inner);
}

uint64_t copy_image_slot(tokenizer_o* o, void* destination) {
  cascade_pair* p = pair_of(o);
  if (p == nullptr) return 0;
  char* out = static_cast<char*>(destination);
  // The destination needs image_size_slot bytes. Members are copied first because the position of
  // the inner image depends on the size returned for the outer one.
  uint64_t outer = copy_image_tokenizer_o(out + kOuterOffset, p->outer);
  if (outer == 0) return 0;
  uint64_t inner_at = kOuterOffset + align8(outer);
  uint64_t inner = copy_image_tokenizer_o(out + inner_at, p->inner);
  if (inner == 0) return 0;
  tokenizer_o image = *o;
  // The stored pointers are addresses inside the destination, so the copied pair refers to the
  // copied tokenizers and not to the live ones.
  image.impl = out + kPairOffset;
  cascade_pair pair = *p;
  pair.outer = reinterpret_cast<tokenizer_o*>(out + kOuterOffset);
  pair.inner = reinterpret_cast<tokenizer_o*>(out + inner_at);
  // Clearing first gives the alignment gaps a fixed content. The live object and pair were copied
  // to locals, so they are not changed.
  std::memset(out, 0, kOuterOffset);
  std::memcpy(out, &image, sizeof image);
  std::memcpy(out + kPairOffset, &pair, sizeof pair);
  return inner_at + align8(inner);
}

// File form: after the kind code, u32 version 1, then the outer and the
// inner tokenizer, each from its kind code on.
constexpr uint32_t kFileVersion = 1;
// Cascades nest at most this deep in a stream.
constexpr int kMaxReadDepth = 8;
// Nested cascades come back into read_slot through read_tokenizer_o, so the depth has to live
// outside the call; being per thread, it does not mix parallel reads.
thread_local int read_depth = 0;

int write_slot(tokenizer_o* o, FILE* stream) {
  cascade_pair* p = pair_of(o);
  if (p == nullptr) {
    P_THROWF(MV_ERROR, "An empty cascaded tokenizer cannot be written.");
    return 0;
  }
  // Both members are tested before the first byte is written, so a refusal leaves the stream as it
  // was.
  for (tokenizer_o* member : {p->outer, p->inner})
    if (member->write == nullptr) {
      P_THROWF(MV_ERROR,
               "The cascaded tokenizer holds a tokenizer (kind %u) that cannot be written.",
               member->kind);
      return 0;
    }
  if (!write_kind_code_tokenizer_o(stream, CASCADE_TOKENIZER_KIND)) return 0;
  write_u32(stream, kFileVersion);
  if (ferror(stream)) return 0;
  return write_tokenizer_o(p->outer, stream) && write_tokenizer_o(p->inner, stream) &&
         flush_checked_file(stream);
}

// The destructor undoes the count on every return path of read_slot, failed reads included.
struct depth_guard {
  depth_guard() { ++read_depth; }
  ~depth_guard() { --read_depth; }
};

int read_slot(tokenizer_o* o, FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0;
  if (!sr_read_u32(&r, &version)) {
    P_THROWF(MV_ERROR, "Bad cascaded tokenizer data.");
    return 0;
  }
  if (version != kFileVersion) {
    P_THROWF(MV_ERROR, "Unknown object version.");
    return 0;
  }
  depth_guard depth;
  // The outermost cascade counts as 1, so eight levels pass and the ninth is refused before its
  // members are read.
  if (read_depth > kMaxReadDepth) {
    P_THROWF(MV_ERROR, "Cascaded tokenizers nest too deep.");
    return 0;
  }
  tokenizer_o* outer = read_tokenizer_o(stream);
  if (outer == nullptr) return 0;
  tokenizer_o* inner = read_tokenizer_o(stream);
  if (inner == nullptr) {
    free_tokenizer_o(outer, 0);
    return 0;
  }
  auto* p = static_cast<cascade_pair*>(mem_calloc(sizeof(cascade_pair)));
  if (p == nullptr) {
    free_tokenizer_o(outer, 0);
    free_tokenizer_o(inner, 0);
    return 0;
  }
  p->outer = outer;
  p->inner = inner;
  if (outer->owner == p->owner) incref_tokenizer_o(outer);
  if (inner->owner == p->owner) incref_tokenizer_o(inner);
  ++p->refcount;
  // The old pair is released after the new one is complete, so a failed read leaves the object
  // with what it had.
  if (o->impl != nullptr) release_pair(o->impl, 0);
  o->impl = p;
  return 1;
}

constexpr tokenizer_slots kSlots = {
    .first_token = first_slot,
    .next_token = next_slot,
    .write = write_slot,
    .read = read_slot,
    .free = free_slot,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
    .copy_token = copy_token_slot,
    .image_size = image_size_slot,
    .copy_image = copy_image_slot,
};

}  // namespace

tokenizer_o* new_empty_cascade_tokenizer_o(plmr*) { return new_cascade_tokenizer_o(); }

tokenizer_o* new_cascade_tokenizer_o() {
  return new_tokenizer_o_with_slots(nullptr, CASCADE_TOKENIZER_KIND, nullptr, kSlots);
}

tokenizer_o* cascade_tokenizer_o(tokenizer_o* outer, tokenizer_o* inner) {
  if (outer == nullptr || inner == nullptr) return nullptr;
  auto* p = static_cast<cascade_pair*>(mem_calloc(sizeof(cascade_pair)));
  if (p == nullptr) return nullptr;
  // The object is made before any count is raised, so on failure there is only the pair to free
  // and the caller's tokenizers are unchanged.
  tokenizer_o* o = new_tokenizer_o_with_slots(nullptr, CASCADE_TOKENIZER_KIND, p, kSlots);
  if (o == nullptr) {
    mem_free(p);
    return nullptr;
  }
  p->outer = outer;
  p->inner = inner;
  if (outer->owner == p->owner) incref_tokenizer_o(outer);
  if (inner->owner == p->owner) incref_tokenizer_o(inner);
  ++p->refcount;
  return o;
}
