// Tests of the speller tokenizers: the word, strict and markup kinds and
// the chained text tokenizer, on a table of texts.
#include "mvspell/speller_tokenizer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/cascade_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/prefix_cuts.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using vizev_testing::recording_handler;

// A token with its byte positions in the text. The end is inclusive: in "don't stop" the second
// word is 6-9, not 6-10.
struct tok {
  std::string text;
  uint32_t start;
  uint32_t end;
  bool operator==(const tok&) const = default;
};

// Lets a failed comparison print the token's text and positions instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const tok& t) {
  return os << "'" << t.text << "' " << t.start << "-" << t.end;
}

// Collects all tokens of a text. One token object is reused for the whole walk, so its text and
// positions are copied out before the next step overwrites them.
std::vector<tok> walk(tokenizer_o* o, const char* text) {
  std::vector<tok> out;
  token* t = new_token_tokenizer_o(o);
  EXPECT_NE(t, nullptr);
  for (int more = first_token_tokenizer_o(o, t, text); more != 0;
       more = next_token_tokenizer_o(o, t, text)) {
    out.push_back({get_text_token(t), get_char_start_token(t), get_char_end_token(t)});
    // Ends the walk after 101 tokens, so that a tokenizer that never reaches the end fails a
    // comparison instead of hanging the test. The texts used here have far fewer tokens.
    if (out.size() > 100) break;
  }
  free_token_tokenizer_o(o, t, 0);
  return out;
}

// Token texts only.
std::vector<std::string> texts(tokenizer_o* o, const char* text) {
  std::vector<std::string> out;
  for (const tok& t : walk(o, text)) out.push_back(t.text);
  return out;
}

using strings = std::vector<std::string>;

TEST(SpellerTokenizer, WordKindTexts) {
  tokenizer_o* o = new_word_speller_tokenizer();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->kind, WORD_SPELLER_TOKENIZER_KIND);
  EXPECT_EQ(walk(o, "don't stop"), (std::vector<tok>{{"don't", 0, 4}, {"stop", 6, 9}}));
  struct row {
    const char* text;
    strings tokens;
  };
  // Apostrophes and dots stay inside a word but are stripped at its edges: "dogs'" gives "dogs",
  // "e.g." gives "e.g" and ".net" gives "net". A run holding a character such as +, #, < or = is
  // dropped whole, so "a+b c" leaves only "c". Byte BF separates words, while A1 stays in the
  // word.
  const row rows[] = {
      {"dogs' bowls", {"dogs", "bowls"}},
      {"O'Brien said", {"O'Brien", "said"}},
      {"e.g. this", {"e.g", "this"}},
      {".net", {"net"}},
      {"a+b c", {"c"}},
      {"x#y <tag> z=1 ok", {"ok"}},
      {"we'll they're I've he'd can'nt", {"we'll", "they're", "I've", "he'd", "can'nt"}},
      {"'quoted' word", {"quoted", "word"}},
      {"end... next.", {"end", "next"}},
      {"a-b (c) [d] {e} f/g h!i j?k l;m n:o p,q",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"}},
      {"\xBFqu\xE9? \xA1s\xED!", {"qu\xE9", "\xA1s\xED"}},
      {"", {}},
      {" .. '' ", {}},
  };
  for (const row& r : rows) EXPECT_EQ(texts(o, r.text), r.tokens) << r.text;
  free_tokenizer_o(o, 0);
}

TEST(SpellerTokenizer, StrictKindTexts) {
  tokenizer_o* o = new_strict_speller_tokenizer();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->kind, STRICT_SPELLER_TOKENIZER_KIND);
  struct row {
    const char* text;
    strings tokens;
  };
  // Where this kind differs from the word kind: a leading dot is kept, and so is a dot at the very
  // end of the text, so "the end." gives "end." but "one. two" gives "one". A backslash command is
  // skipped without dropping the word before it, and byte BF stays in the word.
  const row rows[] = {
      {"abc123 def", {"def"}},
      {"\\textbf{word} more", {"word", "more"}},
      {"the end.", {"the", "end."}},
      {"one. two", {"one", "two"}},
      {"x .", {"x", "."}},
      {"a.b .net", {"a.b", ".net"}},
      {"snake_case up^ ok", {"ok"}},
      {"ab\\cd ef", {"ab", "ef"}},  // the command after the word is dropped
      {"\xBFqu\xE9?", {"\xBFqu\xE9"}},
      {"don't O'Neil dogs' x", {"don't", "O'Neil", "dogs", "x"}},
  };
  for (const row& r : rows) EXPECT_EQ(texts(o, r.text), r.tokens) << r.text;
  // The end position 7 is that of the kept dot.
  EXPECT_EQ(walk(o, "the end."), (std::vector<tok>{{"the", 0, 2}, {"end.", 4, 7}}));
  free_tokenizer_o(o, 0);
}

TEST(SpellerTokenizer, MarkupKindAndTextTokenizer) {
  const char* html = "<b>bold</b> text";
  // The argument tells whether tags are returned as tokens (1) or skipped (0). The text tokenizer
  // chains this splitting with one into words.
  tokenizer_o* plain = new_markup_speller_tokenizer(0);
  tokenizer_o* keep = new_markup_speller_tokenizer(1);
  tokenizer_o* words = new_text_speller_tokenizer(0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(keep, nullptr);
  ASSERT_NE(words, nullptr);
  // Markup splitting cuts only at tags, so the space before "text" stays in its token.
  EXPECT_EQ(walk(plain, html), (std::vector<tok>{{"bold", 3, 6}, {" text", 11, 15}}));
  EXPECT_EQ(walk(keep, html),
            (std::vector<tok>{{"<b>", 0, 2}, {"bold", 3, 6}, {"</b>", 7, 10}, {" text", 11, 15}}));
  // The second stage drops the space and still reports positions in the whole text: "text" starts
  // at 12, not at 1 within its run.
  EXPECT_EQ(walk(words, html), (std::vector<tok>{{"bold", 3, 6}, {"text", 12, 15}}));
  // An unterminated tag runs to the end of the text.
  EXPECT_EQ(walk(keep, "a <i x"), (std::vector<tok>{{"a ", 0, 1}, {"<i x", 2, 5}}));
  EXPECT_EQ(texts(plain, "a <i x"), strings{"a "});
  // "12" gives no token, as the second stage takes letters only. The accented Latin-1 bytes count
  // as letters.
  EXPECT_EQ(texts(words, "<p>Caf\xE9 na\xEFve, 12 x</p>"), (strings{"Caf\xE9", "na\xEFve", "x"}));

  // Starts just after "<b>". The segment runs up to the next tag, and its end is inclusive: "bold"
  // is 3-6.
  uint32_t offset = 3;
  uint32_t end = 0;
  int type = 0;
  ASSERT_EQ(split_markup_segment(html, &offset, &end, &type), 1);
  EXPECT_EQ(end, 6u);
  EXPECT_EQ(type, MARKUP_SEGMENT_TEXT);
  // The text has 16 bytes, so this offset is its end, where no segment is left.
  offset = 16;
  EXPECT_EQ(split_markup_segment(html, &offset, &end, &type), 0);
  // The script-aware splitter: script text is part of the markup segment.
  struct seg {
    uint32_t end;
    int type;
    bool operator==(const seg&) const = default;
  };
  // Runs either splitter over the whole text. As ends are inclusive, the next segment starts at e
  // + 1; starting at e would return to the byte just consumed.
  auto segments = [](const char* text, bool script) {
    std::vector<seg> v;
    uint32_t at = 0, e = 0;
    int ty = 0;
    while (script ? split_markup_segment_script(text, &at, &e, &ty)
                  : split_markup_segment(text, &at, &e, &ty)) {
      v.push_back({e, ty});
      at = e + 1;
    }
    return v;
  };
  // With script awareness everything from "<script>" at 1 to the end of "</SCRIPT>" at 20 is one
  // markup segment, whatever the case of the tags. Without it, "x" at 9 is text and the "<" at 10
  // opens a tag that runs to the same 20.
  const char* page = "a<script>x<y</SCRIPT>b";
  EXPECT_EQ(segments(page, true), (std::vector<seg>{{0, 1}, {20, 2}, {21, 1}}));
  EXPECT_EQ(segments(page, false), (std::vector<seg>{{0, 1}, {8, 2}, {9, 1}, {20, 2}, {21, 1}}));
  // A script that is never closed takes the rest of the text, up to the last byte at 8, and has
  // type 3 instead of 2.
  EXPECT_EQ(segments("<SCRIPT>x", true), (std::vector<seg>{{8, 3}}));
  free_tokenizer_o(words, 0);
  free_tokenizer_o(keep, 0);
  free_tokenizer_o(plain, 0);
}

TEST(SpellerTokenizer, ImagesRelocate) {
  tokenizer_o* kinds[] = {new_word_speller_tokenizer(), new_strict_speller_tokenizer(),
                          new_markup_speller_tokenizer(1)};
  // Image sizes in bytes, in the order of `kinds`. The markup kind needs eight more than the other
  // two. All are multiples of eight, so the division below loses nothing.
  const uint64_t sizes[] = {184, 184, 192};
  const char* text = "<i>don't</i> e.g. end.";
  for (size_t k = 0; k < 3; ++k) {
    tokenizer_o* o = kinds[k];
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(size_image_tokenizer_o(o), sizes[k]);
    // Vectors of 64-bit words rather than bytes, to give the images the alignment their pointers
    // need.
    std::vector<uint64_t> laid(sizes[k] / 8), moved(sizes[k] / 8);
    EXPECT_EQ(copy_image_tokenizer_o(laid.data(), o), sizes[k]);
    // The image found at another address than the one it was laid out at.
    std::memcpy(moved.data(), laid.data(), sizes[k]);
    // The last argument is the address the image was laid out at. Stored pointers are moved by the
    // difference between it and the present address.
    const image_reloc r =
        make_image_reloc(moved.data(), sizes[k], reinterpret_cast<uint64_t>(laid.data()));
    // Overwrites the first copy, so a pointer that was not moved leads to garbage and cannot pass
    // by reading the old image.
    std::memset(laid.data(), 0xEE, sizes[k]);
    tokenizer_o* back = offset_pointers_tokenizer_speller_o(moved.data(), &r);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->owner, -1);
    EXPECT_EQ(back->kind, o->kind);
    // The relocated tokenizer must split the text just as the one it was copied from does.
    EXPECT_EQ(walk(back, text), walk(o, text));
    // Released through its own `free_mapped`, since its memory belongs to the vector `moved` and
    // must not be freed as a separate object.
    back->free_mapped(back);
    free_tokenizer_o(o, 0);
  }
  // The text tokenizer: a two-level image over the markup and letter kinds.
  tokenizer_o* two = new_text_speller_tokenizer(0);
  const uint64_t size = size_image_tokenizer_o(two);
  ASSERT_GT(size, 0u);
  // One word more than the division gives, so that a size which is not a multiple of eight still
  // fits.
  std::vector<uint64_t> laid(size / 8 + 1), moved(size / 8 + 1);
  ASSERT_EQ(copy_image_tokenizer_o(laid.data(), two), size);
  std::memcpy(moved.data(), laid.data(), size);
  const image_reloc rt =
      make_image_reloc(moved.data(), size, reinterpret_cast<uint64_t>(laid.data()));
  std::memset(laid.data(), 0xEE, size);
  tokenizer_o* two_back = offset_pointers_tokenizer_speller_o(moved.data(), &rt);
  ASSERT_NE(two_back, nullptr);
  EXPECT_EQ(walk(two_back, "<b>bold</b> text"), walk(two, "<b>bold</b> text"));
  two_back->free_mapped(two_back);
  // A pair whose outer tokenizer is the pair's own object: refused, not
  // followed forever.
  const uint64_t self = reinterpret_cast<uint64_t>(laid.data());
  // The stored value is the image's old base address, which relocation turns into the address of
  // the pair's own tokenizer. Following it would lead back to the same pair again and again.
  std::memcpy(reinterpret_cast<char*>(moved.data()) + 176 + offsetof(cascade_pair, outer), &self,
              8);
  {
    recording_handler rec;
    EXPECT_EQ(offset_pointers_tokenizer_speller_o(moved.data(), &rt), nullptr);
  }
  free_tokenizer_o(two, 0);

  // An unknown kind, or an image outside its bounds, is refused.
  tokenizer_o* words = new_word_speller_tokenizer();
  // 23 words of 8 bytes are the 184 bytes of a word tokenizer's image.
  std::vector<uint64_t> image(23);
  ASSERT_EQ(copy_image_tokenizer_o(image.data(), words), 184u);
  const uint32_t unknown = 12345;
  std::memcpy(reinterpret_cast<char*>(image.data()) + offsetof(tokenizer_o, kind), &unknown, 4);
  // The old and the present address are the same here, so nothing moves and the refusal comes from
  // the kind code alone.
  const image_reloc r =
      make_image_reloc(image.data(), 184, reinterpret_cast<uint64_t>(image.data()));
  recording_handler rec;
  EXPECT_EQ(offset_pointers_tokenizer_speller_o(image.data(), &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown type of object in offset_pointers_tokenizer_o."));
  // Declares 100 bytes for an object of 184, so it does not fit in the image.
  const image_reloc small =
      make_image_reloc(image.data(), 100, reinterpret_cast<uint64_t>(image.data()));
  EXPECT_EQ(offset_pointers_tokenizer_speller_o(image.data(), &small), nullptr);
  free_tokenizer_o(words, 0);
}

// The one-byte rule as a mask: '1' where the byte belongs to a word.
std::string word_byte_mask(const tokenizer_o* o, const std::string& text) {
  std::string mask;
  for (size_t i = 0; i < text.size(); ++i)
    mask += is_word_byte_speller_tokenizer(o, text.c_str(), i) != 0 ? '1' : '0';
  return mask;
}

TEST(SpellerTokenizer, WordByteRuleCases) {
  tokenizer_o* words = new_word_speller_tokenizer();
  tokenizer_o* strict = new_strict_speller_tokenizer();
  tokenizer_o* markup = new_markup_speller_tokenizer(0);
  ASSERT_NE(words, nullptr);
  ASSERT_NE(strict, nullptr);
  ASSERT_NE(markup, nullptr);
  struct row {
    const char* text;
    const char* word_mask;
    const char* strict_mask;
  };
  // A set bit does not mean that the byte appears in a token. The dot of ".net" and the bytes of
  // "a+b" are marked, although the word kind strips the one and drops the other. For "end." the
  // word kind gives 1110 and the strict kind 1111, as only the latter keeps a dot at the end of
  // the text.
  const row rows[] = {
      {"don't stop", "1111101111", "1111101111"},
      {"dogs' bowls", "11110011111", "11110011111"},
      {"O'Brien", "1111111", "1111111"},
      {"'quoted' word", "0111111001111", "0111111001111"},
      {"e.g. this", "111001111", "111001111"},
      {".net", "1111", "1111"},
      {"end.", "1110", "1111"},
      {"end..", "11100", "11111"},
      {"a+b 12", "111011", "111011"},  // dropping bytes still belong
      {"x\\y", "111", "111"},
      {"\xBFqu\xE9 \xA1",
       "01110"
       "1",
       "11110"
       "1"},
      {"a-b", "101", "101"},
      {"(x),[y]", "0100010", "0100010"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(word_byte_mask(words, r.text), r.word_mask) << r.text;
    EXPECT_EQ(word_byte_mask(strict, r.text), r.strict_mask) << r.text;
  }
  // The end of the text belongs to no word; other kinds have no such rule.
  EXPECT_EQ(is_word_byte_speller_tokenizer(words, "ab", 2), 0);
  EXPECT_EQ(is_word_byte_speller_tokenizer(markup, "ab", 0), 0);
  free_tokenizer_o(markup, 0);
  free_tokenizer_o(strict, 0);
  free_tokenizer_o(words, 0);
}

// Over random texts the walks agree with the rule: every byte of a returned
// token belongs to a word, every separator does not, and the byte that
// stopped a token does not (save the strict kind's backslash, which stops a
// token without being a separator).
TEST(SpellerTokenizer, WordByteRuleMatchesWalks) {
  // Bytes that end a word wherever they stand. Dots and apostrophes are not among them, because
  // whether they belong depends on their neighbours.
  const std::string strict_separators = "- \t\r\n~@\"`()][{}%$:,;?/!";
  const std::string word_separators = strict_separators + "\xBF";
  // A small alphabet rich in apostrophes, dots, hyphens, backslashes and characters that drop a
  // word, so that short texts often hit the edge cases.
  const std::string alphabet = "abO'.. -,\\+1#_\xBF\xA1\xE9tndlrv";
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(75);
  for (bool is_strict : {false, true}) {
    tokenizer_o* o = is_strict ? new_strict_speller_tokenizer() : new_word_speller_tokenizer();
    ASSERT_NE(o, nullptr);
    const std::string& separators = is_strict ? strict_separators : word_separators;
    size_t tokens_seen = 0;
    for (int n = 0; n < 3000; ++n) {
      // Lengths run from 0 to 15, so the empty text is covered too.
      std::string text(rng() % 16, ' ');
      for (char& c : text) c = alphabet[rng() % alphabet.size()];
      const std::string mask = word_byte_mask(o, text);
      for (size_t i = 0; i < text.size(); ++i)
        if (separators.find(text[i]) != std::string::npos) {
          EXPECT_EQ(mask[i], '0') << text;
        }
      for (const tok& t : walk(o, text.c_str())) {
        ++tokens_seen;
        // The end is inclusive, so the token's last byte is checked as well.
        for (uint32_t i = t.start; i <= t.end; ++i) EXPECT_EQ(mask[i], '1') << text << " at " << i;
        // The byte after the token. A token that ends the text has none, which the bound below
        // takes care of.
        const size_t after = size_t{t.end} + 1;
        if (after < text.size() && !(is_strict && text[after] == '\\')) {
          EXPECT_EQ(mask[after], '0') << text << " after " << t;
        }
      }
    }
    // Without enough tokens the checks inside the walk would hardly run and the test would pass
    // without showing much.
    EXPECT_GT(tokens_seen, 1500u);
    free_tokenizer_o(o, 0);
  }
}

// Last: keeping hyphens is process-wide.
TEST(SpellerTokenizer, KeepHyphens) {
  tokenizer_o* o = new_word_speller_tokenizer();
  tokenizer_o* strict = new_strict_speller_tokenizer();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(texts(o, "well-known"), (strings{"well", "known"}));
  // Both tokenizers were made before this call, so the change reaches existing ones too. It
  // affects the word kind only, as the strict results below show.
  keep_hyphens_speller_tokenizer();
  EXPECT_EQ(texts(o, "well-known"), strings{"well-known"});
  EXPECT_EQ(texts(strict, "well-known"), (strings{"well", "known"}));
  EXPECT_EQ(word_byte_mask(o, "well-known"), "1111111111");
  // Only the hyphen, at index 4, is outside a word for the strict kind.
  EXPECT_EQ(word_byte_mask(strict, "well-known"), "1111011111");
  free_tokenizer_o(strict, 0);
  free_tokenizer_o(o, 0);
}

}  // namespace

// ---- file form through the generic reader ----

namespace {

// The bytes a tokenizer writes from its kind code on.
std::string kind_bytes(tokenizer_o* o) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* m = open_memstream(&buf, &len);
  const int ok = write_tokenizer_o(o, m);
  // The buffer and its length are reliable only once the memory stream is flushed or closed, so
  // this comes before the copy. The buffer then belongs to the caller, who frees it.
  std::fclose(m);
  // Takes the length explicitly, since the binary data may contain zero bytes.
  std::string s(buf, len);
  std::free(buf);
  EXPECT_EQ(ok, 1);
  return s;
}

// A way to make a tokenizer, with a name that serves in failure traces and file names. Keeping a
// function instead of an object gives each test a fresh tokenizer to free.
struct kind_row {
  const char* name;
  tokenizer_o* (*make)();
};

const kind_row kKindRows[] = {
    {"word", [] { return new_word_speller_tokenizer(); }},
    {"strict", [] { return new_strict_speller_tokenizer(); }},
    {"markup", [] { return new_markup_speller_tokenizer(0); }},
    {"markup kept", [] { return new_markup_speller_tokenizer(1); }},
    {"text", [] { return new_text_speller_tokenizer(0); }},
    // A cascade inside a cascade: the markup runs split by the word kind.
    {"nested",
     [] {
       // The first part is itself a cascade, so writing and reading this one has to recurse.
       return cascade_tokenizer_o(new_text_speller_tokenizer(1), new_word_speller_tokenizer());
     }},
};

// Covers inner apostrophes, attributes, accented bytes, a backslash command, the empty text and a
// tag that is never closed.
const char* const kKindTexts[] = {"don't <b>stop</b> O'Brien's 3.5 end.",
                                  "<a href='x'>caf\xE9 na\xEFve</a> x*y \\cmd ok", "",
                                  "<unterminated tag"};

TEST(SpellerTokenizerFiles, RoundTripThroughTheGenericReader) {
  vizev_testing::temp_dir dir("speller_tkzo");
  for (const kind_row& row : kKindRows) {
    SCOPED_TRACE(row.name);
    tokenizer_o* o = row.make();
    ASSERT_NE(o, nullptr);
    const std::string path = dir.path(std::string(row.name) + ".tkzo");
    ASSERT_EQ(save_tokenizer_o(path.c_str(), o), 1);
    // In place before the load, so that an error reported while reading is seen even if a
    // tokenizer comes back.
    recording_handler rec;
    tokenizer_o* back = load_tokenizer_o(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(rec.saw(MV_ERROR));
    EXPECT_EQ(back->kind, o->kind);
    // Behaviour is compared as well as the bytes below: equal bytes alone would not show that the
    // loaded object was set up to run.
    for (const char* text : kKindTexts) EXPECT_EQ(walk(back, text), walk(o, text)) << text;
    EXPECT_EQ(kind_bytes(back), kind_bytes(o));  // written back the same
    free_tokenizer_o(back, 0);
    free_tokenizer_o(o, 0);
  }
}

TEST(SpellerTokenizerFiles, PrefixCutsAndByteFlipsAreRefused) {
  for (const kind_row& row : kKindRows) {
    SCOPED_TRACE(row.name);
    tokenizer_o* o = row.make();
    ASSERT_NE(o, nullptr);
    const std::string bytes = kind_bytes(o);
    free_tokenizer_o(o, 0);
    prefix_cuts::expect_all_refused(prefix_cuts::check(
        bytes, [](FILE* f) { return read_tokenizer_o(f); },
        [](tokenizer_o* t) { free_tokenizer_o(t, 0); }));
    // Every byte flipped: refused, or a tokenizer that walks its texts.
    recording_handler rec;
    for (size_t k = 0; k < bytes.size(); ++k) {
      // A fresh copy for each position, so exactly one byte differs from the valid data.
      std::string b = bytes;
      b[k] = static_cast<char>(b[k] ^ 0x5A);
      FILE* f = fmemopen(b.data(), b.size(), "rb");
      ASSERT_NE(f, nullptr);
      tokenizer_o* t = read_tokenizer_o(f);
      std::fclose(f);
      // Refusal is a good result here. A changed byte may also give another valid tokenizer, which
      // then has to get through all the texts; its tokens are not compared with anything.
      if (t == nullptr) continue;
      for (const char* text : kKindTexts) walk(t, text);
      free_tokenizer_o(t, 0);
    }
  }
}

TEST(SpellerTokenizerFiles, RefusalsNameTheFault) {
  struct row {
    std::vector<uint32_t> words;
    const char* message;
  } rows[] = {
      {{WORD_SPELLER_TOKENIZER_KIND, 2}, "Unknown object version."},
      {{MARKUP_SPELLER_TOKENIZER_KIND, 1, 7}, "Bad speller tokenizer data."},
      {{CASCADE_TOKENIZER_KIND, 3}, "Unknown object version."},
      // Cascades nested past the limit.
      {{CASCADE_TOKENIZER_KIND, 1, CASCADE_TOKENIZER_KIND, 1, CASCADE_TOKENIZER_KIND, 1,
        CASCADE_TOKENIZER_KIND, 1, CASCADE_TOKENIZER_KIND, 1, CASCADE_TOKENIZER_KIND, 1,
        CASCADE_TOKENIZER_KIND, 1, CASCADE_TOKENIZER_KIND, 1, CASCADE_TOKENIZER_KIND, 1},
       "Cascaded tokenizers nest too deep."},
  };
  for (const row& r : rows) {
    // The words are laid out as raw 4-byte values: the kind code, its version, then the kind's own
    // data, such as the markup flag, for which 7 is refused. The last row repeats kind and version
    // nine times and then ends, so the depth limit must be reported before the missing data is.
    std::string b(reinterpret_cast<const char*>(r.words.data()), r.words.size() * 4);
    FILE* f = fmemopen(b.data(), b.size(), "rb");
    ASSERT_NE(f, nullptr);
    recording_handler rec;
    EXPECT_EQ(read_tokenizer_o(f), nullptr);
    std::fclose(f);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.message;
  }
}

// Images of the kinds relocate through the generic relocation as well.
TEST(SpellerTokenizerFiles, RegistryRowsOfTheKinds) {
  for (uint32_t kind : {WORD_SPELLER_TOKENIZER_KIND, STRICT_SPELLER_TOKENIZER_KIND,
                        MARKUP_SPELLER_TOKENIZER_KIND, CASCADE_TOKENIZER_KIND}) {
    // Each speller kind and the cascade must have an entry with both functions set, and must count
    // as built in.
    const tokenizer_kind_entry* e = find_tokenizer_kind(kind);
    ASSERT_NE(e, nullptr) << kind;
    EXPECT_NE(e->new_empty, nullptr);
    EXPECT_NE(e->relocate, nullptr);
    EXPECT_EQ(is_builtin_tokenizer_kind(kind), 1);
  }
}

}  // namespace
