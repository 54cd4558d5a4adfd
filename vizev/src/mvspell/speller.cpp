/*
 * Owns a speller's parts and keeps its search automaton in step with the core dictionary and the
 * active user dictionaries. Changes to the set of active dictionaries lead to a new automaton,
 * either a lazy union that builds itself on demand or one eager union, and adding a word refreshes
 * whichever is in use. One word engine and one word state are lent out per speller, with a flag
 * that refuses nested use. The rest reads and writes the versioned binary form, builds a speller
 * from a text description, and maintains a separate automaton of added words with its byte
 * mapping.
 */
#include "mvspell/speller.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mvcl/clmatcher.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/at_tab_l13_image.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_lazy.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_engine.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_text.h"
#include "mvspell/speller_tokenizer.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/user_dic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// A nonzero compatibility date below this number makes write_speller use version 4, which has no
// encoding word.
constexpr uint32_t DATE_VERSION_5 = 20030729;
// From the previous number up to this one version 5 is written, whose accent table is text instead
// of binary.
constexpr uint32_t DATE_VERSION_6 = 20080428;

// fso becomes the core's main automaton joined lazily with the union of the
// active user dictionaries (the main automaton alone when none is active).
// 1, or 0 when memory ran out (fso unchanged).
int rebuild_fso_speller(speller* sp) {
  // Without a core there is nothing to join yet. This counts as success, since set_core_speller
  // calls here again once a core arrives.
  if (sp->core == nullptr || sp->core->main_fso == nullptr) return 1;
  FSOBJECT* main_fso = sp->core->main_fso;
  FSOBJECT* user = sp->user_dics->union_fso;
  FSOBJECT* next = user == nullptr
                       ? main_fso
                       : dyn_union_with_reset_type_fso(main_fso, user, 0, RESET_FULL_DUF, FSO_NONE);
  if (next == nullptr) return 0;
  // The new reference is taken before the old one is dropped. With no active dictionary next may
  // be the very automaton in sp->fso, and the reverse order could release it in between.
  ref_take_unowned(next->refcount, next->owner);
  free_fso(sp->fso);
  sp->fso = next;
  return 1;
}

// fso becomes one new automaton holding the core's main automaton and the
// union of the active user dictionaries (the main automaton alone when none
// is active). 1, or 0 when the union could not be made (fso unchanged).
int rebuild_unified_fso_speller(speller* sp) {
  if (sp->core == nullptr || sp->core->main_fso == nullptr) return 1;
  FSOBJECT* user = sp->user_dics->union_fso;
  // With no active dictionary there is nothing to unify, and the lazy routine already installs the
  // main automaton alone.
  if (user == nullptr) return rebuild_fso_speller(sp);
  FSOBJECT* main_fso = sp->core->main_fso;
  FSOBJECT* next = unify_fso(main_fso, user);
  if (next == nullptr) return 0;
  // The union raises its refusal and stays empty on operands it cannot join.
  if (next->nb_states == 0 && main_fso->nb_states != 0) {
    free_fso(next);
    return 0;
  }
  ref_take_unowned(next->refcount, next->owner);
  free_fso(sp->fso);
  sp->fso = next;
  return 1;
}

// An eager union is its own editable automaton: a lazy one has a reset slot,
// and the main automaton alone is the core's.
bool fso_is_unified_speller(const speller* sp) {
  return sp->fso != nullptr && sp->core != nullptr && sp->fso != sp->core->main_fso &&
         sp->fso->reset == nullptr;
}

// Removed dictionaries leave a null slot so that the other positions stay valid. A position below
// count is therefore not enough by itself.
bool valid_position(const speller* sp, uint32_t position) {
  const user_dic_set* set = sp->user_dics;
  return position < set->count && set->dics[position] != nullptr;
}

// A "user" (word list) or "bin_user" (two words, then a dictionary
// automaton) line: the dictionary is appended and activated. 1, or 0 after
// raising the line's message.
int load_user_line(speller* sp, bool binary, const std::string& path) {
  file_own f(std::fopen(path.c_str(), binary ? "rb" : "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "I can't open the user dictionary %s.", path.c_str());
    return 0;
  }
  user_dic* d = nullptr;
  if (binary) {
    // The file tag; read_user_dic passes over the type code.
    stream_reader r = make_stream_reader(f.get());
    // The tag's value is not compared with anything; reading it moves the stream to where
    // read_user_dic starts.
    uint32_t tag = 0;
    if (!sr_read_u32(&r, &tag)) {
      P_THROWF(MV_ERROR, "Incorrect user dictionary\n");
      return 0;
    }
    d = read_user_dic(f.get());
  } else {
    // The words of a text dictionary are coded with the core, so a core must be set first. The
    // binary form is read without it.
    if (sp->core == nullptr) {
      P_THROWF(MV_ERROR, "The user dictionary %s needs the speller's core.", path.c_str());
      return 0;
    }
    d = load_text_user_dic(f.get(), sp);
  }
  if (d == nullptr) return 0;
  // The set takes the dictionary at a new position, and activating that position also rebuilds the
  // search automaton.
  return activate_user_dic_speller(sp, add_user_dic_set(sp->user_dics, d));
}

// Returning nullptr_t lets read_speller raise the message and leave in one statement, while its
// owning pointer releases the half-read speller.
std::nullptr_t refuse_file() {
  P_THROWF(MV_ERROR, "Incorrect speller file\n");
  return nullptr;
}

}  // namespace

// Builds a speller that has no core yet: start_state stays SPELLER_ABSENT and fso null until
// set_core_speller fills them. If one of the checked parts could not be made, the rest is released
// and null is returned.
speller* new_speller() {
  auto* sp = new speller{};
  sp->mem = SPELLER_ABSENT;
  sp->encoding = 3;
  sp->start_state = SPELLER_ABSENT;
  sp->engine = new_speller_engine();
  sp->context = new_speller_context();
  sp->word_state = new_speller_word_state();
  sp->word_engine = new_speller_word_engine();
  // 1 means that the part may be lent; the getters set it to 0 and the release functions put it
  // back.
  sp->word_state_free = 1;
  sp->word_engine_free = 1;
  sp->user_dics = new_user_dic_set();
  sp->tokenizer = new_word_speller_tokenizer();
  sp->tokenizer2 = new_strict_speller_tokenizer();
  sp->tokenizer3 = new_text_speller_tokenizer(0);
  if (sp->engine == nullptr || sp->context == nullptr || sp->tokenizer == nullptr ||
      sp->tokenizer2 == nullptr || sp->tokenizer3 == nullptr) {
    free_speller(sp, 0);
    return nullptr;
  }
  return sp;
}

// While two or more references exist, a matching owner lowers the count and another owner changes
// nothing. A count of 0 or 1 releases the speller, whoever asks.
void free_speller(speller* sp, int32_t owner) {
  if (sp == nullptr) return;
  if (sp->refcount >= 2) {
    if (owner == sp->owner) --sp->refcount;
    return;
  }
  free_speller_core(sp->core, owner);
  free_speller_engine(sp->engine, owner);
  free_user_dic_set(sp->user_dics, owner);
  free_speller_context(sp->context, owner);
  free_speller_word_state(sp->word_state, owner);
  free_speller_word_engine(sp->word_engine, owner);
  free_fso(sp->fso);
  if (sp->accents != nullptr) free_accentuated_char(sp->accents, 0);
  free_at_l13(sp->added_words, 0);
  free_at_tab_l13(sp->added_words_table, 0);
  // Phrases with owner -1 are copies made from a memory image and have their own release routine.
  if (sp->phrases != nullptr && sp->phrases->owner == -1)
    free_clmatcher_image_copy(sp->phrases);
  else
    free_clmatcher(sp->phrases, 0);
  free_tokenizer_o(sp->tokenizer, 0);
  free_tokenizer_o(sp->tokenizer2, 0);
  free_tokenizer_o(sp->tokenizer3, 0);
  // For a speller with owner -1 the two byte maps are not released here.
  if (sp->owner != -1) {
    mem_free(sp->map_to);
    mem_free(sp->map_from);
  }
  delete sp;
}

void free_speller_any(speller* sp) { free_speller(sp, 0); }

// Clearing the count first gets past the early return in free_speller, so the speller goes away
// even if others still count on it. Despite the name, sp itself is deleted too and must not be
// used afterwards.
void free_parts_speller(speller* sp) {
  if (sp == nullptr) return;
  sp->refcount = 0;
  free_speller(sp, sp->owner);
}

tokenizer_o* get_tokenizer_speller(const speller* sp, int flag) {
  return flag != 0 ? sp->tokenizer3 : sp->tokenizer;
}

void set_encoding_speller(speller* sp, uint32_t encoding) { sp->encoding = encoding; }

void reset_start_state_speller(speller* sp) { sp->start_state = 0; }

// Borrows the speller's single engine for the call. A result of 0 means either that the word is
// unknown or that the engine was already lent, in which case an error was raised.
int check_exact_speller(const char* word, speller* sp) {
  speller_word_engine* e = get_speller_word_engine(sp);
  if (e == nullptr) return 0;
  const int found = check_exact_speller_word_engine(word, sp, e);
  release_speller_word_engine(sp);
  return found;
}

int check_variants_speller(const char* word, speller* sp, int mode) {
  speller_word_engine* e = get_speller_word_engine(sp);
  if (e == nullptr) return 0;
  const int found = check_variants_speller_word_engine(word, sp, mode, e);
  release_speller_word_engine(sp);
  return found;
}

// The core and its main automaton must both be non-null. The new core is counted before the old
// one is released, so setting the same core again is harmless.
void set_core_speller(speller* sp, speller_core* core) {
  ref_take_unowned(core->refcount, core->owner);
  free_speller_core(sp->core, sp->owner);
  sp->core = core;
  free_fso(sp->fso);
  // The plain main automaton is installed first and the rebuild then joins the active user
  // dictionaries to it. If that runs out of memory, the speller still works with the core alone.
  sp->fso = core->main_fso;
  ref_take_unowned(sp->fso->refcount, sp->fso->owner);
  sp->start_state = 0;
  rebuild_fso_speller(sp);
}

int set_phase_speller(speller* sp, speller_phase* phase, uint32_t index) {
  return set_phase_speller_context(sp->context, phase, index);
}

// The caller must hand the engine back with release_speller_word_engine on each path, or later
// requests are refused. The flag is a plain field that detects nested use; threads sharing a
// speller need engines of their own.
speller_word_engine* get_speller_word_engine(speller* sp) {
  if (sp->word_engine_free == 0) {
    P_THROWF(MV_ERROR, "The speller cannot recognize several words simultaneously.");
    return nullptr;
  }
  sp->word_engine_free = 0;
  return sp->word_engine;
}

void release_speller_word_engine(speller* sp) { sp->word_engine_free = 1; }

// A word state needs the engine as well, so both are lent together. The state is marked as taken
// only after the engine was obtained, so a refusal leaves the flags as they were.
speller_word_state* get_speller_word_state(speller* sp) {
  if (sp->word_state_free != 1) {
    P_THROWF(MV_ERROR, "The speller cannot recognize several word simultenously.");
    return nullptr;
  }
  speller_word_engine* e = get_speller_word_engine(sp);
  if (e == nullptr) return nullptr;
  sp->word_state_free = 0;
  sp->word_state->word_engine = e;
  return sp->word_state;
}

// Undoes get_speller_word_state for both parts. Calling release_speller_word_engine as well is not
// needed.
void release_speller_word_state(speller* sp) {
  reset_phase_speller_word_state(sp->word_state);
  sp->word_state_free = 1;
  sp->word_engine_free = 1;
}

// Returns the number of suggestions written to out, and also 0 when the word state is in use. A
// caller with its own word state can call correct_word_speller_word_state directly and avoid the
// lending.
uint32_t correct_word_speller(speller_output* out, bool with_costs, char separator,
                              const char* word, speller* sp, FSOBJECT* dict, edit_matrix* work) {
  speller_word_state* ws = get_speller_word_state(sp);
  if (ws == nullptr) return 0;
  const uint32_t n =
      correct_word_speller_word_state(out, with_costs, separator, word, sp, dict, ws, work);
  release_speller_word_state(sp);
  return n;
}

// Later versions add fields: version 2 the accents and user dictionaries, 3 the phrases and their
// check, 4 the search mode, 5 the encoding, and 6 a binary accent table. What an older file lacks
// keeps its value from new_speller, such as encoding 3. The fields must be read in exactly this
// order.
speller* read_speller(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != SPELLER_TYPE) {
    P_THROWF(MV_ERROR, "File of incorrect type.");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version)) return refuse_file();
  if (!check_header_version(version, 1, 6, "Unknown speller version: %d.")) return nullptr;
  speller_own sp(new_speller());
  if (sp == nullptr) return nullptr;
  if (!sr_read_u32(&r, &sp->mem)) return refuse_file();
  speller_core* core = read_speller_core(stream);
  if (core == nullptr) return refuse_file();
  set_core_speller(sp.get(), core);
  speller_context* context = read_speller_context(stream);
  if (context == nullptr) return refuse_file();
  // new_speller made a default context, which the one from the file replaces.
  free_speller_context(sp->context, sp->owner);
  sp->context = context;
  if (version >= 2) {
    stream_reader a = make_stream_reader(stream);
    uint32_t flag = 0, n = 0;
    if (!sr_read_u32(&a, &flag)) return refuse_file();
    if (flag != 0) {
      sp->accents =
          version == 6 ? read_accentuated_char(stream) : read_text_accentuated_char(stream);
      if (sp->accents == nullptr) return refuse_file();
    }
    stream_reader b = make_stream_reader(stream);
    // Each user dictionary takes at least its tag and an object tag.
    if (!sr_read_u32(&b, &n) || !sr_check_count(&b, n, 8)) return refuse_file();
    for (uint32_t i = 0; i < n; ++i) {
      user_dic* u = read_user_dic(stream);
      if (u == nullptr) return refuse_file();
      // Each dictionary is activated in the set alone, without touching the search automaton. One
      // rebuild after the loop covers them together, instead of one union per dictionary.
      activate_user_dic_set(sp->user_dics, add_user_dic_set(sp->user_dics, u));
    }
    if (n > 0 && !rebuild_fso_speller(sp.get())) return nullptr;
  }
  if (version >= 3) {
    stream_reader c = make_stream_reader(stream);
    uint32_t tag = 0;
    if (!sr_read_u32(&c, &tag)) return refuse_file();
    // Another tag value, such as the SPELLER_ABSENT that write_speller stores, means that no
    // phrases follow.
    if (tag == SPELLER_PHRASES_TAG) {
      sp->phrases = read_clmatcher(stream);
      if (sp->phrases == nullptr) return refuse_file();
      ++sp->phrases->refcount;
    }
    stream_reader d = make_stream_reader(stream);
    if (!sr_read_u32(&d, &sp->phrase_check)) return refuse_file();
    if (version >= 4 && !sr_read_u32(&d, &sp->search_mode)) return refuse_file();
    if (version >= 5 && !sr_read_u32(&d, &sp->encoding)) return refuse_file();
  }
  return sp.release();
}

// Writes version 4 at the lowest, though read_speller accepts versions from 1. The sequence of
// writes must mirror the reads there, and a core must be set before calling.
int write_speller(FILE* stream, const speller* sp) {
  const uint32_t date = get_compatibility_date();
  const uint32_t version = date != 0 && date < DATE_VERSION_5   ? 4
                           : date != 0 && date < DATE_VERSION_6 ? 5
                                                                : 6;
  write_u32(stream, SPELLER_TYPE);
  write_u32(stream, version);
  write_u32(stream, sp->mem);
  if (!write_speller_core(stream, sp->core)) return 0;
  if (!write_speller_context(stream, sp->context)) return 0;
  write_u32(stream, sp->accents != nullptr ? 1 : 0);
  if (sp->accents != nullptr) {
    if (version == 6) {
      if (!write_accentuated_char(stream, sp->accents)) return 0;
    } else {
      print_accentuated_char(stream, sp->accents);
    }
  }
  // The count is the number of dictionaries that follow.
  uint32_t n = 0;
  // Slots emptied by remove_user_dic_speller are left out, so positions can shift on reloading:
  // with dictionaries at 0 and 2 and slot 1 empty, the count is 2 and the last one comes back at
  // 1. Inactive dictionaries are written too, and read_speller activates each one it reads.
  for (const user_dic* u : sp->user_dics->dics) n += u != nullptr ? 1 : 0;
  write_u32(stream, n);
  for (const user_dic* u : sp->user_dics->dics)
    if (u != nullptr && !write_user_dic(stream, u)) return 0;
  if (sp->phrases != nullptr) {
    write_u32(stream, SPELLER_PHRASES_TAG);
    if (!write_clmatcher(stream, sp->phrases)) return 0;
  } else {
    write_u32(stream, SPELLER_ABSENT);
  }
  write_u32(stream, sp->phrase_check);
  write_u32(stream, sp->search_mode);
  if (version >= 5) write_u32(stream, sp->encoding);
  // The single word writes are not tested, so the stream's error flag decides the result.
  return std::ferror(stream) ? 0 : 1;
}

// Each line is a key, a tab and a value. A line without a tab raises a message and is skipped, an
// unknown key is passed over in silence, and a bad value or a file that cannot be opened ends the
// reading with null. Settings take effect in line order, except the user dictionaries, which wait
// until the end.
speller* read_speller_with_init_file(FILE* stream) {
  speller_own sp(new_speller());
  if (sp == nullptr) return nullptr;
  std::string line;
  std::vector<std::pair<bool, std::string>> user_lines;  // (binary, path)
  while (read_text_line_speller(stream, line)) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      P_THROWF(MV_ERROR, "init_file: incorrect syntax on line \"%s\".", line.c_str());
      continue;
    }
    const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
    // Raises the message for the current line and gives null, so the branches below can report and
    // leave in one return.
    auto syntax = [&] {
      P_THROWF(MV_ERROR, "init_file: incorrect syntax for line: %s\t%s", key.c_str(),
               value.c_str());
      return nullptr;
    };
    if (key == "core" || key == "core_init") {
      // "core" names a binary dictionary and "core_init" a text description of one. This one flag
      // picks the open mode, the message and the reader.
      const bool binary = key == "core";
      file_own f(std::fopen(value.c_str(), binary ? "rb" : "r"));
      if (!f) {
        P_THROWF(MV_ERROR,
                 binary ? "cannot open core dictionary file %s."
                        : "Cannot open cor_init dictionary file %s.",
                 value.c_str());
        return nullptr;
      }
      speller_core* core =
          binary ? read_speller_core(f.get()) : read_with_init_file_speller_core(f.get());
      if (core == nullptr) return nullptr;
      set_core_speller(sp.get(), core);
    } else if (key == "max_suggestions") {
      unsigned v = 0;
      if (std::sscanf(value.c_str(), "%u", &v) != 1) return syntax();
      sp->context->max_suggestions = v;
    } else if (key == "global_threshold") {
      float v = 0;
      if (std::sscanf(value.c_str(), "%f", &v) != 1) return syntax();
      sp->context->global_threshold = v;
    } else if (key == "passe") {
      int index = 0;
      // The path is a part of the value, so a buffer of the value's length plus one holds it and
      // its terminator, and the unbounded scan cannot overrun it. For "2\tphase.txt" the index is
      // 2 and the path "phase.txt".
      std::string path(value.size() + 1, '\0');
      if (std::sscanf(value.c_str(), "%d\t%[^\n]", &index, path.data()) != 2 || index < 0)
        return syntax();
      // Cuts the buffer back to the text that was scanned; the rest is still zero bytes.
      path.resize(std::strlen(path.c_str()));
      file_own f(std::fopen(path.c_str(), "r"));
      if (!f) {
        P_THROWF(MV_ERROR, "I can't open %s for line: %s\t%s", path.c_str(), key.c_str(),
                 value.c_str());
        return nullptr;
      }
      speller_phase* phase = read_ascii_speller_phase(f.get());
      if (phase == nullptr || !set_phase_speller(sp.get(), phase, static_cast<uint32_t>(index)))
        return nullptr;
    } else if (key == "alphabet") {
      file_own f(std::fopen(value.c_str(), "r"));
      if (!f) {
        P_THROWF(MV_ERROR, "I can't open the alphabet %s.", value.c_str());
        return nullptr;
      }
      accentuated_char* a = read_text_accentuated_char(f.get());
      if (a == nullptr) return nullptr;
      // A later alphabet line replaces an earlier one.
      if (sp->accents != nullptr) free_accentuated_char(sp->accents, 0);
      sp->accents = a;
    } else if (key == "user" || key == "bin_user") {
      user_lines.emplace_back(key == "bin_user", value);
    }
  }
  // User dictionaries last, in their order: their words are coded with the
  // core, which may come on any line.
  for (const auto& [binary, path] : user_lines)
    if (!load_user_line(sp.get(), binary, path)) return nullptr;
  return sp.release();
}

void display_speller(FILE* stream, const speller* sp) {
  std::fprintf(stream, "SPELLER:\n");
  std::fprintf(stream, "mem: %d.\n", static_cast<int>(sp->mem));
  display_speller_context(stream, sp->context);
}

// Returns the total in bytes, or 0 when a report could not be printed. A part that reports 0 bytes
// counts as failed, because its structure alone takes space.
uint64_t display_memory_speller(FILE* stream, const speller* sp) {
  std::fprintf(stream, "MEMORY USAGE FOR SPELLER:\n");
  std::fprintf(stream, "the structure:%d\n", static_cast<int>(sizeof(speller)));
  uint64_t total = sizeof(speller);
  // Each part's report; a report that failed to print fails the whole.
  bool ok = true;
  auto add = [&ok, &total](uint64_t n) {
    if (n == 0) ok = false;
    total += n;
  };
  if (sp->core != nullptr) add(display_memory_speller_core(stream, sp->core));
  add(display_memory_speller_engine(stream, sp->engine));
  add(display_memory_speller_word_engine(stream, sp->word_engine));
  add(display_memory_user_dic_set(stream, sp->user_dics));
  // The sizes of the added words go straight into the total: they have no printed report, so 0 is
  // not a failure here. The table counts only when there is no editable automaton.
  if (sp->added_words != nullptr)
    total += mem_size_at_l13(sp->added_words);
  else if (sp->added_words_table != nullptr)
    total += serialized_size_at_tab_l13(sp->added_words_table);
  std::fprintf(stream, "TOTAL SPELLER: %d.\n", static_cast<int>(total));
  return ok && !std::ferror(stream) ? total : 0;
}

// Fills two opposite byte maps from a pair of 256-byte strings. If position i holds 0xE9 in first
// and 0x82 in second, map_to turns 0x82 into 0xE9 and map_from turns 0xE9 into 0x82. If a byte
// occurs twice, the higher position wins. Strings shorter than 256 bytes are refused before
// anything changes.
int set_char_maps_speller(speller* sp, const d_string* first, const d_string* second) {
  if (length_d_string(first) < 256 || length_d_string(second) < 256) return 0;
  if (sp->map_to == nullptr) sp->map_to = static_cast<uint8_t*>(mem_calloc(256));
  if (sp->map_from == nullptr) sp->map_from = static_cast<uint8_t*>(mem_calloc(256));
  if (sp->map_to == nullptr || sp->map_from == nullptr) return 0;
  // The arrays are reused when the maps are set again, so old entries must go first. A 0 that
  // stays means "no mapping" to map_bytes_speller.
  std::memset(sp->map_to, 0, 256);
  std::memset(sp->map_from, 0, 256);
  const auto* a = reinterpret_cast<const uint8_t*>(get_d_string(first));
  const auto* b = reinterpret_cast<const uint8_t*>(get_d_string(second));
  for (size_t i = 0; i < 256; ++i) {
    // An 'A' in either string leaves that position out of both maps.
    if (a[i] == 'A' || b[i] == 'A') continue;
    sp->map_to[b[i]] = a[i];
    sp->map_from[a[i]] = b[i];
  }
  return 1;
}

// Changes the word in place and byte by byte, so its length stays the same. Bytes whose entry is 0
// are kept, and a null map changes nothing.
void map_bytes_speller(const uint8_t* map, char* word) {
  if (map == nullptr) return;
  for (char* p = word; *p != '\0'; ++p) {
    // The cast matters where char is signed: a byte from 128 up would otherwise become a negative
    // index.
    const uint8_t to = map[static_cast<uint8_t>(*p)];
    if (to != 0) *p = static_cast<char>(to);
  }
}

// The word goes through map_to before it is stored, and check_added_words_speller maps its
// argument the same way, so both sides must keep using the same map. Changing the maps after words
// were added can make those words unfindable.
int add_word_speller(speller* sp, const char* word) {
  if (word[0] == '\0') return 0;
  std::string w(word);
  map_bytes_speller(sp->map_to, w.data());
  if (sp->added_words == nullptr) {
    sp->added_words = init_at_l13(100);
    if (sp->added_words == nullptr) return 0;
    // Creates state 0, the root from which add_path_tree_atl13 starts each word below.
    add_state_atl13(sp->added_words);
  }
  if (!add_path_tree_atl13(sp->added_words, 0, w.c_str(), 5)) return 0;
  // Set only after the word is in the automaton, so a failed first insertion does not switch the
  // context over.
  sp->context->uses_ignore = 1;
  return 1;
}

int check_added_words_speller(const char* word, const speller* sp) {
  if (sp->added_words == nullptr && sp->added_words_table == nullptr) return 0;
  std::string w(word);
  map_bytes_speller(sp->map_to, w.data());
  // The editable automaton takes precedence, and the table is consulted only when there is none. A
  // word missing from the first is not looked up in the second.
  const uint32_t type = sp->added_words != nullptr
                            ? lookup_at_l13(w.c_str(), sp->added_words)
                            : lookup_at_tab_l13(w.c_str(), sp->added_words_table);
  return type != SPELLER_ABSENT ? 1 : 0;
}

// Returns the dictionary's position. It is not activated here, so the search automaton stays as it
// is until activate_user_dic_speller is called.
uint32_t add_user_dic_speller(speller* sp, user_dic* dic) {
  return add_user_dic_set(sp->user_dics, dic);
}

uint32_t load_user_dic_speller(speller* sp, FILE* text) {
  user_dic* d = load_text_user_dic(text, sp);
  if (d == nullptr) return SPELLER_ABSENT;
  return add_user_dic_set(sp->user_dics, d);
}

// An active dictionary returns 1 at once and spares the rebuild. An invalid position or a failed
// rebuild gives 0.
int activate_user_dic_speller(speller* sp, uint32_t position) {
  if (!valid_position(sp, position)) return 0;
  if (sp->user_dics->dics[position]->active != 0) return 1;
  activate_user_dic_set(sp->user_dics, position);
  return rebuild_fso_speller(sp);
}

// Differs from activate_user_dic_speller in building one eager automaton instead of a lazy union.
// If the dictionary is already active nothing is rebuilt, so a lazy union stays lazy.
int activate_user_dic_unified_speller(speller* sp, uint32_t position) {
  if (!valid_position(sp, position)) return 0;
  if (sp->user_dics->dics[position]->active != 0) return 1;
  activate_user_dic_set(sp->user_dics, position);
  return rebuild_unified_fso_speller(sp);
}

void activate_current_user_dic_speller(speller* sp) {
  const uint32_t current = sp->user_dics->current;
  if (valid_position(sp, current)) activate_user_dic_set(sp->user_dics, current);
}

// The current position changes only after the activation succeeded, so a failure leaves the
// earlier choice in place.
int select_user_dic_speller(speller* sp, uint32_t position) {
  if (activate_user_dic_speller(sp, position) == 0) return 0;
  sp->user_dics->current = position;
  return 1;
}

// The rebuild is the lazy one, so an eager union made before gives way to a lazy union of the
// remaining dictionaries, or to the main automaton alone.
int deactivate_user_dic_speller(speller* sp, uint32_t position) {
  if (!valid_position(sp, position)) return 0;
  if (sp->user_dics->dics[position]->active == 0) return 1;
  deactivate_user_dic_set(sp->user_dics, position);
  return rebuild_fso_speller(sp);
}

// Deactivates first, so that the search automaton is rebuilt without the dictionary before its
// memory goes. The slot becomes null and count stays, which keeps the positions of the others.
int remove_user_dic_speller(speller* sp, uint32_t position) {
  if (deactivate_user_dic_speller(sp, position) == 0) return 0;
  // Now inactive, the set would keep it: the speller releases it itself.
  user_dic_set* set = sp->user_dics;
  free_user_dic(set->dics[position], 0);
  set->dics[position] = nullptr;
  // Otherwise the current position would go on naming an empty slot.
  if (set->current == position) set->current = SPELLER_ABSENT;
  return 1;
}

uint32_t new_user_dic_speller(speller* sp) {
  user_dic* d = new_user_dic();
  if (d == nullptr) return SPELLER_ABSENT;
  return add_user_dic_set(sp->user_dics, d);
}

int add_word_user_dic_speller(speller* sp, uint32_t position, const char* word) {
  if (!valid_position(sp, position) || sp->core == nullptr) return 0;
  user_dic* d = sp->user_dics->dics[position];
  // The count before the call is the only sign of success: if the returned count is the same,
  // nothing was added and the automaton needs no refresh.
  const uint32_t before = d->nb_words;
  if (add_word_user_dic(d, sp->user_dics, word, sp) == before) return 0;
  // A lazy union forgets what it built, so that it sees the new word; an
  // eager union is made again from the main automaton and the active
  // dictionaries.
  if (d->active != 0 && fso_is_unified_speller(sp)) return rebuild_unified_fso_speller(sp);
  if (sp->fso != nullptr && sp->fso->reset != nullptr) sp->fso->reset(sp->fso);
  return 1;
}

// With no dictionaries at all, one is created and made current. If some exist but none is validly
// current, position 0 is activated and used without becoming current. When slot 0 was emptied by a
// removal, that activation fails and the word is not added.
int add_word_current_user_dic_speller(speller* sp, const char* word) {
  user_dic_set* set = sp->user_dics;
  uint32_t position = set->current;
  if (set->count == 0) {
    position = new_user_dic_speller(sp);
    if (position == SPELLER_ABSENT || select_user_dic_speller(sp, position) == 0) return 0;
  } else if (!valid_position(sp, position)) {
    position = 0;
    if (activate_user_dic_speller(sp, position) == 0) return 0;
  }
  return add_word_user_dic_speller(sp, position, word);
}

namespace {

// Splits every line of the text into words with the speller's word
// tokenizer and hands each to add. 1, or 0 when a word could not be added
// (the words before it stay) or memory ran out.
template <class Add>
int add_words_from_text(speller* sp, FILE* text, Add add) {
  // One token object serves the whole text, so add has to use or copy the word before the next one
  // is fetched.
  token* t = new_token_tokenizer_o(sp->tokenizer);
  if (t == nullptr) return 0;
  std::string line;
  int ok = 1;
  while (read_text_line_speller(text, line))
    for (int more = first_token_tokenizer_o(sp->tokenizer, t, line.c_str()); more != 0;
         more = next_token_tokenizer_o(sp->tokenizer, t, line.c_str()))
      if (add(get_text_token(t)) == 0) ok = 0;
  free_token_tokenizer_o(sp->tokenizer, t, 0);
  return ok;
}

}  // namespace

// On a speller without dictionaries the first word creates one; a text without words creates none.
int add_words_from_text_speller(speller* sp, FILE* text) {
  return add_words_from_text(
      sp, text, [sp](const char* w) { return add_word_current_user_dic_speller(sp, w); });
}

int add_words_from_text_to_user_dic_speller(uint32_t position, speller* sp, FILE* text) {
  // Checked before reading, so a bad position leaves the text stream where it was.
  if (!valid_position(sp, position)) return 0;
  return add_words_from_text(sp, text, [sp, position](const char* w) {
    return add_word_user_dic_speller(sp, position, w);
  });
}

uint32_t current_user_dic_speller(const speller* sp) { return sp->user_dics->current; }

// Three results are possible: 1 for active, 0 for inactive, and 0xFFFFFFFF for a position without
// a dictionary. Testing for nonzero would mix up the first and the last.
uint32_t user_dic_active_speller(uint32_t position, const speller* sp) {
  if (!valid_position(sp, position)) return 0xFFFFFFFFu;
  return sp->user_dics->dics[position]->active != 0 ? 1u : 0u;
}

// The 1 says that the position held a dictionary. Stream errors are for the caller to test.
int write_user_dic_speller(FILE* stream, uint32_t position, const speller* sp) {
  if (!valid_position(sp, position)) return 0;
  write_words_user_dic(stream, sp->user_dics->dics[position]);
  return 1;
}

// Writes nothing when there is no valid current dictionary, and does not report that case.
void write_current_user_dic_speller(FILE* stream, const speller* sp) {
  write_user_dic_speller(stream, sp->user_dics->current, sp);
}

uint32_t count_user_dics_speller(const speller* sp) { return sp->user_dics->count; }

int check_user_dics_speller(const char* word, const speller* sp) {
  // Skips the search when no dictionary is active. The search below is bounded by the context's
  // maxstates less one.
  if (sp->user_dics->nb_active == 0) return 0;
  return accepts_user_dic_set(sp->user_dics, word, sp->context->maxstates - 1u);
}
