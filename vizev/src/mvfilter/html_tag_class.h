// How an HTML tag ends the text around it, from one list of 57 tag names,
// each accepted in a fixed set of letter-case forms (other forms, as
// "<tABLE>", are unknown):
//   - title table tr th td ul select server pre ol option menu marquee li
//     label layer legend form html head dd dl dt div dir center caption col
//     body address: lower case, capitalised, upper case;
//   - tbody textarea tfooter thead optgroup noembed noframes noscript
//     multicol isindex iframe fieldset colspan blockquote: the same and one
//     mixed form (TBody, TextArea, TFooter, ...);
//   - p h1-h6 img: lower and upper case;
//   - spacer hr embed button br: lower, capitalised, upper, opening only.
// An exact tag is "<F>" or "</F>" of a form F; a tag start is "<F" or "</F".
// isindex, embed, fieldset, center and caption are compared without their
// last byte ("<center align=x>" is an exact tag) and col without its last
// two, so every tag beginning "<co" is an exact tag and every tag beginning
// "<c" breaks the line.
//
// Thread-safety: the tables are constant.
#pragma once

#include <cstdint>

// At a '<': 1 when an exact tag begins there; its length (through the first
// '>' after the '<', or to the end of the text) goes to `*length`. Else 0,
// `*length` untouched.
int html_tag_kind(const char* text, uint32_t* length);
// At a '<': 1 when a line-break tag begins there, else 0.
int html_tag_breaks_line(const char* text);
