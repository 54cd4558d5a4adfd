/*
 * Checks how text is cut into sentence chunks, how the tokenizers doing it are saved and read
 * back, and how the pattern lists behind them are built and matched. The walk helpers drain a
 * token stream into a vector, so a test compares a whole result at once. A tokenizer finds
 * boundaries either with a pattern matcher or through a wrapped word tokenizer, its tkzo, and the
 * two kinds take different limits and refusals. Streams are freed before their tokenizer, because
 * freeing a stream needs the tokenizer too. Tests that change the compatibility date set it back
 * to 0, since it is held outside the objects under test.
 */
#include "mvltk/sentence_token.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvltk/fpat.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

// The folder and everything in it go when the test ends.
struct temp_dir {
  // Must stay declared before path: members are initialised in declaration order, and path asks
  // folder for its name.
  vizev_testing::temp_dir folder{"stkzo_test"};
  std::string path = folder.dir();
  std::string write(const std::string& name, const std::string& body) {
    std::string p = path + "/" + name;
    // A failed write marks the test as failed and shows the path, but does not stop it; the path
    // is returned either way.
    EXPECT_TRUE(stream_bytes::write_file(p, body)) << p;
    files.push_back(p);
    return p;
  }
  std::vector<std::string> files;
};

using piece = std::pair<std::string, std::string>;  // token, separator

// Collects the pieces of text in order until the stream gives null, so an empty text gives an
// empty vector. The separator stored with a token is the one that stood before it: "a. b" gives
// {"a", ""} and {"b", ". "}. For a tokenizer with a tkzo the separator is left empty without
// asking the stream.
std::vector<piece> walk(tokenizer* t, const std::string& text) {
  std::vector<piece> out;
  token_stream* s = new_token_stream(t);
  for (token_stream* x = first_token(s, text.c_str(), t, nullptr); x != nullptr;
       x = next_token(s, text.c_str(), t, nullptr))
    out.emplace_back(token_text(s), t->tkzo ? "" : token_separator(s));
  // The stream is released while t is still alive; the last argument names the owner giving it up.
  free_token_stream(s, t, 0);
  return out;
}

// Like walk, but with limits: l bounds how far the first call looks for a separator, and m caps
// the bytes of a token. l goes to the first call alone, m to both. A tokenizer with a tkzo is
// refused by these calls, so it would give an empty vector here.
std::vector<piece> walk_bounded(tokenizer* t, const std::string& text, uint32_t l, uint32_t m) {
  std::vector<piece> out;
  token_stream* s = new_token_stream(t);
  for (token_stream* x = first_token_maxlen_length_sentence_tkzo(s, text.c_str(), l, m, t);
       x != nullptr; x = next_token_maxlen_length_sentence_tkzo(s, text.c_str(), m, t))
    out.emplace_back(token_text(s), token_separator(s));
  free_token_stream(s, t, 0);
  return out;
}

// The number after the comma decides what a match means. ". " with 0 is a boundary, while "Mr. "
// with 2 keeps its blank from ending a sentence, which is why "Mr. Smith came home" stays in one
// piece. The caller frees the tokenizer.
tokenizer* sentence_tokenizer(temp_dir* d) {
  std::string list = d->write("sent.txt", ". ,0\n! ,0\n? ,0\n.\n,0\nMr. ,2\n");
  return build_tokenizer_from_pattern_file(list.c_str());
}

TEST(SentenceToken, SplitsRealTextIntoSentences) {
  temp_dir d;
  tokenizer* t = sentence_tokenizer(&d);
  ASSERT_NE(t, nullptr);
  // The boundary text is cut out of the tokens and shows up with the following piece: "? " stands
  // beside "Fine". "Bye" ends with the text and needs no boundary.
  EXPECT_EQ(
      walk(t, "Mr. Smith came home. How are you? Fine! Bye"),
      (std::vector<piece>{
          {"Mr. Smith came home", ""}, {"How are you", ". "}, {"Fine", "? "}, {"Bye", "! "}}));
  EXPECT_EQ(walk(t, "no boundary here"), (std::vector<piece>{{"no boundary here", ""}}));
  EXPECT_EQ(walk(t, ""), (std::vector<piece>{}));
  free_tokenizer(t, 0);
}

TEST(SentenceToken, SeparatorInTokenOrBeside) {
  fpat* p = new_fpat_from_string(". ");
  tokenizer* t = new_tokenizer_from_fpat(p);
  EXPECT_EQ(walk(t, "a. b"), (std::vector<piece>{{"a", ""}, {"b", ". "}}));
  // The flag is read during the walk, so the same tokenizer can be switched between walks. When
  // set, ". " stays at the end of the token before it and the next piece reports an empty
  // separator.
  t->separator_in_token = 1;
  EXPECT_EQ(walk(t, "a. b"), (std::vector<piece>{{"a. ", ""}, {"b", ""}}));
  t->separator_in_token = 0;
  // A boundary at offset 0 gives an empty first token instead of being skipped, so no bytes of the
  // text go missing.
  EXPECT_EQ(walk(t, ". b"), (std::vector<piece>{{"", ""}, {"b", ". "}}));
  free_tokenizer(t, 0);
}

TEST(SentenceToken, LengthLimitsCutWithoutLosingBytes) {
  temp_dir d;
  tokenizer* t = sentence_tokenizer(&d);
  const std::string text = "0123456789. abcdefgh. xy";
  // A separator beyond L is not found: the first token runs to L.
  token_stream* s = new_token_stream(t);
  // The first separator starts at offset 10, beyond the limit of 9, so the token is the 9 bytes at
  // offsets 0 to 8. The walk is then over: the next call gives null although text remains.
  ASSERT_NE(first_token_length_sentence_tkzo(s, text.c_str(), 9, t), nullptr);
  EXPECT_STREQ(token_text(s), "012345678");
  EXPECT_EQ(next_token_length_sentence_tkzo(s, text.c_str(), t), nullptr);
  free_token_stream(s, t, 0);
  // M = 3 with the first separator at 10: pieces of at most 3 bytes; the
  // pieces and separators give the text back byte for byte.
  for (uint32_t m : {1u, 3u, 4u, 7u, 100u}) {
    // The l passed here is far larger than the 24 bytes of text, so m alone forces the extra cuts.
    // With m = 100 no piece is long enough to be cut and the separators do all the work.
    auto pieces = walk_bounded(t, text, 100000000, m);
    ASSERT_FALSE(pieces.empty());
    if (m == 3) {
      EXPECT_EQ(pieces[0].first, "012");
    }
    std::string back;
    for (const auto& [tok, sep] : pieces) {
      EXPECT_LE(tok.size(), m);
      // The separator goes first because it stood before its token. A separator reported at a cut
      // made by length, such as between "012" and the piece after it, would make the rebuilt text
      // too long.
      back += sep + tok;
    }
    EXPECT_EQ(back, text) << m;
  }
  free_tokenizer(t, 0);
}

TEST(SentenceToken, BoundedWalksRefuseTokenizerObjects) {
  // The handler has to exist before the refused calls, or their message would not be recorded.
  vizev_testing::recording_handler rec;
  tokenizer* t = new_tokenizer_from_tokenizer_o(new_from_charset_tokenizer_o("[a-z]"));
  token_stream* s = new_token_stream(t);
  EXPECT_EQ(first_token_length_sentence_tkzo(s, "abc", 100000000, t), nullptr);
  // The stream has no current token at this point, so the refusal depends on the kind of tokenizer
  // and not on a walk in progress.
  EXPECT_EQ(next_token_maxlen_length_sentence_tkzo(s, "abc", 3, t), nullptr);
  EXPECT_TRUE(rec.saw(0, "Cannot handle a sentence tokenizer with an embedded word tokenizer\n"));
  free_token_stream(s, t, 0);
  free_tokenizer(t, 0);
}

TEST(SentenceToken, TokenizerObjectChunksHonourTheLimit) {
  tokenizer* t = new_tokenizer_from_tokenizer_o(new_from_charset_tokenizer_o("[a-z]"));
  std::string text;
  while (text.size() < 3000) text += "word ";
  auto chunks = walk(t, text);
  // The text is 600 copies of "word ", 3000 bytes. Two chunks of at most 1010 bytes reach 2020, so
  // at least three are needed.
  EXPECT_GT(chunks.size(), 2u);
  for (const auto& c : chunks) EXPECT_LE(c.first.size(), 1010u);
  EXPECT_EQ(chunks[0].first.substr(0, 4), "word");
  token_stream* s = new_token_stream(t);
  // Lifts the chunk limit for this stream and has to be set before the first token is taken. The
  // whole text then comes as one chunk of 2999 bytes, without its trailing blank.
  s->unbounded = 1;
  ASSERT_NE(first_token(s, text.c_str(), t, nullptr), nullptr);
  EXPECT_EQ(std::string(token_text(s)), text.substr(0, text.size() - 1));
  EXPECT_EQ(next_token(s, text.c_str(), t, nullptr), nullptr);
  free_token_stream(s, t, 0);
  free_tokenizer(t, 0);
}

// A stream over a tokenizer object follows the owner-first rule: another
// owner leaves it, a second count is dropped, the last release frees it.
TEST(SentenceToken, StreamsOverTokenizerObjectsAreReleasedOwnerFirst) {
  tokenizer* t = new_tokenizer_from_tokenizer_o(new_from_charset_tokenizer_o("[a-z]"));
  token_stream* s = new_token_stream(t);
  ASSERT_NE(first_token(s, "ab cd", t, nullptr), nullptr);
  // Set by hand to imitate a second holder. Owner 5 is not the owner of the stream and leaves the
  // count at 2; owner 0 takes it to 1, and the release after that is the real one.
  s->refcount = 2;
  free_token_stream_tokenizer_o(t->tkzo, s, 5);
  EXPECT_EQ(s->refcount, 2);
  free_token_stream_tokenizer_o(t->tkzo, s, 0);
  EXPECT_EQ(s->refcount, 1);
  free_token_stream(s, t, 0);  // frees it with its token (the sanitized run checks)
  free_tokenizer(t, 0);
}

// A grammar tokenizer over letters whose ".", "!" and "?" end sentences.
tokenizer_o* sentence_end_tokenizer() {
  // The character classes are filled in before wrapping. Callers hold the wrapped object from then
  // on and release that, not g.
  gram_tokenizer* g = alloc_gram_tokenizer();
  parse_charset_description(g->alphabetic, "[a-zA-Z]");
  parse_charset_description(g->separator, "[.!?,]");
  return wrap_gram_tokenizer(g);
}

TEST(SentenceReader, ReadsSentencesAcrossLines) {
  tokenizer_o* t = sentence_end_tokenizer();
  // The result is the offset of the end mark: "Hi there" fills offsets 0 to 7, so "." is at 8. The
  // value 0 also means that no end was found.
  EXPECT_EQ(find_sentence_end_tokenizer_o("Hi there. Next", t, nullptr), 8u);
  EXPECT_EQ(find_sentence_end_tokenizer_o("no end here", t, nullptr), 0u);
  // An end on the first byte reads as none.
  EXPECT_EQ(find_sentence_end_tokenizer_o(". x", t, nullptr), 0u);
  temp_dir d;
  const std::string path = d.write("in.txt", "One two.\nThree\n\nfour! Five six? Tail\n");
  FILE* in = fopen(path.c_str(), "rb");
  d_string* line = new_d_string(8);
  d_string* out = new_d_string(8);
  // line and pos carry the reading state from call to call: the current line and the place reached
  // in it. The same pair must be passed until the reader returns 0, or the rest of a line holding
  // two sentences would be lost.
  uint32_t pos = 0;
  std::vector<std::string> got;
  while (read_sentence_file(out, in, line, &pos, t, nullptr)) got.emplace_back(get_d_string(out));
  // A line break inside a sentence becomes one blank, and the empty line adds no second one. "
  // Five six?" keeps its leading blank because reading goes on right after "!". "Tail" has no
  // sentence end and is not returned.
  EXPECT_EQ(got, (std::vector<std::string>{"One two.", "Three four!", " Five six?"}));
  EXPECT_EQ(pos, 0u);
  // The loop above left the file at its end, so it must go back to the start before it is read
  // again.
  rewind(in);
  FILE* printed = tmpfile();
  EXPECT_EQ(print_sentences_file(printed, in, t), 1);
  // A stream opened for both writing and reading needs a repositioning call between the two; this
  // one also goes back to the first byte.
  rewind(printed);
  char buf[200] = {};
  EXPECT_EQ(std::string(buf, fread(buf, 1, sizeof buf, printed)),
            "One two.\nThree four!\n Five six?\n");
  fclose(printed);
  fclose(in);
  free_d_string(line);
  free_d_string(out);
  free_tokenizer_o(t, 0);
}

// Closing marks: a listed token right after a sentence end stays in the
// sentence, opened or not; the quotation rule of the double quote holds
// beside them; a mark that does not follow a sentence end changes nothing.
TEST(SentenceToken, ClosingMarksStayInTheSentence) {
  gram_tokenizer* g = alloc_gram_tokenizer();
  parse_charset_description(g->alphabetic, "[a-zA-Z]");
  parse_charset_description(g->separator, "[.!?,)\"]");
  tokenizer* plain = new_tokenizer_from_tokenizer_o(wrap_gram_tokenizer(g));
  // Wraps the same word tokenizer that plain uses, so the two differ in nothing but the mark added
  // next.
  tokenizer* marked = new_tokenizer_from_tokenizer_o(plain->tkzo);
  EXPECT_EQ(add_closing_mark_tokenizer(marked, ")"), 1);
  // Each case holds the text, the chunks without the mark and the chunks with it. In "Stop.) )
  // Next." the first ")" touches the sentence end and joins "Stop."; the second comes after a
  // blank and opens the next chunk.
  const std::tuple<const char*, std::vector<std::string>, std::vector<std::string>> cases[] = {
      {"Yes (no!) maybe. Next", {"Yes (no!", ") maybe.", "Next"}, {"Yes (no!)", "maybe.", "Next"}},
      {"Go) on. Then) x", {"Go) on.", "Then) x"}, {"Go) on.", "Then) x"}},
      {"Stop.) ) Next.", {"Stop.", ") ) Next."}, {"Stop.)", ") Next."}},
      {"\"Go!\" Now.", {"\"Go!\"", "Now."}, {"\"Go!\"", "Now."}},
  };
  for (const auto& [text, without, with] : cases) {
    std::vector<std::string> a, b;
    for (const auto& [chunk, sep] : walk(plain, text)) a.push_back(chunk);
    for (const auto& [chunk, sep] : walk(marked, text)) b.push_back(chunk);
    EXPECT_EQ(a, without) << text;
    EXPECT_EQ(b, with) << text;
  }
  free_tokenizer(marked, 0);
  free_tokenizer(plain, 0);
}

TEST(SentenceToken, ClosingMarkListRefusesBadMarks) {
  tokenizer* t = new_tokenizer();
  EXPECT_EQ(add_closing_mark_tokenizer(t, ""), 0);
  // One byte longer than the limit, so this probes the exact edge of what is refused.
  EXPECT_EQ(add_closing_mark_tokenizer(t, std::string(kMaxTokenizerMarkBytes + 1, 'x').c_str()), 0);
  EXPECT_EQ(add_closing_mark_tokenizer(t, "\xC2\xBB"), 1);
  EXPECT_EQ(add_closing_mark_tokenizer(t, "\xC2\xBB"), 0);
  // Starts at 1 because one mark is already stored, so the loop fills the list exactly. The
  // numbers are all different, so none is refused as a duplicate.
  for (uint32_t i = 1; i < kMaxTokenizerMarks; ++i)
    EXPECT_EQ(add_closing_mark_tokenizer(t, std::to_string(i).c_str()), 1);
  // "x" is a valid mark and not yet in the list, so a full list is the one reason left to refuse
  // it.
  EXPECT_EQ(add_closing_mark_tokenizer(t, "x"), 0);
  ASSERT_EQ(closing_mark_count_tokenizer(t), kMaxTokenizerMarks);
  EXPECT_STREQ(closing_mark_tokenizer(t, 0), "\xC2\xBB");
  free_tokenizer(t, 0);
}

// Version 4 carries the closing marks; a tokenizer without marks is written
// as before (version 3); version 2 drops them. A damaged list is refused.
TEST(SentenceToken, ClosingMarksInTheFile) {
  tokenizer* t = new_tokenizer_from_tokenizer_o(sentence_end_tokenizer());
  // Writes t as it is at the moment of the call, so the strings taken below differ by the marks
  // and the date set in between.
  auto bytes = [&] { return stream_bytes::written([&](FILE* f) { write_tokenizer(f, t); }); };
  const std::string v3 = bytes();
  ASSERT_GE(v3.size(), 8u);
  // The version is a four-byte word at offset 4, low byte first. The explicit length 4 is needed
  // because a string built from the literal alone would stop at its first zero byte.
  EXPECT_EQ(v3.substr(4, 4), std::string("\3\0\0\0", 4));
  ASSERT_EQ(add_closing_mark_tokenizer(t, "\xC2\xBB"), 1);
  ASSERT_EQ(add_closing_mark_tokenizer(t, ")"), 1);
  // The marks add 15 bytes to the body: 4 for the count 2, 4 for the length 2, the two bytes of
  // the first mark, 4 for the length 1, and ")".
  const std::string v4 = bytes();
  EXPECT_EQ(v4.substr(4, 4), std::string("\4\0\0\0", 4));
  // The version-3 body, then the count, and each mark's length and bytes.
  EXPECT_EQ(v4.substr(8), v3.substr(8) + std::string("\2\0\0\0\2\0\0\0\xC2\xBB\1\0\0\0)", 15));
  tokenizer* back = stream_bytes::read_back(v4, read_tokenizer);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(closing_mark_count_tokenizer(back), 2u);
  EXPECT_STREQ(closing_mark_tokenizer(back, 0), "\xC2\xBB");
  EXPECT_STREQ(closing_mark_tokenizer(back, 1), ")");
  free_tokenizer(back, 0);
  // The date changes what write_tokenizer puts out, whichever tokenizer it is given. It is reset
  // right after the write so that later writes use the newest form again.
  set_compatibility_date(20041206);
  const std::string v2 = bytes();
  set_compatibility_date(0);
  back = stream_bytes::read_back(v2, read_tokenizer);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(closing_mark_count_tokenizer(back), 0u);
  free_tokenizer(back, 0);
  // Versions 3 and 4 share the layout up to this point, so the length of v3 is also the offset of
  // the mark count inside v4.
  const size_t list = v3.size();  // where the count starts
  // Returns a copy of v4 with the four bytes at the given offset replaced by w, low byte first: 3
  // becomes 3, 0, 0, 0. v4 itself stays intact for the next case.
  auto with_word = [&](size_t at, uint32_t w) {
    std::string b = v4;
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(w >> (8 * k));
    return b;
  };
  // The cases take the count first (none, too many, one more than present), then the first length
  // (zero, too long, 7), then a missing last byte. A length of 7 swallows the 2 bytes of the first
  // mark, the 4 of the next length and the ")", which leaves nothing for the second mark.
  const std::string damaged[] = {with_word(list, 0), with_word(list, kMaxTokenizerMarks + 1),
                                 with_word(list, 3), with_word(list + 4, 0),
                                 with_word(list + 4, kMaxTokenizerMarkBytes + 1),
                                 with_word(list + 4, 7), v4.substr(0, v4.size() - 1),
                                 // The same mark twice.
                                 v3.substr(0, 4) + std::string("\4\0\0\0", 4) + v3.substr(8) +
                                     std::string("\2\0\0\0\1\0\0\0)\1\0\0\0)", 14)};
  vizev_testing::recording_handler rec;
  for (const std::string& b : damaged) {
    // Without this, a message recorded for an earlier input would satisfy the check for this one.
    rec.clear();
    EXPECT_EQ(stream_bytes::read_back(b, read_tokenizer), nullptr);
    EXPECT_TRUE(rec.saw(0, "Invalid tokenizer data\n"));
  }
  free_tokenizer(t, 0);
}

TEST(SentenceToken, FileVersionsByDate) {
  temp_dir d;
  tokenizer* t = sentence_tokenizer(&d);
  t->separator_in_token = 1;
  std::string path = d.path + "/t.stkzo";
  // save_tokenizer creates this file rather than write, so it is entered in the list by hand.
  d.files.push_back(path);
  for (uint32_t date : {0u, 20041207u, 20041206u}) {
    set_compatibility_date(date);
    ASSERT_EQ(save_tokenizer(path.c_str(), t), 1);
    tokenizer* u = load_tokenizer(path.c_str());
    ASSERT_NE(u, nullptr);
    // The flag survives in the files written for 0 and 20041207. The one for 20041206 does not
    // carry it, and it reads back as 0.
    EXPECT_EQ(u->separator_in_token, date == 20041206u ? 0u : 1u);
    // Puts back the flag that the oldest form drops, so that the walks compare the boundary
    // patterns alone.
    u->separator_in_token = 1;
    EXPECT_EQ(walk(u, "A b. C d"), walk(t, "A b. C d"));
    free_tokenizer(u, 0);
  }
  set_compatibility_date(0);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_tokenizer((d.path + "/none").c_str()), nullptr);
  EXPECT_TRUE(rec.last().message.find("Unable to open") == 0);
  free_tokenizer(t, 0);
}

TEST(PatternList, ListFormTypesAndFolding) {
  temp_dir d;
  std::string list = d.write("l.txt", "abc\n,7\ndog,3\n");
  // The list has one usable line. "abc" has no comma and ",7" has no key, and both are passed
  // over.
  fpat* p = build_fpat_from_file(list.c_str(), 0, 0, 0);
  ASSERT_NE(p, nullptr);
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(4);
  ASSERT_EQ(match_fpat(pos, nullptr, ty, "hotdog", p, 0), 1);
  // Positions come as start and inclusive end: "dog" covers offsets 3 to 5 of "hotdog". The type
  // is the number of the line plus one, so 3 is reported as 4.
  EXPECT_EQ(get_d_int(pos, 0), 3);
  EXPECT_EQ(get_d_int(pos, 1), 5);
  EXPECT_EQ(get_d_int(ty, 0), 4);
  EXPECT_EQ(match_fpat(pos, nullptr, ty, "abc", p, 0), 0);
  free_fpat(p, 0);
  std::string upper = d.write("u.txt", "ABC,1\n");
  p = build_fpat_from_file_folded(upper.c_str(), 0, 0, 0);
  EXPECT_EQ(is_case_folded_fpat(p), 1);
  EXPECT_EQ(match_folded_fpat(pos, nullptr, ty, "xABCx", p, 0), 1);
  free_fpat(p, 0);
  free_d_int(pos);
  free_d_int(ty);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build_fpat_from_file((d.path + "/none").c_str(), 0, 0, 0), nullptr);
  EXPECT_TRUE(rec.last().message.find("Unable to open") != std::string::npos);
}

using triple = std::tuple<int, int, int>;

// Gathers matches as start, end and type. The position list holds two numbers for each match and
// the type list one, hence the different indexes.
std::vector<triple> matches_of(const fpat* p, const char* text, int type = 0) {
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(4);
  const int n = match_fpat(pos, nullptr, ty, text, p, type);
  std::vector<triple> out;
  for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
    out.emplace_back(get_d_int(pos, 2 * i), get_d_int(pos, 2 * i + 1), get_d_int(ty, i));
  free_d_int(pos);
  free_d_int(ty);
  return out;
}

TEST(PatternList, DictionaryNumberedFormAgreesWithTheListForm) {
  temp_dir d;
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    std::set<std::string> keys;
    std::string body = "abc\n,7\n";  // skipped lines
    // The bound is drawn again on each check, so a list ends up with 1 to 6 keys.
    while (keys.size() < 1 + rng() % 6) {
      std::string k;
      for (size_t i = 0, n = 1 + rng() % 4; i < n; ++i) k.push_back("ab\\c"[rng() % 4]);
      // A key drawn twice is not written again. Otherwise two lines could give one key different
      // numbers and the two forms would have no single right answer.
      if (keys.insert(k).second) body += k + "," + std::to_string(rng() % 50) + "\n";
    }
    const std::string path = d.write("list" + std::to_string(round) + ".txt", body);
    fpat* list = build_fpat_from_file(path.c_str(), 0, 0, 0);
    // The third argument selects the numbered form: a match reports an entry number, and the
    // number of the line is looked up from it.
    fpat* numbered = build_fpat_from_file(path.c_str(), 0, 1, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(has_type_values_fpat(numbered), 1);
    for (int t = 0; t < 4; ++t) {
      std::string text;
      // "x" occurs in no key, so it breaks up matches; the text can also be empty.
      for (size_t i = 0, n = rng() % 25; i < n; ++i) text.push_back("ab\\cx"[rng() % 5]);
      for (int type = 0; type < 4; ++type) {
        const auto want = matches_of(list, text.c_str(), type);
        const auto got = matches_of(numbered, text.c_str(), type);
        ASSERT_EQ(got.size(), want.size()) << body << "|" << text;
        // The list form reports the number of the line plus one while the lookup gives the number
        // itself, so a line ending in ",3" compares 3 with 4 - 1.
        for (size_t k = 0; k < want.size(); ++k) {
          EXPECT_EQ(std::get<0>(got[k]), std::get<0>(want[k]));
          EXPECT_EQ(std::get<1>(got[k]), std::get<1>(want[k]));
          // The entry number leads to the line's INFO.
          EXPECT_EQ(type_value_fpat(static_cast<uint32_t>(std::get<2>(got[k])), numbered),
                    std::get<2>(want[k]) - 1)
              << body << "|" << text;
        }
      }
    }
    free_fpat(list, 0);
    free_fpat(numbered, 0);
  }
  // The older form reverses keys byte by byte and does not fold.
  const std::string upper = d.write("upper.txt", "Dog,3\n");
  fpat* old = build_dicnum_fpat_unfolded(upper.c_str(), 0);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(matches_of(old, "hotdog").size(), 0u);
  ASSERT_EQ(matches_of(old, "hotDog").size(), 1u);
  EXPECT_EQ(type_value_fpat(static_cast<uint32_t>(std::get<2>(matches_of(old, "hotDog")[0])), old),
            3);
  free_fpat(old, 0);
  fpat* folded = build_fpat_from_file_folded(upper.c_str(), 0, 1, 0);
  EXPECT_EQ(is_case_folded_fpat(folded), 1);
  EXPECT_EQ(matches_of(folded, "hotdog").size(), 1u);
  free_fpat(folded, 0);
}

TEST(PatternList, WildcardsStandForLetters) {
  temp_dir d;
  const std::string path = d.write("w.txt", "c?t,1\n");
  // The second argument turns wildcards on. "?" then takes one letter, including accented Latin-1
  // letters such as byte E7, but not a digit, a literal "?", the multiplication sign D7 or nothing
  // at all. The type is again 1 + 1.
  fpat* p = build_fpat_from_file(path.c_str(), 1, 0, 0);
  ASSERT_NE(p, nullptr);
  for (const char* text : {"cat", "cAt", "c\xe7t", "c\xdft"})
    EXPECT_EQ(matches_of(p, text), (std::vector<triple>{{0, 2, 2}})) << text;
  for (const char* text : {"c1t", "c?t", "ct", "c\xd7t"}) EXPECT_TRUE(matches_of(p, text).empty());
  free_fpat(p, 0);
  // Folded: only the lowercase class.
  p = build_dicnum_list_fpat(path.c_str(), 1, 1);
  EXPECT_EQ(matches_of(p, "cat").size(), 1u);
  EXPECT_TRUE(matches_of(p, "cAt").empty());
  free_fpat(p, 0);
}

// Letters and digits are words; "," is a token of its own.
tokenizer_o* list_tokenizer() {
  gram_tokenizer* g = alloc_gram_tokenizer();
  parse_charset_description(g->alphabetic, "[a-zA-Z]");
  parse_charset_description(g->digit, "[0-9]");
  parse_charset_description(g->separator, "[,.?]");
  return wrap_gram_tokenizer(g);
}

std::string file_text(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::string s;
  // c is an int so that EOF stays distinct from the byte FF. A file that cannot be opened gives an
  // empty string.
  for (int c; f != nullptr && (c = fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  if (f != nullptr) fclose(f);
  return s;
}

TEST(PatternList, NormalizersWriteTokenStrings) {
  temp_dir d;
  tokenizer_o* t = list_tokenizer();
  const std::string out = d.path + "/out.txt";
  d.files.push_back(out);
  const std::string list = d.write("n.txt", "New York,12\n\nAlone\n");
  ASSERT_EQ(normalize_entries_dicnum_fpat(out.c_str(), list.c_str(), t, nullptr), 1);
  EXPECT_EQ(file_text(out), "/New/York/,12\n");
  const std::string marked =
      d.write("m.txt", "*ing,1\npre*,2\nc?t,3\n*x*,4\n*,5\nab?,6\nab ?,7\na\\?,8\nno comma\n");
  // "/" marks a token edge, and a "*" removes the edge on its side: "*ing" becomes "ing/" and
  // "*x*" becomes "x". A lone "*" and the line without a comma write nothing. In "ab?" the "?"
  // stays inside the token, while in "ab ?" and "a\?" it is a token of its own.
  ASSERT_EQ(normalize_entries_fpat(out.c_str(), marked.c_str(), t, nullptr, nullptr), 1);
  EXPECT_EQ(file_text(out), "ing/,1\n/pre,2\n/c?t/,3\nx,4\n/ab?/,6\n/ab/?/,7\n/a/?/,8\n");
  vizev_testing::recording_handler rec;
  EXPECT_EQ(normalize_entries_fpat(out.c_str(), (d.path + "/none").c_str(), t, nullptr, "*"), 0);
  EXPECT_EQ(
      normalize_entries_dicnum_fpat((d.path + "/no/such/dir/x").c_str(), list.c_str(), t, nullptr),
      0);
  EXPECT_NE(rec.last().message.find("normalizes_entries_clmatcher_mcat_matcher"),
            std::string::npos);
  free_tokenizer_o(t, 0);
}

TEST(PatternList, TokenBuildersMatchOverTokens) {
  temp_dir d;
  tokenizer_o* t = list_tokenizer();
  incref_tokenizer_o(t);  // the test holds it beside the matchers
  const std::string list = d.write("t.txt", "new york,1\n*ing,2\nc?t,3\n");
  fpat* p = build_token_list_fpat(list.c_str(), t, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(tokenizer_of_fpat(p), t);
  fpat_token_work* w = new_fpat_token_work();
  d_int* tok = new_d_int(4);
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(4);
  // Each tuple is first token, last token, first byte, last byte and type, with both ends
  // inclusive.
  auto run_tokens = [&](const fpat* m, const char* text) {
    std::vector<std::tuple<int, int, int, int, int>> out;
    const int n = match_tokens_fpat(tok, pos, nullptr, ty, text, 0, m, w);
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
      out.emplace_back(get_d_int(tok, 2 * i), get_d_int(tok, 2 * i + 1), get_d_int(pos, 2 * i),
                       get_d_int(pos, 2 * i + 1), get_d_int(ty, i));
    return out;
  };
  // The tokens are new, york, is, amazing, the comma and cut, numbered from 0. "*ing" reports the
  // whole token "amazing", bytes 12 to 18, and not just its ending.
  EXPECT_EQ(run_tokens(p, "new york is amazing, cut"),
            (std::vector<std::tuple<int, int, int, int, int>>{
                {0, 1, 0, 7, 2}, {3, 3, 12, 18, 3}, {5, 5, 21, 23, 4}}));
  free_fpat(p, 0);
  const std::string numbered = d.write("dn.txt", "New York,12\nYork,5\n");
  p = build_token_dicnum_fpat_folded(numbered.c_str(), t, nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(is_case_folded_fpat(p), 1);
  // "york" is token 2 and ends at byte 10, and so does "new york", tokens 1 to 2. The folded
  // matcher finds both, although the list spells them with capitals.
  auto got = run_tokens(p, "in new york");
  // One end: the shorter match first.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(type_value_fpat(static_cast<uint32_t>(std::get<4>(got[0])), p), 5);
  EXPECT_EQ(type_value_fpat(static_cast<uint32_t>(std::get<4>(got[1])), p), 12);
  EXPECT_EQ(std::get<0>(got[1]), 1);
  EXPECT_EQ(std::get<1>(got[1]), 2);
  EXPECT_EQ(std::get<3>(got[1]), 10);
  free_fpat(p, 0);
  free_d_int(tok);
  free_d_int(pos);
  free_d_int(ty);
  free_fpat_token_work(w);
  free_tokenizer_o(t, 0);
}

}  // namespace
