#include "mvix/search/concept_tree.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "mvix/vix/vix_alph.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"

namespace {

uint32_t name_id(vix_concept_tree* t, const std::string& name) {
  const auto it = t->name_ids.find(name);
  if (it != t->name_ids.end()) return it->second;
  const uint32_t id = t->next_id++;
  t->name_ids.emplace(name, id);
  t->names.resize(t->next_id);
  t->paths.resize(t->next_id);
  t->children.resize(t->next_id);
  t->parents.resize(t->next_id);
  t->names[id] = name;
  return id;
}

struct alph_release {
  void operator()(vix_alph* d) const { release_vix_alph(d, 0); }
};

}  // namespace

vix_concept_tree* new_vix_concept_tree() {
  auto* t = new vix_concept_tree{};
  t->next_id = 1;
  t->names.resize(1);
  t->paths.resize(1);
  t->children.resize(1);
  t->parents.resize(1);
  return t;
}

void free_vix_concept_tree(vix_concept_tree* tree) { delete tree; }

vix_concept_tree* build_vix_concept_tree(const char* concept_file, const char* term_file) {
  std::unique_ptr<vix_concept_tree, void (*)(vix_concept_tree*)> t(new_vix_concept_tree(),
                                                                   free_vix_concept_tree);
  std::ifstream in(concept_file != nullptr ? concept_file : "");
  if (!in) {
    p_throw(MV_ERROR, "can't open concept file\n");
  } else {
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 >= line.size()) continue;
      const uint32_t parent = name_id(t.get(), line.substr(0, colon));
      const uint32_t child = name_id(t.get(), line.substr(colon + 1));
      t->children[parent].push_back(child);
      t->parents[child].push_back(parent);
    }
  }
  if (term_file != nullptr) {
    std::unique_ptr<vix_alph, alph_release> dict(vix_alph_load(term_file));
    if (dict != nullptr) {
      for (uint32_t id = 0; id < dict->nb_terms; ++id) {
        const char* text = get_term_vix_alph(dict.get(), id);
        if (text == nullptr) continue;
        const char* first = std::strchr(text, ':');
        const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
        if (second == nullptr) continue;
        const auto it = t->name_ids.find(std::string(first + 1, second));
        if (it == t->name_ids.end()) continue;
        if (t->term_map.size() <= id) t->term_map.resize(id + 1, 0);
        t->term_map[id] = it->second;
      }
    }
  }
  for (uint32_t id = 1; id < t->next_id; ++id) {
    std::string path;
    // A chain longer than the number of concepts has a cycle.
    uint32_t at = id, steps = 0;
    for (;;) {
      if (t->parents[at].size() > 1 || ++steps > t->next_id) {
        p_throw(MV_ERROR, "not a tree structure for concept\n");
        return nullptr;
      }
      path = path.empty() ? t->names[at] : t->names[at] + "/" + path;
      if (t->parents[at].empty()) break;
      at = t->parents[at][0];
    }
    t->paths[id] = path;
    t->path_ids[path] = id;
  }
  return t.release();
}

uint32_t id_of_name_vix_concept_tree(const vix_concept_tree* tree, const char* name) {
  const auto it = tree->name_ids.find(name != nullptr ? name : "");
  return it != tree->name_ids.end() ? it->second : MV_NONE;
}
const char* name_of_id_vix_concept_tree(const vix_concept_tree* tree, uint32_t id) {
  return id < tree->names.size() ? tree->names[id].c_str() : "";
}
uint32_t id_of_path_vix_concept_tree(const vix_concept_tree* tree, const char* path) {
  const auto it = tree->path_ids.find(path != nullptr ? path : "");
  return it != tree->path_ids.end() ? it->second : MV_NONE;
}
const char* path_of_id_vix_concept_tree(const vix_concept_tree* tree, uint32_t id) {
  return id < tree->paths.size() ? tree->paths[id].c_str() : "";
}
uint32_t concept_of_term_vix_concept_tree(const vix_concept_tree* tree, uint32_t term) {
  return term < tree->term_map.size() ? tree->term_map[term] : 0;
}
