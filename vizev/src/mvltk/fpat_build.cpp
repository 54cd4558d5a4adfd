// Pattern matchers from pattern-list files: one "KEY,INFO" entry per line.
// The list is read into memory; no work files are written.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvltk/fpat.h"
#include "mvltk/fpat_build_entries.h"
#include "mvltk/key_info_table.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

// The index i stays one past the byte being read, so the unsigned count can stop at 0. With
// keep_pairs, "a\cb" gives "b\ca", since the pair is copied as a unit and i drops by 2. Without
// it, the same key gives "bc\a".
std::string reversed_key_fpat(const std::string& k, bool keep_pairs) {
  std::string r;
  size_t i = k.size();
  while (i > 0) {
    char c = k[i - 1];
    if (keep_pairs && i >= 2 && k[i - 2] == '\\' && (c == 'c' || c == 'n' || c == 'r')) {
      r.push_back('\\');
      r.push_back(c);
      i -= 2;
    } else {
      r.push_back(c);
      --i;
    }
  }
  return r;
}

namespace {

using entry = fpat_list_entry;

std::string reversed_key(const std::string& k, bool keep_pairs = true) {
  return reversed_key_fpat(k, keep_pairs);
}

// Lines with no comma, or with nothing before it, are skipped without an error. "cat,12" gives the
// key "cat" and INFO 12. False is returned only after raising, and entries read before a read
// error stay in out.
bool read_list(const char* path, bool fold, std::vector<entry>* out) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    char m[1000];
    snprintf(m, sizeof m, "[fpat_build,%d,build_dicnum_fpat] error 0.\nUnable to open %s.",
             __LINE__, path);
    p_throw(0, m);
    return false;
  }
  std::string line;
  while (read_text_line(f.get(), &line)) {
    // The first comma ends the key, so a comma that belongs to a key must already be written "\c",
    // as append_token_text does.
    size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0) continue;
    // An INFO without digits counts as 0, and text after the digits is ignored.
    entry e{line.substr(0, comma), strtol(line.c_str() + comma + 1, nullptr, 10)};
    // Only A to Z change, so bytes outside ASCII keep their values.
    if (fold)
      for (char& b : e.key)
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    out->push_back(std::move(e));
  }
  if (ferror(f.get())) {
    p_throw(0, "Read error in a pattern list.");
    return false;
  }
  return true;
}

// Adds each key as a path from state 0. Forward paths share one final type, while reversed paths
// carry INFO + 1, so the entry's INFO can be told from where the reversed key ends.
FSOBJECT* automaton_of(const std::vector<entry>& list, bool reversed, bool keep_pairs = true) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(static_cast<uint32_t>(list.size()) + 16);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L13*>(f->underlying);
  // The paths below start at state 0, so it has to exist before the first key is added.
  add_state_atl13(a);
  for (const entry& e : list) {
    if (reversed) {
      // INFO 7 becomes type 8 and INFO 0 becomes type 1. INFO -1 would give type 0, which is
      // raised to 1 and so reads like INFO 0.
      uint32_t type = static_cast<uint32_t>(e.info + 1);
      add_path_tree_atl13(a, 0, reversed_key(e.key, keep_pairs).c_str(), type == 0 ? 1 : type);
    } else {
      add_path_tree_atl13(a, 0, e.key.c_str(), AT_L13_WORD_TYPE);
    }
  }
  // The wrapper keeps its own counts, and adding paths changes only those of the underlying
  // automaton, so they are copied once the last key is in.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

}  // namespace

namespace {

// Expands "?" into letters, determinizes and minimizes; takes f over.
FSOBJECT* expanded(FSOBJECT* f, bool fold) {
  if (f == nullptr) return nullptr;
  // The expansion comes back as a separate automaton, so f is freed next whether or not it
  // succeeded.
  FSOBJECT* x = expand_letter_wildcards_fpat(f, fold ? 1 : 0);
  free_fso(f);
  // Expanding "?" can leave one state with several arcs on the same letter: with the keys "a?" and
  // "ab", both continue with "b" after "a". Determinizing merges such arcs before the
  // minimization.
  FSOBJECT* d = x != nullptr ? det_fso(nullptr, x, 1) : nullptr;
  if (x != nullptr) free_fso(x);
  if (d == nullptr) return nullptr;
  gmnm_fso(d, 1, nullptr, nullptr, nullptr);
  FSOBJECT* t = trim_fso(d, 0);
  free_fso(d);
  return t;
}

}  // namespace

// The keys are lowered while the list is read, because the builder below expects them folded
// already.
fpat* build_dicnum_list_fpat(const char* path, int expand, int fold) {
  std::vector<entry> list;
  if (!read_list(path, fold != 0, &list)) return nullptr;
  return build_list_entries_fpat(list, expand != 0, fold != 0, true);
}

// Builds two automata from the same entries: the forward one for the keys as written, and the
// reverse one, whose final types hold INFO + 1. The keys are not lowered here, so with fold the
// caller must pass lowercase keys.
fpat* build_list_entries_fpat(const std::vector<fpat_list_entry>& list, bool expand, bool fold,
                              bool keep_pairs) {
  FSOBJECT* forward = automaton_of(list, false);
  if (expand) forward = expanded(forward, fold);
  if (forward == nullptr) return nullptr;
  fpat* p = new_fpat_from_match_fpat(forward);
  // Only this function's hold on the forward automaton ends here; the matcher has already been
  // made from it.
  free_fso(forward);
  if (p == nullptr) return nullptr;
  FSOBJECT* reverse = automaton_of(list, true, keep_pairs);
  if (expand) reverse = expanded(reverse, fold);
  p = set_reverse_fpat(p, reverse);
  if (p == nullptr) return nullptr;
  if (fold) p->case_folded = 1;
  return p;
}

namespace {

// A minimal word automaton of the keys (reversed when asked), final type 5.
FSOBJECT* key_automaton(const std::vector<entry>& list, bool reversed, bool keep_pairs) {
  // Unlike automaton_of, this gives reversed keys the same final type too, so minimization can
  // merge shared endings whatever their INFO. A key listed twice follows the same path twice and
  // adds no second word.
  FSOBJECT* f = new_at_l13_fso_with_capacity(static_cast<uint32_t>(list.size()) + 16);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L13*>(f->underlying);
  add_state_atl13(a);
  for (const entry& e : list)
    add_path_tree_atl13(a, 0, reversed ? reversed_key(e.key, keep_pairs).c_str() : e.key.c_str(),
                        AT_L13_WORD_TYPE);
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  gmnm_fso(f, 1, nullptr, nullptr, nullptr);
  FSOBJECT* t = trim_fso(f, 0);
  free_fso(f);
  return t;
}

// The numbering transducer of a word automaton (entry numbers by rank).
TR_D143* numbering_of(FSOBJECT* words) {
  // The caller still owns the word automaton afterwards. The intermediate transducer t is freed
  // here even when the conversion fails, and null then tells the caller that there is no
  // numbering.
  auto* a = static_cast<AT_L13*>(words->underlying);
  if (words->type != FSO_AT_L13 || a == nullptr) return nullptr;
  a->props->acyclic = FSO_YES;  // a list of words
  TR_L143* t = new_tr_l143(a->nb_states + 1);
  if (t == nullptr) return nullptr;
  TR_D143* d = tr_l143_from_at_l13(t, a) ? tr_l143_to_tr_d143(t, nullptr, 0) : nullptr;
  free_tr_l143(t, 0);
  return d;
}

fpat* dicnum(const char* path, bool fold, bool keep_pairs) {
  std::vector<entry> list;
  if (!read_list(path, fold, &list)) return nullptr;
  return build_dicnum_entries_fpat(list, fold, keep_pairs);
}

}  // namespace

// The reversed keys become a minimal automaton and then a transducer that gives each key a number,
// and INFO moves to a table indexed by that number. With "ab,7" and "ab,9" both lines reach the
// same slot, which ends up holding 9.
fpat* build_dicnum_entries_fpat(const std::vector<fpat_list_entry>& list, bool fold,
                                bool keep_pairs) {
  FSOBJECT* forward = key_automaton(list, false, keep_pairs);
  if (forward == nullptr) return nullptr;
  fpat* p = new_fpat_from_match_fpat(forward);
  free_fso(forward);
  if (p == nullptr) return nullptr;
  FSOBJECT* reverse_words = key_automaton(list, true, keep_pairs);
  TR_D143* d = reverse_words != nullptr ? numbering_of(reverse_words) : nullptr;
  if (reverse_words != nullptr) free_fso(reverse_words);
  FSOBJECT* w = d != nullptr ? tr_d143_fso_wrap(d) : nullptr;
  // One branch covers a failure at any of the steps above. If d exists here, wrapping it failed
  // and it has to be freed on its own; after a successful wrap it belongs to w.
  if (w == nullptr) {
    if (d != nullptr) free_tr_d143(d, 0);
    p_throw(0, "Unable to build the reverse automaton of a pattern matcher\n");
    free_fpat(p, 0);
    return nullptr;
  }
  // This is the matcher's own reference to the wrapper, as with the table's count below.
  ++w->refcount;
  p->reverse_fso = w;
  // Entry number (of the reversed key) -> INFO; a key listed twice keeps
  // its last INFO.
  auto* table = new_key_info_table();
  table->coded = 0;
  ++table->refcount;
  // Repeated keys share a number, so a list can use fewer slots than it has entries; unused slots
  // stay 0. A number beyond the end makes the table grow in the loop.
  table->numbers.assign(d->nb_states > 0 ? list.size() : 0, 0);
  for (const entry& e : list) {
    uint32_t final_value = 0;
    // The key must be reversed with the same keep_pairs as when the automaton was built, or keys
    // with escape pairs would not be found. A key the transducer does not accept leaves the table
    // unchanged.
    const uint32_t n = lookup_tr_d143(&final_value, reversed_key(e.key, keep_pairs).c_str(), d);
    if (n == MV_NONE || final_value == 0) continue;
    if (n >= table->numbers.size()) table->numbers.resize(n + 1, 0);
    table->numbers[n] = static_cast<int32_t>(e.info);
  }
  p->type_table = table;
  if (fold) p->case_folded = 1;
  // Runs last, when the reverse transducer, the table and the fold flag are all in place.
  finish_fpat(p);
  return p;
}

namespace {

fpat* build(const char* path, int expand, int dicnum_flag, bool fold) {
  // Only the list form expands "?", so a request to expand wins over numbering: expand 1 with
  // dicnum_flag 1 still builds the list form.
  if (dicnum_flag == 0 || expand != 0) return build_dicnum_list_fpat(path, expand, fold ? 1 : 0);
  return build_dicnum_fpat(path, 0, fold ? 1 : 0);
}

}  // namespace

fpat* build_dicnum_fpat(const char* path, int, int fold) { return dicnum(path, fold != 0, true); }
// With keep_pairs off, keys are reversed strictly byte by byte, so a "\n" written as two
// characters comes out as "n\".
fpat* build_dicnum_fpat_unfolded(const char* path, int) { return dicnum(path, false, false); }

fpat* build_fpat_from_file(const char* path, int expand, int dicnum_flag, int) {
  return build(path, expand, dicnum_flag, false);
}
fpat* build_fpat_from_file_folded(const char* path, int expand, int dicnum_flag, int) {
  return build(path, expand, dicnum_flag, true);
}

// ---- normalized lists: keys rewritten as token strings ----

namespace {

void raise_unable(const char* path, int line) {
  char m[1200];
  snprintf(m, sizeof m,
           "[fpat_build,%d,normalizes_entries_clmatcher_mcat_matcher] error 0.\nUnable to open %s.",
           line, path);
  p_throw(0, m);
}

// A token's text in a normalized key: "/" written " s", "," written "\c".
void append_token_text(std::string* key, const char* text, size_t n) {
  // A "/" marks token boundaries and a "," ends the key in the normalized file, so neither may
  // appear as plain text. The token "a/b,c" becomes "a sb\cc".
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '/')
      key->append(" s");
    else if (text[i] == ',')
      key->append("\\c");
    else
      key->push_back(text[i]);
  }
}

std::string token_text_of(const token* t) {
  if (t->text == nullptr) return std::string();
  return std::string(get_d_string(t->text), length_d_string(t->text));
}

// Reads every line of path into lines (without line feeds). False after
// raising when it cannot be opened or read.
bool read_lines(const char* path, std::vector<std::string>* lines) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    raise_unable(path, __LINE__);
    return false;
  }
  std::string line;
  while (read_text_line(f.get(), &line)) lines->push_back(line);
  if (ferror(f.get())) {
    raise_unable(path, __LINE__);
    return false;
  }
  return true;
}

// Writes "key,info" lines to output through a checked save.
int write_normalized(const char* output,
                     const std::vector<std::pair<std::string, std::string>>& out) {
  // The result depends on commit(): 1 is returned only after it succeeds, and 0 after raising.
  checked_save save(output);
  if (save.stream() == nullptr) {
    raise_unable(output, __LINE__);
    return 0;
  }
  for (const auto& [key, info] : out)
    if (fprintf(save.stream(), "%s,%s\n", key.c_str(), info.c_str()) < 0) break;
  if (!save.commit()) {
    raise_unable(output, __LINE__);
    return 0;
  }
  return 1;
}

// Stands in for a wildcard while a key passes through the tokenizer. Every occurrence in a token
// is turned back into "?", so list keys must not contain this string themselves.
constexpr char kPlaceholder[] = "ZXWQMARKZQJ";

}  // namespace

// Tokenizes the whole line. If "New York,12" yields the tokens New, York, "," and 12, the line
// written is "/New/York/,12". Letter case is left alone here; folding happens when the normalized
// file is read.
int normalize_entries_dicnum_fpat(const char* output, const char* list, tokenizer_o* t,
                                  case_semantic*) {
  std::vector<std::string> lines;
  if (t == nullptr || !read_lines(list, &lines)) return 0;
  token* tok = new_token_tokenizer_o(t);
  if (tok == nullptr) return 0;
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::string key, info;
    bool any = false, closed = false, have_info = false;
    for (int more = first_token_tokenizer_o(t, tok, line.c_str()); more != 0;
         more = next_token_tokenizer_o(t, tok, line.c_str())) {
      const std::string text = token_text_of(tok);
      // Only the first token after the comma becomes INFO. If there is none, INFO is written empty
      // and read_list later takes it as 0.
      if (closed) {
        info = text;
        have_info = true;
        break;
      }
      if (text == ",") {
        if (any) key.push_back('/');
        closed = true;
        continue;
      }
      key.push_back('/');
      append_token_text(&key, text.data(), text.size());
      any = true;
    }
    // A line without a "," token has no INFO: it is not an entry.
    if (closed && any) out.emplace_back(key, have_info ? info : std::string());
  }
  free_token_tokenizer_o(t, tok, 0);
  return write_normalized(output, out);
}

// Each token gets a "/" before it and the key a "/" after it, except where the marker stands. With
// "*" and one token per word, "ing,3" gives "/ing/,3", "*ing,3" gives "ing/,3" and "ing*,3" gives
// "/ing,3".
int normalize_entries_fpat(const char* output, const char* list, tokenizer_o* t, case_semantic*,
                           const char* marker) {
  // A null marker means "*", while an empty one turns the boundary marks off.
  const std::string m = marker != nullptr ? marker : "*";
  std::vector<std::string> lines;
  if (t == nullptr || !read_lines(list, &lines)) return 0;
  token* tok = new_token_tokenizer_o(t);
  if (tok == nullptr) return 0;
  std::vector<std::pair<std::string, std::string>> out;
  const size_t ph = sizeof kPlaceholder - 1;
  for (const std::string& raw : lines) {
    if (raw.empty()) continue;
    std::string line = raw;
    bool leading = true, closing = true;
    if (!m.empty() && line.compare(0, m.size(), m) == 0) {
      line.erase(0, m.size());
      leading = false;
    }
    // "\?" is a question mark; any other "?" a wildcard carried through the
    // tokenizer as the placeholder.
    std::string copy;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '?') {
        copy.push_back('?');
        ++i;
      } else if (line[i] == '?') {
        copy.append(kPlaceholder);
      } else {
        copy.push_back(line[i]);
      }
    }
    // The last comma splits the line here, so "a,b,5" has the key "a,b" and INFO 5.
    const size_t comma = copy.rfind(',');
    if (comma == std::string::npos) continue;
    std::string key = copy.substr(0, comma);
    const std::string info = copy.substr(comma + 1);
    // The key must be longer than the marker. In "**,3" the first star is taken as the leading
    // marker and the second stays as key text.
    if (!m.empty() && key.size() > m.size() &&
        key.compare(key.size() - m.size(), m.size(), m) == 0) {
      key.erase(key.size() - m.size());
      closing = false;
    }
    std::string norm;
    bool first = true;
    // No token starts at position -1, so the first token never counts as glued to an earlier one.
    int64_t previous_end = -2;
    for (int more = first_token_tokenizer_o(t, tok, key.c_str()); more != 0;
         more = next_token_tokenizer_o(t, tok, key.c_str())) {
      const std::string text = token_text_of(tok);
      // char_end is the position of a token's last character, so a start one past it means no gap.
      // A wildcard token directly after "a" then gives "/a?" and not "/a/?".
      const bool glued = text.compare(0, ph, kPlaceholder) == 0 &&
                         static_cast<int64_t>(tok->char_start) == previous_end + 1;
      if (!(first && !leading) && !glued) norm.push_back('/');
      first = false;
      previous_end = tok->char_end;
      // The placeholder becomes the wildcard byte.
      std::string body;
      for (size_t i = 0; i < text.size();) {
        if (text.compare(i, ph, kPlaceholder) == 0) {
          body.push_back('?');
          i += ph;
        } else {
          body.push_back(text[i++]);
        }
      }
      append_token_text(&norm, body.data(), body.size());
    }
    if (closing) norm.push_back('/');
    // A key without tokens leaves just the closing "/" and is dropped. If the closing marker
    // removed that too, the empty key is written, and read_list skips it.
    if (norm != "/") out.emplace_back(norm, info);
  }
  free_token_tokenizer_o(t, tok, 0);
  return write_normalized(output, out);
}

// ---- token builders ----

namespace {

// A work file in the temporary folder, removed when done.
struct work_file {
  d_string* name = new_d_string(64);
  // Set only once the file exists, so the destructor unlinks nothing otherwise. Callers check it
  // before using path().
  bool made = false;
  work_file() {
    if (name != nullptr && make_temp_file(name, nullptr, nullptr) == 0) made = true;
  }
  ~work_file() {
    if (made) unlink(get_d_string(name));
    free_d_string(name);
  }
  const char* path() const { return get_d_string(name); }
};

fpat* with_tokenizer(fpat* p, tokenizer_o* t, case_semantic* cs, bool fold) {
  // The null test comes before the counts are raised, so a failed build leaves the tokenizer and
  // case semantic as they were.
  if (p == nullptr) return nullptr;
  if (t != nullptr) incref_tokenizer_o(t);
  if (cs != nullptr) ++cs->refcount;
  p->pattern_tokenizer = t;
  p->case_sem = cs;
  if (fold) p->case_folded = 1;
  return p;
}

fpat* token_dicnum(const char* list, tokenizer_o* t, case_semantic* cs, bool fold) {
  // The holder lives until the return, so the work file is still there while the builder reads it.
  work_file w;
  if (!w.made) {
    raise_unable("a work file in the temporary folder", __LINE__);
    return nullptr;
  }
  if (!normalize_entries_dicnum_fpat(w.path(), list, t, cs)) return nullptr;
  return with_tokenizer(build_dicnum_fpat(w.path(), 0, fold ? 1 : 0), t, cs, fold);
}

fpat* token_list(const char* list, tokenizer_o* t, case_semantic* cs, bool fold) {
  work_file w;
  if (!w.made) {
    raise_unable("a work file in the temporary folder", __LINE__);
    return nullptr;
  }
  if (!normalize_entries_fpat(w.path(), list, t, cs, "*")) return nullptr;
  // Expansion is on because the normalized keys carry their wildcards as "?".
  return with_tokenizer(build_dicnum_list_fpat(w.path(), 1, fold ? 1 : 0), t, cs, fold);
}

}  // namespace

fpat* build_token_dicnum_fpat(const char* list, tokenizer_o* t, case_semantic* cs, int) {
  return token_dicnum(list, t, cs, false);
}
fpat* build_token_dicnum_fpat_folded(const char* list, tokenizer_o* t, case_semantic* cs, int) {
  return token_dicnum(list, t, cs, true);
}
fpat* build_token_dicnum_fpat_fold(const char* list, tokenizer_o* t, case_semantic* cs, int,
                                   int fold) {
  return token_dicnum(list, t, cs, fold != 0);
}
fpat* build_token_list_fpat(const char* list, tokenizer_o* t, case_semantic* cs) {
  return token_list(list, t, cs, false);
}
fpat* build_token_list_fpat_folded(const char* list, tokenizer_o* t, case_semantic* cs) {
  return token_list(list, t, cs, true);
}
fpat* build_token_list_fpat_fold(const char* list, tokenizer_o* t, case_semantic* cs, int fold) {
  return token_list(list, t, cs, fold != 0);
}
