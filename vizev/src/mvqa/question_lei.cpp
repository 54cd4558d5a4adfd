// The fact-extraction bundle of a search context.
#include "mvqa/question_lei.h"

#include "mvfs/fsobject.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/lei_run.h"

question_lei* new_question_lei() {
  auto* lei = new question_lei();
  lei->result = adopt_ref(new_lei_result());
  lei->context = adopt_ref(new_lei_context());
  // Options of the second depth: no nested options for the named-human pass.
  lei->options = adopt_ref(new_lei_options(2));
  if (lei->result == nullptr || lei->context == nullptr || lei->options == nullptr) {
    free_question_lei(lei, 0);
    return nullptr;
  }
  return lei;
}

void free_question_lei(question_lei* lei, int32_t owner) {
  if (lei == nullptr || !ref_release_owned(lei->refcount, lei->owner, owner)) return;
  free_lei_result(lei->result, 0);
  free_lei_context(lei->context, nullptr, 0);
  free_lei_options(lei->options, 0);
  if (lei->template_fso != nullptr) lei->template_fso->release(lei->template_fso, owner);
  delete lei;
}
