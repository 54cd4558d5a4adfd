// The CJK tokenizer adapter: a word segmenter behind the tokenizer-object
// interface, with byte offsets into the input text.
#include "mvcjk/chinese_tkzo.h"

#include <cstring>
#include <mutex>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/cjk_work.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/japanese_best.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/mvdic_seg.h"
#include "mvcjk/mvdic_tkzo.h"
#include "mvcjk/segmenter_code.h"
#include "mvcjk/thai.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcjk/unitok.h"
#include "mvcl/chmap.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/utf8_utf16.h"

namespace {

// Turns a byte text into words: the normalizer maps it to UTF-16 units with a byte offset for
// each, a word segmenter picks ranges of units, and fill_token translates each range back to
// bytes. The segmenter and normalizer sit in a counted record behind the tokenizer object, while
// the units, offsets, tag and segmentation state of a walk sit in a buffer hung on the token. A
// walk starts with first_token and goes on with next_token over the same text. Records are also
// read and written in two stream layouts, and a slot table connects all this to the generic
// tokenizer interface.
constexpr const char* kNotSupported = "utkzo file is not supported\n";

// The code under which the record stores a segmenter, or 0 for a kind it
// does not hold (a segmenter wrapping a tokenizer object among them).
uint32_t code_of_segmenter(const u_tokenizer_o* s) {
  const uint32_t code = stored_code_u_tokenizer_o(s);
  // read_segmenter refuses this same code, so mapping it to 0 stops the writer from producing a
  // record that could not be read back.
  return code == U_TKZ_FROM_TKZO ? 0 : code;
}

void release_segmenter(u_tokenizer_o* s) { release_u_tokenizer_o(s); }

// Reads the segmenter of a record: the body its code names.
u_tokenizer_o* read_segmenter(FILE* stream, uint32_t code) {
  if (code == U_TKZ_FROM_TKZO) {
    P_THROWF(0, "%s", kNotSupported);
    return nullptr;
  }
  return read_stored_u_tokenizer_o(stream, code);
}

// The read order is the stream's: segmenter body, then chmap. The chmap is not tried after a
// failed segmenter, because the stream position would then mean nothing. The new record has count
// 0.
chinese_tkzo* read_body(FILE* stream, uint32_t encoding, uint32_t code) {
  chinese_tkzo* r = chinese_tkzo_alloc();
  if (r == nullptr) return nullptr;
  r->encoding = encoding;
  r->segmenter = read_segmenter(stream, code);
  // A tokenizer gives words to an index and its searches: a Korean one cuts
  // each Hangul word into the morphemes its analyses agree on (파일을 is
  // 파일 and 을), so that a noun is found with any particle after it.
  if (r->segmenter != nullptr && code == U_TKZ_KOREAN) set_korean_split_words(r->segmenter, 1);
  if (r->segmenter != nullptr) r->normalizer = read_chmap(stream);
  if (r->segmenter == nullptr || r->normalizer == nullptr) {
    chinese_tkzo_free(r, 0);
    return nullptr;
  }
  return r;
}

// Valid for tokens from chinese_tkzo_token_new, which is where kind_data gets its buffer.
chinese_tkzo_buffer* buffer_of(token* t) { return static_cast<chinese_tkzo_buffer*>(t->kind_data); }

// A state is freed through the segmenter that made it, which is why the record is needed. Clearing
// the pointer makes a second call harmless and tells chinese_tkzo_next_token that the walk is
// over.
void drop_state(chinese_tkzo* record, chinese_tkzo_buffer* b) {
  if (b->state != nullptr && record != nullptr && record->segmenter != nullptr)
    free_state_u_tokenizer_o(record->segmenter, b->state, 0);
  b->state = nullptr;
}

// Steps 6 to 8: the token from the state's word.
int fill_token(token* t, chinese_tkzo_buffer* b, const char* text) {
  const u_tokenizer_state* st = b->state;
  const uint32_t units = length_d_ustring(b->utf16);
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  if (st->start >= units || st->end >= units || st->start > st->end) return 0;
  const uint32_t start = static_cast<uint32_t>(get_d_int(b->offsets, st->start));
  // The last word has no following unit, so it runs to the end of the text: in the 5-byte "a中b",
  // unit 2 ends at byte 4. The subtraction needs a text that is not empty, which both callers
  // check.
  uint32_t end = length - 1;
  if (st->end + 1 < units) end = static_cast<uint32_t>(get_d_int(b->offsets, st->end + 1)) - 1;
  // Catches a range that ends inside a character, where the next unit has the same byte offset as
  // the last one. With both at offset 4 and start 4, end is 3 and start > end. With both at 0, end
  // wraps to 4294967295 and fails the length test.
  if (start > end || end >= length) return 0;
  t->char_start = start;
  t->char_end = end;
  if (!set_text_range_token(t, text, start, end)) return 0;
  utf16_to_utf8_d_string(b->tag, get_d_ustring(st->tag));
  return 1;
}

// An object without a record passes null here, and the walk functions answer that with 0.
int first_slot(tokenizer_o* o, token* t, const char* text) {
  return chinese_tkzo_first_token(static_cast<chinese_tkzo*>(o->impl), t, text);
}
int next_slot(tokenizer_o* o, token* t, const char* text) {
  return chinese_tkzo_next_token(static_cast<chinese_tkzo*>(o->impl), t, text);
}

// Leaves b->state alone, since freeing that takes the segmenter; callers with a walk open run
// drop_state first.
void free_buffer(chinese_tkzo_buffer* b) {
  if (b == nullptr) return;
  free_d_ustring(b->utf16);
  free_d_int(b->offsets);
  free_d_string(b->tag);
  mem_free(b);
}

// The buffer is attached only once all its parts exist, so the failure path frees the buffer and
// the bare token separately.
token* chinese_tkzo_token_new(tokenizer_o*) {
  token* t = new_token();
  if (t == nullptr) return nullptr;
  auto* b = static_cast<chinese_tkzo_buffer*>(mem_calloc(sizeof(chinese_tkzo_buffer)));
  if (b != nullptr) {
    b->utf16 = new_d_ustring(100);
    b->offsets = new_d_int(100);
    b->tag = new_d_string(100);
  }
  if (b == nullptr || b->utf16 == nullptr || b->offsets == nullptr || b->tag == nullptr) {
    free_buffer(b);
    free_token(t, 0);
    return nullptr;
  }
  t->kind_data = b;
  return t;
}
void chinese_tkzo_token_free(tokenizer_o* o, token* t, int32_t owner) {
  if (t == nullptr) return;
  // A walk left unfinished still holds its segmentation state.
  if (t->kind_data != nullptr) {
    // Must come before free_buffer, which frees the memory holding the state pointer. The
    // tokenizer object must still have its record at this point.
    drop_state(static_cast<chinese_tkzo*>(o->impl), buffer_of(t));
    free_buffer(buffer_of(t));
    t->kind_data = nullptr;
  }
  free_token(t, owner);
}

constexpr tokenizer_slots kSlots = {
    .first_token = first_slot,
    .next_token = next_slot,
    .write = write_slot_of<chinese_tkzo, CHINESE_TKZO_KIND, write_chinese_tkzo>,
    .read = read_coded_slot<chinese_tkzo, CHINESE_TKZO_KIND, read_chinese_tkzo, chinese_tkzo_free>,
    .free = free_slot_of<chinese_tkzo, chinese_tkzo_free>,
    .new_token = chinese_tkzo_token_new,
    .free_token = chinese_tkzo_token_free,
};

tokenizer_o* new_empty(plmr* pool) {
  // Creating any object of this kind therefore registers the library's kinds as well.
  register_cjk_tokenizer_kinds();
  return new_tokenizer_o_with_slots(pool, CHINESE_TKZO_KIND, nullptr, kSlots);
}

// The registry is given this entry's address, so it needs static storage.
constexpr tokenizer_kind_entry kEntry = {
    CHINESE_TKZO_KIND, "CJK tokenizer adapter", new_empty, nullptr, nullptr, nullptr, nullptr};

}  // namespace

tokenizer_o* chinese_tkzo_new() { return new_empty(nullptr); }

// The record's count is not raised: the caller's reference moves into the object. When null is
// returned, that reference is still the caller's.
tokenizer_o* chinese_tkzo_new_with(chinese_tkzo* record) {
  tokenizer_o* o = chinese_tkzo_new();
  if (o != nullptr) o->impl = record;
  return o;
}

// The zero fill is a meaningful start: encoding 0 reads as UTF-8, and a null segmenter makes
// first_token return 0.
chinese_tkzo* chinese_tkzo_alloc() {
  return static_cast<chinese_tkzo*>(mem_calloc(sizeof(chinese_tkzo)));
}
// The old segmenter is released before the new one is stored, so passing the one already held
// needs a further reference. No walk may be open on the record, as drop_state would free its state
// through the wrong segmenter.
void chinese_tkzo_set_segmenter(chinese_tkzo* record, u_tokenizer_o* segmenter) {
  release_segmenter(record->segmenter);
  record->segmenter = segmenter;
}
int set_segmenter_chinese_tkzo(tokenizer_o* t, u_tokenizer_o* segmenter) {
  if (t == nullptr || t->kind != CHINESE_TKZO_KIND) return 0;
  if (t->impl == nullptr) {
    chinese_tkzo* record = chinese_tkzo_alloc();
    if (record == nullptr) return 0;
    record->refcount = 1;
    t->impl = record;
  }
  chinese_tkzo_set_segmenter(static_cast<chinese_tkzo*>(t->impl), segmenter);
  return 1;
}

void chinese_tkzo_set_normalizer(chinese_tkzo* record, chmap* normalizer) {
  if (record->normalizer != nullptr) free_chmap(record->normalizer, 0);
  record->normalizer = normalizer;
}
void chinese_tkzo_set_encoding(chinese_tkzo* record, uint32_t id) { record->encoding = id; }

void chinese_tkzo_free(chinese_tkzo* record, int32_t owner) {
  // A record with count 0, fresh from chinese_tkzo_alloc, is freed here too; the error paths of
  // the readers rely on that.
  if (record == nullptr || !ref_release_owned(record->refcount, record->owner, owner)) return;
  release_segmenter(record->segmenter);
  if (record->normalizer != nullptr) free_chmap(record->normalizer, owner);
  mem_free(record);
}

chinese_tkzo* read_chinese_tkzo(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t t = 0;
  if (!sr_read_u32(&sr, &t)) {
    raise_incorrect_file_type(t);
    return nullptr;
  }
  // The first word selects the layout: the kind code means version 1, anything else is taken as
  // the encoding id of the old layout.
  if (t == CHINESE_TKZO_KIND) {
    uint32_t version = 0, flag = 0, index = 0;
    if (!read_header_version(&sr, CHINESE_TKZO_VERSION, CHINESE_TKZO_VERSION, &version))
      return nullptr;
    if (!sr_read_u32(&sr, &flag) || !sr_read_u32(&sr, &index) || flag > 1) {
      raise_incorrect_file_type(t);
      return nullptr;
    }
    // Flag 0 stands for a record met earlier in this stream, so no body follows, just the index it
    // was stored under.
    if (flag == 0) {
      return get_object_from_file_cookies<chinese_tkzo>(index, stream);
    }
    uint32_t encoding = 0, code = 0;
    if (!sr_read_u32(&sr, &encoding) || !sr_read_u32(&sr, &code)) {
      raise_incorrect_file_type(t);
      return nullptr;
    }
    chinese_tkzo* r = read_body(stream, encoding, code);
    if (r == nullptr) return nullptr;
    if (!set_in_file_cookies(index, r, stream)) {
      chinese_tkzo_free(r, 0);
      return nullptr;
    }
    return r;
  }
  // "xx" is the name that marks an id as no known encoding. The old layout carries no segmenter
  // code, so the dictionary-and-template kind is implied.
  if (std::strcmp(encoding_name(static_cast<int32_t>(t)), "xx") != 0)
    return read_body(stream, t, U_TKZ_MVDIC);
  raise_incorrect_file_type(t);
  return nullptr;
}

int write_chinese_tkzo(FILE* stream, const chinese_tkzo* record) {
  write_u32(stream, CHINESE_TKZO_KIND);
  return write_chinese_tkzo_record(record, stream);
}

int write_chinese_tkzo_record(const chinese_tkzo* record, FILE* stream) {
  const uint32_t code = record != nullptr ? code_of_segmenter(record->segmenter) : 0;
  const bool old_layout = !compat_date_allows(CHINESE_TKZO_V1_DATE);
  // The old layout holds only the dictionary-and-template kind.
  if (code == 0 || record->normalizer == nullptr || (old_layout && code != U_TKZ_MVDIC)) {
    P_THROWF(0, "%s", kNotSupported);
    return 0;
  }
  u_tokenizer_o* s = record->segmenter;
  if (old_layout) {
    // The old layout tells itself by its encoding id: 0 (UTF-8) is written as
    // UTF-8's own id, which the reader recognizes.
    write_u32(stream,
              record->encoding == 0 ? static_cast<uint32_t>(CHINESE_TKZO_UTF8) : record->encoding);
  } else {
    write_u32(stream, CHINESE_TKZO_KIND);
    write_u32(stream, CHINESE_TKZO_VERSION);
    uint32_t index = 0;
    // A record already in this stream is written as a reference and ends here. The old layout has
    // no such flag and writes a shared record in full each time.
    if (find_in_file_cookies(stream, record, &index)) {
      write_bool_int(stream, index);
      return std::ferror(stream) == 0;
    }
    write_true_int(stream, add_to_file_cookies(stream, const_cast<chinese_tkzo*>(record)));
    write_u32(stream, record->encoding);
    write_u32(stream, code);
  }
  if (!s->write(s, stream)) return 0;
  return write_chmap(stream, record->normalizer) && std::ferror(stream) == 0;
}

int chinese_tkzo_first_token(chinese_tkzo* record, token* t, const char* text) {
  if (text == nullptr || text[0] == '\0' || record == nullptr || record->segmenter == nullptr)
    return 0;
  chinese_tkzo_buffer* b = buffer_of(t);
  // A walk abandoned before its end leaves its state: release it here.
  drop_state(record, b);
  clear_d_ustring(b->utf16);
  clear_d_string(b->tag);
  const int32_t encoding =
      record->encoding == 0 ? CHINESE_TKZO_UTF8 : static_cast<int32_t>(record->encoding);
  if (!touni_map_chmap(b->utf16, b->offsets, text, static_cast<uint32_t>(std::strlen(text)),
                       encoding, record->normalizer))
    return 0;
  u_tokenizer_o* s = record->segmenter;
  u_tokenizer_state* st = new_state_u_tokenizer_o(s);
  if (st == nullptr) return 0;
  if (first_token_u_tokenizer_o(s, st, get_d_ustring(b->utf16)) == nullptr) {
    free_state_u_tokenizer_o(s, st, 0);
    return 0;
  }
  // Attached before fill_token, which reads the word from b->state. Until here the state belongs
  // to this function, hence the direct free above.
  b->state = st;
  if (!fill_token(t, b, text)) {
    drop_state(record, b);
    return 0;
  }
  return 1;
}

// The text must be the one given to chinese_tkzo_first_token: units and offsets come from the
// buffer, but the token's bytes are taken from text. After the last word the state is gone, so
// further calls keep returning 0.
int chinese_tkzo_next_token(chinese_tkzo* record, token* t, const char* text) {
  if (text == nullptr || text[0] == '\0' || record == nullptr) return 0;
  chinese_tkzo_buffer* b = buffer_of(t);
  if (b->state == nullptr) return 0;
  if (next_token_u_tokenizer_o(record->segmenter, b->state, get_d_ustring(b->utf16)) == nullptr ||
      !fill_token(t, b, text)) {
    drop_state(record, b);
    return 0;
  }
  return 1;
}

int write_tkzo_file(const char* path, const char* segmenter_path, chmap* normalizer) {
  u_tokenizer_o* s = load_u_tokenizer_o(segmenter_path);
  if (s == nullptr) return 0;
  chinese_tkzo* r = chinese_tkzo_alloc();
  if (r == nullptr) {
    release_segmenter(s);
    return 0;
  }
  r->segmenter = s;
  r->normalizer = normalizer;
  r->encoding = CHINESE_TKZO_UTF8;
  int ok = 0;
  {
    checked_save save(path);
    if (save.stream() == nullptr) {
      P_THROWF(0, "Can't open tkzo to write\n");
    } else {
      FILE* f = save.stream();
      write_u32(f, 0);
      write_u32(f, TOKENIZER_O_FILE_TYPE);
      // The object's write slot: the kind code (read_any_tokenizer_o's), the
      // object's kind code (its read slot's) and the record.
      write_u32(f, CHINESE_TKZO_KIND);
      // The commit runs only after a complete write.
      ok = write_chinese_tkzo(f, r) && save.commit();
    }
  }
  // Without this, chinese_tkzo_free would release the chmap along with the segmenter.
  r->normalizer = nullptr;  // the caller's
  chinese_tkzo_free(r, 0);
  return ok;
}

void register_cjk_tokenizer_kinds() {
  static std::once_flag once;
  // Nothing called in here may create a chinese_tkzo object: new_empty calls this function again,
  // and re-entering a once_flag from its own callback deadlocks.
  std::call_once(once, [] {
    register_tokenizer_kind(&kEntry);
    register_unitok_kind();
    register_mvdic_tkzo_kind();
  });
}

tokenizer_o* load_cjk_tokenizer_o(const char* path) {
  file_own f =
      open_typed_file(path, TOKENIZER_O_FILE_TYPE, "I can't open %s.", "Unknown file type in %s.");
  return f ? read_any_tokenizer_o(f.get()) : nullptr;
}
