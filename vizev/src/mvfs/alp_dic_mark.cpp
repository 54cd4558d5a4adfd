// Mark and restore of string alphabets over the dictionary's kind and its
// spare word: the word holds the marked store length (high half) and the
// marked extensible count plus one (low half), 0 before the mark.
#include "mvfs/alp_dic_mark.h"

#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"

namespace {

ALP_DIC_D143* string_dic(alph_o* a) {
  if (a == nullptr || a->tag != ALPH_TAG_STRING_DIC) return nullptr;
  return static_cast<ALP_DIC_D143*>(a->impl);
}

constexpr uint64_t kMaxStore = 0xFFFFFFFFu;

}  // namespace

void mark_alp_dic(alph_o* a) {
  ALP_DIC_D143* d = string_dic(a);
  if (d == nullptr || d->reserved != 0) return;
  if (d->store->length > kMaxStore || d->list_count >= 0xFFFFFFFFu) return;
  update_kind_alp_dic_d143(d);
  d->reserved = (d->store->length << 32) | (uint64_t{d->list_count} + 1);
}

void restore_alp_dic(alph_o* a) {
  ALP_DIC_D143* d = string_dic(a);
  if (d == nullptr || d->reserved == 0) return;
  const auto marked = static_cast<uint32_t>((d->reserved & 0xFFFFFFFFu) - 1);
  const uint64_t store_length = d->reserved >> 32;
  if (d->list_count == marked && d->nb_strings == d->nb_string1 + marked &&
      d->store->length == store_length)
    return;  // nothing added since the mark
  if (d->kind == 1 || d->kind == 2) {
    reset_alp_dic_d143(d);
    if (d->store->length > store_length) set_length_d_string(d->store, store_length);
    return;
  }
  // The marked strings, read before the part is emptied and added again in
  // id order (each add takes the next id, so every marked string keeps its
  // id), with their values.
  std::vector<std::string> texts(marked);
  std::vector<int32_t> values(marked);
  d_string* text = new_d_string(64);
  if (text == nullptr) return;
  for (uint32_t k = 0; k < marked; ++k) {
    string_of_id_alph_o(a, text, d->nb_string1 + k);
    texts[k].assign(get_d_string(text), length_d_string(text));
    values[k] = get_d_int(d->values, k);
  }
  free_d_string(text);
  clear_at_l13(d->tree);
  add_state_atl13(d->tree);
  set_length_d_string(d->store, 0);
  d->list_count = 0;
  d->nb_strings = d->nb_string1;
  for (uint32_t k = 0; k < marked; ++k) {
    uint32_t v = 0;
    if (in_add_alp_dic_d143(&v, texts[k].c_str(), d) != d->nb_string1 + k) break;
    set_d_int(d->values, k, values[k]);
  }
  d->reserved = (d->store->length << 32) | (uint64_t{d->list_count} + 1);
}
