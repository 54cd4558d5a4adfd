// The concept set build: configuration, intermediate pattern
// configuration, pattern data, names and hierarchy.
#include "mvtcat/cpset/concepts_build.h"

#include <map>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/cpset/concept_config.h"
#include "mvtcat/cpset/tx_build.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_merge.h"

namespace {

using config_own = owner_ptr<concept_config, free_concept_config>;

// Sends a progress message; true when the build is to stop.
bool cancelled(concepts_progress_fn progress, const int* cancel, const char* message) {
  if (progress == nullptr) return false;
  progress(message);
  return cancel != nullptr && *cancel != 0;
}

// Names, name offsets and the hierarchy of the "/" paths.
bool name_concepts(concepts* set, const concept_config* c) {
  const uint32_t n = c->nb_concepts;
  set->nb_concepts = n;
  set->names = new_d_string(64);
  set->short_name_offsets = new_d_int(n + 1);
  set->full_name_offsets = new_d_int(n + 1);
  if (set->names == nullptr || set->short_name_offsets == nullptr ||
      set->full_name_offsets == nullptr)
    return false;
  std::map<std::string, std::vector<int32_t>> children_of;  // parent path -> child ids
  for (uint32_t id = 0; id < n; ++id) {
    const std::string& name = c->names[id];
    const auto start = static_cast<int32_t>(length_d_string(set->names));
    cat_bytes_d_string(set->names, name.c_str(), name.size() + 1);
    const size_t slash = name.rfind('/');
    set_d_int(set->full_name_offsets, id, start);
    set_d_int(set->short_name_offsets, id,
              start + (slash == std::string::npos ? 0 : static_cast<int32_t>(slash + 1)));
    if (slash != std::string::npos)
      children_of[name.substr(0, slash)].push_back(static_cast<int32_t>(id));
  }
  hash_string* names = new_hash_string(2 * n + 10, 1);
  static_d_int2* children = new_static_d_int2_builder(n);
  if (names == nullptr || children == nullptr) {
    if (names != nullptr) free_hash_string(names);
    if (children != nullptr) release_static_d_int2(children, 0);
    return false;
  }
  std::map<std::string, bool> defined;
  const int32_t leaf = static_cast<int32_t>(MV_NONE);
  for (uint32_t id = 0; id < n; ++id) {
    const std::string& name = c->names[id];
    const size_t slash = name.rfind('/');
    add_hash_string(names, slash == std::string::npos ? name.c_str() : name.c_str() + slash + 1,
                    id);
    if (slash != std::string::npos) add_hash_string(names, name.c_str(), id);
    const auto it = children_of.find(name);
    if (it != children_of.end()) {
      add_row_static_d_int2(children, it->second.data(), static_cast<uint32_t>(it->second.size()));
      defined[name] = true;
    } else {
      add_row_static_d_int2(children, &leaf, 1);
    }
  }
  finish_static_d_int2(children);
  set->children = children;
  set->name_index = hash_string_to_static(names);
  free_hash_string(names);
  for (const auto& [parent, ids] : children_of)
    if (!defined[parent])
      P_THROWF(MV_ERROR, "Concept %s has descendants but is undefined.", parent.c_str());
  return set->name_index != nullptr;
}

// Writes the intermediate pattern configuration whole to a temporary name
// renamed to path, so that a failed write leaves no partial file; false
// after raising code 0 with message (given the path).
bool save_pattern_config(const std::string& path, const concept_config* c, int simple,
                         const char* message) {
  checked_save save(path.c_str());
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, message, path.c_str());
    return false;
  }
  if (!write_pattern_config_concepts(save.stream(), c, simple)) return false;
  if (!save.commit()) {
    P_THROWF(MV_ERROR, message, path.c_str());
    return false;
  }
  return true;
}

// The relation index and arguments, the highest level and the level
// table, taken over from the configuration.
bool take_over_tables(concepts* set, const concept_config* c) {
  if (c->relation_index != nullptr) {
    set->relation_index = c->relation_index;
    ref_take(set->relation_index->refcount);
    set->relation_args = new_d_string(static_cast<uint32_t>(c->relation_args.size()) + 1);
    if (set->relation_args == nullptr) return false;
    cat_bytes_d_string(set->relation_args, c->relation_args.data(), c->relation_args.size());
  }
  set->max_level = c->max_level;
  set->levels = c->levels;
  ref_take(set->levels->refcount);
  return true;
}

// The user semantic dictionaries merged into the pattern data's.
bool combine_user_dictionaries(concepts* set, const concept_config* c) {
  if (c->user_semantic_dictionaries.empty()) return true;
  d_strings* files = new_d_strings(8);
  if (files == nullptr) return false;
  for (size_t i = 0; i < c->user_semantic_dictionaries.size(); ++i)
    set_d_strings(files, static_cast<uint32_t>(i), c->user_semantic_dictionaries[i].c_str());
  classifier* merged = combine_classifiers_from_files(
      files, static_cast<uint32_t>(c->user_semantic_dictionaries.size()));
  free_d_strings(files, 0);
  if (merged == nullptr) return false;
  ref_take(merged->refcount);
  set->tx_data_->user_semantic_dictionary = merged;
  return true;
}

}  // namespace

concepts* build_concepts(const char* config, const char* prefix, concepts_progress_fn progress,
                         const int* cancel) {
  config_own c(parse_config_concepts(config));
  if (c == nullptr) return nullptr;
  if (cancelled(progress, cancel, "Parsed intermediate configuration file (step 4 of 9).\n"))
    return nullptr;
  if (c->has_restricted || c->has_relations) {
    P_THROWF(MV_ERROR, "Restricted concepts and relation rules are not available in this build\n");
    return nullptr;
  }
  owner_ptr<concepts, free_concepts> set(new_concepts());
  if (set == nullptr) return nullptr;
  set->refcount = 1;
  const std::string path = std::string(prefix) + ".config";
  if (!save_pattern_config(path, c.get(), 0, "Unable to open temporary file %s.")) return nullptr;
  if (!take_over_tables(set.get(), c.get())) return nullptr;
  if (!name_concepts(set.get(), c.get())) return nullptr;
  if (cancelled(progress, cancel, "Built second intermediate configuration file (step 5 of 9).\n"))
    return nullptr;
  set->tx_data_ = build_tx_data(path.c_str());
  if (set->tx_data_ == nullptr) return nullptr;
  ref_take(set->tx_data_->refcount);
  if (!combine_user_dictionaries(set.get(), c.get())) return nullptr;
  if (cancelled(progress, cancel, "Built internal concept matcher (step 6 of 9).\n"))
    return nullptr;
  return set.release();
}

concepts* write_tx_config_concepts(const char* config, const char* prefix) {
  config_own c(parse_config_concepts(config));
  if (c == nullptr) return nullptr;
  owner_ptr<concepts, free_concepts> set(new_concepts());
  if (set == nullptr) return nullptr;
  const std::string path = std::string(prefix) + ".config";
  if (!save_pattern_config(path, c.get(), 1, "%s: cannot open temporary file\n")) return nullptr;
  // Names: the full names, each id's name offset at its start.
  set->nb_concepts = c->nb_concepts;
  set->names = new_d_string(64);
  set->short_name_offsets = new_d_int(c->nb_concepts + 1);
  if (set->names == nullptr || set->short_name_offsets == nullptr) return nullptr;
  for (uint32_t id = 0; id < c->nb_concepts; ++id) {
    set_d_int(set->short_name_offsets, id, static_cast<int32_t>(length_d_string(set->names)));
    cat_bytes_d_string(set->names, c->names[id].c_str(), c->names[id].size() + 1);
  }
  if (!take_over_tables(set.get(), c.get())) return nullptr;
  set->tx_data_ = build_tx_data(path.c_str());
  if (set->tx_data_ == nullptr) return nullptr;
  ref_take(set->tx_data_->refcount);
  if (!combine_user_dictionaries(set.get(), c.get())) return nullptr;
  return set.release();
}

concepts* build_simple_concepts(const char* config, const char* prefix) {
  return build_concepts(config, prefix, nullptr, nullptr);
}
