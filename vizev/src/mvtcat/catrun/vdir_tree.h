// The category directory structure file: an XML-like list of topics, each
// with its rules, weights, thesaurus and query text, and a few settings of
// the whole taxonomy; read line by line (the parser recognises each element
// by the text a line begins with) and built into a category object.
//
// The build writes its intermediate files beside the structure file, named
// by its path and a suffix, and keeps them: the category file (.tmpdir1),
// the category list (.tmpdir2) and its weights (.tmpdir2.wt), the thesaurus
// (.thsrs) and query (.query) texts.
//
// Thread safety: builds from different structure files are independent;
// two builds from one structure file must not run at once.
#ifndef MVTCAT_CATRUN_VDIR_TREE_H
#define MVTCAT_CATRUN_VDIR_TREE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct concept_name_registry;
struct mcatobj;
struct tokenizer_o;

struct vdir_topic {
  int32_t ratio = 10;
  float relevancy_bias = 1.0F;
  float category_bias = 0.0F;
  std::string name;  // colons written as "__MV_COLON__"
  std::string rules;
  std::string thesaurus;
  std::string query;
};

struct vdir_tree {
  std::vector<vdir_topic> topics;  // in the order their closing tags came
  std::vector<std::string> names;  // topic names by topic number
  std::string paragraph_fpat;
  std::string default_field;
  std::string concepts_file;
  int32_t default_category_bias = 0;
  int32_t case_sensitive_concepts = 0;
  int32_t use_classifier = 0;
};

// An empty tree (no topics, empty texts, counts 0), or null when memory ran
// out; free_vdir_tree releases it with its topics (null allowed).
vdir_tree* new_vdir_tree();
void free_vdir_tree(vdir_tree* tree);

// Reads the structure file into `tree` (which should be empty). 1, or 0
// after raising code 0 "%s: cannot open file\n".
int parse_xml_vdir_tree(vdir_tree* tree, const char* path);

// The category list of a category file: one "%d:%s:%s" line (running
// number from 0, the category name, the rule) per rule line of each block,
// so that no line of a rule is lost; lines that leave parentheses open are
// joined with the lines that close them into one rule line.
std::vector<std::string> plain_category_list(const std::vector<std::string>& category_file);

// Builds the category object of the structure file. When the three stemming
// paths (a language package, its context file and a thesaurus) are given,
// the category list is made by compile_category_file_mcatrules (terms
// expanded by inflection, with the stemming flag as the default inflection,
// and by related terms); otherwise by plain_category_list. A sentence tokenizer file (type
// 9238743), when given, is loaded into the rule set. Returns the object (count 1) or
// null (the structure file or an intermediate file could not be read or
// written, or the category object build failed). `count` is not used.
mcatobj* build_mcatobj_from_vdir(const char* structure_path, const char* stemming_package_path,
                                 const char* stemming_context_path, const char* stemming_thesaurus,
                                 const char* tokenizer_path, const char* case_semantic_path,
                                 const char* case_mapping_path, const char* sentence_tokenizer_path,
                                 int32_t count, int32_t stemming_flag,
                                 concept_name_registry* build_context, void* concept_set);
// The same, then the prologue (1, 34389) and the object with its concept
// set. 1 when an object was built and written, else 0 (nothing written).
int write_mcatobj_from_vdir(FILE* stream, const char* structure_path,
                            const char* stemming_package_path, const char* stemming_context_path,
                            const char* stemming_thesaurus, const char* tokenizer_path,
                            const char* case_semantic_path, const char* case_mapping_path,
                            const char* sentence_tokenizer_path, int32_t count,
                            int32_t stemming_flag, concept_name_registry* build_context,
                            void* concept_set);

#endif  // MVTCAT_CATRUN_VDIR_TREE_H
