// The registry of finite-state kinds that can be read from files: one row per
// kind tag, in tag order. A kind that lands adds its row here.
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l44.h"
#include "mvfs/at_lt12.h"
#include "mvfs/at_lt14.h"
#include "mvfs/at_lt44.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_lazy.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvfs/mul_hf.h"
#include "mvfs/mul_l4.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_lt113.h"
#include "mvfs/tr_lt114.h"

namespace {

constexpr fso_kind_entry kinds[] = {
    {AT_L13_TAG, new_at_l13_fso, 1},       {AT_TAB_L13_TAG, new_at_tab_l13_fso, 1},
    {TR_L143_TAG, new_tr_l143_fso, 0},     {TR_D143_TAG, new_tr_d143_fso, 0},
    {TR_LT113_TAG, new_tr_lt113_fso, 1},   {TR_LT114_TAG, new_tr_lt114_fso, 0},
    {AT_LT14_TAG, new_at_lt14_fso, 1},     {AT_LT44_TAG, new_at_lt44_fso, 0},
    {MUL_L4_TAG, new_mul_l4_fso, 1},       {AT_LT12_TAG, new_at_lt12_fso, 0},
    {MUL_HF_TAG, new_mul_hf_fso, 0},       {AT_DIR_13_TAG, new_at_dir_13_fso, 0},
    {FSO_DYN_UNION, new_dyn_union_fso, 0}, {FSO_DYN_INTER, new_dyn_inter_fso, 0},
    {FSO_DYN_DET, new_dyn_det_fso, 0},     {AT_L44_TAG, new_at_l44_fso, 1},
    {MUL_DIR_4_TAG, new_mul_dir_4_fso, 0}, {0, nullptr, 0},  // end of the table
};

}  // namespace

const fso_kind_entry* find_fso_kind(uint32_t tag) {
  for (const fso_kind_entry& k : kinds)
    if (k.new_empty != nullptr && k.tag == tag) return &k;
  return nullptr;
}
