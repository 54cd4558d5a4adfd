// The working context of concept extraction: creation and release.
#include "mvtcat/concepts/tx_work_context.h"

#include "mvdt/object_pool.h"
#include "mvdt/object_pool_set.h"
#include "mvdt/ptr_strings.h"
#include "mvdt/sorter.h"
#include "mvfilter/html_text.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/mcatrules/ling_work_context.h"

// Builds and releases the scratch state that one extraction caller reuses between texts. Creation
// fills a zeroed record and gives up as a whole if one member could not be made; release undoes it
// member by member and is also the clean-up path of a failed creation, so the two must name the
// same members. The category document is the exception: creation leaves it null and release frees
// it if a later run has made one.
tx_work_context* new_tx_work_context() {
  auto* w = static_cast<tx_work_context*>(mem_calloc(sizeof(tx_work_context)));
  if (w == nullptr) return nullptr;
  w->tagging = new_tagging_context();
  if (w->tagging != nullptr) ref_take(w->tagging->refcount);
  w->ling = new_ling_work_context();
  w->int_pool = new_d_int_pool();
  w->ptr_pool = new_d_ptr_pool();
  w->string_pool = new_d_string_pool();
  w->hash_pool = new_hash_string_pool();
  w->output_names = new_ptr_strings(100);
  w->html_state = new_html_text_state();
  w->field_spans = new_d_int(20);
  w->sorter_ = new_sorter(1000, nullptr);
  // The members are tested together only after all were tried. The zeroed record makes this work:
  // whatever failed is null and is skipped by the release, and the count is still 0, so owner 0
  // frees the record at once.
  if (w->tagging == nullptr || w->ling == nullptr || w->int_pool == nullptr ||
      w->ptr_pool == nullptr || w->string_pool == nullptr || w->hash_pool == nullptr ||
      w->output_names == nullptr || w->html_state == nullptr || w->field_spans == nullptr ||
      w->sorter_ == nullptr) {
    free_tx_work_context(w, 0);
    return nullptr;
  }
  return w;
}

void free_tx_work_context(tx_work_context* w, int32_t owner) {
  if (w == nullptr || !ref_release_owned(w->refcount, w->owner, owner)) return;
  if (w->tagging != nullptr) free_tagging_context(w->tagging, owner);
  if (w->ling != nullptr) free_ling_work_context(w->ling, 0);
  if (w->int_pool != nullptr) free_d_int_pool(w->int_pool, 0);
  if (w->ptr_pool != nullptr) free_d_ptr_pool(w->ptr_pool, 0);
  if (w->string_pool != nullptr) free_d_string_pool(w->string_pool, 0);
  if (w->output_names != nullptr) release_ptr_strings(w->output_names, 0);
  if (w->hash_pool != nullptr) free_hash_string_pool(w->hash_pool, 0);
  mem_free(w->html_state);
  free_d_int(w->field_spans);
  if (w->sorter_ != nullptr) release_sorter(w->sorter_, 0);
  // Still null when no extraction needed the condition categories.
  if (w->document != nullptr) free_category_document(w->document, 0);
  mem_free(w);
}
