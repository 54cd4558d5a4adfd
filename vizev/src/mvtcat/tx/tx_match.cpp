// The pattern matcher's run over one text: renderings of the text, the
// merged classifier and regular-expression runs, resolution and collection.
#include "mvtcat/tx/tx_match.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "mvcjk/tokenizer_set.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_alph.h"
#include "mvdt/hash_string.h"
#include "mvdt/object_pool_set.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catrun/mcat_document.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/cpset/token_lattice.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

constexpr uint32_t kNoToken = 4294967295u;

// Scratch containers borrowed from the work context's pools for one run.
class scratch {
 public:
  explicit scratch(ling_work_context* w) : pools_(w->pools) {}
  ~scratch() {
    for (uint32_t i = 0; i < strings_n_; ++i) pool_set_release_d_string(pools_, strings_[i]);
    for (uint32_t i = 0; i < ints_n_; ++i) pool_set_release_d_int(pools_, ints_[i]);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  // Null when the pool is empty or the scratch holds kMax of the kind.
  d_string* string() {
    if (strings_n_ == kMax) return nullptr;
    d_string* s = pool_set_get_d_string(pools_);
    if (s != nullptr) {
      clear_d_string(s);
      strings_[strings_n_++] = s;
    }
    return s;
  }
  d_int* ints() {
    if (ints_n_ == kMax) return nullptr;
    d_int* a = pool_set_get_d_int(pools_);
    if (a != nullptr) ints_[ints_n_++] = a;
    return a;
  }

 private:
  static constexpr uint32_t kMax = 16;
  object_pool_set* pools_;
  d_string* strings_[kMax] = {};
  d_int* ints_[kMax] = {};
  uint32_t strings_n_ = 0, ints_n_ = 0;
};

// Case mapping of a text by the pattern data's case handling: the case
// semantic's byte table, else the UTF-8 case mapping, else lower case.
void map_case(d_string* out, const char* text, const tx_data* d) {
  if (d->case_semantic_ != nullptr && d->case_semantic_->accents != nullptr)
    map_case_bytes(out, text, d->case_semantic_->accents);
  else if (d->case_mapping_ != nullptr)
    map_utf8_case_mapping(out, text, d->case_mapping_);
  else
    lower_case_bytes(out, text);
}

// The symbols the lattice starts from: the lexical syntax's, else those of
// the first level automaton.
alph_o* lattice_symbols(const tx_data* d) {
  if (d->lex_syntax != nullptr) return d->lex_syntax->getAlph(d->lex_syntax, 0);
  for (uint32_t l = 0; l < d->nb_levels; ++l)
    if (d->level_fsos[l] != nullptr) return d->level_fsos[l]->getAlph(d->level_fsos[l], 0);
  return nullptr;
}

bool has_grammar(const tx_data* d) {
  if (d->level_fsos == nullptr) return false;
  for (uint32_t l = 0; l < d->nb_levels; ++l)
    if (d->level_fsos[l] != nullptr) return true;
  return false;
}

void push_record(d_int* matches, uint32_t* count, uint32_t s, uint32_t e, uint32_t pattern) {
  const uint32_t at = 5 * *count;
  set_d_int(matches, at + 4, static_cast<int32_t>(*count));  // grows once
  set_d_int(matches, at, static_cast<int32_t>(s));
  set_d_int(matches, at + 1, static_cast<int32_t>(e));
  set_d_int(matches, at + 2, static_cast<int32_t>(pattern));
  set_d_int(matches, at + 3, 1);
  ++*count;
}

// Appends text[0..n) and a zero byte to the pool; entry `index` of the
// offsets gets its start.
void push_string(d_string* pool, d_int* offsets, uint32_t index, const char* text, size_t n) {
  set_d_int(offsets, index, static_cast<int32_t>(pool->length));
  cat_bytes_d_string(pool, text, n);
  add_char_d_string(pool, 0);
  set_d_int(offsets, index + 1, static_cast<int32_t>(pool->length));
}

// The pattern id of an entry, or 100000000: kind 1 decimal numbers below
// the pattern count, kind 2 names of pattern_ids.
uint32_t entry_id(const char* p, size_t n, uint32_t kind, const tx_data* d) {
  if (kind == 1) {
    if (n == 0 || n > 9) return MV_NONE;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(p[i]))) return MV_NONE;
      v = v * 10 + static_cast<uint32_t>(p[i] - '0');
    }
    return v < d->nb_patterns ? v : MV_NONE;
  }
  if (kind == 2 && d->pattern_ids != nullptr) {
    char name[256];
    if (n >= sizeof name) return MV_NONE;
    std::memcpy(name, p, n);
    name[n] = 0;
    const uint32_t v = find_hash_string(name, d->pattern_ids);
    return v < d->nb_patterns ? v : MV_NONE;
  }
  return MV_NONE;
}

// Parses one information list (entries separated by ",") and calls
// make(id, info, info_length) for each entry that makes a record.
template <class Make>
void parse_entries(const char* list, uint32_t kind, bool cond_has_meaning,
                   const hash_string* conditions, const tx_data* d, ling_work_context* w,
                   Make make) {
  const char* p = list;
  while (*p != 0) {
    const size_t len = std::strcspn(p, ",");
    const char* end = p + len;
    const char* colon = static_cast<const char*>(std::memchr(p, ':', len));
    const size_t id_len = colon != nullptr ? static_cast<size_t>(colon - p) : len;
    const uint32_t id = entry_id(p, id_len, kind, d);
    if (id != MV_NONE) {
      if (colon == nullptr) {
        make(id, end, size_t{0});
      } else {
        const char* info = colon + 1;
        const auto rest = static_cast<size_t>(end - info);
        const bool op1 = rest >= 8 && std::strncmp(info, "__MVOP1:", 8) == 0;
        const bool op2 = rest >= 8 && std::strncmp(info, "__MVOP2:", 8) == 0;
        if (op1 || op2) {
          const char* name = info + 8;
          const char* name_end =
              static_cast<const char*>(std::memchr(name, ':', static_cast<size_t>(end - name)));
          if (name_end != nullptr) {
            char cond[256];
            const auto n = static_cast<size_t>(name_end - name);
            bool present = false;
            if (conditions != nullptr && n < sizeof cond) {
              std::memcpy(cond, name, n);
              cond[n] = 0;
              present = find_hash_string(cond, conditions) != MV_NONE;
            }
            if (present == op1) make(id, name_end + 1, static_cast<size_t>(end - name_end - 1));
          }
          // An operator entry without its closing ":" is malformed: skipped.
        } else {
          if (cond_has_meaning && rest >= 7 && std::strncmp(info, "__COND:", 7) == 0)
            w->condition_flag = 1;
          make(id, info, rest);
        }
      }
    }
    p = *end == ',' ? end + 1 : end;
  }
}

}  // namespace

void select_tokenizer_tx_data(mcat_work* list, const tx_data* d) {
  tokenizer_o* t = nullptr;
  if (d->utf8_tokenizer != nullptr && d->htagger_ != nullptr && d->htagger_->rules != nullptr)
    t = d->htagger_->rules->word_tokenizer;
  else if (d->tokenizer != nullptr)
    t = d->tokenizer;
  else if (d->wtagger_ != nullptr)
    t = tokenizer_wtagger(d->wtagger_);
  else if (d->htagger_ != nullptr && d->htagger_->rules != nullptr)
    t = d->htagger_->rules->word_tokenizer;
  else if (d->hntagger_ != nullptr)
    t = d->hntagger_->word_tokenizer;
  else if (d->tokenizer_set_ != nullptr && d->tokenizer_set_->tagger != nullptr)
    t = d->tokenizer_set_->tagger->rules != nullptr
            ? d->tokenizer_set_->tagger->rules->word_tokenizer
            : d->tokenizer_set_->tagger->tokenizer;
  if (t != nullptr) list->tokenizer = t;
}

int segment_text_u_tokenizer(d_string* out, d_int* positions, const char* text, int32_t encoding,
                             u_tokenizer_o* segmenter, const chmap* map) {
  clear_d_string(out);
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  std::unique_ptr<d_ustring, void (*)(d_ustring*)> units(new_d_ustring(100), free_d_ustring),
      word(new_d_ustring(100), free_d_ustring);
  std::unique_ptr<d_int, void (*)(d_int*)> unit_bytes(new_d_int(100), free_d_int);
  std::unique_ptr<d_string, void (*)(d_string*)> back(new_d_string(100), free_d_string);
  if (units == nullptr || word == nullptr || unit_bytes == nullptr || back == nullptr) return 0;
  // Byte offsets of the units for UTF-8 text, so that matches in the
  // rewritten text map back to the text.
  const bool utf8 = encoding == ENCODING_UTF8;
  const int converted =
      utf8 ? touni_map_chmap(units.get(), unit_bytes.get(), text, length, encoding, map)
           : to_utf16_chmap(units.get(), text, length, encoding, map);
  if (!converted) return 0;
  if (!utf8) positions = nullptr;
  const uint16_t* u = get_d_ustring(units.get());
  const uint32_t count = units->length;
  uint32_t n = 0;  // positions given
  u_tokenizer_state* st = new_state_u_tokenizer_o(segmenter);
  if (st == nullptr) return 0;
  for (u_tokenizer_state* at = first_token_u_tokenizer_o(segmenter, st, u); at != nullptr;
       at = next_token_u_tokenizer_o(segmenter, st, u)) {
    if (st->start > st->end || st->end >= count) continue;
    set_units_d_ustring(word.get(), u + st->start, st->end - st->start + 1);
    clear_d_string(back.get());
    if (!from_utf16_chmap(back.get(), get_d_ustring(word.get()), encoding, map)) continue;
    cat_bytes_d_string(out, back->buf, back->length);
    add_char_d_string(out, ' ');
    if (positions == nullptr) continue;
    // The word's bytes are those of its source units, in order.
    const int32_t first = get_d_int(unit_bytes.get(), st->start);
    const int32_t after = get_d_int(unit_bytes.get(), st->end + 1);
    for (uint32_t b = 0; b < back->length; ++b)
      set_d_int(positions, n++, std::min(first + static_cast<int32_t>(b), after - 1));
    set_d_int(positions, n++, after - 1);
  }
  free_state_u_tokenizer_o(segmenter, st, 0);
  if (positions != nullptr) set_d_int(positions, n, static_cast<int32_t>(length));
  return 1;
}

const char* get_input_str_with_encoding(d_string* out, d_int* positions, int32_t* internal,
                                        const tx_data* d, const tx_context* ctx, const char* text) {
  if (d->utf8_tokenizer != nullptr) {
    segment_text_u_tokenizer(out, positions, text, ctx->encoding, d->utf8_tokenizer,
                             d->character_map);
    return out->buf;
  }
  if (d->htagger_ != nullptr)
    *internal = static_cast<int32_t>(get_encoding_htagger(d->htagger_));
  else if (d->hntagger_ != nullptr)
    *internal = static_cast<int32_t>(get_encoding_hntagger(d->hntagger_));
  if (*internal == 0 || *internal == ctx->encoding) return text;
  if (d->character_map == nullptr) {
    P_THROWF(MV_ERROR,
             "Internal encoding (%s) not same as encoding set (%s). Include chmap.bin while "
             "building concepts.\n",
             encoding_name(*internal), encoding_name(ctx->encoding));
    return text;
  }
  map_map_chmap_with_pos(out, positions, nullptr, text, *internal, ctx->encoding, d->character_map,
                         nullptr, nullptr);
  return out->buf;
}

namespace {

// The joined token text and its maps, made token by token.
struct token_joiner {
  d_string* joined;
  d_int* raw_map;
  d_int* joined_map;
  d_int* token_spans;
  uint32_t length;  // of the text the raw map covers
  uint32_t n = 0, raw_next = 0, joined_next = 0;

  void add(const char* word, uint32_t first, uint32_t last) {
    if (n != 0) add_char_d_string(joined, '/');
    for (const char* c = word; *c != 0; ++c) {
      if (*c == '/')
        cat_bytes_d_string(joined, " s", 2);
      else
        add_char_d_string(joined, *c);
    }
    last = std::max(last, first);
    if (token_spans != nullptr) {
      set_d_int(token_spans, 2 * n, static_cast<int32_t>(first));
      set_d_int(token_spans, 2 * n + 1, static_cast<int32_t>(last));
    }
    if (raw_map != nullptr) {
      for (; raw_next < first && raw_next < length; ++raw_next)
        set_d_int(raw_map, raw_next, static_cast<int32_t>(n == 0 ? kNoToken : n - 1));
      for (; raw_next <= last && raw_next < length; ++raw_next)
        set_d_int(raw_map, raw_next, static_cast<int32_t>(n));
    }
    if (joined_map != nullptr) {
      // The token's bytes and the position right after them (its "/").
      for (; joined_next <= joined->length; ++joined_next)
        set_d_int(joined_map, joined_next, static_cast<int32_t>(n));
    }
    ++n;
  }

  uint32_t finish() {
    if (raw_map != nullptr)
      for (; raw_next < length; ++raw_next)
        set_d_int(raw_map, raw_next, static_cast<int32_t>(n == 0 ? kNoToken : n - 1));
    return n;
  }
};

uint32_t tokenize_with(token* t, d_string* joined, d_int* raw_map, d_int* joined_map,
                       d_int* token_spans, const char* text, tokenizer_o* tokenizer) {
  clear_d_string(joined);
  token_joiner j{joined, raw_map, joined_map, token_spans,
                 static_cast<uint32_t>(std::strlen(text))};
  for (int more = first_token_tokenizer_o(tokenizer, t, text); more != 0;
       more = next_token_tokenizer_o(tokenizer, t, text))
    j.add(t->text != nullptr ? t->text->buf : "", t->char_start, t->char_end);
  return j.finish();
}

// The same from the tokens of a sentence (byte offsets in text).
uint32_t join_sentence_tokens(const sentence* tokens, d_string* joined, d_int* raw_map,
                              d_int* joined_map, d_int* token_spans, const char* text) {
  clear_d_string(joined);
  token_joiner j{joined, raw_map, joined_map, token_spans,
                 static_cast<uint32_t>(std::strlen(text))};
  for (uint32_t i = 0; i < token_count_sentence(tokens); ++i)
    j.add(token_text_sentence(tokens, i), token_char_start_sentence(tokens, i),
          token_char_end_sentence(tokens, i));
  return j.finish();
}

}  // namespace

uint32_t tokenize_joined_text(d_string* joined, d_int* raw_map, d_int* joined_map,
                              d_int* token_spans, const char* text, tokenizer_o* tokenizer) {
  clear_d_string(joined);
  if (tokenizer == nullptr) return 0;
  token* t = new_token_tokenizer_o(tokenizer);
  if (t == nullptr) return 0;
  const uint32_t n = tokenize_with(t, joined, raw_map, joined_map, token_spans, text, tokenizer);
  free_token_tokenizer_o(tokenizer, t, 0);
  return n;
}

void run_classifier_tx(d_int* matches, uint32_t* count, d_string* pool, d_int* offsets,
                       const char* text, char delimiter, const classifier* c, uint32_t kind,
                       const hash_string* conditions, const tx_data* d, ling_work_context* w) {
  if (kind != 1 && kind != 2) return;
  scratch s(w);
  d_int* words = s.ints();
  d_int* spans = s.ints();
  d_string* infos = s.string();
  if (words == nullptr || spans == nullptr || infos == nullptr) return;
  const uint32_t n = classify_match(words, spans, infos, text, delimiter, c, 0, 1, w->holder);
  const char* list = infos->buf;
  const char* end = infos->buf + infos->length;
  for (uint32_t m = 0; m < n && list < end; ++m) {
    const auto first = static_cast<uint32_t>(get_d_int(words, 2 * m));
    const auto last = static_cast<uint32_t>(get_d_int(words, 2 * m + 1));
    parse_entries(list, kind, true, kind == 1 ? conditions : nullptr, d, w,
                  [&](uint32_t id, const char* info, size_t len) {
                    push_string(pool, offsets, *count, info, len);
                    push_record(matches, count, first, last, id);
                  });
    list += std::strlen(list) + 1;
  }
}

void classify_into_lattice(FSOBJECT* lattice, const char* text, char delimiter, const classifier* c,
                           uint32_t mode, const d_int* state_of_token, ling_work_context* w) {
  if (lattice == nullptr || text == nullptr || c == nullptr) return;
  scratch s(w);
  d_int* words = s.ints();
  d_int* spans = s.ints();
  d_string* labels = s.string();
  if (words == nullptr || spans == nullptr || labels == nullptr) return;
  const uint32_t n = classify_match(words, spans, labels, text, delimiter, c, mode, 1, w->holder);
  add_classifier_arcs(lattice, n, words, labels->buf, state_of_token);
}

void run_regex_tx(d_int* matches, uint32_t* count, d_int* raw_positions, d_string* pool,
                  d_int* offsets, const char* text, const d_int* to_token, const fpat* p,
                  uint32_t kind, const hash_string* conditions, const tx_data* d,
                  ling_work_context* w) {
  scratch s(w);
  d_int* positions = s.ints();
  d_int* types = s.ints();
  d_string* info = s.string();
  if (positions == nullptr || types == nullptr || info == nullptr) return;
  const int n = match_fpat(positions, nullptr, types, text, p, 1);
  const auto length = static_cast<int64_t>(std::strlen(text));
  for (int m = 0; m < n; ++m) {
    int64_t first = get_d_int(positions, 2 * static_cast<uint32_t>(m));
    int64_t last = get_d_int(positions, 2 * static_cast<uint32_t>(m) + 1);
    if (kind == 1) {
      ++first;
      --last;
    } else {
      while (first <= last && first < length &&
             std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
      while (last > 0 && last >= first && std::isspace(static_cast<unsigned char>(text[last])))
        --last;
    }
    if (last < first || first < 0 || last >= length) continue;  // void once trimmed
    const auto s_token = static_cast<uint32_t>(get_d_int(to_token, static_cast<uint32_t>(first)));
    const auto e_token = static_cast<uint32_t>(get_d_int(to_token, static_cast<uint32_t>(last)));
    if (s_token == kNoToken || e_token == kNoToken) continue;
    clear_d_string(info);
    if (!type_name_fpat(info, static_cast<uint32_t>(get_d_int(types, static_cast<uint32_t>(m))), p))
      continue;
    parse_entries(info->buf, 1, false, conditions, d, w,
                  [&](uint32_t id, const char* text_of_info, size_t len) {
                    push_string(pool, offsets, *count, text_of_info, len);
                    push_record(matches, count, s_token, e_token, id);
                    if (raw_positions != nullptr) {
                      // The n-th text-level record owns the n-th pair: the
                      // pair is stored at the record's own index.
                      set_d_int(raw_positions, 2 * (*count - 1), static_cast<int32_t>(first));
                      set_d_int(raw_positions, 2 * (*count - 1) + 1, static_cast<int32_t>(last));
                    }
                  });
  }
}

// ---- resolution ----

namespace {
int cmp(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
}  // namespace

int compare_matches_by_pattern(const void* pa, const void* pb) {
  const auto* a = static_cast<const tx_match*>(pa);
  const auto* b = static_cast<const tx_match*>(pb);
  if (int c = cmp(a->pattern, b->pattern)) return c;
  if (int c = cmp(a->start, b->start)) return c;
  if (int c = cmp(b->end, a->end)) return c;
  if (int c = cmp(a->weight, b->weight)) return c;
  return cmp(a->string, b->string);
}

int compare_matches_by_position(const void* pa, const void* pb) {
  const auto* a = static_cast<const tx_match*>(pa);
  const auto* b = static_cast<const tx_match*>(pb);
  if (int c = cmp(a->start, b->start)) return c;
  if (int c = cmp(a->end, b->end)) return c;
  if (int c = cmp(b->weight, a->weight)) return c;
  if (int c = cmp(a->pattern, b->pattern)) return c;
  return cmp(a->string, b->string);
}

int relation_verdict(uint32_t fj, uint32_t lj, uint32_t fk, uint32_t lk, int32_t code) {
  if (fk > lj) return code == 2 ? 1 : code == 4 ? -1 : 0;  // k wholly after j
  const bool same = fk == fj && lk == lj;
  const bool covers = !same && ((fk < fj && lk >= lj) || (fk <= fj && lk > lj));
  if (covers) {
    switch (code) {
      case 1:
        return 2;
      case 4:
        return -1;
      default:
        return 1;
    }
  }
  if (same) {
    switch (code) {
      case 1:
        return 2;
      case 2:
      case 3:
        return 1;
      case 4:
      case 5:
        return -1;
      default:
        return 0;
    }
  }
  return 0;
}

void resolve_matches_tx(tx_match* r, uint32_t n, uint32_t nb_patterns, const tx_context* ctx) {
  if (n == 0) return;
  auto less = [](int (*c)(const void*, const void*)) {
    return [c](const tx_match& a, const tx_match& b) { return c(&a, &b) < 0; };
  };
  std::sort(r, r + n, less(compare_matches_by_pattern));
  if (ctx->merge_mode == 1) {
    uint32_t cur = 0;
    for (uint32_t i = 1; i < n; ++i) {
      if (r[i].pattern == r[cur].pattern && r[i].start <= r[cur].end) {
        r[cur].end = std::max(r[cur].end, r[i].end);
        r[i].string = TX_REMOVED;
      } else {
        cur = i;
      }
    }
  } else if (ctx->merge_mode == 2) {
    uint32_t cur = 0;
    for (uint32_t i = 1; i < n; ++i) {
      if (r[i].pattern != r[cur].pattern || r[i].start > r[cur].end) {
        cur = i;
      } else if (r[i].end > r[cur].end && r[i].start == r[cur].start) {
        r[cur].string = TX_REMOVED;
        cur = i;
      } else if (r[i].end > r[cur].end && r[i].start > r[cur].start) {
        cur = i;
      } else {
        r[i].string = TX_REMOVED;
      }
    }
  } else {
    for (uint32_t i = 1; i < n; ++i)
      if (r[i].pattern == r[i - 1].pattern && r[i].start == r[i - 1].start &&
          r[i].end == r[i - 1].end)
        r[i].string = TX_REMOVED;
  }
  std::sort(r, r + n, less(compare_matches_by_position));
  if (ctx->has_relations != 0) {
    const uint64_t cells = uint64_t{nb_patterns} * nb_patterns;
    for (uint32_t j = 0; j < n; ++j) {
      if (r[j].string == TX_REMOVED) continue;
      for (uint32_t k = j + 1; k < n && r[k].start <= r[j].end; ++k) {
        if (r[k].string == TX_REMOVED) continue;
        const uint64_t cell = uint64_t{r[k].pattern} * nb_patterns + r[j].pattern;
        // A table that does not cover the patterns relates nothing.
        const int32_t code = ctx->relations != nullptr && cell < cells && cell < ctx->relations_size
                                 ? ctx->relations[cell]
                                 : 0;
        const int v = relation_verdict(r[j].start, r[j].end, r[k].start, r[k].end, code);
        if (v == 1 || v == 0) r[k].string = TX_SUPPRESSED;
        if (v == -1 || v == 0) r[j].string = TX_SUPPRESSED;
      }
    }
    return;
  }
  const bool longer = ctx->resolve_overlaps != 0;
  if (!longer && ctx->resolve_overlaps_alt == 0) return;
  uint32_t i = 0;
  while (i + 1 < n) {
    if (r[i].end < r[i + 1].start) {
      ++i;
      continue;
    }
    uint32_t best = i, k = i + 1;
    for (; k < n && r[k].start <= r[best].end; ++k) {
      const uint32_t lk = r[k].end - r[k].start + 1, lb = r[best].end - r[best].start + 1;
      const bool wins = r[k].weight > r[best].weight ||
                        (r[k].weight == r[best].weight && (longer ? lk > lb : lk < lb));
      if (wins) {
        for (uint32_t x = best; x < k; ++x) r[x].string = TX_REMOVED;
        best = k;
      } else {
        r[k].string = TX_REMOVED;
      }
    }
    i = k;
  }
}

void collect_matches_tx(mcat_work* list, const tx_match* r, uint32_t n, uint32_t text_bound,
                        uint32_t token_bound, const d_int* raw_positions, const d_int* token_spans,
                        const d_string* pool, const d_int* offsets, uint32_t token_base,
                        uint32_t byte_base, const tx_context* ctx, const tx_data* d,
                        const d_int* positions, ling_work_context* work) {
  const char* text = list->text != nullptr ? list->text->buf : "";
  const uint64_t text_length = list->text != nullptr ? list->text->length : 0;
  d_string* matched = pool_set_get_d_string(work->pools);
  if (matched == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) {
    const tx_match& m = r[i];
    if (m.string == TX_REMOVED || m.string == TX_SUPPRESSED) continue;
    if (ctx->has_selection != 0 && ctx->selected != nullptr &&
        (m.pattern >= ctx->selected_size || ctx->selected[m.pattern] == 0))
      continue;
    int64_t first = 0, last = -1;
    if (m.string < token_bound || m.string >= text_bound) {
      first = get_d_int(token_spans, 2 * m.start);
      last = get_d_int(token_spans, 2 * m.end + 1);
      if (positions != nullptr) {
        first = get_d_int(positions, static_cast<uint32_t>(first));
        last = get_d_int(positions, static_cast<uint32_t>(last));
      }
    } else {
      first = get_d_int(raw_positions, 2 * m.string);
      last = get_d_int(raw_positions, 2 * m.string + 1);
    }
    clear_d_string(matched);
    if (first >= 0 && last >= first && static_cast<uint64_t>(last) < text_length)
      cat_bytes_d_string(matched, text + first, static_cast<uint64_t>(last - first + 1));
    // A matcher record has its pool string as information; a grammar
    // record (from text_bound on) as analysis, for a compiled grammar or a
    // normalizer when analyses are asked for.
    const char* text_of_record = pool->buf + get_d_int(offsets, m.string);
    const bool grammar_record = m.string >= text_bound;
    const bool analysed =
        grammar_record && ctx->analysis != 0 && m.pattern < d->nb_patterns &&
        ((d->pattern_compiled != nullptr && d->pattern_compiled[m.pattern] != 0) ||
         d->pattern_types[m.pattern] == TX_PATTERN_NORMALIZER);
    add_match_mcat_work(
        list, static_cast<int32_t>(m.start + token_base), static_cast<int32_t>(m.end + token_base),
        static_cast<int32_t>(first + byte_base), static_cast<int32_t>(last + byte_base), m.pattern,
        matched->buf, analysed ? text_of_record : nullptr,
        grammar_record ? nullptr : text_of_record);
  }
  pool_set_release_d_string(work->pools, matched);
}

// ---- the run ----

namespace {

// One run of the pattern data over a text; conditions (null: an empty set)
// decide the conditional entries of every classifier and regular-expression
// run but the precompiled classifier's. Each step that can fail says whether
// the run goes on; a stopped run returns 0.
class tx_run {
 public:
  tx_run(mcat_work* into, const char* of, const tx_data* data, const tx_context* options,
         ling_work_context* work, const hash_string* condition_set)
      : list(into), text(of), d(data), ctx(options), w(work), conditions(condition_set), s(work) {}

  int run() {
    if (!start() || !take_buffers()) return 0;
    map_text_case();
    tokenize();
    if (grammar && !build_lattice()) return 0;
    run_token_matchers();
    run_text_matchers();
    if (grammar && tokens != 0) match_grammar();
    auto* records = reinterpret_cast<tx_match*>(matches->data);
    if (count != 0) resolve_matches_tx(records, count, d->nb_patterns, ctx);
    collect_matches_tx(list, records, count, text_bound, token_bound, raw_positions, spans, pool,
                       offsets, 0, 0, ctx, d, was_converted ? positions : nullptr, w);
    return static_cast<int>(list->match_count);
  }

 private:
  bool start();
  bool take_buffers();
  void map_text_case();
  void tokenize();
  bool build_lattice();
  bool add_dictionary_labels(const classifier* dictionary, alph_o* alphabet);
  void run_token_matchers();
  void run_text_matchers();
  void match_grammar();
  const char* frame(const d_string* t);
  d_int* framed_map();

  mcat_work* list;
  const char* text;
  const tx_data* d;
  const tx_context* ctx;
  ling_work_context* w;
  const hash_string* conditions;
  bool grammar = false;
  fso_own lattice;
  scratch s;
  d_string *mapped = nullptr, *converted = nullptr, *joined = nullptr, *ijoined = nullptr;
  d_string *framed = nullptr, *pool = nullptr;
  d_int *positions = nullptr, *raw_map = nullptr, *joined_map = nullptr, *spans = nullptr;
  d_int *matches = nullptr, *offsets = nullptr, *raw_positions = nullptr;
  d_int *state_token = nullptr, *token_states = nullptr;
  const char* match_text = nullptr;
  const char* iregex_text = nullptr;
  const char* working = nullptr;
  bool cjk = false, was_converted = false, raw_regex = false, token_regex = false;
  bool sentence_tokens = false;
  uint32_t tokens = 0, count = 0, token_bound = 0, text_bound = 0;
};

// The text into the list; with grammar levels the matches are also found
// over a token lattice, whose alphabet grows from the pattern data's symbols
// for this run.
bool tx_run::start() {
  clear_mcat_work(list);
  if (text == nullptr) return false;
  copy_d_string(list->text, text);
  grammar = has_grammar(d);
  if (!grammar) return true;
  alph_o* symbols = lattice_symbols(d);
  alph_o* alphabet = symbols != nullptr ? extendable_copy_alph_o(symbols) : nullptr;
  if (alphabet != nullptr) {
    lattice.reset(new_at_l44_fso_with_capacity(1000, alphabet));
    if (lattice == nullptr) release_alph_o(alphabet, 0);
  }
  if (lattice == nullptr) return false;
  lattice->addState(lattice.get());
  return true;
}

// The run's buffers from the work's pools.
bool tx_run::take_buffers() {
  mapped = s.string();
  converted = s.string();
  joined = s.string();
  ijoined = s.string();
  framed = s.string();
  pool = s.string();
  positions = s.ints();
  raw_map = s.ints();
  joined_map = s.ints();
  spans = s.ints();
  matches = s.ints();
  offsets = s.ints();
  raw_positions = s.ints();
  state_token = grammar ? s.ints() : nullptr;
  token_states = grammar ? s.ints() : nullptr;
  return !((grammar && (state_token == nullptr || token_states == nullptr)) || mapped == nullptr ||
           converted == nullptr || joined == nullptr || ijoined == nullptr || framed == nullptr ||
           pool == nullptr || positions == nullptr || raw_map == nullptr || joined_map == nullptr ||
           spans == nullptr || matches == nullptr || offsets == nullptr ||
           raw_positions == nullptr);
}

// Case handling: the folded text for the folded regular expressions, else
// for every matcher when the options fold case (not for CJK data).
void tx_run::map_text_case() {
  match_text = text;
  iregex_text = text;
  cjk = d->tokenizer_set_ != nullptr || d->utf8_tokenizer != nullptr;
  if ((d->iregex_fpat != nullptr || ctx->fold_case != 0) && !cjk) {
    map_case(mapped, text, d);
    if (d->iregex_fpat != nullptr)
      iregex_text = mapped->buf;
    else
      match_text = mapped->buf;
  }
}

// The working text (converted to the data's encoding) and its tokens joined
// by '/'.
void tx_run::tokenize() {
  select_tokenizer_tx_data(list, d);
  int32_t internal = 0;
  working = get_input_str_with_encoding(converted, positions, &internal, d, ctx, match_text);
  was_converted = working != match_text;
  raw_regex = d->regex_fpat != nullptr || d->iregex_fpat != nullptr;
  token_regex = d->combined_fpat != nullptr || d->combined_ifpat != nullptr;
  // A grammar run whose lattice holds a tokenizer set's words (which
  // segment Chinese and Japanese text where the tagger's word tokenizer
  // does not) takes its own tokens from the lattice's sentence.
  sentence_tokens = grammar && lattice_from_token_list_tx(d, ctx) && !was_converted;
  token* record =
      list->tokenizer != nullptr ? token_ling_work_context(w, list->tokenizer) : nullptr;
  clear_d_string(joined);
  tokens = record == nullptr || sentence_tokens
               ? 0
               : tokenize_with(record, joined, raw_regex ? raw_map : nullptr,
                               token_regex ? joined_map : nullptr, spans, working, list->tokenizer);
  list->tagged = 0;
  list->token_count = static_cast<int32_t>(tokens);
}

// The lattice and the list's sentence; the token states and the word class
// arcs of every token. False when a buffer is missing or after raising when
// the lattice's tokens are not the tokenizer's.
bool tx_run::build_lattice() {
  const uint32_t lattice_tokens = build_token_lattice_tx(lattice.get(), list, working, d, ctx, w,
                                                         was_converted ? positions : nullptr);
  if (sentence_tokens)
    tokens = join_sentence_tokens(list->sentence_, joined, raw_regex ? raw_map : nullptr,
                                  token_regex ? joined_map : nullptr, spans, working);
  list->tagged = 1;
  list->token_count = static_cast<int32_t>(lattice_tokens);
  alph_o* alphabet = lattice->getAlph(lattice.get(), 0);
  compute_state_tokens(state_token, token_states, lattice.get(), find_alph_o(alphabet, "##"));
  add_feature_arcs(lattice.get(), token_states, state_token, list->sentence_);
  for (const classifier* dictionary : {d->semantic_dictionary, d->user_semantic_dictionary})
    if (!add_dictionary_labels(dictionary, alphabet)) return false;
  if (lattice_tokens != tokens) {
    P_THROWF(MV_ERROR, "The tagger's tokens differ from the tokenizer's (%u, %u)\n", lattice_tokens,
             tokens);
    return false;
  }
  return true;
}

// A semantic dictionary's labels of token runs become arcs that read like
// words (runs per start by the options' overlap mode). False when a buffer
// is missing.
bool tx_run::add_dictionary_labels(const classifier* dictionary, alph_o* alphabet) {
  if (dictionary == nullptr || tokens == 0) return true;
  d_int* words = s.ints();
  d_int* found = s.ints();
  d_string* labels = s.string();
  if (words == nullptr || found == nullptr || labels == nullptr) return false;
  const uint32_t n = classify_match(words, found, labels, joined->buf, '/', dictionary,
                                    ctx->resolve_overlaps != 0 ? 1 : 0, 1, w->holder);
  add_dictionary_arcs(lattice.get(), n, words, labels->buf, token_states,
                      find_alph_o(alphabet, "##"));
  return true;
}

// The joined text between '/' frames.
const char* tx_run::frame(const d_string* t) {
  clear_d_string(framed);
  add_char_d_string(framed, '/');
  cat_bytes_d_string(framed, t->buf, t->length);
  add_char_d_string(framed, '/');
  return framed->buf;
}

// The framed text's byte b + 1 is the joined text's byte b.
d_int* tx_run::framed_map() {
  const uint32_t n = static_cast<uint32_t>(joined->length) + 2;
  int32_t previous = 0;
  for (uint32_t b = n; b-- > 1;) {
    const int32_t v = get_d_int(joined_map, b - 1);
    set_d_int(joined_map, b, v);
    previous = v;
  }
  set_d_int(joined_map, 0, previous);
  return joined_map;
}

// The matchers over the joined tokens: the merged classifier or pattern
// set, their case-folded twins, and the precompiled classifier.
void tx_run::run_token_matchers() {
  w->condition_flag = 0;
  count = 0;
  if (tokens != 0) {
    if (d->combined_classifier != nullptr)
      run_classifier_tx(matches, &count, pool, offsets, joined->buf, '/', d->combined_classifier, 1,
                        conditions, d, w);
    else if (d->combined_fpat != nullptr)
      run_regex_tx(matches, &count, nullptr, pool, offsets, frame(joined), framed_map(),
                   d->combined_fpat, 1, conditions, d, w);
    if (d->combined_iclassifier != nullptr || d->combined_ifpat != nullptr) {
      if (ctx->fold_case != 0 || cjk)
        copy_d_string(ijoined, joined->buf);
      else
        map_case(ijoined, joined->buf, d);
      if (d->combined_iclassifier != nullptr)
        run_classifier_tx(matches, &count, pool, offsets, ijoined->buf, '/',
                          d->combined_iclassifier, 1, conditions, d, w);
      else
        run_regex_tx(matches, &count, nullptr, pool, offsets, frame(ijoined), joined_map,
                     d->combined_ifpat, 1, conditions, d, w);
    }
    if (d->precompiled_classifier != nullptr)
      run_classifier_tx(matches, &count, pool, offsets, joined->buf, '/', d->precompiled_classifier,
                        2, nullptr, d, w);
  }
  token_bound = count;
}

// The regular expressions over the raw text (not over a converted one).
void tx_run::run_text_matchers() {
  if (tokens != 0 && !was_converted) {
    if (d->regex_fpat != nullptr)
      run_regex_tx(matches, &count, raw_positions, pool, offsets, text, raw_map, d->regex_fpat, 2,
                   conditions, d, w);
    if (d->iregex_fpat != nullptr)
      run_regex_tx(matches, &count, raw_positions, pool, offsets, iregex_text, raw_map,
                   d->iregex_fpat, 2, conditions, d, w);
  }
  text_bound = count;
  list->condition_matched = w->condition_flag;
}

// Every classifier and regular-expression match is an arc of its pattern's
// symbol, from the state of its first token to the state after its last;
// then the levels.
void tx_run::match_grammar() {
  for (uint32_t i = 0; i < text_bound; ++i) {
    const uint32_t first = static_cast<uint32_t>(get_d_int(matches, 5 * i));
    const uint32_t last = static_cast<uint32_t>(get_d_int(matches, 5 * i + 1));
    const uint32_t p = static_cast<uint32_t>(get_d_int(matches, 5 * i + 2));
    if (p >= d->nb_patterns || d->pattern_symbols == nullptr || last + 1 > tokens) continue;
    const auto from = static_cast<uint32_t>(get_d_int(token_states, first));
    const auto to = static_cast<uint32_t>(get_d_int(token_states, last + 1));
    uint32_t labels[2] = {d->pattern_symbols[p], 0};
    if (from < lattice->nb_states && to < lattice->nb_states)
      lattice->addTrans(lattice.get(), from, labels, to);
  }
  match_grammar_levels_tx(matches, &count, pool, offsets, lattice.get(), list->sentence_,
                          state_token, d, ctx, w);
}

int run_tx(mcat_work* list, const char* text, const tx_data* d, const tx_context* ctx,
           ling_work_context* w, const hash_string* conditions) {
  return tx_run(list, text, d, ctx, w, conditions).run();
}

}  // namespace

int match_tx_data(mcat_work* list, const char* text, const tx_data* d, const tx_context* ctx,
                  ling_work_context* w) {
  return run_tx(list, text, d, ctx, w, nullptr);
}

void match_conditions_tx_data(hash_string* conditions, const tx_data* d,
                              category_document* document) {
  clear_hash_string(conditions);
  if (d->mcatobj_ == nullptr || document == nullptr) return;
  const char* text = get_d_string(document->text);
  if (!set_text_mcat_document_input(document->holder, text)) return;
  mcat_document* held = document->holder->document;
  if (document->is_xml == 0 || document->prepared == 1 || held == nullptr) {
    set_format_mcat_document_input(document->holder, "txt");
  } else {
    // An XML text is categorized by its elements when it parses, else as
    // plain text.
    set_format_mcat_document_input(document->holder,
                                   parse_xml_mcat_document(held, text) == 1 ? "xml" : "txt");
    document->prepared = 1;
  }
  const uint32_t n = categorize_mcatobj(document->result, document->holder, d->mcatobj_,
                                        document->options, document->context);
  for (uint32_t i = 0; i < n; ++i)
    if (const char* name = get_name_mcatobj_result(document->result, i))
      add_hash_string(conditions, name, i);
}

int match_tx_data_with_conditions(mcat_work* list, const char* text, category_document* document,
                                  const tx_data* d, const tx_context* ctx, ling_work_context* w) {
  if (document == nullptr || d->mcatobj_ == nullptr) return run_tx(list, text, d, ctx, w, nullptr);
  hash_string* conditions = pool_set_get_hash_string(w->pools);
  if (conditions == nullptr) return run_tx(list, text, d, ctx, w, nullptr);
  match_conditions_tx_data(conditions, d, document);
  const int n = run_tx(list, text, d, ctx, w, conditions);
  pool_set_release_hash_string(w->pools, conditions);
  return n;
}

namespace {

// The drivers' loop: each line of standard input through run, then printed.
template <typename Run>
int match_lines(FILE* out, mcat_work* list, const tx_data* d, const tx_context* ctx, Run run) {
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(1000));
  if (line == nullptr) return 0;
  while (fgets_d_string(line.get(), stdin) != 0) {
    // The reader's last, empty read after a final line feed is no line.
    if (get_length_d_string(line.get()) == 0 && std::feof(stdin) != 0) break;
    run(get_d_string(line.get()));
    print_mcat_work(out, list, ctx, d);
  }
  return std::ferror(stdin) == 0 && std::ferror(out) == 0 ? 1 : 0;
}

}  // namespace

int match_lines_tx_data(FILE* out, int32_t, mcat_work* list, const tx_data* d,
                        const tx_context* ctx, ling_work_context* w) {
  return match_lines(out, list, d, ctx,
                     [&](const char* text) { match_tx_data(list, text, d, ctx, w); });
}

int match_lines_tx_data_inline(FILE* out, int32_t, mcat_work* list, const tx_data* d,
                               const tx_context* ctx, ling_work_context* w) {
  return match_lines(out, list, d, ctx,
                     [&](const char* text) { run_tx(list, text, d, ctx, w, nullptr); });
}

int apply_tx_data(mcat_work* list, const char* text, const tx_data* data, const tx_context* ctx,
                  ling_work_context* work) {
  return match_tx_data(list, text, data, ctx, work);
}
