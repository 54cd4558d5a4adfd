// The tokenizer object, its shared slots and the token record.
#include "mvtkzo/tokenizer_o.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// ---- shared slots (the defaults of tokenizer_slots) ----
int check_one(tokenizer_o*) { return 1; }
// The generic token slots ignore the tokenizer and pass on to the plain record functions; the
// parameter is there only to fit the slot's signature.
token* new_token_generic(tokenizer_o*) { return new_token(); }
void free_token_generic(tokenizer_o*, token* t, int32_t owner) { free_token(t, owner); }
case_semantic* no_case_semantic(tokenizer_o*) { return nullptr; }
int no_case_classifier(tokenizer_o*) { return 0; }
// Returns the token it was given, so a caller can use the result whether or not the kind
// classifies case.
token* classify_unchanged(tokenizer_o*, token* t) { return t; }
void copy_token_generic(tokenizer_o*, token* d, const token* s) { copy_token(d, s); }

const char* value_at_slot(const token* t, uint32_t index) { return value_at_token(t, index); }

}  // namespace

// ---- construction ----

tokenizer_o* new_tokenizer_o() { return new_tokenizer_o_with_plmr(nullptr); }

// Takes the memory from the pool when there is one, else from the heap. Zeroing it gives a new
// object count 0, owner 0 and null in every slot.
tokenizer_o* new_tokenizer_o_with_plmr(plmr* pool) {
  void* p =
      pool != nullptr ? plmr_alloc(pool, sizeof(tokenizer_o)) : mem_alloc(sizeof(tokenizer_o));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(tokenizer_o));
  return static_cast<tokenizer_o*>(p);
}

// Fills the slots from s. Those with a shared default never end up null; the others, such as
// write, read, free and the image slots, are copied as given, so null there means the kind lacks
// the operation. If allocation fails, impl is not released and stays with the caller.
tokenizer_o* new_tokenizer_o_with_slots(plmr* pool, uint32_t kind, void* impl,
                                        const tokenizer_slots& s) {
  tokenizer_o* t = new_tokenizer_o_with_plmr(pool);
  if (t == nullptr) return nullptr;
  t->impl = impl;
  t->kind = kind;
  t->first_token = s.first_token;
  t->next_token = s.next_token;
  t->write = s.write;
  t->read = s.read;
  t->check = s.check != nullptr ? s.check : check_one;
  t->free = s.free;
  t->new_token = s.new_token != nullptr ? s.new_token : new_token_generic;
  t->free_token = s.free_token != nullptr ? s.free_token : free_token_generic;
  t->get_case_semantic = s.get_case_semantic != nullptr ? s.get_case_semantic : no_case_semantic;
  t->set_case_semantic = s.set_case_semantic;
  t->has_case_classifier =
      s.has_case_classifier != nullptr ? s.has_case_classifier : no_case_classifier;
  t->classify_case = s.classify_case != nullptr ? s.classify_case : classify_unchanged;
  t->set_owner = s.set_owner;
  t->copy_token = s.copy_token != nullptr ? s.copy_token : copy_token_generic;
  t->image_size = s.image_size;
  t->copy_image = s.copy_image;
  t->serialize_to_file = s.serialize_to_file;
  t->free_mapped = s.free_mapped;
  return t;
}

void set_impl_tokenizer_o(tokenizer_o* tokenizer, void* impl) { tokenizer->impl = impl; }

void incref_tokenizer_o(tokenizer_o* tokenizer) {
  // The field is a plain integer, so the atomic access is made here and in the release. A new
  // object has count 0, and both 0 and 1 mean a single remaining holder.
  std::atomic_ref<int32_t>(tokenizer->refcount).fetch_add(1);
}

// The common release for kinds: it drops one reference or, for the last holder, frees the kind's
// data and then the object. release_impl may be null when there is nothing more to free.
void release_tokenizer_o_default(tokenizer_o* t, int32_t owner,
                                 void (*release_impl)(void* impl, int32_t owner)) {
  if (t == nullptr) return;
  // A caller with another owner id is ignored, except for mapped objects (owner -1), whose count
  // anyone may lower.
  if (owner != t->owner && t->owner != -1) return;
  std::atomic_ref<int32_t> count(t->refcount);
  if (count.load() >= 2) {
    count.fetch_sub(1);
    return;
  }
  if (t->owner == -1) return;  // mapped: released through free_mapped
  // The kind's data goes first, because its pointer is stored in the object freed on the next
  // line.
  if (release_impl != nullptr && t->impl != nullptr) release_impl(t->impl, owner);
  mem_free(t);
}

int write_kind_code_tokenizer_o(FILE* stream, uint32_t kind) {
  write_u32(stream, kind);
  // The stream's error flag is sticky, so this also reports a failure of an earlier write to the
  // same stream.
  return ferror(stream) ? 0 : 1;
}

// ---- calling functions ----

int first_token_tokenizer_o(tokenizer_o* t, token* k, const char* text) {
  return t->first_token(t, k, text);
}
int next_token_tokenizer_o(tokenizer_o* t, token* k, const char* text) {
  return t->next_token(t, k, text);
}
int write_tokenizer_o(tokenizer_o* t, FILE* stream) { return t->write(t, stream); }
void free_tokenizer_o(tokenizer_o* t, int32_t owner) {
  // A null object and a kind without a free slot are both accepted and do nothing.
  if (t != nullptr && t->free != nullptr) t->free(t, owner);
}
token* new_token_tokenizer_o(tokenizer_o* t) { return t->new_token(t); }
void free_token_tokenizer_o(tokenizer_o* t, token* k, int32_t owner) { t->free_token(t, k, owner); }
void copy_token_tokenizer_o(tokenizer_o* t, token* d, const token* s) { t->copy_token(t, d, s); }
uint64_t size_image_tokenizer_o(tokenizer_o* t) { return t->image_size(t); }
// Finds the kind's record inside a tokenizer image. The object must lie within the image's bounds,
// carry the expected kind code, and have an impl value that rebases to a record of record_size
// bytes. Any failure ends in the one refusal below and returns null.
const void* kind_record_of_tokenizer_image(const void* image, const image_reloc* r, uint32_t kind,
                                           uint64_t record_size) {
  const void* record = nullptr;
  tokenizer_o stored;
  if (image_check(r, image, sizeof(tokenizer_o), 8)) {
    // Works on a local copy, so the image is only read; impl in it is a stored value that means
    // nothing until rebased.
    std::memcpy(&stored, image, sizeof stored);
    if (stored.kind == kind &&
        image_rebase(r, reinterpret_cast<uint64_t>(stored.impl), 1, record_size, 8, &record) &&
        record != nullptr)
      return record;
  }
  image_refuse();
  return nullptr;
}

uint64_t copy_image_tokenizer_o(void* destination, tokenizer_o* t) {
  return t->copy_image(t, destination);
}
uint64_t serialize_to_file_tokenizer_o(FILE* stream, tokenizer_o* t) {
  // The slot is optional, so it is tested here; a kind without it raises an error and gives 0
  // bytes.
  if (t->serialize_to_file == nullptr) {
    P_THROWF(MV_ERROR, "Direct-to-file serialization is not available for this type of tokenizer.");
    return 0;
  }
  return t->serialize_to_file(t, stream);
}

// ---- saving ----

int write_with_header_tokenizer_o(FILE* stream, tokenizer_o* t) {
  // The header is two words, a 1 and the file type, followed by whatever the kind's write slot
  // produces.
  write_u32(stream, 1);
  write_u32(stream, TOKENIZER_O_FILE_TYPE);
  if (!t->write(t, stream)) return 0;
  return ferror(stream) ? 0 : 1;
}

int save_tokenizer_o(const char* path, tokenizer_o* t) {
  checked_save save(path);
  // The conditions run in order, so commit is reached only when the stream opened and the whole
  // object was written without a stream error.
  return save.stream() != nullptr && write_with_header_tokenizer_o(save.stream(), t) &&
         save.commit();
}

// ---- token records ----

token* new_token() {
  // Zeroed memory leaves the count at 0 and extra_text and kind_data null; only the text and the
  // value list are created here.
  token* t = static_cast<token*>(mem_calloc(sizeof(token)));
  if (t == nullptr) return nullptr;
  t->text = new_d_string(20);
  t->values = new_d_strings(10);
  if (t->text == nullptr || t->values == nullptr) {
    free_d_string(t->text);
    free_d_strings(t->values, 0);
    mem_free(t);
    return nullptr;
  }
  t->value_at = value_at_slot;
  return t;
}

void free_token(token* t, int32_t owner) {
  if (t == nullptr) return;
  // Counts 0 and 1 both mean the last holder, who releases the record whatever owner is passed.
  // With more holders, only a matching owner lowers the count. kind_data is not released here.
  if (t->refcount <= 1) {
    free_d_string(t->text);
    free_d_string(t->extra_text);
    free_d_strings(t->values, owner);
    mem_free(t);
  } else if (t->owner == owner) {
    --t->refcount;
  }
}

// Resets only the character range, the kind's state and the value count. Text, type and the stored
// value strings stay, but with a count of 0 value_at_token no longer hands those strings out.
void clear_token(token* t) {
  t->char_start = 0;
  t->char_end = 0;
  t->kind_state = 0;
  t->value_count = 0;
}

// Copies what describes the token and duplicates its text, so the source can move on to the next
// token. Count, owner, values, extra_text and kind_data of the destination are left as they were.
void copy_token(token* d, const token* s) {
  d->char_start = s->char_start;
  d->char_end = s->char_end;
  d->word_start = s->word_start;
  d->word_end = s->word_end;
  d->is_virtual = s->is_virtual;
  d->kind_value = s->kind_value;
  d->sentence_end = s->sentence_end;
  d->case_class = s->case_class;
  d->kind_state = s->kind_state;
  set_bytes_d_string(d->text, get_d_string(s->text), length_d_string(s->text));
  d->type_id = s->type_id;
  d->user_value = s->user_value;
}

int check_token(const token* t) {
  check_d_string(t->text);
  return 1;
}
// A plain increment, unlike the tokenizer's atomic one, so threads sharing a record need their own
// locking.
void incref_token(token* t) { ++t->refcount; }
uint32_t get_char_start_token(const token* t) { return t->char_start; }
uint32_t get_char_end_token(const token* t) { return t->char_end; }
uint32_t get_word_start_token(const token* t) { return t->word_start; }
uint32_t get_word_end_token(const token* t) { return t->word_end; }
uint8_t get_virtual_token(const token* t) { return t->is_virtual; }
const char* get_text_token(const token* t) { return get_d_string(t->text); }
d_string* get_text_string_token(const token* t) { return t->text; }
uint32_t get_type_token(const token* t) { return t->type_id; }
uint32_t get_user_value_token(const token* t) { return t->user_value; }
uint32_t get_value_count_token(const token* t) { return t->value_count; }
void set_char_start_token(token* t, uint32_t v) { t->char_start = v; }
void set_char_end_token(token* t, uint32_t v) { t->char_end = v; }
void set_word_start_token(token* t, uint32_t v) { t->word_start = v; }
void set_word_end_token(token* t, uint32_t v) { t->word_end = v; }
void set_virtual_token(token* t, uint8_t v) { t->is_virtual = v; }
void set_user_value_token(token* t, uint32_t v) { t->user_value = v; }

uint32_t word_count_token(const token* t) {
  // Both positions are inclusive: words 3 to 5 give 5 - 3 + 1 = 3.
  return t->is_virtual ? 0 : t->word_end - t->word_start + 1;
}

const char* value_at_token(const token* t, uint32_t index) {
  // The bound is value_count and not the length of the list, which may still hold strings from an
  // earlier token.
  if (t == nullptr || t->values == nullptr || index >= t->value_count) return nullptr;
  return get_d_strings(nullptr, t->values, index);
}

int set_text_range_token(token* t, const char* text, uint32_t start, uint32_t end) {
  // The end is inclusive and must not lie before start. Widening first keeps the + 1 from
  // wrapping: 0 to 4294967295 gives 4294967296 and not 0.
  return set_bytes_d_string(t->text, text + start, uint64_t{end} - start + 1);
}

// ---- text utilities ----

uint32_t tokenize_to_buffer_tokenizer_o(d_string* buffer, d_int* starts, d_int* ends,
                                        const char* text, tokenizer_o* tokenizer, token* t,
                                        char separator) {
  uint64_t n = std::strlen(text);
  // Room for the worst case of n one-byte tokens, each followed by a separator, plus some spare.
  // For the 8 bytes of "ab, cd e" that is 26, and starts and ends get 8 entries each.
  clear_resize_d_string(buffer, 2 * n + 10);
  set_length_d_string(buffer, 0);
  resize_d_int(starts, static_cast<uint32_t>(n));
  resize_d_int(ends, static_cast<uint32_t>(n));
  uint32_t count = 0;
  // Tested only after the reset above, so a missing token record still leaves an empty buffer.
  if (t == nullptr) return 0;
  for (int found = tokenizer->first_token(tokenizer, t, text); found;
       found = tokenizer->next_token(tokenizer, t, text)) {
    set_d_int(starts, count, static_cast<int32_t>(t->char_start));
    set_d_int(ends, count, static_cast<int32_t>(t->char_end));
    cat_bytes_d_string(buffer, get_d_string(t->text), length_d_string(t->text));
    cat_bytes_d_string(buffer, &separator, 1);
    ++count;
  }
  // Drops the separator after the last token; without the test, a text with no tokens would take
  // the length below zero.
  if (count > 0) set_length_d_string(buffer, length_d_string(buffer) - 1);
  // Puts the terminator where the dropped separator stood: "ab cd e " has its length cut from 8 to
  // 7, and byte 7 becomes zero.
  get_d_string(buffer)[length_d_string(buffer)] = '\0';
  return count;
}

namespace {
void print_token(FILE* out, const token* t, int format) {
  const char* text = get_d_string(t->text);
  switch (format) {
    case 0:
      fprintf(out, "%s\n", text);
      break;
    case 1:
      fputs(text, out);
      if (t->is_virtual) fputs(" v", out);
      fprintf(out, " CHAR:%d-%d", static_cast<int>(t->char_start), static_cast<int>(t->char_end));
      fprintf(out, " WORD:%d-%d\n", static_cast<int>(t->word_start), static_cast<int>(t->word_end));
      break;
    case 2:
      fprintf(out, "token: \"%s\" (%u)\n", text, t->type_id);
      break;
    case 3:
      fputs(text, out);
      if (t->value_count > 0) {
        fputs("{", out);
        // Each value is followed by a comma, the last one too, so a token x with values v0 and v1
        // prints as x{v0,v1,}/.
        for (uint32_t i = 0; i < t->value_count; ++i) fprintf(out, "%s,", value_at_token(t, i));
        fputs("}", out);
      }
      fputs("/", out);
      break;
    case 4:
      fprintf(out, "%s ", text);
      break;
    case 5:  // the counted printer's format 3: values are not printed
      fprintf(out, "%s/", text);
      break;
    // An unknown format prints nothing, though the tokens are still walked.
    default:
      break;
  }
}
}  // namespace

namespace {
// These two adapters give the unbounded slots the signature of the bounded scans by ignoring the
// limit, so one printing loop serves both.
int first_of_slot(tokenizer_o* t, token* k, const char* text, uint32_t) {
  return t->first_token(t, k, text);
}
int next_of_slot(tokenizer_o* t, token* k, const char* text, uint32_t) {
  return t->next_token(t, k, text);
}
}  // namespace

// Reads the input line by line and prints the tokens of each, reusing one token record and one
// line buffer. The token format and the line format are separate so that a caller can print tokens
// in format 5 and still get the line ends of format 3.
void print_tokens_walk_tokenizer_o(FILE* out, FILE* in, tokenizer_o* tokenizer, int token_format,
                                   int line_format, counted_walk_fn first, counted_walk_fn next,
                                   uint32_t limit) {
  token* t = tokenizer->new_token(tokenizer);
  d_string* line = new_d_string(1000);
  if (t == nullptr || line == nullptr) {
    // Either allocation may have failed alone, so the token is given back if it was the line that
    // is missing.
    if (t != nullptr) tokenizer->free_token(tokenizer, t, 0);
    free_d_string(line);
    return;
  }
  while (fgets_d_string(line, in)) {
    const char* text = get_d_string(line);
    // Only an empty read at the end of input stops the loop. A blank line in the middle is still
    // processed, and so is a last line without a newline, since its text is not empty.
    if (text[0] == '\0' && feof(in)) break;  // the read that met the end
    for (int found = first(tokenizer, t, text, limit); found;
         found = next(tokenizer, t, text, limit))
      print_token(out, t, token_format);
    // Formats 0 and 2 already end each token with a newline, so only these three need one per
    // input line.
    if (line_format == 1 || line_format == 3 || line_format == 4) fputs("\n", out);
  }
  tokenizer->free_token(tokenizer, t, 0);
  free_d_string(line);
}

void print_tokens_tokenizer_o(FILE* out, FILE* in, tokenizer_o* tokenizer, int format) {
  // The same number serves as token and line format; the limit of 0 has no effect because the
  // adapters ignore it.
  print_tokens_walk_tokenizer_o(out, in, tokenizer, format, format, first_of_slot, next_of_slot, 0);
}
