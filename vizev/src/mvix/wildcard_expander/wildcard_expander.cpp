/*
 * Turns a sorted, duplicate-free word list into an automaton and answers wildcard patterns from
 * it, while regular expressions bypass the automaton and scan dictionary terms one by one.
 * Building, reading and merging all end in wrap, which takes over the automaton, and release frees
 * it with the record. Saving and loading add one outer pair of words around the form that write
 * and read exchange, so load and save must change together, as must read and write. The two
 * regular-expression entry points share one scan and differ only in how a failure is reported.
 */
#include "mvix/wildcard_expander/wildcard_expander.h"

// Must precede pcre2.h: the header maps its generic names, such as pcre2_match, to the functions
// of this unit width, here the 8-bit ones that take char data.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>

#include "mvdt/tsort/tsort.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fso_dfs.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_union.h"
#include "mvfs/fso_wildcard.h"
#include "mvfs/fsobject.h"
#include "mvix/vix/vix_alph.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"

namespace {

// Supplies the second argument, so that the builder can be freed by a deleter that passes only the
// pointer.
void free_builder(dicnum_builder* b) { free_dicnum_builder(b, 0); }
using builder_own = std::unique_ptr<dicnum_builder, free_fn<free_builder>>;
using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// A private temporary file removed when the guard ends.
struct temp_guard {
  std::string path;
  ~temp_guard() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// The braces zero the record, so its owner is 0 and only a release with owner 0 has an effect.
vix_wildcard_expander* wrap(FSOBJECT* automaton, int32_t count) {
  auto* e = new vix_wildcard_expander{};
  e->refcount = count;
  e->automaton = automaton;
  return e;
}

}  // namespace

vix_wildcard_expander* build_vix_wildcard_expander(const char* word_file) {
  // Declared before the builder, so it is destroyed after it: the sorted file stays on disk as
  // long as the builder that was given its path.
  temp_guard sorted;
  {
    string_own name(new_d_string(64));
    FILE* fp = nullptr;
    if (!name || make_temp_file(name.get(), &fp, nullptr) != 0) {
      p_throw(MV_ERROR, "can't create a temporary file\n");
      return nullptr;
    }
    // Only the name is needed from here on: the sort is handed the path, not this stream.
    fclose_file(fp);
    sorted.path = get_d_string(name.get());
  }
  if (!t_sort(word_file, sorted.path.c_str(), TSORT_BYTES, 0, 1, 10000000)) return nullptr;
  builder_own b(new_dicnum_builder());
  if (!b) return nullptr;
  set_separator_dicnum_builder(b.get(), ',');
  set_limit_dicnum_builder(b.get(), 65536);
  set_mode_dicnum_builder(b.get(), 2);
  if (!set_file_dicnum_builder(b.get(), sorted.path.c_str())) return nullptr;
  AT_L13* built = run_dicnum_builder(b.get());
  if (built == nullptr) return nullptr;
  // The built automaton goes back to the builder's pool, and the builder dies on return, so the
  // expander keeps a copy of its own.
  AT_L13* own = copy_at_l13(built);
  release_at_l13_to_pool(b->pool, built);
  if (own == nullptr) return nullptr;
  FSOBJECT* f = at_l13_fso_wrap(own);
  if (f == nullptr) {
    free_at_l13(own, 0);
    return nullptr;
  }
  return wrap(f, 0);
}

uint32_t match_vix_wildcard_expander(std::vector<std::string>& list, const char* pattern,
                                     uint32_t max, const vix_wildcard_expander* e) {
  if (e == nullptr || e->automaton == nullptr) return 0;
  std::string lower(pattern);
  // Works byte by byte; the cast matters because tolower is undefined for negative char values
  // other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  string_own out(new_d_string(256));
  if (!out) return 0;
  expand_wildcard_fso(out.get(), lower.c_str(), e->automaton);
  const std::string text(get_d_string(out.get()), length_d_string(out.get()));
  uint32_t added = 0;
  size_t pos = 0;
  // The expansion is text with one word a line. For "cat\ncar\n" the pieces start at 0, 4 and 8;
  // the last is empty, so it is neither added nor counted, and 2 is returned. A last line without
  // a line end is still taken, since the end of the text then stands in for it.
  while (pos <= text.size() && added < max) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    if (nl > pos) {
      list.emplace_back(text, pos, nl - pos);
      ++added;
    }
    pos = nl + 1;
  }
  return added;
}

vix_wildcard_expander* union_vix_wildcard_expander(vix_wildcard_expander* a,
                                                   vix_wildcard_expander* b) {
  if (a == nullptr || b == nullptr) {
    // No copy is made: the caller gets the same object it passed in, with its count raised.
    vix_wildcard_expander* one = a != nullptr ? a : b;
    if (one != nullptr) ++one->refcount;
    return one;
  }
  FSOBJECT* u = unify_fso(a->automaton, b->automaton);
  if (u == nullptr) return nullptr;
  gmnm_fso(u, 1, nullptr, nullptr, nullptr);
  // When trimming fails, the union is still held here and must be freed; on success only the
  // trimmed result is kept.
  FSOBJECT* trimmed = trim_fso(u, 1);
  if (trimmed == nullptr) {
    free_fso(u);
    return nullptr;
  }
  return wrap(trimmed, 1);
}

void release_vix_wildcard_expander(vix_wildcard_expander* e, int32_t owner) {
  if (e == nullptr || owner != e->owner) return;
  // Counts 0 and 1 both free, so a freshly built expander goes at its first release; from count 2,
  // one release leaves 1 and the next frees.
  if (e->refcount < 2) {
    if (e->automaton != nullptr) free_fso(e->automaton);
    delete e;
    return;
  }
  --e->refcount;
}

int write_vix_wildcard_expander(FILE* file, const vix_wildcard_expander* e) {
  write_two_u32(file, VIX_EXPO_TYPE, VIX_EXPO_VERSION);
  return e->automaton->write(e->automaton, file) && flush_checked_file(file);
}

vix_wildcard_expander* read_vix_wildcard_expander(FILE* file) {
  uint32_t type = 0, version = 0;
  {
    // The automaton is read from the same stream right behind these two words, so the reader must
    // not consume more than it returns.
    stream_reader r = make_stream_reader(file);
    if (!sr_read_u32(&r, &type) || type != VIX_EXPO_TYPE) {
      P_THROWF(MV_ERROR, "Incorrect file type\n");
      return nullptr;
    }
    if (!sr_read_u32(&r, &version) || version != VIX_EXPO_VERSION) {
      P_THROWF(MV_ERROR, "Unknown version\n");
      return nullptr;
    }
  }
  FSOBJECT* f = read_fsobject(file);
  if (f == nullptr) return nullptr;
  // A word list has finitely many words: a cycle (damaged data) would make
  // every expansion endless.
  if (!is_acyclic_fso(f)) {
    free_fso(f);
    P_THROWF(MV_ERROR, "Incorrect file type\n");
    return nullptr;
  }
  return wrap(f, 1);
}

vix_wildcard_expander* load_vix_wildcard_expander(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  uint32_t lead = 0, type = 0;
  stream_reader r = make_stream_reader(f.get());
  // The type stands in the file twice: this takes the first two words, and
  // read_vix_wildcard_expander expects the second copy as its own first word.
  if (!sr_read_u32(&r, &lead) || !sr_read_u32(&r, &type) || type != VIX_EXPO_TYPE) {
    P_THROWF(MV_ERROR, "Unknown file type in %s.\n", path);
    return nullptr;
  }
  return read_vix_wildcard_expander(f.get());
}

int save_vix_wildcard_expander(const char* path, const vix_wildcard_expander* e) {
  checked_save out(path);
  bool ok = out.stream() != nullptr;
  if (ok) {
    write_two_u32(out.stream(), 1, VIX_EXPO_TYPE);
    // The commit is reached only after a complete write; a stream that did not open, a failed
    // write and a failed commit all end in the one message below.
    ok = write_vix_wildcard_expander(out.stream(), e) && out.commit();
  }
  if (!ok) {
    P_THROWF(MV_ERROR, "Unable to write %s.\n", path);
    return 0;
  }
  return 1;
}

uint32_t try_expand_regex_vix(std::vector<std::string>& list, const char* expression, uint32_t max,
                              const vix_alph* const* dicts, uint32_t nb_dicts, std::string* error) {
  error->clear();
  if (max == 0) max = VIX_REGEX_DEFAULT_MAX;
  int code = 0;
  PCRE2_SIZE offset = 0;
  // No options are set: matching is case-sensitive, unlike the wildcard path, and "." takes one
  // byte, so a two-byte UTF-8 letter needs two, unless the expression itself switches modes.
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> re(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED, 0, &code,
                    &offset, nullptr),
      pcre2_code_free);
  if (!re) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    *error = std::string("Invalid regular expression: ") + reinterpret_cast<char*>(message);
    return 0;
  }
  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> mc(
      pcre2_match_context_create(nullptr), pcre2_match_context_free);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(re.get(), nullptr), pcre2_match_data_free);
  if (!mc || !md) return 0;
  pcre2_set_match_limit(mc.get(), VIX_REGEX_MATCH_LIMIT);
  pcre2_set_depth_limit(mc.get(), VIX_REGEX_DEPTH_LIMIT);
  const auto start = std::chrono::steady_clock::now();
  // Matches are gathered here first, so that a failure late in the scan leaves the caller's list
  // untouched.
  std::vector<std::string> found;
  uint32_t tested = 0;
  for (uint32_t d = 0; d < nb_dicts && found.size() < max; ++d) {
    for (uint32_t id = 0; id < dicts[d]->nb_terms && found.size() < max; ++id) {
      const char* t = get_term_vix_alph(dicts[d], id);
      if (t == nullptr) continue;
      const int rc = pcre2_match(re.get(), reinterpret_cast<PCRE2_SPTR>(t), PCRE2_ZERO_TERMINATED,
                                 0, 0, md.get(), mc.get());
      // The clock is read only at every 1024th tested term, to keep its cost low; a scan of 1000
      // terms is therefore bounded by the per-term limits alone.
      const bool too_long =
          (++tested & 1023) == 0 &&
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
              VIX_REGEX_TIME_BUDGET;
      // PCRE2 reports no match as -1 and errors, including an exceeded match or depth limit, as
      // lower values, so one costly term ends the whole expansion.
      if (rc < PCRE2_ERROR_NOMATCH || too_long) {
        *error = "Regular expression expansion too costly";
        return 0;
      }
      if (rc >= 0) found.emplace_back(t);
    }
  }
  // Moving empties the strings but not the vector, so its size is still the number added.
  for (auto& w : found) list.push_back(std::move(w));
  return static_cast<uint32_t>(found.size());
}

// A return of 0 can mean no match or a failure; the error text, emptied at the start of each call,
// tells them apart.
uint32_t expand_regex_vix(std::vector<std::string>& list, const char* expression, uint32_t max,
                          const vix_alph* const* dicts, uint32_t nb_dicts) {
  std::string error;
  const uint32_t found = try_expand_regex_vix(list, expression, max, dicts, nb_dicts, &error);
  if (!error.empty()) P_THROWF(MV_ERROR, "%s\n", error.c_str());
  return found;
}
