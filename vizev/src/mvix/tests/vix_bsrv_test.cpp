// The builder server over loopback: the life of an index prefix (first
// ADD_DOCS installs, later ones stay in the work and aux sets, UNION folds
// them, DEL_DOCS removes), protocol errors that change nothing, prefixes
// kept under the root, DEL_INDEX, the command file runner, a reader and a
// query server that keep answering while the server installs new sets, and
// commands on one prefix waiting for each other.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/program_run.h"
#include "mvix/tests/qserver_client.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvix/tool/vix_builder_server.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_builder_server_lock.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_serialized.h"
#include "mvskt/skt.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "testing/recording_handler.h"

namespace {

namespace fs = std::filesystem;

struct doc {
  std::string url, text;
};

struct command_own {
  vix_builder_command* c = vix_builder_command_new();
  ~command_own() { free_vix_builder_command(c); }
};

void fill(vix_builder_command* c, int32_t kind, const std::string& prefix,
          const std::vector<doc>& docs = {}) {
  c->kind = kind;
  copy_d_string(c->prefix, prefix.c_str());
  c->nb_docs = static_cast<int32_t>(docs.size());
  for (uint32_t i = 0; i < docs.size(); ++i) {
    set_d_strings(c->urls, i, docs[i].url.c_str());
    set_d_strings(c->types, i, "txt");
    set_d_strings(c->texts, i, docs[i].text.c_str());
  }
}

// The identifiers of the documents of the index at prefix; empty when it
// does not open.
std::multiset<std::string> urls_of(const std::string& prefix) {
  std::multiset<std::string> out;
  vix* h = load_vix_prefix(prefix.c_str(), 0);
  if (h == nullptr) return out;
  for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) out.insert(get_doc_url_vix(h, d));
  free_vix(h, 0);
  return out;
}

// The documents of the builder saved at prefix.bdr that it does not mark
// deleted; empty when it does not load.
std::multiset<std::string> builder_urls(const std::string& prefix) {
  std::multiset<std::string> out;
  vix_builder* b = vix_builder_load((prefix + ".bdr").c_str());
  if (b == nullptr) return out;
  for (uint32_t d = 0; d < b->docs->nb_docs; ++d)
    if (!is_marked_vix_builder(b, d)) out.insert(b->docs->urls.c_str() + b->docs->url_offsets[d]);
  free_vix_builder(b, 0);
  return out;
}

// What a reader of the live index P sees: the documents of every part that
// no patch or mark hides.
std::multiset<std::string> live_urls(const std::string& p) {
  std::multiset<std::string> out;
  vix* h = open_live_prefix_vix(p.c_str());
  if (h == nullptr) return out;
  std::vector<vix*> parts = h->parts;
  if (parts.empty()) parts.push_back(h);
  for (vix* part : parts)
    for (uint32_t d = 0; d < get_nb_docs_vix(part); ++d)
      if (d >= part->patch_deleted.size() || part->patch_deleted[d] == 0)
        out.insert(get_doc_url_vix(part, d));
  free_vix(h, 0);
  return out;
}

// A ranked search for words in the body, listing up to 100 documents.
std::string body_query(const std::string& words) {
  return "FSEARCH FROM=0 TO=99 FROMDATE=0 TODATE=99999999 SORT=0 BLNDISP=0 TYPE=\"body\" QUERY=\"" +
         words + "\" ENDTYPE ENDRQ";
}

// The urls of the documents a request run on the live index of p lists.
std::multiset<std::string> found_by(const std::string& p, const std::string& request) {
  std::multiset<std::string> out;
  vix* h = open_live_prefix_vix(p.c_str());
  if (h == nullptr) return out;
  vix_protocol* protocol = new_vix_request_protocol();
  vix_search_context* context = new_vix_search_context();
  vix_client_answer* answer = new_vix_client_answer();
  const uint32_t n = run_request_vix_protocol(answer, nullptr, request.c_str(), protocol, nullptr,
                                              nullptr, h, context, 0);
  for (uint32_t i = 0; i < n; ++i) {
    std::string url;
    if (get_key_answer_doc(answer, i, "url", &url)) out.insert(url);
  }
  free_vix_client_answer(answer);
  free_vix_search_context(context, 0);
  free_vix_protocol(protocol, 0);
  free_vix(h, 0);
  return out;
}

// Every file of a folder tree with its content.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[e.path().string()] = e.is_regular_file() ? mvix_test::read_all(e.path().string()) : "/";
  return out;
}

bool has_part(const std::string& dir, const std::string& part) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(part) != std::string::npos) return true;
  return false;
}

std::vector<doc> docs(const std::string& stem, int from, int count) {
  std::vector<doc> out;
  for (int i = from; i < from + count; ++i)
    out.push_back({stem + std::to_string(i),
                   "alpha beta word" + std::to_string(i) + "\nsecond line " + stem + "\n"});
  return out;
}

// A server on an ephemeral loopback port, run on its own thread and stopped
// by a STOP command at the end.
class server_fixture {
 public:
  explicit server_fixture(vix_builder_server_config config) {
    config.port = 0;
    config.timeout_us = 800000;
    server_ = new_vix_builder_server(config);
    if (server_ != nullptr) thread_ = std::thread([this] { run_vix_builder_server(server_); });
  }
  ~server_fixture() {
    if (server_ == nullptr) return;
    command_own stop;
    fill(stop.c, VIX_BUILDER_COMMAND_STOP, "");
    EXPECT_EQ(send(stop.c), "OK");
    thread_.join();
    free_vix_builder_server(server_);
  }
  bool ok() const { return server_ != nullptr; }
  std::string send(const vix_builder_command* c) const {
    d_string* reply = new_d_string(64);
    send_vix_builder_command("127.0.0.1", vix_builder_server_port(server_), c, 30000000, reply);
    std::string out(get_d_string(reply), length_d_string(reply));
    free_d_string(reply);
    return out;
  }
  // Sends raw bytes (then closes the sending side unless keep_open) and
  // returns the reply.
  std::string send_raw(const std::string& bytes, bool keep_open = false) const {
    int s = open_socket("127.0.0.1", vix_builder_server_port(server_));
    if (s < 0) return "no connection";
    write_socket(s, bytes.data(), bytes.size());
    if (!keep_open) shutdown_socket(s, 1);
    std::string out;
    char buffer[64];
    for (;;) {
      const int64_t n = read_block_timed_socket(buffer, sizeof buffer, s, 10000000);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    close_socket(s);
    return out;
  }

 private:
  vix_builder_server* server_ = nullptr;
  std::thread thread_;
};

vix_builder_server_config config_in(const mvix_test::scratch& dir) {
  vix_builder_server_config c;
  c.root = dir.path("root");
  fs::create_directories(c.root);
  const std::string fields = dir.write("fields.config", "std:title:title\nstd:body:body\n");
  c.builder_options = {{"-fields", fields}, {"-ext", "txt txt"}, {"-ctx", "1"},
                       {"-ccd", "1"},       {"-max_info", "0"},  {"-log_level", "1"}};
  return c;
}

TEST(VixBuilderServer, LifeOfAnIndexPrefix) {
  mvix_test::scratch dir;
  const vix_builder_server_config config = config_in(dir);
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  const std::string p = config.root + "/news/main";
  command_own c;

  // First ADD_DOCS: installed at once with the images a query server maps,
  // no work or aux file left.
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "news/main", docs("a", 0, 3));
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_EQ(urls_of(p), (std::multiset<std::string>{"a0", "a1", "a2"}));
  EXPECT_FALSE(has_part(config.root, ".work"));
  EXPECT_FALSE(has_part(config.root, ".aux"));
  EXPECT_EQ(fs::status(config.root + "/news").permissions() & fs::perms::all, fs::perms::owner_all);
  for (const char* s : {".sidx", ".salph", ".tkzo"}) EXPECT_TRUE(fs::is_regular_file(p + s)) << s;

  // Below the limit: the documents wait in the saved work builder and its
  // published copy; the main index is untouched and a live open finds
  // them beside the main documents, by their words too.
  const std::string main_idx = mvix_test::read_all(p + ".idx");
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "news/main", docs("b", 0, 2));
  ASSERT_EQ(server.send(c.c), "OK");
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "news/main", docs("c", 0, 1));
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_EQ(mvix_test::read_all(p + ".idx"), main_idx);
  for (const char* s : {".work.bdr", ".work.alph", ".work.0.cnk", ".aux.bdr", ".aux.alph"})
    EXPECT_TRUE(fs::is_regular_file(p + s)) << s;
  EXPECT_FALSE(fs::exists(p + ".work.idx"));
  EXPECT_EQ(builder_urls(p + ".work"), (std::multiset<std::string>{"b0", "b1", "c0"}));
  EXPECT_EQ(builder_urls(p + ".aux"), (std::multiset<std::string>{"b0", "b1", "c0"}));
  EXPECT_EQ(live_urls(p), (std::multiset<std::string>{"a0", "a1", "a2", "b0", "b1", "c0"}));
  EXPECT_EQ(found_by(p, body_query("word1")), (std::multiset<std::string>{"a1", "b1"}));
  EXPECT_EQ(found_by(p, body_query("c")), (std::multiset<std::string>{"c0"}));

  // DEL_DOCS of a document in the work set and one in the main index: the
  // work builder marks it (a reader no longer sees it), the main one waits
  // in the patch.
  fill(c.c, VIX_BUILDER_COMMAND_DEL_DOCS, "news/main", {{"b1", ""}, {"a1", ""}});
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_EQ(builder_urls(p + ".aux"), (std::multiset<std::string>{"b0", "c0"}));
  EXPECT_EQ(live_urls(p), (std::multiset<std::string>{"a0", "a2", "b0", "c0"}));
  EXPECT_EQ(found_by(p, body_query("word1")), std::multiset<std::string>{});
  EXPECT_TRUE(fs::is_regular_file(p + ".pch"));
  EXPECT_EQ(urls_of(p).size(), 3u);

  // UNION folds everything in and leaves no work, aux or patch file.
  fill(c.c, VIX_BUILDER_COMMAND_UNION, "news/main");
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_EQ(urls_of(p), (std::multiset<std::string>{"a0", "a2", "b0", "c0"}));
  EXPECT_FALSE(has_part(config.root, ".work"));
  EXPECT_FALSE(has_part(config.root, ".aux"));
  EXPECT_FALSE(fs::exists(p + ".pch"));
  for (const char* part : {".wfin", ".cnk", ".union", ".base", ".pch", ".del", ".log", ".bdr"})
    EXPECT_FALSE(has_part(config.root, part)) << part;
  // The images are those of the new main index: a level-2 open over them
  // sees its documents.
  vix_alph* image = load_mmap_vix_alph((p + ".salph").c_str());
  ASSERT_NE(image, nullptr);
  vix* mapped = load_vix_prefix_with_dict(p.c_str(), 2, image);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(get_nb_docs_vix(mapped), 4u);
  free_vix(mapped, 0);
  release_vix_alph(image, 0);

  // UNION with nothing pending changes nothing.
  const auto before = snapshot(config.root);
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_EQ(snapshot(config.root), before);

  // UPDATE_DOCS replaces a document of the main index.
  fill(c.c, VIX_BUILDER_COMMAND_UPDATE_DOCS, "news/main", {{"a0", "replaced text"}});
  ASSERT_EQ(server.send(c.c), "OK");
  fill(c.c, VIX_BUILDER_COMMAND_UNION, "news/main");
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_EQ(urls_of(p), (std::multiset<std::string>{"a2", "b0", "c0", "a0"}));

  // DEL_DOCS on a prefix with no index writes no patch.
  fill(c.c, VIX_BUILDER_COMMAND_DEL_DOCS, "other", {{"x", ""}});
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_FALSE(fs::exists(config.root + "/other.pch"));

  // DEL_INDEX removes the family; the lock files stay.
  fill(c.c, VIX_BUILDER_COMMAND_DEL_INDEX, "news/main");
  ASSERT_EQ(server.send(c.c), "OK");
  for (const char* s : {".idx", ".alph", ".toc", ".ccd", ".pch"})
    EXPECT_FALSE(fs::exists(p + s)) << s;
  EXPECT_TRUE(fs::is_directory(config.root + "/news"));
}

// DEL_DOCS_BY_QUERY runs its query on the live index (main and aux set)
// and deletes the documents it lists, wherever they are; a query that
// finds nothing changes nothing, one that does not parse fails. A
// document of the work builder replaced by UPDATE_DOCS keeps its new text
// through the union.
TEST(VixBuilderServer, DeleteByQueryAndUpdateInTheWorkSet) {
  mvix_test::scratch dir;
  const vix_builder_server_config config = config_in(dir);
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  const std::string p = config.root + "/q";
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "q", docs("a", 0, 3));
  ASSERT_EQ(server.send(c.c), "OK");
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "q", docs("b", 0, 3));
  ASSERT_EQ(server.send(c.c), "OK");

  const struct {
    const char* query;
    const char* reply;
    std::multiset<std::string> left;
  } rows[] = {
      // Nothing found: OK, nothing changes.
      {"nowhere", "OK", {"a0", "a1", "a2", "b0", "b1", "b2"}},
      // word1 is in a1 (main, into the patch) and b1 (work, marked).
      {"word1", "OK", {"a0", "a2", "b0", "b2"}},
      // "b" is the second line of every b document.
      {"b", "OK", {"a0", "a2"}},
  };
  for (const auto& row : rows) {
    const auto before = snapshot(config.root);
    fill(c.c, VIX_BUILDER_COMMAND_DEL_DOCS_BY_QUERY, "q");
    copy_d_string(c.c->query, body_query(row.query).c_str());
    EXPECT_EQ(server.send(c.c), row.reply) << row.query;
    EXPECT_EQ(live_urls(p), row.left) << row.query;
    if (row.left.size() == 6) {
      EXPECT_EQ(snapshot(config.root), before);
    }
  }
  fill(c.c, VIX_BUILDER_COMMAND_DEL_DOCS_BY_QUERY, "q");
  copy_d_string(c.c->query, "FSEARCH QUERY=\"alpha\"");  // no ENDRQ: does not parse
  EXPECT_EQ(server.send(c.c), "ERROR in do the command");
  EXPECT_EQ(live_urls(p), (std::multiset<std::string>{"a0", "a2"}));

  // A document added and replaced before any union: the old one is
  // marked, the new one counts.
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "q", {{"n", "first version"}});
  ASSERT_EQ(server.send(c.c), "OK");
  fill(c.c, VIX_BUILDER_COMMAND_UPDATE_DOCS, "q", {{"n", "later version"}});
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_EQ(found_by(p, body_query("first")), std::multiset<std::string>{});
  EXPECT_EQ(found_by(p, body_query("later")), (std::multiset<std::string>{"n"}));
  fill(c.c, VIX_BUILDER_COMMAND_UNION, "q");
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_EQ(urls_of(p), (std::multiset<std::string>{"a0", "a2", "n"}));
  EXPECT_EQ(found_by(p, body_query("first")), std::multiset<std::string>{});
  EXPECT_EQ(found_by(p, body_query("version")), (std::multiset<std::string>{"n"}));
}

// The documents of an ADD_DOCS are taken in through the intake of their
// DOC_TYPE: XML elements go to their fields, plain text to the body; a type
// with no entry is passed over. Document data selects only among the
// configured types: nothing it holds is run.
TEST(VixBuilderServer, AddedDocumentsAreTakenInByTheirType) {
  mvix_test::scratch dir;
  vix_builder_server_config config = config_in(dir);
  config.builder_options.emplace_back("-ext", "txt txt xml xml");
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  const std::string marker = dir.path("ran");
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "typed/ix",
       {{"x", "<d><title>Big title</title><body>xml body words</body></d>"},
        {"t", "plain text words"},
        {"u", "touch " + marker},
        {"v", "<d><body>not taken</body></d>"}});
  set_d_strings(c.c->types, 0, "xml");
  set_d_strings(c.c->types, 2, ("$(touch " + marker + ")").c_str());
  set_d_strings(c.c->types, 3, "unknown");
  ASSERT_EQ(server.send(c.c), "OK");
  const std::string p = config.root + "/typed/ix";
  EXPECT_EQ(urls_of(p), (std::multiset<std::string>{"t", "x"}));
  EXPECT_FALSE(fs::exists(marker));
  vix* h = load_vix_prefix(p.c_str(), 0);
  ASSERT_NE(h, nullptr);
  // x: title (field 0) and body (field 1); t: body only.
  EXPECT_EQ(h->docs->field_of_vdoc, (std::vector<uint32_t>{0, 1, 1}));
  free_vix(h, 0);
}

TEST(VixBuilderServer, LimitForcesUnionAndCleanupRemovesOnlyTheFolder) {
  mvix_test::scratch dir;
  vix_builder_server_config config = config_in(dir);
  config.max_vdocs = 4;  // one vdoc per document (body only)
  config.cleanup_index_dirs = 1;
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  const std::string p = config.root + "/d/x";
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "d/x", docs("a", 0, 1));
  ASSERT_EQ(server.send(c.c), "OK");
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "d/x", docs("b", 0, 3));
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_TRUE(fs::exists(p + ".work.bdr"));  // 3 vdocs: below the limit
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "d/x", docs("c", 0, 1));
  ASSERT_EQ(server.send(c.c), "OK");  // 4 vdocs: folded at once
  EXPECT_FALSE(has_part(config.root, ".work"));
  EXPECT_EQ(urls_of(p).size(), 5u);

  dir.write("root/keep.txt", "k");
  fill(c.c, VIX_BUILDER_COMMAND_DEL_INDEX, "d/x");
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_FALSE(fs::exists(config.root + "/d"));
  EXPECT_TRUE(fs::exists(config.root + "/keep.txt"));
  // A prefix without a folder never takes the root with it.
  fill(c.c, VIX_BUILDER_COMMAND_DEL_INDEX, "top");
  ASSERT_EQ(server.send(c.c), "OK");
  EXPECT_TRUE(fs::exists(config.root + "/keep.txt"));
}

TEST(VixBuilderServer, ProtocolErrorsAndForeignPrefixesChangeNothing) {
  mvix_test::scratch dir;
  const vix_builder_server_config config = config_in(dir);
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "ix", docs("a", 0, 2));
  ASSERT_EQ(server.send(c.c), "OK");
  const auto before = snapshot(dir.dir());

  const struct {
    const char* name;
    std::string bytes;
    bool keep_open;
  } protocol_errors[] = {
      {"key order",
       "COMMAND=ADD_DOCS\nNB_DOCS=1\nINDEX_PREFIX=ix\nDOC_URL=u\nDOC_TYPE=txt\nDOC_LEN=5\nhello\n"
       "END_COMMAND\n",
       false},
      {"short body",
       "COMMAND=ADD_DOCS\nINDEX_PREFIX=ix\nNB_DOCS=1\nDOC_URL=u\nDOC_TYPE=txt\nDOC_LEN=50\nhello",
       false},
      {"no END_COMMAND",
       "COMMAND=ADD_DOCS\nINDEX_PREFIX=ix\nNB_DOCS=1\nDOC_URL=u\nDOC_TYPE=txt\nDOC_LEN=5\nhello\n",
       false},
      {"time-out", "COMMAND=UNION\nINDEX_PREFIX=ix\n", true},
      {"unknown command", "COMMAND=DROP\nINDEX_PREFIX=ix\nEND_COMMAND\n", false},
      {"DOC_LEN wraps",
       "COMMAND=ADD_DOCS\nINDEX_PREFIX=ix\nNB_DOCS=1\nDOC_URL=u\nDOC_TYPE=txt\nDOC_LEN="
       "4294967295\nhello\n",
       false},
  };
  for (const auto& e : protocol_errors)
    EXPECT_EQ(server.send_raw(e.bytes, e.keep_open), "ERROR in protocol") << e.name;

  for (const char* prefix : {"../ix", "/tmp/ix", "a/../../ix", "", "a//b", "./ix", "a\\b"}) {
    fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, prefix, docs("z", 0, 1));
    EXPECT_EQ(server.send(c.c), "ERROR in do the command") << prefix;
    fill(c.c, VIX_BUILDER_COMMAND_DEL_INDEX, prefix);
    EXPECT_EQ(server.send(c.c), "ERROR in do the command") << prefix;
  }
  fill(c.c, VIX_BUILDER_COMMAND_DEL_DOCS_BY_QUERY, "ix");
  copy_d_string(c.c->query, "FSEARCH QUERY=\"alpha\"");
  EXPECT_EQ(server.send(c.c), "ERROR in do the command");
  EXPECT_EQ(snapshot(dir.dir()), before);
}

// A failure inside a command answers the failure and leaves the files as
// they were: here the lock pair cannot be taken while a reader holds the
// query-server lock.
TEST(VixBuilderServer, LockThatCannotBeTakenFailsTheCommand) {
  mvix_test::scratch dir;
  vix_builder_server_config config = config_in(dir);
  config.lock_attempts = 2;
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "ix", docs("a", 0, 2));
  ASSERT_EQ(server.send(c.c), "OK");
  const std::string p = config.root + "/ix";
  const int reader = lock_query_server_vix(p.c_str(), 10);
  ASSERT_GE(reader, 0);
  const auto before = snapshot(config.root);
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "ix", docs("b", 0, 1));
  EXPECT_EQ(server.send(c.c), "ERROR in do the command");
  EXPECT_EQ(snapshot(config.root), before);
  unlock_vix_builder_server_lock(reader);
}

TEST(VixBuilderServer, CommandFileRunner) {
  mvix_test::scratch dir;
  const vix_builder_server_config config = config_in(dir);
  std::string text;
  for (int32_t kind :
       {VIX_BUILDER_COMMAND_ADD_DOCS, VIX_BUILDER_COMMAND_ADD_DOCS, VIX_BUILDER_COMMAND_UNION,
        VIX_BUILDER_COMMAND_STOP, VIX_BUILDER_COMMAND_UNION}) {
    command_own c;
    fill(c.c, kind, "f/ix",
         kind == VIX_BUILDER_COMMAND_ADD_DOCS ? docs(text.empty() ? "a" : "b", 0, 2)
                                              : std::vector<doc>{});
    d_string* t = new_d_string(64);
    ASSERT_EQ(write_vix_builder_command(t, c.c), 1);
    text.append(get_d_string(t), length_d_string(t));
    free_d_string(t);
  }
  FILE* in = std::fopen(dir.write("commands.txt", text).c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char out[256] = {};
  FILE* o = fmemopen(out, sizeof out - 1, "w");
  EXPECT_EQ(run_vix_builder_commands_from_file(config, in, o), 1);
  std::fclose(o);
  std::fclose(in);
  EXPECT_STREQ(out, "OKOKOKOK");
  EXPECT_EQ(urls_of(config.root + "/f/ix").size(), 4u);

  // A bad command ends the run with the protocol error.
  FILE* bad = std::fopen(dir.write("bad.txt", "COMMAND=UNION\nEND_COMMAND\n").c_str(), "rb");
  char out2[64] = {};
  o = fmemopen(out2, sizeof out2 - 1, "w");
  EXPECT_EQ(run_vix_builder_commands_from_file(config, bad, o), 0);
  std::fclose(o);
  std::fclose(bad);
  EXPECT_STREQ(out2, "ERROR in protocol");
}

// A reader that opens the index under its shared lock and reads every
// mapped byte in a loop, while the server installs new sets, sees either
// the old or the new index, never a torn or truncated one.
TEST(VixBuilderServer, ReaderSeesWholeSetsWhileTheServerInstalls) {
  mvix_test::scratch dir;
  const vix_builder_server_config config = config_in(dir);
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "live", docs("a", 0, 20));
  ASSERT_EQ(server.send(c.c), "OK");
  const std::string p = config.root + "/live";

  std::atomic<bool> done{false};
  std::atomic<int> opens{0}, bad{0};
  std::thread reader([&] {
    while (!done) {
      const int lock = lock_query_server_vix(p.c_str(), 100);
      if (lock < 0) {
        ++bad;
        continue;
      }
      vix* h = load_vix_prefix(p.c_str(), 0);
      unlock_vix_builder_server_lock(lock);
      if (h == nullptr) {
        ++bad;
        continue;
      }
      uint64_t sum = 0;
      for (uint64_t i = 0; i < h->toc_size; ++i) sum += h->toc[i];
      if (!verify_term_table_vix(h, h->toc_size) || sum == 0) ++bad;
      const uint32_t n = get_nb_docs_vix(h);
      if (n % 20 != 0) ++bad;
      free_vix(h, 0);
      ++opens;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int round = 1; round <= 2; ++round) {
    fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "live", docs("r" + std::to_string(round), 0, 20));
    EXPECT_EQ(server.send(c.c), "OK");
    fill(c.c, VIX_BUILDER_COMMAND_UNION, "live");
    EXPECT_EQ(server.send(c.c), "OK");
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_GT(opens, 0);
  EXPECT_EQ(urls_of(p).size(), 60u);
}

// Commands on one prefix wait for each other: a command waits while
// another holds the prefix's folder lock, and two ADD_DOCS sent at once both
// land.
TEST(VixBuilderServer, SecondCommandOnOnePrefixWaitsForTheFirst) {
  mvix_test::scratch dir;
  const vix_builder_server_config config = config_in(dir);
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  const std::string p = config.root + "/one";
  const int held = command_lock_vix_builder_server_lock((p + ".lock").c_str(), 1, nullptr);
  ASSERT_GE(held, 0);
  std::atomic<bool> replied{false};
  std::string reply;
  std::thread second([&] {
    command_own c;
    fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "one", docs("w", 0, 5));
    reply = server.send(c.c);
    replied = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(replied);
  EXPECT_FALSE(fs::exists(p + ".idx"));
  command_unlock_vix_builder_server_lock(held);
  second.join();
  EXPECT_EQ(reply, "OK");
  EXPECT_EQ(urls_of(p).size(), 5u);

  std::vector<std::string> replies(2);
  std::vector<std::thread> both;
  for (int k = 0; k < 2; ++k)
    both.emplace_back([&, k] {
      command_own c;
      fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "one", docs("k" + std::to_string(k), 0, 10));
      replies[static_cast<size_t>(k)] = server.send(c.c);
    });
  for (std::thread& t : both) t.join();
  EXPECT_EQ(replies, (std::vector<std::string>{"OK", "OK"}));
  command_own u;
  fill(u.c, VIX_BUILDER_COMMAND_UNION, "one");
  EXPECT_EQ(server.send(u.c), "OK");
  EXPECT_EQ(urls_of(p).size(), 25u);
}

// While the builder installs new sets, two query servers answer without
// pause: one holds the index it opened at start (it keeps the old files),
// the other opens the live sets for every request; each answer is whole and
// counts the documents of an old or a new set, never a torn one.
TEST(VixBuilderServer, QueryServersAnswerWhileTheServerInstalls) {
  mvix_test::scratch dir;
  const vix_builder_server_config config = config_in(dir);
  server_fixture builder(config);
  ASSERT_TRUE(builder.ok());
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "live", docs("a", 0, 20));
  ASSERT_EQ(builder.send(c.c), "OK");
  const std::string p = config.root + "/live";

  vix_protocol* protocol = new_vix_request_protocol();
  vix_index_spec* spec = new_vix_index_spec();
  set_prefix_vix_index_spec(spec, p.c_str());
  vix_query_server_options o;
  o.threads = 2;
  o.timeout_us = 10000000;
  vix_query_server* held = start_vix_query_server(o, protocol, load_vix_prefix(p.c_str(), 0), spec);
  vix_query_server* live = start_vix_query_server(o, protocol, nullptr, spec);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(live, nullptr);
  const std::string tail =
      "FROM=0 TO=0 FROMDATE=0 TODATE=30000000 SORT=1 BLNDISP=0 TYPE=\"body\" SQUERY={alpha} "
      "ENDTYPE ENDRQ\n";
  const std::string to_held = "FSEARCH " + tail;
  const std::string to_live = "FSEARCH INDEX_PREFIX=\"" + p + "\" " + tail;

  std::atomic<bool> done{false};
  std::atomic<int> answers{0}, bad{0};
  std::thread client([&] {
    vix_result* r = new_vix_result();
    for (int i = 0; i < 20000 && !done; ++i) {
      const bool to_live_server = i % 2 == 1;
      const std::string a = qs_test::exchange(vix_query_server_port(to_live_server ? live : held),
                                              to_live_server ? to_live : to_held);
      if (read_vix_answer_text(r, a.data(), a.size()) != 1 || r->total == 0 || r->total % 20 != 0 ||
          (!to_live_server && r->total != 20))
        ++bad;
      ++answers;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    free_vix_result(r, 0);
  });
  for (int round = 1; round <= 2; ++round) {
    fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "live", docs("r" + std::to_string(round), 0, 20));
    EXPECT_EQ(builder.send(c.c), "OK");
    fill(c.c, VIX_BUILDER_COMMAND_UNION, "live");
    EXPECT_EQ(builder.send(c.c), "OK");
  }
  done = true;
  client.join();
  EXPECT_EQ(bad, 0);
  EXPECT_GT(answers, 0);
  // After the last install the live server sees every document.
  vix_result* r = new_vix_result();
  const std::string a = qs_test::exchange(vix_query_server_port(live), to_live);
  EXPECT_EQ(read_vix_answer_text(r, a.data(), a.size()), 1);
  EXPECT_EQ(r->total, 60u);
  free_vix_result(r, 0);
  free_vix_query_server(held);
  free_vix_query_server(live);
  free_vix_index_spec(spec, 0);
  free_vix_protocol(protocol, 0);
}

}  // namespace

namespace {

// A server whose waits would take hours if a refusal were retried: a
// command that answers at all was refused at once.
vix_builder_server_config patient_config(const mvix_test::scratch& dir) {
  vix_builder_server_config c = config_in(dir);
  c.lock_attempts = 100000;
  return c;
}

}  // namespace

TEST(VixBuilderServer, PrefixesNoFileCanBeMadeOfAreRefusedAtOnce) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  server_fixture server(patient_config(dir));
  ASSERT_TRUE(server.ok());
  std::string deep;
  for (int i = 0; i < 30; ++i) deep += std::string(200, 'd') + "/";
  const struct {
    const char* name;
    std::string prefix;
  } refused[] = {
      {"last part over NAME_MAX with its suffixes", std::string(250, 'x')},
      {"middle part over NAME_MAX", std::string(300, 'm') + "/ix"},
      {"whole path over PATH_MAX", deep + "ix"},
      {"control byte",
       "a\x01"
       "b"},
      {"dot dot", "a/../ix"},
      {"empty part", "a//ix"},
  };
  command_own c;
  for (const auto& e : refused)
    for (int32_t kind :
         {VIX_BUILDER_COMMAND_ADD_DOCS, VIX_BUILDER_COMMAND_UNION, VIX_BUILDER_COMMAND_DEL_INDEX}) {
      fill(c.c, kind, e.prefix,
           kind == VIX_BUILDER_COMMAND_ADD_DOCS ? docs("a", 0, 1) : std::vector<doc>{});
      EXPECT_EQ(server.send(c.c), "ERROR in do the command") << e.name << " " << kind;
    }
  // The longest last part that is taken works, and the server answers on.
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS,
       std::string(NAME_MAX - VIX_BUILDER_SERVER_SUFFIX_ROOM, 'k'), docs("a", 0, 2));
  EXPECT_EQ(server.send(c.c), "OK");
  EXPECT_FALSE(has_part(dir.dir(), "xxxxxxxx"));
}

// The command lock goes with the process holding it: a holder killed with
// SIGKILL, or the empty folder an older server used as its lock, blocks
// nothing; a live holder makes the command fail after the bounded wait.
TEST(VixBuilderServer, LockOfAHolderThatIsGoneIsTakenOver) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  vix_builder_server_config config = config_in(dir);
  config.lock_attempts = 3;
  const std::string root = config.root;
  // The child takes the lock before any thread of this process starts.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = command_lock_vix_builder_server_lock((root + "/dead.lock").c_str(), 1, nullptr);
    const char c = fd >= 0 ? '1' : '0';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, '1');
  close(ready[0]);
  close(ready[1]);
  // While the child lives, the lock is held.
  EXPECT_LT(command_lock_vix_builder_server_lock((root + "/dead.lock").c_str(), 1, nullptr), 0);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(fs::create_directory(root + "/old.lock"));
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  command_own c;
  for (const char* prefix : {"dead", "old"}) {
    fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, prefix, docs("a", 0, 2));
    EXPECT_EQ(server.send(c.c), "OK") << prefix;
    EXPECT_EQ(urls_of(root + "/" + prefix).size(), 2u) << prefix;
  }
  const int held = command_lock_vix_builder_server_lock((root + "/live.lock").c_str(), 1, nullptr);
  ASSERT_GE(held, 0);
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "live", docs("a", 0, 2));
  EXPECT_EQ(server.send(c.c), "ERROR in do the command");
  EXPECT_FALSE(fs::exists(root + "/live.idx"));
  command_unlock_vix_builder_server_lock(held);
  EXPECT_EQ(server.send(c.c), "OK");
}

// Nothing is written, copied or removed through a symbolic link: not
// through a linked folder of the prefix, nor a linked file of its family.
TEST(VixBuilderServer, SymbolicLinksCannotLeadOutOfTheRoot) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  vix_builder_server_config config = config_in(dir);
  config.cleanup_index_dirs = 1;
  const std::string outside = dir.path("outside");
  fs::create_directories(outside + "/kept");
  const std::string victim = dir.write("outside/victim", "untouched\n");
  fs::create_directory_symlink(outside, config.root + "/out");
  fs::create_directories(config.root + "/real");
  fs::create_directory_symlink(outside + "/kept", config.root + "/real/sub");
  fs::create_symlink(victim, config.root + "/ix.batch.idx");
  server_fixture server(config);
  ASSERT_TRUE(server.ok());
  const auto before = snapshot(outside);
  const struct {
    const char* prefix;
    int32_t kind;
  } refused[] = {
      {"out/ix", VIX_BUILDER_COMMAND_ADD_DOCS},     {"out/ix", VIX_BUILDER_COMMAND_DEL_INDEX},
      {"out/new/ix", VIX_BUILDER_COMMAND_ADD_DOCS}, {"real/sub/ix", VIX_BUILDER_COMMAND_DEL_INDEX},
      {"ix", VIX_BUILDER_COMMAND_ADD_DOCS},         {"ix", VIX_BUILDER_COMMAND_DEL_INDEX},
  };
  command_own c;
  for (const auto& e : refused) {
    fill(c.c, e.kind, e.prefix,
         e.kind == VIX_BUILDER_COMMAND_ADD_DOCS ? docs("a", 0, 2) : std::vector<doc>{});
    EXPECT_EQ(server.send(c.c), "ERROR in do the command") << e.prefix << " " << e.kind;
  }
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_EQ(mvix_test::read_all(victim), "untouched\n");
  EXPECT_TRUE(fs::is_symlink(config.root + "/ix.batch.idx"));
}

TEST(VixBuilderServer, OversizeLinesAreRefused) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  server_fixture server(config_in(dir));
  ASSERT_TRUE(server.ok());
  const std::string big(VIX_BUILDER_COMMAND_MAX_LINE + 1, 'u');
  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"first line of 65 bytes", std::string(65, 'C') + "\nEND_COMMAND\n"},
      {"first line of 4 MiB", std::string(4 << 20, 'C')},
      {"prefix line over the bound", "COMMAND=UNION\nINDEX_PREFIX=" + big + "\nEND_COMMAND\n"},
      {"URL line over the bound",
       "COMMAND=DEL_DOCS\nINDEX_PREFIX=ix\nNB_DOCS=1\nDOC_URL=" + big + "\nEND_COMMAND\n"},
  };
  for (const auto& e : refused) EXPECT_EQ(server.send_raw(e.bytes), "ERROR in protocol") << e.name;
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "ix", docs("a", 0, 2));
  EXPECT_EQ(server.send(c.c), "OK");
}

// STOP is heard while both workers are held (one by a client that sends a
// command slowly, one by a command waiting for a lock), and the server then
// ends: the waits give up and the queued connection is closed unanswered.
TEST(VixBuilderServer, StopEndsTheServerWhileWorkersAreBusy) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  vix_builder_server_config config = patient_config(dir);
  config.port = 0;
  config.timeout_us = 60000000;
  config.workers = 2;
  vix_builder_server* server = new_vix_builder_server(config);
  ASSERT_NE(server, nullptr);
  std::atomic<bool> ended{false};
  std::thread runner([&] {
    run_vix_builder_server(server);
    ended = true;
  });
  const int port = vix_builder_server_port(server);
  const int held =
      command_lock_vix_builder_server_lock((config.root + "/busy.lock").c_str(), 1, nullptr);
  ASSERT_GE(held, 0);
  // A slow client: half a command, the connection kept open.
  const int slow = open_socket("127.0.0.1", port);
  ASSERT_GE(slow, 0);
  write_socket(slow, "COMMAND=UNION\n", 14);
  std::string waiting_reply = "(none)";
  std::thread waiting([&] {
    command_own c;
    fill(c.c, VIX_BUILDER_COMMAND_UNION, "busy");
    d_string* reply = new_d_string(64);
    send_vix_builder_command("127.0.0.1", port, c.c, 60000000, reply);
    waiting_reply = get_d_string(reply);
    free_d_string(reply);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A third command waits in the queue.
  const int queued = open_socket("127.0.0.1", port);
  ASSERT_GE(queued, 0);
  const std::string union_text = "COMMAND=UNION\nINDEX_PREFIX=q\nEND_COMMAND\n";
  write_socket(queued, union_text.data(), union_text.size());
  command_own stop;
  fill(stop.c, VIX_BUILDER_COMMAND_STOP, "");
  d_string* reply = new_d_string(64);
  EXPECT_EQ(send_vix_builder_command("127.0.0.1", port, stop.c, 10000000, reply), 1);
  free_d_string(reply);
  // Bounded only so that a hang fails the test rather than the run.
  for (int i = 0; i < 100 && !ended; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(ended);
  if (!ended) command_unlock_vix_builder_server_lock(held);  // let it end
  runner.join();
  waiting.join();
  EXPECT_EQ(waiting_reply, "ERROR in do the command");
  char byte;
  EXPECT_LE(read_block_timed_socket(&byte, 1, queued, 1000000), 0);
  close_socket(queued);
  close_socket(slow);
  command_unlock_vix_builder_server_lock(held);
  free_vix_builder_server(server);
}

// The command log names each command with its prefix, counts and sizes,
// never a document body or a session key, and is begun anew past its bound.
TEST(VixBuilderServer, LogHoldsNoBodiesAndIsBounded) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  vix_builder_server_config config = config_in(dir);
  config.log_prefix = dir.path("cmd");
  config.log_max_bytes = 300;
  {
    server_fixture server(config);
    ASSERT_TRUE(server.ok());
    command_own c;
    std::vector<doc> secret_docs = {{"u1", "BODYTEXT one\n"}, {"u2", "BODYTEXT two\n"}};
    for (int i = 0; i < 4; ++i) {
      fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "s/session_key=hunter2", secret_docs);
      EXPECT_EQ(server.send(c.c), "OK");
    }
    EXPECT_EQ(server.send_raw("COMMAND=ADD_DOCS\nSESSION_KEY=\"hunter2\"\n"), "ERROR in protocol");
  }
  const std::string log = mvix_test::read_all(config.log_prefix + ".bs.log");
  const std::string older = mvix_test::read_all(config.log_prefix + ".bs.log.1");
  EXPECT_LE(log.size(), config.log_max_bytes);
  EXPECT_LE(older.size(), config.log_max_bytes);
  const std::string both = older + log;
  EXPECT_NE(both.find("ADD_DOCS INDEX_PREFIX=s/session_key=(hidden) NB_DOCS=2 BYTES=26 -> OK"),
            std::string::npos)
      << both;
  EXPECT_NE(both.find("STOP -> OK"), std::string::npos) << both;
  EXPECT_EQ(both.find("BODYTEXT"), std::string::npos);
  EXPECT_EQ(both.find("hunter2"), std::string::npos);
}

// Every number of the server's command line is bounded, and a value out of
// range is named with its option.
TEST(VixBuilderServer, CommandLineNumbersAreCapped) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  const std::string fields = dir.write("fields.config", "std:title:title\n");
  const struct {
    const char* option;
    const char* value;
  } refused[] = {{"-thread", "999999999"},
                 {"-thread", "65"},
                 {"-thread", "0"},
                 {"-vbs_port", "70000"},
                 {"-timeout", "999999999999"},
                 {"-max_vdocs_in_builder", "99999999999"}};
  for (const auto& e : refused) {
    const mvix_test::program_run r =
        mvix_test::run_program({VIX_TOOL_PATH, "-builder_server", "-tkzo", "t", "-fields", fields,
                                "-sent_tkzo", "s", "-ext", "txt", "txt", e.option, e.value});
    EXPECT_EQ(r.status, 1) << e.option << " " << e.value;
    EXPECT_NE(r.err.find(std::string("\"") + e.value + "\" of the option \"" + e.option + "\""),
              std::string::npos)
        << r.err;
  }
#endif
}
