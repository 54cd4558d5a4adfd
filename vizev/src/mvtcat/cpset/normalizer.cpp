// The number normalizer: construction, file form, normalizing a text,
// finding and printing its stretches.
#include "mvtcat/cpset/normalizer.h"

#include <cstring>
#include <vector>

#include "mvcfg/fso_matches.h"
#include "mvcjk/c_mdic.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvfs/fso_dfs.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_hf.h"
#include "mvmrph/mdic_context.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/located_error.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The zeroed record gives reserved, refcount and owner their starting values. It also leaves
// members null until they are set, which matters when read_normalizer drops a record it has filled
// only in part.
normalizer* new_record() { return static_cast<normalizer*>(mem_calloc(sizeof(normalizer))); }

// A null tokenizer is accepted here, but write_normalizer refuses to store such a normalizer.
void keep_tokenizer(normalizer* n, tokenizer_o* tokenizer) {
  n->tokenizer = tokenizer;
  if (tokenizer != nullptr) ref_take_unowned(tokenizer->refcount, tokenizer->owner);
}

// Brings both bands of the transducer onto the alphabet of the matcher's
// band 0.
bool unify_onto_matcher(FSOBJECT* first, FSOBJECT* second) {
  alph_o* a = first->getAlph(first, 0);
  // One shared alphabet is needed because normalize_text_normalizer looks up the tokens and spells
  // the output labels in the same one.
  if (a == nullptr || !same_alphabet_fso(second, a, 0) || !same_alphabet_fso(second, a, 1)) {
    P_THROWF(MV_ERROR, "The alphabets of the normalizer's automata cannot be unified\n");
    return false;
  }
  return true;
}

// A copy of fso in depth-first order, in the compact multi-band form.
FSOBJECT* compact_copy(FSOBJECT* fso) {
  int acyclic = 0;
  fso_own copy(renumber_states_fso(nullptr, fso, &acyclic));
  if (copy == nullptr) return nullptr;
  MUL_HF* m = fso_to_mul_hf_buff(copy.get());
  if (m == nullptr) return nullptr;
  FSOBJECT* w = mul_hf_fso_wrap(m);
  // Without a wrapper nobody else holds the compact form, so it is released here; otherwise it
  // goes with the wrapper.
  if (w == nullptr) release_mul_hf(m, 0);
  return w;
}

// Objects lent by the caller's lookup context for one call, given back
// when the call ends (also when a handler unwinds).
struct lease {
  mdic_context* c;
  std::vector<FSOBJECT*> fsos;
  std::vector<sentence*> sentences;
  // The context must outlive the lease, because the destructor hands everything back to it.
  explicit lease(mdic_context* context) : c(context) {}
  ~lease() {
    for (FSOBJECT* f : fsos) put_fso_mdic_context(c, f);
    for (sentence* s : sentences) put_sentence_mdic_context(c, s);
  }
  // A copy would give the same objects back twice.
  lease(const lease&) = delete;
  lease& operator=(const lease&) = delete;
  FSOBJECT* fso(alph_o* alphabet) {
    FSOBJECT* f = get_fso_mdic_context(c, 1, &alphabet);
    // An object is noted as soon as it is lent, so any later return of the caller gives it back.
    if (f != nullptr) fsos.push_back(f);
    return f;
  }
  sentence* sent(tokenizer_o* t) {
    sentence* s = get_sentence_mdic_context(c, t);
    if (s != nullptr) sentences.push_back(s);
    return s;
  }
  // The tokens of text in *s and their automaton over the alphabet, with
  // "_YEAR" beside 2- and 4-digit numbers; null when the text has no token.
  FSOBJECT* token_automaton(sentence** s, const char* text, tokenizer_o* t, alph_o* alphabet) {
    *s = sent(t);
    // The sentence stays on loan even when it has no token. The caller may use *s for as long as
    // the lease lives, which normalize_text_normalizer does to fetch token texts.
    if (*s == nullptr || tokenize_sentence(*s, text, t) == 0) return nullptr;
    FSOBJECT* tokens = fso(alphabet);
    if (tokens != nullptr) sentence_to_fso_with_years(tokens, *s);
    return tokens;
  }
};

// The symbol the automaton's properties name as default for a band. MV_NONE means that none is
// recorded, and then normalize_text_normalizer has no output symbol to leave out.
uint32_t default_symbol(FSOBJECT* fso, uint32_t band) {
  fso_props* p = fso->props != nullptr ? fso->props(fso) : nullptr;
  if (p == nullptr || p->defaults == nullptr || band >= p->nb_bands) return MV_NONE;
  return p->defaults[band];
}

// Maximal stretches: (s, e) is kept unless a stretch with the same start
// ends after e or one with the same end starts before s.
std::vector<bool> maximal_pairs(uint32_t count, const d_int* pairs) {
  std::vector<bool> keep(count, true);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t s = get_d_int(pairs, 2 * i), e = get_d_int(pairs, 2 * i + 1);
    // Of (0,5), (3,5), (0,9) and (4,12), the first falls to (0,9) and the second to (0,5),
    // although that one is dropped itself. (0,9) and (4,12) both stay, since overlap alone drops
    // nothing. The comparisons are strict, so a pair never removes itself and equal pairs are all
    // kept.
    for (uint32_t j = 0; j < count && keep[i]; ++j) {
      const int32_t s2 = get_d_int(pairs, 2 * j), e2 = get_d_int(pairs, 2 * j + 1);
      if ((s2 == s && static_cast<uint32_t>(e2) > static_cast<uint32_t>(e)) ||
          (e2 == e && static_cast<uint32_t>(s2) < static_cast<uint32_t>(s)))
        keep[i] = false;
    }
  }
  return keep;
}

}  // namespace

normalizer* new_normalizer(FSOBJECT* first, FSOBJECT* second, tokenizer_o* tokenizer,
                           uint32_t value) {
  if (first == nullptr || second == nullptr) return nullptr;
  // The alphabets are joined before any count is raised, so a failure leaves no reference to undo.
  // The second automaton itself is changed by this, not a copy of it.
  if (!unify_onto_matcher(first, second)) return nullptr;
  normalizer* n = new_record();
  if (n == nullptr) return nullptr;
  n->matcher = first;
  n->transducer = second;
  // Counts are raised only once the record exists, because nothing after this point can fail.
  ref_take(first->refcount);
  ref_take(second->refcount);
  keep_tokenizer(n, tokenizer);
  n->year_mode = value;
  return n;
}

normalizer* new_compact_normalizer(FSOBJECT* first, FSOBJECT* second, tokenizer_o* tokenizer,
                                   uint32_t value) {
  if (first == nullptr || second == nullptr) return nullptr;
  // This must come before the copying, since the compact copies are read-only and could not be
  // moved to another alphabet later.
  if (!unify_onto_matcher(first, second)) return nullptr;
  fso_own a(compact_copy(first));
  if (a == nullptr) return nullptr;
  fso_own b(compact_copy(second));
  if (b == nullptr) return nullptr;
  normalizer* n = new_record();
  if (n == nullptr) return nullptr;
  // The record takes over the copies and counts itself as their holder, which free_normalizer
  // later undoes. The caller's two automata get no count and remain entirely the caller's.
  n->matcher = a.release();
  n->transducer = b.release();
  ref_take(n->matcher->refcount);
  ref_take(n->transducer->refcount);
  keep_tokenizer(n, tokenizer);
  n->year_mode = value;
  return n;
}

void free_normalizer(normalizer* n, int32_t owner) {
  // The members are touched only when this call ends the last hold on the record; until then other
  // holders still use them.
  if (n == nullptr || !ref_release_owned(n->refcount, n->owner, owner)) return;
  free_fso(n->matcher);
  free_fso(n->transducer);
  if (n->tokenizer != nullptr) free_tokenizer_o(n->tokenizer, owner);
  mem_free(n);
}

normalizer* read_normalizer(FILE* stream) {
  uint32_t type = 0, version = 0;
  {
    // This reader lives just for the two leading words. The members are read from the stream
    // itself, and a new reader is made for the two words after them.
    stream_reader r = make_stream_reader(stream);
    if (!sr_read_u32(&r, &type) || !sr_read_u32(&r, &version)) {
      P_THROWF(MV_ERROR, "Bad normalizer\n");
      return nullptr;
    }
  }
  if (version != NORMALIZER_VERSION) {
    raise_located(MV_ERROR, "normalizer", __LINE__, "read_normalizer", "Unknown file type.\n");
    return nullptr;
  }
  // From here on each early return releases the record together with the members read so far.
  owner_ptr<normalizer, free_normalizer> n(new_record());
  if (n == nullptr) return nullptr;
  // The order matcher, transducer, tokenizer, then the two words is the one write_normalizer uses;
  // both must change together.
  if ((n->matcher = read_held_fsobject(stream)) == nullptr) return nullptr;
  if ((n->transducer = read_held_fsobject(stream)) == nullptr) return nullptr;
  if ((n->tokenizer = read_any_tokenizer_o(stream)) == nullptr) return nullptr;
  // The tokenizer's count is taken here, by the same rule as in keep_tokenizer, so that
  // free_normalizer can give it back.
  ref_take_unowned(n->tokenizer->refcount, n->tokenizer->owner);
  stream_reader r = make_stream_reader(stream);
  if (!sr_read_u32(&r, &n->reserved) || !sr_read_u32(&r, &n->year_mode)) {
    P_THROWF(MV_ERROR, "Bad normalizer\n");
    return nullptr;
  }
  return n.release();
}

int write_normalizer(FILE* stream, normalizer* n) {
  // This is tested before the first word goes out, so an incomplete normalizer leaves the stream
  // untouched.
  if (n == nullptr || n->matcher == nullptr || n->transducer == nullptr || n->tokenizer == nullptr)
    return 0;
  write_u32(stream, NORMALIZER_TYPE);
  write_u32(stream, NORMALIZER_VERSION);
  bool ok = true;
  // Each write slot puts its kind tag first, which read_fsobject reads.
  for (FSOBJECT* f : {n->matcher, n->transducer})
    if (f->write == nullptr || !f->write(f, stream)) ok = false;
  if (!write_tokenizer_o(n->tokenizer, stream)) ok = false;
  write_u32(stream, n->reserved);
  write_u32(stream, n->year_mode);
  // The results of write_u32 are not looked at one by one; the stream's error flag covers them
  // all. A failed member does not stop the writing, so after a 0 the stream can hold a partial
  // record.
  return ok && ferror(stream) == 0 ? 1 : 0;
}

int write_normalizer_file(FILE* stream, normalizer* n) {
  // A file therefore begins 1, 20983843, 20983843, 1: two words for the file, then the object's
  // own type and version. handle_normalizer checks the type in the first two, and read_normalizer
  // goes on from the third.
  write_two_u32(stream, 1, NORMALIZER_TYPE);
  return write_normalizer(stream, n);
}

normalizer* handle_normalizer(const char* path) {
  // A missing or foreign file is an engine error, never the end of the
  // process: the caller's build then fails with its own message.
  file_own f =
      open_typed_file(path, NORMALIZER_TYPE, "I can't open %s\n", "Unknown file type in %s.\n");
  if (!f) return nullptr;
  return read_normalizer(f.get());
}

// Intersects the text's token automaton with the transducer, follows one accepted path and spells
// its output symbols. out is written only at the very end, so every early return leaves it as it
// was. The working objects are on loan from the context and go back on return.
int normalize_text_normalizer(d_string* out, const char* text, normalizer* n,
                              wtagger_context* context) {
  if (out == nullptr || text == nullptr || n == nullptr || context == nullptr) return 0;
  FSOBJECT* td = n->transducer;
  alph_o* alphabet = td->getAlph(td, 0);
  if (alphabet == nullptr) return 0;
  lease pool(context->lookup);
  // Steps 1 and 2: the tokens and their automaton.
  sentence* s = nullptr;
  FSOBJECT* tokens = pool.token_automaton(&s, text, n->tokenizer, alphabet);
  FSOBJECT* result = tokens != nullptr ? pool.fso(alphabet) : nullptr;
  if (result == nullptr) return 0;
  // Step 3: the transducer's band 0 against the tokens, keeping band 1.
  const uint32_t map[2] = {0, 1};
  // The result has a single band, holding the transducer's output symbols, which is why the walk
  // below reads band 0.
  const uint32_t found = inter_bands_fso(result, td, tokens, 0, 0, map, nullptr, nullptr);
  if (found == MV_NONE || result->nb_states == 0) return 0;
  // Step 4: keep the states that reach a final state.
  {
    borrowed_ints marks(context->lookup);
    // The walk below takes the first transition of each state and never turns back. Without this
    // step it could run into a state from which no end can be reached.
    if (!marks || !prune_co_accessible_fso(nullptr, result, marks.get(), 1)) return 0;
  }
  // Step 5: the first path; position k stands for token k.
  std::vector<uint32_t> labels;
  {
    fso_trans_buf* buf = result->getTransX(result);
    if (buf == nullptr) return 0;
    uint32_t state = 0;
    bool ok = result->stateType(result, 0) != 0;
    // The walk ends at the first final state. The limit guards against running on: with 3 tokens a
    // fourth label can still be read, and the check after the loop then refuses the path. If the
    // start is already final, the list stays empty and the text normalizes to an empty string.
    while (!ok && labels.size() <= s->count) {
      fso_trans_buf* t = result->firstTransX(result, buf, state);
      if (t == nullptr) break;
      labels.push_back(result->labelX(result, t, 0));
      state = result->arrStateX(result, t);
      ok = result->stateType(result, state) != 0;
    }
    result->freeTransX(result, buf);
    if (!ok || labels.size() > s->count) return 0;
  }
  // Steps 6 to 8: the output symbols but the default one, "_YEAR" filled
  // in year mode, joined without separators.
  const uint32_t skip = default_symbol(td, 1);
  borrowed_string word(context->lookup);
  borrowed_string joined(context->lookup);
  if (!word || !joined) return 0;
  for (size_t k = 0; k < labels.size(); ++k) {
    // Symbols are left out here and not while walking, so that k remains the number of the token
    // that the label belongs to.
    if (labels[k] == skip) continue;
    clear_d_string(word.get());
    string_of_id_alph_o(alphabet, word.get(), labels[k]);
    // If token 2 is "1998" and its output is "_YEAR", year mode writes "[Y:1998]". With another
    // mode the symbol's own text "_YEAR" is written.
    if (n->year_mode == 1 && std::strcmp(get_d_string(word.get()), "_YEAR") == 0) {
      cat_d_string(joined.get(), "[Y:");
      cat_d_string(joined.get(), token_text_sentence(s, static_cast<uint32_t>(k)));
      cat_d_string(joined.get(), "]");
    } else {
      cat_d_string(joined.get(), get_d_string(word.get()));
    }
  }
  copy_d_string(out, get_d_string(joined.get()));
  // A count of 0 is turned into 1, because callers read 0 as failure.
  return static_cast<int>(found == 0 ? 1 : found);
}

uint32_t find_spans_normalizer(d_int* pairs, const char* text, normalizer* n,
                               wtagger_context* context) {
  if (n == nullptr) return 0;
  return find_spans_normalizer_matcher(pairs, text, n->matcher, n->tokenizer, context);
}

uint32_t find_spans_normalizer_matcher(d_int* pairs, const char* text, FSOBJECT* m,
                                       tokenizer_o* tokenizer, wtagger_context* context) {
  if (pairs == nullptr || text == nullptr || m == nullptr || context == nullptr) return 0;
  // Tokens are looked up in the matcher's own alphabet, so that their labels and the matcher's can
  // be compared by number.
  alph_o* alphabet = m->getAlph(m, 0);
  if (alphabet == nullptr) return 0;
  lease pool(context->lookup);
  sentence* s = nullptr;
  FSOBJECT* tokens = pool.token_automaton(&s, text, tokenizer, alphabet);
  if (tokens == nullptr) return 0;
  borrowed_ints states(context->lookup);
  hash_lset* work = get_lset_mdic_context(context->lookup);
  if (!states || work == nullptr) return 0;
  const uint32_t count =
      find_matches_with_types_fso(states.get(), nullptr, tokens, m, work, nullptr);
  // The work set serves only the search, so it goes back at once instead of waiting for the lease
  // to end.
  put_lset_mdic_context(context->lookup, work);
  // State i stands before token i: a match from state a to state b covers
  // tokens a to b - 1.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto a = static_cast<uint32_t>(get_d_int(states.get(), 2 * i));
    const auto b = static_cast<uint32_t>(get_d_int(states.get(), 2 * i + 1));
    // Matches that cover no token, or that reach past the last one, are dropped. kept then closes
    // the gaps, so the pairs are contiguous.
    if (a >= b || b > s->count) continue;
    set_d_int(pairs, 2 * kept, static_cast<int32_t>(token_char_start_sentence(s, a)));
    // The end of a token is its last byte, hence the + 1. If "in 19 98" is cut at the blanks, a
    // match from state 1 to state 3 covers "19" and "98" and gives the pair (3, 8).
    set_d_int(pairs, 2 * kept + 1, static_cast<int32_t>(token_char_end_sentence(s, b - 1) + 1));
    ++kept;
  }
  // Only the first 2 * kept entries belong to this text; a reused array can hold older pairs
  // behind them.
  return kept;
}

// For the line "in 1998" with the stretch (3, 7) and the normalized form "[Y:1998]", the printed
// line is "in <<1998[Y:1998]>>". When memory runs out before the work starts, nothing is printed.
void print_marked_line_normalizer(FILE* out, const char* line, uint32_t count, const d_int* pairs,
                                  normalizer* n, wtagger_context* context) {
  d_string_own text(new_d_string(static_cast<uint32_t>(std::strlen(line)) + 16));
  d_int_own map(new_d_int(static_cast<uint32_t>(std::strlen(line)) + 1));
  d_string_own normalized(new_d_string(16));
  d_string_own piece(new_d_string(16));
  if (text == nullptr || map == nullptr || normalized == nullptr || piece == nullptr) return;
  copy_d_string(text.get(), line);
  const auto length = static_cast<uint32_t>(std::strlen(line));
  // The map tells where each byte of the original line now stands in text. It starts as the
  // identity and includes the position after the last byte, since a stretch may end there.
  for (uint32_t i = 0; i <= length; ++i) set_d_int(map.get(), i, static_cast<int32_t>(i));
  const std::vector<bool> keep = maximal_pairs(count, pairs);
  for (uint32_t i = 0; i < count; ++i) {
    if (!keep[i]) continue;
    const int32_t s = get_d_int(pairs, 2 * i), e = get_d_int(pairs, 2 * i + 1);
    // Pairs that do not fit the line are passed over, which keeps the copy below within its
    // bounds.
    if (s < 0 || e < s || static_cast<uint32_t>(e) > length) continue;
    // A failed normalization leaves its output unchanged. Clearing it first means such a stretch
    // is marked with nothing before ">>", not with the form of the previous stretch.
    clear_d_string(normalized.get());
    // The piece is cut from the original line, because text may already contain marks from earlier
    // stretches.
    ncopy_d_string(piece.get(), line + s, static_cast<uint32_t>(e - s));
    normalize_text_normalizer(normalized.get(), get_d_string(piece.get()), n, context);
    // s and e stay offsets of the original line. The map carries them to their present places, so
    // earlier insertions need no correction here.
    insert_aligned_d_string(text.get(), map.get(), s, "<<");
    cat_d_string(normalized.get(), ">>");
    insert_aligned_d_string(text.get(), map.get(), e, get_d_string(normalized.get()));
  }
  fprintf(out, "%s\n", get_d_string(text.get()));
}

namespace {

// For every piece of the stream (at most 1023 bytes of a line, cut at its
// first CR or LF), its stretches and then each(piece, count, pairs,
// context). The total of the stretches.
template <class Each>
uint32_t for_each_piece(FILE* stream, FSOBJECT* matcher, tokenizer_o* tokenizer, Each each) {
  // One context and one pair array serve the whole stream, so working objects are reused from
  // piece to piece.
  owner_ptr<wtagger_context, free_wtagger_context> context(new_wtagger_context());
  d_int_own pairs(new_d_int(16));
  if (context == nullptr || pairs == nullptr) return 0;
  uint32_t total = 0;
  char buffer[1024];
  // A line longer than the buffer arrives in several pieces, each searched alone. Offsets count
  // from the start of the piece, and a stretch that crosses a cut is not found as a whole.
  while (std::fgets(buffer, sizeof buffer, stream) != nullptr) {
    chomp_string(buffer);
    const uint32_t k =
        find_spans_normalizer_matcher(pairs.get(), buffer, matcher, tokenizer, context.get());
    each(buffer, k, pairs.get(), context.get());
    // This counts what the matcher found, before any choice of maximal stretches, so the total can
    // exceed the number of stretches printed.
    total += k;
  }
  return total;
}

}  // namespace

// Each piece is printed as a line of its own, so an overlong input line comes out as several. The
// first parameter is ignored.
uint32_t normalize_stream_normalizer(void*, FILE* stream, normalizer* n) {
  if (n == nullptr) return 0;
  return for_each_piece(stream, n->matcher, n->tokenizer,
                        [&](const char* line, uint32_t k, d_int* pairs, wtagger_context* c) {
                          print_marked_line_normalizer(stdout, line, k, pairs, n, c);
                        });
}

// Works without a transducer, as nothing is normalized here: the pairs go straight to
// print_matches, and the options decide what is shown.
uint32_t print_spans_normalizer_matcher(void*, FILE* stream, FSOBJECT* matcher,
                                        tokenizer_o* tokenizer,
                                        const match_print_options* options) {
  return for_each_piece(stream, matcher, tokenizer,
                        [&](const char* line, uint32_t k, d_int* pairs, wtagger_context*) {
                          print_matches(stdout, line, k, pairs, options, nullptr);
                        });
}

uint32_t print_spans_normalizer(void* unused, FILE* stream, normalizer* n) {
  if (n == nullptr) return 0;
  match_print_options* options = new_match_print_options(1, MV_NONE, MV_NONE, nullptr, nullptr);
  if (options == nullptr) return 0;
  // This limits the printing only; the returned total still includes the stretches that are not
  // maximal.
  options->maximal_only = 1;
  const uint32_t total =
      print_spans_normalizer_matcher(unused, stream, n->matcher, n->tokenizer, options);
  free_match_print_options(options);
  return total;
}
