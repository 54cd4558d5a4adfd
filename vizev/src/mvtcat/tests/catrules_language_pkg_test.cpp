// Language packages, their text context and the expansion of field terms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvltk/lang_id.h"
#include "mvmrph/mdic.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtkzo/case.h"
#include "testing/german_compounds.h"
#include "testing/mdic_pairs.h"
#include "testing/recording_handler.h"

namespace {

// Checks language packages by running words, terms and whole rule lines through them and comparing
// the results as plain strings. The helpers build a package from two small dictionaries, one from
// word to lemma and one from lemma to forms, and turn streams and packed buffers into strings and
// vectors. A context loaded from a text file decides which tags are accepted for which language.
// The tests set language_id and semantic directly on the finished package before they depend on
// them. Work areas are released before the package, because their free call takes the package too.
struct pkg_fixture : catrules_test::files {
  static std::string display(const language_pkg_context* c) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    display_language_pkg_context(f, c);
    // The memory stream brings text and size up to date only on a flush or close, so the close
    // must come before they are read. The buffer then belongs to the caller, which copies it and
    // calls free.
    fclose(f);
    std::string out(text, size);
    free(text);
    return out;
  }
  static std::vector<std::string> forms(const language_pkg* p, language_pkg_context* c,
                                        const char* word) {
    language_pkg_work* w = new_language_pkg_work();
    d_string* out = new_d_string(100);
    uint32_t n = analyze_word_language_pkg(out, word, c, p, w);
    std::vector<std::string> list;
    const char* s = get_d_string(out);
    // The n results lie one after another in a single buffer, each ended by a zero byte. With
    // "dog" and "dogs", the second starts at offset 3 + 1 = 4. The count is the only end mark, so
    // the loop must not go past n.
    for (uint32_t k = 0; k < n; k++) {
      list.emplace_back(s);
      s += list.back().size() + 1;
    }
    free_d_string(out);
    free_language_pkg_work(w, p);
    return list;
  }
  // A package of small dictionaries: analyses (word -> lemma:tag) and forms
  // (lemma -> form:tag).
  static language_pkg* small_package() {
    // "dog" is entered twice to give one word two analyses, a noun and a verb. This lets the tests
    // see that a noun context keeps one and drops the other.
    mdic* analysis = mdic_pairs::build({{"dog", "dog:N"},
                                        {"dogs", "dog:Npl"},
                                        {"dog", "dog:V"},
                                        {"barks", "bark:V3sg"},
                                        {"big", "big:A"}});
    // Keyed the other way round, by lemma: "dogs" leads to the lemma "dog" in the first dictionary
    // and from there to three forms here. A context for nouns keeps "dog" and "dogs" and drops
    // "dogged", whose tag starts with V.
    mdic* forms = mdic_pairs::build({{"dog", "dog:N"},
                                     {"dog", "dogs:Npl"},
                                     {"dog", "dogged:Vpt"},
                                     {"bark", "bark:V"},
                                     {"bark", "barks:V3sg"}});
    // New dictionaries have count 0: the package becomes their only holder.
    language_pkg* p = build_short_language_pkg(nullptr, forms, analysis);
    // Must equal the id of the ENGLISH line in the contexts, since tags are matched per language.
    p->language_id = 2;
    return p;
  }
};

// Names such as Noun and Adjectives shrink to N and A, while JJ is kept as it stands; blanks and
// tabs after a comma are dropped. The line without a colon and the one with an unknown language
// add nothing, so one language remains.
TEST_F(pkg_fixture, ContextPrefixesAndDisplay) {
  language_pkg_context* c = load_txt_language_pkg_context(
      write("ctx", {"ENGLISH: Noun, Verb,Adjectives,\tJJ", "nolanguage", "KLINGON:N"}).c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(display(c),
            "LANGUAGE_PKG_CONTEXT\nNb languages: 1\n[0: ENGLISH] 4 tag prefixes: N V A JJ\n");
  // "jx" is accepted although JJ is the only prefix with a J, so sharing the first letter is
  // enough, in either case. "Adv" passes through the A of Adjectives, and "Pro" finds no prefix.
  const std::pair<const char*, int> tags[] = {{"N", 1},   {"Npl", 1}, {"nx", 1},  {"Vpt", 1},
                                              {"JJR", 1}, {"jx", 1},  {"Adv", 1}, {"Pro", 0}};
  for (const auto& [tag, accepted] : tags)
    EXPECT_EQ(match_tag_language_pkg_context(tag, 2, c), accepted) << tag;
  // The filter narrows the accepted tags to one first letter: V is still among the prefixes but is
  // now refused.
  c->filter = 1;
  c->filter_letter = 'N';
  EXPECT_EQ(match_tag_language_pkg_context("Npl", 2, c), 1);
  EXPECT_EQ(match_tag_language_pkg_context("V", 2, c), 0);
  EXPECT_EQ(match_tag_language_pkg_context("N", 3, c), 0);  // language not in the context
  free_language_pkg_context(c, 0);
  // An empty file gives a context with no languages rather than a null pointer.
  language_pkg_context* e = load_txt_language_pkg_context(write("empty", {}).c_str());
  EXPECT_EQ(display(e), "LANGUAGE_PKG_CONTEXT\nNb languages: 0\n");
  free_language_pkg_context(e, 0);
  // The short code "en" leads to the same language as ENGLISH, and the variants Nouns and Verbal
  // shrink to the same letters.
  language_pkg_context* v = load_txt_language_pkg_context(write("v", {"en:Nouns,Verbal"}).c_str());
  EXPECT_EQ(display(v),
            "LANGUAGE_PKG_CONTEXT\nNb languages: 1\n[0: ENGLISH] 2 tag prefixes: N V\n");
  free_language_pkg_context(v, 0);
}

TEST_F(pkg_fixture, LanguageNameOfThePackage) {
  language_pkg* p = small_package();
  d_string* name = new_d_string(8);
  language_name_language_pkg(name, p);
  EXPECT_STREQ(name->buf, "ENGLISH");  // id 2
  // An id with no known language gives a fixed text. It replaces the earlier name in the same
  // string and is not appended to it.
  p->language_id = 999999;
  language_name_language_pkg(name, p);
  EXPECT_STREQ(name->buf, "LINGP_UNKNOWN_LANGUAGE");
  free_d_string(name);
  free_language_pkg(p, 0);
}

TEST_F(pkg_fixture, UserTableGivesTheWordsOfItsLine) {
  // The line "dog:dogs, hound" forms one group of three words, and looking up the first or the
  // last returns the whole group in file order. The blank after the comma belongs to the word, so
  // the key is " hound". The line without a colon does not make the load fail.
  language_pkg* p = new_language_pkg();
  ASSERT_EQ(add_user_language_pkg(p, write("user", {"dog:dogs, hound", "cat:", "nocolon"}).c_str()),
            1);
  const std::vector<std::string> line = {"dog", "dogs", " hound"};
  EXPECT_EQ(forms(p, nullptr, "dog"), line);
  EXPECT_EQ(forms(p, nullptr, " hound"), line);
  EXPECT_TRUE(forms(p, nullptr, "cat").empty());  // no case semantic, no table entry
  vizev_testing::recording_handler handler;
  // A failed load returns 0 and leaves the earlier table in place, which the repeated lookup of
  // "dog" shows.
  EXPECT_EQ(add_user_language_pkg(p, dir.file("missing").c_str()), 0);
  EXPECT_EQ(forms(p, nullptr, "dog"), line);
  free_language_pkg(p, 0);
}

// A word the dictionary does not know but splits into known nouns stands
// for the forms of its last part behind the earlier parts.
TEST_F(pkg_fixture, CompoundsStandForTheFormsOfTheirLastPart) {
  mdic* analysis = german_compounds::german_dictionary();
  ASSERT_NE(analysis, nullptr);
  // There is no entry for "haus", which is why "tuerhaus" ends with no forms even though it can be
  // split.
  mdic* lemma_forms = mdic_pairs::build({{"tuer", "tuer:N"},
                                         {"tuer", "tueren:Npl"},
                                         {"garten", "garten:N"},
                                         {"garten", "gaerten:Npl"},
                                         {"hof", "hof:N"},
                                         {"hof", "hoefe:Npl"}});
  language_pkg* p = build_short_language_pkg(nullptr, lemma_forms, analysis);
  p->language_id = 2;
  // Dictionary lookups need a case semantic, and one loaded from an empty file is enough.
  p->semantic = load_from_txt_file_case_semantic(write("cs", {}).c_str());
  if (p->semantic == nullptr) GTEST_SKIP() << "no case semantic";
  language_pkg_context* nouns = load_txt_language_pkg_context(write("n", {"ENGLISH:Noun"}).c_str());
  language_pkg_context* verbs = load_txt_language_pkg_context(write("v", {"ENGLISH:Verb"}).c_str());
  using list = std::vector<std::string>;
  // For "haustuer" the split is "haus" and "tuer"; the forms of "tuer" are "tuer" and "tueren",
  // and "haus" is put before both. A changed vowel comes from the forms dictionary in the same
  // way: "garten" has "gaerten", so "kindergarten" gives "kindergaerten".
  const struct {
    const char* word;
    language_pkg_context* context;
    list want;
  } rows[] = {
      {"haustuer", nouns, {"haustuer", "haustueren"}},
      {"kindergarten", nouns, {"kindergarten", "kindergaerten"}},
      {"bahnhoftuer", nouns, {"bahnhoftuer", "bahnhoftueren"}},  // three parts
      {"bahnhof", nouns, {"bahnhof", "bahnhoefe"}},
      {"tuerhaus", nouns, {}},              // the last part's lemma has no forms
      {"haustuer", verbs, {}},              // the last part's tag is not accepted
      {"tuer", nouns, {"tuer", "tueren"}},  // a known word
      {"xyzzy", nouns, {"xyzzy"}},          // neither known nor split
  };
  for (const auto& r : rows) EXPECT_EQ(forms(p, r.context, r.word), r.want) << r.word;
  // A rule term marked for expansion takes the compound's forms.
  language_pkg_work* w = new_language_pkg_work();
  std::vector<std::string> expanded;
  // The mark @N is removed and the quotes are put back around each form; the return value is the
  // number of forms added.
  EXPECT_EQ(expand_term_language_pkg(&expanded, "\"haustuer@N\"", p, nouns, w), 2u);
  EXPECT_EQ(expanded, (list{"\"haustuer\"", "\"haustueren\""}));
  free_language_pkg_work(w, p);
  // A dictionary that allows no compounds: the word stands for itself.
  analysis->compounds = 0;
  EXPECT_EQ(forms(p, nouns, "haustuer"), list{"haustuer"});
  free_language_pkg_context(nouns, 0);
  free_language_pkg_context(verbs, 0);
  free_language_pkg(p, 0);
}

TEST_F(pkg_fixture, FormsFromSmallDictionaries) {
  language_pkg* p = small_package();
  language_pkg_context* c = load_txt_language_pkg_context(write("ctx", {"ENGLISH:Noun"}).c_str());
  // Without a case semantic the dictionary route is closed.
  EXPECT_TRUE(forms(p, c, "dog").empty());
  p->semantic = load_from_txt_file_case_semantic(write("cs", {}).c_str());
  if (p->semantic == nullptr) GTEST_SKIP() << "no case semantic";
  EXPECT_EQ(forms(p, c, "dog"), (std::vector<std::string>{"dog", "dogs"}));
  // An inflected word goes back to its lemma first, so "dogs" gives the same list as "dog", in the
  // order of the forms dictionary.
  EXPECT_EQ(forms(p, c, "dogs"), (std::vector<std::string>{"dog", "dogs"}));
  // A known word without an accepted tag gives nothing, whereas an unknown word gives itself.
  // Callers have to tell these two results apart.
  EXPECT_TRUE(forms(p, c, "barks").empty());                             // no accepted tag
  EXPECT_EQ(forms(p, c, "zebra"), (std::vector<std::string>{"zebra"}));  // unknown word
  language_pkg_work* w = new_language_pkg_work();
  std::vector<std::string> expanded;
  // Only the last word of a phrase is expanded; "big" is repeated unchanged before each form.
  EXPECT_EQ(expand_term_language_pkg(&expanded, "\"big dog@N\"", p, c, w), 2u);
  EXPECT_EQ(expanded, (std::vector<std::string>{"\"big dog\"", "\"big dogs\""}));
  std::string out;
  // Only a term behind a field name is expanded, into an OR group that repeats the field for each
  // form. The bare "dog@N" and the term ending in _L keep their text, mark included.
  rewrite_line_language_pkg(&out, "1:pets:(AND,_title:\"big dog@N\",\"dog@N\",_t:\"x_L@N\")", p, c,
                            w);
  EXPECT_EQ(out, "1:pets:(AND,(OR,_title:\"big dog\",_title:\"big dogs\"),\"dog@N\",_t:\"x_L@N\")");
  // "zebra" has just one form, so its term is left as it was, mark included. The comparisons on
  // _price and _p pass through, while the quoted equality on _t becomes a term enclosed by the
  // same byte pairs that "^" and "$" produce below. Its letters keep their case.
  rewrite_line_language_pkg(&out, "1:a:(AND,_title:\"zebra@N\",_price>=5,_p<3,_t=\"New York\")", p,
                            c, w);
  EXPECT_EQ(out, "1:a:(AND,_title:\"zebra@N\",_price>=5,_p<3,_t:\"\xBC\xBD New York \xBD\xBC\")");
  rewrite_line_language_pkg(&out, "1:a:(OR,_t:\"^dog$\")", p, c, w);
  EXPECT_EQ(out, "1:a:(OR,_t:\"\xBC\xBD dog \xBD\xBC\")");
  rewrite_line_language_pkg(&out, "no colons", p, c, w);
  EXPECT_EQ(out, "no colons");
  free_language_pkg_work(w, p);
  free_language_pkg_context(c, 0);
  free_language_pkg(p, 0);
}

std::string bytes_of(const language_pkg* p) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  // A non-fatal check, because the ASSERT macros can only be used in functions that return void.
  EXPECT_EQ(write_language_pkg(f, p), 1);
  fclose(f);
  std::string out(text, size);
  free(text);
  return out;
}

language_pkg* read_bytes(const std::string& bytes) {
  // fmemopen takes a non-const pointer, hence the cast; the mode "rb" only reads from the buffer.
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  language_pkg* p = read_language_pkg(f);
  fclose(f);
  return p;
}

// Writing the package that was read back must give the same bytes, which covers members that the
// test does not compare one by one.
TEST_F(pkg_fixture, VersionSixWrittenAndReadBackIdentical) {
  language_pkg* p = small_package();
  ASSERT_EQ(add_user_language_pkg(p, write("user", {"dog:hound"}).c_str()), 1);
  set_tag_prefixes_language_pkg(p, "Noun, Verb");
  std::string first = bytes_of(p);
  language_pkg* q = read_bytes(first);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->version, 6);
  EXPECT_EQ(bytes_of(q), first);
  EXPECT_EQ(forms(q, nullptr, "dog"), (std::vector<std::string>{"dog", "hound"}));
  free_language_pkg(q, 0);
  // Older versions: the same members without the later ones.
  auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::string absent = word(100000000);
  for (uint32_t version : {3u, 4u, 5u}) {
    // Version 3 is eight numbers, 32 bytes, with the language id as the sixth. Version 4 adds one
    // number and version 5 another, giving 36 and 40 bytes.
    std::string old =
        word(123098) + word(version) + absent + absent + absent + word(2) + absent + absent;
    if (version >= 4) old += absent;
    if (version >= 5) old += absent;
    language_pkg* o = read_bytes(old);
    ASSERT_NE(o, nullptr) << version;
    EXPECT_EQ(o->version, static_cast<int32_t>(version));
    EXPECT_EQ(o->language_id, 2u);
    free_language_pkg(o, 0);
  }
  // Truncated records and unknown versions are refused.
  vizev_testing::recording_handler handler;
  // A step of 7 is no multiple of 4, so the cuts fall inside four-byte numbers as well as between
  // them: 0, 7, 14, 21, 28.
  for (size_t cut = 0; cut + 1 < first.size(); cut += 7) {
    language_pkg* t = read_bytes(first.substr(0, cut));
    EXPECT_EQ(t, nullptr) << cut;
    free_language_pkg(t, 0);
  }
  EXPECT_EQ(read_bytes(word(123098) + word(7)), nullptr);
  EXPECT_NE(handler.last().message.find("Unknown file version (7)"), std::string::npos);
  free_language_pkg(p, 0);
}

}  // namespace

namespace {

// The English resources that tools/en_resources builds beside the test
// programs (<build>/resources), or an empty path.
std::string english_mdic_path() {
  char exe[4096];
  // readlink adds no zero byte, so the string must be built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string dir(exe, static_cast<size_t>(n));
  dir.resize(dir.rfind('/'));
  // For a program /b/tests/t this tries /b/tests/../resources first and then /b/tests/resources;
  // the first file that opens is taken.
  for (const char* up : {"/../resources", "/resources"}) {
    std::string path = dir + up + "/en.utf8.AnaInfTagFas.mdic";
    if (FILE* f = fopen(path.c_str(), "rb")) {
      fclose(f);
      return path;
    }
  }
  return "";
}

TEST_F(pkg_fixture, EnglishDictionaryExpandsBigDog) {
  const std::string path = english_mdic_path();
  if (path.empty()) GTEST_SKIP() << "English resources not built";
  mdic* english = load_mdic(path.c_str());
  ASSERT_NE(english, nullptr);
  // The forms dictionary: each candidate word under the lemmas that the
  // English dictionary gives it.
  mdic_pairs::pair_list inverse;
  d_string* answer = new_d_string(100);
  for (const char* w : {"dog", "dogs", "dogged", "dogging", "big", "bigger", "biggest"}) {
    if (lookup_word_mdic(answer, w, english) == 0) continue;
    std::string all = get_d_string(answer);
    size_t start = 0;
    // The loop runs one step past the last character so that the final analysis, which no
    // separator follows, is taken too. An answer "dog:Npl" to "dogs" would be turned round into
    // the pair "dog" and "dogs:Npl". A piece without a colon is skipped.
    for (size_t i = 0; i <= all.size(); i++)
      if (i == all.size() || all[i] == english->morpho->separator) {
        std::string a = all.substr(start, i - start);
        size_t colon = a.find(':');
        if (colon != std::string::npos)
          inverse.emplace_back(a.substr(0, colon), w + a.substr(colon));
        start = i + 1;
      }
  }
  free_d_string(answer);
  mdic* forms = mdic_pairs::build(inverse);
  ASSERT_NE(forms, nullptr);
  language_pkg* p = build_short_language_pkg(nullptr, forms, english);
  p->language_id = 2;
  p->semantic = load_from_txt_file_case_semantic(write("cs", {}).c_str());
  language_pkg_context* c =
      load_txt_language_pkg_context(write("ctx", {"ENGLISH:Noun,Verb,Adjectives"}).c_str());
  language_pkg_work* w = new_language_pkg_work();
  std::vector<std::string> expanded;
  // The context accepts verbs and adjectives too, yet "dogged" and "dogging" do not come back: the
  // letter after @ narrows the forms to nouns.
  ASSERT_EQ(expand_term_language_pkg(&expanded, "\"big dog@N\"", p, c, w), 2u);
  EXPECT_EQ(expanded, (std::vector<std::string>{"\"big dog\"", "\"big dogs\""}));
  std::string out;
  rewrite_line_language_pkg(&out, "1:pets:(OR,_title:\"big dog@N\")", p, c, w);
  // The new OR group is nested inside the existing OR and is not merged with it.
  EXPECT_EQ(out, "1:pets:(OR,(OR,_title:\"big dog\",_title:\"big dogs\"))");
  free_language_pkg_work(w, p);
  free_language_pkg_context(c, 0);
  free_language_pkg(p, 0);
}

}  // namespace
