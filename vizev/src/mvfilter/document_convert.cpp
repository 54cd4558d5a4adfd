/*
 * Turns a document into text, choosing the reader by the kind in the conversion record or else by
 * the file extension. A path is checked, read whole into the caller's work buffer and passed on to
 * the conversion of bytes; a PDF may instead go by its path to an outside converter process. The
 * result is 0 for failure, 1 for converted text, and 2 (XML) or 3 (HTML) when the raw bytes were
 * handed over instead; the record's reason can explain a 0 or 2. The process-wide converter path
 * and timeout settings stand apart: conversions use what their caller puts in the record.
 */
#include "mvfilter/document_convert.h"

#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mvfilter/html_text_content.h"
#include "mvfilter/pdf_convert.h"
#include "mvfilter/pdf_doc.h"
#include "mvfilter/rtf_reader.h"
#include "mvfilter/word_reader.h"
#include "mvfilter/xml_text_filter.h"
#include "mvltk/xml_reader.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/popen.h"
#include "mvstd/ref_count.h"
#include "mvuni/latin1.h"
#include "mvuni/utf8_utf16.h"

namespace {

using owned_string = std::unique_ptr<d_string, free_fn<free_d_string>>;

int64_t now_ms() {
  // The monotonic clock does not jump when the system time is set, so a deadline built on it
  // neither shrinks nor stretches.
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Sets out to the bytes as a C string (up to the first NUL).
void copy_c_string(d_string* out, const char* bytes) {
  set_bytes_d_string(out, bytes, std::strlen(bytes));
}

// 1 when the bytes begin with "{\rtf" (after blanks or a UTF-8 byte order
// mark).
bool begins_with_rtf(const char* bytes, uint64_t size) {
  uint64_t i = 0;
  if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) i = 3;
  while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
    ++i;
  // i stops at size at the latest, so the subtraction cannot wrap.
  return size - i >= 5 && std::memcmp(bytes + i, "{\\rtf", 5) == 0;
}

// Why the built-in reader does not open a PDF file.
std::string pdf_refusal(const char* bytes, uint32_t size) {
  // The first reason that fits is given, so the order matters: header, then end marker, then
  // cross-reference streams. The end marker is looked for in the last 1024 bytes, or in the whole
  // file when it is shorter.
  if (size < 5 || std::memcmp(bytes, "%PDF-", 5) != 0) return "is not a PDF file (no PDF header)";
  const uint32_t tail = size < 1024 ? size : 1024;
  if (memmem(bytes + size - tail, tail, "%%EOF", 5) == nullptr)
    return "is a truncated PDF file (no end marker)";
  if (memmem(bytes, size, "/XRef", 5) != nullptr)
    return "is a PDF file with cross-reference streams, which the built-in reader does not read";
  return "is a PDF file that the built-in reader cannot read";
}

// Why the Word reader refuses a file with a Word signature.
std::string word_refusal(const char* b, uint32_t n) {
  const auto len = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
  if (word_version(b, len) == 0)
    return "is a Word file whose text this reader cannot find (its Word stream does not begin at "
           "the first sector)";
  int32_t complex = 0, encrypted = 0;
  word_file_flags(b, len, &complex, &encrypted);
  // Encryption is reported first, so a file with both flags is named as encrypted.
  if (encrypted) return "is an encrypted Word file";
  if (complex) return "is a fast-saved Word file, which is not read";
  return "is a Word file too short for its text boundaries";
}

// out = the single-byte text, recoded from code page 1252 to UTF-8 when
// utf8 is set.
bool set_single_byte_text(d_string* out, const d_string* text, int32_t utf8) {
  if (utf8 == 0) return set_bytes_d_string(out, text->buf, text->length) != 0;
  std::string u;
  // Bytes from 0x80 up grow to two or three bytes, so an eighth more is reserved as a first guess;
  // the string still grows when that is too little. For example, 0xE9 becomes C3 A9.
  u.reserve(text->length + text->length / 8);
  char b[4];
  for (uint64_t i = 0; i < text->length; ++i)
    u.append(b, static_cast<size_t>(code_point_to_utf8_char(
                    b, cp1252_code_point(static_cast<unsigned char>(text->buf[i])))));
  return set_bytes_d_string(out, u.data(), u.size()) != 0;
}

// Runs the outside converter (see run_pdf_converter); reason, when given,
// tells why the result is 0.
int run_converter(d_string* out, const char* converter, const char* path, int32_t utf8,
                  uint64_t limit, int32_t timeout_ms, std::string* reason) {
  // Stores the reason if one is wanted and gives 0, so that each failure can be a single return.
  auto fail = [&](const std::string& why) {
    if (reason != nullptr) *reason = why;
    return 0;
  };
  if (converter == nullptr || converter[0] != '/' || path == nullptr)
    return fail("cannot be converted: the PDF converter is not an absolute path");
  // A name such as "-x.pdf" would be read as an option; it is passed as "./-x.pdf". The string
  // must outlive args, which keeps a bare pointer into it.
  const std::string document = path[0] == '-' ? std::string("./") + path : std::string(path);
  std::vector<const char*> args = {converter};
  if (utf8 != 0) {
    args.push_back("-enc");
    args.push_back("UTF-8");
  }
  args.push_back("-q");
  args.push_back(document.c_str());
  // "-" in the place of the output name asks for the text on standard output, which is the stream
  // read below. The null pointer ends the argument list.
  args.push_back("-");
  args.push_back(nullptr);
  FILE* stream = nullptr;
  const process_handle child =
      mvpopen(nullptr, &stream, nullptr, const_cast<char* const*>(args.data()));
  if (child == 0) {
    if (stream != nullptr) fclose_file(stream);
    return fail(std::string("cannot be converted: the PDF converter ") + converter +
                " does not start");
  }
  std::string text;
  std::string why;
  const std::string timed_out =
      "the PDF converter did not finish within " + std::to_string(timeout_ms) + " ms";
  // One deadline covers both reading the output and waiting for the exit, so a slow reader phase
  // leaves less time for the second.
  const int64_t deadline = now_ms() + timeout_ms;
  char chunk[65536];
  while (stream != nullptr && why.empty()) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      why = timed_out;
      break;
    }
    pollfd p{fileno(stream), POLLIN, 0};
    // Each wait lasts at most a second, then the deadline is looked at again. With 2500 ms and a
    // silent child the waits are about 1000, 1000 and 500 ms, after which the time is up.
    const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (r < 0 && errno != EINTR) why = "the PDF converter's output could not be read";
    // A wait that ran out or was interrupted goes round again; a real error has set why, which
    // ends the loop.
    if (r <= 0) continue;
    const ssize_t n = read(fileno(stream), chunk, sizeof chunk);
    // End of output is the one way out of the loop that leaves why empty when there is a stream.
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN) why = "the PDF converter's output could not be read";
      continue;
    }
    // Checked before the append, so the text held never passes the limit; output of exactly the
    // limit is accepted.
    if (text.size() + static_cast<uint64_t>(n) > limit) {
      why = "the PDF converter wrote more than " + std::to_string(limit) + " bytes";
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  if (stream != nullptr) fclose_file(stream);
  // The child has until the deadline to exit once its output ends.
  int status = 0;
  const int64_t left = deadline - now_ms();
  // The child is waited for only when its output was read without trouble. In the other cases
  // ended stays 0 and the child is killed at once.
  const int ended =
      why.empty() ? wait_process_handle(child, static_cast<int>(left > 0 ? left : 0), &status) : 0;
  if (ended != 1) {
    kill_process_handle(child);
    if (why.empty()) why = timed_out;
    return fail("cannot be converted: " + why);
  }
  // A child ended by a signal has no exit status, so this case must come before the status is
  // read.
  if (WIFSIGNALED(status))
    return fail("cannot be converted: the PDF converter ended on signal " +
                std::to_string(WTERMSIG(status)));
  // Output already collected is dropped when the converter reports failure; out is written only
  // after a clean exit with status 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("cannot be converted: the PDF converter failed with status " +
                std::to_string(WEXITSTATUS(status)));
  return set_bytes_d_string(out, text.data(), text.size()) ? 1
                                                           : fail("cannot be converted: no memory");
}

}  // namespace

int run_pdf_converter(d_string* out, const char* converter, const char* path, int32_t utf8,
                      uint64_t limit, int32_t timeout_ms) {
  return run_converter(out, converter, path, utf8, limit, timeout_ms, nullptr);
}

int convert_document_to_text(d_string* out, const char* path, xml_reader* reader,
                             xml_builder* builder, const uint8_t* blank_table, pool_set* pools,
                             const char* converter, int32_t utf8, d_string* work) {
  // The record lives for this call alone, so the caller gets the result code but not the reason.
  document_conversion c;
  c.converter = converter;
  c.utf8 = utf8;
  return convert_document_file(out, path, reader, builder, blank_table, pools, c, work);
}

int convert_document_file(d_string* out, const char* path, xml_reader* reader, xml_builder* builder,
                          const uint8_t* blank_table, pool_set* pools, document_conversion& c,
                          d_string* work) {
  c.reason.clear();
  if (path == nullptr || work == nullptr) {
    c.reason = "cannot be read";
    return 0;
  }
  // The type is checked before opening, because opening a named pipe for reading would block until
  // a writer came.
  struct stat named {};
  if (stat(path, &named) != 0) {
    c.reason = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return 0;
  }
  if (S_ISDIR(named.st_mode)) {
    c.reason = "is a directory";
    return 0;
  }
  if (!S_ISREG(named.st_mode)) {
    c.reason = "is not a regular file";
    return 0;
  }
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    c.reason = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return 0;
  }
  struct stat st {};
  // Checked again on the open file, since the path may name another file by now. The upper bound
  // lets the size fit 32 bits with room for the bytes added after it.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      st.st_size > UINT32_MAX - 16) {
    c.reason = st.st_size == 0 ? "is empty" : "cannot be read";
    fclose_file(f);
    return 0;
  }
  const auto size = static_cast<uint32_t>(st.st_size);
  if (!clear_resize_d_string(work, size + 10ull)) {
    fclose_file(f);
    c.reason = "is too large to read";
    return 0;
  }
  const size_t got = std::fread(work->buf, 1, size, f);
  fclose_file(f);
  // A short read means an error or a file that shrank after its size was taken; partial contents
  // are not converted.
  if (got != size) {
    c.reason = "cannot be read";
    return 0;
  }
  // Two zero bytes end the contents both as a C string and as text in two-byte units. The length
  // set below leaves them out.
  work->buf[size] = 0;
  work->buf[size + 1] = 0;
  work->length = size;
  return convert_document_bytes(out, path, work->buf, size, reader, builder, blank_table, pools, c);
}

int convert_document_bytes(d_string* out, const char* path, const char* bytes, uint32_t size,
                           xml_reader* reader, xml_builder* builder, const uint8_t* blank_table,
                           pool_set* pools, document_conversion& c) {
  c.reason.clear();
  if (bytes == nullptr || size == 0) {
    c.reason = "is empty";
    return 0;
  }
  // A kind set by the caller wins over the extension of the path.
  const std::string kind = c.kind != nullptr ? c.kind : file_extension_type(path);

  if (kind == "pdf") {
    // A configured converter decides alone: when it fails, the built-in reader is not tried. It
    // opens the file at path itself and does not see the bytes passed in, so the two must be the
    // same document.
    if (c.converter != nullptr && c.converter[0] != '\0')
      return run_converter(out, c.converter, path, c.utf8, c.output_limit, c.timeout_ms, &c.reason);
    // A document that does not open or is encrypted (its content cannot be
    // read) fails; one that opens may have no text (images only).
    pdf_doc* doc = pdf_doc_new();
    // This first opening only decides whether the file can be read; the text is extracted from the
    // bytes afterwards. The encrypted flag has to be taken before the document is freed.
    const int rc = pdf_doc_open_buffer(doc, bytes, size);
    const bool encrypted = rc == pdf_open_ok && doc->encrypted != 0;
    pdf_doc_free(doc, 0);
    if (rc != pdf_open_ok || encrypted) {
      c.reason = encrypted ? "is an encrypted PDF file" : pdf_refusal(bytes, size);
      return 0;
    }
    owned_string text(new_d_string(size));
    if (!text) return 0;
    // The result is not tested, so a PDF without text gives an empty string and still returns 1.
    convert_pdf_to_text(text.get(), nullptr, bytes, size);
    return set_bytes_d_string(out, text->buf, text->length) ? 1 : 0;
  }
  // A ".doc" file may hold RTF, so its contents are looked at here, before the Word branch would
  // refuse it for its missing signature.
  if (kind == "rtf" || (kind == "doc" && begins_with_rtf(bytes, size))) {
    if (!begins_with_rtf(bytes, size)) {
      c.reason = "is not an RTF file (it does not begin with {\\rtf)";
      return 0;
    }
    owned_string text(new_d_string(size));
    if (!text || (c.utf8 != 0 ? convert_rtf_buffer_to_utf8(text.get(), bytes, size)
                              : convert_rtf_buffer_to_text(text.get(), bytes, size)) == 0) {
      c.reason = "is an RTF file that does not read (unbalanced braces, a bad escape or no text)";
      return 0;
    }
    return set_bytes_d_string(out, text->buf, text->length) ? 1 : 0;
  }
  if (kind == "xml") {
    // The reader takes bytes as they are: text in another encoding than
    // UTF-8 is recoded first when UTF-8 is asked for.
    std::string recoded;
    // An empty encoding name means the bytes can be parsed as they are, and no copy is made.
    if (c.utf8 != 0 && !xml_declared_encoding(bytes, size).empty()) {
      recoded.assign(bytes, size);
      if (recode_xml_to_utf8(recoded) < 0) {
        c.reason = "is an XML file in an encoding that is not known (" +
                   xml_declared_encoding(bytes, size) + ")";
        return 0;
      }
      // bytes now points into recoded, which therefore has to live until the end of this branch.
      // size still tells the old length; from here on the text is taken up to its NUL.
      bytes = recoded.c_str();
    }
    if (reader != nullptr && builder != nullptr && parse_xml_reader(reader, bytes, builder)) {
      owned_string text(new_d_string(256)), a(new_d_string(256)), b(new_d_string(256));
      const xml_reader_node* root = root_xml_reader(reader);
      if (text && a && b && root != nullptr) {
        collect_xml_text(reader, root, text.get(), a.get(), b.get());
        // A tree without any text falls through to the raw copy and result 2, just like a failed
        // parse.
        if (text->length > 0) return set_bytes_d_string(out, text->buf, text->length) ? 1 : 0;
      }
    }
    copy_c_string(out, bytes);
    c.reason = "is an XML file that does not parse or holds no text";
    return 2;
  }
  if (kind == "html") {
    // Without the blank table or the pools the markup cannot be removed, so the page is copied
    // unconverted and 3 tells the caller so.
    if (blank_table != nullptr && pools != nullptr) {
      html_to_text_latin1(out, bytes, blank_table, 1, pools, size);
      return 1;
    }
    copy_c_string(out, bytes);
    return 3;
  }
  if (kind == "doc") {
    // Passing either test is enough to go on. A file with a Word signature that the reader cannot
    // handle thus gets its precise reason from word_refusal below.
    if (!is_word_document(bytes, size) && !has_word_signature(bytes, size)) {
      const char* sig = document_signature_kind(bytes, size);
      c.reason = sig != nullptr && std::strcmp(sig, "docx") == 0
                     ? "is a Word 2007 (.docx) document, which is not read"
                     : "is not a Word file (no Word signature)";
      return 0;
    }
    // Slot 0 takes the main text; slots 1 to 7 follow the argument order of the converter:
    // footnotes, headers, macros, annotations, endnotes, text boxes, header text boxes.
    owned_string parts[8];
    for (owned_string& p : parts) {
      p.reset(new_d_string(100));
      if (!p) return 0;
    }
    // Main text, then each story once: the document text range holds the
    // stories as well, so only its main part is taken.
    d_string* main_text = parts[0].get();
    if (!convert_word_to_text(nullptr, parts[1].get(), parts[2].get(), parts[3].get(),
                              parts[4].get(), parts[5].get(), parts[6].get(), parts[7].get(), bytes,
                              size) ||
        !word_main_text(main_text, bytes, size)) {
      c.reason = word_refusal(bytes, size);
      return 0;
    }
    // headers, main text, footnotes, header text boxes, text boxes,
    // annotations, endnotes, macros.
    owned_string all(new_d_string(size));
    if (!all) return 0;
    for (const int k : {2, 0, 1, 7, 6, 4, 5, 3})
      cat_bytes_d_string(all.get(), parts[k]->buf, parts[k]->length);
    return set_single_byte_text(out, all.get(), c.utf8) ? 1 : 0;
  }
  // Any other kind counts as plain text and is copied up to its first NUL.
  copy_c_string(out, bytes);
  return 1;
}

// Returns the encoding to recode from, or an empty string when the bytes are to be read as they
// are. The declaration <?xml version="1.0" encoding="ISO-8859-1"?> gives ISO-8859-1. Missing or
// malformed declarations give an empty string as well.
std::string xml_declared_encoding(const char* bytes, uint64_t size) {
  if (bytes == nullptr) return "";
  // UTF-16, as Windows tools write XML: a byte order mark, or without one
  // the "<?" of the declaration in two-byte units.
  if (size >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                    (size >= 4 && std::memcmp(bytes, "<\0?\0", 4) == 0)))
    return "UTF-16LE";
  if (size >= 2 && ((bytes[0] == '\xFE' && bytes[1] == '\xFF') ||
                    (size >= 4 && std::memcmp(bytes, "\0<\0?", 4) == 0)))
    return "UTF-16BE";
  uint64_t i = 0;
  if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) i = 3;
  while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
    ++i;
  if (size - i < 6 || std::memcmp(bytes + i, "<?xml", 5) != 0) return "";
  // The declaration, up to its "?>" (a declaration is short: 200 bytes).
  const uint64_t limit = std::min<uint64_t>(size, i + 200);
  const char* begin = bytes + i;
  const void* close = memmem(begin, limit - i, "?>", 2);
  if (close == nullptr) return "";
  const std::string decl(begin, static_cast<const char*>(close));
  const size_t at = decl.find("encoding");
  if (at == std::string::npos) return "";
  size_t p = at + 8;
  // Blanks are accepted on both sides of "=", so encoding = "x" is read like encoding="x".
  while (p < decl.size() &&
         (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n'))
    ++p;
  if (p >= decl.size() || decl[p] != '=') return "";
  ++p;
  while (p < decl.size() &&
         (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n'))
    ++p;
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return "";
  // The closing quote must be the same character as the opening one.
  const size_t end = decl.find(decl[p], p + 1);
  if (end == std::string::npos) return "";
  std::string name = decl.substr(p + 1, end - p - 1);
  // The lower-case copy is for the comparisons; the name is returned as it was written.
  std::string lower = name;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // ASCII is a part of UTF-8: its text needs no recoding (and bytes beyond
  // it, which such a file should not hold, stay as they are).
  if (lower.empty() || lower == "utf-8" || lower == "utf8" || lower == "us-ascii" ||
      lower == "ascii")
    return "";
  // A declaration read in single bytes is not UTF-16 text, whatever it
  // says (a file recoded from UTF-16 keeps its declaration): its bytes are
  // read as they are.
  if (lower.rfind("utf-16", 0) == 0 || lower.rfind("utf16", 0) == 0 || lower == "ucs-2" ||
      lower == "iso-10646-ucs-2")
    return "";
  return name;
}

// Returns 0 when nothing needs recoding, 1 when text was replaced by its UTF-8 form, and -1 when
// iconv does not know the encoding. text is left as it was for 0 and -1.
int recode_xml_to_utf8(std::string& text) {
  const std::string from = xml_declared_encoding(text.data(), text.size());
  if (from.empty()) return 0;
  const iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  std::string out;
  out.reserve(text.size() + text.size() / 2 + 16);
  char* in = text.data();
  size_t in_left = text.size();
  // A UTF-16 byte order mark is no character of the text.
  if (from.rfind("UTF-16", 0) == 0 && in_left >= 2 &&
      (std::memcmp(in, "\xFF\xFE", 2) == 0 || std::memcmp(in, "\xFE\xFF", 2) == 0)) {
    in += 2;
    in_left -= 2;
  }
  char buffer[8192];
  while (in_left > 0) {
    char* o = buffer;
    size_t o_left = sizeof buffer;
    // iconv moves in and in_left past what it consumed. E2BIG just means that the buffer is full:
    // its bytes are appended and the next round goes on from there.
    const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buffer, sizeof buffer - o_left);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte the encoding does not map (or a sequence cut at the end):
      // U+FFFD in its place, and the text goes on.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
      // Null arguments put the converter back into its initial state, so the bad byte does not
      // affect what follows.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* o = buffer;
  size_t o_left = sizeof buffer;
  // A call without input writes out what the converter still holds back, such as a closing shift
  // sequence; without it the end of the text could be lost.
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buffer, sizeof buffer - o_left);
  iconv_close(cd);
  text.swap(out);
  return 1;
}

// Names the kind by content alone, whatever the file is called, and gives null when no signature
// fits. A docx file is a ZIP archive whose entry names are stored uncompressed, so the name of its
// main part can be found by a plain search.
const char* document_signature_kind(const char* bytes, uint64_t size) {
  if (bytes == nullptr) return nullptr;
  if (size >= 5 && std::memcmp(bytes, "%PDF-", 5) == 0) return "pdf";
  if (begins_with_rtf(bytes, size)) return "rtf";
  // The size is tested before the cast, which would otherwise cut a larger one down to a wrong
  // length.
  if (size <= UINT32_MAX && has_word_signature(bytes, static_cast<uint32_t>(size))) return "doc";
  if (size >= 4 && std::memcmp(bytes, "PK\3\4", 4) == 0 &&
      memmem(bytes, size, "word/document.xml", 17) != nullptr)
    return "docx";
  return nullptr;
}

namespace {

std::mutex setting_mutex;
// A separate flag is needed because an empty value is a setting too: it differs from having set
// none, which falls back to the environment.
bool setting_replaced = false;  // guarded by setting_mutex
std::string setting_value;      // guarded by setting_mutex
std::atomic<int32_t> timeout_setting{document_converter_timeout_ms};

}  // namespace

// A value that was set comes first, then the environment variable, then pdftotext. The result is a
// copy, so it stays valid after the lock is released and the setting changes.
std::string pdf_converter_setting() {
  std::lock_guard<std::mutex> lock(setting_mutex);
  if (setting_replaced) return setting_value;
  const char* env = std::getenv("VIZEV_PDF_CONVERTER");
  return env != nullptr ? std::string(env) : std::string("pdftotext");
}

// Null withdraws the setting, so the environment counts again. Flag and value change under one
// lock, so a reader cannot see one without the other.
void set_pdf_converter_setting(const char* value) {
  std::lock_guard<std::mutex> lock(setting_mutex);
  setting_replaced = value != nullptr;
  setting_value = value != nullptr ? value : "";
}

int32_t pdf_converter_timeout_ms() { return timeout_setting.load(); }

void set_pdf_converter_timeout_ms(int32_t ms) {
  // Values below 1 bring back the default.
  timeout_setting.store(ms < 1 ? document_converter_timeout_ms : ms);
}

// Gives the absolute path that run_pdf_converter demands, or an empty string when no runnable file
// is found.
std::string resolve_pdf_converter(const std::string& setting) {
  if (setting.empty()) return "";
  auto runnable = [](const std::string& p) {
    struct stat st {};
    // The regular file test is needed because directories commonly pass the execute check as well.
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
  };
  // A name with a slash is a path and is not searched for in PATH. A relative one is joined to the
  // current directory: bin/conv in /srv becomes /srv/bin/conv.
  if (setting.find('/') != std::string::npos) {
    std::string p = setting;
    if (p[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) == nullptr) return "";
      p = std::string(cwd) + "/" + p;
    }
    return runnable(p) ? p : "";
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t b = 0; b <= dirs.size();) {
    size_t e = dirs.find(':', b);
    if (e == std::string::npos) e = dirs.size();
    // An empty PATH entry means the current directory; it becomes "." and is passed over below
    // like other relative entries. "/a::/b" thus tries /a and /b, and the first match wins.
    const std::string dir = e > b ? dirs.substr(b, e - b) : ".";
    if (dir[0] == '/') {
      const std::string p = dir + "/" + setting;
      if (runnable(p)) return p;
    }
    b = e + 1;
  }
  return "";
}
