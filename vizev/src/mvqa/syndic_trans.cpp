/*
 * Pairs the words of a key phrase with those of its canonical phrase and uses the pairs to carry
 * word alternatives from one shape to the other. A transformation gets its mapping either by
 * set_syndic_trans and compute_syndic_trans or by load_syndic_trans, and formal tells that it is
 * there. After a load the symbol lists and counts must come from the caller before positions are
 * checked or the mapping applied. Applying reads the same pairs in either direction, only swapping
 * which half is the target.
 */
#include "mvqa/syndic_trans.h"

#include "mvqa/qa_marks.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_parse.h"
#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

syndic_trans* new_syndic_trans() { return new syndic_trans(); }

void free_syndic_trans(syndic_trans* trans, int32_t owner) {
  if (trans == nullptr || !ref_release_owned(trans->refcount, trans->owner, owner)) return;
  delete trans;
}

// Symbols, flags, counts and note stay, so a reset alone does not empty the transformation.
void reset_syndic_trans(syndic_trans* trans) {
  trans->formal = 0;
  trans->mapping.clear();
  trans->key_numbers.clear();
  trans->canonical_numbers.clear();
}

namespace {

// Fills three parallel lists, one entry a word, so that compute_syndic_trans can index them with
// the same position. A null symbol list leaves them empty.
void copy_side(const uint32_t* symbols, const uint32_t* numbers, const syndic* dict,
               std::vector<uint32_t>* out_symbols, std::vector<uint32_t>* out_numbers,
               std::string* out_flags) {
  out_symbols->clear();
  out_numbers->clear();
  out_flags->clear();
  if (symbols == nullptr) return;
  for (uint32_t i = 0; symbols[i] != MV_END; ++i) {
    out_symbols->push_back(symbols[i]);
    out_numbers->push_back(numbers != nullptr ? numbers[i] : 0);
    out_flags->push_back(static_cast<char>(elidable_flag_syndic(dict, symbols[i])));
  }
}

bool is_mark(uint32_t v) { return v == QA_MISSING || v == QA_ELIDED; }

}  // namespace

void set_syndic_trans(syndic_trans* trans, const uint32_t* key_symbols, const uint32_t* key_numbers,
                      const uint32_t* canonical_symbols, const uint32_t* canonical_numbers,
                      const char* note, const syndic* dict) {
  reset_syndic_trans(trans);
  copy_side(key_symbols, key_numbers, dict, &trans->key_symbols, &trans->key_numbers,
            &trans->key_flags);
  copy_side(canonical_symbols, canonical_numbers, dict, &trans->canonical_symbols,
            &trans->canonical_numbers, &trans->canonical_flags);
  trans->key_count = static_cast<uint32_t>(trans->key_symbols.size());
  trans->canonical_count = static_cast<uint32_t>(trans->canonical_symbols.size());
  trans->note = note != nullptr ? note : "";
  trans->formal = 0;
}

int compute_syndic_trans(syndic_trans* trans, const syndic*, syndic_work*) {
  // A mapping that is already there is kept, which also matters after a load: the number lists
  // compared below are empty then. New words need a reset first, as set_syndic_trans does.
  if (trans->formal == 1) return 1;
  std::vector<uint32_t>& m = trans->mapping;
  m.clear();
  const size_t nc = trans->canonical_symbols.size();
  const size_t nk = trans->key_symbols.size();
  // Marks key words already taken, so a repeated word pairs off in order: with the same symbol and
  // number twice on both sides, the first goes to the first and the second to the second.
  std::vector<char> used(nk, 0);
  // Stage 1: each canonical word takes the first free key word with the
  // same symbol and index number.
  for (size_t j = 0; j < nc; ++j) {
    size_t found = nk;
    for (size_t k = 0; k < nk; ++k) {
      if (!used[k] && trans->key_symbols[k] == trans->canonical_symbols[j] &&
          trans->key_numbers[k] == trans->canonical_numbers[j]) {
        found = k;
        break;
      }
    }
    m.push_back(static_cast<uint32_t>(j));
    if (found < nk) {
      used[found] = 1;
      m.push_back(static_cast<uint32_t>(found));
    } else {
      m.push_back(trans->canonical_flags[j] ? QA_ELIDED : QA_MISSING);
    }
  }
  // Pairs below this index hold a canonical position, in rising order; those from it on are
  // left-over key words. The last two stages rely on that split.
  const size_t stage1 = nc;
  // Stage 2: key words left over.
  for (size_t k = 0; k < nk; ++k) {
    if (used[k]) continue;
    m.push_back(trans->key_flags[k] ? QA_ELIDED : QA_MISSING);
    m.push_back(static_cast<uint32_t>(k));
  }
  const size_t pairs = m.size() / 2;
  // Stage 3: the canonical words between the first and the last one without
  // a key counterpart lose theirs too.
  size_t lo = SIZE_MAX, hi = 0;
  for (size_t p = 0; p < stage1; ++p) {
    if (m[2 * p + 1] == QA_MISSING) {
      if (lo == SIZE_MAX) lo = p;
      hi = p;
    }
  }
  // With canonical words A B C, none elidable, and the key B, stage 1 gives (0,?) (1,0) (2,?), and
  // the middle pair becomes (1,?). Key word 0 then stands in no pair, as stage 2 has already
  // passed it over. An elided word in between turns into a missing one as well.
  if (lo != SIZE_MAX)
    for (size_t p = lo + 1; p < hi; ++p) m[2 * p + 1] = QA_MISSING;
  // Stage 4: the same for the key words left over.
  lo = SIZE_MAX;
  hi = 0;
  for (size_t p = stage1; p < pairs; ++p) {
    if (m[2 * p] == QA_MISSING) {
      if (lo == SIZE_MAX) lo = p;
      hi = p;
    }
  }
  // Only left-over pairs are touched: (?,0) (E,2) (?,3) becomes (?,0) (?,2) (?,3), while a matched
  // key word 1 keeps its pair.
  if (lo != SIZE_MAX)
    for (size_t p = lo + 1; p < hi; ++p) m[2 * p] = QA_MISSING;
  trans->formal = 1;
  return 1;
}

uint32_t store_syndic_trans(std::string* out, syndic_trans* trans, const syndic* dict,
                            syndic_work* work) {
  compute_syndic_trans(trans, dict, work);
  // Writes the low byte first whatever the byte order of the machine. Three pairs take 4 + 8 * 3 =
  // 28 bytes.
  auto put = [out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const uint32_t m = static_cast<uint32_t>(trans->mapping.size() / 2);
  put(m);
  for (uint32_t v : trans->mapping) put(v);
  return 8 * m + 4;
}

uint32_t load_syndic_trans(syndic_trans* trans, byte_reader* r, const syndic*, syndic_work*) {
  reset_syndic_trans(trans);
  uint32_t m = 0;
  // The count is checked at 8 bytes a pair before the mapping is sized by it.
  if (!br_read_u32(r, &m) || !br_check_count(r, m, 8)) return 0;
  trans->mapping.resize(size_t{2} * m);
  for (uint32_t i = 0; i < 2 * m; ++i)
    if (!br_read_u32(r, &trans->mapping[i])) return 0;
  // Such a pair would name no word on either side.
  for (uint32_t p = 0; p < m; ++p)
    if (is_mark(trans->mapping[2 * p]) && is_mark(trans->mapping[2 * p + 1])) {
      trans->mapping.clear();
      return 0;
    }
  trans->formal = 1;
  return 8 * m + 4;
}

// Both counts must be filled in first: while they are 0, any position that is not a mark is
// refused.
int check_positions_syndic_trans(const syndic_trans* trans) {
  for (size_t p = 0; p + 1 < trans->mapping.size(); p += 2) {
    const uint32_t c = trans->mapping[p], k = trans->mapping[p + 1];
    if (!is_mark(c) && c >= trans->canonical_count) return 0;
    if (!is_mark(k) && k >= trans->key_count) return 0;
  }
  return 1;
}

void apply_syndic_trans(syndic_parse* destination, const syndic_parse* source,
                        const syndic_trans* trans, int direction, const syndic*, syndic_work*) {
  const bool to_canonical = direction == 1;
  const std::vector<uint32_t>& symbols =
      to_canonical ? trans->canonical_symbols : trans->key_symbols;
  const uint32_t count = to_canonical ? trans->canonical_count : trans->key_count;
  // The destination is overwritten before the source is read, so the two must be different
  // objects.
  clear_syndic_parse(destination);
  destination->word_count = count;
  // Each word first gets its symbol and no alternatives, so that a word no pair names, such as a
  // key word dropped in stage 3, is still well formed.
  for (uint32_t i = 0; i < count; ++i)
    set_word_syndic_parse(destination, i, i < symbols.size() ? symbols[i] : MV_NONE, 0, nullptr, 0,
                          0);
  for (size_t p = 0; p + 1 < trans->mapping.size(); p += 2) {
    // Pair (2,0) fills canonical word 2 from source word 0 in direction 1, and key word 0 from
    // source word 2 in direction 0.
    const uint32_t to = to_canonical ? trans->mapping[p] : trans->mapping[p + 1];
    const uint32_t from = to_canonical ? trans->mapping[p + 1] : trans->mapping[p];
    if (is_mark(to) || to >= count || to >= symbols.size()) continue;
    if (from == QA_MISSING) {
      set_word_syndic_parse(destination, to, symbols[to], 0, nullptr, 1, 0);
    } else if (from == QA_ELIDED) {
      set_word_syndic_parse(destination, to, symbols[to], 0, nullptr, 0, 1);
    } else if (from < source->word_count) {
      const std::vector<uint32_t>& alts = source->alternatives[from];
      set_word_syndic_parse(destination, to, symbols[to], static_cast<uint32_t>(alts.size()),
                            alts.data(), source->missing[from], source->elided[from]);
    }
  }
}

// The canonical position comes first whatever the direction of use: (0,0) and (1,QA_MISSING) print
// as "<0,0> <1,?>".
void display_syndic_trans(FILE* out, const syndic_trans* trans, const syndic*, syndic_work*) {
  if (trans->formal == 0) {
    P_THROWF(MV_ERROR, "Cannot display non-formal transformations\n");
    return;
  }
  const size_t m = trans->mapping.size() / 2;
  fprintf(out, "TRANSFORMATION: %d MAPPINGS.\n", static_cast<int>(m));
  auto value = [out](uint32_t v) {
    if (v == QA_MISSING)
      fputs("?", out);
    else if (v == QA_ELIDED)
      fputs("E", out);
    else
      fprintf(out, "%d", static_cast<int>(v));
  };
  for (size_t p = 0; p < m; ++p) {
    if (p > 0) fputc(' ', out);
    fputc('<', out);
    value(trans->mapping[2 * p]);
    fputc(',', out);
    value(trans->mapping[2 * p + 1]);
    fputc('>', out);
  }
  fputc('\n', out);
}
