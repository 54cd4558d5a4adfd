// Typed intake through a source: a list of files of several types, each
// parsed by the handler of its type, gives the index of feeding the same
// fields, boolean terms, info texts and dates directly; int values come
// from the documents; documents without a handler or that do not parse are
// passed over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/source_builder_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_intake.h"
#include "mvix/vix/vix_plugin.h"
#include "mvix/vix/vix_sources.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// The order of the std lines fixes the field numbers the tests expect: title is field 0 and body
// is field 1. Moving or inserting a std line would change expectations such as {0, 1, 1, 1} for
// field_of_vdoc.
const char* const kTypedConfig =
    "std:title:title\n"
    "std:body:body\n"
    "bol:lang\n"
    "info:author\n"
    "info:pdate\n"
    "int:size\n";

// Both builders of a test come from this one configuration and option set, so any difference
// between their files comes from how they were fed. The ext string is read in pairs of extension
// and type: .pdf has an entry, but its type application/pdf has no handler, which gives the tests
// a third kind of refusal beside an unknown extension and a parse failure.
vix_builder* typed_new_builder(const mvix_test::scratch& dir, const std::string& name,
                               const char* ext = "xml xml txt txt pdf application/pdf") {
  return mvix_test::source_test_builder(dir, name, kTypedConfig, {{"-ccd", "1"}, {"-ext", ext}});
}

// Finishing gives an index handle apart from the builder: the handle is freed here, while the
// builder stays with the caller, who frees it afterwards. The function returns void because
// ASSERT_NE leaves by a plain return.
void typed_finish(vix_builder* b, const mvix_test::scratch& dir, const std::string& name) {
  vix* h = finish_vix_builder(b);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(write_idx_vix(dir.path(name).c_str(), h), 1);
  free_vix(h, 0);
}

// Splits at any white space, so a line break only separates words: "plain words here\nsecond line"
// gives five words, with "second" at index 3. Empty text gives no words, and the feeding loops
// then add nothing for that field.
std::vector<std::string> typed_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One document as the test expects it from its file.
struct typed_expected {
  // An empty string stands for an element the file does not have. The url is the path for list
  // sources and the document's own name for the other sources.
  std::string url, title, body, author, pdate;
  std::vector<std::string> langs;
  // This value is not fed by typed_feed_direct; the tests check the int values on the typed index
  // against literals such as {42, 0, 7}.
  int32_t size;
};

// Feeds the expected documents as vix_docs: the words of each field at
// positions 0, 1, ..., the boolean terms after the first field's words.
void typed_feed_direct(vix_builder* b, const std::vector<typed_expected>& docs) {
  // One document object serves the whole loop, so reset_vix_doc must come first in each round, or
  // entries of the previous document would stay in it. Documents get their numbers in feeding
  // order, so the vector must follow the order of the source, less what is passed over.
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  std::string term;
  for (const typed_expected& e : docs) {
    reset_vix_doc(doc);
    set_id_vix_doc(doc, e.url.c_str());
    // Both info lines are written even when their values are empty, since the typed intake records
    // "author=\npdate=\n" for a document without these elements.
    set_info_vix_doc(doc, ("author=" + e.author + "\npdate=" + e.pdate + "\n").c_str());
    // std::stoi throws on an empty string, so a missing date is turned into 0 before the
    // conversion.
    set_date_vix_doc(doc, e.pdate.empty() ? 0 : std::stoi(e.pdate));
    // Intake gives field 0 the boolean terms; it is empty only without
    // title and languages.
    const bool title_first = !e.title.empty() || !e.langs.empty();
    // The counter runs on from the title words into the boolean terms and starts again for the
    // body. For a.xml the title gives Hello 0, world 1, then en 2 and de 3, while alpha in the
    // body is at 0 again.
    uint32_t position = 0;
    for (const std::string& w : typed_words(e.title))
      EXPECT_EQ(add_entry_vix_doc(doc, "title", w.c_str(), position++, 0, 1, 0), 1);
    for (const std::string& l : e.langs) {
      ASSERT_EQ(make_xybt_term_vix(term, "lang", l.c_str()), 1);
      EXPECT_EQ(
          add_entry_vix_doc(doc, title_first ? "title" : "body", term.c_str(), position++, 0, 0, 0),
          1);
    }
    position = 0;
    for (const std::string& w : typed_words(e.body))
      EXPECT_EQ(add_entry_vix_doc(doc, "body", w.c_str(), position++, 0, 1, 0), 1);
    EXPECT_EQ(index_doc_vix_builder(b, doc, nullptr), 1);
  }
  free_vix_doc(doc, 0);
}

TEST(VixSourcesTyped, ListOfTypedFilesGivesTheIndexOfDirectFeeding) {
  mvix_test::scratch dir;
  // Holds the three files that get through, in list order. The urls are full paths because the
  // list source names a document by the line it read.
  const std::vector<typed_expected> want = {
      {dir.path("a.xml"),
       "Hello world",
       "alpha beta gamma",
       "Ann Lee",
       "20240105",
       {"en", "de"},
       42},
      {dir.path("b.txt"), "", "plain words here\nsecond line", "", "", {}, 0},
      {dir.path("f.xml"), "", "only body text", "", "", {}, 7},
  };
  // The single lang element carries two values, split at the semicolon into two boolean terms.
  dir.write("a.xml",
            "<doc><title>Hello world</title><body>alpha beta gamma</body><lang>en;de</lang>"
            "<author>Ann Lee</author><pdate>20240105</pdate><size>42</size></doc>");
  dir.write("b.txt", want[1].body);
  dir.write("f.xml", "<doc><body>only body text</body><size>7</size></doc>");
  // No handler for its type; not parsed; no file; no type entry: each one
  // passed over and counted.
  dir.write("c.pdf", "%PDF");
  dir.write("d.xml", "<doc><title>broken</body></doc>");
  dir.write("e.xyz", "other");
  std::string list;
  // Files that are passed over stand between the good ones, which shows that they use up no
  // document number: f.xml is the seventh line but becomes document 2. Three indexed and four
  // passed over make up the seven lines.
  for (const char* f : {"a.xml", "c.pdf", "b.txt", "d.xml", "missing.txt", "e.xyz", "f.xml"})
    list += dir.path(f) + "\n";
  const std::string list_file = dir.write("list", list);

  vix_builder* typed = typed_new_builder(dir, "typed");
  ASSERT_NE(typed, nullptr);
  vix_source* s = new_typed_list_source_vix(list_file.c_str(), get_coll_context_vix_builder(typed),
                                            typed->plugin_of_ext);
  ASSERT_NE(s, nullptr);
  // Starts at -1, a value no count can have, so a build that leaves it unset fails the check.
  int64_t passed_over = -1;
  EXPECT_EQ(build_typed_from_source_vix(typed, s, &passed_over), 3);
  EXPECT_EQ(passed_over, 4);
  free_source_vix(s);
  typed_finish(typed, dir, "typed");
  free_vix_builder(typed, 0);

  vix_builder* direct = typed_new_builder(dir, "direct");
  ASSERT_NE(direct, nullptr);
  typed_feed_direct(direct, want);
  typed_finish(direct, dir, "direct");
  free_vix_builder(direct, 0);

  // Postings, dictionary, contexts and concordance texts are the same.
  for (const char* ext : {".toc", ".alph", ".ctx", ".ccd"}) {
    // The typed file must not be empty, since two empty results would compare equal and prove
    // nothing.
    const std::string got = mvix_test::read_all(dir.path(std::string("typed") + ext));
    EXPECT_FALSE(got.empty()) << ext;
    EXPECT_EQ(got, mvix_test::read_all(dir.path(std::string("direct") + ext))) << ext;
  }
  vix* t = load_vix_prefix(dir.path("typed").c_str(), 0);
  vix* d = load_vix_prefix(dir.path("direct").c_str(), 0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(d, nullptr);
  const vix_docs* td = t->docs;
  const vix_docs* dd = d->docs;
  ASSERT_EQ(td->nb_docs, 3u);
  EXPECT_EQ(td->nb_vdocs, 4u);  // a.xml has two fields
  EXPECT_EQ(td->doc_of_vdoc, dd->doc_of_vdoc);
  // A vdoc stands for one filled field of a document: a.xml has title and body (0, 1), b.txt and
  // f.xml only a body (1 and 1).
  EXPECT_EQ(td->field_of_vdoc, (std::vector<uint32_t>{0, 1, 1, 1}));
  EXPECT_EQ(field_of_vdocs_vix_docs(td), field_of_vdocs_vix_docs(dd));
  EXPECT_EQ(first_vdocs_vix_docs(td), first_vdocs_vix_docs(dd));
  EXPECT_EQ(td->dates, (std::vector<uint32_t>{20240105, 0, 0}));
  // Term ids can be compared across the two indexes because their .alph files were found equal
  // above.
  EXPECT_EQ(td->first_bterm, dd->first_bterm);
  EXPECT_EQ(td->bterms, dd->bterms);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(get_url_vix_docs(td, i)), want[i].url);
    EXPECT_EQ(std::string(get_info_vix_docs(td, i)),
              "author=" + want[i].author + "\npdate=" + want[i].pdate + "\n");
    EXPECT_EQ(std::string(get_info_vix_docs(td, i)), get_info_vix_docs(dd, i));
  }
  // The boolean terms of a.xml are its two languages.
  std::string term;
  std::vector<uint32_t> langs;
  for (const char* l : {"en", "de"}) {
    ASSERT_EQ(make_xybt_term_vix(term, "lang", l), 1);
    langs.push_back(lookup_vix_alph(t->dict, term.data(), 0, 1, 0, nullptr));
  }
  // The ids are sorted because the document's list is expected in ascending id order, which need
  // not be the order of the languages in the file.
  std::sort(langs.begin(), langs.end());
  const uint32_t* ids = nullptr;
  ASSERT_EQ(get_bterms_vix_docs(&ids, td, 0), 2u);
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + 2), langs);
  EXPECT_EQ(get_bterms_vix_docs(&ids, td, 1), 0u);
  // The int values come from the documents.
  ASSERT_EQ(td->nb_int_fields, 1u);
  EXPECT_EQ(td->int_values, (std::vector<uint32_t>{42, 0, 7}));
  // A word of the second field of b.txt's line two, in field body.
  std::string word = "second";
  std::vector<vix_posting> postings;
  ASSERT_EQ(
      read_term_postings_vix(postings, t, lookup_vix_alph(t->dict, word.data(), 0, 1, 0, nullptr)),
      1);
  ASSERT_EQ(postings.size(), 1u);
  // a.xml takes vdocs 0 and 1, so the body of b.txt is vdoc 2. Counting plain 0, words 1, here 2
  // puts "second" at position 3: the line break does not restart the positions.
  EXPECT_EQ(postings[0].vdoc, 2u);
  EXPECT_EQ(postings[0].positions, std::vector<uint32_t>{3});
  free_vix(t, 0);
  free_vix(d, 0);
}

// Feeds a fixed vector through the callback protocol: 1 means that d was filled, 0 that there are
// no more documents. The source keeps only a pointer to this object, so it must outlive the
// source. The end test comes before the read, so an empty vector ends at once.
struct typed_callback_docs {
  std::vector<vix_source_doc> docs;
  size_t next = 0;
  static int call(vix_source_doc& d, void* user) {
    auto* k = static_cast<typed_callback_docs*>(user);
    if (k->next == k->docs.size()) return 0;
    d = k->docs[k->next++];
    return 1;
  }
};

// The argument is the pointer handed over with the converter, here the array " extra", which has
// to stay alive until the build is over. A result of 1 reports success.
int typed_append_extra(std::string& text, const char* input, void* argument) {
  text = std::string(input) + static_cast<const char*>(argument);
  return 1;
}

TEST(VixSourcesTyped, CallbackTypesByNameAndConverts) {
  mvix_test::scratch dir;
  typed_callback_docs in;
  in.docs = {
      {"u1", "txt", "some plain words"},
      {"u2", "xml", "<doc><title>The title</title><size>5</size><lang>fr</lang></doc>"},
      {"", "txt", "no url at all"},  // passed over: no url
      {"u4", "nosuch", "x"},         // passed over: no entry
      {"u5", "pdf", "y"},            // passed over: no handler
  };
  // The txt document ends with the converter's " extra"; the xml document is unchanged because the
  // converter is set for txt alone. Both keep their places although three later documents are
  // passed over.
  const std::vector<typed_expected> want = {
      {"u1", "", "some plain words extra", "", "", {}, 0},
      {"u2", "The title", "", "", "", {"fr"}, 5},
  };
  vix_builder* typed = typed_new_builder(dir, "typed");
  ASSERT_NE(typed, nullptr);
  char extra[] = " extra";
  set_converter_vix_builder(typed, "txt", typed_append_extra, extra);
  vix_source* s = new_callback_source_vix(typed_callback_docs::call, &in);
  int64_t passed_over = -1;
  EXPECT_EQ(build_typed_from_source_vix(typed, s, &passed_over), 2);
  EXPECT_EQ(passed_over, 3);
  free_source_vix(s);
  typed_finish(typed, dir, "typed");
  free_vix_builder(typed, 0);
  vix_builder* direct = typed_new_builder(dir, "direct");
  ASSERT_NE(direct, nullptr);
  typed_feed_direct(direct, want);
  typed_finish(direct, dir, "direct");
  free_vix_builder(direct, 0);
  for (const char* ext : {".toc", ".alph", ".ctx", ".ccd"})
    EXPECT_EQ(mvix_test::read_all(dir.path(std::string("typed") + ext)),
              mvix_test::read_all(dir.path(std::string("direct") + ext)))
        << ext;
  vix* t = load_vix_prefix(dir.path("typed").c_str(), 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->docs->nb_docs, 2u);
  EXPECT_EQ(std::string(get_url_vix_docs(t->docs, 1)), "u2");
  EXPECT_EQ(t->docs->int_values, (std::vector<uint32_t>{0, 5}));
  const uint32_t* ids = nullptr;
  EXPECT_EQ(get_bterms_vix_docs(&ids, t->docs, 1), 1u);
  free_vix(t, 0);
}

// The plug-in is this test program itself: the plug-in tests' start-up
// serves upper-casing conversions when VIX_PLUGIN_TEST_MODE is "upper".
TEST(VixSourcesTyped, ListConvertsThroughThePlugInOfItsExtension) {
  mvix_test::scratch dir;
  char self[4096];
  // readlink writes no closing zero, so the path is built from the returned length.
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  // The variable is set just around the launch: the child takes its copy of the environment when
  // it starts, and the rest of this test program must not see it.
  setenv("VIX_PLUGIN_TEST_MODE", "upper", 1);
  vix_plugin* p =
      launch_plugin_vix(("\"" + std::string(self, static_cast<size_t>(len)) + "\"").c_str(), 20000);
  unsetenv("VIX_PLUGIN_TEST_MODE");
  ASSERT_NE(p, nullptr);
  dir.write("a.up", "Hello there");
  dir.write("b.txt", "plain text");
  // A path of the plug-in's extension whose content does not read (a
  // folder) is passed over, as one that does not open, and counted.
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("c.up")));
  const std::string list = dir.write(
      "list", dir.path("a.up") + "\n" + dir.path("c.up") + "\n" + dir.path("b.txt") + "\n");
  vix_builder* typed = typed_new_builder(dir, "typed", "up txt txt txt");
  ASSERT_NE(typed, nullptr);
  // Only the extension up is tied to the plug-in, so a.up comes back in upper case while b.txt
  // keeps its letters, though both have the type txt.
  vix_source* s =
      new_typed_list_source_vix(list.c_str(), get_coll_context_vix_builder(typed), {{"up", p}});
  int64_t passed_over = -1;
  EXPECT_EQ(build_typed_from_source_vix(typed, s, &passed_over), 2);
  EXPECT_EQ(passed_over, 1);
  free_source_vix(s);
  // The plug-in is closed after the source that sends documents to it has been freed.
  close_plugin_vix(p);
  typed_finish(typed, dir, "typed");
  free_vix_builder(typed, 0);
  vix_builder* direct = typed_new_builder(dir, "direct", "up txt txt txt");
  ASSERT_NE(direct, nullptr);
  typed_feed_direct(direct, {{dir.path("a.up"), "", "HELLO THERE", "", "", {}, 0},
                             {dir.path("b.txt"), "", "plain text", "", "", {}, 0}});
  typed_finish(direct, dir, "direct");
  free_vix_builder(direct, 0);
  for (const char* ext : {".toc", ".alph", ".ctx", ".ccd"})
    EXPECT_EQ(mvix_test::read_all(dir.path(std::string("typed") + ext)),
              mvix_test::read_all(dir.path(std::string("direct") + ext)))
        << ext;
}

TEST(VixSourcesTyped, FlatsiteDocumentsTakeTheDefaultType) {
  mvix_test::scratch dir;
  // The first record names no type and is read as xml through the default, while the second names
  // txt itself. The lower-case <doc> belongs to the content of the first record and opens no
  // record of its own, so two documents are expected.
  const std::string flat = dir.write(
      "flat",
      "<DOC>\n<URL>f1</URL>\n<doc><title>First one</title>\n<size>3</size></doc>\n</DOC>\n"
      "<DOC>\n<URL>f2</URL>\n<TYPE>txt</TYPE>\nsecond text\n</DOC>\n");
  vix_flatsite_markers m;
  m.default_type = "xml";
  vix_builder* typed = typed_new_builder(dir, "typed");
  ASSERT_NE(typed, nullptr);
  vix_source* s = new_flatsite_source_vix(flat.c_str(), m);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(build_typed_from_source_vix(typed, s, nullptr), 2);
  free_source_vix(s);
  typed_finish(typed, dir, "typed");
  free_vix_builder(typed, 0);
  vix_builder* direct = typed_new_builder(dir, "direct");
  ASSERT_NE(direct, nullptr);
  typed_feed_direct(
      direct, {{"f1", "First one", "", "", "", {}, 3}, {"f2", "", "second text", "", "", {}, 0}});
  typed_finish(direct, dir, "direct");
  free_vix_builder(direct, 0);
  for (const char* ext : {".toc", ".alph", ".ctx"})
    EXPECT_EQ(mvix_test::read_all(dir.path(std::string("typed") + ext)),
              mvix_test::read_all(dir.path(std::string("direct") + ext)))
        << ext;
  vix* t = load_vix_prefix(dir.path("typed").c_str(), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->docs->int_values, (std::vector<uint32_t>{3, 0}));
  EXPECT_EQ(t->docs->field_of_vdoc, (std::vector<uint32_t>{0, 1}));
  free_vix(t, 0);
}

// Wraps the two-argument release in a function of one argument, the form the unique_ptr deleter
// calls.
void typed_free_cc(coll_context* cc) { free_coll_context(cc, 0); }

TEST(VixSourcesTyped, DocumentTextCannotForgeBooleanTerms) {
  std::unique_ptr<coll_context, free_fn<typed_free_cc>> cc(
      parse_config_coll_context("std:body:body\nbol:lang;DEFAULT=\"en\"\n"));
  ASSERT_TRUE(cc);
  tokenizer_o* tk = get_specified_tokenizer_o_of_string(nullptr);
  ASSERT_NE(tk, nullptr);
  vix_intake_doc* doc = new_intake_doc_vix(tk);
  ASSERT_NE(doc, nullptr);
  doc->dict = new_vix_alph();
  vdoc_ops* ops = new_intake_doc_ops_vix(doc);
  std::string forged;
  ASSERT_EQ(make_xybt_term_vix(forged, "lang", "de"), 1);
  // The text holds the exact spelling of the boolean term for "de", placed between two plain
  // words, so that a check by spelling alone would take it for a real one.
  const std::string text = "see " + forged + " here";
  ASSERT_EQ(plain_text_handler_vix(doc, nullptr, text.c_str(), nullptr), 1);
  start_document_intake_doc_vix(doc, cc.get(), "u");
  ASSERT_EQ(produce_field_intake_doc_vix(doc, 0), 1);
  vix_context_batch* batch = new_vix_context_batch();
  batch->level = 2;
  ASSERT_EQ(ops->first_context(ops, batch, nullptr), batch);
  // The whole text fits in one context, so the batch already read holds all terms of the field.
  EXPECT_EQ(ops->next_context(ops, batch, nullptr), nullptr);
  std::string real;
  ASSERT_EQ(make_xybt_term_vix(real, "lang", "en"), 1);
  const uint32_t real_id = lookup_vix_alph(doc->dict, real.data(), 0, 1, 0, nullptr);
  // MV_NONE would mean that the default "en" never reached the dictionary; the id comparison below
  // relies on a real id.
  ASSERT_NE(real_id, MV_NONE);
  // Only the default's term that intake added is flagged, and it is last.
  uint32_t flagged = 0;
  for (uint32_t i = 0; i < batch->nb_terms; ++i) {
    EXPECT_EQ(batch->positions[i], i);
    if (batch->bool_flags[i]) {
      ++flagged;
      EXPECT_EQ(batch->ids[i], real_id);
      EXPECT_EQ(i, batch->nb_terms - 1);
    }
  }
  EXPECT_EQ(flagged, 1u);
  EXPECT_EQ(std::string(ops->url(ops)), "u");
  EXPECT_EQ(ops->field_number(ops), 0u);
  free_vix_context_batch(batch);
  // The pointer is taken out of the intake document before ops->free, because the dictionary is
  // released separately afterwards and doc is not touched again.
  vix_alph* dict = doc->dict;
  ops->free(ops);
  release_vix_alph(dict, 0);
  free_tokenizer_o(tk, 0);
}

}  // namespace
