/*
 * Builds, stores, loads and queries tables that give a text or a number for a dictionary index.
 * The builders go through a list of "key,value" lines, turn each key into an index with a lookup
 * function and put the value in that slot. The writer and reader carry the same vectors through a
 * versioned stream, and the query functions fetch by index. Texts lie one after another in a
 * single string with their starts in a separate offset vector, so the two must be changed
 * together. Reading and building report failure by raising an error and returning null.
 */
#include "mvltk/key_info_table.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvfs/tr_d143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"

namespace {

// Stands in the stream where kTailMarker would be and tells the reader that no offsets or texts
// follow.
constexpr uint32_t kAbsent = MV_NONE;
constexpr uint32_t kTailMarker = 10;

// Dates are compared as yyyymmdd numbers: 20030101 gives version 2, while 20030121 itself already
// gives 3. A date of 0 selects the newest version.
uint32_t version_for_date() {
  uint32_t d = get_compatibility_date();
  if (d != 0 && d < 20021120) return 1;
  if (d != 0 && d < 20030121) return 2;
  return 3;
}

// Used for versions 2 and 3. The coded flag is not part of the tail; the caller has to write it
// first, because it decides which of the two layouts follows the offsets.
void write_tail(FILE* f, const key_info_table* t) {
  if (t->offsets.empty()) {
    write_u32(f, kAbsent);
    return;
  }
  write_u32(f, kTailMarker);
  write_u32(f, static_cast<uint32_t>(t->offsets.size()));
  write_u32_array(f, t->offsets.data(), t->offsets.size());
  if (t->coded) {
    write_all(f, t->coder_bytes.data(), t->coder_bytes.size());
    write_all(f, t->bits.data(), t->bits.size());
  } else {
    write_u32(f, static_cast<uint32_t>(t->text.size()));
    write_all(f, t->text.data(), t->text.size());
  }
}

// Returns 0 so that int functions can raise and fail in one statement; read_key_info_table adds a
// comma expression to turn that into a null pointer.
int bad_data() {
  p_throw(0, "Invalid key information table data.");
  return 0;
}

// Reads the tail; 0 after raising.
int read_tail(stream_reader* r, key_info_table* t) {
  uint32_t marker = 0;
  if (!sr_read_u32(r, &marker)) return bad_data();
  // Accepted before the coded flag is looked at, so a table without texts loads even when its flag
  // is 1, which is the default of a new table.
  if (marker == kAbsent) return 1;
  if (marker != kTailMarker) return bad_data();
  uint32_t count = 0;
  // The count is checked at 4 bytes per entry before the resize, so a damaged count is refused
  // before it sets the size of an allocation.
  if (!sr_read_u32(r, &count) || !sr_check_count(r, count, 4)) return bad_data();
  t->offsets.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    if (!sr_read_u32(r, &t->offsets[i])) return bad_data();
  if (t->coded) return bad_data();  // no coder to decode the bit string with
  uint32_t length = 0;
  if (!sr_read_u32(r, &length) || !sr_check_count(r, length, 1)) return bad_data();
  t->text.resize(length);
  if (length > 0 && !sr_read_bytes(r, t->text.data(), length)) return bad_data();
  // Every offset must start a zero-terminated value inside the text.
  if (!t->text.empty() && t->text.back() != '\0') return bad_data();
  // Together with the zero byte required at the end of the text, this bound lets
  // text_key_info_table copy from an offset without running past the string. Offset 0 into an
  // empty text is let through and is answered there with an empty string.
  for (uint32_t o : t->offsets)
    if (o >= t->text.size() && !(o == 0 && t->text.empty())) return bad_data();
  return 1;
}

}  // namespace

key_info_table* new_key_info_table() { return new key_info_table(); }

// Counts of 0 and 1 both mean a last holder: at count 2 the first call leaves 1 and the second
// deletes, and a new table with count 0 goes at the first call.
void free_key_info_table(key_info_table* table, int32_t owner) {
  if (table == nullptr || owner != table->owner) return;
  if (table->refcount >= 2) {
    --table->refcount;
    return;
  }
  delete table;
}

// Also 1 for a coded table with offsets, although text_key_info_table returns 0 for its entries.
int has_texts_key_info_table(const key_info_table* table) {
  return table != nullptr && !table->offsets.empty() ? 1 : 0;
}
int has_numbers_key_info_table(const key_info_table* table) {
  return table != nullptr && !table->numbers.empty() ? 1 : 0;
}

// The compatibility date decides what is kept: version 1 stores neither plain texts nor numbers,
// and version 2 stores no numbers. Single writes are not checked, since the stream's error flag
// stays set until the end.
int write_key_info_table(FILE* stream, const key_info_table* t) {
  uint32_t version = version_for_date();
  write_u32(stream, KEY_INFO_TABLE_TYPE);
  write_u32(stream, version);
  if (version == 1) {
    // Version 1 holds only the coded form.
    if (t->offsets.empty() || !t->coded) {
      write_u32(stream, kAbsent);
    } else {
      write_u32(stream, kTailMarker);
      write_u32(stream, static_cast<uint32_t>(t->offsets.size()));
      write_u32_array(stream, t->offsets.data(), t->offsets.size());
      write_all(stream, t->coder_bytes.data(), t->coder_bytes.size());
      write_all(stream, t->bits.data(), t->bits.size());
    }
  } else {
    write_u32(stream, static_cast<uint32_t>(t->coded));
    if (version == 3) {
      write_u32(stream, static_cast<uint32_t>(t->numbers.size()));
      for (int32_t n : t->numbers) write_u32(stream, static_cast<uint32_t>(n));
    }
    write_tail(stream, t);
  }
  return ferror(stream) ? 0 : 1;
}

key_info_table* read_key_info_table(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != KEY_INFO_TABLE_TYPE) {
    p_throw(0, "Incorrect file type.");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version < 1 || version > 3) {
    p_throw(0, "Unknown version");
    return nullptr;
  }
  // The smart pointer frees a half-filled table on each early return below; release hands a
  // finished one to the caller.
  std::unique_ptr<key_info_table> t(new key_info_table());
  if (version == 1) {
    uint32_t marker = 0;
    if (!sr_read_u32(&r, &marker)) return bad_data(), nullptr;
    if (marker == kAbsent) return t.release();
    bad_data();  // a coded table
    return nullptr;
  }
  uint32_t coded = 0;
  if (!sr_read_u32(&r, &coded) || coded > 1) return bad_data(), nullptr;
  t->coded = static_cast<int32_t>(coded);
  if (version == 3) {
    uint32_t n = 0;
    if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 4)) return bad_data(), nullptr;
    t->numbers.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t v = 0;
      if (!sr_read_u32(&r, &v)) return bad_data(), nullptr;
      t->numbers[i] = static_cast<int32_t>(v);
    }
  }
  // read_tail has raised its error by now, so only the null result is left to give.
  if (!read_tail(&r, t.get())) return nullptr;
  return t.release();
}

// A coded table gives 0 just like an index out of range, and out is left as it was.
int text_key_info_table(d_string* out, uint32_t index, const key_info_table* t) {
  if (t == nullptr || index >= t->offsets.size() || t->coded) return 0;
  uint32_t o = t->offsets[index];
  if (o >= t->text.size()) {
    copy_d_string(out, "");
    return 1;
  }
  copy_d_string(out, t->text.c_str() + o);
  return 1;
}

// The out-of-range result is MV_NONE cast to a signed number, so a stored value equal to it could
// not be told apart.
int32_t number_key_info_table(uint32_t index, const key_info_table* t) {
  if (t == nullptr || index >= t->numbers.size()) return static_cast<int32_t>(MV_NONE);
  return t->numbers[index];
}

// ---- builders ----

namespace {

// Fits the automaton's lookup to key_index_fn. A number counts as found only if the lookup also
// sets a nonzero final value; otherwise the key is treated as absent.
uint32_t tr_d143_index(const char* key, const void* dictionary) {
  uint32_t final_value = 0;
  uint32_t n = lookup_tr_d143(&final_value, key, static_cast<const TR_D143*>(dictionary));
  if (n == MV_NONE || final_value == 0) return MV_NONE;
  return n;
}

// Raises the error itself and returns an empty handle, so callers only test the handle and leave.
file_own open_list(const char* path) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    std::string m = std::string("Unable to open ") + path + ".";
    p_throw(0, m.c_str());
  }
  return f;
}

// Reads one line (line end kept); false at the end of the file.
bool next_line(FILE* f, std::string* line) {
  line->clear();
  int c;
  while ((c = fgetc(f)) != EOF) {
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A blank line still holds its line end and so does not stop the caller's loop; a last line
  // without one is delivered as well.
  return !line->empty();
}

void lower_bytes(std::string* s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which bytes from 0x80 up can be in a signed char.
  for (char& c : *s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

// Reversed lookup form: read from the end, "\c" stands for one ','.
std::string reverse_with_comma_escape(const std::string& key) {
  // The escape exists because the key ends at the line's first comma. For the key a\cb the loop
  // takes b, then the pair as one comma, then a, giving "b,a".
  std::string r;
  size_t i = key.size();
  while (i > 0) {
    if (i >= 2 && key[i - 1] == 'c' && key[i - 2] == '\\') {
      r.push_back(',');
      i -= 2;
    } else {
      r.push_back(key[--i]);
    }
  }
  return r;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Case folding touches only characters written plainly; those produced by an escape keep their
// case. A backslash that starts no known escape is kept, and the character after it is handled as
// an ordinary one in the next round.
std::string unescape_key(const std::string& s, int lower) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      switch (n) {
        case '/':
          r.push_back('/');
          ++i;
          continue;
        case '\\':
          r.push_back('\\');
          ++i;
          continue;
        case 'n':
          r.push_back('\n');
          ++i;
          continue;
        case 'r':
          r.push_back('\r');
          ++i;
          continue;
        case 't':
          r.push_back('\t');
          ++i;
          continue;
        case 'x':
          // Both hex digits must lie inside the string. For \x2C the result is 2 * 16 + 12 = 44, a
          // comma, and the index moves past all four characters.
          if (i + 3 < s.size() + 0 && hex_value(s[i + 2]) >= 0 && hex_value(s[i + 3]) >= 0) {
            r.push_back(static_cast<char>(hex_value(s[i + 2]) * 16 + hex_value(s[i + 3])));
            i += 3;
            continue;
          }
          break;
        default:
          break;
      }
      r.push_back('\\');
      continue;
    }
    r.push_back(lower ? static_cast<char>(tolower(static_cast<unsigned char>(c))) : c);
  }
  return r;
}

}  // namespace

key_info_table* build_text_key_info_table_with(const char* path, key_index_fn lookup,
                                               const void* dictionary, int reversed, int lower) {
  auto f = open_list(path);
  if (!f) return nullptr;
  std::unique_ptr<key_info_table> t(new key_info_table());
  t->coded = 0;
  std::string line;
  int64_t largest = -1;
  std::vector<uint32_t> offsets;
  while (next_line(f.get(), &line)) {
    // The first comma ends the key, so the value may contain further commas. Lines without a comma
    // are skipped.
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::string key = line.substr(0, comma);
    // Lowering comes before the reversal, so an escape written \C is recognised as well.
    if (lower) lower_bytes(&key);
    if (reversed) key = reverse_with_comma_escape(key);
    uint32_t index = lookup(key.c_str(), dictionary);
    if (index == MV_NONE) continue;
    if (index >= offsets.size()) offsets.resize(index + 1, 0);
    // Taken before the append, while the text's size is still the start of the new value. If an
    // index turns up twice, the later line wins and the earlier text stays in the string unused.
    offsets[index] = static_cast<uint32_t>(t->text.size());
    // The line end is part of the value: "cat,noun" and a newline store five characters and a zero
    // byte, so the next value starts 6 bytes on.
    t->text.append(line, comma + 1, std::string::npos);
    t->text.push_back('\0');
    if (static_cast<int64_t>(index) > largest) largest = index;
  }
  // fgetc returns EOF for an error as well as for the end of the file, so only this test keeps a
  // partly read list from passing as complete.
  if (ferror(f.get())) {
    p_throw(0, "Read error in a key information list.");
    return nullptr;
  }
  // When no key was found, largest is still -1 and the offset table ends up empty.
  offsets.resize(static_cast<size_t>(largest + 1));
  t->offsets = std::move(offsets);
  t->text.shrink_to_fit();
  return t.release();
}

key_info_table* build_number_key_info_table_with(const char* path, key_index_fn lookup,
                                                 const void* dictionary, int reversed, int lower,
                                                 int escaped) {
  auto f = open_list(path);
  if (!f) return nullptr;
  std::unique_ptr<key_info_table> t(new key_info_table());
  t->coded = 0;
  std::string line;
  while (next_line(f.get(), &line)) {
    // An escaped key may contain bare commas, so there the last comma is the separator: "a,b,7"
    // gives key "a,b" and value 7.
    size_t comma = escaped ? line.rfind(',') : line.find(',');
    if (comma == std::string::npos) continue;
    std::string key = line.substr(0, comma);
    if (escaped) {
      key = unescape_key(key, lower);
    } else if (lower) {
      lower_bytes(&key);
    }
    // Runs after unescaping, which has to see the escapes in written order. This is a plain
    // reversal; the \c form of the text builder is not known here.
    if (reversed) key.assign(key.rbegin(), key.rend());
    uint32_t index = lookup(key.c_str(), dictionary);
    if (index == MV_NONE) continue;
    // Parsing stops at the first character that is not part of the number, such as the line end; a
    // value without digits gives 0.
    long value = strtol(line.c_str() + comma + 1, nullptr, 10);
    // Skipped indexes are filled with 0, so below the largest listed index a missing key reads the
    // same as a listed 0.
    if (index >= t->numbers.size()) t->numbers.resize(index + 1, 0);
    t->numbers[index] = static_cast<int32_t>(value);
  }
  if (ferror(f.get())) {
    p_throw(0, "Read error in a key information list.");
    return nullptr;
  }
  return t.release();
}

// The unnamed parameter is the coded flag; it has no effect, and the result is in plain form
// whatever is passed.
key_info_table* build_text_key_info_table(const char* path, const TR_D143* dictionary, int reversed,
                                          int, int lower) {
  return build_text_key_info_table_with(path, tr_d143_index, dictionary, reversed, lower);
}
key_info_table* build_text_key_info_table_exact(const char* path, const TR_D143* dictionary,
                                                int reversed, int coded) {
  return build_text_key_info_table(path, dictionary, reversed, coded, 0);
}
key_info_table* build_text_key_info_table_lower(const char* path, const TR_D143* dictionary,
                                                int reversed, int coded) {
  return build_text_key_info_table(path, dictionary, reversed, coded, 1);
}
key_info_table* build_number_key_info_table(const char* path, const TR_D143* dictionary,
                                            int reversed) {
  return build_number_key_info_table_with(path, tr_d143_index, dictionary, reversed, 0, 0);
}
key_info_table* build_number_key_info_table_lower(const char* path, const TR_D143* dictionary,
                                                  int reversed) {
  return build_number_key_info_table_with(path, tr_d143_index, dictionary, reversed, 1, 0);
}
// The lower flag works differently in the two modes: with escaped set, \x41 still yields a capital
// A, while without it the whole key is lowered and backslashes are ordinary characters.
key_info_table* build_number_key_info_table_escaped(const char* path, const TR_D143* dictionary,
                                                    int reversed, int lower, int escaped) {
  return build_number_key_info_table_with(path, tr_d143_index, dictionary, reversed, lower,
                                          escaped);
}
