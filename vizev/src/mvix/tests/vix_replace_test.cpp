// Index writers killed with SIGKILL: `_vix -build` over an index in use,
// `_vix -union` onto an existing prefix, and the builder server's UNION,
// each stopped at a table of moments. After every kill the index at the
// prefix opens and answers as the old index or as the new one (never a
// mixture, never not at all); the next writer clears what the killed one
// left; a handle opened before a rebuild keeps answering from its files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mvix/tests/mvix_test_util.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvix/tool/vix_builder_server.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_docs.h"
#include "mvltk/sentence_token.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/file_set_replace.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// What an index answers: its document identifiers in order and, for a few
// words, the number of documents that hold them; "(no index)" when it does
// not open.
std::string replace_answers_of(const std::string& prefix) {
  vix* h = load_vix_prefix(prefix.c_str(), 0);
  if (h == nullptr) return "(no index)";
  std::string out = std::to_string(get_nb_docs_vix(h)) + " docs:";
  for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) out += std::string(" ") + get_doc_url_vix(h, d);
  // Every posting byte, so that a mapped file cut under the handle shows.
  uint64_t sum = 0;
  for (uint64_t i = 0; i < h->toc_size; ++i) sum += h->toc[i];
  out += " toc " + std::to_string(h->toc_size) + "/" + std::to_string(sum);
  free_vix(h, 0);
  return out;
}

// Files of the folder whose names hold part.
std::vector<std::string> replace_files_with(const std::string& dir, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(part) != std::string::npos)
      out.push_back(e.path().string());
  return out;
}

#ifdef VIX_TOOL_PATH
pid_t spawn_replace_tool(std::vector<std::string> args) {
  args.insert(args.begin(), VIX_TOOL_PATH);
  std::vector<char*> v;
  for (std::string& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int r = posix_spawn(&pid, v[0], &actions, nullptr, v.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Runs the tool; with a delay, kills it with SIGKILL that many microseconds
// after its start. Its exit status, or -SIGKILL when it was killed.
int run_tool_killed_after(const std::vector<std::string>& args, int delay_us) {
  const pid_t pid = spawn_replace_tool(args);
  if (pid < 0) return -1000;
  if (delay_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1000;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

// A folder with a tokenizer, a field configuration and two document lists:
// the few documents of the old index and the many of the new one.
struct replace_tool_inputs {
  mvix_test::scratch dir;
  std::string tkzo, stkzo, fields, old_list, new_list;
  replace_tool_inputs() {
    tkzo = dir.path("words.tkzo");
    tokenizer_o* tk = get_specified_tokenizer_o_of_string(nullptr);
    incref_tokenizer_o(tk);
    EXPECT_EQ(save_tokenizer_o(tkzo.c_str(), tk), 1);
    stkzo = dir.path("sentences.stkzo");
    tokenizer* st = new_tokenizer_from_tokenizer_o(tk);
    EXPECT_NE(st, nullptr);
    if (st != nullptr) {
      EXPECT_EQ(save_tokenizer(stkzo.c_str(), st), 1);
    }
    free_tokenizer(st, 0);
    free_tokenizer_o(tk, 0);
    fields = dir.write("fields", "std:body:body\n");
    fs::create_directories(dir.path("docs"));
    std::string olds, news;
    for (int i = 0; i < 250; ++i) {
      std::string body = "common w" + std::to_string(i % 7) + " v" + std::to_string(i % 13);
      for (int w = 0; w < 40; ++w) body += " t" + std::to_string((i * 31 + w * 17) % 997);
      const std::string path = dir.write("docs/" + std::to_string(i) + ".txt", body);
      (i < 5 ? olds : news) += path + "\n";
    }
    old_list = dir.write("old.list", olds);
    new_list = dir.write("new.list", news);
  }
  std::vector<std::string> build(const std::string& prefix, const std::string& list) const {
    return {"-build", "-prefix",    prefix, "-list",   list,   "-ext", "txt", "txt",  "-tkzo",
            tkzo,     "-sent_tkzo", stkzo,  "-fields", fields, "-ctx", "2",   "-ccd", "1"};
  }
};
#endif

// Moments after the start of a writer at which it is killed, in parts of
// the time a whole run took (the last ones near or past its end).
const double kReplaceKillDelays[] = {0, 0.1, 0.3, 0.5, 0.7, 0.85, 0.92, 0.96, 1.0, 1.04, 1.1, 1.25};

// Microseconds a whole run of the tool takes (the run is made).
int timed_run_us(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_tool_killed_after(args, -1), 0);
  return static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

TEST(VixReplace, KilledRebuildLeavesTheOldIndexOrTheNewOne) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  replace_tool_inputs in;
  const std::string ix = in.dir.path("idx/ix"), ref = in.dir.path("ref/ix");
  ASSERT_EQ(run_tool_killed_after(in.build(ix, in.old_list), -1), 0);
  const int whole = timed_run_us(in.build(ref, in.new_list));
  const std::string old_answers = replace_answers_of(ix), new_answers = replace_answers_of(ref);
  ASSERT_NE(old_answers, "(no index)");
  ASSERT_NE(old_answers, new_answers);
  // A handle opened now, as a query server holds it, keeps its files.
  vix* held = load_vix_prefix(ix.c_str(), 0);
  ASSERT_NE(held, nullptr);
  int kills = 0, old_seen = 0;
  for (double part : kReplaceKillDelays) {
    const int delay = static_cast<int>(part * whole);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    const int status = run_tool_killed_after(in.build(ix, in.new_list), delay);
    const std::string seen = replace_answers_of(ix);
    if (status == -SIGKILL) {
      ++kills;
      EXPECT_TRUE(seen == old_answers || seen == new_answers) << seen;
      if (seen == old_answers) ++old_seen;
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(seen, new_answers);
    }
    // Back to the old index for the next kill; that build clears what the
    // killed one left.
    ASSERT_EQ(run_tool_killed_after(in.build(ix, in.old_list), -1), 0);
    EXPECT_EQ(replace_answers_of(ix), old_answers);
    EXPECT_TRUE(replace_files_with(in.dir.path("idx"), ".cnk").empty());
    EXPECT_TRUE(replace_files_with(in.dir.path("idx"), ".staging").empty());
  }
  std::printf("-build: %d kills, the old index answered %d times, the new one %d times\n", kills,
              old_seen, kills - old_seen);
  EXPECT_GE(old_seen, 1);
  // The held handle read its own files throughout (no file was cut under it).
  const std::string held_before = old_answers;
  std::string held_now = std::to_string(get_nb_docs_vix(held)) + " docs:";
  for (uint32_t d = 0; d < get_nb_docs_vix(held); ++d)
    held_now += std::string(" ") + get_doc_url_vix(held, d);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < held->toc_size; ++i) sum += held->toc[i];
  held_now += " toc " + std::to_string(held->toc_size) + "/" + std::to_string(sum);
  EXPECT_EQ(held_now, held_before);
  free_vix(held, 0);

  // A build that fails (a list that does not open) leaves the old index.
  std::vector<std::string> failing = in.build(ix, in.dir.path("no-list"));
  EXPECT_EQ(run_tool_killed_after(failing, -1), 1);
  EXPECT_EQ(replace_answers_of(ix), old_answers);
  EXPECT_TRUE(replace_files_with(in.dir.path("idx"), ".staging").empty());
#endif
}

TEST(VixReplace, KilledUnionOntoAnIndexLeavesItOrTheUnion) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  replace_tool_inputs in;
  const std::string a = in.dir.path("a"), b = in.dir.path("b"), out = in.dir.path("out");
  ASSERT_EQ(run_tool_killed_after(in.build(a, in.old_list), -1), 0);
  ASSERT_EQ(run_tool_killed_after(in.build(b, in.new_list), -1), 0);
  ASSERT_EQ(run_tool_killed_after(in.build(out, in.old_list), -1), 0);
  const std::vector<std::string> unite = {"-union", "-prefix",     a,  "-prefix2",
                                          b,        "-new_prefix", out};
  const std::string old_answers = replace_answers_of(out);
  const int whole = timed_run_us(unite);
  const std::string new_answers = replace_answers_of(out);
  ASSERT_NE(old_answers, new_answers);
  int kills = 0, old_seen = 0;
  for (double part : kReplaceKillDelays) {
    const int delay = static_cast<int>(part * whole);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    ASSERT_EQ(run_tool_killed_after(in.build(out, in.old_list), -1), 0);
    const int status = run_tool_killed_after(unite, delay);
    const std::string seen = replace_answers_of(out);
    if (status == -SIGKILL) {
      ++kills;
      EXPECT_TRUE(seen == old_answers || seen == new_answers) << seen;
      if (seen == old_answers) ++old_seen;
    } else {
      EXPECT_EQ(seen, new_answers);
    }
  }
  std::printf("-union: %d kills, the old index answered %d times, the union %d times\n", kills,
              old_seen, kills - old_seen);
#endif
}

// The builder server's UNION, run in a child process that is killed at
// each step of its replacement (the writer's test hook): the main index
// answers with its old documents or with all of them, and the next command
// finds a consistent prefix.
int g_replace_kill_at = 0, g_replace_seen = 0;
void kill_replace_at_step(int) {
  if (++g_replace_seen == g_replace_kill_at) raise(SIGKILL);
}

struct replace_command {
  vix_builder_command* c = vix_builder_command_new();
  ~replace_command() { free_vix_builder_command(c); }
};

void fill_replace_command(vix_builder_command* c, int32_t kind, const std::string& prefix,
                          const std::string& stem, int count) {
  c->kind = kind;
  copy_d_string(c->prefix, prefix.c_str());
  c->nb_docs = count;
  for (int i = 0; i < count; ++i) {
    const std::string url = stem + std::to_string(i);
    set_d_strings(c->urls, static_cast<uint32_t>(i), url.c_str());
    set_d_strings(c->types, static_cast<uint32_t>(i), "txt");
    set_d_strings(c->texts, static_cast<uint32_t>(i), ("common words of " + url).c_str());
  }
}

std::multiset<std::string> replace_urls_at(const std::string& prefix) {
  std::multiset<std::string> out;
  vix* h = load_vix_prefix(prefix.c_str(), 0);
  if (h == nullptr) return {"(no index)"};
  for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) out.insert(get_doc_url_vix(h, d));
  free_vix(h, 0);
  return out;
}

// The documents of the builder saved at prefix.bdr.
std::multiset<std::string> replace_builder_urls_at(const std::string& prefix) {
  std::multiset<std::string> out;
  vix_builder* b = vix_builder_load((prefix + ".bdr").c_str());
  if (b == nullptr) return {"(no builder)"};
  for (uint32_t d = 0; d < b->docs->nb_docs; ++d)
    out.insert(b->docs->urls.c_str() + b->docs->url_offsets[d]);
  free_vix_builder(b, 0);
  return out;
}

TEST(VixReplace, KilledBuilderServerUnionLeavesTheOldMainSetOrTheNewOne) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  vix_builder_server_config config;
  config.root = dir.path("root");
  fs::create_directories(config.root);
  config.builder_options = {{"-fields", dir.write("fields", "std:body:body\n")},
                            {"-ext", "txt txt"},
                            {"-ctx", "1"},
                            {"-ccd", "1"},
                            {"-max_info", "0"}};
  const std::string p = config.root + "/main";
  const std::multiset<std::string> old_main{"a0", "a1"};
  const std::multiset<std::string> new_main{"a0", "a1", "b0", "b1", "b2"};
  // The main set with a0 a1, the work and aux sets with b0 b1 b2: made once,
  // copied before every kill.
  {
    replace_command c;
    fill_replace_command(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "main", "a", 2);
    ASSERT_EQ(execute_vix_builder_command(config, c.c), 1);
    fill_replace_command(c.c, VIX_BUILDER_COMMAND_ADD_DOCS, "main", "b", 3);
    ASSERT_EQ(execute_vix_builder_command(config, c.c), 1);
    fs::copy(config.root, dir.path("seed"), fs::copy_options::recursive);
  }
  int kills = 0, old_seen = 0;
  for (int k = 1; k < 200; ++k) {
    SCOPED_TRACE("kill at step " + std::to_string(k));
    fs::remove_all(config.root);
    fs::copy(dir.path("seed"), config.root, fs::copy_options::recursive);
    ASSERT_EQ(replace_urls_at(p), old_main);
    const pid_t pid = fork();
    if (pid == 0) {
      g_replace_kill_at = k;
      g_replace_seen = 0;
      set_file_set_replace_hook(kill_replace_at_step);
      replace_command u;
      fill_replace_command(u.c, VIX_BUILDER_COMMAND_UNION, "main", "", 0);
      _exit(execute_vix_builder_command(config, u.c) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::multiset<std::string> seen = replace_urls_at(p);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(seen, new_main);
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++kills;
    // The command lock folder of the killed server is not the subject here.
    fs::remove_all(p + ".lock");
    ASSERT_TRUE(seen == old_main || seen == new_main) << seen.size();
    if (seen == old_main) {
      ++old_seen;
      // The documents wait in the work set still: the aux set answers them.
      EXPECT_EQ(replace_builder_urls_at(p + ".aux"),
                (std::multiset<std::string>{"b0", "b1", "b2"}));
    }
    // The next UNION ends with every document once.
    replace_command u;
    fill_replace_command(u.c, VIX_BUILDER_COMMAND_UNION, "main", "", 0);
    ASSERT_EQ(execute_vix_builder_command(config, u.c), 1);
    EXPECT_EQ(replace_urls_at(p), new_main);
    EXPECT_TRUE(replace_files_with(config.root, ".work").empty());
    EXPECT_TRUE(replace_files_with(config.root, ".aux").empty());
  }
  std::printf("UNION: %d kill points, the old main set answered %d times\n", kills, old_seen);
  EXPECT_GE(kills, 5);
  EXPECT_GE(old_seen, 1);
}

}  // namespace
