// Parsing a concept configuration, the levels of grammar and matcher
// concepts, the intermediate pattern configuration and the text dump.
#include "mvtcat/cpset/concept_config.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/cpset/line_walk.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// Reads a concept configuration line by line into a concept_config and writes it out again as a
// numbered pattern configuration or a text dump. A grammar or matcher gets a level one above the
// highest concept it refers to, or 0 without references; other types stay at 0. References are
// resolved against the levels gathered so far, so a concept must be defined, or listed as
// precompiled, before it is used. The map from short name to level is the shared state: the parser
// fills it and the writers look levels up in it.
constexpr uint32_t kNoLevel = MV_NONE;

using cpset_lines::each_line;

// Levels and relations are keyed by the part after the last slash, because a reference in a
// grammar cannot contain a slash: "a/b/City" is stored, and referred to, as "City".
std::string short_name_of(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// n must be the length compared in prefix. A string shorter than n compares unequal, so short
// lines need no length test first.
bool starts_with(const std::string& s, const char* prefix, size_t n) {
  return s.compare(0, n, prefix, n) == 0;
}

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The highest (referenced level + 1) of the "!name" and "!{name}" of one
// grammar line into *level; false after raising for an illegal or unknown
// name.
bool scan_references(const std::string& line, const char* file, const hash_string* levels,
                     uint32_t* level) {
  // The level is only ever raised, so the caller can pass the same variable for every line of a
  // file. A line that refers to concepts of levels 0 and 2 raises it to at least 3.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '!') continue;
    std::string name;
    size_t j = i + 1;
    if (j < line.size() && line[j] == '{') {
      // The braced form also admits blanks, which would end a plain name. Any other character is
      // an error rather than the end of the name.
      for (++j; j < line.size() && line[j] != '}'; ++j) {
        if (!name_char(line[j]) && line[j] != ' ') {
          // The offending character is added first so that the message shows the name up to and
          // including it.
          name.push_back(line[j]);
          P_THROWF(MV_ERROR, "%s: illegal concept name \"%s\"\n", file, name.c_str());
          return false;
        }
        name.push_back(line[j]);
      }
    } else {
      for (; j < line.size() && name_char(line[j]); ++j) name.push_back(line[j]);
    }
    i = j;
    // An exclamation mark with no name after it is ordinary text, not a reference.
    if (name.empty()) continue;
    // Without a level map every name counts as undefined.
    const uint32_t found = levels != nullptr ? find_hash_string(name.c_str(), levels) : MV_NONE;
    if (found == MV_NONE) {
      P_THROWF(MV_ERROR, "%s: undefined concept \"%s\"\n", file, name.c_str());
      return false;
    }
    *level = std::max(*level, found + 1);
  }
  return true;
}

// The type code of a type word; 0 for an unknown word. A classifier file
// whose first line begins "__REGEX__" makes a REGEX (IREGEX with "/I").
int32_t type_code(const std::string& word, bool folded, const std::string& file) {
  // The codes are stored in the configuration and must agree with the order of the table in
  // type_name_concepts and with the switch in write_concept_lines. Only the word CLASSIFIER causes
  // the concept's file to be opened here.
  if (word == "MATCHER") return 1;
  if (word == "GRAMMAR") return 2;
  if (word == "NORMALIZER") return 4;
  if (word == "REGEX") return folded ? 7 : 5;
  if (word == "CLASSIFIER") {
    const bool regex = is_regex_file_concepts(file.c_str()) != 0;
    return folded ? (regex ? 7 : 6) : (regex ? 5 : 3);
  }
  return 0;
}

// State of one parse. A failing step clears ok and returns false, which ends the walk over the
// lines; parse_config_concepts then reads ok to tell a bad line from an unreadable file.
struct parser {
  concept_config* c;
  bool ok = true;

  // Returns false in every case, so that a caller can raise, mark the parse as failed and leave in
  // one statement.
  bool syntax(const char* kind, const std::string& line, const char* more = "") {
    P_THROWF(MV_ERROR, "Syntax error in %s definition: %s...\n%s", kind, line.c_str(), more);
    return ok = false;
  }

  // name ":" type ["/I"] ":" file [":" arguments]
  bool definition(const std::string& line, size_t key_length, bool relation) {
    const std::string rest = line.substr(key_length);
    const size_t colon1 = rest.find(':');
    if (colon1 == std::string::npos) return syntax(relation ? "relation" : "concept", line);
    const std::string name = rest.substr(0, colon1);
    // The search starts after the first colon, so slashes in the name do not matter. For
    // "a/b:CLASSIFIER/I:f.txt" the colon is at 3 and type_end is 14, which gives the word
    // "CLASSIFIER"; after the "/I" step type_end is 16 and the file is "f.txt".
    size_t type_end = rest.find_first_of(":/", colon1 + 1);
    if (type_end == std::string::npos) return syntax("concept", line);
    const std::string word = rest.substr(colon1 + 1, type_end - colon1 - 1);
    bool folded = false;
    if (rest[type_end] == '/') {
      if (rest.compare(type_end, 3, "/I:") != 0) return syntax("concept", line);
      folded = true;
      type_end += 2;  // at the ":" after "/I"
    }
    std::string file = rest.substr(type_end + 1);
    std::string arguments;
    // Only a relation is split at a third colon. For a plain concept everything after the type
    // belongs to the file, further colons included.
    if (relation) {
      const size_t colon3 = file.find(':');
      if (colon3 == std::string::npos) return syntax("concept", line);
      arguments = file.substr(colon3 + 1);
      file = file.substr(0, colon3);
      // Blanks are dropped everywhere in the list, so "a, b" and "a,b" are stored alike.
      arguments.erase(std::remove(arguments.begin(), arguments.end(), ' '), arguments.end());
      if (word != "GRAMMAR") return syntax("relation", line);
    }
    const int32_t code = type_code(word, folded, file);
    // This also turns away a folded MATCHER, GRAMMAR, NORMALIZER or unknown word, since type_code
    // gives 6 or 7 only for the folded classifier and regex types. An unknown word without "/I"
    // passes with code 0 and is reported when the pattern configuration is written.
    if (folded && code != 6 && code != 7)
      return syntax("relation", line, "Only classifier concepts can be case insensitive.\n");
    std::string root;
    uint32_t level = 0;
    if (code == 2)
      level = get_level_of_this_concept(&root, file.c_str(), c->levels);
    else if (code == 1)
      level = get_level_of_this_fso_concept(nullptr, file.c_str(), c->levels);
    // Nothing has been added to the configuration yet, so a failed level leaves the parallel
    // arrays at equal length.
    if (level == kNoLevel) return ok = false;
    const std::string short_name = short_name_of(name);
    // The name is entered only after its own file was scanned, so a concept that refers to itself
    // is reported as undefined unless the name was already known.
    add_hash_string(c->levels, short_name.c_str(), level);
    c->max_level = std::max(c->max_level, level);
    // Names, types, files and roots are parallel arrays indexed by concept number, so each
    // definition must append to all four. The root stays empty for anything but a grammar.
    c->names.push_back(name);
    c->types.push_back(code);
    c->files.push_back(file);
    c->roots.push_back(root);
    ++c->nb_concepts;
    if (relation) {
      // The index is made at the first relation, so a configuration without relations keeps it
      // null.
      if (c->relation_index == nullptr) {
        if ((c->relation_index = new_hash_string(64, 1)) == nullptr) return ok = false;
        ref_take(c->relation_index->refcount);
      }
      // The value is the offset at which this relation's arguments start, so it has to be taken
      // before they are appended. With "a,b" as the first list, the first offset is 0 and the next
      // relation starts at 4, after three characters and the zero byte.
      add_hash_string(c->relation_index, short_name.c_str(),
                      static_cast<uint32_t>(c->relation_args.size()));
      c->relation_args += arguments;
      c->relation_args.push_back('\0');
    }
    return true;
  }

  // Precompiled concepts enter the map at level 0 without being counted as concepts, so a grammar
  // that refers to one gets at least level 1. The list itself is kept unsplit for the writer.
  void precompiled(const std::string& list) {
    c->has_precompiled = true;
    c->precompiled_list = list;
    size_t at = 0;
    // The last item has no comma and is cut at the end of the list, which puts the position one
    // past the size and ends the loop. An empty list makes one pass that adds nothing.
    while (at <= list.size()) {
      while (at < list.size() && list[at] == ' ') ++at;
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      const std::string item = list.substr(at, comma - at);
      if (!item.empty()) add_hash_string(c->levels, short_name_of(item).c_str(), 0);
      at = comma + 1;
    }
  }

  // One configuration line. Keys are matched at the start of the line, and a line with no known
  // key is passed over silently. A repeated key replaces the earlier value, except for the
  // dictionaries, which accumulate. The has_ flags tell a key given with an empty value from one
  // that is absent.
  bool line(const std::string& l) {
    if (l.empty() || l[0] == '#') return true;
    auto value = [&](size_t n) { return l.substr(n); };
    if (starts_with(l, "PARAGRAPH_FPAT=", 15)) {
      c->has_paragraph = true;
      c->paragraph = value(15);
    } else if (starts_with(l, "INDIVIDUAL_ANCHORS", 17)) {
      c->individual_anchors = true;
    } else if (starts_with(l, "TAGGER=", 7)) {
      c->tagger = value(7);
    } else if (starts_with(l, "LEXSYNTAX=", 10)) {
      c->lex_syntax = value(10);
    } else if (starts_with(l, "CASE_SEMANTIC=", 14)) {
      c->has_case_semantic = true;
      c->case_semantic = value(14);
    } else if (starts_with(l, "CASE_MAPPING=", 13)) {
      c->has_case_mapping = true;
      c->case_mapping = value(13);
    } else if (starts_with(l, "CHARACTER_MAP=", 14)) {
      c->has_character_map = true;
      c->character_map = value(14);
    } else if (starts_with(l, "UTF8_TOKENIZER=", 15)) {
      c->has_utf8_tokenizer = true;
      c->utf8_tokenizer = value(15);
    } else if (starts_with(l, "TOKENIZER=", 10)) {
      c->has_tokenizer = true;
      c->tokenizer = value(10);
    } else if (starts_with(l, "SENT_TOK=", 9)) {
      c->sentence_tokenizer = value(9);
    } else if (starts_with(l, "SEMANTIC_DICTIONARY=", 20)) {
      c->semantic_dictionaries.push_back(value(20));
    } else if (starts_with(l, "USER_SEMANTIC_DICTIONARY=", 25)) {
      c->user_semantic_dictionaries.push_back(value(25));
    } else if (starts_with(l, "PRECOMPILED_DATA=", 17)) {
      c->precompiled_data = value(17);
    } else if (starts_with(l, "PRECOMPILED_CONCEPTS=", 21)) {
      precompiled(value(21));
    } else if (starts_with(l, "RESTRICTED_CONCEPTS=", 20)) {
      c->has_restricted = true;
      c->restricted = value(20);
    } else if (starts_with(l, "MCAT_RELATIONS=", 15)) {
      c->has_relations = true;
      c->relations = value(15);
    } else if (starts_with(l, "STKZO=", 6)) {
      c->has_stkzo = true;
      // Shares its field with SENT_TOK, so the later of the two lines wins; has_stkzo records that
      // this form was used.
      c->sentence_tokenizer = value(6);
    } else if (starts_with(l, "DO_STEMMING", 11)) {
      c->do_stemming = true;
    } else if (starts_with(l, "CONCEPT=", 8)) {
      return definition(l, 8, false);
    } else if (starts_with(l, "RELATION=", 9)) {
      return definition(l, 9, true);
    } else if (starts_with(l, "FULL_FPAT=", 10)) {
      // Text that is not a number gives 0, which the writer treats as not set.
      c->full_fpat = static_cast<int32_t>(std::strtol(l.c_str() + 10, nullptr, 10));
    }
    return true;
  }
};

}  // namespace

// The level map is made at once because every definition needs it. The configuration holds one
// count on it, given back by free_concept_config.
concept_config* new_concept_config() {
  auto* c = new (std::nothrow) concept_config();
  if (c == nullptr) return nullptr;
  c->levels = new_hash_string(64, 1);
  if (c->levels == nullptr) {
    delete c;
    return nullptr;
  }
  ref_take(c->levels->refcount);
  return c;
}

// The maps are counted objects outside the reach of the destructor, so they are released before
// the record is deleted.
void free_concept_config(concept_config* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  if (c->levels != nullptr) release_hash_string(c->levels, 0);
  if (c->relation_index != nullptr) release_hash_string(c->relation_index, 0);
  delete c;
}

concept_config* parse_config_concepts(const char* path) {
  owner_ptr<concept_config, free_concept_config> c(new_concept_config());
  if (c == nullptr) return nullptr;
  parser p{c.get(), true};
  const bool read = each_line(path, [&](const std::string& line) { return p.line(line); });
  // Tested before the read result, so that a line which already raised its own error is not
  // followed by a misleading message about opening the file. The owning pointer frees the
  // half-filled configuration.
  if (!p.ok) return nullptr;
  if (!read) {
    P_THROWF(MV_ERROR, "%s: cannot open configuration file\n", path);
    return nullptr;
  }
  return c.release();
}

// The level of a grammar file, with its root name stored through root, which must not be null.
// Comment lines are skipped, except that a root line is also scanned for references. If several
// lines name a root, the last one counts.
uint32_t get_level_of_this_concept(std::string* root, const char* grammar,
                                   const hash_string* levels) {
  uint32_t level = 0;
  bool has_root = false, ok = true;
  const bool read = each_line(grammar, [&](const std::string& line) {
    if (!line.empty() && line[0] == '#') {
      if (!starts_with(line, "# ROOT", 6) && !starts_with(line, "#ROOT", 5)) return true;
      const size_t star = line.find('*');
      if (star != std::string::npos) {
        // The root keeps its star and ends at the first blank or tab: "# ROOT *Top x" gives
        // "*Top".
        const size_t end = line.find_first_of(" \t", star);
        *root = line.substr(star, end == std::string::npos ? std::string::npos : end - star);
        has_root = true;
      }
    }
    return ok = scan_references(line, grammar, levels, &level);
  });
  // As in parsing, a bad reference is checked first because its message has already been raised.
  if (!ok) return kNoLevel;
  if (!read) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", grammar);
    return kNoLevel;
  }
  if (!has_root) {
    P_THROWF(MV_ERROR, "%s: grammar does not specify a root\n", grammar);
    return kNoLevel;
  }
  return level;
}

// The level of a matcher automaton, by the same rule as for a grammar, but with the references
// taken from the transition labels. Every transition of every state is visited, whether or not the
// state can be reached.
uint32_t get_level_of_this_fso_concept(void*, const char* automaton, const hash_string* levels) {
  // A file that is not an automaton is an error of the configuration, not a
  // crash: its reader's message is kept, then ours.
  fso_own f(load_fsobject(automaton));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot load FSO file\n", automaton);
    return kNoLevel;
  }
  alph_o* alphabet = f->getAlph(f.get(), 0);
  d_string_own text(new_d_string(32));
  // Leaving here needs no clean-up by hand, as the transition buffer is not yet taken and the
  // automaton is owned.
  if (alphabet == nullptr || text == nullptr) return 0;
  uint32_t level = 0;
  fso_trans_buf* buf = f->getTransX(f.get());
  if (buf == nullptr) return kNoLevel;
  bool ok = true;
  for (uint32_t s = 0; s < f->nb_states && ok; ++s)
    for (fso_trans_buf* t = f->firstTransX(f.get(), buf, s); t != nullptr && ok;
         t = f->nextTransX(f.get(), t)) {
      clear_d_string(text.get());
      string_of_id_alph_o(alphabet, text.get(), f->labelX(f.get(), t, 0));
      const char* label = get_d_string(text.get());
      // Only labels that begin with the mark refer to concepts. For "!City2" the name looked up is
      // "City"; if that has level 1, this matcher gets at least level 2.
      if (label[0] != '!') continue;
      // Matcher labels name a concept by letters and "_"; a digit ends it.
      std::string name;
      for (const char* p = label + 1;
           *p != 0 && (std::isalpha(static_cast<unsigned char>(*p)) != 0 || *p == '_'); ++p)
        name.push_back(*p);
      const uint32_t found = levels != nullptr ? find_hash_string(name.c_str(), levels) : MV_NONE;
      if (found == MV_NONE) {
        P_THROWF(MV_ERROR, "%s: undefined concept \"%s\"\n", automaton, name.c_str());
        ok = false;
        // Leaves only the inner loop, and the cleared ok then stops the outer one. Returning from
        // here would skip the release of the transition buffer.
        break;
      }
      level = std::max(level, found + 1);
    }
  // Reached on success and on an undefined name alike, since the buffer must be given back before
  // the automaton is freed.
  f->freeTransX(f.get(), buf);
  return ok ? level : kNoLevel;
}

// The walk's result is ignored: a file that yields no line leaves the answer at 0, and no error is
// raised here.
int is_regex_file_concepts(const char* path) {
  int regex = 0;
  each_line(path, [&](const std::string& line) {
    regex = starts_with(line, "__REGEX__", 9) ? 1 : 0;
    return false;  // the first line only
  });
  return regex;
}

// The reverse of type_code, with code 1 at index 0. Null for a code outside 1 to 7, including the
// 0 of an unknown type word.
const char* type_name_concepts(int32_t code) {
  static const char* const kNames[] = {"MATCHER", "GRAMMAR",     "CLASSIFIER", "NORMALIZER",
                                       "REGEX",   "ICLASSIFIER", "IREGEX"};
  return code >= 1 && code <= 7 ? kNames[code - 1] : nullptr;
}

namespace {

// One configuration concept's lines at pattern number n.
bool write_concept_lines(FILE* out, const concept_config* c, uint32_t p, uint32_t n) {
  const char* type = type_name_concepts(c->types[p]);
  if (type == nullptr) {
    P_THROWF(MV_ERROR, "Unknown concept type.");
    return false;
  }
  std::fprintf(out, "\nPATTERN_%u=%s\n", n, type);
  std::fprintf(out, "NAME=%s\n", c->names[p].c_str());
  // The level is not kept per concept, so it is looked up again under the short name used while
  // parsing.
  const uint32_t level = find_hash_string(short_name_of(c->names[p]).c_str(), c->levels);
  std::fprintf(out, "LEVEL=%u\n", level == MV_NONE ? 0 : level);
  const char* file = c->files[p].c_str();
  switch (c->types[p]) {
    case 1:
      std::fprintf(out, "MATCHER=%s\n", file);
      break;
    case 2:
      std::fprintf(out, "ROOT=%s\nTEXT=%s\n", c->roots[p].c_str(), file);
      break;
    case 4:
      std::fprintf(out, "NORMALIZER=%s\n", file);
      break;
    // Classifiers and regexes, folded or not, all name their file with TEXT.
    default:
      std::fprintf(out, "TEXT=%s\n", file);
      break;
  }
  return true;
}

// The resource lines before the patterns.
void write_header_lines(FILE* out, const concept_config* c, int simple) {
  if (c->has_paragraph && simple == 0)
    std::fprintf(out, "PARAGRAPH_FPAT=%s\n", c->paragraph.c_str());
  if (c->individual_anchors && simple == 0) std::fputs("INDIVIDUAL_ANCHORS\n", out);
  std::fprintf(out, "TAGGER=%s\n", c->tagger.c_str());
  std::fprintf(out, "LEXSYNTAX=%s\n", c->lex_syntax.c_str());
  if (c->has_case_semantic) std::fprintf(out, "CASE_SEMANTIC=%s\n", c->case_semantic.c_str());
  if (c->has_case_mapping) std::fprintf(out, "CASE_MAPPING=%s\n", c->case_mapping.c_str());
  std::fprintf(out, "NB_PATTERNS=%u\n", c->nb_concepts);
  // Levels count from 0, so a highest level of 2 means three levels.
  std::fprintf(out, "NB_LEVELS=%u\n", c->max_level + 1);
  if (c->has_character_map) std::fprintf(out, "CHARACTER_MAP=%s\n", c->character_map.c_str());
  if (c->has_utf8_tokenizer) std::fprintf(out, "UTF8_TOKENIZER=%s\n", c->utf8_tokenizer.c_str());
  if (c->has_tokenizer) std::fprintf(out, "TOKENIZER=%s\n", c->tokenizer.c_str());
  std::fputs("\n", out);
  if (c->full_fpat != 0 && simple == 0) std::fprintf(out, "FULL_FPAT=%d\n", c->full_fpat);
  if (!c->sentence_tokenizer.empty() && simple == 0)
    std::fprintf(out, "SENT_TOK=%s\n", c->sentence_tokenizer.c_str());
  std::fprintf(out, "NB_SEMANTIC_DICTIONARIES=%zu\n", c->semantic_dictionaries.size());
  for (const std::string& d : c->semantic_dictionaries)
    std::fprintf(out, "SEMANTIC_DICTIONARY=%s\n", d.c_str());
  std::fputs("\n", out);
  if (c->has_precompiled) {
    std::fprintf(out, "PRECOMPILED_DATA=%s\n", c->precompiled_data.c_str());
    std::fprintf(out, "PRECOMPILED_PATTERNS=%s\n", c->precompiled_list.c_str());
  }
}

}  // namespace

int write_pattern_config_concepts(FILE* out, const concept_config* c, int simple) {
  write_header_lines(out, c, simple);
  for (uint32_t p = 0; p < c->nb_concepts; ++p)
    if (!write_concept_lines(out, c, p, p)) return 0;
  // The stream's error flag stays set once a write has failed, so one test here covers the earlier
  // output calls.
  return std::ferror(out) == 0 ? 1 : 0;
}

// Writes the patterns with the classifiers of the configuration replaced by the extras, each
// placed at the pattern number it asks for. When written starts empty, its index is the pattern
// number in both branches.
int write_pattern_config_with_extras_concepts(FILE* out, const concept_config* c,
                                              const concept_extras* extras,
                                              std::vector<std::string>* written) {
  if (extras == nullptr) {
    if (written != nullptr) *written = c->names;
    return write_pattern_config_concepts(out, c, 0);
  }
  write_header_lines(out, c, 0);
  uint32_t next = 0;
  for (uint32_t p = 0; p < c->nb_concepts; ++p) {
    // Plain and folded classifiers are left out and take no number, while regex types keep their
    // own pattern.
    if (c->types[p] == 3 || c->types[p] == 6) continue;
    // One pass can place several extras, because next grows as it goes: extras asking for 0 and 1,
    // in that order, are both written before the first kept concept, which becomes pattern 2. They
    // must therefore be listed in ascending order.
    for (uint32_t k = 0; k < extras->count; ++k) {
      // The sign is tested before the cast, as a negative number would otherwise turn into a large
      // unsigned one.
      if (extras->patterns[k] < 0 || static_cast<uint32_t>(extras->patterns[k]) != next) continue;
      std::fprintf(out, "\nPATTERN_%u=%s\nNAME=%s\n", next,
                   extras->types[k] == 6 ? "ICLASSIFIER" : "CLASSIFIER", extras->names[k]);
      if (written != nullptr) written->emplace_back(extras->names[k]);
      ++next;
    }
    if (!write_concept_lines(out, c, p, next++)) return 0;
    if (written != nullptr) written->push_back(c->names[p]);
  }
  return std::ferror(out) == 0 ? 1 : 0;
}

// Dumps the parsed values rather than a pattern configuration: types appear as their codes,
// concepts keep their configuration order, and user dictionaries, which the pattern writers do not
// write, are included.
void print_info_concepts_config(FILE* out, const concept_config* c) {
  std::fputs("INFO_CONCEPTS:\n", out);
  std::fprintf(out, "WTAGGER=%s\n", c->tagger.c_str());
  std::fprintf(out, "LEXSYNTAX=%s\n", c->lex_syntax.c_str());
  if (c->has_case_semantic) std::fprintf(out, "CASE_SEMANTIC=%s\n", c->case_semantic.c_str());
  if (c->has_case_mapping) std::fprintf(out, "CASE_MAPPING=%s\n", c->case_mapping.c_str());
  std::fprintf(out, "NB_SEMANTIC_DICTIONARIES=%zu\n", c->semantic_dictionaries.size());
  for (const std::string& d : c->semantic_dictionaries)
    std::fprintf(out, "SEMANTIC_DICTIONARY=%s\n", d.c_str());
  std::fprintf(out, "NB_USER_SEMANTIC_DICTIONARIES=%zu\n", c->user_semantic_dictionaries.size());
  for (const std::string& d : c->user_semantic_dictionaries)
    std::fprintf(out, "USER_SEMANTIC_DICTIONARY=%s\n", d.c_str());
  if (c->has_restricted) std::fprintf(out, "RESTRICTED_CONCEPTS=%s", c->restricted.c_str());
  if (c->has_relations) std::fprintf(out, "MCAT_RELATIONS=%s", c->relations.c_str());
  std::fprintf(out, "NB_CONCEPTS=%u\n", c->nb_concepts);
  for (uint32_t p = 0; p < c->nb_concepts; ++p) {
    // Unlike in write_concept_lines, the value found is printed as it is, without turning a
    // missing entry into 0.
    const uint32_t level = find_hash_string(short_name_of(c->names[p]).c_str(), c->levels);
    std::fprintf(out, "CONCEPT=%s: %d: %s: %u\n", c->names[p].c_str(), c->types[p],
                 c->files[p].c_str(), level);
  }
}
