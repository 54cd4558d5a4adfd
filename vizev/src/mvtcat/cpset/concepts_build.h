// The concept set build: a concept configuration becomes a concept set,
// with its intermediate pattern configuration "%s.config" written beside
// the output prefix, its pattern data built from that file, its names, and
// the hierarchy of the "/" paths of its concept names.
//
// With a tokenizer and case semantics or a case mapping, the restricted
// concepts ("RESTRICTED_CONCEPTS=") and the relations ("MCAT_RELATIONS=")
// are category objects built from category directory structure files: the
// term labels of their rules name concepts (a name the pattern data does
// not hold becomes a new concept after the configured ones), and a
// relation rule's trailing label names its relation concept.
//
// A caller that built its classifier matchers beforehand hands them over
// with the prebuilt classifier patterns they serve (the extras), which take
// the place of the configuration's CLASSIFIER and ICLASSIFIER concepts.
// Metadata files ("name:value" lines) give the set's per-concept metadata
// lists.
//
// Thread safety: one build at a time.
#ifndef MVTCAT_CPSET_CONCEPTS_BUILD_H
#define MVTCAT_CPSET_CONCEPTS_BUILD_H

#include <cstdint>

struct classifier;
struct concept_name_registry;
struct concepts;
struct fpat;
struct mcatobj;

// Called with each progress message.
using concepts_progress_fn = void (*)(const char* message);

// The set (count 1), or null after raising code 0: the configuration's
// messages, "Unable to open temporary file %s.", "Unknown concept type.",
// or the pattern data build's. A parent path that no concept defines
// raises "Concept %s has descendants but is undefined." and the build goes
// on. With a progress function the cancel flag (when given) is read after
// each message; when set, the build stops and returns null.
//
// The matchers given (each optional) go to the pattern data build, which
// takes a count on each it stores. With extra_count > 0 the intermediate
// configuration takes the prebuilt form: per extra k its name
// extra_names[k], the pattern number extra_patterns[k] it is written at
// and its type extra_types[k] (6 ICLASSIFIER, else CLASSIFIER); the set's
// names are those of the written patterns (an id without one has no name)
// and nb_concepts stays the configuration's count.
//
// Metadata: for each pair (metadata_files[i], metadata_fields[i]) the
// file's "name:value" lines (no ":" gives an empty value; empty lines are
// skipped) store each value at the concept the name (short or full) finds;
// when a value was stored and the field is one of "Description",
// "UniqueConceptID", "Comments", "RelatedLinks", "Author", "CreationDate",
// "ModificationDate", "RuleStatus", "Query", "Thesaurus", the values become
// that metadata list. Other fields and files that cannot be opened are
// passed over.
concepts* build_concepts(const char* config, const char* prefix, concepts_progress_fn progress,
                         const int* cancel, classifier* given_classifier,
                         classifier* given_iclassifier, fpat* given_fpat, fpat* given_ifpat,
                         mcatobj* given_mcatobj, uint32_t extra_count,
                         const char* const* extra_names, const int32_t* extra_patterns,
                         const int32_t* extra_types, const char* const* metadata_files,
                         const char* const* metadata_fields, uint32_t metadata_count);
// build_concepts with metadata only.
concepts* build_with_metadata_concepts(const char* config, const char* prefix,
                                       const char* const* metadata_files,
                                       const char* const* metadata_fields, uint32_t metadata_count);
// The simpler build: "%s.config" without the paragraph, anchors,
// FULL_FPAT and SENT_TOK lines, every concept with its PATTERN line and its
// level by its short name; names are the full names (each id's name offset
// at its start), with no full-name offsets, hierarchy, category objects or
// metadata. Count 0. Null after raising code 0 "%s: cannot open temporary
// file\n" or the configuration's or pattern data build's messages.
concepts* write_tx_config_concepts(const char* config, const char* prefix);
// Stores the category object (its count passes to the set) as the set's
// restricted_rules (restricted non-zero) or relation_rules, and appends the
// names the registry recorded since its last clear as new concepts, in
// order, from nb_concepts on (each name's start is its short and full name
// offset; no name index key, no children row). The relation rules' concept
// terms then refer back to the set without a count. 1, or 0 when memory
// ran out (the object is then released).
int add_category_concepts(concepts* set, mcatobj* object, const concept_name_registry* registry,
                          int restricted);
// build_concepts with the configuration and the prefix only.
concepts* build_simple_concepts(const char* config, const char* prefix);

#endif  // MVTCAT_CPSET_CONCEPTS_BUILD_H
