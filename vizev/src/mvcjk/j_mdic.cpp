// The Japanese dictionary, the EUC tables and the plain Japanese segmenter.
#include "mvcjk/j_mdic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/c_mdic_index.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcjk/j_costs.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/classifier.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

// ---- EUC tables

euc_table* new_euc_table() { return static_cast<euc_table*>(mem_calloc(sizeof(euc_table))); }

// A table that is still counted is not freed: the call gives up one reference and leaves the
// memory alone. A holder therefore drops its own reference first and then calls this, as
// free_j_mdic does, so that the memory goes only when the count has reached zero.
void free_euc_table(euc_table* t) {
  if (t == nullptr) return;
  if (t->refcount != 0) {
    ref_drop(t->refcount);
    return;
  }
  mem_free(t);
}

euc_table* read_euc_table(FILE* stream) {
  // The stream holds a type word, a version word and then EUC_TABLE_SIZE rows of four 32-bit
  // words: EUC key, its value, Unicode key, its value. The two key columns are sorted
  // independently, so the two halves of a row do not belong together.
  stream_reader sr = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&sr, &type) || type != EUC_TABLE_TYPE) {
    P_THROWF(0, "Incorrect type (not an EUC_TABLE)\n");
    return nullptr;
  }
  if (!sr_read_u32(&sr, &version) || version != 1) return nullptr;
  // A row takes 16 bytes, four words of 4. Checking the count first refuses a short file before a
  // table is allocated.
  if (!sr_check_count(&sr, EUC_TABLE_SIZE, 16)) {
    P_THROWF(0, "Truncated EUC_TABLE\n");
    return nullptr;
  }
  // The guard frees the half-filled table on the error returns below; its count is still zero from
  // the zeroed allocation, so free_euc_table really frees it.
  std::unique_ptr<euc_table, void (*)(euc_table*)> t(new_euc_table(), free_euc_table);
  if (!t) return nullptr;
  for (uint32_t i = 0; i < EUC_TABLE_SIZE; ++i) {
    uint32_t w[4];
    if (!sr_read_u32_array(&sr, w, 4)) {
      P_THROWF(0, "Truncated EUC_TABLE\n");
      return nullptr;
    }
    // Entries are 16-bit and the keys ascend: anything else is damage.
    if ((w[0] | w[1] | w[2] | w[3]) > 0xFFFF ||
        (i > 0 && (w[0] < t->euc_keys[i - 1] || w[2] < t->uni_keys[i - 1]))) {
      P_THROWF(0, "Inconsistent EUC_TABLE entry %u\n", i);
      return nullptr;
    }
    t->euc_keys[i] = static_cast<uint16_t>(w[0]);
    t->euc_values[i] = static_cast<uint16_t>(w[1]);
    t->uni_keys[i] = static_cast<uint16_t>(w[2]);
    t->uni_values[i] = static_cast<uint16_t>(w[3]);
  }
  return t.release();
}

int write_euc_table(FILE* stream, const euc_table* t) {
  write_u32(stream, EUC_TABLE_TYPE);
  write_u32(stream, 1);
  for (uint32_t i = 0; i < EUC_TABLE_SIZE; ++i) {
    const uint32_t w[4] = {t->euc_keys[i], t->euc_values[i], t->uni_keys[i], t->uni_values[i]};
    write_u32_array(stream, w, 4);
  }
  return !std::ferror(stream);
}

euc_table* euc_table_from_text(FILE* stream) {
  euc_table* t = new_euc_table();
  if (t == nullptr) return nullptr;
  // Reads exactly four hexadecimal digits, with A to F in upper case: "2121" gives 0x2121.
  auto hex4 = [](const char* p) {
    int32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = p[k];
      const int32_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      v = v * 16 + d;
    }
    return v;
  };
  char line[200];
  uint32_t i = 0;
  while (i < EUC_TABLE_SIZE && std::fgets(line, sizeof line, stream) != nullptr) {
    if (std::strcmp(line, "EOF") == 0) break;
    // The code columns are characters 9 to 12 and 16 to 19, so a line needs at least 20 characters
    // before hex4 may read them. Shorter lines are skipped without using up a row.
    if (std::strlen(line) < 20) continue;
    // Adding 0x8080 sets the high bit of both bytes, which turns a JIS code into its EUC form:
    // 0x2121 becomes 0xA1A1.
    const auto euc = static_cast<uint16_t>((hex4(line + 9) + 0x8080) & 0xFFFF);
    const auto uni = static_cast<uint16_t>(hex4(line + 16) & 0xFFFF);
    t->euc_keys[i] = euc;
    t->euc_values[i] = uni;
    t->uni_keys[i] = uni;
    t->uni_values[i] = euc;
    ++i;
  }
  // Sorts one direction by key, carrying the values along. Rows the text did not fill are zero
  // pairs and move to the front. The sort is stable, so among equal keys the one that came first
  // in the text stays first, and that is the one search_table finds.
  auto sort_pairs = [](uint16_t* keys, uint16_t* values) {
    std::vector<std::pair<uint16_t, uint16_t>> rows(EUC_TABLE_SIZE);
    for (uint32_t k = 0; k < EUC_TABLE_SIZE; ++k) rows[k] = {keys[k], values[k]};
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (uint32_t k = 0; k < EUC_TABLE_SIZE; ++k)
      keys[k] = rows[k].first, values[k] = rows[k].second;
  };
  sort_pairs(t->euc_keys, t->euc_values);
  sort_pairs(t->uni_keys, t->uni_values);
  return t;
}

// Binary search over one sorted key column. A code without an entry comes back unchanged, so ASCII
// passes through when the table does not list it, and a caller cannot tell a missing code from one
// mapped to itself.
static uint32_t search_table(uint32_t code, const uint16_t* keys, const uint16_t* values) {
  const uint16_t* end = keys + EUC_TABLE_SIZE;
  const uint16_t* at = std::lower_bound(keys, end, code);
  if (at == end || *at != code) return code;
  return values[at - keys];
}
uint32_t euc_to_unicode(uint32_t code, const euc_table* t) {
  return search_table(code, t->euc_keys, t->euc_values);
}
uint32_t unicode_to_euc(uint32_t code, const euc_table* t) {
  return search_table(code, t->uni_keys, t->uni_values);
}

// Order 0 means the lead byte comes first in the text and goes into the high half of the code; any
// other order swaps the two. For n input bytes the output needs room for up to n + 2 units, since
// the terminator is written in the loop and once more after it.
void euc_bytes_to_utf16(uint16_t* out, const char* bytes, int order, const euc_table* t) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  uint32_t i = 0, o = 0;
  for (;;) {
    uint32_t code = b[i++];
    // A lead byte directly before the terminator is taken as a single-byte code. Without the
    // second test the terminator would be swallowed as a second byte and the loop would run past
    // the end of the text.
    if (code >= 0x80 && b[i] != 0) {
      const uint32_t second = b[i++];
      code = order == 0 ? (code << 8) | second : (second << 8) | code;
    }
    out[o++] = static_cast<uint16_t>(euc_to_unicode(code, t));
    if (code == 0) break;
  }
  out[o] = 0;
}

// A code below 256 becomes one byte, a larger one two, so n units need up to 2n + 1 bytes with the
// terminator. Order 0 writes the high byte first.
void utf16_to_euc_bytes(char* out, const uint16_t* units, int order, const euc_table* t) {
  uint32_t o = 0;
  for (uint32_t i = 0; units[i] != 0; ++i) {
    const uint32_t c = unicode_to_euc(units[i], t);
    if (c < 256) {
      out[o++] = static_cast<char>(c);
    } else {
      const auto hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      out[o++] = order == 0 ? hi : lo;
      out[o++] = order == 0 ? lo : hi;
    }
  }
  out[o] = 0;
}

uint32_t read_euc_char(FILE* stream, int order) {
  const int first = std::fgetc(stream);
  // 0xFFFF is the end-of-file value that copy_euc_file_to_utf16 stops on. A lead byte that is the
  // last byte of the stream is returned alone.
  if (first == EOF) return 0xFFFF;
  if (first < 128) return static_cast<uint32_t>(first);
  const int second = std::fgetc(stream);
  if (second == EOF) return static_cast<uint32_t>(first);
  return order == 0 ? static_cast<uint32_t>(first << 8 | second)
                    : static_cast<uint32_t>(second << 8 | first);
}

int write_euc_char(uint32_t code, FILE* stream, int order) {
  if (code < 256) return std::fputc(static_cast<int>(code), stream) != EOF ? 1 : 0;
  const int hi = static_cast<int>(code >> 8 & 0xFF), lo = static_cast<int>(code & 0xFF);
  // Both bytes are attempted before the results are combined, so a failure on the first does not
  // skip the second.
  const bool a = std::fputc(order == 0 ? hi : lo, stream) != EOF;
  const bool b = std::fputc(order == 0 ? lo : hi, stream) != EOF;
  return a && b ? 1 : 0;
}

int copy_euc_file_to_utf16(FILE* out, FILE* in, const euc_table* t) {
  // The output is big-endian without a byte order mark. In each step the write stands before "&&
  // ok", so copying goes on after a failed write while the failure is still remembered for the
  // result.
  bool ok = true;
  for (uint32_t c; (c = read_euc_char(in, 0)) != 0xFFFF;) {
    const uint32_t u = euc_to_unicode(c, t);
    ok = std::fputc(static_cast<int>(u >> 8 & 0xFF), out) != EOF && ok;
    ok = std::fputc(static_cast<int>(u & 0xFF), out) != EOF && ok;
  }
  return ok && std::ferror(out) == 0 ? 1 : 0;
}

int copy_utf16_file_to_euc(FILE* out, FILE* in, const euc_table* t) {
  bool little = false, first = true, ok = true;
  for (;;) {
    const int a = std::fgetc(in);
    if (a == EOF) break;
    const int b = std::fgetc(in);
    if (b == EOF) break;  // a lone last byte is no unit
    uint32_t unit = little ? static_cast<uint32_t>(b << 8 | a) : static_cast<uint32_t>(a << 8 | b);
    if (first) {
      first = false;
      // Units are read big-endian until a mark says otherwise. Only the very first unit can be a
      // mark: 0xFEFF confirms the order, 0xFFFE is the same mark with its bytes swapped and
      // switches to little-endian. Neither is copied to the output.
      if (unit == 0xFEFF) continue;
      if (unit == 0xFFFE) {
        little = true;
        continue;
      }
    }
    ok = write_euc_char(unicode_to_euc(unit, t), out, little ? 1 : 0) != 0 && ok;
  }
  return ok && std::ferror(out) == 0 ? 1 : 0;
}

bool is_blank_utf16(const uint16_t* units) {
  // Both 0 and 0xFFFF end the text, so an empty text counts as blank. 0x3000 is the ideographic
  // space.
  for (uint32_t i = 0; units[i] != 0 && units[i] != 0xFFFF; ++i)
    if (units[i] != '\t' && units[i] != '\n' && units[i] != '\r' && units[i] != ' ' &&
        units[i] != 0x3000)
      return false;
  return true;
}

// ---- the dictionary

j_mdic* j_mdic_alloc() { return static_cast<j_mdic*>(mem_calloc(sizeof(j_mdic))); }

// As with the tables, a counted dictionary only loses one reference here. The parts are released
// when the count is zero, and the code copes with a dictionary that was only partly built, which
// the builders rely on for their error returns.
void free_j_mdic(j_mdic* d) {
  if (d == nullptr) return;
  if (d->refcount != 0) {
    ref_drop(d->refcount);
    return;
  }
  // The loops that fill the array raise nb_strings after storing each string, so it covers exactly
  // the strings that exist when building stopped midway.
  if (d->strings != nullptr)
    for (uint32_t i = 0; i < d->nb_strings; ++i) free_d_ustring(d->strings[i]);
  mem_free(d->strings);
  if (d->words != nullptr) d->words->release(d->words, 0);
  if (d->euc != nullptr) {
    // make_j_mdic and make_j_mdic_with_costs count the dictionary as a holder of the table, while
    // read_j_mdic_body leaves a freshly read table at zero. Dropping only a positive count serves
    // both, and free_euc_table then frees the table unless somebody else still holds it.
    if (d->euc->refcount > 0) ref_drop(d->euc->refcount);
    free_euc_table(d->euc);
  }
  for (classifier_ref* r : {d->cost, d->class_classifier, d->third, d->fourth})
    if (r != nullptr) free_classifier_ref(r, r->owner);
  if (d->tokenizer != nullptr) free_tokenizer_o(d->tokenizer, 0);
  free_word_index(d->index);
  free_j_costs(d->costs);
  delete d->trie;
  mem_free(d);
}

void set_owner_j_mdic(j_mdic* d, int32_t owner) { d->owner = owner; }

namespace {

// Below, with the rendering.
void cut_item_pieces(j_costs* c, d_ustring* const* strings, uint32_t n);

struct j_mdic_del {
  void operator()(j_mdic* d) const {
    // Clearing the count makes free_j_mdic release the parts instead of merely dropping a
    // reference.
    d->refcount = 0;
    free_j_mdic(d);
  }
};
using j_mdic_own = std::unique_ptr<j_mdic, j_mdic_del>;

// Reports the reason and yields null, so a reader can write "return refuse(...)". The functions
// returning bool use it with the comma operator and false.
j_mdic* refuse(const char* what) {
  P_THROWF(0, "Incorrect J_MDIC: %s\n", what);
  return nullptr;
}

// A classifier slot: 298374 + classifier, or 100000000.
bool read_slot(FILE* stream, classifier_ref** out) {
  // An absent classifier is a success that leaves *out as it was, which is null in a newly
  // allocated dictionary. False means damage or a classifier that could not be read.
  stream_reader sr = make_stream_reader(stream);
  uint32_t marker;
  if (!sr_read_u32(&sr, &marker)) return refuse("truncated classifier slot"), false;
  if (marker == C_MDIC_ABSENT) return true;
  if (marker != CLASSIFIER_REF_MARKER) return refuse("unknown classifier slot marker"), false;
  *out = read_classifier_ref(stream);
  return *out != nullptr;
}

void write_slot(FILE* stream, const classifier_ref* r) {
  if (r == nullptr) {
    write_u32(stream, C_MDIC_ABSENT);
    return;
  }
  write_u32(stream, CLASSIFIER_REF_MARKER);
  write_classifier_ref(stream, r);
}

// Every final value designates the first entry of a word.
bool values_fit_entries(const j_trie* t, const j_costs* c) {
  const auto n = static_cast<uint32_t>(c->entries.size());
  // The last entry must close a word, otherwise a walk over the entries of the last word would
  // find no end mark.
  if (n == 0 || (c->entries[n - 1].item & J_ENTRY_LAST) == 0) return false;
  // Cell 0 is a filler, so records start at cell 1. Each begins with its final value and its
  // number of arcs, and the arc count gives the distance to the next record.
  for (size_t at = 1; at < t->cells.size(); at += j_trie::record_size(t->cells[at + 1])) {
    const uint32_t v = t->cells[at];
    if (v == 0) continue;
    // A final value is the entry index plus 2, with 0 for a state that ends no word. Value 5 means
    // entry 3, and entry 2 must then carry J_ENTRY_LAST, or the value would point into the middle
    // of another word's list. Value 2 is entry 0 and has no predecessor to check.
    if (v < 2 || v - 2 >= n) return false;
    if (v > 2 && (c->entries[v - 3].item & J_ENTRY_LAST) == 0) return false;
  }
  return true;
}

}  // namespace

namespace {

// Everything after the version word.
j_mdic* read_j_mdic_body(FILE* stream, uint32_t version) {
  // The parts come in a fixed order: EUC tables, marker, automaton or trie, strings, then from
  // version 2 two classifier slots, from version 3 two more and a tokenizer, and in version 4 the
  // costs. Any early return lets the guard free what has been read so far.
  j_mdic_own d(j_mdic_alloc());
  if (!d) return nullptr;
  d->euc = read_euc_table(stream);
  if (d->euc == nullptr) return refuse("no EUC tables");
  stream_reader sr = make_stream_reader(stream);
  uint32_t marker = 0;
  if (!sr_read_u32(&sr, &marker) ||
      marker != (version == 4 ? J_MDIC_INDEX_MARKER : J_MDIC_AUTOMATON_MARKER)) {
    // A dictionary without its automaton is of no use: it is not returned.
    P_THROWF(0, "This version %u J_MDIC does not contain a dictionary FSOBJECT\n", version);
    return nullptr;
  }
  if (version == 4) {
    d->trie = read_j_trie(stream);
    if (d->trie == nullptr) return nullptr;
  } else {
    d->words = read_fsobject(stream);
    if (d->words == nullptr) return nullptr;
    // Counts the dictionary as a holder of the automaton; free_j_mdic gives it back through
    // release.
    ref_take(d->words->refcount);
  }
  // The reader is made anew after another function has read from the same stream, here and before
  // the tokenizer marker.
  sr = make_stream_reader(stream);
  uint32_t n;
  if (!sr_read_u32(&sr, &n)) return refuse("no string count");
  // A string takes at least 2 bytes in version 1, its line end, and 4 bytes later, its length
  // word. A damaged count is thus refused before it can ask for a huge array.
  if (!sr_check_count(&sr, n, version == 1 ? 2 : 4)) return refuse("string count beyond the data");
  // The 64-bit 1 keeps n + 1 from wrapping, and the extra slot means that an empty dictionary
  // still gets an array that is not null.
  d->strings = static_cast<d_ustring**>(mem_calloc(sizeof(d_ustring*) * (n + 1ull)));
  if (d->strings == nullptr) return nullptr;
  std::vector<uint16_t> units;
  // Version 1 strings are lines of UTF-16, big-endian at first. The flag lives outside the loop
  // because a swapped mark changes the order for all the strings that follow, not just the current
  // one.
  bool little = false;
  for (uint32_t i = 0; i < n; ++i) {
    units.clear();
    if (version == 1) {
      bool started = false;
      for (;;) {
        uint8_t b[2];
        if (!sr_read_bytes(&sr, b, 2)) break;
        auto u = static_cast<uint16_t>(little ? b[0] | (b[1] << 8) : (b[0] << 8) | b[1]);
        if (u == 0xFFFE) {
          little = !little;
          continue;
        }
        if (u == 0xFEFF) continue;
        // Line feeds before the first unit of a string are skipped. This makes CR LF work as one
        // line end: in "A", CR, LF, "B" the CR ends the first string and the LF is dropped at the
        // start of the second. Blank lines made of LF alone therefore produce no strings. When the
        // data runs out, the string ends with what it has.
        if (u == 0x000A && !started) continue;
        if (u == 0x000A || u == 0x000D) break;
        started = true;
        units.push_back(u);
      }
    } else {
      uint32_t len;
      if (!sr_read_u32(&sr, &len) || !sr_check_count(&sr, len, 2))
        return refuse("bad string length");
      units.resize(len);
      if (!sr_read_u16_array(&sr, units.data(), len)) return refuse("truncated string");
    }
    d_ustring* s = new_d_ustring(static_cast<uint32_t>(units.size()) + 1);
    if (s == nullptr) return nullptr;
    set_units_d_ustring(s, units.data(), static_cast<uint32_t>(units.size()));
    d->strings[i] = s;
    // Raised only once the string is in place, so that an error further on frees exactly the
    // strings made.
    d->nb_strings = i + 1;
  }
  if (version >= 2) {
    if (!read_slot(stream, &d->cost) || !read_slot(stream, &d->class_classifier)) return nullptr;
  }
  if (version >= 3) {
    if (!read_slot(stream, &d->third) || !read_slot(stream, &d->fourth)) return nullptr;
    sr = make_stream_reader(stream);
    if (!sr_read_u32(&sr, &marker)) return refuse("truncated tokenizer slot");
    if (marker == TOKENIZER_O_FILE_TYPE) {
      d->tokenizer = read_tokenizer_o(stream);
      if (d->tokenizer == nullptr) return nullptr;
      // The reference taken here belongs to the dictionary, which gives the tokenizer up in
      // free_j_mdic.
      incref_tokenizer_o(d->tokenizer);
    } else if (marker != C_MDIC_ABSENT) {
      return refuse("unknown tokenizer slot marker");
    }
  }
  if (version == 4) {
    d->costs = read_j_costs(stream, d->nb_strings);
    if (d->costs == nullptr) return nullptr;
    // The pieces are cut from the strings, so this has to follow the string loop. The check after
    // it needs both the trie and the entries, hence its place at the end. A version 4 dictionary
    // has neither words nor index; its walks use the trie.
    cut_item_pieces(d->costs, d->strings, d->nb_strings);
    if (!values_fit_entries(d->trie, d->costs)) return refuse("word values beyond the entries");
    return d.release();
  }
  // Without costs the final values refer to strings, so the index is built with the number of
  // strings. make_j_mdic_with_costs passes the number of entries instead, because there the values
  // refer to entries.
  d->index = build_word_index(d->words, d->nb_strings, "j_mdic");
  if (d->index == nullptr) return nullptr;
  return d.release();
}

}  // namespace

j_mdic* read_j_mdic(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t word;
  if (!sr_read_u32(&sr, &word)) return refuse("no version");
  uint32_t version = word;
  // A first word up to 99 is taken as the version itself. A larger one must be the type code, and
  // the version follows it. Both forms are needed, since write_j_mdic writes the type code and
  // load_j_mdic may already have read it.
  if (word > 99) {
    if (word != U_TKZ_JAPANESE) {
      P_THROWF(0, "Incorrect file type (%d)\n", static_cast<int32_t>(word));
      return nullptr;
    }
    if (!sr_read_u32(&sr, &version)) return refuse("no version");
  }
  if (version < 1 || version > 4) {
    P_THROWF(0, "Unknown version (%d)\n", static_cast<int32_t>(version));
    return nullptr;
  }
  return read_j_mdic_body(stream, version);
}

// Reads the form that starts directly with the version word and accepts version 1 only, that is,
// strings stored as lines and no classifier, tokenizer or cost parts.
j_mdic* read_j_mdic_new(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t version;
  if (!sr_read_u32(&sr, &version)) return refuse("no version");
  if (version != 1) {
    P_THROWF(0, "Unknown version (%d)\n", static_cast<int32_t>(version));
    return nullptr;
  }
  return read_j_mdic_body(stream, version);
}

int write_j_mdic(FILE* stream, const j_mdic* d) {
  write_u32(stream, U_TKZ_JAPANESE);
  // The version depends on what the dictionary holds, not on what it was read from: one read as
  // version 1 or 2 is written as version 3, with its empty slots marked absent. The order of the
  // writes below must stay that of read_j_mdic_body.
  write_u32(stream, d->costs != nullptr ? 4 : 3);
  // A missing table, automaton or trie gives 0 after the header has already been written, so on
  // failure the stream holds an incomplete dictionary.
  if (d->euc == nullptr || !write_euc_table(stream, d->euc)) return 0;
  if (d->costs != nullptr) {
    write_u32(stream, J_MDIC_INDEX_MARKER);
    if (d->trie == nullptr || !write_j_trie(stream, d->trie)) return 0;
  } else {
    write_u32(stream, J_MDIC_AUTOMATON_MARKER);
    if (d->words == nullptr || !d->words->write(d->words, stream)) return 0;
  }
  write_u32(stream, d->nb_strings);
  for (uint32_t i = 0; i < d->nb_strings; ++i) {
    const uint32_t len = length_d_ustring(d->strings[i]);
    write_u32(stream, len);
    const uint16_t* s = get_d_ustring(d->strings[i]);
    for (uint32_t k = 0; k < len; ++k) write_u16(stream, s[k]);
  }
  for (const classifier_ref* r : {d->cost, d->class_classifier, d->third, d->fourth})
    write_slot(stream, r);
  if (d->tokenizer == nullptr) {
    write_u32(stream, C_MDIC_ABSENT);
  } else {
    write_u32(stream, TOKENIZER_O_FILE_TYPE);
    if (!d->tokenizer->write(d->tokenizer, stream)) return 0;
  }
  if (d->costs != nullptr && !write_j_costs(stream, d->costs)) return 0;
  return !std::ferror(stream);
}

j_mdic* load_j_mdic(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(0, "Unable to open %s.", path);
    return nullptr;
  }
  // The first word is read but not compared; the second must be the Japanese type code. This fits
  // japanese_write, which puts the segmenter's type before the one that write_j_mdic writes. The
  // rest then starts at the version word, which read_j_mdic accepts.
  stream_reader sr = make_stream_reader(f.get());
  uint32_t first = 0, second = 0;
  if (!sr_read_u32(&sr, &first) || !sr_read_u32(&sr, &second) || second != U_TKZ_JAPANESE) {
    P_THROWF(0, "Incorrect file type in %s.", path);
    return nullptr;
  }
  return read_j_mdic(f.get());
}

// Copies the strings, so the array stays the caller's, but shares the automaton and the table by
// taking a reference to each. The automaton must not be null; the table may be. On failure after
// the allocation the guard gives these references back.
j_mdic* make_j_mdic(FSOBJECT* automaton, d_ustring* const* strings, uint32_t n, euc_table* euc) {
  j_mdic_own d(j_mdic_alloc());
  if (!d) return nullptr;
  d->words = automaton;
  ref_take(automaton->refcount);
  d->euc = euc;
  if (euc != nullptr) ref_take(euc->refcount);
  d->strings = static_cast<d_ustring**>(mem_calloc(sizeof(d_ustring*) * (n + 1ull)));
  if (d->strings == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    d->strings[i] = new_d_ustring(length_d_ustring(strings[i]) + 1);
    if (d->strings[i] == nullptr) return nullptr;
    set_units_d_ustring(d->strings[i], get_d_ustring(strings[i]), length_d_ustring(strings[i]));
    d->nb_strings = i + 1;
  }
  d->index = build_word_index(automaton, n, "j_mdic");
  if (d->index == nullptr) return nullptr;
  return d.release();
}

j_mdic* make_j_mdic_with_costs(FSOBJECT* automaton, d_ustring* const* strings, uint32_t n,
                               euc_table* euc, j_costs* costs) {
  // The costs belong to this function from the first line, so they are freed on every failure and
  // the caller must not free them after the call. The dictionary gets them only at the end.
  std::unique_ptr<j_costs> owned(costs);
  j_mdic_own d(j_mdic_alloc());
  if (!d) return nullptr;
  d->euc = euc;
  if (euc != nullptr) ref_take(euc->refcount);
  d->strings = static_cast<d_ustring**>(mem_calloc(sizeof(d_ustring*) * (n + 1ull)));
  if (d->strings == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    d->strings[i] = new_d_ustring(length_d_ustring(strings[i]) + 1);
    if (d->strings[i] == nullptr) return nullptr;
    set_units_d_ustring(d->strings[i], get_d_ustring(strings[i]), length_d_ustring(strings[i]));
    d->nb_strings = i + 1;
  }
  // The walks' trie from the automaton's index.
  std::unique_ptr<c_mdic_index, void (*)(c_mdic_index*)> ix(
      build_word_index(automaton, static_cast<uint32_t>(costs->entries.size()), "j_mdic"),
      free_word_index);
  if (!ix) return nullptr;
  d->trie = new (std::nothrow) j_trie();
  if (d->trie == nullptr) return nullptr;
  // Records in breadth-first order: the states a walk reaches first (one
  // and two units from the start), which every walk reads, lie together.
  const auto states = static_cast<uint32_t>(ix->types.size());
  std::vector<uint32_t> order;
  // A state's slot is 0 while it is unseen, 1 once it is queued, and its record's cell number
  // after it has been taken from the queue. All queued states are taken, so the marks are gone
  // before the records are written. A state reached by several arcs is queued once and its record
  // is shared.
  std::vector<uint32_t> cell_of(states, 0);
  order.reserve(states);
  order.push_back(0);
  cell_of[0] = 1;
  // Numbering begins at cell 1 because 0 as a target means that there is no arc. walk_step depends
  // on this.
  uint64_t cells = 1;
  for (size_t q = 0; q < order.size(); ++q) {
    const uint32_t st = order[q];
    // The sum is kept in 64 bits and may exceed this cast; the check after the loop refuses the
    // dictionary before any of these numbers is used.
    cell_of[st] = static_cast<uint32_t>(cells);
    cells += j_trie::record_size(ix->first[st + 1] - ix->first[st]);
    for (uint32_t k = ix->first[st]; k < ix->first[st + 1]; ++k) {
      const uint32_t t = ix->targets[k];
      // The start is state 0 for the walks but has its record at cell 1, so it must not be the
      // target of an arc.
      if (t == 0) return refuse("an arc back to the start");
      if (cell_of[t] == 0) {
        cell_of[t] = 1;  // queued
        order.push_back(t);
      }
    }
  }
  if (cells > 0xFFFFFFFFull) return refuse("too many words");
  std::vector<uint32_t>& out = d->trie->cells;
  out.reserve(cells);
  out.push_back(0);
  for (const uint32_t st : order) {
    const uint32_t from = ix->first[st], k = ix->first[st + 1] - from;
    // A record is the final value, the number of arcs, the labels packed two to a cell with the
    // even one in the low half, and the targets. Three arcs take 1 + 1 + 2 + 3 = 7 cells, so if
    // the start has three arcs the next record begins at cell 8. The size must agree with
    // j_trie::record_size, from which the cell numbers were computed.
    out.push_back(ix->types[st]);
    out.push_back(k);
    for (uint32_t i = 0; i < k; i += 2)
      out.push_back(ix->labels[from + i] |
                    (i + 1 < k ? static_cast<uint32_t>(ix->labels[from + i + 1]) << 16 : 0u));
    for (uint32_t i = 0; i < k; ++i) out.push_back(cell_of[ix->targets[from + i]]);
  }
  // The arcs of the start are spread over a table with a place for every 16-bit unit, 0 where no
  // word begins with it. With three arcs the labels fill start[2] and start[3], and the targets
  // begin at start[2 + 2].
  d->trie->root.assign(0x10000, 0);
  const uint32_t* start = out.data() + 1;
  for (uint32_t i = 0; i < start[1]; ++i)
    d->trie->root[j_trie::label(start, i)] = start[2 + (start[1] + 1) / 2 + i];
  if (!values_fit_entries(d->trie, costs)) return refuse("word values beyond the entries");
  // Both lists hold numbers that are later used as indexes: the item into the strings, left and
  // right into the connection table. The end mark shares a field with the item and has to be
  // masked off before comparing.
  for (const std::vector<j_entry>* list : {&costs->entries, &costs->unknown})
    for (const j_entry& e : *list)
      if ((e.item & ~J_ENTRY_LAST) >= n || e.left >= costs->after_size ||
          e.right >= costs->before_size)
        return refuse("entries beyond the strings or the connection table");
  if (costs->unit_class.empty()) expand_j_char_ranges(costs);
  cut_item_pieces(costs, d->strings, d->nb_strings);
  // Handing over is the last step, as nothing after it can fail. Until then the costs have a
  // single owner and cannot be freed twice.
  d->costs = owned.release();
  return d.release();
}

namespace {

// A step of the word automaton (C_MDIC_ABSENT when none) and a state's
// final value, through the trie of a dictionary with costs or the index.
uint32_t walk_step(const j_mdic* d, uint32_t state, uint32_t unit) {
  // The state numbers are cells of the trie in one case and states of the index in the other, with
  // 0 as the start in both. A state is thus only good for the dictionary it came from. The trie's
  // 0 for a missing arc is translated so that callers test a single value.
  if (d->trie != nullptr) {
    const uint32_t t = d->trie->step(state, unit);
    return t == 0 ? C_MDIC_ABSENT : t;
  }
  return d->index->step(state, unit);
}
uint32_t walk_value(const j_mdic* d, uint32_t state) {
  return d->trie != nullptr ? d->trie->value(state) : d->index->types[state];
}

}  // namespace

uint32_t j_mdic_word_value(const uint16_t* word, uint32_t n, const j_mdic* d) {
  uint32_t state = 0;
  for (uint32_t i = 0; i < n; ++i) {
    state = walk_step(d, state, word[i]);
    if (state == C_MDIC_ABSENT) return 0;
  }
  // The result is 0 for a word that is not there, for a mere beginning of longer words and for the
  // empty word. The last is decided here, since the start state is not a record to be asked for
  // its value.
  return n == 0 ? 0 : walk_value(d, state);
}

uint32_t prefix_matches_j_mdic(d_int* lengths, const uint16_t* text, const j_mdic* d,
                               d_int* values) {
  // Finds all the words that begin at text[0], shortest first, in a single walk. If the text
  // starts with abc and both a and abc are words, lengths gets 1 and 3 and the result is 2. The
  // walk stops at the end of the text or at the first unit no word continues with.
  uint32_t count = 0, state = 0;
  for (uint32_t l = 0; text[l] != 0; ++l) {
    state = walk_step(d, state, text[l]);
    if (state == C_MDIC_ABSENT) break;
    if (walk_value(d, state) != 0) {
      set_d_int(lengths, count, static_cast<int32_t>(l + 1));
      set_d_int(values, count, static_cast<int32_t>(walk_value(d, state)));
      ++count;
    }
  }
  return count;
}

int print_j_mdic_automaton(FILE* stream, FSOBJECT* f) {
  fso_trans_guard buf(f);
  if (buf.get() == nullptr) return 0;
  bool ok = true;
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    // A line shows the state number and its type, then the label in hexadecimal and the target of
    // each arc. As in the copy functions, a failed write is remembered while the output goes on.
    ok = std::fprintf(stream, "[%d,%d]:", static_cast<int32_t>(s),
                      static_cast<int32_t>(f->stateType(f, s))) >= 0 &&
         ok;
    for (void* t = f->firstTransX(f, buf.get(), s); t != nullptr; t = f->nextTransX(f, buf.get()))
      ok = std::fprintf(stream, "- %x -> %d,", f->labelX(f, buf.get(), 0),
                        static_cast<int32_t>(f->arrStateX(f, buf.get()))) >= 0 &&
           ok;
    ok = std::fputc('\n', stream) != EOF && ok;
  }
  return ok && std::ferror(stream) == 0 ? 1 : 0;
}

uint32_t prefix_matches_by_scan(d_int* lengths, const uint16_t* text, const j_mdic* d,
                                d_int* values) {
  // A dictionary with costs has no automaton to scan, so it reports no matches here;
  // prefix_matches_j_mdic handles both kinds.
  if (d->words == nullptr) return 0;
  return prefix_matches_by_scan_fso(lengths, text, d->words, values);
}

uint32_t longest_match_j_mdic(const uint16_t* text, const j_mdic* d, uint32_t* value_out) {
  // The walk goes on past a match, because a longer word may follow, and each later match replaces
  // the earlier one. Without a match the result is 0 and *value_out is left untouched, so callers
  // set it to 0 beforehand.
  uint32_t best = 0, state = 0;
  for (uint32_t l = 0; text[l] != 0; ++l) {
    state = walk_step(d, state, text[l]);
    if (state == C_MDIC_ABSENT) break;
    if (walk_value(d, state) != 0) {
      best = l + 1;
      if (value_out != nullptr) *value_out = walk_value(d, state);
    }
  }
  return best;
}

namespace {

// Appends the rendering of analysis string a (len units) for a surface of
// n units, items joined by `joiner`; its number of items.
uint32_t render_items(d_ustring* out, const uint16_t* surface, uint32_t n, const uint16_t* a,
                      uint32_t len, uint16_t joiner) {
  // Appends m units at once (the string stays 0-terminated).
  auto append = [out](const uint16_t* p, uint32_t m) {
    if (m == 0 || !reserve_more_d_ustring(out, m + 1)) return;
    std::memcpy(out->buf + out->length, p, sizeof(uint16_t) * m);
    out->length += m;
    out->buf[out->length] = 0;
  };
  // An analysis string is a list of items up to a line feed or its end, separated by commas. An
  // item is an optional digit, the number of units to cut from the end of the surface, followed by
  // the text to add. For the surface ABCD, "1xy,2z" gives ABCxy and ABz, so 2 items.
  uint32_t i = 0, strip = 0, items = 0;
  while (i < len && a[i] != '\n') {
    if (a[i] == ',') ++i;
    uint32_t digits = 0, value = 0;
    while (i < len && a[i] >= '0' && a[i] <= '9') value = a[i++] - '0', ++digits;
    // Only a single digit sets the cut. An item without one, or with several digits, keeps the cut
    // of the item before it, which is why strip is declared outside the loop.
    if (digits == 1) strip = value;
    // A cut as long as the surface or longer leaves nothing of it; the test also keeps the
    // unsigned subtraction from wrapping.
    if (strip < n) append(surface, n - strip);
    const uint32_t from = i;
    while (i < len && a[i] != ',' && a[i] != '\n') ++i;
    append(a + from, i - from);
    ++items;
    if (i < len && a[i] == ',') append(&joiner, 1);
  }
  return items;
}

// The pieces of every analysis string, cut as render_items reads them.
void cut_item_pieces(j_costs* c, d_ustring* const* strings, uint32_t n) {
  // The pieces of string s run from item_first[s] up to item_first[s + 1], so the table starts
  // with a 0 and ends up with n + 1 values. The units of all the pieces lie in one shared array.
  // "1xy,2z" as the first string gives {1, 0, 2, 1} and {2, 2, 1, 0}: cut, offset, length, and
  // whether a comma follows.
  c->item_first.assign(1, 0);
  c->item_pieces.clear();
  c->item_units.clear();
  for (uint32_t s = 0; s < n; ++s) {
    const uint16_t* a = get_d_ustring(strings[s]);
    const uint32_t len = length_d_ustring(strings[s]);
    // The cut starts again at 0 for every string but carries over between its items. This loop
    // must keep reading exactly like the one in render_items, or the two ways of rendering would
    // give different texts.
    uint32_t i = 0, strip = 0;
    while (i < len && a[i] != '\n') {
      if (a[i] == ',') ++i;
      uint32_t digits = 0, value = 0;
      while (i < len && a[i] >= '0' && a[i] <= '9') value = a[i++] - '0', ++digits;
      if (digits == 1) strip = value;
      const uint32_t from = i;
      while (i < len && a[i] != ',' && a[i] != '\n') ++i;
      const auto at = static_cast<uint32_t>(c->item_units.size());
      c->item_units.insert(c->item_units.end(), a + from, a + i);
      c->item_pieces.push_back({strip, at, i - from, i < len && a[i] == ',' ? 1u : 0u});
    }
    c->item_first.push_back(static_cast<uint32_t>(c->item_pieces.size()));
  }
}

// Appends the rendering of analysis string s from its pieces (as
// render_items); its number of items.
uint32_t render_pieces(d_ustring* out, const uint16_t* surface, uint32_t n, uint32_t s,
                       const j_costs& c, uint16_t joiner) {
  const j_costs::item_piece* first = c.item_pieces.data() + c.item_first[s];
  const j_costs::item_piece* last = c.item_pieces.data() + c.item_first[s + 1];
  // The length is added up first so that the string grows once and the copying needs no further
  // checks. For ABCD and "1xy,2z" it is (3 + 2 + 1) + (2 + 1 + 0) = 9 units. The sum and the copy
  // loop must count the same parts. If there is no room, nothing is appended and the result is 0.
  size_t total = 0;
  for (const j_costs::item_piece* p = first; p != last; ++p)
    total += (p->strip < n ? n - p->strip : 0) + p->length + p->joined;
  if (total != 0) {
    if (!reserve_more_d_ustring(out, static_cast<uint32_t>(total + 1))) return 0;
    uint16_t* to = out->buf + out->length;
    for (const j_costs::item_piece* p = first; p != last; ++p) {
      if (p->strip < n) {
        std::memcpy(to, surface, sizeof(uint16_t) * (n - p->strip));
        to += n - p->strip;
      }
      std::memcpy(to, c.item_units.data() + p->from, sizeof(uint16_t) * p->length);
      to += p->length;
      if (p->joined != 0) *to++ = joiner;
    }
    out->length += static_cast<uint32_t>(total);
    out->buf[out->length] = 0;
  }
  return static_cast<uint32_t>(last - first);
}

// Analysis string s of a dictionary with costs.
uint32_t render_item(d_ustring* out, const uint16_t* surface, uint32_t n, uint32_t s,
                     const j_mdic* d, uint16_t joiner) {
  // The cut pieces are used only if their table matches the number of strings; otherwise the
  // string is parsed on the spot with the same outcome.
  if (d->costs->item_first.size() == d->nb_strings + 1ull)
    return render_pieces(out, surface, n, s, *d->costs, joiner);
  return render_items(out, surface, n, get_d_ustring(d->strings[s]),
                      length_d_ustring(d->strings[s]), joiner);
}

// With costs: the item of entry e, or of each entry of the word whose
// first entry is e (each item once).
uint32_t render_entries(d_ustring* out, const uint16_t* surface, uint32_t n, uint32_t e,
                        bool whole_word, const j_mdic* d, uint16_t joiner) {
  const std::vector<j_entry>& entries = d->costs->entries;
  uint32_t items = 0;
  for (uint32_t i = e; i < entries.size(); ++i) {
    const uint32_t item = entries[i].item & ~J_ENTRY_LAST;
    bool seen = false;
    // Entries of one word may share an item and differ in their costs or connections. Looking back
    // as far as the first entry of the word prints such an item once.
    for (uint32_t k = e; k < i && !seen; ++k) seen = (entries[k].item & ~J_ENTRY_LAST) == item;
    if (!seen) {
      if (items > 0) add_char_d_ustring(out, joiner);
      items += render_item(out, surface, n, item, d, joiner);
    }
    // The end mark closes the word's list. With whole_word false the loop ends after entry e,
    // whether it is marked or not.
    if (!whole_word || (entries[i].item & J_ENTRY_LAST) != 0) break;
  }
  return items;
}

}  // namespace

uint32_t render_j_analysis(d_ustring* out, const uint16_t* surface, uint32_t n, uint32_t v,
                           const j_mdic* d, uint16_t joiner) {
  clear_d_ustring(out);
  if (d->costs != nullptr) {
    // With costs there are two kinds of value. With J_TAG_ENTRY set, the other bits are an entry
    // index and only that entry is rendered; otherwise the value is a word's first entry plus 2
    // and all its items are rendered. Value 7 therefore covers the word that starts at entry 5.
    if ((v & J_TAG_ENTRY) != 0 && (v & ~J_TAG_ENTRY) < d->costs->entries.size()) {
      const uint32_t item = d->costs->entries[v & ~J_TAG_ENTRY].item & ~J_ENTRY_LAST;
      return render_item(out, surface, n, item, d, joiner);
    }
    if (v < 2 || v - 2 >= d->costs->entries.size()) return 0;
    return render_entries(out, surface, n, v - 2, true, d, joiner);
  }
  // Without costs the value is a string number plus 2. Values 0 and 1 name no string and have to
  // be refused before the subtraction, which would wrap. The output has been cleared by then, so
  // it is empty when the result is 0.
  if (v < 2 || v - 2 >= d->nb_strings) return 0;
  return render_items(out, surface, n, get_d_ustring(d->strings[v - 2]),
                      length_d_ustring(d->strings[v - 2]), joiner);
}

uint32_t word_analysis_text(d_ustring* out, const uint16_t* word, const j_mdic* d) {
  uint32_t n = 0;
  while (word[n] != 0) ++n;
  const uint32_t v = j_mdic_word_value(word, n, d);
  // For an unknown word the output keeps its earlier content; render_j_analysis, which clears it,
  // is not reached.
  if (v == 0) return 0;
  return render_j_analysis(out, word, n, v, d, ',');
}

void value_analysis_text(d_ustring* out, const uint16_t* surface, uint32_t n, uint32_t value,
                         const j_mdic* d) {
  // The fixed tags are values for tokens found without the dictionary. They are handled before
  // render_j_analysis, which would read them as word or entry numbers.
  switch (value) {
    case 0:
      set_ascii_d_ustring(out, "UNKN");
      return;
    case J_TAG_ASCII:
    case J_TAG_FULLWIDTH_LATIN:
      set_ascii_d_ustring(out, "ASCII");
      return;
    case J_TAG_KATAKANA:
      set_ascii_d_ustring(out, "KATAKANA");
      return;
    case J_TAG_HIRAGANA:
      set_ascii_d_ustring(out, "HIRAGANA");
      return;
    case J_TAG_UNKNOWN:
      set_ascii_d_ustring(out, "UNKNOWN");
      return;
    case J_TAG_NUMBER:
      set_ascii_d_ustring(out, "NUM");
      return;
    default:
      render_j_analysis(out, surface, n, value, d, ',');
  }
}

// ---- character classes

int is_ascii_digit_unit(uint32_t u) { return u >= '0' && u <= '9'; }
int is_fullwidth_latin_letter(uint32_t u) {
  return (u >= 0xFF21 && u <= 0xFF3A) || (u >= 0xFF41 && u <= 0xFF5A);
}
int is_fullwidth_open_paren(uint32_t u) { return u == 0xFF08; }
// Covers the fullwidth digits and the listed kanji numerals. ASCII digits are not included, so the
// callers below test for them separately.
int is_number_char(uint32_t u) {
  static constexpr uint16_t kanji[] = {0x3007, 0x4E00, 0x4E03, 0x4E07, 0x4E09, 0x4E5D,
                                       0x4E8C, 0x4E94, 0x5104, 0x5146, 0x516B, 0x516D,
                                       0x5341, 0x5343, 0x56DB, 0x767E, 0x96F6};
  if (u >= 0xFF10 && u <= 0xFF19) return 1;
  for (uint16_t k : kanji)
    if (u == k) return 1;
  return 0;
}
int is_outside_number_run(uint32_t u) {
  if (is_number_char(u) || u == 0x2015 || u == 0x30FB || u == 0xFF0E || u == 0xFF65) return 0;
  // The range from 0x2C to 0x39 holds the comma, hyphen, full stop, slash and the ASCII digits, so
  // "1,234.5" is one run.
  return !(u >= 0x2C && u <= 0x39);
}
uint32_t halfwidth_katakana_to_fullwidth(uint32_t u) {
  static constexpr uint16_t map[] = {
      0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3,
      0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1,
      0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6,
      0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8,
      0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
      0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3};
  // The table has 56 places, one for each unit from 0xFF66 to 0xFF9D: 0xFF71 is place 11 and gives
  // 0x30A2. The sound marks after 0xFF9D are returned unchanged, since they would have to be
  // merged with the preceding letter.
  if (u >= 0xFF66 && u <= 0xFF9D) return map[u - 0xFF66];
  return u;
}

// ---- the plain Japanese segmenter

namespace {

// 0x30FB, the middle dot, lies inside the range but separates words, so it ends a run.
bool is_katakana_run_unit(uint32_t u) { return u >= 0x30A1 && u <= 0x30FE && u != 0x30FB; }

uint32_t number_run(const uint16_t* t) {
  uint32_t n = 0;
  for (;;) {
    if (t[n] != 0 && !is_outside_number_run(t[n])) {
      ++n;
    } else if (t[n] == 0x5206 && t[n + 1] == 0x306E &&
               (is_number_char(t[n + 2]) || is_ascii_digit_unit(t[n + 2]))) {
      n += 2;
    } else {
      return n;
    }
  }
}

u_tokenizer_state* japanese_next_token(u_tokenizer_state* state, const j_mdic* d,
                                       const uint16_t* text) {
  const uint32_t p = state->scan_position;
  uint32_t s = 0;
  while (text[p + s] != 0 && text[p + s] < 256 && !is_ascii_alnum_unit(text[p + s])) ++s;
  const uint32_t at = p + s;
  const uint16_t* w = text + at;
  if (w[0] == 0) return nullptr;
  uint32_t n = 0;
  clear_d_ustring(state->tag);
  // A word that starts with an ASCII letter takes the following letters and digits and is not
  // looked up; its tag stays empty.
  if (is_ascii_letter_unit(w[0])) {
    while (is_ascii_alnum_unit(w[n])) ++n;
  } else {
    uint32_t v = 0;
    const uint32_t c = longest_match_j_mdic(w, d, &v);
    uint32_t run = 0;
    bool number = false;
    if (is_katakana_run_unit(w[0])) {
      while (is_katakana_run_unit(w[run])) ++run;
      // The dictionary wins unless the run is longer than its match. Five katakana with a match of
      // 3 make one token of 5 without a tag; with a match of 5 the token is the dictionary word
      // with its analysis.
      if (run <= c) run = 0;
    } else if (is_fullwidth_latin_letter(w[0])) {
      while (is_fullwidth_latin_letter(w[run])) ++run;
      if (run <= c) run = 0;
    } else if (is_number_char(w[0]) || is_ascii_digit_unit(w[0])) {
      run = number_run(w);
      // For numbers a tie goes to the run, unlike the two cases above: a run of 2 against a match
      // of 2 is tagged as a number, for example "12;NUM".
      if (run < c) run = 0;
      number = run > 0;
    }
    if (run > 0) {
      n = run;
      if (number) {
        set_units_d_ustring(state->tag, w, n);
        for (char ch : std::string(";NUM"))
          add_char_d_ustring(state->tag, static_cast<uint8_t>(ch));
      }
    } else if (c > 0) {
      n = c;
      render_j_analysis(state->tag, w, n, v, d, ',');
    } else {
      // A unit that starts neither a run nor a word becomes a token by itself without a tag. The
      // length is thus at least 1, which keeps the scan moving and the end position below from
      // falling before the token.
      n = 1;
    }
  }
  set_units_d_ustring(state->text, w, n);
  // The start includes the skipped units although the text does not, so the tokens follow one
  // another without gaps. With two spaces before "ab" at position 0 the start is 0, the end 3,
  // inclusive, and the next scan begins at 4.
  state->start = p;
  state->end = p + s + n - 1;
  state->scan_position = state->end + 1;
  ++state->word_number;
  ++state->word_number2;
  return state;
}

u_tokenizer_state* japanese_first(u_tokenizer_o* seg, u_tokenizer_state* state,
                                  const uint16_t* text) {
  // A new text is scanned from its start, whatever the state did before.
  state->scan_position = 0;
  return japanese_next_token(state, static_cast<const j_mdic*>(seg->data), text);
}
u_tokenizer_state* japanese_next(u_tokenizer_o* seg, u_tokenizer_state* state,
                                 const uint16_t* text) {
  return japanese_next_token(state, static_cast<const j_mdic*>(seg->data), text);
}
// Writes the type code, after which write_j_mdic writes it again. load_j_mdic expects both words
// at the start of a file.
int japanese_write(u_tokenizer_o* seg, FILE* stream) {
  write_u32(stream, seg->type);
  return write_j_mdic(stream, static_cast<const j_mdic*>(seg->data));
}
// The dictionary becomes the segmenter's data; a null result reports the failure, and data is then
// null as well.
void* japanese_read(u_tokenizer_o* seg, FILE* stream) {
  j_mdic* d = read_j_mdic(stream);
  seg->data = d;
  seg->type = U_TKZ_JAPANESE;
  return d;
}
void japanese_free(u_tokenizer_o* seg, int32_t owner) {
  release_u_tokenizer_o_default(seg, owner, [](void* d) { free_j_mdic(static_cast<j_mdic*>(d)); });
}
}  // namespace

// The kind's type code and slots.
const u_tokenizer_o kJapanese = {
    .type = U_TKZ_JAPANESE,
    .first_token = japanese_first,
    .next_token = japanese_next,
    .write = japanese_write,
    .read = japanese_read,
    .free = japanese_free,
    .new_state = new_state_slot_plain,
    .free_state = free_state_slot_plain,
    .copy_state = copy_state_slot_plain,
};

u_tokenizer_o* u_tokenizer_new_japanese() { return new_u_tokenizer_o_of(kJapanese); }

// The pointer is stored without taking a reference. If no segmenter could be made, the dictionary
// remains with the caller.
u_tokenizer_o* u_tokenizer_new_japanese_with(j_mdic* d) {
  u_tokenizer_o* seg = u_tokenizer_new_japanese();
  if (seg != nullptr) seg->data = d;
  return seg;
}

j_mdic* j_mdic_of_segmenter(const u_tokenizer_o* segmenter) {
  // The data pointer has no type of its own, so the type code must confirm that it is a Japanese
  // dictionary before the cast. The result is still the segmenter's and must not be freed by the
  // caller.
  if (segmenter == nullptr || segmenter->type != U_TKZ_JAPANESE) return nullptr;
  return static_cast<j_mdic*>(segmenter->data);
}

// ---- the Japanese analysis tool

uint32_t j_longest_match_segments(d_int* segments, const uint16_t* line, const j_mdic* d) {
  // Cuts the whole line without skipping anything, so spaces and punctuation end up in segments
  // too: "ab 12" is one run of 5 units unless the dictionary has a match at least that long. Each
  // segment takes four numbers: length, value, start and inclusive end.
  uint32_t count = 0;
  for (uint32_t i = 0; line[i] != 0;) {
    const uint16_t u = line[i];
    uint32_t v = 0;
    const uint32_t c = longest_match_j_mdic(line + i, d, &v);
    uint32_t n = 0;
    if (is_katakana_run_unit(u) || u <= 254) {
      uint32_t run = 0;
      if (is_katakana_run_unit(u))
        while (is_katakana_run_unit(line[i + run])) ++run;
      else
        while (line[i + run] != 0 && line[i + run] <= 255) ++run;
      // Only a longer run beats the dictionary. The value must then be cleared, because the lookup
      // may have set it for a shorter word.
      if (c < run) {
        n = run;
        v = 0;
      } else {
        n = c;
      }
    } else {
      n = c > 0 ? c : 1;
      if (c == 0) v = 0;
    }
    set_d_int(segments, 4 * count, static_cast<int32_t>(n));
    set_d_int(segments, 4 * count + 1, static_cast<int32_t>(v));
    set_d_int(segments, 4 * count + 2, static_cast<int32_t>(i));
    set_d_int(segments, 4 * count + 3, static_cast<int32_t>(i + n - 1));
    ++count;
    i += n;
  }
  return count;
}

uint32_t j_segment_length(const d_int* segments, uint32_t index) {
  return static_cast<uint32_t>(get_d_int(segments, 4 * index));
}
uint32_t j_segment_start(const d_int* segments, uint32_t index) {
  return static_cast<uint32_t>(get_d_int(segments, 4 * index + 2));
}
uint32_t j_segment_end(const d_int* segments, uint32_t index) {
  return static_cast<uint32_t>(get_d_int(segments, 4 * index + 3));
}

void j_segment_surface(d_ustring* out, const uint16_t* line, const d_int* segments,
                       uint32_t index) {
  uint32_t start = 0;
  // Adding up the earlier lengths gives the segment's start, as the segments cover the line from
  // its beginning without gaps.
  for (uint32_t k = 0; k < index; ++k) start += j_segment_length(segments, k);
  set_units_d_ustring(out, line + start, j_segment_length(segments, index));
}

void j_segment_analysis_text(d_ustring* out, const uint16_t* line, const d_int* segments,
                             uint32_t index, const j_mdic* d) {
  const auto v = static_cast<uint32_t>(get_d_int(segments, 4 * index + 1));
  if (v == 0) {
    set_ascii_d_ustring(out, "UNKN");
    return;
  }
  // Items are joined by spaces here, while value_analysis_text joins them by commas.
  render_j_analysis(out, line + j_segment_start(segments, index), j_segment_length(segments, index),
                    v, d, ' ');
}

int j_analyze_lines(d_ustring* out, FILE* in, const char* dictionary_path) {
  j_mdic* d = load_j_mdic(dictionary_path);
  if (d == nullptr) return 0;
  d_ustring* line = new_d_ustring(1000);
  d_ustring* piece = new_d_ustring(100);
  d_int* segments = new_d_int(400);
  // Declared outside the loop so that whatever the line reader stores in it is kept from one line
  // to the next.
  int order = 0;
  if (line != nullptr && piece != nullptr && segments != nullptr) {
    while (read_line_d_ustring(line, in, &order)) {
      const uint16_t* text = get_d_ustring(line);
      if (text[0] == 0) continue;
      const uint32_t n = j_longest_match_segments(segments, text, d);
      // Every segment adds two lines to the output, its surface and then its analysis. One scratch
      // string serves for both, so it must be appended before it is filled again. The output is
      // not cleared first, so earlier content stays in front.
      for (uint32_t i = 0; i < n; ++i) {
        j_segment_surface(piece, text, segments, i);
        cat_d_ustring(out, get_d_ustring(piece));
        add_char_d_ustring(out, '\n');
        j_segment_analysis_text(piece, text, segments, i, d);
        cat_d_ustring(out, get_d_ustring(piece));
        add_char_d_ustring(out, '\n');
      }
    }
    add_char_d_ustring(out, 0);
  }
  free_d_ustring(line);
  free_d_ustring(piece);
  free_d_int(segments);
  free_j_mdic(d);
  return 1;
}
