// AT_L13 dictionaries from line files: line readers, the chunked build with
// binary-counter merges, the numbered-dictionary builder with its stack of
// partial automata (in memory or in temporary files), automaton pools and
// the line utilities of the difference form.
#include "mvfs/at_l13_lines.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/int_stack.h"
#include "mvdt/pair_lset.h"
#include "mvdt/ptr_stack.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/at_l13_words.h"
#include "mvfs/fso_props.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"

namespace {

// Shared by the whole process, so turning quiet on silences the builders of every thread.
std::atomic<int> quiet_flag{0};

void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
void progress(const char* format, ...) {
  // Relaxed order is enough, since the flag guards no other data; a change may just show up a
  // message late.
  if (quiet_flag.load(std::memory_order_relaxed) != 0) return;
  va_list args;
  va_start(args, format);
  p_vdiag(format, args);
  va_end(args);
}

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
using dstring_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// ---- line parsing ----

int hex_value(char c) {
  // Gives 0 to 15, or -1 for any other byte, which unescape_full tests before it joins two digits.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "\c" comma, "\n", "\r"; any other backslash stays.
void unescape_simple(std::string& out, const char* p, const char* end) {
  out.clear();
  while (p < end) {
    char c = *p++;
    // A backslash that ends the text has no partner to look at, so it fails this test and is
    // copied as it stands.
    if (c == '\\' && p < end) {
      char n = *p;
      // Zero stands for "no escape known"; it can't clash with a result, because no escape here
      // produces a NUL.
      char v = n == 'c' ? ',' : n == 'n' ? '\n' : n == 'r' ? '\r' : 0;
      if (v != 0) {
        out += v;
        ++p;
        continue;
      }
    }
    out += c;
  }
}

// "\/", "\\", "\n", "\r", "\t", "\xHH"; any other backslash stays.
void unescape_full(std::string& out, const char* p, const char* end) {
  out.clear();
  while (p < end) {
    char c = *p++;
    if (c == '\\' && p < end) {
      char n = *p;
      char v = n == '/'    ? '/'
               : n == '\\' ? '\\'
               : n == 'n'  ? '\n'
               : n == 'r'  ? '\r'
               : n == 't'  ? '\t'
                           : 0;
      if (v != 0) {
        out += v;
        ++p;
        continue;
      }
      // The count of 3 covers the x and both digits, and it is tested first so that p[1] and p[2]
      // stay inside the text. "\x41" gives 4 * 16 + 1 = 65, the letter A; "\x4" at the end of the
      // text keeps its backslash.
      if (n == 'x' && end - p >= 3 && hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0) {
        out += static_cast<char>(hex_value(p[1]) * 16 + hex_value(p[2]));
        p += 3;
        continue;
      }
    }
    out += c;
  }
}

// Line types: 0 is word, separator, number; 1 is word, separator, ignored info; 2 is a bare word;
// 3 is a bare word with the full escapes; 4 is word, separator, number with the full escapes,
// split at the last separator.
bool full_escapes(int type) { return type == 3 || type == 4; }
bool numbered(int type) { return type == 0 || type == 4; }
int info_of_type(int type) { return type == 2 || type == 3 ? 0 : 1; }

// The largest line number: its state type (number + 1) must stay below
// FSO_NONE, which means "not found".
constexpr uint32_t kMaxLineNumber = 99999998;

// The state type of a line's number (the number + 1), read as strtol reads
// it (leading blanks, an optional '+', the decimal digits that follow, none
// meaning 0; what follows the digits is ignored). False for a negative
// number, which would make the word not final, and for one beyond
// kMaxLineNumber, whose type would mean "not found".
bool number_type(const char* text, uint32_t* state_type) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  // Any minus sign is refused, "-0" included.
  if (*p == '-') return false;
  if (*p == '+') ++p;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so v stays far below the 64-bit limit however long the digit string
    // is. 99999998 passes and gives type 99999999, one below FSO_NONE; 99999999 is refused.
    if (v > kMaxLineNumber) return false;
  }
  *state_type = static_cast<uint32_t>(v) + 1;
  return true;
}

// "nothing" means a line to skip without an error. The other two failures are handled by the
// caller: lst_atl13 stops at them, while lst_tvf_atl13_buff reports them and reads on.
enum class parsed { word, nothing, no_separator, bad_number };

constexpr char kBadNumber[] =
    "The line\n%s\n has an incorrect type number. A number from 0 to 99999998 is expected.\n";

// Parses the line (NUL-terminated, `len` bytes) into the word and its state
// type. The layout comes from info, the escapes and the state type from the
// line type.
parsed parse_line(const char* line, size_t len, int info, int sep, int type, std::string& word,
                  uint32_t* state_type) {
  const char* end = line + len;
  const char* word_end = end;
  const char* rest = nullptr;
  if (info != 0) {
    const char* s = nullptr;
    if (type == 4) {
      // Searches backwards, so the word itself may contain the separator: with '/', "a/b/7" gives
      // the word "a/b" and state type 8. A line with no separator, or with its last one in front,
      // is skipped quietly.
      for (const char* p = end; p > line;)
        if (static_cast<unsigned char>(*--p) == static_cast<unsigned char>(sep)) {
          s = p;
          break;
        }
      if (s == nullptr || s == line) return parsed::nothing;
    } else {
      // The first separator splits the line: for type 0, "dog,12" gives the word "dog" and state
      // type 13. Further separators belong to the rest, so "a,b,7" has no digits where the number
      // starts and counts as number 0, type 1.
      s = static_cast<const char*>(std::memchr(line, sep, len));
      if (s == nullptr) return parsed::no_separator;
    }
    word_end = s;
    rest = s + 1;
  }
  // Escapes are undone after the split, so a comma written as "\c" inside a word is not taken for
  // the separator.
  if (full_escapes(type))
    unescape_full(word, line, word_end);
  else
    unescape_simple(word, line, word_end);
  *state_type = AT_L13_WORD_TYPE;
  // The number is checked before the empty word, so a type 0 line ",-3" is a bad number and not a
  // skipped line. number_type reads up to the terminator of the whole line, which is why the line
  // must be NUL-terminated.
  if (numbered(type) && rest != nullptr && !number_type(rest, state_type))
    return parsed::bad_number;
  // A word cut by an escaped NUL, or empty, adds nothing.
  if (word.empty() || word[0] == '\0') return parsed::nothing;
  return parsed::word;
}

// Records what holds for a tree of word paths. The minimal flag is left alone, since
// add_path_tree_atl13 clears it. The readers call this on their error exits too, so that the flags
// fit the words added so far.
void mark_word_tree(AT_L13* aut) {
  fso_props* p = aut->props;
  p->deterministic = FSO_YES;
  p->subsequential[0] = FSO_YES;
  p->accessible = FSO_YES;
  p->coaccessible = FSO_YES;
  p->ordered = FSO_YES;
  p->ambiguous = FSO_NO;
  p->acyclic = FSO_YES;
}

bool start_tree(AT_L13* aut) {
  clear_at_l13(aut);
  // After the clear the count is 0, so a successful add returns 1 and the new state is 0, the
  // start state that the paths begin from.
  return add_state_atl13(aut) == 1;
}

}  // namespace

void set_quiet_atl13_dic(int quiet) { quiet_flag.store(quiet != 0 ? 1 : 0); }
int get_quiet_atl13_dic() { return quiet_flag.load(); }

// ---- reading lines ----

int64_t lst_atl13(AT_L13* aut, FILE* file, int info, int sep, uint32_t count, int type) {
  // Returns the number of lines read, or -1 on an error. Empty and skipped lines are counted, so
  // with a count above 0 a result of 0 means the file was at its end; build_at_l13_from_lines
  // relies on this.
  if (!start_tree(aut)) return -1;
  const size_t size = size_t{AT_L13_LINE_MAX} + 2;
  auto buf = std::make_unique_for_overwrite<char[]>(size);
  std::string word;
  int64_t n = 0;
  // The count is tested before fgets, so no line beyond the limit is consumed and the next call
  // goes on with the following chunk.
  while (static_cast<uint64_t>(n) < count && fgets(buf.get(), static_cast<int>(size), file)) {
    size_t len = std::strlen(buf.get());
    // A full buffer without a newline means that part of the line is still in the stream; left
    // there, it would come back as a line of its own.
    if (len == size - 1 && buf[len - 1] != '\n') {
      // Longer than the limit: the rest of the line is skipped.
      int c;
      while ((c = getc(file)) != EOF && c != '\n') {
      }
    }
    // Cuts at the first CR or LF, so files with CRLF line ends give the same words.
    len = std::strcspn(buf.get(), "\r\n");
    buf[len] = '\0';
    ++n;
    uint32_t st = 0;
    switch (parse_line(buf.get(), len, info, sep, type, word, &st)) {
      case parsed::no_separator:
        mark_word_tree(aut);
        P_THROWF(MV_ERROR,
                 "The line\n%s\n is incorrectly formated. One separator %c is expected.\n",
                 buf.get(), sep);
        return -1;
      case parsed::bad_number:
        mark_word_tree(aut);
        P_THROWF(MV_ERROR, kBadNumber, buf.get());
        return -1;
      case parsed::nothing:
        break;
      case parsed::word:
        // Fails for instance when a word comes back with another number: "dog,1" then "dog,2" asks
        // for types 2 and 3 on the same state, and reading stops there.
        if (!add_path_tree_atl13(aut, 0, word.c_str(), st)) {
          mark_word_tree(aut);
          return -1;
        }
        break;
    }
  }
  mark_word_tree(aut);
  return n;
}

int lst_tvf_atl13_buff(AT_L13* aut, FILE* file, int info, int sep, uint32_t count, int type) {
  // The tolerant reader: a bad line is reported and reading goes on. Returns 1 when at least one
  // non-empty line was read, whether or not it gave a word, and 0 otherwise, which
  // run_dicnum_builder takes as the end of its input.
  if (!start_tree(aut)) return 0;
  dstring_own line(new_d_string(1024));
  if (!line) return 0;
  std::string word;
  uint32_t n = 0;
  while (n < count && fgets_d_string(line.get(), file)) {
    const char* text = get_d_string(line.get());
    size_t len = std::strlen(text);
    // Empty lines don't count towards the limit here, unlike in lst_atl13.
    if (len == 0) continue;
    ++n;
    uint32_t st = 0;
    switch (parse_line(text, len, info, sep, type, word, &st)) {
      case parsed::no_separator:
        P_THROWF(MV_ERROR,
                 "Input line incorrectly formatted, separator \"%c\" missing:\n----\n  %s\n----\n",
                 sep, text);
        // Kept as a word of its own; a numbered line without number counts 0.
        parse_line(text, len, 0, sep, type, word, &st);
        // The second parse ran with info 0 and so set the plain word type; a type 0 line needs
        // number 0 plus 1 instead. Type 4 needs no case, as parse_line skips its lines without a
        // separator.
        st = type == 0 ? 1 : AT_L13_WORD_TYPE;
        if (!word.empty() && word[0] != '\0') add_path_tree_atl13(aut, 0, word.c_str(), st);
        break;
      case parsed::bad_number:
        P_THROWF(MV_ERROR, kBadNumber, text);  // the line is left out
        break;
      case parsed::nothing:
        break;
      case parsed::word:
        // The result is not tested: a word seen before with another type keeps its first type, and
        // the next line is read.
        add_path_tree_atl13(aut, 0, word.c_str(), st);
        break;
    }
  }
  mark_word_tree(aut);
  return n > 0 ? 1 : 0;
}

AT_L13* at_l13_from_lines(FILE* file, int info, int sep, uint32_t count) {
  aut_own a(init_at_l13(10000));
  if (!a) return nullptr;
  // Line type 0, so with info set a number is expected after the separator. The result is the
  // plain tree, not minimized.
  if (lst_atl13(a.get(), file, info, sep, count, 0) < 0) return nullptr;
  return a.release();
}

// ---- chunked build ----

namespace {

// The merge table of build_at_l13_from_lines; frees what it holds on every
// way out.
struct build_slots {
  // Slots 0 to n - 1 hold the live automata in file order; the slots above them are empty or hold
  // spares for reuse. Each automaton sits in one slot at a time, so the destructor frees it once.
  std::vector<AT_L13*> aut = std::vector<AT_L13*>(AT_L13_BUILD_SLOTS, nullptr);
  // One level per slot, starting at 1 for a fresh chunk. Until the closing merges, an automaton of
  // level k covers 2^(k-1) chunks.
  std::vector<uint32_t> level = std::vector<uint32_t>(AT_L13_BUILD_SLOTS, 0);
  ~build_slots() {
    for (AT_L13* a : aut)
      if (a != nullptr) destroy_at_l13(a);
  }
};

// Unions the automata of slots n - 2 (earlier, first) and n - 1 into slot n,
// minimizes it in redirect mode and leaves it in slot n - 2 one level up; the
// two cleared inputs stay in slots n - 1 and n as spares.
bool merge_top(build_slots& s, uint32_t n, pair_lset* pairs, plmr* p1, plmr* p2) {
  AT_L13* lower = s.aut[n - 2];
  AT_L13* upper = s.aut[n - 1];
  if (s.aut[n] == nullptr) {
    // Added in 64 bits so that the sum can't wrap, then held between 1 and the largest capacity
    // that init_at_l13 accepts.
    uint64_t cap = uint64_t{lower->nb_states} + upper->nb_states;
    cap = std::min<uint64_t>(std::max<uint64_t>(cap, 1), AT_L13_MAX_STATES);
    s.aut[n] = init_at_l13(static_cast<uint32_t>(cap));
    if (s.aut[n] == nullptr) return false;
  } else {
    clear_at_l13(s.aut[n]);
  }
  AT_L13* u = s.aut[n];
  if (!union_l13_buff(u, lower, upper, pairs)) return false;
  if (!minimize_at_l13(u, 0, p1, p2)) return false;
  // The inputs are cleared only once the union is built and minimized. The three pointers then
  // rotate: the union goes to n - 2, the old lower input to n, and the upper one stays in n - 1,
  // so later merges reuse their tables.
  clear_at_l13(lower);
  clear_at_l13(upper);
  s.aut[n - 2] = u;
  s.level[n - 2] += 1;
  s.aut[n] = lower;
  return true;
}

}  // namespace

AT_L13* build_at_l13_from_lines(FILE* file, int sep, uint32_t count, int type) {
  // A limit of 0 would read no line, which the loop below would take for the end of the file.
  if (count == 0) count = 1;
  const int info = info_of_type(type);
  plmr_own p1(new_plmr(10000));
  plmr_own p2(new_plmr(10000));
  pair_lset_own pairs(new_pair_lset(200000));
  if (!p1 || !p2 || !pairs) return nullptr;
  build_slots s;
  s.aut[0] = init_at_l13(200000);
  if (s.aut[0] == nullptr) return nullptr;
  progress("0...");
  uint32_t n = 0;
  uint64_t total = 0;
  for (;;) {
    // A binary counter of 2^32 lines uses about 34 slots; the table is a
    // hard bound all the same.
    if (n + 2 >= AT_L13_BUILD_SLOTS) {
      P_THROWF(MV_ERROR, "build_at_l13_from_lines: too many chunks\n");
      return nullptr;
    }
    if (s.aut[n] == nullptr) {
      s.aut[n] = init_at_l13(200000);
      if (s.aut[n] == nullptr) return nullptr;
    }
    int64_t got = lst_atl13(s.aut[n], file, info, sep, count, type);
    if (got < 0) return nullptr;
    // If the very first chunk is empty, slot 0 still holds the lone start state made by lst_atl13,
    // and that becomes the result.
    if (got == 0) break;  // the end of the file: an empty chunk adds nothing
    total += static_cast<uint64_t>(got);
    progress("%llu...", static_cast<unsigned long long>(total));
    if (!minimize_at_l13(s.aut[n], 0, p1.get(), p2.get())) return nullptr;
    s.level[n] = 1;
    ++n;
    // Works like a carry in binary addition. After three chunks the levels are 2, 1; the fourth
    // makes them 2, 1, 1, then 2, 2, then 3. Each word is thus merged about log2(chunks) times and
    // not once per later chunk.
    while (n >= 2 && s.level[n - 1] == s.level[n - 2]) {
      if (!merge_top(s, n, pairs.get(), p1.get(), p2.get())) return nullptr;
      --n;
    }
    if (static_cast<uint64_t>(got) < count) break;  // a short chunk ends the file
  }
  progress("done.\n");
  // Folds what is left from the top down, whatever the levels, so the smaller, later automata are
  // joined before they meet the large early one.
  while (n >= 2) {
    if (!merge_top(s, n, pairs.get(), p1.get(), p2.get())) return nullptr;
    --n;
  }
  // The spares are no longer needed: free them before the last, largest
  // minimization so that they do not add to its peak.
  for (uint32_t i = 1; i < AT_L13_BUILD_SLOTS; ++i)
    if (s.aut[i] != nullptr) {
      destroy_at_l13(s.aut[i]);
      s.aut[i] = nullptr;
    }
  pairs.reset();
  // One compaction at the end: the redirect merges leave unreachable states.
  if (!minimize_at_l13(s.aut[0], 1, p1.get(), p2.get())) return nullptr;
  AT_L13* result = s.aut[0];
  // Emptying the slot keeps the destructor of build_slots from freeing the result, which now
  // belongs to the caller.
  s.aut[0] = nullptr;
  return result;
}

// ---- automaton pool ----

at_l13_pool* new_at_l13_pool() {
  auto* p = static_cast<at_l13_pool*>(mem_calloc(sizeof(at_l13_pool)));
  if (p == nullptr) return nullptr;
  p->automata = new_d_ptr(20);
  p->in_use = new_d_string(20);
  if (p->automata == nullptr || p->in_use == nullptr) {
    free_d_ptr(p->automata);
    free_d_string(p->in_use);
    mem_free(p);
    return nullptr;
  }
  return p;
}

AT_L13* take_at_l13_from_pool(at_l13_pool* pool) {
  // One flag byte per automaton, under the same index: 1 while it is handed out, 0 when free. Free
  // ones were cleared on release, so they can be handed out at once.
  char* flags = get_d_string(pool->in_use);
  for (uint32_t i = 0; i < pool->nb; ++i)
    if (flags[i] == 0) {
      flags[i] = 1;
      return static_cast<AT_L13*>(get_d_ptr(pool->automata, i));
    }
  // Makes room for the new flag and one byte more before anything is created. With nb 19 and
  // capacity 20, 20 <= 20 holds and the string grows to 40.
  if (pool->in_use->capacity <= uint64_t{pool->nb} + 1 &&
      !resize_d_string(pool->in_use, 2 * (uint64_t{pool->nb} + 1)))
    return nullptr;
  AT_L13* a = init_at_l13(1000);
  if (a == nullptr) return nullptr;
  if (set_d_ptr(pool->automata, pool->nb, a) == nullptr) {
    destroy_at_l13(a);
    return nullptr;
  }
  // The buffer is fetched again because the resize above may have moved it, which would leave
  // flags pointing at the old one.
  get_d_string(pool->in_use)[pool->nb] = 1;
  // This is the pool's own reference, given back in free_at_l13_pool. A caller who wants the
  // automaton to outlive the pool must add one of its own.
  if (a->owner == 0) ref_take(a->refcount);
  ++pool->nb;
  return a;
}

void release_at_l13_to_pool(at_l13_pool* pool, AT_L13* aut) {
  if (aut == nullptr) return;
  // Cleared before the search, so an automaton that is not in the pool is emptied as well.
  clear_at_l13(aut);
  char* flags = get_d_string(pool->in_use);
  for (uint32_t i = 0; i < pool->nb; ++i)
    if (get_d_ptr(pool->automata, i) == aut && flags[i] == 1) {
      flags[i] = 0;
      return;
    }
}

void free_at_l13_pool(at_l13_pool* pool, int32_t owner) {
  if (pool == nullptr) return;
  // The last holder frees the pool whatever owner it passes; the owner matters only while other
  // references remain.
  if (pool->refcount < 2) {
    for (uint32_t i = 0; i < pool->nb; ++i)
      free_at_l13(static_cast<AT_L13*>(get_d_ptr(pool->automata, i)), 0);
    free_d_ptr(pool->automata);
    free_d_string(pool->in_use);
    mem_free(pool);
  } else if (owner == pool->owner) {
    ref_drop(pool->refcount);
  }
}

namespace {

// The per-thread table of get_free_at_l13; it starts with one slot and
// doubles when full.
struct free_table {
  // Starts with one slot and not zero, because doubling an empty table would never grow it.
  std::vector<AT_L13*> slots = std::vector<AT_L13*>(1, nullptr);
  ~free_table() {
    for (AT_L13* a : slots)
      if (a != nullptr) destroy_at_l13(a);
  }
};
// One table per thread, so no lock is needed. When the thread ends, its automata are destroyed
// whatever their count, so a pointer from get_free_at_l13 must not be used after that.
thread_local free_table free_automata;

}  // namespace

AT_L13* get_free_at_l13() {
  std::vector<AT_L13*>& t = free_automata.slots;
  for (AT_L13*& a : t) {
    if (a == nullptr) return a = init_at_l13(10000);
    // A count of 0 marks a free automaton. The caller has to raise the count to keep it, or the
    // next call on this thread returns the same one.
    if (a->refcount == 0) return a;
  }
  size_t old = t.size();
  t.resize(old * 2, nullptr);
  // Indexed afresh, since the resize ends the references into the vector. The first new slot is at
  // the old size: with 2 slots in use the table grows to 4 and slot 2 is filled.
  return t[old] = init_at_l13(10000);
}

void release_at_l13_to_global_pool(AT_L13* aut) {
  if (aut == nullptr) return;
  clear_at_l13(aut);
  // Setting the count to 0 is what frees the slot; the table is not searched. Other holders are
  // not considered, so nobody else may still be using the automaton.
  aut->refcount = 0;
}

// ---- numbered-dictionary builder ----

dicnum_stack* new_dicnum_stack() {
  // The zeroed block lets free_dicnum_stack tell that the names were not made yet if one of the
  // three allocations fails.
  auto* s = static_cast<dicnum_stack*>(mem_calloc(sizeof(dicnum_stack)));
  if (s == nullptr) return nullptr;
  s->automata = new_ptr_stack(20);
  s->levels = new_int_stack(20);
  s->names = new_d_strings(20);
  if (s->automata == nullptr || s->levels == nullptr || s->names == nullptr) {
    free_dicnum_stack(s);
    return nullptr;
  }
  return s;
}

namespace {

// Removes the temporary files of every depth used.
void remove_files_dicnum_stack(dicnum_stack* s) {
  // Runs to the greatest depth reached, not the current one, because a popped entry leaves its
  // file behind for the next push at that depth.
  for (uint32_t d = 0; d < s->max_depth; ++d) {
    const char* name = get_d_strings(nullptr, s->names, d);
    if (name != nullptr && name[0] != '\0') std::remove(name);
  }
  // With the depth back at 0, the next run makes new files and does not look up the names cleared
  // here.
  s->max_depth = 0;
  clear_d_strings(s->names);
}

// Empties the stack, giving memory-mode automata back to the pool (they
// belong to it) and removing the temporary files.
void reset_dicnum_stack(dicnum_stack* s, dicnum_builder* b) {
  while (!empty_ptr_stack(s->automata)) {
    auto* a = static_cast<AT_L13*>(pop_ptr_stack(s->automata));
    // In temporary-file mode the entries are null pointers, so there is nothing to give back and
    // just the files remain to be removed.
    if (a != nullptr && b != nullptr && b->pool != nullptr) release_at_l13_to_pool(b->pool, a);
  }
  clear_int_stack(s->levels);
  remove_files_dicnum_stack(s);
}

// Writes aut (106, 24, then its body) to the file of `depth`, making the
// file the first time the depth is used.
bool write_depth_file(dicnum_stack* s, uint32_t depth, const AT_L13* aut) {
  dstring_own name(new_d_string(256));
  if (!name) return false;
  FILE* f = nullptr;
  // A depth used before has its file overwritten, so the number of files follows the greatest
  // stack height and not the number of chunks.
  if (depth < s->max_depth) {
    get_d_strings(name.get(), s->names, depth);
    f = std::fopen(get_d_string(name.get()), "wb");
  } else if (make_temp_file(name.get(), &f, nullptr) == 0) {
    if (!set_d_strings(s->names, depth, get_d_string(name.get()))) {
      fclose_file(f);
      // A file whose name could not be stored would not be found by the later cleanup, so it is
      // removed here.
      std::remove(get_d_string(name.get()));
      return false;
    }
    s->max_depth = depth + 1;
  } else {
    f = nullptr;
  }
  if (f == nullptr) {
    const char* shown =
        length_d_string(name.get()) > 0 ? get_d_string(name.get()) : temp_base_dir();
    P_THROWF(MV_ERROR, "%s: cannot open temporary file for writing\n", shown);
    return false;
  }
  write_two_u32(f, BIN_OLD_HEADER, AT_L13_TAG);
  write_at_l13(f, aut);
  // The error flag of a stream stays set after a failed write, so one test covers the header and
  // the body. It must be read before the close, and the close comes first in the condition below
  // so that it happens in either case.
  int failed = ferror(f);
  if (fclose_file(f) != 0 || failed != 0) {
    P_THROWF(MV_ERROR, "%s: cannot write temporary file\n", get_d_string(name.get()));
    return false;
  }
  return true;
}

// Pushes aut with its level; in temporary-file mode it goes to the file of
// its depth and is freed (also on failure).
bool push_entry(dicnum_stack* s, AT_L13* aut, int32_t level) {
  if (s->temp != 0) {
    aut_own own(aut);
    // The height before the push is the index of the new entry and also the number of its file;
    // pop_dicnum_stack finds the same number after popping.
    uint32_t depth = depth_ptr_stack(s->automata);
    if (!write_depth_file(s, depth, aut)) return false;
    // A null pointer is pushed as a placeholder, so the height of the stack still tells which file
    // belongs to which entry.
    aut = nullptr;
  }
  uint32_t depth = depth_ptr_stack(s->automata);
  if (push_ptr_stack(s->automata, aut) != depth + 1) return false;
  if (push_int_stack(s->levels, level) != depth + 1) {
    // Undoes the first push, because both stacks must keep the same height.
    pop_ptr_stack(s->automata);
    return false;
  }
  return true;
}

bool ensure_memory_tools(dicnum_builder* b) {
  // Creates just what is absent, so it can be called again after a partial failure or after
  // set_temp_mode_dicnum_builder has freed the tools.
  if (b->long_pool == nullptr) b->long_pool = new_plmr(10000);
  if (b->short_pool == nullptr) b->short_pool = new_plmr(10000);
  if (b->pairs == nullptr) b->pairs = new_pair_lset(10000);
  return b->long_pool != nullptr && b->short_pool != nullptr && b->pairs != nullptr;
}

}  // namespace

void free_dicnum_stack(dicnum_stack* s) {
  if (s == nullptr) return;
  if (s->names != nullptr) remove_files_dicnum_stack(s);
  // Frees the stack but not the automata it points to: in memory mode these belong to the
  // builder's pool.
  free_ptr_stack(s->automata);
  free_int_stack(s->levels);
  free_d_strings(s->names, 0);
  mem_free(s);
}

AT_L13* pop_dicnum_stack(int32_t* level, dicnum_stack* s) {
  if (empty_ptr_stack(s->automata)) return nullptr;
  *level = pop_int_stack(s->levels);
  auto* a = static_cast<AT_L13*>(pop_ptr_stack(s->automata));
  // In memory mode the automaton is still marked as in use in the pool, and the caller must
  // release it there. In temporary-file mode the caller gets a newly loaded one and owns it.
  if (s->temp == 0) return a;
  uint32_t depth = depth_ptr_stack(s->automata);
  if (depth >= s->max_depth) return nullptr;
  return load_at_l13(get_d_strings(nullptr, s->names, depth));
}

int push_dicnum_stack(dicnum_stack* s, int final, dicnum_builder* b) {
  // Merges entries that push_entry has already placed. Normally it goes on while the two top
  // levels are equal: four chunks give 0,0 to 1, then 1,0, then 1,0,0 to 1,1 to 2. With final set,
  // everything is folded into one entry.
  while (depth_ptr_stack(s->automata) >= 2 &&
         (final != 0 || peek_int_stack(s->levels, 0) == peek_int_stack(s->levels, 1))) {
    int32_t top_level = 0, below_level = 0;
    if (s->temp != 0) {
      aut_own top(pop_dicnum_stack(&top_level, s));
      aut_own below(top ? pop_dicnum_stack(&below_level, s) : nullptr);
      if (!top || !below) return 0;
      aut_own u(init_at_l13(200000));
      pair_lset_own pairs(new_pair_lset(10000));
      if (!u || !pairs) return 0;
      // The later chunk first: its types win.
      if (!union_l13_buff(u.get(), top.get(), below.get(), pairs.get())) return 0;
      // The inputs and the pair set are freed before the minimization, so that just the union is
      // in memory while it runs.
      top.reset();
      below.reset();
      pairs.reset();
      if (!minimize_at_l13(u.get(), 0, nullptr, nullptr)) return 0;
      if (!push_entry(s, u.release(), top_level + 1)) return 0;
    } else {
      if (!ensure_memory_tools(b)) return 0;
      AT_L13* top = pop_dicnum_stack(&top_level, s);
      AT_L13* below = pop_dicnum_stack(&below_level, s);
      AT_L13* u = top != nullptr && below != nullptr ? take_at_l13_from_pool(b->pool) : nullptr;
      bool ok = u != nullptr && union_l13_buff(u, top, below, b->pairs) != 0;
      // Both inputs go back to the pool on success and on failure alike; the union no longer needs
      // them.
      release_at_l13_to_pool(b->pool, top);
      release_at_l13_to_pool(b->pool, below);
      // The two node pools serve every merge, so they are reset before each minimization.
      reset_plmr(b->long_pool);
      reset_plmr(b->short_pool);
      ok = ok && minimize_at_l13(u, 0, b->long_pool, b->short_pool) != 0;
      if (!ok) {
        release_at_l13_to_pool(b->pool, u);
        return 0;
      }
      // In memory mode push_entry leaves a refused automaton with its caller, so it is released
      // here; the temporary-file branch above needs no such step.
      if (!push_entry(s, u, top_level + 1)) {
        release_at_l13_to_pool(b->pool, u);
        return 0;
      }
    }
  }
  return 1;
}

dicnum_builder* new_dicnum_builder() {
  auto* b = static_cast<dicnum_builder*>(mem_calloc(sizeof(dicnum_builder)));
  if (b == nullptr) return nullptr;
  b->lines = DICNUM_DEFAULT_LINES;
  b->separator = DICNUM_DEFAULT_SEPARATOR;
  b->type = DICNUM_DEFAULT_TYPE;
  b->stack = new_dicnum_stack();
  b->pool = new_at_l13_pool();
  if (b->stack == nullptr || b->pool == nullptr || !ensure_memory_tools(b)) {
    // Owner 0 matches the zeroed owner field, so the half-built builder is really freed and not
    // ignored.
    free_dicnum_builder(b, 0);
    return nullptr;
  }
  return b;
}

void free_dicnum_builder(dicnum_builder* b, int32_t owner) {
  if (b == nullptr || owner != b->owner) return;
  if (b->refcount >= 2) {
    ref_drop(b->refcount);
    return;
  }
  if (b->file != nullptr) fclose_file(b->file);
  free_dicnum_stack(b->stack);
  free_plmr(b->long_pool);
  free_plmr(b->short_pool);
  free_pair_lset(b->pairs);
  // Freed after the stack, which merely borrows from the pool. A result of a memory-mode run goes
  // with it unless the caller raised its count.
  free_at_l13_pool(b->pool, 0);
  mem_free(b);
}

void set_separator_dicnum_builder(dicnum_builder* b, int byte) {
  // Keeps the separator in 0 to 255, so a byte passed as a negative char still works: -23 becomes
  // 233.
  b->separator = static_cast<uint32_t>(byte) & 0xFFu;
}
void set_limit_dicnum_builder(dicnum_builder* b, uint32_t lines) { b->lines = lines; }
void set_mode_dicnum_builder(dicnum_builder* b, int type) { b->type = static_cast<uint32_t>(type); }

int set_file_dicnum_builder(dicnum_builder* b, const char* path) {
  // The new file is opened before the old one is closed, so after a failure the builder still has
  // its previous input.
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return 0;
  }
  if (b->file != nullptr) fclose_file(b->file);
  b->file = f;
  return 1;
}

void set_temp_mode_dicnum_builder(dicnum_builder* b, int flag) {
  b->temp = flag != 0 ? 1 : 0;
  b->stack->temp = b->temp;
  if (b->temp != 0) {
    free_plmr(b->long_pool);
    free_plmr(b->short_pool);
    free_pair_lset(b->pairs);
    // Set to null so that ensure_memory_tools makes new ones if the builder goes back to memory
    // mode.
    b->long_pool = b->short_pool = nullptr;
    b->pairs = nullptr;
  }
}

AT_L13* run_dicnum_builder(dicnum_builder* b) {
  if (b->file == nullptr) {
    P_THROWF(MV_ERROR, "run_dicnum_builder: no input file\n");
    return nullptr;
  }
  dicnum_stack* s = b->stack;
  s->temp = b->temp;
  // Whatever happens, the stack ends empty and its files are removed.
  struct stack_guard {
    dicnum_builder* b;
    ~stack_guard() { reset_dicnum_stack(b->stack, b); }
  } guard{b};
  if (s->temp == 0 && !ensure_memory_tools(b)) return nullptr;
  const int info = info_of_type(static_cast<int>(b->type));
  // A limit of 0 would make the reader return 0 at once, as if the file were empty.
  const uint32_t lines = b->lines == 0 ? 1 : b->lines;
  const int sep = static_cast<int>(b->separator);
  progress("0...");
  uint64_t total = 0;
  for (;;) {
    AT_L13* a = s->temp != 0 ? init_at_l13(200000) : take_at_l13_from_pool(b->pool);
    if (a == nullptr) return nullptr;
    // Owns the chunk in temporary-file mode only; in memory mode the pool owns it and this stays
    // null.
    aut_own own(s->temp != 0 ? a : nullptr);
    if (!lst_tvf_atl13_buff(a, b->file, info, sep, lines, static_cast<int>(b->type))) {
      if (s->temp == 0) release_at_l13_to_pool(b->pool, a);
      break;
    }
    total += lines;
    progress("%llu...", static_cast<unsigned long long>(total));
    // Given up before the push, because in temporary-file mode push_entry frees the automaton
    // itself, even when it fails.
    own.release();
    // The chunk is pushed as a plain tree. Minimization is part of a merge, so an input that fits
    // in one chunk comes out unminimized.
    if (!push_entry(s, a, 0)) {
      if (s->temp == 0) release_at_l13_to_pool(b->pool, a);
      return nullptr;
    }
    if (!push_dicnum_stack(s, 0, b)) return nullptr;
  }
  progress("done.\n");
  if (!push_dicnum_stack(s, 1, b)) return nullptr;
  AT_L13* result = nullptr;
  if (empty_ptr_stack(s->automata)) {
    // An empty file: the automaton of no word.
    result = s->temp != 0 ? init_at_l13(1) : take_at_l13_from_pool(b->pool);
    if (result == nullptr) return nullptr;
    if (!start_tree(result)) {
      if (s->temp != 0) destroy_at_l13(result);
      return nullptr;
    }
    mark_word_tree(result);
  } else {
    int32_t level = 0;
    // Popping takes the result off the stack before the guard empties it. In memory mode it stays
    // marked as in use in the pool; in temporary-file mode it is loaded here, before the guard
    // removes the file.
    result = pop_dicnum_stack(&level, s);
    if (result == nullptr) return nullptr;
  }
  result->props->subsequential[0] = FSO_YES;
  return result;
}

// ---- line utilities ----

int mk_can_diff_line(d_string* out, const char* line, int sep1, int sep2) {
  // A separator of 0 is excluded because strchr would then find the terminator, and s + 1 would
  // lie past the text.
  const char* s = sep1 != 0 ? std::strchr(line, sep1) : nullptr;
  if (s == nullptr) {
    p_diag("%s", "error 0 mk_can_diff_line. The input lines is of incorrect type.\n");
    return 0;
  }
  const size_t key_len = static_cast<size_t>(s - line);
  const char* info = s + 1;
  size_t common = 0;
  // Counts the leading bytes that key and info share, stopping at sep2 so that it never counts as
  // shared. With ',' and '.', "mice,mouse.N" shares 1 byte and becomes "mice,3ouse.N": drop 3
  // bytes from the key, then add "ouse".
  while (common < key_len && info[common] != '\0' &&
         static_cast<unsigned char>(info[common]) != static_cast<unsigned char>(sep2) &&
         info[common] == line[common])
    ++common;
  const char sep_byte = static_cast<char>(sep1);
  cat_bytes_d_string(out, line, key_len);
  cat_bytes_d_string(out, &sep_byte, 1);
  // Nothing is written when the whole key is kept, so "chat,chat.N" becomes "chat,.N".
  if (key_len > common) cat_uint_d_string(out, static_cast<uint32_t>(key_len - common));
  cat_cstr_d_string(out, info + common);
  return 1;
}

int mk_can_diff_file(FILE* out, FILE* in, int sep1, int sep2) {
  dstring_own line(new_d_string(1024));
  dstring_own converted(new_d_string(1024));
  if (!line || !converted) return 0;
  int all = 1;
  while (fgets_d_string(line.get(), in)) {
    const char* text = get_d_string(line.get());
    if (text[0] == '\0') continue;
    // mk_can_diff_line appends to its output, so the buffer must be emptied for each line.
    clear_d_string(converted.get());
    if (mk_can_diff_line(converted.get(), text, sep1, sep2)) {
      fprintf(out, "%s\n", get_d_string(converted.get()));
    } else {
      p_diag("The input line %s has an incorrect format.\n", text);
      // A bad line is reported and left out; the other lines are still converted, and the result 0
      // tells that some were missing.
      all = 0;
    }
  }
  return all;
}

uint32_t group_lines_by_key(FILE* out, FILE* in) {
  dstring_own line(new_d_string(1024));
  if (!line) return 0;
  std::string key, infos;
  bool pending = false;
  uint32_t written = 0;
  // Writes the group collected so far. It does nothing before the first key has been read.
  auto flush = [&] {
    if (!pending) return;
    fprintf(out, "%s,%s\n", key.c_str(), infos.c_str());
    ++written;
  };
  while (fgets_d_string(line.get(), in)) {
    const char* text = get_d_string(line.get());
    const char* comma = std::strchr(text, ',');
    // A line without a comma is dropped and does not end the current group.
    if (comma == nullptr) continue;
    std::string k(text, static_cast<size_t>(comma - text));
    // Compares with the previous key only, so equal keys must be adjacent, as in a sorted file.
    // "a,1", "a,2", "b,3" give "a,1,2" and "b,3", and the result is 2.
    if (pending && k == key) {
      infos += ',';
      infos += comma + 1;
    } else {
      flush();
      key = std::move(k);
      infos = comma + 1;
      pending = true;
    }
  }
  // The last group has no following key to trigger its output.
  flush();
  return written;
}

int append_if_same_key(const char* line, d_string* out, const char* other, int sep) {
  if (sep == 0) return 0;
  const char* a = std::strchr(line, sep);
  const char* b = std::strchr(other, sep);
  // Equal key lengths are required first, so that memcmp stays inside both lines and "dog" does
  // not match "dogs".
  if (a == nullptr || b == nullptr || a - line != b - other ||
      std::memcmp(line, other, static_cast<size_t>(a - line)) != 0)
    return 0;
  // Copies from the separator on: for "dog,N" and "dog,V", out gains ",V".
  return cat_cstr_d_string(out, b) != 0 ? 1 : 0;
}

int info_words_at_l13(AT_L13* aut, FILE* file, int sep) {
  if (!start_tree(aut)) return 0;
  aut->state[0]->type = 0;
  dstring_own line(new_d_string(1024));
  if (!line) return 0;
  while (fgets_d_string(line.get(), file)) {
    const char* text = get_d_string(line.get());
    if (text[0] == '\0') continue;
    const char* s = sep != 0 ? std::strchr(text, sep) : nullptr;
    if (s == nullptr) {
      p_diag("%s", "Each line of the dictionary should be of type keySEP1info\n");
      p_diag("%s : is not of this type.\n", text);
      return 0;
    }
    // An empty info is passed over, since its path would end in state 0 and make the start state
    // final. An info that occurs again follows the same path with the same type, so it causes no
    // conflict.
    if (s[1] != '\0') add_path_tree_atl13(aut, 0, s + 1, AT_L13_WORD_TYPE);
  }
  fso_props* p = aut->props;
  p->accessible = FSO_YES;
  p->coaccessible = FSO_YES;
  p->ordered = FSO_YES;
  p->ambiguous = FSO_NO;
  p->acyclic = FSO_YES;
  // The clear in start_tree marks the automaton as minimal, which a tree with repeated endings
  // need not be, so the flag is withdrawn before the minimization.
  p->minimal = FSO_UNKNOWN;
  return minimize_at_l13(aut, 1, nullptr, nullptr);
}
