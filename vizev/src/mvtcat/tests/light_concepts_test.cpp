// Light concept sets: the build from a configuration text (entries, kinds,
// interned sets, the dictionary matcher and the union of the expressions),
// and the file form (round trip, refusal of damaged files).
#include "mvtcat/light_concepts/light_concepts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/parse_repository.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_strings.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

using vizev_testing::recording_handler;

struct set_free {
  void operator()(light_concepts* s) const { free_light_concepts(s, 0); }
};
using set_own = std::unique_ptr<light_concepts, set_free>;
struct tokenizer_free {
  void operator()(tokenizer_o* t) const { free_tokenizer_o(t, 0); }
};
using tokenizer_own = std::unique_ptr<tokenizer_o, tokenizer_free>;

// A configuration file in a private temporary folder, removed at the end.
class conf_file {
 public:
  explicit conf_file(const std::string& text) {
    path_ = dir_.path("conf.txt");
    stream_bytes::write_file(path_, text);
  }
  const char* path() const { return path_.c_str(); }

 private:
  vizev_testing::temp_dir dir_{"light_concepts"};
  std::string path_;
};

std::vector<std::string> names_of(const light_concepts* s) {
  std::vector<std::string> out;
  for (uint32_t n = 0; n < s->concept_count; ++n) out.push_back(get_static_d_strings(n, s->names));
  return out;
}

// The concept names of set number t (a match type or final output less 1).
std::set<std::string> members(const light_concepts* s, uint32_t set) {
  std::set<std::string> out;
  EXPECT_LT(set, s->set_count);
  if (set >= s->set_count) return out;
  for (uint32_t i = 0; i < s->set_sizes[set]; ++i)
    out.insert(get_static_d_strings(
        static_cast<uint32_t>(get_static_d_int2(s->set_members, set, i)), s->names));
  EXPECT_EQ(static_cast<uint32_t>(row_static_d_int2(s->set_members, set)[s->set_sizes[set]]),
            MV_END);
  return out;
}

// The concepts of the dictionary matches in the "/"-framed token string.
std::map<std::string, std::set<std::string>> dictionary_hits(const light_concepts* s,
                                                             const std::string& framed) {
  std::map<std::string, std::set<std::string>> out;
  d_int* pos = new_d_int(8);
  d_int* ty = new_d_int(8);
  const int n = match_fpat(pos, nullptr, ty, framed.c_str(), s->dictionary, 0);
  for (int i = 0; i < n; ++i) {
    const auto a = static_cast<size_t>(get_d_int(pos, 2 * static_cast<uint32_t>(i)));
    const auto b = static_cast<size_t>(get_d_int(pos, 2 * static_cast<uint32_t>(i) + 1));
    const auto t = static_cast<uint32_t>(get_d_int(ty, static_cast<uint32_t>(i)));
    out[framed.substr(a, b - a + 1)] = members(s, t - 1);
  }
  free_d_int(pos);
  free_d_int(ty);
  return out;
}

// The concepts the automaton gives to the whole text (empty when it does
// not accept it).
std::set<std::string> regex_hit(const light_concepts* s, const std::string& text) {
  FSOBJECT* f = s->regex;
  fso_trans_guard buf(f);
  uint32_t state = 0;
  for (unsigned char c : text) {
    uint32_t next = MV_NONE;
    for (fso_trans_buf* t = f->firstTransX(f, buf.get(), state); t != nullptr;
         t = f->nextTransX(f, t))
      if (f->labelX(f, t, 0) == c) next = f->arrStateX(f, t);
    if (next == MV_NONE) return {};
    state = next;
  }
  const uint32_t type = f->stateType(f, state);
  return type == 0 ? std::set<std::string>{} : members(s, type - 1);
}

// Holds one use of the grammar repository for a test, so that its builds
// share one repository instead of building it each time.
struct repository_hold {
  repository_hold() { init_parse_repository(); }
  ~repository_hold() { fini_parse_repository(); }
};

// The test keeps a count of its own: a set that is freed drops the count it
// took, and the last count frees the tokenizer.
tokenizer_own word_tokenizer() {
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z0-9]"));
  if (t) incref_tokenizer_o(t.get());
  return t;
}

TEST(LightConcepts, BuildsDictionaryAndExpressions) {
  repository_hold repository;
  tokenizer_own tk = word_tokenizer();
  ASSERT_TRUE(tk);
  conf_file conf(
      "CLASSIFIER:Fruit:red apple\n"
      "CLASSIFIER:Color:red\n"
      "CLASSIFIER:Brand:red apple\n"
      "CLASSIFIER:Fruit:red  apple\r\n"  // same tokens: one phrase, Fruit once
      "classifier:Lower:red\n"           // keyword in lower case: ignored
      "CLASSIFIER:NoValue:\n"            // nothing after the colon: ignored
      "CLASSIFIER:NoColon\n"
      "REGEX:Year:1[89][0-9][0-9]|20[0-9][0-9]\n"
      "REGEX:Num:[0-9]+\n"
      "REGEX:Year:2000\n"  // same concept again: Year once
      "REGEX:Round:[0-9]*00\n"
      "REGEX:Time:1[0-2]:[0-5][0-9]\n");
  const uint32_t before = tk->refcount;
  set_own s(build_from_conf_light_concepts(conf.path(), tk.get()));
  ASSERT_TRUE(s);
  EXPECT_EQ(tk->refcount, before + 1);  // the set keeps one count
  EXPECT_EQ(names_of(s.get()),
            (std::vector<std::string>{"Fruit", "Color", "Brand", "Year", "Num", "Round", "Time"}));
  ASSERT_NE(s->dictionary, nullptr);
  const auto hits = dictionary_hits(s.get(), "/the/red/apple/is/red/");
  ASSERT_EQ(hits.count("/red/apple/"), 1u);
  EXPECT_EQ(hits.at("/red/apple/"), (std::set<std::string>{"Fruit", "Brand"}));
  EXPECT_EQ(hits.at("/red/"), (std::set<std::string>{"Color"}));
  ASSERT_NE(s->regex, nullptr);
  EXPECT_EQ(regex_hit(s.get(), "1999"), (std::set<std::string>{"Year", "Num"}));
  EXPECT_EQ(regex_hit(s.get(), "2000"), (std::set<std::string>{"Year", "Num", "Round"}));
  EXPECT_EQ(regex_hit(s.get(), "100"), (std::set<std::string>{"Num", "Round"}));
  EXPECT_EQ(regex_hit(s.get(), "123"), (std::set<std::string>{"Num"}));
  EXPECT_EQ(regex_hit(s.get(), "11:30"), (std::set<std::string>{"Time"}));
  EXPECT_EQ(regex_hit(s.get(), "abc"), (std::set<std::string>{}));
  // Sets are interned: no two rows hold the same members.
  std::set<std::set<std::string>> seen;
  for (uint32_t t = 0; t < s->set_count; ++t) EXPECT_TRUE(seen.insert(members(s.get(), t)).second);
}

TEST(LightConcepts, KindConflictsEmptyAndMissingFiles) {
  repository_hold repository;
  tokenizer_own tk = word_tokenizer();
  recording_handler h;
  {
    conf_file conf("CLASSIFIER:A:x\nREGEX:A:y+\nCLASSIFIER:A:z\nREGEX:B:q\nCLASSIFIER:B:w\n");
    set_own s(build_from_conf_light_concepts(conf.path(), tk.get()));
    ASSERT_TRUE(s);
    EXPECT_EQ(h.count(MV_ERROR), 2u);
    EXPECT_TRUE(h.saw(MV_ERROR, "Incompatible concept type for A (with value=y+)."));
    EXPECT_TRUE(h.saw(MV_ERROR, "Incompatible concept type for B (with value=w)."));
    EXPECT_EQ(dictionary_hits(s.get(), "/x/z/w/").size(), 2u);
    EXPECT_EQ(regex_hit(s.get(), "q"), (std::set<std::string>{"B"}));
  }
  h.clear();
  {
    conf_file conf("");
    EXPECT_EQ(build_from_conf_light_concepts(conf.path(), tk.get()), nullptr);
    EXPECT_EQ(h.count(), 0u);
  }
  {
    conf_file conf("REGEX:R:a:b\n");  // colons after the name stay in the value
    set_own s(build_from_conf_light_concepts(conf.path(), tk.get()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->dictionary, nullptr);
    EXPECT_EQ(regex_hit(s.get(), "a:b"), (std::set<std::string>{"R"}));
  }
  {
    conf_file conf("CLASSIFIER:P:!!\n");  // no token: the phrase is "/"
    set_own s(build_from_conf_light_concepts(conf.path(), tk.get()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->regex, nullptr);
    EXPECT_EQ(dictionary_hits(s.get(), "/").count("/"), 1u);
  }
  EXPECT_EQ(build_from_conf_light_concepts("/nonexistent/conf.txt", tk.get()), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unable to open /nonexistent/conf.txt."));
}

std::string five_line_bytes(light_concepts** out) {
  static tokenizer_own tk = word_tokenizer();
  conf_file conf(
      "CLASSIFIER:City:new york\nCLASSIFIER:City:paris\nCLASSIFIER:Person:paris\n"
      "REGEX:Zip:[0-9][0-9][0-9][0-9][0-9]\nREGEX:Code:[0-9]+\n");
  light_concepts* s = build_from_conf_light_concepts(conf.path(), tk.get());
  *out = s;
  return s == nullptr ? std::string()
                      : stream_bytes::written([&](FILE* f) { write_light_concepts(f, s); });
}

TEST(LightConcepts, WritesAndReadsBack) {
  repository_hold repository;
  light_concepts* built = nullptr;
  const std::string bytes = five_line_bytes(&built);
  set_own a(built);
  ASSERT_TRUE(a);
  set_own b(stream_bytes::read_back(bytes, read_light_concepts));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->refcount, 0);
  EXPECT_EQ(names_of(a.get()), names_of(b.get()));
  ASSERT_EQ(a->set_count, b->set_count);
  for (uint32_t t = 0; t < a->set_count; ++t) EXPECT_EQ(members(a.get(), t), members(b.get(), t));
  EXPECT_EQ(dictionary_hits(b.get(), "/paris/in/new/york/"),
            dictionary_hits(a.get(), "/paris/in/new/york/"));
  EXPECT_EQ(regex_hit(b.get(), "12345"), (std::set<std::string>{"Zip", "Code"}));
  ASSERT_NE(b->tokenizer, nullptr);
  // Written again, the bytes are the same.
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_light_concepts(f, b.get()); }), bytes);

  // A file: any first word, then the type code.
  vizev_testing::temp_dir tmp{"light_concepts"};
  ASSERT_TRUE(tmp.ok());
  const char* dir = tmp.dir().c_str();
  const std::string path = std::string(dir) + "/set.lc";
  std::string file("\x07\x00\x00\x00", 4);
  file += bytes.substr(0, 4) + bytes;
  ASSERT_TRUE(stream_bytes::write_file(path, file));
  set_own c(load_light_concepts(path.c_str()));
  EXPECT_TRUE(c);
  recording_handler h;
  ASSERT_TRUE(stream_bytes::write_file(path, std::string(8, '\0') + bytes));
  EXPECT_EQ(load_light_concepts(path.c_str()), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Incorrect file type in " + path + "."));
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(LightConcepts, RefusesDamagedFiles) {
  repository_hold repository;
  light_concepts* built = nullptr;
  const std::string bytes = five_line_bytes(&built);
  set_own a(built);
  ASSERT_FALSE(bytes.empty());
  recording_handler h;
  // Every truncation is refused.
  for (size_t n = 0; n < bytes.size(); n += 1 + n / 4) {
    light_concepts* s = stream_bytes::read_back(bytes.substr(0, n), read_light_concepts);
    EXPECT_EQ(s, nullptr) << n;
    free_light_concepts(s, 0);
  }
  // Every corrupted byte gives a null or a set whose members fit.
  // Sparse over the head, every word of the tail (sizes and members).
  std::vector<size_t> at;
  for (size_t i = 0; i < bytes.size(); i += 1 + i / 2) at.push_back(i);
  for (size_t i = bytes.size() - 48; i < bytes.size(); i += 8) at.push_back(i);
  for (size_t i : at) {
    std::string bad = bytes;
    bad[i] = static_cast<char>(bad[i] ^ 0x5a);
    set_own s(stream_bytes::read_back(bad, read_light_concepts));
    if (!s) continue;
    for (uint32_t t = 0; t < s->set_count; ++t)
      for (uint32_t k = 0; k < s->set_sizes[t]; ++k)
        EXPECT_LT(static_cast<uint32_t>(get_static_d_int2(s->set_members, t, k)), s->concept_count);
  }
  h.clear();
  std::string wrong = bytes;
  wrong[4] = 2;
  EXPECT_EQ(stream_bytes::read_back(wrong, read_light_concepts), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unknown version"));
}

TEST(LightConcepts, FreeFollowsTheOwnerRule) {
  light_concepts* s = new_light_concepts();
  ASSERT_NE(s, nullptr);
  s->owner = 5;
  s->refcount = 3;
  free_light_concepts(s, 0);  // another owner: untouched
  EXPECT_EQ(s->refcount, 3);
  free_light_concepts(s, 5);
  EXPECT_EQ(s->refcount, 2);
  free_light_concepts(s, 5);
  free_light_concepts(s, 5);  // count 1: freed (ASan checks)
}

}  // namespace
