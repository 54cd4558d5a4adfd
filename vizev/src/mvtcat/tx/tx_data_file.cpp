// The pattern data's file form: the layout the compatibility date selects
// (versions 6 to 13 written, 1 to 13 read), the file header, save and load.
#include <cstdio>
#include <cstring>
#include <memory>

#include "mvcfg/rtn.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/segmenter_code.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvcl/classifier.h"
#include "mvdt/hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/case_mapping.h"

namespace {

// Markers of the optional members. A member is stored as one of these words followed by its body,
// or as the single word MV_NONE when there is none. The values are part of the file form: changing
// one makes the reader take a stored member for something else and then misread what follows it.
constexpr uint32_t kWtagger = 430238;
constexpr uint32_t kHtagger = 430240;
constexpr uint32_t kHntagger = 98237483;
constexpr uint32_t kTokenizerSet = 304543;
constexpr uint32_t kFso = 543;
constexpr uint32_t kCaseSemantic = 230983;
constexpr uint32_t kCaseMapping = 442112;
constexpr uint32_t kRtn = 837576;
constexpr uint32_t kClassifier = 20398493;
constexpr uint32_t kMcatobj = 34389;
constexpr uint32_t kHashString = 8389273;
constexpr uint32_t kNormalizer = 20983843;
constexpr uint32_t kChmap = 29347938;
constexpr uint32_t kOldJapaneseSegmenter = 28394847;
constexpr uint32_t kTokenizer = 8872393;

using data_own = owner_ptr<tx_data, free_tx_data>;

// ---- writing ----

struct writer {
  FILE* f;
  uint32_t version;
  // Cleared by a failed member or array write and not set again. Writing goes on after a failure,
  // and write_tx_data reports it once at the end.
  bool ok = true;
  // The result is not looked at here. A failed word shows through ferror at the end of
  // write_tx_data.
  void word(uint32_t v) { write_u32(f, v); }
  // A per-pattern array that a set built in memory does not have is
  // written as zeros: that set has no such entries.
  void words(const uint32_t* v, uint32_t n) {
    if (v == nullptr) {
      for (uint32_t i = 0; i < n; ++i) word(0);
      return;
    }
    // An empty array writes nothing; its length stands elsewhere in the file, so the reader
    // expects no bytes.
    if (n != 0 && write_u32_array(f, v, n) != n) ok = false;
  }
  void bytes(const void* p, uint32_t n) {
    if (p == nullptr) {
      for (uint32_t i = 0; i < n; ++i)
        if (std::fputc(0, f) == EOF) ok = false;
      return;
    }
    if (n != 0 && !write_all(f, p, n)) ok = false;
  }
  void absent() { word(MV_NONE); }
  // The body is written by the object's own write slot. An object without that slot counts as a
  // failed write, as its marker is already out and no body can follow.
  void fso(FSOBJECT* x) {
    if (x == nullptr) return absent();
    word(kFso);
    if (x->write == nullptr || !x->write(x, f)) ok = false;
  }
  void classifier_(const classifier* c) {
    if (c == nullptr) return absent();
    word(kClassifier);
    if (!write_classifier(f, c)) ok = false;
  }
  // FPAT_TYPE serves as the marker here, which is what read_matcher_member compares against to
  // tell an fpat from a classifier in the same slot.
  void fpat_(fpat* p) {
    if (p == nullptr) return absent();
    word(FPAT_TYPE);
    if (!write_fpat(f, p)) ok = false;
  }
};

// The newest version whose starting date is not after the given one; the tests run from newest to
// oldest, so the first that holds decides. For 20080101 the tests for 13 and 12 fail and 20071005
// is reached, giving 11. Date 0 sets no limit and gives 13. Nothing below 6 is returned, so parts
// that came in by version 6 need no test in write_tx_data.
uint32_t version_for_date(uint32_t date) {
  if (date == 0 || date >= 20100223) return 13;
  if (date >= 20080813) return 12;
  if (date >= 20071005) return 11;
  if (date >= 20070830) return 10;
  if (date >= 20060309) return 9;
  if (date >= 20050223) return 8;
  if (date >= 20040308) return 7;
  return 6;
}

// ---- reading ----

// A bounded reader that sub-readers may move: it measures the stream again
// after each of them.
struct reader {
  FILE* f;
  stream_reader r;
  // Set once a member reader has moved f behind the back of r. The next get() measures the stream
  // again, so r is not used with an outdated position or limit.
  bool stale = false;
  explicit reader(FILE* stream) : f(stream), r(make_stream_reader(stream)) {}
  // Reads through r must go by way of this call; using r directly after a member would skip the
  // new measurement.
  stream_reader* get() {
    if (stale) {
      r = make_stream_reader(f);
      stale = false;
    }
    return &r;
  }
  bool word(uint32_t* v) { return sr_read_u32(get(), v) != 0; }
  // Asked before memory is taken for a count that came from the file, so a count larger than the
  // data could hold is refused without a huge allocation.
  bool fits(uint64_t count, size_t size) { return sr_check_count(get(), count, size) != 0; }
  // A new array of n words read from the stream; null (and *ok false) when
  // the data ends first.
  uint32_t* words(uint32_t n, bool* ok) {
    if (!fits(n, 4)) return *ok = false, nullptr;
    // The product is formed in 64 bits: n = 0x40000000 times 4 would wrap to 0 in 32 bits. The
    // four spare bytes keep the request above zero for n = 0, so null can mean failure and an
    // empty array is still a valid pointer.
    auto* v = static_cast<uint32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
    if (v == nullptr) return *ok = false, nullptr;
    for (uint32_t i = 0; i < n; ++i)
      if (!word(&v[i])) return mem_free(v), *ok = false, nullptr;
    return v;
  }
  uint8_t* bytes(uint32_t n, bool* ok) {
    if (!fits(n, 1)) return *ok = false, nullptr;
    // The spare byte makes an empty array a real allocation, since callers take null for failure.
    // It is not set, so it does not serve as a terminator.
    auto* v = static_cast<uint8_t*>(mem_alloc(uint64_t{n} + 1));
    if (v == nullptr) return *ok = false, nullptr;
    if (n != 0 && !sr_read_bytes(get(), v, n)) return mem_free(v), *ok = false, nullptr;
    return v;
  }
  // Calls a member reader (a function or lambda of the stream) on the stream
  // itself.
  template <class Read>
  auto member(Read read) {
    // Set before the call, so the stream is measured again even when the member reader fails
    // halfway.
    stale = true;
    return read(f);
  }
};

// The null result lets a caller raise and return in a single statement.
tx_data* refuse(const char* what) {
  P_THROWF(MV_ERROR, "Bad tx_data: %s\n", what);
  return nullptr;
}

// A zeroed table of n pointers with one spare, so n = 0 still gives a non-null table. The zeros
// matter: a slot whose member is absent from the file is left as it is and must read as null.
template <class T>
T** new_table(uint32_t n) {
  return static_cast<T**>(mem_calloc(uint64_t{n} * sizeof(T*) + sizeof(T*)));
}

// The checks the matcher relies on: every name offset inside names, names
// ending with a zero byte, level set offsets inside their pattern lists,
// pattern numbers (but the end mark) below nb_patterns.
bool consistent(const tx_data* d) {
  // With the last byte zero and each offset below names_size, a name starting at a checked offset
  // ends inside the block. For the six bytes "ab", 0, "cd", 0 the offset 3 gives "cd", while 6 is
  // refused.
  if (d->nb_patterns != 0 && (d->names_size == 0 || d->names[d->names_size - 1] != 0)) return false;
  for (uint32_t p = 0; p < d->nb_patterns; ++p) {
    if (d->pattern_names[p] >= d->names_size) return false;
    if (d->pattern_full_names != nullptr && d->pattern_full_names[p] >= d->names_size) return false;
  }
  for (uint32_t l = 0; l < d->nb_levels; ++l) {
    // A level without an automaton has count 0 for both lists, so its null arrays are not touched
    // by the loops below.
    const uint32_t count = d->level_set_pattern_counts[l];
    // MV_NONE is let through as an offset: it marks a rule value without patterns, which the
    // matcher skips.
    for (uint32_t i = 0; i < d->level_set_offset_counts[l]; ++i)
      if (d->level_set_offsets[l][i] >= count && d->level_set_offsets[l][i] != MV_NONE)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t v = d->level_set_patterns[l][i];
      // MV_END separates the pattern lists that share one array. Any other value is later used as
      // an index into the per-pattern arrays, so it must be below nb_patterns.
      if (v >= d->nb_patterns && v != MV_END) return false;
    }
  }
  return true;
}

}  // namespace

// Writes the members in the one order the tx_reading steps take them, with no lengths or names to
// resynchronise on. A member added or moved here needs the same change there, under the same
// version test. Returns 1 when all writes succeeded, else 0.
int write_tx_data(FILE* stream, tx_data* d) {
  writer w{stream, version_for_date(get_compatibility_date())};
  const uint32_t v = w.version;
  w.word(TX_DATA_TYPE);
  w.word(v);
  // The group holds a single entry: the first non-null member in this order is written and later
  // ones are passed over.
  if (d->wtagger_ != nullptr) {
    w.word(kWtagger);
    if (!write_wtagger(stream, d->wtagger_)) w.ok = false;
  } else if (d->htagger_ != nullptr) {
    w.word(kHtagger);
    if (!write_htagger(stream, d->htagger_)) w.ok = false;
  } else if (d->hntagger_ != nullptr) {
    w.word(kHntagger);
    if (!write_hntagger(stream, d->hntagger_)) w.ok = false;
  } else if (d->tokenizer_set_ != nullptr) {
    w.word(kTokenizerSet);
    if (!write_tokenizer_set(stream, d->tokenizer_set_)) w.ok = false;
  } else {
    w.absent();
  }
  w.fso(d->lex_syntax);
  if (d->case_semantic_ != nullptr) {
    w.word(kCaseSemantic);
    if (!write_case_semantic(stream, d->case_semantic_)) w.ok = false;
  } else {
    w.absent();
  }
  // An older version has no slot here, not even an absent word, so a case mapping is left out of
  // the file without an error.
  if (v >= 13) {
    if (d->case_mapping_ != nullptr) {
      w.word(kCaseMapping);
      if (!write_case_mapping(stream, d->case_mapping_)) w.ok = false;
    } else {
      w.absent();
    }
  }
  const uint32_t n = d->nb_patterns;
  w.word(n);
  w.word(d->nb_levels);
  // Type and name offset alternate, eight bytes for each pattern; pattern_table checks the pattern
  // count against that size.
  for (uint32_t p = 0; p < n; ++p) {
    w.word(static_cast<uint32_t>(d->pattern_types[p]));
    w.word(d->pattern_names[p]);
  }
  if (v >= 12) {
    if (d->pattern_full_names != nullptr) {
      // For plain arrays the word 1 stands in the marker's place, as there is no object type to
      // name.
      w.word(1);
      w.words(d->pattern_full_names, n);
    } else {
      w.absent();
    }
  }
  w.word(d->names_size);
  w.bytes(d->names, d->names_size);
  w.words(d->pattern_symbols, n);
  // The flag is stored apart from the array and does not say whether the array follows; the next
  // word does.
  w.word(d->has_priorities);
  if (d->priorities != nullptr) {
    w.word(1);
    w.words(d->priorities, n);
  } else {
    w.absent();
  }
  // One slot is written for each pattern, even when the whole table is null, because the reader
  // loops over the pattern count.
  for (uint32_t p = 0; p < n; ++p) {
    rtn* r = d->pattern_rtns != nullptr ? d->pattern_rtns[p] : nullptr;
    if (r == nullptr) {
      w.absent();
      continue;
    }
    w.word(kRtn);
    if (!write_rtn(stream, r)) w.ok = false;
  }
  w.bytes(d->pattern_compiled, n);
  // The sizes come first and tell the reader how much follows. With sizes 3, 0 and 2, five bytes
  // of codes follow, and the second pattern takes no space.
  w.words(d->grammar_code_sizes, n);
  for (uint32_t p = 0; p < n && d->grammar_code_sizes != nullptr; ++p)
    if (d->grammar_code_sizes[p] != 0) w.bytes(d->grammar_codes[p], d->grammar_code_sizes[p]);
  // Same scheme as the codes: all counts, then the non-empty tables one after the other. A null
  // count array is written as zeros and no table follows.
  w.words(d->grammar_int_counts, n);
  for (uint32_t p = 0; p < n && d->grammar_int_counts != nullptr; ++p)
    if (d->grammar_int_counts[p] != 0) w.words(d->grammar_ints[p], d->grammar_int_counts[p]);
  for (uint32_t l = 0; l < d->nb_levels; ++l) {
    if (d->level_fsos == nullptr || d->level_fsos[l] == nullptr) {
      // For an absent level this word is everything; neither the set counts nor the sets follow
      // it, and the reader skips on accordingly.
      w.absent();
      continue;
    }
    w.fso(d->level_fsos[l]);
    // Each count stands directly before its array, since the reader needs it to size the
    // allocation.
    w.word(d->level_set_offset_counts[l]);
    w.words(d->level_set_offsets[l], d->level_set_offset_counts[l]);
    w.word(d->level_set_pattern_counts[l]);
    w.words(d->level_set_patterns[l], d->level_set_pattern_counts[l]);
  }
  w.classifier_(d->semantic_dictionary);
  w.classifier_(d->user_semantic_dictionary);
  // The slot takes an fpat from version 8 on. For older versions the fpat is passed over and
  // combined_classifier is written, or absent if that is null too.
  if (d->combined_fpat != nullptr && v >= 8)
    w.fpat_(d->combined_fpat);
  else
    w.classifier_(d->combined_classifier);
  // The folded pair came in with a version that already knew fpats, so no inner version test is
  // needed.
  if (v >= 10) {
    if (d->combined_ifpat != nullptr)
      w.fpat_(d->combined_ifpat);
    else
      w.classifier_(d->combined_iclassifier);
  }
  if (v >= 9) {
    // The condition category object with its rule set's concept set.
    if (d->mcatobj_ != nullptr) {
      w.word(kMcatobj);
      if (!write_mcatobj_with_concepts(stream, d->mcatobj_)) w.ok = false;
    } else {
      w.absent();
    }
  }
  w.classifier_(d->precompiled_classifier);
  if (d->pattern_ids != nullptr) {
    w.word(kHashString);
    if (!write_hash_string(stream, d->pattern_ids)) w.ok = false;
  } else {
    w.absent();
  }
  for (uint32_t p = 0; p < n; ++p) {
    normalizer* x = d->normalizers != nullptr ? d->normalizers[p] : nullptr;
    if (x == nullptr) {
      w.absent();
      continue;
    }
    w.word(kNormalizer);
    if (!write_normalizer(stream, x)) w.ok = false;
  }
  if (d->character_map != nullptr) {
    w.word(kChmap);
    if (!write_chmap(stream, d->character_map)) w.ok = false;
  } else {
    w.absent();
  }
  // The word segmenter: its code, then its body.
  if (d->utf8_tokenizer != nullptr) {
    // No marker is written here: the call puts out the segmenter's code itself, and the reader
    // takes that code as the marker.
    if (!write_stored_u_tokenizer_o(stream, d->utf8_tokenizer)) w.ok = false;
  } else {
    w.absent();
  }
  if (d->tokenizer != nullptr) {
    w.word(kTokenizer);
    if (!write_tokenizer_o(d->tokenizer, stream)) w.ok = false;
  } else {
    w.absent();
  }
  // These slots are written as an fpat or absent; the reader refuses a classifier found in them.
  if (v >= 7) w.fpat_(d->regex_fpat);
  if (v >= 11) w.fpat_(d->iregex_fpat);
  // ferror covers the plain words, whose results were not tested one by one, and w.ok covers the
  // rest.
  return w.ok && ferror(stream) == 0 ? 1 : 0;
}

// Puts the general file header in front of the data. The file thus begins with the words 1,
// TX_DATA_TYPE, TX_DATA_TYPE and the version: the first two belong to the file, the others to
// write_tx_data, which can also be used alone inside a larger stream.
int write_tx_data_file(FILE* stream, tx_data* d) {
  write_two_u32(stream, 1, TX_DATA_TYPE);
  return write_tx_data(stream, d);
}

// Returns 1-style success only from the commit, so a failure on the way does not count as a saved
// file.
int save_tx_data(const char* path, tx_data* d) {
  checked_save save(path);
  if (save.stream() == nullptr) return 0;
  // A save destroyed without a commit removes its temporary file.
  if (!write_tx_data_file(save.stream(), d)) return 0;
  return save.commit();
}

namespace {

// A member read with one more reference for the data.
template <class T>
T* take(T* x) {
  // Null passes through untouched, so a caller can wrap the read in take and still test the result
  // for failure.
  if (x != nullptr) ref_take(x->refcount);
  return x;
}

// One reading of a tx_data of version v into d. Each step reads one group
// of the file and returns false after raising (or on a failed allocation);
// the caller then frees d.
struct tx_reading {
  tx_reading(reader& stream, uint32_t version, tx_data* data) : rd(stream), v(version), d(data) {}

  reader& rd;
  uint32_t v;
  tx_data* d;
  // The word last read by next_marker. A step must test it before the next call overwrites it.
  uint32_t marker = 0;
  bool ok = true;

  // Raises with the name of the failing part and gives false, so a step can end with it directly.
  static bool fail(const char* what) {
    refuse(what);
    return false;
  }
  bool next_marker() { return rd.word(&marker); }
  bool taggers();
  bool syntax_and_case();
  bool pattern_table();
  bool grammars();
  bool levels();
  bool read_classifier_member(classifier** slot);
  bool read_matcher_member(fpat** f, classifier** c, bool with_fpat);
  bool matchers();
  bool normalizers();
  bool segmenter();
  bool tokenizer_and_expressions();
};

// The tagger group: one tagger, tokenizer set or none.
bool tx_reading::taggers() {
  if (!next_marker()) return fail("truncated");
  // The version is tested along with the marker: these kinds exist only from the given version on.
  if (marker == kHtagger && v >= 5) {
    // The member is stored in d before the test, here and in the later steps, so whatever has been
    // read belongs to d and goes with it if a later step fails.
    if ((d->htagger_ = take(rd.member(read_htagger))) == nullptr) return fail("tagger");
  } else if (marker == kHntagger && v >= 6) {
    if ((d->hntagger_ = take(rd.member(read_hntagger))) == nullptr) return fail("tagger");
  } else if (marker == kWtagger) {
    if ((d->wtagger_ = take(rd.member(read_wtagger))) == nullptr) return fail("tagger");
  } else if (marker == kTokenizerSet && v >= 6) {
    if ((d->tokenizer_set_ = take(rd.member(read_tokenizer_set))) == nullptr) return fail("tagger");
  }
  return true;
}

// The lexical syntax, the case semantics and (version 13) the case mapping.
bool tx_reading::syntax_and_case() {
  if (!next_marker()) return fail("truncated");
  // The read runs only when the marker matches, and only its failure ends the step. Absent leaves
  // the member null and is no error. The same form is used for most members below.
  if (marker == kFso && (d->lex_syntax = rd.member(read_held_fsobject)) == nullptr)
    return fail("lexical syntax");
  if (!next_marker()) return fail("truncated");
  if (marker == kCaseSemantic &&
      (d->case_semantic_ = take(rd.member(read_case_semantic))) == nullptr)
    return fail("case semantics");
  if (v >= 13) {
    if (!next_marker()) return fail("truncated");
    if (marker == kCaseMapping &&
        (d->case_mapping_ = take(rd.member(read_case_mapping))) == nullptr)
      return fail("case mapping");
  }
  return true;
}

// The pattern table: counts, types, names, symbols and priorities.
bool tx_reading::pattern_table() {
  uint32_t n = 0, count = 0;
  // Bounds both counts by the data left before tables are made from them: a pattern takes at least
  // its type and name words, a level at least its marker. A count of 1000 patterns thus needs 8000
  // bytes still to come.
  if (!rd.word(&n) || !rd.word(&count) || !rd.fits(n, 8) || !rd.fits(count, 4))
    return fail("pattern or level count");
  d->nb_patterns = n;
  d->nb_levels = count;
  d->pattern_types = static_cast<int32_t*>(mem_calloc(uint64_t{n} * 4 + 4));
  d->pattern_names = static_cast<uint32_t*>(mem_calloc(uint64_t{n} * 4 + 4));
  // A failed allocation returns false without raising.
  if (d->pattern_types == nullptr || d->pattern_names == nullptr) return false;
  for (uint32_t p = 0; p < n; ++p) {
    uint32_t t = 0;
    if (!rd.word(&t) || !rd.word(&d->pattern_names[p])) return fail("truncated");
    d->pattern_types[p] = static_cast<int32_t>(t);
  }
  if (v >= 12) {
    if (!next_marker()) return fail("truncated");
    if (marker == 1 && (d->pattern_full_names = rd.words(n, &ok)) == nullptr)
      return fail("full names");
  }
  if (!rd.word(&d->names_size)) return fail("truncated");
  // The names are taken as raw bytes; whether they end with a zero and the offsets fit is settled
  // later by consistent().
  if ((d->names = reinterpret_cast<char*>(rd.bytes(d->names_size, &ok))) == nullptr)
    return fail("names");
  if ((d->pattern_symbols = rd.words(n, &ok)) == nullptr) return fail("symbols");
  // Before version 3 neither the flag nor the array is in the file, so nothing may be read here.
  if (v >= 3) {
    if (!rd.word(&d->has_priorities) || !next_marker()) return fail("truncated");
    if (marker == 1 && (d->priorities = rd.words(n, &ok)) == nullptr) return fail("priorities");
  }
  return true;
}

// The grammars: a network per pattern, the compiled flags, codes and tables.
bool tx_reading::grammars() {
  const uint32_t n = d->nb_patterns;
  d->pattern_rtns = new_table<rtn>(n);
  if (d->pattern_rtns == nullptr) return false;
  for (uint32_t p = 0; p < n; ++p) {
    if (!next_marker()) return fail("truncated");
    if (marker == kRtn && (d->pattern_rtns[p] = take(rd.member(read_rtn))) == nullptr)
      return fail("grammar network");
  }
  // One byte per pattern, not a word. The matcher parses a pattern's network only when its byte is
  // non-zero.
  if ((d->pattern_compiled = rd.bytes(n, &ok)) == nullptr) return fail("truncated");
  if ((d->grammar_code_sizes = rd.words(n, &ok)) == nullptr) return fail("truncated");
  if ((d->grammar_codes = new_table<uint8_t>(n)) == nullptr) return false;
  // A size of zero leaves the slot null and reads nothing, as the writer stored nothing for it.
  for (uint32_t p = 0; p < n; ++p)
    if (d->grammar_code_sizes[p] != 0 &&
        (d->grammar_codes[p] = rd.bytes(d->grammar_code_sizes[p], &ok)) == nullptr)
      return fail("grammar codes");
  if ((d->grammar_int_counts = rd.words(n, &ok)) == nullptr) return fail("truncated");
  if ((d->grammar_ints = new_table<uint32_t>(n)) == nullptr) return false;
  for (uint32_t p = 0; p < n; ++p)
    if (d->grammar_int_counts[p] != 0 &&
        (d->grammar_ints[p] = rd.words(d->grammar_int_counts[p], &ok)) == nullptr)
      return fail("grammar tables");
  return true;
}

// The levels: an automaton and its rule-value sets per level.
bool tx_reading::levels() {
  const uint32_t count = d->nb_levels;
  d->level_fsos = new_table<FSOBJECT>(count);
  // Zeroed, so a level skipped below keeps counts of 0 beside its null arrays; consistent()
  // depends on that.
  d->level_set_offset_counts = static_cast<uint32_t*>(mem_calloc(uint64_t{count} * 4 + 4));
  d->level_set_pattern_counts = static_cast<uint32_t*>(mem_calloc(uint64_t{count} * 4 + 4));
  d->level_set_offsets = new_table<uint32_t>(count);
  d->level_set_patterns = new_table<uint32_t>(count);
  if (!d->level_fsos || !d->level_set_offset_counts || !d->level_set_pattern_counts ||
      !d->level_set_offsets || !d->level_set_patterns)
    return false;
  for (uint32_t l = 0; l < count; ++l) {
    if (!next_marker()) return fail("truncated");
    // An absent level has no sets in the file. Reading on for them would swallow the next level's
    // marker.
    if (marker != kFso) continue;
    if ((d->level_fsos[l] = rd.member(read_held_fsobject)) == nullptr)
      return fail("level automaton");
    // The conditions run from left to right in file order: each count must be read before the
    // array it sizes. An array of count 0 is still non-null, so null means a real failure.
    if (!rd.word(&d->level_set_offset_counts[l]) ||
        (d->level_set_offsets[l] = rd.words(d->level_set_offset_counts[l], &ok)) == nullptr ||
        !rd.word(&d->level_set_pattern_counts[l]) ||
        (d->level_set_patterns[l] = rd.words(d->level_set_pattern_counts[l], &ok)) == nullptr)
      return fail("level sets");
  }
  return true;
}

// A classifier slot: a classifier, else absent.
bool tx_reading::read_classifier_member(classifier** slot) {
  // Gives false on a short stream or a bad classifier and raises nothing itself; the caller names
  // the member. An absent slot gives true and leaves *slot as it was.
  if (!next_marker()) return false;
  if (marker != kClassifier) return true;
  return (*slot = take(rd.member(read_classifier))) != nullptr;
}

// A matcher slot: an fpat, else a classifier (when allowed), else absent.
bool tx_reading::read_matcher_member(fpat** f, classifier** c, bool with_fpat) {
  // At most one of *f and *c is set, so the caller can tell by the non-null one which form the
  // file holds.
  if (!next_marker()) return false;
  if (marker == FPAT_TYPE && with_fpat) return (*f = take(rd.member(read_fpat))) != nullptr;
  if (marker == kClassifier) return (*c = take(rd.member(read_classifier))) != nullptr;
  return true;
}

// The dictionaries and classifiers, the condition category object and the
// pattern names.
bool tx_reading::matchers() {
  if (!read_classifier_member(&d->semantic_dictionary)) return fail("semantic dictionary");
  if (v >= 4 && !read_classifier_member(&d->user_semantic_dictionary))
    return fail("user semantic dictionary");
  // Passing v >= 8 mirrors the writer, which puts an fpat into this slot from that version on.
  if (!read_matcher_member(&d->combined_fpat, &d->combined_classifier, v >= 8))
    return fail("classifier patterns");
  if (v >= 10 && !read_matcher_member(&d->combined_ifpat, &d->combined_iclassifier, true))
    return fail("folded classifier patterns");
  if (v >= 9) {
    if (!next_marker()) return fail("truncated");
    if (marker == kMcatobj) {
      if ((d->mcatobj_ = rd.member(read_mcatobj)) == nullptr)
        return fail("condition category object");
      // The reference is taken by retain_object instead of take, and only after the null test.
      retain_object(d->mcatobj_);
    }
  }
  // Versions below 4 have neither of these two slots.
  if (v >= 4) {
    if (!read_classifier_member(&d->precompiled_classifier)) return fail("precompiled classifier");
    if (!next_marker()) return fail("truncated");
    if (marker == kHashString && (d->pattern_ids = rd.member(read_hash_string)) == nullptr)
      return fail("pattern names");
  }
  return true;
}

// The normalizers (version 2): one slot per pattern.
bool tx_reading::normalizers() {
  // A version 1 file has no slots here; d->normalizers is not allocated, and the matcher tests the
  // table for null before using it.
  if (v < 2) return true;
  d->normalizers = new_table<normalizer>(d->nb_patterns);
  if (d->normalizers == nullptr) return false;
  for (uint32_t p = 0; p < d->nb_patterns; ++p) {
    if (!next_marker()) return fail("truncated");
    if (marker == kNormalizer && (d->normalizers[p] = take(rd.member(read_normalizer))) == nullptr)
      return fail("number normalizer");
  }
  return true;
}

// The character map and the word segmenter (version 4).
bool tx_reading::segmenter() {
  // Both slots below are missing from files before version 4.
  if (v < 4) return true;
  if (!next_marker()) return fail("truncated");
  if (marker == kChmap && (d->character_map = take(rd.member(read_chmap))) == nullptr)
    return fail("character map");
  if (!next_marker()) return fail("truncated");
  if (v <= 5) {
    // Older files: a Japanese segmenter through its read slot alone.
    if (marker == kOldJapaneseSegmenter) {
      u_tokenizer_o* s = u_tokenizer_new_japanese();
      // The segmenter is made empty first and then fills itself from the stream, so the lambda has
      // to carry s.
      if (s == nullptr || rd.member([s](FILE* f) { return s->read(s, f); }) == nullptr) {
        // s is not yet part of d, so freeing d would not reach it and it must be released here.
        release_u_tokenizer_o(s);
        return fail("word segmenter");
      }
      d->utf8_tokenizer = take(s);
    }
  } else if (marker != MV_NONE) {
    // Any stored segmenter kind (the Chinese and Japanese ones and the
    // lattice kinds the build makes); another code is refused by the reader.
    const uint32_t kind = marker;
    if ((d->utf8_tokenizer = take(
             rd.member([kind](FILE* f) { return read_stored_u_tokenizer_o(f, kind); }))) == nullptr)
      return false;
  }
  return true;
}

// The tokenizer (version 6) and the regular-expression matchers (versions 7
// and 11), which hold no classifier.
bool tx_reading::tokenizer_and_expressions() {
  if (v >= 6) {
    if (!next_marker()) return fail("truncated");
    if (marker == kTokenizer && (d->tokenizer = take(rd.member(read_tokenizer_o))) == nullptr)
      return fail("tokenizer");
  }
  // Receives a classifier if one of the two slots holds one, as read_matcher_member accepts both
  // forms. It stays null for a valid file.
  classifier* unused = nullptr;
  if (v >= 7 && !read_matcher_member(&d->regex_fpat, &unused, true))
    return fail("regular-expression patterns");
  if (v >= 11 && !read_matcher_member(&d->iregex_fpat, &unused, true))
    return fail("folded regular-expression patterns");
  if (unused != nullptr) {
    // The classifier was not stored in d, so it has to be freed before the data is refused.
    free_classifier(unused, 0);
    return fail("regular-expression patterns");
  }
  return true;
}

}  // namespace

// Returns data owned by the caller, or null. The steps run in file order and each starts where the
// one before stopped, so none can be left out or moved.
tx_data* read_tx_data(FILE* stream) {
  reader rd(stream);
  uint32_t v = 0;
  // Versions 1 to 13 are accepted, a wider range than write_tx_data produces; the steps adapt to
  // v.
  if (!read_typed_header(rd.get(), TX_DATA_TYPE, 1, 13, &v)) return nullptr;
  // Owns the data until the release at the end, so each early return frees what was read so far.
  data_own d(new_tx_data());
  if (!d) return nullptr;
  tx_reading r(rd, v, d.get());
  if (!r.taggers() || !r.syntax_and_case() || !r.pattern_table() || !r.grammars() || !r.levels() ||
      !r.matchers() || !r.normalizers() || !r.segmenter() || !r.tokenizer_and_expressions())
    return nullptr;
  // Has to wait for the last step of the pattern table and levels, since it compares the arrays
  // with each other.
  if (!consistent(d.get())) return refuse("inconsistent pattern table");
  return d.release();
}

tx_data* load_tx_data(const char* path) {
  file_own f =
      open_typed_file(path, TX_DATA_TYPE, "%s: cannot open file\n", "%s: unknown file type (%u)\n");
  if (!f) return nullptr;
  // f closes the file on return, whether or not the data could be read.
  return read_tx_data(f.get());
}
