/*
 * Turns category blocks, or a plain text of term lines, into rule strings. Data moves in two
 * steps: each raw line is parsed and expanded through the language package or thesaurus into one
 * or more new lines, and those are parsed a second time and filed into the block from which the
 * rule is written. The file route keeps the expanded lines in a temporary file between the steps;
 * the text route stays in memory. Writing divides by the block's divisor, so the divisor must be
 * set, and the whole-rule flag settled, before rule_from_block_mcatrules runs.
 */
#include "mvtcat/cattool/category_blocks.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvthsrs/thesaurus/thesaurus.h"

namespace {

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "Word" in its three spellings: capitalised, upper case, lower case.
bool keyword_line(const std::string& line, const char* capitalised) {
  // Only these three spellings match; a mixed form such as "cAtegory" is taken for a term line.
  std::string upper = capitalised;
  std::string lower = capitalised;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return starts_with(line, capitalised) || starts_with(line, upper.c_str()) ||
         starts_with(line, lower.c_str());
}

// A missing colon or a text without a leading number gives 0, which set_divisor_mcatrules reads as
// ratio 1 but refuses as a minimum.
int32_t number_after_colon(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return 0;
  return static_cast<int32_t>(std::strtol(line.c_str() + colon + 1, nullptr, 10));
}

// Cuts at the first colon and does not trim, so "Category: Cars" names the block " Cars", and
// later colons stay in the name.
std::string rest_after_colon(const std::string& line) {
  size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

// The parser sets at most one of these flags per line, so the order of the tests has no effect.
// The result indexes counts and lists; -1 means an empty line, which no list takes.
int kind_list(const mcat_term_line* r) {
  if (r->rule_line || r->plain || r->kept_marker) return 0;
  if (r->required) return 1;
  if (r->excluded_some) return 2;
  if (r->excluded) return 3;
  if (r->optional) return 4;
  if (r->optional_apart) return 5;
  return -1;
}

// Minimum counts of a list of n terms under the divisor d (d > 0).
int32_t min_count(int32_t n, int32_t d) {
  // Ratio 25 gives the divisor 4, so 8 terms need 2; with 3 terms the division gives 0, which is
  // raised to 1 so that at least one term is still asked for.
  int32_t k = n / d;
  return k == 0 ? 1 : k;
}
// Half of the plain quotient, rounded down and never below 1: 10 terms under divisor 2 give 5,
// then 2.
int32_t min_count4(int32_t n, int32_t d) { return n / d > 1 ? (n / d) / 2 : 1; }
// A quarter of it with the same floor: 16 terms under divisor 2 give 8, then 2; a quotient of 3 or
// less gives 1.
int32_t min_count5(int32_t n, int32_t d) { return n / d > 3 ? (n / d) / 4 : 1; }

void insert_texts(std::string* out, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    // Each text brings its own leading comma, so callers write an opening such as "(MIN_2" without
    // one.
    out->push_back(',');
    // A text starting with "(" is already a rule, such as the (OR,...) line of inflected forms,
    // and goes in unquoted so that it nests.
    if (!t.empty() && (t[0] == '(' || t[0] == '_')) {
      out->append(t);
    } else {
      out->push_back('"');
      out->append(t);
      out->push_back('"');
    }
  }
}

// Whether writing the rule needs a minimum count (and so a divisor).
bool needs_divisor(const mcat_category_block* b) {
  if (b->whole_rule) return false;
  // Lists 1 and 3 are written without a MIN_ group, so a block with only "+" and "--" terms can do
  // with divisor 0.
  return b->counts[2] > 0 || b->counts[0] > 0 || b->counts[4] > 0 || b->counts[5] > 0;
}

// Needs a divisor above 0 whenever list 0, 4 or 5 has terms. The groups each start with a comma
// and are meant to stand inside an (OR...), so meeting one of them is enough.
void write_positive_part(std::string* out, const mcat_category_block* b) {
  const int32_t* c = b->counts;
  const int32_t d = b->divisor;
  // The "*" terms get a group of their own only beside at least 3 plain and 2 "*" terms: with
  // divisor 2, 4 of each give (MIN_2,...) and (MIN_1,...). With fewer, both lists share one group,
  // so 2 plain and 4 "*" terms give a single (MIN_3,...) over all six.
  if (c[0] >= 3 && c[4] >= 2) {
    *out += ",(MIN_" + std::to_string(min_count(c[0], d));
    insert_texts(out, b->lists[0]);
    *out += "),(MIN_" + std::to_string(min_count4(c[4], d));
    insert_texts(out, b->lists[4]);
    *out += ")";
  } else if (c[0] != 0 || c[4] != 0) {
    *out += ",(MIN_" + std::to_string(min_count(c[0] + c[4], d));
    insert_texts(out, b->lists[0]);
    insert_texts(out, b->lists[4]);
    *out += ")";
  }
  if (c[5] > 0) {
    *out += ",(MIN_" + std::to_string(min_count5(c[5], d));
    insert_texts(out, b->lists[5]);
    *out += ")";
  }
}

// The return value is 0 for a hit and a miss alike, so callers find the end of a list by its count
// or by the empty text.
int get_list_text(std::string* out, uint32_t index, const mcat_category_block* b, int list) {
  const std::vector<std::string>& l = b->lists[list];
  if (index < l.size())
    *out = l[index];
  else
    out->clear();
  return 0;
}

void split_lines(std::vector<std::string>* out, const char* text) {
  std::string current;
  for (const char* p = text; *p != 0; p++) {
    if (*p == '\r' || *p == '\n') {
      // A run such as "\r\n" closes a line only once, so blank lines never reach the output.
      if (!current.empty()) out->push_back(current);
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  // The last line may lack a line break.
  if (!current.empty()) out->push_back(current);
}

// Owns the four resources of one conversion. load may stop halfway, and the destructor then
// releases what was loaded before that, so callers just return on 0.
struct block_resources {
  language_pkg* package = nullptr;
  language_pkg_work* work = nullptr;
  language_pkg_context* context = nullptr;
  thesaurus* related = nullptr;
  ~block_resources() {
    free_thesaurus(related);
    // The work record is released with the package as an argument, so it has to go before the
    // package.
    free_language_pkg_work(work, package);
    free_language_pkg_context(context, 0);
    free_language_pkg(package, 0);
  }
  // Raises the resource messages; 1 when everything is loaded.
  int load(const char* package_file, const char* context_file, const char* thesaurus_file) {
    if (package_file == nullptr || context_file == nullptr) {
      P_THROWF(0, "Stemming data not defined.\n");
      return 0;
    }
    if (thesaurus_file == nullptr) {
      P_THROWF(0, "Thesaurus not defined.\n");
      return 0;
    }
    package = load_language_pkg(package_file);
    if (package != nullptr) context = load_txt_language_pkg_context(context_file);
    if (package == nullptr || context == nullptr) {
      P_THROWF(0, "Unable to open stemming data.\n");
      return 0;
    }
    work = new_language_pkg_work();
    related = load_block_thesaurus_mcatrules(thesaurus_file);
    if (related == nullptr) {
      P_THROWF(0, "Unable to open thesaurus.\n");
      return 0;
    }
    return 1;
  }
};

void report_skipped(std::vector<std::string>* skipped, const mcat_category_block* b,
                    const char* why) {
  // The buffer holds only the number; the name is joined as a string, so its length does not
  // matter.
  char line[64];
  std::snprintf(line, sizeof line, "%u", b->first_line);
  std::string message = std::string("Category block \"") + b->name + "\" at line " + line + " " +
                        why + "; skipped.\n";
  // The message goes in as an argument because a category name may contain a percent sign.
  p_diag("%s", message.c_str());
  if (skipped != nullptr) skipped->push_back(message);
}

// Pass 1: copies the keyword lines and writes every other line expanded;
// input_lines receives, per written line, the input line it came from.
int expand_block_file(FILE* in, FILE* out, std::vector<uint32_t>* input_lines,
                      const block_resources& r, int default_inflection) {
  std::string line;
  mcat_term_line record;
  std::vector<std::string> expanded;
  uint32_t number = 0;
  while (read_text_line(in, &line, true)) {
    number++;
    // Keyword lines are copied untouched so that the second pass still finds them, even with
    // default inflection on.
    if (keyword_line(line, "Category") || keyword_line(line, "Ratio") ||
        keyword_line(line, "Endcategory") || keyword_line(line, "Min:")) {
      std::fprintf(out, "%s\n", line.c_str());
      input_lines->push_back(number);
      continue;
    }
    parse_term_line_mcatrules(&record, line.c_str(), default_inflection);
    expanded.clear();
    expand_term_line_mcatrules(&expanded, &record, r.package, r.context, r.work, r.related);
    for (const std::string& e : expanded) {
      std::fprintf(out, "%s\n", e.c_str());
      // One entry per written line, not per line read, keeps index k - 1 in step with line k of
      // the expanded file; a term that grows to three lines enters its number three times.
      input_lines->push_back(number);
    }
  }
  return std::ferror(in) == 0;
}

}  // namespace

mcat_term_line* new_mcat_term_line() { return new mcat_term_line(); }
void clear_mcat_term_line(mcat_term_line* r) { *r = mcat_term_line(); }
void free_mcat_term_line(mcat_term_line* r) { delete r; }
mcat_category_block* new_mcat_category_block() { return new mcat_category_block(); }
void clear_mcat_category_block(mcat_category_block* b) { *b = mcat_category_block(); }
void free_mcat_category_block(mcat_category_block* b) { delete b; }

int parse_term_line_mcatrules(mcat_term_line* r, const char* line, int default_inflection) {
  // The record is reused from line to line, so flags, head and marker of the previous line must go
  // before anything is set.
  clear_mcat_term_line(r);
  r->line = line;
  const char* p = line;
  if (*p == 0) return 1;
  // A rule line is taken whole: no marker, suffix or last word is looked for, so "@" or "!" inside
  // a rule stays.
  if (*p == '(') {
    r->rule_line = 1;
    r->text = line;
    return 1;
  }
  // The double markers are tested before the single ones; otherwise "**car" would be read as "*"
  // with the text "*car".
  if (std::strncmp(p, "**", 2) == 0) {
    r->optional_apart = 1;
    r->marker = "**";
  } else if (*p == '*') {
    r->optional = 1;
    r->marker = "*";
  } else if (std::strncmp(p, "--", 2) == 0) {
    r->excluded = 1;
    r->marker = "--";
  } else if (*p == '-') {
    r->excluded_some = 1;
    r->marker = "-";
  } else if (*p == '+') {
    r->required = 1;
    r->marker = "+";
  } else if (*p == '?') {
    r->kept_marker = 1;
    r->marker = "?";
  } else {
    r->plain = 1;
  }
  p += r->marker.size();
  const char* start = p;
  const char* split = nullptr;  // last blank or hyphen
  // The text ends at the first suffix sign. In "*well-known car@N" the last blank is the split,
  // giving the head "well-known " and the last word "car".
  while (*p != 0 && *p != '!' && *p != '@' && *p != '~') {
    if (*p == ' ' || *p == '-') split = p;
    p++;
  }
  r->text.assign(start, static_cast<size_t>(p - start));
  if (split != nullptr) {
    // The head keeps its blank or hyphen so that another form of the last word can be appended
    // directly.
    r->head.assign(start, static_cast<size_t>(split + 1 - start));
    r->last_word.assign(split + 1, static_cast<size_t>(p - split - 1));
  } else {
    r->last_word = r->text;
  }
  // "+" and "--" terms ignore "@"; the default inflection below spares only "+".
  const bool fixed_form = r->required || r->excluded;
  switch (*p) {
    case '@':
      if (!fixed_form) {
        r->inflect = 1;
        if (p[1] == 'N' || p[1] == 'n') r->noun = 1;
        if (p[1] == 'V' || p[1] == 'v') r->verb = 1;
      }
      break;
    case '~':
      r->thesaurus = 1;
      break;
    // "!" sets no flag; its effect is to keep the term away from the default inflection below.
    case '!':
      break;
    default:
      if (default_inflection && !r->required) r->inflect = 1;
      break;
  }
  return 1;
}

void add_term_line_to_block_mcatrules(const mcat_term_line* r, mcat_category_block* b) {
  const int list = kind_list(r);
  if (list < 0) return;
  // The flag is provisional: the rule line is also filed in list 0 below, so it counts as an
  // ordinary entry if the block turns out to hold further lines.
  if (r->rule_line && b->rule_text.empty() && !b->whole_rule) {
    b->rule_text = r->text;
    b->whole_rule = 1;
  }
  b->lists[list].push_back(r->text);
  b->counts[list]++;
  b->term_lines++;
}

// Works out the number by which term counts are divided to get a minimum. "Ratio: 25" gives 4;
// "Min: 2" with 6 plain terms gives 3, and 6 / 3 brings back the 2. A ratio wins when both are
// given. The counts and whole_rule must be final by now.
void set_divisor_mcatrules(mcat_category_block* b) {
  b->refusal.clear();
  b->divisor = 0;
  if (b->has_ratio) {
    const int32_t ratio = b->ratio == 0 ? 1 : b->ratio;
    if (ratio < 0 || ratio > 100) {
      b->refusal = "has a ratio outside 0 to 100";
      return;
    }
    b->divisor = 100 / ratio;
  } else if (b->has_min) {
    if (b->minimum <= 0) {
      b->refusal = "has a minimum below 1";
      return;
    }
    // Only list 0 counts here: "Min: 5" over 3 plain terms gives 0, as does any minimum in a block
    // that has just optional terms.
    b->divisor = b->counts[0] / b->minimum;
  }
  // An accepted ratio gives at least 1, so it cannot end in this refusal.
  if (b->divisor == 0 && needs_divisor(b))
    b->refusal = "has a minimum larger than its number of plain terms";
}

// Reads up to the end line or the end of the file, so repeated calls walk through a file block by
// block. The lines should be expanded already: suffixes are cut off here but not acted on.
int parse_category_file_mcatrules(mcat_category_block* b, FILE* stream, mcat_term_line* record,
                                  uint32_t* line_number) {
  clear_mcat_category_block(b);
  std::string line;
  while (read_text_line(stream, &line, true)) {
    (*line_number)++;
    if (b->first_line == 0) b->first_line = *line_number;
    if (keyword_line(line, "Endcategory")) {
      b->has_end = 1;
      break;
    }
    if (keyword_line(line, "Category:")) {
      b->name = rest_after_colon(line);
      b->has_name = 1;
    } else if (keyword_line(line, "Ratio:")) {
      b->ratio = number_after_colon(line);
      b->has_ratio = 1;
    } else if (keyword_line(line, "Min:")) {
      b->minimum = number_after_colon(line);
      b->has_min = 1;
    } else {
      parse_term_line_mcatrules(record, line.c_str(), 0);
      add_term_line_to_block_mcatrules(record, b);
    }
  }
  // A rule line stands as the whole rule only when it is the single line filed. This has to come
  // before set_divisor_mcatrules, which asks for no divisor in that case.
  if (!(b->term_lines == 1 && b->counts[0] == 1 && b->whole_rule)) b->whole_rule = 0;
  const int complete = b->has_name && (b->has_ratio || b->has_min) && b->has_end;
  // An incomplete block keeps divisor 0 and must not go on to rule_from_block_mcatrules.
  if (complete) set_divisor_mcatrules(b);
  return complete;
}

// A whole rule is returned as it is; any "+", "-" or "--" term opens an (AND...), and otherwise a
// bare (OR...) is written. With divisor 2, the lines "+red", "--blue", "car" and "bus" give
// (AND,"red",(NOT,"blue"),(OR,(MIN_1,"car","bus"))).
int rule_from_block_mcatrules(std::string* out, const mcat_category_block* b) {
  out->clear();
  if (!b->refusal.empty()) return 0;
  const int32_t* c = b->counts;
  const int positive = b->whole_rule || c[0] != 0 || c[4] != 0 || c[5] != 0;
  if (b->whole_rule) {
    *out = b->rule_text;
  } else if (c[1] != 0 || c[2] != 0 || c[3] != 0) {
    *out = "(AND";
    insert_texts(out, b->lists[1]);
    // Each "--" term gets its own NOT, so a single hit excludes; the "-" terms share one NOT
    // around a MIN_ group and exclude only when enough of them occur.
    for (const std::string& t : b->lists[3]) {
      *out += ",(NOT";
      insert_texts(out, {t});
      *out += ")";
    }
    if (c[2] > 0) {
      *out += ",(NOT,(MIN_" + std::to_string(min_count(c[2], b->divisor));
      insert_texts(out, b->lists[2]);
      *out += "))";
    }
    if (c[0] != 0 || c[4] != 0 || c[5] != 0) {
      *out += ",(OR";
      write_positive_part(out, b);
      *out += ")";
    }
    *out += ")";
  } else {
    *out = "(OR";
    write_positive_part(out, b);
    *out += ")";
  }
  // A block of only "+", "-" or "--" terms still gets its rule, but returns 0.
  return positive;
}

int get_plain_term_category_block(std::string* out, uint32_t i, const mcat_category_block* b) {
  return get_list_text(out, i, b, 0);
}
int get_required_term_category_block(std::string* out, uint32_t i, const mcat_category_block* b) {
  return get_list_text(out, i, b, 1);
}
int get_excluded_some_term_category_block(std::string* out, uint32_t i,
                                          const mcat_category_block* b) {
  return get_list_text(out, i, b, 2);
}
int get_excluded_term_category_block(std::string* out, uint32_t i, const mcat_category_block* b) {
  return get_list_text(out, i, b, 3);
}
int get_optional_term_category_block(std::string* out, uint32_t i, const mcat_category_block* b) {
  return get_list_text(out, i, b, 4);
}
int get_optional_apart_term_category_block(std::string* out, uint32_t i,
                                           const mcat_category_block* b) {
  return get_list_text(out, i, b, 5);
}

// The callers parse the output lines again, so marker and rule syntax travel as text. "*red car@"
// with the forms car and cars becomes *(OR,"red car","red cars"), which the second parse files in
// list 4.
void expand_term_line_mcatrules(std::vector<std::string>* out, const mcat_term_line* r,
                                const language_pkg* package, language_pkg_context* context,
                                language_pkg_work* work, const thesaurus* related) {
  if (r->rule_line) {
    out->push_back(r->line);
    return;
  }
  if (r->inflect) {
    if (package != nullptr && work != nullptr) {
      if (context != nullptr) {
        // The context is shared by all words, so the filter is set anew for each one; otherwise
        // the previous term's "N" or "V" would linger.
        context->filter = r->noun || r->verb;
        context->filter_letter = r->noun ? 'N' : (r->verb ? 'V' : 0);
      }
      std::unique_ptr<d_string, void (*)(d_string*)> forms(new_d_string(100), free_d_string);
      const uint32_t n =
          analyze_word_language_pkg(forms.get(), r->last_word.c_str(), context, package, work);
      // With fewer than 2 forms there is nothing to choose from, so the line passes through with
      // its suffix, which the second parse cuts off.
      if (n >= 2) {
        std::string line = r->marker + "(OR";
        const char* s = get_d_string(forms.get());
        // The forms lie one after the other, each ended by a zero byte; stepping past that byte
        // reaches the next form.
        for (uint32_t k = 0; k < n; k++) {
          line += ",\"" + r->head + s + "\"";
          s += std::strlen(s) + 1;
        }
        line += ")";
        out->push_back(line);
        return;
      }
    }
    out->push_back(r->line);
    return;
  }
  if (r->thesaurus) {
    if (related != nullptr) {
      std::unique_ptr<d_string, void (*)(d_string*)> terms(new_d_string(100), free_d_string);
      const uint32_t n = lookup_thesaurus(terms.get(), r->last_word.c_str(), related);
      if (n > 1) {
        // The term itself, then one plain line per related term.
        out->push_back(r->marker + r->text);
        std::string list(get_d_string(terms.get()));
        size_t start = 0;
        // Takes the comma-separated items one by one; the last one moves start beyond the size and
        // so ends the loop. Empty items and the last word itself are left out.
        while (start <= list.size()) {
          size_t comma = list.find(',', start);
          if (comma == std::string::npos) comma = list.size();
          std::string t = list.substr(start, comma - start);
          if (!t.empty() && t != r->last_word) out->push_back(r->head + " " + t);
          start = comma + 1;
        }
        return;
      }
    }
    out->push_back(r->line);
    return;
  }
  out->push_back(r->marker + r->text);
}

thesaurus* load_block_thesaurus_mcatrules(const char* path) {
  // The second 4-byte word tells the two formats apart. The file is closed again before its path
  // goes to a loader.
  uint32_t words[2] = {0, 0};
  {
    file_own f(std::fopen(path, "rb"));
    if (f == nullptr) return nullptr;
    // A short read may leave part of a value behind, so the word is reset and the file is treated
    // as text.
    if (std::fread(words, 4, 2, f.get()) != 2) words[1] = 0;
  }
  if (words[1] == THESAURUS_TYPE || words[1] == THESAURUS_CLASSIFIER_FILE)
    return load_thesaurus(path);
  return load_extended_thesaurus(nullptr, path);
}

int compile_category_file_mcatrules(const char* output, const char* input, const char* package_file,
                                    const char* context_file, const char* thesaurus_file,
                                    int default_inflection, std::vector<std::string>* skipped) {
  block_resources r;
  if (!r.load(package_file, context_file, thesaurus_file)) return 0;
  if (input == nullptr) {
    P_THROWF(0, "No input file specified.\n");
    return 0;
  }
  file_own in(std::fopen(input, "rb"));
  if (in == nullptr) {
    P_THROWF(0, "Unable to open %s.\n", input);
    return 0;
  }
  // Pass 1: the expanded block file, in a private folder.
  catmatch::work_dir work;
  if (!work.ok()) return 0;
  // Only the last part of the input path is used, as the folders in front of it do not exist in
  // the temporary one.
  const char* slash = std::strrchr(input, '/');
  const std::string expanded_path =
      work.file(std::string(slash != nullptr ? slash + 1 : input) + ".tmplgcat1");
  std::vector<uint32_t> input_lines;
  {
    // The "x" makes the open fail if the file already exists.
    FILE* tmp = std::fopen(expanded_path.c_str(), "wx");
    if (tmp == nullptr) {
      P_THROWF(0, "Unable to open %s for writing.\n", expanded_path.c_str());
      return 0;
    }
    const int read_ok = expand_block_file(in.get(), tmp, &input_lines, r, default_inflection);
    // The close stands first in the test so that it also runs when reading has failed.
    if (!close_checked_file(tmp) || !read_ok) {
      P_THROWF(0, "%s: cannot open file for writing\n", expanded_path.c_str());
      return 0;
    }
  }
  // Pass 2: one rule line per block.
  file_own blocks(std::fopen(expanded_path.c_str(), "rb"));
  if (blocks == nullptr) {
    P_THROWF(0, "Unable to open %s.\n", expanded_path.c_str());
    return 0;
  }
  checked_save save(output);
  if (save.stream() == nullptr) {
    P_THROWF(0, "%s: cannot open file for writing\n", output);
    return 0;
  }
  mcat_category_block block;
  mcat_term_line record;
  std::string rule;
  uint32_t line_number = 0;
  int32_t written = 0;
  while (!std::feof(blocks.get())) {
    const int complete = parse_category_file_mcatrules(&block, blocks.get(), &record, &line_number);
    if (block.first_line >= 1 && block.first_line <= input_lines.size())
      block.first_line = input_lines[block.first_line - 1];
    if (!complete) {
      // Blank lines at the end of the file are no block.
      if (block.has_name || block.has_ratio || block.has_min || block.has_end ||
          block.term_lines != 0)
        report_skipped(skipped, &block, "is incomplete");
      continue;
    }
    if (!block.refusal.empty()) {
      report_skipped(skipped, &block, block.refusal.c_str());
      continue;
    }
    rule_from_block_mcatrules(&rule, &block);
    // The number goes up only for written rules, so skipped blocks leave no gap.
    std::fprintf(save.stream(), "%d:%s:%s\n", written++, block.name.c_str(), rule.c_str());
  }
  // After a read error commit is not called, so rules from a partly read file are not committed.
  if (std::ferror(blocks.get()) || !save.commit()) {
    P_THROWF(0, "%s: cannot open file for writing\n", output);
    return 0;
  }
  return 1;
}

int terms_to_rule_mcatrules(std::string* out, const char* text, const language_pkg* package,
                            language_pkg_work* work, language_pkg_context* context,
                            const thesaurus* related, int default_inflection, int ratio) {
  out->clear();
  if (ratio < 0 || ratio > 100) {
    P_THROWF(0, "Ratio %d is out of range (1 to 100).\n", ratio);
    return 0;
  }
  mcat_category_block block;
  mcat_term_line record;
  std::vector<std::string> lines;
  std::vector<std::string> expanded;
  split_lines(&lines, text);
  for (const std::string& line : lines) {
    parse_term_line_mcatrules(&record, line.c_str(), default_inflection);
    expanded.clear();
    expand_term_line_mcatrules(&expanded, &record, package, context, work, related);
    for (const std::string& e : expanded) {
      // Default inflection is off in the second parse because the expansion is done. The record
      // can be reused here, as expanded holds its own strings.
      parse_term_line_mcatrules(&record, e.c_str(), 0);
      add_term_line_to_block_mcatrules(&record, &block);
    }
  }
  // A text of the one line "car@" that expands to (OR,"car","cars") arrives here as a single rule
  // line and becomes the rule unchanged.
  if (!(block.term_lines == 1 && block.counts[0] == 1 && block.whole_rule)) block.whole_rule = 0;
  // Ratio 0 counts as 10 here, but as 1 in a block file. The range test above keeps the divisor
  // between 1 and 100, so no refusal is needed.
  block.divisor = 100 / (ratio == 0 ? 10 : ratio);
  rule_from_block_mcatrules(out, &block);
  return 1;
}

int expand_terms_to_rule_mcatrules(std::string* out, const char* text, const char* package_file,
                                   const char* context_file, const char* thesaurus_file,
                                   int default_inflection, int ratio) {
  // Cleared before loading, so a failed load leaves an empty text.
  out->clear();
  block_resources r;
  if (!r.load(package_file, context_file, thesaurus_file)) return 0;
  return terms_to_rule_mcatrules(out, text, r.package, r.work, r.context, r.related,
                                 default_inflection, ratio);
}
