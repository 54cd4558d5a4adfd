// The builder command protocol: written form, readers from a file and from a
// socket, the protocol errors and their bounds, and one command sent by the
// client to a listening socket on the loopback address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mvdt/object_pool.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvskt/skt.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"

namespace {

struct command_own {
  vix_builder_command* c = vix_builder_command_new();
  ~command_own() { free_vix_builder_command(c); }
};

struct doc {
  std::string url, type, text;
};

void fill(vix_builder_command* c, int32_t kind, const std::string& prefix,
          const std::vector<doc>& docs, const std::string& query = "") {
  c->kind = kind;
  copy_d_string(c->prefix, prefix.c_str());
  copy_d_string(c->query, query.c_str());
  c->nb_docs = static_cast<int32_t>(docs.size());
  for (uint32_t i = 0; i < docs.size(); ++i) {
    set_d_strings(c->urls, i, docs[i].url.c_str());
    set_d_strings(c->types, i, docs[i].type.c_str());
    set_d_strings(c->texts, i, docs[i].text.c_str());
  }
}

std::string written(const vix_builder_command* c) {
  d_string* t = new_d_string(10);
  EXPECT_EQ(write_vix_builder_command(t, c), 1);
  std::string out(get_d_string(t), length_d_string(t));
  free_d_string(t);
  return out;
}

// Reads a command from the bytes as a file.
int read_from_file(vix_builder_command* c, const std::string& bytes) {
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (bytes.empty()) f = std::tmpfile();
  const int ok = read_vix_builder_command(c, -1, 0, f, nullptr);
  std::fclose(f);
  return ok;
}

// Reads a command from a socket whose peer sent the bytes and then, unless
// keep_open, closed its end. Each byte waits at most 200 ms.
int read_from_socket(vix_builder_command* c, const std::string& bytes, bool keep_open = false,
                     object_pool* pool = nullptr) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  std::thread writer([&] {
    write_socket(sv[1], bytes.data(), bytes.size());
    if (!keep_open) shutdown(sv[1], SHUT_WR);
  });
  const int ok = read_vix_builder_command(c, sv[0], 200000, nullptr, pool);
  writer.join();
  close(sv[0]);
  close(sv[1]);
  return ok;
}

std::string entry(const d_strings* l, uint32_t i) { return get_d_strings(nullptr, l, i); }

}  // namespace

TEST(VixCmdProtocol, WrittenFormsAreExact) {
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "ix/p", {{"u1", "txt", "hello"}, {"u2", "html", ""}});
  EXPECT_EQ(written(c.c),
            "COMMAND=ADD_DOCS\nINDEX_PREFIX=ix/p\nNB_DOCS=2\nDOC_URL=u1\nDOC_TYPE=txt\nDOC_LEN=5\n"
            "hello\nDOC_URL=u2\nDOC_TYPE=html\nDOC_LEN=0\n\nEND_COMMAND\n");
  c.c->kind = VIX_BUILDER_COMMAND_UPDATE_DOCS;
  EXPECT_EQ(written(c.c).substr(0, 20), "COMMAND=UPDATE_DOCS\n");
  c.c->kind = VIX_BUILDER_COMMAND_DEL_DOCS;
  EXPECT_EQ(
      written(c.c),
      "COMMAND=DEL_DOCS\nINDEX_PREFIX=ix/p\nNB_DOCS=2\nDOC_URL=u1\nDOC_URL=u2\nEND_COMMAND\n");
  fill(c.c, VIX_BUILDER_COMMAND_DEL_DOCS_BY_QUERY, "q", {}, "a AND b");
  EXPECT_EQ(written(c.c), "COMMAND=DEL_DOCS_BY_QUERY\nINDEX_PREFIX=q\na AND b\nEND_COMMAND\n");
  c.c->kind = VIX_BUILDER_COMMAND_UNION;
  EXPECT_EQ(written(c.c), "COMMAND=UNION\nINDEX_PREFIX=q\nEND_COMMAND\n");
  c.c->kind = VIX_BUILDER_COMMAND_DEL_INDEX;
  EXPECT_EQ(written(c.c), "COMMAND=DEL_INDEX\nINDEX_PREFIX=q\nEND_COMMAND\n");
  c.c->kind = VIX_BUILDER_COMMAND_STOP;
  EXPECT_EQ(written(c.c), "COMMAND=STOP\nEND_COMMAND\n");
  c.c->kind = VIX_BUILDER_COMMAND_NONE;
  EXPECT_EQ(written(c.c), "");
}

// Every kind read back from its written form, from a file and from a socket,
// gives the fields it was written from.
TEST(VixCmdProtocol, RoundTripsThroughFileAndSocket) {
  const std::vector<doc> docs = {
      {"http://a/1", "txt", "first body\nwith END_COMMAND\nDOC_URL=x inside"},
      {"b/2", "xml", "<d>x</d>"},
      {"c", "txt", ""}};
  for (int32_t kind = 1; kind <= 7; ++kind) {
    command_own w;
    fill(w.c, kind, kind == 7 ? "" : "dir/prefix", docs, "the query");
    const std::string text = written(w.c);
    for (int via_socket = 0; via_socket < 2; ++via_socket) {
      SCOPED_TRACE("kind " + std::to_string(kind) + (via_socket ? " socket" : " file"));
      command_own r;
      object_pool* pool = new_d_string_pool();
      const int ok =
          via_socket ? read_from_socket(r.c, text, false, pool) : read_from_file(r.c, text);
      free_d_string_pool(pool, 0);
      ASSERT_EQ(ok, 1);
      EXPECT_EQ(r.c->kind, kind);
      if (kind != 7) {
        EXPECT_STREQ(get_d_string(r.c->prefix), "dir/prefix");
      }
      if (kind == 1 || kind == 2 || kind == 4) {
        ASSERT_EQ(r.c->nb_docs, 3);
        for (uint32_t i = 0; i < 3; ++i) {
          EXPECT_EQ(entry(r.c->urls, i), docs[i].url);
          if (kind != 2) {
            EXPECT_EQ(entry(r.c->types, i), docs[i].type);
            EXPECT_EQ(entry(r.c->texts, i), docs[i].text);
          }
        }
      }
      if (kind == 3) {
        EXPECT_STREQ(get_d_string(r.c->query), "the query");
      }
      EXPECT_EQ(written(r.c), text);
    }
  }
}

// Each deviation is a protocol error over a socket, leaves the kind 0, and
// costs no more memory than the bytes that came.
TEST(VixCmdProtocol, ProtocolErrorsAnswerNothingExecutable) {
  struct row {
    const char* what;
    std::string bytes;
  };
  const std::string head = "COMMAND=ADD_DOCS\nINDEX_PREFIX=p\nNB_DOCS=1\n";
  const std::vector<row> rows = {
      {"unknown command line", "COMMAND=ADD\nINDEX_PREFIX=p\nNB_DOCS=0\nEND_COMMAND\n"},
      {"command line with a tail", "COMMAND=STOP \nEND_COMMAND\n"},
      {"STOP then something else", "COMMAND=STOP\nINDEX_PREFIX=p\nEND_COMMAND\n"},
      {"key order: type before url", head + "DOC_TYPE=txt\nDOC_URL=u\nDOC_LEN=1\nx\nEND_COMMAND\n"},
      {"prefix missing", "COMMAND=UNION\nEND_COMMAND\n"},
      {"misspelt key", "COMMAND=DEL_DOCS\nINDEX_PREFIX=p\nNB_DOC=1\nDOC_URL=u\nEND_COMMAND\n"},
      {"fewer documents than announced",
       "COMMAND=DEL_DOCS\nINDEX_PREFIX=p\nNB_DOCS=2\nDOC_URL=u\nEND_COMMAND\n"},
      {"short body", head + "DOC_URL=u\nDOC_TYPE=txt\nDOC_LEN=10\nabcde"},
      {"no END_COMMAND", head + "DOC_URL=u\nDOC_TYPE=txt\nDOC_LEN=1\nx\nEND\n"},
      {"END_COMMAND with a tail", "COMMAND=UNION\nINDEX_PREFIX=p\nEND_COMMAND.\n"},
      {"connection closed before END_COMMAND", "COMMAND=DEL_INDEX\nINDEX_PREFIX=p\n"},
      {"empty connection", ""},
      {"NB_DOCS above the bound",
       "COMMAND=DEL_DOCS\nINDEX_PREFIX=p\nNB_DOCS=99999999999999999999\n"},
      {"NB_DOCS just above the bound", "COMMAND=DEL_DOCS\nINDEX_PREFIX=p\nNB_DOCS=" +
                                           std::to_string(VIX_BUILDER_COMMAND_MAX_DOCS + 1) +
                                           "\nEND_COMMAND\n"},
      // 0xFFFFFFFF + 1 wraps to 0 in 32 bits: the length is refused first.
      {"DOC_LEN 4294967295", head + "DOC_URL=u\nDOC_TYPE=txt\nDOC_LEN=4294967295\nabc\n"},
      // A NUL byte in a line would cut the stored value: refused by both
      // readers, so that they agree.
      {"query with a NUL byte",
       std::string("COMMAND=DEL_DOCS_BY_QUERY\nINDEX_PREFIX=p\nab\0cd\nEND_COMMAND\n", 59)},
      {"prefix with a NUL byte",
       std::string("COMMAND=UNION\nINDEX_PREFIX=p\0q\nEND_COMMAND\n", 43)},
      {"DOC_LEN above the bound", head + "DOC_URL=u\nDOC_TYPE=txt\nDOC_LEN=" +
                                      std::to_string(VIX_BUILDER_COMMAND_MAX_DOC_LEN + 1) +
                                      "\nabc\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    command_own c;
    c.c->kind = VIX_BUILDER_COMMAND_UNION;  // left from an earlier command
    EXPECT_EQ(read_from_socket(c.c, r.bytes), 0);
    EXPECT_EQ(c.c->kind, VIX_BUILDER_COMMAND_NONE);
    command_own f;
    EXPECT_EQ(read_from_file(f.c, r.bytes), 0);
    EXPECT_EQ(f.c->kind, VIX_BUILDER_COMMAND_NONE);
  }
}

// A peer that stops sending, without closing, is given up after the time-out.
TEST(VixCmdProtocol, SilentPeerTimesOut) {
  for (const std::string& bytes :
       {std::string(""), std::string("COMMAND=UNION\nINDEX_PREFIX=p\n"),
        std::string("COMMAND=ADD_DOCS\nINDEX_PREFIX=p\nNB_DOCS=1\nDOC_URL=u\nDOC_TYPE=t\n"
                    "DOC_LEN=100\nonly a few")}) {
    command_own c;
    EXPECT_EQ(read_from_socket(c.c, bytes, /*keep_open=*/true), 0);
    EXPECT_EQ(c.c->kind, VIX_BUILDER_COMMAND_NONE);
  }
}

TEST(VixCmdProtocol, EdgeCasesOfTheReaders) {
  {  // an empty prefix is accepted; empty lines between lines are ignored
    command_own c;
    ASSERT_EQ(read_from_socket(c.c, "\r\n\nCOMMAND=UNION\n\r\nINDEX_PREFIX=\n\n\nEND_COMMAND\r\n"),
              1);
    EXPECT_EQ(c.c->kind, VIX_BUILDER_COMMAND_UNION);
    EXPECT_STREQ(get_d_string(c.c->prefix), "");
  }
  {  // NB_DOCS 0 is followed by END_COMMAND; a value without digits reads 0
    command_own c;
    ASSERT_EQ(read_from_file(c.c, "COMMAND=ADD_DOCS\nINDEX_PREFIX=p\nNB_DOCS=x\nEND_COMMAND\n"), 1);
    EXPECT_EQ(c.c->nb_docs, 0);
  }
  const std::string head =
      "COMMAND=ADD_DOCS\nINDEX_PREFIX=p\nNB_DOCS=1\nDOC_URL=u\nDOC_TYPE=txt\nDOC_LEN=4\n";
  {  // over a socket a body loses its leading CR and LF bytes and takes its
     // count from what follows (the writer's line end)
    command_own c;
    ASSERT_EQ(read_from_socket(c.c, head + "\r\nabc\nEND_COMMAND\n"), 1);
    EXPECT_EQ(entry(c.c->texts, 0), "abc\n");
  }
  {  // from a file the bytes are taken as they come
    command_own c;
    ASSERT_EQ(read_from_file(c.c, head + "\nabc\nEND_COMMAND\n"), 1);
    EXPECT_EQ(entry(c.c->texts, 0), "\nabc");
  }
  {  // a body with a NUL byte is kept up to it
    command_own c;
    ASSERT_EQ(read_from_socket(c.c, head + std::string("ab\0d", 4) + "\nEND_COMMAND\n"), 1);
    EXPECT_EQ(entry(c.c->texts, 0), "ab");
  }
  {  // a body longer than one read piece
    command_own c;
    const std::string body(70000, 'z');
    ASSERT_EQ(read_from_socket(c.c,
                               "COMMAND=ADD_DOCS\nINDEX_PREFIX=p\nNB_DOCS=1\nDOC_URL=u\n"
                               "DOC_TYPE=txt\nDOC_LEN=70000\n" +
                                   body + "\nEND_COMMAND\n"),
              1);
    EXPECT_EQ(entry(c.c->texts, 0), body);
  }
  {  // a worker's record reused: entries beyond the count may remain
    command_own c;
    ASSERT_EQ(read_from_file(c.c,
                             "COMMAND=DEL_DOCS\nINDEX_PREFIX=p\nNB_DOCS=2\nDOC_URL=a\n"
                             "DOC_URL=b\nEND_COMMAND\n"),
              1);
    ASSERT_EQ(read_from_file(c.c,
                             "COMMAND=DEL_DOCS\nINDEX_PREFIX=q\nNB_DOCS=1\nDOC_URL=c\n"
                             "END_COMMAND\n"),
              1);
    EXPECT_EQ(c.c->nb_docs, 1);
    EXPECT_EQ(entry(c.c->urls, 0), "c");
    EXPECT_STREQ(get_d_string(c.c->prefix), "q");
  }
}

// The client sends one command to a server socket on 127.0.0.1 (an ephemeral
// port) and gets the reply the server sends before it closes.
TEST(VixCmdProtocol, ClientSendsOneCommandPerConnection) {
  const int listening = open_socket(nullptr, 0);
  ASSERT_GE(listening, 0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  const int port = ntohs(address.sin_port);
  std::vector<int32_t> kinds;
  std::thread server([&] {
    command_own c;
    for (int i = 0; i < 2; ++i) {
      const int s = accept_socket_timeout(listening, 5000000);
      if (s < 0) return;
      const int ok = read_vix_builder_command(c.c, s, 1000000, nullptr, nullptr);
      kinds.push_back(ok ? c.c->kind : -1);
      write_string_socket(s, ok ? VIX_BUILDER_REPLY_OK : VIX_BUILDER_REPLY_PROTOCOL);
      close_socket(s);
    }
  });
  command_own c;
  fill(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "p", {{"u", "txt", "text"}});
  d_string* reply = new_d_string(10);
  EXPECT_EQ(send_vix_builder_command("127.0.0.1", port, c.c, 2000000, reply), 1);
  EXPECT_STREQ(get_d_string(reply), "OK");
  c.c->kind = 9;  // no written form: nothing is sent
  EXPECT_EQ(send_vix_builder_command("127.0.0.1", port, c.c, 2000000, reply), 0);
  // The second connection: a command line the server does not know.
  const int s = open_socket("127.0.0.1", port);
  ASSERT_GE(s, 0);
  write_string_socket(s, "COMMAND=NOTHING\nEND_COMMAND\n");
  char buf[64] = {};
  EXPECT_EQ(read_bytes_timed_socket(buf, sizeof buf - 1, s, 2000000),
            static_cast<int64_t>(std::strlen(VIX_BUILDER_REPLY_PROTOCOL)));
  EXPECT_STREQ(buf, "ERROR in protocol");
  close_socket(s);
  server.join();
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], VIX_BUILDER_COMMAND_ADD_DOCS);
  EXPECT_EQ(kinds[1], -1);
  free_d_string(reply);
  close_socket(listening);
}
