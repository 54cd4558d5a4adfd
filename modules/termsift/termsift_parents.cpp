// Parents: folding the parent links into the ancestor and children maps
// after the last document, and loading an earlier term table (INKEY=).
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "binding.h"
#include "fixed_width.h"
#include "key_table.h"
#include "termsift_store.h"

namespace {

// The key a link names: its text, and a blank and its role when it has one.
uint32_t link_key_length(const parent_link* l) {
  return static_cast<uint32_t>(l->text_length + (l->role_length > 0 ? 1 + l->role_length : 0));
}

}  // namespace

uint32_t termsift_apply_parent_list(qel::slot_object* ext, qel::btree_object* term_tree,
                                    qel::btree_object* parents, int32_t first_free,
                                    qel::btree_object** ancestors, qel::btree_object** children) {
  *ancestors = tree_create(ext, 18, 0, 0, 0);
  *children = tree_create(ext, 18, 0, 1, 0);
  if (!*ancestors || !*children) return kRcNoMemory;
  void* cur = tree_cursor(parents);
  if (!cur) return kRcNoMemory;
  struct cursor_guard {
    void* c;
    ~cursor_guard() { cursor_close(c); }
  } guard{cur};
  int32_t next_free = first_free;
  uint32_t rc = 0;
  int64_t cycles = 0;
  std::string first_cycle;
  for (;;) {
    qel::btree_request r{};
    rc = cursor_next(cur, &r);
    if (rc == qel::kRcKeyAbsent) {
      rc = 0;
      break;
    }
    if (rc != 0) break;
    std::string child(static_cast<const char*>(r.out_key), r.out_key_length);
    const parent_link* link = static_cast<const parent_link*>(r.out_value);
    // The final ancestor. A chain that comes back to a term it passed
    // (dog -> canine -> dog) has none: the term is given no parent, else
    // its counts would go to two families that each name the other.
    const parent_link* anc = link;
    std::vector<std::string> passed;
    bool cycle = false;
    for (int step = 0; step < 100; ++step) {
      std::string at(anc->text, link_key_length(anc));
      for (const std::string& p : passed) cycle = cycle || p == at;
      if (cycle) break;
      passed.push_back(std::move(at));
      qel::btree_request f = tree_request(anc->text, link_key_length(anc));
      uint32_t frc = tree_find(parents, &f);
      if (frc == qel::kRcKeyAbsent) break;
      if (frc != 0) return frc;
      const parent_link* next = static_cast<const parent_link*>(f.out_value);
      if (link_key_length(next) == f.key_length && memcmp(next->text, f.key, f.key_length) == 0) {
        anc = next;
        break;
      }
      anc = next;
    }
    if (cycle) {
      if (cycles++ == 0) first_cycle = child.substr(0, strnlen(child.data(), child.size()));
      continue;
    }
    uint32_t anc_size = parent_link_size(anc->text_length, anc->role_length);
    std::string anc_copy(reinterpret_cast<const char*>(anc), anc_size);
    qel::btree_request a = tree_request(child.data(), static_cast<uint32_t>(child.size()),
                                        anc_copy.data(), anc_size, 0);
    rc = tree_insert(*ancestors, &a);
    if (rc != 0 && rc != qel::kRcKeyExists) return rc;
    anc = reinterpret_cast<const parent_link*>(anc_copy.data());
    // The child's counts.
    int32_t child_freq = 0;
    bool child_entity = false;
    qel::btree_request c = tree_request(child.data(), static_cast<uint32_t>(child.size()));
    uint32_t crc = tree_find(term_tree, &c);
    if (crc == 0 && c.out_value) {
      const term_entry* ce = static_cast<const term_entry*>(c.out_value);
      child_freq = ce->frequency;
      child_entity = memcmp(ce->attribute, "Entity  ", 8) == 0;
    } else if (crc != qel::kRcKeyAbsent) {
      return crc;
    }
    // The ancestor in the term tree.
    uint32_t akl = link_key_length(anc);
    const char* role = anc->role_length > 0 ? anc->text + anc->text_length + 1 : nullptr;
    int32_t rl = anc->role_length > 0 ? anc->role_length : 0;
    term_entry e{};
    e.text_length = anc->text_length;
    e.role_length = anc->role_length > 0 ? anc->role_length : -1;
    bool noun_group = rl == 10 && memcmp(role, "NOUN_GROUP", 10) == 0;
    // A role outside the part-of-speech names makes an entity of a parent
    // that the SYN= data set names (its role is a category there); a lemma
    // carries its child's role, whatever the tag set, and is an entity only
    // when its child is one.
    const bool category = anc->kind == 1 && rl > 0 && termsift_role_not_pos(role, rl);
    if (child_entity || (category && !noun_group)) {
      memcpy(e.attribute, "Entity  ", 8);
    } else {
      char out[16];
      token_type_label(anc->text, anc->text_length, out);
      memcpy(e.attribute, out + 8, 8);
    }
    e.children_frequency = child_freq;
    e.term_number = next_free;
    e.flags = kEntryParent;
    qel::btree_request t = tree_request(anc->text, akl, &e, sizeof e, 4);
    rc = tree_insert(term_tree, &t);
    if (rc == 0) {
      ++next_free;
    } else if (rc == qel::kRcKeyExists) {
      term_entry* old = static_cast<term_entry*>(t.out_value);
      old->flags |= kEntryParent;
      // A term that is its own ancestor does not add to itself.
      if (!(child.size() == akl && memcmp(child.data(), anc->text, akl) == 0))
        old->children_frequency += child_freq;
      rc = 0;
    } else {
      return rc;
    }
    // The children map: ancestor key -> child key with its NUL.
    std::string child_value = child;
    child_value.push_back(0);
    qel::btree_request m = tree_request(anc->text, akl, child_value.data(),
                                        static_cast<uint32_t>(child_value.size()), 0);
    rc = tree_insert(*children, &m);
    if (rc != 0) return rc;
  }
  if (rc == 0 && cycles > 0)
    qelmod::host_log_line(
        "WARNING: Synonyms of SYN= lead round to a term they started from (the first: %s); such "
        "terms are given no parent.",
        first_cycle.c_str());
  return rc;
}

// ================================================================ INKEY=
namespace {

struct inkey_row {
  std::string term;
  std::string role;
};

// The rows of an earlier key table (INKEY=) one at a time, its variables
// found by name through the one reader of that table. Term (1), Role (2),
// Attribute (3), Keep (6) and _ispar (10) are character variables; the
// others are numbers.
struct inkey_reader {
  static constexpr int kCharVars[5] = {1, 2, 3, 6, 10};
  qel::ds_handle* in;
  uint32_t width[11] = {};
  int32_t var[11] = {};
  std::vector<std::string> buf = std::vector<std::string>(11);
  double num[11] = {};

  uint32_t open() {
    uint32_t rc = qelmod::host_prepare_read(in);
    qelmod::key_table_column columns[10] = {
        {"Term", true, 2, 0, 0},  {"Role", true, 2, 0, 0},    {"Attribute", true, 2, 0, 0},
        {"Freq", true, 1, 0, 0},  {"numdocs", true, 1, 0, 0}, {"Keep", true, 2, 0, 0},
        {"Key", true, 1, 0, 0},   {"Parent", true, 1, 0, 0},  {"Parent_id", true, 1, 0, 0},
        {"_ispar", true, 2, 0, 0}};
    if (rc == 0 && !qelmod::key_table_find(in, columns, 10)) rc = qel::kRcNoVariable;
    for (int v = 1; v <= 10; ++v) {
      width[v] = columns[v - 1].width;
      var[v] = columns[v - 1].number;
    }
    for (int v : kCharVars) buf[v].assign(width[v] ? width[v] : 1, ' ');
    qel::ds_descriptor desc{};
    if (rc == 0) rc = qelmod::host_descriptor(in, &desc);
    return rc;
  }

  // The next row's values; false at the end of the table. *rc is 0 or
  // the host's code.
  bool next(uint32_t* rc) {
    uint32_t r = qelmod::host_read_next(in);
    if ((r & 0x3FFFFF) == qel::kRcEndOfData) return false;
    *rc = r != qel::kRcSuccessNote ? r : 0;
    if (*rc != 0) return true;
    for (int v : kCharVars)
      if ((*rc = qelmod::host_char_value(in, var[v], width[v], buf[v].data())) != 0) return true;
    for (double& d : num) d = 0;
    for (int v : {4, 5}) {
      uint32_t nrc = qelmod::host_num_value(in, var[v], &num[v]);
      if (nrc != 0) {
        qelmod::host_report_code(nrc);
        num[v] = 0;
      }
    }
    for (int v : {7, 8, 9})
      if ((*rc = qelmod::host_num_value(in, var[v], &num[v])) != 0) return true;
    return true;
  }
};

// What the rows of the earlier table leave for the parent links: Key ->
// Parent of the rows of children and parents, and every row's term and role
// by Key.
struct inkey_links {
  std::vector<std::pair<int32_t, int32_t>> links;
  std::map<int32_t, inkey_row> by_key;
};

// Keys the reader's row into the term tree (an earlier parent's row marks
// the entry a parent) and notes its term, role and parent link.
uint32_t key_inkey_row(const inkey_reader& rd, qel::btree_object* term_tree, termsift_counters* c,
                       inkey_links* found, std::string& key) {
  const auto& buf = rd.buf;
  const auto& width = rd.width;
  const auto& num = rd.num;
  int32_t tl = bp_trimmed_length(buf[1].data(), static_cast<int32_t>(width[1]));
  int32_t rl = bp_trimmed_length(buf[2].data(), static_cast<int32_t>(width[2]));
  if (tl > c->term_width) c->term_width = tl;
  if (rl > c->role_width) c->role_width = rl;
  auto whole = [](double d) { return std::isfinite(d) ? static_cast<int32_t>(d) : 0; };
  term_entry e{};
  e.text_length = tl;
  e.role_length = rl > 0 ? rl : -1;
  memset(e.attribute, ' ', 8);
  memcpy(e.attribute, buf[3].data(), width[3] < 8 ? width[3] : 8);
  e.term_number = whole(num[7]);
  if (e.term_number > c->last_term_number) c->last_term_number = e.term_number;
  bool plus_row = buf[10][0] == '+';
  if (plus_row) {
    e.flags = kEntryParent;
    e.parent_documents = whole(num[5]);
  } else {
    e.frequency = whole(num[4]);
    e.documents = whole(num[5]);
  }
  // The key: the lowercased term, and a blank and the role when there is
  // one (the term store keys terms without a role by their text alone).
  key.assign(buf[1].data(), static_cast<size_t>(tl));
  qelmod::host_lowercase(key.data(), static_cast<uint32_t>(tl));
  if (rl > 0) {
    key.push_back(' ');
    key.append(buf[2].data(), static_cast<size_t>(rl));
  }
  uint32_t kl = static_cast<uint32_t>(key.size());
  key.push_back(0);
  qel::btree_request t = tree_request(key.data(), kl, &e, sizeof e, 4);
  uint32_t irc = tree_insert(term_tree, &t);
  if (irc == qel::kRcKeyExists) {
    term_entry* old = static_cast<term_entry*>(t.out_value);
    if (plus_row) {
      old->flags |= kEntryParent;
      old->parent_documents = e.parent_documents;
    }
  } else if (irc != 0) {
    return irc;
  }
  inkey_row row{std::string(buf[1].data(), static_cast<size_t>(tl)),
                std::string(buf[2].data(), static_cast<size_t>(rl))};
  if (plus_row) {
    // A parent met only as a parent has no term row of its own.
    found->by_key.emplace(e.term_number, std::move(row));
  } else {
    found->by_key[e.term_number] = std::move(row);
    int32_t parent = std::isfinite(num[8]) ? static_cast<int32_t>(num[8]) : e.term_number;
    if (buf[10][0] == '.' && parent != e.term_number)
      found->links.push_back({e.term_number, parent});
  }
  return 0;
}

// Under stemming the earlier parent links come back into the parent tree.
uint32_t restore_parent_links(qel::btree_object* parents, const inkey_links& found, bool tagging) {
  std::string key, link;
  uint32_t rc = 0;
  for (auto it = found.links.rbegin(); it != found.links.rend() && rc == 0; ++it) {
    auto child = found.by_key.find(it->first);
    auto parent = found.by_key.find(it->second);
    if (child == found.by_key.end() || parent == found.by_key.end()) continue;
    key = child->second.term;
    qelmod::host_lowercase(key.data(), static_cast<uint32_t>(key.size()));
    const std::string& role = child->second.role;
    int32_t rl = tagging && !role.empty() ? static_cast<int32_t>(role.size()) : 0;
    if (rl) {
      key.push_back(' ');
      key += role;
    }
    uint32_t kl = static_cast<uint32_t>(key.size());
    key.push_back(0);
    std::string ptext = parent->second.term;
    qelmod::host_lowercase(ptext.data(), static_cast<uint32_t>(ptext.size()));
    int32_t pl = static_cast<int32_t>(ptext.size());
    link.assign(parent_link_size(pl, rl), '\0');
    parent_link* l = reinterpret_cast<parent_link*>(link.data());
    l->kind = 0;
    l->text_length = pl;
    l->role_length = rl;
    memcpy(l->text, ptext.data(), ptext.size());
    if (rl) {
      l->text[pl] = ' ';
      memcpy(l->text + pl + 1, role.data(), role.size());
    }
    qel::btree_request p =
        tree_request(key.data(), kl, link.data(), static_cast<uint32_t>(link.size()), 0);
    uint32_t prc = tree_insert(parents, &p);
    if (prc != 0 && prc != qel::kRcKeyExists) rc = prc;
  }
  return rc;
}

}  // namespace

uint32_t termsift_inkey_read(qel::btree_object* parents, qel::btree_object* term_tree,
                             termsift_data_sets* ds, termsift_counters* c,
                             engine_option_record* rec) {
  inkey_reader rd{ds->inkey};
  uint32_t rc = rd.open();
  inkey_links found;
  std::string key;
  while (rc == 0 && rd.next(&rc))
    if (rc == 0) rc = key_inkey_row(rd, term_tree, c, &found, key);
  if (rc == 0 && (rec->flags & kOptStemming) && parents)
    rc = restore_parent_links(parents, found, (rec->flags & kOptTagging) != 0);
  if (rc != 0) qelmod::host_report_code(rc);
  return rc;
}
