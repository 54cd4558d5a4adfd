#include "mvtcat/catrun/mcat_engine.h"

#include <new>

#include "mvdt/object_pool.h"
#include "mvltk/parse_repository.h"
#include "mvltk/xml_reader.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcat_document.h"
#include "mvtcat/catrun/mcat_term_hits.h"
#include "mvtcat/catrun/rule_frame.h"

namespace {

void release_members(mcat_engine* e, int32_t owner) {
  free_mcat_result(e->categories, owner);
  free_mcat_document(e->document, owner);
  free_mcat_term_hits(e->term_hits, owner);
  free_rule_frame_stack(e->frames, owner);
  free_rule_term_list(e->rule_terms, owner);
  if (e->int_pool != nullptr) free_d_int_pool(e->int_pool, owner);
  free_mcat_matcher_work(e->matcher_work);
  free_d_int(e->token_pairs);
  free_d_int(e->char_pairs);
  free_d_string(e->match_ids);
  free_d_float(e->scores);
  delete e;
}

}  // namespace

mcat_engine* new_mcat_engine() {
  // Category routines parse XML and compile patterns with the shared
  // grammars that init_mcat sets up. Checked before anything is held, so
  // that a handler that ends the call leaves nothing behind; when the
  // handler returns the engine is made all the same (its parses then build
  // private grammars, at a far greater cost per text).
  if (get_parse_repository() == nullptr || get_xml_grammar_set() == nullptr)
    p_throw(MV_ERROR, "Call init_mcat() before initializing engine\n");
  auto* e = new (std::nothrow) mcat_engine();
  if (e == nullptr) return nullptr;
  e->categories = new_mcat_result();
  e->document = new_mcat_document();
  e->term_hits = new_mcat_term_hits();
  e->frames = new_rule_frame_stack();
  e->rule_terms = new_rule_term_list();
  e->int_pool = new_d_int_pool();
  e->matcher_work = new_mcat_matcher_work();
  e->token_pairs = new_d_int(1000);
  e->char_pairs = new_d_int(1000);
  e->match_ids = new_d_string(1000);
  e->scores = new_d_float(300);
  if (e->categories == nullptr || e->document == nullptr || e->term_hits == nullptr ||
      e->frames == nullptr || e->rule_terms == nullptr || e->int_pool == nullptr ||
      e->matcher_work == nullptr || e->token_pairs == nullptr || e->char_pairs == nullptr ||
      e->match_ids == nullptr || e->scores == nullptr) {
    release_members(e, 0);
    return nullptr;
  }
  return e;
}

void free_mcat_engine(mcat_engine* e, int32_t owner) {
  if (e == nullptr || !ref_release_owned(e->refcount, e->owner, owner)) return;
  release_members(e, owner);
}
