// Builders of dictionary objects: the word-list compiler's files, analysis
// and replacement splitting, the regex entries of the pattern segmenter, the
// refusals that skip a line, the private work folder, and a segmenter of
// jieba's dictionary that segments a Chinese corpus alike in memory and
// after a save and load.
#include "mvmrph/mdic_o_build.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_image.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/temp_file.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

struct o_free {
  void operator()(mdic_o* o) const { free_mdic_o(o); }
};
using o_own = std::unique_ptr<mdic_o, o_free>;

// A private folder for the test's own files.
class folder {
 public:
  folder() {
    d_string* name = new_d_string(64);
    path_ = temp_dir(name);
    free_d_string(name);
  }
  ~folder() { remove_dir(path_.c_str(), 1); }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::set<std::string> entries() const {
    std::set<std::string> out;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
      closedir(d);
    }
    return out;
  }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The object's image made in one buffer and relocated from another.
struct moved_image {
  std::vector<uint64_t> bytes;
  o_own object;
  explicit moved_image(const mdic_o* o) {
    const uint64_t size = image_size_mdic_o(o);
    if (size == 0) return;
    std::vector<uint64_t> a(size / 8 + 1);
    if (copy_image_mdic_o(a.data(), o) != size) return;
    bytes = a;
    const image_reloc r =
        make_image_reloc(bytes.data(), size, reinterpret_cast<uintptr_t>(a.data()));
    object.reset(relocate_image_mdic_o(bytes.data(), &r));
  }
};

std::vector<std::string> lookup(const mdic_o* o, const std::string& word) {
  d_strings* roots = new_d_strings(4);
  d_strings* tags = new_d_strings(4);
  const uint32_t n = lookup_mdic_o(roots, tags, word.c_str(), o);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n; ++i)
    out.push_back(std::string(get_d_strings(nullptr, roots, i)) + "|" +
                  get_d_strings(nullptr, tags, i));
  free_d_strings(roots, 0);
  free_d_strings(tags, 0);
  return out;
}

TEST(MdicOBuild, WordListFiles) {
  folder f;
  const std::string src = f.write("src.txt", "b,x/N\na,y/V\na,z/V\nb,x/N\n\nnocomma\n");
  vizev_testing::recording_handler rec;
  ASSERT_EQ(
      compile_word_list_mdic_o(src.c_str(), f.c_str(), (std::string(f.c_str()) + "/w").c_str(),
                               (std::string(f.c_str()) + "/i").c_str(), 1),
      1);
  EXPECT_EQ(slurp(std::string(f.c_str()) + "/w"), "a,0\nb,1\n");
  EXPECT_EQ(slurp(std::string(f.c_str()) + "/i"), "y/V,z/V\nx/N");  // the repeat counted once
  EXPECT_TRUE(rec.saw(MV_ERROR, "err:039854035"));
  EXPECT_EQ(f.entries(), (std::set<std::string>{"src.txt", "w", "i"}));  // no sort file left
}

TEST(MdicOBuild, AnalysesAndReplacements) {
  vizev_testing::recording_handler rec;
  std::vector<std::pair<std::string, std::string>> out;
  parse_main_info_mdic_o(&out, "r1/N,/NUM,x/,noslash");
  EXPECT_EQ(out, (std::vector<std::pair<std::string, std::string>>{{"r1", "N"}, {"", "NUM"}}));
  EXPECT_EQ(rec.count(MV_ERROR), 2u);  // "x/" and "noslash": empty tags
  rec.clear();
  parse_plain_info_mdic_o(&out, "/NUM,r/T");
  EXPECT_EQ(out, (std::vector<std::pair<std::string, std::string>>{{"r", "T"}}));
  EXPECT_TRUE(rec.saw(MV_ERROR, "empty root"));
  parse_main_info_mdic_o(&out, "");
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(rec.saw(MV_ERROR, "empty tag"));
  EXPECT_EQ(split_replacements_mdic_o("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_replacements_mdic_o("a,"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(split_replacements_mdic_o("").empty());
}

TEST(MdicOBuild, PatternSegmenterWithRegexesAndRefusedLines) {
  folder f;
  const std::string dict = f.write("dict.txt", "ab,ab/N\ncd,cd/V\nabcd,abcd/N\n");
  const std::string regex = f.write("regex.txt",
                                    "/NUM,[0-9]+\n"
                                    "not a regex line\n"
                                    "/,[a-z]+\n"   // no tag: reported and skipped
                                    "/BAD,[0-9\n"  // does not compile: reported and skipped
                                    "/NOCOMMA\n"   // no comma: reported and skipped
                                    "/W,xy\n");
  const std::string grammar = f.write("grammar.txt", "(?:[A-Z]+/)+\n");
  vizev_testing::recording_handler rec;
  o_own o(build_pattern_mdic_o(dict.c_str(), regex.c_str(), nullptr, grammar.c_str(), f.c_str()));
  ASSERT_TRUE(o);
  EXPECT_TRUE(rec.saw(MV_ERROR, "no tag for regex"));
  EXPECT_TRUE(rec.saw(MV_ERROR, "err:wrong format in regex"));
  EXPECT_TRUE(rec.saw(MV_ERROR, "regex does not compile: [0-9"));
  auto* s = reinterpret_cast<mdic_o_segmenter*>(o.get());
  ASSERT_EQ(s->roots.size(), 5u);  // three words, then NUM and W
  EXPECT_EQ(std::string(s->pool.data() + s->tags[3][0]), "NUM");
  EXPECT_EQ(std::string(s->pool.data() + s->roots[3][0]), "");
  EXPECT_EQ(lookup(o.get(), "abcd"), (std::vector<std::string>{"/abcd/|/N/", "/ab/cd/|/N/V/"}));
  // The words of a regex entry (whose root is empty, printed as the whole
  // word): every split of a number into numbers is a path.
  const std::vector<std::string> number = lookup(o.get(), "2024");
  ASSERT_EQ(number.size(), 8u);
  EXPECT_EQ(number[0], "/2024/|/NUM/");
  EXPECT_EQ(lookup(o.get(), "ab42")[0], "/ab/ab42/|/N/NUM/");
  EXPECT_EQ(lookup(o.get(), "xycd"), (std::vector<std::string>{"/xycd/cd/|/W/V/"}));
  EXPECT_TRUE(lookup(o.get(), "zz").empty());
  // Its image, moved and relocated, answers alike; cut or altered images are
  // refused or answer without reading outside them.
  {
    moved_image m(o.get());
    ASSERT_TRUE(m.object);
    for (const char* w : {"abcd", "2024", "ab42", "xycd", "zz", ""})
      EXPECT_EQ(lookup(m.object.get(), w), lookup(o.get(), w)) << w;
    const uint64_t size = image_size_mdic_o(o.get());
    std::vector<uint64_t> a(size / 8 + 1);
    ASSERT_EQ(copy_image_mdic_o(a.data(), o.get()), size);
    const auto base = reinterpret_cast<uintptr_t>(a.data());
    rec.clear();
    for (uint64_t n : {uint64_t{8}, uint64_t{112}, size / 2, size - 8}) {
      const image_reloc r = make_image_reloc(a.data(), n, base);
      EXPECT_FALSE(relocate_image_mdic_o(a.data(), &r)) << n;
    }
    EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid memory image.\n"));
    for (size_t w = 0; w < size / 8; ++w) {
      std::vector<uint64_t> d = a;
      d[w] ^= 0x0000000100010001ull;
      const image_reloc r = make_image_reloc(d.data(), size, base);
      if (mdic_o* x = relocate_image_mdic_o(d.data(), &r)) {
        lookup(x, "abcd");
        free_mdic_o(x);
      }
    }
  }
  // Only the test's own files stay in the folder: the work folder is gone.
  EXPECT_EQ(f.entries(), (std::set<std::string>{"dict.txt", "regex.txt", "grammar.txt"}));
  // A plain segmenter with replacements.
  const std::string repl = f.write("repl.txt", "^ab,a,,b\n");
  o_own p(build_plain_mdic_o(dict.c_str(), repl.c_str(), grammar.c_str(), f.c_str()));
  ASSERT_TRUE(p);
  rec.clear();
  EXPECT_EQ(image_size_mdic_o(p.get()), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid object type"));
  auto* ps = reinterpret_cast<mdic_o_segmenter*>(p.get());
  ASSERT_EQ(ps->replacements.size(), 1u);
  ASSERT_EQ(ps->replacements[0].size(), 3u);
  EXPECT_EQ(std::string(ps->pool.data() + ps->replacements[0][1]), "");
  EXPECT_EQ(lookup(p.get(), "cdab")[0], "cd/ab|V/N");
  // A dictionary source that cannot be read builds nothing and leaves nothing.
  rec.clear();
  EXPECT_FALSE(build_plain_mdic_o((std::string(f.c_str()) + "/none").c_str(), nullptr,
                                  grammar.c_str(), f.c_str()));
  EXPECT_TRUE(rec.saw(MV_ERROR));
  EXPECT_EQ(f.entries(),
            (std::set<std::string>{"dict.txt", "regex.txt", "grammar.txt", "repl.txt"}));
}

// Chunks of the corpus to segment: runs of bytes that are not ASCII
// punctuation or blanks, at most `limit` bytes, cut at UTF-8 boundaries.
std::vector<std::string> chunks(const std::string& text, size_t limit, size_t max_chunks) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&]() {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < text.size() && out.size() < max_chunks; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 && !std::isalnum(c)) {
      flush();
      continue;
    }
    if (cur.size() >= limit && (c & 0xC0) != 0x80) flush();
    cur += static_cast<char>(c);
  }
  flush();
  return out;
}

TEST(MdicOBuild, JiebaSegmenterSegmentsAlikeAfterSaveAndLoadAndFromItsImage) {
  const char* jieba = "/usr/lib/python3/dist-packages/jieba/dict.txt";
  std::ifstream in(jieba);
  if (!in) GTEST_SKIP() << "jieba's dictionary (Debian package python3-jieba) not installed";
  folder f;
  // Every one-character word and a tenth of the others keep the test short;
  // the benchmark builds them all.
  std::string source, line;
  for (size_t n = 0; std::getline(in, line); ++n) {
    std::istringstream l(line);
    std::string word, freq, tag;
    if (!(l >> word >> freq >> tag) || word.find(',') != std::string::npos ||
        word.find('/') != std::string::npos || (word.size() > 3 && n % 10 != 0))
      continue;
    source += word + "," + word + "/" + tag + "\n";
  }
  const std::string dict = f.write("dict.txt", source);
  const std::string regex = f.write("regex.txt", "/m,[0-9]+\n");
  const std::string grammar = f.write("grammar.txt", "(?:[a-zA-Z]+/)+\n");
  o_own o(build_pattern_mdic_o(dict.c_str(), regex.c_str(), nullptr, grammar.c_str(), f.c_str()));
  ASSERT_TRUE(o);
  const std::string bytes =
      stream_bytes::written([&](FILE* s) { EXPECT_EQ(write_mdic_o(o.get(), s), 1); });
  FILE* s = stream_bytes::stream_of(bytes);
  o_own back(read_mdic_o(s));
  fclose_file(s);
  ASSERT_TRUE(back);
  moved_image image(o.get());
  ASSERT_TRUE(image.object);
  std::string text;
  if (const char* dir = std::getenv("VIZEV_CORPUS_DIR")) text = slurp(std::string(dir) + "/zh.txt");
  if (text.empty())
    text =
        "我们在北京大学学习中文 2024年的计划是写一个程序 今天天气很好 我们去公园散步吧 "
        "他们在上海工作 中国人民 学生们在教室里看书 明天下雨 我喜欢吃苹果 这是一个问题 "
        "经济发展很快 你好吗 谢谢你 北京是中国的首都";
  size_t segmented = 0;
  for (const std::string& chunk : chunks(text, 15, 2000)) {
    const std::vector<std::string> want = lookup(o.get(), chunk);
    segmented += !want.empty();
    ASSERT_EQ(lookup(back.get(), chunk), want) << chunk;
    ASSERT_EQ(lookup(image.object.get(), chunk), want) << chunk;
  }
  EXPECT_GT(segmented, 10u);
}

}  // namespace
