/*
 * Keeps the parser options in two forms and converts between them: an engine record of flag bits,
 * mode letters and split word lists, and a named record of letters and plain texts. Init sets the
 * defaults, fill lays the named options over them, and the finish step turns the engine record
 * back into named form. Fill only changes what an option asks for, so it relies on init having run
 * first. The three lists own pool memory that the reset functions at the end give back.
 */
#include "engine_option_record.h"

#include <cstring>

#include "binding.h"
#include "fixed_width.h"

namespace {

// The stored length is that of value itself and is not capped at width, so callers must pass names
// that fit: "english" stores 7 for a 32-byte field.
void set_field(char* field, uint32_t width, uint32_t* length, const char* value) {
  uint32_t n = static_cast<uint32_t>(strlen(value));
  bp_copy(value, static_cast<int32_t>(n), field, static_cast<int32_t>(width));
  *length = n;
}

// The pool wants the size of each block back, so size and count must still describe the
// allocations here: a count of 3 frees 24 bytes of pairs. Clearing the fields afterwards makes a
// second call do nothing.
void free_list(option_list* l) {
  if (l->text) qelmod::host_pool_free(l->text, l->size);
  if (l->pairs)
    qelmod::host_pool_free(l->pairs, static_cast<uint64_t>(l->count) * 2 * sizeof(int32_t));
  l->text = nullptr;
  l->pairs = nullptr;
  l->count = 0;
  l->size = 0;
}

// Copies a pool text (for the named-options record); null for an empty one.
char* pool_copy(const char* text, uint32_t n, bool* failed) {
  // An empty text is not a failure: failed is set only when the pool has no memory. The copy is
  // exactly n bytes with no terminator, so its length must travel with it.
  if (!text || n == 0) return nullptr;
  char* p = static_cast<char*>(qelmod::host_pool_alloc(n, 0x2002));
  if (!p) {
    *failed = true;
    return nullptr;
  }
  memcpy(p, text, n);
  return p;
}

}  // namespace

// Zeroing first leaves the lists with null pointers, which the reset functions accept. A record
// that already holds lists must be reset before this, or their memory is lost.
void engine_option_record_init(engine_option_record* rec) {
  memset(rec, 0, sizeof *rec);
  set_field(rec->language, 32, &rec->language_length, "english");
  set_field(rec->encoding, 16, &rec->encoding_length, "cp_1252");
  set_field(rec->engine_name, 12, &rec->engine_name_length, "Morvanta");
  rec->entities.mode = 'N';
  rec->pos.mode = 'Y';
  rec->attributes.mode = 'Y';
  rec->flags = kOptPartsOfSpeech;
  rec->engine_kind = 3;
}

// Splits a blank-separated text into start and length pairs that index the list's own copy. "NOUN
// VERB " has a trimmed end of 9 and gives (0,4) and (5,4). Old pointers are overwritten without
// being freed, so the list must be empty on entry.
uint32_t option_list_build(option_list* list, const char* text, uint32_t length) {
  int32_t end = bp_trimmed_length(text, static_cast<int32_t>(length));  // up to the last non-blank
  list->text = nullptr;
  list->pairs = nullptr;
  list->count = 0;
  list->size = 0;
  if (!text || length == 0) return 0;
  char* copy = static_cast<char*>(qelmod::host_pool_alloc(length, 0x2002));
  if (!copy) return kRcOptionsNoMemory;
  memcpy(copy, text, length);
  list->text = copy;
  // Set together with text, so that the copy can be released even if a later step returns early.
  list->size = length;
  if (end == 0) return 0;
  // One item more than there are blanks. Two blanks in a row count as well and give an item of
  // length 0: "A  B" becomes (0,1), (2,0) and (3,1).
  uint32_t count = 1;
  for (int32_t i = 0; i < end; ++i)
    if (text[i] == ' ') ++count;
  auto* pairs =
      static_cast<int32_t*>(qelmod::host_pool_alloc(uint64_t{count} * 2 * sizeof(int32_t), 0x2002));
  if (!pairs) return kRcOptionsNoMemory;
  uint32_t k = 0;
  int32_t start = 0;
  // Runs up to and including end, because the last item has no blank after it to close it. The
  // test for end comes first, so text[end] is not read.
  for (int32_t i = 0; i <= end; ++i) {
    if (i == end || text[i] == ' ') {
      pairs[2 * k] = start;
      pairs[2 * k + 1] = i - start;
      ++k;
      start = i + 1;
    }
  }
  list->pairs = pairs;
  // Stored only once the pairs exist, since the release computes their size from it.
  list->count = count;
  return 0;
}

// Options with other letters leave the record's present value alone. An error return leaves the
// options handled before it in place, and the lists built so far still belong to the record.
uint32_t engine_option_record_fill(const parser_options_record* named, engine_option_record* rec) {
  qelmod::host_message(qel::msg::named_options_applied);
  if (named->namedfile == 'Y') rec->flags |= kOptNamedFile;
  rec->language_length = static_cast<uint32_t>(bp_trimmed_length(named->language, 32));
  bp_copy(named->language, 32, rec->language, 32);
  rec->encoding_length = static_cast<uint32_t>(bp_trimmed_length(named->encoding, 16));
  bp_copy(named->encoding, 16, rec->encoding, 16);
  rec->engine_name_length = static_cast<uint32_t>(bp_trimmed_length(named->plugin, 12));
  bp_copy(named->plugin, 12, rec->engine_name, 12);
  if (named->stemming == 'Y') rec->flags |= kOptStemming;
  if (named->tagging == 'Y') rec->flags |= kOptTagging;
  // Compares exactly three bytes, so the field needs no terminator. Any other value sets no noun
  // group bit.
  if (memcmp(named->ng, "MAX", 3) == 0)
    rec->flags |= kOptNounGroups | kOptNounGroupMax;
  else if (memcmp(named->ng, "SUB", 3) == 0)
    rec->flags |= kOptNounGroups | kOptNounGroupSub;
  else if (memcmp(named->ng, "STD", 3) == 0)
    rec->flags |= kOptNounGroups | kOptNounGroupStd;

  if (named->entities == 'Y') {
    rec->flags |= kOptEntities;
    rec->entities.mode = 'Y';
  } else if (named->entities == 'K' || named->entities == 'D') {
    rec->flags |= kOptEntities;
    rec->entities.mode = static_cast<uint8_t>(named->entities);
    uint32_t rc = option_list_build(&rec->entities, named->ent_list,
                                    static_cast<uint32_t>(named->ent_list_length));
    if (rc) return rc;
  }
  if (named->pos == 'Y') {
    rec->flags |= kOptPartsOfSpeech;
  } else if (named->pos == 'K' || named->pos == 'D') {
    rec->flags |= kOptPartsOfSpeech;
    rec->pos.mode = static_cast<uint8_t>(named->pos);
    uint32_t rc = option_list_build(&rec->pos, named->pos_list,
                                    static_cast<uint32_t>(named->pos_list_length));
    if (rc) return rc;
    // Depends on the tagging option having been handled above; moving this block before it would
    // set the bit even when tagging is on.
    if (!(rec->flags & kOptTagging)) rec->flags |= kOptPosFilterNoTagging;
  } else if (named->pos == 'N') {
    // Needed because init turns this bit on by default.
    rec->flags &= ~static_cast<uint32_t>(kOptPartsOfSpeech);
  }
  if (named->attributes == 'K' || named->attributes == 'D') {
    rec->attributes.mode = static_cast<uint8_t>(named->attributes);
    uint32_t rc = option_list_build(&rec->attributes, named->attr_list,
                                    static_cast<uint32_t>(named->attr_list_length));
    if (rc) return rc;
  }
  // Borrowed, not copied: the named record's text must outlive this record's use of it, and the
  // reset functions do not free it.
  rec->multiterm_text = named->multiterm;
  rec->multiterm_length = static_cast<uint32_t>(named->multiterm_length);
  return 0;
}

// Allocation failures are collected in failed and reported at the end, so the remaining options
// are still written. Pointers already in named are replaced without being freed.
uint32_t termsift_finish(parser_options_record* named, const engine_option_record* rec) {
  bool failed = false;
  named->namedfile = (rec->flags & kOptNamedFile) ? 'Y' : 'N';
  bp_copy(rec->language, static_cast<int32_t>(rec->language_length), named->language, 32);
  bp_copy(rec->encoding, static_cast<int32_t>(rec->encoding_length), named->encoding, 16);
  bp_copy(rec->engine_name, static_cast<int32_t>(rec->engine_name_length), named->plugin, 12);
  named->stemming = (rec->flags & kOptStemming) ? 'Y' : 'N';
  named->tagging = (rec->flags & kOptTagging) ? 'Y' : 'N';
  // The flag bit decides here, not the mode letter, which is read only when the bit is set.
  if (rec->flags & kOptEntities) {
    named->entities = static_cast<char>(rec->entities.mode);
    if (rec->entities.size) {
      named->ent_list = pool_copy(rec->entities.text, rec->entities.size, &failed);
      named->ent_list_length = static_cast<int32_t>(rec->entities.size);
    }
  } else {
    named->entities = 'N';
  }
  // The first bit found wins, in the order MAX, SUB, STD.
  const char* ng = (rec->flags & kOptNounGroupMax)   ? "MAX"
                   : (rec->flags & kOptNounGroupSub) ? "SUB"
                   : (rec->flags & kOptNounGroupStd) ? "STD"
                                                     : "OFF";
  memcpy(named->ng, ng, 3);
  named->pos = static_cast<char>(rec->pos.mode);
  if (rec->pos.size) {
    named->pos_list = pool_copy(rec->pos.text, rec->pos.size, &failed);
    named->pos_list_length = static_cast<int32_t>(rec->pos.size);
  }
  named->attributes = static_cast<char>(rec->attributes.mode);
  if (rec->attributes.size) {
    named->attr_list = pool_copy(rec->attributes.text, rec->attributes.size, &failed);
    named->attr_list_length = static_cast<int32_t>(rec->attributes.size);
  }
  // The record owns what it holds: the texts are copies (length + 1 bytes,
  // as named_options_free_lists releases them), never the run's own.
  auto copy_nul = [&failed](const char* text, uint32_t n) -> char* {
    if (!text || n == 0) return nullptr;
    char* p = static_cast<char*>(qelmod::host_pool_alloc(n + 1, 0x2002));
    if (!p) {
      failed = true;
      return nullptr;
    }
    memcpy(p, text, n);
    return p;
  };
  named->multiterm = copy_nul(rec->multiterm_text, rec->multiterm_length);
  // Follows the pointer, so an empty text or a failed copy leaves length 0 beside the null.
  named->multiterm_length = named->multiterm ? static_cast<int32_t>(rec->multiterm_length) : 0;
  if (rec->liti_list_text) {
    // The text may end before its buffer does: "abc" in a buffer of 100 gives 3. The bound keeps
    // the scan inside the buffer when there is no terminator.
    uint32_t n = static_cast<uint32_t>(strnlen(rec->liti_list_text, rec->liti_list_size));
    named->liti_list = copy_nul(rec->liti_list_text, n);
    named->liti_list_length = named->liti_list ? static_cast<int32_t>(n) : 0;
  }
  return failed ? kRcOptionsNoMemory : 0;
}

// Frees the list only; the mode letter and the flag bits stay as they were. Afterwards the list
// can be built again.
uint32_t option_list_reset_entities(engine_option_record* rec) {
  free_list(&rec->entities);
  return 0;
}
uint32_t option_list_reset_pos(engine_option_record* rec) {
  free_list(&rec->pos);
  return 0;
}
uint32_t option_list_reset_attributes(engine_option_record* rec) {
  free_list(&rec->attributes);
  return 0;
}
