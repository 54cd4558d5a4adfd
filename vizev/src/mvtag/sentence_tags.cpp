/*
 * Stores the candidate tag codes of a sentence's words in one shared array, where each word has a
 * start slot and a count, and turns codes into names through the tag alphabet.
 * open_word_sentence_tags places a word's start at the next free slot and add_tag_sentence_tags
 * appends there. A word's candidates must lie side by side, so all its tags are added before the
 * next word is opened. name_tags_sentence_tags then writes the names of the first two candidates
 * into two strings that the name readers index by word.
 */
#include "mvtag/sentence_tags.h"

#include <new>

#include "mvdt/alph_o.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/sentence.h"

namespace {

// The name of a code into out (empty without an alphabet).
void name_of(d_string* out, uint32_t code, const sentence_tags* t) {
  clear_d_string(out);
  if (t->alph != nullptr) string_of_id_alph_o(t->alph, out, code);
}

const char* name_at(const std::string& names, const std::vector<uint32_t>& offsets, uint32_t w) {
  // Words that were never named read as an empty string. The pointer returned below leads into
  // names and holds only until that string changes.
  if (w >= offsets.size() || offsets[w] >= names.size()) return "";
  return names.c_str() + offsets[w];
}

}  // namespace

sentence_tags* new_sentence_tags() { return new (std::nothrow) sentence_tags(); }

void free_sentence_tags(sentence_tags* t, int32_t owner) {
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  if (t->alph != nullptr) release_alph_o(t->alph, owner);
  delete t;
}

void reset_sentence_tags(sentence_tags* t) {
  // Counts are left alone here; open_word_sentence_tags sets a word's count to 0 when the word is
  // filled again.
  for (uint32_t w = 0; w < t->word_count && w < t->starts.size(); ++w) t->starts[w] = 0;
  t->word_count = 0;
  // Slots are given out from 1, so a start of 0 never belongs to an opened word.
  t->next_slot = 1;
  // Writes zero bytes over the present length, so the string keeps its size for the next sentence.
  t->word_flags.assign(t->word_flags.size(), '\0');
  for (std::string& v : t->word_values) v.clear();
}

void set_alph_sentence_tags(sentence_tags* t, alph_o* alph) {
  // Setting the same alphabet again must not reach the release below, which could drop the last
  // reference to it.
  if (t->alph == alph) return;
  if (t->alph != nullptr) release_alph_o(t->alph, t->owner);
  t->alph = alph;
  if (alph != nullptr && alph->owner == 0) ++alph->refcount;
}

void open_word_sentence_tags(sentence_tags* t, uint32_t w) {
  if (t->word_count < w + 1) t->word_count = w + 1;
  // The per-word arrays grow but never shrink, so a reused record soon stops allocating.
  if (t->counts.size() < t->word_count) {
    t->counts.resize(t->word_count, 0);
    t->starts.resize(t->word_count, 0);
  }
  if (t->word_flags.size() < t->word_count) t->word_flags.resize(t->word_count, '\0');
  if (t->word_values.size() < t->word_count) t->word_values.resize(t->word_count);
  t->counts[w] = 0;
  // After a reset, word 0 starts at slot 1; with two tags added it fills slots 1 and 2, and word 1
  // then starts at 3.
  t->starts[w] = t->next_slot;
}

void add_tag_sentence_tags(sentence_tags* t, uint32_t w, uint32_t code) {
  if (w >= t->word_count) return;
  // The array keeps its length from earlier sentences, so a slot may already exist and its old
  // code is overwritten.
  if (t->codes.size() <= t->next_slot) t->codes.resize(t->next_slot + 1, 0);
  t->codes[t->next_slot++] = code;
  ++t->counts[w];
}

void set_text_sentence_tags(sentence_tags* t, uint32_t word_count, const char* text) {
  t->text.assign(text != nullptr ? text : "");
  t->word_count = word_count;
  if (t->counts.size() < word_count) {
    t->counts.resize(word_count, 0);
    t->starts.resize(word_count, 0);
  }
}

uint32_t first_tag_sentence_tags(uint32_t w, const sentence_tags* t) {
  if (w >= t->word_count || t->counts[w] == 0 || t->starts[w] >= t->codes.size()) return MV_NONE;
  return t->codes[t->starts[w]];
}

void name_tags_sentence_tags(sentence_tags* t, const sentence* s) {
  t->first_names.clear();
  t->second_names.clear();
  // Set before the allocation below: if that fails, the offsets point into empty strings and every
  // name reads as empty.
  t->first_offsets.assign(s->count, 0);
  t->second_offsets.assign(s->count, 0);
  d_string* name = new_d_string(32);
  if (name == nullptr) return;
  for (uint32_t m = 0; m < s->count; ++m) {
    // Offsets are kept instead of pointers because the strings may move as they grow. If the first
    // names are ":NP" and ":V", the offsets are 0 and 4, the zero byte counting as one.
    t->first_offsets[m] = static_cast<uint32_t>(t->first_names.size());
    t->second_offsets[m] = static_cast<uint32_t>(t->second_names.size());
    // A missing candidate gets an empty name, so that every token reads
    // its own names.
    const uint32_t count = m < t->word_count ? t->counts[m] : 0;
    // Tokens of the sentence beyond the tagged words count as having no candidates.
    const uint32_t start = m < t->word_count ? t->starts[m] : 0;
    for (uint32_t k = 0; k < 2; ++k) {
      std::string& names = k == 0 ? t->first_names : t->second_names;
      if (k < count && start + k < t->codes.size()) {
        name_of(name, t->codes[start + k], t);
        names += get_d_string(name);
      }
      names.push_back('\0');
    }
  }
  free_d_string(name);
}

void print_sentence_tags(FILE* f, const sentence* s, const sentence_tags* t, mdic_context*) {
  d_string* name = new_d_string(32);
  if (name == nullptr) return;
  for (uint32_t i = 0; i < s->count; ++i) {
    std::fprintf(f, "%s(", token_text_sentence(s, i));
    if (t->names_ready) {
      std::fprintf(f, "%s,%s) ", first_name_sentence_tags(t, i), second_name_sentence_tags(t, i));
      continue;
    }
    if (i < t->word_count)
      for (uint32_t k = 0; k < t->counts[i] && t->starts[i] + k < t->codes.size(); ++k) {
        name_of(name, t->codes[t->starts[i] + k], t);
        std::fprintf(f, k == 0 ? "%s" : ",%s", get_d_string(name));
      }
    std::fprintf(f, ") ");
  }
  std::fprintf(f, "\n");
  free_d_string(name);
}

int first_tag_name_sentence_tags(d_string* out, uint32_t w, const sentence_tags* t) {
  clear_d_string(out);
  const uint32_t code = first_tag_sentence_tags(w, t);
  if (code == MV_NONE) return 0;
  name_of(out, code, t);
  return 1;
}

int prior_tag_name_sentence_tags(d_string* out, uint32_t w, const sentence_tags* t) {
  uint32_t code = 0;
  if (w < t->word_count && t->counts[w] >= 2) {
    // With start 5 and count 3 the candidates are in slots 5 to 7, and 5 + 3 - 2 = 6 is the one
    // before the last.
    const uint32_t slot = t->starts[w] + t->counts[w] - 2;
    if (slot < t->codes.size()) code = t->codes[slot];
  }
  name_of(out, code, t);
  return 1;
}

const char* first_name_sentence_tags(const sentence_tags* t, uint32_t w) {
  return name_at(t->first_names, t->first_offsets, w);
}
const char* second_name_sentence_tags(const sentence_tags* t, uint32_t w) {
  return name_at(t->second_names, t->second_offsets, w);
}
