// ling_work_context: the per-call linguistic working state of pattern and
// rule matching: scratch pools, the integer holder handed to classifiers,
// the tagging context and the condition flag that `__COND` entries set.
// A tx_work_context holds one; entity-rule contexts make their own.
//
// This build holds the members the classifier road of the pattern matcher
// uses; the word-tagger, htagger, token-list and tagged-document members of
// the tagger and grammar roads come with those roads.
//
// Thread safety: one context serves one call at a time.
#ifndef MVTCAT_MCATRULES_LING_WORK_CONTEXT_H
#define MVTCAT_MCATRULES_LING_WORK_CONTEXT_H

#include <cstdint>

struct int_holder;
struct object_pool_set;
struct tagging_context;
struct token;
struct tokenizer_o;

struct ling_work_context {
  int32_t refcount;
  int32_t owner;
  int_holder* holder;
  object_pool_set* pools;
  tagging_context* tagging;
  int32_t condition_flag;  // 1 once a `__COND` entry matched in the run
  // The token record of the last tokenizer the matcher walked, kept so that
  // warm runs allocate nothing; the context holds one count on that
  // tokenizer while it keeps the record.
  tokenizer_o* token_tokenizer;
  token* token_record;
};

// A new context (count 0). Null after the memory handler returned.
ling_work_context* new_ling_work_context();
// Owner first; drops one count at 2 or more; otherwise releases the members
// with owner and frees the record. Null is ignored.
void free_ling_work_context(ling_work_context* context, int32_t owner);
// A token record of tokenizer for one walk (the kept one when it belongs to
// the same tokenizer). Null when memory ran out.
token* token_ling_work_context(ling_work_context* context, tokenizer_o* tokenizer);

#endif  // MVTCAT_MCATRULES_LING_WORK_CONTEXT_H
