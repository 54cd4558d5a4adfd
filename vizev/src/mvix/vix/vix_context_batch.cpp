/*
 * Turns the terms and skips of one context into a compact record and back, and lays them out as a
 * flat lattice that patterns are matched against. A skip is a run of terms that carries a symbol
 * id of its own. The lists are filled from a record or by the add calls, then
 * format_vix_context_batch builds four parallel entry arrays from them; pattern matching and
 * concept extraction refuse a batch without these. The writer, the cursor and the text functions
 * work on the lists themselves and need no lattice. Skip starts are kept as differences from the
 * skip before, so placing one means summing from the first.
 */
#include "mvix/vix/vix_context_batch.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_answers.h"
#include "mvqa/qa_request.h"
#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"
#include "mvstd/varint.h"

namespace {

void put_varint(std::string& out, uint32_t v) {
  uint8_t b[VARINT_MAX_BYTES];
  const int n = encode_varint(b, v);
  out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

// Empties the batch before raising, so that a refused record leaves no half-read terms behind even
// if p_throw does not come back. The 0 lets the reader fail in one return statement.
int corrupted(vix_context_batch* batch) {
  clear_vix_context_batch(batch);
  p_throw(MV_ERROR, "context corrupted\n");
  return 0;
}

const char* text_of(const vix_alph* dict, uint32_t id) {
  const char* t = dict != nullptr ? get_term_vix_alph(dict, id) : nullptr;
  return t != nullptr ? t : "";
}

// A batch built by the add calls, or read from a record that stops after its skips, has no forms;
// its terms then count as VIX_FORM_STORED.
uint32_t form_of(const vix_context_batch* b, uint32_t i) {
  return i < b->forms.size() ? b->forms[i] : VIX_FORM_STORED;
}

// The four arrays grow together, so one index serves them all. The set value is the character '1'
// in lat_kinds but byte 1 in lat_term_flags: compare either with zero, not with 1.
void add_entry(vix_context_batch* b, bool skip, uint32_t length, uint32_t label) {
  b->lat_kinds.push_back(skip ? '1' : '\0');
  b->lat_term_flags.push_back(skip ? '\0' : '\1');
  b->lat_lengths.push_back(length);
  b->lat_labels.push_back(label);
}

}  // namespace

vix_context_batch* new_vix_context_batch() {
  auto* b = new vix_context_batch{};
  b->text.reserve(100);
  for (auto* v :
       {&b->ids, &b->positions, &b->skip_deltas, &b->skip_lengths, &b->skip_symbols, &b->forms})
    v->reserve(100);
  b->spellings.reserve(100);
  b->bool_flags.reserve(100);
  b->lat_kinds.reserve(500);
  b->lat_term_flags.reserve(500);
  b->lat_lengths.reserve(500);
  b->lat_labels.reserve(500);
  return b;
}

void free_vix_context_batch(vix_context_batch* batch) { delete batch; }

// Clearing a vector keeps its capacity, so a batch reused for many contexts soon stops allocating.
// The level is not reset here: the readers set it, and write_vix_context_batch depends on it.
void clear_vix_context_batch(vix_context_batch* b) {
  b->nb_terms = 0;
  b->nb_skips = 0;
  b->nb_spellings = 0;
  b->para = 0;
  b->ids.clear();
  b->positions.clear();
  b->bool_flags.clear();
  b->skip_deltas.clear();
  b->skip_lengths.clear();
  b->skip_symbols.clear();
  b->forms.clear();
  b->spellings.clear();
  b->formatted = 0;
  b->lat_kinds.clear();
  b->lat_term_flags.clear();
  b->lat_lengths.clear();
  b->lat_labels.clear();
  b->nb_entries = 0;
}

// Does not touch the lattice or the formatted mark, so format_vix_context_batch has to run after
// the last term or skip is added.
void add_term_vix_context_batch(vix_context_batch* b, uint32_t id, uint32_t position, int boolean) {
  b->ids.push_back(id);
  b->positions.push_back(position);
  b->bool_flags.push_back(boolean ? '\1' : '\0');
  ++b->nb_terms;
}

// Takes an absolute term position and stores its distance from the last skip's start, found by
// summing the deltas so far. Skips must come in rising order of start, equal starts allowed:
// starts 1, 1, 3 are stored as 1, 0, 2.
void add_skip_vix_context_batch(vix_context_batch* b, uint32_t start, uint32_t length,
                                uint32_t symbol) {
  uint32_t last = 0;
  for (uint32_t d : b->skip_deltas) last += d;
  b->skip_deltas.push_back(start - last);
  b->skip_lengths.push_back(length);
  b->skip_symbols.push_back(symbol);
  ++b->nb_skips;
}

// Appends to out and returns only the bytes added. The level decides how far the record goes: ids
// up to level 2, skips from 3, forms and spellings from 4. The skip count is written even when it
// is 0, because the reader tells the sections apart by their order alone.
size_t write_vix_context_batch(std::string& out, const vix_context_batch* b) {
  const size_t begin = out.size();
  std::string ids;
  ids.reserve(static_cast<size_t>(b->nb_terms) * 5);
  for (uint32_t i = 0; i < b->nb_terms; ++i) put_varint(ids, b->ids[i]);
  // The ids are coded apart first because their byte length, not their number, goes in front,
  // lowest byte first: ids that take 3 bytes give 03 00 00 00.
  const auto s = static_cast<uint32_t>(ids.size());
  const char word[4] = {static_cast<char>(s), static_cast<char>(s >> 8), static_cast<char>(s >> 16),
                        static_cast<char>(s >> 24)};
  out.append(word, 4);
  out += ids;
  if (b->level > 2) {
    put_varint(out, b->nb_skips);
    for (uint32_t k = 0; k < b->nb_skips; ++k) {
      put_varint(out, b->skip_deltas[k]);
      put_varint(out, b->skip_lengths[k]);
      put_varint(out, b->skip_symbols[k]);
    }
  }
  if (b->level > 3) {
    uint32_t others = 0;
    for (uint32_t i = 0; i < b->nb_terms; ++i) {
      const uint32_t f = form_of(b, i);
      put_varint(out, f);
      if (f == VIX_FORM_OTHER) ++others;
    }
    // Spellings have no count of their own; the reader expects one for each VIX_FORM_OTHER term
    // and finds its end by the NUL. The batch must therefore hold that many, none with a NUL
    // inside.
    for (uint32_t k = 0; k < others && k < b->spellings.size(); ++k) {
      out += b->spellings[k];
      out.push_back('\0');
    }
  }
  return out.size() - begin;
}

// Rebuilds the lists from a record and formats them, so a batch read with success is ready for
// matching. The level becomes 4 even when the record has no forms; writing such a batch again adds
// a form section of VIX_FORM_STORED.
int read_record_vix_context_batch(vix_context_batch* b, const uint8_t* record, size_t length) {
  clear_vix_context_batch(b);
  b->level = 4;
  byte_reader r = make_byte_reader(record, length);
  uint32_t s = 0;
  if (!br_read_u32(&r, &s) || s > br_remaining(&r)) return corrupted(b);
  // The ids get a reader of their own over exactly s bytes, so a varint cut short at the end of
  // the list fails instead of running on into the skips.
  byte_reader ids = make_byte_reader(r.pos, s);
  br_skip(&r, s);
  while (!br_at_end(&ids)) {
    uint32_t id = 0;
    if (br_read_varint(&ids, &id) != BR_OK) return corrupted(b);
    // The record holds no positions or boolean flags: the position is the running number of the
    // term, and the flag is 0.
    add_term_vix_context_batch(b, id, b->nb_terms, 0);
  }
  // A record may end after its ids or after its skips; a section is looked for only while bytes
  // are left.
  if (!br_at_end(&r)) {
    uint32_t m = 0;
    // A skip is three varints of at least one byte each, hence the 3: an absurd count is refused
    // before the loop starts filling the lists.
    if (br_read_varint(&r, &m) != BR_OK || !br_check_count(&r, m, 3)) return corrupted(b);
    uint32_t start = 0;
    for (uint32_t k = 0; k < m; ++k) {
      uint32_t d = 0, len = 0, sym = 0;
      if (br_read_varint(&r, &d) != BR_OK || br_read_varint(&r, &len) != BR_OK ||
          br_read_varint(&r, &sym) != BR_OK)
        return corrupted(b);
      start += d;
      b->skip_deltas.push_back(d);
      b->skip_lengths.push_back(len);
      b->skip_symbols.push_back(sym);
      ++b->nb_skips;
    }
    (void)start;
  }
  if (!br_at_end(&r)) {
    if (!br_check_count(&r, b->nb_terms, 1)) return corrupted(b);
    uint32_t others = 0;
    for (uint32_t i = 0; i < b->nb_terms; ++i) {
      uint32_t f = 0;
      if (br_read_varint(&r, &f) != BR_OK || f > VIX_FORM_OTHER) return corrupted(b);
      b->forms.push_back(f);
      if (f == VIX_FORM_OTHER) ++others;
    }
    for (uint32_t k = 0; k < others; ++k) {
      const void* nul = std::memchr(r.pos, 0, br_remaining(&r));
      if (nul == nullptr) return corrupted(b);
      const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - r.pos);
      b->spellings.emplace_back(reinterpret_cast<const char*>(r.pos), n);
      br_skip(&r, n + 1);
      ++b->nb_spellings;
    }
  }
  // Bytes left after the last spelling mean that the sections were misread, so the whole record is
  // refused.
  if (!br_at_end(&r)) return corrupted(b);
  return format_vix_context_batch(b);
}

int read_vix_context_batch(vix_context_batch* b, uint32_t index, const uint64_t* offsets,
                           uint32_t nb_contexts, const uint8_t* file, uint64_t file_size,
                           uint32_t level) {
  clear_vix_context_batch(b);
  if (level < 3) {
    p_throw(MV_ERROR, "not enough context level\n");
    return 0;
  }
  b->level = 4;
  if (index >= nb_contexts || offsets[index] >= file_size) {
    p_throw(MV_ERROR, "corrupted index\n");
    return 0;
  }
  const uint64_t start = offsets[index];
  // A record ends where the next one starts, and the last one at the end of the file: with offsets
  // 0, 7, 12 and a file of 20 bytes, record 1 is bytes 7 to 11 and record 2 is bytes 12 to 19.
  const uint64_t end = index + 1 < nb_contexts ? offsets[index + 1] : file_size;
  if (end < start || end > file_size) {
    p_throw(MV_ERROR, "corrupted index\n");
    return 0;
  }
  return read_record_vix_context_batch(b, file + start, static_cast<size_t>(end - start));
}

int read_vix_context_batch(vix_context_batch* b, uint32_t vdoc, uint32_t context, const vix* h) {
  // A null index counts as level 0, so it is reported as lacking context level rather than as
  // corrupted.
  const uint32_t level = h != nullptr ? h->ctx_level : 0;
  if (h == nullptr || vdoc >= h->first_context.size()) {
    if (level < 3) {
      p_throw(MV_ERROR, "not enough context level\n");
      return 0;
    }
    p_throw(MV_ERROR, "corrupted index\n");
    return 0;
  }
  // Contexts are numbered through the whole index, and first_context gives the number of a vdoc's
  // first one. The sum is made in 64 bits so that a large context cannot wrap round and pass the
  // check below.
  const uint64_t c = h->first_context[vdoc] + uint64_t{context};
  if (c >= h->context_offsets.size()) {
    p_throw(MV_ERROR, "corrupted index\n");
    return 0;
  }
  return read_vix_context_batch(b, static_cast<uint32_t>(c), h->context_offsets.data(),
                                static_cast<uint32_t>(h->context_offsets.size()), h->ctx,
                                h->ctx_size, level);
}

// Builds the lattice afresh from the lists, each term preceded by the skips that start at it. It
// can be called again after a change, as the old entries are dropped first.
int format_vix_context_batch(vix_context_batch* b) {
  b->lat_kinds.clear();
  b->lat_term_flags.clear();
  b->lat_lengths.clear();
  b->lat_labels.clear();
  uint64_t group = 0;
  uint32_t k = 0;
  for (uint32_t j = 0; j < b->nb_terms; ++j) {
    // Here group is the start of the last skip placed. With 4 terms and deltas 1, 0, 2, two skips
    // go before term 1 and, from group 1, one before term 3, which makes 4 + 3 * 2 = 10 entries. A
    // skip that starts at or past nb_terms gets no entry.
    while (k < b->nb_skips && group + b->skip_deltas[k] == j) {
      // Every skip takes two equal entries. The walks over the lattice rely on this and step over
      // skips in twos.
      add_entry(b, true, b->skip_lengths[k], b->skip_symbols[k]);
      add_entry(b, true, b->skip_lengths[k], b->skip_symbols[k]);
      group = j;
      ++k;
    }
    add_entry(b, false, 0, b->ids[j]);
  }
  b->nb_entries = static_cast<uint32_t>(b->lat_labels.size());
  b->formatted = 1;
  return 1;
}

// ---- cursor ----

vix_term_cursor* next_skip_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b) {
  // Gives the symbols of the skips as if they were further terms, each one position after the last
  // item given. Null means that the skips have run out too.
  if (c->next_skip >= b->nb_skips) return nullptr;
  c->term = b->skip_symbols[c->next_skip++];
  c->boolean = 0;
  c->position += 1;
  return c;
}

namespace {

// Places the cursor on the first term, or on the first skip when there are no terms. With with_pos
// the position is the stored one, otherwise a plain count from 0.
vix_term_cursor* first(vix_term_cursor* c, const vix_context_batch* b, bool with_pos) {
  c->index = 0;
  c->next_skip = 0;
  c->position = 0;
  if (b->nb_terms == 0) {
    c->position = UINT32_MAX;  // the first skip then stands at position 0
    return next_skip_vix_context_batch(c, b);
  }
  c->term = b->ids[0];
  c->boolean = static_cast<uint8_t>(b->bool_flags[0]);
  if (with_pos) c->position = b->positions[0];
  return c;
}

vix_term_cursor* next(vix_term_cursor* c, const vix_context_batch* b, bool with_pos) {
  if (c->index + 1 < b->nb_terms) {
    ++c->index;
    c->term = b->ids[c->index];
    c->boolean = static_cast<uint8_t>(b->bool_flags[c->index]);
    c->position = with_pos ? b->positions[c->index] : c->position + 1;
    return c;
  }
  // Parks the index past the terms, so that each later call comes straight back here and takes the
  // next skip, until null.
  c->index = b->nb_terms;
  return next_skip_vix_context_batch(c, b);
}

}  // namespace

vix_term_cursor* first_term_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b) {
  return first(c, b, false);
}
vix_term_cursor* next_term_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b) {
  return next(c, b, false);
}
vix_term_cursor* first_term_pos_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b) {
  return first(c, b, true);
}
vix_term_cursor* next_term_pos_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b) {
  return next(c, b, true);
}

// ---- rendering ----

void term_text_vix_context_batch(std::string& out, const vix_context_batch* b, uint32_t term,
                                 uint32_t* spelling, const vix_alph* dict) {
  // The n-th VIX_FORM_OTHER term owns the n-th spelling, and the counter is the only link between
  // them. Callers start it at 0 and ask for the terms in order from the first; a term left out or
  // asked for twice would shift the spellings after it.
  out.clear();
  if (term >= b->nb_terms) return;
  switch (form_of(b, term)) {
    case VIX_FORM_CAPITAL:
      out = text_of(dict, b->ids[term]);
      if (!out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
      break;
    case VIX_FORM_OTHER:
      if (*spelling < b->spellings.size()) out = b->spellings[*spelling];
      ++*spelling;
      break;
    default:
      out = text_of(dict, b->ids[term]);
      break;
  }
}

void text_vix_context_batch(std::string& out, const vix_context_batch* b, const vix_alph* dict) {
  out.clear();
  uint32_t spelling = 0;
  std::string one;
  for (uint32_t i = 0; i < b->nb_terms; ++i) {
    if (i > 0) out.push_back(' ');
    term_text_vix_context_batch(one, b, i, &spelling, dict);
    out += one;
  }
}

// Gives the plain text, then a line with a slash before each term and the skips shown where they
// start. Terms a b c with a skip of length 2 and symbol X at term 1 give "/a/SKIP2/X/b/c" on the
// second line.
void skips_text_vix_context_batch(std::string& out, const vix_context_batch* b,
                                  const vix_alph* dict) {
  text_vix_context_batch(out, b, dict);
  out += "\n";
  // The second pass over the terms needs a spelling counter of its own, from 0 again.
  uint32_t spelling = 0;
  uint64_t group = 0;
  uint32_t k = 0;
  std::string one;
  char num[24];
  for (uint32_t j = 0; j < b->nb_terms; ++j) {
    out += "/";
    while (k < b->nb_skips && group + b->skip_deltas[k] == j) {
      std::snprintf(num, sizeof num, "SKIP%u/", b->skip_lengths[k]);
      out += num;
      out += text_of(dict, b->skip_symbols[k]);
      out += "/";
      group = j;
      ++k;
    }
    term_text_vix_context_batch(one, b, j, &spelling, dict);
    out += one;
  }
}

void dump_vix_context_batch(FILE* out, const vix_context_batch* b, const vix_alph* dict) {
  std::fprintf(out, "VIX_CONTEXT\n");
  std::fprintf(out, "LEVEL 0: %u terms\n", b->nb_terms);
  for (uint32_t i = 0; i < b->nb_terms; ++i) std::fprintf(out, "%s|", text_of(dict, b->ids[i]));
  std::fprintf(out, "\n");
  std::fprintf(out, "LEVEL 1: nb_skips: %u \n[level1_pos,level1_skip,symbol]\n", b->nb_skips);
  // The first number of each triple is the stored delta, not the position: skips at 1 and 3 print
  // 1 and 2.
  for (uint32_t k = 0; k < b->nb_skips; ++k)
    std::fprintf(out, "[%u,%u,%s] ", b->skip_deltas[k], b->skip_lengths[k],
                 text_of(dict, b->skip_symbols[k]));
  std::fprintf(out, "\n");
}

// The list carries no count, so it must end with VIX_END_IDS. Terms come out in their stored form,
// as there are no forms to apply.
void terms_text_vix(std::string& out, const uint32_t* ids, const vix_alph* dict) {
  out.clear();
  for (size_t i = 0; ids[i] != VIX_END_IDS; ++i) {
    if (i > 0) out.push_back(' ');
    out += text_of(dict, ids[i]);
  }
}

// ---- lattice patterns ----

namespace {

// A point reached in the search. The order below covers all four fields so that the set drops only
// exact repeats: paths that meet at one entry and state with another score or capture both live
// on.
struct config {
  uint32_t entry;
  uint32_t state;
  int64_t score;
  std::vector<uint32_t> captured;
  bool operator<(const config& o) const {
    return std::tie(entry, state, score, captured) <
           std::tie(o.entry, o.state, o.score, o.captured);
  }
};

}  // namespace

// Runs the pattern from each start in the lattice, breadth first, and gives every way of reaching
// a final state, not just the best. State 0 is the initial state. Matches are in entry indexes,
// not term positions.
size_t match_lattice_vix_context_batch(std::vector<vix_lattice_match>& out,
                                       const vix_context_batch* b,
                                       const vix_lattice_pattern* pattern) {
  out.clear();
  if (!b->formatted) {
    p_throw(MV_WARNING, "Non formatted concept");
    return 0;
  }
  const uint32_t n = b->nb_entries;
  const auto nb_states = static_cast<uint32_t>(pattern->arcs.size());
  // Entry index of each term position's group (its first skip entry, or its
  // term entry), and n for the end: where a skip over `length` terms lands.
  std::vector<uint32_t> group_of_term;
  // With 4 terms and one skip of length 2 at term 1, the entries are term 0, the skip pair (1 and
  // 2), then terms 1 to 3 (3, 4, 5). group_of_term is then 0, 1, 4, 5, 6, the last being the end.
  std::vector<uint32_t> term_index(n, 0);
  {
    uint32_t term = 0;
    uint32_t group_start = 0;
    for (uint32_t e = 0; e < n; ++e) {
      if (b->lat_term_flags[e]) {
        group_of_term.push_back(group_start);
        term_index[e] = term++;
        group_start = e + 1;
      }
    }
    group_of_term.push_back(n);
  }
  auto term_of_entry = [&](uint32_t e) {
    // The term position at or after entry e.
    while (e < n && !b->lat_term_flags[e]) ++e;
    return e < n ? term_index[e] : static_cast<uint32_t>(group_of_term.size() - 1);
  };
  bool warned = false;
  std::vector<config> queue;
  std::set<config> seen;
  uint32_t u = 0;
  // A term with skips before it is tried from two starts, its group and itself. In the example
  // above, a match of term 1 alone ends at entry 4 and is given once from entry 1 and once from
  // entry 3.
  while (u < n) {
    queue.clear();
    seen.clear();
    config start{u, 0, 0, {}};
    seen.insert(start);
    queue.push_back(start);
    for (size_t qi = 0; qi < queue.size(); ++qi) {
      // A copy, not a reference: follow appends to the queue, which may move its elements while
      // this one is still in use.
      const config c = queue[qi];
      // Tested before the end check below, so a match may end with the last entry. Each entry
      // covered costs one point against 1000 for a weight of 1: a weight of 0.5 from entry 1 to
      // entry 5 scores 500 - 4 = 496.
      if (c.state < nb_states && pattern->final[c.state])
        out.push_back({c.score - (static_cast<int64_t>(c.entry) - u), u, c.entry, c.captured});
      if (c.entry >= n || c.state >= nb_states) continue;
      // Takes every arc of the state with this label over the entries from `from` up to, not
      // including, `to`. A capturing arc keeps the term ids in that range and leaves out the
      // symbols of skips inside it.
      auto follow = [&](uint32_t label, uint32_t from, uint32_t to) {
        for (const vix_lattice_arc& a : pattern->arcs[c.state]) {
          if (a.label != label) continue;
          config next{to, a.target, c.score + static_cast<int64_t>(std::lround(a.weight * 1000.0f)),
                      c.captured};
          if (a.capture)
            for (uint32_t e = from; e < to && e < n; ++e)
              if (b->lat_term_flags[e]) next.captured.push_back(b->lat_labels[e]);
          if (next.captured.size() > VIX_MAX_CAPTURED) {
            // Cut before the lookup in seen, so that paths which differ only past the limit become
            // one.
            next.captured.resize(VIX_MAX_CAPTURED);
            if (!warned) {
              p_throw(MV_WARNING, "apply_hquery_pattern_tocc ERROR yy_output too int32_t\n");
              warned = true;
            }
          }
          if (seen.insert(next).second) queue.push_back(std::move(next));
        }
      };
      // Tries each skip that starts here, then the term itself, so one group can be read as any of
      // its symbols or word by word.
      uint32_t k = c.entry;
      while (k < n && !b->lat_term_flags[k]) {
        // A skip over `length` terms lands on the group of the term after it.
        const uint32_t first_term = term_of_entry(k);
        const uint64_t last = static_cast<uint64_t>(first_term) + b->lat_lengths[k];
        // In the example above, the skip at entry 1 has first_term 1 and length 2, so last is 3
        // and it lands on entry 5, term 3. A skip that reaches past the last term lands on n.
        const uint32_t to = last < group_of_term.size() ? group_of_term[last] : n;
        follow(b->lat_labels[k], k, to);
        k += 2;
      }
      if (k < n && b->lat_term_flags[k]) {
        follow(b->lat_labels[k], k, k + 1);
        // The answer label stands for any other term: it is followed when
        // the state has no transition of the term's own label.
        const uint32_t label = b->lat_labels[k];
        if (pattern->answer_label != MV_NONE && pattern->answer_label != label &&
            std::none_of(pattern->arcs[c.state].begin(), pattern->arcs[c.state].end(),
                         [label](const vix_lattice_arc& a) { return a.label == label; }))
          follow(pattern->answer_label, k, k + 1);
      }
    }
    // The next start: after a term entry the next entry; after a skip entry
    // the term entry of the same position.
    if (b->lat_term_flags[u]) {
      ++u;
    } else {
      while (u < n && !b->lat_term_flags[u]) ++u;
    }
  }
  return out.size();
}

int vix_concept_pattern_apply(qa_answer_table* answers, cont_result* matches,
                              const vix_context_batch* batch, uint32_t vdoc, uint32_t context,
                              const vix_lattice_pattern* pattern, qa_state* qa) {
  if (!batch->formatted) {
    p_throw(MV_WARNING, "Non formatted concept");
    return 0;
  }
  // The result is emptied first, so after the call it holds the matches of this context only. The
  // return value is 0 with or without matches; what was found is in matches and answers.
  clear_cont_result(matches);
  matches->document = static_cast<int32_t>(vdoc);
  matches->context_offset = static_cast<int32_t>(context);
  std::vector<vix_lattice_match> found;
  match_lattice_vix_context_batch(found, batch, pattern);
  std::vector<int32_t> ids;
  for (const vix_lattice_match& m : found) {
    ids.assign(m.captured.begin(), m.captured.end());
    ids.push_back(QA_LIST_END);
    // Scores are summed in 64 bits, but the result takes 32: a value out of range is held at the
    // limit instead of wrapping to the other sign.
    const int64_t w = std::clamp<int64_t>(m.score, INT32_MIN, INT32_MAX);
    add_cont_result(matches, static_cast<int32_t>(w), 0, ids.data(), static_cast<int32_t>(m.start),
                    static_cast<int32_t>(m.end));
  }
  accumulate_qa_answers(answers, matches, qa);
  return 0;
}

// Reports each wanted skip as an answer, with its symbol as the concept and the terms it covers as
// the occurrence. A symbol beyond concept_flags is wanted only when all_concepts is set.
int extract_concepts_vix_context_batch(answer_set* answers, const vix_context_batch* b,
                                       uint32_t vdoc, uint32_t context, qa_state* qa,
                                       const vix_alph* dict) {
  if (!b->formatted) {
    p_throw(MV_WARNING, "Non formatted concept");
    return 0;
  }
  std::vector<int32_t> ids;
  for (uint32_t i = 0; i < b->nb_entries; ++i) {
    if (b->lat_term_flags[i]) continue;
    const uint32_t symbol = b->lat_labels[i];
    const bool wanted = qa->all_concepts != 0 ||
                        (symbol < qa->concept_flags.size() && qa->concept_flags[symbol] != 0);
    if (wanted) {
      ids.clear();
      // Starts after the pair and counts terms only, passing over other skips. With pairs at
      // entries 0 and 2 and terms at 4 and 5, the first skip, of length 2, takes entries 4 and 5.
      // At the end of the context it gives the terms it has.
      for (uint32_t k = i + 2, taken = 0; k < b->nb_entries && taken < b->lat_lengths[i]; ++k) {
        if (!b->lat_term_flags[k]) continue;
        ids.push_back(static_cast<int32_t>(b->lat_labels[k]));
        ++taken;
      }
      ids.push_back(QA_LIST_END);
      const char* name = dict != nullptr ? get_term_vix_alph(dict, symbol) : nullptr;
      add_answer_occurrence(answers, static_cast<int32_t>(symbol), name != nullptr ? name : "",
                            ids.data(), static_cast<int32_t>(vdoc), static_cast<int32_t>(context));
    }
    ++i;  // the pair's second entry
  }
  return 1;
}
