// The per-document pieces of the document loop: the term filter that keys
// lemma links under stemming, the removal of terms that two lists of one
// document share, and the reader of a document's named file.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "binding.h"
#include "fixed_width.h"
#include "termsift_globals.h"

uint32_t termsift_open_document_file(const char* name8, const char* path, int32_t length,
                                     void** handle, bool* assign_failed);
uint32_t termsift_close_document_file(void* handle);
uint32_t termsift_read_document_chunk(void* handle, const char** chunk, uint32_t* length,
                                      uint32_t most);

namespace {

// Roles are matched without regard to ASCII case, as list_has_role does.
bool has_role(const option_list& l, const char* role, int32_t length) {
  // A term without a role matches no list, so a keep list of roles alone drops it and a drop list
  // lets it pass.
  if (!role || length <= 0) return false;
  // The pairs array holds an offset into the text and a length for each entry. Lengths are
  // compared first, so an entry NOUN does not match a role NOUN_GROUP.
  for (uint32_t i = 0; i < l.count; ++i)
    if (l.pairs[2 * i + 1] == length &&
        strncasecmp(l.text + l.pairs[2 * i], role, static_cast<size_t>(length)) == 0)
      return true;
  return false;
}
// Unlike has_role, this test respects case. Labels are 8 bytes wide, so a longer entry is passed
// over and memcmp stays inside the label.
bool has_label(const option_list& l, const char* label) {
  for (uint32_t i = 0; i < l.count; ++i) {
    int32_t len = l.pairs[2 * i + 1];
    if (len > 0 && len <= 8 &&
        memcmp(l.text + l.pairs[2 * i], label, static_cast<size_t>(len)) == 0)
      return true;
  }
  return false;
}

// Puts the term's lowercased text, followed by blanks, into the key buffer.
uint32_t load_key(termsift_counters* c, const pair_ref& text, int32_t role_room) {
  // The key gets room for the text, the role and two more bytes; a role_room of -1 adds nothing.
  // The term "Cats" with a 4-byte role needs 4 + 4 + 2 = 10 bytes: "cats" and six blanks. The
  // blanks must be set first, since the buffer still holds the previous term's key.
  int32_t need = (role_room > 0 ? role_room : 0) + text.length + 2;
  if (termsift_key_room(c, need) != 0) return kRcNoMemory;
  memset(c->key, ' ', static_cast<size_t>(need));
  memcpy(c->key, text.text, static_cast<size_t>(text.length));
  qelmod::host_lowercase(c->key, static_cast<uint32_t>(text.length));
  c->key_text_length = text.length;
  return 0;
}

}  // namespace

// Walks the list and keys each term that passes the tests, in this order: IGNORE= and RETAIN=,
// drop lists, keep lists. A term that fails one is skipped, but stays in the list. A nonzero code
// ends the walk at once, with the terms before it already keyed.
uint32_t termsift_filter_terms(term_record* list, termsift_counters* c, char** link,
                               const termsift_list_trees* lists, engine_option_record* rec) {
  for (term_record* t = list; t; t = t->next) {
    const pair_ref term = term_pair(t, kPairTerm);
    const pair_ref role = term_pair(t, kPairRole);
    if (!term.text || term.length < 0) continue;
    int32_t role_length = role.text && role.length > 0 ? role.length : 0;
    // A length of -1 tells termsift_key_term something other than 0, which stands for a role that
    // is present but empty. It is used when the term has no role text, or when roles serve only
    // the filter and tagging is off. The tests below still use role_length, so the filter sees the
    // real role.
    int32_t rl =
        (rec->flags & kOptPosFilterNoTagging) && !(rec->flags & kOptTagging) ? -1 : role_length;
    if (!role.text) rl = -1;
    uint32_t rc = load_key(c, term, rl);
    if (rc != 0) return rc;
    // The list tests read the key buffer, so load_key has to run before them for this same term.
    if (!termsift_lists_pass(c, lists, t, term.length)) continue;
    char label[16];
    termsift_token_type_name(t->token_type, label, nullptr);
    // The second half of the 16-byte label holds the attribute name, padded with blanks to 8
    // bytes. Entities skip the role and attribute lists altogether.
    if (memcmp(label + 8, "Entity  ", 8) != 0) {
      // A match in either drop list is enough to lose the term.
      if (rec->pos.mode == 'D' && has_role(rec->pos, role.text, role_length)) continue;
      if (rec->attributes.mode == 'D' && has_label(rec->attributes, label + 8)) continue;
      if (rec->pos.mode == 'K' || rec->attributes.mode == 'K') {
        // With two keep lists a match in either one is enough. If roles keep NOUN and attributes
        // keep Num, a noun whose attribute is not listed still stays.
        bool keep = (rec->pos.mode == 'K' && has_role(rec->pos, role.text, role_length)) ||
                    (rec->attributes.mode == 'K' && has_label(rec->attributes, label + 8));
        const pair_ref parent = term_pair(t, kPairParent);
        // Under stemming the parent stands for the term, so a term that fails by its own attribute
        // is kept when its parent's text has a listed one. This second chance exists only for an
        // attribute keep list.
        if (!keep && (rec->flags & kOptStemming) && rec->attributes.mode == 'K' && parent.text &&
            parent.length > 0) {
          char plabel[16];
          token_type_label(parent.text, parent.length, plabel);
          keep = has_label(rec->attributes, plabel + 8);
        }
        if (!keep) continue;
      }
    }
    if ((rc = termsift_key_term(t, c, link, term.length, rl, lists->parents, rec)) != 0) return rc;
  }
  return 0;
}

// Keys the entities that have a parent, then, if noun groups are asked for, the noun groups. Both
// loops change rec->flags around termsift_key_term and put them back before looking at the return
// code, so an error does not leave the caller's options altered.
uint32_t termsift_key_entities(term_record* entities, term_record* noun_groups,
                               termsift_counters* c, char** link, const termsift_list_trees* lists,
                               engine_option_record* rec) {
  for (term_record* t = entities; t; t = t->next) {
    const pair_ref term = term_pair(t, kPairTerm);
    const pair_ref role = term_pair(t, kPairRole);
    if (!term.text || term.length < 0 || !term_pair(t, kPairParent).text ||
        term_pair(t, kPairParent).length <= 0)
      continue;
    int32_t rl = role.text && role.length > 0 ? role.length : 0;
    uint32_t rc = load_key(c, term, rl);
    if (rc != 0) return rc;
    if (!termsift_lists_pass(c, lists, t, term.length)) continue;
    uint32_t saved = rec->flags;
    // With this flag cleared, the entity's role length is passed together with flags that do not
    // hide roles.
    rec->flags &= ~static_cast<uint32_t>(kOptPosFilterNoTagging);
    rc = termsift_key_term(t, c, link, term.length, rl, lists->parents, rec);
    rec->flags = saved;
    if (rc != 0) return rc;
  }
  if (!(rec->flags & kOptNounGroups)) return 0;
  for (term_record* t = noun_groups; t; t = t->next) {
    const pair_ref term = term_pair(t, kPairTerm);
    const pair_ref role = term_pair(t, kPairRole);
    // The length is tested before memcmp, so a shorter role is not read past its end; only the
    // exact role NOUN_GROUP goes on.
    if (!term.text || term.length < 0 || role.length != 10 || !role.text ||
        memcmp(role.text, "NOUN_GROUP", 10) != 0)
      continue;
    uint32_t rc = load_key(c, term, role.length);
    if (rc != 0) return rc;
    uint32_t saved = rec->flags;
    // Noun groups are keyed as if tagging were on, whatever the option says. They do not go
    // through termsift_lists_pass, unlike the entities above.
    rec->flags |= kOptTagging;
    rc = termsift_key_term(t, c, link, term.length, role.length, lists->parents, rec);
    rec->flags = saved;
    if (rc != 0) return rc;
  }
  return 0;
}

// ================================================================ duplicates
namespace {

// The key is the offset in decimal, the term's bytes and a NUL, cut to 256 bytes: "cat" at offset
// 12 gives "12cat" and the NUL. Case is kept, so "Cat" and "cat" at one offset are different keys.
std::string dedup_key(const term_record* t) {
  char digits[16];
  int n = snprintf(digits, sizeof digits, "%d", t->offset);
  std::string k(digits, static_cast<size_t>(n > 0 ? n : 0));
  const pair_ref term = term_pair(t, kPairTerm);
  if (term.text && term.length > 0) k.append(term.text, static_cast<size_t>(term.length));
  k.push_back(0);
  if (k.size() > 256) k.resize(256);
  return k;
}

void free_text(pair_ref p) {
  // The pool is told the block's size on release: the text's length plus one byte.
  if (p.text)
    qelmod::host_pool_free(p.text, static_cast<uint64_t>(p.length < 0 ? 0 : p.length) + 1);
  p.text = nullptr;
}

// Unlinks the records found in the tree (inserting the others when
// `insert` is set); `free_one` releases a removed record.
template <typename Free>
void drop_found(term_record** head, qel::btree_object* dedup, bool insert, Free free_one) {
  // Here at points to the link that leads to the current record, so the head needs no special
  // case. After a removal it stays where it is, because that link already leads to the next
  // record.
  term_record** at = head;
  while (*at) {
    term_record* t = *at;
    std::string k = dedup_key(t);
    qel::btree_request r = tree_request(k.data(), static_cast<uint32_t>(k.size()));
    if (tree_find(dedup, &r) == 0) {
      *at = t->next;
      // The record is cut off before it is released, so a routine that frees a whole chain gets
      // just this one.
      t->next = nullptr;
      free_one(t);
      continue;
    }
    if (insert) {
      qel::btree_request ins = tree_request(k.data(), static_cast<uint32_t>(k.size()));
      tree_insert(dedup, &ins);
    }
    at = &t->next;
  }
}

}  // namespace

// The order of the passes decides which record survives: entities come before noun groups, and
// noun groups before terms. All three share one tree, which is emptied at the end for the next
// document.
uint32_t termsift_drop_duplicate_terms(term_record** entities, term_record** noun_groups,
                                       term_record** terms, parser_table* table,
                                       qel::btree_object* dedup) {
  auto free_list = [table](term_record* t) {
    if (table && table->free_terms) table->free_terms(t);
  };
  // Without entities and noun groups the tree is empty and no term repeats
  // one: nothing to look for.
  if ((!entities || !*entities) && (!noun_groups || !*noun_groups) && dedup->key_count == 0)
    return 0;
  // An entity that two rule files found is counted once, like a noun group
  // or term that repeats one.
  if (entities) drop_found(entities, dedup, true, free_list);
  if (noun_groups) drop_found(noun_groups, dedup, true, free_list);
  // Terms are looked up but not inserted, so two equal terms at one offset both stay unless an
  // entity or noun group has the same key.
  if (terms)
    drop_found(terms, dedup, false, [&](term_record* t) {
      const pair_ref role = term_pair(t, kPairRole);
      // Only a role that begins with "NOUN_" or "LX_" marks a record of
      // the run's own; every other record goes back to its parser.
      bool own = role.text && ((role.length >= 5 && memcmp(role.text, "NOUN_", 5) == 0) ||
                               (role.length >= 3 && memcmp(role.text, "LX_", 3) == 0));
      if (own) {
        // The role is one of the six texts freed here, which is why the test on it is finished
        // first.
        for (int k = 0; k < 6; ++k) free_text(term_pair(t, k));
        qelmod::host_pool_free(t, sizeof *t);
      } else {
        free_list(t);
      }
    });
  return tree_empty(dedup);
}

// ================================================================ named files
uint32_t doc_read_fileref(termsift_counters* c, const char* path, int32_t path_length,
                          char** buffer, int32_t* length, int32_t* capacity) {
  // The budget is set at the first document. Seven files that do not open are named, the next
  // gives the closing notice, and from then on the value stays at -1. Such a file yields an empty
  // buffer, length 0 and return code 0, so the run goes on.
  if (c->current_document == 0) g_file_budget = 7;
  if (*capacity < 1) {
    *buffer = static_cast<char*>(qelmod::host_pool_alloc(16384, 0x2002));
    if (!*buffer) return kRcNoMemory;
    *capacity = 16384;
  }
  *length = 0;
  int32_t trimmed = bp_trim_char(path, path_length, ' ');
  void* h = nullptr;
  bool assign_failed = false;
  uint32_t rc = termsift_open_document_file("COMDHIST", path, trimmed, &h, &assign_failed);
  if (assign_failed || rc == qel::kRcNoFile) {
    if (g_file_budget > 0)
      qelmod::host_message(qel::msg::document_file_not_opened, trimmed, path,
                           c->current_document + 1);
    else if (g_file_budget == 0)
      qelmod::host_message(qel::msg::further_files_not_reported);
    --g_file_budget;
    if (g_file_budget < -1) g_file_budget = -1;
    (*buffer)[0] = 0;
    return 0;
  }
  if (rc == 0) {
    for (;;) {
      const char* chunk = nullptr;
      uint32_t n = 0;
      uint32_t r = termsift_read_document_chunk(h, &chunk, &n, 16384);
      // The code 0x801 ends the loop with rc still 0. A code of 0x1009 is let through and its
      // chunk is added like any other; other nonzero codes are reported and returned.
      if ((r & 0x803FFFFF) == 0x801) break;
      if (r != 0 && (r & 0x803FFFFF) != 0x1009) {
        qelmod::host_report_code(r);
        rc = r;
        break;
      }
      // The sum is taken in 64 bits so that it cannot overflow. The chunk that crosses the limit
      // is shortened to fit; the one after it is cut to 0 bytes and ends the loop.
      if (static_cast<int64_t>(*length) + n > kMaxDocumentFile) {
        // A file beyond the document limit is cut there.
        n = static_cast<uint32_t>(kMaxDocumentFile - *length);
        if (n == 0) break;
      }
      if (*length + static_cast<int64_t>(n) > *capacity) {
        // Doubling keeps the number of copies small: 16384 bytes held and 100 more to add give
        // 32768. It relies on a capacity of at least 1, since 0 would double for ever.
        int64_t cap = *capacity;
        while (*length + static_cast<int64_t>(n) > cap) cap *= 2;
        char* grown =
            static_cast<char*>(qelmod::host_pool_alloc(static_cast<uint64_t>(cap), 0x2002));
        if (!grown) {
          rc = kRcNoMemory;
          break;
        }
        // Only the bytes read so far are copied. The old block is released with its old capacity,
        // so buffer and capacity have to change together.
        memcpy(grown, *buffer, static_cast<size_t>(*length));
        qelmod::host_pool_free(*buffer, static_cast<uint64_t>(*capacity));
        *buffer = grown;
        *capacity = static_cast<int32_t>(cap);
      }
      memcpy(*buffer + *length, chunk, n);
      *length += static_cast<int32_t>(n);
    }
  }
  // On success the closing NUL is counted in the length: a 5-byte file returns 6. After an error
  // it is written if there is room, but not counted. A file of exactly 16384 bytes fills the first
  // buffer, so that buffer grows by one byte.
  if (rc == 0 || *length < *capacity) {
    if (*length + 1 > *capacity) {
      char* grown =
          static_cast<char*>(qelmod::host_pool_alloc(static_cast<uint64_t>(*capacity) + 1, 0x2002));
      if (grown) {
        memcpy(grown, *buffer, static_cast<size_t>(*length));
        qelmod::host_pool_free(*buffer, static_cast<uint64_t>(*capacity));
        *buffer = grown;
        *capacity += 1;
      } else if (rc == 0) {
        rc = kRcNoMemory;
      }
    }
    if (*length < *capacity) {
      (*buffer)[*length] = 0;
      if (rc == 0) ++*length;
    }
  }
  uint32_t crc = termsift_close_document_file(h);
  // A failed close is reported but does not change the result, as the text has been read by then.
  if (crc) qelmod::host_report_code(crc);
  return rc;
}
