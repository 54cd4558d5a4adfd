// Document preprocessor plug-ins: this test program doubles as the plug-in.
// Started with VIX_PLUGIN_TEST_MODE set, it serves requests through
// serve_plugin_vix before any test runs and ends; the tests start it that
// way and talk to it through the builder side.
#include "mvix/vix/vix_plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mvdt/string_pair_table.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/source_builder_fixture.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_sources.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

int32_t convert(const char* name, const std::string& text, std::string& out, void* user) {
  const std::string mode = static_cast<const char*>(user);
  if (mode == "die") _exit(3);
  if (mode == "hang") pause();
  if (mode == "huge") {
    const int32_t status = 1, n = 0x7FFFFFF0;
    (void)!write(STDOUT_FILENO, &status, 4);
    (void)!write(STDOUT_FILENO, &n, 4);
    _exit(0);
  }
  if (std::strcmp(name, "skip") == 0) return 0;
  out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return 1;
}

// The plug-in side, run instead of the tests when asked for.
const int serving = [] {
  if (const char* mode = std::getenv("VIX_PLUGIN_TEST_MODE")) {
    if (std::strcmp(mode, "silent") == 0) pause();
    _exit(serve_plugin_vix(convert, const_cast<char*>(mode)) ? 0 : 1);
  }
  return 0;
}();

std::string self_command() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? "\"" + std::string(path, static_cast<size_t>(n)) + "\"" : "";
}

vix_plugin* start(const char* mode, uint32_t timeout_ms) {
  setenv("VIX_PLUGIN_TEST_MODE", mode, 1);
  vix_plugin* p = launch_plugin_vix(self_command().c_str(), timeout_ms);
  unsetenv("VIX_PLUGIN_TEST_MODE");
  return p;
}

TEST(VixPlugin, ConvertsAndStops) {
  vix_plugin* p = start("upper", 20000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ready, 1);
  std::string out;
  EXPECT_EQ(request_plugin_vix(p, "txt", "Hello, plug-in", out), 1);
  EXPECT_EQ(out, "HELLO, PLUG-IN");
  EXPECT_EQ(request_plugin_vix(p, "txt", "", out), 1);  // status 1, length 0: an empty text
  EXPECT_EQ(out, "");
  EXPECT_EQ(request_plugin_vix(p, "skip", "abc", out), 0);
  const std::string big(300000, 'q');
  EXPECT_EQ(request_plugin_vix(p, "txt", big, out), 1);
  EXPECT_EQ(out, std::string(300000, 'Q'));
  const pid_t pid = p->pid;
  close_plugin_vix(p);  // the stop word ends the serving loop: the child is reaped
  EXPECT_NE(kill(pid, 0), 0);
}

TEST(VixPlugin, ListSourceConvertsThroughThePlugin) {
  mvix_test::scratch dir;
  vix_plugin* p = start("upper", 20000);
  ASSERT_NE(p, nullptr);
  dir.write("a.up", "Hello there");
  dir.write("b.txt", "plain");
  const std::string list = dir.write("list", dir.path("a.up") + "\n" + dir.path("b.txt") + "\n");
  vix_builder* b =
      mvix_test::source_test_builder(dir, "ix", "std:body:body\n", {{"-ext", "up txt txt txt"}});
  ASSERT_NE(b, nullptr);
  vix_source* s =
      new_typed_list_source_vix(list.c_str(), get_coll_context_vix_builder(b), {{"up", p}});
  ASSERT_NE(s, nullptr);
  vix_source_doc d;
  ASSERT_EQ(next_source_document_vix(s, d), 1);
  EXPECT_EQ(d.text, "HELLO THERE");
  EXPECT_TRUE(d.has_text);
  // Without a plug-in the intake reads the file itself.
  ASSERT_EQ(next_source_document_vix(s, d), 1);
  EXPECT_EQ(d.url, dir.path("b.txt"));
  EXPECT_FALSE(d.has_text);
  EXPECT_EQ(next_source_document_vix(s, d), 0);
  free_source_vix(s);
  free_vix_builder(b, 0);
  close_plugin_vix(p);
}

TEST(VixPlugin, BuilderOptionsLaunchOnePlugInPerDeclarationAndFreeingStopsIt) {
  mvix_test::scratch dir;
  const std::string config = dir.write("config", "std:body:body\n");
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-fields", config.c_str());
  string_pair_set(options, "number_of_preprocessor_plugins", "3");
  string_pair_set(options, "preprocessor_plugin_0_number_of_exts", "0");  // passed over
  string_pair_set(options, "preprocessor_plugin_1_number_of_exts", "2");
  string_pair_set(options, "preprocessor_plugin_1_ext_0", "up");
  string_pair_set(options, "preprocessor_plugin_1_ext_1", "UP");
  string_pair_set(options, "preprocessor_plugin_1_command_line", self_command().c_str());
  string_pair_set(options, "preprocessor_plugin_2_number_of_exts", "1");  // no command line
  string_pair_set(options, "preprocessor_plugin_2_ext_0", "other");
  setenv("VIX_PLUGIN_TEST_MODE", "upper", 1);
  vix_builder* b = new_options_vix_builder(0, options);
  unsetenv("VIX_PLUGIN_TEST_MODE");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->plugins.size(), 1u);
  EXPECT_EQ(b->plugin_of_ext["up"], b->plugins[0]);
  EXPECT_EQ(b->plugin_of_ext["UP"], b->plugins[0]);
  EXPECT_EQ(b->plugin_of_ext.count("other"), 0u);
  std::string out;
  EXPECT_EQ(request_plugin_vix(b->plugin_of_ext["UP"], "UP", "abc", out), 1);
  EXPECT_EQ(out, "ABC");
  const pid_t pid = b->plugins[0]->pid;
  free_vix_builder(b, 0);  // sends the stop word: the serving loop ends
  EXPECT_NE(kill(pid, 0), 0);
  // A command that cannot start refuses the builder.
  vizev_testing::recording_handler rec;
  string_pair_set(options, "preprocessor_plugin_1_command_line", "/nonexistent/plugin");
  EXPECT_EQ(new_options_vix_builder(0, options), nullptr);
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "Cannot launch document preprocessor plugin \"/nonexistent/plugin\".\n"));
  free_string_pair_table(options, 0);
}

TEST(VixPlugin, FailuresCostTheDocumentWithinTheTimeLimit) {
  vizev_testing::recording_handler rec;
  for (const char* mode : {"die", "hang", "huge"}) {
    rec.clear();
    // A generous limit for the start (a loaded machine), a short one for
    // the request.
    vix_plugin* p = start(mode, 20000);
    ASSERT_NE(p, nullptr) << mode;
    p->timeout_ms = 500;
    const auto t0 = std::chrono::steady_clock::now();
    std::string out;
    EXPECT_EQ(request_plugin_vix(p, "txt", std::string(200000, 'x'), out), 0) << mode;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << mode;
    EXPECT_EQ(out, "");
    EXPECT_EQ(rec.count(MV_ERROR), 1u) << mode;
    // Later requests are refused at once.
    EXPECT_EQ(request_plugin_vix(p, "txt", "x", out), 0) << mode;
    close_plugin_vix(p);
  }
  // A program that never sends the ready word, and one that cannot start.
  rec.clear();
  EXPECT_EQ(start("silent", 300), nullptr);
  EXPECT_EQ(launch_plugin_vix("/nonexistent/plugin -x", 300), nullptr);
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
}

}  // namespace
