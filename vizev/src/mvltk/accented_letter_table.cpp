// Accented-letter tables and byte translations between code pages.
#include "mvltk/accented_letter_table.h"

#include <cstring>

#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"

namespace {

// Reads lists of byte values and entity names into two lookups, letter number to byte and byte to
// letter number, and turns a pair of the former into a 256-entry map applied to text in place. The
// letter number, a position in the list below, is what links two code pages: the same index in
// both tables means the same character. Reordering the list therefore changes the numbers that
// callers see.
constexpr const char* kLetterNames[ACCENTED_LETTER_COUNT] = {
    "cent",   "pound",  "yen",    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",
    "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",
    "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "Oslash",
    "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",
    "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute",
    "ocirc",  "otilde", "ouml",   "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute",
    "thorn",  "yuml"};

bool blank(char c) { return c == ' ' || c == '\t'; }

// One table line: its byte value and letter number. False for a line that
// names no byte of a single-byte code page (a value above 255).
bool parse_line(const char* p, uint32_t* byte, uint32_t* letter) {
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    // Testing inside the loop keeps value small, so a long run of digits cannot overflow: 256 is
    // refused at its last digit, as 25 * 10 + 6.
    if (value > 255) return false;
  }
  while (blank(*p)) ++p;
  const char* name = p;
  while (*p != 0 && !blank(*p)) ++p;
  char buf[16];
  size_t n = static_cast<size_t>(p - name);
  if (n >= sizeof buf) {
    *letter = ACCENTED_LETTER_OTHER;  // longer than any letter name
  } else {
    std::memcpy(buf, name, n);
    buf[n] = 0;
    *letter = accented_letter_number(buf);
  }
  *byte = value;
  return true;
}

}  // namespace

const char* accented_letter_name(uint32_t k) {
  return k < ACCENTED_LETTER_COUNT ? kLetterNames[k] : nullptr;
}

uint32_t accented_letter_number(const char* name) {
  for (uint32_t k = 0; k < ACCENTED_LETTER_COUNT; ++k)
    if (std::strcmp(name, kLetterNames[k]) == 0) return k;
  return ACCENTED_LETTER_OTHER;
}

accented_letter_table* read_accented_letter_table(FILE* stream) {
  auto* t = static_cast<accented_letter_table*>(mem_alloc(sizeof(accented_letter_table)));
  if (t == nullptr) return nullptr;
  // Unknown names get number 65, which still falls inside these 256 entries, so such lines need no
  // special case when they are stored.
  t->letter_codes = static_cast<uint8_t*>(mem_calloc(256));
  t->letter_numbers = static_cast<int32_t*>(mem_alloc(256 * sizeof(int32_t)));
  d_string* line = new_d_string(100);
  if (t->letter_codes == nullptr || t->letter_numbers == nullptr || line == nullptr) {
    free_d_string(line);
    free_accented_letter_table(t);
    return nullptr;
  }
  for (int i = 0; i < 256; ++i) t->letter_numbers[i] = static_cast<int32_t>(ACCENTED_LETTER_OTHER);
  // A null stream gives a table that names no letters, not a null result.
  while (stream != nullptr && fgets_d_string(line, stream)) {
    const char* text = get_d_string(line);
    if (*text == 0 || *text == '#') continue;
    uint32_t byte = 0;
    uint32_t letter = 0;
    if (!parse_line(text, &byte, &letter)) continue;
    // For example, "233 eacute" sets letter_codes[43] to 233 and letter_numbers[233] to 43.
    t->letter_codes[letter] = static_cast<uint8_t>(byte);
    t->letter_numbers[byte] = static_cast<int32_t>(letter);
  }
  free_d_string(line);
  return t;
}

void free_accented_letter_table(accented_letter_table* table) {
  if (table == nullptr) return;
  mem_free(table->letter_codes);
  mem_free(table->letter_numbers);
  mem_free(table);
}

void build_byte_translation(uint8_t* translation, const uint8_t* first, const uint8_t* second) {
  std::memset(translation, 0, 256);
  // If eacute is 233 in the first page and 130 in the second, index 43 sets translation[233] to
  // 130. Letters absent from the first page have code 0 and write entry 0, but indexes 66 and up
  // are 0 in both letter_codes arrays, so the last rounds set entry 0 back to 0.
  for (int i = 0; i < 256; ++i)
    if (first[i] != 'A' && second[i] != 'A') translation[first[i]] = second[i];
}

void translate_bytes(char* text, const uint8_t* translation) {
  // Zero entries are skipped, so no NUL is ever written and the text keeps its length. Reading
  // through unsigned char keeps bytes above 127 from becoming negative indexes.
  for (auto* p = reinterpret_cast<unsigned char*>(text); *p != 0; ++p)
    if (translation[*p] != 0) *p = translation[*p];
}

uint64_t translate_bytes_n(char* buffer, uint64_t count, const uint8_t* translation) {
  auto* p = reinterpret_cast<unsigned char*>(buffer);
  for (uint64_t i = 0; i < count; ++i)
    if (translation[p[i]] != 0) p[i] = translation[p[i]];
  return count;
}
