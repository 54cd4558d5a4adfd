// Tokenizer sets (file versions, members, the builder from files), token
// lists over a small dictionary segmenter (words, texts as input bytes,
// chunks and quotations) and the utkzo record file.
#include "mvcjk/tokenizer_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/mvdic_build.h"
#include "mvcjk/mvdic_seg.h"
#include "mvcjk/segmenter_code.h"
#include "mvcjk/token_list.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcjk/utkzo_file.h"
#include "mvcl/chmap.h"
#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/utkzo.h"
#include "mvmrph/mdic.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/tests/encoding_test_util.h"
#include "mvuni/utf8_utf16.h"
#include "testing/mdic_pairs.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// An automaton over names without paths: the tagger's empty phrase list.
FSOBJECT* empty_phrase_automaton() {
  // Reverse lookup is switched on before the alphabet is made over the names, so the alphabet is
  // created on a table that already has it.
  hash_string* names = new_hash_string(31, 0);
  enable_reverse_hash_string(names);
  FSOBJECT* a = new_at_l44_fso_with_capacity(4, new_alph_o_of_hash_string(names));
  // The automaton gets one state and no path, so a walk has a state to begin in and finds no
  // phrase.
  add_state_at_l44(static_cast<AT_L44*>(a->underlying));
  // The count is taken here for the tagger that stores the pointer in blank_word_tagger.
  ++a->refcount;
  return a;
}

// A tagger over words separated by blanks, with one dictionary entry.
htagger* blank_word_tagger() {
  htagger* t = new_htagger_of_hntagger(nullptr);
  // The backslashes are doubled so that the charset parser, not the C++ compiler, sees \t, \n and
  // \r. The set is negated: a word is a run of characters other than these and the space.
  t->tokenizer = new_from_charset_tokenizer_o("[^ \\t\\n\\r]");
  incref_tokenizer_o(t->tokenizer);
  t->dictionary = mdic_pairs::build({{"\xE3\x80\x82", "\xE3\x80\x82:PUC"}});
  // Members are stored by plain assignment, so the reference the tagger holds has to be counted by
  // hand, as for the tokenizer above and the classifier below.
  ++t->dictionary->refcount;
  t->unit_classifier = new_classifier();
  ++t->unit_classifier->refcount;
  t->phrase_automaton = empty_phrase_automaton();
  t->phrases = new_phrase_table();
  return t;
}

// Binary mode keeps the bytes as they are on disk, which the tests need because they change single
// header bytes by offset. A file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the word out with memcpy, so the offset need not be aligned. It does no range check: the
// caller must know that four bytes follow the offset, which is why the tests assert a minimum size
// first.
uint32_t word_at(const std::string& bytes, size_t offset) {
  uint32_t w;
  std::memcpy(&w, bytes.data() + offset, 4);
  return w;
}

// One word as the tests expect it. Both offsets count bytes of the input and the end is inclusive,
// so a single three-byte character at the start of a text is 0 to 2.
struct set_word {
  uint32_t start, end;
  std::string text, tag;
  bool operator==(const set_word&) const = default;
};
// Lets gtest print the fields when a comparison of word lists fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const set_word& w) {
  return o << "{" << w.start << "," << w.end << "," << w.text << "," << w.tag << "}";
}
// One chunk as the tests expect it, with the same inclusive byte offsets as set_word. The lemmas
// field holds the chunk's info string, compared as one piece of text.
struct set_chunk {
  uint32_t start, end;
  std::string text, lemmas;
  bool operator==(const set_chunk&) const = default;
};
std::ostream& operator<<(std::ostream& o, const set_chunk& c) {
  return o << "{" << c.start << "," << c.end << "," << c.text << "," << c.lemmas << "}";
}

// Gives each test a fresh scratch directory with a small segmenter file in it. gtest makes a new
// fixture object for each test, so files that one test writes or damages are not seen by the next.
class TokenizerSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_quiet_atl13_dic(1);
    ASSERT_FALSE(dir.path.empty());
    chmap_path = enc_test::resource("chmap.bin");
    // GTEST_SKIP returns from SetUp and the test body does not run, so no test meets an empty
    // seg_path on this account.
    if (!enc_test::exists(chmap_path)) GTEST_SKIP() << "resource not built: " << chmap_path;
    // The builder takes the ASCII tokenizer as a path, so it is written to the scratch directory
    // first and the object is freed.
    tokenizer_o* ascii = new_from_charset_tokenizer_o("[A-Za-z0-9]");
    const std::string ascii_path = dir.file("ascii.tkzo");
    ASSERT_TRUE(save_tokenizer_o(ascii_path.c_str(), ascii));
    free_tokenizer_o(ascii, 0);
    const std::string dic = dir.file("dic.txt");
    // The temporary stream is closed at the end of this statement, so the whole list is on disk
    // before the builder opens it.
    std::ofstream(dic) << "中国,NN\n人民,NN\n银行,NN\n我,PN\n《,PUC\n》,PUC\n“,PUC\n”,PUC\n";
    mvdic_seg_data* d = build_u_tokenizer_mvdic_new(dic.c_str(), nullptr, nullptr,
                                                    ascii_path.c_str(), dir.path.c_str());
    ASSERT_NE(d, nullptr);
    seg_path = dir.file("zh.seg");
    u_tokenizer_o* s = u_tokenizer_new_mvdic_with(d);
    ASSERT_TRUE(save_u_tokenizer_o(seg_path.c_str(), s));
    // What the tests use is the saved file: make_set loads a segmenter of its own from seg_path
    // for each set.
    free_u_tokenizer_o(s, 0);
  }

  // A mode-0 set over the test segmenter, with a chunker of the patterns.
  tokenizer_set* make_set(const std::vector<std::string>& patterns) {
    // Zeroed memory matters here: the mode stays 0 and the chunker stays null unless patterns are
    // given below.
    auto* set = static_cast<tokenizer_set*>(std::calloc(1, sizeof(tokenizer_set)));
    set->tagger = blank_word_tagger();
    set->segmenter = load_u_tokenizer_o(seg_path.c_str());
    ++set->segmenter->refcount;
    // The set keeps the segmenter's stored code beside the pointer, and the two must agree.
    // FileVersionsAndRefusals checks the code again after reading a set back.
    set->segmenter_kind = stored_code_u_tokenizer_o(set->segmenter);
    set->char_map = load_chmap(chmap_path.c_str());
    // No patterns means no chunker at all, not an empty one. The version tests rely on this for
    // the short end of the written set.
    if (!patterns.empty()) {
      d_strings* p = new_d_strings(8);
      for (const std::string& s : patterns) add_d_strings(p, s.c_str());
      set->chunker = new_fpat_from_strings(static_cast<uint32_t>(patterns.size()), p);
      free_d_strings(p, 0);
    }
    return set;
  }

  // Runs the word-level tokenizer on a UTF-8 text and copies the result into plain values. List
  // and context are made anew for each call, so no state passes from one text to the next.
  std::vector<set_word> words(const tokenizer_set* set, const std::string& text) {
    token_list* list = new_token_list(set);
    token_list_context* c = new_token_list_context();
    const uint32_t n = tokenize_text_token_list(list, text.c_str(), ENCODING_UTF8, set, c, nullptr);
    // The returned number and the list's own count must agree. This is an EXPECT because gtest's
    // ASSERT macros need a function that returns void.
    EXPECT_EQ(n, token_count_token_list(list));
    std::vector<set_word> out;
    for (uint32_t i = 0; i < n; ++i)
      out.push_back({get_token_start_token_list(list, i), get_token_end_token_list(list, i),
                     get_token_text_token_list(list, i), get_token_tag_token_list(list, i)});
    // Freeing the list is fine at this point because the texts and tags were copied into
    // std::string in the loop.
    free_token_list(list, 0);
    free_token_list_context(c, 0);
    return out;
  }

  // The chunk-level counterpart of words: it calls tokenize_token_list and reads each item's form
  // and info string instead of its text and tag.
  std::vector<set_chunk> chunks(const tokenizer_set* set, const std::string& text) {
    token_list* list = new_token_list(set);
    token_list_context* c = new_token_list_context();
    const uint32_t n = tokenize_token_list(list, text.c_str(), ENCODING_UTF8, set, c, nullptr);
    std::vector<set_chunk> out;
    for (uint32_t i = 0; i < n; ++i)
      out.push_back({get_token_start_token_list(list, i), get_token_end_token_list(list, i),
                     get_token_form_token_list(list, i), get_token_info_token_list(list, i)});
    free_token_list(list, 0);
    free_token_list_context(c, 0);
    return out;
  }

  // Serializes a set to a byte string, so tests can compare two sets by their bytes or build
  // damaged input from them. The writer's result is checked inside the callback.
  std::string written(const tokenizer_set* set) {
    return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_tokenizer_set(f, set), 1); });
  }

  enc_test::scratch_dir dir;
  // seg_path is set by SetUp and is used both by make_set and, as an input file, by the builder
  // test.
  std::string chmap_path, seg_path;
};

using set_own = owner_ptr<tokenizer_set, free_tokenizer_set>;

TEST_F(TokenizerSetTest, WordsAreInputBytesWithTheSegmentersTags) {
  set_own set(make_set({}));
  // Words of the dictionary, an ASCII run, an ideographic space (no word).
  const std::string text = "我中国ab\xE3\x80\x80人民。";
  // Offsets follow the UTF-8 lengths: three bytes for each Chinese character and one for each
  // ASCII letter. The ideographic space takes bytes 11 to 13 and gives no word, so the next word
  // begins at 14.
  EXPECT_EQ(words(set.get(), text), (std::vector<set_word>{{0, 2, "我", "PN"},
                                                           {3, 8, "中国", "NN"},
                                                           {9, 10, "ab", "ASCII"},
                                                           {14, 19, "人民", "NN"},
                                                           {20, 22, "。", "PUC"}}));
  EXPECT_TRUE(words(set.get(), "").empty());
}

TEST_F(TokenizerSetTest, ChunksQuotationsAndUnmatchedClosingMarks) {
  // Each pattern is a sequence of tags between slashes. The last one lets a match run across a
  // punctuation mark, which the cases with title marks depend on.
  set_own set(make_set({"/NN/", "/PN/", "/NN//NN/", "/NN//PUC//NN/"}));
  const struct {
    const char* text;
    std::vector<set_chunk> expected;
  } cases[] = {
      // A one-character chunk is dropped, a two-character one kept; the
      // lemma string joins the words by "#".
      {"我中国", {{3, 8, "中国", "中国"}}},
      {"人民银行", {{0, 11, "人民银行", "人民#银行"}}},
      // A chunk ending inside a title is dropped; the title is a chunk.
      {"中国《人民银行》", {{9, 20, "人民银行", "人民银行"}}},
      // The longest match begins on the quotation and is dropped; none
      // starts inside it.
      {"“人民”中国", {{3, 8, "人民", "人民"}}},
      // A closing mark with no open quotation is ignored: no title.
      {"人民》银行", {{0, 14, "人民》银行", "人民#》#银行"}}},
  };
  // The text is streamed into the failure message because all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(chunks(set.get(), c.text), c.expected) << c.text;
}

TEST_F(TokenizerSetTest, FileVersionsAndRefusals) {
  set_own set(make_set({"/NN//NN/"}));
  const std::string v3 = written(set.get());
  // Guards the fixed offsets used below: the two header words, the mode word after them and the
  // patched version byte.
  ASSERT_GE(v3.size(), 16u);
  EXPECT_EQ(word_at(v3, 0), TOKENIZER_SET_TYPE);
  EXPECT_EQ(word_at(v3, 4), 3u);
  {
    // The stream is closed before the set is looked at, so the checks show that the set no longer
    // needs it.
    FILE* f = stream_bytes::stream_of(v3);
    set_own back(read_tokenizer_set(f));
    fclose_file(f);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->segmenter_kind, U_TKZ_MVDIC);
    EXPECT_EQ(chunks(back.get(), "人民银行"), chunks(set.get(), "人民银行"));
    // Writing the read set again must give the same bytes, which also covers members that the
    // chunk comparison does not touch.
    EXPECT_EQ(written(back.get()), v3);
  }
  // Version 2 has no mode word; version 1 neither a chunker and takes only
  // the plain Chinese and Japanese segmenters.
  set_own plain(make_set({}));
  const std::string p3 = written(plain.get());
  // Keeps the type word, puts a 2 in the version word and leaves out bytes 8 to 11, the mode word.
  // The explicit length 4 is needed because the literal holds zero bytes.
  std::string v2 = p3.substr(0, 4) + std::string("\2\0\0\0", 4) + p3.substr(12);
  // The set has no chunker, so dropping the last four bytes is enough to remove the chunker part
  // that version 1 lacks.
  std::string v1 = v2.substr(0, v2.size() - 4);
  // Byte 4 is the low byte of the version word, so the 2 becomes a 1.
  v1[4] = 1;
  vizev_testing::recording_handler rec;
  // Returns an owning pointer, so a set that is read only to be compared with null is freed at the
  // end of that expression.
  auto read = [&](const std::string& bytes) {
    FILE* f = stream_bytes::stream_of(bytes);
    tokenizer_set* s = read_tokenizer_set(f);
    fclose_file(f);
    return set_own(s);
  };
  EXPECT_NE(read(v2), nullptr);
  EXPECT_EQ(read(v1), nullptr);
  EXPECT_NE(rec.last().message.find("Unknown version"), std::string::npos);
  // A code no kind of this build stores (the Korean file magic): refused by
  // version 1, which takes two codes only, and by version 2.
  for (uint32_t version : {1u, 2u}) {
    // Without clearing, a message left by an earlier refusal could satisfy the check on the last
    // one.
    rec.clear();
    std::string bytes = version == 1 ? v1 : v2;
    // Find the segmenter code word after the tagger and replace it.
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&U_TKZ_MVDIC), 4));
    ASSERT_NE(at, std::string::npos);
    const uint32_t unknown = U_TKZ_KOREAN_MAGIC;
    bytes.replace(at, 4, reinterpret_cast<const char*>(&unknown), 4);
    EXPECT_EQ(read(bytes), nullptr);
    EXPECT_NE(rec.last().message.find(version == 1 ? "Unknown version" : "not supported"),
              std::string::npos)
        << rec.last().message;
  }
  rec.clear();
  // The version is a good one and only the type word is wrong, so the refusal must come from the
  // type check.
  EXPECT_EQ(read(std::string("\1\0\0\0\3\0\0\0", 8)), nullptr);
  EXPECT_NE(rec.last().message.find("Incorrect file type"), std::string::npos);
  std::string v4 = v3;
  v4[4] = 4;
  EXPECT_EQ(read(v4), nullptr);
  EXPECT_NE(rec.last().message.find("Unknown version"), std::string::npos);
  // Every truncation is refused.
  // Truncations in the header, the tagger, the segmenter, the chmap and the
  // chunker are refused.
  for (size_t n : {size_t{0}, size_t{6}, size_t{12}, size_t{40}, v3.size() / 8, v3.size() / 2,
                   v3.size() - 8, v3.size() - 1})
    EXPECT_EQ(read(v3.substr(0, n)), nullptr) << n;
  // Files.
  const std::string path = dir.file("zh.uhtagger");
  ASSERT_EQ(save_tokenizer_set(path.c_str(), set.get()), 1);
  set_own loaded(load_tokenizer_set(path.c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(written(loaded.get()), v3);
  // One byte after a complete set must make the load fail, although everything before it is valid.
  // The temporary stream is closed before the load on the next line.
  std::ofstream(path, std::ios::app) << "x";
  EXPECT_EQ(load_tokenizer_set(path.c_str()), nullptr);
  EXPECT_EQ(load_tokenizer_set(dir.file("none").c_str()), nullptr);
  EXPECT_NE(rec.last().message.find("Unable to open"), std::string::npos);
}

TEST_F(TokenizerSetTest, BuildFromFilesReachesEachLoader) {
  // The model only serves to produce the component files. It is freed before the build, so the set
  // can draw on nothing but those files.
  htagger* model = blank_word_tagger();
  // Writes a typed file: a word 1, the type word, then the body from the given writer. It is used
  // for the members whose writers are called here on an open stream; the classifier has a save
  // function that takes a path.
  auto file_of = [&](const std::string& name, uint32_t type,
                     const std::function<int(FILE*)>& body) {
    const std::string path = dir.file(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    write_u32(f, 1);
    write_u32(f, type);
    EXPECT_EQ(body(f), 1);
    fclose_file(f);
    return path;
  };
  const std::string tokenizer_path = file_of("t.tkzo", TOKENIZER_O_FILE_TYPE, [&](FILE* f) {
    return write_tokenizer_o(model->tokenizer, f);
  });
  const std::string dictionary_path =
      file_of("d.mdic", MDIC_TYPE, [&](FILE* f) { return write_mdic(f, model->dictionary); });
  const std::string classifier_path = dir.file("c.cl");
  ASSERT_EQ(save_classifier(classifier_path.c_str(), model->unit_classifier), 1);
  const std::string automaton_path = file_of("p.fso", 543, [&](FILE* f) {
    return model->phrase_automaton->write(model->phrase_automaton, f);
  });
  const std::string table_path = dir.file("phrases.txt");
  // A single phrase line, which is why the table is expected to hold exactly one entry after the
  // build.
  std::ofstream(table_path) << "人民 银行$NN/NN$100\n";
  const std::string syntax_path = dir.file("syntax.txt");
  std::ofstream(syntax_path) << "NN CAN/NN\n";
  free_htagger(model, 0);
  // The set's fourth name is the phrase automaton, its fifth the phrase
  // table: each reaches its own loader.
  set_own set(build_tokenizer_set(tokenizer_path.c_str(), dictionary_path.c_str(),
                                  classifier_path.c_str(), automaton_path.c_str(),
                                  table_path.c_str(), syntax_path.c_str(), seg_path.c_str(),
                                  chmap_path.c_str(), nullptr));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->tagger->phrases, nullptr);
  EXPECT_EQ(set->tagger->phrases->count, 1u);
  EXPECT_NE(set->tagger->phrase_automaton, nullptr);
  EXPECT_NE(set->tagger->syntax, nullptr);
  EXPECT_EQ(set->chunker, nullptr);
  EXPECT_NE(get_protocol_tokenizer_set(set.get()), nullptr);
  // The protocol is the set's own segmenter, the same pointer and not a copy.
  EXPECT_EQ(get_protocol_tokenizer_set(set.get()), set->segmenter);
  EXPECT_EQ(get_protocol_tokenizer_set(nullptr), nullptr);
  EXPECT_EQ(words(set.get(), "中国")[0].tag, "NN");
  // Given the other way round, neither file reaches its loader.
  set_own swapped(build_tokenizer_set(
      tokenizer_path.c_str(), dictionary_path.c_str(), classifier_path.c_str(), table_path.c_str(),
      automaton_path.c_str(), syntax_path.c_str(), seg_path.c_str(), chmap_path.c_str(), nullptr));
  ASSERT_NE(swapped, nullptr);
  EXPECT_EQ(swapped->tagger->phrase_automaton, nullptr);
  // Both a missing table and an empty one are accepted here; what matters is that no phrase was
  // read.
  EXPECT_EQ(swapped->tagger->phrases == nullptr ? 0u : swapped->tagger->phrases->count, 0u);
  vizev_testing::recording_handler rec;
  // All inputs are good except the character map, whose file does not exist. In contrast to the
  // swapped phrase files, this fails the whole build.
  EXPECT_EQ(
      build_tokenizer_set(tokenizer_path.c_str(), dictionary_path.c_str(), classifier_path.c_str(),
                          automaton_path.c_str(), table_path.c_str(), syntax_path.c_str(),
                          seg_path.c_str(), dir.file("none").c_str(), nullptr),
      nullptr);
  EXPECT_TRUE(rec.saw(0));
}

TEST(UtkzoFile, RecordsOfEveryVersionAndRefusals) {
  // This test reads a prepared Chinese segmenter from the resources, not the small one the fixture
  // builds, and is skipped when that file is absent.
  const std::string seg_path = enc_test::resource("zh.seg");
  if (!enc_test::exists(seg_path)) GTEST_SKIP() << "resource not built: " << seg_path;
  u_tokenizer_o* s = load_u_tokenizer_o(seg_path.c_str());
  ASSERT_NE(s, nullptr);
  utkzo* u = new_utkzo(s);
  // The utkzo takes the one counted reference to the segmenter. That is why the test frees u at
  // the end and does not free s.
  EXPECT_EQ(s->refcount, 1);
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_utkzo(f, u), 1); });
  ASSERT_GE(bytes.size(), 12u);
  // The record opens with three words: the type, the version and the code of the segmenter kind.
  // The refusals below damage them one at a time.
  EXPECT_EQ(word_at(bytes, 0), UTKZO_FILE_TYPE);
  EXPECT_EQ(word_at(bytes, 4), 2u);
  EXPECT_EQ(word_at(bytes, 8), U_TKZ_CHINESE);
  vizev_testing::recording_handler rec;
  auto read = [&](const std::string& b) {
    FILE* f = stream_bytes::stream_of(b);
    utkzo* r = read_utkzo(f);
    fclose_file(f);
    return r;
  };
  utkzo* back = read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->segmenter->type, U_TKZ_CHINESE);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_utkzo(f, back); }), bytes);
  free_utkzo(back, 0);
  // Each input keeps the words before the damaged one intact, so the expected message comes from
  // one particular check. In the last case the record ends before the code, and that is reported
  // like an unknown code.
  const struct {
    std::string bytes;
    const char* message;
  } refused[] = {
      {std::string("\0\0\0\0", 4), "Incorrect file type\n"},
      {bytes.substr(0, 4) + std::string("\3\0\0\0", 4), "Unknown version\n"},
      {bytes.substr(0, 8) + std::string("\x5A\x5A\0\0", 4), "utkzo type not supported.\n"},
      {bytes.substr(0, 8), "utkzo type not supported.\n"},
  };
  for (const auto& r : refused) {
    rec.clear();
    EXPECT_EQ(read(r.bytes), nullptr);
    EXPECT_NE(rec.last().message.find(r.message), std::string::npos) << rec.last().message;
  }
  // The header is whole in all these cuts, and 12 bytes is the header alone. The refusal therefore
  // has to come from the segmenter's own data.
  for (size_t n : {size_t{12}, size_t{40}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_EQ(read(bytes.substr(0, n)), nullptr) << n;
  // Files through a temporary name; a wrong second header word.
  enc_test::scratch_dir dir;
  const std::string path = dir.file("zh.utkzo");
  ASSERT_EQ(save_utkzo(path.c_str(), u), 1);
  utkzo* loaded = load_utkzo(path.c_str());
  ASSERT_NE(loaded, nullptr);
  free_utkzo(loaded, 0);
  std::string wrong = file_bytes(path);
  // Byte 4 belongs to the second header word of the file. The rest of the file stays valid, so
  // only the check of that word can refuse it.
  wrong[4] = 0;
  ASSERT_TRUE(stream_bytes::write_file(path, wrong));
  EXPECT_EQ(load_utkzo(path.c_str()), nullptr);
  EXPECT_NE(rec.last().message.find("Incorrect file type in"), std::string::npos);
  free_utkzo(u, 0);
}

}  // namespace
