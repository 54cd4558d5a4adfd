// AT_TAB_L13: building from an AT_L13, release, the file body, lookup and
// the text view. The finite-state slots are in at_tab_l13_protocol.cpp.
#include "mvfs/at_tab_l13.h"

#include <bit>
#include <memory>

#include "mvfs/at_l13.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

// The arrays move to and from files as blocks of little-endian words.
static_assert(std::endian::native == std::endian::little);

namespace {

using tab_own = std::unique_ptr<AT_TAB_L13, release_as_owner_fn<free_at_tab_l13>>;

// Both builders start from this record and hold it in a tab_own while filling it.
AT_TAB_L13* new_empty_tab() { return static_cast<AT_TAB_L13*>(mem_calloc(sizeof(AT_TAB_L13))); }

// An array of n words (at least one, so that an empty table still has
// non-null arrays).
uint32_t* new_words(uint64_t n) {
  return static_cast<uint32_t*>(mem_calloc((n == 0 ? 1 : n) * sizeof(uint32_t)));
}

}  // namespace

// Works in two passes over the lists: the first only counts, so that the word array can be
// allocated once at its exact size, and the second fills the arrays. The source is left unchanged
// and shares no array with the result.
AT_TAB_L13* at_tab_l13_of_at_l13(const AT_L13* aut) {
  tab_own t(new_empty_tab());
  if (!t) return nullptr;
  const uint32_t n = aut->nb_states;
  // Counted in 64 bits because the offsets and the index w are 32-bit; a larger total has to be
  // refused before either could wrap.
  uint64_t words = 0;
  for (uint32_t s = 0; s < n; ++s)
    for (const atl13_trans* x = aut->state[s]->first; x != nullptr; x = x->next) ++words;
  if (words > UINT32_MAX) {
    P_THROWF(MV_ERROR, "Too many transitions for AT_TAB_L13\n");
    return nullptr;
  }
  t->props = new_fso_props(1);
  t->types = new_words(n);
  t->counts = new_words(n);
  t->offsets = new_words(n);
  t->words = new_words(words);
  // One test covers all five allocations. On a null, the early return leaves the partly filled
  // table to the deleter of t.
  if (t->props == nullptr || t->types == nullptr || t->counts == nullptr || t->offsets == nullptr ||
      t->words == nullptr)
    return nullptr;
  copy_fso_props(t->props, aut->props);
  t->nb_states = n;
  uint32_t w = 0;
  for (uint32_t s = 0; s < n; ++s) {
    t->types[s] = aut->state[s]->type;
    // The offset is the number of words written so far. States with 2, 0 and 3 transitions get
    // offsets 0, 2, 2 and counts 2, 0, 3, so an empty state shares its offset with the state after
    // it.
    t->offsets[s] = w;
    for (const atl13_trans* x = aut->state[s]->first; x != nullptr; x = x->next)
      t->words[w++] = x->word;
    t->counts[s] = w - t->offsets[s];
  }
  // Each transition takes exactly one word, so the two counts are equal; read_at_tab_l13 refuses a
  // body in which they differ.
  t->nb_words = w;
  t->nb_transitions = w;
  return t.release();
}

void free_at_tab_l13(AT_TAB_L13* t, int32_t owner) {
  if (t == nullptr) return;
  // A record with owner -1 passes this test whatever owner the caller gives.
  if (owner != t->owner && t->owner != -1) return;
  // Counts 0 and 1 both go on to the actual release, so a new record that nobody has held yet can
  // be freed directly.
  if (t->refcount >= 2) {
    ref_drop(t->refcount);
    return;
  }
  if (t->owner != -1) {
    free_fso_props(t->props);
    mem_free(t->types);
    mem_free(t->counts);
    mem_free(t->offsets);
    mem_free(t->words);
  } else {
    mem_free(t->props);  // the record relocation made; its arrays are the image's
  }
  mem_free(t);
}

// The arrays go out as counts, offsets, types, which is not their order in the record; the reader
// depends on this order. The reference count and owner are not written.
int write_at_tab_l13(FILE* file, const AT_TAB_L13* t) {
  write_u32(file, AT_TAB_L13_TAG);
  write_u32(file, AT_TAB_L13_VERSION);
  write_fso_props(file, t->props);
  write_u32(file, t->nb_states);
  write_u32(file, t->nb_transitions);
  if (t->nb_states > 0) {
    fwrite_big(t->counts, sizeof(uint32_t), t->nb_states, file);
    fwrite_big(t->offsets, sizeof(uint32_t), t->nb_states, file);
    fwrite_big(t->types, sizeof(uint32_t), t->nb_states, file);
  }
  write_u32(file, t->nb_words);
  if (t->nb_words > 0) fwrite_big(t->words, sizeof(uint32_t), t->nb_words, file);
  // The stream's error flag stays set once a write fails, so one test at the end covers the writes
  // before it.
  return ferror(file) == 0 ? 1 : 0;
}

AT_TAB_L13* read_at_tab_l13(FILE* file) {
  stream_reader r = make_stream_reader(file);
  uint32_t version = 0;
  if (!read_typed_header(&r, AT_TAB_L13_TAG, AT_TAB_L13_VERSION, AT_TAB_L13_VERSION, &version,
                         "Incorrect object type (%u)\n"))
    return nullptr;
  tab_own t(new_empty_tab());
  if (!t) return nullptr;
  t->props = read_fso_props(file);
  if (t->props == nullptr) return nullptr;
  auto bad = [] {
    P_THROWF(MV_ERROR, "Incorrect AT_TAB_L13 body\n");
    return nullptr;
  };
  if (t->props->nb_bands != 1) return bad();
  // read_fso_props takes its bytes from the file itself and not through r, so the reader is made
  // again at the position where the properties end.
  r = make_stream_reader(file);
  uint32_t n = 0, nt = 0, nw = 0;
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &nt);
  // Three words per state and the word count must still be there.
  if (r.failed || !sr_check_count(&r, uint64_t{n} * 3 + 1, sizeof(uint32_t))) return bad();
  // Allocated only after the count was checked against the stream: n = 2 needs 2 * 3 + 1 = 7
  // words, or 28 bytes. A damaged count is thus refused before it can ask for a huge block.
  t->counts = new_words(n);
  t->offsets = new_words(n);
  t->types = new_words(n);
  if (t->counts == nullptr || t->offsets == nullptr || t->types == nullptr) return nullptr;
  const size_t bytes = size_t{n} * sizeof(uint32_t);
  if (!sr_read_bytes(&r, t->counts, bytes) || !sr_read_bytes(&r, t->offsets, bytes) ||
      !sr_read_bytes(&r, t->types, bytes))
    return bad();
  sr_read_u32(&r, &nw);
  if (r.failed || nw != nt || !sr_check_count(&r, nw, sizeof(uint32_t))) return bad();
  t->words = new_words(nw);
  if (t->words == nullptr) return nullptr;
  if (!sr_read_bytes(&r, t->words, size_t{nw} * sizeof(uint32_t))) return bad();
  t->nb_states = n;
  t->nb_transitions = nt;
  t->nb_words = nw;
  // Every run lies in the word array and every arrival is a state, so walks
  // never leave the arrays.
  for (uint32_t s = 0; s < n; ++s)
    if (uint64_t{t->offsets[s]} + t->counts[s] > nw) return bad();
  // The low 24 bits are the arrival. With n = 0 no arrival can be valid, so a table without states
  // is accepted only if it has no words either.
  for (uint32_t i = 0; i < nw; ++i)
    if ((t->words[i] & 0xFFFFFFu) >= n) return bad();
  return t.release();
}

// Follows one transition per byte from state 0, scanning each state's run linearly. The empty text
// takes no step and gives the type of state 0.
uint32_t lookup_at_tab_l13(const char* text, const AT_TAB_L13* t) {
  if (t->nb_states == 0) return MV_NONE;
  uint32_t s = 0;
  // The bytes are read as unsigned so that values from 128 up compare equal to the label, which
  // the shift yields as 0 to 255.
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    const uint32_t* w = t->words + t->offsets[s];
    const uint32_t* end = w + t->counts[s];
    while (w < end && (*w >> 24) != *p) ++w;
    if (w == end) return MV_NONE;
    // The word 0x61000003 matches the byte 0x61 ('a') and leads to state 3.
    s = *w & 0xFFFFFFu;
  }
  return t->types[s] != 0 ? t->types[s] : MV_NONE;
}

uint32_t display_at_tab_l13(FILE* file, const AT_TAB_L13* t) {
  fputs("AUTOMATON OF TYPE AT_TAB_L13.\n\n", file);
  fputs("---PROPERTIES-----------.\n", file);
  display_fso_props(file, t->props);
  fprintf(file, "\nNUMBER OF STATES  : %d.\n", static_cast<int>(t->nb_states));
  fputs("---  STATES  -----------.\n", file);
  fprintf(file, "(%d : NOT TERMINAL; %d : TERMINAL)\n", 0, 5);
  for (uint32_t s = 0; s < t->nb_states; ++s) {
    fprintf(file, "[%d,%d]:", static_cast<int>(s), static_cast<int>(t->types[s]));
    // A state 2 of type 0 whose only word is 0x61000003 prints as "[2,0]:-a->3,"; an empty run
    // leaves just the bracketed head.
    for (uint32_t i = t->offsets[s]; i < t->offsets[s] + t->counts[s]; ++i)
      fprintf(file, "-%c->%d,", static_cast<int>(t->words[i] >> 24),
              static_cast<int>(t->words[i] & 0xFFFFFFu));
    fputc('\n', file);
  }
  return t->nb_states;
}

int check_at_tab_l13(AT_TAB_L13* t) {
  assert_struct_fso_props(t->props);
  FSOBJECT* f = at_tab_l13_fso_wrap(t);
  // Without a wrapper the object checks are skipped and the result is still 1, so the return value
  // does not tell whether they ran.
  if (f == nullptr) return 1;
  assert_struct_common_fsobject(f);
  free_fso_surface(&f);
  return 1;
}
