// Fuzz target of the word tagger reader: an accepted tagger tags a text
// without reading or writing out of bounds, and writes and reads back to the
// same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvtag/sentence_tags.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/sentence.h"

namespace {

void exercise(wtagger* t) {
  wtagger_context* c = new_wtagger_context();
  sentence* s = new_sentence();
  sentence_tags* tags = new_sentence_tags();
  if (c && s && tags) tag_text_wtagger(s, tags, "the run dog 1999 / x", t, c);
  free_sentence_tags(tags, 0);
  if (s) free_sentence(s, tokenizer_wtagger(t), 0);
  free_wtagger_context(c, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_wtagger, exercise, write_wtagger,
                                             [](wtagger* t) { free_wtagger(t, 0); });
}
