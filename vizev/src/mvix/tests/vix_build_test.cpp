// Builds over the builder's own document source (vix_build.h): every
// source the options can name gives the index of the typed road over the
// same documents; the per-document values the configuration asks for and
// the wildcard words come out as the test computes them from the inputs; a
// failed build leaves no file.
#include "mvix/vix/vix_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/tests/loopback_feed.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/options_builder.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_intake.h"
#include "mvix/vix/vix_sources.h"
#include "mvix/wildcard_expander/wildcard_expander.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvstd/varint.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"

namespace {

using mvix_test::option_list;
using mvix_test::options_builder;

// The index files of one build, held as whole contents. Equality is byte for byte, so a changed
// term id, offset or document order in one of them is enough to make two builds differ. A default
// value, all strings empty, stands for a failed build; two failures would therefore compare equal,
// and a test has to make sure its reference is not empty.
struct files {
  std::string toc, alph, idx, ctx, ccd;
  bool operator==(const files& o) const {
    return toc == o.toc && alph == o.alph && idx == o.idx && ctx == o.ctx && ccd == o.ccd;
  }
};

// The braces fill the members by position, so the reads must stay in the order toc, alph, idx,
// ctx, ccd of the struct.
files files_of(const mvix_test::scratch& dir, const std::string& name) {
  return {
      mvix_test::read_all(dir.path(name + ".toc")), mvix_test::read_all(dir.path(name + ".alph")),
      mvix_test::read_all(dir.path(name + ".idx")), mvix_test::read_all(dir.path(name + ".ctx")),
      mvix_test::read_all(dir.path(name + ".ccd"))};
}

// build_vix_builder, then the term table. The files, empty after a failure.
files build_over_source(vix_builder* b, const mvix_test::scratch& dir, const std::string& name,
                        int64_t* passed_over = nullptr) {
  // The builder stays the caller's to free, on success and on failure alike. Callers give the same
  // name here as to options_builder, so that what the pass writes and what write_idx_vix writes
  // share one prefix.
  vix* h = build_vix_builder(b, nullptr, passed_over);
  // EXPECT and a plain return take the place of ASSERT, which works only in functions returning
  // void. The test goes on after a failure, with empty files that no longer match the reference.
  EXPECT_NE(h, nullptr) << name;
  if (h == nullptr) return {};
  // The index file is written from the built vix in a step of its own, so files_of may read only
  // after this call.
  EXPECT_EQ(write_idx_vix(dir.path(name).c_str(), h), 1);
  free_vix(h, 0);
  return files_of(dir, name);
}

// Two text fields, one boolean field and one info field. The first test sets no date option and
// still expects each document's date to be its pdate, so renaming that field here would change the
// dates.
const char* const kConfig =
    "std:title:title\n"
    "std:body:body\n"
    "bol:lang\n"
    "info:pdate\n";

// One input document. The values go into the XML as they stand, without escaping, so they must not
// hold markup characters such as "<" or "&".
struct sample {
  std::string name, title, body, lang, pdate;
  std::string xml() const {
    return "<doc><title>" + title + "</title><body>" + body + "</body><lang>" + lang +
           "</lang><pdate>" + pdate + "</pdate></doc>";
  }
};

const std::vector<sample>& samples() {
  // The rows cover an empty title, a word repeated within one body ("alpha alpha") and dates that
  // do not rise with the document order. The reference part of the test counts on three rows, so a
  // new row means changing those numbers too.
  static const std::vector<sample> s = {
      {"a.xml", "Hello world", "alpha beta gamma", "en", "20240105"},
      {"b.xml", "", "only a body here", "de", "20230101"},
      {"c.xml", "Third title", "gamma delta alpha alpha", "en", "20250310"},
  };
  return s;
}

// One reference index is built by hand, then each block builds the same three documents through
// another source and compares all files with it. Every block uses its own name, so no build
// overwrites the files of another.
TEST(VixBuild, EverySourceTheOptionsNameGivesTheIndexOfTheTypedRoad) {
  mvix_test::scratch dir;
  std::vector<std::string> urls, types, texts;
  std::string list;
  // Each document puts three lines into the list: its own path, a path with no file behind it and
  // a path whose extension has no type. The list thus has nine lines, of which three may become
  // documents.
  for (const sample& s : samples()) {
    urls.push_back(dir.write(s.name, s.xml()));
    types.push_back("xml");
    texts.push_back(s.xml());
    list += urls.back() + "\n" + dir.path("missing.xml") + "\n" + dir.path("other.xyz") + "\n";
  }
  // This file does exist, so its line in the list is passed over for its extension, not for being
  // absent as missing.xml is.
  dir.write("other.xyz", "<doc><body>not this</body></doc>");
  const std::string list_file = dir.write("list", list);
  const option_list xml_type = {{"-ext", "xml xml"}};

  // The reference: the typed road over a typed list source, whose index is
  // the one of feeding the same fields directly (vix_sources_typed_test).
  vix_builder* ref = options_builder(dir, "ref", kConfig, xml_type);
  ASSERT_NE(ref, nullptr);
  // On the typed road the test opens the builder's files itself before it feeds documents;
  // build_over_source needs no such call before build_vix_builder.
  ASSERT_EQ(open_files_vix_builder(ref), 1);
  // The source works with the builder's own context and extension table, so it is freed while the
  // builder still lives.
  vix_source* s = new_typed_list_source_vix(list_file.c_str(), get_coll_context_vix_builder(ref),
                                            ref->plugin_of_ext);
  ASSERT_NE(s, nullptr);
  // Three documents out of nine list lines: the missing and the untyped paths are not counted.
  EXPECT_EQ(build_typed_from_source_vix(ref, s, nullptr), 3);
  free_source_vix(s);
  vix* h = finish_vix_builder(ref);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(write_idx_vix(dir.path("ref").c_str(), h), 1);
  ASSERT_EQ(get_nb_docs_vix(h), 3u);
  // Document numbers follow the list order, so document d is sample d. The date is the digits of
  // pdate read as one number: "20240105" gives 20240105.
  for (uint32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(get_url_vix_docs(h->docs, d), urls[d]);
    EXPECT_EQ(h->docs->dates[d], static_cast<uint32_t>(std::stoul(samples()[d].pdate)));
  }
  free_vix(h, 0);
  free_vix_builder(ref, 0);
  const files want = files_of(dir, "ref");
  // Without this check a reference that came out empty would equal the empty files of a failed
  // build, and the comparisons below would prove nothing.
  ASSERT_FALSE(want.toc.empty());

  // -list.
  {
    // The list is the same one the reference read, with its missing and untyped lines, so this
    // source has to pass over them in the same way.
    option_list o = xml_type;
    o.emplace_back("-list", list_file);
    vix_builder* b = options_builder(dir, "list", kConfig, o);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->no_source, 0u);
    EXPECT_TRUE(build_over_source(b, dir, "list") == want);
    free_vix_builder(b, 0);
  }
  // -flatsite: each document between markers with its url and type.
  {
    // The text before the first start marker belongs to no document, and the DB_DOC_LEN line
    // inside each one must leave no trace in the index. Its 9 is not the length of the text, yet
    // the documents must come out whole.
    std::string flat = "outside\n";
    for (size_t i = 0; i < urls.size(); ++i)
      flat += "<DOC>\n<URL>" + urls[i] + "</URL>\n<TYPE>xml</TYPE>\nDB_DOC_LEN=9\n" + texts[i] +
              "\n</DOC>\n";
    const std::string flat_file = dir.write("flat", flat);
    option_list o = xml_type;
    // The default type is txt, which -ext does not register here. The documents can therefore not
    // owe their reading as xml to the default; it has to come from the type markers.
    for (const auto& kv : option_list{{"-flatsite", flat_file},
                                      {"-doc_start", "<DOC>"},
                                      {"-doc_end", "</DOC>"},
                                      {"-url_start", "<URL>"},
                                      {"-url_end", "</URL>"},
                                      {"-type_start", "<TYPE>"},
                                      {"-type_end", "</TYPE>"},
                                      {"-default_type", "txt"}})
      o.push_back(kv);
    vix_builder* b = options_builder(dir, "flat", kConfig, o);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(build_over_source(b, dir, "flat") == want);
    free_vix_builder(b, 0);
  }
  // A builder command's documents (no list, flatsite or port), typed by
  // name.
  {
    vix_builder* b = options_builder(dir, "command", kConfig, xml_type);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->no_source, 1u);
    // The three vectors run in parallel: entry i of each one describes document i.
    set_command_docs_vix_builder(b, urls, types, texts);
    EXPECT_TRUE(build_over_source(b, dir, "command") == want);
    free_vix_builder(b, 0);
  }
  // The caller's callback, which comes before every other source.
  {
    option_list o = xml_type;
    // The list names a file that does not exist, and a build that turned to it would fail. An
    // index equal to the reference thus shows that the callback was asked instead.
    o.emplace_back("-list", dir.path("no-such-list"));
    vix_builder* b = options_builder(dir, "callback", kConfig, o);
    ASSERT_NE(b, nullptr);
    // The callback's state. The lambda captures nothing and reaches it through the user pointer,
    // so c has to outlive the build; both stand in this block.
    struct cursor {
      const std::vector<std::string>* urls;
      const std::vector<std::string>* texts;
      size_t next;
    } c{&urls, &texts, 0};
    set_source_callback_vix_builder(
        b,
        [](vix_source_doc& d, void* user) {
          auto* k = static_cast<cursor*>(user);
          // A return of 0 ends the documents, and 1 says that d was filled. The test for the end
          // comes before the access, so the call after the last document reads nothing out of
          // range.
          if (k->next == k->urls->size()) return 0;
          d = vix_source_doc{(*k->urls)[k->next], "xml", (*k->texts)[k->next]};
          ++k->next;
          return 1;
        },
        &c);
    EXPECT_TRUE(build_over_source(b, dir, "callback") == want);
    free_vix_builder(b, 0);
  }
  // -port: the feed on 127.0.0.1, typed by the first entry ("xml", which
  // -port registers).
  {
    const int port = mvix_test::free_port();
    vix_builder* b = options_builder(
        dir, "socket", kConfig, {{"-port", std::to_string(port)}, {"-connect_timeout", "20000"}});
    ASSERT_NE(b, nullptr);
    // xml_type is not passed to this builder, so the single type found here was put there by -port
    // itself.
    ASSERT_EQ(b->cc->types.size(), 1u);
    EXPECT_EQ(b->cc->types[0].type, "xml");
    // The build waits for a peer, so the client has to run beside it in a thread. The lambda holds
    // references to locals, and an ASSERT between here and the join would return with a joinable
    // std::thread, whose destructor ends the program; build_over_source uses only EXPECT.
    std::thread client([&] {
      // The feed opens with one zero byte and closes with one byte of value 1. The count
      // constructor is needed, as a string made from the literal "\0" would be empty.
      std::string feed(1, '\0');
      for (size_t i = 0; i < urls.size(); ++i)
        feed += mvix_test::feed_client::document({urls[i], "", texts[i]});
      mvix_test::send_when_listening(static_cast<uint16_t>(port), feed + std::string(1, '\1'));
    });
    const files got = build_over_source(b, dir, "socket");
    client.join();
    EXPECT_TRUE(got == want);
    free_vix_builder(b, 0);
  }
}

// The value reader of the test: the integer after "rank=" in the info text.
int32_t read_rank(const char* info, const coll_context*) {
  // The pointer is moved by 5, the length of "rank=", so "rank=42" gives 42. A missing key gives
  // 0, and so does a key with no digits after it, since atoi finds no number there.
  const char* p = std::strstr(info, "rank=");
  return p != nullptr ? std::atoi(p + 5) : 0;
}

// Counts runs between white space. That equals the index's own count only because the texts it is
// used on are plain words and blanks: "One two" and "three four five" give 2 + 3 = 5.
size_t word_count(const std::string& text) {
  std::istringstream in(text);
  size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// The text is taken by value so that data() gives a pointer to writable characters. Callers pass
// the word in small letters, the form in which the dictionary holds it.
uint32_t id_of_text(const vix* h, std::string text) {
  return lookup_vix_alph(h->dict, text.data(), 0, 1, 0, nullptr);
}

// Reads the index back from its files, so the tests see what was stored and not what the builder
// still had in memory. The caller frees the result.
vix* load_built(const mvix_test::scratch& dir, const std::string& name) {
  return load_vix_prefix(dir.path(name).c_str(), 0);
}

TEST(VixBuild, PerDocumentValuesAreKeptAsTheConfigurationAsks) {
  mvix_test::scratch dir;
  const char* config =
      "std:title:title\n"
      "std:body:body\n"
      "bol:lang\n"
      "info:px\ninfo:py\ninfo:pz\ninfo:rank\n";
  struct row {
    std::string title, body, lang, x, y, z, rank;
  };
  // The second row has an empty title and a negative fraction, the third only a title. The third
  // pins down what an absent value becomes: key, coordinates and date are 0 while its term count
  // is 4.
  const std::vector<row> rows = {
      {"One two", "three four five", "en", "1.5", "-2.25", "10", "7"},
      {"", "six", "de", "0", "3", "-0.5", "42"},
      {"seven eight nine ten", "", "", "", "", "", ""},
  };
  std::string list;
  for (size_t i = 0; i < rows.size(); ++i) {
    const row& r = rows[i];
    list += dir.write("d" + std::to_string(i) + ".xml",
                      "<d><title>" + r.title + "</title><body>" + r.body + "</body><lang>" +
                          r.lang + "</lang><px>" + r.x + "</px><py>" + r.y + "</py><pz>" + r.z +
                          "</pz><rank>" + r.rank + "</rank></d>") +
            "\n";
  }
  const std::string list_file = dir.write("list", list);
  vix_builder* b = options_builder(dir, "values", config,
                                   {{"-ext", "xml xml"},
                                    {"-list", list_file},
                                    {"-x_coord_field", "px"},
                                    {"-y_coord_field", "py"},
                                    {"-z_coord_field", "pz"},
                                    {"-save_nb_doc_terms", "-"}});
  ASSERT_NE(b, nullptr);
  // The reader has to be in place before the build, as it supplies the sort keys. The second build
  // below sets none, and its index has no sort keys.
  set_value_reader_coll_context(b->cc, read_rank);
  build_over_source(b, dir, "values");
  free_vix_builder(b, 0);

  vix* h = load_built(dir, "values");
  ASSERT_NE(h, nullptr);
  const vix_docs* t = h->docs;
  ASSERT_EQ(t->nb_docs, rows.size());
  EXPECT_EQ(t->has_end_dates, 0u);
  ASSERT_EQ(t->has_sort_keys, 1u);
  ASSERT_EQ(t->has_term_counts, 1u);
  ASSERT_TRUE(t->has_x && t->has_y && t->has_z);
  for (size_t i = 0; i < rows.size(); ++i) {
    const row& r = rows[i];
    SCOPED_TRACE(i);
    // The expected keys are 7, 42 and 0, the last from an empty rank.
    EXPECT_EQ(t->sort_keys[i], static_cast<uint32_t>(std::atoi(r.rank.c_str())));
    // Words of both fields; boolean terms are not words.
    EXPECT_EQ(t->term_counts[i], word_count(r.title) + word_count(r.body));
    // strtof gives 0 for an empty string, so the third row expects 0 on each axis.
    EXPECT_FLOAT_EQ(t->x[i], std::strtof(r.x.c_str(), nullptr));
    EXPECT_FLOAT_EQ(t->y[i], std::strtof(r.y.c_str(), nullptr));
    EXPECT_FLOAT_EQ(t->z[i], std::strtof(r.z.c_str(), nullptr));
    // No date option is given and no field is called pdate, so the date stays 0.
    EXPECT_EQ(t->dates[i], 0u);
  }
  free_vix(h, 0);

  // -int_sorter: a document's date is the integer after KEY= in its info
  // text.
  b = options_builder(dir, "sorted", config,
                      {{"-ext", "xml xml"}, {"-list", list_file}, {"-int_sorter", "rank"}});
  ASSERT_NE(b, nullptr);
  build_over_source(b, dir, "sorted");
  free_vix_builder(b, 0);
  h = load_built(dir, "sorted");
  ASSERT_NE(h, nullptr);
  // The same documents without the value reader and without -save_nb_doc_terms: both tables must
  // be absent, so they are there on request and not by default. The ranks 7, 42 and 0 now turn up
  // as dates.
  EXPECT_EQ(h->docs->has_sort_keys, 0u);
  EXPECT_EQ(h->docs->has_term_counts, 0u);
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(h->docs->dates[i], static_cast<uint32_t>(std::atoi(rows[i].rank.c_str()))) << i;
  free_vix(h, 0);
}

TEST(VixBuild, FlatsiteDatesAndToDatesComeFromTheirFields) {
  mvix_test::scratch dir;
  const char* config = "std:body:body\ninfo:from\ninfo:to\ninfo:pdate\n";
  struct row {
    std::string from, to, pdate;
  };
  // A to-date below the date gives the date; no to-date gives the date.
  const std::vector<row> rows = {{"20200101", "20201231", "19990101"},
                                 {"20210505", "20210101", ""},
                                 {"20190101", "", ""},
                                 {"", "20220202", "20000101"}};
  std::string flat;
  for (size_t i = 0; i < rows.size(); ++i)
    flat += "<DOC>\n<URL>u" + std::to_string(i) + "</URL>\n<d><body>word " + std::to_string(i) +
            "</body><from>" + rows[i].from + "</from><to>" + rows[i].to + "</to><pdate>" +
            rows[i].pdate + "</pdate></d>\n</DOC>\n";
  const std::string flat_file = dir.write("flat", flat);
  // The documents carry no type markers although the options name them, so it is the default type
  // that has them read as xml.
  vix_builder* b = options_builder(dir, "dated", config,
                                   {{"-ext", "xml xml"},
                                    {"-flatsite", flat_file},
                                    {"-doc_start", "<DOC>"},
                                    {"-doc_end", "</DOC>"},
                                    {"-url_start", "<URL>"},
                                    {"-url_end", "</URL>"},
                                    {"-type_start", "<TYPE>"},
                                    {"-type_end", "</TYPE>"},
                                    {"-default_type", "xml"},
                                    {"-date_field", "from"},
                                    {"-to_date_field", "to"}});
  ASSERT_NE(b, nullptr);
  build_over_source(b, dir, "dated");
  free_vix_builder(b, 0);
  vix* h = load_built(dir, "dated");
  ASSERT_NE(h, nullptr);
  const vix_docs* t = h->docs;
  ASSERT_EQ(t->nb_docs, rows.size());
  ASSERT_EQ(t->has_end_dates, 1u);
  EXPECT_EQ(t->has_sort_keys, 0u);
  EXPECT_EQ(t->has_term_counts, 0u);
  EXPECT_EQ(t->has_x, 0u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // An empty field gives 0 here, which lets std::max cover every row: for the third,
    // max(20190101, 0) is the date itself.
    const uint32_t from = static_cast<uint32_t>(std::atoi(rows[i].from.c_str()));
    const uint32_t to = static_cast<uint32_t>(std::atoi(rows[i].to.c_str()));
    EXPECT_EQ(get_url_vix_docs(t, static_cast<uint32_t>(i)), "u" + std::to_string(i));
    EXPECT_EQ(t->dates[i], from);
    EXPECT_EQ(t->end_dates[i], std::max(from, to));
  }
  free_vix(h, 0);
}

TEST(VixBuild, WildcardWordsGoToTheWordFileAndTheExpansionData) {
  mvix_test::scratch dir;
  const char* config = "std:title:title\nstd:body:body\nwildcard:body\n";
  // The expected word file is alpha, gamma, ray, alphabet, one to a line. "be", "an", "of" and
  // "xy" are too short, "GAMMA-ray" splits at the hyphen, and the title words are left out because
  // only body is a wildcard field.
  const std::vector<std::pair<std::string, std::string>> docs = {
      {"Title Words", "Alpha be GAMMA-ray"}, {"", "an Alphabet of xy"}, {"Only title", ""}};
  std::string list, want;
  for (size_t i = 0; i < docs.size(); ++i) {
    list += dir.write(
                "w" + std::to_string(i) + ".xml",
                "<d><title>" + docs[i].first + "</title><body>" + docs[i].second + "</body></d>") +
            "\n";
    // The body's tokens ([A-Za-z0-9] runs) longer than two bytes,
    // lower-cased, in vdoc order.
    std::string word;
    // The added blank ends the last word. Without it "ray" would still be in the buffer when the
    // loop stops and would be missing from the expected text.
    for (char c : docs[i].second + " ") {
      // The cast is needed because the <cctype> functions are undefined for negative values other
      // than EOF, which a plain char can hold.
      if (std::isalnum(static_cast<unsigned char>(c))) {
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        continue;
      }
      if (word.size() > 2) want += word + "\n";
      word.clear();
    }
  }
  const std::string list_file = dir.write("list", list);
  vix_builder* b =
      options_builder(dir, "wild", config, {{"-ext", "xml xml"}, {"-list", list_file}});
  ASSERT_NE(b, nullptr);
  build_over_source(b, dir, "wild");
  free_vix_builder(b, 0);
  EXPECT_EQ(mvix_test::read_all(dir.path("wild.expt")), want);
  // The expander is loaded by the name of its .expo file, and the words it gives back are those of
  // the word file.
  vix_wildcard_expander* e = load_vix_wildcard_expander(dir.path("wild.expo").c_str());
  ASSERT_NE(e, nullptr);
  std::vector<std::string> got;
  // The pattern is written with a capital and still finds the words, which are stored in small
  // letters.
  match_vix_wildcard_expander(got, "Alpha*", 10, e);
  EXPECT_EQ(got, (std::vector<std::string>{"alpha", "alphabet"}));
  got.clear();
  // "Title" and "title" stand in the documents, but only in title fields, so the expander must not
  // know them.
  match_vix_wildcard_expander(got, "title*", 10, e);
  EXPECT_TRUE(got.empty());
  release_vix_wildcard_expander(e, 0);

  // Without wildcard fields there is no word file.
  vix_builder* plain = options_builder(dir, "plain", "std:title:title\nstd:body:body\n",
                                       {{"-ext", "xml xml"}, {"-list", list_file}});
  ASSERT_NE(plain, nullptr);
  build_over_source(plain, dir, "plain");
  free_vix_builder(plain, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path("plain.expt")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("plain.expo")));
}

// The word file holds its words folded as the dictionary's terms are:
// capitals beyond ASCII in small letters too, so that "ÜBERSICHT" and
// "Übersicht" are one word with "übersicht".
TEST(VixBuild, WildcardWordsFoldBeyondAscii) {
  // Only the blank separates words here, so the bytes of the letters beyond ASCII stay inside
  // their words.
  tokenizer_o* blanks = get_specified_tokenizer_o_of_string("SEPSET=[ ]");
  ASSERT_NE(blanks, nullptr);
  mvix_test::scratch dir;
  const std::string path = dir.path("fold.expt");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The limit of more than two counts bytes, not letters: "Éa" has two letters but three bytes in
  // UTF-8 and is kept, while "ab" is dropped. A word that comes twice is written twice.
  EXPECT_EQ(write_wildcard_words_vix(f, blanks, "ÜBERSICHT Übersicht GRÖSSE Éa ab"), 1);
  // The file is closed before it is read back, so that buffered output has reached it.
  std::fclose(f);
  free_tokenizer_o(blanks, 0);
  EXPECT_EQ(mvix_test::read_all(path), "übersicht\nübersicht\ngrösse\néa\n");
}

// Saves at path a tokenizer that cuts sentences at ". ".
void save_sentence_tokenizer(const std::string& path) {
  tokenizer* st = new_tokenizer_from_fpat(new_fpat_from_string(". "));
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(save_tokenizer(path.c_str(), st), 1);
  free_tokenizer(st, 0);
}

// With a sentence tokenizer every sentence of a field is one context (here
// the sentences are cut at ". "); positions rise over the whole field. The
// index is the one of feeding the same words with those contexts directly.
TEST(VixBuild, SentencesAreTheContextsOfTypedFields) {
  mvix_test::scratch dir;
  const std::string stkzo = dir.path("sentences.stkzo");
  save_sentence_tokenizer(stkzo);
  // A failed ASSERT in the helper returns from the helper alone. This check stops the test as
  // well, which would otherwise build without the tokenizer file.
  ASSERT_FALSE(HasFatalFailure());
  const char* config = "std:title:title\nstd:body:body\nbol:lang\n";
  struct row {
    std::string title, body, lang;
  };
  // The rows cover several sentences in both fields, an empty title beside a boolean value, and a
  // document with neither body nor boolean value.
  const std::vector<row> rows = {{"One. Two", "Alpha beta. Gamma delta epsilon. Zeta", "en"},
                                 {"", "Single sentence only", "de"},
                                 {"Only a title. And more", "", ""}};
  std::string list;
  for (size_t i = 0; i < rows.size(); ++i)
    list += dir.write("s" + std::to_string(i) + ".xml",
                      "<d><title>" + rows[i].title + "</title><body>" + rows[i].body +
                          "</body><lang>" + rows[i].lang + "</lang></d>") +
            "\n";
  const std::string list_file = dir.write("list", list);
  const option_list common = {{"-ext", "xml xml"}, {"-ccd", "0"}};
  option_list typed = common;
  typed.emplace_back("-list", list_file);
  typed.emplace_back("-sent_tkzo", stkzo);
  vix_builder* b = options_builder(dir, "typed", config, typed);
  ASSERT_NE(b, nullptr);
  const files got = build_over_source(b, dir, "typed");
  free_vix_builder(b, 0);

  // This builder gets neither the list nor the sentence tokenizer: words, positions and contexts
  // all come from the loop below. The options in common are the same for both, as the files are
  // compared byte for byte.
  vix_builder* direct = options_builder(dir, "direct", config, common);
  ASSERT_NE(direct, nullptr);
  ASSERT_EQ(open_files_vix_builder(direct), 1);
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(direct));
  for (size_t i = 0; i < rows.size(); ++i) {
    // One document object serves all rows, so it is emptied before each. It then gets the path
    // that the list names for this row, so that both indexes hold the same url.
    reset_vix_doc(doc);
    set_id_vix_doc(doc, dir.path("s" + std::to_string(i) + ".xml").c_str());
    const std::string* texts[2] = {&rows[i].title, &rows[i].body};
    const char* names[2] = {"title", "body"};
    // Intake gives the first field with text the boolean terms, after its
    // words.
    const int first = rows[i].title.empty() && rows[i].lang.empty() ? 1 : 0;
    for (int f = 0; f < 2; ++f) {
      // Both counters start again for each field. Within a field the context rises after each
      // sentence, while the position runs on.
      uint32_t position = 0, context = 0;
      std::string text = *texts[f];
      // "One. Two" is cut at 3, giving "One" at position 0 in context 0; at becomes 5 and "Two"
      // gets position 1 in context 1; at is then 10, past the size 8, and the loop ends. The <=
      // lets an empty text pass once, so it too counts one context.
      for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(". ", at);
        if (end == std::string::npos) end = text.size();
        std::istringstream in(text.substr(at, end - at));
        for (std::string w; in >> w;) {
          if (w.back() == '.') w.pop_back();
          ASSERT_EQ(add_entry_vix_doc(doc, names[f], w.c_str(), position++, context, 1, 0), 1);
        }
        ++context;
        at = end + 2;
      }
      // After the loop context is the number of contexts, so context - 1 is the last one. For the
      // first row "en" goes to position 2 in context 1 of the title. For the second the title is
      // empty, and "de" gets position 0 in context 0.
      if (f == first && !rows[i].lang.empty()) {
        std::string term;
        ASSERT_EQ(make_xybt_term_vix(term, "lang", rows[i].lang.c_str()), 1);
        ASSERT_EQ(add_entry_vix_doc(doc, names[f], term.c_str(), position++, context - 1, 0, 0), 1);
      }
    }
    // The document is indexed once both fields are complete, so each row makes one document with
    // its title before its body.
    ASSERT_EQ(index_doc_vix_builder(direct, doc, nullptr), 1);
  }
  free_vix_doc(doc, 0);
  vix* h = finish_vix_builder(direct);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(write_idx_vix(dir.path("direct").c_str(), h), 1);
  free_vix(h, 0);
  free_vix_builder(direct, 0);
  EXPECT_TRUE(got == files_of(dir, "direct"));

  // The body of the first document holds three contexts.
  h = load_built(dir, "typed");
  ASSERT_NE(h, nullptr);
  // The entries are running starts, so the difference of two neighbours is the number of contexts
  // of one field. This check covers entries 0 and 1 only, which is why entry 2 is read behind a
  // test of the size.
  ASSERT_GE(h->first_context.size(), 2u);
  EXPECT_EQ(h->first_context[1] - h->first_context[0], 2u);  // the title
  EXPECT_EQ(h->first_context.size() > 2 ? h->first_context[2] - h->first_context[1] : 0, 3u);
  free_vix(h, 0);
}

// The context file check reads the builder's source again as the build did
// and compares every context's terms with the index's .ctx: agreeing files
// give only the progress lines; a changed word gives one line.
TEST(VixBuild, ContextCheckPrintsOnlyProgressWhenIndexAndSourceAgree) {
  mvix_test::scratch dir;
  const std::string stkzo = dir.path("sentences.stkzo");
  save_sentence_tokenizer(stkzo);
  ASSERT_FALSE(HasFatalFailure());
  const char* config = "std:title:title\nstd:body:body\nbol:lang\n";
  std::string list;
  // Twelve documents are enough to see that progress is printed for every tenth one and not for
  // each: the expected lines are 0 and 10.
  for (int i = 0; i < 12; ++i)
    list += dir.write("c" + std::to_string(i) + ".xml",
                      "<d><title>First line w" + std::to_string(i % 5) +
                          "</title><body>second Line here. last " + std::to_string(i) +
                          "</body><lang>en</lang></d>") +
            "\n";
  const std::string list_file = dir.write("list", list);
  const option_list options = {{"-ext", "xml xml"}, {"-list", list_file}, {"-sent_tkzo", stkzo}};
  vix_builder* b = options_builder(dir, "c", config, options);
  ASSERT_NE(b, nullptr);
  build_over_source(b, dir, "c");
  free_vix_builder(b, 0);
  vix* h = load_built(dir, "c");
  ASSERT_NE(h, nullptr);
  // The checking builder reads the same options with the index's
  // dictionary.
  option_list check = options;
  // Term ids depend on the dictionary. The check compares ids from the source with ids in the
  // index, so the checking builder must take its ids from the index's own .alph file.
  check.emplace_back("-alph", dir.path("c.alph"));
  b = options_builder(dir, "check", config, check);
  ASSERT_NE(b, nullptr);
  std::string progress, mismatches;
  EXPECT_EQ(check_context_file_vix(b, h, progress, mismatches), 1);
  free_vix_builder(b, 0);
  EXPECT_EQ(progress, "0\n10\n");
  EXPECT_EQ(mismatches, "");
  // A word of document 3 changed into another word of the index.
  dir.write("c3.xml",
            "<d><title>First line w3</title><body>second First here. last 3</body>"
            "<lang>en</lang></d>");
  // The first checking builder is gone, so a new one reads the changed file. The index h is still
  // the one of the old text, and this gives the difference to be found.
  b = options_builder(dir, "check", config, check);
  ASSERT_NE(b, nullptr);
  // Only progress is cleared, as mismatches was just shown to be empty.
  progress.clear();
  EXPECT_EQ(check_context_file_vix(b, h, progress, mismatches), 1);
  free_vix_builder(b, 0);
  char want[96];
  // The term named is the one now in the source, "first", and not "line", which the index holds at
  // that place. The check still returns 1: differences are told in the text, not in the return
  // value.
  std::snprintf(want, sizeof want, "term %u in doc 3 does not match\n", id_of_text(h, "first"));
  EXPECT_EQ(mismatches, want);
  free_vix(h, 0);
}

// The context check walks every vdoc's stored contexts against the
// postings: a fresh index of context level 2 agrees (one progress line per
// vdoc); two words swapped in a stored context stand at each other's
// positions, and a skip pair moved off its posting is named.
TEST(VixBuild, ContextsAgreeWithPostingPositions) {
  mvix_test::scratch dir;
  const std::string stkzo = dir.path("sentences.stkzo");
  save_sentence_tokenizer(stkzo);
  ASSERT_FALSE(HasFatalFailure());
  // Boolean fields whose values a text field also reads: their terms stand
  // in the contexts beside the words.
  const char* config = "std:title:title\nstd:body:body\nstd:topic:topic\nbol:topic\nbol:title\n";
  std::string list;
  for (int i = 0; i < 4; ++i)
    list += dir.write("k" + std::to_string(i) + ".xml",
                      "<d><title>Top w" + std::to_string(i) + "</title><topic>t" +
                          std::to_string(i % 2) + "</topic><body>alpha beta. gamma alpha w" +
                          std::to_string(i) + "</body></d>") +
            "\n";
  const option_list options = {
      {"-ext", "xml xml"}, {"-list", dir.write("list", list)}, {"-sent_tkzo", stkzo}};
  vix_builder* b = options_builder(dir, "k", config, options);
  ASSERT_NE(b, nullptr);
  build_over_source(b, dir, "k");
  free_vix_builder(b, 0);
  vix* h = load_built(dir, "k");
  ASSERT_NE(h, nullptr);
  // The check below depends on stored contexts of this level, so the test stops here if the build
  // made another.
  ASSERT_EQ(h->ctx_level, 2u);
  const uint32_t v = h->docs->nb_vdocs;
  std::string progress, report;
  EXPECT_EQ(check_contexts_vix(h, progress, report), 1);
  std::string want_progress;
  for (uint32_t j = 0; j < v; ++j)
    want_progress += std::to_string(j) + "/" + std::to_string(v) + "\n";
  EXPECT_EQ(progress, want_progress);
  EXPECT_EQ(report, "");

  // The body of the first document: its first context "alpha beta" with
  // the two ids swapped (same bytes, other order).
  const uint32_t alpha = id_of_text(h, "alpha"), beta = id_of_text(h, "beta");
  // The fields of a document are vdocs in a row. The title of document 0 is its first vdoc, so the
  // body is the next.
  const uint32_t body = first_vdoc_vix_docs(h->docs, 0) + 1;
  const uint64_t c = h->first_context[body];
  // The stored contexts are changed in a copy, and h is pointed at it for one check. The index's
  // own bytes are left as they are.
  std::vector<uint8_t> ctx(h->ctx, h->ctx + h->ctx_size);
  // The two ids start 4 bytes after the context's offset. The comparison below makes sure of this
  // before a byte is changed, so a new layout stops the test and does not lead to a blind
  // overwrite.
  const uint64_t at = h->context_offsets[c] + 4;
  uint8_t swapped[16];
  int n = encode_varint(swapped, beta);
  n += encode_varint(swapped + n, alpha);
  uint8_t original[16];
  // The order in which the operands are evaluated does not matter: each writes alpha at the start,
  // and the second then puts beta behind it. The equal length shows that the swapped pair fills
  // exactly the same bytes, so the contexts after it do not move.
  ASSERT_EQ(encode_varint(original, alpha) +
                encode_varint(original + encode_varint(original, alpha), beta),
            n);
  ASSERT_EQ(std::memcmp(ctx.data() + at, original, static_cast<size_t>(n)), 0);
  std::memcpy(ctx.data() + at, swapped, static_cast<size_t>(n));
  const uint8_t* mapped = h->ctx;
  h->ctx = ctx.data();
  progress.clear();
  EXPECT_EQ(check_contexts_vix(h, progress, report), 1);
  // The pointer goes back before anything can return from the test, so free_vix gets the index
  // with its own memory and the next check sees the true contexts.
  h->ctx = mapped;
  char want[160];
  // beta is named first because it now stands first in the context. Each word is at the other's
  // position, so one swap gives two lines.
  std::snprintf(
      want, sizeof want,
      "ERROR: term %u in doc %u with wrong pos\nERROR: term %u in doc %u with wrong pos\n", beta,
      body, alpha, body);
  EXPECT_EQ(report, want);

  // The skip pair of "alpha"'s first posting moved one byte on.
  ASSERT_LT(h->skip_pos[alpha] + 1, h->skips.size());
  report.clear();
  // Only the second number of the pair is changed, and only in the loaded index. The contexts are
  // in order again, so the single line expected comes from this change alone.
  h->skips.mutable_data()[h->skip_pos[alpha] + 1] += 1;
  EXPECT_EQ(check_contexts_vix(h, progress, report), 1);
  std::snprintf(want, sizeof want, "term %u in doc %u wrong for skip\n", alpha, body);
  EXPECT_EQ(report, want);
  free_vix(h, 0);
}

// -vqx: the list source reads the vqx fields as vqx text, as a typed build
// over a list source with the vqx flag does.
TEST(VixBuild, VqxOptionReadsVqxFields) {
  mvix_test::scratch dir;
  const char* config = "vqx:body:body\nstd:title:title\n";
  std::string list;
  // Each body holds two lines of words joined by slashes, such as "w1/w2" and "w0/w4", so reading
  // it as vqx text and as plain text gives different indexes.
  for (int i = 0; i < 3; ++i)
    list += dir.write("q" + std::to_string(i) + ".xml", "<d><title>t" + std::to_string(i) +
                                                            "</title><body>w1/w2\nw" +
                                                            std::to_string(i) + "/w4</body></d>") +
            "\n";
  const std::string list_file = dir.write("list", list);
  vix_builder* ref = options_builder(dir, "ref", config, {{"-ext", "xml XML"}});
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(open_files_vix_builder(ref), 1);
  vix_source* s = new_typed_list_source_vix(list_file.c_str(), get_coll_context_vix_builder(ref),
                                            ref->plugin_of_ext);
  ASSERT_NE(s, nullptr);
  // The flag is set before the build, since it decides how the source's documents are read.
  set_vqx_source_vix(s, 1);
  EXPECT_EQ(build_typed_from_source_vix(ref, s, nullptr), 3);
  free_source_vix(s);
  vix* h = finish_vix_builder(ref);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(write_idx_vix(dir.path("ref").c_str(), h), 1);
  free_vix(h, 0);
  free_vix_builder(ref, 0);
  // The build without the option must differ from the reference. This shows that the comparison
  // can tell the two readings apart; otherwise equality with -vqx would mean little. A failed
  // build would differ as well, but build_over_source reports that itself.
  for (const bool vqx : {true, false}) {
    option_list o = {{"-ext", "xml XML"}, {"-list", list_file}};
    if (vqx) o.emplace_back("-vqx", "-");
    const std::string name = vqx ? "vqx" : "plain";
    vix_builder* b = options_builder(dir, name, config, o);
    ASSERT_NE(b, nullptr);
    const files got = build_over_source(b, dir, name);
    free_vix_builder(b, 0);
    EXPECT_EQ(got == files_of(dir, "ref"), vqx) << name;
  }
}

// Tells whether a file starting with name and a dot is in the directory; rfind at 0 is a test of
// the beginning. The dot keeps longer names with the same start from matching. The .fields file
// does not count, as a failed build may leave it there.
bool any_file_of(const mvix_test::scratch& dir, const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
    if (e.path().filename().string().rfind(name + ".", 0) == 0 &&
        e.path().filename().string() != name + ".fields")
      return true;
  return false;
}

TEST(VixBuild, AFailedBuildLeavesNoFile) {
  mvix_test::scratch dir;
  // The recorder stands for the whole test, so each case below can look for its own message in it.
  vizev_testing::recording_handler rec;
  // No peer within the connect time-out: the files the pass opened go.
  vix_builder* b = options_builder(
      dir, "nopeer", "std:body:body\nwildcard:body\n",
      {{"-port", std::to_string(mvix_test::free_port())}, {"-connect_timeout", "100"}});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(build_vix_builder(b, nullptr, nullptr), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't accept\n"));
  free_vix_builder(b, 0);
  // In each case the builder is freed first and the directory searched afterwards, so files
  // removed by either step count as gone.
  EXPECT_FALSE(any_file_of(dir, "nopeer"));
  // A list file that does not open.
  b = options_builder(dir, "nolist", "std:body:body\n",
                      {{"-ext", "txt txt"}, {"-list", dir.path("absent")}});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(build_vix_builder(b, nullptr, nullptr), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't open list file " + dir.path("absent") + "\n"));
  free_vix_builder(b, 0);
  EXPECT_FALSE(any_file_of(dir, "nolist"));
  // A source option without a configuration, and no word tokenizer.
  string_pair_table* options = new_string_pair_table();
  // Here the constructor itself refuses, so there is no builder to free and no build to run; only
  // the option table has to be released.
  string_pair_set(options, "-list", "l");
  EXPECT_EQ(new_options_vix_builder(0, options), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the option -list needs -fields\n"));
  free_string_pair_table(options, 0);
  b = options_builder(dir, "notkzo", "std:body:body\n", {{"-ext", "txt txt"}});
  ASSERT_NE(b, nullptr);
  free_tokenizer_o(b->tokenizer, 0);
  // The pointer is cleared for two reasons: the build has to find no tokenizer, and
  // free_vix_builder further down must not meet one that is already freed.
  b->tokenizer = nullptr;
  EXPECT_EQ(build_vix_builder(b, nullptr, nullptr), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the build has no word tokenizer\n"));
  free_vix_builder(b, 0);
  EXPECT_FALSE(any_file_of(dir, "notkzo"));
}

}  // namespace
