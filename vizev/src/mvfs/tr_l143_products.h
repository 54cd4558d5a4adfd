// Products of list transducers with automata, built on pairs of states
// numbered by a pair_lset in the order they are met (a breadth-first walk of
// the reachable pairs; the pair (0, 0) is state 0 of the result).
//
// - inter_tr_l143_at_l13: the automaton of the outputs a TR_L143 with byte
//   outputs produces for the words of an AT_L13, matching the automaton's
//   letters against one band of the transducer and writing the other's.
// - inter_at_l13_tr_lt113: the TR_L143 of the words of an AT_L13 and their
//   outputs through a TR_LT113.
//
// Thread safety: each call works on its own arguments.
#pragma once

#include <cstdint>

struct AT_L13;
struct TR_L143;
struct TR_LT113;
struct pair_lset;

// A new AT_L13 filled by inter_tr_l143_at_l13_buff, whose band 0 takes the
// entries of t's band out_band (a is not changed). Caller owns it; null
// when memory ran out.
AT_L13* inter_tr_l143_at_l13(TR_L143* t, AT_L13* a, uint32_t match_band, uint32_t out_band);
// Clears result and fills it. Returns the final value of the last final
// pair, or 100000000 when none is final; returns 0 without building when
// both t's match band and a have a default symbol; uses the default-symbol
// construction when only t's match band has one.
uint32_t inter_tr_l143_at_l13_buff(AT_L13* result, TR_L143* t, AT_L13* a, uint32_t match_band,
                                   uint32_t out_band, pair_lset* pairs);
// The same where t's default symbol on the match band stands for every
// letter the state does not handle explicitly. A default symbol in a raises
// the warning (code 1) "[%s,%d] warning 0 ..." and the construction goes on.
uint32_t inter_tr_l143_at_l13_buff_with_default_trans(AT_L13* result, TR_L143* t, AT_L13* a,
                                                      uint32_t match_band, uint32_t out_band,
                                                      pair_lset* pairs);

// Clear result and fill it; return 1 when some pair is final, else 0.
int inter_at_l13_tr_lt113(TR_L143* result, const TR_LT113* lt, const AT_L13* a);
int inter_at_l13_tr_lt113_buff(TR_L143* result, const TR_LT113* lt, const AT_L13* a,
                               pair_lset* pairs);

// The composition of two letter transducers (t1's outputs feed t2's inputs)
// through the generic composition, as a new TR_L143 the caller owns
// (release with free_tr_l143), or null. t1's outputs should be letters
// (output kind 72923, or 8533 over a letter alphabet): otherwise code 0 is
// raised and the composition is tried all the same. A result of another
// kind raises code 0 and gives null.
TR_L143* compose_tr_l143(TR_L143* t1, TR_L143* t2);
