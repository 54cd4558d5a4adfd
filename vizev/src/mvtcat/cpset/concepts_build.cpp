// The concept set build: configuration, intermediate pattern
// configuration, pattern data, names and hierarchy.
#include "mvtcat/cpset/concepts_build.h"

#include <algorithm>
#include <cstring>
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
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/vdir_tree.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/cpset/concept_config.h"
#include "mvtcat/cpset/line_walk.h"
#include "mvtcat/cpset/tx_build.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

using config_own = owner_ptr<concept_config, free_concept_config>;

// Sends a progress message; true when the build is to stop.
bool cancelled(concepts_progress_fn progress, const int* cancel, const char* message) {
  // Without a progress function the cancel flag is never read, so a caller who wants to stop a
  // build must pass both. The flag is read after the message has been sent, which lets the
  // callback itself set it and take effect at once.
  if (progress == nullptr) return false;
  progress(message);
  return cancel != nullptr && *cancel != 0;
}

// Names, name offsets and the hierarchy of the "/" paths, from the names
// of the written patterns (ids past them have no name and no children).
bool name_concepts(concepts* set, const concept_config* c,
                   const std::vector<std::string>& written) {
  const uint32_t n = c->nb_concepts;
  // Ids run over the configuration's count, but only written patterns carry names. With 5
  // configured concepts and 3 written patterns, named is 3 and ids 3 and 4 stay nameless. Written
  // names beyond the count would be cut off here.
  const auto named = static_cast<uint32_t>(std::min<size_t>(n, written.size()));
  set->nb_concepts = n;
  set->names = new_d_string(64);
  set->short_name_offsets = new_d_int(n + 1);
  set->full_name_offsets = new_d_int(n + 1);
  if (set->names == nullptr || set->short_name_offsets == nullptr ||
      set->full_name_offsets == nullptr)
    return false;
  std::map<std::string, std::vector<int32_t>> children_of;  // parent path -> child ids
  // Nameless ids get MV_NONE in both offset tables, so that a reader can tell them from offset 0,
  // which is the valid start of the first name.
  for (uint32_t id = named; id < n; ++id) {
    set_d_int(set->full_name_offsets, id, static_cast<int32_t>(MV_NONE));
    set_d_int(set->short_name_offsets, id, static_cast<int32_t>(MV_NONE));
  }
  for (uint32_t id = 0; id < named; ++id) {
    const std::string& name = written[id];
    // The start is taken before the append, and the zero byte is appended with the name, so each
    // offset points at a terminated string inside one shared buffer.
    const auto start = static_cast<int32_t>(length_d_string(set->names));
    cat_bytes_d_string(set->names, name.c_str(), name.size() + 1);
    const size_t slash = name.rfind('/');
    set_d_int(set->full_name_offsets, id, start);
    // The short name is the tail of the full name and shares its bytes. For "A/B/C" stored at 10
    // the last slash is at index 3, so the full offset is 10 and the short offset is 14. Without a
    // slash both offsets are equal.
    set_d_int(set->short_name_offsets, id,
              start + (slash == std::string::npos ? 0 : static_cast<int32_t>(slash + 1)));
    // Only the immediate parent is recorded: "A/B/C" is filed under "A/B", not under "A". Since
    // ids are visited in ascending order, each child list is ascending too.
    if (slash != std::string::npos)
      children_of[name.substr(0, slash)].push_back(static_cast<int32_t>(id));
  }
  // A concept adds at most two keys, its short name and, when it has a path, its full name, hence
  // the size of twice the count plus some slack.
  hash_string* names = new_hash_string(2 * n + 10, 1);
  static_d_int2* children = new_static_d_int2_builder(n);
  // Neither table belongs to the set yet, so whichever of the two was allocated has to be released
  // by hand here.
  if (names == nullptr || children == nullptr) {
    if (names != nullptr) free_hash_string(names);
    if (children != nullptr) release_static_d_int2(children, 0);
    return false;
  }
  std::map<std::string, bool> defined;
  const int32_t leaf = static_cast<int32_t>(MV_NONE);
  // Rows are appended without an id, so every id must add exactly one row, in order; skipping one
  // would shift the children of all later concepts. A concept without children, or without a name,
  // gets a row holding the single value MV_NONE.
  for (uint32_t id = 0; id < n; ++id) {
    if (id >= named) {
      add_row_static_d_int2(children, &leaf, 1);
      continue;
    }
    const std::string& name = written[id];
    const size_t slash = name.rfind('/');
    add_hash_string(names, slash == std::string::npos ? name.c_str() : name.c_str() + slash + 1,
                    id);
    // A name without a slash is its own short name and was already added above, so the full name
    // is a separate key only for paths.
    if (slash != std::string::npos) add_hash_string(names, name.c_str(), id);
    const auto it = children_of.find(name);
    if (it != children_of.end()) {
      add_row_static_d_int2(children, it->second.data(), static_cast<uint32_t>(it->second.size()));
      // Marks this path as belonging to a real concept. Parents that are never marked are reported
      // after the loop.
      defined[name] = true;
    } else {
      add_row_static_d_int2(children, &leaf, 1);
    }
  }
  finish_static_d_int2(children);
  set->children = children;
  set->name_index = hash_string_to_static(names);
  free_hash_string(names);
  // Looking up an unmarked parent yields false, so each undefined parent is reported once, however
  // many children it has. If "A/B/C" is the only concept, "A/B" is reported and "A" is not. The
  // report does not change the return value, which depends on the name index alone.
  for (const auto& [parent, ids] : children_of)
    if (!defined[parent])
      P_THROWF(MV_ERROR, "Concept %s has descendants but is undefined.", parent.c_str());
  return set->name_index != nullptr;
}

// Writes the intermediate pattern configuration whole to a temporary name
// renamed to path, so that a failed write leaves no partial file; false
// after raising code 0 with message (given the path).
bool save_pattern_config(const std::string& path, const concept_config* c, int simple,
                         const char* message, const concept_extras* extras = nullptr,
                         std::vector<std::string>* written = nullptr) {
  checked_save save(path.c_str());
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, message, path.c_str());
    return false;
  }
  // The simple form passes neither extras nor written on, so a caller that needs the written names
  // must ask for the full form.
  const int ok = simple != 0
                     ? write_pattern_config_concepts(save.stream(), c, simple)
                     : write_pattern_config_with_extras_concepts(save.stream(), c, extras, written);
  // Returning before commit is what keeps an incomplete file from taking the final name. The
  // message argument is not raised here, as it only covers opening and committing.
  if (ok == 0) return false;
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
    // The configuration gives up its own count when it is freed at the end of the build; this
    // extra count keeps the table alive for the set.
    ref_take(set->relation_index->refcount);
    set->relation_args = new_d_string(static_cast<uint32_t>(c->relation_args.size()) + 1);
    if (set->relation_args == nullptr) return false;
    // The argument lists are separated by zero bytes, so the text is copied by its size; treating
    // it as a C string would stop after the first list.
    cat_bytes_d_string(set->relation_args, c->relation_args.data(), c->relation_args.size());
  }
  set->max_level = c->max_level;
  set->levels = c->levels;
  ref_take(set->levels->refcount);
  return true;
}

// The user semantic dictionaries merged into the pattern data's.
bool combine_user_dictionaries(concepts* set, const concept_config* c) {
  // With no user dictionaries there is nothing to do and the pattern data is not touched.
  // Otherwise set->tx_data_ must already be built, because the merged classifier is stored in it.
  if (c->user_semantic_dictionaries.empty()) return true;
  d_strings* files = new_d_strings(8);
  if (files == nullptr) return false;
  for (size_t i = 0; i < c->user_semantic_dictionaries.size(); ++i)
    set_d_strings(files, static_cast<uint32_t>(i), c->user_semantic_dictionaries[i].c_str());
  classifier* merged = combine_classifiers_from_files(
      files, static_cast<uint32_t>(c->user_semantic_dictionaries.size()));
  // The file list is only needed for the merge and is freed before the result is tested, so both
  // outcomes release it.
  free_d_strings(files, 0);
  if (merged == nullptr) return false;
  ref_take(merged->refcount);
  set->tx_data_->user_semantic_dictionary = merged;
  return true;
}

// The category objects of the restricted concepts and of the relations,
// when the configuration names them and gives a tokenizer and case
// semantics or a case mapping. False when a build failed (its message was
// raised).
bool build_category_objects(concepts* set, const concept_config* c) {
  // Missing settings are not an error: the set is simply left without category objects. For
  // example, relations with a tokenizer but with neither case semantics nor a case mapping are
  // skipped, and the build still succeeds.
  if (!(c->has_restricted || c->has_relations) || !c->has_tokenizer ||
      !(c->has_case_semantic || c->has_case_mapping))
    return true;
  if (set->tx_data_ == nullptr) return true;
  // The registry is made from the names of the pattern data, so this can only run after the
  // pattern data is built. The second argument of the registry is the set's concept count at this
  // point, before any name is appended.
  std::unique_ptr<hash_string, free_fn<free_hash_string>> names(
      new_hash_string(2 * set->tx_data_->nb_patterns + 11, 1));
  if (!names || hash_pattern_names_tx_data(names.get(), set->tx_data_) < 0) return false;
  owner_ptr<concept_name_registry, free_concept_name_registry> registry(
      new_concept_name_registry(names.get(), set->nb_concepts));
  if (!registry) return false;
  // An empty sentence tokenizer setting is treated like an absent one and passed on as null.
  const char* sentences =
      c->has_stkzo && !c->sentence_tokenizer.empty() ? c->sentence_tokenizer.c_str() : nullptr;
  const char* case_semantic = c->has_case_semantic ? c->case_semantic.c_str() : nullptr;
  const char* case_mapping = c->has_case_mapping ? c->case_mapping.c_str() : nullptr;
  auto build = [&](const std::string& structure, concepts* concept_set) {
    return build_mcatobj_from_vdir(structure.c_str(), nullptr, nullptr, nullptr,
                                   c->tokenizer.c_str(), case_semantic, case_mapping, sentences, 10,
                                   c->do_stemming ? 1 : 0, registry.get(), concept_set);
  };
  if (c->has_restricted) {
    // The restricted rules are built without a concept set, while the relation rules below receive
    // the set, whose back references add_category_concepts then adjusts.
    mcatobj* object = build(c->restricted, nullptr);
    if (object == nullptr) return false;
    if (!add_category_concepts(set, object, registry.get(), 1)) return false;
  }
  if (c->has_relations) {
    // Drops the names recorded for the restricted concepts, which are already in the set;
    // otherwise the second add_category_concepts call would append them again.
    clear_concept_name_registry(registry.get());
    mcatobj* object = build(c->relations, set);
    if (object == nullptr) return false;
    if (!add_category_concepts(set, object, registry.get(), 0)) return false;
  }
  return true;
}

// The metadata list of a field name; CONCEPTS_METADATA_COUNT for a name
// that is none of them.
uint32_t metadata_field(const char* name) {
  static const char* const kFields[CONCEPTS_METADATA_COUNT] = {
      "Description",  "UniqueConceptID",  "Comments",   "RelatedLinks", "Author",
      "CreationDate", "ModificationDate", "RuleStatus", "Query",        "Thesaurus"};
  for (uint32_t i = 0; i < CONCEPTS_METADATA_COUNT; ++i)
    if (std::strcmp(name, kFields[i]) == 0) return i;
  return CONCEPTS_METADATA_COUNT;
}

// One metadata file: the values of the concepts its names find, as the
// field's list when the field is known and a value was stored. False when
// memory ran out.
bool read_metadata(concepts* set, const char* file, const char* field) {
  const uint32_t slot = metadata_field(field);
  owner_ptr<d_strings, free_d_strings> values(new_d_strings(16));
  if (values == nullptr) return false;
  uint32_t stored = 0;
  // The walk ends both at the end of the file and when the callback returns false, so this flag is
  // what tells a failed store from a normal end.
  bool memory = true;
  cpset_lines::each_line(file, [&](const std::string& line) {
    if (line.empty()) return true;
    // The split is at the first colon, so a value may contain colons itself: "Golf:a:b" gives the
    // name "Golf" and the value "a:b".
    const size_t colon = line.find(':');
    const std::string name = line.substr(0, colon);
    const uint32_t id = find_concepts(name.c_str(), set);
    // A line whose name finds no concept is passed over and the walk continues; it does not count
    // as stored.
    if (id == MV_NONE || id >= set->nb_concepts) return true;
    const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    if (set_d_strings(values.get(), id, value.c_str()) == 0) {
      memory = false;
      return false;
    }
    ++stored;
    return true;
  });
  if (!memory) return false;
  // An unknown field is only dropped here, after its file has been read, and a file that matched
  // no concept leaves an existing list in place.
  if (stored == 0 || slot == CONCEPTS_METADATA_COUNT) return true;
  static_d_strings* list = build_static_d_strings(set->nb_concepts, values.get());
  if (list == nullptr) return false;
  // When two files give the same field, the later list replaces the earlier one as a whole; their
  // values are not merged.
  if (set->metadata[slot] != nullptr) release_static_d_strings(set->metadata[slot], 0);
  set->metadata[slot] = list;
  return true;
}

}  // namespace

int add_category_concepts(concepts* set, mcatobj* object, const concept_name_registry* registry,
                          int restricted) {
  // A reference to the slot lets both kinds share the code below. An object already stored there
  // is freed before the new one takes its place.
  mcatobj*& slot = restricted != 0 ? set->restricted_rules : set->relation_rules;
  if (slot != nullptr) free_mcatobj(slot, 0);
  slot = object;
  if (restricted == 0) {
    // A concept term that took a count on the set it was built for gives
    // it back: the set holds these rules, so a count would keep it alive.
    foreach_relation_back_reference_concepts(set, 1, [](concepts** at, concepts* s) {
      // The count is lowered only while it is above 1, so this step cannot bring the set's count
      // to zero.
      if (*at == s && s->refcount > 1) --s->refcount;
      *at = s;
    });
  }
  // A null registry counts as no added names, in which case the call only stores the object.
  const uint32_t added = registry != nullptr ? registry->added_count : 0;
  if (added == 0) return 1;
  if (set->names == nullptr) set->names = new_d_string(64);
  if (set->short_name_offsets == nullptr)
    set->short_name_offsets = new_d_int(set->nb_concepts + added + 1);
  if (set->names == nullptr || set->short_name_offsets == nullptr) return 0;
  d_string* name = new_d_string(64);
  if (name == nullptr) return 0;
  for (uint32_t k = 0; k < added; ++k) {
    get_d_strings(name, registry->added_names, k);
    const auto start = static_cast<int32_t>(length_d_string(set->names));
    // The length before the append is kept so that the check below can tell whether the whole name
    // and its zero byte arrived.
    const size_t before = length_d_string(set->names);
    cat_bytes_d_string(set->names, name->buf, length_d_string(name) + 1);
    if (length_d_string(set->names) != before + length_d_string(name) + 1 ||
        set_d_int(set->short_name_offsets, set->nb_concepts, start) == nullptr ||
        (set->full_name_offsets != nullptr &&
         set_d_int(set->full_name_offsets, set->nb_concepts, start) == nullptr)) {
      free_d_string(name);
      return 0;
    }
    // The count grows only after the name and its offsets are stored, so on failure it covers
    // complete entries only. With 5 concepts and 2 added names, the new ids are 5 and 6.
    ++set->nb_concepts;
  }
  free_d_string(name);
  return 1;
}

concepts* build_concepts(const char* config, const char* prefix, concepts_progress_fn progress,
                         const int* cancel, classifier* given_classifier,
                         classifier* given_iclassifier, fpat* given_fpat, fpat* given_ifpat,
                         mcatobj* given_mcatobj, uint32_t extra_count,
                         const char* const* extra_names, const int32_t* extra_patterns,
                         const int32_t* extra_types, const char* const* metadata_files,
                         const char* const* metadata_fields, uint32_t metadata_count) {
  // The configuration is released on every return path; what the set keeps from it is either
  // copied or holds its own count.
  config_own c(parse_config_concepts(config));
  if (c == nullptr) return nullptr;
  if (cancelled(progress, cancel, "Parsed intermediate configuration file (step 4 of 9).\n"))
    return nullptr;
  owner_ptr<concepts, free_concepts> set(new_concepts());
  if (set == nullptr) return nullptr;
  // This is the count handed to the caller. Until the release at the end, the owner frees the
  // half-built set on any early return, including a cancelled one.
  set->refcount = 1;
  const std::string path = std::string(prefix) + ".config";
  concept_extras extras;
  extras.count = extra_count;
  extras.names = extra_names;
  extras.patterns = extra_patterns;
  extras.types = extra_types;
  // Extras are used only when the count is positive and all three arrays are given; otherwise the
  // plain form is written and the configuration's own classifier concepts stay in.
  const bool prebuilt = extra_count > 0 && extra_names != nullptr && extra_patterns != nullptr &&
                        extra_types != nullptr;
  std::vector<std::string> written;
  // This has to come before name_concepts, because writing the configuration fills the list of
  // written names in pattern order, and that order defines the concept ids.
  if (!save_pattern_config(path, c.get(), 0, "Unable to open temporary file %s.",
                           prebuilt ? &extras : nullptr, &written))
    return nullptr;
  if (!take_over_tables(set.get(), c.get())) return nullptr;
  if (!name_concepts(set.get(), c.get(), written)) return nullptr;
  if (cancelled(progress, cancel, "Built second intermediate configuration file (step 5 of 9).\n"))
    return nullptr;
  set->tx_data_ = build_txdata_with_classifier(path.c_str(), given_classifier, given_iclassifier,
                                               given_fpat, given_ifpat, given_mcatobj);
  if (set->tx_data_ == nullptr) return nullptr;
  ref_take(set->tx_data_->refcount);
  if (!combine_user_dictionaries(set.get(), c.get())) return nullptr;
  if (cancelled(progress, cancel, "Built internal concept matcher (step 6 of 9).\n"))
    return nullptr;
  // Needs the pattern data and the named concepts from the steps above. Metadata follows it, so
  // the lists are sized by the final concept count, including concepts appended here.
  if (!build_category_objects(set.get(), c.get())) return nullptr;
  if (metadata_files != nullptr && metadata_fields != nullptr)
    for (uint32_t i = 0; i < metadata_count; ++i)
      if (metadata_files[i] != nullptr && metadata_fields[i] != nullptr &&
          !read_metadata(set.get(), metadata_files[i], metadata_fields[i]))
        return nullptr;
  return set.release();
}

concepts* build_with_metadata_concepts(const char* config, const char* prefix,
                                       const char* const* metadata_files,
                                       const char* const* metadata_fields,
                                       uint32_t metadata_count) {
  // Without a progress function the build cannot be cancelled, and with no extras the plain
  // pattern configuration is written.
  return build_concepts(config, prefix, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, 0, nullptr, nullptr, nullptr, metadata_files, metadata_fields,
                        metadata_count);
}

concepts* write_tx_config_concepts(const char* config, const char* prefix) {
  config_own c(parse_config_concepts(config));
  if (c == nullptr) return nullptr;
  owner_ptr<concepts, free_concepts> set(new_concepts());
  if (set == nullptr) return nullptr;
  const std::string path = std::string(prefix) + ".config";
  // The value 1 selects the simple form, so names come from the configuration's list below and not
  // from a list of written patterns.
  if (!save_pattern_config(path, c.get(), 1, "%s: cannot open temporary file\n")) return nullptr;
  // Names: the full names, each id's name offset at its start.
  set->nb_concepts = c->nb_concepts;
  set->names = new_d_string(64);
  set->short_name_offsets = new_d_int(c->nb_concepts + 1);
  if (set->names == nullptr || set->short_name_offsets == nullptr) return nullptr;
  for (uint32_t id = 0; id < c->nb_concepts; ++id) {
    // The offset in the short name table points at the start of the full name here: for "A/B" it
    // leads to "A/B", where build_concepts would lead to "B".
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
  return build_with_metadata_concepts(config, prefix, nullptr, nullptr, 0);
}
