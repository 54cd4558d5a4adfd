// Test fixture of concept extraction: owning handles, the compatibility
// date for a scope, a class matcher built from "key,value" lines, and a
// concept set whose pattern data holds one merged classifier of several
// sources (one source per pattern). Header-only; tests and benchmarks only.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace concepts_fixture {

using set_own = owner_ptr<concepts, free_concepts>;
using context_own = owner_ptr<concepts_context, free_concepts_context>;
using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Sets the compatibility date for the scope.
struct date_guard {
  explicit date_guard(uint32_t date) { set_compatibility_date(date); }
  ~date_guard() { set_compatibility_date(0); }
};

// A new temporary file holding text; its path ("" when none could be made).
inline std::string temp_file_with(const std::string& text) {
  d_string* name = new_d_string(64);
  FILE* f = nullptr;
  std::string path;
  if (name != nullptr && make_temp_file(name, &f, nullptr) == 0) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    path = name->buf;
  }
  free_d_string(name);
  return path;
}

// A class matcher (one count held for the caller) over "key,value" lines,
// tokens of letters.
inline clmatcher* mapping_of(const std::string& lines) {
  const std::string path = temp_file_with(lines);
  set_verbose_build(0);
  classifier* c = new_string_classifier(path.c_str(), ',', 1);
  set_verbose_build(1);
  std::remove(path.c_str());
  clmatcher* m =
      c != nullptr ? new_clmatcher(new_from_charset_tokenizer_o("[a-zA-Z]"), c, nullptr) : nullptr;
  if (m != nullptr) ++m->refcount;
  return m;
}

// Pattern data naming the patterns (CLASSIFIER, short names only, ids in
// pattern_ids).
inline tx_data* named_patterns(const std::vector<std::string>& names) {
  tx_data* d = new_tx_data();
  std::string all;
  d->nb_patterns = static_cast<uint32_t>(names.size());
  d->pattern_names = static_cast<uint32_t*>(mem_calloc(4 * names.size() + 4));
  d->pattern_types = static_cast<int32_t*>(mem_calloc(4 * names.size() + 4));
  d->pattern_ids = new_hash_string(17, 0);
  for (uint32_t i = 0; i < names.size(); ++i) {
    d->pattern_names[i] = static_cast<uint32_t>(all.size());
    d->pattern_types[i] = TX_PATTERN_CLASSIFIER;
    add_hash_string(d->pattern_ids, names[i].c_str(), i);
    all += names[i];
    all += '\0';
  }
  d->names_size = static_cast<uint32_t>(all.size());
  d->names = static_cast<char*>(mem_alloc(all.size() + 1));
  std::memcpy(d->names, all.data(), all.size());
  return d;
}

// A concept set whose pattern data merges source i into pattern i, tokens
// of the charset (the caller folds case through the context).
inline concepts* classifier_set(const std::vector<std::string>& names,
                                const std::vector<std::string>& sources,
                                const char* charset = "[a-zA-Z/]") {
  tx_data* d = named_patterns(names);
  d_strings* files = new_d_strings(4);
  hash_string* index = new_hash_string(17, 0);
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < sources.size(); ++i) {
    paths.push_back(temp_file_with(sources[i]));
    add_d_strings(files, paths.back().c_str());
    add_hash_string(index, paths.back().c_str(), i);
  }
  int conditions = 0;
  set_verbose_build(0);
  classifier* c =
      combine_with_info_classifiers_from_files(&conditions, nullptr, files, index, nullptr, nullptr,
                                               static_cast<uint32_t>(sources.size()), 0, 1);
  set_verbose_build(1);
  for (const std::string& p : paths) std::remove(p.c_str());
  free_hash_string(index);
  free_d_strings(files, 0);
  if (c != nullptr) ref_take(c->refcount);
  d->combined_classifier = c;
  d->tokenizer = new_from_charset_tokenizer_o(charset);
  ref_take(d->tokenizer->refcount);
  concepts* set = new_concepts();
  ref_take(d->refcount);
  set->tx_data_ = d;
  return set;
}

}  // namespace concepts_fixture
