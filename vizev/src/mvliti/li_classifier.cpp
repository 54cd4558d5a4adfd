// The classifier stage of an entity rule object: record, accessors, the
// file form in its seven versions, and the classifier match table.
//
// Version 7 record (after 9283749, 7):
//  2. 8872393 word tokenizer object | 9238743 sentence tokenizer | 430240
//     tagger | 23984738 token pattern 1 | 543 automaton | 23984738 text
//     pattern 1 (each member or 100000000);
//  3. token pattern 2, text pattern 2 (versions 4 on);
//  4. the suffix flag, the suffix classes and the suffix string, or
//     100000000 (versions 4 on);
//  5. when a pattern exists: class count, class names, token-class name
//     count [values, table];
//  6. when text pattern 1, the automaton or text pattern 2 exists: the
//     text-class entry counts [values, table] or 100000000 (versions 1-3:
//     always present), the entry count [entry arrays, rule-string words, rule-string
//     strings, flag offsets (version 7: after a presence word), flag bytes
//     or 100000000 (versions 5 on)], text-pattern-1 classes or 100000000,
//     text-pattern-2 classes or 100000000 (versions 4 on);
//  7. token-pattern-1 classes, token-pattern-2 classes (or 100000000 each);
//  8. 304543 tokenizer set, 9238743 paragraph tokenizer, 230983 case
//     semantic (versions 4 on), 982738 rank table (versions 6 on);
//  9. info template offsets and bytes, or 100000000 (version 7).
// Versions 1 to 3 keep step 2, steps 5 and 6 under the older conditions
// (token pattern 1, the automaton or text pattern 1; text pattern 1 or the
// automaton), the text-pattern-1 classes (2 on) inside step 6, the
// token-pattern-1 classes (2 on), and the tokenizer set (3).
#include "mvliti/li_classifier.h"

#include <cstring>
#include <memory>

#include "mvcjk/tokenizer_set.h"
#include "mvdt/hash_long.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvliti/liti_io.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

// The reader of any tokenizer object kind (mvcjk).
tokenizer_o* read_any_tokenizer_o(FILE* stream);

namespace {

// These markers stand in the file before a member and tell the reader that it follows, so their
// values are part of the format. The pattern marker serves four members and the sentence marker
// two; their position tells them apart.
constexpr uint32_t kWordTokenizer = 8872393;
constexpr uint32_t kSentenceTokenizer = 9238743;
constexpr uint32_t kTagger = 430240;
constexpr uint32_t kPattern = 23984738;
constexpr uint32_t kAutomaton = 543;
constexpr uint32_t kTokenizerSet = 304543;
constexpr uint32_t kCaseSemantic = 230983;
constexpr uint32_t kRankTable = 982738;

}  // namespace

li_classifier* li_classifier_alloc() { return new li_classifier(); }

// Drops one reference and frees the members and the record only when ref_release_owned agrees. A
// reading that stops half-way is freed here as well, so each member may still be null.
void free_li_classifier(li_classifier* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  if (c->word_tokenizer != nullptr) free_tokenizer_o(c->word_tokenizer, 0);
  if (c->sentence_tokenizer != nullptr) free_tokenizer(c->sentence_tokenizer, 0);
  if (c->paragraph_tokenizer != nullptr) free_tokenizer(c->paragraph_tokenizer, 0);
  if (c->token_set != nullptr) free_tokenizer_set(c->token_set, 0);
  if (c->tagger != nullptr) free_htagger(c->tagger, 0);
  if (c->case_sem != nullptr) free_case_semantic(c->case_sem, 0);
  for (fpat* p : {c->token1, c->text1, c->token2, c->text2})
    if (p != nullptr) free_fpat(p, 0);
  if (c->automaton != nullptr) free_fso(c->automaton);
  if (c->class_names != nullptr) release_static_d_strings(c->class_names, 0);
  if (c->token_class_names != nullptr) release_static_d_int2(c->token_class_names, 0);
  if (c->text_class_entries != nullptr) release_static_d_int2(c->text_class_entries, 0);
  if (c->ranks != nullptr) free_hash_long(c->ranks);
  if (c->suffix_classes != nullptr) free_hash_long(c->suffix_classes);
  if (c->suffix != nullptr) free_d_string(c->suffix);
  delete c;
}

// Picks the newest file version a compatibility date allows; 0 sets no limit and gives 7. The
// comparisons mix > and >=: a date equal to the bound for 7, 4 or 2 takes that version, while one
// equal to the bound for 6, 5 or 3 takes the version below.
uint32_t li_classifier_version_for_date(uint32_t date) {
  if (date == 0 || date >= 20100511) return 7;
  if (date > 20100505) return 6;
  if (date > 20100324) return 5;
  if (date >= 20100105) return 4;
  if (date > 20090514) return 3;
  if (date >= 20090303) return 2;
  return 1;
}

namespace {

// Adds the classifier's optional parts to liti_writer. Each method has a counterpart in
// classifier_reading, and the two must put out and take in the same words.
struct class_writer : liti_writer {
  // A marker and the member, or 100000000.
  template <class T, class W>
  void member(uint32_t marker, T* x, W write) {
    if (x == nullptr) return word(MV_NONE);
    word(marker);
    sub(write(x));
  }
  // Absent and empty differ in the file: absent is the single word 100000000, present but empty is
  // a count of 0.
  void optional(const li_optional_words& v) {
    if (!v.present) return word(MV_NONE);
    counted(v.values);
  }
  // The reader expects a list here without any marker, so a null list is written as a valid one
  // with no strings.
  void strings(const static_d_strings* s) {
    if (s != nullptr) return sub(write_static_d_strings(f, s));
    // An empty list.
    word(STATIC_D_STRINGS_TYPE);
    word(STATIC_D_STRINGS_VERSION);
    word(0);
    word(0);
  }
  // As with strings, a null table becomes an empty one, because the reader takes a table at this
  // place without a presence word.
  void rows(const static_d_int2* t) {
    if (t != nullptr) return sub(write_static_d_int2(f, t));
    word(STATIC_D_INT2_TYPE);
    word(STATIC_D_INT2_VERSION);
    word(0);
    word(0);
  }
};

// Pads or cuts an array to n values. The file holds no separate length for the entry arrays, so
// each must have exactly as many values as there are entries.
std::vector<uint32_t> sized(std::vector<uint32_t> v, size_t n, uint32_t fill = 0) {
  v.resize(n, fill);
  return v;
}

}  // namespace

// Writes the classifier in the version chosen by the compatibility date. Members that the chosen
// version has no place for are left out, so an older file can hold less than the record.
int write_li_classifier(FILE* f, const li_classifier* c) {
  const uint32_t v = li_classifier_version_for_date(get_compatibility_date());
  class_writer w{{f}};
  w.word(LI_CLASSIFIER_TYPE);
  w.word(v);
  // Step 2.
  w.member(kWordTokenizer, c->word_tokenizer,
           [f](tokenizer_o* t) { return write_tokenizer_o(t, f); });
  w.member(kSentenceTokenizer, c->sentence_tokenizer,
           [f](tokenizer* t) { return write_tokenizer(f, t); });
  w.member(kTagger, c->tagger, [f](htagger* t) { return write_htagger(f, t); });
  auto pattern = [f](fpat* p) { return write_fpat(f, p); };
  auto token_set = [f](tokenizer_set* t) { return write_tokenizer_set(f, t); };
  w.member(kPattern, c->token1, pattern);
  w.member(kAutomaton, c->automaton,
           [f](FSOBJECT* a) { return a->write != nullptr ? a->write(a, f) : 0; });
  w.member(kPattern, c->text1, pattern);
  // These conditions decide which parts follow, and the file does not state them. The reader
  // derives the same ones from the members it has just read; a difference between the two would
  // shift all later words.
  const bool any_old = c->token1 != nullptr || c->automaton != nullptr || c->text1 != nullptr;
  const bool text_old = c->text1 != nullptr || c->automaton != nullptr;
  const bool any = any_old || c->token2 != nullptr || c->text2 != nullptr;
  const bool text = text_old || c->text2 != nullptr;
  const size_t e = c->entry_count;
  // Class count and names, then the names of the token classes. Their table is written only when
  // the count is not 0, just as the reader expects it.
  auto class_part = [&]() {
    w.word(c->class_count);
    w.strings(c->class_names);
    w.word(static_cast<uint32_t>(c->token_class_name_counts.size()));
    if (!c->token_class_name_counts.empty()) {
      w.words(c->token_class_name_counts);
      w.rows(c->token_class_names);
    }
  };
  // Writes the entry table. With no entries the count stands alone, and none of the arrays follow.
  auto entry_part = [&](bool with_flags) {
    w.word(c->entry_count);
    if (e == 0) return;
    w.words(sized(c->entry_class, e));
    w.words(sized(c->entry_rule_count, e));
    w.words(sized(c->entry_spec_offset, e));
    w.counted(c->spec_words);
    w.word(static_cast<uint32_t>(c->spec_strings.size()));
    w.bytes(c->spec_strings.data(), c->spec_strings.size());
    if (!with_flags) return;
    // From version 7 a presence word, equal to the entry count, comes before the offsets, so
    // missing offsets cost one word.
    if (v >= 7) {
      if (c->entry_flags_present) {
        w.word(c->entry_count);
        w.words(sized(c->entry_flag_offsets, e, MV_NONE));
      } else {
        w.word(MV_NONE);
      }
    } else {
      // Versions 5 and 6 have no presence word: the offsets must be there, and missing ones are
      // written as MV_NONE for each entry, which entry_flags_li_classifier later sees as no flags.
      w.words(c->entry_flags_present ? sized(c->entry_flag_offsets, e, MV_NONE)
                                     : std::vector<uint32_t>(e, MV_NONE));
    }
    if (c->entry_flag_bytes_present) {
      w.word(static_cast<uint32_t>(c->entry_flag_bytes.size()));
      w.bytes(c->entry_flag_bytes.data(), c->entry_flag_bytes.size());
    } else {
      w.word(MV_NONE);
    }
  };
  // The older layout ends here. It depends on the first matchers alone, as token2 and text2 have
  // no place in it.
  if (v <= 3) {
    if (any_old) class_part();
    if (text_old) {
      // No absent form exists in these versions, so missing counts go out as a count of 0.
      w.counted(c->text_class_entry_counts.values);
      w.rows(c->text_class_entries);
      entry_part(false);
      // Version 1 has neither class list, and the tokenizer set below comes in with version 3.
      if (v >= 2) w.optional(c->text1_classes);
    }
    if (v >= 2 && any_old) w.optional(c->token1_classes);
    if (v == 3) w.member(kTokenizerSet, c->token_set, token_set);
    return w.done();
  }
  // Step 3.
  w.member(kPattern, c->token2, pattern);
  w.member(kPattern, c->text2, pattern);
  // Step 4.
  if (c->suffix_flag != 0) {
    w.word(c->suffix_flag);
    w.sub(c->suffix_classes != nullptr && write_hash_long(f, c->suffix_classes));
    w.sub(c->suffix != nullptr && write_d_string(f, c->suffix));
  } else {
    w.word(MV_NONE);
  }
  // Steps 5 and 6.
  if (any) class_part();
  if (text) {
    // Here, unlike in versions 1 to 3, missing counts can be marked as absent, and then no table
    // follows either.
    if (c->text_class_entry_counts.present) {
      w.counted(c->text_class_entry_counts.values);
      w.rows(c->text_class_entries);
    } else {
      w.word(MV_NONE);
    }
    // The flags of the entries are part of the file from version 5, so version 4 stops after the
    // rule strings.
    entry_part(v >= 5);
    w.optional(c->text1_classes);
    w.optional(c->text2_classes);
  }
  // Step 7.
  w.optional(c->token1_classes);
  w.optional(c->token2_classes);
  // Step 8.
  w.member(kTokenizerSet, c->token_set, token_set);
  // Shares its marker with the sentence tokenizer and is known by its place after the tokenizer
  // set.
  w.member(kSentenceTokenizer, c->paragraph_tokenizer,
           [f](tokenizer* t) { return write_tokenizer(f, t); });
  w.member(kCaseSemantic, c->case_sem, [f](case_semantic* s) { return write_case_semantic(f, s); });
  if (v >= 6) w.member(kRankTable, c->ranks, [f](hash_long* h) { return write_hash_long(f, h); });
  // Step 9.
  if (v >= 7) {
    if (c->info_present) {
      w.counted(c->info_offsets);
      w.word(static_cast<uint32_t>(c->info_bytes.size()));
      w.bytes(c->info_bytes.data(), c->info_bytes.size());
    } else {
      w.word(MV_NONE);
    }
  }
  return w.done();
}

namespace {

using classifier_own = owner_ptr<li_classifier, free_li_classifier>;

// A text of NUL-ended strings holds a string at every offset below its
// size when it ends with a zero byte.
bool ends_with_nul(const std::string& s) { return s.empty() || s.back() == '\0'; }

// The checks the accessors and the learned-rule walk rely on.
bool consistent(const li_classifier* c) {
  const uint32_t classes = c->class_count;
  // Class ids run from 0 to class_count - 1 and are used as indexes into the names, so the list
  // must hold at least that many. Extra names do no harm.
  if (classes != 0 && (c->class_names == nullptr || c->class_names->count < classes)) return false;
  // Checks that the table has a row for each count, that a row is at least as long as its count,
  // and that the counted values are below the limit. Values past the count are not looked at.
  const auto rows_cover = [](const static_d_int2* t, const std::vector<uint32_t>& counts,
                             uint32_t limit) {
    if (counts.empty()) return true;
    if (t == nullptr || t->row_count < counts.size()) return false;
    for (uint32_t r = 0; r < counts.size(); ++r) {
      if (row_length_static_d_int2(t, r) < counts[r]) return false;
      for (uint32_t j = 0; j < counts[r]; ++j)
        if (static_cast<uint32_t>(get_static_d_int2(t, r, j)) >= limit) return false;
    }
    return true;
  };
  // The two tables hold different things: token class rows name classes, text class rows name
  // entries, hence the two limits.
  if (!rows_cover(c->token_class_names, c->token_class_name_counts, classes)) return false;
  if (!rows_cover(c->text_class_entries, c->text_class_entry_counts.values, c->entry_count))
    return false;
  // Offsets into these texts are handed out as C strings, so a final zero byte must end the last
  // one.
  if (!ends_with_nul(c->spec_strings) || !ends_with_nul(c->entry_flag_bytes) ||
      !ends_with_nul(c->info_bytes))
    return false;
  const size_t words = c->spec_words.size();
  for (uint32_t e = 0; e < c->entry_count; ++e) {
    // The entry arrays are indexed without a size test, which relies on the reading having
    // succeeded and filled each with entry_count values.
    if (c->entry_class[e] >= classes) return false;
    // The position is kept in 64 bits, so adding lengths taken from the file cannot wrap round and
    // slip past the limit.
    uint64_t at = c->entry_spec_offset[e];
    // A rule takes at least three words, so 10 words hold at most 3 rules; a larger count is
    // refused before walking.
    if (c->entry_rule_count[e] > words / 3) return false;
    for (uint32_t k = 0; k < c->entry_rule_count[e]; ++k) {
      // A rule is a class, a string offset, a count n and n more words. In 4, 0, 2, 7, 9 the class
      // is 4, n is 2, and the next rule begins 5 words on. entry_subrule_li_classifier walks the
      // same layout with no bounds tests of its own.
      if (at + 3 > words) return false;
      if (c->spec_words[at] >= classes) return false;
      const uint32_t n = c->spec_words[at + 2];
      if (n > words || at + 3 + n > words) return false;
      // The string offset is checked only for a rule that has further words; with n equal to 0 it
      // may hold any value and must not be followed.
      if (n != 0 && c->spec_words[at + 1] >= c->spec_strings.size()) return false;
      at += 3 + n;
    }
    // MV_NONE stands for an entry without flags and is let through; any other offset must fall
    // inside the flag bytes.
    if (c->entry_flags_present && c->entry_flag_offsets[e] != MV_NONE &&
        c->entry_flag_offsets[e] >= c->entry_flag_bytes.size())
      return false;
  }
  for (uint32_t o : c->info_offsets)
    if (o >= c->info_bytes.size()) return false;
  return true;
}

// One reading of a classifier of version v into c. The steps read on while
// ok holds; the first short or unexpected read clears it.
struct classifier_reading {
  // Holds references to the reader and the classifier without owning them, so both must outlive
  // the reading.
  classifier_reading(liti_reader& reader, uint32_t version, li_classifier* classifier)
      : r(reader), v(version), c(classifier) {}

  liti_reader& r;
  uint32_t v;
  li_classifier* c;
  // Once false it stays false, and later steps then read nothing more; callers can run a series of
  // steps and test it at the end.
  bool ok = true;
  bool any_old = false, text_old = false;  // version 1 to 3 matchers present

  // After a failure this gives MV_NONE, which the steps take as absent, so a failed count does not
  // start a read.
  uint32_t word() {
    uint32_t x = 0;
    if (ok && !r.word(&x)) ok = false;
    return ok ? x : MV_NONE;
  }
  // A marker, then the member when it is the expected one.
  template <class T, class Read>
  void member(uint32_t marker, T** out, Read read) {
    // Any word other than the marker, not only MV_NONE, is taken as an absent member and is used
    // up. A marker without a readable member is an error.
    const uint32_t m = word();
    if (!ok || m != marker) return;
    *out = r.member(read);
    if (*out == nullptr) ok = false;
  }
  void optional(li_optional_words* out) {
    // A count of 0 still sets present, which keeps an empty list apart from a missing one.
    const uint32_t n = word();
    if (!ok || n == MV_NONE) return;
    out->present = true;
    if (!r.words(&out->values, n)) ok = false;
  }
  // The count is often given as word(), which runs before the test of ok here; a count that could
  // not be read therefore skips the array.
  void array(std::vector<uint32_t>* out, uint32_t n) {
    if (ok && !r.words(out, n)) ok = false;
  }
  void text_bytes(std::string* out) {
    const uint32_t n = word();
    if (ok && !r.bytes(out, n)) ok = false;
  }
  void rows(static_d_int2** out) {
    if (!ok) return;
    *out = r.member(read_static_d_int2);
    if (*out == nullptr) ok = false;
  }

  void first_members();
  void class_part();
  void entry_part(bool with_flags);
  void entry_flags(uint32_t e);
  void old_layout();
  void layout();
  void suffixes();
  void text_classes(bool text);
};

// The tokenizers, the tagger and the version 1 to 3 matchers.
void classifier_reading::first_members() {
  // The order is that of the file. The four other matchers and tokenizers of later versions are
  // read in layout.
  member(kWordTokenizer, &c->word_tokenizer, read_any_tokenizer_o);
  member(kSentenceTokenizer, &c->sentence_tokenizer, read_tokenizer);
  member(kTagger, &c->tagger, read_htagger);
  member(kPattern, &c->token1, read_fpat);
  member(kAutomaton, &c->automaton, read_fsobject);
  member(kPattern, &c->text1, read_fpat);
  // Noted now because the parts that follow depend on which matchers came, and the file does not
  // repeat it. The writer works out the same two conditions.
  any_old = c->token1 != nullptr || c->automaton != nullptr || c->text1 != nullptr;
  text_old = c->text1 != nullptr || c->automaton != nullptr;
}

// The class count and names, and the token classes' names.
void classifier_reading::class_part() {
  c->class_count = word();
  if (!ok) return;
  // The list is not compared with class_count here; consistent does that once the whole record is
  // read.
  c->class_names = r.member(read_static_d_strings);
  const uint32_t n = word();
  if (ok && n != 0) {
    array(&c->token_class_name_counts, n);
    rows(&c->token_class_names);
  }
}

// The entries: class, rule count, rule words and strings, and with flags
// their flag offsets and bytes.
void classifier_reading::entry_part(bool with_flags) {
  // A failed count leaves MV_NONE in entry_count, which is harmless because the reading is then
  // refused as a whole.
  const uint32_t e = c->entry_count = word();
  if (!ok || e == 0) return;
  array(&c->entry_class, e);
  array(&c->entry_rule_count, e);
  array(&c->entry_spec_offset, e);
  // The rule words have a length of their own, since the rules of an entry vary in size and are
  // found through entry_spec_offset.
  array(&c->spec_words, word());
  text_bytes(&c->spec_strings);
  if (!with_flags || !ok) return;
  entry_flags(e);
}

// The flag offsets of the e entries (from version 7 only when present) and
// the flag bytes.
void classifier_reading::entry_flags(uint32_t e) {
  if (v >= 7) {
    const uint32_t presence = word();
    if (ok && presence != MV_NONE) {
      // The presence word repeats the entry count, so any other number shows a damaged or
      // misaligned file.
      if (presence != e) ok = false;
      c->entry_flags_present = true;
      array(&c->entry_flag_offsets, e);
    }
  } else {
    // Versions 5 and 6 give offsets without saying whether they exist, so they count as present
    // even when each one is MV_NONE.
    c->entry_flags_present = true;
    array(&c->entry_flag_offsets, e);
  }
  const uint32_t n = word();
  if (ok && n != MV_NONE) {
    c->entry_flag_bytes_present = true;
    if (!r.bytes(&c->entry_flag_bytes, n)) ok = false;
  }
}

// Versions 1 to 3: the classes and entries of the old matchers.
void classifier_reading::old_layout() {
  if (any_old) class_part();
  if (text_old && ok) {
    // Set without a test because these versions have no absent form for the counts.
    c->text_class_entry_counts.present = true;
    array(&c->text_class_entry_counts.values, word());
    rows(&c->text_class_entries);
    entry_part(false);
    if (v >= 2) optional(&c->text1_classes);
  }
  if (v >= 2 && any_old) optional(&c->token1_classes);
  if (v == 3) member(kTokenizerSet, &c->token_set, read_tokenizer_set);
}

// The suffix flag with its classes and suffix text.
void classifier_reading::suffixes() {
  const uint32_t flag = word();
  // Both 100000000 and 0 mean no suffixes, and nothing further is read for them.
  if (ok && flag != MV_NONE && flag != 0) {
    c->suffix_flag = flag;
    // The classes come first in the file, and if they fail the suffix string is not tried.
    if ((c->suffix_classes = r.member(read_hash_long)) == nullptr ||
        (c->suffix = r.member(read_d_string)) == nullptr)
      ok = false;
  }
}

// With a text matcher: the text classes' entry rows, the entries and the
// two text matchers' classes.
void classifier_reading::text_classes(bool text) {
  if (!text || !ok) return;
  // Absent counts bring no table with them, but the entries and the two class lists still follow.
  const uint32_t n = word();
  if (ok && n != MV_NONE) {
    c->text_class_entry_counts.present = true;
    array(&c->text_class_entry_counts.values, n);
    rows(&c->text_class_entries);
  }
  entry_part(v >= 5);
  optional(&c->text1_classes);
  optional(&c->text2_classes);
}

// Version 4 on: the second matchers, suffixes, classes, entries, token
// classes, the further tokenizers, case semantics, ranks and information.
void classifier_reading::layout() {
  // The second matchers must be read first, as their presence helps decide whether the class and
  // text parts exist at all.
  member(kPattern, &c->token2, read_fpat);
  member(kPattern, &c->text2, read_fpat);
  suffixes();
  // A classifier whose sole matcher is token2 has classes but no text part; with text2 it has
  // both.
  const bool any = any_old || c->token2 != nullptr || c->text2 != nullptr;
  if (any && ok) class_part();
  text_classes(text_old || c->text2 != nullptr);
  optional(&c->token1_classes);
  optional(&c->token2_classes);
  member(kTokenizerSet, &c->token_set, read_tokenizer_set);
  member(kSentenceTokenizer, &c->paragraph_tokenizer, read_tokenizer);
  member(kCaseSemantic, &c->case_sem, read_case_semantic);
  if (v >= 6) member(kRankTable, &c->ranks, read_hash_long);
  if (v >= 7) {
    const uint32_t n = word();
    if (ok && n != MV_NONE) {
      c->info_present = true;
      array(&c->info_offsets, n);
      text_bytes(&c->info_bytes);
    }
  }
}

// Raises the wrong file type error and gives the null that the reader returns.
li_classifier* refuse_li_classifier() {
  raise_incorrect_file_type(LI_CLASSIFIER_TYPE);
  return nullptr;
}

}  // namespace

// Reads a classifier of versions 1 to 7, or gives null. The owner pointer frees a partly filled
// record on each early return, and release hands the finished one to the caller.
li_classifier* read_li_classifier(FILE* f) {
  liti_reader r(f);
  uint32_t v = 0;
  if (!r.header(LI_CLASSIFIER_TYPE, 1, 7, &v)) return nullptr;
  classifier_own c(li_classifier_alloc());
  classifier_reading rd(r, v, c.get());
  rd.first_members();
  if (!rd.ok) return refuse_li_classifier();
  if (v <= 3)
    rd.old_layout();
  else
    rd.layout();
  // The order of the tests matters: consistent indexes the arrays by the counts read, which holds
  // only after a complete reading.
  if (!rd.ok || !consistent(c.get())) return refuse_li_classifier();
  return c.release();
}

// ---- accessors ----

void case_map_li_classifier(d_string* out, const char* word, const li_classifier*) {
  // The mapping is plain lower-casing of bytes; the classifier passed in has no influence on it.
  lower_case_bytes(out, word);
}

// Gives 1 only when the suffix flag is set and the label is a key of the suffix classes; the value
// stored with it is not used. A null classifier gives 0.
int is_suffix_class_li_classifier(const li_classifier* c, uint32_t label) {
  return c != nullptr && c->suffix_flag != 0 && c->suffix_classes != nullptr &&
                 find_hash_long(label, c->suffix_classes) != MV_NONE
             ? 1
             : 0;
}

// Falls back to the default rank for a null classifier, a missing table or an unlisted label.
// Files before version 6 carry no table, so classifiers read from them rank all labels alike.
uint32_t rank_li_classifier(const li_classifier* c, uint32_t label) {
  if (c == nullptr || c->ranks == nullptr) return LI_DEFAULT_RANK;
  const uint32_t r = find_hash_long(label, c->ranks);
  return r == MV_NONE ? LI_DEFAULT_RANK : r;
}

htagger* tagger_li_classifier(const li_classifier* c) { return c != nullptr ? c->tagger : nullptr; }

uint32_t token_class_name_count_li_classifier(const li_classifier* c, uint32_t klass) {
  return klass < c->token_class_name_counts.size() ? c->token_class_name_counts[klass] : 0;
}

// The 0 returned for an index out of range is also a possible class id, so callers should bound j
// by the count instead of testing the result.
uint32_t token_class_name_li_classifier(const li_classifier* c, uint32_t klass, uint32_t j) {
  if (j >= token_class_name_count_li_classifier(c, klass)) return 0;
  return static_cast<uint32_t>(get_static_d_int2(c->token_class_names, klass, j));
}

uint32_t text_class_entry_count_li_classifier(const li_classifier* c, uint32_t klass) {
  const auto& v = c->text_class_entry_counts.values;
  // A class past the end of the counts has no entries, so the list may be shorter than the number
  // of classes.
  return c->text_class_entry_counts.present && klass < v.size() ? v[klass] : 0;
}

// Here too 0 may be a real entry, so j has to be bounded by the entry count of the class.
uint32_t text_class_entry_li_classifier(const li_classifier* c, uint32_t klass, uint32_t j) {
  if (j >= text_class_entry_count_li_classifier(c, klass)) return 0;
  return static_cast<uint32_t>(get_static_d_int2(c->text_class_entries, klass, j));
}

// An unknown entry gives class 0, which cannot be told from a real class 0.
uint32_t entry_class_li_classifier(const li_classifier* c, uint32_t entry) {
  return entry < c->entry_count ? c->entry_class[entry] : 0;
}

uint32_t entry_subrule_count_li_classifier(const li_classifier* c, uint32_t entry) {
  return entry < c->entry_count ? c->entry_rule_count[entry] : 0;
}

// Returns the rule's class and copies the whole rule, its three leading words included, to out
// when that is not null. MV_NONE means there is no such rule.
uint32_t entry_subrule_li_classifier(const li_classifier* c, uint32_t entry, uint32_t k,
                                     std::vector<uint32_t>* out) {
  if (entry >= c->entry_count || k >= c->entry_rule_count[entry]) return MV_NONE;
  uint64_t at = c->entry_spec_offset[entry];
  // Rules vary in length, so the k-th is reached by stepping over those before it. In 4, 0, 1, 7,
  // 2, 3, 0 the first takes 3 + 1 words, so rule 1 starts at 4, has class 2 and copies 2, 3, 0.
  for (uint32_t i = 0; i < k; ++i) at += 3 + uint64_t{c->spec_words[at + 2]};
  const uint32_t n = c->spec_words[at + 2];
  if (out != nullptr)
    out->assign(c->spec_words.begin() + static_cast<ptrdiff_t>(at),
                c->spec_words.begin() + static_cast<ptrdiff_t>(at + 3 + n));
  return c->spec_words[at];
}

const char* entry_flags_li_classifier(const li_classifier* c, uint32_t entry) {
  if (!c->entry_flags_present || entry >= c->entry_count) return nullptr;
  const uint32_t o = c->entry_flag_offsets[entry];
  // An entry without flags has the offset MV_NONE, which falls outside the bytes and gives null.
  // Otherwise the pointer leads into the classifier's own bytes and is valid as long as they are.
  return o < c->entry_flag_bytes.size() ? c->entry_flag_bytes.c_str() + o : nullptr;
}

const char* class_name_li_classifier(const li_classifier* c, uint32_t klass) {
  // The bound is the length of the name list itself, which may exceed class_count.
  if (c->class_names == nullptr || klass >= c->class_names->count) return nullptr;
  return get_static_d_strings(klass, c->class_names);
}

// ---- match table ----

classifier_match_table* new_classifier_match_table() { return new classifier_match_table(); }
void free_classifier_match_table(classifier_match_table* t) { delete t; }

// Only the counts are reset. The rows stay allocated for the next text, so the counts, not the
// vector sizes, tell how many rows are valid.
void clear_classifier_match_table(classifier_match_table* t) {
  t->text_count = 0;
  t->token_count = 0;
}

// Appends a row and keeps its own copy of the info text; a null info is stored as an empty string.
void add_text_match(classifier_match_table* t, uint32_t klass, uint32_t start_word,
                    uint32_t end_word, uint32_t start_offset, uint32_t end_offset,
                    uint32_t sentence, uint32_t aligned, const char* info) {
  classifier_text_row row{klass,      start_word, end_word, start_offset,
                          end_offset, sentence,   aligned,  info != nullptr ? info : ""};
  // Grows the table only when no row from before a clear can be reused, and overwrites the old one
  // otherwise.
  if (t->text_rows.size() <= t->text_count) t->text_rows.resize(t->text_count + 1);
  t->text_rows[t->text_count++] = std::move(row);
}

// The counterpart of add_text_match for token matches, with its own rows and count; a token row
// has no aligned value.
void add_token_match(classifier_match_table* t, uint32_t klass, uint32_t start_word,
                     uint32_t end_word, uint32_t start_offset, uint32_t end_offset,
                     uint32_t sentence, const char* info) {
  classifier_token_row row{
      klass, start_word, end_word, start_offset, end_offset, sentence, info != nullptr ? info : ""};
  if (t->token_rows.size() <= t->token_count) t->token_rows.resize(t->token_count + 1);
  t->token_rows[t->token_count++] = std::move(row);
}

// Tests against the count, since rows beyond it may still hold matches from before the last clear.
uint32_t text_match_class(const classifier_match_table* t, uint32_t i) {
  return i < t->text_count ? t->text_rows[i].klass : MV_NONE;
}

uint32_t token_match_class(const classifier_match_table* t, uint32_t i) {
  return i < t->token_count ? t->token_rows[i].klass : MV_NONE;
}

// Gives the row's own text and also copies it to out when out is not null. The returned pointer
// may become invalid when further matches are added or the row is reused, so a caller that keeps
// the text should use the copy.
const char* text_match_info(d_string* out, const classifier_match_table* t, uint32_t i) {
  if (i >= t->text_count) return nullptr;
  if (out != nullptr) copy_d_string(out, t->text_rows[i].info.c_str());
  return t->text_rows[i].info.c_str();
}

// Works like text_match_info on the token rows, with the same limit on how long the pointer holds.
const char* token_match_info(d_string* out, const classifier_match_table* t, uint32_t i) {
  if (i >= t->token_count) return nullptr;
  if (out != nullptr) copy_d_string(out, t->token_rows[i].info.c_str());
  return t->token_rows[i].info.c_str();
}
