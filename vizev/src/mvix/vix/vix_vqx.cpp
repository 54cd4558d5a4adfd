#include "mvix/vix/vix_vqx.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "mvix/coll_context/coll_context.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_intake.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr const char* kCorrupted = "the vqx output is corrupted\n";

int corrupted() {
  p_throw(MV_ERROR, kCorrupted);
  return 0;
}

// "SKIP" followed by one digit or more; the number in *n (false when it
// does not fit 32 bits, *too_big then set).
bool is_mark_opener(std::string_view token, uint32_t* n, bool* too_big) {
  *too_big = false;
  if (token.size() < 5 || token.compare(0, 4, "SKIP") != 0) return false;
  uint64_t v = 0;
  for (size_t i = 4; i < token.size(); ++i) {
    const char c = token[i];
    if (c < '0' || c > '9') return false;
    if (!*too_big) v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) *too_big = true;
  }
  *n = static_cast<uint32_t>(v);
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The "/"-separated tokens of a line without the blanks around them (the
// intake ends each element's text with a space), empty ones dropped.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at <= line.size()) {
    // A NUL byte separates tokens too: terms and spellings are texts.
    size_t end = line.find_first_of(std::string_view("/\0", 2), at);
    if (end == std::string_view::npos) end = line.size();
    size_t first = at, last = end;
    while (first < last && is_blank(line[first])) ++first;
    while (last > first && is_blank(line[last - 1])) --last;
    if (last > first) out.push_back(line.substr(first, last - first));
    at = end + 1;
  }
  return out;
}

// The form code of word against its folded term.
uint32_t form_code(const std::string& word, const char* term) {
  if (term == nullptr || word == term) return VIX_FORM_STORED;
  if (!word.empty() && std::strlen(term) == word.size() && term[0] != '\0' &&
      static_cast<char>(std::toupper(static_cast<unsigned char>(term[0]))) == word[0] &&
      word.compare(1, std::string::npos, term + 1) == 0)
    return VIX_FORM_CAPITAL;
  return VIX_FORM_OTHER;
}

// The vqx record: the intake record's slots and the read state of the
// current vdoc.
struct vqx_ops {
  vdoc_ops ops;  // first: the record is handed out as its vdoc_ops
  vix_context_batch* (*intake_first)(vdoc_ops*, vix_context_batch*, void*);
  vix_context_batch* (*intake_next)(vdoc_ops*, vix_context_batch*, void*);
  void (*intake_free)(vdoc_ops*);
  std::string* text;  // the vqx field's text without the added terms (owned)
  size_t at;          // the next line of text
  uint32_t position;  // the next word position of the vdoc
  bool terms_left;    // the intake's added terms are still to be given
  bool failed;
};
static_assert(offsetof(vqx_ops, ops) == 0);

vqx_ops* vqx_of(vdoc_ops* ops) { return reinterpret_cast<vqx_ops*>(ops); }
vix_intake_doc* intake_doc_of(vdoc_ops* ops) { return static_cast<vix_intake_doc*>(ops->doc); }

bool is_vqx_field(const vix_intake_doc* d) {
  const coll_context* cc = d->cc;
  return cc != nullptr && d->field < cc->vqx_flags.size() && cc->vqx_flags[d->field] == '1';
}

// The field text with the intake's added terms blanked out (their bytes
// become spaces, so lines stay where they are).
void text_without_terms(std::string* text, const vix_intake_doc* d) {
  *text = d->field_text;
  for (const auto& [start, length] : d->term_spans)
    if (start <= text->size() && length <= text->size() - start)
      std::memset(text->data() + start, ' ', length);
}

// Adds the intake's added terms of the field to the batch.
bool add_intake_terms(vix_context_batch* batch, vqx_ops* v) {
  const vix_intake_doc* d = intake_doc_of(&v->ops);
  std::string work;
  for (const auto& [start, length] : d->term_spans) {
    if (start > d->field_text.size() || length > d->field_text.size() - start) continue;
    work = d->field_text.substr(start, length);
    const int boolean = work.compare(0, 5, "xybt-") == 0 ? 1 : 0;
    const uint32_t id = lookup_vix_alph(d->dict, work.data(), 1, 1, 1, nullptr);
    if (id == MV_NONE) return false;
    add_term_vix_context_batch(batch, id, v->position++, boolean);
    if (batch->level > 3) batch->forms.push_back(VIX_FORM_STORED);
  }
  return true;
}

// The next non-empty context of the vdoc, from line v->at on; after the
// last line, the context of the intake's added terms.
vix_context_batch* next_vqx_context(vqx_ops* v, vix_context_batch* batch) {
  const uint32_t level = batch->level;
  clear_vix_context_batch(batch);
  batch->level = level;
  vix_intake_doc* d = intake_doc_of(&v->ops);
  if (d->dict == nullptr || v->failed) return nullptr;
  const std::string& text = *v->text;
  while (v->at < text.size()) {
    size_t end = text.find('\n', v->at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + v->at, end - v->at);
    v->at = end + 1;
    if (!read_vqx_line_vix(batch, line.data(), line.size(), d->dict, &v->position)) {
      v->failed = true;
      return nullptr;
    }
    if (batch->nb_terms > 0) return batch;
  }
  if (v->terms_left) {
    v->terms_left = false;
    if (!add_intake_terms(batch, v)) {
      v->failed = true;
      return nullptr;
    }
  }
  return batch->nb_terms > 0 ? batch : nullptr;
}

vix_context_batch* vqx_first_context(vdoc_ops* ops, vix_context_batch* batch, void* context) {
  vqx_ops* v = vqx_of(ops);
  v->failed = false;
  if (!is_vqx_field(intake_doc_of(ops))) return v->intake_first(ops, batch, context);
  text_without_terms(v->text, intake_doc_of(ops));
  v->at = 0;
  v->position = 0;
  v->terms_left = true;
  return next_vqx_context(v, batch);
}

vix_context_batch* vqx_next_context(vdoc_ops* ops, vix_context_batch* batch, void* context) {
  vqx_ops* v = vqx_of(ops);
  if (!is_vqx_field(intake_doc_of(ops))) return v->intake_next(ops, batch, context);
  return next_vqx_context(v, batch);
}

void vqx_free(vdoc_ops* ops) {
  if (ops == nullptr) return;
  vqx_ops* v = vqx_of(ops);
  // The intake's own free slot frees the document and a record of its
  // own kind: hand it a copy of the slots.
  auto* base = new vdoc_ops(v->ops);
  v->intake_free(base);
  delete v->text;
  delete v;
}

// A word of a concept-set text, with its byte span.
struct span_word {
  std::string text;
  uint32_t start, end;  // byte offsets, end inclusive
};

// The words of one line (offset `base` in the whole text).
std::vector<span_word> line_words(tokenizer_o* tokenizer, token* t, const std::string& line,
                                  uint32_t base) {
  std::vector<span_word> out;
  for (int more = first_token_tokenizer_o(tokenizer, t, line.c_str()); more;
       more = next_token_tokenizer_o(tokenizer, t, line.c_str())) {
    if (t->is_virtual || t->char_end < t->char_start || t->char_end >= line.size()) continue;
    // Cut at "/", which separates vqx tokens.
    uint32_t at = t->char_start;
    for (uint32_t k = t->char_start; k <= t->char_end + 1; ++k) {
      if (k <= t->char_end && line[k] != '/') continue;
      if (k > at) out.push_back({line.substr(at, k - at), base + at, base + k - 1});
      at = k + 1;
    }
  }
  return out;
}

}  // namespace

int is_vqx_tag(const char* token, size_t length) {
  if (length == 0 || token[length - 1] != '_') return 0;
  for (size_t i = 0; i < length; ++i)
    if (!((token[i] >= 'A' && token[i] <= 'Z') || token[i] == '_')) return 0;
  return 1;
}

int read_vqx_line_vix(vix_context_batch* batch, const char* line, size_t length, vix_alph* dict,
                      uint32_t* position) {
  const std::vector<std::string_view> tokens = tokens_of(std::string_view(line, length));
  uint32_t open = 0;  // words the open mark still covers
  std::string work;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view tok = tokens[i];
    uint32_t n = 0;
    bool too_big = false;
    if (open == 0 && is_mark_opener(tok, &n, &too_big) && i + 1 < tokens.size() &&
        is_vqx_tag(tokens[i + 1].data(), tokens[i + 1].size())) {
      // Within the mark every token is a word: the n tokens after the tag
      // must be there.
      if (too_big || n == 0 || tokens.size() - (i + 2) < n) return corrupted();
      if (batch->level > 2) {
        work.assign(tokens[i + 1]);
        const uint32_t symbol = lookup_vix_alph(dict, work.data(), 1, 0, 1, nullptr);
        if (symbol == MV_NONE) return 0;
        add_skip_vix_context_batch(batch, batch->nb_terms, n, symbol);
      }
      open = n;
      ++i;  // the tag
      continue;
    }
    // A mark opener without its tag is a word.
    const std::string word(tok);
    work = word;
    const uint32_t id = lookup_vix_alph(dict, work.data(), 1, 1, 1, nullptr);
    if (id == MV_NONE) return 0;
    add_term_vix_context_batch(batch, id, (*position)++, 0);
    if (batch->level > 3) {
      const uint32_t form = form_code(word, get_term_vix_alph(dict, id));
      batch->forms.push_back(form);
      if (form == VIX_FORM_OTHER) {
        batch->spellings.push_back(word);
        ++batch->nb_spellings;
      }
    }
    if (open > 0) --open;
  }
  return 1;
}

vdoc_ops* new_vqx_intake_doc_ops_vix(vix_intake_doc* doc) {
  auto* v = new (std::nothrow) vqx_ops{};
  if (v == nullptr) return nullptr;
  v->text = new (std::nothrow) std::string;
  if (v->text == nullptr) {
    delete v;
    return nullptr;
  }
  vdoc_ops* base = new_intake_doc_ops_vix(doc);
  if (base == nullptr) {
    delete v->text;
    delete v;
    return nullptr;
  }
  v->ops = *base;
  // The slots now live in v; the intake record is no longer needed.
  delete base;
  v->intake_first = v->ops.first_context;
  v->intake_next = v->ops.next_context;
  v->intake_free = v->ops.free;
  v->ops.first_context = vqx_first_context;
  v->ops.next_context = vqx_next_context;
  v->ops.free = vqx_free;
  return &v->ops;
}

int vqx_read_failed_vix(const vdoc_ops* ops) {
  if (ops == nullptr || ops->free != vqx_free) return 0;
  return reinterpret_cast<const vqx_ops*>(ops)->failed ? 1 : 0;
}

std::string vqx_tag_of_concept(const char* name) {
  std::string tag;
  for (const char* p = name; *p; ++p) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    tag.push_back(c >= 'A' && c <= 'Z' ? c : '_');
  }
  tag.push_back('_');
  return tag;
}

uint32_t concepts_vqx_text_vix(std::string* out, const char* text, tokenizer_o* word_tokenizer,
                               const concepts* set, concepts_context* ctx, tx_work_context* work,
                               concepts_result* result) {
  out->clear();
  // The concept matches: name and byte span.
  struct match {
    std::string tag;
    uint32_t start, end;
  };
  std::vector<match> matches;
  {
    std::string copy = text;
    extract_concepts(result, copy.data(), set, ctx, work);
    std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(32));
    if (name == nullptr) return 0;
    for (uint32_t i = 0; i < get_nb_matches_concepts_result(result); ++i) {
      uint32_t s = 0, e = 0;
      if (!get_match_offsets_concepts_result(&s, &e, i, result) || e < s) continue;
      if (!get_match_name_concepts_result(name.get(), i, set, result)) continue;
      matches.push_back({vqx_tag_of_concept(name->buf), s, e});
    }
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const match& a, const match& b) { return a.start < b.start; });
  token* t = new_token_tokenizer_o(word_tokenizer);
  if (t == nullptr) return 0;
  const std::string all = text;
  uint32_t marks = 0;
  size_t m = 0;
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    const auto base = static_cast<uint32_t>(at);
    const std::vector<span_word> words = line_words(word_tokenizer, t, line, base);
    // Marks of this line: per word index, the mark opened before it.
    std::vector<const match*> mark_at(words.size(), nullptr);
    std::vector<uint32_t> mark_length(words.size(), 0);
    size_t covered_to = 0;  // words before this index are inside earlier marks
    for (; m < matches.size() && matches[m].start < end; ++m) {
      const match& x = matches[m];
      if (x.start < base || x.end >= end) continue;  // before the line or across its end
      size_t first = 0;
      while (first < words.size() && words[first].start < x.start) ++first;
      if (first < covered_to) continue;  // inside the mark before it
      size_t last = first;
      while (last < words.size() && words[last].end <= x.end) ++last;
      if (last == first) continue;  // no word inside
      mark_at[first] = &x;
      mark_length[first] = static_cast<uint32_t>(last - first);
      covered_to = last;
    }
    std::string out_line;
    for (size_t w = 0; w < words.size(); ++w) {
      if (!out_line.empty()) out_line.push_back('/');
      if (mark_at[w] != nullptr) {
        out_line += "SKIP" + std::to_string(mark_length[w]) + "/" + mark_at[w]->tag + "/";
        ++marks;
      }
      std::string word = words[w].text;
      uint32_t n = 0;
      bool big = false;
      const bool next_is_tag =
          w + 1 < words.size() && is_vqx_tag(words[w + 1].text.data(), words[w + 1].text.size());
      if (is_mark_opener(word, &n, &big) && next_is_tag && mark_at[w + 1] == nullptr)
        word.replace(0, 4, "skip");
      out_line += word;
    }
    *out += out_line;
    if (end >= all.size()) break;
    out->push_back('\n');
    at = end + 1;
  }
  free_token_tokenizer_o(word_tokenizer, t, 0);
  return marks;
}
