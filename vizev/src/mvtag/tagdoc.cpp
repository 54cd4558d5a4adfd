// The htagger wrapper, its file record and the tagged document.
#include "mvtag/tagdoc.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvcl/chmap.h"
#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_long.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/case_semantic_ext.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {
// Loads, saves and runs a tagger that has one of two layouts, and presents its results through one
// document type. A non-null rules pointer selects the rule-based layout, and nearly every
// operation branches on it; otherwise the classic fields of the htagger are used. A document
// mirrors this split: it holds either a tagger state or a sentence with its tags, so it must be
// used with a tagger of the layout it was made for. Callers load a tagger, make a context and a
// document, tag a text, then read the tokens by index.
constexpr uint32_t kCookieVersion = 5;
constexpr uint32_t kIsoLatin1 = 3;
constexpr uint32_t kListMark = 100000001u;
constexpr uint32_t kTagMapBuckets = 73;
constexpr uint32_t kSyntaxNames = 1000;
constexpr uint32_t kSyntaxArrays = 100;

// Clears the fields after releasing them, so it can run again and also serves the half-built local
// tagger in set_syntax_htagger.
void free_syntax(htagger* t) {
  if (t->syntax != nullptr) release_alph_o(t->syntax, 0);
  if (t->syntax_starts != nullptr) free_d_int(t->syntax_starts);
  if (t->syntax_members != nullptr) free_d_int(t->syntax_members);
  t->syntax = nullptr;
  t->syntax_starts = t->syntax_members = nullptr;
  t->syntax_member_count = 0;
}

void free_tag_map(htagger* t) {
  if (t->tag_map == nullptr) return;
  free_static_hash_string(t->tag_map, 0);
  t->tag_map = nullptr;
}

// One text line without its line end (nor a carriage return).

}  // namespace

// Takes its own reference on rules, while the new tagger's count stays 0. Null rules make an empty
// classic tagger with encoding 0, which read_htagger then fills.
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
  if (t == nullptr || !ref_release_shared(t->refcount, t->owner, owner)) return;
  // The rule tagger's own owner is passed back so that the owner comparison matches; the classic
  // parts are released with owner 0.
  free_hntagger(t->rules, t->rules != nullptr ? t->rules->owner : 0);
  free_mdic(t->dictionary, 0);
  if (t->phrase_automaton != nullptr && t->phrase_automaton->release != nullptr)
    t->phrase_automaton->release(t->phrase_automaton, 0);
  if (t->tokenizer != nullptr) free_tokenizer_o(t->tokenizer, 0);
  free_classifier(t->unit_classifier, 0);
  free_phrase_table(t->phrases, 0);
  free_syntax(t);
  free_tag_map(t);
  delete t;
}

uint32_t get_encoding_htagger(const htagger* t) {
  return t->rules != nullptr ? t->rules->encoding : t->encoding;
}

hntagger* get_first_member_htagger(const htagger* t) { return t->rules; }

// Each link of the chain may be absent, and a null result is handed on as it is to the conversion
// in tagdoc_tag_text_encoded.
chmap* get_chmap_htagger(const htagger* t) {
  if (t->rules == nullptr || t->rules->dic == nullptr || t->rules->dic->case_ext == nullptr)
    return nullptr;
  return t->rules->dic->case_ext->map;
}

int set_tokenizer_htagger(htagger* t, tokenizer_o* tokenizer) {
  if (t->rules != nullptr) {
    set_tokenizer_hntagger(t->rules, tokenizer);
  } else {
    // The new reference is taken before the old one is dropped. If both are the same object, the
    // reverse order could free it while it is being installed.
    if (tokenizer != nullptr) incref_tokenizer_o(tokenizer);
    if (t->tokenizer != nullptr) free_tokenizer_o(t->tokenizer, 0);
    t->tokenizer = tokenizer;
  }
  return tokenizer != nullptr ? 1 : 0;
}

int add_tokenizer_file_htagger(htagger* t, const char* path) {
  if (t->rules != nullptr) return add_tokenizer_file_hntagger(t->rules, path);
  tokenizer_o* words = with_multiword_terms_tokenizer_o(t->tokenizer, path);
  if (words == nullptr) return 0;
  // An unchanged pointer means there is nothing to swap. Otherwise set_tokenizer_htagger takes a
  // reference on the new tokenizer and drops the old one.
  if (words != t->tokenizer) set_tokenizer_htagger(t, words);
  return 1;
}

// Writes from index 0, so earlier contents of out are overwritten. With members 5 and 7 the result
// is 100000001, 5, 7, 100000001; a name without members leaves just the two markers.
void add_tag_htagger(d_int* out, const char* name, const htagger* t) {
  if (name == nullptr || name[0] == '\0') name = "inc";
  uint32_t n = 0;
  set_d_int(out, n++, static_cast<int32_t>(kListMark));
  if (const hntagger* h = t->rules; h != nullptr) {
    const uint32_t id = h->dic != nullptr ? tag_id_hntagger_dic(h->dic, name) : MV_NONE;
    if (id != MV_NONE) {
      // class_map gives the index in class_members where the list of this id begins. A known tag
      // that has no entry there yields an empty list, not the fallback below.
      const uint32_t start =
          h->class_map != nullptr ? find_static_hash_long(id, h->class_map) : MV_NONE;
      if (start != MV_NONE && h->class_members != nullptr) {
        // The list ends at its marker, or at the end of the stored array.
        for (uint32_t i = start; i < h->class_members->capacity; ++i) {
          const auto member = static_cast<uint32_t>(get_d_int(h->class_members, i));
          if (member == MV_NONE) break;
          set_d_int(out, n++, static_cast<int32_t>(member));
        }
      }
    } else if (h->class_map != nullptr && h->dic != nullptr) {
      // A name unknown to the dictionary falls back to these three general tags, and they are
      // added only if all three exist.
      const uint32_t ids[3] = {tag_id_hntagger_dic(h->dic, "##"),
                               tag_id_hntagger_dic(h->dic, "WORD"),
                               tag_id_hntagger_dic(h->dic, "CAN")};
      if (ids[0] != MV_NONE && ids[1] != MV_NONE && ids[2] != MV_NONE)
        for (uint32_t x : ids) set_d_int(out, n++, static_cast<int32_t>(x));
    }
  } else if (t->syntax != nullptr) {
    const uint32_t c = find_alph_o(t->syntax, name);
    if (c != MV_NONE) {
      const auto from = static_cast<uint32_t>(get_d_int(t->syntax_starts, c));
      const auto to = static_cast<uint32_t>(get_d_int(t->syntax_starts, c + 1));
      // The second bound keeps the loop inside the members really stored, whatever the end index
      // says.
      for (uint32_t i = from; i < to && i < t->syntax_member_count; ++i)
        set_d_int(out, n++, get_d_int(t->syntax_members, i));
    }
  }
  set_d_int(out, n, static_cast<int32_t>(kListMark));
}

// Everything is built in a local tagger and moved into t only after the whole file has been read,
// which is what keeps t unchanged on an error.
void set_syntax_htagger(htagger* t, const char* path) {
  file_own f(std::fopen(path, "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return;
  }
  hash_string* names = new_hash_string(kSyntaxNames, 0);
  if (names == nullptr) return;
  enable_reverse_hash_string(names);
  htagger built;
  built.syntax = new_alph_o_of_hash_string(names);
  if (built.syntax == nullptr) {
    // Only this path frees names directly; once the alphabet exists, the later error paths release
    // the alphabet instead.
    free_hash_string(names);
    return;
  }
  built.syntax_starts = new_d_int(kSyntaxArrays);
  built.syntax_members = new_d_int(kSyntaxArrays);
  if (built.syntax_starts == nullptr || built.syntax_members == nullptr) {
    free_syntax(&built);
    return;
  }
  // The seeds go in first because their ids must be 0, 1 and 2.
  for (const char* seed : {"##", "WORD", "CAN"}) find_or_add_alph_o(built.syntax, seed);
  std::string line, name, tag;
  while (read_text_line(f.get(), &line, true)) {
    if (line.empty()) continue;
    const size_t blank = line.find(' ');
    name.assign(line, 0, blank);
    // Classes and tags share one alphabet, so a class name also counts as redefined when it is a
    // seed or was used as a tag on an earlier line. A class must therefore stand before the lines
    // that use its name as a tag.
    if (find_alph_o(built.syntax, name.c_str()) != MV_NONE) {
      P_THROWF(MV_ERROR, "%s redefined.", name.c_str());
      free_syntax(&built);
      return;
    }
    const uint32_t c = find_or_add_alph_o(built.syntax, name.c_str());
    set_d_int(built.syntax_starts, c, static_cast<int32_t>(built.syntax_member_count));
    // A line with a name alone, or with only blanks after it, gives at = line.size() and so a
    // class with no members.
    size_t at = blank == std::string::npos ? line.size() : line.find_first_not_of(' ', blank);
    if (at == std::string::npos) at = line.size();
    // For "NP NN/NNS", at starts at 3 and the slash is at 5, giving "NN"; then at is 6 and the
    // line end at 9 gives "NNS". A slash at the very end adds no empty member.
    while (at < line.size()) {
      size_t slash = line.find('/', at);
      if (slash == std::string::npos) slash = line.size();
      tag.assign(line, at, slash - at);
      const uint32_t id = find_or_add_alph_o(built.syntax, tag.c_str());
      set_d_int(built.syntax_members, built.syntax_member_count++, static_cast<int32_t>(id));
      at = slash + 1;
    }
    // Closes the range. As the first class, "NP NN/NNS" gets id 3 with starts[3] = 0 and starts[4]
    // = 2. If a line adds no new tag, the next class takes id c + 1 and stores the same value
    // again.
    set_d_int(built.syntax_starts, c + 1, static_cast<int32_t>(built.syntax_member_count));
  }
  // The old classes are released only now, when nothing can fail any more.
  free_syntax(t);
  t->syntax = built.syntax;
  t->syntax_starts = built.syntax_starts;
  t->syntax_members = built.syntax_members;
  t->syntax_member_count = built.syntax_member_count;
  built.syntax = nullptr;
  built.syntax_starts = built.syntax_members = nullptr;
}

htagger* load_tagmap_htagger(const char* tagger_path, const char* map_path) {
  htagger* t = load_htagger(tagger_path);
  if (t == nullptr) return nullptr;
  file_own f(std::fopen(map_path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Couldn't open %s", map_path);
    free_htagger(t, 0);
    return nullptr;
  }
  hash_string* table = new_hash_string(kTagMapBuckets, 1);
  if (table == nullptr) {
    free_htagger(t, 0);
    return nullptr;
  }
  std::string line;
  while (read_text_line(f.get(), &line, true)) {
    // The first "=" splits the line, so "A=B=C" maps "A" to "B=C". Lines without one are skipped
    // without a message.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string from = line.substr(0, eq);
    set_value_hash_string(table, from.c_str(), line.c_str() + eq + 1);
  }
  // The building table is needed only until the static form exists, and is freed whether or not
  // the conversion worked.
  static_hash_string* frozen = hash_string_to_static(table);
  free_hash_string(table);
  if (frozen == nullptr) {
    free_htagger(t, 0);
    return nullptr;
  }
  free_tag_map(t);
  t->tag_map = frozen;
  // This is the reference that free_tag_map gives back.
  ++frozen->refcount;
  return t;
}

// Picks the newest format the compatibility date allows, with 0 meaning no limit. Versions 1 and 2
// can still be read but are not written.
uint32_t htagger_write_version() {
  const uint32_t date = get_compatibility_date();
  if (date == 0 || date >= 20090729) return 5;
  if (date >= 20030604) return 4;
  return 3;
}

int write_htagger(FILE* f, htagger* t) {
  const uint32_t version = htagger_write_version();
  // The layout word that tells the two kinds apart exists only from version 4 on. The test comes
  // before the first write, so a refusal leaves the stream untouched.
  if (version < 4 && t->rules != nullptr) {
    P_THROWF(MV_ERROR, "A rule-based tagger cannot be written before version 4.\n");
    return 0;
  }
  write_u32(f, HTAGGER_TYPE);
  write_u32(f, version);
  if (version == kCookieVersion) {
    uint32_t index = 0;
    // A tagger already written to this stream is stored as a reference to its index, without a
    // body. The first occurrence writes a true flag, its new index and then the body.
    if (find_in_file_cookies(f, t, &index)) {
      write_bool_int(f, index);
      return !std::ferror(f);
    }
    write_true_int(f, add_to_file_cookies(f, t));
  }
  if (t->rules == nullptr) {
    if (version >= 4) write_u32(f, HTAGGER_NO_RULE_TAGGER);
    return write_classic_htagger(f, t, version);
  }
  // This is the layout word. write_hntagger then writes a complete record with its own type word,
  // so the reader must consume this one before calling read_hntagger.
  write_u32(f, HNTAGGER_TYPE);
  return write_hntagger(f, t->rules) && !std::ferror(f);
}

htagger* read_htagger(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, HTAGGER_TYPE, 1, 5, &version, "Incorrect file type",
                         "Unknown version"))
    return nullptr;
  uint32_t index = 0;
  if (version == kCookieVersion) {
    int flag = 0;
    if (!sr_read_u32(&r, reinterpret_cast<uint32_t*>(&flag)) || !sr_read_u32(&r, &index)) {
      P_THROWF(MV_ERROR, "Invalid tagger.\n");
      return nullptr;
    }
    // A zero flag means the body came earlier in the stream, so the object registered under index
    // is returned and nothing more is read.
    if (flag == 0) return get_object_from_file_cookies<htagger>(index, f);
  }
  uint32_t layout = 0;
  if (version >= 4 && !sr_read_u32(&r, &layout)) {
    P_THROWF(MV_ERROR, "Invalid tagger.\n");
    return nullptr;
  }
  // Versions below 4 have no layout word and are classic by definition.
  if (version < 4 || layout != HNTAGGER_TYPE) {
    owner_ptr<htagger, free_htagger> t(new_htagger_of_hntagger(nullptr));
    if (!t || !read_classic_htagger(f, t.get(), version)) return nullptr;
    // Set after the body is read, so this value is the one that stays. The 0 given to older files
    // makes tagdoc_tag_text_encoded skip conversion for them.
    t->encoding = version >= 4 ? kIsoLatin1 : 0;
    // Registered only once the body is complete, so an index does not lead to a half-read tagger.
    // On failure the owner_ptr frees it.
    if (version == kCookieVersion && !set_in_file_cookies(index, t.get(), f)) return nullptr;
    return t.release();
  }
  // The layout word is followed by the whole rule-based record, type first.
  hntagger* rules = read_hntagger(f);
  if (rules == nullptr) return nullptr;
  htagger* t = new_htagger_of_hntagger(rules);
  if (t == nullptr) {
    // The wrapper was not made and took no reference, so the rules must be freed here.
    free_hntagger(rules, 0);
    return nullptr;
  }
  // get_encoding_htagger answers from the rules while they are present, so this word does not
  // affect its result here.
  t->encoding = kIsoLatin1;
  if (version == kCookieVersion && !set_in_file_cookies(index, t, f)) {
    free_htagger(t, 0);
    return nullptr;
  }
  return t;
}

htagger* load_htagger(const char* path) {
  file_own f =
      open_typed_file(path, HTAGGER_TYPE, "Unable to open %s.", "Unknown file type in %s.");
  // read_htagger reads the type word itself, so the opened stream has to stand at the start of the
  // record.
  return f ? read_htagger(f.get()) : nullptr;
}

// ---- context ----

htagger_context* new_htagger_context() {
  auto* c = new (std::nothrow) htagger_context();
  if (c == nullptr) return nullptr;
  c->tagging = new_tagging_context();
  if (c->tagging == nullptr) {
    // Nothing but the struct exists yet, so a plain delete is enough; later failures go through
    // free_htagger_context.
    delete c;
    return nullptr;
  }
  // Counted before the other parts are made, because free_htagger_context gives this reference
  // back on the failure path below too.
  ++c->tagging->refcount;
  c->mdic = new_mdic_context();
  c->phrase_work = new_classic_phrase_work();
  c->sentence_work = new_classic_sentence_work();
  if (c->mdic == nullptr || c->phrase_work == nullptr || c->sentence_work == nullptr) {
    free_htagger_context(c, 0);
    return nullptr;
  }
  return c;
}

void free_htagger_context(htagger_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  free_tagging_context(c->tagging, 0);
  if (c->mdic != nullptr) free_mdic_context(c->mdic, 0);
  free_classic_phrase_work(c->phrase_work, 0);
  free_classic_sentence_work(c->sentence_work, 0);
  // These two buffers exist only if tagdoc_tag_text_encoded has had a text to convert.
  if (c->converted != nullptr) free_d_string(c->converted);
  if (c->positions != nullptr) free_d_int(c->positions);
  delete c;
}

void set_no_proper_noun_htagger_context(htagger_context* c, int flag) {
  set_no_proper_noun_tagging_context(c->tagging, flag);
}

// ---- tagged document ----

tagdoc* tagdoc_new(const htagger* t) {
  if (t == nullptr) return nullptr;
  if (t->rules == nullptr) {
    auto* d = new (std::nothrow) tagdoc();
    if (d == nullptr) return nullptr;
    // Copied without a reference, so this tokenizer must outlive the document, which needs it
    // again on release.
    d->tokenizer = t->tokenizer;
    d->words = new_sentence();
    d->tags = new_sentence_tags();
    if (d->words == nullptr || d->tags == nullptr) {
      tagdoc_release(d, 0);
      return nullptr;
    }
    ++d->words->refcount;
    return d;
  }
  tagger_state* s = new_tagger_state(t->rules);
  if (s == nullptr) return nullptr;
  tagdoc* d = tagdoc_ref_new(s);
  // tagdoc_ref_new takes no reference when it fails, so the state still belongs to this function.
  if (d == nullptr) free_tagger_state(s, 0);
  return d;
}

// Makes a document over an existing state, which must not be null. Several documents may share one
// state, each with its own reference.
tagdoc* tagdoc_ref_new(tagger_state* state) {
  auto* d = new (std::nothrow) tagdoc();
  if (d == nullptr) return nullptr;
  d->state = state;
  ++state->refcount;
  return d;
}

void tagdoc_release(tagdoc* d, int32_t owner) {
  if (d == nullptr || !ref_release_owned(d->refcount, d->owner, owner)) return;
  if (d->state != nullptr) {
    // The last holder frees the state with the state's own owner, so the owner comparison matches;
    // earlier holders only lower the count.
    if (d->state->refcount > 1)
      --d->state->refcount;
    else
      free_tagger_state(d->state, d->state->owner);
  }
  if (d->words != nullptr) {
    // Drops the reference taken in tagdoc_new, so that free_sentence sees no remaining holder.
    d->words->refcount = 0;
    free_sentence(d->words, d->tokenizer, 0);
  }
  free_sentence_tags(d->tags, 0);
  delete d;
}

// Acts on the rule-based state only; tagdoc_tag_text clears a classic document itself.
void tagdoc_flush(tagdoc* d) {
  if (d->state != nullptr) reset_tagger_state(d->state);
}

uint32_t tagdoc_tag_text(tagdoc* d, const char* text, void* analysis_table, const htagger* t,
                         htagger_context* c, tokenizer_o* word_tokenizer,
                         tokenizer* sentence_tokenizer) {
  tagdoc_flush(d);
  if (text == nullptr || t == nullptr) return 0;
  if (t->rules == nullptr) {
    // Classic layout: every call replaces the tokens and their tags.
    if (d->words == nullptr) return 0;
    // Clearing comes before the test for an empty text, so an empty text leaves no tokens from the
    // previous call.
    clear_sentence(d->words);
    reset_sentence_tags(d->tags);
    // A tokenizer passed by the caller takes precedence over the tagger's own for this call.
    tokenizer_o* tk = word_tokenizer != nullptr ? word_tokenizer : t->tokenizer;
    if (tk == nullptr || text[0] == '\0') return 0;
    const uint32_t n = tokenize_sentence(d->words, text, tk);
    if (n > 0)
      classic_step_htagger(d->tags, d->words, static_cast<hash_string*>(analysis_table), t, c);
    return n;
  }
  if (text[0] == '\0' || d->state == nullptr) return 0;
  c->scratch.assign(text);  // the tagger may write into its working copy
  // analysis_table plays no part in this layout, just as sentence_tokenizer plays none in the
  // classic one. The context must not be null here.
  return tag_sentence_htagger(d->state, c->scratch.data(), t->rules, c->tagging, word_tokenizer,
                              sentence_tokenizer);
}

// The zeroed holder means that no encoding was given, so tagdoc_tag_text_encoded tags the text
// without conversion.
uint32_t* new_tag_encoding() { return static_cast<uint32_t*>(mem_calloc(sizeof(uint32_t))); }
void set_tag_encoding(uint32_t* holder, uint32_t encoding) { *holder = encoding; }
uint32_t get_tag_encoding(const uint32_t* holder) { return *holder; }
void free_tag_encoding(uint32_t* holder) { mem_free(holder); }

uint32_t tagdoc_tag_text_encoded(tagdoc* d, const char* text, void* analysis_table,
                                 const htagger* t, const uint32_t* encoding, htagger_context* c,
                                 tokenizer_o* word_tokenizer, tokenizer* sentence_tokenizer) {
  const uint32_t target = t != nullptr ? get_encoding_htagger(t) : 0;
  const uint32_t source = encoding != nullptr ? *encoding : 0;
  // Conversion needs two known, different encodings. Code 0 on either side counts as unknown, and
  // the text is tagged directly.
  if (text == nullptr || target == 0 || source == 0 || source == target)
    return tagdoc_tag_text(d, text, analysis_table, t, c, word_tokenizer, sentence_tokenizer);
  // Made on first use and kept in the context for later calls, so a context must not serve two
  // calls at once.
  if (c->converted == nullptr) c->converted = new_d_string(1000);
  if (c->positions == nullptr) c->positions = new_d_int(1000);
  if (c->converted == nullptr || c->positions == nullptr ||
      !map_map_chmap_with_pos(c->converted, c->positions, nullptr, text,
                              static_cast<int32_t>(target), static_cast<int32_t>(source),
                              get_chmap_htagger(t), nullptr, nullptr))
    return tagdoc_tag_text(d, text, analysis_table, t, c, word_tokenizer, sentence_tokenizer);
  const uint32_t n = tagdoc_tag_text(d, get_d_string(c->converted), analysis_table, t, c,
                                     word_tokenizer, sentence_tokenizer);
  // Back to the text as given: a token runs from the source offset of its
  // first byte to the byte before the source offset of the byte after it.
  const auto length = static_cast<uint32_t>(std::strlen(text));
  const auto converted = static_cast<uint32_t>(c->converted->length);
  auto source_of = [&](uint32_t i) {
    return i < converted ? static_cast<uint32_t>(get_d_int(c->positions, i)) : length;
  };
  // Both ends are inclusive. If "né a" has a two-byte é that converts to one byte, the positions
  // are 0, 1, 3, 4 and the length is 5. Token 0 to 1 gets start 0 and end 3, so it becomes 0 to 2
  // with size 3.
  auto remap = [&](uint32_t& first, uint32_t& last) {
    const uint32_t start = source_of(first);
    uint32_t end = source_of(last + 1);
    // Several converted bytes may come from one source offset, which would give an empty range.
    // Such a token gets one byte, or size 0 if it starts at the end of the text.
    if (end <= start || end > length) end = start + 1 <= length ? start + 1 : start;
    first = start;
    last = end > start ? end - 1 : start;
    return end - start;
  };
  if (tagger_state* s = d->state; s != nullptr) {
    for (uint32_t j = 0; j < s->count; ++j) {
      // remap changes the offsets in place, so the word must be copied afterwards, from the new
      // start.
      const uint32_t size = remap(s->offsets[2 * j], s->offsets[2 * j + 1]);
      s->words[j].assign(text + s->offsets[2 * j], size);
    }
    // The state's text must be the original too, or the remapped offsets would point into the
    // converted one.
    s->text.assign(text);
  } else if (d->words != nullptr) {
    for (uint32_t j = 0; j < d->words->count; ++j) {
      auto* tok = static_cast<token*>(get_d_ptr(d->words->tokens, j));
      const uint32_t size = remap(tok->char_start, tok->char_end);
      ncopy_d_string(tok->text, text + tok->char_start, size);
    }
  }
  return n;
}

namespace {
// Classic layout: token i of the last text, or null past the end.
const token* classic_token(const tagdoc* d, uint32_t i) {
  if (d->words == nullptr || i >= d->words->count) return nullptr;
  return static_cast<const token*>(get_d_ptr(d->words->tokens, i));
}
}  // namespace

// The bound for the index of the accessors below; a document that has neither layout's data counts
// 0.
uint32_t tagdoc_count(const tagdoc* d) {
  return d->state != nullptr ? d->state->count : d->words != nullptr ? d->words->count : 0;
}
uint32_t tagdoc_token_offset(const tagdoc* d, uint32_t i) {
  if (d->state != nullptr) return start_tagger_state(d->state, i);
  const token* tok = classic_token(d, i);
  // 0 is also the offset of a token at the start of the text, so it does not show that i is out of
  // range.
  return tok != nullptr ? tok->char_start : 0;
}
uint32_t tagdoc_token_end(const tagdoc* d, uint32_t i) {
  if (d->state != nullptr) return end_tagger_state(d->state, i);
  const token* tok = classic_token(d, i);
  return tok != nullptr ? tok->char_end : 0;
}
const char* tagdoc_token_text(const tagdoc* d, uint32_t i) {
  if (d->state != nullptr) return word_tagger_state(d->state, i);
  const token* tok = classic_token(d, i);
  // Points into the token's own buffer, so copy it before the document is tagged again or
  // released.
  return tok != nullptr ? get_d_string(tok->text) : nullptr;
}
const char* tagdoc_token_tag(const tagdoc* d, uint32_t i) {
  if (d->state != nullptr) return tag_tagger_state(d->state, i);
  // Checked first, so that the tag names are not asked for an index past the end.
  if (classic_token(d, i) == nullptr) return nullptr;
  const char* name = first_name_sentence_tags(d->tags, i);
  // One leading colon is dropped: ":NN" is returned as "NN".
  return name[0] == ':' ? name + 1 : name;
}

// Empties out first, so no earlier lemma remains in it. The result is 0 only for a classic index
// past the end; a rule-based token without a lemma gives 1 and an empty out.
int tagdoc_token_lemma(d_string* out, const tagdoc* d, uint32_t i) {
  clear_d_string(out);
  if (d->state == nullptr) {
    // Classic layout: the second name without the word that follows a
    // lemma differing from it (a lemma may hold commas itself).
    const token* tok = classic_token(d, i);
    if (tok == nullptr) return 0;
    // The temporary string lives until the end of this statement, long enough for the copy.
    copy_d_string(
        out, lemma_of_second_name(second_name_sentence_tags(d->tags, i), get_d_string(tok->text))
                 .c_str());
    return 1;
  }
  const char* lemma = info_tagger_state(d->state, i);
  if (lemma == nullptr) return 1;
  copy_d_string(out, lemma);
  return 1;
}
