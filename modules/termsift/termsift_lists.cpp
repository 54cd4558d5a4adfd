// Term lists (START=, STOP=, IGNORE=, RETAIN=), the synonym data set (SYN=)
// and the reader of a document's text from the file it names.
#include <cstring>
#include <string>

#include "binding.h"
#include "fixed_width.h"
#include "key_table.h"
#include "termsift_statements.h"
#include "termsift_store.h"

namespace {

constexpr uint32_t kOptRoleKeyed = 0x8000;

// Host pool blocks released on every path.
struct pool_block {
  char* p = nullptr;
  uint64_t size = 0;
  bool get(uint64_t n) {
    p = static_cast<char*>(qelmod::host_pool_alloc(n ? n : 1, 0x2002));
    size = n ? n : 1;
    return p != nullptr;
  }
  ~pool_block() { qelmod::host_pool_free(p, size); }
};

bool end_of_data(uint32_t rc) { return (rc & 0x3FFFFF) == qel::kRcEndOfData; }

uint32_t variable_width(qel::ds_handle* ds, int32_t var, uint32_t* width) {
  qel::var_info info{};
  uint32_t t = qelmod::host_variable_info(ds, var, &info);
  if (t != 1 && t != 2) return t ? t : qel::kRcNoVariable;
  *width = info.width;
  return 0;
}

// The option that names a list data set, for its messages.
const char* list_option(qel::ds_handle* ds, const termsift_data_sets* lists) {
  if (ds == lists->stop) return "STOP";
  if (ds == lists->start) return "START";
  if (ds == lists->ignore) return "IGNORE";
  return "RETAIN";
}

// A character variable of a list data set that the option needs: its number
// and width, or an ERROR naming the option, the data set and the variable
// (missing when `required`, or numeric) and kRcFailed. A variable that is
// not required and not there leaves *var at 0.
uint32_t list_variable(qel::ds_handle* ds, const char* option, const char* name, bool required,
                       int32_t* var, uint32_t* width) {
  *var = 0;
  uint32_t rc = qelmod::host_find_variable(ds, name, static_cast<uint32_t>(strlen(name)), var);
  if (rc == qel::kRcNoVariable) {
    *var = 0;
    if (!required) return 0;
    qelmod::host_log_line("ERROR: The %s= data set %s has no variable %s.", option,
                          qelmod::data_set_name(ds).c_str(), name);
    return kRcFailed;
  }
  if (rc != 0) return rc;
  qel::var_info info{};
  uint32_t t = qelmod::host_variable_info(ds, *var, &info);
  if (t == 1) {
    qelmod::host_log_line(
        "ERROR: The variable %s of the %s= data set %s is numeric; it must be a character "
        "variable.",
        name, option, qelmod::data_set_name(ds).c_str());
    return kRcFailed;
  }
  if (t != 2) return t ? t : qel::kRcNoVariable;
  *width = info.width;
  return 0;
}

}  // namespace

// ================================================================ term lists
uint32_t termsift_term_list_read(qel::ds_handle* ds, qel::btree_object** out, qel::slot_object* ext,
                                 int, engine_option_record* rec, const termsift_data_sets* lists) {
  char library[8];
  uint8_t member[2 + 64];
  uint32_t rc = qelmod::host_attribute(ds, 11, library);
  if (rc & 0x80000000u) return rc;
  rc = qelmod::host_attribute(ds, 12, member);
  if (rc & 0x80000000u) return rc;
  if ((rc = qelmod::host_prepare_read(ds)) != 0) return rc;
  int32_t term_var = 0, role_var = 0;
  uint32_t term_width = 0, role_width = 0;
  const char* option = list_option(ds, lists);
  if ((rc = list_variable(ds, option, "term", true, &term_var, &term_width)) != 0) return rc;
  bool roles = false;
  if (rec->flags & kOptTagging) {
    if ((rc = list_variable(ds, option, "role", false, &role_var, &role_width)) != 0) return rc;
    if (role_var) {
      if (role_width < 12) role_width = 12;
      rec->flags |= kOptRoleKeyed;
      roles = true;
    }
  }
  // A list read after a role-keyed one but without a role variable of its
  // own is keyed by its terms alone.
  qel::ds_descriptor desc{};
  if ((rc = qelmod::host_descriptor(ds, &desc)) != 0) return rc;
  uint32_t key_length = term_width + (roles ? 1 + role_width : 0);
  pool_block term, role, key;
  if (!term.get(term_width) || (roles && !role.get(role_width)) || !key.get(key_length))
    return kRcNoMemory;
  *out = tree_create(ext, 4, key_length, 0, 0);
  if (!*out) return kRcNoMemory;
  qel::message_id duplicate = qel::msg::retain_term_twice;
  if (ds == lists->stop)
    duplicate = qel::msg::stop_term_twice;
  else if (ds == lists->start)
    duplicate = qel::msg::start_term_twice;
  else if (ds == lists->ignore)
    duplicate = qel::msg::ignore_term_twice;
  auto insert = [&]() -> uint32_t {
    qelmod::host_lowercase(key.p, key_length);
    qel::btree_request r = tree_request(key.p, key_length);
    uint32_t irc = tree_insert(*out, &r);
    if (irc == qel::kRcKeyExists) {
      qelmod::host_message(duplicate, bp_trimmed_length(key.p, static_cast<int32_t>(key_length)),
                           key.p);
      return 0;
    }
    return irc;
  };
  for (;;) {
    rc = qelmod::host_read_next(ds);
    if (end_of_data(rc)) {
      rc = 0;
      break;
    }
    if (rc != 0 && rc != qel::kRcSuccessNote) break;
    if ((rc = qelmod::host_char_value(ds, term_var, term_width, term.p)) != 0) break;
    memset(key.p, ' ', key_length);
    int32_t tl = bp_trim_char(term.p, static_cast<int32_t>(term_width), ' ');
    memcpy(key.p, term.p, static_cast<size_t>(tl));
    if (roles) {
      if ((rc = qelmod::host_char_value(ds, role_var, role_width, role.p)) != 0) break;
      int32_t rl = bp_trim_char(role.p, static_cast<int32_t>(role_width), ' ');
      char* at = key.p + tl + 1;
      if (rl == 0) {
        // A blank role stands for every part-of-speech name.
        for (int i = 0; i < 17 && rc == 0; ++i) {
          memset(key.p, ' ', key_length);
          memcpy(key.p, term.p, static_cast<size_t>(tl));
          memcpy(at, kPosNames[i], strlen(kPosNames[i]));
          rc = insert();
        }
        if (rc != 0) break;
        memset(key.p, ' ', key_length);
        memcpy(key.p, term.p, static_cast<size_t>(tl));
        memcpy(at, kPosNames[17], strlen(kPosNames[17]));
      } else {
        memcpy(at, role.p, static_cast<size_t>(rl));
      }
    }
    if ((rc = insert()) != 0) break;
  }
  return rc;
}

// ================================================================ document files
namespace {

struct open_record {
  uint32_t word0;
  uint32_t word1;
  uint32_t buffer_length;
  uint32_t pad;
  uint64_t reserved[2];
};

using assign_fn = uint32_t (*)(const char*, void*, const char*, const char*, uint32_t, uint32_t);
using open_fn = uint32_t (*)(void**, const char*, void*, const open_record*);
using read_fn = uint32_t (*)(void*, const char**, uint32_t*, uint32_t);
using close_fn = uint32_t (*)(void*);
using info_fn = uint32_t (*)(void*, const char*, uint32_t, double*);

void* binding_context() {
  void* b = qelmod::host_word<void*>(qel::kWordBinding);
  if (!b || b == reinterpret_cast<void*>(1)) b = qelmod::host_word<void*>(qel::kWordStepContext);
  return b;
}

}  // namespace

// Shared by the two document-file readers: assign the reference `name8` to
// the path and open it. Returns 0 and the handle, the code of the failed
// step, and tells an assignment failure apart.
uint32_t termsift_open_document_file(const char* name8, const char* path, int32_t length,
                                     void** handle, bool* assign_failed) {
  *handle = nullptr;
  *assign_failed = false;
  void* ctx = binding_context();
  uint32_t rc = qelmod::host_entry<qel::svc::assign_file, assign_fn>()(
      name8, ctx, "DISK    ", path, static_cast<uint32_t>(length), 0);
  if (rc != 0) {
    *assign_failed = true;
    return rc;
  }
  open_record o{0x1021, 2, 1048576, 0, {0, 0}};
  return qelmod::host_entry<qel::svc::open_file, open_fn>()(handle, name8, ctx, &o);
}

uint32_t termsift_close_document_file(void* handle) {
  if (!handle) return 0;
  return qelmod::host_entry<qel::svc::close_file, close_fn>()(handle);
}

uint32_t termsift_read_document_chunk(void* handle, const char** chunk, uint32_t* length,
                                      uint32_t most) {
  return qelmod::host_entry<qel::svc::read_file_piece, read_fn>()(handle, chunk, length, most);
}

uint32_t termsift_read_file_text(const char* path, int32_t path_length, char** buffer,
                                 int32_t* length, int32_t* size) {
  *buffer = nullptr;
  *length = 0;
  *size = 0;
  int32_t trimmed = bp_trim_char(path, path_length, ' ');
  void* h = nullptr;
  bool assign_failed = false;
  // The reference has a name of its own: a blank one would be assigned a
  // generated name that the open, which is given the blank one, never finds.
  uint32_t rc = termsift_open_document_file("COMDHIST", path, trimmed, &h, &assign_failed);
  if (assign_failed) {
    qelmod::host_message(qel::msg::document_file_not_assigned, path_length, path);
    return 0;
  }
  if (rc == qel::kRcNoFile) {
    qelmod::host_message(qel::msg::document_file_missing, trimmed, path);
    return 0;
  }
  if (rc != 0) return rc;
  double info[8] = {};
  rc = qelmod::host_entry<qel::svc::file_info, info_fn>()(h, "DISK    ", 16, info);
  if (rc == 0) {
    double file_size = info[4];
    if (!(file_size >= 1)) {
      // An empty file is an empty document.
      uint32_t crc = termsift_close_document_file(h);
      if (crc) qelmod::host_report_code(crc);
      return 0;
    }
    if (file_size > static_cast<double>(kMaxDocumentFile))
      file_size = static_cast<double>(kMaxDocumentFile);
    int32_t cap = static_cast<int32_t>(file_size);
    // One byte more than the file for the NUL that the parser needs.
    *buffer = static_cast<char*>(qelmod::host_pool_alloc(static_cast<uint64_t>(cap) + 1, 0x2002));
    if (!*buffer) {
      rc = kRcNoMemory;
    } else {
      *size = cap + 1;
      int32_t total = 0;
      for (;;) {
        const char* chunk = nullptr;
        uint32_t n = 0;
        if (qelmod::host_entry<qel::svc::read_file_piece, read_fn>()(h, &chunk, &n, 16384) != 0)
          break;
        if (static_cast<int64_t>(n) > cap - total) n = static_cast<uint32_t>(cap - total);
        memcpy(*buffer + total, chunk, n);
        total += static_cast<int32_t>(n);
        if (total >= cap) break;
      }
      (*buffer)[total] = 0;
      *length = total;
    }
  }
  uint32_t crc = termsift_close_document_file(h);
  if (crc) qelmod::host_report_code(crc);
  return rc;
}

// ================================================================ SYN=
namespace {

struct syn_state {
  bool duplicate = false;
};

// Inserts key -> value; an existing key is overwritten and reported once
// (`warn` with the key shown over `shown` bytes; none when null).
uint32_t put_pair(qel::btree_object* tree, const char* key, uint32_t key_length, const void* value,
                  uint32_t value_length, syn_state* st, const qel::message_id* warn,
                  int32_t shown) {
  qel::btree_request r = tree_request(key, key_length, value, value_length, 0);
  uint32_t rc = tree_insert(tree, &r);
  if (rc == qel::kRcKeyExists) {
    if (!st->duplicate && warn) qelmod::host_message(*warn, shown, key);
    st->duplicate = true;
    r = tree_request(key, key_length);
    r.value = value;
    r.value_length = value_length;
    rc = tree_update(tree, &r);
  }
  return rc;
}

// Builds key (text, blank, role, NUL) into `key`; returns its length
// (text + 1 + role; text + 1 with a NUL when there is no role).
uint32_t make_key(std::string& key, const char* text, int32_t tl, const char* role, int32_t rl) {
  key.assign(text, static_cast<size_t>(tl));
  if (rl > 0) {
    key.push_back(' ');
    key.append(role, static_cast<size_t>(rl));
  }
  key.push_back(0);
  return static_cast<uint32_t>(tl + 1 + (rl > 0 ? rl : 0));
}

// Builds a link of `kind` (parent, blank, role, NUL) into `out`.
uint32_t make_link(std::string& out, int32_t kind, const char* parent, int32_t pl, const char* role,
                   int32_t rl) {
  uint32_t size = parent_link_size(pl, rl);
  out.assign(size, '\0');
  parent_link* l = reinterpret_cast<parent_link*>(out.data());
  l->kind = kind;
  l->text_length = pl;
  l->role_length = rl > 0 ? rl : 0;
  memcpy(l->text, parent, static_cast<size_t>(pl));
  if (rl > 0) {
    l->text[pl] = ' ';
    memcpy(l->text + pl + 1, role, static_cast<size_t>(rl));
  }
  return size;
}

}  // namespace

uint32_t termsift_synonym_put(const char* term, int32_t term_length, const char* term_role,
                              int32_t term_role_length, const char* parent, int32_t parent_length,
                              const char* parent_role, int32_t parent_role_length,
                              qel::btree_object* tree, bool* duplicate) {
  std::string key, link;
  uint32_t kl = make_key(key, term, term_length, term_role, term_role_length);
  uint32_t vl = make_link(link, 1, parent, parent_length, parent_role, parent_role_length);
  syn_state st;
  st.duplicate = *duplicate;
  uint32_t rc = put_pair(tree, key.data(), kl, link.data(), vl, &st, nullptr, 0);
  *duplicate = st.duplicate;
  return rc;
}

uint32_t termsift_synonym_put_roles(const char* term, int32_t term_length, const char* parent,
                                    int32_t parent_length, const char* parent_role,
                                    int32_t parent_role_length, qel::btree_object* tree,
                                    engine_option_record* rec) {
  bool duplicate = false;
  uint32_t rc = 0;
  for (int i = 0; i < 19 + 18 && rc == 0; ++i) {
    const char* role = i < 19 ? kEntityNames[i] : kPosNames[i - 19];
    rc = termsift_synonym_put(term, term_length, role, static_cast<int32_t>(strlen(role)), parent,
                              parent_length, parent_role, parent_role_length, tree, &duplicate);
  }
  if (duplicate) {
    if (!(rec->flags & kOptTagging)) {
      qelmod::host_message(qel::msg::synonym_repeated, term_length, term);
    } else {
      std::string shown(parent, static_cast<size_t>(parent_length));
      shown += ' ';
      shown.append(parent_role, static_cast<size_t>(parent_role_length));
      qelmod::host_message(qel::msg::synonym_repeated_for_roles, static_cast<int>(shown.size()),
                           shown.c_str());
    }
  }
  return rc;
}

namespace {

// One row of SYN=: the term and its parent (the buffers' texts, the term
// lowercased) and their roles.
struct syn_row {
  const char* term = nullptr;
  int32_t tl = 0;
  const char* parent = nullptr;
  int32_t pl = 0;
  const char* term_role = nullptr;
  int32_t trl = 0;
  const char* parent_role = nullptr;
  int32_t prl = 0;
  bool from_category = false;  // the roles come from the category variable
};

// The current row's values (term, parent, and the two roles or the
// category). 0 or the host's code.
uint32_t read_syn_row(qel::ds_handle* ds, const int32_t* vars, const uint32_t* width,
                      pool_block* buf, bool both_roles, syn_row* row) {
  uint32_t rc = 0;
  if ((rc = qelmod::host_char_value(ds, vars[0], width[0], buf[0].p)) != 0) return rc;
  row->tl = bp_trim_char(buf[0].p, static_cast<int32_t>(width[0]), ' ');
  qelmod::host_lowercase(buf[0].p, static_cast<uint32_t>(row->tl));
  if ((rc = qelmod::host_char_value(ds, vars[1], width[1], buf[1].p)) != 0) return rc;
  row->pl = bp_trim_char(buf[1].p, static_cast<int32_t>(width[1]), ' ');
  auto read_role = [&](int i, const char** text, int32_t* length) -> uint32_t {
    uint32_t r = qelmod::host_char_value(ds, vars[i], width[i], buf[i].p);
    if (r) return r;
    termsift_role_canonical(buf[i].p, static_cast<int32_t>(width[i]));
    *text = buf[i].p;
    *length = bp_trim_char(buf[i].p, static_cast<int32_t>(width[i]), ' ');
    return 0;
  };
  if (both_roles) {
    if ((rc = read_role(2, &row->term_role, &row->trl)) != 0) return rc;
    if ((rc = read_role(3, &row->parent_role, &row->prl)) != 0) return rc;
    if (row->prl == 0) {
      row->parent_role = row->term_role;
      row->prl = row->trl;
    }
  } else {
    if ((rc = read_role(4, &row->term_role, &row->trl)) != 0) return rc;
    row->parent_role = row->term_role;
    row->prl = row->trl;
    row->from_category = true;
  }
  row->term = buf[0].p;
  row->parent = buf[1].p;
  return 0;
}

// Puts the row's keys into the tree: under tagging by the roles given (or
// by every role when neither is), else by the term's text, with entity
// terms keyed by every entity role too.
uint32_t put_syn_row(const syn_row& row, qel::btree_object* tree, syn_state& st, std::string& key,
                     std::string& link, engine_option_record* rec) {
  const char *term = row.term, *parent = row.parent;
  const int32_t tl = row.tl, pl = row.pl, trl = row.trl, prl = row.prl;
  const char *term_role = row.term_role, *parent_role = row.parent_role;
  const bool tagging = (rec->flags & kOptTagging) != 0;
  uint32_t rc = 0;
  if (tagging) {
    if (trl > 0 && prl > 0) {
      if (row.from_category && termsift_role_not_pos(term_role, trl)) {
        rc = termsift_synonym_put_roles(term, tl, parent, pl, parent_role, prl, tree, rec);
      } else {
        uint32_t kl = make_key(key, term, tl, term_role, trl);
        uint32_t vl = make_link(link, 1, parent, pl, parent_role, prl);
        rc = put_pair(tree, key.data(), kl, link.data(), vl, &st, &qel::msg::synonym_repeated,
                      static_cast<int32_t>(kl));
      }
    } else if (trl == 0 && prl == 0) {
      for (int i = 0; i < 37 && rc == 0; ++i) {
        const char* n = i < 18 ? kPosNames[i] : kEntityNames[i - 18];
        int32_t nl = static_cast<int32_t>(strlen(n));
        uint32_t kl = make_key(key, term, tl, n, nl);
        uint32_t vl = make_link(link, 1, parent, pl, n, nl);
        rc = put_pair(tree, key.data(), kl, link.data(), vl, &st,
                      &qel::msg::synonym_repeated_for_roles, static_cast<int32_t>(kl));
      }
    } else {
      rc = termsift_synonym_put_roles(term, tl, parent, pl, parent_role, prl, tree, rec);
      st.duplicate = false;
    }
  } else {
    // The term store keys a term without a role by its text alone, so
    // the synonym's key is the text alone too (the NUL is not part of it).
    uint32_t kl = make_key(key, term, tl, nullptr, 0) - 1;
    bool plain = prl == 0 || !termsift_role_not_pos(parent_role, prl);
    uint32_t vl = make_link(link, 1, parent, pl, parent_role, plain ? 0 : prl);
    rc = put_pair(tree, key.data(), kl, link.data(), vl, &st, &qel::msg::synonym_repeated,
                  static_cast<int32_t>(kl));
    // Entity terms get keys of their own.
    for (int i = 0; i < 19 && rc == 0 && (prl == 0 || termsift_role_not_pos(parent_role, prl));
         ++i) {
      const char* e = kEntityNames[i];
      int32_t el = static_cast<int32_t>(strlen(e));
      bool dup = st.duplicate;
      rc = termsift_synonym_put(term, tl, e, el, parent, pl, prl == 0 ? e : parent_role,
                                prl == 0 ? el : prl, tree, &dup);
    }
  }
  return rc;
}

}  // namespace

uint32_t termsift_synonyms_read(qel::ds_handle* ds, qel::btree_object** out, qel::slot_object* ext,
                                int, engine_option_record* rec, termsift_widths* widths) {
  struct closer {
    qel::ds_handle* ds;
    ~closer() { qelmod::host_close(ds, 0); }
  } close_at_end{ds};
  char library[8];
  uint8_t member[2 + 64] = {};
  uint32_t rc = qelmod::host_attribute(ds, 11, library);
  if (rc & 0x80000000u) return rc;
  rc = qelmod::host_attribute(ds, 12, member);
  if (rc & 0x80000000u) return rc;
  if ((rc = qelmod::host_prepare_read(ds)) != 0) return rc;
  static const char* const kNames[5] = {"term", "parent", "termrole", "parentrole", "category"};
  int32_t vars[5] = {};
  for (int i = 0; i < 5; ++i) {
    rc = qelmod::host_find_variable(ds, kNames[i], static_cast<uint32_t>(strlen(kNames[i])),
                                    &vars[i]);
    if (rc == qel::kRcNoVariable)
      vars[i] = 0;
    else if (rc != 0)
      return rc;
  }
  bool both_roles = vars[2] && vars[3];
  if (!vars[0] || !vars[1] || (!both_roles && !vars[4])) {
    qelmod::host_message(qel::msg::syn_data_variables);
    if (!(rec->flags & kOptStatusStored)) {
      char buf[1024];
      uint32_t n = qelmod::host_format_message(buf, sizeof buf, qel::msg::syn_data_variables);
      status_to_systermsift(buf, n, 0);
    }
    return 0;
  }
  uint32_t width[5] = {};
  for (int i = 0; i < 5; ++i) {
    if (!vars[i] || (i == 4 && both_roles)) continue;
    // The terms and parents are texts (a role of missing numbers is blank).
    if (i < 2 && (rc = list_variable(ds, "SYN", kNames[i], true, &vars[i], &width[i])) != 0)
      return rc;
    if ((rc = variable_width(ds, vars[i], &width[i])) != 0) return rc;
    if (i >= 2 && width[i] < 12) width[i] = 12;
  }
  int32_t role_width =
      static_cast<int32_t>(both_roles ? (width[2] > width[3] ? width[2] : width[3]) : width[4]);
  if (role_width > widths->role_width) widths->role_width = role_width;
  for (int i = 0; i < 2; ++i)
    if (static_cast<int32_t>(width[i]) > widths->term_width)
      widths->term_width = static_cast<int32_t>(width[i]);
  pool_block buf[5];
  for (int i = 0; i < 5; ++i)
    if (width[i] && !buf[i].get(width[i])) return kRcNoMemory;
  qel::ds_descriptor desc{};
  if ((rc = qelmod::host_descriptor(ds, &desc)) != 0) return rc;
  *out = tree_create(ext, 18, 0, 0, 0);
  if (!*out) return kRcNoMemory;
  syn_state st;
  std::string key, link;
  // Rows without a term or without a parent map nothing: they are passed
  // over (else a blank parent would become a term that a blank term then
  // names) and reported once at the end.
  int64_t row_number = 0, blank_rows = 0, first_blank = 0;
  for (;;) {
    rc = qelmod::host_read_next(ds);
    if (end_of_data(rc)) {
      if (blank_rows > 0)
        qelmod::host_log_line(
            "WARNING: %lld %s of the SYN= data set %s %s no term or no parent (the first: row "
            "%lld); %s not used.",
            static_cast<long long>(blank_rows), blank_rows == 1 ? "row" : "rows",
            qelmod::data_set_name(ds).c_str(), blank_rows == 1 ? "has" : "have",
            static_cast<long long>(first_blank), blank_rows == 1 ? "it is" : "they are");
      int32_t ml = 0;
      uint16_t m16 = 0;
      memcpy(&m16, member, 2);
      ml = m16 > 64 ? 64 : m16;
      qelmod::host_message(qel::msg::documents_read_from, bp_trim_char(library, 8, ' '), library,
                           ml, reinterpret_cast<const char*>(member + 2));
      rc = 0;
      break;
    }
    if (rc != 0 && rc != qel::kRcSuccessNote) break;
    ++row_number;
    syn_row row;
    if ((rc = read_syn_row(ds, vars, width, buf, both_roles, &row)) != 0) break;
    if (row.tl == 0 || row.pl == 0) {
      if (blank_rows++ == 0) first_blank = row_number;
      continue;
    }
    if ((rc = put_syn_row(row, *out, st, key, link, rec)) != 0) break;
  }
  return rc;
}
