/*
 * Bundles the dictionaries, tagger and helper tables of one language into a counted record, stores
 * and loads it, and expands a word into the related forms whose tags are wanted. A word is
 * normalised first, then answered from the user table, else from the analysis dictionary and the
 * forms dictionary, else as a compound or as itself. Wanted tags come from the package's own
 * prefixes and from an optional context that holds prefixes for several languages. The work record
 * carries the buffers that these lookups overwrite, so concurrent calls need separate ones. Set
 * the case semantic before loading user entries, because their keys are normalised with it.
 */
#include "mvtcat/catrules/language_pkg.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvcl/clmatcher.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvltk/lang_id.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr uint32_t kAbsent = 100000000;
constexpr uint32_t kTaggerMarker = 430238;
// Shared by the forms and the analysis dictionary, as the next marker is shared by both patterns,
// so only the position in the file tells which member follows.
constexpr uint32_t kMdicMarker = 90532;
constexpr uint32_t kFsoMarker = 543;
constexpr uint32_t kSemanticMarker = 230983;
constexpr uint32_t kClassesMarker = 3402938;
constexpr uint32_t kUserMarker = 2987832;

// Words are stored in the machine's own byte order, four bytes each.
bool read_word(FILE* f, uint32_t* v) { return fread(v, 4, 1, f) == 1; }
bool write_word(FILE* f, uint32_t v) { return fwrite(&v, 4, 1, f) == 1; }

// Reads a marker word; true when it announces the member (false for an
// absent member or the end of the data, *ok false at the end).
bool member_follows(FILE* f, uint32_t marker, bool* ok) {
  uint32_t w = 0;
  if (!read_word(f, &w)) {
    *ok = false;
    return false;
  }
  // The word is consumed either way, and any value other than the marker counts as absent, not
  // just kAbsent.
  return w == marker;
}

// Prefixes "Noun...", "Verb...", "Adjectives..." are stored as N, V, A.
std::string prefix_of(const std::string& item) {
  // Only the start is compared, so "Nouns" becomes "N" as well, while "Adj" is too short for the
  // third test and stays as it is. Short or empty items simply compare unequal.
  if (item.compare(0, 4, "Noun") == 0) return "N";
  if (item.compare(0, 4, "Verb") == 0) return "V";
  if (item.compare(0, 10, "Adjectives") == 0) return "A";
  return item;
}

// The items of a comma-separated list, blanks and tabs after each comma
// skipped.
std::vector<std::string> split_prefixes(const char* text) {
  // "Noun, Verb,X" gives N, V and X. An empty text or a trailing comma gives an empty item, and
  // tag_matches_prefix lets an empty prefix match every tag. Blanks before the first item are
  // kept, so callers skip those themselves.
  std::vector<std::string> items;
  std::string cur;
  for (const char* p = text;; p++) {
    if (*p == ',' || *p == 0) {
      items.push_back(prefix_of(cur));
      cur.clear();
      if (*p == 0) break;
      while (p[1] == ' ' || p[1] == '\t') p++;
    } else {
      cur.push_back(*p);
    }
  }
  return items;
}

bool tag_matches_prefix(const char* tag, const char* prefix) {
  if (strncmp(tag, prefix, strlen(prefix)) == 0) return true;
  // The second chance compares first letters only, with the prefix's letter in lower case: "Npl"
  // accepts "Npl" and also "nx", but not "N". The cast keeps tolower within its valid range for
  // bytes above 127.
  return prefix[0] != 0 &&
         tag[0] == static_cast<char>(tolower(static_cast<unsigned char>(prefix[0])));
}

case_semantic* semantic_of(const language_pkg* p) {
  // The package's own case semantic goes before the one of the tagger's tokenizer; null means that
  // neither exists, and callers have to cope with it.
  if (p->semantic != nullptr) return p->semantic;
  if (p->tagger != nullptr) {
    tokenizer_o* t = tokenizer_wtagger(p->tagger);
    if (t != nullptr && t->get_case_semantic != nullptr) return t->get_case_semantic(t);
  }
  return nullptr;
}

const mdic* dictionary_of(const language_pkg* p) {
  if (p->analysis != nullptr) return p->analysis;
  if (p->tagger != nullptr && p->tagger->wdic != nullptr) return p->tagger->wdic->mdic;
  return nullptr;
}

char separator_of(const mdic* d) { return d->morpho != nullptr ? d->morpho->separator : ','; }

std::vector<std::string> split_at(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop runs one step past the last character so that the end closes the final piece. The
  // result is never empty: "" gives one empty piece, and "a,,b" gives three.
  for (size_t i = 0; i <= text.size(); i++)
    if (i == text.size() || text[i] == separator) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

std::string normalise(const language_pkg* p, const char* word) {
  case_semantic* cs = semantic_of(p);
  // Without an accent table the word is used as written, both for lookups and for user table keys,
  // so the two still agree.
  if (cs == nullptr || cs->accents == nullptr) return word;
  std::string out(strlen(word) + 1, '\0');
  map_case_chars(out.data(), word, cs->accents);
  // The mapped text may be shorter than the word, so the string is cut at the NUL the mapping
  // wrote.
  out.resize(strlen(out.c_str()));
  return out;
}

bool accepted(const std::string& tag, language_pkg_context* context, const language_pkg* p) {
  // A context can only widen the choice: when it rejects the tag, the package's own prefixes are
  // still tried. With neither a matching context nor prefixes, no tag is accepted.
  if (context != nullptr && match_tag_language_pkg_context(tag.c_str(), p->language_id, context))
    return true;
  for (int32_t i = 0; i < p->prefix_count; i++) {
    const char* prefix =
        get_d_string(p->prefixes) + get_d_int(p->prefix_offsets, static_cast<uint32_t>(i));
    if (tag_matches_prefix(tag.c_str(), prefix)) return true;
  }
  return false;
}

// The ids of the term tags in the tagger's tag alphabet: "A" (or "Adj"
// when the alphabet has no "A"), "N", "Npl" and "PN", MV_NONE for a tag the
// alphabet lacks; all 0 without a tagger.
void set_tag_ids(language_pkg* p) {
  // Zeroed first, so a package without a tagger keeps 0. The ids are not stored in the file, so
  // each way of making a package calls this once its tagger is in place.
  p->adjective_tag = p->noun_tag = p->plural_noun_tag = p->proper_noun_tag = 0;
  if (p->tagger == nullptr) return;
  alph_o* a = nullptr;
  if (p->tagger->wdic != nullptr && p->tagger->wdic->mrph_dic != nullptr)
    a = p->tagger->wdic->mrph_dic->alphabet;
  auto id = [a](const char* tag) {
    return static_cast<int32_t>(a != nullptr ? find_alph_o(a, tag) : MV_NONE);
  };
  p->adjective_tag = id("A");
  if (p->adjective_tag == static_cast<int32_t>(MV_NONE)) p->adjective_tag = id("Adj");
  p->noun_tag = id("N");
  p->plural_noun_tag = id("Npl");
  p->proper_noun_tag = id("PN");
}

void set_list(d_string* out, const std::vector<std::string>& items) {
  // Each item is followed by a NUL, so the items can be walked one after another; the number of
  // items travels separately, as the return value of the caller.
  std::string bytes;
  for (const std::string& s : items) {
    bytes += s;
    bytes.push_back(0);
  }
  set_bytes_d_string(out, bytes.data(), bytes.size());
}

}  // namespace

// ---- records ----

language_pkg* new_language_pkg() {
  return static_cast<language_pkg*>(mem_calloc(sizeof(language_pkg)));
}

void free_language_pkg(language_pkg* p, int32_t owner) {
  // Nothing below runs unless ref_release_owned allows it. The null tests let a partly read
  // package be released the same way as a complete one.
  if (p == nullptr || !ref_release_owned(p->refcount, p->owner, owner)) return;
  if (p->tagger != nullptr) free_wtagger(p->tagger, 0);
  if (p->forms != nullptr) free_mdic(p->forms, 0);
  if (p->analysis != nullptr) free_mdic(p->analysis, 0);
  if (p->pattern1 != nullptr) free_fso(p->pattern1);
  if (p->pattern2 != nullptr) free_fso(p->pattern2);
  if (p->semantic != nullptr) free_case_semantic(p->semantic, 0);
  if (p->classes != nullptr) free_clmatcher(p->classes, 0);
  if (p->user_table != nullptr) free_static_hash_string(p->user_table, 0);
  if (p->prefix_offsets != nullptr) free_d_int(p->prefix_offsets);
  if (p->prefixes != nullptr) free_d_string(p->prefixes);
  mem_free(p);
}

// The layout grows with the version: 2 starts with a tagger that has no marker, 3 gives it one and
// adds the analysis dictionary, 4 the case semantic, 5 the classes and 6 the user table. The
// language id always sits between the dictionaries and the patterns.
language_pkg* read_language_pkg(FILE* f) {
  uint32_t type = 0, version = 0;
  if (!read_word(f, &type) || type != LANGUAGE_PKG_TYPE) return nullptr;
  if (!read_word(f, &version)) return nullptr;
  if (version < 2 || version > 6) {
    P_THROWF(0, "Unknown file version (%u)\n", version);
    return nullptr;
  }
  owner_ptr<language_pkg, free_language_pkg> p(new_language_pkg());
  if (!p) return nullptr;
  p->version = static_cast<int32_t>(version);
  bool ok = true;
  // A member announced by its marker must read; any failure refuses the
  // whole record.
  auto member = [&](uint32_t marker, auto reader) {
    decltype(reader()) m = nullptr;
    // Once `ok` is false the remaining calls read nothing and give null, so the sequence below
    // needs no test after each member.
    if (ok && member_follows(f, marker, &ok)) {
      m = reader();
      if (m == nullptr) ok = false;
    }
    return m;
  };
  if (version == 2) {
    p->tagger = read_wtagger(f);
    if (p->tagger == nullptr) return nullptr;
  } else {
    p->tagger = member(kTaggerMarker, [&] { return read_wtagger(f); });
  }
  if (p->tagger != nullptr) p->tagger->refcount++;
  auto hold = [](auto* m) {
    if (m != nullptr) m->refcount++;
    return m;
  };
  p->forms = member(kMdicMarker, [&] { return read_mdic(f); });
  if (version >= 3) p->analysis = member(kMdicMarker, [&] { return read_mdic(f); });
  if (ok) ok = read_word(f, &p->language_id);
  p->pattern1 = member(kFsoMarker, [&] { return read_fsobject(f); });
  p->pattern2 = member(kFsoMarker, [&] { return read_fsobject(f); });
  if (version >= 4) p->semantic = member(kSemanticMarker, [&] { return read_case_semantic(f); });
  if (version >= 5) p->classes = member(kClassesMarker, [&] { return read_clmatcher(f); });
  if (version >= 6) p->user_table = member(kUserMarker, [&] { return read_static_hash_string(f); });
  // The counts are taken before `ok` is tested, so a refused package is released with the same
  // holds as an accepted one. The user table gets no count here, just as add_user_language_pkg
  // stores its table without one.
  hold(p->forms);
  hold(p->analysis);
  hold(p->pattern1);
  hold(p->pattern2);
  hold(p->semantic);
  hold(p->classes);
  if (!ok) return nullptr;
  set_tag_ids(p.get());
  return p.release();
}

// Makes a package from a file that holds just a tagger, optionally followed by a forms dictionary.
language_pkg* read_tagger_language_pkg(FILE* f) {
  wtagger* t = read_wtagger(f);
  if (t == nullptr) return nullptr;
  owner_ptr<language_pkg, free_language_pkg> p(new_language_pkg());
  if (!p) {
    free_wtagger(t, 0);
    return nullptr;
  }
  t->refcount++;
  p->tagger = t;
  uint32_t w = 0;
  // The dictionary is optional: the end of the data, another word or a refused dictionary leaves
  // `forms` null, and the package is still returned.
  if (read_word(f, &w) && w == kMdicMarker) p->forms = read_mdic(f);
  p->version = 1;
  p->language_id = 2;
  set_tag_ids(p.get());
  return p.release();
}

language_pkg* load_language_pkg(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    P_THROWF(0, "%s: cannot open file\n", path);
    return nullptr;
  }
  uint32_t words[2] = {0, 0};
  language_pkg* p = nullptr;
  // A package file has two header words, the second equal to the record type, and
  // read_language_pkg then reads the type once more as the start of the record. In other files
  // these words already belong to the tagger, hence the rewind.
  if (fread(words, 4, 2, f) == 2 && words[1] == LANGUAGE_PKG_TYPE) {
    p = read_language_pkg(f);
  } else {
    rewind(f);
    p = read_tagger_language_pkg(f);
  }
  fclose_file(f);
  return p;
}

// Writes the current version whatever version was read, beginning at the record's type word and
// not at the two header words that load_language_pkg consumes. Tag prefixes are not stored, so
// they have to be set again after loading.
int write_language_pkg(FILE* f, const language_pkg* p) {
  bool ok = write_word(f, LANGUAGE_PKG_TYPE) && write_word(f, LANGUAGE_PKG_VERSION);
  auto member = [&](const void* m, uint32_t marker, auto writer) {
    // After a failed write the later members are skipped, so nothing follows a broken one.
    if (!ok) return;
    if (m == nullptr)
      ok = write_word(f, kAbsent);
    else
      ok = write_word(f, marker) && writer() != 0;
  };
  member(p->tagger, kTaggerMarker, [&] { return write_wtagger(f, p->tagger); });
  member(p->forms, kMdicMarker, [&] { return write_mdic(f, p->forms); });
  member(p->analysis, kMdicMarker, [&] { return write_mdic(f, p->analysis); });
  ok = ok && write_word(f, p->language_id);
  member(p->pattern1, kFsoMarker, [&] { return FSO_write(p->pattern1, f); });
  member(p->pattern2, kFsoMarker, [&] { return FSO_write(p->pattern2, f); });
  member(p->semantic, kSemanticMarker, [&] { return write_case_semantic(f, p->semantic); });
  member(p->classes, kClassesMarker, [&] { return write_clmatcher(f, p->classes); });
  member(p->user_table, kUserMarker, [&] { return write_static_hash_string(f, p->user_table); });
  return ok && !ferror(f) ? 1 : 0;
}

// Takes one count on each object it keeps; the caller's own references stay the caller's to
// release.
language_pkg* build_language_pkg(wtagger* tagger, mdic* forms, mdic* analysis, uint32_t language_id,
                                 FSOBJECT* pattern1, FSOBJECT* pattern2, case_semantic* semantic,
                                 clmatcher* classes) {
  language_pkg* p = new_language_pkg();
  if (p == nullptr) return nullptr;
  p->language_id = language_id;
  // The tagger is shared: it is held as given, never changed; the analysis
  // dictionary stays the package's own and answers before the tagger's.
  if (tagger != nullptr) {
    tagger->refcount++;
    p->tagger = tagger;
    // The patterns are taken only together with a tagger; without one they are ignored and their
    // counts stay as they were.
    if (pattern1 != nullptr) {
      pattern1->refcount++;
      p->pattern1 = pattern1;
    }
    if (pattern2 != nullptr) {
      pattern2->refcount++;
      p->pattern2 = pattern2;
    }
  }
  if (analysis != nullptr) {
    analysis->refcount++;
    p->analysis = analysis;
  }
  if (forms != nullptr) {
    forms->refcount++;
    p->forms = forms;
  }
  if (semantic != nullptr) {
    semantic->refcount++;
    p->semantic = semantic;
  }
  if (classes != nullptr) {
    classes->refcount++;
    p->classes = classes;
  }
  set_tag_ids(p);
  return p;
}

language_pkg* build_short_language_pkg(wtagger* tagger, mdic* forms, mdic* analysis) {
  return build_language_pkg(tagger, forms, analysis, 0, nullptr, nullptr, nullptr, nullptr);
}

// Replaces the earlier list. The prefixes lie in one buffer, each ended by a NUL, with an offset
// for each: "Noun, Verb" is stored as N and V at offsets 0 and 2 with a count of 2. Offsets left
// from a longer list are harmless, as `accepted` stops at the count.
int set_tag_prefixes_language_pkg(language_pkg* p, const char* list) {
  if (p->prefix_offsets == nullptr) p->prefix_offsets = new_d_int(10);
  if (p->prefixes == nullptr) p->prefixes = new_d_string(100);
  if (p->prefix_offsets == nullptr || p->prefixes == nullptr) return 0;
  std::vector<std::string> items = split_prefixes(list);
  std::string bytes;
  for (size_t i = 0; i < items.size(); i++) {
    set_d_int(p->prefix_offsets, static_cast<uint32_t>(i), static_cast<int32_t>(bytes.size()));
    bytes += items[i];
    bytes.push_back(0);
  }
  set_bytes_d_string(p->prefixes, bytes.data(), bytes.size());
  p->prefix_count = static_cast<int32_t>(items.size());
  return 1;
}

// Each line "car:auto,vehicle" makes one group, "car,auto,vehicle", stored under all three words,
// so that looking up one of them returns the whole group. Items are not trimmed: a blank after a
// comma belongs to the word.
int add_user_language_pkg(language_pkg* p, const char* path) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(path, "add_user_language_pkg", &lines)) return 0;
  std::unique_ptr<hash_string, free_fn<free_hash_string>> table(new_hash_string(1237, 1));
  if (!table) return 0;
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    size_t colon = line.find(':');
    // Lines without a colon, or with nothing behind it, define no group and are passed over.
    if (colon == std::string::npos || colon + 1 >= line.size()) continue;
    std::string head = line.substr(0, colon);
    std::vector<std::string> items = split_at(line.substr(colon + 1), ',');
    std::string joined = head;
    for (const std::string& item : items) joined += "," + item;
    // Keys are stored as analyses look them up: normalised.
    set_value_hash_string(table.get(), normalise(p, head.c_str()).c_str(), joined.c_str());
    for (const std::string& item : items)
      set_value_hash_string(table.get(), normalise(p, item.c_str()).c_str(), joined.c_str());
  }
  static_hash_string* s = hash_string_to_static(table.get());
  if (s == nullptr) return 0;
  // The new table takes the place of the old one, so entries of an earlier call are gone. The old
  // table is released only once the new one exists; a failure before that leaves the package as it
  // was.
  if (p->user_table != nullptr) free_static_hash_string(p->user_table, 0);
  p->user_table = s;
  return 1;
}

// ---- work and analysis ----

void language_name_language_pkg(d_string* destination, const language_pkg* p) {
  language_name_of_id(destination, static_cast<int32_t>(p->language_id));
}

language_pkg_work* new_language_pkg_work() {
  // Made with new, unlike the records from mem_calloc, because it holds a std::string whose
  // constructor has to run; the release uses delete for the same reason.
  auto* w = new language_pkg_work();
  w->answer = new_d_string(256);
  w->forms = new_d_string(256);
  w->lookup = new_mdic_context();
  w->parts = new_d_string(64);
  w->part_readings = new_d_string(64);
  if (w->answer == nullptr || w->forms == nullptr || w->lookup == nullptr || w->parts == nullptr ||
      w->part_readings == nullptr) {
    free_language_pkg_work(w, nullptr);
    return nullptr;
  }
  return w;
}

void free_language_pkg_work(language_pkg_work* w, const language_pkg* /*package*/) {
  if (w == nullptr) return;
  if (w->refcount >= 2) {
    w->refcount--;
    return;
  }
  if (w->answer != nullptr) free_d_string(w->answer);
  if (w->forms != nullptr) free_d_string(w->forms);
  if (w->lookup != nullptr) free_mdic_context(w->lookup, 0);
  if (w->parts != nullptr) free_d_string(w->parts);
  if (w->part_readings != nullptr) free_d_string(w->part_readings);
  delete w;
}

namespace {

// A word the dictionary does not know, split into parts that it knows: the
// earlier parts (their text before ':') joined make a prefix, and the forms
// of each accepted lemma of the last part, behind that prefix, are written
// into out; each accepted lemma replaces what an earlier one wrote, and
// *count is the number written for the last accepted one (0 when none is
// accepted). False when the dictionary allows no compounds, the word has
// fewer than two parts or the last part has no analysis.
bool compound_forms(d_string* out, uint32_t* count, language_pkg_context* context,
                    const language_pkg* p, const mdic* d, language_pkg_work* w) {
  if (d->compounds == 0) return false;
  const uint32_t n =
      analyse_compound_mdic(w->parts, w->part_readings, w->normalised.c_str(), d, w->lookup, 0);
  if (n < 2) return false;
  std::string prefix;
  const char* part = get_d_string(w->parts);
  // The parts lie one after another, each ended by a NUL, and the loop stops before the last so
  // that `part` is left pointing at it.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const char* colon = std::strchr(part, ':');
    prefix.append(part, colon != nullptr ? static_cast<size_t>(colon - part) : std::strlen(part));
    part += std::strlen(part) + 1;
  }
  const std::string last = part;
  // False sends the caller on to its fallback, in which the word stands for itself.
  if (lookup_word_mdic(w->answer, last.c_str(), d) == 0) return false;
  *count = 0;
  for (const std::string& a : split_at(get_d_string(w->answer), separator_of(d))) {
    const size_t colon = a.find(':');
    if (colon == std::string::npos || !accepted(a.substr(colon + 1), context, p)) continue;
    // With the prefix "sonnen" and the forms "uhr,uhren" this gives "sonnenuhr" and "sonnenuhren".
    // The part readings are no longer needed at this point, so their buffer serves as scratch for
    // the lookup.
    std::vector<std::string> forms;
    if (p->forms != nullptr && lookup_lemmas_mdic(w->forms, a.substr(0, colon).c_str(), p->forms,
                                                  ',', w->part_readings) > 0)
      for (const std::string& f : split_at(get_d_string(w->forms), ','))
        if (!f.empty()) forms.push_back(prefix + f);
    set_list(out, forms);
    *count = static_cast<uint32_t>(forms.size());
  }
  // The result is still true: the word was recognised as a compound, so the caller reports no
  // forms instead of falling back to the word itself.
  if (*count == 0) clear_d_string(out);
  return true;
}

}  // namespace

uint32_t analyze_word_language_pkg(d_string* out, const char* word, language_pkg_context* context,
                                   const language_pkg* p, language_pkg_work* w) {
  clear_d_string(out);
  case_semantic* cs = semantic_of(p);
  // Kept in the work record because compound_forms splits this spelling and not the one passed in.
  w->normalised = normalise(p, word);
  // User entries win over the dictionaries. They are returned without a tag test, and they work
  // even for a package that has no case semantic, since that is tested only afterwards.
  if (p->user_table != nullptr &&
      get_value_static_hash_string(w->answer, w->normalised.c_str(), p->user_table) != kAbsent &&
      find_static_hash_string(w->normalised.c_str(), p->user_table) != kAbsent) {
    std::vector<std::string> items = split_at(get_d_string(w->answer), ',');
    set_list(out, items);
    return static_cast<uint32_t>(items.size());
  }
  if (cs == nullptr) return 0;
  const mdic* d = dictionary_of(p);
  if (d == nullptr || lookup_word_mdic(w->answer, w->normalised.c_str(), d) == 0) {
    // No analysis: a compound stands for the forms of its last part; any
    // other word for itself.
    uint32_t n = 0;
    // A count of 0 is a final answer here as well: a compound without accepted forms does not fall
    // through to the word.
    if (d != nullptr && compound_forms(out, &n, context, p, d, w)) return n;
    set_list(out, {w->normalised});
    return 1;
  }
  std::vector<std::string> analyses = split_at(get_d_string(w->answer), separator_of(d));
  std::vector<std::string> forms;
  for (const std::string& a : analyses) {
    size_t colon = a.find(':');
    // The first piece without a colon ends the analyses, whereas among the forms below such a
    // piece is merely passed over.
    if (colon == std::string::npos) break;
    // Tags are tested twice, here for the analysis and below for each form. If only N is wanted,
    // "run:V" is skipped here, while "run:N" is looked up and yields "runs:N" but not "running:V".
    if (!accepted(a.substr(colon + 1), context, p) || p->forms == nullptr) continue;
    std::string lemma = a.substr(0, colon);
    if (lookup_word_mdic(w->forms, lemma.c_str(), p->forms) == 0) continue;
    for (const std::string& entry : split_at(get_d_string(w->forms), ',')) {
      size_t c = entry.find(':');
      if (c == std::string::npos || !accepted(entry.substr(c + 1), context, p)) continue;
      std::string form = entry.substr(0, c);
      // Several analyses often share a lemma and so bring the same forms again; each is kept once,
      // at its first appearance.
      bool seen = false;
      for (const std::string& f : forms) seen = seen || f == form;
      if (!seen) forms.push_back(form);
    }
  }
  // A known word with no accepted form gives an empty list and 0, unlike an unknown one, which
  // stands for itself.
  set_list(out, forms);
  return static_cast<uint32_t>(forms.size());
}

// Returns the raw analyses: the word is looked up as given, without normalising, user table or tag
// test. The pieces in `out` are each ended by a NUL, so they must be walked by the returned count
// and not read as one C string.
uint32_t lookup_word_language_pkg(std::string* out, const char* word, const language_pkg* p,
                                  language_pkg_work* w) {
  out->clear();
  const mdic* d = dictionary_of(p);
  if (d == nullptr || lookup_word_mdic(w->answer, word, d) == 0) return 0;
  std::vector<std::string> analyses = split_at(get_d_string(w->answer), separator_of(d));
  for (const std::string& a : analyses) {
    *out += a;
    out->push_back(0);
  }
  return static_cast<uint32_t>(analyses.size());
}

// ---- text context ----

language_pkg_context* new_language_pkg_context() {
  auto* c = static_cast<language_pkg_context*>(mem_calloc(sizeof(language_pkg_context)));
  if (c == nullptr) return nullptr;
  // The first arrays run in parallel, one entry per language in order of loading, and the index
  // maps a language id to that position. Each language then owns a run of entries in
  // prefix_offsets.
  c->language_ids = new_d_int(10);
  c->language_index = new_hash_long(31);
  c->prefix_counts = new_d_int(10);
  c->first_prefix = new_d_int(10);
  c->prefix_offsets = new_d_int(10);
  c->prefixes = new_d_string(100);
  if (c->language_ids == nullptr || c->language_index == nullptr || c->prefix_counts == nullptr ||
      c->first_prefix == nullptr || c->prefix_offsets == nullptr || c->prefixes == nullptr) {
    free_language_pkg_context(c, 0);
    return nullptr;
  }
  return c;
}

void free_language_pkg_context(language_pkg_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  if (c->language_ids != nullptr) free_d_int(c->language_ids);
  if (c->language_index != nullptr) free_hash_long(c->language_index);
  if (c->prefix_counts != nullptr) free_d_int(c->prefix_counts);
  if (c->first_prefix != nullptr) free_d_int(c->first_prefix);
  if (c->prefix_offsets != nullptr) free_d_int(c->prefix_offsets);
  if (c->prefixes != nullptr) free_d_string(c->prefixes);
  mem_free(c);
}

language_pkg_context* load_txt_language_pkg_context(const char* path) {
  language_pkg_context* c = new_language_pkg_context();
  if (c == nullptr) return nullptr;
  std::vector<std::string> lines;
  // An unreadable file gives an empty context, not null, and an empty context matches no tag; null
  // is returned only when the context itself could not be made.
  if (!catmatch::read_lines(path, "load_txt_language_pkg_context", &lines)) return c;
  std::string bytes;
  uint32_t total = 0;
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    int32_t id = language_id_of_name(line.substr(0, colon).c_str());
    // A name that yields id 0 is skipped with its whole line, so it takes no position.
    if (id == 0) continue;
    size_t i = colon + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    auto index = static_cast<uint32_t>(c->language_count);
    set_d_int(c->language_ids, index, id);
    add_hash_long(c->language_index, static_cast<uint32_t>(id), index);
    // The language's run starts where the previous one ended. "english: Noun, Verb" followed by
    // "french: Adjectives" gives first entries 0 and 2, counts 2 and 1, and byte offsets 0, 2 and
    // 4.
    set_d_int(c->first_prefix, index, static_cast<int32_t>(total));
    std::vector<std::string> items;
    // The test keeps an empty list empty. split_prefixes would turn it into one empty prefix,
    // which matches every tag, whereas a language with no prefixes should match none.
    if (i < line.size()) items = split_prefixes(line.c_str() + i);
    for (const std::string& item : items) {
      set_d_int(c->prefix_offsets, total++, static_cast<int32_t>(bytes.size()));
      bytes += item;
      bytes.push_back(0);
    }
    set_d_int(c->prefix_counts, index, static_cast<int32_t>(items.size()));
    c->language_count++;
  }
  // Stored once at the end, when the offsets collected above all refer to the finished buffer.
  set_bytes_d_string(c->prefixes, bytes.data(), bytes.size());
  return c;
}

int match_tag_language_pkg_context(const char* tag, uint32_t language_id,
                                   const language_pkg_context* c) {
  uint32_t index = find_hash_long(language_id, c->language_index);
  // A language outside the context matches nothing, even when the filter is on.
  if (index == kAbsent) return 0;
  // The filter replaces the prefix lists: only the tag's first letter counts, compared with its
  // case.
  if (c->filter) return tag[0] == c->filter_letter ? 1 : 0;
  int32_t n = get_d_int(c->prefix_counts, index);
  int32_t first = get_d_int(c->first_prefix, index);
  for (int32_t k = 0; k < n; k++) {
    const char* prefix =
        get_d_string(c->prefixes) + get_d_int(c->prefix_offsets, static_cast<uint32_t>(first + k));
    if (tag_matches_prefix(tag, prefix)) return 1;
  }
  return 0;
}

void display_language_pkg_context(FILE* stream, const language_pkg_context* c) {
  fprintf(stream, "LANGUAGE_PKG_CONTEXT\n");
  fprintf(stream, "Nb languages: %d\n", c->language_count);
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(32));
  for (int32_t i = 0; i < c->language_count; i++) {
    auto index = static_cast<uint32_t>(i);
    language_name_of_id(name.get(), get_d_int(c->language_ids, index));
    int32_t n = get_d_int(c->prefix_counts, index);
    fprintf(stream, "[%d: %s] %d tag prefixes:", i, get_d_string(name.get()), n);
    int32_t first = get_d_int(c->first_prefix, index);
    for (int32_t k = 0; k < n; k++)
      fprintf(stream, " %s",
              get_d_string(c->prefixes) +
                  get_d_int(c->prefix_offsets, static_cast<uint32_t>(first + k)));
    fprintf(stream, "\n");
  }
}

void print_language_pkg_context(const language_pkg_context* c) {
  // Through the diagnostic route: library code writes to no stream of its
  // own.
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (f == nullptr) return;
  display_language_pkg_context(f, c);
  // The memory stream guarantees its text and size only after a flush or close, so it is closed
  // before the text is read.
  if (fclose_file(f) == 0 && text != nullptr) p_diag("%s", text);
  // The buffer was allocated by the C library for the stream and belongs to the caller, hence free
  // and not mem_free; it is released even when the close failed.
  free(text);
}
