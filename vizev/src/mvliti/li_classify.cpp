/*
 * Turns classifier matches, concept matches and plain words into items of a ti.
 * match_li_classifier_li fills the store's match table for one classifier at a time and reads the
 * rows back as class items; rows of the text patterns also feed learned rules into the store's
 * run. add_concept_items_liti makes an item per usable concept match and, where arguments are
 * found, a fact linked to them. add_word_items_liti labels the single words. All of them need the
 * ti's word arrays filled beforehand, take labels from its alphabet and store a span as its first
 * word and one past its last.
 */
#include "mvliti/li_classify.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvliti/li_actions.h"
#include "mvliti/li_classifier.h"
#include "mvliti/li_run.h"
#include "mvliti/liti.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"

namespace {

constexpr uint32_t kRef = 38;

// Reads the next "id:text," entry of an info string from pos. Sets info
// when the id equals expected and the text is not empty (or always, when
// any_text). Raises and stops advancing on a mismatch.
void take_info(ti* t, ti_item* item, const std::string& s, size_t* pos, uint32_t expected,
               bool* stopped) {
  // The cursor and the stop flag belong to the caller's row, so the entries must come in the order
  // in which the caller makes its items.
  if (*stopped || *pos >= s.size()) return;
  const size_t colon = s.find(':', *pos);
  // The cursor stays put here, so later calls for the row meet the same text and set nothing
  // either.
  if (colon == std::string::npos) return;
  const std::string id = s.substr(*pos, colon - *pos);
  char* end = nullptr;
  const unsigned long n = std::strtoul(id.c_str(), &end, 10);
  // The whole id must be a number and equal the expected one. For "12:abc,15:," and the ids 12 and
  // 15, the first item gets "abc" and the second keeps the info it was created with.
  if (id.empty() || *end != '\0' || n != expected) {
    P_THROWF(MV_ERROR, "info id does not match with classifier id \n");
    *stopped = true;
    return;
  }
  // A comma ends the text, so the text itself cannot hold one; the last entry may lack its comma.
  size_t comma = s.find(',', colon + 1);
  if (comma == std::string::npos) comma = s.size();
  const std::string text = s.substr(colon + 1, comma - colon - 1);
  if (!text.empty()) item->info = find_or_add_hash_string(text.c_str(), t->info_strings);
  *pos = comma < s.size() ? comma + 1 : s.size();
}

// Builds the item without adding it, so the caller can still set its info and choose how to add
// it. A null name becomes the empty label.
ti_item* class_item(ti* t, const li_classifier* c, const char* name, uint32_t start_word,
                    uint32_t end_word, uint32_t sentence) {
  ti_item* item = new_item_ti(t);
  item->label = find_or_add_alph_o(t->alphabet, name != nullptr ? name : "");
  item->start = start_word;
  // Rows name their last word, items the word after it: a match on words 2 to 3 is stored as 2 and
  // 4.
  item->end = end_word + 1;
  item->sentence = sentence;
  item->kind = 1;
  item->rank = rank_li_classifier(c, item->label);
  return item;
}

// Adds a learned rule for each usable element of the entry's rule strings: the element's words
// become the labels to match, and the rule string's class name becomes the resulting label.
void learned_rules(ti* t, const liti* rules, const li_classifier* c, uint32_t entry,
                   const ti_item* item, liti_store* store, d_string* scratch) {
  li_run* run = store->run;
  const char* flags = entry_flags_li_classifier(c, entry);
  const size_t flag_count = flags != nullptr ? std::strlen(flags) : 0;
  std::vector<uint32_t> words, labels;
  for (uint32_t k = 0; k < entry_subrule_count_li_classifier(c, entry); ++k) {
    const uint32_t name = entry_subrule_li_classifier(c, entry, k, &words);
    if (name == MV_NONE) continue;
    const uint32_t label = find_or_add_alph_o(
        t->alphabet,
        class_name_li_classifier(c, name) != nullptr ? class_name_li_classifier(c, name) : "");
    uint32_t values[2] = {kRef, item->id};
    // With the flags "01", rule string 1 passes both values, tying the rule to this item, while 0
    // passes none. Strings beyond the end of the flags pass none either.
    const uint32_t value_count = k < flag_count && flags[k] == '1' ? 2 : 0;
    const bool suffix = is_suffix_class_liti(rules, label) != 0;
    // words: class-name index, offset of the words in the learned-rule strings,
    // element count n, then the n word counts; each element is one rule.
    if (words.size() < 3) continue;
    // The offset runs on from element to element. For the words {4, 10, 2, 1, 2} the first element
    // is the one string at offset 10 and the second is the two strings right after it.
    size_t at = words[1];
    for (size_t e = 3; e < words.size(); ++e) {
      labels.clear();
      bool all = true;
      for (uint32_t k2 = 0; k2 < words[e]; ++k2) {
        // Once the offset has left the strings it stays outside, so the remaining elements that
        // have words fail too.
        if (at >= c->spec_strings.size()) {
          all = false;
          break;
        }
        const char* word = c->spec_strings.c_str() + at;
        // Steps past the string and its NUL even when an earlier word was not found; otherwise the
        // next element would start in the middle of this one.
        at += std::strlen(word) + 1;
        if (!all) continue;
        const char* key = word;
        // Labels of suffix classes carry lower-cased text plus the suffix, so the word is brought
        // to that form before the lookup. The suffix is the first classifier's in both passes.
        if (suffix) {
          case_map_li_classifier(scratch, word, c);
          if (rules->classifier->suffix != nullptr)
            cat_cstr_d_string(scratch, get_d_string(rules->classifier->suffix));
          key = get_d_string(scratch);
        }
        // Looks up without adding. A word the alphabet does not hold discards the whole element,
        // as a rule with fewer words would match more than was learned.
        const uint32_t found = find_alph_o(t->alphabet, key);
        if (found == MV_NONE)
          all = false;
        else
          labels.push_back(found);
      }
      if (!all || labels.empty()) continue;
      run->rules_added = 1;
      add_learned_rule_li(run->rules, labels.data(), static_cast<uint32_t>(labels.size()), values,
                          value_count, rank_li_classifier(c, label), label, store);
    }
  }
}

}  // namespace

// Returns 0 whether or not anything matched. Without a first classifier the second is not run
// either.
int match_li_classifier_li(ti* t, const liti* rules, liti_options*, liti_store* store) {
  if (rules->classifier == nullptr) return 0;
  std::string joined, mapped;
  std::vector<uint32_t> char_to_word, joined_map, mapped_map;
  // The joined texts do not depend on the classifier, so they are built once for both passes.
  joined_text_ti(t, rules, &joined, &mapped, &char_to_word, &joined_map, &mapped_map);
  // Borrows the ti's arrays, so nothing done during the passes may resize them.
  const li_word_view words{t->word_start.data(), t->word_end.data(), t->word_sentence.data(),
                           t->word_count};
  d_string* scratch = new_d_string(64);
  const li_classifier* passes[2] = {rules->classifier, rules->second_classifier};
  for (const li_classifier* c : passes) {
    if (c == nullptr) continue;
    classifier_match_table* table = store->matches;
    // The table is shared by both passes. Rows left over from the first would be read with the
    // second classifier's class numbers.
    clear_classifier_match_table(table);
    match_patterns_li_classifier(table, t->text.c_str(), joined, char_to_word, joined_map, mapped,
                                 mapped_map, words, c);
    for (uint32_t i = 0; i < table->token_count; ++i) {
      const classifier_token_row& row = table->token_rows[i];
      size_t pos = 0;
      bool stopped = false;
      for (uint32_t j = 0; j < token_class_name_count_li_classifier(c, row.klass); ++j) {
        const uint32_t name = token_class_name_li_classifier(c, row.klass, j);
        ti_item* item = class_item(t, c, class_name_li_classifier(c, name), row.start_word,
                                   row.end_word, row.sentence);
        // The item starts out as its own coreference entry.
        set_hash_long(store->coreference, item->id, item->id);
        // Token rows number their info by class-name index, whereas text rows below number it by
        // entry.
        take_info(t, item, row.info, &pos, name, &stopped);
        add_item_ti(t, item);
      }
    }
    for (uint32_t i = 0; i < table->text_count; ++i) {
      const classifier_text_row& row = table->text_rows[i];
      size_t pos = 0;
      bool stopped = false;
      for (uint32_t j = 0; j < text_class_entry_count_li_classifier(c, row.klass); ++j) {
        const uint32_t entry = text_class_entry_li_classifier(c, row.klass, j);
        ti_item* item =
            class_item(t, c, class_name_li_classifier(c, entry_class_li_classifier(c, entry)),
                       row.start_word, row.end_word, row.sentence);
        take_info(t, item, row.info, &pos, entry, &stopped);
        // Rows from the automaton go through the unique add and get neither a coreference entry
        // nor learned rules.
        if (row.aligned != 0) {
          add_unique_item_ti(t, item);
          continue;
        }
        set_hash_long(store->coreference, item->id, item->id);
        add_item_ti(t, item);
        learned_rules(t, rules, c, entry, item, store, scratch);
      }
    }
  }
  free_d_string(scratch);
  return 0;
}

int add_concept_items_liti(ti* t, const liti* rules, liti_options* options, liti_store* store) {
  if (rules->concept_set == nullptr || t->word_count == 0) return 0;
  // Made on first use and kept in the store for later calls.
  if (store->concept_result == nullptr)
    store->concept_result = new_concepts_result(rules->concept_set);
  concepts_context* ctx = rules->concept_set->context;
  // The concept set's own context comes first; failing that, one is created in the options and
  // reused by later calls.
  if (ctx == nullptr) {
    if (options->concept_context == nullptr) options->concept_context = new_concepts_context();
    ctx = options->concept_context;
  }
  // The extractor takes a writable buffer, so it gets a copy and the ti's text stays as it is.
  std::string text = t->text;
  if (extract_concepts(store->concept_result, text.data(), rules->concept_set, ctx,
                       store->concept_work) == 0)
    return 0;
  d_string* name = new_d_string(64);
  d_string* relation = new_d_string(32);
  d_string* arg_names = new_d_string(64);
  d_string* arg_values = new_d_string(64);
  const uint32_t n = get_nb_matches_concepts_result(store->concept_result);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t start = 0, end = 0;
    if (get_match_offsets_concepts_result(&start, &end, i, store->concept_result) == 0) continue;
    if (get_match_name_concepts_result(name, i, rules->concept_set, store->concept_result) == 0)
      continue;
    // Byte span to words: the first word ending at or after the start, the
    // last word starting at or before the end.
    uint32_t first = MV_NONE, last = MV_NONE;
    // With "the" at 0..2 and "cat" at 4..6, the span 3..6 gives word 1 for both ends. The span
    // 3..3 touches no word: first is 1, last is 0, and the match is skipped below.
    for (uint32_t w = 0; w < t->word_count; ++w) {
      if (first == MV_NONE && t->word_end[w] >= start) first = w;
      if (t->word_start[w] <= end) last = w;
    }
    if (first == MV_NONE || last == MV_NONE || last < first) continue;
    ti_item* item = new_item_ti(t);
    item->label = find_or_add_alph_o(t->alphabet, get_d_string(name));
    item->start = first;
    item->end = last + 1;
    item->sentence = t->word_sentence[first];
    item->kind = 1;
    int32_t rank = get_priority_concepts_context(ctx, get_d_string(name));
    // Ranks below 10 are raised to 10, so a priority of -1 or 4 gives 10 and 25 stays 25.
    item->rank = rank < 10 ? 10u : static_cast<uint32_t>(rank);
    add_item_ti(t, item);
    // A relation is also a fact over the same words, its arguments hanging
    // from it: a relation hit's recorded concepts, or the argument groups of
    // a relation grammar's analysis (found as runs of the match's words).
    const bool hit = is_relation_entry_concepts_result(i, store->concept_result) != 0;
    const uint32_t args = hit ? get_nb_args_concepts_result(i, store->concept_result)
                              : get_relation_args_concepts_result(
                                    relation, arg_names, arg_values, i, rules->concept_set,
                                    store->concept_work, store->concept_result);
    if (args == 0) continue;
    ti_item* fact = new_item_ti(t);
    // Must be read before the argument loop, which reuses name for the arguments' names.
    fact->label = find_or_add_alph_o(t->alphabet, get_d_string(name));
    fact->start = first;
    fact->end = last + 1;
    fact->sentence = t->word_sentence[first];
    fact->kind = 2;
    fact->rank = item->rank;
    std::vector<ti_item*> made;
    // Names and values are NUL-separated lists walked in step. The pointers are taken after the
    // call that fills the buffers, as filling them may move them.
    const char* next_name = arg_names->buf;
    const char* next_value = arg_values->buf;
    for (uint32_t k = 0; k < args; ++k) {
      uint32_t from = MV_NONE, to = MV_NONE;
      if (hit) {
        // Uses the same byte-to-word rule as the match itself, but over all words, so an argument
        // may lie outside the match.
        uint32_t a = 0, b = 0;
        if (get_arg_offsets_concepts_result(&a, &b, i, k, store->concept_result) == 0 ||
            get_arg_name_concepts_result(name, i, k, rules->concept_set, store->concept_result) ==
                0)
          continue;
        for (uint32_t w = 0; w < t->word_count; ++w) {
          if (from == MV_NONE && t->word_end[w] >= a) from = w;
          if (t->word_start[w] <= b) to = w;
        }
      } else {
        copy_d_string(name, next_name);
        const std::string value = next_value;
        // Both cursors move on before the search, so an argument that is not found does not shift
        // the ones after it.
        next_name += std::strlen(next_name) + 1;
        next_value += std::strlen(next_value) + 1;
        // The first run of the match's words whose texts, joined by blanks,
        // are the argument's words.
        for (uint32_t w = first; w <= last && from == MV_NONE; ++w) {
          std::string run;
          // For "New York" in "in New York", the run from "in" grows past 8 characters without
          // matching; the run from "New" reaches exactly 8 and gives words 1 to 2. An empty value
          // finds nothing.
          for (uint32_t e = w; e <= last && run.size() < value.size(); ++e) {
            if (e != w) run += ' ';
            run += t->word_texts[e];
            if (run == value) {
              from = w;
              to = e;
              break;
            }
          }
        }
      }
      if (from == MV_NONE || to == MV_NONE || to < from) continue;
      ti_item* arg = new_item_ti(t);
      arg->label = find_or_add_alph_o(t->alphabet, get_d_string(name));
      arg->start = from;
      arg->end = to + 1;
      arg->sentence = t->word_sentence[from];
      arg->kind = 3;
      // Held back so that the fact can be added first, and not at all when no argument is found.
      made.push_back(arg);
    }
    if (made.empty()) continue;  // the unused records stay in the pool, not live
    add_item_ti(t, fact);
    for (ti_item* arg : made) {
      add_item_ti(t, arg);
      // Linked last, when both the fact and the argument have been added.
      add_relation_ti(t, TI_REL_PREDICATE_ARG, fact->id, arg->id);
    }
  }
  free_d_string(name);
  free_d_string(relation);
  free_d_string(arg_names);
  free_d_string(arg_values);
  return 0;
}

// Returns the result of the last add, or 0 when there are no words.
int add_word_items_liti(ti* t) {
  int result = 0;
  const uint32_t w_label = find_or_add_alph_o(t->alphabet, "_w");
  const uint32_t cap_label = find_or_add_alph_o(t->alphabet, "_cap");
  for (uint32_t w = 0; w < t->word_count; ++w) {
    for (int k = 0; k < 2; ++k) {
      if (k == 1) {
        const std::string& text = t->word_texts[w];
        // Tests for ASCII capitals alone: "Paris" gets both items, while "paris", "9th" and an
        // empty word get just the first.
        if (text.empty() || text[0] < 'A' || text[0] > 'Z') break;
      }
      ti_item* item = new_item_ti(t);
      item->label = k == 0 ? w_label : cap_label;
      item->start = w;
      item->end = w + 1;
      item->sentence = t->word_sentence[w];
      result = add_item_ti(t, item);
    }
  }
  return result;
}
