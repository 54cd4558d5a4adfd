// The constant texts of the search service's request language: the lexer
// table (one row per line: [state,pattern,"TOKEN",next state]) and the
// grammar (one rule per line, the first naming the root). Generated from the
// design documents by vizev/src/mvix/gen/extract_request_language.py.
#ifndef MVIX_VIX_VIX_PROTOCOL_TEXT_H
#define MVIX_VIX_VIX_PROTOCOL_TEXT_H

extern const char* const vix_protocol_lexer_text;
extern const char* const vix_protocol_grammar_text;
extern const unsigned vix_protocol_lexer_rows;
extern const unsigned vix_protocol_grammar_rules;

#endif  // MVIX_VIX_VIX_PROTOCOL_TEXT_H
