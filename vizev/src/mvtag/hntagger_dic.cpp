// The tag dictionary: record, file form, lookup with suffix guessing,
// lemmas and the text builder.
#include "mvtag/hntagger_dic.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/host_fmt.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtkzo/case_semantic_ext.h"

namespace {

// Process-wide, so a change reaches the look-ups of every thread. lookup_hntagger_dic reads it
// once per call, which keeps one look-up from mixing two modes. It matters for suffix dictionaries
// alone.
std::atomic<int> g_suffix_switch{0};
constexpr uint32_t kMapFollows = 1;
// Counted in bytes, not characters. A match that covers just the end of a word is dropped when it
// is shorter than this, as very short endings say little about the tag.
constexpr uint32_t kMinEnding = 4;

void release_fso(FSOBJECT* fso, int32_t owner) {
  if (fso != nullptr && fso->release != nullptr) fso->release(fso, owner);
}

// Raises the error and returns null, so that the reader can leave with a single return statement.
hntagger_dic* bad_dic() {
  P_THROWF(MV_ERROR, "Invalid tag dictionary.\n");
  return nullptr;
}

int read_u32_vector(stream_reader* r, std::vector<uint32_t>& v, uint32_t n) {
  // The count comes from the file, so it is checked before the resize: a refused count allocates
  // nothing.
  if (!sr_check_count(r, n, 4)) return 0;
  v.resize(n);
  for (uint32_t i = 0; i < n; ++i)
    if (!sr_read_u32(r, &v[i])) return 0;
  return 1;
}

void write_u32_vector(FILE* f, const std::vector<uint32_t>& v) {
  for (uint32_t x : v) write_u32(f, x);
}

// Null when the automaton is missing or of another kind; lookup_hntagger_dic then treats the word
// as unknown.
const AT_DIR_13* dir_of(const hntagger_dic* d) {
  if (d->words == nullptr || d->words->type != AT_DIR_13_TAG) return nullptr;
  return static_cast<const AT_DIR_13*>(d->words->underlying);
}

// A match of the word automaton: entry (MV_NONE for none), ending length.
struct hit {
  uint32_t entry = MV_NONE;
  uint32_t len = 0;
  bool found() const { return entry != MV_NONE; }
};

// The automaton stores entry numbers plus one: value 1 is entry 0, and value 0 is no match. A
// value past the last entry also counts as no match, so a found hit can index entry_starts without
// a further check.
hit to_hit(uint32_t value, uint32_t len, const hntagger_dic* d) {
  hit h;
  if (value == MV_NONE || value == 0 || value - 1 >= d->entry_starts.size()) return h;
  h.entry = value - 1;
  h.len = len;
  return h;
}

hit exact(const char* s, const AT_DIR_13* dir, const hntagger_dic* d) {
  return to_hit(lookup_at_dir_13(s, dir), static_cast<uint32_t>(std::strlen(s)), d);
}

// Finds the longest key that ends s. A length equal to that of s means the whole word is in the
// dictionary; a smaller one means a guess from the ending.
hit suffix(const char* s, const AT_DIR_13* dir, const hntagger_dic* d) {
  uint32_t len = 0;
  const uint32_t v = longest_suffix_at_dir_13(&len, s, dir);
  return to_hit(v, len, d);
}

// The flag comes from the ";1" mark of the dictionary line. A plain dictionary has no flag bytes
// at all, so an entry without one counts as unflagged.
bool flagged(const hntagger_dic* d, uint32_t entry) {
  return entry < d->entry_flags.size() && d->entry_flags[entry] != 0;
}

void append_entry_tags(std::vector<uint32_t>& tags, uint32_t entry, const hntagger_dic* d,
                       bool skip_present) {
  for (uint32_t s = d->entry_starts[entry]; s < d->slot_tags.size() && d->slot_tags[s] != MV_END;
       ++s) {
    const uint32_t t = d->slot_tags[s];
    // Used to join a second entry to the tags already there: with 3 and 5 present, an entry
    // listing 5 and 7 adds just 7.
    if (skip_present) {
      bool present = false;
      for (uint32_t x : tags) present = present || x == t;
      if (present) continue;
    }
    tags.push_back(t);
  }
}

// Checks that every count and offset of a dictionary points inside it.
bool consistent(const hntagger_dic* d) {
  const size_t names = d->names.size();
  const size_t slots = d->slot_tags.size();
  if (d->slot_cuts.size() != slots || d->slot_endings.size() != slots) return false;
  // Each entry must reach an MV_END slot inside the table, as the loops over an entry's tags stop
  // at that mark.
  for (uint32_t s : d->entry_starts) {
    if (s >= slots) return false;
    uint32_t k = s;
    while (k < slots && d->slot_tags[k] != MV_END) ++k;
    if (k == slots) return false;
  }
  // With a zero byte at the end of the pool, any offset below its size starts a string that ends
  // inside it.
  if (!d->pool.empty() && d->pool.back() != '\0') return false;
  for (size_t i = 0; i < slots; ++i) {
    // An end mark has no analysis; its cut and ending are fillers that are not read.
    if (d->slot_tags[i] == MV_END) continue;
    if (d->slot_tags[i] >= names || d->slot_endings[i] >= d->pool.size()) return false;
  }
  for (uint32_t t : d->special)
    if (t != MV_NONE && t >= names) return false;
  for (uint32_t t : d->out_map)
    if (t >= names) return false;
  if (d->max_in_tag >= names || d->max_out_tag >= names) return false;
  return true;
}

}  // namespace

void set_suffix_mode_hntagger(int mode) { g_suffix_switch.store(mode); }
int get_suffix_mode_hntagger() { return g_suffix_switch.load(); }

hntagger_dic* new_hntagger_dic() {
  auto* d = new (std::nothrow) hntagger_dic();
  if (d == nullptr) return nullptr;
  // Tag id 0 is a valid id, so a special tag that is not set needs MV_NONE to be told apart from
  // it.
  for (uint32_t& t : d->special) t = MV_NONE;
  return d;
}

void free_hntagger_dic(hntagger_dic* d, int32_t owner) {
  // The parts are released just once, when ref_release_owned reports that the record itself must
  // go.
  if (d == nullptr || !ref_release_owned(d->refcount, d->owner, owner)) return;
  if (d->tags != nullptr) release_alph_o(d->tags, 0);
  release_fso(d->words, 0);
  if (d->case_ext != nullptr) free_case_semantic_ext(d->case_ext, 0);
  delete d;
}

// Rebuilds the name list, the name index and the determiner marks from the tag alphabet. Run it
// again after names are added to the alphabet, since the look-ups by id and by name read these
// copies. Returns 0 without an alphabet or when the string buffer cannot be made.
int finish_hntagger_dic(hntagger_dic* d) {
  d->names.clear();
  d->ids.clear();
  if (d->tags == nullptr) return 0;
  const uint32_t n = d->tags->size != nullptr ? d->tags->size(d->tags) : 0;
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(64));
  if (!s) return 0;
  d->names.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    clear_d_string(s.get());
    // An id without a string keeps an empty name and gets no place in ids, so the positions in
    // names still equal the tag ids.
    if (string_of_id_alph_o(d->tags, s.get(), i) == MV_NONE) continue;
    d->names[i] = get_d_string(s.get());
    d->ids.emplace(d->names[i], i);
  }
  d->determiners.clear();
  for (uint32_t i = 0; i < n; ++i) {
    std::string_view name = d->names[i];
    if (name.starts_with(':')) name.remove_prefix(1);
    if (name.starts_with("DET") || name.starts_with("PREPDET") || name == "POSD" || name == "PA") {
      // The vector gets its size at the first determiner found. A tag set without any leaves it
      // empty, which is_determiner_hntagger_dic answers with false.
      d->determiners.resize(n, 0);
      d->determiners[i] = 1;
    }
  }
  return 1;
}

bool is_determiner_hntagger_dic(const hntagger_dic* d, uint32_t id) {
  return id < d->determiners.size() && d->determiners[id] != 0;
}

uint32_t tag_id_hntagger_dic(const hntagger_dic* d, const std::string& text) {
  // The match is on the stored name, and names made by the builder start with a colon: "N" does
  // not find ":N".
  auto it = d->ids.find(text);
  return it == d->ids.end() ? MV_NONE : it->second;
}

const std::string& tag_name_hntagger_dic(const hntagger_dic* d, uint32_t id) {
  // Lets an unknown id return a reference that stays valid. A reference to a real name lasts until
  // finish_hntagger_dic rebuilds the list.
  static const std::string empty;
  return id < d->names.size() ? d->names[id] : empty;
}

uint32_t hntagger_dic_write_version() {
  // Date 0 means no restriction and gives the newest layout. A date of 20040101 lies before
  // 20041227 but after 20030715 and gives version 3.
  const uint32_t date = get_compatibility_date();
  if (date == 0 || date >= 20041227) return 4;
  if (date >= 20030715) return 3;
  if (date >= 20030611) return 2;
  return 1;
}

// The order of the fields must stay the same as in read_hntagger_dic, as the layout has no field
// names or offsets. The version test stands before the first write, so a refused dictionary leaves
// the stream untouched.
int write_hntagger_dic(FILE* f, const hntagger_dic* d) {
  const uint32_t version = hntagger_dic_write_version();
  if (version < 2 && d->suffix_mode != 0) {
    // The first layout has no suffix-mode word: the keys would read as words.
    P_THROWF(MV_ERROR, "A suffix dictionary cannot be written in version 1.\n");
    return 0;
  }
  write_u32(f, HNTAGGER_DIC_TYPE);
  write_u32(f, version);
  if (!write_alph_o(f, d->tags)) return 0;
  write_u32(f, d->max_in_tag);
  write_u32(f, d->max_out_tag);
  if (!d->out_map.empty()) {
    // No length is stored with the map: the reader takes max_in_tag + 1 words, so out_map must
    // have exactly that size.
    write_u32(f, kMapFollows);
    write_u32_vector(f, d->out_map);
  } else {
    write_u32(f, MV_NONE);
  }
  if (version >= 2) write_u32(f, d->suffix_mode);
  // Layouts before version 4 hold the first four special tags; the reader leaves the others at
  // MV_NONE. The order of the special tags is therefore part of the file format.
  const uint32_t nspecial = version >= 4 ? static_cast<uint32_t>(HN_SPECIAL_COUNT) : 4u;
  for (uint32_t i = 0; i < nspecial; ++i) write_u32(f, d->special[i]);
  if (d->words == nullptr || !d->words->write(d->words, f)) return 0;
  write_u32(f, static_cast<uint32_t>(d->entry_starts.size()));
  write_u32_vector(f, d->entry_starts);
  write_u32(f, static_cast<uint32_t>(d->slot_tags.size()));
  // The three slot tables run in parallel and share the one count written above.
  write_u32_vector(f, d->slot_tags);
  write_u32_vector(f, d->slot_cuts);
  write_u32_vector(f, d->slot_endings);
  write_u32(f, static_cast<uint32_t>(d->pool.size()));
  if (!d->pool.empty() && std::fwrite(d->pool.data(), 1, d->pool.size(), f) != d->pool.size())
    return 0;
  if (version >= 2 && d->suffix_mode != 0) {
    // The reader takes one flag byte per entry without a count, so a short flag list is filled up
    // with zeros in a copy.
    std::vector<uint8_t> flags = d->entry_flags;
    flags.resize(d->entry_starts.size(), 0);
    if (!flags.empty() && std::fwrite(flags.data(), 1, flags.size(), f) != flags.size()) return 0;
  }
  if (version >= 3) {
    write_u32(f, d->case_ext != nullptr ? 1 : 0);
    if (d->case_ext != nullptr && !write_case_semantic_ext(f, d->case_ext)) return 0;
  }
  // The write_u32 calls above are not tested one by one; an error they left on the stream shows up
  // here.
  return !std::ferror(f);
}

hntagger_dic* read_hntagger_dic(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type)) return bad_dic();
  if (type != HNTAGGER_DIC_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect object type (%u)\n", type);
    return nullptr;
  }
  if (!sr_read_u32(&r, &version)) return bad_dic();
  if (version < 1 || version > 4) {
    P_THROWF(MV_ERROR, "Unknown version (%u)\n", version);
    return nullptr;
  }
  // From here on, each early return frees the partly filled dictionary.
  owner_ptr<hntagger_dic, free_hntagger_dic> d(new_hntagger_dic());
  if (!d) return nullptr;
  d->tags = read_alph_o(f);
  if (d->tags == nullptr) return nullptr;
  // read_alph_o has moved the stream on by itself, so the reader is made afresh from the new
  // position. The same holds after read_fsobject below.
  r = make_stream_reader(f);
  uint32_t word = 0;
  if (!sr_read_u32(&r, &d->max_in_tag) || !sr_read_u32(&r, &d->max_out_tag) ||
      !sr_read_u32(&r, &word))
    return bad_dic();
  if (word == kMapFollows) {
    // The length of the map is derived from max_in_tag, which gives no usable count when it is
    // MV_NONE.
    if (d->max_in_tag == MV_NONE || !read_u32_vector(&r, d->out_map, d->max_in_tag + 1))
      return bad_dic();
  }
  if (version >= 2 && !sr_read_u32(&r, &d->suffix_mode)) return bad_dic();
  const uint32_t nspecial = version >= 4 ? static_cast<uint32_t>(HN_SPECIAL_COUNT) : 4u;
  for (uint32_t i = 0; i < nspecial; ++i)
    if (!sr_read_u32(&r, &d->special[i])) return bad_dic();
  d->words = read_fsobject(f);
  if (d->words == nullptr) return bad_dic();
  r = make_stream_reader(f);
  uint32_t n = 0;
  if (!sr_read_u32(&r, &n) || !read_u32_vector(&r, d->entry_starts, n)) return bad_dic();
  if (!sr_read_u32(&r, &n) || !read_u32_vector(&r, d->slot_tags, n) ||
      !read_u32_vector(&r, d->slot_cuts, n) || !read_u32_vector(&r, d->slot_endings, n))
    return bad_dic();
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 1)) return bad_dic();
  d->pool.resize(n);
  if (n > 0 && !sr_read_bytes(&r, d->pool.data(), n)) return bad_dic();
  if (version >= 2 && d->suffix_mode != 0) {
    const size_t e = d->entry_starts.size();
    if (!sr_check_count(&r, e, 1)) return bad_dic();
    d->entry_flags.resize(e);
    if (e > 0 && !sr_read_bytes(&r, d->entry_flags.data(), e)) return bad_dic();
  }
  if (version >= 3) {
    uint32_t case_flag = 0;
    if (!sr_read_u32(&r, &case_flag)) return bad_dic();
    if (case_flag != 0) {
      d->case_ext = read_case_semantic_ext(f);
      if (d->case_ext == nullptr) return nullptr;
      // This is the reference that free_hntagger_dic gives back.
      ++d->case_ext->refcount;
    }
  }
  // The names must be built first: consistent compares the tag ids with the number of names.
  if (!finish_hntagger_dic(d.get()) || !consistent(d.get())) return bad_dic();
  return d.release();
}

// Fills tags with the candidates of w, ended by MV_END, and returns their number without the mark.
// The word as written is tried first, then lower-cased forms, depending on its capitals and on
// initial. 0 means an unknown word. *entry is the entry for lemma_hntagger_dic; it stays MV_NONE
// for unknown words and for words tagged as proper nouns by their shape.
uint32_t lookup_hntagger_dic(std::vector<uint32_t>& tags, uint32_t* entry, const char* w,
                             int initial, const char* lower, const char* first_lower,
                             int no_proper_noun, const hntagger_dic* d) {
  tags.clear();
  *entry = MV_NONE;
  const AT_DIR_13* dir = dir_of(d);
  if (dir == nullptr) {
    tags.push_back(MV_END);
    return 0;
  }
  const uint32_t n = static_cast<uint32_t>(std::strlen(w));
  const uint32_t nl = static_cast<uint32_t>(std::strlen(lower));
  // The second byte is compared too because in UTF-8 a letter's case may show there: "É" is C3 89
  // and "é" is C3 A9, with the same first byte.
  const bool cap = (n > 0 && nl > 0 && w[0] != lower[0]) || (n > 1 && nl > 1 && w[1] != lower[1]);
  // One byte that equals its lower-case form is enough to clear this: "EU" against "eu" keeps it
  // true, while "B2B" against "b2b" clears it at the digit.
  bool all_caps = true;
  for (uint32_t i = 0; i < n && i < nl; ++i)
    if (w[i] == lower[i]) all_caps = false;
  const int sw = get_suffix_mode_hntagger();
  const bool sfx = d->suffix_mode != 0;

  // First candidate, from the word as written.
  hit a;
  bool whole = false;
  if (!sfx) {
    a = exact(w, dir, d);
    whole = a.found();
  } else {
    a = suffix(w, dir, d);
    // Cases that need no second try with a capital: no match, the whole word, or a flagged ending
    // on a word without a capital.
    if (!a.found() || a.len == n || (flagged(d, a.entry) && !cap)) {
      if (a.found()) {
        if (sw == 0) {
          if (a.len == n)
            whole = true;
          else if (a.len < kMinEnding)
            a = hit();
          else if (get_trace_hntagger() != 0)
            host_printf("SUFFIX LOOKUP LENGTH %d\n", static_cast<int>(a.len));
        } else if (a.len == n || a.len < kMinEnding) {
          // With the switch on, a match of the whole word is dropped as well as a short one, so
          // what is left here is a guess from an ending.
          a = hit();
        }
      }
    } else {
      // For a capitalised word the matched ending is tried again with its own first letter in
      // upper case. With 10 bytes and a match of 6, byte 4 is raised. If that finds a key, its
      // result replaces the first: a whole-word match stands, a partial one needs the flag. If it
      // finds nothing, the first match stays.
      if (cap && a.len < n) {
        std::string upper(w);
        const size_t at = n - a.len;
        upper[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[at])));
        const hit b = suffix(upper.c_str(), dir, d);
        if (b.found()) {
          a = b;
          if (b.len == n)
            whole = true;
          else if (!flagged(d, b.entry))
            a = hit();
        }
      }
      // Applies to the first match and to the one that replaced it; a whole word may be shorter
      // than the limit.
      if (a.found() && !whole && a.len < kMinEnding) a = hit();
    }
  }

  hit second;
  // A word found as written keeps its result unless it is initial, where the capital may come from
  // the position alone and the lower-case form counts as well.
  if (!a.found() || initial) {
    if (cap) {
      // A capitalised word inside the text that was not found becomes a proper noun. Words all in
      // capitals go on to the lower-case look-up instead, and so does everything when
      // no_proper_noun is set.
      if (!initial && !all_caps && no_proper_noun == 0) {
        if (d->special[HN_PROPER_NOUN] == MV_NONE) {
          tags.push_back(MV_END);
          return 0;
        }
        // *entry stays MV_NONE here, so there is no analysis behind this tag and the lemma is the
        // word itself.
        tags.push_back(d->special[HN_PROPER_NOUN]);
        tags.push_back(MV_END);
        return 1;
      }
      hit dl;
      if (!sfx) {
        dl = exact(lower, dir, d);
      } else {
        dl = suffix(lower, dir, d);
        if (dl.found()) {
          // An ending of the lower-cased word counts if it is flagged and long enough. A whole
          // match counts just with the switch off.
          const bool partial = dl.len < nl;
          if (partial && !flagged(d, dl.entry))
            dl = hit();
          else if (sw == 0 && partial && dl.len < kMinEnding)
            dl = hit();
          else if (sw != 0 && (dl.len == nl || dl.len < kMinEnding))
            dl = hit();
        }
      }
      // An initial word found both ways: a plain dictionary gives the tags of "Casa" followed by
      // the new ones of "casa". In a suffix dictionary, a whole match of the lower-case form
      // replaces the first result, while a partial match is added to it.
      if (a.found() && (!sfx || !dl.found() || dl.len < nl)) {
        second = dl;
      } else {
        a = dl;
      }
    }
  } else if (!whole && cap && sfx) {
    // The word has so far been guessed from its ending. If the form in first_lower is in the
    // dictionary as a whole, that entry beats the guess; with the switch on, the word counts as
    // unknown instead.
    const hit fl = suffix(first_lower, dir, d);
    if (fl.found() && fl.len == static_cast<uint32_t>(std::strlen(first_lower))) {
      if (sw == 0) {
        a = fl;
      } else {
        tags.push_back(MV_END);
        return 0;
      }
    }
  }
  if (!a.found()) {
    tags.push_back(MV_END);
    return 0;
  }
  *entry = a.entry;
  append_entry_tags(tags, a.entry, d, false);
  if (second.found()) append_entry_tags(tags, second.entry, d, true);
  // Taken before the end mark is added, so the caller's count covers tags alone.
  const uint32_t count = static_cast<uint32_t>(tags.size());
  tags.push_back(MV_END);
  return count;
}

namespace {

// True when every lead byte of text is followed by the continuation bytes
// it announces.
bool well_formed_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length: C3 shifted right by 5 is 6, so two bytes. A
    // continuation byte or another value in lead position gives 0 and ends the test. Just the byte
    // pattern is tested, not the decoded value.
    const size_t n = b < 0x80u           ? 1
                     : (b >> 5) == 0x6u  ? 2
                     : (b >> 4) == 0xEu  ? 3
                     : (b >> 3) == 0x1Eu ? 4
                                         : 0;
    if (n == 0 || text.size() - i < n) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0u) != 0x80u) return false;
    i += n;
  }
  return true;
}

}  // namespace

int lemma_hntagger_dic(std::string& out, const char* word, uint32_t entry, uint32_t tag,
                       const hntagger_dic* d) {
  // Sets the fallback first: every path without a usable analysis leaves the word as its own
  // lemma. word must not point into out, as it is read again after out has changed.
  out.assign(word);
  if (entry >= d->entry_starts.size()) return 0;
  for (uint32_t s = d->entry_starts[entry]; s < d->slot_tags.size() && d->slot_tags[s] != MV_END;
       ++s) {
    // The first slot with the tag decides. The result is 1 once such a slot is found, even if its
    // rule does not fit the word, and 0 when the entry lacks the tag.
    if (d->slot_tags[s] != tag) continue;
    const uint32_t cut = d->slot_cuts[s];
    if (out.size() < cut) return 1;
    // "limões" has 7 bytes in UTF-8; a cut of 3 leaves the 4 bytes "lim\xC3", which the ending
    // then completes to "limão".
    out.resize(out.size() - cut);
    out += d->pool.c_str() + d->slot_endings[s];
    // Cuts and endings are bytes: an ending may finish the character a cut
    // opened ("limões" -> "lim\xC3" + "\xA3o"), but a rule guessed from
    // another word may leave half a character ("‘name" -> "\xE2onar"), and
    // then the word stays its own lemma.
    if (!well_formed_utf8(out) && well_formed_utf8(word)) out.assign(word);
    return 1;
  }
  return 0;
}

namespace {

struct slot_item {
  uint32_t tag, cut;
  std::string ending;
};

// Parses the analyses of one line; false on an item without ":".
bool parse_analyses(hntagger_dic* d, const std::string& text, std::vector<slot_item>& items,
                    uint8_t* flag) {
  items.clear();
  *flag = 0;
  // An item is the number of bytes to cut, the ending to add, ":" and the tag. "1ar:V,0:N" gives
  // cut 1, ending "ar", tag ":V", then cut 0, an empty ending and tag ":N". Without digits the cut
  // is 0.
  size_t i = 0;
  // The test includes the position after the last byte, so an empty text or a trailing comma
  // yields an empty item, which is refused for want of a colon.
  while (i <= text.size()) {
    size_t end = text.find(',', i);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(i, end - i);
    size_t k = 0;
    uint32_t cut = 0;
    while (k < item.size() && std::isdigit(static_cast<unsigned char>(item[k])))
      cut = cut * 10 + static_cast<uint32_t>(item[k++] - '0');
    const size_t colon = item.find(':', k);
    if (colon == std::string::npos) return false;
    // The tag ends at the first ";". The flag is set anew for each item, so the last item of a
    // line decides for its entry.
    size_t tag_end = item.find(';', colon + 1);
    if (tag_end == std::string::npos) tag_end = item.size();
    *flag = (d->suffix_mode != 0 && item.compare(tag_end, 2, ";1") == 0) ? 1 : 0;
    const std::string name = ":" + item.substr(colon + 1, tag_end - colon - 1);
    const uint32_t tag = find_or_add_alph_o(d->tags, name.c_str());
    if (tag == MV_NONE) return false;
    // Kept at the highest input tag id, since it later fixes the length of the output map.
    if (d->max_in_tag == MV_NONE || tag > d->max_in_tag) d->max_in_tag = tag;
    items.push_back({tag, cut, item.substr(k, colon - k)});
    i = end + 1;
  }
  return true;
}

FSOBJECT* build_word_automaton(const std::string& lines) {
  // The stream is opened for reading, so the text behind the const_cast is not written to. lines
  // must outlive the stream.
  file_own in(fmemopen(const_cast<char*>(lines.data()), lines.size(), "r"));
  if (!in) return nullptr;
  AT_L13* aut = build_at_l13_from_lines(in.get(), ',', 65536, 0);
  if (aut == nullptr) return nullptr;
  AT_DIR_13* dir = at_l13_to_at_dir_13(aut, nullptr, 1);
  free_at_l13(aut, 0);
  if (dir == nullptr) return nullptr;
  FSOBJECT* fso = at_dir_13_fso_wrap(dir);
  // A successful wrap takes over the directory; after a failed one it still belongs to this
  // function.
  if (fso == nullptr) free_at_dir_13(dir, 0);
  return fso;
}

}  // namespace

int add_tagmap_hntagger_dic(hntagger_dic* d, const char* internal, const char* external) {
  std::string in = internal[0] == ':' ? internal : std::string(":") + internal;
  std::string out = external[0] == ':' ? external : std::string(":") + external;
  const uint32_t id = find_alph_o(d->tags, in.c_str());
  // The input name must already be in use as an input tag, while the external name may be new.
  if (id == MV_NONE || d->max_in_tag == MV_NONE || id > d->max_in_tag) {
    P_THROWF(MV_ERROR, "Unknown input tag name in tag mapping: %s.\n", in.c_str());
    return 0;
  }
  // The first mapping starts from the identity, so tags without a mapping keep their own id. With
  // max_in_tag 11 the map gets 12 places holding 0 to 11.
  if (d->out_map.empty()) {
    d->out_map.resize(d->max_in_tag + 1);
    for (uint32_t i = 0; i <= d->max_in_tag; ++i) d->out_map[i] = i;
  }
  const uint32_t ext = find_or_add_alph_o(d->tags, out.c_str());
  if (ext == MV_NONE) return 0;
  d->out_map[id] = ext;
  // A new external name gets an id above the input tags, so the output range is tracked apart from
  // max_in_tag, which must not move once the map exists.
  if (ext > d->max_out_tag) d->max_out_tag = ext;
  // A new external name must be known to the name caches.
  return d->names.size() > ext || finish_hntagger_dic(d) ? 1 : 0;
}

// Builds a dictionary from text lines of the form "word,analyses". The steps depend on their
// order: special tags, dictionary lines, automaton, tag mapping, name caches. Returns null if a
// file cannot be opened or a step fails.
hntagger_dic* build_hntagger_build(const hntagger_build_config& config) {
  if (config.dic == nullptr) return nullptr;
  file_own in(std::fopen(config.dic, "r"));
  if (!in) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", config.dic);
    return nullptr;
  }
  owner_ptr<hntagger_dic, free_hntagger_dic> d(new_hntagger_dic());
  if (!d) return nullptr;
  // A hash-string alphabet: the kind the alphabet reader reads back.
  hash_string* table = new_hash_string(10007, 0);
  if (table == nullptr) return nullptr;
  enable_reverse_hash_string(table);  // names by id for the tagger
  d->tags = new_alph_o_of_hash_string(table);
  if (d->tags == nullptr) {
    // Until the alphabet exists, the table is not reachable from d and has to be freed by hand.
    free_hash_string(table);
    return nullptr;
  }
  // The position in this list is the index into d->special, so the order must follow the HN_
  // constants.
  const char* names[HN_SPECIAL_COUNT] = {":inc",    config.alternative_names ? ":NNP" : ":PN",
                                         ":sep",    config.alternative_names ? ":CD" : ":digit",
                                         ":file",   ":url",
                                         ":date",   ":time",
                                         ":newline"};
  d->max_in_tag = 0;
  for (uint32_t i = 0; i < HN_SPECIAL_COUNT; ++i) {
    d->special[i] = find_or_add_alph_o(d->tags, names[i]);
    if (d->special[i] == MV_NONE) return nullptr;
    if (d->special[i] > d->max_in_tag) d->max_in_tag = d->special[i];
  }
  d->suffix_mode = config.suffix_dic ? 1 : 0;
  // Lines with the same analyses text share one entry: if "casa" and "mesa" both have "0:N", the
  // second word points to the entry of the first and adds no slots.
  std::unordered_map<std::string, uint32_t> entries;
  std::vector<slot_item> items;
  std::string line, work;
  while (read_text_line(in.get(), &line, true)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::string key = line.substr(0, comma);
    const std::string analyses = line.substr(comma + 1);
    auto it = entries.find(analyses);
    uint32_t entry;
    if (it != entries.end()) {
      entry = it->second;
    } else {
      uint8_t flag = 0;
      // Parsing is done before any table grows, so a bad line leaves no half-made entry; it costs
      // a warning and the build goes on.
      if (!parse_analyses(d.get(), analyses, items, &flag)) {
        P_THROWF(MV_WARNING, "Entry with incorrect syntax: %s\n", line.c_str());
        continue;
      }
      entry = static_cast<uint32_t>(d->entry_starts.size());
      entries.emplace(analyses, entry);
      // An entry starts at the current end of the slot table. Two analyses take slots 0 and 1 and
      // the end mark slot 2, so the next entry starts at 3.
      d->entry_starts.push_back(static_cast<uint32_t>(d->slot_tags.size()));
      d->entry_flags.push_back(flag);
      for (const slot_item& s : items) {
        d->slot_tags.push_back(s.tag);
        d->slot_cuts.push_back(s.cut);
        d->slot_endings.push_back(static_cast<uint32_t>(d->pool.size()));
        d->pool += s.ending;
        d->pool.push_back('\0');
      }
      d->slot_tags.push_back(MV_END);
      // The end mark gets a filler in the other two tables as well, as consistent refuses tables
      // of different lengths.
      d->slot_cuts.push_back(0);
      d->slot_endings.push_back(0);
    }
    // Words that share an ending then share a beginning: "casa" is stored as "asac". The reversal
    // goes by bytes.
    if (d->suffix_mode != 0) key.assign(key.rbegin(), key.rend());
    // The numbered builder stores the line's number plus one as the value.
    work += key + "," + std::to_string(entry) + "\n";
  }
  if (d->suffix_mode == 0) d->entry_flags.clear();
  d->words = build_word_automaton(work);
  if (d->words == nullptr) return nullptr;
  // Mappings come after all dictionary lines, because the map is sized from max_in_tag and that is
  // final just now.
  d->max_out_tag = d->max_in_tag;
  if (config.tag_mapping != nullptr) {
    file_own map(std::fopen(config.tag_mapping, "r"));
    if (!map) {
      P_THROWF(MV_ERROR, "%s: cannot open file\n", config.tag_mapping);
      return nullptr;
    }
    while (read_text_line(map.get(), &line, true)) {
      const size_t sp = line.find_first_of(" \t");
      if (sp == std::string::npos) continue;
      // The external name is the rest of the line after the blanks. Lines without a second field
      // are skipped, but an unknown input tag ends the build.
      const size_t ex = line.find_first_not_of(" \t", sp);
      if (ex == std::string::npos) continue;
      if (!add_tagmap_hntagger_dic(d.get(), line.substr(0, sp).c_str(), line.substr(ex).c_str()))
        return nullptr;
    }
  }
  if (!finish_hntagger_dic(d.get())) return nullptr;
  return d.release();
}

namespace {
// The output id of input tag i.
uint32_t output_of(const hntagger_dic* d, uint32_t i) {
  // Without a map, or for an id past its end, a tag is its own output.
  return d->out_map.empty() || i >= d->out_map.size() ? i : d->out_map[i];
}
const char* without_colon(const std::string& name) {
  // The pointer leads into name and lasts as long as that string.
  return name.starts_with(':') ? name.c_str() + 1 : name.c_str();
}
}  // namespace

hash_string* tag_name_set_hntagger_dic(const hntagger* t) {
  hash_string* set = new_hash_string(251, 0);
  // The result may thus be null when no memory is left, or an empty set when the tagger has no
  // dictionary.
  if (set == nullptr || t->dic == nullptr) return set;
  const hntagger_dic* d = t->dic;
  for (uint32_t i = 0; i <= d->max_in_tag; ++i) {
    // Goes through the input tags but collects their output names, so an input name that is mapped
    // away appears just if another tag yields it.
    const std::string& name = tag_name_hntagger_dic(d, output_of(d, i));
    if (!name.empty()) add_hash_string(set, without_colon(name), 1);
  }
  return set;
}

void print_tagmap_hntagger_dic(FILE* f, const hntagger* t) {
  const hntagger_dic* d = t->dic;
  if (d == nullptr) return;
  for (uint32_t i = 0; i <= d->max_in_tag; ++i) {
    const std::string& name = tag_name_hntagger_dic(d, i);
    // Names are printed with their colon: ":N" mapped to ":NOUN" gives "INTERNAL::N
    // EXTERNAL::NOUN". Without a map there is one name per line.
    if (!d->out_map.empty())
      std::fprintf(f, "INTERNAL:%s EXTERNAL:%s\n", name.c_str(),
                   tag_name_hntagger_dic(d, output_of(d, i)).c_str());
    else
      std::fprintf(f, "%s\n", name.c_str());
  }
}
