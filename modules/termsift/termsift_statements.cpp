/*
 * Turns the parsed statement records of a step into the option record, and reports outcomes
 * through the SYSTERMSIFT macro variable. The first record in the chain supplies the procedure
 * options, and each later one must be a SELECT or FILTER whose items replace one of three option
 * lists. Output flags are applied last, because some of them depend on the tagging and stemming
 * bits settled earlier. A failure on the statement path passes through termsift_fail, except for
 * lack of memory and a missing first record, which only return a code.
 */
#include "termsift_statements.h"

#include <cstring>
#include <string>

#include "binding.h"
#include "fixed_width.h"
#include "text_util.h"

namespace {

bool flag(const qel::statement_record* r, int k) { return qel::statement_flag(r, k); }

}  // namespace

const qel::statement_slot* statement_slot_of(const qel::statement_record* r, uint16_t s) {
  // Slots are numbered from 1, so with a slot_count of 3 the numbers 1 to 3 are valid, while 0 and
  // 4 give null. Callers must test for null and then for given.
  if (!r || s == 0 || s > r->slot_count) return nullptr;
  return &r->slots[s - 1];
}

uint32_t status_to_systermsift(const char* text, uint32_t length, int print) {
  if (print) qelmod::host_log_line("%*s", static_cast<int>(length), text);
  void* table = qelmod::host_macro_table(qelmod::g_host_context);
  // The host call reports success as nonzero, the reverse of the return codes here; 11 is the
  // length of the variable's name.
  return qelmod::host_set_macro(table, "SYSTERMSIFT", 11, text, length) ? 0 : 0x80000000u;
}

uint32_t rc_to_systermsift(uint32_t rc, int print) {
  char buf[1024];
  uint32_t n = qelmod::host_code_text(qelmod::g_host_context, buf, rc, sizeof buf);
  // With no text for the code, the variable is left untouched and the call counts as failed.
  if (n == 0) return 0x80000000u;
  return status_to_systermsift(buf, n, print);
}

uint32_t termsift_fail(engine_option_record* rec, qel::message_id m, const char* arg) {
  qelmod::host_message(m, arg);
  // Only the first failure's text reaches the variable. Later failures still issue their message
  // but leave the stored text alone. The print argument is 0 because the message has already been
  // issued above.
  if (!(rec->flags & kOptStatusStored)) {
    char buf[1024];
    uint32_t n = qelmod::host_format_message(buf, sizeof buf, m, arg);
    status_to_systermsift(buf, n, 0);
    rec->flags |= kOptStatusStored;
  }
  return 0x80000000u;
}

namespace {

// The flags, noun groups, encoding and language of the procedure
// statement.
void apply_procedure_options(const qel::statement_record* t, engine_option_record* rec) {
  // Third flag byte.
  if (flag(t, 17)) rec->flags |= kOptVerbose;
  if (flag(t, 18)) rec->flags |= kOptBuildIndex;
  // The clearing flag is tested after the setting one, so it wins when both are given. The pairs 2
  // and 3, 4 and 5, and 6 and 7 follow the same order.
  if (flag(t, 19)) rec->flags &= ~static_cast<uint32_t>(kOptBuildIndex);
  if (flag(t, 20)) rec->flags |= kOptForceIndex;
  // Multi-word terms.
  if (flag(t, 14)) {
    rec->flags &= ~static_cast<uint32_t>(kOptMultiTerms);
    qelmod::host_message(qel::msg::multiword_terms_off);
  } else {
    // The bit is written on both paths, so whatever value it had on entry does not matter.
    rec->flags |= kOptMultiTerms;
  }
  // First flag byte.
  if (flag(t, 2)) rec->flags |= kOptStemming;
  if (flag(t, 3)) rec->flags &= ~static_cast<uint32_t>(kOptStemming);
  if (flag(t, 4)) rec->flags |= kOptTagging;
  if (flag(t, 5)) rec->flags &= ~static_cast<uint32_t>(kOptTagging);
  if (flag(t, 6)) {
    rec->flags |= kOptEntities;
    rec->entities.mode = 'Y';
    option_list_reset_entities(rec);
  }
  if (flag(t, 7)) {
    rec->flags &= ~static_cast<uint32_t>(kOptEntities);
    rec->entities.mode = 'N';
    option_list_reset_entities(rec);
  }
  if (flag(t, 8)) {
    rec->flags &= ~static_cast<uint32_t>(kOptPartsOfSpeech);
    rec->pos.mode = 'N';
  }
  if (flag(t, 1)) rec->flags |= kOptNamedFile;
  // Noun groups.
  if (const qel::statement_slot* s = statement_slot_of(t, kSlotNounGroup); s && s->given) {
    double d;
    // A numeric slot keeps the bits of a double in word8, so they are copied out rather than
    // converted. The cast below drops any fraction: 2.9 selects case 2. Text slots use word8 as a
    // length and word16 as the address.
    memcpy(&d, &s->word8, 8);
    switch (static_cast<int>(d)) {
      case 1:
        rec->flags |= 0x401;
        break;
      case 2:
        rec->flags |= 0x801;
        break;
      case 3:
        // 0x1C01 is the union of the bits the other cases set (0x401, 0x801 and 0x1001), so this
        // case switches all of them off.
        rec->flags &= ~0x1C01u;
        break;
      case 4:
        rec->flags |= 0x1001;
        break;
      default:
        break;
    }
  }
  // Encoding and language.
  if (const qel::statement_slot* s = statement_slot_of(t, kSlotEncoding); s && s->given) {
    // The length is cut to the field's size, so a 20-byte value is stored as 16 and
    // encoding_length never exceeds the buffer. The language below is handled alike with 32.
    uint32_t n = static_cast<uint32_t>(s->word8) > 16 ? 16 : static_cast<uint32_t>(s->word8);
    bp_copy(reinterpret_cast<const char*>(s->word16), static_cast<int32_t>(n), rec->encoding, 16);
    rec->encoding_length = n;
  }
  if (const qel::statement_slot* s = statement_slot_of(t, kSlotLanguage); s && s->given) {
    uint32_t n = static_cast<uint32_t>(s->word8) > 32 ? 32 : static_cast<uint32_t>(s->word8);
    bp_copy(reinterpret_cast<const char*>(s->word16), static_cast<int32_t>(n), rec->language, 32);
    rec->language_length = n;
  }
}

// The items of a SELECT or FILTER statement without their blanks (empty
// ones are skipped), each a pool copy.
struct select_items {
  static constexpr uint32_t kMaxItems = 4096;
  char* texts[kMaxItems];
  uint32_t lens[kMaxItems];
  uint32_t total = 0, kept = 0;

  // False when memory runs out (the items read so far are kept for free()).
  bool read(const qel::statement_record* r) {
    const qel::statement_slot* items = statement_slot_of(r, 1);
    uint32_t count = items ? qelmod::host_list_count(items) : 0;
    bool failed_alloc = false;
    for (uint32_t i = 1; i <= count && kept < kMaxItems; ++i) {
      const char* text = nullptr;
      uint32_t len = 0;
      if (qelmod::host_list_item(items, i, &text, &len) != 0 || !text) continue;
      // The extra byte means an item of length 0 still requests a nonzero size.
      char* copy = static_cast<char*>(qelmod::host_pool_alloc(len + 1, 0x2002));
      if (!copy) {
        failed_alloc = true;
        break;
      }
      memcpy(copy, text, len);
      int32_t n = bp_delete_chars(copy, static_cast<int32_t>(len), " ", 1);
      if (n == 0) {
        qelmod::host_pool_free(copy, len + 1);
        continue;
      }
      texts[kept] = copy;
      lens[kept] = static_cast<uint32_t>(n);
      ++kept;
      // Each item counts one byte more than its length, for the blank that follows it in the
      // joined text.
      total += static_cast<uint32_t>(n) + 1;
    }
    return !failed_alloc;
  }
  void free() {
    for (uint32_t i = 0; i < kept; ++i) qelmod::host_pool_free(texts[i], 0);
    // Resetting the count makes a second call harmless, but it also means kept must be read before
    // calling this.
    kept = 0;
  }
};

// The list that the statement's group names, with the flag it sets; null
// after the ERROR when the group is not understood.
option_list* select_group(const qel::statement_record* r, engine_option_record* rec,
                          uint32_t* group_flag, uint32_t* rc) {
  // The group decides the list.
  option_list* list = &rec->pos;
  *group_flag = kOptPosFilterNoTagging;
  if (const qel::statement_slot* g = statement_slot_of(r, 2); g && g->given) {
    const char* gt = reinterpret_cast<const char*>(g->word16);
    uint32_t gl = static_cast<uint32_t>(g->word8);
    auto prefix_of = [&](const char* word) {
      // Any leading part of a keyword is accepted, in matching case: ENT, of length 3, selects
      // ENTITIES. The keywords start with different letters, so even one letter is unambiguous. An
      // empty group matches none and ends in the error.
      return gl > 0 && gl <= strlen(word) && memcmp(gt, word, gl) == 0;
    };
    if (prefix_of("ENTITIES")) {
      list = &rec->entities;
      *group_flag = kOptEntities;
    } else if (prefix_of("POS")) {
      list = &rec->pos;
      *group_flag = kOptPosFilterNoTagging;
    } else if (prefix_of("ATTRIBUTES")) {
      list = &rec->attributes;
      *group_flag = 0;
    } else {
      // The slot gives an address and a length, so a terminated copy is built for the message
      // argument.
      std::string group(gt, gl);
      *rc = termsift_fail(rec, qel::msg::statement_not_understood, group.c_str());
      return nullptr;
    }
  }
  return list;
}

// The items become the list's text and (offset, length) pairs, replacing
// what the list held. 0 or kRcOptionsNoMemory.
uint32_t store_select_list(option_list* list, select_items& items) {
  // Both values are copied first because items.free() clears kept before the list is filled in.
  // For items of lengths 4 and 3, total is 5 + 4 = 9 and the pairs become (0, 4) and (5, 3).
  const uint32_t total = items.total, kept = items.kept;
  char* text = static_cast<char*>(qelmod::host_pool_alloc(total, 0x2002));
  auto* pairs =
      static_cast<int32_t*>(qelmod::host_pool_alloc(uint64_t{kept} * 2 * sizeof(int32_t), 0x2002));
  // Both blocks are obtained before the old list is touched, so a shortage leaves its text and
  // pairs in place.
  if (!text || !pairs) {
    qelmod::host_pool_free(text, total);
    qelmod::host_pool_free(pairs, 0);
    items.free();
    return kRcOptionsNoMemory;
  }
  // The blanks that the copies do not overwrite become the separators between items.
  memset(text, ' ', total);
  uint32_t off = 0;
  for (uint32_t i = 0; i < kept; ++i) {
    memcpy(text + off, items.texts[i], items.lens[i]);
    pairs[2 * i] = static_cast<int32_t>(off);
    pairs[2 * i + 1] = static_cast<int32_t>(items.lens[i]);
    off += items.lens[i] + 1;
  }
  items.free();
  // Replace what the list held.
  if (list->text) qelmod::host_pool_free(list->text, list->size);
  if (list->pairs) qelmod::host_pool_free(list->pairs, 0);
  list->text = text;
  list->pairs = pairs;
  list->count = kept;
  list->size = total;
  return 0;
}

// One SELECT or FILTER statement: its items become the list of its group.
uint32_t apply_select(const qel::statement_record* r, engine_option_record* rec) {
  qelmod::statement_message_scope at(r);  // its ERRORs name its line
  // The name is compared over its full eight bytes, padding included, so a longer name that merely
  // starts with SELECT is refused.
  if (memcmp(r->name, "SELECT  ", 8) != 0 && memcmp(r->name, "FILTER  ", 8) != 0) {
    std::string name(qel::trim_right_blanks(std::string_view(r->name, 8)));
    return termsift_fail(rec, qel::msg::statement_not_understood, name.c_str());
  }
  select_items items;
  if (!items.read(r)) {
    items.free();
    return kRcOptionsNoMemory;
  }
  if (items.kept == 0) return termsift_fail(rec, qel::msg::select_has_no_items);
  uint32_t group_flag = 0, rc = 0;
  option_list* list = select_group(r, rec, &group_flag, &rc);
  if (!list) {
    items.free();
    return rc;
  }
  // Keep is tested first and wins if both flags are on. The mode replaces a Y or N that the
  // procedure options may have set.
  if (flag(r, 1))
    list->mode = 'K';
  else if (flag(r, 2))
    list->mode = 'D';
  else {
    items.free();
    return termsift_fail(rec, qel::msg::select_needs_keep_or_drop);
  }
  // Naming the ENTITIES group turns entities on even if the procedure statement switched them off,
  // since that statement was applied earlier.
  rec->flags |= group_flag;
  return store_select_list(list, items);
}

// The output flags (the second and third flag bytes).
void apply_output_options(const qel::statement_record* t, engine_option_record* rec) {
  const qel::statement_slot* outoffset = statement_slot_of(t, kSlotOutOffset);
  bool has_outoffset = outoffset && outoffset->given;
  if (flag(t, 9)) rec->flags |= kOptRawTags;
  if (flag(t, 10)) rec->flags |= kOptOffsets;
  // Sentences and paragraphs bring in the offsets option only when no OUTOFFSET slot was given.
  if (flag(t, 15))
    rec->flags |= kOptSentences | (has_outoffset ? 0u : static_cast<uint32_t>(kOptOffsets));
  if (flag(t, 16))
    rec->flags |= kOptParagraphs | (has_outoffset ? 0u : static_cast<uint32_t>(kOptOffsets));
  if (flag(t, 11)) rec->flags |= kOptAddTerm;
  if (flag(t, 12)) {
    // Without tagging the request is dropped with a message and the step goes on; the parent
    // option below treats stemming the same way.
    if (rec->flags & kOptTagging)
      rec->flags |= kOptAddTag;
    else
      qelmod::host_message(qel::msg::addtag_without_tagging);
  }
  if (flag(t, 13)) {
    if (rec->flags & kOptStemming)
      rec->flags |= kOptAddParent;
    else
      qelmod::host_message(qel::msg::addparent_without_stemming);
  }
}

}  // namespace

uint32_t termsift_apply_statements(const qel::statement_record* first, engine_option_record* rec) {
  const qel::statement_record* t = first;
  if (!t) return 0x80000000u;
  apply_procedure_options(t, rec);
  // The first failing statement ends the loop, so the output options are not applied, though
  // changes from earlier statements remain in the record.
  for (const qel::statement_record* r = t->next; r; r = r->next)
    if (uint32_t rc = apply_select(r, rec)) return rc;
  apply_output_options(t, rec);
  return 0;
}
