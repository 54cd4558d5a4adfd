/*
 * Manages the synonym dictionary in memory and turns its packed records back into readable
 * entries. load_syndic_entry decodes one record into a reusable syndic_entry, and
 * resolve_syndic_entry later makes its texts through symbol_text_syndic. Symbols below the
 * alphabet's size belong to the dictionary; words it lacks get numbers from lookup_word_syndic
 * that live in one syndic_work. reset_words_syndic_work must therefore run for the dictionary
 * before the first lookup. The search queue leaves taken records in place, so parent numbers can
 * still be followed back.
 */
#include "mvqa/syndic.h"

#include <cstring>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/fsobject.h"
#include "mvqa/qa_marks.h"
#include "mvqa/syndic_parse.h"
#include "mvqa/syndic_trans.h"
#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

struct class_weight {
  const char* name;
  uint32_t weight;
};
// A plain word that matches a key word scores 1000, more than any class.
constexpr class_weight class_weights[] = {
    {"COUNTRY", 500},    {"LOC", 400},      {"NOUNPHRASE", 100}, {"NHUM", 500},
    {"ORG", 500},        {"POSITION", 500}, {"BE", 500},         {"DET", 500},
    {"OCCUPATION", 500}, {"PERSON", 500},   {"PREP", 500},       {"RELATIVE", 500},
};

}  // namespace

syndic* new_syndic() {
  syndic* dict = new syndic();
  dict->context = new_concepts_context();
  if (dict->context != nullptr) {
    set_tx_option_concepts_context(dict->context, 1);
    set_match_type_concepts_context(dict->context, 0);
  }
  return dict;
}

void free_syndic(syndic* dict, int32_t owner) {
  if (dict == nullptr || !ref_release_owned(dict->refcount, dict->owner, owner)) return;
  // Null members are skipped, so a partly filled dictionary can be freed too, as build_syndic does
  // when its key automaton fails.
  if (dict->concept_set != nullptr) free_concepts(dict->concept_set, owner);
  if (dict->context != nullptr) free_concepts_context(dict->context, 0);
  if (dict->tokenizer != nullptr) free_tokenizer_o(dict->tokenizer, owner);
  if (dict->alphabet != nullptr) release_alph_o(dict->alphabet, owner);
  if (dict->elidable_words != nullptr) release_hash_string(dict->elidable_words, owner);
  // An FSOBJECT carries its own release function, so this code need not know which kind of
  // automaton is behind keys.
  if (dict->keys != nullptr && dict->keys->release != nullptr)
    dict->keys->release(dict->keys, owner);
  delete dict;
}

uint32_t class_weight_syndic(const char* class_name, const syndic*) {
  // Names compare byte for byte: "LOC" gives 400 while "loc" falls through to 0.
  for (const class_weight& c : class_weights)
    if (strcmp(c.name, class_name) == 0) return c.weight;
  return 0;
}

uint8_t elidable_flag_syndic(const syndic* dict, uint32_t symbol) {
  // A symbol past the end of flags counts as not elidable; request words, numbered from the
  // alphabet's size up, end here for a dictionary made by build_syndic.
  if (dict == nullptr || symbol >= dict->flags.size()) return 0;
  return static_cast<uint8_t>(dict->flags[symbol]);
}

void symbol_text_syndic(std::string* out, uint32_t symbol, const syndic* dict,
                        const syndic_work* work) {
  out->clear();
  if (dict != nullptr && dict->alphabet != nullptr &&
      symbol < dict->alphabet->size(dict->alphabet)) {
    d_string* s = new_d_string(32);
    if (s == nullptr) return;
    string_of_id_alph_o(dict->alphabet, s, symbol);
    out->assign(get_d_string(s));
    free_d_string(s);
    return;
  }
  // The first comparison keeps the unsigned subtraction from wrapping. With unknown_base 100,
  // symbol 102 reads unknown_words[2].
  if (work != nullptr && symbol >= work->unknown_base &&
      symbol - work->unknown_base < work->unknown_words.size())
    *out = work->unknown_words[symbol - work->unknown_base];
}

void reset_words_syndic_work(syndic_work* work, const syndic* dict) {
  work->unknown_words.clear();
  work->unknown_ids.clear();
  // Fixes where request ids begin. Ids given out before a reset lose their meaning, and a work
  // used with another dictionary needs a new reset, or its ids could overlap that alphabet.
  work->unknown_base =
      dict != nullptr && dict->alphabet != nullptr ? dict->alphabet->size(dict->alphabet) : 0;
}

uint32_t lookup_word_syndic(const char* text, const syndic* dict, syndic_work* work) {
  if (dict != nullptr && dict->alphabet != nullptr) {
    const uint32_t id = find_alph_o(dict->alphabet, text);
    // Words of the alphabet keep their dictionary ids, the ones the key automaton was built with.
    if (id != MV_NONE) return id;
  }
  auto it = work->unknown_ids.find(text);
  if (it != work->unknown_ids.end()) return it->second;
  // The id is the base plus the word's place in unknown_words, so the vector and the map must grow
  // together. With base 100, two new words get 100 and 101, and repeating the first gives 100
  // again.
  const uint32_t id = work->unknown_base + static_cast<uint32_t>(work->unknown_words.size());
  work->unknown_words.emplace_back(text);
  work->unknown_ids.emplace(text, id);
  return id;
}

uint32_t count_entries_syndic(const syndic* dict) {
  return static_cast<uint32_t>(dict->entry_offsets.size());
}

syndic_entry* new_syndic_entry() {
  syndic_entry* entry = new syndic_entry();
  entry->trans = new_syndic_trans();
  return entry;
}

void free_syndic_entry(syndic_entry* entry, int32_t owner) {
  if (entry == nullptr || !ref_release_owned(entry->refcount, entry->owner, owner)) return;
  free_syndic_trans(entry->trans, 0);
  delete entry;
}

bool load_syndic_entry(syndic_entry* entry, uint32_t index, const syndic* dict, syndic_work* work) {
  // Entries are reused from one index to the next; a flag left set would make resolve_syndic_entry
  // keep the previous entry's phrases.
  entry->texts_resolved = 0;
  if (index >= dict->entry_offsets.size()) return false;
  const uint32_t offset = dict->entry_offsets[index];
  // Keeps the size subtraction below from wrapping around.
  if (offset > dict->entry_data.size()) return false;
  byte_reader r =
      make_byte_reader(dict->entry_data.data() + offset, dict->entry_data.size() - offset);
  // Record order, as build_syndic writes it: key length, key symbols, group, word mapping, info
  // length, info bytes. After a false return the entry must not be used, since its mapping may be
  // new while its key is still the former one.
  uint32_t n = 0;
  if (!br_read_u32(&r, &n) || !br_check_count(&r, n, 4)) return false;
  std::vector<uint32_t> key(n);
  for (uint32_t i = 0; i < n; ++i) br_read_u32(&r, &key[i]);
  uint32_t group = 0;
  // r.failed covers the key reads of the loop above, whose results are not tested one by one.
  if (!br_read_u32(&r, &group) || r.failed || group >= dict->canonical_starts.size()) return false;
  std::vector<uint32_t> canonical;
  // Canonical phrases lie end to end in one pool, each closed by MV_END. With pool {5, 7, MV_END,
  // 9, MV_END} and starts {0, 3}, group 1 gives {9}.
  for (size_t p = dict->canonical_starts[group];
       p < dict->canonical_pool.size() && dict->canonical_pool[p] != MV_END; ++p)
    canonical.push_back(dict->canonical_pool[p]);
  if (load_syndic_trans(entry->trans, &r, dict, work) == 0) return false;
  uint32_t length = 0;
  if (!br_read_u32(&r, &length)) return false;
  const uint8_t* info = br_take(&r, length);
  if (info == nullptr) return false;
  entry->key_symbols = std::move(key);
  entry->group = group;
  entry->canonical_symbols = std::move(canonical);
  // The mapping gets its own copy of both phrases and their counts, set before the position check
  // that decides the result.
  entry->trans->key_symbols = entry->key_symbols;
  entry->trans->key_count = static_cast<uint32_t>(entry->key_symbols.size());
  entry->trans->canonical_symbols = entry->canonical_symbols;
  entry->trans->canonical_count = static_cast<uint32_t>(entry->canonical_symbols.size());
  entry->info_text.assign(reinterpret_cast<const char*>(info), length);
  // Records from build_syndic hold no text for these two, so they are emptied rather than left
  // over from earlier use.
  entry->key_type_text.clear();
  entry->fourth_text.clear();
  return check_positions_syndic_trans(entry->trans) != 0;
}

void resolve_syndic_entry(syndic_entry* entry, const syndic* dict, syndic_work* work) {
  // The phrases are joined once per load; later calls return here until load_syndic_entry clears
  // the flag.
  if (entry->texts_resolved) return;
  auto join = [&](const std::vector<uint32_t>& symbols, std::string* out) {
    out->clear();
    std::string word;
    for (size_t i = 0; i < symbols.size(); ++i) {
      if (i > 0) out->push_back(' ');
      symbol_text_syndic(&word, symbols[i], dict, work);
      out->append(word);
    }
  };
  join(entry->key_symbols, &entry->key_text);
  join(entry->canonical_symbols, &entry->canonical_text);
  entry->texts_resolved = 1;
}

void display_syndic_entry(FILE* out, syndic_entry* entry, const syndic* dict, syndic_work* work) {
  resolve_syndic_entry(entry, dict, work);
  fprintf(out, "------- KEY: %s --------\n", entry->key_text.c_str());
  fprintf(out, "CANONICAL: %s\n", entry->canonical_text.c_str());
  fprintf(out, "KEY TYPE: %s\n", entry->key_type_text.c_str());
  fprintf(out, "INFO: %s\n", entry->info_text.c_str());
  display_syndic_trans(out, entry->trans, dict, work);
}

void print_syndic_entry(syndic_entry* entry, const syndic* dict, syndic_work* work) {
  display_syndic_entry(stdout, entry, dict, work);
}

void display_syndic(FILE* out, syndic* dict) {
  const uint32_t n = count_entries_syndic(dict);
  fprintf(out, "SYNDIC %d entries.\n", static_cast<int>(n));
  syndic_entry* entry = new_syndic_entry();
  syndic_work* work = new_syndic_work();
  for (uint32_t i = 0; i < n; ++i) {
    // One entry and one work serve the whole listing. A record that fails to load prints only its
    // separator, so the count of separators still matches the entry numbers.
    if (load_syndic_entry(entry, i, dict, work)) display_syndic_entry(out, entry, dict, work);
    fputs("<<<<\n\n", out);
  }
  free_syndic_work(work, 0);
  free_syndic_entry(entry, 0);
}

syndic_queue* new_syndic_queue() {
  syndic_queue* queue = new syndic_queue();
  // Room for 2500 records of four values before the vector has to grow.
  queue->records.reserve(10000);
  return queue;
}

void free_syndic_queue(syndic_queue* queue) { delete queue; }

// The records vector keeps its size, so later pushes overwrite old values without allocating.
void reset_syndic_queue(syndic_queue* queue) { queue->waiting = queue->head = queue->total = 0; }

int32_t push_syndic_queue(syndic_queue* queue, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // The record's number is the total before the push: the third push, with total 2, fills places 8
  // to 11. A pop does not lower the total, so numbers stay valid as parent references until the
  // reset.
  const size_t at = 4 * static_cast<size_t>(queue->total);
  if (queue->records.size() < at + 4) queue->records.resize(at + 4);
  queue->records[at] = a;
  queue->records[at + 1] = b;
  queue->records[at + 2] = c;
  queue->records[at + 3] = d;
  ++queue->total;
  return ++queue->waiting;
}

bool pop_syndic_queue(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d, syndic_queue* queue) {
  if (queue->waiting <= 0) return false;
  // Nothing is erased here; the record just taken has the number head - 1 once head has moved on.
  const size_t at = 4 * static_cast<size_t>(queue->head);
  *a = queue->records[at];
  *b = queue->records[at + 1];
  *c = queue->records[at + 2];
  *d = queue->records[at + 3];
  ++queue->head;
  --queue->waiting;
  return true;
}

syndic_work* new_syndic_work() {
  syndic_work* work = new syndic_work();
  work->tx_work = new_tx_work_context();
  work->queue.records.reserve(10000);
  work->entry = new_syndic_entry();
  work->parse = new_syndic_parse();
  return work;
}

void free_syndic_work(syndic_work* work, int32_t owner) {
  if (work == nullptr || !ref_release_owned(work->refcount, work->owner, owner)) return;
  if (work->tx_work != nullptr) free_tx_work_context(work->tx_work, 0);
  free_syndic_entry(work->entry, 0);
  free_syndic_parse(work->parse, 0);
  delete work;
}
