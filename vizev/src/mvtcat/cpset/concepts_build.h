// The concept set build: a concept configuration becomes a concept set,
// with its intermediate pattern configuration "%s.config" written beside
// the output prefix, its pattern data built from that file, its names, and
// the hierarchy of the "/" paths of its concept names.
//
// Restricted concepts and relations built from category directory
// structure files, prebuilt classifier patterns and metadata files are not
// part of this build: a configuration that asks for them is refused with a
// message.
//
// Thread safety: one build at a time.
#ifndef MVTCAT_CPSET_CONCEPTS_BUILD_H
#define MVTCAT_CPSET_CONCEPTS_BUILD_H

#include <cstdint>

struct concepts;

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
// build_concepts without progress and cancel.
concepts* build_simple_concepts(const char* config, const char* prefix);

#endif  // MVTCAT_CPSET_CONCEPTS_BUILD_H
