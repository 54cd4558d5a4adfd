// coll_context: the fields of one full-text index and the settings with
// which the documents of a collection are taken in.
//
// The field part comes from a small configuration text, one definition per
// line ("std:", "vqx:", "bol:", "info:", "int:", "url:", "wildcard:"); the
// builder's options fill the intake part. std and vqx fields share one
// numbering in file order: a field's number is the field number of every
// virtual document it yields. Element names and defaults of all std/vqx
// fields live in two NUL-separated buffers reached by offset; field f has
// n_elements[f] elements starting at first_element[f], and the default of
// its element e is at default_offsets[first_default[f] + e].
//
// The type table maps a file extension (or "all", every file) to a type
// name and the intake handler of that type (vix_intake.h) with its element
// filter, and optionally to a converter that makes a document's text from
// its path or text. Handlers and filters are borrowed: the builder that
// registers a type owns the filter and outlives the table's use.
//
// Reference counted (0 at creation): free_coll_context decrements a count
// that is not 0 and frees otherwise. Thread safety: read-only once loaded.
#ifndef MVIX_COLL_CONTEXT_COLL_CONTEXT_H
#define MVIX_COLL_CONTEXT_COLL_CONTEXT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct coll_context;
struct vix_intake_doc;
struct xml_filter;
// Takes a document's date (or another per-document value) out of its info
// text.
using coll_value_reader = int32_t (*)(const char* info, const coll_context* cc);
// Parses one document (the text when not null, else the file at path) into
// the intake document's tree. 1 when it parsed, else 0.
using coll_type_handler = int (*)(vix_intake_doc* doc, const char* path, const char* text,
                                  const xml_filter* filter);
// Makes a document's text from input (a path or a text). 1, or 0 when it
// could not.
using coll_type_converter = int (*)(std::string& text, const char* input, void* argument);

struct coll_type_entry {
  std::string extension;
  std::string type;
  coll_type_handler handler;  // null: documents of this type are passed over
  const xml_filter* filter;
  coll_type_converter converter;
  void* converter_argument;
};

struct coll_context {
  int32_t refcount;
  // std and vqx fields, one numbering.
  std::vector<std::string> std_names;
  uint32_t nb_std;
  std::string vqx_flags;  // one character per field, '1' for a vqx field
  std::vector<uint32_t> n_elements, first_element, first_default;
  std::string element_names;  // NUL-terminated element names
  std::vector<uint32_t> element_offsets;
  std::string defaults;  // NUL-terminated defaults; offset 0 is the empty text
  std::vector<uint32_t> default_offsets;
  std::vector<uint32_t> wildcard;  // per std/vqx field: 1 for a wildcard field
  uint32_t nb_wildcard;
  // bol, info and int fields.
  std::vector<std::string> bol_names;
  uint32_t nb_bol;
  std::vector<uint32_t> bol_has_default;
  std::vector<std::string> bol_defaults;
  std::vector<std::string> info_names;
  uint32_t nb_info;
  std::vector<uint32_t> info_has_default;
  std::vector<std::string> info_defaults;
  std::vector<std::string> int_names;
  uint32_t nb_int;
  std::string url;
  std::string x_field, y_field, z_field;
  uint32_t max_info;  // 200 by default; 0 = no limit
  // Intake settings.
  std::string list_path;
  std::string flatsite_path, doc_start, doc_end, url_start, url_end, type_start, type_end,
      default_type, date_field, to_date_field;
  uint32_t to_date_set;
  uint32_t port;                  // 0 = none
  uint32_t connect_timeout;       // ms, 30000
  uint32_t reconnect_timeout;     // ms, 300000
  coll_value_reader date_reader;  // default: the value after "pdate="
  std::string int_sorter_key;     // the -int_sorter key with "=" appended
  coll_value_reader value_reader;
  coll_value_reader value_reader3;
  std::vector<coll_type_entry> types;
};

// An empty record with the defaults. Caller owns it (free_coll_context).
coll_context* new_coll_context();
// Reads the configuration text at path. Null after raising code 0 "Unable
// to open %s." when it cannot be opened. Lines that match no definition are
// ignored; a line is read as far as it matches.
coll_context* load_config_coll_context(const char* path);
// The same from a text in memory (lines separated by LF, CR LF or CR).
coll_context* parse_config_coll_context(const char* text);
// Count not 0: decremented; else freed. Null allowed.
void free_coll_context(coll_context* cc, int32_t owner);

// Writes the configuration text (std lines for std and vqx fields, bol,
// info, url). Returns 1, or 0 when a write failed.
int coll_context_write(FILE* stream, const coll_context* cc);
void print_coll_context(const coll_context* cc);
// Serialized form: u32 number of std/vqx fields, then their names as a
// d_strings list. Returns 1, or 0 on a write error.
int write_coll_context(FILE* stream, const coll_context* cc);
// Null after raising code 0 when the count and the list disagree or the
// stream ends ("Corrupted field configuration\n").
coll_context* read_coll_context(FILE* stream);
void copy_names_coll_context(coll_context* cc, const coll_context* other);

uint32_t get_nb_std_fields_coll_context(const coll_context* cc);
// Null when i is out of range.
const char* get_std_field_name_coll_context(const coll_context* cc, uint32_t i);
uint32_t get_nb_elements_coll_context(const coll_context* cc, uint32_t f);
// Copies the name of element e of field f; 0 when out of range.
int get_element_name_coll_context(std::string& text, const coll_context* cc, uint32_t f,
                                  uint32_t e);
// Copies the default of element e of field f; 1 when it is not empty.
int get_element_default_coll_context(std::string& text, const coll_context* cc, uint32_t f,
                                     uint32_t e);
uint32_t get_nb_info_fields_coll_context(const coll_context* cc);
const char* get_info_field_name_coll_context(const coll_context* cc, uint32_t i);
int get_info_default_coll_context(std::string& text, const coll_context* cc, uint32_t i);
uint32_t get_nb_bol_fields_coll_context(const coll_context* cc);
int get_bol_field_name_coll_context(std::string& text, const coll_context* cc, uint32_t i);
int get_bol_default_coll_context(std::string& text, const coll_context* cc, uint32_t i);
int is_wildcard_field_coll_context(const coll_context* cc, uint32_t f);
void set_x_coord_field_coll_context(coll_context* cc, const char* name);
void set_y_coord_field_coll_context(coll_context* cc, const char* name);
void set_z_coord_field_coll_context(coll_context* cc, const char* name);
void set_url_field_coll_context(coll_context* cc, const char* name);
void set_list_coll_context(coll_context* cc, const char* path);
void set_max_info_coll_context(coll_context* cc, uint32_t max_info);
void set_date_reader_coll_context(coll_context* cc, coll_value_reader reader);
void set_value_reader_coll_context(coll_context* cc, coll_value_reader reader);
// Append a name unless an equal one is present.
void add_std_field_coll_context(coll_context* cc, const char* name);
void add_info_field_coll_context(coll_context* cc, const char* name);
// Type table. The extension "all" makes the table the single entry ("all",
// type); any other extension is appended with its type unless an entry of
// that extension is present (then nothing changes).
void add_type_coll_context(coll_context* cc, const char* extension, const char* type);
// Sets handler and filter on every entry whose type selects the same
// handler as type does (type_handler_vix, vix_intake.h); nothing when type
// selects none.
void set_type_handler_coll_context(coll_context* cc, const char* type, coll_type_handler handler,
                                   const xml_filter* filter);
// Sets the converter on every entry of that extension.
void set_type_converter_coll_context(coll_context* cc, const char* extension,
                                     coll_type_converter converter, void* argument);
// The entry of a path: entry 0 when the first entry is "all"; otherwise the
// entry whose extension equals (exactly) the text after the path's last
// "." (the whole path when it has none). On a match sets index and type
// and returns 1; else 0.
int find_type_coll_context(uint32_t* index, std::string& type, const char* path,
                           const coll_context* cc);
// Resets the intake settings (texts, type table), vqx and wildcard marks for
// reuse.
void clear_coll_context(coll_context* cc);

#endif  // MVIX_COLL_CONTEXT_COLL_CONTEXT_H
