// The concepts context's file form (versions 1 to 3) and its copy.
#include <cstdlib>
#include <cstring>

#include "mvcl/clmatcher.h"
#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/tx/tx_context.h"

namespace {

using context_own = owner_ptr<concepts_context, free_concepts_context>;

// The date picks the newest layout a reader of that date knows: 20070101 gives 2, 20060612 gives
// 1, and 0 (no date set) gives 3. The writer must keep every layout that this can return in step
// with read_concepts_context.
uint32_t version_for_date(uint32_t date) {
  if (date == 0 || date >= 20080131) return 3;
  if (date >= 20060613) return 2;
  return 1;
}

// Streams the parts of a context and gathers failures in ok, so the caller tests once at the end.
// word does not touch ok; a failed word shows through ferror on the stream.
struct writer {
  FILE* f;
  bool ok = true;
  void word(uint32_t v) { write_u32(f, v); }
  void table(const hash_string* t) {
    if (t == nullptr) {
      // A table the context lacks is written empty.
      hash_string* empty = new_hash_string(251, 0);
      if (empty == nullptr || !write_hash_string(f, empty)) ok = false;
      if (empty != nullptr) free_hash_string(empty);
      return;
    }
    if (!write_hash_string(f, t)) ok = false;
  }
  void ints(const d_int* a) {
    if (a == nullptr) {
      d_int* empty = new_d_int(1);
      if (empty == nullptr || !write_d_int(f, empty)) ok = false;
      free_d_int(empty);
      return;
    }
    if (!write_d_int(f, a)) ok = false;
  }
  void text(const d_string* s) {
    if (s == nullptr) {
      d_string* empty = new_d_string(1);
      if (empty == nullptr || !write_d_string(f, empty)) ok = false;
      free_d_string(empty);
      return;
    }
    if (!write_d_string(f, s)) ok = false;
  }
};

// Reports the error and gives the null that the reader returns; the half-filled context is freed
// by its owner when the reader leaves.
concepts_context* refuse() {
  P_THROWF(MV_ERROR, "Bad concepts context\n");
  return nullptr;
}

// Replaces *slot with a table read from the stream; false when none could be
// read.
bool read_table(FILE* f, hash_string** slot) {
  // The new table is read before the old one is let go, so a failed read leaves *slot as it was.
  hash_string* t = read_hash_string(f);
  if (t == nullptr) return false;
  if (*slot != nullptr) release_hash_string(*slot, 0);
  *slot = t;
  return true;
}

}  // namespace

int write_concepts_context(FILE* f, const concepts_context* c) {
  writer w{f};
  const uint32_t v = version_for_date(get_compatibility_date());
  w.word(CONCEPTS_CONTEXT_TYPE);
  w.word(v);
  w.word(c->match_type);
  w.word(c->format);
  // An optional part is a word 1 followed by the part, or a word 0 alone.
  if (c->stored_text != nullptr) {
    w.word(1);
    w.text(c->stored_text);
  } else {
    w.word(0);
  }
  w.word(static_cast<uint32_t>(c->compute_relevancy));
  // Versions 1 and 2 hold a table and a word at this place. The reader drops both, but they must
  // be written to keep what follows in position.
  if (v >= 3) {
    w.word(static_cast<uint32_t>(c->order_by_relevancy));
  } else {
    w.table(c->output_switches);  // the retired pair
    w.word(0);
  }
  w.table(c->output_switches);
  // Older versions store this switch inverted, and the reader inverts it back. Only zero or
  // nonzero survives: 2 is written as 0 and read as 1.
  if (v >= 3)
    w.word(static_cast<uint32_t>(c->output_default));
  else
    w.word(c->output_default == 0 ? 1 : 0);
  w.table(c->tag_concepts);
  w.word(static_cast<uint32_t>(c->tag_all));
  w.table(c->list_concepts);
  w.word(static_cast<uint32_t>(c->list_all));
  w.word(static_cast<uint32_t>(c->use_renames));
  w.table(c->renames);
  w.word(static_cast<uint32_t>(c->default_priority));
  w.table(c->concept_priorities);
  w.table(c->hierarchy);
  w.text(c->hierarchy_children);
  w.ints(c->hierarchy_child_counts);
  w.ints(c->hierarchy_child_offsets);
  if (v >= 3) w.word(static_cast<uint32_t>(c->whole_document));
  w.word(c->field_count);
  w.table(c->fields);
  w.table(c->text_keyed_concepts);
  // The tx context has no presence word, so a context without one cannot be written and the whole
  // call fails.
  if (c->tx == nullptr || !write_tx_context(f, c->tx)) w.ok = false;
  if (c->string_mapping != nullptr) {
    w.word(1);
    if (!write_clmatcher(f, c->string_mapping)) w.ok = false;
  } else {
    w.word(0);
  }
  w.word(static_cast<uint32_t>(c->strip_field_markup));
  if (v >= 2) {
    w.word(static_cast<uint32_t>(c->relevancy_mode));
    // The flag goes out as 1 only when both tables exist, since the reader expects the float and
    // both tables after any nonzero flag.
    const bool thresholds =
        c->has_thresholds != 0 && c->threshold_concepts != nullptr && c->thresholds != nullptr;
    w.word(thresholds ? 1 : 0);
    if (thresholds) {
      write_float(f, c->default_threshold);
      w.table(c->threshold_concepts);
      if (!write_d_float(f, c->thresholds)) w.ok = false;
    }
  }
  return w.ok && ferror(f) == 0 ? 1 : 0;
}

concepts_context* read_concepts_context(FILE* f) {
  sticky_file_reader r{f};
  uint32_t v = 0;
  // A wrong type or a version outside 1 to 3 returns null here without the message of refuse.
  if (!read_typed_header(&r, CONCEPTS_CONTEXT_TYPE, 1, 3, &v)) return nullptr;
  context_own c(new_concepts_context());
  if (!c) return nullptr;
  // A read context keeps the file's switches; the unstored ones start from
  // a zero record.
  c->spare_option = 0;
  c->whole_document = 0;
  c->match_type = r.u32();
  c->format = r.u32();
  // The flag is tested only after r.ok, as a short read must not decide what comes next.
  const uint32_t has_text = r.u32();
  if (!r.ok) return refuse();
  if (has_text == 1 && (c->stored_text = read_d_string(f)) == nullptr) return refuse();
  c->compute_relevancy = static_cast<int32_t>(r.u32());
  if (v >= 3) {
    c->order_by_relevancy = static_cast<int32_t>(r.u32());
  } else {
    c->order_by_relevancy = 0;
    hash_string* retired = nullptr;
    // The table is read just to move the stream past it; r and f share one stream, so each part
    // must be consumed in the order it was written.
    if (!r.ok || !read_table(f, &retired)) return refuse();
    release_hash_string(retired, 0);
    r.u32();
  }
  if (!r.ok || !read_table(f, &c->output_switches)) return refuse();
  const uint32_t output = r.u32();
  c->output_default = static_cast<int32_t>(v >= 3 ? output : (output == 0 ? 1 : 0));
  if (!r.ok || !read_table(f, &c->tag_concepts)) return refuse();
  c->tag_all = static_cast<int32_t>(r.u32());
  if (!r.ok || !read_table(f, &c->list_concepts)) return refuse();
  c->list_all = static_cast<int32_t>(r.u32());
  c->use_renames = static_cast<int32_t>(r.u32());
  if (!r.ok || !read_table(f, &c->renames)) return refuse();
  c->default_priority = static_cast<int32_t>(r.u32());
  if (!r.ok || !read_table(f, &c->concept_priorities)) return refuse();
  if (!read_table(f, &c->hierarchy)) return refuse();
  // As in read_table, the replacement is read first and the old object freed after, so the context
  // stays whole if the read fails.
  d_string* children = read_d_string(f);
  if (children == nullptr) return refuse();
  free_d_string(c->hierarchy_children);
  c->hierarchy_children = children;
  d_int* counts = read_d_int(f);
  if (counts == nullptr) return refuse();
  free_d_int(c->hierarchy_child_counts);
  c->hierarchy_child_counts = counts;
  d_int* offsets = read_d_int(f);
  if (offsets == nullptr) return refuse();
  free_d_int(c->hierarchy_child_offsets);
  c->hierarchy_child_offsets = offsets;
  if (v >= 3) c->whole_document = static_cast<int32_t>(r.u32());
  c->field_count = r.u32();
  // Version 2 does not store whole_document: no fields means the whole document, so field_count 0
  // gives 1 and 3 gives 0. Version 1 keeps the 0 set above.
  if (v == 2) c->whole_document = c->field_count == 0 ? 1 : 0;
  if (!r.ok || !read_table(f, &c->fields) || !read_table(f, &c->text_keyed_concepts))
    return refuse();
  tx_context* tx = read_tx_context(f);
  if (tx == nullptr) return refuse();
  free_tx_context(c->tx, 0);
  c->tx = tx;  // read with count 1: the context's hold
  const uint32_t has_mapping = r.u32();
  if (!r.ok) return refuse();
  // The context takes its own reference on the mapping it has just read.
  if (has_mapping == 1) {
    if ((c->string_mapping = read_clmatcher(f)) == nullptr) return refuse();
    ref_take(c->string_mapping->refcount);
  }
  c->strip_field_markup = static_cast<int32_t>(r.u32());
  if (v >= 2) {
    c->relevancy_mode = static_cast<int32_t>(r.u32());
    c->has_thresholds = static_cast<int32_t>(r.u32());
    if (!r.ok) return refuse();
    if (c->has_thresholds != 0) {
      // The float travels as a 32-bit word; memcpy moves its bits over unchanged, where a cast
      // would convert the number.
      uint32_t bits = r.u32();
      if (!r.ok) return refuse();
      std::memcpy(&c->default_threshold, &bits, 4);
      if (!read_table(f, &c->threshold_concepts)) return refuse();
      if ((c->thresholds = read_d_float(f)) == nullptr) return refuse();
    }
  }
  if (!r.ok) return refuse();
  return c.release();
}

concepts_context* copy_concepts_context(const concepts_context* c) {
  // Through a stream in memory: no file is made, so nothing can be left
  // behind and no file system failure can turn the copy into a default.
  char* buffer = nullptr;
  // The copy carries what the file form holds at the current compatibility date. With version 2,
  // for example, order_by_relevancy comes back as 0 and whole_document follows from field_count.
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  bool ok = out != nullptr && write_concepts_context(out, c) != 0;
  // Closing the stream makes buffer and size final, so it must come before either is used.
  if (out != nullptr && fclose_file(out) != 0) ok = false;
  concepts_context* copy = nullptr;
  if (ok && size != 0) {
    file_own in(fmemopen(buffer, size, "rb"));
    if (in) copy = read_concepts_context(in.get());
  }
  // The memory from open_memstream belongs to the caller and is freed on failure too; the reading
  // stream over it has already closed with its scope.
  std::free(buffer);
  if (copy == nullptr) P_THROWF(MV_ERROR, "Cannot copy concepts context\n");
  return copy;
}
