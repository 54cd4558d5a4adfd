// The concepts context: option tables, the hierarchy and FIELDS files, the
// file form in its three versions, the copy, the built-in condition test
// and the renderers.
#include "mvtcat/concepts/concepts_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/temp_file.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;

using concepts_fixture::context_own;
using concepts_fixture::date_guard;
using concepts_fixture::string_own;

// The guard's date is in force while the context is written and decides the file version:
// FileFormInEachVersion gets versions 3, 2 and 1 from the same context by changing only this
// argument.
std::string bytes_of(const concepts_context* c, uint32_t date) {
  date_guard g(date);
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_concepts_context(f, c), 1); });
}

// A failed write is reported but does not stop the caller, which still gets the path. The file
// stays on disk until the caller removes it.
std::string temp_file(const char* name, const std::string& text) {
  const std::string path = vizev_testing::temp_path(name);
  EXPECT_TRUE(stream_bytes::write_file(path, text));
  return path;
}

TEST(ConceptsContext, MatchTypeAndFormatTables) {
  recording_handler rec;
  context_own c(new_concepts_context());
  // A new context pairs match type 1 with merge mode 1, a pair that none of the arguments in the
  // table below produces: argument 1 gives merge mode 0 and argument 5 gives 2.
  EXPECT_EQ(c->match_type, 1u);
  EXPECT_EQ(c->tx->merge_mode, 1);
  const struct {
    uint32_t arg, type;
    int32_t merge;
  } types[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {4, 0, 1}, {5, 1, 2}};
  // The rows share one context, so each call must overwrite both values left by the row before.
  // Arguments 4 and 5 are stored as types 0 and 1 and differ from arguments 0 and 1 only in the
  // merge mode.
  for (const auto& t : types) {
    set_match_type_concepts_context(c.get(), t.arg);
    EXPECT_EQ(c->match_type, t.type) << t.arg;
    EXPECT_EQ(c->tx->merge_mode, t.merge) << t.arg;
  }
  // Argument 3 is refused with a message and match_type stays as it was: the 1 expected below is
  // what the row for 5 left.
  set_match_type_concepts_context(c.get(), 3);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Improper match_type parameter (3)\n"));
  EXPECT_EQ(c->match_type, 1u);

  const struct {
    const char* keyword;
    uint32_t format;
  } formats[] = {{"HtMl4", 1}, {"xmlish", 2}, {"txt", 0}, {"XML", 2}, {"TEXT", 0}};
  // Keywords are compared without regard to case and may carry a tail: "HtMl4" gives 1 and
  // "xmlish" gives 2. "txt" follows an XML row, so its 0 has to be set and cannot be a leftover.
  for (const auto& f : formats) {
    set_format_concepts_context(c.get(), f.keyword);
    EXPECT_EQ(c->format, f.format) << f.keyword;
  }
  rec.clear();
  set_format_concepts_context(c.get(), "tx");
  EXPECT_TRUE(rec.saw(MV_ERROR, "Illegal format \"tx\"\n"));
  EXPECT_EQ(c->format, 0u);
}

TEST(ConceptsContext, HierarchyActivationAlsoOverACycle) {
  context_own c(new_concepts_context());
  // Each NODE line names a parent and its children: A has B and C, B has D, and D has A again,
  // which closes the cycle used below.
  const std::string path =
      temp_file("hierarchy.txt", "# comment\nNODE=A:B,C\nNODE=B:D\nOTHER=x\nNODE=D:A\n");
  set_hierarchy_concepts_context(c.get(), path.c_str());
  // Switching goes down from the named node only. C has no children, so its parent A keeps its
  // output.
  activate_hierarchy_concepts_context(c.get(), "C", 0);
  EXPECT_EQ(get_output_concepts_context(c.get(), "C"), 0);
  EXPECT_EQ(get_output_concepts_context(c.get(), "A"), 1);
  // D's child A closes a cycle: every node is switched once and the walk
  // ends.
  activate_hierarchy_concepts_context(c.get(), "A", 0);
  for (const char* n : {"A", "B", "C", "D"}) EXPECT_EQ(get_output_concepts_context(c.get(), n), 0);
  // E stands in no NODE line, so the walk from A never reaches it and it still answers with the
  // default of 1.
  EXPECT_EQ(get_output_concepts_context(c.get(), "E"), 1);
  std::remove(path.c_str());
}

TEST(ConceptsContext, FieldsLines) {
  context_own c(new_concepts_context());
  // A field name is taken only when a comma follows it: the first line gives "title" and "body"
  // but not "tail", and the second gives "abs".
  const std::string path = temp_file("fields.cfg", "x:FIELDS=title,body,tail\ny:FIELDS=abs,\n");
  set_config_concepts_context(c.get(), path.c_str());
  for (const char* f : {"title", "body", "abs"})
    EXPECT_NE(find_hash_string(f, c->fields), MV_NONE) << f;
  EXPECT_EQ(find_hash_string("tail", c->fields), MV_NONE);
  std::remove(path.c_str());
  recording_handler rec;
  // The file has just been removed, so this second read cannot open it and must report the path.
  set_config_concepts_context(c.get(), path.c_str());
  EXPECT_TRUE(rec.saw(MV_ERROR, path + ": cannot open configuration file\n"));
}

// A context with something in every stored member.
concepts_context* filled() {
  concepts_context* c = new_concepts_context();
  set_match_type_concepts_context(c, 2);
  set_format_concepts_context(c, "xml");
  set_compute_relevancy_concepts_context(c, 1);
  set_order_by_relevancy_concepts_context(c, 0);
  set_output_concepts_context(c, "City", 0);
  // The reset stands between the two switches. Person is switched on after it, so that setting
  // survives; moved below Person, the reset would come last.
  reset_output_concepts_context(c, 0);
  set_output_concepts_context(c, "Person", 1);
  add_tag_concept_concepts_context(c, "Person", 1);
  add_rename_concepts_context(c, "Person", "PER");
  set_priority_concepts_context(c, "Person", 7);
  // This one field matters to the older file versions: with a field configured whole_document
  // reads back as 0, while a context without fields reads back as 1.
  add_field_concepts_context(c, "title");
  add_text_keyed_concept_concepts_context(c, "Date", 1);
  set_threshold_concepts_context(c, "Person", 2.5f);
  set_default_threshold_concepts_context(c, 1.5f);
  return c;
}

// Used for all three file versions, so it compares only members that even version 1 gives back.
// Thresholds and relevancy settings are left to the callers.
void expect_same_switches(const concepts_context* a, const concepts_context* b) {
  EXPECT_EQ(a->match_type, b->match_type);
  EXPECT_EQ(a->format, b->format);
  EXPECT_EQ(a->output_default, b->output_default);
  // Outputs are compared through the lookup and not table against table, so a name without an
  // entry of its own is compared by the default it falls back to.
  EXPECT_EQ(get_output_concepts_context(a, "Person"), get_output_concepts_context(b, "Person"));
  EXPECT_EQ(get_output_concepts_context(a, "City"), get_output_concepts_context(b, "City"));
  EXPECT_EQ(a->tag_all, b->tag_all);
  EXPECT_EQ(get_priority_concepts_context(a, "Person"), get_priority_concepts_context(b, "Person"));
  EXPECT_EQ(a->field_count, b->field_count);
  EXPECT_EQ(a->tx->merge_mode, b->tx->merge_mode);
}

TEST(ConceptsContext, FileFormInEachVersion) {
  recording_handler rec;
  context_own c(filled());
  const struct {
    // Date 0 gives the newest version. The other four form two pairs of neighbouring days, one on
    // each side of a version change, so a boundary moved by a single day fails here.
    uint32_t date, version;
  } cases[] = {{0, 3}, {20080131, 3}, {20080130, 2}, {20060613, 2}, {20060612, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.date);
    const std::string b = bytes_of(c.get(), k.date);
    uint32_t words[2];
    // The file starts with two 32-bit words, the type mark and the version. They are copied out
    // because the string's bytes need not be aligned for uint32_t.
    std::memcpy(words, b.data(), 8);
    EXPECT_EQ(words[0], CONCEPTS_CONTEXT_TYPE);
    EXPECT_EQ(words[1], k.version);
    context_own r(stream_bytes::read_back(b, read_concepts_context));
    ASSERT_NE(r, nullptr);
    expect_same_switches(c.get(), r.get());
    EXPECT_EQ(r->order_by_relevancy, k.version >= 3 ? 0 : 0);
    EXPECT_EQ(r->whole_document, k.version == 1 ? 0 : 0);  // one field configured
    // Thresholds are stored from version 2 on; a version 1 file reads back without them, so the
    // values are looked up only for the later versions.
    EXPECT_EQ(r->has_thresholds, k.version >= 2 ? 1 : 0);
    if (k.version >= 2) {
      EXPECT_FLOAT_EQ(get_threshold_concepts_context(r.get(), "Person"), 2.5f);
      // "Other" has no threshold of its own and gets the default of 1.5, which shows that the
      // default is stored beside the table.
      EXPECT_FLOAT_EQ(get_threshold_concepts_context(r.get(), "Other"), 1.5f);
    }
    EXPECT_EQ(r->spare_option, 0);
    EXPECT_EQ(r->condition_callback, &default_condition_concepts_context);
    // The table form keeps the renamed keys, not the texts of their values.
    EXPECT_NE(find_hash_string("Person", r->renames), MV_NONE);
    EXPECT_EQ(r->use_renames, 1);
    // Every cut is refused.
    for (size_t cut = 0; cut < b.size(); cut += 23)
      EXPECT_EQ(stream_bytes::read_back(b.substr(0, cut), read_concepts_context), nullptr) << cut;
  }
  // Version 2 takes whole_document from the field count.
  context_own plain(new_concepts_context());
  context_own r(stream_bytes::read_back(bytes_of(plain.get(), 20070101), read_concepts_context));
  ASSERT_NE(r, nullptr);
  // No field is configured here, which gives 1; the single field of filled() gave 0 above.
  EXPECT_EQ(r->whole_document, 1);
  EXPECT_EQ(r->output_default, 1);
}

TEST(ConceptsContext, CopyEqualsWhatIsWritten) {
  context_own c(filled());
  context_own copy(copy_concepts_context(c.get()));
  ASSERT_NE(copy, nullptr);
  expect_same_switches(c.get(), copy.get());
  EXPECT_EQ(copy->has_thresholds, 1);
  EXPECT_FLOAT_EQ(get_threshold_concepts_context(copy.get(), "Person"), 2.5f);
  EXPECT_EQ(copy->compute_relevancy, 1);
}

TEST(ConceptsContext, BuiltInConditionTest) {
  const std::string doc =
      "<doc><des>sports; finance</des><mdes>europe</mdes><body>the match</body></doc>";
  // Offsets are those of the first and last byte, both inclusive: "match" starts at byte 60 and
  // ends at 64, inside the body element.
  const uint32_t start = static_cast<uint32_t>(doc.find("match"));
  const uint32_t end = start + 4;
  string_own out(new_d_string(16));
  // Alternatives are separated by semicolons and the one that holds gives the value after its "@".
  // In the first row the match is not in the title, so "finance" decides and gives "money". In the
  // fourth "europe" is present, so NOT fails and AND gives "a". In the last, "sports" has no "@"
  // before its value and is passed over.
  const struct {
    const char* info;
    int holds;
    const char* value;
  } cases[] = {
      {"__COND:#title@\"in title\"; \"finance\"@\"money\";", 1, "money"},
      {"__COND:#body@\"in body\";", 1, "in body"},
      {"__COND:\"weather\"@\"w\";", 0, ""},
      {"__COND:\"sports\" NOT \"europe\"@\"n\"; \"sports\" AND \"europe\"@\"a\";", 1, "a"},
      {"__COND:\"sports\" \"x\"; \"finance\"@\"f\";", 1, "f"},
  };
  for (const auto& k : cases) {
    // The string is shared by all rows. Without this the "weather" row, which fails and expects an
    // empty value, would still show "in body" from the row before.
    clear_d_string(out.get());
    EXPECT_EQ(default_condition_concepts_context(out.get(), "C", "match", k.info, 0, start, end,
                                                 doc.c_str(), nullptr),
              k.holds)
        << k.info;
    EXPECT_STREQ(out->buf, k.value) << k.info;
  }
}

TEST(ConceptsContext, Renderers) {
  context_own c(new_concepts_context());
  string_own out(new_d_string(16));
  render_tag_concepts_context(out.get(), c.get(), "City", "Paris", "", 0, 0, 4, 0, 0, nullptr,
                              nullptr, "Paris");
  EXPECT_STREQ(out->buf, "<City>Paris</City>");
  clear_d_string(out.get());
  // Names and values are parallel runs of zero-separated strings. An octal escape takes at most
  // three digits, so "\0002" is a zero byte followed by the character 2; a shorter "\02" would be
  // one single byte.
  const char names[] = "a\0b", values[] = "1\0002";
  render_list_entry_concepts_context(out.get(), c.get(), "R", "t", "info", 0, 1, 2, names, values,
                                     "");
  // The entry shows the info and not the text "t", followed by the name and value pairs in
  // parentheses.
  EXPECT_STREQ(out->buf, "info (a=1 b=2)");
}

TEST(ConceptsContext, StringMappingMapsEveryByteBack) {
  context_own c(new_concepts_context());
  c->string_mapping = concepts_fixture::mapping_of("NYC,New York\nLA,Los Angeles\n");
  ASSERT_NE(c->string_mapping, nullptr);
  tx_work_context* work = new_tx_work_context();
  string_own out(new_d_string(16));
  d_int* map = new_d_int(16);
  const std::string text = "from LA to NYC";
  // The result is the number of replacements, here one for "LA" and one for "NYC".
  EXPECT_EQ(apply_string_mapping_concepts_context(out.get(), map, text.c_str(), c.get(), work), 2u);
  const std::string mapped = out->buf;
  EXPECT_EQ(mapped, "from Los Angeles to New York");
  // Reference: each output byte of a replacement maps to the span's start,
  // then to the byte after the span; copied bytes map to themselves.
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 5; ++i) expected.push_back(i);
  // "LA" is bytes 5 and 6. The "L" of "Los Angeles" maps to 5 and its other ten bytes to 7, the
  // first byte after "LA".
  expected.push_back(5);
  for (int k = 1; k < 11; ++k) expected.push_back(7);
  for (int32_t i = 7; i < 11; ++i) expected.push_back(i);
  expected.push_back(11);
  for (int k = 1; k < 8; ++k) expected.push_back(14);
  expected.push_back(14);  // after the last byte: the input's length
  // The map has one entry more than the mapped text has bytes, 29 for 28, so that the entry after
  // a match's last byte can be read even at the end of the text.
  ASSERT_EQ(expected.size(), mapped.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(get_d_int(map, i), expected[i]) << i;
  // A match of "New York" (the last bytes) maps back to "NYC", inside the
  // input.
  const auto s = static_cast<uint32_t>(mapped.find("New York"));
  const auto e = static_cast<uint32_t>(mapped.size() - 1);
  // The last input byte is the entry after the match minus one: 14 - 1 = 13, which with the start
  // 11 gives three bytes. The entry of the last byte itself is already 14, one past the input.
  EXPECT_EQ(text.substr(get_d_int(map, s), get_d_int(map, e + 1) - 1 - get_d_int(map, s) + 1),
            "NYC");
  // No replacement: a copy, the map untouched.
  set_d_int(map, 0, -7);
  EXPECT_EQ(apply_string_mapping_concepts_context(out.get(), map, "nothing here", c.get(), work),
            0u);
  EXPECT_STREQ(out->buf, "nothing here");
  // Offsets are never negative, so finding -7 again shows that this entry was not written.
  EXPECT_EQ(get_d_int(map, 0), -7);
  free_d_int(map);
  free_tx_work_context(work, 0);
}

}  // namespace

// Each clear call empties its table and puts its flags back, and the next
// add works again over the kept table.
TEST(ConceptsContext, ClearCallsEmptyTheirTables) {
  context_own c(new_concepts_context());
  clear_blank_elements_concepts_context(c.get());  // before any table: nothing
  clear_recorded_elements_concepts_context(c.get());
  // Clearing does not create a table that was never needed.
  EXPECT_EQ(c->blank_elements, nullptr);
  add_text_keyed_concept_concepts_context(c.get(), "Date", 1);
  add_blank_element_concepts_context(c.get(), "br");
  add_recorded_element_concepts_context(c.get(), "title");
  // No text is run in this test, so the span counters are set by hand to give the clear call
  // something to put back to 0.
  c->recorded_span_count = 3;
  c->recorded_span_cursor = 2;
  set_overlap_concept_concepts_context(c.get(), "all");
  ASSERT_EQ(c->has_overlap_concept, 1);

  clear_text_keyed_concepts_concepts_context(c.get());
  EXPECT_EQ(count_hash_string(c->text_keyed_concepts), 0u);
  clear_blank_elements_concepts_context(c.get());
  EXPECT_EQ(c->has_blank_elements, 0);
  // The table itself outlives the clear and can still be searched; only its entries are gone.
  EXPECT_EQ(find_hash_string("br", c->blank_elements), MV_NONE);
  clear_recorded_elements_concepts_context(c.get());
  EXPECT_EQ(c->has_recorded_elements, 0);
  EXPECT_EQ(c->recorded_span_count, 0u);
  EXPECT_EQ(c->recorded_span_cursor, 0u);
  EXPECT_EQ(find_hash_string("title", c->recorded_elements), MV_NONE);
  clear_overlap_concept_concepts_context(c.get());
  EXPECT_EQ(c->has_overlap_concept, 0);
  // The string object is kept too and only emptied, so it can still be read after the clear.
  EXPECT_EQ(c->overlap_concept->length, 0u);

  add_blank_element_concepts_context(c.get(), "hr");
  // The flag was put back to 0 by the clear, so the add has to raise it again as well as store the
  // name.
  EXPECT_EQ(c->has_blank_elements, 1);
  EXPECT_NE(find_hash_string("hr", c->blank_elements), MV_NONE);
}
