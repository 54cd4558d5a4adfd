/*
 * Keeps the words of a parse in parallel vectors indexed by position, with word_count telling how
 * many positions are in use. Clearing resets the count and the resolved mark but leaves the
 * vectors allocated for the next fill. Texts are made on demand: storing a word drops the resolved
 * mark, resolve_syndic_parse rebuilds the texts, and the display resolves before it uses the
 * accessors. The list works the same way, copying each added parse into a slot that survives
 * clearing.
 */
#include "mvqa/syndic_parse.h"

#include "mvqa/syndic.h"
#include "mvstd/ref_count.h"

syndic_parse* new_syndic_parse() { return new syndic_parse(); }

void free_syndic_parse(syndic_parse* parse, int32_t owner) {
  if (parse == nullptr || !ref_release_owned(parse->refcount, parse->owner, owner)) return;
  delete parse;
}

void clear_syndic_parse(syndic_parse* parse) {
  parse->word_count = 0;
  parse->texts_resolved = 0;
}

void set_word_syndic_parse(syndic_parse* parse, uint32_t position, uint32_t symbol, uint32_t count,
                           const uint32_t* alternatives, uint8_t missing, uint8_t elided) {
  // The kept texts would otherwise go on describing the symbol that is replaced here.
  parse->texts_resolved = 0;
  // The length of symbols stands for all four vectors, which must grow together. Storing position
  // 4 in an empty parse makes five rows; rows 0 to 3 hold symbol 0, no alternatives and zero flags
  // until they are set.
  if (parse->symbols.size() <= position) {
    const size_t n = size_t{position} + 1;
    parse->symbols.resize(n, 0);
    parse->alternatives.resize(n);
    parse->missing.resize(n, 0);
    parse->elided.resize(n, 0);
  }
  parse->symbols[position] = symbol;
  // The source range must not lie in the row being replaced, as a vector cannot be assigned from
  // its own elements.
  parse->alternatives[position].assign(alternatives, alternatives + count);
  parse->missing[position] = missing;
  parse->elided[position] = elided;
}

void copy_syndic_parse(syndic_parse* destination, const syndic_parse* source) {
  if (destination == source) return;
  destination->word_count = source->word_count;
  destination->symbols = source->symbols;
  destination->alternatives = source->alternatives;
  destination->missing = source->missing;
  destination->elided = source->elided;
  destination->texts_resolved = source->texts_resolved;
  // When the source is unresolved the destination may keep older texts, but its mark is now 0, so
  // the next resolve replaces them.
  if (source->texts_resolved) {
    destination->word_texts = source->word_texts;
    destination->alternative_texts = source->alternative_texts;
  }
}

int resolve_syndic_parse(syndic_parse* parse, const syndic* dict, const syndic_work* work) {
  // Resolved texts are returned as they are, even if dict or work differs from the first call;
  // only a dropped mark leads to new ones.
  if (parse->texts_resolved) return 1;
  const uint32_t n = parse->word_count;
  parse->word_texts.assign(n, std::string());
  parse->alternative_texts.assign(n, std::vector<std::string>());
  // Positions counted but never stored keep empty texts: with a word count of 3 and 2 symbols, the
  // third text is "".
  for (uint32_t i = 0; i < n && i < parse->symbols.size(); ++i) {
    symbol_text_syndic(&parse->word_texts[i], parse->symbols[i], dict, work);
    for (uint32_t a : parse->alternatives[i]) {
      parse->alternative_texts[i].emplace_back();
      symbol_text_syndic(&parse->alternative_texts[i].back(), a, dict, work);
    }
  }
  parse->texts_resolved = 1;
  return 1;
}

// The pointer belongs to the parse and lasts until its texts are rebuilt, overwritten by a copy or
// freed.
const char* word_syndic_parse(uint32_t i, const syndic_parse* parse) {
  return i < parse->word_texts.size() ? parse->word_texts[i].c_str() : "";
}

uint32_t count_alternatives_syndic_parse(uint32_t i, const syndic_parse* parse) {
  return i < parse->word_count && i < parse->alternatives.size()
             ? static_cast<uint32_t>(parse->alternatives[i].size())
             : 0;
}

const char* alternative_syndic_parse(uint32_t i, uint32_t j, const syndic_parse* parse) {
  if (i >= parse->alternative_texts.size() || j >= parse->alternative_texts[i].size()) return "";
  return parse->alternative_texts[i][j].c_str();
}

uint32_t flag1_syndic_parse(uint32_t i, const syndic_parse* parse) {
  return i < parse->word_count && i < parse->missing.size() ? parse->missing[i] : 0;
}

uint32_t flag2_syndic_parse(uint32_t i, const syndic_parse* parse) {
  return i < parse->word_count && i < parse->elided.size() ? parse->elided[i] : 0;
}

void display_syndic_parse(FILE* out, syndic_parse* parse, const syndic* dict,
                          const syndic_work* work) {
  resolve_syndic_parse(parse, dict, work);
  fprintf(out, "SYNDIC_PARSE: %d WORDS.\n", static_cast<int>(parse->word_count));
  // A word "a" with alternatives "b" and "c", not missing but elided, prints as "a(b c,0,0) ".
  for (uint32_t i = 0; i < parse->word_count; ++i) {
    fputs(word_syndic_parse(i, parse), out);
    fputc('(', out);
    const uint32_t n = count_alternatives_syndic_parse(i, parse);
    for (uint32_t j = 0; j < n; ++j) {
      if (j > 0) fputc(' ', out);
      fputs(alternative_syndic_parse(i, j, parse), out);
    }
    fputc(',', out);
    fputs(flag1_syndic_parse(i, parse) ? "1," : "0,", out);
    fputs(flag2_syndic_parse(i, parse) ? "0) " : "1) ", out);
  }
  fputc('\n', out);
}

void print_syndic_parse(syndic_parse* parse, const syndic* dict, const syndic_work* work) {
  display_syndic_parse(stdout, parse, dict, work);
}

syndic_parses* new_syndic_parses() {
  syndic_parses* set = new syndic_parses();
  // Reserves room only; the list starts with no slots and can grow past 100.
  set->parses.reserve(100);
  return set;
}

void free_syndic_parses(syndic_parses* set, int32_t owner) {
  if (set == nullptr || !ref_release_owned(set->refcount, set->owner, owner)) return;
  // Goes by the high-water mark rather than count, because clearing leaves parses in the slots
  // above count.
  for (uint32_t i = 0; i < set->high_water && i < set->parses.size(); ++i)
    free_syndic_parse(set->parses[i], owner);
  delete set;
}

void clear_syndic_parses(syndic_parses* set) { set->count = 0; }

void add_syndic_parses(syndic_parses* set, const syndic_parse* parse) {
  if (set->parses.size() <= set->count) set->parses.resize(size_t{set->count} + 1, nullptr);
  // The reference is taken after the resize, which could move the slots and leave it dangling.
  syndic_parse*& slot = set->parses[set->count];
  if (slot == nullptr) {
    slot = new_syndic_parse();
    // The slot gets the owner of the list, so that free_syndic_parses can release both with the
    // same owner value.
    slot->owner = set->owner;
  }
  copy_syndic_parse(slot, parse);
  ++set->count;
  // After 3 adds, a clear and 1 add, count is 1 and the mark stays 3, so all three parses are
  // still freed.
  if (set->count > set->high_water) set->high_water = set->count;
}

syndic_parse* get_syndic_parses(syndic_parse* destination, uint32_t i, syndic_parses* set) {
  if (i >= set->parses.size() || set->parses[i] == nullptr) return nullptr;
  // Without a destination the caller gets the list's own parse: it must not free it, and a later
  // add to that slot overwrites it.
  if (destination == nullptr) return set->parses[i];
  copy_syndic_parse(destination, set->parses[i]);
  return destination;
}
