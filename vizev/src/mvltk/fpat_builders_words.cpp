// Word-dictionary matchers: dictionary-mode pattern matchers whose entries
// are words joined by "/", each entry's number naming its class text.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvltk/fpat.h"
#include "mvltk/fpat_build_entries.h"
#include "mvltk/fpat_builders.h"
#include "mvltk/key_info_table.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// One kept line of the list: key is the entry after unescaping, folding and, in the word form,
// joining with "/"; info is the text after the comma as it stands, neither unescaped nor lowered.
struct word_entry {
  std::string key, info;
};

void raise_line(const char* format, const std::string& line) {
  std::string m(format);
  const size_t at = m.find("%s");
  if (at != std::string::npos) m.replace(at, 2, line);
  p_throw(0, m.c_str());
}

// KEY of a line: a "\" is dropped and the byte after it taken unchanged;
// the first unescaped "," ends KEY. Returns the position of that comma, or
// npos when the line has none.
size_t read_key(const std::string& line, bool fold, std::string* key) {
  // For the line a\,b,X the "\" at 1 is dropped, the "," at 2 is kept and the "," at 4 ends the
  // key: key becomes "a,b", the result is 4 and the class text starts at 5.
  key->clear();
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ',') return i;
    if (c == '\\') {
      // A "\" that is the last byte has nothing to escape: it is dropped and the line counts as
      // one without a comma.
      if (++i == line.size()) break;
      c = line[i];
    }
    if (fold && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key->push_back(c);
  }
  return std::string::npos;
}

// Blanks and tabs become "/"; leading and trailing "/" go, runs of "/"
// become one.
std::string words_key(const std::string& key) {
  // " new  york/" becomes "new/york": the leading blank finds out empty, the second inner blank
  // finds a "/" already at the end, and the closing loop removes the last "/". A key of blanks
  // alone comes out empty.
  std::string out;
  for (char c : key) {
    if (c == ' ' || c == '\t') c = '/';
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool read_all_lines(const char* path, std::vector<std::string>* lines) {
  if (!read_lines_fpat(path, "build_class_fpat_from_words", lines)) return false;
  // Empty lines go here, so the word form does not refuse a whole list because one of them has no
  // comma.
  std::erase_if(*lines, [](const std::string& l) { return l.empty(); });
  return true;
}

// The numbering transducer of the keys (each key's number its rank).
FSOBJECT* numbered_keys(const std::vector<std::string>& keys) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(static_cast<uint32_t>(keys.size()) + 16);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L13*>(f->underlying);
  // State 0 has to exist before the first key is added, since each path grows from it.
  add_state_atl13(a);
  for (const std::string& k : keys) add_path_tree_atl13(a, 0, k.c_str(), AT_L13_WORD_TYPE);
  // The keys went straight into the AT_L13, so the wrapper's own counts are brought up to date
  // before gmnm_fso and trim_fso work on it.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  gmnm_fso(f, 1, nullptr, nullptr, nullptr);
  FSOBJECT* t = trim_fso(f, 0);
  free_fso(f);
  if (t == nullptr) return nullptr;
  TR_D143* d = order_fso_tr_d143(t, nullptr, 0);
  free_fso(t);
  if (d == nullptr) return nullptr;
  FSOBJECT* w = tr_d143_fso_wrap(d);
  // Without a wrapper nothing else holds d, so it is freed here.
  if (w == nullptr) free_tr_d143(d, 0);
  return w;
}

// The class text of every entry under its key's number (a key listed
// twice keeps its later text).
key_info_table* class_table(const std::vector<word_entry>& entries, const TR_D143* d) {
  auto* table = new_key_info_table();
  if (table == nullptr) return nullptr;
  table->coded = 0;
  std::vector<uint32_t> offsets;
  int64_t largest = -1;
  for (const word_entry& e : entries) {
    uint32_t final_value = 0;
    const uint32_t n = lookup_tr_d143(&final_value, e.key.c_str(), d);
    // A key that the transducer does not hold, or that ends at a state which is not final, has no
    // number to file its text under.
    if (n == MV_NONE || final_value == 0) continue;
    // Numbers follow the keys' rank, not the list order, so the table may grow by several places
    // at once; new places hold 0 until their entry comes.
    if (n >= offsets.size()) offsets.resize(n + 1, 0);
    // With "city" under number 1 and then "river" under number 0, text is "city\0river\0",
    // offsets[1] is 0 and offsets[0] is 5. A repeated key moves its offset to the later text; the
    // earlier text stays in the buffer without an offset.
    offsets[n] = static_cast<uint32_t>(table->text.size());
    table->text += e.info;
    table->text.push_back('\0');
    largest = std::max<int64_t>(largest, n);
  }
  // When no entry was filed, largest is still -1 and the table gets no offsets.
  offsets.resize(static_cast<size_t>(largest + 1));
  table->offsets = std::move(offsets);
  return table;
}

// A dictionary-mode matcher over the wrapped TR_D143 w (one reference
// taken) and table (taken over), holding the tokenizer and case semantics
// (one reference each, when given).
fpat* class_fpat(FSOBJECT* w, key_info_table* table, tokenizer_o* tokenizer, case_semantic* cs,
                 bool fold) {
  fpat* p = new_fpat();
  if (p == nullptr) {
    // The table was handed over with the call and is freed on failure too; w is left to the
    // caller.
    free_key_info_table(table, 0);
    return nullptr;
  }
  ++w->refcount;
  p->match_fso = w;
  p->dictionary_mode = 1;
  ++table->refcount;
  p->type_table = table;
  if (tokenizer != nullptr) incref_tokenizer_o(tokenizer);
  p->pattern_tokenizer = tokenizer;
  if (cs != nullptr) ++cs->refcount;
  p->case_sem = cs;
  if (fold) p->case_folded = 1;
  // Runs last, when the automaton, the table, the tokenizer and the case semantics are in place.
  finish_fpat(p);
  return p;
}

fpat* class_fpat_of_entries(const std::vector<word_entry>& entries, tokenizer_o* tokenizer,
                            case_semantic* cs, bool fold, bool sorted) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const word_entry& e : entries) keys.push_back(e.key);
  // Only this copy of the keys is sorted. The entries keep the list order, on which class_table
  // relies to let the last line of a repeated key win.
  if (sorted) std::sort(keys.begin(), keys.end());
  FSOBJECT* w = numbered_keys(keys);
  if (w == nullptr) return nullptr;
  key_info_table* table = class_table(entries, static_cast<const TR_D143*>(w->underlying));
  fpat* p = table != nullptr ? class_fpat(w, table, tokenizer, cs, fold) : nullptr;
  // class_fpat disposes of the table when it fails but not of w, so w is freed here, as it is when
  // the table could not be built.
  if (p == nullptr) free_fso(w);
  return p;
}

}  // namespace

fpat* new_class_fpat_from_fso(FSOBJECT* automaton, const char* info_path, tokenizer_o* tokenizer,
                              case_semantic* cs, int compression) {
  return new_class_fpat_from_fso_fold(automaton, info_path, tokenizer, cs, compression, 0);
}

fpat* new_class_fpat_from_fso_folded(FSOBJECT* automaton, const char* info_path,
                                     tokenizer_o* tokenizer, case_semantic* cs, int compression) {
  return new_class_fpat_from_fso_fold(automaton, info_path, tokenizer, cs, compression, 1);
}

fpat* new_class_fpat_from_fso_fold(FSOBJECT* automaton, const char* info_path,
                                   tokenizer_o* tokenizer, case_semantic* cs, int compression,
                                   int fold) {
  if (automaton == nullptr) return nullptr;
  FSOBJECT* source = automaton;
  if (fold) {
    // Lowered into a word automaton; the input is released.
    FSOBJECT* copy = new_at_l13_fso_with_capacity(automaton->nb_states + 16);
    if (copy == nullptr) return nullptr;
    fso_tolower(copy, automaton);
    free_fso(automaton);
    source = copy;
  }
  // w: the transducer the matcher will hold; `made` when it is new (else
  // the caller's, which keeps its own reference).
  FSOBJECT* w = nullptr;
  bool made = false;
  // A TR_D143 is used as it is. After folding, source is the AT_L13 copy made above and takes the
  // next branch.
  if (source->type == FSO_TR_D143 && !fold) {
    w = source;
  } else if (source->type == FSO_AT_L13 || source->type == FSO_TR_L143) {
    TR_D143* d = source->type == FSO_TR_L143
                     ? tr_l143_to_tr_d143(static_cast<TR_L143*>(source->underlying), nullptr, 0)
                     : order_fso_tr_d143(source, nullptr, 0);
    w = d != nullptr ? tr_d143_fso_wrap(d) : nullptr;
    if (w == nullptr && d != nullptr) free_tr_d143(d, 0);
    made = w != nullptr;
  }
  // In the folded form source is the private copy, no longer needed once converted; otherwise it
  // belongs to the caller and stays.
  if (fold) free_fso(source);
  // Both an unsupported kind and a failed conversion end here, with the same message.
  if (w == nullptr) {
    p_throw(0, "Incorrect transducer type after optimization");
    return nullptr;
  }
  // Folded keys name their classes whatever the case of the info list.
  key_info_table* table = build_text_key_info_table(
      info_path, static_cast<const TR_D143*>(w->underlying), 0, compression, fold ? 1 : 0);
  fpat* p = table != nullptr ? class_fpat(w, table, tokenizer, cs, fold != 0) : nullptr;
  // A transducer made here is freed on failure; one that came from the caller is not touched.
  if (p == nullptr && made) free_fso(w);
  return p;
}

fpat* build_class_fpat_from_words(const char* path, tokenizer_o* tokenizer, case_semantic* cs, int,
                                  int, int fold) {
  std::vector<std::string> lines;
  if (!read_all_lines(path, &lines)) return nullptr;
  std::vector<word_entry> entries;
  std::string key, last;
  for (const std::string& line : lines) {
    const size_t comma = read_key(line, fold != 0, &key);
    if (comma == std::string::npos) {
      raise_line("data format wrong [%s]\n", line);
      return nullptr;
    }
    std::string k = words_key(key);
    if (k.empty()) {
      // An empty entry would match at every word: reported and left out.
      raise_line("data wrong [%s]\n", line);
      continue;
    }
    // Only neighbours are compared. For "a b,X", "a  b,Y", "c,Z", "a b,W" the second line is
    // skipped, but the fourth is kept and class_table then files W over X for a/b.
    if (k == last) continue;
    last = k;
    entries.push_back({std::move(k), line.substr(comma + 1)});
  }
  return class_fpat_of_entries(entries, tokenizer, cs, fold != 0, false);
}

fpat* build_class_fpat_sorted(const char* path, tokenizer_o* tokenizer, case_semantic* cs, int, int,
                              int fold) {
  std::vector<std::string> lines;
  if (!read_all_lines(path, &lines)) return nullptr;
  std::vector<word_entry> entries;
  std::string key;
  for (const std::string& line : lines) {
    const size_t comma = read_key(line, fold != 0, &key);
    // Unlike the word form, this one drops an empty key without a message, and below gives a line
    // without a comma an empty class text. Blanks inside a key stay blanks.
    if (key.empty()) continue;
    entries.push_back({key, comma == std::string::npos ? std::string() : line.substr(comma + 1)});
  }
  return class_fpat_of_entries(entries, tokenizer, cs, fold != 0, true);
}

fpat* build_class_fpat_from_list(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                                 int compression, int sorted, int dictionary_option) {
  return sorted
             ? build_class_fpat_sorted(path, tokenizer, cs, compression, dictionary_option, 0)
             : build_class_fpat_from_words(path, tokenizer, cs, compression, dictionary_option, 0);
}

fpat* build_class_fpat_from_list_folded(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                                        int compression, int sorted, int dictionary_option) {
  return sorted
             ? build_class_fpat_sorted(path, tokenizer, cs, compression, dictionary_option, 1)
             : build_class_fpat_from_words(path, tokenizer, cs, compression, dictionary_option, 1);
}
