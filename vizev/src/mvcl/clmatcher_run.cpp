// Class matchers: construction, the stream form, matching over tokenized
// text and the tokenizer kind whose stream ends with the matches.
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "mvcl/classifier.h"
#include "mvcl/clmatcher.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/located_error.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using d_int_own = std::unique_ptr<d_int, free_fn<free_d_int>>;
void release_holder(int_holder* h) { free_int_holder(h, 0); }
void release_matcher(clmatcher* m) { free_clmatcher(m, 0); }
void release_tokenizer(tokenizer_o* t) { free_tokenizer_o(t, 0); }
using holder_own = std::unique_ptr<int_holder, free_fn<release_holder>>;
using matcher_own = std::unique_ptr<clmatcher, free_fn<release_matcher>>;
using tokenizer_own = std::unique_ptr<tokenizer_o, free_fn<release_tokenizer>>;

constexpr uint32_t kTokenizerMarker = TOKENIZER_O_FILE_TYPE;  // 8872393
constexpr uint32_t kSemanticMarker = CASE_SEMANTIC_TYPE;      // 230983

// ---- normalizing and tokenizing ----

// The text through the case semantic's byte table (same length, same byte
// positions), or unchanged when there is no semantic or it has no table.
bool normalize(d_string* out, const char* text, const clmatcher* m) {
  const size_t n = std::strlen(text);
  if (!clear_resize_d_string(out, n + 10)) return false;
  char* b = get_d_string(out);
  if (m->semantic != nullptr && m->semantic->accents != nullptr)
    map_case_chars(b, text, m->semantic->accents);
  else
    std::memcpy(b, text, n + 1);
  set_length_d_string(out, n);
  return true;
}

// A token record of a tokenizer, released through its slot.
class walk_token {
 public:
  explicit walk_token(tokenizer_o* t) : t_(t), k_(t->new_token(t)) {}
  ~walk_token() {
    if (k_ != nullptr) t_->free_token(t_, k_, 0);
  }
  walk_token(const walk_token&) = delete;
  walk_token& operator=(const walk_token&) = delete;
  token* get() const { return k_; }

 private:
  tokenizer_o* t_;
  token* k_;
};

// Tokenizes the normalized text: the byte offsets of token t at 2t and
// 2t + 1 of offsets, the token texts joined into joined. keep_slashes:
// texts kept whole and a "/" only before a token that does not begin with
// one; otherwise every token after the first behind a "/" and the slashes
// inside a token dropped. Returns the number of tokens, or -1 when memory
// ran out.
int64_t tokenize_join(d_string* joined, d_int* offsets, const char* text, const clmatcher* m,
                      bool keep_slashes) {
  clear_d_string(joined);
  tokenizer_o* tk = m->tokenizer;
  walk_token k(tk);
  if (k.get() == nullptr) return -1;
  int64_t n = 0;
  for (int found = tk->first_token(tk, k.get(), text); found;
       found = tk->next_token(tk, k.get(), text), ++n) {
    const token* x = k.get();
    const uint32_t t = static_cast<uint32_t>(n);
    if (!set_d_int(offsets, 2 * t, static_cast<int32_t>(x->char_start)) ||
        !set_d_int(offsets, 2 * t + 1, static_cast<int32_t>(x->char_end)))
      return -1;
    const char* s = x->text != nullptr ? get_d_string(x->text) : "";
    if (keep_slashes) {
      if (n > 0 && s[0] != '/' && !add_char_d_string(joined, '/')) return -1;
      if (!cat_bytes_d_string(joined, s, std::strlen(s))) return -1;
    } else {
      if (n > 0 && !add_char_d_string(joined, '/')) return -1;
      for (; *s; ++s)
        if (*s != '/' && !add_char_d_string(joined, *s)) return -1;
    }
  }
  return n;
}

// Matches over the normalized text; spans mapped to the token offsets.
uint32_t match_normalized(d_int* words, d_int* spans, d_string* infos, const char* normalized,
                          uint32_t type, const clmatcher* m) {
  d_string_own joined(new_d_string(256));
  d_int_own offsets(new_d_int(200));
  holder_own holder(new_int_holder());
  if (!joined || !offsets || !holder) return 0;
  const int64_t n = tokenize_join(joined.get(), offsets.get(), normalized, m, false);
  if (n <= 0) return 0;
  const uint32_t count = classify_match(words, spans, infos, get_d_string(joined.get()), '/',
                                        m->classes, type, 1, holder.get());
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t first = static_cast<uint32_t>(get_d_int(words, 2 * i));
    const uint32_t last = static_cast<uint32_t>(get_d_int(words, 2 * i + 1));
    set_d_int(spans, 2 * i, get_d_int(offsets.get(), 2 * first));
    set_d_int(spans, 2 * i + 1, get_d_int(offsets.get(), 2 * last + 1));
  }
  return count;
}

// ---- stream form ----

// 1 present, 0 absent, -1 refused (raised).
int read_marker(stream_reader* r, uint32_t expected) {
  uint32_t w = 0;
  if (sr_read_u32(r, &w)) {
    if (w == expected) return 1;
    if (w == BIN_ABSENT) return 0;
  }
  P_THROWF(MV_ERROR, "Invalid class matcher member marker (%u).\n", w);
  return -1;
}

int write_body(FILE* f, const clmatcher* m, bool with_tokenizer) {
  const bool v3 = compat_date_allows(CLMATCHER_V3_DATE) != 0;
  if (!v3 && m->tokenizer == nullptr) return 0;
  write_two_u32(f, CLMATCHER_TYPE, v3 ? 3 : 2);
  if (m->classes == nullptr || !write_classifier(f, m->classes)) return 0;
  if (!v3) {
    if (!write_tokenizer_o(m->tokenizer, f)) return 0;
  } else if (with_tokenizer && m->tokenizer != nullptr) {
    write_u32(f, kTokenizerMarker);
    if (!write_tokenizer_o(m->tokenizer, f)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  if (m->semantic != nullptr) {
    write_u32(f, kSemanticMarker);
    if (!write_case_semantic(f, m->semantic)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  return std::ferror(f) ? 0 : 1;
}

// ---- the tokenizer kind ----

// Walk state of a class-matcher token (its kind_data): the inner
// tokenizer's token and the matches found at the end of the plain tokens.
struct match_state {
  token* inner;
  uint32_t count;
  uint32_t current;
  d_int* words;
  d_int* spans;
  uint32_t next_info;  // offset of the next information text
  d_string* infos;
  d_string* work;  // normalized text
};

clmatcher* matcher_of(tokenizer_o* t) { return static_cast<clmatcher*>(t->impl); }

void lower_text(token* k, int flag) {
  if (!flag || k->text == nullptr) return;
  for (char* s = get_d_string(k->text); *s; ++s)
    *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

// Hands out match `current` of the state.
int hand_out_match(token* k, match_state* st, int lower) {
  if (st->current >= st->count) return 0;
  const uint32_t i = st->current++;
  k->char_start = static_cast<uint32_t>(get_d_int(st->spans, 2 * i));
  k->char_end = static_cast<uint32_t>(get_d_int(st->spans, 2 * i + 1));
  k->word_start = static_cast<uint32_t>(get_d_int(st->words, 2 * i));
  k->word_end = static_cast<uint32_t>(get_d_int(st->words, 2 * i + 1));
  k->kind_state = 3;
  const char* info = get_d_string(st->infos) + st->next_info;
  const size_t len = std::strlen(info);
  st->next_info += static_cast<uint32_t>(len + 1);
  if (k->text == nullptr || !copy_d_string(k->text, info)) return 0;
  lower_text(k, lower);
  return 1;
}

// A plain token of the inner tokenizer copied out (state 2).
void take_inner(token* k, const match_state* st, int lower) {
  copy_token(k, st->inner);
  k->kind_state = 2;
  lower_text(k, lower);
}

int first_slot(tokenizer_o* t, token* k, const char* text) {
  clmatcher* m = matcher_of(t);
  auto* st = static_cast<match_state*>(k->kind_data);
  if (m == nullptr || m->tokenizer == nullptr || st == nullptr) return 0;
  st->count = st->current = st->next_info = 0;
  if (!m->tokenizer->first_token(m->tokenizer, st->inner, text)) return 0;
  take_inner(k, st, static_cast<int>(m->lower_case));
  return 1;
}

int next_slot(tokenizer_o* t, token* k, const char* text) {
  clmatcher* m = matcher_of(t);
  auto* st = static_cast<match_state*>(k->kind_data);
  if (m == nullptr || m->tokenizer == nullptr || st == nullptr) return 0;
  const int lower = static_cast<int>(m->lower_case);
  if (k->kind_state == 2) {
    if (m->tokenizer->next_token(m->tokenizer, st->inner, text)) {
      take_inner(k, st, lower);
      return 1;
    }
    st->count = match_clmatcher(st->words, st->spans, st->infos, text, 1, m);
    st->current = st->next_info = 0;
    return hand_out_match(k, st, lower);
  }
  if (k->kind_state == 3) return hand_out_match(k, st, lower);
  return 0;
}

void free_state(match_state* st, tokenizer_o* inner_kind) {
  if (st == nullptr) return;
  if (st->inner != nullptr) {
    if (inner_kind != nullptr)
      inner_kind->free_token(inner_kind, st->inner, 0);
    else
      free_token(st->inner, 0);
  }
  free_d_int(st->words);
  free_d_int(st->spans);
  free_d_string(st->infos);
  free_d_string(st->work);
  mem_free(st);
}

token* new_token_slot(tokenizer_o* t) {
  clmatcher* m = matcher_of(t);
  token* k = new_token();
  if (k == nullptr) return nullptr;
  auto* st = static_cast<match_state*>(mem_calloc(sizeof(match_state)));
  if (st == nullptr) {
    free_token(k, 0);
    return nullptr;
  }
  tokenizer_o* inner_kind = m != nullptr ? m->tokenizer : nullptr;
  st->inner = inner_kind != nullptr ? inner_kind->new_token(inner_kind) : new_token();
  st->words = new_d_int(20);
  st->spans = new_d_int(20);
  st->infos = new_d_string(100);
  st->work = new_d_string(100);
  if (!st->inner || !st->words || !st->spans || !st->infos || !st->work) {
    free_state(st, inner_kind);
    free_token(k, 0);
    return nullptr;
  }
  k->kind_data = st;
  return k;
}

void free_token_slot(tokenizer_o* t, token* k, int32_t owner) {
  if (k == nullptr) return;
  if (k->refcount < 2 && k->kind_data != nullptr) {
    clmatcher* m = matcher_of(t);
    free_state(static_cast<match_state*>(k->kind_data), m != nullptr ? m->tokenizer : nullptr);
    k->kind_data = nullptr;
  }
  free_token(k, owner);
}

int write_slot(tokenizer_o* t, FILE* f) {
  return write_kind_code_tokenizer_o(f, CLMATCHER_TOKENIZER_KIND) && matcher_of(t) != nullptr &&
         write_clmatcher(f, matcher_of(t)) && flush_checked_file(f);
}

int read_slot(tokenizer_o* t, FILE* f) {
  t->kind = CLMATCHER_TOKENIZER_KIND;
  clmatcher* m = read_clmatcher(f);
  if (m == nullptr) return 0;
  free_clmatcher(matcher_of(t), 0);
  ++m->refcount;
  t->impl = m;
  return 1;
}

void free_slot(tokenizer_o* t, int32_t owner) {
  release_tokenizer_o_default(
      t, owner, [](void* impl, int32_t o) { free_clmatcher(static_cast<clmatcher*>(impl), o); });
}

int status_slot(tokenizer_o*) { return 1; }

constexpr tokenizer_slots kSlots = {
    .first_token = first_slot,
    .next_token = next_slot,
    .write = write_slot,
    .read = read_slot,
    .check = status_slot,
    .free = free_slot,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
};

tokenizer_o* new_empty_clmatcher_tokenizer(plmr* pool) {
  return new_tokenizer_o_with_slots(pool, CLMATCHER_TOKENIZER_KIND, nullptr, kSlots);
}

constexpr tokenizer_kind_entry kEntry = {CLMATCHER_TOKENIZER_KIND,
                                         "class-matcher tokenizer",
                                         new_empty_clmatcher_tokenizer,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};

// The kind lives in this library: it joins the registry on first use, so
// readers that find kinds by code (cascades) read it too.
void register_kind() {
  static std::once_flag once;
  std::call_once(once, [] { register_tokenizer_kind(&kEntry); });
}

}  // namespace

clmatcher* new_clmatcher(tokenizer_o* tokenizer, classifier* classes, case_semantic* semantic) {
  auto* m = static_cast<clmatcher*>(mem_calloc(sizeof(clmatcher)));
  if (m == nullptr) return nullptr;
  m->classes = classes;
  m->tokenizer = tokenizer;
  m->semantic = semantic;
  if (classes) ++classes->refcount;
  if (tokenizer) incref_tokenizer_o(tokenizer);
  if (semantic) ++semantic->refcount;
  return m;
}

void free_clmatcher(clmatcher* m, int32_t owner) {
  if (m == nullptr || m->owner == -1 || m->owner != owner) return;
  if (m->refcount > 1) {
    --m->refcount;
    return;
  }
  free_classifier(m->classes, owner);
  free_tokenizer_o(m->tokenizer, owner);
  free_case_semantic(m->semantic, owner);
  mem_free(m);
}

clmatcher* read_clmatcher(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != CLMATCHER_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version < 1 || version > 3) {
    P_THROWF(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  matcher_own guard(new_clmatcher(nullptr, nullptr, nullptr));
  clmatcher* m = guard.get();
  if (m == nullptr) return nullptr;
  if (!(m->classes = read_classifier(f))) return nullptr;
  ++m->classes->refcount;
  int present = 1;
  if (version == 3) {
    stream_reader mr = make_stream_reader(f);
    present = read_marker(&mr, kTokenizerMarker);
    if (present < 0) return nullptr;
  }
  if (present) {
    if (!(m->tokenizer = read_tokenizer_o(f))) return nullptr;
    incref_tokenizer_o(m->tokenizer);
  }
  if (version >= 2) {
    stream_reader mr = make_stream_reader(f);
    present = read_marker(&mr, kSemanticMarker);
    if (present < 0) return nullptr;
    if (present) {
      if (!(m->semantic = read_case_semantic(f))) return nullptr;
      ++m->semantic->refcount;
    }
  }
  return guard.release();
}

int write_clmatcher(FILE* f, const clmatcher* m) { return write_body(f, m, true); }

int write_clmatcher_without_tokenizer(FILE* f, const clmatcher* m) {
  return write_body(f, m, false);
}

int save_clmatcher(const char* path, const clmatcher* m) {
  checked_save save(path);
  if (save.stream() == nullptr) return 0;
  write_two_u32(save.stream(), 1, CLMATCHER_TYPE);
  if (!write_clmatcher(save.stream(), m)) return 0;
  return save.commit();
}

clmatcher* load_clmatcher(const char* path) {
  file_own f =
      open_typed_file(path, CLMATCHER_TYPE, "Unable to open %s.", "Unknwon file type n %s.");
  return f ? read_clmatcher(f.get()) : nullptr;
}

uint32_t match_clmatcher(d_int* words, d_int* spans, d_string* infos, const char* text,
                         uint32_t match_type, const clmatcher* m) {
  if (m->tokenizer == nullptr || m->classes == nullptr) return 0;
  d_string_own work(new_d_string(std::strlen(text) + 10));
  if (!work || !normalize(work.get(), text, m)) return 0;
  return match_normalized(words, spans, infos, get_d_string(work.get()), match_type, m);
}

uint32_t classify_clmatcher(d_string* out, const char* text, const clmatcher* m, char separator) {
  if (m->tokenizer == nullptr || m->classes == nullptr) return 0;
  d_string_own work(new_d_string(std::strlen(text) + 10));
  d_string_own joined(new_d_string(256));
  d_int_own offsets(new_d_int(200));
  if (!work || !joined || !offsets || !normalize(work.get(), text, m)) return 0;
  if (tokenize_join(joined.get(), offsets.get(), get_d_string(work.get()), m, true) <= 0) return 0;
  if (!classify_string(out, get_d_string(joined.get()), m->classes)) return 0;
  char* s = get_d_string(out);
  if (*s == '\0') return 0;
  uint32_t parts = 1;
  for (; *s; ++s)
    if (*s == separator) {
      *s = '\0';
      ++parts;
    }
  return parts;
}

void print_matches_clmatcher(FILE* out, FILE* in, const clmatcher* m, int mode) {
  if (m->tokenizer == nullptr || m->classes == nullptr) return;
  d_string_own line(new_d_string(1024));
  d_string_own work(new_d_string(1024));
  d_string_own infos(new_d_string(256));
  d_string_own piece(new_d_string(256));
  d_int_own words(new_d_int(20));
  d_int_own spans(new_d_int(20));
  if (!line || !work || !infos || !piece || !words || !spans) return;
  int c;
  for (;;) {
    clear_d_string(line.get());
    bool any = false;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
      any = true;
      if (!add_char_d_string(line.get(), static_cast<char>(c))) return;
    }
    if (!any && c == EOF) break;
    const char* text = get_d_string(line.get());
    if (normalize(work.get(), text, m)) {
      const uint32_t n =
          match_normalized(words.get(), spans.get(), infos.get(), get_d_string(work.get()), 1, m);
      const char* info = get_d_string(infos.get());
      for (uint32_t i = 0; i < n; ++i) {
        const auto a = static_cast<uint64_t>(get_d_int(spans.get(), 2 * i));
        const auto b = static_cast<uint64_t>(get_d_int(spans.get(), 2 * i + 1));
        if (!substring_d_string(piece.get(), text, a, b)) clear_d_string(piece.get());
        if (mode == 2)
          std::fprintf(out, "/%s/ [%s]; %s\n", text, get_d_string(piece.get()), info);
        else if (mode == 1)
          std::fprintf(out, "[%s]; %s\n", get_d_string(piece.get()), info);
        else
          std::fprintf(out, "[%s];\n", get_d_string(piece.get()));
        info += std::strlen(info) + 1;
      }
    }
    if (c == EOF) break;
  }
}

tokenizer_o* new_clmatcher_tokenizer_o() {
  register_kind();
  return new_empty_clmatcher_tokenizer(nullptr);
}

tokenizer_o* tokenizer_o_from_clmatcher(clmatcher* m) {
  tokenizer_o* t = new_clmatcher_tokenizer_o();
  if (t == nullptr) return nullptr;
  t->impl = m;
  if (m->owner == 0) ++m->refcount;
  m->lower_case = 1;
  return t;
}

tokenizer_o* read_tokenizer_o_of_kind(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t kind = 0;
  if (!sr_read_u32(&r, &kind) || (kind != GRAM_TOKENIZER_KIND && kind != CHARSET_TKIZE_KIND &&
                                  kind != CLMATCHER_TOKENIZER_KIND)) {
    raise_located(MV_ERROR, "tokenizer_o_2", 62, "read_tokenizer_o", "Unknown tokenizer type.\n");
    return nullptr;
  }
  if (kind != CLMATCHER_TOKENIZER_KIND) return read_kind_tokenizer_o(f, kind);
  tokenizer_o* t = new_clmatcher_tokenizer_o();
  if (t == nullptr) return nullptr;
  tokenizer_own guard(t);
  if (!t->read(t, f)) return nullptr;
  return guard.release();
}
