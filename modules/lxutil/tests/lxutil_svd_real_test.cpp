// The sparse decomposition on a real collection, the 400 WordNet glosses of
// examples/: the step starts no thread (the BLAS included, also when the
// environment asks the BLAS for threads), and its singular values agree with
// SciPy's svds on the same term-by-document matrix.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lx_fixture.h"
#include "lx_numerics.h"
#include "test_support.h"
#include "testing/temp_path.h"

namespace {

int thread_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

struct real_collection : lxtest::lx_session {
  // term -> (its number, its count in each document)
  std::map<std::string, int> number;
  std::vector<std::map<int, int>> docs;  // per document: term number -> count

  void SetUp() override {
    lx_session::SetUp();
    import("glosses", qeltest::read_file(LXUTIL_EXAMPLES_DIR "/wordnet-glosses.csv"),
           "id=num,word=char,text=char");
    auto rows = cells("glosses");
    ASSERT_GT(rows.size(), 1u);
    for (size_t r = 1; r < rows.size(); ++r) {
      std::map<int, int> counts;
      std::string word;
      auto flush = [&] {
        if (word.empty()) return;
        auto it = number.emplace(word, static_cast<int>(number.size()) + 1).first;
        ++counts[it->second];
        word.clear();
      };
      for (char c : rows[r][2] + " ") {
        if (std::isalpha(static_cast<unsigned char>(c)))
          word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else
          flush();
      }
      docs.push_back(counts);
    }
    std::vector<int> freq(number.size() + 1), numdocs(number.size() + 1);
    std::string data = "_TERMNUM_,_DOCUMENT_,_COUNT_\n";
    for (size_t d = 0; d < docs.size(); ++d)
      for (auto [t, c] : docs[d]) {
        data += std::to_string(t) + "," + std::to_string(d + 1) + "," + std::to_string(c) + "\n";
        freq[t] += c;
        ++numdocs[t];
      }
    std::string key = "Term,Freq,numdocs,Keep,Key\n";
    for (const auto& [w, t] : number)
      key += w + "," + std::to_string(freq[t]) + "," + std::to_string(numdocs[t]) + ",Y," +
             std::to_string(t) + "\n";
    import("key", key, "Keep=char(1),Term=char(40)");
    import("data", data);
  }

  // SciPy's svds (ARPACK) on the same matrix: terms by documents, counts.
  std::vector<double> svds_reference(int k) {
    std::ostringstream mm;
    size_t nnz = 0;
    for (const auto& d : docs) nnz += d.size();
    mm << "%%MatrixMarket matrix coordinate real general\n"
       << number.size() << " " << docs.size() << " " << nnz << "\n";
    for (size_t d = 0; d < docs.size(); ++d)
      for (auto [t, c] : docs[d]) mm << t << " " << d + 1 << " " << c << "\n";
    std::string matrix = dir.write("a.mtx", mm.str()), out = dir.file("sv.txt");
    const char* script =
        "import sys, numpy as np, scipy.io, scipy.sparse.linalg as la\n"
        "a = scipy.io.mmread(sys.argv[1]).tocsr()\n"
        "s = np.sort(la.svds(a, k=int(sys.argv[2]), solver='arpack', random_state=0,"
        " return_singular_vectors=False))[::-1]\n"
        "open(sys.argv[3], 'w').write(''.join('%.17g\\n' % v for v in s))\n";
    std::vector<double> values;
    int rc = qeltest::spawn({"/usr/bin/python3", "-c", script, matrix, std::to_string(k), out},
                            dir.file("python.log"));
    EXPECT_EQ(rc, 0) << "python3 with scipy (scripts/setup.sh installs it): "
                     << qeltest::read_file(dir.file("python.log"));
    std::ifstream in(out);
    for (double v; in >> v;) values.push_back(v);
    return values;
  }
};

TEST_F(real_collection, SparseStepRunsOnOneThreadAndMatchesSvds) {
  const int k = 20;
  // The BLAS is linked into this program as into the module: a build with
  // worker threads would have started them when it was loaded.
  EXPECT_EQ(thread_count(), 1) << "threads before the step";
  // Threads are counted while the step runs, by a watcher started before it.
  std::atomic<bool> stop{false};
  std::atomic<int> most{0};
  std::thread watcher([&] {
    while (!stop) {
      int n = thread_count();
      if (n > most) most = n;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (most == 0) std::this_thread::yield();
  const int before = thread_count();
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data; control initial release;"
                " weight termwgt=none cellwgt=none; factor type=spsvd k=20 s=work.s; run;"),
            0)
      << s.all_lines();
  const int after = thread_count();
  stop = true;
  watcher.join();
  EXPECT_EQ(after, before);
  EXPECT_EQ(most.load(), before) << "the step started a thread";
  EXPECT_EQ(lxutil::blas_thread_count(), 1);

  auto sv = rows("s");
  ASSERT_EQ(sv.size(), static_cast<size_t>(k));
  std::vector<double> ref = svds_reference(k);
  ASSERT_EQ(ref.size(), static_cast<size_t>(k));
  for (int i = 0; i < k; ++i) EXPECT_NEAR(sv[i][0], ref[i], 1e-10 * ref[i]) << i;
}

// numpy's full decomposition (LAPACK dgesdd) of the same dense matrix: its
// k leading values, then, per factor, the document vector (row d holds
// document d + 1) signed as the factor step signs it: the first document's
// entry non-negative in factors 0, 2, ... and non-positive in 1, 3, ....
std::vector<std::vector<double>> numpy_dense_reference(real_collection& c, int k) {
  std::ostringstream mm;
  size_t nnz = 0;
  for (const auto& d : c.docs) nnz += d.size();
  mm << "%%MatrixMarket matrix coordinate real general\n"
     << c.number.size() << " " << c.docs.size() << " " << nnz << "\n";
  for (size_t d = 0; d < c.docs.size(); ++d)
    for (auto [t, n] : c.docs[d]) mm << t << " " << d + 1 << " " << n << "\n";
  std::string matrix = c.dir.write("dense.mtx", mm.str()), out = c.dir.file("dense.txt");
  const char* script =
      "import sys, numpy as np, scipy.io\n"
      "a = scipy.io.mmread(sys.argv[1]).toarray()\n"
      "k = int(sys.argv[2])\n"
      "u, s, vt = np.linalg.svd(a, full_matrices=False)\n"
      "rows = [s[:k]]\n"
      "for i in range(k):\n"
      "    v = vt[i]\n"
      "    if (i % 2 == 0 and v[0] < 0) or (i % 2 == 1 and v[0] > 0): v = -v\n"
      "    rows.append(v)\n"
      "open(sys.argv[3], 'w').write(''.join(' '.join('%.17g' % x for x in r) + '\\n'"
      " for r in rows))\n";
  // One BLAS thread: idle workers would only spin on a shared machine.
  int rc = qeltest::spawn({"/usr/bin/python3", "-c", script, matrix, std::to_string(k), out},
                          c.dir.file("numpy.log"), nullptr, {"OPENBLAS_NUM_THREADS=1"});
  EXPECT_EQ(rc, 0) << "python3 with numpy and scipy: "
                   << qeltest::read_file(c.dir.file("numpy.log"));
  std::vector<std::vector<double>> lines;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::vector<double> row;
    for (double v; ls >> v;) row.push_back(v);
    lines.push_back(row);
  }
  return lines;
}

TEST_F(real_collection, DenseStepMatchesNumpy) {
  const int k = 10;
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data; control initial release;"
                " weight termwgt=none cellwgt=none;"
                " factor type=zsvd k=10 s=work.s out_v=work.v; run;"),
            0)
      << s.all_lines();
  std::vector<std::vector<double>> ref = numpy_dense_reference(*this, k);
  ASSERT_EQ(ref.size(), static_cast<size_t>(k + 1));
  auto sv = rows("s");
  ASSERT_EQ(sv.size(), static_cast<size_t>(k));
  for (int i = 0; i < k; ++i) EXPECT_NEAR(sv[i][0], ref[0][i], 1e-10 * ref[0][i]) << i;
  // Document factors, where the value stands clear of its neighbours.
  auto v = rows("v");
  ASSERT_EQ(v.size(), docs.size());
  for (int i = 0; i < k; ++i) {
    const double gap = 1e-6 * ref[0][0];
    if ((i > 0 && ref[0][i - 1] - ref[0][i] < gap) ||
        (i + 1 < k && ref[0][i] - ref[0][i + 1] < gap))
      continue;
    double worst = 0;
    for (const auto& row : v) {
      const size_t d = static_cast<size_t>(row[0]) - 1;
      ASSERT_LT(d, ref[1].size());
      worst = std::max(worst, std::fabs(row[1 + i] - ref[1 + i][d]));
    }
    EXPECT_LT(worst, 1e-9) << "factor " << i;
  }
}

// The same step in a child process whose environment asks the BLAS (and
// OpenMP) for eight threads.
TEST(LxutilThreads, StepStaysOnOneThreadWhenTheEnvironmentAsksForMore) {
  char exe[4096];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(len, 0);
  const std::string log = vizev_testing::temp_path("threads-child.log");
  const int rc = qeltest::spawn(
      {std::string(exe, static_cast<size_t>(len)),
       "--gtest_filter=real_collection.SparseStepRunsOnOneThreadAndMatchesSvds"},
      log, nullptr, {"OPENBLAS_NUM_THREADS=8", "GOTO_NUM_THREADS=8", "OMP_NUM_THREADS=8"});
  EXPECT_EQ(rc, 0) << qeltest::read_file(log);
  EXPECT_NE(qeltest::read_file(log).find("[  PASSED  ] 1 test"), std::string::npos)
      << qeltest::read_file(log);
}

}  // namespace
