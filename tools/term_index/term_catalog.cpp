// term_catalog: catalogs the files listed in LIST (one path a line; "-" for
// standard input) into a term index saved under PREFIX.
//
//   term_catalog [--config FILE] [--converter /abs/path] [--coded-strings]
//                [--bigrams] [--image] [--progress] PREFIX LIST
//
// Without --config each file's bytes are indexed as they are; with it, each
// file is read by the reader of its extension (html, htm, xml: XML; sgml:
// SGML; txt: TEXT; pdf: PDF through --converter) and cut into the fields the
// configuration names. With --bigrams every document also gets a "__c"
// term per pair of consecutive words, which phrase queries look up. With
// --image the mapped image PREFIX".sidx" is
// written too (member by member), and the index is loaded back and the
// image mapped, timed. Prints the counts and the times on standard output;
// exits 0 when the index was saved, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvidx/catalog.h"
#include "mvidx/collection_context.h"
#include "mvidx/doc_reader.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_image.h"
#include "mvidx/mv_index_io.h"
#include "mvltk/xml_filter.h"
#include "mvstd/bin_io.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: term_catalog [--config FILE] [--converter /abs/path] [--coded-strings] "
               "[--bigrams] [--image] [--progress] PREFIX LIST\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* config = nullptr;
  const char* converter = nullptr;
  bool coded = false, progress = false, image = false, bigrams = false;
  std::vector<const char*> rest;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--config") && i + 1 < argc)
      config = argv[++i];
    else if (!std::strcmp(argv[i], "--converter") && i + 1 < argc)
      converter = argv[++i];
    else if (!std::strcmp(argv[i], "--coded-strings"))
      coded = true;
    else if (!std::strcmp(argv[i], "--image"))
      image = true;
    else if (!std::strcmp(argv[i], "--bigrams"))
      bigrams = true;
    else if (!std::strcmp(argv[i], "--progress"))
      progress = true;
    else if (argv[i][0] == '-' && argv[i][1] == '-')
      return usage();
    else
      rest.push_back(argv[i]);
  }
  if (rest.size() != 2) return usage();
  const auto start = std::chrono::steady_clock::now();
  FILE* list = std::strcmp(rest[1], "-") ? std::fopen(rest[1], "r") : stdin;
  if (list == nullptr) {
    std::fprintf(stderr, "%s: cannot open file\n", rest[1]);
    return 1;
  }
  tokenizer_o* tk = wrap_charset_tkize(new_charset_table(default_class_text_mv_index()));
  if (tk == nullptr) return 1;
  incref_tokenizer_o(tk);
  doc_source* source = new_name_file_doc_source(list, tk);
  if (list != stdin) fclose_file(list);
  source->bigrams = bigrams ? 1 : 0;
  collection_context* cc = nullptr;
  doc_reader* reader = nullptr;
  xml_filter* filter = nullptr;
  if (config) {
    cc = load_config_collection_context(config);
    if (cc == nullptr) return 1;
    filter = xml_filter_new();
    set_formats_collection_context({"XML", "XML", "XML", "SGML", "TEXT", "PDF"},
                                   {"html", "htm", "xml", "sgml", "txt", "pdf"}, filter, cc);
    reader = new_doc_reader(tk);
    if (converter && !set_converter_doc_reader(reader, converter, PDF_DEFAULT_MAX_OUTPUT,
                                               PDF_DEFAULT_TIMEOUT_MS)) {
      std::fprintf(stderr, "%s: the converter must be given by an absolute path\n", converter);
      return 1;
    }
    set_context_doc_source(source, cc, reader);
  }
  mv_index* index = catalog_source(source, nullptr, progress ? 1 : 0);
  const auto built = std::chrono::steady_clock::now();
  int status = 1;
  if (index && (!coded || compress_doc_strings_idocs(index->docs)) && save_index(rest[0], index)) {
    const auto saved = std::chrono::steady_clock::now();
    const double t_build = std::chrono::duration<double>(built - start).count();
    const double t_all = std::chrono::duration<double>(saved - start).count();
    std::printf("documents %u terms %u postings %u tokens %u\n", nb_docs_mv_index(index),
                index->max_term + 1, index->td_memory_count, index->nb_occurrences);
    std::printf("catalog %.3f s, catalog and save %.3f s, %.0f documents/s\n", t_build, t_all,
                t_all > 0 ? nb_docs_mv_index(index) / t_all : 0.0);
    status = 0;
    if (image) {
      using clock = std::chrono::steady_clock;
      const std::string sidx = std::string(rest[0]) + ".sidx";
      const auto t0 = clock::now();
      if (!create_mmapfile_direct_mv_index(index, sidx.c_str())) return 1;
      const auto t1 = clock::now();
      mv_index* loaded = load_mv_index(rest[0]);
      const auto t2 = clock::now();
      mv_index* mapped = get_mmap_mv_index(sidx.c_str());
      const auto t3 = clock::now();
      if (loaded == nullptr || mapped == nullptr) status = 1;
      // Mapping reads the arrays in place: milliseconds are its unit.
      std::printf("image write %.3f s, load %.3f s, map %.3f ms\n",
                  std::chrono::duration<double>(t1 - t0).count(),
                  std::chrono::duration<double>(t2 - t1).count(),
                  std::chrono::duration<double, std::milli>(t3 - t2).count());
      free_mv_index(loaded, 0);
      free_mmap_mv_index(mapped);
    }
  }
  free_mv_index(index, 0);
  free_doc_source(source, 0);
  free_doc_reader(reader, 0);
  free_collection_context(cc, 0);
  if (filter) xml_filter_free(filter);
  free_tokenizer_o(tk, 0);
  return status;
}
