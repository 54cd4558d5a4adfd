// Builders of classifiers from text files.
//
// A source has one entry per line: a key, a separator (the comma in every
// builder of the engine) and the information: an integer (value
// classifiers), pairs "class-percentage" joined by commas (percent
// classifiers) or free text (string classifiers). Every builder returns a
// new classifier (count 0, owner 0) whose members hold one count each, or
// null when the source cannot be read (after the member builder raised its
// error) or memory ran out.
//
// Builders run under the caller's error handler: errors in a source line
// are raised (code 0 or 1) and, when the handler returns, the build goes on
// with the next line.
//
// Thread-safety: builds are single-threaded (they use the process-wide
// flags below and the string hash's "table being built" slot).
#pragma once

#include <cstdint>

struct classifier;

// Classifier with string info and string coder. With matcher_flag set the
// entries are held by a pattern matcher (words joined by "/", sampled keys)
// so that classify_match finds them inside texts; else by a string table.
classifier* new_string_classifier(const char* path, char separator, int matcher_flag);
// Classifier with percent info and percent coder over a sampled string
// table.
classifier* build_percent_classifier(const char* path, char separator);
// Classifier over a string table with integer information and whole keys.
classifier* build_classifier_hash(const char* path);
// The same with sampled keys and the verification pass.
classifier* build_classifier_hash_sampled(const char* path);
// Classifier over an automaton of the lines (build_at_l13_from_lines with
// the separator). Raises code 0 "%s: cannot open file\n" and returns null
// when the file cannot be opened.
classifier* build_classifier_charsequ(const char* path, char separator);
// Classifier over a compound table (dicnc_complete_fso): lines of words
// joined by word_separator, info_separator and a decimal value.
classifier* build_classifier_compounds(const char* path, char word_separator, char info_separator);
// Classifier over a completion automaton (dicnc_complete_via_temp_fso).
classifier* build_classifier_dicnc_fso(const char* path, char first, char second);

// The same builders under their other names: over a completion automaton
// (build_classifier_dicnc_fso), a compound table
// (build_classifier_compounds) and a string table (build_classifier_hash).
classifier* build_dic_fso_classifier(const char* path, char component_separator,
                                     char info_separator);
classifier* build_compounds_classifier(const char* path, char separator1, char separator2);
classifier* build_hash_classifier(const char* path);
// build_hash_classifier with classifier_build_log as the error handler for
// the time of the build; the handler installed before comes back after it.
// Null when an error was raised during the build (it was printed).
classifier* build_hash_classifier_logged(const char* path);
// The handler of the logged build: prints the message and a newline
// through the engine's diagnostic route (p_diag: standard error unless the
// embedding program routes it), whatever the code. With the debug flag on, the
// intermediate automaton of the hash being built is written (106, 24 and
// the AT_L13) to a new file "logN.XXXXXX" in the temporary folder, N
// counting the messages.
void classifier_build_log(uint32_t code, const char* message);

// Debug flag of the builders (off at start); with it on, the builders also
// switch the exception dump on.
void set_debug_classifier(int flag);
int get_debug_classifier();
// Exception dump flag of the string hash builder (off at start).
void set_dump_exceptions(int flag);
int get_dump_exceptions();
