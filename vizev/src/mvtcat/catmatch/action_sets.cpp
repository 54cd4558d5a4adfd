/*
 * Turns sorted term lines into numbered action sets and interns id lists for a second, hash-based
 * table. The three builders read a file's lines, gather ids and pass them to append_action_set,
 * which alone writes the two shared arrays and moves the two counters. The group lines that
 * build_action_sets_mcat_matcher writes have the shape that build_global_action_sets_mcat_matcher
 * reads, once they are sorted by term. The action_set_table functions use none of those arrays;
 * they look lists up in a hash_lset and return index-based numbers in which 0 means failure.
 */
#include "mvtcat/catmatch/action_sets.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "mvdt/hash_lset.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/catmatch_files.h"

namespace {

// A line of a sorted file cut at its first comma; false for lines that the
// builders skip (empty, beginning with a comma, without a comma).
bool split_first_comma(const std::string& line, std::string* term, const char** rest) {
  // On success rest points into line's own buffer, so it is valid only while line lives unchanged.
  // For "ab,3,12" the term is "ab" and rest is "3,12".
  const size_t comma = line.find(',');
  if (line.empty() || comma == 0 || comma == std::string::npos) return false;
  *term = line.substr(0, comma);
  *rest = line.c_str() + comma + 1;
  return true;
}

bool write_out(FILE* f, const std::string& term, int32_t a) {
  return fprintf(f, "%s,%d\n", term.c_str(), a) >= 0;
}

}  // namespace

// Both counters move only after the offset, the ids and the end mark are stored, so a failed call
// leaves them as they were and the next call reuses the same slots. With set id 3, list index 10
// and ids 7 and 9, offset 3 becomes 10, list entries 10 to 12 become 7, 9 and MV_END, and the
// counters become 4 and 13.
int32_t append_action_set(int32_t* next_set_id, d_int* set_offsets, int32_t* next_list_index,
                          d_int* set_lists, const std::vector<int32_t>& ids) {
  const int32_t id = *next_set_id;
  if (id < 0 || *next_list_index < 0 ||
      set_d_int(set_offsets, static_cast<uint32_t>(id), *next_list_index) == nullptr)
    return static_cast<int32_t>(MV_NONE);
  uint32_t at = static_cast<uint32_t>(*next_list_index);
  for (int32_t v : ids)
    if (set_d_int(set_lists, at++, v) == nullptr) return static_cast<int32_t>(MV_NONE);
  if (set_d_int(set_lists, at++, static_cast<int32_t>(MV_END)) == nullptr)
    return static_cast<int32_t>(MV_NONE);
  *next_list_index = static_cast<int32_t>(at);
  *next_set_id = id + 1;
  return id;
}

int build_action_sets_mcat_matcher(const char* out_file, int32_t* next_set_id, d_int* set_offsets,
                                   int32_t* next_list_index, d_int* set_lists,
                                   const char* sorted_file, FILE* group_file, int32_t group) {
  constexpr const char* kFunction = "build_action_sets_mcat_matcher";
  std::vector<std::string> lines;
  if (!catmatch::read_lines(sorted_file, kFunction, &lines)) return 0;
  checked_save save(out_file);
  bool ok = save.stream() != nullptr;
  std::string current;
  std::vector<int32_t> ids;
  bool open = false;
  // Closes the term gathered so far. Once ok is false it does nothing more, so the first failure
  // stops all further appends and writes. The counters and group_file lines of terms closed
  // earlier are not rolled back.
  auto flush = [&]() {
    if (!open || !ok) return;
    const int32_t id = append_action_set(next_set_id, set_offsets, next_list_index, set_lists, ids);
    ok = id != static_cast<int32_t>(MV_NONE) && write_out(save.stream(), current, id) &&
         (group_file == nullptr ||
          fprintf(group_file, "%s,%d,%d\n", current.c_str(), group, id) >= 0);
    ids.clear();
  };
  for (const std::string& line : lines) {
    std::string term;
    const char* rest;
    if (!split_first_comma(line, &term, &rest)) continue;
    // A change of term is the only sign that a group has ended, hence the need for sorted input.
    // From empty arrays, "ab,10", "ab,9" and "cd,4" give set 0 with 10, 9 and set 1 with 4, at
    // offsets 0 and 3.
    if (!open || term != current) {
      flush();
      current = term;
      open = true;
    }
    ids.push_back(static_cast<int32_t>(strtol(rest, nullptr, 10)));
  }
  // The last term has no following line to close it.
  flush();
  // The output is committed only when every append and write succeeded.
  if (!ok || !save.commit()) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", out_file);
    return 0;
  }
  return 1;
}

int build_global_action_sets_mcat_matcher(const char* out_file, d_int* set_lists,
                                          int32_t* next_set_id, d_int* set_offsets,
                                          int32_t* next_list_index, int32_t group_count,
                                          const char* sorted_group_file) {
  constexpr const char* kFunction = "build_global_action_sets_mcat_matcher";
  std::vector<std::string> lines;
  if (group_count < 0 || !catmatch::read_lines(sorted_group_file, kFunction, &lines)) return 0;
  checked_save save(out_file);
  bool ok = save.stream() != nullptr;
  std::string current;
  std::vector<int32_t> by_group;
  bool open = false;
  auto flush = [&]() {
    if (!open || !ok) return;
    const int32_t id =
        append_action_set(next_set_id, set_offsets, next_list_index, set_lists, by_group);
    ok = id != static_cast<int32_t>(MV_NONE) && write_out(save.stream(), current, id);
  };
  for (const std::string& line : lines) {
    std::string term;
    const char* rest;
    if (!split_first_comma(line, &term, &rest)) continue;
    char* end = nullptr;
    const long group = strtol(rest, &end, 10);
    // This test comes before the term is opened, so a term with only rejected lines gets no set.
    // The upper bound is inclusive because the list has group_count + 1 slots.
    if (*end != ',' || group < 0 || group > group_count) continue;
    if (!open || term != current) {
      flush();
      current = term;
      open = true;
      // Starting each term with MV_NONE in all slots marks the groups that lack it, and also
      // clears the previous term's values. With group_count 2, lines "ab,0,5" and "ab,2,7" give
      // the list 5, MV_NONE, 7, MV_END.
      by_group.assign(static_cast<size_t>(group_count) + 1, static_cast<int32_t>(MV_NONE));
    }
    // If a term repeats a group, the later line replaces the earlier one.
    by_group[static_cast<size_t>(group)] = static_cast<int32_t>(strtol(end + 1, nullptr, 10));
  }
  flush();
  if (!ok || !save.commit()) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, kFunction, "%s: cannot open file\n", out_file);
    return 0;
  }
  return 1;
}

int32_t build_field_action_set_mcat_matcher(const char* file, int32_t* next_set_id,
                                            d_int* set_offsets, int32_t* next_list_index,
                                            d_int* set_lists) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines_quiet(file, &lines)) return static_cast<int32_t>(MV_NONE);
  std::vector<int32_t> ids;
  for (const std::string& line : lines) {
    const size_t comma = line.find(',');
    // Unlike split_first_comma, this accepts a line that begins with a comma, since the text
    // before it is not used.
    if (comma != std::string::npos)
      ids.push_back(static_cast<int32_t>(strtol(line.c_str() + comma + 1, nullptr, 10)));
  }
  // Returning before the append means that an empty field uses up no set id.
  if (ids.empty()) return static_cast<int32_t>(MV_NONE);
  // The order is numeric, so 9 comes before 10, and repeats stay in the list.
  std::sort(ids.begin(), ids.end());
  return append_action_set(next_set_id, set_offsets, next_list_index, set_lists, ids);
}

// ---- the action-set table ----

action_set_table* new_action_set_table() {
  auto* t = static_cast<action_set_table*>(mem_calloc(sizeof(action_set_table)));
  if (t == nullptr) return nullptr;
  t->lists = new_hash_lset(10000, 20000);
  if (t->lists == nullptr) {
    mem_free(t);
    return nullptr;
  }
  return t;
}

void free_action_set_table(action_set_table* table) {
  if (table == nullptr) return;
  free_hash_lset(table->lists);
  mem_free(table);
}

uint32_t id_action_set_table(action_set_table* table, const uint32_t* list) {
  const uint32_t index = find_hash_lset(table->lists, list);
  if (index == MV_NONE) return 0;
  // The added 1 keeps 0 free as the failure value: index 4 with base 100 gives 105.
  return index + static_cast<uint32_t>(table->base) + 1;
}

// Works on a copy, so the stored list of id stays as it is and the result is a separate entry. If
// list 0 holds 3 and 8, id 1 with value 5 looks up 3, 5, 8. When the old list is sorted without
// repeats and already has value, the lookup finds that same list and returns id again.
uint32_t union_action_set_table(action_set_table* table, uint32_t id, uint32_t value) {
  const uint32_t* old = id > 0 ? sequence_of_id_hash_lset(table->lists, id - 1) : nullptr;
  if (old == nullptr) return 0;
  std::vector<uint32_t> merged;
  for (; *old != MV_END; ++old) merged.push_back(*old);
  merged.push_back(value);
  std::sort(merged.begin(), merged.end());
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  // The end mark is added after sorting and removing repeats, so it stays last whatever the values
  // are.
  merged.push_back(MV_END);
  const uint32_t index = find_hash_lset(table->lists, merged.data());
  return index == MV_NONE ? 0 : index + 1;
}

uint32_t singleton_action_set_table(action_set_table* table, uint32_t value) {
  const uint32_t list[2] = {value, MV_END};
  const uint32_t index = find_hash_lset(table->lists, list);
  return index == MV_NONE ? 0 : index + 1;
}
