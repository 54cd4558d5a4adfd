// The htagger wrapper, its file record and the tagged document.
#include "mvtag/tagdoc.h"

#include <memory>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"

namespace {
constexpr uint32_t kCookieVersion = 5;
constexpr uint32_t kIsoLatin1 = 3;
}  // namespace

htagger* new_htagger_of_hntagger(hntagger* rules) {
  auto* t = new (std::nothrow) htagger();
  if (t == nullptr) return nullptr;
  t->rules = rules;
  if (rules != nullptr) {
    ++rules->refcount;
    t->encoding = rules->encoding;
  }
  return t;
}

void free_htagger(htagger* t, int32_t owner) {
  if (t == nullptr) return;
  if (t->refcount > 1) {
    if (t->owner == owner) --t->refcount;
    return;
  }
  free_hntagger(t->rules, t->rules != nullptr ? t->rules->owner : 0);
  delete t;
}

uint32_t get_encoding_htagger(const htagger* t) {
  return t->rules != nullptr ? t->rules->encoding : t->encoding;
}

hntagger* get_first_member_htagger(const htagger* t) { return t->rules; }

int set_tokenizer_htagger(htagger* t, tokenizer_o* tokenizer) {
  if (t->rules == nullptr) return 0;
  set_tokenizer_hntagger(t->rules, tokenizer);
  return tokenizer != nullptr ? 1 : 0;
}

uint32_t htagger_write_version() {
  const uint32_t date = get_compatibility_date();
  if (date == 0 || date >= 20090729) return 5;
  if (date >= 20030604) return 4;
  return 3;
}

int write_htagger(FILE* f, htagger* t) {
  const uint32_t version = htagger_write_version();
  if (version < 4) {
    P_THROWF(MV_ERROR, "A rule-based tagger cannot be written before version 4.\n");
    return 0;
  }
  write_u32(f, HTAGGER_TYPE);
  write_u32(f, version);
  if (version == kCookieVersion) {
    uint32_t index = 0;
    if (find_in_file_cookies(f, t, &index)) {
      write_bool_int(f, index);
      return !std::ferror(f);
    }
    write_true_int(f, add_to_file_cookies(f, t));
  }
  if (t->rules == nullptr) {
    P_THROWF(MV_ERROR, "Taggers of the classic layout are not supported.\n");
    return 0;
  }
  write_u32(f, HNTAGGER_TYPE);
  return write_hntagger(f, t->rules) && !std::ferror(f);
}

htagger* read_htagger(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != HTAGGER_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version < 1 || version > 5) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  uint32_t index = 0;
  if (version == kCookieVersion) {
    int flag = 0;
    if (!sr_read_u32(&r, reinterpret_cast<uint32_t*>(&flag)) || !sr_read_u32(&r, &index)) {
      P_THROWF(MV_ERROR, "Invalid tagger.\n");
      return nullptr;
    }
    if (flag == 0) return static_cast<htagger*>(get_object_from_file_cookies(index, f));
  }
  uint32_t layout = 0;
  if (version < 4 || !sr_read_u32(&r, &layout) || layout != HNTAGGER_TYPE) {
    P_THROWF(MV_ERROR, "Taggers of the classic layout are not supported.\n");
    return nullptr;
  }
  // The layout word is followed by the whole rule-based record, type first.
  hntagger* rules = read_hntagger(f);
  if (rules == nullptr) return nullptr;
  htagger* t = new_htagger_of_hntagger(rules);
  if (t == nullptr) {
    free_hntagger(rules, 0);
    return nullptr;
  }
  t->encoding = kIsoLatin1;
  if (version == kCookieVersion && !set_in_file_cookies(index, t, f)) {
    free_htagger(t, 0);
    return nullptr;
  }
  return t;
}

htagger* load_htagger(const char* path) {
  std::unique_ptr<FILE, free_fn<[](FILE* f) { fclose_file(f); }>> f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, second = 0;
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &second) || second != HTAGGER_TYPE) {
    P_THROWF(MV_ERROR, "Unknown file type in %s.", path);
    return nullptr;
  }
  return read_htagger(f.get());
}

// ---- context ----

htagger_context* new_htagger_context() {
  auto* c = new (std::nothrow) htagger_context();
  if (c == nullptr) return nullptr;
  c->tagging = new_tagging_context();
  if (c->tagging == nullptr) {
    delete c;
    return nullptr;
  }
  ++c->tagging->refcount;
  return c;
}

void free_htagger_context(htagger_context* c, int32_t owner) {
  if (c == nullptr || c->owner != owner) return;
  if (c->refcount > 1) {
    --c->refcount;
    return;
  }
  c->tagging->refcount = 0;
  free_tagging_context(c->tagging, 0);
  delete c;
}

void set_no_proper_noun_htagger_context(htagger_context* c, int flag) {
  set_no_proper_noun_tagging_context(c->tagging, flag);
}

// ---- tagged document ----

tagdoc* tagdoc_new(const htagger* t) {
  if (t == nullptr || t->rules == nullptr) return nullptr;
  tagger_state* s = new_tagger_state(t->rules);
  if (s == nullptr) return nullptr;
  tagdoc* d = tagdoc_ref_new(s);
  if (d == nullptr) free_tagger_state(s, 0);
  return d;
}

tagdoc* tagdoc_ref_new(tagger_state* state) {
  auto* d = new (std::nothrow) tagdoc();
  if (d == nullptr) return nullptr;
  d->state = state;
  ++state->refcount;
  return d;
}

void tagdoc_release(tagdoc* d, int32_t owner) {
  if (d == nullptr || d->owner != owner) return;
  if (d->refcount > 1) {
    --d->refcount;
    return;
  }
  if (d->state->refcount > 1)
    --d->state->refcount;
  else
    free_tagger_state(d->state, d->state->owner);
  delete d;
}

void tagdoc_flush(tagdoc* d) { reset_tagger_state(d->state); }

uint32_t tagdoc_tag_text(tagdoc* d, const char* text, void* analysis_table, const htagger* t,
                         htagger_context* c, tokenizer_o* word_tokenizer,
                         tokenizer* sentence_tokenizer) {
  (void)analysis_table;  // used by the classic layout only
  tagdoc_flush(d);
  if (text == nullptr || text[0] == '\0' || t == nullptr || t->rules == nullptr) return 0;
  c->scratch.assign(text);  // the tagger may write into its working copy
  return tag_sentence_htagger(d->state, c->scratch.data(), t->rules, c->tagging, word_tokenizer,
                              sentence_tokenizer);
}

uint32_t tagdoc_count(const tagdoc* d) { return d->state->count; }
uint32_t tagdoc_token_offset(const tagdoc* d, uint32_t i) {
  return start_tagger_state(d->state, i);
}
uint32_t tagdoc_token_end(const tagdoc* d, uint32_t i) { return end_tagger_state(d->state, i); }
const char* tagdoc_token_text(const tagdoc* d, uint32_t i) {
  return word_tagger_state(d->state, i);
}
const char* tagdoc_token_tag(const tagdoc* d, uint32_t i) { return tag_tagger_state(d->state, i); }

int tagdoc_token_lemma(d_string* out, const tagdoc* d, uint32_t i) {
  clear_d_string(out);
  const char* lemma = info_tagger_state(d->state, i);
  if (lemma == nullptr) return 1;
  copy_d_string(out, lemma);
  return 1;
}
