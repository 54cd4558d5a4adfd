// The rule-based tagger: object, file record, run-time records and tagging.
#include "mvtag/hntagger.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "mvdt/static_hash_long.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvltk/aut_tokenizer.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/encoding.h"
#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/prefetch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtag/multiterm_tokenizer.h"
#include "mvtkzo/case_semantic_ext.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

// Gives each word of a text one tag and a lemma, and also loads, writes and frees the tagger and
// its run-time records. Control runs through tag_sentence_htagger, which cuts the text into
// sentences when it has a sentence tokenizer and passes each to tag_one_sentence. There the words
// are split, the dictionary proposes weighted candidate tags, lexical rules force, raise or add
// candidates, grammar rules raise them, and the heaviest candidate wins. The steps share the chart
// of the tagging_context and must run in that order, since each reads what the one before left
// there. The tagger is only read while tagging; the context and the tagger_state are written, so
// two concurrent calls must not share them.
static_assert(fso_byte_table::kNone == MV_NONE);

namespace {

// Process-wide switches that act on every tagger. They are atomic because one thread may set them
// while another tags; tag_one_sentence reads the two rule switches once per sentence, so a change
// takes hold at the next sentence.
std::atomic<int> g_trace{0}, g_no_lexical{0}, g_no_grammar{0};
// Written before the class map. The reader takes any word other than MV_NONE as "map and members
// follow", so MV_NONE must stay reserved for their absence.
constexpr uint32_t kClassMapFollows = 1;

// Returns null itself so that a read step can fail in one return statement; the tagger_own in
// read_hntagger then frees whatever was already read.
hntagger* bad_tagger() {
  P_THROWF(MV_ERROR, "Invalid tagger.\n");
  return nullptr;
}

// Accepts null, and leaves an automaton that has no release function as it is.
void release_fso(FSOBJECT* fso, int32_t owner) {
  if (fso != nullptr && fso->release != nullptr) fso->release(fso, owner);
}

using tagger_own = owner_ptr<hntagger, free_hntagger>;

}  // namespace

// A nonzero flag also keeps memo_ready from using the word memo, so traced runs walk the
// dictionary for each look-up.
void set_trace_hntagger(int flag) { g_trace.store(flag); }
int get_trace_hntagger() { return g_trace.load(); }
void set_no_lexical_hntagger(int flag) { g_no_lexical.store(flag); }
void set_no_grammar_hntagger(int flag) { g_no_grammar.store(flag); }

// ---- the tagger object ----

void build_grammar_table_hntagger(hntagger* t) {
  if (t == nullptr) return;
  // The old records go first, and rule_record_count stays 0 until the new ones are complete.
  // grammar_walk compares that count with the number of rule weights, so an early return here
  // leaves it on the slower path that reads the rule tables directly.
  t->state_rules = std::vector<uint32_t>();
  t->rule_records = std::vector<uint32_t>();
  t->rule_record_count = 0;
  // At most 2^20 states.
  if (!build_fso_byte_table(t->grammar_table, t->grammar, 1u << 20)) return;
  const fso_byte_table& g = t->grammar_table;
  // The table's state index has one entry more than there are states, closing the last one.
  // grammar_walk::in_table relies on the same extra entry.
  const auto states = static_cast<uint32_t>(g.states.size() - 1);
  const size_t rules = std::min(t->rule_weights.size(), t->rule_lengths.size());
  try {
    t->state_rules.assign(states, MV_NONE);
    for (uint32_t s = 0; s < states; ++s) {
      const uint32_t type = g.type(s);
      // A state's type is its rule number plus one: type 3 ends rule 2. Types 0 and MV_NONE end no
      // rule, and a type beyond the shorter of the two rule vectors is passed over, so the row
      // accesses below stay in range.
      if (type == 0 || type == MV_NONE || type - size_t{1} >= rules) continue;
      const uint32_t r = type - 1;
      const uint32_t length = t->rule_lengths[r];
      const int32_t* outputs = row_static_d_int2(t->rule_outputs, r);
      const uint32_t output_count = row_length_static_d_int2(t->rule_outputs, r);
      // The state remembers where its record starts: rule number, weight, length, then one output
      // tag per position. If the first two rule states have rules of length 2 and 3, their records
      // start at 0 and 5. States ending the same rule each get a copy.
      t->state_rules[s] = static_cast<uint32_t>(t->rule_records.size());
      t->rule_records.insert(t->rule_records.end(), {r, t->rule_weights[r], length});
      // A row shorter than the rule is filled up with MV_NONE, so that a record always has
      // `length` tags and apply_rule can index it by position without a bounds test.
      for (uint32_t pos = 0; pos < length; ++pos)
        t->rule_records.push_back(outputs != nullptr && pos < output_count
                                      ? static_cast<uint32_t>(outputs[pos])
                                      : MV_NONE);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory is no failure of the tagger: the byte table stays usable, and the walk takes
    // weights and outputs from the rule tables instead of records.
    t->state_rules = std::vector<uint32_t>();
    t->rule_records = std::vector<uint32_t>();
    return;
  }
  // Set last, as this count is what declares the records complete.
  t->rule_record_count = rules;
}

hntagger* new_hntagger() { return new (std::nothrow) hntagger(); }

void free_hntagger(hntagger* t, int32_t owner) {
  // Goes on only when ref_release_owned says that the last reference is gone. The parts are then
  // let go with owner 0, which drops the references that read_hntagger or set_tokenizer_hntagger
  // took for the tagger.
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  if (t->word_tokenizer != nullptr) free_tokenizer_o(t->word_tokenizer, 0);
  if (t->sentence_tokenizer != nullptr) free_tokenizer(t->sentence_tokenizer, 0);
  free_hntagger_dic(t->dic, 0);
  release_fso(t->grammar, 0);
  if (t->rule_outputs != nullptr) release_static_d_int2(t->rule_outputs, 0);
  if (t->rule_inputs != nullptr) release_static_d_int2(t->rule_inputs, 0);
  free_hntagger_lexical(t->lexical, 0);
  free_hntagger_concept(t->concepts, 0);
  if (t->class_map != nullptr) free_static_hash_long(t->class_map, 0);
  // The member list is held without a reference count, unlike the class map it belongs to, so it
  // is freed directly.
  if (t->class_members != nullptr) free_d_int(t->class_members);
  delete t;
}

uint32_t get_encoding_hntagger(const hntagger* t) { return t->encoding; }

void set_tokenizer_hntagger(hntagger* t, tokenizer_o* tokenizer) {
  // The new reference is taken before the old one is dropped. In the other order, setting the
  // tokenizer that is already in place could free it before it is stored again. A null tokenizer
  // just clears the field.
  if (tokenizer != nullptr) incref_tokenizer_o(tokenizer);
  if (t->word_tokenizer != nullptr) free_tokenizer_o(t->word_tokenizer, 0);
  t->word_tokenizer = tokenizer;
}

int add_known_terms_tokenizer_o(tokenizer_o* tokenizer, const char* path) {
  // Only the two kinds that can hold known terms are served. Null, another kind, or an automaton
  // tokenizer without its implementation gives 0.
  if (tokenizer == nullptr) return 0;
  if (tokenizer->kind == MULTITERM_TOKENIZER_KIND)
    return load_terms_multiterm_tokenizer(tokenizer, path);
  if (tokenizer->kind != AUT_TOKENIZER_KIND || tokenizer->impl == nullptr) return 0;
  return add_known_terms_aut_tokenizer(static_cast<aut_tokenizer*>(tokenizer->impl), path);
}

tokenizer_o* with_multiword_terms_tokenizer_o(tokenizer_o* tokenizer, const char* path) {
  if (tokenizer == nullptr) return nullptr;
  // The result tells the caller what happened: the same pointer means that the terms went into the
  // tokenizer itself, another pointer means a new layer over it, and null means that the terms
  // could not be loaded.
  if (tokenizer->kind == AUT_TOKENIZER_KIND || tokenizer->kind == MULTITERM_TOKENIZER_KIND)
    return add_known_terms_tokenizer_o(tokenizer, path) ? tokenizer : nullptr;
  tokenizer_o* layer = new_multiterm_tokenizer(tokenizer);
  if (layer == nullptr) return nullptr;
  if (!load_terms_multiterm_tokenizer(layer, path)) {
    free_tokenizer_o(layer, 0);
    return nullptr;
  }
  return layer;
}

int add_tokenizer_file_hntagger(hntagger* t, const char* path) {
  tokenizer_o* words = with_multiword_terms_tokenizer_o(t->word_tokenizer, path);
  if (words == nullptr) return 0;
  // A different pointer is a new layer and must replace the tagger's tokenizer. With the same
  // pointer the terms were added in place and there is nothing to set.
  if (words != t->word_tokenizer) set_tokenizer_hntagger(t, words);
  return 1;
}

uint32_t hntagger_write_version() {
  const uint32_t date = get_compatibility_date();
  // Zero sets no limit and gives the newest version. The tests run from the newest limit to the
  // oldest and the first one reached decides, so a new version belongs at the top.
  if (date == 0 || date >= 20080409) return 4;
  if (date >= 20030731) return 3;
  if (date >= 20030625) return 2;
  return 1;
}

int write_hntagger(FILE* f, const hntagger* t) {
  // The order of the parts is the file format and must match read_hntagger step by step. An older
  // version leaves out what it has no place for: the class map below 2, the encoding below 3, the
  // sentence tokenizer below 4.
  const uint32_t version = hntagger_write_version();
  write_u32(f, HNTAGGER_TYPE);
  write_u32(f, version);
  if (version >= 3) write_u32(f, t->encoding);
  // The word tokenizer is required, as is the dictionary further down. Without one of them the
  // result is 0, with the part written so far already in the file.
  if (t->word_tokenizer == nullptr || !write_tokenizer_o(t->word_tokenizer, f)) return 0;
  if (version >= 4) {
    // Version 4 always has a word here, even without a sentence tokenizer. The reader looks only
    // for the mark and takes any other value as none.
    if (t->sentence_tokenizer != nullptr) {
      write_u32(f, HNTAGGER_SENTENCE_TOKENIZER_MARK);
      if (!write_tokenizer(f, t->sentence_tokenizer)) return 0;
    } else {
      write_u32(f, MV_NONE);
    }
  }
  if (t->dic == nullptr || !write_hntagger_dic(f, t->dic)) return 0;
  const uint32_t n = static_cast<uint32_t>(t->rule_weights.size());
  write_u32(f, n);
  // The rule tables and the grammar follow only a nonzero count. Both vectors must have n entries,
  // because the reader takes n weights and then n lengths with no further count between them.
  if (n > 0) {
    for (uint32_t w : t->rule_weights) write_u32(f, w);
    for (uint32_t l : t->rule_lengths) write_u32(f, l);
    if (!write_static_d_int2(f, t->rule_outputs) || !write_static_d_int2(f, t->rule_inputs) ||
        t->grammar == nullptr || t->grammar->write == nullptr || !t->grammar->write(t->grammar, f))
      return 0;
  }
  // An optional part is announced by its type word, or by MV_NONE when it is absent, so that the
  // reader can tell from one word whether to call the part's reader.
  if (t->lexical != nullptr) {
    write_u32(f, HNTAGGER_LEXICAL_TYPE);
    if (!write_hntagger_lexical(f, t->lexical)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  if (t->concepts != nullptr) {
    write_u32(f, HNTAGGER_CONCEPT_TYPE);
    if (!write_hntagger_concept(f, t->concepts)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  if (version >= 2) {
    if (t->class_map != nullptr && t->class_members != nullptr) {
      write_u32(f, kClassMapFollows);
      if (!write_static_hash_long(f, t->class_map) || !write_d_int(f, t->class_members)) return 0;
    } else {
      write_u32(f, MV_NONE);
    }
  }
  // The single words are written without looking at their results; a failed write among them shows
  // up here through the stream's error flag.
  return !std::ferror(f);
}

hntagger* read_hntagger(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0;
  if (!sr_read_u32(&r, &type) || type != HNTAGGER_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  uint32_t version = 0;
  if (!sr_read_u32(&r, &version) || version < 1 || version > 4) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  // From here on each early return frees the tagger together with the parts it already holds.
  tagger_own t(new_hntagger());
  if (!t) return nullptr;
  if (version >= 3 && !sr_read_u32(&r, &t->encoding)) return bad_tagger();
  t->word_tokenizer = read_tokenizer_o(f);
  if (t->word_tokenizer == nullptr) return nullptr;
  // The tagger takes its own reference, which free_hntagger gives back. The other counted parts
  // below do the same by raising refcount directly.
  incref_tokenizer_o(t->word_tokenizer);
  uint32_t word = 0;
  if (version >= 4) {
    // The tokenizer was read straight from f, which moved the stream, so the reader is made anew
    // before the next word is taken. The same is needed after each later part that is read from f
    // and followed by more words.
    r = make_stream_reader(f);
    if (!sr_read_u32(&r, &word)) return bad_tagger();
    if (word == HNTAGGER_SENTENCE_TOKENIZER_MARK) {
      t->sentence_tokenizer = read_tokenizer(f);
      if (t->sentence_tokenizer == nullptr) return nullptr;
      ++t->sentence_tokenizer->refcount;
    }
  }
  t->dic = read_hntagger_dic(f);
  if (t->dic == nullptr) return nullptr;
  ++t->dic->refcount;
  r = make_stream_reader(f);
  uint32_t n = 0;
  // Each rule takes 8 bytes at this place, a 4-byte weight and a 4-byte length. The count is
  // checked against that before the two vectors are sized by it, so that a damaged count is
  // refused early.
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 8)) return bad_tagger();
  if (n > 0) {
    t->rule_weights.resize(n);
    t->rule_lengths.resize(n);
    if (!sr_read_u32_array(&r, t->rule_weights.data(), n) ||
        !sr_read_u32_array(&r, t->rule_lengths.data(), n))
      return bad_tagger();
    t->rule_outputs = read_static_d_int2(f);
    if (t->rule_outputs == nullptr) return bad_tagger();
    t->rule_inputs = read_static_d_int2(f);
    if (t->rule_inputs == nullptr) return bad_tagger();
    t->grammar = read_fsobject(f);
    if (t->grammar == nullptr) return bad_tagger();
    build_grammar_table_hntagger(t.get());
    // Each rule needs an output tag for each of its positions: a rule of length 3 with a row of 2
    // makes the whole file invalid.
    for (uint32_t i = 0; i < n; ++i)
      if (row_length_static_d_int2(t->rule_outputs, i) < t->rule_lengths[i]) return bad_tagger();
  }
  r = make_stream_reader(f);
  if (!sr_read_u32(&r, &word)) return bad_tagger();
  if (word == HNTAGGER_LEXICAL_TYPE) {
    t->lexical = read_hntagger_lexical(f);
    if (t->lexical == nullptr) return nullptr;
    ++t->lexical->refcount;
    // Made anew only inside this branch. When the part is absent nothing but its one word was
    // consumed, and the old reader still stands at the right place.
    r = make_stream_reader(f);
  }
  if (!sr_read_u32(&r, &word)) return bad_tagger();
  if (word == HNTAGGER_CONCEPT_TYPE) {
    t->concepts = read_hntagger_concept(f);
    if (t->concepts == nullptr) return nullptr;
    ++t->concepts->refcount;
    r = make_stream_reader(f);
  }
  if (version >= 2) {
    if (!sr_read_u32(&r, &word)) return bad_tagger();
    // The map and its members come as a pair, and a failure in either gives null. Version 1 files
    // do not have this word at all, so it must not be read for them.
    if (word != MV_NONE) {
      t->class_map = read_static_hash_long(f);
      if (t->class_map == nullptr) return nullptr;
      ++t->class_map->refcount;
      t->class_members = read_d_int(f);
      if (t->class_members == nullptr) return nullptr;
    }
  }
  // Versions 1 and 2 store no encoding, so a fixed value stands in for it. It is set after the
  // parts are read, as no step above depends on it.
  if (version < 3) t->encoding = 3;
  return t.release();
}

hntagger* load_hntagger(const char* path) {
  file_own f =
      open_typed_file(path, HNTAGGER_TYPE, "Unable to open %s.", "Incorrect file type in %s.");
  // read_hntagger reads the type word again, so the stream must come from open_typed_file standing
  // at the start of the file. A null stream gives a null tagger.
  return f ? read_hntagger(f.get()) : nullptr;
}

hntagger_holder* new_hntagger_holder(hntagger* t) {
  // Zeroed memory makes the count and the owner start at 0. It comes from mem_calloc, so
  // free_hntagger_holder must return it with mem_free and not with delete.
  auto* h = static_cast<hntagger_holder*>(mem_calloc(sizeof(hntagger_holder)));
  if (h == nullptr) return nullptr;
  h->tagger = t;
  // The holder keeps the tagger alive by one reference, given back when the holder is freed. A
  // holder without a tagger is allowed.
  if (t != nullptr) ++t->refcount;
  return h;
}

void free_hntagger_holder(hntagger_holder* h, int32_t owner) {
  if (h == nullptr || !ref_release_owned(h->refcount, h->owner, owner)) return;
  free_hntagger(h->tagger, 0);
  mem_free(h);
}

// ---- tagger state ----

tagger_state* new_tagger_state(const hntagger* t) {
  auto* s = new (std::nothrow) tagger_state();
  if (s == nullptr) return nullptr;
  s->tokens = new_sentence();
  if (s->tokens == nullptr) {
    delete s;
    return nullptr;
  }
  ++s->tokens->refcount;
  // The tokenizer is borrowed: no reference is taken, so it must outlive the state, which needs it
  // again to free its tokens.
  s->tokenizer = t != nullptr ? t->word_tokenizer : nullptr;
  return s;
}

void free_tagger_state(tagger_state* s, int32_t owner) {
  if (s == nullptr || !ref_release_owned(s->refcount, s->owner, owner)) return;
  // The state is the owner of its sentence, so the count is set to 0 before the call that frees
  // it. The tokens are freed through the state's tokenizer, which must therefore still exist.
  s->tokens->refcount = 0;
  free_sentence(s->tokens, s->tokenizer, 0);
  delete s;
}

void reset_tagger_state(tagger_state* s) {
  // The tokenizer and the text are not touched here; tag_one_sentence and tag_sentence_htagger
  // assign the text right after the call.
  clear_sentence(s->tokens);
  s->count = 0;
  s->tag_ids.clear();
  s->words.clear();
  s->tags.clear();
  s->lemmas.clear();
  s->offsets.clear();
  s->sentence_numbers.clear();
  s->span_count = 0;
  s->span_tokens.clear();
  s->span_offsets.clear();
  s->span_marks.clear();
  // The lists are emptied one by one and the outer vector keeps its size, so their storage serves
  // the next sentence. An empty list therefore means that no span starts at that word.
  for (auto& list : s->spans_of_token) list.clear();
}

void append_tagger_state(tagger_state* out, const tagger_state* in, uint32_t sentence_offset,
                         uint32_t sentence_number) {
  for (uint32_t i = 0; i < in->count; ++i) {
    const uint32_t j = out->count;
    // Offsets count from the sentence's start and are moved to the whole text: in a sentence that
    // starts at 40, a word at 3 to 6 becomes 43 to 46. Both ends are inclusive, so both move by
    // the same amount.
    out->offsets.push_back(in->offsets[2 * i] + sentence_offset);
    out->offsets.push_back(in->offsets[2 * i + 1] + sentence_offset);
    out->words.push_back(in->words[i]);
    out->tags.push_back(in->tags[i]);
    out->lemmas.push_back(in->lemmas[i]);
    out->sentence_numbers.push_back(sentence_number);
    if (i < in->tokens->count && in->tokenizer != nullptr) {
      auto* t = static_cast<token*>(get_d_ptr(in->tokens->tokens, i));
      add_token_sentence(out->tokens, t, in->tokenizer);
      // add_token_sentence appends, so the copy is the last token. Its character positions are
      // shifted like the offsets, and its word range becomes j to j + 1 with the end exclusive, j
      // being the word's number in the whole text.
      auto* copy = static_cast<token*>(get_d_ptr(out->tokens->tokens, out->tokens->count - 1));
      copy->char_start += sentence_offset;
      copy->char_end += sentence_offset;
      copy->word_start = j;
      copy->word_end = j + 1;
    }
    ++out->count;
  }
}

uint32_t add_span_tagger_state(tagger_state* s, uint32_t a, uint32_t b) {
  // Both ends are word numbers and inclusive. As a is at most b, testing b against the count
  // covers both. A refused span gets no number and changes nothing.
  if (a > b || b >= s->count) return MV_NONE;
  const uint32_t span = s->span_count++;
  s->span_tokens.push_back(a);
  s->span_tokens.push_back(b);
  s->span_offsets.push_back(s->offsets[2 * a]);
  s->span_offsets.push_back(s->offsets[2 * b + 1]);
  s->span_marks.push_back('\0');
  // A span is listed under its first word only: one over words 2 to 4 is found from 2 and not from
  // 3 or 4. The vector grows just as far as that word, so a reader must check its size before
  // indexing it.
  if (s->spans_of_token.size() <= a) s->spans_of_token.resize(a + 1);
  s->spans_of_token[a].push_back(span);
  return span;
}

int get_span_tokens_tagger_state(uint32_t* first, uint32_t* last, const tagger_state* s,
                                 uint32_t span) {
  // For an unknown span the two results are left as the caller had them; only a return of 1 makes
  // them valid.
  if (span >= s->span_count) return 0;
  *first = s->span_tokens[2 * span];
  *last = s->span_tokens[2 * span + 1];
  return 1;
}

int get_span_offsets_tagger_state(uint32_t* start, uint32_t* end, const tagger_state* s,
                                  uint32_t span) {
  if (span >= s->span_count) return 0;
  *start = s->span_offsets[2 * span];
  *end = s->span_offsets[2 * span + 1];
  return 1;
}

int get_span_text_tagger_state(std::string& out, const tagger_state* s, uint32_t span) {
  out.clear();
  if (span >= s->span_count) return 0;
  const uint32_t start = s->span_offsets[2 * span], end = s->span_offsets[2 * span + 1];
  // The end offset is the span's last byte, so it must lie inside the text, and the length is end
  // - start + 1: offsets 5 to 8 give 4 bytes. On failure the string is already empty.
  if (start > end || end >= s->text.size()) return 0;
  out.assign(s->text, start, end - start + 1);
  return 1;
}

uint32_t start_tagger_state(const tagger_state* s, uint32_t i) {
  // A word number out of range gives 0, which is also a valid offset, so a caller that needs to
  // tell them apart must compare with the count first.
  return i < s->count ? s->offsets[2 * i] : 0;
}
uint32_t end_tagger_state(const tagger_state* s, uint32_t i) {
  return i < s->count ? s->offsets[2 * i + 1] : 0;
}
const char* word_tagger_state(const tagger_state* s, uint32_t i) {
  // The pointer leads into the state's own string and holds only until the state is reset, tagged
  // into again or freed.
  return i < s->count ? s->words[i].c_str() : nullptr;
}
const char* tag_tagger_state(const tagger_state* s, uint32_t i) {
  if (i >= s->count) return nullptr;
  const std::string& tag = s->tags[i];
  // Stored tag names carry one leading byte that callers do not get to see, so "/N" is returned as
  // "N". An empty name is returned as it is, since one step further would pass its end.
  return tag.empty() ? tag.c_str() : tag.c_str() + 1;
}
const char* info_tagger_state(const tagger_state* s, uint32_t i) {
  return i < s->count ? s->lemmas[i].c_str() : nullptr;
}

void print_tagger_state(const tagger_state* s) {
  for (uint32_t i = 0; i < s->count; ++i)
    host_printf("[%u(%u-%u)] %s:%s (ROOT=%s)\n", i, s->offsets[2 * i], s->offsets[2 * i + 1],
                s->words[i].c_str(), tag_tagger_state(s, i), s->lemmas[i].c_str());
}

// ---- tagging context ----

tagging_context* new_tagging_context() { return new (std::nothrow) tagging_context(); }

void free_tagging_context(tagging_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  if (c->sentence_state != nullptr) free_tagger_state(c->sentence_state, 0);
  // The token must go back through the tokenizer that made it. work_tokenizer is only borrowed, so
  // that tokenizer has to be alive when the context is freed.
  if (c->work_token != nullptr) free_token_tokenizer_o(c->work_tokenizer, c->work_token, 0);
  // These arrays are made on first use, so in a context that never reached lexical matching they
  // are still null.
  for (d_int* a : {c->match_positions, c->match_types, c->match_words, c->match_offsets,
                   c->word_of_pos, c->word_offsets})
    if (a != nullptr) free_d_int(a);
  if (c->case_out != nullptr) free_d_string(c->case_out);
  if (c->case_work != nullptr) free_d_string(c->case_work);
  delete c;
}

// The flag is part of the memo key, so changing it between two sentences empties the word memo
// instead of bringing back tags found under the old setting.
void set_no_proper_noun_tagging_context(tagging_context* c, int flag) { c->no_proper_noun = flag; }

// ---- tagging ----

namespace {

// Token types as the tokenizers report them, limited to those that morphology tests when the
// dictionary has nothing for a word. The numbers must agree with the tokenizers'.
enum token_kind : uint32_t {
  TOK_NUMBER = 4,
  TOK_SEP = 5,
  TOK_NEWLINE = 6,
  TOK_FILE = 7,
  TOK_URL = 8,
  TOK_DATE = 9,
  TOK_TIME = 10,
  TOK_SENTENCE_SEP = 13,
  TOK_OTHER_SEP = 14,
};

// Lower case of one byte: ASCII, and the Latin-1 capitals unless the
// tagger's encoding is UTF-8 (where those bytes begin two-byte letters).
inline char lower_byte(char ch, bool utf8) {
  // The byte is compared unsigned, because plain char may be signed and bytes from 0x80 up would
  // then fail the Latin-1 range test.
  const auto b = static_cast<unsigned char>(ch);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  // Moves 0xC0 to 0xDE onto 0xE0 to 0xFE, for example 0xC9 to 0xE9. 0xD7 is the multiplication
  // sign, no letter, and would turn into the division sign. The length never changes, so byte
  // positions in the framed text stay in step with the word.
  if (!utf8 && b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);  // Latin-1
  return ch;
}

inline bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

void grow_chart(tagging_chart& c, uint32_t n) {
  // The chart only grows and keeps the values of earlier, longer sentences, so loops must run to
  // ch.words and not to a vector's size. One vector's size is tested for all, so they must be
  // resized together.
  if (c.lookup_entry.size() >= n) return;
  c.lookup_entry.resize(n);
  c.first_entry.resize(n);
  c.chosen_tag.resize(n);
  c.chosen_weight.resize(n);
  c.default_tag.resize(n);
  c.word_symbol.resize(n);
  c.token_type.resize(n);
  c.preset.resize(n);
  c.cand_tags.resize(n);
  c.cand_weights.resize(n);
}

void set_one(tagging_chart& c, uint32_t w, uint32_t tag, uint32_t weight) {
  c.cand_tags[w].assign(1, tag);
  c.cand_weights[w].assign(1, weight);
  // The tag is also the default, so final_choice still has it if the candidate's weight is 0.
  c.default_tag[w] = tag;
}

// An automaton tokenizer keeps the tags of a known term apart from the
// token's values: the word's copy in the sentence carries them as values,
// which the morphology takes as preset tags (none for another token).
void preset_tags_of_known_term(sentence* words, const token* t) {
  if (words->count == 0) return;
  auto* r = static_cast<token*>(get_d_ptr(words->tokens, words->count - 1));
  if (r == nullptr || r->values == nullptr) return;
  // The values copied with the token are dropped first. value_count is raised only after a
  // successful add, so it matches the list even when the loop stops early.
  clear_d_strings(r->values);
  r->value_count = 0;
  for (uint32_t k = 0; k < term_value_count_aut_tokenizer(t); ++k) {
    const char* v = term_value_aut_tokenizer(t, k);
    if (v == nullptr || !add_d_strings(r->values, v)) return;
    ++r->value_count;
  }
}

// Splits text into words: the state's tokens, the framed text and offsets.
void split_words(tagger_state* s, const char* text, tokenizer_o* tk, tagging_context* c,
                 bool utf8) {
  tagging_chart& ch = c->chart;
  // The work token is kept from call to call and remade only for another tokenizer, as a token
  // must be used with and freed by the one that made it.
  if (c->work_token == nullptr || c->work_tokenizer != tk) {
    if (c->work_token != nullptr) free_token_tokenizer_o(c->work_tokenizer, c->work_token, 0);
    c->work_token = new_token_tokenizer_o(tk);
    c->work_tokenizer = tk;
  }
  token* t = c->work_token;
  // For "The cat" the framed text becomes "/the/cat/" and word_of_pos becomes 0 0 0 0 1 1 1 1 2.
  // There is one entry per framed byte, and a slash belongs to the word after it; a match found at
  // a byte position can thus be turned into a word number.
  ch.framed.assign("/");
  ch.word_of_pos.clear();
  ch.offsets.clear();
  uint32_t w = 0;
  const bool known_terms = tk->kind == AUT_TOKENIZER_KIND;
  for (int more = first_token_tokenizer_o(tk, t, text); more;
       more = next_token_tokenizer_o(tk, t, text)) {
    add_token_sentence(s->tokens, t, tk);
    if (known_terms) preset_tags_of_known_term(s->tokens, t);
    ch.word_of_pos.push_back(w);
    const char* word = get_text_token(t);
    for (const char* p = word; *p; ++p) {
      ch.framed.push_back(lower_byte(*p, utf8));
      ch.word_of_pos.push_back(w);
    }
    ch.framed.push_back('/');
    ch.offsets.push_back(get_char_start_token(t));
    ch.offsets.push_back(get_char_end_token(t));
    ++w;
  }
  // The closing slash gets the number of words, one past the last word. That keeps both arrays
  // equally long, and lexical_rules drops a match that ends on it.
  ch.word_of_pos.push_back(w);
  ch.words = w;
}

// Looks a word up; returns the number of tags found (in c->found).
uint32_t lookup(tagging_context* c, const hntagger_dic* d, const char* w, const char* l,
                const char* f, int initial, uint32_t* entry) {
  return lookup_hntagger_dic(c->found, entry, w, initial, l, f, c->no_proper_noun, d);
}

// Lower-cases t into c->case_out; false when the scratch cannot be had.
bool lower_ext(tagging_context* c, const char* t, const case_semantic_ext* x) {
  if (c->case_out == nullptr) c->case_out = new_d_string(100);
  if (c->case_work == nullptr) c->case_work = new_d_string(100);
  if (c->case_out == nullptr || c->case_work == nullptr) return false;
  clear_d_string(c->case_out);
  tolower_case_semantic_ext(c->case_out, t, x, c->case_work);
  return true;
}

// Lower-cases word t into c->lower and c->first_lower (its first byte only)
// and returns the word's own tag id (MV_NONE when it is no tag name).
uint32_t lower_word(tagging_context* c, const hntagger_dic* d, const char* t, bool utf8) {
  // With a case table both forms are the fully lower-cased word. Without one, or when its scratch
  // strings cannot be made, bytes are mapped singly: "McDonald" gives lower "mcdonald" and
  // first_lower "mcDonald".
  if (d->case_ext != nullptr && lower_ext(c, t, d->case_ext)) {
    c->lower.assign(get_d_string(c->case_out));
    c->first_lower = c->lower;
  } else {
    c->lower.assign(t);
    for (char& x : c->lower) x = lower_byte(x, utf8);
    c->first_lower.assign(t);
    if (!c->first_lower.empty()) c->first_lower[0] = lower_byte(c->first_lower[0], utf8);
  }
  // A word that is itself a known symbol can be followed in the grammar by this id, next to its
  // tags; see word_symbol in grammatical_rules.
  return tag_id_hntagger_dic(d, c->lower);
}

// What the dictionary says of one word (its tags in c->found): its own tag
// id, the entry found for it as a sentence's first word and where it
// stands, the number of tags found (0: none, also after the part after a
// dash) and whether its first two bytes are unchanged by lower-casing.
using word_lookup = tagging_context::word_memo_result;

// The look-ups of word t (length n): as a sentence's first word, then where
// it stands (`initial`), then, when nothing was found, the part after its
// last dash (`tail_initial`).
word_lookup look_up_word(tagging_context* c, const hntagger_dic* d, const char* t, uint32_t n,
                         bool utf8, int initial, int tail_initial) {
  word_lookup r{};
  r.symbol = lower_word(c, d, t, utf8);
  // Two bytes are compared so that a first letter written as two bytes in UTF-8 is covered whole.
  // "Paris" against "paris" gives false; "the" and "42" give true.
  r.lower_start = std::strncmp(t, c->lower.c_str(), 2) == 0;
  uint32_t entry = MV_NONE;
  // This look-up comes first because both fill c->found, and the caller must see the tags of the
  // second. Only its entry is kept, as a further source for the lemma in final_choice.
  lookup(c, d, t, c->lower.c_str(), c->first_lower.c_str(), 1, &entry);
  r.first_entry = entry;
  uint32_t k = lookup(c, d, t, c->lower.c_str(), c->first_lower.c_str(), initial, &entry);
  if (k == 0) {
    // The search starts after the first byte, so a leading dash does not split the word, and a
    // dash at the end is refused below. "re-entry" is looked up again as "entry". For an empty
    // word the search starts at t itself, as t + 1 would pass the terminator.
    const char* dash = std::strrchr(t + (n > 0 ? 1 : 0), '-');
    if (n > 1 && dash != nullptr && dash[1] != '\0') {
      const size_t at = static_cast<size_t>(dash - t) + 1;
      c->tail_w.assign(t + at);
      c->tail_l.assign(c->lower, at);
      c->tail_f.assign(c->first_lower, at);
      k = lookup(c, d, c->tail_w.c_str(), c->tail_l.c_str(), c->tail_f.c_str(), tail_initial,
                 &entry);
    }
  }
  // After the part following the dash was tried, the entry and the count are those of that part,
  // no longer of the whole word.
  r.entry = entry;
  r.count = k;
  return r;
}

// True when the word memo may answer the look-ups of the next `words`
// words: tracing is off and the context has looked up enough words to make
// it. The memo answers for the dictionary and settings it was filled under;
// anything else starts it afresh.
bool memo_ready(tagging_context* c, const hntagger_dic* d, uint32_t words) {
  if (get_trace_hntagger() != 0) return false;  // a trace reports every look-up
  // Words are counted only while there is no memo, and it is made once the count reaches
  // kMemoAfter, so a context used for a few words never allocates it.
  if (c->memo.empty() && (c->words_looked_up += words) < tagging_context::kMemoAfter) return false;
  // The settings that steer the dictionary look-up belong to the key beside the dictionary itself;
  // if one differs, the slots are wiped before they answer again.
  tagging_context::word_memo_key key{d, d->words, d->entry_starts.size(), c->no_proper_noun,
                                     get_suffix_mode_hntagger()};
  if (c->memo.empty() || !(c->memo_key == key)) {
    try {
      c->memo.assign(tagging_context::kMemoSlots, tagging_context::word_memo{});
    } catch (const std::bad_alloc&) {
      // Without memory for the memo, tagging goes on with plain look-ups. The count is already
      // past the limit, so the next sentence tries again.
      c->memo.clear();
      return false;
    }
    c->memo_key = key;
  }
  return true;
}

// The memo slot of a word's bytes.
uint32_t memo_slot(const char* t, uint32_t n) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint32_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(t[i]);
    h *= 1099511628211ull;
  }
  // The upper half of the hash is folded into the lower and then masked, which reaches every slot
  // only if kMemoSlots is a power of two: 8 slots would give the mask 7.
  return static_cast<uint32_t>(h ^ (h >> 32)) & (tagging_context::kMemoSlots - 1);
}

// look_up_word through the memo slot of t: a word seen before with the same
// flags gives what it gave then, without walking the dictionary.
word_lookup look_up_word_memo(tagging_context* c, const hntagger_dic* d, const char* t, uint32_t n,
                              bool utf8, int initial, int tail_initial, uint32_t slot) {
  // Bit 1 is always set, so a slot whose flags are 0 matches no word. A sentence's first word has
  // 1 + 2 + 4 = 7, a word after a sentence separator 3, another word normally 1; answers for
  // different positions are never mixed up.
  const auto flags = static_cast<uint8_t>(1 | (initial != 0 ? 2 : 0) | (tail_initial != 0 ? 4 : 0));
  tagging_context::word_memo& m = c->memo[slot];
  // The length is compared before the bytes, so memcmp stays within what was stored, and the full
  // comparison turns two words sharing a slot into a miss instead of a wrong answer.
  if (m.flags == flags && m.length == n && std::memcmp(m.text, t, n) == 0) {
    c->found.assign(m.tags, m.tags + m.count);
    c->found.push_back(MV_END);
    return {m.symbol, m.first_entry, m.entry, m.count, m.lower_start != 0};
  }
  const word_lookup r = look_up_word(c, d, t, n, utf8, initial, tail_initial);
  // A word that is too long or has too many tags is not stored, and the slot keeps its earlier
  // word. The narrowing to one byte below depends on these two limits. Otherwise the newer word
  // replaces the older one.
  if (r.count <= tagging_context::kMemoTags && n <= tagging_context::kMemoText) {
    m.flags = flags;
    m.length = static_cast<uint8_t>(n);
    std::memcpy(m.text, t, n);
    m.count = static_cast<uint8_t>(r.count);
    m.lower_start = r.lower_start ? 1 : 0;
    m.symbol = r.symbol;
    m.first_entry = r.first_entry;
    m.entry = r.entry;
    std::copy(c->found.begin(), c->found.begin() + r.count, m.tags);
  }
  return r;
}

// True when t has at least two ASCII letters and no lower-case one ("RSA",
// "HTTP-Server" not).
bool capitals_only(const char* t) {
  // Digits, signs and bytes outside ASCII are passed over, so "B2B" counts as capitals while a
  // single "A" does not.
  int letters = 0;
  for (; *t != '\0'; ++t) {
    if (*t >= 'a' && *t <= 'z') return false;
    if (*t >= 'A' && *t <= 'Z') ++letters;
  }
  return letters >= 2;
}

// True when word w follows a word whose first tag is a determiner, or an
// opening "¿", "¡" or a ":".
bool opens_lower_case(const tagging_chart& ch, const hntagger_dic* d, const sentence* tokens,
                      uint32_t w) {
  if (w == 0) return false;
  // Reads the default tag of the word before, so morphology must handle the words from left to
  // right.
  if (is_determiner_hntagger_dic(d, ch.default_tag[w - 1])) return true;
  const char* before = get_text_token(static_cast<const token*>(get_d_ptr(tokens->tokens, w - 1)));
  return std::strcmp(before, "\xc2\xbf") == 0 || std::strcmp(before, "\xc2\xa1") == 0 ||
         std::strcmp(before, ":") == 0;
}

void morphology(tagger_state* s, const hntagger* tg, tagging_context* c) {
  tagging_chart& ch = c->chart;
  const bool utf8 = tg->encoding == ENCODING_UTF8;
  const hntagger_dic* d = tg->dic;
  const uint32_t weight = tg->dic_weight;
  grow_chart(ch, ch.words);
  const bool memo = memo_ready(c, d, ch.words);
  // Set by a sentence separator to have the next looked-up word treated like the first word of a
  // sentence.
  bool pending_initial = false;
  // The memo slot of the next word is asked for while this one is looked up.
  uint32_t slot = 0;
  if (memo && ch.words > 0) {
    const char* first = get_text_token(static_cast<const token*>(get_d_ptr(s->tokens->tokens, 0)));
    slot = memo_slot(first, static_cast<uint32_t>(std::strlen(first)));
  }
  for (uint32_t w = 0; w < ch.words; ++w) {
    const token* tok = static_cast<const token*>(get_d_ptr(s->tokens->tokens, w));
    const char* t = get_text_token(tok);
    const uint32_t n = static_cast<uint32_t>(std::strlen(t));
    const uint32_t this_slot = slot;
    if (memo && w + 1 < ch.words) {
      const char* next =
          get_text_token(static_cast<const token*>(get_d_ptr(s->tokens->tokens, w + 1)));
      slot = memo_slot(next, static_cast<uint32_t>(std::strlen(next)));
      prefetch_line(&c->memo[slot]);
    }
    ch.token_type[w] = get_type_token(tok);
    // The chart still holds the values of the sentence before, so the word's row is cleared ahead
    // of the branches, some of which leave the loop early.
    ch.chosen_tag[w] = MV_NONE;
    ch.chosen_weight[w] = 0;
    ch.preset[w] = 0;
    ch.cand_tags[w].clear();
    ch.cand_weights[w].clear();
    ch.first_entry[w] = MV_NONE;
    // A word that brings its own tags skips the dictionary. It still gets candidates, so that
    // grammar rules can match across it, but final_choice will report the first value whatever the
    // rules did.
    if (tok->value_count > 0 && tok->value_at != nullptr) {
      ch.word_symbol[w] = lower_word(c, d, t, utf8);
      ch.lookup_entry[w] = MV_NONE;
      ch.preset[w] = tok->value_count;
      for (uint32_t k = 0; k < tok->value_count; ++k) {
        const char* name = tok->value_at(tok, k);
        uint32_t id = name != nullptr ? tag_id_hntagger_dic(d, name) : MV_NONE;
        // A name the dictionary does not know, or an id above the last input tag, becomes HN_INC,
        // so the candidate can still serve as a grammar symbol.
        if (id == MV_NONE || id > d->max_in_tag) id = d->special[HN_INC];
        if (k == 0) ch.default_tag[w] = id;
        ch.cand_tags[w].push_back(id);
        ch.cand_weights[w].push_back(weight);
      }
      continue;
    }
    // In a tag set with determiners, a capitalised word that the dictionary
    // would make a name reads, after a determiner or after an opening "¿",
    // "¡" or a ":", as at a sentence's start: as its lower-case form would,
    // an unknown one unknown (its capital says nothing of a name). A word in
    // capitals (an acronym) stays a name. English has no such tags.
    const bool as_lower =
        !d->determiners.empty() && opens_lower_case(ch, d, s->tokens, w) && !capitals_only(t);
    const int initial = (w == 0 || pending_initial) ? 1 : 0;
    pending_initial = false;
    word_lookup r = memo ? look_up_word_memo(c, d, t, n, utf8, initial, w == 0 ? 1 : 0, this_slot)
                         : look_up_word(c, d, t, n, utf8, initial, w == 0 ? 1 : 0);
    // Only a single proper noun answer is looked up again, now as a first word. Both look-ups
    // share one memo slot under different flags, so the second normally takes the place of the
    // first.
    if (as_lower && initial == 0 && r.count == 1 && c->found[0] == d->special[HN_PROPER_NOUN])
      r = memo ? look_up_word_memo(c, d, t, n, utf8, 1, 0, this_slot)
               : look_up_word(c, d, t, n, utf8, 1, 0);
    ch.word_symbol[w] = r.symbol;
    ch.first_entry[w] = r.first_entry;
    ch.lookup_entry[w] = r.entry;
    const uint32_t k = r.count;
    if (k > 0) {
      for (uint32_t i = 0; i < k; ++i) {
        ch.cand_tags[w].push_back(c->found[i]);
        ch.cand_weights[w].push_back(weight);
      }
      // The first tag found is the fallback for final_choice, and it is what opens_lower_case
      // reads for the next word.
      ch.default_tag[w] = c->found[0];
      continue;
    }
    // Nothing was found, so the tokenizer's type decides first, then single punctuation bytes,
    // then the word's shape. A type whose special tag the dictionary lacks falls through to the
    // later tests.
    const uint32_t type = ch.token_type[w];
    const uint32_t* sp = d->special;
    if (type == TOK_NUMBER && sp[HN_DIGIT] != MV_NONE) {
      set_one(ch, w, sp[HN_DIGIT], weight);
    } else if (sp[HN_SEP] != MV_NONE &&
               (type == TOK_SEP || type == TOK_OTHER_SEP || type == TOK_SENTENCE_SEP)) {
      set_one(ch, w, sp[HN_SEP], weight);
      if (type == TOK_SENTENCE_SEP) pending_initial = true;
    } else if (type == TOK_FILE && sp[HN_FILE] != MV_NONE) {
      set_one(ch, w, sp[HN_FILE], weight);
    } else if (type == TOK_URL && sp[HN_URL] != MV_NONE) {
      // Enters with the forcing weight, as dates do below, while the other types get the ordinary
      // dictionary weight.
      set_one(ch, w, sp[HN_URL], HNTAGGER_FORCE_WEIGHT);
    } else if (type == TOK_DATE && sp[HN_DATE] != MV_NONE) {
      set_one(ch, w, sp[HN_DATE], HNTAGGER_FORCE_WEIGHT);
    } else if (type == TOK_TIME && sp[HN_TIME] != MV_NONE) {
      set_one(ch, w, sp[HN_TIME], weight);
    } else if (type == TOK_NEWLINE && sp[HN_NEWLINE] != MV_NONE) {
      set_one(ch, w, sp[HN_NEWLINE], weight);
    } else if (n == 1 && std::strchr("!\"$&'()*+,-./:;<>?`{}", t[0]) != nullptr) {
      // The length test before strchr matters: for an empty word t[0] is the terminator, which
      // strchr would find in any list.
      set_one(ch, w, sp[HN_SEP], weight);
    } else {
      const bool lower_start = r.lower_start;
      if (lower_start && is_digit(t[0])) {
        // "3.14" and "1,000" become HN_DIGIT; "3rd" and "12:30" hold another character and become
        // HN_INC.
        bool digits = true;
        for (uint32_t i = 1; i < n; ++i)
          digits = digits && (is_digit(t[i]) || t[i] == '.' || t[i] == ',');
        set_one(ch, w, digits ? sp[HN_DIGIT] : sp[HN_INC], weight);
      } else {
        // An unknown word counts as a proper noun only if lower-casing changed its first two
        // bytes: "Zork" becomes a name, "zork" HN_INC.
        set_one(ch, w, lower_start || as_lower ? sp[HN_INC] : sp[HN_PROPER_NOUN], weight);
      }
    }
  }
}

// The arrival of state on label, or MV_NONE.
uint32_t follow(FSOBJECT* a, uint32_t state, uint32_t label) {
  const fso_handle h = a->firstTransLet(a, state, label);
  // Handle 0 means that there is no such transition; it must not be passed on to arrState.
  return h == 0 ? MV_NONE : a->arrState(a, h);
}

// The grammar walk through the flat table when it was built from this
// grammar, else through the automaton's slots; both give the same states.
struct grammar_walk {
  FSOBJECT* a;
  const fso_byte_table* t;
  const std::vector<uint32_t>* rules = nullptr;    // hntagger::state_rules
  const std::vector<uint32_t>* records = nullptr;  // hntagger::rule_records
  grammar_walk(const hntagger* tg)
      : a(tg->grammar),
        t(tg->grammar != nullptr && tg->grammar_table.covers(tg->grammar, tg->grammar->nb_states)
              ? &tg->grammar_table
              : nullptr) {
    // The records are used only if they fit the byte table and both rule vectors in size. If a
    // rule was added after they were built, the sizes differ and has_records() is false.
    if (t != nullptr && tg->state_rules.size() + 1 == t->states.size() &&
        tg->rule_record_count == tg->rule_weights.size() &&
        tg->rule_record_count == tg->rule_lengths.size()) {
      rules = &tg->state_rules;
      records = &tg->rule_records;
    }
  }
  bool in_table(uint32_t state) const {
    // The sum is formed in size_t so that the largest 32-bit state does not wrap to 0 where size_t
    // is wider.
    return t != nullptr && state + size_t{1} < t->states.size();
  }
  uint32_t type(uint32_t state) const {
    return in_table(state) ? t->type(state) : a->stateType(a, state);
  }
  uint32_t to(uint32_t state, uint32_t label) const {
    // The table holds one-byte labels, so higher symbols and states outside it go to the
    // automaton. A missing transition must read MV_NONE on both ways, which the assertion at the
    // top guarantees for the table.
    if (label > 0xFFu || !in_table(state)) return follow(a, state, label);
    return t->to(state, static_cast<uint8_t>(label));
  }
  // The rule record state ends (see hntagger::rule_records), or null; only
  // when records() is true.
  const uint32_t* record(uint32_t state) const {
    const uint32_t at = state < rules->size() ? (*rules)[state] : MV_NONE;
    return at == MV_NONE ? nullptr : records->data() + at;
  }
  bool has_records() const { return rules != nullptr; }
  // The walk reaches states of a large grammar in no order that the cache
  // can guess: a state's records are asked for when the walk arrives at it,
  // its transitions and its rule a few states before they are read.
  void prefetch_state(uint32_t state) const {
    if (!in_table(state)) return;
    prefetch_line(&t->states[state]);
    if (rules != nullptr) prefetch_line(rules->data() + state);
  }
  void prefetch_next(uint32_t state) const {
    if (!in_table(state)) return;
    t->prefetch(state);
    if (rules == nullptr || state >= rules->size()) return;
    const uint32_t at = (*rules)[state];
    if (at == MV_NONE) return;
    // A record of a rule of up to four tags; it may cross into a second
    // line.
    prefetch_line(records->data() + at);
    // Offset 6 is the last word of a four-tag record, three leading words and four tags. The limit
    // keeps the address inside the vector for a short record at its end.
    prefetch_line(records->data() + std::min<size_t>(at + 6, records->size() - 1));
  }
};

// ---- trace, through the host's trace route ----

const char* word_text(const tagger_state* s, uint32_t w) {
  return w < s->tokens->count
             ? get_text_token(static_cast<const token*>(get_d_ptr(s->tokens->tokens, w)))
             : "";
}

void trace_chart(const char* title, const tagger_state* s, const hntagger* tg,
                 const tagging_chart& ch) {
  host_printf("%s", title);
  host_printf("CURRENT INTERNAL: %d words\n", static_cast<int>(ch.words));
  for (uint32_t w = 0; w < ch.words; ++w) {
    host_printf("[%d(%d-%d)] %s: ", static_cast<int>(w), static_cast<int>(ch.offsets[2 * w]),
                static_cast<int>(ch.offsets[2 * w + 1]), word_text(s, w));
    for (size_t k = 0; k < ch.cand_tags[w].size(); ++k)
      host_printf(" (%s,%d)", tag_name_hntagger_dic(tg->dic, ch.cand_tags[w][k]).c_str(),
                  static_cast<int>(ch.cand_weights[w][k]));
    host_printf("\n");
  }
  host_printf("END OF INTERNAL\n\n");
}

void trace_rule_match(const tagging_context* c, const hntagger* tg, const tagger_state* s,
                      uint32_t r, uint32_t v) {
  const uint32_t length = tg->rule_lengths[r];
  host_printf("TRACE: match rule %d\n", static_cast<int>(r));
  host_printf("RULE %d weight=%d len=%d\nOUTPUT: ", static_cast<int>(r),
              static_cast<int>(tg->rule_weights[r]), static_cast<int>(length));
  for (uint32_t k = 0; k < length; ++k)
    host_printf("%s/%s ",
                tag_name_hntagger_dic(
                    tg->dic, static_cast<uint32_t>(get_static_d_int2(tg->rule_inputs, r, k)))
                    .c_str(),
                tag_name_hntagger_dic(
                    tg->dic, static_cast<uint32_t>(get_static_d_int2(tg->rule_outputs, r, k)))
                    .c_str());
  host_printf("\n");
  // The chain leads from the last matched word back to the first, so the words are gathered here
  // and printed in reverse.
  std::vector<uint32_t> words;
  for (uint32_t pos = length; pos-- > 0 && v != MV_NONE;) {
    const tagging_context::item& it = c->items[v];
    if (it.word == MV_NONE) break;
    if (it.compound != 0) host_printf("compound: no output\n");
    words.push_back(it.word);
    v = it.prev;
  }
  host_printf("INPUT:");
  for (size_t k = words.size(); k-- > 0;)
    host_printf("%s(%d)", word_text(s, words[k]), static_cast<int>(words[k]));
  host_printf("\nEND OF RULE MATCH\n\n");
}

// Raises the candidates along the chain ending at item v by a rule of this
// weight and length and these output tags (MV_NONE where it has none).
void apply_rule(tagging_context* c, uint32_t weight, uint32_t length, const uint32_t* outputs,
                uint32_t v) {
  // A grammar rule with the forcing weight raises nothing; forcing is done by lexical_rules
  // through force_tag.
  if (weight == HNTAGGER_FORCE_WEIGHT) return;
  tagging_chart& ch = c->chart;
  // Positions run backwards with the chain: for a rule of length 3 that ends on word 7, position 2
  // goes to word 7, 1 to word 6 and 0 to word 5. A start item has no word and ends the walk.
  for (uint32_t pos = length; pos-- > 0 && v != MV_NONE;) {
    const tagging_context::item& it = c->items[v];
    if (it.word == MV_NONE) break;
    // A unit joined by a lexical rule uses up one position of the rule but has no candidate to
    // raise, as its words were already forced.
    if (it.compound == 0) {
      std::vector<uint32_t>& weights = ch.cand_weights[it.word];
      if (it.cand != MV_NONE) {
        // Weights only ever rise, and the walk itself does not read them, so the order in which
        // rules are applied does not change the outcome.
        if (weights[it.cand] < weight) weights[it.cand] = weight;
      } else {
        // The word was matched by its own symbol and not by a tag, so the rule's output names the
        // tag to raise. If the word has no such candidate, nothing is added.
        const uint32_t tag = outputs[pos];
        const std::vector<uint32_t>& tags = ch.cand_tags[it.word];
        for (size_t k = 0; k < tags.size(); ++k)
          if (tags[k] == tag) {
            if (weights[k] < weight) weights[k] = weight;
            break;
          }
      }
    }
    v = it.prev;
  }
}

// The same for rule r of the tagger's tables (the walk without records).
void apply_rule(tagging_context* c, const hntagger* tg, uint32_t r, uint32_t v) {
  const uint32_t length = tg->rule_lengths[r];
  const int32_t* outputs = row_static_d_int2(tg->rule_outputs, r);
  const uint32_t output_count = row_length_static_d_int2(tg->rule_outputs, r);
  // Builds the same padded list as a stored record, MV_NONE where the row is too short, so that
  // both ways share one apply_rule.
  c->rule_outputs.resize(length);
  for (uint32_t pos = 0; pos < length; ++pos)
    c->rule_outputs[pos] =
        outputs != nullptr && pos < output_count ? static_cast<uint32_t>(outputs[pos]) : MV_NONE;
  apply_rule(c, tg->rule_weights[r], length, c->rule_outputs.data(), v);
}

bool ensure_match_arrays(tagging_context* c) {
  for (d_int** a : {&c->match_positions, &c->match_types, &c->match_words, &c->match_offsets,
                    &c->word_of_pos, &c->word_offsets})
    if (*a == nullptr && (*a = new_d_int(1000)) == nullptr) return false;
  return true;
}

// Forces tag on word w: its only candidate, chosen with the forcing weight.
void force_tag(tagging_chart& ch, uint32_t w, uint32_t tag) {
  // The other candidates are gone afterwards, so the grammar can follow only this tag or the
  // word's own symbol. A later forcing match on the same word replaces the tag again.
  ch.cand_tags[w].assign(1, tag);
  ch.cand_weights[w].assign(1, HNTAGGER_FORCE_WEIGHT);
  ch.chosen_tag[w] = tag;
  ch.chosen_weight[w] = HNTAGGER_FORCE_WEIGHT;
}

// Matches the lexical rule patterns over the framed text and applies them.
void lexical_rules(const hntagger* tg, tagging_context* c) {
  const hntagger_lexical* x = tg->lexical;
  tagging_chart& ch = c->chart;
  const uint32_t n = ch.words;
  // This clearing comes before the early returns below, so a sentence without matches does not see
  // the links and concept lists of the one before.
  ch.compound_link.assign(n + 1, MV_NONE);
  if (ch.concepts_starting.size() < n + 1) {
    ch.concepts_starting.resize(n + 1);
    ch.concepts_ending.resize(n + 1);
  }
  for (uint32_t w = 0; w <= n; ++w) {
    ch.concepts_starting[w].clear();
    ch.concepts_ending[w].clear();
  }
  if (x->matcher == nullptr || !ensure_match_arrays(c)) return;
  const int count =
      match_fpat(c->match_positions, nullptr, c->match_types, ch.framed.c_str(), x->matcher, 0);
  if (count <= 0) return;
  // The arrays hold signed values. Viewing unsigned ones as their signed counterpart is allowed by
  // the language, and the loop below casts them back on reading.
  set_range_d_int(c->word_of_pos, 0, static_cast<uint32_t>(ch.word_of_pos.size()),
                  reinterpret_cast<const int32_t*>(ch.word_of_pos.data()));
  set_range_d_int(c->word_offsets, 0, static_cast<uint32_t>(ch.offsets.size()),
                  reinterpret_cast<const int32_t*>(ch.offsets.data()));
  // Turns byte positions into words: match j then has its first word at 2j and its last word at 2j
  // + 1 of match_words.
  collect_matches_fpat(c->match_words, c->match_offsets, count, ch.framed.c_str(), '/',
                       c->match_positions, c->word_of_pos, c->word_offsets);
  const auto rules = static_cast<uint32_t>(x->weights.size());
  const bool with_concepts = !x->concepts.empty();
  for (uint32_t j = 0; j < static_cast<uint32_t>(count); ++j) {
    const auto f = static_cast<uint32_t>(get_d_int(c->match_words, 2 * j));
    const auto e = static_cast<uint32_t>(get_d_int(c->match_words, 2 * j + 1));
    // The matcher reports a pattern's type plus one.
    const uint32_t type = static_cast<uint32_t>(get_d_int(c->match_types, j)) - 1;
    // A match that reaches the closing slash has n as its last word and is dropped, as there is no
    // such word in the chart.
    if (f > e || e >= n) continue;
    const uint32_t r = rule_of_type_hntagger_lexical(x, type);
    if (r != MV_NONE && r < rules) {
      const uint32_t weight = x->weights[r];
      const uint32_t equivalent = x->equivalents[r];
      // A rule may be shorter than its match: from word 3 to 6 with length 2, only words 3 and 4
      // are changed. For length 0 this value means nothing, and the loop condition keeps it from
      // being used.
      const uint32_t last = std::min(e, f + x->lengths[r] - 1);
      for (uint32_t w = f; w <= last && x->lengths[r] > 0; ++w) {
        const auto tag = static_cast<uint32_t>(get_static_d_int2(x->outputs, r, w - f));
        if (equivalent != MV_NONE || weight == HNTAGGER_FORCE_WEIGHT) {
          force_tag(ch, w, tag);
          continue;
        }
        std::vector<uint32_t>& tags = ch.cand_tags[w];
        std::vector<uint32_t>& weights = ch.cand_weights[w];
        // Unlike a grammar rule, a lexical rule may add a tag that the dictionary did not give. A
        // candidate that is already there keeps the higher weight.
        size_t k = 0;
        while (k < tags.size() && tags[k] != tag) ++k;
        if (k < tags.size()) {
          if (weights[k] < weight) weights[k] = weight;
        } else {
          tags.push_back(tag);
          weights.push_back(weight);
        }
      }
      if (g_trace.load() != 0) {
        host_printf("APPLIED LEXICAL RULES:\n");
        host_printf("<%d-%d>:\n", static_cast<int>(f), static_cast<int>(e));
        host_printf("%s", format_lexical_rule_hntagger(r, x, tg).c_str());
        host_printf("END OF APPLIED LEXICAL RULE\n");
      }
      if (equivalent != MV_NONE && x->lengths[r] > 0) {
        // The link sits on the unit's first word and leads to its equivalent tag and last word. A
        // later unit that starts at the same word takes over the link. The arrays only grow;
        // compound_count says how much of them belongs to this sentence.
        ch.compound_link[f] = ch.compound_count++;
        if (ch.compound_tag.size() < ch.compound_count) {
          ch.compound_tag.resize(ch.compound_count);
          ch.compound_last.resize(ch.compound_count);
        }
        ch.compound_tag[ch.compound_count - 1] = equivalent;
        ch.compound_last[ch.compound_count - 1] = last;
      }
    } else if (!with_concepts) {
      continue;
    }
    // Reached after a rule was applied as well, so one match can both change tags and record a
    // concept.
    const uint32_t concept_number = concept_of_type_hntagger_lexical(x, type);
    if (!with_concepts || concept_number == MV_NONE) continue;
    const uint32_t m = ch.concept_count++;
    if (ch.concept_value.size() < ch.concept_count) {
      ch.concept_value.resize(ch.concept_count);
      ch.concept_first.resize(ch.concept_count);
      ch.concept_last.resize(ch.concept_count);
    }
    ch.concept_value[m] = x->concepts[concept_number];
    ch.concept_first[m] = f;
    ch.concept_last[m] = e;
    ch.concepts_starting[f].push_back(m);
    ch.concepts_ending[e].push_back(m);
  }
}

// Walks the grammar automaton over the chart from every word.
void grammatical_rules(const hntagger* tg, tagging_context* c, const tagger_state* s) {
  FSOBJECT* a = tg->grammar;
  if (a == nullptr || a->firstTransLet == nullptr || a->arrState == nullptr ||
      a->stateType == nullptr)
    return;
  const grammar_walk g(tg);
  tagging_chart& ch = c->chart;
  const uint32_t n = ch.words;
  const auto rules = static_cast<uint32_t>(tg->rule_weights.size());
  c->items.clear();
  c->active.clear();
  // Items are only appended and name their predecessor by index, so chains stay valid when the
  // vector moves. This first one stands at the start state and has no word, which ends the walk
  // back in apply_rule.
  c->items.push_back({0, MV_NONE, 0, 0, MV_NONE, MV_NONE});
  c->active.push_back(0);
  const uint32_t sep = tg->dic->special[HN_SEP];
  if (sep != MV_NONE) {
    // The text's start also counts as following a separator, so that a rule beginning with one can
    // match at the first word although no such word exists.
    const uint32_t to = g.to(0, sep);
    if (to != MV_NONE) {
      g.prefetch_state(to);
      c->items.push_back({to, MV_NONE, 0, 0, MV_NONE, MV_NONE});
      c->active.push_back(1);
    }
  }
  const bool compounds = ch.compound_count > 0;
  // The extra pass at i == n follows no transitions; it only applies the rules that the last word
  // completed.
  for (uint32_t i = 0; i <= n;) {
    const uint32_t compound = compounds && i < n ? ch.compound_link[i] : MV_NONE;
    c->next.clear();
    c->next.push_back(static_cast<uint32_t>(c->items.size()));
    // A fresh start item for the next position lets a rule begin there. Inside a joined unit no
    // start is made, because the walk goes on after its last word.
    c->items.push_back({0, MV_NONE, i, 0, MV_NONE, MV_NONE});
    constexpr size_t ahead = 4;
    const size_t active = c->active.size();
    for (size_t j = 0; j < active; ++j) {
      if (j + ahead < active) g.prefetch_next(c->items[c->active[j + ahead]].state);
      const uint32_t v = c->active[j];
      // The state is copied and no reference to the item is kept, since add() may enlarge the
      // vector and move it.
      const uint32_t state = c->items[v].state;
      if (g.has_records()) {
        if (const uint32_t* r = g.record(state)) {
          if (g_trace.load() != 0) trace_rule_match(c, tg, s, r[0], v);
          apply_rule(c, r[1], r[2], r + 3, v);
        }
      } else {
        const uint32_t out = g.type(state);
        if (out != 0 && out != MV_NONE && out - 1 < rules) {
          if (g_trace.load() != 0) trace_rule_match(c, tg, s, out - 1, v);
          apply_rule(c, tg, out - 1, v);
        }
      }
      if (i == n) continue;
      auto add = [&](uint32_t symbol, uint32_t cand) {
        const uint32_t to = g.to(state, symbol);
        if (to == MV_NONE) return;
        g.prefetch_state(to);
        // New items go to the next list, so the loop over the active ones keeps its length. A
        // symbol without a transition leaves no item, and that attempt ends there.
        c->next.push_back(static_cast<uint32_t>(c->items.size()));
        c->items.push_back({to, v, i + 1, 0, i, cand});
      };
      if (compound != MV_NONE) {
        // A unit found by a lexical rule is one symbol: its equivalent tag.
        const uint32_t to = g.to(state, ch.compound_tag[compound]);
        if (to == MV_NONE) continue;
        g.prefetch_state(to);
        c->next.push_back(static_cast<uint32_t>(c->items.size()));
        // The item stands for the whole unit: it is marked as compound, carries the unit's first
        // word and goes on after its last.
        c->items.push_back({to, v, ch.compound_last[compound] + 1, 1, i, MV_NONE});
        continue;
      }
      if (ch.word_symbol[i] != MV_NONE) add(ch.word_symbol[i], MV_NONE);
      for (uint32_t k = 0; k < ch.cand_tags[i].size(); ++k) add(ch.cand_tags[i][k], k);
    }
    c->active.swap(c->next);
    // Must move exactly as far as the items just made: a unit over words 2 to 4 goes on at 5. Its
    // last word is below n, so the pass at i == n is still reached.
    i = compound != MV_NONE ? ch.compound_last[compound] + 1 : i + 1;
  }
}

void final_choice(tagger_state* s, const hntagger* tg, tagging_context* c) {
  tagging_chart& ch = c->chart;
  const hntagger_dic* d = tg->dic;
  const uint32_t n = ch.words;
  s->tag_ids.resize(n);
  s->words.resize(n);
  s->tags.resize(n);
  s->lemmas.resize(n);
  s->offsets.resize(2 * n);
  for (uint32_t w = 0; w < n; ++w) {
    const token* tok = static_cast<const token*>(get_d_ptr(s->tokens->tokens, w));
    const char* text = get_text_token(tok);
    s->words[w].assign(text);
    s->offsets[2 * w] = ch.offsets[2 * w];
    s->offsets[2 * w + 1] = ch.offsets[2 * w + 1];
    // Words with tags of their own keep the first one by name, with the text as lemma, whatever
    // the rules did to their candidates.
    if (ch.preset[w] > 0) {
      const char* name = tok->value_at(tok, 0);
      s->tag_ids[w] = name != nullptr ? tag_id_hntagger_dic(d, name) : MV_NONE;
      s->lemmas[w].assign(text);
      s->tags[w].assign(name != nullptr ? name : "");
      continue;
    }
    const std::vector<uint32_t>& tags = ch.cand_tags[w];
    const std::vector<uint32_t>& weights = ch.cand_weights[w];
    if (!tags.empty()) {
      uint32_t best = 0;
      // Only a greater weight replaces the best, so a tie goes to the earlier candidate: weights
      // 5, 9, 9 choose the second one.
      for (uint32_t k = 1; k < tags.size(); ++k)
        if (weights[k] > weights[best]) best = k;
      // If all weights are 0 nothing is chosen here, and the default tag from morphology is taken
      // below unless a tag was forced.
      if (weights[best] != 0) {
        ch.chosen_tag[w] = tags[best];
        ch.chosen_weight[w] = weights[best];
      }
    }
    const uint32_t tag = ch.chosen_tag[w] != MV_NONE ? ch.chosen_tag[w] : ch.default_tag[w];
    // The lemma is first sought in the entry found at the word's place, then in the one found for
    // it as a sentence's first word.
    if (!lemma_hntagger_dic(s->lemmas[w], text, ch.lookup_entry[w], tag, d))
      lemma_hntagger_dic(s->lemmas[w], text, ch.first_entry[w], tag, d);
    s->tag_ids[w] = tag;
    // The map changes only the name that is reported; tag_ids keeps the tagger's own id. A tag
    // beyond the end of the map keeps its own name.
    const uint32_t out = (!d->out_map.empty() && tag < d->out_map.size()) ? d->out_map[tag] : tag;
    s->tags[w].assign(tag_name_hntagger_dic(d, out));
  }
}

}  // namespace

namespace {

// The sentence steps on one sentence text, into s (reset first).
uint32_t tag_one_sentence(tagger_state* s, const char* text, const hntagger* t, tagging_context* c,
                          tokenizer_o* tk) {
  reset_tagger_state(s);
  s->text.assign(text);
  if (s->tokenizer == nullptr) s->tokenizer = t->word_tokenizer;
  // Both counts must be cleared even when the lexical rules are switched off: grammatical_rules
  // looks at compound_count and would otherwise follow links left by an earlier sentence.
  c->chart.compound_count = 0;
  c->chart.concept_count = 0;
  split_words(s, text, tk, c, t->encoding == ENCODING_UTF8);
  morphology(s, t, c);
  const bool trace = g_trace.load() != 0;
  if (trace) trace_chart("AFTER MORPHO:\n", s, t, c->chart);
  if (g_no_lexical.load() == 0 && t->lexical != nullptr) {
    // Runs before the grammar, which reads the units joined here as single symbols.
    lexical_rules(t, c);
    if (trace) trace_chart("AFTER LEXICAL:\n", s, t, c->chart);
  }
  if (g_no_grammar.load() == 0 && !t->rule_weights.empty()) {
    grammatical_rules(t, c, s);
    if (trace) trace_chart("AFTER GRAMMATICAL RULES:\n", s, t, c->chart);
  }
  final_choice(s, t, c);
  s->count = c->chart.words;
  s->sentence_numbers.assign(s->count, 0);
  return s->count;
}

}  // namespace

uint32_t tag_sentence_htagger(tagger_state* out, char* text, const hntagger* t, tagging_context* c,
                              tokenizer_o* word_tokenizer, tokenizer* sentence_tokenizer) {
  // Tokenizers given with the call take precedence over the tagger's own, for this call only.
  tokenizer_o* tk = word_tokenizer != nullptr ? word_tokenizer : t->word_tokenizer;
  tokenizer* st = sentence_tokenizer != nullptr ? sentence_tokenizer : t->sentence_tokenizer;
  // Without a word tokenizer or a dictionary the result is empty, but the text is kept in it.
  if (tk == nullptr || t->dic == nullptr) {
    reset_tagger_state(out);
    out->text.assign(text);
    return 0;
  }
  // Without a sentence tokenizer the whole text is one sentence, written straight into out, and
  // the offsets need no shift.
  if (st == nullptr) return tag_one_sentence(out, text, t, c, tk);
  reset_tagger_state(out);
  out->text.assign(text);
  if (out->tokenizer == nullptr) out->tokenizer = t->word_tokenizer;
  if (c->sentence_state == nullptr) {
    c->sentence_state = new_tagger_state(t);
    if (c->sentence_state == nullptr) return 0;
    // The context holds this one reference and reuses the state for later texts;
    // free_tagging_context gives it back.
    ++c->sentence_state->refcount;
  }
  // The sentence state's records are made and copied through the word
  // tokenizer of this call.
  c->sentence_state->tokenizer = tk;
  token_stream* s = new_token_stream(st);
  if (s == nullptr) return 0;
  uint32_t number = 0;
  for (token_stream* x = first_token(s, text, st, nullptr); x != nullptr;
       x = next_token(s, text, st, nullptr), ++number) {
    // The sentence's own copy: the stream's buffer changes as it walks.
    c->sentence_text.assign(token_text(s));
    tag_one_sentence(c->sentence_state, c->sentence_text.c_str(), t, c, tk);
    // Appended before the next sentence resets the shared state. token_start is the sentence's
    // place in the text, by which the offsets are moved.
    append_tagger_state(out, c->sentence_state, token_start(s), number);
  }
  free_token_stream(s, st, 0);
  return out->count;
}

namespace {

// One byte per character: code points below 256 as that byte, others (and
// malformed sequences) as a blank; map[i] is the source offset of byte i,
// with one more entry for the end.
void utf8_to_latin1_with_pos(std::string& out, std::vector<uint32_t>& map, const char* text) {
  out.clear();
  map.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t i = 0;
  while (p[i] != 0) {
    // For the letter a, an e with acute accent (2 bytes) and a euro sign (3 bytes) the output is
    // three bytes, the last a blank, and the map is 0, 1, 3, 6.
    map.push_back(i);
    const unsigned char b = p[i];
    uint32_t len = 1, cp = b;
    if (b >= 0xC0 && b < 0xE0) {
      len = 2;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b < 0xF0) {
      len = 3;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b < 0xF8) {
      len = 4;
      cp = b & 0x07u;
    } else if (b >= 0x80) {
      len = 0;  // a stray continuation byte
    }
    bool ok = len > 0;
    for (uint32_t k = 1; ok && k < len; ++k) {
      const unsigned char n = p[i + k];
      // The text's closing zero is no continuation byte, so a sequence cut off at the end stops
      // here and nothing behind the terminator is read.
      ok = (n & 0xC0u) == 0x80u;
      cp = (cp << 6) | (n & 0x3Fu);
    }
    if (!ok) {
      out.push_back(' ');
      // Moves on by one byte only, so a valid character right after a broken sequence is still
      // recognised.
      ++i;
      continue;
    }
    out.push_back(cp < 256 ? static_cast<char>(cp) : ' ');
    i += len;
  }
  map.push_back(i);
}

}  // namespace

uint32_t tag_normalized_hntagger(tagger_state* out, const char* text, const hntagger* t,
                                 tagging_context* c, tokenizer_o* word_tokenizer,
                                 tokenizer* sentence_tokenizer) {
  utf8_to_latin1_with_pos(c->normalized, c->position_map, text);
  const uint32_t n =
      tag_sentence_htagger(out, c->normalized.data(), t, c, word_tokenizer, sentence_tokenizer);
  // Replaces the one-byte text, because the offsets written below, and the span texts taken later,
  // refer to the source.
  out->text.assign(text);
  const auto size = static_cast<uint32_t>(c->position_map.size());
  for (uint32_t j = 0; j < n; ++j) {
    // b is made exclusive so that the map gives the start of the following character. With the map
    // 0, 1, 3, 6, a word at 0 to 1 has a = 0 and b = 2, giving source bytes 0 to 2 and a length of
    // 3. The map's extra end entry serves a word at the end of the text.
    const uint32_t a = out->offsets[2 * j], b = out->offsets[2 * j + 1] + 1;
    if (a >= size || b >= size) continue;
    const uint32_t start = c->position_map[a], end = c->position_map[b];
    out->offsets[2 * j] = start;
    out->offsets[2 * j + 1] = end - 1;
    out->words[j].assign(out->text, start, end - start);
  }
  return n;
}

int analyses_hntagger(std::string& out, const char* word, const hntagger* t, tagging_context* c) {
  out.clear();
  if (t->dic == nullptr) return 0;
  uint32_t entry = MV_NONE;
  // The word is passed for all three spellings, so it is looked up as written, without
  // lower-casing, and as standing inside a sentence.
  const uint32_t k = lookup(c, t->dic, word, word, word, 0, &entry);
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t tag = c->found[i];
    lemma_hntagger_dic(c->lemma, word, entry, tag, t->dic);
    const std::string& name = tag_name_hntagger_dic(t->dic, tag);
    // One "lemma:tag," is added per tag, the last with its comma too. The tag name loses its first
    // byte, as in tag_tagger_state.
    out += c->lemma;
    out += ':';
    out.append(name.empty() ? name : name.substr(1));
    out += ',';
  }
  return k > 0 ? 1 : 0;
}
