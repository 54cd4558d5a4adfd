// The linguistic work context: creation and release.
#include "mvtcat/mcatrules/ling_work_context.h"

#include "mvcl/classifier.h"
#include "mvdt/object_pool_set.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtkzo/tokenizer_o.h"

// Creates and releases a work context and lends out its token record. The holder, the pools and
// the tagging context are made at once, while the record waits for the first request. One record
// is cached, for the tokenizer last asked for; another tokenizer replaces it.
ling_work_context* new_ling_work_context() {
  auto* c = static_cast<ling_work_context*>(mem_calloc(sizeof(ling_work_context)));
  if (c == nullptr) return nullptr;
  c->holder = new_int_holder();
  c->pools = new_object_pool_set();
  c->tagging = new_tagging_context();
  if (c->holder == nullptr || c->pools == nullptr || c->tagging == nullptr) {
    free_ling_work_context(c, 0);
    return nullptr;
  }
  return c;
}

void free_ling_work_context(ling_work_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  // A record implies a counted tokenizer, which must outlive it because it frees the record.
  if (c->token_record != nullptr) {
    free_token_tokenizer_o(c->token_tokenizer, c->token_record, 0);
    free_tokenizer_o(c->token_tokenizer, 0);
  }
  if (c->holder != nullptr) free_int_holder(c->holder, owner);
  if (c->pools != nullptr) free_object_pool_set(c->pools, owner);
  if (c->tagging != nullptr) free_tagging_context(c->tagging, owner);
  mem_free(c);
}

token* token_ling_work_context(ling_work_context* c, tokenizer_o* tokenizer) {
  // The returned record stays the context's property and is valid until another tokenizer is
  // passed.
  if (c->token_record != nullptr && c->token_tokenizer == tokenizer) return c->token_record;
  if (c->token_record != nullptr) {
    free_token_tokenizer_o(c->token_tokenizer, c->token_record, 0);
    free_tokenizer_o(c->token_tokenizer, 0);
    c->token_record = nullptr;
    c->token_tokenizer = nullptr;
  }
  token* t = new_token_tokenizer_o(tokenizer);
  if (t == nullptr) return nullptr;
  // Holding a reference keeps the address compared above from passing to a different tokenizer.
  incref_tokenizer_o(tokenizer);
  c->token_tokenizer = tokenizer;
  c->token_record = t;
  return t;
}
