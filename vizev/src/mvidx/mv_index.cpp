// The index record: creation, release, accessors and the index type.
#include "mvidx/mv_index.h"

#include "mvcl/clmatcher.h"
#include "mvdt/alph_o.h"
#include "mvidx/int_coder.h"
#include "mvidx/mv_io.h"
#include "mvstd/bin_io.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"

mv_index* new_mv_index() { return new mv_index; }

void release_mv_index(mv_index* index) { free_mv_index(index, 0); }

// The owner test mirrors the one in free_mv_index, so a caller with another owner can neither add
// nor drop a reference.
void add_ref_mv_index(mv_index* index, int32_t owner) {
  if (index && index->owner == owner) ++index->refcount;
}

void free_mv_index(mv_index* index, int32_t owner) {
  if (index == nullptr || index->owner != owner) return;
  if (index->refcount >= 2) {
    --index->refcount;
    return;
  }
  // The owner is passed on, so an index type or category index held under a different owner is
  // left alone.
  free_index_type(index->type, owner);
  if (index->index_tokenizer) free_tokenizer_o(index->index_tokenizer, 0);
  free_idocs(index->docs, owner);
  if (index->alphabet) release_alph_o(index->alphabet, owner);
  if (index->td_file) fclose_file(index->td_file);
  if (index->td_blocked_file) fclose_file(index->td_blocked_file);
  if (index->tdp_file) fclose_file(index->tdp_file);
  if (index->td_map) munmap_file(const_cast<uint8_t*>(index->td_map), index->td_map_size);
  for (FILE* f :
       {index->tocc_file, index->conc_file, index->tokens_file, index->tc_file, index->tcx_file})
    if (f) fclose_file(f);
  free_clmatcher(index->set1, 0);
  free_clmatcher(index->set2, 0);
  // After detach_aux_mv_index the flag is 0 and the auxiliary index is skipped here, as its
  // reference then belongs to the caller.
  if (index->has_aux) free_mv_index(index->aux, owner);
  free_int_coder(index->tc_coder);
  free_mv_index(index->cat_index, owner);
  delete index;
}

uint32_t ft_mv_index(uint32_t term, const mv_index* index) {
  uint32_t n = term < index->ft.size() ? index->ft[term] : 0;
  // A term beyond either array counts as 0 there, so 7 here and 2 in the auxiliary index give 9.
  if (index->has_aux && index->aux) n += term < index->aux->ft.size() ? index->aux->ft[term] : 0;
  return n;
}

uint32_t extern_long_id_mv_index(const mv_index* index, uint32_t document) {
  const idocs* t = index->docs;
  if (t == nullptr || !t->has_extern_ids || document >= t->nb_docs ||
      document >= t->extern_long_id.size())
    return MV_NONE;
  return t->extern_long_id[document];
}

void set_tokenizer_mv_index(mv_index* index, tokenizer_o* tokenizer) {
  if (index->index_tokenizer) free_tokenizer_o(index->index_tokenizer, 0);
  index->index_tokenizer = tokenizer;
  if (tokenizer) incref_tokenizer_o(tokenizer);
}

// The index later releases a reference it never took, so the caller hands over its own. A previous
// alphabet is merely overwritten; release_alphabet_mv_index comes first when there is one.
void set_alphabet_mv_index(mv_index* index, alph_o* alphabet) { index->alphabet = alphabet; }
alph_o* get_alphabet_mv_index(const mv_index* index) { return index->alphabet; }

void release_alphabet_mv_index(mv_index* index) {
  if (index->alphabet) release_alph_o(index->alphabet, 0);
  // Cleared so that free_mv_index does not release the alphabet a second time.
  index->alphabet = nullptr;
}

void set_aux_mv_index(mv_index* index, mv_index* aux) {
  mv_index* old = index->has_aux ? index->aux : nullptr;
  index->aux = aux;
  index->has_aux = aux != nullptr;
  // The new reference is taken before the old one is dropped. Attaching the same index again thus
  // moves its count from 1 to 2 and back, and it survives.
  if (aux) ++aux->refcount;
  if (old) free_mv_index(old, index->owner);
}

index_type* new_index_type() { return new index_type; }

void free_index_type(index_type* t, int32_t owner) {
  if (t == nullptr || t->owner != owner) return;
  if (t->refcount <= 1)
    delete t;
  else
    --t->refcount;
}

int write_index_type(FILE* f, const index_type* t) {
  write_u32(f, INDEX_TYPE_TYPE);
  write_u32(f, INDEX_TYPE_VERSION);
  for (uint32_t v : t->type_values) write_u32(f, v);
  write_u32(f, t->with_text);
  write_u32(f, t->type_word);
  // The stream keeps its error flag, so one test covers all the writes above.
  return ferror(f) ? 0 : 1;
}

index_type* read_index_type(FILE* f) {
  mvidx_io::in r{f};
  const uint32_t type = r.u32();
  if (!r.ok) {
    P_THROWF(MV_ERROR, "Invalid index record\n");
    return nullptr;
  }
  if (type != INDEX_TYPE_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect object type (%u)\n", type);
    return nullptr;
  }
  const uint32_t version = r.u32();
  // A version that could not be read is not reported as unknown; it falls through to the check
  // after the last read.
  if (r.ok && version != 1 && version != 2) {
    P_THROWF(MV_ERROR, "Unknown version (%u)\n", version);
    return nullptr;
  }
  auto* t = new index_type;
  // Version 1 stores five values, which fill slots 1 to 5 and leave slot 0 at zero; version 2
  // stores all six.
  for (uint32_t i = version == 1 ? 1 : 0; i < 6; ++i) t->type_values[i] = r.u32();
  t->with_text = r.u32();
  t->type_word = r.u32();
  if (!r.ok) {
    // Freed before raising, so the partly filled record is not left behind if the raise does not
    // return.
    delete t;
    P_THROWF(MV_ERROR, "Invalid index record\n");
    return nullptr;
  }
  return t;
}

uint32_t has_aux_mv_index(const mv_index* index) { return index->has_aux; }

mv_index* get_aux_mv_index(const mv_index* index) { return index->aux; }

// The auxiliary index's count stays as it is; take the pointer first, since it is lost here.
void detach_aux_mv_index(mv_index* index) {
  index->has_aux = 0;
  index->aux = nullptr;
}
