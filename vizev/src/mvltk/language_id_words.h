// The word splitter of the engine's compiled language identifier
// (resources/languages.lid) and its loader.
//
// The identifier's words are what this tokenizer cuts a text into: runs of
// letters, digits, "-" and "_" (so that "ssh-agent" and "sd_bus_open" stay
// one word), other ASCII characters and the punctuation, symbols and spaces
// of Latin-1, General Punctuation, currency signs and arrows separating
// them; every other UTF-8 character belongs to words. The builder of the
// compiled model cuts its training text with the same tokenizer, so that a
// text's words and the model's words are made alike.
//
// Thread safety: the tokenizer and the loaded model are read-only once made
// and may be used by several threads, each with its own token records.
#pragma once

struct language_id;
struct tokenizer_o;

// A new character-set tokenizer (UTF-8 form) over the separators above.
// Null when memory ran out.
tokenizer_o* new_language_word_tokenizer();

// The model of the language-identifier file at path (load_language_id) with
// the word tokenizer attached, ready for identify_language_of_text. Null
// after the loader raised (a file that cannot be opened, a damaged body), or
// after raising code 0 "The file %s holds no language identifier." when its
// type code is another one.
language_id* load_language_identifier(const char* path);
