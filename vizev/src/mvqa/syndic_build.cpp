// Compiling a synonym dictionary from its source text.
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvqa/qa_text_file.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_tkzo.h"
#include "mvqa/syndic_trans.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtag/wtagger.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

struct source_entry {
  std::string fields[5];  // key, canonical, key type, fourth, info
};

// Entry lines: five ";" fields; fewer are skipped; further fields start over
// at the key field and replace what was read.
std::vector<source_entry> read_source(const std::vector<std::string>& lines) {
  std::vector<source_entry> entries;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> parts;
    size_t start = 0;
    // An empty piece counts as a field, also after a last semicolon: "k;c;;;" gives five parts and
    // is kept, with empty info.
    for (;;) {
      const size_t semi = line.find(';', start);
      parts.push_back(
          line.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    if (parts.size() < 5) continue;
    source_entry e;
    // Seven parts a;b;c;d;e;f;g leave f, g, c, d, e in the fields.
    for (size_t k = 0; k < parts.size(); ++k) e.fields[k % 5] = parts[k];
    entries.push_back(std::move(e));
  }
  return entries;
}

// One token of a phrase. number is the index digit split off the end, 0 when there is none; raw
// keeps the digit and is what the elidable list is searched for.
struct token_text {
  std::string word;  // without a last digit
  std::string raw;
  uint32_t number;
};

std::vector<token_text> tokens_of(tokenizer_o* tk, const std::string& text) {
  std::vector<token_text> out;
  token* t = tk->new_token(tk);
  if (t == nullptr) return out;
  for (int more = tk->first_token(tk, t, text.c_str()); more;
       more = tk->next_token(tk, t, text.c_str())) {
    token_text x;
    x.raw = get_text_token(t);
    x.word = x.raw;
    x.number = 0;
    // Only one digit is taken off: the token "city2" becomes "city" with number 2, and "b12"
    // becomes "b1" with number 2.
    if (!x.word.empty() && isdigit(static_cast<unsigned char>(x.word.back()))) {
      x.number = static_cast<uint32_t>(x.word.back() - '0');
      x.word.pop_back();
    }
    out.push_back(std::move(x));
  }
  tk->free_token(tk, t, t->owner);
  return out;
}

// The symbols (ended by MV_END) and index numbers of a phrase, looked up
// without adding.
void symbols_of(const syndic* dict, const std::string& text, std::vector<uint32_t>* symbols,
                std::vector<uint32_t>* numbers) {
  symbols->clear();
  numbers->clear();
  for (const token_text& t : tokens_of(dict->tokenizer, text)) {
    // The first pass of build_syndic must have added the phrase's words already, as a missing word
    // would give no usable symbol here.
    symbols->push_back(find_alph_o(dict->alphabet, t.word.c_str()));
    numbers->push_back(t.number);
  }
  // The end mark has no index number, so numbers is one shorter than symbols.
  symbols->push_back(MV_END);
}

tokenizer_o* tagger_tokenizer(const concepts* set) {
  // A word tagger takes precedence. For the other kind, the word tokenizer of its rules is
  // preferred to the tagger's own. Null means there is nothing to split phrases with, and
  // build_syndic refuses the concept set.
  if (wtagger* w = get_wtagger_concepts(set)) return tokenizer_wtagger(w);
  if (htagger* h = get_htagger_concepts(set)) {
    if (h->rules != nullptr && h->rules->word_tokenizer != nullptr) return h->rules->word_tokenizer;
    return h->tokenizer;
  }
  return nullptr;
}

void put_u32(std::string* out, uint32_t v) {
  // Lowest byte first whatever the machine's order: 258 is stored as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Works in three passes over the same entry list. An entry's index in that list is its number
// throughout: in entry_offsets, in grouped_entries and, plus one, in the key automaton. Skipped
// source lines therefore use up no number. The tokenizer, elidable list and source are obtained
// before the dictionary is made, so an early return has at most the list to release.
syndic* build_syndic(concepts* concept_set, const char* source_path, const char* elidable_path) {
  tokenizer_o* inner = concept_set != nullptr ? tagger_tokenizer(concept_set) : nullptr;
  if (inner == nullptr) {
    P_THROWF(MV_ERROR, "NOT SUPPORTED:lkfjas;dfjwopaesdk");
    return nullptr;
  }
  hash_string* elidable = build_membership_from_file_hash_string(elidable_path);
  if (elidable == nullptr) return nullptr;
  std::vector<std::string> lines;
  if (!read_lines_qa(source_path, &lines)) {
    release_hash_string(elidable, 0);
    P_THROWF(MV_ERROR, "Unable to open %s.", source_path);
    return nullptr;
  }
  syndic* dict = new_syndic();
  dict->concept_set = concept_set;
  // The caller keeps its own hold on the concept set; this count is the dictionary's, given back
  // by free_syndic.
  ++concept_set->refcount;
  dict->elidable_words = elidable;
  ++elidable->refcount;
  dict->alphabet = new_string_alph_o(10000);
  ++dict->alphabet->refcount;
  dict->tokenizer = new_wrapped_syndic_tokenizer_o(wrap_syndic_tokenizer(inner));
  ++dict->tokenizer->refcount;
  const std::vector<source_entry> entries = read_source(lines);

  // First pass: symbols, elidable flags and groups.
  std::map<std::vector<uint32_t>, uint32_t> group_ids;
  std::vector<uint32_t> entry_groups;
  std::vector<uint32_t> symbols, numbers;
  for (const source_entry& e : entries) {
    for (const std::string* phrase : {&e.fields[0], &e.fields[1]}) {
      for (const token_text& t : tokens_of(dict->tokenizer, *phrase)) {
        const uint32_t id = find_or_add_alph_o(dict->alphabet, t.word.c_str());
        // Keeps one flag byte per symbol, 0 until the word is found in the elidable list.
        if (dict->flags.size() <= id) dict->flags.resize(size_t{id} + 1, '\0');
        // The size equals id + 1 only while this word is the newest symbol, so the list is not
        // searched again for words added earlier.
        if (dict->alphabet->size(dict->alphabet) == id + 1 &&
            find_hash_string(t.raw.c_str(), elidable) != MV_NONE)
          dict->flags[id] = 1;
      }
    }
    // Has to follow the loop above, which puts the phrase's words into the alphabet. The end mark
    // is then dropped, as the group map compares bare symbols.
    symbols_of(dict, e.fields[1], &symbols, &numbers);
    symbols.pop_back();
    // The map's size before the insertion is the next free group number, which keeps groups in
    // step with group_sizes and canonical_starts. Index digits are already split off, so "x1 y2"
    // and "x y" share a group.
    auto [it, added] = group_ids.emplace(symbols, static_cast<uint32_t>(group_ids.size()));
    if (added) {
      dict->group_sizes.push_back(1);
      dict->canonical_starts.push_back(static_cast<uint32_t>(dict->canonical_pool.size()));
      dict->canonical_pool.insert(dict->canonical_pool.end(), symbols.begin(), symbols.end());
      dict->canonical_pool.push_back(MV_END);
    } else {
      ++dict->group_sizes[it->second];
    }
    entry_groups.push_back(it->second);
  }
  // Running sums turn sizes into start places: sizes {2, 1, 3} give starts {0, 2, 3}.
  uint32_t running = 0;
  for (uint32_t size : dict->group_sizes) {
    dict->group_starts.push_back(running);
    running += size;
  }
  dict->grouped_entries.assign(entries.size(), 0);

  // Second pass: entry records.
  std::vector<uint32_t> filled(dict->group_sizes.size(), 0);
  std::vector<uint32_t> key, key_numbers, canonical, canonical_numbers;
  syndic_trans* trans = new_syndic_trans();
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const source_entry& e = entries[i];
    const uint32_t g = entry_groups[i];
    // filled counts the entries already placed in each group, so a group's members stand together
    // in ascending order. With starts {0, 2, 3}, the first entry of group 1 goes to place 2.
    dict->grouped_entries[dict->group_starts[g] + filled[g]++] = i;
    // Must be taken before the record's first byte is appended.
    dict->entry_offsets.push_back(static_cast<uint32_t>(dict->entry_data.size()));
    symbols_of(dict, e.fields[0], &key, &key_numbers);
    symbols_of(dict, e.fields[1], &canonical, &canonical_numbers);
    // The stored length leaves out the end mark, and the loop below stops before it;
    // load_syndic_entry reads exactly that many symbols.
    put_u32(&dict->entry_data, static_cast<uint32_t>(key.size() - 1));
    for (size_t k = 0; k + 1 < key.size(); ++k) put_u32(&dict->entry_data, key[k]);
    put_u32(&dict->entry_data, g);
    // No lengths are passed with the symbol arrays; the MV_END from symbols_of is what closes
    // them.
    set_syndic_trans(trans, key.data(), key_numbers.data(), canonical.data(),
                     canonical_numbers.data(), e.fields[3].c_str(), dict);
    store_syndic_trans(&dict->entry_data, trans, dict, nullptr);
    put_u32(&dict->entry_data, static_cast<uint32_t>(e.fields[4].size()));
    dict->entry_data += e.fields[4];
  }
  free_syndic_trans(trans, 0);

  // Third pass: the key automaton, packed.
  AT_L44* a = new_at_l44(10000);
  bool ok = a != nullptr;
  if (ok) {
    set_alph_at_l44(a, dict->alphabet);
    // Makes the state 0 that add_path_tree_at_l44 is given below.
    add_state_at_l44(a);
    for (uint32_t i = 0; i < entries.size() && ok; ++i) {
      symbols_of(dict, entries[i].fields[0], &key, &key_numbers);
      // An entry with an empty key gets no path but keeps its record and number. Path values are
      // one above the index, entry 0 being stored as 1. A result of 0, as for a key that occurs
      // twice, ends the loop and fails the build.
      if (key.size() > 1) ok = add_path_tree_at_l44(a, 0, key.data(), i + 1) != 0;
    }
  }
  if (ok) {
    FSOBJECT* wrapped = at_l44_fso_wrap(a);
    MUL_DIR_4* packed = wrapped != nullptr ? mul_dir_4_row(wrapped, 0) : nullptr;
    // The wrapper served only for the packing; the automaton itself is freed below, whether or not
    // the build succeeded.
    if (wrapped != nullptr) free_fso_surface(&wrapped);
    dict->keys = packed != nullptr ? mul_dir_4_fso_wrap(packed) : nullptr;
    if (dict->keys != nullptr)
      ++dict->keys->refcount;
    else
      ok = false;
  }
  if (a != nullptr) free_at_l44(a, 0);
  if (!ok) {
    // Gives back everything gathered so far, including the counts taken on the concept set and the
    // elidable list.
    free_syndic(dict, 0);
    return nullptr;
  }
  return dict;
}
