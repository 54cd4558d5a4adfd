// Mapped index images: P.sidx and P.salph written in memory and directly,
// opened at another address, against the loaded index they were written
// from; searches at mapping levels 0, 1 and 2; damaged images refused.
#include "mvix/vix/vix_serialized.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/tests/request_protocol.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "testing/recording_handler.h"

namespace {

using search_request_test::context_holder;

using mvix_test::protocol;
void* grammars() { return protocol()->data; }

using search_test::vix_own;
struct alph_free {
  // Hands the dictionary back under its own owner value, so the deleter needs no state. unique_ptr
  // skips the deleter on null, so reading d->owner is never reached for an empty alph_ptr.
  void operator()(vix_alph* d) const { release_vix_alph(d, d->owner); }
};
using alph_ptr = std::unique_ptr<vix_alph, alph_free>;

// A random collection built at context level 3 with a concordance, so that
// every member of the image is present.
struct serialized_fixture : search_test::built_collection {
  serialized_fixture() : built_collection(116, 60, 15, "3", "1") {}
};

// Built on the first call and never deleted, so the tests that call it share one collection and
// one folder. They must leave f.c.index unchanged and write under file names of their own. The
// images at f.prefix are made by two tests, each of which calls create_images_vix itself and so
// does not depend on test order.
serialized_fixture& serialized_shared() {
  static serialized_fixture* f = new serialized_fixture;
  return *f;
}

// Copies the bytes into 64-bit words, because the image openers are given 8-byte aligned memory.
// The size is rounded up and one zero word added: 9 bytes give (9 + 7) / 8 + 1 = 3 words. An empty
// input still gives one word, so data() points at real storage.
std::vector<uint64_t> words_of(const std::string& bytes) {
  std::vector<uint64_t> w((bytes.size() + 7) / 8 + 1, 0);
  std::memcpy(w.data(), bytes.data(), bytes.size());
  return w;
}

// Reduces the field table to text that can be compared: each name is looked up both as a text
// field and as an int field. "nosuch" is there so that the answer for an unknown name is compared
// too.
std::vector<std::string> field_names(const vix* h) {
  std::vector<std::string> out;
  for (const char* n : {"title", "body", "tag", "nosuch"})
    out.push_back(std::to_string(text_field_id_vix(n, h->fields)) + "/" +
                  std::to_string(int_field_id_vix(n, h->fields)));
  return out;
}

// The arrays and texts a handle gives the search.
void expect_same_tables(const vix* a, const vix* b) {
  EXPECT_EQ(a->nb_terms, b->nb_terms);
  EXPECT_EQ(a->ctx_level, b->ctx_level);
  EXPECT_EQ(a->last_vdoc, b->last_vdoc);
  EXPECT_EQ(a->df, b->df);
  EXPECT_EQ(a->toc_pos, b->toc_pos);
  EXPECT_EQ(a->skip_pos, b->skip_pos);
  EXPECT_EQ(a->skips, b->skips);
  EXPECT_EQ(a->skip_interval, b->skip_interval);
  EXPECT_EQ(a->first_context, b->first_context);
  EXPECT_EQ(a->context_offsets, b->context_offsets);
  const vix_docs *s = a->docs, *t = b->docs;
  // A fatal assertion returns from this helper only, not from the test that called it. It has to
  // come before the comparisons below, which read through t.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(s->nb_vdocs, t->nb_vdocs);
  EXPECT_EQ(s->nb_docs, t->nb_docs);
  EXPECT_EQ(s->garbage_break, t->garbage_break);
  EXPECT_EQ(s->low_date, t->low_date);
  EXPECT_EQ(s->high_date, t->high_date);
  EXPECT_EQ(s->doc_of_vdoc, t->doc_of_vdoc);
  EXPECT_EQ(field_of_vdocs_vix_docs(s), field_of_vdocs_vix_docs(t));
  EXPECT_EQ(first_vdocs_vix_docs(s), first_vdocs_vix_docs(t));
  EXPECT_EQ(s->dates, t->dates);
  EXPECT_EQ(s->first_bterm, t->first_bterm);
  EXPECT_EQ(s->bterms, t->bterms);
  for (uint32_t d = 0; d < s->nb_docs; ++d) {
    EXPECT_STREQ(get_url_vix_docs(s, d), get_url_vix_docs(t, d));
    EXPECT_STREQ(get_info_vix_docs(s, d), get_info_vix_docs(t, d));
  }
  EXPECT_EQ(field_names(a), field_names(b));
  // Fatal, because the block below reads b->ccd on the strength of a's flag alone.
  ASSERT_EQ(a->has_ccd, b->has_ccd);
  if (a->has_ccd) {
    ASSERT_NE(b->ccd, nullptr);
    EXPECT_EQ(vix_ccd_offsets(a->ccd), vix_ccd_offsets(b->ccd));
    EXPECT_EQ(a->ccd->size, b->ccd->size);
    // The same code: every concordance unit of the index decodes alike.
    std::string scratch, x, y;
    for (uint32_t v = 0; v < a->ccd->count; ++v) {
      ASSERT_NE(read_ccd_unit(a->ccd, v, scratch, x), MV_NONE);
      // The range v to v + 1 is one encoded unit. Both decodes start from a's stored bytes, and
      // only the second uses b's code, so a difference between x and y points at the code table.
      // The unit is decoded before scratch is passed on again.
      const uint8_t* unit = read_ccd_units(a->ccd, v, v + 1, scratch);
      ASSERT_NE(unit, nullptr);
      ASSERT_NE(decode_ccd_unit(y, unit, static_cast<size_t>(vix_ccd_unit_length(a->ccd, v)),
                                b->ccd->code),
                MV_NONE);
      EXPECT_EQ(x, y);
    }
  }
}

// The terms of a dictionary, id by id, and the id of each text.
void expect_same_dictionary(const vix_alph* a, vix_alph* b) {
  // Ids are dense from 0 and index both dictionaries, so the loop is sound only when the counts
  // agree; hence the fatal assertion.
  ASSERT_EQ(a->nb_terms, b->nb_terms);
  EXPECT_EQ(a->flags, b->flags);
  for (uint32_t id = 0; id < a->nb_terms; ++id) {
    const char* x = get_term_vix_alph(a, id);
    const char* y = get_term_vix_alph(b, id);
    // An id may have no text. Both sides must then give null, and the id is skipped, since there
    // is no text to look up.
    ASSERT_EQ(x == nullptr, y == nullptr) << id;
    if (x == nullptr) continue;
    EXPECT_STREQ(x, y);
    // lookup_vix_alph takes a writable character pointer, so it gets a copy and not the text held
    // by the dictionary.
    std::string t = x;
    EXPECT_EQ(lookup_vix_alph(b, t.data(), 0, 0, 0, nullptr), id) << x;
  }
  std::string absent = "absentword";
  EXPECT_EQ(lookup_vix_alph(b, absent.data(), 0, 0, 0, nullptr), MV_NONE);
}

// An image written in memory and one written directly, opened from a copy
// at another address and from a mapping, give the loaded index's tables.
TEST(VixImages, IndexImageGivesTheLoadedTables) {
  serialized_fixture& f = serialized_shared();
  SCOPED_TRACE("seed " + std::to_string(f.seed));
  const vix* loaded = f.c.index.get();
  const std::string mem = f.dir.path("mem.sidx"), direct = f.dir.path("direct.sidx");
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_vix(loaded, mem.c_str(), &size), 1);
  ASSERT_EQ(create_mmapfile_direct_vix(loaded, direct.c_str()), 1);
  EXPECT_EQ(size, size_mmap_vix(loaded));
  EXPECT_EQ(size, std::filesystem::file_size(mem));
  EXPECT_EQ(size, std::filesystem::file_size(direct));
  for (const std::string& path : {mem, direct}) {
    SCOPED_TRACE(path);
    const std::string bytes = mvix_test::read_all(path);
    vix_image_record rec;
    std::memcpy(&rec, bytes.data(), sizeof rec);
    // The memory writer stores a nonzero base in self and its member pointers count from that
    // base. The direct writer stores zero, which makes its member values plain offsets into the
    // file. Openers have to accept both forms.
    EXPECT_EQ(rec.self == 0, path == direct);
    std::vector<uint64_t> moved = words_of(bytes);
    vix_own copy(relocate_mmap_vix(moved.data(), bytes.size()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mmap_level, 2u);
    // A relocated copy owns its tables: the buffer may go.
    std::fill(moved.begin(), moved.end(), ~uint64_t{0});
    // The buffer now holds only all-ones words, so a table still pointing into it would differ
    // from the loaded one here.
    expect_same_tables(loaded, copy.get());
    EXPECT_FALSE(copy->df.is_view());
    vix_own mapped(get_mmap_vix_with_plmr(path.c_str(), nullptr));
    ASSERT_NE(mapped, nullptr);
    expect_same_tables(loaded, mapped.get());
    // The mapped handle's term, skip and context tables lie in its mapping.
    const char* begin = static_cast<const char*>(mapped->image);
    const char* end = begin + mapped->image_size;
    // True when the array borrows its storage and lies wholly inside the mapping. The end test
    // uses <= because a table may finish exactly at the last byte of the image. The sizeof operand
    // is not evaluated, so a[0] is not read.
    auto in_image = [&](const auto& a) {
      const char* p = reinterpret_cast<const char*>(a.data());
      return a.is_view() && p >= begin && p + a.size() * sizeof a[0] <= end;
    };
    EXPECT_TRUE(in_image(mapped->last_vdoc));
    EXPECT_TRUE(in_image(mapped->df));
    EXPECT_TRUE(in_image(mapped->toc_pos));
    EXPECT_TRUE(in_image(mapped->skip_pos));
    // Skips and contexts may be empty, and an empty table need not point anywhere, so only filled
    // ones must be views.
    EXPECT_TRUE(mapped->skips.empty() || in_image(mapped->skips));
    EXPECT_TRUE(mapped->first_context.empty() || in_image(mapped->first_context));
    EXPECT_TRUE(mapped->context_offsets.empty() || in_image(mapped->context_offsets));
  }
}

// The bytes a stream holds from its start.
std::string stream_bytes_of(FILE* f) {
  std::string out;
  // A stream that was just written needs a positioning call before it is read. rewind does that as
  // well as going back to the first byte; without it the reads below would be undefined.
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  return out;
}

// The records one by one: each, written at the stream position where the
// whole image holds it, gives the same bytes there; laid out in memory it
// takes its size; the whole handle and dictionary images written to a
// stream are the files the direct writers make.
TEST(VixImages, RecordImagesAreThoseInsideTheIndexImage) {
  serialized_fixture& f = serialized_shared();
  const vix* loaded = f.c.index.get();
  const std::string direct = f.dir.path("records.sidx");
  ASSERT_EQ(create_mmapfile_direct_vix(loaded, direct.c_str()), 1);
  const std::string whole = mvix_test::read_all(direct);
  vix_image_record rec;
  std::memcpy(&rec, whole.data(), sizeof rec);
  // A zero member means that the record is absent, as the test on rec.ccd below shows. These two
  // must be present, because their values are used as file offsets.
  ASSERT_NE(rec.docs, 0u);
  ASSERT_NE(rec.fields, 0u);
  // Writes one record alone and compares it with the same stretch of a full image. The stream is
  // first padded with at zero bytes, so that the writer starts at the position the record has in
  // the image; offsets it derives from the stream position then come out the same.
  auto written_at = [&](uint64_t at, auto write, auto* record, uint64_t size,
                        const std::string& image) {
    FILE* t = std::tmpfile();
    const std::string pad(at, '\0');
    EXPECT_EQ(std::fwrite(pad.data(), 1, pad.size(), t), pad.size());
    EXPECT_EQ(write(t, record), size);
    const std::string bytes = stream_bytes_of(t);
    // The stream's bytes are already taken, so this second write cannot affect the comparison
    // below. A refused position must give size 0, which callers can tell from the size of a
    // written record.
    std::fseek(t, 4, SEEK_SET);
    EXPECT_EQ(write(t, record), 0u);  // not 8-aligned
    std::fclose(t);
    // substr throws when its start is past the end, so the range is checked first.
    ASSERT_LE(at + size, image.size());
    EXPECT_EQ(bytes.substr(at), image.substr(at, size));
  };
  const uint64_t docs_size = size_mmap_vix_docs(loaded->docs);
  const uint64_t fields_size = size_mmap_vix_fields(loaded->fields);
  written_at(rec.docs, write_direct_vix_docs, loaded->docs, docs_size, whole);
  written_at(rec.fields, write_direct_vix_fields, loaded->fields, fields_size, whole);
  if (rec.ccd != 0)
    written_at(rec.ccd, write_direct_vix_ccd, loaded->ccd, size_mmap_vix_ccd(loaded->ccd), whole);
  written_at(0, write_direct_vix, loaded, whole.size(), whole);
  std::vector<uint64_t> buf(whole.size() / 8 + 1);
  // One buffer serves every copy in turn. It is sized for the whole image, which contains the docs
  // and fields records, so each of them fits.
  EXPECT_EQ(copy_mmap_vix_docs(buf.data(), loaded->docs), docs_size);
  EXPECT_EQ(copy_mmap_vix_fields(buf.data(), loaded->fields), fields_size);
  // Clears what the two record copies left behind, so that stale bytes cannot stand in for
  // something copy_mmap_vix failed to write.
  std::fill(buf.begin(), buf.end(), 0);
  ASSERT_EQ(copy_mmap_vix(buf.data(), loaded), whole.size());
  // Opened at the very address where it was laid out, unlike the moved buffers of the test above,
  // so this covers a relocation by zero distance.
  vix_own copy(relocate_mmap_vix(buf.data(), whole.size()));
  ASSERT_NE(copy, nullptr);
  expect_same_tables(loaded, copy.get());
  vix_own mapped(load_mmap_vix(direct.c_str()));
  ASSERT_NE(mapped, nullptr);
  expect_same_tables(loaded, mapped.get());
  // free_mmap_vix takes the handle, so the smart pointer must let go of it first or it would be
  // freed twice.
  free_mmap_vix(mapped.release());
  // The dictionary: a frozen root only.
  alph_ptr grown(vix_alph_load((f.prefix + ".alph").c_str()));
  ASSERT_NE(grown, nullptr);
  std::vector<uint64_t> none(8);
  // The dictionary has just been loaded and is not frozen yet, so nothing is laid out and eight
  // words are enough room.
  EXPECT_EQ(copy_mmap_vix_alph(none.data(), grown.get()), 0u);
  const std::string salph = f.dir.path("records.salph");
  // Writing the file also freezes the dictionary: the copy call that gave 0 above succeeds below
  // on the same object. The refusal must therefore be tested before this line.
  ASSERT_EQ(create_mmapfile_direct_vix_alph(grown.get(), salph.c_str()), 1);
  const std::string dict_bytes = mvix_test::read_all(salph);
  written_at(0, write_direct_vix_alph, static_cast<const vix_alph*>(grown.get()), dict_bytes.size(),
             dict_bytes);
  std::vector<uint64_t> dict_buf(dict_bytes.size() / 8 + 1);
  ASSERT_EQ(copy_mmap_vix_alph(dict_buf.data(), grown.get()), dict_bytes.size());
  alph_ptr dict_copy(relocate_mmap_vix_alph(dict_buf.data(), dict_bytes.size()));
  ASSERT_NE(dict_copy, nullptr);
  expect_same_dictionary(f.c.index->dict, dict_copy.get());
  // The tokenizer of the handle, through its write operation.
  FILE* t = std::tmpfile();
  EXPECT_EQ(write_tokenizer_vix(loaded, t), 1);
  EXPECT_GT(stream_bytes_of(t).size(), 0u);
  EXPECT_EQ(write_tokenizer_vix(copy.get(), t), 0);  // a relocated image has none
  std::fclose(t);
}

// Each dictionary file is opened three ways, once from a moved buffer and twice by mapping, and
// every result is compared with the dictionary of the built index. The images themselves come from
// a second dictionary loaded from P.alph, so the index's own one is not touched by the writers.
TEST(VixImages, DictionaryImageGivesTheLoadedTerms) {
  serialized_fixture& f = serialized_shared();
  const vix_alph* loaded = f.c.index->dict;
  alph_ptr grown(vix_alph_load((f.prefix + ".alph").c_str()));
  ASSERT_NE(grown, nullptr);
  const std::string mem = f.dir.path("mem.salph"), direct = f.dir.path("direct.salph");
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_vix_alph(grown.get(), mem.c_str(), &size), 1);
  ASSERT_EQ(create_mmapfile_direct_vix_alph(grown.get(), direct.c_str()), 1);
  EXPECT_EQ(size, std::filesystem::file_size(mem));
  EXPECT_EQ(size, size_mmap_vix_alph(grown.get()));
  for (const std::string& path : {mem, direct}) {
    SCOPED_TRACE(path);
    const std::string bytes = mvix_test::read_all(path);
    std::vector<uint64_t> moved = words_of(bytes);
    alph_ptr copy(relocate_mmap_vix_alph(moved.data(), bytes.size()));
    ASSERT_NE(copy, nullptr);
    expect_same_dictionary(loaded, copy.get());
    // Two mappings of one file sit at two addresses.
    alph_ptr one(load_mmap_vix_alph(path.c_str())), two(load_mmap_vix_alph(path.c_str()));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Both mappings are alive at once, so their addresses must differ. Equal terms from both then
    // show that lookups do not depend on where the image lies.
    EXPECT_NE(one->image, two->image);
    expect_same_dictionary(loaded, one.get());
    expect_same_dictionary(loaded, two.get());
    // A mapped dictionary does not grow.
    vizev_testing::recording_handler rec;
    std::string word = "newword";
    // The plain lookups pass 0, 0, 0 and give MV_NONE quietly for an unknown word. This call
    // passes 1, 0, 1 to have the word added, so the refusal must also raise an error.
    EXPECT_EQ(lookup_vix_alph(one.get(), word.data(), 1, 0, 1, nullptr), MV_NONE);
    EXPECT_TRUE(rec.saw(MV_ERROR, "can't modify serialized alph\n"));
  }
}

// A write that fails (no such folder, a full device) is reported and
// reads as a failure; only a local loaded index is imaged.
TEST(VixImages, FailedWritesAreReported) {
  serialized_fixture& f = serialized_shared();
  const vix* loaded = f.c.index.get();
  alph_ptr dict(vix_alph_load((f.prefix + ".alph").c_str()));
  ASSERT_NE(dict, nullptr);
  // The two paths fail at different moments. The first cannot be opened because its folder does
  // not exist; /dev/full opens, but writes to it fail for want of space, possibly only when
  // buffered data is flushed. Both must end in a 0 result and the same message.
  for (const std::string& path : {f.dir.path("none/x.img"), std::string("/dev/full")}) {
    SCOPED_TRACE(path);
    const std::string message = path + ": cannot open file for writing\n";
    vizev_testing::recording_handler rec;
    EXPECT_EQ(create_mmapfile_vix(loaded, path.c_str(), nullptr), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, message));
    // All four writers raise the same text, so the record is emptied between calls; otherwise an
    // earlier message would satisfy a later check.
    rec.clear();
    EXPECT_EQ(create_mmapfile_direct_vix(loaded, path.c_str()), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, message));
    rec.clear();
    EXPECT_EQ(create_mmapfile_vix_alph(dict.get(), path.c_str(), nullptr), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, message));
    rec.clear();
    EXPECT_EQ(create_mmapfile_direct_vix_alph(dict.get(), path.c_str()), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, message));
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir.path("none")));
  vix* parts[1] = {load_vix_prefix(f.prefix.c_str(), 0)};
  vix_own set(new_composite_vix(parts, 1));
  vizev_testing::recording_handler rec;
  EXPECT_EQ(create_mmapfile_vix(set.get(), f.dir.path("set.sidx").c_str(), nullptr), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "only a local loaded index can be imaged\n"));
  // The refusal must leave no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(f.dir.path("set.sidx")));
}

// An empty dictionary has no term flags: its image has none and maps back
// without them.
TEST(VixImages, EmptyDictionaryImageHasNoFlags) {
  mvix_test::scratch dir;
  alph_ptr empty(new_vix_alph());
  const std::string path = dir.path("empty.salph");
  ASSERT_EQ(create_mmapfile_vix_alph(empty.get(), path.c_str(), nullptr), 1);
  const std::string bytes = mvix_test::read_all(path);
  vix_alph_image_record rec;
  std::memcpy(&rec, bytes.data(), sizeof rec);
  // A zero member stands for an absent table. The hash table is still written for a dictionary
  // without terms, as the next check shows, so a lookup in the mapped image has something to
  // search.
  EXPECT_EQ(rec.flags, 0u);
  EXPECT_NE(rec.shash, 0u);
  alph_ptr mapped(load_mmap_vix_alph(path.c_str()));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->nb_terms, 0u);
  EXPECT_TRUE(mapped->flags.empty());
  std::string word = "w1";
  EXPECT_EQ(lookup_vix_alph(mapped.get(), word.data(), 0, 0, 0, nullptr), MV_NONE);
}

// Runs one request from text to written answer with a context of its own, so nothing carries over
// between calls. The steps depend on each other: parsing fills c->request, the search fills
// c->result from it, collecting completes the result, and only then is it written. The first step
// that fails ends the run with a fixed text in place of an answer.
std::string run_text(const std::string& text, vix* index) {
  context_holder ch;
  vix_search_context* c = ch.c;
  if (!run_request_text_vix(c->request, grammars(), nullptr, c, text.c_str(), index))
    return "(refused)";
  if (!run_search_vix(c->result, c->request, index, nullptr, nullptr, c) ||
      !collect_search_vix(c->result, c->request, index, nullptr, c))
    return "(failed)";
  std::string answer;
  write_vix_answer(&answer, c->result, index, c->request, protocol(), c);
  return answer;
}

// Searches answer alike at mapping levels 0, 1 and 2, opened by prefix and
// through index options, and every term's postings decode alike.
TEST(VixImages, SearchesAnswerAlikeAtEveryLevel) {
  serialized_fixture& f = serialized_shared();
  SCOPED_TRACE("seed " + std::to_string(f.seed));
  // Must come before the loads below, since the dictionary and the index opened at level 2 come
  // from the files written here.
  ASSERT_EQ(create_images_vix(f.prefix.c_str()), 1);
  // Declared before the indexes, so it is destroyed after them: l2 is opened on this dictionary
  // and must not outlive it.
  alph_ptr dict(load_mmap_vix_alph((f.prefix + ".salph").c_str()));
  ASSERT_NE(dict, nullptr);
  vix_own l0(load_vix_prefix(f.prefix.c_str(), 0)), l1(load_vix_prefix(f.prefix.c_str(), 1));
  vix_own l2(load_vix_prefix_with_dict(f.prefix.c_str(), 2, dict.get()));
  ASSERT_NE(l0, nullptr);
  ASSERT_NE(l1, nullptr);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->mmap_level, 2u);
  string_pair_table* o = new_string_pair_table();
  string_pair_set(o, "-prefix", f.prefix.c_str());
  string_pair_set(o, "-mmap", "2");
  string_pair_set(o, "-salph", (f.prefix + ".salph").c_str());
  vix_index_spec* spec = read_options_vix_index_spec(o, nullptr);
  // The table is freed before the spec is used, and further down the spec is freed before by_spec
  // is searched. Each object must therefore stand without the one it was read from.
  free_string_pair_table(o, 0);
  ASSERT_NE(spec->dictionary, nullptr);
  vix_own by_spec(load_by_spec_vix(spec, nullptr, nullptr));
  free_vix_index_spec(spec, 0);
  ASSERT_NE(by_spec, nullptr);
  std::vector<vix_posting> p0, p2;
  for (uint32_t t = 0; t < l0->nb_terms; ++t) {
    ASSERT_EQ(read_term_postings_vix(p0, l0.get(), t), 1);
    ASSERT_EQ(read_term_postings_vix(p2, l2.get(), t), 1);
    // Fatal, because the loop below indexes p2 by the size of p0.
    ASSERT_EQ(p0.size(), p2.size()) << t;
    for (size_t i = 0; i < p0.size(); ++i) {
      EXPECT_EQ(p0[i].vdoc, p2[i].vdoc);
      EXPECT_EQ(p0[i].positions, p2[i].positions);
    }
  }
  std::string report;
  check_vix(l2.get(), report);
  EXPECT_EQ(report, "");
  const char* const requests[] = {
      "FSEARCH FROM=0 TO=99 FROMDATE=0 TODATE=30000000 SORT=1 BLNDISP=0 TYPE=\"body\" "
      "QUERY=\"w1 w2 w3\" ENDTYPE ENDRQ",
      "FSEARCH FROM=2 TO=20 FROMDATE=0 TODATE=30000000 SORT=10 BLNDISP=0 TYPE=\"title\" "
      "QUERY=\"w4\" ENDTYPE ENDRQ",
      "FSEARCH FROM=0 TO=99 FROMDATE=20200110 TODATE=20200300 SORT=2 BLNDISP=0 TYPE=\"body\" "
      "QUERY=\"^w1 w5^ w0\" ENDTYPE ENDRQ",
      "BSEARCH FROM=0 TO=99 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 QUERY={^w2^} ENDRQ",
      "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=3 BLNDISP=0 TYPE=\"body\" "
      "QUERY=\"w3 w6\" ENDTYPE ENDRQ",
  };
  for (const char* r : requests) {
    SCOPED_TRACE(r);
    const std::string a0 = run_text(r, l0.get());
    // Indexes that all found nothing would agree without showing anything, so each request has to
    // match at least one document.
    EXPECT_EQ(a0.find("NB_DOC=0\n"), std::string::npos) << a0;
    EXPECT_EQ(run_text(r, l1.get()), a0);
    EXPECT_EQ(run_text(r, l2.get()), a0);
    EXPECT_EQ(run_text(r, by_spec.get()), a0);
  }
}

// Level 2 needs a mapped dictionary; images that are missing, cut or
// rewritten are refused with the mapper's message and no handle.
// Allocations through the engine's hooks that fail once a budget is spent.
int g_allocations_left = 0;
// The test comes before the decrement: with 2 left, two calls succeed and the third gets null.
// Failed calls go on counting down, below zero. A request for 0 bytes asks for 1, because
// malloc(0) may return null and would look like a shortage.
void* budget_alloc(uint64_t n) {
  return g_allocations_left-- > 0 ? std::malloc(n > 0 ? n : 1) : nullptr;
}
// Draws on the same budget as budget_alloc. When it refuses, the old block is left as it was, as
// with realloc, and still belongs to the caller.
void* budget_realloc(void* block, uint64_t n) {
  return g_allocations_left-- > 0 ? std::realloc(block, n > 0 ? n : 1) : nullptr;
}
// Returns without doing anything, so control goes back to the code whose allocation failed and the
// open itself has to cope with the null.
void ignore_memory_error(uint32_t, const char*) {}

// An image opened while memory runs short gives the whole handle or none:
// never one whose field names stopped part of the way.
TEST(VixImages, ShortMemoryGivesAWholeHandleOrNone) {
  serialized_fixture& f = serialized_shared();
  const vix* loaded = f.c.index.get();
  const std::string path = f.dir.path("short.sidx");
  ASSERT_EQ(create_mmapfile_vix(loaded, path.c_str(), nullptr), 1);
  const std::string bytes = mvix_test::read_all(path);
  std::vector<uint64_t> w = words_of(bytes);
  bool whole = false;
  int budget = 0;
  // Raises the budget by one allocation per round, so the shortage falls at each allocation of the
  // open in turn. The words in w are reused every round, so even a failed open must leave them fit
  // to be opened again.
  for (; budget < 5000 && !whole; ++budget) {
    SCOPED_TRACE("allocations " + std::to_string(budget));
    vizev_testing::recording_handler rec;
    set_mem_catch(ignore_memory_error);
    // Set before the hooks go in, so the allocations counted are those made by the open. The hooks
    // come out right after it, before the checks below make allocations of their own.
    g_allocations_left = budget;
    set_mem_functions(budget_alloc, budget_realloc, nullptr);
    vix* h = relocate_mmap_vix(w.data(), bytes.size());
    reset_mem_functions();
    reset_mem_catch();
    // Something must be left over for the open to count as unhindered. If it needs 7 allocations,
    // a budget of 7 ends at 0 and does not count, although nothing failed; a budget of 8 leaves 1
    // and ends the loop.
    whole = g_allocations_left > 0;
    if (h != nullptr) {
      EXPECT_EQ(field_names(h), field_names(loaded));
    }
    free_vix(h, 0);
  }
  EXPECT_TRUE(whole);
  EXPECT_GT(budget, 1);  // some opens did run short
}

// The images of an index by prefix: P.salph is the image of the dictionary
// the index was opened with (the terms of P.alph); an index whose P.alph
// does not load gets none of the three files, and says why.
TEST(VixImages, ImagesByPrefixTakeTheOpenedDictionary) {
  // A folder of its own, because this test removes and renames index files that the tests on the
  // shared collection rely on.
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(31);
  c.docs = search_test::random_docs(rng, 10, 12);
  search_test::build(c, dir, "ix");
  // Lets go of the built handle, so that the images are made from the files under the prefix.
  c.index.reset();
  const std::string ix = dir.path("ix");
  ASSERT_EQ(create_images_vix(ix.c_str()), 1);
  alph_ptr image(load_mmap_vix_alph((ix + ".salph").c_str()));
  alph_ptr file(vix_alph_load((ix + ".alph").c_str()));
  ASSERT_NE(image, nullptr);
  ASSERT_NE(file, nullptr);
  expect_same_dictionary(file.get(), image.get());
  image.reset();
  // Clears the images of the first call; otherwise the checks at the end would find them whatever
  // the failed call did.
  for (const char* e : {".sidx", ".tkzo", ".salph"}) std::remove((ix + e).c_str());

  std::filesystem::rename(ix + ".alph", ix + ".kept");
  vizev_testing::recording_handler rec;
  EXPECT_EQ(create_images_vix(ix.c_str()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't load alph file " + ix + ".alph\n"));
  for (const char* e : {".sidx", ".tkzo", ".salph"})
    EXPECT_FALSE(std::filesystem::exists(ix + e)) << e;
}

TEST(VixImages, DamagedImagesAreRefused) {
  serialized_fixture& f = serialized_shared();
  ASSERT_EQ(create_images_vix(f.prefix.c_str()), 1);
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(load_vix_prefix(f.prefix.c_str(), 2), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "A serialized alphabet file (.salph) must be specified"));
    EXPECT_EQ(get_mmap_vix_with_plmr(f.dir.path("none.sidx").c_str(), nullptr), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, f.dir.path("none.sidx") + ": cannot open file\n"));
  }
  const std::string sidx = mvix_test::read_all(f.prefix + ".sidx");
  const std::string salph = mvix_test::read_all(f.prefix + ".salph");
  struct cut {
    const char* what;
    size_t length;
  };
  // Lengths for shortened images: empty, a few fixed sizes including the neighbours 111 and 112,
  // and 399 and 400, then cuts taken from the size. For n = 9000 those are 3000, 4500, 8992 and
  // 8999. The image must be longer than 400 bytes, or some entries would not shorten it.
  auto cuts = [](size_t n) {
    return std::vector<size_t>{0, 8, 111, 112, 399, 400, n / 3, n / 2, n - 8, n - 1};
  };
  for (size_t n : cuts(sidx.size())) {
    SCOPED_TRACE("sidx cut at " + std::to_string(n));
    vizev_testing::recording_handler rec;
    // The buffer is larger than the cut: 111 bytes get 15 words, or 120 bytes, zero-filled at the
    // end. The refusal has to come from the length passed in.
    std::vector<uint64_t> w = words_of(sidx.substr(0, n));
    EXPECT_EQ(relocate_mmap_vix(w.data(), n), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE));
    const std::string path = f.dir.write("cut.sidx", sidx.substr(0, n));
    // The same cut through a file. At length 0 this is an empty file, which cannot be mapped at
    // all and must still give null.
    EXPECT_EQ(get_mmap_vix_with_plmr(path.c_str(), nullptr), nullptr);
  }
  for (size_t n : cuts(salph.size())) {
    SCOPED_TRACE("salph cut at " + std::to_string(n));
    vizev_testing::recording_handler rec;
    std::vector<uint64_t> w = words_of(salph.substr(0, n));
    EXPECT_EQ(relocate_mmap_vix_alph(w.data(), n), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR));
    const std::string path = f.dir.write("cut.salph", salph.substr(0, n));
    EXPECT_EQ(load_mmap_vix_alph(path.c_str()), nullptr);
  }
  // Words rewritten: counts that do not fit, pointers out of the image or
  // off their alignment, members of one kind pointing at another.
  struct patch {
    const char* what;
    size_t at;
    uint64_t value;
    bool dictionary;
  };
  // These records are views into the two strings, used to derive patch values from real members,
  // so sidx and salph must stay unmodified while the table is built.
  const vix_image_record* r = reinterpret_cast<const vix_image_record*>(sidx.data());
  const vix_alph_image_record* a = reinterpret_cast<const vix_alph_image_record*>(salph.data());
  // Pointers count from self, so self + size() is the first address past the image, and 8 less
  // starts inside it with only 8 bytes left. Adding 4 to skips stays inside but loses 8-byte
  // alignment. The rows that point one table at another use addresses within the image, so a range
  // check alone would not refuse them.
  const patch patches[] = {
      {"term count", 144, 0xFFFFFFF, false},
      {"term count one more", 144, r->nb_terms + 1, false},
      {"postings offsets out", 168, r->self + sidx.size(), false},
      {"skip table off alignment", 184, r->skips + 4, false},
      {"skip count", 192, r->nb_skips + 2, false},
      {"context count", 232, r->nb_contexts * 1000, false},
      {"document table out", 272, r->self + sidx.size() - 8, false},
      {"field table at the terms", 280, r->last_vdoc, false},
      {"concordance flag", 344, 2, false},
      {"context level", 128, 9, false},
      {"dictionary terms", 48, a->nb_terms + 5, true},
      {"dictionary offsets at the text", 56, a->text, true},
      {"dictionary hash out", 88, a->self + salph.size(), true},
      {"dictionary parent", 104, 8, true},
  };
  for (const patch& p : patches) {
    SCOPED_TRACE(p.what);
    // Each row damages a fresh copy, so that one patch cannot cause the refusal expected of the
    // next.
    std::string bytes = p.dictionary ? salph : sidx;
    // These offsets hold 4-byte members. Writing 8 bytes there would also change the neighbouring
    // member, and the refusal could then have another cause. A new row for a 4-byte member must be
    // added to this condition.
    if (p.at == 144 || p.at == 192 || p.at == 344 || p.at == 128 || p.at == 48) {
      const uint32_t v = static_cast<uint32_t>(p.value);
      std::memcpy(bytes.data() + p.at, &v, 4);
    } else {
      std::memcpy(bytes.data() + p.at, &p.value, 8);
    }
    vizev_testing::recording_handler rec;
    std::vector<uint64_t> w = words_of(bytes);
    if (p.dictionary)
      EXPECT_EQ(relocate_mmap_vix_alph(w.data(), bytes.size()), nullptr);
    else
      EXPECT_EQ(relocate_mmap_vix(w.data(), bytes.size()), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR));
  }
  // A dictionary that does not cover the index's terms refuses the open.
  alph_ptr small(new_vix_alph());
  // Frozen with no terms at all, so it can be used for an open at level 2 but cannot cover the
  // index's terms.
  ASSERT_EQ(make_static_vix_alph(small.get()), 1);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_vix_prefix_with_dict(f.prefix.c_str(), 2, small.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "alphabet mismatch with the index\n"));
}

}  // namespace
