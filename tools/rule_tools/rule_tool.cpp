// rule_tool: compiles a user's rules with the engine's builders and runs the
// compiled objects over texts.
//
//   rule_tool entities-build [-r RESOURCE_DIR] [-concepts SET.cpt] [-tokenizer_set SET] RULES
//   OUT.li rule_tool entities-run RULES.li [TEXT_FILE] rule_tool concepts-build CONFIG OUT.cpt
//   rule_tool concepts-run SET.cpt [TEXT_FILE]
//   rule_tool categories-build [-r RESOURCE_DIR] DEFINITIONS OUT.mco
//   rule_tool categories-run [-method N] [-threshold X] OBJECT.mco [TEXT_FILE]
//   rule_tool kqd-build CONFIG OUT.kqd
//   rule_tool syndic-build SET.cpt SOURCE ELIDABLE OUT.syndic
//   rule_tool syndic-run DICT.syndic [TEXT_FILE]
//   rule_tool tlp-build [-tagger T] [-forms F.mdic] [-analysis A.mdic] [-case CASE]
//             [-user USER] [-language N] OUT.tlp
//   rule_tool tlp-run [-tags LIST] PACKAGE.tlp [WORD_FILE]
//
// The run modes read one text a line from TEXT_FILE or the standard input
// and print what matched, a line each, the fields separated by tabs: the
// text's line number, the first and the last byte of the match, and the
// concept name and matched text (entities, concepts), or
// the line number, category, score and "pass" or "below" (categories).
//
// Input errors name the file and line ("FILE:LINE: ..."); the engine's own
// conditions are printed as "ERROR: ..." lines. A failed build leaves no
// output file. Exit status 0 on success, 1 on a failure, 2 on a bad command
// line.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "en_corpus.h"
#include "en_rules.h"
#include "mvcjk/tokenizer_set.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvix/vix/vix_vqx.h"
#include "mvliti/li.h"
#include "mvliti/li_classifier.h"
#include "mvliti/liti.h"
#include "mvliti/liti_apply.h"
#include "mvliti/liti_state.h"
#include "mvliti/ti.h"
#include "mvltk/sentence_token.h"
#include "mvmrph/mdic.h"
#include "mvqa/kqd.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_parse.h"
#include "mvqa/syndic_question.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/cpset/concepts_build.h"
#include "mvtcat/facts/fsrules_compile.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/ssem_db.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

#ifndef RULE_TOOL_RESOURCE_DIR
#define RULE_TOOL_RESOURCE_DIR "resources"
#endif

namespace {

constexpr const char kHelp[] =
    "Usage: rule_tool COMMAND ARGUMENTS...\n"
    "Compiles rules with the engine's builders and runs them over texts.\n"
    "\n"
    "  entities-build [-r RESOURCE_DIR] [-concepts SET.cpt]\n"
    "                 [-tokenizer_set SET [-sentences TOKENIZER]] RULES OUT.li\n"
    "        compile an entity rule file: one rule a line, \"CONCEPT: LABEL...\",\n"
    "        a label being a word or a tag of the English tagger (\":N\", \":A\");\n"
    "        lines starting with '#' and blank lines are skipped; -concepts puts\n"
    "        a concept set in the file, whose concepts are found as entities too\n"
    "        (RULES may then hold no rule); -tokenizer_set cuts texts and rule\n"
    "        words with a tokenizer set instead of the English resources (the\n"
    "        build's chinese.uhtagger or jp.uhtagger; tags are the set's, as\n"
    "        \":NS\"); a set without a word segmenter (ar.uhtagger, kr.uhtagger)\n"
    "        needs the sentence tokenizer of -sentences (ar.utf8.stkzo)\n"
    "  entities-run RULES.li [TEXT_FILE]\n"
    "        print the entities the rule file finds in each line\n"
    "  concepts-build CONFIG OUT.cpt\n"
    "        build a concept set from its configuration (\"CONCEPT=...\" lines);\n"
    "        the intermediate pattern configuration OUT.cpt.config stays beside it\n"
    "  concepts-run SET.cpt [TEXT_FILE]\n"
    "        print the concepts the set finds in each line\n"
    "  categories-build [-r RESOURCE_DIR] DEFINITIONS OUT.mco\n"
    "        compile a category definition file (\"NUMBER:NAME:RULE\" lines;\n"
    "        DEFINITIONS.wt, when present, gives weights and thresholds)\n"
    "  categories-run [-method N] [-threshold X] OBJECT.mco [TEXT_FILE]\n"
    "        print each category of each line with its score and whether it\n"
    "        reaches its threshold: the category's of DEFINITIONS.wt\n"
    "        (\"NAME:BIAS:FACTOR:THRESHOLD\" lines after a \"BASE:THRESHOLD\"\n"
    "        line), else X, else the file's; method 0 match, 1 averaging,\n"
    "        2 summing (the default; a score below X is not reported),\n"
    "        3 relevance\n"
    "  concepts-vqx SET.cpt [TEXT_FILE]\n"
    "        write each line with its concepts marked for a vqx index field\n"
    "  facts-build CONFIG OUT.lei\n"
    "        build a fact-extraction data file from \"KEY=path\" lines: TOKENIZER,\n"
    "        CONCEPTS (a concept set), SSEM (the predicates, text form, compiled\n"
    "        to OUT.lei.ssemdb) and RULES (fact rules, one a line,\n"
    "        \"PREDICATE: STEP...\", a step a word or concept label, LABEL/N\n"
    "        taking the match as argument N; compiled to OUT.lei.fsrules)\n"
    "  facts-run DATA.lei [TEXT_FILE]\n"
    "        print the facts found in each line with their arguments\n"
    "  template-build TEMPLATE OUT.fso\n"
    "        compile a question template: one line of words and $CONCEPT slots;\n"
    "        a CONCEPT in capitals (its words) or \"?\" (any word) is the answer\n"
    "  kqd-build CONFIG OUT.kqd\n"
    "        compile a question-type dictionary (\"KEY:path\" lines)\n"
    "  syndic-build SET.cpt SOURCE ELIDABLE OUT.syndic\n"
    "        compile a synonym dictionary: SOURCE lines of five \";\" fields\n"
    "        (key phrase, canonical phrase, key type, a fourth field, info),\n"
    "        \"<CLASS>\" standing for a concept of SET.cpt (PERSON, LOC, ORG,\n"
    "        COUNTRY, ...), whose tagger's\n"
    "        tokenizer cuts the phrases (a set built with a TAGGER= line);\n"
    "        ELIDABLE lists words that may be left out, one a line\n"
    "  syndic-run DICT.syndic [TEXT_FILE]\n"
    "        print, for each line that a key covers, LINE, the entry's info and\n"
    "        the canonical phrase with the line's words in its slots\n"
    "  tlp-build [-tagger T.wtagger] [-forms F.mdic] [-analysis A.mdic]\n"
    "            [-case CASE] [-user USER] [-language N] OUT.tlp\n"
    "        build a language package: a word tagger, the dictionaries of\n"
    "        word forms (lemma to \"form:tag\") and of analyses (word to\n"
    "        \"lemma:tag\"), a case semantic (its text form), a user table\n"
    "        (\"word:variant,variant\" lines) and a language number (2 English)\n"
    "  tlp-run [-tags LIST] PACKAGE.tlp [WORD_FILE]\n"
    "        print the forms that stand for each word (the user table's\n"
    "        line, else the forms of its lemmas whose tags begin with one of\n"
    "        LIST, as \"Noun,Verb\", else the word): LINE, then the forms,\n"
    "        separated by tabs\n"
    "\n"
    "Texts are read one a line from TEXT_FILE or the standard input. Match lines\n"
    "are LINE, FIRST, LAST (the byte offsets of the match's first and last\n"
    "byte), NAME and TEXT, separated by tabs; category lines are LINE, CATEGORY,\n"
    "SCORE and pass or below.\n"
    "RESOURCE_DIR defaults to the build's resource folder. Exit status 0, 1 on\n"
    "a failure, 2 on a bad command line.\n";

// Errors and warnings of the engine; its notices (build progress) are left
// out.
void print_condition(uint32_t code, const char* message) {
  if (code != MV_ERROR && code != MV_WARNING && code != MV_MEMORY) return;
  std::fprintf(stderr, "%s %s", code == MV_WARNING ? "WARNING:" : "ERROR:", message);
  const size_t n = std::strlen(message);
  if (n == 0 || message[n - 1] != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

int usage() {
  std::fprintf(stderr, "rule_tool: bad command line; rule_tool --help lists the commands\n");
  return 2;
}

// Output through checked writes: a failed write ends the run with status 1.
struct out_lines {
  bool failed = false;
  void put(const std::string& s) {
    if (!failed && std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) failed = true;
  }
  int finish() {
    if (failed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "rule_tool: cannot write the results\n");
      return 1;
    }
    return 0;
  }
};

// Whether a build wrote its file `path`; when it did not, says so.
bool wrote(bool saved, const std::string& path) {
  if (!saved) std::fprintf(stderr, "rule_tool: cannot write %s\n", path.c_str());
  return saved;
}

// A build's status: 0 after saying how many `what` the file written holds,
// or 1 when it was not written.
int built(bool saved, const std::string& path, size_t count, const char* what) {
  if (!wrote(saved, path)) return 1;
  std::fprintf(stderr, "rule_tool: %s: %zu %s\n", path.c_str(), count, what);
  return 0;
}

// Reads the texts, one a line, from the file or the standard input.
bool read_texts(const char* path, std::vector<std::string>& lines) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != nullptr) {
    file.open(path);
    if (!file) {
      std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", path, std::strerror(errno));
      return false;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return true;
}

bool readable(const std::string& path) {
  std::ifstream f(path);
  return static_cast<bool>(f);
}

// Whether s is well-formed UTF-8: no stray continuation byte, no cut or
// overlong sequence, no surrogate and nothing past U+10FFFF. Rule files are
// read as UTF-8, the encoding of the texts they are matched against: a
// line in another encoding could never match.
bool utf8_ok(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;  // cut at the end
    for (size_t k = 1; k <= n; ++k) {
      const auto x = static_cast<unsigned char>(s[i + k]);
      if ((x & 0xC0) != 0x80) return false;
      c = (c << 6) | (x & 0x3F);
    }
    if ((n == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (n == 3 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

// Whether the first line of a file opens with a UTF-8 byte-order mark,
// which the readers would take for text: the first rule, setting or term
// could then never be read as written.
bool opens_with_bom(int number, const std::string& line) {
  return number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0;
}
constexpr const char kBomMessage[] =
    "the file starts with a byte-order mark: save it as UTF-8 without one";

// The message of a file that holds none of what it should: at its last
// line, or at the file alone when it is empty.
void holds_none(const std::string& path, int lines, const char* what) {
  if (lines == 0)
    std::fprintf(stderr, "%s: the file is empty: it holds no %s\n", path.c_str(), what);
  else
    std::fprintf(stderr, "%s:%d: the file holds no %s\n", path.c_str(), lines, what);
}

// Takes the options of a command ("-r DIR" and the like) off the arguments.
struct arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool ok = true;
};

// The texts of a run command (OBJECT [TEXTS]): 0 with the texts, 2 after
// the usage message, 1 when they cannot be read.
int run_texts(const arguments& a, std::vector<std::string>& texts) {
  if (a.positional.empty() || a.positional.size() > 2) return usage();
  return read_texts(a.positional.size() == 2 ? a.positional[1].c_str() : nullptr, texts) ? 0 : 1;
}

arguments parse_arguments(int argc, char** argv, int first, const std::set<std::string>& known) {
  arguments a;
  for (int i = first; i < argc; ++i) {
    const std::string s = argv[i];
    if (s.size() > 1 && s[0] == '-') {
      if (!known.count(s) || i + 1 >= argc) {
        std::fprintf(stderr, "rule_tool: unknown option or missing value: %s\n", s.c_str());
        a.ok = false;
        return a;
      }
      a.options[s] = argv[++i];
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// ---- entity rules ----

// Codes of the rule language take the ids below 43 of the rule alphabet.
constexpr uint32_t kFirstLabel = en_resources::kFirstRuleLabel;
constexpr uint32_t kRuleRank = 30;
constexpr size_t kMaxLabels = 64;

struct entity_rule {
  std::string concept_name;
  std::vector<std::string> labels;
  int line = 0;
};

bool concept_name_ok(const std::string& n) {
  if (n.empty()) return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// A source file of rules, terms or settings read a line at a time: each
// line without its carriage return, numbered from 1. A byte-order mark on
// the first line is reported and that line passed over. error() names the
// file and the line read last; ok() is false once anything was reported.
class source_file {
 public:
  // `kind` names such files in the message of a line that is not UTF-8
  // ("rule files").
  source_file(const std::string& path, const char* kind) : path_(path), kind_(kind), in_(path) {}
  // Whether the file opened; with `report`, a file that did not is named.
  bool opened(bool report = true) const {
    if (!in_ && report)
      std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", path_.c_str(), std::strerror(errno));
    return static_cast<bool>(in_);
  }
  bool next(std::string& line) {
    while (std::getline(in_, line)) {
      ++number_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!opens_with_bom(number_, line)) return true;
      error(kBomMessage);
    }
    return false;
  }
  // Whether the line is UTF-8; a line that is not is reported.
  bool utf8(const std::string& line) {
    if (utf8_ok(line)) return true;
    error(std::string("the line is not UTF-8 (") + kind_ + " are read as UTF-8)");
    return false;
  }
  void error(const std::string& what) {
    std::fprintf(stderr, "%s:%d: %s\n", path_.c_str(), number_, what.c_str());
    ok_ = false;
  }
  void fail() { ok_ = false; }
  bool ok() const { return ok_; }
  int number() const { return number_; }

 private:
  std::string path_;
  const char* kind_;
  std::ifstream in_;
  int number_ = 0;
  bool ok_ = true;
};

// Parses the rule file; every error names the file and line.
using word_splitter = std::function<std::vector<std::string>(const std::string&)>;

bool read_entity_rules(const std::string& path, const word_splitter& split,
                       std::vector<entity_rule>& rules, bool need_rules) {
  source_file in(path, "rule files");
  if (!in.opened()) return false;
  auto error = [&in](const std::string& what) { in.error(what); };
  std::string line;
  while (in.next(line)) {
    const int number = in.number();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    if (!in.utf8(line)) continue;
    const size_t colon = line.find(':', b);
    if (colon == std::string::npos) {
      error("expected \"CONCEPT: LABEL...\"");
      continue;
    }
    entity_rule r;
    r.line = number;
    r.concept_name = line.substr(b, colon - b);
    while (!r.concept_name.empty() &&
           (r.concept_name.back() == ' ' || r.concept_name.back() == '\t'))
      r.concept_name.pop_back();
    if (!concept_name_ok(r.concept_name)) {
      error("a concept name is made of letters, digits, '_' and '-'");
      continue;
    }
    // Labels: tags as written, words as the word tokenizer splits them.
    std::string rest = line.substr(colon + 1);
    bool bad_tag = false;
    for (char& c : rest)
      if (c == '\t') c = ' ';
    size_t p = 0;
    while (p < rest.size()) {
      while (p < rest.size() && rest[p] == ' ') ++p;
      size_t q = p;
      while (q < rest.size() && rest[q] != ' ') ++q;
      if (q == p) break;
      const std::string item = rest.substr(p, q - p);
      p = q;
      if (item[0] == ':') {
        if (item.size() == 1) {
          error("a tag label is ':' and a tag name (\":N\")");
          bad_tag = true;
          break;
        }
        r.labels.push_back(item);
      } else {
        for (const std::string& w : split(item)) r.labels.push_back(w);
      }
    }
    if (bad_tag) continue;
    if (r.labels.empty()) {
      error("the rule has no labels");
      continue;
    }
    if (r.labels.size() > kMaxLabels) {
      error("the rule has more than 64 labels");
      continue;
    }
    rules.push_back(std::move(r));
  }
  if (in.ok() && need_rules && rules.empty()) {
    holds_none(path, in.number(), "rule");
    return false;
  }
  return in.ok();
}

// One LI over the rules (a longer rule ranks higher).
li* rules_li(const std::vector<entity_rule>& rules, const std::map<std::string, uint32_t>& id) {
  std::vector<en_resources::rule_path> paths;
  for (const entity_rule& r : rules) {
    en_resources::rule_path p{
        {}, id.at(r.concept_name), kRuleRank + static_cast<uint32_t>(r.labels.size())};
    for (const std::string& l : r.labels) p.labels.push_back(id.at(l));
    paths.push_back(std::move(p));
  }
  return en_resources::rule_li(paths);
}

// A rule object whose classifier cuts texts with the tokenizer set at path:
// over UTF-16 sentences when the set has a word segmenter (mode 0), else
// sentence by sentence with the sentence tokenizer at sentences (mode 1).
// Null after a message naming what does not load.
liti* new_tokenizer_set_liti(const std::string& path, const std::string& sentences) {
  tokenizer_set* set = load_tokenizer_set(path.c_str());
  if (set == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not a tokenizer set\n", path.c_str());
    return nullptr;
  }
  liti* x = liti_alloc();
  li_classifier* c = li_classifier_alloc();
  x->classifier = c;
  c->token_set = set;
  x->tokenization_mode = set->segmenter != nullptr ? 0 : 1;
  if (x->tokenization_mode == 1) {
    if (sentences.empty()) {
      std::fprintf(stderr,
                   "rule_tool: %s has no word segmenter; give its sentence tokenizer with "
                   "-sentences\n",
                   path.c_str());
      liti_free(x, 0);
      return nullptr;
    }
    c->sentence_tokenizer = load_tokenizer(sentences.c_str());
    if (c->sentence_tokenizer == nullptr) {
      std::fprintf(stderr, "rule_tool: %s: not a sentence tokenizer\n", sentences.c_str());
      liti_free(x, 0);
      return nullptr;
    }
  }
  return x;
}

// The words of a rule text as the rule object's tokenizer set cuts it, the
// same cut that a matched text gets.
class set_word_splitter {
 public:
  explicit set_word_splitter(liti* rules)
      : rules_(rules), alphabet_(en_resources::rule_alphabet({})) {
    ref_take(alphabet_->refcount);
  }
  ~set_word_splitter() {
    liti_options_free(options_, 0);
    liti_store_free(store_, rules_, 0);
    free_ti(items_, rules_, items_->owner);
    release_alph_o(alphabet_, 0);
  }
  set_word_splitter(const set_word_splitter&) = delete;
  set_word_splitter& operator=(const set_word_splitter&) = delete;
  std::vector<std::string> operator()(const std::string& text) {
    reset_ti(items_);
    set_text_ti(items_, text.c_str());
    sync_alph_ti(items_, alphabet_);
    segment_ti(items_, rules_, options_, store_);
    return items_->word_texts;
  }

 private:
  liti* rules_;
  alph_o* alphabet_;
  ti* items_ = new_ti();
  liti_store* store_ = liti_store_new();
  liti_options* options_ = liti_options_new();
};

// Whether every tag label of the rules is a tag of the tagger: a tag it
// never gives (":CD", ":noun") would make a rule that never matches. Each
// unknown tag is named with its place, then the tagger's tags once. True
// when the tagger's tag alphabet cannot be read (nothing to tell).
bool tags_known(const std::string& path, const std::vector<entity_rule>& rules,
                const htagger* tagger) {
  if (tagger == nullptr || tagger->rules == nullptr || tagger->rules->dic == nullptr) return true;
  std::set<std::string> tags;
  for (const std::string& n : tagger->rules->dic->names)
    if (n.size() > 1 && n[0] == ':') tags.insert(n);
  if (tags.empty()) return true;
  bool ok = true;
  for (const entity_rule& r : rules)
    for (const std::string& l : r.labels)
      if (l[0] == ':' && !tags.count(l)) {
        std::fprintf(stderr, "%s:%d: the tagger has no tag \"%s\"\n", path.c_str(), r.line,
                     l.c_str());
        ok = false;
      }
  if (!ok) {
    std::string list;
    for (const std::string& t : tags) list += " " + t;
    std::fprintf(stderr, "rule_tool: the tagger's tags are%s\n", list.c_str());
  }
  return ok;
}

int entities_build(const arguments& a) {
  if (a.positional.size() != 2) return usage();
  const std::string res =
      a.options.count("-r") ? a.options.at("-r") : std::string(RULE_TOOL_RESOURCE_DIR);
  const std::string& source = a.positional[0];
  const std::string& out = a.positional[1];
  const bool with_set = a.options.count("-tokenizer_set") != 0;
  liti* x = nullptr;
  if (with_set) {
    x = new_tokenizer_set_liti(a.options.at("-tokenizer_set"),
                               a.options.count("-sentences") ? a.options.at("-sentences") : "");
    if (x == nullptr) return 1;
  } else if ((x = en_resources::new_english_liti(res)) == nullptr) {
    std::fprintf(stderr, "rule_tool: cannot load the English resources of %s\n", res.c_str());
    return 1;
  }
  li_classifier* c = x->classifier;
  // A concept set given with -concepts goes into the rule file: its
  // concepts are found as entities too (a rule file may then hold no rule).
  std::set<std::string> label_set;
  if (a.options.count("-concepts")) {
    const std::string& path = a.options.at("-concepts");
    x->concept_set = load_concepts(path.c_str());
    if (x->concept_set == nullptr) {
      std::fprintf(stderr, "rule_tool: %s: not a concept set\n", path.c_str());
      liti_free(x, 0);
      return 1;
    }
    // Results are named through the rule alphabet.
    for (uint32_t k = 0; k < get_nb_concepts(x->concept_set); ++k)
      if (const char* n = short_name_concepts(k, x->concept_set); n != nullptr && *n)
        label_set.insert(n);
  }
  std::vector<entity_rule> rules;
  bool read = false;
  if (with_set) {
    set_word_splitter split(x);
    read = read_entity_rules(source, std::ref(split), rules, x->concept_set == nullptr);
  } else {
    tokenizer_o* words = c->word_tokenizer;
    read = read_entity_rules(
        source, [words](const std::string& t) { return en_resources::tokenize(words, t); }, rules,
        x->concept_set == nullptr);
  }
  if (!read || (!with_set && !tags_known(source, rules, c->tagger))) {
    liti_free(x, 0);
    return 1;
  }
  for (const entity_rule& r : rules) {
    label_set.insert(r.concept_name);
    label_set.insert(r.labels.begin(), r.labels.end());
  }
  const std::vector<std::string> labels(label_set.begin(), label_set.end());
  std::map<std::string, uint32_t> id;
  for (size_t i = 0; i < labels.size(); ++i) id[labels[i]] = kFirstLabel + static_cast<uint32_t>(i);
  x->alphabet = en_resources::rule_alphabet(labels);
  ref_take(x->alphabet->refcount);
  if (!rules.empty()) {
    li* l = rules_li(rules, id);
    if (l == nullptr) {
      std::fprintf(stderr, "rule_tool: %s: the rules do not compile\n", source.c_str());
      liti_free(x, 0);
      return 1;
    }
    x->lis.push_back(l);
    x->li_count = 1;
  }
  const bool ok = save_liti(out.c_str(), x) == 1 && chmod(out.c_str(), 0644) == 0;
  liti_free(x, 0);
  return built(ok, out, rules.size(), "rules");
}

int entities_run(const arguments& a) {
  std::vector<std::string> texts;
  if (const int status = run_texts(a, texts); status != 0) return status;
  liti* rules = load_liti(a.positional[0].c_str());
  if (rules == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not an entity rule file\n", a.positional[0].c_str());
    return 1;
  }
  liti_store* store = liti_store_new();
  liti_store_set_owner(store, 1);
  liti_state* state = liti_state_new();
  liti_options* options = liti_options_new();
  liti_options_set_a(options, 2);
  liti_options_set_b(options, 1);
  d_string* name = new_d_string(32);
  d_string* found = new_d_string(256);
  out_lines out;
  int status = 0;
  for (size_t n = 0; n < texts.size() && status == 0; ++n) {
    liti_state_reset(state);
    if (liti_apply(state, texts[n].c_str(), rules, options, store) != 1) {
      std::fprintf(stderr, "rule_tool: line %zu: the rules stopped on a malformed automaton\n",
                   n + 1);
      status = 1;
      break;
    }
    const uint32_t count = liti_result_count(state);
    for (uint32_t i = 0; i < count; ++i) {
      if (!liti_result_concept(name, i, state, rules)) continue;
      uint32_t sb = 0, eb = 0, sw = 0, ew = 0;
      liti_result_positions(&sb, &eb, &sw, &ew, i, state);
      liti_result_text(found, i, state, rules);
      out.put(std::to_string(n + 1) + "\t" + std::to_string(sb) + "\t" + std::to_string(eb) + "\t" +
              get_d_string(name) + "\t" + get_d_string(found) + "\n");
    }
  }
  free_d_string(name);
  free_d_string(found);
  liti_state_free(state, 0);
  liti_options_free(options, 0);
  liti_store_free(store, rules, 1);
  liti_free(rules, 0);
  const int w = out.finish();
  return status != 0 ? status : w;
}

// ---- concept sets ----

// Checks the terms of a classifier file: UTF-8 lines, each term ended by a
// comma, its words joined by '/' and, unless the concept folds its terms
// (CLASSIFIER/I), written in small letters (a term the build would drop, or
// one that could never match a folded text, is named with its file and
// line). A file whose first line is "__REGEX__" holds patterns: its lines
// need only be UTF-8.
bool check_classifier_terms(const std::string& path, bool folded) {
  source_file in(path, "term files");
  if (!in.opened()) return false;
  auto error = [&in](const char* what) { in.error(what); };
  bool regex = false;
  std::string line;
  while (in.next(line)) {
    if (in.number() == 1 && line.compare(0, 9, "__REGEX__") == 0) regex = true;
    if (!in.utf8(line)) continue;
    if (regex || line.find_first_not_of(" \t") == std::string::npos) continue;
    const size_t comma = line.find(',');
    if (comma == std::string::npos)
      error("a term is ended by a comma (\"paris,\")");
    else if (line.find_first_of(" \t") < comma)
      error("the words of a term are joined by '/' (\"new/york,\")");
    else if (!folded && line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") < comma)
      error(
          "a term is written in small letters, the texts being folded to them (\"paris,\"), or "
          "the concept's type is CLASSIFIER/I");
  }
  return in.ok();
}

// Checks a concept set's configuration before the build: every line a
// setting the build reads ("KEY=VALUE"), each CONCEPT= line
// "NAME:TYPE:FILE" with a type the build knows and a file that opens (the
// terms of a classifier checked), and at least one concept.
bool check_concept_config(const std::string& path) {
  static const char* const kKeys[] = {"PARAGRAPH_FPAT=",
                                      "INDIVIDUAL_ANCHORS",
                                      "TAGGER=",
                                      "LEXSYNTAX=",
                                      "CASE_SEMANTIC=",
                                      "CASE_MAPPING=",
                                      "CHARACTER_MAP=",
                                      "UTF8_TOKENIZER=",
                                      "TOKENIZER=",
                                      "SENT_TOK=",
                                      "SEMANTIC_DICTIONARY=",
                                      "USER_SEMANTIC_DICTIONARY=",
                                      "PRECOMPILED_DATA=",
                                      "STKZO=",
                                      "DO_STEMMING",
                                      "FULL_FPAT="};
  // Settings that bring concepts of their own.
  static const char* const kConceptKeys[] = {
      "CONCEPT=", "RELATION=", "PRECOMPILED_CONCEPTS=", "RESTRICTED_CONCEPTS=", "MCAT_RELATIONS="};
  static const char* const kTypes[] = {"MATCHER", "GRAMMAR", "CLASSIFIER", "NORMALIZER", "REGEX"};
  source_file in(path, "configurations");
  if (!in.opened()) return false;
  auto starts = [](const std::string& l, const char* key) {
    return l.compare(0, std::strlen(key), key) == 0;
  };
  auto error = [&in](const std::string& what) { in.error(what); };
  int concepts = 0;
  std::string line;
  while (in.next(line)) {
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    if (!in.utf8(line)) continue;
    bool known = false;
    for (const char* k : kKeys) known = known || starts(line, k);
    if (known) continue;
    for (const char* k : kConceptKeys) known = known || starts(line, k);
    if (!known) {
      error("expected a setting (\"TOKENIZER=FILE\", \"CONCEPT=NAME:TYPE:FILE\", ...)");
      continue;
    }
    ++concepts;
    if (!starts(line, "CONCEPT=")) continue;
    // NAME ":" TYPE ["/I"] ":" FILE
    const std::string rest = line.substr(8);
    const size_t c1 = rest.find(':');
    const size_t c2 = c1 == std::string::npos ? c1 : rest.find(':', c1 + 1);
    if (c1 == 0 || c2 == std::string::npos || c2 + 1 == rest.size()) {
      error("expected \"CONCEPT=NAME:TYPE:FILE\"");
      continue;
    }
    std::string type = rest.substr(c1 + 1, c2 - c1 - 1);
    const bool folded = type.size() > 2 && type.compare(type.size() - 2, 2, "/I") == 0;
    if (folded) type.resize(type.size() - 2);
    bool type_ok = false;
    for (const char* t : kTypes) type_ok = type_ok || type == t;
    if (!type_ok) {
      error("unknown concept type \"" + type +
            "\" (CLASSIFIER, REGEX, GRAMMAR, MATCHER or NORMALIZER)");
      continue;
    }
    const std::string file = rest.substr(c2 + 1);
    if (!readable(file)) {
      error("cannot open " + file);
      continue;
    }
    if (type == "CLASSIFIER" && !check_classifier_terms(file, folded)) in.fail();
  }
  if (in.ok() && concepts == 0) {
    holds_none(path, in.number(), "concept (\"CONCEPT=NAME:TYPE:FILE\")");
    return false;
  }
  return in.ok();
}

int concepts_build(const arguments& a) {
  if (a.positional.size() != 2) return usage();
  const std::string& config = a.positional[0];
  const std::string& out = a.positional[1];
  if (!readable(config)) {
    std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", config.c_str(), std::strerror(errno));
    return 1;
  }
  if (!check_concept_config(config)) return 1;
  const bool had_config = readable(out + ".config");
  concepts* set = build_simple_concepts(config.c_str(), out.c_str());
  if (set == nullptr) {
    // A first build that fails leaves no intermediate configuration.
    if (!had_config) std::remove((out + ".config").c_str());
    std::fprintf(stderr, "rule_tool: %s: the concept set does not build\n", config.c_str());
    return 1;
  }
  // The set carries a context that folds case, so that its terms (written
  // in small letters) are found however a text writes them, also where the
  // set is embedded in entity rules or fact-extraction data.
  if (concepts_context* ctx = new_concepts_context(); ctx != nullptr) {
    set_tx_option_concepts_context(ctx, 1);
    set_encoding_concepts_context(ctx, "utf-8");  // texts are UTF-8 (a segmenter converts them)
    set_context_concepts(set, ctx);
    free_concepts_context(ctx, 0);  // the set holds it now
  }
  const bool ok = save_concepts(out.c_str(), set) == 1;
  const uint32_t n = get_nb_concepts(set);
  free_concepts(set, 0);
  return built(ok, out, n, "concepts");
}

// The concept set of path, or null after a message naming it.
concepts* load_concept_set(const std::string& path) {
  concepts* set = load_concepts(path.c_str());
  if (set == nullptr) std::fprintf(stderr, "rule_tool: %s: not a concept set\n", path.c_str());
  return set;
}

int concepts_run(const arguments& a) {
  std::vector<std::string> texts;
  if (const int status = run_texts(a, texts); status != 0) return status;
  concepts* set = load_concept_set(a.positional[0]);
  if (set == nullptr) return 1;
  // The set's own context (concepts-build makes one that folds case), else
  // one that folds case: classifier entries are written in small letters.
  concepts_context* ctx = copy_context_concepts(set);
  if (set->context == nullptr) set_tx_option_concepts_context(ctx, 1);
  set_encoding_concepts_context(ctx, "utf-8");
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  d_string* name = new_d_string(32);
  d_string* found = new_d_string(256);
  out_lines out;
  for (size_t n = 0; n < texts.size(); ++n) {
    std::string text = texts[n];
    extract_concepts(result, text.data(), set, ctx, work);
    const uint32_t count = get_nb_matches_concepts_result(result);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t start = 0, end = 0;
      if (!get_match_offsets_concepts_result(&start, &end, i, result)) continue;
      get_full_name_concepts_result(name, i, set, result);
      get_match_text_concepts_result(found, i, result);
      out.put(std::to_string(n + 1) + "\t" + std::to_string(start) + "\t" + std::to_string(end) +
              "\t" + get_d_string(name) + "\t" + get_d_string(found) + "\n");
    }
  }
  free_d_string(name);
  free_d_string(found);
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  free_concepts(set, 0);
  return out.finish();
}

// ---- category rule sets ----

// Checks the definition lines ("NUMBER:NAME:RULE") before the build, so that
// a line that cannot be a category is named with its file and line.
bool check_definitions(const std::string& path, std::set<std::string>& names,
                       std::vector<std::pair<int, std::string>>& categories_read) {
  source_file in(path, "rule files");
  if (!in.opened()) return false;
  int categories = 0;
  std::string line;
  while (in.next(line)) {
    const int number = in.number();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (!in.utf8(line)) continue;
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    bool digits = a != std::string::npos && a > 0;
    for (size_t i = 0; digits && i < a; ++i)
      digits = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (!digits || b == std::string::npos || b == a + 1) {
      in.error("expected \"NUMBER:NAME:RULE\"");
      continue;
    }
    const std::string rule = line.substr(b + 1);
    int depth = 0;
    bool quoted = false;
    for (char c : rule) {
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == '(') ++depth;
      if (c == ')' && --depth < 0) break;
    }
    if (rule.empty() || depth != 0 || quoted) {
      in.error("the rule's quotes or parentheses do not pair");
      continue;
    }
    ++categories;
    names.insert(line.substr(a + 1, b - a - 1));
    categories_read.emplace_back(number, line);
  }
  if (in.ok() && categories == 0) {
    holds_none(path, in.number(), "category");
    return false;
  }
  return in.ok();
}

// Whether text is a number the weights reader takes: digits only for an
// integer, else a decimal number ("0.5", "-1", "2e3").
bool number_text(const std::string& text, bool integer) {
  if (text.empty()) return false;
  if (integer) return text.find_first_not_of("0123456789") == std::string::npos;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return *end == '\0' && text.find_first_of(" \t") == std::string::npos;
}

// Checks the weights file beside the definitions when there is one: a
// first line "BASE" or "BASE:THRESHOLD", then "NAME:BIAS:FACTOR" lines with
// an optional ":THRESHOLD" (and ":N"), NAME a category of the definitions.
// The build would pass over a line it cannot read, or one that names no
// category, and score the category by the base: such lines are named with
// their place instead.
bool check_weights(const std::string& path, const std::set<std::string>& names) {
  source_file in(path, "weights files");
  // No weights: every category has the default threshold.
  if (!in.opened(false)) return true;
  auto error = [&in](const std::string& what) { in.error(what); };
  std::string line;
  while (in.next(line)) {
    const int number = in.number();
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t colon = line.find(':', at);
      fields.push_back(line.substr(at, colon == std::string::npos ? colon : colon - at));
      if (colon == std::string::npos) break;
      at = colon + 1;
    }
    if (number == 1) {
      if (fields.size() > 2 || !number_text(fields[0], true) ||
          (fields.size() == 2 && !number_text(fields[1], false)))
        error("expected \"BASE:THRESHOLD\" (\"0:1\")");
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    bool values = fields.size() >= 3 && fields.size() <= 5;
    for (size_t k = 1; values && k < fields.size(); ++k) values = number_text(fields[k], k == 4);
    if (!values)
      error("expected \"NAME:BIAS:FACTOR:THRESHOLD\"");
    else if (!names.count(fields[0]))
      error("no category is named \"" + fields[0] + "\"");
  }
  return in.ok();
}

// The categorizer's builder gives a rule that does not parse a rule that
// never matches, and says so in its diagnostic text: the build counts
// those notes while it runs (the route is a plain function) and fails on
// them.
int g_rules_not_parsed = 0;

void build_diagnostic(const char* text) {
  if (std::strstr(text, "not parsed") != nullptr) {
    ++g_rules_not_parsed;
    return;
  }
  std::fputs(text, stderr);
}

// The category object of the definitions at base, built with the English
// word and sentence tokenizers; null when it does not build. *not_parsed
// is the number of the builder's notes that rules did not parse.
mcatobj* build_categories(const std::string& base, const std::string& words,
                          const std::string& sentences, int* not_parsed) {
  g_rules_not_parsed = 0;
  set_p_diag(build_diagnostic);
  mcatobj* o =
      build_mcatobj(base.c_str(), words.c_str(), sentences.c_str(), nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, nullptr, nullptr, 1,
                    nullptr, nullptr, nullptr, "*", 0, nullptr, nullptr, nullptr, 0, nullptr);
  set_p_diag(nullptr);
  *not_parsed = g_rules_not_parsed;
  return o;
}

// Names the definition lines whose rule does not parse: each built alone
// from a file of its own in a temporary folder. True when one was named.
bool name_unparsed_rules(const std::string& path,
                         const std::vector<std::pair<int, std::string>>& categories_read,
                         const std::string& words, const std::string& sentences) {
  std::string folder = (std::filesystem::temp_directory_path() / "rule_tool.XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return false;
  const std::string one = folder + "/rule.txt";
  bool named = false;
  for (const auto& [number, line] : categories_read) {
    {
      std::ofstream f(one, std::ios::binary | std::ios::trunc);
      f << line << "\n";
      if (!f) break;
    }
    int not_parsed = 0;
    mcatobj* o = build_categories(one, words, sentences, &not_parsed);
    if (o != nullptr) free_mcatobj(o, 0);
    if (not_parsed > 0) {
      std::fprintf(stderr, "%s:%d: the rule does not parse\n", path.c_str(), number);
      named = true;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return named;
}

int categories_build(const arguments& a) {
  if (a.positional.size() != 2) return usage();
  const std::string res =
      a.options.count("-r") ? a.options.at("-r") : std::string(RULE_TOOL_RESOURCE_DIR);
  const std::string& source = a.positional[0];
  const std::string& out = a.positional[1];
  std::set<std::string> names;
  std::vector<std::pair<int, std::string>> categories_read;
  if (!check_definitions(source, names, categories_read) || !check_weights(source + ".wt", names))
    return 1;
  const std::string words = res + "/en.utf8.tkzo", sentences = res + "/en.utf8.stkzo";
  if (!readable(words) || !readable(sentences)) {
    std::fprintf(stderr, "rule_tool: cannot load the English resources of %s\n", res.c_str());
    return 1;
  }
  int not_parsed = 0;
  mcatobj* o = build_categories(source, words, sentences, &not_parsed);
  if (o == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: the categories do not build\n", source.c_str());
    return 1;
  }
  if (not_parsed > 0) {
    free_mcatobj(o, 0);
    if (!name_unparsed_rules(source, categories_read, words, sentences))
      std::fprintf(stderr, "rule_tool: %s: a rule does not parse\n", source.c_str());
    return 1;
  }
  const uint32_t n = o->category_count;
  checked_save save(out.c_str());
  bool ok = save.stream() != nullptr && save_mcatobj(save.stream(), o) == 1;
  ok = save.commit() == 1 && ok;
  free_mcatobj(o, 0);
  return built(ok, out, n, "categories");
}

bool number_option(const arguments& a, const char* key, double lo, double hi, double& value) {
  auto it = a.options.find(key);
  if (it == a.options.end()) return true;
  char* end = nullptr;
  value = std::strtod(it->second.c_str(), &end);
  if (it->second.empty() || *end != '\0' || value < lo || value > hi) {
    std::fprintf(stderr, "rule_tool: %s: bad value \"%s\"\n", key, it->second.c_str());
    return false;
  }
  return true;
}

int categories_run(const arguments& a) {
  if (a.positional.empty() || a.positional.size() > 2) return usage();
  double method = 2, threshold = -1;
  if (!number_option(a, "-method", 0, 3, method) ||
      !number_option(a, "-threshold", 0, 1e30, threshold) || method != static_cast<int>(method))
    return 2;
  std::vector<std::string> texts;
  if (!read_texts(a.positional.size() == 2 ? a.positional[1].c_str() : nullptr, texts)) return 1;
  mcatobj* o = load_mcatobj(a.positional[0].c_str());
  if (o == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not a category object\n", a.positional[0].c_str());
    return 1;
  }
  mcatobj_result* result = new_mcatobj_result();
  mcatobj_context* context = new_mcatobj_context();
  set_scoring_method_mcatobj_options(context->options, static_cast<int32_t>(method));
  if (threshold >= 0)
    set_threshold_mcatobj_options(context->options, static_cast<float>(threshold));
  out_lines out;
  char score[64];
  for (size_t n = 0; n < texts.size(); ++n) {
    const uint32_t count =
        categorize_text_mcatobj(result, texts[n].c_str(), o, context->options, context);
    for (uint32_t i = 0; i < count; ++i) {
      const char* name = get_name_mcatobj_result(result, i);
      if (name == nullptr) continue;
      std::snprintf(score, sizeof score, "%g", get_score_mcatobj_result(result, i));
      out.put(std::to_string(n + 1) + "\t" + name + "\t" + score + "\t" +
              (get_passed_mcatobj_result(result, i) ? "pass" : "below") + "\n");
    }
  }
  free_mcatobj_result(result, 0);
  free_mcatobj_context(context, 0);
  free_mcatobj(o, 0);
  return out.finish();
}

// ---- vqx text ----

int concepts_vqx(const arguments& a) {
  std::vector<std::string> texts;
  if (const int status = run_texts(a, texts); status != 0) return status;
  concepts* set = load_concept_set(a.positional[0]);
  if (set == nullptr) return 1;
  tokenizer_o* words = get_tokenizer_concepts(set);
  if (words == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: the concept set has no word tokenizer\n",
                 a.positional[0].c_str());
    free_concepts(set, 0);
    return 1;
  }
  concepts_context* ctx = new_concepts_context();
  set_tx_option_concepts_context(ctx, 1);
  set_encoding_concepts_context(ctx, "utf-8");
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  out_lines out;
  std::string vqx;
  for (const std::string& t : texts) {
    vqx.clear();
    concepts_vqx_text_vix(&vqx, t.c_str(), words, set, ctx, work, result);
    out.put(vqx + "\n");
  }
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  free_concepts(set, 0);
  return out.finish();
}

// ---- fact rules ----

using fso_handle = std::unique_ptr<FSOBJECT, void (*)(FSOBJECT*)>;

fso_handle no_fso() { return fso_handle(nullptr, free_fso); }

// A two-band automaton over string alphabets, one path per rule: band 0 the
// step's label, band 1 "LABEL-N" for a step that takes argument N, else
// "x".
fso_handle two_band_rules(
    const std::vector<std::vector<std::pair<std::string, std::string>>>& rules) {
  alph_o* a[2];
  for (alph_o*& x : a) {
    x = alp_dic_d143_as_alph_o(new_alp_dic_d143(100));
    ref_take(x->refcount);
  }
  fso_handle f(new_fso_of_alphabets(2, a, 0), free_fso);
  for (alph_o* x : a) release_alph_o(x, 0);
  if (f == nullptr) return f;
  FSOBJECT* g = f.get();
  g->addState(g);
  for (const auto& rule : rules) {
    uint32_t at = 0;
    for (const auto& [in, out] : rule) {
      const uint32_t next = g->addState(g) - 1;
      const uint32_t labels[2] = {find_or_add_alph_o(g->getAlph(g, 0), in.c_str()),
                                  find_or_add_alph_o(g->getAlph(g, 1), out.c_str())};
      g->addTrans(g, at, labels, next);
      at = next;
    }
    g->setStateType(g, at, 1);
  }
  return f;
}

// Reads "PREDICATE: STEP..." lines (one predicate a file).
bool read_fact_rules(const std::string& path, std::string& predicate,
                     std::vector<std::vector<std::pair<std::string, std::string>>>& rules,
                     std::vector<int>& rule_lines) {
  source_file in(path, "rule files");
  if (!in.opened()) return false;
  auto error = [&in](const std::string& what) { in.error(what); };
  std::string line;
  while (in.next(line)) {
    const int number = in.number();
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    if (!in.utf8(line)) continue;
    const size_t colon = line.find(':', b);
    if (colon == std::string::npos) {
      error("expected \"PREDICATE: STEP...\"");
      continue;
    }
    std::string name = line.substr(b, colon - b);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (!concept_name_ok(name)) {
      error("a predicate name is made of letters, digits, '_' and '-'");
      continue;
    }
    if (!predicate.empty() && name != predicate) {
      error("every rule of a file is of one predicate (" + predicate + ")");
      continue;
    }
    std::vector<std::pair<std::string, std::string>> steps;
    std::istringstream words(line.substr(colon + 1));
    std::string step;
    bool bad = false;
    while (words >> step) {
      const size_t slash = step.find('/');
      if (slash == std::string::npos) {
        steps.emplace_back(step, "x");
        continue;
      }
      const std::string label = step.substr(0, slash), n = step.substr(slash + 1);
      bool digits = !n.empty() && n.size() < 4;
      for (char c : n) digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (label.empty() || !digits || !concept_name_ok(label)) {
        error("an argument step is LABEL/N, N the argument's position (\"PERSON/0\")");
        bad = true;
        break;
      }
      steps.emplace_back(label, label + "-" + n);
    }
    if (bad) continue;
    if (steps.empty()) {
      error("the rule has no steps");
      continue;
    }
    predicate = name;
    rules.push_back(std::move(steps));
    rule_lines.push_back(number);
  }
  if (in.ok() && rules.empty()) {
    holds_none(path, in.number(), "rule");
    return false;
  }
  return in.ok();
}

// Checks the fact rules against the predicates and the concept set: the
// rules' predicate is one of the predicates, each argument step's N is
// below its number of arguments and, when the configuration names a
// concept set, each argument step's LABEL is a concept of the set. A rule
// that fails one of them would build and never find its fact whole.
bool check_fact_rules(const std::string& path, const std::string& predicate,
                      const std::vector<std::vector<std::pair<std::string, std::string>>>& rules,
                      const std::vector<int>& rule_lines, const SSEM_DB* db,
                      const std::string& concept_set) {
  std::set<std::string> names;
  if (!concept_set.empty()) {
    concepts* set = load_concepts(concept_set.c_str());
    if (set == nullptr) {
      std::fprintf(stderr, "rule_tool: %s: not a concept set\n", concept_set.c_str());
      return false;
    }
    for (uint32_t k = 0; k < get_nb_concepts(set); ++k)
      if (const char* n = short_name_concepts(k, set); n != nullptr && *n) names.insert(n);
    free_concepts(set, 0);
  }
  const uint32_t relation = db != nullptr ? find_relation_ssem_db(predicate.c_str(), db) : MV_NONE;
  if (db != nullptr && relation == MV_NONE) {
    std::fprintf(stderr, "%s:%d: the predicates hold no predicate \"%s\"\n", path.c_str(),
                 rule_lines.front(), predicate.c_str());
    return false;
  }
  const uint32_t arity = db != nullptr ? get_arity_ssem_db(relation, db) : 0;
  bool ok = true;
  for (size_t r = 0; r < rules.size(); ++r)
    for (const auto& [label, role] : rules[r]) {
      if (role == "x") continue;
      const unsigned long n = std::strtoul(role.c_str() + label.size() + 1, nullptr, 10);
      if (db != nullptr && n >= arity) {
        if (arity == 0)
          std::fprintf(stderr, "%s:%d: %s takes no argument\n", path.c_str(), rule_lines[r],
                       predicate.c_str());
        else
          std::fprintf(stderr, "%s:%d: %s takes the arguments 0 to %u, not %lu\n", path.c_str(),
                       rule_lines[r], predicate.c_str(), arity - 1, n);
        ok = false;
      }
      if (!names.empty() && !names.count(label)) {
        std::fprintf(stderr, "%s:%d: the concept set has no concept \"%s\"\n", path.c_str(),
                     rule_lines[r], label.c_str());
        ok = false;
      }
    }
  return ok;
}

int facts_build(const arguments& a) {
  if (a.positional.size() != 2) return usage();
  const std::string& config = a.positional[0];
  const std::string& out = a.positional[1];
  std::ifstream in(config);
  if (!in) {
    std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", config.c_str(), std::strerror(errno));
    return 1;
  }
  static const std::set<std::string> kKeys = {
      "TOKENIZER", "SENTENCE_TOKENIZER", "MDIC", "CONCEPTS", "HNTAGGER", "SSEM", "SSEMDB", "RULES",
      "FSRULES"};
  std::map<std::string, std::string> table;
  std::map<std::string, int> lines;
  std::string line;
  int number = 0;
  bool ok = true;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    if (eq == std::string::npos || !kKeys.count(key)) {
      std::fprintf(stderr,
                   "%s:%d: expected KEY=path, KEY one of TOKENIZER, SENTENCE_TOKENIZER, "
                   "MDIC, CONCEPTS, HNTAGGER, SSEM, SSEMDB, RULES, FSRULES\n",
                   config.c_str(), number);
      ok = false;
      continue;
    }
    const std::string path = line.substr(eq + 1);
    if (!readable(path)) {
      std::fprintf(stderr, "%s:%d: cannot open %s\n", config.c_str(), number, path.c_str());
      ok = false;
      continue;
    }
    table[key] = path;
    lines[key] = number;
  }
  if (!ok) return 1;
  if (table.count("SSEM") && table.count("SSEMDB")) {
    std::fprintf(stderr, "%s:%d: SSEM and SSEMDB both name the predicates\n", config.c_str(),
                 lines["SSEMDB"]);
    return 1;
  }
  if ((table.count("RULES") || table.count("FSRULES")) && !table.count("SSEM") &&
      !table.count("SSEMDB")) {
    std::fprintf(stderr, "%s:%d: fact rules need the predicates (SSEM=)\n", config.c_str(), number);
    return 1;
  }
  // Everything is read, checked and compiled before a file is written; the
  // compiled predicates and rules are written under temporary names that
  // replace the files beside the output once the output is written, so a
  // build that fails leaves the files of an earlier one whole.
  using ssem_handle = std::unique_ptr<SSEM_DB, void (*)(SSEM_DB*)>;
  const auto free_db = [](SSEM_DB* db) { free_ssem_db(db, 0); };
  ssem_handle db(nullptr, free_db);
  if (table.count("SSEM")) {
    db = ssem_handle(load_text_ssem_db(table["SSEM"].c_str()), free_db);
    if (db == nullptr) {
      std::fprintf(stderr, "rule_tool: %s: the predicates do not read\n", table["SSEM"].c_str());
      return 1;
    }
  } else if (table.count("SSEMDB")) {
    db = ssem_handle(load_ssem_db(table["SSEMDB"].c_str()), free_db);
    if (db == nullptr) {
      std::fprintf(stderr, "rule_tool: %s: not a compiled predicate file\n",
                   table["SSEMDB"].c_str());
      return 1;
    }
  }
  fso_handle compiled = no_fso();
  if (table.count("RULES")) {
    std::string predicate;
    std::vector<std::vector<std::pair<std::string, std::string>>> rules;
    std::vector<int> rule_lines;
    if (!read_fact_rules(table["RULES"], predicate, rules, rule_lines) ||
        !check_fact_rules(table["RULES"], predicate, rules, rule_lines, db.get(),
                          table.count("CONCEPTS") ? table["CONCEPTS"] : ""))
      return 1;
    fso_handle source = two_band_rules(rules);
    if (source != nullptr)
      compiled = fso_handle(compile_rule_fso_fsrules(source.get(), predicate.c_str()), free_fso);
    if (compiled == nullptr) {
      std::fprintf(stderr, "rule_tool: %s: the fact rules do not compile\n",
                   table["RULES"].c_str());
      return 1;
    }
  }
  // Temporary name -> final name of the files beside the output.
  std::vector<std::pair<std::string, std::string>> beside;
  auto fail = [&]() {
    for (const auto& b : beside) std::remove(b.first.c_str());
    return 1;
  };
  if (table.count("SSEM")) {
    const std::string target = out + ".ssemdb";
    beside.emplace_back(target + ".new", target);
    if (!wrote(save_ssem_db(beside.back().first.c_str(), db.get()) == 1, target)) return fail();
    table.erase("SSEM");
    table["SSEMDB"] = beside.back().first;
  }
  if (compiled != nullptr) {
    const std::string target = out + ".fsrules";
    beside.emplace_back(target + ".new", target);
    if (!wrote(save_fso(beside.back().first.c_str(), compiled.get()) == 1, target)) return fail();
    table.erase("RULES");
    table["FSRULES"] = beside.back().first;
  }
  lei_data* d = build_lei_data(table);
  const bool saved = d != nullptr && save_lei_data(out.c_str(), d) == 1;
  if (d != nullptr) free_lei_data(d, 0);
  if (!wrote(saved, out)) return fail();
  for (const auto& [temp, target] : beside)
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      std::fprintf(stderr, "rule_tool: cannot write %s: %s\n", target.c_str(),
                   std::strerror(errno));
      return fail();
    }
  return 0;
}

int facts_run(const arguments& a) {
  std::vector<std::string> texts;
  if (const int status = run_texts(a, texts); status != 0) return status;
  lei_data* d = load_lei_data(a.positional[0].c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not a fact-extraction data file\n",
                 a.positional[0].c_str());
    return 1;
  }
  lei_context* context = new_lei_context();
  lei_options* options = new_lei_options(0);
  // Concepts are matched without regard to case.
  for (lei_options* x = options; x != nullptr; x = x->nested)
    set_tx_option_concepts_context(x->concepts_ctx, 1);
  set_lei_option(options, 1);
  lei_result* result = new_lei_result();
  d_string* name = new_d_string(32);
  d_string* concept_name = new_d_string(32);
  d_string* value = new_d_string(64);
  out_lines out;
  for (size_t n = 0; n < texts.size(); ++n) {
    extract_facts_lei(result, texts[n].c_str(), d, options, context);
    for (uint32_t f = 0; f < get_nb_facts_lei_result(result); ++f) {
      get_fact_predicate_lei_result(name, f, result, d);
      std::string s = std::to_string(n + 1) + "\t" + get_d_string(name) + "\t";
      for (uint32_t k = 0; k < get_nb_args_lei_result(f, result); ++k) {
        get_fact_arg_lei_result(concept_name, value, f, k, result, d);
        s += std::string(k ? "," : "") + get_d_string(concept_name) + "=" + get_d_string(value);
      }
      out.put(s + "\n");
    }
  }
  free_d_string(name);
  free_d_string(concept_name);
  free_d_string(value);
  free_lei_result(result, 0);
  free_lei_options(options, 0);
  free_lei_context(context, d, 0);
  free_lei_data(d, 0);
  return out.finish();
}

// ---- question templates ----

// One line of words and $CONCEPT slots: a three-band automaton (the word,
// weight 1, the answer flag), one path, its last state accepting. The
// answer flag is set on the steps that give the answer: a concept name in
// capitals (the words of that concept's mark) and "?" (any one word).
int template_build(const arguments& a) {
  if (a.positional.size() != 2) return usage();
  const std::string& source = a.positional[0];
  std::ifstream in(source);
  if (!in) {
    std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", source.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<std::string> words;
  std::string line;
  int number = 0, at = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') continue;
    if (!words.empty()) {
      std::fprintf(stderr, "%s:%d: a template is one line (the first is line %d)\n", source.c_str(),
                   number, at);
      return 1;
    }
    at = number;
    std::istringstream ws(line);
    for (std::string w; ws >> w;) {
      if (w == "$") {
        std::fprintf(stderr, "%s:%d: a slot is '$' and a concept name (\"$PERSON\")\n",
                     source.c_str(), number);
        return 1;
      }
      words.push_back(w);
    }
  }
  if (words.empty()) {
    holds_none(source, number, "template");
    return 1;
  }
  alph_o* al[3] = {new_string_alph_o(16), alp_int_as_alph_o(new_alp_int(1)),
                   alp_int_as_alph_o(new_alp_int(1))};
  for (alph_o* x : al) ref_take(x->refcount);
  fso_handle f(new_fso_of_alphabets(3, al, 1), free_fso);
  for (alph_o* x : al) release_alph_o(x, 0);
  if (f == nullptr) return 1;
  FSOBJECT* g = f.get();
  for (size_t i = 0; i <= words.size(); ++i) g->addState(g);
  const auto answer = [](const std::string& w) {
    if (w == "?") return true;
    for (char c : w)
      if (c < 'A' || c > 'Z') return false;
    return true;
  };
  for (uint32_t s = 0; s < words.size(); ++s) {
    const uint32_t labels[3] = {find_or_add_alph_o(g->getAlph(g, 0), words[s].c_str()), 1,
                                answer(words[s]) ? 1u : 0u};
    g->addTrans(g, s, labels, s + 1);
  }
  g->setStateType(g, static_cast<uint32_t>(words.size()), 5);
  return wrote(save_fso(a.positional[1].c_str(), g) == 1, a.positional[1]) ? 0 : 1;
}

// ---- question-type dictionaries ----

int kqd_build(const arguments& a) {
  if (a.positional.size() != 2) return usage();
  const std::string& config = a.positional[0];
  std::ifstream in(config);
  if (!in) {
    std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", config.c_str(), std::strerror(errno));
    return 1;
  }
  // Every line is KEY:path, and every path names a readable file.
  static const std::set<std::string> kKeys = {
      "LEI_QUESTION", "QUESTION_TO_QUERY_STRING", "QUESTION_TO_FSO_TEMPLATE",
      "QUESTION_TO_QUERY_CONSTRAINT", "BUILD_CONCEPTS_TREE"};
  std::map<std::string, int> seen;  // key -> its line
  std::map<std::string, std::string> paths;
  std::string line;
  int number = 0;
  bool ok = true;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const size_t colon = line.find(':');
    const std::string key = colon == std::string::npos ? line : line.substr(0, colon);
    if (colon == std::string::npos || !kKeys.count(key)) {
      std::fprintf(stderr,
                   "%s:%d: expected KEY:path, KEY one of LEI_QUESTION, "
                   "QUESTION_TO_QUERY_STRING, QUESTION_TO_FSO_TEMPLATE, "
                   "QUESTION_TO_QUERY_CONSTRAINT, BUILD_CONCEPTS_TREE\n",
                   config.c_str(), number);
      ok = false;
      continue;
    }
    // The build would take the last of two lines: one of them is a slip.
    if (const auto first = seen.find(key); first != seen.end()) {
      std::fprintf(stderr, "%s:%d: %s is given twice (first on line %d)\n", config.c_str(), number,
                   key.c_str(), first->second);
      ok = false;
      continue;
    }
    seen.emplace(key, number);
    const std::string path = line.substr(colon + 1);
    paths[key] = path;
    if (!readable(path)) {
      std::fprintf(stderr, "%s:%d: cannot open %s\n", config.c_str(), number, path.c_str());
      ok = false;
    }
  }
  for (const char* k : {"LEI_QUESTION", "QUESTION_TO_QUERY_STRING", "QUESTION_TO_FSO_TEMPLATE",
                        "QUESTION_TO_QUERY_CONSTRAINT"})
    if (ok && !seen.count(k)) {
      std::fprintf(stderr, "%s:%d: no %s line\n", config.c_str(), number, k);
      ok = false;
    }
  if (!ok) return 1;
  // The section files: the build passes over a line it cannot read and a
  // template that does not load, and a question type without its query
  // string or its template is never answered, so each is refused here with
  // its place.
  std::map<std::string, int> queries, templates;
  auto pairs = [&](const std::string& path, const char* form, std::map<std::string, int>* types,
                   const std::function<bool(const std::string&, const std::string&, int)>& take) {
    std::ifstream f(path);
    int n = 0;
    for (std::string l; std::getline(f, l);) {
      ++n;
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l.find_first_not_of(" \t") == std::string::npos) continue;
      const size_t comma = l.find(',');
      if (comma == std::string::npos || comma == 0 || comma + 1 == l.size()) {
        std::fprintf(stderr, "%s:%d: expected \"%s\"\n", path.c_str(), n, form);
        ok = false;
        continue;
      }
      const std::string type = l.substr(0, comma);
      if (types != nullptr) {
        if (const auto first = types->find(type); first != types->end()) {
          std::fprintf(stderr, "%s:%d: the type %s is given twice (first on line %d)\n",
                       path.c_str(), n, type.c_str(), first->second);
          ok = false;
          continue;
        }
        types->emplace(type, n);
      }
      if (!take(type, l.substr(comma + 1), n)) ok = false;
    }
  };
  auto any = [](const std::string&, const std::string&, int) { return true; };
  const std::string& query_path = paths["QUESTION_TO_QUERY_STRING"];
  const std::string& template_path = paths["QUESTION_TO_FSO_TEMPLATE"];
  pairs(query_path, "TYPE,QUERY", &queries, any);
  pairs(paths["QUESTION_TO_QUERY_CONSTRAINT"], "TYPE,CONSTRAINT", nullptr, any);
  pairs(template_path, "TYPE,FILE", &templates,
        [&](const std::string&, const std::string& file, int n) {
          if (!readable(file)) {
            std::fprintf(stderr, "%s:%d: cannot open %s\n", template_path.c_str(), n, file.c_str());
            return false;
          }
          fso_handle f(load_fsobject(file.c_str()), free_fso);
          if (f == nullptr) {
            std::fprintf(stderr,
                         "%s:%d: %s is no template (rule_tool template-build compiles one)\n",
                         template_path.c_str(), n, file.c_str());
            return false;
          }
          return true;
        });
  if (!ok) return 1;
  if (queries.empty()) {
    std::fprintf(stderr, "%s: the file holds no query string\n", query_path.c_str());
    return 1;
  }
  for (const auto& [type, n] : queries)
    if (!templates.count(type)) {
      std::fprintf(stderr, "%s:%d: the type %s has no template in %s\n", query_path.c_str(), n,
                   type.c_str(), template_path.c_str());
      ok = false;
    }
  for (const auto& [type, n] : templates)
    if (!queries.count(type)) {
      std::fprintf(stderr, "%s:%d: the type %s has no query string in %s\n", template_path.c_str(),
                   n, type.c_str(), query_path.c_str());
      ok = false;
    }
  if (!ok) return 1;
  if (!save_kqd(a.positional[1].c_str(), config.c_str())) {
    std::fprintf(stderr, "rule_tool: %s: the question-type dictionary does not build\n",
                 config.c_str());
    return 1;
  }
  return 0;
}

// The fields of a line split at ';'.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t semicolon = line.find(';', at);
    out.push_back(
        line.substr(at, semicolon == std::string::npos ? std::string::npos : semicolon - at));
    if (semicolon == std::string::npos) return out;
    at = semicolon + 1;
  }
}

// Checks a synonym source: every line but blank ones and comments ('#')
// has five fields, a key and a canonical phrase, and no key comes twice.
bool check_synonym_source(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::map<std::string, int> keys;
  std::string line;
  bool ok = true;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    const std::vector<std::string> f = split_fields(line);
    if (f.size() != 5) {
      std::fprintf(stderr,
                   "%s:%d: expected five fields \"KEY;CANONICAL;TYPE;FIELD;INFO\", found %zu\n",
                   path.c_str(), number, f.size());
      ok = false;
      continue;
    }
    if (f[0].find_first_not_of(" \t") == std::string::npos ||
        f[1].find_first_not_of(" \t") == std::string::npos) {
      std::fprintf(stderr, "%s:%d: the key and the canonical phrase must not be empty\n",
                   path.c_str(), number);
      ok = false;
      continue;
    }
    // A slot of a class that no question fills (the dictionary scores only
    // its own classes) makes an entry no question reaches.
    for (size_t open = f[0].find('<'); open != std::string::npos; open = f[0].find('<', open + 1)) {
      const size_t close = f[0].find('>', open);
      if (close == std::string::npos) break;
      const std::string klass = f[0].substr(open + 1, close - open - 1);
      if (class_weight_syndic(klass.c_str(), nullptr) == 0)
        std::fprintf(stderr,
                     "%s:%d: WARNING: no question fills <%s>: the slots are COUNTRY, LOC, "
                     "NOUNPHRASE, NHUM, ORG, POSITION, BE, DET, OCCUPATION, PERSON, PREP and "
                     "RELATIVE\n",
                     path.c_str(), number, klass.c_str());
    }
    const auto [at, fresh] = keys.emplace(f[0], number);
    if (!fresh) {
      std::fprintf(stderr, "%s:%d: the key \"%s\" is already that of line %d\n", path.c_str(),
                   number, f[0].c_str(), at->second);
      ok = false;
    }
  }
  return ok;
}

int syndic_build(const arguments& a) {
  if (a.positional.size() != 4) return usage();
  const std::string &set_path = a.positional[0], &source = a.positional[1],
                    &elidable = a.positional[2], &out = a.positional[3];
  if (!check_synonym_source(source)) return 1;
  if (!readable(elidable)) {
    std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", elidable.c_str(), std::strerror(errno));
    return 1;
  }
  concepts* set = load_concept_set(set_path);
  if (set == nullptr) return 1;
  syndic* dict = build_syndic(set, source.c_str(), elidable.c_str());
  free_concepts(set, 0);
  if (dict == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: the synonym dictionary does not build\n", source.c_str());
    return 1;
  }
  const uint32_t n = count_entries_syndic(dict);
  const bool saved = save_syndic(out.c_str(), dict) == 1;
  free_syndic(dict, 0);
  return built(saved, out, n, "entries");
}

int syndic_run(const arguments& a) {
  std::vector<std::string> texts;
  if (const int r = run_texts(a, texts); r != 0) return r;
  syndic* dict = load_syndic(a.positional[0].c_str());
  if (dict == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not a synonym dictionary\n", a.positional[0].c_str());
    return 1;
  }
  // The parses' traces are not results.
  set_p_diag([](const char*) {});
  // Texts are UTF-8, as the set's tagger reads them.
  if (dict->context != nullptr) set_encoding_concepts_context(dict->context, "utf-8");
  syndic_work* work = new_syndic_work();
  out_lines out;
  int status = work != nullptr ? 0 : 1;
  for (size_t i = 0; i < texts.size() && status == 0; ++i) {
    syndic_question* q = new_syndic_question();
    if (q == nullptr) {
      status = 1;
      break;
    }
    if (!texts[i].empty() && parse_syndic(q, texts[i].c_str(), dict, work) && q->entry != nullptr &&
        q->canonical_parse != nullptr) {
      resolve_syndic_parse(q->canonical_parse, dict, work);
      // The canonical phrase, each slot with the question's words for it.
      std::string phrase;
      for (uint32_t k = 0; k < q->canonical_parse->word_count; ++k) {
        const char* w = word_syndic_parse(k, q->canonical_parse);
        if (count_alternatives_syndic_parse(k, q->canonical_parse) != 0) {
          const char* filled = alternative_syndic_parse(k, 0, q->canonical_parse);
          if (filled != nullptr && *filled != 0) w = filled;
        }
        if (w == nullptr) continue;
        if (!phrase.empty()) phrase += ' ';
        phrase += w;
      }
      out.put(std::to_string(i + 1) + "\t" + q->entry->info_text + "\t" + phrase + "\n");
    }
    free_syndic_question(q, 0);
  }
  if (work != nullptr) free_syndic_work(work, 0);
  free_syndic(dict, 0);
  return status != 0 ? status : out.finish();
}

// Checks a user table: "word:variant,variant" lines (blank lines skipped).
bool check_user_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string line;
  bool ok = true;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos || colon + 1 == line.size()) {
      std::fprintf(stderr, "%s:%d: expected \"WORD:VARIANT,VARIANT...\"\n", path.c_str(), number);
      ok = false;
    }
  }
  return ok;
}

// The case semantic of a text file (read_text_case_semantic's form), or
// null after a message.
case_semantic* load_case_text(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "rule_tool: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  case_semantic* cs = read_text_case_semantic(f);
  fclose_file(f);
  if (cs == nullptr) std::fprintf(stderr, "rule_tool: %s: not a case semantic\n", path.c_str());
  return cs;
}

int tlp_build(const arguments& a) {
  if (a.positional.size() != 1) return usage();
  auto option = [&](const char* key) {
    const auto it = a.options.find(key);
    return it == a.options.end() ? std::string() : it->second;
  };
  const std::string out = a.positional[0];
  const std::string tagger_path = option("-tagger"), forms_path = option("-forms"),
                    analysis_path = option("-analysis"), case_path = option("-case"),
                    user_path = option("-user"), language = option("-language");
  if (tagger_path.empty() && forms_path.empty() && analysis_path.empty() && user_path.empty()) {
    std::fprintf(stderr, "rule_tool: tlp-build needs a tagger, a dictionary or a user table\n");
    return 2;
  }
  uint32_t language_id = 2;
  if (!language.empty()) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(language.c_str(), &end, 10);
    if (end == language.c_str() || *end != 0 || v > 1000) {
      std::fprintf(stderr, "rule_tool: -language takes a language number, not %s\n",
                   language.c_str());
      return 2;
    }
    language_id = static_cast<uint32_t>(v);
  }
  if (!user_path.empty() && !check_user_table(user_path)) return 1;
  wtagger* tagger = nullptr;
  mdic* forms = nullptr;
  mdic* analysis = nullptr;
  case_semantic* semantic = nullptr;
  bool ok = true;
  if (!tagger_path.empty() && (tagger = load_wtagger(tagger_path.c_str())) == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not a word tagger\n", tagger_path.c_str());
    ok = false;
  }
  if (ok && !forms_path.empty() && (forms = load_mdic(forms_path.c_str())) == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not a dictionary\n", forms_path.c_str());
    ok = false;
  }
  if (ok && !analysis_path.empty() && (analysis = load_mdic(analysis_path.c_str())) == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not a dictionary\n", analysis_path.c_str());
    ok = false;
  }
  if (ok && !case_path.empty() && (semantic = load_case_text(case_path)) == nullptr) ok = false;
  language_pkg* package = ok ? build_language_pkg(tagger, forms, analysis, language_id, nullptr,
                                                  nullptr, semantic, nullptr)
                             : nullptr;
  // The package holds its own counts on the parts.
  if (tagger != nullptr) free_wtagger(tagger, 0);
  if (forms != nullptr) free_mdic(forms, 0);
  if (analysis != nullptr) free_mdic(analysis, 0);
  if (semantic != nullptr) free_case_semantic(semantic, 0);
  if (!ok) return 1;
  if (package == nullptr) {
    std::fprintf(stderr, "rule_tool: the language package does not build\n");
    return 1;
  }
  if (!user_path.empty() && add_user_language_pkg(package, user_path.c_str()) == 0) {
    free_language_pkg(package, 0);
    return 1;
  }
  checked_save save(out.c_str());
  bool saved = save.stream() != nullptr;
  if (saved) {
    const uint32_t header[2] = {106, LANGUAGE_PKG_TYPE};
    saved = std::fwrite(header, sizeof header, 1, save.stream()) == 1 &&
            write_language_pkg(save.stream(), package) == 1 && save.commit() == 1;
  }
  free_language_pkg(package, 0);
  return wrote(saved, out) ? 0 : 1;
}

int tlp_run(const arguments& a) {
  std::vector<std::string> words;
  if (const int r = run_texts(a, words); r != 0) return r;
  language_pkg* package = load_language_pkg(a.positional[0].c_str());
  if (package == nullptr) {
    std::fprintf(stderr, "rule_tool: %s: not a language package\n", a.positional[0].c_str());
    return 1;
  }
  if (const auto it = a.options.find("-tags"); it != a.options.end())
    set_tag_prefixes_language_pkg(package, it->second.c_str());
  language_pkg_work* work = new_language_pkg_work();
  d_string* forms = new_d_string(64);
  out_lines out;
  int status = work != nullptr && forms != nullptr ? 0 : 1;
  for (size_t i = 0; i < words.size() && status == 0; ++i) {
    if (words[i].empty()) continue;
    const uint32_t n = analyze_word_language_pkg(forms, words[i].c_str(), nullptr, package, work);
    std::string row = std::to_string(i + 1);
    const char* form = forms->buf;
    for (uint32_t k = 0; k < n; ++k, form += std::strlen(form) + 1) row += std::string("\t") + form;
    if (n == 0) row += "\t" + words[i];
    out.put(row + "\n");
  }
  if (forms != nullptr) free_d_string(forms);
  if (work != nullptr) free_language_pkg_work(work, package);
  free_language_pkg(package, 0);
  return status != 0 ? status : out.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return std::fputs(kHelp, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc < 2) return usage();
  set_p_catch(print_condition);
  const std::string command = argv[1];
  struct entry {
    const char* name;
    std::set<std::string> options;
    int (*run)(const arguments&);
  };
  const entry commands[] = {
      {"entities-build", {"-r", "-concepts", "-tokenizer_set", "-sentences"}, entities_build},
      {"entities-run", {}, entities_run},
      {"concepts-build", {}, concepts_build},
      {"concepts-run", {}, concepts_run},
      {"categories-build", {"-r"}, categories_build},
      {"categories-run", {"-method", "-threshold"}, categories_run},
      {"concepts-vqx", {}, concepts_vqx},
      {"facts-build", {}, facts_build},
      {"facts-run", {}, facts_run},
      {"template-build", {}, template_build},
      {"kqd-build", {}, kqd_build},
      {"syndic-build", {}, syndic_build},
      {"syndic-run", {}, syndic_run},
      {"tlp-build", {"-tagger", "-forms", "-analysis", "-case", "-user", "-language"}, tlp_build},
      {"tlp-run", {"-tags"}, tlp_run},
  };
  for (const entry& e : commands) {
    if (command != e.name) continue;
    const arguments a = parse_arguments(argc, argv, 2, e.options);
    if (!a.ok) return 2;
    return e.run(a);
  }
  std::fprintf(stderr, "rule_tool: unknown command %s; rule_tool --help lists them\n",
               command.c_str());
  return 2;
}
