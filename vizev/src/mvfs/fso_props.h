// fso_props: what is known about one finite-state object.
//
// Every finite-state object carries one properties record, owned by its kind
// object and returned by the `props` slot. It records, each as yes (1), no (0)
// or unknown (3), whether the automaton is deterministic, has epsilon
// transitions, is trimmed, accessible, co-accessible, a tree, acyclic,
// ambiguous, minimal and has ordered transitions; and, per band, the epsilon
// symbol and the default (any-symbol) symbol that the algorithms rely on, plus
// the start and end anchors used in matching. Algorithms read it to skip work
// and update it when they establish or destroy a property.
//
// File form (inside kinds' files): 106, 89, then, in the current layout, the
// block 10001 + three anchor words, then the fields; the compatibility date
// selects the layout (doc/formats/fso_props.md).
//
// Thread safety: a record belongs to one object and follows its use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct d_string;
struct plmr;

inline constexpr uint8_t FSO_NO = 0;
inline constexpr uint8_t FSO_YES = 1;
inline constexpr uint8_t FSO_UNKNOWN = 3;

// Object header type of the properties body, and the marker of the current
// layout's anchor block.
//   v(20040909): adds the block 10001, start, end and extra anchor.
inline constexpr uint32_t FSO_PROPS_TYPE = 89;
inline constexpr uint32_t FSO_PROPS_ANCHOR_BLOCK = 10001;
// The last compatibility date that still writes the layout without anchors.
inline constexpr uint32_t FSO_PROPS_ANCHORS_DATE = 20040908;
// The largest band count a stored properties record may announce.
inline constexpr uint32_t FSO_PROPS_MAX_BANDS = 65536;

struct fso_props {
  uint32_t nb_bands;            // length of the four per-band arrays
  uint8_t deterministic;        // tri-state
  uint8_t has_epsilon;          // tri-state
  uint8_t trimmed;              // tri-state: useless states removed
  uint8_t accessible;           // tri-state
  uint8_t coaccessible;         // tri-state
  uint8_t tree;                 // tri-state
  uint8_t acyclic;              // tri-state
  uint32_t p_subsequentiality;  // global p (0 = subsequential)
  uint8_t ambiguous;            // tri-state
  uint8_t minimal;              // tri-state
  uint8_t ordered;              // tri-state: transitions ordered by label
  uint8_t functional;           // 1 = the transducer is a function
  uint8_t ambiguous_transducer;
  uint8_t output_space;    // 0 free monoid, 1 integers with addition
  uint32_t trash_state;    // MV_NONE = none
  uint8_t* subsequential;  // per band, tri-state
  uint32_t* band_p;        // per band
  uint32_t* epsilon;       // per band, MV_NONE = none
  uint32_t* defaults;      // per band, MV_NONE = none
  uint32_t default_band;   // MV_NONE = none
  uint32_t start_anchor;
  uint32_t end_anchor;
  uint32_t extra_anchor;
};
// Memory images copy the record as it stands.
static_assert(sizeof(fso_props) == 80);
static_assert(offsetof(fso_props, p_subsequentiality) == 12);
static_assert(offsetof(fso_props, trash_state) == 24);
static_assert(offsetof(fso_props, subsequential) == 32);
static_assert(offsetof(fso_props, band_p) == 40);
static_assert(offsetof(fso_props, epsilon) == 48);
static_assert(offsetof(fso_props, defaults) == 56);
static_assert(offsetof(fso_props, default_band) == 64);

// A record for n bands with its four arrays, in the state of reset_fso_props.
// Null after the memory handler returned. Caller frees with free_fso_props.
fso_props* new_fso_props(uint32_t n);
// Every field but nb_bands to its fresh value: tri-states unknown except
// ordered (yes), p 0, output space 0, no trash state, per band unknown
// subsequentiality, p 0, no epsilon, no default; no default band; anchors 0.
void reset_fso_props(fso_props* p);
// Frees the four arrays and the record. Null is accepted.
void free_fso_props(fso_props* p);
// Frees one block (an array or a record) and nothing else.
void free_fso_props_block(void* block);

// Copies every field but nb_bands; of the arrays the first
// min(dst->nb_bands, src->nb_bands) elements.
void copy_fso_props(fso_props* dst, const fso_props* src);
// Copies the whole-automaton fields (the tri-states, p, trash state and the
// anchors), not functional, ambiguous_transducer, output_space, the arrays
// or default_band.
void copy_fso_props_global(fso_props* dst, const fso_props* src);
// Copies functional, ambiguous_transducer and output_space, then band `off`
// of src into band `pos` of dst; when off is src's default band, dst's
// default band becomes pos. REQUIRES: pos < dst->nb_bands, off < src->nb_bands.
void copy_fso_props_band(fso_props* dst, uint32_t pos, const fso_props* src, uint32_t off);

// Writes the file form; the anchor block is written unless the compatibility
// date is set and on or before 20040908.
void write_fso_props(FILE* stream, const fso_props* p);
// Reads either layout. The two header words are consumed without being
// compared (the embedding kind checked its own header). Returns a new record,
// or null after raising code 0 ("Incorrect properties record") when the
// stream ends early or the band count exceeds what the stream can hold.
fso_props* read_fso_props(FILE* stream);

// Bytes the memory image of p needs: the record and each of its four arrays,
// each rounded up to a multiple of 8.
uint64_t serialized_size_fso_props(const fso_props* p);

// The text dump, to a stream or appended to a string.
void display_fso_props(FILE* file, const fso_props* p);
void sprint_fso_props(d_string* s, const fso_props* p);
void display_fso_props_band(FILE* file, const fso_props* p, uint32_t band);
void sprint_fso_props_band(d_string* s, const fso_props* p, uint32_t band);

// Consistency hook of the kinds' own checks: accepts every record, returns 1.
int assert_struct_fso_props(const fso_props* p);
