// Token patterns with break characters, class-string matchers and split
// builds of pattern matchers.
#include "mvltk/fpat_builders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/fpat_build_entries.h"
#include "mvltk/key_info_table.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

void unable_to_open(const char* function, int line, const char* path) {
  char m[1000];
  snprintf(m, sizeof m, "[fpat_build,%d,%s] error 0.\nUnable to open %s.", line, function, path);
  p_throw(0, m);
}

}  // namespace

// Inner empty lines are kept, but nothing is added for the end of the file after a final line
// feed. "a,1", an empty line and "b,2" give three lines, with or without a line feed after the
// last.
bool read_lines_fpat(const char* path, const char* function, std::vector<std::string>* lines) {
  file_own f(fopen(path, "rb"));
  if (f == nullptr) {
    unable_to_open(function, __LINE__, path);
    return false;
  }
  std::string line;
  // An int, so that the byte 0xFF is not mistaken for EOF.
  int c;
  bool more = true;
  while (more) {
    line.clear();
    while ((c = fgetc(f.get())) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    more = c != EOF;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (more || !line.empty()) lines->push_back(line);
  }
  if (ferror(f.get())) {
    p_throw(0, "Read error in a pattern list.");
    return false;
  }
  return true;
}

namespace {

void lower(std::string* s) {
  for (char& b : *s)
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
}

// Returns -1 for anything that is not a hex digit, which the callers test before combining two
// digits.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One piece of a key: plain text, or a break with its escape text and byte.
struct piece {
  // For a break, text keeps the escape as written, for decoded() to turn into a byte later, while
  // byte is the value that is flagged in the break table. For plain text, byte is 0 and not used.
  bool is_break;
  std::string text;
  uint8_t byte;
};

// Splits KEY into text and breaks; false for an unknown escape or a
// truncated "\x".
bool scan_key(const std::string& key, bool fold, std::vector<piece>* out) {
  // The key "ab\x2Cc/d" gives the text "ab", a break with byte 44 (2 * 16 + 12), the text "c", a
  // break for "/" and the text "d".
  std::string text;
  // Empty text is not stored, so two breaks in a row have no piece between them.
  auto flush = [&] {
    if (!text.empty()) out->push_back({false, text, 0});
    text.clear();
  };
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c == '/') {
      flush();
      out->push_back({true, "/", '/'});
      continue;
    }
    if (c != '\\') {
      // Folding touches plain text only. An escape letter must be lowercase as written, so "\N" is
      // refused even with fold.
      text += fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      continue;
    }
    if (i + 1 >= key.size()) return false;
    char e = key[i + 1];
    uint8_t b = 0;
    std::string escape = key.substr(i, 2);
    switch (e) {
      case '\\':
        b = '\\';
        break;
      case 'n':
        b = '\n';
        break;
      case 'r':
        b = '\r';
        break;
      case 't':
        b = '\t';
        break;
      case 'x': {
        int hi = i + 2 < key.size() ? hex(key[i + 2]) : -1;
        int lo = i + 3 < key.size() ? hex(key[i + 3]) : -1;
        // A zero byte is refused because the builders pass keys on as C strings, which would end
        // at it.
        if (hi < 0 || lo < 0 || hi * 16 + lo == 0) return false;
        b = static_cast<uint8_t>(hi * 16 + lo);
        escape = key.substr(i, 4);
        // Together with the increment after the switch and the loop's own, this steps over all
        // four characters of "\x2C"; the other escapes take two.
        i += 2;
        break;
      }
      default:
        return false;
    }
    ++i;
    flush();
    out->push_back({true, escape, b});
  }
  flush();
  return true;
}

// Token-string text with escapes decoded (the bytes the matcher matches).
std::string decoded(const std::string& s) {
  // An escape is consumed whole, so two backslashes followed by "n" give one backslash and the
  // letter n, not a line feed. An unknown or cut-off escape is copied as it stands.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char e = s[i + 1];
      if (e == '\\' || e == 'n' || e == 'r' || e == 't') {
        out += e == '\\' ? '\\' : e == 'n' ? '\n' : e == 'r' ? '\r' : '\t';
        ++i;
        continue;
      }
      if (e == 'x' && i + 3 < s.size() && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
        out += static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3]));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

// Tokenizes the text between breaks and makes each break a token of its own. If the tokenizer
// returns each word whole, "a/b,1" becomes "/a/ s/b/" with INFO 1, and "a\tb,3" becomes "/a/", a
// tab byte and "/b/" with INFO 3.
fpat* build_token_break_fpat(const char* path, tokenizer_o* tokenizer, int expand, int dicnum, int,
                             int fold) {
  if (tokenizer == nullptr) return nullptr;
  std::vector<std::string> lines;
  if (!read_lines_fpat(path, "build_token_break_fpat", &lines)) return nullptr;
  token* t = new_token_tokenizer_o(tokenizer);
  if (t == nullptr) return nullptr;
  std::vector<fpat_list_entry> entries;
  // One flag per byte value, gathered over the whole list, so the matcher gets one break set for
  // all its keys.
  uint8_t marks[256] = {};
  bool any_break = false;
  bool ok = true;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    // The last comma ends the key, so commas inside it need no escape.
    size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::vector<piece> pieces;
    // One bad escape gives up the whole list, not just its line. The loop is left by break so that
    // the token is still freed below.
    if (!scan_key(line.substr(0, comma), fold != 0, &pieces)) {
      char m[1000];
      snprintf(m, sizeof m, "Invalid escape in pattern key: %s", line.c_str());
      p_throw(0, m);
      ok = false;
      break;
    }
    std::string key;
    for (const piece& pc : pieces) {
      if (pc.is_break) {
        marks[pc.byte] = 1;
        any_break = true;
        key += '/';
        // A plain "/" would read as a token boundary, so a slash that is itself a break is written
        // " s", as in the normalized lists.
        key += pc.byte == '/' ? std::string(" s") : pc.text;
        continue;
      }
      for (int got = first_token_tokenizer_o(tokenizer, t, pc.text.c_str()); got;
           got = next_token_tokenizer_o(tokenizer, t, pc.text.c_str())) {
        key += '/';
        key += get_text_token(t);
      }
    }
    key += '/';
    // Decoding waits until the key is assembled, so the bytes it produces are never seen by the
    // tokenizer.
    entries.push_back({decoded(key), strtol(line.c_str() + comma + 1, nullptr, 10)});
  }
  free_token_tokenizer_o(tokenizer, t, t->owner);
  if (!ok) return nullptr;
  // Keys hold the bytes matched (escapes decoded): reversed byte by byte.
  fpat* p = dicnum != 0 && expand == 0
                ? build_dicnum_entries_fpat(entries, fold != 0, false)
                : build_list_entries_fpat(entries, expand != 0, fold != 0, false);
  if (p == nullptr) return nullptr;
  if (any_break) {
    // Set only if some key had a break. The flags are copied to the heap because marks ends with
    // this function while the matcher keeps its table.
    p->has_breaks = 1;
    p->break_table = new uint8_t[256];
    std::memcpy(p->break_table, marks, 256);
  }
  // The matcher holds one reference; a tokenizer that had none keeps its
  // creator's use too.
  incref_tokenizer_o(tokenizer);
  // A count of 0 goes to 1 and then to 2, one for the matcher and one for the creator. A count of
  // 1 goes to 2 at once and is not raised again.
  if (tokenizer->refcount == 1) incref_tokenizer_o(tokenizer);
  p->pattern_tokenizer = tokenizer;
  return p;
}

// ---- class strings ----

namespace {

struct class_entry {
  std::string key, value;
};

// A dictionary-numbered matcher of the keys, packed for direct access; the
// match type is the number of the key in the reverse transducer and names
// its class (the last line of a key stands).
fpat* class_matcher(const std::vector<class_entry>& list, bool fold) {
  // These entries run parallel to list, so index i means the same line in both. The folded key is
  // used for lookup, while the class text comes from the untouched list.
  std::vector<fpat_list_entry> entries;
  entries.reserve(list.size());
  for (const class_entry& e : list) {
    // The INFO given here does not last: the table that holds it is replaced at the end by the one
    // with the class texts.
    entries.push_back({e.key, 5});
    if (fold) lower(&entries.back().key);
  }
  fpat* p = build_dicnum_entries_fpat(entries, fold, true);
  if (p == nullptr) return nullptr;
  compact_types_fpat(p, 1);
  // The class table is indexed by the numbers this transducer returns, so the build stops if
  // compacting left another type of automaton.
  if (p->reverse_fso == nullptr || p->reverse_fso->type != FSO_TR_D143) {
    p_throw(0,
            "[fpat_build,0,build_cl_strings_fpat_actual] error 0.\nIncorrect transducer type after "
            "optimization");
    free_fpat(p, 0);
    return nullptr;
  }
  finish_fpat(p);
  auto* table = new_key_info_table();
  if (table == nullptr) {
    free_fpat(p, 0);
    return nullptr;
  }
  table->coded = 0;
  std::vector<uint32_t> offsets;
  int64_t largest = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t n = 0;
    // Only a key that yields exactly one number gets a class.
    if (lookup_reverse_one_fpat(&n, nullptr, entries[i].key.c_str(), p) != 1) continue;
    if (n >= offsets.size()) offsets.resize(n + 1, 0);
    // The offset is taken before the text is appended. With the classes "X" and "YZ", the text is
    // "X", a zero byte, "YZ" and a zero byte, at offsets 0 and 2. A repeated key points to its
    // newer text, and the older text stays behind unused.
    offsets[n] = static_cast<uint32_t>(table->text.size());
    table->text += list[i].value;
    table->text.push_back('\0');
    largest = std::max<int64_t>(largest, n);
  }
  // largest is still -1 when no key was found, which leaves no offsets at all.
  offsets.resize(static_cast<size_t>(largest + 1));
  table->offsets = std::move(offsets);
  ++table->refcount;
  // The old table is released before its pointer is overwritten; the new one already has the
  // matcher's reference.
  free_key_info_table(p->type_table, 0);
  p->type_table = table;
  return p;
}

bool read_classes(const char* path, std::vector<class_entry>* out) {
  std::vector<std::string> lines;
  if (!read_lines_fpat(path, "build_cl_strings_fpat_actual", &lines)) return false;
  for (const std::string& line : lines) {
    // The first comma splits the line, so the class text may hold more: "w,A,B" gives the key "w"
    // and the value "A,B".
    size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0) continue;
    out->push_back({line.substr(0, comma), line.substr(comma + 1)});
  }
  return true;
}

}  // namespace

// Only fold changes the result; the two other options are accepted and ignored.
fpat* build_cl_strings_fpat_fold(const char* path, int, int, int fold) {
  std::vector<class_entry> list;
  if (!read_classes(path, &list)) return nullptr;
  return class_matcher(list, fold != 0);
}
fpat* build_cl_strings_fpat_actual(const char* path, int compression, int dictionary_option) {
  return build_cl_strings_fpat_fold(path, compression, dictionary_option, 0);
}
fpat* build_cl_strings_fpat_folded(const char* path, int compression, int dictionary_option) {
  return build_cl_strings_fpat_fold(path, compression, dictionary_option, 1);
}

// Keeps the key and replaces the class with a fixed INFO, so "cat,N" becomes "cat,5". Lines
// without a comma are left out.
int normalize_entries_cl_strings_fpat(const char* output, const char* list) {
  std::vector<std::string> lines;
  if (!read_lines_fpat(list, "normalizes_entries_clmatcher_mcat_matcher", &lines)) return 0;
  file_own out(fopen(output, "wb"));
  if (out == nullptr) {
    unable_to_open("normalizes_entries_clmatcher_mcat_matcher", __LINE__, output);
    return 0;
  }
  for (const std::string& line : lines) {
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    fprintf(out.get(), "%s,5\n", line.substr(0, comma).c_str());
  }
  // Released from its owner so that the result of closing can be checked too: buffered data may
  // fail to reach the file only then.
  FILE* f = out.release();
  bool ok = fflush(f) == 0 && !ferror(f);
  if (fclose_file(f) != 0) ok = false;
  if (!ok) unable_to_open("normalizes_entries_clmatcher_mcat_matcher", __LINE__, output);
  return ok ? 1 : 0;
}

// ---- split builds ----

namespace {

// A private work file in TMPDIR, removed when the holder goes.
struct temp_path {
  // An empty path means that no file could be made. An empty TMPDIR counts as unset.
  temp_path() {
    const char* dir = getenv("TMPDIR");
    path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/fpat_chunkXXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
      path.clear();
      return;
    }
    // Only the name is needed from here on, as the chunk writer opens the file again by path.
    close(fd);
  }
  ~temp_path() {
    if (!path.empty()) unlink(path.c_str());
  }
  // A copy would unlink the same file a second time, perhaps while the other holder still uses it.
  temp_path(const temp_path&) = delete;
  temp_path& operator=(const temp_path&) = delete;
  std::string path;
};

// Takes over the parts whatever happens: they are freed if the composite cannot be made, and
// otherwise it holds one reference to each. The vector is then cleared, so the caller has nothing
// left to free.
fpat* composite_of(std::vector<fpat*>& parts) {
  fpat* c = new_fpat();
  if (c == nullptr) {
    for (fpat* p : parts) free_fpat(p, 0);
    return nullptr;
  }
  c->subpatterns = parts;
  c->subpattern_count = static_cast<uint32_t>(parts.size());
  for (fpat* p : parts) p->refcount = 1;
  parts.clear();
  finish_fpat(c);
  return c;
}

// Builds one matcher per chunk and joins them. Chunks end at line ends, so their number can differ
// from the one asked for: 100 bytes of two-byte lines in 7 chunks give a size of 14, hence seven
// chunks of 14 bytes and an eighth with the last 2.
template <class Build>
fpat* split_build(const char* path, uint32_t chunks, Build build) {
  if (chunks == 0) return nullptr;
  file_own list(fopen(path, "rb"));
  if (list == nullptr) {
    unable_to_open("build_split_fpat", __LINE__, path);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fileno(list.get()), &st) != 0 || st.st_size <= 0) return nullptr;
  uint64_t size = static_cast<uint64_t>(st.st_size) / chunks;
  // With more chunks than bytes the division gives 0. No byte would then be read, and the loop
  // would not end.
  if (size == 0) size = 1;
  std::vector<fpat*> parts;
  for (;;) {
    // Declared inside the loop, so each work file is removed once its part is built.
    temp_path chunk;
    if (chunk.path.empty()) break;
    int more = write_chunk_split_fpat(chunk.path.c_str(), list.get(), size);
    if (more < 0) break;
    struct stat cs {};
    // Each written chunk has at least its added line feed, so a size of 1 means that nothing was
    // read.
    if (stat(chunk.path.c_str(), &cs) == 0 && cs.st_size > 1) {
      fpat* p = build(chunk.path.c_str());
      if (p == nullptr) {
        for (fpat* q : parts) free_fpat(q, 0);
        return nullptr;
      }
      parts.push_back(p);
    }
    if (more == 0) {
      if (parts.empty()) return nullptr;
      return composite_of(parts);
    }
  }
  for (fpat* q : parts) free_fpat(q, 0);
  return nullptr;
}

}  // namespace

// Reads size bytes and then on to the end of the current line, so no entry is cut in two. Returns
// 1 if more of the list follows, 0 if this was the last chunk and -1 if writing failed.
int write_chunk_split_fpat(const char* chunk_path, FILE* list, uint64_t size) {
  std::string text;
  int c = 0;
  for (uint64_t n = 0; n < size && (c = fgetc(list)) != EOF; ++n)
    text.push_back(static_cast<char>(c));
  if (c != EOF && !text.empty() && text.back() != '\n')
    while ((c = fgetc(list)) != EOF && c != '\n') text.push_back(static_cast<char>(c));
  // Ends a last line that has no line feed. Elsewhere it adds an empty line, which the list
  // readers skip.
  text.push_back('\n');
  // Looks one byte ahead for the end of the list, then puts the byte back so that the next chunk
  // starts with it.
  int next = fgetc(list);
  bool more = next != EOF;
  if (more) ungetc(next, list);
  FILE* out = fopen(chunk_path, "wb");
  if (out == nullptr) return -1;
  bool ok = fwrite(text.data(), 1, text.size(), out) == text.size() && fflush(out) == 0;
  if (fclose_file(out) != 0) ok = false;
  if (!ok) return -1;
  return more ? 1 : 0;
}

fpat* build_split_fpat(const char* path, int expand, int dicnum, int dictionary_option,
                       uint32_t chunks, int case_sensitive) {
  return split_build(path, chunks, [&](const char* chunk) {
    return case_sensitive ? build_fpat_from_file(chunk, expand, dicnum, dictionary_option)
                          : build_fpat_from_file_folded(chunk, expand, dicnum, dictionary_option);
  });
}

// Each part takes its own reference to the tokenizer and the case semantic, so their counts rise
// by the number of parts built.
fpat* build_split_token_dicnum_fpat(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                                    int dictionary_option, uint32_t chunks, int case_sensitive) {
  return split_build(path, chunks, [&](const char* chunk) {
    return build_token_dicnum_fpat_fold(chunk, tokenizer, cs, dictionary_option,
                                        case_sensitive ? 0 : 1);
  });
}

fpat* build_split_token_list_fpat(const char* path, tokenizer_o* tokenizer, case_semantic* cs, int,
                                  uint32_t chunks, int case_sensitive) {
  return split_build(path, chunks, [&](const char* chunk) {
    return build_token_list_fpat_fold(chunk, tokenizer, cs, case_sensitive ? 0 : 1);
  });
}

// Each chunk numbers its own keys and has its own class table, so the last line of a key replaces
// earlier ones only within the same chunk.
fpat* build_split_cl_strings_fpat(const char* path, int compression, int dictionary_option,
                                  uint32_t chunks, int case_sensitive) {
  return split_build(path, chunks, [&](const char* chunk) {
    return build_cl_strings_fpat_fold(chunk, compression, dictionary_option,
                                      case_sensitive ? 0 : 1);
  });
}

// Consumes its input: each file is deleted once loaded. If a later one cannot be loaded, the parts
// already in memory are freed and null is returned.
fpat* join_split_fpat(const char* const* paths, uint32_t count) {
  if (count == 0) return nullptr;
  std::vector<fpat*> parts;
  for (uint32_t i = 0; i < count; ++i) {
    fpat* p = load_fpat(paths[i]);
    if (p == nullptr) {
      for (fpat* q : parts) free_fpat(q, 0);
      return nullptr;
    }
    unlink(paths[i]);
    parts.push_back(p);
  }
  return composite_of(parts);
}
