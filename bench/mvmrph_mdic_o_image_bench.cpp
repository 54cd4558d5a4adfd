// Dictionary objects mapped from their memory images beside read from their
// stream form, for each variant that has an image: an affix dictionary over
// the Arabic stems of hunspell-ar (prefixes w, al, wal, b; suffixes ha, hm,
// k, y), a chained dictionary of German compounds over the ngerman word list
// (wngerman; one chain of whole words, one of two parts), and the pattern
// segmenter over jieba's dictionary (python3-jieba). Each is built once in
// the temporary folder, saved both ways, then loaded: "map" maps the image
// file and relocates it, "read" reads the stream file.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_build.h"
#include "mvmrph/mdic_o_image.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/temp_file.h"

namespace {

struct folder {
  std::string path;
  folder() {
    d_string* name = new_d_string(64);
    path = temp_dir(name);
    free_d_string(name);
  }
  ~folder() { remove_dir(path.c_str(), 1); }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// The distinct words of a word list: the part of a line before "/"
// (hunspell) or the whole line.
std::vector<std::string> words_of(const char* path, size_t limit) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line) && out.size() < limit) {
    line = line.substr(0, line.find('/'));
    if (line.empty() || line.find_first_of(",\t ") != std::string::npos) continue;
    if (seen.insert(line).second) out.push_back(line);
  }
  return out;
}

mdic_o* build_affix(const folder& f) {
  const auto stems = words_of("/usr/share/hunspell/ar.dic", 1000000);
  if (stems.size() < 1000) return nullptr;
  {
    std::ofstream s(f.file("stems.txt")), i(f.file("infos.txt"));
    for (size_t k = 0; k < stems.size(); ++k) {
      s << stems[k] << "," << k + 1 << "\n";
      i << stems[k] << "/N\n";
    }
    std::ofstream(f.file("prefixes.txt")) << "w\nal\nwal\nb\n";
    std::ofstream(f.file("suffixes.txt")) << "ha\nhm\nk\ny\n";
  }
  auto list = [](const std::string& p) {
    d_strings* l = new_d_strings(4);
    set_d_strings(l, 0, p.c_str());
    return l;
  };
  d_strings* a = list(f.file("stems.txt"));
  d_strings* b = list(f.file("prefixes.txt"));
  d_strings* c = list(f.file("suffixes.txt"));
  d_strings* d = list(f.file("infos.txt"));
  mdic_o* o = build_affix_mdic_o(a, b, c, d, 1);
  for (d_strings* l : {a, b, c, d}) free_d_strings(l, 0);
  return o;
}

mdic_o* build_chain(const folder& f) {
  const auto words = words_of("/usr/share/dict/ngerman", 1000000);
  if (words.size() < 1000) return nullptr;
  {
    std::ofstream out(f.file("german.txt"));
    for (const std::string& w : words) out << w << "," << w << "/N/0\n";
  }
  d_strings2* names = new_d_strings2(4);
  set_d_strings2(names, 0, 0, f.file("german.txt").c_str());
  set_d_strings2(names, 1, 0, f.file("german.txt").c_str());
  set_d_strings2(names, 1, 1, f.file("german.txt").c_str());
  d_int* lengths = new_d_int(2);
  set_d_int(lengths, 0, 1);
  set_d_int(lengths, 1, 2);
  mdic_o* o = build_chain_mdic_o(names, lengths, 2, f.path.c_str());
  free_d_strings2(names);
  free_d_int(lengths);
  return o;
}

mdic_o* build_pattern(const folder& f) {
  std::ifstream in("/usr/lib/python3/dist-packages/jieba/dict.txt");
  if (!in) return nullptr;
  {
    std::ofstream out(f.file("jieba.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string word, freq, tag;
      if ((l >> word >> freq >> tag) && word.find_first_of(",/") == std::string::npos)
        out << word << "," << word << "/" << tag << "\n";
    }
    std::ofstream(f.file("regex.txt")) << "/m,[0-9]+\n";
    std::ofstream(f.file("grammar.txt")) << "(?:[a-zA-Z]+/)+\n";
  }
  return build_pattern_mdic_o(f.file("jieba.txt").c_str(), f.file("regex.txt").c_str(), nullptr,
                              f.file("grammar.txt").c_str(), f.path.c_str());
}

// Where each variant's image record keeps its layout base.
size_t size_of_self_at(int64_t code) {
  return code == 1   ? offsetof(mdic_o_affix_image, self_address)
         : code == 2 ? offsetof(mdic_o_chain_image, self_address)
                     : offsetof(mdic_o_pattern_image, self_address);
}

// One variant's two files.
struct saved {
  folder f;
  std::string stream, image;
  uint64_t image_size = 0;
  bool ok = false;
  explicit saved(mdic_o* (*build)(const folder&), uint64_t (*write_image)(FILE*, const mdic_o*)) {
    mdic_o* o = build(f);
    if (o == nullptr) return;
    stream = f.file("object.mdic_o");
    image = f.file("object.image");
    FILE* s = std::fopen(stream.c_str(), "wb");
    FILE* i = std::fopen(image.c_str(), "wb");
    ok = s && i && write_mdic_o(o, s) && (image_size = write_image(i, o)) > 0;
    if (s) std::fclose(s);
    if (i) std::fclose(i);
    free_mdic_o(o);
  }
};

saved& variant(int v) {
  static saved affix(build_affix, write_image_affix_mdic_o);
  static saved chain(build_chain, write_image_chain_mdic_o);
  static saved pattern(build_pattern, write_image_pattern_mdic_o);
  return v == 1 ? affix : v == 2 ? chain : pattern;
}

void BM_map_mdic_o_image(benchmark::State& state) {
  saved& s = variant(static_cast<int>(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("the word lists of this variant are not installed");
    return;
  }
  for (auto _ : state) {
    uint64_t size = 0;
    void* view = mmap_whole_file(s.image.c_str(), &size);
    uint64_t base = 0;
    std::memcpy(&base, static_cast<const char*>(view) + size_of_self_at(state.range(0)), 8);
    const image_reloc r = make_image_reloc(view, size, base);
    mdic_o* o = relocate_image_mdic_o(view, &r);
    benchmark::DoNotOptimize(o);
    free_mdic_o(o);
    munmap_file(view, size);
  }
  state.counters["image_MB"] = static_cast<double>(s.image_size) / 1e6;
}

void BM_read_mdic_o_stream(benchmark::State& state) {
  saved& s = variant(static_cast<int>(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("the word lists of this variant are not installed");
    return;
  }
  for (auto _ : state) {
    mdic_o* o = load_mdic_o(s.stream.c_str());
    benchmark::DoNotOptimize(o);
    free_mdic_o(o);
  }
}

// Arguments: the variant code (1 affix, 2 chain, 3 pattern segmenter).
BENCHMARK(BM_map_mdic_o_image)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_mdic_o_stream)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

}  // namespace
