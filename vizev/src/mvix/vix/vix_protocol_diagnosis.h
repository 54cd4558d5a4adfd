// Why a request line is not understood: the request language's lexer table
// (vix_protocol_text.h) walked over the line with the longest-match rule of
// each state, stopping where no row of the current state applies.
//
// Thread safety: the compiled table is made once (thread-safe static) and
// only read; each call keeps its own state.
#ifndef MVIX_VIX_VIX_PROTOCOL_DIAGNOSIS_H
#define MVIX_VIX_VIX_PROTOCOL_DIAGNOSIS_H

#include <string>

// A one-line message naming what is wrong with a request line that does not
// parse: the byte where the lexer stops, the text before it and what the
// language expects there ("request not understood at byte 8 (after
// \"FSEARCH \"): expected \"FROM\""), that the line ends before its request
// does, that text follows the end of the request, that the line is longer
// than VIX_PROTOCOL_MAX_REQUEST bytes, or, when every token reads, that the
// grammar does not accept their order.
std::string describe_unparsed_request_vix(const std::string& text);

// The answer a server writes for a request it does not run: no document
// and the message as the ERROR alert ("NB_DOC=0\nALERT=ERROR\n" message
// "\nEND_ALERT\nOK\n"), which a client's answer reader takes as an empty
// result.
std::string refused_request_answer_vix(const std::string& message);

#endif  // MVIX_VIX_VIX_PROTOCOL_DIAGNOSIS_H
