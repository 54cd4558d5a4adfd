// The pattern data build: compiles an intermediate pattern configuration
// ("NB_PATTERNS=", "PATTERN_n=" blocks with NAME, LEVEL, TEXT, ROOT,
// MATCHER, NORMALIZER lines, and resource keys) into a tx_data: the pattern
// table, the resources, the tagger (an htagger, hntagger, weighted tagger
// or tokenizer set file) whose symbols every pattern automaton is moved
// onto, the compiled grammars (network and lattice automaton, see
// grammar_build.h), the level automata of the MATCHER, NORMALIZER and
// GRAMMAR patterns, the number normalizers, the merged classifiers and the
// merged regular-expression matchers.
//
// Word segmenters and tokenizer sets without a tagger (analyzer sets) are
// refused with a message. The merges' work files live in private
// directories, never in the working directory.
//
// Thread safety: one build at a time (the classifier builders share
// process-wide flags).
#ifndef MVTCAT_CPSET_TX_BUILD_H
#define MVTCAT_CPSET_TX_BUILD_H

struct classifier;
struct fpat;
struct mcatobj;
struct tx_data;

// The pattern data of the configuration at path; the given objects (each
// optional) replace the merged matchers they stand for. Null after raising
// code 0: "Unable to open %s." (also when a read of it fails), "Unknown
// file type in %s." (a tagger of another kind), "Tagger not defined yet."
// (a MATCHER or NORMALIZER before any tagger), a loader's message, "A
// tagger should be specified for compiling grammars.", "A LEX_SYNTAX should
// be specified to compile the grammars.", "Undefined root for pattern %d.",
// "Text not defined for pattern %d.", "Unchecked syntax error in concept
// definition", the grammar compiler's and the merges' messages.
tx_data* build_txdata_with_classifier(const char* path, classifier* given_classifier,
                                      classifier* given_iclassifier, fpat* given_fpat,
                                      fpat* given_ifpat, mcatobj* given_mcatobj);
// The same with nothing given.
tx_data* build_tx_data(const char* path);

#endif  // MVTCAT_CPSET_TX_BUILD_H
