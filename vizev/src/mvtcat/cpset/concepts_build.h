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
// relation rule's trailing label names its relation concept. Prebuilt
// classifier patterns and metadata files are not part of this build.
//
// Thread safety: one build at a time.
#ifndef MVTCAT_CPSET_CONCEPTS_BUILD_H
#define MVTCAT_CPSET_CONCEPTS_BUILD_H

#include <cstdint>

struct concept_name_registry;
struct concepts;
struct mcatobj;

// Called with each progress message.
using concepts_progress_fn = void (*)(const char* message);

// The set (count 1), or null after raising code 0: the configuration's
// messages, "Unable to open temporary file %s.", "Unknown concept type.",
// or the pattern data build's. A parent path that no concept defines
// raises "Concept %s has descendants but is undefined." and the build goes
// on. With a progress function the cancel flag (when given) is read after
// each message; when set, the build stops and returns null.
concepts* build_concepts(const char* config, const char* prefix, concepts_progress_fn progress,
                         const int* cancel);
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
// build_concepts without progress and cancel.
concepts* build_simple_concepts(const char* config, const char* prefix);

#endif  // MVTCAT_CPSET_CONCEPTS_BUILD_H
