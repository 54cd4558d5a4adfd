// Case semantics: record, text and binary forms, case classes, the fixed
// Latin-1 tables and the conversions between case classes.
#include "mvtkzo/case.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Loads, stores and applies rules about the case of words. A record joins an accented-letter
// table, two sets of lookup orders (any position and first word) and fallback texts per case
// class; the text and binary readers fill it, and lookup_order_case_semantic hands out pointers
// into it. An order is a flat run of class numbers in which 9 closes a step and 8 closes the
// order. Apart from the record, fixed tables built at compile time serve the lower_case and
// upper_case functions, which accept Latin-1 and UTF-8. convert_case and case_variants work from
// an accented-letter table instead.
constexpr uint32_t kAbsent = 100000000u;
constexpr uint32_t kClassValue = 100000001u;
constexpr uint32_t kEnd = CASE_STR_END_SEQUENCE;
constexpr uint32_t kStepEnd = CASE_STR_END_SUBSEQUENCE;
// Orders longer than this are refused by the reader (a class has at most a
// few dozen steps in practice).
constexpr uint32_t kMaxOrderWords = 1u << 20;

using case_semantic_own = std::unique_ptr<case_semantic, release_fn<free_case_semantic>>;

char* dup_text(const char* text) { return mem_strdup(text); }

int refuse_data() {
  P_THROWF(MV_ERROR, "Invalid case semantics data.");
  return 0;
}

// Every index must start an order that ends (8) inside the array.
bool orders_valid(const uint32_t* index, uint32_t size, const uint32_t* orders) {
  // Readers of an order run until they meet 8 and do no bounds check, so an order without that end
  // has to be refused here.
  for (int c = 0; c < 10; ++c) {
    if (size == 0) continue;  // no orders: lookups give null
    if (index[c] >= size) return false;
    uint32_t i = index[c];
    while (i < size && orders[i] != kEnd) ++i;
    if (i == size) return false;
  }
  return true;
}

int read_orders(stream_reader* r, uint32_t* index, uint32_t* size, uint32_t** orders) {
  for (int c = 0; c < 10; ++c)
    if (!sr_read_u32(r, &index[c])) return 0;
  // Both limits are tested before allocating: the word cap, and whether the stream can hold 4
  // bytes per word.
  if (!sr_read_u32(r, size) || *size > kMaxOrderWords || !sr_check_count(r, *size, 4)) return 0;
  if (*size > 0) {
    *orders = static_cast<uint32_t*>(mem_alloc(uint64_t{*size} * 4));
    // The array already belongs to the record through the orders argument, so a later failure
    // needs no cleanup here; freeing the record frees it.
    if (*orders == nullptr) return 0;
    for (uint32_t i = 0; i < *size; ++i)
      if (!sr_read_u32(r, &(*orders)[i])) return 0;
  }
  return orders_valid(index, *size, *orders) ? 1 : 0;
}

void write_orders(FILE* f, const uint32_t* index, uint32_t size, const uint32_t* orders) {
  for (int c = 0; c < 10; ++c) write_u32(f, index[c]);
  write_u32(f, size);
  for (uint32_t i = 0; i < size; ++i) write_u32(f, orders[i]);
}

// Lays out the per-class lists of one position: class order 0..9, a class
// without a list getting the single 8.
int lay_out(const std::vector<uint32_t>* lists, const bool* has, uint32_t* index, uint32_t* size,
            uint32_t** orders) {
  // With {0, 9, 1, 9} for class 0 and nothing else, the array is 0 9 1 9 8 followed by nine single
  // 8s. Then index[0] is 0, index[1] is 5, and size is 14.
  std::vector<uint32_t> all;
  for (int c = 0; c < 10; ++c) {
    index[c] = static_cast<uint32_t>(all.size());
    if (has[c]) all.insert(all.end(), lists[c].begin(), lists[c].end());
    all.push_back(kEnd);
  }
  *orders = static_cast<uint32_t*>(mem_alloc(all.size() * 4));
  if (*orders == nullptr) return 0;
  std::memcpy(*orders, all.data(), all.size() * 4);
  *size = static_cast<uint32_t>(all.size());
  return 1;
}

bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The class keyword at s (START_UPPER before UPPER), its length in *n; -1
// when none.
int class_keyword(const char* s, size_t* n) {
  // The numbers are the case classes used to index the order tables. The match is by prefix, so
  // what follows the keyword is left to the caller, and *n is set only on a match.
  static constexpr struct {
    const char* word;
    int klass;
  } words[] = {{"START_UPPER", 1}, {"UPPER", 0}, {"LOWER", 2}, {"DIGIT", 3}};
  for (const auto& w : words)
    if (starts_with(s, w.word)) {
      *n = std::strlen(w.word);
      return w.klass;
    }
  return -1;
}

// A step item: START_UPPER, UPPER, LOWER or PN; -1 for anything else.
int step_item(const char* s, size_t n) {
  // The whole item is compared, so a blank next to a comma makes it unknown.
  std::string item(s, n);
  if (item == "START_UPPER") return 1;
  if (item == "UPPER") return 0;
  if (item == "LOWER") return 2;
  if (item == "PN") return 6;
  return -1;
}

}  // namespace

case_semantic* new_case_semantic() {
  auto* cs = static_cast<case_semantic*>(mem_calloc(sizeof(case_semantic)));
  if (cs == nullptr) return nullptr;
  cs->fallback = static_cast<char**>(mem_calloc(10 * sizeof(char*)));
  if (cs->fallback == nullptr) {
    mem_free(cs);
    return nullptr;
  }
  // Classes without a fallback text keep this value, as the binary form stores a class value only
  // next to a text.
  for (uint32_t& v : cs->class_values) v = kClassValue;
  return cs;
}

void free_case_semantic(case_semantic* cs, int32_t owner) {
  if (cs == nullptr) return;
  // With a count of 0 or 1 the record is freed whatever owner is given; above that, a call with
  // another owner changes nothing.
  if (cs->refcount > 1) {
    if (cs->owner == owner) --cs->refcount;
    return;
  }
  free_accentuated_char(cs->accents, 0);
  // In a record with owner -1 the arrays and texts are left alone and just the record itself is
  // freed.
  if (cs->owner != -1) {
    mem_free(cs->any_orders);
    mem_free(cs->first_orders);
    if (cs->fallback != nullptr)
      for (int c = 0; c < 10; ++c) mem_free(cs->fallback[c]);
    mem_free(cs->fallback);
  }
  mem_free(cs);
}

case_semantic* load_case_semantic(const char* path) {
  file_own f =
      open_typed_file(path, CASE_SEMANTIC_TYPE, "Unable to open %s.", "Incorrect file type in %s.");
  return f ? read_case_semantic(f.get()) : nullptr;
}

case_semantic* read_case_semantic(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0, reserved = 0, case_type = 0;
  sr_read_u32(&r, &type);
  if (!sr_read_u32(&r, &version)) {
    refuse_data();
    return nullptr;
  }
  case_semantic_own cs(new_case_semantic());
  if (!cs) return nullptr;
  if (version != 2 && version != 3) {
    P_THROWF(MV_ERROR, "Unknown version.");
    // The caller gets an empty record here, not null, so a null test alone does not reveal an
    // unknown version.
    return cs.release();
  }
  if (!sr_read_u32(&r, &reserved) || !sr_read_u32(&r, &case_type)) {
    refuse_data();
    return nullptr;
  }
  cs->case_type = case_type;
  // Version 2 has no presence word and is always followed by a table, hence the default of 1.
  uint32_t present = 1;
  if (version == 3 && !sr_read_u32(&r, &present)) {
    refuse_data();
    return nullptr;
  }
  if (present != 0) {
    cs->accents = read_accentuated_char(stream);
    if (cs->accents == nullptr) return nullptr;  // the table reader raised
    // The record takes its own reference, which free_case_semantic later gives back.
    ++cs->accents->refcount;
    // The table reader has moved the stream on, so reading continues with a new reader made at the
    // current position.
    r = make_stream_reader(stream);
  }
  if (!read_orders(&r, cs->any_index, &cs->any_size, &cs->any_orders) ||
      !read_orders(&r, cs->first_index, &cs->first_size, &cs->first_orders)) {
    refuse_data();
    return nullptr;
  }
  for (int c = 0; c < 10; ++c) {
    uint32_t flag = 0;
    if (!sr_read_u32(&r, &flag)) {
      refuse_data();
      return nullptr;
    }
    if (flag == 0) continue;
    uint32_t n = 0;
    if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 1)) {
      refuse_data();
      return nullptr;
    }
    char* s = static_cast<char*>(mem_alloc(uint64_t{n} + 1));
    if (s == nullptr) return nullptr;
    // Stored before the bytes are read, so that the record frees the text if the next read fails.
    cs->fallback[c] = s;
    s[n] = '\0';
    if ((n > 0 && !sr_read_bytes(&r, s, n)) || !sr_read_u32(&r, &cs->class_values[c])) {
      refuse_data();
      return nullptr;
    }
  }
  return cs.release();
}

int write_case_semantic(FILE* f, const case_semantic* cs) {
  // Version 2 cannot say that the table is absent, so a record without one is written as version 3
  // whatever the compatibility date.
  uint32_t version = compat_date_allows(20040831) || cs->accents == nullptr ? 3 : 2;
  write_u32(f, CASE_SEMANTIC_TYPE);
  write_u32(f, version);
  // This word fills the place that read_case_semantic reads as reserved and ignores.
  write_u32(f, kAbsent);
  write_u32(f, cs->case_type);
  if (version == 3) write_u32(f, cs->accents != nullptr ? 1 : 0);
  if (cs->accents != nullptr && !write_accentuated_char(f, cs->accents)) return 0;
  write_orders(f, cs->any_index, cs->any_size, cs->any_orders);
  write_orders(f, cs->first_index, cs->first_size, cs->first_orders);
  for (int c = 0; c < 10; ++c) {
    const char* s = cs->fallback != nullptr ? cs->fallback[c] : nullptr;
    if (s == nullptr) {
      write_u32(f, 0);
      continue;
    }
    uint32_t n = static_cast<uint32_t>(std::strlen(s));
    write_u32(f, 1);
    write_u32(f, n);
    if (n > 0) fwrite_big(s, 1, n, f);
    write_u32(f, cs->class_values[c]);
  }
  return ferror(f) ? 0 : 1;
}

case_semantic* read_text_case_semantic(FILE* stream) {
  case_semantic_own cs(new_case_semantic());
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(200));
  if (!cs || !line) return nullptr;
  // A first line with none of the three words leaves the type at zero. The line is used up in
  // either case, and the letter table starts on the next one.
  if (fgets_d_string(line.get(), stream)) {
    const char* s = get_d_string(line.get());
    if (std::strcmp(s, "CASE_INVARIANT") == 0) cs->case_type = CASE_INVARIANT;
    if (std::strcmp(s, "CASE_STANDARD") == 0) cs->case_type = CASE_STANDARD;
    if (std::strcmp(s, "CASE_LOWER_AMBIGUOUS") == 0) cs->case_type = CASE_LOWER_AMBIGUOUS;
  }
  cs->accents = read_text_accentuated_char(stream);
  if (cs->accents == nullptr) return nullptr;
  ++cs->accents->refcount;
  std::vector<uint32_t> lists[2][10];  // [0] any position, [1] first word
  bool has[2][10] = {};
  // The class carries over from line to line: a line without a keyword applies to the class named
  // last, or to class 0 at the start.
  int klass = 0;
  while (fgets_d_string(line.get(), stream)) {
    const char* s = get_d_string(line.get());
    if (s[0] == '\0' || s[0] == '#') continue;
    int first = 0;
    if (starts_with(s, "FIRST_WORD")) {
      first = 1;
      s += std::strlen("FIRST_WORD");
    } else if (starts_with(s, "ANY_WORD")) {
      s += std::strlen("ANY_WORD");
    }
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = 0;
    int k = class_keyword(s, &n);
    if (k >= 0) {
      klass = k;
      s += n;
      // One character is skipped, whatever it is. The bracket has to follow directly, otherwise
      // the order stays empty.
      if (*s != '\0') ++s;  // the separator
    }
    std::vector<uint32_t> order;
    // Each bracket is one step. "[UPPER,LOWER][PN]" becomes 0 2 9 6 9, and the closing 8 is added
    // by lay_out. Unknown items are dropped, and a missing bracket ends the step at the end of the
    // line.
    while (*s == '[') {
      ++s;
      while (*s != '\0' && *s != ']') {
        size_t m = std::strcspn(s, ",]");
        int item = step_item(s, m);
        if (item >= 0) order.push_back(static_cast<uint32_t>(item));
        s += m;
        if (*s == ',') ++s;
      }
      if (*s == ']') ++s;
      order.push_back(kStepEnd);
    }
    // A later line for the same position and class replaces the earlier order.
    lists[first][klass] = order;
    has[first][klass] = true;
    const char* semi = std::strchr(s, ';');
    // The fallback works the other way round: the first one given for a class stays. It is shared
    // by the first-word and any-word lines of that class.
    if (semi != nullptr && cs->fallback[klass] == nullptr) {
      const char* v = semi + 1;
      while (*v == ' ' || *v == '\t') ++v;
      cs->fallback[klass] = dup_text(starts_with(v, "PN") ? "PN" : "inc");
      if (cs->fallback[klass] == nullptr) return nullptr;
    }
  }
  if (!lay_out(lists[0], has[0], cs->any_index, &cs->any_size, &cs->any_orders) ||
      !lay_out(lists[1], has[1], cs->first_index, &cs->first_size, &cs->first_orders))
    return nullptr;
  return cs.release();
}

case_semantic* load_from_txt_file_case_semantic(const char* path) {
  file_own f(fopen(path, "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  return read_text_case_semantic(f.get());
}

const uint32_t* lookup_order_case_semantic(const case_semantic* cs, uint32_t klass,
                                           int any_position) {
  // The result points into the record and lives as long as it does. Null means an unknown class or
  // a record without orders; a class with no steps gives a pointer to a single 8.
  if (klass > 9) return nullptr;
  if (any_position)
    return cs->any_orders != nullptr ? cs->any_orders + cs->any_index[klass] : nullptr;
  return cs->first_orders != nullptr ? cs->first_orders + cs->first_index[klass] : nullptr;
}

uint32_t case_class_of_text(const char* text, const case_semantic* cs) {
  if (text[0] == '\0') return 0;
  const accentuated_char* t = cs != nullptr ? cs->accents : nullptr;
  if (t == nullptr) return 2;
  // The full test comes first, so a single capital such as "A" is class 0 and not 1. "B2" is class
  // 1 when the table does not list the digit as a capital.
  if (all_upper_accentuated_char(text, t)) return 0;
  return t->is_upper[static_cast<uint8_t>(text[0])] ? 1 : 2;
}

char* case_type_name(char* buffer, uint32_t klass) {
  static constexpr const char* names[10] = {"CASE_STR_UPPER",        "CASE_STR_FIRST_UPPER",
                                            "CASE_STR_LOWER",        "CASE_STR_DIGIT",
                                            "CASE_STR_SLASH",        nullptr,
                                            "CASE_STR_PN",           "CASE_STR_UNKNOWN",
                                            "CASE_STR_END_SEQUENCE", "CASE_STR_END_SUBSEQUENCE"};
  // Class 5 has no name. The longest name needs 25 bytes with its closing zero, and the buffer
  // size is not checked.
  if (klass > 9 || names[klass] == nullptr) return nullptr;
  std::strcpy(buffer, names[klass]);
  return buffer;
}

namespace {
const char* type_name(uint32_t type) {
  switch (type) {
    case CASE_STANDARD:
      return "CASE_STANDARD";
    case CASE_LOWER_AMBIGUOUS:
      return "CASE_LOWER_AMBIGUOUS";
    default:
      return "CASE_INVARIANT";
  }
}
void print_order(FILE* f, const uint32_t* order) {
  char name[32];
  // A null order prints as one empty line. For 0 9 1 9 8 the output is one name per line and then
  // an empty line.
  for (; order != nullptr && *order != kEnd; ++order) {
    if (*order == kStepEnd) {
      fputs("\n", f);
      continue;
    }
    const char* n = case_type_name(name, *order);
    fprintf(f, "%s ", n != nullptr ? n : "?");
  }
  fputs("\n", f);
}
}  // namespace

void print_case_semantic_text(FILE* f, const case_semantic* cs) {
  fprintf(f, "%s\n", type_name(cs->case_type));
  if (cs->accents != nullptr) print_accentuated_char(f, cs->accents);
}

void print_case_semantic(FILE* f, const case_semantic* cs) {
  char name[32];
  fputs("CASE_SEMANTIC:\n", f);
  fprintf(f, "CASE_TYPE: %s\n", type_name(cs->case_type));
  fputs("Lookup order:\n", f);
  for (uint32_t c = 0; c < 10; ++c) {
    const char* n = case_type_name(name, c);
    if (n == nullptr) n = "";
    fprintf(f, "Word in first position for case %s:\n", n);
    print_order(f, lookup_order_case_semantic(cs, c, 0));
    fprintf(f, "Word other positions for case %s:\n", case_type_name(name, c) ? name : "");
    print_order(f, lookup_order_case_semantic(cs, c, 1));
    fputs("\n", f);
  }
}

void print_case_semantic_stdout(const case_semantic* cs) { print_case_semantic(stdout, cs); }

// ---- fixed tables ----

namespace {

struct fixed_tables {
  uint8_t lower[256];
  uint8_t upper[256];
  constexpr fixed_tables() : lower(), upper() {
    // Identity comes first, so bytes outside the letter ranges below map to themselves.
    for (int i = 0; i < 256; ++i) lower[i] = upper[i] = static_cast<uint8_t>(i);
    for (int i = 0x41; i <= 0x5A; ++i) {
      lower[i] = static_cast<uint8_t>(i + 0x20);
      upper[i + 0x20] = static_cast<uint8_t>(i);
    }
    for (int i = 0xC0; i <= 0xDF; ++i) {
      lower[i] = static_cast<uint8_t>(i + 0x20);
      upper[i + 0x20] = static_cast<uint8_t>(i);
    }
  }
};
constexpr fixed_tables kTables;

// Length of the well-formed UTF-8 sequence at s (s[0] >= 0x80), or 0.
size_t utf8_length(const uint8_t* s) {
  auto cont = [](uint8_t b) { return (b & 0xC0) == 0x80; };
  uint8_t b = s[0];
  // 0xC0 and 0xC1 are left out because they could only start overlong forms. Reading ahead stops
  // at the closing zero, which is not a continuation byte, so a sequence cut off by the end of the
  // text gives 0 without reading past it.
  if (b >= 0xC2 && b <= 0xDF) return cont(s[1]) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(s[1]) || !cont(s[2])) return 0;
    // These second-byte limits, here and for four bytes, exclude overlong forms, surrogates and
    // values above U+10FFFF.
    if (b == 0xE0 && s[1] < 0xA0) return 0;
    if (b == 0xED && s[1] > 0x9F) return 0;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(s[1]) || !cont(s[2]) || !cont(s[3])) return 0;
    if (b == 0xF0 && s[1] < 0x90) return 0;
    if (b == 0xF4 && s[1] > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Maps text into out (room for strlen + 1) through the fixed tables, UTF-8
// characters kept or mapped as Latin-1 letters in their UTF-8 form.
void map_fixed(char* out, const char* text, bool to_lower) {
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* table = to_lower ? kTables.lower : kTables.upper;
  size_t i = 0;
  while (s[i] != 0) {
    if (s[i] < 0x80) {
      out[i] = static_cast<char>(table[s[i]]);
      ++i;
      continue;
    }
    size_t n = utf8_length(s + i);
    // A byte that starts no well-formed sequence is taken as Latin-1. In 0xC9 0x54 the second byte
    // is no continuation, so 0xC9 becomes 0xE9 when lower-casing.
    if (n == 0) {  // a byte of single-byte text
      out[i] = static_cast<char>(table[s[i]]);
      ++i;
      continue;
    }
    std::memcpy(out + i, s + i, n);
    // After 0xC3 the two cases lie 0x20 apart in the second byte: 0xC3 0x89 (É) becomes 0xC3 0xA9
    // (é). The signs × and ÷ at 0x97 and 0xB7 are no letters, and ß and ÿ have no partner in this
    // range, so these four stay. The length never changes, so strlen + 1 bytes of room suffice.
    if (n == 2 && s[i] == 0xC3) {
      uint8_t b = s[i + 1];
      if (to_lower && b >= 0x80 && b <= 0x9E && b != 0x97) out[i + 1] = static_cast<char>(b + 0x20);
      if (!to_lower && b >= 0xA0 && b <= 0xBE && b != 0xB7)
        out[i + 1] = static_cast<char>(b - 0x20);
    }
    i += n;
  }
  out[i] = '\0';
}

void map_fixed_string(d_string* out, const char* text, bool to_lower) {
  size_t n = std::strlen(text);
  // When the buffer cannot grow, the function returns without mapping, and the caller gets no
  // error value.
  if (!clear_resize_d_string(out, n + 10)) return;
  map_fixed(get_d_string(out), text, to_lower);
  set_length_d_string(out, n);
}

}  // namespace

const uint8_t* lower_case_table() { return kTables.lower; }
const uint8_t* upper_case_table() { return kTables.upper; }
void lower_case_bytes(d_string* out, const char* text) { map_fixed_string(out, text, true); }
void lower_case_buffer(char* buffer, const char* text) { map_fixed(buffer, text, true); }
void upper_case_bytes(d_string* out, const char* text) { map_fixed_string(out, text, false); }

// The table needs 256 entries. Length is kept, and buffer may be the text itself.
void map_bytes(char* buffer, const char* text, const uint8_t* table) {
  size_t i = 0;
  for (; text[i] != '\0'; ++i) buffer[i] = static_cast<char>(table[static_cast<uint8_t>(text[i])]);
  buffer[i] = '\0';
}

int compare_lower_case(const char* a, const char* b) {
  std::string la(std::strlen(a) + 1, '\0'), lb(std::strlen(b) + 1, '\0');
  map_fixed(la.data(), a, true);
  map_fixed(lb.data(), b, true);
  int c = std::strcmp(la.c_str(), lb.c_str());
  // strcmp promises only the sign, so it is brought to -1, 0 or 1. The order is by byte value,
  // which puts é after z.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- class conversions ----

void convert_case(d_string* out, uint32_t target, const char* text, uint32_t source,
                  const accentuated_char* t) {
  size_t n = std::strlen(text);
  if (!clear_resize_d_string(out, n + 10)) return;
  char* b = get_d_string(out);
  // The text is copied first, so a null table, equal classes or a class above 2 give it back
  // unchanged.
  std::memcpy(b, text, n + 1);
  set_length_d_string(out, n);
  if (target == source || target > 2 || source > 2 || t == nullptr || n == 0) return;
  auto lower = [&](size_t i) {
    b[i] = static_cast<char>(lower_char_accentuated_char(static_cast<uint8_t>(b[i]), t));
  };
  auto upper = [&](size_t i) {
    // This uses the plain map whatever mode the table holds.
    b[i] = static_cast<char>(t->to_upper_plain[static_cast<uint8_t>(b[i])]);
  };
  // The source class is taken on trust from the caller, and just the letters that differ between
  // the classes are touched. From 0 to 1, "PARIS" keeps its first letter and becomes "Paris"; from
  // 1 to 0 the first letter is likewise left alone.
  if (source == 0 && target == 1)
    for (size_t i = 1; i < n; ++i) lower(i);
  if (source == 0 && target == 2)
    for (size_t i = 0; i < n; ++i) lower(i);
  if (source == 1 && target == 0)
    for (size_t i = 1; i < n; ++i) upper(i);
  if (source == 1 && target == 2) lower(0);
  if (source == 2 && target == 0)
    for (size_t i = 0; i < n; ++i) upper(i);
  if (source == 2 && target == 1) upper(0);
}

uint32_t case_variants(d_string* out, d_int* flags, const char* word, int first_position,
                       const case_semantic* cs) {
  clear_d_string(out);
  set_length_d_string(out, 0);
  const accentuated_char* t = cs->accents;
  std::string w(word);
  std::vector<std::pair<std::string, int>> v;
  auto lowered = [&](size_t from, size_t to) {
    std::string s = w;
    for (size_t i = from; i < to && i < s.size(); ++i)
      s[i] = static_cast<char>(lower_char_accentuated_char(static_cast<uint8_t>(s[i]), t));
    return s;
  };
  auto uppered = [&](size_t to) {
    std::string s = w;
    // Variants use the accent-keeping map directly, so the mode stored in the table has no
    // influence.
    for (size_t i = 0; i < to && i < s.size(); ++i)
      s[i] = static_cast<char>(t->to_upper[static_cast<uint8_t>(s[i])]);
    return s;
  };
  uint32_t type = cs->case_type;
  if (type == CASE_INVARIANT || t == nullptr) {
    // Without a table or with CASE_INVARIANT the word is its own single variant. A type above the
    // known ones gives no variants and a result of 0.
    if (type <= CASE_LOWER_AMBIGUOUS) v.emplace_back(w, 0);
  } else if (type == CASE_STANDARD || type == CASE_LOWER_AMBIGUOUS) {
    bool all = all_upper_accentuated_char(word, t) != 0;
    bool first = !w.empty() && t->is_upper[static_cast<uint8_t>(w[0])];
    bool none = no_upper_accentuated_char(word, t) != 0;
    // "PARIS" gives "PARIS", "paris" and "Paris" with flags 0, 1, 1. Duplicates are not removed:
    // "A" gives "A", "a", "A", and an empty word, which counts as all upper, gives three empty
    // variants.
    if (all) {
      v.emplace_back(w, 0);
      v.emplace_back(lowered(0, w.size()), 1);
      v.emplace_back(lowered(1, w.size()), 1);
    } else if (type == CASE_STANDARD) {
      v.emplace_back(w, 0);
      // A capital at the start of a sentence may hide a lower-case word, so "Paris" also gives
      // "paris", but only in first position.
      if (first && first_position) v.emplace_back(lowered(0, 1), 0);
    } else if (none) {
      // "paris" gives "paris", "Paris" and "PARIS". This branch and the next ignore
      // first_position.
      v.emplace_back(w, 0);
      v.emplace_back(uppered(1), 1);
      v.emplace_back(uppered(w.size()), 1);
    } else {
      v.emplace_back(w, 0);
      if (first) v.emplace_back(lowered(0, 1), 0);
    }
  }
  for (size_t i = 0; i < v.size(); ++i) {
    // The length includes the closing zero, so the variants lie one after another as separate
    // strings. The caller steps through them with the returned count, and flags holds one entry
    // for each at the same index.
    cat_bytes_d_string(out, v[i].first.c_str(), v[i].first.size() + 1);
    set_d_int(flags, static_cast<uint32_t>(i), v[i].second);
  }
  return static_cast<uint32_t>(v.size());
}
