#include "mvfs/tr_l143_products.h"

#include <memory>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_lt113.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

uint32_t match_label(const tr_l143_cell* c, uint32_t band) {
  return band == 0 ? label_tr_l143_cell(c) : static_cast<uint32_t>(c->output) & 0xFFu;
}

// Adds the transition unless one with the same label and target is there.
bool add_once(AT_L13* r, uint32_t state, uint32_t label, uint32_t target) {
  label &= 0xFFu;
  for (const atl13_trans* x = r->state[state]->first; x != nullptr; x = x->next)
    if (label_atl13_trans(x) == label && arrival_atl13_trans(x) == target) return true;
  if (!add_trans_atl13(r, state, label, target)) return false;
  ++r->nb_transitions;
  return true;
}

// The id of the pair, or MV_NONE when the table or the result is full.
uint32_t pair_id(pair_lset* pairs, uint32_t s, uint32_t q) {
  return find_or_add_pair_lset(pairs, s, q);
}

// The pair construction; d_m is 100000000 when t's match band has no
// default symbol (no transition then counts as a default one).
uint32_t product(AT_L13* result, TR_L143* t, AT_L13* a, uint32_t match_band, uint32_t out_band,
                 pair_lset* pairs, uint32_t d_m, uint32_t d_o) {
  const uint32_t e_m = t->props->epsilon[match_band], e_o = t->props->epsilon[out_band];
  clear_at_l13(result);
  clear_pair_lset(pairs);
  uint32_t value = MV_NONE;
  if (t->nb_states == 0 || a->nb_states == 0) return value;
  pair_id(pairs, 0, 0);
  for (uint32_t i = 0; i < pairs->count; ++i) {
    uint32_t s, q;
    get_pair_lset(&s, &q, i, pairs);
    if (add_state_atl13(result) != i + 1) return value;
    if (t->state[s]->final_value != 0 && a->state[q]->type != 0) {
      result->state[i]->type = a->state[q]->type;
      value = a->state[q]->type;
    }
    bool handled[256] = {};
    bool letter_move = false, has_default = false;
    for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
      uint32_t m = match_label(c, match_band), w = match_label(c, out_band);
      uint32_t s2 = arr_state_tr_l143_cell(c);
      if (m == e_m) {
        uint32_t j = pair_id(pairs, s2, q);
        if (j == MV_NONE || !add_once(result, i, w, j)) return value;
        continue;
      }
      if (m == d_m) {
        has_default = true;
        continue;
      }
      letter_move = true;
      handled[m & 0xFFu] = true;
      for (const atl13_trans* x = a->state[q]->first; x != nullptr; x = x->next)
        if (label_atl13_trans(x) == m) {
          uint32_t j = pair_id(pairs, s2, arrival_atl13_trans(x));
          if (j == MV_NONE || !add_once(result, i, w, j)) return value;
        }
    }
    if (letter_move)
      for (const atl13_trans* x = a->state[q]->first; x != nullptr; x = x->next)
        if (label_atl13_trans(x) == e_m) {
          uint32_t j = pair_id(pairs, s, arrival_atl13_trans(x));
          if (j == MV_NONE || !add_once(result, i, e_o, j)) return value;
        }
    if (!has_default) continue;
    for (const atl13_trans* x = a->state[q]->first; x != nullptr; x = x->next) {
      uint32_t l = label_atl13_trans(x);
      if (l == e_m || handled[l]) continue;
      for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
        if (match_label(c, match_band) != d_m) continue;
        uint32_t w = match_label(c, out_band);
        uint32_t j = pair_id(pairs, arr_state_tr_l143_cell(c), arrival_atl13_trans(x));
        if (j == MV_NONE || !add_once(result, i, w == d_o ? l : w, j)) return value;
      }
    }
  }
  result->props->epsilon[0] = e_o;
  return value;
}

}  // namespace

uint32_t inter_tr_l143_at_l13_buff(AT_L13* result, TR_L143* t, AT_L13* a, uint32_t match_band,
                                   uint32_t out_band, pair_lset* pairs) {
  if (t->props->defaults[match_band] != MV_NONE) {
    if (a->props->defaults[0] != MV_NONE) return 0;
    return inter_tr_l143_at_l13_buff_with_default_trans(result, t, a, match_band, out_band, pairs);
  }
  return product(result, t, a, match_band, out_band, pairs, MV_NONE, MV_NONE);
}

uint32_t inter_tr_l143_at_l13_buff_with_default_trans(AT_L13* result, TR_L143* t, AT_L13* a,
                                                      uint32_t match_band, uint32_t out_band,
                                                      pair_lset* pairs) {
  if (a->props->defaults[0] != MV_NONE)
    P_THROWF(MV_WARNING,
             "[%s,%d] warning 0 inter_tr_l143_at_l13_buff_with_default_trans\nThe automaton should "
             "have no default character in this function.\n",
             __FILE__, __LINE__);
  return product(result, t, a, match_band, out_band, pairs, t->props->defaults[match_band],
                 t->props->defaults[out_band]);
}

AT_L13* inter_tr_l143_at_l13(TR_L143* t, AT_L13* a, uint32_t match_band, uint32_t out_band) {
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> r(init_at_l13(100));
  std::unique_ptr<pair_lset, free_fn<free_pair_lset>> pairs(new_pair_lset(1000));
  if (r == nullptr || pairs == nullptr) return nullptr;
  inter_tr_l143_at_l13_buff(r.get(), t, a, match_band, out_band, pairs.get());
  // The result's band 0 takes the output band's entries. The input
  // automaton is left as it is: given the output band's default symbol it
  // would turn off the default-symbol construction of the call itself.
  copy_fso_props_band(r->props, 0, t->props, out_band);
  r->props->epsilon[0] = t->props->epsilon[out_band];
  return r.release();
}

int inter_at_l13_tr_lt113_buff(TR_L143* result, const TR_LT113* lt, const AT_L13* a,
                               pair_lset* pairs) {
  clear_tr_l143(result);
  clear_pair_lset(pairs);
  if (a->nb_states == 0 || lt->nb_bytes == 0) return 0;
  const uint32_t e = lt->props->epsilon[0];
  int success = 0;
  if (add_state_trl143(result) != 1) return 0;
  find_or_add_pair_lset(pairs, 0, 0);
  auto target = [](const uint8_t* p) {
    return uint32_t{p[2]} | uint32_t{p[3]} << 8 | uint32_t{p[4]} << 16;
  };
  auto state_of = [&](uint32_t q, uint32_t p, uint32_t* id) {
    uint32_t before = pairs->count;
    *id = find_or_add_pair_lset(pairs, q, p);
    if (*id == MV_NONE) return false;
    return *id < before || add_state_trl143(result) == *id + 1;
  };
  uint32_t m = 0;
  for (uint32_t j = 0; j < pairs->count; ++j) {
    uint32_t q, p;
    get_pair_lset(&q, &p, j, pairs);
    const uint8_t* run = lt->bytes + p;
    bool final = *run == IS_TERMINAL_TR_LT113;
    if (final) ++run;
    if (a->state[q]->type != 0 && final) {
      result->state[j]->final_value = AT_L13_WORD_TYPE;
      success = 1;
    }
    for (const atl13_trans* x = a->state[q]->first; x != nullptr; x = x->next)
      for (const uint8_t* r = run; *r != END_TRANSI_TR_LT113; r += 5)
        if (r[0] == label_atl13_trans(x)) {
          uint32_t id;
          if (!state_of(arrival_atl13_trans(x), target(r), &id)) return success;
          if (add_trans_tr_l143(result, j, r[0], r[1], id) != nullptr) ++m;
        }
    for (const uint8_t* r = run; *r != END_TRANSI_TR_LT113; r += 5)
      if (r[0] == e) {
        uint32_t id;
        if (!state_of(q, target(r), &id)) return success;
        if (add_trans_tr_l143(result, j, e, r[1], id) != nullptr) ++m;
      }
  }
  (void)m;
  uint32_t count = 0;  // cells already there were returned, not added: recount
  for (uint32_t s = 0; s < result->nb_states; ++s)
    for (const tr_l143_cell* c = result->state[s]->first; c != nullptr; c = c->next) ++count;
  result->nb_transitions = count;
  return success;
}

int inter_at_l13_tr_lt113(TR_L143* result, const TR_LT113* lt, const AT_L13* a) {
  std::unique_ptr<pair_lset, free_fn<free_pair_lset>> pairs(new_pair_lset(lt->nb_states + 2));
  if (pairs == nullptr) return 0;
  return inter_at_l13_tr_lt113_buff(result, lt, a, pairs.get());
}

TR_L143* compose_tr_l143(TR_L143* t1, TR_L143* t2) {
  const bool letters = t1->output_kind == TR_L143_OUT_CHAR ||
                       (t1->output_kind == TR_L143_OUT_ALPH && t1->output_alph != nullptr &&
                        t1->output_alph->tag == 3);
  if (!letters)
    P_THROWF(MV_ERROR,
             "[%s,%d] error compose_tr_l143 0.\nThe output type of the first transducer should be "
             "letters\n",
             __FILE__, __LINE__);
  FSOBJECT* a = tr_l143_fso_wrap(t1);
  FSOBJECT* b = tr_l143_fso_wrap(t2);
  FSOBJECT* r = a != nullptr && b != nullptr ? compose_fso(a, b) : nullptr;
  free_fso_surface(&a);
  free_fso_surface(&b);
  if (r == nullptr) return nullptr;
  if (r->type != TR_L143_TAG) {
    P_THROWF(MV_ERROR,
             "[%s,%d] error compose_tr_l143 2.\nThe resulting transducer is not of correct type\n",
             __FILE__, __LINE__);
    free_fso(r);
    return nullptr;
  }
  // The result's record holds the only count: dropping it with the record
  // leaves the transducer to the caller.
  auto* t = static_cast<TR_L143*>(r->underlying);
  free_fso_surface(&r);
  return t;
}
