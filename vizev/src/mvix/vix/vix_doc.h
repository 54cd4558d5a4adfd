// vix_doc: one document on its way into an index, held as words per field.
//
// Shaped after a field configuration: one field value per std/vqx field, in
// field-number order, each holding entries (position, surface flag, context,
// offset of the entry's text in the field's text buffer). The builder reads
// documents only through the document interface vdoc_ops, which other
// document kinds implement as well: it walks the fields with a cursor and
// takes each field's contexts as context batches whose terms the term
// dictionary numbers.
//
// Reference counted (0 at creation; the builder takes one at the first
// indexing). Thread safety: one thread fills and indexes a document.
#ifndef MVIX_VIX_VIX_DOC_H
#define MVIX_VIX_VIX_DOC_H

#include <cstdint>
#include <string>
#include <vector>

struct coll_context;
struct hash_string;
struct vix_alph;
struct vix_context_batch;

inline constexpr int32_t VIX_NO_TO_DATE = 100000000;

struct vix_entry {
  uint32_t position;
  uint32_t surface;  // 1 a word of the text, 0 an added term
  uint32_t context;
  uint32_t offset;  // of the entry's NUL-terminated text in the field's buffer
};
static_assert(sizeof(vix_entry) == 16);

struct vix_field_value {
  std::string text;  // entry texts, each NUL-terminated
  uint32_t used;
  std::vector<vix_entry> entries;
  uint32_t nb_entries;
  std::string ccd;  // the field's concordance text
  uint32_t cursor;  // batch cursor
};

struct vix_doc {
  int32_t refcount;
  std::vector<vix_field_value> fields;
  uint32_t nb_fields;
  std::string id;
  std::string info;
  int32_t date, to_date, value3;
  float x, y, z;
  uint32_t current;    // field cursor of the builder
  hash_string* names;  // field name -> number
  std::vector<std::string> booleans;
  uint32_t nb_booleans;
  vix_alph* dict;  // the builder's dictionary, attached at the first indexing
};

// The document interface. A null slot is an operation the kind does not
// offer.
struct vdoc_ops {
  void* doc;
  void (*free)(vdoc_ops* ops);
  vix_context_batch* (*first_context)(vdoc_ops* ops, vix_context_batch* batch, void* context);
  vix_context_batch* (*next_context)(vdoc_ops* ops, vix_context_batch* batch, void* context);
  const char* (*url)(vdoc_ops* ops);
  const char* (*info)(vdoc_ops* ops);
  uint32_t (*field_number)(vdoc_ops* ops);
  int32_t (*date)(vdoc_ops* ops);
  int32_t (*to_date)(vdoc_ops* ops);
  const char* (*ccd_text)(vdoc_ops* ops);
  const char* (*wildcard_text)(vdoc_ops* ops);
  int32_t (*value3)(vdoc_ops* ops);
  float (*x)(vdoc_ops* ops);
  float (*y)(vdoc_ops* ops);
  float (*z)(vdoc_ops* ops);
  int32_t (*int_value)(vdoc_ops* ops, uint32_t i);
};

// One empty field value per std/vqx field of cc. Caller owns it
// (free_vix_doc).
vix_doc* new_vix_doc(const coll_context* cc);
// Count not 0: decremented; else frees the document and releases its
// dictionary reference.
void free_vix_doc(vix_doc* doc, int32_t owner);
// Empties fields, id, info and boolean list; date 0, to-date 100000000,
// field cursor 0. The third value and the coordinates stay.
void reset_vix_doc(vix_doc* doc);
// Attaches the builder's dictionary (one count taken) unless one is there.
void attach_alph_vix_doc(vix_doc* doc, vix_alph* dict);
void set_id_vix_doc(vix_doc* doc, const char* text);
void set_info_vix_doc(vix_doc* doc, const char* text);

// The calls that take a field name raise code 0 "invalid field name\n" and
// add nothing (returning 0) for a name that is no field of the document;
// they return 1 otherwise.
// The next word: last entry's position + 1 and its context (0, 0 first).
int set_field_vix_doc(vix_doc* doc, const char* name, const char* text);
// A second form at the last entry's position.
int add_at_same_position_vix_doc(vix_doc* doc, const char* name, const char* text);
// Position 0, context = last entry's context + 1 (0 first).
int add_in_new_context_vix_doc(vix_doc* doc, const char* name, const char* text);
// One entry with the given values; with boolean set the entry is the
// "stbt-" term of (name, text) and the "xybt-" term joins the boolean list
// (nothing is added for a value of blanks).
int add_entry_vix_doc(vix_doc* doc, const char* name, const char* text, uint32_t position,
                      uint32_t context, uint32_t surface, int boolean);
// When name is a field: its "stbt-" term joins the field (position 0,
// surface 0, context 0). In every case the "xybt-" term joins the boolean
// list. Returns 1 (0 for a value of blanks).
int add_boolean_vix_doc(vix_doc* doc, const char* name, const char* value);
// Copies field value i of other (texts, entries, concordance text). 0 when
// i is no field of either.
int copy_field_vix_doc(vix_doc* doc, uint32_t i, const vix_doc* other);
void set_date_vix_doc(vix_doc* doc, int32_t date);
void set_to_date_vix_doc(vix_doc* doc, int32_t date);
void set_value3_vix_doc(vix_doc* doc, int32_t value);
void set_x_vix_doc(vix_doc* doc, float v);
void set_y_vix_doc(vix_doc* doc, float v);
void set_z_vix_doc(vix_doc* doc, float v);
// The text of entry e of field f (null out of range).
const char* entry_text_vix_doc(const vix_doc* doc, uint32_t f, uint32_t e);

// A record with the vix_doc slots and no document; the _for form sets it.
// Release with ops->free (which also frees the document) or
// free_vix_doc_ops (record only).
vdoc_ops* new_vix_doc_ops();
vdoc_ops* new_vix_doc_ops_for(vix_doc* doc);
void free_vix_doc_ops(vdoc_ops* ops);

#endif  // MVIX_VIX_VIX_DOC_H
