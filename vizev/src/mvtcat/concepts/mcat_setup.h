// Process-wide set-up of concept extraction and category scoring: the
// shared grammar repository and the XML grammar, built by the first use and
// freed by the last. A category engine made without them raises "Call
// init_mcat() before initializing engine\n"; category objects hold a use
// while they live, and the entity-rule set-up one for its rules.
//
// Thread safety: both use counts are kept under their objects' locks, so
// set-up and tear-down may run on any thread; a tear-down must not race
// with work that still uses the grammars.
#ifndef MVTCAT_CONCEPTS_MCAT_SETUP_H
#define MVTCAT_CONCEPTS_MCAT_SETUP_H

// Adds one use of the grammar repository, then of the XML grammar (each is
// built at its first use). Call before making a category engine; may be
// called any number of times.
void init_mcat();
// Drops one use of the grammar repository, then of the XML grammar, each
// freed when its last use goes. Without a use left, does nothing.
void term_mcat();

#endif  // MVTCAT_CONCEPTS_MCAT_SETUP_H
