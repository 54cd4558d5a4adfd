// The dictionary-and-template tokenizer: sentences, all dictionary matches,
// the path with the fewest edges, split information strings.
#include "mvcjk/mvdic_tkzo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/mvdic_graph.h"
#include "mvdt/hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using mvdic::edge;

// Length of the next sentence: up to and including the first "!", "." or
// "?" followed by a space or the end, else the whole rest.
size_t sentence_length(const char* text) {
  // A mark inside a number does not end a sentence: in "3.5 kg. Yes" the first length is 7, up to
  // "kg.", and the next sentence starts with the space. For a non-empty text the result is at
  // least 1, which mvdic_segment_text needs to move forward.
  for (size_t i = 0; text[i] != '\0'; ++i) {
    const char c = text[i];
    if ((c == '!' || c == '.' || c == '?') && (text[i + 1] == ' ' || text[i + 1] == '\0'))
      return i + 1;
  }
  return std::strlen(text);
}

// Byte offsets relative to the sentence; the value is the information number plus 1, as on the
// graph edges.
struct match {
  uint32_t start;
  uint32_t end;  // inclusive
  uint32_t value;
};

// Every match of the automaton in the sentence, by start then by length.
void find_matches(FSOBJECT* dic, const char* sentence, d_int* positions, d_int* types,
                  std::vector<match>* out) {
  // The vector is reused from sentence to sentence, so old matches must go even when there is no
  // automaton.
  out->clear();
  if (dic == nullptr) return;
  const uint32_t n = apply_anchored_fso(positions, types, sentence, dic, 1);
  for (uint32_t k = 0; k < n; ++k) {
    const auto s = static_cast<uint32_t>(get_d_int(positions, 2 * k));
    const auto e = static_cast<uint32_t>(get_d_int(positions, 2 * k + 1));
    const auto v = static_cast<uint32_t>(get_d_int(types, k));
    if (s <= e) out->push_back(match{s, e, v});
  }
  // segment_sentence walks the matches with one forward index and relies on this order. Equal
  // spans keep the automaton's order, so the first one wins a tie in the path search.
  std::stable_sort(out->begin(), out->end(), [](const match& a, const match& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
}

// Appends one token with inclusive byte offsets in the whole text. The three arrays run in
// parallel, and next_slot casts the values back to unsigned.
void add_token(mvdic_token_ext* ext, uint32_t start, uint32_t end, uint32_t info) {
  set_d_int(ext->starts, ext->count, static_cast<int32_t>(start));
  set_d_int(ext->ends, ext->count, static_cast<int32_t>(end));
  set_d_int(ext->infos, ext->count, static_cast<int32_t>(info));
  ++ext->count;
}

void segment_sentence(const mvdic_tkzo_data* data, mvdic_token_ext* ext, const char* sentence,
                      uint32_t length, uint32_t offset, d_int* positions, d_int* types,
                      std::vector<match>* matches, mvdic::graph* g, std::vector<edge>* path) {
  // Matches, coverage and graph positions count from the sentence start; offset is added when
  // tokens are stored.
  find_matches(data->dic, sentence, positions, types, matches);
  std::vector<bool> covered(length, false);
  uint32_t last_start = 0;
  for (const match& m : *matches) {
    // The same limit is applied again when edges are added: here it keeps covered within bounds,
    // there it keeps edges inside the graph.
    if (m.end >= length) continue;
    for (uint32_t i = m.start; i <= m.end; ++i) covered[i] = true;
    last_start = std::max(last_start, m.start);
  }
  g->reset(length);
  size_t next = 0;
  for (uint32_t p = 0; p < length; ++p) {
    // Past the last match's start every position has a one-byte edge.
    if (!covered[p] || p > last_start) g->add(p, p + 1, 1, 0);
    // Since p visits each position in turn, all matches starting at p are consumed here, including
    // those too long to become edges. Every edge costs 1, so the cheapest path is the one with the
    // fewest pieces.
    while (next < matches->size() && (*matches)[next].start == p) {
      const match& m = (*matches)[next++];
      if (m.end < length) g->add(p, m.end + 1, 1, m.value);
    }
  }
  if (!mvdic::cheapest_path(*g, path)) {
    // No path crosses the sentence (words AB, BC and D over ABCD): every
    // position left without an edge gets a one-byte edge.
    for (uint32_t p = 0; p < length; ++p)
      if (g->out[p].empty()) g->add(p, p + 1, 1, 0);
    // In the example above, position 2 gets the new edge and the second search finds AB, C and D,
    // with C carrying no information.
    mvdic::cheapest_path(*g, path);
  }
  // Remembers where this sentence's tokens begin, so that bytes without a match are not joined to
  // a token of the previous sentence.
  const uint32_t first_token = ext->count;
  for (const edge& e : *path) {
    const uint32_t start = offset + e.from;
    const uint32_t end = offset + e.to - 1;
    if (e.value == 0) {
      // Joins neighbouring bytes outside the dictionary into one token. If the byte before is
      // uncovered, no match can hold it, so the last token is one without information and may be
      // extended. In "xyAB" with AB matched, x opens a token, y extends it to bytes 0 to 1, and AB
      // stands alone.
      if (ext->count > first_token && e.from > 0 && !covered[e.from - 1])
        set_d_int(ext->ends, ext->count - 1, static_cast<int32_t>(end));
      else
        add_token(ext, start, end, MVDIC_NO_INFO);
      continue;
    }
    const char* info = mvdic_tkzo_info_text(data, e.value - 1);
    // A leading digit marks a split information string; any other text, including an empty one,
    // gives one token for the whole match.
    if (!(info[0] >= '0' && info[0] <= '9')) {
      add_token(ext, start, end, e.value - 1);
      continue;
    }
    // Lengths here count bytes, unlike in the segmenter, where they count UTF-16 units.
    const uint32_t width = e.to - e.from;
    for (const mvdic::split_part& part : mvdic::parse_split(info)) {
      // A part beyond its word names bytes the match does not hold.
      if (part.length == 0 || part.first >= width || part.length > width - part.first) continue;
      // Tokens hold information numbers rather than texts, so the text of the part is looked up in
      // the index. A match of five bytes at 10 with "2/3|N/V" gives tokens 10 to 11 and 12 to 14.
      add_token(ext, start + part.first, start + part.first + part.length - 1,
                find_hash_string(part.info.c_str(), data->index));
    }
  }
}

mvdic_token_ext* new_ext() {
  // Zero-filled memory sets count and cursor to 0, so a token that has not been used on a text
  // yields nothing from next_slot.
  auto* x = static_cast<mvdic_token_ext*>(mem_calloc(sizeof(mvdic_token_ext)));
  if (x == nullptr) return nullptr;
  x->starts = new_d_int(100);
  x->ends = new_d_int(100);
  x->infos = new_d_int(100);
  // Either all three arrays exist or the whole extension is dropped, so other code need not test
  // them one by one.
  if (x->starts == nullptr || x->ends == nullptr || x->infos == nullptr) {
    free_d_int(x->starts);
    free_d_int(x->ends);
    free_d_int(x->infos);
    mem_free(x);
    return nullptr;
  }
  return x;
}
void free_ext(mvdic_token_ext* x) {
  if (x == nullptr) return;
  free_d_int(x->starts);
  free_d_int(x->ends);
  free_d_int(x->infos);
  mem_free(x);
}

// Hands out the tokens stored by first_slot. The text must be the same one, because the stored
// offsets are used to cut the token's text from it.
int next_slot(tokenizer_o*, token* t, const char* text) {
  mvdic_token_ext* x = mvdic_token_ext_of(t);
  if (x == nullptr || x->cursor >= x->count || text == nullptr) return 0;
  const auto start = static_cast<uint32_t>(get_d_int(x->starts, x->cursor));
  const auto end = static_cast<uint32_t>(get_d_int(x->ends, x->cursor));
  t->char_start = start;
  t->char_end = end;
  t->type_id = static_cast<uint32_t>(get_d_int(x->infos, x->cursor));
  ++x->cursor;
  return set_text_range_token(t, text, start, end);
}
int first_slot(tokenizer_o* o, token* t, const char* text) {
  auto* data = static_cast<mvdic_tkzo_data*>(o->impl);
  mvdic_token_ext* x = mvdic_token_ext_of(t);
  if (data == nullptr || x == nullptr || text == nullptr) return 0;
  // The whole text is cut at this point; the result stays in the token's extension, so separate
  // tokens can walk separate texts with one tokenizer.
  mvdic_segment_text(data, x, text);
  return next_slot(o, t, text);
}

int write_slot(tokenizer_o* o, FILE* stream) {
  write_u32(stream, MVDIC_TKZO_KIND);
  write_u32(stream, MVDIC_TKZO_VERSION);
  // The flush brings buffered write errors to light before success is reported.
  return write_mvdic_tkzo_data(stream, static_cast<mvdic_tkzo_data*>(o->impl)) &&
         flush_checked_file(stream);
}
// Reads the record with its type code, or (a member written by the generic
// form, whose kind code the caller consumed) from its version: the code is
// not a version, so the two forms cannot be confused.
int read_slot(tokenizer_o* o, FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t word = 0, version = 0;
  if (!sr_read_u32(&sr, &word)) {
    raise_incorrect_file_type(word);
    return 0;
  }
  o->kind = MVDIC_TKZO_KIND;
  if (word == MVDIC_TKZO_KIND) {
    if (!sr_read_u32(&sr, &version)) {
      raise_incorrect_file_type(word);
      return 0;
    }
  } else {
    version = word;
  }
  // Lowest and highest accepted version are the same, so exactly one version passes.
  if (!check_header_version(version, MVDIC_TKZO_VERSION, MVDIC_TKZO_VERSION)) return 0;
  mvdic_tkzo_data* d = read_mvdic_tkzo_data(stream);
  if (d == nullptr) return 0;
  // The old data is released after the new has been read in full, so a failed read keeps it. The
  // new data starts with a zero count and gets the tokenizer's count here.
  free_mvdic_tkzo_data(static_cast<mvdic_tkzo_data*>(o->impl), 0);
  ref_take(d->refcount);
  o->impl = d;
  return 1;
}
void free_slot(tokenizer_o* o, int32_t owner) {
  release_tokenizer_o_default(o, owner, [](void* impl, int32_t w) {
    free_mvdic_tkzo_data(static_cast<mvdic_tkzo_data*>(impl), w);
  });
}
int answer_zero(tokenizer_o*) { return 0; }

token* new_token_slot(tokenizer_o*) {
  token* t = new_token();
  if (t == nullptr) return nullptr;
  t->kind_data = new_ext();
  if (t->kind_data == nullptr) {
    free_token(t, 0);
    return nullptr;
  }
  // This mark tells mvdic_token_ext_of that kind_data holds this extension; without it the pointer
  // would not be used.
  t->kind_state = MVDIC_TKZO_KIND;
  return t;
}
void free_token_slot(tokenizer_o*, token* t, int32_t owner) {
  if (t == nullptr) return;
  free_ext(mvdic_token_ext_of(t));
  // The pointer is cleared before the general release, so nothing there can reach the freed
  // extension.
  t->kind_data = nullptr;
  free_token(t, owner);
}
void copy_token_slot(tokenizer_o*, token* to, const token* from) {
  copy_token(to, from);
  const mvdic_token_ext* a = mvdic_token_ext_of(from);
  if (a == nullptr) return;
  mvdic_token_ext* b = mvdic_token_ext_of(to);
  // A target without this extension gets one of its own; the arrays are then copied element by
  // element and not shared between the tokens.
  if (b == nullptr) {
    b = new_ext();
    if (b == nullptr) return;
    to->kind_data = b;
    to->kind_state = MVDIC_TKZO_KIND;
  }
  b->count = 0;
  for (uint32_t i = 0; i < a->count; ++i) {
    set_d_int(b->starts, i, get_d_int(a->starts, i));
    set_d_int(b->ends, i, get_d_int(a->ends, i));
    set_d_int(b->infos, i, get_d_int(a->infos, i));
  }
  b->count = a->count;
  // The copy continues from the token where the source stood, independently of it.
  b->cursor = a->cursor;
}

constexpr tokenizer_slots kSlots = {
    .first_token = first_slot,
    .next_token = next_slot,
    .write = write_slot,
    .read = read_slot,
    .check = answer_zero,
    .free = free_slot,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
    .copy_token = copy_token_slot,
};

tokenizer_o* new_empty(plmr* pool) {
  // Registration comes first, so the CJK kinds are known by the time a tokenizer of this kind
  // exists.
  register_cjk_tokenizer_kinds();
  return new_tokenizer_o_with_slots(pool, MVDIC_TKZO_KIND, nullptr, kSlots);
}

constexpr tokenizer_kind_entry kEntry = {
    MVDIC_TKZO_KIND, "dictionary-and-template tokenizer", new_empty, nullptr, nullptr, nullptr,
    nullptr};

}  // namespace

void register_mvdic_tkzo_kind() { register_tokenizer_kind(&kEntry); }

tokenizer_o* mvdic_tkzo_new() { return new_empty(nullptr); }

tokenizer_o* mvdic_tkzo_new_with(mvdic_tkzo_data* data) {
  tokenizer_o* o = mvdic_tkzo_new();
  // When no tokenizer could be made, data is not freed and stays with the caller.
  if (o != nullptr) o->impl = data;
  return o;
}

mvdic_tkzo_data* mvdic_tkzo_data_of(const tokenizer_o* t) {
  // Both the kind code and the first-token slot must fit before the untyped pointer is cast.
  if (t == nullptr || t->kind != MVDIC_TKZO_KIND || t->first_token != first_slot) return nullptr;
  return static_cast<mvdic_tkzo_data*>(t->impl);
}

mvdic_token_ext* mvdic_token_ext_of(const token* t) {
  if (t == nullptr || t->kind_state != MVDIC_TKZO_KIND) return nullptr;
  return static_cast<mvdic_token_ext*>(t->kind_data);
}

mvdic_tkzo_data* new_mvdic_tkzo_data() {
  return static_cast<mvdic_tkzo_data*>(mem_calloc(sizeof(mvdic_tkzo_data)));
}

void free_mvdic_tkzo_data(mvdic_tkzo_data* d, int32_t owner) {
  // The parts are freed when the count and the owner allow it; otherwise the data stays for its
  // other holders.
  if (d == nullptr || !ref_release_owned(d->refcount, d->owner, owner)) return;
  free_fso(d->dic);
  free_d_strings(d->infos, 0);
  free_hash_string(d->index);
  mem_free(d);
}

mvdic_tkzo_data* read_mvdic_tkzo_data(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t version = 0, count = 0;
  if (!sr_read_u32(&sr, &version)) {
    raise_incorrect_file_type(MVDIC_TKZO_KIND);
    return nullptr;
  }
  if (version != MVDIC_DATA_VERSION) return nullptr;  // another version: no data
  if (!sr_read_u32(&sr, &count)) {
    raise_incorrect_file_type(MVDIC_TKZO_KIND);
    return nullptr;
  }
  // Each early return below frees the parts read so far, and release() passes complete data on.
  // Its count is still 0, to be taken by the user of the data.
  owner_ptr<mvdic_tkzo_data, free_mvdic_tkzo_data> d(new_mvdic_tkzo_data());
  if (!d) return nullptr;
  d->nb_infos = count;
  d->infos = read_d_strings(nullptr, stream);
  if (d->infos == nullptr) return nullptr;
  // Information numbers index the strings, so the separately stored count has to agree with them.
  if (count_d_strings(d->infos) != count) {
    raise_incorrect_file_type(MVDIC_TKZO_KIND);
    return nullptr;
  }
  d->dic = read_held_fsobject(stream);
  if (d->dic == nullptr) return nullptr;
  d->index = read_hash_string(stream);
  if (d->index == nullptr) return nullptr;
  return d.release();
}

int write_mvdic_tkzo_data(FILE* stream, const mvdic_tkzo_data* d) {
  // Missing parts are refused before anything is written. The field order must stay the same as in
  // read_mvdic_tkzo_data.
  if (d == nullptr || d->dic == nullptr || d->infos == nullptr || d->index == nullptr) return 0;
  write_u32(stream, MVDIC_DATA_VERSION);
  write_u32(stream, d->nb_infos);
  if (!write_d_strings(stream, d->infos)) return 0;
  if (!d->dic->write(d->dic, stream)) return 0;
  return write_hash_string(stream, d->index) && std::ferror(stream) == 0;
}

mvdic_tkzo_data* load_mvdic_tkzo_data(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(0, "%s: cannot open file\n", path);
    return nullptr;
  }
  return read_mvdic_tkzo_data(f.get());
}

int save_mvdic_tkzo_data(const char* path, const mvdic_tkzo_data* data) {
  checked_save save(path);
  if (save.stream() == nullptr) return 0;
  // The save is committed after a complete write; a failed write returns 0 without reaching
  // commit.
  return write_mvdic_tkzo_data(save.stream(), data) && save.commit();
}

int save_mvdic_tkzo(tokenizer_o* t, const char* path) {
  checked_save save(path);
  if (save.stream() == nullptr) return 0;
  write_u32(save.stream(), 1);
  write_u32(save.stream(), TOKENIZER_O_FILE_TYPE);
  write_u32(save.stream(), MVDIC_TKZO_KIND);
  // The write slot begins with the kind code again, so the file holds it twice; read_slot accepts
  // a record that starts with it.
  return t->write(t, save.stream()) && save.commit();
}

const char* mvdic_tkzo_info_text(const mvdic_tkzo_data* data, uint32_t number) {
  // The empty answer lets callers test the first character without a null check.
  if (data == nullptr || data->infos == nullptr || number == MVDIC_NO_INFO ||
      number >= count_d_strings(data->infos))
    return "";
  return get_d_strings(nullptr, data->infos, number);
}

uint32_t mvdic_segment_text(const mvdic_tkzo_data* data, mvdic_token_ext* ext, const char* text) {
  // Resetting both fields lets one extension be reused for text after text.
  ext->count = 0;
  ext->cursor = 0;
  if (text == nullptr) return 0;
  struct int_del {
    void operator()(d_int* a) const { free_d_int(a); }
  };
  struct str_del {
    void operator()(d_string* a) const { free_d_string(a); }
  };
  std::unique_ptr<d_int, int_del> positions(new_d_int(100));
  std::unique_ptr<d_int, int_del> types(new_d_int(100));
  std::unique_ptr<d_string, str_del> sentence(new_d_string(256));
  // If a work area can't be allocated, the result is zero tokens, the same as for an empty text.
  if (!positions || !types || !sentence) return 0;
  std::vector<match> matches;
  mvdic::graph g;
  std::vector<edge> path;
  uint32_t offset = 0;
  const char* rest = text;
  while (*rest != '\0') {
    const size_t n = sentence_length(rest);
    // The sentence is copied to give it its own terminator, since the automaton call takes no
    // length and would otherwise read on into the rest.
    if (!set_bytes_d_string(sentence.get(), rest, n)) break;
    segment_sentence(data, ext, get_d_string(sentence.get()), static_cast<uint32_t>(n), offset,
                     positions.get(), types.get(), &matches, &g, &path);
    // Keeps token offsets relative to the whole text: for "Hi. Yo" the second sentence, " Yo",
    // starts at offset 3.
    offset += static_cast<uint32_t>(n);
    rest += n;
  }
  return ext->count;
}
