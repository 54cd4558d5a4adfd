// The fact-extraction run: context, options, result, the per-sentence
// driver, fact selection, templates and printers.
#include "mvtcat/facts/lei_run.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "mvcjk/token_list.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/band_alph.h"
#include "mvltk/xml_escape.h"
#include "mvmrph/mdic_context.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/facts/fact_match.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_rules.h"
#include "mvtcat/facts/nh_history.h"
#include "mvtcat/facts/ssem_db.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_build.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using context_own =
    std::unique_ptr<lei_context, free_fn<[](lei_context* c) { free_lei_context(c, nullptr, 0); }>>;
using options_own = std::unique_ptr<lei_options, release_fn<free_lei_options>>;
using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Bounded by nb_facts, not by the vector's size: clear_lei_result keeps old records in the vector,
// and an index past the live count must give null instead of one of those.
const lei_result_fact* fact_at(const lei_result* r, uint32_t fact) {
  return fact < r->nb_facts ? &r->facts[fact] : nullptr;
}

// The fact's data_index picks the database its predicate number belongs to; the same number in
// another member would mean another predicate. A position without a known concept gives the empty
// string.
std::string concept_of(const lei_result_fact& f, uint32_t position, const lei_data* data) {
  const SSEM_DB* db = get_ssem_db_lei_data(data, f.data_index);
  if (db == nullptr) return std::string();
  const uint32_t c = get_arg_concept_ssem_db(f.predicate, position, db);
  return c < db->concepts.size() ? db->concepts[c] : std::string();
}

std::string predicate_of(const lei_result_fact& f, const lei_data* data) {
  const SSEM_DB* db = get_ssem_db_lei_data(data, f.data_index);
  if (db == nullptr || f.predicate >= db->predicates.size()) return std::string();
  return db->predicates[f.predicate];
}

// One sentence of the text: its first byte and its text.
struct sentence_span {
  // Byte offset in the whole text. It becomes the state's sentence_byte_offset.
  uint32_t first;
  std::string text;
};

// The sentences of the text by the data's sentence tokenizer (a data set
// has none of its own: member 0's); the whole text as one sentence without
// one.
std::vector<sentence_span> sentences_of(const char* text, const lei_data* data) {
  // Spans come out in text order as the tokenizer yields them. An empty list results when no token
  // object can be made, and the caller then extracts nothing.
  std::vector<sentence_span> out;
  tokenizer_o* st = get_sentence_tokenizer_lei_data(data);
  if (st == nullptr) st = get_sentence_tokenizer_lei_data(base_lei_data(data));
  if (st == nullptr) {
    out.push_back({0, text});
    return out;
  }
  token* tok = new_token_tokenizer_o(st);
  if (tok == nullptr) return out;
  const size_t n = std::strlen(text);
  for (int more = first_token_tokenizer_o(st, tok, text); more != 0;
       more = next_token_tokenizer_o(st, tok, text)) {
    // Skips tokens that cover no bytes of the text. An end before its start must go, because the
    // unsigned length computed below would wrap around.
    if (tok->is_virtual != 0 || tok->char_start >= n || tok->char_end < tok->char_start) continue;
    // char_end is inclusive and may reach past the text, so it is cut to the last byte: with 10
    // bytes, a token 4 to 10 becomes 4 to 9 and copies 6 bytes. The test above leaves only n > 0
    // here, so n - 1 cannot wrap.
    const uint32_t last = std::min<uint32_t>(tok->char_end, static_cast<uint32_t>(n - 1));
    out.push_back(
        {tok->char_start, std::string(text + tok->char_start, last - tok->char_start + 1)});
  }
  free_token_tokenizer_o(st, tok, 0);
  return out;
}

// Leaves sentence_token_offset alone: the caller advances it after each sentence, once the number
// of tokens is known.
void set_sentence(tei* s, const sentence_span& sp) {
  s->sentence_text_from_stream = 1;
  s->sentence_text = sp.text;
  s->sentence_byte_offset = sp.first;
}

// Gives a value to arguments that are unset or have an empty text, matched by concept name. Call
// it after the arguments found in the text are stored, since those take precedence.
void fill_default_args(lei_result* r, uint32_t fact, const lei_data* data, const lei_options* o) {
  if (!o->default_args_enabled) return;
  lei_result_fact& f = r->facts[fact];
  for (uint32_t p = 0; p < f.nb_args; ++p) {
    if (f.args[p].set && !f.args[p].text.empty()) continue;
    const std::string c = concept_of(f, p, data);
    for (const auto& [key, value] : o->default_args)
      if (key == c) {
        lei_result_arg& a = f.args[p];
        // Resets the whole record, so a default value carries no token or byte span left from an
        // empty argument.
        a = lei_result_arg{};
        a.set = 1;
        a.text = value;
        break;
      }
  }
}

}  // namespace

// ---- context ----

lei_context* new_lei_context() {
  // The owning pointer holds the context until release(), so each early return passes the parts
  // made so far to free_lei_context.
  context_own c(new (std::nothrow) lei_context);
  if (c == nullptr) return nullptr;
  c->state = adopt_ref(new_tei());
  c->candidates = adopt_ref(new_fact_candidates());
  c->rule_matches = adopt_ref(new_lei_rule_matches());
  c->light = new_light_matches();
  c->mdic_ctx = new_mdic_context();
  if (c->mdic_ctx != nullptr) ++*refcount_mdic_context(c->mdic_ctx);
  c->tx_work = adopt_ref(new_tx_work_context());
  c->tagging = adopt_ref(new_tagging_context());
  c->token_ctx = adopt_ref(new_token_list_context());
  c->history = adopt_ref(new_nh_holder());
  c->nested_result = adopt_ref(new_lei_result());
  c->nested_state = adopt_ref(new_tei());
  c->nested_data = adopt_ref(new_lei_data());
  if (c->state == nullptr || c->candidates == nullptr || c->rule_matches == nullptr ||
      c->mdic_ctx == nullptr || c->tx_work == nullptr || c->tagging == nullptr ||
      c->token_ctx == nullptr || c->history == nullptr || c->nested_result == nullptr ||
      c->nested_state == nullptr || c->nested_data == nullptr)
    return nullptr;
  c->nested_data->borrowed = 1;
  return c.release();
}

// The order matters. Unbinding a state may hand its alphabet copy back to mdic_ctx or park its
// composite in spare_composite, so the states go first, then the spare, and mdic_ctx last.
void free_lei_context(lei_context* c, const lei_data*, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  if (c->state != nullptr) {
    unbind_alphabet_tei(c->state, c);
    free_tei(c->state, 0);
  }
  if (c->nested_state != nullptr) {
    unbind_alphabet_tei(c->nested_state, c);
    free_tei(c->nested_state, 0);
  }
  // Released only after both states are unbound, as either of them may have just filled this slot.
  if (c->spare_composite != nullptr) release_alph_o(c->spare_composite, 0);
  free_fact_candidates(c->candidates, 0);
  free_lei_rule_matches(c->rule_matches, 0);
  free_light_matches(c->light);
  if (c->concepts_res != nullptr) free_concepts_result(c->concepts_res, 0);
  free_tx_work_context(c->tx_work, 0);
  if (c->tagging != nullptr) free_tagging_context(c->tagging, 0);
  if (c->tagger_st != nullptr) free_tagger_state(c->tagger_st, 0);
  if (c->tokens != nullptr) free_token_list(c->tokens, 0);
  if (c->token_ctx != nullptr) free_token_list_context(c->token_ctx, 0);
  free_nh_holder(c->history, 0);
  free_lei_result(c->nested_result, 0);
  free_lei_data(c->nested_data, 0);
  if (c->mdic_ctx != nullptr) free_mdic_context(c->mdic_ctx, 0);
  delete c;
}

// Keeps one state, keyed by the tagger's address. Asking for another tagger frees the earlier
// state, so a pointer returned before is no longer valid then. The context keeps ownership.
tagger_state* get_tagger_state_lei_context(lei_context* c, const hntagger* tagger) {
  if (c->tagger_st != nullptr && c->tagger_of_state == tagger) return c->tagger_st;
  if (c->tagger_st != nullptr) free_tagger_state(c->tagger_st, 0);
  c->tagger_st = adopt_ref(new_tagger_state(tagger));
  // The key is set only when a state was made; after a failure it is null and the next call tries
  // again.
  c->tagger_of_state = c->tagger_st != nullptr ? tagger : nullptr;
  return c->tagger_st;
}

// Cached like the tagger state: one list for the latest settings, owned by the context and
// replaced when other settings are asked for.
token_list* get_token_list_lei_context(lei_context* c, const tokenizer_set* settings) {
  if (c->tokens != nullptr && c->tokens_settings == settings) return c->tokens;
  if (c->tokens != nullptr) free_token_list(c->tokens, 0);
  c->tokens = adopt_ref(new_token_list(settings));
  c->tokens_settings = c->tokens != nullptr ? settings : nullptr;
  return c->tokens;
}

// ---- options ----

lei_options* new_lei_options(int depth) {
  // Depth 0 builds options with a nested set made at depth 1. That one gets no nested set of its
  // own, which ends the recursion.
  options_own o(new (std::nothrow) lei_options);
  if (o == nullptr) return nullptr;
  o->concepts_ctx = new_concepts_context();
  if (o->concepts_ctx == nullptr) return nullptr;
  adopt_ref(o->concepts_ctx);
  set_match_type_concepts_context(o->concepts_ctx, 0);
  set_format_concepts_context(o->concepts_ctx, "text");
  set_tx_option_concepts_context(o->concepts_ctx, 0);
  set_output_concepts_context(o->concepts_ctx, "POSSIBLY_MISSING", 0);
  set_output_concepts_context(o->concepts_ctx, "NOUNPHRASE", 0);
  if (depth == 0) {
    o->nested = adopt_ref(new_lei_options(1));
    if (o->nested == nullptr) return nullptr;
  }
  return o.release();
}

void free_lei_options(lei_options* o, int32_t owner) {
  if (o == nullptr || !ref_release_owned(o->refcount, o->owner, owner)) return;
  if (o->concepts_ctx != nullptr) free_concepts_context(o->concepts_ctx, 0);
  // Recurses one level for options made at depth 0; the null check at the top stops it.
  free_lei_options(o->nested, 0);
  delete o;
}

void set_lei_option(lei_options* o, int value) { o->whole_text = value; }
void set_anaphora_lei_option(lei_options* o, int value) { o->anaphora = value; }
// Copies whole_text alone. Anaphora, overlap handling and default arguments of the target stay as
// they are.
void copy_lei_option(lei_options* target, const lei_options* source) {
  target->whole_text = source->whole_text;
}

// Replaces the value of a known concept name, so names stay unique and a lookup that stops at the
// first match finds the latest value. Adding one also switches defaults on.
void add_default_arg_lei_options(lei_options* o, const char* concept_name, const char* value) {
  o->default_args_enabled = 1;
  for (auto& [key, v] : o->default_args)
    if (key == concept_name) {
      v = value;
      return;
    }
  o->default_args.emplace_back(concept_name, value);
}

void clear_default_args_lei_options(lei_options* o) {
  o->default_args_enabled = 0;
  o->default_args.clear();
}

// On 0 the value is left untouched, both when defaults are off and when the name is unknown.
int get_default_arg_lei_options(d_string* value, const char* concept_name, const lei_options* o) {
  if (!o->default_args_enabled) return 0;
  for (const auto& [key, v] : o->default_args)
    if (key == concept_name) {
      copy_d_string(value, v.c_str());
      return 1;
    }
  return 0;
}

// ---- result ----

lei_result* new_lei_result() { return new (std::nothrow) lei_result; }

void free_lei_result(lei_result* r, int32_t owner) {
  if (r == nullptr || !ref_release_owned(r->refcount, r->owner, owner)) return;
  delete r;
}

// Resets the count only. The records stay allocated and add_fact_lei_result overwrites them, so
// readers must go by nb_facts.
void clear_lei_result(lei_result* r) { r->nb_facts = 0; }

// Takes token numbers relative to the sentence and stores them relative to the text: with
// sentence_token_offset 12, tokens 3 to 5 are stored as 15 to 17. Returns the index of the new
// fact. Adding may move the vector, so references to facts held by a caller become invalid.
uint32_t add_fact_lei_result(lei_result* r, uint32_t predicate, uint32_t data_index,
                             uint32_t first_token, uint32_t last_token, const lei_data* data,
                             const tei* s) {
  const uint32_t n = r->nb_facts++;
  // Grows the vector only when no record of an earlier run is left to reuse.
  if (r->facts.size() <= n) r->facts.emplace_back();
  lei_result_fact& f = r->facts[n];
  f.predicate = predicate;
  f.data_index = data_index;
  const SSEM_DB* db = get_ssem_db_lei_data(data, data_index);
  f.nb_args = db != nullptr ? get_arity_ssem_db(predicate, db) : 0;
  // MV_NONE stands for a predicate without a known arity. Left as it is, it would be used as the
  // size of the argument list.
  if (f.nb_args == MV_NONE) f.nb_args = 0;
  // Replaces all arguments, since a reused record still holds those of an earlier fact. Every
  // argument starts unset.
  f.args.assign(f.nb_args, lei_result_arg{});
  f.first_token = first_token + s->sentence_token_offset;
  f.last_token = last_token + s->sentence_token_offset;
  // Byte positions are looked up with the numbers that already include the offset, so the sum
  // above has to come first.
  f.first_byte = token_start_tei(f.first_token, s);
  f.last_byte = token_end_tei(f.last_token, s);
  string_own t(new_d_string(64));
  f.text.clear();
  if (t != nullptr) {
    copy_text_tei(t.get(), f.first_byte, f.last_byte, s);
    f.text = get_d_string(t.get());
  }
  return n;
}

// Unlike add_fact_lei_result, expects token numbers that already include the sentence offset. A
// fact or position out of range stores nothing and still returns 1. Setting a position twice keeps
// the later value.
int set_fact_arg_lei_result(lei_result* r, uint32_t fact, uint32_t position, uint32_t first_token,
                            uint32_t last_token, const char* text, const lei_data*, const tei* s) {
  if (fact >= r->nb_facts || position >= r->facts[fact].nb_args) return 1;
  lei_result_arg& a = r->facts[fact].args[position];
  a.first_token = first_token;
  a.last_token = last_token;
  // A given text is stored as it is and the byte span is not updated; without one, both span and
  // text are read from the state.
  if (text != nullptr) {
    a.text = text;
  } else {
    a.first_byte = token_start_tei(first_token, s);
    a.last_byte = token_end_tei(last_token, s);
    string_own t(new_d_string(32));
    a.text.clear();
    if (t != nullptr) {
      copy_text_tei(t.get(), a.first_byte, a.last_byte, s);
      a.text = get_d_string(t.get());
    }
  }
  a.set = 1;
  return 1;
}

uint32_t get_nb_facts_lei_result(const lei_result* r) { return r->nb_facts; }

// MV_NONE tells a missing fact from a fact with 0 arguments.
uint32_t get_nb_args_lei_result(uint32_t fact, const lei_result* r) {
  const lei_result_fact* f = fact_at(r, fact);
  return f != nullptr ? f->nb_args : MV_NONE;
}

int get_fact_predicate_lei_result(d_string* name, uint32_t fact, const lei_result* r,
                                  const lei_data* data) {
  const lei_result_fact* f = fact_at(r, fact);
  if (f == nullptr) return 0;
  const SSEM_DB* db = get_ssem_db_lei_data(data, f->data_index);
  if (db == nullptr) return 0;
  return get_relation_name_ssem_db(name, f->predicate, db);
}

// Return 0 covers two cases. For an index out of range both outputs are untouched; for an unset
// argument the concept name is filled in and the value is cleared, so a caller can still say which
// argument is absent.
int get_fact_arg_lei_result(d_string* concept_name, d_string* value, uint32_t fact,
                            uint32_t position, const lei_result* r, const lei_data* data) {
  const lei_result_fact* f = fact_at(r, fact);
  if (f == nullptr || position >= f->nb_args) return 0;
  copy_d_string(concept_name, concept_of(*f, position, data).c_str());
  if (!f->args[position].set) {
    clear_d_string(value);
    return 0;
  }
  copy_d_string(value, f->args[position].text.c_str());
  return 1;
}

int get_fact_span_lei_result(uint32_t* first_byte, uint32_t* last_byte, uint32_t* first_token,
                             uint32_t* last_token, uint32_t fact, const lei_result* r) {
  const lei_result_fact* f = fact_at(r, fact);
  if (f == nullptr) return 0;
  *first_byte = f->first_byte;
  *last_byte = f->last_byte;
  *first_token = f->first_token;
  *last_token = f->last_token;
  return 1;
}

int get_fact_text_lei_result(d_string* text, uint32_t fact, const lei_result* r) {
  const lei_result_fact* f = fact_at(r, fact);
  if (f == nullptr) return 0;
  copy_d_string(text, f->text.c_str());
  return 1;
}

// Returns 1 for an unset argument too, with whatever span its record holds. Use
// get_fact_arg_lei_result to learn whether it is set.
int get_arg_token_span_lei_result(uint32_t* first, uint32_t* last, uint32_t fact, uint32_t position,
                                  const lei_result* r) {
  const lei_result_fact* f = fact_at(r, fact);
  if (f == nullptr || position >= f->args.size()) return 0;
  *first = f->args[position].first_token;
  *last = f->args[position].last_token;
  return 1;
}

int get_arg_span_lei_result(uint32_t* first_byte, uint32_t* last_byte, uint32_t fact,
                            uint32_t position, const lei_result* r) {
  const lei_result_fact* f = fact_at(r, fact);
  if (f == nullptr || position >= f->nb_args) return 0;
  *first_byte = f->args[position].first_byte;
  *last_byte = f->args[position].last_byte;
  return 1;
}

// Changes the text alone: the spans still point at the original words, and the set flag keeps its
// value.
void set_arg_text_lei_result(lei_result* r, uint32_t fact, uint32_t position, const char* text) {
  if (fact >= r->nb_facts || position >= r->facts[fact].nb_args) return;
  r->facts[fact].args[position].text = text;
}

// ---- alphabet binding ----

namespace {

// The tag tells which type impl points to, so it must be tested before the cast. Null means a
// plain alphabet or none.
alph_list* composite(const alph_o* a) {
  return a != nullptr && a->tag == ALPH_TAG_LIST ? static_cast<alph_list*>(a->impl) : nullptr;
}

}  // namespace

// Binds a copy lent by the dictionary context instead of the alphabet itself. The state therefore
// remembers the source, and comparing with it makes a repeated call for the same alphabet cost
// nothing.
int bind_mdic_alphabet_tei(tei* s, alph_o* a, lei_context* c) {
  if (s->alphabet != nullptr && s->alphabet_source == a) return 1;
  // Hands back the earlier copy first. If no new copy can be had, the state is left with no
  // alphabet.
  unbind_alphabet_tei(s, c);
  alph_o* copy = get_hash_alph_mdic_context(c->mdic_ctx, a);
  if (copy == nullptr) return 0;
  set_alphabet_tei(s, copy);
  s->alphabet_source = a;
  return 1;
}

// Makes the state's alphabet fit the data, called for each sentence before items are built. A
// plain alphabet is bound as a lent copy; a combined one becomes the first member of a composite
// owned by the state, taken from the state, from the spare or built new, in that order. Data
// without an alphabet leaves the state alone.
int sync_tei_lei(tei* s, const lei_data* data, lei_context* c) {
  alph_o* a = get_alphabet_lei_data(data);
  if (a == nullptr) return 1;
  alph_list* bound = composite(s->alphabet);
  if (composite(a) == nullptr) {
    // A state does not switch between the plain and the composite kind while bound;
    // unbind_alphabet_tei has to run in between.
    if (bound != nullptr) {
      P_THROWF(MV_ERROR, "Incorrect Mixture of alphabets");
      return 0;
    }
    return bind_mdic_alphabet_tei(s, a, c);
  }
  // A data set's combined alphabet: the state's own composite puts the
  // labels a run adds after it, so the shared alphabet stays unchanged.
  if (s->alphabet != nullptr && bound == nullptr) {
    P_THROWF(MV_ERROR, "Incorrect Mixture of alphabets");
    return 0;
  }
  if (bound != nullptr) {
    // With the same shared alphabet, as for later sentences of one run, nothing is touched and the
    // private labels added so far stay usable. With another one, the first member is swapped and
    // the private labels are dropped.
    if (bound->members->data[0] != a) {
      alph_list_set_first(bound, a);
      alph_list_release_last(bound);
      s->alphabet_source = a;
    }
    return 1;
  }
  if (alph_o* spare = c->spare_composite) {
    // The composite of an earlier run, its private labels emptied.
    c->spare_composite = nullptr;
    // Not null, because unbind_alphabet_tei parks only composites in the spare slot.
    alph_list* l = composite(spare);
    if (l->members->data[0] != a) alph_list_set_first(l, a);
    // Done even when the first member already fits, so labels of an earlier run do not leak into
    // this one.
    alph_list_release_last(l);
    set_alphabet_tei(s, spare);
    release_alph_o(spare, 0);  // the state's count is its only one now
    s->alphabet_source = a;
    return 1;
  }
  alph_list* l = new_alph_list();
  if (l == nullptr) return 0;
  hash_string* labels = new_hash_string(1000, 1);
  alph_o* own = labels != nullptr ? new_alph_o_of_hash_string(labels) : nullptr;
  if (own == nullptr) {
    // The labels are freed by hand only here, where no alphabet object was made to take them over.
    if (labels != nullptr) free_hash_string(labels);
    release_alph_list(l, 0);
    return 0;
  }
  enable_reverse_hash_string(labels);
  // The order is relied on elsewhere: the shared alphabet is compared as member 0, and the private
  // labels are released as the last member.
  alph_list_set_first(l, a);
  alph_list_append(l, own);
  alph_o* list = alph_list_as_alph_o(l);  // holds the composite's only count
  if (list == nullptr) {
    release_alph_list(l, 0);
    return 0;
  }
  set_alphabet_tei(s, list);
  s->alphabet_source = a;
  return 1;
}

// Takes the alphabet off the state by its kind. It does nothing on an unbound state, so a repeated
// call is harmless.
void unbind_alphabet_tei(tei* s, lei_context* c) {
  alph_o* a = s->alphabet;
  if (a == nullptr) return;
  const bool own = composite(a) != nullptr;
  // A composite belongs to the state alone: the context keeps one for the
  // next run, any other is released; a copy goes back to the dictionary
  // context that lent it.
  if (own && c->spare_composite == nullptr) {
    // Takes a count before the state drops its own; otherwise the composite could be destroyed
    // while the context still points to it.
    ref_take(a->refcount);
    c->spare_composite = a;
  }
  set_alphabet_tei(s, nullptr);
  s->alphabet_source = nullptr;
  // The copy goes back once the state no longer refers to it, so that it can be lent again.
  if (!own) put_hash_alph_mdic_context(c->mdic_ctx, a);
}

// ---- the run ----

int add_fact_items_lei(tei* s, const lei_data* data, uint32_t data_index, lei_context* c) {
  // Members without semantic rules add no facts, which counts as success.
  if (data->semantic_rules == nullptr) return 1;
  // The candidate list is scratch space shared by all members, so it is used up in the next call
  // before another member refills it.
  find_fact_candidates_lei(c->candidates, s, data->semantic_rules);
  add_fact_items_of_candidates(s, data->semantic_rules, data_index, c->candidates);
  return 1;
}

// Turns the active fact items into result facts, choosing greedily from left to right. Among facts
// with the same start the longer one wins, and priority decides only between equal spans.
void collect_facts_lei(lei_result* r, tei* s, const lei_data* data, const lei_options* o) {
  struct record {
    uint32_t item, first, end, priority;
  };
  std::vector<record> recs;
  for (const tei_item* it : s->items) {
    if (!it->active || it->kind != TEI_FACT) continue;
    const SSEM_DB* db = get_ssem_db_lei_data(data, it->data_index);
    // The priority is read from the database of the member that made the item. Items without a
    // predicate or a database rank lowest among unsigned priorities, with 0.
    const uint32_t pr =
        it->predicate == MV_NONE || db == nullptr ? 0 : get_priority_ssem_db(db, it->predicate);
    recs.push_back({it->number, it->span->first, it->span->end, pr});
  }
  // Spans [2,6), [2,4), [5,8) and [6,7) sort in this order. The first is kept, the next two start
  // before 6 and are dropped, and [6,7) is kept. The stable sort leaves full ties in item order.
  std::stable_sort(recs.begin(), recs.end(), [](const record& a, const record& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.end != b.end) return a.end > b.end;
    return a.priority > b.priority;
  });
  std::vector<uint32_t> rels;
  uint32_t last_kept_end = 0;
  bool any_kept = false;
  for (const record& rec : recs) {
    // Compared with the last kept fact, so that a fact overlapping a kept
    // one is dropped even when a dropped one lies between them.
    if (any_kept && !o->keep_overlapping && last_kept_end > rec.first) continue;
    any_kept = true;
    last_kept_end = rec.end;
    const tei_item* it = get_item_tei(s, rec.item);
    // Turns the exclusive end into an inclusive last token; the test for 0 keeps the subtraction
    // from wrapping.
    const uint32_t fact = add_fact_lei_result(r, it->predicate, it->data_index, rec.first,
                                              rec.end == 0 ? 0 : rec.end - 1, data, s);
    get_out_relations_tei(&rels, rec.item, s);
    for (uint32_t rel : rels) {
      uint32_t src = 0, target = 0, type = 0;
      if (rel == MV_END || !get_relation_tei(&src, &target, &type, rel, s)) continue;
      // Arguments hang on the fact item by this relation type; the item's other relations say
      // nothing about its arguments.
      if (type != TREL_FACT_DEP) continue;
      const tei_item* arg = get_item_tei(s, target);
      if (arg == nullptr || arg->kind != TEI_ARG) continue;
      const uint32_t off = s->sentence_token_offset;
      const uint32_t last = arg->span->end == 0 ? 0 : arg->span->end - 1;
      // The offset is added here because this call, unlike the one that adds the fact, does not
      // add it.
      set_fact_arg_lei_result(r, fact, arg->arg_position, arg->span->first + off, last + off,
                              nullptr, data, s);
    }
    // Comes after the loop so that defaults fill only what the sentence left open.
    fill_default_args(r, fact, data, o);
  }
}

// Runs one sentence through the graph: reset, alphabet, token items, concepts, facts, then
// selection into the result. Facts are appended, so the caller clears the result before the first
// sentence. Returns 0 only when the alphabet cannot be bound.
int extract_facts_sentence_lei(lei_result* r, tei* s, const lei_data* data, const lei_options* o,
                               lei_context* c) {
  reset_tei(s);
  if (!sync_tei_lei(s, data, c)) return 0;
  build_tei_items_lei(s, data, c);
  if (s->nb_tokens == 0) return 1;
  const uint32_t n = nb_members_lei_data(data);
  for (uint32_t k = 0; k < n; ++k) {
    const lei_data* m = member_lei_data(data, k);
    add_concept_items_lei(s, m, o, c);
    add_light_concept_items_lei(s, m, o, c);
  }
  // A second loop, so that each member's fact rules run on a graph that already holds the concept
  // items of all members. The index k is stored with the items and later selects the right
  // database.
  for (uint32_t k = 0; k < n; ++k) add_fact_items_lei(s, member_lei_data(data, k), k, c);
  collect_facts_lei(r, s, data, o);
  return 1;
}

// Returns the number of facts over the whole text. Null or empty text gives an empty result, as
// the result is cleared before that test.
uint32_t extract_facts_lei(lei_result* r, const char* text, const lei_data* data,
                           const lei_options* o, lei_context* c) {
  clear_lei_result(r);
  if (text == nullptr || *text == '\0') return 0;
  tei* s = c->state;
  set_text_tei(s, text);
  // Each run starts with an empty history: names of an earlier text never
  // replace arguments of this one.
  clear_nh_holder(c->history);
  if (o->whole_text) {
    s->sentence_byte_offset = 0;
    extract_facts_sentence_lei(r, s, data, o, c);
  } else {
    const std::vector<sentence_span> sentences = sentences_of(text, data);
    // A first pass over all sentences collects the mentions, which are resolved together before
    // any fact is extracted. It needs data with an nh part.
    if (o->anaphora && data->nh != nullptr) {
      for (const sentence_span& sp : sentences) {
        set_sentence(s, sp);
        collect_nh_mentions_lei(c->history, s, data, o, c);
        // Sentences of 7 and 5 tokens thus start at text tokens 0 and 7. The count must be read
        // after the sentence is processed, because that is what sets it.
        s->sentence_token_offset += s->nb_tokens;
      }
      resolve_nh_holder(c->history, data);
      // The second pass numbers the same sentences from 0 again, so its tokens line up with those
      // of the mentions.
      s->sentence_token_offset = 0;
    }
    for (const sentence_span& sp : sentences) {
      set_sentence(s, sp);
      extract_facts_sentence_lei(r, s, data, o, c);
      s->sentence_token_offset += s->nb_tokens;
    }
    // Works on the finished result, after the last sentence, and is also called when the mention
    // pass was skipped.
    apply_nh_holder_lei(r, c->history);
  }
  // Leaves the state unbound, so that the next run may use data with the other kind of alphabet
  // without raising the mixture error.
  unbind_alphabet_tei(s, c);
  return r->nb_facts;
}

// ---- templates ----

int expand_predicate_template_lei(d_string* out, const char* templ, uint32_t fact,
                                  const lei_result* r, const lei_data* data) {
  // The text is built aside and copied to out at the end. A name runs over capitals, digits, '_'
  // and '-', so "$ORGs" reads the name ORG and keeps the "s" as plain text. The '$' itself is
  // never copied.
  std::string o;
  const lei_result_fact* f = fact_at(r, fact);
  for (const char* p = templ; *p != '\0';) {
    if (*p != '$') {
      o += *p++;
      continue;
    }
    const char* name = ++p;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_' || *p == '-') ++p;
    const std::string n(name, static_cast<size_t>(p - name));
    bool found = false;
    // The first argument with the concept wins. If it is unset the placeholder becomes empty
    // without a warning; the warning is for names the predicate does not have, and for any name
    // when the fact does not exist.
    for (uint32_t k = 0; f != nullptr && k < f->nb_args && !found; ++k)
      if (concept_of(*f, k, data) == n) {
        found = true;
        if (f->args[k].set) o += f->args[k].text;
      }
    if (!found)
      P_THROWF(MV_WARNING, "No argument of type %s in the extracted predicate", n.c_str());
  }
  copy_d_string(out, o.c_str());
  return 1;
}

// ---- printers ----

void fprint_lei_result(FILE* f, const lei_result* r, const char* text, const lei_data* data) {
  // A null text prints as an empty input line.
  std::fprintf(f, "INPUT: %s\n", text != nullptr ? text : "");
  std::fprintf(f, "%d facts:\n", static_cast<int>(r->nb_facts));
  for (uint32_t i = 0; i < r->nb_facts; ++i) {
    const lei_result_fact& x = r->facts[i];
    std::fputs("\n-----------------\n", f);
    // Each position is printed as token(byte), first and last both inclusive.
    std::fprintf(f, "FACT %d: [%d(%d)-%d(%d)] /%s/: %s\n", static_cast<int>(i),
                 static_cast<int>(x.first_token), static_cast<int>(x.first_byte),
                 static_cast<int>(x.last_token), static_cast<int>(x.last_byte),
                 predicate_of(x, data).c_str(), x.text.c_str());
    std::fprintf(f, "%d ARGS:\n", static_cast<int>(x.nb_args));
    for (uint32_t k = 0; k < x.nb_args; ++k)
      std::fprintf(f, "ARG %d [%s] : %s\n", static_cast<int>(k), concept_of(x, k, data).c_str(),
                   x.args[k].text.c_str());
    std::fputs("\n-----------------\n", f);
  }
}

void print_lei_result(const lei_result* r, const char* text, const lei_data* data) {
  fprint_lei_result(stdout, r, text, data);
}

int fact_to_xml_lei_result(d_string* out, uint32_t fact, const lei_result* r, const lei_data* data,
                           const lei_options*) {
  // Cleared before the fact is looked up, so a bad index leaves an empty string and not the
  // previous fact.
  clear_d_string(out);
  const lei_result_fact* f = fact_at(r, fact);
  if (f == nullptr) return 0;
  auto put = [out](const std::string& t) { cat_d_string(out, t.c_str()); };
  put("<FACT predicate=\"");
  // Names and texts go through the escaper, while the markup around them is appended as it is. An
  // unset argument still gives an ARG element, with whatever text it holds.
  xml_escape_append(predicate_of(*f, data).c_str(), -1, 1, out);
  put("\">\n");
  for (uint32_t k = 0; k < f->nb_args; ++k) {
    put("<ARG argpos=\"" + std::to_string(k) + "\" concept=\"");
    xml_escape_append(concept_of(*f, k, data).c_str(), -1, 1, out);
    put("\">");
    xml_escape_append(f->args[k].text.c_str(), -1, 1, out);
    put("</ARG>\n");
  }
  put("</FACT>\n");
  return 1;
}

void print_xml_lei_result(FILE* stream, const lei_result* r, const lei_data* data,
                          const lei_options* o) {
  // One buffer serves all facts, because fact_to_xml_lei_result clears it at each call.
  string_own t(new_d_string(256));
  if (t == nullptr) return;
  for (uint32_t i = 0; i < r->nb_facts; ++i)
    if (fact_to_xml_lei_result(t.get(), i, r, data, o) && length_d_string(t.get()) > 0)
      std::fprintf(stream, "XML:\n%s\n", get_d_string(t.get()));
}
