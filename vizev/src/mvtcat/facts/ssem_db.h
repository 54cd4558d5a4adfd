// SSEM_DB: the semantic database of fact extraction. It declares the
// concepts (argument types such as PERSON or COMP) and the predicates
// (relations), each with a name, an ordered signature of argument concepts,
// a priority (ties between overlapping facts) and a type. Concepts and
// predicates are numbered from 0 in declaration order.
//
// One structure serves the growing and the compact form: `compact` only
// records that the database was compacted (always 1 after reading); the
// binary form is written from it in the compact layout.
//
// Text form (load_text_ssem_db): "CONCEPT:name", "RELPRIORITY:n",
// "RELTYPE:name:concept:concept..." lines; other lines are ignored.
// Binary form: type 49382783, version 1-3 (the writer follows the
// compatibility date), concepts, predicates, arities, signatures,
// priorities (v2, v3), types (v3). doc/formats/ssem_db.md.
//
// Thread safety: read-only once built or read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct d_string;

inline constexpr uint32_t SSEM_DB_TYPE = 49382783;
// v1: concepts, predicates, arities, signatures.
// v2: adds the priorities (written from 20050614).
// v3: adds the types (written from 20070225).
inline constexpr uint32_t SSEM_DB_VERSION = 3;
inline constexpr uint32_t SSEM_DB_MIN_VERSION = 1;

struct SSEM_DB {
  int32_t refcount = 0;
  int32_t owner = 0;
  int compact = 0;
  std::vector<std::string> concepts;
  std::unordered_map<std::string, uint32_t> concept_ids;
  std::vector<std::string> predicates;
  std::unordered_map<std::string, uint32_t> predicate_ids;
  std::vector<std::vector<uint32_t>> signatures;
  std::vector<uint32_t> priorities;
  std::vector<uint32_t> types;
};

SSEM_DB* new_ssem_db();
// Nothing when owner differs from the database's; a count of 2 or more is
// decremented; otherwise the database is freed. Null is allowed.
void free_ssem_db(SSEM_DB* db, int32_t owner);

// The text form. Null after raising code 0 "Unable to open %s.", "Unexisting
// concept: %s." (a RELTYPE argument not declared before), or for a RELTYPE
// line without a colon after the name.
SSEM_DB* load_text_ssem_db(const char* path);
// The same from text lines in memory (each line without its line end).
SSEM_DB* text_lines_ssem_db(const std::vector<std::string>& lines);
// "name(C1,C2)": a new database of the argument concepts and one predicate;
// name_out receives the text before "(" (the whole text when there is none,
// and null is returned then).
SSEM_DB* parse_predicate_declaration_ssem_db(d_string* name_out, const char* declaration);

uint32_t add_concept_ssem_db(SSEM_DB* db, const char* name);
// A new predicate (type 1, priority 0) with the next number; an existing
// name raises code 0 "Relation %s already exists." and its number is
// returned.
uint32_t add_relation_ssem_db(SSEM_DB* db, const char* name, uint32_t arity,
                              const uint32_t* concepts);
// Numbers; 100000000 when absent.
uint32_t find_concept_ssem_db(const char* name, const SSEM_DB* db);
uint32_t find_relation_ssem_db(const char* name, const SSEM_DB* db);
// Copy the name and return 1; 0 when out of range.
int get_concept_name_ssem_db(d_string* out, uint32_t concept_id, const SSEM_DB* db);
int get_relation_name_ssem_db(d_string* out, uint32_t predicate, const SSEM_DB* db);
uint32_t get_arity_ssem_db(uint32_t predicate, const SSEM_DB* db);
// 100000000 when the predicate or the position is out of range.
uint32_t get_arg_concept_ssem_db(uint32_t predicate, uint32_t position, const SSEM_DB* db);
uint32_t get_nb_relations_ssem_db(const SSEM_DB* db);
uint32_t get_nb_concepts_ssem_db(const SSEM_DB* db);
// 0 for an unknown predicate.
uint32_t get_priority_ssem_db(const SSEM_DB* db, uint32_t predicate);
uint32_t get_type_ssem_db(const SSEM_DB* db, uint32_t predicate);
// By name; an undeclared name raises code 0 "unrecognized predicate\n".
void set_priority_ssem_db(SSEM_DB* db, const char* name, uint32_t value);
void set_type_ssem_db(SSEM_DB* db, const char* name, uint32_t value);
void compact_ssem_db(SSEM_DB* db);

// Reads the binary form. Null after raising code 0 "Incorrect type",
// "Unknown version", or "Bad SSEM_DB data" (truncated, or tables that do not
// agree), or a member reader's message.
SSEM_DB* read_ssem_db(FILE* stream);
// Compacts, then writes the version the compatibility date selects. Returns
// 1, or 0 when a write failed.
int write_ssem_db(FILE* stream, SSEM_DB* db);
// Files: the words 1 and 49382783, then the object. save: 1, or 0 after
// raising code 0 "I can't open %s in write mode." / "I can't write %s.";
// load: null when the file cannot be opened or its second word differs.
int save_ssem_db(const char* path, SSEM_DB* db);
SSEM_DB* load_ssem_db(const char* path);

// Printers.
void fprint_ssem_db(FILE* stream, const SSEM_DB* db);
void print_ssem_db(const SSEM_DB* db);
void fprint_concept_ssem_db(FILE* stream, uint32_t concept_id, const SSEM_DB* db);
void print_concept_ssem_db(uint32_t concept_id, const SSEM_DB* db);
void fprint_relation_ssem_db(FILE* stream, uint32_t predicate, const SSEM_DB* db);
void print_relation_ssem_db(uint32_t predicate, const SSEM_DB* db);
