// Builders of classifiers from text files.
#include "mvcl/classifier_build.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "mvcl/classifier.h"
#include "mvcl/classifier_info.h"
#include "mvcl/hash_compounds.h"
#include "mvcl/hash_match.h"
#include "mvcl/huf_hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"

namespace {

// Builds classifiers from text files: a member builder makes a string table, pattern matcher,
// compound table or automaton from the source, and the result is attached to a zeroed classifier
// record with its count raised. Half-built parts sit in owning pointers or are freed by hand on
// failure, and release() hands the finished record to the caller. The builders with coded
// information prepare the coder and the scanned info first, because the table builder is given the
// coder. The logged build swaps the error handler for its duration and uses an error counter to
// decide whether the result is kept.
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
  // This count is the classifier's hold on the table, which free_classifier gives back. Without it
  // another holder's release could free a table the classifier still uses.
  ++c->strings->refcount;
  return c.release();
}

// A classifier holding the automaton (null passes through).
classifier* over_automaton(FSOBJECT* fso) {
  if (!fso) return nullptr;
  classifier_own c(new_classifier());
  // The caller hands the automaton over with the call and keeps no pointer to it, so a failed
  // record allocation has to free it here.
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
  // The dump flag stays on after this build, since turning the debug flag off does not reset it;
  // set_dump_exceptions(0) does.
  if (debug_classifier) dump_exceptions = 1;
  coder_own coder(new_string_cl_coder());
  if (!coder) return nullptr;
  std::unique_ptr<string_cl_info, free_fn<free_string_cl_info>> info(
      scan_info_in_filename_for_string(path, separator));
  if (!info) return nullptr;
  // Must come before the table is built: the table builder below receives the coder but not the
  // info, so whatever it needs from the info has to be reachable through the coder by then.
  set_info_string_cl_coder(coder.get(), info.get());
  classifier_own c(new_classifier());
  if (!c) return nullptr;
  // One of matcher and strings is set, depending on the flag. A classifier made with the flag has
  // no string table, so its entries are reached through the matcher.
  if (matcher_flag) {
    c->matcher = build_from_file_hash_match(path, ',', '/', 0, 1, 1, coder.get());
    if (!c->matcher) return nullptr;
    ++c->matcher->refcount;
  } else {
    c->strings = build_from_file_huf_hash_string(path, ',', 0, 1, 1, coder.get());
    if (!c->strings) return nullptr;
    ++c->strings->refcount;
  }
  // Info and coder change hands after the last step that can fail. Up to here an early return
  // frees them through their owning pointers; from here on the classifier holds them with one
  // count each.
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
  // over_string_table has already raised the table's count, so just the info and the coder still
  // need theirs below.
  classifier_own c(over_string_table(path, 1, coder.get()));
  if (!c) return nullptr;
  c->percent_info = info.release();
  ++c->percent_info->refcount;
  c->coder = coder.release();
  ++c->coder->refcount;
  return c.release();
}

// A null coder leaves the information as plain integers. Unlike the sampled builder, this one does
// not touch the dump flag.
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
  // Until the wrap succeeds the automaton is still held here, so a failure frees it. Afterwards
  // the wrapper alone is passed on.
  if (!fso) {
    free_at_l13(aut, 0);
    return nullptr;
  }
  return over_automaton(fso);
}

classifier* build_classifier_dicnc_fso(const char* path, char first, char second) {
  // A failed completion needs no check here, because over_automaton returns null for a null
  // automaton.
  return over_automaton(dicnc_complete_via_temp_fso(path, 65536, first, second, 1));
}

classifier* build_classifier_compounds(const char* path, char word_separator, char info_separator) {
  hash_compounds* t = dicnc_complete_fso(path, 10000, word_separator, info_separator);
  if (!t) return nullptr;
  classifier_own c(new_classifier());
  if (!c) {
    // The table is not attached to a record yet, so no other cleanup would reach it.
    free_hash_compounds(t, 0);
    return nullptr;
  }
  c->compounds = t;
  ++t->refcount;
  return c.release();
}

classifier* build_dic_fso_classifier(const char* path, char component_separator,
                                     char info_separator) {
  return build_classifier_dicnc_fso(path, component_separator, info_separator);
}

classifier* build_compounds_classifier(const char* path, char separator1, char separator2) {
  return build_classifier_compounds(path, separator1, separator2);
}

classifier* build_hash_classifier(const char* path) { return build_classifier_hash(path); }

namespace {

// Errors seen by classifier_build_log during a logged build, and the
// number of debug dumps written so far.
std::atomic<uint32_t> logged_errors{0};
// Advances when a dump name is composed, before the file is opened, so a failed open uses up a
// number too. It is not reset between builds: the names run log0., log1. and so on for the life of
// the process.
std::atomic<uint32_t> log_counter{0};

}  // namespace

void classifier_build_log(uint32_t code, const char* message) {
  // Messages with another code are printed as well but do not make the logged build fail.
  if (code == MV_ERROR) logged_errors.fetch_add(1, std::memory_order_relaxed);
  p_diag("%s\n", message);
  if (!debug_classifier) return;
  // The handler receives just a code and a message, so the table under construction is fetched
  // from the builder's process-wide slot. It is null outside a build, and its automaton may not
  // exist yet.
  const huf_hash_string* building = get_building_huf_hash_string();
  if (building == nullptr || building->exceptions == nullptr) return;
  // The hash's intermediate automaton, in a file of its own ("logN" and a
  // unique suffix, in the temporary folder).
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(64));
  if (!name) return;
  const std::string prefix = std::string(temp_base_dir()) + "/log" +
                             std::to_string(log_counter.fetch_add(1, std::memory_order_relaxed)) +
                             ".";
  if (*make_temp_name(prefix.c_str(), name.get()) == 0) return;
  file_own f(std::fopen(get_d_string(name.get()), "wb"));
  if (!f) return;
  write_two_u32(f.get(), 106, 24);
  write_at_l13(f.get(), building->exceptions);
}

classifier* build_hash_classifier_logged(const char* path) {
  // The caller's handler comes back afterwards, and an error raised while
  // building fails the build (the log handler returns, so the builder would
  // otherwise go on and hand back what it has).
  const exception_handler previous = get_p_catch();
  // Cleared before the handler goes in, so that errors counted in an earlier logged build do not
  // fail this one.
  logged_errors.store(0, std::memory_order_relaxed);
  set_p_catch(classifier_build_log);
  classifier* c = build_classifier_hash(path);
  set_p_catch(previous);
  if (logged_errors.load(std::memory_order_relaxed) != 0) {
    // The result may be null here, which free_classifier accepts. Otherwise it is a table built
    // from the lines that were usable, dropped so that callers do not get an incomplete one.
    free_classifier(c, 0);
    return nullptr;
  }
  return c;
}
