/*
 * Turns a category structure file into a category object. Parsing gathers topics and settings line
 * by line; the build then writes the rules as category blocks beside the structure file, derives a
 * numbered category list from them, and hands that list to build_mcatobj together with the
 * settings and the thesaurus and query texts. The intermediate files have to be complete before
 * that call, because it receives their paths and not their contents. The writing function runs the
 * same build and saves the result to a stream. The parsed tree lives only as long as one build.
 */
#include "mvtcat/catrun/vdir_tree.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/cattool/category_blocks.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// A line shorter than the prefix compares unequal, so no length check is needed before the call.
bool starts(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The value of a one-line element at the start of the line: the text after
// the opening tag up to the closing tag, or to the end of the line.
bool one_line_value(const std::string& line, const char* open, const char* close,
                    std::string* out) {
  // On a mismatch the output keeps its old value, which lets the parser try each setting on every
  // line without erasing one read earlier.
  if (!starts(line, open)) return false;
  const size_t from = std::strlen(open);
  const size_t end = line.find(close, from);
  *out = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

// A colon separates the fields of the list, weight, thesaurus and query lines, so a name must not
// contain one: "a:b" becomes "a__MV_COLON__b".
std::string colons_encoded(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ':')
      out += "__MV_COLON__";
    else
      out += c;
  }
  return out;
}

// The double-quoted value after `attribute` on the line; false when absent.
bool attribute_value(const std::string& line, const char* attribute, std::string* out) {
  const size_t at = line.find(attribute);
  if (at == std::string::npos) return false;
  // The search for the opening quote starts after the attribute text, so blanks before the quote
  // are tolerated. A missing closing quote gives the rest of the line.
  const size_t quote = line.find('"', at + std::strlen(attribute));
  if (quote == std::string::npos) return false;
  const size_t end = line.find('"', quote + 1);
  *out = line.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
  return true;
}

// Which element of the current topic still waits for its closing tag; while it is not none,
// unrecognised lines are added to that element's text.
enum class open_value { none, rules, thesaurus, query };

// A decimal number in the "C" locale (leading blanks skipped; 0 when none).
float c_locale_float(const std::string& text) {
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
  // When no number follows, it leaves v at 0.
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return 0;
  if (text[at] == '+') ++at;
  float v = 0;
  std::from_chars(text.data() + at, text.data() + text.size(), v);
  return v;
}

// ":%f:%f" of two numbers, in the "C" locale.
std::string c_locale_pair(float a, float b) {
  std::string out;
  for (float v : {a, b}) {
    // The longest float in this format takes 47 characters (sign, 39 digits, point, 6 decimals),
    // so the buffer cannot overflow. The pair 0 and 1 gives ":0.000000:1.000000".
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v),
                                 std::chars_format::fixed, 6);
    out += ':';
    out.append(buffer, r.ptr);
  }
  return out;
}

}  // namespace

int parse_xml_vdir_tree(vdir_tree* tree, const char* path) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(path, "parse_xml_vdir_tree", &lines)) return 0;
  bool second_form = false;
  bool in_topic = false;
  vdir_topic topic;
  open_value open = open_value::none;
  bool continued = false;  // the open value has had a continuation line
  std::string value;
  for (const std::string& line : lines) {
    // Empty lines are dropped here, so they never reach a rule, thesaurus or query text.
    if (line.empty()) continue;
    // This marker decides where names come from: the StringID element after it, the r:id attribute
    // of the topic tag without it. It therefore has to precede the topics it applies to.
    if (starts(line, "<MorvantaDirectoryStructureV2>")) second_form = true;
    // The settings are looked for on every line, inside a topic as well as outside; a repeated
    // setting replaces the earlier one.
    one_line_value(line, "<ParagraphFPAT>", "</ParagraphFPAT>", &tree->paragraph_fpat);
    one_line_value(line, "<DefaultField>", "</DefaultField>", &tree->default_field);
    if (one_line_value(line, "<DefaultCategoryBias>", "</DefaultCategoryBias>", &value))
      tree->default_category_bias = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    one_line_value(line, "<ConceptsFile>", "</ConceptsFile>", &tree->concepts_file);
    if (starts(line, "<CaseSensitiveConcepts/>")) tree->case_sensitive_concepts = 1;
    if (starts(line, "<UseClassifier/>")) tree->use_classifier = 1;
    if (in_topic) {
      // Both prefixes are 10 characters long, which is the offset of the digits below; strtol
      // stops at the closing quote.
      if (starts(line, "<Ratio p=\"") || starts(line, "<ratio p=\""))
        topic.ratio = static_cast<int32_t>(std::strtol(line.c_str() + 10, nullptr, 10));
      if (one_line_value(line, "<CategoryBias>", "</CategoryBias>", &value))
        topic.category_bias = c_locale_float(value);
      if (one_line_value(line, "<RelevancyBias>", "</RelevancyBias>", &value))
        topic.relevancy_bias = c_locale_float(value);
      // Target and closing tag are taken from the state before this line is handled. With nothing
      // open the target is null and the closing text goes unused.
      std::string* target = open == open_value::rules       ? &topic.rules
                            : open == open_value::thesaurus ? &topic.thesaurus
                            : open == open_value::query     ? &topic.query
                                                            : nullptr;
      const char* closing = open == open_value::rules       ? "</Rules"
                            : open == open_value::thesaurus ? "</Thesaurus"
                                                            : "</Query";
      // Starts a value afresh, so a second element of the same kind in a topic replaces the first.
      // If the closing tag is on the same line the value is complete and nothing stays open.
      auto opening = [&](open_value kind, std::string* dest, size_t from, const char* close) {
        dest->clear();
        const size_t end = line.find(close, from);
        *dest = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
        open = end == std::string::npos ? kind : open_value::none;
        continued = false;
      };
      if (second_form && starts(line, "<StringID>")) {
        one_line_value(line, "<StringID>", "</StringID>", &value);
        topic.name = colons_encoded(value);
      } else if (line.find("</Topic>") != std::string::npos) {
        // Both lists grow together, so an index means the same topic in each. A topic enters them
        // only here: one without a closing tag at the end of the file is not kept.
        tree->names.push_back(topic.name);
        tree->topics.push_back(topic);
        in_topic = false;
        open = open_value::none;
      } else if (const size_t r = line.find("<Rules"); r != std::string::npos) {
        // The text begins after the tag's own '>', so attributes in the tag are skipped. Without a
        // '>' the start is the line's end, which yields an empty value that stays open.
        const size_t gt = line.find('>', r);
        opening(open_value::rules, &topic.rules, gt == std::string::npos ? line.size() : gt + 1,
                "</Rules>");
      } else if (starts(line, "<Thesaurus>")) {
        opening(open_value::thesaurus, &topic.thesaurus, 11, "</Thesaurus>");
      } else if (starts(line, "<Query>")) {
        opening(open_value::query, &topic.query, 7, "</Query>");
      } else if (target != nullptr) {
        // The first continuation joins the opening text directly, later
        // ones and the text before a closing tag follow a newline.
        const size_t close = line.find(closing);
        // For example, the lines "<Rules>", "a", "b" and "</Rules>" give "a\nb": "a" joins the
        // empty opening text, "b" follows a newline, and the bare closing tag adds nothing.
        if (close == std::string::npos) {
          if (continued) *target += '\n';
          *target += line;
          continued = true;
        } else {
          if (close > 0) *target += '\n' + line.substr(0, close);
          open = open_value::none;
        }
      }
      // Lines inside a topic stop here, so a topic tag is recognised only once the previous topic
      // has been closed.
      continue;
    }
    if (line.find("<Topic") != std::string::npos) {
      in_topic = true;
      // Restores the defaults (ratio 10, relevancy bias 1, category bias 0, empty texts), so
      // nothing carries over from the previous topic.
      topic = vdir_topic();
      open = open_value::none;
      if (!second_form && attribute_value(line, "r:id=", &value))
        topic.name = colons_encoded(value);
    }
  }
  return 1;
}

std::vector<std::string> plain_category_list(const std::vector<std::string>& file) {
  std::vector<std::string> out;
  // Raised at each block header, so the first block is 0; a block without rule lines still uses up
  // a number.
  int number = -1;
  std::string name;
  bool in_block = false;
  std::string pending;  // a rule line whose parentheses are still open
  int depth = 0;
  bool quoted = false;
  for (const std::string& line : file) {
    if (starts(line, "Category:") || starts(line, "CATEGORY:") || starts(line, "category:")) {
      name = line.substr(9);
      in_block = true;
      pending.clear();
      depth = 0;
      quoted = false;
      ++number;
      continue;
    }
    if (!in_block) continue;
    if (starts(line, "Endcategory") || starts(line, "ENDCATEGORY") || starts(line, "endcategory")) {
      // A rule left open at the end of its block is listed as it stands.
      if (!pending.empty()) out.push_back(std::to_string(number) + ":" + name + ":" + pending);
      pending.clear();
      in_block = false;
      continue;
    }
    if (starts(line, "Ratio") || starts(line, "RATIO") || starts(line, "ratio")) continue;
    // A rule whose parentheses are still open at the end of a line goes on
    // on the next line: the lines are joined into one rule line.
    pending += line;
    // Parentheses inside double quotes do not count, and an unmatched closing one cannot take the
    // depth below 0. In block 0 named X, "A (b," leaves depth 1, and the next line "c)" closes it,
    // giving "0:X:A (b,c)".
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '(') ++depth;
      if (!quoted && c == ')' && depth > 0) --depth;
    }
    if (depth > 0) continue;
    out.push_back(std::to_string(number) + ":" + name + ":" + pending);
    pending.clear();
    // An unpaired quote must not carry over, or the parentheses of the next rule would be ignored.
    quoted = false;
  }
  return out;
}

vdir_tree* new_vdir_tree() { return new (std::nothrow) vdir_tree; }

void free_vdir_tree(vdir_tree* tree) { delete tree; }

mcatobj* build_mcatobj_from_vdir(const char* structure_path, const char* stemming_package_path,
                                 const char* stemming_context_path, const char* stemming_thesaurus,
                                 const char* tokenizer_path, const char* case_semantic_path,
                                 const char* case_mapping_path, const char* sentence_tokenizer_path,
                                 int32_t /*count*/, int32_t stemming_flag,
                                 concept_name_registry* build_context, void* concept_set) {
  // The owner frees the tree on every return path. The strings passed to build_mcatobj point into
  // it, so it has to outlive that call.
  std::unique_ptr<vdir_tree, free_fn<free_vdir_tree>> tree_own(new_vdir_tree());
  if (tree_own == nullptr || !parse_xml_vdir_tree(tree_own.get(), structure_path)) return nullptr;
  const vdir_tree& tree = *tree_own;
  // The intermediate files are named by the structure file and stay beside
  // it: the category file, the category list with its weights, the
  // thesaurus and query texts.
  const std::string base = structure_path;
  const std::string category_path = base + ".tmpdir1";
  const std::string list_path = base + ".tmpdir2";
  std::vector<std::string> category_file;
  // The first weight line is the default bias; the others follow one per category block, in block
  // order.
  std::vector<std::string> weights = {std::to_string(tree.default_category_bias)};
  std::vector<std::string> thesaurus;
  std::vector<std::string> query;
  for (const vdir_topic& t : tree.topics) {
    // A topic without rules gets neither a block nor a weight line, so block numbers can differ
    // from topic numbers in the tree. Its thesaurus and query texts are still collected.
    if (!t.rules.empty()) {
      category_file.push_back("CATEGORY:" + t.name);
      category_file.push_back("Ratio:" + std::to_string(t.ratio));
      size_t from = 0;
      for (;;) {
        // Splits the rules at newlines; the last piece has none and ends the loop, so "a\nb" adds
        // two lines.
        const size_t nl = t.rules.find('\n', from);
        category_file.push_back(t.rules.substr(from, nl == std::string::npos ? nl : nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
      }
      category_file.push_back("ENDCATEGORY");
      const std::string number = c_locale_pair(t.category_bias, t.relevancy_bias);
      weights.push_back(t.name + number);
    }
    if (!t.thesaurus.empty()) thesaurus.push_back(t.name + ":" + t.thesaurus);
    if (!t.query.empty()) query.push_back(t.name + ":" + t.query);
  }
  const std::string thesaurus_path = base + ".thsrs";
  const std::string query_path = base + ".query";
  const char* fn = "build_mcatobj_from_vdir";
  // The first failed write ends the build, and files already written stay. The weights go to the
  // list path plus ".wt", a path that is not passed to build_mcatobj.
  if (!catmatch::write_lines(category_path.c_str(), fn, category_file) ||
      !catmatch::write_lines((list_path + ".wt").c_str(), fn, weights) ||
      !catmatch::write_lines(thesaurus_path.c_str(), fn, thesaurus) ||
      !catmatch::write_lines(query_path.c_str(), fn, query))
    return nullptr;
  // The category list: with a language package, its context and a
  // thesaurus, the blocks' terms expanded by inflection and related terms;
  // otherwise each block's rule as written.
  const bool stemmed = stemming_package_path != nullptr && stemming_context_path != nullptr &&
                       stemming_thesaurus != nullptr;
  // The condition is true on failure in both branches. The stemming branch reads the category file
  // from disk, so it must be written first; the plain branch works from the lines in memory.
  if (stemmed ? compile_category_file_mcatrules(list_path.c_str(), category_path.c_str(),
                                                stemming_package_path, stemming_context_path,
                                                stemming_thesaurus, stemming_flag) == 0
              : !catmatch::write_lines(list_path.c_str(), fn, plain_category_list(category_file)))
    return nullptr;
  // Turns an unset setting into null. The result points into the string given, so pass only
  // strings that outlive the call, not temporaries.
  auto or_null = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  // The classifier setting is passed inverted: 0 when the structure file asks for it, 1 otherwise.
  // Thesaurus and query files are written even when empty, but then null is passed in place of
  // their paths.
  mcatobj* o = build_mcatobj(
      list_path.c_str(), tokenizer_path, sentence_tokenizer_path, case_semantic_path,
      or_null(tree.concepts_file), nullptr, or_null(tree.paragraph_fpat),
      or_null(tree.default_field), nullptr, 0, 2, tree.use_classifier ? 0 : 1, nullptr, nullptr,
      thesaurus.empty() ? nullptr : thesaurus_path.c_str(),
      query.empty() ? nullptr : query_path.c_str(), 1, case_mapping_path, build_context,
      concept_set, nullptr, tree.case_sensitive_concepts, nullptr, nullptr, nullptr, 0, nullptr);
  return o;
}

int write_mcatobj_from_vdir(FILE* stream, const char* structure_path,
                            const char* stemming_package_path, const char* stemming_context_path,
                            const char* stemming_thesaurus, const char* tokenizer_path,
                            const char* case_semantic_path, const char* case_mapping_path,
                            const char* sentence_tokenizer_path, int32_t count,
                            int32_t stemming_flag, concept_name_registry* build_context,
                            void* concept_set) {
  // Owns the built object, so it is released after saving whether or not the save succeeds.
  mcatobj_own o(build_mcatobj_from_vdir(
      structure_path, stemming_package_path, stemming_context_path, stemming_thesaurus,
      tokenizer_path, case_semantic_path, case_mapping_path, sentence_tokenizer_path, count,
      stemming_flag, build_context, concept_set));
  // Tested before the stream is touched, so a failed build writes nothing to it.
  if (!o) return 0;
  return save_mcatobj(stream, o.get());
}
