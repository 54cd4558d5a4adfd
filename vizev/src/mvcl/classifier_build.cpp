// Builders of classifiers from text files.
#include "mvcl/classifier_build.h"

#include <memory>

#include "mvcl/classifier.h"
#include "mvcl/classifier_info.h"
#include "mvcl/hash_compounds.h"
#include "mvcl/hash_match.h"
#include "mvcl/huf_hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fsobject.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

int debug_classifier = 0;
int dump_exceptions = 0;

using classifier_own = owner_ptr<classifier, free_classifier>;
using coder_own = std::unique_ptr<info_coder, free_fn<free_info_coder>>;

// A classifier over a string table built with the given arguments.
classifier* over_string_table(const char* path, uint32_t sampled, info_coder* coder) {
  classifier_own c(new_classifier());
  if (!c) return nullptr;
  c->strings = build_from_file_huf_hash_string(path, ',', 0, 1, sampled, coder);
  if (!c->strings) return nullptr;
  ++c->strings->refcount;
  return c.release();
}

// A classifier holding the automaton (null passes through).
classifier* over_automaton(FSOBJECT* fso) {
  if (!fso) return nullptr;
  classifier_own c(new_classifier());
  if (!c) {
    free_fso(fso);
    return nullptr;
  }
  c->automaton = fso;
  ++fso->refcount;
  return c.release();
}

}  // namespace

void set_debug_classifier(int flag) { debug_classifier = flag; }
int get_debug_classifier() { return debug_classifier; }
void set_dump_exceptions(int flag) { dump_exceptions = flag; }
int get_dump_exceptions() { return dump_exceptions; }

classifier* new_string_classifier(const char* path, char separator, int matcher_flag) {
  if (debug_classifier) dump_exceptions = 1;
  coder_own coder(new_string_cl_coder());
  if (!coder) return nullptr;
  std::unique_ptr<string_cl_info, free_fn<free_string_cl_info>> info(
      scan_info_in_filename_for_string(path, separator));
  if (!info) return nullptr;
  set_info_string_cl_coder(coder.get(), info.get());
  classifier_own c(new_classifier());
  if (!c) return nullptr;
  if (matcher_flag) {
    c->matcher = build_from_file_hash_match(path, ',', '/', 0, 1, 1, coder.get());
    if (!c->matcher) return nullptr;
    ++c->matcher->refcount;
  } else {
    c->strings = build_from_file_huf_hash_string(path, ',', 0, 1, 1, coder.get());
    if (!c->strings) return nullptr;
    ++c->strings->refcount;
  }
  c->string_info = info.release();
  ++c->string_info->refcount;
  c->coder = coder.release();
  ++c->coder->refcount;
  return c.release();
}

classifier* build_percent_classifier(const char* path, char separator) {
  if (debug_classifier) dump_exceptions = 1;
  coder_own coder(new_percent_cl_coder());
  if (!coder) return nullptr;
  std::unique_ptr<percent_cl_info, free_fn<free_percent_cl_info>> info(
      scan_info_in_filename_for_percent_classifier(path, separator));
  if (!info) return nullptr;
  set_info_percent_cl_coder(coder.get(), info.get());
  classifier_own c(over_string_table(path, 1, coder.get()));
  if (!c) return nullptr;
  c->percent_info = info.release();
  ++c->percent_info->refcount;
  c->coder = coder.release();
  ++c->coder->refcount;
  return c.release();
}

classifier* build_classifier_hash(const char* path) { return over_string_table(path, 0, nullptr); }

classifier* build_classifier_hash_sampled(const char* path) {
  if (debug_classifier) dump_exceptions = 1;
  return over_string_table(path, 1, nullptr);
}

classifier* build_classifier_charsequ(const char* path, char separator) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  AT_L13* aut = build_at_l13_from_lines(f.get(), separator, 65536, 0);
  if (!aut) return nullptr;
  FSOBJECT* fso = at_l13_fso_wrap(aut);
  if (!fso) {
    free_at_l13(aut, 0);
    return nullptr;
  }
  return over_automaton(fso);
}

classifier* build_classifier_dicnc_fso(const char* path, char first, char second) {
  return over_automaton(dicnc_complete_via_temp_fso(path, 65536, first, second, 1));
}

classifier* build_classifier_compounds(const char* path, char word_separator, char info_separator) {
  hash_compounds* t = dicnc_complete_fso(path, 10000, word_separator, info_separator);
  if (!t) return nullptr;
  classifier_own c(new_classifier());
  if (!c) {
    free_hash_compounds(t, 0);
    return nullptr;
  }
  c->compounds = t;
  ++t->refcount;
  return c.release();
}
