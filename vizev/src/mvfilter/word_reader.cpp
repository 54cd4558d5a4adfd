// The Word document reader: see word_reader.h.
#include "mvfilter/word_reader.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// Little-endian: the bytes EC A5 give 0xA5EC. Reading through unsigned char keeps bytes from 0x80
// up from being sign-extended. There is no bound check, so callers test the offset against the
// size first.
uint32_t u16(const char* b, uint64_t at) {
  const auto* u = reinterpret_cast<const unsigned char*>(b);
  return u[at] | (static_cast<uint32_t>(u[at + 1]) << 8);
}
uint32_t u32(const char* b, uint64_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

bool begins(const char* b, uint32_t n, uint32_t at, const char* s) {
  const size_t len = std::strlen(s);
  // The comparison is strict, so at least one byte must follow the string: 27 characters at 2080
  // need 2108 bytes, and 2107 give false.
  return len + at < n && std::memcmp(b + at, s, len) == 0;
}

// What each byte of code page 1252 is written as; null for "itself".
const char* mapped(unsigned char c) {
  switch (c) {
    case 0x80:
      return "EUR";
    case 0x81:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x9D:
      return "?";
    case 0x82:
      return ",";
    case 0x83:
      return "f";
    case 0x84:
    case 0x93:
    case 0x94:
      return "\"";
    case 0x85:
      return "...";
    case 0x86:
      return "+";
    case 0x87:
      return "++";
    case 0x88:
      return "^";
    case 0x89:
      return "0/00";
    case 0x8A:
      return "S(";
    case 0x8B:
      return "<";
    case 0x8C:
      return "OE";
    case 0x8E:
      return "Z(";
    case 0x91:
    case 0x92:
      return "'";
    case 0x95:
      return "*";
    case 0x96:
      return "-";
    case 0x97:
      return "--";
    case 0x98:
      return "~";
    case 0x99:
      return "TM";
    case 0x9A:
      return "s(";
    case 0x9B:
      return ">";
    case 0x9C:
      return "oe";
    case 0x9E:
      return "z(";
    case 0x9F:
      return "Y\"";
    case 0xA9:
      return "(C)";
    case 0xAE:
      return "(R)";
    default:
      return nullptr;
  }
}

// File offsets, not offsets within the FIB. Story k is bounds[k] up to but excluding bounds[k +
// 1]: main text, footnotes, headers, macros, annotations, endnotes, text boxes, header text boxes.
struct word_layout {
  uint32_t bounds[9];  // T0 .. T8
  uint32_t text_end;   // F + fcMac - 1
};

// Steps 2 to 4 of the conversion: false when the file is refused.
bool read_layout(const char* b, uint32_t n, word_layout* w) {
  // A version other than 0 also means that word_fib_offset gives at least 1, so the cast to
  // unsigned below never meets -1.
  const int version = word_version(b, static_cast<int32_t>(n));
  if (version == 0) return false;
  int32_t complex = 0, encrypted = 0;
  // The flags stay 0 when they lie beyond the data, but such a short file is then refused by the
  // length tests below.
  word_file_flags(b, static_cast<int32_t>(n), &complex, &encrypted);
  if (complex || encrypted) return false;
  const auto f = static_cast<uint32_t>(word_fib_offset(b, static_cast<int32_t>(n)));
  uint32_t lengths[8] = {};
  const uint64_t at = f;
  // Version 5 keeps eight lengths in a row at 76 to 104. The others have five at 48 to 64 and,
  // except version 1, three more at 68 to 76. For version 1 those three stay 0, which makes their
  // stories empty ranges.
  if (version == 5) {
    if (n <= at + 114) return false;
    for (int k = 0; k < 8; ++k) lengths[k] = u32(b, at + 76 + 4u * static_cast<uint32_t>(k));
  } else {
    if (n <= at + 68) return false;
    for (int k = 0; k < 5; ++k) lengths[k] = u32(b, at + 48 + 4u * static_cast<uint32_t>(k));
    if (version != 1) {
      if (n <= at + 80) return false;
      for (int k = 5; k < 8; ++k) lengths[k] = u32(b, at + 48 + 4u * static_cast<uint32_t>(k));
    }
  }
  // A running sum: a start of 600 with lengths 10 and 4 gives bounds 600, 610 and 614. Nothing is
  // compared with n here; copy_range does that for each pair.
  w->bounds[0] = f + u32(b, at + 24);
  for (int k = 0; k < 8; ++k) w->bounds[k + 1] = w->bounds[k] + lengths[k];
  w->text_end = f + u32(b, at + 28) - 1;
  return true;
}

// The end is exclusive. An empty or reversed range, or one whose end is not below n, is left out
// whole rather than shortened.
void copy_range(d_string* out, const char* b, uint32_t n, uint32_t start, uint32_t end) {
  if (out && start < end && end < n) append_word_text(out, b + start, end - start);
}

}  // namespace

int is_word_document(const char* b, uint32_t n) {
  return begins(b, n, 2080, "Microsoft Word 6.0 Document") ||
                 begins(b, n, 2080, "Documento Microsoft Word 6") || begins(b, n, 2112, "MSWordDoc")
             ? 1
             : 0;
}

int has_word_signature(const char* b, uint32_t n) {
  if (n < 9) return 0;
  static const char* const kSignatures[] = {"\x31\xBE\x00\x00", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1",
                                            "\x50\x4F\x5E\x51\x60", "\xFE\x37\x00\x23",
                                            "\xDB\xA5\x2D\x00\x00\x00"};
  // The lengths are listed because some signatures contain NUL bytes, where strlen would stop
  // early. The longest is 8, which the size test above covers.
  static const size_t kLengths[] = {4, 8, 5, 4, 6};
  for (size_t i = 0; i < 5; ++i)
    if (std::memcmp(b, kSignatures[i], kLengths[i]) == 0) return 1;
  return 0;
}

int word_fib_offset(const char* b, int32_t n) {
  if (n <= 512 || !has_word_signature(b, static_cast<uint32_t>(n))) return -1;
  // Byte 30 holds the power of two: 9 gives 512 and 12 gives 4096. The result is not compared with
  // n; word_version does that, and also rejects a result below 1.
  return 1 << (static_cast<unsigned char>(b[30]) & 31);
}

int word_version(const char* b, int32_t n) {
  const int64_t f = word_fib_offset(b, n);
  if (f < 1 || f + 4 >= n) return 0;
  const uint32_t ident = u16(b, static_cast<uint64_t>(f));
  // Must come before the magic test, which this value would fail with its high byte 0x37.
  if (ident == 0x37FE) return 2;
  // Every other FIB begins with a magic number 0xA5nn: other bytes there
  // mean that the Word stream does not start at sector 0.
  if ((ident & 0xFF00) != 0xA500) return 0;
  const uint32_t nfib = u16(b, static_cast<uint64_t>(f) + 2);
  // 101, 103 and 104 are matched singly; 102 and everything from 105 up end as 5.
  if (nfib < 101) return 1;
  if (nfib == 101) return 3;
  if (nfib == 103 || nfib == 104) return 4;
  return 5;
}

const char* word_version_name(int32_t code) {
  switch (code) {
    case 1:
      return "Word 2";
    case 2:
      return "Word 5";
    case 3:
      return "Word 6";
    case 4:
      return "Word 7";
    case 5:
      return "Word 8";
    default:
      return "Unknown version";
  }
}

void word_file_flags(const char* b, int32_t n, int32_t* complex, int32_t* encrypted) {
  // Returning without writing means that callers must set both outputs beforehand, as read_layout
  // does with 0.
  if (word_version(b, n) == 0) return;
  const int64_t f = word_fib_offset(b, n);
  if (f + 12 >= n) return;
  const uint32_t flags = u16(b, static_cast<uint64_t>(f) + 10);
  *complex = (flags & 0x0004) ? 1 : 0;
  *encrypted = (flags & 0x0100) ? 1 : 0;
}

int is_doc_extension(const char* ext) {
  return std::strlen(ext) >= 4 && strncasecmp(ext, ".doc", 4) == 0 ? 1 : 0;
}

// The output can be longer than count, as 0x89 becomes the four characters "0/00". Control bytes
// other than tab, CR and LF are dropped, and CR LF gives two line feeds. High bytes without a
// mapping pass unchanged, so the result is not UTF-8.
void append_word_text(d_string* out, const char* p, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == 0x0D) {
      add_char_d_string(out, '\n');
    } else if (c == 0x09 || c == 0x0A || (c >= 0x20 && c <= 0x7F)) {
      add_char_d_string(out, static_cast<char>(c));
    } else if (c >= 0x80) {
      const char* m = mapped(c);
      if (m)
        cat_bytes_d_string(out, m, std::strlen(m));
      else
        add_char_d_string(out, static_cast<char>(c));
    }
  }
}

int convert_word_to_text(d_string* text, d_string* footnotes, d_string* headers, d_string* macros,
                         d_string* annotations, d_string* endnotes, d_string* textboxes,
                         d_string* header_textboxes, const char* b, uint32_t n) {
  d_string* outs[] = {text,        footnotes, headers,   macros,
                      annotations, endnotes,  textboxes, header_textboxes};
  // Cleared before the file is examined, so a refusal leaves empty outputs and not the text of an
  // earlier document.
  for (d_string* o : outs)
    if (o) clear_d_string(o);
  word_layout w;
  if (!read_layout(b, n, &w)) return 0;
  // The range runs to text_end and not to bounds[1], so the document text contains the stories'
  // bytes too; word_main_text is the call that stops at bounds[1].
  copy_range(text, b, n, w.bounds[0], w.text_end);
  copy_range(footnotes, b, n, w.bounds[1], w.bounds[2]);
  copy_range(headers, b, n, w.bounds[2], w.bounds[3]);
  copy_range(annotations, b, n, w.bounds[4], w.bounds[5]);
  copy_range(endnotes, b, n, w.bounds[5], w.bounds[6]);
  copy_range(textboxes, b, n, w.bounds[6], w.bounds[7]);
  copy_range(header_textboxes, b, n, w.bounds[7], w.bounds[8]);
  return 1;
}

int word_main_text(d_string* out, const char* b, uint32_t n) {
  word_layout w;
  if (!read_layout(b, n, &w)) return 0;
  // Unlike convert_word_to_text this does not clear out first. The result is 1 even when
  // copy_range leaves the range out.
  copy_range(out, b, n, w.bounds[0], w.bounds[1]);
  return 1;
}

uint64_t word_document_text(d_string* out, const char* b, uint32_t n) {
  using own = std::unique_ptr<d_string, free_fn<free_d_string>>;
  own parts[7];
  for (own& p : parts) {
    p.reset(new_d_string(100));
    if (!p) return length_d_string(out);
  }
  if (!convert_word_to_text(parts[0].get(), parts[1].get(), parts[2].get(), nullptr, parts[3].get(),
                            parts[4].get(), parts[5].get(), parts[6].get(), b, n))
    return length_d_string(out);
  if (length_d_string(parts[0].get()))
    cat_bytes_d_string(out, get_d_string(parts[0].get()), length_d_string(parts[0].get()));
  // The stories already stand inside parts[0] and are repeated here one by one. The line feed goes
  // before each story, so none follows the last.
  for (int k = 1; k < 7; ++k) {
    if (!length_d_string(parts[k].get())) continue;
    add_char_d_string(out, '\n');
    cat_bytes_d_string(out, get_d_string(parts[k].get()), length_d_string(parts[k].get()));
  }
  return length_d_string(out);
}
