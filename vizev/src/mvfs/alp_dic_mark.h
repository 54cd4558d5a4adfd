// Mark and restore of a string alphabet (tag 9977, alp_dic_d143.h): a user
// that adds strings for one unit of work (a tagger analysing one text)
// marks the alphabet once and restores it at the start of each unit, so
// that the strings of the previous unit are dropped and the alphabet stays
// bounded over a long run.
//
// The mark records the strings of the extensible part (their number) and
// the length of the string store; the restore drops every string added
// since, the store bytes included, keeping the ids and values of the marked
// strings. An alphabet whose extensible part held strings at the mark is
// rebuilt from them on restore (work proportional to the marked strings);
// one that held none or only the empty string is emptied in place.
//
// Thread-safety: both need exclusive access to the alphabet.
#pragma once

struct alph_o;

// Records once (a second mark changes nothing) how a string alphabet can be
// restored. Nothing for other alphabets (null allowed), nor for a store
// above 4 GiB (the alphabet then cannot be restored).
void mark_alp_dic(alph_o* a);
// Drops the strings added since the mark, when the alphabet is a marked
// string alphabet; nothing otherwise. Ids handed out before the restore
// for dropped strings are not valid after it.
void restore_alp_dic(alph_o* a);
