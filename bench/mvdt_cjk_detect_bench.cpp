// CJK detection per document: real prose (about 1.5 KB each) in the byte
// encodings and in UTF-16, against a language map built from code tables
// that iconv enumerates; and Japanese detection by scores.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../vizev/testing/cjk_tables.h"
#include "mvdt/hash_string.h"
#include "mvdt/japanese_encoding/cjklang.h"
#include "mvdt/japanese_encoding/jp_detect.h"
#include "mvstd/d_ustring.h"
#include "mvstd/p_catch.h"

namespace {

// Times language detection on sample documents converted to several encodings, Japanese detection
// on one of them, and the building of the language map. The map and the dictionary are both read
// from one folder of tables, so they live together in a fixture that tables() shares between
// benchmarks. Text is converted before the timed loops start.
struct fixture {
  cjk_testing::table_folder folder;
  // Members are initialised in declaration order, so folder must stay above map, which reads
  // folder.dir.
  cjk_langmap_tab* map = build_cjk_langmap_tab(folder.dir.c_str());
  hash_string* dict = new_hash_string(64, 0);
  fixture() { read_cjkencdct(dict, folder.dir.c_str()); }
};

fixture& tables() {
  // Built on the first call and kept until exit; callers fetch it before their loops, so its cost
  // stays out of the timings.
  static fixture f;
  return f;
}

struct document {
  const char* file;
  const char* encoding;
};
// The benchmark argument indexes this array; DenseRange(0, 5) matches its six entries and has to
// change with them.
const document kDocs[] = {{"ja.txt", "SHIFT_JIS"}, {"ja.txt", "EUC-JP"}, {"zh_cn.txt", "GB2312"},
                          {"zh_tw.txt", "BIG5"},   {"ko.txt", "EUC-KR"}, {"ja.txt", "UTF-16BE"}};

d_ustring* units_of(const document& d) {
  std::string bytes;
  cjk_testing::convert(cjk_testing::slurp(cjk_testing::data_dir() + d.file), "UTF-8", d.encoding,
                       &bytes);
  return cjk_testing::units_of(bytes, std::string(d.encoding) == "UTF-16BE");
}

void BM_DetectCjkDocument(benchmark::State& state) {
  fixture& f = tables();
  const document& d = kDocs[state.range(0)];
  d_ustring* t = units_of(d);
  state.SetLabel(std::string(d.file) + " " + d.encoding);
  for (auto _ : state) {
    // Passed by address, so it is set again in each iteration and no call starts from a value left
    // by the one before.
    int enc = 18;
    benchmark::DoNotOptimize(detect_cjk_lang(&enc, t, f.map, f.dict, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * t->length);
  free_d_ustring(t);
}
BENCHMARK(BM_DetectCjkDocument)->DenseRange(0, 5);

void BM_DetectJapaneseDocument(benchmark::State& state) {
  std::string bytes;
  cjk_testing::convert(cjk_testing::slurp(cjk_testing::data_dir() + "ja.txt"), "UTF-8", "EUC-JP",
                       &bytes);
  for (auto _ : state) benchmark::DoNotOptimize(detect_jp_encoding(bytes.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DetectJapaneseDocument);

void BM_BuildLanguageMap(benchmark::State& state) {
  fixture& f = tables();
  for (auto _ : state) {
    // The folder already exists by now, so reading it and building the map are timed, but not
    // making the tables.
    cjk_langmap_tab* m = build_cjk_langmap_tab(f.folder.dir.c_str());
    benchmark::DoNotOptimize(m);
    free_cjk_langmap_tab(m);
  }
}
BENCHMARK(BM_BuildLanguageMap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
