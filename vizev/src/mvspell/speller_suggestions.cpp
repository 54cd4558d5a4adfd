/*
 * Keeps suggestions in an array, with a hash map from text to array slot, so that adding a known
 * text updates its entry instead of making a second one. Sorting permutes a separate index array
 * and leaves the entries in place, which keeps the slots in the map valid. Changes made by adding
 * or setting a text reset is_ordered, and readers follow the index array only while is_ordered is
 * 1, so sort after the last change. Emptying resets the count and the map but keeps the array's
 * entries for reuse, so loops run to nsolutions and not to solutions.size().
 */
#include "mvspell/speller_suggestions.h"

#include <algorithm>
#include <numeric>

#include "mvspell/speller_core.h"

speller_suggestions* new_speller_suggestions() {
  auto* list = new speller_suggestions;
  list->solutions.reserve(100);
  return list;
}

// With a count of 0 or 1 the list is deleted whoever asks. With a higher count one reference is
// taken off if owner matches list->owner, and otherwise nothing changes.
void free_speller_suggestions(speller_suggestions* list, int32_t owner) {
  if (list == nullptr) return;
  if (list->refcount <= 1)
    delete list;
  else if (owner == list->owner)
    --list->refcount;
}

void free_parts_speller_suggestions(speller_suggestions* list) { delete list; }

void empty_speller_suggestions(speller_suggestions* list) {
  list->nsolutions = 0;
  list->is_ordered = 0;
  list->index.clear();
}

uint32_t add_speller_suggestions(speller_suggestions* list, const std::string& text, float cost,
                                 uint32_t rank) {
  // One lookup both tests for the text and maps it to slot nsolutions, so a new entry has to be
  // written at exactly that slot.
  auto [it, inserted] = list->index.try_emplace(text, list->nsolutions);
  if (inserted) {
    if (list->nsolutions < list->solutions.size()) {
      list->solutions[list->nsolutions].text = text;
      list->solutions[list->nsolutions].cost = cost;
      list->solutions[list->nsolutions].rank = rank;
    } else {
      list->solutions.push_back({text, cost, rank});
    }
    ++list->nsolutions;
    list->is_ordered = 0;
  } else if (cost < list->solutions[it->second].cost) {
    // The rank goes with the cheaper cost; an equal or higher cost changes neither. Adding "cat"
    // at 2.0 and then at 1.5 leaves one entry at 1.5.
    list->solutions[it->second].cost = cost;
    list->solutions[it->second].rank = rank;
    list->is_ordered = 0;
  }
  return list->nsolutions;
}

void set_text_speller_suggestions(speller_suggestions* list, uint32_t index,
                                  const std::string& text) {
  if (index >= list->nsolutions) {
    if (list->solutions.size() <= index) list->solutions.resize(size_t{index} + 1);
    // Slots past nsolutions may hold entries from before the list was emptied, so they are
    // cleared. With nsolutions 2 and index 4, slots 2, 3 and 4 are reset and the count becomes 5.
    for (uint32_t k = list->nsolutions; k <= index; ++k) list->solutions[k] = {std::string(), 0, 0};
    list->nsolutions = index + 1;
  } else {
    auto old = list->index.find(list->solutions[index].text);
    // The map may lead this text to another slot, and that mapping has to survive.
    if (old != list->index.end() && old->second == index) list->index.erase(old);
  }
  list->solutions[index].text = text;
  list->index.try_emplace(text, index);
  list->is_ordered = 0;
}

uint32_t find_speller_suggestions(const speller_suggestions* list, const std::string& text) {
  auto it = list->index.find(text);
  return it == list->index.end() ? SPELLER_ABSENT : it->second;
}

void sort_speller_suggestions(speller_suggestions* list) {
  list->ordered.resize(list->nsolutions);
  std::iota(list->ordered.begin(), list->ordered.end(), 0u);
  // Costs 2, 1, 1 with ranks 0, 3, 5 give the order 2, 1, 0.
  std::stable_sort(list->ordered.begin(), list->ordered.end(), [list](uint32_t a, uint32_t b) {
    const speller_suggestion& x = list->solutions[a];
    const speller_suggestion& y = list->solutions[b];
    return x.cost < y.cost || (x.cost == y.cost && x.rank > y.rank);
  });
  list->is_ordered = 1;
}

uint64_t text_size_speller_suggestions(const speller_suggestions* list) {
  uint64_t n = 0;
  for (uint32_t i = 0; i < list->nsolutions; ++i) n += list->solutions[i].text.size() + 1;
  return n;
}

uint32_t output_speller_suggestions(speller_output* out, bool with_costs, char separator,
                                    const speller_suggestions* list, uint32_t max_count,
                                    float window) {
  out->text.clear();
  out->offsets.clear();
  out->costs.clear();
  out->text.reserve(text_size_speller_suggestions(list));
  const uint32_t n = list->nsolutions;
  auto entry = [list](uint32_t k) -> const speller_suggestion& {
    return list->solutions[list->is_ordered == 1 ? list->ordered[k] : k];
  };
  uint32_t taken = 0;
  if (n > 0 && max_count > 0) {
    const float best = entry(0).cost;
    // Taking stops at the first entry over the limit, even if cheaper ones follow in an unsorted
    // list. Costs 1.0, 1.5, 3.5 with window 2 give the limit 3.0 and two entries.
    while (taken < n && taken < max_count && entry(taken).cost <= best + window) {
      const speller_suggestion& s = entry(taken);
      out->offsets.push_back(static_cast<uint32_t>(out->text.size()));
      out->text += s.text;
      if (with_costs) out->costs.push_back(s.cost);
      ++taken;
      // taken already counts the entry just written, so this is the loop's own test for the next
      // one. The two conditions must stay the same, or a separator could end the text.
      if (taken < n && taken < max_count && entry(taken).cost <= best + window)
        out->text.push_back(separator);
    }
  }
  // The closing offset is written even when nothing was taken: "cat" and "cart" give 0, 4, 8, an
  // empty output just 0.
  out->offsets.push_back(static_cast<uint32_t>(out->text.size()));
  return taken;
}

void display_speller_suggestions(FILE* stream, const speller_suggestions* list) {
  std::fprintf(stream, "SPELLER_SUGGESTIONS:\n");
  std::fprintf(stream, "nsolutions: %d\n", static_cast<int>(list->nsolutions));
  std::fprintf(stream, "is_ordered: %d\n", list->is_ordered);
  std::fprintf(stream, "maxcost: %f\n", static_cast<double>(list->maxcost));
  std::fprintf(stream, "mincost: %f\n", static_cast<double>(list->mincost));
  std::fprintf(stream, "size_solutions: %d\n", static_cast<int>(list->solutions.size()));
  for (uint32_t i = 0; i < list->nsolutions; ++i)
    std::fprintf(stream, "[%d]: %s %f\n", static_cast<int>(i), list->solutions[i].text.c_str(),
                 static_cast<double>(list->solutions[i].cost));
}

void display_output_speller_suggestions(FILE* stream, speller_suggestions* list) {
  sort_speller_suggestions(list);
  speller_output out;
  const uint32_t n = output_speller_suggestions(&out, true, '\n', list, SPELLER_ABSENT, 100.0f);
  std::fprintf(stream, "%d suggestions.\n", static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t from = out.offsets[i];
    // The next offset lies behind the separator, so one byte comes off, except for the last
    // suggestion, which has none.
    const uint32_t to = i + 1 < n ? out.offsets[i + 1] - 1 : out.offsets[i + 1];
    std::fprintf(stream, "%s %f\n", out.text.substr(from, to - from).c_str(),
                 static_cast<double>(out.costs[i]));
  }
}

// Compares neighbouring costs only: equal costs pass whatever their ranks, and a list of fewer
// than two entries returns 1.
int check_order_speller_suggestions(const speller_suggestions* list) {
  for (uint32_t i = 1; i < list->nsolutions; ++i) {
    const uint32_t a = list->is_ordered == 1 ? list->ordered[i - 1] : i - 1;
    const uint32_t b = list->is_ordered == 1 ? list->ordered[i] : i;
    if (list->solutions[a].cost > list->solutions[b].cost) return 0;
  }
  return 1;
}
