// Category directory tools: a category taxonomy laid out as a tree of
// directories under a root, one per topic (a topic id "A/B" is the folder
// root/A/B), with per-topic text files: "subcats.txt" (the topic's links),
// "rule.txt" (its category block), "testbench.txt" (its test lines) and an
// "index.html" page.
//
// Topic ids come from input files, so every id is checked before it becomes
// a path: each slash-separated component must be non-empty and neither "."
// nor "..", the id must not be absolute, and the folder reached must lie
// under the root once symbolic links are resolved. Folders are made with
// mode 0755 (less the umask); existence is tested with stat, never by
// changing the working directory. Pages escape their texts and quote their
// attributes. Failures are returned (0) after a code 0 raise; nothing ends
// the process.
//
// Thread safety: the tools keep no state; two runs must not write the same
// tree at once.
#ifndef MVTCAT_CATRUN_VDIR_TOOLS_H
#define MVTCAT_CATRUN_VDIR_TOOLS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The folder of topic `id` under root, checked as above; false (path
// untouched) for a refused id.
bool topic_path_vdir(std::string* path, const char* root, const char* id);

// Makes root/ID level by level. 1 when every level exists or was made; 0
// after raising "Can't create directory %s.\n" (or "Refused topic id
// \"%s\".\n" for an id that is not a safe relative path).
int make_topic_dirs_vdir(const char* root, const char* id);

// Makes every topic's folder and writes its "subcats.txt" ("TOPIC:" and the
// id, then one line per narrow or symbolic link). 1, or 0 after raising
// "Unable to open %s.\n" for an unreadable structure file or the failure of
// a folder or file (the topics before it stay written).
int write_subcats_vdir(const char* root, const char* structure_path);

// The names and links ("sub/name/index.html") of a sub-category's own
// sub-categories, from directory/sub/"subcats.txt"; returns their number.
uint32_t read_subcats_vdir(std::vector<std::string>* names, std::vector<std::string>* links,
                           const char* directory, const char* sub);

// Writes directory/"index.html" from its "subcats.txt" and "docs.txt"; with
// `with_links` each sub-category row lists its own sub-categories. 1, or 0
// after raising "Directory does not exist : %s\n" or a write failure.
int write_index_page_vdir(const char* directory, int with_links);
// write_index_page_vdir (without links) for every topic of the structure
// file. 1, or 0 at the first failure.
int write_index_pages_vdir(const char* root, const char* structure_path);

// Writes every topic's "rule.txt" ("CATEGORY:", "Ratio:", the rule lines,
// "ENDCATEGORY") and root/"categ_keywords" (one "%s -- %s" line per
// keywords element). A ratio is read after "<Ratio p=" with or without its
// opening quote. 1, or 0 after a raise.
int write_keyword_rules_vdir(const char* structure_path, const char* root);
// Writes every topic's "testbench.txt" from its testbench element. 1, or 0.
int write_testbench_vdir(const char* structure_path, const char* root);

// 1 when every non-empty line of the first file starts with "TOPIC:" and
// the second file can be opened.
int is_leaf_with_rules_vdir(const char* subcats_path, const char* rule_path);

// Sorts the non-empty lines of the input into the output: byte order or,
// with `numeric`, the leading number read like atol compared as unsigned
// 32-bit values; descending with the flag; with `unique` a line equal to
// the next is dropped. 1, or 0 when the output cannot be written.
int sort_lines_file_vdir(const char* output, const char* input, int descending, int unique,
                         int numeric);
// 1 when the pair (a, b) is out of order for that sort (ascending: equal
// lines count as out of order).
int compare_lines_vdir(const char* a, const char* b, int descending, int numeric);
// The rest of the first line of the open file (read from its position)
// that starts with `key`; 1 when found, else 0 with the output empty.
int find_value_vdir(std::string* out, const char* key, FILE* file);

// ---- filing documents ----
// Categorizes the documents listed in the list file (one path per line) with
// the category object of the file and files each under its categories:
// root/category/"docs.txt" lists the category's documents. Without
// `adding` the lists are replaced; with it, a category's new documents are
// merged with the first lines of its old list (20 lines in all, sorted
// descending, repeats dropped). Documents are read as plain text. The work
// files lie in a private folder. 1, or 0 after a raise (object or list not
// readable, a category name that is not a safe path, a write failure).
int categorize_documents_vdir(const char* root, const char* object_path, const char* list_path,
                              int adding);
// Writes "%s<FILENAME>%s</FILENAME>" (category name, document path) for each
// category of each listed document that can be read. 1, or 0 when the
// object cannot be loaded or a write failed.
int write_category_results_vdir(FILE* output, const char* object_path, FILE* list);
// Files the documents of a sorted result file (lines of one category
// together). 0 after raising "Invalid format in sorted categorization
// file.\n" for a line without its tags, or on a refused name or a write
// failure; else 1.
int write_category_docs_vdir(const char* root, FILE* sorted, int adding);
// Reports "%s ==> %s\n" (document, category name) as a message (code 4)
// for every category of every listed document. 1, or 0 when the object or
// the list cannot be read.
int print_categories_vdir(const char* object_path, const char* list_path);
// The document's source, section, headline, abstract and pubdate elements
// (a source element starts the output afresh). 1 when any was found; 0
// after raising "Document not found: %s\n" when it cannot be read.
int read_document_elements_vdir(std::string* out, const char* path);

// ---- related topics ----
// For each block of consecutive lines "key;entry;entry..." with one key:
// "TOPIC:%s", one "%s::%d" line (entry, count in the block) per distinct
// entry in byte order, and "___END___". Returns the number of blocks, or -1
// when the list cannot be read.
int write_related_topics_vdir(FILE* output, const char* related_list_path);
// Writes "topics.txt" for every leaf topic of the structure file that has a
// "rule.txt". 1, or 0 after a raise.
int write_topic_relations_vdir(const char* structure_path, const char* related_path,
                               const char* root);
// One topic's "topics.txt": the entries of the related blocks whose keys
// (lower-cased) begin with one of the "_des:" descriptors of the rule file,
// their counts summed, as "%d:%s" lines by count, largest first. 1, or 0.
int write_topic_relation_file_vdir(const char* topics_path, const char* related_path,
                                   const char* rule_path);

#endif  // MVTCAT_CATRUN_VDIR_TOOLS_H
