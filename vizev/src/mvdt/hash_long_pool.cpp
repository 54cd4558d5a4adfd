// Recycling pool of hash_long tables (kept apart from the other pools'
// source: its table header and the string table's declare the same limit).
#include "mvdt/hash_long.h"
#include "mvdt/object_pool_set.h"
#include "mvdt/work_pool_impl.h"

namespace {

hash_long* make_hash_long() { return new_hash_long(100); }

}  // namespace

using work_pool::drop_pool;
using work_pool::give_back;
using work_pool::lend;
using work_pool::new_pool;

object_pool* new_hash_long_pool() { return new_pool(); }
hash_long* get_hash_long_from_pool(object_pool* p) {
  return lend<hash_long>(p, make_hash_long, nullptr, free_hash_long);
}
uint32_t put_back_hash_long_to_pool(object_pool* p, hash_long* o) { return give_back(p, o); }
void free_hash_long_pool(object_pool* p, int32_t owner) {
  drop_pool<hash_long>(p, owner, free_hash_long);
}
