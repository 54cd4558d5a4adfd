// u_tokenizer_o: the word-segmenter object behind which every dictionary
// segmenter of the CJK subsystem sits, and u_tokenizer_state, the per-text
// record that a caller walks words through.
//
// A caller makes a state with new_state, asks first_token for the first word
// of a NUL-terminated UTF-16 text, then next_token with the same text until
// it answers null, reading start, end (inclusive, in units of the text),
// text and tag from the state after each word; then frees the state through
// the same segmenter's free_state. A kind fills the slots it serves; the
// slots no kind fills stay null and are never called.
//
// Kinds and their codes: the type code goes into the object, the file magic
// at the head of a segmenter file (see load_u_tokenizer_o in c_mdic.h). The
// plain and lattice kinds of one language share the type code.
//
// Thread safety: a segmenter is read-only while states work over it; each
// state is used by one caller at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mvstd/ref_count.h"

struct d_int;
struct d_string;
struct d_ustring;
struct u_tokenizer_o;
struct u_tokenizer_state;

inline constexpr uint32_t U_TKZ_CHINESE = 32120324;
inline constexpr uint32_t U_TKZ_CHINESE_BEST_MAGIC = 89134133;
inline constexpr uint32_t U_TKZ_JAPANESE = 252342356;
inline constexpr uint32_t U_TKZ_JAPANESE_BEST_MAGIC = 28394847;
inline constexpr uint32_t U_TKZ_KOREAN = 923874;
inline constexpr uint32_t U_TKZ_KOREAN_MAGIC = 23098;
inline constexpr uint32_t U_TKZ_THAI = 230498235;
inline constexpr uint32_t U_TKZ_MVDIC = 12354039;
inline constexpr uint32_t U_TKZ_FROM_TKZO = 329084798;

namespace utkz_slot {
using first_token = u_tokenizer_state* (*)(u_tokenizer_o*, u_tokenizer_state*, const uint16_t*);
using next_token = u_tokenizer_state* (*)(u_tokenizer_o*, u_tokenizer_state*, const uint16_t*);
using write = int (*)(u_tokenizer_o*, FILE*);
using read = void* (*)(u_tokenizer_o*, FILE*);
using unset = void (*)();
using free = void (*)(u_tokenizer_o*, int32_t owner);
using new_state = u_tokenizer_state* (*)(u_tokenizer_o*);
using free_state = void (*)(u_tokenizer_o*, u_tokenizer_state*, int32_t owner);
using copy_state = void (*)(u_tokenizer_o*, u_tokenizer_state* destination,
                            const u_tokenizer_state* source);
}  // namespace utkz_slot

struct u_tokenizer_o {
  int32_t refcount = 0;
  int32_t owner = 0;
  void* data = nullptr;  // the kind's dictionary
  uint32_t type = 0;
  utkz_slot::first_token first_token = nullptr;  // 0
  utkz_slot::next_token next_token = nullptr;    // 1
  utkz_slot::write write = nullptr;              // 2
  utkz_slot::read read = nullptr;                // 3
  utkz_slot::unset slot4 = nullptr;
  utkz_slot::free free = nullptr;  // 5
  utkz_slot::new_state new_state = nullptr;
  utkz_slot::free_state free_state = nullptr;
  utkz_slot::unset slot8 = nullptr;
  utkz_slot::unset slot9 = nullptr;
  utkz_slot::copy_state copy_state = nullptr;  // 10
  utkz_slot::unset slot11 = nullptr;
  utkz_slot::unset slot12 = nullptr;
  utkz_slot::unset slot13 = nullptr;
  utkz_slot::unset slot14 = nullptr;
};

struct u_tokenizer_state {
  int32_t refcount;
  int32_t owner;
  uint32_t start;  // first unit of the word
  uint32_t end;    // last unit of the word (inclusive)
  uint32_t length;
  uint32_t word_number;
  uint32_t word_number2;
  uint8_t carried;
  d_ustring* text;
  d_ustring* tag;
  d_ustring* class_text;
  uint32_t class_flag;
  uint32_t scan_position;  // where the plain kinds resume
  uint32_t word_class;
  void* priv;  // the kind's per-text state
  uint32_t counter1;
  uint32_t counter2;
  uint32_t utf8_mode;
  d_ustring* utf16_form;  // UTF-8 mode: the text in UTF-16
  d_int* offset_map;      // UTF-8 mode: byte offset of each unit, then the byte length
  d_string* utf8_text;
  d_string* utf8_tag;
  d_string* utf8_class;
};

// A zero-filled segmenter (count 0). Null after the memory handler returned.
u_tokenizer_o* new_u_tokenizer_o();
// A kind's constructor: a new segmenter (count 0, no data) with the type
// code and the slots of `kind`, a constant record that holds them.
u_tokenizer_o* new_u_tokenizer_o_of(const u_tokenizer_o& kind);

// Slot callers.
u_tokenizer_state* first_token_u_tokenizer_o(u_tokenizer_o* s, u_tokenizer_state* state,
                                             const uint16_t* text);
u_tokenizer_state* next_token_u_tokenizer_o(u_tokenizer_o* s, u_tokenizer_state* state,
                                            const uint16_t* text);
u_tokenizer_state* new_state_u_tokenizer_o(u_tokenizer_o* s);
void free_state_u_tokenizer_o(u_tokenizer_o* s, u_tokenizer_state* state, int32_t owner);
void free_u_tokenizer_o(u_tokenizer_o* s, int32_t owner);

// State accessors.
const uint16_t* get_token_u_tokenizer_state(const u_tokenizer_state* state);
const uint16_t* get_tag_u_tokenizer_state(const u_tokenizer_state* state);
uint32_t get_start_u_tokenizer_state(const u_tokenizer_state* state);
uint32_t get_end_u_tokenizer_state(const u_tokenizer_state* state);
uint32_t get_word_class_u_tokenizer_state(const u_tokenizer_state* state);
int get_class_u_tokenizer_state(d_ustring* destination, const u_tokenizer_state* state);
const char* get_utf8_text_u_tokenizer_state(const u_tokenizer_state* state);

// State operations.
u_tokenizer_state* new_u_tokenizer_state();
void free_u_tokenizer_state(u_tokenizer_state* state, int32_t owner);
void copy_u_tokenizer_state(u_tokenizer_state* destination, const u_tokenizer_state* source);
void reset_u_tokenizer_state(u_tokenizer_state* state);
// The free slot of a kind whose data is one object: a segmenter of another
// owner is left alone, one held more than once loses a reference, and the
// last reference frees the data through free_data, then the segmenter.
void release_u_tokenizer_o_default(u_tokenizer_o* segmenter, int32_t owner,
                                   void (*free_data)(void* data));
// The state slots of kinds with a private per-text state: a new state whose
// priv is new_priv()'s (null when either could not be made), and the state
// freed with its priv through free_priv.
u_tokenizer_state* new_state_with_priv(void* (*new_priv)());
void free_state_with_priv(u_tokenizer_state* state, int32_t owner,
                          void (*free_priv)(void* priv, int32_t owner));
// The state slots of kinds without a private per-text state.
u_tokenizer_state* new_state_slot_plain(u_tokenizer_o* segmenter);
void free_state_slot_plain(u_tokenizer_o* segmenter, u_tokenizer_state* state, int32_t owner);
void copy_state_slot_plain(u_tokenizer_o* segmenter, u_tokenizer_state* destination,
                           const u_tokenizer_state* source);

// Sets the state's word text to n units of text.
void set_word_u_tokenizer_state(u_tokenizer_state* state, const uint16_t* text, uint32_t n);

// Sets a d_ustring to n units (NUL-terminated).
void set_units_d_ustring(d_ustring* s, const uint16_t* units, uint32_t n);
// Sets a d_ustring to the bytes of an ASCII text, one unit each.
void set_ascii_d_ustring(d_ustring* s, const char* text);

// Character tests.
int is_ascii_letter_unit(uint32_t unit);
int is_ascii_alnum_unit(uint32_t unit);

// A 16-bit stream unit: with order 1 the low byte comes first, with any
// other value the high byte; 0xFFFF when either byte cannot be read. (Its
// writer is write_utf16_unit of mvuni/utf8_utf16.h, whose order flag is
// tested for non-zero.)
uint32_t read_utf16_unit(FILE* stream, int order);

// Owning handles (release with owner 0).
using u_tokenizer_own = owner_ptr<u_tokenizer_o, free_u_tokenizer_o>;
