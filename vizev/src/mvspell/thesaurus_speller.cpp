/*
 * Looks for a token that a synonym could replace so that it reads as a known phrase with the words
 * around it. The check builds a lower-cased window of tokens joined by '/', matches it with the
 * token itself and then with one synonym after another, and turns window positions back into
 * sentence positions. Loading and the user additions fill the record the check reads, and each
 * path that stores a thesaurus or classifier in it takes a count that free_thsrs_speller gives
 * back.
 */
#include "mvspell/thesaurus_speller.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvspell/speller_phrases.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvthsrs/thesaurus/thesaurus.h"
#include "mvtkzo/case.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Tokens of context taken on each side of the checked token.
constexpr uint32_t kContext = 5;

// The lower-cased text: left, '/', the token, '/', right (empty parts and
// their separators left out).
std::string context_text(const std::string& left, const char* token, const std::string& right,
                         d_string* work) {
  std::string joined = left;
  if (!joined.empty()) joined += '/';
  joined += token;
  if (!right.empty()) {
    joined += '/';
    joined += right;
  }
  // Lower-casing comes after joining, so neighbours and variation are treated alike: "The", "big"
  // and "Apple" give "the/big/apple". Offsets reported by a match refer to this lowered text.
  lower_case_bytes(work, joined.c_str());
  return std::string(get_d_string(work), length_d_string(work));
}

// 1 when text matches phrases or, when it matches none, user_phrases, with
// the first match covering word `at` (of the text) in *first, *last (word
// indexes) and *start, *end (byte offsets).
bool covering_match(speller_phrase_matches* m, const std::string& text, const thsrs_speller* ts,
                    uint32_t at, uint32_t* first, uint32_t* last, uint32_t* start, uint32_t* end) {
  // Match k occupies entries 2k and 2k + 1 of both arrays, first and last, in words and in spans.
  uint32_t n = match_phrases_speller(m, text.c_str(), ts->phrases);
  if (n == 0) n = match_phrases_speller(m, text.c_str(), ts->user_phrases);
  for (uint32_t k = 0; k < n; ++k) {
    const auto a = static_cast<uint32_t>(get_d_int(m->words.get(), 2 * k));
    const auto b = static_cast<uint32_t>(get_d_int(m->words.get(), 2 * k + 1));
    // A match elsewhere in the window proves nothing about the variation. With the checked word at
    // 3, a match on words 0 to 1 is passed over and one on 2 to 3 is taken.
    if (a <= at && at <= b) {
      *first = a;
      *last = b;
      *start = static_cast<uint32_t>(get_d_int(m->spans.get(), 2 * k));
      *end = static_cast<uint32_t>(get_d_int(m->spans.get(), 2 * k + 1));
      return true;
    }
  }
  return false;
}

// Releases a record that is filled in part and returns null for the caller to pass on. Giving the
// record's own owner makes the owner test pass, and its count is still 0, so this is the last
// release.
thsrs_speller* refuse(thsrs_speller* ts) {
  free_thsrs_speller(ts, ts->owner);
  return nullptr;
}

}  // namespace

thsrs_speller* new_thsrs_speller() {
  return static_cast<thsrs_speller*>(std::calloc(1, sizeof(thsrs_speller)));
}

thsrs_speller* new_thsrs_speller_from_parts(thesaurus* t, classifier* phrases) {
  thsrs_speller* ts = new_thsrs_speller();
  // No count has been taken yet, so on this return the caller still holds both parts as before.
  if (ts == nullptr) return nullptr;
  ts->thesaurus_ = t;
  ts->phrases = phrases;
  if (t != nullptr) ref_take(t->refcount);
  if (phrases != nullptr) ref_take(phrases->refcount);
  return ts;
}

void free_thsrs_speller(thsrs_speller* ts, int32_t owner) {
  if (ts == nullptr) return;
  // A stored owner of -1 lets a caller with any owner value through.
  if (owner != ts->owner && ts->owner != -1) return;
  if (!ref_detail::drop_or_last(ts->refcount)) return;
  free_thesaurus(ts->thesaurus_);
  free_classifier(ts->phrases, 0);
  free_classifier(ts->user_phrases, 0);
  std::free(ts);
}

thsrs_speller* read_thsrs_speller(FILE* stream) {
  {
    stream_reader r = make_stream_reader(stream);
    uint32_t version = 0, next = 0;
    if (!read_typed_header(&r, THSRS_SPELLER_TYPE, THSRS_SPELLER_VERSION, THSRS_SPELLER_VERSION,
                           &version, "Incorrect file type.\n", "Unknown version.\n"))
      return nullptr;
    // The term information table shares the type code; its body starts with
    // an alphabet where ours holds the thesaurus.
    const long at = std::ftell(stream);
    // The word after the version is read as a probe, then the stream goes back to it because
    // read_thesaurus expects its own type word. With the form at the start of the file, at is 8. A
    // stream that cannot tell or restore its position is refused as well.
    if (!sr_read_u32(&r, &next) || next != THESAURUS_TYPE || at < 0 ||
        std::fseek(stream, at, SEEK_SET) != 0) {
      P_THROWF(MV_ERROR, "Incorrect file type.\n");
      return nullptr;
    }
  }
  thsrs_speller* ts = new_thsrs_speller();
  if (ts == nullptr) return nullptr;
  if ((ts->thesaurus_ = read_thesaurus(stream)) == nullptr) return refuse(ts);
  // The count is taken as soon as the member is stored, so a failure of the classifier below
  // releases the thesaurus through refuse like any held member.
  ref_take(ts->thesaurus_->refcount);
  if ((ts->phrases = read_classifier(stream)) == nullptr) return refuse(ts);
  ref_take(ts->phrases->refcount);
  return ts;
}

int write_thsrs_speller(FILE* stream, const thsrs_speller* ts) {
  // Tested before the first write, so an incomplete record leaves the stream untouched.
  if (ts->thesaurus_ == nullptr || ts->phrases == nullptr) return 0;
  write_u32(stream, THSRS_SPELLER_TYPE);
  write_u32(stream, THSRS_SPELLER_VERSION);
  if (!write_thesaurus(stream, ts->thesaurus_)) return 0;
  if (!write_classifier(stream, ts->phrases)) return 0;
  // The results of write_u32 are not looked at above; the stream's error flag catches a failure
  // there.
  return std::ferror(stream) == 0;
}

thsrs_speller* load_thsrs_speller(const char* path) {
  file_own f = open_typed_file(path, THSRS_SPELLER_TYPE, "Unable to open %s.\n",
                               "Incorrect file type in %s.\n");
  return f ? read_thsrs_speller(f.get()) : nullptr;
}

int add_user_thsrs_thsrs_speller(thsrs_speller* ts, const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.\n", path);
    return 0;
  }
  // A record made without a thesaurus gets an empty one here, with the count that
  // free_thsrs_speller will give back. Entries from the file join those already present.
  if (ts->thesaurus_ == nullptr) {
    if ((ts->thesaurus_ = new_empty_thesaurus()) == nullptr) return 0;
    ref_take(ts->thesaurus_->refcount);
  }
  add_entries_thesaurus(ts->thesaurus_, f.get());
  return 1;
}

int set_user_phrases_thsrs_speller(thsrs_speller* ts, const char* path) {
  // The builder answers a missing file with a classifier that matches
  // nothing; such a file gives no user phrases.
  if (file_own probe(std::fopen(path, "rb")); probe == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return 0;
  }
  // Phrases are taken as they stand, without the builders' debug dumps.
  set_debug_classifier(0);
  classifier* c = new_string_classifier(path, ',', 1);
  // The new classifier is complete before the old one is released, so a failed build keeps the
  // earlier phrases in use.
  if (c == nullptr) return 0;
  ref_take(c->refcount);
  free_classifier(ts->user_phrases, 0);
  ts->user_phrases = c;
  return 1;
}

int find_variation_thsrs_speller(std::string* out, uint32_t* first, uint32_t* last,
                                 const sentence* s, const thsrs_speller* ts) {
  if (ts->thesaurus_ == nullptr) return 0;
  std::unique_ptr<d_string, free_fn<free_d_string>> variations(new_d_string(64));
  std::unique_ptr<d_string, free_fn<free_d_string>> work(new_d_string(64));
  speller_phrase_matches m;
  if (!variations || !work || !m.ok()) return 0;
  const uint32_t count = token_count_sentence(s);
  // Tokens are tried from left to right and the first one with a confirmed variation ends the
  // search. An empty sentence skips the loop, so count - 1 below is not evaluated for a count of
  // 0.
  for (uint32_t i = 0; i < count; ++i) {
    const char* token = token_text_sentence(s, i);
    if (lookup_thesaurus(variations.get(), token, ts->thesaurus_) == 0) continue;
    const std::string list(get_d_string(variations.get()), length_d_string(variations.get()));
    // The window is cut at both ends of the sentence. With 12 tokens, token 3 gets 0 to 8 and
    // token 7 gets 2 to 11.
    const uint32_t from = i > kContext ? i - kContext : 0;
    const uint32_t to = i + kContext < count ? i + kContext : count - 1;
    std::string left, right;
    for (uint32_t k = from; k < i; ++k) {
      if (!left.empty()) left += '/';
      left += token_text_sentence(s, k);
    }
    for (uint32_t k = i + 1; k <= to; ++k) {
      if (!right.empty()) right += '/';
      right += token_text_sentence(s, k);
    }
    const std::string own = context_text(left, token, right, work.get());
    // A query that already reads as a known phrase is left alone. Any match in the window counts
    // here, whether or not it covers token i, unlike the test on the variations below.
    if (match_phrases_speller(&m, own.c_str(), ts->phrases) != 0 ||
        match_phrases_speller(&m, own.c_str(), ts->user_phrases) != 0)
      continue;
    size_t a = 0;
    // Cuts the list at its commas. For "motorcar,car" the pieces are 0 to 7 and 9 to 11; then a
    // becomes 13, past the size of 12, and the loop ends.
    while (a <= list.size()) {
      size_t b = list.find(',', a);
      if (b == std::string::npos) b = list.size();
      const std::string v = list.substr(a, b - a);
      a = b + 1;
      if (v.empty()) continue;
      const std::string text = context_text(left, v.c_str(), right, work.get());
      uint32_t w0 = 0, w1 = 0, start = 0, end = 0;
      // The token's place inside the window is i - from, and w0 and w1 count from there too, which
      // is why from is added back for the result.
      if (!covering_match(&m, text, ts, i - from, &w0, &w1, &start, &end)) continue;
      // The match ends at its last byte.
      std::string phrase = text.substr(start, end - start + 1);
      for (char& c : phrase)
        if (c == '/') c = ' ';
      *out = std::move(phrase);
      *first = w0 + from;
      *last = w1 + from;
      // The outputs are set on this path alone; with a result of 0 the caller's values stay as
      // they were.
      return 1;
    }
  }
  return 0;
}

int find_variation_text_thsrs_speller(std::string* out, uint32_t* start, uint32_t* end,
                                      const char* text, tokenizer_o* tokenizer,
                                      const thsrs_speller* ts) {
  sentence* s = new_sentence();
  if (s == nullptr) return 0;
  tokenize_sentence(s, text, tokenizer);
  uint32_t first = 0, last = 0;
  const int found = find_variation_thsrs_speller(out, &first, &last, s, ts);
  // The offsets come from the tokens of the given text, not from the proposed phrase, whose length
  // may differ. They are read before the sentence is released.
  if (found != 0) {
    *start = token_char_start_sentence(s, first);
    *end = token_char_end_sentence(s, last);
  }
  free_sentence(s, tokenizer, 0);
  return found;
}
