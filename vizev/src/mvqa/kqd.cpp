#include "mvqa/kqd.h"

#include <cstring>

#include "mvdt/path_tree.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvqa/qa_marks.h"
#include "mvqa/qa_text_file.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"

namespace {

// Lines "key,value": the value (the rest of the line) kept when not empty.
void read_pairs(const std::string& path, std::map<std::string, std::string>* table) {
  std::vector<std::string> lines;
  read_lines_qa(path, &lines);
  for (const std::string& line : lines) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos || comma + 1 == line.size()) continue;
    (*table)[line.substr(0, comma)] = line.substr(comma + 1);
  }
}

}  // namespace

kqd* new_kqd() {
  kqd* dict = new kqd();
  dict->templates.reserve(100);
  return dict;
}

void free_kqd(kqd* dict, int32_t) {
  if (dict == nullptr) return;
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
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    sections[line.substr(0, colon)] = line.substr(colon + 1);
  }
  for (const char* key : {"LEI_QUESTION", "QUESTION_TO_QUERY_STRING", "QUESTION_TO_FSO_TEMPLATE",
                          "QUESTION_TO_QUERY_CONSTRAINT"})
    if (sections.count(key) == 0) return nullptr;
  kqd* dict = new_kqd();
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
    dict->template_names[line.substr(0, comma)] = static_cast<uint32_t>(dict->templates.size());
    dict->templates.push_back(fso);
  }
  auto tree = sections.find("BUILD_CONCEPTS_TREE");
  std::vector<std::string> paths;
  if (tree != sections.end()) read_lines_qa(tree->second, &paths);
  for (const std::string& p : paths) {
    if (p.empty()) continue;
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
    if (slash != nullptr) dict->leaf_names.insert(std::string(slash + 1) + "_");
  }
}

bool save_kqd(const char* path, const char* config_path) {
  kqd* dict = build_kqd(config_path);
  if (dict == nullptr) return false;
  P_THROWF(MV_ERROR, "Question rules are not available in this build: %s cannot be saved\n", path);
  free_kqd(dict, 0);
  return false;
}

kqd* read_kqd(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || !sr_read_u32(&r, &version) || version < KQD_MIN_VERSION ||
      version > KQD_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version (%u)\n", version);
    return nullptr;
  }
  P_THROWF(MV_ERROR, "Question rules are not available in this build\n");
  return nullptr;
}

kqd* load_kqd(const char* path) {
  file_own f(fopen(path, "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, type = 0;
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &type) || type != KQD_TYPE) {
    P_THROWF(MV_ERROR, "%s: incorrect file type (%u)\n", path, type);
    return nullptr;
  }
  return read_kqd(f.get());
}
