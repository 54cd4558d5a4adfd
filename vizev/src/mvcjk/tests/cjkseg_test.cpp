// The built-in CJK parser over dictionaries written by a small test writer
// (little- and big-endian), its merge rules, the simple word scanner and
// the UTF-16 classes.
#include "mvcjk/cjkseg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvcjk/cjkseg_tables.h"
#include "mvstd/p_catch.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

// ---- test writer of the dictionary format

std::u16string u16(const std::string& utf8) {
  // Decodes UTF-8 that is taken to be well formed: the lead byte alone sets the length, and
  // continuation bytes are not checked. For 中 (E4 B8 AD) the lead gives 4, then (4 << 6) | 0x38 =
  // 0x138, then (0x138 << 6) | 0x2D = 0x4E2D.
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80)
      cp = c, len = 1;
    else if (c < 0xE0)
      cp = c & 0x1F, len = 2;
    else if (c < 0xF0)
      cp = c & 0x0F, len = 3;
    else
      cp = c & 0x07, len = 4;
    for (size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    // Code points past U+FFFF become a surrogate pair. U+20001 less 0x10000 is 0x10001, whose
    // upper bits give D840 and whose low ten bits give DC01.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// The map keeps the keys in ascending order, and write_node relies on its three walks over the
// children visiting them in the same order.
struct trie_node {
  bool word = false;
  std::map<char16_t, trie_node> next;
};

// A growing byte buffer with one byte order. All wider values go through u16v, so the same calls
// produce either kind of dictionary.
struct writer {
  bool big_endian;
  std::vector<uint8_t> out;
  void u8(uint8_t v) { out.push_back(v); }
  void u16v(uint16_t v) {
    if (big_endian)
      u8(static_cast<uint8_t>(v >> 8)), u8(static_cast<uint8_t>(v));
    else
      u8(static_cast<uint8_t>(v)), u8(static_cast<uint8_t>(v >> 8));
  }
  // The halves are swapped as well as the bytes inside them: 0x01020304 comes out as 01 02 03 04
  // in big-endian order and as 04 03 02 01 in little-endian order.
  void u32v(uint32_t v) {
    if (big_endian)
      u16v(static_cast<uint16_t>(v >> 16)), u16v(static_cast<uint16_t>(v));
    else
      u16v(static_cast<uint16_t>(v)), u16v(static_cast<uint16_t>(v >> 16));
  }
  // Overwrites four bytes that must already have been written. The scratch writer takes the same
  // byte order, so a patched value looks like one appended by u32v.
  void put32(size_t at, uint32_t v) {
    writer w{big_endian, {}};
    w.u32v(v);
    memcpy(out.data() + at, w.out.data(), 4);
  }
};

// Writes node (not a root's own key) into the node area; returns its offset.
uint32_t write_node(writer& w, const trie_node& n) {
  const auto at = static_cast<uint32_t>(w.out.size());
  const auto count = static_cast<uint32_t>(n.next.size());
  const bool wide = count > 255;
  // Bit 1 marks the end of a word and bit 2 a 16-bit child count; bit 4 is set on each node. A
  // count over 255 does not fit the single byte, so the wide form writes a zero byte and then the
  // count in two.
  w.u8(static_cast<uint8_t>((n.word ? 1 : 0) | (wide ? 2 : 0) | 4));
  if (wide) {
    w.u8(0);
    w.u16v(static_cast<uint16_t>(count));
  } else {
    w.u8(static_cast<uint8_t>(count));
  }
  for (const auto& [k, child] : n.next) w.u16v(k);
  const size_t offsets = w.out.size();
  // A child's position is known only once it has been written, and the children follow this table
  // in the same buffer. Zeros hold the places until put32 fills them in.
  for (uint32_t i = 0; i < count; ++i) w.u32v(0);
  const size_t offsets_end = w.out.size();
  uint32_t i = 0;
  for (const auto& [k, child] : n.next) {
    // A child that completes a word and also continues, such as the second unit of AB beside ABC,
    // still needs a node to hold both its word bit and its keys.
    if (!child.next.empty() || !child.word) {
      const uint32_t pos = write_node(w, child);
      // Offsets count from the end of this node's offset table, plus one so that 0 stays free to
      // mean no node. A node with one key takes 1 + 1 + 2 + 4 = 8 bytes; its child starts right
      // there and is stored as 1.
      w.put32(offsets + 4 * i, static_cast<uint32_t>(pos - offsets_end + 1));
    } else if (child.word && child.next.empty()) {
      // The key completes a word and no node follows: offset 0.
    }
    ++i;
  }
  return at;
}

// One trie block: size, index (root position and class bits), nodes.
void write_block(writer& w, const std::vector<std::u16string>& words, bool backward,
                 cjkseg_class_fn classes) {
  std::map<char16_t, trie_node> roots;
  for (const auto& word : words) {
    // The backward trie holds the words reversed: 丙丁戊 is entered as 戊, 丁, 丙, so a search can start
    // from the last character of a word and move left.
    std::u16string s = word;
    if (backward) s.assign(word.rbegin(), word.rend());
    trie_node* n = &roots[s[0]];
    for (size_t i = 1; i < s.size(); ++i) n = &n->next[s[i]];
    n->word = true;
  }
  // The nodes are built in a buffer of their own because the index stands before them in the block
  // and needs their positions first. Those positions therefore count from the start of the node
  // area.
  writer nodes{w.big_endian, {}};
  std::map<char16_t, uint32_t> root_at;
  // One is added so that an index entry without a position means that no word starts with the
  // character. A word of one character also gets a root node here, unlike a leaf further down.
  for (const auto& [ch, node] : roots) root_at[ch] = write_node(nodes, node) + 1;
  // The size covers the index and the nodes but not the four bytes of the size itself.
  w.u32v(static_cast<uint32_t>(CJKSEG_INDEX_ENTRIES * 4 + nodes.out.size()));
  for (uint32_t ch = 0; ch < CJKSEG_INDEX_ENTRIES; ++ch) {
    uint32_t cls = 0;
    classes(ch, &cls);
    auto it = root_at.find(static_cast<char16_t>(ch));
    // Class bits and root position share one 32-bit entry, so a class function must leave alone
    // the bits that the position uses.
    w.u32v(cls | (it != root_at.end() ? it->second : 0));
  }
  w.out.insert(w.out.end(), nodes.out.begin(), nodes.out.end());
}

std::vector<uint8_t> dictionary(const std::vector<std::string>& words, cjkseg_class_fn classes,
                                bool big_endian, uint8_t flags = CJKSEG_FORWARD | CJKSEG_BACKWARD) {
  std::vector<std::u16string> w16;
  for (const auto& w : words) w16.push_back(u16(w));
  writer data{big_endian, {}};
  // The forward block comes before the backward one when both are present; the flags byte in the
  // header tells which were written.
  if (flags & CJKSEG_FORWARD) write_block(data, w16, false, classes);
  if (flags & CJKSEG_BACKWARD) write_block(data, w16, true, classes);
  writer file{big_endian, {}};
  // The mark goes through u16v like the other values, so it reads FF FE in a little-endian file
  // and FE FF in a big-endian one.
  file.u16v(0xFEFF);
  file.u8(flags | CJKSEG_HEADER);
  file.u8(0);
  file.u32v(3);
  file.u8('h'), file.u8('d'), file.u8('r');
  uint8_t sum[4];
  // The checksum covers the finished blocks and not the header, so it can be taken only after both
  // have been written.
  cjkseg_dict_checksum(data.out.data(), data.out.size(), sum);
  for (uint8_t b : sum) file.u8(b);
  file.u32v(static_cast<uint32_t>(data.out.size()));
  file.out.insert(file.out.end(), data.out.begin(), data.out.end());
  return file.out;
}

// The path is initialised from dir, so dir has to be declared first. A failed write ends only put
// itself; the calling test records the failure and runs on.
struct folder {
  vizev_testing::temp_dir dir{"cjkseg"};
  std::string path = dir.dir();
  void put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    ASSERT_TRUE(
        stream_bytes::write_file(path + "/" + name, std::string(bytes.begin(), bytes.end())));
  }
};

// Host-like byte classes: letters 1, digits 4, blank 8, punctuation 16.
struct byte_tables {
  uint8_t classes[256] = {};
  uint8_t lower[256];
  // Bytes from 0x80 up count as letters, which keeps the bytes of a multi-byte character inside a
  // word. Control bytes other than the blanks, and 0x7F, keep class 0. Only A to Z change in the
  // lower-case table, such as 65 to 97.
  byte_tables() {
    for (int b = 0; b < 256; ++b) {
      lower[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0x80)
        classes[b] = 1;
      else if (b >= '0' && b <= '9')
        classes[b] = 4;
      else if (b == ' ' || b == '\n' || b == '\r' || b == '\t')
        classes[b] = 8;
      else if (b > ' ' && b < 0x7F)
        classes[b] = 16;
    }
  }
};

// Puts the terms into one comparable string such as "中国@0 北京@2"; no terms give an empty string.
std::string dump(const std::vector<cjkseg_term>& terms) {
  std::string out;
  for (const auto& t : terms)
    out += (out.empty() ? "" : " ") + t.text + "@" + std::to_string(t.position);
  return out;
}

// Bundles what one call needs. After run, rc and message hold what the last call left there, so
// tests read them before running again.
struct segmenter {
  folder dir;
  byte_tables tables;
  vizev_testing::recording_handler rec;
  uint32_t message = 0;
  uint32_t rc = 0;
  std::string run(const std::string& text, const char* language) {
    std::vector<cjkseg_term> out;
    // The language goes in through a writable pointer, so a copy is passed rather than the
    // caller's literal.
    std::string lang = language;
    // Only the first element is -1; the other fourteen are zero.
    int32_t state[15] = {-1};
    rc = cjkseg_segment(out, text.data(), static_cast<int32_t>(text.size()), lang.data(),
                        dir.path.c_str(), 0, state, tables.classes, tables.lower, &message);
    return dump(out);
  }
};

// The word 的的 is here for the long-run test, where it makes a run of 的 fall into pairs.
const std::vector<std::string> kChineseWords = {"乙丙丁", "丙丁戊", "中国", "北京", "的的"};

TEST(Cjkseg, ChineseSegmentsTheExamples) {
  segmenter s;
  s.dir.put("dict_zh", dictionary(kChineseWords, cjkseg_class_chinese, false));
  // Positions count characters, not bytes or UTF-16 units: after 天 at 0 a supplementary ideograph
  // takes only position 1, and the next 气 is at 2. A CR LF pair also counts once, so two of them
  // put 气 at 3.
  struct seg_case {
    std::string text, expected;
  } cases[] = {
      // Backward maximum matching: the longest word ending at each position.
      {"甲丙丁戊", "甲@0 丙丁戊@1"},
      {"中国北京", "中国@0 北京@2"},
      {"3.14%", "3.14%@0"},
      {"1,000", "1,000@0"},
      {"1,000,", "1,000@0"},  // a lone comma gives no term in Chinese
      {"三个", "三个@0"},
      {"第三", "第三@0"},
      {"第3", "第3@0"},
      {"5万元", "5万元@0"},
      {"abc123", "abc123@0"},
      {"1.5kg.", "1.5kg@0"},
      {"中国abc123北京", "中国@0 abc123@2 北京@8"},
      {"天气的", "天气@0 的@2"},  // a stop character cuts the name run
      {"张三", "张三@0"},
      {"司马光", "司马光@0"},
      {"#", ""},
      // One line break between Chinese characters is no break at all; two are.
      {"天\n气", "天气@0"},
      {"天\n\n气", "天@0 气@3"},
      {"天\r\n\r\n气", "天@0 气@3"},
      // A supplementary ideograph is a term of its own; other supplementary
      // characters give none.
      {"天\xF0\xA0\x80\x81气", "天@0 \xF0\xA0\x80\x81@1 气@2"},
      {"天\xF0\x9F\x98\x80气", "天@0 气@2"},
  };
  for (const seg_case& c : cases)
    EXPECT_EQ(s.run(c.text, "simplified-chinese"), c.expected) << c.text;
}

TEST(Cjkseg, BigEndianDictionarySegmentsAlike) {
  segmenter le, be;
  le.dir.put("dict_zh", dictionary(kChineseWords, cjkseg_class_chinese, false));
  be.dir.put("dict_zh", dictionary(kChineseWords, cjkseg_class_chinese, true));
  const std::string text = "甲丙丁戊中国北京3.14%的的天气";
  EXPECT_EQ(le.run(text, "simplified-chinese"), be.run(text, "simplified-chinese"));
  // Without these checks two refused dictionaries would pass as well, since both runs would give
  // an empty string.
  EXPECT_EQ(le.rc, 0u);
  EXPECT_EQ(be.rc, 0u);
}

TEST(Cjkseg, LongRunsAreCutAndLongSegmentsDropped) {
  segmenter s;
  s.dir.put("dict_zh", dictionary(kChineseWords, cjkseg_class_chinese, false));
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "的";
  std::vector<cjkseg_term> out;
  std::string lang = "simplified-chinese";
  int32_t state[15] = {-1};
  ASSERT_EQ(cjkseg_segment(out, text.data(), static_cast<int32_t>(text.size()), lang.data(),
                           s.dir.path.c_str(), 0, state, s.tables.classes, s.tables.lower),
            0u);
  // Runs of 1,024 and 976 units, each cut into two-character words.
  ASSERT_EQ(out.size(), 1000u);
  // The runs give 512 and 488 words. Word 512 starts at 1024, so positions carry on across the cut
  // instead of starting again.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].position, static_cast<int32_t>(2 * i));
  // 300 characters that the name rule merges are too long to be a term.
  std::string name;
  for (int i = 0; i < 300; ++i) name += "天";
  // The dropped segment still takes up its 300 positions, which puts 的 at 300. The message is set
  // although the later terms are returned.
  EXPECT_EQ(s.run(name + "的中国", "simplified-chinese"), "的@300 中国@301");
  EXPECT_EQ(s.message, 152u);
}

TEST(Cjkseg, JapaneseAndKorean) {
  segmenter s;
  s.dir.put("dict_jp", dictionary({"日本", "東京"}, cjkseg_class_japanese, false));
  // A forward trie is enough for Korean, whereas the same flag makes a Chinese dictionary fail in
  // BadDictionariesAreRefused.
  s.dir.put("dict_kr", dictionary({"한국"}, cjkseg_class_korean, false, CJKSEG_FORWARD));
  EXPECT_EQ(s.run("日本の東京", "japanese"), "日本@0 の@2 東京@3");
  EXPECT_EQ(s.run("あ#い", "japanese"), "あ@0 #@1 い@2");  // a lone # stays a term in Japanese
  // The dictionary holds only 한국, yet the syllable after it stays in the term; the blank at
  // position 3 ends it.
  EXPECT_EQ(s.run("한국어 문장", "korean"), "한국어@0 문장@4");
  // A single line break separates here, unlike between Chinese characters.
  EXPECT_EQ(s.run("한\n국", "korean"), "한@0 국@2");
  // The # gives no term but keeps its place: 한 0, blank 1, # 2, blank 3, 국 4.
  EXPECT_EQ(s.run("한 # 국", "korean"), "한@0 국@4");
}

TEST(Cjkseg, BadDictionariesAreRefused) {
  segmenter s;
  std::vector<uint8_t> good = dictionary(kChineseWords, cjkseg_class_chinese, false);
  std::vector<uint8_t> bad = good;
  // Flipping a bit leaves the length and the header as they were, so only the checksum can tell.
  bad.back() ^= 0x40;  // data no longer matches its checksum
  s.dir.put("dict_zh", bad);
  EXPECT_EQ(s.run("中国", "simplified-chinese"), "");
  EXPECT_EQ(s.rc, 0x80000000u);
  EXPECT_EQ(s.message, 149u);
  EXPECT_TRUE(s.rec.saw(0));
  // Missing file; forward trie only for Chinese.
  segmenter none;
  EXPECT_EQ(none.run("中国", "traditional-chinese"), "");
  EXPECT_EQ(none.message, 310u);
  segmenter fwd;
  fwd.dir.put("dict_zh", dictionary(kChineseWords, cjkseg_class_chinese, false, CJKSEG_FORWARD));
  EXPECT_EQ(fwd.run("中国", "simplified-chinese"), "");
  EXPECT_EQ(fwd.message, 128u);
  // Every truncation of a good file is refused, never read past its end.
  cjkseg_context c;
  c.language = CJKSEG_SIMPLIFIED_CHINESE;
  // The first 64 lengths are tried one by one, which takes in the whole 19-byte header (4 + 4 + 3
  // + 4 + 4). After that the odd step makes the cuts fall at differing offsets within the 4-byte
  // entries.
  for (size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 4099)) {
    // Each cut gets a vector of its own size, so reading beyond it would leave the allocation
    // instead of finding the rest of the good file.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_EQ(cjkseg_dict_read(&c, cut.data(), cut.size(), "cut"), 0x80000000u) << n;
  }
  // The same context takes the full file after all those refusals, so a refused read does not
  // spoil it.
  EXPECT_EQ(cjkseg_dict_read(&c, good.data(), good.size(), "good"), 0u);
  cjkseg_context_release(&c);
}

// The steps of one document, called by their own names, give what the
// whole call gives; each step refuses what it cannot do.
TEST(Cjkseg, StepsByName) {
  segmenter s;
  s.dir.put("dict_zh", dictionary(kChineseWords, cjkseg_class_chinese, false));
  const std::string text = "甲丙丁戊中国abc北京  ";
  const std::string whole = s.run(text, "simplified-chinese");
  cjkseg_context c;
  std::string lang = "Simplified-Chinese";
  ASSERT_EQ(cjkseg_context_init(&c, lang.data(), s.dir.path.c_str()), 0u);
  EXPECT_EQ(c.loaded, 1);
  EXPECT_EQ(dump(cjkseg_convert_and_scan(text.data(), static_cast<int32_t>(text.size()), &c)),
            whole);
  EXPECT_TRUE(cjkseg_convert_and_scan("   ", 3, &c).empty());
  // One run on its own, placed at a given document position.
  const std::u16string run = u16("甲丙丁戊");
  // The step adds its terms to the context's result and returns none, so the result is read from
  // there and cleared afterwards. The last argument is the position of the run's first character:
  // 甲 lands on 5 and 丙丁戊 on 6.
  cjkseg_run_chinese(&c, reinterpret_cast<const uint16_t*>(run.data()),
                     static_cast<uint32_t>(run.size()), 5);
  EXPECT_EQ(dump(c.result), "甲@5 丙丁戊@6");
  c.result.clear();
  // The class function of the context agrees with the language's own.
  for (uint32_t ch : {0x4E2Du, 0x0041u, 0x3042u}) {
    uint32_t via = 0, direct = 0;
    EXPECT_EQ(cjkseg_set_class(&c, ch, &via), 0u);
    cjkseg_class_chinese(ch, &direct);
    EXPECT_EQ(via, direct) << ch;
  }
  cjkseg_context_release(&c);
  EXPECT_EQ(c.dict, nullptr);

  // This context has not been through cjkseg_context_init, so it has no class or scan function to
  // call; both calls must report that rather than jump through an empty pointer.
  cjkseg_context bare;
  uint32_t word = 0;
  uint16_t unit = 0x4E2D;
  EXPECT_EQ(cjkseg_set_class(&bare, 0x4E2D, &word), 0x80000000u);
  EXPECT_TRUE(s.rec.saw(MV_WARNING, "Function pointer 'SetHashNode' is invalid"));
  EXPECT_EQ(cjkseg_call_scan(&bare, &unit, 1), 0x80000000u);
  EXPECT_EQ(cjkseg_call_scan(nullptr, &unit, 1), 0x80000000u);
  // No folder; a language without dictionary; a missing dictionary file.
  EXPECT_EQ(cjkseg_context_init(&bare, lang.data(), nullptr), 0x80000000u);
  EXPECT_EQ(bare.message, 125u);
  std::string other = "english";
  EXPECT_EQ(cjkseg_context_init(&bare, other.data(), s.dir.path.c_str()), 0x80000000u);
  EXPECT_EQ(bare.message, 151u);
  std::string korean = "korean";
  EXPECT_EQ(cjkseg_context_init(&bare, korean.data(), s.dir.path.c_str()), 0x80000000u);
  EXPECT_EQ(bare.message, 310u);
  // A failed init leaves no dictionary behind, which is why the test ends without releasing this
  // context.
  EXPECT_EQ(bare.dict, nullptr);
  EXPECT_EQ(bare.loaded, 0);

  struct exists_case {
    std::string path;
    int exists;
  } cases[] = {{s.dir.path + "/dict_zh", 1},
               {s.dir.path + "/dict_zh  ", 1},  // trailing blanks do not count
               {s.dir.path + "/dict_kr", 0},
               {s.dir.path, 0},  // a folder is no dictionary
               {"", 0}};
  for (const exists_case& e : cases)
    EXPECT_EQ(cjkseg_file_exists(e.path.c_str()), e.exists) << e.path;
  EXPECT_EQ(cjkseg_file_exists(nullptr), 0);
}

// The trace holds every emitted segment and every line break, in UTF-16LE
// after a byte order mark; while it is open a line break always ends a run.
TEST(Cjkseg, SegmentTrace) {
  segmenter s;
  s.dir.put("dict_zh", dictionary(kChineseWords, cjkseg_class_chinese, false));
  cjkseg_context c;
  std::string lang = "simplified-chinese";
  ASSERT_EQ(cjkseg_context_init(&c, lang.data(), s.dir.path.c_str()), 0u);
  const std::string trace = s.dir.path + "/trace.txt";
  ASSERT_EQ(cjkseg_trace_open(&c, trace.c_str()), 0u);
  const std::string text = "天\n气中国\r\n北京";
  // Without a trace 天\n气 is joined to 天气@0, as the examples above show; here the break splits it.
  // The CR LF takes position 5, so 北京 is at 6.
  EXPECT_EQ(dump(cjkseg_convert_and_scan(text.data(), static_cast<int32_t>(text.size()), &c)),
            "天@0 气@2 中国@3 北京@6");
  // The trace has to be closed before the file is read back, or buffered output might be missing
  // from it.
  ASSERT_EQ(cjkseg_trace_close(&c), 0u);
  // A blank follows each segment, while a line break is written as it stood in the text, CR LF
  // included.
  const std::u16string units = u"\uFEFF" + u16("天 \n气 中国 \r\n北京 ");
  std::string expected;
  for (char16_t u : units) {
    expected.push_back(static_cast<char>(u & 0xFF));
    expected.push_back(static_cast<char>(u >> 8));
  }
  std::FILE* f = std::fopen(trace.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Eight spare bytes let surplus output show up: a buffer of exactly the expected size would cut
  // it off and the comparison would still pass.
  std::string got(expected.size() + 8, '\0');
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  EXPECT_EQ(got, expected);
  // Nothing open: writing and closing fail; a trace that cannot be created
  // is message 136.
  const uint16_t unit = 0x4E2D;
  // The close above already ended the trace, so a second close is refused just like a write.
  EXPECT_EQ(cjkseg_trace_write(&c, &unit, 1), 0x80000000u);
  EXPECT_EQ(cjkseg_trace_close(&c), 0x80000000u);
  EXPECT_EQ(cjkseg_trace_open(&c, (s.dir.path + "/none/trace.txt").c_str()), 0x80000000u);
  EXPECT_EQ(c.message, 136u);
  cjkseg_context_release(&c);
}

TEST(Cjkseg, LanguageCodes) {
  // Text after a known name does not matter, as JAPANESE-X shows, but chinese without its variant
  // has no code.
  struct code_case {
    const char* name;
    int32_t code;
    const char* lowered;
  } cases[] = {{"JAPANESE-X", 8, "japanese-x"},
               {"chinese", 0, "chinese"},
               {"Simplified-Chinese", 2, "simplified-chinese"},
               {"traditional-chinese", 4, "traditional-chinese"},
               {"korean", 16, "korean"},
               {"english", 0, "english"}};
  for (const code_case& c : cases) {
    // The function lower-cases its argument in place, so it works on a copy and the result is
    // compared as well.
    std::string name = c.name;
    EXPECT_EQ(cjkseg_language_code(name.data()), c.code) << c.name;
    EXPECT_EQ(name, c.lowered);
  }
}

TEST(Cjkseg, TablesAreSortedWithoutDuplicates) {
  using namespace cjkseg_tables;
  struct table_case {
    const char* name;
    const char16_t* table;
    size_t n;
  } cases[] = {{"numbers", kNumberSeparators, kNumberSeparatorsCount},
               {"percent", kPercentSigns, kPercentSignsCount},
               {"runsep", kRunSeparators, kRunSeparatorsCount},
               {"numerals", kChineseNumerals, kChineseNumeralsCount},
               {"measure", kMeasureWords, kMeasureWordsCount},
               {"stop", kStopCharacters, kStopCharactersCount},
               {"surnames", kSurnames, kSurnamesCount},
               {"kinship", kKinshipTerms, kKinshipTermsCount},
               {"prefixes", kNamePrefixes, kNamePrefixesCount},
               {"places", kPlaceSuffixes, kPlaceSuffixesCount}};
  for (const table_case& c : cases) {
    EXPECT_EQ(cjkseg_check_set(c.name, c.table, c.n), 0) << c.name;
    // The length runs up to the terminating zero, so a count that leaves out the end of a table
    // fails here even if the counted part is sorted.
    EXPECT_EQ(std::char_traits<char16_t>::length(c.table), c.n) << c.name;
  }
  EXPECT_EQ(cjkseg_check_pair_set("compound", kCompoundSurnames, kCompoundSurnamesCount), 0);
  vizev_testing::recording_handler rec;
  // In bab the a at index 1 is smaller than the b before it, and the message names that index.
  // Equal neighbours, as in abb, are refused too.
  EXPECT_EQ(cjkseg_check_set("bad", u"bab", 3), -1);
  EXPECT_TRUE(rec.saw(1, "array 'bad' is not sorted. check the 1 character"));
  EXPECT_EQ(cjkseg_check_set("dup", u"abb", 3), -1);
  EXPECT_EQ(cjkseg_in_set(nullptr, 0, 'a'), 0);
}

TEST(Cjkseg, SimpleWordScanner) {
  byte_tables t;
  struct scan_case {
    // Positions are byte offsets here. Hello takes 0 to 4, the comma 5 and the blank 6, so don't
    // starts at 7. A trailing comma is stripped, but the brackets around see stay.
    std::string text, words;
  } cases[] = {
      {"Hello, don't (see) end", "hello@0 don't@7 (see)@13 end@19"},
      {"Hello, ", "hello@0"},
      {"a, b", "a@0 b@3"},
      {", b", "b@2"},                     // a word of one punctuation character gives no term
      {"bad\x01word ok", "word@4 ok@9"},  // a control byte drops the word before it
      {"x", "x@0"},
  };
  for (const scan_case& c : cases) {
    std::vector<cjkseg_term> out;
    std::string text = c.text;
    int32_t state[15] = {-1};
    simple_word_scan(out, text.data(), static_cast<int32_t>(text.size()), 1, 0, state, t.classes,
                     t.lower);
    EXPECT_EQ(dump(out), c.words) << c.text;
  }
  // Every word byte is lower-cased in place, dropped words too; without
  // collecting nothing is returned.
  std::vector<cjkseg_term> out;
  // The blank after \x01 also ends the hex escape; directly followed by DEF, those letters would
  // be read as more hex digits.
  std::string text = "ABC\x01 DEF";
  int32_t state[15] = {-1};
  // The fourth argument is 0 here and 1 in the cases above; it switches collecting off while
  // lower-casing still takes place.
  simple_word_scan(out, text.data(), static_cast<int32_t>(text.size()), 0, 0, state, t.classes,
                   t.lower);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(text, "abc\x01 def");
}

TEST(Cjkseg, Utf16Classes) {
  for (uint32_t u = 0; u <= 0xFF; ++u) {
    // The soft hyphen 0xAD counts as not printable, although its neighbours from 0xA0 up do print.
    const bool control = u <= 0x1F || (u >= 0x7F && u <= 0x9F) || u == 0xAD;
    EXPECT_EQ(uc16_is_print(static_cast<uint16_t>(u)), control ? 0 : 1) << u;
  }
  EXPECT_EQ(uc16_is_digit(0x0E55), 1);
  // A lone surrogate is no digit, while the Thai digit five above is one.
  EXPECT_EQ(uc16_is_digit(0xD800), 0);
  EXPECT_EQ(uc16_is_xdigit('f'), 1);
  EXPECT_EQ(uc16_is_xdigit(0xFF46), 1);
  EXPECT_EQ(uc16_is_xdigit('g'), 0);
  EXPECT_EQ(uc16_is_space(0x3000), 1);
  EXPECT_EQ(uc16_is_space(0x3001), 0);
  EXPECT_EQ(uc16_is_lower(0xAA), 1);
  EXPECT_EQ(uc16_is_upper('Q'), 1);
  EXPECT_EQ(uc16_is_alnum(0x4E00), 1);
  EXPECT_EQ(uc16_is_alpha('5'), 0);
  // Against the C library's classes over the Latin letters and digits.
  for (uint16_t u = 0x20; u < 0x7F; ++u) {
    // The classes may return any non-zero value, so both sides are reduced to true or false before
    // they are compared.
    EXPECT_EQ(uc16_is_alpha(u) != 0, iswalpha(u) != 0) << u;
    EXPECT_EQ(uc16_is_digit(u) != 0, iswdigit(u) != 0) << u;
  }
}

}  // namespace
