// Document sources: list, flatsite, socket and callback sources give the
// same index files as feeding the same documents to the builder directly;
// the edge cases of each reader.
#include "mvix/vix/vix_sources.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/tests/loopback_feed.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/source_builder_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvstd/base.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"

namespace {

struct files {
  std::string toc, alph, idx;
  bool operator==(const files& o) const { return toc == o.toc && alph == o.alph && idx == o.idx; }
};

vix_builder* new_builder(const mvix_test::scratch& dir, const std::string& name) {
  return mvix_test::source_test_builder(dir, name, "std:body:body\n",
                                        {{"-ccd", "0"}, {"-ext", "txt txt"}});
}

files finish(vix_builder* b, const mvix_test::scratch& dir, const std::string& name) {
  vix* h = finish_vix_builder(b);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(write_idx_vix(dir.path(name).c_str(), h), 1);
  free_vix(h, 0);
  free_vix_builder(b, 0);
  return {mvix_test::read_all(dir.path(name + ".toc")),
          mvix_test::read_all(dir.path(name + ".alph")),
          mvix_test::read_all(dir.path(name + ".idx"))};
}

// The documents of the source, each taken in through the intake of its
// type (plain text: its words are the body).
files build_with(const mvix_test::scratch& dir, const std::string& name,
                 vix_source* (*make)(vix_builder*, const void*), const void* argument,
                 int64_t want_docs) {
  vix_builder* b = new_builder(dir, name);
  EXPECT_NE(b, nullptr);
  vix_source* s = make(b, argument);
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(build_typed_from_source_vix(b, s, nullptr), want_docs) << name;
  free_source_vix(s);
  return finish(b, dir, name);
}

// The words of the text as the tokenizer cuts them.
std::vector<std::string> words_of(const std::string& text, tokenizer_o* tokenizer) {
  std::vector<std::string> out;
  token* t = new_token_tokenizer_o(tokenizer);
  for (int more = first_token_tokenizer_o(tokenizer, t, text.c_str()); more;
       more = next_token_tokenizer_o(tokenizer, t, text.c_str()))
    if (!t->is_virtual && t->char_end >= t->char_start && t->char_end < text.size())
      out.push_back(text.substr(t->char_start, t->char_end - t->char_start + 1));
  free_token_tokenizer_o(tokenizer, t, 0);
  return out;
}

// The reference: each document fed as a vix_doc whose body holds the words
// of its text at positions 0, 1, ... in one context.
files build_direct(const mvix_test::scratch& dir, const std::string& name,
                   const std::vector<vix_source_doc>& docs) {
  vix_builder* b = new_builder(dir, name);
  EXPECT_NE(b, nullptr);
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  for (const vix_source_doc& d : docs) {
    reset_vix_doc(doc);
    set_id_vix_doc(doc, d.url.c_str());
    uint32_t position = 0;
    for (const std::string& w : words_of(d.text, b->tokenizer))
      EXPECT_EQ(add_entry_vix_doc(doc, "body", w.c_str(), position++, 0, 1, 0), 1);
    EXPECT_EQ(index_doc_vix_builder(b, doc, nullptr), 1);
  }
  free_vix_doc(doc, 0);
  return finish(b, dir, name);
}

std::vector<vix_source_doc> sample_docs(const mvix_test::scratch& dir) {
  const char* texts[] = {"Alpha beta gamma.\nDelta alpha.\n", "one two\nthree\n\nfour five six\n",
                         "Gamma gamma\n", "beta\nalpha beta\n"};
  std::vector<vix_source_doc> docs;
  for (int i = 0; i < 4; ++i)
    docs.push_back({dir.path("doc" + std::to_string(i) + ".txt"), "txt", texts[i]});
  return docs;
}

using mvix_test::feed_client;

TEST(VixSources, EverySourceGivesTheIndexOfDirectFeeding) {
  mvix_test::scratch dir;
  const auto docs = sample_docs(dir);
  const files want = build_direct(dir, "direct", docs);
  ASSERT_FALSE(want.toc.empty());
  // List: other extensions and unreadable files are passed over.
  std::string list;
  for (const vix_source_doc& d : docs) {
    dir.write(d.url.substr(dir.dir().size() + 1), d.text);
    list += d.url + "\n" + dir.path("skip.xyz") + "\n" + dir.path("missing.txt") + "\n";
  }
  dir.write("skip.xyz", "not this");
  const std::string list_file = dir.write("list", list);
  EXPECT_TRUE(build_with(
                  dir, "list",
                  [](vix_builder* b, const void* path) {
                    return new_typed_list_source_vix(static_cast<const char*>(path),
                                                     get_coll_context_vix_builder(b), {});
                  },
                  list_file.c_str(), 4) == want);
  // Flatsite: dates and lengths dropped, text outside documents ignored.
  std::string flat = "ignored line\n";
  for (const vix_source_doc& d : docs)
    flat += "<DOC>\n<URL>" + d.url + "</URL>\nDB_DOC_DATE=20200101\nDB_DOC_LEN=7\n" + d.text +
            "</DOC>\nbetween\n";
  const std::string flat_file = dir.write("flat", flat);
  // The flatsite text ends every line with "\n": the sample texts do too,
  // so the documents are the same.
  EXPECT_TRUE(build_with(
                  dir, "flat",
                  [](vix_builder*, const void* path) {
                    return new_flatsite_source_vix(static_cast<const char*>(path), {});
                  },
                  flat_file.c_str(), 4) == want);
  // Callback.
  struct cursor {
    const std::vector<vix_source_doc>* docs;
    size_t next;
  } c{&docs, 0};
  EXPECT_TRUE(build_with(
                  dir, "callback",
                  [](vix_builder*, const void* k) {
                    return new_callback_source_vix(
                        [](vix_source_doc& d, void* user) {
                          auto* at = static_cast<cursor*>(user);
                          if (at->next == at->docs->size()) return 0;
                          d = (*at->docs)[at->next++];
                          return 1;
                        },
                        const_cast<void*>(k));
                  },
                  &c, 4) == want);
  // Socket: the second connection is cut in the middle of a document and a
  // third announces a length above the cap; both lose only that document.
  vix_socket_options o;
  o.max_length = 1000;
  o.read_timeout_ms = 2000;
  vix_source* s = new_socket_source_vix(o);
  ASSERT_NE(s, nullptr);
  const uint16_t port = socket_source_port_vix(s);
  std::thread client([&] {
    {
      feed_client a(port);
      a.send_bytes(std::string(1, '\0') + feed_client::document(docs[0]) +
                   feed_client::document(docs[1]));
    }
    {
      feed_client b(port);
      b.send_bytes(std::string(1, '\0') + feed_client::document(docs[2]));
      b.send_bytes(feed_client::document({"cut", "", "some text"}).substr(0, 9));
    }
    {
      feed_client big(port);
      big.send_bytes(std::string(1, '\0') + std::string(1, '\0') +
                     feed_client::length(0xFFFFFFF0u));
    }
    feed_client d(port);
    d.send_bytes(std::string(1, '\0') + feed_client::document(docs[3]) + std::string(1, '\1'));
  });
  const files got = build_with(
      dir, "socket",
      [](vix_builder*, const void* source) {
        return static_cast<vix_source*>(const_cast<void*>(source));
      },
      s, 4);
  client.join();
  EXPECT_TRUE(got == want);
}

TEST(VixSources, SocketEndsAndListensOnLoopback) {
  vix_socket_options o;
  o.read_timeout_ms = 2000;
  vix_source* s = new_socket_source_vix(o);
  ASSERT_NE(s, nullptr);
  // A stop byte right after connecting ends the source.
  std::thread client([port = socket_source_port_vix(s)] { feed_client(port).send_bytes("\1"); });
  vix_source_doc d;
  EXPECT_EQ(next_source_document_vix(s, d), 0);
  client.join();
  free_source_vix(s);
  // No connection within the time-out: "can't accept".
  vizev_testing::recording_handler rec;
  o.connect_timeout_ms = 100;
  s = new_socket_source_vix(o);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(next_source_document_vix(s, d), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't accept\n"));
  free_source_vix(s);
  // A port that is taken cannot be listened on.
  s = new_socket_source_vix(o);
  ASSERT_NE(s, nullptr);
  o.port = socket_source_port_vix(s);
  EXPECT_EQ(new_socket_source_vix(o), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't open the port\n"));
  free_source_vix(s);
}

TEST(VixSources, FlatsiteAndListEdges) {
  mvix_test::scratch dir;
  const std::string flat =
      dir.write("flat",
                "<DOC>\n<URL>u1</URL>\nMV_CRAWLER_DATE=1\nhello\n</DOC>\n<DOC>\n<TYPE>html</TYPE>\n"
                "</DOC>\n<DOC>\n<URL>u3</URL>\n<TYPE>xml</TYPE>\nbody\n</DOC>\n");
  vix_flatsite_markers m;
  m.default_type = "xml";
  vix_source* s = new_flatsite_source_vix(flat.c_str(), m);
  vix_source_doc d;
  ASSERT_EQ(next_source_document_vix(s, d), 1);
  EXPECT_EQ(d.url, "u1");
  EXPECT_EQ(d.type, "xml");  // no type line: the default
  EXPECT_EQ(d.text, "hello\n");
  ASSERT_EQ(next_source_document_vix(s, d), 1);  // the empty document is passed over
  EXPECT_EQ(d.url, "u3");
  EXPECT_EQ(next_source_document_vix(s, d), 0);
  free_source_vix(s);
  m.keep_markers = true;
  s = new_flatsite_source_vix(flat.c_str(), m);
  ASSERT_EQ(next_source_document_vix(s, d), 1);
  EXPECT_EQ(d.text, "<URL>u1</URL>\nMV_CRAWLER_DATE=1\nhello\n");
  free_source_vix(s);
  // A list whose lines all have unregistered extensions gives nothing.
  dir.write("a.doc", "x");
  const std::string list = dir.write("list", dir.path("a.doc") + "\n");
  vix_builder* b = new_builder(dir, "edges");
  ASSERT_NE(b, nullptr);
  s = new_typed_list_source_vix(list.c_str(), get_coll_context_vix_builder(b), {});
  EXPECT_EQ(next_source_document_vix(s, d), 0);
  free_source_vix(s);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(
      new_typed_list_source_vix(dir.path("none").c_str(), get_coll_context_vix_builder(b), {}),
      nullptr);
  free_vix_builder(b, 0);
  EXPECT_EQ(new_flatsite_source_vix(dir.path("none").c_str(), m), nullptr);
}

// A list or flatsite file whose read fails (a folder opens but does not
// read) ends its source on a raise, and a build over it fails instead of
// ending early with the documents read so far.
TEST(VixSources, FailedReadsOfTheFileFailTheBuild) {
  mvix_test::scratch dir;
  const std::string folder = dir.path("folder");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  vix_builder* b = new_builder(dir, "unread");
  ASSERT_NE(b, nullptr);
  struct row {
    const char* what;
    vix_source* source;
  };
  const row rows[] = {
      {"list", new_typed_list_source_vix(folder.c_str(), get_coll_context_vix_builder(b), {})},
      {"flatsite", new_flatsite_source_vix(folder.c_str(), vix_flatsite_markers{})},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_NE(r.source, nullptr);
    vizev_testing::recording_handler rec;
    vix_source_doc d;
    EXPECT_EQ(next_source_document_vix(r.source, d), 0);
    EXPECT_EQ(source_failed_vix(r.source), 1);
    EXPECT_TRUE(rec.saw(MV_ERROR, std::string("can't read ") + r.what + " file " + folder + "\n"));
    free_source_vix(r.source);
  }
  vix_source* s = new_typed_list_source_vix(folder.c_str(), get_coll_context_vix_builder(b), {});
  ASSERT_NE(s, nullptr);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build_typed_from_source_vix(b, s, nullptr), -1);
  free_source_vix(s);
  free_vix_builder(b, 0);
}

}  // namespace
