// PDF to text: pages/s and MB/s over the groff sample PDFs (Debian groff,
// /usr/share/doc/groff/examples/mom), Flate MB/s, and one page of 2,000
// text runs. bench/mvfilter_pdf_vs_pdftotext.sh times pdftotext on the same
// files in alternating runs.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "mvfilter/pdf_convert.h"
#include "mvfilter/pdf_doc.h"
#include "mvfilter/pdf_stream.h"
#include "mvfilter/tests/pdf_builder.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

namespace {

// Discards its message. BM_GroffPdfToText installs it through set_p_diag for the length of the
// run.
void quiet(const char*) {}

struct sample {
  std::string bytes;
  uint32_t pages;
};

// Keeps only PDFs that pdf_doc_open_buffer accepts, since the page count comes from the opened
// document. A missing directory or an unreadable file is passed over silently, so the list can be
// empty and the caller has to test for that.
std::vector<sample> groff_samples() {
  std::vector<sample> out;
  const std::string dir = "/usr/share/doc/groff/examples/mom/";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // The length test has to come first: for a name such as "." the offset size() - 7 would wrap
    // round and compare would throw.
    if (name.size() < 7 || name.compare(name.size() - 7, 7, ".pdf.gz") != 0) continue;
    gzFile g = gzopen((dir + name).c_str(), "rb");
    if (g == nullptr) continue;
    std::string bytes;
    char chunk[65536];
    // gzread gives 0 at the end and -1 on an error. Both end the loop, and whatever was read by
    // then goes on to the open test.
    int n = 0;
    while ((n = gzread(g, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    gzclose(g);
    pdf_doc* doc = pdf_doc_new();
    if (pdf_doc_open_buffer(doc, bytes.data(), bytes.size()) == 0)
      out.push_back({bytes, doc->page_count});
    pdf_doc_free(doc, 0);
  }
  closedir(d);
  return out;
}

void BM_GroffPdfToText(benchmark::State& state) {
  set_p_diag(quiet);
  const std::vector<sample> samples = groff_samples();
  if (samples.empty()) {
    state.SkipWithError("groff sample PDFs not installed");
    return;
  }
  d_string* out = new_d_string(0);
  // Totals over all iterations; bytes counts the unpacked PDFs, not the .gz files.
  uint64_t pages = 0, bytes = 0;
  for (auto _ : state) {
    for (const sample& s : samples) {
      convert_pdf_to_text(out, nullptr, s.bytes.data(), s.bytes.size());
      pages += s.pages;
      bytes += s.bytes.size();
    }
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  free_d_string(out);
  set_p_diag(nullptr);
}
BENCHMARK(BM_GroffPdfToText)->Unit(benchmark::kMillisecond);

// Text is built and compressed once before the loop, so only decoding is timed.
void BM_Flate(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (8u << 20); ++i)
    text += "BT /F1 10 Tf 72 " + std::to_string(700 - i % 60 * 11) + " Td (line " +
            std::to_string(i) + " of the page text) Tj ET\n";
  // compressBound is the worst case, so the buffer cannot be too small. compress then overwrites n
  // with the real length, which the resize below needs.
  uLongf n = compressBound(static_cast<uLong>(text.size()));
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  z.resize(n);
  d_string* out = new_d_string(0);
  d_string* window = new_d_string(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(pdf_decode_flate(out, z.data(), z.size(), window, 1ull << 30));
  // Counts unpacked bytes, so the rate is that of the output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  free_d_string(out);
  free_d_string(window);
}
BENCHMARK(BM_Flate)->Unit(benchmark::kMillisecond);

// Each run sets its own absolute position with Tm, 40 to a row. Run 41 lands at x = 20 + 1 * 14 =
// 34, y = 800 - 1 * 10 = 790, and the last, 1999, at 566, 310.
void BM_Page2000Runs(benchmark::State& state) {
  std::string s = "BT /F1 8 Tf";
  for (int i = 0; i < 2000; ++i)
    s += " 1 0 0 1 " + std::to_string(20 + (i % 40) * 14) + " " +
         std::to_string(800 - i / 40 * 10) + " Tm (w" + std::to_string(i) + ") Tj";
  s += " ET";
  pdf_builder b;
  // The object numbers must agree with the references: catalog 1 leads to page tree 2, page 3 and
  // content stream 4.
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  b.stream(4, "", s);
  const std::string pdf = b.finish("/Root 1 0 R");
  d_string* out = new_d_string(0);
  for (auto _ : state) convert_pdf_to_text(out, nullptr, pdf.data(), pdf.size());
  free_d_string(out);
}
BENCHMARK(BM_Page2000Runs)->Unit(benchmark::kMillisecond);

}  // namespace
