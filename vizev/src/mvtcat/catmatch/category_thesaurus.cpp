/*
 * Compiles a thesaurus text file into a matcher plus a table of category lists, and saves, loads
 * and queries that pair. The build runs in stages: lines become "term,category id" pairs in a work
 * file, a sort brings equal terms together, each distinct id list becomes one table row, and the
 * matcher is built from "term,list id" lines. List ids and table rows must stay in step, because
 * categories_of_type_category_thesaurus turns a match type straight into a row number. Query files
 * are read separately, but their names are decoded the same way.
 */
#include "mvtcat/catmatch/category_thesaurus.h"

#include <cstdlib>
#include <memory>

#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvdt/tsort/tsort.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int2.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/catmatch_files.h"

namespace {

// Passes the record's own owner, so the owner check in free_category_thesaurus holds and early
// returns release whatever the record has so far.
struct thesaurus_free {
  void operator()(category_thesaurus* t) const { free_category_thesaurus(t, t->owner); }
};
using thesaurus_own = std::unique_ptr<category_thesaurus, thesaurus_free>;

// The name before the first colon with every "__MV_COLON__" made a colon;
// false when the line has no colon.
bool decode_name(const std::string& line, std::string* name, size_t* colon) {
  *colon = line.find(':');
  // The position refers to the undecoded line, since callers use it to find the text after the
  // name. "A__MV_COLON__B:x" gives the name "A:B" and position 14. The placeholder has no colon in
  // it, so searching before decoding finds the real separator.
  if (*colon == std::string::npos) return false;
  const std::string raw = line.substr(0, *colon);
  static const std::string kColon = "__MV_COLON__";
  name->clear();
  for (size_t i = 0; i < raw.size();) {
    if (raw.compare(i, kColon.size(), kColon) == 0) {
      name->push_back(':');
      i += kColon.size();
    } else {
      name->push_back(raw[i++]);
    }
  }
  return true;
}

}  // namespace

category_thesaurus* new_category_thesaurus() {
  // The zeroed record has a count of 0, which free_category_thesaurus treats like 1, so a holder
  // that never raised the count can still free it.
  return static_cast<category_thesaurus*>(mem_calloc(sizeof(category_thesaurus)));
}

void free_category_thesaurus(category_thesaurus* t, int32_t owner) {
  if (t == nullptr || t->owner != owner) return;
  if (t->refcount > 1) {
    --t->refcount;
    return;
  }
  // The matcher can be null here when read_category_thesaurus gives up on a half-filled record.
  if (t->matcher != nullptr) free_fpat(t->matcher, owner);
  release_static_d_int2(t->lists, owner);
  mem_free(t);
}

category_thesaurus* build_category_thesaurus_mcatrules(const char* thesaurus_file,
                                                       const hash_string* names,
                                                       tokenizer_o* tokenizer, case_semantic* cs) {
  std::vector<std::string> lines;
  {
    // This open only checks that the file can be read, so that the message below is raised; the
    // lines are read by the call after the block.
    file_own f(thesaurus_file != nullptr ? fopen(thesaurus_file, "rb") : nullptr);
    if (!f) {
      P_THROWF(MV_ERROR, "Unable to open %s.", thesaurus_file != nullptr ? thesaurus_file : "");
      return nullptr;
    }
  }
  if (!catmatch::read_lines(thesaurus_file, "build_category_thesaurus_mcatrules", &lines))
    return nullptr;
  catmatch::work_dir dir;
  if (!dir.ok()) return nullptr;
  std::vector<std::string> th2;
  for (const std::string& line : lines) {
    std::string name;
    size_t colon = 0;
    if (!decode_name(line, &name, &colon)) continue;
    const uint32_t id = find_hash_string(name.c_str(), names);
    // Lines for names that are not in the category table are dropped whole.
    if (id == MV_NONE) continue;
    size_t start = colon + 1;
    // Emits one pair per comma-separated term: "Fruit:apple, pear" with id 7 gives "apple,7" and
    // "pear,7".
    for (;;) {
      const size_t comma = line.find(',', start);
      std::string term = line.substr(start, comma == std::string::npos ? comma : comma - start);
      // For a term of blanks only, the search returns npos and the erase empties it. Such empty
      // terms go through the sort and are left out when th4 is filled.
      term.erase(0, term.find_first_not_of(' '));
      th2.push_back(term + "," + std::to_string(id));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  const std::string p2 = dir.file("th2"), p3 = dir.file("th3"), p4 = dir.file("th4");
  if (!catmatch::write_lines(p2.c_str(), "build_category_thesaurus_mcatrules", th2) || th2.empty())
    return nullptr;
  // The grouping below compares each term only with the one before it, so equal terms must be
  // adjacent.
  if (t_sort(p2.c_str(), p3.c_str(), TSORT_BYTES, 0, 1, 10000000) != 1) return nullptr;
  std::vector<std::string> sorted, th4;
  if (!catmatch::read_lines(p3.c_str(), "build_category_thesaurus_mcatrules", &sorted))
    return nullptr;
  hash_lset_own seen(new_hash_lset(1000, 10000));
  static_d_int2* table = new_static_d_int2_builder(100);
  if (!seen || table == nullptr) {
    release_static_d_int2(table, 0);
    return nullptr;
  }
  std::string current;
  std::vector<uint32_t> ids;
  bool open = false, ok = true;
  auto flush = [&]() {
    if (!open || !ok) return;
    ids.push_back(MV_END);
    // A list not seen before gets the old count as its index, so comparing the two tells a new
    // list from a shared one. Only a new list adds a row, which keeps row i equal to list id i. If
    // the first two terms both have categories 4 and 9, the first adds row 0 and the second reuses
    // list 0.
    const uint32_t before = seen->count;
    const uint32_t list = find_hash_lset(seen.get(), ids.data());
    ok = list != MV_NONE;
    if (ok && list == before)
      ok = add_row_static_d_int2(table, reinterpret_cast<const int32_t*>(ids.data()),
                                 static_cast<uint32_t>(ids.size())) != 0;
    if (ok && !current.empty()) th4.push_back(current + "," + std::to_string(list));
    ids.clear();
  };
  for (const std::string& line : sorted) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string term = line.substr(0, comma);
    // The open flag matters for the first line: an empty term equals the initial value of current
    // and would otherwise not start a group.
    if (!open || term != current) {
      flush();
      current = term;
      open = true;
    }
    ids.push_back(static_cast<uint32_t>(strtoul(line.c_str() + comma + 1, nullptr, 10)));
  }
  flush();
  if (!ok || !finish_static_d_int2(table) ||
      !catmatch::write_lines(p4.c_str(), "build_category_thesaurus_mcatrules", th4)) {
    release_static_d_int2(table, 0);
    return nullptr;
  }
  fpat* matcher = build_token_list_fpat(p4.c_str(), tokenizer, cs);
  thesaurus_own t(new_category_thesaurus());
  // The record does not hold the matcher or the table yet, so each failure up to here must release
  // them by hand.
  if (matcher == nullptr || !t) {
    if (matcher != nullptr) free_fpat(matcher, 0);
    release_static_d_int2(table, 0);
    return nullptr;
  }
  // The record takes one reference to each part; from here free_category_thesaurus gives them
  // back.
  ++matcher->refcount;
  ++table->refcount;
  t->matcher = matcher;
  t->lists = table;
  return t.release();
}

// The order must match read_category_thesaurus. The results of the two header writes are not
// tested one by one; the ferror call at the end catches their failure.
int write_category_thesaurus(FILE* f, const category_thesaurus* t) {
  write_u32(f, CATEGORY_THESAURUS_TYPE);
  write_u32(f, CATEGORY_THESAURUS_VERSION);
  if (!write_fpat(f, t->matcher) || !write_static_d_int2(f, t->lists)) return 0;
  return ferror(f) ? 0 : 1;
}

category_thesaurus* read_category_thesaurus(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != CATEGORY_THESAURUS_TYPE) return nullptr;
  if (!sr_read_u32(&r, &version) || version != CATEGORY_THESAURUS_VERSION) return nullptr;
  // From here each early return frees the record along with the parts already attached.
  thesaurus_own t(new_category_thesaurus());
  if (!t) return nullptr;
  if ((t->matcher = read_fpat(f)) == nullptr) {
    P_THROWF(MV_ERROR, "Bad category thesaurus data\n");
    return nullptr;
  }
  ++t->matcher->refcount;
  if ((t->lists = read_static_d_int2(f)) == nullptr) {
    P_THROWF(MV_ERROR, "Bad category thesaurus data\n");
    return nullptr;
  }
  ++t->lists->refcount;
  return t.release();
}

category_thesaurus* load_category_thesaurus(const char* path) {
  file_own f(path != nullptr ? fopen(path, "rb") : nullptr);
  return f ? read_category_thesaurus(f.get()) : nullptr;
}

std::vector<int32_t> categories_of_type_category_thesaurus(const category_thesaurus* t,
                                                           uint32_t type) {
  // Type 0 names no list, and type 3 reads row 2: a row of 4, 9, MV_END gives 4 and 9. The end
  // mark is not returned, and a null row gives an empty result.
  std::vector<int32_t> out;
  if (type == 0) return out;
  const uint32_t row = type - 1;
  const uint32_t n = row_length_static_d_int2(t->lists, row);
  const int32_t* v = row_static_d_int2(t->lists, row);
  for (uint32_t i = 0; v != nullptr && i < n && v[i] != static_cast<int32_t>(MV_END); ++i)
    out.push_back(v[i]);
  return out;
}

void read_category_queries_mcatrules(category_queries* out, const char* query_file,
                                     const hash_string* names, uint32_t category_count) {
  // Clearing first means that old contents do not survive an early return.
  out->flags.clear();
  out->texts.clear();
  std::vector<std::string> all, lines;
  if (!catmatch::read_lines_quiet(query_file, &all)) return;
  for (const std::string& l : all)
    if (!l.empty()) lines.push_back(l);
  if (lines.empty()) return;
  // Sized once there is any non-empty line, even if no name is known, so all-zero flags differ
  // from the empty vectors of a blank file.
  out->flags.assign(category_count, 0);
  out->texts.assign(category_count, std::string());
  for (const std::string& l : lines) {
    std::string name;
    size_t colon = 0;
    if (!decode_name(l, &name, &colon)) continue;
    const uint32_t id = find_hash_string(name.c_str(), names);
    // The ids index both vectors, so an id at or above category_count is skipped.
    if (id == MV_NONE || id >= category_count) continue;
    out->flags[id] = 1;
    // Keeps all text after the first colon, later colons and leading blanks included. An empty
    // query still sets its flag, and a repeated name keeps its last line.
    out->texts[id] = l.substr(colon + 1);
  }
}
