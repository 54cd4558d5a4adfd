// The term store: tree helpers, roles and token types, the conversion of
// term lists to the session encoding, lemma links and the counting of one
// document's terms.
#include "termsift_store.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "binding.h"
#include "termsift_counts.h"
#include "termsift_globals.h"

using qelmod::object_slot;

qel::slot_object* g_hqbplus = nullptr;

// ================================================================ trees
namespace {
using tree_fn = uint32_t (*)(void*, qel::btree_request*, uint64_t, uint64_t);
using tree0_fn = uint32_t (*)(void*, uint64_t, uint64_t, uint64_t);
}  // namespace

qel::btree_object* tree_create(qel::slot_object* ext, uint32_t kind, uint32_t key_length,
                               uint32_t multi, uint32_t parameter) {
  if (!ext) return nullptr;
  qel::btree_spec spec{};
  spec.kind = kind;
  spec.key_length = key_length;
  spec.multi = multi;
  spec.flag40 = 1;
  spec.parameter = parameter;
  return object_slot<qel::btree_object* (*)(void*, const qel::btree_spec*, uint64_t, uint64_t)>(
      ext, 11)(ext, &spec, 0, 0);
}
uint32_t tree_insert(qel::btree_object* t, qel::btree_request* r) {
  return object_slot<tree_fn>(t, 47)(t, r, 0, 0);
}
uint32_t tree_update(qel::btree_object* t, qel::btree_request* r) {
  return object_slot<tree_fn>(t, 48)(t, r, 0, 0);
}
uint32_t tree_find(qel::btree_object* t, qel::btree_request* r) {
  return object_slot<tree_fn>(t, 49)(t, r, 0, 0);
}
uint32_t tree_empty(qel::btree_object* t) { return object_slot<tree0_fn>(t, 42)(t, 0, 0, 0); }
uint32_t tree_close(qel::btree_object** t) {
  if (!t || !*t) return 0;
  uint32_t rc = object_slot<tree0_fn>(*t, 40)(*t, 0, 0, 0);
  *t = nullptr;
  return rc;
}
void* tree_cursor(qel::btree_object* t) {
  static const uint32_t how[2] = {1, 0};
  return object_slot<void* (*)(void*, const uint32_t*, uint64_t, uint64_t)>(t, 39)(t, how, 0, 0);
}
uint32_t cursor_next(void* c, qel::btree_request* r) {
  return object_slot<tree_fn>(c, 17)(c, r, 0, 0);
}
uint32_t cursor_seek(void* c, qel::btree_request* r) {
  return object_slot<tree_fn>(c, 14)(c, r, 0, 0);
}
void cursor_close(void* c) {
  if (c) object_slot<tree0_fn>(c, 21)(c, 0, 0, 0);
}
qel::btree_request tree_request(const void* key, uint32_t key_length) {
  qel::btree_request r{};
  r.key = key;
  r.key_length = key_length;
  return r;
}
qel::btree_request tree_request(const void* key, uint32_t key_length, const void* value,
                                uint32_t value_length, uint32_t options) {
  qel::btree_request r = tree_request(key, key_length);
  r.value = value;
  r.value_length = value_length;
  r.options = options;
  return r;
}

// ================================================================ roles and types
const char* const kPosNames[18] = {"Abbr",   "Adj",   "Adv",  "Aux",     "Conj",  "Det",
                                   "Interj", "Noun",  "Num",  "Part",    "Prep",  "Pron",
                                   "Prop",   "Punct", "Verb", "VerbAdj", "ASCII", "Newline"};
const char* const kEntityNames[19] = {
    "ADDRESS",    "INTERNET",     "COMPANY", "CURRENCY", "DATE",     "LOCATION", "MEASURE",
    "NOUN_GROUP", "ORGANIZATION", "PERCENT", "PERSON",   "PHONE",    "PRODUCT",  "SSN",
    "TIME",       "TIME_PERIOD",  "TITLE",   "VEHICLE",  "PROP_MISC"};

namespace {
bool is_pos_name(const char* text, int32_t length) {
  for (const char* n : kPosNames)
    if (static_cast<int32_t>(strlen(n)) == length &&
        memcmp(n, text, static_cast<size_t>(length)) == 0)
      return true;
  return false;
}
}  // namespace

int termsift_role_not_pos(const char* text, int32_t length) {
  if (!text || length <= 0) return 0;
  return is_pos_name(text, length) ? 0 : 1;
}

void termsift_role_canonical(char* field, int32_t length) {
  if (!field || length <= 0) return;
  if (length >= 8) {
    uint64_t bits;
    memcpy(&bits, field, 8);
    if (((bits >> 52) & 0x7FF) == 0x7FF) {
      memset(field, ' ', static_cast<size_t>(length));
      return;
    }
  }
  const uint8_t* cls = qelmod::host_word<const uint8_t*>(qel::kWordClassTable);
  int32_t n = length;
  while (n > 0 && !(cls[static_cast<uint8_t>(field[n - 1])] & 0x3)) --n;
  for (const char* name : kPosNames) {
    int32_t l = static_cast<int32_t>(strlen(name));
    if (l != n) continue;
    char low[16];
    memcpy(low, field, static_cast<size_t>(n));
    char want[16];
    memcpy(want, name, static_cast<size_t>(n));
    qelmod::host_lowercase(low, static_cast<uint32_t>(n));
    qelmod::host_lowercase(want, static_cast<uint32_t>(n));
    if (qelmod::host_entry<qel::svc::compare_bytes,
                           int32_t (*)(const void*, const void*, uint64_t)>()(low, want, n) == 0) {
      // Only the first byte of the name takes its capital; the name table
      // holds "VerbAdj" and "ASCII" as they stand.
      memcpy(field, name, static_cast<size_t>(n));
      return;
    }
  }
}

// ================================================================ conversion
namespace {
using length_fn = uint32_t (*)(void*, int32_t, int32_t, const char*, uint32_t);
using needed_fn = uint32_t (*)(void*, int32_t, int32_t);
using convert_fn = uint32_t (*)(void*, const char*, uint32_t, char*, uint32_t, uint32_t*, uint64_t);
}  // namespace

bool termsift_parser_types_stand(const engine_option_record* rec) {
  const qel::nls_record* nls = qelmod::host_word<const qel::nls_record*>(qel::kWordNls);
  return nls && nls->words[3] && *static_cast<const uint8_t*>(nls->words[3]) != 0 &&
         strncmp(rec->language, "japanese", 8) == 0;
}

int32_t termsift_term_type(term_record* t, bool parser_types) {
  const pair_ref term = term_pair(t, kPairTerm);
  if (parser_types || t->token_type == 8 || !term.text || term.length < 0) return t->token_type;
  return token_type_code(term.text, term.length);
}

uint32_t termsift_terms_to_session(engine_option_record* rec, term_record* list) {
  void* factory = rec->transcoder_factory;
  if (!list || !factory || !rec->from_utf8) return 0;
  const bool keep_type = termsift_parser_types_stand(rec);
  if (object_slot<needed_fn>(factory, 11)(factory, rec->utf8_id, rec->session_encoding_id) == 0) {
    // The texts stay as they are; the token types that the parser left
    // open are still decided here, as for converted texts. Without
    // stemming nothing changes a term's text before it is counted, and the
    // count decides them there, where only new terms and the attribute
    // lists read them.
    if (!(rec->flags & kOptStemming)) return 0;
    for (term_record* t = list; t && !keep_type; t = t->next)
      if (t->token_type != 8 && t->term && t->term_length >= 0)
        t->token_type = token_type_code(t->term, t->term_length);
    return 0;
  }
  char* scratch = nullptr;
  uint32_t scratch_size = 0;
  uint32_t rc = 0;
  for (term_record* t = list; t && rc == 0; t = t->next) {
    for (int p = 0; p < 3 && rc == 0; ++p) {
      pair_ref dst = term_pair(t, p);
      if (!dst.text) continue;
      // The UTF-8 text moves to the spare pair, so the list's free slot
      // releases both; the first pair is cleared until it is replaced.
      pair_ref spare = term_pair(t, p + 3);
      spare.text = dst.text;
      spare.length = dst.length;
      const char* src = dst.text;
      int32_t src_len = dst.length < 0 ? 0 : dst.length;
      dst.text = nullptr;
      dst.length = 0;
      uint32_t need = object_slot<length_fn>(factory, 10)(
          factory, rec->utf8_id, rec->session_encoding_id, src, static_cast<uint32_t>(src_len));
      if (!termsift_buffer_room(&scratch, &scratch_size, need * 2 + 1)) {
        rc = kRcNoMemory;
        break;
      }
      uint32_t written = 0;
      uint32_t crc = object_slot<convert_fn>(rec->from_utf8, 4)(
          rec->from_utf8, src, static_cast<uint32_t>(src_len), scratch, scratch_size, &written, 0);
      if (crc == qel::kRcPartialConversion) {
        const uint8_t* cls = qelmod::host_word<const uint8_t*>(qel::kWordClassTable);
        for (uint32_t i = 0; i < written; ++i) {
          uint8_t b = static_cast<uint8_t>(scratch[i]);
          if (b < 0x20 || b == 0x7F || (b >= 0x80 && !(cls[b] & 0x1F))) scratch[i] = '?';
        }
        if ((rec->flags & kOptVerbose) || (p < 2 && g_transcode_budget > 0)) {
          qelmod::host_message(qel::msg::text_not_transcoded, static_cast<int>(written), scratch,
                               t->offset, g_observation);
          if (p < 2 && g_transcode_budget > 0) --g_transcode_budget;
        }
      } else if (crc != 0) {
        rc = crc;
        break;
      }
      char* copy = static_cast<char*>(qelmod::host_pool_alloc(written + 1, 0x2002));
      if (!copy) {
        rc = kRcNoMemory;
        break;
      }
      memcpy(copy, scratch, written);
      dst.text = copy;
      dst.length = static_cast<int32_t>(written);
    }
    if (rc == 0 && t->token_type != 8 && term_pair(t, kPairTerm).text) {
      if (!keep_type)
        t->token_type =
            token_type_code(term_pair(t, kPairTerm).text, term_pair(t, kPairTerm).length);
    }
  }
  qelmod::host_pool_free(scratch, scratch_size);
  return rc;
}

// ================================================================ lemma links
uint32_t termsift_key_term(term_record* t, termsift_counters* c, char** link, int32_t text_length,
                           int32_t role_length, qel::btree_object* parents,
                           engine_option_record* rec) {
  if (!parents) return 0;
  const pair_ref role = term_pair(t, kPairRole);
  pair_ref parent = term_pair(t, kPairParent);
  int32_t d = role.text ? (role.length < 0 ? -1 : role.length) : -1;
  if ((rec->flags & kOptPosFilterNoTagging) && !(rec->flags & kOptTagging)) d = -1;
  int32_t plen = parent.text && parent.length > 0 ? parent.length : 0;
  if (plen + d + 13 >= c->link_size) {
    qelmod::host_pool_free(*link, static_cast<uint64_t>(c->link_size));
    int32_t size = plen + d + 14;
    *link = static_cast<char*>(qelmod::host_pool_alloc(static_cast<uint64_t>(size), 0x2002));
    if (!*link) {
      c->link_size = 0;
      return kRcNoMemory;
    }
    c->link_size = size;
  }
  // Complete the key.
  if (role_length < 1) {
    c->key[text_length] = 0;
  } else {
    c->key[text_length] = ' ';
    memcpy(c->key + text_length + 1, role.text, static_cast<size_t>(role_length));
    c->key[text_length + 1 + role_length] = 0;
  }
  uint32_t key_length = static_cast<uint32_t>(text_length + 1 + d);
  if (plen) qelmod::host_lowercase(parent.text, static_cast<uint32_t>(plen));
  // A term is not its own parent.
  if (text_length == plen && memcmp(c->key, parent.text, static_cast<size_t>(plen)) == 0) return 0;
  if (c->counts) {
    // The tree keeps the first link of a key: a key sent before is not sent again.
    key_table<termsift_counts::no_head>& linked = c->counts->linked;
    const uint32_t hash = linked.hash_of(c->key, key_length);
    if (linked.find(c->key, key_length, hash) != termsift_counts::kNone) return 0;
    try {
      linked.add(c->key, key_length, hash, {});
    } catch (const std::bad_alloc&) {
      return kRcNoMemory;
    }
  }
  // The link: kind 0, the lowercased parent, a blank and the role, blanks
  // up to the link's size.
  parent_link* l = reinterpret_cast<parent_link*>(*link);
  const uint32_t size = parent_link_size(plen, d);
  memset(*link, ' ', std::min(static_cast<size_t>(size), static_cast<size_t>(c->link_size)));
  l->kind = 0;
  l->text_length = plen;
  l->role_length = d;
  if (plen) memcpy(l->text, parent.text, static_cast<size_t>(plen));
  if (d >= 1) {
    l->text[plen] = ' ';
    memcpy(l->text + plen + 1, role.text, static_cast<size_t>(d));
    l->text[plen + 1 + d] = 0;
  } else {
    l->text[plen] = 0;
  }
  qel::btree_request r = tree_request(c->key, key_length, *link, size, 0);
  uint32_t rc = tree_insert(parents, &r);
  return rc == qel::kRcKeyExists ? 0 : rc;
}

// ================================================================ counting
bool termsift_positions(const engine_option_record* rec, const termsift_data_sets* ds) {
  return (rec->flags & (kOptOffsets | kOptSentences | kOptParagraphs)) || (ds && ds->outoffset);
}

namespace {

bool host_equal(const char* a, const char* b, int32_t n) {
  return n == 0 ||
         qelmod::host_entry<qel::svc::compare_bytes,
                            int32_t (*)(const void*, const void*, uint64_t)>()(a, b, n) == 0;
}

// 1 when an entry of the list names the role (same length, equal but for
// the case of ASCII letters: SELECT "noun" means the role Noun).
bool list_has_role(const option_list& l, const char* role, int32_t length) {
  if (!role || length <= 0) return false;
  for (uint32_t i = 0; i < l.count; ++i) {
    int32_t off = l.pairs[2 * i], len = l.pairs[2 * i + 1];
    if (len == length && strncasecmp(l.text + off, role, static_cast<size_t>(length)) == 0)
      return true;
  }
  return false;
}
// 1 when an entry equals the 8-byte label over the entry's length.
bool list_has_label(const option_list& l, const char* label) {
  for (uint32_t i = 0; i < l.count; ++i) {
    int32_t off = l.pairs[2 * i], len = l.pairs[2 * i + 1];
    if (len > 0 && len <= 8 && host_equal(l.text + off, label, len)) return true;
  }
  return false;
}

// Probes a fixed-key list with a text blank-padded to its key length.
bool list_holds(qel::btree_object* list, termsift_counters* c, const char* text, int32_t length) {
  if (!list || !c->probe || length > c->probe_size) return false;
  memset(c->probe, ' ', static_cast<size_t>(c->probe_size));
  memcpy(c->probe, text, static_cast<size_t>(length));
  qelmod::host_lowercase(c->probe, static_cast<uint32_t>(c->probe_size));
  qel::btree_request r = tree_request(c->probe, static_cast<uint32_t>(c->probe_size));
  return tree_find(list, &r) == 0;
}

}  // namespace

// Shared by the counting and the term filter: the IGNORE= and RETAIN= tests
// on the key text in the key buffer and on the parent text.
bool termsift_lists_pass(termsift_counters* c, const termsift_list_trees* lists,
                         const term_record* t, int32_t text_length) {
  if (lists->ignore && list_holds(lists->ignore, c, c->key, text_length)) return false;
  if (lists->retain) {
    if (list_holds(lists->retain, c, c->key, text_length)) return true;
    const pair_ref p = term_pair(t, kPairParent);
    if (p.text && p.length > 0 && list_holds(lists->retain, c, p.text, p.length)) return true;
    return false;
  }
  return true;
}

bool termsift_buffer_room(char** buffer, uint32_t* size, uint32_t need) {
  if (need <= *size && *buffer) return true;
  qelmod::host_pool_free(*buffer, *size);
  *buffer = static_cast<char*>(qelmod::host_pool_alloc(need, 0x2002));
  *size = *buffer ? need : 0;
  return *buffer != nullptr;
}

// Grows the counters' key buffer to hold `need` bytes. 0 or 0x80000803.
uint32_t termsift_key_room(termsift_counters* c, int32_t need) {
  if (need < c->key_size) return 0;
  qelmod::host_pool_free(c->key, static_cast<uint64_t>(c->key_size));
  c->key = static_cast<char*>(qelmod::host_pool_alloc(static_cast<uint64_t>(need + 1), 0x2002));
  c->key_size = c->key ? need + 1 : 0;
  return c->key ? 0 : kRcNoMemory;
}

namespace {

// The SELECT and FILTER lists: true when the term is kept.
bool select_pass(const engine_option_record* rec, const char* label, const term_record* t,
                 int32_t role_length, const char* parent_role, int32_t parent_role_length) {
  const char* role = term_pair(t, kPairRole).text;
  if (memcmp(label, "Entity  ", 8) == 0) {
    const option_list& e = rec->entities;
    if (e.mode == 'K') return list_has_role(e, role, role_length);
    if (e.mode == 'D') return !list_has_role(e, role, role_length);
    return true;
  }
  const option_list& pos = rec->pos;
  const option_list& attr = rec->attributes;
  if (pos.mode == 'D' && list_has_role(pos, role, role_length)) return false;
  if (attr.mode == 'D' && list_has_label(attr, label)) return false;
  if (pos.mode == 'K' || attr.mode == 'K') {
    if (pos.mode == 'K' && list_has_role(pos, role, role_length)) return true;
    if (attr.mode == 'K' && list_has_label(attr, label)) return true;
    if (rec->flags & kOptStemming) {
      if (pos.mode == 'K' && list_has_role(pos, parent_role, parent_role_length)) return true;
      const pair_ref p = term_pair(t, kPairParent);
      if (attr.mode == 'K' && p.text && p.length > 0) {
        char out[16];
        token_type_label(p.text, p.length, out);
        if (list_has_label(attr, out + 8)) return true;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

namespace {

// A term that passed the lists, counted: its entry in the run's table and
// its row of the document.
uint32_t tally(const pending_term& pt, const char* key, termsift_counters* c,
               engine_option_record* rec, qel::btree_object* doc_tree, termsift_counts& counts,
               const termsift_data_sets* ds, bool positions) {
  term_record* t = pt.t;
  const pair_ref term = term_pair(t, kPairTerm);
  const pair_ref role = term_pair(t, kPairRole);
  const pair_ref parent = term_pair(t, kPairParent);
  const uint32_t key_length = pt.key_length, hash = pt.hash;
  const int32_t text_length = pt.text_length, rp = pt.rp, role_length = pt.role_length,
                parent_length = pt.parent_length;
  // The run's count of the term: one look-up in the hash table.
  uint32_t index = counts.terms.find(key, key_length, hash);
  int32_t number;
  if (index == termsift_counts::kNone) {
    term_entry n{};
    memcpy(n.attribute, pt.attribute, 8);
    if (!pt.typed) {
      char label[16];
      termsift_token_type_name(termsift_term_type(t, pt.parser_types), label, nullptr);
      memcpy(n.attribute, label + 8, 8);
    }
    n.text_length = text_length;
    n.role_length = rp;
    n.frequency = 1;
    n.documents = 1;
    n.last_document = c->current_document;
    n.term_number = ++c->last_term_number;
    n.flags = ds && ds->newkey ? kEntryNew : 0;
    index = counts.add_term(key, key_length, hash, n);
    number = n.term_number;
  } else {
    termsift_counts::term& old = counts.terms.head(index);
    ++old.frequency;
    if (old.last_document != c->current_document) {
      ++old.documents;
      old.last_document = c->current_document;
    }
    number = old.term_number;
  }
  // The term's row of the document, as its first token makes it, in d
  // (its numbers and text lengths 0).
  auto first_row = [&](doc_term_entry& d, bool with_positions) {
    d.term_number = number;
    d.document = c->current_document;
    d.count = 1;
    if (with_positions) {
      d.offset = t->offset;
      if (rec->flags & kOptSentences) d.sentence = t->sentence;
      if (ds && ds->outoffset) d.length = text_length;
    }
    if (rec->flags & kOptAddTerm) {
      memcpy(d.term, term.text, static_cast<size_t>(text_length < 48 ? text_length : 48));
      d.length = text_length;
    }
    if (rec->flags & kOptAddParent) {
      memcpy(d.parent, parent.text, static_cast<size_t>(parent_length < 48 ? parent_length : 48));
      d.parent_length = parent_length;
    }
    if (rec->flags & kOptAddTag) {
      memcpy(d.role, role.text, static_cast<size_t>(role_length < 48 ? role_length : 48));
      d.role_length = role_length;
    }
  };
  if (!positions) {
    // The document's row of the term: found through the term, made at
    // its first token in the document.
    termsift_counts::term& slot = counts.terms.head(index);
    if (slot.doc_stamp == counts.stamp) {
      ++counts.rows[slot.doc_row].count;
      return 0;
    }
    slot.doc_stamp = counts.stamp;
    slot.doc_row = static_cast<uint32_t>(counts.rows.size());
    // Made where it stays, not copied there.
    first_row(counts.add_row(index), false);
    return 0;
  }
  // Document tree.
  doc_term_entry d{};
  first_row(d, true);
  qel::btree_request dr = tree_request(key, key_length, &d, sizeof d, 4);
  uint32_t rc = tree_insert(doc_tree, &dr);
  if (rc == qel::kRcKeyExists) {
    ++static_cast<doc_term_entry*>(dr.out_value)->count;
    if (positions) {
      position_entry p{};
      uint32_t n = 0;
      p.offset = t->offset;
      n = 4;
      int32_t* more = &p.sentence_or_paragraph;
      if (rec->flags & kOptSentences) {
        *more++ = t->sentence;
        n += 4;
      }
      if (rec->flags & kOptParagraphs) {
        *more = 0;
        n += 4;
      }
      qel::btree_request pr = tree_request(key, key_length, &p, n, 0);
      rc = tree_insert(doc_tree, &pr);
      if (rc != 0) return rc;
    }
  } else if (rc != 0) {
    return rc;
  }
  return 0;
}

// The text lower-cased into dst. ASCII letters here; from the first byte
// beyond ASCII on, the host's rules of the session encoding (the host
// leaves the lower-case ASCII before that byte as it is).
void copy_lowered(char* dst, const char* src, int32_t n) {
  if (termsift_lower_ascii(dst, src, n)) return;
  for (int32_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(src[i]);
    if (b >= 0x80) {
      memcpy(dst + i, src + i, static_cast<size_t>(n - i));
      qelmod::host_lowercase(dst, static_cast<uint32_t>(n));
      return;
    }
    dst[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
  }
}

uint32_t count_terms(term_record* list, termsift_counters* c, const termsift_list_trees* lists,
                     engine_option_record* rec, qel::btree_object* doc_tree,
                     termsift_counts& counts, const termsift_data_sets* ds) {
  const bool positions = termsift_positions(rec, ds);
  // Without stemming the types are decided here (termsift_terms_to_session
  // leaves them open when it has a transcoder): for the attribute lists,
  // which read every term's, and for entities, whose type is theirs; else
  // when a term is new.
  const bool open_types = !(rec->flags & kOptStemming) && rec->transcoder_factory && rec->from_utf8;
  const bool parser_types = open_types && termsift_parser_types_stand(rec);
  const bool labels_read = rec->attributes.mode == 'D' || rec->attributes.mode == 'K';
  counts.pending.clear();
  counts.pending_keys.clear();
  // The lists and the parent tree read the key from the counters' buffer;
  // without them a key is made where it waits for its look-up.
  const bool key_buffer_read =
      lists->ignore || lists->retain ||
      ((rec->flags & kOptStemming) && lists->parents && rec->pos.mode == 'K');
  for (term_record* t = list; t; t = t->next) {
    const pair_ref term = term_pair(t, kPairTerm);
    const pair_ref role = term_pair(t, kPairRole);
    const pair_ref parent = term_pair(t, kPairParent);
    if (!term.text || term.length < 0) continue;
    int32_t text_length = term.length;
    int32_t role_length = role.text && role.length > 0 ? role.length : 0;
    int32_t parent_length = parent.text && parent.length > 0 ? parent.length : 0;
    if (role_length > c->role_width) c->role_width = role_length;
    if (text_length > c->term_width) c->term_width = text_length;
    if (parent_length > c->term_width) c->term_width = parent_length;
    int32_t rp = role.text ? role_length : -1;
    if ((rec->flags & kOptPosFilterNoTagging) && !(rec->flags & kOptTagging) &&
        !termsift_role_not_pos(role.text, role_length))
      rp = -1;
    int32_t room = (rp > 0 ? rp : 0) + text_length + 2;
    const size_t key_at = counts.pending_keys.size();
    char* key;
    if (key_buffer_read) {
      if (termsift_key_room(c, room) != 0) return kRcNoMemory;
      key = c->key;
    } else {
      counts.pending_keys.resize(key_at + static_cast<size_t>(room));
      key = counts.pending_keys.data() + key_at;
    }
    copy_lowered(key, term.text, text_length);
    // Blanks after the text (two when no role follows: written in place).
    char* pad = key + text_length;
    if (room - text_length == 2)
      pad[0] = pad[1] = ' ';
    else
      memset(pad, ' ', static_cast<size_t>(room - text_length));
    c->key_text_length = text_length;
    // A term dropped below gives its key's room back.
    const auto drop = [&counts, key_at] { counts.pending_keys.resize(key_at); };
    if (!termsift_lists_pass(c, lists, t, text_length)) {
      drop();
      continue;
    }
    char attribute[8];
    // An open type reads as no attribute (blanks) to the lists below, which
    // read none without attribute lists.
    const bool typed = !open_types || t->token_type == 8 || labels_read;
    if (typed) {
      char label[16];
      termsift_token_type_name(open_types ? termsift_term_type(t, parser_types) : t->token_type,
                               label, nullptr);
      memcpy(attribute, label + 8, 8);
    } else {
      memset(attribute, ' ', 8);
    }
    uint32_t key_length;
    if (rp < 1) {
      key[text_length] = 0;
      key_length = static_cast<uint32_t>(text_length + 1 + rp);
    } else {
      key[text_length] = ' ';
      memcpy(key + text_length + 1, role.text, static_cast<size_t>(rp));
      key[text_length + 1 + rp] = 0;
      key_length = static_cast<uint32_t>(text_length + 1 + rp);
    }
    // The parent's role, for a part-of-speech list under stemming.
    const char* parent_role = nullptr;
    int32_t parent_role_length = 0;
    if ((rec->flags & kOptStemming) && lists->parents && rec->pos.mode == 'K') {
      qel::btree_request pr = tree_request(c->key, key_length);
      if (tree_find(lists->parents, &pr) == 0 && pr.out_value) {
        const parent_link* l = static_cast<const parent_link*>(pr.out_value);
        if (l->role_length > 0) {
          parent_role = l->text + l->text_length + 1;
          parent_role_length = l->role_length;
        }
      }
    }
    if (!select_pass(rec, attribute, t, role_length, parent_role, parent_role_length)) {
      drop();
      continue;
    }
    // The look-up waits until the document's terms are keyed: their slots
    // and records are fetched ahead, not one cache miss after another.
    // Filled where it stays: a copy of a term filled on the stack would read
    // back, in wide loads, the narrow stores just made there.
    pending_term& p = counts.pending.emplace_back();
    p.t = t;
    p.key_offset = static_cast<uint32_t>(key_at);
    p.key_length = key_length;
    p.hash = counts.terms.hash_of(key, key_length);
    p.text_length = text_length;
    p.rp = rp;
    p.role_length = role_length;
    p.parent_length = parent_length;
    memcpy(p.attribute, attribute, 8);
    p.typed = typed;
    p.parser_types = parser_types;
    if (key_buffer_read)
      counts.pending_keys.insert(counts.pending_keys.end(), key, key + key_length);
    counts.terms.prefetch_slot(p.hash);
  }
  for (const pending_term& p : counts.pending) counts.terms.prefetch_record(p.hash);
  for (const pending_term& p : counts.pending) {
    uint32_t rc = tally(p, counts.pending_keys.data() + p.key_offset, c, rec, doc_tree, counts, ds,
                        positions);
    if (rc != 0) return rc;
  }
  return 0;
}
}  // namespace

uint32_t termsift_count_terms(term_record* list, termsift_counters* c,
                              const termsift_list_trees* lists, engine_option_record* rec,
                              qel::btree_object* doc_tree, termsift_counts* counts,
                              const termsift_data_sets* ds) {
  try {
    return count_terms(list, c, lists, rec, doc_tree, *counts, ds);
  } catch (const std::bad_alloc&) {
    return kRcNoMemory;
  }
}
