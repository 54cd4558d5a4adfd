/*
 * Creates, releases, copies, stores and loads the settings one query correction runs with, and
 * gives access to single fields. A context owns a separately allocated options block, made
 * together with it and released with it. Languages are held twice: the plain ids, which are
 * written out and copied, and a working list closed by LANGUAGE_LIST_END, which the loaders and
 * the copy derive from those ids. The minimum word length is also held twice, in the context and
 * in its options, so changes go through its setter to keep both equal.
 */
#include "mvspell/query_speller_context.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mvltk/lang_id.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

// calloc zeroes the block, so a new object starts with reference count 0, owner 0 and every switch
// off. The result is null when memory runs out.
rspeller_options* new_rspeller_options() {
  auto* o = static_cast<rspeller_options*>(std::calloc(1, sizeof(rspeller_options)));
  return o;
}

void free_rspeller_options(rspeller_options* o, int32_t owner) {
  if (o == nullptr || !ref_release_owned(o->refcount, o->owner, owner)) return;
  std::free(o);
}

// min_word_length is left alone, since it mirrors the value held in the context and is not a
// switch.
void clear_switches_rspeller_options(rspeller_options* o) {
  o->plain_spelling = 0;
  o->join_words = 0;
  o->correct_known_words = 0;
}

// Returns null when the options block cannot be allocated, so callers test the result. The context
// itself comes from new, which throws instead of returning null.
query_speller_context* new_query_speller_context() {
  auto* c = new query_speller_context();
  c->options = new_rspeller_options();
  if (c->options == nullptr) {
    delete c;
    return nullptr;
  }
  return c;
}

// Does nothing for null, or when the caller's owner differs from the stored one, unless the stored
// owner is -1, which lets any caller release it. Reference counts 0 and 1 both mean a last holder:
// a fresh context, with count 0, is deleted by the first matching call, while at count 2 the call
// just gives up one reference.
void free_query_speller_context(query_speller_context* c, int32_t owner) {
  if (c == nullptr) return;
  if (owner != c->owner && c->owner != -1) return;
  if (c->refcount >= 2) {
    ref_drop(c->refcount);
    return;
  }
  // The options are released under their own owner value, so the owner test cannot refuse,
  // whatever owner the caller passed.
  if (c->options != nullptr) free_rspeller_options(c->options, c->options->owner);
  delete c;
}

// Fields not assigned here, such as encoding and the correction switches, keep the target's
// values.
void copy_query_speller_context(query_speller_context* target,
                                const query_speller_context* source) {
  std::memcpy(target->blocking_chars, source->blocking_chars, 256);
  target->nb_languages = source->nb_languages;
  target->languages = source->languages;
  target->has_language_list = source->has_language_list;
  // Cleared even when the source has no list, so that no stale ids stay in the target. The new
  // list is built from the source's languages, not its language_list, so a choice made there
  // through the language setters is not carried over.
  target->language_list.clear();
  if (source->has_language_list) {
    target->language_list = source->languages;
    target->language_list.push_back(LANGUAGE_LIST_END);
  }
  target->own_spellers_only = source->own_spellers_only;
  target->apply_special_dictionaries = source->apply_special_dictionaries;
  // Goes through the setter so that the target's options receive the value too.
  set_min_word_length_query_speller_context(target, source->min_word_length);
}

int write_query_speller_context(FILE* stream, const query_speller_context* c) {
  write_u32(stream, QUERY_SPELLER_CONTEXT_TYPE);
  write_u32(stream, 1);
  if (!write_all(stream, c->blocking_chars, 256)) return 0;
  // The count is taken from the vector, not from nb_languages, so it always agrees with the ids
  // that follow. With two languages the form takes 4 + 4 + 256 + 4 + 8 + 12 = 288 bytes.
  write_u32(stream, static_cast<uint32_t>(c->languages.size()));
  for (int32_t id : c->languages) write_u32(stream, static_cast<uint32_t>(id));
  write_u32(stream, static_cast<uint32_t>(c->own_spellers_only));
  write_u32(stream, static_cast<uint32_t>(c->apply_special_dictionaries));
  write_u32(stream, static_cast<uint32_t>(c->min_word_length));
  // The stream's error flag stays set after a failure, so this one test also covers the unchecked
  // word writes above.
  return std::ferror(stream) == 0;
}

query_speller_context* read_query_speller_context(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0;
  if (!read_typed_header(&r, QUERY_SPELLER_CONTEXT_TYPE, 1, 1, &version,
                         "Incorrect file type in read_query_speller_context.",
                         "Unknown file type in read_query_speller_context."))
    return nullptr;
  query_speller_context* c = new_query_speller_context();
  if (c == nullptr) return nullptr;
  uint32_t n = 0, own = 0, apply = 0, minlen = 0;
  bool ok =
      sr_read_bytes(&r, c->blocking_chars, 256) && sr_read_u32(&r, &n) && sr_check_count(&r, n, 4);
  if (ok) {
    // Reached only after the count has passed sr_check_count with 4 bytes per id, so an unchecked
    // number from the file never sets the size of the allocation.
    c->languages.resize(n);
    for (uint32_t i = 0; ok && i < n; ++i) {
      uint32_t id = 0;
      ok = sr_read_u32(&r, &id);
      c->languages[i] = static_cast<int32_t>(id);
    }
  }
  ok = ok && sr_read_u32(&r, &own) && sr_read_u32(&r, &apply) && sr_read_u32(&r, &minlen);
  if (!ok) {
    // Released before the error is raised, so the cleanup does not depend on the raise returning
    // here. Owner 0 matches that of a new context.
    free_query_speller_context(c, 0);
    P_THROWF(MV_ERROR, "Incorrect query speller context\n");
    return nullptr;
  }
  c->nb_languages = n;
  c->language_list = c->languages;
  c->language_list.push_back(LANGUAGE_LIST_END);
  c->language_list.reserve(n + 10);
  c->has_language_list = true;
  c->own_spellers_only = static_cast<int32_t>(own);
  c->apply_special_dictionaries = static_cast<int32_t>(apply);
  set_min_word_length_query_speller_context(c, static_cast<int32_t>(minlen));
  return c;
}

namespace {

// A line shorter than the key compares unequal, so no length test is needed. The match is
// case-sensitive and starts at the first column, so an indented key is ignored like any unknown
// line.
bool starts_with(const std::string& line, const char* key) {
  return line.compare(0, std::strlen(key), key) == 0;
}

}  // namespace

query_speller_context* load_from_config_file_query_speller_context(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  query_speller_context* c = new_query_speller_context();
  if (c == nullptr) return nullptr;
  std::string line;
  int ch = 0;
  bool more = true;
  while (more) {
    line.clear();
    while ((ch = std::fgetc(f.get())) != EOF && ch != '\n') line.push_back(static_cast<char>(ch));
    // End of file is noted before the line is handled, so a last line without a newline still
    // counts.
    more = ch != EOF;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (starts_with(line, "BLOCKING_CHAR:")) {
      // Each byte after the colon is marked, spaces and commas included. The cast to unsigned
      // matters where char is signed: byte 0xE9 would otherwise index -23 instead of 233.
      for (size_t i = std::strlen("BLOCKING_CHAR:"); i < line.size(); ++i)
        c->blocking_chars[static_cast<uint8_t>(line[i])] = 1;
    } else if (starts_with(line, "LANGUAGES:")) {
      std::vector<int32_t> ids;
      std::string rest = line.substr(std::strlen("LANGUAGES:"));
      size_t start = 0;
      // Splits at commas without trimming. For "fr,en" the first pass finds the comma at 2 and
      // takes "fr", then start becomes 3 and the second pass takes "en" and stops. A space after a
      // comma becomes part of the name, and empty text gives an empty list.
      while (!rest.empty()) {
        const size_t comma = rest.find(',', start);
        const std::string name =
            rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int32_t id = language_id_of_name(name.c_str());
        if (id == 0) P_THROWF(MV_ERROR, "Unknown language: %s.", name.c_str());
        ids.push_back(id);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      c->languages = ids;
      c->nb_languages = static_cast<uint32_t>(ids.size());
      set_languages_query_speller_context(c, ids.data(), static_cast<uint32_t>(ids.size()));
    } else if (starts_with(line, "APPLY_SPECIAL_DICTIONARIES:")) {
      // atoi yields 0 for text that is not a number, so a key with no value turns off this
      // setting, which is on by default.
      c->apply_special_dictionaries =
          std::atoi(line.c_str() + std::strlen("APPLY_SPECIAL_DICTIONARIES:"));
    } else if (starts_with(line, "MIN_WORD_LENGTH_SPELLING:")) {
      set_min_word_length_query_speller_context(
          c, std::atoi(line.c_str() + std::strlen("MIN_WORD_LENGTH_SPELLING:")));
    }
  }
  return c;
}

// Replaces the working list but leaves languages and nb_languages as they are, so writing the
// context still stores the earlier ids. A count of 0 leaves just the end mark, and the list still
// counts as present. The ids must not point into language_list itself, which is being overwritten.
void set_languages_query_speller_context(query_speller_context* c, const int32_t* ids,
                                         uint32_t count) {
  c->language_list.assign(ids, ids + count);
  c->language_list.push_back(LANGUAGE_LIST_END);
  c->has_language_list = true;
  c->single_language = 0;
}

// Builds the same list as the function above would for one id, but also sets single_language,
// which that function resets even when given a single id.
void set_language_query_speller_context(query_speller_context* c, int32_t id) {
  c->language_list.assign({id, LANGUAGE_LIST_END});
  c->has_language_list = true;
  c->single_language = 1;
}

// Sole place that updates both copies of the value; assigning the field directly would leave the
// options with the old length.
void set_min_word_length_query_speller_context(query_speller_context* c, int32_t v) {
  c->min_word_length = v;
  if (c->options != nullptr) c->options->min_word_length = v;
}
int32_t get_min_word_length_query_speller_context(const query_speller_context* c) {
  return c->min_word_length;
}
void set_encoding_query_speller_context(query_speller_context* c, int32_t v) { c->encoding = v; }
int32_t get_encoding_query_speller_context(const query_speller_context* c) { return c->encoding; }
void set_correction_switch_query_speller_context(query_speller_context* c, int32_t v) {
  c->correction_switch = v;
}
int32_t get_correction_switch_query_speller_context(const query_speller_context* c) {
  return c->correction_switch;
}
void set_protect_dotted_words_query_speller_context(query_speller_context* c, int32_t v) {
  c->protect_dotted_words = v;
}
int32_t get_protect_dotted_words_query_speller_context(const query_speller_context* c) {
  return c->protect_dotted_words;
}
void set_use_speller_tokenizer_query_speller_context(query_speller_context* c, int32_t v) {
  c->use_speller_tokenizer = v;
}
int32_t get_use_speller_tokenizer_query_speller_context(const query_speller_context* c) {
  return c->use_speller_tokenizer;
}
void set_spell_digit_words_query_speller_context(query_speller_context* c, int32_t v) {
  c->spell_digit_words = v;
}
int32_t get_spell_digit_words_query_speller_context(const query_speller_context* c) {
  return c->spell_digit_words;
}
// The switch lives in the options block, so without one the call has no effect and the getter
// reports 0. The next two pairs of accessors behave the same way.
void set_plain_spelling_query_speller_context(query_speller_context* c, int32_t v) {
  if (c->options != nullptr) c->options->plain_spelling = v;
}
int32_t get_plain_spelling_query_speller_context(const query_speller_context* c) {
  return c->options != nullptr ? c->options->plain_spelling : 0;
}
void set_join_words_query_speller_context(query_speller_context* c, int32_t v) {
  if (c->options != nullptr) c->options->join_words = v;
}
int32_t get_join_words_query_speller_context(const query_speller_context* c) {
  return c->options != nullptr ? c->options->join_words : 0;
}
void set_correct_known_words_query_speller_context(query_speller_context* c, int32_t v) {
  if (c->options != nullptr) c->options->correct_known_words = v;
}
int32_t get_correct_known_words_query_speller_context(const query_speller_context* c) {
  return c->options != nullptr ? c->options->correct_known_words : 0;
}
// Replaces the whole table, so an empty text unblocks every byte. Byte 0 ends the text and can
// never be marked here. The text must not be null.
void set_blocking_chars_query_speller_context(query_speller_context* c, const char* text) {
  std::memset(c->blocking_chars, 0, 256);
  for (const char* p = text; *p != 0; ++p) c->blocking_chars[static_cast<uint8_t>(*p)] = 1;
}
// The pointer leads into the context: it is valid as long as the context lives and shows later
// changes. It covers 256 entries, to be indexed by unsigned byte value.
const uint8_t* get_blocking_chars_query_speller_context(const query_speller_context* c) {
  return c->blocking_chars;
}
void enable_special_dictionaries_query_speller_context(query_speller_context* c) {
  c->apply_special_dictionaries = 1;
}
