// Test harness of the B-tree extension shared by the host's tests and its
// large tests: typed access to the extension's and the tree's slots, and a
// tree fixture that inserts, finds and scans through them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hqbplus.h"

namespace hqbplus_testing {

using qel::btree_object;
using qel::btree_request;
using qel::btree_spec;
using qel::slot_object;

// Slot s of a slot-table object, as a function of type Fn.
template <typename Fn>
Fn slot(const void* o, int s) {
  return reinterpret_cast<Fn>(static_cast<const slot_object*>(o)->slots[s]);
}

using create_fn = btree_object* (*)(slot_object*, const btree_spec*, uint64_t, uint64_t);
using req_fn = uint32_t (*)(btree_object*, btree_request*, uint64_t, uint64_t);
using close_fn = uint32_t (*)(btree_object*, uint64_t, uint64_t, uint64_t);
using open_fn = void* (*)(btree_object*, const uint32_t*, uint64_t, uint64_t);
using cur_fn = uint32_t (*)(void*, btree_request*, uint64_t, uint64_t);
using cur_close_fn = uint32_t (*)(void*, uint64_t, uint64_t, uint64_t);
using rel_fn = uint32_t (*)(slot_object*, uint64_t, uint64_t, uint64_t);

// A loaded extension with one tree of the given kind; both are closed and
// released at the end of the scope.
struct tree_fixture {
  slot_object* ext = qel::hqbplus_load();
  btree_object* tree = nullptr;
  explicit tree_fixture(uint32_t kind, uint32_t multi = 0, uint32_t key_length = 0) {
    btree_spec spec{};
    spec.kind = kind;
    spec.key_length = key_length;
    spec.multi = multi;
    spec.flag40 = 1;
    tree = slot<create_fn>(ext, 11)(ext, &spec, 0, 0);
  }
  ~tree_fixture() {
    if (tree) slot<close_fn>(tree, 40)(tree, 0, 0, 0);
    slot<rel_fn>(ext, 2)(ext, 0, 0, 0);
  }
  tree_fixture(const tree_fixture&) = delete;
  tree_fixture& operator=(const tree_fixture&) = delete;
  uint32_t insert(const std::string& k, const std::string& v, uint32_t options = 0,
                  btree_request* out = nullptr) {
    btree_request r{};
    r.key = k.data();
    r.key_length = static_cast<uint32_t>(k.size());
    r.value = v.data();
    r.value_length = static_cast<uint32_t>(v.size());
    r.options = options;
    uint32_t rc = slot<req_fn>(tree, 47)(tree, &r, 0, 0);
    if (out) *out = r;
    return rc;
  }
  uint32_t find(const std::string& k, std::string* v) {
    btree_request r{};
    r.key = k.data();
    r.key_length = static_cast<uint32_t>(k.size());
    uint32_t rc = slot<req_fn>(tree, 49)(tree, &r, 0, 0);
    if (rc == 0 && v) v->assign(static_cast<const char*>(r.out_value), r.out_length);
    return rc;
  }
  // All (key, value) pairs through a cursor.
  std::vector<std::pair<std::string, std::string>> scan(uint32_t options = 0) {
    uint32_t open_args[2] = {1, 0};
    void* c = slot<open_fn>(tree, 39)(tree, open_args, 0, 0);
    std::vector<std::pair<std::string, std::string>> out;
    btree_request r{};
    r.options = options;
    while (slot<cur_fn>(c, 17)(c, &r, 0, 0) == 0)
      out.emplace_back(std::string(static_cast<const char*>(r.out_key), r.out_key_length),
                       std::string(static_cast<const char*>(r.out_value), r.out_length));
    slot<cur_close_fn>(c, 21)(c, 0, 0, 0);
    return out;
  }
};

}  // namespace hqbplus_testing
