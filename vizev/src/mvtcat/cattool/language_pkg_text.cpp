/*
 * Runs a language package's tagger, class matcher and span patterns over a text and hands back tag
 * names, offsets or lists of terms. The tagging calls work in a tagger context, either a
 * short-lived one or one the caller keeps, and read sentence and tags from it while it exists.
 * Extracted strings are stored back to back, each ended by a zero byte, and the return value says
 * how many there are. Without a tagger, term and span extraction find nothing.
 */
#include "mvtcat/cattool/language_pkg_text.h"

#include <cstring>
#include <memory>

#include "mvcfg/fso_matches.h"
#include "mvcl/clmatcher.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtag/sentence_tags.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtcat/cattool/pattern_spans.h"
#include "mvtkzo/sentence.h"

namespace {

// One tagging of a text, in a tagging context of the package's tagger: its
// sentence, the tags and the tag id per token.
struct tagged_text {
  wtagger_context* context = nullptr;
  // s and tags are taken from context and must not be used once it is freed.
  sentence* s = nullptr;
  sentence_tags* tags = nullptr;
  std::vector<uint32_t> ids;
  uint32_t count = 0;

  tagged_text(const language_pkg* p, const char* text) {
    // Without a tagger or a context the count stays 0, so loops over the tokens do nothing and the
    // null s and tags are not touched.
    if (p->tagger == nullptr) return;
    context = new_wtagger_tagging_context(p->tagger);
    if (context == nullptr) return;
    s = context->s;
    tags = context->tags;
    count = tag_text_into_context_wtagger(context, text, p->tagger);
    // A token with several tags is judged by its first one alone.
    for (uint32_t i = 0; i < count; i++) ids.push_back(first_tag_sentence_tags(i, tags));
  }
  ~tagged_text() { free_wtagger_context(context, 0); }
  // A copy would free the same context twice.
  tagged_text(const tagged_text&) = delete;
  tagged_text& operator=(const tagged_text&) = delete;
};

// The tag ids of the term patterns, as the package holds them (MV_NONE
// for a tag the tagger's alphabet lacks).
struct term_tags {
  uint32_t adjective = MV_NONE;
  uint32_t noun = MV_NONE;
  uint32_t plural = MV_NONE;
  uint32_t proper = MV_NONE;
  explicit term_tags(const language_pkg* p) {
    if (p->tagger == nullptr) return;
    adjective = static_cast<uint32_t>(p->adjective_tag);
    noun = static_cast<uint32_t>(p->noun_tag);
    plural = static_cast<uint32_t>(p->plural_noun_tag);
    proper = static_cast<uint32_t>(p->proper_noun_tag);
  }
  // MV_NONE is ruled out first, because it would otherwise equal a tag that the alphabet lacks.
  bool a(uint32_t t) const { return t != MV_NONE && t == adjective; }
  bool n(uint32_t t) const { return t != MV_NONE && t == noun; }
  bool npl(uint32_t t) const { return t != MV_NONE && t == plural; }
  bool pn(uint32_t t) const { return t != MV_NONE && t == proper; }
  bool noun_like(uint32_t t) const { return n(t) || npl(t); }
  bool group(uint32_t t) const { return a(t) || noun_like(t); }
};

uint32_t extract_spans(std::string* out, const char* text, const language_pkg* p,
                       FSOBJECT* pattern) {
  out->clear();
  if (p->tagger == nullptr || pattern == nullptr) return 0;
  d_int_own spans(new_d_int(32));
  d_int_own kept(new_d_int(32));
  wtagger_context* context = new_wtagger_context();
  if (!spans || !kept || context == nullptr) {
    free_wtagger_context(context, 0);
    return 0;
  }
  const uint32_t n = find_pattern_spans(spans.get(), text, pattern, p->tagger, context);
  // The spans are plain offsets into text, so the context is not needed for the rest.
  free_wtagger_context(context, 0);
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  const uint32_t m = keep_maximal_matches(kept.get(), spans.get(), n, length, nullptr);
  for (uint32_t i = 0; i < m; i++) {
    // Start and end of match i sit side by side, and the end is exclusive: 4 and 9 copy five
    // bytes.
    const uint32_t start = static_cast<uint32_t>(get_d_int(kept.get(), 2 * i));
    const uint32_t end = static_cast<uint32_t>(get_d_int(kept.get(), 2 * i + 1));
    out->append(text + start, end - start);
    out->push_back('\0');
  }
  return m;
}

}  // namespace

// max limits only what is written; the full token count comes back, so a result above max tells
// the caller that tokens were left out. starts and ends need room for max entries.
uint32_t tag_text_language_pkg(std::string* tags, int32_t* starts, int32_t* ends, uint32_t max,
                               const char* text, const language_pkg* p,
                               language_pkg_work* /*work*/) {
  tags->clear();
  tagged_text t(p, text);
  for (uint32_t i = 0; i < t.count && i < max; i++) {
    if (i > 0) tags->push_back(' ');
    const char* name = first_name_sentence_tags(t.tags, i);
    // A token without a tag name leaves an empty place between the blanks, so the names stay in
    // step with the offsets.
    tags->append(name != nullptr ? name : "");
    starts[i] = static_cast<int32_t>(token_char_start_sentence(t.s, i));
    ends[i] = static_cast<int32_t>(token_char_end_sentence(t.s, i));
  }
  return t.count;
}

// Needs no tagger. Without classes the outputs stay as they were, and the result is 0 either way.
int classify_text_language_pkg(d_int* token_pairs, d_int* byte_pairs, d_string* classes,
                               const char* text, const language_pkg* p) {
  if (p->classes != nullptr) match_clmatcher(token_pairs, byte_pairs, classes, text, 1, p->classes);
  return 0;
}

wtagger_context* new_tagging_context_language_pkg(const language_pkg* p) {
  return p->tagger != nullptr ? new_wtagger_tagging_context(p->tagger) : nullptr;
}

uint32_t tag_and_classify_language_pkg(wtagger_context* c, const char* text, const language_pkg* p,
                                       language_pkg_work* /*work*/) {
  // Reset before anything can fail, so an early return does not leave the previous text's matches
  // in force.
  c->match_count = 0;
  if (!check_tagging_context_wtagger(c, p->tagger)) return 0;
  const uint32_t n = tag_text_into_context_wtagger(c, text, p->tagger);
  if (p->classes == nullptr) return n;
  clear_d_string(c->match_strings);
  const uint32_t m =
      match_clmatcher(c->token_pairs, c->byte_pairs, c->match_strings, text, 1, p->classes);
  const char* strings = get_d_string(c->match_strings);
  uint32_t offset = 0;
  // Finds where each zero-terminated string starts: lengths 2 and 3 give the offsets 0 and 3.
  // match_count is set only after all offsets are stored; if storing one fails, the tagging is
  // still returned, with no matches.
  for (uint32_t i = 0; i < m; i++) {
    if (set_d_int(c->match_offsets, i, static_cast<int32_t>(offset)) == nullptr) return n;
    offset += static_cast<uint32_t>(std::strlen(strings + offset)) + 1;
  }
  c->match_count = m;
  return n;
}

uint32_t extract_spans1_language_pkg(std::string* spans, const char* text, const language_pkg* p,
                                     language_pkg_work* /*work*/) {
  return extract_spans(spans, text, p, p->pattern1);
}

uint32_t extract_spans2_language_pkg(std::string* spans, const char* text, const language_pkg* p,
                                     language_pkg_work* /*work*/) {
  return extract_spans(spans, text, p, p->pattern2);
}

// Writes terms to buffer and the kind of each to kinds, following the order of requests. Only
// requests 3, 4 and 7 start a search; 1, 2, 5, 6, 8 and 9 are looked up while 4 is handled and
// yield nothing without it.
uint32_t extract_terms_language_pkg(char* buffer, uint32_t size, int32_t* kinds, const char* text,
                                    const int32_t* requests, uint32_t request_count,
                                    const language_pkg* p, language_pkg_work* /*work*/) {
  tagged_text t(p, text);
  const term_tags tag(p);
  const std::vector<uint32_t>& id = t.ids;
  const uint32_t n = t.count;
  uint32_t terms = 0;
  uint32_t used = 0;
  // Appends the run of tokens first..last (inclusive) as a term of kind.
  auto emit = [&](uint32_t first, uint32_t last, int32_t kind) {
    const uint32_t from = token_char_start_sentence(t.s, first);
    const uint32_t to = token_char_end_sentence(t.s, last);
    if (to < from) return;
    // The token end is the offset of its last byte, hence the + 1.
    const uint32_t length = to - from + 1;
    // A term that does not fit is left out whole, and a shorter one may still go in later. Each
    // stored term takes at least two bytes and used stays below size, so kinds needs fewer than
    // size / 2 entries.
    if (static_cast<uint64_t>(used) + length + 1 >= size) return;
    std::memcpy(buffer + used, text + from, length);
    buffer[used + length] = '\0';
    kinds[terms++] = kind;
    used += length + 1;
  };
  auto full = [&]() { return terms + 1 >= size; };
  // Whether the run of tokens at first (2 or 3 long) has the kind's tags.
  auto run_is = [&](uint32_t first, uint32_t length, int32_t kind) {
    // Kinds 1, 5, 8 and 9 begin with adjectives, 2 and 6 with a noun of either number. The last
    // token must carry the noun tag for 1, 2 and 8 and the plural tag for 5, 6 and 9.
    if (length == 2) {
      const uint32_t x = id[first], y = id[first + 1];
      switch (kind) {
        case 1:
          return tag.a(x) && tag.n(y);
        case 2:
          return tag.noun_like(x) && tag.n(y);
        case 5:
          return tag.a(x) && tag.npl(y);
        case 6:
          return tag.noun_like(x) && tag.npl(y);
        default:
          return false;
      }
    }
    if (length == 3 && tag.a(id[first]) && tag.a(id[first + 1])) {
      if (kind == 8) return tag.n(id[first + 2]);
      if (kind == 9) return tag.npl(id[first + 2]);
    }
    return false;
  };
  if (size == 0) return 0;
  for (uint32_t r = 0; r < request_count && n > 0; r++) {
    if (full()) break;
    const int32_t request = requests[r];
    if (request == 3) {
      for (uint32_t i = 0; i < n;) {
        if (!tag.pn(id[i])) {
          i++;
          continue;
        }
        uint32_t j = i;
        while (j + 1 < n && tag.pn(id[j + 1])) j++;
        emit(i, j, 3);
        i = j + 1;
      }
    } else if (request == 4) {
      for (uint32_t i = 0; i < n;) {
        if (!tag.group(id[i])) {
          i++;
          continue;
        }
        uint32_t j = i;
        while (j + 1 < n && tag.group(id[j + 1])) j++;
        // A run that ends in an adjective is dropped, not shortened to its last noun.
        if (tag.noun_like(id[j])) emit(i, j, 4);
        const uint32_t length = j - i + 1;
        // The run as a whole must be 2 or 3 tokens long; parts of a longer run are not tried. With
        // requests 4 and 1, "red car" tagged as adjective and noun is stored twice, as kind 4 and
        // as kind 1.
        if (length == 2 || length == 3)
          for (uint32_t q = 0; q < request_count && !full(); q++) {
            const int32_t kind = requests[q];
            const bool pair_kind = kind == 1 || kind == 2 || kind == 5 || kind == 6;
            const bool triple_kind = kind == 8 || kind == 9;
            if (((length == 2 && pair_kind) || (length == 3 && triple_kind)) &&
                run_is(i, length, kind))
              emit(i, j, kind);
          }
        i = j + 1;
      }
    } else if (request == 7) {
      // Looks at the text as a whole: it must have exactly four tokens, as in "bread and butter
      // knife" when its three nouns are tagged as such.
      if (n == 4 && tag.noun_like(id[0]) &&
          std::strncmp(token_text_sentence(t.s, 1), "and", 3) == 0 && tag.noun_like(id[2]) &&
          tag.noun_like(id[3]))
        emit(0, 3, 7);
    }
  }
  // Double quotes are removed from every term; the terms stay one after
  // the other (the buffer is compacted as a whole).
  uint32_t out = 0;
  // Works in place because out never runs ahead of in. The zero bytes are kept, so the number and
  // order of terms still match kinds, even if a term becomes empty.
  for (uint32_t in = 0; in < used; in++)
    if (buffer[in] != '"') buffer[out++] = buffer[in];
  return terms;
}
