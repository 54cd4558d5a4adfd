// Role maps, token types, the HTML test and resource names of the text front.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "binding.h"
#include "engine_option_record.h"
#include "mvcjk/cjkseg.h"
#include "qel_abi.h"
#include "testing/recording_handler.h"
#include "textfront_internal.h"
#include "tf_fixture.h"

// Feeds small literal inputs to the text front's helpers and compares the results with tables of
// expected strings and codes. Tag maps run on a pool record that a helper creates, fills with the
// tag length, reads back and frees; the token, HTML and control-character scans are also compared
// with a second implementation over generated texts. The resource tests share one option record
// and a temporary resource folder, which their setup prepares before a name is resolved. The
// closing tests run the parser from raw text to a linked list of terms, then check how blanks are
// merged and long terms cut.
size_t textfront_role_rows(int which);

namespace {

using tftest::tf_session;
struct TextfrontMaps : tf_session {};

using map_fn = uint32_t (*)(uint32_t, term_record*, const char*);

// The role the map gives the tag, through a host-pool record like the
// parse callbacks use.
std::string role_of(map_fn map, const char* tag, uint32_t flags) {
  // The record comes from the front's own allocator because it goes back through
  // textfront_free_terms, so the role text has to be copied into r before that call.
  term_record* t = textfront_detail::new_term();
  EXPECT_NE(t, nullptr);
  if (!t) return "";
  // role_length works in both directions: it brings the tag's length into the map and takes the
  // role's length out. German "A" enters with 1 and leaves as "Adj" with 3, so the length has to
  // be set again for a new tag.
  t->role_length = static_cast<int32_t>(strlen(tag));
  EXPECT_EQ(map(flags, t, tag), 0u);
  std::string r = tftest::text_of(t->role, t->role_length);
  EXPECT_EQ(static_cast<size_t>(t->role_length), r.size());
  textfront_free_terms(t);
  return r;
}

// One call of a map and its expected role. The name field only labels a failure message; the map
// is chosen by the function pointer.
struct map_case {
  map_fn map;
  const char* name;
  const char* tag;
  uint32_t flags;
  const char* role;
};

// With this flag the German "N" and the Spanish "DET" stay as they are, but the Spanish
// "PRON+relat" still becomes "Pron", so the flag does not switch off that prefix rule.
constexpr uint32_t kRaw = kOptRawTags;

// A tag that no rule or row covers comes back unchanged, as German "Q" and Portuguese "XX" do.
// Case matters: German "Nu" is a Num but "NU" a Noun, and "N" is a Noun but "n" a Newline. Near
// misses are listed on purpose: Spanish "VZ3s+os+lo" maps to Verb, while "VZ3p+os+lo" differs in
// one letter and stays itself.
const map_case kMapCases[] = {
    // German: decisions on leading characters.
    {pos_map_german, "de", "A", 0, "Adj"},
    {pos_map_german, "de", "ADV", 0, "Adv"},
    {pos_map_german, "de", "AX", 0, "Adj"},
    {pos_map_german, "de", "N", 0, "Noun"},
    {pos_map_german, "de", "Nu", 0, "Num"},
    {pos_map_german, "de", "NU", 0, "Noun"},
    {pos_map_german, "de", "DE", 0, "Det"},
    {pos_map_german, "de", "DX", 0, "Num"},
    {pos_map_german, "de", "P.", 0, "Pron"},
    {pos_map_german, "de", "PF", 0, "Prep"},
    {pos_map_german, "de", "PN", 0, "Prop"},
    {pos_map_german, "de", "PXO", 0, "Pron"},
    {pos_map_german, "de", "PXXP", 0, "Prep"},
    {pos_map_german, "de", "PXXR", 0, "Pron"},
    {pos_map_german, "de", "PXXD", 0, "Det"},
    {pos_map_german, "de", "PXXF", 0, "Noun"},
    {pos_map_german, "de", "PXXZ", 0, "PXXZ"},
    {pos_map_german, "de", "P", 0, "P"},  // too short for the third and fourth tests
    {pos_map_german, "de", "n", 0, "Newline"},
    {pos_map_german, "de", "s", 0, "Punct"},
    {pos_map_german, "de", "Q", 0, "Q"},
    {pos_map_german, "de", "N", kRaw, "N"},
    // French.
    {pos_map_french, "fr", "AD", 0, "Adv"},
    {pos_map_french, "fr", "PRO", 0, "Pron"},
    {pos_map_french, "fr", "PRE", 0, "Prep"},
    {pos_map_french, "fr", "PN", 0, "Prop"},
    {pos_map_french, "fr", "i", 0, "Prop"},
    {pos_map_french, "fr", "X", 0, "Part"},
    // Dutch.
    {pos_map_dutch, "nl", "A", 0, "Adj"},
    {pos_map_dutch, "nl", "A.x", 0, "Adj"},
    {pos_map_dutch, "nl", "AB", 0, "Abbr"},
    {pos_map_dutch, "nl", "AD", 0, "Adv"},
    {pos_map_dutch, "nl", "CO", 0, "Conj"},
    {pos_map_dutch, "nl", "CX", 0, "Pref"},
    {pos_map_dutch, "nl", "VB", 0, "Part"},
    {pos_map_dutch, "nl", "V", 0, "Verb"},
    {pos_map_dutch, "nl", "POX", 0, "Prep"},
    {pos_map_dutch, "nl", "PXO", 0, "Pron"},
    // Swedish.
    {pos_map_swedish, "sv", "DN", 0, "Num"},
    {pos_map_swedish, "sv", "DT", 0, "Det"},
    {pos_map_swedish, "sv", "IXT", 0, "Interj"},
    {pos_map_swedish, "sv", "IX", 0, "Adj"},
    {pos_map_swedish, "sv", "AB", 0, "Abbr"},
    // Polish.
    {pos_map_polish, "pl", "VA", 0, "VerbAdj"},
    {pos_map_polish, "pl", "VX", 0, "Verb"},
    {pos_map_polish, "pl", "NU", 0, "Num"},
    {pos_map_polish, "pl", "iU", 0, "Num"},
    {pos_map_polish, "pl", "N", 0, "Noun"},
    {pos_map_polish, "pl", "PA", 0, "Pron"},
    {pos_map_polish, "pl", "PXE", 0, "Prep"},
    {pos_map_polish, "pl", "PX", 0, "Prop"},
    // Chinese.
    {pos_map_chinese, "zh", "N", 0, "Noun"},
    {pos_map_chinese, "zh", "N_", 0, "Noun"},
    {pos_map_chinese, "zh", "NG", 0, "Noun"},
    {pos_map_chinese, "zh", "NR", 0, "Prop"},
    {pos_map_chinese, "zh", "A", 0, "Adj"},
    {pos_map_chinese, "zh", "AD", 0, "Adv"},
    {pos_map_chinese, "zh", "AX", 0, "Noun"},
    {pos_map_chinese, "zh", "U", 0, "Part"},
    {pos_map_chinese, "zh", "UX", 0, "Noun"},
    {pos_map_chinese, "zh", "VD", 0, "Adv"},
    {pos_map_chinese, "zh", "VX", 0, "Noun"},
    {pos_map_chinese, "zh", "W", 0, "Punct"},
    {pos_map_chinese, "zh", "K", 0, "Aux"},
    // Japanese.
    {pos_map_japanese, "ja", "AJ", 0, "Adj"},
    {pos_map_japanese, "ja", "AX", 0, "Aux"},
    {pos_map_japanese, "ja", "AV", 0, "Adv"},
    {pos_map_japanese, "ja", "AQ", 0, "AQ"},
    {pos_map_japanese, "ja", "SSN", 0, "Noun"},
    {pos_map_japanese, "ja", "SSX", 0, "Part"},
    {pos_map_japanese, "ja", "SJ", 0, "Part"},
    {pos_map_japanese, "ja", "SX", 0, "Punct"},
    {pos_map_japanese, "ja", "NN", 0, "Num"},
    {pos_map_japanese, "ja", "DM", 0, "Pron"},
    // Table maps and the Spanish prefix rules.
    {pos_map_spanish, "es", "PRON", 0, "Pron"},
    {pos_map_spanish, "es", "PRON+relat", 0, "Pron"},
    {pos_map_spanish, "es", "PRON+relat", kRaw, "Pron"},
    {pos_map_spanish, "es", "PRONxyz", 0, "Pron"},
    {pos_map_spanish, "es", "DETx", 0, "Det"},
    {pos_map_spanish, "es", "DET", kRaw, "DET"},
    {pos_map_spanish, "es", "VZ3s+os+lo", 0, "Verb"},
    {pos_map_spanish, "es", "VZ3p+os+lo", 0, "VZ3p+os+lo"},
    {pos_map_spanish, "es", "PREP+[~_de]", 0, "Prep"},
    {pos_map_spanish, "es", "Nms", 0, "Noun"},
    {pos_map_spanish, "es", "N", kRaw, "N"},
    {pos_map_portuguese, "pt", "PRO", 0, "Pron"},
    {pos_map_portuguese, "pt", "PRO", kRaw, "PRO"},
    {pos_map_portuguese, "pt", "VCs", 0, "Verb"},
    {pos_map_portuguese, "pt", "PREPDETI", 0, "Det"},
    {pos_map_portuguese, "pt", "XX", 0, "XX"},
    {pos_map_italian, "it", "AVV", 0, "Adj"},
    {pos_map_italian, "it", "ESC+XINC", 0, "Interj"},
    {pos_map_italian, "it", "PADI306ms", 0, "Prep"},
    {pos_map_italian, "it", "VG+si+PRT", 0, "Verb"},
    {pos_map_italian, "it", "Vpastpart", 0, "Verb"},
    {pos_map_table_alt, "alt", "CONJS", 0, "Conj"},
    {pos_map_table_alt, "alt", "PRO", 0, "Pron"},
};

// The loop uses EXPECT, so one wrong row does not hide the rows after it.
TEST_F(TextfrontMaps, RoleMapsGiveTheTabledRoles) {
  for (const map_case& c : kMapCases)
    EXPECT_EQ(role_of(c.map, c.tag, c.flags), c.role)
        << c.name << " " << c.tag << " flags " << c.flags;
}

// The role cases above sample only a few rows of these tables, so a dropped or doubled row could
// pass them. The totals catch that, and a deliberate change to a table needs its number changed
// here too.
TEST_F(TextfrontMaps, RoleTablesHoldTheirRowCounts) {
  EXPECT_EQ(textfront_role_rows(0), 416u);  // Spanish
  // The sums of the rows listed per role (each table is said to hold two
  // rows more, which would only repeat listed tags).
  EXPECT_EQ(textfront_role_rows(1), 225u);  // Portuguese
  EXPECT_EQ(textfront_role_rows(2), 270u);  // Italian
  EXPECT_EQ(textfront_role_rows(3), 110u);  // the map without caller
}

// pos_map_lookup takes no language argument: its answer depends on the table loaded last. The same
// tag shows this, since "PN" is Prop after loading English and Pref after loading Finnish.
TEST_F(TextfrontMaps, LookupMapUsesTheRoleTableOfTheLanguage) {
  struct lookup_case {
    const char* language;
    const char* tag;
    uint32_t flags;
    const char* role;
  } cases[] = {
      {"english", "Prefix", 0, "Prep"},    {"english", "PN", 0, "Prop"},
      {"english", "Vptn't", 0, "Verb"},    {"english", "NNP", 0, "NNP"},
      {"english", "Zzz", 0, "Zzz"},        {"english", "N", kRaw, "N"},
      {"finnish", "PN", 0, "Pref"},        {"finnish", "NNP", 0, "Prop"},
      {"korean", "GAH.N", 0, "Aux"},       {"arabic", "DEFAULT", 0, "Noun"},
      {"arabic", "NEWLINE", 0, "Newline"},
  };
  for (const lookup_case& c : cases) {
    // The loaded table is shared state, so it is dropped before the next language is loaded.
    // Otherwise a row could be answered from the language of the row before it.
    textfront_terminate(0);
    ASSERT_EQ(textfront_load_hqeaa(c.language), 0u);
    EXPECT_EQ(role_of(pos_map_lookup, c.tag, c.flags), c.role) << c.language << " " << c.tag;
  }
  // The last language must not stay loaded for tests that run later in the same process.
  textfront_terminate(0);
}

// An ASCII term is typed in one pass that must keep the segmenter's rules:
// every text of up to four bytes over letters, digits, signs, marks and
// blanks gets cjkseg_token_type's code.
TEST_F(TextfrontMaps, AsciiTokenTypesAreTheSegmentersOverEveryShortText) {
  // Twelve characters; the sizeof below also counts the closing NUL, hence the minus one.
  const char alphabet[] = "aZ09.,-+ !/'";
  const size_t k = sizeof alphabet - 1;
  // The segmenter's function needs the word-class table as an argument, and token_type_code does
  // not. The table is looked up from the host once, and without it there is no reference to
  // compare with.
  const uint8_t* classes = qelmod::host_word<const uint8_t*>(qel::kWordClassTable);
  ASSERT_NE(classes, nullptr);
  size_t checked = 0;
  for (int32_t n = 1; n <= 4; ++n) {
    // After the inner loop total is k to the power n, the number of texts of length n: 12, 144,
    // 1728 and 20736.
    size_t total = 1;
    for (int32_t i = 0; i < n; ++i) total *= k;
    for (size_t v = 0; v < total; ++v) {
      // Room for four characters and a NUL, which the failure message needs in order to print the
      // text.
      char text[5] = {0};
      size_t x = v;
      // v is read as a number in base k, lowest digit first. For n = 2 and v = 14, 14 % 12 = 2
      // gives '0', then 14 / 12 = 1 gives 'Z', so the text is "0Z". Different values of v give
      // different texts.
      for (int32_t i = 0; i < n; ++i, x /= k) text[i] = alphabet[x % k];
      ASSERT_EQ(token_type_code(text, n), cjkseg_token_type(text, n, classes))
          << "[" << text << "]";
      ++checked;
    }
  }
  // Guards the loops themselves: 22620 texts must have been compared, so a changed bound cannot
  // quietly shrink the test.
  EXPECT_EQ(checked, k + k * k + k * k * k + k * k * k * k);
}

TEST_F(TextfrontMaps, TokenTypes) {
  // Code and label are separate expectations because neither follows from the other. "1234" and
  // "1,234" both have code 2, but the first is labelled Num and the second Mixed; "5-" is also
  // Mixed, with code 32.
  struct type_case {
    const char* text;
    int32_t code;
    const char* label;
  } cases[] = {
      {"", 1, "Alpha   "},
      {"dogs", 1, "Alpha   "},
      {"two words", 1, "Alpha   "},
      {"1,234.5", 2, "Mixed   "},
      {"1,234", 2, "Mixed   "},
      {"1234", 2, "Num     "},
      {"-5", 2, "Mixed   "},
      {"5-", 32, "Mixed   "},
      {"...", 4, "Punct   "},
      {"U.S.", 16, "Abbr    "},
      {"U.", 32, "Mixed   "},
      {"abc1", 32, "Mixed   "},
      // Arabic comma, semicolon and question mark; the angle brackets of
      // rendered manual pages.
      {"\u060C", 4, "Punct   "},
      {"\u061B", 4, "Punct   "},
      {"\u061F", 4, "Punct   "},
      {"\u27E8", 4, "Punct   "},
      {"\u27E9", 4, "Punct   "},
      // Arabic-Indic, Thai and full-width digits are digits (the C
      // library's classes count them as letters).
      {"\u0661\u0662", 2, "Num     "},
      {"\u06F1\u06F2", 2, "Num     "},
      {"\u0E51\u0E52", 2, "Num     "},
      {"\uFF11\uFF12", 2, "Num     "},
      // The Greek ano teleia is a mark.
      {"\u0387", 4, "Punct   "},
      // The apostrophe (' ’ ʼ) between Cyrillic letters is a letter of the
      // word; against a Latin letter, or at a word's edge, it is the mark it
      // was (English keeps "don't" and "abc’s" Mixed).
      {"м'ята", 1, "Alpha   "},
      {"п’ять", 1, "Alpha   "},
      {"обʼєкт", 1, "Alpha   "},
      {"ять’", 32, "Mixed   "},
      {"’ять", 32, "Mixed   "},
      {"don't", 32, "Mixed   "},
      {"abc’s", 32, "Mixed   "},
      {"é’ять", 32, "Mixed   "},
  };
  // The length is counted in bytes, not characters: the two Arabic-Indic digits are passed as 4.
  for (const type_case& c : cases) {
    const int32_t n = static_cast<int32_t>(strlen(c.text));
    EXPECT_EQ(token_type_code(c.text, n), c.code) << c.text;
    // The label goes into the second half of a 16-byte field, at bytes 8 to 15, padded with blanks
    // and without a NUL of its own. The 17th byte keeps the buffer terminated.
    char out[17] = {0};
    token_type_label(c.text, n, out);
    EXPECT_EQ(std::string(out + 8, 8), c.label) << c.text;
  }
  // Letters of every script are letters: precomposed or with a combining
  // mark; other characters keep their own class.
  const std::pair<const char*, const char*> unicode[] = {
      {"caf\xC3\xA9", "Alpha   "},
      {"Stra\xC3\x9F"
       "e",
       "Alpha   "},
      {"\xC3\xBC"
       "ber",
       "Alpha   "},
      {"cafe\xCC\x81", "Alpha   "},
      {"\xE4\xB8\xAD\xE6\x96\x87", "Alpha   "},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "Alpha   "},
      {"\xCE\xB1\xCE\xB2", "Alpha   "},
      {"\xD0\x96\xD0\xB8", "Alpha   "},
      {"\xE2\x80\x94", "Punct   "},
      {"\xC3\xA9"
       "5",
       "Mixed   "},
  };
  // Some literals above are split because a hex escape takes in any hex digits that follow: "\x9F"
  // directly followed by "e" would be read as one longer escape.
  for (const auto& [text, label] : unicode) {
    char out[17] = {0};
    const int32_t n = static_cast<int32_t>(strlen(text));
    token_type_label(text, n, out);
    EXPECT_EQ(std::string(out + 8, 8), label) << text;
    // Only Alpha is tied to one code here. A Mixed label may stand beside code 2 or code 32, so
    // the code cannot be checked from the label alone.
    if (std::string(label) == "Alpha   ") {
      EXPECT_EQ(token_type_code(text, n), 1) << text;
    }
  }
  const std::pair<int32_t, const char*> names[] = {
      {1, "Alpha   "},  {2, "Num     "},  {4, "Punct   "}, {8, "Entity  "},
      {16, "Abbr    "}, {32, "Mixed   "}, {64, "Unknown "}};
  // This goes from code to label without seeing the text, so code 2 gives Num here even though
  // token_type_label calls "-5" Mixed.
  for (const auto& [code, label] : names) {
    char out[17] = {0};
    termsift_token_type_name(code, out, nullptr);
    EXPECT_EQ(std::string(out + 8, 8), label);
  }
  const std::pair<const char*, int32_t> japanese[] = {
      {"digit", 2}, {"digi", 1}, {"NUMx", 2}, {"inc", 32}, {"SOP", 4},
      {"SCP", 4},   {"SP", 4},   {"SK", 4},   {"NN", 2},   {"N", 1}};
  // Prefixes must be complete to count: "digit" gives 2 but "digi" falls back to 1, and "NN" gives
  // 2 but "N" gives 1. Extra characters after a prefix do no harm, as "NUMx" shows.
  for (const auto& [tag, code] : japanese)
    EXPECT_EQ(japanese_tag_type(tag, static_cast<int32_t>(strlen(tag))), code) << tag;
  EXPECT_EQ(chinese_tag_type("M"), 2);
  EXPECT_EQ(chinese_tag_type("Wx"), 4);
  EXPECT_EQ(chinese_tag_type("N"), 1);
}

// The HTML test against std::regex over the same window.
TEST(TextfrontHtml, MatchesOnlyInsideTheFirst512Bytes) {
  // Exactly one blank is allowed after DOCTYPE, so the document with two blanks is expected to
  // fail, as is the unfinished "<htm". "<HTML" without its closing bracket matches.
  const std::regex reference("<html|<!DOCTYPE HTML", std::regex::icase);
  std::vector<std::string> docs = {"<html><body>x</body></html>",
                                   "text <HtMl> more",
                                   "<!doctype html>",
                                   "<!DOCTYPE  HTML>",
                                   "plain text",
                                   "<htm",
                                   "<HTML"};
  // The offsets surround the last place where a tag still fits. "<HTML" has 5 bytes, so at 507 it
  // ends on byte 511 and matches, while at 508 it needs byte 512 and does not. The doctype form
  // needs 14 bytes and fits no later than 498, so it is expected to fail from 505 on.
  for (size_t at : {0u, 100u, 505u, 506u, 507u, 508u, 511u, 512u, 600u}) {
    docs.push_back(std::string(at, 'a') + "<HTML>");
    docs.push_back(std::string(at, 'b') + "<!DOCTYPE html>" + std::string(20, 'c'));
  }
  for (const std::string& d : docs) {
    // Only the reference gets the shortened text. The tested function receives the full length and
    // must apply the limit itself.
    const std::string window = d.substr(0, 512);
    const bool expected = std::regex_search(window, reference);
    EXPECT_EQ(textfront_is_html(d.c_str(), static_cast<int32_t>(d.size())) != 0, expected)
        << d.substr(0, 40);
  }
  const std::string tail = std::string(600, 'x') + "<html>";
  EXPECT_EQ(textfront_is_html(tail.c_str(), static_cast<int32_t>(tail.size())), 0);
  const std::string exact = std::string(507, 'x') + "<html";  // 512 bytes: tested whole
  EXPECT_NE(textfront_is_html(exact.c_str(), 512), 0);
}

// Control characters found eight bytes at a time against a byte-by-byte
// reference that stops at the NUL: every byte value at every place of
// texts of 1 to 24 bytes, alone and after a NUL inside the text.
TEST(TextfrontHtml, ControlCharactersAreFoundAsByteByByte) {
  auto reference = [](const std::string& text) {
    // The byte has to be unsigned: as a signed char, values from 0x80 up would be negative and
    // pass the test for less than 0x20. Tab and newline count as control characters here, and so
    // does 0x7F.
    for (const unsigned char ch : text) {
      if (ch == 0) return false;
      if (ch < 0x20 || ch == 0x7F) return true;
    }
    return false;
  };
  // Lengths up to 24 cover one, two and three full groups of eight as well as the leftover lengths
  // between them, with the odd byte tried at each position.
  for (size_t n = 1; n <= 24; ++n)
    for (size_t at = 0; at < n; ++at)
      for (int b = 0; b < 256; ++b) {
        std::string text(n, 'a');
        text[at] = static_cast<char>(b);
        EXPECT_EQ(textfront_detail::has_control(text.c_str(), n), reference(text))
            << "length " << n << " at " << at << " byte " << b;
        // For at > 0, at / 2 is smaller than at, so the NUL comes before the tested byte and the
        // answer must be false. With at = 5 the NUL is at 2, inside the same group of eight, where
        // a group-wise search could easily report the later byte.
        if (at > 0) {
          text[at / 2] = '\0';
          EXPECT_EQ(textfront_detail::has_control(text.c_str(), n), reference(text))
              << "length " << n << " NUL at " << at / 2 << ", byte " << b << " at " << at;
        }
      }
}

// ---- resource names

struct TextfrontResources : tf_session {
  engine_option_record options{};
  std::string folder;
  // The base setup comes first because the rest builds on its dir and s. QELROOT then points
  // lookups at the temporary root, which is why expected paths can be written as folder plus a
  // file name.
  void SetUp() override {
    tf_session::SetUp();
    engine_option_record_init(&options);
    set_language("english");
    std::filesystem::create_directories(dir.path() + "/root/lexmo/qelmisc");
    folder = dir.path() + "/root/lexmo/qelmisc";
    s.set_env_override("QELROOT", dir.path() + "/root");
  }
  // The field has a fixed width, is padded with blanks and has no NUL; the length is kept
  // separately. Blanking it first removes the tail of a longer earlier name. The given name must
  // not be longer than the field.
  void set_language(const std::string& l) {
    memset(options.language, ' ', sizeof options.language);
    memcpy(options.language, l.data(), l.size());
    options.language_length = static_cast<uint32_t>(l.size());
  }
  std::string resolve(uint16_t slot, const char* env) {
    // Starting at 1 proves that the call stores its own success code. A null result becomes
    // "<null>", since a std::string cannot be built from a null pointer.
    uint32_t rc = 1;
    char* p = textfront_resource_name(&options, nullptr, slot, env, &rc);
    EXPECT_EQ(rc, 0u);
    std::string r = p ? p : "<null>";
    textfront_free_name(p);
    return r;
  }
};

// The folder is empty in this test, so a default name is returned without its file having to
// exist. Finnish shows the fallback to the English tagger, and traditional Chinese mixes a Chinese
// tokenizer with the English dictionary.
TEST_F(TextfrontResources, DefaultsFollowTheLanguage) {
  struct default_case {
    const char* language;
    uint16_t slot;
    const char* file;
  } cases[] = {
      {"english", kResSentenceTokenizer, "en.utf8.stkzo"},
      {"english", kResTagger, "en.utf8.std.htagger"},
      {"english", kResDictionary, "en.utf8.AnaInfTagFas.mdic"},
      {"english", kResLiti, "en-liti-ne.li"},
      {"english", kResIndexTokenizer, "en.utf8.tkzo"},
      {"english", kResIndexConfig, "vix.config"},
      {"english", kResCaseMapping, "case_mapping.bin"},
      {"finnish", kResTagger, "en.utf8.std.htagger"},
      {"traditional-chinese", kResIndexTokenizer, "zh.tkzo"},
      {"traditional-chinese", kResDictionary, "en.utf8.AnaInfTagFas.mdic"},
      // its own dictionary of traditional forms
      {"traditional-chinese", kResTagger, "chinese-traditional.uhtagger"},
      {"simplified-chinese", kResTagger, "chinese.uhtagger"},
      {"chinese-x", kResTagger, "chinese.uhtagger"},
      {"german", kResTagger, "de.utf8.std.htagger"},
      {"arabic", kResIndexTokenizer, "ar.utf8.tkzo"},
      {"polish", kResCompounds, "pl-compounds.txt"},
  };
  for (const default_case& c : cases) {
    set_language(c.language);
    EXPECT_EQ(resolve(c.slot, nullptr), folder + "/" + c.file) << c.language;
  }
}

TEST_F(TextfrontResources, EnvironmentValuesResolveSafely) {
  dir.write("root/lexmo/qelmisc/my.htagger", "x");
  dir.write("mine.htagger", "x");
  // Three levels up from the resource folder is the temporary directory, so "../../../secret"
  // names a file that does exist. The default is then returned because of the "..", not because
  // the file is missing.
  dir.write("secret", "x");
  const std::string def = folder + "/en.utf8.std.htagger";
  struct env_case {
    std::string value;
    std::string expected;
  } cases[] = {
      {"my.htagger", folder + "/my.htagger"},  // a bare name found in the resource folder
      {dir.file("mine.htagger"), dir.file("mine.htagger")},  // the user's own path, as given
      {"../../../secret", def},                              // never leaves the folder through ".."
      {"missing.htagger", def},
      {"..", def},
  };
  for (const env_case& c : cases) {
    s.set_env_override("MV_TAGGER", c.value);
    EXPECT_EQ(resolve(kResTagger, "MV_TAGGER"), c.expected) << c.value;
  }
  EXPECT_TRUE(s.has_line("Warning: missing.htagger not found, will use default."));
  // The note about the file in use is checked with the verbose flag set; the warning above
  // appeared without it.
  options.flags |= kOptVerbose;
  s.set_env_override("MV_TAGGER", "my.htagger");
  resolve(kResTagger, "MV_TAGGER");
  EXPECT_TRUE(s.has_line("Note: Using " + folder + "/my.htagger."));
}

TEST_F(TextfrontResources, StatementOptions) {
  dir.write("root/lexmo/qelmisc/given.htagger", "x");
  std::vector<qel::statement_slot> slots(60);
  qel::statement_record st{};
  st.slots = slots.data();
  st.slot_count = static_cast<uint32_t>(slots.size());
  const std::string quoted = "given.htagger";
  // The quoted form stores the length in word8 and the address of the text in word16. Only the
  // pointer is kept, so the string must outlive the calls that use the slots.
  auto set_quoted = [&](bool on) {
    slots[kResTagger].given = on;  // slot 33: the quoted path
    slots[kResTagger].word8 = quoted.size();
    slots[kResTagger].word16 = reinterpret_cast<uint64_t>(quoted.c_str());
  };
  // The reference form uses the slot just before and puts the name's characters into word8 itself:
  // exactly eight, padded with blanks, no NUL.
  auto set_ref = [&](bool on) {
    slots[kResTagger - 1].given = on;  // slot 32: a file reference
    memcpy(&slots[kResTagger - 1].word8, "NOREF   ", 8);
  };
  uint32_t rc = 0;
  // A quoted path alone: found in the resource folder.
  set_quoted(true);
  char* p = textfront_resource_name(&options, &st, kResTagger, nullptr, &rc);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p), folder + "/given.htagger");
  textfront_free_name(p);
  // Both forms: message 103, no path.
  set_ref(true);
  EXPECT_EQ(textfront_resource_name(&options, &st, kResTagger, nullptr, &rc), nullptr);
  EXPECT_NE(rc, 0u);
  EXPECT_EQ(issued(842, 103), 1);
  // A file reference the host does not know: message 105, no path.
  set_quoted(false);
  // The reference slot is still switched on from the step before, so turning the quoted path off
  // leaves the reference as the only form given.
  EXPECT_EQ(textfront_resource_name(&options, &st, kResTagger, nullptr, &rc), nullptr);
  EXPECT_EQ(issued(842, 105), 1);
  // The environment value comes before the statement.
  s.set_env_override("MV_TAGGER", "given.htagger");
  // The unknown reference is still set, and alone it would give message 105 and no path. A
  // non-null result therefore shows that the environment value was taken first.
  p = textfront_resource_name(&options, &st, kResTagger, "MV_TAGGER", &rc);
  ASSERT_NE(p, nullptr);
  textfront_free_name(p);
}

// The last piece of the value is the head of the list. A closing separator counts as an empty last
// piece, so "a;b;" gives three nodes and starts with the empty one.
TEST_F(TextfrontResources, EntityRuleListIsReversed) {
  struct list_case {
    const char* value;
    std::vector<std::string> nodes;
  } cases[] = {
      {"a;b;c", {"c", "b", "a"}},
      {"a;b;", {"", "b", "a"}},
      {"one", {"one"}},
  };
  for (const list_case& c : cases) {
    s.set_env_override("MV_LITILIST", c.value);
    uint32_t rc = 1;
    liti_list_node* list =
        textfront_litilist_name(&options, nullptr, kResLitiList, "MV_LITILIST", &rc);
    EXPECT_EQ(rc, 0u);
    std::vector<std::string> got;
    // The paths are copied into strings because the nodes are freed before the next value is
    // tried.
    for (liti_list_node* n = list; n; n = n->next) got.push_back(n->path);
    EXPECT_EQ(got, c.nodes) << c.value;
    textfront_free_litilist(list);
  }
}

TEST_F(TextfrontResources, SearchPathIsLeftAlone) {
  const char* before = getenv("PATH");
  // PATH is copied because the pointer from getenv may stop being valid once the environment
  // changes. An unset PATH is treated as an empty one.
  const std::string saved = before ? before : "";
  EXPECT_EQ(textfront_path_prepend(&options), 0u);
  EXPECT_EQ(std::string(getenv("PATH") ? getenv("PATH") : ""), saved);
  EXPECT_EQ(textfront_path_restore(&options), 0u);
}

}  // namespace

namespace {

TEST_F(TextfrontResources, BuiltInParserGivesTermRecords) {
  vizev_testing::recording_handler rec;
  // Only the first element is -1; the other fourteen are zero. The same array is used again for
  // the second call below.
  int32_t state[15] = {-1};
  // The call writes the lower-case name back into this buffer, so it has to be a modifiable string
  // and not a literal.
  std::string language = "English";
  const std::string text = "Hello, don't (see) end";
  term_record* t = textfront_cjkseg_segment(text.c_str(), static_cast<int32_t>(text.size()),
                                            language.data(), "utf-8", 0, state);
  std::string got;
  for (term_record* x = t; x; x = x->next)
    got += tftest::text_of(x->term2, x->term2_length) + "@" + std::to_string(x->offset) + ":" +
           std::to_string(x->token_type) + " ";
  // The offsets are byte positions in the input: "don't" starts at 7, after "Hello," and a blank.
  // The comma gives no term, while the brackets stay part of "(see)", which makes that term Mixed
  // with code 32.
  EXPECT_EQ(got, "hello@0:1 don't@7:32 (see)@13:32 end@19:1 ");
  EXPECT_EQ(language, "english");
  textfront_free_terms(t);
  // No dictionary in the resource folder: messages 310 and 124, no terms.
  language = "JAPANESE";
  // The length 3 is the UTF-8 size of a single character. The setup leaves the resource folder
  // without files, so the dictionary cannot be found.
  EXPECT_EQ(textfront_cjkseg_segment("\xE6\x97\xA5", 3, language.data(), "utf-8", 0, state),
            nullptr);
  EXPECT_EQ(issued(842, 310), 1);
  EXPECT_EQ(issued(842, 124), 1);
  EXPECT_TRUE(rec.saw(0));
}

}  // namespace

namespace {

// A run of blanks shrinks to one, even at the start or end, so "  a   b " keeps a blank on both
// sides. The limit is 256 bytes, and a character that would cross it is dropped whole: 255 letters
// plus a two-byte character make 257, and the result is 255. Exactly 256 bytes pass with changed
// still false.
TEST(TextfrontTerms, CompactionAndCut) {
  struct compact_case {
    std::string text, out;
    bool changed;
  } cases[] = {
      {"New York", "New York", false},
      {"New  York", "New York", true},  // two blanks: one blank, the term is its own lemma
      {"  a   b ", " a b ", true},
      {std::string(300, 'x'), std::string(256, 'x'), true},
      {std::string(255, 'x') + "\xC3\xA9", std::string(255, 'x'), true},  // no split character
      {std::string(256, 'x'), std::string(256, 'x'), false},
  };
  for (const compact_case& c : cases) {
    std::string out;
    bool changed = false;
    textfront_detail::compact(out, c.text.c_str(), changed);
    EXPECT_EQ(out, c.out) << c.text.substr(0, 20);
    EXPECT_EQ(changed, c.changed) << c.text.substr(0, 20);
  }
}

}  // namespace
