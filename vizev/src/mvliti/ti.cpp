// Text items: life, alphabet synchronisation, word-level items from the rule
// object's tokenizers, item entry and deletion, and text views.
#include "mvliti/ti.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mvcjk/lang_analyzer.h"
#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcjk/utkzo_file.h"
#include "mvcl/chmap.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvfs/band_alph.h"
#include "mvliti/li_classifier.h"
#include "mvliti/liti.h"
#include "mvltk/sentence_token.h"
#include "mvltk/utkzo.h"
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvstd/host_fmt.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

// Turns one text into numbered words and into items, which are labelled spans over word
// boundaries, and keeps them findable by label, by boundary and as arcs of a graph. For each text
// a caller runs reset_ti, set_text_ti and sync_alph_ti, then one of tokenize_ti, segment_ti or
// tag_ti; labels come from the alphabet, so it must be set before any word is stored. The three
// word builders differ in where tokens come from, but all collect pending words and end in
// store_words, which creates the boundaries and then the word-level items. Further items take a
// slot from new_item_ti, are filled in by the caller, and become visible through add_item_ti or
// add_unique_item_ti. The text views at the end read the stored words and byte offsets without
// changing them.
ti* new_ti() {
  auto* t = new ti();
  t->relations = new_ti_relations();
  t->fact_index = new_hash_long(109);
  t->emitted_keys = new_hash_string(100, 0);
  t->info_strings = new_hash_string(100, 1);
  enable_reverse_hash_string(t->info_strings);
  return t;
}

void set_owner_ti(ti* t, int32_t owner) { t->owner = owner; }

// Nothing below the first line runs unless ref_release_owned reports that this call ends the
// object's life.
void free_ti(ti* t, const liti*, int32_t owner) {
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  if (t->alphabet != nullptr) release_alph_o(t->alphabet, 0);
  if (t->tagged != nullptr) tagdoc_release(t->tagged, 0);
  if (t->sentence_record != nullptr) free_sentence(t->sentence_record, nullptr, 0);
  // Walks the whole pool, not just the first item_count entries, because reset_ti keeps the item
  // objects of earlier texts for reuse.
  for (ti_item* item : t->items) delete item;
  free_ti_relations(t->relations, 0);
  free_hash_long(t->fact_index);
  free_hash_string(t->emitted_keys);
  free_hash_string(t->info_strings);
  free_token_list(t->tokens, 0);
  delete t;
}

void reset_ti(ti* t) {
  t->text.clear();
  t->word_count = 0;
  if (t->tagged != nullptr) tagdoc_flush(t->tagged);
  // Clears only the flags that were set, so the cost follows the labels seen and not the size of
  // the rule alphabet. It must run before seen_labels is emptied, since that list says which flags
  // to clear.
  for (uint32_t i = 0; i < t->seen_count; ++i) t->seen_flags[t->seen_labels[i]] = 0;
  t->seen_count = 0;
  t->seen_labels.clear();
  clear_ti_graph(&t->graph);
  t->word_texts.clear();
  // Only the count goes back to 0. The item objects stay in the pool and new_item_ti hands them
  // out again, so an item pointer kept from an earlier text will later show another item's data.
  t->item_count = 0;
  t->label_items.clear();
  t->item_arcs.clear();
  t->boundary_states.clear();
  clear_hash_long(t->fact_index);
  t->fact_values_used = 0;
  t->fact_entries = 0;
  clear_hash_string(t->emitted_keys);
  clear_hash_string(t->info_strings);
  // Relations belong to one text.
  if (t->relations != nullptr) clear_ti_relations(t->relations);
}

void set_text_ti(ti* t, const char* text) { t->text = text != nullptr ? text : ""; }

namespace {

// The cast holds only for a composite alphabet; sync_alph_ti checks the tag before calling this.
alph_list* composite_of(const ti* t) { return static_cast<alph_list*>(t->alphabet->impl); }

void size_seen_flags(ti* t) { t->seen_flags.resize(t->rule_alphabet_size, 0); }

}  // namespace

// Makes the rule alphabet the first member of a two-part alphabet whose second part holds words
// the rules lack. Rule labels keep their own ids, and private words are numbered from
// rule_alphabet_size upwards.
int sync_alph_ti(ti* t, alph_o* rule_alphabet) {
  if (t->alphabet != nullptr) {
    if (t->alphabet->tag != TI_ALPH_TAG) {
      p_throwf_at(MV_ERROR, "mvliti/ti/ti", __LINE__, "sync_alph_ti",
                  "Incorrect alphabet type in TI");
      return 0;
    }
    alph_list* l = composite_of(t);
    // The same rule alphabet object, compared by pointer, is kept along with its size and flags,
    // and only the private words are dropped. The first unknown word of the next text therefore
    // gets the id rule_alphabet_size again.
    if (l->count > 0 && l->members->data[0] == rule_alphabet) {
      alph_list_release_last(l);
      return 1;
    }
    alph_list_set_first(l, rule_alphabet);
    alph_list_release_last(l);
    t->rule_alphabet_size = rule_alphabet->size(rule_alphabet);
    // Flags are indexed by rule label, so a different rule alphabet needs a fresh array of the new
    // size.
    t->seen_flags.assign(t->rule_alphabet_size, 0);
    return 0;
  }
  // The composite and its private member keep owner 0 whatever the ti's
  // owner, so that the reference each takes on the rule alphabet is dropped
  // again when the composite is released.
  alph_list* l = new_alph_list();
  if (l == nullptr) return 0;
  alph_list_set_first(l, rule_alphabet);
  hash_string* words = new_hash_string(1000, 1);
  enable_reverse_hash_string(words);
  alph_list_append(l, new_alph_o_of_hash_string(words));
  t->alphabet = alph_list_as_alph_o(l);
  t->rule_alphabet_size = rule_alphabet->size(rule_alphabet);
  size_seen_flags(t);
  return 1;
}

// Returns the label of a text, adding it as a private word if it is unknown. Labels below
// rule_alphabet_size are also recorded as seen, once each and in order of first use: for "A B A. C
// A" with rule labels 43, 44 and 45 the list becomes 43, 44, 45.
uint32_t word_label_ti(ti* t, const char* text) {
  alph_o* a = t->alphabet;
  const uint32_t id = a->find_or_add(a, text);
  if (id < t->rule_alphabet_size && id < t->seen_flags.size() && t->seen_flags[id] == 0) {
    t->seen_flags[id] = 1;
    t->seen_labels.push_back(id);
    ++t->seen_count;
  }
  return id;
}

// On a missing alphabet or an unknown label this returns 0 and leaves out untouched, so a caller
// that reuses the string has to clear it first.
int label_text_ti(d_string* out, const ti* t, uint32_t label) {
  alph_o* a = t->alphabet;
  if (a == nullptr || label >= a->size(a)) return 0;
  a->string_of_id(a, out, label);
  return 1;
}

// ---- items ----

ti_item* new_item_ti(ti* t) {
  // The id is also the index in the pool. Every call uses up an id, even if the item is later
  // refused or turns out to be a duplicate.
  const uint32_t id = t->item_count;
  if (id >= t->items.size()) t->items.push_back(new ti_item());
  ti_item* item = t->items[id];
  // A recycled object still holds an item of an earlier text. Zeroing it also sets live to 0,
  // which marks the item as not entered until add_item_ti accepts it.
  std::memset(item, 0, sizeof *item);
  item->info = MV_NONE;
  item->id = id;
  ++t->item_count;
  return item;
}

ti_item* item_ti(const ti* t, uint32_t id) { return id < t->item_count ? t->items[id] : nullptr; }

namespace {

// Grows the vector on demand with zero or empty elements, so lists indexed by label or item id
// need no sizing beforehand. A later growth of the same vector invalidates the reference.
template <class T>
T& at(std::vector<T>& v, size_t i) {
  if (v.size() <= i) v.resize(i + 1);
  return v[i];
}

}  // namespace

// Enters a filled item into the graph, the list of its label and the lists of its boundaries.
// Label, start and end must be final by now, because deletion uses the same values to find the
// entries again.
int add_item_ti(ti* t, ti_item* item) {
  // Both blocking tests come before any change, so a refused item leaves no trace in the indexes
  // or the graph and keeps live at 0.
  if (item->start != MV_NONE && item->start < t->blocked.size() && t->blocked[item->start] != 0)
    return 0;
  // The end is a boundary number, one past the last word covered, yet it is tested as a word
  // number too. With word 2 blocked, an item from 0 to 2 is refused although it covers only words
  // 0 and 1.
  if (item->end != MV_NONE && item->end < t->blocked.size() && t->blocked[item->end] != 0) return 0;
  item->live = 1;
  at(t->deleted, item->id) = 0;
  add_arc_ti_graph(t, item);
  at(t->label_items, item->label).push_back(item->id);
  // The end boundary is included: an item from 0 to 2 goes on the lists of boundaries 0, 1 and 2.
  if (item->start != MV_NONE && item->end != MV_NONE)
    for (uint32_t b = item->start; b <= item->end && b < t->boundary_items.size(); ++b)
      t->boundary_items[b].push_back(item->id);
  clear_item_relations_ti(t->relations, item->id);
  return 1;
}

// Looks for an equal item before entering this one. Label, start, end and rank decide equality,
// while kind and sentence do not, so the same span with rank 30 instead of 20 is a new item.
uint32_t add_unique_item_ti(ti* t, ti_item* item) {
  // Searching the start boundary is enough, since an entered item is listed at each boundary it
  // touches. Deleted items have left these lists and are not found.
  if (item->start < t->boundary_items.size())
    for (uint32_t id : t->boundary_items[item->start]) {
      const ti_item* other = t->items[id];
      if (other->label == item->label && other->start == item->start && other->end == item->end &&
          other->rank == item->rank)
        return id;
    }
  add_item_ti(t, item);
  return item->id;
}

// Takes the item out of the label list, the boundary lists and the graph, but keeps the object and
// its id, so item_ti still returns it. The live mark stays set as well; the deleted flag tells the
// two states apart.
int delete_item_ti(ti* t, uint32_t id, liti_store*) {
  ti_item* item = item_ti(t, id);
  if (item == nullptr) return 0;
  auto remove_from = [id](std::vector<uint32_t>& list) {
    const auto it = std::find(list.begin(), list.end(), id);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  };
  // An item that was never entered or is already deleted is not in its label list, so the call
  // ends here without touching anything else.
  if (item->label >= t->label_items.size() || !remove_from(t->label_items[item->label])) return 0;
  if (item->start != MV_NONE && item->end != MV_NONE)
    for (uint32_t b = item->start; b <= item->end; ++b)
      if (b >= t->boundary_items.size() || !remove_from(t->boundary_items[b])) return 0;
  remove_arcs_ti_graph(t, item);
  at(t->deleted, id) = 1;
  return 0;
}

// Affects only items entered later; those already in the indexes stay. Words must be stored first,
// because prepare_boundaries resets every block. A number past the last boundary is ignored.
void block_word_ti(ti* t, uint32_t word) {
  if (word < t->blocked.size()) t->blocked[word] = 1;
}

// ---- building words ----

namespace {

// Sets the word count and gives every boundary a state and empty lists.
void prepare_boundaries(ti* t, uint32_t words) {
  // Words number one less than boundaries: 7 words give 8 boundaries and 8 graph states, and an
  // empty text still gets one.
  t->word_count = words;
  t->blocked.assign(words + 1, 0);
  t->boundary_items.resize(words + 1);
  // Resizing keeps the surviving lists of the previous text with their old item ids, so each one
  // has to be emptied.
  for (auto& list : t->boundary_items) list.clear();
  t->boundary_states.assign(words + 1, MV_NONE);
  for (uint32_t b = 0; b <= words; ++b) new_boundary_state_ti(t, b);
}

// A word on its way from a tokenizer to store_words. Start and end are byte offsets into the whole
// text, and end is the last byte of the word, not one past it. Paragraph starts as 0 and is filled
// in by number_paragraphs where that is called.
struct pending_word {
  std::string text;
  uint32_t start, end, klass, sentence, paragraph;
};

// Enters an item that spans just word w, from boundary w to w + 1. The word's sentence number must
// already be stored, since it is copied here.
void add_word_item(ti* t, uint32_t w, uint32_t label) {
  ti_item* item = new_item_ti(t);
  item->label = label;
  item->start = w;
  item->end = w + 1;
  item->sentence = t->word_sentence[w];
  item->kind = 0;
  item->rank = LI_DEFAULT_RANK;
  add_item_ti(t, item);
}

// The word-level items of word w: the word, its tag, its token class, the
// analyses given (segment_ti), its suffixed case-mapped form.
void make_word_items(ti* t, const liti* rules, uint32_t w,
                     const std::vector<std::string>* analyses = nullptr) {
  // The plain word comes first, so the lowest item id among a word's own items is that of its
  // text.
  const uint32_t label = word_label_ti(t, t->word_texts[w].c_str());
  t->word_label[w] = label;
  add_word_item(t, w, label);
  // The ":" keeps tags apart from words: the tag VBZ becomes the label ":VBZ", which differs from
  // that of a word spelled "VBZ".
  if (w < t->word_tags.size() && !t->word_tags[w].empty())
    add_word_item(t, w, word_label_ti(t, (":" + t->word_tags[w]).c_str()));
  const uint32_t klass = token_class_label_liti(rules, t->word_class[w]);
  if (klass != MV_NONE) add_word_item(t, w, klass);
  // Only neighbouring repeats are dropped, so analyses a, a, b give two items.
  if (analyses != nullptr)
    for (size_t k = 0; k < analyses->size(); ++k)
      if (k == 0 || (*analyses)[k] != (*analyses)[k - 1])
        add_word_item(t, w, word_label_ti(t, (*analyses)[k].c_str()));
  const li_classifier* c = rules->classifier;
  if (c != nullptr && c->suffix_flag != 0 && c->suffix != nullptr) {
    // The case-mapped text and the suffix form one label, which is separate from that of the plain
    // word entered above.
    d_string* mapped = new_d_string(64);
    case_map_li_classifier(mapped, t->word_texts[w].c_str(), c);
    cat_len_d_string(mapped, get_d_string(c->suffix),
                     static_cast<uint32_t>(length_d_string(c->suffix)));
    add_word_item(t, w, word_label_ti(t, get_d_string(mapped)));
    free_d_string(mapped);
  }
}

// Runs the word tokenizer over text (NUL-ended), appending its tokens with
// offsets shifted by `shift`.
void word_tokens(std::vector<pending_word>* out, tokenizer_o* tk, const char* text, uint32_t shift,
                 uint32_t sentence) {
  token* tok = new_token_tokenizer_o(tk);
  if (tok == nullptr) return;
  for (int more = first_token_tokenizer_o(tk, tok, text); more != 0;
       more = next_token_tokenizer_o(tk, tok, text)) {
    // Virtual tokens do not become words and take no word number.
    if (tok->is_virtual != 0) continue;
    // Token offsets count from the start of the text passed in. A token at 3 in a sentence that
    // starts at byte 27 is stored at 30.
    out->push_back({get_text_token(tok) != nullptr ? get_text_token(tok) : "",
                    tok->char_start + shift, tok->char_end + shift, tok->type_id, sentence, 0});
  }
  free_token_tokenizer_o(tk, tok, 0);
}

// Start offsets of the non-empty tokens of the paragraph tokenizer.
std::vector<uint32_t> paragraph_starts(tokenizer* pt, const char* text) {
  std::vector<uint32_t> starts;
  // Without a paragraph tokenizer the list is empty, and number_paragraphs then puts each word in
  // paragraph 0.
  if (pt == nullptr) return starts;
  token_stream* s = new_token_stream(pt);
  for (token_stream* x = first_token(s, text, pt, nullptr); x != nullptr;
       x = next_token(s, text, pt, nullptr))
    if (token_start(s) != token_end(s)) starts.push_back(token_start(s));
  free_token_stream(s, pt, 0);
  return starts;
}

void store_words(ti* t, const liti* rules, const std::vector<pending_word>& words,
                 const std::vector<std::vector<std::string>>* analyses = nullptr);

// Walks words and paragraph starts side by side, so both must be in text order. With starts 0 and
// 40, a word at 10 gets paragraph 0 and a word at 45 gets paragraph 1.
void number_paragraphs(std::vector<pending_word>* words, const std::vector<uint32_t>& starts) {
  uint32_t paragraph = 0;
  size_t next = 1;  // the first paragraph start opens paragraph 0
  // Text before the first start counts as paragraph 0 itself. With a single start at 5, a word at
  // 2 gets 0 and a word at 5 gets 1.
  if (!starts.empty() && starts[0] != 0) next = 0;
  for (pending_word& w : *words) {
    if (next < starts.size() && w.start >= starts[next]) {
      ++paragraph;
      ++next;
    }
    w.paragraph = paragraph;
  }
}

}  // namespace

int tokenize_ti(ti* t, const liti* rules) {
  tokenizer_o* tk = word_tokenizer_liti(rules);
  std::vector<pending_word> words;
  const char* text = t->text.c_str();
  // Mode 0 reads the whole text as sentence 0. Mode 1 splits it into sentences first. In other
  // modes, or without a tokenizer, no words result, but store_words still runs and sets up the
  // single boundary.
  if (tk != nullptr && rules->tokenization_mode == 0) {
    word_tokens(&words, tk, text, 0, 0);
  } else if (tk != nullptr && rules->tokenization_mode == 1) {
    tokenizer* st = sentence_tokenizer_liti(rules);
    if (st != nullptr) {
      token_stream* s = new_token_stream(st);
      uint32_t sentence = 0;
      for (token_stream* x = first_token(s, text, st, nullptr); x != nullptr;
           x = next_token(s, text, st, nullptr)) {
        const char* sentence_text = token_text(s);
        // Empty sentences are skipped before the counter moves, so sentence numbers have no gaps
        // here.
        if (sentence_text == nullptr || sentence_text[0] == '\0') continue;
        word_tokens(&words, tk, sentence_text, token_start(s), sentence++);
      }
      free_token_stream(s, st, 0);
    }
  }
  const li_classifier* c = rules->classifier;
  number_paragraphs(&words,
                    paragraph_starts(c != nullptr ? c->paragraph_tokenizer : nullptr, text));
  // This path yields no tags. Tags left from an earlier text would otherwise be turned into tag
  // items by make_word_items.
  t->word_tags.clear();
  store_words(t, rules, words);
  return 1;
}

namespace {

// Stores the words and makes their word-level items (with each word's
// analyses when given).
void store_words(ti* t, const liti* rules, const std::vector<pending_word>& words,
                 const std::vector<std::vector<std::string>>* analyses) {
  const uint32_t n = static_cast<uint32_t>(words.size());
  t->word_texts.resize(n);
  for (auto* v : {&t->word_sentence, &t->word_paragraph, &t->word_start, &t->word_end,
                  &t->word_class, &t->word_label})
    v->resize(n);
  // Boundary states and lists must exist before the first item is entered, because adding an item
  // draws an arc between states and fills the lists.
  prepare_boundaries(t, n);
  // All word fields are stored before any item is made, since add_word_item and make_word_items
  // read them back by word number.
  for (uint32_t w = 0; w < n; ++w) {
    t->word_texts[w] = words[w].text;
    t->word_sentence[w] = words[w].sentence;
    t->word_paragraph[w] = words[w].paragraph;
    t->word_start[w] = words[w].start;
    t->word_end[w] = words[w].end;
    t->word_class[w] = words[w].klass;
  }
  for (uint32_t w = 0; w < n; ++w)
    make_word_items(t, rules, w, analyses != nullptr ? &(*analyses)[w] : nullptr);
}

// The tokens of the list as words, offsets shifted by `shift`: text, tag
// (values joined by "_" when the token carries them) and normalized text.
void list_words(ti* t, const token_list* list, uint32_t shift, uint32_t sentence,
                std::vector<pending_word>* words, d_string* work) {
  const uint32_t n = token_count_token_list(list);
  for (uint32_t i = 0; i < n; ++i) {
    const char* text = get_token_text_token_list(list, i);
    std::string tag;
    if (has_token_flag_token_list(list, i)) {
      get_token_values_token_list(work, list, i, '_');
      tag = get_d_string(work);
    } else if (const char* g = get_token_tag_token_list(list, i); g != nullptr) {
      tag = g;
    }
    words->push_back({text != nullptr ? text : "", get_token_start_token_list(list, i) + shift,
                      get_token_end_token_list(list, i) + shift, MV_NONE, sentence, 0});
    // A tag is pushed for every token, even an empty one, because word_tags is read by word number
    // and must stay in step with words.
    t->word_tags.push_back(tag);
    t->normalized_texts.push_back(words->back().text);
  }
}

// Sentences of the text in UTF-16 through the set's segmenter, each
// tokenized as the bytes of the text it covers.
void segment_utf16(ti* t, const tokenizer_set* set, token_list_context* context,
                   htagger_context* tagging, std::vector<pending_word>* words, d_string* work) {
  const char* text = t->text.c_str();
  const auto length = static_cast<uint32_t>(t->text.size());
  d_ustring* units = new_d_ustring(1000);
  d_int* positions = new_d_int(1000);
  utkzo* bridge = new_utkzo(set->segmenter);
  sentence_iter* cursor = bridge != nullptr ? new_sentence_iter_utkzo(bridge) : nullptr;
  if (units != nullptr && positions != nullptr && cursor != nullptr && length > 0 &&
      touni_map_chmap(units, positions, text, length, ENCODING_UTF8, set->char_map)) {
    const uint16_t* u = get_d_ustring(units);
    std::string sentence;
    uint32_t number = 0;
    for (sentence_iter* s = first_sentence_with_end_utkzo(cursor, u, bridge); s != nullptr;
         s = continue_sentence_with_end_utkzo(cursor, u, bridge), ++number) {
      // The segmenter counts UTF-16 units while words need byte offsets, so positions maps one to
      // the other. An "é" at the start is one unit but two bytes, so unit 1 maps to byte 2.
      const int32_t from = get_d_int(positions, s->start);
      const int32_t to = get_d_int(positions, s->start + s->consumed);
      // A sentence that maps to no bytes or reaches past the text is skipped. The loop still
      // counts it, so sentence numbers can have gaps.
      if (from < 0 || to <= from || static_cast<uint32_t>(to) > length) continue;
      sentence.assign(text + from, static_cast<size_t>(to - from));
      tokenize_text_token_list(t->tokens, sentence.c_str(), ENCODING_UTF8, set, context, tagging);
      list_words(t, t->tokens, static_cast<uint32_t>(from), number, words, work);
    }
  }
  free_sentence_iter_utkzo(cursor, bridge, 0);
  free_utkzo(bridge, 0);
  free_d_int(positions);
  free_d_ustring(units);
}

}  // namespace

int segment_ti(ti* t, const liti* rules, const liti_options* options, liti_store* store) {
  std::vector<pending_word> words;
  t->word_tags.clear();
  t->normalized_texts.clear();
  const li_classifier* c = rules->classifier;
  const tokenizer_set* set = c != nullptr ? c->token_set : nullptr;
  // A token list serves the set that made it: rule files of a list may
  // carry sets of their own.
  if (t->tokens != nullptr && t->tokens_set != set) {
    free_token_list(t->tokens, 0);
    t->tokens = nullptr;
  }
  if (set != nullptr && t->tokens == nullptr) {
    t->tokens = new_token_list(set);
    t->tokens_set = set;
  }
  // The context lives in the store, so it is created once and serves later texts too.
  if (set != nullptr && store->token_lists == nullptr)
    store->token_lists = new_token_list_context();
  d_string* work = new_d_string(64);
  if (set != nullptr && t->tokens != nullptr && store->token_lists != nullptr && work != nullptr) {
    // Mode 1 takes its sentences from the rules' sentence tokenizer; any other mode needs a
    // segmenter in the token set and gives no words without one.
    if (rules->tokenization_mode == 1) {
      tokenizer* st = sentence_tokenizer_liti(rules);
      token_stream* s = st != nullptr ? new_token_stream(st) : nullptr;
      uint32_t number = 0;
      for (token_stream* x = s != nullptr ? first_token(s, t->text.c_str(), st, nullptr) : nullptr;
           x != nullptr; x = next_token(s, t->text.c_str(), st, nullptr), ++number) {
        const char* sentence_text = token_text(s);
        tokenize_text_token_list(t->tokens, sentence_text != nullptr ? sentence_text : "",
                                 ENCODING_UTF8, set, store->token_lists, store->tagging);
        list_words(t, t->tokens, token_start(s), number, &words, work);
      }
      if (s != nullptr) free_token_stream(s, st, 0);
    } else if (set->segmenter != nullptr) {
      segment_utf16(t, set, store->token_lists, store->tagging, &words, work);
    }
  }
  // With the Arabic flag, the analyses the analyzer's dictionary gives.
  std::vector<std::vector<std::string>> analyses(words.size());
  const mdic* dictionary = set != nullptr && set->analyzer != nullptr && options != nullptr &&
                                   liti_options_get_arabic(options) != 0
                               ? lang_analyzer_mdic(set->analyzer)
                               : nullptr;
  for (size_t w = 0; dictionary != nullptr && work != nullptr && w < words.size(); ++w) {
    clear_d_string(work);
    if (lookup_word_mdic(work, words[w].text.c_str(), dictionary) == 0) continue;
    const std::string all = get_d_string(work);
    // Splits the comma-separated result and drops empty parts. For "a,,b" the parts start at 0, 2
    // and 3, the middle one is empty, and the loop ends when the start reaches 5, past the length
    // of 4.
    for (size_t at = 0; at <= all.size();) {
      const size_t comma = std::min(all.find(',', at), all.size());
      if (comma > at) analyses[w].push_back(all.substr(at, comma - at));
      at = comma + 1;
    }
  }
  free_d_string(work);
  store_words(t, rules, words, &analyses);
  return 1;
}

int new_tagdoc_ti(ti* t, const liti* rules) {
  const htagger* tagger = tagger_liti(rules);
  // Without a tagger the call fails before the release below, so an existing tagged document stays
  // in place.
  if (tagger == nullptr) return 0;
  if (t->tagged != nullptr) tagdoc_release(t->tagged, 0);
  t->tagged = tagdoc_new(tagger);
  return t->tagged != nullptr ? 1 : 0;
}

int new_sentence_ti(ti* t) {
  // A tagged document makes the separate record unnecessary, and a record made earlier is kept, so
  // repeated calls create at most one.
  if (t->tagged == nullptr && t->sentence_record == nullptr) t->sentence_record = new_sentence();
  return 1;
}

int tag_ti(ti* t, const liti* rules, liti_store* store) {
  std::vector<pending_word> words;
  t->word_tags.clear();
  const htagger* tagger = tagger_liti(rules);
  tokenizer_o* tk = word_tokenizer_liti(rules);
  const uint32_t mode = rules->tokenization_mode;
  // An existing tagged document is reused, and a new one is made only when there is none. If any
  // condition fails, words stays empty and the call still returns 1, leaving a text with one
  // boundary and no items.
  if (tagger != nullptr && tk != nullptr && mode <= 1 &&
      (t->tagged != nullptr || new_tagdoc_ti(t, rules) != 0)) {
    tagdoc* d = t->tagged;
    const uint32_t n = tagdoc_tag_text(d, t->text.c_str(), nullptr, tagger, store->tagging, tk,
                                       mode == 1 ? sentence_tokenizer_liti(rules) : nullptr);
    const sentence* records = d->state != nullptr ? d->state->tokens : d->words;
    for (uint32_t j = 0; j < n; ++j) {
      const char* text = tagdoc_token_text(d, j);
      const char* tag = tagdoc_token_tag(d, j);
      // Class and sentence fall back to 0 when the tagged document holds no record or number for
      // this token.
      uint32_t klass = 0;
      if (records != nullptr && j < records->count) {
        const token* tok = static_cast<const token*>(records->tokens->data[j]);
        if (tok != nullptr) klass = tok->type_id;
      }
      const uint32_t sentence = d->state != nullptr && j < d->state->sentence_numbers.size()
                                    ? d->state->sentence_numbers[j]
                                    : 0;
      words.push_back({text != nullptr ? text : "", tagdoc_token_offset(d, j),
                       tagdoc_token_end(d, j), klass, sentence, 0});
      t->word_tags.emplace_back(tag != nullptr ? tag : "");
    }
  }
  const li_classifier* c = rules->classifier;
  number_paragraphs(
      &words, paragraph_starts(c != nullptr ? c->paragraph_tokenizer : nullptr, t->text.c_str()));
  store_words(t, rules, words);
  return 1;
}

// ---- text views ----

uint32_t word_start_ti(uint32_t word, const ti* t) {
  return word < t->word_count ? t->word_start[word] : MV_NONE;
}

uint32_t word_end_ti(uint32_t word, const ti* t) {
  return word < t->word_count ? t->word_end[word] : MV_NONE;
}

// Copies the bytes from start to end, both included, and cuts an end past the text back to the
// last byte. In "a/b cd", 4 to 100 gives "cd", while 3 to 2 gives an empty string and 0.
int span_text_ti(d_string* out, uint32_t start, uint32_t end, const ti* t) {
  // With an empty text any start fails this test, so the size minus 1 below cannot wrap around.
  if (end < start || start >= t->text.size()) {
    clear_d_string(out);
    return 0;
  }
  const uint32_t last = std::min<uint32_t>(end, static_cast<uint32_t>(t->text.size()) - 1);
  ncopy_d_string(out, t->text.c_str() + start, last - start + 1);
  return 1;
}

// Here end is one past the last word, unlike the byte end of span_text_ti. The result is cut from
// the text itself, so the original spacing between words is kept.
int words_text_ti(d_string* out, uint32_t first, uint32_t end, const ti* t) {
  if (first >= t->word_count || end == 0 || end > t->word_count || end <= first) {
    clear_d_string(out);
    return 0;
  }
  return span_text_ti(out, t->word_start[first], t->word_end[end - 1], t);
}

// Writes the words with "/" between them, plain and case-mapped, and builds maps from positions
// back to word numbers. The case-mapped text has its own map because mapping may change a word's
// length. A map is filled only when its string is asked for.
void joined_text_ti(const ti* t, const liti* rules, std::string* joined, std::string* joined_mapped,
                    std::vector<uint32_t>* char_to_word, std::vector<uint32_t>* joined_map,
                    std::vector<uint32_t>* mapped_map) {
  const li_classifier* c = rules != nullptr ? rules->classifier : nullptr;
  d_string* mapped = new_d_string(64);
  auto join = [&](std::string* out, std::vector<uint32_t>* map, bool case_mapped) {
    out->clear();
    // The map opens with an extra entry, so the word of character i is at index i + 1. For "a
    // sb/cd", 7 characters give 8 entries.
    if (map != nullptr) map->assign(1, 0);
    for (uint32_t w = 0; w < t->word_count; ++w) {
      if (w > 0) {
        out->push_back('/');
        // The separator counts as part of the word that follows it.
        if (map != nullptr) map->push_back(w);
      }
      const char* word = t->word_texts[w].c_str();
      if (case_mapped) {
        case_map_li_classifier(mapped, word, c);
        word = get_d_string(mapped);
      }
      for (const char* p = word; *p != '\0'; ++p) {
        // A "/" inside a word would look like a separator, so it is written as " s": "a/b" becomes
        // "a sb". Two characters are written, hence two map entries.
        if (*p == '/') {
          out->append(" s");
          if (map != nullptr) map->insert(map->end(), 2, w);
        } else {
          out->push_back(*p);
          if (map != nullptr) map->push_back(w);
        }
      }
    }
  };
  if (joined != nullptr) join(joined, joined_map, false);
  if (joined_mapped != nullptr) join(joined_mapped, mapped_map, true);
  free_d_string(mapped);
  if (char_to_word != nullptr) {
    char_to_word->assign(t->text.size(), 0);
    for (uint32_t w = 0; w < t->word_count; ++w) {
      // A word's range runs up to the start of the next word, so the gap after it belongs to it.
      // In "a/b cd" with words at 0 and 4, the space at byte 3 maps to word 0. Bytes before the
      // first word keep the initial 0.
      const uint32_t stop =
          w + 1 < t->word_count ? t->word_start[w + 1] : static_cast<uint32_t>(t->text.size());
      for (uint32_t b = t->word_start[w]; b < stop && b < char_to_word->size(); ++b)
        (*char_to_word)[b] = w;
    }
  }
}

int assert_ti(const ti* t) {
  // Holds after store_words, which enters at least one item for each word.
  if (t->item_count < t->word_count)
    p_throwf_at(MV_ERROR, "mvliti/ti/ti", __LINE__, "assert_ti",
                "Insufficient number of items in TI");
  return 1;
}

int print_ti(const ti* t) {
  host_printf("TI (%d words), string:%s\n", static_cast<int>(t->word_count), t->text.c_str());
  host_printf("TI: %d items\n", static_cast<int>(t->item_count));
  d_string* name = new_d_string(64);
  for (uint32_t i = 0; i < t->item_count; ++i) {
    const ti_item* item = t->items[i];
    // Skips slots that were taken but not entered, such as refused items and duplicates. Deleted
    // items are still live and are printed with a mark.
    if (item->live == 0) continue;
    // label_text_ti leaves the string alone when it fails, so without this an item could be
    // printed under the previous item's name.
    clear_d_string(name);
    label_text_ti(name, t, item->label);
    host_printf("%sITEM %d [%d-%d] %s(%d)\n",
                i < t->deleted.size() && t->deleted[i] ? "<<DELETED>>" : "",
                static_cast<int>(item->id), static_cast<int>(item->start),
                static_cast<int>(item->end), get_d_string(name), static_cast<int>(item->label));
  }
  free_d_string(name);
  return print_ti_graph(t);
}
