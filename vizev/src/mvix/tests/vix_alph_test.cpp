#include "mvix/vix/vix_alph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using alph_own = owner_ptr<vix_alph, release_vix_alph>;

uint32_t look(vix_alph* d, std::string text, int add = 1, int normalize = 0) {
  return lookup_vix_alph(d, text.data(), add, normalize, 1, nullptr);
}

// The words of a CSV corpus (id,text), split at non-letters, when
// VIZEV_CORPUS_DIR names the folder of the benchmark corpora; otherwise a
// fixed pseudo-random vocabulary drawn with repeats.
std::vector<std::string> corpus_words(const char* file, size_t fallback) {
  std::vector<std::string> out;
  if (const char* dir = std::getenv("VIZEV_CORPUS_DIR")) {
    std::ifstream in(std::string(dir) + "/" + file, std::ios::binary);
    std::string w;
    char c;
    while (in.get(c)) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c & 0x80)) {
        w += c;
      } else if (!w.empty()) {
        out.push_back(w);
        w.clear();
      }
    }
    if (!out.empty()) return out;
  }
  std::mt19937 rng(14114);
  for (size_t i = 0; i < fallback; ++i) {
    std::string w;
    for (int n = 2 + static_cast<int>(rng() % 9); n > 0; --n)
      w += static_cast<char>((rng() % 7 == 0 ? 'A' : 'a') + rng() % 26);
    out.push_back(w);
  }
  return out;
}

TEST(VixAlph, EdgeCases) {
  alph_own d(new_vix_alph());
  // First id 0 at text offset 1.
  EXPECT_EQ(look(d.get(), "first"), 0u);
  EXPECT_EQ(d->offsets[0], 1u);
  EXPECT_STREQ(get_term_vix_alph(d.get(), 0), "first");
  // Paris found as paris; the caller's buffer is lower-cased.
  EXPECT_EQ(look(d.get(), "paris"), 1u);
  std::string buf = "Paris";
  EXPECT_EQ(lookup_vix_alph(d.get(), buf.data(), 0, 1, 0, nullptr), 1u);
  EXPECT_EQ(buf, "paris");
  EXPECT_EQ(look(d.get(), "Paris", 0), MV_NONE);
  // Flags of new terms.
  const std::pair<const char*, int> flags[] = {{"ABC_", 1}, {"ABC", 0}, {"A_B", 0},
                                               {"abc_", 0}, {"_", 1},   {"AB_C_", 1}};
  for (const auto& [t, f] : flags) {
    const uint32_t id = look(d.get(), t);
    EXPECT_EQ(d->flags[id], f) << t;
  }
  // Freezing twice changes nothing the second time.
  ASSERT_EQ(make_static_vix_alph(d.get()), 1);
  static_hash_string* s = d->shash;
  ASSERT_EQ(make_static_vix_alph(d.get()), 1);
  EXPECT_EQ(d->shash, s);
  EXPECT_EQ(look(d.get(), "paris", 0), 1u);
  EXPECT_EQ(look(d.get(), "ABC_", 0), 2u);
}

// Lookups fold the case of UTF-8 capitals beyond ASCII, as of ASCII ones, so
// that a word at a sentence start or in a heading in capitals is the word;
// bytes of another code page and the characters whose lower case takes
// another number of bytes stay as they are.
TEST(VixAlph, LookupsFoldTheCaseOfUtf8Letters) {
  const std::pair<const char*, const char*> rows[] = {
      {"DATEI", "datei"},
      {"ÜBERSICHT", "übersicht"},
      {"RÜCKGABEWERT", "rückgabewert"},
      {"Élément", "élément"},
      {"ÉLÉMENT", "élément"},
      {"ÑANDÚ", "ñandú"},
      {"ФАЙЛ", "файл"},
      {"ΑΘΉΝΑ", "αθήνα"},
      {"ŁÓDŹ", "łódź"},
      {"ＡＢＣ", "ａｂｃ"},        // full-width capitals (three bytes each)
      {"größe", "größe"},          // nothing to fold
      {"文件", "文件"},            // no case
      {"İstanbul", "İstanbul"},    // U+0130 lowers to one byte
      {"Ⱥ", "Ⱥ"},                  // U+023A lowers to three bytes
      {"\xC9T\xC9", "\xC9t\xC9"},  // ISO 8859-1: only ASCII folds
      {"A\xC3", "a\xC3"},          // a character cut short
      {"\xC0\x80X", "\xC0\x80x"},  // an over-long form
  };
  alph_own d(new_vix_alph());
  for (const auto& [text, folded] : rows) {
    std::string buf = text;
    const uint32_t id = lookup_vix_alph(d.get(), buf.data(), 1, 1, 1, nullptr);
    EXPECT_EQ(buf, folded) << text;
    EXPECT_STREQ(get_term_vix_alph(d.get(), id), folded) << text;
    EXPECT_EQ(look(d.get(), folded, 0), id) << text;
  }
}

// A word that an earlier build stored with its capitals beyond ASCII (it
// lower-cased ASCII letters only) is still found by that spelling.
TEST(VixAlph, WordsOfTheAsciiOnlyFoldAreStillFound) {
  alph_own d(new_vix_alph());
  const uint32_t old = look(d.get(), "Übersicht");  // stored as it was, unfolded
  EXPECT_EQ(look(d.get(), "ÜBERSICHT", 0, 1), old);
  EXPECT_EQ(look(d.get(), "übersicht", 0, 1), MV_NONE);
  const uint32_t folded = look(d.get(), "ÜBERSICHT", 1, 1);  // a build adds the folded form
  EXPECT_NE(folded, old);
  EXPECT_EQ(look(d.get(), "Übersicht", 0, 1), folded);
}

TEST(VixAlph, RefusedCalls) {
  vizev_testing::recording_handler rec;
  alph_own d(new_vix_alph());
  std::string w = "x";
  EXPECT_EQ(lookup_vix_alph(d.get(), w.data(), 1, 0, 0, nullptr), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "lose round trip mapping\n"));
  ASSERT_EQ(make_static_vix_alph(d.get()), 1);
  EXPECT_EQ(look(d.get(), "y"), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't modify serialized alph\n"));
  alph_own child(new_vix_alph());
  set_parent_vix_alph(child.get(), d.get());
  EXPECT_EQ(append_vix_alph(d.get(), child.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't append to static alph"));
  EXPECT_EQ(vix_alph_save(d.get(), "/nonexistent-dir/x.alph"), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't write alph file\n"));
}

TEST(VixAlph, ParentChain) {
  alph_own parent(new_vix_alph());
  for (int i = 0; i < 500; ++i) look(parent.get(), "p" + std::to_string(i));
  alph_own child(new_vix_alph());
  set_parent_vix_alph(child.get(), parent.get());
  EXPECT_EQ(look(child.get(), "new"), 500u);
  EXPECT_STREQ(get_term_vix_alph(child.get(), 500), "new");
  EXPECT_EQ(look(child.get(), "p7"), 7u);  // the parent's id, not added
  EXPECT_EQ(child->nb_terms, 1u);
  EXPECT_STREQ(get_term_vix_alph(child.get(), 7), "p7");
  EXPECT_EQ(get_term_vix_alph(child.get(), 501), nullptr);
  // Appending gives the parent the child's terms under the chain's ids.
  EXPECT_EQ(look(child.get(), "newer"), 501u);
  ASSERT_EQ(append_vix_alph(parent.get(), child.get()), 1);
  EXPECT_EQ(look(parent.get(), "new", 0), 500u);
  EXPECT_EQ(look(parent.get(), "newer", 0), 501u);
  // The rebuild of a chained dictionary keeps its own ids from 0.
  alph_own copy(vix_alph_rebuild(parent.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->nb_terms, 502u);
  EXPECT_EQ(contains_all_vix_alph(copy.get(), parent.get(), nullptr), 1);
  EXPECT_EQ(contains_all_vix_alph(child.get(), parent.get(), nullptr), 1);
  alph_own other(new_vix_alph());
  look(other.get(), "absent");
  EXPECT_EQ(contains_all_vix_alph(copy.get(), other.get(), nullptr), 0);
  // The parent stays alive while the child holds it.
  vix_alph* p = parent.release();
  release_vix_alph(p, 0);
  EXPECT_STREQ(get_term_vix_alph(child.get(), 3), "p3");
}

TEST(VixAlph, BooleanTermNames) {
  struct row {
    bool stbt;
    const char* value;
    int made;
    const char* term;
  };
  const row rows[] = {
      {true, "  a b ", 1, "stbt-kw-x97x32x98"}, {true, "   ", 0, "stbt-kw-"},
      {false, "ab", 1, "xybt-kw-x97x98"},       {false, "\t a\n", 1, "xybt-kw-x97"},
      {true, "\ta", 1, "stbt-kw-x9x97"},  // only the space is a blank here
      {false, " \t\n", 0, "xybt-kw-"},          {false, "\xE9", 1, "xybt-kw-x233"},
  };
  for (const row& r : rows) {
    std::string out;
    const int made =
        r.stbt ? make_stbt_term_vix(out, "kw", r.value) : make_xybt_term_vix(out, "kw", r.value);
    EXPECT_EQ(made, r.made) << r.value;
    if (made) {
      EXPECT_EQ(out, r.term);
    }
  }
  alph_own d(new_vix_alph());
  std::string st, xy;
  make_stbt_term_vix(st, "lang", "en");
  make_xybt_term_vix(xy, "lang", "en");
  const uint32_t sid = look(d.get(), st);
  const uint32_t xid = look(d.get(), xy);
  EXPECT_EQ(get_stbt_id_vix(d.get(), xid, nullptr), sid);
}

// Every word of the corpus added, against a std::map of first appearance;
// the hash grows past its first size; frozen, saved and loaded, the ids stay.
TEST(VixAlph, CorpusIdsSurviveRehashFreezeSaveLoad) {
  auto words = corpus_words("en-small.csv", 150000);
  alph_own d(new_vix_alph());
  std::map<std::string, uint32_t> ref;
  for (std::string w : words) {
    std::string key = w;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = ref.emplace(key, static_cast<uint32_t>(ref.size())).first;
    ASSERT_EQ(lookup_vix_alph(d.get(), w.data(), 1, 1, 1, nullptr), it->second);
  }
  // Rehashing happened when the vocabulary outgrew 80% of the buckets.
  if (ref.size() >= 0.8 * VIX_ALPH_BUCKETS) {
    EXPECT_GT(d->hash->nb_buckets, VIX_ALPH_BUCKETS);
  }
  ASSERT_EQ(verify_vix_alph(d.get()), 1);
  mvix_test::scratch dir;
  const std::string grow_path = dir.path("grow.alph");
  ASSERT_EQ(vix_alph_save(d.get(), grow_path.c_str()), 1);
  EXPECT_EQ(mvix_test::read_all(grow_path).size(), size_vix_alph(d.get()));
  ASSERT_EQ(make_static_vix_alph(d.get()), 1);
  const std::string path = dir.path("t.alph");
  ASSERT_EQ(vix_alph_save(d.get(), path.c_str()), 1);
  for (const std::string& p : {grow_path, path}) {
    alph_own back(vix_alph_load(p.c_str()));
    ASSERT_TRUE(back);
    ASSERT_EQ(verify_vix_alph(back.get()), 1);
    EXPECT_EQ(back->nb_terms, ref.size());
    for (const auto& [w, id] : ref) {
      ASSERT_EQ(look(back.get(), w, 0), id) << w;
      ASSERT_EQ(look(d.get(), w, 0), id) << w;
      ASSERT_STREQ(get_term_vix_alph(back.get(), id), w.c_str());
    }
    // A loaded dictionary grows on.
    EXPECT_EQ(look(back.get(), "zzz-not-a-word"), ref.size());
  }
}

// A new dictionary keeps its starting buckets however few terms it holds;
// saved so, it loads again.
TEST(VixAlph, FewTermsInTheStartingTableSaveAndLoad) {
  alph_own d(new_vix_alph());
  for (const char* w : {"a", "bb", "ccc"}) look(d.get(), w);
  mvix_test::scratch dir;
  const std::string path = dir.path("few.alph");
  ASSERT_EQ(vix_alph_save(d.get(), path.c_str()), 1);
  alph_own back(vix_alph_load(path.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(look(back.get(), "bb", 0), 1u);
}

// Truncations and byte flips of a small file are refused or give a sound
// dictionary; never a crash.
TEST(VixAlph, DamagedFiles) {
  vizev_testing::recording_handler rec;
  alph_own big(new_vix_alph());
  for (const char* w : {"a", "bb", "CC_", "ddd"}) look(big.get(), w);
  alph_own d(vix_alph_rebuild(big.get()));  // a hash sized to the terms: small files
  ASSERT_TRUE(d);
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_vix_alph(d.get(), f); });
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    FILE* f = stream_bytes::stream_of(bytes.substr(0, cut));
    EXPECT_EQ(read_vix_alph(f), nullptr) << cut;
    std::fclose(f);
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string b = bytes;
    b[i] = static_cast<char>(b[i] ^ 0x5A);
    FILE* f = stream_bytes::stream_of(b);
    if (vix_alph* r = read_vix_alph(f)) {
      for (uint32_t id = 0; id < r->nb_terms + 2; ++id) get_term_vix_alph(r, id);
      verify_vix_alph(r);
      release_vix_alph(r, 0);
    }
    std::fclose(f);
  }
}

// The compact form of a loaded dictionary answers as the dictionary read:
// every lookup of a table of texts (terms, near misses, case variants
// through the normalizing lookup), its size and written bytes, the ids of
// new terms once it grows and its frozen form, even after its file was
// replaced. Byte flips that leave a readable file whose hash disagrees with
// its texts keep the hash as read, and still answer alike.
TEST(VixAlph, CompactFormAnswersAsTheDictionaryRead) {
  vizev_testing::recording_handler rec;
  std::mt19937 rng(404);
  alph_own d(new_vix_alph());
  std::vector<std::string> words;
  for (int i = 0; i < 1500; ++i) {
    std::string w;
    for (uint32_t k = 1 + rng() % 9; k > 0; --k) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
    look(d.get(), w);
  }
  for (const char* w : {"stbt-topic-x116x111", "xybt-topic-x65", "CC_", "\xC3\xA9t\xC3\xA9"})
    look(d.get(), w);
  mvix_test::scratch dir;
  const std::string path = dir.path("c.alph");
  ASSERT_EQ(vix_alph_save(d.get(), path.c_str()), 1);
  const std::string saved = mvix_test::read_all(path);
  std::vector<std::string> probes = words;
  for (const std::string& w : std::vector<std::string>(words.begin(), words.begin() + 200)) {
    probes.push_back(w + "s");
    probes.push_back(w.substr(0, w.size() - 1));
    std::string upper = w;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    probes.push_back(upper);
  }
  for (const char* w : {"", "stbt-topic-x116x111", "xybt-topic-x65", "CC_", "cc_", "zzzzzzzzzz"})
    probes.push_back(w);
  auto written = [](const vix_alph* a) {
    return stream_bytes::written([&](FILE* f) { write_vix_alph(a, f); });
  };
  auto same_answers = [&](vix_alph* plain, vix_alph* compact, const char* what) {
    for (const std::string& w : probes)
      for (int normalize : {0, 1})
        ASSERT_EQ(look(compact, w, 0, normalize), look(plain, w, 0, normalize))
            << what << " [" << w << "] " << normalize;
    for (uint32_t id = 0; id < plain->nb_terms + 2; ++id) {
      const char* a = get_term_vix_alph(plain, id);
      const char* b = get_term_vix_alph(compact, id);
      ASSERT_EQ(a == nullptr, b == nullptr) << what << id;
      if (a != nullptr) {
        ASSERT_STREQ(a, b) << what << id;
      }
    }
    EXPECT_EQ(verify_vix_alph(compact), verify_vix_alph(plain)) << what;
    EXPECT_EQ(size_vix_alph(compact), size_vix_alph(plain)) << what;
    EXPECT_EQ(written(compact), written(plain)) << what;
  };
  alph_own plain(vix_alph_load(path.c_str()));
  alph_own compact(vix_alph_load_compact(path.c_str()));
  ASSERT_TRUE(plain && compact);
  ASSERT_EQ(compact->hash, nullptr);
  ASSERT_FALSE(compact->slots.empty());
  same_answers(plain.get(), compact.get(), "loaded");
  EXPECT_EQ(written(compact.get()), saved);
  // The file replaced under the same name: the dictionary still holds its
  // own file's hash.
  std::ofstream(path + ".new", std::ios::binary) << "other";
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(written(compact.get()), saved);
  // Growing takes the stored hash back; new terms get the same ids.
  for (const char* w : {"newterm", "another", "aaaa"})
    EXPECT_EQ(look(compact.get(), w), look(plain.get(), w)) << w;
  EXPECT_NE(compact->hash, nullptr);
  same_answers(plain.get(), compact.get(), "grown");
  EXPECT_FALSE(alph_own(vix_alph_load_compact(dir.path("none.alph").c_str())));
  // Flipped bytes of a small file: each readable one answers alike in both
  // loads, in the compact form or not.
  alph_own small(new_vix_alph());
  for (const char* w : {"a", "bb", "CC_", "ddd", "eeee"}) look(small.get(), w);
  alph_own tight(vix_alph_rebuild(small.get()));
  ASSERT_TRUE(tight);
  const std::string bytes = written(tight.get());
  int kept = 0, compacted = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string b = bytes;
    b[i] = static_cast<char>(b[i] ^ 0x21);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    alph_own p1(vix_alph_load(path.c_str()));
    alph_own c1(vix_alph_load_compact(path.c_str()));
    ASSERT_EQ(p1 == nullptr, c1 == nullptr) << i;
    if (!p1) continue;
    (c1->hash == nullptr ? compacted : kept) += 1;
    probes = {"a", "bb", "cc_", "CC_", "ddd", "eeee", "b", "dd", ""};
    same_answers(p1.get(), c1.get(), "flipped");
    ASSERT_EQ(make_static_vix_alph(c1.get()), make_static_vix_alph(p1.get())) << i;
    same_answers(p1.get(), c1.get(), "flipped and frozen");
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(compacted, 0);
}

// At every size, the compact table (at most 80% full) finds each text under
// its id and no other word, as the dictionary read finds them.
TEST(VixAlph, CompactTableFindsEveryTextAtEverySize) {
  mvix_test::scratch dir;
  const std::string path = dir.path("s.alph");
  for (uint32_t n : {1u, 2u, 5u, 47u, 48u, 64u, 65u, 300u, 4096u, 9000u}) {
    alph_own d(new_vix_alph());
    for (uint32_t i = 0; i < n; ++i) look(d.get(), "w" + std::to_string(i * 7919));
    ASSERT_EQ(d->nb_terms, n);
    ASSERT_EQ(vix_alph_save(d.get(), path.c_str()), 1);
    alph_own plain(vix_alph_load(path.c_str()));
    alph_own compact(vix_alph_load_compact(path.c_str()));
    ASSERT_TRUE(plain && compact) << n;
    ASSERT_EQ(compact->hash, nullptr) << n;
    EXPECT_LE(compact->slots.size(), n + n / 4 + 16) << n;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string w = "w" + std::to_string(i * 7919);
      ASSERT_EQ(look(compact.get(), w, 0), i) << n << " " << w;
      for (const std::string& miss :
           {w + "x", "v" + w.substr(1), "w" + std::to_string(i * 7919 + 1)})
        ASSERT_EQ(look(compact.get(), miss, 0), look(plain.get(), miss, 0)) << n << " " << miss;
    }
  }
}

// Dictionary files made by hand, whose stored hash holds the texts in ways
// the writer never lays out: the load in the compact form keeps the hash
// as read exactly when a lookup in it would not find each text under its
// own id, and answers as the dictionary read either way; a damaged file is
// refused by both loads with the same messages.
TEST(VixAlph, CompactLoadOfHandMadeHashes) {
  struct entry {
    std::string key;  // without its NUL
    uint32_t value;
    int bucket_shift;  // added to the key's bucket
  };
  auto u32 = [](std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  // texts[id] ("-" for an id without text); entries in chain order; the
  // version-2 form keeps one byte more per key; with a reverse store.
  auto alph_file = [&](const std::vector<std::string>& texts, const std::vector<entry>& entries,
                       uint32_t version, bool reverse) {
    const uint32_t nb = 7;
    std::string out;
    u32(out, static_cast<uint32_t>(texts.size()));
    u32(out, HASH_STRING_TYPE);
    u32(out, version);
    u32(out, static_cast<uint32_t>(entries.size()));
    u32(out, nb);
    std::map<uint32_t, std::vector<entry>> buckets;
    for (const entry& e : entries) {
      const uint32_t b = (hash_string_bucket(e.key.c_str(), nb) + e.bucket_shift) % nb;
      buckets[b].push_back(e);
    }
    for (const auto& [b, chain] : buckets) {
      u32(out, b);
      for (const entry& e : chain) {
        u32(out, static_cast<uint32_t>(e.key.size() + 1));
        out.append(e.key.c_str(), e.key.size() + 1);
        if (version == 2) out.push_back('\0');
        u32(out, e.value);
      }
      u32(out, MV_NONE);
    }
    u32(out, MV_NONE);
    u32(out, reverse ? 1 : 0);
    if (reverse) {
      std::string keys;
      for (const entry& e : entries) {
        u32(out, static_cast<uint32_t>(keys.size()));
        keys += e.key + '\0';
      }
      u32(out, static_cast<uint32_t>(keys.size()));
      out += keys;
    }
    std::string area(1, '\0'), flags;
    std::vector<uint32_t> offsets;
    for (const std::string& t : texts) {
      offsets.push_back(t == "-" ? 0 : static_cast<uint32_t>(area.size()));
      if (t != "-") area += t + '\0';
      flags.push_back(t == "-" ? '\0' : static_cast<char>(vix_alph_term_flag(t.c_str())));
    }
    u32(out, static_cast<uint32_t>(offsets.size()));
    for (uint32_t o : offsets) u32(out, o);
    u32(out, static_cast<uint32_t>(area.size()));
    return out + area + flags;
  };
  struct hand_case {
    const char* what;
    std::vector<std::string> texts;
    std::vector<entry> entries;
    uint32_t version;
    bool reverse;
    bool compact;
  };
  const std::vector<hand_case> cases = {
      {"as written",
       {"aa", "b", "CC_", "-"},
       {{"aa", 0, 0}, {"b", 1, 0}, {"CC_", 2, 0}},
       3,
       false,
       true},
      {"version 2", {"aa", "b", "CC_"}, {{"aa", 0, 0}, {"b", 1, 0}, {"CC_", 2, 0}}, 2, false, true},
      {"reverse store", {"aa", "b"}, {{"aa", 0, 0}, {"b", 1, 0}}, 3, true, true},
      {"two ids of one text",
       {"aa", "aa", "b"},
       {{"aa", 0, 0}, {"aa", 1, 0}, {"b", 2, 0}},
       3,
       false,
       false},
      {"two ids of one text, later id first",
       {"aa", "aa", "b"},
       {{"aa", 1, 0}, {"aa", 0, 0}, {"b", 2, 0}},
       3,
       false,
       false},
      {"a key in another bucket", {"aa", "b"}, {{"aa", 0, 0}, {"b", 1, 3}}, 3, false, false},
      {"an empty text", {"aa", ""}, {{"aa", 0, 0}, {"", 1, 0}}, 3, false, false},
      {"a key that is not its id's text",
       {"aa", "b"},
       {{"aa", 0, 0}, {"c", 1, 0}},
       3,
       false,
       false},
      {"an id twice", {"aa", "b"}, {{"aa", 0, 0}, {"b", 0, 0}}, 3, false, false},
      {"a text without entry", {"aa", "b"}, {{"aa", 0, 0}}, 3, false, false},
      {"an entry of an id without text", {"aa", "-"}, {{"aa", 0, 0}, {"x", 1, 0}}, 3, false, false},
  };
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  const std::string path = dir.path("h.alph");
  auto written = [](const vix_alph* a) {
    return stream_bytes::written([&](FILE* f) { write_vix_alph(a, f); });
  };
  for (const hand_case& c : cases) {
    const std::string bytes = alph_file(c.texts, c.entries, c.version, c.reverse);
    ASSERT_TRUE(stream_bytes::write_file(path, bytes));
    alph_own plain(vix_alph_load(path.c_str()));
    alph_own compact(vix_alph_load_compact(path.c_str()));
    ASSERT_TRUE(plain && compact) << c.what;
    EXPECT_EQ(compact->hash == nullptr, c.compact) << c.what;
    EXPECT_EQ(compact->slots.empty(), !c.compact) << c.what;
    for (const char* w : {"aa", "AA", "b", "CC_", "cc_", "c", "x", "", "zz"})
      EXPECT_EQ(look(compact.get(), w, 0), look(plain.get(), w, 0)) << c.what << " " << w;
    for (uint32_t id = 0; id < plain->nb_terms + 2; ++id) {
      const char* a = get_term_vix_alph(plain.get(), id);
      const char* b = get_term_vix_alph(compact.get(), id);
      ASSERT_EQ(a == nullptr, b == nullptr) << c.what << id;
      if (a != nullptr) {
        EXPECT_STREQ(a, b) << c.what << id;
      }
    }
    EXPECT_EQ(written(compact.get()), written(plain.get())) << c.what;
    EXPECT_EQ(look(compact.get(), "new"), look(plain.get(), "new")) << c.what;
    // Every truncation, and every byte flipped, of the first cases: the
    // same result and the same messages from both loads.
    if (&c - cases.data() > 3) continue;
    std::vector<std::string> damaged;
    for (size_t n = 0; n < bytes.size(); ++n) damaged.push_back(bytes.substr(0, n));
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::string b = bytes;
      b[i] = static_cast<char>(b[i] ^ 0x41);
      damaged.push_back(b);
    }
    for (const std::string& d : damaged) {
      ASSERT_TRUE(stream_bytes::write_file(path, d));
      rec.clear();
      alph_own p1(vix_alph_load(path.c_str()));
      const auto plain_raised = rec.raised();
      rec.clear();
      alph_own c1(vix_alph_load_compact(path.c_str()));
      ASSERT_EQ(p1 == nullptr, c1 == nullptr) << c.what;
      ASSERT_EQ(rec.raised().size(), plain_raised.size()) << c.what;
      for (size_t k = 0; k < plain_raised.size(); ++k)
        ASSERT_EQ(rec.raised()[k].message, plain_raised[k].message) << c.what;
      if (p1) {
        EXPECT_EQ(written(c1.get()), written(p1.get())) << c.what;
      }
    }
  }
}

}  // namespace
