// Keyed value lists against std containers; file form and image of
// int_lists2.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvdt/int_lists.h"
#include "mvdt/int_lists2.h"
#include "mvdt/int_multimap.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/p_catch.h"

namespace {

// Fills each keyed container with the same random or regular sequence as a std::map of vectors,
// then reads every key back and compares both values and order. Depending on the container and its
// mode, a key's values come back newest first or in insertion order, and the reference is built
// the same way. One container is also written to a file and to memory, read back, and given
// damaged bytes that must be refused. Raised messages are collected in a global vector, because
// the handler is a plain function pointer.
std::vector<std::string> g_raised;
void record(uint32_t, const char* m) { g_raised.push_back(m); }

TEST(IntMultimap, NewestFirst) {
  // The argument 0 selects newest-first order; 1, used in the next test, keeps insertion order.
  int_multimap* m = new_int_multimap(0);
  add_int_multimap(m, 2, 1, "a");
  add_int_multimap(m, 2, 2, "bb");
  add_int_multimap(m, 2, 3, "ccc");
  EXPECT_EQ(count_int_multimap(2, m), 3u);
  // Keys 0 and 1 lie below the used key 2 and key 9 lies above it; all of them count as empty.
  EXPECT_EQ(count_int_multimap(0, m), 0u);
  EXPECT_EQ(count_int_multimap(1, m), 0u);
  EXPECT_EQ(count_int_multimap(9, m), 0u);
  d_string* out = new_d_string(1);
  // The result is the number of values from the given index on: 3, 2, 1, and then 0 once the index
  // is past the last value.
  EXPECT_EQ(get_int_multimap(out, 2, 0, m), 3u);
  EXPECT_STREQ(out->buf, "ccc");
  EXPECT_EQ(get_int_multimap(out, 2, 1, m), 2u);
  EXPECT_EQ(get_int_multimap(out, 2, 2, m), 1u);
  EXPECT_EQ(get_int_multimap(out, 2, 3, m), 0u);
  d_strings* all = new_d_strings(4);
  EXPECT_EQ(get_all_int_multimap(all, 2, m, nullptr), 3u);
  EXPECT_STREQ(get_d_strings(nullptr, all, 2), "a");
  clear_int_multimap(m);
  EXPECT_EQ(count_int_multimap(2, m), 0u);
  free_d_strings(all, 0);
  free_d_string(out);
  free_int_multimap(m);
}

TEST(IntMultimap, InOrderAgainstReference) {
  std::mt19937 rng(8);
  int_multimap* m = new_int_multimap(1);
  std::map<uint32_t, std::vector<std::string>> ref;
  for (int k = 0; k < 3000; k++) {
    uint32_t key = rng() % 40;
    // Lengths run from 0 to 8, so empty values are stored and read back as well.
    std::string v(rng() % 9, static_cast<char>('a' + rng() % 26));
    ASSERT_EQ(add_int_multimap(m, key, static_cast<uint32_t>(v.size()), v.data()), 1);
    ref[key].push_back(v);
  }
  d_string* out = new_d_string(4);
  for (auto& [key, vals] : ref) {
    ASSERT_EQ(count_int_multimap(key, m), vals.size());
    // first holds the position of a key's oldest entry. The direct index is valid because every
    // key in ref has been added.
    int32_t off = m->first->data[key];
    for (const std::string& v : vals) {
      uint32_t len;
      // Each call returns the position of the next entry, so off walks the chain in insertion
      // order.
      off = get_entry_text_table(out, &len, off, m);
      ASSERT_EQ(std::string(out->buf, len), v);
    }
  }
  uint32_t len = 7;
  // -1 marks the end of a chain. Reading there returns 0 and sets the length to 0, which the
  // starting 7 makes visible.
  EXPECT_EQ(get_entry_text_table(out, &len, -1, m), 0);
  EXPECT_EQ(len, 0u);
  // The newest-first readers refuse an in-order map through the handler.
  set_p_catch(record);
  g_raised.clear();
  EXPECT_EQ(get_int_multimap(out, 0, 0, m), 0u);
  // The handler is reset before the ASSERT, which could leave the test early with record still
  // installed.
  reset_p_catch();
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0], "not implemented yet!\n");
  clear_int_multimap(m);
  add_int_multimap(m, 5, 1, "z");
  // Clearing empties the map but keeps its in-order mode, so it can be filled again at once.
  EXPECT_EQ(count_int_multimap(5, m), 1u);
  EXPECT_EQ(get_entry_text_table(out, &len, m->first->data[5], m), -1);
  EXPECT_STREQ(out->buf, "z");
  free_d_string(out);
  free_int_multimap(m);
}

TEST(IntLists, RecordsNewestFirst) {
  struct r3 {
    int32_t a, b, c;
  };
  int_lists* l = new_int_lists(sizeof(r3));
  std::map<uint32_t, std::vector<int32_t>> ref;
  for (int32_t k = 0; k < 2000; k++) {
    // 7919 leaves 19 modulo 50 and shares no factor with 50, so the keys go through all 50 values
    // in turn and each gets 40 records.
    uint32_t key = static_cast<uint32_t>(k * 7919) % 50;
    r3 r{k, -k, k * 2};
    add_int_lists(l, key, &r);
    ref[key].insert(ref[key].begin(), k);
  }
  d_string* out = new_d_string(1);
  for (auto& [key, vals] : ref) {
    ASSERT_EQ(get_int_lists(out, key, l, nullptr), vals.size());
    // The records lie packed in the output buffer, so it can be read as an array of r3.
    const r3* rs = reinterpret_cast<const r3*>(out->buf);
    for (size_t i = 0; i < vals.size(); i++) ASSERT_EQ(rs[i].a, vals[i]);
  }
  EXPECT_EQ(get_int_lists(out, 999, l, nullptr), 0u);
  r3 one;
  // The result is the position of the next older entry of the key. That entry is 50 records back,
  // and each takes 12 bytes and a 4-byte link: 800 bytes.
  EXPECT_EQ(read_entry_int_lists(&one, l->first->data[0], l),
            l->first->data[0] - static_cast<int32_t>(50 * (sizeof(r3) + 4)));
  clear_int_lists(l);
  EXPECT_EQ(get_int_lists(out, 0, l, nullptr), 0u);
  free_d_string(out);
  free_int_lists(l);
}

std::vector<int32_t> get_all(const int_lists2* l, uint32_t key) {
  d_int* out = new_d_int(1);
  uint32_t n = get_int_lists2(out, key, l);
  std::vector<int32_t> v(out->data, out->data + n);
  free_d_int(out);
  return v;
}

TEST(IntLists2, FormsFileAndImage) {
  for (int in_order = 0; in_order < 2; in_order++) {
    int_lists2* l = new_int_lists2(4, in_order);
    add_int_lists2(l, 0, 7);
    add_int_lists2(l, 0, 8);
    add_int_lists2(l, 0, 9);
    EXPECT_EQ(get_all(l, 0),
              in_order ? (std::vector<int32_t>{7, 8, 9}) : (std::vector<int32_t>{9, 8, 7}));
    EXPECT_EQ(get_all(l, 5), std::vector<int32_t>{});
    std::mt19937 rng(in_order);
    std::map<uint32_t, std::vector<int32_t>> ref;
    // Key 0 already holds three values, so the reference starts from them in the order of this
    // mode.
    ref[0] = get_all(l, 0);
    for (int k = 0; k < 5000; k++) {
      uint32_t key = rng() % 300;
      int32_t v = static_cast<int32_t>(rng());
      add_int_lists2(l, key, v);
      auto& r = ref[key];
      if (in_order)
        r.push_back(v);
      else
        r.insert(r.begin(), v);
    }
    for (auto& [key, vals] : ref) ASSERT_EQ(get_all(l, key), vals);

    FILE* f = tmpfile();
    // The file has a 12-byte head, three 4-byte words for each key and 4 bytes for each used cell.
    EXPECT_EQ(write_int_lists2(f, l), 1);
    EXPECT_EQ(static_cast<uint64_t>(ftell(f)),
              12 + 12 * uint64_t{l->key_count} + 4 * uint64_t{l->used});
    EXPECT_EQ(static_cast<uint64_t>(ftell(f)), image_size_int_lists2(l));
    rewind(f);
    int_lists2* r = read_int_lists2(f);
    ASSERT_NE(r, nullptr);
    for (auto& [key, vals] : ref) ASSERT_EQ(get_all(r, key), vals);
    add_int_lists2(r, 299, 1);  // a read list keeps growing
    free_int_lists2(r);
    // Byte poking: truncations and a count larger than the cells.
    long size = ftell(f);
    // The reader consumed the file to its end, so the position taken after it is the full size.
    std::vector<uint8_t> all(size);
    rewind(f);
    ASSERT_EQ(fread(all.data(), 1, size, f), static_cast<size_t>(size));
    fclose(f);
    for (long cut : {0L, 5L, 12L, size / 2, size - 1}) {
      FILE* g = tmpfile();
      fwrite(all.data(), 1, cut, g);
      rewind(g);
      EXPECT_EQ(read_int_lists2(g), nullptr) << cut;
      fclose(g);
    }
    std::vector<uint8_t> bad = all;
    // The counts follow the first per-key array. Setting the lowest and highest byte makes the
    // little-endian count at least 0x7F0000FF, far more than the cells present.
    bad[12 + 4 * l->key_count] = 0xFF;  // counts[0]
    bad[12 + 4 * l->key_count + 3] = 0x7F;
    FILE* g = tmpfile();
    fwrite(bad.data(), 1, bad.size(), g);
    rewind(g);
    EXPECT_EQ(read_int_lists2(g), nullptr);
    fclose(g);

    std::vector<uint8_t> img(image_size_int_lists2(l));
    uint8_t* w = img.data();
    write_image_int_lists2(&w, l);
    // The writer moves the pointer on by exactly the announced size, so the buffer is filled with
    // nothing left over.
    EXPECT_EQ(w, img.data() + img.size());
    // The memory image and the file have the same bytes, so the file's damaged copies can be used
    // for the memory reader too.
    EXPECT_EQ(img, all);
    const uint8_t* rd = img.data();
    int_lists2* m = read_image_int_lists2(&rd);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(rd, img.data() + img.size());
    for (auto& [key, vals] : ref) ASSERT_EQ(get_all(m, key), vals);
    free_int_lists2(m);
    // From memory through the bounded reader: the whole image with bytes
    // after it, and every cut of it, which is refused without moving on.
    std::vector<uint8_t> more = img;
    more.push_back(7);
    rd = more.data();
    m = sread_int_lists2(&rd, more.data() + more.size());
    ASSERT_NE(m, nullptr);
    // The reader stops at the end of the image and leaves the extra byte for whatever follows.
    EXPECT_EQ(rd, more.data() + img.size());
    for (auto& [key, vals] : ref) ASSERT_EQ(get_all(m, key), vals);
    free_int_lists2(m);
    for (size_t cut : {size_t{0}, size_t{5}, size_t{12}, img.size() / 2, img.size() - 1}) {
      std::vector<uint8_t> part(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(cut));
      rd = part.data();
      EXPECT_EQ(sread_int_lists2(&rd, part.data() + part.size()), nullptr) << cut;
      EXPECT_EQ(rd, part.data()) << cut;
    }
    rd = bad.data();
    EXPECT_EQ(sread_int_lists2(&rd, bad.data() + bad.size()), nullptr);

    // Clearing drops the old values of every key, yet the list takes new ones straight away.
    clear_int_lists2(l);
    add_int_lists2(l, 3, 42);
    EXPECT_EQ(get_all(l, 3), std::vector<int32_t>{42});
    EXPECT_EQ(get_all(l, 0), std::vector<int32_t>{});
    free_int_lists2(l);
  }
}

}  // namespace
