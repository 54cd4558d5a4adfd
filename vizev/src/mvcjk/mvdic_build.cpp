// Compiling dictionaries, templates and regular expressions into the data
// of the dictionary-and-template tokenizer and segmenter.
#include "mvcjk/mvdic_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "mvcjk/c_mdic.h"
#include "mvcjk/cjk_work.h"
#include "mvcjk/mvdic_seg.h"
#include "mvcjk/mvdic_tkzo.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvdt/hash_string.h"
#include "mvdt/tsort/tsort.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvltk/treg.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

constexpr uint64_t kSortRun = 10000000;
constexpr uint32_t kChunkLines = 65536;

struct fso_del {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_del>;
struct str_del {
  void operator()(d_string* s) const { free_d_string(s); }
};

// The information numbering: strings in number order and their index.
struct numbering {
  // The position of a string in infos is its number, and index maps the string back to that
  // number, so the two must grow together. Numbering "N", "V", "N" in turn gives 0, 1, 0. The
  // struct frees neither pointer; the build functions do.
  d_strings* infos;
  hash_string* index;
  uint32_t number(const char* info) {
    uint32_t n = find_hash_string(info, index);
    // MV_NONE means the string is not indexed yet. The new number is read from the count before
    // the string is appended, which makes it the index of the new entry.
    if (n != MV_NONE) return n;
    n = count_d_strings(infos);
    add_d_strings(infos, info);
    add_hash_string(index, info, n);
    return n;
  }
};

// Splits a line at its last comma. False when it has none.
bool split_last_comma(const char* line, std::string* key, std::string* info) {
  // Searching from the right lets a key hold commas: "a,b,N" gives key "a,b" and info "N". A line
  // ending in a comma gives an empty info and still counts as split.
  const char* comma = std::strrchr(line, ',');
  if (comma == nullptr) return false;
  key->assign(line, static_cast<size_t>(comma - line));
  info->assign(comma + 1);
  return true;
}

// The comma written here must match the separator words_automaton passes to its builder, and the
// dedupe pass cuts these lines again with split_last_comma.
bool write_line(FILE* f, const std::string& key, uint32_t number) {
  return std::fprintf(f, "%s,%u\n", key.c_str(), number) > 0;
}

// Steps 2 to 6: the combined key lists. Returns the path of the file to build
// the word automaton from, or "" after a raise.
std::string combine(const char* dictionary, const char* templates, const cjk_work_dir& dir,
                    numbering* num, bool number_single, bool dedupe) {
  const std::string sorted = dir.file("mvdic.sort.txt");
  const std::string combined = dir.file("mvdic.combined.txt");
  // The merge below compares a key only with the one before it, so it relies on the sort to bring
  // the lines of one word together.
  if (dictionary != nullptr && !t_sort(dictionary, sorted.c_str(), TSORT_BYTES, 0, 1, kSortRun))
    return "";
  file_own out(std::fopen(combined.c_str(), "wb"));
  if (!out) {
    P_THROWF(0, "can't open mvdic.combined.txt");
    return "";
  }
  std::unique_ptr<d_string, str_del> line(new_d_string(1024));
  if (!line) return "";
  std::string key, info, word, collected;
  bool have_word = false;
  // A word can be written only once its last line has been seen, so this runs when the key changes
  // and once more after the loop for the final word.
  auto flush_word = [&]() {
    if (have_word) write_line(out.get(), word, num->number(collected.c_str()));
  };
  if (dictionary != nullptr) {
    file_own in(std::fopen(sorted.c_str(), "rb"));
    while (in && fgets_d_string(line.get(), in.get())) {
      const char* text = get_d_string(line.get());
      if (*text == '\0') continue;
      if (!split_last_comma(text, &key, &info)) {
        P_THROWF(0, "can't parse the line in dictionary: %s\n", text);
        continue;
      }
      // Gives each info a number of its own besides the joined string. For "cat,N" and "cat,V" on
      // an empty numbering, N gets 0, V gets 1 and "N,V" gets 2, so "cat,2" is written. Without
      // the flag only "N,V" is numbered and the line is "cat,0".
      if (number_single) num->number(info.c_str());
      // have_word is tested as well because a line such as ",X" has an empty key, which would
      // otherwise match the initial empty word.
      if (have_word && key == word) {
        collected += ",";
        collected += info;
        continue;
      }
      flush_word();
      word = key;
      collected = info;
      have_word = true;
    }
    flush_word();
  }
  if (templates != nullptr) {
    file_own in(std::fopen(templates, "rb"));
    // An unreadable template file is reported, and the build goes on with the dictionary words
    // alone.
    if (!in) P_THROWF(0, "%s: cannot open file\n", templates);
    while (in && fgets_d_string(line.get(), in.get())) {
      const char* text = get_d_string(line.get());
      if (*text == '\0') continue;
      if (!split_last_comma(text, &key, &info)) {
        P_THROWF(0, "can't parse the line in template: %s\n", text);
        continue;
      }
      // Templates are neither sorted nor joined: a key that occurs twice yields two lines here, in
      // file order.
      write_line(out.get(), key, num->number(info.c_str()));
    }
  }
  // The stream has to be closed before the file is reopened for reading, or buffered lines could
  // be missing. release() hands it over so that file_own does not close it a second time.
  if (!close_checked_file(out.release())) {
    P_THROWF(0, "can't open mvdic.combined.txt");
    return "";
  }
  if (!dedupe) return combined;
  const std::string unique = dir.file("mvdic.combined.sort.txt");
  file_own in(std::fopen(combined.c_str(), "rb"));
  file_own u(std::fopen(unique.c_str(), "wb"));
  if (!in || !u) {
    P_THROWF(0, "can't open mvdic.combined.txt");
    return "";
  }
  std::unordered_set<std::string> seen;
  while (fgets_d_string(line.get(), in.get())) {
    const char* text = get_d_string(line.get());
    // The first line of a key wins. Dictionary words were written before the templates, so a word
    // beats a template with the same text, and an earlier template beats a later one. The line is
    // copied whole, with its number unchanged.
    if (!split_last_comma(text, &key, &info) || !seen.insert(key).second) continue;
    std::fprintf(u.get(), "%s\n", text);
  }
  if (!close_checked_file(u.release())) {
    P_THROWF(0, "can't open mvdic.combined.txt");
    return "";
  }
  return unique;
}

FSOBJECT* words_automaton(const std::string& path) {
  file_own in(std::fopen(path.c_str(), "rb"));
  if (!in) return nullptr;
  AT_L13* aut = build_at_l13_from_lines(in.get(), ',', kChunkLines, 0);
  if (aut == nullptr) return nullptr;
  FSOBJECT* f = at_l13_fso_wrap(aut);
  // The wrapper takes over the automaton only when it was made, so on failure the bare automaton
  // is freed here.
  if (f == nullptr) free_at_l13(aut, 0);
  return f;
}

// Minimizes and trims in place.
void tidy(FSOBJECT* f) {
  gmnm_fso(f, 1, nullptr, nullptr, nullptr);
  trim_fso(f, 1);
}

// Both arguments are used up: they are freed after a union, or one is returned as it is when the
// other is null. Callers must keep only the result. Null counts as an empty automaton, which lets
// the expression loop start from null.
FSOBJECT* unite(FSOBJECT* a, FSOBJECT* b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  FSOBJECT* u = unify_fso(a, b);
  free_fso(a);
  free_fso(b);
  if (u != nullptr) tidy(u);
  return u;
}

// Step 8: the expressions' automaton (null when there is none).
FSOBJECT* expressions_automaton(const char* expressions, numbering* num) {
  // Null also comes back when the file cannot be opened or no line compiles; compile then carries
  // on with the words alone.
  if (expressions == nullptr) return nullptr;
  file_own in(std::fopen(expressions, "rb"));
  if (!in) {
    P_THROWF(0, "%s: cannot open file\n", expressions);
    return nullptr;
  }
  std::unique_ptr<d_string, str_del> line(new_d_string(1024));
  if (!line) return nullptr;
  FSOBJECT* all = nullptr;
  std::string expr, info;
  while (fgets_d_string(line.get(), in.get())) {
    const char* text = get_d_string(line.get());
    if (*text == '\0') continue;
    if (!split_last_comma(text, &expr, &info)) {
      P_THROWF(0, "can't parse the line in regex: %s\n", text);
      continue;
    }
    FSOBJECT* f = regex_to_fsobject(expr.c_str(), nullptr, nullptr, nullptr);
    if (f == nullptr) {
      // Reported and skipped: a bad line must not end the process.
      P_THROWF(0, "regex error: %s", text);
      continue;
    }
    // State type 0 means not accepting, so the stored value is the number plus one: info number 0
    // becomes type 1.
    const uint32_t value = num->number(info.c_str()) + 1;
    auto* aut = static_cast<AT_L13*>(f->underlying);
    // Each accepting state of this expression gets the same value. This has to happen before the
    // union, because afterwards the states could no longer be told apart by expression.
    for (uint32_t s = 0; s < aut->nb_states; ++s)
      if (aut->state[s]->type != 0) aut->state[s]->type = value;
    all = unite(all, f);
  }
  return all;
}

// Steps 2 to 9 over the numbering. Null after a raise.
FSOBJECT* compile(const char* dictionary, const char* templates, const char* expressions,
                  const char* working_directory, numbering* num, bool number_single, bool dedupe,
                  FSOBJECT* base) {
  // The directory object must outlive words_automaton, which reads the combined file inside it.
  cjk_work_dir dir(working_directory);
  if (!dir.ok()) {
    P_THROWF(0, "can't open mvdic.combined.txt");
    return nullptr;
  }
  const std::string lines = combine(dictionary, templates, dir, num, number_single, dedupe);
  if (lines.empty()) return nullptr;
  FSOBJECT* words = words_automaton(lines);
  if (words == nullptr) return nullptr;
  // combine has already run, so infos first met in the expressions get numbers after those of the
  // words. An info shared with a word reuses its number.
  FSOBJECT* result = unite(words, expressions_automaton(expressions, num));
  if (base != nullptr) result = unite(result, base);
  return result;
}

mvdic_seg_data* build_seg(const char* dictionary, const char* templates, const char* expressions,
                          const mvdic_seg_data* base, FSOBJECT* base_dic,
                          const char* ascii_tokenizer, const char* working_directory) {
  mvdic_seg_data* d = new_mvdic_seg_data();
  if (d == nullptr) return nullptr;
  d->infos = new_d_strings(100);
  hash_string* index = new_hash_string(100, 1);
  numbering num{d->infos, index};
  if (d->infos == nullptr || index == nullptr) {
    free_hash_string(index);
    free_mvdic_seg_data(d);
    free_fso(base_dic);
    return nullptr;
  }
  // Base strings are numbered first and in their own order, so string i gets number i again as
  // long as none repeats. The values already stored in base_dic then still refer to the right
  // strings, and new infos follow after them.
  if (base != nullptr)
    for (uint32_t i = 0; i < count_d_strings(base->infos); ++i)
      num.number(get_d_strings(nullptr, base->infos, i));
  // Repeated keys are dropped only when there is no base, and single infos of multi-line words get
  // no numbers of their own.
  d->dic = compile(dictionary, templates, expressions, working_directory, &num, false,
                   base == nullptr, base_dic);
  // The index serves only to number strings during the build; the segmenter data keeps just the
  // list.
  free_hash_string(index);
  if (d->dic != nullptr) {
    ref_take(d->dic->refcount);
    d->ascii = ascii_tokenizer != nullptr ? load_tokenizer_o(ascii_tokenizer) : nullptr;
  }
  // The ASCII tokenizer is required: a null path fails the build just as a file that does not load
  // does.
  if (d->dic == nullptr || d->ascii == nullptr) {
    free_mvdic_seg_data(d);
    return nullptr;
  }
  incref_tokenizer_o(d->ascii);
  d->nb_infos = count_d_strings(d->infos);
  d->split = 0;
  return d;
}

}  // namespace

mvdic_tkzo_data* build_mvdic_tkzo_data(const char* dictionary, const char* templates,
                                       const char* expressions, const char* working_directory) {
  owner_ptr<mvdic_tkzo_data, free_mvdic_tkzo_data> d(new_mvdic_tkzo_data());
  if (!d) return nullptr;
  d->infos = new_d_strings(100);
  // This large table serves the build only and is replaced below by one sized to the final count.
  d->index = new_hash_string(1000000, 1);
  if (d->infos == nullptr || d->index == nullptr) return nullptr;
  numbering num{d->infos, d->index};
  d->dic =
      compile(dictionary, templates, expressions, working_directory, &num, true, true, nullptr);
  if (d->dic == nullptr) return nullptr;
  ref_take(d->dic->refcount);
  d->nb_infos = count_d_strings(d->infos);
  // The stored index is sized by its entries: readers refuse a table whose
  // buckets far outnumber them.
  hash_string* compact = new_hash_string(std::max<uint32_t>(100, 2 * d->nb_infos), 1);
  if (compact == nullptr) return nullptr;
  // Re-adding the strings by position keeps their numbers, so the automaton values stay valid.
  // With 30 infos the table is created with size 100, with 1000 infos with size 2000.
  for (uint32_t i = 0; i < d->nb_infos; ++i)
    add_hash_string(compact, get_d_strings(nullptr, d->infos, i), i);
  // num still points at the old table, so nothing may be numbered after this.
  free_hash_string(d->index);
  d->index = compact;
  return d.release();
}

mvdic_seg_data* build_u_tokenizer_mvdic_new(const char* dictionary, const char* templates,
                                            const char* expressions, const char* ascii_tokenizer,
                                            const char* working_directory) {
  return build_seg(dictionary, templates, expressions, nullptr, nullptr, ascii_tokenizer,
                   working_directory);
}

mvdic_seg_data* build_u_tokenizer_mvdic(const char* dictionary, const char* templates,
                                        const char* expressions, const char* base_segmenter,
                                        const char* ascii_tokenizer,
                                        const char* working_directory) {
  if (base_segmenter == nullptr)
    return build_u_tokenizer_mvdic_new(dictionary, templates, expressions, ascii_tokenizer,
                                       working_directory);
  // base must stay alive until build_seg returns, since bd points into it and its strings are read
  // there.
  u_tokenizer_own base(load_u_tokenizer_o(base_segmenter));
  if (!base) return nullptr;
  mvdic_seg_data* bd = mvdic_seg_data_of(base.get());
  if (bd == nullptr) {
    P_THROWF(0, "%s: incorrect file type\n", base_segmenter);
    return nullptr;
  }
  // The base keeps its automaton; the union works on a copy of it.
  FSOBJECT* base_dic = trim_fso(bd->dic, 0);
  // The copy is needed because unite frees both of its inputs, which would otherwise destroy the
  // automaton base still holds.
  if (base_dic == nullptr) return nullptr;
  return build_seg(dictionary, templates, expressions, bd, base_dic, ascii_tokenizer,
                   working_directory);
}
