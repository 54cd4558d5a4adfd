/*
 * Implements the table as a hash map from byte strings to pointers, reached through slot arrays
 * instead of named calls. The load function makes an extension, whose create slot makes tables. A
 * table keeps no link to its extension, so each is released by its own slot.
 */
#include "hqeaa.h"

#include <string>
#include <unordered_map>

namespace qel {
namespace {

struct table : slot_object {
  std::unordered_map<std::string, const void*> map;
};

uint32_t table_free(table* t, uint64_t, uint64_t, uint64_t) {
  delete t;
  return kRcOk;
}

uint32_t table_insert(table* t, const void* value, const char* key, uint32_t length) {
  // A null key of length 0 stands for the empty key; a null key with a length is refused.
  if (!key && length) return kRcBadArgument;
  t->map[std::string(key ? key : "", length)] = value;
  return kRcOk;
}

uint32_t table_lookup(table* t, const char* key, uint32_t length, const void** out) {
  if (out) *out = nullptr;
  if (!key && length) return kRcBadArgument;
  auto it = t->map.find(std::string(key ? key : "", length));
  if (it == t->map.end()) return kRcKeyAbsent;
  if (out) *out = it->second;
  return kRcOk;
}

// A function's index here is its slot number, so entries must keep their places.
void* const kTableSlots[8] = {nullptr,
                              nullptr,
                              reinterpret_cast<void*>(&table_free),
                              reinterpret_cast<void*>(&table_insert),
                              nullptr,
                              reinterpret_cast<void*>(&table_lookup)};

struct extension : slot_object {};

table* ext_create(extension*, const void*, uint64_t, uint64_t) {
  table* t = new table();
  t->slots = kTableSlots;
  return t;
}

uint32_t ext_release(extension* e, uint64_t, uint64_t, uint64_t) {
  delete e;
  return kRcOk;
}

void* const kExtSlots[16] = {
    nullptr, nullptr, reinterpret_cast<void*>(&ext_release), nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, reinterpret_cast<void*>(&ext_create)};

}  // namespace

slot_object* hqeaa_load() {
  extension* e = new extension();
  e->slots = kExtSlots;
  return e;
}

}  // namespace qel
