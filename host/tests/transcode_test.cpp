/*
 * Checks the conversions twice over: through the plain functions, and through the slot tables of
 * the factory and its transcoders, called by slot number and cast to the function type each slot
 * expects. Expected texts are written as raw bytes, so the results do not depend on the encoding
 * of this source.
 */
#include "transcode.h"

#include <gtest/gtest.h>

using namespace qel;

namespace {

TEST(Transcode, NamesAndIds) {
  EXPECT_EQ(encoding_from_name("UTF-8"), kEncUtf8);
  EXPECT_EQ(encoding_from_name("utf8"), kEncUtf8);
  EXPECT_EQ(encoding_from_name("cp_1252"), kEncWindows1252);
  EXPECT_EQ(encoding_from_name("WLATIN1"), kEncWindows1252);
  EXPECT_EQ(encoding_from_name("latin1"), kEncLatin1);
  // An unknown name must give -1, which is no valid id.
  EXPECT_EQ(encoding_from_name("klingon"), -1);
  EXPECT_STREQ(encoding_name(kEncWindows1252), "cp_1252");
}

// Every row checks the code and the bytes together, since a partial conversion still delivers its
// whole text. The UTF-16LE row states its length of 6 because the NUL bytes inside would otherwise
// end the literal early.
TEST(Transcode, RoundTripsAndPartialConversion) {
  struct row {
    int32_t from, to;
    std::string in, out;
    uint32_t rc;
  } rows[] = {
      {kEncWindows1252, kEncUtf8, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC", kRcOk},
      {kEncUtf8, kEncWindows1252, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80", kRcOk},
      {kEncLatin1, kEncUtf8, "\xFF", "\xC3\xBF", kRcOk},
      // A character with no place in the target: replaced, partial code.
      {kEncUtf8, kEncWindows1252, "a\xE4\xB8\xADz", "a?z", kRcPartialConversion},
      // Bytes that are not UTF-8: replaced by U+FFFD going to UTF-16.
      {kEncUtf8, kEncUtf16le, "a\xFFz", std::string("a\0\xFD\xFFz\0", 6), kRcPartialConversion},
      {kEncUtf8, kEncUtf8, "same", "same", kRcOk},
  };
  for (const auto& r : rows) {
    std::string out;
    EXPECT_EQ(transcode(r.from, r.to, r.in, out), r.rc) << r.in;
    EXPECT_EQ(out, r.out) << r.in;
  }
}

TEST(Transcode, FactoryAndSmallOutput) {
  slot_object* f = transcoder_factory();
  using create_fn = uint32_t (*)(slot_object*, int32_t, int32_t, void**);
  using conv_fn = uint32_t (*)(void*, const char*, uint32_t, char*, uint32_t, uint32_t*, uint64_t);
  using rel_fn = uint32_t (*)(void*);
  using id_fn = int32_t (*)(slot_object*, const char*, uint32_t);
  EXPECT_EQ(reinterpret_cast<id_fn>(f->slots[12])(f, "UTF-8", 5), kEncUtf8);
  void* t = nullptr;
  ASSERT_EQ(reinterpret_cast<create_fn>(f->slots[14])(f, kEncWindows1252, kEncUtf8, &t), kRcOk);
  char out[4];
  uint32_t n = 0;
  auto conv = reinterpret_cast<conv_fn>(static_cast<slot_object*>(t)->slots[4]);
  // Each \xE9 becomes two bytes, so two fit into the four and the third does not.
  EXPECT_EQ(conv(t, "\xE9\xE9\xE9", 3, out, sizeof out, &n, 0), kRcConversionFailed);
  EXPECT_LE(n, 4u);
  // The same transcoder must work again after a failed call.
  EXPECT_EQ(conv(t, "\xE9", 1, out, sizeof out, &n, 0), kRcOk);
  EXPECT_EQ(std::string(out, n), "\xC3\xA9");
  reinterpret_cast<rel_fn>(static_cast<slot_object*>(t)->slots[2])(t);
}

}  // namespace
