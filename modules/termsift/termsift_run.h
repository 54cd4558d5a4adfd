// The working half of a TERMSIFT step: the run and its document loop, and
// the procedure entry termsift_main.
//
// termsift_run sets up the text front through the parser table, creates the
// transcoders and the step's trees, reads the DATA= data set observation by
// observation (the document variable's text, or the file it names), parses
// each document, keys its terms into the term store and writes its rows of
// OUT= and OUTOFFSET=; after the last document it folds in the parents and
// writes the term table. An engine error raised during the run ends it with
// 0x80000000 after the normal clean-up.
//
// Thread-safety: one run at a time per loaded module.
#pragma once

#include <cstdint>

#include "termsift_store.h"

// The text front's set-up (fills the parser table's callbacks; 0 on
// success) and its entity rule set-up (0, or -1 when a rule file cannot be
// loaded).
using text_front_setup_fn = uint32_t (*)(parser_table* table, engine_option_record* rec);
using liti_setup_fn = int32_t (*)(parser_table* table);

// Replaces the text front's set-ups that the run calls (textfront_engine_setup
// and textfront_liti_setup; null restores them). Tests install a front of
// their own.
void termsift_set_text_front(text_front_setup_fn setup, liti_setup_fn liti);

// Returns 0 on success; 0x80000000 after a caught engine error or a failed
// check; 0x80000803 when memory, a transcoder or a tree cannot be had; the
// code of a failing host service otherwise. Closes the trees it is given
// (clearing their words) on every path.
uint32_t termsift_run(parser_table* table, engine_option_record* rec, termsift_counters* counters,
                      termsift_data_sets* sets, termsift_list_trees* lists, int32_t document_var,
                      qel::slot_object* hqbplus, const char* multiterm_path);

// The engine's error and memory handler during a run: issues message 965
// of catalog 710 with the text (at most 128 bytes) and abandons the run,
// which then cleans up and returns 0x80000000. It never returns.
[[noreturn]] void termsift_engine_error(uint32_t code, const char* text);

// The TERMSIFT procedure entry: starts the step, checks the options, reads
// the lists and runs; ends the step through the host with its return code.
void termsift_main();
