// The bucket function of the string tables (internal to hash_string and
// static_hash_string, whose stored forms both depend on it): h = (h x 128 +
// byte) mod nb_buckets over the key's bytes, all arithmetic unsigned 32-bit,
// the remainder taken through a magic number computed once per table.
#ifndef MVDT_TEXT_HASH_IMPL_H
#define MVDT_TEXT_HASH_IMPL_H

#include <cstdint>

namespace text_hash {

inline uint64_t mod_magic_of(uint32_t d) { return UINT64_MAX / d + 1; }

// a mod d through the precomputed magic (exact for every 32-bit a and d).
inline uint32_t fast_mod(uint32_t a, uint64_t magic, uint32_t d) {
  uint64_t low = magic * a;
  return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
}

// Continues h over a NUL-terminated text.
inline uint32_t hash_text(const char* key, uint64_t magic, uint32_t nb, uint32_t h = 0) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
    h = fast_mod(h * 128u + *p, magic, nb);
  return h;
}

inline uint32_t hash_bytes(const void* bytes, uint32_t len, uint64_t magic, uint32_t nb) {
  uint32_t h = 0;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (uint32_t i = 0; i < len; ++i) h = fast_mod(h * 128u + p[i], magic, nb);
  return h;
}

// An (int, text) key: the int's remainder, then the text.
inline uint32_t hash_int_text(int32_t n, const char* key, uint64_t magic, uint32_t nb) {
  return hash_text(key, magic, nb, static_cast<uint32_t>(n) % nb);
}

}  // namespace text_hash

#endif  // MVDT_TEXT_HASH_IMPL_H
