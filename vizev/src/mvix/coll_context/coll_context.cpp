/*
 * Turns a collection's configuration text into one coll_context record, answers queries on it and
 * writes it back out. Text goes line by line through parse_line, which appends to parallel vectors
 * and to two shared NUL-separated buffers; the getters reach the same data by index and offset.
 * The invariant behind them is that each per-field vector has one entry per field, so whatever
 * adds a name must extend the rest as well. The binary form holds just the std names, and reading
 * it or copying names rebuilds the other field arrays empty. The type table is apart from this:
 * entries are added first, then given handlers and converters, then looked up by path.
 */
#include "mvix/coll_context/coll_context.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "mvix/vix/vix_intake.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using std::string_view;
void free_cc(coll_context* c) { free_coll_context(c, 0); }
void free_list(d_strings* l) { free_d_strings(l, 0); }
using cc_own = std::unique_ptr<coll_context, free_fn<free_cc>>;
using list_own = std::unique_ptr<d_strings, free_fn<free_list>>;

// Gives every std field the per-field arrays of a field without elements.
void names_only(coll_context* cc) {
  // Needs std_names filled beforehand, as each array is sized from it. With every element count 0,
  // the range checks in the getters stop before the emptied offset tables are indexed.
  cc->nb_std = static_cast<uint32_t>(cc->std_names.size());
  cc->vqx_flags.assign(cc->nb_std, '0');
  cc->wildcard.assign(cc->nb_std, 0);
  cc->nb_wildcard = 0;
  cc->n_elements.assign(cc->nb_std, 0);
  cc->first_element.assign(cc->nb_std, 0);
  cc->first_default.assign(cc->nb_std, 0);
  cc->element_offsets.clear();
  cc->element_names.clear();
  cc->default_offsets.clear();
}

constexpr string_view kDefault = ";DEFAULT=";

bool starts(string_view s, string_view p) { return s.substr(0, p.size()) == p; }

// At pos a ";DEFAULT=" followed by a quote: the default text (to the next
// quote or the end of the line) and pos moved past it. Else false.
bool read_default(string_view line, size_t& pos, std::string& value) {
  // pos must not lie beyond the end of line, or substr throws; both callers pass the index of a
  // ";" they have found. On false, pos and value are unchanged.
  if (!starts(line.substr(pos), kDefault)) return false;
  size_t p = pos + kDefault.size();
  if (p >= line.size() || line[p] != '"') return false;
  ++p;
  const size_t q = line.find('"', p);
  value = std::string(line.substr(p, q == string_view::npos ? string_view::npos : q - p));
  pos = q == string_view::npos ? line.size() : q + 1;
  return true;
}

// Pushes one entry to each offset table, so names and defaults stay in step. From a new record,
// elements "title" and "body" with default "x" give element_names "title\0body\0" with offsets 0
// and 6, and default offsets 0 and 1: the first points at the NUL that new_coll_context puts at
// the start of defaults, the second at "x".
void add_element(coll_context* cc, string_view name, string_view def) {
  cc->element_offsets.push_back(static_cast<uint32_t>(cc->element_names.size()));
  cc->element_names.append(name);
  cc->element_names.push_back('\0');
  if (def.empty()) {
    cc->default_offsets.push_back(0);
  } else {
    cc->default_offsets.push_back(static_cast<uint32_t>(cc->defaults.size()));
    cc->defaults.append(def);
    cc->defaults.push_back('\0');
  }
}

// Appends one field numbered nb_std. There is no test for an equal name here, so two config lines
// with one name make two fields.
void add_field(coll_context* cc, string_view rest, bool vqx) {
  const size_t colon = rest.find(':');
  cc->std_names.emplace_back(rest.substr(0, colon));
  cc->vqx_flags.push_back(vqx ? '1' : '0');
  cc->wildcard.push_back(0);
  // The start positions are taken before any element is added, as the loop below grows both
  // tables.
  cc->first_element.push_back(static_cast<uint32_t>(cc->element_offsets.size()));
  cc->first_default.push_back(static_cast<uint32_t>(cc->default_offsets.size()));
  uint32_t n = 0;
  // "std:a" and "std:a:" both give a field without elements.
  if (colon != string_view::npos && colon + 1 < rest.size()) {
    const string_view list = rest.substr(colon + 1);
    size_t pos = 0;
    // The bound includes list.size() so that a trailing comma still yields an element: for "a,"
    // the second round starts at pos 2, finds no separator and adds an empty name.
    while (pos <= list.size()) {
      const size_t end = list.find_first_of(",;", pos);
      const string_view name = list.substr(pos, end == string_view::npos ? end : end - pos);
      std::string def;
      size_t next = end;
      // In a vqx list ";" separates names just as "," does, while in a std list it starts a
      // default. "a;b,c" gives a, b, c for vqx but a, c for std.
      if (!vqx && end != string_view::npos && list[end] == ';') {
        // A default, or (anything else after ";") ignored up to the next ",".
        size_t p = end;
        if (read_default(list, p, def)) {
          // The search resumes after the closing quote, so a comma inside the default does not
          // split the list: a;DEFAULT="x,y",b gives a with default "x,y", then b.
          next = list.find(',', p);
        } else {
          next = list.find(',', end);
        }
      }
      add_element(cc, name, def);
      ++n;
      if (next == string_view::npos) break;
      pos = next + 1;
    }
  }
  cc->n_elements.push_back(n);
  ++cc->nb_std;
}

// A bol or info line: the name to ";" or the end, then an optional default.
void add_named(string_view rest, std::vector<std::string>& names, std::vector<uint32_t>& has,
               std::vector<std::string>& defs, uint32_t& count) {
  const size_t semi = rest.find(';');
  names.emplace_back(rest.substr(0, semi));
  std::string def;
  size_t p = semi;
  // The npos test must come first, since p would otherwise be an invalid start for read_default.
  const bool flagged = semi != string_view::npos && read_default(rest, p, def);
  // A flag and a default are pushed for every name, empty or not, so that index i means the same
  // entry in all three vectors.
  has.push_back(flagged ? 1 : 0);
  defs.push_back(flagged ? def : std::string());
  ++count;
}

// The number cut from each line is the length of its prefix and has to change with it. Unknown
// prefixes fall through without effect.
void parse_line(coll_context* cc, string_view line) {
  if (starts(line, "std:")) {
    add_field(cc, line.substr(4), false);
  } else if (starts(line, "vqx:")) {
    add_field(cc, line.substr(4), true);
  } else if (starts(line, "bol:")) {
    add_named(line.substr(4), cc->bol_names, cc->bol_has_default, cc->bol_defaults, cc->nb_bol);
  } else if (starts(line, "info:")) {
    add_named(line.substr(5), cc->info_names, cc->info_has_default, cc->info_defaults, cc->nb_info);
  } else if (starts(line, "int:")) {
    const string_view rest = line.substr(4);
    cc->int_names.emplace_back(rest.substr(0, rest.find(';')));
    ++cc->nb_int;
  } else if (starts(line, "url:")) {
    cc->url = std::string(line.substr(4));
  } else if (starts(line, "wildcard:")) {
    const string_view name = line.substr(9);
    // Looks among the fields read so far, so a wildcard line has to follow the std or vqx line it
    // names. The name must equal the whole rest of the line, and the first field of that name gets
    // the mark.
    for (uint32_t f = 0; f < cc->nb_std; ++f) {
      if (cc->std_names[f] == name) {
        // Counted on the first mark alone, so a repeated line leaves nb_wildcard equal to the
        // number of marked fields.
        if (!cc->wildcard[f]) ++cc->nb_wildcard;
        cc->wildcard[f] = 1;
        break;
      }
    }
  }
}

// The pointer belongs to the string in the vector; adding a name or destroying the record can
// invalidate it.
const char* name_at(const std::vector<std::string>& names, uint32_t i) {
  return i < names.size() ? names[i].c_str() : nullptr;
}

// text is overwritten in every case. An explicit DEFAULT="" returns 0, the same as no default or
// an index out of range.
int copy_default(std::string& text, const std::vector<uint32_t>& has,
                 const std::vector<std::string>& defs, uint32_t i) {
  text.clear();
  if (i >= defs.size()) return 0;
  text = defs[i];
  return has[i] && !text.empty() ? 1 : 0;
}

void add_unique(std::vector<std::string>& names, uint32_t& count, const char* name) {
  for (const auto& n : names)
    if (n == name) return;
  names.emplace_back(name);
  ++count;
}

}  // namespace

coll_context* new_coll_context() {
  // The empty braces zero the counts, refcount and pointers, so value_reader stays null until it
  // is set.
  auto* cc = new coll_context{};
  // Offset 0 has to be an empty string before any element is added, because add_element uses it
  // for elements without a default.
  cc->defaults.push_back('\0');
  cc->max_info = 200;
  cc->connect_timeout = 30000;
  cc->reconnect_timeout = 300000;
  cc->date_reader = read_pdate_vix;
  return cc;
}

void free_coll_context(coll_context* cc, int32_t owner) {
  (void)owner;
  if (cc == nullptr) return;
  // The count holds the references beyond the first: at 1, one call lowers it to 0 and the next
  // one deletes.
  if (cc->refcount != 0) {
    --cc->refcount;
    return;
  }
  delete cc;
}

// text must not be null. Runs of CR and LF are skipped together, so CR LF ends one line and blank
// lines vanish: in "std:a\r\nstd:b" the first line ends at 5 and the next starts at 7.
coll_context* parse_config_coll_context(const char* text) {
  coll_context* cc = new_coll_context();
  string_view all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find_first_of("\r\n", pos);
    if (end == string_view::npos) end = all.size();
    parse_line(cc, all.substr(pos, end - pos));
    pos = end;
    while (pos < all.size() && (all[pos] == '\r' || all[pos] == '\n')) ++pos;
  }
  return cc;
}

coll_context* load_config_coll_context(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  // A NUL inside a line ends what is read of it, as with C strings.
  for (char& c : text)
    if (c == '\0') c = '\n';
  // c_str() would end the whole text at the first NUL, so the loop above turns each into a line
  // break; what follows one is parsed as a line of its own.
  return parse_config_coll_context(text.c_str());
}

int coll_context_write(FILE* stream, const coll_context* cc) {
  for (uint32_t f = 0; f < cc->nb_std; ++f) {
    std::fprintf(stream, "std:%s:", cc->std_names[f].c_str());
    for (uint32_t e = 0; e < cc->n_elements[f]; ++e) {
      const uint32_t i = cc->first_element[f] + e;
      if (e > 0) std::fputc(',', stream);
      std::fputs(cc->element_names.c_str() + cc->element_offsets[i], stream);
      // An element without a default has offset 0 here, which reads as empty text and writes
      // nothing. Defaults can stand between plain quotes because read_default stops at the first
      // quote and so stores none.
      const char* def = cc->defaults.c_str() + cc->default_offsets[cc->first_default[f] + e];
      if (*def != '\0') std::fprintf(stream, ";DEFAULT=\"%s\"", def);
    }
    std::fputc('\n', stream);
  }
  for (uint32_t i = 0; i < cc->nb_bol; ++i) {
    std::fprintf(stream, "bol:%s", cc->bol_names[i].c_str());
    if (cc->bol_has_default[i] && !cc->bol_defaults[i].empty())
      std::fprintf(stream, ";DEFAULT=\"%s\"", cc->bol_defaults[i].c_str());
    std::fputc('\n', stream);
  }
  for (uint32_t i = 0; i < cc->nb_info; ++i) {
    std::fprintf(stream, "info:%s", cc->info_names[i].c_str());
    if (cc->info_has_default[i] && !cc->info_defaults[i].empty())
      std::fprintf(stream, ";DEFAULT=\"%s\"", cc->info_defaults[i].c_str());
    std::fputc('\n', stream);
  }
  if (!cc->url.empty()) std::fprintf(stream, "url:%s\n", cc->url.c_str());
  // The single fprintf results are not tested; the outcome rests on this last check of the stream.
  return flush_checked_file(stream);
}

void print_coll_context(const coll_context* cc) { coll_context_write(stdout, cc); }

int write_coll_context(FILE* stream, const coll_context* cc) {
  // The list is completed before the first write, so a failure while building it leaves the stream
  // untouched.
  list_own list(new_d_strings(cc->nb_std + 1));
  if (!list) return 0;
  for (const auto& n : cc->std_names)
    if (!add_d_strings(list.get(), n.c_str())) return 0;
  write_u32(stream, cc->nb_std);
  return write_d_strings(stream, list.get()) && flush_checked_file(stream);
}

coll_context* read_coll_context(FILE* stream) {
  uint32_t n = 0;
  {
    stream_reader r = make_stream_reader(stream);
    if (!sr_read_u32(&r, &n)) {
      p_throw(MV_ERROR, "Corrupted field configuration\n");
      return nullptr;
    }
  }
  list_own list(read_d_strings(nullptr, stream));
  // The stored count must match the list before it is used, as the loop below indexes the list up
  // to n.
  if (!list || count_d_strings(list.get()) != n) {
    p_throw(MV_ERROR, "Corrupted field configuration\n");
    return nullptr;
  }
  cc_own cc(new_coll_context());
  for (uint32_t i = 0; i < n; ++i)
    cc->std_names.emplace_back(get_d_strings(nullptr, list.get(), i));
  names_only(cc.get());  // only names are stored
  return cc.release();
}

// Replaces the std names and drops cc's own elements, vqx flags and wildcard marks; its bol, info
// and intake settings stay.
void copy_names_coll_context(coll_context* cc, const coll_context* other) {
  cc->std_names = other->std_names;
  names_only(cc);
}

uint32_t get_nb_std_fields_coll_context(const coll_context* cc) { return cc->nb_std; }
const char* get_std_field_name_coll_context(const coll_context* cc, uint32_t i) {
  return name_at(cc->std_names, i);
}
uint32_t get_nb_elements_coll_context(const coll_context* cc, uint32_t f) {
  return f < cc->nb_std ? cc->n_elements[f] : 0;
}
int get_element_name_coll_context(std::string& text, const coll_context* cc, uint32_t f,
                                  uint32_t e) {
  text.clear();
  // f is tested first, since n_elements[f] may be read only for a valid field.
  if (f >= cc->nb_std || e >= cc->n_elements[f]) return 0;
  text = cc->element_names.c_str() + cc->element_offsets[cc->first_element[f] + e];
  return 1;
}
int get_element_default_coll_context(std::string& text, const coll_context* cc, uint32_t f,
                                     uint32_t e) {
  text.clear();
  if (f >= cc->nb_std || e >= cc->n_elements[f]) return 0;
  text = cc->defaults.c_str() + cc->default_offsets[cc->first_default[f] + e];
  return text.empty() ? 0 : 1;
}
uint32_t get_nb_info_fields_coll_context(const coll_context* cc) { return cc->nb_info; }
const char* get_info_field_name_coll_context(const coll_context* cc, uint32_t i) {
  return name_at(cc->info_names, i);
}
int get_info_default_coll_context(std::string& text, const coll_context* cc, uint32_t i) {
  return copy_default(text, cc->info_has_default, cc->info_defaults, i);
}
uint32_t get_nb_bol_fields_coll_context(const coll_context* cc) { return cc->nb_bol; }
int get_bol_field_name_coll_context(std::string& text, const coll_context* cc, uint32_t i) {
  text.clear();
  if (i >= cc->bol_names.size()) return 0;
  text = cc->bol_names[i];
  return 1;
}
int get_bol_default_coll_context(std::string& text, const coll_context* cc, uint32_t i) {
  return copy_default(text, cc->bol_has_default, cc->bol_defaults, i);
}
int is_wildcard_field_coll_context(const coll_context* cc, uint32_t f) {
  return f < cc->wildcard.size() ? static_cast<int>(cc->wildcard[f]) : 0;
}
// These text setters copy into a std::string, so the caller's buffer may go away afterwards, but
// it must not be null.
void set_x_coord_field_coll_context(coll_context* cc, const char* name) { cc->x_field = name; }
void set_y_coord_field_coll_context(coll_context* cc, const char* name) { cc->y_field = name; }
void set_z_coord_field_coll_context(coll_context* cc, const char* name) { cc->z_field = name; }
// Shares its member with the "url:" config line; the later of the two wins.
void set_url_field_coll_context(coll_context* cc, const char* name) { cc->url = name; }
void set_list_coll_context(coll_context* cc, const char* path) { cc->list_path = path; }
void set_max_info_coll_context(coll_context* cc, uint32_t max_info) { cc->max_info = max_info; }
void set_date_reader_coll_context(coll_context* cc, coll_value_reader reader) {
  cc->date_reader = reader;
}
void set_value_reader_coll_context(coll_context* cc, coll_value_reader reader) {
  cc->value_reader = reader;
}
void add_std_field_coll_context(coll_context* cc, const char* name) {
  for (const auto& n : cc->std_names)
    if (n == name) return;
  // The name goes through the config reader, so text after a ":" in it would be taken as an
  // element list.
  add_field(cc, name, false);
}
void add_info_field_coll_context(coll_context* cc, const char* name) {
  const uint32_t before = cc->nb_info;
  add_unique(cc->info_names, cc->nb_info, name);
  // A changed count is how add_unique shows that the name was new; only then may the parallel
  // vectors grow.
  if (cc->nb_info != before) {
    cc->info_has_default.push_back(0);
    cc->info_defaults.emplace_back();
  }
}

void clear_coll_context(coll_context* cc) {
  cc->list_path.clear();
  cc->flatsite_path.clear();
  cc->doc_start.clear();
  cc->doc_end.clear();
  cc->url_start.clear();
  cc->url_end.clear();
  cc->type_start.clear();
  cc->type_end.clear();
  cc->default_type.clear();
  cc->date_field.clear();
  cc->to_date_field.clear();
  cc->to_date_set = 0;
  cc->int_sorter_key.clear();
  cc->types.clear();
  // Names, numbering and elements are kept, so the marks are reset to one entry per field instead
  // of being emptied.
  cc->vqx_flags.assign(cc->nb_std, '0');
  cc->wildcard.assign(cc->nb_std, 0);
  cc->nb_wildcard = 0;
}

void add_type_coll_context(coll_context* cc, const char* extension, const char* type) {
  if (std::strcmp(extension, "all") == 0) {
    // Drops all earlier entries along with their handlers and converters. The null members are
    // filled by the two setters below, which change existing entries only, so a type must be added
    // before them.
    cc->types.assign(1, coll_type_entry{"all", type, nullptr, nullptr, nullptr, nullptr});
    return;
  }
  for (const coll_type_entry& e : cc->types)
    if (e.extension == extension) return;
  cc->types.push_back(coll_type_entry{extension, type, nullptr, nullptr, nullptr, nullptr});
}

void set_type_handler_coll_context(coll_context* cc, const char* type, coll_type_handler handler,
                                   const xml_filter* filter) {
  const coll_type_handler selected = type_handler_vix(type);
  if (selected == nullptr) return;
  for (coll_type_entry& e : cc->types) {
    // Types are compared by the handler they select, not by spelling, so different names for one
    // handler are set together.
    if (type_handler_vix(e.type.c_str()) != selected) continue;
    e.handler = handler;
    e.filter = filter;
  }
}

void set_type_converter_coll_context(coll_context* cc, const char* extension,
                                     coll_type_converter converter, void* argument) {
  for (coll_type_entry& e : cc->types) {
    if (e.extension != extension) continue;
    e.converter = converter;
    e.converter_argument = argument;
  }
}

int find_type_coll_context(uint32_t* index, std::string& type, const char* path,
                           const coll_context* cc) {
  if (cc->types.empty()) return 0;
  uint32_t found = MV_NONE;
  // Tested before the extensions, so entries appended after "all" are not reached.
  if (cc->types[0].extension == "all") {
    found = 0;
  } else {
    const char* dot = std::strrchr(path, '.');
    // "docs/a.tar.gz" gives "gz"; "README" has no dot and is compared whole. Case matters.
    const char* extension = dot ? dot + 1 : path;
    for (size_t i = 0; i < cc->types.size() && found == MV_NONE; ++i)
      if (cc->types[i].extension == extension) found = static_cast<uint32_t>(i);
  }
  // Without a match, index and type keep the caller's values.
  if (found == MV_NONE) return 0;
  *index = found;
  type = cc->types[found].type;
  return 1;
}
