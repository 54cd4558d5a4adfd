#include "mvfs/tr_l143_lines.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The arrival of s's transition (label, output), or FSO_NONE.
uint32_t follow(const TR_L143* tr, uint32_t s, uint32_t label, uint32_t output) {
  for (const tr_l143_cell* c = tr->state[s]->first; c != nullptr; c = c->next)
    if (label_tr_l143_cell(c) == label && static_cast<uint32_t>(c->output) == output)
      return arr_state_tr_l143_cell(c);
  return FSO_NONE;
}

void set_tree_props(TR_L143* tr) {
  fso_props* p = tr->props;
  p->deterministic = p->tree = p->trimmed = p->accessible = p->acyclic = p->ordered = FSO_YES;
  p->minimal = FSO_NO;
  p->p_subsequentiality = 0;
  for (uint32_t b = 0; b < 2 && b < p->nb_bands; ++b) {
    p->subsequential[b] = 0;
    p->band_p[b] = 0;
  }
}

// Clears tr and adds its start state.
bool start(TR_L143* tr, plmr* pool) {
  if (pool != nullptr) reset_plmr(pool);
  clear_tr_l143(tr);
  return add_state_trl143(tr) == 1;
}

}  // namespace

uint32_t add_entry_tr_l143(TR_L143* tr, uint32_t state, const char* input, const uint32_t* outputs,
                           uint32_t type) {
  uint32_t s = state;
  size_t k = 0;
  for (; input[k] != 0 && outputs[k] != FSO_END; ++k) {
    const uint32_t to = follow(tr, s, static_cast<uint8_t>(input[k]), outputs[k]);
    if (to == FSO_NONE) break;
    s = to;
  }
  for (; input[k] != 0 && outputs[k] != FSO_END; ++k) {
    const uint32_t n = tr->nb_states;
    if (add_state_trl143(tr) != n + 1) return FSO_NONE;
    if (add_trans_tr_l143(tr, s, static_cast<uint8_t>(input[k]), static_cast<int32_t>(outputs[k]),
                          n) == nullptr)
      return FSO_NONE;
    s = n;
  }
  tr->state[s]->final_value = type;
  return s;
}

int lst_tr_l143_buff(TR_L143* tr, FILE* file, char separator, uint32_t pad, plmr* pool,
                     uint32_t line_limit) {
  if (log_flag.load() != 0) log_printf("lst_tr_l143_buff\n");
  if (!start(tr, pool)) return 0;
  d_string_own line(new_d_string(1000));
  if (line == nullptr) return 0;
  std::string key;
  std::vector<uint32_t> outputs;
  uint32_t used = 0;
  while (used < line_limit && fgets_d_string(line.get(), file)) {
    if (line->length == 0) continue;
    ++used;
    const char* text = line->buf;
    const char* sep = static_cast<const char*>(memchr(text, separator, line->length));
    if (sep == nullptr) {
      P_THROWF(MV_ERROR, "[%s,%d] error %s 0.\nthe input line %s has no seperator %c", __FILE__,
               __LINE__, "lst_tr_l143_buff", text, separator);
      return 0;
    }
    key.assign(text, static_cast<size_t>(sep - text));
    const char* info = sep + 1;
    const size_t info_len = strnlen(info, line->length - key.size() - 1);
    // Both sides take the length of the longer one.
    const size_t n = std::max(key.size(), info_len);
    key.resize(n, static_cast<char>(pad & 0xFF));
    outputs.assign(n, pad);
    for (size_t k = 0; k < info_len; ++k) outputs[k] = static_cast<uint8_t>(info[k]);
    outputs.push_back(FSO_END);
    // A zero byte inside the key would end the entry early: the key's
    // bytes are taken up to the first zero, as a text.
    if (add_entry_tr_l143(tr, 0, key.c_str(), outputs.data(), TR_L143_ENTRY_TYPE) == FSO_NONE)
      return 0;
  }
  set_tree_props(tr);
  return 1;
}

int lst_mul_l4_buff(TR_L143* tr, FILE* file, char first_separator, char second_separator,
                    uint32_t band_kind, plmr* pool, uint32_t line_limit) {
  if (!start(tr, pool)) return 0;
  d_string_own line(new_d_string(1000));
  if (line == nullptr) return 0;
  std::string input, text;
  std::vector<uint32_t> outputs;
  uint32_t used = 0;
  while (used < line_limit && fgets_d_string(line.get(), file)) {
    ++used;
    const char* p = line->buf;
    const char* end = p + line->length;
    input.clear();
    outputs.clear();
    while (p < end) {
      const char input_byte = *p;
      const char* sep1 = p + 1;
      const char* sep2 =
          sep1 < end ? static_cast<const char*>(memchr(sep1 + 1, second_separator, end - sep1 - 1))
                     : nullptr;
      if (sep1 >= end || *sep1 != first_separator || sep2 == nullptr) {
        P_THROWF(MV_ERROR, "The input line %s is not a sequence of segments in lst_mul_l4_buff\n",
                 line->buf);
        return 0;
      }
      text.assign(sep1 + 1, static_cast<size_t>(sep2 - sep1 - 1));
      uint32_t out;
      if (tr->output_alph != nullptr) {
        alph_o* a = tr->output_alph;
        out = a->find != nullptr ? a->find(a, text.c_str()) : FSO_NONE;
        if (out == FSO_NONE) {
          P_THROWF(MV_ERROR,
                   "The input line doesn't match                                   the alphabet "
                   "in lst_mul_l4_buff");
          return 0;
        }
      } else if (tr->output_dic != nullptr) {
        out = in_add_alp_dic_d143(nullptr, text.c_str(), tr->output_dic);
        if (out == FSO_NONE) return 0;
      } else if (band_kind == TR_L143_OUT_INT) {
        out = static_cast<uint32_t>(atol(text.c_str()));
      } else {
        out = static_cast<uint8_t>(sep1[1]);
      }
      input.push_back(input_byte);
      outputs.push_back(out);
      p = sep2 + 1;
    }
    if (input.empty()) continue;
    outputs.push_back(FSO_END);
    if (add_entry_tr_l143(tr, 0, input.c_str(), outputs.data(), TR_L143_ENTRY_TYPE) == FSO_NONE)
      return 0;
  }
  if (pool != nullptr) reset_plmr(pool);
  set_tree_props(tr);
  return 1;
}

TR_L143* new_tr_l143_of_lines(FILE* file, char first_separator, char second_separator,
                              uint32_t band_kind, alph_o* output_alph, ALP_DIC_D143* dic,
                              uint32_t line_limit) {
  TR_L143* tr = new_tr_l143(10000);
  if (tr == nullptr) return nullptr;
  if (output_alph != nullptr) {
    tr->output_kind = TR_L143_OUT_ALPH;
    tr->output_alph = output_alph;
    if (output_alph->owner == 0) ++output_alph->refcount;
  } else if (dic != nullptr) {
    tr->output_kind = TR_L143_OUT_STRING;
    tr->output_dic = dic;
    if (dic->owner == 0) ++dic->refcount;
  }
  plmr* pool = new_plmr(10000);
  const int ok =
      lst_mul_l4_buff(tr, file, first_separator, second_separator, band_kind, pool, line_limit);
  free_plmr(pool);
  if (!ok) {
    free_tr_l143(tr, 0);
    return nullptr;
  }
  return tr;
}
