/*
 * Decides whether words are acceptable and gathers corrections for the others, over a record that
 * joins up to two engines, sp and csp, with optional word lists. In a sentence, tokens first pass
 * an acceptance test; the rest get suggestions from the predefined list, then csp, then sp, the
 * first source with an answer ending the search. The calls work in the buffers of a
 * speller_check_context, so concurrent calls need one each. Loading turns a complete form, a
 * single engine or a memory image into the same kind of record, which is released by count and
 * owner.
 */
#include "mvspell/thread_speller.h"

#include <cstdlib>
#include <cstring>

#include "mvcl/classifier.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_dir_13.h"
#include "mvspell/cspeller.h"
#include "mvspell/query_spelling.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_phrases.h"
#include "mvspell/speller_stack_image.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/thesaurus_speller.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/edit_matrix.h"
#include "mvstd/host_fmt.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// One flag for all thread spellers of the process; it turns on the traces printed while tokens are
// corrected.
int debug_corrections = 0;

bool is_upper_ascii(char c) { return c >= 'A' && c <= 'Z'; }

// Handles ASCII capitals alone: "Paris" becomes "paris", but a word starting with an accented
// capital comes back unchanged. check_word_thread_speller lowers those through the accent table
// instead.
std::string lower_first(const std::string& w) {
  std::string s = w;
  if (!s.empty() && is_upper_ascii(s[0])) s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

bool excluded_word(const thread_speller* ts, const char* word) {
  return ts->excluded != nullptr && find_hash_string(word, ts->excluded) != MV_NONE;
}

// With a null value the text goes to a local string, for callers that just need to know whether
// the word is listed. A thread speller without the list gives false.
bool predefined_value(const thread_speller* ts, const char* word, std::string* value) {
  std::string v;
  return classifier_text_speller(ts->predefined, word, value != nullptr ? value : &v) != 0;
}

// A temporary context for calls made without one.
struct context_guard {
  speller_check_context* ctx;
  bool owned;
  explicit context_guard(speller_check_context* given)
      : ctx(given != nullptr ? given : new_speller_check_context()), owned(given == nullptr) {}
  // ctx can be null here when the temporary context could not be made; the release accepts that,
  // and users of the guard have to test ctx themselves.
  ~context_guard() {
    if (owned) free_speller_check_context(ctx, 0);
  }
  context_guard(const context_guard&) = delete;
  context_guard& operator=(const context_guard&) = delete;
};

int exact(const std::string& w, const speller* sp, speller_check_context* ctx) {
  return check_exact_speller_word_engine(w.c_str(), sp, ctx->word_engine);
}

// Cuts the joined suggestions apart by their offsets; entry k + 1 is read for each k, so n
// suggestions need n + 1 offsets. For "the\nten" with offsets 0, 4, 7 the pieces are bytes 0 to 2
// and 4 to 6: the separator is dropped after each piece but the last.
std::vector<std::string> split_output(const speller_output& out, uint32_t n) {
  std::vector<std::string> v;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t a = out.offsets[k];
    uint32_t b = out.offsets[k + 1];
    if (k + 1 < n && b > a) --b;  // the separator
    v.push_back(out.text.substr(a, b - a));
  }
  return v;
}

thread_speller* refuse_thread_speller() {
  P_THROWF(MV_ERROR, "Incorrect thread speller file\n");
  return nullptr;
}

}  // namespace

// Either engine may be null. The excluded words, the predefined list and the thesaurus speller
// start out null and are attached to the record later.
thread_speller* new_thread_speller(speller* sp, cspeller* csp) {
  auto* ts = static_cast<thread_speller*>(std::calloc(1, sizeof(thread_speller)));
  if (ts == nullptr) return nullptr;
  ts->sp = sp;
  ts->csp = csp;
  if (sp != nullptr) ref_take_unowned(sp->refcount, sp->owner);
  if (csp != nullptr) ref_take_unowned(csp->refcount, csp->owner);
  return ts;
}

void free_thread_speller(thread_speller* ts, int32_t owner) {
  if (ts == nullptr || !ref_release_shared(ts->refcount, ts->owner, owner)) return;
  // A record made from a memory image is released as a whole by its own routine, so the member
  // releases and the free below must not run for it.
  if (ts->image[0] != 0) {  // made from a memory image
    free_mmap_thread_speller(ts);
    return;
  }
  free_speller(ts->sp, 0);
  free_cspeller(ts->csp, 0);
  if (ts->excluded != nullptr) release_hash_string(ts->excluded, ts->excluded->owner);
  free_classifier(ts->predefined, owner);
  free_thsrs_speller(ts->thsrs, 0);
  std::free(ts);
}

// Without force an owner that has been set stays: the value changes only while it is still 0.
void set_owner_thread_speller(thread_speller* ts, int32_t owner, int force) {
  if (ts != nullptr && (force != 0 || ts->owner == 0)) ts->owner = owner;
}

speller* get_speller_thread_speller(const thread_speller* ts) { return ts->sp; }

void set_second_search_thread_speller(thread_speller* ts) {
  // The mode is stored in the speller itself, so every other holder of that speller sees it too.
  if (ts->sp != nullptr) ts->sp->search_mode = 1;
}

void set_debug_thread_speller(int flag) { debug_corrections = flag; }

// The form is type, version, then two slots, each a tag that is followed by the engine or is
// MV_NONE for an absent one. The slots must be read in the order write_thread_speller puts them:
// sp, then csp.
thread_speller* read_thread_speller(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0, tag = 0;
  if (!sr_read_u32(&r, &type) || !sr_read_u32(&r, &version)) return refuse_thread_speller();
  // A complete form of another type or version is refused silently.
  if (type != THREAD_SPELLER_TYPE || version != 1) return nullptr;
  if (!sr_read_u32(&r, &tag)) return refuse_thread_speller();
  speller* sp = nullptr;
  if (tag == SPELLER_TYPE) {
    sp = read_speller(stream);
    if (sp == nullptr) return nullptr;
  } else if (tag != MV_NONE) {
    return refuse_thread_speller();
  }
  // read_speller has moved the stream on in the meantime, so the second tag is read through a
  // fresh reader.
  stream_reader r2 = make_stream_reader(stream);
  cspeller* csp = nullptr;
  if (!sr_read_u32(&r2, &tag) || (tag != CSPELLER_TYPE && tag != MV_NONE)) {
    // From here on a failure has to release the speller already read, since no record holds it
    // yet.
    free_speller(sp, 0);
    return refuse_thread_speller();
  }
  if (tag == CSPELLER_TYPE) {
    csp = read_cspeller(stream);
    if (csp == nullptr) {
      free_speller(sp, 0);
      return nullptr;
    }
  }
  thread_speller* ts = new_thread_speller(sp, csp);
  // Without a record nobody holds the engines, so both are released here and null is returned.
  if (ts == nullptr) {
    free_speller(sp, 0);
    free_cspeller(csp, 0);
  }
  return ts;
}

// The two engines are all that is stored; the excluded words, the predefined list and the
// thesaurus speller have to be attached again after loading. With neither engine the form is four
// words, 16 bytes.
int write_thread_speller(FILE* stream, const thread_speller* ts) {
  write_u32(stream, THREAD_SPELLER_TYPE);
  write_u32(stream, 1);
  if (ts->sp != nullptr) {
    write_u32(stream, SPELLER_TYPE);
    if (!write_speller(stream, ts->sp)) return 0;
  } else {
    write_u32(stream, MV_NONE);
  }
  if (ts->csp != nullptr) {
    write_u32(stream, CSPELLER_TYPE);
    if (!write_cspeller(stream, ts->csp)) return 0;
  } else {
    write_u32(stream, MV_NONE);
  }
  return std::ferror(stream) == 0;
}

thread_speller* load_thread_speller(const char* path, int32_t owner) {
  // Memory images are named by their extension only (a name that merely
  // contains it is read by its type code). A mapped thread speller keeps
  // owner -1; its last holder releases it.
  if (has_image_extension_speller(path, ".ss")) return load_mmap_thread_speller(path);
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, type = 0;
  const bool two = sr_read_u32(&r, &first) && sr_read_u32(&r, &type);
  auto known = [](uint32_t t) {
    return t == THREAD_SPELLER_TYPE || t == SPELLER_TYPE || t == CSPELLER_TYPE;
  };
  // Files carry the two-word prefix (tag, type) before the object's own
  // form; a file written without it starts with the object's type.
  long start = 8;
  // The second word is tried as the type first. If it is not a known one, or the file is too short
  // to have it, the first word is tried and the form is taken to begin at byte 0. A form without
  // prefix has its version in second place, which leads to this branch.
  if (!two || !known(type)) {
    if (!known(first)) {
      P_THROWF(MV_ERROR, "Incorrect file type for %s.", path);
      return nullptr;
    }
    type = first;
    start = 0;
  }
  // Both words have been consumed by the probe, so the stream is set back to where the form
  // begins, and the readers meet its type word.
  if (std::fseek(f.get(), start, SEEK_SET) != 0) {
    P_THROWF(MV_ERROR, "Incorrect file type for %s.", path);
    return nullptr;
  }
  thread_speller* ts = nullptr;
  if (type == THREAD_SPELLER_TYPE) {
    ts = read_thread_speller(f.get());
  } else if (type == SPELLER_TYPE) {
    speller* sp = read_speller(f.get());
    // A file with one engine is wrapped in a record whose other engine is null, so callers handle
    // a single type whatever the file held.
    if (sp != nullptr) {
      ts = new_thread_speller(sp, nullptr);
      if (ts == nullptr) free_speller(sp, 0);
    }
  } else {
    cspeller* csp = read_cspeller(f.get());
    if (csp != nullptr) {
      ts = new_thread_speller(nullptr, csp);
      if (ts == nullptr) free_cspeller(csp, 0);
    }
  }
  // Also reached when a reader failed after the type was recognised, so this message can follow
  // one raised by the reader.
  if (ts == nullptr) {
    P_THROWF(MV_ERROR, "Incorrect file type for %s.", path);
    return nullptr;
  }
  // The owner given here is the one to pass to free_thread_speller later.
  ts->owner = owner;
  return ts;
}

speller_check_context* new_speller_check_context() {
  auto* ctx = static_cast<speller_check_context*>(std::calloc(1, sizeof(speller_check_context)));
  if (ctx == nullptr) return nullptr;
  ctx->word_state = new_speller_word_state();
  ctx->word_engine = new_speller_word_engine();
  ctx->matrix = new_edit_matrix(100, 100);
  // The parts are tested together after all three attempts. The record was zeroed, so a part that
  // could not be made is null when the shared release runs.
  if (ctx->word_state == nullptr || ctx->word_engine == nullptr || ctx->matrix == nullptr) {
    free_speller_check_context(ctx, 0);
    return nullptr;
  }
  // The word state works with the context's engine, so word checks and corrections made through
  // one context use the same buffers.
  ctx->word_state->word_engine = ctx->word_engine;
  return ctx;
}

void free_speller_check_context(speller_check_context* ctx, int32_t owner) {
  if (ctx == nullptr || !ref_release_owned(ctx->refcount, ctx->owner, owner)) return;
  free_speller_word_state(ctx->word_state, 0);
  free_speller_word_engine(ctx->word_engine, 0);
  free_edit_matrix(ctx->matrix);
  std::free(ctx);
}

// A count-held wrapper around one check context. If that context cannot be made the wrapper is
// released with check still null, which free_speller_check_context allows.
speller_call_context* new_speller_call_context() {
  auto* cc = static_cast<speller_call_context*>(std::calloc(1, sizeof(speller_call_context)));
  if (cc == nullptr) return nullptr;
  cc->check = new_speller_check_context();
  if (cc->check == nullptr) {
    free_speller_call_context(cc, 0);
    return nullptr;
  }
  return cc;
}

void free_speller_call_context(speller_call_context* cc, int32_t owner) {
  if (cc == nullptr || !ref_release_owned(cc->refcount, cc->owner, owner)) return;
  free_speller_check_context(cc->check, 0);
  std::free(cc);
}

call_sentence::call_sentence(tokenizer_o* t) : s(new_sentence()), tokenizer(t) {}

// s is null when the sentence could not be made, which users of this type must test before
// tokenizing.
call_sentence::~call_sentence() {
  if (s != nullptr) free_sentence(s, tokenizer, 0);
}

uint32_t correct_text_thread_speller(query_spelling* out, const char* text,
                                     const thread_speller* ts, int force,
                                     speller_check_context* ctx) {
  if (out == nullptr || text == nullptr || ts == nullptr || ts->sp == nullptr ||
      ts->sp->tokenizer == nullptr)
    return 0;
  std::string copy(text);
  // Each byte is replaced by exactly one byte, so offsets found in the copy are valid in the
  // caller's text as well. Without an accent table the text is left as it is.
  if (ts->sp->accents != nullptr)
    for (char& c : copy)
      c = static_cast<char>(lower_char_speller(static_cast<unsigned char>(c), ts->sp->accents));
  call_sentence words(ts->sp->tokenizer);
  if (words.s == nullptr) return 0;
  // The tokens and the text passed on must both come from the copy, because the correction step
  // cuts words out of the text by the tokens' byte offsets.
  tokenize_sentence(words.s, copy.c_str(), ts->sp->tokenizer);
  // The minimum length of 2 accepts one-byte tokens unless they are predefined. ctx must not be
  // null here, since the token correction reads its check_digits without a test.
  const uint32_t n =
      correct_tokens_thread_speller(out, words.s, copy.c_str(), ts, 2, 0, force, ctx, nullptr);
  // The query is stored as the caller wrote it, not as the lowered copy, and just when there is
  // something to correct.
  if (n != 0) out->query = text;
  return n;
}

int has_digit_thread_speller(const char* word) {
  for (const char* p = word; *p != 0; ++p)
    if (*p >= '0' && *p <= '9') return 1;
  return 0;
}

// Returns nonzero for an accepted word. The cheap sources come first: the excluded words, csp and
// the fcheck table need no context, so a temporary one is made only when these have not settled
// the matter.
int check_word_thread_speller(const char* word, const thread_speller* ts,
                              speller_check_context* given) {
  if (excluded_word(ts, word)) return 1;
  if (ts->csp != nullptr && check_word_cspeller(word, ts->csp) != 0) return 1;
  const speller* sp = ts->sp;
  if (sp == nullptr || sp->core == nullptr) return 0;
  const accentuated_char* T = sp->accents;
  const std::string w(word);
  const speller_core* core = sp->core;
  const bool all_upper = !w.empty() && is_all_upper_speller(word, T) != 0;
  const bool first_upper =
      !w.empty() && is_upper_char_speller(static_cast<unsigned char>(w[0]), T) != 0;
  // The word is looked up as written, then in one lowered form: "PARIS" is lowered throughout and
  // "Paris" in its first letter.
  if (core->fcheck != nullptr) {
    bool hit = lookup_at_dir_13(word, core->fcheck) != SPELLER_ABSENT;
    if (!hit && all_upper)
      hit = lookup_at_dir_13(lower_word_speller(w, T).c_str(), core->fcheck) != SPELLER_ABSENT;
    else if (!hit && first_upper)
      hit = lookup_at_dir_13(lower_first(w).c_str(), core->fcheck) != SPELLER_ABSENT;
    if (hit) return 1;
  }
  // When the table is marked complete, a miss in it is final apart from Roman numerals. Added
  // words, user dictionaries and accent variants are then not consulted.
  if (core->checking_complete != 0) return is_roman_numeral(word);
  context_guard guard(given);
  speller_check_context* ctx = guard.ctx;
  if (ctx == nullptr) return 0;
  // The spelling as written is tried against each remaining source before any change of case.
  if (exact(w, sp, ctx) != 0 || is_roman_numeral(word) != 0) return 1;
  if (sp->context->uses_ignore != 0 && check_added_words_speller(word, sp) != 0) return 1;
  if (sp->context->uses_user_dic != 0 && check_user_dics_speller(word, sp) != 0) return 1;
  // Exact check, and with user dictionaries their check, of a form.
  auto known = [&](const std::string& form) {
    return exact(form, sp, ctx) != 0 ||
           (sp->context->uses_user_dic != 0 && check_user_dics_speller(form.c_str(), sp) != 0);
  };
  const bool accented = has_accent_accentuated_char(word, T) != 0;
  // A word in capitals may be an ordinary word or a name, so "PARIS" is tried as "paris" and as
  // "Paris". These two forms go to the exact check alone, not to the user dictionaries.
  if (all_upper) {
    if (exact(lower_word_speller(w, T), sp, ctx) != 0 ||
        exact(capitalize_word_speller(w, T), sp, ctx) != 0)
      return 1;
  } else if (first_upper) {
    if (is_upper_ascii(w[0]) && known(lower_first(w))) return 1;
    if (T != nullptr) {
      // For a capitalised word without accents the variant check has the last word, whatever its
      // answer. A word with accents goes on instead and has its first letter lowered by the accent
      // table, which also covers capitals outside ASCII.
      if (!accented) return check_variants_speller_word_engine(word, sp, 1, ctx->word_engine);
      std::string s = w;
      s[0] = static_cast<char>(lower_char_speller(static_cast<unsigned char>(w[0]), T));
      if (known(s)) return 1;
    }
  }
  // Final chance: a word in capitals in any of its accent forms.
  if (T != nullptr && all_upper && !accented)
    return check_variants_speller_word_engine(word, sp, 0, ctx->word_engine);
  return 0;
}

int check_word_unless_digits_thread_speller(const char* word, const thread_speller* ts,
                                            speller_check_context* ctx, int check_digits) {
  // With check_digits at 0 a word such as "b2b" is accepted without being looked up.
  if (check_digits == 0 && has_digit_thread_speller(word) != 0) return 1;
  return check_word_thread_speller(word, ts, ctx);
}

// Returns 1 when no token is found wrong, so a text without tokens passes. The sentence is the
// caller's and is refilled here. Without a tokenizer argument the speller's own is used, and with
// neither the answer is 0.
int check_text_thread_speller(const char* text, const thread_speller* ts, sentence* s,
                              tokenizer_o* tokenizer, uint32_t min_length, int check_digits) {
  tokenizer_o* t =
      tokenizer != nullptr ? tokenizer : (ts->sp != nullptr ? ts->sp->tokenizer : nullptr);
  if (t == nullptr) return 0;
  const uint32_t n = tokenize_sentence(s, text, t);
  for (uint32_t i = 0; i < n; ++i) {
    const char* w = token_text_sentence(s, i);
    if (w == nullptr || *w == 0) continue;
    if (std::strlen(w) < min_length) {
      // A predefined word has a fixed correction, so its presence makes the text wrong even though
      // it is too short for the normal check.
      if (predefined_value(ts, w, nullptr)) return 0;
      continue;
    }
    if (check_digits == 0 && has_digit_thread_speller(w) != 0) continue;
    // No context is passed, so each word that gets as far as the engine check has a temporary one
    // made and freed for it.
    if (check_word_thread_speller(w, ts, nullptr) == 0) return 0;
  }
  return 1;
}

uint32_t suggest_word_thread_speller(std::vector<std::string>* out, std::vector<float>* costs,
                                     const char* word, const thread_speller* ts,
                                     speller_check_context* ctx) {
  out->clear();
  costs->clear();
  // sp is asked first and csp only if that gave nothing, the reverse of the order in
  // correct_tokens_thread_speller. A null ctx leaves sp out altogether.
  if (ts->sp != nullptr && ctx != nullptr) {
    speller_output so;
    const uint32_t n = correct_word_speller_word_state(&so, true, '\n', word, ts->sp, nullptr,
                                                       ctx->word_state, ctx->matrix);
    *out = split_output(so, n);
    // The cost list is cut to the n suggestions taken, so out and costs stay parallel.
    costs->assign(so.costs.begin(), so.costs.begin() + n);
  }
  if (out->empty() && ts->csp != nullptr) {
    std::string c;
    if (correct_word_cspeller(&c, word, ts->csp) > 0 && !c.empty()) {
      out->push_back(c);
      costs->push_back(0.0f);
    }
  }
  return static_cast<uint32_t>(out->size());
}

uint32_t correct_tokens_thread_speller(query_spelling* out, const sentence* s, const char* text,
                                       const thread_speller* ts, uint32_t min_length,
                                       int phrase_mode, int force, speller_check_context* ctx,
                                       query_correction* lattice) {
  const uint32_t n = token_count_sentence(s);
  std::vector<uint8_t> accepted(n, 0);
  // Acceptance is settled for all tokens before any correction is made. Short words and, with
  // check_digits at 0, words with digits are decided before force is looked at, so force does not
  // reach them.
  for (uint32_t k = 0; k < n; ++k) {
    const char* w = token_text_sentence(s, k);
    if (w == nullptr) w = "";
    if (std::strlen(w) < min_length) {
      // A short word is accepted unless the predefined list corrects it: with a minimum of 4,
      // "teh" passes when unlisted and is corrected when the list holds it.
      accepted[k] = predefined_value(ts, w, nullptr) ? 0 : 1;
    } else if (ctx->check_digits == 0 && has_digit_thread_speller(w) != 0) {
      accepted[k] = 1;
    } else if (force != 0) {
      accepted[k] = 0;
    } else if (excluded_word(ts, w) ||
               (ts->csp != nullptr && check_word_cspeller(w, ts->csp) != 0)) {
      accepted[k] = 1;
    } else if (ts->sp == nullptr) {
      // Without sp, a word that neither the excluded words nor csp accepted has nothing else to
      // vouch for it and goes to correction.
      accepted[k] = 0;
    } else {
      accepted[k] = static_cast<uint8_t>(check_word_thread_speller(w, ts, ctx));
    }
  }
  const size_t text_length = std::strlen(text);
  uint32_t made = 0;
  std::vector<std::string> suggestions;
  std::vector<float> costs;
  for (uint32_t k = 0; k < n; ++k) {
    if (accepted[k] != 0) continue;
    const char* w = token_text_sentence(s, k);
    if (w == nullptr) w = "";
    const auto start = static_cast<int32_t>(token_char_start_sentence(s, k));
    const auto end = static_cast<int32_t>(token_char_end_sentence(s, k));
    if (debug_corrections != 0) host_printf(" CORRECTING(%s) ", w);
    std::string value;
    // A listed word takes its suggestions from the list and skips both engines. The value is split
    // at colons, so "the:then" gives two suggestions, each at cost 0, and a value without a colon
    // gives one.
    if (predefined_value(ts, w, &value)) {
      suggestions.clear();
      size_t a = 0;
      while (true) {
        const size_t colon = value.find(':', a);
        suggestions.push_back(value.substr(a, colon == std::string::npos ? colon : colon - a));
        if (colon == std::string::npos) break;
        a = colon + 1;
      }
      costs.assign(suggestions.size(), 0.0f);
      // The token range is half open, k to k + 1, while start and end are byte offsets with the
      // end included.
      add_correction_query_spelling(out, static_cast<int32_t>(k), static_cast<int32_t>(k + 1),
                                    start, end, suggestions, costs);
      ++made;
      continue;
    }
    // The word as it stands in the text, with a period that follows it.
    std::string word;
    // The end offset is inclusive, hence the + 1 in the length. In "approx. ten" the token covers
    // bytes 0 to 5 and byte 6 is a period, so the engines get "approx." and can treat it as an
    // abbreviation. Offsets that do not fit the text fall back to the token's own text.
    if (start >= 0 && end >= start && static_cast<size_t>(end) < text_length) {
      word.assign(text + start, static_cast<size_t>(end - start + 1));
      if (static_cast<size_t>(end) + 1 < text_length && text[end + 1] == '.') word.push_back('.');
    } else {
      word = w;
    }
    suggestions.clear();
    costs.clear();
    if (ts->csp != nullptr) {
      std::string c;
      if (correct_word_cspeller(&c, word.c_str(), ts->csp) > 0 && !c.empty()) {
        // A csp answer has to keep the first byte of the word. One that changes it is dropped,
        // which leaves suggestions empty and lets sp try below.
        if (c[0] != word[0]) {
          if (debug_corrections != 0)
            host_printf(" CORRECTION_REJECTED:(%s->%s) ", word.c_str(), c.c_str());
        } else {
          suggestions.push_back(c);
          costs.push_back(0.0f);
        }
      }
    }
    speller_phrase phrase;
    // sp works only where csp left no suggestion. Its list is then passed with its costs to the
    // phrase check, which receives a place for a confirming phrase only if phrase_mode is set.
    if (suggestions.empty() && ts->sp != nullptr) {
      speller_output so;
      const uint32_t m = correct_word_speller_word_state(&so, true, '\n', word.c_str(), ts->sp,
                                                         nullptr, ctx->word_state, ctx->matrix);
      suggestions = split_output(so, m);
      costs.assign(so.costs.begin(), so.costs.begin() + m);
      confirm_phrases_speller(&suggestions, &costs, phrase_mode != 0 ? &phrase : nullptr, text,
                              static_cast<uint32_t>(start), ts->sp);
    }
    // The bounds are tested because first and last are used as token positions below. A phrase
    // over tokens 1 to 2 is stored as the range 1 to 3, with the bytes from the start of token 1
    // to the end of token 2.
    if (phrase.found && phrase.first <= phrase.last && phrase.last < n) {
      // The confirming phrase replaces the tokens it spans.
      add_correction_query_spelling(
          out, static_cast<int32_t>(phrase.first), static_cast<int32_t>(phrase.last + 1),
          static_cast<int32_t>(token_char_start_sentence(s, phrase.first)),
          static_cast<int32_t>(token_char_end_sentence(s, phrase.last)), {phrase.text}, costs);
      ++made;
    } else if (!suggestions.empty()) {
      add_correction_query_spelling(out, static_cast<int32_t>(k), static_cast<int32_t>(k + 1),
                                    start, end, suggestions, costs);
      // The count covers corrections added to out. A word for which nothing was found goes to the
      // lattice, if there is one, and does not raise it.
      ++made;
    } else if (lattice != nullptr) {
      add_unmatched_word_query_correction(lattice, w, start, end, static_cast<int32_t>(k),
                                          static_cast<int32_t>(k + 1));
    }
  }
  return made;
}

// Tells whether an optional object comes next. An absent one is marked by MV_NONE, which is
// consumed; any other word is the object's own start, so the stream steps back four bytes for its
// reader. *ok is cleared on failure but not set on success, so the caller must start it at 1.
int object_follows_stream(FILE* stream, int* ok) {
  stream_reader r = make_stream_reader(stream);
  uint32_t w = 0;
  if (!sr_read_u32(&r, &w)) {
    *ok = 0;
    return 0;
  }
  if (w == MV_NONE) return 0;
  if (std::fseek(stream, -4, SEEK_CUR) != 0) *ok = 0;
  return *ok;
}

int classifier_text_speller(const classifier* c, const std::string& key, std::string* value) {
  // A missing classifier and an empty key both count as not found. In every case without a match
  // *value keeps what it held.
  if (c == nullptr || key.empty()) return 0;
  d_string* out = new_d_string(64);
  if (out == nullptr) return 0;
  const int found = classify_string(out, key.c_str(), c);
  if (found != 0) value->assign(out->buf, static_cast<size_t>(out->length));
  free_d_string(out);
  return found != 0 ? 1 : 0;
}

std::string resolve_path_speller(const std::string& dir, const std::string& value, char sep) {
  // The directory is put before bare names alone. With "/data" and '/', "words.dic" becomes
  // "/data/words.dic", while "sub/words.dic" is returned as given.
  if (dir.empty() || value.find_first_of("/\\") != std::string::npos) return value;
  return dir + sep + value;
}

int add_excluded_words_thread_speller(thread_speller* ts, const char* path) {
  hash_string* words = build_membership_from_file_hash_string(path);
  if (words == nullptr) return 0;
  // The first list is taken over as it is. Later ones are merged into a new table, and the old
  // table is released once that table exists, so a failed merge leaves the earlier words in force.
  if (ts->excluded == nullptr) {
    ts->excluded = words;
    return 1;
  }
  hash_string* both = concat_hash_strings(ts->excluded, words);
  release_hash_string(words, words->owner);
  if (both == nullptr) return 0;
  release_hash_string(ts->excluded, ts->excluded->owner);
  ts->excluded = both;
  return 1;
}

// Returns -1 when the file does not open, 0 when it cannot be loaded, activated or added to the
// excluded words, and 1 on success. Without sp there is no dictionary to extend, and 1 is returned
// before the path is tried.
int add_user_dic_thread_speller(thread_speller* ts, const char* path) {
  if (ts->sp == nullptr) return 1;
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) return -1;
  const uint32_t pos = load_user_dic_speller(ts->sp, f.get());
  if (pos == MV_NONE || activate_user_dic_speller(ts->sp, pos) == 0) return 0;
  // The same file is read a second time as excluded words. check_word_thread_speller looks at
  // those first, so its words are then accepted even where a complete table would end the check
  // early.
  return add_excluded_words_thread_speller(ts, path);
}
