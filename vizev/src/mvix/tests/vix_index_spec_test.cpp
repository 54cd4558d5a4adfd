// Index descriptions from options, the listed-prefix opener, the shared
// index information file and the simple protocol.
#include "mvix/proto/vix_index_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/proto/simple_protocol.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/proto/vix_shared_info.h"
#include "mvix/search/ranked_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "testing/recording_handler.h"

namespace {

// Frees its table when it goes out of scope, so whatever is read from the table must not point
// back into it.
struct options {
  string_pair_table* t = new_string_pair_table();
  ~options() { free_string_pair_table(t, 0); }
};

// Reads a spec from the given pairs. The option table is already freed when the caller gets the
// spec, which the caller releases with free_vix_index_spec.
vix_index_spec* spec_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  options o;
  for (const auto& [k, v] : pairs) string_pair_set(o.t, k.c_str(), v.c_str());
  return read_options_vix_index_spec(o.t, nullptr);
}

// Built on the first call and then shared by the tests. It is never deleted, so a test must leave
// it as it found it. The fixed seed gives the same random sequence on each run.
search_test::collection& small() {
  // Comes before the collection because that initializer builds its index files in this directory,
  // which has to stay for as long as the index is used.
  static mvix_test::scratch* dir = new mvix_test::scratch;
  static search_test::collection* c = [] {
    auto* col = new search_test::collection;
    std::mt19937 rng(7);
    col->docs = search_test::random_docs(rng, 30, 8);
    search_test::build(*col, *dir, "s");
    return col;
  }();
  return *c;
}

TEST(ProtoSpec, OptionTable) {
  mvix_test::scratch dir;
  // The blank line gives no entry, and only the first colon splits a line: "7:a:b" becomes number
  // 7 with text "a:b".
  const std::string conf = dir.write("vsvr.conf", "12:text\n\n7:a:b\n");
  // With both options present, -prefix decides the kind and the list is passed over.
  vix_index_spec* s = spec_of({{"-multi_prefix", "2 a b"}, {"-prefix", "p"}});
  EXPECT_EQ(s->kind, VIX_SPEC_PREFIX);
  EXPECT_EQ(s->prefix, "p");
  free_vix_index_spec(s, 0);

  s = spec_of({{"-main_aux_prefix", "2 idx idx.aux"}});
  EXPECT_EQ(s->kind, VIX_SPEC_MAIN_AUX);
  EXPECT_EQ(s->main_prefix, "idx");
  EXPECT_EQ(s->second_prefix, "idx.aux");
  free_vix_index_spec(s, 0);

  // The count rules, not the names that follow it: 3 with two names gives three slots, the last
  // one empty.
  s = spec_of({{"-multi_prefix", "3 a b"}, {"-mmap", "1"}, {"-load_ccd", "0"}});
  EXPECT_EQ(s->kind, VIX_SPEC_MULTI);
  EXPECT_EQ(s->prefix_count, 3u);
  EXPECT_EQ(s->prefixes, (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(s->mmap_level, 1);
  EXPECT_EQ(s->ccd_mapped, 0);
  free_vix_index_spec(s, 0);

  // The value is a count followed by host and port. The counts are asserted before indexing, so a
  // short list stops the test and is not read past its end.
  s = spec_of({{"-vsvr", "1 host 7001"}, {"-vsvr_conf", conf}});
  EXPECT_EQ(s->kind, VIX_SPEC_REMOTE);
  ASSERT_EQ(s->server_count, 1u);
  EXPECT_EQ(s->hosts[0], "host");
  EXPECT_EQ(s->ports[0], 7001);
  ASSERT_EQ(s->config_count, 2u);
  EXPECT_EQ(s->config_numbers, (std::vector<int32_t>{12, 7}));
  EXPECT_EQ(s->config_texts, (std::vector<std::string>{"text", "a:b"}));
  free_vix_index_spec(s, 0);

  s = spec_of({});
  EXPECT_EQ(s->kind, VIX_SPEC_NONE);
  EXPECT_EQ(s->load_postings, 1);
  free_vix_index_spec(s, 0);

  // A line without ":" after its digits: the text starts after the digits.
  const std::string bad = dir.write("bad.conf", "5text\n");
  // In place before the read whose message it has to catch.
  vizev_testing::recording_handler rec;
  s = new_vix_index_spec();
  read_server_config_vix_index_spec(s, bad.c_str());
  EXPECT_TRUE(rec.saw(MV_ERROR, "wrong format configuration for virtal server"));
  // The error is reported, yet the line still becomes an entry.
  ASSERT_EQ(s->config_count, 1u);
  EXPECT_EQ(s->config_texts[0], "text");
  free_vix_index_spec(s, 0);
}

TEST(ProtoSpec, AlphOverSalph) {
  search_test::collection& c = small();
  mvix_test::scratch dir;
  const std::string alph = dir.path("d.alph");
  ASSERT_EQ(vix_alph_save(c.index->dict, alph.c_str()), 1);
  // Both dictionary options are given, and the second names a file that does not exist. The spec
  // must take -alph, load it unmapped and still end up with a usable dictionary.
  vix_index_spec* s = spec_of({{"-alph", alph}, {"-salph", "/nonexistent.salph"}});
  EXPECT_EQ(s->dictionary_mapped, 0);
  EXPECT_EQ(s->dictionary_path, alph);
  ASSERT_NE(s->dictionary, nullptr);
  std::string w = "w3";
  // Compared with the source dictionary and not with a fixed number, so the test does not depend
  // on how words are numbered.
  EXPECT_EQ(lookup_vix_alph(s->dictionary, w.data(), 0, 0, 0, nullptr),
            lookup_vix_alph(c.index->dict, w.data(), 0, 0, 0, nullptr));
  free_vix_index_spec(s, 0);
}

TEST(ProtoSpec, OpenerOpensOnlyListedPrefixes) {
  search_test::collection& c = small();
  const std::string prefix = c.index->prefix;
  vix_index_spec* s = spec_of({{"-multi_prefix", "1 " + prefix}});
  vix* h = open_listed_index_vix(s, prefix.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(get_nb_docs_vix(h), get_nb_docs_vix(c.index.get()));
  free_vix(h, 0);
  // A longer name that starts with the listed prefix, an unlisted path and the empty name each
  // give null. The spec stays usable after the first handle was freed.
  EXPECT_EQ(open_listed_index_vix(s, (prefix + "x").c_str()), nullptr);
  EXPECT_EQ(open_listed_index_vix(s, "/etc/passwd"), nullptr);
  EXPECT_EQ(open_listed_index_vix(s, ""), nullptr);
  free_vix_index_spec(s, 0);
}

TEST(ProtoSharedInfo, SaveAndLoad) {
  search_test::collection& c = small();
  mvix_test::scratch dir;
  const std::string path = dir.path("info");
  ASSERT_EQ(save_shared_info(path.c_str(), c.index.get()), 1);
  vix_shared_info* info = load_shared_info(path.c_str());
  ASSERT_NE(info, nullptr);
  // The last word, like the last field name below, is meant to be missing, so the answer for a
  // miss must survive the round trip too.
  for (const char* word : {"w0", "w5", "w7", "nothere"}) {
    std::string a = word, b = word;
    EXPECT_EQ(lookup_vix_alph(info->dict, a.data(), 0, 0, 0, nullptr),
              lookup_vix_alph(c.index->dict, b.data(), 0, 0, 0, nullptr))
        << word;
  }
  for (const char* field : {"title", "body", "tag", "none"})
    EXPECT_EQ(text_field_id_vix(field, info->fields), text_field_id_vix(field, c.index->fields))
        << field;
  EXPECT_NE(info->tokenizer, nullptr);
  free_shared_info(info, 0);

  // A composite: the message, no file, the index untouched.
  vix* parts[1] = {load_vix_prefix(c.index->prefix.c_str(), 0)};
  // The part is loaded anew and not taken from the shared collection, so freeing the set leaves
  // that collection alone.
  vix* set = new_composite_vix(parts, 1);
  vizev_testing::recording_handler rec;
  const std::string none = dir.path("none");
  EXPECT_EQ(save_shared_info(none.c_str(), set), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "router can only build from local vix\n"));
  // A refused save must not leave even an empty file behind.
  EXPECT_EQ(std::fopen(none.c_str(), "rb"), nullptr);
  EXPECT_EQ(set->parts.size(), 1u);
  free_vix(set, 0);
  // A truncated file is refused.
  const std::string cut = dir.write("cut", mvix_test::read_all(path).substr(0, 40));
  // At most the first 40 bytes remain, and loading gives null, not a partly filled structure.
  EXPECT_EQ(load_shared_info(cut.c_str()), nullptr);
}

TEST(ProtoSimple, RequestLineAndAnswer) {
  search_test::collection& c = small();
  vix_protocol* p = new_vix_simple_protocol();
  ASSERT_NE(p, nullptr);
  // This protocol reads from files only, so the buffer reader is a null pointer that must not be
  // called.
  EXPECT_EQ(p->read_request_buffer, nullptr);
  vix_search_context* ctx = new_vix_search_context();
  mvix_test::scratch dir;
  const std::string path =
      dir.write("req",
                "\n\nFSEARCH FROM=10 TO=20 FROMDATE=0 TODATE=30000000 TYPE=\"body\",\"title\" "
                "QUERY=\"W1 w2 ^w3 w4^ w5\"\nQUERY=\"w1\"\n");
  // One stream serves three reads: the first skips the blank lines and takes the FSEARCH line, the
  // second takes the lone QUERY line, the third meets the end and returns 0.
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_EQ(p->read_request_file(ctx->request, p, nullptr, ctx, f, c.index.get()), 1);
  vix_search_query* q = ctx->request->query;
  EXPECT_EQ(q->type, VIX_QUERY_FSEARCH);
  EXPECT_EQ(q->from, 10u);
  EXPECT_EQ(q->to, 20u);
  // Five words but four terms: W1, w2, the caret group "w3 w4" and w5.
  EXPECT_EQ(q->or_count, 4u);
  ASSERT_EQ(evaluate_query_vix(ctx->result, ctx->request, c.index.get(), ctx), 1);
  // Fewer than 20 hits would leave the window of ranks 10 to 19 partly empty and make the counts
  // below meaningless.
  ASSERT_GE(ctx->result->document_count, 20u);
  std::string answer;
  ASSERT_EQ(p->write_answer(&answer, ctx->result, c.index.get(), ctx->request, p, ctx), 1);
  // Searching backwards from position 0 can match only at the very start. The number is the total
  // of hits, not the size of the window.
  EXPECT_EQ(answer.rfind("NB_DOC=" + std::to_string(ctx->result->document_count) + "\n", 0), 0u);
  // Ranks 10 to 19.
  size_t urls = 0;
  for (size_t at = answer.find("url="); at != std::string::npos; at = answer.find("url=", at + 1))
    ++urls;
  // TO is exclusive: 20 - 10 = 10 entries.
  EXPECT_EQ(urls, 10u);
  // Both searches must land on the same place, so the first entry written is rank 10, counted from
  // 0. The line end keeps a longer url with the same beginning from matching.
  EXPECT_EQ(answer.find("url=" + ctx->result->urls[10] + "\n"), answer.find("url="));
  // A line without "FSEARCH " reads but runs nothing.
  ASSERT_EQ(p->read_request_file(ctx->request, p, nullptr, ctx, f, c.index.get()), 1);
  // The read returned 1 here, so a caller has to look at the type as well before running the
  // query.
  EXPECT_EQ(ctx->request->query->type, VIX_QUERY_UNKNOWN);
  EXPECT_EQ(p->read_request_file(ctx->request, p, nullptr, ctx, f, c.index.get()), 0);
  std::fclose(f);
  free_vix_search_context(ctx, 0);
  free_vix_protocol(p, 0);
}

}  // namespace

namespace {

// The groups of the marked syntax ("&a b&" both words, "|a b|" either,
// "!a!" none, nested; "+a -b c" becomes one) find the documents whose body
// holds their words, by brute force over the collection's words.
TEST(ProtoSimple, GroupsFindTheirDocuments) {
  search_test::collection& c = small();
  const auto body_has = [&](uint32_t d, const std::string& w) {
    // The body is field 1, so a document with fewer than two fields has none and must not be
    // indexed there.
    if (c.docs[d].fields.size() < 2) return false;
    for (const auto& sentence : c.docs[d].fields[1])
      if (std::find(sentence.begin(), sentence.end(), w) != sentence.end()) return true;
    return false;
  };
  struct row {
    std::string query;
    std::function<bool(uint32_t)> holds;
  };
  const std::vector<row> rows = {
      {"&w1 w2&", [&](uint32_t d) { return body_has(d, "w1") && body_has(d, "w2"); }},
      {"|w3 w4|", [&](uint32_t d) { return body_has(d, "w3") || body_has(d, "w4"); }},
      {"&w5 |w6 w7|&",
       [&](uint32_t d) { return body_has(d, "w5") && (body_has(d, "w6") || body_has(d, "w7")); }},
      {"&w1 !w2!&", [&](uint32_t d) { return body_has(d, "w1") && !body_has(d, "w2"); }},
  };
  // One protocol and one context serve all rows, so each read and each evaluation must replace
  // what the row before left.
  vix_protocol* p = new_vix_simple_protocol();
  vix_search_context* ctx = new_vix_search_context();
  mvix_test::scratch dir;
  size_t found = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.query);
    // The window and the dates are wide because the comparison below needs every match, not one
    // page of them.
    const std::string path =
        dir.write("req", "FSEARCH FROM=0 TO=999 FROMDATE=0 TODATE=30000000 TYPE=\"body\" QUERY=\"" +
                             r.query + "\"\n");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(p->read_request_file(ctx->request, p, nullptr, ctx, f, c.index.get()), 1);
    fclose_file(f);
    // A whole group counts as one term, however many words or inner groups it holds.
    EXPECT_EQ(ctx->request->query->or_count, 1u);
    ASSERT_EQ(evaluate_query_vix(ctx->result, ctx->request, c.index.get(), ctx), 1);
    std::vector<std::string> got(ctx->result->urls.begin(),
                                 ctx->result->urls.begin() + ctx->result->document_count);
    // Hits and brute-force matches come in different orders, and only the set of documents
    // matters.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want;
    // The same d indexes the source documents and the index, which relies on both numbering them
    // alike.
    for (uint32_t d = 0; d < c.docs.size(); ++d)
      if (r.holds(d)) want.push_back(get_doc_url_vix(c.index.get(), d));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    found += want.size();
  }
  // Keeps the rows from passing merely because both sides were empty.
  EXPECT_GT(found, 10u);
  // A group with an empty or open inner text is left out.
  for (const char* bad : {"&&", "&w1 |w2&"}) {
    const std::string path =
        dir.write("req", std::string("FSEARCH FROM=0 TO=9 QUERY=\"") + bad + "\"\n");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(p->read_request_file(ctx->request, p, nullptr, ctx, f, c.index.get()), 1);
    fclose_file(f);
    EXPECT_EQ(ctx->request->query->or_count, 0u) << bad;
  }
  free_vix_search_context(ctx, 0);
  free_vix_protocol(p, 0);
}

// Puts terms and kinds into one string, such as "cat/0 | dog/0". It walks the terms, so kinds must
// be at least as long.
std::string joined(const std::vector<std::string>& terms, const std::vector<int32_t>& kinds) {
  std::string out;
  for (size_t i = 0; i < terms.size(); ++i)
    out += (i ? " | " : "") + terms[i] + "/" + std::to_string(kinds[i]);
  return out;
}

TEST(ProtoSimple, QueryConverters) {
  const struct {
    const char* text;
    // Kind 0 is a word, 1 a phrase, 2 a group. Any sign folds the query into one group: required
    // words first, then excluded ones between "!", then unsigned ones between "|". Quoted phrases
    // turn into caret phrases inside it, and the hyphen in "x-ray" is no sign.
    const char* plus_minus;
    // Here signs and quotes are ordinary characters and blanks split the text. Only a caret pair
    // keeps words together, as in "new york/1".
    const char* caret;
  } cases[] = {
      {"cat dog", "cat/0 | dog/0", "cat/0 | dog/0"},
      {"\"big cat\" dog", "big cat/1 | dog/0", "\"big/0 | cat\"/0 | dog/0"},
      {"+cat -dog bird", "&cat !dog! |bird |&/2", "+cat/0 | -dog/0 | bird/0"},
      {"+\"big cat\" -\"red dog\" x-ray", "&^big cat^ !^red dog^! |x-ray |&/2",
       "+\"big/0 | cat\"/0 | -\"red/0 | dog\"/0 | x-ray/0"},
      {"+a +b", "&a b &/2", "+a/0 | +b/0"},
      {"^new york^ city", "new/0 | york/0 | city/0", "new york/1 | city/0"},
  };
  // Never cleared between calls, so each converter must replace the old contents and not append to
  // them.
  std::vector<std::string> terms;
  std::vector<int32_t> kinds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    convert_plus_minus_query(&terms, &kinds, c.text);
    EXPECT_EQ(joined(terms, kinds), c.plus_minus);
    split_caret_query(&terms, &kinds, c.text);
    EXPECT_EQ(joined(terms, kinds), c.caret);
  }
}

}  // namespace
