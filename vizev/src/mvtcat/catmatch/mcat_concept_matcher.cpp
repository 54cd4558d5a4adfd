/*
 * Builds, stores and runs the matcher that turns concepts found in a text into action-set ids. A
 * build sorts the term lines, has them grouped into action sets and reads the result back through
 * from_reference_lines, which numbers the concepts and fills the action table. At match time the
 * concept set is run over the text, a found name is looked up in concept_index, and the number
 * there selects the entry of action_table. These two must therefore agree, and concept_count is
 * the bound that guards the table. The builders leave concept_set null, and matching returns 0
 * until the caller supplies one.
 */
#include "mvtcat/catmatch/mcat_concept_matcher.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtcat/catmatch/action_sets.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr uint32_t kIndexBuckets = 1237;
constexpr uint64_t kSortRun = 10000000;

// Passes the matcher's own owner, because free_mcat_concept_matcher does nothing when the owner
// differs. Early returns in the builder and the reader thus release a half-filled matcher.
struct concept_free {
  void operator()(mcat_concept_matcher* m) const { free_mcat_concept_matcher(m, m->owner); }
};
using concept_own = std::unique_ptr<mcat_concept_matcher, concept_free>;

void truncated() { P_THROWF(MV_ERROR, "Truncated MCAT_CONCEPT_MATCHER data\n"); }

// A matcher from the lines of an action-set file ("[NAME],SET" and
// "[NAME:ARG],SET"); lines that are no concept reference are skipped. A
// later line of the same concept overwrites its value.
mcat_concept_matcher* from_reference_lines(const std::vector<std::string>& lines,
                                           int32_t case_sensitive) {
  concept_own m(new_mcat_concept_matcher());
  if (!m) return nullptr;
  std::vector<uint32_t> table;
  std::string name;
  for (const std::string& line : lines) {
    bool with_argument = false;
    int32_t id = 0;
    if (!parse_concept_reference_mcat_concept_matcher(line.c_str(), &name, &with_argument, &id))
      continue;
    uint32_t index = find_hash_string(name.c_str(), m->concept_index);
    // A new name gets the next free number, which is also its place in table. For the lines
    // "[A],4", "[B:x],7" and "[A],9" the index becomes A = 0 and B = 1, and the table ends as {10,
    // 0}.
    if (index == MV_NONE) {
      index = static_cast<uint32_t>(table.size());
      if (add_hash_string(m->concept_index, name.c_str(), index) < 0) return nullptr;
      table.push_back(0);
    }
    // The id is stored plus 1 so that action set 0 stays distinct from 0, the value for no action
    // set here.
    table[index] = with_argument ? 0 : static_cast<uint32_t>(id) + 1;
  }
  if (!table.empty()) {
    m->action_table = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t) * table.size()));
    if (m->action_table == nullptr) return nullptr;
    memcpy(m->action_table, table.data(), sizeof(uint32_t) * table.size());
  }
  m->concept_count = static_cast<uint32_t>(table.size());
  m->case_sensitive_concepts = case_sensitive;
  return m.release();
}

}  // namespace

mcat_concept_matcher* new_mcat_concept_matcher() {
  auto* m = static_cast<mcat_concept_matcher*>(mem_calloc(sizeof(mcat_concept_matcher)));
  if (m == nullptr) return nullptr;
  m->concept_index = new_hash_string(kIndexBuckets, 0);
  m->spare = new_d_ptr(100);
  // The record is zeroed, so its owner is 0 and the pointers not yet set are null, which lets the
  // normal free function clean up.
  if (m->concept_index == nullptr || m->spare == nullptr) {
    free_mcat_concept_matcher(m, 0);
    return nullptr;
  }
  return m;
}

void free_mcat_concept_matcher(mcat_concept_matcher* m, int32_t owner) {
  if (m == nullptr || m->owner != owner) return;
  // Other holders remain, so this call gives up one count and leaves the parts alone.
  if (m->refcount > 1) {
    --m->refcount;
    return;
  }
  if (m->concept_set != nullptr) free_concepts(m->concept_set, owner);
  if (m->concept_index != nullptr) free_hash_string(m->concept_index);
  mem_free(m->action_table);
  if (m->spare != nullptr) free_d_ptr(m->spare);
  if (m->tokenizer != nullptr) free_tokenizer_o(m->tokenizer, owner);
  mem_free(m);
}

mcat_concept_matcher_work* new_mcat_concept_matcher_work() {
  auto* w = static_cast<mcat_concept_matcher_work*>(mem_calloc(sizeof(mcat_concept_matcher_work)));
  if (w == nullptr) return nullptr;
  // The category engine's concepts context: format text, case folding on,
  // default priority 10.
  w->spare_context = new_concepts_context();
  if (w->spare_context != nullptr) {
    set_default_priority_concepts_context(w->spare_context, 10);
    set_tx_option_concepts_context(w->spare_context, 1);
    set_format_concepts_context(w->spare_context, "text");
  }
  w->tx_work = new_tx_work_context();
  if (w->tx_work != nullptr) ref_take(w->tx_work->refcount);
  w->result = new_concepts_result(nullptr);
  w->text = new_d_string(256);
  w->name = new_d_string(64);
  // Checked after all the allocations, so one exit covers a failure of any of them.
  if (w->spare_context == nullptr || w->tx_work == nullptr || w->result == nullptr ||
      w->text == nullptr || w->name == nullptr) {
    free_mcat_concept_matcher_work(w);
    return nullptr;
  }
  return w;
}

void free_mcat_concept_matcher_work(mcat_concept_matcher_work* w) {
  if (w == nullptr) return;
  free_concepts_context(w->spare_context, 0);
  free_tx_work_context(w->tx_work, 0);
  free_concepts_result(w->result, 0);
  if (w->text != nullptr) free_d_string(w->text);
  if (w->name != nullptr) free_d_string(w->name);
  mem_free(w);
}

int write_mcat_concept_matcher(FILE* f, const mcat_concept_matcher* m, int without_concept_set) {
  write_u32(f, MCAT_CONCEPT_MATCHER_TYPE);
  write_u32(f, MCAT_CONCEPT_MATCHER_VERSION);
  if (without_concept_set || m->concept_set == nullptr) {
    write_u32(f, MV_NONE);
  } else {
    write_u32(f, 1);
    if (write_concepts(f, m->concept_set) == 0) return 0;
  }
  if (write_hash_string(f, m->concept_index) == 0) return 0;
  write_u32(f, m->concept_count);
  if (m->concept_count > 0 &&
      write_u32_array(f, m->action_table, m->concept_count) != m->concept_count)
    return 0;
  write_u32(f, static_cast<uint32_t>(m->case_sensitive_concepts));
  // The write_u32 results above are not looked at one by one; the stream's error flag reports a
  // failure among them.
  return ferror(f) ? 0 : 1;
}

int write_mcat_concept_matcher_without_concept_set(FILE* f, const mcat_concept_matcher* m) {
  return write_mcat_concept_matcher(f, m, 1);
}

int write_mcat_concept_matcher_with_concept_set(FILE* f, const mcat_concept_matcher* m) {
  return write_mcat_concept_matcher(f, m, 0);
}

mcat_concept_matcher* read_mcat_concept_matcher(FILE* f) {
  sticky_file_reader in{f};
  uint32_t version = 0;
  if (!read_typed_header(&in, MCAT_CONCEPT_MATCHER_TYPE, 1, 2, &version)) return nullptr;
  auto* raw = static_cast<mcat_concept_matcher*>(mem_calloc(sizeof(mcat_concept_matcher)));
  if (raw == nullptr) return nullptr;
  concept_own m(raw);
  m->spare = new_d_ptr(100);
  if (m->spare == nullptr) return nullptr;
  const uint32_t presence = in.u32();
  if (!in.ok) {
    truncated();
    return nullptr;
  }
  // read_concepts takes the same FILE at its current position, so the parts have to be read in the
  // order in which write_mcat_concept_matcher wrote them.
  if (presence != MV_NONE) {
    m->concept_set = read_concepts(f);
    if (m->concept_set == nullptr) return nullptr;
  }
  m->concept_index = read_hash_string(f);
  if (m->concept_index == nullptr) return nullptr;
  const uint32_t n = in.u32();
  // The count comes from the data, so it is checked at 4 bytes per value before memory is
  // requested for it.
  if (!in.ok || !in.fits(n, 4)) {
    truncated();
    return nullptr;
  }
  if (n > 0) {
    m->action_table = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t) * n));
    if (m->action_table == nullptr) return nullptr;
    stream_reader r = make_stream_reader(f);
    if (!sr_read_u32_array(&r, m->action_table, n)) {
      truncated();
      return nullptr;
    }
  }
  m->concept_count = n;
  // Version 1 has no flag word; the zeroed record then leaves the flag at 0, which makes matching
  // fold case.
  if (version == 2) {
    m->case_sensitive_concepts = static_cast<int32_t>(in.u32());
    if (!in.ok) {
      truncated();
      return nullptr;
    }
  }
  return m.release();
}

bool parse_concept_reference_mcat_concept_matcher(const char* line, std::string* name,
                                                  bool* has_argument, int32_t* id) {
  // The outputs are set after the whole shape has been checked, so a false result leaves them
  // unchanged. "[CITY:US],12" gives the name CITY, an argument and id 12; "[CITY],12" gives the
  // same name and id without one.
  if (line == nullptr || line[0] != '[') return false;
  const char* p = line + 1;
  const char* name_end = p;
  while (*name_end != 0 && *name_end != ':' && *name_end != ']') ++name_end;
  if (*name_end == 0) return false;
  const char* close = name_end;
  // The name ends at the first colon; later colons belong to the argument, which is skipped up to
  // the first ']'.
  if (*close == ':')
    while (*close != 0 && *close != ']') ++close;
  if (*close != ']' || close[1] != ',') return false;
  name->assign(p, static_cast<size_t>(name_end - p));
  *has_argument = *name_end == ':';
  *id = static_cast<int32_t>(atol(close + 2));
  return true;
}

mcat_concept_matcher* build_mcat_concept_matcher(const char* term_file, const char* work_dir,
                                                 int32_t* next_set_id, d_int* set_offsets,
                                                 int32_t* next_list_index, d_int* set_lists,
                                                 FILE* group_file, int32_t group,
                                                 int32_t case_sensitive_concepts) {
  // The names differ from those of the global build, so both can work in one directory without
  // overwriting each other's files.
  const std::string sorted = std::string(work_dir) + "/concepts.m1.tmp";
  const std::string sets = std::string(work_dir) + "/concepts.m2.tmp";
  if (!catmatch::sort_lines(term_file, sorted.c_str(), kSortRun)) return nullptr;
  if (!build_action_sets_mcat_matcher(sets.c_str(), next_set_id, set_offsets, next_list_index,
                                      set_lists, sorted.c_str(), group_file, group))
    return nullptr;
  std::vector<std::string> lines;
  if (!catmatch::read_lines_quiet(sets.c_str(), &lines)) return nullptr;
  return from_reference_lines(lines, case_sensitive_concepts);
}

mcat_concept_matcher* build_global_mcat_concept_matcher(d_int* set_lists, int32_t* next_set_id,
                                                        d_int* set_offsets,
                                                        int32_t* next_list_index,
                                                        const char* term_file, const char* work_dir,
                                                        int32_t group_count,
                                                        int32_t case_sensitive_concepts) {
  const std::string sorted = std::string(work_dir) + "/global_concepts.m1.tmp";
  const std::string sets = std::string(work_dir) + "/global_concepts.m3.tmp";
  if (!catmatch::sort_lines(term_file, sorted.c_str(), kSortRun)) return nullptr;
  if (!build_global_action_sets_mcat_matcher(sets.c_str(), set_lists, next_set_id, set_offsets,
                                             next_list_index, group_count, sorted.c_str()))
    return nullptr;
  std::vector<std::string> lines;
  if (!catmatch::read_lines_quiet(sets.c_str(), &lines)) return nullptr;
  return from_reference_lines(lines, case_sensitive_concepts);
}

int match_mcat_concept_matcher(d_int* char_spans, d_string* action_strings, const char* text,
                               const mcat_concept_matcher* m, mcat_concept_matcher_work* w,
                               int without_relations) {
  if (m == nullptr || m->concept_set == nullptr || w == nullptr || text == nullptr) return 0;
  concepts* set = m->concept_set;
  concepts_context* ctx = set->context;
  if (ctx == nullptr) {
    ctx = w->spare_context;
    // Set again on each call, since one work area may serve matchers with different case flags.
    // Flag 0 turns the folding option on.
    set_match_type_concepts_context(ctx, 0);
    set_tx_option_concepts_context(ctx, m->case_sensitive_concepts == 0 ? 1 : 0);
  }
  const uint64_t length = strlen(text);
  // Extraction runs on this copy in the work area, not on the caller's text.
  copy_d_string(w->text, text);
  if (without_relations)
    extract_concepts_without_relations(w->result, w->text->buf, set, ctx, w->tx_work);
  else
    extract_concepts(w->result, w->text->buf, set, ctx, w->tx_work);
  int written = 0;
  uint64_t at = 0;
  char digits[16];
  const uint32_t found = get_nb_matches_concepts_result(w->result);
  for (uint32_t i = 0; i < found; ++i) {
    if (get_match_name_concepts_result(w->name, i, set, w->result) == 0) continue;
    const uint32_t index = find_hash_string(w->name->buf, m->concept_index);
    // concept_index and action_table are read from a file as separate items, so a number beyond
    // the table is possible and is skipped.
    if (index == MV_NONE || index >= m->concept_count) continue;
    uint32_t start = 0, end = 0;
    if (get_match_offsets_concepts_result(&start, &end, i, w->result) == 0) continue;
    const uint32_t v = m->action_table[index];
    // A value of 0 means the concept has no action set here. end is the offset of the last byte
    // itself, so in a text of 10 bytes 9 is the highest that passes.
    if (v == 0 || start > end || end >= length) continue;
    // Matches are numbered by written, not by i, so skipped ones leave no gap in the spans or
    // strings.
    const auto k = static_cast<uint32_t>(written);
    set_d_int(char_spans, 2 * k, static_cast<int32_t>(start));
    set_d_int(char_spans, 2 * k + 1, static_cast<int32_t>(end));
    // Undoes the plus 1 of the table: the value 13 gives "12" and its NUL, 3 bytes, and the next
    // string starts 3 bytes further on. The longest 32-bit number has 10 digits, so digits has
    // room.
    const int len = snprintf(digits, sizeof digits, "%u", v - 1);
    set_bytes_at_d_string(action_strings, at, digits, static_cast<uint64_t>(len) + 1);
    at += static_cast<uint64_t>(len) + 1;
    ++written;
  }
  return written;
}
