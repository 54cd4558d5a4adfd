/*
 * Matches a text against the components of one matcher, and reads and writes that matcher as a
 * versioned file. match_mcat_matcher tokenizes the text once and writes two token texts into the
 * work area, one with case kept and one folded, with maps from byte position to token number. The
 * components then run on the text that suits them, and the maps turn their positions into token
 * and character spans, which are appended to the caller's arrays. The next match call overwrites
 * the texts and maps, so a work area can serve one call at a time.
 */
#include "mvtcat/catmatch/mcat_matcher.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "mvcjk/c_mdic.h"
#include "mvcl/classifier.h"
#include "mvcl/clmatcher.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_numeric_matcher.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"
#include "mvuni/uni_punc_mapping.h"

namespace {

// Hands free_mcat_matcher the matcher's own owner, since a different owner would make it return
// without freeing. The reader relies on this to drop a partly read matcher on its early returns.
struct matcher_free {
  void operator()(mcat_matcher* m) const { free_mcat_matcher(m, m->owner); }
};
using matcher_own = std::unique_ptr<mcat_matcher, matcher_free>;

// ---- folding ----

uint8_t latin1_lower(uint8_t b) {
  if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) return static_cast<uint8_t>(b + 0x20);
  return b;
}

// Length of the UTF-8 sequence that starts with lead byte b (1 for a byte
// that cannot start one).
size_t sequence_length(uint8_t b) {
  // 0xC0 and 0xC1 could start only overlong forms, and bytes from 0xF5 up lie beyond U+10FFFF, so
  // they count as 1, as continuation bytes do.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}

// A complete sequence of n bytes at p (continuation bytes present).
bool complete(const uint8_t* p, size_t avail, size_t n) {
  // The length test comes first so that the loop does not read past the bytes that are left.
  if (n > avail) return false;
  for (size_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return false;
  return true;
}

// Folds the character at p (avail bytes left) into out; returns the bytes
// consumed. Only complete known capitals change; U+00D7 and U+00DF stay.
size_t fold_one(const uint8_t* p, size_t avail, uint8_t out[4], size_t* out_len) {
  const uint8_t b = p[0];
  if (b < 0x80) {
    out[0] = latin1_lower(b);
    *out_len = 1;
    return 1;
  }
  const size_t n = sequence_length(b);
  // A broken sequence passes through one byte at a time, so the caller's loop still moves forward
  // and no byte is lost.
  if (n == 1 || !complete(p, avail, n)) {
    out[0] = b;
    *out_len = 1;
    return 1;
  }
  memcpy(out, p, n);
  *out_len = n;
  if (n == 2) {
    const uint8_t c = p[1];
    // Cyrillic U+0410 to U+041F keep their lead byte: D0 90 becomes D0 B0, which is U+0430.
    if (b == 0xD0 && c >= 0x90 && c <= 0x9F) {
      out[1] = static_cast<uint8_t>(c + 0x20);
    } else if (b == 0xD0 && c >= 0xA0 && c <= 0xAF) {
      // The small forms of U+0420 to U+042F lie under the next lead byte: D0 A0 becomes D1 80,
      // which is U+0440.
      out[0] = 0xD1;
      out[1] = static_cast<uint8_t>(c - 0x20);
    } else if (b == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97) {
      // Latin capitals U+00C0 to U+00DE: C3 89 becomes C3 A9, which is U+00E9.
      out[1] = static_cast<uint8_t>(c + 0x20);
    }
  }
  return n;
}

// Decodes at most three bytes of UTF-8 at p; returns the length (0 when the
// bytes are not such a character).
size_t decode3(const uint8_t* p, size_t avail, uint32_t* cp) {
  const uint8_t b = p[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  const size_t n = sequence_length(b);
  // Four-byte characters are refused here, so callers see code points of at most 16 bits, the
  // range that encode can write. For E2 82 AC the parts are 2 << 12, 2 << 6 and 0x2C, together
  // U+20AC.
  if (n > 3 || n == 1 || !complete(p, avail, n)) return 0;
  *cp = n == 2 ? (b & 0x1Fu) << 6 | (p[1] & 0x3Fu)
               : (b & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
  return n;
}

// Takes a code point below 0x10000 and returns the number of bytes written, 1 to 3. U+00E9 gives
// 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
size_t encode(uint32_t cp, uint8_t out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<uint8_t>(0xE0 | cp >> 12);
  out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 3;
}

// ---- the two token texts ----

struct token_texts {
  mcat_matcher_work* w;
  // Write positions of the two texts. They are counted apart because the small form of a character
  // can have another byte length than the capital.
  uint32_t kept = 0, folded = 0;
  // A byte and its token number go to the same index, so a match position in the text can be
  // looked up directly in the map.
  void put_kept(uint8_t b, int32_t n) {
    put_char_d_string(w->kept_text, static_cast<char>(b), kept);
    set_d_int(w->kept_map, kept++, n);
  }
  void put_folded(uint8_t b, int32_t n) {
    put_char_d_string(w->folded_text, static_cast<char>(b), folded);
    set_d_int(w->folded_map, folded++, n);
  }
  void put_both(uint8_t b, int32_t n) {
    put_kept(b, n);
    put_folded(b, n);
  }
  void marker(const uint8_t* bytes, size_t len, int32_t n) {
    for (size_t i = 0; i < len; ++i) {
      put_kept(bytes[i], n);
      put_folded(latin1_lower(bytes[i]), n);
    }
  }
  // The work area is reused, so bytes of a longer earlier text may follow; the NUL cuts them off.
  // The counts do not include it.
  void finish() {
    put_char_d_string(w->kept_text, 0, kept);
    put_char_d_string(w->folded_text, 0, folded);
  }
};

// Pair i lives at 2i and 2i + 1, the layout that all span and offset arrays here share.
void set_pair(d_int* a, uint32_t i, int32_t x, int32_t y) {
  set_d_int(a, 2 * i, x);
  set_d_int(a, 2 * i + 1, y);
}

// Writes one token's text (bytes of length len) into both texts; a split at
// a mapped apostrophe or comma raises *n and gives the new segment the
// token's offsets.
void write_token(token_texts* tt, const uint8_t* p, size_t len, int32_t* n, int32_t s, int32_t e,
                 const case_mapping* cm, const uni_punc_mapping* pm) {
  size_t i = 0;
  while (i < len) {
    const uint8_t b = p[i];
    // A slash separates tokens in these texts, so one inside a token is written as a space and an
    // s: "a/b" becomes "a sb".
    if (b == '/') {
      tt->put_both(' ', *n);
      tt->put_both('s', *n);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t clen = decode3(p + i, len - i, &cp);
    if (pm != nullptr && clen > 0) {
      const uint32_t mapped = get_uni_punc_mapping(pm, cp);
      // Both 0 and 0xFFFF are taken as no mapping, and the character goes on to the case handling
      // below.
      if (mapped != 0 && mapped != 0xFFFF) {
        uint8_t buf[4];
        const size_t mlen = encode(mapped, buf);
        // The mark itself is dropped and a separator takes its place. If U+2019 is mapped to an
        // apostrophe, a token 5 that reads "l", U+2019, "eau" becomes "l/eau": "l" stays token 5,
        // "eau" becomes token 6, and both have the offsets of the whole token. The caller sees the
        // raised number through n.
        if (buf[0] == '\'' || buf[0] == ',') {
          ++*n;
          set_pair(tt->w->token_offsets, static_cast<uint32_t>(*n), s, e);
          tt->put_both('/', *n);
        } else {
          for (size_t k = 0; k < mlen; ++k) tt->put_both(buf[k], *n);
        }
        i += clen;
        continue;
      }
    }
    if (b < 0x80) {
      tt->put_kept(b, *n);
      tt->put_folded(latin1_lower(b), *n);
      ++i;
      continue;
    }
    if (cm != nullptr) {
      // Stray bytes and four-byte characters have no code point here, so they go into both texts
      // unchanged, byte by byte.
      if (clen == 0) {
        tt->put_both(b, *n);
        ++i;
        continue;
      }
      // Code points beyond the table are treated like an entry of 0, so their original bytes also
      // go into the folded text.
      const uint32_t lower =
          cp < CASE_MAPPING_TABLE_SIZE ? static_cast<uint32_t>(get_d_int(cm->lower, cp)) : 0;
      for (size_t k = 0; k < clen; ++k) tt->put_kept(p[i + k], *n);
      if (lower != 0 && lower != 0xFFFF) {
        uint8_t buf[4];
        const size_t mlen = encode(lower, buf);
        for (size_t k = 0; k < mlen; ++k) tt->put_folded(buf[k], *n);
      } else {
        for (size_t k = 0; k < clen; ++k) tt->put_folded(p[i + k], *n);
      }
      i += clen;
      continue;
    }
    // Without a case mapping the folding built into fold_one is used, which is the same one
    // fold_text_mcat_matcher applies.
    uint8_t out[4];
    size_t out_len = 0;
    const size_t used = fold_one(p + i, len - i, out, &out_len);
    for (size_t k = 0; k < used; ++k) tt->put_kept(p[i + k], *n);
    for (size_t k = 0; k < out_len; ++k) tt->put_folded(out[k], *n);
    i += used;
  }
}

// Matches of one component: converted spans and strings appended behind
// the `count` matches already in the results.
struct results {
  // The caller's arrays, filled from their start. count is the number of matches stored so far,
  // and string_end is the byte just behind the last NUL in strings.
  d_int* token_spans;
  d_int* char_spans;
  d_string* strings;
  uint64_t string_end = 0;
  int count = 0;
  // Appends one match to all three arrays at once, so that entry k of each belongs to the same
  // match. The strings are packed: after "12" and "7", string_end is 5.
  void add(int32_t t0, int32_t t1, int32_t c0, int32_t c1, const char* s) {
    const auto k = static_cast<uint32_t>(count);
    set_pair(token_spans, k, t0, t1);
    set_pair(char_spans, k, c0, c1);
    const size_t len = strlen(s) + 1;
    set_bytes_at_d_string(strings, string_end, s, len);
    string_end += len;
    ++count;
  }
};

// Token 0 in the maps is the begin marker, while results count real tokens from 0, so token 1
// becomes 0. With 5 segments last is 4, and a number of 6, which stands for text behind the last
// token, becomes 5 and is then cut to 4.
int32_t adjust(int32_t t, int32_t last) {
  if (t > 0) --t;
  return t > last ? last : t;
}

void run_fpat(results* out, const fpat* p, const char* text, const d_int* map, int match_type,
              mcat_matcher_work* w, int32_t last, char separator) {
  const int n = match_fpat(w->raw_positions, nullptr, w->fpat_outputs, text, p, match_type);
  // Nothing was found or matching failed; the results keep what earlier components added.
  if (n <= 0) return;
  // Turns the raw positions into token numbers and character offsets. map has to be the one that
  // belongs to text, or the positions would point to the wrong tokens.
  collect_matches_fpat(w->temp_token_spans, w->temp_char_spans, n, text, separator,
                       w->raw_positions, map, w->token_offsets);
  char digits[16];
  for (int j = 0; j < n; ++j) {
    const auto uj = static_cast<uint32_t>(j);
    // The pattern outputs hold the action-set id plus 1, so an output of 13 is reported as "12".
    snprintf(digits, sizeof digits, "%d", get_d_int(w->fpat_outputs, uj) - 1);
    out->add(adjust(get_d_int(w->temp_token_spans, 2 * uj), last),
             adjust(get_d_int(w->temp_token_spans, 2 * uj + 1), last),
             get_d_int(w->temp_char_spans, 2 * uj), get_d_int(w->temp_char_spans, 2 * uj + 1),
             digits);
  }
}

// Class-matcher matches: their byte spans in the token text give the token
// numbers through the text's position map.
void run_classes(results* out, const clmatcher* cm, const char* text, const d_int* map,
                 int match_type, mcat_matcher_work* w, int_holder* holder, int32_t last) {
  if (cm->classes == nullptr) return;
  const uint32_t n = classify_match(w->temp_token_spans, w->temp_char_spans, w->temp_strings, text,
                                    '/', cm->classes, static_cast<uint32_t>(match_type), 1, holder);
  const char* s = get_d_string(w->temp_strings);
  for (uint32_t j = 0; j < n; ++j) {
    // Despite its name, temp_char_spans holds byte positions in the token text at this point; they
    // serve as indexes into map.
    const int32_t t0 = get_d_int(map, static_cast<uint32_t>(get_d_int(w->temp_char_spans, 2 * j)));
    const int32_t t1 =
        get_d_int(map, static_cast<uint32_t>(get_d_int(w->temp_char_spans, 2 * j + 1)));
    // The offsets are looked up with the unadjusted token numbers, because token_offsets counts
    // the begin marker as entry 0. The span runs from the start of the first token to the end of
    // the last.
    out->add(adjust(t0, last), adjust(t1, last),
             get_d_int(w->token_offsets, 2 * static_cast<uint32_t>(t0)),
             get_d_int(w->token_offsets, 2 * static_cast<uint32_t>(t1) + 1), s);
    // The strings are packed one after another, so this step must be taken once per match to stay
    // in line with j.
    s += strlen(s) + 1;
  }
}

// Concept matches: the byte offsets the concept matcher gives become the
// tokens that hold them through the character map.
void run_concepts(results* out, const mcat_concept_matcher* cm, const char* text,
                  mcat_matcher_work* w, int32_t last) {
  // The concept work area is created on first use and kept for later calls; free_mcat_matcher_work
  // releases it. When it cannot be created, no concept matches are added.
  if (w->concept_work == nullptr && (w->concept_work = new_mcat_concept_matcher_work()) == nullptr)
    return;
  const int n = match_mcat_concept_matcher(w->raw_positions, w->temp_strings, text, cm,
                                           w->concept_work, w->concepts_without_relations);
  if (n <= 0) return;
  // Concepts are matched on the plain text and not on a token text, so char_map is the map that
  // fits these positions.
  collect_matches_fpat(w->temp_token_spans, w->temp_char_spans, n, text, '/', w->raw_positions,
                       w->char_map, w->token_offsets);
  const char* s = get_d_string(w->temp_strings);
  for (int j = 0; j < n; ++j) {
    const auto uj = static_cast<uint32_t>(j);
    out->add(adjust(get_d_int(w->temp_token_spans, 2 * uj), last),
             adjust(get_d_int(w->temp_token_spans, 2 * uj + 1), last),
             get_d_int(w->temp_char_spans, 2 * uj), get_d_int(w->temp_char_spans, 2 * uj + 1), s);
    s += strlen(s) + 1;
  }
}

void run_numeric(results* out, const mcat_numeric_matcher* nm, const char* text,
                 mcat_matcher_work* w) {
  const int n = match_mcat_numeric_matcher(w->temp_token_spans, w->temp_char_spans, w->temp_strings,
                                           text, nm);
  const char* s = get_d_string(w->temp_strings);
  for (int j = 0; j < n; ++j) {
    const auto uj = static_cast<uint32_t>(j);
    // Numeric matches carry no token numbers of their own: both are reported as 0, and the
    // character span alone tells where the match lies.
    out->add(0, 0, get_d_int(w->temp_char_spans, 2 * uj), get_d_int(w->temp_char_spans, 2 * uj + 1),
             s);
    s += strlen(s) + 1;
  }
}

// ---- file parts ----

bool is_segmenter(const tokenizer_o* t) { return t != nullptr && t->kind == CJK_SEGMENTER_KIND; }

bool write_fpat_part(FILE* f, const fpat* p, bool shared) {
  // A missing part still takes one word in the file, which lets the reader tell it from a present
  // one without knowing what the matcher held.
  if (p == nullptr) {
    write_u32(f, MV_NONE);
    return true;
  }
  write_u32(f, FPAT_TYPE);
  auto* q = const_cast<fpat*>(p);
  // With shared set, the part's tokenizer is left out because the matcher's own stands at the head
  // of the file; share_segmenter puts it back after reading.
  return (shared ? write_fpat_without_tokenizer(f, q) : write_fpat(f, q)) != 0;
}

bool write_clmatcher_part(FILE* f, const clmatcher* c, bool shared) {
  if (c == nullptr) {
    write_u32(f, MV_NONE);
    return true;
  }
  write_u32(f, CLMATCHER_TYPE);
  return (shared ? write_clmatcher_without_tokenizer(f, c) : write_clmatcher(f, c)) != 0;
}

// Reads the presence word of a part: 1 present, 0 absent, -1 stream cut.
int presence(FILE* f, uint32_t type) {
  sticky_file_reader r{f};
  const uint32_t w = r.u32();
  if (!r.ok) return -1;
  // A word other than the expected type counts as absent, and it has been consumed either way.
  return w == type ? 1 : 0;
}

void truncated() { P_THROWF(MV_ERROR, "Truncated MCAT_MATCHER data\n"); }

// Reads a part behind its presence word with its own reader; false after
// raising when the stream ends or the reader refuses the part.
template <class T, T* (*read)(FILE*)>
bool read_part(FILE* f, uint32_t type, T** out) {
  const int p = presence(f, type);
  // The matcher holds one count on each part it reads, and free_mcat_matcher gives it back.
  if (p == 1 && (*out = read(f)) != nullptr) ++(*out)->refcount;
  // Two failures end here: the stream stopped before the presence word, or the word announced a
  // part that its reader did not deliver. An absent part is a success and leaves out null.
  if (p < 0 || (p == 1 && *out == nullptr)) {
    truncated();
    return false;
  }
  return true;
}

bool read_fpat_part(FILE* f, fpat** out) { return read_part<fpat, read_fpat>(f, FPAT_TYPE, out); }

bool read_clmatcher_part(FILE* f, clmatcher** out) {
  return read_part<clmatcher, read_clmatcher>(f, CLMATCHER_TYPE, out);
}

bool read_concept_part(FILE* f, mcat_concept_matcher** out) {
  return read_part<mcat_concept_matcher, read_mcat_concept_matcher>(f, MCAT_CONCEPT_MATCHER_TYPE,
                                                                    out);
}

// A part read without its tokenizer shares the matcher's segmenter.
void share_segmenter(mcat_matcher* m) {
  // Only a CJK segmenter is left out of the parts when writing, so with another tokenizer there is
  // nothing to fill in.
  if (!is_segmenter(m->tokenizer)) return;
  for (fpat* p :
       {m->term_fpat, m->term_fpat_cs, m->wildcard_fpat, m->wildcard_fpat_cs, m->literal_fpat})
    if (p != nullptr && p->pattern_tokenizer == nullptr) {
      // A part that brought its own tokenizer keeps it. Each pointer set here takes a count,
      // because the part gives one back when it is freed.
      p->pattern_tokenizer = m->tokenizer;
      incref_tokenizer_o(m->tokenizer);
    }
  for (clmatcher* c : {m->class_matcher, m->class_matcher_cs})
    if (c != nullptr && c->tokenizer == nullptr) {
      c->tokenizer = m->tokenizer;
      incref_tokenizer_o(m->tokenizer);
    }
}

}  // namespace

std::string fold_text_mcat_matcher(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t buf[4];
    size_t len = 0;
    // fold_one writes as many bytes as it consumes, so the result has the length of text and
    // offsets are valid in both.
    i += fold_one(p + i, text.size() - i, buf, &len);
    out.append(reinterpret_cast<const char*>(buf), len);
  }
  return out;
}

mcat_matcher* new_mcat_matcher() {
  // Zeroed memory gives a matcher with count 0, owner 0 and no parts, and a null part is simply
  // skipped when matching. A tokenizer has to be set before it can match.
  return static_cast<mcat_matcher*>(mem_calloc(sizeof(mcat_matcher)));
}

void free_mcat_matcher(mcat_matcher* m, int32_t owner) {
  if (m == nullptr || m->owner != owner) return;
  // While others hold the matcher only its count drops; the parts and their own counts stay as
  // they are.
  if (m->refcount > 1) {
    --m->refcount;
    return;
  }
  if (m->tokenizer != nullptr) free_tokenizer_o(m->tokenizer, owner);
  free_clmatcher(m->class_matcher, owner);
  free_clmatcher(m->class_matcher_cs, owner);
  for (fpat* p :
       {m->term_fpat, m->term_fpat_cs, m->wildcard_fpat, m->wildcard_fpat_cs, m->literal_fpat})
    if (p != nullptr) free_fpat(p, owner);
  free_mcat_concept_matcher(m->concept_matcher, owner);
  free_mcat_numeric_matcher(m->numeric_matcher, owner);
  mem_free(m);
}

mcat_matcher_work* new_mcat_matcher_work() {
  auto* w = static_cast<mcat_matcher_work*>(mem_calloc(sizeof(mcat_matcher_work)));
  if (w == nullptr) return nullptr;
  for (d_int** a : {&w->raw_positions, &w->temp_token_spans, &w->temp_char_spans, &w->fpat_outputs,
                    &w->kept_map, &w->folded_map, &w->token_offsets, &w->char_map})
    *a = new_d_int(100);
  for (d_string** s : {&w->temp_strings, &w->kept_text, &w->folded_text}) *s = new_d_string(100);
  // The checks follow after all the allocations, so that the free function can release whichever
  // of them succeeded. concept_work stays null here; run_concepts creates it when needed.
  bool ok = true;
  for (d_int* a : {w->raw_positions, w->temp_token_spans, w->temp_char_spans, w->fpat_outputs,
                   w->kept_map, w->folded_map, w->token_offsets, w->char_map})
    ok = ok && a != nullptr;
  for (d_string* s : {w->temp_strings, w->kept_text, w->folded_text}) ok = ok && s != nullptr;
  if (!ok) {
    free_mcat_matcher_work(w);
    return nullptr;
  }
  return w;
}

void free_mcat_matcher_work(mcat_matcher_work* w) {
  if (w == nullptr) return;
  for (d_int* a : {w->raw_positions, w->temp_token_spans, w->temp_char_spans, w->fpat_outputs,
                   w->kept_map, w->folded_map, w->token_offsets, w->char_map})
    if (a != nullptr) free_d_int(a);
  for (d_string* s : {w->temp_strings, w->kept_text, w->folded_text})
    if (s != nullptr) free_d_string(s);
  free_mcat_concept_matcher_work(w->concept_work);
  mem_free(w);
}

uint32_t written_version_mcat_matcher() {
  const uint32_t d = get_compatibility_date();
  // No compatibility date, or one at or after the latest bound, selects the newest format. The
  // next bound is exclusive and the last inclusive: a date equal to the middle bound still gives
  // version 5, the day after it version 6.
  if (d == 0 || d >= 20040909) return 7;
  if (d > 20040219) return 6;
  if (d >= 20030107) return 5;
  return 4;
}

int write_mcat_matcher(FILE* f, const mcat_matcher* m, int without_concept_set) {
  const uint32_t v = written_version_mcat_matcher();
  write_u32(f, MCAT_MATCHER_TYPE);
  write_u32(f, v);
  // The tokenizer is required: without one the function returns 0, after the type and version
  // words have already gone out.
  if (m->tokenizer == nullptr || write_tokenizer_o(m->tokenizer, f) == 0) return 0;
  // Tokenizers are left out of the parts only in version 7, because read_mcat_matcher restores
  // shared ones only for that version.
  const bool shared = v == 7 && is_segmenter(m->tokenizer);
  bool ok = write_clmatcher_part(f, m->class_matcher, shared) &&
            write_clmatcher_part(f, m->class_matcher_cs, shared) &&
            write_fpat_part(f, m->term_fpat, shared) && write_fpat_part(f, m->term_fpat_cs, shared);
  // The parts follow in a fixed order, and older versions drop those they do not know. A change
  // here needs the same change in read_mcat_matcher, or the reader takes one part's word for
  // another's.
  if (ok && v >= 5)
    ok = write_fpat_part(f, m->wildcard_fpat, shared) &&
         write_fpat_part(f, m->wildcard_fpat_cs, shared);
  if (ok && m->concept_matcher == nullptr) {
    write_u32(f, MV_NONE);
  } else if (ok) {
    write_u32(f, MCAT_CONCEPT_MATCHER_TYPE);
    // Version 4 ignores the request to leave the concept set out and writes the set whenever the
    // matcher has one.
    ok = write_mcat_concept_matcher(f, m->concept_matcher, v >= 5 ? without_concept_set : 0) != 0;
  }
  if (ok && v >= 6) {
    if (m->numeric_matcher == nullptr) {
      write_u32(f, MV_NONE);
    } else {
      write_u32(f, MCAT_NUMERIC_MATCHER_TYPE);
      ok = write_mcat_numeric_matcher(f, m->numeric_matcher) != 0;
    }
  }
  if (ok && v >= 7) ok = write_fpat_part(f, m->literal_fpat, shared);
  return ok && !ferror(f) ? 1 : 0;
}

int write_mcat_matcher_without_concept_set(FILE* f, const mcat_matcher* m) {
  return write_mcat_matcher(f, m, 1);
}
int write_mcat_matcher_with_concept_set(FILE* f, const mcat_matcher* m) {
  return write_mcat_matcher(f, m, 0);
}

mcat_matcher* read_mcat_matcher(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t v = 0;
  if (!read_typed_header(&r, MCAT_MATCHER_TYPE, 1, 7, &v, "Incorrect object type (%u)\n"))
    return nullptr;
  matcher_own m(new_mcat_matcher());
  if (!m) return nullptr;
  // Files before version 3 hold no tokenizer, so the pointer stays null and match_mcat_matcher
  // raises an error until one is set.
  if (v >= 3) {
    m->tokenizer = read_any_tokenizer_o(f);
    if (m->tokenizer == nullptr) {
      truncated();
      return nullptr;
    }
    incref_tokenizer_o(m->tokenizer);
  }
  if (!read_clmatcher_part(f, &m->class_matcher) || !read_clmatcher_part(f, &m->class_matcher_cs) ||
      !read_fpat_part(f, &m->term_fpat))
    return nullptr;
  if (v >= 4 && !read_fpat_part(f, &m->term_fpat_cs)) return nullptr;
  if (v >= 5 && (!read_fpat_part(f, &m->wildcard_fpat) || !read_fpat_part(f, &m->wildcard_fpat_cs)))
    return nullptr;
  // Concepts came with version 2 but stand behind the version 4 and 5 parts, so the version tests
  // do not rise steadily; the order follows the file.
  if (v >= 2 && !read_concept_part(f, &m->concept_matcher)) return nullptr;
  if (v >= 6 && !read_part<mcat_numeric_matcher, read_mcat_numeric_matcher>(
                    f, MCAT_NUMERIC_MATCHER_TYPE, &m->numeric_matcher))
    return nullptr;
  if (v >= 7 && !read_fpat_part(f, &m->literal_fpat)) return nullptr;
  // A part reader that met the end of the data and went on is refused here.
  if (feof(f) || ferror(f)) {
    truncated();
    return nullptr;
  }
  // Done last, when all parts that may lack a tokenizer have been read.
  if (v == 7) share_segmenter(m.get());
  return m.release();
}

// Wraps a file that holds a class matcher alone, so that callers can treat it like a full matcher.
// Its tokenizer member stays null.
mcat_matcher* read_clmatcher_as_mcat_matcher(FILE* f) {
  clmatcher* c = read_clmatcher(f);
  if (c == nullptr) return nullptr;
  mcat_matcher* m = new_mcat_matcher();
  if (m == nullptr) {
    free_clmatcher(c, 0);
    return nullptr;
  }
  // The count the new matcher holds on its part, as read_part would take it.
  ++c->refcount;
  m->class_matcher = c;
  return m;
}

int match_mcat_matcher(d_int* token_spans, d_int* char_spans, d_string* action_strings,
                       int32_t* segment_count_out, const char* text, const char* raw_text,
                       int alt_begin_marker, int alt_end_marker, int match_type,
                       const mcat_matcher* m, mcat_matcher_work* w, const case_mapping* cm,
                       const uni_punc_mapping* pm, int32_t* word_count_out) {
  if (segment_count_out != nullptr) *segment_count_out = 0;
  if (word_count_out != nullptr) *word_count_out = 0;
  // A direct concept matcher in the work area takes over the call: its concepts alone are run,
  // even if m is given. Its tokenizer is used only when m is null.
  const mcat_concept_matcher* direct = w->direct_concept_matcher;
  tokenizer_o* t = m != nullptr ? m->tokenizer : nullptr;
  if (m == nullptr && direct != nullptr) t = direct->tokenizer;
  if (t == nullptr) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "NO Tokenizer found \n");
    return 0;
  }
  token_texts tt{w};
  static constexpr uint8_t kBegin[] = {'/', '!', '!'};
  static constexpr uint8_t kAltBegin[] = {'/', 0xBC, 0xBD};
  static constexpr uint8_t kEnd[] = {'/', '!', '!', '/'};
  static constexpr uint8_t kAltEnd[] = {'/', 0xBD, 0xBC, '/'};
  // The begin marker is token 0 in the texts and maps, so the tokens of the text count from 1.
  tt.marker(alt_begin_marker ? kAltBegin : kBegin, 3, 0);
  set_d_int(w->char_map, 0, 0);
  set_pair(w->token_offsets, 0, 0, 6);

  token* tok = new_token_tokenizer_o(t);
  if (tok == nullptr) return 0;
  int32_t n = 0;
  int32_t words = 0;
  // Starts at -1 so that bytes before the first token are mapped to that token as well.
  int64_t previous_end = -1;
  for (int more = first_token_tokenizer_o(t, tok, text); more != 0;
       more = next_token_tokenizer_o(t, tok, text)) {
    ++n;
    const auto s = static_cast<int32_t>(tok->char_start);
    const auto e = static_cast<int32_t>(tok->char_end);
    set_pair(w->token_offsets, static_cast<uint32_t>(n), s, e);
    // Bytes between tokens go to the token that follows. For "ab cd" with tokens at 0 to 1 and 3
    // to 4, char_map becomes 1, 1, 2, 2, 2. It is filled before write_token can raise n, so a
    // split token is mapped to its first segment.
    for (int64_t c = previous_end + 1; c <= e; ++c)
      set_d_int(w->char_map, static_cast<uint32_t>(c), n);
    previous_end = e;
    // The slash has the number of the token behind it. The tokens "Ab" and "cd" with plain markers
    // give the kept text "/!!/Ab/cd/!!/".
    tt.put_both('/', n);
    if (tok->text != nullptr)
      write_token(&tt, reinterpret_cast<const uint8_t*>(get_d_string(tok->text)),
                  length_d_string(tok->text), &n, s, e, cm, pm);
    const uint32_t type = tok->type_id;
    // Tokens of the four excluded types still count as segments, but not as words.
    if (type != 0 && type != 1 && type != 5 && type != 6) ++words;
  }
  free_token_tokenizer_o(t, tok, 0);
  // Includes the segments that write_token added, so it can be higher than the number of tokens
  // the tokenizer returned.
  const int32_t segments = n;
  ++n;
  const uint32_t kept_before = tt.kept;
  // The end marker's bytes are mapped to the last segment, while n now stands for the position
  // behind it.
  tt.marker(alt_end_marker ? kAltEnd : kEnd, 4, n - 1);
  set_pair(w->token_offsets, static_cast<uint32_t>(n), static_cast<int32_t>(kept_before),
           static_cast<int32_t>(kept_before + 3));
  // The literal component may read raw_text: the map covers the longer.
  int64_t text_len = static_cast<int64_t>(strlen(text));
  if (raw_text != nullptr) text_len = std::max(text_len, static_cast<int64_t>(strlen(raw_text)));
  // Runs up to and including the terminating NUL, so a match that ends at the end of the text
  // still finds an entry. These bytes get the number behind the last segment, which adjust cuts
  // back.
  for (int64_t c = previous_end + 1; c <= text_len; ++c)
    set_d_int(w->char_map, static_cast<uint32_t>(c), n);
  tt.finish();
  if (segment_count_out != nullptr) *segment_count_out = segments;
  if (word_count_out != nullptr) *word_count_out = words;
  // With no segments at all, 0 is used so that adjust does not return a negative token number.
  const int32_t last = segments > 0 ? segments - 1 : 0;

  results out{token_spans, char_spans, action_strings};
  // The token texts are not needed here; the concept run uses only char_map and token_offsets from
  // the work above.
  if (direct != nullptr) {
    run_concepts(&out, direct, text, w, last);
    return out.count;
  }
  const char* folded = get_d_string(w->folded_text);
  const char* kept = get_d_string(w->kept_text);
  if (m->class_matcher != nullptr || m->class_matcher_cs != nullptr) {
    // One holder serves both class runs and is freed as soon as they are done.
    int_holder* holder = new_int_holder();
    if (m->class_matcher != nullptr)
      run_classes(&out, m->class_matcher, folded, w->folded_map, match_type, w, holder, last);
    if (m->class_matcher_cs != nullptr)
      run_classes(&out, m->class_matcher_cs, kept, w->kept_map, match_type, w, holder, last);
    free_int_holder(holder, 0);
  }
  // Case-insensitive components read the folded text and the _cs ones the kept text, each with the
  // map of that text. The order of these calls is the order of the matches in the results, which
  // are neither sorted nor merged here.
  if (m->term_fpat != nullptr)
    run_fpat(&out, m->term_fpat, folded, w->folded_map, match_type, w, last, '/');
  if (m->term_fpat_cs != nullptr)
    run_fpat(&out, m->term_fpat_cs, kept, w->kept_map, match_type, w, last, '/');
  // The wildcard and literal patterns run with match type 0, whatever the caller passed as
  // match_type.
  if (m->wildcard_fpat != nullptr)
    run_fpat(&out, m->wildcard_fpat, folded, w->folded_map, 0, w, last, '/');
  if (m->wildcard_fpat_cs != nullptr)
    run_fpat(&out, m->wildcard_fpat_cs, kept, w->kept_map, 0, w, last, '/');
  if (m->concept_matcher != nullptr && w->skip_concepts == 0)
    run_concepts(&out, m->concept_matcher, text, w, last);
  if (m->numeric_matcher != nullptr) run_numeric(&out, m->numeric_matcher, text, w);
  // Literals are matched against the text itself, without separators or folding, so their
  // positions go through char_map.
  if (m->literal_fpat != nullptr)
    run_fpat(&out, m->literal_fpat, raw_text != nullptr ? raw_text : text, w->char_map, 0, w, last,
             '/');
  return out.count;
}

int match_fso_mcat_matcher(void* unused, const char* text, const mcat_matcher* m,
                           mcat_matcher_work* w) {
  // Builds an automaton whose paths are the spellings of the text and matches the term patterns
  // against it. In spite of its name, the first argument is passed on to match_alternatives_fpat.
  if (text == nullptr || m == nullptr || w == nullptr) return 0;
  tokenizer_o* t = m->tokenizer;
  if (t == nullptr) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "match_fso_mcat_matcher", "NO Tokenizer found \n");
    return 0;
  }
  // Owned by the pointer, so it is released on each return below; the token is freed by hand.
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> chain(new_at_l13_fso_with_capacity(64));
  token* tok = new_token_tokenizer_o(t);
  if (chain == nullptr || tok == nullptr) {
    if (tok != nullptr) free_token_tokenizer_o(t, tok, 0);
    return 0;
  }
  FSOBJECT* f = chain.get();
  // The state numbers used here are one less than what FSO_addState returns.
  auto new_state = [&]() { return FSO_addState(f) - 1; };
  auto arc = [&](uint32_t from, uint8_t byte, uint32_t to) {
    const uint32_t labels[1] = {byte};
    FSO_addTrans(f, from, labels, to);
  };
  uint32_t current = new_state();
  // The token before "[A]": the state after its '/' and after its bytes.
  uint32_t base_open = MV_NONE, base_end = MV_NONE;
  bool alternatives = false;
  int32_t h = 0;
  for (int more = first_token_tokenizer_o(t, tok, text); more != 0;
       more = next_token_tokenizer_o(t, tok, text)) {
    ++h;
    const std::string word = tok->text != nullptr ? get_d_string(tok->text) : "";
    if (word == "[A]") {
      // Without a token before it, "[A]" has nothing to be an alternative to, and the words after
      // it are then chained like ordinary ones.
      alternatives = base_open != MV_NONE;
      continue;
    }
    if (word == "[\\A]") {
      alternatives = false;
      continue;
    }
    if (alternatives && !word.empty()) {
      uint32_t at = base_open;
      for (size_t i = 0; i < word.size(); ++i) {
        // An alternative leaves from the state behind the base token's slash and its last byte
        // leads to the base token's end state. For "color [A] colour [\A]" both spellings join
        // there, and the rest of the text is added once for both. A one-byte alternative needs an
        // arc but no new state.
        const uint32_t to = i + 1 == word.size() ? base_end : new_state();
        arc(at, static_cast<uint8_t>(word[i]), to);
        at = to;
      }
      continue;
    }
    // In this function kept_map is indexed by state, not by byte position: it gives the token
    // number for the state before a token's slash. h also counts the bracket tokens and the
    // alternatives, so in color, [A], colour, [\A], car the last is number 5.
    set_d_int(w->kept_map, current, h);
    const uint32_t open = new_state();
    arc(current, '/', open);
    current = open;
    for (char c : word) {
      const uint32_t to = new_state();
      arc(current, static_cast<uint8_t>(c), to);
      current = to;
    }
    // Remembered for a "[A]" that may follow. Alternatives do not change these two, so several of
    // them can share one base token.
    base_open = open;
    base_end = current;
  }
  free_token_tokenizer_o(t, tok, 0);
  // A closing slash ends the last token just as the next token's slash ends the others. No begin
  // or end markers are added in this function.
  const uint32_t last = new_state();
  arc(current, '/', last);
  FSO_setStateType(f, last, 5);
  const int n = m->term_fpat != nullptr
                    ? match_alternatives_fpat(w->raw_positions, unused, f, m->term_fpat, nullptr)
                    : 0;
  // The errors for class and concept parts are raised after the term patterns have been matched,
  // and the count of those matches is still returned.
  if (m->class_matcher != nullptr || m->class_matcher_cs != nullptr)
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "match_fso_mcat_matcher",
                "MCO file was compiled without the option for alternate spellings\n");
  if (m->concept_matcher != nullptr)
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "match_fso_mcat_matcher",
                "Unable to apply concept matching with alternate spellings\n");
  return n;
}
