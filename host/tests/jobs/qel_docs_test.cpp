// The README and the pages under doc/ run as written. Every fenced block of
// a page names its kind after the opening fence:
//   qel       a job; the page's qel blocks run in order as one job
//   sh        command lines; each block runs through bash -e -o pipefail
//   output    what the sh block just before it writes on standard output,
//             exactly
//   sh norun  command lines that cannot run here (setup, a whole build)
//   text      an output that differs from run to run, a usage synopsis, a
//             format: nothing to run
// A block of another kind (or none) fails the page, so no command is shown
// without being run. Jobs and commands run in a fresh folder holding `build`
// (the build folder) and `examples` (the source's examples), as they would
// from the top of the source tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct doc_block {
  std::string kind, text;
  int line = 0;
};

std::vector<doc_block> doc_blocks_of(const std::string& page) {
  std::vector<doc_block> out;
  size_t b = 0;
  int line = 1;
  bool open = false;
  doc_block cur;
  while (b < page.size()) {
    size_t e = page.find('\n', b);
    if (e == std::string::npos) e = page.size();
    const std::string l = page.substr(b, e - b);
    if (l.rfind("```", 0) == 0) {
      if (!open) {
        cur = doc_block{l.substr(3), "", line};
      } else {
        out.push_back(cur);
      }
      open = !open;
    } else if (open) {
      cur.text += l + "\n";
    }
    b = e + 1;
    ++line;
  }
  return out;
}

std::vector<std::string> doc_pages() {
  std::vector<std::string> pages = {"README.md"};
  for (const auto& e : std::filesystem::directory_iterator(QEL_SOURCE_DIR "/doc"))
    if (e.path().extension() == ".md") pages.push_back("doc/" + e.path().filename().string());
  std::sort(pages.begin() + 1, pages.end());
  return pages;
}

class docs : public ::testing::TestWithParam<std::string> {
 protected:
  qeltest::temp_dir dir;
  void SetUp() override {
    const std::filesystem::path qel(QEL_EXE);
    std::filesystem::create_directory_symlink(qel.parent_path().parent_path(), dir.file("build"));
    std::filesystem::create_directory_symlink(QEL_SOURCE_DIR "/examples", dir.file("examples"));
  }
  int run_in_dir(const std::vector<std::string>& args, std::string& log) {
    const std::string out = dir.file("out.txt");
    int rc = qeltest::spawn(args, out, dir.path().c_str(), {"TMPDIR=" + dir.path()});
    log = qeltest::read_file(out);
    return rc;
  }
};

TEST_P(docs, PageRunsAsWritten) {
  const std::string name = GetParam();
  const auto blocks = doc_blocks_of(qeltest::read_file(QEL_SOURCE_DIR "/" + name));
  std::string job, last_out;
  bool after_sh = false;
  int ran = 0;
  for (const doc_block& b : blocks) {
    const std::string where = name + ":" + std::to_string(b.line);
    const bool follows_sh = after_sh;
    after_sh = false;
    if (b.kind == "qel") {
      job += b.text;
    } else if (b.kind == "sh") {
      // Standard output alone, for an output block; the errors beside it.
      const std::string err = dir.file("err.txt");
      int rc = run_in_dir(
          {"/bin/bash", "-e", "-o", "pipefail", "-c", "exec 2>'" + err + "'\n" + b.text}, last_out);
      EXPECT_EQ(rc, 0) << where << "\n" << b.text << last_out << qeltest::read_file(err);
      after_sh = true;
      ++ran;
    } else if (b.kind == "output") {
      EXPECT_TRUE(follows_sh) << where << ": an output block follows no sh block";
      EXPECT_EQ(last_out, b.text) << where;
    } else {
      EXPECT_TRUE(b.kind == "sh norun" || b.kind == "text")
          << where << ": a block of kind \"" << b.kind
          << "\" (give qel, sh, output, sh norun or text)";
    }
  }
  if (!job.empty()) {
    const std::string path = dir.write("page.qel", job);
    std::string log;
    int rc = run_in_dir({QEL_EXE, "run", path}, log);
    EXPECT_EQ(rc, 0) << name << "\n" << log;
    EXPECT_EQ(log.find("\nERROR"), std::string::npos) << name << "\n" << job << log;
    EXPECT_NE(log.rfind("ERROR", 0), 0u) << name << "\n" << log;
    ++ran;
  }
  if (name == "README.md") {
    EXPECT_GE(ran, 3);
  }
}

// The fence scanner itself: kinds, lines and text of each block.
TEST(docs_blocks, KindsLinesAndText) {
  const auto b = doc_blocks_of("a\n```qel\nproc print; run;\n```\nb\n```sh norun\nx\ny\n```\n");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].kind, "qel");
  EXPECT_EQ(b[0].line, 2);
  EXPECT_EQ(b[0].text, "proc print; run;\n");
  EXPECT_EQ(b[1].kind, "sh norun");
  EXPECT_EQ(b[1].text, "x\ny\n");
}

// The architecture page names every library of the engine and every folder
// of the modules, so that it stays a map of the whole tree.
TEST(docs_architecture, NamesEveryEngineLibraryAndModuleFolder) {
  const std::string page = qeltest::read_file(QEL_SOURCE_DIR "/doc/ARCHITECTURE.md");
  ASSERT_FALSE(page.empty());
  for (const char* root : {"/vizev/src", "/modules"})
    for (const auto& e : std::filesystem::directory_iterator(QEL_SOURCE_DIR + std::string(root))) {
      if (!e.is_directory()) continue;
      const std::string name = e.path().filename().string();
      const std::string named = root == std::string("/modules") ? "modules/" + name : name;
      EXPECT_NE(page.find("`" + named), std::string::npos) << named << " is not on the page";
    }
}

INSTANTIATE_TEST_SUITE_P(pages, docs, ::testing::ValuesIn(doc_pages()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string n = i.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
