// The weighted word tagger: stream form, composition with the transducer,
// best paths and the walk that fills the sentence tags.
#include "mvtag/wtagger.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/alp_dic_mark.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_best_path.h"
#include "mvfs/fso_compose_weights.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/lingp_info.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtag/botup_gram_word.h"
#include "mvtag/bup_rtn.h"
#include "mvtag/sentence_tags.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Adapts the two-argument free to a deleter. A tagger still being read has count 0, below the
// limit of 2 in free_wtagger, so dropping its owner frees it together with the parts attached so
// far.
void release_tagger(wtagger* t) { free_wtagger(t, 0); }
using tagger_own = std::unique_ptr<wtagger, free_fn<release_tagger>>;

// The alphabets of the work automata: the analysis labels and integers.
struct work_alphabets {
  // Borrowed pointers: no reference is taken, so the tagger must outlive this record.
  alph_o* bands[2] = {nullptr, nullptr};
  explicit work_alphabets(const wtagger* t) {
    bands[0] = t->wdic->mrph_dic->alphabet;
    bands[1] = t->wdic->mrph_dic->int_alphabet;
    // A dictionary without an integer alphabet leaves the transducer's weight band to supply one.
    // The read check for two bands is what makes band 1 available here.
    if (bands[1] == nullptr) bands[1] = FSO_getAlph(t->transducer, 1);
  }
};

// Scores an analysis in two steps: the composition goes into a borrowed automaton that lives only
// for this call, and out receives the best paths of it. MV_NONE stands for a failed borrow, a
// failed composition and a search without a result alike, so callers cannot tell them apart.
uint32_t best_of(FSOBJECT* out, FSOBJECT* analysis, wtagger* t, mdic_context* c) {
  work_alphabets al(t);
  borrowed_fso composed(c, 2, al.bands);
  if (composed.get() == nullptr) return MV_NONE;
  if (!compose_weights_fso(composed.get(), analysis, t->transducer)) return MV_NONE;
  return best_paths_fso(out, composed.get(), 1, 1);
}

// The code dictionary's alphabet back to its marked strings, then marked
// (once): the strings of the previous call are dropped.
void turn_over_alphabet(wtagger* t) {
  if (t == nullptr || t->wdic == nullptr || t->wdic->mrph_dic == nullptr) return;
  alph_o* a = t->wdic->mrph_dic->alphabet;
  // Restoring comes first because it drops strings, and with them the label ids of the last call.
  // It therefore has to run before a new text is tokenized and analysed, and not between an
  // analysis and the reading of its labels.
  restore_alp_dic(a);
  mark_alp_dic(a);
}

}  // namespace

wtagger* new_wtagger(wdic* dictionary, FSOBJECT* transducer, botup_gram_word* grammar) {
  // Zeroed memory gives count 0 and owner 0: the creator holds no counted reference, and one
  // free_wtagger call releases the tagger unless a holder has raised the count to 2 or more.
  auto* t = static_cast<wtagger*>(mem_calloc(sizeof(wtagger)));
  if (t == nullptr) return nullptr;
  // Grammar labels and analysis labels must come from one alphabet. read_wtagger calls this
  // function with null parts, so it repeats this step itself once both are read.
  if (grammar != nullptr && dictionary != nullptr && grammar->main_fso != nullptr)
    change_alphabet_wdic(dictionary, FSO_getAlph(grammar->main_fso, 0));
  t->wdic = dictionary;
  t->transducer = transducer;
  t->grammar = grammar;
  // Only parts with owner 0 are counted here. The matching releases in free_wtagger pass owner 0
  // for the same reason.
  if (dictionary != nullptr && dictionary->owner == 0) ++dictionary->refcount;
  if (transducer != nullptr && transducer->owner == 0) ++transducer->refcount;
  if (grammar != nullptr && grammar->owner == 0) ++grammar->refcount;
  return t;
}

void free_wtagger(wtagger* t, int32_t owner) {
  if (t == nullptr) return;
  // Counts 0 and 1 both mean the last reference, and the owner is then not compared. With count 2
  // and owner 0, a first call with owner 0 leaves 1 and a second one frees; a call with another
  // owner at count 2 changes nothing.
  if (t->refcount >= 2) {
    if (owner == t->owner) --t->refcount;
    return;
  }
  free_wdic(t->wdic, 0);
  if (t->transducer != nullptr && t->transducer->release != nullptr)
    t->transducer->release(t->transducer, 0);
  free_botup_gram_word(t->grammar, 0);
  mem_free(t);
}

wtagger* read_wtagger(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, WTAGGER_TYPE, 1, 3, &version, "Incorrect file type.",
                         "Unknown version."))
    return nullptr;
  // From here each early return frees the tagger and whatever it already holds, so parts are
  // stored in it as soon as they are read.
  tagger_own own(new_wtagger(nullptr, nullptr));
  wtagger* t = own.get();
  if (t == nullptr) return nullptr;
  if (!(t->wdic = read_wdic(f))) return nullptr;
  // new_wtagger was given null parts and counted nothing, so the tagger's own reference to each
  // part is taken here, right after reading it.
  ++t->wdic->refcount;
  if (!(t->transducer = read_fsobject(f))) return nullptr;
  ++t->transducer->refcount;
  // Tagging needs band 0 for labels and band 1 for weights, so a transducer with a single band is
  // refused before anything asks for band 1.
  if (FSO_spaceDim(t->transducer) < 2) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  if (version < 3) {
    // An embedded tokenizer of the old layouts: read and dropped.
    tokenizer_o* old = read_tokenizer_o(f);
    // The tokenizer cannot be skipped unread: in version 2 the grammar marker follows it in the
    // stream, and only reading it moves the position there.
    if (old == nullptr) return nullptr;
    free_tokenizer_o(old, 0);
  }
  if (version >= 2) {
    stream_reader m = make_stream_reader(f);
    uint32_t marker = 0;
    // The marker is present even without a grammar, so a file that ends early is told apart from
    // one that has none. Version 1 never gets here and keeps the null grammar.
    if (!sr_read_u32(&m, &marker) || (marker != BOTUP_GRAM_WORD_TYPE && marker != BIN_ABSENT)) {
      P_THROWF(MV_ERROR, "Incorrect file type.");
      return nullptr;
    }
    if (marker == BOTUP_GRAM_WORD_TYPE) {
      if (!(t->grammar = read_botup_gram_word(f))) return nullptr;
      ++t->grammar->refcount;
      // The grammar's labels and the analyses' share one alphabet.
      alph_o* labels =
          t->grammar->main_fso != nullptr ? FSO_getAlph(t->grammar->main_fso, 0) : nullptr;
      // The test compares alphabet objects, not their contents; a dictionary already on the
      // grammar's alphabet is left alone.
      if (labels != nullptr && labels != t->wdic->mrph_dic->alphabet)
        change_alphabet_wdic(t->wdic, labels);
    }
  }
  return own.release();
}

int write_wtagger(FILE* f, const wtagger* t) {
  // The current version is written whatever version the tagger was read from, so saving a tagger
  // read from an older file converts it.
  write_two_u32(f, WTAGGER_TYPE, WTAGGER_VERSION);
  if (!write_wdic(f, t->wdic) || !FSO_write(t->transducer, f)) return 0;
  if (t->grammar != nullptr) {
    write_u32(f, BOTUP_GRAM_WORD_TYPE);
    if (!write_botup_gram_word(f, t->grammar)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  // The results of the single word writes are not looked at; the stream's error flag stays set
  // after a failure and reports them here.
  return std::ferror(f) ? 0 : 1;
}

wtagger* load_wtagger(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  file_own own(f);
  uint32_t first = 0;
  // A saved file starts with two pairs of words: 1 and 430238, then 430238 and 3. This call
  // consumes the first pair and returns its second word, leaving the stream at the pair
  // read_wtagger expects.
  if (read_two_u32(f, &first) != WTAGGER_TYPE) return nullptr;
  return read_wtagger(f);
}

int save_wtagger(const char* path, const wtagger* t) {
  checked_save save(path);
  if (save.stream() == nullptr) return 0;
  write_two_u32(save.stream(), 1, WTAGGER_TYPE);
  // Returning before commit is what leaves the file at path as it was.
  if (!write_wtagger(save.stream(), t)) return 0;
  return save.commit();
}

// No reference is added. A holder that may outlive the tagger takes its own, as the tagging
// context and the result do.
tokenizer_o* tokenizer_wtagger(const wtagger* t) { return t->wdic->tokenizer; }

wtagger_context* new_wtagger_context() {
  auto* c = static_cast<wtagger_context*>(mem_calloc(sizeof(wtagger_context)));
  if (c == nullptr) return nullptr;
  c->lookup = new_mdic_context();
  c->networks = new_bup_rtn_pool();
  c->pairs = new_pair_lset(100);
  // The record was zeroed, so members that failed are null and count and owner are 0;
  // free_wtagger_context can then take down a half-built context.
  if (c->lookup == nullptr || c->networks == nullptr || c->pairs == nullptr) {
    free_wtagger_context(c, 0);
    return nullptr;
  }
  return c;
}

wtagger_context* new_wtagger_tagging_context(wtagger* t) {
  tokenizer_o* tk = t != nullptr && t->wdic != nullptr ? tokenizer_wtagger(t) : nullptr;
  if (tk == nullptr) return nullptr;
  wtagger_context* c = new_wtagger_context();
  if (c == nullptr) return nullptr;
  c->tokenizer = tk;
  // The reference is taken before the allocations below that can fail, because
  // free_wtagger_context gives one back on the failure path too.
  ref_take_unowned(tk->refcount, tk->owner);
  c->s = new_sentence();
  c->tags = new_sentence_tags();
  c->token_pairs = new_d_int(16);
  c->byte_pairs = new_d_int(16);
  c->match_offsets = new_d_int(8);
  c->match_strings = new_d_string(64);
  if (c->s == nullptr || c->tags == nullptr || c->token_pairs == nullptr ||
      c->byte_pairs == nullptr || c->match_offsets == nullptr || c->match_strings == nullptr) {
    free_wtagger_context(c, 0);
    return nullptr;
  }
  return c;
}

void free_wtagger_context(wtagger_context* c, int32_t owner) {
  // Unlike free_wtagger, the owner is compared first: a call with the wrong owner does nothing,
  // even on the last reference.
  if (c == nullptr || owner != c->owner) return;
  if (c->refcount >= 2) {
    --c->refcount;
    return;
  }
  if (c->lookup != nullptr) free_mdic_context(c->lookup, 0);
  free_bup_rtn_pool(c->networks, 0);
  free_pair_lset(c->pairs);
  // Freeing the sentence needs the tokenizer, so the context's reference to the tokenizer is given
  // up only after this.
  if (c->s != nullptr) free_sentence(c->s, c->tokenizer, 0);
  free_sentence_tags(c->tags, 0);
  if (c->token_pairs != nullptr) free_d_int(c->token_pairs);
  if (c->byte_pairs != nullptr) free_d_int(c->byte_pairs);
  if (c->match_offsets != nullptr) free_d_int(c->match_offsets);
  if (c->match_strings != nullptr) free_d_string(c->match_strings);
  free_tokenizer_o(c->tokenizer, 0);
  mem_free(c);
}

// No turnover here: the caller built the analysis automaton just before,
// and restoring the alphabet now would drop the strings its labels name.
uint32_t tag_fso_wtagger(FSOBJECT* out, FSOBJECT* analysis, wtagger* t, wtagger_context* c) {
  return best_of(out, analysis, t, c->lookup);
}

// Runs analysis, scoring and walk for one sentence. The alphabet is not turned over here; a caller
// that tags many sentences does that before each analysis, as the text entries do.
int tag_sentence_wtagger(const sentence* s, sentence_tags* tags, wtagger* t, wtagger_context* c) {
  if (token_count_sentence(s) == 0) return 1;
  wdic* d = t->wdic;
  work_alphabets al(t);
  // The analysis gets a weight band only when the dictionary has weights; the best-path automaton
  // has two bands in either case.
  const uint32_t bands = d->mrph_dic->has_weights ? 2 : 1;
  // Every automaton is borrowed from the lookup context and given back when
  // the sentence is done, whatever happens.
  borrowed_fso analysis(c->lookup, bands, al.bands);
  borrowed_fso best(c->lookup, 2, al.bands);
  if (analysis.get() == nullptr || best.get() == nullptr) return 0;
  // The sentence is analysed token by token, with or without a grammar: a
  // grammar's parse adds its units as arcs beside the tokens it spans, and
  // analysing that network arc by arc (analyse_fso_wdic reads token i for
  // every arc of state i) would repeat the first token of every unit and
  // move the later tags off their tokens. The parse is therefore not run
  // here; the grammar's own entries (botup_gram_word.h) parse sentences.
  lookup_fso_wdic(analysis.get(), s, d, c->lookup);
  // Resetting before the search means that a search without a result leaves empty tags, not those
  // of the previous sentence.
  reset_sentence_tags(tags);
  set_alph_sentence_tags(tags, al.bands[0]);
  if (best_of(best.get(), analysis.get(), t, c->lookup) == MV_NONE) return 0;
  // The walk: the first arc of each state until one reaches a final state.
  FSOBJECT* b = best.get();
  fso_trans_buf* buf = FSO_getTransX(b);
  // One label per band is stored, and this automaton has two bands, so the array has room to
  // spare.
  uint32_t labels[8] = {};
  uint32_t state = 0, word = 0, next_word = 0;
  // The bound ends the walk even if the arcs form a loop. A path that repeats no state has fewer
  // arcs than there are states: with 4 states it takes at most 3 steps, and the loop allows 5.
  for (uint32_t steps = 0; steps <= FSO_nb_states(b); ++steps) {
    fso_trans_buf* x = FSO_firstTransX(b, buf, state);
    if (x == nullptr) break;
    FSO_labelsX(b, labels, x);
    // Separators number the words. For the labels separator, N, x, separator, V, the first
    // separator opens word 0, which gets N and x, and the second opens word 1, which gets V. Word
    // numbers match token numbers because the analysis goes token by token.
    if (labels[0] == d->mrph_dic->word_separator) {
      word = next_word++;
      open_word_sentence_tags(tags, word);
    } else {
      // Labels are added in path order, which keeps the tag in first place, where the first-tag
      // and first-name readers look.
      add_tag_sentence_tags(tags, word, labels[0]);
    }
    state = FSO_arrStateX(b, x);
    // The type is tested after the move, so the start state's own type is not looked at, and arcs
    // leaving the first final state reached are not followed.
    if (FSO_stateType(b, state) != 0) break;
  }
  FSO_freeTransX(b, buf);
  return 1;
}

uint32_t tag_text_wtagger(sentence* s, sentence_tags* tags, const char* text, wtagger* t,
                          wtagger_context* c) {
  tokenizer_o* tk = tokenizer_wtagger(t);
  if (tk == nullptr) return 0;
  // Must come before tokenizing and analysis: strings added for this text have to survive until
  // the next call, while those of the last text go now.
  turn_over_alphabet(t);
  const uint32_t n = tokenize_sentence(s, text, tk);
  // Names are made only after successful tagging. The count is returned either way, so a nonzero
  // result tells that there are tokens, not that they were tagged.
  if (n > 0 && tag_sentence_wtagger(s, tags, t, c)) name_tags_sentence_tags(tags, s);
  return n;
}

uint32_t tag_text_pool_wtagger(sentence* s, sentence_tags* tags, const char* text, wtagger* t,
                               wtagger_context* c, int prepare_only) {
  tokenizer_o* tk = tokenizer_wtagger(t);
  if (tk == nullptr) return 0;
  turn_over_alphabet(t);
  const uint32_t n = tokenize_sentence(s, text, tk);
  if (n == 0) return 0;
  // Leaves the tags as tag_sentence_wtagger has them just before its search: empty, with the label
  // alphabet set.
  if (prepare_only) {
    reset_sentence_tags(tags);
    set_alph_sentence_tags(tags, t->wdic->mrph_dic->alphabet);
    return n;
  }
  tag_sentence_wtagger(s, tags, t, c);
  return n;
}

wtagger* read_wdic_lingp_info(const lingp_info* info) {
  const char* path = info != nullptr ? get_wtagger_lingp_info(info) : nullptr;
  // An empty path counts as an unset parameter and raises the same error.
  if (path == nullptr || *path == '\0') {
    P_THROWF(MV_ERROR, "No wtagger specified.");
    return nullptr;
  }
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "I can't open the wtagger %s.", path);
    return nullptr;
  }
  file_own own(f);
  uint32_t first = 0;
  // Takes the leading pair off the stream as load_wtagger does, but raises an error where that one
  // fails silently.
  if (read_two_u32(f, &first) != WTAGGER_TYPE) {
    P_THROWF(MV_ERROR, "Unknown wtagger file type in %s.", path);
    return nullptr;
  }
  return read_wtagger(f);
}

wtagger_result* new_wtagger_result(wtagger* t) {
  tokenizer_o* tk = t != nullptr && t->wdic != nullptr ? tokenizer_wtagger(t) : nullptr;
  if (tk == nullptr) return nullptr;
  auto* r = static_cast<wtagger_result*>(mem_calloc(sizeof(wtagger_result)));
  if (r == nullptr) return nullptr;
  r->tokenizer = tk;
  // As in the tagging context, the reference precedes the allocations that can fail, since the
  // free on failure releases it.
  ref_take_unowned(tk->refcount, tk->owner);
  r->s = new_sentence();
  r->tags = new_sentence_tags();
  r->classes = new_d_int(100);
  r->token_pairs = new_d_int(16);
  r->byte_pairs = new_d_int(16);
  r->name_offsets = new_d_int(8);
  r->names = new_d_string(1000);
  if (r->s == nullptr || r->tags == nullptr || r->classes == nullptr || r->token_pairs == nullptr ||
      r->byte_pairs == nullptr || r->name_offsets == nullptr || r->names == nullptr) {
    free_wtagger_result(r, 0);
    return nullptr;
  }
  return r;
}

void free_wtagger_result(wtagger_result* r, int32_t owner) {
  // Follows the context's rule: owner first, then the count.
  if (r == nullptr || owner != r->owner) return;
  if (r->refcount >= 2) {
    --r->refcount;
    return;
  }
  if (r->s != nullptr) free_sentence(r->s, r->tokenizer, 0);
  free_sentence_tags(r->tags, 0);
  for (d_int* a : {r->classes, r->token_pairs, r->byte_pairs, r->name_offsets})
    if (a != nullptr) free_d_int(a);
  if (r->names != nullptr) free_d_string(r->names);
  // Comes after free_sentence, which is handed this tokenizer.
  free_tokenizer_o(r->tokenizer, 0);
  mem_free(r);
}

// The arrays keep their old entries; the match accessors compare with the count, so those entries
// cannot be reached through them.
void reset_wtagger_result(wtagger_result* r) { r->match_count = 0; }

uint32_t tag_text_wtagger(wtagger_result* r, const char* text, wtagger* t, wtagger_context* c) {
  reset_wtagger_result(r);
  // The cached classes belong to the previous text and must be computed again from the new tags.
  r->classes_ready = 0;
  return tag_text_wtagger(r->s, r->tags, text, t, c);
}

uint32_t token_count_wtagger_result(const wtagger_result* r) { return token_count_sentence(r->s); }

uint32_t token_start_wtagger_result(const wtagger_result* r, uint32_t i) {
  // 0 can also be a real start offset, so a caller should compare i with the token count instead
  // of testing the result.
  return i < token_count_sentence(r->s) ? token_char_start_sentence(r->s, i) : 0;
}

uint32_t token_end_wtagger_result(const wtagger_result* r, uint32_t i) {
  return i < token_count_sentence(r->s) ? token_char_end_sentence(r->s, i) : 0;
}

const char* token_text_wtagger_result(const wtagger_result* r, uint32_t i) {
  return i < token_count_sentence(r->s) ? token_text_sentence(r->s, i) : nullptr;
}

const char* tag_wtagger_result(const wtagger_result* r, uint32_t i) {
  return i < token_count_sentence(r->s) ? first_name_sentence_tags(r->tags, i) : nullptr;
}

uint32_t class_wtagger_result(wtagger_result* r, uint32_t i) {
  const uint32_t n = token_count_sentence(r->s);
  if (i >= n) return 0;
  // The first request fills the classes of the whole sentence and later ones only read them. The
  // tags V, N and Npl give 1, 3 and 4. This first call writes to the result, so it must not run
  // beside other uses of it.
  if (!r->classes_ready) {
    // If the array cannot grow, the ready flag stays 0 and the next request tries again; the 0
    // returned looks the same as the class of an unlisted tag.
    if (!ensure_d_int(r->classes, n + 100)) return 0;
    for (uint32_t k = 0; k < n; ++k) {
      // strcmp must not be given null, so a word without a name is given a substitute string.
      const char* tag = first_name_sentence_tags(r->tags, k);
      set_d_int(r->classes, k, static_cast<int32_t>(tag_class_wtagger(tag != nullptr ? tag : "")));
    }
    r->classes_ready = 1;
  }
  return static_cast<uint32_t>(get_d_int(r->classes, i));
}

uint32_t match_count_wtagger_result(const wtagger_result* r) { return r->match_count; }

int match_positions_wtagger_result(const wtagger_result* r, uint32_t i, int32_t* first_token,
                                   int32_t* last_token, int32_t* first_byte, int32_t* last_byte) {
  // The outputs are untouched on refusal. Match 2, for example, has its pairs at places 4 and 5 of
  // both arrays.
  if (i >= r->match_count) return 0;
  *first_token = get_d_int(r->token_pairs, 2 * i);
  *last_token = get_d_int(r->token_pairs, 2 * i + 1);
  *first_byte = get_d_int(r->byte_pairs, 2 * i);
  *last_byte = get_d_int(r->byte_pairs, 2 * i + 1);
  return 1;
}

int match_name_wtagger_result(const wtagger_result* r, uint32_t i, d_string* out) {
  if (i >= r->match_count) return 0;
  // Widening to unsigned turns a negative offset into a huge one, so the single comparison below
  // catches it as well.
  const auto at = static_cast<uint64_t>(get_d_int(r->name_offsets, i));
  // A match whose offset lies outside the names has an empty name and still counts as found. With
  // the names ab and cd stored NUL-ended one after the other, offset 3 yields cd and offset 6
  // yields the empty name.
  if (at >= length_d_string(r->names)) {
    clear_d_string(out);
    return 1;
  }
  copy_d_string(out, get_d_string(r->names) + at);
  return 1;
}

int check_tagging_context_wtagger(const wtagger_context* c, const wtagger* t) {
  // A plain context fails on its null sentence. Tokenizers are compared by address, so a tagger
  // with a different tokenizer object is refused even if its contents are equal.
  if (c->s != nullptr && c->tags != nullptr && t != nullptr && t->wdic != nullptr &&
      c->tokenizer == tokenizer_wtagger(t))
    return 1;
  P_THROWF(MV_ERROR, "Not a tagging context of this tagger\n");
  return 0;
}

uint32_t tag_text_into_context_wtagger(wtagger_context* c, const char* text, wtagger* t) {
  // A refusal and a text without tokens both give 0; only the refusal raises an error.
  if (!check_tagging_context_wtagger(c, t)) return 0;
  return tag_text_wtagger(c->s, c->tags, text, t, c);
}

uint32_t tag_class_wtagger(const char* tag) {
  static constexpr const char* names[] = {"V", "V3s", "N", "Npl", "Pro"};
  // The class is the position in the list plus one, which keeps 0 free for no match: V3s is at
  // position 1 and gives 2. Reordering the list changes the class numbers, and a longer list needs
  // this bound raised with it. The whole tag must match, so V does not cover V3s.
  for (uint32_t i = 0; i < 5; ++i)
    if (std::strcmp(tag, names[i]) == 0) return i + 1;
  return 0;
}
