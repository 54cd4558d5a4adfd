// Index descriptions from server options, the remote-server
// configuration, the listed-prefix opener and the prefix list.
#include "mvix/proto/vix_index_spec.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>

#include "mvdt/string_pair_table.h"
#include "mvix/search/query_correction.h"
#include "mvix/search/query_phrases.h"
#include "mvix/search/result_set.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_serialized.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"

namespace {

// Builds a description of which index to open and how, and later opens indexes by it.
// read_options_vix_index_spec creates a description and fills it from the option table, loading
// the query mapping, phrase matchers and dictionary on the way. open_listed_index_vix then checks
// a requested prefix against that description, loads the index and passes it to
// attach_query_services_vix_index_spec for the mapping, matchers and speller. The description owns
// its dictionary reference and its mapping, so both are taken aside and released whenever it is
// reset. The prefix list at the end is a separate small container.
void init(vix_index_spec* s) {
  vix_alph* held = s->dictionary;
  query_mapping* mapping = s->mapping;
  *s = vix_index_spec{};
  if (held != nullptr) release_vix_alph(held, 0);
  free_query_mapping(mapping, 0);
  s->load_postings = 1;
  s->ccd_mapped = 1;
  s->load_expander = 1;
}

// Blank-separated words of text after its first word.
std::vector<std::string> words_after_first(const char* text) {
  // Every blank starts a word, so two blanks in a row give an empty entry: "2 a  b" yields "a", ""
  // and "b".
  std::vector<std::string> out;
  const char* p = text;
  while (*p != '\0' && *p != ' ') ++p;
  while (*p == ' ') {
    ++p;
    const char* start = p;
    while (*p != '\0' && *p != ' ') ++p;
    out.emplace_back(start, static_cast<size_t>(p - start));
  }
  return out;
}

// Counted list: the decimal count at the start, then the words; fewer
// words than the count give empty entries.
std::vector<std::string> counted_words(const char* text, size_t per_entry) {
  // A negative or unreadable count becomes 0 and gives an empty list.
  const long n = std::max(0L, std::strtol(text, nullptr, 10));
  std::vector<std::string> words = words_after_first(text);
  // The cap of 100000 entries bounds what resize allocates when the count in the text is huge.
  // Surplus words are dropped as well: "1 a b" with one word per entry keeps only "a".
  const size_t want = static_cast<size_t>(std::min(n, 100000L)) * per_entry;
  words.resize(want);
  return words;
}

// The -phrase_recognizer entries of the options ("number_of_phrase_recognizers"
// and per entry "phrase_recognizer_language_K" and "phrase_recognizer_filename_K"),
// their matchers loaded.
void read_phrase_recognizers(vix_index_spec* s, const string_pair_table* options) {
  const char* v = string_pair_lookup("number_of_phrase_recognizers", options);
  if (v == nullptr) return;
  // Entries are numbered from 0, and at most 1000 are looked up whatever the option says.
  const long n = std::min(std::max(0L, std::strtol(v, nullptr, 10)), 1000L);
  for (long k = 0; k < n; ++k) {
    const std::string tail = std::to_string(k);
    const char* language =
        string_pair_lookup(("phrase_recognizer_language_" + tail).c_str(), options);
    const char* file = string_pair_lookup(("phrase_recognizer_filename_" + tail).c_str(), options);
    // An entry lacking either half is skipped whole, which keeps phrase_languages and phrase_files
    // the same length and matched by position. With a count of 3 and no file for entry 1, entries
    // 0 and 2 land in slots 0 and 1.
    if (language == nullptr || file == nullptr) continue;
    s->phrase_languages.emplace_back(language);
    s->phrase_files.emplace_back(file);
  }
  if (s->phrase_files.empty()) return;
  // A failed load is not raised here. It shows as null phrases beside a non-empty phrase_files,
  // which attach_query_services_vix_index_spec tests when an index is opened.
  s->phrases = load_vix_phrase_matchers(s->phrase_languages, s->phrase_files, &s->phrase_failed);
}

// The phrase matchers to an index and to every part of a composite, each
// of which reads the request again against itself.
void give_phrases(vix* index, const std::shared_ptr<const vix_phrase_matchers>& phrases) {
  // The pointer is stored even when it is null, so a description without recognizers clears
  // whatever the index held.
  index->phrases = phrases;
  for (vix* part : index->parts)
    if (part != nullptr) give_phrases(part, phrases);
}

}  // namespace

vix_index_spec* new_vix_index_spec() {
  auto* s = new (std::nothrow) vix_index_spec{};
  if (s == nullptr) {
    // p_throw can come back when the handler returns, so the null result still has to be handled
    // by the caller.
    p_throw(MV_MEMORY, "can't allocate an index description");
    return nullptr;
  }
  init(s);
  return s;
}

// Indexes given the mapping by attach_query_services_vix_index_spec keep a bare pointer to it, so
// none of them may use it after this call. The second argument is ignored.
void free_vix_index_spec(vix_index_spec* s, int32_t) {
  if (s == nullptr) return;
  if (s->dictionary != nullptr) release_vix_alph(s->dictionary, 0);
  free_query_mapping(s->mapping, 0);
  delete s;
}

void reset_vix_index_spec(vix_index_spec* s) { init(s); }

void set_prefix_vix_index_spec(vix_index_spec* s, const char* prefix) {
  s->kind = VIX_SPEC_PREFIX;
  s->prefix = prefix;
}
void set_builder_prefix_vix_index_spec(vix_index_spec* s, const char* prefix) {
  s->kind = VIX_SPEC_BUILDER;
  s->prefix = prefix;
}
// Leaves kind alone, as the second-prefix setter does: a caller that builds a main index by hand
// must set kind itself.
void set_main_prefix_vix_index_spec(vix_index_spec* s, const char* prefix) {
  s->main_prefix = prefix;
}
void set_second_prefix_vix_index_spec(vix_index_spec* s, const char* prefix) {
  s->second_prefix = prefix;
}
void set_speller_config_vix_index_spec(vix_index_spec* s, const char* path) {
  s->speller_config = path;
}
// Does not switch kind to VIX_SPEC_MULTI, and lists_prefix_vix_index_spec reads these prefixes
// only under that kind. prefix_count must keep step with the vector, so add entries through here.
void add_prefix_vix_index_spec(vix_index_spec* s, const char* prefix) {
  s->prefixes.emplace_back(prefix);
  ++s->prefix_count;
}
// hosts and ports are parallel: entry i of both describes one server, and server_count is their
// common length.
void add_server_vix_index_spec(vix_index_spec* s, const char* host, int32_t port) {
  s->hosts.emplace_back(host);
  s->ports.push_back(port);
  ++s->server_count;
}
void set_mmap_level_vix_index_spec(vix_index_spec* s, int32_t level) { s->mmap_level = level; }

vix_alph* set_mapped_dictionary(vix_index_spec* s, const char* path, plmr* arena) {
  // The old dictionary goes before the new one is mapped, so a failed mapping leaves none at all
  // rather than the previous one. dictionary_mapped is then 1 beside a null pointer, and opening
  // passes that null on.
  if (s->dictionary != nullptr) release_vix_alph(s->dictionary, 0);
  s->dictionary_path = path;
  s->dictionary_mapped = 1;
  s->dictionary = get_mmap_vix_alph_with_plmr(path, arena);
  return s->dictionary;
}
int32_t get_mmap_level_vix_index_spec(const vix_index_spec* s) { return s->mmap_level; }
void set_load_postings_vix_index_spec(vix_index_spec* s, int32_t flag) { s->load_postings = flag; }
void set_ccd_mapped_vix_index_spec(vix_index_spec* s, int32_t flag) { s->ccd_mapped = flag; }
void set_load_expander_vix_index_spec(vix_index_spec* s, int32_t flag) { s->load_expander = flag; }

void read_server_config_vix_index_spec(vix_index_spec* s, const char* path) {
  file_own f{std::fopen(path, "rb")};
  if (!f) return;
  std::string line;
  while (read_text_line(f.get(), &line, true)) {
    if (line.empty()) continue;
    const int32_t number = static_cast<int32_t>(std::atol(line.c_str()));
    // atol does not tell where it stopped, so the same blanks, sign and digits are walked again to
    // find the colon. For "2:abc" the number is 2, at moves from 1 to 2 and the text is "abc".
    size_t at = 0;
    while (at < line.size() && (std::isspace(static_cast<unsigned char>(line[at])) != 0)) ++at;
    if (at < line.size() && (line[at] == '-' || line[at] == '+')) ++at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) != 0) ++at;
    if (at < line.size() && line[at] == ':') {
      ++at;
    } else {
      // Reached also by a line without digits: "abc" gives number 0 and, if the raise returns, the
      // whole line as its text.
      p_throw(MV_ERROR, "wrong format configuration for virtal server");
    }
    s->config_numbers.push_back(number);
    s->config_texts.push_back(line.substr(std::min(at, line.size())));
    ++s->config_count;
  }
}

vix_index_spec* read_options_vix_index_spec(const string_pair_table* options, plmr* arena) {
  vix_index_spec* s = new_vix_index_spec();
  if (s == nullptr) return nullptr;
  const char* v = nullptr;
  // The order of these tests is the precedence: with both -prefix and -multi_prefix present, the
  // second is never looked at.
  if ((v = string_pair_lookup("-prefix", options)) != nullptr) {
    set_prefix_vix_index_spec(s, v);
  } else if ((v = string_pair_lookup("-builder_prefix", options)) != nullptr) {
    set_builder_prefix_vix_index_spec(s, v);
  } else if ((v = string_pair_lookup("-main_aux_prefix", options)) != nullptr ||
             (v = string_pair_lookup("-main_builder_prefix", options)) != nullptr) {
    // v may come from either option, so the auxiliary one is looked up again to tell which of the
    // two matched.
    const bool aux = string_pair_lookup("-main_aux_prefix", options) != nullptr;
    s->kind = aux ? VIX_SPEC_MAIN_AUX : VIX_SPEC_MAIN_BUILDER;
    std::vector<std::string> w = words_after_first(v);
    // Padding to two entries makes both reads below valid when the value has fewer words; a
    // missing prefix becomes empty.
    w.resize(2);
    s->main_prefix = w[0];
    s->second_prefix = w[1];
  } else if ((v = string_pair_lookup("-multi_prefix", options)) != nullptr) {
    s->kind = VIX_SPEC_MULTI;
    for (const std::string& p : counted_words(v, 1)) add_prefix_vix_index_spec(s, p.c_str());
  } else if ((v = string_pair_lookup("-vsvr", options)) != nullptr) {
    s->kind = VIX_SPEC_REMOTE;
    // Two words make one server: "2 h1 80 h2 81" gives h1 at 80 and h2 at 81. Cut short to "2 h1
    // 80", it still adds a second server with an empty host and port 0.
    const std::vector<std::string> w = counted_words(v, 2);
    for (size_t i = 0; i + 1 < w.size(); i += 2)
      add_server_vix_index_spec(s, w[i].c_str(), static_cast<int32_t>(std::atol(w[i + 1].c_str())));
  } else {
    s->kind = VIX_SPEC_NONE;
  }
  if ((v = string_pair_lookup("-vsvr_conf", options)) != nullptr)
    read_server_config_vix_index_spec(s, v);
  if ((v = string_pair_lookup("-mmap", options)) != nullptr)
    s->mmap_level = static_cast<int32_t>(std::atol(v));
  if ((v = string_pair_lookup("-speller_config", options)) != nullptr) s->speller_config = v;
  if ((v = string_pair_lookup("-query_mapping", options)) != nullptr) {
    s->query_mapping_path = v;
    free_query_mapping(s->mapping, 0);
    s->mapping = load_query_mapping(v);
  }
  read_phrase_recognizers(s, options);
  if ((v = string_pair_lookup("-alph", options)) != nullptr) {
    s->dictionary_path = v;
    // With the flag 0, open_listed_index_vix does not hand this dictionary to the loader; only a
    // mapped one is shared that way.
    s->dictionary_mapped = 0;
    s->dictionary = vix_alph_load(v);
  } else if ((v = string_pair_lookup("-salph", options)) != nullptr) {
    set_mapped_dictionary(s, v, arena);
  }
  if ((v = string_pair_lookup("-load_ccd", options)) != nullptr)
    s->ccd_mapped = static_cast<int32_t>(std::atol(v));
  return s;
}

vix* open_listed_index_vix(void* user, const char* prefix) {
  const auto* s = static_cast<const vix_index_spec*>(user);
  // The range test must come before the cast below, which would turn a negative level into a huge
  // unsigned one. With -mmap 3 every prefix is refused.
  if (!lists_prefix_vix_index_spec(s, prefix) || s->mmap_level < 0 || s->mmap_level > 2)
    return nullptr;
  vix* index = load_vix_prefix_with_dict(prefix, static_cast<uint32_t>(s->mmap_level),
                                         s->dictionary_mapped ? s->dictionary : nullptr);
  // A null index from a failed load passes through unchanged.
  return attach_query_services_vix_index_spec(s, index);
}

vix* attach_query_services_vix_index_spec(const vix_index_spec* s, vix* index) {
  if (index == nullptr || s == nullptr) return index;
  // Only the pointer is copied; the description remains the owner.
  if (s->mapping != nullptr) index->mapping = s->mapping;
  // Files named but no matchers means the load failed when the options were read; the error is
  // raised for each index opened.
  if (!s->phrase_files.empty() && s->phrases == nullptr) {
    P_THROWF(MV_ERROR, "Cannot load the phrase recognition object \"%s\".\n",
             s->phrase_failed.c_str());
    free_vix(index, 0);
    return nullptr;
  }
  give_phrases(index, s->phrases);
  if (s->speller_config.empty()) return index;
  if (!load_query_speller_vix(index, s->speller_config.c_str())) {
    P_THROWF(MV_ERROR, "Cannot load the query speller configuration \"%s\".\n",
             s->speller_config.c_str());
    free_vix(index, 0);
    return nullptr;
  }
  return index;
}

int lists_prefix_vix_index_spec(const vix_index_spec* s, const char* prefix) {
  // A fresh description has kind 0 and an empty prefix, so without the test for an empty name such
  // a name would match it.
  if (s == nullptr || prefix == nullptr || *prefix == '\0') return 0;
  // The comparison is exact text, with no path normalising: "idx" does not match "./idx".
  if (s->kind == VIX_SPEC_PREFIX) return s->prefix == prefix ? 1 : 0;
  if (s->kind == VIX_SPEC_MULTI)
    return std::find(s->prefixes.begin(), s->prefixes.end(), prefix) != s->prefixes.end() ? 1 : 0;
  return 0;
}

vix_prefix_list* new_vix_prefix_list() { return new (std::nothrow) vix_prefix_list{}; }
void reset_vix_prefix_list(vix_prefix_list* l) {
  l->prefixes.clear();
  l->count = 0;
}
void add_vix_prefix_list(vix_prefix_list* l, const char* prefix) {
  l->prefixes.emplace_back(prefix);
  ++l->count;
}
// The returned text belongs to the list and is valid only until the list is changed or freed. An
// index at or past the count gives null.
const char* get_vix_prefix_list(const vix_prefix_list* l, uint32_t i) {
  return i < l->count ? l->prefixes[i].c_str() : nullptr;
}
uint32_t count_vix_prefix_list(const vix_prefix_list* l) { return l->count; }
void free_vix_prefix_list(vix_prefix_list* l) { delete l; }
