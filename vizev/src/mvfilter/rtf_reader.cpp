// The RTF reader: see rtf_reader.h.
#include "mvfilter/rtf_reader.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mvstd/d_string.h"
#include "mvuni/latin1.h"
#include "mvuni/utf8_utf16.h"

namespace {

enum class kw_class { character, destination, property, special };

struct keyword {
  const char* name;
  kw_class cls;
  char byte;  // characters only
};

constexpr keyword kKeywords[] = {
    {"par", kw_class::character, '\n'},
    {"tab", kw_class::character, '\t'},
    {"ldblquote", kw_class::character, '"'},
    {"rdblquote", kw_class::character, '"'},
    {"{", kw_class::character, '{'},
    {"}", kw_class::character, '}'},
    {"\\", kw_class::character, '\\'},
    {"\n", kw_class::character, '\n'},
    {"\r", kw_class::character, '\n'},
    {"author", kw_class::destination, 0},
    {"buptim", kw_class::destination, 0},
    {"colortbl", kw_class::destination, 0},
    {"comment", kw_class::destination, 0},
    {"creatim", kw_class::destination, 0},
    {"doccomm", kw_class::destination, 0},
    {"fonttbl", kw_class::destination, 0},
    {"footer", kw_class::destination, 0},
    {"footerf", kw_class::destination, 0},
    {"footerl", kw_class::destination, 0},
    {"footerr", kw_class::destination, 0},
    {"footnote", kw_class::destination, 0},
    {"ftncn", kw_class::destination, 0},
    {"ftnsep", kw_class::destination, 0},
    {"ftnsepc", kw_class::destination, 0},
    {"header", kw_class::destination, 0},
    {"headerf", kw_class::destination, 0},
    {"headerl", kw_class::destination, 0},
    {"headerr", kw_class::destination, 0},
    {"info", kw_class::destination, 0},
    {"keywords", kw_class::destination, 0},
    {"operator", kw_class::destination, 0},
    {"pict", kw_class::destination, 0},
    {"printim", kw_class::destination, 0},
    {"private1", kw_class::destination, 0},
    {"revtim", kw_class::destination, 0},
    {"rxe", kw_class::destination, 0},
    {"stylesheet", kw_class::destination, 0},
    {"subject", kw_class::destination, 0},
    {"tc", kw_class::destination, 0},
    {"title", kw_class::destination, 0},
    {"txe", kw_class::destination, 0},
    {"xe", kw_class::destination, 0},
    {"bin", kw_class::special, 0},
    {"'", kw_class::special, 0},
    {"*", kw_class::special, 0},
    {"b", kw_class::property, 0},
    {"u", kw_class::property, 0},
    {"i", kw_class::property, 0},
    {"li", kw_class::property, 0},
    {"ri", kw_class::property, 0},
    {"fi", kw_class::property, 0},
    {"cols", kw_class::property, 0},
    {"sbknone", kw_class::property, 0},
    {"sbkcol", kw_class::property, 0},
    {"sbkeven", kw_class::property, 0},
    {"sbkodd", kw_class::property, 0},
    {"sbkpage", kw_class::property, 0},
    {"pgnx", kw_class::property, 0},
    {"pgny", kw_class::property, 0},
    {"pgndec", kw_class::property, 0},
    {"pgnucrm", kw_class::property, 0},
    {"pgnlcrm", kw_class::property, 0},
    {"pgnucltr", kw_class::property, 0},
    {"pgnlcltr", kw_class::property, 0},
    {"qc", kw_class::property, 0},
    {"ql", kw_class::property, 0},
    {"qr", kw_class::property, 0},
    {"qj", kw_class::property, 0},
    {"paperw", kw_class::property, 0},
    {"paperh", kw_class::property, 0},
    {"margl", kw_class::property, 0},
    {"margr", kw_class::property, 0},
    {"margt", kw_class::property, 0},
    {"margb", kw_class::property, 0},
    {"pgnstart", kw_class::property, 0},
    {"facingp", kw_class::property, 0},
    {"landscape", kw_class::property, 0},
};
static_assert(sizeof kKeywords / sizeof kKeywords[0] == 77);

constexpr int kEnd = -1;

// Result codes of the parse.
enum rtf_result : int {
  kRtfOk = 0,
  kRtfGroupUnderflow = 1,  // "}" without an open group
  kRtfNoMemory = 2,        // a group state could not be allocated
  kRtfOpenGroups = 3,      // groups left open at the end
  kRtfBadHex = 4,          // an invalid hexadecimal digit after "\'"
  kRtfTruncated = 7,       // the data ended inside a control word
};
constexpr size_t kMaxLetters = 43;
constexpr size_t kMaxDigits = 19;

enum class dest { body, skip };
enum class input { normal, binary, hex };

struct saved_state {
  dest destination;
  input state;
  uint64_t fallback_count;
};

struct rtf_reader {
  const unsigned char* data;
  uint64_t size;
  d_string* out;
  uint64_t pos = 0;
  int depth = 0;
  bool skip_unknown = false;
  uint64_t binary_count = 0;
  uint64_t parameter = 0;
  bool has_parameter = false;
  bool negative = false;
  // Unicode escapes: the number of fallback characters that follow one
  // ("\ucN", 1 by default), and how many of them are still to be dropped.
  uint64_t fallback_count = 1;
  uint64_t fallback_left = 0;
  dest destination = dest::body;
  input state = input::normal;
  std::vector<saved_state> stack;
  int hex_value = 0;
  int hex_digits = 0;
  bool failed = false;
  // UTF-8 output (convert_rtf_buffer_to_utf8): bytes are code page 1252
  // characters, and a Unicode escape writes any character; a UTF-16 high
  // surrogate waits here for its low half.
  bool utf8 = false;
  uint32_t high_surrogate = 0;
  // UTF-8 output under "\ansicpgN" for a code page other than 1252: the
  // bytes are decoded from code page N (iconv), a double-byte character's
  // bytes waiting in pending until it is whole.
  iconv_t decoder = reinterpret_cast<iconv_t>(-1);
  uint64_t code_page = 1252;
  std::string pending;

  rtf_reader(const unsigned char* d, uint64_t n, d_string* o) : data(d), size(n), out(o) {}
  ~rtf_reader() { close_decoder(); }
  rtf_reader(const rtf_reader&) = delete;
  rtf_reader& operator=(const rtf_reader&) = delete;

  bool has_decoder() const { return decoder != reinterpret_cast<iconv_t>(-1); }
  void close_decoder() {
    if (has_decoder()) iconv_close(decoder);
    decoder = reinterpret_cast<iconv_t>(-1);
    pending.clear();
  }

  // "\ansicpgN": the code page of the document's bytes. Code page 1252, and
  // one that the C library does not know, keep the code page 1252 table.
  void set_code_page(uint64_t page) {
    if (page == code_page) return;
    code_page = page;
    flush_pending();
    close_decoder();
    if (page == 1252 || page == 0 || page > 65535) return;
    std::string name = "CP" + std::to_string(page);
    if (page == 10000) name = "MACINTOSH";
    if (page == 20866) name = "KOI8-R";
    if (page == 21866) name = "KOI8-U";
    if (page >= 28591 && page <= 28599) name = "ISO-8859-" + std::to_string(page - 28590);
    if (page == 65001) name = "UTF-8";
    decoder = iconv_open("UTF-8", name.c_str());
  }

  void emit(const char* b, size_t n) {
    if (n > 0 && !cat_bytes_d_string(out, b, n)) failed = true;
  }

  // Decodes the waiting bytes; an incomplete character waits for its next
  // byte unless this is the end, and a byte the code page does not map is
  // U+FFFD.
  void decode_pending(bool final) {
    while (!pending.empty()) {
      char* in = pending.data();
      size_t in_left = pending.size();
      char buffer[64];
      char* o = buffer;
      size_t o_left = sizeof buffer;
      const size_t r = iconv(decoder, &in, &in_left, &o, &o_left);
      const int error = r == static_cast<size_t>(-1) ? errno : 0;
      if (error == 0) iconv(decoder, nullptr, nullptr, &o, &o_left);
      emit(buffer, sizeof buffer - o_left);
      pending.erase(0, pending.size() - in_left);
      if (error == 0 || error == E2BIG) continue;
      if (error == EINVAL && !final) return;
      emit("\xEF\xBF\xBD", 3);
      pending.erase(0, 1);
      iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    }
  }
  void flush_pending() {
    if (!pending.empty()) decode_pending(true);
  }

  int rtf_getc() { return pos < size ? data[pos++] : kEnd; }
  void rtf_ungetc() { --pos; }

  void rtf_print_char(unsigned char c) {
    if (c == 0x00 || c == 0x07 || c == 0x08 || c == 0x0B || c == 0x0C) return;
    if (utf8) {
      if (high_surrogate != 0) {
        // A high surrogate without its low half.
        high_surrogate = 0;
        rtf_print_code_point(0xFFFD);
      }
      if (has_decoder() && (c >= 0x80 || !pending.empty())) {
        pending.push_back(static_cast<char>(c));
        decode_pending(false);
        return;
      }
      rtf_print_code_point(cp1252_code_point(c));
      return;
    }
    if (!add_char_d_string(out, static_cast<char>(c))) failed = true;
  }

  // One character in UTF-8 (UTF-8 output only).
  void rtf_print_code_point(uint32_t cp) {
    flush_pending();
    char b[4];
    const int n = code_point_to_utf8_char(b, cp);
    if (!cat_bytes_d_string(out, b, static_cast<uint64_t>(n))) failed = true;
  }

  // A Unicode escape's character in UTF-8 output: a surrogate pair is one
  // character, a lone surrogate U+FFFD.
  void rtf_print_unicode(uint32_t cp) {
    const uint32_t high = high_surrogate;
    high_surrogate = 0;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (high != 0) rtf_print_code_point(0xFFFD);
      high_surrogate = cp;
      return;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      rtf_print_code_point(high != 0 ? 0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00) : 0xFFFD);
      return;
    }
    if (high != 0) rtf_print_code_point(0xFFFD);
    if (cp != 0) rtf_print_code_point(cp);
  }

  void rtf_parse_char(unsigned char c) {
    if (state == input::binary && --binary_count == 0) state = input::normal;
    if (fallback_left > 0) {
      --fallback_left;
      return;
    }
    if (destination == dest::body) rtf_print_char(c);
  }

  int rtf_translate_keyword(const char* word) {
    // A Unicode escape "\uN" (N negative for code points above 32767): a
    // Latin-1 character is written as its byte and its fallback characters
    // are dropped; a character beyond Latin-1 has no byte, so its fallback
    // stands for it. "\ucN" sets the number of fallback characters.
    if (has_parameter && std::strcmp(word, "u") == 0) {
      skip_unknown = false;
      const uint64_t cp = negative ? 65536 - (parameter > 65536 ? 65536 : parameter) : parameter;
      if (utf8) {
        // UTF-8 output: every character is written, its fallback dropped.
        if (destination == dest::body && cp <= 0xFFFF) rtf_print_unicode(static_cast<uint32_t>(cp));
        fallback_left = fallback_count;
      } else if (cp <= 0xFF) {
        if (destination == dest::body && cp != 0) rtf_print_char(static_cast<unsigned char>(cp));
        fallback_left = fallback_count;
      }
      return kRtfOk;
    }
    if (utf8 && has_parameter && std::strcmp(word, "ansicpg") == 0) {
      skip_unknown = false;
      set_code_page(parameter);
      return kRtfOk;
    }
    if (std::strcmp(word, "uc") == 0) {
      skip_unknown = false;
      fallback_count = parameter > 16 ? 16 : parameter;
      return kRtfOk;
    }
    if (fallback_left > 0 && word[0] != '\'' && word[1] == '\0' && !letter(word[0]))
      --fallback_left;  // a control symbol as a fallback character
    else if (fallback_left > 0 && word[0] != '\'')
      fallback_left = 0;
    const keyword* k = nullptr;
    for (const keyword& e : kKeywords)
      if (std::strcmp(e.name, word) == 0) {
        k = &e;
        break;
      }
    if (!k) {
      if (skip_unknown) destination = dest::skip;
      skip_unknown = false;
      return kRtfOk;
    }
    skip_unknown = false;
    switch (k->cls) {
      case kw_class::character:
        if (destination == dest::body) rtf_print_char(static_cast<unsigned char>(k->byte));
        break;
      case kw_class::destination:
        rtf_change_destination();
        break;
      case kw_class::property:
        break;
      case kw_class::special:
        rtf_special_keyword(word);
        break;
    }
    return kRtfOk;
  }

  // A destination keyword: the text up to the end of its group is skipped.
  void rtf_change_destination() { destination = dest::skip; }

  // "\binN", "\'hh" and "\*".
  void rtf_special_keyword(const char* word) {
    if (word[0] == 'b') {
      // "\bin0" (or no count) announces no data.
      if (parameter > 0) {
        state = input::binary;
        binary_count = parameter;
      }
    } else if (destination == dest::body) {
      if (word[0] == '\'') {
        state = input::hex;
        hex_value = hex_digits = 0;
      } else {
        skip_unknown = true;
      }
    }
  }

  static bool letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool digit(int c) { return c >= '0' && c <= '9'; }

  int rtf_parse_keyword() {
    int c = rtf_getc();
    if (c == kEnd) return kRtfTruncated;
    char word[kMaxLetters + 1] = {};
    parameter = 0;
    has_parameter = negative = false;
    if (!letter(c)) {
      word[0] = static_cast<char>(c);
      return rtf_translate_keyword(word);
    }
    size_t n = 0;
    for (; letter(c); c = rtf_getc())
      if (n < kMaxLetters) word[n++] = static_cast<char>(c);
    if (c == '-') {
      negative = true;
      c = rtf_getc();
      if (c == kEnd) return kRtfTruncated;
    }
    size_t digits = 0;
    for (; digit(c); c = rtf_getc())
      if (digits++ < kMaxDigits) parameter = parameter * 10 + static_cast<uint64_t>(c - '0');
    has_parameter = digits > 0;
    if (c != ' ' && c != kEnd) rtf_ungetc();
    return rtf_translate_keyword(word);
  }

  int hex_digit(int c) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return kRtfBadHex;
    hex_value = hex_value * 16 + v;
    if (++hex_digits == 2) {
      state = input::normal;
      rtf_parse_char(static_cast<unsigned char>(hex_value));
      hex_value = hex_digits = 0;
    }
    return kRtfOk;
  }

  int rtf_parse() {
    for (int c; (c = rtf_getc()) != kEnd;) {
      if (failed) return kRtfNoMemory;
      if (depth < 0) return kRtfGroupUnderflow;
      if (state == input::binary) {
        rtf_parse_char(static_cast<unsigned char>(c));
        continue;
      }
      switch (c) {
        case '{':
          try {
            stack.push_back({destination, state, fallback_count});
          } catch (const std::bad_alloc&) {
            return kRtfNoMemory;
          }
          state = input::normal;
          ++depth;
          break;
        case '}':
          if (stack.empty()) return kRtfGroupUnderflow;
          destination = stack.back().destination;
          state = stack.back().state;
          fallback_count = stack.back().fallback_count;
          fallback_left = 0;
          stack.pop_back();
          --depth;
          break;
        case '\\': {
          const int r = rtf_parse_keyword();
          if (r != kRtfOk) return r;
          break;
        }
        case '\r':
        case '\n':
          break;
        default:
          if (state == input::hex) {
            const int r = hex_digit(c);
            if (r != kRtfOk) return r;
          } else if (fallback_left > 0) {
            --fallback_left;
          } else if (destination == dest::body) {
            rtf_print_char(static_cast<unsigned char>(c));
          }
      }
    }
    if (failed) return kRtfNoMemory;
    return depth < 0 ? kRtfGroupUnderflow : depth > 0 ? kRtfOpenGroups : kRtfOk;
  }
};

}  // namespace

uint64_t convert_rtf_buffer_to_text(d_string* out, const char* data, uint32_t size) {
  clear_d_string(out);
  rtf_reader r(reinterpret_cast<const unsigned char*>(data), size, out);
  if (r.rtf_parse() != kRtfOk) clear_d_string(out);
  return length_d_string(out);
}

uint64_t convert_rtf_buffer_to_utf8(d_string* out, const char* data, uint32_t size) {
  clear_d_string(out);
  rtf_reader r(reinterpret_cast<const unsigned char*>(data), size, out);
  r.utf8 = true;
  if (r.rtf_parse() != kRtfOk) {
    clear_d_string(out);
    return 0;
  }
  // A high surrogate at the end has no low half.
  if (r.high_surrogate != 0) r.rtf_print_code_point(0xFFFD);
  r.flush_pending();
  if (r.failed) clear_d_string(out);
  return length_d_string(out);
}
