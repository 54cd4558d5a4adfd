// Every PDF under /usr/share/doc (".pdf" and ".pdf.gz"; more folders in
// BENCH_PDF_DIRS, separated by ':') converted by both roads of the document
// converter (convert_document_file): the outside converter (pdftotext found
// on PATH) and the built-in reader, beside pdftotext run directly. For each
// road: files converted, files refused with the count of each reason, the
// word overlap with pdftotext (multiset Jaccard of lower-cased words, over
// the files both convert) and the time against pdftotext's. The report goes
// to the standard output; the counters repeat the main figures.
//
// Run: build/bench/mvfilter_documents_bench --benchmark_filter=Documents
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvfilter/document_convert.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/popen.h"

namespace fs = std::filesystem;

namespace {

// Compares two ways of turning PDFs into text with a direct pdftotext run. Files are listed once;
// each is unpacked if needed, converted by pdftotext for a reference word count, then converted by
// both roads, whose tallies collect in a road record. After the last file the tallies become the
// printed report and the counters. The temporary files have fixed names in one folder and are
// overwritten from file to file, so the work has to stay sequential.
void quiet(const char*) {}

std::vector<std::string> pdf_files() {
  std::vector<std::string> dirs = {"/usr/share/doc"};
  if (const char* more = std::getenv("BENCH_PDF_DIRS")) {
    std::stringstream ss(more);
    // Empty pieces are skipped, so "a::b" adds just a and b.
    for (std::string d; std::getline(ss, d, ':');)
      if (!d.empty()) dirs.push_back(d);
  }
  // Holds resolved paths, so a file reached through a link or through two listed folders is
  // counted once, under the first path met.
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string& d : dirs) {
    std::error_code ec;
    // Errors go to ec instead of being thrown. A folder that is missing or fails during the walk
    // ends its own loop, and the next folder is still searched. An error from the checks in the
    // body skips that file only, because a successful increment clears ec.
    for (fs::recursive_directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string p = it->path().string();
      // The size test comes first because p.size() - 4 would wrap around for a shorter path.
      const bool pdf = p.size() > 4 && p.compare(p.size() - 4, 4, ".pdf") == 0;
      const bool gz = p.size() > 7 && p.compare(p.size() - 7, 7, ".pdf.gz") == 0;
      if (!(pdf || gz) || !fs::is_regular_file(it->path(), ec)) continue;
      const std::string real = fs::canonical(it->path(), ec).string();
      if (!ec && seen.insert(real).second) out.push_back(p);
    }
  }
  // Directory order is unspecified; sorting keeps the report's order steady between runs.
  std::sort(out.begin(), out.end());
  return out;
}

// A ".pdf.gz" unpacked into a temporary ".pdf" file; others as they are.
std::string plain_pdf(const std::string& path, const std::string& temp) {
  if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0) return path;
  gzFile g = gzopen(path.c_str(), "rb");
  if (g == nullptr) return path;
  std::ofstream out(temp, std::ios::binary);
  char chunk[65536];
  // gzread gives 0 at the end and a negative number on an error. Both end the loop, so a damaged
  // archive leaves what was unpacked before the damage.
  int n = 0;
  while ((n = gzread(g, chunk, sizeof chunk)) > 0) out.write(chunk, n);
  gzclose(g);
  // The stream closes as the function returns, so the file is complete before the caller opens it.
  return temp;
}

// pdftotext run directly (its own output file); false when it fails.
bool pdftotext_text(const std::string& program, const std::string& pdf, const std::string& out,
                    std::string* text) {
  // The argument list ends at the last nullptr. The text goes to the file out and is read back
  // from there.
  const process_handle h = mvpopen_args(nullptr, nullptr, nullptr, program.c_str(), "-enc", "UTF-8",
                                        "-q", pdf.c_str(), out.c_str(), nullptr);
  if (h == 0) return false;
  const int status = close_process_handle(h);
  // A process killed by a signal fails the first test, and a nonzero exit code the second.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream f(out, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  *text = ss.str();
  return true;
}

// Splits text at each ASCII byte that is neither letter nor digit: "The cat, the" gives cat 1 and
// the 2.
std::map<std::string, int> word_counts(const std::string& text) {
  std::map<std::string, int> out;
  std::string w;
  for (const char ch : text) {
    // std::isalnum and std::tolower need a value in the range of unsigned char; a plain char may
    // be negative. Bytes from 0x80 up count as parts of words, so UTF-8 sequences are not cut.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c >= 0x80) {
      w.push_back(static_cast<char>(std::tolower(c)));
    } else if (!w.empty()) {
      ++out[w];
      w.clear();
    }
  }
  // Stores a last word that no separator follows.
  if (!w.empty()) ++out[w];
  return out;
}

// Multiset Jaccard: sum of the smaller counts over sum of the larger ones
// (1 for two texts without words).
double overlap(const std::map<std::string, int>& a, const std::map<std::string, int>& b) {
  // With a = {the 2, cat 1} and b = {the 1, dog 1}, lo is 1 and hi is 2 + 1 + 1 = 4, so the result
  // is 0.25.
  double lo = 0, hi = 0;
  for (const auto& [w, n] : a) {
    const auto it = b.find(w);
    const int m = it == b.end() ? 0 : it->second;
    lo += std::min(n, m);
    hi += std::max(n, m);
  }
  // Words found in b alone were not met by the loop over a; they add to the larger sum only.
  for (const auto& [w, m] : b)
    if (a.find(w) == a.end()) hi += m;
  return hi == 0 ? 1.0 : lo / hi;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Tallies of one road. An empty converter selects the built-in reader. Each file adds to converted
// or refused; compared counts the converted files that pdftotext also handled. overlap_min starts
// at 1, the highest possible overlap.
struct road {
  const char* name;
  std::string converter;
  int converted = 0, refused = 0, compared = 0, at_least_099 = 0, empty = 0;
  double overlap_sum = 0, overlap_min = 1, seconds = 0;
  std::map<std::string, int> reasons{};
  std::vector<std::string> below{};  // files under 0.99
};

void BM_DocumentsPdfRoads(benchmark::State& state) {
  // Installs a handler that does nothing, so diagnostics sent to it stay out of the report.
  set_p_diag(quiet);
  const std::string pdftotext = resolve_pdf_converter("pdftotext");
  const std::vector<std::string> files = pdf_files();
  if (pdftotext.empty() || files.empty()) {
    state.SkipWithError("pdftotext or the PDFs under /usr/share/doc are not installed");
    return;
  }
  // A writable array, since mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/documents_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = tmpl;
  for (auto _ : state) {
    // The order matters: the counters below read index 0 as the outside converter and index 1 as
    // the built-in reader.
    road roads[2] = {{"outside converter (pdftotext)", pdftotext}, {"built-in reader", ""}};
    int reference_converted = 0, reference_refused = 0;
    double reference_seconds = 0;
    d_string* out = new_d_string(0);
    d_string* work = new_d_string(0);
    for (const std::string& file : files) {
      // Unpacking happens before any clock is started, so it is charged to neither pdftotext nor a
      // road.
      const std::string pdf = plain_pdf(file, dir + "/unpacked.pdf");
      std::string reference;
      auto t0 = std::chrono::steady_clock::now();
      const bool ref_ok = pdftotext_text(pdftotext, pdf, dir + "/reference.txt", &reference);
      reference_seconds += seconds_since(t0);
      ref_ok ? ++reference_converted : ++reference_refused;
      const std::map<std::string, int> ref_words = word_counts(reference);
      for (road& r : roads) {
        document_conversion c;
        c.kind = "pdf";
        // Points into r.converter, which lives as long as roads and so outlasts the call.
        c.converter = r.converter.c_str();
        c.utf8 = 1;
        clear_d_string(out);
        t0 = std::chrono::steady_clock::now();
        const int rc =
            convert_document_file(out, pdf.c_str(), nullptr, nullptr, nullptr, nullptr, c, work);
        r.seconds += seconds_since(t0);
        if (rc < 1) {
          ++r.refused;
          std::string reason = c.reason;
          // The converter's statuses and limits vary by file: one class each.
          if (reason.find("status") != std::string::npos) reason = "the converter failed";
          ++r.reasons[reason];
          continue;
        }
        ++r.converted;
        const std::string text(out->buf, out->length);
        if (text.find_first_not_of(" \t\r\n\f") == std::string::npos) ++r.empty;
        // Without a reference there is nothing to compare, but the file already counts as
        // converted and, if it is blank, as empty.
        if (!ref_ok) continue;
        const double o = overlap(word_counts(text), ref_words);
        ++r.compared;
        r.overlap_sum += o;
        r.overlap_min = std::min(r.overlap_min, o);
        if (o >= 0.99)
          ++r.at_least_099;
        else
          r.below.push_back(file + " " + std::to_string(o));
      }
    }
    free_d_string(out);
    free_d_string(work);
    std::printf("PDF files: %zu; pdftotext converts %d, refuses %d, in %.2f s\n", files.size(),
                reference_converted, reference_refused, reference_seconds);
    for (const road& r : roads) {
      std::printf("\n%s: converted %d (%d without text), refused %d\n", r.name, r.converted,
                  r.empty, r.refused);
      for (const auto& [reason, n] : r.reasons) std::printf("  %3d  %s\n", n, reason.c_str());
      if (r.compared > 0)
        std::printf(
            "  word overlap with pdftotext over %d files: mean %.4f, min %.4f, %d at least "
            "0.99\n",
            r.compared, r.overlap_sum / r.compared, r.overlap_min, r.at_least_099);
      for (const std::string& b : r.below) std::printf("    below 0.99: %s\n", b.c_str());
      std::printf("  time %.2f s, %.2f x pdftotext's\n", r.seconds,
                  reference_seconds > 0 ? r.seconds / reference_seconds : 0.0);
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["outside_converted"] = roads[0].converted;
    state.counters["outside_min_overlap"] = roads[0].overlap_min;
    state.counters["builtin_converted"] = roads[1].converted;
    state.counters["builtin_mean_overlap"] =
        roads[1].compared > 0 ? roads[1].overlap_sum / roads[1].compared : 0;
    state.counters["builtin_time_ratio"] =
        reference_seconds > 0 ? roads[1].seconds / reference_seconds : 0;
  }
  std::error_code ec;
  // The error_code form does not throw, so a failed clean-up leaves the results intact.
  fs::remove_all(dir, ec);
}
// One iteration gives one pass over the files and one printed report.
BENCHMARK(BM_DocumentsPdfRoads)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
