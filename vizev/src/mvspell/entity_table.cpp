/*
 * Loads "value:&text" lines into two structures that serve opposite directions: a hash table from
 * text to byte for decoding, and per-byte offsets into one shared buffer for encoding. Decoding
 * goes through match_entity, which tries the longest candidate first, while encoding looks up the
 * offset directly.
 */
#include "mvspell/entity_table.h"

#include <cstring>
#include <new>
#include <string>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"

namespace {

constexpr uint32_t kHashSize = 367;

// "value:&text" -> value and the text's start, or false for another line.
bool parse_entity_line(const std::string& line, uint32_t* value, size_t* text_start) {
  // The limit is tested after each digit, so v cannot overflow: "2560" is refused as soon as it
  // reaches 256.
  size_t k = 0;
  uint32_t v = 0;
  while (k < line.size() && line[k] >= '0' && line[k] <= '9') {
    v = v * 10 + static_cast<uint32_t>(line[k] - '0');
    if (v > 255) return false;
    ++k;
  }
  // Zero is refused because match_entity returns 0 for "no match". The length test makes sure
  // line[k + 1] exists.
  if (k == 0 || v == 0 || k + 1 >= line.size() || line[k] != ':' || line[k + 1] != '&')
    return false;
  *value = v;
  *text_start = k + 1;
  return true;
}

bool encoded_byte(unsigned char c) {
  return c == '"' || c == '&' || c == '<' || c == '>' || c >= 160;
}

}  // namespace

entity_table* load_entity_table(FILE* in) {
  auto* t = new (std::nothrow) entity_table();
  if (t == nullptr) return nullptr;
  // Offset 0 is the place of the first text, so a free slot needs a negative mark.
  for (int64_t& o : t->offset) o = -1;
  t->texts = new_d_string(1000);
  t->values = new_hash_string(kHashSize, 0);
  if (t->texts == nullptr || t->values == nullptr) {
    free_entity_table(t);
    return nullptr;
  }
  std::string line;
  while (in != nullptr && read_text_line(in, &line, true)) {
    uint32_t value = 0;
    size_t start = 0;
    if (!parse_entity_line(line, &value, &start)) continue;
    const char* text = line.c_str() + start;
    // An offset stays right even if the buffer moves while growing.
    const auto at = static_cast<int64_t>(length_d_string(t->texts));
    // The extra byte copies the closing zero, which lets encode_entities read each text as a
    // string of its own.
    if (cat_bytes_d_string(t->texts, text, strlen(text) + 1) == 0 ||
        add_hash_string(t->values, text, value) < 0) {
      free_entity_table(t);
      return nullptr;
    }
    t->offset[value] = at;
  }
  return t;
}

void free_entity_table(entity_table* t) {
  if (t == nullptr) return;
  if (t->texts != nullptr) free_d_string(t->texts);
  if (t->values != nullptr) free_hash_string(t->values);
  delete t;
}

int match_entity(const char* text, const entity_table* t, uint32_t* length) {
  *length = 0;
  if (text == nullptr || t == nullptr || text[0] != '&') return 0;
  // Room for '&', the bytes looked ahead and the closing zero.
  char key[ENTITY_LOOKAHEAD + 2];
  uint32_t n = 1;
  key[0] = '&';
  while (n <= ENTITY_LOOKAHEAD && text[n] != '\0') {
    key[n] = text[n];
    ++n;
  }
  // Shortens the key from its end. With "&lt" and "&lt;" both in the table, "&lt;b" matches "&lt;"
  // with length 4.
  for (; n >= 2; --n) {
    key[n] = '\0';
    const uint32_t v = find_hash_string(key, t->values);
    if (v != MV_NONE && v != 0) {
      *length = n;
      return static_cast<int>(v);
    }
  }
  return 0;
}

int decode_entities(d_string* out, const char* text, const entity_table* t) {
  clear_d_string(out);
  for (const char* p = text; *p != '\0';) {
    uint32_t n = 0;
    // The decoded byte is not scanned again, so "&amp;lt;" gives "&lt;" when "&amp;" is in the
    // table.
    const int byte = *p == '&' ? match_entity(p, t, &n) : 0;
    if (byte != 0) {
      if (add_char_d_string(out, static_cast<char>(byte)) == 0) return 0;
      p += n;
      continue;
    }
    if (add_char_d_string(out, *p) == 0) return 0;
    ++p;
  }
  return 1;
}

int encode_entities(d_string* out, const char* text, const entity_table* t) {
  clear_d_string(out);
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // A null table leaves each byte as it is.
    const int64_t at = t != nullptr && encoded_byte(c) ? t->offset[c] : -1;
    if (at < 0) {
      if (add_char_d_string(out, *p) == 0) return 0;
      continue;
    }
    const char* entity = get_d_string(t->texts) + at;
    const char* semicolon = strchr(entity, ';');
    const size_t n =
        semicolon != nullptr ? static_cast<size_t>(semicolon - entity) : strlen(entity);
    if (cat_bytes_d_string(out, entity, n) == 0 || add_char_d_string(out, ';') == 0) return 0;
  }
  return 1;
}
