/*
 * Reads, writes, prints and frees speller phases (edit costs, switches and limits for one search
 * pass) and the contexts that hold them in order. A phase comes from tab-separated text lines or
 * from a fixed binary record, and both paths turn certain settings into procedure pointers, since
 * pointers are not stored. The two procedures defined here rescale a suggestion's cost and reject
 * badly split suggestions. A context owns its phases through one growing array, and its binary
 * form embeds the phase records between its own leading and trailing fields.
 */
#include "mvspell/speller_phase.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "mvspell/speller_text.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/edit_matrix.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"

namespace {

// A phase stored inside a context still begins with its own version word, so the two versions are
// checked independently.
constexpr uint32_t PHASE_VERSION = 1;
constexpr uint32_t CONTEXT_VERSION = 1;

// The ten costs in file order.
float speller_phase::*const kCosts[] = {&speller_phase::insert_cost,
                                        &speller_phase::delete_cost,
                                        &speller_phase::identity_cost,
                                        &speller_phase::identity_spell_cost,
                                        &speller_phase::identity_phon_cost,
                                        &speller_phase::whitespace_cost,
                                        &speller_phase::transpose_cost,
                                        &speller_phase::replace_cost,
                                        &speller_phase::first_letter_to_upper_weight,
                                        &speller_phase::upper_to_lower_cost};
// Entry k names the member at entry k of kCosts; the text reader and the display both rely on this
// pairing. The order of kCosts is also the binary order, so moving an entry there changes the
// stored format, and the names must move with it.
const char* const kCostNames[] = {
    "insert_cost",         "delete_cost",        "identity_cost",
    "identity_spell_cost", "identity_phon_cost", "whitespace_cost",
    "transpose_cost",      "replace_cost",       "first_letter_to_upper_weight",
    "upper_to_lower_cost"};
// The seven switches in file order.
int32_t speller_phase::*const kSwitches[] = {
    &speller_phase::do_insertion,     &speller_phase::do_deletion,
    &speller_phase::do_identity,      &speller_phase::do_whitespaceinsertion,
    &speller_phase::do_transposition, &speller_phase::do_replacement,
    &speller_phase::do_phonetics};
// Paired by index with kSwitches, under the same rule as the cost names.
const char* const kSwitchNames[] = {
    "do_insertion",     "do_deletion",    "do_identity", "do_whitespaceinsertion",
    "do_transposition", "do_replacement", "do_phonetics"};

// The value rounded to the nearest integer (ties to even), held to the
// field's range (a value beyond it, or not a number, cannot be converted).
int32_t round_even(float v) {
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(static_cast<double>(v));
  // The negated test also catches a value that is not a number, for which every comparison is
  // false; it ends as INT32_MIN. The range must be settled before the cast, because converting an
  // out-of-range double to an integer is undefined.
  if (!(r >= INT32_MIN)) return r > 0 ? INT32_MAX : INT32_MIN;
  return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}
uint32_t round_even_unsigned(float v) {
  const double r = std::nearbyint(static_cast<double>(v));
  // Negative values and values that are not numbers both become 0.
  if (!(r >= 0)) return 0;
  return r > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(r);
}

// Reads one line without its line end into line; false at the end of the
// stream with nothing read.

void apply_phase_line(speller_phase* p, float value, const char* name) {
  // Names are matched exactly and case-sensitively, and each match returns at once, so the error
  // at the end is reached only by a name that no group knows. When a name occurs on several lines,
  // the last value stays.
  if (std::strcmp(name, "mandatory") == 0) {
    p->mandatory = round_even(value);
    return;
  }
  for (size_t k = 0; k < std::size(kSwitchNames); ++k) {
    if (std::strcmp(name, kSwitchNames[k]) == 0) {
      p->*kSwitches[k] = round_even(value);
      // Switching this on also installs the procedure that filters split suggestions; the binary
      // reader makes the same link.
      if (kSwitches[k] == &speller_phase::do_whitespaceinsertion && p->do_whitespaceinsertion != 0)
        p->candidate_check = check_whitespace_insertion_speller_phase;
      return;
    }
  }
  if (std::strcmp(name, "maxstates") == 0) {
    p->maxstates = round_even_unsigned(value);
    return;
  }
  for (size_t k = 0; k < std::size(kCostNames); ++k) {
    if (std::strcmp(name, kCostNames[k]) == 0) {
      p->*kCosts[k] = value;
      return;
    }
  }
  if (std::strcmp(name, "threshold") == 0) {
    p->threshold = value;
    return;
  }
  if (std::strcmp(name, "phase_scale") == 0) {
    // Only exactly 1 turns scaling on. Any other value is accepted without an error and changes
    // nothing.
    if (value == 1.0f) {
      p->phase_scale = 1;
      p->scaled_cost = scaled_cost_speller_phase;
    }
    return;
  }
  P_THROWF(MV_ERROR, "unknown parameter: \"%s\"", name);
}

// Field order must mirror write_speller_phase after its version word. Single reads are not
// checked; the reader's failed flag is tested once at the end, so on false the phase may be partly
// filled and has to be dropped.
bool read_phase_fields(stream_reader* r, speller_phase* p) {
  uint32_t v = 0;
  sr_read_u32(r, &v);
  p->mandatory = static_cast<int32_t>(v);
  for (auto m : kCosts) sr_read_float(r, &(p->*m));
  for (auto m : kSwitches) {
    sr_read_u32(r, &v);
    p->*m = static_cast<int32_t>(v);
  }
  sr_read_float(r, &p->threshold);
  sr_read_u32(r, &p->maxstates);
  return r->failed == 0;
}

}  // namespace

speller_phase* new_speller_phase() {
  auto* p = static_cast<speller_phase*>(mem_calloc(sizeof(speller_phase)));
  if (p == nullptr) return nullptr;
  // The rest starts as zero bytes: switches off, no procedures. accent_cost is in neither the
  // binary record nor the known text names, so a phase that is read keeps 0.03.
  p->mandatory = 1;
  p->accent_cost = 0.03f;
  return p;
}

void free_speller_phase(speller_phase* phase) { mem_free(phase); }

speller_phase* read_ascii_speller_phase(FILE* stream) {
  speller_phase_own p(new_speller_phase());
  if (p == nullptr) return nullptr;
  std::string line;
  while (read_text_line_speller(stream, line)) {
    float value = 0;
    int ignored = 0;
    // As long as the whole line plus its terminator, so the unbounded %s below cannot write past
    // the end.
    std::string name(line.size() + 1, '\0');
    // A line holds value, integer and name: "0.5", "0", "insert_cost" sets insert_cost to 0.5. The
    // integer must be present but is not used.
    int n = std::sscanf(line.c_str(), "%f\t%d\t%s", &value, &ignored, name.data());
    if (n < 3) {
      // An empty line is skipped silently; any other line with fewer than three fields raises an
      // error.
      if (!line.empty())
        P_THROWF(MV_ERROR, "The line \"%s\" has not the correct syntax.", line.c_str());
      continue;
    }
    apply_phase_line(p.get(), value, name.c_str());
  }
  return p.release();
}

speller_phase* read_speller_phase(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0;
  if (!sr_read_u32(&r, &version)) {
    P_THROWF(MV_ERROR, "Incorrect speller phase\n");
    return nullptr;
  }
  check_header_version(version, PHASE_VERSION, PHASE_VERSION);  // raised; the fields are read
  speller_phase_own p(new_speller_phase());
  if (p == nullptr) return nullptr;
  if (!read_phase_fields(&r, p.get())) {
    P_THROWF(MV_ERROR, "Incorrect speller phase\n");
    return nullptr;
  }
  if (p->do_whitespaceinsertion != 0) p->candidate_check = check_whitespace_insertion_speller_phase;
  // The record has no field for phase_scale, so it is derived from do_phonetics. In the text form
  // the two are separate: there do_phonetics alone does not install the scaled cost.
  if (p->do_phonetics != 0) {
    p->phase_scale = 1;
    p->scaled_cost = scaled_cost_speller_phase;
  } else {
    p->phase_scale = 0;
    p->scaled_cost = nullptr;
  }
  return p.release();
}

int write_speller_phase(FILE* stream, const speller_phase* phase) {
  // With the version word a record is 4 + 4 + 40 + 28 + 4 + 4 = 84 bytes, the size
  // read_speller_context uses to test its phase count. A new field must change both.
  write_u32(stream, PHASE_VERSION);
  write_u32(stream, static_cast<uint32_t>(phase->mandatory));
  for (auto m : kCosts) write_float(stream, phase->*m);
  for (auto m : kSwitches) write_u32(stream, static_cast<uint32_t>(phase->*m));
  write_float(stream, phase->threshold);
  write_u32(stream, phase->maxstates);
  return std::ferror(stream) ? 0 : 1;
}

void display_speller_phase(FILE* stream, const speller_phase* phase) {
  std::fprintf(stream, "mandatory:%d\n", phase->mandatory);
  for (size_t k = 0; k < std::size(kCosts); ++k)
    std::fprintf(stream, "%s:%f\n", kCostNames[k], static_cast<double>(phase->*kCosts[k]));
  for (size_t k = 0; k < std::size(kSwitches); ++k)
    std::fprintf(stream, "%s:%d\n", kSwitchNames[k], phase->*kSwitches[k]);
  std::fprintf(stream, "threshold:%f\n", static_cast<double>(phase->threshold));
  std::fprintf(stream, "maxstates:%d\n", static_cast<int>(phase->maxstates));
}

int assert_speller_phase(const speller_phase*) { return 1; }

// Replaces the search cost by one computed from two edit distances: g between the spellings and h
// between their codes. The given cost comes back only when there is no work matrix.
float scaled_cost_speller_phase(const speller_phase* phase, const char* word,
                                const char* suggestion, const char* word_code,
                                const char* suggestion_code, float cost, edit_matrix* work) {
  if (work == nullptr) return cost;
  const float ins = phase->insert_cost, del = phase->delete_cost, rep = phase->replace_cost,
              id = phase->identity_cost;
  const float g = edit_distance_weighted(word, suggestion, ins, del, rep, work);
  const float h = edit_distance_weighted(word_code, suggestion_code, ins, del, rep, work);
  const double longest = static_cast<double>(std::max(std::strlen(word), std::strlen(suggestion)));
  // Estimates how many letters stayed the same: the longer length in bytes less the number of
  // edits, taken as g divided by the insert cost. It is held at 0 so that very different words get
  // no negative identity share.
  double m = std::nearbyint(longest - std::nearbyint(static_cast<double>(g) / ins));
  if (m < 0) m = 0;
  const double g01 = static_cast<double>(g) * 0.01;
  // Codes that differ clearly give g less one insertion; a small difference costs twice the base
  // of equal codes. With insert cost 0.2, identity cost 0.01, five letters and g = 0.2, m is 4:
  // equal codes give 0.002 + 0.1 + 0.04 = 0.142, and h = 0.2 gives 0.002 + 0.2 + 0.04 = 0.242.
  if (h > 0.001f) {
    if (h > 0.25f) return g - ins;
    return static_cast<float>(g01 + (g >= 0.4f ? 2.0 * ins : static_cast<double>(ins)) + m * id);
  }
  return static_cast<float>(g01 + (g >= 0.4f ? static_cast<double>(ins) : 0.5 * ins) + m * id);
}

// Returns 1 to keep a suggestion and 0 to drop it. "in to" is kept; "a lot" (one-byte first part),
// "in To" (case changes at the blank) and anything with two blanks are dropped.
int check_whitespace_insertion_speller_phase(const speller_phase*, const char*,
                                             const char* suggestion) {
  const char* blank = std::strchr(suggestion, ' ');
  const char* last = suggestion;
  if (blank != nullptr) {
    if (std::strchr(blank + 1, ' ') != nullptr) return 0;
    if (blank - suggestion == 1) return 0;
    // Guards blank[-1] when the blank comes first. Only ASCII letters count for the case test, so
    // a split next to any other byte passes it.
    if (blank > suggestion) {
      const unsigned char before = static_cast<unsigned char>(blank[-1]);
      const unsigned char after = static_cast<unsigned char>(blank[1]);
      const bool bl = before >= 'a' && before <= 'z', bu = before >= 'A' && before <= 'Z';
      const bool al = after >= 'a' && after <= 'z', au = after >= 'A' && after <= 'Z';
      if ((bl && au) || (bu && al)) return 0;
    }
    last = blank + 1;
  }
  // Without a blank, last is still the whole suggestion, so a one-byte suggestion is dropped too.
  if (std::strlen(last) == 1) return 0;
  return 1;
}

// ---- contexts ----

speller_context* new_speller_context() {
  auto* c = static_cast<speller_context*>(mem_calloc(sizeof(speller_context)));
  if (c == nullptr) return nullptr;
  c->maxstates = 50000;
  c->max_suggestions = SPELLER_NO_LIMIT;
  c->global_threshold = 1000.0f;
  return c;
}

// Frees the phases and the context whatever the reference count says; free_speller_context is the
// counted way.
void free_parts_speller_context(speller_context* context) {
  if (context == nullptr) return;
  for (uint32_t i = 0; i < context->nb_phases; ++i) free_speller_phase(context->phases[i]);
  mem_free(context->phases);
  mem_free(context);
}

void free_speller_context(speller_context* context, int32_t owner) {
  if (context == nullptr) return;
  // The last reference, or a count still at its initial 0, frees the context for any owner. With
  // more references the count drops only when the owner matches; otherwise the call does nothing.
  if (context->refcount <= 1) {
    free_parts_speller_context(context);
  } else if (owner == context->owner) {
    --context->refcount;
  }
}

void free_speller_context_any(speller_context* context) { free_speller_context(context, 0); }

// Takes over the phase in every case: it is stored, or freed when the call returns 0, so the
// caller must not free it afterwards. An index below nb_phases replaces a phase and one equal to
// it appends. Larger ones are refused, which keeps the array without gaps; the loops over phases
// use each entry without a null test.
int set_phase_speller_context(speller_context* context, speller_phase* phase, uint32_t index) {
  if (index > context->nb_phases) {
    P_THROWF(MV_ERROR, "Phase index %u leaves phase %u unset.", index, context->nb_phases);
    free_speller_phase(phase);
    return 0;
  }
  if (index >= context->size_phases) {
    auto* grown = static_cast<speller_phase**>(
        mem_realloc(context->phases, (static_cast<uint64_t>(index) + 1) * sizeof(speller_phase*)));
    if (grown == nullptr) {
      free_speller_phase(phase);
      return 0;
    }
    context->phases = grown;
    // New slots must be null because the old entry at index is freed below.
    for (uint32_t i = context->size_phases; i <= index; ++i) grown[i] = nullptr;
    context->size_phases = index + 1;
  }
  free_speller_phase(context->phases[index]);
  context->phases[index] = phase;
  if (index + 1 > context->nb_phases) context->nb_phases = index + 1;
  return 1;
}

// Gives 0 for a context without phases; the context's own maxstates is not considered.
uint32_t max_maxstates_speller_context(const speller_context* context) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < context->nb_phases; ++i) m = std::max(m, context->phases[i]->maxstates);
  return m;
}

// Each stored phase takes its 84 bytes, so a count the stream cannot
// hold is refused before anything is reserved.
speller_context* read_speller_context(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0, maxstates = 0, nb = 0, size = 0;
  if (!sr_read_u32(&r, &version)) {
    P_THROWF(MV_ERROR, "Incorrect speller context\n");
    return nullptr;
  }
  check_header_version(version, CONTEXT_VERSION, CONTEXT_VERSION, "Unknown version: %d");
  sr_read_u32(&r, &maxstates);
  sr_read_u32(&r, &nb);
  sr_read_u32(&r, &size);
  // The stored array size is only range-checked. The array itself grows as phases are added, so
  // size_phases ends equal to the number read.
  if (r.failed || !sr_check_count(&r, nb, 84) || size > 1000000) {
    P_THROWF(MV_ERROR, "Incorrect speller context\n");
    return nullptr;
  }
  speller_context_own c(new_speller_context());
  if (c == nullptr) return nullptr;
  c->maxstates = maxstates;
  for (uint32_t i = 0; i < nb; ++i) {
    speller_phase* p = read_speller_phase(stream);
    // When storing fails the phase has already been freed by the callee, so nothing is released
    // here.
    if (p == nullptr || !set_phase_speller_context(c.get(), p, i)) {
      P_THROWF(MV_ERROR, "Incorrect speller context\n");
      return nullptr;
    }
  }
  // Each phase was read through its own reader on the same stream, so the trailing ten bytes get a
  // new one as well.
  stream_reader t = make_stream_reader(stream);
  uint8_t a = 0, b = 0;
  sr_read_u32(&t, &c->max_suggestions);
  sr_read_float(&t, &c->global_threshold);
  sr_read_u8(&t, &a);
  sr_read_u8(&t, &b);
  if (t.failed) {
    P_THROWF(MV_ERROR, "Incorrect speller context\n");
    return nullptr;
  }
  c->uses_user_dic = a;
  c->uses_ignore = b;
  return c.release();
}

int write_speller_context(FILE* stream, const speller_context* context) {
  write_u32(stream, CONTEXT_VERSION);
  write_u32(stream, context->maxstates);
  write_u32(stream, context->nb_phases);
  // The count is written again in the place of the array size, so spare slots in memory do not
  // reach the file.
  write_u32(stream, context->nb_phases);
  for (uint32_t i = 0; i < context->nb_phases; ++i)
    if (!write_speller_phase(stream, context->phases[i])) return 0;
  write_u32(stream, context->max_suggestions);
  write_float(stream, context->global_threshold);
  write_u8(stream, context->uses_user_dic);
  write_u8(stream, context->uses_ignore);
  return std::ferror(stream) ? 0 : 1;
}

void display_speller_context(FILE* stream, const speller_context* context) {
  std::fprintf(stream, "SPELLER_CONTEXT:\n");
  std::fprintf(stream, "maxstates: %d.\n", static_cast<int>(context->maxstates));
  std::fprintf(stream, "nb_phases: %d.\n", static_cast<int>(context->nb_phases));
  std::fprintf(stream, "size_phases: %d.\n", static_cast<int>(context->size_phases));
  for (uint32_t i = 0; i < context->nb_phases; ++i) {
    std::fprintf(stream, "PHASE %d:\n", static_cast<int>(i));
    display_speller_phase(stream, context->phases[i]);
  }
  std::fprintf(stream, "uses_user_dic:%d\n", context->uses_user_dic);
  std::fprintf(stream, "uses_ignore:%d\n", context->uses_ignore);
}

int assert_speller_context(const speller_context* context) {
  for (uint32_t i = 0; i < context->nb_phases; ++i) assert_speller_phase(context->phases[i]);
  return 1;
}
