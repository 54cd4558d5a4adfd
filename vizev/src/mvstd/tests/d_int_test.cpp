// d_int, d_ptr and d_float: growth rules, list operations, binary forms.
#include "mvstd/d_int.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/mem.h"
#include "testing/array_model.h"
#include "testing/recording_handler.h"

using vizev_testing::array_api;
using vizev_testing::failing_allocator;
using vizev_testing::recording_handler;

namespace {

using d_float_own = std::unique_ptr<d_float, free_fn<free_d_float>>;

// Makes the capacity exactly the number of values and writes through data directly, so no growth
// rule affects the starting state of a test.
d_int* of(std::vector<int32_t> v) {
  d_int* a = new_d_int(static_cast<uint32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a->data[i] = v[i];
  return a;
}
// Returns the whole capacity, spare zeros included, so comparing with it checks the capacity and
// the cleared tail as well as the values.
std::vector<int32_t> all(const d_int* a) {
  return std::vector<int32_t>(a->data, a->data + a->capacity);
}

TEST(DInt, GrowthRules) {
  // A store takes the larger of index + 1 and double the capacity: index 10 of 4 gives max(11, 8)
  // = 11, index 5 gives max(6, 8) = 8. Resizing takes the larger of the request and 1.3 times the
  // capacity, rounded: 5 of 4 gives max(5, 5.2) = 5, and 50 of 10 gives 50. The lambdas have no
  // captures so that they convert to plain function pointers, and those comparing with nullptr
  // need the explicit int return for the same reason.
  struct {
    const char* what;
    uint32_t start;
    int (*op)(d_int*);
    uint32_t capacity;
  } rows[] = {
      {"set at 10 of 4", 4, [](d_int* a) -> int { return set_d_int(a, 10, 1) != nullptr; }, 11},
      {"set at 5 of 4", 4, [](d_int* a) -> int { return set_d_int(a, 5, 1) != nullptr; }, 8},
      {"set at 0 of 0", 0, [](d_int* a) -> int { return set_d_int(a, 0, 1) != nullptr; }, 1},
      {"resize 5 of 4: 1.3 rounds to 5", 4, [](d_int* a) { return resize_d_int(a, 5); }, 5},
      {"resize 11 of 10: 13", 10, [](d_int* a) { return resize_d_int(a, 11); }, 13},
      {"resize 50 of 10", 10, [](d_int* a) { return resize_d_int(a, 50); }, 50},
      {"resize within", 10, [](d_int* a) { return resize_d_int(a, 3); }, 10},
      {"reserve doubles", 10, [](d_int* a) { return reserve_d_int(a, 11); }, 20},
      {"reserve beyond double", 10, [](d_int* a) { return reserve_d_int(a, 31); }, 31},
      {"ensure", 10, [](d_int* a) { return ensure_d_int(a, 12); }, 13},
      {"grow_by", 10, [](d_int* a) { return grow_by_d_int(a, 1); }, 13},
      {"set_range", 2,
       [](d_int* a) {
         // Three values at index 2 need 5 elements. That beats 1.3 * 2 = 2.6, so the capacity ends
         // at exactly 5.
         int32_t v[] = {1, 2, 3};
         return set_range_d_int(a, 2, 3, v);
       },
       5},
  };
  for (auto& r : rows) {
    d_int_own a(new_d_int(r.start));
    EXPECT_EQ(r.op(a.get()), 1) << r.what;
    EXPECT_EQ(a->capacity, r.capacity) << r.what;
    for (uint32_t i = 0; i < a->capacity; ++i) {  // only written elements are non-zero
      if (a->data[i] != 0) {
        EXPECT_TRUE(a->data[i] >= 1 && a->data[i] <= 3) << r.what;
      }
    }
  }
}

TEST(DInt, ReadsBeyondEndAreNeutral) {
  d_int_own a(of({4, 5}));
  EXPECT_EQ(get_d_int(a.get(), 1), 5);
  EXPECT_EQ(get_d_int(a.get(), 2), 0);
  // Adding to an element past the end returns null and does not grow the array, unlike a store.
  // Within range it returns a pointer to the updated element, here 4 + 3 = 7.
  EXPECT_EQ(add_to_d_int(a.get(), 2, 1), nullptr);
  EXPECT_EQ(*add_to_d_int(a.get(), 0, 3), 7);
}

TEST(DInt, DetachedArrayDoesNotGrow) {
  d_int_own a(new_d_int(4));
  // The caller now holds the same block the array still uses. Growth could move that block, so it
  // is refused until set_valid_d_int allows it again. After such a growth the pointer taken here
  // must not be used.
  int32_t* data = detach_data_d_int(a.get());
  EXPECT_EQ(data, a->data);
  EXPECT_EQ(set_d_int(a.get(), 10, 1), nullptr);
  EXPECT_EQ(a->capacity, 4u);
  EXPECT_NE(set_d_int(a.get(), 3, 1), nullptr);  // within capacity still works
  set_valid_d_int(a.get());
  EXPECT_NE(set_d_int(a.get(), 10, 1), nullptr);
}

TEST(DInt, RemoveReplaceShift) {
  struct {
    std::vector<int32_t> in;
    uint32_t max;
    std::vector<int32_t> out;
    uint32_t n;
  } removes[] = {
      {{5, 7, 5, 8}, 0, {7, 8, 0, 0}, 2},
      {{5, 7, 5, 8}, 1, {7, 5, 8, 0}, 1},
      {{1, 2}, 0, {1, 2}, 0},
  };
  for (auto& r : removes) {
    d_int_own a(of(r.in));
    // A limit of 0 means no limit. The remaining elements keep their order and slide down, and the
    // freed tail is zeroed: {5, 7, 5, 8} with limit 1 becomes {7, 5, 8, 0}.
    EXPECT_EQ(remove_d_int(a.get(), 5, r.max), r.n);
    EXPECT_EQ(all(a.get()), r.out);
  }
  d_int_own b(of({5, 7, 5, 5}));
  // The limit counts replacements from the front, so the third 5 stays.
  EXPECT_EQ(replace_d_int(b.get(), 5, 9, 2), 2u);
  EXPECT_EQ(all(b.get()), (std::vector<int32_t>{9, 7, 9, 5}));
  EXPECT_EQ(replace_d_int(b.get(), 9, 1, 0), 2u);

  d_int_own c(of({1, 2, 3, 4}));
  // Moves everything from index 1 one place down. Element 0 is overwritten and the vacated last
  // place becomes 0, while the capacity stays 4.
  shift_d_int(c.get(), 1, -1);
  EXPECT_EQ(all(c.get()), (std::vector<int32_t>{2, 3, 4, 0}));
  d_int_own d(of({1, 2, 3, 4}));
  shift_d_int(d.get(), 1, 2);  // grows by 2: max(6, round(5.2)) = 6
  EXPECT_EQ(all(d.get()), (std::vector<int32_t>{1, 0, 0, 2, 3, 4}));
  // A refused shift returns 0, while a shift by zero places counts as success and returns 1.
  EXPECT_EQ(shift_d_int(d.get(), 0, -1), 0);  // would move before the start
  EXPECT_EQ(shift_d_int(d.get(), 3, 0), 1);
}

TEST(DInt, EndMarkedLists) {
  const int32_t list[] = {3, 1, 3, 2, static_cast<int32_t>(MV_END)};
  d_int_own a(new_d_int(2));
  // The returned length leaves out the end marker, but the marker is stored too, so 4 values need
  // a capacity of 5.
  EXPECT_EQ(set_list_d_int(a.get(), list), 4u);
  EXPECT_EQ(a->capacity, 5u);
  // Drops both 3s and moves the marker down with the remaining values, which leaves {1, 2,
  // MV_END}.
  EXPECT_EQ(remove_from_list_d_int(a.get(), 3), 2u);
  EXPECT_EQ(get_d_int(a.get(), 0), 1);
  EXPECT_EQ(get_d_int(a.get(), 1), 2);
  EXPECT_EQ(static_cast<uint32_t>(get_d_int(a.get(), 2)), MV_END);
  // The position is the current length, 2, so the first new value overwrites the old marker. Four
  // values fill indices 2 to 5 and the new marker lands at 6.
  EXPECT_EQ(append_list_d_int(a.get(), 2, list), 4u);
  EXPECT_EQ(static_cast<uint32_t>(get_d_int(a.get(), 6)), MV_END);
}

TEST(DInt, CloneAndZero) {
  d_int_own a(of({1, 2, 3}));
  d_int_own c(clone_d_int(a.get()));
  EXPECT_EQ(all(c.get()), all(a.get()));
  // Clearing the source after cloning shows that the clone has its own storage: its last element
  // is still 3.
  zero_d_int(a.get());
  EXPECT_EQ(all(a.get()), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(data_d_int(c.get())[2], 3);
}

// Writes the array, keeps the raw bytes for comparison, then reads the array back from the same
// stream. The caller owns what is put in *back and must release it with the matching free
// function.
template <class T, class W, class R>
std::string round_trip(const T* a, W write, R read, T** back) {
  FILE* f = tmpfile();
  EXPECT_EQ(write(f, a), 1);
  long n = ftell(f);
  rewind(f);
  std::string bytes(static_cast<size_t>(n), '\0');
  EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  // Fetching the raw bytes left the stream at its end, so it has to go back to the start before
  // the array is read.
  rewind(f);
  *back = read(f);
  fclose(f);
  return bytes;
}

// Reads every proper prefix of `bytes`: each must be refused with code 0.
template <class T, class R, class F>
void refuses_every_prefix(const std::string& bytes, R read, F release) {
  // Created anew for each call, so the count below covers only the prefixes of this one form.
  recording_handler rec;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, cut, f);
    rewind(f);
    T* t = read(f);
    EXPECT_EQ(t, nullptr) << cut;
    // An accepted prefix is already reported as a failure; releasing it keeps that failure from
    // leaking as well.
    if (t) release(t);
    fclose(f);
  }
  // Cuts run from 0 to size - 1, so there is one error per byte of the form: 20 for the 20-byte
  // d_int.
  EXPECT_EQ(rec.count(MV_ERROR), bytes.size());
  EXPECT_FALSE(rec.saw(MV_MEMORY));
}

TEST(DInt, BinaryFormsRoundTripAndRefuseTruncation) {
  d_int_own a(of({1, -2, 300000, static_cast<int32_t>(MV_END)}));
  d_int* back;
  std::string bytes = round_trip(a.get(), write_d_int, read_d_int, &back);
  d_int_own b(back);
  // A count of 4 and then four little-endian words: -2 is fe ff ff ff and 300000 is 0x493E0,
  // stored as e0 93 04 00. The length 20 must be given, since the text holds zero bytes that would
  // otherwise end it early.
  EXPECT_EQ(bytes,
            std::string("\x04\0\0\0\x01\0\0\0\xfe\xff\xff\xff\xe0\x93\x04\0\x01\xe1\xf5\x05", 20));
  EXPECT_EQ(all(b.get()), all(a.get()));
  refuses_every_prefix<d_int>(bytes, read_d_int, free_d_int);

  d_ptr_own p(new_d_ptr(2));
  // The address is made up and only compared, never followed. The form stores the pointer's own 8
  // bytes, so two elements take 4 + 2 * 8 = 20 bytes.
  set_d_ptr(p.get(), 1, reinterpret_cast<void*>(0x1122334455667788ULL));
  d_ptr* pback;
  bytes = round_trip(p.get(), write_d_ptr, read_d_ptr, &pback);
  d_ptr_own pb(pback);
  EXPECT_EQ(bytes.size(), 4u + 16);
  EXPECT_EQ(get_d_ptr(pb.get(), 1), get_d_ptr(p.get(), 1));
  refuses_every_prefix<d_ptr>(bytes, read_d_ptr, free_d_ptr);

  d_float_own fl(new_d_float(3));
  set_d_float(fl.get(), 2, 1.5f);
  d_float* fback;
  bytes = round_trip(fl.get(), write_d_float, read_d_float, &fback);
  d_float_own fb(fback);
  // Elements 0 and 1 were never stored and are written as 0. 1.5f is 0x3FC00000, which gives the
  // last bytes 00 00 c0 3f.
  EXPECT_EQ(bytes, std::string("\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\xc0\x3f", 16));
  EXPECT_EQ(get_value_d_float(fb.get(), 2), 1.5f);
  refuses_every_prefix<d_float>(bytes, read_d_float, free_d_float);
}

TEST(DInt, HugeCountIsRefusedBeforeAllocating) {
  recording_handler rec;
  FILE* f = tmpfile();
  // The count reads as 0x7FFFFFFF, over two thousand million elements, with only one element
  // behind it. The reader must weigh the count against the data left, or it would ask for about 8
  // GB first.
  fwrite("\xff\xff\xff\x7f\x01\0\0\0", 1, 8, f);
  rewind(f);
  EXPECT_EQ(read_d_int(f), nullptr);
  fclose(f);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Truncated or inconsistent d_int data."));
  EXPECT_FALSE(rec.saw(MV_MEMORY));
}

TEST(DPtr, GrowthAndRemoval) {
  d_ptr_own a(new_d_ptr(4));
  EXPECT_EQ(resize_d_ptr(a.get(), 5), 1);
  EXPECT_EQ(capacity_d_ptr(a.get()), 5u);  // exact
  EXPECT_EQ(reserve_d_ptr(a.get(), 6), 1);
  // Reserving adds 1000 spare elements to the request, 6 + 1000, where d_int doubles. Resizing
  // above went to exactly 5, without the 1.3 factor.
  EXPECT_EQ(capacity_d_ptr(a.get()), 1006u);
  d_ptr_own b(new_d_ptr(4));
  // The result is the address of the slot, so it is non-null even though the stored value is null.
  // A null result means that the store failed.
  EXPECT_NE(set_d_ptr(b.get(), 5, nullptr), nullptr);
  EXPECT_EQ(capacity_d_ptr(b.get()), 8u);
  EXPECT_EQ(get_d_ptr(b.get(), 100), nullptr);
  int x, y;
  void* v[] = {&x, &y, &x, &x};
  d_ptr_own c(new_d_ptr(4));
  set_range_d_ptr(c.get(), 0, 4, v);
  // Removes the first two matches of {x, y, x, x}, which leaves {y, x, null, null}.
  EXPECT_EQ(remove_d_ptr(c.get(), &x, 2), 2u);
  EXPECT_EQ(get_d_ptr(c.get(), 0), &y);
  EXPECT_EQ(get_d_ptr(c.get(), 1), &x);
  EXPECT_EQ(get_d_ptr(c.get(), 2), nullptr);
  EXPECT_EQ(remove_shift_d_ptr(c.get(), &x, 0), 1u);
  EXPECT_EQ(replace_d_ptr(c.get(), &y, &x, 0), 1u);
  detach_data_d_ptr(c.get());
  EXPECT_EQ(set_d_ptr(c.get(), 10, &x), nullptr);
  shift_d_ptr(b.get(), 0, 1);
  EXPECT_EQ(capacity_d_ptr(b.get()), 9u);
}

TEST(DFloat, GrowthAndNeutralReads) {
  d_float_own a(new_d_float(2));
  EXPECT_EQ(get_d_float(a.get(), 2), nullptr);
  // The value getter turns a read past the end into 0.0f, while get_d_float returns a pointer and
  // gives null there.
  EXPECT_EQ(get_value_d_float(a.get(), 2), 0.0f);
  EXPECT_EQ(reserve_d_float(a.get(), 3), 1);
  EXPECT_EQ(a->capacity, 3u);
  EXPECT_EQ(reserve_extra_d_float(a.get(), 4), 1);
  EXPECT_EQ(a->capacity, 1004u);
  set_d_float(a.get(), 2000, 2.0f);
  // Index 2000 needs 2001 elements, but twice the capacity of 1004 is more, so the result is 2008.
  EXPECT_EQ(a->capacity, 2008u);
  d_float_own c(clone_d_float(a.get()));
  EXPECT_EQ(get_value_d_float(c.get(), 2000), 2.0f);
  detach_data_d_float(c.get());
  EXPECT_EQ(set_d_float(c.get(), 5000, 1.0f), nullptr);
}

TEST(DInt, GrowthFailureKeepsContent) {
  recording_handler rec;
  d_int_own a(of({1, 2}));
  {
    // From the first request on, each allocation fails while this object lives. The array is made
    // before it, and the block ends before the last store, so that store fails for its index and
    // not for lack of memory.
    failing_allocator fail(1, true);
    EXPECT_EQ(set_d_int(a.get(), 100, 5), nullptr);
    EXPECT_EQ(resize_d_int(a.get(), 100), 0);
    EXPECT_EQ(new_d_int(3), nullptr);
  }
  EXPECT_EQ(all(a.get()), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(rec.count(MV_MEMORY), 3u);
  // An index beyond what a capacity can count fails the same way.
  EXPECT_EQ(set_d_int(a.get(), UINT32_MAX, 1), nullptr);
  // The largest index plus one does not fit in 32 bits. If it wrapped to 0, the array would look
  // big enough, so the store has to be refused before the size is used.
  EXPECT_EQ(rec.count(MV_MEMORY), 4u);
}

// The three arrays against a std::vector that follows the growth rules of
// the header, over random operation sequences.
TEST(GrowArrays, AgreeWithVectorModel) {
  // The flags tell the model which growth rule to follow: scaled for the 1.3 factor and
  // reserve_doubles for doubling. Designated initializers must keep the order in which the struct
  // declares its fields.
  array_api<d_int, int32_t> ints{.scaled = true,
                                 .reserve_doubles = true,
                                 .frozen_refuses_stores = false,
                                 .make = new_d_int,
                                 .release = free_d_int,
                                 .set = set_d_int,
                                 .get = get_d_int,
                                 .resize = resize_d_int,
                                 .reserve = reserve_d_int,
                                 .grow_by = grow_by_d_int,
                                 .set_range = set_range_d_int,
                                 .replace = replace_d_int,
                                 .remove = remove_d_int,
                                 .shift = shift_d_int,
                                 .zero = zero_d_int,
                                 .detach = detach_data_d_int,
                                 .allow = set_valid_d_int,
                                 .clone = clone_d_int};
  // With both flags off the model expects exact resizing and 1000 spare elements on reserve. No
  // clone function is given for d_ptr.
  array_api<d_ptr, void*> ptrs{.scaled = false,
                               .reserve_doubles = false,
                               .frozen_refuses_stores = false,
                               .make = new_d_ptr,
                               .release = free_d_ptr,
                               .set = set_d_ptr,
                               .get = get_d_ptr,
                               .resize = resize_d_ptr,
                               .reserve = reserve_d_ptr,
                               .grow_by = grow_by_d_ptr,
                               .set_range = set_range_d_ptr,
                               .replace = replace_d_ptr,
                               .remove = remove_d_ptr,
                               .shift = shift_d_ptr,
                               .zero = zero_d_ptr,
                               .detach = detach_data_d_ptr,
                               .allow = set_valid_d_ptr};
  // Slots are filled by behaviour, not by name: reserve_d_float grows exactly, so it serves as
  // resize, and reserve_extra_d_float adds the spare elements, so it serves as reserve. The getter
  // is the one returning a value, since the other returns a pointer.
  array_api<d_float, float> floats{.scaled = false,
                                   .reserve_doubles = false,
                                   .frozen_refuses_stores = false,
                                   .make = new_d_float,
                                   .release = free_d_float,
                                   .set = set_d_float,
                                   .get = get_value_d_float,
                                   .resize = reserve_d_float,
                                   .reserve = reserve_extra_d_float,
                                   .grow_by = grow_by_d_float,
                                   .set_range = set_range_d_float,
                                   .zero = zero_d_float,
                                   .detach = detach_data_d_float,
                                   .allow = set_valid_d_float,
                                   .clone = clone_d_float};
  // Static, so the lambda can use it without a capture and the addresses stay valid and distinct
  // throughout.
  static int targets[4];
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // Values come from the small range -1 to 3, so duplicates are frequent and removals and
    // replacements often find a match.
    vizev_testing::run_array_model(
        ints, [](std::mt19937& g) { return static_cast<int32_t>(g() % 5) - 1; }, seed, 3000);
    vizev_testing::run_array_model(
        ptrs, [](std::mt19937& g) -> void* { return g() % 4 ? &targets[g() % 4] : nullptr; }, seed,
        3000);
    // Multiples of 0.5 are exact in binary, so the values can be compared for equality without
    // rounding trouble.
    vizev_testing::run_array_model(
        floats, [](std::mt19937& g) { return static_cast<float>(g() % 4) * 0.5f; }, seed, 3000);
  }
}

}  // namespace
