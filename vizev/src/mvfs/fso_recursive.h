// Recursive finite-state objects: band-0 labels whose text is enclosed in a
// pair of delimiters name other objects stored in files, the way a
// recursive transition network calls a sub-network. The expansion replaces
// each such reference by the object it names, at every depth.
//
// Files are looked up by name only inside the resource folder: a name that
// is empty, absolute, or holds a ".." component is refused, and references
// nest at most FSO_MAX_REFERENCE_DEPTH deep; a file that refers to itself,
// directly or through others, is refused instead of being expanded forever.
//
// Thread safety: one object per call; the callbacks decide what they share.
#pragma once

#include <cstdint>

struct FSOBJECT;

// How deep references may nest in one expansion.
inline constexpr uint32_t FSO_MAX_REFERENCE_DEPTH = 32;

// Nonzero when the band-0 text is a reference.
using fso_reference_test = int (*)(const char* text, void* user);
// The object a reference names (caller owns it), or null after raising.
// `into` is null in this engine's calls; `caller` is the object being
// expanded.
using fso_reference_load = FSOBJECT* (*)(FSOBJECT* into, const char* text, FSOBJECT* caller,
                                         void* user);

// A new object of fso's kind (new_fso_like) where every transition whose
// band-0 text `is_reference` accepts is replaced by the object `load` gives
// (expanded first by the same procedure unless one_level is set):
// transitions leaving its start state leave the referencing state, a final
// state without transitions stands for the outer target, a final state with
// transitions gets an epsilon transition to it, other states become new
// states in increasing order. On bands 1 and up an INT band adds the outer
// label to the labels leaving the start; another band takes the outer label
// unless it is the band's epsilon. The result's deterministic and
// subsequential properties become unknown. A reference whose object cannot
// be loaded, has no final state, or whose start state is final or entered
// again is left out after raising code 0 ("The object of %s cannot be
// inserted\n" for the last two). Null when no object can be made.
FSOBJECT* expand_fso_with(FSOBJECT* fso, fso_reference_test is_reference, fso_reference_load load,
                          int one_level, void* user);

// Fills dest (cleared; src's properties with deterministic and every
// subsequential entry unknown, minimal unknown or 0, missing epsilons of
// bands 1 and up filled) with src where each transition q -> t whose
// band-0 label is not band 0's epsilon and whose text is_reference accepts
// is replaced by the object load puts into `scratch` (load(scratch, text,
// src, user); it answers the filled object, or null to drop the
// transition). The object's start state becomes q and its only final state
// t; its other states become new states in increasing order. Its band-0
// labels are kept; on the other bands transitions leaving its start take
// the outer transition's labels and all others the band's epsilon. dest
// takes the object's default band and symbols when it has none yet. A
// second final state raises code 0 "TODO: insertion of an automatonwith
// multiple terminal states." (function "rtn_one_level_fso_buff"), a final
// or re-entered start "The object of %s cannot be inserted\n"; the
// transition is then dropped. Returns 1.
int rtn_one_level_fso_buff(FSOBJECT* dest, FSOBJECT* src, fso_reference_test is_reference,
                           fso_reference_load load, FSOBJECT* scratch, void* user);

// expand_fso_with where a reference is a band-0 text that starts with `open`
// and ends with `close`; it names the file prefix + name (+ "." + extension
// when given), a T_FSOBJECT container. Errors (code 0, function
// "get_fso_files"): "I can't open %s.", "Unknown file type in %s.", "The
// reference %s names no file inside the resource folder.\n" (empty,
// absolute or ".." names), "The reference %s refers to itself.\n", "The
// references nest more than %u deep at %s.\n". Loaded objects are brought
// onto the caller's band alphabets.
FSOBJECT* get_fso_files(FSOBJECT* fso, char open, char close, const char* prefix,
                        const char* extension);

// get_fso_files with a second delimiter pair whose references carry
// substitutions: the file name runs from open2 up to close2, '(' or ':';
// then each '(' or ':' starts a pair name=value (the name ends at '=', the
// end of the text, ')', ',' or ']'; the value at ')', the end, ',' or ']'),
// and a pair followed by ')', ',' or ']' replaces every band-0 label `name`
// of the loaded object (when it is one of its symbols) by the symbol of
// `value`. References of the first pair load as get_fso_files; the two
// file messages end with a line feed here.
FSOBJECT* get_fso_files_sed(FSOBJECT* fso, char open1, char close1, char open2, char close2,
                            const char* prefix, const char* extension);

// One level of expansion: a new object of fso's kind where every transition
// q -> t whose band-0 text starts with `open` and holds `close` after it is
// replaced by the object stored in the file named by the text between
// `open` and the last character: "<name>.fso" first, else "<name>", both
// relative to the working directory and refused outside it (as above). The
// object's bands are brought onto fso's alphabets; its start state becomes
// q, its first final state t, its other states new ones in increasing order,
// and its labels are kept. An object with a second final state, or whose
// start state is final, is left out (the transition is dropped). References
// inside inserted objects stay as they are. Errors (code 0, function
// "de_recursivize_fso"): "cannot open the (recursive) file %s.fso and %s",
// "object in file %s of incorrect type.". Null when no object can be made.
FSOBJECT* de_recursivize_fso(FSOBJECT* fso, char open, char close);
