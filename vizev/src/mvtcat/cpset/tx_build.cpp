// The pattern data build from an intermediate pattern configuration.
#include "mvtcat/cpset/tx_build.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"
#include "mvtag/tagdoc.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/cpset/grammar_build.h"
#include "mvtcat/cpset/level_automaton.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// What the configuration says about one pattern, gathered over several lines until the later steps
// turn it into tables. Its index in builder::patterns is the pattern's number. The two owners hold
// the entry's own references and drop them when the builder goes away, so whatever the finished
// data must keep needs a reference of its own.
struct pattern_entry {
  int32_t type = 0;
  uint32_t level = 0, priority = 0;
  std::string text, root, name;
  bool has_name = false;
  fso_own automaton;  // MATCHER, NORMALIZER and GRAMMAR patterns
  owner_ptr<normalizer, free_normalizer> numbers;
};

// compare() clamps its range to the length of s, so a line shorter than the prefix compares
// unequal instead of being read past its end.
bool starts(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// strtoul stops at the first character that is not a digit, so the rest of the line need not be
// cut off: "PATTERN_12=GR" read from offset 8 gives 12. An offset at or past the end, or text
// without digits there, gives 0.
uint32_t number_after(const std::string& s, size_t at) {
  return at < s.size() ? static_cast<uint32_t>(std::strtoul(s.c_str() + at, nullptr, 10)) : 0;
}

// These codes are compared as bare numbers in line() and merges() and as TX_PATTERN_ constants
// elsewhere, so the two must stay in step. An unknown word gives 0: the pattern keeps its number
// and its table slots, but no step builds a matcher for it.
int32_t type_of_word(const std::string& w) {
  if (w == "GRAMMAR" || w == "GR") return 2;
  if (w == "MATCHER" || w == "MC") return 1;
  if (w == "CLASSIFIER" || w == "CL") return 3;
  if (w == "ICLASSIFIER" || w == "ICL") return 6;
  if (w == "NORMALIZER") return 4;
  if (w == "REGEX" || w == "REG") return 5;
  if (w == "IREGEX") return 7;
  return 0;
}

// Takes one reference and hands the same pointer back. Null passes through, so a loader's result
// can be wrapped, stored and tested in a single expression.
template <class T>
T* take(T* x) {
  if (x != nullptr) ref_take(x->refcount);
  return x;
}

// A compiled classifier: a ".cl" name whose file holds the classifier
// header (1, 20398493), not a name that merely contains ".cl".
bool compiled_classifier_file(const std::string& path) {
  // The length test has to come first: for a shorter name, size() - 3 would wrap around and
  // compare() would throw. "a.cl" passes and "a.cl.txt" does not.
  if (path.size() < 3 || path.compare(path.size() - 3, 3, ".cl") != 0) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  file_own own(f);
  uint32_t words[2] = {0, 0};
  // A file of fewer than eight bytes yields fewer than two words and counts as not compiled. The
  // first word is read but not compared.
  return std::fread(words, 4, 2, f) == 2 && words[1] == 20398493u;
}

// A string alphabet holding the symbols of a (in id order), which the
// build may grow.
alph_o* copy_symbols(alph_o* a) {
  // An alphabet without a size function is taken as empty, which leads to an empty copy and not to
  // a failure.
  const uint32_t n = a->size != nullptr ? a->size(a) : 0;
  alph_o* copy = new_string_alph_o(n + 64);
  d_string_own name(new_d_string(32));
  // The copy is a raw pointer and must be released by hand when just the name buffer failed; the
  // buffer frees itself.
  if (copy == nullptr || name == nullptr) {
    if (copy != nullptr) release_alph_o(copy, 0);
    return nullptr;
  }
  // Ids that have no text are passed over, so a symbol's id in the copy need not equal its id in
  // a. Ids of the source alphabet must therefore not be used with the copy.
  for (uint32_t id = 0; id < n && id != MV_NONE; ++id) {
    clear_d_string(name.get());
    if (string_of_id_alph_o(a, name.get(), id) != MV_NONE && length_d_string(name.get()) != 0)
      find_or_add_alph_o(copy, get_d_string(name.get()));
  }
  return copy;
}

// A private work directory, removed with what it holds.
struct work_dir {
  // Stays empty when the directory could not be made; merges() tests for that before it uses the
  // path.
  std::string path;
  work_dir() {
    d_string_own name(new_d_string(64));
    if (name != nullptr && temp_dir(name.get()) != nullptr) path = get_d_string(name.get());
  }
  ~work_dir() {
    // Without this test an empty path would turn the first removal into one of "/tmp.rules.txt" in
    // the root directory. The file goes before the directory, because a directory that still holds
    // something is not removed. The file name has to match the one merges() passes on; if no such
    // file was written, the first call fails without effect.
    if (path.empty()) return;
    std::remove((path + "/tmp.rules.txt").c_str());
    std::remove(path.c_str());
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  work_dir(const work_dir&) = delete;
  work_dir& operator=(const work_dir&) = delete;
};

// Carries the state from one build step to the next. line() collects the configuration, then
// complete(), grammars(), levels() and merges() run in that order, each relying on what the
// earlier ones left in patterns, symbols and d. The data in d is borrowed: the caller owns it and
// frees it when a step fails.
struct builder {
  explicit builder(tx_data* data) : d(data) {}
  tx_data* d;
  std::vector<pattern_entry> patterns;
  // Number of the pattern that LEVEL=, TEXT= and similar lines refer to, or -1 when there is none.
  int32_t current = -1;
  std::vector<std::string> semantic_dictionaries;
  std::string precompiled_data, precompiled_list;
  // A single priority line for any pattern sets has_priorities, and complete() then makes a table
  // for all patterns, with 0 for those that gave none.
  bool has_precompiled = false, has_priorities = false;
  int32_t full_fpat = 0;
  // What the condition category object of conditional classifier entries
  // is built with.
  std::string tokenizer_path, sentence_tokenizer_path, case_semantic_path, case_mapping_path,
      paragraph_fpat;
  bool individual_anchors = false;
  // Turns an unset option into the null pointer passed to build_mcatobj(). The result points into
  // s, so s must outlive its use.
  static const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
  // A copy of the tagger's symbol alphabet (one reference held), onto which
  // every pattern automaton is moved.
  alph_o* symbols = nullptr;
  ~builder() {
    if (symbols != nullptr) release_alph_o(symbols, 0);
  }
  // A copied builder would release the reference on symbols twice.
  builder(const builder&) = delete;
  builder& operator=(const builder&) = delete;

  // Step 2: the tagger by the second header word.
  bool tagger(const std::string& path) {
    // The second word of the file picks the reader, so the kind of tagger need not be named in the
    // configuration.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      P_THROWF(MV_ERROR, "Unable to open %s.", path.c_str());
      return false;
    }
    file_own own(f);
    uint32_t words[2] = {0, 0};
    // A file too short for two words is treated as having the type word 0.
    if (std::fread(words, 4, 2, f) != 2) words[1] = 0;
    alph_o* alphabet = nullptr;
    // An htagger's symbols: its rule tagger's tags, or its own syntax.
    auto htagger_symbols = [](const htagger* t) {
      return t->rules != nullptr && t->rules->dic != nullptr ? t->rules->dic->tags : t->syntax;
    };
    // The readers get f as it stands after the two header words; nothing here rewinds it.
    if (words[1] == HTAGGER_TYPE) {
      htagger* t = read_htagger(f);
      if (t == nullptr) return false;
      // Stored in the data at once, so that a failure further down does not leave the tagger held
      // by a local pointer alone. The other branches do the same.
      d->htagger_ = take(t);
      alphabet = htagger_symbols(t);
    } else if (words[1] == HNTAGGER_TYPE) {
      hntagger* t = read_hntagger(f);
      if (t == nullptr) return false;
      d->hntagger_ = take(t);
      alphabet = t->dic != nullptr ? t->dic->tags : nullptr;
    } else if (words[1] == WTAGGER_TYPE) {
      wtagger* t = read_wtagger(f);
      if (t == nullptr) return false;
      d->wtagger_ = take(t);
      // The names of the tagger's codes: its tags and word labels.
      alphabet = t->wdic != nullptr && t->wdic->mrph_dic != nullptr ? t->wdic->mrph_dic->alphabet
                                                                    : nullptr;
    } else if (words[1] == TOKENIZER_SET_TYPE) {
      tokenizer_set* t = read_tokenizer_set(f);
      if (t == nullptr) return false;
      d->tokenizer_set_ = take(t);
      // The symbols of the set's tagger (an analyzer set has none).
      alphabet = t->tagger != nullptr ? htagger_symbols(t->tagger) : nullptr;
    } else {
      P_THROWF(MV_ERROR, "Unknown file type in %s.", path.c_str());
      return false;
    }
    // A tagger that was read well but offers no alphabet still fails here, for example a tokenizer
    // set without a tagger. Matchers, normalizers and grammars all need these symbols as their
    // common labels.
    if (alphabet == nullptr || (symbols = copy_symbols(alphabet)) == nullptr) {
      P_THROWF(MV_ERROR, "Unknown file type in %s.", path.c_str());
      return false;
    }
    // The reference that the destructor gives back.
    ++symbols->refcount;
    return true;
  }

  // Grows the table on demand, so pattern lines may come in any order and before the count: number
  // 7 in an empty table makes eight entries. Growing can move the entries, so a returned pointer
  // must not be kept across another call with a higher number.
  pattern_entry* at(uint32_t n) {
    if (n >= patterns.size()) patterns.resize(n + 1);
    return &patterns[n];
  }
  // Null until a pattern line has been read. Looks the entry up anew each time, because the table
  // may have moved since.
  pattern_entry* cur() { return current < 0 ? nullptr : at(static_cast<uint32_t>(current)); }

  // Returns false so that a caller can write the test and the report as one expression.
  bool fail_load(const char* what, const std::string& path) {
    P_THROWF(MV_ERROR, "%s: cannot load %s\n", path.c_str(), what);
    return false;
  }

  // One line; false stops the reading.
  bool line(const std::string& l) {
    // Keys are recognised by their prefix, and the value is the rest of the line after the equals
    // sign, blanks included.
    if (l.empty() || l[0] == '#') return true;
    // The comma expression stores the value and then yields true, so reading goes on. The offset
    // is the length of the key with its equals sign, 15 here; a renamed key needs a new offset as
    // well.
    if (starts(l, "PARAGRAPH_FPAT=")) return paragraph_fpat = l.substr(15), true;
    if (starts(l, "INDIVIDUAL_ANCHORS")) return individual_anchors = true, true;
    if (starts(l, "SENT_TOK=")) return sentence_tokenizer_path = l.substr(9), true;
    if (starts(l, "TAGGER=")) {
      // An empty value means no tagger.
      if (l.size() == 7) return true;
      return tagger(l.substr(7));
    }
    if (starts(l, "LEXSYNTAX=")) {
      // An empty value means no lexical syntax. That is accepted here and becomes an error in
      // grammars() if there is a grammar to compile.
      if (l.size() == 10) return true;
      // Kept over its own symbols for now. complete() moves it onto the tagger's, so this line may
      // stand before or after TAGGER=.
      return (d->lex_syntax = take(load_fsobject(l.c_str() + 10))) != nullptr;
    }
    if (starts(l, "CASE_SEMANTIC=")) {
      // The path is kept next to the loaded object, because build_mcatobj() takes file names and
      // not objects. CASE_MAPPING= and TOKENIZER= are handled the same way.
      case_semantic_path = l.substr(14);
      d->case_semantic_ = take(load_from_txt_file_case_semantic(l.c_str() + 14));
      return d->case_semantic_ != nullptr || fail_load("case semantics", l.substr(14));
    }
    if (starts(l, "CASE_MAPPING=")) {
      case_mapping_path = l.substr(13);
      d->case_mapping_ = take(load_case_mapping(l.c_str() + 13));
      return d->case_mapping_ != nullptr;
    }
    if (starts(l, "NB_PATTERNS=") || starts(l, "NBP=")) {
      // Reserves entries ahead of the pattern lines. The count that matters is nb_patterns, to
      // which complete() cuts or extends the table.
      at(number_after(l, l.find('=') + 1));
      d->nb_patterns = number_after(l, l.find('=') + 1);
      return true;
    }
    if (starts(l, "NB_LEVELS=")) return d->nb_levels = number_after(l, 10), true;
    if (starts(l, "NBL")) return d->nb_levels = number_after(l, 4), true;
    // The count is not needed: the list grows with each dictionary line.
    if (starts(l, "NB_SEMANTIC_DICTIONARIES=") || starts(l, "NSD=")) return true;
    if (starts(l, "SEMANTIC_DICTIONARY=") || starts(l, "SD=")) {
      semantic_dictionaries.push_back(l.substr(l.find('=') + 1));
      return true;
    }
    if (starts(l, "PATTERN_") || starts(l, "P_")) {
      const size_t eq = l.find('=');
      // A pattern line without an equals sign closes the current pattern, and pattern keys after
      // it are ignored until the next full pattern line.
      if (eq == std::string::npos) {
        current = -1;
        return true;
      }
      const size_t from = starts(l, "PATTERN_") ? 8 : 2;
      // "PATTERN_12=GRAMMAR" and "P_12=GR" both select entry 12 with type 2. Naming a number again
      // returns to the same entry: the type is replaced, and the other fields stay as they were.
      current = static_cast<int32_t>(number_after(l, from));
      cur()->type = type_of_word(l.substr(eq + 1));
      return true;
    }
    // Keys that describe a pattern are accepted and dropped when no pattern is current; they do
    // not stop the reading.
    pattern_entry* p = cur();
    if (starts(l, "LEVEL=")) return p != nullptr ? (p->level = number_after(l, 6), true) : true;
    if (starts(l, "PRIORITY") || starts(l, "PR=")) {
      if (p == nullptr) return true;
      p->priority = number_after(l, starts(l, "PRIORITY=") ? 9 : 3);
      has_priorities = true;
      return true;
    }
    if (starts(l, "MATCHER=") || starts(l, "MC=") || starts(l, "NORMALIZER=")) {
      if (p == nullptr) return true;
      const bool matcher = !starts(l, "NORMALIZER=");
      // A file that does not fit the declared type is skipped without being opened, so the pattern
      // line with its type has to come first.
      if ((matcher && p->type != 1) || (!matcher && p->type != 4)) return true;
      const std::string path = l.substr(l.find('=') + 1);
      if (matcher) {
        fso_own loaded(take(load_fsobject(path.c_str())));
        if (loaded == nullptr) return false;
        // Moving an automaton needs the target alphabet, so TAGGER= must come before any MATCHER=
        // or NORMALIZER= line that takes effect.
        if (symbols == nullptr) {
          // The automaton is kept; the reading stops.
          p->automaton = std::move(loaded);
          P_THROWF(MV_ERROR, "Tagger not defined yet.");
          return false;
        }
        // The entry keeps the automaton over the shared symbols, which lets levels() unite it with
        // those of other patterns. The one read from the file is given up when loaded goes out of
        // scope.
        p->automaton.reset(take(rebind_fso_tx(loaded.get(), symbols)));
        return p->automaton != nullptr;
      }
      if (symbols == nullptr) {
        P_THROWF(MV_ERROR, "Tagger not defined yet.");
        return false;
      }
      // A normalizer is used twice: whole, for its numbers, which complete() puts into the data,
      // and through an automaton derived from its matcher, which takes part in the level like that
      // of any other pattern.
      p->numbers.reset(take(handle_normalizer(path.c_str())));
      if (p->numbers == nullptr) return false;
      // The normalizer keeps its own symbols for rewriting; the pattern's
      // automaton finds its stretches in the lattice.
      fso_own matcher_copy(rebind_fso_tx(p->numbers->matcher, symbols));
      if (matcher_copy == nullptr) return false;
      // The moved matcher is just an intermediate and is freed on return; the entry holds the
      // automaton made from it.
      p->automaton.reset(take(normalizer_fso_tx_data(matcher_copy.get())));
      return p->automaton != nullptr;
    }
    if (starts(l, "TEXT=") || starts(l, "TT=")) {
      // Types 1 and 4 have keys of their own, and type 0 takes no text. For a grammar the text is
      // passed to the compiler as the definition itself; for classifiers and regexes merges() uses
      // it as a file name.
      if (p != nullptr && (p->type == 2 || p->type == 3 || p->type >= 5))
        p->text = l.substr(l.find('=') + 1);
      return true;
    }
    if (starts(l, "NAME=")) {
      if (p != nullptr) {
        p->name = l.substr(5);
        p->has_name = true;
      }
      return true;
    }
    if (starts(l, "ROOT=")) return p != nullptr ? (p->root = l.substr(5), true) : true;
    if (l == "NO_ANALYSIS") return true;
    // Remembers the path alone. complete() turns the matching name list into patterns, and
    // merges() loads the data.
    if (starts(l, "PRECOMPILED_DATA=")) {
      precompiled_data = l.substr(17);
      has_precompiled = true;
      return true;
    }
    if (starts(l, "PRECOMPILED_PATTERNS=")) return precompiled_list = l.substr(21), true;
    if (starts(l, "CHARACTER_MAP="))
      return (d->character_map = take(load_chmap(l.c_str() + 14))) != nullptr;
    if (starts(l, "UTF8_TOKENIZER="))
      return (d->utf8_tokenizer = take(load_u_tokenizer_o(l.c_str() + 15))) != nullptr;
    if (starts(l, "TOKENIZER=")) {
      tokenizer_path = l.substr(10);
      return (d->tokenizer = take(load_cjk_tokenizer_o(l.c_str() + 10))) != nullptr;
    }
    if (starts(l, "FULL_FPAT=")) return full_fpat = static_cast<int32_t>(number_after(l, 10)), true;
    // A line that matches no key is ignored, so a misspelt key gives no message.
    return true;
  }

  // Step 4: the pattern table.
  bool complete() {
    // Precompiled names become classifier patterns numbered after the declared ones. With
    // nb_patterns 2 and the list "a, b", "a" becomes pattern 2, "b" becomes pattern 3 and
    // nb_patterns ends as 4. This has to happen before the tables below are sized.
    if (has_precompiled) {
      size_t at_char = 0;
      uint32_t n = d->nb_patterns;
      while (true) {
        while (at_char < precompiled_list.size() && precompiled_list[at_char] == ' ') ++at_char;
        size_t comma = precompiled_list.find(',', at_char);
        if (comma == std::string::npos) comma = precompiled_list.size();
        pattern_entry* p = at(n++);
        p->type = 3;
        p->name = precompiled_list.substr(at_char, comma - at_char);
        p->has_name = true;
        if (comma >= precompiled_list.size()) break;
        at_char = comma + 1;
      }
      d->nb_patterns = n;
    }
    const uint32_t n = d->nb_patterns;
    // Makes the table exactly n long. Patterns numbered n or higher are dropped, and numbers that
    // were never declared get empty entries of type 0.
    patterns.resize(n);
    std::string names;
    // The spare element keeps the size above zero even without patterns, so a null result can be
    // read as a failure. Widening to 64 bits first keeps the product from wrapping for a large n.
    d->pattern_types = static_cast<int32_t*>(mem_calloc(4 * uint64_t{n} + 4));
    d->pattern_names = static_cast<uint32_t*>(mem_calloc(4 * uint64_t{n} + 4));
    d->pattern_full_names = static_cast<uint32_t*>(mem_calloc(4 * uint64_t{n} + 4));
    d->pattern_symbols = static_cast<uint32_t*>(mem_calloc(4 * uint64_t{n} + 4));
    d->pattern_compiled = static_cast<uint8_t*>(mem_calloc(uint64_t{n} + 1));
    d->grammar_code_sizes = static_cast<uint32_t*>(mem_calloc(4 * uint64_t{n} + 4));
    d->grammar_int_counts = static_cast<uint32_t*>(mem_calloc(4 * uint64_t{n} + 4));
    d->pattern_ids = new_hash_string(n + 10, 1);
    if (d->pattern_types == nullptr || d->pattern_names == nullptr ||
        d->pattern_full_names == nullptr || d->pattern_symbols == nullptr ||
        d->pattern_compiled == nullptr || d->grammar_code_sizes == nullptr ||
        d->grammar_int_counts == nullptr || d->pattern_ids == nullptr)
      return false;
    for (uint32_t p = 0; p < n; ++p) {
      const pattern_entry& e = patterns[p];
      d->pattern_types[p] = e.type;
      // Names are packed into one block, each with a closing NUL, and recorded as offsets because
      // the block may move while it grows. If the first pattern is "geo/city", its full name is at
      // 0, its short name at 4, and the next pattern starts at 9. The short name, after the last
      // slash, is the key in pattern_ids.
      d->pattern_full_names[p] = static_cast<uint32_t>(names.size());
      const size_t slash = e.name.rfind('/');
      d->pattern_names[p] =
          static_cast<uint32_t>(names.size() + (slash == std::string::npos ? 0 : slash + 1));
      names += e.name;
      names.push_back('\0');
      add_hash_string(d->pattern_ids, names.c_str() + d->pattern_names[p], p);
    }
    // Keeps the block at least one byte long when there are no patterns.
    if (names.empty()) names.push_back('\0');
    d->names_size = static_cast<uint32_t>(names.size());
    d->names = static_cast<char*>(mem_alloc(names.size()));
    if (d->names == nullptr) return false;
    std::memcpy(d->names, names.data(), names.size());
    // The lexical syntax and the pattern symbols over the tagger's symbols.
    if (symbols != nullptr && d->lex_syntax != nullptr) {
      // Done once all lines are read, when the alphabet is known wherever TAGGER= stood, and
      // before grammars() uses the syntax together with symbols. The old automaton is freed after
      // the move has succeeded, so on failure the data still holds a valid one.
      FSOBJECT* moved = take(rebind_fso_tx(d->lex_syntax, symbols));
      if (moved == nullptr) return false;
      free_fso(d->lex_syntax);
      d->lex_syntax = moved;
    }
    // Gives each pattern a label made of "!" and its short name, so "geo/city" becomes "!city".
    // Patterns with the same short name share one symbol. Without a tagger there is no alphabet,
    // and the entries stay 0.
    if (symbols != nullptr)
      for (uint32_t p = 0; p < n; ++p)
        d->pattern_symbols[p] = find_or_add_alph_o(
            symbols, ("!" + std::string(names.c_str() + d->pattern_names[p])).c_str());
    // Zeroed slots mean that a pattern has no such part. The normalizers are filled in just below,
    // the other three by grammars().
    d->normalizers = static_cast<normalizer**>(mem_calloc(sizeof(normalizer*) * (uint64_t{n} + 1)));
    d->pattern_rtns = static_cast<rtn**>(mem_calloc(sizeof(rtn*) * (uint64_t{n} + 1)));
    d->grammar_codes = static_cast<uint8_t**>(mem_calloc(sizeof(uint8_t*) * (uint64_t{n} + 1)));
    d->grammar_ints = static_cast<uint32_t**>(mem_calloc(sizeof(uint32_t*) * (uint64_t{n} + 1)));
    if (d->normalizers == nullptr || d->pattern_rtns == nullptr || d->grammar_codes == nullptr ||
        d->grammar_ints == nullptr)
      return false;
    // A second reference for the data, since the entry gives up its own when the builder is
    // destroyed.
    for (uint32_t p = 0; p < n; ++p)
      if (patterns[p].numbers != nullptr) d->normalizers[p] = take(patterns[p].numbers.get());
    if (has_priorities) {
      d->has_priorities = 1;
      d->priorities = static_cast<uint32_t*>(mem_calloc(4 * uint64_t{n} + 4));
      if (d->priorities == nullptr) return false;
      for (uint32_t p = 0; p < n; ++p) d->priorities[p] = patterns[p].priority;
    }
    // Level tables: empty until a level has automata.
    const uint32_t levels = d->nb_levels;
    d->level_fsos = static_cast<FSOBJECT**>(mem_calloc(sizeof(FSOBJECT*) * (uint64_t{levels} + 1)));
    d->level_set_offset_counts = static_cast<uint32_t*>(mem_calloc(4 * uint64_t{levels} + 4));
    d->level_set_pattern_counts = static_cast<uint32_t*>(mem_calloc(4 * uint64_t{levels} + 4));
    d->level_set_offsets = static_cast<uint32_t**>(mem_calloc(8 * uint64_t{levels} + 8));
    d->level_set_patterns = static_cast<uint32_t**>(mem_calloc(8 * uint64_t{levels} + 8));
    return d->level_fsos != nullptr && d->level_set_offset_counts != nullptr &&
           d->level_set_pattern_counts != nullptr && d->level_set_offsets != nullptr &&
           d->level_set_patterns != nullptr;
  }

  // Step 5: grammars. Every problem is reported; compiling stops at the
  // first one.
  bool grammars() {
    bool ok = true;
    for (uint32_t p = 0; p < d->nb_patterns; ++p) {
      pattern_entry& e = patterns[p];
      if (e.type != TX_PATTERN_GRAMMAR) continue;
      const bool tagger = d->htagger_ != nullptr || d->hntagger_ != nullptr ||
                          d->wtagger_ != nullptr || d->tokenizer_set_ != nullptr;
      // Kept per pattern, so that one pattern with several omissions gets a message for each of
      // them.
      bool problem = false;
      if (!tagger) {
        P_THROWF(MV_ERROR, "A tagger should be specified for compiling grammars.");
        problem = true;
      }
      if (d->lex_syntax == nullptr) {
        P_THROWF(MV_ERROR, "A LEX_SYNTAX should be specified to compile the grammars.");
        problem = true;
      }
      if (e.root.empty()) {
        P_THROWF(MV_ERROR, "Undefined root for pattern %u.", p);
        problem = true;
      }
      if (e.text.empty()) {
        P_THROWF(MV_ERROR, "Text not defined for pattern %u.", p);
        problem = true;
      }
      // Once ok is false, later grammars are still checked but no longer compiled. If pattern 0
      // lacks its root and pattern 3 its text, both are reported in one run.
      if (problem) ok = false;
      if (!ok) continue;
      rtn* network = nullptr;
      FSOBJECT* automaton = nullptr;
      builds_rtn_and_fso(&network, &automaton, symbols, d->lex_syntax, e.text.c_str(),
                         e.root.c_str());
      // A missing network is the sign of failure. An automaton may have been made all the same,
      // and nothing else would free it.
      if (network == nullptr) {
        if (automaton != nullptr) free_fso(automaton);
        P_THROWF(MV_ERROR, "Unchecked syntax error in concept definition");
        ok = false;
        continue;
      }
      uint8_t* codes = nullptr;
      uint32_t* ints = nullptr;
      // The sizes are written straight into the data's tables, while the two arrays come back
      // through locals and are stored after the call.
      grammar_tables_tx_data(&codes, &d->grammar_code_sizes[p], &ints, &d->grammar_int_counts[p],
                             network->fso);
      d->grammar_codes[p] = codes;
      d->grammar_ints[p] = ints;
      d->pattern_rtns[p] = network;
      d->pattern_compiled[p] = 1;
      // Puts the grammar's automaton where those of matcher files are, so levels() treats both
      // alike. This is why grammars() has to run first.
      e.automaton.reset(automaton);
    }
    return ok;
  }

  // Step 6: per level the union automaton of its patterns.
  bool levels() {
    bool previous_found = true;
    for (uint32_t l = 0; l < d->nb_levels; ++l) {
      std::vector<FSOBJECT*> automata;
      std::vector<uint32_t> pattern_of;
      // A pattern without a LEVEL= line has level 0. Levels are numbered from 0, so LEVEL=2 takes
      // effect when NB_LEVELS is at least 3. The automata are borrowed from the entries, and
      // pattern_of records which pattern stands at each position.
      for (uint32_t p = 0; p < d->nb_patterns; ++p)
        if (patterns[p].level == l && patterns[p].automaton != nullptr) {
          automata.push_back(patterns[p].automaton.get());
          pattern_of.push_back(p);
        }
      // A level without automata is legal; its slots in the tables stay null and zero.
      if (automata.empty()) continue;
      uint32_t* sets = nullptr;
      uint32_t* offsets = nullptr;
      uint32_t sets_length = 0, offsets_length = 0;
      FSOBJECT* level =
          build_level_fso_tx_data(&sets, &sets_length, &offsets, &offsets_length, automata.data(),
                                  static_cast<uint32_t>(automata.size()));
      if (level == nullptr) return false;
      d->level_fsos[l] = take(level);
      // "?" is the level's any-label symbol.
      if (previous_found) {
        // The default label is set for as long as the preceding non-empty levels had the symbol.
        // The first level without it gets MV_NONE as its default, and the levels after it are left
        // as they were built.
        alph_o* a = level->getAlph(level, 0);
        const uint32_t any = a != nullptr ? find_alph_o(a, "?") : MV_NONE;
        fso_props* props = level->props != nullptr ? level->props(level) : nullptr;
        if (props != nullptr && props->defaults != nullptr && props->nb_bands > 0)
          props->defaults[0] = any;
        previous_found = any != MV_NONE;
      }
      // The sets name automata by their position in the call, and this turns the positions into
      // pattern numbers. For a level made of patterns 2 and 5, the value 1 becomes 5. MV_NONE and
      // MV_END are markers, not positions, and would index outside pattern_of.
      for (uint32_t k = 0; k < sets_length; ++k)
        if (sets[k] != MV_NONE && sets[k] != MV_END) sets[k] = pattern_of[sets[k]];
      d->level_set_patterns[l] = sets;
      d->level_set_pattern_counts[l] = sets_length;
      d->level_set_offsets[l] = offsets;
      d->level_set_offset_counts[l] = offsets_length;
    }
    return true;
  }

  // Step 8: merged matchers.
  bool merges(classifier* given_classifier, classifier* given_iclassifier, fpat* given_fpat,
              fpat* given_ifpat, mcatobj* given_mcatobj) {
    // The rule file of conditional entries lives in a private directory
    // made for the build and removed with it, also on failure.
    work_dir dir;
    // The directory is needed even if no entry turns out to have conditions: the merge takes the
    // rule path as input and reports conditions when it returns.
    if (dir.path.empty()) {
      P_THROWF(MV_ERROR, "Unable to open temporary directory.");
      return false;
    }
    const std::string rules = dir.path + "/tmp.rules.txt";
    int merges_with_conditions = 0;
    for (int32_t type : {3, 6}) {
      // A classifier supplied by the caller stands in for the merge, so the pattern files of that
      // type are not read.
      if ((type == 3 && given_classifier != nullptr) || (type == 6 && given_iclassifier != nullptr))
        continue;
      d_strings* files = new_d_strings(8);
      hash_string* index = new_hash_string(64, 1);
      if (files == nullptr || index == nullptr) {
        free_d_strings(files, 0);
        if (index != nullptr) free_hash_string(index);
        return false;
      }
      uint32_t count = 0;
      // Files are numbered densely, while index leads from a file name back to the pattern number.
      // Classifier patterns 1 and 4 become files 0 and 1, and the index gives 1 and 4 for their
      // names.
      for (uint32_t p = 0; p < d->nb_patterns; ++p)
        if (patterns[p].type == type) {
          set_d_strings(files, count++, patterns[p].text.c_str());
          add_hash_string(index, patterns[p].text.c_str(), p);
        }
      bool ok = true;
      // A lone compiled classifier is loaded as it is. It does not pass through the merge, so
      // index plays no part in its result. Type 6 always takes the merge.
      if (count == 1 && type == 3 && compiled_classifier_file(get_d_strings(nullptr, files, 0))) {
        ok = (d->combined_classifier = take(load_classifier(get_d_strings(nullptr, files, 0)))) !=
             nullptr;
      } else if (count > 0) {
        int conditions = 0;
        const accentuated_char* table =
            d->case_semantic_ != nullptr ? d->case_semantic_->accents : nullptr;
        // With FULL_FPAT the keys become a class-string matcher instead.
        fpat* strings = nullptr;
        classifier* merged = combine_with_info_classifiers_from_files(
            &conditions, rules.c_str(), files, index, table, d->case_mapping_, count, full_fpat,
            type == 6 ? 1 : 0, &strings);
        // Either result counts as success; take() lets the one that is null pass through.
        ok = merged != nullptr || strings != nullptr;
        if (type == 3) {
          d->combined_classifier = take(merged);
          d->combined_fpat = take(strings);
        } else {
          d->combined_iclassifier = take(merged);
          d->combined_ifpat = take(strings);
        }
        if (conditions != 0) ++merges_with_conditions;
      }
      // Freed before ok is tested, so the failing path does not leak them.
      free_d_strings(files, 0);
      free_hash_string(index);
      if (!ok) return false;
    }
    if (merges_with_conditions > 1) {
      // Each merge numbers its conditions from 0 in the one rule file: the
      // two merges' conditions would share names.
      P_THROWF(MV_ERROR,
               "Conditional entries in both CLASSIFIER and ICLASSIFIER patterns are not "
               "supported\n");
      return false;
    }
    // Has to happen inside this function, while dir still exists, because the rule file disappears
    // when dir is destroyed. An object given by the caller is used in place of one built from the
    // rules.
    if (merges_with_conditions != 0 && given_mcatobj == nullptr) {
      d->mcatobj_ =
          build_mcatobj(rules.c_str(), or_null(tokenizer_path), or_null(sentence_tokenizer_path),
                        or_null(case_semantic_path), nullptr, or_null(paragraph_fpat), nullptr,
                        nullptr, nullptr, individual_anchors ? 1 : 0, 2, full_fpat, nullptr,
                        nullptr, nullptr, nullptr, 0, or_null(case_mapping_path), nullptr, nullptr,
                        "*", 0, nullptr, nullptr, nullptr, 0, nullptr);
      if (d->mcatobj_ == nullptr) return false;
    }
    if (given_classifier != nullptr) d->combined_classifier = take(given_classifier);
    // At most one of these three is taken, with the iclassifier first, then given_fpat, then
    // given_ifpat. The given classifier above is independent of them. The data takes a reference
    // of its own on what it stores.
    if (given_iclassifier != nullptr) {
      d->combined_iclassifier = take(given_iclassifier);
    } else if (given_fpat != nullptr) {
      d->combined_fpat = take(given_fpat);
    } else if (given_ifpat != nullptr) {
      d->combined_ifpat = take(given_ifpat);
    }
    if (given_mcatobj != nullptr) d->mcatobj_ = take(given_mcatobj);
    // REGEX and IREGEX patterns: one matcher each.
    for (int32_t type : {TX_PATTERN_REGEX, TX_PATTERN_IREGEX}) {
      owner_ptr<d_strings, free_d_strings> files(new_d_strings(8));
      std::unique_ptr<hash_string, free_fn<free_hash_string>> index(new_hash_string(64, 1));
      if (files == nullptr || index == nullptr) return false;
      uint32_t count = 0;
      for (uint32_t p = 0; p < d->nb_patterns; ++p)
        if (patterns[p].type == type) {
          set_d_strings(files.get(), count++, patterns[p].text.c_str());
          add_hash_string(index.get(), patterns[p].text.c_str(), p);
        }
      // Without patterns of this type the merge is not called.
      if (count == 0) continue;
      int failed = 0;
      fpat* merged = take(combine_with_info_regex_from_files(
          files.get(), index.get(), count, type == TX_PATTERN_IREGEX ? 1 : 0, &failed));
      (type == TX_PATTERN_REGEX ? d->regex_fpat : d->iregex_fpat) = merged;
      // Failure is reported apart from the result. The matcher is already stored in the data by
      // now, so it is not lost on this return.
      if (failed != 0) return false;
    }
    if (!semantic_dictionaries.empty()) {
      // One compiled dictionary is loaded directly; several files, or one that is not compiled, go
      // through the combining call in the order of their lines.
      if (semantic_dictionaries.size() == 1 && compiled_classifier_file(semantic_dictionaries[0])) {
        d->semantic_dictionary = take(load_classifier(semantic_dictionaries[0].c_str()));
      } else {
        d_strings* files = new_d_strings(8);
        if (files == nullptr) return false;
        for (size_t i = 0; i < semantic_dictionaries.size(); ++i)
          set_d_strings(files, static_cast<uint32_t>(i), semantic_dictionaries[i].c_str());
        d->semantic_dictionary = take(combine_classifiers_from_files(
            files, static_cast<uint32_t>(semantic_dictionaries.size())));
        free_d_strings(files, 0);
      }
      if (d->semantic_dictionary == nullptr) return false;
    }
    if (has_precompiled &&
        (d->precompiled_classifier = take(load_classifier(precompiled_data.c_str()))) == nullptr)
      return false;
    return true;
  }
};

}  // namespace

// Runs the build steps over the configuration at path and returns data that the caller owns, or
// null if any step fails. Each given object may be null, in which case the configuration decides.
tx_data* build_txdata_with_classifier(const char* path, classifier* given_classifier,
                                      classifier* given_iclassifier, fpat* given_fpat,
                                      fpat* given_ifpat, mcatobj* given_mcatobj) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  file_own own(f);
  // Owns the half-built data, so every early return below frees it.
  owner_ptr<tx_data, free_tx_data> d(new_tx_data());
  if (d == nullptr) return nullptr;
  builder b(d.get());
  d_string_own line(new_d_string(256));
  if (line == nullptr) return nullptr;
  while (fgets_d_string(line.get(), f) != 0)
    if (!b.line(std::string(get_d_string(line.get()), length_d_string(line.get())))) return nullptr;
  // The line reader stops at a read error as at the end: the lines read
  // before it are not the configuration.
  if (std::ferror(f) != 0) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  // The order is fixed: complete() allocates the tables the others write to, and grammars()
  // produces automata that levels() unites. The first step to fail prevents the rest from running.
  if (!b.complete() || !b.grammars() || !b.levels()) return nullptr;
  if (!b.merges(given_classifier, given_iclassifier, given_fpat, given_ifpat, given_mcatobj))
    return nullptr;
  return d.release();
}

// With nothing supplied, the matchers come from the files the configuration names.
tx_data* build_tx_data(const char* path) {
  return build_txdata_with_classifier(path, nullptr, nullptr, nullptr, nullptr, nullptr);
}
