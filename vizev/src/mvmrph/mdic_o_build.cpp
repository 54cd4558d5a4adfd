// Builders of the dictionary objects over word lists.
#include "mvmrph/mdic_o_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "mvdt/tsort/tsort.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvltk/treg.h"
#include "mvmrph/mdic_o.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"

namespace {

// Lets fso_own free an automaton through free_fso, so the builders can return early while still
// holding one. Passing an automaton on takes release() first, or it would be freed twice.
struct fso_release {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_release>;
// The same for a half-built dictionary object: free_mdic_o frees the record with the members
// stored so far, so a failed build needs no cleanup code of its own.
struct mdic_o_release {
  void operator()(mdic_o* o) const { free_mdic_o(o); }
};

// A private work folder, removed with everything in it on every path.
class work_folder {
 public:
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string.
  // When it fails path_ stays empty, which ok() reports and the destructor takes as nothing to
  // remove.
  explicit work_folder(const char* parent) {
    std::string base = parent != nullptr && *parent ? parent : temp_base_dir();
    std::string pattern = base + "/mdic_o_build.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~work_folder() {
    if (!path_.empty()) remove_dir(path_.c_str(), 1);
  }
  // Not copyable, since the first of two copies to be destroyed would remove the folder under the
  // other.
  work_folder(const work_folder&) = delete;
  work_folder& operator=(const work_folder&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const char* name) const { return path_ + "/" + name; }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty list, the same result as a file without lines;
// callers cannot tell the two apart here.
std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> out;
  file_own f(std::fopen(path.c_str(), "rb"));
  if (!f) return out;
  std::string line;
  while (read_text_line(f.get(), &line, true)) out.push_back(line);
  return out;
}

// Strings of the segmenters: NUL-ended in one pool, the non-empty ones
// interned.
class string_pool {
 public:
  // Gives equal non-empty strings one offset. From an empty pool, "ab" goes to 0, "c" to 3 (after
  // "ab" and its NUL), and a second "ab" gives 0 again. Empty strings are not looked up, so each
  // one takes a NUL of its own.
  uint32_t intern(const std::string& s) {
    if (!s.empty()) {
      auto it = ids_.find(s);
      if (it != ids_.end()) return it->second;
    }
    const uint32_t at = append(s);
    if (!s.empty()) ids_.emplace(s, at);
    return at;
  }
  // Stores the string without recording it in ids_, so a later intern of the same text does not
  // find this copy.
  uint32_t append(const std::string& s) {
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back('\0');
    return at;
  }
  // The pool as mdic_o_segmenter keeps it: the strings, then a final NUL.
  std::vector<char> take() {
    // To be called last: the bytes are moved out while ids_ keeps its offsets, so strings added
    // afterwards would not reach the dictionary object.
    bytes_.push_back('\0');
    return std::move(bytes_);
  }

 private:
  std::vector<char> bytes_;
  std::unordered_map<std::string, uint32_t> ids_;
};

using analyses = std::vector<std::pair<std::string, std::string>>;

// Splits at each "," and then at the first "/" of the item, so "go/V,went/V/past" gives (go, V)
// and (went, V/past). An item without "/" counts as a root with no tag and is refused, as is the
// empty item left by a trailing ",". A refused item does not stop the ones after it.
void parse_info(analyses* out, const std::string& text, bool plain) {
  out->clear();
  if (text.empty()) {
    P_THROWF(MV_ERROR, "empty tag");
    return;
  }
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    // At the last item comma is npos, which substr takes as "up to the end".
    const std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
    const size_t slash = item.find('/');
    const std::string root = slash == std::string::npos ? item : item.substr(0, slash);
    const std::string tag = slash == std::string::npos ? "" : item.substr(slash + 1);
    if (tag.empty()) {
      P_THROWF(MV_ERROR, "empty tag");
    } else if (plain && root.empty()) {
      P_THROWF(MV_ERROR, "empty root");
    } else {
      out->emplace_back(root, tag);
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
}

// Every final state of the automaton gets the type.
void set_final_types(FSOBJECT* f, uint32_t type) {
  // Type 0 marks a state that is not final, so those are left alone; giving them a type would make
  // the automaton accept prefixes of its words.
  for (uint32_t s = 0; s < FSO_nb_states(f); ++s)
    if (FSO_stateType(f, s) != 0) FSO_setStateType(f, s, type);
}

// a := a united with b, minimized and trimmed (a may be null: b).
FSOBJECT* unite(FSOBJECT* a, FSOBJECT* b) {
  // Takes over both arguments: they are freed even when the union fails, so a caller must not use
  // or free them afterwards. With a null the automaton b comes back as it is; minimizing and
  // trimming start with the second one.
  if (a == nullptr) return b;
  FSOBJECT* u = unify_fso(a, b);
  free_fso(a);
  free_fso(b);
  if (u == nullptr) return nullptr;
  gmnm_fso(u, 1, nullptr, nullptr, nullptr);
  trim_fso(u, 1);
  return u;
}

// Raises the error itself and returns null; the caller decides whether that skips the line
// (splitter, tag grammar) or ends the build (segmenter).
FSOBJECT* compile_regex(const std::string& text) {
  FSOBJECT* f = regex_to_fsobject(text.c_str(), nullptr, nullptr, nullptr);
  if (f == nullptr) P_THROWF(MV_ERROR, "regex does not compile: %s", text.c_str());
  return f;
}

// Replacement patterns and the tag grammar shared by both segmenters.
bool add_replacements_and_grammar(mdic_o_segmenter* d, string_pool* pool, const work_folder& w,
                                  const char* replacements, const char* grammar) {
  if (replacements != nullptr) {
    const std::string word = w.file("replacements.word"), info = w.file("replacements.info");
    if (!compile_word_list_mdic_o(replacements, w.path(), word.c_str(), info.c_str(), 1))
      return false;
    d->patterns = load_word_fso_mdic_o(word.c_str(), 1);
    if (d->patterns != nullptr) ++d->patterns->refcount;
    for (const std::string& line : read_lines(info)) {
      std::vector<uint32_t> offsets;
      // The word-list compiler has joined the infos of one key with ",", so this split recovers
      // them: lines "x,a" and "x,b" arrive as "a,b" and give two offsets. Interning in the pool of
      // the roots and tags shares equal texts.
      for (const std::string& r : split_replacements_mdic_o(line))
        offsets.push_back(pool->intern(r));
      d->replacements.push_back(std::move(offsets));
    }
  }
  if (grammar != nullptr) {
    d->grammar = build_tag_grammar_mdic_o(grammar);
    if (d->grammar != nullptr) ++d->grammar->refcount;
  }
  return true;
}

// Fills the record in a fixed order: dictionary rows first, then regular expression rows numbered
// after them, then replacements and grammar, and the pool last, because all the earlier steps but
// the grammar add strings to it.
mdic_o* build_segmenter(const char* dictionary, const char* regexes, const char* replacements,
                        const char* grammar, const char* folder, bool pattern) {
  work_folder w(folder);
  if (!w.ok()) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", folder ? folder : temp_base_dir());
    return nullptr;
  }
  const std::string word = w.file("dictionary.word"), info = w.file("dictionary.info");
  if (!compile_word_list_mdic_o(dictionary, w.path(), word.c_str(), info.c_str(), 1))
    return nullptr;
  // The record begins with its mdic_o head, so it can be owned as an mdic_o; each return before
  // own.release() then frees it with what it holds.
  std::unique_ptr<mdic_o, mdic_o_release> own(
      reinterpret_cast<mdic_o*>(new_segmenter_mdic_o(pattern ? 3 : 0)));
  auto* d = reinterpret_cast<mdic_o_segmenter*>(own.get());
  if (d == nullptr) return nullptr;
  fso_own main(load_word_fso_mdic_o(word.c_str(), 1));
  if (!main) return nullptr;
  string_pool pool;
  analyses items;
  auto add_entry = [&](const std::string& text, bool intern) {
    // Only the pattern form accepts an empty root, which its output replaces with the whole word;
    // the plain form joins roots as they are and has nothing to put in its place.
    parse_info(&items, text, !pattern);
    std::vector<uint32_t> roots, tags;
    for (const auto& [root, tag] : items) {
      roots.push_back(intern ? pool.intern(root) : pool.append(root));
      tags.push_back(intern ? pool.intern(tag) : pool.append(tag));
    }
    // A row is added even when no analysis of the line was accepted, because lookups find a row by
    // its number and dropping one would shift those after it.
    d->roots.push_back(std::move(roots));
    d->tags.push_back(std::move(tags));
  };
  for (const std::string& line : read_lines(info)) add_entry(line, true);
  if (pattern && regexes != nullptr) {
    const std::string re = w.file("regexes.regex"), re_info = w.file("regexes.regex_info");
    if (!split_regex_source_mdic_o(regexes, re.c_str(), re_info.c_str())) return nullptr;
    // Taken before the regular expression rows are added. With three dictionary rows first is 3
    // and the first expression gets final type 4; a lookup subtracts 1 from the type and lands on
    // row 3, that expression's own.
    const auto first = static_cast<uint32_t>(d->roots.size());
    for (const std::string& line : read_lines(re_info))
      if (!line.empty()) add_entry(line, false);
    FSOBJECT* words = nullptr;
    uint32_t type = first + 1;
    for (const std::string& line : read_lines(re)) {
      if (line.empty()) continue;
      FSOBJECT* f = compile_regex(line);
      if (f == nullptr) return nullptr;  // checked by the splitter: memory ran out
      set_final_types(f, type++);
      words = unite(words, f);
      if (words == nullptr) return nullptr;
    }
    if (words != nullptr) {
      // unite frees its arguments, so main has to let go of its automaton before the call and
      // takes the result afterwards.
      FSOBJECT* all = unite(main.release(), words);
      if (all == nullptr) return nullptr;
      main.reset(all);
      // On success reset frees the union and keeps the converted automaton; on null the union
      // stays in use.
      if (FSOBJECT* packed = fso_at_l13_to_at_dir_13(main.get())) main.reset(packed);
    }
  }
  // From here the record owns the automaton. Its count is raised on storing, as for the other
  // automata put into dictionary objects in these builders.
  d->main = main.release();
  ++d->main->refcount;
  // Has to come before pool.take(), since the replacement strings go into the same pool.
  if (!add_replacements_and_grammar(d, &pool, w, replacements, grammar)) return nullptr;
  d->pool = pool.take();
  return own.release();
}

}  // namespace

int compile_word_list_mdic_o(const char* source, const char* work, const char* word_path,
                             const char* info_path, int skip_comma_lines) {
  // The name is fixed, so two calls sharing a work folder must not overlap; one after the other is
  // fine, as the file is removed once read.
  const std::string sorted = std::string(work) + "/list.sort";
  if (!t_sort(source, sorted.c_str(), 0, 0, 1, 1000000)) return 0;
  const std::vector<std::string> lines = read_lines(sorted);
  std::remove(sorted.c_str());
  checked_save words(word_path), infos(info_path);
  if (words.stream() == nullptr || infos.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", word_path);
    return 0;
  }
  std::string previous;
  int32_t entry = -1;
  for (const std::string& line : lines) {
    if (line.empty() || (skip_comma_lines && line[0] == ',')) continue;
    // Only the first "," separates key from info, so the info may itself hold several analyses.
    const size_t comma = line.find(',');
    if (comma == std::string::npos) {
      P_THROWF(MV_ERROR, "err:039854035");
      continue;
    }
    const std::string key = line.substr(0, comma);
    const std::string info = line.substr(comma + 1);
    // Comparing with the previous key is enough because sorting puts lines of one key together.
    // "cat,cat/N", "cat,cat/V" and "dog,dog/N" give the words "cat,0" and "dog,1" and the infos
    // "cat/N,cat/V" and "dog/N". The test on entry is needed for an empty first key, which would
    // otherwise equal the initial value of previous and get no entry.
    if (entry < 0 || key != previous) {
      ++entry;
      std::fprintf(words.stream(), "%s,%d\n", key.c_str(), entry);
      // The line break goes before a new key's info, not after it, which leaves the line open for
      // further infos of the same key.
      std::fprintf(infos.stream(), entry == 0 ? "%s" : "\n%s", info.c_str());
      previous = key;
    } else {
      std::fprintf(infos.stream(), ",%s", info.c_str());
    }
  }
  if (!words.commit() || !infos.commit()) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", word_path);
    return 0;
  }
  return 1;
}

int split_regex_source_mdic_o(const char* source, const char* regex_path, const char* info_path) {
  file_own in(std::fopen(source, "rb"));
  if (!in) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", source);
    return 0;
  }
  checked_save regexes(regex_path), infos(info_path);
  if (regexes.stream() == nullptr || infos.stream() == nullptr) return 0;
  std::string line;
  while (read_text_line(in.get(), &line, true)) {
    if (line.empty() || line[0] != '/') continue;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) {
      P_THROWF(MV_ERROR, "err:wrong format in regex");
      continue;
    }
    // The line starts with "/", so a "," at index 1 means that nothing stands between them.
    if (comma == 1) {
      // Reported and skipped: the build goes on without the line.
      P_THROWF(MV_ERROR, "no tag for regex");
      continue;
    }
    // Later commas stay in the expression: "/NUM,a,b" gives the info "/NUM" and the expression
    // "a,b".
    const std::string regex = line.substr(comma + 1);
    // Compiled only as a test and freed at once; the segmenter builder compiles the stored text
    // again.
    FSOBJECT* compiled = compile_regex(regex);
    if (compiled == nullptr) continue;
    free_fso(compiled);
    // Both files are written only here, after all the checks, so a skipped line leaves no trace in
    // either and line n of one belongs to line n of the other.
    std::fprintf(infos.stream(), "%s\n", line.substr(0, comma).c_str());
    std::fprintf(regexes.stream(), "%s\n", regex.c_str());
  }
  return regexes.commit() && infos.commit();
}

void parse_main_info_mdic_o(analyses* out, const std::string& text) {
  parse_info(out, text, false);
}
void parse_plain_info_mdic_o(analyses* out, const std::string& text) {
  parse_info(out, text, true);
}

std::vector<std::string> split_replacements_mdic_o(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t at = 0;
  // The last item is added before the return, so "a," gives "a" and an empty item, and "a,,b"
  // gives three items.
  for (;;) {
    const size_t comma = text.find(',', at);
    out.push_back(text.substr(at, comma == std::string::npos ? comma : comma - at));
    if (comma == std::string::npos) return out;
    at = comma + 1;
  }
}

FSOBJECT* build_tag_grammar_mdic_o(const char* path) {
  FSOBJECT* all = nullptr;
  for (const std::string& line : read_lines(path)) {
    if (line.empty() || line[0] == ',') continue;
    FSOBJECT* f = compile_regex(line);
    if (f == nullptr) continue;
    all = unite(all, f);
    // unite has already freed the grammar so far and the new expression, so there is nothing left
    // to release.
    if (all == nullptr) return nullptr;
  }
  return all;
}

mdic_o* build_pattern_mdic_o(const char* dictionary, const char* regexes, const char* replacements,
                             const char* grammar, const char* folder) {
  return build_segmenter(dictionary, regexes, replacements, grammar, folder, true);
}

mdic_o* build_plain_mdic_o(const char* dictionary, const char* replacements, const char* grammar,
                           const char* folder) {
  return build_segmenter(dictionary, nullptr, replacements, grammar, folder, false);
}

mdic_o* build_affix_mdic_o(const d_strings* stems, const d_strings* prefixes,
                           const d_strings* suffixes, const d_strings* infos, uint32_t count) {
  mdic_o_affix* d = new_affix_mdic_o();
  if (d == nullptr) return nullptr;
  // A missing list, a null item and an empty path all come out as null, which load and the infos
  // step below turn into a null member.
  auto path = [](const d_strings* list, uint32_t i) -> const char* {
    const char* p = list != nullptr ? get_d_strings(nullptr, list, i) : nullptr;
    return p != nullptr && *p ? p : nullptr;
  };
  for (uint32_t i = 0; i < count; ++i) {
    auto load = [&](const d_strings* list, int numbered) -> FSOBJECT* {
      const char* p = path(list, i);
      FSOBJECT* f = p ? load_word_fso_mdic_o(p, numbered) : nullptr;
      if (f != nullptr) ++f->refcount;
      return f;
    };
    // Each of the four vectors gets one element per entry, null included, so index i means the
    // same entry in all of them.
    d->stems.push_back(load(stems, 1));
    d->prefixes.push_back(load(prefixes, 0));
    d->suffixes.push_back(load(suffixes, 0));
    const char* p = path(infos, i);
    d->infos.push_back(p ? load_info_mdic_o(p) : nullptr);
  }
  return reinterpret_cast<mdic_o*>(d);
}

mdic_o* build_chain_mdic_o(const d_strings2* names, const d_int* lengths, uint32_t chain_count,
                           const char* folder) {
  work_folder w(folder);
  if (!w.ok()) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", folder ? folder : temp_base_dir());
    return nullptr;
  }
  std::unique_ptr<mdic_o, mdic_o_release> own(reinterpret_cast<mdic_o*>(new_chain_mdic_o()));
  auto* d = reinterpret_cast<mdic_o_chain*>(own.get());
  if (d == nullptr) return nullptr;
  std::unordered_map<std::string, uint32_t> ids;
  for (uint32_t j = 0; j < chain_count; ++j) {
    // Without lengths, or with a length of zero or less, the chain is still added but has no
    // positions, so chain numbers keep matching the rows of names.
    const int32_t length = lengths != nullptr ? get_d_int(lengths, j) : 0;
    std::vector<uint32_t> chain;
    for (int32_t k = 0; k < length; ++k) {
      const char* name =
          names != nullptr ? get_d_strings2(names, j, static_cast<uint32_t>(k)) : nullptr;
      if (name == nullptr || *name == '\0') {
        P_THROWF(MV_ERROR, "Dictionary name missing at chain %u, position %d.\n", j, k);
        return nullptr;
      }
      // Chains (a, b) and (b, c) become the ids {0, 1} and {1, 2}: b is compiled for the first
      // chain and only looked up for the second. Names are compared as text, so two spellings of
      // one path count as two dictionaries.
      auto it = ids.find(name);
      if (it == ids.end()) {
        // A new name: its word list compiled into the work folder, its
        // automaton and infos held under the next id.
        const auto id = static_cast<uint32_t>(d->dictionaries.size());
        // Named by id rather than by source, so sources with the same base name in different
        // folders do not overwrite each other's work files.
        const std::string stem = w.file(("list" + std::to_string(id)).c_str());
        const std::string word = stem + ".word", info = stem + ".info";
        if (!compile_word_list_mdic_o(name, w.path(), word.c_str(), info.c_str(), 0))
          return nullptr;
        FSOBJECT* f = load_word_fso_mdic_o(word.c_str(), 1);
        if (f == nullptr) return nullptr;
        ++f->refcount;
        // The automaton and its infos are added as a pair, which keeps both vectors indexed by the
        // id taken from the size above.
        d->dictionaries.push_back(f);
        d->infos.push_back(load_info_mdic_o(info.c_str()));
        if (d->infos.back() == nullptr) return nullptr;
        it = ids.emplace(name, id).first;
      }
      chain.push_back(it->second);
    }
    d->chains.push_back(std::move(chain));
  }
  return own.release();
}
