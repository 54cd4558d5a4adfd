// Document formats, field extraction and document sources.
#include "mvidx/doc_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "mvidx/collection_context.h"
#include "mvltk/xml_filter.h"
#include "mvltk/xml_tree.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/popen.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// The whole file, or false when it cannot be read (or is no regular file).
// Plain descriptor calls: the cataloging reads one file per document.
bool read_whole_file(std::string* out, const char* path) {
  out->clear();
  if (path == nullptr) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Only a regular file is read, so a folder, pipe or device gives false. The size from fstat
  // fixes how much is read: bytes appended to the file later are left out.
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out->size()) {
      const ssize_t n = read(fd, out->data() + got, out->size() - got);
      // A read interrupted by a signal is retried. Without this the document would count as
      // unreadable.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Cuts the buffer to what arrived. A file that shrank after fstat would otherwise end in a run
    // of zero bytes.
    out->resize(got);
  }
  close(fd);
  return ok;
}

// The document's text: the given one, or the file's (empty when unreadable).
std::string source_text(const char* path, const char* text) {
  if (text) return text;
  std::string s;
  read_whole_file(&s, path);
  return s;
}

int parse_into(doc_reader* reader, const std::string& text, const xml_filter* filter) {
  // No length is passed, so the text ends for the parser at its first zero byte. A parser result
  // other than 1 becomes 0.
  return xml_tree_parse_filtered(reader->tree, text.c_str(), filter) == 1;
}

bool starts_ci(const char* p, const char* end, const char* word) {
  const size_t n = strlen(word);
  // The length test comes first, so the comparison stays inside [p, end).
  if (static_cast<size_t>(end - p) < n) return false;
  return strncasecmp(p, word, n) == 0;
}

const char* find_ci(const char* p, const char* end, const char* word) {
  for (; p < end; ++p)
    if (starts_ci(p, end, word)) return p;
  // Not found is reported as end, not null; callers compare with end before they step past the
  // match.
  return end;
}

// The quoted value after key= in [p, end), without '<' and '>'.
std::string attribute_value(const char* p, const char* end, const char* key) {
  const char* k = find_ci(p, end, key);
  if (k == end) return {};
  const char* q = static_cast<const char*>(memchr(k, '"', static_cast<size_t>(end - k)));
  if (q == nullptr) return {};
  std::string v;
  // The angle brackets are dropped because convert_html builds element tags from the value. A
  // value with no closing quote runs to end, and a missing key or quote gives an empty string.
  for (++q; q < end && *q != '"'; ++q)
    if (*q != '<' && *q != '>') v.push_back(*q);
  return v;
}

// The mode decides what replaces a tag or line break in the body: plain puts " . ", spaced puts
// one blank unless the body is empty or already ends in one, qrb puts a blank each time. It also
// decides which element holds the page: html for the first two, qrb_text for the last.
enum class html_mode { plain, spaced, qrb };

// The scan shared by the three conversions.
void convert_html(std::string* out, const char* html, html_mode mode) {
  std::string input(html);
  // Line breaks are removed before the scan in this mode, so the line break branch below has no
  // effect for qrb and a tag split over two lines is seen whole.
  if (mode == html_mode::qrb) {
    std::string t;
    for (char c : input)
      if (c != '\n' && c != '\r') t.push_back(c);
    input.swap(t);
  }
  const char* p = input.data();
  const char* end = p + input.size();
  std::string body, metas;
  bool in_page = false;
  auto mark = [&]() {
    if (mode == html_mode::plain)
      body += " . ";
    else if (mode == html_mode::qrb)
      body += ' ';
    else if (!body.empty() && body.back() != ' ')
      body += ' ';
  };
  while (p < end) {
    const char c = *p;
    if (c == '\n' || c == '\r') {
      // Line breaks count only inside the page, while the tag branches below call mark() outside
      // it as well.
      if (in_page) mark();
      ++p;
      continue;
    }
    if (c != '<') {
      if (in_page && c != '>') body.push_back(c);
      ++p;
      continue;
    }
    if (starts_ci(p, end, "<!--")) {
      // The comment ends at the first '>' that follows a "--" after its opening. When either is
      // missing, the rest of the input is skipped.
      const char* q = find_ci(p + 4, end, "--");
      q = q < end ? q + 2 : end;
      const char* gt = static_cast<const char*>(memchr(q, '>', static_cast<size_t>(end - q)));
      p = gt ? gt + 1 : end;
      mark();
    } else if (starts_ci(p + 1, end, "script ")) {
      // The script's content is skipped along with its end tag (9 characters), so its code does
      // not reach the body. An unclosed script drops the rest of the input.
      const char* q = find_ci(p + 1, end, "</script>");
      p = q < end ? q + 9 : end;
      mark();
    } else if (starts_ci(p + 1, end, "meta ")) {
      // A meta tag becomes an element ahead of the body: name="pdate" content="20010305" gives
      // <pdate>20010305</pdate>. That lets tree_text find it by name later, as
      // make_info_text_doc_reader does. A tag without a name adds nothing but the separator.
      const char* gt = static_cast<const char*>(memchr(p, '>', static_cast<size_t>(end - p)));
      const char* stop = gt ? gt : end;
      const std::string name = attribute_value(p, stop, "name=");
      const std::string content = attribute_value(p, stop, "content=");
      if (!name.empty()) metas += "<" + name + ">" + content + "</" + name + ">";
      p = gt ? gt + 1 : end;
      mark();
    } else if (mode != html_mode::qrb && starts_ci(p, end, "<html>")) {
      in_page = true;
      p += 6;
    } else if (mode != html_mode::qrb && starts_ci(p, end, "</html>")) {
      in_page = false;
      p += 7;
    } else if (mode == html_mode::qrb && starts_ci(p + 1, end, "qrb_text") &&
               (p + 9 < end && (p[9] == ' ' || p[9] == '>'))) {
      // Position 9 is the character after '<' and the eight letters of the name. Requiring a blank
      // or '>' there keeps longer names that start the same way from opening the page.
      const char* gt = static_cast<const char*>(memchr(p, '>', static_cast<size_t>(end - p)));
      p = gt ? gt + 1 : end;
      in_page = true;
    } else if (mode == html_mode::qrb && starts_ci(p, end, "</qrb_text>")) {
      in_page = false;
      p += 11;
    } else {
      // Any other tag, nested '<' each needing one more '>'.
      int depth = 1;
      // For "<a <b> c>" the depth goes 1, 2, 1, 0, so the whole run is dropped as one tag. A '<'
      // that is never balanced consumes the rest of the input.
      for (++p; p < end && depth > 0; ++p) {
        if (*p == '<') ++depth;
        if (*p == '>') --depth;
      }
      mark();
    }
  }
  // The meta elements stand beside the body element, not inside it, so the output can have several
  // top-level elements.
  if (mode == html_mode::qrb)
    *out = metas + "<qrb_text>" + body + "</qrb_text>";
  else
    *out = metas + "<body>" + body + "</body>";
}

void trim(std::string* s, bool blanks_only) {
  // With blanks_only a tab or line feed at the ends is kept. The cast matters because isspace is
  // undefined for negative char values.
  auto is_trim = [&](char c) {
    return blanks_only ? c == ' ' : isspace(static_cast<unsigned char>(c)) != 0;
  };
  size_t b = 0, e = s->size();
  while (b < e && is_trim((*s)[b])) ++b;
  while (e > b && is_trim((*s)[e - 1])) --e;
  *s = s->substr(b, e - b);
}

int make_coded_term(std::string* out, const char* prefix, const char* field, const char* value,
                    bool blanks_only) {
  std::string v(value ? value : "");
  trim(&v, blanks_only);
  *out = std::string(prefix) + field + "-";
  // Each byte is written as 'x' and its decimal value: prefix "stbt-", field "lang" and value " en
  // " give "stbt-lang-x101x110". An empty trimmed value still leaves the prefix and field in out,
  // so callers must go by the result and not by out.
  for (unsigned char b : v) *out += "x" + std::to_string(b);
  return v.empty() ? 0 : 1;
}

std::vector<std::string> split_semicolons(const std::string& s) {
  std::vector<std::string> parts;
  size_t p = 0;
  // Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty string gives one empty part.
  // Callers skip them themselves.
  for (;;) {
    const size_t q = s.find(';', p);
    parts.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return parts;
}

std::string tree_text(const doc_reader* reader, const std::string& name) {
  d_string* d = new_d_string(100);
  xml_tree_get_text(d, reader->tree, name.c_str());
  // The text is copied by length before the buffer is freed.
  std::string s(get_d_string(d), length_d_string(d));
  free_d_string(d);
  return s;
}

// Decodes "x65x98..." from p; stops at a character that is neither 'x' nor
// a digit.
void decode_bytes(std::string* out, const char* p, bool lower) {
  while (*p == 'x') {
    ++p;
    // "x69x78" gives "EN", or "en" with lower. Only the low 8 bits of a number count, so x257
    // gives byte 1, and an 'x' without digits gives byte 0.
    unsigned long v = 0;
    while (isdigit(static_cast<unsigned char>(*p)))
      v = v * 10 + static_cast<unsigned long>(*p++ - '0');
    char c = static_cast<char>(v & 0xFF);
    if (lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    out->push_back(c);
    if (*p != 'x') break;
  }
}

}  // namespace

doc_reader* new_doc_reader(tokenizer_o* tokenizer) {
  auto* r = new doc_reader;
  r->tokenizer = tokenizer;
  // The reference taken here is the one free_doc_reader gives back.
  if (tokenizer) incref_tokenizer_o(tokenizer);
  r->tree = xml_tree_new();
  return r;
}

void free_doc_reader(doc_reader* reader, int32_t owner) {
  // Null is accepted. The context is not released here, since the reader only points to it.
  if (reader == nullptr) return;
  if (reader->tokenizer) free_tokenizer_o(reader->tokenizer, owner);
  xml_tree_free(reader->tree);
  delete reader;
}

void reset_doc_reader(doc_reader* reader) {
  // The parsed tree, the tokenizer, the context and the converter settings stay; only the derived
  // texts and the field number go back to their start values.
  reader->field_text.clear();
  reader->info_text.clear();
  reader->field = 0;
}

void set_field_doc_reader(doc_reader* reader, int32_t field) { reader->field = field; }
xml_tree* get_tree_doc_reader(doc_reader* reader) { return reader->tree; }

int set_converter_doc_reader(doc_reader* reader, const char* path, uint32_t max_output,
                             uint32_t timeout_ms) {
  // Only the leading '/' is tested, not whether the program exists. A refused path leaves the
  // earlier settings in force.
  if (path == nullptr || path[0] != '/') return 0;
  reader->converter = path;
  reader->converter_max_output = max_output;
  reader->converter_timeout_ms = timeout_ms;
  return 1;
}

int read_xml_document(doc_reader* reader, const char* path, const char* text,
                      const xml_filter* filter) {
  std::string s = source_text(path, text);
  // Line feeds become blanks one for one, so the length does not change; carriage returns stay.
  // read_xml_document_raw skips this step.
  for (char& c : s)
    if (c == '\n') c = ' ';
  return parse_into(reader, s, filter);
}

int read_xml_document_raw(doc_reader* reader, const char* path, const char* text,
                          const xml_filter* filter) {
  return parse_into(reader, source_text(path, text), filter);
}

int read_html_document(doc_reader* reader, const char* path, const char* text,
                       const xml_filter* filter) {
  std::string out;
  html_to_body_text(&out, source_text(path, text).c_str());
  return parse_into(reader, out, filter);
}

int read_html_document_spaced(doc_reader* reader, const char* path, const char* text,
                              const xml_filter* filter) {
  std::string out;
  html_to_body_text_spaced(&out, source_text(path, text).c_str());
  return parse_into(reader, out, filter);
}

int read_qrb_html_document(doc_reader* reader, const char* path, const char* text,
                           const xml_filter* filter) {
  std::string out;
  qrb_html_to_text(&out, source_text(path, text).c_str());
  return parse_into(reader, out, filter);
}

int read_text_document(doc_reader* reader, const char* path, const char* text,
                       const xml_filter* filter) {
  // The wrapping puts the plain text in an element named body, the same name the HTML conversions
  // give theirs.
  return parse_into(reader, "<body>" + source_text(path, text) + "</body>", filter);
}

int read_pdf_document(doc_reader* reader, const char* path, const char*, const xml_filter* filter) {
  // The given text is ignored, since the converter needs a path to open.
  if (path == nullptr || reader->converter.empty()) return 0;
  std::string raw, flat;
  // The converter's result is not tested here: on failure raw is empty, and the parse of the
  // resulting empty text gives the return value.
  run_converter(&raw, reader->converter.c_str(), path, reader->converter_max_output,
                reader->converter_timeout_ms);
  flatten_converter_output(&flat, raw);
  return parse_into(reader, flat, filter);
}

void html_to_body_text(std::string* out, const char* html) {
  convert_html(out, html, html_mode::plain);
}
void html_to_body_text_spaced(std::string* out, const char* html) {
  convert_html(out, html, html_mode::spaced);
}
void qrb_html_to_text(std::string* out, const char* html) {
  convert_html(out, html, html_mode::qrb);
}

void flatten_converter_output(std::string* out, const std::string& xml) {
  out->clear();
  bool inside = false;
  std::string element;
  // Two states alternate. Outside an element, characters are copied and the first tag is copied
  // whole; inside it, angle brackets are dropped until the end tag that matches that first tag,
  // which is also copied whole.
  for (size_t i = 0; i < xml.size(); ++i) {
    const char c = xml[i];
    if (!inside) {
      if (c == '<') {
        const size_t gt = xml.find('>', i);
        const size_t stop = gt == std::string::npos ? xml.size() : gt + 1;
        out->append(xml, i, stop - i);
        element = xml.substr(i + 1, (gt == std::string::npos ? xml.size() : gt) - i - 1);
        inside = true;
        // The loop adds one, so this continues at the character after the '>'.
        i = stop - 1;
      } else {
        out->push_back(c);
      }
      continue;
    }
    if (c == '>') continue;
    if (c == '<') {
      if (i + 1 < xml.size() && xml[i + 1] == '/' &&
          xml.compare(i + 2, element.size(), element) == 0) {
        const size_t gt = xml.find('>', i);
        const size_t stop = gt == std::string::npos ? xml.size() : gt + 1;
        out->append(xml, i, stop - i);
        inside = false;
        i = stop - 1;
      }
      continue;
    }
    out->push_back(c);
  }
}

int run_converter(std::string* out, const char* converter, const char* path, uint32_t max_output,
                  uint32_t timeout_ms) {
  out->clear();
  // The check is repeated here because the function can also be called without going through
  // set_converter_doc_reader.
  if (converter == nullptr || converter[0] != '/' || path == nullptr) return 0;
  // A relative name starting with '-' would read as an option.
  const std::string arg = path[0] == '-' ? std::string("./") + path : std::string(path);
  char* argv[] = {const_cast<char*>(converter), const_cast<char*>(arg.c_str()),
                  const_cast<char*>("-"), nullptr};
  FILE* pipe = nullptr;
  const process_handle child = mvpopen(nullptr, &pipe, nullptr, argv);
  if (child == 0) {
    if (pipe) fclose_file(pipe);
    return 0;
  }
  const int fd = fileno(pipe);
  // One deadline covers the whole run, and the time left is worked out again on each pass, so a
  // converter that writes a little at a time cannot extend it. The steady clock is not moved by
  // changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ok = true;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      ok = false;
      break;
    }
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // poll gives 0 when the remaining time ran out with no output, which ends the run like an
    // error.
    if (ready <= 0) {
      ok = false;
      break;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Tested before the append, so out never grows past max_output; output of exactly max_output
    // bytes is accepted.
    if (out->size() + static_cast<size_t>(n) > max_output) {
      ok = false;
      break;
    }
    out->append(buf, static_cast<size_t>(n));
  }
  // The kill has to come before close_process_handle collects the exit status, because a converter
  // stopped at a limit may still be running.
  if (!ok) kill(child, SIGKILL);
  fclose_file(pipe);
  const int status = close_process_handle(child);
  // Output counts only when the run stayed within its limits and the program exited by itself with
  // status 0. Anything else discards even what was already read.
  if (!ok || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out->clear();
    return 0;
  }
  return 1;
}

void make_field_text_doc_reader(doc_reader* reader) {
  reader->field_text.clear();
  // Without a context, or with a field number outside its std fields, the field text stays empty.
  const collection_context* cc = reader->context;
  if (cc == nullptr || reader->field < 0 || static_cast<size_t>(reader->field) >= cc->stds.size())
    return;
  const std_field& f = cc->stds[static_cast<size_t>(reader->field)];
  std::string term;
  for (const std_sub_element& sub : f.subs) {
    std::string text = tree_text(reader, sub.name);
    // The default stands in for a missing or empty element, and it is also what gets split and
    // coded into terms below.
    if (text.empty()) text = sub.default_text;
    reader->field_text += ' ';
    reader->field_text += text;
    for (const bol_field& b : cc->bols) {
      if (b.name != sub.name) continue;
      // A sub-element that is also a bol field adds one coded term for each part after its plain
      // text: "en;fr" under "lang" adds stbt-lang-x101x110 and stbt-lang-x102x114 after " en;fr".
      const std::vector<std::string> parts = split_semicolons(text);
      for (size_t k = 0; k < parts.size(); ++k) {
        if (parts[k].empty()) continue;
        if (!make_stbt_term(&term, sub.name.c_str(), parts[k].c_str())) continue;
        reader->field_text += " " + term + (k + 1 < parts.size() ? " " : "");
      }
    }
  }
  // The xybt terms go into field 0 only. read_current makes one document of each std field, so
  // repeating them would put a file's terms into several documents.
  if (reader->field != 0) return;
  for (const bol_field& b : cc->bols) {
    bool made = false;
    for (const std::string& part : split_semicolons(tree_text(reader, b.name))) {
      if (part.empty() || !make_xybt_term(&term, b.name.c_str(), part.c_str())) continue;
      reader->field_text += " " + term + " ";
      made = true;
    }
    // The default is used only when no part of the element gave a term. Unlike the element's text
    // it is not split at semicolons.
    if (!made && b.has_default && !b.default_text.empty() &&
        make_xybt_term(&term, b.name.c_str(), b.default_text.c_str()))
      reader->field_text += " " + term + " ";
  }
}

void make_info_text_doc_reader(doc_reader* reader, const char* url) {
  reader->info_text.clear();
  // The url line comes first and is written even without a context; the length limit below does
  // not apply to it.
  if (url) reader->info_text += std::string("url=") + url + "\n";
  const collection_context* cc = reader->context;
  if (cc == nullptr) return;
  for (const std::string& name : cc->infos) {
    const std::string raw = tree_text(reader, name);
    std::string v;
    bool in_tag = false;
    // Drops everything from '<' through the next '>', so "<b>x</b>y" gives "xy".
    for (char c : raw) {
      if (c == '<') in_tag = true;
      if (!in_tag) v.push_back(c);
      if (c == '>') in_tag = false;
    }
    // The limit counts bytes after the tags are gone, and can cut a multi-byte character in two. A
    // limit of 0 or less means none.
    if (cc->info_length > 0 && v.size() > static_cast<size_t>(cc->info_length))
      v.resize(static_cast<size_t>(cc->info_length));
    reader->info_text += name + "=" + v + "\n";
  }
}

int make_stbt_term(std::string* out, const char* field, const char* value) {
  // Trims blanks only, while make_xybt_term trims all white space. For "en" followed by a line
  // feed, this term keeps an extra x10 at its end and the xybt term does not.
  return make_coded_term(out, "stbt-", field, value, true);
}

int make_xybt_term(std::string* out, const char* field, const char* value) {
  return make_coded_term(out, "xybt-", field, value, false);
}

int make_xybt_term_blank(std::string* out, const char* field, const char* value) {
  return make_coded_term(out, "xybt-", field, value, true);
}

void parse_xybt_term(std::string* out, const char* term) {
  out->clear();
  if (strncmp(term, "xybt-", 5) != 0) return;
  const char* f = term + 5;
  const char* dash = strchr(f, '-');
  if (dash == nullptr) {
    *out = f;
    return;
  }
  // "xybt-lang-x101x110" becomes "lang:en". The first '-' after the prefix ends the field name, so
  // a name that itself contains '-' would be split too early.
  out->assign(f, static_cast<size_t>(dash - f));
  out->push_back(':');
  decode_bytes(out, dash + 1, false);
}

void decode_xybt_value(std::string* out, const char* term, int lower) {
  out->clear();
  if (strncmp(term, "xybt-", 5) != 0) return;
  const char* dash = strchr(term + 5, '-');
  // Gives the value alone. A term without the second '-' leaves out empty here, whereas
  // parse_xybt_term returns its field name.
  if (dash) decode_bytes(out, dash + 1, lower != 0);
}

uint32_t pdate_doc_reader(doc_reader* reader, void*) {
  // Reads the info text, so make_info_text_doc_reader must have run for this document. A missing
  // entry or one that does not start with a number gives 0.
  const size_t p = reader->info_text.find("pdate=");
  return p == std::string::npos ? 0
                                : static_cast<uint32_t>(atol(reader->info_text.c_str() + p + 6));
}

uint32_t info_number_doc_reader(doc_reader* reader, const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  const std::string key = std::string(name) + "=";
  const std::string& s = reader->info_text;
  // The key is compared only at the start of a line, so asking for "date" does not match a
  // "pdate=" line. A result of 0 can mean either a missing entry or a value of 0.
  for (size_t p = 0; p < s.size();) {
    if (s.compare(p, key.size(), key) == 0)
      return static_cast<uint32_t>(atol(s.c_str() + p + key.size()));
    const size_t nl = s.find('\n', p);
    if (nl == std::string::npos) break;
    p = nl + 1;
  }
  return 0;
}

uint32_t identity_docnum(void*, uint32_t n) { return n; }

// ---- sources ----

int check_document_file(std::string* out, const char* name) {
  if (strchr(name, '*')) return 0;
  struct stat st;
  // Folders are turned away before the open, because fopen in read mode can succeed on a folder. A
  // failed stat is left to fopen, which then raises the error.
  if (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
    P_THROWF(MV_WARNING, "%s: is a directory\n", name);
    return 0;
  }
  // Opened only to prove that the file can be read; file_own closes it again.
  file_own f(fopen(name, "rb"));
  if (!f) {
    P_THROWF(MV_WARNING, "%s: cannot open file\n", name);
    return 0;
  }
  *out = name;
  return 1;
}

doc_source* new_file_list_doc_source(const std::vector<std::string>& paths,
                                     tokenizer_o* tokenizer) {
  auto* s = new doc_source;
  std::string ok;
  // Names that fail the check are left out and the order of the rest is kept, so an index into
  // files need not match the index into paths.
  for (const std::string& p : paths)
    if (check_document_file(&ok, p.c_str())) s->files.push_back(ok);
  s->tokenizer = tokenizer;
  if (tokenizer) incref_tokenizer_o(tokenizer);
  return s;
}

doc_source* new_name_file_doc_source(FILE* stream, tokenizer_o* tokenizer) {
  auto* s = new doc_source;
  d_string* line = new_d_string(256);
  char buf[4096];
  std::string cur;
  while (fgets(buf, sizeof buf, stream)) {
    cur += buf;
    // A name longer than the buffer arrives in pieces without a line feed and is joined in cur. At
    // the end of the stream a last line without a line feed is accepted as it is.
    if (cur.empty() || cur.back() != '\n') {
      if (!feof(stream)) continue;
    }
    while (!cur.empty() && (cur.back() == '\n' || cur.back() == '\r')) cur.pop_back();
    if (!cur.empty()) s->files.push_back(cur);
    cur.clear();
  }
  while (!cur.empty() && (cur.back() == '\n' || cur.back() == '\r')) cur.pop_back();
  // Still needed after the loop: when the last name has no line feed and exactly fills the buffer,
  // the end of the stream is not yet seen, and only the next fgets reports it.
  if (!cur.empty()) s->files.push_back(cur);
  free_d_string(line);
  s->tokenizer = tokenizer;
  if (tokenizer) incref_tokenizer_o(tokenizer);
  return s;
}

void free_doc_source(doc_source* source, int32_t owner) {
  if (source == nullptr) return;
  // Only the tokenizer reference is given back. The context and the reader belong to the caller.
  if (source->tokenizer) free_tokenizer_o(source->tokenizer, owner);
  delete source;
}

void set_context_doc_source(doc_source* source, const collection_context* cc, doc_reader* reader) {
  source->context = cc;
  source->reader = reader;
  // The reader gets the same context, since the field and info texts are made from the reader's
  // own pointer. Set it before first_document: the number of std fields determines what current
  // means.
  if (reader) reader->context = cc;
}

namespace {

// Reads document `current` (a file, or with a context one std field of a
// file). Returns 1, or -1 after raising.
int read_current(doc_source* s) {
  const collection_context* cc = s->context;
  // current counts fields within files. With 3 std fields, current 7 is file 2, field 1, both
  // counted from 0.
  const size_t k = cc && !cc->stds.empty() ? cc->stds.size() : 1;
  const size_t file = s->current / k;
  const size_t field = s->current % k;
  const std::string& path = s->files[file];
  if (cc == nullptr || s->reader == nullptr) {
    if (!read_whole_file(&s->text, path.c_str())) {
      P_THROWF(MV_ERROR, "can't open %s\n", path.c_str());
      return -1;
    }
    s->info = "url=" + path + "\n";
    s->date = 100000000;
    return 1;
  }
  doc_reader* r = s->reader;
  // The file is read and parsed for its first field only. Later fields use the tree still held by
  // the reader and the info and date still held by the source, so documents must be taken in order
  // and the reader must not parse anything else in between.
  if (field == 0) {
    std::string probe;
    // Reading the file here makes an unreadable one raise an error; the format readers would treat
    // it as an empty text.
    if (!read_whole_file(&probe, path.c_str())) {
      P_THROWF(MV_ERROR, "can't open %s\n", path.c_str());
      return -1;
    }
    int32_t entry = -1;
    // Plain text is the fallback when the path has no known format or the format has no reader.
    doc_format_reader fn = read_text_document;
    const xml_filter* filter = nullptr;
    if (find_format_collection_context(&entry, nullptr, path.c_str(), cc) &&
        cc->readers[static_cast<size_t>(entry)]) {
      fn = cc->readers[static_cast<size_t>(entry)];
      filter = cc->filters[static_cast<size_t>(entry)];
    }
    const bool is_pdf = fn == read_pdf_document;
    // A format without a filter gets a temporary one, freed right after the parse. A filter from
    // the context is only borrowed.
    xml_filter* own = filter ? nullptr : xml_filter_new();
    if (own) xml_filter_set_mode(own, 0);
    // The bytes already read are handed over to save a second read, except for PDF, where the
    // converter opens the path. The result is not used, so a document that fails to parse keeps
    // its place in the walk.
    fn(r, path.c_str(), is_pdf ? nullptr : probe.c_str(), filter ? filter : own);
    if (own) xml_filter_free(own);
    make_info_text_doc_reader(r, path.c_str());
    s->info = r->info_text;
    const bool dated = std::find(cc->infos.begin(), cc->infos.end(), "pdate") != cc->infos.end();
    // The info text must be made first, because the date is read from it. When the context keeps
    // "pdate" but the document has none, the date is 0, not 100000000.
    s->date = dated ? pdate_doc_reader(r, nullptr) : 100000000;
  }
  set_field_doc_reader(r, static_cast<int32_t>(field));
  make_field_text_doc_reader(r);
  s->text = r->field_text;
  return 1;
}

size_t documents_of(const doc_source* s) {
  // Must use the same rule for k as read_current, or the walk would end early or index past the
  // files. 4 files with 3 std fields make 12 documents.
  const size_t k = s->context && !s->context->stds.empty() ? s->context->stds.size() : 1;
  return s->files.size() * k;
}

}  // namespace

int first_document(doc_source* source) {
  // Always restarts at the first file, so a source can be walked again.
  source->current = 0;
  if (documents_of(source) == 0) return 0;
  return read_current(source);
}

tokenizer_o* get_tokenizer(const doc_source* source) { return source->tokenizer; }

int next_document(doc_source* source) {
  // At the last document current stays where it is, so further calls keep returning 0. Comparing
  // current + 1 also covers an empty source.
  if (source->current + 1 >= documents_of(source)) return 0;
  ++source->current;
  return read_current(source);
}
