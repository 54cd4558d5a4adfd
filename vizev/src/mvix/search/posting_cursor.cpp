#include "mvix/search/posting_cursor.h"

#include <algorithm>

#include "mvix/vix/rvarint.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vterm.h"
#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"
#include "mvstd/positional_read.h"
#include "mvstd/varint.h"

namespace {

// The bounded readers of the hot record walk: a reader over n bytes at p
// and the one-byte varint read without a call; longer codes and the end of
// the data go through br_read_varint64, so every input reads as there.
inline byte_reader reader_at(const uint8_t* p, uint64_t n) { return byte_reader{p, p + n, 0}; }

inline br_status read_varint64(byte_reader* r, uint64_t* v) {
  if (r->pos != r->end && *r->pos < 0x80) {
    *v = *r->pos++;
    return BR_OK;
  }
  return br_read_varint64(r, v);
}

// The bytes [from, to) of the term's postings (from <= to <= c->end), from
// the mapping or the cursor's window, which is read again when it does not
// hold them: from `from` on when reading forwards, up to a little past `to`
// when reading backwards. Null when the read fails.
const uint8_t* read_window(vix_posting_cursor* c, uint64_t from, uint64_t to) {
  vix_posting_window& w = c->window;
  // A walk that runs on from its window reads twice as much the next time.
  const uint64_t held = w.to - w.from;
  const bool runs_on =
      w.to != 0 && (c->backward ? to >= w.from && to <= w.to : from >= w.from && from <= w.to);
  const uint64_t span =
      runs_on ? std::clamp<uint64_t>(2 * held, VIX_POSTING_WINDOW, VIX_POSTING_WINDOW_MAX)
              : VIX_POSTING_WINDOW;
  uint64_t lo = from, hi = 0;
  if (!c->backward) {
    hi = std::max(to, std::min(c->end, from + span));
  } else {
    // A record's header is read from its start: keep a header's length past
    // the record's end.
    hi = std::max(to, std::min(c->end, to + 2 * VARINT64_MAX_BYTES));
    const uint64_t back = hi - std::min(hi, span);
    lo = std::min(from, std::max(c->start, back));
  }
  w.from = w.to = 0;
  if (w.bytes.size() < hi - lo) w.bytes.resize(std::max<uint64_t>(hi - lo, VIX_POSTING_WINDOW));
  if (!read_at_fd(c->index->toc_fd, w.bytes.data(), hi - lo, lo)) return nullptr;
  w.from = lo;
  w.to = hi;
  return w.bytes.data() + (from - lo);
}

inline const uint8_t* toc_bytes(vix_posting_cursor* c, uint64_t from, uint64_t to) {
  if (c->index->toc_fd < 0) return c->index->toc + from;
  const vix_posting_window& w = c->window;
  if (from >= w.from && to <= w.to && w.to != 0) return w.bytes.data() + (from - w.from);
  return read_window(c, from, to);
}

void clear_record(vix_posting_cursor* c) {
  c->positions = c->first_position = c->first_context = c->context_list = POSTING_CURSOR_UNSET;
  c->record_end = POSTING_CURSOR_UNSET;
  c->count = c->read = 0;
  c->position = c->context = MV_NONE;
}

// Starts the cursor on term; 0 (exhausted) when the term has no postings here.
int open_common(vix_posting_cursor* c, const vix* h, uint32_t term) {
  std::vector<uint8_t> kept;
  kept.swap(c->window.bytes);
  *c = vix_posting_cursor{};
  c->window.bytes.swap(kept);
  c->index = h;
  c->term = term;
  c->vdoc = MV_NONE;
  c->offset = c->end = c->start = POSTING_CURSOR_UNSET;
  clear_record(c);
  if (term != MV_NONE) {
    const char state = term_patch_state_vix(h, term);
    if (state == '1') {
      c->exhausted = 1;
      return 0;
    }
    if (state != 0) {
      // The replacement list, up to its terminator.
      const std::vector<uint32_t>& lists = h->patch->term_lists;
      c->patched = 1;
      c->start = term < h->patch->term_starts.size() ? h->patch->term_starts[term] : 0;
      c->end = c->start;
      while (c->end < lists.size() && lists[c->end] != MV_NONE) ++c->end;
      c->offset = c->start;
      return 0;
    }
  }
  if (h == nullptr || h->toc == nullptr || term == MV_NONE || term >= h->nb_terms ||
      h->toc_pos.size() < h->nb_terms || h->skip_pos.size() < h->nb_terms) {
    c->exhausted = 1;
    return 0;
  }
  c->start = h->toc_pos[term];
  c->end = term + 1 < h->nb_terms ? h->toc_pos[term + 1] : h->toc_size;
  c->skip_first = h->skip_pos[term];
  c->skip_end =
      term + 1 < h->nb_terms ? h->skip_pos[term + 1] : static_cast<uint32_t>(h->skips.size());
  if (c->start > c->end || c->end > h->toc_size || c->skip_first > c->skip_end ||
      c->skip_end > h->skips.size()) {
    P_THROWF(MV_ERROR, "corrupted index\n");
    c->failed = c->exhausted = 1;
    return 0;
  }
  return 1;
}

void fail(vix_posting_cursor* c) {
  c->failed = 1;
  c->exhausted = 1;
  c->vdoc = MV_NONE;
}

// A record's header as read: the gap to its vdoc, the offset after it, its
// occurrence count and where its position and context lists start.
struct record_header {
  uint64_t gap = 0, next = 0, positions = 0, contexts = POSTING_CURSOR_UNSET;
  uint32_t count = 0;
};

// Reads gap, length and count of the record at offset (and finds its
// context list). Returns 0 when it does not fit the term's bytes (the caller
// raises); the cursor is not changed.
[[gnu::always_inline]] inline int check_header(vix_posting_cursor* c, uint64_t at,
                                               record_header* h) {
  // The gap and the length: two codes of at most VARINT64_MAX_BYTES each,
  // read as over the term's whole rest.
  const uint64_t head_end = std::min(c->end, at + 2 * VARINT64_MAX_BYTES);
  const uint8_t* head = toc_bytes(c, at, head_end);
  if (head == nullptr) return 0;
  byte_reader r = reader_at(head, head_end - at);
  uint64_t length = 0, count = 0;
  if (read_varint64(&r, &h->gap) != BR_OK || read_varint64(&r, &length) != BR_OK) return 0;
  const uint64_t body = at + static_cast<uint64_t>(r.pos - head);
  if (length > c->end - body) return 0;
  const uint8_t* bytes = toc_bytes(c, body, body + length);
  if (bytes == nullptr) return 0;
  byte_reader b = reader_at(bytes, length);
  if (read_varint64(&b, &count) != BR_OK || count > length) {
    return 0;
  }
  h->next = body + length;
  h->count = static_cast<uint32_t>(count);
  h->positions = body + static_cast<uint64_t>(b.pos - bytes);
  if (c->index->ctx_level >= 1) {
    for (uint32_t i = 0; i < h->count; ++i) {
      uint64_t v = 0;
      if (read_varint64(&b, &v) != BR_OK) {
        return 0;
      }
    }
    h->contexts = body + static_cast<uint64_t>(b.pos - bytes);
  }
  return 1;
}

// Makes the record read into h the cursor's current record.
inline void enter_record(vix_posting_cursor* c, const record_header& h) {
  clear_record(c);
  c->record_end = h.next;
  c->count = h.count;
  c->first_position = c->positions = h.positions;
  if (c->index->ctx_level >= 1) c->first_context = c->context_list = h.contexts;
}

// Reads the header of the record at offset and makes it the current record.
// Returns 0 after raising when it does not fit the term's bytes.
int read_header(vix_posting_cursor* c, uint64_t at, uint64_t* gap, uint64_t* next) {
  record_header h;
  if (!check_header(c, at, &h)) {
    P_THROWF(MV_ERROR, "corrupted index\n");
    return 0;
  }
  enter_record(c, h);
  ++c->records_read;
  *gap = h.gap;
  *next = h.next;
  return 1;
}

// The start of the record that ends at offset (its trailer included), or
// POSTING_CURSOR_UNSET after raising.
uint64_t record_before(vix_posting_cursor* c, uint64_t offset, int final_read) {
  // A trailer takes at most RVARINT64_MAX_BYTES.
  const uint64_t from =
      std::max(c->start, offset - std::min<uint64_t>(offset, RVARINT64_MAX_BYTES));
  const uint8_t* bytes = toc_bytes(c, from, offset);
  uint64_t size = 0;
  const int k =
      bytes == nullptr ? 0 : decode_rvarint64_checked(&size, bytes, bytes + (offset - from));
  if (k == 0 || offset - c->start < size + static_cast<uint64_t>(k)) {
    P_THROWF(MV_ERROR,
             final_read ? "index corrupted. v->tocpos<size_back_size+back_size. v->tocpos=%u "
                          "size_back_size=%d back_size=%u\n"
                        : "index corrupted. v->tocpos<size_back_size+back_size v->tocpos=%u "
                          "size_back_size=%d back_size=%u\n",
             static_cast<unsigned>(offset), k, static_cast<unsigned>(size));
    return POSTING_CURSOR_UNSET;
  }
  return offset - static_cast<uint64_t>(k) - size;
}

}  // namespace

namespace {

// Fills the cursor's skip pair and the vdocs beside it for its skip word.
// REQUIRES: skip + 1 < skip_end.
void read_skip(vix_posting_cursor* c) {
  if (c->skip_read == c->skip) return;
  const vix_words& skips = c->index->skips;
  c->skip_vdoc = skips[c->skip];
  c->skip_offset = skips[c->skip + 1];
  c->skip_next = c->skip + 3 < c->skip_end ? skips[c->skip + 2] : UINT64_MAX;
  c->skip_prev = c->skip >= c->skip_first + 2 ? skips[c->skip - 2] : 0;
  c->skip_read = c->skip;
}

}  // namespace

void open_forward_posting_cursor(vix_posting_cursor* c, const vix* h, uint32_t term) {
  if (!open_common(c, h, term)) return;
  c->offset = c->start;
  c->skip = c->skip_first;
}

void open_backward_posting_cursor(vix_posting_cursor* c, const vix* h, uint32_t term) {
  const int readable = open_common(c, h, term);
  c->backward = 1;
  if (c->patched) {
    if (c->end == c->start) {
      p_throw(MV_ERROR, "error in patch\n");
      fail(c);
      return;
    }
    c->offset = c->end - 1;
    c->vdoc = h->patch->term_lists[c->offset];
    return;
  }
  if (!readable) return;
  if (c->start == c->end || h->last_vdoc.size() <= term) {
    c->exhausted = 1;
    return;
  }
  c->vdoc = h->last_vdoc[term];
  c->offset = c->end;
  c->skip = c->skip_end >= 2 ? c->skip_end - 2 : 0;
  if ((c->skip_end - c->skip_first) % 2 != 0) {
    P_THROWF(MV_ERROR, "index corrupted v->skip_pos mod 2!=0 v->skip_pos=%d\n",
             static_cast<int>(c->skip));
    fail(c);
  }
}

uint32_t advance_posting_cursor(vix_posting_cursor* c, uint32_t n) {
  if (c->exhausted) return MV_NONE;
  if (c->vdoc != MV_NONE && c->vdoc >= n) return c->vdoc;
  if (c->patched) {
    const std::vector<uint32_t>& lists = c->index->patch->term_lists;
    while (c->offset < c->end && lists[c->offset] < n) ++c->offset;
    if (c->offset >= c->end) {
      c->exhausted = 1;
      c->vdoc = MV_NONE;
      return MV_NONE;
    }
    c->vdoc = lists[c->offset];
    return c->vdoc;
  }
  if (c->vdoc != MV_NONE && c->offset >= c->end) {
    c->exhausted = 1;
    c->vdoc = MV_NONE;
    return MV_NONE;
  }
  if (c->skip + 1 < c->skip_end) {
    read_skip(c);
    while (c->skip_next < n) {
      c->skip += 2;
      read_skip(c);
    }
    const uint64_t pair_vdoc = c->skip_vdoc, pair_offset = c->skip_offset;
    if (pair_vdoc < n && (c->vdoc == MV_NONE || pair_vdoc > c->vdoc) && pair_offset > c->offset) {
      if (pair_offset > c->end) {
        P_THROWF(MV_ERROR, "corrupted index\n");
        fail(c);
        return MV_NONE;
      }
      c->vdoc = static_cast<uint32_t>(pair_vdoc);
      c->offset = pair_offset;
    }
  }
  // Records before n are only checked; the last record read becomes the
  // current one on every way out, as if each had been entered in turn.
  record_header seen[2];
  int last = -1;  // the entry of seen holding the last record checked, -1 when entered
  int slot = 0;
  while (c->vdoc == MV_NONE || c->vdoc < n) {
    if (c->offset >= c->end) {
      if (last >= 0) enter_record(c, seen[last]);
      c->exhausted = 1;
      c->vdoc = MV_NONE;
      return MV_NONE;
    }
    record_header& h = seen[slot];
    if (!check_header(c, c->offset, &h)) {
      if (last >= 0) enter_record(c, seen[last]);
      P_THROWF(MV_ERROR, "corrupted index\n");
      fail(c);
      return MV_NONE;
    }
    last = slot;
    slot ^= 1;
    ++c->records_read;
    const uint64_t v = (c->vdoc == MV_NONE ? 0 : c->vdoc) + h.gap;
    if (v >= MV_NONE) {
      enter_record(c, h);
      P_THROWF(MV_ERROR, "corrupted index\n");
      fail(c);
      return MV_NONE;
    }
    c->vdoc = static_cast<uint32_t>(v);
    c->offset = h.next;
  }
  if (last >= 0) enter_record(c, seen[last]);
  return c->vdoc;
}

uint32_t retreat_posting_cursor(vix_posting_cursor* c, uint32_t n) {
  if (c->exhausted) return MV_NONE;
  if (c->patched) {
    const std::vector<uint32_t>& lists = c->index->patch->term_lists;
    while (c->offset > c->start && lists[c->offset] > n) --c->offset;
    if (lists[c->offset] > n) {
      c->exhausted = 1;
      c->vdoc = MV_NONE;
      return MV_NONE;
    }
    c->vdoc = lists[c->offset];
    return c->vdoc;
  }
  if (c->vdoc > n) {
    clear_record(c);
    if (c->offset <= c->start) {
      c->exhausted = 1;
      c->vdoc = MV_NONE;
      return MV_NONE;
    }
    if (c->skip + 1 < c->skip_end && c->skip >= c->skip_first) {
      read_skip(c);
      while (c->skip_prev > n) {
        c->skip -= 2;
        read_skip(c);
      }
      const uint64_t pair_vdoc = c->skip_vdoc, pair_offset = c->skip_offset;
      if (pair_vdoc < c->vdoc && pair_vdoc > n) {
        if (pair_offset <= c->start || pair_offset >= c->offset) {
          P_THROWF(MV_ERROR, "corrupted index\n");
          fail(c);
          return MV_NONE;
        }
        c->vdoc = static_cast<uint32_t>(pair_vdoc);
        c->offset = pair_offset;
      }
    }
    while (c->vdoc > n) {
      if (c->offset <= c->start) break;
      const uint64_t at = record_before(c, c->offset, 0);
      if (at == POSTING_CURSOR_UNSET) {
        fail(c);
        return MV_NONE;
      }
      const uint64_t gap_end = std::min(c->offset, at + VARINT64_MAX_BYTES);
      const uint8_t* bytes = toc_bytes(c, at, gap_end);
      byte_reader r = make_byte_reader(bytes, bytes == nullptr ? 0 : gap_end - at);
      uint64_t gap = 0;
      if (br_read_varint64(&r, &gap) != BR_OK || gap > c->vdoc) {
        P_THROWF(MV_ERROR, "index corrupted. v->prev_doc<del_doc v->prev_doc=%d del_doc=%u\n",
                 static_cast<int>(c->vdoc), static_cast<unsigned>(gap));
        fail(c);
        return MV_NONE;
      }
      c->offset = at;
      c->vdoc -= static_cast<uint32_t>(gap);
      ++c->records_read;
    }
    if (c->offset <= c->start) {
      c->exhausted = 1;
      c->vdoc = MV_NONE;
      return MV_NONE;
    }
  }
  if (c->record_end != c->offset) {
    // Read the header of the current vdoc's record, which ends at offset.
    const uint64_t at = record_before(c, c->offset, 1);
    uint64_t gap = 0, next = 0;
    if (at == POSTING_CURSOR_UNSET || !read_header(c, at, &gap, &next)) {
      fail(c);
      return MV_NONE;
    }
    if (gap > c->vdoc) {
      P_THROWF(MV_ERROR, "index corrupted. v->prev_doc<del_doc v->prev_doc=%d del_doc=%d\n",
               static_cast<int>(c->vdoc), static_cast<int>(gap));
      fail(c);
      return MV_NONE;
    }
    c->record_end = c->offset;
  }
  return c->vdoc;
}

uint32_t read_occurrence_posting_cursor(vix_posting_cursor* c) {
  if (c->vdoc == MV_NONE || c->positions == POSTING_CURSOR_UNSET || c->read >= c->count)
    return MV_NONE;
  const uint8_t* bytes = toc_bytes(c, c->positions, c->record_end);
  byte_reader r = reader_at(bytes, bytes == nullptr ? 0 : c->record_end - c->positions);
  uint64_t gap = 0;
  if (read_varint64(&r, &gap) != BR_OK) {
    P_THROWF(MV_ERROR, "corrupted index\n");
    fail(c);
    return MV_NONE;
  }
  c->positions += static_cast<uint64_t>(r.pos - bytes);
  const uint64_t pos = (c->position == MV_NONE ? 0 : c->position) + gap;
  if (c->index->ctx_level >= 1) {
    const uint8_t* list = toc_bytes(c, c->context_list, c->record_end);
    byte_reader k = reader_at(list, list == nullptr ? 0 : c->record_end - c->context_list);
    uint64_t cgap = 0;
    if (read_varint64(&k, &cgap) != BR_OK) {
      P_THROWF(MV_ERROR, "corrupted index\n");
      fail(c);
      return MV_NONE;
    }
    c->context_list += static_cast<uint64_t>(k.pos - list);
    const uint64_t ctx = (c->context == MV_NONE ? 0 : c->context) + cgap;
    c->context = ctx >= MV_NONE ? MV_NONE - 1 : static_cast<uint32_t>(ctx);
  }
  c->position = pos >= MV_NONE ? MV_NONE - 1 : static_cast<uint32_t>(pos);
  ++c->read;
  return c->position;
}

void read_occurrences_posting_cursor(vix_posting_cursor* c, uint32_t document,
                                     std::vector<vterm_position>* out) {
  if (c->vdoc == MV_NONE || c->positions == POSTING_CURSOR_UNSET || c->read >= c->count) return;
  // One reader a list for the whole record: each step of the one-at-a-time
  // read starts a reader at the same offset with the same end.
  // Both lists lie in the current record: one fetch of the bytes from the
  // first of them to the record's end serves the two readers.
  const bool contexts = c->index->ctx_level >= 1;
  const uint64_t from = contexts ? std::min(c->positions, c->context_list) : c->positions;
  const uint8_t* bytes = toc_bytes(c, from, c->record_end);
  if (bytes == nullptr) {
    P_THROWF(MV_ERROR, "corrupted index\n");
    fail(c);
    return;
  }
  // The offset in the postings of a place in the fetched bytes.
  auto offset_of = [&](const uint8_t* at) { return from + static_cast<uint64_t>(at - bytes); };
  byte_reader r = reader_at(bytes + (c->positions - from), c->record_end - c->positions);
  byte_reader k = contexts
                      ? reader_at(bytes + (c->context_list - from), c->record_end - c->context_list)
                      : byte_reader{bytes, bytes, 0};
  while (c->read < c->count) {
    uint64_t gap = 0;
    if (read_varint64(&r, &gap) != BR_OK) {
      P_THROWF(MV_ERROR, "corrupted index\n");
      fail(c);
      return;
    }
    c->positions = offset_of(r.pos);
    const uint64_t pos = (c->position == MV_NONE ? 0 : c->position) + gap;
    if (contexts) {
      uint64_t cgap = 0;
      if (read_varint64(&k, &cgap) != BR_OK) {
        P_THROWF(MV_ERROR, "corrupted index\n");
        fail(c);
        return;
      }
      c->context_list = offset_of(k.pos);
      const uint64_t ctx = (c->context == MV_NONE ? 0 : c->context) + cgap;
      c->context = ctx >= MV_NONE ? MV_NONE - 1 : static_cast<uint32_t>(ctx);
    }
    c->position = pos >= MV_NONE ? MV_NONE - 1 : static_cast<uint32_t>(pos);
    ++c->read;
    out->push_back({document, c->vdoc, 0, contexts ? c->context : 0, c->position});
  }
}

uint32_t next_position_posting_cursor(vix_posting_cursor* c, uint32_t p) {
  while ((c->position == MV_NONE || c->position < p) && c->read < c->count)
    if (read_occurrence_posting_cursor(c) == MV_NONE) return MV_NONE;
  return c->position != MV_NONE && c->position >= p ? c->position : MV_NONE;
}

void rewind_positions_posting_cursor(vix_posting_cursor* c) {
  if (c->first_position == POSTING_CURSOR_UNSET) return;
  c->positions = c->first_position;
  c->context_list = c->first_context;
  c->read = 0;
  c->position = c->context = MV_NONE;
}
