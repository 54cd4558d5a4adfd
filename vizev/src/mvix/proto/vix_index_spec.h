// vix_index_spec: which index to open and how, filled from the server's
// options: one index by prefix, a builder-backed index, a main index with
// an auxiliary or builder part, several indexes, or remote query servers;
// the mapping level, a shared term dictionary, the speller configuration
// and which optional files to load. Also the prefix list a search context
// keeps beside its index description.
//
// The prefixes an index description names are the only ones a request's
// INDEX_PREFIX may open: open_listed_index_vix is an index opener for the
// search context (search_context.h) that opens a prefix only when the
// description lists it, at mapping level 0 to 2, and creates no file.
//
// Remote-server configuration file: one "number:text" line per entry,
// empty lines skipped; an entry is an index prefix (text) served by the
// remote server at that position of the -vsvr list (number, 0 the first).
//
// Thread safety: a description is filled on one thread and only read
// afterwards.
#ifndef MVIX_PROTO_VIX_INDEX_SPEC_H
#define MVIX_PROTO_VIX_INDEX_SPEC_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct plmr;
struct string_pair_table;
struct vix;
struct vix_alph;
struct vix_phrase_matchers;

enum : uint32_t {
  VIX_SPEC_PREFIX = 0,
  VIX_SPEC_BUILDER = 1,
  VIX_SPEC_MAIN_AUX = 2,
  VIX_SPEC_MAIN_BUILDER = 3,
  VIX_SPEC_MULTI = 4,
  VIX_SPEC_REMOTE = 5,
  VIX_SPEC_NONE = 6,
};

struct query_mapping;

struct vix_index_spec {
  uint32_t kind;
  std::string prefix;         // kinds 0 and 1
  std::string main_prefix;    // kinds 2 and 3
  std::string second_prefix;  // auxiliary or builder prefix
  int32_t mmap_level;
  std::vector<std::string> prefixes;  // kind 4
  uint32_t prefix_count;
  uint32_t server_count;  // kind 5
  std::vector<std::string> hosts;
  std::vector<int32_t> ports;
  std::vector<int32_t> config_numbers;  // remote-server configuration
  std::vector<std::string> config_texts;
  uint32_t config_count;
  int32_t dictionary_mapped;
  std::string dictionary_path;
  vix_alph* dictionary;  // counted reference
  int32_t load_postings;
  int32_t ccd_mapped;
  int32_t load_expander;
  std::string speller_config;
  std::string query_mapping_path;
  query_mapping* mapping;  // owned; given to every index opened by the description
  // -phrase_recognizer: per language the file of its phrase matcher, in the
  // order given; the matchers loaded from them (shared with every index the
  // description opens), or null with the path of the file that did not load.
  std::vector<std::string> phrase_languages;
  std::vector<std::string> phrase_files;
  std::shared_ptr<const vix_phrase_matchers> phrases;
  std::string phrase_failed;
};

// Kind 0, mmap level 0, the three load flags 1. Caller owns it.
vix_index_spec* new_vix_index_spec();
void free_vix_index_spec(vix_index_spec* spec, int32_t owner);
void reset_vix_index_spec(vix_index_spec* spec);

void set_prefix_vix_index_spec(vix_index_spec* spec, const char* prefix);
void set_builder_prefix_vix_index_spec(vix_index_spec* spec, const char* prefix);
void set_main_prefix_vix_index_spec(vix_index_spec* spec, const char* prefix);
void set_second_prefix_vix_index_spec(vix_index_spec* spec, const char* prefix);
void set_speller_config_vix_index_spec(vix_index_spec* spec, const char* path);
void add_prefix_vix_index_spec(vix_index_spec* spec, const char* prefix);
void add_server_vix_index_spec(vix_index_spec* spec, const char* host, int32_t port);
void set_mmap_level_vix_index_spec(vix_index_spec* spec, int32_t level);
// Sets the mapped flag and the path, maps the .salph image at path
// (get_mmap_vix_alph_with_plmr, vix_serialized.h) and keeps it as the
// description's shared dictionary (replacing one held before). Returns it,
// or null (no shared dictionary) after the mapper's raise. The arena is not
// used.
vix_alph* set_mapped_dictionary(vix_index_spec* spec, const char* path, plmr* arena);
int32_t get_mmap_level_vix_index_spec(const vix_index_spec* spec);
void set_load_postings_vix_index_spec(vix_index_spec* spec, int32_t flag);
void set_ccd_mapped_vix_index_spec(vix_index_spec* spec, int32_t flag);
void set_load_expander_vix_index_spec(vix_index_spec* spec, int32_t flag);

// A new index description from an option table (-prefix, -builder_prefix,
// -main_aux_prefix, -main_builder_prefix, -multi_prefix, -vsvr: the first
// present sets the kind; none gives kind 6; then -vsvr_conf, -mmap,
// -speller_config, -query_mapping (loaded now), the phrase matchers of
// -phrase_recognizer (loaded now), -alph, -salph (only without
// -alph), -load_ccd). A
// -salph image is mapped now (set_mapped_dictionary); one that does not map
// leaves the description without a shared dictionary (after the mapper's
// raise). Caller owns the result.
vix_index_spec* read_options_vix_index_spec(const string_pair_table* options, plmr* arena);
// Appends the entries of a remote-server configuration file. A line whose
// digits are not followed by ":" raises code 0 "wrong format configuration
// for virtal server" and, when the handler returns, takes the text from the
// first character after the digits. A file that does not open adds nothing.
void read_server_config_vix_index_spec(vix_index_spec* spec, const char* path);

// An index opener (vix_index_open_fn) over an index description given as user:
// the prefix of kind 0 or any of the prefixes of kind 4, opened with
// load_vix_prefix_with_dict at the description's mapping level (0 to 2) and
// its mapped dictionary image when it has one, with the
// query speller of its speller configuration when it names one; null for
// any other name, and when the index or the speller does not load.
vix* open_listed_index_vix(void* user, const char* prefix);
// index with the query speller of the description's speller configuration
// when it names one, the description's query mapping when it has one, and
// its phrase matchers (given to every part of a composite too; the index
// unchanged when it names none of them). When the speller does not load:
// null after raising code 0 "Cannot load the query speller configuration
// \"%s\".\n", and when a phrase matcher did not load, after raising
// "Cannot load the phrase recognition object \"%s\".\n" naming its file;
// the index is then freed. Takes over index; caller owns
// the result; the mapping stays the description's.
vix* attach_query_services_vix_index_spec(const vix_index_spec* spec, vix* index);
// 1 when prefix is the description's prefix (kind 0) or one of its prefixes
// (kind 4), else 0.
int lists_prefix_vix_index_spec(const vix_index_spec* spec, const char* prefix);

// The prefix list of a search context.
struct vix_prefix_list {
  std::vector<std::string> prefixes;
  uint32_t count;
};
vix_prefix_list* new_vix_prefix_list();
void reset_vix_prefix_list(vix_prefix_list* list);
void add_vix_prefix_list(vix_prefix_list* list, const char* prefix);
const char* get_vix_prefix_list(const vix_prefix_list* list, uint32_t i);
uint32_t count_vix_prefix_list(const vix_prefix_list* list);
void free_vix_prefix_list(vix_prefix_list* list);

#endif  // MVIX_PROTO_VIX_INDEX_SPEC_H
