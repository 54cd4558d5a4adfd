// Token types of terms: Alpha, Num, Punct, Entity, Abbr, Mixed.
#include <cstring>

#include "binding.h"
#include "textfront.h"

namespace {

// Byte classes of the host's class table, each byte in one class.
struct class_counts {
  int32_t letters = 0, punct = 0, digits = 0, spaces = 0;
};

class_counts count_classes(const char* text, int32_t length) {
  const uint8_t* classes = qelmod::host_word<const uint8_t*>(qel::kWordClassTable);
  class_counts c;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t k = classes[static_cast<uint8_t>(text[i])];
    if (k & 0x3)
      ++c.letters;
    else if (k & 0x10)
      ++c.punct;
    else if (k & 0x4)
      ++c.digits;
    else if (k & 0x8)
      ++c.spaces;
  }
  return c;
}

const char* label_of(int32_t code) {
  switch (code) {
    case 1:
      return "Alpha   ";
    case 2:
      return "Num     ";
    case 4:
      return "Punct   ";
    case 8:
      return "Entity  ";
    case 16:
      return "Abbr    ";
    case 32:
      return "Mixed   ";
    default:
      return "Unknown ";
  }
}

bool begins(const char* tag, int32_t length, const char* prefix) {
  const int32_t n = static_cast<int32_t>(strlen(prefix));
  return length >= n && memcmp(tag, prefix, static_cast<size_t>(n)) == 0;
}

}  // namespace

int32_t token_type_code(const char* text, int32_t length) {
  if (length < 0) length = 0;
  const class_counts c = count_classes(text, length);
  int32_t dots = 0, commas = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == '.')
      ++dots;
    else if (text[i] == ',')
      ++commas;
  }
  const int32_t sign = length > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (length == c.letters + c.spaces) return 1;
  if (length == c.punct + c.spaces) return 4;
  if (length == c.spaces + c.digits + dots + commas + sign) return 2;
  if (c.letters > 1 && text[length - 1] == '.') return 16;
  return 32;
}

uint32_t token_type_label(const char* text, int32_t length, char* output) {
  if (length < 0) length = 0;
  const class_counts c = count_classes(text, length);
  int32_t code = 32;
  if (length == c.letters + c.spaces)
    code = 1;
  else if (length == c.punct + c.spaces)
    code = 4;
  else if (length == c.digits + c.spaces)
    code = 2;
  else if (c.letters > 1 && text[length - 1] == '.')
    code = 16;
  memcpy(output + 8, label_of(code), 8);
  return 0;
}

uint32_t termsift_token_type_name(int32_t code, char* output, const char*) {
  memcpy(output + 8, label_of(code), 8);
  return 0;
}

int32_t japanese_tag_type(const char* tag, int32_t k) {
  if (k >= 5 && begins(tag, k, "digit")) return 2;
  if (k >= 3) {
    if (begins(tag, k, "NUM")) return 2;
    if (begins(tag, k, "inc")) return 32;
    if (begins(tag, k, "SOP") || begins(tag, k, "SCP")) return 4;
  }
  if (k >= 2) {
    if (begins(tag, k, "SP") || begins(tag, k, "SC") || begins(tag, k, "SS") ||
        begins(tag, k, "SK"))
      return 4;
    if (begins(tag, k, "NN")) return 2;
  }
  return 1;
}

int32_t chinese_tag_type(const char* tag) {
  switch (tag ? tag[0] : 0) {
    case 'M':
      return 2;
    case 'E':
    case 'Y':
    case 'W':
      return 4;
    default:
      return 1;
  }
}
