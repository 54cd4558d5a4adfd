// thesaurus: loading, extended entries, filters and lookups.
#include "mvthsrs/thesaurus/thesaurus.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mvcl/classifier.h"
#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/hf_text/hf_text.h"
#include "mvthsrs/index_o/index_o.h"
#include "mvthsrs/index_pf/index_pf.h"
#include "mvthsrs/itext_o/itext_o.h"
#include "mvthsrs/text_o/text_o.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"

namespace {

using thesaurus_own = std::unique_ptr<thesaurus, free_fn<free_thesaurus>>;
using dstring_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

constexpr uint32_t kExtendedBuckets = 6247;
constexpr uint32_t kExcludedBuckets = 1237;
constexpr uint32_t kKeptBuckets = 14057;

// Splits at commas, keeping empty items.
std::vector<std::string_view> items_of(std::string_view s) {
  // The views point into the caller's characters, which must outlive them and stay unchanged.
  // "a,,b" gives "a", "" and "b"; an empty text gives one empty item.
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    const size_t c = s.find(',', from);
    if (c == std::string_view::npos) {
      out.push_back(s.substr(from));
      return out;
    }
    out.push_back(s.substr(from, c - from));
    from = c + 1;
  }
}

// Counts commas plus one, the number of items items_of would give ("a,,b" is 3), except that an
// empty list counts as 0 and not 1. lookup_thesaurus takes that 0 as no answer.
uint32_t count_of(const char* list) {
  if (list[0] == '\0') return 0;
  uint32_t n = 1;
  for (const char* p = list; *p != '\0'; ++p)
    if (*p == ',') ++n;
  return n;
}

// Adds key -> list to the extended entries, merging whole items.
void add_comma_entry(thesaurus* t, const std::string& key, std::string_view list) {
  // The table is made on the first entry, so a null extended means that no entry was added and
  // lookups skip this source.
  if (t->extended == nullptr) {
    t->extended = new_hash_string(kExtendedBuckets, 1);
    if (t->extended == nullptr) return;
  }
  dstring_own current(new_d_string(64));
  if (current == nullptr) return;
  if (get_value_hash_string(current.get(), key.c_str(), t->extended) == MV_NONE) {
    // A new key takes its list as given; items are compared only when a later list is merged. The
    // std::string supplies the terminating zero that a view lacks.
    set_value_hash_string(t->extended, key.c_str(), std::string(list).c_str());
    return;
  }
  std::string value = get_d_string(current.get());
  // Holds copies and not views, because value grows below and may move its characters. With value
  // "a,b" and list "b,c", b is found and c appended, giving "a,b,c".
  std::vector<std::string> have;
  for (std::string_view i : items_of(value)) have.emplace_back(i);
  bool changed = false;
  for (std::string_view item : items_of(list)) {
    if (std::find(have.begin(), have.end(), item) != have.end()) continue;
    value += ',';
    value += item;
    // Recording the new item also drops a repeat of it later in the same list.
    have.emplace_back(item);
    changed = true;
  }
  if (changed) set_value_hash_string(t->extended, key.c_str(), value.c_str());
}

void add_term(hash_string** table, uint32_t buckets, const char* term) {
  if (term == nullptr || term[0] == '\0') return;
  // The table appears with the first non-empty term. A file of empty lines thus leaves it null,
  // and a null kept table means no restriction, whereas an existing one drops the terms it does
  // not hold.
  if (*table == nullptr) *table = new_hash_string(buckets, 0);
  if (*table != nullptr) find_or_add_hash_string(term, *table);
}

void add_term_file(hash_string** table, uint32_t buckets, FILE* stream) {
  dstring_own line(new_d_string(256));
  if (line == nullptr) return;
  while (fgets_d_string(line.get(), stream)) add_term(table, buckets, get_d_string(line.get()));
}

// False for a missing table. That suits the excluded set, but a caller testing the kept set must
// check for null first, or every term would be dropped.
bool holds(const hash_string* table, std::string_view term) {
  return table != nullptr && find_hash_string(std::string(term).c_str(), table) != MV_NONE;
}

// The answer from the compiled entries.
uint32_t compiled_lookup(d_string* result, const char* term, const thesaurus* t) {
  itext_o* x = t->text;
  dstring_own entry(new_d_string(64));
  std::unique_ptr<d_int, free_fn<free_d_int>> pos(new_d_int(4));
  if (entry == nullptr || pos == nullptr) return 0;
  // The index gives the bit position of the entry for the term; 0 means the term has no entry, and
  // result is then left untouched.
  if (x->ops->positions(x, pos.get(), term) == 0) return 0;
  // Most entries end well before the maximum length: decode a short prefix
  // first and the whole length only when the list does not end in it (the
  // answer is the same either way).
  const uint32_t at = static_cast<uint32_t>(get_d_int(pos.get(), 0));
  const uint32_t first_try = std::min<uint32_t>(t->max_length, 128);
  // With a maximum of 300, 128 characters are decoded first. Fewer than 128 back means the text
  // ended, so a second read would add nothing; a full 128 without list_end leads to a read of up
  // to 300 from the same position.
  uint32_t got = x->ops->get_text(x, entry.get(), at, first_try);
  if (got == first_try && first_try < t->max_length &&
      std::memchr(get_d_string(entry.get()), static_cast<int>(t->list_end), got) == nullptr)
    got = x->ops->get_text(x, entry.get(), at, t->max_length);
  const char* e = get_d_string(entry.get());
  // Skips the key stored at the front of the entry. Without a list_start in the decoded part there
  // is no list, and the answer is 0.
  uint32_t i = 0;
  while (i < got && static_cast<uint8_t>(e[i]) != t->list_start) ++i;
  if (i >= got || i >= t->max_length) return 0;
  clear_d_string(result);
  // The first term has no comma before it, so counting starts at 1: from "car=auto,van;" with '='
  // and ';' as list marks, result becomes "auto,van" and count 2.
  uint32_t count = 1;
  for (++i; i < got && i < t->max_length; ++i) {
    // Both sides are cut to a byte, since a plain char above 127 may be negative and would not
    // equal the stored value.
    if (static_cast<uint8_t>(e[i]) == static_cast<uint8_t>(t->list_end)) break;
    if (e[i] == ',') ++count;
    add_char_d_string(result, e[i]);
  }
  return count;
}

// Reads the stream after its type word.
thesaurus* read_body(sticky_file_reader& r, FILE* stream) {
  // The reader and the member readers advance the same stream, so the order of the calls below is
  // the order of the format and must match write_thesaurus.
  const uint32_t version = r.u32();
  if (!r.ok) {
    P_THROWF(MV_ERROR, "Bad thesaurus data.");
    return nullptr;
  }
  if (version < THESAURUS_MIN_VERSION || version > THESAURUS_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  thesaurus_own t(new_empty_thesaurus());
  t->text = read_itext_o(stream);
  if (t->text == nullptr) return nullptr;
  // Taking the reference at once makes the record a holder, so an early return below releases the
  // text together with the record.
  ref_take(t->text->refcount);
  t->first_separator = static_cast<uint8_t>(r.u32());
  t->list_start = static_cast<uint8_t>(r.u32());
  t->third_separator = r.u32() & 0xFFu;
  t->list_end = r.u32() & 0xFFu;
  t->max_length = r.u32();
  // The extra word is read only for version 2; in a version 1 stream it would belong to whatever
  // follows. A word other than the mark leaves cs null.
  if (r.ok && version == 2 && r.u32() == THESAURUS_CASE_MARK && r.ok) {
    t->cs = read_case_semantic(stream);
    if (t->cs == nullptr) return nullptr;
    ref_take(t->cs->refcount);
  }
  // The entry buffer is sized by the maximum length: it cannot exceed the
  // bytes a coded text could hold.
  if (!r.ok || t->max_length > (1u << 28)) {
    P_THROWF(MV_ERROR, "Bad thesaurus data.");
    return nullptr;
  }
  // The caller receives the record with count 0; a holder that shares it takes its own reference.
  return t.release();
}

}  // namespace

// Zeroed memory is a valid empty record: null members, count 0, image_marker 0 for no image clone
// and pad[0] 0 for a record on the heap. free_thesaurus depends on the last two.
thesaurus* new_empty_thesaurus() {
  thesaurus* t = static_cast<thesaurus*>(mem_calloc(sizeof(thesaurus)));
  return t;
}

thesaurus* new_thesaurus(itext_o* text, int first_separator, int list_start, int third_separator,
                         int list_end, uint32_t max_length, case_semantic* cs) {
  thesaurus* t = new_empty_thesaurus();
  if (t == nullptr) return nullptr;
  t->text = text;
  if (text != nullptr) ref_take(text->refcount);
  t->first_separator = static_cast<uint8_t>(first_separator);
  t->list_start = static_cast<uint8_t>(list_start);
  t->third_separator = static_cast<uint32_t>(third_separator) & 0xFFu;
  t->list_end = static_cast<uint32_t>(list_end) & 0xFFu;
  t->max_length = max_length;
  t->cs = cs;
  if (cs != nullptr) ref_take(cs->refcount);
  return t;
}

void free_thesaurus(thesaurus* t) {
  if (t == nullptr || !ref_detail::drop_or_last(t->refcount)) return;
  // The tables of an image clone are wrappers over the image: releasing them
  // frees only what the wrappers allocated.
  if (t->image_marker != -1) free_itext_o(t->text);
  if (t->extended != nullptr) free_hash_string(t->extended);
  if (t->excluded != nullptr) free_hash_string(t->excluded);
  if (t->kept != nullptr) free_hash_string(t->kept);
  const int32_t owner = t->image_marker == -1 ? -1 : 0;
  if (t->cs != nullptr) free_case_semantic(t->cs, owner);
  if (t->cl != nullptr) free_classifier(t->cl, owner);
  // pad[0] marks a clone whose record lives in an arena.
  if (t->pad[0] == 0) mem_free(t);
}

thesaurus* read_thesaurus(FILE* stream) {
  sticky_file_reader r{stream};
  const uint32_t type = r.u32();
  if (!r.ok || type != THESAURUS_TYPE) {
    P_THROWF(MV_ERROR, "Bad thesaurus data.");
    return nullptr;
  }
  return read_body(r, stream);
}

thesaurus* load_thesaurus(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s.", path);
    return nullptr;
  }
  sticky_file_reader r{f.get()};
  // The leading word is passed over without checking its value; the second word decides what the
  // file holds.
  r.u32();
  const uint32_t type = r.u32();
  if (r.ok && type == THESAURUS_TYPE) return read_body(r, f.get());
  if (r.ok && type == THESAURUS_CLASSIFIER_FILE) {
    // The classifier is read from the third word on. The record made for it has no text, so
    // lookups go to the classifier unless extended entries are added.
    classifier* c = read_classifier(f.get());
    if (c == nullptr) return nullptr;
    thesaurus* t = new_empty_thesaurus();
    ref_take(c->refcount);
    t->cl = c;
    return t;
  }
  P_THROWF(MV_ERROR, "Unknown file type.");
  return nullptr;
}

thesaurus* load_extended_thesaurus(const char* compiled, const char* text) {
  // The text file is opened before the compiled one is loaded, so a bad text path fails while
  // there is nothing to release.
  file_own in;
  if (text != nullptr) {
    in.reset(std::fopen(text, "rb"));
    if (in == nullptr) {
      P_THROWF(MV_ERROR, "Unable to open %s.", text);
      return nullptr;
    }
  }
  thesaurus* t = nullptr;
  if (compiled != nullptr)
    t = load_thesaurus(compiled);
  else if (in != nullptr)
    t = new_empty_thesaurus();
  // When loading the compiled file failed, t is null and the text entries are not used to build a
  // thesaurus on their own.
  if (t != nullptr && in != nullptr) add_entries_thesaurus(t, in.get());
  return t;
}

int write_thesaurus(FILE* stream, const thesaurus* t) {
  if (t->text == nullptr) {
    P_THROWF(MV_ERROR, "A thesaurus without compiled entries cannot be written.");
    return 0;
  }
  // Output starts at the type word, the form read_thesaurus takes. For load_thesaurus the caller
  // must write one word before it.
  write_u32(stream, THESAURUS_TYPE);
  write_u32(stream, THESAURUS_VERSION);
  if (!write_itext_o(stream, t->text)) return 0;
  write_u32(stream, t->first_separator);
  write_u32(stream, t->list_start);
  write_u32(stream, t->third_separator);
  write_u32(stream, t->list_end);
  write_u32(stream, t->max_length);
  if (t->cs != nullptr) {
    write_u32(stream, THESAURUS_CASE_MARK);
    if (!write_case_semantic(stream, t->cs)) return 0;
  } else {
    // Version 2 needs a word here even without case semantics, because read_body reads one before
    // it decides.
    write_u32(stream, MV_NONE);
  }
  // The stream's error flag stays set after a failed write, so this one test covers the single
  // words written above.
  return std::ferror(stream) == 0 ? 1 : 0;
}

void add_entry_thesaurus(thesaurus* t, const char* line) {
  // The first separator decides for the whole line: "a,b:c" gives key "a" the one item "b:c",
  // while "a:b,c" has the members "a" and "b,c".
  const char* sep = std::strpbrk(line, ",:");
  if (sep == nullptr) return;
  if (*sep == ',') {
    add_comma_entry(t, std::string(line, sep), sep + 1);
    return;
  }
  std::vector<std::string_view> members;
  std::string_view all(line);
  size_t from = 0;
  for (;;) {
    const size_t c = all.find(':', from);
    members.push_back(all.substr(from, c == std::string_view::npos ? c : c - from));
    if (c == std::string_view::npos) break;
    from = c + 1;
  }
  // Each member in turn becomes a key and the others its list: "a:b:c" adds a -> "b,c", b -> "a,c"
  // and c -> "a,b". A line ending in a colon has an empty last member, which takes part like the
  // rest.
  for (size_t j = 0; j < members.size(); ++j) {
    std::string list;
    bool first = true;
    for (size_t k = 0; k < members.size(); ++k) {
      if (k == j) continue;
      if (!first) list += ',';
      list += members[k];
      first = false;
    }
    add_comma_entry(t, std::string(members[j]), list);
  }
}

void add_entries_thesaurus(thesaurus* t, FILE* stream) {
  dstring_own line(new_d_string(256));
  if (line == nullptr) return;
  while (fgets_d_string(line.get(), stream)) add_entry_thesaurus(t, get_d_string(line.get()));
}

void add_excluded_thesaurus(thesaurus* t, const char* term) {
  add_term(&t->excluded, kExcludedBuckets, term);
}
void add_kept_thesaurus(thesaurus* t, const char* term) { add_term(&t->kept, kKeptBuckets, term); }
void add_excluded_file_thesaurus(thesaurus* t, FILE* stream) {
  add_term_file(&t->excluded, kExcludedBuckets, stream);
}
void add_kept_file_thesaurus(thesaurus* t, FILE* stream) {
  add_term_file(&t->kept, kKeptBuckets, stream);
}

uint32_t lookup_thesaurus(d_string* result, const char* term, const thesaurus* t) {
  // 1. The normalized term.
  std::string key(term);
  // Only the looked-up term is normalized. Entry keys and filter terms are compared as they were
  // stored, so they must already be in the normalized form to match. The cast to uint8_t keeps
  // bytes above 127 from turning negative.
  if (t->cs != nullptr && t->cs->accents != nullptr)
    for (char& c : key)
      c = static_cast<char>(lower_char_accentuated_char(static_cast<uint8_t>(c), t->cs->accents));
  // 2-4. Extended entries, classifier, compiled entries.
  uint32_t count = 0;
  // The sources are not merged: an extended hit hides the other two, even when its value is empty,
  // and a classifier, where there is one, hides the compiled text even if it gives no class.
  if (t->extended != nullptr &&
      get_value_hash_string(result, key.c_str(), t->extended) != MV_NONE) {
    count = count_of(get_d_string(result));
  } else if (t->cl != nullptr) {
    if (classify_string(result, key.c_str(), t->cl)) count = count_of(get_d_string(result));
  } else if (t->text != nullptr) {
    count = compiled_lookup(result, key.c_str(), t);
  }
  // 5. Filters.
  if (count == 0 || (t->excluded == nullptr && t->kept == nullptr)) return count;
  // The items are views into this copy, so the filtered list is built apart and result is replaced
  // only at the end.
  std::string all(get_d_string(result));
  std::string kept;
  count = 0;
  for (std::string_view item : items_of(all)) {
    // Exclusion wins over keeping. For "a,b,c" with b excluded and a and b kept, b falls here and
    // c at the next test, leaving "a" and count 1. If nothing passes, result becomes empty and the
    // count 0.
    if (holds(t->excluded, item)) continue;
    if (t->kept != nullptr && !holds(t->kept, item)) continue;
    if (count > 0) kept += ',';
    kept.append(item);
    ++count;
  }
  copy_d_string(result, kept.c_str());
  return count;
}

void lookup_file_thesaurus(FILE* out, FILE* in, const thesaurus* t) {
  dstring_own line(new_d_string(256));
  dstring_own result(new_d_string(256));
  if (line == nullptr || result == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    if (lookup_thesaurus(result.get(), get_d_string(line.get()), t) > 0)
      std::fprintf(out, "-> %s\n", get_d_string(result.get()));
    else
      std::fputs("OUT\n", out);
  }
}

std::vector<std::pair<std::string, std::string>> extended_entries_thesaurus(const thesaurus* t) {
  std::vector<std::pair<std::string, std::string>> out;
  if (t->extended == nullptr) return out;
  // Keys are gathered first and their values fetched afterwards, so no lookup runs while the table
  // is being walked.
  std::vector<std::string> keys;
  foreach_hash_string(
      t->extended,
      [](const char* key, uint32_t len, uint32_t, void* user) {
        static_cast<std::vector<std::string>*>(user)->emplace_back(key, len);
        return 1;
      },
      &keys);
  dstring_own value(new_d_string(64));
  for (const std::string& k : keys) {
    get_value_hash_string(value.get(), k.c_str(), t->extended);
    out.emplace_back(k, get_d_string(value.get()));
  }
  // Sorting makes the result independent of the order in which the table is walked.
  std::sort(out.begin(), out.end());
  return out;
}

thesaurus* compile_thesaurus(const std::vector<std::pair<std::string, std::string>>& entries,
                             int list_start, int list_end, case_semantic* cs) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  // The length includes the key and both marks, so a lookup that reads max_length characters
  // reaches list_end even in the longest entry: "car", "auto,van" and two marks give 3 + 8 + 2 =
  // 13.
  uint32_t longest = 0;
  for (const auto& e : entries) {
    std::string s = e.first;
    s += static_cast<char>(list_start);
    s += e.second;
    s += static_cast<char>(list_end);
    longest = std::max(longest, static_cast<uint32_t>(s.size()));
    texts.push_back(std::move(s));
  }
  std::vector<uint32_t> positions;
  hf_text* h = build_hf_text(texts, &positions);
  if (h == nullptr) return nullptr;
  text_o* text = text_o_over_hf_text(h);
  std::vector<std::pair<std::string, int32_t>> lines;
  lines.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    lines.emplace_back(entries[i].first, static_cast<int32_t>(positions[i]));
  // positions runs parallel to texts, and so to entries; each key is paired with the bit position
  // where its own text starts.
  index_pf* x = build_unique_index_pf(lines);
  if (x == nullptr) {
    // The text object already holds the coded text, so releasing it here releases both.
    free_text_o(text);
    return nullptr;
  }
  index_o* index = index_o_over_index_pf(x);
  // Each new part is held by the one object made over it.
  itext_o* it = itext_o_from_parts(text, index);
  return new_thesaurus(it, ':', list_start, ',', list_end, longest, cs);
}
