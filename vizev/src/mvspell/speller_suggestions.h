// speller_suggestions: a list of suggested words with their costs, unique by
// text, and the output of a correction.
//
// A list is filled by the edit search of one phase, rescored, sorted by cost
// and merged into the list accumulated over the phases; the output then
// takes the best entries within a cost window, up to a count.
//
// Output of a correction (speller_output): the suggestions one after the
// other, each followed by the separator byte when another one follows;
// offsets[k] is where suggestion k starts and offsets[n] the text's length;
// costs[k] the cost of suggestion k when costs are asked for.
//
// Thread safety: a list belongs to one word state, used by one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct speller_suggestion {
  std::string text;
  float cost;
  // Breaks ties among equal costs: the larger first. The word engine gives
  // the terminal type of the dictionary state the suggestion ended in, which
  // the English dictionary uses for a word-frequency class.
  uint32_t rank;
};

struct speller_suggestions {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t nsolutions = 0;
  // 0 not ordered; 1 `ordered` holds the entries sorted by cost; 2 the
  // entries themselves are in merge order.
  int32_t is_ordered = 0;
  float maxcost = 0;
  float mincost = 0;
  std::vector<speller_suggestion> solutions;  // the first nsolutions are in use
  std::vector<uint32_t> ordered;              // indexes in ascending cost
  std::unordered_map<std::string, uint32_t> index;
};

struct speller_output {
  std::string text;
  std::vector<uint32_t> offsets;
  std::vector<float> costs;
};

speller_suggestions* new_speller_suggestions();
void free_speller_suggestions(speller_suggestions* list, int32_t owner);
// Frees the list whatever its count. Null allowed.
void free_parts_speller_suggestions(speller_suggestions* list);
void empty_speller_suggestions(speller_suggestions* list);
// Adds an entry, or lowers the cost of the entry with the same text. Returns
// nsolutions.
uint32_t add_speller_suggestions(speller_suggestions* list, const std::string& text, float cost,
                                 uint32_t rank = 0);
// The index of the entry with that text, or 100000000.
uint32_t find_speller_suggestions(const speller_suggestions* list, const std::string& text);
// Grows the list to index + 1 entries (new ones empty, cost 0) and gives
// entry index the text (its cost stays); find_speller_suggestions then
// finds it there unless an earlier entry holds the same text.
void set_text_speller_suggestions(speller_suggestions* list, uint32_t index,
                                  const std::string& text);
// Fills `ordered` in ascending cost, equal costs by descending rank, then in
// stored order, and sets is_ordered to 1.
void sort_speller_suggestions(speller_suggestions* list);
uint64_t text_size_speller_suggestions(const speller_suggestions* list);
// Writes the output: entries in `ordered` order when is_ordered is 1, else in
// stored order, while fewer than max_count were taken and the cost is at most
// the first entry's cost plus window. costs is filled when with_costs.
// Returns the number taken.
uint32_t output_speller_suggestions(speller_output* out, bool with_costs, char separator,
                                    const speller_suggestions* list, uint32_t max_count,
                                    float window);
void display_speller_suggestions(FILE* stream, const speller_suggestions* list);
// Sorts the list, then prints "%d suggestions.\n" and "%s %f\n" (text and
// cost) for each suggestion the output gives (no count limit, cost window
// 100).
void display_output_speller_suggestions(FILE* stream, speller_suggestions* list);
int check_order_speller_suggestions(const speller_suggestions* list);
