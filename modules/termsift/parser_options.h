// The parser options table (CONFIG=): one observation of fifteen character
// variables that keeps the parsing options of a run, read before a run and
// written after a successful one, and a sixteenth, "ignore", with the run's
// IGNORE= list for the scoring functions (a table without it still reads).
//
// Every host failure is reported through svc::report_code before its code is returned.
//
// Thread-safety: one record per step.
#pragma once

#include <cstdint>

#include "engine_option_record.h"

// Reads the named options from the record's data set (open for input).
// Returns 0 (also for an empty table, leaving the record unchanged), a host
// code, or 0x80000803 when a list buffer cannot be allocated.
uint32_t named_options_read(parser_options_record* record);
// Writes the record as the one observation of a new output table. 0 or a
// host code.
uint32_t named_options_write(parser_options_record* record);
// Rewrites the observation of an existing table through indexed output.
uint32_t named_options_write_record(parser_options_record* record);
// Sets the output columns from the record.
void named_options_fill_row(parser_options_record* record);

// Frees the list buffers of a record read by named_options_read or filled
// by termsift_finish, and clears them.
void named_options_free_lists(parser_options_record* record);
