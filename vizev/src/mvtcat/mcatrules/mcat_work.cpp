// The match list of the concept pattern matcher.
#include "mvtcat/mcatrules/mcat_work.h"

#include <cstring>
#include <string>

#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/sentence.h"

namespace {

using list_own = owner_ptr<mcat_work, free_mcat_work>;

// Writes text and a zero byte at *length of buf; the offset written, or
// MV_NONE when the buffer could not grow.
uint32_t append_text(d_string* buf, uint32_t* length, const char* text, size_t n) {
  // The start is read before any write and *length moves only after both succeed, so a failed
  // append leaves the used length as it was and the next append writes over the partial bytes.
  // With *length 6 and a text of 2 bytes, the bytes go to 6 and 7, the zero to 8, *length becomes
  // 9 and 6 is returned.
  const uint32_t at = *length;
  if (!set_bytes_at_d_string(buf, at, text, n)) return MV_NONE;
  // n leaves out the closing zero, so it is written here; text_at hands out bare pointers and its
  // callers depend on this byte to find the end.
  if (set_char_d_string(buf, at + n, 0) == nullptr) return MV_NONE;
  *length = static_cast<uint32_t>(at + n + 1);
  return at;
}

// The zero-ended text at offset off of buf (empty beyond its used length).
const char* text_at(const d_string* buf, int32_t off, uint32_t used) {
  // The limit is the used length, not the buffer's room, because clearing the list leaves the
  // bytes of the former text in place.
  if (off < 0 || static_cast<uint32_t>(off) >= used) return "";
  return buf->buf + off;
}

// Walks the pattern list of match i from its offset to the end mark, for both the short-name and
// the full-name getter.
uint32_t names_of(d_string* out, uint32_t i, const mcat_work* list, const tx_data* data,
                  bool full) {
  clear_d_string(out);
  const int32_t off = get_d_int(list->pattern_list_offsets, i);
  // MV_NONE marks a match added without a pattern; out is already cleared, so the caller gets an
  // empty text and 0.
  if (static_cast<uint32_t>(off) == MV_NONE) return 0;
  uint32_t count = 0;
  // The used length bounds the walk as well as MV_END, so it cannot run on into numbers left over
  // from an earlier text.
  for (uint32_t k = static_cast<uint32_t>(off); k < list->pattern_list_length; ++k) {
    const auto p = static_cast<uint32_t>(get_d_int(list->pattern_lists, k));
    if (p == MV_END) break;
    // The skipped number is not counted, which keeps the result equal to the number of names in
    // out.
    if (p >= data->nb_patterns) continue;
    const char* name = nullptr;
    // A pattern without a full name falls back to its short name.
    if (full) name = pattern_full_name_tx_data(p, data);
    if (name == nullptr) name = pattern_name_tx_data(p, data);
    // The + 1 copies the closing zero too: names "a" and "bc" give the bytes a, 0, b, c, 0 and a
    // count of 2. When an append fails, the count covers the names appended before it.
    if (!cat_bytes_d_string(out, name, std::strlen(name) + 1)) break;
    ++count;
  }
  return count;
}

}  // namespace

mcat_work* new_mcat_work() {
  list_own l(static_cast<mcat_work*>(mem_calloc(sizeof(mcat_work))));
  if (!l) return nullptr;
  l->text = new_d_string(10000);
  l->sentence_ = new_sentence();
  l->token_spans = new_d_int(1000);
  l->byte_spans = new_d_int(1000);
  l->match_text_offsets = new_d_int(1000);
  l->match_texts = new_d_string(1000);
  l->pattern_lists = new_d_int(1000);
  l->pattern_list_offsets = new_d_int(100);
  l->analysis_offsets = new_d_int(1000);
  l->analysis_texts = new_d_string(1000);
  l->info_offsets = new_d_int(1000);
  l->info_texts = new_d_string(1000);
  l->pairs = new_d_strings(1000);
  // All allocations are tested together; on a null return the owner pointer passes the partly
  // filled record to free_mcat_work.
  if (!l->text || !l->sentence_ || !l->token_spans || !l->byte_spans || !l->match_text_offsets ||
      !l->match_texts || !l->pattern_lists || !l->pattern_list_offsets || !l->analysis_offsets ||
      !l->analysis_texts || !l->info_offsets || !l->info_texts || !l->pairs)
    return nullptr;
  return l.release();
}

void free_mcat_work(mcat_work* l, int32_t owner) {
  if (l == nullptr || !ref_release_owned(l->refcount, l->owner, owner)) return;
  free_d_string(l->text);
  // The tokens are released through the tokenizer, which the list merely borrows, so the tokenizer
  // has to outlive the list.
  if (l->sentence_ != nullptr) free_sentence(l->sentence_, l->tokenizer, owner);
  free_d_int(l->token_spans);
  free_d_int(l->byte_spans);
  free_d_int(l->match_text_offsets);
  free_d_string(l->match_texts);
  free_d_int(l->pattern_lists);
  free_d_int(l->pattern_list_offsets);
  free_d_int(l->analysis_offsets);
  free_d_string(l->analysis_texts);
  free_d_int(l->info_offsets);
  free_d_string(l->info_texts);
  free_d_strings(l->pairs, owner);
  mem_free(l);
}

// Resets lengths and counts alone. Old offsets and bytes stay until new matches overwrite them
// from index 0, and text, sentence_, tokenizer and condition_matched keep their values.
void clear_mcat_work(mcat_work* l) {
  l->match_text_length = 0;
  l->match_count = 0;
  l->analysis_length = 0;
  l->pattern_list_length = 0;
  l->pair_count = 0;
  l->info_length = 0;
  l->tagged = 0;
  l->token_count = 0;
}

// Fills the slots of index r, one past the current matches, and raises match_count as the last
// step. A failure midway therefore leaves the visible matches unchanged, though texts already
// appended keep their room in the shared buffers until the next clear.
uint32_t add_match_mcat_work(mcat_work* l, int32_t first_token, int32_t last_token,
                             int32_t first_byte, int32_t last_byte, uint32_t pattern,
                             const char* matched_text, const char* analysis, const char* info) {
  const uint32_t r = l->match_count;
  // Two slots per match: match 3 has its first values at 6 and its last values at 7.
  if (set_d_int(l->token_spans, 2 * r, first_token) == nullptr ||
      set_d_int(l->token_spans, 2 * r + 1, last_token) == nullptr ||
      set_d_int(l->byte_spans, 2 * r, first_byte) == nullptr ||
      set_d_int(l->byte_spans, 2 * r + 1, last_byte) == nullptr)
    return MV_NONE;
  const uint32_t text_at_ =
      append_text(l->match_texts, &l->match_text_length, matched_text, std::strlen(matched_text));
  if (text_at_ == MV_NONE ||
      set_d_int(l->match_text_offsets, r, static_cast<int32_t>(text_at_)) == nullptr)
    return MV_NONE;
  if (pattern == MV_NONE) {
    // The mark must be written even though there is no list, since the slot may still hold an
    // offset from before the last clear.
    if (set_d_int(l->pattern_list_offsets, r, static_cast<int32_t>(MV_NONE)) == nullptr)
      return MV_NONE;
  } else {
    // One pattern takes two slots. With 4 slots in use, pattern 7 goes to slot 4, MV_END to slot
    // 5, the match's offset is 4 and the used length becomes 6.
    const uint32_t at = l->pattern_list_length;
    if (set_d_int(l->pattern_lists, at, static_cast<int32_t>(pattern)) == nullptr ||
        set_d_int(l->pattern_lists, at + 1, static_cast<int32_t>(MV_END)) == nullptr ||
        set_d_int(l->pattern_list_offsets, r, static_cast<int32_t>(at)) == nullptr)
      return MV_NONE;
    l->pattern_list_length = at + 2;
  }
  // A null analysis is stored as an empty text of one zero byte, so the match still gets an offset
  // of its own.
  const char* a = analysis != nullptr ? analysis : "";
  const uint32_t analysis_at =
      append_text(l->analysis_texts, &l->analysis_length, a, std::strlen(a));
  if (analysis_at == MV_NONE ||
      set_d_int(l->analysis_offsets, r, static_cast<int32_t>(analysis_at)) == nullptr)
    return MV_NONE;
  // In the information text "\c" stands for a comma.
  std::string rewritten;
  for (const char* p = info != nullptr ? info : ""; *p != 0; ++p) {
    // At the last character p[1] is the closing zero, so a lone backslash at the end is copied as
    // it stands, as is a backslash before another letter. "red\cblue" becomes "red,blue"; the
    // extra step passes over the c.
    if (p[0] == '\\' && p[1] == 'c') {
      rewritten += ',';
      ++p;
    } else {
      rewritten += *p;
    }
  }
  const uint32_t info_at =
      append_text(l->info_texts, &l->info_length, rewritten.data(), rewritten.size());
  if (info_at == MV_NONE || set_d_int(l->info_offsets, r, static_cast<int32_t>(info_at)) == nullptr)
    return MV_NONE;
  l->match_count = r + 1;
  return r;
}

uint32_t get_match_count_mcat_work(const mcat_work* l) { return l->match_count; }
int32_t get_match_first_token_mcat_work(uint32_t i, const mcat_work* l) {
  return get_d_int(l->token_spans, 2 * i);
}
int32_t get_match_last_token_mcat_work(uint32_t i, const mcat_work* l) {
  return get_d_int(l->token_spans, 2 * i + 1);
}
int32_t get_match_first_byte_mcat_work(uint32_t i, const mcat_work* l) {
  return get_d_int(l->byte_spans, 2 * i);
}
int32_t get_match_last_byte_mcat_work(uint32_t i, const mcat_work* l) {
  return get_d_int(l->byte_spans, 2 * i + 1);
}

// The pointer leads into the shared buffer, which later appends write to and may grow; use the
// copying getter to keep the text across them.
const char* match_text_at_mcat_work(uint32_t i, const mcat_work* l) {
  return text_at(l->match_texts, get_d_int(l->match_text_offsets, i), l->match_text_length);
}
const char* match_info_at_mcat_work(uint32_t i, const mcat_work* l) {
  return text_at(l->info_texts, get_d_int(l->info_offsets, i), l->info_length);
}
const char* match_analysis_at_mcat_work(uint32_t i, const mcat_work* l) {
  return text_at(l->analysis_texts, get_d_int(l->analysis_offsets, i), l->analysis_length);
}

int get_match_text_mcat_work(d_string* out, uint32_t i, const mcat_work* l) {
  copy_d_string(out, match_text_at_mcat_work(i, l));
  return 1;
}
int get_match_analysis_mcat_work(d_string* out, uint32_t i, const mcat_work* l) {
  copy_d_string(out, match_analysis_at_mcat_work(i, l));
  return 1;
}
int get_match_info_mcat_work(d_string* out, uint32_t i, const mcat_work* l) {
  copy_d_string(out, match_info_at_mcat_work(i, l));
  return 1;
}

// The former text stays in the buffer and just the offset is redirected. If the append fails,
// match i keeps its old analysis.
void set_match_analysis_mcat_work(mcat_work* l, uint32_t i, const char* text) {
  const char* t = text != nullptr ? text : "";
  const uint32_t at = append_text(l->analysis_texts, &l->analysis_length, t, std::strlen(t));
  if (at != MV_NONE) set_d_int(l->analysis_offsets, i, static_cast<int32_t>(at));
}

// numbers must end with MV_END. The list is copied behind the used part, and length and offset
// change only once it is complete, so match i keeps its old list on an early return. With 6 slots
// in use, {3, 4, MV_END} fills slots 6 to 8, the length becomes 9 and the offset 6.
void set_match_patterns_mcat_work(mcat_work* l, uint32_t i, const int32_t* numbers) {
  const uint32_t start = l->pattern_list_length;
  uint32_t at = start;
  for (; static_cast<uint32_t>(*numbers) != MV_END; ++numbers)
    if (set_d_int(l->pattern_lists, at++, *numbers) == nullptr) return;
  if (set_d_int(l->pattern_lists, at++, static_cast<int32_t>(MV_END)) == nullptr) return;
  l->pattern_list_length = at;
  set_d_int(l->pattern_list_offsets, i, static_cast<int32_t>(start));
}

uint32_t get_first_pattern_mcat_work(uint32_t i, const mcat_work* l) {
  const int32_t off = get_d_int(l->pattern_list_offsets, i);
  if (static_cast<uint32_t>(off) == MV_NONE || static_cast<uint32_t>(off) >= l->pattern_list_length)
    return MV_NONE;
  const auto p = static_cast<uint32_t>(get_d_int(l->pattern_lists, static_cast<uint32_t>(off)));
  // A list holding nothing but its end mark counts as no list.
  return p == MV_END ? MV_NONE : p;
}

uint32_t get_match_names_mcat_work(d_string* out, uint32_t i, const mcat_work* l,
                                   const tx_data* data) {
  return names_of(out, i, l, data, false);
}
uint32_t get_match_full_names_mcat_work(d_string* out, uint32_t i, const mcat_work* l,
                                        const tx_data* data) {
  return names_of(out, i, l, data, true);
}

// The count rises after both halves are stored; if the second fails, the next pair overwrites the
// first half.
void add_pair_mcat_work(mcat_work* l, const char* first, const char* second) {
  if (!set_d_strings(l->pairs, 2 * l->pair_count, first) ||
      !set_d_strings(l->pairs, 2 * l->pair_count + 1, second))
    return;
  l->pair_count++;
}

int get_match_key_mcat_work(d_string* out, uint32_t i, const mcat_work* l,
                            const tx_context* options, const tx_data* holder) {
  const char* text = match_text_at_mcat_work(i, l);
  // Equal first and last token means a match of one token; longer matches are keyed by their text,
  // as are matches without options or a dictionary.
  const bool lemma = holder != nullptr && holder->mdic_ != nullptr && options != nullptr &&
                     options->option_c != 0 &&
                     get_match_first_token_mcat_work(i, l) == get_match_last_token_mcat_work(i, l);
  if (lemma && lookup_word_mdic(out, text, holder->mdic_) != 0) {
    // The answer is cut at its first colon, so "go:x" gives "go"; an answer without a colon is
    // kept whole.
    if (char* colon = std::strchr(get_d_string(out), ':')) {
      *colon = 0;
      // The zero byte ends the text for C string readers, but the stored length has to be
      // shortened separately.
      set_length_d_string(out, static_cast<uint64_t>(colon - get_d_string(out)));
    }
  } else {
    copy_d_string(out, text);
  }
  // Works in place and keeps the length; bytes outside A to Z, such as those of multibyte UTF-8
  // letters, are left alone.
  for (char* p = get_d_string(out); *p != 0; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return 1;
}

int get_pair_mcat_work(d_string* first, d_string* second, const mcat_work* l, uint32_t k) {
  if (k >= l->pair_count) return 0;
  get_d_strings(first, l->pairs, 2 * k);
  get_d_strings(second, l->pairs, 2 * k + 1);
  return 1;
}

void print_mcat_work(FILE* stream, const mcat_work* l, const tx_context* c, const tx_data* data) {
  std::fprintf(stream, "%s\n", get_d_string(l->text));
  if (c->print_count)
    std::fprintf(stream, "RESULT: %d matches.\n", static_cast<int>(l->match_count));
  // One buffer serves all matches; if it cannot be made, the names are left out and the rest is
  // still printed.
  std::unique_ptr<d_string, free_fn<free_d_string>> names(new_d_string(64));
  for (uint32_t j = 0; j < l->match_count; ++j) {
    if (c->print_names && names) {
      get_match_names_mcat_work(names.get(), j, l, data);
      std::fprintf(stream, "<%s>", get_d_string(names.get()));
    }
    // The order is first token, first byte, last token, last byte: a match on token 2 at bytes 7
    // to 12 prints as "[2(7)-2(12)] ".
    if (c->print_positions)
      std::fprintf(stream, "[%d(%d)-%d(%d)] ", get_match_first_token_mcat_work(j, l),
                   get_match_first_byte_mcat_work(j, l), get_match_last_token_mcat_work(j, l),
                   get_match_last_byte_mcat_work(j, l));
    if (c->print_text) std::fprintf(stream, "/%s/ ", match_text_at_mcat_work(j, l));
    if (c->analysis) std::fprintf(stream, "ANALYSIS={%s}", match_analysis_at_mcat_work(j, l));
    // The information text has no switch, so each match yields a line even with the other parts
    // turned off.
    std::fprintf(stream, " INFO={%s}\n", match_info_at_mcat_work(j, l));
  }
}

void dump_mcat_work(const mcat_work* l, const tx_context* c, const tx_data* data) {
  print_mcat_work(stdout, l, c, data);
}

void noop_mcat_work() {}
