// The morphological code dictionary: stream form, checks and display.
#include "mvmrph/mrph_dic.h"

#include <cstring>
#include <memory>
#include <new>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"
#include "mvzp/bit_vector.h"

namespace {

// Loads a dictionary from a stream, checks it, writes it back, moves it to another alphabet and
// prints it. Reading fills the arrays in file order and then runs the structural check, so the
// loops in printing, alphabet change and application can follow starts and end words without
// testing bounds themselves. A dictionary built in memory needs to pass the same check before
// those functions are used on it. The writer emits the fields in the order the reader expects for
// version 3, so a change to one side has to be matched on the other.
constexpr uint32_t kAlphabetMarker = 8533;

// Deleter for dic_own. Owner 0 matches the owner a newly made dictionary has, and its count of 0
// makes this a full release.
void release_dic(mrph_dic* d) { free_mrph_dic(d, 0); }
using dic_own = std::unique_ptr<mrph_dic, free_fn<release_dic>>;

// Returns null after raising, so the reader can fail with a single return statement while its
// dic_own releases whatever was already loaded.
mrph_dic* refuse() {
  P_THROWF(MV_ERROR, "Invalid morphological code dictionary.\n");
  return nullptr;
}

// Reads n words into v (n checked against the bytes that remain first).
template <class T>
bool read_words(stream_reader* r, std::vector<T>* v, uint32_t n) {
  // The cast below treats the elements as 32-bit words, which lets one function fill both the
  // unsigned arrays and the signed weights.
  static_assert(sizeof(T) == 4);
  // Must come before resize: otherwise a damaged count such as 4294967295 would ask for about 16
  // GB before the short stream was noticed.
  if (!sr_check_count(r, n, 4)) return false;
  v->resize(n);
  return sr_read_u32_array(r, reinterpret_cast<uint32_t*>(v->data()), n) != 0;
}

bool read_bytes(stream_reader* r, std::vector<uint8_t>* v, uint32_t n) {
  if (!sr_check_count(r, n, 1)) return false;
  v->resize(n);
  // An empty run succeeds without touching the stream, since data() of an empty vector may be
  // null.
  return n == 0 || sr_read_bytes(r, v->data(), n) != 0;
}

// True when the list starting at `at` ends with MRPH_DIC_END inside v and
// every position in it names a label word of the code.
bool list_ok(const std::vector<uint32_t>& v, uint32_t at, const std::vector<uint8_t>& label_word) {
  // A start at or past the end of v skips the loop and gives false, as does a list that runs off
  // the end without its end word.
  for (uint32_t i = at; i < v.size(); ++i) {
    if (v[i] == MRPH_DIC_END) return true;
    // Positions count words from the start of the code's own template, not from the start of the
    // transitions array.
    if (v[i] >= label_word.size() || !label_word[v[i]]) return false;
  }
  return false;
}

// Writes a run of bytes; 0 when any of them did not reach the stream.
template <class Bytes>
int write_byte_run(FILE* f, const Bytes& b) {
  return b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
}

// Reports nothing itself; write_mrph_dic tests the stream's error flag once at its end.
void write_words(FILE* f, const std::vector<uint32_t>& v) {
  write_u32_array(f, v.data(), v.size());
}

}  // namespace

mrph_dic* new_mrph_dic() {
  auto* d = new (std::nothrow) mrph_dic{};
  if (d == nullptr) return nullptr;
  // The zero left by initialization would name code 0, so "none" has to be stored explicitly.
  d->pn_code = MRPH_DIC_DEFAULT;
  return d;
}

void free_mrph_dic(mrph_dic* d, int32_t owner) {
  if (d == nullptr) return;
  // Counts 0 and 1 both lead to the full release below. From 2 up the object survives, and a
  // caller with another owner changes nothing.
  if (d->refcount >= 2) {
    if (owner == d->owner) --d->refcount;
    return;
  }
  if (d->alphabet) release_alph_o(d->alphabet, owner);
  if (d->int_alphabet) release_alph_o(d->int_alphabet, owner);
  free_bit_vector(d->weight_bits);
  delete d;
}

// Array sizes are compared with their counts first, because the later steps index the arrays using
// those counts.
int verify_mrph_dic(const mrph_dic* d) {
  const uint32_t n = d->nb_codes;
  if (d->code_nb_states.size() != n || d->code_trans_start.size() != n ||
      d->code_state_start.size() != n || d->code_nb_can_forms.size() != n ||
      d->code_can_start.size() != n || d->code_can_pos_start.size() != n ||
      d->code_word_pos_start.size() != n || d->transitions.size() != d->size_transitions ||
      d->state_values.size() != d->size_state || d->can_offsets.size() != d->nb_can ||
      d->can_pos_index.size() != d->nb_can || d->can_chars.size() != d->size_can_chars ||
      d->positions.size() != d->size_positions ||
      d->word_positions.size() != d->size_word_positions)
    return 0;
  // With no codes the default cannot name one, so its value is then left unchecked.
  if (n > 0 && d->default_code >= n) return 0;
  if (d->pn_code != MRPH_DIC_DEFAULT && d->pn_code >= n) return 0;
  // A final zero byte together with offsets below the size ends each string inside the array. With
  // "ing", 0, "ed", 0 the size is 7, and offset 4 gives "ed".
  if (d->size_can_chars > 0 && d->can_chars.back() != 0) return 0;
  for (uint32_t off : d->can_offsets)
    if (off >= d->size_can_chars) return 0;
  if (d->has_weights) {
    // At least n starts rather than exactly n, because versions 1 and 2 hold one per transition
    // word.
    if (d->code_weight_start.size() < n || d->weights.size() != d->nb_weights ||
        d->weight_bits == nullptr)
      return 0;
    for (uint32_t c = 0; c < n; ++c)
      if (d->code_weight_start[c] > d->nb_weights) return 0;
  }
  std::vector<uint8_t> label_word;
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t states = d->code_nb_states[c];
    // Application marks state number states - 1 as final, which would wrap around for a code
    // without states.
    if (states == 0) return 0;
    // The sum is taken in 64 bits: a start of 4294967295 plus 2 states would wrap to 1 in 32 bits
    // and pass.
    if (uint64_t{d->code_state_start[c]} + states > d->size_state) return 0;
    // The template: `states` lists of (label, arrival) closed by the end
    // word, arrivals inside the code.
    label_word.clear();
    // label_word gets one entry per template word, 1 for a label and 0 for an arrival or end word.
    // A state with one transition followed by a state with none gives 1, 0, 0, 0, so position 0 is
    // the only one a list may name.
    uint64_t at = d->code_trans_start[c];
    for (uint32_t s = 0; s < states; ++s) {
      for (;;) {
        if (at >= d->size_transitions) return 0;
        if (d->transitions[at] == MRPH_DIC_END) break;
        if (at + 1 >= d->size_transitions || d->transitions[at + 1] >= states) return 0;
        label_word.push_back(1);
        label_word.push_back(0);
        at += 2;
      }
      label_word.push_back(0);
      ++at;
    }
    const uint32_t forms = d->code_nb_can_forms[c];
    // Both ranges have to fit before the loop below reads can_pos_index through them.
    if (uint64_t{d->code_can_start[c]} + forms > d->nb_can ||
        uint64_t{d->code_can_pos_start[c]} + forms > d->nb_can)
      return 0;
    for (uint32_t k = 0; k < forms; ++k) {
      const uint32_t list = d->can_pos_index[d->code_can_pos_start[c] + k];
      if (!list_ok(d->positions, list, label_word)) return 0;
    }
    if (!list_ok(d->word_positions, d->code_word_pos_start[c], label_word)) return 0;
  }
  return 1;
}

mrph_dic* read_mrph_dic(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0, type = 0;
  if (!sr_read_u32(&r, &version)) return refuse();
  if (!sr_read_u32(&r, &type) || type != MRPH_DIC_TYPE) {
    raise_header_refusal("Incorrect object type (%u)\n", type);
    return nullptr;
  }
  // Versions 1 to 3, and 103 (no proper-noun code, no weights).
  if (version != 103 && !check_header_version(version, 1, 3)) return nullptr;
  // From here on, each early return frees the partly filled dictionary through own.
  dic_own own(new_mrph_dic());
  mrph_dic* d = own.get();
  if (d == nullptr) return nullptr;
  uint32_t marker = 0;
  if (!sr_read_u32(&r, &marker)) return refuse();
  if (marker == kAlphabetMarker) {
    d->alphabet = version == 3 ? read_alph_o_compress(f) : read_alph_o_fs(f);
    if (d->alphabet == nullptr) return nullptr;
    // The reference held by the dictionary, given back in free_mrph_dic.
    ++d->alphabet->refcount;
    // The alphabet was read from f directly and not through r, so the reader is made again at the
    // position where the alphabet ended.
    r = make_stream_reader(f);
  } else if (marker != BIN_ABSENT) {
    return refuse();
  }
  bool ok = sr_read_u32(&r, &d->nb_codes) && sr_read_u32(&r, &d->size_state) &&
            sr_read_u32(&r, &d->size_transitions) && sr_read_u32(&r, &d->default_code);
  // Versions 1 and 103 lack this word and keep the MRPH_DIC_DEFAULT set by new_mrph_dic.
  if (ok && (version == 3 || version == 2)) ok = sr_read_u32(&r, &d->pn_code);
  ok = ok && sr_read_u32(&r, &d->word_separator);
  const uint32_t n = d->nb_codes;
  // The order is that of the file. Each count is read before the array it sizes, and the first
  // failure stops the chain, so no later array is sized from an unread count.
  ok = ok && read_words(&r, &d->code_nb_states, n) &&
       read_words(&r, &d->transitions, d->size_transitions) &&
       read_words(&r, &d->code_trans_start, n) && read_words(&r, &d->state_values, d->size_state) &&
       read_bytes(&r, &d->code_nb_can_forms, n) && read_words(&r, &d->code_state_start, n) &&
       read_words(&r, &d->code_can_start, n);
  ok = ok && sr_read_u32(&r, &d->nb_can) && read_words(&r, &d->can_offsets, d->nb_can) &&
       sr_read_u32(&r, &d->size_can_chars) && read_bytes(&r, &d->can_chars, d->size_can_chars) &&
       read_words(&r, &d->code_can_pos_start, n) && read_words(&r, &d->can_pos_index, d->nb_can) &&
       sr_read_u32(&r, &d->size_positions) && read_words(&r, &d->positions, d->size_positions) &&
       read_words(&r, &d->code_word_pos_start, n) && sr_read_u32(&r, &d->size_word_positions) &&
       read_words(&r, &d->word_positions, d->size_word_positions);
  if (!ok) return refuse();
  // For version 103 has_weights stays 0 from the zeroed dictionary.
  if (version != 103) {
    if (!sr_read_u32(&r, &d->has_weights)) return refuse();
    if (d->has_weights) {
      if (!read_words(&r, &d->code_weight_start, version == 3 ? n : d->size_transitions))
        return refuse();
      if (!(d->weight_bits = read_bit_vector(f))) return nullptr;
      // The bit vector also bypassed r, so the reader is renewed once more.
      r = make_stream_reader(f);
      if (!sr_read_u32(&r, &d->nb_weights) || !read_words(&r, &d->weights, d->nb_weights))
        return refuse();
    }
  }
  // The weight alphabet is not stored in the stream; it is created here whether or not the
  // dictionary has weights.
  if (version == 3 || version == 2) {
    alp_int* ints = new_alp_int(1);
    d->int_alphabet = ints ? alp_int_as_alph_o(ints) : nullptr;
    if (d->int_alphabet == nullptr) {
      mem_free(ints);
      return nullptr;
    }
    ++d->int_alphabet->refcount;
  }
  // Runs last because it compares arrays with each other, such as position lists with the
  // templates they point into.
  if (!verify_mrph_dic(d)) return refuse();
  return own.release();
}

int write_mrph_dic(FILE* f, const mrph_dic* d) {
  // The output has the version 3 layout whichever version the dictionary was read from.
  write_two_u32(f, MRPH_DIC_VERSION, MRPH_DIC_TYPE);
  if (d->alphabet != nullptr) {
    write_u32(f, kAlphabetMarker);
    if (!write_alph_o(f, d->alphabet)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  for (uint32_t w : {d->nb_codes, d->size_state, d->size_transitions, d->default_code, d->pn_code,
                     d->word_separator})
    write_u32(f, w);
  write_words(f, d->code_nb_states);
  write_words(f, d->transitions);
  write_words(f, d->code_trans_start);
  write_words(f, d->state_values);
  if (!write_byte_run(f, d->code_nb_can_forms)) return 0;
  write_words(f, d->code_state_start);
  write_words(f, d->code_can_start);
  write_u32(f, d->nb_can);
  write_words(f, d->can_offsets);
  write_u32(f, d->size_can_chars);
  if (!write_byte_run(f, d->can_chars)) return 0;
  write_words(f, d->code_can_pos_start);
  write_words(f, d->can_pos_index);
  write_u32(f, d->size_positions);
  write_words(f, d->positions);
  write_words(f, d->code_word_pos_start);
  write_u32(f, d->size_word_positions);
  write_words(f, d->word_positions);
  write_u32(f, d->has_weights);
  if (d->has_weights) {
    // A dictionary read from version 1 or 2 can hold more starts than codes. With 2 codes and 50
    // transition words it holds 50, and the first 2 are written. The vector must have at least
    // nb_codes entries.
    std::vector<uint32_t> starts(d->code_weight_start.begin(),
                                 d->code_weight_start.begin() + d->nb_codes);
    write_words(f, starts);
    if (d->weight_bits == nullptr || !write_bit_vector(f, d->weight_bits)) return 0;
    write_u32(f, d->nb_weights);
    write_u32_array(f, reinterpret_cast<const uint32_t*>(d->weights.data()), d->weights.size());
  }
  // Catches failures of the word writes above, whose results are not examined one by one.
  return std::ferror(f) ? 0 : 1;
}

void change_alphabet_mrph_dic(mrph_dic* d, alph_o* alphabet) {
  if (alphabet == nullptr || d->alphabet == nullptr || alphabet == d->alphabet ||
      alphabet->tag != ALPH_TAG_STRING_DIC || d->alphabet->tag != ALPH_TAG_STRING_DIC)
    return;
  d_string* s = new_d_string(64);
  if (s == nullptr) return;
  // Ids have meaning only within their alphabet, so a label travels as text: old id to string in
  // s, then string to new id, added if absent. The array layout stays as it is, so starts,
  // arrivals and position lists remain valid.
  auto move = [&](uint32_t id) {
    string_of_id_alph_o(d->alphabet, s, id);
    return find_or_add_alph_o(alphabet, get_d_string(s));
  };
  // Labels only: the word after a label is an arrival, the end word closes
  // a state.
  for (uint32_t c = 0; c < d->nb_codes; ++c) {
    uint64_t at = d->code_trans_start[c];
    for (uint32_t st = 0; st < d->code_nb_states[c]; ++st) {
      for (; d->transitions[at] != MRPH_DIC_END; at += 2)
        d->transitions[at] = move(d->transitions[at]);
      ++at;
    }
  }
  d->word_separator = move(d->word_separator);
  free_d_string(s);
  // Only after the separator has moved, since move still reads the old alphabet.
  release_alph_o(d->alphabet, d->owner);
  d->alphabet = alphabet;
  if (alphabet->owner == 0) ++alphabet->refcount;
}

void display_mrph_dic(FILE* out, mrph_dic* d, uint32_t code) {
  d_string* s = new_d_string(64);
  if (s == nullptr) return;
  // The result lives in s and is overwritten by the next call, so use at most one per print
  // statement.
  auto text = [&](uint32_t id) -> const char* {
    if (d->alphabet == nullptr) return "";
    string_of_id_alph_o(d->alphabet, s, id);
    return get_d_string(s);
  };
  std::fprintf(out, "MRPH_DIC: \n%d codes\n", static_cast<int>(d->nb_codes));
  std::fprintf(out, "size_state: %d\n", static_cast<int>(d->size_state));
  std::fprintf(out, "size_transitions: %d\n", static_cast<int>(d->size_transitions));
  std::fprintf(out, "default code : %d\n", static_cast<int>(d->default_code));
  std::fprintf(out, "Word seperator : %s\n", text(d->word_separator));
  for (uint32_t c = 0; c < d->nb_codes; ++c) {
    // Here MRPH_DIC_DEFAULT selects all codes, whereas in application it selects the default code.
    if (code != MRPH_DIC_DEFAULT && c != code) continue;
    const uint32_t states = d->code_nb_states[c];
    std::fprintf(out, "-------------\nCODE %d\n%d states.\n", static_cast<int>(c),
                 static_cast<int>(states));
    std::fprintf(out, "AUTOMATON:\n");
    uint64_t at = d->code_trans_start[c];
    for (uint32_t st = 0; st < states; ++st) {
      // State 0 with value 7 and one transition labelled a to state 1 prints as "[0,7]-a->1,".
      std::fprintf(out, "[%d,%d]", static_cast<int>(st),
                   static_cast<int>(d->state_values[d->code_state_start[c] + st]));
      for (; d->transitions[at] != MRPH_DIC_END; at += 2)
        std::fprintf(out, "-%s->%d,", text(d->transitions[at]),
                     static_cast<int>(d->transitions[at + 1]));
      ++at;
      std::fprintf(out, "\n");
    }
    const uint32_t forms = d->code_nb_can_forms[c];
    std::fprintf(out, "CANONICAL FORMS: %d\n", static_cast<int>(forms));
    for (uint32_t k = 0; k < forms; ++k) {
      std::fprintf(out, "can form %d.\n", static_cast<int>(k));
      // Prints the raw rule, a removal count followed by a suffix, and not a finished form.
      std::fprintf(
          out, "can_string : %s\n",
          reinterpret_cast<const char*>(&d->can_chars[d->can_offsets[d->code_can_start[c] + k]]));
      std::fprintf(out, "list of positions : ");
      for (uint32_t i = d->can_pos_index[d->code_can_pos_start[c] + k];
           d->positions[i] != MRPH_DIC_END; ++i)
        std::fprintf(out, "%d ", static_cast<int>(d->positions[i]));
      std::fprintf(out, "\n");
    }
    std::fprintf(out, "WORD POSITIONS :");
    for (uint32_t i = d->code_word_pos_start[c]; d->word_positions[i] != MRPH_DIC_END; ++i)
      std::fprintf(out, "%d ", static_cast<int>(d->word_positions[i]));
    std::fprintf(out, "\n");
  }
  free_d_string(s);
}
