// The synonym dictionary: compiling, the file form, question parsing and
// equivalent wordings.
#include "mvqa/syndic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "mvdt/alph_o.h"
#include "mvqa/qa_marks.h"
#include "mvqa/syndic_parse.h"
#include "mvqa/syndic_question.h"
#include "mvqa/syndic_tkzo.h"
#include "mvqa/syndic_trans.h"
#include "mvqa/tests/qa_fixture.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/prefix_cuts.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

// Builds a synonym dictionary from text sources, compares it through its printed form with the one
// loaded from disk, and uses it to recognise questions and find equivalent wordings. The fixture
// writes a fresh collection, with a finished dictionary file in it, for each test, so a test can
// start from the sources or from the file. Parsing fills a question object with the help of a work
// object, and the generation step then reads that result. The last tests cut or alter stored bytes
// to see that the readers refuse them.
std::string dump(syndic* dict) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  display_syndic(f, dict);
  fclose(f);
  std::string out(buffer, size);
  free(buffer);
  return out;
}

// The hook receives only the text, so the output has to gather outside the test; the one test that
// uses it clears it first.
std::string syndic_diag_text;
void to_syndic_diag_text(const char* text) { syndic_diag_text += text; }

class SyndicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vizev_testing::temp_path("syndic");
    mkdir(dir_.c_str(), 0700);
    set_ = qa_fixture::tagger_concepts();
    collection_ = qa_fixture::make_collection(dir_);
  }
  void TearDown() override {
    free_concepts(set_, 0);
    // The list includes a file that only one test writes; removing an absent file just fails,
    // while a file left behind would keep the directory from being removed.
    for (const char* f : {"qa.noise", "qa.qpattern", "qpattern.cm", "tkzo.bin", "qa.concepts",
                          "syndic.src", "syndic.elide", "qa.syndic", "dup.src"})
      std::remove(collection_.path(f).c_str());
    rmdir(dir_.c_str());
  }
  // Gives null when compiling fails; otherwise the caller frees the dictionary.
  syndic* build(const char* source = "syndic.src") {
    return build_syndic(set_, collection_.path(source).c_str(),
                        collection_.path("syndic.elide").c_str());
  }
  std::string dir_;
  concepts* set_ = nullptr;
  qa_fixture::collection collection_;
};

TEST_F(SyndicTest, CompilesGroupsAndRoundTrips) {
  syndic* dict = build();
  ASSERT_NE(dict, nullptr);
  // Comment, empty line and the four-field line take no entry number.
  EXPECT_EQ(count_entries_syndic(dict), 6u);
  // The sizes cut the entry list below into consecutive runs: entries 0 to 2 form the first group,
  // 3 to 5 the second.
  EXPECT_EQ(dict->group_sizes, (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(dict->grouped_entries, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  const std::string text = dump(dict);
  // Only the first entry is compared, up to the separator. Pairs name the canonical position
  // first: <0,2> says that <PERSON>, first in the canonical form, is third in the key.
  EXPECT_EQ(text.substr(0, text.find("<<<<")),
            "SYNDIC 6 entries.\n"
            "------- KEY: who is <PERSON> --------\n"
            "CANONICAL: <PERSON> is who\n"
            "KEY TYPE: \n"
            "INFO: [who:AFF]\n"
            "TRANSFORMATION: 3 MAPPINGS.\n"
            "<0,2> <1,1> <2,0>\n");
  // 'the' is elidable: the key word without counterpart is elided.
  EXPECT_NE(text.find("KEY: where is the <LOC> --------\nCANONICAL: <LOC> is where\n"
                      "KEY TYPE: \nINFO: [where:AFF]\nTRANSFORMATION: 4 MAPPINGS.\n"
                      "<0,3> <1,1> <2,0> <E,2>\n"),
            std::string::npos)
      << text;
  // Saved with its two-word header, loaded: the same dump.
  syndic* loaded = load_syndic(collection_.path("qa.syndic").c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(dump(loaded), text);
  FILE* f = fopen(collection_.path("qa.syndic").c_str(), "rb");
  // Three words are read: the two of the file header, then the first of the dictionary object
  // itself, which repeats the type.
  uint32_t header[3] = {};
  ASSERT_EQ(fread(header, 4, 3, f), 3u);
  fclose(f);
  EXPECT_EQ(header[0], 1u);
  EXPECT_EQ(header[1], SYNDIC_TYPE);
  EXPECT_EQ(header[2], SYNDIC_TYPE);
  EXPECT_EQ(class_weight_syndic("LOC", loaded), 400u);
  // A class without a weight gives 0, not an error.
  EXPECT_EQ(class_weight_syndic("UNKNOWN", loaded), 0u);
  free_syndic(loaded, 0);
  free_syndic(dict, 0);
}

TEST_F(SyndicTest, DuplicateKeyAndMissingInputs) {
  // The two lines differ only in their last two fields. The key alone decides, so the second is a
  // duplicate and the whole build fails instead of keeping one of them.
  qa_fixture::write_text(collection_.path("dup.src"),
                         "who is <PERSON>;<PERSON> is who;WHO;a;x\n"
                         "who is <PERSON>;<PERSON> is who;WHO;b;y\n");
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build("dup.src"), nullptr);
  ASSERT_TRUE(rec.saw(MV_ERROR));
  EXPECT_NE(rec.last().message.find("already contains a path"), std::string::npos)
      << rec.last().message;
  // Cleared between the cases so that each check sees only the messages of its own build.
  rec.clear();
  EXPECT_EQ(build_syndic(set_, collection_.path("nothere").c_str(),
                         collection_.path("syndic.elide").c_str()),
            nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + collection_.path("nothere") + "."));
  rec.clear();
  // This set has a classifier but is not the tagger set the other builds use, and it is refused
  // even though both source files are present.
  concepts* plain = concepts_fixture::classifier_set({"X"}, {"x,\n"});
  EXPECT_EQ(build_syndic(plain, collection_.path("syndic.src").c_str(),
                         collection_.path("syndic.elide").c_str()),
            nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "NOT SUPPORTED:lkfjas;dfjwopaesdk"));
  free_concepts(plain, 0);
}

TEST_F(SyndicTest, ParsePrefersWordsAndGeneratesEquivalents) {
  syndic* dict = load_syndic(collection_.path("qa.syndic").c_str());
  ASSERT_NE(dict, nullptr);
  // Taken before any parse, to show later that questions leave the dictionary's alphabet
  // unchanged.
  const uint32_t symbols = dict->alphabet->size(dict->alphabet);
  syndic_question* q = new_syndic_question();
  syndic_work* work = new_syndic_work();
  syndic_diag_text.clear();
  set_p_diag(to_syndic_diag_text);
  // "paris" is both a key word and a LOC stretch: the word path wins.
  ASSERT_TRUE(parse_syndic(q, "where is paris", dict, work));
  EXPECT_EQ(q->entry_index, 5u);
  // A class path when no word path completes a key.
  ASSERT_TRUE(parse_syndic(q, "where is london", dict, work));
  EXPECT_EQ(q->entry_index, 3u);
  // Earlier parses wrote to the same string, so the search runs from the end to find the last one.
  // The first line gives the words in key order, the second in canonical order, with the
  // question's own word in parentheses after each symbol.
  EXPECT_EQ(syndic_diag_text.substr(syndic_diag_text.rfind("SYNDIC_PARSE: 3 WORDS.\nwhere")),
            "SYNDIC_PARSE: 3 WORDS.\nwhere(where,0,1) is(is,0,1) <LOC>(london,0,1) \n"
            "SYNDIC_PARSE: 3 WORDS.\n<LOC>(london,0,1) is(is,0,1) where(where,0,1) \n");
  // Unknown question words do not enter the shared alphabet.
  EXPECT_EQ(dict->alphabet->size(dict->alphabet), symbols);
  // An empty question and one that completes no key both return false.
  EXPECT_FALSE(parse_syndic(q, "", dict, work));
  EXPECT_FALSE(parse_syndic(q, "how far is london", dict, work));
  // Equivalents: the group's members whose mapping leaves no canonical word
  // without its key word ('who was <PERSON>' and 'who <PERSON>' lack 'is'
  // and are left out), the question's own entry included.
  ASSERT_TRUE(parse_syndic(q, "who was john", dict, work));
  EXPECT_EQ(q->entry_index, 1u);
  generate_equic_syndic(q, dict, 1, work);
  // The question's own entry is among those left out here, so the one result comes from "who is
  // <PERSON>".
  EXPECT_EQ(count_syndic_parses(q), 1u);
  ASSERT_TRUE(parse_syndic(q, "who is john", dict, work));
  EXPECT_EQ(q->entry_index, 0u);
  generate_equic_syndic(q, dict, 1, work);
  ASSERT_EQ(count_syndic_parses(q), 1u);
  syndic_parse* p = new_syndic_parse();
  get_parse_syndic_parses(p, 0, q);
  // Must come before the words are read as text. It takes the work object as well as the
  // dictionary, since a question word such as "john" need not be in the dictionary's alphabet.
  resolve_syndic_parse(p, dict, work);
  ASSERT_EQ(p->word_count, 3u);
  EXPECT_STREQ(word_syndic_parse(2, p), "<PERSON>");
  EXPECT_STREQ(alternative_syndic_parse(2, 0, p), "john");
  generate_equic_syndic(q, dict, 0, work);  // mode 0 generates nothing
  // The earlier result is gone too, so a call with mode 0 also empties the list.
  EXPECT_EQ(count_syndic_parses(q), 0u);
  set_p_diag(nullptr);
  free_syndic_parse(p, 0);
  free_syndic_work(work, 0);
  free_syndic_question(q, 0);
  free_syndic(dict, 0);
}

TEST_F(SyndicTest, ReaderRefusesDamagedFiles) {
  std::string bytes;
  {
    FILE* f = fopen(collection_.path("qa.syndic").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
  }
  // Skips the two 4-byte header words, because read_syndic starts at the object while load_syndic
  // expects the header in front.
  const std::string object = bytes.substr(8);
  auto r = prefix_cuts::check(
      object, [](FILE* f) { return read_syndic(f); }, [](syndic* d) { free_syndic(d, 0); }, false,
      60);
  // Without this the refusals below would prove nothing, as a reader that refuses everything would
  // pass them.
  EXPECT_TRUE(r.whole_accepted);
  prefix_cuts::expect_all_refused(r);
  // Another type (the thesaurus speller's 2938743) and another version.
  vizev_testing::recording_handler rec;
  for (uint32_t word : {2938743u, 7u}) {
    std::string bad = object;
    // The type is the first word of the object and the version the second, so 7 is written at byte
    // 4 and the other value at byte 0.
    const size_t at = word == 7u ? 4 : 0;
    memcpy(&bad[at], &word, 4);
    FILE* f = fmemopen(bad.data(), bad.size(), "rb");
    EXPECT_EQ(read_syndic(f), nullptr);
    fclose_file(f);
  }
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type."));
  EXPECT_TRUE(rec.saw(MV_ERROR, "unknown version"));
  // load_syndic: a wrong header word or a missing file, silently.
  rec.clear();
  EXPECT_EQ(load_syndic(collection_.path("nothere").c_str()), nullptr);
  EXPECT_EQ(load_syndic(collection_.path("qa.noise").c_str()), nullptr);
  EXPECT_EQ(rec.count(), 0u);
}

TEST(SyndicTokenizer, KeepsBracketedSymbols) {
  tokenizer_o* inner = new_from_charset_tokenizer_o("[a-zA-Z0-9]");
  tokenizer_o* tk = new_wrapped_syndic_tokenizer_o(wrap_syndic_tokenizer(inner));
  // Lists each token with its first and last character position, both inclusive, so a one-letter
  // token such as "b" shows as 3-3.
  auto tokens = [&](const char* text) {
    std::string out;
    token* t = tk->new_token(tk);
    for (int more = tk->first_token(tk, t, text); more; more = tk->next_token(tk, t, text))
      out += std::string(get_text_token(t)) + "@" + std::to_string(t->char_start) + "-" +
             std::to_string(t->char_end) + " ";
    tk->free_token(tk, t, t->owner);
    return out;
  };
  // The inner tokenizer knows only letters and digits and would lose the brackets; the wrapper
  // keeps a bracketed symbol as one token.
  EXPECT_EQ(tokens("<PERSON> was born in <LOC>"),
            "<PERSON>@0-7 was@9-11 born@13-16 in@18-19 <LOC>@21-25 ");
  // The closing bracket ends a symbol even without a blank after it.
  EXPECT_EQ(tokens("<a>b"), "<a>@0-2 b@3-3 ");
  // Without a closing bracket the token runs to the end of the text and keeps its "<".
  EXPECT_EQ(tokens("<abc"), "<abc@0-3 ");
  EXPECT_EQ(tokens("x  <y>"), "x@0-0 <y>@3-5 ");
  // Written and read back through its kind code.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  ASSERT_EQ(tk->write(tk, f), 1);
  fclose(f);
  std::string bytes(buffer, size);
  free(buffer);
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  tokenizer_o* back = read_syndic_tokenizer_o(in);
  fclose_file(in);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, SYNDIC_TOKENIZER_KIND);
  free_tokenizer_o(back, 0);
  vizev_testing::recording_handler rec;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // Opening a memory stream of length 0 may fail on some platforms, so the empty case opens one
    // byte but never calls the reader.
    FILE* c = fmemopen(bytes.data(), cut == 0 ? 1 : cut, "rb");
    tokenizer_o* t = cut == 0 ? nullptr : read_syndic_tokenizer_o(c);
    EXPECT_EQ(t, nullptr) << cut;
    fclose_file(c);
  }
  std::string other = bytes;
  // The kind code comes first in the stored form, so changing its first byte makes the kind
  // unknown while the rest stays intact.
  other[0] = 9;
  FILE* o = fmemopen(other.data(), other.size(), "rb");
  EXPECT_EQ(read_syndic_tokenizer_o(o), nullptr);
  fclose_file(o);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown tokenizer type."));
  free_tokenizer_o(tk, 0);
}

}  // namespace
