// Byte classes of the regular-expression dialect and of lexer rules.
//
// A class description is a bracket expression over bytes: "[abc]", "[a-z]",
// "[^\n]", with one-byte escapes ("\x41", "\0101", "\t", "\]" ...) and the
// class escapes \d \D \w \W \s \S. It fills a table of 256 membership bytes.
// A description that does not begin with "[" names its first byte alone.
//
// Numeric escapes read their digits whole; a value above 255 keeps its low
// byte, so no description can name a byte outside the table.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>

struct regex_options;

// Clears table, sets the bytes of the description and returns how many it
// set. A negated set takes every byte of 1-252 that is not listed; when
// `restrict_to` is not null and its printable-only flag is set, a byte then
// joins only when the options' table accepts it. Bytes 0 and 253-255 are
// never set by a negated set.
uint32_t parse_regex_charset(uint8_t table[256], const char* description,
                             const regex_options* restrict_to);

// Adds the bytes of a class escape letter (d D w W s S) to table; returns 0
// when the letter is not a class escape.
int add_class_escape_regex_charset(uint8_t table[256], char letter);
