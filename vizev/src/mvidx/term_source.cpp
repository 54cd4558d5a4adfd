// Document-info state, token records and the term source with its bigram
// terms.
#include "mvidx/term_source.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "mvidx/index_search.h"
#include "mvidx/search_detail.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

std::atomic<tokenizer_o*> g_bigram_tokenizer{nullptr};
std::once_flag g_bigram_tokenizer_once;

// ASCII letters and digits and the Latin-1 letters; kept to the end of the
// process.
tokenizer_o* bigram_tokenizer() {
  // Runs once per process; if the tokenizer cannot be made, null is stored and later calls get
  // null without another attempt.
  std::call_once(g_bigram_tokenizer_once, [] {
    const std::string classes = std::string("[A-Za-z0-9") + mvidx_detail::kLatin1Letters + "]";
    tokenizer_o* tk = wrap_charset_tkize(new_charset_table(classes.c_str()));
    // The extra reference is never given back here, which keeps the shared tokenizer alive.
    if (tk) incref_tokenizer_o(tk);
    g_bigram_tokenizer.store(tk, std::memory_order_release);
  });
  return g_bigram_tokenizer.load(std::memory_order_acquire);
}

// Compares only the first four bytes, so longer words that begin with them count as well.
bool is_xybt(const char* text) { return text && std::strncmp(text, "xybt", 4) == 0; }

// Part 0 is the body and a nonzero part the title. The first and next calls both fetch the text
// through here, so the part and the text must stay unchanged during a walk.
const std::string& text_of(const doc_info_state* s) { return s->part ? s->title : s->text; }

token_record* give_token(doc_info_state* s, token_record* r) {
  fill_token_record(r, s->tok);
  r->doc_index = static_cast<int32_t>(s->document);
  return r;
}

}  // namespace

// ---- document-info state ----

doc_info_state* new_doc_info_state(tokenizer_o* tokenizer) {
  // The state holds its own reference to the tokenizer and one token made by it. With a null
  // tokenizer both stay unset, and the walk functions test for that.
  doc_info_state* s = new doc_info_state;
  if (tokenizer) {
    incref_tokenizer_o(tokenizer);
    s->tokenizer = tokenizer;
    s->tok = new_token_tokenizer_o(tokenizer);
  }
  return s;
}

void free_doc_info_state(doc_info_state* s, int32_t owner) {
  // Goes on only when the release reports that the state is to be destroyed; otherwise its members
  // must stay usable for the other holders.
  if (s == nullptr || !ref_release_owned(s->refcount, s->owner, owner)) return;
  if (s->tokenizer) {
    // The token has to go first, because freeing it needs the tokenizer.
    if (s->tok) free_token_tokenizer_o(s->tokenizer, s->tok, 0);
    free_tokenizer_o(s->tokenizer, owner);
  }
  delete s;
}

// Rebuilds info from scratch, while the title and date change only when this call supplies them.
void set_info_doc_info_state(doc_info_state* s, uint32_t n, const char* const* names,
                             const char* const* values) {
  s->info.clear();
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = names[i] ? names[i] : "";
    const char* value = values[i] ? values[i] : "";
    // Takes the leading digits only: "123x" gives 123, and a value without leading digits gives 0.
    // The date goes into its own field and is left out of info.
    if (std::strcmp(name, "PDATE") == 0) {
      uint32_t date = 0;
      for (const char* c = value; std::isdigit(static_cast<unsigned char>(*c)); ++c)
        date = date * 10 + static_cast<uint32_t>(*c - '0');
      s->date = date;
      continue;
    }
    std::string v(value);
    // Limits each value in info to 170 bytes; the title below is taken from the uncut value.
    if (v.size() >= 171) v.resize(170);
    s->info += "\n";
    s->info += name;
    s->info += ":";
    s->info += v;
    if (std::strcmp(name, "TITLE") == 0 && *value) s->title = value;
  }
}

uint32_t append_text_doc_info_state(doc_info_state* s, const char* line) {
  // A null line still adds its newline. The returned length includes it: "abc" appended to an
  // empty text gives 4.
  s->text += line ? line : "";
  s->text += '\n';
  s->has_text = 1;
  return static_cast<uint32_t>(s->text.size());
}

void clear_text_doc_info_state(doc_info_state* s) { s->text.clear(); }

// ---- token records ----

void fill_token_record(token_record* r, const token* t) {
  const char* text = get_text_token(t);
  r->text = text ? text : "";
  r->text_length = static_cast<int32_t>(r->text.size());
  r->char_start = static_cast<int32_t>(get_char_start_token(t));
  r->word_start = static_cast<int32_t>(get_word_start_token(t));
  r->word_end = static_cast<int32_t>(get_word_end_token(t));
  // word_end is inclusive, so words 3 to 5 have length 3; a virtual token occupies no words and
  // gets 0.
  r->word_length = get_virtual_token(t) ? 0 : r->word_end - r->word_start + 1;
  r->xybt = is_xybt(text) ? 1 : 0;
}

void collect_bigram_codes(std::vector<uint32_t>* codes, const char* text) {
  codes->clear();
  tokenizer_o* tk = bigram_tokenizer();
  if (tk == nullptr || text == nullptr) return;
  token* t = new_token_tokenizer_o(tk);
  if (t == nullptr) return;
  std::string prev, pair;
  bool have_prev = false;
  for (int ok = first_token_tokenizer_o(tk, t, text); ok;
       ok = next_token_tokenizer_o(tk, t, text)) {
    const char* w = get_text_token(t);
    // Skipped without resetting prev, so the words on either side of such a token are paired with
    // each other.
    if (w == nullptr || is_xybt(w)) continue;
    if (have_prev) {
      // "a b c" yields the codes of "a b" and "b c"; a text with a single word yields none.
      pair = prev;
      pair += ' ';
      pair += w;
      codes->push_back(bigram_code(pair.c_str()));
    }
    prev = w;
    have_prev = true;
  }
  free_token_tokenizer_o(tk, t, 0);
}

// ---- term source ----

term_source* new_term_source(doc_info_state* state) {
  // Takes over the caller's reference to the state without adding one; free_term_source gives it
  // back.
  term_source* s = new term_source;
  s->state = state;
  return s;
}

void free_term_source(term_source* source) {
  if (source == nullptr) return;
  if (source->refcount > 1) {
    --source->refcount;
    return;
  }
  // Passes the state's own owner, so the owner comparison in the release cannot refuse it.
  free_doc_info_state(source->state, source->state ? source->state->owner : 0);
  delete source;
}

token_record* first_term_source(term_source* source, token_record* r) {
  doc_info_state* s = source->state;
  if (s == nullptr) return nullptr;
  const std::string& text = text_of(s);
  // Codes are gathered before the walk starts, with a separate tokenizer and token, so the state's
  // own token is not disturbed.
  if (s->bigrams) collect_bigram_codes(&s->codes, text.c_str());
  s->given = 0;
  s->bigram_phase = 0;
  if (s->tokenizer == nullptr || s->tok == nullptr ||
      !first_token_tokenizer_o(s->tokenizer, s->tok, text.c_str()))
    return nullptr;
  return give_token(s, r);
}

token_record* next_term_source(term_source* source, token_record* r) {
  doc_info_state* s = source->state;
  if (s == nullptr) return nullptr;
  if (!s->bigram_phase) {
    // Ordinary tokens come first; when they run out, the phase flag switches for good and later
    // calls hand out only bigram codes, until first_term_source resets it.
    if (s->tokenizer && s->tok && next_token_tokenizer_o(s->tokenizer, s->tok, text_of(s).c_str()))
      return give_token(s, r);
    if (!s->bigrams) return nullptr;
    s->bigram_phase = 1;
    s->given = 0;
  }
  if (s->given >= s->codes.size()) return nullptr;
  // The code is written as a signed number, so 4294967295 becomes "__c-1". The position fields of
  // r are not set here and keep what the record held before.
  r->text = "__c" + std::to_string(static_cast<int32_t>(s->codes[s->given++]));
  r->text_length = static_cast<int32_t>(r->text.size());
  r->doc_index = static_cast<int32_t>(s->document);
  r->xybt = 0;
  return r;
}

const std::string& document_text_term_source(const term_source* source) {
  // Static, so the returned reference stays valid after the call.
  static const std::string empty;
  return source->state ? text_of(source->state) : empty;
}
int32_t part_term_source(const term_source* source) {
  return source->state ? source->state->part : 0;
}
uint32_t document_term_source(const term_source* source) {
  return source->state ? source->state->document : 0;
}
uint32_t index_document_term_source(const term_source* source) {
  // Gives each document two neighbouring numbers: document 5 is 10 for part 0 and 11 for part 1.
  return 2 * document_term_source(source) + static_cast<uint32_t>(part_term_source(source));
}
uint32_t date_term_source(const term_source* source) {
  return source->state ? source->state->date : 100000000;
}
const std::string& info_term_source(const term_source* source) {
  static const std::string empty;
  return source->state ? source->state->info : empty;
}
