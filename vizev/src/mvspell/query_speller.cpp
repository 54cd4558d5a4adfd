/*
 * Builds query spellers from a binary stream, a key:value configuration or a text description,
 * saves them in the binary form, and corrects queries with them. A correction first converts the
 * query's encoding if the selected speller needs it, leaves protected texts without corrections,
 * then tries a rule speller, next a special speller chosen by trigger words, and last the multi
 * speller. Positions are mapped back to the original query at the end. The query speller is only
 * read during a correction: the choices come from the context and the working memory from the
 * holder. Entries are added while it is being built, not while corrections run on it.
 */
#include "mvspell/query_speller.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvcl/chmap.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvdt/hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvltk/lang_id.h"
#include "mvltk/language_id.h"
#include "mvspell/multi_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/rule_speller.h"
#include "mvspell/speller.h"
#include "mvspell/speller_stack_image.h"
#include "mvspell/speller_tokenizer.h"
#include "mvspell/thesaurus_speller.h"
#include "mvspell/thread_speller.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/case_mapping.h"

namespace {

// Compared with the context's encoding in fold_case, where it decides whether the full case
// mapping is tried before the accent table.
constexpr int32_t ENCODING_UTF8 = 85;

// Returns false only when the end of the file is met before any byte, so a blank line gives true
// with an empty string and a last line without a newline is still delivered. Carriage returns at
// the end are dropped, so "KEY:v\r\n" and "KEY:v\n" both give "KEY:v".
bool read_line(FILE* f, std::string* line) {
  line->clear();
  int ch = 0;
  bool any = false;
  while ((ch = std::fgetc(f)) != EOF) {
    any = true;
    if (ch == '\n') break;
    line->push_back(static_cast<char>(ch));
  }
  while (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// A line shorter than the key compares unequal, since compare clips the count to the string's
// length; no length test is needed before the call.
bool starts_with(const std::string& s, const char* key) {
  return s.compare(0, std::strlen(key), key) == 0;
}

// Cuts at the last slash of either kind: "conf/en/base.txt" gives "conf/en", and a bare "base.txt"
// gives an empty string, which load_txt_query_speller turns into a null folder for rule spellers.
std::string directory_of(const char* path) {
  const std::string p(path);
  const size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string resolve(const std::string& dir, const std::string& value) {
  return resolve_path_speller(dir, value);
}

// Only leading spaces and tabs go. Blanks at the end stay part of the value, so a path followed by
// a space keeps that space.
std::string skip_blanks(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Common exit for a form that breaks off or does not parse. The half-filled object is released
// under its own owner, so the owner test in free_query_speller passes, and the parts already
// stored in it go with it. This is why the reader stores each part in the object before it tests
// the next one.
query_speller* refuse_file(query_speller* qs) {
  free_query_speller(qs, qs->owner);
  P_THROWF(MV_ERROR, "Incorrect query speller file\n");
  return nullptr;
}

}  // namespace

// A query speller exists only together with its markup tokenizer: if that cannot be made, the
// shell is deleted and null is returned. The correction routes use this tokenizer when the context
// sets use_speller_tokenizer.
query_speller* new_query_speller() {
  auto* qs = new query_speller();
  qs->speller_tokenizer = new_markup_speller_tokenizer(0);
  if (qs->speller_tokenizer == nullptr) {
    delete qs;
    return nullptr;
  }
  return qs;
}

// An owner that does not match makes the call do nothing, unless the object's owner is -1. With a
// count of 2 or more only one reference is dropped; counts of 0 and 1 both destroy the object, so
// a fresh object that nobody took a reference on is also destroyed by one call.
void free_query_speller(query_speller* qs, int32_t owner) {
  if (qs == nullptr) return;
  if (owner != qs->owner && qs->owner != -1) return;
  if (qs->refcount >= 2) {
    ref_drop(qs->refcount);
    return;
  }
  // An object made from a memory image has its own release routine and must leave here, before the
  // code below frees its parts one by one.
  if (qs->image[0] != 0) {  // made from a memory image
    free_mmap_query_speller(qs);
    return;
  }
  for (thread_speller* ts : qs->special_spellers) free_thread_speller(ts, 0);
  // A special speller may lack one of its two triggers; its slot is then null and is skipped.
  for (FSOBJECT* f : qs->first_words_triggers)
    if (f != nullptr) free_fso(f);
  for (FSOBJECT* f : qs->next_words_triggers)
    if (f != nullptr) free_fso(f);
  // The multi speller is released under the owner it carries, because load_query_speller may have
  // given it another one than 0.
  free_multi_speller(qs->multi, qs->multi != nullptr ? qs->multi->owner : 0);
  free_tokenizer_o(qs->tokenizer, 0);
  if (qs->semantic != nullptr) free_case_semantic(qs->semantic, 0);
  free_query_speller_context(qs->default_context, 0);
  free_tokenizer_o(qs->speller_tokenizer, 0);
  for (rspeller* rs : qs->rspeller_entries) free_rspeller(rs, 0);
  if (qs->char_map != nullptr) free_chmap(qs->char_map, 0);
  if (qs->mapping != nullptr) free_case_mapping(qs->mapping, qs->mapping->owner);
  delete qs;
}

// Reads the parts in the order write_query_speller puts them: the special spellers with their word
// limits and two triggers, the trigger word limit, the multi speller, then the optional tokenizer,
// case semantic and default context. The multi speller is mandatory. A wrong header returns null
// before anything is built; later failures go through refuse_file. Change the order or a field
// only together with the writer.
query_speller* read_query_speller(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0, n = 0;
  if (!read_typed_header(&r, QUERY_SPELLER_TYPE, 1, 1, &version, "Unknown object type\n",
                         "Unknown version (%d)\n"))
    return nullptr;
  query_speller* qs = new_query_speller();
  if (qs == nullptr) return nullptr;
  // Every special speller takes at least 20 bytes.
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 20)) return refuse_file(qs);
  // object_follows_stream returns 0 for an absent optional part as well as on failure, and ok
  // tells the two apart. It is therefore tested after each optional part, once the branch for a
  // present one has run.
  int ok = 1;
  for (uint32_t i = 0; i < n; ++i) {
    thread_speller* ts = read_thread_speller(stream);
    if (ts == nullptr) return refuse_file(qs);
    // The reference belongs to the vector; free_query_speller gives it back through
    // free_thread_speller.
    ref_take(ts->refcount);
    qs->special_spellers.push_back(ts);
    // read_thread_speller has taken its bytes from the stream directly, so a new reader is made at
    // the new position for the word limit that follows.
    stream_reader m = make_stream_reader(stream);
    uint32_t words = 0;
    if (!sr_read_u32(&m, &words)) return refuse_file(qs);
    qs->max_query_words.push_back(static_cast<int32_t>(words));
    // The first-words trigger comes before the next-words trigger, as in the writer's loop;
    // swapping them would silently exchange their roles.
    for (auto* list : {&qs->first_words_triggers, &qs->next_words_triggers}) {
      FSOBJECT* f = nullptr;
      if (object_follows_stream(stream, &ok)) {
        f = read_fsobject(stream);
        if (f == nullptr) return refuse_file(qs);
      }
      // An absent trigger is stored as null so that the vectors stay parallel: index i must mean
      // the same special speller in special_spellers, max_query_words and both trigger lists.
      list->push_back(f);
      if (!ok) return refuse_file(qs);
    }
    qs->nb_special_spellers = i + 1;
  }
  stream_reader t = make_stream_reader(stream);
  uint32_t words_trigger = 0;
  if (!sr_read_u32(&t, &words_trigger)) return refuse_file(qs);
  qs->max_words_trigger = static_cast<int32_t>(words_trigger);
  qs->multi = read_multi_speller(stream);
  if (qs->multi == nullptr) return refuse_file(qs);
  if (object_follows_stream(stream, &ok)) {
    qs->tokenizer = read_tokenizer_o(stream);
    if (qs->tokenizer == nullptr) return refuse_file(qs);
  }
  if (!ok) return refuse_file(qs);
  if (object_follows_stream(stream, &ok)) {
    qs->semantic = read_case_semantic(stream);
    if (qs->semantic == nullptr) return refuse_file(qs);
  }
  if (!ok) return refuse_file(qs);
  if (object_follows_stream(stream, &ok)) {
    qs->default_context = read_query_speller_context(stream);
    if (qs->default_context == nullptr) return refuse_file(qs);
  }
  if (!ok) return refuse_file(qs);
  // A language identifier that came without a tokenizer borrows the query speller's. A reference
  // is taken because two objects now hold the same tokenizer and each will release it.
  if (qs->multi->language_identifier != nullptr &&
      qs->multi->language_identifier->tokenizer == nullptr && qs->tokenizer != nullptr) {
    incref_tokenizer_o(qs->tokenizer);
    qs->multi->language_identifier->tokenizer = qs->tokenizer;
  }
  return qs;
}

// Returns 0 on failure, possibly after part of the form has been written, so the caller must
// discard the output; only a missing multi speller is noticed before the first byte. Rule
// spellers, the character map and the case mapping have no place in this form and are not written.
// A multi speller with named entries makes the write fail, so a query speller extended by a text
// description cannot be saved.
int write_query_speller(FILE* stream, const query_speller* qs) {
  if (qs->multi == nullptr) return 0;
  write_u32(stream, QUERY_SPELLER_TYPE);
  write_u32(stream, 1);
  write_u32(stream, qs->nb_special_spellers);
  for (uint32_t i = 0; i < qs->nb_special_spellers; ++i) {
    if (qs->special_spellers[i] == nullptr ||
        !write_thread_speller(stream, qs->special_spellers[i]))
      return 0;
    write_u32(stream, static_cast<uint32_t>(qs->max_query_words[i]));
    for (FSOBJECT* f : {qs->first_words_triggers[i], qs->next_words_triggers[i]}) {
      // MV_NONE stands where the type word of the object would be, which lets the reader see that
      // the optional part is absent.
      if (f == nullptr)
        write_u32(stream, MV_NONE);
      else if (!f->write(f, stream))
        return 0;
    }
  }
  write_u32(stream, static_cast<uint32_t>(qs->max_words_trigger));
  if (!write_multi_speller(stream, qs->multi)) return 0;
  if (qs->tokenizer == nullptr)
    write_u32(stream, MV_NONE);
  else if (!write_tokenizer_o(qs->tokenizer, stream))
    return 0;
  if (qs->semantic == nullptr)
    write_u32(stream, MV_NONE);
  else if (!write_case_semantic(stream, qs->semantic))
    return 0;
  if (qs->default_context == nullptr)
    write_u32(stream, MV_NONE);
  else if (!write_query_speller_context(stream, qs->default_context))
    return 0;
  // The results of the single write_u32 calls are not looked at one by one; the stream's error
  // flag catches a failure in any of them.
  return std::ferror(stream) == 0;
}

// The file starts with the tag and the type, and write_query_speller then writes the type again
// with its version: the prefix serves the file opener, the second header serves
// read_query_speller. commit is called only when the whole form was written, and its failure is
// reported as a write error too.
int save_query_speller(const char* path, const query_speller* qs) {
  checked_save save(path);
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  write_two_u32(save.stream(), SPELLER_FILE_TAG, QUERY_SPELLER_TYPE);
  if (!write_query_speller(save.stream(), qs) || !save.commit()) {
    P_THROWF(MV_ERROR, "%s: write error\n", path);
    return 0;
  }
  return 1;
}

// open_typed_file checks the two-word prefix, so the stream handed to read_query_speller stands at
// the inner header. The owner is set on the multi speller, the special spellers and the query
// speller only after a complete read; a failed read has already released everything it made.
query_speller* load_query_speller(const char* path, int32_t owner) {
  file_own f = open_typed_file(path, QUERY_SPELLER_TYPE, "%s: cannot open file\n",
                               "%s: unknown file type\n");
  if (f == nullptr) return nullptr;
  query_speller* qs = read_query_speller(f.get());
  if (qs == nullptr) return nullptr;
  set_owner_multi_speller(qs->multi, owner, 1);
  for (thread_speller* ts : qs->special_spellers) set_owner_thread_speller(ts, owner, 1);
  qs->owner = owner;
  return qs;
}

// Works in two passes. All lines are first gathered as text and checked, and only then are files
// loaded, so a missing mandatory key costs no loading. MULTI_SPELLER, TOKENIZER and CASE_SEMANTIC
// are mandatory, the default context is optional. Paths are used as written, not resolved against
// the configuration's folder. Null is returned after a message on failure.
query_speller* load_from_config_file_query_speller(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  struct section {
    int32_t max_words = 5;
    std::string speller, first, next;
  };
  std::vector<section> sections;
  // Without NB_SPECIAL_SPELLERS the count stays 0 and sections that were read are dropped. current
  // is -1 until a SPECIAL_SPELLER_ line opens a section, and section keys met while it is -1 are
  // ignored.
  int32_t nb = 0, max_words_trigger = 3, current = -1;
  std::string multi, tokenizer, semantic, context, line;
  while (read_line(f.get(), &line)) {
    // Takes the rest of the line as it stands. atoi skips blanks before a number, but a blank
    // after the colon of a path key becomes part of the path.
    auto value = [&line](const char* key) { return line.substr(std::strlen(key)); };
    if (starts_with(line, "NB_SPECIAL_SPELLERS:")) {
      nb = std::atoi(value("NB_SPECIAL_SPELLERS:").c_str());
      if (nb < 0) nb = 0;
    } else if (starts_with(line, "SPECIAL_SPELLER_")) {
      current = std::atoi(value("SPECIAL_SPELLER_").c_str());
      // The bound keeps a mistyped number from growing the vector without limit. For a number out
      // of range, current returns to -1, so the lines of that section are skipped instead of
      // landing in the previous one.
      if (current < 0 || current > 10000) {
        current = -1;
        continue;
      }
      if (sections.size() <= static_cast<size_t>(current))
        sections.resize(static_cast<size_t>(current) + 1);
      // Opening the same number again starts afresh: the word limit is back at 5 and the three
      // paths are empty.
      sections[static_cast<size_t>(current)] = section{};
    } else if (starts_with(line, "MAX_QUERY_WORDS:")) {
      if (current >= 0)
        sections[static_cast<size_t>(current)].max_words =
            std::atoi(value("MAX_QUERY_WORDS:").c_str());
    } else if (starts_with(line, "SPELLER:")) {
      if (current >= 0) sections[static_cast<size_t>(current)].speller = value("SPELLER:");
    } else if (starts_with(line, "FIRST_WORDS_TRIGGER:")) {
      if (current >= 0)
        sections[static_cast<size_t>(current)].first = value("FIRST_WORDS_TRIGGER:");
    } else if (starts_with(line, "NEXT_WORDS_TRIGGER:")) {
      if (current >= 0) sections[static_cast<size_t>(current)].next = value("NEXT_WORDS_TRIGGER:");
    } else if (starts_with(line, "MAX_WORDS_TRIGGER:")) {
      max_words_trigger = std::atoi(value("MAX_WORDS_TRIGGER:").c_str());
    } else if (starts_with(line, "MULTI_SPELLER:")) {
      multi = value("MULTI_SPELLER:");
    } else if (starts_with(line, "TOKENIZER:")) {
      tokenizer = value("TOKENIZER:");
    } else if (starts_with(line, "CASE_SEMANTIC:")) {
      semantic = value("CASE_SEMANTIC:");
    } else if (starts_with(line, "DEFAULT_CONTEXT:")) {
      context = value("DEFAULT_CONTEXT:");
    } else if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z') {
      P_THROWF(MV_WARNING, "Unknown command \"%s\"\n", line.c_str());
    }
  }
  if (multi.empty()) {
    P_THROWF(MV_ERROR, "No MULTI_SPELLER was specified\n");
    return nullptr;
  }
  if (tokenizer.empty()) {
    P_THROWF(MV_ERROR, "No TOKENIZER was specified\n");
    return nullptr;
  }
  if (semantic.empty()) {
    P_THROWF(MV_ERROR, "No CASE_SEMANTIC was specified\n");
    return nullptr;
  }
  // Sections from nb upward are cut off, and numbers below nb that never appeared are filled with
  // empty ones, which the loop below refuses. With a count of 2 and only SPECIAL_SPELLER_0 given,
  // the message names SPECIAL_SPELLER_1.
  sections.resize(static_cast<size_t>(nb));
  for (int32_t i = 0; i < nb; ++i) {
    const section& s = sections[static_cast<size_t>(i)];
    if (s.speller.empty()) {
      P_THROWF(MV_ERROR, "No speller was specified for SPECIAL_SPELLER_%d\n", i);
      return nullptr;
    }
    // Without either trigger the special speller could never be chosen during a correction, so the
    // configuration is refused.
    if (s.first.empty() && s.next.empty()) {
      P_THROWF(MV_ERROR, "No FIRST and NEXT_WORDS_TRIGGER were specified for SPECIAL_SPELLER_%d\n",
               i);
      return nullptr;
    }
  }
  query_speller* qs = new_query_speller();
  if (qs == nullptr) return nullptr;
  // A named file that does not load ends the build: nothing is kept half
  // made.
  auto fail = [qs](const std::string& p) {
    P_THROWF(MV_ERROR, "%s: cannot load\n", p.c_str());
    free_query_speller(qs, 0);
    return nullptr;
  };
  if (!context.empty()) {
    qs->default_context = load_from_config_file_query_speller_context(context.c_str());
    if (qs->default_context == nullptr) return fail(context);
  }
  qs->max_words_trigger = max_words_trigger;
  for (int32_t i = 0; i < nb; ++i) {
    const section& s = sections[static_cast<size_t>(i)];
    thread_speller* ts = load_thread_speller(s.speller.c_str(), 0);
    if (ts == nullptr) return fail(s.speller);
    ref_take(ts->refcount);
    qs->special_spellers.push_back(ts);
    qs->max_query_words.push_back(s.max_words);
    // Both slots exist before the trigger files are loaded, so if a load fails the release finds
    // parallel vectors and the trigger already loaded.
    qs->first_words_triggers.push_back(nullptr);
    qs->next_words_triggers.push_back(nullptr);
    qs->nb_special_spellers = static_cast<uint32_t>(i + 1);
    // The pairs point into the two vectors. They stay valid because nothing is pushed to these
    // vectors until the next turn of the outer loop.
    for (auto [p, slot] : {std::pair{&s.first, &qs->first_words_triggers.back()},
                           std::pair{&s.next, &qs->next_words_triggers.back()}}) {
      if (p->empty()) continue;
      *slot = load_fsobject(p->c_str());
      if (*slot == nullptr) return fail(*p);
    }
  }
  qs->multi = load_multi_speller_file(multi.c_str(), 0);
  if (qs->multi == nullptr) return fail(multi);
  qs->tokenizer = load_tokenizer_o(tokenizer.c_str());
  if (qs->tokenizer == nullptr) return fail(tokenizer);
  qs->semantic = load_from_txt_file_case_semantic(semantic.c_str());
  if (qs->semantic == nullptr) return fail(semantic);
  return qs;
}

// The name is mapped to the count before the entry is pushed, so it equals the entry's position.
// Adding a name again points it to the newest entry; the older one can no longer be found by name
// but stays held until the query speller is freed. The vector takes its own reference, so the
// caller's is not used up.
void add_rspeller_entry_query_speller(query_speller* qs, const char* name, rspeller* rs) {
  qs->has_rspeller_entries = 1;
  qs->rspeller_entries_by_name = 1;
  qs->rspeller_names[name] = qs->nb_rspeller_entries;
  ref_take(rs->refcount);
  qs->rspeller_entries.push_back(rs);
  ++qs->nb_rspeller_entries;
}

// Needs a query speller that has a multi speller. The flag is what lets correct_query_flagged go
// past the rule spellers to the special and multi spellers; without it that whole part is skipped.
void add_speller_query_speller(query_speller* qs, const char* name, thread_speller* ts) {
  add_named_speller_multi_speller(qs->multi, name, ts);
  qs->has_named_spellers = 1;
}

language_id* get_language_identifier_query_speller(const query_speller* qs) {
  return qs->multi != nullptr ? qs->multi->language_identifier : nullptr;
}

// An index out of range gives null, so a context filled for another query speller does not read
// past the vector. The pointer is borrowed: no reference is taken.
rspeller* get_rspeller_entry_query_speller(const query_speller* qs, uint32_t index) {
  return index < qs->nb_rspeller_entries ? qs->rspeller_entries[index] : nullptr;
}

rspeller* find_rspeller_entry_query_speller(const query_speller* qs, const char* name) {
  if (qs->rspeller_entries_by_name == 0) return nullptr;
  auto it = qs->rspeller_names.find(name);
  return it == qs->rspeller_names.end() ? nullptr : qs->rspeller_entries[it->second];
}

// The index belongs to the rule spellers when they are named, otherwise to the multi speller's
// entries. The two lists are not combined: a name missing among the rule spellers gives MV_NONE
// without a look at the multi speller.
uint32_t find_speller_index_query_speller(const query_speller* qs, const char* name) {
  if (qs->rspeller_entries_by_name != 0) {
    auto it = qs->rspeller_names.find(name);
    if (it != qs->rspeller_names.end()) return it->second;
  } else if (qs->multi != nullptr && qs->multi->by_name != 0) {
    auto it = qs->multi->names.find(name);
    if (it != qs->multi->names.end()) return it->second;
  }
  return MV_NONE;
}

// Follows the same precedence as find_speller_index_query_speller but goes on to the speller
// inside the thread speller. The result is borrowed and lives as long as the query speller holds
// the entry.
speller* get_speller_query_speller(const query_speller* qs, const char* name) {
  const thread_speller* ts = nullptr;
  if (qs->has_rspeller_entries != 0) {
    const rspeller* rs = find_rspeller_entry_query_speller(qs, name);
    ts = rs != nullptr ? rs->thread : nullptr;
  } else if (qs->multi != nullptr && qs->multi->by_name != 0) {
    auto it = qs->multi->names.find(name);
    if (it != qs->multi->names.end()) ts = named_entry_multi_speller(qs->multi, it->second);
  }
  return ts != nullptr ? ts->sp : nullptr;
}

// The reverse of match_special_dictionaries: it walks the name map until an entry has the
// context's index. The context must have been matched against the same query speller, as an index
// means nothing elsewhere. Returns 0 with an empty name if no entry is selected or the index has
// no name.
int get_selected_name_query_speller(const query_speller_context* ctx, const query_speller* qs,
                                    std::string* name) {
  name->clear();
  if (ctx->use_named_rspeller_entry != 0) {
    for (const auto& [key, index] : qs->rspeller_names)
      if (index == ctx->named_entry_index) {
        *name = key;
        return 1;
      }
  } else if (ctx->use_named_multi_entry != 0 && qs->multi != nullptr) {
    for (const auto& [key, index] : qs->multi->names)
      if (index == ctx->named_entry_index) {
        *name = key;
        return 1;
      }
  }
  return 0;
}

// Reads line by line and acts at once. A BINDATA line loads the base, and the later lines hang
// maps, rule spellers and named thread spellers on it, so BINDATA must come before them. Relative
// file names are resolved against the description's folder. Some failures end the build with null
// and others end the reading but keep what was built, as the two lambdas below show.
query_speller* load_txt_query_speller(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  const std::string dir = directory_of(path);
  query_speller* qs = nullptr;
  bool loaded = false, any_line = false;
  std::string line;
  // Ends the reading and returns what has been built so far, which is null if no base was loaded.
  // A missing dictionary is only a warning.
  auto finish = [&]() {
    if (!loaded) P_THROWF(MV_WARNING, "No main dictionary loaded");
    return qs;
  };
  // Ends the build and releases the base with the entries added to it. qs may still be null here,
  // hence the test before its owner is read.
  auto fail = [&]() -> query_speller* {
    free_query_speller(qs, qs != nullptr ? qs->owner : 0);
    return nullptr;
  };
  while (read_line(f.get(), &line)) {
    any_line = true;
    if (line.empty() || line[0] == '#') continue;
    if (starts_with(line, "BINDATA=")) {
      const std::string p = resolve(dir, skip_blanks(line.substr(8)));
      // The extension decides the loader: ".sqs" files are used as a memory image, others are read
      // through the binary form.
      query_speller* base = has_image_extension_speller(p.c_str(), ".sqs")
                                ? load_mmap_query_speller(p.c_str())
                                : load_query_speller(p.c_str(), 0);
      if (base == nullptr) {
        // A base that does not load ends the build (nothing half made is
        // returned).
        return fail();
      }
      // The old base is released only after the new one has loaded. A second BINDATA line
      // therefore also drops the maps and entries that earlier lines had added.
      free_query_speller(qs, qs != nullptr ? qs->owner : 0);
      qs = base;
    } else if (starts_with(line, "CHMAP=") || starts_with(line, "CASE_MAPPING=")) {
      const bool is_chmap = starts_with(line, "CHMAP=");
      if (qs == nullptr) return finish();
      const std::string p = resolve(dir, skip_blanks(line.substr(is_chmap ? 6 : 13)));
      if (is_chmap) {
        chmap* m = load_chmap(p.c_str());
        if (m == nullptr) return fail();
        // The former map is given up only once its replacement has loaded.
        release_char_map_query_speller(qs);
        qs->char_map = m;
      } else {
        case_mapping* m = load_case_mapping(p.c_str());
        if (m == nullptr) return fail();
        if (qs->mapping != nullptr) free_case_mapping(qs->mapping, qs->mapping->owner);
        qs->mapping = m;
      }
    } else if (line.find(".rs") != std::string::npos || line.find(".srs") != std::string::npos) {
      rspeller* rs = load_from_line_rspeller(line.c_str(), dir.empty() ? nullptr : dir.c_str());
      if (rs == nullptr) return finish();
      loaded = true;
      const std::string rest = skip_blanks(line);
      // The name ends at the first blank or colon, and blanks before the colon are allowed. For
      // "en : rules.rs" e is 2 and c is 3, where the colon stands, so the name is "en".
      size_t e = 0;
      while (e < rest.size() && rest[e] != ':' && rest[e] != ' ' && rest[e] != '\t') ++e;
      const std::string name = rest.substr(0, e);
      size_t c = e;
      while (c < rest.size() && (rest[c] == ' ' || rest[c] == '\t')) ++c;
      // The rule speller is already loaded at this point, so it has to be released when there is
      // no colon after the name or no base to attach it to.
      if (c >= rest.size() || rest[c] != ':' || qs == nullptr) {
        free_rspeller(rs, rs->owner);
        if (qs == nullptr) P_THROWF(MV_ERROR, "Missing BINDATA\n");
        return finish();
      }
      add_rspeller_entry_query_speller(qs, name.c_str(), rs);
    } else {
      const std::string rest = skip_blanks(line);
      const size_t colon = rest.find(':');
      if (colon == std::string::npos) {
        P_THROWF(MV_WARNING, "Ignoring invalid line in config file: %s", line.c_str());
        continue;
      }
      std::string name = rest.substr(0, colon);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      loaded = false;
      std::string main_path, excluded, user_dic, predefined, variations, user_variations,
          user_phrases;
      size_t a = colon + 1;
      // Splits the rest of the line at commas: "en: main.sp,USER_DIC=u.txt" gives "main.sp" and
      // "USER_DIC=u.txt". An item without a known key is the main speller's path, and the last
      // such item wins. At the end b is the line's length, so a becomes one more than that and the
      // loop stops.
      while (a <= rest.size()) {
        size_t b = rest.find(',', a);
        if (b == std::string::npos) b = rest.size();
        const std::string item = skip_blanks(rest.substr(a, b - a));
        a = b + 1;
        if (starts_with(item, "EXCLUDED_WORDS="))
          excluded = resolve(dir, item.substr(15));
        else if (starts_with(item, "USER_DIC="))
          user_dic = resolve(dir, item.substr(9));
        else if (starts_with(item, "PREDEFINED="))
          predefined = resolve(dir, item.substr(11));
        else if (starts_with(item, "VARIATIONS="))
          variations = resolve(dir, item.substr(11));
        else if (starts_with(item, "USER_VARIATIONS="))
          user_variations = resolve(dir, item.substr(16));
        else if (starts_with(item, "USER_PHRASES="))
          user_phrases = resolve(dir, item.substr(13));
        else if (!item.empty())
          main_path = resolve(dir, item);
      }
      if (main_path.empty()) continue;
      loaded = true;
      thread_speller* ts = load_thread_speller(main_path.c_str(), 0);
      if (ts == nullptr) return fail();
      // This reference keeps the thread speller alive while options are attached. Each exit below
      // has to give it back: drop does so and fails the build, and the other exits do it by hand.
      ref_take(ts->refcount);
      auto drop = [&]() {
        free_thread_speller(ts, 0);
        return fail();
      };
      if (!excluded.empty() && add_excluded_words_thread_speller(ts, excluded.c_str()) == 0)
        return drop();
      // Unlike excluded words, a user dictionary that cannot be opened is reported and the entry
      // is still added without it.
      if (!user_dic.empty() && add_user_dic_thread_speller(ts, user_dic.c_str()) < 0)
        P_THROWF(MV_ERROR, "%s: cannot open file\n", user_dic.c_str());
      // The user variations and user phrases extend the variations speller, so they have no effect
      // on a line without VARIATIONS.
      if (!variations.empty()) {
        thsrs_speller* th = load_thsrs_speller(variations.c_str());
        if (th == nullptr) return drop();
        ref_take(th->refcount);
        if ((!user_variations.empty() &&
             add_user_thsrs_thsrs_speller(th, user_variations.c_str()) == 0) ||
            (!user_phrases.empty() &&
             set_user_phrases_thsrs_speller(th, user_phrases.c_str()) == 0)) {
          // The lines read so far make the query speller.
          free_thsrs_speller(th, 0);
          free_thread_speller(ts, 0);
          return finish();
        }
        // The new variations speller is attached only after its user files were accepted, and the
        // one the thread speller came with is released first.
        free_thsrs_speller(ts->thsrs, 0);
        ts->thsrs = th;
      }
      if (!predefined.empty()) {
        classifier* c = predefined.find(".cl") != std::string::npos
                            ? load_classifier(predefined.c_str())
                            : new_string_classifier(predefined.c_str(), ',', 0);
        if (c == nullptr) return drop();
        ref_take(c->refcount);
        ts->predefined = c;
      }
      // The check comes after the loading, so the thread speller must be released here. There is
      // no query speller yet, so null is all there is to return.
      if (qs == nullptr) {
        P_THROWF(MV_ERROR, "Missing BINDATA\n");
        free_thread_speller(ts, 0);
        return nullptr;
      }
      add_speller_query_speller(qs, name.c_str(), ts);
      free_thread_speller(ts, 0);  // the multi speller holds it now
    }
  }
  if (!any_line) {
    P_THROWF(MV_WARNING, "No main dictionary loaded");
    return nullptr;
  }
  return finish();
}

// ---- query correction ----

query_speller_context* get_query_speller_context(const query_speller* qs) {
  // Gives the caller a context of its own, filled from the defaults if there are any, so changing
  // it does not alter the query speller's default context.
  query_speller_context* c = new_query_speller_context();
  if (c != nullptr && qs->default_context != nullptr)
    copy_query_speller_context(c, qs->default_context);
  return c;
}

// Selects a named entry for the corrections that follow. Both flags are cleared first, so at most
// one is set afterwards and an earlier choice does not survive a miss. Rule spellers are searched
// before the multi speller. On a miss named_entry_index keeps its old value, which is harmless
// only because readers look at the flags first.
int match_special_dictionaries(query_speller_context* ctx, const char* name,
                               const query_speller* qs) {
  ctx->use_named_multi_entry = 0;
  ctx->use_named_rspeller_entry = 0;
  if (qs->rspeller_entries_by_name != 0) {
    auto it = qs->rspeller_names.find(name);
    if (it != qs->rspeller_names.end()) {
      ctx->use_named_rspeller_entry = 1;
      ctx->named_entry_index = it->second;
      return 1;
    }
  }
  if (qs->multi != nullptr && qs->multi->by_name != 0) {
    auto it = qs->multi->names.find(name);
    if (it != qs->multi->names.end()) {
      ctx->use_named_multi_entry = 1;
      ctx->named_entry_index = it->second;
      return 1;
    }
  }
  return 0;
}

// Tells whether a text must be left as it is. With dotted-word protection off, the blocking
// characters alone decide. With it on, a dot between two lowercase letters or digits is judged by
// the character two places before it: "foo.com" is protected because that is "o", while "u.s.a" is
// not, because before the "s" stands another dot, and in "a b.c" it is a blank.
int protected_query_speller(const char* text, const query_speller_context* ctx) {
  int prot = 0;
  // The cast matters: where char is signed, a byte above 127 would otherwise become a negative
  // index into the table.
  for (const char* p = text; *p != 0; ++p)
    if (ctx->blocking_chars[static_cast<uint8_t>(*p)] != 0) prot = 1;
  if (ctx->protect_dotted_words == 0) return prot;
  auto word_char = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); };
  const size_t n = std::strlen(text);
  // Starting at 1 keeps text[k - 1] inside the text. Adding 1 to n instead of subtracting 2 keeps
  // the unsigned bound from wrapping for an empty text.
  for (size_t k = 1; k + 2 < n + 1 && text[k] != 0 && text[k + 1] != 0 && text[k + 2] != 0; ++k) {
    if (text[k + 1] == '.' && word_char(text[k]) && word_char(text[k + 2]))
      prot = text[k - 1] != '.' && text[k - 1] != ' ' ? 1 : 0;
  }
  return prot;
}

// With named entries the language's code is the key, so a rule speller is found by language only
// if it was added under that code. Without names the languages vector runs parallel to the
// entries, and the first match wins.
rspeller* find_rspeller_entry_by_language(const query_speller* qs, int32_t language) {
  if (qs->rspeller_entries_by_name != 0) {
    auto it = qs->rspeller_names.find(language_code_of_id(language));
    return it == qs->rspeller_names.end() ? nullptr : qs->rspeller_entries[it->second];
  }
  for (size_t e = 0; e < qs->rspeller_languages.size() && e < qs->rspeller_entries.size(); ++e)
    if (qs->rspeller_languages[e] == language) return qs->rspeller_entries[e];
  return nullptr;
}

// Returns 0, no language, when the tokenizer, the multi speller or the allowed list is missing, or
// when the text has no tokens. The tokenizer is chosen as in correct_query_flagged, so both see
// the same words.
int32_t identify_language_query_speller(const char* text, const query_speller* qs,
                                        const query_speller_context* ctx,
                                        query_speller_holder* /*holder*/) {
  tokenizer_o* t = ctx->use_speller_tokenizer != 0 ? qs->speller_tokenizer : qs->tokenizer;
  if (t == nullptr || qs->multi == nullptr || !ctx->has_language_list) return 0;
  call_sentence words(t);
  sentence* s = words.s;
  if (s == nullptr || tokenize_sentence(s, text, t) == 0) return 0;
  return identify_language_multi_speller(s, ctx->language_list.data(), qs->multi);
}

namespace {

// Converts the query into the spellers' encoding when the context and the
// selected speller call for it. The converted text goes to the spelling.
void convert_query(query_spelling* sp, const char* query, const query_speller* qs,
                   const query_speller_context* ctx) {
  if (ctx->encoding == 0 || qs->char_map == nullptr) return;
  // Stays 0 unless a named entry is selected whose encoding differs from the query's; 0 leaves the
  // query unconverted. Queries routed by language are therefore not converted here.
  int32_t target = 0;
  if (qs->has_rspeller_entries != 0 && ctx->use_named_rspeller_entry != 0) {
    if (ctx->named_entry_index < qs->nb_rspeller_entries) {
      const rspeller* rs = qs->rspeller_entries[ctx->named_entry_index];
      if (static_cast<int32_t>(rs->encoding) != ctx->encoding && rs->thread != nullptr &&
          rs->thread->sp != nullptr)
        target = static_cast<int32_t>(rs->thread->sp->encoding);
    }
  } else if (qs->has_named_spellers != 0 && ctx->use_named_multi_entry != 0) {
    const thread_speller* ts = named_entry_multi_speller(qs->multi, ctx->named_entry_index);
    if (ts != nullptr && ts->sp != nullptr &&
        static_cast<int32_t>(ts->sp->encoding) != ctx->encoding)
      target = static_cast<int32_t>(ts->sp->encoding);
  }
  if (target == 0) return;
  // The position array has room for four output bytes per query byte plus 16: a query of 10 bytes
  // gets 56 positions.
  const size_t n = std::strlen(query);
  d_string* out = new_d_string(n + 16);
  d_int* pos = new_d_int(static_cast<uint32_t>(4 * n + 16));
  if (out != nullptr && pos != nullptr &&
      map_map_chmap_with_pos(out, pos, nullptr, query, target, ctx->encoding, qs->char_map, nullptr,
                             nullptr) != 0) {
    sp->converted_query.assign(out->buf, static_cast<size_t>(out->length));
    const size_t m = sp->converted_query.size();
    sp->start_positions.assign(m, 0);
    sp->end_positions.assign(m, 0);
    for (size_t i = 0; i < m && i < pos->capacity; ++i) sp->start_positions[i] = pos->data[i];
    // The last byte of the source character of output byte i: the byte
    // before the next source character, or the query's last byte.
    for (size_t i = 0; i < m; ++i) {
      // Output bytes that come from the same source character share a start, so j skips them to
      // reach the next character. For a query of 3 bytes with starts 0 and 2, the ends are 1 and
      // 2: the first is the next start less one, the second the query's last byte.
      size_t j = i + 1;
      while (j < m && sp->start_positions[j] == sp->start_positions[i]) ++j;
      sp->end_positions[i] =
          j < m ? sp->start_positions[j] - 1 : static_cast<int32_t>(n > 0 ? n - 1 : 0);
    }
    // Set only after a successful mapping. It makes correct_query_flagged work on the converted
    // text and map the result back; if the mapping fails, the query is corrected as it came.
    sp->converted = 1;
    sp->query_encoding = ctx->encoding;
    sp->speller_encoding = target;
  }
  free_d_string(out);
  if (pos != nullptr) free_d_int(pos);
}

// Three choices in falling order: the full case mapping for UTF-8 queries, the accent table of the
// case semantic, and the text unchanged. A mapping that fails falls through to the next choice.
void fold_case(std::string* out, const std::string& text, const query_speller* qs,
               const query_speller_context* ctx) {
  if (ctx->encoding == ENCODING_UTF8 && qs->mapping != nullptr &&
      map_case_utf8_query_speller(out, text.c_str(), qs->mapping) != 0)
    return;
  if (qs->semantic != nullptr && qs->semantic->accents != nullptr) {
    // The buffer is longer than the text and filled with zeros, so the text assigned from it ends
    // at a zero byte.
    std::vector<char> buffer(text.size() + 10, 0);
    map_case_chars(buffer.data(), text.c_str(), qs->semantic->accents);
    out->assign(buffer.data());
    return;
  }
  *out = text;
}

}  // namespace

// On failure the target is left untouched and 0 is returned, which is what lets fold_case go on to
// its next choice. The temporary string is freed on both paths.
int map_case_utf8_query_speller(std::string* target, const char* text, const case_mapping* m) {
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(std::strlen(text) + 16));
  if (s == nullptr || map_utf8_case_mapping(s.get(), text, m) == 0) return 0;
  target->assign(s->buf, static_cast<size_t>(s->length));
  return 1;
}

// The common body of the correction calls. A nonzero flag makes a rule speller correct through its
// "all" variant and keeps corrections that change nothing; with 0 these are dropped at the end.
// The context is not const because choosing a named multi speller entry writes its index into it.
uint32_t correct_query_flagged(query_spelling* sp, const char* query, const query_speller* qs,
                               query_speller_context* ctx, query_speller_holder* holder, int flag) {
  clear_query_spelling(sp);
  convert_query(sp, query, qs, ctx);
  // A copy, since the spelling is cleared again further down while the text is still needed.
  const std::string work = sp->converted != 0 ? sp->converted_query : std::string(query);
  if (protected_query_speller(work.c_str(), ctx) == 0) {
    bool done = false;
    // Rule spellers go first unless the context names a multi speller entry. The rule speller is
    // the named one, or the one for the first listed language in single-language mode, or the one
    // for the identified language.
    if (qs->has_rspeller_entries != 0 && ctx->use_named_multi_entry == 0) {
      const rspeller* rs = nullptr;
      if (ctx->use_named_rspeller_entry != 0) {
        rs = get_rspeller_entry_query_speller(qs, ctx->named_entry_index);
      } else {
        const int32_t language =
            ctx->single_language != 0 && !ctx->language_list.empty()
                ? ctx->language_list[0]
                : identify_language_query_speller(work.c_str(), qs, ctx, holder);
        rs = find_rspeller_entry_by_language(qs, language);
      }
      if (rs != nullptr) {
        speller_call_context* cc = holder->call_context;
        cc->check->check_digits = ctx->spell_digit_words;
        if (flag != 0)
          correct_query_all_rspeller(sp->correction, work.c_str(), rs, ctx->options, cc);
        else
          correct_query_rspeller(sp->correction, work.c_str(), rs, ctx->options, cc);
        fill_from_correction_query_spelling(sp);
        // Set even if no correction was found: a rule speller that ran has the last word, and the
        // spellers below are tried only when none was found.
        done = true;
      }
    }
    if (!done && qs->has_named_spellers != 0) {
      std::string folded;
      fold_case(&folded, work, qs, ctx);
      tokenizer_o* t = ctx->use_speller_tokenizer != 0 ? qs->speller_tokenizer : qs->tokenizer;
      call_sentence words(t);
      sentence* s = t != nullptr ? words.s : nullptr;
      const uint32_t ntok = s != nullptr ? tokenize_sentence(s, folded.c_str(), t) : 0;
      if (ntok > 0) {
        const thread_speller* chosen = nullptr;
        if (ctx->apply_special_dictionaries != 0) {
          // A special speller is considered only for queries short enough for it: with a limit of
          // 5, a query of 6 tokens passes it by.
          auto eligible = [&](uint32_t i) {
            return i < qs->max_query_words.size() &&
                   static_cast<int64_t>(ntok) <= qs->max_query_words[i] &&
                   qs->special_spellers[i] != nullptr;
          };
          // The first token is looked up in the first-words triggers, and the lowest index that
          // matches wins.
          for (uint32_t i = 0; chosen == nullptr && i < qs->nb_special_spellers; ++i) {
            FSOBJECT* f = qs->first_words_triggers[i];
            if (eligible(i) && f != nullptr &&
                lookup_string_fso(f, token_text_sentence(s, 0)) != MV_NONE)
              chosen = qs->special_spellers[i];
          }
          // Later tokens go to the next-words triggers. The token loop is the outer one, so an
          // earlier token beats a lower speller index. With max_words_trigger 3 the tokens 1 to 3
          // are tried; in a query of 3 tokens only 1 and 2 exist.
          for (uint32_t k = 1;
               chosen == nullptr && k < ntok && static_cast<int64_t>(k) <= qs->max_words_trigger;
               ++k)
            for (uint32_t i = 0; chosen == nullptr && i < qs->nb_special_spellers; ++i) {
              FSOBJECT* f = qs->next_words_triggers[i];
              if (eligible(i) && f != nullptr &&
                  lookup_string_fso(f, token_text_sentence(s, k)) != MV_NONE)
                chosen = qs->special_spellers[i];
            }
        }
        if (chosen != nullptr) {
          const uint32_t n =
              correct_tokens_thread_speller(sp, s, folded.c_str(), chosen, 2, flag,
                                            ctx->correction_switch, holder->check_context, nullptr);
          // A special speller that finds nothing does not settle the query: done stays false and
          // the multi speller gets its turn.
          if (n != 0) {
            // The spelling keeps the query as the caller gave it, not the folded or converted
            // text.
            sp->query = query;
            set_speller_scores_query_spelling(sp);
            done = true;
          }
        }
        if (!done) {
          // Clearing removes what the special speller may have left. The converted mark is carried
          // over it, because the map back at the end depends on it.
          const int32_t converted = sp->converted;
          clear_query_spelling(sp);
          sp->converted = converted;
          int mode = 0;
          int32_t language = 0;
          if (ctx->use_named_multi_entry != 0) {
            set_language_query_speller_context(ctx, static_cast<int32_t>(ctx->named_entry_index));
            // Mode 2 tells correct_multi_speller that the number passed as language is an entry
            // index, not a language id.
            mode = 2;
            language = static_cast<int32_t>(ctx->named_entry_index);
          } else {
            // single_language serves directly as the mode: 1 uses the first listed language, 0
            // lets the multi speller identify one among the allowed languages.
            mode = ctx->single_language;
            if (!ctx->language_list.empty()) language = ctx->language_list[0];
          }
          holder->check_context->check_digits = ctx->spell_digit_words;
          // A negative minimum word length is raised to 0 before the cast, which would otherwise
          // turn it into a huge unsigned value.
          const uint32_t n = correct_multi_speller(
              sp, s, folded.c_str(), qs->multi, ctx->own_spellers_only, language,
              ctx->has_language_list ? ctx->language_list.data() : nullptr, mode,
              static_cast<uint32_t>(std::max(0, ctx->min_word_length)), ctx->correction_switch,
              flag, holder->check_context, sp->correction);
          if (n != 0) {
            set_speller_scores_query_spelling(sp);
            sp->query = query;
          }
        }
      }
    }
  }
  // Reached on every path, also for a protected query, so a converted query does not leave with
  // positions of the converted text.
  if (sp->converted != 0) map_back_query_spelling(sp);
  if (flag == 0) drop_unchanged_query_spelling(sp);
  return sp->nb_corrections;
}

uint32_t correct_query(query_spelling* spelling, const char* query, const query_speller* qs,
                       query_speller_context* ctx, query_speller_holder* holder) {
  return correct_query_flagged(spelling, query, qs, ctx, holder, 0);
}

uint32_t correct_query_flag_on(query_spelling* spelling, const char* query, const query_speller* qs,
                               query_speller_context* ctx, query_speller_holder* holder) {
  return correct_query_flagged(spelling, query, qs, ctx, holder, 1);
}

// The flag is reduced to 0 or 1 for correct_query_flagged. The text is filled even when the count
// is 0; it is left untouched only if the temporary spelling cannot be made.
uint32_t correct_query_to_text(std::string* text, const char* query, const query_speller* qs,
                               query_speller_context* ctx, query_speller_holder* holder, int flag) {
  query_spelling* sp = new_query_spelling();
  if (sp == nullptr) return 0;
  const uint32_t n = correct_query_flagged(sp, query, qs, ctx, holder, flag != 0 ? 1 : 0);
  best_text_query_spelling(text, query, sp);
  free_query_spelling(sp, 0);
  return n;
}

// Chooses a speller without correcting: first a rule speller, by name or by identified language,
// then a named multi speller entry. There is no choice by language among the multi speller's
// entries, so 0 can also mean that no speller was selected. The word is checked as given, without
// encoding conversion or case folding.
int check_word_query_speller(const char* word, const query_speller* qs, query_speller_context* ctx,
                             query_speller_holder* holder) {
  const thread_speller* ts = nullptr;
  if (qs->has_rspeller_entries != 0) {
    const rspeller* rs = ctx->use_named_rspeller_entry != 0
                             ? get_rspeller_entry_query_speller(qs, ctx->named_entry_index)
                             : find_rspeller_entry_by_language(
                                   qs, identify_language_query_speller(word, qs, ctx, holder));
    if (rs != nullptr) ts = rs->thread;
  }
  if (ts == nullptr && qs->has_named_spellers != 0 && ctx->use_named_multi_entry != 0)
    ts = named_entry_multi_speller(qs->multi, ctx->named_entry_index);
  if (ts == nullptr) return 0;
  // Comes after the choice of speller, so a protected word counts as correct only when there is a
  // speller for it.
  if (protected_query_speller(word, ctx) != 0) return 1;
  tokenizer_o* t = ctx->use_speller_tokenizer != 0 ? qs->speller_tokenizer : qs->tokenizer;
  call_sentence words(t);
  sentence* s = t != nullptr ? words.s : nullptr;
  if (s == nullptr) return 0;
  return check_text_thread_speller(word, ts, s, t,
                                   static_cast<uint32_t>(std::max(0, ctx->min_word_length)),
                                   ctx->spell_digit_words);
}

// Uses one given thread speller with its own tokenizer and no context, so protection, conversion,
// case folding and special spellers play no part. Returns 0 with a cleared spelling if the speller
// or its tokenizer is missing.
uint32_t correct_query_with_speller(const thread_speller* ts, const char* query,
                                    query_spelling* spelling, query_speller_holder* holder,
                                    int flag) {
  clear_query_spelling(spelling);
  if (ts->sp == nullptr || ts->sp->tokenizer == nullptr) return 0;
  call_sentence words(ts->sp->tokenizer);
  sentence* s = words.s;
  if (s == nullptr) return 0;
  tokenize_sentence(s, query, ts->sp->tokenizer);
  const uint32_t n = correct_tokens_thread_speller(spelling, s, query, ts, 2, 1, flag,
                                                   holder->check_context, spelling->correction);
  if (n != 0) {
    spelling->query = query;
    set_speller_scores_query_spelling(spelling);
  }
  if (flag == 0) drop_unchanged_query_spelling(spelling);
  return spelling->nb_corrections;
}
