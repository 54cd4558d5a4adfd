// Morphological dictionaries: built from (form, lemma:tag) pairs and code
// files, compared with a std::map of the pairs; every file version the
// compatibility date selects; damaged files; accents; German compounds;
// and a dictionary built from WordNet's exception lists and index files.
#include "mvmrph/mdic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_l143_lines.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/temp_file.h"
#include "testing/german_compounds.h"
#include "testing/mdic_pairs.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Deleter for ctx_own. Its release passes 0, the same argument with which ContextLendsAndTakesBack
// brings a context's reference count down, so a context held elsewhere would survive this call.
struct ctx_free {
  void operator()(mdic_context* c) const { free_mdic_context(c, 0); }
};
using ctx_own = std::unique_ptr<mdic_context, ctx_free>;
using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
// The same for a bare morphological table, used by the tests that compile or read a table without
// a dictionary around it.
struct md_free {
  void operator()(morpho_dic* t) const { free_morpho_dic(t, 0); }
};
using table_own = std::unique_ptr<morpho_dic, md_free>;

// Sets the compatibility date for one scope. The destructor puts back 0, not the earlier value, so
// an inner guard would end the effect of an outer one. The reset also runs when an ASSERT leaves
// the test early.
struct date_guard {
  explicit date_guard(uint32_t d) { set_compatibility_date(d); }
  ~date_guard() { set_compatibility_date(0); }
};

std::string lookup(const mdic* d, const std::string& word, uint32_t* n = nullptr) {
  ds_own out(new_d_string(16));
  const uint32_t k = lookup_word_mdic(out.get(), word.c_str(), d);
  if (n) *n = k;
  return k ? std::string(get_d_string(out.get())) : std::string("<none>");
}

// Cuts s at each sep into a set, so order and repeats are lost; callers that care about repeats
// must compare a count as well. Empty pieces are kept: "a,,b" gives "a", "" and "b".
std::set<std::string> split(const std::string& s, char sep) {
  std::set<std::string> out;
  size_t p = 0;
  for (size_t q; (q = s.find(sep, p)) != std::string::npos; p = q + 1)
    out.insert(s.substr(p, q - p));
  // The piece after the last separator has no separator of its own to trigger the loop. It is
  // added even when empty, so an empty s gives a set with one empty string.
  out.insert(s.substr(p));
  return out;
}

template <class F>
std::string bytes_written(F fn) {
  return stream_bytes::written(fn);
}

// The result belongs to the caller, which should put it into an mdic_own; it is null when the
// reader refuses the bytes.
mdic* read_bytes(const std::string& bytes) { return stream_bytes::read_back(bytes, read_mdic); }

FILE* text_stream(const std::string& s) { return stream_bytes::stream_of(s); }

// The reference: every form's set of analyses.
std::map<std::string, std::set<std::string>> reference_of(const mdic_pairs::pair_list& pairs) {
  // A pair listed twice counts once here, and a form with several lemmas or tags collects them
  // under one key.
  std::map<std::string, std::set<std::string>> ref;
  for (const auto& [f, a] : pairs) ref[f].insert(a);
  return ref;
}

// Checks every distinct form of the pairs. The texts are compared as sets, so the order of
// analyses is free, but n must equal the size of the set: "dog:N,dog:N" with a count of 2 would
// give a set of one and fail. This needs lemmas and tags without commas.
void expect_matches_reference(const mdic* d, const mdic_pairs::pair_list& pairs) {
  size_t bad = 0;
  for (const auto& [form, analyses] : reference_of(pairs)) {
    uint32_t n = 0;
    const std::string got = lookup(d, form, &n);
    if (split(got, ',') != analyses || n != analyses.size()) {
      // Only the first nine mismatches are printed, as a broken build could produce thousands; the
      // final check still reports the full number.
      if (++bad < 10) ADD_FAILURE() << form << " -> " << got;
    }
  }
  EXPECT_EQ(bad, 0u);
}

// ---- pairs, codes, lookups ----

TEST(MdicTest, PairsGiveCodesAndLookups) {
  // Number of letters to drop at the front, a bar, number to drop at the end, then the text to
  // append; a zero is left out. "ging" and "gehen" share "g", so three letters go and "ehen" is
  // added: "|3ehen:V". "gelaufen" loses "ge" in front and nothing behind: "2|:V". "bad line" has
  // no comma and gives no output line.
  FILE* pairs = text_stream("dogs,dog:N\nging,gehen:V\ngelaufen,laufen:V\nabc,xyz:X\nbad line\n");
  FILE* out = std::tmpfile();
  ASSERT_TRUE(write_codes_from_pairs(out, pairs));
  // A stream opened for update must be repositioned between writing and reading.
  std::rewind(out);
  char buf[256] = {};
  // One byte less than the buffer is read, so the zero fill leaves a terminator for the string
  // comparison.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, out) > 0, true);
  EXPECT_STREQ(buf, "dogs,|1:N\nging,|3ehen:V\ngelaufen,2|:V\nabc,|3xyz:X\n");
  std::fclose(pairs);
  std::fclose(out);

  // "houses" has two tags, which makes one entry with two analyses; "dog" is its own lemma and
  // needs no letters removed.
  const mdic_pairs::pair_list list = {
      {"dogs", "dog:N"},     {"ging", "gehen:V"},   {"gelaufen", "laufen:V"}, {"dog", "dog:N"},
      {"houses", "house:N"}, {"houses", "house:V"}, {"went", "go:V"}};
  mdic_own d(mdic_pairs::build(list));
  ASSERT_TRUE(d);
  EXPECT_EQ(lookup(d.get(), "dogs"), "dog:N");
  EXPECT_EQ(lookup(d.get(), "ging"), "gehen:V");
  EXPECT_EQ(lookup(d.get(), "gelaufen"), "laufen:V");
  expect_matches_reference(d.get(), list);
  // Unknown words give 0 and leave out untouched.
  ds_own out2(new_copy_d_string("keep"));
  EXPECT_EQ(lookup_word_mdic(out2.get(), "cats", d.get()), 0u);
  EXPECT_STREQ(get_d_string(out2.get()), "keep");
  EXPECT_TRUE(is_word_mdic("went", d.get()));
  // "wen" is a path inside the automaton, being the start of "went", but no word ends there.
  EXPECT_FALSE(is_word_mdic("wen", d.get()));
  ds_own root(new_d_string(4));
  // The return value counts both analyses of "houses", while the text holds just the one lemma
  // they share.
  EXPECT_EQ(lookup_root_mdic(root.get(), "houses", d.get()), 2u);
  EXPECT_STREQ(get_d_string(root.get()), "house");
}

TEST(MdicTest, CodeFilesCompile) {
  // Two entries are announced, then follows one line for each. In "2en:V,0:N" the leading digit of
  // each analysis goes to the removal counts and the rest stays in the code text, giving counts 2
  // and 0 and the text "en:V,:N".
  FILE* f = text_stream("2\n100\n2en:V,0:N\nx\n");
  table_own t(compile_cod(f));
  std::fclose(f);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->entry_count, 2u);
  EXPECT_EQ(t->removals[0], 2);
  EXPECT_EQ(t->removals[1], 0);
  // The length is given explicitly so that the comparison includes the NUL that ends the entry: 4
  // + 1 + 2 letters and the terminator make 8.
  EXPECT_EQ(std::string(t->codes, 8), std::string("en:V,:N\0", 8));
  EXPECT_TRUE(verify_morpho_dic(t.get()));
  // With a prefix part, the digits before the bar count letters removed in front and the text
  // after them is put there instead; the digits after the bar count letters removed at the end.
  f = text_stream("1\n10\n2ge|1t:V\n");
  table_own p(compile_cod_pref_accent(f, 1, 0));
  std::fclose(f);
  EXPECT_EQ(p->prefix_removals[0], 2);
  EXPECT_STREQ(p->prefixes, "ge");
  EXPECT_EQ(p->removals[0], 1);
  EXPECT_STREQ(p->codes, "t:V");
  // Fewer lines than announced: a warning and empty entries.
  vizev_testing::recording_handler rec;
  // The header promises three entries and one line follows, so the count in the table must shrink
  // to what was read for the table to verify.
  f = text_stream("3\n10\na\n");
  table_own s(compile_cod(f));
  std::fclose(f);
  ASSERT_TRUE(s);
  EXPECT_TRUE(
      rec.saw(MV_WARNING, "The input file has fewer lines than is specified in its header\n"));
  // The entries read; lookups of the missing ones answer "unknown".
  EXPECT_EQ(s->entry_count, 1u);
  EXPECT_TRUE(verify_morpho_dic(s.get()));
}

// A plain dictionary from a code file: word i has entry i.
mdic* plain_dictionary(const std::vector<std::string>& words,
                       const std::vector<std::string>& codes) {
  // The number of entries in the header comes from the codes, not the words, so a caller must pass
  // at least as many codes as words for each word to have an entry.
  std::string cod = std::to_string(codes.size()) + "\n100\n";
  for (const auto& c : codes) cod += c + "\n";
  FILE* f = text_stream(cod);
  AT_L13* aut = init_at_l13(100);
  // The first state added is state 0, from which all the paths below start; it has to exist before
  // the first path.
  add_state_atl13(aut);
  // Values on the paths start at 1 while entries in the code file start at 0, so the first word,
  // with value 1, gets the first code line.
  for (size_t i = 0; i < words.size(); ++i)
    add_path_tree_atl13(aut, 0, words[i].c_str(), static_cast<uint32_t>(i + 1));
  // The stream stays this helper's to close, and aut is not used again once it has been handed
  // over.
  mdic* d = build_mdic(aut, f, nullptr);
  std::fclose(f);
  return d;
}

TEST(MdicTest, EntriesWithEmptyCodesAndLemmaLists) {
  // Four edge cases. The code of x ends in a separator: the empty second analysis is not counted,
  // though the comma stays in the text. y has an empty line, w mixes removals of 0 and 1 letters,
  // and z has a removal count with no text after it.
  mdic_own d(plain_dictionary({"x", "y", "w", "z"}, {"a,", "", "0a:N,1b:V,0b:N", "1"}));
  uint32_t n = 0;
  EXPECT_EQ(lookup(d.get(), "x", &n), "xa,");
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(lookup(d.get(), "y", &n), "<none>");
  ds_own out(new_d_string(4)), scratch(new_d_string(4));
  // w -> wa:N, b:V, wb:N
  EXPECT_EQ(lookup_lemmas_mdic(out.get(), "w", d.get(), '|', scratch.get()), 3u);
  // Each lemma is followed by the separator, the last one too, unlike the comma lists of the word
  // lookup.
  EXPECT_STREQ(get_d_string(out.get()), "wa|b|wb|");
  // The count is that of the analyses, 3, although N is written once. The lemma lookup differs: in
  // LemmaListsKeepFirstOrder three analyses with two distinct lemmas return 2.
  EXPECT_EQ(lookup_tags_mdic(out.get(), "w", d.get(), '|', scratch.get()), 3u);
  EXPECT_STREQ(get_d_string(out.get()), "N|V|");
  ctx_own ctx(new_mdic_context());
  // Word and tag are passed as one string with a colon between them. Of wa:N, b:V and wb:N two
  // carry the tag N. A query without a colon, as below, names no tag and finds nothing.
  EXPECT_EQ(lookup_lemmas_with_tag_mdic(out.get(), "w:N", d.get(), ctx.get()), 2u);
  EXPECT_STREQ(get_d_string(out.get()), "wa,wb");
  EXPECT_EQ(lookup_lemmas_with_tag_mdic(out.get(), "w", d.get(), ctx.get()), 0u);
  // A removal count longer than the word.
  vizev_testing::recording_handler rec;
  // The only code of z is empty: no analysis, as for an unknown word.
  EXPECT_EQ(lookup(d.get(), "z"), "<none>");
  // Five letters cannot be taken from "ab", so the analysis is dropped with an error and the word
  // counts as unknown.
  mdic_own d2(plain_dictionary({"ab"}, {"5x"}));
  EXPECT_EQ(lookup(d2.get(), "ab", &n), "<none>");
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "The word \"ab\" is shorter than the number of letters to remove (5)\n"));
}

// The buffer version must be all or nothing: either the whole list with its terminator fits, or
// the call returns 0 and the caller's bytes stay as they were.
TEST(MdicTest, LookupIntoABufferFitsOrGivesNothing) {
  // x -> "xa:N,b:V" (8 bytes and the NUL).
  mdic_own d(plain_dictionary({"x"}, {"0a:N,1b:V"}));
  ASSERT_EQ(lookup(d.get(), "x"), "xa:N,b:V");
  struct row {
    size_t size;
    uint32_t expect;
    const char* text;  // the buffer afterwards
  };
  // "xa:N" has 4 letters, the comma 1 and "b:V" 3, so size 8 would hold the text without its NUL
  // and must fail, while 9 is the smallest size that works.
  for (const row& r : {row{1, 0, "####"}, row{2, 0, "####"}, row{8, 0, "####"},
                       row{9, 2, "xa:N,b:V"}, row{32, 2, "xa:N,b:V"}}) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // The fill leaves no terminator, so one is set at index 4. An untouched buffer then reads
    // "####", and a partial write such as "xa:N" would show in the comparison. A full result
    // overwrites this NUL with its own comma.
    buffer[4] = 0;
    EXPECT_EQ(lookup_word_str_mdic(buffer, r.size, "x", d.get()), r.expect) << r.size;
    EXPECT_STREQ(buffer, r.text) << r.size;
  }
  // The text also has to survive the failed lookup in d2 further down, which uses the same buffer.
  char buffer[32] = "keep";
  EXPECT_EQ(lookup_word_str_mdic(buffer, sizeof buffer, "unknown", d.get()), 0u);
  EXPECT_STREQ(buffer, "keep");
  // A removal count longer than the word.
  vizev_testing::recording_handler rec;
  mdic_own d2(plain_dictionary({"ab"}, {"5x"}));
  EXPECT_EQ(lookup_word_str_mdic(buffer, sizeof buffer, "ab", d2.get()), 0u);
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "The word \"ab\" is shorter than the number of letters to remove (5)\n"));
}

TEST(MdicTest, LemmasWithTagSplitAndNormalisedLookups) {
  mdic_own d(plain_dictionary({"w", "dogs"}, {"0a:N,1b:V,0b:N", "1:N"}));
  ctx_own ctx(new_mdic_context());
  ds_own out(new_d_string(4));
  // This variant puts a NUL between the lemmas where the other puts a comma. The length, 5, has no
  // final NUL in it, and comparing by length is needed because a C string comparison would stop
  // after "wa".
  EXPECT_EQ(lookup_lemmas_with_tag_split_mdic(out.get(), "w:N", d.get(), ctx.get()), 2u);
  EXPECT_EQ(std::string(get_d_string(out.get()), length_d_string(out.get())),
            std::string("wa\0wb", 5));
  EXPECT_EQ(lookup_lemmas_with_tag_split_mdic(out.get(), "w", d.get(), ctx.get()), 0u);
  // Without a normaliser the normalised lookup is the plain one.
  EXPECT_EQ(lookup_word_normalised_mdic(out.get(), "Dogs", d.get(), ctx.get()), 0u);
  EXPECT_EQ(lookup_word_normalised_mdic(out.get(), "dogs", d.get(), ctx.get()), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "dog:N");
  // A normaliser that lower-cases "Dogs": the rewritten word is found;
  // a word it does not accept stays unknown.
  TR_L143* t = new_tr_l143(16);
  // One rule, with the written form before the colon and the rewritten form after it; the loader
  // must report success before the transducer is wrapped.
  FILE* lines = text_stream("Dogs:dogs\n");
  ASSERT_EQ(lst_tr_l143_buff(t, lines, ':', '_', nullptr, FSO_NONE), 1);
  std::fclose(lines);
  // The normaliser is attached to the finished dictionary, so the same d gives different answers
  // for "Dogs" before and after this line.
  d->normaliser = tr_l143_fso_wrap(t);
  // Lookups that fail leave the string alone, so without this the "dog:N" of the earlier lookup
  // could satisfy the check below.
  clear_d_string(out.get());
  EXPECT_EQ(lookup_word_normalised_mdic(out.get(), "Dogs", d.get(), ctx.get()), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "dog:N");
  EXPECT_EQ(lookup_word_normalised_mdic(out.get(), "Cats", d.get(), ctx.get()), 0u);
}

TEST(MdicTest, LemmaListsKeepFirstOrder) {
  // An analysis without leading digits removes no letters, the same as one that starts with 0.
  mdic_own d(plain_dictionary({"a"}, {":N,:V,0b:N"}));
  ds_own out(new_d_string(4)), scratch(new_d_string(4));
  // Analyses a:N, a:V, ab:N: lemmas a and ab.
  EXPECT_EQ(lookup_lemmas_mdic(out.get(), "a", d.get(), '|', scratch.get()), 2u);
  EXPECT_STREQ(get_d_string(out.get()), "a|ab|");
}

// ---- file versions ----

TEST(MdicTest, EveryVersionTheDateSelectsReadsBackIdentically) {
  std::vector<std::string> words, codes;
  // The fixed seed makes the words and codes the same on every run.
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    std::string w;
    // The limit is drawn again on each pass, so short words are more frequent; the length is still
    // at least 3 and at most 10.
    for (int j = 0; j < 3 + static_cast<int>(rng() % 8); ++j)
      w.push_back(static_cast<char>('a' + rng() % 26));
    words.push_back(w);
    // At most two letters are removed and words have at least three, so no analysis here runs into
    // the error for words that are too short.
    codes.push_back(std::to_string(rng() % 3) + "x:N," + std::to_string(rng() % 2) + "y:V");
  }
  mdic_own d(plain_dictionary(words, codes));
  // Set so that the loop can check that the flag survives in every version, not just the words.
  d->compounds = 1;
  // The second and third rows are one day apart and fix the point where version 7 gives way to 8.
  // Date 0, which means no date set, selects 8 as well, not the highest version in the list.
  const struct {
    uint32_t date, version, table;
  } rows[] = {{0, 8, 3},        {20030312, 7, 2},  {20030313, 8, 3},
              {20050126, 9, 3}, {20051012, 10, 3}, {20090514, 11, 3}};
  for (const auto& row : rows) {
    std::string bytes;
    {
      // The guard covers the writing only. The reading below runs with the date back at 0 and must
      // go by the version stored in the file.
      date_guard g(row.date);
      EXPECT_EQ(mdic_write_version(d.get()), row.version);
      bytes = bytes_written([&](FILE* f) { EXPECT_TRUE(write_mdic(f, d.get())); });
    }
    // The type word takes the first four bytes, so the version starts at offset 4.
    EXPECT_EQ(load_u32(bytes.data() + 4), row.version);
    mdic_own back(read_bytes(bytes));
    ASSERT_TRUE(back) << row.date;
    EXPECT_EQ(back->compounds, 1u);
    EXPECT_EQ(back->morpho->has_prefixes, 0u);
    // The expected text comes from d itself rather than from codes, so a word drawn twice by the
    // generator does no harm.
    for (const auto& w : words) EXPECT_EQ(lookup(back.get(), w), lookup(d.get(), w)) << w;
    EXPECT_EQ(lookup(back.get(), "qqqqqqqqqq"), "<none>");
  }
  // Versions 2 and 3: no map, and the default map.
  const std::string v8 = bytes_written([&](FILE* f) { write_mdic(f, d.get()); });
  // The older layouts are put together by hand from the parts of d: type and version, then the
  // automaton, then the table. Version 2 has nothing between the header and the automaton.
  std::string v2 = bytes_written([&](FILE* f) {
    write_two_u32(f, MDIC_TYPE, 2);
    d->fso->write(d->fso, f);
    write_morpho_dic(f, d->morpho);
  });
  mdic_own b2(read_bytes(v2));
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->char_map, nullptr);
  EXPECT_EQ(lookup(b2.get(), words[7]), lookup(d.get(), words[7]));
  std::string v3 = bytes_written([&](FILE* f) {
    write_two_u32(f, MDIC_TYPE, 3);
    // Version 3 has two more words before the automaton. With these values the dictionary comes
    // back with a map that turns capitals into small letters.
    write_two_u32(f, 0, 1);
    d->fso->write(d->fso, f);
    write_morpho_dic(f, d->morpho);
  });
  mdic_own b3(read_bytes(v3));
  ASSERT_TRUE(b3);
  EXPECT_EQ(b3->char_map['Q'], 'q');
  // Prefix codes and an accent map survive version 8.
  mdic_own p(mdic_pairs::build({{"gelaufen", "laufen:V"}, {"dogs", "dog:N"}}));
  // All other bytes must be zero, as zero stands for a letter without an accentless form.
  p->accent_map = static_cast<uint8_t*>(mem_calloc(256));
  p->accent_map[0xE9] = 'e';
  const std::string pv = bytes_written([&](FILE* f) { write_mdic(f, p.get()); });
  mdic_own pb(read_bytes(pv));
  ASSERT_TRUE(pb);
  ASSERT_TRUE(pb->accent_map);
  EXPECT_EQ(pb->accent_map[0xE9], 'e');
  EXPECT_EQ(lookup(pb.get(), "gelaufen"), "laufen:V");
}

TEST(MdicTest, ReadersRefuseDamagedFiles) {
  mdic_own d(mdic_pairs::build({{"dogs", "dog:N"}, {"ging", "gehen:V"}, {"went", "go:V"}}));
  const std::string bytes = bytes_written([&](FILE* f) { write_mdic(f, d.get()); });
  vizev_testing::recording_handler rec;
  // Every proper prefix of the file is tried, from no bytes to all but the last. None may be
  // accepted, so even the final byte of the file is needed.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_FALSE(mdic_own(read_bytes(bytes.substr(0, cut)))) << cut;
  std::string bad = bytes;
  // This is the low byte of the version word; 12 is one above the highest version in the test of
  // dates.
  bad[4] = 12;
  EXPECT_FALSE(mdic_own(read_bytes(bad)));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (12)\n"));
  // Flipped bytes: a dictionary or a refusal; lookups on what is accepted end.
  for (size_t i = 8; i < bytes.size(); ++i) {
    std::string flip = bytes;
    flip[i] = static_cast<char>(flip[i] ^ 0x21);
    mdic_own back(read_bytes(flip));
    // The result is not compared, since damaged contents may still form a valid dictionary with
    // other answers; what counts is that the lookup returns.
    if (back) lookup(back.get(), "ging");
  }
  // Drops the messages of the damaged files, so the check below sees what load_mdic reports.
  rec.clear();
  EXPECT_FALSE(mdic_own(load_mdic("/nonexistent/dir/x.mdic")));
  EXPECT_TRUE(rec.saw(MV_ERROR, "/nonexistent/dir/x.mdic: cannot open file\n"));
}

// A version-3 morphological table of one entry, word by word: the codes,
// the removal counts, the prefix texts and counts (when `prefix_removals`
// is given) and the separator.
std::string morpho_table_bytes(const std::string& codes, const std::string& removals,
                               const std::string* prefixes, const std::string* prefix_removals,
                               uint32_t separator) {
  std::string out;
  auto word = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  // A block is its length followed by its bytes. The length comes from the string's size, so NULs
  // inside the text or the counts are kept.
  auto block = [&](const std::string& b) {
    word(static_cast<uint32_t>(b.size()));
    out += b;
  };
  word(MORPHO_DIC_TYPE);
  word(3);
  word(1);  // entries
  word(0);  // code offset
  block(codes);
  word(0);  // removal offset
  block(removals);
  // This word tells the reader whether the prefix sections follow; leaving them out without
  // writing 0 here would shift everything after them.
  word(prefix_removals != nullptr ? 1 : 0);
  if (prefix_removals != nullptr) {
    word(0);
    block(*prefixes);
    word(0);
    block(*prefix_removals);
  }
  word(0);  // no accents
  word(separator);
  return out;
}

// The reader checks each entry's removal and prefix counts against its
// analyses and refuses a NUL separator (the lookups would step past the
// entry's text); tables that fail are refused as invalid, good ones read.
TEST(MdicTest, MorphologicalTableCountsAndSeparatorAreChecked) {
  // Two analyses, hence two counts in two_removals. The lengths are spelled out because these
  // strings contain NULs that a plain literal would stop at.
  const std::string two_codes("en:V,:N\0", 8);
  const std::string two_removals("\x02\x00", 2);
  const std::string one_removal("\x02", 1);
  // The comma separates "ge" from an empty second prefix, so this text serves two analyses;
  // one_prefix lacks the comma and serves just one.
  const std::string two_prefixes("ge,\0", 4);
  const std::string one_prefix("ge\0", 3);
  // The same two analyses as above, with the separator replaced by NUL, so the end of the first
  // analysis looks like the end of the entry.
  const std::string nul_codes("en:V\0:N\0", 8);
  struct row {
    const char* what;
    std::string bytes;
    bool accepted;
  };
  const row rows[] = {
      {"good", morpho_table_bytes(two_codes, two_removals, nullptr, nullptr, ','), true},
      {"good with prefixes",
       morpho_table_bytes(two_codes, two_removals, &two_prefixes, &two_removals, ','), true},
      {"fewer removals than analyses",
       morpho_table_bytes(two_codes, one_removal, nullptr, nullptr, ','), false},
      {"fewer prefix counts than analyses",
       morpho_table_bytes(two_codes, two_removals, &two_prefixes, &one_removal, ','), false},
      {"fewer prefixes than analyses",
       morpho_table_bytes(two_codes, two_removals, &one_prefix, &two_removals, ','), false},
      {"NUL separator", morpho_table_bytes(nul_codes, two_removals, nullptr, nullptr, 0), false},
  };
  for (const row& r : rows) {
    // A handler for each row, so the message of one refused table cannot make a later row pass.
    vizev_testing::recording_handler rec;
    table_own t(stream_bytes::read_back(r.bytes, read_morpho_dic));
    EXPECT_EQ(t != nullptr, r.accepted) << r.what;
    if (!r.accepted) {
      EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid morphological table.\n")) << r.what;
    }
  }
}

// The table's header: versions 2 and 3 read, any other refused with its
// number; the type word is not compared; a header cut short is invalid.
TEST(MdicTest, MorphologicalTableHeaderVersions) {
  const std::string good = morpho_table_bytes(std::string("en:V,:N\0", 8),
                                              std::string("\x02\x00", 2), nullptr, nullptr, ',');
  // Overwrites one word in a copy of the good table: offset 0 is the type, offset 4 the version.
  // Everything else stays valid, so a refusal can come only from that word.
  auto with_word = [&](size_t at, uint32_t w) {
    std::string b = good;
    std::memcpy(&b[at], &w, 4);
    return b;
  };
  const struct {
    const char* what;
    std::string bytes;
    const char* message;  // null: accepted
  } rows[] = {
      {"version 3", good, nullptr},
      {"another type word", with_word(0, 7), nullptr},
      {"version 1", with_word(4, 1), "Unknown version (1)\n"},
      {"version 4", with_word(4, 4), "Unknown version (4)\n"},
      {"version 4294967295", with_word(4, 0xffffffffu), "Unknown version (4294967295)\n"},
      {"cut in the version word", good.substr(0, 6), "Invalid morphological table.\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    vizev_testing::recording_handler rec;
    table_own t(stream_bytes::read_back(r.bytes, read_morpho_dic));
    EXPECT_EQ(t != nullptr, r.message == nullptr);
    if (r.message == nullptr) {
      EXPECT_EQ(rec.count(), 0u);
    } else {
      // A refusal must give exactly one message. Asserting this first also makes sure that there
      // is a last message to print if the text differs.
      ASSERT_EQ(rec.count(), 1u);
      EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << rec.last().message;
    }
  }
}

TEST(MdicTest, HeldDictionaryOutlivesOneRelease) {
  // A plain pointer, as the test releases twice itself and an owning one would add a third
  // release.
  mdic* d = mdic_pairs::build({{"dogs", "dog:N"}});
  // With a count of 2 the first release only lowers it, and the lookup must still work; the second
  // release ends the dictionary.
  d->refcount = 2;
  free_mdic(d, 0);
  EXPECT_EQ(lookup(d, "dogs"), "dog:N");
  free_mdic(d, 0);
}

// ---- accents ----

TEST(MdicTest, AccentCodesRoundTrip) {
  uint8_t table[256] = {};
  table[0xE9] = 'e';  // e acute (Latin-1)
  table[0xE8] = 'e';  // e grave
  table[0xE4] = 'a';  // a umlaut
  std::string elegant = "elegant";
  // The number is how many letters to skip that could have carried an accent. "1" passes over the
  // first e of "elegant" and the second one is replaced. The text keeps its length, so the change
  // is made in place.
  apply_accent_codes(elegant.data(), "1\xE9", table);
  EXPECT_EQ(elegant, "el\xE9gant");
  ds_own stripped(new_d_string(8)), codes(new_d_string(8));
  // The samples have accents at the start, at the end, after several plain letters and not at all.
  // One literal is split because a hex escape would take the following "a" as another digit.
  for (const char* text : {"\xE9l\xE8ve", "caf\xE9", "plain",
                           "\xE4"
                           "a\xE4",
                           "eee\xE9"}) {
    remove_accents_with_codes(stripped.get(), codes.get(), text, table);
    std::string back = get_d_string(stripped.get());
    // Nothing that is left may have an entry in the table. The cast is needed because a plain char
    // may be negative for codes above 127 and would index before the array.
    for (char c : back) EXPECT_EQ(table[static_cast<uint8_t>(c)], 0);
    apply_accent_codes(back.data(), get_d_string(codes.get()), table);
    EXPECT_EQ(back, text);
  }
  FILE* pairs = text_stream("\xE9l\xE8ve,\xE9l\xE8ve:N\ncaf\xE9,cafe:N\nplain,plain:N\n");
  FILE* out = std::tmpfile();
  write_accentless_pairs(out, pairs, table);
  std::rewind(out);
  char buf[256] = {};
  EXPECT_GT(std::fread(buf, 1, sizeof buf - 1, out), 0u);
  // The form loses its accents, and what is needed to restore the lemma follows it after "!". The
  // lemma "cafe" has none, so nothing is added there. The pair for "plain" does not change and is
  // not written.
  EXPECT_STREQ(buf, "eleve,eleve!\xE9\xE8:N\ncafe,cafe:N\n");
  std::fclose(pairs);
  std::fclose(out);
}

TEST(MdicTest, AccentAndConfigFiles) {
  // mkstemp writes the final name over the X letters, so the name must lie in a buffer that can be
  // changed and that outlives every use of it.
  std::string name_buf = std::string(temp_base_dir()) + "/mdic_testXXXXXX";
  char* name = name_buf.data();
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The stream takes over the descriptor, so closing the stream closes both.
  FILE* f = fdopen(fd, "wb");
  // One file serves both loaders. The accent loader takes the two-letter line as an entry and
  // makes none from the single "x"; the other loader looks at the keyword.
  std::fputs(
      "\xE9"
      "e\nx\nEXPAND_GCOMPOUNDS\n",
      f);
  std::fclose(f);
  uint8_t* tab = load_conf_remove_accent_tab(name);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab[0xE9], 'e');
  EXPECT_EQ(tab['x'], 0);
  mem_free(tab);
  mdic_config* c = load_config_mdic_context(name);
  EXPECT_EQ(c->expand_gcompounds, 1u);
  free_mdic_config(c, 0);
  mdic_config* none = load_config_mdic_context(nullptr);
  // Without a file name there is still a configuration to free, and expansion is on in it.
  EXPECT_EQ(none->expand_gcompounds, 1u);
  free_mdic_config(none, 0);
  std::remove(name);
}

// ---- work context ----

TEST(MdicTest, ContextLendsAndTakesBack) {
  ctx_own c(new_mdic_context());
  d_string* a = get_string_mdic_context(c.get());
  d_string* b = get_string_mdic_context(c.get());
  EXPECT_NE(a, b);
  copy_d_string(a, "text");
  put_string_mdic_context(c.get(), a);
  // The string that was put back is lent again before a new one is made, and it comes back empty.
  EXPECT_EQ(get_string_mdic_context(c.get()), a);
  EXPECT_EQ(length_d_string(a), 0u);
  d_int* i = get_int_mdic_context(c.get());
  set_d_int(i, 0, 42);
  put_int_mdic_context(c.get(), i);
  // Integer arrays come back with their contents, unlike strings: a borrower must not expect
  // zeros.
  EXPECT_EQ(get_d_int(get_int_mdic_context(c.get()), 0), 42);
  *refcount_mdic_context(c.get()) = 2;
  // Two calls bring the count from 2 to 1, so only one of them counts as a release. The one hold
  // left is for the owner c at the end of the test.
  free_mdic_context(c.get(), 7);
  free_mdic_context(c.get(), 0);
  EXPECT_EQ(*refcount_mdic_context(c.get()), 1u);
}

TEST(MdicTest, ContextLendsSetsAutomataBuildersAndHashAlphabets) {
  ctx_own c(new_mdic_context());
  ASSERT_TRUE(c);
  // Integer sets come back cleared.
  hash_lset* s = get_lset_mdic_context(c.get());
  ASSERT_NE(s, nullptr);
  const uint32_t seq[] = {1, 2, MV_END};
  // This call adds the sequence and gives it number 0, whereas lookup_hash_lset below only asks
  // and must not find it after the set has been returned.
  EXPECT_EQ(find_hash_lset(s, seq), 0u);
  // s is still on loan here, so a second request has to produce a different set.
  EXPECT_NE(get_lset_mdic_context(c.get()), s);
  put_lset_mdic_context(c.get(), s);
  EXPECT_EQ(get_lset_mdic_context(c.get()), s);
  EXPECT_EQ(lookup_hash_lset(s, seq), MV_NONE);
  // An alphabet with two symbols.
  hash_string* table = new_hash_string(16, 0);
  enable_reverse_hash_string(table);
  alph_o* a = new_alph_o_of_hash_string(table);
  ASSERT_NE(a, nullptr);
  ++a->refcount;  // the test's own hold, past the pools' releases
  a->find_or_add(a, "x");
  a->find_or_add(a, "y");
  // Automata: reused for the same alphabets, emptied when returned.
  alph_o* bands[1] = {a};
  FSOBJECT* f = get_fso_mdic_context(c.get(), 1, bands);
  ASSERT_NE(f, nullptr);
  // Gives the automaton a state, so that the count of 0 after its return shows that it was
  // emptied.
  f->addState(f);
  EXPECT_NE(get_fso_mdic_context(c.get(), 1, bands), f);
  put_fso_mdic_context(c.get(), f);
  EXPECT_EQ(get_fso_mdic_context(c.get(), 1, bands), f);
  EXPECT_EQ(f->nb_states, 0u);
  // Builders: reused for the same alphabet.
  AT_LT44* b = get_builder_mdic_context(c.get(), a);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(get_builder_mdic_context(c.get(), a), b);
  put_builder_mdic_context(c.get(), b);
  EXPECT_EQ(get_builder_mdic_context(c.get(), a), b);
  // Hash alphabets: two loans build two copies; after a put the first one
  // comes back without the symbols added during its loan.
  alph_o* h1 = get_hash_alph_mdic_context(c.get(), a);
  ASSERT_NE(h1, nullptr);
  // The copy keeps the numbering of a: x is 0 and y is 1, so a new symbol becomes 2.
  EXPECT_EQ(h1->find(h1, "y"), 1u);
  EXPECT_EQ(h1->find_or_add(h1, "z"), 2u);
  alph_o* h2 = get_hash_alph_mdic_context(c.get(), a);
  EXPECT_NE(h2, h1);
  put_hash_alph_mdic_context(c.get(), h1);
  put_hash_alph_mdic_context(c.get(), a);  // not lent: ignored
  EXPECT_EQ(get_hash_alph_mdic_context(c.get(), a), h1);
  // Symbols added during a loan are dropped, or numbers from one use would leak into the next.
  EXPECT_EQ(h1->find(h1, "z"), MV_NONE);
  // The context goes first, because the automata and builders in its pools were made over a; the
  // test's own hold keeps a valid until the next line.
  c.reset();
  release_alph_o(a, 0);
}

// ---- German compounds ----

using german_compounds::german_dictionary;
using german_compounds::kNouns;
using german_compounds::walk;

// The string holds n texts one after another, each with its own NUL. n must not exceed the number
// of texts in s, as nothing here checks for the end.
std::vector<std::string> strings_of(const d_string* s, uint32_t n) {
  std::vector<std::string> out;
  const char* p = get_d_string(s);
  for (uint32_t i = 0; i < n; ++i) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  return out;
}

TEST(MdicGermanicTest, SplitsCompoundsOfKnownNouns) {
  mdic_own d(german_dictionary());
  ctx_own ctx(new_mdic_context());
  ds_own parts(new_d_string(8)), analyses(new_d_string(8));
  // Every two- and three-noun compound splits into its nouns, the later
  // parts analysed from the tail dictionary.
  for (size_t i = 0; i < kNouns.size(); ++i) {
    // Every noun comes first, but only each fifth one second, which keeps the number of pairs
    // down.
    for (size_t j = 0; j < kNouns.size(); j += 5) {
      const std::string w = kNouns[i] + kNouns[j];
      const uint32_t n =
          analyse_compound_mdic(parts.get(), analyses.get(), w.c_str(), d.get(), ctx.get(), 0);
      // A compound that is itself a dictionary word is returned as one part, so the checks on
      // splitting do not apply to it.
      if (is_word_mdic(w.c_str(), d.get())) continue;
      // A split may use other nouns when the letters allow it (e.g. "bus"+"tag"
      // against "bust"...): every part is a noun and they spell the word.
      ASSERT_GE(n, 2u) << w;
      const auto ps = strings_of(parts.get(), n);
      std::string joined;
      for (const auto& p : ps) joined += p;
      EXPECT_EQ(joined, w);
      const auto as = strings_of(analyses.get(), n);
      // The first part has its noun analysis alone. The last part also gets the verb from the tail
      // dictionary: for "haustuer" these are "haus:N" and "tuer:N,tueren:V".
      EXPECT_EQ(as[0], ps[0] + ":N") << w;
      EXPECT_EQ(as[n - 1], ps[n - 1] + ":N," + ps[n - 1] + "en:V") << w;
    }
  }
  const uint32_t n3 =
      analyse_compound_mdic(parts.get(), analyses.get(), "sonnenschein", d.get(), ctx.get(), 0);
  EXPECT_EQ(n3, 0u);  // no "n" linking element in this dictionary
  // Capitals are folded and the hyphen acts as a boundary that appears in neither part.
  const uint32_t n4 =
      analyse_compound_mdic(parts.get(), analyses.get(), "Kinder-Garten", d.get(), ctx.get(), 0);
  ASSERT_EQ(n4, 2u);
  EXPECT_EQ(strings_of(parts.get(), 2), (std::vector<std::string>{"kinder", "garten"}));
  // A dictionary word is one part, analysed without the tail.
  ASSERT_EQ(analyse_compound_mdic(parts.get(), analyses.get(), "Haus", d.get(), ctx.get(), 0), 1u);
  EXPECT_EQ(strings_of(analyses.get(), 1)[0], "haus:N");
  // Compound lookup.
  ds_own out(new_d_string(8));
  // The count is that of the analyses, not of the parts. The leading part is put before each
  // analysis of the last one: "tueren:V" becomes "haustueren:V".
  EXPECT_EQ(lookup_word_compound_mdic(out.get(), "haustuer", d.get(), ctx.get()), 2u);
  EXPECT_STREQ(get_d_string(out.get()), "haustuer:N,haustueren:V");
  EXPECT_EQ(lookup_word_compound_mdic(out.get(), "haus", d.get(), ctx.get()), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "haus:N");
}

TEST(MdicGermanicTest, SplitTableAndClassifiers) {
  mdic_own d(german_dictionary());
  ctx_own ctx(new_mdic_context());
  ds_own parts(new_d_string(8)), analyses(new_d_string(8));
  // A split classifier cuts parts further at ":".
  std::string name_buf = std::string(temp_base_dir()) + "/mdic_splitXXXXXX";
  char* name = name_buf.data();
  const int fd = mkstemp(name);
  FILE* f = fdopen(fd, "wb");
  // Each line gives a part and the same letters with colons at the places to cut.
  std::fputs("bahnhof,bahn:hof\nstadt,st:a:dt\n", f);
  std::fclose(f);
  set_verbose_build(0);
  d->split_classifier = new_string_classifier(name, ',', 0);
  // Assigning the pointer does not raise the count, so the dictionary's hold is added by hand.
  ++d->split_classifier->refcount;
  std::remove(name);
  const uint32_t n =
      analyse_compound_mdic(parts.get(), analyses.get(), "bahnhofstadt", d.get(), ctx.get(), 1);
  // bahnhof is not a word: the search splits bahn|hof|stadt, stadt -> 3 pieces.
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(strings_of(parts.get(), n), (std::vector<std::string>{"bahn", "hof", "st", "a", "dt"}));
  const auto as = strings_of(analyses.get(), n);
  EXPECT_EQ(as[2], "st:PREFIX");
  EXPECT_EQ(as[4], "dt:SUFFIX");
  // Without the flag the classifier is not asked.
  EXPECT_EQ(
      analyse_compound_mdic(parts.get(), analyses.get(), "bahnhofstadt", d.get(), ctx.get(), 0),
      3u);
}

TEST(MdicGermanicTest, SplitTableCutsParts) {
  mdic_own d(german_dictionary());
  ctx_own ctx(new_mdic_context());
  ds_own parts(new_d_string(8)), analyses(new_d_string(8));
  // kinder -> 5: a piece of 5 - 1 letters and the rest; garten -> 1: no
  // cut before the first letter, the part stays whole.
  AT_L13* aut = init_at_l13(100);
  add_state_atl13(aut);
  add_path_tree_atl13(aut, 0, "kinder", 5);
  add_path_tree_atl13(aut, 0, "garten", 1);
  std::unique_ptr<d_int, free_fn<free_d_int>> bases(new_d_int(16));
  d->split_table = at_l13_to_at_dir_13(aut, bases.get(), 0);
  // The conversion leaves the automaton with the caller, so it is released here.
  free_at_l13(aut, 0);
  ASSERT_TRUE(d->split_table);
  ++d->split_table->refcount;
  ASSERT_EQ(lookup_at_dir_13("kinder", d->split_table), 5u);
  const uint32_t n =
      analyse_compound_mdic(parts.get(), analyses.get(), "kindergarten", d.get(), ctx.get(), 1);
  // The value 5 for "kinder" gives a first piece of 4 letters, "kind", and leaves "er"; "garten"
  // with 1 would have a first piece of no letters.
  EXPECT_EQ(strings_of(parts.get(), n), (std::vector<std::string>{"kind", "er", "garten"}));
  // Without the flag the table is not asked.
  EXPECT_EQ(
      analyse_compound_mdic(parts.get(), analyses.get(), "kindergarten", d.get(), ctx.get(), 0),
      2u);
}

TEST(MdicGermanicTest, WordsOnlyRootsAndOlderVariants) {
  mdic_own d(german_dictionary());
  ctx_own ctx(new_mdic_context());
  ds_own parts(new_d_string(8)), analyses(new_d_string(8)), out(new_d_string(8));
  // Words only: the first lemma of each part, joined by "#".
  ASSERT_EQ(
      analyse_compound_words_mdic(parts.get(), analyses.get(), "Haustuer", d.get(), ctx.get(), 0),
      2u);
  EXPECT_EQ(strings_of(parts.get(), 2), (std::vector<std::string>{"haus", "tuer"}));
  EXPECT_STREQ(get_d_string(analyses.get()), "haus#tuer");
  EXPECT_EQ(analyse_compound_words_ex_mdic(parts.get(), analyses.get(), "sonnenschein", d.get(),
                                           ctx.get(), 0, 0, 0),
            0u);
  EXPECT_EQ(length_d_string(analyses.get()), 0u);  // emptied first
  // Roots: a dictionary word gives its lemma, a compound its parts.
  EXPECT_EQ(get_root_mdic(out.get(), "Haus", d.get(), nullptr, ctx.get()), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "haus");
  ASSERT_EQ(get_root_mdic(out.get(), "Haustuer", d.get(), nullptr, ctx.get()), 2u);
  EXPECT_EQ(strings_of(out.get(), 2), (std::vector<std::string>{"haus", "tuer"}));
  EXPECT_EQ(get_root_mdic(out.get(), "sonnenschein", d.get(), nullptr, ctx.get()), 0u);
  // The fourth argument decides whether a word that is not in the dictionary may be split; with 0
  // only dictionary words such as "Haus" give a root.
  EXPECT_EQ(get_root_word_mdic(out.get(), "Haustuer", d.get(), 1, ctx.get()), 2u);
  EXPECT_EQ(get_root_word_mdic(out.get(), "Haustuer", d.get(), 0, ctx.get()), 0u);
  EXPECT_EQ(get_root_word_mdic(out.get(), "Haus", d.get(), 0, ctx.get()), 1u);
  EXPECT_STREQ(get_d_string(out.get()), "haus");
  // By entry number: the tail entry's first lemma; 100000000 is no entry.
  const uint32_t tail_entry = static_cast<uint32_t>(kNouns.size() + 1);
  EXPECT_EQ(get_root_from_num_mdic(out.get(), "tuer", tail_entry, d.get()), 1);
  EXPECT_STREQ(get_d_string(out.get()), "tuer");
  EXPECT_EQ(get_root_from_num_mdic(out.get(), "tuer", MV_NONE, d.get()), 0);
  // The forced search needs a boundary before the last letter: "haus" alone
  // does not split, "haustuer" does.
  uint32_t n = 0;
  EXPECT_EQ(search_compound_forced_mdic(out.get(), &n, nullptr, "haus", d->fso), 0);
  // The parts come back in one text joined by "#", with their number in n.
  ASSERT_EQ(search_compound_forced_mdic(out.get(), &n, nullptr, "haustuer", d->fso), 1);
  EXPECT_STREQ(get_d_string(out.get()), "haus#tuer");
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(get_root_split_mdic(out.get(), "haustuer", d.get(), ctx.get()), 2u);
  EXPECT_EQ(get_root_split_mdic(out.get(), "hofzug", d.get(), ctx.get()), 0u);  // parts too short
  // The older analysis looks every part up without the tail dictionary.
  ASSERT_EQ(
      analyse_compound_v0_mdic(parts.get(), analyses.get(), "haustuer", d.get(), ctx.get(), 0), 2u);
  // The analysis used in the other tests would also give "tueren:V" for the second part.
  EXPECT_EQ(strings_of(analyses.get(), 2), (std::vector<std::string>{"haus:N", "tuer:N"}));
  // Without a part classifier a part normalises to itself.
  EXPECT_EQ(normalise_part_mdic(out.get(), "Tuer", d.get()), 0);
  EXPECT_STREQ(get_d_string(out.get()), "Tuer");
}

TEST(MdicGermanicTest, SearchEndsOnAnyWordAndCyclicBoundaries) {
  mdic_own d(german_dictionary());
  ctx_own ctx(new_mdic_context());
  ds_own parts(new_d_string(8)), analyses(new_d_string(8));
  std::mt19937 rng(11);
  // Runs from the empty word to lengths where a search that tries every combination of splits
  // would not finish. No result is compared: the test is that each call returns.
  for (int len : {0, 1, 2, 20, 200, 2000}) {
    std::string w;
    // The letters include "#" and "@", which also label transitions in the automaton, so the input
    // can contain the boundary marks themselves.
    for (int i = 0; i < len; ++i) w.push_back(static_cast<char>("abhstuer#@!-"[rng() % 12]));
    analyse_compound_mdic(parts.get(), analyses.get(), w.c_str(), d.get(), ctx.get(), 1);
    // A long compound of real nouns still splits.
    std::string c;
    while (c.size() < static_cast<size_t>(len)) c += kNouns[rng() % kNouns.size()];
    analyse_compound_mdic(parts.get(), analyses.get(), c.c_str(), d.get(), ctx.get(), 0);
  }
  // An automaton whose boundaries form a cycle: the search still ends.
  AT_L13* aut = init_at_l13(10);
  add_state_atl13(aut);
  add_path_tree_atl13(aut, 0, "ab", 1);
  const uint32_t a = walk(aut, 0, "a");
  // From the state after "a", "#" leads back to the same state and "@" to the start. Boundaries
  // use up no letter of the word, so with "ac" a search could follow them for ever without
  // reaching the "c".
  add_trans_atl13(aut, a, '#', a);
  add_trans_atl13(aut, a, '@', 0);
  FILE* f = text_stream("1\n10\n:N\n");
  mdic_own cyc(build_mdic(aut, f, nullptr));
  std::fclose(f);
  EXPECT_EQ(analyse_compound_mdic(parts.get(), analyses.get(), "ac", cyc.get(), ctx.get(), 0), 0u);
}

// ---- real data ----

TEST(MdicWordnetTest, ExceptionListsAndIndexLemmas) {
  const std::string dir = mdic_pairs::wordnet_dir();
  if (dir.empty()) GTEST_SKIP() << "WordNet data (Debian package wordnet-base) not installed";
  const mdic_pairs::pair_list pairs = mdic_pairs::wordnet_pairs(dir, 3000);
  // Guards against data that is present but yields few pairs, where the comparisons below would
  // pass without showing much.
  ASSERT_GT(pairs.size(), 10000u);
  mdic_own d(mdic_pairs::build(pairs));
  ASSERT_TRUE(d);
  expect_matches_reference(d.get(), pairs);
  const std::string bytes = bytes_written([&](FILE* f) { write_mdic(f, d.get()); });
  mdic_own back(read_bytes(bytes));
  ASSERT_TRUE(back);
  // The same comparison after writing and reading, so a difference here but not above points to
  // the file format.
  expect_matches_reference(back.get(), pairs);
  // "geese" keeps only its "g", loses four letters and gains "oose"; "abetted" loses three letters
  // and gains none.
  EXPECT_EQ(lookup(back.get(), "geese"), "goose:N");
  EXPECT_EQ(lookup(back.get(), "abetted"), "abet:V");
}

}  // namespace
