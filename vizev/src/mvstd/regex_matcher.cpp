// Compiles patterns with PCRE2 and runs searches, splits, substitutions, saving and loading on one
// regex_matcher record. Compilation goes through compile_with, which drops the held pattern, sizes
// the capture storage in prepare_pattern and ends in regex_reset. The list and substitution
// operations call begin, then loop over search and step, which pass the current match along in
// ovector and match_count. The capture readers look only at those two fields and at the uncopied
// subject, so they are valid until the next search or reset. The code unit width has to be defined
// before pcre2.h is included, because that header picks its 8-bit names from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "mvstd/regex_matcher.h"

#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <type_traits>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"

// The header forward-declares these two struct names so that its users need not include pcre2.h.
// The asserts stop the build if the library's own types stop matching them.
static_assert(std::is_same_v<pcre2_code, pcre2_real_code_8>);
static_assert(std::is_same_v<pcre2_match_data, pcre2_real_match_data_8>);

namespace {

// The library allocates through the engine's memory hooks.
void* pcre_alloc(size_t size, void*) { return mem_alloc(size); }
void pcre_release(void* block, void*) { mem_free(block); }

// Made on first use; a creation that failed (memory handler returned) is
// tried again next time rather than remembered.
std::atomic<pcre2_general_context*> shared_context{nullptr};

pcre2_general_context* general_context() {
  pcre2_general_context* c = shared_context.load(std::memory_order_acquire);
  if (c != nullptr) return c;
  c = pcre2_general_context_create(pcre_alloc, pcre_release, nullptr);
  if (c == nullptr) return nullptr;  // the library then uses its own allocator
  pcre2_general_context* expected = nullptr;
  // Two threads may both find null and create a context. The loser's exchange fails and loads the
  // winner's pointer into expected, so it frees its own context and both threads go on with the
  // same one.
  if (!shared_context.compare_exchange_strong(expected, c, std::memory_order_acq_rel)) {
    pcre2_general_context_free(c);
    return expected;
  }
  return c;
}

// Frees the compiled pattern and its match block.
void drop_pattern(regex_matcher* m) {
  if (m->pattern != nullptr) pcre2_code_free(m->pattern);
  if (m->match_data != nullptr) pcre2_match_data_free(m->match_data);
  m->pattern = nullptr;
  m->match_data = nullptr;
  // The ovector and its capacity stay, so that prepare_pattern can reuse the storage for the next
  // pattern. With both pointers null a second drop does nothing.
  m->ovector_count = 0;
}

// Sizes the capture vector and the match block for the pattern held.
// Returns false (pattern dropped) when memory ran out.
bool prepare_pattern(regex_matcher* m) {
  uint32_t groups = 0;
  pcre2_pattern_info(m->pattern, PCRE2_INFO_CAPTURECOUNT, &groups);
  // Three ints per group, the whole match counted as group 0: two capturing groups give 9. Search
  // writes start/end pairs into the first two thirds (0 to 5 here) and leaves the last third
  // alone.
  m->ovector_count = static_cast<int32_t>(3 * groups + 3);
  if (m->ovector_capacity < m->ovector_count) {
    // The old offsets are not needed, so the vector is freed before the larger one is allocated.
    // It only grows here; a pattern with fewer groups keeps the larger capacity and just lowers
    // ovector_count.
    mem_free(m->ovector);
    m->ovector =
        static_cast<int32_t*>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(m->ovector_count)));
    m->ovector_capacity = m->ovector == nullptr ? 0 : m->ovector_count;
  }
  m->match_data = pcre2_match_data_create(groups + 1, general_context());
  if (m->ovector == nullptr || m->match_data == nullptr) {
    drop_pattern(m);
    return false;
  }
  // A new pattern has matched nothing yet: every group unset. Holders of
  // compiled patterns copy and store the vector as it stands (the rule
  // symbol table does), so its bytes must be defined before any search.
  std::fill(m->ovector, m->ovector + m->ovector_count, -1);
  return true;
}

// Replaces the held pattern; of options only the REGEX_CASELESS bit counts. The source text is
// cleared first and filled only on success, so a non-empty source always belongs to the pattern
// held, which regex_save relies on. The final regex_reset runs on failure too, so no match of the
// old pattern stays readable.
int compile_with(regex_matcher* m, const char* pattern, uint32_t options) {
  drop_pattern(m);
  clear_d_string(m->error);
  clear_d_string(m->source);
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_compile_context* cc = pcre2_compile_context_create(general_context());
  m->pattern = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                             (options & REGEX_CASELESS) ? PCRE2_CASELESS : 0, &code, &offset, cc);
  if (cc != nullptr) pcre2_compile_context_free(cc);
  int ok = 0;
  if (m->pattern != nullptr) {
    // JIT where the platform has it; the interpreter otherwise.
    pcre2_jit_compile(m->pattern, PCRE2_JIT_COMPLETE);
    if (prepare_pattern(m)) {
      copy_d_string(m->source, pattern);
      m->options = options & REGEX_CASELESS;
      ok = 1;
    }
  } else {
    char text[256] = "unknown";
    // A negative result can still come with a usable message, since the library cuts a text that
    // is too long for the buffer and terminates it. Only an empty buffer is replaced by "unknown".
    if (pcre2_get_error_message(code, reinterpret_cast<PCRE2_UCHAR*>(text), sizeof text) < 0 &&
        text[0] == 0) {
      std::strcpy(text, "unknown");
    }
    sprintf_d_string(m->error, "Error \"%s\" at offset %d in pattern \"%s\".", text,
                     static_cast<int>(offset), pattern);
  }
  regex_reset(m);
  return ok;
}

// One search from `offset` with the library's options: stores the match
// count and the capture offsets; returns the match count (0: none).
int search(regex_matcher* m, uint64_t offset, uint32_t options) {
  m->match_count = 0;
  if (m->pattern == nullptr || m->subject == nullptr) return 0;
  uint64_t length = static_cast<uint64_t>(m->subject_length);
  // An offset equal to the length is allowed, because an empty match can lie at the very end. One
  // past it ends the loops: after an empty match at 3 in a 3-byte subject, step asks for 4 and
  // gets 0.
  if (offset > length) return 0;
  int rc = pcre2_match(m->pattern, reinterpret_cast<PCRE2_SPTR>(m->subject), length, offset,
                       options, m->match_data, nullptr);
  // The JIT code runs on a small stack of its own. When that overflows, the same search is
  // repeated with the interpreter, which does not use it.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(m->pattern, reinterpret_cast<PCRE2_SPTR>(m->subject), length, offset,
                     options | PCRE2_NO_JIT, m->match_data, nullptr);
  }
  // Negative codes cover "no match" as well as errors such as a reached match limit; callers see 0
  // for both.
  if (rc <= 0) return 0;
  // A capture vector given through regex_set_ovector may be smaller than
  // the pattern needs: only the groups it can hold are reported.
  int room = m->ovector_capacity / 3;
  if (rc > room) rc = room;
  if (rc <= 0) return 0;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m->match_data);
  // Only the pairs below rc are written, and later ones keep values from earlier searches, so
  // readers must check match_count first. With "(a)|(b)" over "b", rc is 3 and group 1 becomes -1,
  // -1; over "a", rc is 2 and the pair of group 2 is not touched. The casts fit because begin
  // limits the length to INT32_MAX.
  for (int i = 0; i < 2 * rc; i++) {
    m->ovector[i] = ov[i] == PCRE2_UNSET ? -1 : static_cast<int32_t>(ov[i]);
  }
  m->match_count = rc;
  return rc;
}

// The next match after the current one; empty matches advance.
int step(regex_matcher* m) {
  // Without a current match the offsets in ovector mean nothing, so a loop that has ended stays
  // ended until a new search from the start.
  if (m->match_count <= 0) return 0;
  uint64_t start = static_cast<uint32_t>(m->ovector[0]);
  uint64_t end = static_cast<uint32_t>(m->ovector[1]);
  if (end > start) return search(m, end, 0);
  // After an empty match: a non-empty match at the same place, else move on
  // by one byte.
  if (search(m, end, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) > 0) return m->match_count;
  return search(m, end + 1, 0);
}

// Starts a list operation: reset, compile when asked, set the subject.
// Returns false when there is no pattern to use.
bool begin(regex_matcher* m, const char* pattern, const char* subject, int32_t length) {
  // The subject is set only after compiling, since compile_with resets the matcher and would clear
  // it again. A pattern that fails to compile leaves none held, so the caller gets false and does
  // not fall back to the earlier pattern.
  regex_reset(m);
  if (pattern != nullptr) compile_with(m, pattern, 0);
  if (m->pattern == nullptr || subject == nullptr) return false;
  m->subject = subject;
  // Zero and negative lengths both mean a NUL-terminated subject. A positive length is taken as
  // given, so the subject may then hold zero bytes.
  if (length > 0) {
    m->subject_length = length;
  } else {
    // Lengths are 32-bit: a longer text is searched over its first 2 GiB.
    size_t n = std::strlen(subject);
    m->subject_length = n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
  }
  return true;
}

// Appends the bytes [from, to) of the subject to d.
void append_span(d_string* d, const regex_matcher* m, uint64_t from, uint64_t to) {
  if (to > from) cat_bytes_d_string(d, m->subject + from, to - from);
}

// Adds group i of the current match to list (an empty entry when unset).
void add_group(regex_matcher* m, d_strings* list, int i) {
  // Overwrites work, so a caller that builds text there must add it to its list first. The index
  // has to be below match_count; otherwise regex_capture leaves work as it was and the old text
  // would be added.
  regex_capture(m, i, m->work);
  add_d_strings(list, m->work->buf);
}

// Copies the template to out and expands its backslash sequences from the current match. Group
// texts are taken straight from the subject, so none of the matcher's work strings are touched.
void expand_template(regex_matcher* m, const char* templ, d_string* out) {
  for (const char* p = templ; *p != 0; p++) {
    if (*p != '\\') {
      add_char_d_string(out, *p);
      continue;
    }
    char next = p[1];
    if (next == 0) {
      add_char_d_string(out, '\\');
      break;
    }
    if (next >= '0' && next <= '9') {
      uint64_t n = 0;
      p++;
      // Takes all the digits that follow, so "\12" means group 12 and not group 1 followed by "2".
      // Once n reaches 1000000 further digits are skipped without being added, which keeps it from
      // overflowing.
      while (*p >= '0' && *p <= '9') {
        if (n < 1000000) n = n * 10 + static_cast<uint64_t>(*p - '0');
        p++;
      }
      // Steps back to the last digit, because the for loop advances once more.
      p--;
      if (n < static_cast<uint64_t>(m->match_count)) {
        uint32_t s = regex_capture_start(m, static_cast<int>(n));
        uint32_t e = regex_capture_end(m, static_cast<int>(n));
        if (s != MV_NONE) append_span(out, m, s, e);
      }
      continue;
    }
    // The two strings run in parallel: 't' is at index 6 of escapes, and index 6 of codes is the
    // tab byte. The terminator of escapes cannot be hit, as next is known to be non-zero here.
    const char* escapes = "\\abfnrtv";
    const char* codes = "\\\a\b\f\n\r\t\v";
    const char* hit = std::strchr(escapes, next);
    if (hit != nullptr) {
      add_char_d_string(out, codes[hit - escapes]);
    } else {
      add_char_d_string(out, '\\');
      add_char_d_string(out, next);
    }
    p++;
  }
}

// The loop shared by the template and callback substitutions.
int substitute(regex_matcher* m, const char* pattern, const char* templ, regex_callback callback,
               void* user_data, const char* subject, int32_t length, int max, d_string* d) {
  d_string* out = d != nullptr ? d : m->result;
  // The output is cleared after begin and before the check, so it is empty also when there is no
  // pattern or no subject.
  bool ok = begin(m, pattern, subject, length);
  clear_d_string(out);
  if (!ok) return 0;
  uint64_t pos = 0;
  int count = 0;
  // Each round copies the text between the previous match and this one, then the replacement. For
  // "b" with the template "[\0]" over "abc" that is "a" and "[b]", pos becomes 2, and the tail "c"
  // follows after the loop, giving "a[b]c" and a count of 1.
  for (int rc = search(m, 0, 0); rc > 0; rc = step(m)) {
    uint64_t start = static_cast<uint32_t>(m->ovector[0]);
    uint64_t end = static_cast<uint32_t>(m->ovector[1]);
    append_span(out, m, pos, start);
    if (callback != nullptr) {
      clear_d_string(m->scratch);
      // The step after this reads ovector, match_count and the subject again, so a callback must
      // not search, compile or reset with the same matcher. Reading groups with regex_capture is
      // fine, as that writes to capture or to the string passed in.
      callback(m, m->scratch, user_data);
      cat_bytes_d_string(out, m->scratch->buf, m->scratch->length);
      clear_d_string(m->scratch);
    } else {
      expand_template(m, templ, out);
    }
    pos = end;
    count++;
    // The count is at least 1 here, so a max of zero or below never equals it and all matches are
    // replaced.
    if (count == max) break;
  }
  append_span(out, m, pos, static_cast<uint64_t>(m->subject_length));
  return count;
}

// The work strings are checked once, in regex_new, and the other functions use them without a null
// test. The ovector and match block are left out because they come only with a pattern.
bool has_all_parts(const regex_matcher* m) {
  return m->error != nullptr && m->capture != nullptr && m->parts != nullptr &&
         m->work != nullptr && m->result != nullptr && m->scratch != nullptr &&
         m->source != nullptr;
}

}  // namespace

// ---- life and compilation ----

regex_matcher* regex_new(const char* pattern) {
  // The record has to start zeroed: regex_free may run on it half built, and drop_pattern and
  // prepare_pattern read the pointers and the capacity before anything has set them.
  regex_matcher* m = static_cast<regex_matcher*>(mem_calloc(sizeof(regex_matcher)));
  if (m == nullptr) return nullptr;
  m->error = new_d_string(128);
  m->capture = new_d_string(128);
  m->parts = new_d_strings_sized(8, 128);
  m->work = new_d_string(128);
  m->result = new_d_string(128);
  m->scratch = new_d_string(128);
  m->source = new_d_string(64);
  if (!has_all_parts(m)) {
    regex_free(m);
    return nullptr;
  }
  // The result is not passed on: a pattern that fails to compile still gives a matcher, and
  // regex_has_error tells the caller.
  if (pattern != nullptr) regex_compile(m, pattern);
  return m;
}

void regex_free(regex_matcher* m) {
  if (m == nullptr) return;
  drop_pattern(m);
  free_d_string(m->error);
  free_d_string(m->capture);
  if (m->parts != nullptr) free_d_strings(m->parts, m->parts->owner);
  free_d_string(m->work);
  free_d_string(m->result);
  free_d_string(m->scratch);
  free_d_string(m->source);
  mem_free(m->ovector);
  mem_free(m);
}

int regex_compile(regex_matcher* m, const char* pattern) { return compile_with(m, pattern, 0); }

int regex_compile_caseless(regex_matcher* m, const char* pattern) {
  return compile_with(m, pattern, REGEX_CASELESS);
}

// Turns "a.b*" into "a\.b.*", with "(?i)" in front when caseless. No anchors are added, so the
// text may match anywhere inside a subject. The caseless setting lives in the pattern text alone:
// regex_options gives 0, yet saving and loading keep it.
int regex_quote(regex_matcher* m, const char* text, int caseless) {
  clear_d_string(m->scratch);
  if (caseless) cat_d_string(m->scratch, "(?i)");
  for (const char* p = text; *p != 0; p++) {
    if (*p == '*') {
      cat_d_string(m->scratch, ".*");
      continue;
    }
    if (std::strchr(".^$+?{}\\[]|()", *p) != nullptr) add_char_d_string(m->scratch, '\\');
    add_char_d_string(m->scratch, *p);
  }
  // Compiling resets the work strings: keep the quoted text in scratch.
  d_string* quoted = new_copy_d_string(m->scratch->buf);
  if (quoted == nullptr) return 0;
  int ok = regex_compile(m, quoted->buf);
  copy_d_string(m->scratch, quoted->buf);
  free_d_string(quoted);
  return ok;
}

const char* regex_error(const regex_matcher* m) { return m->error->buf; }

int regex_has_error(const regex_matcher* m) {
  return m->error->length > 0 && m->error->buf[0] != 0;
}

// ---- searching ----

int regex_exec(regex_matcher* m, const char* pattern, const char* subject, int32_t length) {
  if (!begin(m, pattern, subject, length)) return 0;
  return search(m, 0, 0);
}

int regex_next(regex_matcher* m) { return step(m); }

// With "aa" over "aaa" the first match is at 0, and this finds the one at 1, where regex_next
// would continue from 2 and find nothing.
int regex_next_overlapping(regex_matcher* m) {
  if (m->match_count <= 0) return 0;
  return search(m, static_cast<uint32_t>(m->ovector[0]) + uint64_t{1}, 0);
}

int regex_match_count(const regex_matcher* m) { return m->match_count; }

uint32_t regex_capture_start(const regex_matcher* m, int i) {
  if (i < 0 || i >= m->match_count || m->ovector[2 * i] < 0) return MV_NONE;
  return static_cast<uint32_t>(m->ovector[2 * i]);
}

uint32_t regex_capture_end(const regex_matcher* m, int i) {
  // Tests the start offset for the end as well, since the library leaves both offsets of a group
  // unset together.
  if (i < 0 || i >= m->match_count || m->ovector[2 * i] < 0) return MV_NONE;
  return static_cast<uint32_t>(m->ovector[2 * i + 1]);
}

char* regex_capture(regex_matcher* m, int i, d_string* d) {
  // An index out of range returns before anything is cleared, so d keeps its old text. A group
  // that is in range but unset does empty it.
  if (i < 0 || i >= m->match_count) return nullptr;
  d_string* out = d != nullptr ? d : m->capture;
  clear_d_string(out);
  uint32_t s = regex_capture_start(m, i);
  if (s != MV_NONE) append_span(out, m, s, regex_capture_end(m, i));
  return out->buf;
}

uint32_t regex_group_number(const regex_matcher* m, const char* name) {
  if (m->pattern == nullptr || name == nullptr) return MV_NONE;
  int n = pcre2_substring_number_from_name(m->pattern, reinterpret_cast<PCRE2_SPTR>(name));
  // The library's error codes are negative. They cover an unknown name and also a name shared by
  // several groups, which has no single number.
  return n < 0 ? MV_NONE : static_cast<uint32_t>(n);
}

// Pattern, source, options and error text stay. The error must survive because compile_with writes
// its message before it calls this.
void regex_reset(regex_matcher* m) {
  m->subject = nullptr;
  m->subject_length = 0;
  m->match_count = 0;
  clear_d_string(m->capture);
  clear_d_strings(m->parts);
  clear_d_string(m->work);
  clear_d_string(m->result);
  clear_d_string(m->scratch);
}

// ---- lists ----

int regex_all_captures(regex_matcher* m, const char* pattern, const char* subject, int32_t length,
                       d_strings* list) {
  d_strings* out = list != nullptr ? list : m->parts;
  bool ok = begin(m, pattern, subject, length);
  clear_d_strings(out);
  if (!ok) return 0;
  for (int rc = search(m, 0, 0); rc > 0; rc = step(m)) {
    // rc is one more than the highest group that took part, so it can differ from match to match.
    // "(\w)(\d)?" over "a1b" gives "a" and "1" for the first match, then just "b" for the second,
    // where rc is 2: three entries in all.
    if (rc == 1) {
      add_group(m, out, 0);
    } else {
      for (int i = 1; i < rc; i++) add_group(m, out, i);
    }
  }
  return static_cast<int>(count_d_strings(out));
}

int regex_split(regex_matcher* m, const char* pattern, const char* subject, int32_t length, int max,
                d_strings* list) {
  d_strings* out = list != nullptr ? list : m->parts;
  bool ok = begin(m, pattern, subject, length);
  clear_d_strings(out);
  if (!ok) return 0;
  uint64_t pos = 0;
  int matches = 0;
  // An empty match splits as well: an empty pattern over "ab" matches at 0, 1 and 2 and gives "",
  // "a", "b" and the empty rest. With groups, "(,)" over "a,b" gives "a", "," and "b".
  for (int rc = search(m, 0, 0); rc > 0; rc = step(m)) {
    uint64_t start = static_cast<uint32_t>(m->ovector[0]);
    clear_d_string(m->work);
    append_span(m->work, m, pos, start);
    // Has to come before the groups are added, because add_group reuses work.
    add_d_strings(out, m->work->buf);
    for (int i = 1; i < rc; i++) add_group(m, out, i);
    pos = static_cast<uint32_t>(m->ovector[1]);
    if (++matches == max) break;
  }
  clear_d_string(m->work);
  append_span(m->work, m, pos, static_cast<uint64_t>(m->subject_length));
  add_d_strings(out, m->work->buf);
  return static_cast<int>(count_d_strings(out));
}

int regex_split_count(const regex_matcher* m) {
  // Counts the matcher's own list only; entries that went to a list given by the caller do not
  // show here.
  return static_cast<int>(count_d_strings(m->parts));
}

char* regex_split_part(regex_matcher* m, int i, d_string* d) {
  // A negative index becomes the first one past the end and is then treated like any other index
  // beyond the list.
  if (i < 0) i = static_cast<int>(count_d_strings(m->parts));
  return get_d_strings(d, m->parts, static_cast<uint32_t>(i));
}

// ---- substitution ----

int regex_substitute(regex_matcher* m, const char* pattern, const char* templ, const char* subject,
                     int32_t length, int max, d_string* d) {
  // A null template acts as an empty one, so the matches are removed.
  return substitute(m, pattern, templ != nullptr ? templ : "", nullptr, nullptr, subject, length,
                    max, d);
}

char* regex_replace(regex_matcher* m, const char* pattern, const char* templ, const char* subject,
                    int32_t length, int max, d_string* d) {
  regex_substitute(m, pattern, templ, subject, length, max, d);
  // Null stands for a missing or failed pattern only. A null subject with a pattern held gives an
  // empty text.
  if (m->pattern == nullptr) return nullptr;
  return (d != nullptr ? d : m->result)->buf;
}

int regex_substitute_with(regex_matcher* m, const char* pattern, regex_callback callback,
                          void* user_data, const char* subject, int32_t length, int max,
                          d_string* d) {
  // The shared loop takes a null callback as the sign to expand the template, which would be null
  // here, so this case goes through the template version with an empty one.
  if (callback == nullptr) return regex_substitute(m, pattern, "", subject, length, max, d);
  return substitute(m, pattern, nullptr, callback, user_data, subject, length, max, d);
}

char* regex_replace_with(regex_matcher* m, const char* pattern, regex_callback callback,
                         void* user_data, const char* subject, int32_t length, int max,
                         d_string* d) {
  regex_substitute_with(m, pattern, callback, user_data, subject, length, max, d);
  if (m->pattern == nullptr) return nullptr;
  return (d != nullptr ? d : m->result)->buf;
}

// ---- files ----

int regex_save(regex_matcher* m, FILE* fp) {
  // An empty pattern compiles and searches but is refused here too, in line with regex_load, which
  // rejects a length of 0.
  if (m->pattern == nullptr || m->source->length == 0) {
    copy_d_string(m->error, "You can only save a matcher which has a pattern.");
    return 0;
  }
  // The order is fixed by regex_load: version, options, text length, the text without its
  // terminator, then the capture vector count. For "(a)b" those are 1, 0, 4, the four characters
  // and 6.
  write_u32(fp, REGEX_FILE_VERSION);
  write_u32(fp, m->options);
  write_u32(fp, static_cast<uint32_t>(m->source->length));
  fwrite_big(m->source->buf, 1, m->source->length, fp);
  write_u32(fp, static_cast<uint32_t>(m->ovector_count));
  return 1;
}

int regex_save_file(regex_matcher* m, const char* path) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    sprintf_d_string(m->error, "Cannot open file \"%s\".", path);
    return 0;
  }
  const int ok = regex_save(m, out.stream());
  return out.commit() && ok ? 1 : 0;
}

regex_matcher* regex_load(FILE* fp) {
  regex_matcher* m = regex_new(nullptr);
  if (m == nullptr) return nullptr;
  stream_reader r = make_stream_reader(fp);
  uint32_t version = 0;
  if (!sr_read_u32(&r, &version)) {
    copy_d_string(m->error, "Bad saved matcher: the file is truncated.");
    return m;
  }
  if (version != REGEX_FILE_VERSION) {
    sprintf_d_string(m->error, "Version %d file is not supported.", static_cast<int>(version));
    return m;
  }
  uint32_t options = 0, length = 0, ovector_count = 0;
  if (!sr_read_u32(&r, &options) || !sr_read_u32(&r, &length)) {
    copy_d_string(m->error, "Bad saved matcher: the file is truncated.");
    return m;
  }
  if ((options & ~REGEX_CASELESS) != 0) {
    sprintf_d_string(m->error, "Bad saved matcher: unknown options %u.", options);
    return m;
  }
  // The length comes from the file, so it is checked before a buffer of that size is allocated.
  if (length == 0 || length > REGEX_MAX_SAVED_PATTERN || !sr_check_count(&r, length, 1)) {
    sprintf_d_string(m->error, "Bad saved matcher: bad pattern length %u.", length);
    return m;
  }
  d_string* text = new_d_string(length);
  if (text == nullptr) return m;
  if (!sr_read_bytes(&r, text->buf, length) || !sr_read_u32(&r, &ovector_count)) {
    free_d_string(text);
    copy_d_string(m->error, "Bad saved matcher: the file is truncated.");
    return m;
  }
  text->buf[length] = 0;
  text->length = length;
  // The pattern is compiled up to its first zero byte, so one inside the text would silently
  // shorten it.
  if (std::memchr(text->buf, 0, length) != nullptr) {
    free_d_string(text);
    copy_d_string(m->error, "Bad saved matcher: the pattern holds a zero byte.");
    return m;
  }
  if (!compile_with(m, text->buf, options)) {
    // The message is copied first because it is about to be formatted into the same string it is
    // read from.
    d_string* why = new_copy_d_string(m->error->buf);
    sprintf_d_string(m->error, "Bad saved matcher: %s", why != nullptr ? why->buf : "");
    free_d_string(why);
  } else if (ovector_count != static_cast<uint32_t>(m->ovector_count)) {
    drop_pattern(m);
    clear_d_string(m->source);
    sprintf_d_string(m->error, "Bad saved matcher: capture vector of %u ints for %d.",
                     ovector_count, m->ovector_count);
  }
  free_d_string(text);
  return m;
}

regex_matcher* regex_load_file(const char* path) {
  FILE* fp = std::fopen(path, "rb");
  if (fp == nullptr) {
    regex_matcher* m = regex_new(nullptr);
    if (m != nullptr) sprintf_d_string(m->error, "Cannot open file \"%s\".", path);
    return m;
  }
  regex_matcher* m = regex_load(fp);
  fclose_file(fp);
  return m;
}

// ---- stack ----

regex_stack* new_regex_stack() {
  regex_stack* s = static_cast<regex_stack*>(mem_calloc(sizeof(regex_stack)));
  if (s == nullptr) return nullptr;
  s->matchers = new_d_ptr(8);
  if (s->matchers == nullptr) {
    mem_free(s);
    return nullptr;
  }
  return s;
}

int push_regex_stack(regex_stack* s, regex_matcher* m) {
  // The count rises only after the store has worked, so a failed push leaves the stack as it was
  // and the matcher with the caller.
  if (set_d_ptr(s->matchers, static_cast<uint32_t>(s->count), m) == nullptr) return 0;
  s->count++;
  return 1;
}

regex_matcher* pop_regex_stack(regex_stack* s) {
  // An empty stack hands out a new matcher, so the caller gets one to use either way. A matcher
  // taken from the stack is not reset and still holds its pattern and last match.
  if (s->count <= 0) return regex_new(nullptr);
  s->count--;
  regex_matcher* m =
      static_cast<regex_matcher*>(get_d_ptr(s->matchers, static_cast<uint32_t>(s->count)));
  // The slot is emptied because the matcher now belongs to the caller.
  set_d_ptr(s->matchers, static_cast<uint32_t>(s->count), nullptr);
  return m;
}

void free_regex_stack(regex_stack* s) {
  if (s == nullptr) return;
  for (int32_t i = 0; i < s->count; i++) {
    regex_free(static_cast<regex_matcher*>(get_d_ptr(s->matchers, static_cast<uint32_t>(i))));
  }
  free_d_ptr(s->matchers);
  mem_free(s);
}

// ---- accessors ----

pcre2_real_code_8* regex_pattern(const regex_matcher* m) { return m->pattern; }

void regex_set_pattern(regex_matcher* m, pcre2_real_code_8* p) {
  // Frees the held pattern before p is stored, so p must be a different one. From here p belongs
  // to the matcher, and prepare_pattern frees it when memory runs out.
  drop_pattern(m);
  clear_d_string(m->source);
  m->options = 0;
  m->match_count = 0;
  if (p == nullptr) return;
  m->pattern = p;
  uint32_t caseless = 0;
  uint32_t all = 0;
  // This reports the options given at compile time, so a "(?i)" inside the pattern text does not
  // count as caseless here.
  if (pcre2_pattern_info(p, PCRE2_INFO_ARGOPTIONS, &all) == 0 && (all & PCRE2_CASELESS))
    caseless = 1;
  m->options = caseless;
  prepare_pattern(m);
}

int32_t regex_ovector_count(const regex_matcher* m) { return m->ovector_count; }

// Changes the stored number alone: search limits itself by ovector_capacity, while regex_save
// writes this count to the file.
void regex_set_ovector_count(regex_matcher* m, int32_t n) { m->ovector_count = n; }

int32_t* regex_ovector(const regex_matcher* m) { return m->ovector; }

void regex_set_ovector(regex_matcher* m, int32_t* v) {
  if (v != m->ovector) mem_free(m->ovector);
  m->ovector = v;
  // For any other vector the old capacity stays in force until regex_set_ovector_capacity is
  // called, which has to happen before the next search, as search trusts that number when it
  // writes.
  if (v == nullptr) m->ovector_capacity = 0;
}

// Search reports at most n / 3 groups: with a capacity of 3 and a pattern of two groups, only the
// whole match is stored and the match count is 1. Below 3 every search gives 0.
void regex_set_ovector_capacity(regex_matcher* m, int32_t n) { m->ovector_capacity = n; }

uint64_t regex_compiled_size(const pcre2_real_code_8* p) {
  if (p == nullptr) return 0;
  size_t size = 0;
  pcre2_pattern_info(p, PCRE2_INFO_SIZE, &size);
  return size;
}

uint32_t regex_options(const regex_matcher* m) { return m->options; }
