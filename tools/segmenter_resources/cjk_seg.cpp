// Segments UTF-8 text with a segmenter file: reads lines from standard
// input one at a time (so that its memory is that of the segmenter and one
// line, as a peer that streams), writes each line's words separated by one space (-w) or nothing
// (-c, count only), or one word and its tag (TAB between) a line (-t), and
// reports on standard error the load time, the
// segmentation time (reading and writing left out), MB/s and the number of
// words. With -a the file is a language analyzer (ko.lang, ar.lang) and each
// line's words are written as "word/tag/root", separated by one space.
//
// usage: cjk_seg [-w|-t|-c] SEGMENTER_FILE < text
//        cjk_seg -a ANALYZER_FILE < text
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/lang_analyzer.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvuni/utf8_utf16.h"

namespace {

// The words of each line through a language analyzer.
int analyze_lines(const char* path) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  lang_analyzer* an = lang_analyzer_load(path);
  if (an == nullptr) return 1;
  const auto t1 = clock::now();
  lang_analysis* a = lang_analyzer_new(lang_analyzer_kind(an));
  std::string line, out;
  uint64_t bytes = 0, words = 0;
  while (std::getline(std::cin, line)) {
    bytes += line.size() + 1;
    const uint32_t n = lang_analyzer_analyze(a, line.c_str(), an);
    out.clear();
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0) out += ' ';
      out += std::string(lang_analyzer_word_text(a, i)) + "/" + lang_analyzer_word_tag(a, i) + "/" +
             lang_analyzer_word_root(a, i);
    }
    words += n;
    out += '\n';
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
      std::fprintf(stderr, "cjk_seg: cannot write the words\n");
      return 1;
    }
  }
  const auto t2 = clock::now();
  const double load = std::chrono::duration<double>(t1 - t0).count();
  const double cut = std::chrono::duration<double>(t2 - t1).count();
  std::fprintf(stderr, "load %.3f s, analyse %.3f s, %.2f MB/s, %llu words\n", load, cut,
               static_cast<double>(bytes) / 1e6 / cut, static_cast<unsigned long long>(words));
  lang_analyzer_free_analysis(a);
  lang_analyzer_free(an);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "-a") == 0) return analyze_lines(argv[2]);
  if (argc != 3 || (std::strcmp(argv[1], "-w") != 0 && std::strcmp(argv[1], "-c") != 0 &&
                    std::strcmp(argv[1], "-t") != 0)) {
    std::fprintf(stderr,
                 "usage: cjk_seg [-w|-t|-c] SEGMENTER_FILE < text\n"
                 "       cjk_seg -a ANALYZER_FILE < text\n");
    return 2;
  }
  const bool tags_out = std::strcmp(argv[1], "-t") == 0;
  const bool words_out = std::strcmp(argv[1], "-w") == 0 || tags_out;
  std::ios::sync_with_stdio(false);
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  u_tokenizer_o* seg = load_u_tokenizer_o(argv[2]);
  if (seg == nullptr) return 1;
  const auto t1 = clock::now();
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  d_ustring* units = new_d_ustring(1000);
  d_int* offsets = new_d_int(1000);
  d_string* utf8 = new_d_string(100);
  std::string out;
  uint64_t words = 0;
  const bool best = is_chinese_best_u_tokenizer_o(seg) != 0;
  std::string l;
  uint64_t bytes = 0;
  clock::duration cut{0};
  while (std::getline(std::cin, l)) {
    bytes += l.size() + 1;
    const auto started = clock::now();
    out.clear();
    if (best) {
      for (auto* s = first_token_utf8_chinese_best(seg, st, l.c_str()); s != nullptr;
           s = next_token_utf8_chinese_best(seg, st)) {
        ++words;
        if (words_out) {
          if (!out.empty()) out += ' ';
          out += get_utf8_text_u_tokenizer_state(st);
        }
      }
    } else {
      utf8_to_units_with_offsets(units, offsets, l.c_str(), static_cast<uint32_t>(l.size()));
      const uint16_t* text = get_d_ustring(units);
      for (auto* s = first_token_u_tokenizer_o(seg, st, text); s != nullptr;
           s = next_token_u_tokenizer_o(seg, st, text)) {
        ++words;
        if (words_out) {
          if (!out.empty()) out += tags_out ? '\n' : ' ';
          utf16_to_utf8_paired_d_string(utf8, get_token_u_tokenizer_state(st), 0);
          out += get_d_string(utf8);
          if (tags_out) {
            utf16_to_utf8_paired_d_string(utf8, get_tag_u_tokenizer_state(st), 0);
            out += '\t';
            out += get_d_string(utf8);
          }
        }
      }
    }
    cut += clock::now() - started;
    if (words_out) {
      out += '\n';
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
        std::fprintf(stderr, "cjk_seg: cannot write the words\n");
        return 1;
      }
    }
  }
  const double load = std::chrono::duration<double>(t1 - t0).count();
  const double seconds = std::chrono::duration<double>(cut).count();
  std::fprintf(stderr, "load %.3f s, segment %.3f s, %.2f MB/s, %llu words\n", load, seconds,
               static_cast<double>(bytes) / 1e6 / seconds, static_cast<unsigned long long>(words));
  free_state_u_tokenizer_o(seg, st, 0);
  free_u_tokenizer_o(seg, 0);
  free_d_ustring(units);
  free_d_int(offsets);
  free_d_string(utf8);
  return 0;
}
