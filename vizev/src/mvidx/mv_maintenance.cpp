// Patches, bit fields and field updates of a built term index.
#include "mvidx/mv_maintenance.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "mvdt/alph_o.h"
#include "mvdt/g_hash_long.h"
#include "mvidx/collection_context.h"
#include "mvidx/doc_reader.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_patch.h"
#include "mvidx/mv_postings.h"
#include "mvidx/mv_rewrite.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

namespace {

// A null stream gives no lines, so a caller may pass an update stream it does not have. Blank
// lines are kept, and callers skip them or rely on a failed lookup.
std::vector<std::string> read_lines(FILE* f) {
  std::vector<std::string> out;
  if (f == nullptr) return out;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  // Keeps a last line that has no newline; data ending in a newline adds no extra empty line.
  if (!line.empty()) out.push_back(line);
  // Carriage returns go here, after the split, so "a\r\n" and "a\n" both give "a" and a line
  // holding only "\r" becomes empty.
  for (std::string& l : out)
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
  return out;
}

// A null path or a file that does not open reads like an empty file: no lines and no message.
std::vector<std::string> read_file_lines(const char* path) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  std::vector<std::string> out = read_lines(f);
  if (f) fclose_file(f);
  return out;
}

// "url <== field:value".
struct update_line {
  std::string url, field, value;
};
// Splits at the first " <== " and then at the first colon, so "u1 <== lang:fr:ca" gives url "u1",
// field "lang" and value "fr:ca". Without the separator the whole line is the url, and field and
// value stay empty.
update_line parse_update(const std::string& l) {
  update_line u;
  const size_t sep = l.find(" <== ");
  if (sep == std::string::npos) {
    u.url = l;
    return u;
  }
  u.url = l.substr(0, sep);
  // 5 is the length of " <== ".
  const std::string rest = l.substr(sep + 5);
  const size_t colon = rest.find(':');
  u.field = rest.substr(0, colon);
  if (colon != std::string::npos) u.value = rest.substr(colon + 1);
  return u;
}

// Turns an external document id into the index's own document number; an index without a document
// table or id table knows no id.
uint32_t doc_of_id(const mv_index* index, uint32_t id) {
  const idocs* t = index->docs;
  return t && t->id_table ? find_g_hash_long(id, t->id_table) : MV_NONE;
}

// Creates the table on first use. The pointer returned is borrowed: the owner passed in still
// frees it.
g_hash_long* ensure_hash(g_hash_long_own* h) {
  if (!*h) h->reset(new_g_hash_long(1000));
  return h->get();
}

// The term directory grows to hold `term` (new terms: no postings).
void grow_directory(mv_index* x, uint32_t term) {
  // The arrays are indexed by term and grow together. With max_term 9, asking for term 12 brings
  // them to 13 entries, and 10 to 12 start with a count of 0 and no position.
  if (term <= x->max_term && term < x->ft.size()) return;
  x->max_term = std::max(x->max_term, term);
  const size_t n = x->max_term + 1u;
  x->ft.resize(n, 0);
  x->tdpos.resize(n, MV_NONE);
  x->lastdoc.resize(n, MV_NONE);
}

// Marks the term as one carried by document lists; the flag array is first extended with zeros
// when the term lies past its end.
void flag_boolean(idocs* t, uint32_t term) {
  if (t->term_flags.size() <= term) t->term_flags.resize(term + 1u, '\0');
  t->term_flags.mut(term) = 1;
}

// Returns a copy, so the caller can build new lists while the table still holds the old ones.
std::vector<uint32_t> old_list(const idocs* t, uint32_t d) {
  std::vector<uint32_t> out;
  copy_doc_terms(&out, d, t);
  return out;
}

// Rebuilds every document's list: its collected terms first, then its old
// terms that `removed` keeps out; sorted without repeats when it collected
// any.
template <class Removed>
void rebuild_lists(idocs* t, const std::map<uint32_t, std::vector<uint32_t>>& collected,
                   Removed removed) {
  // Built aside and moved in after the loop, because old_list reads the table's present lists for
  // each document on the way.
  std::vector<uint32_t> starts, terms;
  for (uint32_t d = 0; d < t->nb_docs; ++d) {
    // Each list ends with MV_NONE, also an empty one. Lists {3,5} and {} give terms 3 5 MV_NONE
    // MV_NONE and starts 0 and 3.
    starts.push_back(static_cast<uint32_t>(terms.size()));
    const size_t from = terms.size();
    auto it = collected.find(d);
    if (it != collected.end()) terms.insert(terms.end(), it->second.begin(), it->second.end());
    // The filter applies to old terms only. A collected term survives even when `removed` names
    // it, which is how a term can be stripped from every document and given back to the listed
    // ones in one pass.
    for (uint32_t term : old_list(t, d))
      if (!removed(d, term)) terms.push_back(term);
    // Collected {7,2} with old {2,5} becomes 2 5 7. A document that collected nothing keeps its
    // old order, less the removed terms.
    if (it != collected.end()) {
      std::sort(terms.begin() + static_cast<std::ptrdiff_t>(from), terms.end());
      terms.erase(std::unique(terms.begin() + static_cast<std::ptrdiff_t>(from), terms.end()),
                  terms.end());
    }
    terms.push_back(MV_NONE);
  }
  t->list_starts = std::move(starts);
  t->doc_terms = std::move(terms);
}

// A new term's name goes to the table's name store.
void name_term(idocs* t, uint32_t term, const std::string& text) {
  // Offset 0 means "no name", so the store begins with a filler byte 0. In an empty store "ab"
  // gets offset 1 and the next name offset 4. A term that has a name keeps it.
  if (t->name_offsets.size() <= term) t->name_offsets.resize(term + 1u, 0);
  if (t->name_offsets[term] != 0) return;
  if (t->name_texts.empty()) t->name_texts.assign(1, '\0');
  t->name_offsets.mut(term) = static_cast<uint32_t>(t->name_texts.size());
  t->name_texts.append(text.data(), text.size());
  t->name_texts.push_back('\0');
}

// The flush comes first so that a failure in writing buffered data shows here; ferror then also
// reports any earlier failed write on the stream.
bool write_ok(FILE* f) { return std::fflush(f) == 0 && !std::ferror(f); }

}  // namespace

// ---- URLs ----

uint32_t url_hash(const char* text, uint32_t m) {
  // Base 128, reduced at each byte: "ab" with m 1000 gives 97, then (97 * 128 + 98) % 1000 = 514.
  // Bytes are read unsigned, so those above 127 do not turn negative. build_url_table and find_url
  // must use the same m.
  uint32_t h = 0;
  if (m == 0) return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    h = (h * 128u + *p) % m;
  return h;
}

// Discards what the table held, then hashes each document's URL into chained buckets, two buckets
// per document.
void build_url_table(url_table* table, const mv_index* index) {
  *table = url_table();
  const uint32_t n = nb_docs_mv_index(index);
  if (n == 0) return;  // no buckets: nothing to divide by
  table->modulus = 2 * n;
  table->buckets.resize(table->modulus);
  table->urls.resize(n);
  std::string s;
  for (uint32_t d = 0; d < n; ++d) {
    get_doc_string(&s, index, d);
    // A document whose text does not start with "url=" stays out of the buckets, so find_url
    // cannot return it.
    if (s.compare(0, 4, "url=") != 0) continue;
    // The URL ends at the first newline or at the end of the text. In "url=abc\nx" the newline is
    // at 7 and 7 - 4 = 3 characters are taken.
    table->urls[d] =
        s.substr(4, s.find('\n') == std::string::npos ? std::string::npos : s.find('\n') - 4);
    table->buckets[url_hash(table->urls[d].c_str(), table->modulus)].push_back(d);
  }
}

// Compares the full text, as different URLs can share a bucket. Documents were added in rising
// order, so a URL held by several gives the lowest number.
uint32_t find_url(const url_table& table, const std::string& url) {
  // An index without documents leaves modulus 0 and no buckets to look in.
  if (table.modulus == 0) return MV_NONE;
  for (uint32_t d : table.buckets[url_hash(url.c_str(), table.modulus)])
    if (table.urls[d] == url) return d;
  return MV_NONE;
}

// ---- term patches ----

int add_terms_term_patch(term_patch* p, FILE* stream, const mv_index* index) {
  // All lines are parsed before the patch is touched, so an unknown id returns 0 with the patch
  // unchanged. "12,40" is external id 12 and term 40; a line without a comma means term 0.
  std::vector<std::pair<uint32_t, uint32_t>> rows;  // (document, term)
  for (const std::string& l : read_lines(stream)) {
    if (l.empty()) continue;
    const size_t comma = l.find(',');
    const uint32_t id = static_cast<uint32_t>(std::atol(l.c_str()));
    const uint32_t term =
        static_cast<uint32_t>(comma == std::string::npos ? 0 : std::atol(l.c_str() + comma + 1));
    const uint32_t d = doc_of_id(index, id);
    if (d == MV_NONE) {
      P_THROWF(MV_ERROR, "unknow doc id in the patch\n");
      return 0;
    }
    rows.push_back({d, term});
  }
  g_hash_long* terms = ensure_hash(&p->terms);
  // Maps a document number to the offset in `lists` where its run begins.
  g_hash_long* starts = ensure_hash(&p->starts);
  bool first = true;
  uint32_t prev = 0;
  for (auto [d, term] : rows) {
    p->patch_max_term = std::max(p->patch_max_term, term);
    if (find_g_hash_long(term, terms) == MV_NONE) {
      add_g_hash_long(terms, term, 1);
      p->term_list.push_back(term);
    }
    // Rows must come grouped by document, since a run is closed as soon as the document changes.
    // Rows (4,9) (4,2) (7,9) give lists 9 2 MV_NONE 9 MV_NONE, with starts 0 for document 4 and 3
    // for document 7. `first` is needed because 0 is a real document number.
    if (first || d != prev) {
      if (!first) p->lists.push_back(MV_NONE);
      add_g_hash_long(starts, d, static_cast<uint32_t>(p->lists.size()));
      p->doc_list.push_back(d);
      first = false;
      prev = d;
    }
    p->lists.push_back(term);
  }
  // Closes the last run; with no rows there is no run to close.
  if (!first) p->lists.push_back(MV_NONE);
  return 1;
}

// Reads "id,type" lines with the same all-or-nothing handling of unknown ids as
// add_terms_term_patch. The type's range is not tested here but in apply_term_patch.
int add_types_term_patch(term_patch* p, FILE* stream, const mv_index* index) {
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (const std::string& l : read_lines(stream)) {
    if (l.empty()) continue;
    const size_t comma = l.find(',');
    const uint32_t d = doc_of_id(index, static_cast<uint32_t>(std::atol(l.c_str())));
    if (d == MV_NONE) {
      P_THROWF(MV_ERROR, "unknow doc id in the patch\n");
      return 0;
    }
    rows.push_back({d, static_cast<uint32_t>(
                           comma == std::string::npos ? 0 : std::atol(l.c_str() + comma + 1))});
  }
  g_hash_long* types = ensure_hash(&p->types);
  for (auto [d, type] : rows) {
    p->typed_docs.push_back(d);
    add_g_hash_long(types, d, type);
  }
  return 1;
}

// The order of the writes is the stored format, so a reader has to follow it exactly. The patch is
// not const because a table it never filled is created here to be written.
int write_term_patch(FILE* f, term_patch* p) {
  // Stored as a u32 count followed by that many u32 words.
  auto counted = [&](const std::vector<uint32_t>& v) {
    write_u32(f, static_cast<uint32_t>(v.size()));
    for (uint32_t x : v) write_u32(f, x);
  };
  write_u32(f, p->patch_max_term);
  if (!write_g_hash_long(f, ensure_hash(&p->terms))) return 0;
  counted(p->term_list);
  if (!write_g_hash_long(f, ensure_hash(&p->types))) return 0;
  counted(p->typed_docs);
  if (!write_g_hash_long(f, ensure_hash(&p->starts))) return 0;
  counted(p->doc_list);
  counted(p->lists);
  return write_ok(f) ? 1 : 0;
}

// Adds the patch's terms to the documents' lists and sets their types; it removes no term. Returns
// 0 with the index unchanged when there is no document table or a type is refused.
int apply_term_patch(mv_index* x, const term_patch* p) {
  idocs* t = x->docs;
  if (t == nullptr) return 0;
  // Every type is checked before anything changes.
  for (uint32_t d : p->typed_docs) {
    const uint32_t type = p->types ? find_g_hash_long(d, p->types.get()) : MV_NONE;
    // A type is stored in one byte of doc_types: 255 passes, 256 is refused.
    if (type > 255) {
      P_THROWF(MV_ERROR, "wrong type in applying patch to index doc=%d\n", static_cast<int>(d));
      return 0;
    }
  }
  // Must precede the resize of term_flags below, which takes its size from the raised max_term.
  grow_directory(x, p->patch_max_term);
  for (uint32_t d : p->typed_docs) {
    if (t->doc_types.size() <= d) t->doc_types.resize(std::max<size_t>(d + 1u, t->nb_docs), '\0');
    t->doc_types.mut(d) = static_cast<char>(find_g_hash_long(d, p->types.get()));
  }
  if (t->term_flags.size() < x->max_term + 2u) t->term_flags.resize(x->max_term + 2u, '\0');
  for (uint32_t term : p->term_list)
    if (p->terms && find_g_hash_long(term, p->terms.get()) == 1) flag_boolean(t, term);
  std::map<uint32_t, std::vector<uint32_t>> collected;
  if (p->starts)
    for (uint32_t d = 0; d < t->nb_docs; ++d) {
      const uint32_t s = find_g_hash_long(d, p->starts.get());
      if (s == MV_NONE) continue;
      // The entry is made even for an empty run, so rebuild_lists still sorts that document's
      // list.
      std::vector<uint32_t>& run = collected[d];
      // A run ends at MV_NONE or at the end of `lists`, whichever comes first.
      for (size_t k = s; k < p->lists.size() && p->lists[k] != MV_NONE; ++k)
        run.push_back(p->lists[k]);
    }
  rebuild_lists(t, collected, [](uint32_t, uint32_t) { return false; });
  return 1;
}

// Works on the half-open range [from, to) and returns the index just past the last kept value; the
// vector is not shortened, so the caller must cut it. {9,5,3,5} with from 1 and to 4 starts 9 3 5
// and returns 3.
uint32_t sort_unique_ints(std::vector<uint32_t>* v, uint32_t from, uint32_t to) {
  auto b = v->begin() + from, e = v->begin() + to;
  std::sort(b, e);
  return static_cast<uint32_t>(std::unique(b, e) - v->begin());
}

// ---- bit fields ----

namespace {

// Finds the bit by adding the widths of the columns before it. With widths 3 and 8, column 1 bit 6
// is row bit 9: byte 1 of the row, mask 0x40, since bits count from the high end. With 2-byte
// rows, document 5 has it in byte 11.
int set_bit_of(idocs* t, uint32_t d, uint32_t column, uint32_t bit, uint32_t value) {
  if (t == nullptr || d >= t->nb_docs || column >= t->field_widths.size()) return 0;
  uint32_t p = bit;
  for (uint32_t c = 0; c < column; ++c) p += t->field_widths[c];
  // Widened to 64 bits before multiplying, so a large document number cannot wrap round to another
  // row.
  const uint64_t byte = uint64_t{d} * t->row_bytes + p / 8;
  // The first test keeps the bit inside the document's own row, the second inside the table.
  if (p / 8 >= t->row_bytes || byte >= t->bit_rows.size()) return 0;
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (p % 8));
  uint8_t b = static_cast<uint8_t>(t->bit_rows[byte]);
  // Any nonzero value sets the bit and 0 clears it; the other seven bits of the byte keep their
  // state.
  b = value ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
  t->bit_rows[byte] = static_cast<char>(b);
  return 1;
}

}  // namespace

int set_bit_field(mv_index* x, const char* doc_text, uint32_t column, uint32_t bit,
                  uint32_t value) {
  // The text is the index's own document number, not the external id that set_bit_field_by_id
  // takes. Negative numbers are refused before the cast, which would turn them into large positive
  // ones.
  const long d = std::atol(doc_text ? doc_text : "");
  if (d < 0 || static_cast<uint64_t>(d) >= nb_docs_mv_index(x)) return 0;
  return set_bit_of(x->docs, static_cast<uint32_t>(d), column, bit, value);
}

int set_bit_field_by_id(mv_index* x, uint32_t id, uint32_t column, uint32_t bit, uint32_t value) {
  const uint32_t d = doc_of_id(x, id);
  // The main index decides whenever it knows the id; the auxiliary index is asked only when it
  // does not.
  if (d != MV_NONE) return set_bit_of(x->docs, d, column, bit, value);
  if (x->has_aux && x->aux) {
    const uint32_t a = doc_of_id(x->aux, id);
    if (a != MV_NONE) return set_bit_of(x->aux->docs, a, column, bit, value);
  }
  return 0;
}

void read_modif(mv_index* x, FILE* stream) {
  for (const std::string& l : read_lines(stream)) {
    // Only lines starting with a digit are records; anything else is passed over.
    if (l.empty() || !std::isdigit(static_cast<unsigned char>(l[0]))) continue;
    uint32_t v[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int k = 0; k < 4; ++k) {
      // Tab-separated id, column, bit and value: "17", "2", "0", "1" sets bit 0 of column 2 in the
      // document with id 17. Missing fields read as 0, so the same line without its value clears
      // the bit.
      v[k] = static_cast<uint32_t>(std::atol(l.c_str() + std::min(at, l.size())));
      const size_t tab = l.find('\t', at);
      at = tab == std::string::npos ? l.size() : tab + 1;
    }
    // The result is not looked at: a line with an unknown id or a bit outside the row changes
    // nothing, and reading goes on.
    set_bit_field_by_id(x, v[0], v[1], v[2], v[3]);
  }
}

// The file is optional; when it does not open the index stays as it is.
void load_modif(mv_index* x, const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return;
  read_modif(x, f);
  fclose_file(f);
}

// ---- document patches ----

int write_mip_patch(FILE* f, mip_patch* m) {
  auto counted = [&](const std::vector<uint32_t>& v) {
    write_u32(f, static_cast<uint32_t>(v.size()));
    for (uint32_t x : v) write_u32(f, x);
  };
  write_u32(f, m->max_new_term);
  counted(m->name_offsets);
  // Offset 0 stands for "no name", so the store must hold at least its filler byte.
  if (m->names.empty()) m->names.assign(1, '\0');
  write_u32(f, static_cast<uint32_t>(m->names.size()));
  // The count written above is the length of the names, but the area that follows is four times as
  // long, padded with zeros: a count of 10 is followed by 40 bytes. A reader must step over all of
  // them to reach the next table.
  std::string area = m->names;
  area.resize(m->names.size() * 4, '\0');
  if (std::fwrite(area.data(), 1, area.size(), f) != area.size()) return 0;
  if (!write_g_hash_long(f, ensure_hash(&m->changed))) return 0;
  counted(m->changed_docs);
  counted(m->lists);
  if (!write_g_hash_long(f, ensure_hash(&m->deleted_set))) return 0;
  counted(m->deleted_docs);
  write_u32(f, m->nb_index_docs);
  return write_ok(f) ? 1 : 0;
}

namespace {

// The current list of document d as a patch in progress sees it.
std::vector<uint32_t> current_list(const mip_patch& m, const mv_index* x, uint32_t d) {
  std::vector<uint32_t> out;
  // The patch being built comes first, then the patch attached to the index, then the document
  // table, so successive update lines for one document add up.
  const mip_patch* sources[2] = {&m, x->mip.get()};
  for (const mip_patch* s : sources) {
    if (s == nullptr || !s->changed) continue;
    const uint32_t at = find_g_hash_long(d, s->changed.get());
    if (at == MV_NONE) continue;
    for (size_t k = at; k < s->lists.size() && s->lists[k] != MV_NONE; ++k)
      out.push_back(s->lists[k]);
    // Returns even when the run is empty: a document whose terms were all removed must not fall
    // back to an older list.
    return out;
  }
  return x->docs ? old_list(x->docs, d) : out;
}

// Appends the full new list as a run of its own. A document changed again gets another run at the
// end, its earlier one stays in `lists`, and changed_docs still names it once.
void record_change(mip_patch* m, uint32_t d, const std::vector<uint32_t>& list) {
  g_hash_long* changed = ensure_hash(&m->changed);
  if (find_g_hash_long(d, changed) == MV_NONE) m->changed_docs.push_back(d);
  add_g_hash_long(changed, d, static_cast<uint32_t>(m->lists.size()));
  m->lists.insert(m->lists.end(), list.begin(), list.end());
  m->lists.push_back(MV_NONE);
}

}  // namespace

// Turns URL-based deletions, additions and removals into lists by document number. The index's
// document lists stay as they are, but its alphabet may gain terms.
int build_mip_patch(mip_patch* m, FILE* delete_stream, FILE* add_stream, FILE* remove_stream,
                    mv_index* x, const collection_context* cc) {
  const uint32_t n_docs = nb_docs_mv_index(x);
  m->nb_index_docs = n_docs;
  if (m->names.empty()) m->names.assign(1, '\0');
  url_table urls;
  build_url_table(&urls, x);
  // Each URL stands for k consecutive documents, one for each field of the collection, or one when
  // no context is given.
  const uint32_t k = cc && get_nb_stds_collection_context(cc) > 0
                         ? static_cast<uint32_t>(get_nb_stds_collection_context(cc))
                         : 1;
  // Returns 0 only when the k documents would run past the index. An unknown URL returns 1 with *u
  // left at MV_NONE, and callers skip the line.
  auto locate = [&](const std::string& url, uint32_t* u) {
    *u = find_url(urls, url);
    if (*u == MV_NONE) return 1;
    // With 10 documents and k 3, a start at 7 passes and one at 8 is refused.
    if (uint64_t{*u} + k > n_docs) {
      P_THROWF(MV_ERROR, "mip corrupt\n");
      return 0;
    }
    return 1;
  };
  g_hash_long* deleted = ensure_hash(&m->deleted_set);
  for (const std::string& l : read_lines(delete_stream)) {
    uint32_t u = MV_NONE;
    if (!locate(l, &u)) return 0;
    if (u == MV_NONE) continue;
    for (uint32_t d = u; d < u + k; ++d) {
      m->deleted_docs.push_back(d);
      add_g_hash_long(deleted, d, 1);
    }
  }
  // Removals run before additions, so a term named in both streams for one document ends up
  // present.
  for (int pass = 0; pass < 2; ++pass) {
    const bool add = pass == 1;
    for (const std::string& l : read_lines(add ? add_stream : remove_stream)) {
      if (l.empty()) continue;
      const update_line up = parse_update(l);
      uint32_t u = MV_NONE;
      if (!locate(up.url, &u)) return 0;
      if (u == MV_NONE) continue;
      const idocs* t = x->docs;
      // The changed list belongs to the document bol_doc gives for u, or to u itself when that
      // array does not reach it.
      const uint32_t target = t && u < t->bol_doc.size() ? t->bol_doc[u] : u;
      std::string text;
      make_xybt_term(&text, up.field.c_str(), up.value.c_str());
      if (x->alphabet == nullptr) continue;
      // Only an addition may create a term; a removal just looks it up and skips a text the
      // alphabet does not know.
      const uint32_t term = add ? find_or_add_alph_o(x->alphabet, text.c_str())
                                : find_alph_o(x->alphabet, text.c_str());
      if (term == MV_NONE) continue;
      std::vector<uint32_t> list = current_list(*m, x, target);
      if (add) {
        // The index's directory does not cover this term yet, so the patch carries its name for
        // apply_mip_patch to store when it grows the directory.
        if (term > x->max_term) {
          m->max_new_term = std::max(m->max_new_term, term);
          if (m->name_offsets.size() <= term) m->name_offsets.resize(term + 1u, 0);
          if (m->name_offsets[term] == 0) {
            m->name_offsets[term] = static_cast<uint32_t>(m->names.size());
            m->names += text;
            m->names += '\0';
          }
        }
        // The binary search needs the list sorted, and inserting here keeps it so without repeats:
        // 5 added to {3,8} gives {3,5,8}, and adding 8 changes nothing.
        auto at = std::lower_bound(list.begin(), list.end(), term);
        if (at == list.end() || *at != term) list.insert(at, term);
      } else {
        list.erase(std::remove(list.begin(), list.end(), term), list.end());
      }
      // Recorded even when the line left the list unchanged.
      record_change(m, target, list);
    }
  }
  return 1;
}

// Returns a new patch owned by the caller. Document numbers mean the same thing only over the same
// documents, so patches with different counts are refused with null.
mip_patch* union_mip_patch(const mip_patch* a, const mip_patch* b) {
  if (a->nb_index_docs != b->nb_index_docs) {
    P_THROWF(MV_ERROR, "can't union two patch without the same document sets\n");
    return nullptr;
  }
  mip_patch_own u(new_mip_patch());
  u->nb_index_docs = a->nb_index_docs;
  u->names.assign(1, '\0');
  g_hash_long* deleted = ensure_hash(&u->deleted_set);
  for (const mip_patch* p : {a, b})
    for (uint32_t d : p->deleted_docs) {
      u->deleted_docs.push_back(d);
      add_g_hash_long(deleted, d, 1);
    }
  // Offsets are worked out afresh because the names move into a shared store. The first name
  // stored for a term stays, so those of `a` win. An offset past the store is clamped to its end
  // and gives an empty name.
  auto copy_name = [&](const mip_patch* p, uint32_t term) {
    if (term >= p->name_offsets.size() || p->name_offsets[term] == 0) return;
    if (u->name_offsets.size() <= term) u->name_offsets.resize(term + 1u, 0);
    if (u->name_offsets[term] != 0) return;
    u->name_offsets[term] = static_cast<uint32_t>(u->names.size());
    u->names += p->names.c_str() + std::min<size_t>(p->name_offsets[term], p->names.size());
    u->names += '\0';
  };
  for (uint32_t t = 0; t < a->name_offsets.size(); ++t) copy_name(a, t);
  for (uint32_t t = 0; t < b->name_offsets.size(); ++t) copy_name(b, t);
  auto list_of = [](const mip_patch* p, uint32_t d) {
    std::vector<uint32_t> out;
    const uint32_t at = p->changed ? find_g_hash_long(d, p->changed.get()) : MV_NONE;
    // The test of `at` comes first so that MV_NONE is not used as an index; an unlisted document
    // gives an empty list.
    for (size_t k = at; at != MV_NONE && k < p->lists.size() && p->lists[k] != MV_NONE; ++k)
      out.push_back(p->lists[k]);
    return out;
  };
  // Lists are not merged: for a document in both patches the list of `b` replaces that of `a`.
  // With {1,2} in `a` and {3} in `b` the result is {3}.
  for (uint32_t d : b->changed_docs) record_change(u.get(), d, list_of(b, d));
  for (uint32_t d : a->changed_docs)
    if (!b->changed || find_g_hash_long(d, b->changed.get()) == MV_NONE)
      record_change(u.get(), d, list_of(a, d));
  // apply_mip_patch does not read this field: it finds new terms in the lists themselves.
  u->max_new_term = 0;
  return u.release();
}

// Renumbers the patch for the same documents in reverse order: with 10 documents, 0 becomes 9 and
// 3 becomes 6. Terms and names keep their numbers. The result is owned by the caller.
mip_patch* mirror_mip_patch(const mip_patch* m) {
  mip_patch_own r(new_mip_patch());
  r->nb_index_docs = m->nb_index_docs;
  r->max_new_term = m->max_new_term;
  r->name_offsets = m->name_offsets;
  r->names = m->names.empty() ? std::string(1, '\0') : m->names;
  // Without the test an empty index would give 0 - 1, which wraps to the largest number.
  const uint32_t last = m->nb_index_docs ? m->nb_index_docs - 1 : 0;
  g_hash_long* deleted = ensure_hash(&r->deleted_set);
  for (uint32_t d : m->deleted_docs) {
    r->deleted_docs.push_back(last - d);
    add_g_hash_long(deleted, last - d, 1);
  }
  for (uint32_t d : m->changed_docs) {
    std::vector<uint32_t> list;
    const uint32_t at = m->changed ? find_g_hash_long(d, m->changed.get()) : MV_NONE;
    for (size_t k = at; at != MV_NONE && k < m->lists.size() && m->lists[k] != MV_NONE; ++k)
      list.push_back(m->lists[k]);
    record_change(r.get(), last - d, list);
  }
  return r.release();
}

// Flags deleted documents and swaps in the changed lists. Document numbers past the table are
// skipped in both parts.
void apply_mip_patch(mv_index* x, void*, const mip_patch* m) {
  idocs* t = x->docs;
  if (t == nullptr) return;
  for (uint32_t d : m->deleted_docs) {
    if (d >= t->nb_docs) continue;
    if (t->deleted.size() < t->nb_docs) t->deleted.resize(t->nb_docs, '\0');
    t->deleted.mut(d) = 1;
  }
  // The changes by document, whatever order they were listed in.
  std::map<uint32_t, std::vector<uint32_t>> changes;
  for (uint32_t d : m->changed_docs) {
    if (d >= t->nb_docs) continue;
    std::vector<uint32_t>& run = changes[d];
    // Starts afresh so that a document listed twice does not collect its run twice.
    run.clear();
    const uint32_t at = m->changed ? find_g_hash_long(d, m->changed.get()) : MV_NONE;
    for (size_t k = at; at != MV_NONE && k < m->lists.size() && m->lists[k] != MV_NONE; ++k) {
      const uint32_t term = m->lists[k];
      // A term new to this index first gets directory entries, then its name if the patch holds
      // one at an offset inside its store.
      if (term > x->max_term) {
        grow_directory(x, term);
        if (term < m->name_offsets.size() && m->name_offsets[term] != 0 &&
            m->name_offsets[term] < m->names.size())
          name_term(t, term, m->names.c_str() + m->name_offsets[term]);
      }
      flag_boolean(t, term);
      run.push_back(term);
    }
  }
  // A changed document takes its new run as it stands.
  std::vector<uint32_t> starts, terms;
  for (uint32_t d = 0; d < t->nb_docs; ++d) {
    starts.push_back(static_cast<uint32_t>(terms.size()));
    auto it = changes.find(d);
    // The run replaces the old list instead of adding to it, unlike in apply_term_patch, so an
    // empty run leaves the document without terms. Order is kept, hence patches should carry
    // sorted lists.
    const std::vector<uint32_t> run = it != changes.end() ? it->second : old_list(t, d);
    terms.insert(terms.end(), run.begin(), run.end());
    terms.push_back(MV_NONE);
  }
  // Only now may the old lists go: old_list read them for every unchanged document above.
  t->list_starts = std::move(starts);
  t->doc_terms = std::move(terms);
}

// ---- field updates ----

int update_field_postings(mv_index* x, const char* out_prefix, const collection_context* cc,
                          const char* path) {
  url_table urls;
  build_url_table(&urls, x);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (term, document)
  for (const std::string& l : read_file_lines(path)) {
    if (l.empty()) continue;
    const update_line up = parse_update(l);
    const uint32_t d = find_url(urls, up.url);
    if (d == MV_NONE) continue;
    // The field's place in the collection's list is its offset from the URL's first document: a
    // URL at document 20 with the third field gives target 22.
    int32_t position = -1;
    for (int32_t i = 0; cc && i < get_nb_stds_collection_context(cc); ++i)
      if (cc->stds[static_cast<size_t>(i)].name == up.field) {
        position = i;
        break;
      }
    if (position < 0) {
      // An unknown field, or a missing context, stops the update before any postings are
      // rewritten. A line with an unknown URL has been skipped earlier and does not get here.
      P_THROWF(MV_ERROR, "no such a field %s\n", up.field.c_str());
      return 0;
    }
    const uint32_t target = d + static_cast<uint32_t>(position);
    if (target >= nb_docs_mv_index(x) || x->alphabet == nullptr) continue;
    std::string text;
    make_stbt_term(&text, up.field.c_str(), up.value.c_str());
    const uint32_t term = find_or_add_alph_o(x->alphabet, text.c_str());
    if (term == MV_NONE) continue;
    grow_directory(x, term);
    pairs.push_back({term, target});
  }
  // The postings of every named term: its documents, a document listed n
  // times counting n.
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> lists;
  // Sorting brings repeats together and puts documents in rising order within a term. Pairs (5,2)
  // (5,2) (5,4) give term 5 the postings (2,2) and (4,1).
  std::sort(pairs.begin(), pairs.end());
  for (size_t i = 0; i < pairs.size();) {
    size_t j = i;
    while (j < pairs.size() && pairs[j] == pairs[i]) ++j;
    lists[pairs[i].first].push_back({pairs[i].second, static_cast<uint32_t>(j - i)});
    i = j;
  }
  // A named term gets just the documents from the file, with none of its former postings merged
  // in; for other terms the callback returns false and leaves `out` untouched.
  return rewrite_postings(x, out_prefix, [&](uint32_t term, posting_list* out) {
    auto it = lists.find(term);
    if (it == lists.end()) return false;
    *out = it->second;
    return true;
  });
}

namespace {

// Pairs (document, term) and what leaves the old lists, then the rebuild.
template <class Removed>
int rebuild_with(mv_index* x, std::vector<std::pair<uint32_t, uint32_t>> pairs, Removed removed,
                 bool store_names, const std::map<uint32_t, std::string>& texts) {
  idocs* t = x->docs;
  if (t == nullptr) return 0;
  // Groups the pairs by document; the stable sort keeps file order within each one.
  std::stable_sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::map<uint32_t, std::vector<uint32_t>> collected;
  for (auto [d, term] : pairs) {
    if (d >= t->nb_docs) continue;
    // Names are stored only for terms the directory did not cover before, and only when the caller
    // asks for it.
    if (term > x->max_term) {
      grow_directory(x, term);
      auto it = texts.find(term);
      if (store_names && it != texts.end()) name_term(t, term, it->second);
    }
    flag_boolean(t, term);
    collected[d].push_back(term);
  }
  rebuild_lists(t, collected, removed);
  return 1;
}

// Removal of every named term.
auto named_terms(const std::set<uint32_t>& named) {
  // The predicate holds a reference to the set, so the set must outlive the rebuild that uses it.
  return [&named](uint32_t, uint32_t term) { return named.count(term) > 0; };
}

// The (document, "xybt-" term) pairs of an update file's lines whose URL
// selects a document; with `add` the terms are added to the alphabet, else
// looked up only.
void update_pairs(std::vector<std::pair<uint32_t, uint32_t>>* pairs,
                  std::map<uint32_t, std::string>* texts, mv_index* x, const url_table& urls,
                  const char* path, bool add) {
  // Lines with an unknown URL, or with a term that cannot be found or added, are dropped without a
  // message.
  for (const std::string& l : read_file_lines(path)) {
    if (l.empty() || x->alphabet == nullptr) continue;
    const update_line up = parse_update(l);
    const uint32_t d = find_url(urls, up.url);
    if (d == MV_NONE) continue;
    std::string text;
    make_xybt_term(&text, up.field.c_str(), up.value.c_str());
    const uint32_t term = add ? find_or_add_alph_o(x->alphabet, text.c_str())
                              : find_alph_o(x->alphabet, text.c_str());
    if (term == MV_NONE) continue;
    // Texts are kept so that rebuild_with can name new terms; the removal side passes null, as it
    // creates none.
    if (texts) (*texts)[term] = text;
    pairs->push_back({d, term});
  }
}

}  // namespace

int update_bool_terms(mv_index* x, const char* path) {
  url_table urls;
  build_url_table(&urls, x);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::map<uint32_t, std::string> texts;
  update_pairs(&pairs, &texts, x, urls, path, true);
  // The file is the complete statement for each term it names: if it lists term 8 for document 3
  // only, every other document loses 8. Terms it does not name stay where they were.
  std::set<uint32_t> named;
  for (auto [d, term] : pairs) named.insert(term);
  return rebuild_with(x, pairs, named_terms(named), true, texts);
}

int update_bool_terms_delta(mv_index* x, const char* add_path, const char* remove_path) {
  url_table urls;
  build_url_table(&urls, x);
  std::vector<std::pair<uint32_t, uint32_t>> pairs, removals;
  std::map<uint32_t, std::string> texts;
  update_pairs(&pairs, &texts, x, urls, add_path, true);
  update_pairs(&removals, nullptr, x, urls, remove_path, false);
  // Removal here is by pair, so other documents keep the term. Since only old lists are filtered,
  // a pair in both files stays in the document.
  const std::set<std::pair<uint32_t, uint32_t>> removed(removals.begin(), removals.end());
  return rebuild_with(
      x, pairs,
      [&](uint32_t d, uint32_t term) {
        return removed.count({d, term}) > 0;
      },
      true, texts);
}

// Each line is "field:value", split at the first colon; lines without one are ignored.
int drop_field_postings(mv_index* x, const char* out_prefix, const char* path) {
  std::set<uint32_t> dropped;
  for (const std::string& l : read_file_lines(path)) {
    const size_t colon = l.find(':');
    if (colon == std::string::npos || x->alphabet == nullptr) continue;
    std::string text;
    make_stbt_term(&text, l.substr(0, colon).c_str(), l.substr(colon + 1).c_str());
    const uint32_t term = find_alph_o(x->alphabet, text.c_str());
    // A term above max_term has no directory entry and so no postings to drop.
    if (term != MV_NONE && term <= x->max_term) dropped.insert(term);
  }
  return rewrite_wide_postings(x, out_prefix, [&](uint32_t term, std::vector<wide_posting>* out) {
    // A dropped term leaves `out` as it was handed over, while any other has its current postings
    // copied through unchanged.
    if (!dropped.count(term)) current_postings(out, x, term);
  });
}

// Looks in the main index, then in the auxiliary one. The pointer leads into the table's name
// store, so it must not be kept across a change such as name_term makes.
const char* bool_term_text(const mv_index* x, uint32_t term) {
  const mv_index* aux = x->has_aux ? x->aux : nullptr;
  for (const mv_index* i : {x, aux}) {
    const idocs* t = i ? i->docs : nullptr;
    if (t == nullptr || !t->has_names || term >= t->name_offsets.size()) continue;
    const uint32_t at = t->name_offsets[term];
    // A name is read up to its byte 0, which must lie inside the store.
    if (at != 0 && at < t->name_texts.size() &&
        std::memchr(t->name_texts.data() + at, 0, t->name_texts.size() - at) != nullptr)
      return t->name_texts.data() + at;
  }
  return nullptr;
}

int bool_field_of_term(std::string* out, const mv_index* x, uint32_t term) {
  out->clear();
  std::string text;
  // The stored name is preferred; the alphabet is asked only when neither table has one.
  if (const char* stored = bool_term_text(x, term)) {
    text = stored;
  } else if (x->alphabet) {
    std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(64));
    if (s && string_of_id_alph_o(x->alphabet, s.get(), term) != MV_NONE)
      text.assign(s->buf, static_cast<size_t>(s->length));
  }
  // Any other kind of term returns 0 with `out` empty.
  if (text.compare(0, 5, "xybt-") != 0) return 0;
  // The field runs up to the next hyphen: in "xybt-lang-fr" that is at 9, and 9 - 5 = 4 characters
  // give "lang". Without a second hyphen the whole remainder is the field.
  const size_t hyphen = text.find('-', 5);
  *out = text.substr(5, hyphen == std::string::npos ? std::string::npos : hyphen - 5);
  return 1;
}

int drop_bool_terms(mv_index* x, const char* path) {
  std::set<uint32_t> named;
  for (const std::string& l : read_file_lines(path)) {
    const size_t colon = l.find(':');
    if (colon == std::string::npos || x->alphabet == nullptr) continue;
    std::string text;
    make_xybt_term(&text, l.substr(0, colon).c_str(), l.substr(colon + 1).c_str());
    const uint32_t term = find_alph_o(x->alphabet, text.c_str());
    if (term != MV_NONE) named.insert(term);
  }
  // With no pairs to add, the rebuild only strips the named terms, from every document.
  return rebuild_with(x, {}, named_terms(named), false, {});
}

int set_doc_terms(mv_index* x, const char* path) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::set<uint32_t> named;
  for (const std::string& l : read_file_lines(path)) {
    const size_t comma = l.find(',');
    if (comma == std::string::npos || x->alphabet == nullptr) continue;
    const long d = std::atol(l.c_str());
    // The text after the first comma is the term exactly as written; no field prefix is put before
    // it.
    const uint32_t term = find_or_add_alph_o(x->alphabet, l.c_str() + comma + 1);
    if (term == MV_NONE) continue;
    // Done before the document is checked: a line with an out-of-range document, such as "-1,foo",
    // still takes "foo" away from all documents not listed for it.
    named.insert(term);
    // Lines in any order: the pairs are sorted by document before the lists
    // are rebuilt, and out-of-range documents are left out.
    if (d >= 0 && static_cast<uint64_t>(d) < nb_docs_mv_index(x))
      pairs.push_back({static_cast<uint32_t>(d), term});
  }
  // New terms still get directory entries and flags, but their names are not put into the table's
  // name store.
  return rebuild_with(x, pairs, named_terms(named), false, {});
}
