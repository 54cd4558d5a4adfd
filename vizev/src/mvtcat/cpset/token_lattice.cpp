// The token lattice, the arcs of classifier matches and the grammar levels;
// word levels and orders, feature arcs, span lattices and parse phrases.
#include "mvtcat/cpset/token_lattice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvcfg/fso_matches.h"
#include "mvcfg/rtn.h"
#include "mvcjk/token_list.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvdt/int_stack.h"
#include "mvdt/object_pool_set.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_dfs.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/object_table.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/sentence_tags.h"
#include "mvtag/tagdoc.h"
#include "mvtag/wtagger.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_lattice.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using d_int_own = std::unique_ptr<d_int, free_fn<free_d_int>>;

// The state type given to final states built here. Readers in this file test a type only for being
// nonzero.
constexpr uint32_t kFinal = 5;

uint32_t add_arc(FSOBJECT* lattice, uint32_t from, uint32_t label, uint32_t to) {
  uint32_t labels[2] = {label, 0};
  return lattice->addTrans(lattice, from, labels, to);
}

// Adds a state and an arc into it from `from`; the new state.
uint32_t add_step(FSOBJECT* lattice, uint32_t from, uint32_t label) {
  // The new state takes the current count as its number, so the count has to be read before the
  // state is added.
  const uint32_t to = lattice->nb_states;
  lattice->addState(lattice);
  add_arc(lattice, from, label, to);
  return to;
}

bool tagged(const tx_data* d, const tx_context* ctx) {
  // A weighted tagger applies regardless of use_tagger; the other three sources need that switch.
  if (d->wtagger_ != nullptr) return true;
  return ctx->use_tagger != 0 &&
         (d->htagger_ != nullptr || d->hntagger_ != nullptr || d->tokenizer_set_ != nullptr);
}

// The token's bytes in the caller's text: its first byte through the map,
// its length kept.
void map_offsets(uint32_t* first, uint32_t* end, const char* word, const d_int* position_map) {
  if (position_map == nullptr) return;
  const auto length = static_cast<uint32_t>(std::strlen(word));
  *first = static_cast<uint32_t>(get_d_int(position_map, *first));
  *end = length == 0 ? *first : *first + length - 1;
}

// One token of a tagger: its text, tag and lemma, its first and last
// byte.
struct tagged_token {
  // Tag and lemma may be empty: tagged_arcs then makes no arc for them, and tagged_sentence
  // records a missing tag as "inc".
  std::string word, tag, lemma;
  uint32_t first = 0, end = 0;
};

// The tagged lattice's arcs: per token its separator, then, in parallel to
// the state where the next token begins, its text, its tag and its lemma
// (each once, empty ones left out); the state after the last token final.
// False (state 0 made final) when the lattice has no alphabet.
bool tagged_arcs(FSOBJECT* lattice, const std::vector<tagged_token>& tokens) {
  alph_o* alphabet = lattice->getAlph(lattice, 0);
  if (alphabet == nullptr) {
    lattice->setStateType(lattice, 0, kFinal);
    return false;
  }
  const uint32_t separator = find_or_add_alph_o(alphabet, "##");
  uint32_t last = 0;
  for (const tagged_token& t : tokens) {
    // If the alphabet cannot take the separator, the token's arcs start directly at the previous
    // state.
    const uint32_t middle = separator != MV_NONE ? add_step(lattice, last, separator) : last;
    const uint32_t next = lattice->nb_states;
    lattice->addState(lattice);
    // Label numbers are compared rather than texts, so a lemma equal to its word does not add a
    // second, identical arc.
    std::set<uint32_t> labels;
    for (const std::string* text : {&t.word, &t.tag, &t.lemma}) {
      if (text->empty()) continue;
      const uint32_t label = find_or_add_alph_o(alphabet, text->c_str());
      if (label != MV_NONE && labels.insert(label).second) add_arc(lattice, middle, label, next);
    }
    last = next;
  }
  lattice->setStateType(lattice, last, kFinal);
  return true;
}

// The tokens into the list's sentence (offsets mapped back through
// position_map when given) and, with record_tags, their lemma and tag
// pairs. Returns the number of tokens.
uint32_t tagged_sentence(mcat_work* list, const std::vector<tagged_token>& tokens,
                         const tx_context* ctx, const d_int* position_map) {
  const auto n = static_cast<uint32_t>(tokens.size());
  for (uint32_t i = 0; i < n; ++i) {
    const tagged_token& t = tokens[i];
    uint32_t first = t.first;
    // The end is raised to the start when a source reports a smaller one, so a span is never
    // reversed before mapping.
    uint32_t end = std::max(t.end, first);
    map_offsets(&first, &end, t.word.c_str(), position_map);
    add_token_with_offsets_sentence(list->sentence_, list->tokenizer, t.word.c_str(), first, end, i,
                                    i);
    // The fallback "inc" is also what the untagged path in build_token_lattice_tx records, so
    // readers of the pairs meet one spelling for a token without a tag.
    if (ctx->record_tags != 0)
      add_pair_mcat_work(list, t.lemma.c_str(), t.tag.empty() ? "inc" : t.tag.c_str());
  }
  list->token_count = static_cast<int32_t>(n);
  return n;
}

// The tagged lattice and the sentence of the tokens. Returns the number of
// tokens (0 when the lattice has no alphabet).
uint32_t tagged_lattice(FSOBJECT* lattice, mcat_work* list, const std::vector<tagged_token>& tokens,
                        const tx_context* ctx, const d_int* position_map) {
  // The arcs come first: when the lattice has no alphabet, no token is put into the sentence
  // either, and the two stay in step.
  if (!tagged_arcs(lattice, tokens)) return 0;
  return tagged_sentence(list, tokens, ctx, position_map);
}

// The first n tokens of a tagger state (its tag as it is, its analysis
// text as lemma).
void tagger_state_tokens(std::vector<tagged_token>* out, const tagger_state* state, uint32_t n) {
  // The smaller of n and the state's own count limits the loop, so a larger n does not read past
  // the tagged tokens.
  for (uint32_t i = 0; i < n && i < state->count; ++i) {
    tagged_token t;
    t.word = word_tagger_state(state, i);
    const char* tag = tag_tagger_state(state, i);
    // A std::string cannot be built from a null pointer, so a missing tag becomes an empty one
    // here.
    t.tag = tag != nullptr ? tag : "";
    t.lemma = i < state->lemmas.size() ? state->lemmas[i] : std::string();
    t.first = start_tagger_state(state, i);
    t.end = end_tagger_state(state, i);
    out->push_back(std::move(t));
  }
}

// The first n tokens of a tagged document (its lemma: the analysis text up
// to its first ",").
void tagged_document_tokens(std::vector<tagged_token>* out, const tagdoc* doc, uint32_t n) {
  std::unique_ptr<d_string, free_fn<free_d_string>> lemma(new_d_string(32));
  if (lemma == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) {
    tagged_token t;
    const char* word = tagdoc_token_text(doc, i);
    const char* tag = tagdoc_token_tag(doc, i);
    t.word = word != nullptr ? word : "";
    t.tag = tag != nullptr ? tag : "";
    // One buffer serves the whole document and must be emptied before each lemma, so that no text
    // of the previous token remains.
    clear_d_string(lemma.get());
    tagdoc_token_lemma(lemma.get(), doc, i);
    t.lemma = get_d_string(lemma.get());
    t.first = tagdoc_token_offset(doc, i);
    t.end = tagdoc_token_end(doc, i);
    out->push_back(std::move(t));
  }
}

// An htagger's lattice (lattice_from_tagged_sentence_tx over the text's
// tagged document) and the sentence of its tokens. Returns the number of
// tokens.
uint32_t htagger_lattice(FSOBJECT* lattice, mcat_work* list, const char* working, const tx_data* d,
                         const tx_context* ctx, const d_int* position_map) {
  owner_ptr<htagger_context, free_htagger_context> context(new_htagger_context());
  owner_ptr<tagdoc, tagdoc_release> doc(tagdoc_new(d->htagger_));
  // When an object cannot be made, the empty token list still passes through tagged_lattice, which
  // leaves a usable lattice whose state 0 is final.
  if (context == nullptr || doc == nullptr)
    return tagged_lattice(lattice, list, {}, ctx, position_map);
  const uint32_t n = tagdoc_tag_text(doc.get(), working, nullptr, d->htagger_, context.get(),
                                     list->tokenizer, nullptr);
  // This call clears the lattice and builds its arcs from the document. The tokens are then read
  // from the same document again, this time to fill the sentence and the pairs.
  if (lattice_from_tagged_sentence_tx(lattice, doc.get(), n) == MV_NONE) return 0;
  std::vector<tagged_token> tokens;
  tagged_document_tokens(&tokens, doc.get(), n);
  return tagged_sentence(list, tokens, ctx, position_map);
}

// An hntagger's lattice (lattice_from_tagger_state_tx) and the sentence of
// its tokens. Returns the number of tokens.
uint32_t hntagger_lattice(FSOBJECT* lattice, mcat_work* list, const char* working, const tx_data* d,
                          const tx_context* ctx, const d_int* position_map) {
  owner_ptr<tagger_state, free_tagger_state> state(new_tagger_state(d->hntagger_));
  owner_ptr<tagging_context, free_tagging_context> context(new_tagging_context());
  if (state == nullptr || context == nullptr)
    return tagged_lattice(lattice, list, {}, ctx, position_map);
  // Tagging and building the arcs happen in this one call. The state keeps the tagged tokens, from
  // which the sentence is filled afterwards.
  const uint32_t n = lattice_from_tagger_state_tx(lattice, working, d->hntagger_, context.get(),
                                                  list->tokenizer, state.get());
  // MV_NONE means the lattice had no alphabet, which is reported as no tokens and leaves the
  // sentence empty.
  if (n == MV_NONE) return 0;
  std::vector<tagged_token> tokens;
  tagger_state_tokens(&tokens, state.get(), n);
  return tagged_sentence(list, tokens, ctx, position_map);
}

// The tokens of a weighted tagger: the working text tokenized with the
// list's tokenizer, each token's first tag as its tag and its second name
// (lemma or second tag) as its lemma.
bool wtagger_tokens(std::vector<tagged_token>* out, const mcat_work* list, const char* working,
                    const tx_data* d) {
  // Without a tokenizer the result is an empty token list, not a failure; the caller ends with the
  // same empty lattice in both cases.
  if (list->tokenizer == nullptr) return true;
  owner_ptr<wtagger_context, free_wtagger_context> context(new_wtagger_context());
  owner_ptr<sentence_tags, free_sentence_tags> tags(new_sentence_tags());
  // This sentence is a plain pointer because freeing it needs the tokenizer as well, so each way
  // out from here on has to free it by hand.
  sentence* tokens = new_sentence();
  if (context == nullptr || tags == nullptr || tokens == nullptr) {
    if (tokens != nullptr) free_sentence(tokens, list->tokenizer, 0);
    return false;
  }
  const uint32_t n = tokenize_sentence(tokens, working, list->tokenizer);
  // Failed tagging does not lose the tokens: they are kept with empty tag and lemma, and the
  // lattice then carries their texts alone.
  const bool tagged_ok =
      n == 0 || tag_sentence_wtagger(tokens, tags.get(), d->wtagger_, context.get()) != 0;
  // The names have to be filled in before the loop below reads the first and second name of each
  // token.
  if (n > 0 && tagged_ok) name_tags_sentence_tags(tags.get(), tokens);
  for (uint32_t i = 0; i < n; ++i) {
    tagged_token t;
    t.word = token_text_sentence(tokens, i);
    if (tagged_ok) {
      t.tag = first_name_sentence_tags(tags.get(), i);
      t.lemma = second_name_sentence_tags(tags.get(), i);
    }
    t.first = token_char_start_sentence(tokens, i);
    t.end = token_char_end_sentence(tokens, i);
    out->push_back(std::move(t));
  }
  free_sentence(tokens, list->tokenizer, 0);
  return true;
}

// The tokens of a tokenizer set's token list: the lemma is the token's
// own text copy (its word when that is empty), the tag the first value of
// a token that carries values, else its tag.
bool token_list_tokens(std::vector<tagged_token>* out, const char* working, const tx_data* d,
                       const tx_context* ctx) {
  owner_ptr<token_list, free_token_list> tokens(new_token_list(d->tokenizer_set_));
  owner_ptr<token_list_context, free_token_list_context> context(new_token_list_context());
  std::unique_ptr<d_string, free_fn<free_d_string>> scratch(new_d_string(32));
  if (tokens == nullptr || context == nullptr || scratch == nullptr) return false;
  const uint32_t n = tokenize_text_token_list(tokens.get(), working, ctx->encoding,
                                              d->tokenizer_set_, context.get(), nullptr);
  for (uint32_t i = 0; i < n; ++i) {
    tagged_token t;
    const char* word = get_token_text_token_list(tokens.get(), i);
    t.word = word != nullptr ? word : "";
    t.lemma = copy_token_text_token_list(scratch.get(), tokens.get(), i) != 0
                  ? std::string(get_d_string(scratch.get()))
                  : std::string();
    if (t.lemma.empty()) t.lemma = t.word;
    if (get_token_values_token_list(scratch.get(), tokens.get(), i, ' ') != 0 &&
        length_d_string(scratch.get()) != 0) {
      const std::string values = get_d_string(scratch.get());
      // The values arrive joined by blanks, so "A B C" gives the tag "A". With a single value find
      // returns npos and substr takes the whole text.
      t.tag = values.substr(0, values.find(' '));
    } else {
      const char* tag = get_token_tag_token_list(tokens.get(), i);
      t.tag = tag != nullptr ? tag : "";
    }
    t.first = get_token_start_token_list(tokens.get(), i);
    t.end = get_token_end_token_list(tokens.get(), i);
    out->push_back(std::move(t));
  }
  return true;
}

// The analysis of one relation match: the labels of the first path of its
// parse (parse_map: parse state -> sub-lattice state; sub_map: sub-lattice
// state -> lattice state), each followed by a blank. An argument bracket
// is written as it is; a lower-level concept symbol as its opening label,
// the texts of the tokens it covers and its closing label; any other step
// that moves on by tokens writes the texts of those tokens.
void relation_analysis(d_string* out, AT_L44* parse, const d_int* parse_map, const d_int* sub_map,
                       const d_int* state_token, const sentence* tokens, const tx_data* d,
                       uint32_t p, alph_o* alphabet) {
  const uint32_t n = parse->nb_states;
  if (n == 0) return;
  // Three maps are chained: parse state to sub-lattice state, to lattice state, to token number.
  // An output step can then be expressed as a range of tokens.
  auto token_of = [&](uint32_t q) {
    const auto sub = static_cast<uint32_t>(get_d_int(parse_map, q));
    const auto lattice_state = static_cast<uint32_t>(get_d_int(sub_map, sub));
    return static_cast<uint32_t>(get_d_int(state_token, lattice_state));
  };
  // The first path to a final state, depth first in transition order.
  std::vector<const at_l44_trans*> path;
  // A state is entered at most once, so the search ends on cyclic parses and takes time in
  // proportion to the transitions.
  std::vector<uint8_t> seen(n, 0);
  // An entry holds a state and the next transition to try from it. The path is always one shorter
  // than the stack, because the start state was not reached by a transition; the pops below keep
  // it so.
  std::vector<std::pair<uint32_t, const at_l44_trans*>> stack{{0, parse->state[0]->first}};
  seen[0] = 1;
  // If the start state is final, the path stays empty and nothing is written.
  bool found = parse->state[0]->type != 0;
  while (!found && !stack.empty()) {
    // Both names refer into the top entry. The push at the end of the loop may move the stack's
    // storage, so neither may be used after it.
    auto& [q, next] = stack.back();
    if (next == nullptr) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    const at_l44_trans* t = next;
    next = next->next;
    if (t->arrival >= n || seen[t->arrival] != 0) continue;
    seen[t->arrival] = 1;
    path.push_back(t);
    if (parse->state[t->arrival]->type != 0) {
      found = true;
      break;
    }
    stack.push_back({t->arrival, parse->state[t->arrival]->first});
  }
  if (!found) return;
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(32));
  if (name == nullptr) return;
  auto write_label = [&](uint32_t id) {
    clear_d_string(name.get());
    // A number the alphabet does not know writes nothing, not even the blank.
    if (string_of_id_alph_o(alphabet, name.get(), id) == MV_NONE) return;
    cat_d_string(out, get_d_string(name.get()));
    add_char_d_string(out, ' ');
  };
  auto write_tokens = [&](uint32_t from, uint32_t to) {
    for (uint32_t k = from; k < to && k < token_count_sentence(tokens); ++k) {
      cat_d_string(out, token_text_sentence(tokens, k));
      add_char_d_string(out, ' ');
    }
  };
  const uint8_t* codes = d->grammar_codes != nullptr ? d->grammar_codes[p] : nullptr;
  const uint32_t* ints = d->grammar_ints != nullptr ? d->grammar_ints[p] : nullptr;
  uint32_t q = 0;
  for (const at_l44_trans* t : path) {
    // With the numbering of compute_state_tokens the number rises on the separator arc. That step,
    // say from 0 to 1, writes the text of token 0, and the arcs for its word, tag or lemma, which
    // stay at 1, write nothing more.
    const uint32_t l = t->label, from = token_of(q), to = token_of(t->arrival);
    if (codes != nullptr && l < d->grammar_code_sizes[p] && codes[l] != 0) {
      write_label(l);
    } else if (ints != nullptr && uint64_t{2} * l + 1 < d->grammar_int_counts[p] &&
               ints[2 * l] != 0) {
      // Symbol l keeps its opening label at 2 * l and its closing label at 2 * l + 1, so symbol 7
      // uses entries 14 and 15. The test computes the index in 64 bits, so a large label cannot
      // wrap into range.
      write_label(ints[2 * l]);
      write_tokens(from, to);
      write_label(ints[2 * l + 1]);
    } else if (to > from) {
      write_tokens(from, to);
    }
    q = t->arrival;
  }
}

}  // namespace

void first_path_relation_analysis_tx(d_string* out, AT_L44* parse, const d_int* parse_map,
                                     const d_int* sub_map, const d_int* state_token,
                                     const sentence* tokens, const tx_data* d, uint32_t p,
                                     alph_o* alphabet) {
  clear_d_string(out);
  relation_analysis(out, parse, parse_map, sub_map, state_token, tokens, d, p, alphabet);
}

// The parse is merged much like a subset construction: an output state stands for an ordered list
// of parse states, and targets with the same label are joined. Unlike relation_analysis, which
// follows one path, this keeps the alternatives opened by different brackets and concept symbols,
// and writes covered words as arcs.
void build_relation_analysis_tx(FSOBJECT* output, AT_L44* parse, uint32_t p, const d_int* parse_map,
                                const d_int* sub_map, const d_int* state_token,
                                const sentence* tokens, const tx_data* d, ling_work_context*) {
  FSO_clear(output);
  const uint32_t n = parse->nb_states;
  if (n == 0) return;
  alph_o* alphabet = FSO_getAlph(output, 0);
  // At least one band is assumed, so that labels[0] exists even for an output that reports none.
  const uint32_t bands = std::max(FSO_spaceDim(output), 1u);
  std::vector<uint32_t> labels(bands, 0);
  auto arc = [&](uint32_t from, uint32_t label, uint32_t to) {
    std::fill(labels.begin(), labels.end(), 0u);
    labels[0] = label;
    FSO_addTrans(output, from, labels.data(), to);
  };
  // FSO_addState returns the number of states after adding, so the new state's own number is one
  // less.
  auto new_state = [&]() { return FSO_addState(output) - 1; };
  // Token number of every parse state.
  std::vector<uint32_t> token(n, 0);
  // Token numbers are looked up once for the whole parse, since the closure and the joins below
  // compare them repeatedly.
  for (uint32_t q = 0; q < n; ++q) {
    const auto sub = static_cast<uint32_t>(get_d_int(parse_map, q));
    const auto at = static_cast<uint32_t>(get_d_int(sub_map, sub));
    token[q] = static_cast<uint32_t>(get_d_int(state_token, at));
  }
  const uint8_t* codes = d->grammar_codes != nullptr ? d->grammar_codes[p] : nullptr;
  const uint32_t* ints = d->grammar_ints != nullptr ? d->grammar_ints[p] : nullptr;
  auto bracket = [&](uint32_t l) {
    return codes != nullptr && l < d->grammar_code_sizes[p] && codes[l] != 0;
  };
  // The opening label of a lower-level concept symbol, or 0.
  auto opening = [&](uint32_t l) -> uint32_t {
    // Zero doubles as the answer for no concept symbol, which is how plain recognises an ordinary
    // label.
    if (ints == nullptr || uint64_t{2} * l + 1 >= d->grammar_int_counts[p]) return 0;
    return ints[2 * l];
  };
  auto plain = [&](uint32_t l) { return !bracket(l) && opening(l) == 0; };
  auto token_label = [&](uint32_t k) {
    if (alphabet == nullptr || k >= token_count_sentence(tokens)) return MV_NONE;
    return find_or_add_alph_o(alphabet, token_text_sentence(tokens, k));
  };
  // Arcs spelling tokens from .. to - 1 from state `from`; the last arc goes
  // into `last` (from itself when there is no token). The state reached.
  auto spell = [&](uint32_t from, uint32_t first, uint32_t end, uint32_t last) {
    // For tokens 2 to 4, that is first = 2 and end = 5, two new states are made and the third arc
    // enters last. With an empty range no arc is made and from is returned.
    uint32_t at = from;
    for (uint32_t k = first; k < end; ++k) {
      const uint32_t to = k + 1 == end ? last : new_state();
      const uint32_t label = token_label(k);
      if (label != MV_NONE) arc(at, label, to);
      at = to;
    }
    return at;
  };
  // Sets of parse states in order of creation, each with its output state.
  std::vector<std::vector<uint32_t>> sets;
  std::vector<uint32_t> state_of_set;
  // The key is the list in its order, not a sorted set: the same parse states found in another
  // order get an output state of their own.
  std::map<std::vector<uint32_t>, uint32_t> numbers;
  auto number = [&](std::vector<uint32_t> members, uint32_t position) {
    // The closure: plain transitions that stay at the set's position.
    std::vector<uint8_t> in(n, 0);
    for (uint32_t q : members) in[q] = 1;
    // The list grows while it is scanned, so states added by the closure are themselves expanded.
    // Indexing is needed because push_back may move the elements.
    for (size_t i = 0; i < members.size(); ++i)
      for (const at_l44_trans* t = parse->state[members[i]]->first; t != nullptr; t = t->next)
        if (t->arrival < n && in[t->arrival] == 0 && plain(t->label) &&
            token[t->arrival] == position) {
          in[t->arrival] = 1;
          members.push_back(t->arrival);
        }
    // The lookup follows the closure, so different seeds that close to the same list share one
    // output state.
    auto found = numbers.find(members);
    if (found != numbers.end()) return state_of_set[found->second];
    const auto k = static_cast<uint32_t>(sets.size());
    numbers.emplace(members, k);
    sets.push_back(std::move(members));
    state_of_set.push_back(new_state());
    return state_of_set[k];
  };
  // The start set is numbered first, which gives it the first state added to the cleared output.
  number({0}, token[0]);
  for (size_t k = 0; k < sets.size(); ++k) {
    // This is a copy because number appends to sets inside the loop and could move the stored
    // list. The loop bound is read anew for the same reason: sets found on the way are processed
    // in turn.
    const std::vector<uint32_t> members = sets[k];
    const uint32_t o = state_of_set[k];
    uint32_t type = 0;
    // Plain moves to a later token are expanded once per output state; afterwards only brackets
    // and concept symbols add further arcs.
    bool advanced = false;
    std::vector<uint32_t> followed;  // labels the output state has followed
    for (size_t i = 0; i < members.size(); ++i) {
      const uint32_t q = members[i];
      const uint32_t qt = parse->state[q]->type;
      if (qt != 0) {
        // One output state can carry only one type, so two different nonzero types in a set raise
        // an error instead of one silently replacing the other.
        if (type != 0 && type != qt) {
          char message[1000];
          std::snprintf(message, sizeof message, "Inconsisten state type\n");
          P_THROWF(MV_ERROR, "%s", message);
        }
        type = qt;
        FSO_setStateType(output, o, qt);
      }
      for (const at_l44_trans* t = parse->state[q]->first; t != nullptr; t = t->next) {
        if (t->arrival >= n) continue;
        const uint32_t l = t->label;
        if (!plain(l)) {
          // Concept symbols are told apart by their opening label. A second symbol with the same
          // opening label adds no further arc from this output state.
          const uint32_t key = bracket(l) ? l : opening(l);
          if (std::find(followed.begin(), followed.end(), key) != followed.end()) continue;
          followed.push_back(key);
          // The target and those of every later transition with the label.
          std::vector<uint32_t> target{t->arrival};
          // Earlier transitions need no look, because the first one with this label has already
          // collected the ones after it.
          auto gather = [&](const at_l44_trans* from) {
            for (; from != nullptr; from = from->next)
              if (from->label == l && from->arrival < n &&
                  std::find(target.begin(), target.end(), from->arrival) == target.end())
                target.push_back(from->arrival);
          };
          gather(t->next);
          for (size_t j = i + 1; j < members.size(); ++j) gather(parse->state[members[j]]->first);
          const uint32_t to = number(target, token[t->arrival]);
          if (bracket(l)) {
            arc(o, l, to);
          } else {
            // For a concept over tokens 3 and 4, token numbers 3 to 5, the arcs run: opening
            // label, text of 3, text of 4, closing label.
            const uint32_t open = new_state();
            arc(o, opening(l), open);
            // No bounds test is needed here: opening returned a nonzero label, so it had already
            // checked that 2 * l + 1 lies within the table.
            const uint32_t close = ints[2 * l + 1];
            // A concept that covers no token needs no middle state, and its closing label follows
            // the opening one directly.
            const uint32_t before = token[t->arrival] > token[q] ? new_state() : open;
            if (before != open) spell(open, token[q], token[t->arrival], before);
            arc(before, close, to);
          }
        } else if (token[t->arrival] > token[q] && !advanced) {
          advanced = true;
          // The targets of the set's plain transitions that reach the same
          // token join the first.
          const uint32_t position = token[t->arrival];
          std::vector<uint32_t> target{t->arrival};
          // The scan begins right after the current transition in the same list, then takes the
          // full lists of later members. Only sources at the same token as q may join, since the
          // words spelled on the way must agree.
          for (size_t j = i; j < members.size(); ++j)
            for (const at_l44_trans* u = j == i ? t->next : parse->state[members[j]]->first;
                 u != nullptr; u = u->next)
              if (u->arrival < n && plain(u->label) && token[u->arrival] == position &&
                  token[members[j]] == token[q] &&
                  std::find(target.begin(), target.end(), u->arrival) == target.end())
                target.push_back(u->arrival);
          const uint32_t to = number(target, position);
          spell(o, token[q], position, to);
        }
      }
    }
  }
}

uint32_t lattice_from_tagged_sentence_tx(FSOBJECT* lattice, const tagdoc* doc, uint32_t count) {
  lattice->clear(lattice);
  // tagged_arcs expects state 0 to exist, so it is added straight after clearing.
  lattice->addState(lattice);
  std::vector<tagged_token> tokens;
  tagged_document_tokens(&tokens, doc, count);
  // MV_NONE keeps a lattice without an alphabet apart from a sentence without tokens, which gives
  // 0.
  return tagged_arcs(lattice, tokens) ? static_cast<uint32_t>(tokens.size()) : MV_NONE;
}

uint32_t lattice_from_tagger_state_tx(FSOBJECT* lattice, const char* text, const hntagger* tagger,
                                      tagging_context* context, tokenizer_o* tokenizer,
                                      tagger_state* state) {
  lattice->clear(lattice);
  lattice->addState(lattice);
  // Tagging gets a writable copy because the text passed in is const. A null text is not tagged at
  // all and gives a lattice with state 0 alone.
  std::string copy(text != nullptr ? text : "");
  const uint32_t n = text != nullptr ? tag_sentence_htagger(state, copy.data(), tagger, context,
                                                            tokenizer, nullptr)
                                     : 0;
  std::vector<tagged_token> tokens;
  tagger_state_tokens(&tokens, state, n);
  return tagged_arcs(lattice, tokens) ? static_cast<uint32_t>(tokens.size()) : MV_NONE;
}

bool lattice_from_token_list_tx(const tx_data* d, const tx_context* ctx) {
  // The tests mirror the order of choice in build_token_lattice_tx, where a tokenizer set comes
  // last and is used only when none of the taggers is present.
  return tagged(d, ctx) && d->wtagger_ == nullptr && d->htagger_ == nullptr &&
         d->hntagger_ == nullptr && d->tokenizer_set_ != nullptr;
}

uint32_t build_token_lattice_tx(FSOBJECT* lattice, mcat_work* list, const char* working,
                                const tx_data* d, const tx_context* ctx, ling_work_context* work,
                                const d_int* position_map) {
  // Sentence and lattice are emptied before anything can fail, so an early return does not leave
  // the previous text's tokens behind.
  clear_sentence(list->sentence_);
  lattice->clear(lattice);
  lattice->addState(lattice);
  if (tagged(d, ctx)) {
    std::vector<tagged_token> tokens;
    bool made = false;
    // The first source present wins, in the order weighted tagger, htagger, hntagger, tokenizer
    // set. A null working text matches none of them and ends in an empty lattice.
    if (working != nullptr && d->wtagger_ != nullptr) {
      made = wtagger_tokens(&tokens, list, working, d);
    } else if (working != nullptr && d->htagger_ != nullptr) {
      // The two middle sources return directly, since they build arcs and sentence themselves; the
      // others only deliver tokens for tagged_lattice.
      return htagger_lattice(lattice, list, working, d, ctx, position_map);
    } else if (working != nullptr && d->hntagger_ != nullptr) {
      return hntagger_lattice(lattice, list, working, d, ctx, position_map);
    } else if (working != nullptr && d->tokenizer_set_ != nullptr) {
      made = token_list_tokens(&tokens, working, d, ctx);
    }
    // A source that failed halfway may have left tokens in the list, and these must not reach the
    // lattice.
    if (!made) tokens.clear();
    return tagged_lattice(lattice, list, tokens, ctx, position_map);
  }
  alph_o* alphabet = lattice->getAlph(lattice, 0);
  tokenizer_o* tokenizer = list->tokenizer;
  token* t = tokenizer != nullptr ? token_ling_work_context(work, tokenizer) : nullptr;
  // The untagged path needs alphabet, token object and text together; lacking one, it gives an
  // empty sentence and a lattice accepting only the empty path.
  if (alphabet == nullptr || t == nullptr || working == nullptr) {
    lattice->setStateType(lattice, 0, kFinal);
    return 0;
  }
  const uint32_t separator = find_or_add_alph_o(alphabet, "##");
  uint32_t last = 0, n = 0;
  // Without a tagger the lattice is a plain chain: "a b", split into two tokens, gives 0 to 1 on
  // "##", 1 to 2 on "a", 2 to 3 on "##" and 3 to 4 on "b", with state 4 final.
  for (int more = first_token_tokenizer_o(tokenizer, t, working); more != 0;
       more = next_token_tokenizer_o(tokenizer, t, working), ++n) {
    const char* word = t->text != nullptr ? get_d_string(t->text) : "";
    // A label the alphabet cannot take makes no arc.
    if (separator != MV_NONE) last = add_step(lattice, last, separator);
    const uint32_t label = find_or_add_alph_o(alphabet, word);
    // When a label is refused, last stays where it is and the next token continues from there, so
    // the chain has no gap. The token still enters the sentence and is counted.
    if (label != MV_NONE) last = add_step(lattice, last, label);
    uint32_t first = t->char_start, end = std::max(t->char_end, t->char_start);
    map_offsets(&first, &end, word, position_map);
    add_token_with_offsets_sentence(list->sentence_, tokenizer, word, first, end, n, n);
    if (ctx->record_tags != 0) add_pair_mcat_work(list, word, "inc");
  }
  lattice->setStateType(lattice, last, kFinal);
  list->token_count = static_cast<int32_t>(n);
  return n;
}

// For the chain 0 to 4 with separators leaving states 0 and 2, state_token becomes 0, 1, 1, 2, 2.
// token_states becomes 0, 2, 4 and then MV_NONE, and the result is 3: one entry per token start
// plus the final state.
uint32_t compute_state_tokens(d_int* state_token, d_int* token_states, FSOBJECT* lattice,
                              uint32_t separator) {
  const uint32_t n = lattice->nb_states;
  d_int_own rank(new_d_int(n + 1)), order(new_d_int(n + 1));
  if (rank == nullptr || order == nullptr) return 0;
  uint32_t finished = 0;
  topological_sort_fso(rank.get(), order.get(), lattice, &finished, 0);
  std::vector<uint32_t> tokens(n, 0);
  std::vector<uint8_t> starts(n, 0);
  fso_trans_buf* buf = lattice->getTransX(lattice);
  if (buf == nullptr) return 0;
  // Topological positions of the states reached from 0: n - finished .. n - 1.
  std::vector<uint32_t> sorted;
  for (uint32_t k = n - finished; k < n; ++k)
    sorted.push_back(static_cast<uint32_t>(get_d_int(order.get(), k)));
  // States are visited in topological order, so the number of a state is settled before its own
  // arcs pass it on.
  for (uint32_t s : sorted)
    for (fso_trans_buf* t = lattice->firstTransX(lattice, buf, s); t != nullptr;
         t = lattice->nextTransX(lattice, t)) {
      const uint32_t target = lattice->arrStateX(lattice, t);
      if (target >= n) continue;
      const bool is_separator = lattice->labelX(lattice, t, 0) == separator;
      if (is_separator) starts[s] = 1;
      // Where paths of different length meet, the larger number of separators counts.
      tokens[target] = std::max(tokens[target], tokens[s] + (is_separator ? 1u : 0u));
    }
  lattice->freeTransX(lattice, buf);
  // A state that cannot be reached from 0 gets token number 0 and does not appear in token_states.
  for (uint32_t s = 0; s < n; ++s) set_d_int(state_token, s, static_cast<int32_t>(tokens[s]));
  uint32_t count = 0;
  for (uint32_t s : sorted)
    if (starts[s] != 0 || lattice->stateType(lattice, s) != 0)
      set_d_int(token_states, count++, static_cast<int32_t>(s));
  // The list ends with a marker that is not part of the returned count.
  set_d_int(token_states, count, static_cast<int32_t>(MV_NONE));
  return count;
}

namespace {

// An arc from -> to for each comma-separated label of text (found or added
// in the alphabet; empty labels are passed over).
void add_label_arcs(FSOBJECT* lattice, alph_o* alphabet, const char* text, uint32_t from,
                    uint32_t to) {
  std::string label;
  for (const char* p = text;; ++p) {
    // A comma or the terminator closes the current label, so "A,,B" gives arcs for A and B. The
    // terminator is tested only after the last label has been handled, otherwise that label would
    // be lost.
    if (*p != ',' && *p != 0) {
      label.push_back(*p);
      continue;
    }
    const uint32_t id = label.empty() ? MV_NONE : find_or_add_alph_o(alphabet, label.c_str());
    if (id != MV_NONE) add_arc(lattice, from, id, to);
    label.clear();
    if (*p == 0) break;
  }
}

}  // namespace

void add_classifier_arcs(FSOBJECT* lattice, uint32_t n, const d_int* spans, const char* labels,
                         const d_int* state_of_token) {
  alph_o* alphabet = lattice->getAlph(lattice, 0);
  if (alphabet == nullptr) return;
  const char* text = labels;
  // The label texts lie one after another, each with its own terminator. Stepping to the next
  // belongs to the loop header, so that a skipped span moves the text on as well.
  for (uint32_t i = 0; i < n; ++i, text += std::strlen(text) + 1) {
    const auto first = static_cast<uint32_t>(get_d_int(spans, 2 * i));
    const auto last = static_cast<uint32_t>(get_d_int(spans, 2 * i + 1));
    const auto from = static_cast<uint32_t>(get_d_int(state_of_token, first));
    // The arc ends where the token after the span begins: tokens 1 to 2 run from the state of
    // token 1 to the state of token 3. This is why the list needs an entry after the last token.
    const auto to = static_cast<uint32_t>(get_d_int(state_of_token, last + 1));
    // A span whose state numbers lie outside the lattice is passed over.
    if (from >= lattice->nb_states || to >= lattice->nb_states) continue;
    add_label_arcs(lattice, alphabet, text, from, to);
  }
}

void add_dictionary_arcs(FSOBJECT* lattice, uint32_t n, const d_int* spans, const char* labels,
                         const d_int* state_of_token, uint32_t separator) {
  alph_o* alphabet = lattice->getAlph(lattice, 0);
  if (alphabet == nullptr || separator == MV_NONE) return;
  fso_trans_buf* buf = lattice->getTransX(lattice);
  if (buf == nullptr) return;
  const char* text = labels;
  for (uint32_t i = 0; i < n; ++i, text += std::strlen(text) + 1) {
    const auto first = static_cast<uint32_t>(get_d_int(spans, 2 * i));
    const auto last = static_cast<uint32_t>(get_d_int(spans, 2 * i + 1));
    const auto start = static_cast<uint32_t>(get_d_int(state_of_token, first));
    const auto to = static_cast<uint32_t>(get_d_int(state_of_token, last + 1));
    if (start >= lattice->nb_states || to >= lattice->nb_states) continue;
    // Unlike the classifier arcs, these begin behind the separator, at the state from which the
    // token's own text leaves. If several separator arcs leave the start, the target of the last
    // one is taken.
    uint32_t from = MV_NONE;
    for (fso_trans_buf* t = lattice->firstTransX(lattice, buf, start); t != nullptr;
         t = lattice->nextTransX(lattice, t))
      if (lattice->labelX(lattice, t, 0) == separator) from = lattice->arrStateX(lattice, t);
    if (from == MV_NONE) continue;
    add_label_arcs(lattice, alphabet, text, from, to);
  }
  lattice->freeTransX(lattice, buf);
}

// Levels run in order over one lattice, and the arcs a level adds become input for the next.
// Matches, text offsets and pool grow together: record k has five values from 5 * k on, and its
// text starts at offsets[k]. The caller's count must equal the number of records already there.
void match_grammar_levels_tx(d_int* matches, uint32_t* count, d_string* pool, d_int* offsets,
                             FSOBJECT* lattice, const sentence* tokens, const d_int* state_token,
                             const tx_data* d, const tx_context* ctx, ling_work_context* work) {
  object_pool_set* pools = work->pools;
  d_int* found = pool_set_get_d_int(pools);
  d_int* types = pool_set_get_d_int(pools);
  hash_lset* seen = pool_set_get_hash_lset(pools);
  d_string* analysis = pool_set_get_d_string(pools);
  d_string* input = pool_set_get_d_string(pools);
  // The normalizer context, the sub-lattice and the output are made at the first match that needs
  // them and then reused, so a text without such matches does not pay for them.
  owner_ptr<wtagger_context, free_wtagger_context> normalizing;
  owner_ptr<AT_L44, free_at_l44> sub;
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> output;
  d_int* sub_map = pool_set_get_d_int(pools);
  d_int* parse_map = pool_set_get_d_int(pools);
  uint32_t appended = 0;
  if (found != nullptr && types != nullptr && seen != nullptr && analysis != nullptr &&
      input != nullptr) {
    for (uint32_t l = 0; l < d->nb_levels; ++l) {
      FSOBJECT* level = d->level_fsos != nullptr ? d->level_fsos[l] : nullptr;
      if (level == nullptr) continue;
      const uint32_t m = find_matches_with_types_fso(found, types, lattice, level, seen, nullptr);
      // The same span and value can come up more than once in a level's results; it is reported
      // the first time only. The set starts empty for each level.
      std::set<std::tuple<uint32_t, uint32_t, uint32_t>> reported;
      for (uint32_t i = 0; i < m; ++i) {
        const auto start = static_cast<uint32_t>(get_d_int(found, 2 * i));
        const auto end = static_cast<uint32_t>(get_d_int(found, 2 * i + 1));
        const auto value = static_cast<uint32_t>(get_d_int(types, i));
        if (!reported.insert({start, end, value}).second) continue;
        if (value >= d->level_set_offset_counts[l]) continue;
        const uint32_t at = d->level_set_offsets[l][value];
        if (at == MV_NONE) continue;
        const uint32_t first = static_cast<uint32_t>(get_d_int(state_token, start));
        const uint32_t after = static_cast<uint32_t>(get_d_int(state_token, end));
        // The end state's number is one past the last token: states numbered 2 and 5 cover tokens
        // 2 to 4. A match that crosses no separator is given its first token as its last, which
        // avoids first - 1.
        const uint32_t last = after == first ? first : after - 1;
        // One value can stand for several patterns, listed from at up to MV_END, and each of them
        // gets its own record.
        for (uint32_t k = at; k < d->level_set_pattern_counts[l]; ++k) {
          const uint32_t p = d->level_set_patterns[l][k];
          if (p == MV_END || p >= d->nb_patterns) break;
          // Later levels see this match as a single arc carrying the pattern's symbol. The last
          // level has no reader for it. The arcs are added after the search of this level has
          // returned, so they do not influence it.
          if (l + 1 < d->nb_levels) add_arc(lattice, start, d->pattern_symbols[p], end);
          // The same number indexes the match record and its text offset, and it is stored in the
          // record as well.
          const uint32_t string = *count + appended;
          const uint32_t record[5] = {first, last, p, 1, string};
          for (uint32_t w = 0; w < 5; ++w)
            set_d_int(matches, 5 * string + w, static_cast<int32_t>(record[w]));
          ++appended;
          // The text starts empty for each record, so a match without analysis still gets a
          // string, an empty one, in the pool.
          clear_d_string(analysis);
          rtn* network = d->pattern_rtns != nullptr ? d->pattern_rtns[p] : nullptr;
          if (ctx->analysis != 0 && network != nullptr && d->pattern_compiled != nullptr &&
              d->pattern_compiled[p] != 0) {
            // The match parsed again with the pattern's network, over the
            // part of the lattice it spans.
            if (sub == nullptr) sub.reset(new_at_l44(1000));
            if (sub != nullptr && sub_map != nullptr && parse_map != nullptr) {
              extract_span_lattice(sub.get(), lattice, start, end, sub_map);
              // The parse belongs to this one match and is released at the end of the block, while
              // the sub-lattice is refilled for the next.
              owner_ptr<AT_L44, free_at_l44> parse(parse_fso_rtn(sub.get(), network, parse_map));
              if (parse != nullptr && parse->nb_states != 0) {
                // The output uses the lattice's alphabet, so label numbers mean the same in both.
                if (output == nullptr)
                  output.reset(new_at_l44_fso_with_capacity(64, lattice->getAlph(lattice, 0)));
                if (output != nullptr) {
                  build_relation_analysis_tx(output.get(), parse.get(), p, parse_map, sub_map,
                                             state_token, tokens, d, work);
                  relation_analysis_string_tx(analysis, output.get(), work);
                }
              }
            }
          }
          normalizer* nz = d->normalizers != nullptr ? d->normalizers[p] : nullptr;
          if (ctx->analysis != 0 && d->pattern_types[p] == TX_PATTERN_NORMALIZER && nz != nullptr) {
            clear_d_string(input);
            // The normalizer gets the covered token texts joined with single blanks, not the
            // original text, so the spacing of the source is lost.
            for (uint32_t tk = first; tk <= last && tk < token_count_sentence(tokens); ++tk) {
              if (tk != first) add_char_d_string(input, ' ');
              cat_d_string(input, token_text_sentence(tokens, tk));
            }
            if (normalizing == nullptr) normalizing.reset(new_wtagger_context());
            if (normalizing != nullptr)
              normalize_text_normalizer(analysis, get_d_string(input), nz, normalizing.get());
          }
          // The offset is the pool length before the text goes in. With analyses "ab" and "" on an
          // empty pool, the offsets are 0 and 3, as the terminator counts too.
          set_d_int(offsets, string, static_cast<int32_t>(length_d_string(pool)));
          cat_bytes_d_string(pool, get_d_string(analysis), length_d_string(analysis));
          add_char_d_string(pool, '\0');
        }
      }
    }
  }
  *count += appended;
  // Each pooled object is returned only if it was obtained, since any of the requests above may
  // have failed on its own.
  if (found != nullptr) pool_set_release_d_int(pools, found);
  if (types != nullptr) pool_set_release_d_int(pools, types);
  if (seen != nullptr) pool_set_release_hash_lset(pools, seen);
  if (analysis != nullptr) pool_set_release_d_string(pools, analysis);
  if (input != nullptr) pool_set_release_d_string(pools, input);
  if (sub_map != nullptr) pool_set_release_d_int(pools, sub_map);
  if (parse_map != nullptr) pool_set_release_d_int(pools, parse_map);
}

// ---- levels, feature arcs, span lattices and parse phrases ----

namespace {

// Ends the order lists of order_states and add_feature_arcs, so state numbers have to stay below
// it.
constexpr int32_t kEnd = 100000000;

// An arc cursor and the kind functions that made it.
struct arc_cursor {
  // Both functions are stored so that a lattice can be compared with the one the buffer came from;
  // a buffer is reused only when both agree.
  fso_slot::getTransX make;
  fso_slot::freeTransX release;
  fso_trans_buf* buffer;
};

// Levels count word boundaries along the longest path from state 0. A state is handled once its
// last incoming arc has been taken, so its level is settled by then. For the five-state chain with
// boundaries leaving 0 and 2, levels are 0, 1, 1, 2, 2 and the order is 0, 2, 4, kEnd.
void order_states(d_int* levels, d_int* order, FSOBJECT* lattice, uint32_t word_boundary,
                  d_int* in_degree, int_stack* stack, fso_trans_buf* buffer) {
  const uint32_t n = FSO_nb_states(lattice);
  ensure_d_int(levels, n + 1);
  ensure_d_int(in_degree, n + 1);
  for (uint32_t s = 0; s < n; s++) {
    set_d_int(levels, s, 0);
    set_d_int(in_degree, s, 0);
  }
  uint32_t labels[16] = {};
  // Labels are read for all bands at once, so the array must hold spaceDim entries; the heap is
  // used only above 16.
  const bool small = FSO_spaceDim(lattice) <= 16;
  std::vector<uint32_t> wide(small ? 0 : FSO_spaceDim(lattice));
  uint32_t* l = small ? labels : wide.data();
  for (uint32_t s = 0; s < n; s++)
    for (fso_trans_buf* x = FSO_firstTransX(lattice, buffer, s); x != nullptr;
         x = FSO_nextTransX(lattice, x)) {
      const uint32_t g = FSO_arrStateX(lattice, x);
      if (g < n) add_to_d_int(in_degree, g, 1);
    }
  uint32_t count = 0;
  clear_int_stack(stack);
  if (n > 0) push_int_stack(stack, 0);
  while (!empty_int_stack(stack)) {
    const uint32_t d = static_cast<uint32_t>(pop_int_stack(stack));
    const int32_t e = get_d_int(levels, d);
    bool starts_word = false;
    for (fso_trans_buf* x = FSO_firstTransX(lattice, buffer, d); x != nullptr;
         x = FSO_nextTransX(lattice, x)) {
      const uint32_t g = FSO_arrStateX(lattice, x);
      if (g >= n) continue;
      FSO_labelsX(lattice, l, x);
      int32_t* degree = add_to_d_int(in_degree, g, -1);
      // The count reaches 0 exactly when the last arc into g is taken, so g is pushed a single
      // time.
      if (degree != nullptr && *degree == 0) push_int_stack(stack, static_cast<int32_t>(g));
      const int32_t reached = l[0] == word_boundary ? e + 1 : e;
      if (l[0] == word_boundary) starts_word = true;
      if (get_d_int(levels, g) < reached) set_d_int(levels, g, reached);
    }
    // Inner states, such as the one between a separator and its word, are left out of the order
    // but still receive a level.
    if (starts_word || FSO_stateType(lattice, d) != 0)
      set_d_int(order, count++, static_cast<int32_t>(d));
  }
  set_d_int(order, count, kEnd);
}

// Whether the token's text is made only of ASCII letters and "/" to "9".
bool alpha_text(const char* t) {
  if (*t == 0) return false;
  for (; *t != 0; t++) {
    const char c = *t;
    // The range from "/" to "9" is the slash and the ten digits: "a/b7" passes, while "x-1", the
    // empty text and bytes beyond ASCII do not.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '/' && c <= '9'))) return false;
  }
  return true;
}

const token* token_at(const sentence* s, uint32_t i) {
  return static_cast<const token*>(get_d_ptr(s->tokens, i));
}

bool bracket_label(const std::string& l) {
  // Either end is enough, so "(NP" and "NP)" both count as brackets.
  return !l.empty() && (l.front() == '(' || l.back() == ')');
}

}  // namespace

void free_cached_arc_cursor(void* cursor) {
  auto* c = static_cast<arc_cursor*>(cursor);
  if (c == nullptr) return;
  // The lattice that made the buffer may be gone by now, so null is passed in its place. That is
  // why order_token_states_cached stores only buffers released by fso_free_trans_x.
  c->release(nullptr, c->buffer);
  mem_free(c);
}

void order_token_states(d_int* levels, d_int* order, FSOBJECT* lattice, uint32_t word_boundary) {
  d_int_own in_degree(new_d_int(64));
  std::unique_ptr<int_stack, void (*)(int_stack*)> stack(new_int_stack(64), free_int_stack);
  fso_trans_buf* buffer = FSO_getTransX(lattice);
  if (in_degree && stack && buffer != nullptr)
    order_states(levels, order, lattice, word_boundary, in_degree.get(), stack.get(), buffer);
  // The buffer is freed even if one of the scratch objects could not be made, in which case levels
  // and order stay untouched.
  if (buffer != nullptr) FSO_freeTransX(lattice, buffer);
}

void order_token_states_cached(d_int* levels, d_int* order, FSOBJECT* lattice,
                               uint32_t word_boundary, d_int* in_degree, int_stack* stack,
                               object_table* cache) {
  arc_cursor* cursor = nullptr;
  if (cache != nullptr) {
    cursor = static_cast<arc_cursor*>(get_object_table(cache, TOKEN_LATTICE_CURSOR_INDEX));
    // Only buffers that the heap release frees are kept across lattices.
    if (cursor == nullptr && lattice->freeTransX == fso_free_trans_x) {
      cursor = static_cast<arc_cursor*>(mem_calloc(sizeof(arc_cursor)));
      if (cursor != nullptr) {
        *cursor = {lattice->getTransX, lattice->freeTransX, FSO_getTransX(lattice)};
        // Once the table has accepted the cursor, the table releases it. If the buffer is missing
        // or the table refuses, everything is freed here and the call goes on with a buffer of its
        // own.
        if (cursor->buffer == nullptr ||
            !add_object_table(cache, TOKEN_LATTICE_CURSOR_INDEX, cursor, free_cached_arc_cursor)) {
          if (cursor->buffer != nullptr) FSO_freeTransX(lattice, cursor->buffer);
          mem_free(cursor);
          cursor = nullptr;
        }
      }
    }
  }
  // A cursor cached for another kind of lattice stays in the table but is not used here, as its
  // buffer may have a different layout.
  if (cursor != nullptr && cursor->make == lattice->getTransX &&
      cursor->release == lattice->freeTransX) {
    order_states(levels, order, lattice, word_boundary, in_degree, stack, cursor->buffer);
    return;
  }
  fso_trans_buf* buffer = FSO_getTransX(lattice);
  if (buffer == nullptr) return;
  order_states(levels, order, lattice, word_boundary, in_degree, stack, buffer);
  FSO_freeTransX(lattice, buffer);
}

// Each word start d with level t gets a new state f. Feature arcs lead from d to f, and the
// token's text leads from f to the next word starts. With order 0, 2, 4 and levels 0, 1, 2 on a
// five-state lattice, state 5 lies between 0 and 2 and state 6 between 2 and 4.
void add_feature_arcs(FSOBJECT* lattice, const d_int* order, d_int* levels, const sentence* s) {
  alph_o* alphabet = FSO_getAlph(lattice, 0);
  if (alphabet == nullptr) return;
  // The feature labels are looked up, not added: an alphabet without one of them gets no arcs for
  // that feature.
  const uint32_t word = find_alph_o(alphabet, "#w");
  const uint32_t cap = find_alph_o(alphabet, "#cap");
  const uint32_t alpha = find_alph_o(alphabet, "#alpha");
  const uint32_t bands = FSO_spaceDim(lattice);
  uint32_t stack_labels[10] = {};
  std::vector<uint32_t> heap_labels(bands > 10 ? bands : 0);
  uint32_t* labels = bands > 10 ? heap_labels.data() : stack_labels;
  const uint32_t tokens = token_count_sentence(s);
  auto add_arc = [&](uint32_t from, uint32_t label, uint32_t to) {
    std::fill(labels, labels + std::max(bands, 1u), 0u);
    labels[0] = label;
    FSO_addTrans(lattice, from, labels, to);
  };
  // The last entry of the order has no later word start to lead to, so the loop stops before it.
  for (uint32_t i = 0; get_d_int(order, i) != kEnd && get_d_int(order, i + 1) != kEnd; i++) {
    const uint32_t d = static_cast<uint32_t>(get_d_int(order, i));
    const int32_t t = get_d_int(levels, d);
    if (t < 0 || static_cast<uint32_t>(t) >= tokens) continue;
    const token* k = token_at(s, static_cast<uint32_t>(t));
    const uint32_t f = FSO_addState(lattice) - 1;  // the count of states is returned
    // The new state takes the level of its word, which keeps levels valid for the grown lattice.
    // It is not put into order, so the loop does not visit it.
    set_d_int(levels, f, t);
    if (word != MV_NONE) add_arc(d, word, f);
    if (cap != MV_NONE &&
        (k->case_class == CASE_STR_UPPER || k->case_class == CASE_STR_FIRST_UPPER))
      add_arc(d, cap, f);
    const char* text = token_text_sentence(s, static_cast<uint32_t>(t));
    if (alpha != MV_NONE && alpha_text(text)) add_arc(d, alpha, f);
    const uint32_t label = find_or_add_alph_o(alphabet, text);
    for (uint32_t j = i + 1; get_d_int(order, j) != kEnd; j++) {
      const uint32_t e = static_cast<uint32_t>(get_d_int(order, j));
      const int32_t level = get_d_int(levels, e);
      // Other starts of the same word are skipped, those one level higher are linked, and the
      // first entry with a different level ends the scan.
      if (level == t) continue;
      if (level != t + 1) break;
      add_arc(f, label, e);
    }
  }
}

// States are numbered in the order they are found, with start as 0, and map leads back to the
// lattice. For a chain with start 2 and end 4, states 2, 3 and 4 become 0, 1 and 2. If start
// equals end, the result is one final state without arcs.
void extract_span_lattice(AT_L44* out, FSOBJECT* lattice, uint32_t start, uint32_t end,
                          d_int* map) {
  clear_at_l44(out);
  set_alph_at_l44(out, FSO_getAlph(lattice, 0));
  const uint32_t n = FSO_nb_states(lattice);
  // A start outside the lattice leaves the output cleared, with no states.
  if (start >= n) return;
  // Number the states reached from start (the end state's arcs are not
  // followed).
  std::vector<uint32_t> number(n, MV_NONE);
  std::vector<uint32_t> reached;
  std::vector<uint32_t> stack = {start};
  number[start] = 0;
  reached.push_back(start);
  fso_trans_buf* buffer = FSO_getTransX(lattice);
  if (buffer == nullptr) return;
  const uint32_t bands = FSO_spaceDim(lattice);
  std::vector<uint32_t> labels(std::max(bands, 1u));
  while (!stack.empty()) {
    const uint32_t d = stack.back();
    stack.pop_back();
    // Not going past the end state keeps everything behind the match out of the copy, unless
    // another path leads there.
    if (d == end) continue;
    for (fso_trans_buf* x = FSO_firstTransX(lattice, buffer, d); x != nullptr;
         x = FSO_nextTransX(lattice, x)) {
      const uint32_t g = FSO_arrStateX(lattice, x);
      if (g >= n || number[g] != MV_NONE) continue;
      // The number is given on discovery, not when the state is expanded, so a state reached by
      // two arcs is pushed once and its number equals its index in reached.
      number[g] = static_cast<uint32_t>(reached.size());
      reached.push_back(g);
      stack.push_back(g);
    }
  }
  // All states are made before the first arc, because arcs may lead to states with higher numbers.
  for (size_t i = 0; i < reached.size(); i++) {
    add_state_at_l44(out);
    if (map != nullptr) set_d_int(map, static_cast<uint32_t>(i), static_cast<int32_t>(reached[i]));
  }
  for (size_t i = 0; i < reached.size(); i++) {
    const uint32_t d = reached[i];
    if (d == end) {
      out->state[i]->type = 5;
      continue;
    }
    for (fso_trans_buf* x = FSO_firstTransX(lattice, buffer, d); x != nullptr;
         x = FSO_nextTransX(lattice, x)) {
      const uint32_t g = FSO_arrStateX(lattice, x);
      if (g >= n || number[g] == MV_NONE) continue;
      FSO_labelsX(lattice, labels.data(), x);
      // Only the first band's label is copied, even when the lattice has more.
      add_trans_at_l44(out, static_cast<uint32_t>(i), labels[0], number[g]);
    }
  }
  FSO_freeTransX(lattice, buffer);
}

// Labels "(S", "##", "#w", "the", "##", "#w", "dog", "S)" give "the dog ": the nearest label
// before a marker is shown, here "the", and so is the last one of the path, "dog". Inner brackets
// would be written too, but the outermost pair is left out.
void format_parse_phrase(std::string* out, AT_L44* parse, alph_o* alphabet) {
  out->clear();
  std::vector<std::string> labels;
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(32));
  if (!name || parse->nb_states == 0) return;
  uint32_t state = 0;
  // The first transition of each state is followed until a final state is reached. The number of
  // states bounds the steps, so a cycle cannot keep the loop running.
  for (uint32_t steps = 0; steps < parse->nb_states; steps++) {
    const at_l44_trans* t = parse->state[state]->first;
    if (t == nullptr) break;
    string_of_id_alph_o(alphabet, name.get(), t->label);
    labels.emplace_back(get_d_string(name.get()));
    state = t->arrival;
    if (state >= parse->nb_states || parse->state[state]->type != 0) break;
  }
  std::vector<bool> shown(labels.size(), false);
  auto marker = [](const std::string& l) { return l == "##" || l == "#w"; };
  for (size_t i = 0; i < labels.size(); i++) {
    if (!marker(labels[i])) continue;
    // Brackets are stepped over in the search backward. If the nearest other label is itself a
    // marker, nothing is shown, as between "##" and "#w".
    for (size_t j = i; j-- > 0;) {
      if (bracket_label(labels[j])) continue;
      if (!marker(labels[j])) shown[j] = true;
      break;
    }
  }
  // The last word has no marker after it, so the end of the path is treated like one.
  for (size_t j = labels.size(); j-- > 0;) {
    if (bracket_label(labels[j])) continue;
    if (!marker(labels[j])) shown[j] = true;
    break;
  }
  // The first and last labels are excluded whatever they are; with fewer than three labels the
  // phrase is empty. Writing i + 1 < size instead of subtracting avoids wrapping on an empty list.
  for (size_t i = 1; i + 1 < labels.size(); i++)
    if (shown[i] || bracket_label(labels[i])) *out += labels[i] + " ";
}
