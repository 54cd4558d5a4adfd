// The mapped image: both writers give images that map to the index's
// arrays and document table, at distance 0 and at a moved base; damaged
// images are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvidx/alph_i.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_image.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_postings.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/image_checks.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace mvidx_testing;

mv_index* image_sample(bool groups) {
  mv_index* x = new_mv_index();
  fill_index(x, random_inverted(50, 300, 21), 3);
  x->type = new_index_type();
  x->type->type_values[5] = 9;
  x->docs = new_idocs(4);
  for (int d = 0; d < 7; ++d)
    add_document_idocs(x->docs, ("url=doc" + std::to_string(d)).c_str(),
                       d == 3 ? 20200101 : MV_ABSENT);
  x->docs->doc_tokens = {1, 2, 3, 4, 5, 6, 7};
  x->docs->has_extern_ids = 1;
  x->docs->extern_long_id = {10, 11, 12, 13, 14, 15, 16};
  x->docs->doc_terms = {4, MV_ABSENT};
  x->docs->term_flags = std::string("\0\1\0", 3);
  set_tokenizer_mv_index(x, wrap_charset_tkize(new_charset_table(default_class_text_mv_index())));
  if (groups) {
    x->has_group_counts = 1;
    x->group_counts.assign(x->max_term + 1u, 3);
  }
  return x;
}

void expect_mapped(const mv_index* x, const mv_index* m) {
  EXPECT_EQ(m->owner, -1);
  EXPECT_EQ(m->max_term, x->max_term);
  EXPECT_EQ(m->ft, x->ft);
  EXPECT_EQ(m->tdpos, x->tdpos);
  EXPECT_EQ(m->lastdoc, x->lastdoc);
  EXPECT_EQ(m->group_counts, x->has_group_counts ? x->group_counts : std::vector<uint32_t>());
  EXPECT_EQ(m->type->type_values[5], 9u);
  ASSERT_NE(m->docs, nullptr);
  EXPECT_EQ(m->docs->doc_tokens, x->docs->doc_tokens);
  EXPECT_EQ(m->docs->extern_long_id, x->docs->extern_long_id);
  EXPECT_EQ(m->docs->doc_dates, x->docs->doc_dates);
  EXPECT_EQ(m->docs->doc_terms, x->docs->doc_terms);
  EXPECT_EQ(m->docs->term_flags, x->docs->term_flags);
  std::string a, b;
  for (uint32_t d = 0; d < x->docs->nb_docs; ++d) {
    get_doc_string(&a, x, d);
    get_doc_string(&b, m, d);
    EXPECT_EQ(a, b);
  }
  ASSERT_NE(m->index_tokenizer, nullptr);
  EXPECT_EQ(m->index_tokenizer->kind, x->index_tokenizer->kind);
}

// Every array the image carries, with its name, as the mapped index holds it.
struct carried {
  const char* name;
  const void* data;
  size_t bytes;
  bool view;
};

std::vector<carried> carried_arrays(const mv_index* m) {
  auto words = [](const char* name, const mv_array<uint32_t>& a) {
    return carried{name, a.data(), 4 * a.size(), a.is_view()};
  };
  auto text = [](const char* name, const mv_array<char>& a) {
    return carried{name, a.data(), a.size(), a.is_view()};
  };
  const idocs* t = m->docs;
  return {words("ft", m->ft),
          words("tdpos", m->tdpos),
          words("lastdoc", m->lastdoc),
          words("doc_string_pos", t->doc_string_pos),
          text("doc_strings", t->doc_strings),
          words("doc_tokens", t->doc_tokens),
          words("extern_long_id", t->extern_long_id),
          words("doc_dates", t->doc_dates),
          text("doc_types", t->doc_types),
          text("name_texts", t->name_texts),
          text("term_flags", t->term_flags),
          words("list_starts", t->list_starts),
          words("doc_terms", t->doc_terms),
          words("doc_groups", t->doc_groups),
          words("bol_doc", t->bol_doc)};
}

// The mapped index holds its arrays in place: views whose bytes lie inside
// [begin, begin + length), none copied.
void expect_in_place(const mv_index* m, const void* begin, uint64_t length) {
  const auto lo = reinterpret_cast<uintptr_t>(begin);
  for (const carried& c : carried_arrays(m)) {
    EXPECT_TRUE(c.view) << c.name;
    if (c.bytes == 0) continue;
    const auto p = reinterpret_cast<uintptr_t>(c.data);
    EXPECT_TRUE(p >= lo && p + c.bytes <= lo + length) << c.name;
  }
  if (m->has_group_counts) {
    const auto p = reinterpret_cast<uintptr_t>(m->group_counts.data());
    EXPECT_TRUE(m->group_counts.is_view() && p >= lo && p < lo + length);
  }
}

TEST(Image, BothWritersMapToTheSameIndex) {
  temp_folder dir;
  for (bool groups : {false, true}) {
    mv_index_own x(image_sample(groups));
    if (groups) {
      ASSERT_EQ(compress_doc_strings_idocs(x->docs), 1);  // stored decoded
    }
    uint64_t size = 0;
    ASSERT_EQ(create_mmapfile_mv_index(x.get(), (dir / "m.sidx").c_str(), &size), 1);
    EXPECT_EQ(size % 8, 0u);
    EXPECT_EQ(size, image_size_mv_index(x.get()));
    ASSERT_EQ(create_mmapfile_direct_mv_index(x.get(), (dir / "d.sidx").c_str()), 1);
    for (const char* name : {"m.sidx", "d.sidx"}) {
      mv_index* m = get_mmap_mv_index((dir / name).c_str());
      ASSERT_NE(m, nullptr) << name;
      expect_mapped(x.get(), m);
      ASSERT_NE(m->image_view, nullptr);
      expect_in_place(m, m->image_view, m->image_length);
      // Released only as a mapped index.
      free_mv_index(m, 0);
      free_mmap_mv_index(m);
    }
  }
}

// With the caller's pool the index does not own it (image_pool 0) and the
// pool outlives the index; the tokenizer still reads from the mapping.
TEST(Image, MappedWithTheCallersPool) {
  temp_folder dir;
  mv_index_own x(image_sample(true));
  ASSERT_EQ(create_mmapfile_mv_index(x.get(), (dir / "m.sidx").c_str(), nullptr), 1);
  plmr* pool = new_plmr(4096);
  mv_index* m = get_mmap_mv_index_with_plmr((dir / "m.sidx").c_str(), pool);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->image_pool, nullptr);
  EXPECT_EQ(m->owner, -1);
  expect_mapped(x.get(), m);
  free_mmap_mv_index(m);
  // Wrapped in memory with the same pool.
  const uint64_t size = image_size_mv_index(x.get());
  std::vector<uint64_t> buf(size / 8);
  ASSERT_EQ(copy_image_mv_index(buf.data(), x.get()), size);
  m = offset_pointers_mv_index_with_plmr(buf.data(), size, pool);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->image_pool, nullptr);
  expect_mapped(x.get(), m);
  free_mmap_mv_index(m);
  free_plmr(pool);
  // Without a pool: one of its own.
  m = get_mmap_mv_index_with_plmr((dir / "m.sidx").c_str(), nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->image_pool, nullptr);
  free_mmap_mv_index(m);
  vizev_testing::recording_handler rec;
  pool = new_plmr(4096);
  EXPECT_EQ(get_mmap_mv_index_with_plmr((dir / "none.sidx").c_str(), pool), nullptr);
  free_plmr(pool);
}

// A change to a mapped index's array gives that array a copy of its own; the
// image bytes stay as they were and the other arrays stay in place.
TEST(Image, ChangesCopyTheArrayAndLeaveTheImage) {
  mv_index_own x(image_sample(true));
  const uint64_t size = image_size_mv_index(x.get());
  std::vector<uint64_t> buf(size / 8);
  ASSERT_EQ(copy_image_mv_index(buf.data(), x.get()), size);
  const std::vector<uint64_t> before(buf);
  mv_index* m = offset_pointers_mv_index(buf.data(), size);
  ASSERT_NE(m, nullptr);
  m->ft.mut(1) = 77;
  m->docs->deleted.push_back(1);
  m->docs->doc_types.resize(2);  // shrinking a view keeps it in place
  EXPECT_FALSE(m->ft.is_view());
  EXPECT_FALSE(m->docs->deleted.is_view());
  EXPECT_TRUE(m->docs->doc_types.is_view());
  EXPECT_TRUE(m->tdpos.is_view());
  std::vector<uint32_t> ft(x->ft.begin(), x->ft.end());
  ft[1] = 77;
  EXPECT_EQ(m->ft, ft);
  EXPECT_EQ(m->docs->doc_types.size(), 2u);
  EXPECT_EQ(buf, before);
  free_mmap_mv_index(m);
}

TEST(Image, DistanceZeroAndDamagedImages) {
  mv_index_own x(image_sample(true));
  const uint64_t size = image_size_mv_index(x.get());
  std::vector<uint64_t> buf(size / 8);
  ASSERT_EQ(copy_image_mv_index(buf.data(), x.get()), size);
  // Wrapped where it was built: distance 0.
  mv_index* m = offset_pointers_mv_index(buf.data(), size);
  ASSERT_NE(m, nullptr);
  expect_mapped(x.get(), m);
  expect_in_place(m, buf.data(), size);
  free_mmap_mv_index(m);
  // Moved: the same bytes at another address.
  std::vector<uint64_t> moved(buf);
  m = offset_pointers_mv_index(moved.data(), size);
  ASSERT_NE(m, nullptr);
  expect_mapped(x.get(), m);
  expect_in_place(m, moved.data(), size);
  free_mmap_mv_index(m);
  vizev_testing::recording_handler rec;
  for (uint64_t cut : {uint64_t{0}, uint64_t{8}, uint64_t{551}, size / 2, size - 8}) {
    rec.clear();
    std::vector<uint64_t> part(buf.begin(), buf.begin() + static_cast<long>(cut / 8));
    EXPECT_EQ(offset_pointers_mv_index(part.data(), cut), nullptr) << cut;
    EXPECT_TRUE(rec.saw(0, "Invalid memory image.\n")) << cut;
  }
  // Every word of the record and of the blocks altered: refused or sound.
  for (size_t w = 0; w < buf.size(); w += 1 + w / 64) {
    for (uint64_t delta : {uint64_t{4}, uint64_t{1} << 40, ~uint64_t{0}}) {
      std::vector<uint64_t> bad(buf);
      bad[w] += delta;
      mv_index* y = offset_pointers_mv_index(bad.data(), size);
      if (y == nullptr) continue;
      ASSERT_EQ(y->ft.size(), y->max_term + 1u);
      std::vector<uint32_t> out;
      for (uint32_t t = 0; t <= y->max_term && t < 8; ++t) read_postings(&out, t, y);
      free_mmap_mv_index(y);
    }
  }
}

TEST(Image, MappedLoaderAttachesPostingsAndAlphabet) {
  temp_folder dir;
  const inverted inv = random_inverted(30, 200, 4);
  mv_index_own x(image_sample(false));
  fill_index(x.get(), inv, 2);
  std::vector<uint32_t> tdpos;
  stream_bytes::write_file(dir / "ix.td", td_bytes(inv, 2, &tdpos));
  tdpos.resize(x->max_term + 1u, 0);
  x->tdpos = tdpos;
  x->td_in_file = 1;
  x->alphabet = alph_i_as_alph_o(new_alph_i(10, 1));
  x->alphabet->refcount = 1;
  find_or_add_alph_o(x->alphabet, "word");
  ASSERT_EQ(save_index((dir / "ix").c_str(), x.get()), 1);
  ASSERT_EQ(create_mmapfile_direct_mv_index(x.get(), (dir / "ix.sidx").c_str()), 1);
  mv_index* m = load_sidx_mv_index((dir / "ix").c_str(), nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->td_map, nullptr);
  {
    // The loaded index owns arrays equal to the ones the mapped index views;
    // both are released whole (leaks and double frees show under the
    // sanitizers).
    mv_index_own loaded(load_mv_index((dir / "ix").c_str()));
    ASSERT_NE(loaded, nullptr);
    const std::vector<carried> owned = carried_arrays(loaded.get());
    const std::vector<carried> viewed = carried_arrays(m);
    ASSERT_EQ(owned.size(), viewed.size());
    for (size_t i = 0; i < owned.size(); ++i) {
      EXPECT_FALSE(owned[i].view) << owned[i].name;
      EXPECT_TRUE(viewed[i].view) << viewed[i].name;
      ASSERT_EQ(owned[i].bytes, viewed[i].bytes) << owned[i].name;
      if (owned[i].bytes) {
        EXPECT_EQ(std::memcmp(owned[i].data, viewed[i].data, owned[i].bytes), 0) << owned[i].name;
      }
    }
  }
  ASSERT_NE(m->alphabet, nullptr);
  EXPECT_EQ(find_alph_o(m->alphabet, "word"), 1000000u);
  std::vector<uint32_t> out;
  td_cursor_own c(new_td_cursor(3, 2));
  for (const auto& [t, list] : inv) {
    ASSERT_EQ(read_postings(&out, t, m), list.size());
    EXPECT_EQ(out, flat(list, 2));
    open_td_cursor(c.get(), t, m);
    for (uint32_t k = 0; k < list.size(); ++k) ASSERT_EQ(doc_td_cursor(c.get(), k), list[k].doc);
  }
  free_mmap_mv_index(m);
  // The loader beside a builder's work index opens the postings without
  // mapping them, reads the same lists and takes the alphabet with the
  // compressed reader (a dictionary alphabet here).
  alph_o* dic = alp_dic_d143_as_alph_o(new_alp_dic_d143(10));
  find_or_add_alph_o(dic, "first");
  const uint32_t word_id = find_or_add_alph_o(dic, "word");
  {
    FILE* f = std::fopen((dir / "ix.alph").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(write_alph_o(f, dic), 1);
    ASSERT_EQ(std::fclose(f), 0);
  }
  release_alph_o(dic, 0);
  m = load_sidx_with_aux_mv_index((dir / "ix").c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->alphabet, nullptr);
  EXPECT_EQ(find_alph_o(m->alphabet, "word"), word_id);
  EXPECT_EQ(m->td_map, nullptr);
  ASSERT_NE(m->td_file, nullptr);
  for (const auto& [t, list] : inv) {
    ASSERT_EQ(read_postings(&out, t, m), list.size());
    EXPECT_EQ(out, flat(list, 2));
  }
  free_mmap_mv_index(m);
}

// ---- the records one by one, and the whole image, under the shared image
// checks ----

template <class T>
std::string numbers_text(const char* name, const T& v) {
  std::string out = name;
  out += ":";
  for (const auto x : v) out += " " + std::to_string(static_cast<uint32_t>(x));
  return out + "\n";
}

// Every member a document table answers with: counts, flags, each
// document's text, date, external id and the id table's answer for it, and
// the carried arrays.
std::string idocs_answers(const idocs* t) {
  std::string out = "docs " + std::to_string(t->nb_docs) + " dates " +
                    std::to_string(t->has_dates) + " ids " + std::to_string(t->has_extern_ids) +
                    "\n";
  mv_index holder;
  holder.docs = const_cast<idocs*>(t);
  std::string s;
  for (uint32_t d = 0; d < t->nb_docs; ++d) {
    get_doc_string(&s, &holder, d);
    out += std::to_string(d) + " [" + s + "]";
    if (t->has_dates) out += " date " + std::to_string(t->doc_dates[d]);
    if (t->has_extern_ids) {
      const uint32_t id = t->extern_long_id[d];
      out += " id " + std::to_string(id) + " -> " + std::to_string(find_extern_doc(id, &holder));
    }
    out += "\n";
  }
  holder.docs = nullptr;
  out += numbers_text("tokens", t->doc_tokens) + numbers_text("types", t->doc_types) +
         numbers_text("names", t->name_offsets) + numbers_text("flags", t->term_flags) +
         numbers_text("starts", t->list_starts) + numbers_text("terms", t->doc_terms) +
         numbers_text("deleted", t->deleted) + numbers_text("groups", t->doc_groups) +
         numbers_text("bol", t->bol_doc) + numbers_text("extra", t->extra_values);
  return out;
}

std::string type_answers(const index_type* t) {
  return "text " + std::to_string(t->with_text) + " word " + std::to_string(t->type_word) +
         numbers_text(" values", std::vector<uint32_t>(t->type_values, t->type_values + 6));
}

// The index as a search reads it: its numbers, its term arrays, every
// term's postings, its type and its document table.
std::string index_answers(const mv_index* x) {
  std::string out = "terms " + std::to_string(x->max_term) + " words " +
                    std::to_string(x->nb_words) + " values " + std::to_string(x->td_values) + "\n";
  out += numbers_text("ft", x->ft) + numbers_text("tdpos", x->tdpos) +
         numbers_text("lastdoc", x->lastdoc) + numbers_text("groups", x->group_counts);
  if (x->type) out += type_answers(x->type);
  if (x->docs) out += idocs_answers(x->docs);
  out += x->index_tokenizer ? "tokenizer\n" : "no tokenizer\n";
  return out;
}

// A table with every carried member present: positions and texts, dates,
// external ids with their id table, types, names, flags, term lists,
// deletions, groups, values.
idocs* full_table() {
  idocs* t = new_idocs(4);
  for (int d = 0; d < 5; ++d)
    add_document_idocs(t, ("url=page" + std::to_string(d)).c_str(), 20240100u + d);
  t->doc_tokens = {5, 4, 3, 2, 1};
  t->has_extern_ids = 1;
  t->extern_long_id = {70, 71, 72, 73, 74};
  t->doc_types = std::string("\1\2\0\1\3", 5);
  t->name_offsets = {0, 1};
  t->name_texts = std::string("\0a\0", 3);
  t->term_flags = std::string("\0\1", 2);
  t->list_starts = {0, 2, 2, 3, 3};
  t->doc_terms = {1, MV_ABSENT, 0, MV_ABSENT};
  t->deleted = std::string("\0\0\1\0\0", 5);
  t->doc_groups = {1, 1, 2, 2, 3};
  t->bol_doc = {0, 0, 1, 0, 0};
  t->has_extra_values = 1;
  t->extra_values = {9, 8, 7};
  EXPECT_EQ(verify_idocs(t), 1);
  return t;
}

// A record's image written at a stream position other than 0: the file's
// bytes, relocated for locations that are file positions, answer alike.
template <class T, class Write, class Relocate, class Answers, class Release>
void expect_written_alike(T* record, uint64_t size, Write write, Relocate relocate, Answers answers,
                          Release release) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite("12345678", 1, 8, f), 8u);
  EXPECT_EQ(write(f, record), size);
  std::vector<uint64_t> file(size / 8 + 1);
  std::rewind(f);
  ASSERT_EQ(std::fread(file.data(), 1, size + 8, f), size + 8);
  // An unaligned position is refused.
  std::fseek(f, 3, SEEK_SET);
  EXPECT_EQ(write(f, record), 0u);
  std::fclose(f);
  const image_reloc fr = make_image_reloc(file.data(), size + 8, 0);
  auto* m = relocate(&file[1], &fr);
  ASSERT_TRUE(m);
  EXPECT_EQ(answers(m), answers(record));
  release(m);
}

TEST(ImageRecords, DocumentTableMapsBackWithEveryMember) {
  for (bool coded : {false, true}) {
    std::unique_ptr<idocs, free_fn<[](idocs* t) { free_idocs(t, 0); }>> t(full_table());
    if (coded) {
      ASSERT_EQ(compress_doc_strings_idocs(t.get()), 1);  // stored decoded
    }
    const uint64_t n = image_size_idocs(t.get());
    ASSERT_GT(n, IDOCS_IMAGE_RECORD);
    EXPECT_EQ(n % 8, 0u);
    std::vector<uint64_t> laid(n / 8);
    ASSERT_EQ(copy_image_idocs(laid.data(), t.get()), n);
    // The image carries the id table, which laying it out builds.
    ASSERT_NE(t->id_table, nullptr);
    const std::string expect = idocs_answers(t.get());
    auto release = [](idocs* m) { free_idocs(m, -1); };
    image_checks::expect_sound(
        laid, n, [](const void* at, const image_reloc* r) { return offset_pointers_idocs(at, r); },
        idocs_answers, release, expect);
    // In a pool: the copy still goes with free_idocs, the pool after it.
    plmr* pool = new_plmr(1024);
    const image_reloc pr =
        make_image_reloc(laid.data(), n, reinterpret_cast<uint64_t>(laid.data()));
    idocs* pooled = offset_pointers_idocs_with_plmr(laid.data(), &pr, pool);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->owner, -1);
    EXPECT_EQ(idocs_answers(pooled), expect);
    EXPECT_TRUE(pooled->doc_tokens.is_view());
    free_idocs(pooled, -1);
    free_plmr(pool);
    expect_written_alike(
        t.get(), n, serialize_to_file_idocs,
        [](const void* at, const image_reloc* r) { return offset_pointers_idocs(at, r); },
        idocs_answers, release);
  }
}

TEST(ImageRecords, IndexTypeMapsBack) {
  index_type* t = new_index_type();
  t->with_text = 1;
  t->type_word = 4;
  for (uint32_t i = 0; i < 6; ++i) t->type_values[i] = 10 + i;
  EXPECT_EQ(image_size_index_type(t), INDEX_TYPE_IMAGE_RECORD);
  EXPECT_EQ(image_size_index_type(nullptr), 0u);
  std::vector<uint64_t> laid(INDEX_TYPE_IMAGE_RECORD / 8);
  ASSERT_EQ(copy_image_index_type(laid.data(), t), INDEX_TYPE_IMAGE_RECORD);
  vizev_testing::recording_handler rec;
  const image_reloc r = make_image_reloc(laid.data(), INDEX_TYPE_IMAGE_RECORD, 0);
  auto release = [](index_type* m) { free_index_type(m, -1); };
  index_type* m = offset_pointers_index_type(laid.data(), &r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->owner, -1);
  EXPECT_EQ(type_answers(m), type_answers(t));
  release(m);
  // A record cut short is refused.
  const image_reloc cut = make_image_reloc(laid.data(), INDEX_TYPE_IMAGE_RECORD - 8, 0);
  EXPECT_EQ(offset_pointers_index_type(laid.data(), &cut), nullptr);
  EXPECT_TRUE(rec.saw(0, "Invalid memory image.\n"));
  // In a pool it is left to the pool.
  plmr* pool = new_plmr(256);
  m = offset_pointers_index_type_with_plmr(laid.data(), &r, pool);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(type_answers(m), type_answers(t));
  free_index_type(m, 0);  // not its owner: nothing
  free_plmr(pool);
  expect_written_alike(
      t, INDEX_TYPE_IMAGE_RECORD, serialize_to_file_index_type,
      [](const void* at, const image_reloc* rr) { return offset_pointers_index_type(at, rr); },
      type_answers, release);
  free_index_type(t, 0);
  EXPECT_EQ(image_check_a(), 1);
  EXPECT_EQ(image_check_b(), 1);
}

// The whole index image, with and without group counts, under the shared
// checks; written at a stream position by serialize_to_file_mv_index.
TEST(ImageRecords, WholeIndexImageIsSound) {
  for (bool groups : {false, true}) {
    mv_index_own x(image_sample(groups));
    // A small term table keeps the every-prefix walk short.
    x->ft.resize(9);
    x->tdpos.resize(9);
    x->lastdoc.resize(9);
    if (groups) x->group_counts.resize(9);
    x->max_term = 8;
    const uint64_t n = image_size_mv_index(x.get());
    std::vector<uint64_t> laid(n / 8);
    ASSERT_EQ(copy_image_mv_index(laid.data(), x.get()), n);
    const std::string expect = index_answers(x.get());
    auto relocate = [](const void* at, const image_reloc* r) {
      return offset_pointers_mv_index(at, static_cast<uint64_t>(r->bounds.end - r->bounds.begin));
    };
    image_checks::expect_sound(laid, n, relocate, index_answers, free_mmap_mv_index, expect);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(serialize_to_file_mv_index(f, x.get()), n);
    std::vector<uint64_t> file(n / 8);
    std::rewind(f);
    ASSERT_EQ(std::fread(file.data(), 1, n, f), n);
    std::fclose(f);
    mv_index* m = offset_pointers_mv_index(file.data(), n);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(index_answers(m), expect);
    free_mmap_mv_index(m);
  }
}

}  // namespace
