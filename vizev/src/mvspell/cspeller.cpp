/*
 * Builds, stores and queries a compound speller. A record comes either from parts handed in or
 * from a stream; both paths take references through the same helpers, and free_cspeller gives them
 * back. Correction tries a fixed series of repairs and stops at the first success, so the order of
 * the steps decides which repair wins. The splitters walk a packed automaton byte by byte, with a
 * state being an offset into the check array.
 */
#include "mvspell/cspeller.h"

#include <algorithm>
#include <cstring>

#include "mvfs/at_dir_13.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvspell/speller_core.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"

namespace {

constexpr uint32_t CSPELLER_VERSION = 2;
constexpr uint32_t APPLY_ACCEPTED = 5;

void take_dir(AT_DIR_13* d) {
  if (d != nullptr) ref_take_unowned(d->refcount, d->owner);
}
void take_fso(FSOBJECT* f) {
  if (f != nullptr) ref_take_unowned(f->refcount, f->owner);
}

// Returns nullptr_t so that a reader can end with "return refuse()"; the partly read record is
// released by its cspeller_own.
std::nullptr_t refuse() {
  P_THROWF(MV_ERROR, "Incorrect compound speller\n");
  return nullptr;
}

// Applies the insertion transducer to text followed by '#' and writes the
// repaired word to out. 1 on success.
int insert_by_transducer(std::string* out, const std::string& text, FSOBJECT* fso) {
  // The '#' gives the transducer a position after the last byte, so a character can also be
  // inserted at the end. For "ab" the input is "ab#", and the output "@s@" yields "asb".
  const std::string in = text + "#";
  std::unique_ptr<d_string, free_fn<free_d_string>> o(new_d_string(in.size() * 2 + 8));
  if (o == nullptr) return 0;
  if (apply_trans_to_string_fso(o.get(), in.c_str(), fso, 0, 1, nullptr) != APPLY_ACCEPTED)
    return 0;
  const char* symbols = get_d_string(o.get());
  // The loop below needs one symbol per input byte. Another length is refused before out is
  // cleared, so a failure leaves out as it was.
  if (length_d_string(o.get()) != in.size()) return 0;
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (symbols[i] != '@') out->push_back(symbols[i]);
    if (i < text.size()) out->push_back(text[i]);
  }
  return 1;
}

}  // namespace

cspeller* new_cspeller() { return static_cast<cspeller*>(mem_calloc(sizeof(cspeller))); }

cspeller* new_cspeller_from_parts(AT_DIR_13* words, FSOBJECT* fso, FSOBJECT* fso2,
                                  AT_DIR_13* heads) {
  cspeller* c = new_cspeller();
  // No reference has been taken at this point, so after a failed allocation the parts still belong
  // to the caller.
  if (c == nullptr) return nullptr;
  c->words = words;
  c->fso = fso;
  c->fso2 = fso2;
  c->heads = heads;
  take_dir(words);
  take_fso(fso);
  take_fso(fso2);
  take_dir(heads);
  return c;
}

void free_cspeller(cspeller* c, int32_t owner) {
  if (c == nullptr) return;
  // Counts 0 and 1 both mean the last holder. From 2 upwards a call with another owner changes
  // nothing.
  if (c->refcount >= 2) {
    if (owner == c->owner) --c->refcount;
    return;
  }
  if (c->words != nullptr) free_at_dir_13(c->words, 0);
  free_fso(c->fso);
  free_fso(c->fso2);
  if (c->heads != nullptr) free_at_dir_13(c->heads, 0);
  mem_free(c);
}

void free_cspeller_any(cspeller* c) { free_cspeller(c, 0); }

cspeller* read_cspeller(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != CSPELLER_TYPE) return nullptr;
  if (!sr_read_u32(&r, &version) || (version != 1 && version != 2)) return nullptr;
  // From here c owns the record, so each refusal below also releases the parts read so far.
  cspeller_own c(new_cspeller());
  if (c == nullptr) return nullptr;
  c->words = read_at_dir_13(stream);
  if (c->words == nullptr) return refuse();
  take_dir(c->words);
  c->fso = read_fsobject(stream);
  if (c->fso == nullptr) return refuse();
  take_fso(c->fso);
  if (c->fso->spaceDim == nullptr || c->fso->spaceDim(c->fso) != 2) return refuse();
  // Version 1 ends after the transducer. Its heads stays null, which turns off the splitting step
  // in correct_word_cspeller.
  if (version == 2) {
    stream_reader t = make_stream_reader(stream);
    uint32_t tag = 0;
    if (!sr_read_u32(&t, &tag)) return refuse();
    // The tag tells whether the optional part follows; a value that is neither the part's tag nor
    // the absent mark is refused.
    if (tag == FSO_CONTAINER_TAG) {
      c->fso2 = read_fsobject(stream);
      if (c->fso2 == nullptr) return refuse();
      take_fso(c->fso2);
    } else if (tag != SPELLER_ABSENT) {
      return refuse();
    }
    stream_reader u = make_stream_reader(stream);
    if (!sr_read_u32(&u, &tag)) return refuse();
    if (tag == SPELLER_FCHECK_TAG) {
      c->heads = read_at_dir_13(stream);
      if (c->heads == nullptr) return refuse();
      take_dir(c->heads);
    } else if (tag != SPELLER_ABSENT) {
      return refuse();
    }
  }
  return c.release();
}

cspeller* load_cspeller(const char* path) {
  file_own f =
      open_typed_file(path, CSPELLER_TYPE, "Unable to open %s.", "Incorrect file type in %s.");
  if (!f) return nullptr;
  cspeller* c = read_cspeller(f.get());
  // read_cspeller gives null without a message for some inputs; this makes each failed load report
  // the path.
  if (c == nullptr) P_THROWF(MV_ERROR, "Incorrect file type in %s.", path);
  return c;
}

int write_cspeller(FILE* stream, const cspeller* c) {
  write_u32(stream, CSPELLER_TYPE);
  write_u32(stream, CSPELLER_VERSION);
  // The order of the parts must match read_cspeller, which finds them by position.
  if (!write_at_dir_13(stream, c->words) || !c->fso->write(c->fso, stream)) return 0;
  if (c->fso2 != nullptr) {
    write_u32(stream, FSO_CONTAINER_TAG);
    if (!c->fso2->write(c->fso2, stream)) return 0;
  } else {
    write_u32(stream, SPELLER_ABSENT);
  }
  if (c->heads != nullptr) {
    write_u32(stream, SPELLER_FCHECK_TAG);
    if (!write_at_dir_13(stream, c->heads)) return 0;
  } else {
    write_u32(stream, SPELLER_ABSENT);
  }
  // The results of write_u32 are not looked at above, so a failure there shows up only in the
  // stream's error flag.
  return std::ferror(stream) ? 0 : 1;
}

int check_word_cspeller(const char* word, const cspeller* c) {
  return lookup_at_dir_13(word, c->words) != SPELLER_ABSENT ? 1 : 0;
}

int split_word_cspeller(std::string* out, const char* word, size_t length, const cspeller* c) {
  const AT_DIR_13* d = c->words;
  // A state b is read at b plus a byte value, so 256 slots must follow it. This test also keeps
  // size - 256 from wrapping below.
  if (d->size < 256) return 0;
  uint32_t b = 0;
  // At the top of each round b is the state after the first i bytes. With length 9 only i = 4 and
  // i = 5 can split, and the shortest fitting prefix wins. The rest is looked up as a
  // zero-terminated string, so word must end at length.
  for (size_t i = 0; i < length; ++i) {
    if (i >= 4 && i + 4 <= length && d->check[b + d->end] == d->end &&
        lookup_at_dir_13(word + i, d) != SPELLER_ABSENT) {
      out->assign(word, i);
      out->push_back(' ');
      out->append(word + i, length - i);
      return 1;
    }
    const auto x = static_cast<uint8_t>(word[i]);
    // The filler and end values are marks of the table itself, so a text byte equal to one must
    // not be followed as a transition.
    if (x == d->filler || x == d->end || d->check[b + x] != x) return 0;
    b = value_at_dir_13(d, b + x);
    if (b > d->size - 256) return 0;
  }
  return 0;
}

namespace {

// The state of d reached from the start by the bytes of word (from its
// first, or from its last byte backwards), calling at(i, state) after each
// byte with the number of bytes read; stops at the first byte with no
// transition.
template <class At>
void walk_at_dir_13(const AT_DIR_13* d, const char* word, size_t length, bool backwards, At at) {
  if (d == nullptr || d->size < 256) return;
  uint32_t b = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto x = static_cast<uint8_t>(word[backwards ? length - 1 - i : i]);
    if (x == d->filler || x == d->end || d->check[b + x] != x) return;
    b = value_at_dir_13(d, b + x);
    if (b > d->size - 256) return;
    if (!at(i + 1, d->check[b + d->end] == d->end)) return;
  }
}

}  // namespace

int split_word_reverse_cspeller(std::string* out, const char* word, size_t length,
                                const AT_DIR_13* words, const AT_DIR_13* reversed,
                                std::vector<uint32_t>* positions) {
  // Cleared first so that a caller can reuse one vector for many words.
  positions->clear();
  walk_at_dir_13(reversed, word, length, true, [&](size_t read, bool final) {
    if (final) positions->push_back(static_cast<uint32_t>(read));
    return true;
  });
  int found = 0;
  walk_at_dir_13(words, word, length, false, [&](size_t read, bool final) {
    const auto rest = static_cast<uint32_t>(length - read);
    // With length 10, a prefix of 4 splits only if positions holds 6. A rest of 0 is never in
    // positions, so the whole word is not taken as a split.
    if (read < 4 || !final ||
        std::find(positions->begin(), positions->end(), rest) == positions->end())
      return true;
    out->assign(word, read);
    out->push_back(' ');
    out->append(word + read, rest);
    found = 1;
    // Ends the walk, which makes the shortest fitting prefix win.
    return false;
  });
  return found;
}

int print_corrections_cspeller(FILE* out, FILE* in, const cspeller* c) {
  bool ok = true;
  auto put = [&](const std::string& s) {
    if (ok && std::fwrite(s.data(), 1, s.size(), out) != s.size()) ok = false;
  };
  std::string line;
  // The end of input is tested only after a line is handled, so a last line without a line feed
  // still counts.
  for (int ch = 0; ch != EOF;) {
    line.clear();
    while ((ch = std::fgetc(in)) != EOF && ch != '\n') line.push_back(static_cast<char>(ch));
    const size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    const std::string w = line.substr(b, line.find_last_not_of(" \t\r") - b + 1);
    if (check_word_cspeller(w.c_str(), c)) {
      put("IN: " + w + "\n");
      continue;
    }
    put("OUT: " + w + "\n");
    std::string correction;
    if (correct_word_cspeller(&correction, w.c_str(), c)) put("-> " + correction + ",");
    put("\n");
  }
  return ok && std::fflush(out) == 0 ? 1 : 0;
}

int correct_word_cspeller(std::string* out, const char* word, const cspeller* c) {
  const std::string w(word);
  const size_t n = w.size();
  if (n == 0) return 0;
  // Covers only the ASCII letters, where upper case lies 32 below: 'a' is 97 and 'A' is 65.
  if (w[0] >= 'a' && w[0] <= 'z') {
    std::string cap = w;
    cap[0] = static_cast<char>(cap[0] - 32);
    if (check_word_cspeller(cap.c_str(), c)) {
      *out = cap;
      return 1;
    }
  }
  if (insert_by_transducer(out, w, c->fso)) return 1;
  std::string shorter;
  // The leftmost deletion that gives a known word wins.
  for (size_t j = 0; j < n; ++j) {
    shorter = w;
    shorter.erase(j, 1);
    if (check_word_cspeller(shorter.c_str(), c)) {
      *out = shorter;
      return 1;
    }
  }
  // Only the presence of heads matters here; both halves are looked up in words.
  if (c->heads != nullptr && split_word_cspeller(out, w.c_str(), n, c)) return 1;
  // Two edits at once come last, after the cheaper repairs have failed; this may run the
  // transducer once per byte of the word.
  for (size_t j = 0; j < n; ++j) {
    shorter = w;
    shorter.erase(j, 1);
    if (insert_by_transducer(out, shorter, c->fso)) return 1;
  }
  return 0;
}
