// Collection configuration, document formats and field extraction, and the
// PDF converter run (a stub program in tests).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "mvidx/collection_context.h"
#include "mvidx/doc_reader.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvltk/xml_filter.h"
#include "mvltk/xml_tree.h"
#include "mvstd/d_string.h"
#include "testing/host_capture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using mvidx_testing::temp_folder;

// Gives the whole dump as one string, so a test can compare configurations by their text.
std::string dumped(const collection_context* cc) {
  return stream_bytes::written([&](FILE* f) { dump_collection_context(f, cc); });
}

TEST(CollectionConfig, LinesFieldsDefaultsAndDump) {
  // The lines passed over are the comment, the indented info line and the one with a capital I,
  // which leaves one info field. The second std:body line is not merged into the first: it becomes
  // field 3.
  const char* text =
      "# comment\n"
      "std:body:title,text;DEFAULT=\"none\"\r\n"
      "std:empty:\n"
      "std:noname\n"
      "bol:lang;DEFAULT=\"en\"\n"
      "bol:kind;DEFAULT=\"\"\n"
      "bol:plain\n"
      "info:title\n"
      " info:skipped\n"
      "Info:skipped\n"
      "std:body:a,\n";
  collection_context_own cc(parse_config_collection_context(text));
  ASSERT_EQ(get_nb_stds_collection_context(cc.get()), 4);
  EXPECT_EQ(get_std_collection_context(cc.get(), 0), "body");
  ASSERT_EQ(get_nb_subs_collection_context(cc.get(), 0), 2);
  std::string s;
  EXPECT_EQ(get_sub_collection_context(&s, cc.get(), 0, 1), 1);
  EXPECT_EQ(s, "text");
  // A DEFAULT belongs to the name written just before it, so title answers 0 and text answers 1.
  EXPECT_EQ(get_sub_default_collection_context(&s, cc.get(), 0, 0), 0);
  EXPECT_EQ(get_sub_default_collection_context(&s, cc.get(), 0, 1), 1);
  EXPECT_EQ(s, "none");
  EXPECT_EQ(get_nb_subs_collection_context(cc.get(), 1), 0);
  // A std line without its second colon still takes a number, so the fields after it move up by
  // one; the dump writes it as "std::".
  EXPECT_EQ(get_std_collection_context(cc.get(), 2), "");
  EXPECT_EQ(get_nb_subs_collection_context(cc.get(), 3), 1);  // a trailing ',' adds nothing
  ASSERT_EQ(get_nb_bols_collection_context(cc.get()), 3);
  EXPECT_EQ(get_bol_default_collection_context(&s, cc.get(), 0), 1);
  EXPECT_EQ(s, "en");
  // A getter's 0 does not prove that no DEFAULT was read: kind has the flag set but answers 0 just
  // as plain does, and the dump leaves its DEFAULT out.
  EXPECT_EQ(cc->bols[1].has_default, 1);
  EXPECT_EQ(get_bol_default_collection_context(&s, cc.get(), 1), 0);
  EXPECT_EQ(get_bol_default_collection_context(&s, cc.get(), 2), 0);
  ASSERT_EQ(get_nb_infos_collection_context(cc.get()), 1);
  EXPECT_EQ(get_info_collection_context(cc.get(), 0), "title");
  const std::string dump = dumped(cc.get());
  EXPECT_EQ(dump,
            "std:body:title,text;DEFAULT=\"none\"\nstd:empty:\nstd::\nstd:body:a\n"
            "bol:lang;DEFAULT=\"en\"\nbol:kind\nbol:plain\ninfo:title\n");
  {
    // The inner block ends the capture right after this one print.
    vizev_testing::host_capture capture;
    print_collection_context(cc.get());
    EXPECT_EQ(vizev_testing::host_capture::text(), dump);
  }
  // load, dump, load: the same configuration.
  temp_folder dir;
  ASSERT_TRUE(stream_bytes::write_file(dir / "c.cfg", dump));
  collection_context_own again(load_config_collection_context((dir / "c.cfg").c_str()));
  ASSERT_TRUE(again);
  EXPECT_EQ(dumped(again.get()), dump);
  vizev_testing::recording_handler rec;
  EXPECT_FALSE(load_config_collection_context((dir / "missing").c_str()));
  EXPECT_TRUE(rec.saw(0, (dir / "missing") + ": cannot open file\n"));
  // The reset is partial: the info fields go, the four std fields stay.
  reset_collection_context(again.get());
  EXPECT_EQ(get_nb_infos_collection_context(again.get()), 0);
  EXPECT_EQ(get_nb_stds_collection_context(again.get()), 4);
}

TEST(CollectionConfig, FormatTable) {
  collection_context_own cc(new_collection_context());
  xml_filter* filter = xml_filter_new();
  xml_filter_set_mode(filter, 0);
  // Formats and suffixes pair up by position. The suffix html stands twice, for HTML and XML, and
  // the lookup below answers with the first.
  set_formats_collection_context({"HTML", "TEXT", "XML", "WORD"}, {"html", "txt", "html", "doc"},
                                 filter, cc.get());
  int32_t i = -1;
  std::string format;
  ASSERT_EQ(find_format_collection_context(&i, &format, "/a/b.c.html", cc.get()), 1);
  EXPECT_EQ(format, "HTML");
  EXPECT_EQ(cc->readers[static_cast<size_t>(i)], &read_html_document);
  // A name without a dot is matched as a whole. A format can be found and still have a null
  // reader, so a caller must test the reader before calling it.
  ASSERT_EQ(find_format_collection_context(&i, &format, "doc", cc.get()), 1);
  EXPECT_EQ(cc->readers[static_cast<size_t>(i)], nullptr);
  EXPECT_EQ(find_format_collection_context(&i, &format, "a.pdf", cc.get()), 0);
  xml_filter_free(filter);
}

TEST(Documents, HtmlConversions) {
  std::string out;
  html_to_body_text(&out, "<html><p>a</p></html>");
  EXPECT_EQ(out, "<body> . a . </body>");
  // The comment before the page gives the first " . " and the line feed the second; the page tag
  // matches in capitals too, and z after the page end is dropped.
  html_to_body_text(&out, "<!-- c --><HTML>x\ny</HTML>z");
  EXPECT_EQ(out, "<body> . x . y</body>");
  // With an attribute the tag does not open the page, so the word is dropped, while the three tags
  // before the closing one still leave a " . " each.
  html_to_body_text(&out, "<html lang=\"en\"><p>lost</p></html>");
  EXPECT_EQ(out, "<body> .  .  . </body>");  // the page tag itself is any tag
  html_to_body_text(&out,
                    "<html><meta name=\"author\" content=\"A <b>\"><script type=x>no</script>"
                    "<a href=\"<x>\">k</a></html>");
  // The '>' inside the content ends the meta tag; the rest is page text.
  EXPECT_EQ(out, "<author>A b</author><body> . \" .  . k . </body>");
  // The spaced form writes blanks instead of " . " and joins a run of them: the tags and line feed
  // between a and b give one.
  html_to_body_text_spaced(&out, "<html><p>a</p>\n<p>b</p></html>");
  EXPECT_EQ(out, "<body>a b </body>");
  // The line feed is removed without a blank, so "in" and "side" become one word.
  qrb_html_to_text(&out, "x<qrb_text id=1>in\nside</qrb_text><p>out</p>");
  EXPECT_EQ(out, "<qrb_text>inside  </qrb_text>");  // tags add blanks outside too
  // Inside a top-level element the nested tags lose their angle brackets but keep their names, so
  // <b>two</b> turns into btwo/b.
  flatten_converter_output(&out, "<doc><p>one <b>two</b></p></doc><x>y</x>");
  EXPECT_EQ(out, "<doc>pone btwo/b/p</doc><x>y</x>");
}

TEST(Documents, CodedFieldTerms) {
  std::string t;
  // Each byte of the trimmed value is written as x and its decimal code: A is 65, b is 98.
  EXPECT_EQ(make_xybt_term(&t, "lang", " Ab\t"), 1);
  EXPECT_EQ(t, "xybt-lang-x65x98");
  EXPECT_EQ(make_stbt_term(&t, "f", " a b "), 1);
  EXPECT_EQ(t, "stbt-f-x97x32x98");
  // A blank value returns 0 yet leaves the prefix in the output, so the result must be tested
  // before the term is used.
  EXPECT_EQ(make_stbt_term(&t, "f", "   "), 0);
  EXPECT_EQ(t, "stbt-f-");
  // The blank trimming keeps the tab that the xybt trimming drops.
  EXPECT_EQ(make_xybt_term_blank(&t, "lang", " Ab\t"), 1);
  EXPECT_EQ(t, "xybt-lang-x65x98x9");
  EXPECT_EQ(make_xybt_term_blank(&t, "f", " a b "), 1);
  EXPECT_EQ(t, "xybt-f-x97x32x98");
  EXPECT_EQ(make_xybt_term_blank(&t, "f", "   "), 0);
  EXPECT_EQ(t, "xybt-f-");
  // The byte counts as unsigned: 0xE9 gives 233, not -23.
  EXPECT_EQ(make_xybt_term(&t, "f", "\xE9"), 1);
  EXPECT_EQ(t, "xybt-f-x233");
  parse_xybt_term(&t, "xybt-lang-x65x98");
  EXPECT_EQ(t, "lang:Ab");
  parse_xybt_term(&t, "xybt-lang");
  EXPECT_EQ(t, "lang");
  parse_xybt_term(&t, "stbt-lang-x65");
  EXPECT_EQ(t, "");
  // Decoding stops at the '?', so x99 adds nothing, and x65 comes out as a small a.
  decode_xybt_value(&t, "xybt-lang-x65x98?x99", 1);
  EXPECT_EQ(t, "ab");
}

TEST(Documents, FieldAndInfoTextsThroughTheConfiguration) {
  collection_context_own cc(parse_config_collection_context(
      "std:body:title,text;DEFAULT=\"none\",lang\nstd:second:note\nbol:lang;DEFAULT=\"en\"\n"
      "bol:kind;DEFAULT=\"x\"\ninfo:title\n"));
  doc_reader_own r(new_doc_reader(nullptr));
  // The reader holds a plain pointer to the configuration; cc is declared first and so outlives r.
  r->context = cc.get();
  xml_filter* filter = xml_filter_new();
  xml_filter_set_mode(filter, 0);
  ASSERT_EQ(read_xml_document(
                r.get(), nullptr,
                "<doc><title>T <i>i</i></title><lang>fr; de</lang><note>n</note></doc>", filter),
            1);
  make_field_text_doc_reader(r.get());
  // The document has no text element, so "none" stands in. Its lang is split at the ';' into fr
  // (102, 114) and de (100, 101), and the default en is not used; kind is absent and gets its
  // default x (120).
  EXPECT_EQ(r->field_text,
            " T  none fr; de stbt-lang-x102x114  stbt-lang-x100x101 xybt-lang-x102x114  "
            "xybt-lang-x100x101  xybt-kind-x120 ");
  set_field_doc_reader(r.get(), 1);
  make_field_text_doc_reader(r.get());
  EXPECT_EQ(r->field_text, " n");
  set_info_length_collection_context(cc.get(), 3);
  make_info_text_doc_reader(r.get(), "u");
  EXPECT_EQ(r->info_text, "url=u\ntitle=T \n");
  r->info_text = "a=1\npdate=20240102\nnum=77\n";
  EXPECT_EQ(pdate_doc_reader(r.get(), nullptr), 20240102u);
  EXPECT_EQ(info_number_doc_reader(r.get(), "num"), 77u);
  // The name must match whole: "date" does not find the pdate line, and a missing field reads as
  // 0.
  EXPECT_EQ(info_number_doc_reader(r.get(), "date"), 0u);
  xml_filter_free(filter);
}

TEST(Documents, PdfThroughAConfiguredConverter) {
  temp_folder dir;
  const std::string stub = dir / "converter";
  // The stub picks its behaviour from the file name, echoes the path it was given as the title,
  // and fails unless its second argument is "-".
  ASSERT_TRUE(stream_bytes::write_file(
      stub,
      "#!/bin/sh\n"
      "case \"$1\" in\n"
      "  *slow*) sleep 5 ;;\n"
      "  *big*) yes xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx | head -c 200000 ;;\n"
      "  *fail*) exit 3 ;;\n"
      "esac\n"
      "printf '<title>%s</title><p>a <b>b</b></p>' \"$1\"\n"
      "[ \"$2\" = - ] || exit 4\n"));
  chmod(stub.c_str(), 0700);
  doc_reader_own r(new_doc_reader(nullptr));
  xml_filter* filter = xml_filter_new();
  xml_filter_set_mode(filter, 0);
  // No converter configured, or a relative one: nothing runs.
  EXPECT_EQ(read_pdf_document(r.get(), "x.pdf", nullptr, filter), 0);
  EXPECT_EQ(set_converter_doc_reader(r.get(), "converter", 1000, 1000), 0);
  ASSERT_EQ(set_converter_doc_reader(r.get(), stub.c_str(), 100000, 2000), 1);
  ASSERT_EQ(read_pdf_document(r.get(), "-n.pdf", nullptr, filter), 1);
  d_string* s = new_d_string(10);
  xml_tree_get_text(s, r->tree, "title");
  // The leading "./" keeps a file name that starts with '-' from being read as an option by the
  // converter.
  EXPECT_STREQ(get_d_string(s), "./-n.pdf");
  xml_tree_get_text(s, r->tree, "p");
  EXPECT_STREQ(get_d_string(s), "a bb/b");
  free_d_string(s);
  std::string out;
  // The 200000 bytes exceed the limit of 100000: the run fails and leaves the output empty, not
  // cut short.
  EXPECT_EQ(run_converter(&out, stub.c_str(), "big.pdf", 100000, 5000), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(run_converter(&out, stub.c_str(), "fail.pdf", 100000, 5000), 0);
  // The last argument is a time limit in milliseconds: the stub sleeps 5 seconds against 200.
  EXPECT_EQ(run_converter(&out, stub.c_str(), "slow.pdf", 100000, 200), 0);
  EXPECT_EQ(run_converter(&out, stub.c_str(), "ok.pdf", 100000, 5000), 1);
  xml_filter_free(filter);
}

}  // namespace
