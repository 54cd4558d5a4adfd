/*
 * Compiles a question-type dictionary from text files, writes it as one binary file and reads it
 * back. Building is lenient about single sections and leaves out templates that do not load, while
 * reading refuses the whole file at the first bad member. The text tables live in memory as
 * ordered maps and pass through hash_string and its static form on the way to the file. write_kqd
 * and read_kqd share one member order, so a change to one needs the same change in the other, with
 * the version telling the reader which members to expect.
 */
#include "mvqa/kqd.h"

#include <cstring>
#include <memory>

#include "mvcl/classifier.h"
#include "mvdt/hash_string.h"
#include "mvdt/path_tree.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvqa/qa_marks.h"
#include "mvqa/qa_text_file.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/lei_data.h"

namespace {

constexpr uint32_t kTableBuckets = 1000;

using hash_own = std::unique_ptr<hash_string, free_fn<free_hash_string>>;
void free_static(static_hash_string* s) { free_static_hash_string(s, s->owner); }
using static_own = std::unique_ptr<static_hash_string, free_fn<free_static>>;
using dstring_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
void free_dict(kqd* dict) { free_kqd(dict, 0); }
using kqd_own = std::unique_ptr<kqd, free_fn<free_dict>>;

// Lines "key,value": the value (the rest of the line) kept when not empty.
void read_pairs(const std::string& path, std::map<std::string, std::string>* table) {
  std::vector<std::string> lines;
  read_lines_qa(path, &lines);
  for (const std::string& line : lines) {
    // Splits at the first comma, so the value may hold more of them: "who,a,b" gives "a,b" for
    // "who". A later line with the same key replaces the earlier one.
    const size_t comma = line.find(',');
    if (comma == std::string::npos || comma + 1 == line.size()) continue;
    (*table)[line.substr(0, comma)] = line.substr(comma + 1);
  }
}

// A text to text table in its stored form: the static form of a hash_string
// of 1,000 buckets with a value store.
int write_text_table(FILE* f, const std::map<std::string, std::string>& table) {
  hash_own t(new_hash_string(kTableBuckets, 1));
  if (t == nullptr) return 0;
  for (const auto& [key, value] : table)
    if (set_value_hash_string(t.get(), key.c_str(), value.c_str()) < 0) return 0;
  static_own s(hash_string_to_static(t.get()));
  return s != nullptr && write_static_hash_string(f, s.get());
}

// The name to number table of the templates, stored the same way without
// values.
int write_name_table(FILE* f, const std::map<std::string, uint32_t>& table) {
  hash_own t(new_hash_string(kTableBuckets, 0));
  if (t == nullptr) return 0;
  for (const auto& [key, value] : table)
    if (add_hash_string(t.get(), key.c_str(), value) < 0) return 0;
  static_own s(hash_string_to_static(t.get()));
  return s != nullptr && write_static_hash_string(f, s.get());
}

struct text_walk {
  const static_hash_string* table;
  std::map<std::string, std::string>* out;
  d_string* value;
  bool ok;
};

int take_text(const char* key, uint32_t, uint32_t offset, void* user) {
  auto* w = static_cast<text_walk*>(user);
  // The store's end is tested before the lookup, so an offset outside it never gets as far as
  // reading a value.
  if (offset >= w->table->values_len) {
    w->ok = false;
    return 0;
  }
  clear_d_string(w->value);
  // The key is looked up again and must lead to the offset that the walk reported; a table where
  // the two differ is refused.
  if (get_value_static_hash_string(w->value, key, w->table) != offset) {
    w->ok = false;
    return 0;
  }
  (*w->out)[key] = get_d_string(w->value);
  return 1;
}

// Reads a text to text table; false when it does not read or a value lies
// outside its store.
bool read_text_table(FILE* f, std::map<std::string, std::string>* out) {
  static_own s(read_static_hash_string(f));
  if (s == nullptr || s->has_values == 0) return false;
  // An empty table needs no value store, so it is accepted before the store is tested.
  if (s->count == 0) return true;
  // With a zero byte at the very end of the store, a value string that starts anywhere inside it
  // also ends inside it.
  if (s->values_len == 0 || s->values[s->values_len - 1] != '\0') return false;
  dstring_own value(new_d_string(64));
  if (value == nullptr) return false;
  text_walk w{s.get(), out, value.get(), true};
  foreach_static_hash_string(s.get(), take_text, &w);
  return w.ok;
}

int take_number(const char* key, uint32_t, uint32_t value, void* user) {
  (*static_cast<std::map<std::string, uint32_t>*>(user))[key] = value;
  return 1;
}

bool read_name_table(FILE* f, std::map<std::string, uint32_t>* out) {
  static_own s(read_static_hash_string(f));
  if (s == nullptr) return false;
  // The numbers are taken as they come; read_kqd tests them, since only it knows how many
  // templates there are.
  foreach_static_hash_string(s.get(), take_number, out);
  return true;
}

kqd* refuse(const char* member) {
  P_THROWF(MV_ERROR, "Bad question-type dictionary file: %s", member);
  return nullptr;
}

}  // namespace

kqd* new_kqd() {
  kqd* dict = new kqd();
  dict->templates.reserve(100);
  return dict;
}

void free_kqd(kqd* dict, int32_t) {
  if (dict == nullptr) return;
  if (dict->question_rules != nullptr) free_lei_data(dict->question_rules, 0);
  if (dict->word_classifier != nullptr) free_classifier(dict->word_classifier, 0);
  for (FSOBJECT* t : dict->templates)
    if (t != nullptr && t->release != nullptr) t->release(t, 0);
  if (dict->concept_tree != nullptr) free_path_tree(dict->concept_tree, 0);
  delete dict;
}

kqd* build_kqd(const char* config_path) {
  std::vector<std::string> lines;
  if (!read_lines_qa(config_path, &lines)) return nullptr;
  std::map<std::string, std::string> sections;
  for (const std::string& line : lines) {
    // Only the first colon splits, so a path may contain colons. Spaces are not trimmed here, and
    // a repeated key keeps its last path.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    sections[line.substr(0, colon)] = line.substr(colon + 1);
  }
  // Tested before the dictionary exists, so this return has nothing to free.
  for (const char* key : {"LEI_QUESTION", "QUESTION_TO_QUERY_STRING", "QUESTION_TO_FSO_TEMPLATE",
                          "QUESTION_TO_QUERY_CONSTRAINT"})
    if (sections.count(key) == 0) return nullptr;
  kqd* dict = new_kqd();
  // The rules may stay null here and the build goes on; write_kqd and save_kqd test for that.
  dict->question_rules = adopt_ref(load_lei_data(sections["LEI_QUESTION"].c_str()));
  read_pairs(sections["QUESTION_TO_QUERY_STRING"], &dict->query_strings);
  read_pairs(sections["QUESTION_TO_QUERY_CONSTRAINT"], &dict->query_constraints);
  std::vector<std::string> template_lines;
  read_lines_qa(sections["QUESTION_TO_FSO_TEMPLATE"], &template_lines);
  for (const std::string& line : template_lines) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0) continue;
    // A template file that cannot be opened is left out like one that does
    // not load.
    const std::string file = line.substr(comma + 1);
    if (FILE* probe = fopen(file.c_str(), "rb"))
      fclose_file(probe);
    else
      continue;
    FSOBJECT* fso = load_fsobject(file.c_str());
    if (fso == nullptr) continue;
    // The index is the place the template is about to take, so lines left out use up no number: if
    // the second of three fails, the others get 0 and 1. A repeated name points to the later
    // template, and the earlier one stays in the list.
    dict->template_names[line.substr(0, comma)] = static_cast<uint32_t>(dict->templates.size());
    dict->templates.push_back(fso);
  }
  auto tree = sections.find("BUILD_CONCEPTS_TREE");
  std::vector<std::string> paths;
  if (tree != sections.end()) read_lines_qa(tree->second, &paths);
  for (const std::string& p : paths) {
    if (p.empty()) continue;
    // Made at the first non-empty path, so a section without paths leaves the tree null and
    // write_kqd stores flag 0.
    if (dict->concept_tree == nullptr) dict->concept_tree = new_path_tree();
    if (dict->concept_tree != nullptr) add_path_tree(dict->concept_tree, p.c_str());
  }
  return dict;
}

void compute_leaf_names_kqd(kqd* dict) {
  dict->leaf_names.clear();
  if (dict->concept_tree == nullptr) return;
  for (uint32_t id = 0; id < dict->concept_tree->count; ++id) {
    const char* path = path_of_path_tree(dict->concept_tree, id);
    const char* slash = path != nullptr ? strrchr(path, '/') : nullptr;
    // "/place/city" gives "city_", and two paths with the same last part give one name.
    if (slash != nullptr) dict->leaf_names.insert(std::string(slash + 1) + "_");
  }
}

int write_kqd(FILE* f, const kqd* dict) {
  if (dict->question_rules == nullptr) return 0;
  write_two_u32(f, KQD_TYPE, KQD_VERSION);
  if (!write_lei_data(f, dict->question_rules) || !write_text_table(f, dict->query_strings) ||
      !write_text_table(f, dict->query_constraints))
    return 0;
  // The count goes first because the reader loops by it and measures the template indices against
  // it.
  write_u32(f, static_cast<uint32_t>(dict->templates.size()));
  for (FSOBJECT* t : dict->templates)
    if (!t->write(t, f)) return 0;
  if (!write_name_table(f, dict->template_names)) return 0;
  if (dict->concept_tree != nullptr) {
    write_u32(f, 1);
    if (!write_path_tree(f, dict->concept_tree)) return 0;
  } else {
    write_u32(f, 0);
  }
  return flush_checked_file(f);
}

bool save_kqd(const char* path, const char* config_path) {
  kqd_own dict(build_kqd(config_path));
  if (dict == nullptr) return false;
  if (dict->question_rules == nullptr) {
    P_THROWF(MV_ERROR, "Question rules did not load: %s cannot be saved\n", path);
    return false;
  }
  checked_save out(path);
  if (out.stream() != nullptr) {
    // This outer header is what the opening in load_kqd checks; write_kqd then writes the object's
    // own type and version behind it.
    write_two_u32(out.stream(), 1, KQD_TYPE);
    if (write_kqd(out.stream(), dict.get()) && out.commit()) return true;
  }
  P_THROWF(MV_ERROR, "%s: cannot write file\n", path);
  return false;
}

kqd* read_kqd(FILE* f) {
  // r and the member readers take turns on the same stream, so the calls must stay in file order.
  sticky_file_reader r{f};
  r.u32();  // the type code, not checked
  uint32_t version = 0;
  if (!read_header_version(&r, KQD_MIN_VERSION, KQD_VERSION, &version)) return nullptr;
  kqd_own dict(new_kqd());
  dict->question_rules = adopt_ref(read_lei_data(f));
  if (dict->question_rules == nullptr) return refuse("question rules");
  if (!read_text_table(f, &dict->query_strings)) return refuse("query strings");
  if (version >= 3 && !read_text_table(f, &dict->query_constraints))
    return refuse("query constraints");
  // Every template takes at least its kind tag and one word.
  const uint32_t count = r.u32();
  if (!r.fits(count, 8)) return refuse("templates");
  for (uint32_t i = 0; i < count; ++i) {
    FSOBJECT* t = read_fsobject(f);
    if (t == nullptr) return refuse("templates");
    dict->templates.push_back(t);
  }
  if (!read_name_table(f, &dict->template_names)) return refuse("template names");
  // With 3 templates the indices 0 to 2 pass and 3 is refused, so a name found in the map can
  // index templates directly.
  for (const auto& [name, index] : dict->template_names)
    if (index >= count) return refuse("template names");
  if (version >= 2) {
    const uint32_t flag = r.u32();
    // Without this test a file cut at the flag could pass for one without a tree.
    if (!r.ok) return refuse("concept tree");
    if (flag != 0 && (dict->concept_tree = read_path_tree(f)) == nullptr)
      return refuse("concept tree");
  }
  if (version >= 3) compute_leaf_names_kqd(dict.get());
  // Until here the owning pointer frees the half-read dictionary on each early return.
  return dict.release();
}

kqd* load_kqd(const char* path) {
  file_own f =
      open_typed_file(path, KQD_TYPE, "%s: cannot open file\n", "%s: incorrect file type (%u)\n");
  return f ? read_kqd(f.get()) : nullptr;
}
