// The character-set tokenizer: record, builders, binary section, scans,
// slots and images.
#include "mvtkzo/charset_tkize.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Stands where a binary section would carry the automaton's tag. The read side accepts only this
// value or the tag as marker.
constexpr uint32_t kAbsent = 100000000u;
// Limit passed by the slots that get no length. Their text has to end with a NUL, since that is
// then what stops the scan.
constexpr uint32_t kNoLimit = 100000000u;
constexpr uint32_t kSeparatorType = 1;
constexpr uint32_t kTokenType = 2;
constexpr uint64_t kRecordOffset = 176;  // behind the tokenizer_o
// Offset of the first optional part. Both asserts below keep the header free of padding, so the
// plain sum in image_size_of can equal the position lay_out reaches.
constexpr uint64_t kTableOffset = kRecordOffset + sizeof(charset_tkize);
static_assert(kRecordOffset == sizeof(tokenizer_o) && kRecordOffset % 8 == 0);
static_assert(kTableOffset % 8 == 0);

using charset_own = std::unique_ptr<charset_tkize, release_fn<free_charset_tkize>>;
using line_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Unchecked cast: the tokenizer must be of this kind. The result is null for an object made by
// new_empty_charset_tkize that has no record yet.
charset_tkize* rec(tokenizer_o* t) { return static_cast<charset_tkize*>(t->impl); }

// ---- scans ----

struct view {
  // Reading at or past limit gives 0, the same value as the closing NUL, so the scans need a
  // single end test and never read beyond the limit.
  const uint8_t* s;
  uint32_t limit;
  uint8_t at(uint32_t i) const { return i < limit ? s[i] : 0; }
};

// Sets the token to [start, end) and returns 1, or 0 when empty.
int emit(token* t, const char* text, uint32_t start, uint32_t end) {
  // The range is half open while the token stores an inclusive end: [3, 5) becomes char_start 3
  // and char_end 4. An empty range leaves the token untouched, and the test also keeps end - 1
  // from wrapping at 0.
  if (end <= start) return 0;
  t->char_start = start;
  t->char_end = end - 1;
  set_text_range_token(t, text, start, end - 1);
  return 1;
}

// Skips separators, then collects token bytes. Bytes from 0x80 up belong to tokens whatever the
// table says, so multibyte UTF-8 characters are not split. With letters set in the table, "a, bc"
// scanned from 1 skips to 3 and yields [3, 5). When only separators remain, i equals j and the
// result is 0.
int table_scan(const charset_tkize* c, token* t, const char* text, uint32_t s, uint32_t limit) {
  const view v{reinterpret_cast<const uint8_t*>(text), limit};
  const uint8_t* table = c->table;
  uint32_t i = s;
  while (v.at(i) != 0 && v.at(i) < 0x80 && table[v.at(i)] == 0) ++i;
  uint32_t j = i;
  while (v.at(j) != 0 && (v.at(j) >= 0x80 || table[v.at(j)] != 0)) ++j;
  return emit(t, text, i, j);
}

// Scans with the automaton, whose final states say whether a listed character is a separator or a
// token by itself. Unlisted bytes build ordinary tokens. With "," as a separator, "ab,c" gives
// "ab" from 0; the next call starts at 2, passes the comma and gives "c".
int automaton_scan(const charset_tkize* c, token* t, const char* text, uint32_t s, uint32_t limit) {
  FSOBJECT* a = c->automaton;
  const view v{reinterpret_cast<const uint8_t*>(text), limit};
  // The walk's own cursor when the token was made by this kind.
  fso_trans_buf* own = static_cast<fso_trans_buf*>(t->kind_data);
  // A token without a cursor gets a temporary one, which is released before the return; a token's
  // own cursor stays with it for the next call.
  fso_trans_buf* buf = own != nullptr ? own : a->getTransX(a);
  if (buf == nullptr) return 0;
  // Phase 1: separators move the token start; a character of its own is the
  // token.
  uint32_t start = s, k = s, state = 0, char_start = s;
  int found = 0;
  // start moves only when a whole separator has been read. If the walk fails or the text ends
  // inside a listed character, start still points at that character's first byte, and phase 2
  // begins again from there.
  while (v.at(k) != 0) {
    if (a->firstTransLetX(a, buf, state, v.at(k), 0) == nullptr) break;
    state = a->arrStateX(a, buf);
    ++k;
    uint32_t type = a->stateType(a, state);
    if (type == kSeparatorType) {
      start = char_start = k;
      state = 0;
    } else if (type == kTokenType) {
      // Nothing was collected before this character, so it forms the whole token, all its bytes
      // included.
      found = emit(t, text, char_start, k);
      break;
    } else if (type != 0) {  // another final type: a separator too
      start = char_start = k;
      state = 0;
    }
  }
  // A NUL at start means only separators were left, so there is no token.
  if (!found && v.at(start) != 0) {
    // Phase 2: collect bytes until a listed character completes.
    k = start;
    state = 0;
    char_start = start;
    uint32_t end = 0;
    bool stopped = false;
    while (v.at(k) != 0) {
      // The bytes read since char_start are part of the token. The next candidate character starts
      // after the current byte.
      if (a->firstTransLetX(a, buf, state, v.at(k), 0) == nullptr) {
        state = 0;
        ++k;
        char_start = k;
        continue;
      }
      state = a->arrStateX(a, buf);
      ++k;
      if (a->stateType(a, state) != 0) {
        // The token ends before the listed character, which is left for the next call: there it is
        // skipped as a separator or returned as a token.
        end = char_start;
        stopped = true;
        break;
      }
    }
    // The text or the limit ended the loop, so a partly matched character at the end stays in the
    // token.
    if (!stopped) end = k;
    found = emit(t, text, start, end);
  }
  if (own == nullptr) a->freeTransX(a, buf);
  return found;
}

// The automaton takes precedence, so a table held beside it has no effect on scanning. Without
// either, no token is found.
int scan(const charset_tkize* c, token* t, const char* text, uint32_t s, uint32_t limit) {
  if (c->automaton != nullptr) return automaton_scan(c, t, text, s, limit);
  if (c->table == nullptr) return 0;
  return table_scan(c, t, text, s, limit);
}

// Scans from offset 0 and numbers the first token's word 0. The word fields change only on
// success.
int first_at(tokenizer_o* tokenizer, token* t, const char* text, uint32_t limit) {
  if (!scan(rec(tokenizer), t, text, 0, limit)) return 0;
  t->word_start = t->word_end = 0;
  return 1;
}
// Resumes just behind the token's inclusive end, so t must still hold the token found before in
// the same text. The word number goes up by one on success and stays as it was at the end of the
// text.
int next_at(tokenizer_o* tokenizer, token* t, const char* text, uint32_t limit) {
  uint32_t word = t->word_start + 1;
  if (!scan(rec(tokenizer), t, text, t->char_end + 1, limit)) return 0;
  t->word_start = t->word_end = word;
  return 1;
}
int first_slot(tokenizer_o* tokenizer, token* t, const char* text) {
  return first_at(tokenizer, t, text, kNoLimit);
}
int next_slot(tokenizer_o* tokenizer, token* t, const char* text) {
  return next_at(tokenizer, t, text, kNoLimit);
}

// ---- slots ----

token* new_token_slot(tokenizer_o* t) {
  token* k = new_token();
  charset_tkize* c = rec(t);
  if (k != nullptr && c != nullptr && c->automaton != nullptr)
    k->kind_data = c->automaton->getTransX(c->automaton);
  return k;
}
void free_token_slot(tokenizer_o* t, token* k, int32_t owner) {
  if (k == nullptr) return;
  charset_tkize* c = rec(t);
  // Only the last holder releases the cursor, and it must do so while the automaton that made it
  // is still there. A token with more references keeps its cursor.
  if (k->refcount < 2 && k->kind_data != nullptr && c != nullptr && c->automaton != nullptr) {
    c->automaton->freeTransX(c->automaton, k->kind_data);
    k->kind_data = nullptr;
  }
  free_token(k, owner);
}

// The automaton of the UTF-8 form in a form that has an image: its own, or
// a packed copy (the direct-access kind) of the word-list automaton the
// builder makes.
struct automaton_image {
  // The form to serialize, null when there is none. It is either the borrowed original or the same
  // pointer as packed.
  FSOBJECT* fso = nullptr;
  // The converted copy, owned here and released by the destructor. The original automaton is never
  // released by this type.
  FSOBJECT* packed = nullptr;
  explicit automaton_image(FSOBJECT* f) {
    if (f == nullptr) return;
    fso = f;
    if (f->serializedSize == nullptr || f->serialize == nullptr)
      fso = packed = fso_at_l13_to_at_dir_13(f);
    if (fso != nullptr && (fso->serializedSize == nullptr || fso->serialize == nullptr))
      fso = nullptr;
  }
  ~automaton_image() { free_fso(packed); }
  // A copy would release packed twice.
  automaton_image(const automaton_image&) = delete;
  automaton_image& operator=(const automaton_image&) = delete;
  // Rounded up to 8, to agree with the position lay_out ends at.
  uint64_t size() const { return fso ? align8(fso->serializedSize(fso)) : 0; }
};

// The builder for UTF-8 files clears the flag but keeps the allocated table, so the pointer alone
// does not tell whether the table counts.
bool has_table(const charset_tkize* c) { return c->table_flag != 0 && c->table != nullptr; }

// Bytes of the image: the object, the record, the table when in use, the
// automaton's image when present; 0 after raising code 0 "Unknown subobject
// type\n" when the automaton has no image form.
uint64_t image_size_of(const charset_tkize* c) {
  if (c == nullptr) return 0;
  uint64_t n = kTableOffset + (has_table(c) ? 256 : 0);
  if (c->automaton != nullptr) {
    const automaton_image a(c->automaton);
    if (a.fso == nullptr) {
      P_THROWF(MV_ERROR, "Unknown subobject type\n");
      return 0;
    }
    n += a.size();
  }
  return n;
}

// Lays the image out in buf, pointers being base + offset. The automaton is
// its own object image, laid out where it lies in buf: it records that base
// itself, and relocation rebuilds it against it, so the same bytes serve an
// image in memory and one written to a file.
uint64_t lay_out(char* buf, uint64_t base, const void* object) {
  const auto* t = static_cast<const tokenizer_o*>(object);
  const charset_tkize* c = static_cast<const charset_tkize*>(t->impl);
  image_layout l{buf, base, 0};
  auto* image_object = static_cast<tokenizer_o*>(l.reserve(sizeof(tokenizer_o)));
  std::memcpy(image_object, t, sizeof *t);
  uint64_t record_at = 0;
  auto* image_record = static_cast<charset_tkize*>(l.reserve(sizeof(charset_tkize), &record_at));
  // The copied object still holds the live record's address, so it is replaced by the record's
  // address in the image.
  image_object->impl = reinterpret_cast<void*>(record_at);
  image_record->refcount = c->refcount;
  image_record->owner = c->owner;
  image_record->table_flag = has_table(c) ? 1 : 0;
  if (has_table(c)) image_record->table = reinterpret_cast<uint8_t*>(l.place(c->table, 256));
  if (c->automaton != nullptr) {
    // The conversion runs again here, after the one made for the size, and its packed copy lives
    // only until the end of this block.
    const automaton_image a(c->automaton);
    if (a.fso == nullptr) return 0;
    uint64_t at = 0;
    void* dst = l.reserve(a.fso->serializedSize(a.fso), &at);
    a.fso->serialize(a.fso, dst);
    image_record->automaton = reinterpret_cast<FSOBJECT*>(at);
  }
  return l.at;
}

uint64_t image_size_slot(tokenizer_o* t) { return image_size_of(rec(t)); }
uint64_t copy_image_slot(tokenizer_o* t, void* destination) {
  const uint64_t n = image_size_of(rec(t));
  if (n == 0) return 0;
  // A total that differs from the computed size is reported as 0, the failure value.
  return lay_out(static_cast<char*>(destination), reinterpret_cast<uint64_t>(destination), t) == n
             ? n
             : 0;
}
uint64_t serialize_to_file_slot(tokenizer_o* t, FILE* f) {
  const uint64_t n = image_size_of(rec(t));
  if (n == 0) return 0;
  return write_laid_out_image(f, n, lay_out, t);
}
// Releases a relocated tokenizer. The table is not freed because it lies inside the image. in_pool
// has to be read before the record is freed, and the object goes last because the record was
// reached through it.
void free_mapped_slot(tokenizer_o* t) {
  charset_tkize* c = rec(t);
  // The relocated automaton leaves a pool's memory alone.
  if (c != nullptr && c->automaton != nullptr) c->automaton->release(c->automaton, 0);
  if (c != nullptr) c->automaton = nullptr;
  if (c != nullptr && c->in_pool) return;  // the pool owns record and object
  mem_free(c);
  mem_free(t);
}

// Owned, empty and relocated tokenizers share these slots. run_table_charset_tkize recognizes them
// by comparing the two scan functions.
constexpr tokenizer_slots kSlots = {
    .first_token = first_slot,
    .next_token = next_slot,
    .write = write_slot_of<charset_tkize, CHARSET_TKIZE_KIND, write_charset_tkize>,
    .read = read_slot_of<charset_tkize, CHARSET_TKIZE_KIND, read_charset_tkize, free_charset_tkize>,
    .free = free_slot_of<charset_tkize, free_charset_tkize>,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
    .image_size = image_size_slot,
    .copy_image = copy_image_slot,
    .serialize_to_file = serialize_to_file_slot,
    .free_mapped = free_mapped_slot,
};

int refuse_section() {
  P_THROWF(MV_ERROR, "Invalid character-set tokenizer data.");
  return 0;
}

// Opens a character file for a builder, with its line buffer and a new
// record. 0 after raising "Unable to open %s.", or when memory ran out.
int open_character_file(const char* path, file_own* f, line_own* line, charset_own* c) {
  f->reset(fopen(path, "r"));
  if (!*f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  line->reset(new_d_string(100));
  c->reset(alloc_charset_tkize());
  return *line && *c ? 1 : 0;
}

// The first hexadecimal byte values of a UTF-8 character file line, or an
// empty string when a value is not a byte from 1 to 255.
std::string hex_bytes(const char* s, size_t n) {
  std::string out;
  size_t i = 0;
  while (i < n) {
    while (i < n && s[i] == ' ') ++i;
    if (i >= n) break;
    char* end = nullptr;
    std::string item(s + i, n - i);
    size_t len = item.find(' ');
    if (len == std::string::npos) len = item.size();
    item.resize(len);
    unsigned long v = std::strtoul(item.c_str(), &end, 16);
    if (end == item.c_str() || *end != '\0' || v == 0 || v > 255) return {};
    out.push_back(static_cast<char>(v));
    i += len;
  }
  return out;
}

}  // namespace

// ---- records ----

charset_tkize* alloc_charset_tkize() {
  auto* c = static_cast<charset_tkize*>(mem_calloc(sizeof(charset_tkize)));
  if (c == nullptr) return nullptr;
  c->table = static_cast<uint8_t*>(mem_calloc(256));
  if (c->table == nullptr) {
    mem_free(c);
    return nullptr;
  }
  c->table_flag = 1;
  return c;
}

// Below two references the record goes, together with its table and its hold on the automaton.
// Otherwise a matching owner gives up one reference: a count of 2 drops to 1, and the next call
// frees. A different owner changes nothing.
void free_charset_tkize(charset_tkize* c, int32_t owner) {
  if (c == nullptr) return;
  if (c->refcount < 2) {
    if (c->owner == -1) return;  // a relocated record: freed with its object
    mem_free(c->table);
    if (c->automaton != nullptr) c->automaton->release(c->automaton, 0);
    mem_free(c);
  } else if (c->owner == owner) {
    --c->refcount;
  }
}

charset_tkize* new_charset_table(const char* description) {
  charset_own c(alloc_charset_tkize());
  if (!c) return nullptr;
  // A negative result rejects the description, and the partly filled record is freed with c.
  if (parse_charset_description(c->table, description) < 0) return nullptr;
  return c.release();
}

// Letters, digits and bytes from 128 up form tokens; all other bytes separate them.
charset_tkize* default_charset_tkize() {
  charset_tkize* c = alloc_charset_tkize();
  if (c == nullptr) return nullptr;
  for (int b = 0; b < 256; ++b)
    c->table[b] =
        ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b >= 128)
            ? 1
            : 0;
  return c;
}

// Only the first byte of each line is marked as a token byte, so a multibyte character marks just
// its lead byte. Repeated lines do no harm.
charset_tkize* init_from_fcharset_tkize(const char* path) {
  file_own f;
  line_own line(nullptr);
  charset_own c;
  if (!open_character_file(path, &f, &line, &c)) return nullptr;
  while (fgets_d_string(line.get(), f.get()))
    if (length_d_string(line.get()) > 0)
      c->table[static_cast<uint8_t>(get_d_string(line.get())[0])] = 1;
  return c.release();
}

// The first line is a header and lists no character. With NOTALPHA in it the table starts full and
// the lines name separators; otherwise it starts empty and they name token bytes. An empty file
// gives the empty table.
charset_tkize* init_from_file_fcharset_tkize(const char* path) {
  file_own f;
  line_own line(nullptr);
  charset_own c;
  if (!open_character_file(path, &f, &line, &c)) return nullptr;
  if (!fgets_d_string(line.get(), f.get())) return c.release();
  bool not_alpha = std::strstr(get_d_string(line.get()), "NOTALPHA") != nullptr;
  if (not_alpha) std::memset(c->table, 1, 256);
  while (fgets_d_string(line.get(), f.get())) {
    const char* s = get_d_string(line.get());
    if (s[0] == '\0') continue;
    int byte = static_cast<uint8_t>(s[0]);
    // "&" introduces a decimal byte value: "&44" stands for the comma. The ampersand itself is
    // written "&38", since a bare "&" has no digits and is skipped.
    if (s[0] == '&') {
      char* end = nullptr;
      long v = std::strtol(s + 1, &end, 10);
      if (end == s + 1 || v < 0 || v > 255) continue;  // not a byte: the line is skipped
      byte = static_cast<int>(v);
    }
    c->table[byte] = not_alpha ? 0 : 1;
  }
  return c.release();
}

charset_tkize* init_from_file_charset_utf8_tkize(const char* path) {
  file_own f;
  line_own line(nullptr);
  charset_own c;
  if (!open_character_file(path, &f, &line, &c)) return nullptr;
  AT_L13* a = init_at_l13(64);
  if (a == nullptr) {
    if (a != nullptr) free_at_l13(a, 0);
    return nullptr;
  }
  // It must be added before any path, because every path below starts at state 0.
  add_state_atl13(a);  // the initial state
  c->table_flag = 0;
  while (fgets_d_string(line.get(), f.get())) {
    const char* s = get_d_string(line.get());
    if (s[0] == '\0' || s[0] == '#') continue;
    // The last comma divides the hexadecimal bytes from the type: "c3 a9,1" makes that character a
    // token, "c3 a9,0" a separator. A type that is not a number counts as 0. Lines without a comma
    // are skipped.
    const char* comma = std::strrchr(s, ',');
    if (comma == nullptr) continue;
    std::string bytes = hex_bytes(s, static_cast<size_t>(comma - s));
    if (bytes.empty()) continue;
    uint32_t type = std::atoi(comma + 1) == 0 ? kSeparatorType : kTokenType;
    add_path_tree_atl13(a, 0, bytes.c_str(), type);
  }
  c->automaton = at_l13_fso_wrap(a);
  // Without a wrapper nothing else holds the builder's automaton, so it is released here directly.
  if (c->automaton == nullptr) {
    free_at_l13(a, 0);
    return nullptr;
  }
  // Counts this record's hold on the automaton, which free_charset_tkize gives up through release
  // with owner 0.
  if (c->automaton->owner == 0) ++c->automaton->refcount;
  return c.release();
}

// ---- binary section ----

charset_tkize* read_charset_tkize(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t kind = 0, version = 0;
  if (!sr_read_u32(&r, &kind) || kind != CHARSET_TKIZE_KIND) {
    P_THROWF(MV_ERROR, "Unknown type");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || (version != 1 && version != 2)) {
    P_THROWF(MV_ERROR, "Unknown object version.");
    return nullptr;
  }
  charset_own c(alloc_charset_tkize());
  if (!c) return nullptr;
  if (version == 1) {
    if (!sr_read_bytes(&r, c->table, 256)) {
      refuse_section();
      return nullptr;
    }
    return c.release();
  }
  uint32_t marker = 0;
  if (!sr_read_u32(&r, &c->table_flag) || (c->table_flag && !sr_read_bytes(&r, c->table, 256)) ||
      !sr_read_u32(&r, &marker)) {
    refuse_section();
    return nullptr;
  }
  // The tag is consumed here, so read_fsobject begins at the data behind it, matching the write
  // side, which puts the tag before calling FSO_write.
  if (marker == FSO_CONTAINER_TAG) {
    c->automaton = read_fsobject(stream);
    if (c->automaton == nullptr) return nullptr;
    if (c->automaton->owner == 0) ++c->automaton->refcount;
  } else if (marker != kAbsent) {
    refuse_section();
    return nullptr;
  }
  if (c->table_flag == 0 && c->automaton == nullptr) {
    refuse_section();  // neither a table nor an automaton
    return nullptr;
  }
  return c.release();
}

int write_charset_tkize(FILE* f, const charset_tkize* c) {
  // The compatibility date selects the format. Version 1 has room for the table only, 8 + 256 =
  // 264 bytes; a version 2 section with a table and no automaton takes 12 + 256 + 4 = 272.
  uint32_t version = compat_date_allows(20081020) ? 2 : 1;
  write_u32(f, CHARSET_TKIZE_KIND);
  write_u32(f, version);
  if (version == 1) {
    fwrite_big(c->table, 1, 256, f);
    return ferror(f) ? 0 : 1;
  }
  write_u32(f, c->table_flag);
  if (c->table_flag) fwrite_big(c->table, 1, 256, f);
  if (c->automaton != nullptr) {
    write_u32(f, FSO_CONTAINER_TAG);
    if (!FSO_write(c->automaton, f)) return 0;
  } else {
    write_u32(f, kAbsent);
  }
  // A stream's error flag stays set, so this one test covers all the writes above.
  return ferror(f) ? 0 : 1;
}

// ---- objects ----

tokenizer_o* new_charset_tkize(charset_tkize* c) {
  return new_tokenizer_o_with_slots(nullptr, CHARSET_TKIZE_KIND, c, kSlots);
}

tokenizer_o* wrap_charset_tkize(charset_tkize* c) {
  tokenizer_o* t = new_charset_tkize(c);
  // Counted only once the object exists, so a failed allocation leaves the record's count as it
  // was.
  if (t != nullptr && c != nullptr && c->owner == 0) ++c->refcount;
  return t;
}

// The record must be set before the first scan, since scanning reads it without a null test.
tokenizer_o* new_empty_charset_tkize(plmr* pool) {
  return new_tokenizer_o_with_slots(pool, CHARSET_TKIZE_KIND, nullptr, kSlots);
}

// Rebuilds a tokenizer over an image: the table is used in place, while the record, the object and
// the automaton's object are new. All stored pointers are checked before anything is created, so a
// refused image leaves nothing to release.
tokenizer_o* offset_pointers_charset_tkize_with_plmr(const void* image, const image_reloc* r,
                                                     plmr* pool) {
  const void* record =
      kind_record_of_tokenizer_image(image, r, CHARSET_TKIZE_KIND, sizeof(charset_tkize));
  if (record == nullptr) return nullptr;
  // Works on a copy, so the stored pointers can be read without changing the image, which may be
  // shared.
  charset_tkize stored_record;
  std::memcpy(&stored_record, record, sizeof stored_record);
  // A table (flag 1), an automaton, or both.
  const void* table = nullptr;
  const void* automaton_at = nullptr;
  const bool ok =
      stored_record.table_flag <= 1 &&
      image_rebase(r, reinterpret_cast<uint64_t>(stored_record.table), 256, 1, 1, &table) &&
      (table != nullptr) == (stored_record.table_flag == 1) &&
      image_rebase(r, reinterpret_cast<uint64_t>(stored_record.automaton), 1, FSO_IMAGE_RECORD, 8,
                   &automaton_at) &&
      (table != nullptr || automaton_at != nullptr);
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  FSOBJECT* automaton = nullptr;
  if (automaton_at != nullptr) {
    // The automaton's image records the base it was laid out at; it is
    // rebuilt against that base within the rest of the image.
    uint64_t own_base = 0;
    std::memcpy(&own_base, static_cast<const char*>(automaton_at) + FSO_IMAGE_BASE_AT, 8);
    const auto* from = static_cast<const char*>(automaton_at);
    // The inner bounds run from the automaton to the end of the whole image: at offset 1000 of a
    // 5000-byte image it may use 4000 bytes.
    const image_reloc inner =
        make_image_reloc(from, static_cast<uint64_t>(r->bounds.end - from), own_base);
    automaton = offset_pointers_fsobject_with_plmr(automaton_at, &inner, pool);
    if (automaton == nullptr) return nullptr;
  }
  // Used by the failure paths below, once the automaton exists but no finished tokenizer holds it
  // yet.
  auto drop_automaton = [&]() {
    if (automaton != nullptr) automaton->release(automaton, 0);
  };
  auto* c = static_cast<charset_tkize*>(new_image_record(pool, sizeof(charset_tkize)));
  if (c == nullptr) {
    drop_automaton();
    return nullptr;
  }
  std::memset(c, 0, sizeof *c);
  // Makes free_charset_tkize leave the record alone, which matters because its table is image
  // memory and must not be passed to mem_free.
  c->owner = -1;
  // The cast only fits the field's type; the table still belongs to the image and must not be
  // written.
  c->table = const_cast<uint8_t*>(static_cast<const uint8_t*>(table));
  c->table_flag = table != nullptr ? 1 : 0;
  c->automaton = automaton;
  c->in_pool = pool != nullptr ? 1 : 0;
  tokenizer_o* t = new_tokenizer_o_with_slots(pool, CHARSET_TKIZE_KIND, c, kSlots);
  if (t == nullptr) {
    drop_automaton();
    // With a pool the record is the pool's and goes with it.
    if (pool == nullptr) mem_free(c);
    return nullptr;
  }
  t->owner = -1;
  return t;
}

// Lets a caller run the table scan itself. Null means it has to go through the slots: wrong kind,
// no record, replaced scan functions or an automaton. A caller using the table must also treat
// bytes from 0x80 up as token bytes, as table_scan does.
const uint8_t* run_table_charset_tkize(const tokenizer_o* tokenizer) {
  if (tokenizer == nullptr || tokenizer->kind != CHARSET_TKIZE_KIND || tokenizer->impl == nullptr ||
      tokenizer->first_token != first_slot || tokenizer->next_token != next_slot)
    return nullptr;
  const charset_tkize* c = static_cast<const charset_tkize*>(tokenizer->impl);
  // The scans read the table only without an automaton.
  return c->automaton == nullptr ? c->table : nullptr;
}

// limit is an offset from the start of text, which then needs no NUL. With the default table,
// "hello world" and limit 5 give "hello", and the following call returns 0.
int first_token_count_charset_tkize(tokenizer_o* tokenizer, token* t, const char* text,
                                    uint32_t limit) {
  return first_at(tokenizer, t, text, limit);
}
// Takes the same text and limit as the first call, because the limit is not counted from the
// current token.
int next_token_count_charset_tkize(tokenizer_o* tokenizer, token* t, const char* text,
                                   uint32_t limit) {
  return next_at(tokenizer, t, text, limit);
}
