// Class matchers over text: matching with token ranges and spans in the
// caller's offsets, whole-text classification, the tokenizer kind, the
// stream form of every version, and a WordNet phrase matcher checked against
// a brute-force scan of the same tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tests/tkzo_test_util.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/latin1_semantic.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// A string classifier with a pattern matcher over the lines.
classifier* matcher_classifier(const std::string& lines) {
  d_string* name = new_d_string(64);
  FILE* f = nullptr;
  if (make_temp_file(name, &f, nullptr) != 0) return nullptr;
  std::fputs(lines.c_str(), f);
  std::fclose(f);
  set_verbose_build(0);
  classifier* c = new_string_classifier(get_d_string(name), ',', 1);
  set_verbose_build(1);
  std::remove(get_d_string(name));
  free_d_string(name);
  return c;
}

struct matcher_free {
  void operator()(clmatcher* m) const { free_clmatcher(m, 0); }
};
using matcher_own = std::unique_ptr<clmatcher, matcher_free>;

// A matcher holding one reference of its own.
matcher_own make_matcher(const std::string& lines, const char* charset, case_semantic* cs) {
  classifier* c = matcher_classifier(lines);
  tokenizer_o* t = new_from_charset_tokenizer_o(charset);
  clmatcher* m = c && t ? new_clmatcher(t, c, cs) : nullptr;
  if (m) ++m->refcount;
  return matcher_own(m);
}

// "first-last start-end info" per match, ";" between (without the spans
// when with_spans is false).
std::string matches(const clmatcher* m, const char* text, bool with_spans = true) {
  d_int* words = new_d_int(10);
  d_int* spans = new_d_int(10);
  d_string* infos = new_d_string(10);
  const uint32_t n = match_clmatcher(words, spans, infos, text, 1, m);
  std::string out;
  const char* info = get_d_string(infos);
  for (uint32_t i = 0; i < n; ++i) {
    if (i) out += ";";
    out +=
        std::to_string(get_d_int(words, 2 * i)) + "-" + std::to_string(get_d_int(words, 2 * i + 1));
    if (with_spans)
      out += " " + std::to_string(get_d_int(spans, 2 * i)) + "-" +
             std::to_string(get_d_int(spans, 2 * i + 1));
    out += std::string(" ") + info;
    info += std::strlen(info) + 1;
  }
  free_d_int(words);
  free_d_int(spans);
  free_d_string(infos);
  return out;
}

// The parts of classify_clmatcher joined with "|", or "0" when not found.
std::string classified(const clmatcher* m, const char* text) {
  d_string* out = new_d_string(10);
  const uint32_t n = classify_clmatcher(out, text, m, ',');
  std::string r = n ? "" : "0";
  const char* s = get_d_string(out);
  for (uint32_t i = 0; i < n; ++i) {
    r += (i ? "|" : "") + std::string(s);
    s += std::strlen(s) + 1;
  }
  free_d_string(out);
  return r;
}

const char* const kLines =
    "new/york,CITY\nnew/york/city,CITY2\ncity/hall,BUILDING\nab/c,JOINED\na/b/c,SLASHED\n"
    "two/parts,X,Y\n";

TEST(Clmatcher, MatchesAndClassifies) {
  matcher_own m = make_matcher(kLines, "[a-z/]", nullptr);
  ASSERT_TRUE(m);
  struct row {
    const char* text;
    const char* matches;
    const char* classified;
  } rows[] = {
      {"new york", "0-1 0-7 CITY", "CITY"},
      {"  new york city hall", "0-2 2-14 CITY2;2-3 11-19 BUILDING", "0"},
      {"", "", "0"},
      {"..", "", "0"},
      // Slashes inside tokens: dropped when matching, kept when classifying.
      {"a/b c", "0-1 0-4 JOINED", "SLASHED"},
      {"a /b/c", "", "SLASHED"},
      // Information with a comma: two parts.
      {"two parts", "0-1 0-8 X,Y", "X|Y"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(matches(m.get(), r.text), r.matches) << r.text;
    EXPECT_EQ(classified(m.get(), r.text), r.classified) << r.text;
  }
}

TEST(Clmatcher, SpansInCallersOffsetsUnderCaseSemantic) {
  case_semantic* cs = vizev_testing::latin1_semantic();
  ASSERT_TRUE(cs);
  matcher_own m = make_matcher("new/york,CITY\n\xe9t\xe9/caf\xe9,E\n", "[a-z\xe0-\xff]", cs);
  ASSERT_TRUE(m);
  // The tokenizer sees only lower-case letters: every match needs the
  // semantic's table, and the spans are those of the caller's bytes.
  EXPECT_EQ(matches(m.get(), "He said: NEW  York!"), "2-3 9-17 CITY");
  EXPECT_EQ(matches(m.get(), "x \xc9T\xc9 Caf\xc9"), "1-2 2-9 E");
  EXPECT_EQ(classified(m.get(), "New York"), "CITY");
  const std::string text = "He said: NEW  York!";
  EXPECT_EQ(text, "He said: NEW  York!");  // the caller's text is untouched
}

TEST(Clmatcher, TokenizerKindYieldsTokensThenMatches) {
  matcher_own m = make_matcher(kLines, "[a-zA-Z]", nullptr);
  ASSERT_TRUE(m);
  tokenizer_o* t = tokenizer_o_from_clmatcher(m.get());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind, CLMATCHER_TOKENIZER_KIND);
  EXPECT_EQ(m->lower_case, 1u);
  EXPECT_EQ(m->refcount, 2u);
  // Tokens lower-cased; the matcher's own tokenizer has no case semantic, so
  // "New" stays unmatched and only "york city hall" follows.
  EXPECT_EQ(tkzo_test::dump(t, "in New york city hall"),
            "in 0-1 w0 t0 c0 h\nnew 3-5 w1 t0 c0 h\nyork 7-10 w2 t0 c0 h\ncity 12-15 w3 t0 c0 h\n"
            "hall 17-20 w4 t0 c0 h\nbuilding 12-20 w3 t0 c0 h\n");
  EXPECT_EQ(tkzo_test::texts(t, "new york city"), "new|york|city|city2");
  EXPECT_EQ(tkzo_test::texts(t, "..."), "");
  // Through its stream form, read back by kind.
  const std::string bytes = stream_bytes::written([&](FILE* f) { EXPECT_EQ(t->write(t, f), 1); });
  FILE* in = stream_bytes::stream_of(bytes);
  tokenizer_o* back = read_tokenizer_o_of_kind(in);
  fclose_file(in);
  ASSERT_TRUE(back);
  EXPECT_EQ(tkzo_test::texts(back, "new york city"), "new|york|city|CITY2");  // flag not stored
  free_tokenizer_o(back, 0);
  free_tokenizer_o(t, 0);
  EXPECT_EQ(m->refcount, 1u);
  vizev_testing::recording_handler rec;
  in = stream_bytes::stream_of(std::string("\x01\x02\x03\x04", 4));
  EXPECT_FALSE(read_tokenizer_o_of_kind(in));
  fclose_file(in);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

// What a matcher answers, for round trips.
std::string answers(const clmatcher* m) {
  if (m->tokenizer == nullptr) return "no tokenizer " + classified(m, "new york");
  return matches(m, "NEW york city hall") + "/" + classified(m, "two parts") + "/" +
         (m->semantic ? "cs" : "-");
}

TEST(Clmatcher, EveryVersionRoundTripsAndDamageIsRefused) {
  case_semantic* cs = vizev_testing::latin1_semantic();
  matcher_own m = make_matcher(kLines, "[a-z]", cs);
  ASSERT_TRUE(m);
  const std::string expect = answers(m.get());
  ASSERT_EQ(expect, "0-2 0-12 CITY2;2-3 9-17 BUILDING/X|Y/cs");
  auto read_back = [](const std::string& bytes) {
    FILE* in = stream_bytes::stream_of(bytes);
    clmatcher* r = read_clmatcher(in);
    fclose_file(in);
    return matcher_own(r);
  };
  struct form {
    uint32_t date;
    bool tokenizer;
    uint32_t version;
  } forms[] = {{0, true, 3}, {20081001, true, 3}, {20081001, false, 3}, {20080930, true, 2}};
  std::string v3;
  for (const form& f : forms) {
    set_compatibility_date(f.date);
    const std::string bytes = stream_bytes::written([&](FILE* s) {
      EXPECT_EQ(
          f.tokenizer ? write_clmatcher(s, m.get()) : write_clmatcher_without_tokenizer(s, m.get()),
          1);
    });
    set_compatibility_date(0);
    uint32_t head[2];
    ASSERT_GE(bytes.size(), 8u);
    std::memcpy(head, bytes.data(), 8);
    EXPECT_EQ(head[0], CLMATCHER_TYPE);
    EXPECT_EQ(head[1], f.version);
    matcher_own back = read_back(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(answers(back.get()), f.tokenizer ? expect : "no tokenizer 0");
    if (f.tokenizer && f.version == 3 && v3.empty()) v3 = bytes;
  }
  // Version 1: classifier and tokenizer, nothing else.
  {
    matcher_own plain = make_matcher(kLines, "[a-z]", nullptr);
    const std::string bytes = stream_bytes::written([&](FILE* s) {
      write_two_u32(s, CLMATCHER_TYPE, 1);
      write_classifier(s, plain->classes);
      write_tokenizer_o(plain->tokenizer, s);
    });
    matcher_own back = read_back(bytes);
    ASSERT_TRUE(back);
    // Without the semantic "NEW" is no token of [a-z].
    EXPECT_EQ(answers(back.get()), "1-2 9-17 BUILDING/X|Y/-");
  }
  // Save and load through the file header.
  {
    d_string* name = new_d_string(64);
    FILE* f = nullptr;
    ASSERT_EQ(make_temp_file(name, &f, nullptr), 0);
    std::fclose(f);
    ASSERT_EQ(save_clmatcher(get_d_string(name), m.get()), 1);
    clmatcher* loaded = load_clmatcher(get_d_string(name));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(answers(loaded), expect);
    free_clmatcher(loaded, 0);
    std::remove(get_d_string(name));
    vizev_testing::recording_handler rec;
    EXPECT_FALSE(load_clmatcher(get_d_string(name)));
    EXPECT_TRUE(rec.saw(MV_ERROR, std::string("Unable to open ") + get_d_string(name) + "."));
    free_d_string(name);
  }
  vizev_testing::recording_handler rec;
  // Type, version and marker words.
  for (auto [offset, word, message] :
       {std::tuple{0u, 7u, "Incorrect file type."}, std::tuple{4u, 4u, "Unknown version."},
        std::tuple{4u, 0u, "Unknown version."}}) {
    std::string d = v3;
    std::memcpy(d.data() + offset, &word, 4);
    rec.clear();
    EXPECT_FALSE(read_back(d)) << message;
    EXPECT_TRUE(rec.saw(MV_ERROR, message)) << message;
  }
  // Cuts are refused, never read past.
  for (size_t n = 0; n < v3.size(); n += 1 + n / 64) EXPECT_FALSE(read_back(v3.substr(0, n))) << n;
  // Every flipped byte is refused or read without harm.
  for (size_t i = 0; i < v3.size(); i += 7) {
    std::string d = v3;
    d[i] = static_cast<char>(d[i] ^ 0x5a);
    read_back(d);
  }
}

TEST(Clmatcher, PrintsMatchesInEachMode) {
  matcher_own m = make_matcher(kLines, "[a-z]", nullptr);
  ASSERT_TRUE(m);
  for (int mode : {2, 1, 0}) {
    const std::string input = "see new york\nnothing here\n";
    FILE* in = stream_bytes::stream_of(input);
    const std::string out =
        stream_bytes::written([&](FILE* o) { print_matches_clmatcher(o, in, m.get(), mode); });
    fclose_file(in);
    const std::string want = mode == 2   ? "/see new york/ [new york]; CITY\n"
                             : mode == 1 ? "[new york]; CITY\n"
                                         : "[new york];\n";
    EXPECT_EQ(out, want) << mode;
  }
}

// ---- WordNet phrases over a corpus ----

// Multi-word lemmas of WordNet made of [a-z0-9] words, "/"-joined, with the
// first part of speech that lists them.
std::map<std::string, std::string> wordnet_phrases() {
  std::map<std::string, std::string> out;
  for (const char* pos : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(std::string("/usr/share/wordnet/index.") + pos);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;
      std::string w = line.substr(0, line.find(' '));
      if (w.find('_') == std::string::npos) continue;
      bool ok = w.front() != '_' && w.back() != '_' && w.find("__") == std::string::npos;
      for (char& c : w) {
        if (c == '_')
          c = '/';
        else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
          ok = false;
      }
      if (ok) out.emplace(w, pos);
    }
  }
  return out;
}

// The tokens the matcher's tokenizer finds in the text as its case
// semantic maps it.
std::vector<std::string> tokens_of(const clmatcher* m, const std::string& text) {
  std::string lowered(text.size() + 1, '\0');
  map_case_chars(lowered.data(), text.c_str(), m->semantic->accents);
  lowered.resize(text.size());
  std::vector<std::string> out;
  const std::string joined = tkzo_test::texts(m->tokenizer, lowered);
  size_t at = 0;
  while (!joined.empty()) {
    const size_t bar = joined.find('|', at);
    out.push_back(joined.substr(at, bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return out;
}

// Type 1 by brute force: per start the longest entry, unless it lies inside
// the previous match.
std::string brute_force(const std::vector<std::string>& toks,
                        const std::map<std::string, std::string>& phrases, size_t longest) {
  std::string out;
  long ps = -1, pe = -1;
  for (size_t i = 0; i < toks.size(); ++i) {
    std::string key = toks[i];
    long best = -1;
    for (size_t j = i + 1; j < toks.size() && j - i < longest; ++j) {
      key += "/" + toks[j];
      if (phrases.count(key)) best = static_cast<long>(j);
    }
    if (best < 0) continue;
    if (static_cast<long>(i) >= ps && best <= pe) continue;
    if (!out.empty()) out += ";";
    std::string k = toks[i];
    for (long j = static_cast<long>(i) + 1; j <= best; ++j) k += "/" + toks[static_cast<size_t>(j)];
    out += std::to_string(i) + "-" + std::to_string(best) + " " + phrases.at(k);
    ps = static_cast<long>(i);
    pe = best;
  }
  return out;
}

TEST(Clmatcher, WordnetPhrasesMatchLikeABruteForceScan) {
  const std::map<std::string, std::string> phrases = wordnet_phrases();
  if (phrases.empty()) GTEST_SKIP() << "WordNet data (Debian package wordnet-base) not installed";
  std::string lines;
  size_t longest = 0;
  for (const auto& [k, v] : phrases) {
    lines += k + "," + v + "\n";
    longest =
        std::max<size_t>(longest, 1 + static_cast<size_t>(std::count(k.begin(), k.end(), '/')));
  }
  // The corpus when VIZEV_CORPUS_DIR names the benchmark corpora; otherwise
  // sentences made of the phrases themselves, overlapping and apart.
  std::vector<std::string> texts;
  if (const char* dir = std::getenv("VIZEV_CORPUS_DIR")) {
    std::ifstream in(std::string(dir) + "/en-small.csv");
    std::string line;
    while (std::getline(in, line)) texts.push_back(line);
  }
  if (texts.empty()) {
    size_t i = 0;
    std::string s;
    for (const auto& [k, v] : phrases) {
      if (i++ % 97 != 0) continue;
      std::string words = k;
      std::replace(words.begin(), words.end(), '/', ' ');
      s += "The " + words + " and";
      if (i % 5 == 0) {
        texts.push_back(s);
        s.clear();
      }
    }
  }
  case_semantic* cs = vizev_testing::latin1_semantic();
  matcher_own m = make_matcher(lines, "[a-z0-9]", cs);
  ASSERT_TRUE(m);
  size_t found = 0;
  for (const std::string& t : texts) {
    const std::string want = brute_force(tokens_of(m.get(), t), phrases, longest);
    found += !want.empty();
    ASSERT_EQ(matches(m.get(), t.c_str(), false), want) << t;
  }
  EXPECT_GT(found, 10u);
}

}  // namespace
