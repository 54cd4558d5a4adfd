/*
 * Keeps one entry per language or name and routes a sentence to the thread speller that should
 * correct it. The entries live in parallel vectors, where one position means the same entry in the
 * main spellers, the second spellers and, for language entries, the ids. A record is put together
 * from parts, read from a binary form or loaded from a text configuration, and is released through
 * free_multi_speller. For correction, the language is given or voted for by the words, the speller
 * is looked up, and a thesaurus variation may be placed before the speller's own corrections.
 */
#include "mvspell/multi_speller.h"

#include <algorithm>
#include <cstring>

#include "mvdt/hash_string.h"
#include "mvltk/lang_id.h"
#include "mvltk/language_id.h"
#include "mvspell/cspeller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/speller.h"
#include "mvspell/speller_stack_image.h"
#include "mvspell/thesaurus_speller.h"
#include "mvspell/thread_speller.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

void take(thread_speller* ts) {
  if (ts != nullptr) ref_take(ts->refcount);
}

// Turns the list of ids into a table from id to entry. For languages {3, 5} it has 6 slots:
// index[3] is 0, index[5] is 1 and the others are MV_NONE. Negative ids get no slot, and for a
// repeated id the last entry stays.
void build_index(multi_speller* ms) {
  int32_t top = 0;
  for (int32_t id : ms->languages) top = std::max(top, id);
  ms->index.assign(static_cast<size_t>(top) + 1, MV_NONE);
  for (size_t e = 0; e < ms->languages.size(); ++e)
    if (ms->languages[e] >= 0)
      ms->index[static_cast<size_t>(ms->languages[e])] = static_cast<uint32_t>(e);
}

// Frees with the record's own owner value, so that the owner passed matches the one stored.
multi_speller* refuse(multi_speller* ms) {
  free_multi_speller(ms, ms->owner);
  P_THROWF(MV_ERROR, "Incorrect multi speller file\n");
  return nullptr;
}

}  // namespace

multi_speller* new_multi_speller() { return new multi_speller(); }

multi_speller* new_multi_speller_from_parts(uint32_t n, language_id* identifier,
                                            thread_speller* const* main,
                                            thread_speller* const* second, const int32_t* languages,
                                            tokenizer_o* tokenizer) {
  multi_speller* ms = new_multi_speller();
  ms->count = n;
  ms->language_identifier = identifier;
  if (identifier != nullptr) ref_take(identifier->refcount);
  // A missing array still fills its slot in each round, which keeps the vectors at length n.
  // Without languages each entry gets id 0, the value that correct_multi_speller treats as no
  // language.
  for (uint32_t i = 0; i < n; ++i) {
    ms->spellers.push_back(main != nullptr ? main[i] : nullptr);
    ms->alt_spellers.push_back(second != nullptr ? second[i] : nullptr);
    take(ms->spellers.back());
    take(ms->alt_spellers.back());
    ms->languages.push_back(languages != nullptr ? languages[i] : 0);
  }
  build_index(ms);
  ms->tokenizer = tokenizer;
  if (tokenizer != nullptr) incref_tokenizer_o(tokenizer);
  return ms;
}

void free_multi_speller(multi_speller* ms, int32_t owner) {
  if (ms == nullptr || !ref_release_owned(ms->refcount, ms->owner, owner)) return;
  if (ms->image[0] != 0) {  // made from a memory image
    free_mmap_multi_speller(ms);
    return;
  }
  free_language_id(ms->language_identifier, 0);
  // Thread spellers are released with the caller's owner because set_owner_multi_speller stamps
  // them; it does not stamp the identifier or the tokenizer, which are released with 0.
  for (thread_speller* ts : ms->spellers) free_thread_speller(ts, owner);
  for (thread_speller* ts : ms->alt_spellers) free_thread_speller(ts, owner);
  free_tokenizer_o(ms->tokenizer, 0);
  delete ms;
}

void set_owner_multi_speller(multi_speller* ms, int32_t owner, int force) {
  // Without force, a record that already has an owner is left alone together with its thread
  // spellers.
  if (ms == nullptr || (force == 0 && ms->owner != 0)) return;
  ms->owner = owner;
  for (thread_speller* ts : ms->spellers) set_owner_thread_speller(ts, owner, force);
  for (thread_speller* ts : ms->alt_spellers) set_owner_thread_speller(ts, owner, force);
}

multi_speller* read_multi_speller(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0, n = 0;
  if (!sr_read_u32(&r, &type) || !sr_read_u32(&r, &version)) {
    P_THROWF(MV_ERROR, "Incorrect multi speller file\n");
    return nullptr;
  }
  // A complete form of another type or version is refused silently.
  if (version != 1 && version != 2) return nullptr;
  if (version == 2 && type != MULTI_SPELLER_TYPE) return nullptr;
  multi_speller* ms = new_multi_speller();
  // Every entry takes at least a speller tag, a second-speller tag and a
  // language id.
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 12)) return refuse(ms);
  int ok = 1;
  // A zero result can mean an absent object or a failed read; ok tells the two apart and is tested
  // after the block.
  if (object_follows_stream(stream, &ok)) {
    ms->language_identifier = read_language_id(stream);
    if (ms->language_identifier == nullptr) return refuse(ms);
    ref_take(ms->language_identifier->refcount);
  }
  if (!ok) return refuse(ms);
  for (uint32_t i = 0; i < n; ++i) {
    thread_speller* ts = nullptr;
    // Version 1 stores plain spellers, so each is wrapped in a thread speller to give both
    // versions the same shape in memory.
    if (version == 1) {
      speller* sp = read_speller(stream);
      if (sp != nullptr) ts = new_thread_speller(sp, nullptr);
    } else {
      ts = read_thread_speller(stream);
    }
    if (ts == nullptr) return refuse(ms);
    // The count is taken and the entry stored before the next read, so that a later refusal
    // releases it with the rest of the record.
    take(ts);
    ms->spellers.push_back(ts);
  }
  // The form holds the main spellers first and the second ones after them, hence two loops.
  // Version 1 has no second spellers; null is pushed for each entry so that positions still agree.
  for (uint32_t i = 0; i < n; ++i) {
    thread_speller* ts = nullptr;
    if (version == 2) {
      stream_reader t = make_stream_reader(stream);
      uint32_t tag = 0;
      if (!sr_read_u32(&t, &tag)) return refuse(ms);
      if (tag == THREAD_SPELLER_TYPE) {
        ts = read_thread_speller(stream);
        if (ts == nullptr) return refuse(ms);
        take(ts);
      } else if (tag != MV_NONE) {
        return refuse(ms);
      }
    }
    ms->alt_spellers.push_back(ts);
  }
  stream_reader a = make_stream_reader(stream);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id = 0;
    if (!sr_read_u32(&a, &id)) return refuse(ms);
    ms->languages.push_back(static_cast<int32_t>(id));
  }
  uint32_t m = 0;
  // The count is checked against the 4 bytes each slot takes before the vector is resized to it.
  if (!sr_read_u32(&a, &m) || !sr_check_count(&a, m, 4)) return refuse(ms);
  ms->index.resize(m);
  // A slot must be MV_NONE or name an entry below n, so that it can be used as a position in the
  // vectors.
  for (uint32_t i = 0; i < m; ++i)
    if (!sr_read_u32(&a, &ms->index[i]) || (ms->index[i] != MV_NONE && ms->index[i] >= n))
      return refuse(ms);
  ms->count = n;
  if (object_follows_stream(stream, &ok)) {
    // Unlike the identifier above, the tokenizer is kept without taking a further count;
    // load_multi_speller does the same.
    ms->tokenizer = read_tokenizer_o(stream);
    if (ms->tokenizer == nullptr) return refuse(ms);
  }
  if (!ok) return refuse(ms);
  return ms;
}

// Writes version 2 in the order read_multi_speller expects: identifier, main spellers, second
// spellers, ids, index and tokenizer.
int write_multi_speller(FILE* stream, const multi_speller* ms) {
  // A named entry has no language id and a null main speller, and the form has no place for either
  // case.
  if (ms->by_name != 0 || ms->languages.size() != ms->count) {
    P_THROWF(MV_ERROR, "A multi speller with named entries cannot be written\n");
    return 0;
  }
  write_u32(stream, MULTI_SPELLER_TYPE);
  write_u32(stream, 2);
  write_u32(stream, ms->count);
  if (ms->language_identifier != nullptr) {
    if (!write_language_id(stream, ms->language_identifier)) return 0;
  } else {
    write_u32(stream, MV_NONE);
  }
  // Absence can be marked for a second speller but not for a main one, so a null here fails the
  // write.
  for (uint32_t i = 0; i < ms->count; ++i)
    if (ms->spellers[i] == nullptr || !write_thread_speller(stream, ms->spellers[i])) return 0;
  for (uint32_t i = 0; i < ms->count; ++i) {
    if (ms->alt_spellers[i] == nullptr) {
      write_u32(stream, MV_NONE);
      continue;
    }
    write_u32(stream, THREAD_SPELLER_TYPE);
    if (!write_thread_speller(stream, ms->alt_spellers[i])) return 0;
  }
  for (int32_t id : ms->languages) write_u32(stream, static_cast<uint32_t>(id));
  write_u32(stream, static_cast<uint32_t>(ms->index.size()));
  for (uint32_t e : ms->index) write_u32(stream, e);
  if (ms->tokenizer != nullptr) {
    if (!write_tokenizer_o(ms->tokenizer, stream)) return 0;
  } else {
    write_u32(stream, MV_NONE);
  }
  // Catches failures of the plain write_u32 calls, whose results are not tested above.
  return std::ferror(stream) == 0;
}

multi_speller* load_multi_speller_file(const char* path, int32_t owner) {
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) return nullptr;
  uint32_t first = 0;
  // A file that cannot be opened or has another type gives null without a message from here.
  if (read_two_u32(f.get(), &first) != MULTI_SPELLER_TYPE) return nullptr;
  multi_speller* ms = read_multi_speller(f.get());
  if (ms != nullptr) set_owner_multi_speller(ms, owner, 1);
  return ms;
}

// The map stores the entry's position, so count must equal the length of both vectors on entry.
// The speller goes into alt_spellers with a null in spellers to keep them level. Adding a name
// again redirects the name to the new entry, while the old one stays reachable by number and is
// still released with the record. Setting by_name switches the look-up of the whole record from
// ids to names.
void add_named_speller_multi_speller(multi_speller* ms, const char* name, thread_speller* ts) {
  ms->by_name = 1;
  ms->names[name] = ms->count;
  take(ts);
  ms->alt_spellers.push_back(ts);
  ms->spellers.push_back(nullptr);
  ++ms->count;
}

// Lets each word vote once for each language in its set and returns the first allowed language
// with the top score. Word sets {1, 2}, {2} and {2, 3} give language 2 a score of 3, so 2 is
// returned if allowed. The result is 0 if no language fits, the sentence is empty or allowed is
// null.
int32_t identify_language_multi_speller(const sentence* s, const int32_t* allowed,
                                        const multi_speller* ms) {
  const uint32_t n = token_count_sentence(s);
  if (n == 0 || allowed == nullptr) return 0;
  std::vector<uint32_t> score(LANGUAGE_ID_COUNTERS, 0);
  if (ms->language_identifier != nullptr) {
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t* set = nullptr;
      const char* w = token_text_sentence(s, i);
      if (w == nullptr) continue;
      const uint32_t k = language_set_of_word(ms->language_identifier, w, &set);
      for (uint32_t j = 0; j < k; ++j)
        if (set[j] >= 0 && set[j] < LANGUAGE_ID_COUNTERS) ++score[static_cast<size_t>(set[j])];
    }
  }
  // The maximum is taken over all languages, not just the allowed ones. If a language that is not
  // allowed leads alone, nothing below matches and the result is 0. With no votes the maximum is
  // 0, so the allowed languages tie and their order decides.
  const uint32_t best = *std::max_element(score.begin(), score.end());
  for (const int32_t* p = allowed; *p != LANGUAGE_SET_END; ++p) {
    if (*p < 0 || *p >= LANGUAGE_ID_COUNTERS || score[static_cast<size_t>(*p)] != best) continue;
    // Id 0 is passed over while another allowed id follows, since callers read 0 as "no language".
    if (*p == 0 && p[1] != LANGUAGE_SET_END) continue;
    return *p;
  }
  return 0;
}

thread_speller* find_speller_multi_speller(const multi_speller* ms, int32_t language,
                                           int main_only) {
  // Named records are searched by the language's name, and main_only plays no part because their
  // spellers are all in alt_spellers.
  if (ms->by_name != 0) {
    d_string* name = new_d_string(32);
    if (name == nullptr) return nullptr;
    language_name_of_id(name, language);
    auto it = ms->names.find(std::string(name->buf, static_cast<size_t>(name->length)));
    free_d_string(name);
    return it == ms->names.end() ? nullptr : ms->alt_spellers[it->second];
  }
  // The first entry with the language decides. Its second speller is preferred unless main_only is
  // set; the main one is the fallback.
  for (size_t e = 0; e < ms->languages.size() && e < ms->spellers.size(); ++e) {
    if (ms->languages[e] != language) continue;
    if (main_only == 0 && ms->alt_spellers[e] != nullptr) return ms->alt_spellers[e];
    return ms->spellers[e];
  }
  return nullptr;
}

thread_speller* named_entry_multi_speller(const multi_speller* ms, uint32_t entry) {
  return entry < ms->alt_spellers.size() ? ms->alt_spellers[entry] : nullptr;
}

uint32_t correct_multi_speller(query_spelling* out, const sentence* s, const char* text,
                               const multi_speller* ms, int main_only, int32_t language,
                               const int32_t* allowed, int mode, uint32_t min_length,
                               int phrase_mode, int force, speller_check_context* ctx,
                               query_correction* lattice) {
  thread_speller* ts = nullptr;
  // The mode decides what language means: in mode 2 it is an entry number, in mode 0 it is ignored
  // and the language is identified from the sentence, and otherwise it is a language id.
  if (mode == 2) {
    ts = named_entry_multi_speller(ms, static_cast<uint32_t>(language));
  } else {
    const int32_t id = mode != 0 ? language : identify_language_multi_speller(s, allowed, ms);
    if (id == 0) return 0;
    ts = find_speller_multi_speller(ms, id, main_only);
  }
  if (ts == nullptr) return 0;
  std::string variation;
  uint32_t first = 0, last = 0;
  // Without a thesaurus or a variation the thread speller writes straight into out and its count
  // is returned as it is.
  if (ts->thsrs == nullptr ||
      find_variation_thsrs_speller(&variation, &first, &last, s, ts->thsrs) == 0)
    return correct_tokens_thread_speller(out, s, text, ts, min_length, phrase_mode, force, ctx,
                                         lattice);
  // The variation is correction 0 (its span names its last token itself);
  // the thread speller's corrections follow it, without their costs.
  const uint32_t before = out->nb_corrections;
  add_correction_query_spelling(out, static_cast<int32_t>(first), static_cast<int32_t>(last),
                                static_cast<int32_t>(token_char_start_sentence(s, first)),
                                static_cast<int32_t>(token_char_end_sentence(s, last)), {variation},
                                {});
  // The corrections are collected apart and then copied one by one, which puts them after the
  // variation.
  query_spelling more;
  correct_tokens_thread_speller(&more, s, text, ts, min_length, phrase_mode, force, ctx, lattice);
  for (uint32_t k = 0; k < more.nb_corrections; ++k) {
    std::vector<std::string> suggestions;
    std::string one;
    const auto n = static_cast<uint32_t>(more.nb_suggestions[k]);
    for (uint32_t j = 0; j < n; ++j)
      if (suggestion_query_spelling(&one, k, j, &more) != 0) suggestions.push_back(one);
    // Ranges and spans are stored as pairs: correction 3 has its first value at 6 and its last at
    // 7.
    add_correction_query_spelling(out, more.token_ranges[2 * k], more.token_ranges[2 * k + 1],
                                  more.char_spans[2 * k], more.char_spans[2 * k + 1], suggestions,
                                  {});
  }
  // Counts the variation too, but not the corrections that out held before the call.
  return out->nb_corrections - before;
}

tokenizer_o* get_tokenizer_multi_speller(const multi_speller* ms) { return ms->tokenizer; }

namespace {

std::string trimmed_line(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// One language line: the entry's thread speller (one count), or null.
thread_speller* language_entry(const std::string& value, const std::string& dir, char sep) {
  auto resolve = [&](const std::string& v) { return resolve_path_speller(dir, v, sep); };
  // The value is a list split at commas: the path of the thread speller, then options in any
  // order. "en.bin,DATA2=c.bin" loads en.bin and then takes the missing half from c.bin.
  std::vector<std::string> items;
  size_t a = 0;
  while (true) {
    const size_t b = value.find(',', a);
    items.push_back(value.substr(a, b == std::string::npos ? b : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  thread_speller* ts = load_thread_speller(resolve(items[0]).c_str(), 0);
  if (ts == nullptr) return nullptr;
  // This count passes to the caller, which stores the entry without taking another.
  ref_take(ts->refcount);
  std::string excluded, user, data2;
  // The numbers given to substr are the lengths of the prefixes. An option given twice keeps its
  // last value, and an item with another prefix is passed over.
  for (size_t k = 1; k < items.size(); ++k) {
    const std::string& it = items[k];
    if (it.rfind("EXCLUDED_WORDS=", 0) == 0)
      excluded = resolve(it.substr(15));
    else if (it.rfind("USER_DICTIONARY=", 0) == 0)
      user = resolve(it.substr(16));
    else if (it.rfind("DATA2=", 0) == 0)
      data2 = resolve(it.substr(6));
  }
  bool ok = true;
  if (!data2.empty()) {
    thread_speller* second = load_thread_speller(data2.c_str(), 0);
    if (second == nullptr) {
      ok = false;
    } else {
      // The second file only supplies the half, sp or csp, that the first one lacks. The pointer
      // is moved and then cleared in second, so that freeing second does not release a part now
      // held by ts. If neither case applies, nothing moves.
      if (ts->sp != nullptr && second->csp != nullptr && ts->csp == nullptr) {
        ts->csp = second->csp;
        second->csp = nullptr;
      } else if (ts->csp != nullptr && second->sp != nullptr && ts->sp == nullptr) {
        ts->sp = second->sp;
        second->sp = nullptr;
      }
      free_thread_speller(second, 0);
    }
  }
  if (ok && !excluded.empty()) ok = add_excluded_words_thread_speller(ts, excluded.c_str()) != 0;
  if (ok && !user.empty()) {
    // A negative result raises the message about opening the file; zero also fails the entry, but
    // without a message here.
    const int added = add_user_dic_thread_speller(ts, user.c_str());
    if (added < 0) P_THROWF(MV_ERROR, "Unable to open %s.", user.c_str());
    ok = added > 0;
  }
  if (!ok) {
    free_thread_speller(ts, 0);
    return nullptr;
  }
  return ts;
}

}  // namespace

multi_speller* load_multi_speller(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Cannot open %s.", path);
    return nullptr;
  }
  const std::string p(path);
  // The directory and separator come from the path itself: "conf/ms.txt" gives "conf" and '/',
  // while a bare "ms.txt" gives an empty directory.
  const size_t slash = p.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
  const char sep = slash == std::string::npos ? '/' : p[slash];
  auto resolve = [&](const std::string& v) { return resolve_path_speller(dir, v, sep); };
  multi_speller* ms = new_multi_speller();
  // An error does not stop the loop, so one load can report several bad lines; the record is
  // dropped at the end.
  bool failed = false;
  char buf[4096];
  std::string line;
  while (std::fgets(buf, sizeof buf, f.get()) != nullptr) {
    line += buf;
    // A line longer than the buffer arrives in pieces, which are joined until the line feed or the
    // end of the file. The buffer takes at most 4095 bytes at a time, so a line of 5000 needs two
    // reads.
    if (!line.empty() && line.back() != '\n' && !std::feof(f.get())) continue;
    line = trimmed_line(line);
    const size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) {
      line.clear();
      continue;
    }
    // The split is at the first colon, so the value may contain colons, as in a path with a drive
    // letter.
    const std::string key = line.substr(0, colon), value = line.substr(colon + 1);
    line.clear();
    if (key == "LANGUAGEID") {
      // The new identifier is loaded before the old one is released, so a repeated line replaces
      // it only on success.
      language_id* l = load_language_id(resolve(value).c_str());
      if (l == nullptr) {
        failed = true;
        continue;
      }
      free_language_id(ms->language_identifier, 0);
      ms->language_identifier = l;
      ref_take(l->refcount);
    } else if (key == "TOKENIZER") {
      tokenizer_o* t = load_tokenizer_o(resolve(value).c_str());
      if (t == nullptr) {
        failed = true;
        continue;
      }
      free_tokenizer_o(ms->tokenizer, 0);
      ms->tokenizer = t;
    } else {
      // A key other than the two above is taken as a language name, with id 0 meaning unknown.
      const int32_t id = language_id_of_name(key.c_str());
      if (id == 0) {
        P_THROWF(MV_ERROR, "Unknown language: %s.", key.c_str());
        failed = true;
        continue;
      }
      thread_speller* ts = language_entry(value, dir, sep);
      if (ts == nullptr) {
        failed = true;
        continue;
      }
      // The three vectors grow together to keep positions aligned. The second speller is null
      // because a DATA2 file was already merged into ts.
      ms->spellers.push_back(ts);
      ms->alt_spellers.push_back(nullptr);
      ms->languages.push_back(id);
    }
  }
  // The count and the index are derived once, when the list of entries is complete.
  ms->count = static_cast<uint32_t>(ms->spellers.size());
  build_index(ms);
  if (failed) {
    free_multi_speller(ms, 0);
    return nullptr;
  }
  // Only a complete record reaches this point; it and its thread spellers are then stamped with
  // owner 1, replacing an owner set earlier.
  set_owner_multi_speller(ms, 1, 1);
  return ms;
}
