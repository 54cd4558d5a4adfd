/*
 * Splits text into sentences and tags each one, handing the results back as plain strings.
 * tag_text passes each string from sentences to tag_sentence, which has the tagger fill the shared
 * state_ and then reads the tokens back by index. So the const methods still write to shared
 * scratch, and callers check ok() first because the pointers are used here unchecked.
 */
#include "en_tagging.h"

#include "mvltk/sentence_token.h"
#include "mvstd/encoding.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"

namespace en_resources {

english_tagger::english_tagger(const std::string& folder, const std::string& language) {
  tagger_ = load_htagger((folder + "/" + language + ".utf8.std.htagger").c_str());
  sentences_ = load_tokenizer((folder + "/" + language + ".utf8.stkzo").c_str());
  if (tagger_ != nullptr) {
    context_ = new_tagging_context();
    state_ = new_tagger_state(get_first_member_htagger(tagger_));
    // Without its scratch the tagger is dropped too, so ok() needs to test just two pointers;
    // whatever else was made stays for the destructor to free.
    if (context_ == nullptr || state_ == nullptr) {
      free_htagger(tagger_, 0);
      tagger_ = nullptr;
    }
  }
}

english_tagger::~english_tagger() {
  if (state_ != nullptr) free_tagger_state(state_, 0);
  if (context_ != nullptr) free_tagging_context(context_, 0);
  if (tagger_ != nullptr) free_htagger(tagger_, 0);
  if (sentences_ != nullptr) free_tokenizer(sentences_, 0);
}

std::vector<std::string> english_tagger::sentences(const std::string& text) const {
  std::vector<std::string> out;
  token_stream* s = new_token_stream(sentences_);
  // An empty result can thus also mean that no stream could be made; tag_text then returns no
  // sentences.
  if (s == nullptr) return out;
  for (token_stream* x = first_token(s, text.c_str(), sentences_, nullptr); x != nullptr;
       x = next_token(s, text.c_str(), sentences_, nullptr))
    out.emplace_back(token_text(s));
  free_token_stream(s, sentences_, 0);
  return out;
}

std::vector<tagged_token> english_tagger::tag_sentence(const std::string& text) const {
  std::vector<tagged_token> out;
  hntagger* rules = get_first_member_htagger(tagger_);
  tagger_state* s = state_;
  // A tagger of UTF-8 text reads it as it is; the others read it in
  // Latin-1.
  uint32_t n = 0;
  if (get_encoding_hntagger(rules) == ENCODING_UTF8) {
    std::string copy = text;  // the tagger may write into its text
    n = tag_sentence_htagger(s, copy.data(), rules, context_, nullptr, nullptr);
  } else {
    n = tag_normalized_hntagger(s, text.c_str(), rules, context_, nullptr, nullptr);
  }
  // The next call reuses state_, so its n tokens are copied out now.
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i)
    out.push_back({word_tagger_state(s, i), tag_tagger_state(s, i), info_tagger_state(s, i)});
  return out;
}

tagged_text english_tagger::tag_text(const std::string& text) const {
  tagged_text out;
  for (const std::string& s : sentences(text)) {
    std::vector<tagged_token> t = tag_sentence(s);
    // A sentence without tokens is dropped, so the result can have fewer entries than sentences()
    // gives.
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace en_resources
