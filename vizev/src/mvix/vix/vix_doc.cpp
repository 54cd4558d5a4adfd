/*
 * Collects the words of one document field by field and serves them to the index builder through a
 * vdoc_ops record of function pointers. The adding calls find a field by name and append to its
 * text buffer and entry list; the callbacks then work on the field that doc->current selects and
 * turn its entries into batches of term ids. A field's cursor carries the progress from one batch
 * to the next, so first_context has to come before next_context. Without an attached dictionary no
 * context is delivered.
 */
#include "mvix/vix/vix_doc.h"

#include <cstring>

#include "mvdt/hash_string.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// The error is raised here, so a caller that gets null just returns 0 and leaves the document as
// it was.
vix_field_value* field_of(vix_doc* doc, const char* name) {
  const uint32_t f = find_hash_string(name, doc->names);
  if (f == MV_NONE || f >= doc->nb_fields) {
    p_throw(MV_ERROR, "invalid field name\n");
    return nullptr;
  }
  return &doc->fields[f];
}

// Entries keep an offset and not a pointer, because the buffer may move as it grows and a field
// may be copied whole. The offset is the buffer size before the append: "cat" then "dog" get
// offsets 0 and 4, and used ends at 8.
void push_entry(vix_field_value* v, const char* text, uint32_t position, uint32_t context,
                uint32_t surface) {
  v->entries.push_back({position, surface, context, static_cast<uint32_t>(v->text.size())});
  v->text.append(text);
  v->text.push_back('\0');
  v->used = static_cast<uint32_t>(v->text.size());
  ++v->nb_entries;
}

void clear_field(vix_field_value* v) {
  v->text.clear();
  v->used = 0;
  v->entries.clear();
  v->nb_entries = 0;
  v->ccd.clear();
  v->cursor = 0;
}

vix_doc* doc_of(vdoc_ops* ops) { return static_cast<vix_doc*>(ops->doc); }

// Null once current has run past the last field; the callbacks take that as nothing to deliver.
vix_field_value* current_field(vdoc_ops* ops) {
  vix_doc* d = doc_of(ops);
  return d->current < d->nb_fields ? &d->fields[d->current] : nullptr;
}

// Fills the batch from the field's cursor: one context at level > 0, all
// entries at level 0. Null when it received no entry.
vix_context_batch* fill_batch(vdoc_ops* ops, vix_context_batch* batch) {
  vix_doc* d = doc_of(ops);
  vix_field_value* v = current_field(ops);
  // Saved and put back around the clear, so the level the caller chose still steers the loop
  // below.
  const uint32_t level = batch->level;
  clear_vix_context_batch(batch);
  batch->level = level;
  if (v == nullptr || d->dict == nullptr) return nullptr;
  std::string work;
  uint32_t first_context = 0;
  while (v->cursor < v->nb_entries) {
    const vix_entry& e = v->entries[v->cursor];
    // Stops at the first entry of another context and leaves the cursor on it, so the next call
    // begins there. With contexts 0, 0, 1 at level 1, the first batch takes two terms and the
    // second takes one.
    if (level > 0 && batch->nb_terms > 0 && e.context != first_context) break;
    if (batch->nb_terms == 0) first_context = e.context;
    work = v->text.c_str() + e.offset;
    const uint32_t id = lookup_vix_alph(d->dict, work.data(), 1, 1, 1, nullptr);
    if (id == MV_NONE) return nullptr;
    add_term_vix_context_batch(batch, id, e.position,
                               std::strncmp(work.c_str(), "xybt-", 5) == 0 ? 1 : 0);
    ++v->cursor;
  }
  return batch->nb_terms > 0 ? batch : nullptr;
}

vix_context_batch* ops_first_context(vdoc_ops* ops, vix_context_batch* batch, void*) {
  if (vix_field_value* v = current_field(ops)) v->cursor = 0;
  return fill_batch(ops, batch);
}

// The end is tested before fill_batch, which clears the batch: at the end of a field the batch
// still holds its last context.
vix_context_batch* ops_next_context(vdoc_ops* ops, vix_context_batch* batch, void*) {
  vix_field_value* v = current_field(ops);
  if (v == nullptr || v->cursor >= v->nb_entries) return nullptr;
  return fill_batch(ops, batch);
}

// Gives the id only while current stands on the first field that has entries, and null on the
// others. Walking the fields in order therefore yields the id once per document. With fields 1 and
// 2 filled, field 1 returns it and field 2 returns null.
const char* ops_url(vdoc_ops* ops) {
  vix_doc* d = doc_of(ops);
  for (uint32_t f = 0; f < d->nb_fields; ++f)
    if (d->fields[f].nb_entries > 0) return f == d->current ? d->id.c_str() : nullptr;
  return nullptr;
}

const char* ops_info(vdoc_ops* ops) { return doc_of(ops)->info.c_str(); }
uint32_t ops_field_number(vdoc_ops* ops) { return doc_of(ops)->current; }
int32_t ops_date(vdoc_ops* ops) { return doc_of(ops)->date; }
int32_t ops_to_date(vdoc_ops* ops) { return doc_of(ops)->to_date; }
int32_t ops_value3(vdoc_ops* ops) { return doc_of(ops)->value3; }
float ops_x(vdoc_ops* ops) { return doc_of(ops)->x; }
float ops_y(vdoc_ops* ops) { return doc_of(ops)->y; }
float ops_z(vdoc_ops* ops) { return doc_of(ops)->z; }

// Rebuilt on each call from the surface entries, every one followed by a space: "cat" and "dog"
// give "cat dog ". Second forms at the same position count as surface too. The pointer lasts until
// the next call or until the field is cleared.
const char* ops_ccd_text(vdoc_ops* ops) {
  vix_field_value* v = current_field(ops);
  if (v == nullptr) return "";
  v->ccd.clear();
  for (const vix_entry& e : v->entries) {
    if (!e.surface) continue;
    v->ccd += v->text.c_str() + e.offset;
    v->ccd.push_back(' ');
  }
  return v->ccd.c_str();
}

// The record goes in any case, but the document only loses a count when others still hold it.
void ops_free(vdoc_ops* ops) {
  if (ops->doc != nullptr) free_vix_doc(doc_of(ops), 0);
  delete ops;
}

}  // namespace

// The index in std_names is the field number, the place in fields and the value in the hash, so
// the three must keep the same order.
vix_doc* new_vix_doc(const coll_context* cc) {
  auto* d = new vix_doc{};
  d->nb_fields = cc->nb_std;
  d->fields.resize(cc->nb_std);
  d->names = new_hash_string(cc->nb_std * 2 + 7, 0);
  for (uint32_t f = 0; f < cc->nb_std; ++f) add_hash_string(d->names, cc->std_names[f].c_str(), f);
  d->to_date = VIX_NO_TO_DATE;
  return d;
}

void free_vix_doc(vix_doc* doc, int32_t owner) {
  (void)owner;
  if (doc == nullptr) return;
  // A count of 0 means the caller is the last holder, so a new document is freed by its first
  // release.
  if (doc->refcount != 0) {
    --doc->refcount;
    return;
  }
  free_hash_string(doc->names);
  release_vix_alph(doc->dict, 0);
  delete doc;
}

// Keeps the names, the dictionary and the reference count, so a document can be refilled without
// being attached again.
void reset_vix_doc(vix_doc* doc) {
  for (auto& v : doc->fields) clear_field(&v);
  doc->id.clear();
  doc->info.clear();
  doc->booleans.clear();
  doc->nb_booleans = 0;
  doc->date = 0;
  doc->to_date = VIX_NO_TO_DATE;
  doc->current = 0;
}

// The count taken here is the one free_vix_doc releases. A second dictionary is ignored, and no
// count is taken for it.
void attach_alph_vix_doc(vix_doc* doc, vix_alph* dict) {
  if (doc->dict != nullptr || dict == nullptr) return;
  ref_take(dict->refcount);
  doc->dict = dict;
}

void set_id_vix_doc(vix_doc* doc, const char* text) { doc->id = text; }
void set_info_vix_doc(vix_doc* doc, const char* text) { doc->info = text; }

int set_field_vix_doc(vix_doc* doc, const char* name, const char* text) {
  vix_field_value* v = field_of(doc, name);
  if (v == nullptr) return 0;
  const bool first = v->entries.empty();
  // Continues from the last entry, whichever call added it: after an entry at position 0 of
  // context 3, the next word gets position 1 in context 3.
  push_entry(v, text, first ? 0 : v->entries.back().position + 1,
             first ? 0 : v->entries.back().context, 1);
  return 1;
}

int add_at_same_position_vix_doc(vix_doc* doc, const char* name, const char* text) {
  vix_field_value* v = field_of(doc, name);
  if (v == nullptr) return 0;
  const bool first = v->entries.empty();
  push_entry(v, text, first ? 0 : v->entries.back().position, first ? 0 : v->entries.back().context,
             1);
  return 1;
}

int add_in_new_context_vix_doc(vix_doc* doc, const char* name, const char* text) {
  vix_field_value* v = field_of(doc, name);
  if (v == nullptr) return 0;
  push_entry(v, text, 0, v->entries.empty() ? 0 : v->entries.back().context + 1, 1);
  return 1;
}

int add_entry_vix_doc(vix_doc* doc, const char* name, const char* text, uint32_t position,
                      uint32_t context, uint32_t surface, int boolean) {
  vix_field_value* v = field_of(doc, name);
  if (v == nullptr) return 0;
  if (!boolean) {
    push_entry(v, text, position, context, surface);
    return 1;
  }
  std::string term;
  // Both builders write into the same string, so the first term must be copied into the field
  // before the second is made.
  if (make_stbt_term_vix(term, name, text)) push_entry(v, term.c_str(), position, context, surface);
  if (make_xybt_term_vix(term, name, text)) {
    doc->booleans.push_back(term);
    ++doc->nb_booleans;
  }
  return 1;
}

// Looks the name up directly and not through field_of, because a name that is no field is allowed
// here and must not raise an error.
int add_boolean_vix_doc(vix_doc* doc, const char* name, const char* value) {
  std::string term;
  const uint32_t f = find_hash_string(name, doc->names);
  if (f != MV_NONE && f < doc->nb_fields && make_stbt_term_vix(term, name, value))
    push_entry(&doc->fields[f], term.c_str(), 0, 0, 0);
  if (!make_xybt_term_vix(term, name, value)) return 0;
  doc->booleans.push_back(term);
  ++doc->nb_booleans;
  return 1;
}

// A plain copy is enough because entry offsets are relative to the copied text. The cursor
// restarts, since the other document may be partly walked.
int copy_field_vix_doc(vix_doc* doc, uint32_t i, const vix_doc* other) {
  if (i >= doc->nb_fields || i >= other->nb_fields) return 0;
  doc->fields[i] = other->fields[i];
  doc->fields[i].cursor = 0;
  return 1;
}

void set_date_vix_doc(vix_doc* doc, int32_t date) { doc->date = date; }
void set_to_date_vix_doc(vix_doc* doc, int32_t date) { doc->to_date = date; }
void set_value3_vix_doc(vix_doc* doc, int32_t value) { doc->value3 = value; }
void set_x_vix_doc(vix_doc* doc, float v) { doc->x = v; }
void set_y_vix_doc(vix_doc* doc, float v) { doc->y = v; }
void set_z_vix_doc(vix_doc* doc, float v) { doc->z = v; }

// The pointer goes into the field's buffer, so adding to the field can make it stale.
const char* entry_text_vix_doc(const vix_doc* doc, uint32_t f, uint32_t e) {
  if (f >= doc->nb_fields || e >= doc->fields[f].nb_entries) return nullptr;
  return doc->fields[f].text.c_str() + doc->fields[f].entries[e].offset;
}

// The callbacks use ops->doc without a null test, apart from the free slot, so set the document
// before calling them.
vdoc_ops* new_vix_doc_ops() {
  auto* ops = new vdoc_ops{};
  ops->free = ops_free;
  ops->first_context = ops_first_context;
  ops->next_context = ops_next_context;
  ops->url = ops_url;
  ops->info = ops_info;
  ops->field_number = ops_field_number;
  ops->date = ops_date;
  ops->to_date = ops_to_date;
  ops->ccd_text = ops_ccd_text;
  ops->wildcard_text = nullptr;
  ops->value3 = ops_value3;
  ops->x = ops_x;
  ops->y = ops_y;
  ops->z = ops_z;
  ops->int_value = nullptr;
  return ops;
}

vdoc_ops* new_vix_doc_ops_for(vix_doc* doc) {
  vdoc_ops* ops = new_vix_doc_ops();
  ops->doc = doc;
  return ops;
}

void free_vix_doc_ops(vdoc_ops* ops) { delete ops; }
