// Chunk-only runs and saved builders (vix_builder_file.h): runs that stop
// after their documents and a later run that finishes the saved builder give
// the index files of one pass over the same documents, byte for byte; a
// saved builder reads back as it was; damaged builder files are refused.
#include "mvix/vix/vix_builder_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/tests/loopback_feed.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/options_builder.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_build.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/base.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"

namespace {

using mvix_test::option_list;

const char* const kBuilderConfig =
    "std:title:title\n"
    "std:body:body\n"
    "bol:lang\n"
    "info:pdate\n"
    "int:rank\n";

// A builder at prefix dir/name over the configuration, with context level 2,
// a concordance and the default tokenizer, plus the options given.
vix_builder* make_builder(const mvix_test::scratch& dir, const std::string& name,
                          const option_list& extra) {
  option_list options = {{"-ext", "xml xml"}};
  options.insert(options.end(), extra.begin(), extra.end());
  return mvix_test::options_builder(dir, name, kBuilderConfig, options);
}

// n documents of random words over a small vocabulary, each with the word
// "common" (a term of more postings than the skip interval), written as
// files; the list file of documents [from, to).
struct collection {
  std::vector<std::string> paths;
  explicit collection(const mvix_test::scratch& dir, uint32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const char* const words[] = {"alpha", "beta", "gamma", "delta", "eps", "zeta", "eta"};
    for (uint32_t d = 0; d < n; ++d) {
      std::string title, body = "common";
      for (uint32_t w = rng() % 4; w > 0; --w) title += std::string(words[rng() % 7]) + " ";
      for (uint32_t w = rng() % 12; w > 0; --w) body += std::string(" ") + words[rng() % 7];
      if (rng() % 3 == 0) body += ". second sentence " + std::string(words[rng() % 7]);
      paths.push_back(dir.write("d" + std::to_string(d) + ".xml",
                                "<doc><title>" + title + "</title><body>" + body + "</body><lang>" +
                                    (rng() % 2 ? "en" : "de") + "</lang><pdate>" +
                                    std::to_string(20200000 + d) + "</pdate><rank>" +
                                    std::to_string(rng() % 100) + "</rank></doc>"));
    }
  }
  std::string list(const mvix_test::scratch& dir, size_t from, size_t to) const {
    std::string text;
    for (size_t i = from; i < to; ++i) text += paths[i] + "\n";
    return dir.write("list" + std::to_string(from) + "_" + std::to_string(to), text);
  }
};

std::vector<std::string> index_files(const mvix_test::scratch& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const char* e : {".toc", ".alph", ".idx", ".ctx", ".ccd"})
    out.push_back(mvix_test::read_all(dir.path(name + e)));
  return out;
}

// A chunk-only run of the list into the builder saved at dir/name.bdr (a
// new one for the first run). True when it ran and saved.
bool chunk_run(const mvix_test::scratch& dir, const std::string& name, const std::string& list,
               bool first) {
  option_list o = {{"-list", list}, {"-chunk_only", ""}};
  if (!first) {
    o.emplace_back("-builder", dir.path(name + ".bdr"));
    o.emplace_back("-alph", dir.path(name + ".alph"));
  }
  vix_builder* b = make_builder(dir, name, o);
  if (b == nullptr) return false;
  const bool ok = build_chunks_vix_builder(b, nullptr, nullptr) == 1 &&
                  vix_builder_save(b, dir.path(name + ".bdr").c_str()) == 1;
  free_vix_builder(b, 0);
  return ok;
}

// The saved builder finished into its index. True when the index was
// written.
bool finish_run(const mvix_test::scratch& dir, const std::string& name) {
  vix_builder* b = make_builder(
      dir, name, {{"-builder", dir.path(name + ".bdr")}, {"-alph", dir.path(name + ".alph")}});
  if (b == nullptr) return false;
  vix* h = finish_loaded_vix_builder(b);
  const bool ok = h != nullptr && write_idx_vix(dir.path(name).c_str(), h) == 1;
  free_vix(h, 0);
  free_vix_builder(b, 0);
  return ok;
}

// The reference index "one": one pass over the first n documents.
bool one_pass(const mvix_test::scratch& dir, const collection& docs, uint32_t n) {
  vix_builder* one = make_builder(dir, "one", {{"-list", docs.list(dir, 0, n)}});
  if (one == nullptr) return false;
  vix* h = build_vix_builder(one, nullptr, nullptr);
  const bool ok = h != nullptr && write_idx_vix(dir.path("one").c_str(), h) == 1;
  free_vix(h, 0);
  free_vix_builder(one, 0);
  return ok;
}

// The files of index `name` are those of the one-pass reference.
void expect_one_pass_files(const mvix_test::scratch& dir, const std::string& name) {
  const std::vector<std::string> want = index_files(dir, "one");
  const std::vector<std::string> got = index_files(dir, name);
  for (size_t f = 0; f < want.size(); ++f) EXPECT_TRUE(got[f] == want[f]) << "file " << f;
}

TEST(VixBuilderFile, ChunkOnlyRunsThenFinishGiveTheFilesOfOnePass) {
  mvix_test::scratch dir;
  const uint32_t n = 240;
  const collection docs(dir, n, 11);
  // The reference: one pass over every document, its postings in many
  // small chunk files.
  vix_builder* one =
      make_builder(dir, "one", {{"-list", docs.list(dir, 0, n)}, {"-chunk_size", "300"}});
  ASSERT_NE(one, nullptr);
  vix* h = build_vix_builder(one, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(write_idx_vix(dir.path("one").c_str(), h), 1);
  EXPECT_EQ(get_nb_docs_vix(h), n);
  free_vix(h, 0);
  EXPECT_GT(one->chunks.nb_chunks, 3u);
  free_vix_builder(one, 0);
  const std::vector<std::string> want = index_files(dir, "one");
  for (const std::string& f : want) ASSERT_FALSE(f.empty());

  // The same documents cut into runs: each row is the ends of its runs.
  const std::vector<std::vector<size_t>> splits = {{n}, {1, n}, {100, 101, 230, n}};
  for (size_t s = 0; s < splits.size(); ++s) {
    SCOPED_TRACE(s);
    const std::string name = "runs" + std::to_string(s);
    size_t from = 0;
    for (size_t to : splits[s]) {
      ASSERT_TRUE(chunk_run(dir, name, docs.list(dir, from, to), from == 0));
      // A chunk-only run leaves no postings file or term table.
      EXPECT_FALSE(std::filesystem::exists(dir.path(name + ".toc")));
      EXPECT_FALSE(std::filesystem::exists(dir.path(name + ".idx")));
      from = to;
    }
    ASSERT_TRUE(finish_run(dir, name));
    const std::vector<std::string> got = index_files(dir, name);
    for (size_t f = 0; f < want.size(); ++f) EXPECT_TRUE(got[f] == want[f]) << "file " << f;
  }
  // A saved builder continued by an ordinary build over the last documents,
  // its postings written to the chunk file whenever the store is full.
  ASSERT_TRUE(chunk_run(dir, "cont", docs.list(dir, 0, 120), true));
  vix_builder* b = make_builder(dir, "cont",
                                {{"-builder", dir.path("cont.bdr")},
                                 {"-alph", dir.path("cont.alph")},
                                 {"-list", docs.list(dir, 120, n)}});
  ASSERT_NE(b, nullptr);
  const uint64_t before = b->chunk_bytes;
  b->chunks.chunk_size = 300;
  h = build_vix_builder(b, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(write_idx_vix(dir.path("cont").c_str(), h), 1);
  free_vix(h, 0);
  size_t most = 0;  // records of one term: "common" was flushed many times
  for (const std::vector<uint32_t>& o : b->chunk_offsets) most = std::max(most, o.size());
  EXPECT_GT(most, 2u);
  EXPECT_GT(b->chunk_bytes, before);
  free_vix_builder(b, 0);
  const std::vector<std::string> got = index_files(dir, "cont");
  for (size_t f = 0; f < want.size(); ++f) EXPECT_TRUE(got[f] == want[f]) << "file " << f;
}

// A continued run that fails after taking in a document (a socket feed
// whose peer sends one and never comes back) leaves the files of the
// earlier runs as they were: finishing the saved builder gives the one-pass
// index of their documents.
TEST(VixBuilderFile, AFailedContinuationKeepsTheEarlierRuns) {
  mvix_test::scratch dir;
  const collection docs(dir, 40, 9);
  ASSERT_TRUE(one_pass(dir, docs, 40));

  ASSERT_TRUE(chunk_run(dir, "runs", docs.list(dir, 0, 25), true));
  ASSERT_TRUE(chunk_run(dir, "runs", docs.list(dir, 25, 40), false));
  const std::string bdr = mvix_test::read_all(dir.path("runs.bdr"));
  {
    vizev_testing::recording_handler rec;
    const int port = mvix_test::free_port();
    vix_builder* b = make_builder(dir, "runs",
                                  {{"-builder", dir.path("runs.bdr")},
                                   {"-alph", dir.path("runs.alph")},
                                   {"-port", std::to_string(port)},
                                   {"-connect_timeout", "20000"},
                                   {"-reconnect_timeout", "100"},
                                   {"-chunk_only", ""}});
    ASSERT_NE(b, nullptr);
    const uint64_t ctx = std::filesystem::file_size(dir.path("runs.ctx"));
    const uint64_t ccd = std::filesystem::file_size(dir.path("runs.ccd"));
    std::thread client([&] {
      mvix_test::send_when_listening(
          static_cast<uint16_t>(port),
          std::string(1, '\0') + mvix_test::feed_client::document(
                                     {"extra", "", "<doc><body>new words here</body></doc>"}));
    });
    EXPECT_EQ(build_chunks_vix_builder(b, nullptr, nullptr), 0);
    client.join();
    EXPECT_TRUE(rec.saw(MV_ERROR, "can't accept\n"));
    // The document did reach the files before the failure.
    EXPECT_EQ(b->docs->nb_docs, 41u);
    free_vix_builder(b, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.path("runs.ctx")), ctx);
    EXPECT_EQ(std::filesystem::file_size(dir.path("runs.ccd")), ccd);
  }
  EXPECT_TRUE(mvix_test::read_all(dir.path("runs.bdr")) == bdr);
  ASSERT_TRUE(finish_run(dir, "runs"));
  expect_one_pass_files(dir, "runs");
}

// A continuation whose documents all went in but whose builder could not be
// saved (a full disk) is undone as a failed build is: P.0.cnk, P.ctx and
// P.ccd go back to what the saved builder records, so that it can still be
// continued and finished into the index of one pass.
TEST(VixBuilderFile, AFailedSaveOfAContinuationKeepsTheEarlierRuns) {
  mvix_test::scratch dir;
  const collection docs(dir, 30, 6);
  ASSERT_TRUE(one_pass(dir, docs, 30));

  ASSERT_TRUE(chunk_run(dir, "runs", docs.list(dir, 0, 20), true));
  std::vector<uintmax_t> sizes;
  for (const char* e : {".0.cnk", ".ctx", ".ccd", ".bdr"})
    sizes.push_back(std::filesystem::file_size(dir.path(std::string("runs") + e)));
  vix_builder* b = make_builder(dir, "runs",
                                {{"-list", docs.list(dir, 20, 30)},
                                 {"-chunk_only", ""},
                                 {"-builder", dir.path("runs.bdr")},
                                 {"-alph", dir.path("runs.alph")}});
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(build_chunks_vix_builder(b, nullptr, nullptr), 1);
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(vix_builder_save(b, "/dev/full"), 0);
  }
  remove_build_files_vix(b);
  free_vix_builder(b, 0);
  std::vector<uintmax_t> after;
  for (const char* e : {".0.cnk", ".ctx", ".ccd", ".bdr"})
    after.push_back(std::filesystem::file_size(dir.path(std::string("runs") + e)));
  EXPECT_EQ(after, sizes);

  ASSERT_TRUE(chunk_run(dir, "runs", docs.list(dir, 20, 30), false));
  ASSERT_TRUE(finish_run(dir, "runs"));
  expect_one_pass_files(dir, "runs");
}

// A saved builder goes on with the dictionary of its prefix, whose ids its
// chunk records hold, when the options name none: the runs and the finish
// give the index of one pass. A prefix without its dictionary is refused.
TEST(VixBuilderFile, AContinuationReadsTheDictionaryOfItsPrefix) {
  mvix_test::scratch dir;
  const collection docs(dir, 30, 8);
  ASSERT_TRUE(one_pass(dir, docs, 30));

  ASSERT_TRUE(chunk_run(dir, "runs", docs.list(dir, 0, 20), true));
  vix_builder* b = make_builder(
      dir, "runs",
      {{"-list", docs.list(dir, 20, 30)}, {"-chunk_only", ""}, {"-builder", dir.path("runs.bdr")}});
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(build_chunks_vix_builder(b, nullptr, nullptr), 1);
  ASSERT_EQ(vix_builder_save(b, dir.path("runs.bdr").c_str()), 1);
  free_vix_builder(b, 0);
  b = make_builder(dir, "runs", {{"-builder", dir.path("runs.bdr")}});
  ASSERT_NE(b, nullptr);
  vix* h = finish_loaded_vix_builder(b);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(write_idx_vix(dir.path("runs").c_str(), h), 1);
  free_vix(h, 0);
  free_vix_builder(b, 0);
  expect_one_pass_files(dir, "runs");

  std::filesystem::remove(dir.path("runs.alph"));
  vizev_testing::recording_handler rec;
  EXPECT_EQ(make_builder(dir, "runs", {{"-builder", dir.path("runs.bdr")}}), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't load alph file " + dir.path("runs.alph") + "\n"));
}

// The word file of wildcard fields goes back to what the earlier runs wrote
// when a continuation fails, as the other files do.
TEST(VixBuilderFile, AFailedContinuationKeepsTheWordFileOfTheEarlierRuns) {
  mvix_test::scratch dir;
  const collection docs(dir, 10, 4);
  const std::string config = std::string(kBuilderConfig) + "wildcard:body\n";
  vix_builder* first = mvix_test::options_builder(
      dir, "wild", config.c_str(),
      {{"-ext", "xml xml"}, {"-list", docs.list(dir, 0, 10)}, {"-chunk_only", ""}});
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(build_chunks_vix_builder(first, nullptr, nullptr), 1);
  ASSERT_EQ(vix_builder_save(first, dir.path("wild.bdr").c_str()), 1);
  free_vix_builder(first, 0);
  const std::string words = mvix_test::read_all(dir.path("wild.expt"));
  ASSERT_NE(words.find("common\n"), std::string::npos);

  vizev_testing::recording_handler rec;
  const int port = mvix_test::free_port();
  vix_builder* b = mvix_test::options_builder(dir, "wild", config.c_str(),
                                              {{"-ext", "xml xml"},
                                               {"-builder", dir.path("wild.bdr")},
                                               {"-alph", dir.path("wild.alph")},
                                               {"-port", std::to_string(port)},
                                               {"-connect_timeout", "20000"},
                                               {"-reconnect_timeout", "100"},
                                               {"-chunk_only", ""}});
  ASSERT_NE(b, nullptr);
  std::thread client([&] {
    mvix_test::send_when_listening(
        static_cast<uint16_t>(port),
        std::string(1, '\0') + mvix_test::feed_client::document(
                                   {"extra", "", "<doc><body>unheardof words</body></doc>"}));
  });
  EXPECT_EQ(build_chunks_vix_builder(b, nullptr, nullptr), 0);
  client.join();
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't accept\n"));
  EXPECT_EQ(b->docs->nb_docs, 11u);
  free_vix_builder(b, 0);
  EXPECT_TRUE(mvix_test::read_all(dir.path("wild.expt")) == words);
}

TEST(VixBuilderFile, SavedBuilderReadsBackAsItWas) {
  mvix_test::scratch dir;
  const collection docs(dir, 30, 5);
  ASSERT_TRUE(chunk_run(dir, "b", docs.list(dir, 0, 30), true));
  vix_builder* saved =
      make_builder(dir, "b2", {{"-list", docs.list(dir, 0, 30)}, {"-chunk_only", ""}});
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(build_chunks_vix_builder(saved, nullptr, nullptr), 1);
  const std::string path = dir.path("b2.bdr");
  ASSERT_EQ(vix_builder_save(saved, path.c_str()), 1);
  const std::string bytes = mvix_test::read_all(path);
  EXPECT_EQ(size_vix_builder(saved), bytes.size());
  vix_builder* loaded = vix_builder_load(path.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->max_term, saved->max_term);
  // The per-term-id arrays wait for a dictionary that knows every id.
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(write_vix_builder(loaded, nullptr), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "the loaded builder's terms wait for its dictionary\n"));
    EXPECT_EQ(spread_loaded_terms_vix_builder(loaded, saved->max_term - 1), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "alphabet mismatch with the index\n"));
  }
  ASSERT_EQ(spread_loaded_terms_vix_builder(loaded, saved->max_term), 1);
  EXPECT_EQ(loaded->nb_vdocs, saved->nb_vdocs);
  EXPECT_EQ(loaded->nb_contexts, saved->nb_contexts);
  EXPECT_EQ(loaded->ctx_level, 2u);
  EXPECT_EQ(loaded->ccd, 1u);
  EXPECT_EQ(loaded->context_offsets, saved->context_offsets);
  EXPECT_EQ(loaded->first_context, saved->first_context);
  EXPECT_EQ(loaded->ccd_offsets, saved->ccd_offsets);
  EXPECT_EQ(loaded->ccd_size, saved->ccd_size);
  EXPECT_EQ(loaded->chunk_bytes, saved->chunk_bytes);
  EXPECT_EQ(loaded->chunk_bytes, std::filesystem::file_size(dir.path("b2.0.cnk")));
  for (uint32_t t = 0; t < saved->max_term; ++t) {
    EXPECT_EQ(loaded->term_df[t], saved->term_df[t]) << t;
    if (saved->term_df[t] != 0) {
      EXPECT_EQ(loaded->last_vdoc[t], saved->last_vdoc[t]) << t;
      EXPECT_EQ(loaded->chunk_offsets[t], saved->chunk_offsets[t]) << t;
    }
  }
  const vix_docs* a = saved->docs;
  const vix_docs* c = loaded->docs;
  EXPECT_EQ(c->nb_docs, 30u);
  EXPECT_EQ(c->urls, a->urls);
  EXPECT_EQ(c->url_offsets, a->url_offsets);
  EXPECT_EQ(c->infos, a->infos);
  EXPECT_EQ(c->info_offsets, a->info_offsets);
  EXPECT_EQ(c->doc_of_vdoc, a->doc_of_vdoc);
  EXPECT_EQ(field_of_vdocs_vix_docs(c), field_of_vdocs_vix_docs(a));
  EXPECT_EQ(first_vdocs_vix_docs(c), first_vdocs_vix_docs(a));
  EXPECT_EQ(c->dates, a->dates);
  EXPECT_EQ(c->first_bterm, a->first_bterm);
  EXPECT_EQ(c->bterms, a->bterms);
  EXPECT_EQ(c->nb_int_fields, 1u);
  EXPECT_EQ(c->int_values, a->int_values);
  // What a loaded builder starts with, and the same bytes saved again.
  EXPECT_STREQ(get_prefix_vix_builder(loaded), "");
  EXPECT_EQ(loaded->chunks.chunk_size, VIX_DEFAULT_CHUNK_SIZE);
  EXPECT_EQ(loaded->skip_interval, VIX_SKIP_INTERVAL);
  const std::string again = dir.path("again.bdr");
  ASSERT_EQ(vix_builder_save(loaded, again.c_str()), 1);
  EXPECT_TRUE(mvix_test::read_all(again) == bytes);
  free_vix_builder(loaded, 0);
  free_vix_builder(saved, 0);
}

// Document marks: a url file marks its documents (blank lines, a CR and
// urls of no document passed over), the marks come back from the file,
// the marked urls are written in document order, and a mark text longer
// than the documents refuses the file.
TEST(VixBuilderFile, DocumentMarksSurviveTheFileAndNameTheirDocuments) {
  mvix_test::scratch dir;
  const collection docs(dir, 12, 4);
  ASSERT_TRUE(chunk_run(dir, "m", docs.list(dir, 0, 12), true));
  vix_builder* b = vix_builder_load(dir.path("m.bdr").c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(spread_loaded_terms_vix_builder(b, b->max_term), 1);
  EXPECT_EQ(nb_marked_vix_builder(b), 0u);
  // Documents are named by their files (the list source).
  for (uint32_t d = 0; d < 12; ++d)
    ASSERT_STREQ(b->docs->urls.c_str() + b->docs->url_offsets[d], docs.paths[d].c_str());
  const std::string list =
      dir.write("marks.txt", "\n" + docs.paths[7] + "\r\n/no/such/doc\n\n" + docs.paths[3]);
  EXPECT_EQ(mark_from_file_vix_builder(b, list.c_str()), 2);
  EXPECT_EQ(mark_from_file_vix_builder(b, list.c_str()), 0);  // marked already
  EXPECT_EQ(b->marks, "00010001");
  for (uint32_t d = 0; d < 12; ++d) EXPECT_EQ(is_marked_vix_builder(b, d), d == 3 || d == 7) << d;
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(mark_from_file_vix_builder(b, dir.path("absent.txt").c_str()), -1);
    EXPECT_TRUE(rec.saw(MV_ERROR, "can't open the url file " + dir.path("absent.txt") + "\n"));
  }
  const std::string out = dir.path("marked.txt");
  ASSERT_EQ(vix_write_marked_terms(b, out.c_str()), 1);
  EXPECT_EQ(mvix_test::read_all(out), docs.paths[3] + "\n" + docs.paths[7] + "\n");
  ASSERT_EQ(vix_builder_save(b, dir.path("m2.bdr").c_str()), 1);
  const std::string bytes = mvix_test::read_all(dir.path("m2.bdr"));
  EXPECT_EQ(size_vix_builder(b), bytes.size());
  vix_builder* back = vix_builder_load(dir.path("m2.bdr").c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->marks, "00010001");
  EXPECT_EQ(nb_marked_vix_builder(back), 2u);
  free_vix_builder(back, 0);
  free_vix_builder(b, 0);

  // The file ends with M, the M mark bytes, I = 1 and 12 int values.
  const size_t tail = 4 + 12 * 4, at = bytes.size() - tail - 8 - 4;
  uint32_t M = 0;
  std::memcpy(&M, bytes.data() + at, 4);
  ASSERT_EQ(M, 8u);
  std::string longer = bytes.substr(0, at);
  const uint32_t thirteen = 13;
  longer.append(reinterpret_cast<const char*>(&thirteen), 4);
  longer += "0001000100000" + bytes.substr(bytes.size() - tail);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(read_vix_builder(longer.data(), longer.size()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the builder file is damaged\n"));
  // Twelve marks are as many as the documents: read.
  std::string twelve = bytes.substr(0, at);
  const uint32_t all = 12;
  twelve.append(reinterpret_cast<const char*>(&all), 4);
  twelve += "000100010001" + bytes.substr(bytes.size() - tail);
  vix_builder* full = read_vix_builder(twelve.data(), twelve.size());
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(nb_marked_vix_builder(full), 3u);
  free_vix_builder(full, 0);
}

// Puts a u32 at offset of a copy of the bytes.
std::string with_u32(std::string bytes, size_t offset, uint32_t v) {
  std::memcpy(bytes.data() + offset, &v, 4);
  return bytes;
}

TEST(VixBuilderFile, DamagedBuilderFilesAreRefused) {
  mvix_test::scratch dir;
  const collection docs(dir, 12, 3);
  ASSERT_TRUE(chunk_run(dir, "b", docs.list(dir, 0, 12), true));
  const std::string bytes = mvix_test::read_all(dir.path("b.bdr"));
  ASSERT_GT(bytes.size(), 100u);
  vizev_testing::recording_handler rec;
  {
    vix_builder* whole = read_vix_builder(bytes.data(), bytes.size());
    EXPECT_NE(whole, nullptr);
    free_vix_builder(whole, 0);
    EXPECT_EQ(rec.count(), 0u);
  }
  // A greatest term id far beyond the terms the file holds is no reason to
  // allocate for it before the dictionary is known: the file reads, and the
  // dictionary that does not know the id refuses it.
  {
    std::string far = bytes;
    const uint32_t most = MV_NONE - 1;
    std::memcpy(far.data() + 4, &most, 4);
    vix_builder* b = read_vix_builder(far.data(), far.size());
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->term_df.empty());
    EXPECT_EQ(spread_loaded_terms_vix_builder(b, 1000), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "alphabet mismatch with the index\n"));
    EXPECT_TRUE(b->term_df.empty());
    free_vix_builder(b, 0);
    rec.clear();
  }
  // Every truncation, and a byte too many.
  for (size_t size = 0; size < bytes.size(); ++size) {
    rec.clear();
    EXPECT_EQ(read_vix_builder(bytes.data(), size), nullptr) << size;
    EXPECT_TRUE(rec.saw(MV_ERROR, "the builder file is damaged\n")) << size;
  }
  const std::string longer = bytes + '\0';
  EXPECT_EQ(read_vix_builder(longer.data(), longer.size()), nullptr);
  // Header words out of their bounds: offsets 4 greatest term id + 1, 8 V,
  // 20 D, 24 T, 28 context level.
  uint32_t max_term = 0, V = 0;
  std::memcpy(&max_term, bytes.data() + 4, 4);
  std::memcpy(&V, bytes.data() + 8, 4);
  const struct {
    size_t offset;
    uint32_t value;
  } cases[] = {{4, 0},           {4, UINT32_MAX}, {8, 0},
               {8, V + 1},       {20, V + 1},     {24, max_term + 1},
               {24, UINT32_MAX}, {28, 5},         {28, 1}};
  for (const auto& c : cases) {
    rec.clear();
    const std::string damaged = with_u32(bytes, c.offset, c.value);
    EXPECT_EQ(read_vix_builder(damaged.data(), damaged.size()), nullptr)
        << c.offset << " " << c.value;
    EXPECT_TRUE(rec.saw(MV_ERROR, "the builder file is damaged\n"));
  }
  // A chunk file that no longer agrees with the builder is refused by the
  // term pass, and the files stay as they were.
  {
    std::FILE* f = std::fopen(dir.path("b.0.cnk").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("junk", f);
    std::fclose(f);
    rec.clear();
    EXPECT_FALSE(finish_run(dir, "b"));
    EXPECT_TRUE(rec.saw(MV_ERROR, "the chunk is not agree with the builder\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.path("b.idx")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("b.toc")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("b.alph")));
  }
  // A builder file that is there but damaged is refused rather than
  // started afresh.
  {
    dir.write("bad.bdr", bytes.substr(0, 40));
    rec.clear();
    vix_builder* b = make_builder(dir, "b", {{"-builder", dir.path("bad.bdr")}});
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "the builder file is damaged\n"));
  }
}

// A 69-byte file whose header announces a billion distinct terms: the count
// is held against the bytes that follow before anything is sized from it
// (it once took 4 GiB before the refusal).
TEST(VixBuilderFile, CountsBeyondTheBytesAreRefusedBeforeAllocating) {
  std::string bytes;
  auto word = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  word(1);           // format
  word(0x7FFFFFFF);  // greatest term id + 1
  word(0);           // vdocs
  word(0);           // contexts, 64 bits
  word(0);
  word(0);           // documents
  word(0x3FFFFFFF);  // distinct terms
  word(0);           // context level
  bytes.resize(69, '\0');
  vizev_testing::recording_handler rec;
  EXPECT_EQ(read_vix_builder(bytes.data(), bytes.size()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the builder file is damaged\n"));
}

TEST(VixBuilderFile, BuildersTheFileCannotHoldAreNotSaved) {
  mvix_test::scratch dir;
  const collection docs(dir, 5, 2);
  vizev_testing::recording_handler rec;
  // Numbered chunk files of an ordinary build.
  vix_builder* b = make_builder(dir, "seq", {{"-list", docs.list(dir, 0, 5)}});
  ASSERT_NE(b, nullptr);
  vix* h = build_vix_builder(b, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  free_vix(h, 0);
  EXPECT_EQ(vix_builder_save(b, dir.path("seq.bdr").c_str()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the builder's chunk files are not kept by offset\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.path("seq.bdr")));
  free_vix_builder(b, 0);
  // A chunk-only builder goes through build_chunks_vix_builder only.
  rec.clear();
  b = make_builder(dir, "co", {{"-list", docs.list(dir, 0, 5)}, {"-chunk_only", ""}});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(build_vix_builder(b, nullptr, nullptr), nullptr);
  EXPECT_EQ(rec.count(MV_ERROR), 1u);
  free_vix_builder(b, 0);
}

}  // namespace
