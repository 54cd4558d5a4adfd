/*
 * Manages the property record of a finite-state object: flags about the whole automaton plus four
 * arrays with one entry per band, sized when the record is made. A new record is reset to unknown
 * and none values, then filled by its users, by the copy functions or by the reader. Writer and
 * reader share one fixed order of words, so a change to either must be made in both. The text
 * dumps all pass through props_text or band_text, which build a string that is then sent to a
 * stream or to a d_string.
 */
#include "mvfs/fso_props.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"

fso_props* new_fso_props(uint32_t n) {
  auto* p = static_cast<fso_props*>(mem_calloc(sizeof(fso_props)));
  if (p == nullptr) return nullptr;
  p->nb_bands = n;
  // An allocator may answer a request for zero bytes with null, which the test below would take
  // for lack of memory; a record without bands therefore still gets arrays of one entry.
  size_t words = n == 0 ? 1 : n;  // never a zero-byte block
  p->subsequential = static_cast<uint8_t*>(mem_calloc(words));
  p->band_p = static_cast<uint32_t*>(mem_calloc(words * sizeof(uint32_t)));
  p->epsilon = static_cast<uint32_t*>(mem_calloc(words * sizeof(uint32_t)));
  p->defaults = static_cast<uint32_t*>(mem_calloc(words * sizeof(uint32_t)));
  if (!p->subsequential || !p->band_p || !p->epsilon || !p->defaults) {
    free_fso_props(p);
    return nullptr;
  }
  // Zeroed memory is not a neutral record, since 0 reads as an answer: a tree flag of 0 is shown
  // as "Not a tree", not as unknown.
  reset_fso_props(p);
  return p;
}

// The band count and the arrays stay as they are, so a record in use can be reset in place.
void reset_fso_props(fso_props* p) {
  p->deterministic = FSO_UNKNOWN;
  p->has_epsilon = FSO_UNKNOWN;
  p->trimmed = FSO_UNKNOWN;
  p->accessible = FSO_UNKNOWN;
  p->coaccessible = FSO_UNKNOWN;
  p->tree = FSO_UNKNOWN;
  p->acyclic = FSO_UNKNOWN;
  p->p_subsequentiality = 0;
  p->ambiguous = FSO_UNKNOWN;
  p->minimal = FSO_UNKNOWN;
  // The one flag that starts as a claim instead of unknown: transitions count as ordered until
  // somebody says otherwise.
  p->ordered = FSO_YES;
  p->functional = FSO_UNKNOWN;
  p->ambiguous_transducer = FSO_UNKNOWN;
  p->output_space = 0;
  p->trash_state = MV_NONE;
  for (uint32_t i = 0; i < p->nb_bands; ++i) {
    p->subsequential[i] = FSO_UNKNOWN;
    p->band_p[i] = 0;
    p->epsilon[i] = MV_NONE;
    p->defaults[i] = MV_NONE;
  }
  p->default_band = MV_NONE;
  p->start_anchor = 0;
  p->end_anchor = 0;
  p->extra_anchor = 0;
}

void free_fso_props(fso_props* p) {
  if (p == nullptr) return;
  mem_free(p->subsequential);
  mem_free(p->band_p);
  mem_free(p->epsilon);
  mem_free(p->defaults);
  mem_free(p);
}

// Frees the given block alone and does not look inside it; a whole record has to go through
// free_fso_props, which frees its four arrays first.
void free_fso_props_block(void* block) { mem_free(block); }

// Leaves out everything tied to bands or to the relation between them (the arrays, functional,
// ambiguous_transducer, output_space, default_band), so the two records may have different numbers
// of bands.
void copy_fso_props_global(fso_props* dst, const fso_props* src) {
  dst->deterministic = src->deterministic;
  dst->has_epsilon = src->has_epsilon;
  dst->trimmed = src->trimmed;
  dst->accessible = src->accessible;
  dst->coaccessible = src->coaccessible;
  dst->tree = src->tree;
  dst->acyclic = src->acyclic;
  dst->p_subsequentiality = src->p_subsequentiality;
  dst->ambiguous = src->ambiguous;
  dst->minimal = src->minimal;
  dst->ordered = src->ordered;
  dst->trash_state = src->trash_state;
  dst->start_anchor = src->start_anchor;
  dst->end_anchor = src->end_anchor;
  dst->extra_anchor = src->extra_anchor;
}

void copy_fso_props(fso_props* dst, const fso_props* src) {
  copy_fso_props_global(dst, src);
  dst->functional = src->functional;
  dst->ambiguous_transducer = src->ambiguous_transducer;
  dst->output_space = src->output_space;
  // The smaller count keeps both sides within their arrays. From 3 bands to 2, bands 0 and 1 are
  // copied; from 1 band to 3, bands 1 and 2 of dst keep their values.
  uint32_t n = std::min(dst->nb_bands, src->nb_bands);
  for (uint32_t i = 0; i < n; ++i) {
    dst->subsequential[i] = src->subsequential[i];
    dst->band_p[i] = src->band_p[i];
    dst->epsilon[i] = src->epsilon[i];
    dst->defaults[i] = src->defaults[i];
  }
  dst->default_band = src->default_band;
}

// Serves to assemble a record whose bands come from several places or change position. The caller
// must keep pos below dst's band count and off below src's, as neither is checked. The first three
// values belong to the whole record and are overwritten at each call, so the last call decides
// them.
void copy_fso_props_band(fso_props* dst, uint32_t pos, const fso_props* src, uint32_t off) {
  dst->functional = src->functional;
  dst->ambiguous_transducer = src->ambiguous_transducer;
  dst->output_space = src->output_space;
  dst->subsequential[pos] = src->subsequential[off];
  dst->band_p[pos] = src->band_p[off];
  dst->epsilon[pos] = src->epsilon[off];
  dst->defaults[pos] = src->defaults[off];
  // The default band is a position, so it has to be translated: when src's is 1, copying band 1 to
  // position 0 makes it 0 in dst. Copying another band leaves dst's value alone, so dst should be
  // reset beforehand if it may hold an old one.
  if (off == src->default_band) dst->default_band = pos;
}

void write_fso_props(FILE* stream, const fso_props* p) {
  write_two_u32(stream, 106, FSO_PROPS_TYPE);
  uint32_t date = get_compatibility_date();
  // The marker word stands where the older layout has its band count, which is how the reader
  // tells the two apart. A compatibility date up to and including the constant selects the older
  // layout; the anchors are then not stored and come back as 0.
  if (date == 0 || date > FSO_PROPS_ANCHORS_DATE) {
    write_u32(stream, FSO_PROPS_ANCHOR_BLOCK);
    write_u32(stream, p->start_anchor);
    write_u32(stream, p->end_anchor);
    write_u32(stream, p->extra_anchor);
  }
  write_u32(stream, p->nb_bands);
  // Flags are bytes in memory but full words in the stream. These 6 and the 9 below are the 15
  // words the reader takes into w, by position, and the order is not that of reset_fso_props:
  // acyclic, for one, comes after ordered.
  const uint32_t head[] = {p->deterministic, p->has_epsilon,  p->trimmed,
                           p->accessible,    p->coaccessible, p->tree};
  for (uint32_t w : head) write_u32(stream, w);
  const uint32_t tail[] = {p->ambiguous,
                           p->minimal,
                           p->ordered,
                           p->acyclic,
                           p->p_subsequentiality,
                           p->functional,
                           p->ambiguous_transducer,
                           p->trash_state,
                           p->output_space};
  for (uint32_t w : tail) write_u32(stream, w);
  // The arrays follow one another whole, not interleaved by band. Each band takes 1 + 3 * 4 = 13
  // bytes in all, the figure the reader uses to check the count.
  fwrite_big(p->subsequential, 1, p->nb_bands, stream);
  fwrite_big(p->band_p, sizeof(uint32_t), p->nb_bands, stream);
  fwrite_big(p->epsilon, sizeof(uint32_t), p->nb_bands, stream);
  fwrite_big(p->defaults, sizeof(uint32_t), p->nb_bands, stream);
  write_u32(stream, p->default_band);
}

namespace {

// Accepts null for failures that come before a record exists. The record is freed before the error
// is raised, so nothing stays allocated even if control does not come back from the raise.
fso_props* refuse_props(fso_props* p) {
  free_fso_props(p);
  P_THROWF(MV_ERROR, "Incorrect properties record\n");
  return nullptr;
}

}  // namespace

fso_props* read_fso_props(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t first = 0, type = 0, word = 0;
  // Reads are not tested one by one; the reader remembers a failure in r.failed, which must be
  // tested before a value read is used to size or choose anything.
  sr_read_u32(&r, &first);
  sr_read_u32(&r, &type);
  sr_read_u32(&r, &word);
  if (r.failed) return refuse_props(nullptr);
  uint32_t anchors[3] = {0, 0, 0};
  // This word is the band count in the older layout and the marker in the newer one, where the
  // count follows the three anchors.
  uint32_t n = word;
  if (word == FSO_PROPS_ANCHOR_BLOCK) {
    for (uint32_t& a : anchors) sr_read_u32(&r, &a);
    sr_read_u32(&r, &n);
  }
  // Fifteen flag words, then per band one byte and three words, then the
  // default band. No object has anywhere near FSO_PROPS_MAX_BANDS bands: a
  // larger count is damage, refused before anything is allocated for it.
  if (r.failed || n > FSO_PROPS_MAX_BANDS || !sr_check_count(&r, n, 13))
    return refuse_props(nullptr);
  fso_props* p = new_fso_props(n);
  // Lack of memory returns null without raising the error, unlike a damaged record.
  if (p == nullptr) return nullptr;
  p->start_anchor = anchors[0];
  p->end_anchor = anchors[1];
  p->extra_anchor = anchors[2];
  uint32_t w[15];
  for (uint32_t& x : w) sr_read_u32(&r, &x);
  // Narrowing undoes the writer's widening of the byte flags; w[10] and w[13] stay whole because
  // they hold a number and a state.
  p->deterministic = static_cast<uint8_t>(w[0]);
  p->has_epsilon = static_cast<uint8_t>(w[1]);
  p->trimmed = static_cast<uint8_t>(w[2]);
  p->accessible = static_cast<uint8_t>(w[3]);
  p->coaccessible = static_cast<uint8_t>(w[4]);
  p->tree = static_cast<uint8_t>(w[5]);
  p->ambiguous = static_cast<uint8_t>(w[6]);
  p->minimal = static_cast<uint8_t>(w[7]);
  p->ordered = static_cast<uint8_t>(w[8]);
  p->acyclic = static_cast<uint8_t>(w[9]);
  p->p_subsequentiality = w[10];
  p->functional = static_cast<uint8_t>(w[11]);
  p->ambiguous_transducer = static_cast<uint8_t>(w[12]);
  p->trash_state = w[13];
  p->output_space = static_cast<uint8_t>(w[14]);
  sr_read_bytes(&r, p->subsequential, n);
  for (uint32_t i = 0; i < n; ++i) sr_read_u32(&r, &p->band_p[i]);
  for (uint32_t i = 0; i < n; ++i) sr_read_u32(&r, &p->epsilon[i]);
  for (uint32_t i = 0; i < n; ++i) sr_read_u32(&r, &p->defaults[i]);
  sr_read_u32(&r, &p->default_band);
  // One test covers all reads since the record was made; a record cut short is freed, not returned
  // half filled.
  if (r.failed) return refuse_props(p);
  return p;
}

namespace {

// A byte that is none of the three values, which the reader lets through, gives null; append then
// adds nothing and the line is missing from the dump.
const char* tri(uint8_t v, const char* yes, const char* no, const char* unknown) {
  if (v == FSO_YES) return yes;
  if (v == FSO_NO) return no;
  return v == FSO_UNKNOWN ? unknown : nullptr;
}

void append(std::string& out, const char* text) {
  if (text != nullptr) out += text;
}

void append_number(std::string& out, const char* before, long long value, const char* after) {
  out += before;
  out += std::to_string(value);
  out += after;
}

// The band block; `stream_form` selects the blank before the dashes that the
// stream dump has and the string dump has not.
void band_text(std::string& out, const fso_props* p, uint32_t i, bool stream_form) {
  append_number(out, "----- BAND ", i, stream_form ? " --------\n" : "--------\n");
  uint8_t s = p->subsequential[i];
  out += s == 0   ? "NOT SUBSEQUENTIAL\n"
         : s == 1 ? "SUBSEQUENTIAL\n"
                  : "SUBSEQUENTIALITY UNKNOWN.\n";
  // The cast shows the stored word as signed, so values from 2^31 up appear negative.
  append_number(out, "P-SUBSEQUENTIALITY: P = ", static_cast<int32_t>(p->band_p[i]), "\n");
  if (p->epsilon[i] == MV_NONE)
    out += "Epsilon: EMPTY\n";
  else
    append_number(out, "Epsilon: ", static_cast<int32_t>(p->epsilon[i]), "\n");
  if (i == p->default_band) out += "This band defines the semantic of the default character ?\n";
  if (p->defaults[i] == MV_NONE)
    out += "Defaults: EMPTY\n";
  else
    append_number(out, "Defaults: ", static_cast<int32_t>(p->defaults[i]), "\n");
}

// The trimmed flag and the extra anchor are not shown, so two records with the same text can still
// differ.
std::string props_text(const fso_props* p, bool stream_form) {
  std::string out;
  append_number(out, "PROP_DIM:", static_cast<int32_t>(p->nb_bands), "\n");
  append(out, tri(p->deterministic, "DETERMINISTIC AUTOMATON.\n", "UNDETERMINISTIC AUTOMATON.\n",
                  "!!!!!!!!!!!  DETERMINICITY UNKNOWN.\n"));
  out += p->has_epsilon == 1   ? "OBJECT WITH AUTOMATON-EPSILON TRANSITIONS\n"
         : p->has_epsilon == 0 ? "NO AUTOMATON-EPSILON TRANSITIONS\n"
                               : "!!!! AUTOMATON-EPSILON TRANSITIONS UNKNOWN\n";
  append(out, tri(p->accessible, "ACCESIBLE AUTOMATON.\n", "UNACCESIBLE AUTOMATON.\n",
                  "!!!!!!!!!!!  ACCESIBITY UNKNOWN.\n"));
  append(out, tri(p->coaccessible, "COACCESIBLE AUTOMATON.\n", "NOT A COACCESIBLE AUTOMATON.\n",
                  "!!!!!!!!!!!  COACCESIBITY UNKNOWN.\n"));
  out += p->tree == 1   ? "TREE OBJECT\n"
         : p->tree == 0 ? "Not a tree\n"
                        : "!!!!!!!!!!! TREE or NOT TREE: UNKNOWN.\n";
  append_number(out, "GLOBAL P SUBSEQUENTIALITY: ", static_cast<int32_t>(p->p_subsequentiality),
                "");
  append(out, tri(p->ambiguous, "AMBIGUOUS AUTOMATON.\n", "UNAMBIGUOUS AUTOMATON.\n",
                  "!!!!!!!!!!!  AMBIGUITY OF THE AUTOMATON UNKNOWN.\n"));
  append(out, tri(p->minimal, "MINIMAL AUTOMATON.\n", "!!!!!!!!!!!  AUTOMATON NOT MINIMAL.\n",
                  "!!!!!!!!!!!  MINIMALITY OF THE AUTOMATON UNKNOWN.\n"));
  append(out, tri(p->ordered, "TRANSITION ORDERED.\n", "!!!!!!!!!!!  TRANSITION UNORDERED.\n",
                  "!!!!!!!!!!!  ORDERING OF THE TRANSITIONS UNKNOWN.\n"));
  append(out, tri(p->acyclic, "ACYCLIC AUTOMATON.\n", "CYCLIC AUTOMATON.\n",
                  "!!!!!!!!!!!  CYCLICITY UNKNOWN.\n"));
  out += p->functional == 1 ? "FUNCTION.\n" : "NOT FUNCTIONAL.\n";
  out += p->ambiguous_transducer == 1 ? "AMBIGUOUS TRANSDUCER.\n" : "UNAMBIGUOUS TRANSDUCER.\n";
  if (p->trash_state == MV_NONE)
    out += "NO trash state\n";
  else
    append_number(out, "Trash state : ", static_cast<int32_t>(p->trash_state), " \n");
  // Two separate tests: a value other than 0 and 1 leaves the output space out of the text.
  if (p->output_space == 0) out += "OUTPUT SPACE : FREE_MONOID.\n";
  if (p->output_space == 1) out += "OUTPUT SPACE : INTEGERS WITH ADDITION.\n";
  if (p->default_band == MV_NONE)
    out += "default_band: No Default Character\n";
  else
    append_number(out, "Default character whose semantic is defined on band ",
                  static_cast<int32_t>(p->default_band), "\n");
  out += p->start_anchor ? "HAS START ANCHOR.\n" : "DOES NOT HAVE START ANCHOR.\n";
  out += p->end_anchor ? "HAS END ANCHOR.\n" : "DOES NOT HAVE END ANCHOR.\n";
  for (uint32_t i = 0; i < p->nb_bands; ++i) band_text(out, p, i, stream_form);
  return out;
}

}  // namespace

void display_fso_props(FILE* file, const fso_props* p) {
  // The text is written by its length in one call, once it is complete.
  std::string text = props_text(p, true);
  fwrite(text.data(), 1, text.size(), file);
}

void sprint_fso_props(d_string* s, const fso_props* p) {
  std::string text = props_text(p, false);
  cat_bytes_d_string(s, text.data(), text.size());
}

// The band must be below p's band count: band_text indexes the arrays with it unchecked.
void display_fso_props_band(FILE* file, const fso_props* p, uint32_t band) {
  std::string text;
  band_text(text, p, band, true);
  fwrite(text.data(), 1, text.size(), file);
}

void sprint_fso_props_band(d_string* s, const fso_props* p, uint32_t band) {
  std::string text;
  band_text(text, p, band, false);
  cat_bytes_d_string(s, text.data(), text.size());
}

// Looks at nothing and accepts every record, so a result of 1 says nothing about its content.
int assert_struct_fso_props(const fso_props*) { return 1; }

// Counts the structure and each array rounded up to 8 bytes, not the bytes write_fso_props puts
// out, which have no padding. With 3 bands the arrays take 8 + 3 * 16 = 56 bytes here, against 3 *
// 13 = 39 in the stream.
uint64_t serialized_size_fso_props(const fso_props* p) {
  auto round8 = [](uint64_t n) { return (n + 7) & ~uint64_t{7}; };
  uint64_t n = p->nb_bands;
  return round8(sizeof(fso_props)) + round8(n) + 3 * round8(n * sizeof(uint32_t));
}
