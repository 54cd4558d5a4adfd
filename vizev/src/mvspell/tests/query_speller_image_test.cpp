// Tests of the distance of a word to a target under a rule speller, and of
// memory images of the spellers that correct whole queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvltk/lang_id.h"
#include "mvspell/cspeller.h"
#include "mvspell/multi_speller.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/rule_speller.h"
#include "mvspell/speller.h"
#include "mvspell/speller_dictionary.h"
#include "mvspell/speller_distance.h"
#include "mvspell/speller_stack_image.h"
#include "mvspell/speller_suggestions.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/tests/query_speller_fixture.h"
#include "mvspell/thesaurus_speller.h"
#include "mvspell/thread_speller.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/thesaurus/thesaurus.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/case_mapping.h"
#include "testing/image_checks.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

using namespace query_speller_fixture;

// Corrects misspelled words with the word speller alone, then asks distance_rspeller for the cost
// of each suggestion by itself; the two figures have to agree. The second half asks the same
// question through a query speller, whose context first has to select an entry.
TEST(SpellerDistance, CostOfOneTargetMatchesTheFullCorrection) {
  rspeller* rs = small_rspeller();
  rspeller_options* options = new_rspeller_options();
  speller_call_context* cc = new_speller_call_context();
  // Every suggestion of the full correction costs what its distance says.
  for (const char* word : {"teh", "qiuck", "brwn", "lazzy", "the"}) {
    speller_output out;
    // The word state and matrix used here belong to cc, which is also handed to distance_rspeller
    // in the loop below. The suggestions are therefore read from out, which is local to this
    // round.
    const uint32_t n = correct_word_speller_word_state(
        &out, true, '\n', word, rs->thread->sp, nullptr, cc->check->word_state, cc->check->matrix);
    ASSERT_GT(n, 0u) << word;
    for (uint32_t j = 0; j < n; ++j) {
      // Suggestions lie in one text joined by the newline passed above, and offsets holds one
      // entry more than there are suggestions. For "the\nthey" the offsets are 0, 4 and 8: the
      // first suggestion ends at 4 and gives up one byte for the separator, the last runs to 8 and
      // has no separator to drop.
      const uint32_t a = out.offsets[j];
      uint32_t b = out.offsets[j + 1];
      if (j + 1 < n) --b;
      const std::string target = out.text.substr(a, b - a);
      EXPECT_FLOAT_EQ(distance_rspeller(word, target.c_str(), rs, options, cc), out.costs[j])
          << word << " -> " << target;
    }
  }
  // No dictionary for an empty target.
  EXPECT_EQ(distance_rspeller("teh", "", rs, options, cc), 0.0f);
  // A target outside the speller's words is measured all the same.
  EXPECT_FLOAT_EQ(distance_rspeller("catt", "cat", rs, options, cc), 0.6f);

  // Through a query speller: the entry the context selects.
  query_speller* qs = new_query_speller();
  query_speller_context* ctx = get_query_speller_context(qs);
  query_speller_holder* holder = new_query_speller_holder();
  // No entry has been selected in ctx yet, and the answer is 0. As with the empty target above, a
  // 0 here means that nothing was measured, not that the words are equal.
  EXPECT_EQ(distance_query_speller("teh", "the", qs, ctx, holder), 0.0f);
  // The test takes a count of its own before the query speller receives rs. It keeps using rs
  // directly, and releases it separately after the query speller is gone.
  ref_take(rs->refcount);
  add_rspeller_entry_query_speller(qs, "en", rs);
  ASSERT_EQ(match_special_dictionaries(ctx, "en", qs), 1);
  EXPECT_FLOAT_EQ(distance_query_speller("teh", "the", qs, ctx, holder),
                  distance_rspeller("teh", "the", rs, ctx->options, holder->call_context));
  // The comparison above would also hold if both sides gave 0, so the distance through the
  // selected entry is checked to be a real one.
  EXPECT_GT(distance_query_speller("teh", "the", qs, ctx, holder), 0.0f);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
  free_query_speller(qs, 0);
  free_speller_call_context(cc, 0);
  free_rspeller_options(options, 0);
  free_rspeller(rs, 0);
}

// ---- memory images ----

namespace {

using vizev_testing::recording_handler;

// Reads the file in blocks of up to 4096 bytes and appends by length, so zero bytes inside an
// image are kept. A file that does not open is recorded as a test failure and gives an empty
// string; the caller goes on.
std::string file_bytes(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Removes the files when the test ends.
struct removed_files {
  // Paths may be added after construction, as the tests do for files they write later. The
  // destructor also runs when an ASSERT leaves the test early, and the result of std::remove is
  // ignored, so a listed file that was not written does no harm.
  std::vector<std::string> paths;
  ~removed_files() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};

// Copies eight bytes out instead of casting the pointer, since a string's data at this offset need
// not be aligned for a 64-bit read. The value is in the byte order of the machine, and the caller
// has to keep at + 8 within the bytes.
uint64_t word_at(const std::string& bytes, size_t at) {
  uint64_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// A thread speller with excluded words, predefined corrections and a
// compound speller whose transducer inserts a hyphen into "abcd".
thread_speller* full_thread_speller() {
  FSOBJECT* insert = new_tr_l143_fso_with_capacity(16, TR_L143_OUT_CHAR);
  std::vector<uint32_t> labels;
  const std::string in = "abcd#", out = "@@-@@";
  // Input and output labels alternate: a @, b @, c -, d @, # @, followed by one FSO_END for either
  // side. The hyphen is paired with c and abcd is corrected to ab-cd, so it is inserted before the
  // letter it is paired with. Both strings must have the same length because out is indexed by
  // positions of in.
  for (size_t i = 0; i < in.size(); ++i) {
    labels.push_back(static_cast<uint8_t>(in[i]));
    labels.push_back(static_cast<uint8_t>(out[i]));
  }
  labels.insert(labels.end(), {FSO_END, FSO_END});
  add_path_fso(insert, 0, labels.data(), 5);
  // The checker of the compound speller knows ab-cd, the form the transducer produces, and rain
  // and boot, the two parts of the rainboot that thread_answers asks about.
  cspeller* c = new_cspeller_from_parts(build_fcheck_speller({"ab-cd", "rain", "boot"}), insert,
                                        nullptr, nullptr);
  thread_speller* ts = new_thread_speller(words_speller(kWords), c);
  EXPECT_EQ(add_excluded_words_thread_speller(ts, write_text("img_excl.txt", "qspell\n").c_str()),
            1);
  ts->predefined = new_string_classifier(write_text("img_pre.txt", "thx,thanks\n").c_str(), ',', 0);
  // The field was assigned directly, so the thread speller's count on the classifier is taken by
  // hand. The phrase list below is instead handed to new_thsrs_speller_from_parts, without a count
  // taken here.
  ref_take(ts->predefined->refcount);
  classifier* phrases =
      new_string_classifier(write_text("img_phr.txt", "car/park,1\n").c_str(), ',', 1);
  // Extended entries (a thesaurus made from text).
  thesaurus* th = new_empty_thesaurus();
  add_entry_thesaurus(th, "auto,car");
  ts->thsrs = new_thsrs_speller_from_parts(th, phrases);
  return ts;
}

// What a thread speller answers for a few words: check, suggestions and the
// compound correction.
std::vector<std::string> thread_answers(const thread_speller* ts) {
  // A row reads word:check, then ",suggestion/cost" for each suggestion, then "=related words" and
  // ";compound correction" where there are some. The tests pick rows by position (2 is qspell, 4
  // brwn, 6 abcd, 8 auto), so new words belong at the end of the list. Costs go through
  // std::to_string and are thus compared to six decimals.
  std::vector<std::string> out;
  for (const char* w :
       {"quick", "qiuck", "qspell", "teh", "brwn", "zzz", "abcd", "rainboot", "auto", "car"}) {
    std::string row =
        std::string(w) + ":" + std::to_string(check_word_thread_speller(w, ts, nullptr));
    std::vector<std::string> s;
    std::vector<float> costs;
    suggest_word_thread_speller(&s, &costs, w, ts, nullptr);
    for (size_t i = 0; i < s.size(); ++i) row += "," + s[i] + "/" + std::to_string(costs[i]);
    d_string* related = new_d_string(16);
    if (ts->thsrs != nullptr && lookup_thesaurus(related, w, ts->thsrs->thesaurus_) > 0)
      row += "=" + std::string(get_d_string(related));
    free_d_string(related);
    std::string compound;
    if (ts->csp != nullptr && correct_word_cspeller(&compound, w, ts->csp) == 1)
      row += ";" + compound;
    out.push_back(row);
  }
  return out;
}

// A query speller with a rule-speller entry "en", a named speller "fr" and
// a default context of three languages.
query_speller* full_query_speller() {
  query_speller* qs = new_query_speller();
  qs->multi = new_multi_speller();
  qs->tokenizer = new_from_charset_tokenizer_o("[A-Za-z0-9.]");
  qs->semantic = new_case_semantic();
  // No extra count is taken here, unlike in the distance test: the query speller is the sole
  // holder of rs and frees it with itself.
  rspeller* rs = small_rspeller();
  add_rspeller_entry_query_speller(qs, "en", rs);
  add_speller_query_speller(qs, "fr", full_thread_speller());
  qs->has_named_spellers = 1;
  qs->default_context = load_from_config_file_query_speller_context(
      write_text("img_ctx.txt", "LANGUAGES:en,fr,de\n").c_str());
  return qs;
}

// Two names with four queries and one distance apiece give ten rows. Selecting "fr" on the same
// context replaces the selection of "en", and first_suggestions copies the results out before the
// next correct_query reuses sp.
std::vector<std::string> query_answers(const query_speller* qs) {
  std::vector<std::string> out;
  query_speller_context* ctx = get_query_speller_context(qs);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* sp = new_query_spelling();
  for (const char* name : {"en", "fr"}) {
    EXPECT_EQ(match_special_dictionaries(ctx, name, qs), 1) << name;
    for (const char* q : {"teh quick brwn fox", "new yrok", "thx qiuck", "lazy dog"}) {
      correct_query(sp, q, qs, ctx, holder);
      std::string row = std::string(name) + "|" + q + "|";
      for (const std::string& s : first_suggestions(sp)) row += s + ";";
      out.push_back(row);
    }
    out.push_back(std::to_string(distance_query_speller("qiuck", "quick", qs, ctx, holder)));
  }
  free_query_spelling(sp, 0);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
  return out;
}

}  // namespace

TEST(SpellerStackImage, ThreadSpellerMapsBackFromBothWriters) {
  recording_handler rec;
  thread_speller* ts = full_thread_speller();
  const std::vector<std::string> want = thread_answers(ts);
  // The excluded word passes the check and its row ends there: no suggestion, related word or
  // compound follows.
  EXPECT_EQ(want[2], "qspell:1");
  EXPECT_NE(want[8].find("=car"), std::string::npos) << want[8];
  EXPECT_EQ(want[6].substr(want[6].find(';')), ";ab-cd");
  const std::string a = temp_path("img_thread.ss"), b = temp_path("img_thread_direct.ss");
  removed_files cleanup{{a, b}};
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_thread_speller(ts, a.c_str(), &size), 1) << rec.last().message;
  ASSERT_EQ(create_mmapfile_direct_thread_speller(ts, b.c_str()), 1) << rec.last().message;
  EXPECT_EQ(file_bytes(a).size(), size);
  EXPECT_EQ(file_bytes(b).size(), size);
  for (const std::string& path : {a, b}) {
    // Through the thread-speller loader, which maps names ending in ".ss".
    thread_speller* back = load_thread_speller(path.c_str(), 0);
    ASSERT_NE(back, nullptr) << rec.last().message;
    EXPECT_EQ(back->owner, -1);
    EXPECT_EQ(thread_answers(back), want) << path;
    free_thread_speller(back, 0);
  }
  EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
  // A thesaurus with compiled entries maps back with them.
  thsrs_speller* plain = ts->thsrs;
  // The thesaurus speller inside ts is exchanged for one with compiled entries. From here on ts
  // releases the new one, while plain keeps hold of the old one, which has to be freed by hand at
  // the end.
  ts->thsrs = new_thsrs_speller_from_parts(
      compile_thesaurus({{"auto", "car"}, {"brwn", "brown,tan"}}, '|', '\n', nullptr), nullptr);
  const std::vector<std::string> compiled = thread_answers(ts);
  EXPECT_NE(compiled[4].find("=brown,tan"), std::string::npos) << compiled[4];
  // Both rounds write to the same path, so back is freed at the end of a round, before the file it
  // is mapped from is written again.
  for (bool direct : {false, true}) {
    ASSERT_EQ(direct ? create_mmapfile_direct_thread_speller(ts, a.c_str())
                     : create_mmapfile_thread_speller(ts, a.c_str(), nullptr),
              1)
        << rec.last().message;
    thread_speller* back = load_thread_speller(a.c_str(), 0);
    ASSERT_NE(back, nullptr) << rec.last().message;
    EXPECT_NE(back->thsrs->thesaurus_->text, nullptr);
    EXPECT_EQ(thread_answers(back), compiled);
    free_thread_speller(back, 0);
  }
  free_thsrs_speller(plain, 0);
  free_thread_speller(ts, 0);
}

namespace {

// A query speller whose named speller "fr" has a user dictionary (active,
// holding "zebra") and a thesaurus with compiled entries, and whose case
// mapping lowers A to Z.
query_speller* carried_query_speller() {
  query_speller* qs = new_query_speller();
  qs->multi = new_multi_speller();
  qs->tokenizer = new_from_charset_tokenizer_o("[a-z]");
  thread_speller* ts = new_thread_speller(words_speller(kWords), nullptr);
  ts->sp->context->uses_user_dic = 1;
  EXPECT_EQ(add_word_current_user_dic_speller(ts->sp, "zebra"), 1);
  ts->thsrs = new_thsrs_speller_from_parts(
      compile_thesaurus({{"auto", "car"}, {"fox", "vixen"}}, '|', '\n', nullptr), nullptr);
  add_speller_query_speller(qs, "fr", ts);
  qs->mapping = new_case_mapping();
  // The identity comes first and the letters A to Z are overwritten afterwards; in the reverse
  // order the identity loop would undo them. The range reaches past 65535, and é maps to itself,
  // so "ZeBRA é" becomes "zebra é".
  for (int c = 0; c < 70000; ++c) set_d_int(qs->mapping->lower, static_cast<uint32_t>(c), c);
  for (int c = 'A'; c <= 'Z'; ++c)
    set_d_int(qs->mapping->lower, static_cast<uint32_t>(c), c - 'A' + 'a');
  return qs;
}

// Describes a query speller as one line of text, for comparing an image with its source. A missing
// mapping, multi speller, named speller or thesaurus is skipped, so such a view yields a different
// text instead of a null access. The index is compared with the table size before use, which
// covers a name that is not found.
std::string carried_answers(const query_speller* q) {
  std::string out;
  d_string* text = new_d_string(16);
  if (q->mapping != nullptr && map_utf8_case_mapping(text, "ZeBRA é", q->mapping) != 0)
    out += std::string(get_d_string(text)) + "|";
  const uint32_t i = find_speller_index_query_speller(q, "fr");
  const thread_speller* ts = q->multi != nullptr && i < q->multi->alt_spellers.size()
                                 ? q->multi->alt_spellers[i]
                                 : nullptr;
  if (ts != nullptr) {
    for (const char* w : {"zebra", "zebr", "quick", "auto", "fox"}) {
      out += std::string(w) + ":" + std::to_string(check_word_thread_speller(w, ts, nullptr));
      if (ts->thsrs != nullptr && lookup_thesaurus(text, w, ts->thsrs->thesaurus_) > 0)
        out += "=" + std::string(get_d_string(text));
      out += " ";
    }
    // The word speller's own user dictionaries.
    out += "user:" + std::to_string(count_user_dics_speller(ts->sp)) + "," +
           std::to_string(user_dic_active_speller(0, ts->sp)) + "," +
           std::to_string(check_user_dics_speller("zebra", ts->sp)) + "," +
           std::to_string(check_user_dics_speller("zebu", ts->sp)) + "," +
           std::to_string(check_word_speller("zebra", ts->sp));
  }
  free_d_string(text);
  return out;
}

}  // namespace

// The query speller's case mapping, a thesaurus's compiled entries and a
// word speller's user dictionaries travel in the image, which holds up when
// moved, cut, flipped or with its pointer words moved away.
TEST(SpellerStackImage, CaseMappingThesaurusAndUserDictionariesAreCarried) {
  recording_handler rec;
  query_speller* qs = carried_query_speller();
  const std::string want = carried_answers(qs);
  // The five user numbers are the count of dictionaries, whether the first is active, zebra found,
  // zebu not found, and zebra accepted by the word speller. The zebra:0 further left is the thread
  // speller's own check, which answers differently from check_word_speller.
  EXPECT_EQ(want, "zebra é|zebra:0 zebr:0 quick:1 auto:0=car fox:1=vixen user:1,1,1,0,1");
  const uint64_t size = size_image_query_speller(qs);
  ASSERT_GT(size, 0u) << rec.last().message;
  // Words of 64 bits give the image the alignment it needs, and the extra word covers a size that
  // is not a multiple of eight: 100 bytes need 100 / 8 + 1 = 13 words, or 104 bytes.
  std::vector<uint64_t> laid(size / 8 + 1, 0);
  ASSERT_EQ(copy_image_query_speller(laid.data(), qs), size);
  const std::string path = temp_path("img_carried.sqs");
  removed_files cleanup{{path}};
  ASSERT_EQ(create_mmapfile_direct_query_speller(qs, path.c_str()), 1);
  query_speller* mapped = load_mmap_query_speller(path.c_str());
  ASSERT_NE(mapped, nullptr) << rec.last().message;
  EXPECT_EQ(carried_answers(mapped), want);
  ASSERT_NE(mapped->mapping, nullptr);
  EXPECT_EQ(mapped->mapping->owner, -1);
  free_query_speller(mapped, mapped->owner);
  // The source is freed before the image in laid is examined, so the answers below have to come
  // from the image itself.
  free_query_speller(qs, 0);
  // Errors are counted before the damaged copies are tried, because refusing an image raises an
  // error of its own.
  EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
  image_checks::expect_sound(
      laid, size,
      [](void* view, const image_reloc* r) {
        return relocate_image_query_speller(view,
                                            static_cast<uint64_t>(r->bounds.end - r->bounds.begin));
      },
      carried_answers, [](query_speller* q) { free_relocated_query_speller(q); }, want,
      image_checks::limits{1200, 400});
}

TEST(SpellerStackImage, QuerySpellerMapsBackAndCorrectsLikeItsSource) {
  recording_handler rec;
  query_speller* qs = full_query_speller();
  const std::vector<std::string> want = query_answers(qs);
  ASSERT_EQ(want.size(), 10u);
  // Token 2, brwn, starts at byte 10 (teh and a blank make 4, quick and a blank make 6) and ends
  // at byte 13; the end offset is that of the last byte, not one past it.
  EXPECT_EQ(want[0], "en|teh quick brwn fox|0:0-2:the;2:10-13:brown;");
  const std::string a = temp_path("img_query.sqs"), b = temp_path("img_query_direct.sqs");
  removed_files cleanup{{a, b}};
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_query_speller(qs, a.c_str(), &size), 1) << rec.last().message;
  ASSERT_EQ(create_mmapfile_direct_query_speller(qs, b.c_str()), 1) << rec.last().message;
  const std::string bytes_a = file_bytes(a), bytes_b = file_bytes(b);
  ASSERT_EQ(bytes_a.size(), size);
  ASSERT_EQ(bytes_b.size(), size);
  EXPECT_EQ(bytes_a.substr(0, 16), bytes_b.substr(0, 16));
  EXPECT_EQ(word_at(bytes_b, 16), 0u);  // written piece by piece
  EXPECT_NE(word_at(bytes_a, 16), 0u);  // laid out in a buffer

  // The buffer image through a description (BINDATA= names the image), the
  // direct one mapped alone.
  const std::string desc = write_text("img_query.txt", "BINDATA=" + a + "\n");
  cleanup.paths.push_back(desc);
  query_speller* from_desc = load_txt_query_speller(desc.c_str());
  ASSERT_NE(from_desc, nullptr) << rec.last().message;
  query_speller* mapped = load_mmap_query_speller(b.c_str());
  ASSERT_NE(mapped, nullptr) << rec.last().message;
  for (const query_speller* q : {from_desc, mapped}) {
    EXPECT_EQ(query_answers(q), want);
    ASSERT_NE(q->default_context, nullptr);
    // Three languages were configured; the fourth element is the end marker.
    EXPECT_EQ(q->default_context->language_list.size(), 4u);
    EXPECT_EQ(q->default_context->language_list.back(), LANGUAGE_LIST_END);
    EXPECT_EQ(q->mapping, nullptr);
    EXPECT_EQ(q->char_map, nullptr);
  }
  // Four threads share the mapped query speller, each with its own context,
  // holder and spelling.
  std::vector<std::vector<std::string>> seen(4);
  // The result vector has its final size before the first thread starts, and each thread assigns
  // one element of its own, so no lock is needed. The joins come before the results are read and
  // before the mapped speller is freed.
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, t, mapped] { seen[t] = query_answers(mapped); });
  for (std::thread& t : threads) t.join();
  for (const std::vector<std::string>& v : seen) EXPECT_EQ(v, want);
  free_query_speller(from_desc, from_desc->owner);
  free_query_speller(mapped, mapped->owner);
  free_query_speller(qs, 0);
  EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
}

TEST(SpellerStackImage, RuleSpellerImageAsADescriptionEntry) {
  recording_handler rec;
  rspeller* rs = small_rspeller();
  const std::string path = temp_path("img_rule.srs");
  removed_files cleanup{{path}};
  ASSERT_EQ(create_mmapfile_direct_rspeller(rs, path.c_str()), 1) << rec.last().message;
  // Its thread speller alone.
  const std::string thread_path = temp_path("img_rule_thread.ss");
  cleanup.paths.push_back(thread_path);
  ASSERT_EQ(create_mmapfile_thread_speller(rs->thread, thread_path.c_str(), nullptr), 1);
  thread_speller* thread = load_thread_speller(thread_path.c_str(), 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(check_word_thread_speller("lazy", thread, nullptr), 1);
  EXPECT_EQ(check_word_thread_speller("lazzy", thread, nullptr), 0);
  free_thread_speller(thread, 0);
  // The image path stands here as a rule speller entry in the form of a description line, name and
  // colon first. The loaded speller is compared with its source by distances, both measured with
  // the same options and call context.
  rspeller* back = load_from_line_rspeller(("en: " + path).c_str(), nullptr);
  ASSERT_NE(back, nullptr) << rec.last().message;
  rspeller_options* options = new_rspeller_options();
  speller_call_context* cc = new_speller_call_context();
  for (const auto& [w, t] : {std::pair{"teh", "the"}, {"brwn", "brown"}, {"yrok", "york"}})
    EXPECT_FLOAT_EQ(distance_rspeller(w, t, back, options, cc),
                    distance_rspeller(w, t, rs, options, cc))
        << w;
  free_speller_call_context(cc, 0);
  free_rspeller_options(options, 0);
  free_rspeller(back, back->owner);
  free_rspeller(rs, 0);
  EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
}

TEST(SpellerStackImage, DamagedImagesAreRefused) {
  recording_handler rec;
  // A small query speller: one rule-speller entry.
  query_speller* qs = new_query_speller();
  qs->multi = new_multi_speller();
  qs->tokenizer = new_from_charset_tokenizer_o("[a-z]");
  add_rspeller_entry_query_speller(qs, "en", small_rspeller());
  const std::string path = temp_path("img_damaged.sqs");
  removed_files cleanup{{path}};
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_query_speller(qs, path.c_str(), &size), 1);
  const std::string bytes = file_bytes(path);
  // The same image laid out in memory.
  EXPECT_EQ(size_image_query_speller(qs), size);
  std::vector<uint64_t> laid(size / 8 + 1, 0);
  ASSERT_EQ(copy_image_query_speller(laid.data(), qs), size);
  // The view lives inside laid, so that vector has to stay in place until the query speller made
  // from it is freed.
  query_speller* from_memory = relocate_image_query_speller(laid.data(), size);
  ASSERT_NE(from_memory, nullptr);
  EXPECT_EQ(from_memory->nb_rspeller_entries, 1u);
  free_query_speller(from_memory, from_memory->owner);
  // An empty multi speller maps back empty.
  const std::string multi_path = temp_path("img_multi.msi");
  cleanup.paths.push_back(multi_path);
  // The rule speller entry is held by the query speller itself, so the multi speller beside it is
  // still empty and its image has a count of 0.
  ASSERT_EQ(create_mmapfile_multi_speller(qs->multi, multi_path.c_str(), nullptr), 1);
  multi_speller* ms = load_mmap_multi_speller(multi_path.c_str());
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->count, 0u);
  free_mmap_multi_speller(ms);
  free_query_speller(qs, 0);
  std::vector<uint64_t> words((bytes.size() + 7) / 8);
  // Copies the bytes into the shared, 8-byte aligned buffer and relocates them there. The buffer
  // is reused by each call, so a query speller returned from one call must be freed before the
  // next.
  auto relocate = [&](const std::string& b) {
    words.assign((b.size() + 7) / 8, 0);
    std::memcpy(words.data(), b.data(), b.size());
    return relocate_image_query_speller(words.data(), b.size());
  };
  query_speller* whole = relocate(bytes);
  ASSERT_NE(whole, nullptr);
  free_query_speller(whole, whole->owner);
  // Another top type, truncations, and changed header, node or slot words.
  EXPECT_EQ(relocate_image_thread_speller(words.data(), bytes.size()), nullptr);
  for (size_t n : {size_t{0}, size_t{47}, size_t{48}, bytes.size() / 2, bytes.size() - 8})
    EXPECT_EQ(relocate(bytes.substr(0, n)), nullptr) << n;
  // Messages of the truncated images are dropped, so the text looked for at the end comes from the
  // changed bytes.
  rec.clear();
  size_t refused = 0, tried = 0;
  // One byte in every fourth position is changed within the first 4096 bytes, at most 1024 tries,
  // each starting from the intact image. The exclusive or with 0x41 cannot leave a byte as it was.
  // Not every change must be refused, hence the bound: with 1024 tries, more than 256.
  for (size_t at = 0; at < std::min<size_t>(bytes.size(), 4096); at += 4) {
    std::string bad = bytes;
    bad[at] = static_cast<char>(bad[at] ^ 0x41);
    ++tried;
    if (query_speller* q = relocate(bad)) {
      free_query_speller(q, q->owner);  // a change the checks allow maps safely
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, tried / 4);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid memory image.\n"));
}
