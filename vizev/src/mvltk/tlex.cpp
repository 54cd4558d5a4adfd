/*
 * Turns lexer rules into packed byte automata and runs them over text. A builder keeps one growing
 * automaton per lexer state, and each final state holds an action id, an index into parallel
 * tables of next state, token and output. build_tlex minimizes and packs these automata and copies
 * the tables, while the token-name alphabet is shared by reference. At run time start_tlex_token
 * sets the cursor, then next_tlex_token takes the longest match and follows its action to the next
 * lexer state. A lexer state must be created before rules are added to it, and a token must be
 * started before it can advance.
 */
#include "mvltk/tlex.h"

#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvltk/ltk_ref.h"
#include "mvltk/regex_charset.h"
#include "mvltk/treg.h"
#include "mvltk/ty.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

// ---- regex_options ----

regex_options* new_regex_options() {
  auto* o = new regex_options();
  return o;
}

void free_regex_options(regex_options* o, int32_t owner) {
  if (!release_ltk(o, owner)) return;
  delete[] o->table;
  delete o;
}

void set_option_regex_options(regex_options* o, int32_t value) {
  if (o != nullptr) o->option = value;
}
int32_t get_option_regex_options(const regex_options* o) { return o != nullptr ? o->option : 0; }

// Bytes 0 to 31 are refused except 9 to 13 (tab to carriage return), and so is 127; bytes from 128
// up stay accepted. With flag 0 the table is kept but accepts every byte. The table is allocated
// once and refilled on later calls.
void set_printable_regex_options(regex_options* o, int32_t flag) {
  if (o == nullptr) return;
  if (o->table == nullptr) o->table = new uint8_t[256];
  std::memset(o->table, 1, 256);
  if (flag) {
    for (int b = 0; b < 32; ++b)
      if (b < 9 || b > 13) o->table[b] = 0;
    o->table[127] = 0;
  }
  o->printable_only = flag;
}

void set_include_dir_regex_options(regex_options* o, const char* dir) {
  if (o != nullptr) o->include_dir = dir != nullptr ? dir : "";
}

// ---- regex_job ----

regex_job* new_regex_job() {
  auto* j = new regex_job();
  j->text = new_d_string(100);
  j->tree = new_treg_tree_o();
  return j;
}

// Only the flags are reset: the text buffer keeps its bytes until set_regex_job_text replaces
// them, so text_set tells whether they belong to the current use.
void clear_regex_job(regex_job* job) {
  job->text_set = 0;
  job->determinized = 0;
}

// Copies the text up to its terminating zero, so the caller may free it afterwards. text must not
// be null.
void set_regex_job_text(regex_job* job, const char* text) {
  clear_d_string(job->text);
  cat_bytes_d_string(job->text, text, std::strlen(text));
  job->text_set = 1;
}

void free_regex_job(regex_job* job, int32_t owner) {
  if (!release_ltk(job, owner)) return;
  free_d_string(job->text);
  free_treg_tree_o(job->tree, 0);
  if (job->fso != nullptr) free_fso(job->fso);
  delete job;
}

// ---- regex_context ----

regex_context* new_regex_context() {
  auto* c = new regex_context();
  c->jobs.reserve(20);
  c->in_use.reserve(20);
  c->parse_context = new_ty_context();
  return c;
}

// Frees each pooled job whether or not it is marked in use, so a job taken from get_regex_job must
// not be used after its context is gone.
void free_regex_context(regex_context* c, int32_t owner) {
  if (!release_ltk(c, owner)) return;
  for (regex_job* j : c->jobs) free_regex_job(j, 0);
  if (c->grammar != nullptr) free_ty(c->grammar, 0);
  free_ty_context(c->parse_context, 0);
  delete c;
}

// Hands out the first idle job and creates one only when all are busy. jobs and in_use are
// parallel and must grow together. The vector holds pointers, so a job handed out earlier stays
// valid when the pool grows.
regex_job* get_regex_job(regex_context* c) {
  for (size_t i = 0; i < c->jobs.size(); ++i) {
    if (!c->in_use[i]) {
      c->in_use[i] = 1;
      clear_regex_job(c->jobs[i]);
      return c->jobs[i];
    }
  }
  c->jobs.push_back(new_regex_job());
  c->in_use.push_back(1);
  return c->jobs.back();
}

// Returns the job to the pool instead of deleting it. The automaton is dropped here and the
// pointer nulled, so free_regex_job does not free it a second time. A job that is not in this
// context is ignored.
void release_regex_job(regex_context* c, regex_job* job) {
  for (size_t i = 0; i < c->jobs.size(); ++i) {
    if (c->jobs[i] == job) {
      c->in_use[i] = 0;
      if (job->fso != nullptr) {
        free_fso(job->fso);
        job->fso = nullptr;
      }
      return;
    }
  }
}

FSOBJECT* find_compiled_regex(const char*, const char*, const regex_options*) { return nullptr; }

// ---- builder ----

namespace {

// The reverse index is switched on because token_name_tlex must also go from an id back to its
// name.
alph_o* new_names_alphabet() {
  hash_string* table = new_hash_string(251, 1);
  if (table == nullptr) return nullptr;
  enable_reverse_hash_string(table);
  alph_o* a = new_alph_o_of_hash_string(table);
  return a;
}

// Keeps type_ids long enough to be indexed by each id handed out: id 5 with two entries grows it
// to six, and the new entries are 0.
uint32_t enter_token(tlex_builder* b, const char* name) {
  uint32_t id = find_or_add_alph_o(b->names, name);
  if (b->type_ids.size() <= id) b->type_ids.resize(id + 1, 0);
  return id;
}

// Gives equal output texts one shared index. Null and empty both give 0, which next_tlex_token
// reads as "no output"; the first real text of a new builder gets 1.
uint32_t output_index(tlex_builder* b, const char* output) {
  if (output == nullptr || *output == 0) return 0;
  auto it = b->output_of.find(output);
  if (it != b->output_of.end()) return it->second;
  uint32_t id = static_cast<uint32_t>(b->outputs.size());
  b->outputs.emplace_back(output);
  b->output_of.emplace(output, id);
  return id;
}

// Equal (next, token, output) triples share one id. In a new builder the first triple gets 1, the
// same triple again gets 1, and a triple differing only in its output gets 2. Id 0 is never
// returned, because entry 0 of the tables is filled at creation and 0 means "not final" in the
// automata.
uint32_t action_id(tlex_builder* b, uint32_t next, uint32_t token, uint32_t output) {
  // The key is the raw bytes of the three numbers. Its length is fixed at 12, so zero bytes inside
  // it count like any others and no separator is needed.
  std::string key(12, '\0');
  std::memcpy(&key[0], &next, 4);
  std::memcpy(&key[4], &token, 4);
  std::memcpy(&key[8], &output, 4);
  auto it = b->action_of.find(key);
  if (it != b->action_of.end()) return it->second;
  uint32_t id = static_cast<uint32_t>(b->act_next.size());
  b->act_next.push_back(next);
  b->act_token.push_back(token);
  b->act_output.push_back(output);
  b->action_of.emplace(key, id);
  return id;
}

AT_L13* state_aut(tlex_builder* b, uint32_t state) {
  if (state >= b->states.size()) return nullptr;
  return static_cast<AT_L13*>(b->states[state]->underlying);
}

uint32_t rule_action(tlex_builder* b, uint32_t next, const char* token, const char* output) {
  uint32_t tok = enter_token(b, token);
  return action_id(b, next, tok, output_index(b, output));
}

}  // namespace

tlex_builder* new_tlex_builder() {
  auto* b = new tlex_builder();
  b->names = new_names_alphabet();
  hold_ltk(b->names);
  // The order of these two calls fixes the ids: "__DEFAULT" must be 0 and "__text" 1. As 0 is thus
  // taken by a name that is not skipped, ignore_id 0 can stand for "nothing is ignored".
  find_or_add_alph_o(b->names, "__DEFAULT");
  b->text_id = find_or_add_alph_o(b->names, "__text");
  b->ignore_id = 0;
  b->type_ids.assign(2, 0);
  // Fills the reserved entry 0 in all three action tables, so that real action ids start at 1.
  b->act_next.push_back(0);
  b->act_token.push_back(0);
  b->act_output.push_back(0);
  b->outputs.emplace_back("");
  b->output_of.emplace("NO_OUTPUT", 0);
  return b;
}

void free_tlex_builder(tlex_builder* b, int32_t owner) {
  if (!release_ltk(b, owner)) return;
  for (FSOBJECT* f : b->states) free_fso(f);
  release_alph_o(b->names, 0);
  delete b;
}

// Besides storing the type id, this notes the ids of the two special names. next_tlex_token
// compares token ids with ignore_id and never looks at the name itself.
void set_token_id_tlex_builder(tlex_builder* b, const char* name, int32_t type_id) {
  uint32_t id = enter_token(b, name);
  b->type_ids[id] = type_id;
  b->type_ids_given = 1;
  if (std::strcmp(name, "__text") == 0) b->text_id = id;
  if (std::strcmp(name, "__ignore") == 0) b->ignore_id = id;
}

int set_state_tlex_builder(tlex_builder* b, uint32_t id, uint32_t type) {
  if (id < b->states.size()) {
    P_THROWF(MV_ERROR, "TLEX_BUILDER_STATE already exists (id = %u)\n", id);
    return 0;
  }
  if (type != 0) {
    P_THROWF(MV_ERROR, "Unknown state type (%u)\n", type);
    return 0;
  }
  // Creates every state up to id, so asking for 2 on an empty builder makes 0, 1 and 2, and a
  // later request for 0 or 1 is then refused as existing. Each automaton starts with its state 0,
  // from which the rule functions add their paths.
  while (b->states.size() <= id) {
    FSOBJECT* f = new_at_l13_fso_with_capacity(100);
    if (f == nullptr) return 0;
    add_state_atl13(static_cast<AT_L13*>(f->underlying));
    b->states.push_back(f);
  }
  return 1;
}

int add_text_rule_tlex_builder(tlex_builder* b, uint32_t state, const char* text,
                               uint32_t next_state, const char* token, const char* output) {
  AT_L13* aut = state_aut(b, state);
  if (aut == nullptr || text == nullptr || *text == 0) return 0;
  // The action is registered first because the final state of the path stores its id. If the path
  // is then refused, the action and the token name stay in the tables.
  uint32_t act = rule_action(b, next_state, token, output);
  return add_path_tree_atl13(aut, 0, text, act);
}

// The class is expanded into one single-byte path per member, all with the same action. table is
// the caller's scratch space and is overwritten.
int add_charset_rule_tlex_builder(tlex_builder* b, uint32_t state, const char* class_text,
                                  uint32_t next_state, const char* token, uint8_t table[256]) {
  AT_L13* aut = state_aut(b, state);
  if (aut == nullptr) return 0;
  uint32_t act = rule_action(b, next_state, token, nullptr);
  parse_regex_charset(table, class_text, nullptr);
  int ok = 1;
  // Byte 0 is left out, since it ends the text at run time. One refused byte does not stop the
  // loop: the others are still added and the result is 0.
  for (uint32_t c = 1; c < 256; ++c) {
    if (!table[c]) continue;
    char one[2] = {static_cast<char>(c), 0};
    if (!add_path_tree_atl13(aut, 0, one, act)) ok = 0;
  }
  return ok;
}

// The automaton is released or taken over on every path past the null check, so the caller must
// not touch it afterwards, even when 0 is returned.
int add_fso_rule_tlex_builder(tlex_builder* b, uint32_t state, FSOBJECT* automaton,
                              uint32_t next_state, const char* token, const char* output) {
  if (automaton == nullptr) return 0;
  if (state >= b->states.size() || automaton->type != AT_L13_TAG) {
    free_fso(automaton);
    return 0;
  }
  uint32_t act = rule_action(b, next_state, token, output);
  AT_L13* na = static_cast<AT_L13*>(automaton->underlying);
  // Whatever the final types were, they all become this rule's action id. That id is never 0, so a
  // final state stays final.
  for (uint32_t s = 0; s < na->nb_states; ++s)
    if (na->state[s]->type != 0) na->state[s]->type = act;
  FSOBJECT* cur = b->states[state];
  AT_L13* ca = static_cast<AT_L13*>(cur->underlying);
  // A state that has no rules yet holds one non-final state and no transitions. The new automaton
  // simply takes its place, and no union is needed.
  if (ca->nb_states <= 1 && ca->nb_transitions == 0 && ca->state[0]->type == 0) {
    free_fso(cur);
    b->states[state] = automaton;
    return 1;
  }
  // The union is a new object. The old automaton is freed only once the union exists, so on
  // failure the builder still holds its earlier rules.
  FSOBJECT* u = unify_fso(cur, automaton);
  free_fso(automaton);
  if (u == nullptr) return 0;
  free_fso(cur);
  b->states[state] = u;
  return 1;
}

int add_regex_rule_tlex_builder(tlex_builder* b, uint32_t state, const char* expression,
                                uint32_t next_state, const char* token, const char* output,
                                regex_context* context) {
  // The state is checked before compiling, so no automaton has to be released on this exit.
  if (state >= b->states.size()) return 0;
  FSOBJECT* f = regex_to_fsobject(expression, nullptr, nullptr, context);
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Failed to parse regular expression: %s\n", expression);
    return 0;
  }
  return add_fso_rule_tlex_builder(b, state, f, next_state, token, output);
}

// ---- build ----

tlex* ref_tlex(tlex* l) { return hold_ltk(l); }

tlex* build_tlex(tlex_builder* b) {
  // The owner frees the half-built lexer through free_tlex on the early returns below. The count
  // is therefore set to 1 at once, and release() passes that reference to the caller.
  owner_ptr<tlex, free_tlex> l(new tlex());
  l->refcount = 1;
  l->magic = TLEX_MAGIC;
  l->names = b->names;
  hold_ltk(l->names);
  l->type_ids_given = b->type_ids_given;
  if (b->type_ids_given) {
    l->type_ids = b->type_ids;
    // Pads with 0 so that every id now in the shared alphabet has an entry, including names that
    // did not come in through enter_token.
    l->type_ids.resize(b->names->size(b->names), 0);
  }
  l->text_id = b->text_id;
  l->ignore_id = b->ignore_id;
  names_of_alphabet_ltk(l->names, &l->token_names);
  for (FSOBJECT* f : b->states) {
    // Rules add paths to the AT_L13 directly: bring the object's counts up
    // to date before minimizing through it.
    const auto* grown = static_cast<const AT_L13*>(f->underlying);
    f->nb_states = grown->nb_states;
    f->nb_transitions = grown->nb_transitions;
    // Minimizing works on the builder's own automaton, which stays in the builder; the lexer
    // receives a separate packed automaton made from it.
    gmnm_fso(f, 1, nullptr, nullptr, nullptr);
    AT_DIR_13* d = at_l13_to_at_dir_13(static_cast<AT_L13*>(f->underlying), nullptr, 0);
    if (d == nullptr) return nullptr;
    FSOBJECT* w = at_dir_13_fso_wrap(d);
    // Until the wrapper exists nothing else owns the packed automaton, so it must be freed by hand
    // here.
    if (w == nullptr) {
      free_at_dir_13(d, 0);
      return nullptr;
    }
    auto* h = new tlex_state_automaton();
    h->fso = w;
    l->states.push_back(h);
  }
  l->nb_actions = static_cast<uint32_t>(b->act_next.size());
  l->act_next = b->act_next;
  l->act_token = b->act_token;
  l->act_output = b->act_output;
  // Output texts are laid end to end, each closed by a zero. With "", "ab" and "c" the offsets are
  // 0, 1 and 4 and the area is 6 bytes long.
  for (const std::string& s : b->outputs) {
    l->output_offsets.push_back(static_cast<uint32_t>(l->text_area.size()));
    l->text_area.insert(l->text_area.end(), s.begin(), s.end());
    l->text_area.push_back('\0');
  }
  return l.release();
}

void free_tlex(tlex* l, int32_t owner) {
  if (!release_ltk(l, owner)) return;
  for (tlex_state_automaton* h : l->states) {
    if (h == nullptr) continue;
    free_fso(h->fso);
    delete h;
  }
  release_alph_o(l->names, 0);
  l->magic = 0;
  delete l;
}

FSOBJECT* state_automaton_tlex(const tlex* l, uint32_t state) {
  if (state >= l->states.size()) return nullptr;
  return l->states[state]->fso;
}

uint32_t find_token_tlex(const tlex* l, const char* name) {
  if (l->names == nullptr) return MV_NONE;
  return find_alph_o(l->names, name);
}

// Inverts the hash table by walking the chains of its used buckets and storing each key at its id.
// An alphabet of another kind leaves the list empty.
void names_of_alphabet_ltk(alph_o* a, std::vector<std::string>* names) {
  names->clear();
  if (a == nullptr || a->tag != ALPH_TAG_HASH_STRING) return;
  const auto* t = static_cast<const hash_string*>(a->impl);
  names->resize(a->size(a));
  for (uint32_t i = 0; i < t->used_count; ++i) {
    uint32_t b = t->used_buckets[i];
    if (b == MV_END || b >= t->nb_buckets) break;
    for (const hs_node* n = t->buckets[b]; n != nullptr; n = n->next)
      if (n->value < names->size()) (*names)[n->value] = n->key;
  }
}

// The name list made at build time comes first. The alphabet is asked only for ids without a text
// there, such as names added to it after the lexer was built.
void token_name_tlex(const tlex* l, uint32_t id, d_string* out) {
  clear_d_string(out);
  if (id < l->token_names.size() && !l->token_names[id].empty()) {
    cat_bytes_d_string(out, l->token_names[id].data(), l->token_names[id].size());
    return;
  }
  if (l->names == nullptr || id >= l->names->size(l->names)) return;
  string_of_id_alph_o(l->names, out, id);
}

int verify_tlex(const tlex* l) {
  if (l->act_next.size() != l->nb_actions || l->act_token.size() != l->nb_actions ||
      l->act_output.size() != l->nb_actions || l->nb_actions == 0)
    return 0;
  uint32_t nb_names = l->names != nullptr ? l->names->size(l->names) : 0;
  // Starts at 1 because entry 0 is the reserved one and names no real action.
  for (uint32_t a = 1; a < l->nb_actions; ++a) {
    if (l->act_next[a] >= l->states.size() && !l->states.empty()) return 0;
    if (l->names != nullptr && l->act_token[a] >= nb_names) return 0;
    if (l->act_output[a] >= l->output_offsets.size()) return 0;
  }
  for (uint32_t off : l->output_offsets)
    if (off >= l->text_area.size()) return 0;
  // A closing zero at the very end guarantees that strlen from any valid offset stops inside the
  // area.
  if (!l->text_area.empty() && l->text_area.back() != '\0') return 0;
  for (const tlex_state_automaton* h : l->states) {
    if (h == nullptr || h->fso == nullptr || h->fso->type != AT_DIR_13_TAG) return 0;
    const AT_DIR_13* d = static_cast<const AT_DIR_13*>(h->fso->underlying);
    // longest_match needs at least one full row of 256 cells to look up any byte.
    if (d->size < 256) return 0;
    for (uint32_t i = 0; i < d->size; ++i) {
      // A cell checked by the end symbol marks a final state, and its value must be a real action
      // id. When end and filler are the same symbol, empty cells cannot be told from final ones,
      // so the test is left out.
      if (d->check[i] == d->end && d->end != d->filler) {
        uint32_t act = value_at_dir_13(d, i);
        if (act == 0 || act >= l->nb_actions) return 0;
      }
    }
  }
  return 1;
}

// ---- tokens ----

tlex_token* new_tlex_token() {
  auto* t = new tlex_token();
  t->matched = new_d_string(100);
  t->output = new_d_string(100);
  return t;
}

void free_tlex_token(tlex_token* t, int32_t owner) {
  if (!release_ltk(t, owner)) return;
  free_d_string(t->matched);
  free_d_string(t->output);
  delete t;
}

// The two records must differ: clearing the target's text first would wipe the source if both were
// the same token.
void copy_tlex_token(tlex_token* to, const tlex_token* from) {
  to->token_id = from->token_id;
  to->type_id = from->type_id;
  to->start = from->start;
  to->end = from->end;
  to->length = from->length;
  to->work = from->work;
  to->work2 = from->work2;
  clear_d_string(to->matched);
  cat_bytes_d_string(to->matched, from->matched->buf, from->matched->length);
  clear_d_string(to->output);
  cat_bytes_d_string(to->output, from->output->buf, from->output->length);
}

tlex_state_holder* new_tlex_state_holder() {
  auto* h = new tlex_state_holder();
  h->state = new tlex_state();
  h->state->buffer = new_d_string(10000);
  return h;
}

void free_tlex_state_holder(tlex_state_holder* h, int32_t owner) {
  if (!release_ltk(h, owner)) return;
  free_d_string(h->state->buffer);
  delete h->state;
  delete h;
}

const char* terminal_text_ty(const tlex_token* t) { return get_d_string(t->matched); }
const char* terminal_output_ty(const tlex_token* t) { return get_d_string(t->output); }

void tlex_token_fields(const tlex_token* t, int32_t* start, int32_t* end, uint32_t* token_id,
                       const char** matched, const char** output, int32_t* lexer_state) {
  if (start != nullptr) *start = t->start;
  if (end != nullptr) *end = t->end;
  if (token_id != nullptr) *token_id = t->token_id;
  if (matched != nullptr) *matched = get_d_string(t->matched);
  if (output != nullptr) *output = get_d_string(t->output);
  if (lexer_state != nullptr) *lexer_state = t->lexer_state;
}

namespace {

// The longest match from p in the packed automaton: returns its action (0
// when none) and its length in *len.
uint32_t longest_match(const AT_DIR_13* d, const uint8_t* p, uint32_t* len) {
  uint32_t best = 0;
  uint32_t best_len = 0;
  uint32_t b = 0;
  // Keeps a whole row inside the table: with size 300 the limit is 44, and 44 + 255 = 299 is the
  // last cell. The subtraction wraps for a size below 256, but the next line returns before the
  // value is used.
  const uint32_t limit = d->size - 256;
  if (d->size < 256) return 0;
  for (uint32_t i = 0;; ++i) {
    // Finality is tested only after at least one byte, so an empty match is never reported. With
    // rules "a" and "abc" on "abd", length 1 is noted after "a"; the scan goes on through "b",
    // fails at "d" and returns the action of "a" with length 1.
    if (i > 0) {
      uint32_t e = b + d->end;
      if (d->check[e] == d->end) {
        best = value_at_dir_13(d, e);
        best_len = i;
      }
    }
    uint8_t c = p[i];
    // The filler and end symbols have a special meaning in the check table, so a text byte with
    // either value ends the scan instead of being looked up.
    if (c == 0 || c == d->filler || c == d->end) break;
    uint32_t cell = b + c;
    if (d->check[cell] != c) break;
    b = value_at_dir_13(d, cell);
    if (b > limit) break;
  }
  *len = best_len;
  return best;
}

}  // namespace

int next_tlex_token(tlex_token* t, const tlex* l, tlex_state_holder*) {
  t->work = 0;
  if (t->pos == nullptr) return 0;  // never started
  for (;;) {
    if (t->lexer_state < 0 || static_cast<size_t>(t->lexer_state) >= l->states.size()) return 0;
    const FSOBJECT* f = l->states[t->lexer_state]->fso;
    const AT_DIR_13* d = static_cast<const AT_DIR_13*>(f->underlying);
    uint32_t len = 0;
    uint32_t act = longest_match(d, reinterpret_cast<const uint8_t*>(t->pos), &len);
    // On failure the cursor is not moved, so pos still points at the byte that could not be
    // matched.
    if (act == 0 || act >= l->nb_actions || len == 0) return 0;
    int32_t start = t->offset;
    const char* from = t->pos;
    t->start = start;
    // end is inclusive: an offset of 5 and a length of 3 give start 5, end 7 and a next offset of
    // 8.
    t->end = start + static_cast<int32_t>(len) - 1;
    t->length = static_cast<int32_t>(len);
    t->offset = t->end + 1;
    t->pos += len;
    // The state changes before the ignore test, so a skipped token can also switch the lexer
    // state.
    t->lexer_state = static_cast<int32_t>(l->act_next[act]);
    uint32_t tok = l->act_token[act];
    // A skipped token has already changed start, end and length, but token_id, matched and output
    // still belong to the last token produced.
    if (tok == l->ignore_id && l->ignore_id != 0) continue;
    clear_d_string(t->matched);
    cat_bytes_d_string(t->matched, from, len);
    clear_d_string(t->output);
    uint32_t out = l->act_output[act];
    if (out != 0 && out < l->output_offsets.size()) {
      const char* s = &l->text_area[l->output_offsets[out]];
      cat_bytes_d_string(t->output, s, std::strlen(s));
    }
    t->token_id = tok;
    // Without given type ids, type_id keeps the value it had before.
    if (l->type_ids_given && tok < l->type_ids.size()) t->type_id = l->type_ids[tok];
    return 1;
  }
}

// The text is not copied: pos points into it, so it must stay alive and unchanged until the run
// ends. The texts of each token are copies.
int start_tlex_token(tlex_token* t, const char* text, const tlex* l, tlex_state_holder* h) {
  t->text = text;
  t->pos = text;
  t->offset = 0;
  t->lexer_state = 0;
  return next_tlex_token(t, l, h);
}

void display_tlex_token(const tlex_token* token, const tlex* lexer) {
  to_diag([&](FILE* f) { print_tlex_token(f, token, lexer); });
}

void print_tlex_token(FILE* stream, const tlex_token* t, const tlex* l) {
  d_string* name = new_d_string(32);
  token_name_tlex(l, t->token_id, name);
  std::fprintf(stream, "[%d,%d] %s (id=%s) (out=%s) (state=%d)\n", t->start, t->end,
               get_d_string(t->matched), get_d_string(name), get_d_string(t->output),
               t->lexer_state);
  free_d_string(name);
}

int read_whole_file_ltk(const char* path, std::string* out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  out->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // The error flag has to be read before the stream is closed. It tells a failed read from the end
  // of the file, as fread returns 0 for both.
  int bad = std::ferror(f);
  fclose_file(f);
  if (bad || out->empty()) return 0;
  return 1;
}
