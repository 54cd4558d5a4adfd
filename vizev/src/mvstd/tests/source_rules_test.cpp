// Rules the engine's sources keep, checked over the tree so that new code
// cannot slip past them:
// - every stream is closed through fclose_file (or the checked-file helpers
//   that call it), so that a stream's file cookies are always retired with
//   it and a later stream at the same address never sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/source_dir.h"

namespace {

namespace fs = std::filesystem;

struct hit {
  std::string file;
  int line;
  std::string text;
};

// Lines of the engine's library sources (tests excluded) that match `re`,
// outside the files listed in `allowed` and outside // comments.
std::vector<hit> find_in_engine(const std::regex& re, const std::vector<std::string>& allowed) {
  std::vector<hit> hits;
  const fs::path root = fs::path(vizev_testing::source_dir()) / "vizev" / "src";
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string p = e.path().generic_string();
    if (p.find("/tests/") != std::string::npos) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    bool skip = false;
    for (const std::string& a : allowed) skip = skip || p.ends_with(a);
    if (skip) continue;
    std::ifstream in(e.path());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      const std::string code = line.substr(0, line.find("//"));
      if (std::regex_search(code, re)) hits.push_back({p, n, line});
    }
  }
  return hits;
}

std::string show(const std::vector<hit>& hits) {
  std::ostringstream out;
  for (const hit& h : hits) out << h.file << ":" << h.line << ": " << h.text << "\n";
  return out.str();
}

TEST(SourceRules, StreamsCloseThroughTheCookieAwarePath) {
  const std::regex bare_close(R"((^|[^\w])(std::)?fclose\s*\()");
  auto hits = find_in_engine(bare_close, {"mvstd/bin_io.cpp"});
  EXPECT_TRUE(hits.empty()) << show(hits);
}

// A plain fclose handed over as a deleter or callback closes the same way
// without being called by name: stream owners use file_own.
TEST(SourceRules, PlainFcloseIsNotPassedAsAFunction) {
  const std::regex passed_close(R"((^|[^\w])&?(std::)?fclose\s*[,)>])");
  auto hits = find_in_engine(passed_close, {"mvstd/bin_io.cpp"});
  EXPECT_TRUE(hits.empty()) << show(hits);
}

TEST(SourceRules, NoDirectWritesToStandardError) {
  const std::regex direct(R"((^|[^\w])(stderr|std::cerr|perror)\b)");
  auto hits = find_in_engine(direct, {"mvstd/p_catch.cpp", "mvstd/mem.cpp", "mvstd/host_fmt.cpp"});
  EXPECT_TRUE(hits.empty()) << show(hits);
}

}  // namespace
