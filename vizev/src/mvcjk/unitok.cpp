// The universal tokenizer: ASCII runs through a base tokenizer, every other
// character a token of its own.
#include "mvcjk/unitok.h"

#include <cstring>

#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/cjk_work.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

unitok_buffer* buffer_of(token* t) { return static_cast<unitok_buffer*>(t->kind_data); }

// Gives the base token back to the tokenizer that made it and marks the run closed. The position
// is left alone, so a caller that is done with the run must move it past the run itself. With no
// run open, nothing is freed and the fields are just reset.
void close_run(const unitok* record, unitok_buffer* b) {
  if (b->base_token != nullptr && record != nullptr && record->base != nullptr)
    free_token_tokenizer_o(record->base, b->base_token, 0);
  b->base_token = nullptr;
  b->run_start = UNITOK_NO_RUN;
  b->run_end = UNITOK_NO_RUN;
  clear_d_string(b->run_text);
}

// Steps 3 to 5 from the buffer's position.
int step(unitok* record, token* t, const char* text) {
  unitok_buffer* b = buffer_of(t);
  tokenizer_o* base = record->base;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // While a run is open the position stays on its first byte, so later calls come back into this
  // branch until the base tokenizer has no more words.
  if (b->position < b->length && bytes[b->position] < 128) {
    int got = 0;
    if (b->run_start == UNITOK_NO_RUN) {
      uint32_t e = b->position;
      while (e < b->length && bytes[e] < 128) ++e;
      b->run_start = b->position;
      // The loop passed at least one byte, so e - 1 cannot fall below run_start. A run of 3 bytes
      // starting at 4 stops with e = 7 and has run_end 6.
      b->run_end = e - 1;
      // The base tokenizer works on a NUL-terminated copy of the run, so it does not see the bytes
      // that follow it in the text.
      if (!set_bytes_d_string(b->run_text, text + b->position, e - b->position)) return 0;
      b->base_token = new_token_tokenizer_o(base);
      if (b->base_token == nullptr) {
        close_run(record, b);
        return 0;
      }
      got = first_token_tokenizer_o(base, b->base_token, get_d_string(b->run_text));
    } else {
      got = next_token_tokenizer_o(base, b->base_token, get_d_string(b->run_text));
    }
    if (got) {
      // The base tokenizer counts from the start of run_text, so its offsets are shifted: in a run
      // that starts at byte 4, a word at 0 to 1 becomes 4 to 5.
      const uint32_t start = b->run_start + b->base_token->char_start;
      const uint32_t end = b->run_start + b->base_token->char_end;
      // A word that reaches past the run or has its ends reversed is refused before it is used to
      // cut the text.
      if (end > b->run_end || start > end) {
        close_run(record, b);
        return 0;
      }
      t->char_start = start;
      t->char_end = end;
      return set_text_range_token(t, text, start, end);
    }
    // The last byte and the run's end are taken before close_run, which clears run_text and resets
    // run_end.
    const uint64_t n = length_d_string(b->run_text);
    const bool space = n > 0 && get_d_string(b->run_text)[n - 1] == ' ';
    const uint32_t run_end = b->run_end;
    b->position = run_end + 1;
    close_run(record, b);
    // The token covers the run's last byte alone, so several trailing spaces still give one token.
    // Without a trailing space, control falls through to the character after the run, or to the
    // end test.
    if (space) {
      t->char_start = run_end;
      t->char_end = run_end;
      return set_text_range_token(t, text, run_end, run_end);
    }
  }
  if (b->position >= b->length) return 0;
  const unsigned char lead = bytes[b->position];
  // Three is the default for leads E0 to EF and for bytes that fit neither range below, stray
  // continuation bytes included.
  uint32_t n = 3;
  if (lead >= 0xC0 && lead <= 0xDF)
    n = 2;
  else if (lead >= 0xF0 && lead <= 0xF7)
    n = 4;
  const uint32_t start = b->position;
  uint32_t end = start + n - 1;
  // With length 6, a lead byte E4 at 5 gives end 7, which is cut to 5; the position then becomes 6
  // and the walk ends.
  if (end >= b->length) end = b->length - 1;
  t->char_start = start;
  t->char_end = end;
  b->position = end + 1;
  return set_text_range_token(t, text, start, end);
}

int first_slot(tokenizer_o* o, token* t, const char* text) {
  return unitok_first_token(static_cast<unitok*>(o->impl), t, text);
}
int next_slot(tokenizer_o* o, token* t, const char* text) {
  return unitok_next_token(static_cast<unitok*>(o->impl), t, text);
}
// The record behind the repeated kind code.
int write_coded(FILE* stream, const unitok* record) {
  // write_unitok_record writes the code again as its own header, so the stream holds it twice. A
  // failed write here is caught by the ferror test at the end of that function.
  write_u32(stream, UNITOK_KIND);
  return write_unitok_record(record, stream);
}

token* new_token_slot(tokenizer_o*) {
  token* t = new_token();
  if (t == nullptr) return nullptr;
  auto* b = static_cast<unitok_buffer*>(mem_calloc(sizeof(unitok_buffer)));
  if (b != nullptr) b->run_text = new_d_string(1024);
  if (b == nullptr || b->run_text == nullptr) {
    mem_free(b);
    free_token(t, 0);
    return nullptr;
  }
  // Zero is a valid run start, so the zero-filled buffer needs this explicit mark for no open run.
  b->run_start = UNITOK_NO_RUN;
  b->run_end = UNITOK_NO_RUN;
  t->kind_data = b;
  return t;
}
void free_token_slot(tokenizer_o* o, token* t, int32_t owner) {
  if (t == nullptr) return;
  if (unitok_buffer* b = buffer_of(t)) {
    // Must come before the buffer is freed, since the buffer holds the only pointer to the base
    // token.
    close_run(static_cast<unitok*>(o->impl), b);  // a run left open by an unfinished walk
    free_d_string(b->run_text);
    mem_free(b);
    t->kind_data = nullptr;
  }
  free_token(t, owner);
}

constexpr tokenizer_slots kSlots = {
    .first_token = first_slot,
    .next_token = next_slot,
    .write = write_slot_of<unitok, UNITOK_KIND, write_coded>,
    .read = read_coded_slot<unitok, UNITOK_KIND, read_unitok, free_unitok>,
    .free = free_slot_of<unitok, free_unitok>,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
};

tokenizer_o* new_empty(plmr* pool) {
  register_cjk_tokenizer_kinds();
  return new_tokenizer_o_with_slots(pool, UNITOK_KIND, nullptr, kSlots);
}

constexpr tokenizer_kind_entry kEntry = {
    UNITOK_KIND, "universal tokenizer", new_empty, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void register_unitok_kind() { register_tokenizer_kind(&kEntry); }

tokenizer_o* unitok_tkzo_new() { return new_empty(nullptr); }

unitok* unitok_alloc() { return static_cast<unitok*>(mem_calloc(sizeof(unitok))); }

// Takes no count of its own: the caller's reference to base passes to the record.
void unitok_set_base(unitok* record, tokenizer_o* base) {
  if (record->base != nullptr) free_tokenizer_o(record->base, 0);
  record->base = base;
}

// On 0 the base was not taken over and stays with the caller. A record made here starts with count
// 1, held by the object.
int unitok_set_base_of(tokenizer_o* object, tokenizer_o* base) {
  if (object->impl == nullptr) {
    unitok* r = unitok_alloc();
    if (r == nullptr) return 0;
    r->refcount = 1;
    object->impl = r;
  }
  unitok_set_base(static_cast<unitok*>(object->impl), base);
  return 1;
}

void free_unitok(unitok* record, int32_t owner) {
  if (record == nullptr || !ref_release_owned(record->refcount, record->owner, owner)) return;
  if (record->base != nullptr) free_tokenizer_o(record->base, 0);
  mem_free(record);
}

unitok* read_unitok(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t version = 0, setting = 0;
  if (!read_typed_header(&sr, UNITOK_KIND, UNITOK_VERSION, UNITOK_VERSION, &version))
    return nullptr;
  if (!sr_read_u32(&sr, &setting)) {
    raise_incorrect_file_type(UNITOK_KIND);
    return nullptr;
  }
  // Reads straight from the stream, which must now stand just after the setting, at the base
  // tokenizer's kind code.
  tokenizer_o* base = read_tokenizer_o(stream);
  if (base == nullptr) return nullptr;
  unitok* r = unitok_alloc();
  if (r == nullptr) {
    // No record has taken the base over yet, so it is released here.
    free_tokenizer_o(base, 0);
    return nullptr;
  }
  r->setting = setting;
  r->base = base;
  return r;
}

int write_unitok_record(const unitok* record, FILE* stream) {
  // Tested before the first write, so a refused record leaves the stream untouched.
  if (record == nullptr || record->base == nullptr) return 0;
  write_u32(stream, UNITOK_KIND);
  write_u32(stream, UNITOK_VERSION);
  write_u32(stream, record->setting);
  return write_tokenizer_o(record->base, stream) && std::ferror(stream) == 0;
}

int write_unitok_object(tokenizer_o* object, FILE* stream) {
  write_u32(stream, UNITOK_KIND);
  return write_unitok_record(static_cast<unitok*>(object->impl), stream);
}

int unitok_first_token(unitok* record, token* t, const char* text) {
  if (text == nullptr || text[0] == '\0' || record == nullptr || record->base == nullptr) return 0;
  unitok_buffer* b = buffer_of(t);
  // Drops a run left open by an earlier walk, so one token can be used for text after text.
  close_run(record, b);
  b->position = 0;
  b->length = static_cast<uint32_t>(std::strlen(text));
  return step(record, t, text);
}

int unitok_next_token(unitok* record, token* t, const char* text) {
  if (text == nullptr || text[0] == '\0' || record == nullptr || record->base == nullptr) return 0;
  unitok_buffer* b = buffer_of(t);
  // The position passes a run only when its words are used up, so a text ending in ASCII still
  // gives its remaining words here.
  if (b->position >= b->length) return 0;
  return step(record, t, text);
}
