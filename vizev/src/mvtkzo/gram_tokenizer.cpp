// The grammar tokenizer: record, character-set descriptions, text
// configuration, binary section and slots. Scanning is in
// gram_tokenizer_scan.cpp.
#include "mvtkzo/gram_tokenizer.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_byte_table.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvltk/lang_id.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/case.h"
#include "mvtkzo/located_error.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Written in place of the abbreviation or case semantics part when the tokenizer has none;
// read_gram_tokenizer compares its two markers with it.
constexpr uint32_t kAbsent = 100000000u;
constexpr uint32_t kCaseMarker = 1;
constexpr const char* kSource = "gram_tokenizer";

using gram_own = std::unique_ptr<gram_tokenizer, release_fn<free_gram_tokenizer>>;

// A macro and not a function, so that __LINE__ is the line of the raise itself.
#define GRAM_RAISE(function, ...) raise_located(MV_ERROR, kSource, __LINE__, function, __VA_ARGS__)

// ---- character-set descriptions ----

constexpr int kBadValue = -2;

bool is_octal(char c) { return c >= '0' && c <= '7'; }
// The value of a hexadecimal digit in either case, or -1. NUL gives -1 too, so a digit loop stops
// at the end of the description.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class item_kind { byte, klass };

// One element of a bracket set. The kind decides which field counts: a class leaves value 0, a
// byte leaves class_name 0. Value is an int so that it can hold kBadValue beside the 256 bytes.
struct item {
  item_kind kind;
  int value;        // the byte, or kBadValue for a value above 255
  char class_name;  // d D w W s S for a class
};

bool is_word_byte(int b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}
// Space, tab, line feed, carriage return and form feed. The vertical tab (11) is not among them,
// so \S takes it in.
bool is_space_byte(int b) { return b == 32 || b == 9 || b == 10 || b == 13 || b == 12; }

// Adds to the table and clears nothing, so several classes in one set make their union. The
// complements cover 1 to 252 only: \D marks 252 - 10 = 242 bytes, and NUL and 253 to 255 belong to
// no class.
void add_class(uint8_t* table, char name) {
  for (int b = 0; b < 256; ++b) {
    bool in = false;
    switch (name) {
      case 'd':
        in = b >= '0' && b <= '9';
        break;
      case 'w':
        in = is_word_byte(b);
        break;
      case 's':
        in = is_space_byte(b);
        break;
      case 'D':
        in = b >= 1 && b <= 252 && !(b >= '0' && b <= '9');
        break;
      case 'S':
        in = b >= 1 && b <= 252 && !is_space_byte(b);
        break;
      case 'W':
        in = b >= 1 && b <= 252 && !is_word_byte(b);
        break;
      default:
        break;
    }
    if (in) table[b] = 1;
  }
}

// Reads one item at *p (not at the end of the string); advances *p.
item read_item(const char** p) {
  const char* s = *p;
  if (*s != '\\') {
    *p = s + 1;
    // The cast keeps a byte of 0x80 or above positive where char is signed; the value is used as a
    // table index.
    return {item_kind::byte, static_cast<uint8_t>(*s), 0};
  }
  ++s;  // the escaped byte
  char c = *s;
  // *p is left on the NUL and not after it, so the caller's loop sees the end of the string.
  if (c == '\0') {  // a backslash ending the description stands for itself
    *p = s;
    return {item_kind::byte, '\\', 0};
  }
  // Only a leading 0 or 1 opens an octal number: \101 is 65, while \7 is the character '7' by the
  // default case below.
  if (c == '0' || c == '1') {
    uint64_t v = 0;
    int n = 0;
    // Fifteen octal digits are at most 45 bits, so v cannot overflow before it is compared with
    // 255.
    while (is_octal(*s) && n < 15) {
      v = v * 8 + static_cast<uint64_t>(*s - '0');
      ++s;
      ++n;
    }
    *p = s;
    return {item_kind::byte, v > 255 ? kBadValue : static_cast<int>(v), 0};
  }
  if (c == 'x') {
    ++s;
    uint64_t v = 0;
    int n = 0;
    // Takes as many hexadecimal digits as follow, up to 15 (60 bits, which fit in v). \x41 is 65,
    // but \x41B is read as one number, 1051, and becomes kBadValue.
    while (hex_value(*s) >= 0 && n < 15) {
      v = v * 16 + static_cast<uint64_t>(hex_value(*s));
      ++s;
      ++n;
    }
    *p = s;
    return {item_kind::byte, v > 255 ? kBadValue : static_cast<int>(v), 0};
  }
  *p = s + 1;
  switch (c) {
    case 'a':
      return {item_kind::byte, 7, 0};
    case 'e':
      return {item_kind::byte, 27, 0};
    case 'f':
      return {item_kind::byte, 12, 0};
    case 'n':
      return {item_kind::byte, 10, 0};
    case 'r':
      return {item_kind::byte, 13, 0};
    case 't':
      return {item_kind::byte, 9, 0};
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 's':
    case 'S':
      return {item_kind::klass, 0, c};
    default:
      // Any other escaped byte stands for itself; this is how a set names ']', '-', '^' or a
      // backslash.
      return {item_kind::byte, static_cast<uint8_t>(c), 0};
  }
}

// Empties the table before raising, so no half-parsed set is left behind, and returns the -1 that
// parse_charset_description passes on.
int refuse_description(uint8_t* table, const char* description) {
  std::memset(table, 0, 256);
  P_THROWF(MV_ERROR, "Invalid character-set description: %s", description);
  return -1;
}

// ---- slots ----

gram_tokenizer* rec(tokenizer_o* t) { return static_cast<gram_tokenizer*>(t->impl); }

// The token carries a transition cursor made by the abbreviation automaton. An object without a
// record or without abbreviations gives a token whose cursor is not set here.
token* new_token_slot(tokenizer_o* t) {
  token* k = new_token();
  if (k == nullptr) return nullptr;
  FSOBJECT* a = rec(t) != nullptr ? rec(t)->abbreviations : nullptr;
  if (a != nullptr) k->kind_data = a->getTransX(a);
  return k;
}
// Mirrors new_token_slot: the cursor goes back to the automaton that made it, so the automaton
// must stay in place while tokens of this tokenizer live. A shared token only loses a reference,
// and only when the owner matches.
void free_token_slot(tokenizer_o* t, token* k, int32_t owner) {
  if (k == nullptr) return;
  if (k->refcount < 2) {
    FSOBJECT* a = rec(t) != nullptr ? rec(t)->abbreviations : nullptr;
    if (k->kind_data != nullptr && a != nullptr) a->freeTransX(a, k->kind_data);
    // Cleared before free_token, so the token no longer points at the released cursor.
    k->kind_data = nullptr;
    free_token(k, owner);
  } else if (k->owner == owner) {
    --k->refcount;
  }
}
case_semantic* get_case_slot(tokenizer_o* t) { return rec(t)->cases; }
// Swaps the case semantics. The new reference is taken before the old one is dropped, and passing
// the semantics already held changes no count. A null cs removes them.
void set_case_slot(tokenizer_o* t, case_semantic* cs) {
  gram_tokenizer* g = rec(t);
  if (cs == g->cases) return;
  if (cs != nullptr && cs->owner == 0) ++cs->refcount;
  free_case_semantic(g->cases, 0);
  g->cases = cs;
}
// An object that already has an owner keeps it unless force is set. The record applies the same
// test to its own owner, so a record owned elsewhere can keep its owner while the object changes.
void set_owner_slot(tokenizer_o* t, int32_t owner, int force) {
  if (force || t->owner == 0) {
    t->owner = owner;
    set_owner_gram_tokenizer(rec(t), owner, force);
  }
}

// Shared by wrap_gram_tokenizer and new_empty_gram_tokenizer. The latter starts with a null
// record, which is why the token slots test rec(t).
constexpr tokenizer_slots kSlots = {
    .first_token = first_token_gram_tokenizer,
    .next_token = next_token_gram_tokenizer,
    .write = write_slot_of<gram_tokenizer, GRAM_TOKENIZER_KIND, write_gram_tokenizer>,
    .read =
        read_slot_of<gram_tokenizer, GRAM_TOKENIZER_KIND, read_gram_tokenizer, free_gram_tokenizer>,
    .free = free_slot_of<gram_tokenizer, free_gram_tokenizer>,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
    .get_case_semantic = get_case_slot,
    .set_case_semantic = set_case_slot,
    .set_owner = set_owner_slot,
};

// Reads an abbreviation file: the second header word selects the reader.
FSOBJECT* load_abbreviations(const char* path) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    GRAM_RAISE("read_gram_tokenizer", "I can't open %s.\n", path);
    return nullptr;
  }
  uint32_t first = 0;
  uint32_t second = read_two_u32(f.get(), &first);
  FSOBJECT* fso = nullptr;
  if (second == FSO_CONTAINER_TAG) {
    fso = read_fsobject(f.get());
  } else if (second == FSO_AT_L13) {
    AT_L13* a = read_at_l13(f.get());
    // When the wrapper cannot be made, the automaton has no holder yet and is freed here; the
    // directory kind below does the same.
    if (a != nullptr && (fso = at_l13_fso_wrap(a)) == nullptr) free_at_l13(a, 0);
  } else if (second == FSO_AT_DIR_13) {
    AT_DIR_13* d = read_at_dir_13(f.get());
    if (d != nullptr && (fso = at_dir_13_fso_wrap(d)) == nullptr) free_at_dir_13(d, 0);
  } else {
    GRAM_RAISE("read_gram_tokenizer", "Unknown file type in %s.\n", path);
    return nullptr;
  }
  // The reference held by the tokenizer; free_gram_tokenizer releases it. An automaton with an
  // owner is not counted.
  if (fso != nullptr && fso->owner == 0) ++fso->refcount;
  return fso;
}

// Returns 0 for convenience; read_gram_tokenizer ignores it and returns null itself.
int refuse_section() {
  GRAM_RAISE("read_gram_tokenizer", "Invalid grammar tokenizer data.\n");
  return 0;
}

// The blank sequences of a version 3 or 4 section: their count (1 to
// GRAM_TOKENIZER_MAX_BLANKS; 0 too in version 4), then each one's length (1
// to 4) and bytes (none NUL). False for anything else.
bool read_blank_sequences(stream_reader& r, gram_tokenizer* g, uint32_t version) {
  uint32_t count = 0;
  if (!sr_read_u32(&r, &count) || (count == 0 && version < GRAM_TOKENIZER_SEPARATORS_VERSION) ||
      count > GRAM_TOKENIZER_MAX_BLANKS)
    return false;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t n = 0;
    // One byte more than the longest sequence and zeroed, so the bytes read are NUL-ended; a
    // strlen below n then reveals a NUL inside the sequence.
    char bytes[5] = {};
    if (!sr_read_u8(&r, &n) || n == 0 || n > 4 || !sr_read_bytes(&r, bytes, n) ||
        std::strlen(bytes) != n || !add_blank_sequence_gram_tokenizer(g, bytes))
      return false;
  }
  return true;
}

// The separator sequences of a version 4 section: their count (1 to
// GRAM_TOKENIZER_MAX_SEPARATORS), then each one's length (2 to 4), bytes
// and the ASCII byte it stands for, as add_separator_sequence_gram_tokenizer
// takes them. False for anything else.
bool read_separator_sequences(stream_reader& r, gram_tokenizer* g) {
  uint32_t count = 0;
  if (!sr_read_u32(&r, &count) || count == 0 || count > GRAM_TOKENIZER_MAX_SEPARATORS) return false;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t n = 0, stands_for = 0;
    char bytes[5] = {};
    if (!sr_read_u8(&r, &n) || n < 2 || n > 4 || !sr_read_bytes(&r, bytes, n) ||
        !sr_read_u8(&r, &stands_for) || std::strlen(bytes) != n ||
        !add_separator_sequence_gram_tokenizer(g, bytes, static_cast<char>(stands_for)))
      return false;
  }
  return true;
}

}  // namespace

// ---- record ----

gram_tokenizer* alloc_gram_tokenizer() {
  // Zeroed memory gives the documented defaults and a count of 0; wrap_gram_tokenizer raises the
  // count to 1.
  auto* g = static_cast<gram_tokenizer*>(mem_calloc(sizeof(gram_tokenizer)));
  if (g == nullptr) return nullptr;
  g->alphabetic = static_cast<uint8_t*>(mem_calloc(256));
  g->separator = static_cast<uint8_t*>(mem_calloc(256));
  g->digit = static_cast<uint8_t*>(mem_calloc(256));
  if (g->alphabetic == nullptr || g->separator == nullptr || g->digit == nullptr) {
    // A partly built record takes the normal way out, so free_gram_tokenizer must cope with null
    // tables and null members.
    free_gram_tokenizer(g, 0);
    return nullptr;
  }
  return g;
}

void free_gram_tokenizer(gram_tokenizer* g, int32_t owner) {
  if (g == nullptr) return;
  // Covers count 0 (a record never wrapped) as well as 1. The owner is not compared here, only
  // when a reference is dropped from a shared record.
  if (g->refcount < 2) {
    mem_free(g->alphabetic);
    mem_free(g->separator);
    mem_free(g->digit);
    if (g->abbreviations != nullptr) g->abbreviations->release(g->abbreviations, 0);
    delete g->abbreviation_table;
    free_case_semantic(g->cases, 0);
    mem_free(g);
  } else if (g->owner == owner) {
    --g->refcount;
  }
}

void set_owner_gram_tokenizer(gram_tokenizer* g, int32_t owner, int force) {
  if (g != nullptr && (force || g->owner == 0)) g->owner = owner;
}

void set_hyphen_mode_gram_tokenizer(gram_tokenizer* g) { g->hyphen_mode = 1; }

// Example: the UTF-8 no-break space, bytes C2 A0, is stored with length 2 and sets
// GRAM_LEADS_BLANK for byte C2.
int add_blank_sequence_gram_tokenizer(gram_tokenizer* g, const char* sequence) {
  const size_t n = std::strlen(sequence);
  if (n == 0 || n > 4 || g->nb_blank_sequences >= GRAM_TOKENIZER_MAX_BLANKS) return 0;
  for (uint32_t k = 0; k < g->nb_blank_sequences; ++k)
    if (g->blank_lengths[k] == n && std::memcmp(g->blank_bytes[k], sequence, n) == 0) return 0;
  std::memcpy(g->blank_bytes[g->nb_blank_sequences], sequence, n);
  g->blank_lengths[g->nb_blank_sequences++] = static_cast<uint8_t>(n);
  // Or-ed in, since the same byte may also begin a separator sequence.
  g->sequence_lead[static_cast<uint8_t>(sequence[0])] |= GRAM_LEADS_BLANK;
  return 1;
}

// Example: the UTF-8 em dash, bytes E2 80 94, can be added with stands_for '-'; byte E2 then
// carries GRAM_LEADS_SEPARATOR.
int add_separator_sequence_gram_tokenizer(gram_tokenizer* g, const char* sequence,
                                          char stands_for) {
  const size_t n = std::strlen(sequence);
  const auto lead = static_cast<uint8_t>(sequence[0]);
  const auto ascii = static_cast<uint8_t>(stands_for);
  if (n < 2 || n > 4 || lead < 0x80 || g->nb_separator_sequences >= GRAM_TOKENIZER_MAX_SEPARATORS)
    return 0;
  // '-' and '|' are accepted even when the separator table does not hold them; any other byte must
  // be ASCII, not NUL and already in the table.
  if (ascii == 0 || ascii >= 0x80 || (ascii != '-' && ascii != '|' && g->separator[ascii] == 0))
    return 0;
  for (uint32_t k = 0; k < g->nb_separator_sequences; ++k)
    if (g->separator_lengths[k] == n && std::memcmp(g->separator_bytes[k], sequence, n) == 0)
      return 0;
  const uint32_t k = g->nb_separator_sequences++;
  std::memcpy(g->separator_bytes[k], sequence, n);
  g->separator_lengths[k] = static_cast<uint8_t>(n);
  g->separator_for[k] = ascii;
  g->sequence_lead[lead] |= GRAM_LEADS_SEPARATOR;
  return 1;
}

namespace {

// The filter of words of letters (see gram_tokenizer): the states the
// table reaches from its start over alphabetic bytes, the labels that leave
// them, and whether one of them, reached over one byte or more, is final.
void build_letters_filter(gram_tokenizer* g) {
  std::memset(g->abbreviation_after_letters, 0, sizeof g->abbreviation_after_letters);
  // Stays 0 on every early return below. The bit set may then be partly filled, so it means
  // something only when this flag is 1.
  g->abbreviation_letters_filter = 0;
  const fso_byte_table* t = g->abbreviation_table;
  if (t == nullptr || t->states.size() < 2) return;
  // The last element of states only closes the ranges: the transitions of state s run from
  // states[s].first up to states[s + 1].first.
  const auto n = static_cast<uint32_t>(t->states.size() - 1);
  std::vector<uint8_t> seen;
  std::vector<uint32_t> todo;
  try {
    seen.assign(n, 0);
    todo.reserve(64);
  } catch (const std::bad_alloc&) {
    return;
  }
  seen[0] = 1;
  todo.push_back(0);
  while (!todo.empty()) {
    const uint32_t s = todo.back();
    todo.pop_back();
    for (uint32_t k = t->states[s].first; k < t->states[s + 1].first; ++k) {
      const uint8_t b = t->labels[k];
      // Every label is recorded, alphabetic or not, before the test that decides whether to follow
      // it. The byte picks one of four words and a bit in it: '.' (46) is bit 46 of word 0, 'a'
      // (97) is bit 33 of word 1.
      g->abbreviation_after_letters[b >> 6] |= uint64_t{1} << (b & 63u);
      const uint32_t to = t->arrivals[k];
      if (b == 0 || g->alphabetic[b] == 0) continue;
      if (to >= n) return;           // outside the table: no filter
      if (t->type(to) != 0) return;  // an entry of letters alone: no filter
      // Marking a state when it is pushed puts each state on the stack at most once, so the walk
      // ends even when the automaton has cycles.
      if (seen[to] == 0) {
        seen[to] = 1;
        try {
          todo.push_back(to);
        } catch (const std::bad_alloc&) {
          return;
        }
      }
    }
  }
  // The walk stops at the text's end.
  g->abbreviation_after_letters[0] &= ~uint64_t{1};
  g->abbreviation_letters_filter = 1;
}

}  // namespace

int build_abbreviation_table_gram_tokenizer(gram_tokenizer* g) {
  delete g->abbreviation_table;
  g->abbreviation_table = nullptr;
  // With the table just dropped, this call clears the filter, so the returns below cannot leave
  // one made from an earlier automaton.
  build_letters_filter(g);
  // Only the list automaton walks a list per step; the other kinds step in
  // constant time already.
  FSOBJECT* a = g->abbreviations;
  if (a == nullptr || a->type != FSO_AT_L13) return 1;
  std::unique_ptr<fso_byte_table> t(new (std::nothrow) fso_byte_table());
  if (!t) return 0;
  // At most 2^20 states.
  if (!build_fso_byte_table(*t, a, 1u << 20)) return 1;
  g->abbreviation_table = t.release();
  // The second call reads the new table. It also depends on the alphabetic bytes, so those must be
  // set by now or the filter rebuilt when they change.
  build_letters_filter(g);
  return 1;
}

// Adds to the table and leaves 253 to 255 as they were, the same upper bound as the complement
// classes. The filter is rebuilt because it was computed from the old alphabetic bytes.
void set_high_bytes_alphabetic_gram_tokenizer(gram_tokenizer* g) {
  for (int b = 128; b <= 252; ++b) g->alphabetic[b] = 1;
  build_letters_filter(g);
}
// Clear bytes before adding separator sequences: the add function looks at the separator table
// once, and sequences already stored are not checked again here.
void clear_byte_gram_tokenizer(gram_tokenizer* g, uint8_t byte) {
  g->alphabetic[byte] = 0;
  g->separator[byte] = 0;
  build_letters_filter(g);
}

// ---- character-set descriptions ----

int parse_charset_description(uint8_t* table, const char* description) {
  std::memset(table, 0, 256);
  const char* p = description;
  // An empty description is a valid empty set, not a refusal.
  if (*p == '\0') return 0;
  // Without a bracket only the first byte counts: "abc" marks 'a' and returns 1.
  if (*p != '[') {
    table[static_cast<uint8_t>(*p)] = 1;
    return 1;
  }
  ++p;
  bool negate = false;
  if (*p == '^') {
    negate = true;
    ++p;
  }
  // A missing ']' is accepted: "[abc" gives three bytes. The first unescaped ']' met as the start
  // of an item closes the set, and whatever follows it is ignored.
  while (*p != '\0' && *p != ']') {
    item first = read_item(&p);
    if (first.kind == item_kind::byte && first.value == kBadValue)
      return refuse_description(table, description);
    // A '-' that ends the string is an ordinary byte; the test also guarantees that read_item has
    // a byte to read for the end of the range.
    bool range = p[0] == '-' && p[1] != '\0';
    if (!range) {
      if (first.kind == item_kind::klass)
        add_class(table, first.class_name);
      else
        table[first.value] = 1;
      continue;
    }
    ++p;  // the '-'
    item last = read_item(&p);
    if (last.kind == item_kind::byte && last.value == kBadValue)
      return refuse_description(table, description);
    if (first.kind == item_kind::klass) {
      add_class(table, first.class_name);  // a class cannot start a range
      continue;
    }
    if (last.kind == item_kind::klass) continue;  // nor end one
    // Both ends are included and may be escapes: [\x41-\x5A] marks 65 to 90, 26 bytes. A reversed
    // range marks nothing. The counter is an int because an 8-bit one would wrap and never pass
    // 255.
    for (int b = first.value; b <= last.value; ++b) table[b] = 1;
  }
  if (negate) {
    // NUL and 253 to 255 are never in a negated set, even when they were not listed: "[^a]" gives
    // 252 - 1 = 251 bytes.
    table[0] = 0;
    for (int b = 1; b <= 252; ++b) table[b] = table[b] ? 0 : 1;
    table[253] = table[254] = table[255] = 0;
  }
  int n = 0;
  // Counted from the table, so bytes named twice or covered by two classes count once.
  for (int b = 0; b < 256; ++b) n += table[b] ? 1 : 0;
  return n;
}

// ---- text configuration ----

gram_tokenizer* read_text_gram_tokenizer(FILE* stream) {
  // Holds the record until the end, so each early return frees it with what it has collected.
  gram_own g(alloc_gram_tokenizer());
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(200));
  if (!g || !line) return nullptr;
  // Tests a prefix, so a key must start its line. The offsets added to s below are the key
  // lengths, 11 for "ALPHABETIC=", and must change with the keys. A line that matches no key is
  // skipped.
  auto key = [](const char* s, const char* k) { return std::strncmp(s, k, std::strlen(k)) == 0; };
  while (fgets_d_string(line.get(), stream)) {
    const char* s = get_d_string(line.get());
    if (key(s, "ALPHABETIC=")) {
      if (parse_charset_description(g->alphabetic, s + 11) < 0) return nullptr;
    } else if (key(s, "SEPERATOR=")) {
      if (parse_charset_description(g->separator, s + 10) < 0) return nullptr;
    } else if (key(s, "DIGIT=")) {
      if (parse_charset_description(g->digit, s + 6) < 0) return nullptr;
    } else if (key(s, "ABREV=")) {
      FSOBJECT* a = load_abbreviations(s + 6);
      if (a == nullptr) return nullptr;
      // The old list is released only after the new one has loaded. When a key is repeated, the
      // last one wins.
      if (g->abbreviations != nullptr) g->abbreviations->release(g->abbreviations, 0);
      g->abbreviations = a;
    } else if (key(s, "CASE_SEMANTIC=")) {
      file_own f(fopen(s + 14, "r"));
      if (!f) {
        GRAM_RAISE("read_gram_tokenizer", "I can't open %s.\n", s + 14);
        return nullptr;
      }
      case_semantic* cs = read_text_case_semantic(f.get());
      if (cs == nullptr) return nullptr;
      ++cs->refcount;
      free_case_semantic(g->cases, 0);
      g->cases = cs;
    } else if (key(s, "LANGUAGE=")) {
      g->language = static_cast<uint32_t>(language_id_of_name(s + 9));
    }
  }
  // Done after the last line because the filter needs both the list and the alphabetic bytes, and
  // their keys may come in either order. The result is ignored: scanning works without the table.
  build_abbreviation_table_gram_tokenizer(g.get());
  return g.release();
}

// ---- binary section ----

gram_tokenizer* read_gram_tokenizer(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t kind = 0, version = 0;
  if (!sr_read_u32(&r, &kind) || !sr_read_u32(&r, &version)) {
    refuse_section();
    return nullptr;
  }
  if (version < 1 || version > GRAM_TOKENIZER_SEPARATORS_VERSION) {
    GRAM_RAISE("read_gram_tokenizer", "Unknown input version.\n");
    return nullptr;
  }
  gram_own g(alloc_gram_tokenizer());
  if (!g) return nullptr;
  uint32_t marker = 0;
  if (!sr_read_bytes(&r, g->alphabetic, 256) || !sr_read_bytes(&r, g->separator, 256) ||
      !sr_read_bytes(&r, g->digit, 256) || !sr_read_u32(&r, &marker)) {
    refuse_section();
    return nullptr;
  }
  if (marker == FSO_CONTAINER_TAG) {
    g->abbreviations = read_fsobject(stream);
    if (g->abbreviations == nullptr) return nullptr;
    if (g->abbreviations->owner == 0) ++g->abbreviations->refcount;
  } else if (marker != kAbsent) {
    refuse_section();
    return nullptr;
  }
  // The automaton was read from the stream itself and not through r, so a new reader is made for
  // what follows; the same is done after the case semantics.
  r = make_stream_reader(stream);
  if (!sr_read_u32(&r, &marker)) {
    refuse_section();
    return nullptr;
  }
  // Unlike the automaton marker, any value other than kAbsent announces case semantics;
  // write_gram_tokenizer writes kCaseMarker.
  if (marker != kAbsent) {
    g->cases = read_case_semantic(stream);
    if (g->cases == nullptr) return nullptr;
    ++g->cases->refcount;
    r = make_stream_reader(stream);
  }
  // Version 1 has no hyphen word; hyphen_mode then keeps the 0 of the zeroed record.
  if (!sr_read_u32(&r, &g->language) || (version >= 2 && !sr_read_u32(&r, &g->hyphen_mode))) {
    refuse_section();
    return nullptr;
  }
  // Blanks come before separators, as in the file. A version 4 section always has both parts,
  // though its blank count may be 0.
  if ((version >= GRAM_TOKENIZER_BLANKS_VERSION && !read_blank_sequences(r, g.get(), version)) ||
      (version >= GRAM_TOKENIZER_SEPARATORS_VERSION && !read_separator_sequences(r, g.get()))) {
    refuse_section();
    return nullptr;
  }
  build_abbreviation_table_gram_tokenizer(g.get());
  return g.release();
}

// The version follows from the content first: sequences force 3 or 4 whatever the compatibility
// date, which only chooses between 1 and 2. The order of the writes must match the reads in
// read_gram_tokenizer.
int write_gram_tokenizer(FILE* f, const gram_tokenizer* g) {
  // A tokenizer without blank or separator sequences is written as before.
  uint32_t version = g->nb_separator_sequences != 0 ? GRAM_TOKENIZER_SEPARATORS_VERSION
                     : g->nb_blank_sequences != 0   ? GRAM_TOKENIZER_BLANKS_VERSION
                     : compat_date_allows(20040305) ? 2
                                                    : 1;
  write_u32(f, GRAM_TOKENIZER_KIND);
  write_u32(f, version);
  fwrite_big(g->alphabetic, 1, 256, f);
  fwrite_big(g->separator, 1, 256, f);
  fwrite_big(g->digit, 1, 256, f);
  if (g->abbreviations != nullptr) {
    write_u32(f, FSO_CONTAINER_TAG);
    if (!FSO_write(g->abbreviations, f)) return 0;
  } else {
    write_u32(f, kAbsent);
  }
  if (g->cases != nullptr) {
    write_u32(f, kCaseMarker);
    if (!write_case_semantic(f, g->cases)) return 0;
  } else {
    write_u32(f, kAbsent);
  }
  write_u32(f, g->language);
  // A version 1 section drops the hyphen mode, so it reads back as 0.
  if (version >= 2) write_u32(f, g->hyphen_mode);
  if (version >= GRAM_TOKENIZER_BLANKS_VERSION) {
    write_u32(f, g->nb_blank_sequences);
    for (uint32_t k = 0; k < g->nb_blank_sequences; ++k) {
      const size_t n = g->blank_lengths[k];
      if (fwrite_big(&g->blank_lengths[k], 1, 1, f) != 1 ||
          fwrite_big(g->blank_bytes[k], 1, n, f) != n)
        return 0;
    }
  }
  if (version >= GRAM_TOKENIZER_SEPARATORS_VERSION) {
    write_u32(f, g->nb_separator_sequences);
    for (uint32_t k = 0; k < g->nb_separator_sequences; ++k) {
      const size_t n = g->separator_lengths[k];
      if (fwrite_big(&g->separator_lengths[k], 1, 1, f) != 1 ||
          fwrite_big(g->separator_bytes[k], 1, n, f) != n ||
          fwrite_big(&g->separator_for[k], 1, 1, f) != 1)
        return 0;
    }
  }
  // The stream's error flag persists, so this also catches failures of the earlier writes whose
  // results are not tested.
  return ferror(f) ? 0 : 1;
}

// ---- objects ----

tokenizer_o* wrap_gram_tokenizer(gram_tokenizer* g) {
  tokenizer_o* t = new_tokenizer_o_with_slots(nullptr, GRAM_TOKENIZER_KIND, g, kSlots);
  // Counted only once the object exists, so after a failure the caller still holds the record with
  // its count unchanged.
  if (t != nullptr && g != nullptr && g->owner == 0) ++g->refcount;
  return t;
}

tokenizer_o* new_gram_tokenizer() {
  gram_tokenizer* g = alloc_gram_tokenizer();
  if (g == nullptr) return nullptr;
  tokenizer_o* t = wrap_gram_tokenizer(g);
  // The failed wrap took no reference, so the count is still 0 and this frees the record.
  if (t == nullptr) free_gram_tokenizer(g, 0);
  return t;
}

tokenizer_o* new_empty_gram_tokenizer(plmr* pool) {
  return new_tokenizer_o_with_slots(pool, GRAM_TOKENIZER_KIND, nullptr, kSlots);
}
