// Test fixture of question answering: a small QA collection directory made
// with the system's own builders, and the concept set behind its synonym
// dictionary. Header-only; tests and benchmarks only.
//
// The collection "qa" holds:
//   qa.noise        the English stop list of the npm package stopwords-iso
//   qa.qpattern     one non-empty line
//   qpattern.cm     a class matcher of question stretches ("who is" ...)
//   tkzo.bin        a character-set tokenizer (letters and digits)
//   qa.concepts     "key,pattern" lines
//   syndic.src      the synonym-dictionary source, syndic.elide its
//                   elidable words, qa.syndic the compiled dictionary
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "mvcl/clmatcher.h"
#include "mvqa/syndic.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvtag/tagdoc.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

#ifndef QA_STOPWORDS_JSON
#define QA_STOPWORDS_JSON "/opt/vizev-data/node_modules/stopwords-iso/stopwords-iso.json"
#endif

namespace qa_fixture {

// The English list of stopwords-iso ("en" member of its JSON file).
inline std::vector<std::string> english_stopwords() {
  std::ifstream in(QA_STOPWORDS_JSON);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<std::string> words;
  size_t at = text.find("\"en\":[");
  if (at == std::string::npos) return words;
  at += 6;
  while (at < text.size() && text[at] != ']') {
    if (text[at] == '"') {
      const size_t end = text.find('"', at + 1);
      if (end == std::string::npos) break;
      words.push_back(text.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      ++at;
    }
  }
  return words;
}

inline void write_text(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// A concept set finding PERSON and LOC stretches, with a tagger whose word
// tokenizer (letters and digits) the synonym dictionary wraps. The caller
// owns one count (free_concepts(set, 0)).
inline concepts* tagger_concepts() {
  concepts* set = concepts_fixture::classifier_set(
      {"PERSON", "LOC"}, {"john,\nmary/shelley,\n", "paris,\nlondon,\nnew/york,\n"}, "[a-zA-Z0-9]");
  // The pattern data written with the dictionary needs its per-pattern
  // tables (all zero: classifier patterns).
  tx_data* data = set->tx_data_;
  const uint64_t n = data->nb_patterns + uint64_t{1};
  auto zeroed = [n](auto*& table, uint64_t width) {
    using T = std::remove_reference_t<decltype(*table)>;
    if (table == nullptr) table = static_cast<T*>(mem_calloc(width * n));
  };
  zeroed(data->pattern_symbols, 4);
  zeroed(data->pattern_compiled, 1);
  zeroed(data->grammar_code_sizes, 4);
  zeroed(data->grammar_int_counts, 4);
  htagger* tagger = new_htagger_of_hntagger(nullptr);
  set_tokenizer_htagger(tagger, new_from_charset_tokenizer_o("[a-zA-Z0-9]"));
  set_htagger_concepts(set, tagger);
  ++set->refcount;
  return set;
}

// Entry lines of the synonym-dictionary source: two groups, a comment, an
// empty line and a line of four fields (skipped, no entry number).
inline const char* syndic_source() {
  return "# who and where questions\n"
         "who is <PERSON>;<PERSON> is who;WHO;n1;[who:AFF]\n"
         "who was <PERSON>;<PERSON> is who;WHO;n2;[who:AFF]\n"
         "\n"
         "who <PERSON>;<PERSON> is who;WHO;n3;[who:AFF]\n"
         "where is <LOC>;<LOC> is where;WHERE;n4;[where:AFF]\n"
         "where four fields;<LOC> is where;WHERE;n5\n"
         "where is the <LOC>;<LOC> is where;WHERE;n6;[where:AFF]\n"
         "where is paris;<LOC> is where;WHERE;n7;[where:AFF]\n";
}

struct collection {
  std::string dir;
  std::string name = "qa";
  std::string path(const std::string& file) const { return dir + "/" + file; }
};

// Makes the collection directory under dir (which must exist). Its synonym
// dictionary is compiled from a concept set of tagger_concepts(); once
// compiled the dictionary splits phrases with its own tokenizer, so the
// tagger (a bare tokenizer here, which has no file form) is taken off the
// set before the dictionary is saved.
inline collection make_collection(const std::string& dir) {
  collection c{dir};
  std::string noise;
  for (const std::string& w : english_stopwords()) noise += w + "\n";
  write_text(c.path("qa.noise"), noise);
  write_text(c.path("qa.qpattern"), "question patterns\n");
  clmatcher* m = concepts_fixture::mapping_of("who/is,WHO,PERSON\nwhere/is,WHERE,LOC\n");
  if (m != nullptr) {
    save_clmatcher(c.path("qpattern.cm").c_str(), m);
    free_clmatcher(m, 0);
  }
  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-zA-Z0-9]");
  if (tk != nullptr) {
    save_tokenizer_o(c.path("tkzo.bin").c_str(), tk);
    free_tokenizer_o(tk, 0);
  }
  write_text(c.path("qa.concepts"), "WHO,<PERSON/1/1>\nWHERE,<LOC/1/1>\nnocomma\n");
  write_text(c.path("syndic.src"), syndic_source());
  write_text(c.path("syndic.elide"), "the\n");
  concepts* set = tagger_concepts();
  syndic* dict = build_syndic(set, c.path("syndic.src").c_str(), c.path("syndic.elide").c_str());
  set_htagger_tx_data(set->tx_data_, nullptr);
  if (dict != nullptr) {
    save_syndic(c.path("qa.syndic").c_str(), dict);
    free_syndic(dict, 0);
  }
  free_concepts(set, 0);
  return c;
}

}  // namespace qa_fixture
