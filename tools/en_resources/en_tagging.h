// Tagging one text with the English resources: sentences from the sentence
// tokenizer, then each sentence through the tagger. Shared by the tagging
// command, the evaluation and the tests.
#pragma once

#include <string>
#include <vector>

struct htagger;
struct tagger_state;
struct tagging_context;
struct tokenizer;

namespace en_resources {

struct tagged_token {
  std::string text, tag, lemma;
};
using tagged_text = std::vector<std::vector<tagged_token>>;  // sentences

// The loaded resources of one language in one folder; ok() is false when a file is missing
// or refused. One object tags for one thread at a time (it keeps its tagging
// scratch); the loaded tagger itself is read-only.
class english_tagger {
 public:
  // The resources of language ("en", "de", "fr": the files named after
  // it) in folder.
  explicit english_tagger(const std::string& folder, const std::string& language = "en");
  ~english_tagger();
  english_tagger(const english_tagger&) = delete;
  english_tagger& operator=(const english_tagger&) = delete;
  bool ok() const { return tagger_ != nullptr && sentences_ != nullptr; }
  // Splits text into sentences and tags each one.
  tagged_text tag_text(const std::string& text) const;
  // Tags text as one sentence.
  std::vector<tagged_token> tag_sentence(const std::string& text) const;
  // The sentences of a text (their texts, without the blanks between them).
  std::vector<std::string> sentences(const std::string& text) const;

 private:
  htagger* tagger_ = nullptr;
  tokenizer* sentences_ = nullptr;
  tagging_context* context_ = nullptr;
  tagger_state* state_ = nullptr;
};

}  // namespace en_resources
