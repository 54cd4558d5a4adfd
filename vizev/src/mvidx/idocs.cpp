// The document table: creation, insertion, coded strings, stored form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "mvdt/g_hash_long.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"

namespace {

constexpr const char* kBadTable = "Invalid document table\n";

using bit_vector_own = std::unique_ptr<bit_vector, free_fn<free_bit_vector>>;

// The first n values (zeros beyond the array).
template <class T>
std::vector<T> first_n(const mv_array<T>& a, uint32_t n) {
  // Takes the smaller of the two lengths, then the resize pads: {4, 7} with n = 4 gives {4, 7, 0,
  // 0}, and with n = 1 gives {4}. The stored form depends on this, because read_idocs expects
  // exactly n values and no length in front of them.
  std::vector<T> t(a.begin(), a.begin() + std::min<size_t>(a.size(), n));
  t.resize(n, T());
  return t;
}

void put_u8s(FILE* f, const mv_array<char>& s, uint32_t n) {
  const std::vector<char> t = first_n(s, n);
  mvidx_io::put_bytes(f, std::string_view(t.data(), t.size()));
}

void put_n_words(FILE* f, const mv_array<uint32_t>& v, uint32_t n) {
  mvidx_io::put_words(f, first_n(v, n));
}

void put_n_words(FILE* f, const std::vector<uint32_t>& v, uint32_t n) {
  std::vector<uint32_t> t = v;
  t.resize(n, 0);
  mvidx_io::put_words(f, t);
}

// The bytes of a text starting at `at` up to its byte 0 (or the end).
std::string text_at(std::string_view s, uint64_t at) {
  // An offset at or past the end gives an empty text. Below, strnlen also stops at the end of s,
  // so a last text without a byte 0 is not read past: in "ab\0cd", offset 3 gives "cd".
  if (at >= s.size()) return {};
  const char* p = s.data() + at;
  return std::string(p, strnlen(p, s.size() - at));
}

}  // namespace

idocs* new_idocs(uint32_t capacity) {
  auto* t = new idocs;
  t->doc_string_pos.reserve(static_cast<size_t>(capacity) + 1);
  t->doc_string_pos.push_back(0);
  return t;
}

// Releases one reference. A null table or an owner that differs from the table's changes nothing;
// with a refcount of 2 or more the count drops, and at 1 or less the id table, the coder and the
// table itself go.
void free_idocs(idocs* table, int32_t owner) {
  if (table == nullptr || table->owner != owner) return;
  if (table->refcount >= 2) {
    --table->refcount;
    return;
  }
  if (table->id_table) free_g_hash_long(table->id_table, 0);
  free_hf_ascii(table->doc_string_coder);
  delete table;
}

// Appends one document and returns its number, which is the old nb_docs. The text goes to the end
// of doc_strings with a closing byte 0, and doc_string_pos keeps one start per document plus the
// end: adding "abc" and then "de" to an empty table gives positions 0, 4, 7 and doc_strings_used
// 7.
uint32_t add_document_idocs(idocs* table, const char* info, uint32_t date) {
  const uint32_t d = table->nb_docs;
  table->doc_string_pos.resize(d + 1);
  table->doc_string_pos.mut(d) = table->doc_strings_used;
  // MV_ABSENT stands for no date. The first dated document switches has_dates on, and the resize
  // gives the documents before it date 0; an undated one added later gets its 0 from the resize
  // further down.
  if (date != MV_ABSENT) {
    table->has_dates = 1;
    table->doc_dates.resize(d + 1, 0);
    table->doc_dates.mut(d) = date;
  }
  table->doc_strings.resize(table->doc_strings_used);
  if (info) table->doc_strings.append(info, strlen(info));
  table->doc_strings.push_back('\0');
  table->doc_strings_used = static_cast<uint32_t>(table->doc_strings.size());
  table->doc_string_pos.push_back(table->doc_strings_used);
  table->nb_docs = d + 1;
  table->doc_tokens.resize(d + 1, 0);
  table->doc_types.resize(d + 1, '\0');
  table->doc_groups.resize(d + 1, 0);
  // A document holds its own boolean term list.
  table->bol_doc.resize(d + 1, 0);
  table->bol_doc.mut(d) = d;
  table->list_starts.resize(d + 1, 0);
  if (table->has_dates) table->doc_dates.resize(d + 1, 0);
  if (table->has_norms) table->norms.resize(d + 1, 0.0f);
  return d;
}

// Replaces the plain text bytes by coded bits. Returns 1 on success or when the strings are coded
// already, 0 when the coder or the bit vector cannot be made. The table is changed only after the
// whole text is encoded, so a 0 leaves it as it was.
int compress_doc_strings_idocs(idocs* table) {
  if (table->doc_strings_compressed) return 1;
  uint32_t counts[256] = {};
  // The closing 0 bytes are counted with the rest, which gives symbol 0 its place in the code;
  // coded_text needs it to find the end of a text. The cast keeps bytes above 127 from becoming
  // negative indexes.
  for (uint32_t i = 0; i < table->doc_strings_used; ++i)
    ++counts[static_cast<uint8_t>(table->doc_strings[i])];
  HF_ASCII* code = build_hf_ascii(counts);
  if (code == nullptr) return 0;
  bit_vector_own bits(new_bit_vector(table->doc_strings_used * 4 + 64));
  if (!bits) {
    free_hf_ascii(code);
    return 0;
  }
  // Byte offsets become bit offsets.
  std::vector<uint32_t> bit_pos(table->doc_string_pos.size(), 0);
  uint32_t pos = 0;
  size_t d = 0;
  // Walks the bytes once and turns an offset into the bit position reached at that byte. This
  // needs ascending offsets; equal ones are handled by the inner loop. The round with i equal to
  // doc_strings_used encodes nothing and translates the end position: at 2 bits a symbol, offsets
  // 0, 4, 7 become 0, 8, 14.
  for (uint32_t i = 0; i <= table->doc_strings_used; ++i) {
    while (d < table->doc_string_pos.size() && table->doc_string_pos[d] == i) bit_pos[d++] = pos;
    if (i == table->doc_strings_used) break;
    pos += encode_bv_hf_ascii(bits.get(), pos, static_cast<uint8_t>(table->doc_strings[i]), code);
  }
  // Rounds up to whole bytes: 14 bits take (14 + 7) / 8 = 2 bytes. read_idocs uses the same
  // rounding, as the byte count is not stored.
  table->doc_string_bits.assign(bytes_bit_vector(bits.get()),
                                bytes_bit_vector(bits.get()) + (pos + 7) / 8);
  table->doc_string_nbits = pos;
  // From here the positions count bits and no longer bytes. doc_strings_compressed, set below,
  // tells get_doc_string and verify_idocs which unit holds, so the two must change together.
  table->doc_string_pos = std::move(bit_pos);
  table->doc_strings.clear();
  table->doc_strings_used = 0;
  free_hf_ascii(table->doc_string_coder);
  table->doc_string_coder = code;
  table->doc_strings_compressed = 1;
  return 1;
}

namespace {

// The document's text decoded from the coded strings; stops at a symbol 0
// or at the end of the bits.
std::string coded_text(const idocs* t, uint32_t d) {
  std::string out;
  if (t->doc_string_coder == nullptr || d >= t->doc_string_pos.size()) return out;
  std::vector<uint8_t> padded(t->doc_string_bits);
  padded.resize(padded.size() + 8, 0);  // the decoder peeks 64 bits ahead
  bit_vector* v = bit_vector_over_bytes(padded.data(), static_cast<uint32_t>(padded.size()));
  uint32_t pos = t->doc_string_pos[d];
  while (pos < t->doc_string_nbits) {
    uint32_t len = 0;
    const uint32_t c = decode_symbol_hf_ascii(t->doc_string_coder, v, pos, &len);
    // A length of 0 would leave pos where it is and the loop would not end, so it stops the
    // decoding just as symbol 0 does.
    if (len == 0 || c == 0) break;
    out.push_back(static_cast<char>(c));
    pos += len;
  }
  free_bit_vector_shell(v);
  return out;
}

}  // namespace

// Leaves out empty when the document has no text here. The number is taken within this index's own
// table; name_results, which has combined numbers, picks the index and subtracts the offset first.
void get_doc_string(std::string* out, const mv_index* index, uint32_t document) {
  out->clear();
  const idocs* t = index->docs;
  if (t == nullptr || document >= t->nb_docs || !t->has_string_pos ||
      document >= t->doc_string_pos.size())
    return;
  if (t->doc_strings_compressed)
    *out = coded_text(t, document);
  else
    *out = text_at(t->doc_strings, t->doc_string_pos[document]);
}

// Accepts combined numbers: with 100 documents here and 20 in the auxiliary index, document 105 is
// looked up there as document 5, and 120 gives 0. A return of 1 can come with an empty text, so
// the return value tells whether an identifier exists.
int get_string_id(std::string* out, const mv_index* index, uint32_t document) {
  out->clear();
  const uint32_t n = nb_docs_mv_index(index);
  if (document >= n) {
    const mv_index* aux = index->has_aux ? index->aux : nullptr;
    return aux != nullptr && document - n < nb_docs_mv_index(aux)
               ? get_string_id(out, aux, document - n)
               : 0;
  }
  const idocs* t = index->docs;
  if (t == nullptr || !t->has_string_ids || document >= t->string_id_pos.size() ||
      t->string_id_pos[document] >= t->string_ids.size())
    return 0;
  *out = text_at(t->string_ids, t->string_id_pos[document]);
  return 1;
}

namespace {

int flag_of(const idocs* t, uint64_t d) {
  return t != nullptr && d < t->deleted.size() && t->deleted[static_cast<size_t>(d)] != 0 ? 1 : 0;
}

void set_flag(idocs* t, uint32_t d) {
  if (t == nullptr) return;
  if (t->deleted.size() <= d) t->deleted.resize(size_t{d} + 1, '\0');
  t->deleted.mut(d) = 1;
}

}  // namespace

int is_deleted(uint32_t d, const mv_index* index) { return flag_of(index->docs, d); }

int is_deleted_in(uint32_t d, const mv_index* index, const mv_index* other) {
  if (other != nullptr && index->has_aux && index->aux != nullptr) return flag_of(other->docs, d);
  // Without that pair the flag lies in index's own table, behind as many entries as other has
  // documents: with 100 there, d = 5 reads flag 105. The sum is made in 64 bits so that it cannot
  // wrap.
  const uint64_t shift = other != nullptr ? nb_docs_mv_index(other) : 0;
  return flag_of(index->docs, uint64_t{d} + shift);
}

void mark_deleted(uint32_t d, mv_index* index) {
  const uint32_t n = nb_docs_mv_index(index);
  if (d >= n && index->has_aux && index->aux != nullptr) {
    set_flag(index->aux->docs, d - n);
    return;
  }
  set_flag(index->docs, d);
}

// Counts the entries of the flag array and not the deleted documents: set_flag makes an empty
// array 8 long to flag document 7. With an auxiliary index, that index's array is the one
// measured.
uint32_t nb_deleted_flags_of(const mv_index* index) {
  const idocs* t = index->has_aux && index->aux != nullptr ? index->aux->docs : index->docs;
  return t != nullptr ? static_cast<uint32_t>(t->deleted.size()) : 0;
}

// Writes the fields in the order in which read_idocs takes them, so the two have to change
// together. The version written is IDOCS_VERSION, whatever form the table was read from. The table
// is not const because a missing id table is built and kept.
int write_idocs(FILE* f, idocs* t) {
  using namespace mvidx_io;
  const uint32_t n = t->nb_docs;
  write_u32(f, IDOCS_TYPE);
  write_u32(f, IDOCS_VERSION);
  write_u32(f, n);
  if (t->has_string_pos) {
    write_u32(f, MV_PRESENT);
    put_d_int_form(f, t->doc_string_pos);
  } else {
    write_u32(f, MV_ABSENT);
  }
  if (t->has_strings) {
    write_u32(f, t->doc_strings_compressed ? IDOCS_CODED_STRINGS : 1);
    put_d_string_form(f, t->doc_strings_compressed ? std::string_view() : t->doc_strings.view());
  } else {
    write_u32(f, MV_ABSENT);
  }
  write_u32(f, t->doc_strings_used);
  if (t->has_strings && t->doc_strings_compressed) {
    write_hf_ascii(f, t->doc_string_coder);
    write_u32(f, t->doc_string_nbits);
    put_bytes(f, std::string_view(reinterpret_cast<const char*>(t->doc_string_bits.data()),
                                  t->doc_string_bits.size()));
  }
  write_u32(f, t->has_norms);
  if (t->has_norms)
    for (uint32_t d = 0; d < n; ++d) write_float(f, d < t->norms.size() ? t->norms[d] : 0.0f);
  put_n_words(f, t->doc_tokens, n);
  if (t->has_extern_ids) {
    write_u32(f, MV_PRESENT);
    put_n_words(f, t->extern_long_id, n);
    // The reader expects the hash table whenever external ids are present, so it is built here
    // from extern_long_id if the table has none yet. It maps an external id to the document number
    // and stays in t for later lookups.
    if (t->id_table == nullptr) {
      t->id_table = new_g_hash_long(n + 1);
      for (uint32_t d = 0; d < n && d < t->extern_long_id.size(); ++d)
        add_g_hash_long(t->id_table, t->extern_long_id[d], d);
    }
    write_g_hash_long(f, t->id_table);
  } else {
    write_u32(f, MV_ABSENT);
  }
  if (t->has_string_ids) {
    write_u32(f, MV_PRESENT);
    put_n_words(f, t->string_id_pos, n);
    write_u32(f, static_cast<uint32_t>(t->string_ids.size()));
    put_bytes(f, t->string_ids);
  } else {
    write_u32(f, MV_ABSENT);
  }
  write_u32(f, static_cast<uint32_t>(t->field_widths.size()));
  put_words(f, t->field_widths);
  write_u32(f, t->bit_field_word);
  write_u32(f, t->row_bytes);
  write_u32(f, static_cast<uint32_t>(t->bit_rows.size()));
  put_bytes(f, t->bit_rows);
  put_u8s(f, t->doc_types, n);
  put_n_words(f, t->doc_groups, n);
  put_n_words(f, t->bol_doc, n);
  write_u32(f, static_cast<uint32_t>(t->term_flags.size()));
  put_bytes(f, t->term_flags);
  put_n_words(f, t->list_starts, n);
  write_u32(f, static_cast<uint32_t>(t->doc_terms.size()));
  put_words(f, t->doc_terms);
  write_u32(f, static_cast<uint32_t>(t->deleted.size()));
  put_bytes(f, t->deleted);
  if (t->has_dates) {
    write_u32(f, MV_PRESENT);
    put_d_int_form(f, first_n(t->doc_dates, n));
  } else {
    write_u32(f, MV_ABSENT);
  }
  write_u32(f, t->has_extra_values);
  if (t->has_extra_values == 1) put_d_int_form(f, t->extra_values);
  write_u32(f, t->has_names);
  if (t->has_names) {
    write_u32(f, static_cast<uint32_t>(t->name_offsets.size()));
    put_words(f, t->name_offsets);
    write_u32(f, static_cast<uint32_t>(t->name_texts.size()));
    put_bytes(f, t->name_texts);
  }
  return ferror(f) ? 0 : 1;
}

// Checks what other code takes for granted when it indexes the arrays: per-document lengths,
// offsets inside their buffers and finite norms. Returns 0 at the first breach, and read_idocs
// lets no such table out.
int verify_idocs(const idocs* t) {
  const uint32_t n = t->nb_docs;
  if (t->doc_tokens.size() != n || t->doc_types.size() != n || t->doc_groups.size() != n ||
      t->bol_doc.size() != n || t->list_starts.size() != n)
    return 0;
  if (t->has_norms && t->norms.size() != n) return 0;
  // Norms divide relevance scores and order them: NaN or infinity would make
  // the sort's comparison inconsistent.
  if (t->has_norms)
    for (float x : t->norms)
      if (!std::isfinite(x)) return 0;
  if (t->has_dates && t->doc_dates.size() < n) return 0;
  if (t->has_extern_ids && t->extern_long_id.size() != n) return 0;
  if (t->has_string_pos && t->has_strings) {
    if (t->doc_string_pos.size() < n) return 0;
    const uint64_t limit =
        t->doc_strings_compressed ? t->doc_string_nbits : uint64_t{t->doc_strings_used};
    if (!t->doc_strings_compressed && t->doc_strings_used > t->doc_strings.size()) return 0;
    if (t->doc_strings_compressed &&
        (t->doc_string_coder == nullptr ||
         uint64_t{t->doc_string_nbits} > 8 * t->doc_string_bits.size()))
      return 0;
    // Offsets must not fall or pass the limit, which counts bits for coded strings and bytes for
    // plain ones: with a limit of 7, positions 0, 4, 7 pass and 0, 5, 4 fail.
    for (size_t d = 0; d < t->doc_string_pos.size(); ++d)
      if (t->doc_string_pos[d] > limit ||
          (d > 0 && t->doc_string_pos[d] < t->doc_string_pos[d - 1]))
        return 0;
  }
  if (t->has_string_ids) {
    if (t->string_id_pos.size() != n) return 0;
    for (uint32_t p : t->string_id_pos)
      if (p > t->string_ids.size()) return 0;
  }
  for (uint32_t s : t->list_starts)
    if (s > t->doc_terms.size()) return 0;
  for (uint32_t o : t->name_offsets)
    if (o >= t->name_texts.size() && o != 0) return 0;
  return 1;
}

// An unreadable header, a wrong type or an unknown version gives null without an error, before a
// table exists. After that a failure goes through fail, which frees the table and raises MV_ERROR.
// The version tests skip the fields that older forms lack.
idocs* read_idocs(FILE* f) {
  mvidx_io::in r{f};
  const uint32_t type = r.u32();
  const uint32_t version = r.u32();
  if (!r.ok || type != IDOCS_TYPE || version < 1 || version > IDOCS_VERSION) return nullptr;
  idocs* t = new_idocs(16);
  t->has_string_pos = 0;
  t->has_strings = 0;
  t->doc_string_pos.clear();
  t->has_names = 0;
  auto fail = [&]() -> idocs* {
    free_idocs(t, 0);
    P_THROWF(MV_ERROR, "%s", kBadTable);
    return nullptr;
  };
  const uint32_t n = t->nb_docs = r.u32();
  if (!r.ok) return fail();
  uint32_t strings_mark = MV_ABSENT;
  if (version >= 3) {
    if (r.u32() != MV_ABSENT) {
      t->has_string_pos = 1;
      if (!r.d_int_form(&t->doc_string_pos)) return fail();
    }
    strings_mark = r.u32();
    if (strings_mark != MV_ABSENT) {
      t->has_strings = 1;
      if (!r.d_string_form(&t->doc_strings)) return fail();
    }
  }
  t->doc_strings_used = r.u32();
  // read_hf_ascii takes its bytes from f directly and not through r, so an earlier failed read has
  // to be caught before it.
  if (strings_mark == IDOCS_CODED_STRINGS) {
    if (!r.ok) return fail();
    t->doc_string_coder = read_hf_ascii(f);
    if (t->doc_string_coder == nullptr) return fail();
    t->doc_strings_compressed = 1;
    t->doc_string_nbits = r.u32();
    std::string bits;
    if (!r.bytes(&bits, (uint64_t{t->doc_string_nbits} + 7) / 8)) return fail();
    t->doc_string_bits.assign(bits.begin(), bits.end());
  }
  t->has_norms = r.u32();
  if (t->has_norms && !r.floats(&t->norms, n)) return fail();
  if (!r.words(&t->doc_tokens, n)) return fail();
  if (version >= 2) {
    if (r.u32() != MV_ABSENT) {
      t->has_extern_ids = 1;
      if (!r.words(&t->extern_long_id, n)) return fail();
      t->id_table = read_g_hash_long(f);
      if (t->id_table == nullptr) return fail();
    }
    if (r.u32() != MV_ABSENT) {
      t->has_string_ids = 1;
      if (!r.words(&t->string_id_pos, n) || !r.bytes(&t->string_ids, r.u32())) return fail();
    }
    if (!r.words(&t->field_widths, r.u32())) return fail();
    t->bit_field_word = r.u32();
    t->row_bytes = r.u32();
    if (!r.bytes(&t->bit_rows, r.u32())) return fail();
    if (!r.bytes(&t->doc_types, n)) return fail();
    if (version >= 3 && !(r.words(&t->doc_groups, n) && r.words(&t->bol_doc, n))) return fail();
    // The operands are evaluated from left to right, which gives the stored order: the flag count,
    // the flags, the n list starts, then the two counted arrays. Reordering these calls would read
    // the wrong bytes.
    if (!r.bytes(&t->term_flags, r.u32()) || !r.words(&t->list_starts, n) ||
        !r.words(&t->doc_terms, r.u32()) || !r.bytes(&t->deleted, r.u32()))
      return fail();
    if (version >= 3 && r.u32() != MV_ABSENT) {
      t->has_dates = 1;
      if (!r.d_int_form(&t->doc_dates)) return fail();
      // Dates past the last document are not used, and the writer keeps
      // one per document: the table holds as many.
      if (t->doc_dates.size() > n) t->doc_dates.resize(n);
    }
    if (version >= 4) {
      t->has_extra_values = r.u32();
      if (t->has_extra_values == 1 && !r.d_int_form(&t->extra_values)) return fail();
    }
    if (version >= 3) {
      t->has_names = r.u32();
      if (t->has_names && !(r.words(&t->name_offsets, r.u32()) && r.bytes(&t->name_texts, r.u32())))
        return fail();
    }
  }
  if (!r.ok) return fail();
  // Members that older versions lack are empty per-document arrays.
  t->doc_types.resize(n, '\0');
  t->doc_groups.resize(n, 0);
  t->bol_doc.resize(n, 0);
  t->list_starts.resize(n, 0);
  if (!verify_idocs(t)) return fail();
  return t;
}

// Compares the texts through get_doc_string, in decoded form, so coded and plain strings with the
// same texts count as equal. The arrays listed at the end are compared value by value.
int equal_idocs(const idocs* a, const idocs* b) {
  if (a->nb_docs != b->nb_docs) return 0;
  mv_index ia, ib;
  ia.docs = const_cast<idocs*>(a);
  ib.docs = const_cast<idocs*>(b);
  std::string sa, sb;
  for (uint32_t d = 0; d < a->nb_docs; ++d) {
    get_doc_string(&sa, &ia, d);
    get_doc_string(&sb, &ib, d);
    if (sa != sb) return 0;
  }
  ia.docs = ib.docs = nullptr;
  return a->doc_tokens == b->doc_tokens && a->norms == b->norms && a->has_norms == b->has_norms &&
         a->doc_dates == b->doc_dates && a->extern_long_id == b->extern_long_id &&
         a->string_id_pos == b->string_id_pos && a->string_ids == b->string_ids &&
         a->field_widths == b->field_widths && a->bit_rows == b->bit_rows &&
         a->doc_types == b->doc_types && a->doc_groups == b->doc_groups &&
         a->bol_doc == b->bol_doc && a->term_flags == b->term_flags &&
         a->list_starts == b->list_starts && a->doc_terms == b->doc_terms &&
         a->deleted == b->deleted && a->name_offsets == b->name_offsets &&
         a->name_texts == b->name_texts && a->extra_values == b->extra_values;
}

uint32_t nb_docs_mv_index(const mv_index* index) { return index->docs ? index->docs->nb_docs : 0; }

// Appends the document's terms to out, which is not cleared, and returns how many were added. The
// lists lie one after another in doc_terms and end at MV_NONE or at the array's end: with {4, 9,
// MV_NONE, 2, MV_NONE} a start of 3 gives the single term 2.
uint32_t copy_doc_terms(std::vector<uint32_t>* out, uint32_t document, const idocs* table) {
  if (document >= table->list_starts.size()) return 0;
  uint32_t n = 0;
  for (size_t k = table->list_starts[document];
       k < table->doc_terms.size() && table->doc_terms[k] != MV_NONE; ++k, ++n)
    out->push_back(table->doc_terms[k]);
  return n;
}

uint32_t nb_docs_aux_mv_index(const mv_index* index) {
  return index->aux != nullptr ? nb_docs_mv_index(index->aux) : 0;
}

const mv_array<char>* deleted_flags_mv_index(const mv_index* index) {
  return index->docs ? &index->docs->deleted : nullptr;
}

const mv_array<char>* deleted_flags_aux_mv_index(const mv_index* index) {
  return index->aux != nullptr ? deleted_flags_mv_index(index->aux) : nullptr;
}

void set_deleted_flags_mv_index(mv_index* index, const char* flags, uint32_t length) {
  if (index->docs == nullptr) return;
  index->docs->deleted = std::vector<char>(flags, flags + length);
}

const mv_array<uint32_t>* extern_ids_mv_index(const mv_index* index) {
  return index->docs ? &index->docs->extern_long_id : nullptr;
}

const mv_array<char>* doc_types_mv_index(const mv_index* index) {
  return index->docs ? &index->docs->doc_types : nullptr;
}

// The number returned counts within the index that holds the id, and the caller is not told which
// one that is. The index itself is searched before its auxiliary index, so an id present in both
// gives the main document.
uint32_t find_extern_doc(uint32_t id, const mv_index* index) {
  const mv_index* aux = index->has_aux ? index->aux : nullptr;
  for (const mv_index* x : {index, aux}) {
    const idocs* t = x ? x->docs : nullptr;
    if (t == nullptr || t->id_table == nullptr) continue;
    const uint32_t d = find_g_hash_long(id, t->id_table);
    if (d != MV_NONE) return d;
  }
  return MV_NONE;
}

// Same search, but a hit in the auxiliary index is moved behind index's own documents: its
// document 5 comes back as 105 when index has 100.
uint32_t find_extern_doc_global(uint32_t id, const mv_index* index) {
  const idocs* t = index->docs;
  if (t && t->id_table) {
    const uint32_t d = find_g_hash_long(id, t->id_table);
    if (d != MV_NONE) return d;
  }
  const mv_index* aux = index->has_aux ? index->aux : nullptr;
  if (aux && aux->docs && aux->docs->id_table) {
    const uint32_t d = find_g_hash_long(id, aux->docs->id_table);
    if (d != MV_NONE) return d + nb_docs_mv_index(index);
  }
  return MV_NONE;
}

int is_bool_term(uint32_t term, const mv_index* index) {
  const term_patch* p = index->patch.get();
  if (p && p->terms && find_g_hash_long(term, p->terms.get()) != MV_NONE) return 1;
  const idocs* t = index->docs;
  return t && term < t->term_flags.size() && t->term_flags[term] == 1 ? 1 : 0;
}

// A type in the patch overrides the table's. A document past the end gives MV_NONE if there is no
// auxiliary index, while one without a stored type gives 0.
uint32_t get_doc_type(uint32_t d, const mv_index* index) {
  const uint32_t n = nb_docs_mv_index(index);
  if (d >= n) {
    const mv_index* aux = index->has_aux ? index->aux : nullptr;
    return aux ? get_doc_type(d - n, aux) : MV_NONE;
  }
  const term_patch* p = index->patch.get();
  if (p && p->types) {
    const uint32_t type = find_g_hash_long(d, p->types.get());
    if (type != MV_NONE) return type;
  }
  return index->docs ? get_doc_type_idocs(d, index->docs) : 0;
}

uint32_t get_doc_type_idocs(uint32_t document, const idocs* table) {
  return document < table->doc_types.size() ? static_cast<uint8_t>(table->doc_types[document]) : 0;
}

g_hash_long* get_id_table(const mv_index* index) {
  return index->docs ? index->docs->id_table : nullptr;
}

g_hash_long* get_aux_id_table(const mv_index* index) {
  return index->aux != nullptr ? get_id_table(index->aux) : nullptr;
}

// Reads lines of the form name=a,b,c and maps what follows the = sign to the line's number,
// counted from 0; the part before the sign is not used. A file that cannot be opened leaves the
// aliases as they are.
void load_aliases(const char* path, mv_index* index) {
  if (index->docs == nullptr || path == nullptr) return;
  file_own f{std::fopen(path, "rb")};
  if (!f) return;
  std::string line;
  uint32_t number = 0;
  auto take = [&]() {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      size_t from = eq + 1;
      // Empty pieces are left out: a first line "x=ab,,cd" maps "ab" and "cd" to 0. The last piece
      // has no comma behind it and is taken after the loop.
      for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
        if (comma > from) index->docs->aliases[line.substr(from, comma - from)] = number;
      if (from < line.size()) index->docs->aliases[line.substr(from)] = number;
    }
    // Reached by lines without an = sign as well, so they still count in the numbering.
    line.clear();
    ++number;
  };
  for (int c; (c = std::fgetc(f.get())) != EOF;) {
    line += static_cast<char>(c);
    if (c == '\n') take();
  }
  if (!line.empty()) take();
}

void set_aliases(mv_index* index, const std::vector<std::string>& names) {
  if (index->docs == nullptr) return;
  // The alias number is the position in names. A name given twice keeps its later position, and
  // older aliases that names does not mention stay.
  for (size_t i = 0; i < names.size(); ++i)
    index->docs->aliases[names[i]] = static_cast<uint32_t>(i);
}
