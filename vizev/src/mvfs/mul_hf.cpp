// MUL_HF: building the state stream from a finite-state object or a raw
// AT_L13, the file body, the whole-record check, the display and release.
#include "mvfs/mul_hf.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/fsobject_huf.h"
#include "mvfs/mul_hf_internal.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"
#include "mvzp/bit_vector.h"
#include "mvzp/code_o.h"
#include "mvzp/hf_ascii.h"
#include "mvzp/reg_mapping.h"

using namespace mul_hf_detail;

namespace {

// Each stream_encoder reads this once, when it is made, so a change takes effect with the next
// record built and not in the middle of one.
std::atomic<int> trace_flag{0};

constexpr const char* kBadBody = "Invalid MUL_HF body.\n";

// A code the builder made itself: released (freed at count 0) unless kept.
struct code_del {
  void operator()(code_o* c) const {
    if (c != nullptr) c->release(c, 0);
  }
};
using code_own = std::unique_ptr<code_o, code_del>;

using mul_hf_own = std::unique_ptr<MUL_HF, free_fn<destroy_mul_hf>>;

// Prints `n` bits of v from pos as "1"/"0" (trace only).
void diag_bits(const bit_vector* v, uint64_t pos, uint32_t n) {
  std::string bits;
  for (uint32_t k = 0; k < n; ++k)
    bits += get_bit_bit_vector(v, static_cast<uint32_t>(pos + k)) ? '1' : '0';
  p_diag("%s", bits.c_str());
}

// Writes the state positions, one "%d %d\n" line per state, to a new file
// in the temporary directory and names it in the trace.
void trace_positions(const std::vector<uint32_t>& pos, uint32_t n) {
  // Lists the n start positions but not the end position that follows them in pos. If the file
  // cannot be made, only the listing is lost and the build goes on.
  d_string* name = new_d_string(64);
  FILE* fp = nullptr;
  if (name != nullptr && make_temp_file(name, &fp, nullptr) == 0) {
    p_diag("Writes the state positions in the bit vector (file %s)\n", name->buf);
    for (uint32_t i = 0; i < n; ++i)
      std::fprintf(fp, "%d %d\n", static_cast<int>(i), static_cast<int>(pos[i]));
    fclose_file(fp);
  }
  free_d_string(name);
}

// The codes used while encoding (which may differ from the ones kept: an
// HF_ASCII code is encoded with its code words).
struct coder {
  // These pointers are borrowed: whoever owns the codes must keep them alive until the encoding is
  // done.
  code_o* type;
  std::vector<code_o*> labels;
  code_o* target;
};

// Writes the state stream of a record, state by state: begin(i), type(t),
// then trans(labels, target) per transition; finish() stores the stream,
// the positions and the counts. Every step after a failure does nothing.
class stream_encoder {
 public:
  stream_encoder(MUL_HF* m, uint32_t n, const coder& k)
      : m_(m), k_(k), n_(n), b_(m->nb_bands), trace_(trace_flag.load() != 0) {
    // One entry more than there are states: the last holds the end of the stream, so that state i
    // takes the bits from pos_[i] up to pos_[i + 1], the last state included.
    pos_.resize(uint64_t{n} + 1);
    m_->stream = new_bit_vector(n);
    ok_ = m_->stream != nullptr;
  }
  bool ok() const { return ok_; }

  // Must come before the state's type and transitions, because trans codes each arrival relative
  // to state_.
  void begin(uint32_t i) {
    if (trace_ && i > 0) p_diag("\n");
    state_ = i;
    pos_[i] = static_cast<uint32_t>(sum_);
  }
  void type(uint32_t t) {
    if (!ok_ || !room(kValueBits)) return;
    const uint64_t at = sum_;
    put(k_.type->encode(k_.type, m_->stream, here(), static_cast<int32_t>(t)));
    if (trace_) {
      p_diag("[%d,%d]:<type=", static_cast<int>(state_), static_cast<int>(t));
      diag_bits(m_->stream, at, static_cast<uint32_t>(sum_ - at));
      p_diag(">");
    }
  }
  void trans(const uint32_t* labels, uint32_t target) {
    if (!ok_) return;
    // An arrival has to be an existing state; verify_mul_hf applies the same rule when a record is
    // read back.
    if (target >= n_) {
      P_THROWF(MV_ERROR, "MUL_HF: state %u has a transition to state %u beyond %u states\n", state_,
               target, n_);
      ok_ = false;
      return;
    }
    // Room for one value per band and one for the arrival: 2 bands reserve 3 * 128 = 384 bits.
    if (!room(kValueBits * (uint64_t{b_} + 1))) return;
    const uint64_t at = sum_;
    for (uint32_t j = 0; j < b_ && ok_; ++j)
      put(k_.labels[j]->encode(k_.labels[j], m_->stream, here(), static_cast<int32_t>(labels[j])));
    const uint64_t mid = sum_;
    // The arrival is stored as its distance from the source state. From state 5 to state 3 the
    // unsigned difference wraps to 4294967294, which becomes -2 as a signed value; this is why the
    // target code must be able to code negative numbers.
    const int32_t d = static_cast<int32_t>(target - state_);
    if (ok_) put(k_.target->encode_signed(k_.target, m_->stream, here(), d));
    ++count_;
    if (trace_) {
      p_diag("- %c -> %d,<- ", static_cast<char>(labels[0]), static_cast<int>(target));
      diag_bits(m_->stream, at, static_cast<uint32_t>(mid - at));
      p_diag("%s", " -> ");
      diag_bits(m_->stream, mid, static_cast<uint32_t>(sum_ - mid));
      p_diag("%s", ">,");
    }
  }
  // Completes the record: the end position is added, the vector cut down and the mapping built.
  // The counts are set last, so they are stored only when all of this has succeeded.
  bool finish() {
    if (trace_ && n_ > 0) p_diag("\n");
    if (!ok_) return false;
    pos_[n_] = static_cast<uint32_t>(sum_);
    // The byte count is rounded down and one byte added, so the last bit is covered in any case:
    // 17 bits keep 3 bytes, and so do 16.
    shrink_bit_vector(m_->stream, static_cast<uint32_t>(sum_ / 8 + 1));
    if (trace_) trace_positions(pos_, n_);
    m_->positions = build_reg_mapping(pos_.data(), n_ + 1);
    if (m_->positions == nullptr) return false;
    m_->nb_states = n_;
    m_->nb_transitions = count_;
    return true;
  }

 private:
  // More bits than any code writes for one value.
  static constexpr uint64_t kValueBits = 128;

  // The narrowing loses nothing while ok_ holds, because put stops the encoding before sum_ can
  // pass 32 bits.
  uint32_t here() const { return static_cast<uint32_t>(sum_); }
  // Makes room for `bits` more bits before the encoders write them, so that
  // no write ever has to grow the vector (a failed growth inside a write
  // would leave its bits unwritten without a trace).
  bool room(uint64_t bits) {
    bit_vector* v = m_->stream;
    // The bytes needed for the bits so far and those to come: 100 bits written and 128 more need
    // 228 / 8 + 1 = 29 bytes.
    const uint64_t need = (sum_ + bits) / 8 + 1;
    if (need <= v->nbytes) return true;
    // Growing by a third and 64 bytes, as from 300 to 464, keeps the vector from being resized for
    // each value. A request larger than that step is met exactly.
    uint64_t size = uint64_t{v->nbytes} + v->nbytes / 3 + 64;
    if (size < need) size = need;
    if (size > UINT32_MAX) size = UINT32_MAX;
    // After the cap at 4294967295 bytes the size may fall short of the need, and then the encoding
    // fails instead of writing past the vector.
    if (size < need || !resize_bit_vector(v, static_cast<uint32_t>(size))) ok_ = false;
    return ok_;
  }
  // An encoder that wrote nothing refused its value (it raised).
  void put(uint32_t written) {
    if (written == 0) ok_ = false;
    sum_ += written;
    // Positions are 32-bit values in pos_ and in the mapping, so the stream has to end before they
    // overflow; the margin of 64 bits keeps the sum clear of that limit.
    if (ok_ && sum_ > UINT32_MAX - 64) {
      P_THROWF(MV_ERROR, "MUL_HF: the state stream exceeds 4294967295 bits\n");
      ok_ = false;
    }
  }

  MUL_HF* m_;
  const coder& k_;
  uint32_t n_, b_;
  bool trace_;
  bool ok_ = true;
  uint32_t state_ = 0;
  uint32_t count_ = 0;
  uint64_t sum_ = 0;
  std::vector<uint32_t> pos_;
};

// Stores in *slot the kept form of enc (its final_code), counted once. When
// the builder owns enc (own holds it), own lets go of it: the record now
// holds it, or it is released because final_code replaced it.
bool keep_code(code_o** slot, code_o* enc, code_own* own) {
  // final_code may hand back enc itself or another object, and the two cases end differently
  // below.
  code_o* f = enc->final_code(enc);
  if (f == nullptr) return false;
  ref_take(f->refcount);
  *slot = f;
  // When the caller supplied the code, own is empty and the test fails, so the caller's own hold
  // on it is left alone. When f is enc, own gives up its pointer without releasing it, or the
  // record would be left with a freed code.
  if (own != nullptr && own->get() == enc) {
    if (f == enc)
      (void)own->release();
    else
      own->reset();
  }
  return true;
}

// An HF_ASCII code wrapped as a code_o, or null (the code freed).
code_o* wrap_hf(HF_ASCII* h) {
  // Takes over h in each case: it ends up inside the returned code or is freed. A null h passes
  // through, so the result of a builder can be handed in directly.
  if (h == nullptr) return nullptr;
  code_o* c = hf_ascii_code_o(h);
  if (c == nullptr) free_hf_ascii(h);
  return c;
}

// Only the HF_ASCII code cannot take signed values. It serves for labels, but it is refused as
// target code because arrival distances may be negative.
bool signed_code(const code_o* c) { return c->tag != HF_ASCII_CODE_TAG; }

}  // namespace

// ---- record ----

MUL_HF* new_mul_hf(uint32_t b) {
  if (b == 0) return nullptr;
  auto* m = static_cast<MUL_HF*>(mem_calloc(sizeof(MUL_HF)));
  // The record is zero-filled, so its owner is 0 and codes and alphabets not yet stored are null.
  // destroy_mul_hf skips those, which lets builders drop a half-made record at any step. The band
  // count is set first because that function uses it as its loop limit.
  if (m == nullptr) return nullptr;
  m->nb_bands = b;
  m->source_kind = MUL_HF_SOURCE_FSO;
  m->props = new_fso_props(b);
  m->label_codes = static_cast<code_o**>(mem_calloc(sizeof(code_o*) * b));
  m->alphs = static_cast<alph_o**>(mem_calloc(sizeof(alph_o*) * b));
  if (m->props == nullptr || m->label_codes == nullptr || m->alphs == nullptr) {
    destroy_mul_hf(m);
    return nullptr;
  }
  return m;
}

void release_mul_hf(MUL_HF* m, int32_t owner) {
  if (m == nullptr) return;
  // A count of 0 or 1 destroys the record whatever owner is given. Above that, only a matching
  // owner lowers the count, and a call with another owner changes nothing: at count 2 the owner's
  // first release leaves 1 and the next one destroys.
  if (m->refcount < 2)
    destroy_mul_hf(m);
  else if (owner == m->owner)
    ref_drop(m->refcount);
}

void destroy_mul_hf(MUL_HF* m) {
  if (m == nullptr) return;
  const uint32_t b = m->nb_bands;
  // Codes and alphabets are released under the record's own owner value, so those of a relocated
  // record are released with -1. This must happen before the two arrays holding them are freed at
  // the end.
  auto drop = [m](code_o* c) {
    if (c != nullptr) c->release(c, m->owner);
  };
  drop(m->type_code);
  drop(m->target_code);
  if (m->label_codes != nullptr)
    for (uint32_t j = 0; j < b; ++j) drop(m->label_codes[j]);
  if (m->alphs != nullptr)
    for (uint32_t j = 0; j < b; ++j)
      if (m->alphs[j] != nullptr) release_alph_o(m->alphs[j], m->owner);
  if (m->owner == -1) {
    // Made by the image relocation: only the records it allocated.
    mem_free(m->props);
    free_bit_vector_shell(m->stream);
    free_reg_mapping_wrapper(m->positions);
  } else {
    // A record that was built or read from a file has these parts to itself, contents included, so
    // they are freed completely.
    free_fso_props(m->props);
    free_bit_vector(m->stream);
    free_reg_mapping(m->positions);
  }
  mem_free(m->label_codes);
  mem_free(m->alphs);
  mem_free(m);
}

// The mapping remains the record's property and must not be freed by the caller. Entry i is the
// bit where state i starts, and entry nb_states is the end of the stream.
REG_MAPPING* state_positions_mul_hf(MUL_HF* m) { return m->positions; }

void set_trace_mul_hf(int flag) { trace_flag.store(flag); }

// ---- building ----

MUL_HF* fso_to_mul_hf_buff(FSOBJECT* fso) {
  // The object is walked several times: once to count, then to gather the values from which each
  // code is built, and at last to encode. A code depends on the whole set of values, so nothing
  // can be encoded earlier, and the object must not change between the walks.
  if (log_flag.load() != 0) p_diag("fso_to_mul_hf_buff(FSO)\n");
  const uint32_t b = fso->spaceDim(fso);
  const uint32_t n = FSO_nb_states(fso);
  mul_hf_own m(new_mul_hf(b));
  if (!m) return nullptr;
  // The number of transitions, against which every list is checked (a
  // list cut short by a failed allocation must not choose a code).
  uint64_t count = 0;
  {
    fso_trans_buf* buf = fso->getTransX(fso);
    if (buf == nullptr) return nullptr;
    for (uint32_t i = 0; i < n; ++i)
      for (fso_trans_buf* t = fso->firstTransX(fso, buf, i); t != nullptr;
           t = fso->nextTransX(fso, buf))
        ++count;
    fso->freeTransX(fso, buf);
  }
  // 1. Label codes.
  std::vector<code_own> labels(b);
  {
    std::unique_ptr<d_int, free_fn<free_d_int>> list(new_d_int(1024));
    if (!list) return nullptr;
    for (uint32_t j = 0; j < b; ++j) {
      alph_o* a = fso->getAlph(fso, j);
      // A band over characters gets an HF_ASCII code. Any other band, one without an alphabet
      // included, gets a code built from the list of its labels.
      if (a != nullptr && a->tag == ALPH_TAG_CHAR) {
        labels[j].reset(wrap_hf(hf_ascii_of_band_fso(fso, j)));
      } else {
        const uint32_t t = band_labels_fso(list.get(), fso, j);
        // Each transition has one label on each band, so a complete list is exactly as long as the
        // count taken above.
        if (t != count) return nullptr;
        // An object without transitions still needs a code for the band, as verify_mul_hf refuses
        // a record that lacks one; the builder is then given null and length 0.
        labels[j].reset(build_code_o(t ? list->data : nullptr, t, 1));
      }
      if (!labels[j]) return nullptr;
    }
  }
  // 2. Target and state-type codes.
  code_own target(arr_diff_code_fso(fso));
  code_own type(stype_code_fso(fso));
  if (!target || !type) return nullptr;
  // k holds plain pointers only. The owners labels, target and type keep the codes alive until
  // keep_code moves them into the record.
  coder k{type.get(), {}, target.get()};
  for (auto& c : labels) k.labels.push_back(c.get());
  // 3-6. The stream and the positions.
  fso_trans_buf* buf = fso->getTransX(fso);
  if (buf == nullptr) return nullptr;
  std::vector<uint32_t> lab(b);
  stream_encoder enc(m.get(), n, k);
  for (uint32_t i = 0; i < n && enc.ok(); ++i) {
    enc.begin(i);
    // The type is written for each state, even when it is 0: decoding reads it first and finds the
    // transitions right behind it.
    enc.type(fso->stateType(fso, i));
    for (fso_trans_buf* t = fso->firstTransX(fso, buf, i); t != nullptr && enc.ok();
         t = fso->nextTransX(fso, buf)) {
      fso->labelsX(fso, lab.data(), t);
      enc.trans(lab.data(), fso->arrStateX(fso, t));
    }
  }
  // The buffer is given back before the outcome is looked at, so a failed encoding frees it too.
  fso->freeTransX(fso, buf);
  if (!enc.finish()) return nullptr;
  // 7. Codes, properties, alphabets.
  if (!keep_code(&m->type_code, k.type, &type) || !keep_code(&m->target_code, k.target, &target))
    return nullptr;
  // The codes go into the record only after encoding, because the kept form may differ from the
  // one that encodes. If a step fails, m releases the codes already kept and the owners release
  // the rest.
  for (uint32_t j = 0; j < b; ++j)
    if (!keep_code(&m->label_codes[j], k.labels[j], &labels[j])) return nullptr;
  copy_fso_props(m->props, fso->props(fso));
  m->source_kind = MUL_HF_SOURCE_FSO;
  for (uint32_t j = 0; j < b; ++j) {
    alph_o* a = fso->getAlph(fso, j);
    // Character and integer alphabets are not kept. Their entry stays null, and write_mul_hf
    // records such a band as absent.
    if (a == nullptr || a->tag == ALPH_TAG_CHAR || a->tag == ALPH_TAG_INT) continue;
    m->alphs[j] = a;
    // Only an alphabet with owner 0 is counted, the same rule that read_mul_hf follows.
    if (a->owner == 0) ref_take(a->refcount);
  }
  return m.release();
}

MUL_HF* mul_hf_from_at_l13(AT_L13* a) {
  return mul_hf_from_at_l13_with_codes(a, nullptr, nullptr, nullptr);
}

MUL_HF* mul_hf_from_at_l13_with_codes(AT_L13* a, code_o* label_code, code_o* target_code,
                                      code_o* type_code) {
  // Only a code passed in is tested. It is refused before anything is allocated, because a jump
  // back to an earlier state gives a negative distance.
  if (target_code != nullptr && !signed_code(target_code)) {
    P_THROWF(MV_ERROR, "MUL_HF: the target code must code signed values\n");
    return nullptr;
  }
  mul_hf_own m(new_mul_hf(1));
  if (!m) return nullptr;
  // These stay empty for the codes the caller passes in, which is how keep_code tells a borrowed
  // code from one made here.
  code_own own_label, own_target, own_type;
  // Each missing code is derived from the automaton itself, so a caller may supply one, two or all
  // three of them.
  if (label_code == nullptr) {
    own_label.reset(wrap_hf(hf_ascii_of_at_l13(a)));
    if (!own_label) return nullptr;
    label_code = own_label.get();
  }
  if (target_code == nullptr) {
    own_target.reset(arr_diff_code_of_at_l13(a));
    if (!own_target) return nullptr;
    target_code = own_target.get();
  }
  if (type_code == nullptr) {
    own_type.reset(stype_code_of_at_l13(a));
    if (!own_type) return nullptr;
    type_code = own_type.get();
  }
  coder k{type_code, {label_code}, target_code};
  stream_encoder enc(m.get(), a->nb_states, k);
  for (uint32_t i = 0; i < a->nb_states && enc.ok(); ++i) {
    const atl13_state* s = a->state[i];
    enc.begin(i);
    enc.type(s->type);
    for (const atl13_trans* t = s->first; t != nullptr && enc.ok(); t = t->next) {
      const uint32_t l = label_atl13_trans(t);
      // The record has a single band, so the address of one label serves as the array of labels.
      enc.trans(&l, arrival_atl13_trans(t));
    }
  }
  if (!enc.finish()) return nullptr;
  if (!keep_code(&m->label_codes[0], label_code, &own_label) ||
      !keep_code(&m->target_code, target_code, &own_target) ||
      !keep_code(&m->type_code, type_code, &own_type))
    return nullptr;
  // Without properties in the automaton, the record keeps the fresh ones that new_mul_hf gave it.
  if (a->props != nullptr) copy_fso_props(m->props, a->props);
  // Replaces the kind set by new_mul_hf. It is what allows unzip_mul_hf to turn the record back
  // into an AT_L13.
  m->source_kind = MUL_HF_SOURCE_AT_L13;
  return m.release();
}

// ---- reading back ----

AT_L13* unzip_mul_hf(MUL_HF* m, uint32_t* kind) {
  if (log_flag.load() != 0) p_diag("unzip(mulh,ptypefile)\n");
  if (m->source_kind != MUL_HF_SOURCE_AT_L13 || m->nb_bands != 1) {
    P_THROWF(MV_ERROR, "Unable to unzip the object");
    return nullptr;
  }
  const uint32_t n = m->nb_states;
  AT_L13* a = init_at_l13(n + 1);
  if (a == nullptr) return nullptr;
  // All states are made before the first transition is added, because a transition may lead to a
  // state with a higher number.
  for (uint32_t i = 0; i < n; ++i) add_state_atl13(a);
  // The result of each addition is not looked at in the loop, so a failed one shows here as a
  // count that is too low.
  if (a->nb_states != n) {
    free_at_l13(a, 0);
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t len = 0;
    a->state[i]->type = decode_type(m, i, &len);
    // The stream holds no number of transitions per state; the start of the next state ends the
    // list. With positions 0 and 20 and a type of 3 bits, the transitions of state 0 are decoded
    // from bit 3 until p reaches 20.
    uint64_t p = value_reg_mapping(i, m->positions) + uint64_t{len};
    const uint64_t end = value_reg_mapping(i + 1, m->positions);
    while (p < end) {
      uint32_t label, target;
      p = decode_trans(m, i, p, &label, &target);
      if (!add_trans_atl13(a, i, label, target)) {
        free_at_l13(a, 0);
        return nullptr;
      }
    }
  }
  a->nb_transitions = m->nb_transitions;
  copy_fso_props(a->props, m->props);
  if (kind != nullptr) *kind = MUL_HF_SOURCE_AT_L13;
  return a;
}

// ---- checks ----

int verify_mul_hf(const MUL_HF* m) {
  // The pointers and the band count are tested before anything is decoded, since the later steps
  // follow them without asking again.
  if (m == nullptr || m->nb_bands == 0 || m->props == nullptr ||
      m->props->nb_bands != m->nb_bands || m->stream == nullptr || m->type_code == nullptr ||
      m->target_code == nullptr || m->positions == nullptr || m->label_codes == nullptr ||
      m->alphs == nullptr)
    return 0;
  const uint32_t b = m->nb_bands, n = m->nb_states;
  auto usable = [](const code_o* c) {
    return c != nullptr && c->object != nullptr && c->decode != nullptr &&
           c->decode_signed != nullptr;
  };
  // The target code must also be one that codes signed values, the same condition the builder sets
  // for a code passed to it.
  if (!usable(m->type_code) || !usable(m->target_code) || !signed_code(m->target_code)) return 0;
  for (uint32_t j = 0; j < b; ++j)
    if (!usable(m->label_codes[j])) return 0;
  if (m->source_kind != MUL_HF_SOURCE_FSO && !(m->source_kind == MUL_HF_SOURCE_AT_L13 && b == 1))
    return 0;
  const REG_MAPPING* pos = m->positions;
  // Both sides are widened so that the largest state count does not wrap to 0 when 1 is added. The
  // mapping's own structure is verified before the first position is looked up in it.
  if (uint64_t{pos->count} != uint64_t{n} + 1 || !verify_reg_mapping(pos)) return 0;
  const uint64_t bits = uint64_t{m->stream->nbytes} * 8;
  // The first state must start at bit 0 and the last must end within the vector: a stream of 3
  // bytes allows an end position of at most 24.
  if (value_reg_mapping(0, pos) != 0 || value_reg_mapping(n, pos) > bits) return 0;
  std::vector<uint32_t> labels(b);
  uint64_t count = 0;
  uint32_t start = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t end = value_reg_mapping(i + 1, pos);
    // Positions may repeat but not go backwards.
    if (end < start) return 0;
    uint32_t len = 0;
    decode_type(m, i, &len);
    uint64_t p = uint64_t{start} + len;
    if (p > end) return 0;
    while (p < end) {
      uint32_t target;
      p = decode_trans(m, i, p, labels.data(), &target);
      // The count is compared inside the loop, so the walk also ends when decoding does not move p
      // forward: with 4 transitions declared, the fifth one decoded is refused. A p beyond end
      // means that the transition ran into the next state's bits.
      if (++count > m->nb_transitions || target >= n || p > end) return 0;
    }
    start = end;
  }
  // Too many transitions were refused on the way, so this catches a stream that holds fewer than
  // the record declares.
  return count == m->nb_transitions ? 1 : 0;
}

int assert_struct_mul_hf(MUL_HF* m) {
  FSOBJECT* f = mul_hf_fso_wrap(m);
  if (f == nullptr) return 1;
  assert_struct_fsobject(f);
  // Only the wrapper made here is freed; the record remains the caller's.
  free_fso_surface(&f);
  return 1;
}

// ---- files ----

int write_mul_hf(FILE* file, const MUL_HF* m) {
  // The order of the parts is the file format and must match read_mul_hf: the type code comes
  // first, then one label code per band, then the target code.
  const uint32_t b = m->nb_bands;
  write_u32(file, MUL_HF_TAG);
  write_u32(file, MUL_HF_VERSION);
  write_u32(file, b);
  write_fso_props(file, m->props);
  write_u32(file, 0);  // reserved
  write_u32(file, m->nb_states);
  write_u32(file, m->nb_transitions);
  int ok = write_bit_vector(file, m->stream);
  ok = ok && m->type_code->write(m->type_code, file);
  for (uint32_t j = 0; j < b && ok; ++j) ok = m->label_codes[j]->write(m->label_codes[j], file);
  ok = ok && m->target_code->write(m->target_code, file);
  ok = ok && write_reg_mapping(file, m->positions);
  if (!ok) return 0;
  write_u32(file, m->source_kind);
  for (uint32_t j = 0; j < b && ok; ++j) {
    // Each band has a marker word, followed by the alphabet only when there is one, so the reader
    // knows whether to expect it.
    if (m->alphs[j] == nullptr) {
      write_u32(file, BIN_ABSENT);
      continue;
    }
    write_u32(file, MUL_HF_ALPH_PRESENT);
    ok = write_alph_o(file, m->alphs[j]);
  }
  // The single words are written without a check of their own; an error in one of them shows up
  // here through the state of the stream.
  return ok && !std::ferror(file) ? 1 : 0;
}

MUL_HF* read_mul_hf(FILE* file) {
  auto bad = [] {
    P_THROWF(MV_ERROR, "%s", kBadBody);
    return nullptr;
  };
  stream_reader r = make_stream_reader(file);
  uint32_t tag = 0, version = 0, b = 0;
  sr_read_u32(&r, &tag);
  if (r.failed || tag != MUL_HF_TAG) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  sr_read_u32(&r, &version);
  if (r.failed || version != MUL_HF_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  // Each band holds at least a label code (tag and a word) and its
  // alphabet word.
  if (!sr_read_u32(&r, &b) || b == 0 || !sr_check_count(&r, b, 12)) return bad();
  fso_props* props = read_fso_props(file);
  if (props == nullptr) return nullptr;
  mul_hf_own m(new_mul_hf(b));
  if (!m) {
    // The properties do not belong to a record yet, so they are freed by hand on this path.
    free_fso_props(props);
    return nullptr;
  }
  // The fresh properties give way to those read. From here on m owns them, so the returns below,
  // the band count mismatch included, free them with the record.
  free_fso_props(m->props);
  m->props = props;
  if (props->nb_bands != b) return bad();
  // A new reader is made each time another function has read from the file directly, as
  // read_fso_props just did.
  r = make_stream_reader(file);
  sr_read_u32(&r, &m->reserved);
  sr_read_u32(&r, &m->nb_states);
  sr_read_u32(&r, &m->nb_transitions);
  if (r.failed) return bad();
  m->stream = read_bit_vector(file);
  if (m->stream == nullptr) return nullptr;
  // Reads one code into its slot and counts it for the record. As the slot belongs to m, a later
  // failure releases the codes read so far.
  auto code = [file](code_o** slot) {
    *slot = read_code_o(file);
    if (*slot == nullptr) return false;
    ref_take((*slot)->refcount);
    return true;
  };
  if (!code(&m->type_code)) return nullptr;
  for (uint32_t j = 0; j < b; ++j)
    if (!code(&m->label_codes[j])) return nullptr;
  if (!code(&m->target_code)) return nullptr;
  m->positions = read_reg_mapping(file);
  if (m->positions == nullptr) return nullptr;
  r = make_stream_reader(file);
  if (!sr_read_u32(&r, &m->source_kind)) return bad();
  for (uint32_t j = 0; j < b; ++j) {
    r = make_stream_reader(file);
    uint32_t present = 0;
    if (!sr_read_u32(&r, &present)) return bad();
    // The entry is already null from new_mul_hf. A marker that is neither of the two known words
    // is refused as a bad body.
    if (present == BIN_ABSENT) continue;
    if (present != MUL_HF_ALPH_PRESENT) return bad();
    alph_o* a = read_alph_o_fs(file);
    if (a == nullptr) return nullptr;
    if (a->owner == 0) ref_take(a->refcount);
    m->alphs[j] = a;
  }
  // Comes last because it needs all the parts: it decodes the whole stream once. unzip_mul_hf and
  // display_mul_hf then rely on codes, positions and counts that agree and do not test them again.
  if (!verify_mul_hf(m.get())) return bad();
  return m.release();
}

// ---- display ----

void display_mul_hf(FILE* file, MUL_HF* m, int level) {
  const uint32_t b = m->nb_bands;
  std::fprintf(file, b == 1 ? "AUTOMATON OF TYPE MUL_LH.\n\n" : "TRANSDUCER OF TYPE MUL_LH.\n\n");
  // A higher level prints less: above 2 only the title, at 2 also the two counts, and at 1 or
  // below the states with their transitions as well.
  if (level > 2) return;
  std::fprintf(file, "\nNUMBER OF STATES  : %d.\n", static_cast<int>(m->nb_states));
  std::fprintf(file, "NUMBER OF TRANSITIONS : %d.\n", static_cast<int>(m->nb_transitions));
  if (level > 1) return;
  std::fprintf(file, "---  STATES  -----------.\n");
  std::fprintf(file, "(%d : NOT TERMINAL; %d : TERMINAL)\n", 0, 5);
  std::vector<uint32_t> labels(b);
  for (uint32_t i = 0; i < m->nb_states; ++i) {
    uint32_t len = 0;
    const uint32_t type = decode_type(m, i, &len);
    std::fprintf(file, "[%d,%d]:", static_cast<int>(i), static_cast<int>(type));
    uint64_t p = value_reg_mapping(i, m->positions) + uint64_t{len};
    const uint64_t end = value_reg_mapping(i + 1, m->positions);
    while (p < end) {
      uint32_t target;
      p = decode_trans(m, i, p, labels.data(), &target);
      std::fputs("- ", file);
      // Labels are printed as characters and only the low byte shows, so label 321 appears as A
      // (321 - 256 = 65). The last band is printed apart because an arrow follows it instead of a
      // comma: labels a and b leading to state 7 give "- a,b ->7,".
      for (uint32_t j = 0; j + 1 < b; ++j) std::fprintf(file, "%c,", static_cast<char>(labels[j]));
      std::fprintf(file, "%c ->", static_cast<char>(labels[b - 1]));
      std::fprintf(file, "%d,", static_cast<int>(target));
    }
    std::fputc('\n', file);
  }
}
