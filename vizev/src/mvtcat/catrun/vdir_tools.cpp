/*
 * Builds a directory tree with one directory per topic of a structure file and fills it with
 * sub-category lists, rules, test benches, index pages, document lists and related topics. Topic
 * ids become paths through topic_path_vdir and make_topic_dirs_vdir, which refuse ids that could
 * leave the root. The steps share no memory, only files: subcats.txt has to exist before index
 * pages can show sub-categories, and rule.txt before topic relations are computed. Filing
 * documents runs as a chain of its own: categorize into a results file, sort it, then split it by
 * category.
 */
#include "mvtcat/catrun/vdir_tools.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "mvltk/xml_escape.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcat_document.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/catrun/mcatobj_result.h"

namespace {

bool starts(const std::string& line, const char* prefix) {
  // A line shorter than the prefix compares unequal, so no length test is needed first.
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The double-quoted value after `attribute`; false when absent.
bool quoted_after(const std::string& line, const char* attribute, std::string* out) {
  const size_t at = line.find(attribute);
  if (at == std::string::npos) return false;
  // The quote has to follow the attribute text directly, so callers pass the name with its equals
  // sign. Only the first occurrence in the line is tried.
  const size_t quote = at + std::strlen(attribute);
  if (quote >= line.size() || line[quote] != '"') return false;
  // Without a closing quote the value runs to the end of the line. For r:id="Top/Arts" the result
  // is Top/Arts.
  const size_t end = line.find('"', quote + 1);
  *out = line.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
  return true;
}

// The id of a line "<Topic r:id=\"...\"" (at the start of the line).
bool topic_id_at_start(const std::string& line, std::string* id) {
  return starts(line, "<Topic r:id=\"") && quoted_after(line, "<Topic r:id=", id);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as one; make_topic_dirs_vdir
  // therefore also checks where each level really lies.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The resolved form of a path, or empty.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  // realpath fails for a path that does not exist, and the empty result then makes under_root
  // answer false.
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

bool under_root(const std::string& path, const std::string& root) {
  const std::string r = resolved(root);
  const std::string p = resolved(path);
  if (r.empty() || p.empty()) return false;
  // The general test below expects a slash right after the root's text, which the root "/" already
  // contains, so it gets its own answer.
  if (r == "/") return true;
  // Testing the byte after the root keeps siblings out: /data/root2 begins with /data/root but has
  // '2' where the slash must be.
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

// Splits a topic id at its slashes: "Top/Arts" gives "Top" and "Arts". An empty part, as in
// "Top//Arts" or "Top/", and the parts "." and ".." clear *ok; the parts collected up to then are
// still returned, so callers must test ok first.
std::vector<std::string> components(const std::string& id, bool* ok) {
  std::vector<std::string> parts;
  *ok = !id.empty() && id[0] != '/' && id.find('\0') == std::string::npos;
  size_t from = 0;
  while (*ok) {
    const size_t slash = id.find('/', from);
    // When no slash is left, npos is passed as the length and takes the rest of the id.
    std::string part = id.substr(from, slash == std::string::npos ? slash : slash - from);
    if (part.empty() || part == "." || part == "..") *ok = false;
    parts.push_back(part);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return parts;
}

// Text for a page: '&', '<', '>', '"' and the apostrophe as entities.
std::string escaped_html(const std::string& text) {
  d_string* out = new_d_string(text.size() + 16);
  // When memory runs out the text comes back empty, so a page loses that text but is still
  // written.
  if (out == nullptr) return {};
  // Copied into a std::string here, before the buffer is freed on the next line.
  std::string escaped = xml_escape_apos(text.c_str(), out);
  free_d_string(out);
  return escaped;
}

// A link target: bytes other than letters, digits and "-._~/" percent-encoded.
std::string encoded_link(const std::string& link) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : link) {
    // The unsigned value keeps c >> 4 between 0 and 15 for bytes of 128 and more, so it can index
    // the digit table. A blank (0x20) becomes %20.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::strchr("-._~/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string blanks_for_underscores(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  // The outcome of the read is not passed on, so lines_of suits files that may be absent;
  // functions that must report a failure call the readers directly.
  catmatch::read_lines_quiet(path.c_str(), &lines);
  return lines;
}

}  // namespace

// Works on the text alone: root "r" and id "Top/Arts" give "r/Top/Arts", whether or not that
// directory exists. On refusal *path is left as it was, which lets callers use an empty string as
// their mark for a refused topic.
bool topic_path_vdir(std::string* path, const char* root, const char* id) {
  bool ok = false;
  const std::vector<std::string> parts = components(id != nullptr ? id : "", &ok);
  if (!ok || root == nullptr || *root == '\0') return false;
  std::string p = root;
  for (const std::string& part : parts) p += "/" + part;
  *path = p;
  return true;
}

int make_topic_dirs_vdir(const char* root, const char* id) {
  bool ok = false;
  const std::vector<std::string> parts = components(id != nullptr ? id : "", &ok);
  if (!ok || root == nullptr || *root == '\0') {
    P_THROWF(MV_ERROR, "Refused topic id \"%s\".\n", id != nullptr ? id : "");
    return 0;
  }
  std::string path = root;
  // mkdir creates one level at a time, so the path grows part by part; the root itself has to
  // exist already.
  for (const std::string& part : parts) {
    path += "/" + part;
    // The second is_directory covers a level that something else created between the first test
    // and mkdir; that counts as success.
    if (!is_directory(path) && ::mkdir(path.c_str(), 0755) != 0 && !is_directory(path)) {
      P_THROWF(MV_ERROR, "Can't create directory %s.\n", path.c_str());
      return 0;
    }
    // A level that leads out of the root through a symbolic link is refused.
    if (!under_root(path, root)) {
      P_THROWF(MV_ERROR, "Refused topic id \"%s\".\n", id);
      return 0;
    }
  }
  return 1;
}

// Collects one topic at a time and writes its subcats.txt at the closing tag. The first line is
// TOPIC: with the id, and the readers of the list rely on that position. A failure ends the run,
// leaving the lists already written in place.
int write_subcats_vdir(const char* root, const char* structure_path) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines_quiet(structure_path, &lines)) {
    P_THROWF(MV_ERROR, "Unable to open %s.\n", structure_path);
    return 0;
  }
  std::string id;
  std::vector<std::string> text;
  for (const std::string& line : lines) {
    std::string value;
    if (line.find("<Topic") != std::string::npos) {
      text.clear();
      if (quoted_after(line, "r:id=", &value)) {
        id = value;
        text.push_back("TOPIC:" + id);
      }
    } else if (line.find("<narrow") != std::string::npos ||
               line.find("<symbolic") != std::string::npos) {
      if (!quoted_after(line, "r:resource=", &value)) continue;
      const size_t slash = value.rfind('/');
      std::string entry = slash == std::string::npos ? value : value.substr(slash + 1);
      if (line.find("<symbolic") != std::string::npos) entry += "@";
      // The entry is the last part of the resource, then the whole resource: "Top/Arts/Music"
      // gives "Music:Top/Arts/Music", or "Music@:Top/Arts/Music" for a symbolic link.
      text.push_back(entry + ":" + value);
    } else if (line.find("</Topic") != std::string::npos) {
      std::string dir;
      if (!make_topic_dirs_vdir(root, id.c_str()) || !topic_path_vdir(&dir, root, id.c_str()))
        return 0;
      if (!catmatch::write_lines((dir + "/subcats.txt").c_str(), "write_subcats_vdir", text))
        return 0;
      text.clear();
    }
  }
  return 1;
}

// Fills names and links in step, so the same index belongs to the same sub-category, and returns
// their common length. A sub-category without a list gives 0.
uint32_t read_subcats_vdir(std::vector<std::string>* names, std::vector<std::string>* links,
                           const char* directory, const char* sub) {
  names->clear();
  links->clear();
  const std::vector<std::string> lines =
      lines_of(std::string(directory) + "/" + sub + "/subcats.txt");
  // Starts at 1 to pass over the TOPIC: line.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::string name = lines[i].substr(0, lines[i].find(':'));
    names->push_back(name);
    links->push_back(std::string(sub) + "/" + name + "/index.html");
  }
  return static_cast<uint32_t>(names->size());
}

// Turns the subcats.txt and docs.txt of one topic directory into its index.html. Either list may
// be missing, which leaves its part of the page empty; only a missing directory or a failed write
// is an error. with_links adds a short list of each sub-category's own children.
int write_index_page_vdir(const char* directory, int with_links) {
  if (!is_directory(directory)) {
    P_THROWF(MV_ERROR, "Directory does not exist : %s\n", directory);
    return 0;
  }
  const std::string dir = directory;
  const std::vector<std::string> subcats = lines_of(dir + "/subcats.txt");
  std::string location;
  std::string display;
  if (!subcats.empty()) {
    const std::string& first = subcats[0];
    // "TOPIC:Top/Arts/Pop_Music" gives the location "Top>Arts>Pop Music" and the display name "Pop
    // Music".
    const size_t colon = first.find(':');
    location = colon == std::string::npos ? std::string() : first.substr(colon + 1);
    std::replace(location.begin(), location.end(), '/', '>');
    location = blanks_for_underscores(location);
    // The colon is in the set for an id without a slash, where the name begins right after
    // "TOPIC:".
    const size_t cut = first.find_last_of("/:");
    display = blanks_for_underscores(cut == std::string::npos ? first : first.substr(cut + 1));
  }
  std::vector<std::string> page = {
      "<html>",
      "<title>" + escaped_html(display) + "  " + escaped_html(location) + "</title>",
      "<b>Category : " + escaped_html(display) + "</b><p>",
      "<b>Location : " + escaped_html(location) + "</b><p>",
      "<p>",
      "<b>Sub-Categories</b><p>",
      "<table>",
  };
  // Counts the cells written rather than the lines read, so blank lines do not upset the two cells
  // per table row.
  uint32_t row = 0;
  for (size_t i = 1; i < subcats.size(); ++i) {
    if (subcats[i].empty()) continue;
    const std::string name = subcats[i].substr(0, subcats[i].find(':'));
    if (row % 2 == 0) page.push_back("<tr>");
    // Percent-encoding comes first because it makes the link target; escaping then makes that
    // target fit inside the quoted attribute.
    page.push_back("<td><a href=\"" + escaped_html(encoded_link(name + "/index.html")) + "\">" +
                   escaped_html(blanks_for_underscores(name)) + "</a>");
    if (with_links) {
      std::vector<std::string> names;
      std::vector<std::string> links;
      read_subcats_vdir(&names, &links, directory, name.c_str());
      std::string block = "<font size=\"-2\">";
      // All child names in a cell share these 40 characters, and each finished name costs one
      // more. After a name of 30 characters 9 are left, so a following name of 15 shows 9
      // characters and is cut.
      int budget = 40;
      bool cut = false;
      for (size_t k = 0; k < names.size() && !cut; ++k) {
        block += "<a href=\"" + escaped_html(encoded_link(links[k])) + "\">";
        const std::string shown = blanks_for_underscores(names[k]);
        for (char c : shown) {
          if (budget-- <= 0) {
            cut = true;
            break;
          }
          // Escaping one character at a time makes an entity such as &amp; cost a single unit and
          // keeps the cut from falling inside it.
          block += escaped_html(std::string(1, c));
        }
        if (cut) break;
        --budget;
        block += k + 1 < names.size() ? "</a>, " : "</a>";
      }
      // A cut leaves the loop with its link still open, so the closing tag is added here after the
      // dots.
      page.push_back(block + (cut ? "...</a>" : ""));
      page.push_back("</font>");
    }
    page.push_back("</td>");
    if (++row % 2 == 0) page.push_back("</tr>");
  }
  // An odd number of cells leaves the last row open.
  if (row % 2 == 1) page.push_back("</tr>");
  page.push_back("</table>");
  page.push_back("<p>");
  page.push_back("<p><b>List of Documents</b></p>");
  for (const std::string& doc : lines_of(dir + "/docs.txt"))
    if (!doc.empty()) page.push_back("<p>Document: " + escaped_html(doc) + "</p>");
  page.push_back("<p>");
  page.push_back("</html>");
  return catmatch::write_lines((dir + "/index.html").c_str(), "write_index_page_vdir", page) ? 1
                                                                                             : 0;
}

// Writes a page for each topic of the structure file, without child links. Directories are not
// created here, so they must have been made before, as write_subcats_vdir does; the first topic
// that fails ends the run.
int write_index_pages_vdir(const char* root, const char* structure_path) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(structure_path, "write_index_pages_vdir", &lines)) return 0;
  for (const std::string& line : lines) {
    std::string id;
    if (line.find("<Topic") == std::string::npos || !quoted_after(line, "r:id=", &id)) continue;
    std::string dir;
    if (!topic_path_vdir(&dir, root, id.c_str())) {
      P_THROWF(MV_ERROR, "Refused topic id \"%s\".\n", id.c_str());
      return 0;
    }
    if (!write_index_page_vdir(dir.c_str(), 0)) return 0;
  }
  return 1;
}

// Reads the structure file as a line-by-line state machine: a topic line resets the state, the
// lines between the Rules tags are collected, and the closing topic tag writes them to rule.txt.
// Keyword lines of all topics are gathered and written to one file under the root at the end.
int write_keyword_rules_vdir(const char* structure_path, const char* root) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(structure_path, "write_keyword_rules_vdir", &lines)) return 0;
  std::vector<std::string> keywords;
  std::string id;
  std::string rule_path;  // empty: the topic's file is not written
  long ratio = 10;
  bool in_rules = false;
  std::vector<std::string> rules;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::string value;
    if (topic_id_at_start(line, &value)) {
      id = value;
      rule_path.clear();
      // A refused topic leaves rule_path empty and does not end the run: its lines are still read,
      // but no rule.txt is written for it.
      if (make_topic_dirs_vdir(root, id.c_str()) && topic_path_vdir(&rule_path, root, id.c_str()))
        rule_path += "/rule.txt";
      ratio = 10;
      rules.clear();
      in_rules = false;
    } else if (starts(line, "<Keywords>")) {
      const size_t end = line.find("</Keywords>");
      // Position 10 is the first character after the opening tag. For topic "Top/Arts" and
      // keywords "paint, ink" the line is "Top/Arts -- paint, ink".
      keywords.push_back(id + " -- " + line.substr(10, end == std::string::npos ? end : end - 10));
    } else if (starts(line, "<Rules type=\"")) {
      in_rules = true;
      // The opening text is 13 characters long, so position 13 is within the line even when
      // nothing follows the quote. A ratio line after this one still replaces the 100.
      if (line.compare(13, 7, "BOOLEAN") == 0) ratio = 100;
    } else if (starts(line, "</Rules>")) {
      in_rules = false;
    } else if (starts(line, "<ratio p=") || starts(line, "<Ratio p=")) {
      // The number follows the attribute's opening quote.
      size_t at = 9;
      if (at < line.size() && line[at] == '"') ++at;
      // strtol stops at the closing quote, and gives 0 when no digits follow.
      ratio = std::strtol(line.c_str() + at, nullptr, 10);
    } else if (starts(line, "</Topic>")) {
      if (!rule_path.empty()) {
        std::vector<std::string> block = {"CATEGORY:" + id, "Ratio:" + std::to_string(ratio)};
        block.insert(block.end(), rules.begin(), rules.end());
        block.push_back("ENDCATEGORY");
        if (!catmatch::write_lines(rule_path.c_str(), "write_keyword_rules_vdir", block)) return 0;
      }
      rules.clear();
      in_rules = false;
    } else if (in_rules) {
      rules.push_back(line);
    }
  }
  return catmatch::write_lines((std::string(root) + "/categ_keywords").c_str(),
                               "write_keyword_rules_vdir", keywords)
             ? 1
             : 0;
}

// Copies the lines between the Testbench tags of each topic into its testbench.txt. A section is
// written when its closing tag is met, so one that is never closed leaves no file.
int write_testbench_vdir(const char* structure_path, const char* root) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(structure_path, "write_testbench_vdir", &lines)) return 0;
  std::string target;
  std::vector<std::string> bench;
  bool open = false;
  for (const std::string& line : lines) {
    std::string id;
    if (topic_id_at_start(line, &id)) {
      target.clear();
      if (make_topic_dirs_vdir(root, id.c_str()) && topic_path_vdir(&target, root, id.c_str()))
        target += "/testbench.txt";
    } else if (starts(line, "<Testbench>")) {
      open = true;
      bench.clear();
    } else if (open && starts(line, "</Testbench>")) {
      open = false;
      // For a refused topic the target is empty: the section is read to its end but not written.
      if (!target.empty() && !catmatch::write_lines(target.c_str(), "write_testbench_vdir", bench))
        return 0;
    } else if (open) {
      bench.push_back(line);
    }
  }
  return 1;
}

// A topic is a leaf when its list holds nothing but the TOPIC: line; a missing list counts as a
// leaf too. The rule file is opened only to learn whether it can be read.
int is_leaf_with_rules_vdir(const char* subcats_path, const char* rule_path) {
  for (const std::string& line : lines_of(subcats_path))
    if (!line.empty() && !starts(line, "TOPIC:")) return 0;
  FILE* f = std::fopen(rule_path, "r");
  if (f == nullptr) return 0;
  fclose_file(f);
  return 1;
}

// Tells whether a may stand after b in the wanted order. Ties differ by direction: ascending
// answers 1 for equal lines, descending answers 0, and sort_lines_file_vdir has to allow for that.
int compare_lines_vdir(const char* a, const char* b, int descending, int numeric) {
  int c = 0;
  if (numeric) {
    // The number at the start of the line is compared as unsigned 32-bit, so "-1" becomes
    // 4294967295 and sorts above the small numbers. "10" is above "9" here but below it as text.
    const auto x = static_cast<uint32_t>(std::strtol(a, nullptr, 10));
    const auto y = static_cast<uint32_t>(std::strtol(b, nullptr, 10));
    c = x < y ? -1 : x > y ? 1 : 0;
  } else {
    c = std::strcmp(a, b);
  }
  return descending ? (c < 0 ? 1 : 0) : (c >= 0 ? 1 : 0);
}

int sort_lines_file_vdir(const char* output, const char* input, int descending, int unique,
                         int numeric) {
  std::vector<std::string> lines;
  for (std::string& line : lines_of(input))
    if (!line.empty()) lines.push_back(std::move(line));
  // A stable order that puts no pair out of order (equal lines keep their
  // order; they are equal, so any order of them gives the same output).
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    // std::stable_sort needs a strict order, in which equal lines are not before each other.
    // Asking both ways removes the ascending tie answer: equal lines give 1 and 1, hence false.
    return compare_lines_vdir(b.c_str(), a.c_str(), descending, numeric) &&
           !compare_lines_vdir(a.c_str(), b.c_str(), descending, numeric);
  });
  std::vector<std::string> out;
  // Keeps the last line of each run of identical neighbours. Whole lines are compared, so in a
  // numeric sort lines with equal numbers but different text both stay.
  for (size_t i = 0; i < lines.size(); ++i)
    if (!unique || i + 1 == lines.size() || lines[i] != lines[i + 1]) out.push_back(lines[i]);
  return catmatch::write_lines(output, "sort_lines_file_vdir", out) ? 1 : 0;
}

// Searches from the stream's current position and stops after the first line that begins with key,
// so a second call goes on from there. The value is all that follows the key: "Ratio:" finds "100"
// in "Ratio:100". The caller keeps the stream.
int find_value_vdir(std::string* out, const char* key, FILE* file) {
  out->clear();
  char* line = nullptr;
  size_t room = 0;
  int found = 0;
  const size_t n = std::strlen(key);
  while (getline(&line, &room, file) >= 0) {
    if (std::strncmp(line, key, n) != 0) continue;
    *out = line + n;
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    found = 1;
    break;
  }
  std::free(line);
  return found;
}

// ---- filing documents ----

namespace {

bool read_whole(const char* path, std::string* out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  out->clear();
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart. After an
  // error *out may hold part of the file.
  const bool ok = std::ferror(f) == 0;
  fclose_file(f);
  return ok;
}

// The lines of an open stream without their line ends.
std::vector<std::string> stream_lines(FILE* f) {
  std::vector<std::string> lines;
  char* line = nullptr;
  size_t room = 0;
  ssize_t n = 0;
  while ((n = getline(&line, &room, f)) >= 0) {
    // Built from the length getline returns.
    std::string s(line, static_cast<size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  std::free(line);
  return lines;
}

// Categorizes each readable listed document; calls found(document, name)
// for every category in result order. False when the object cannot be
// loaded.
template <typename F>
bool each_category(const char* object_path, const std::vector<std::string>& list, F found) {
  // The rule object, result and context are made once and used again for each document, so the
  // loading cost is paid a single time.
  mcatobj_own object(load_mcatobj(object_path));
  if (!object) return false;
  mcatobj_result_own result(new_mcatobj_result());
  mcatobj_context_own context(new_mcatobj_context());
  if (!result || !context) return false;
  mcat_document_input* holder = context->document_holder;
  std::string text;
  for (const std::string& path : list) {
    // Blank lines and unreadable documents are passed over without a message and do not change the
    // return value.
    if (path.empty() || !read_whole(path.c_str(), &text)) continue;
    set_format_mcat_document_input(holder, "txt");
    set_text_mcat_document_input(holder, text.c_str());
    const uint32_t n =
        categorize_mcatobj(result.get(), holder, object.get(), context->options, context.get());
    // The names are handed over at once because the next document uses the same result object.
    for (uint32_t i = 0; i < n; ++i) found(path, get_name_mcatobj_result(result.get(), i));
  }
  return true;
}

bool write_docs(const std::string& root, const std::string& category,
                const std::vector<std::string>& docs, bool adding) {
  std::string dir;
  // The name is checked as a path before any directory is made for it.
  if (!topic_path_vdir(&dir, root.c_str(), category.c_str()) ||
      !make_topic_dirs_vdir(root.c_str(), category.c_str())) {
    P_THROWF(MV_ERROR, "Refused category name \"%s\".\n", category.c_str());
    return false;
  }
  const std::string path = dir + "/docs.txt";
  std::vector<std::string> out = docs;
  if (adding) {
    // The new documents, then the old list's first lines, 20 in all;
    // sorted descending with repeats dropped.
    for (const std::string& old : lines_of(path)) {
      // The new documents count toward the 20 but are not cut themselves: 18 new ones let 2 old
      // lines in, and 25 new ones all stay while no old line is read.
      if (out.size() >= 20) break;
      out.push_back(old);
    }
    std::sort(out.begin(), out.end(), std::greater<>());
    // std::unique only drops neighbours, so it depends on the sort before it. Dropping repeats can
    // leave fewer than 20 lines.
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return catmatch::write_lines(path.c_str(), "write_category_docs_vdir", out);
}

}  // namespace

// Writes one line per document and category, such as Top/Arts<FILENAME>a.txt</FILENAME>, the form
// write_category_docs_vdir reads back. The category comes first so that sorting the lines groups
// them by category.
int write_category_results_vdir(FILE* output, const char* object_path, FILE* list) {
  bool ok = true;
  const bool loaded =
      each_category(object_path, stream_lines(list), [&](const std::string& doc, const char* name) {
        if (std::fprintf(output, "%s<FILENAME>%s</FILENAME>\n", name, doc.c_str()) < 0) ok = false;
      });
  return loaded && ok && std::ferror(output) == 0 ? 1 : 0;
}

// Treats each run of lines with the same category as one group and writes it when the name
// changes. The input must therefore be sorted; otherwise a category could come up in several runs
// and have its list written more than once. An invalid line ends the run, but groups before it are
// already written.
int write_category_docs_vdir(const char* root, FILE* sorted, int adding) {
  std::string category;
  std::vector<std::string> docs;
  bool open = false;
  for (const std::string& line : stream_lines(sorted)) {
    if (line.empty()) continue;
    const size_t open_tag = line.find("<FILENAME>");
    const size_t close_tag = line.find("</FILENAME>");
    if (open_tag == std::string::npos || close_tag == std::string::npos || close_tag < open_tag) {
      P_THROWF(MV_ERROR, "Invalid format in sorted categorization file.\n");
      return 0;
    }
    const std::string name = line.substr(0, open_tag);
    // 10 is the length of the opening tag.
    const std::string doc = line.substr(open_tag + 10, close_tag - open_tag - 10);
    if (open && name != category) {
      if (!write_docs(root, category, docs, adding != 0)) return 0;
      docs.clear();
    }
    category = name;
    open = true;
    docs.push_back(doc);
  }
  // No change of name follows the last category, so it is written here; open is false when the
  // input had no lines.
  if (open && !write_docs(root, category, docs, adding != 0)) return 0;
  return 1;
}

int categorize_documents_vdir(const char* root, const char* object_path, const char* list_path,
                              int adding) {
  FILE* list = std::fopen(list_path, "r");
  if (list == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.\n", list_path);
    return 0;
  }
  catmatch::work_dir work;
  if (!work.ok()) {
    fclose_file(list);
    return 0;
  }
  const std::string results = work.file("category_result");
  const std::string sorted = work.file("category_result_sorted");
  FILE* out = std::fopen(results.c_str(), "w");
  // The list is read completely in this call, so it can be closed right after, whether or not the
  // call succeeded.
  int ok = out != nullptr ? write_category_results_vdir(out, object_path, list) : 0;
  fclose_file(list);
  // Buffered output may fail only when it is flushed at the close, so the close result counts too.
  // The file must be closed before the sort below reads it.
  if (out != nullptr && !close_checked_file(out)) ok = 0;
  if (!ok) {
    P_THROWF(MV_ERROR, "Unable to categorize the documents of %s.\n", list_path);
    return 0;
  }
  // Descending, unique and by text: the lines of a category come together, and a document listed
  // twice is filed once. Within a category the documents end up in the same descending order that
  // write_docs gives merged lists.
  if (!sort_lines_file_vdir(sorted.c_str(), results.c_str(), 1, 1, 0)) return 0;
  FILE* in = std::fopen(sorted.c_str(), "r");
  if (in == nullptr) return 0;
  ok = write_category_docs_vdir(root, in, adding);
  fclose_file(in);
  return ok;
}

int print_categories_vdir(const char* object_path, const char* list_path) {
  std::vector<std::string> list;
  if (!catmatch::read_lines(list_path, "print_categories_vdir", &list)) return 0;
  return each_category(object_path, list,
                       [](const std::string& doc, const char* name) {
                         P_THROWF(MV_MESSAGE, "%s ==> %s\n", doc.c_str(), name);
                       })
             ? 1
             : 0;
}

// Collects the source, section, headline, abstract and pubdate elements of a document, tags
// included, into one string. The answer is 0 when none of them was found or the file could not be
// read.
int read_document_elements_vdir(std::string* out, const char* path) {
  out->clear();
  std::vector<std::string> lines;
  if (!catmatch::read_lines_quiet(path, &lines)) {
    P_THROWF(MV_ERROR, "Document not found: %s\n", path);
    return 0;
  }
  auto element = [](const std::string& line, const char* name, std::string* into) {
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    const size_t at = line.find(open);
    if (at == std::string::npos) return false;
    // An element that is not closed on its line is taken up to the end of the line; the following
    // lines are not joined to it.
    const size_t end = line.find(close, at);
    *into +=
        line.substr(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
    return true;
  };
  for (const std::string& line : lines) {
    std::string source;
    // Assigns instead of appending, so a source line discards what was collected before it. It is
    // tried first so that other elements on the same line are added after it.
    if (element(line, "source", &source)) *out = source;
    for (const char* name : {"section", "headline", "abstract", "pubdate"})
      element(line, name, out);
  }
  return out->empty() ? 0 : 1;
}

// ---- related topics ----

namespace {

// Keeps empty parts: "a;b;" gives "a", "b" and "". The result has at least one part, so callers
// may read parts[0].
std::vector<std::string> split_semicolons(const std::string& line) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t semi = line.find(';', from);
    parts.push_back(line.substr(from, semi == std::string::npos ? semi : semi - from));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  return parts;
}

}  // namespace

// Turns lines of the form key;entry;entry into counted blocks and returns how many were written,
// or -1 on failure. Lines "k;b;a" and "k;b" give TOPIC:k, a::1, b::2 and ___END___. Only
// neighbouring lines share a block: a key that returns later opens a new one.
int write_related_topics_vdir(FILE* output, const char* related_list_path) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(related_list_path, "write_related_topics_vdir", &lines)) return -1;
  int blocks = 0;
  std::string key;
  std::vector<std::string> entries;
  bool open = false;
  auto flush = [&] {
    if (!open) return;
    // Sorting brings equal entries together, so the length of each run, j - i, is its count.
    std::sort(entries.begin(), entries.end());
    std::fprintf(output, "TOPIC:%s\n", key.c_str());
    for (size_t i = 0; i < entries.size();) {
      size_t j = i;
      while (j < entries.size() && entries[j] == entries[i]) ++j;
      std::fprintf(output, "%s::%d\n", entries[i].c_str(), static_cast<int>(j - i));
      i = j;
    }
    std::fputs("___END___\n", output);
    ++blocks;
    entries.clear();
  };
  for (const std::string& line : lines) {
    // Skips lines with an empty key and lines that have no entries part.
    if (line.empty() || line[0] == ';' || line.find(';') == std::string::npos) continue;
    std::vector<std::string> parts = split_semicolons(line);
    if (!open || parts[0] != key) {
      // Must run before key changes, since it writes the collected entries under the old key; for
      // the first line it does nothing.
      flush();
      key = parts[0];
      open = true;
    }
    for (size_t i = 1; i < parts.size(); ++i)
      if (!parts[i].empty()) entries.push_back(parts[i]);
  }
  flush();
  return std::ferror(output) == 0 ? blocks : -1;
}

// Takes the descriptors quoted in a rule file, picks the blocks of the related-topics file whose
// key begins with one of them, and writes the summed entry counts, highest first, as count:entry
// lines.
int write_topic_relation_file_vdir(const char* topics_path, const char* related_path,
                                   const char* rule_path) {
  std::vector<std::string> descriptors;
  for (const std::string& line : lines_of(rule_path)) {
    size_t at = 0;
    while ((at = line.find("_des:\"", at)) != std::string::npos) {
      const size_t end = line.find('"', at + 6);
      descriptors.push_back(line.substr(at + 6, end == std::string::npos ? end : end - at - 6));
      // Moving past the marker, which is 6 characters long, lets the search find further
      // descriptors on the same line.
      at += 6;
    }
  }
  const std::vector<std::string> related = lines_of(related_path);
  std::vector<std::string> picked;
  for (const std::string& d : descriptors) {
    bool selected = false;
    for (const std::string& line : related) {
      if (starts(line, "TOPIC:")) {
        std::string key = line.substr(6);
        for (char& c : key)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The descriptor is a prefix of the lower-cased key: jazz selects the block "Jazz Music".
        // The key alone is lower-cased, so descriptors match in lower case.
        selected = starts(key, d.c_str());
        continue;
      }
      if (starts(line, "___END___")) {
        selected = false;
        continue;
      }
      // A block selected by two descriptors is picked twice, and its counts enter the sums twice.
      if (selected) picked.push_back(line);
    }
  }
  std::sort(picked.begin(), picked.end());
  std::vector<std::pair<long, std::string>> sums;
  for (const std::string& line : picked) {
    const size_t sep = line.find("::");
    const std::string entry = line.substr(0, sep);
    const long count =
        sep == std::string::npos ? 0 : std::strtol(line.c_str() + sep + 2, nullptr, 10);
    // After the sort, lines of one entry are neighbours, so comparing with the last sum is enough:
    // blues::2 and blues::3 become 5 for blues.
    if (!sums.empty() && sums.back().second == entry)
      sums.back().first += count;
    else
      sums.emplace_back(count, entry);
  }
  // With nothing picked the file still gets one line, "0:".
  if (sums.empty()) sums.emplace_back(0, "");
  // Being stable, this keeps entries of equal count in the alphabetical order of the first sort.
  std::stable_sort(sums.begin(), sums.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (const auto& [count, entry] : sums) out.push_back(std::to_string(count) + ":" + entry);
  return catmatch::write_lines(topics_path, "write_topic_relation_file_vdir", out) ? 1 : 0;
}

// Writes topics.txt for each topic that is a leaf with a readable rule.txt and passes over the
// others. It needs the subcats.txt and rule.txt files in the topic directories and a related file
// in the block form of write_related_topics_vdir.
int write_topic_relations_vdir(const char* structure_path, const char* related_path,
                               const char* root) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(structure_path, "write_topic_relations_vdir", &lines)) return 0;
  for (const std::string& line : lines) {
    std::string id;
    std::string dir;
    if (!topic_id_at_start(line, &id)) continue;
    if (!topic_path_vdir(&dir, root, id.c_str())) {
      P_THROWF(MV_ERROR, "Refused topic id \"%s\".\n", id.c_str());
      return 0;
    }
    if (is_leaf_with_rules_vdir((dir + "/subcats.txt").c_str(), (dir + "/rule.txt").c_str()) &&
        !write_topic_relation_file_vdir((dir + "/topics.txt").c_str(), related_path,
                                        (dir + "/rule.txt").c_str()))
      return 0;
  }
  return 1;
}
