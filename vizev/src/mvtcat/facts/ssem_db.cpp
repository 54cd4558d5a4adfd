// SSEM_DB: declarations, text and binary forms.
#include "mvtcat/facts/ssem_db.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

using db_own = std::unique_ptr<SSEM_DB, release_fn<free_ssem_db>>;
using static_own = std::unique_ptr<static_hash_string, release_fn<free_static_hash_string>>;
using strings_own = std::unique_ptr<d_strings, release_fn<free_d_strings>>;
using int2_own = std::unique_ptr<static_d_int2, release_fn<release_static_d_int2>>;

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

uint32_t version_to_write() {
  if (compat_date_allows(20070225)) return 3;
  if (compat_date_allows(20050614)) return 2;
  return 1;
}

// The static name table and the names of a list.
bool write_names(FILE* f, const std::vector<std::string>& names) {
  std::unique_ptr<hash_string, free_fn<free_hash_string>> h(new_hash_string(1237, 0));
  strings_own list(new_d_strings(static_cast<uint32_t>(names.size()) + 1));
  if (h == nullptr || list == nullptr) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    add_hash_string(h.get(), names[i].c_str(), static_cast<uint32_t>(i));
    add_d_strings(list.get(), names[i].c_str());
  }
  static_own s(hash_string_to_static(h.get()));
  return s != nullptr && write_static_hash_string(f, s.get()) && write_d_strings(f, list.get());
}

// Reads a name table and the names; false when they do not agree with each
// other or with the count.
bool read_names(FILE* f, uint32_t count, std::vector<std::string>& names,
                std::unordered_map<std::string, uint32_t>& ids) {
  static_own s(read_static_hash_string(f));
  if (s == nullptr) return false;
  strings_own list(read_d_strings(nullptr, f));
  if (list == nullptr || count_d_strings(list.get()) != count) return false;
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(64));
  if (name == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    get_d_strings(name.get(), list.get(), i);
    std::string n = get_d_string(name.get());
    if (find_static_hash_string(n.c_str(), s.get()) != i || ids.count(n) != 0) return false;
    ids.emplace(n, i);
    names.push_back(std::move(n));
  }
  return true;
}

}  // namespace

SSEM_DB* new_ssem_db() { return new SSEM_DB; }

void free_ssem_db(SSEM_DB* db, int32_t owner) {
  if (db == nullptr || !ref_release_owned(db->refcount, db->owner, owner)) return;
  delete db;
}

uint32_t add_concept_ssem_db(SSEM_DB* db, const char* name) {
  auto it = db->concept_ids.find(name);
  if (it != db->concept_ids.end()) return it->second;
  const uint32_t n = static_cast<uint32_t>(db->concepts.size());
  db->concepts.emplace_back(name);
  db->concept_ids.emplace(name, n);
  return n;
}

uint32_t add_relation_ssem_db(SSEM_DB* db, const char* name, uint32_t arity,
                              const uint32_t* concepts) {
  auto it = db->predicate_ids.find(name);
  if (it != db->predicate_ids.end()) {
    P_THROWF(MV_ERROR, "Relation %s already exists.", name);
    return it->second;
  }
  const uint32_t n = static_cast<uint32_t>(db->predicates.size());
  db->predicates.emplace_back(name);
  db->predicate_ids.emplace(name, n);
  db->signatures.emplace_back(concepts, concepts + arity);
  db->priorities.push_back(0);
  db->types.push_back(1);
  return n;
}

uint32_t find_concept_ssem_db(const char* name, const SSEM_DB* db) {
  auto it = db->concept_ids.find(name);
  return it == db->concept_ids.end() ? MV_NONE : it->second;
}

uint32_t find_relation_ssem_db(const char* name, const SSEM_DB* db) {
  auto it = db->predicate_ids.find(name);
  return it == db->predicate_ids.end() ? MV_NONE : it->second;
}

int get_concept_name_ssem_db(d_string* out, uint32_t concept_id, const SSEM_DB* db) {
  if (concept_id >= db->concepts.size()) return 0;
  copy_d_string(out, db->concepts[concept_id].c_str());
  return 1;
}

int get_relation_name_ssem_db(d_string* out, uint32_t predicate, const SSEM_DB* db) {
  if (predicate >= db->predicates.size()) return 0;
  copy_d_string(out, db->predicates[predicate].c_str());
  return 1;
}

uint32_t get_arity_ssem_db(uint32_t predicate, const SSEM_DB* db) {
  return predicate < db->signatures.size() ? static_cast<uint32_t>(db->signatures[predicate].size())
                                           : 0;
}

uint32_t get_arg_concept_ssem_db(uint32_t predicate, uint32_t position, const SSEM_DB* db) {
  if (predicate >= db->signatures.size() || position >= db->signatures[predicate].size())
    return MV_NONE;
  return db->signatures[predicate][position];
}

uint32_t get_nb_relations_ssem_db(const SSEM_DB* db) {
  return static_cast<uint32_t>(db->predicates.size());
}
uint32_t get_nb_concepts_ssem_db(const SSEM_DB* db) {
  return static_cast<uint32_t>(db->concepts.size());
}

uint32_t get_priority_ssem_db(const SSEM_DB* db, uint32_t predicate) {
  return predicate < db->priorities.size() ? db->priorities[predicate] : 0;
}
uint32_t get_type_ssem_db(const SSEM_DB* db, uint32_t predicate) {
  return predicate < db->types.size() ? db->types[predicate] : 0;
}

void set_priority_ssem_db(SSEM_DB* db, const char* name, uint32_t value) {
  const uint32_t p = find_relation_ssem_db(name, db);
  if (p == MV_NONE) {
    P_THROWF(MV_ERROR, "unrecognized predicate\n");
    return;
  }
  db->priorities[p] = value;
}

void set_type_ssem_db(SSEM_DB* db, const char* name, uint32_t value) {
  const uint32_t p = find_relation_ssem_db(name, db);
  if (p == MV_NONE) {
    P_THROWF(MV_ERROR, "unrecognized predicate\n");
    return;
  }
  db->types[p] = value;
}

void compact_ssem_db(SSEM_DB* db) { db->compact = 1; }

SSEM_DB* parse_predicate_declaration_ssem_db(d_string* name_out, const char* declaration) {
  const char* open = std::strchr(declaration, '(');
  if (open == nullptr) {
    copy_d_string(name_out, declaration);
    return nullptr;
  }
  ncopy_d_string(name_out, declaration, static_cast<uint64_t>(open - declaration));
  db_own db(new_ssem_db());
  std::vector<uint32_t> sig;
  const char* p = open + 1;
  for (;;) {
    const size_t len = std::strcspn(p, ",)");
    if (len > 0) sig.push_back(add_concept_ssem_db(db.get(), std::string(p, len).c_str()));
    if (p[len] != ',') break;
    p += len + 1;
  }
  add_relation_ssem_db(db.get(), get_d_string(name_out), static_cast<uint32_t>(sig.size()),
                       sig.data());
  return db.release();
}

SSEM_DB* text_lines_ssem_db(const std::vector<std::string>& lines) {
  db_own db(new_ssem_db());
  std::string priority;
  for (const std::string& line : lines) {
    if (starts_with(line, "CONCEPT:")) {
      add_concept_ssem_db(db.get(), line.c_str() + 8);
    } else if (starts_with(line, "RELPRIORITY:")) {
      priority = line.substr(12);
    } else if (starts_with(line, "RELTYPE:")) {
      const std::string rest = line.substr(8);
      const size_t colon = rest.find(':');
      if (colon == std::string::npos) return nullptr;
      const std::string name = rest.substr(0, colon);
      std::vector<uint32_t> sig;
      size_t from = colon + 1;
      if (from >= rest.size()) continue;  // no argument: ignored
      for (;;) {
        const size_t next = rest.find(':', from);
        const std::string arg = rest.substr(from, next == std::string::npos ? next : next - from);
        const uint32_t c = find_concept_ssem_db(arg.c_str(), db.get());
        if (c == MV_NONE) {
          P_THROWF(MV_ERROR, "Unexisting concept: %s.", arg.c_str());
          return nullptr;
        }
        sig.push_back(c);
        if (next == std::string::npos) break;
        from = next + 1;
      }
      const uint32_t p = add_relation_ssem_db(db.get(), name.c_str(),
                                              static_cast<uint32_t>(sig.size()), sig.data());
      db->priorities[p] = static_cast<uint32_t>(std::strtoul(priority.c_str(), nullptr, 10));
    }
  }
  return db.release();
}

SSEM_DB* load_text_ssem_db(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  std::vector<std::string> lines;
  while (fgets_d_string(line.get(), f.get())) lines.emplace_back(get_d_string(line.get()));
  return text_lines_ssem_db(lines);
}

int write_ssem_db(FILE* f, SSEM_DB* db) {
  compact_ssem_db(db);
  const uint32_t version = version_to_write();
  write_u32(f, SSEM_DB_TYPE);
  write_u32(f, version);
  write_u32(f, get_nb_concepts_ssem_db(db));
  if (!write_names(f, db->concepts)) return 0;
  const uint32_t p = get_nb_relations_ssem_db(db);
  write_u32(f, p);
  if (!write_names(f, db->predicates)) return 0;
  for (uint32_t i = 0; i < p; ++i) write_u32(f, get_arity_ssem_db(i, db));
  std::unique_ptr<d_int2, free_fn<free_d_int2>> rows(new_d_int2(p + 1));
  if (rows == nullptr) return 0;
  for (uint32_t i = 0; i < p; ++i) {
    const auto& sig = db->signatures[i];
    for (size_t k = 0; k < sig.size(); ++k)
      set_d_int2(rows.get(), i, static_cast<uint32_t>(k), static_cast<int32_t>(sig[k]));
    set_d_int2(rows.get(), i, static_cast<uint32_t>(sig.size()), static_cast<int32_t>(MV_END));
  }
  int2_own table(build_static_d_int2(rows.get(), p));
  if (table == nullptr || !write_static_d_int2(f, table.get())) return 0;
  if (version >= 2)
    for (uint32_t i = 0; i < p; ++i) write_u32(f, db->priorities[i]);
  if (version >= 3)
    for (uint32_t i = 0; i < p; ++i) write_u32(f, db->types[i]);
  return std::ferror(f) == 0 ? 1 : 0;
}

SSEM_DB* read_ssem_db(FILE* f) {
  sticky_file_reader r{f};
  const uint32_t type = r.u32();
  if (!r.ok || type != SSEM_DB_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect type");
    return nullptr;
  }
  const uint32_t version = r.u32();
  if (!r.ok || version < SSEM_DB_MIN_VERSION || version > SSEM_DB_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  db_own db(new_ssem_db());
  const uint32_t nc = r.u32();
  bool ok = r.ok && r.fits(nc, 1) && read_names(f, nc, db->concepts, db->concept_ids);
  uint32_t np = 0;
  if (ok) {
    np = r.u32();
    ok = r.ok && r.fits(np, 4) && read_names(f, np, db->predicates, db->predicate_ids);
  }
  std::vector<uint32_t> arity;
  for (uint32_t i = 0; ok && i < np; ++i) {
    arity.push_back(r.u32());
    ok = r.ok;
  }
  if (ok) {
    int2_own table(read_static_d_int2(f));
    ok = table != nullptr;
    for (uint32_t i = 0; ok && i < np; ++i) {
      if (row_length_static_d_int2(table.get(), i) != arity[i]) {
        ok = false;
        break;
      }
      std::vector<uint32_t> sig;
      for (uint32_t k = 0; k < arity[i]; ++k) {
        const uint32_t c = static_cast<uint32_t>(get_static_d_int2(table.get(), i, k));
        if (c >= nc) ok = false;
        sig.push_back(c);
      }
      db->signatures.push_back(std::move(sig));
    }
  }
  // A count the data did not bear out buys no tables.
  db->priorities.assign(ok ? np : 0, 0);
  db->types.assign(ok ? np : 0, 1);
  for (uint32_t i = 0; ok && version >= 2 && i < np; ++i) db->priorities[i] = r.u32();
  for (uint32_t i = 0; ok && version >= 3 && i < np; ++i) db->types[i] = r.u32();
  if (!ok || !r.ok) {
    P_THROWF(MV_ERROR, "Bad SSEM_DB data");
    return nullptr;
  }
  db->compact = 1;
  return db.release();
}

int save_ssem_db(const char* path, SSEM_DB* db) {
  checked_save save(path);
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", path);
    return 0;
  }
  write_two_u32(save.stream(), 1, SSEM_DB_TYPE);
  if (!write_ssem_db(save.stream(), db) || !save.commit()) {
    P_THROWF(MV_ERROR, "I can't write %s.", path);
    return 0;
  }
  return 1;
}

SSEM_DB* load_ssem_db(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) return nullptr;
  uint32_t first = 0;
  if (read_two_u32(f.get(), &first) != SSEM_DB_TYPE) return nullptr;
  return read_ssem_db(f.get());
}

void fprint_concept_ssem_db(FILE* s, uint32_t c, const SSEM_DB* db) {
  if (db->compact && c < db->concepts.size())
    std::fprintf(s, "CONCEPT %d: %s\n", static_cast<int>(c), db->concepts[c].c_str());
}

void print_concept_ssem_db(uint32_t c, const SSEM_DB* db) { fprint_concept_ssem_db(stdout, c, db); }

void fprint_relation_ssem_db(FILE* s, uint32_t p, const SSEM_DB* db) {
  if (!db->compact || p >= db->predicates.size()) return;
  std::fprintf(s, "PREDICATE %d (%s):%d args:", static_cast<int>(p), db->predicates[p].c_str(),
               static_cast<int>(db->signatures[p].size()));
  for (uint32_t c : db->signatures[p])
    std::fprintf(s, "  %s  ", c < db->concepts.size() ? db->concepts[c].c_str() : "");
  std::fputs("\n", s);
}

void print_relation_ssem_db(uint32_t p, const SSEM_DB* db) {
  fprint_relation_ssem_db(stdout, p, db);
}

void fprint_ssem_db(FILE* s, const SSEM_DB* db) {
  std::fprintf(s, "SSEM_DB: %d concepts, %d predicates\n", static_cast<int>(db->concepts.size()),
               static_cast<int>(db->predicates.size()));
  if (db->compact)
    for (uint32_t c = 0; c < db->concepts.size(); ++c) fprint_concept_ssem_db(s, c, db);
  for (uint32_t p = 0; p < db->predicates.size(); ++p) fprint_relation_ssem_db(s, p, db);
}

void print_ssem_db(const SSEM_DB* db) { fprint_ssem_db(stdout, db); }
