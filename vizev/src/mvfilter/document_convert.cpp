#include "mvfilter/document_convert.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

namespace {

using owned_string = std::unique_ptr<d_string, free_fn<free_d_string>>;

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Sets out to the bytes as a C string (up to the first NUL).
void copy_c_string(d_string* out, const char* bytes) {
  set_bytes_d_string(out, bytes, std::strlen(bytes));
}

}  // namespace

int run_pdf_converter(d_string* out, const char* converter, const char* path, int32_t utf8,
                      uint64_t limit, int32_t timeout_ms) {
  if (converter == nullptr || converter[0] != '/' || path == nullptr) return 0;
  const std::string document = path[0] == '-' ? std::string("./") + path : std::string(path);
  std::vector<const char*> args = {converter};
  if (utf8 != 0) {
    args.push_back("-enc");
    args.push_back("-UTF-8");
  }
  args.push_back("-q");
  args.push_back(document.c_str());
  args.push_back("-");
  args.push_back(nullptr);
  FILE* stream = nullptr;
  const process_handle child =
      mvpopen(nullptr, &stream, nullptr, const_cast<char* const*>(args.data()));
  if (child == 0) {
    if (stream != nullptr) fclose_file(stream);
    return 0;
  }
  std::string text;
  bool ok = stream != nullptr;
  const int64_t deadline = now_ms() + timeout_ms;
  char chunk[65536];
  while (ok) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      ok = false;
      break;
    }
    pollfd p{fileno(stream), POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (r < 0 && errno != EINTR) ok = false;
    if (r <= 0) continue;
    const ssize_t n = read(fileno(stream), chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) ok = false;
      continue;
    }
    if (text.size() + static_cast<uint64_t>(n) > limit) {
      ok = false;
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  if (stream != nullptr) fclose_file(stream);
  // The child has until the deadline to exit once its output ends.
  int status = -1;
  while (ok) {
    int st = 0;
    const pid_t w = waitpid(child, &st, WNOHANG);
    if (w == child) {
      status = st;
      break;
    }
    if (w < 0 || now_ms() >= deadline) {
      ok = false;
      break;
    }
    usleep(2000);
  }
  if (status == -1) {
    kill(child, SIGKILL);
    close_process_handle(child);
    return 0;
  }
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return set_bytes_d_string(out, text.data(), text.size()) ? 1 : 0;
}

int convert_document_to_text(d_string* out, const char* path, xml_reader* reader,
                             xml_builder* builder, const uint8_t* blank_table, pool_set* pools,
                             const char* converter, int32_t utf8, d_string* work) {
  if (path == nullptr || work == nullptr) return 0;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || st.st_size <= 0 || st.st_size > UINT32_MAX - 16) {
    fclose_file(f);
    return 0;
  }
  const auto size = static_cast<uint32_t>(st.st_size);
  if (!clear_resize_d_string(work, size + 10ull)) {
    fclose_file(f);
    return 0;
  }
  const size_t got = std::fread(work->buf, 1, size, f);
  fclose_file(f);
  if (got != size) return 0;
  work->buf[size] = 0;
  work->buf[size + 1] = 0;
  work->length = size;
  const char* bytes = work->buf;
  const std::string kind = file_extension_type(path);

  if (kind == "pdf") {
    if (converter != nullptr)
      return run_pdf_converter(out, converter, path, utf8, document_converter_output_limit,
                               document_converter_timeout_ms);
    // A document that does not open or is encrypted (its content cannot be
    // read) fails; one that opens may have no text (images only).
    pdf_doc* doc = pdf_doc_new();
    const int rc = pdf_doc_open_buffer(doc, bytes, size);
    const bool readable = rc == pdf_open_ok && doc->encrypted == 0;
    pdf_doc_free(doc, 0);
    if (!readable) return 0;
    owned_string text(new_d_string(size));
    if (!text) return 0;
    convert_pdf_to_text(text.get(), nullptr, bytes, size);
    return set_bytes_d_string(out, text->buf, text->length) ? 1 : 0;
  }
  if (kind == "rtf") {
    owned_string text(new_d_string(size));
    if (!text || convert_rtf_buffer_to_text(text.get(), bytes, size) == 0) return 0;
    return set_bytes_d_string(out, text->buf, text->length) ? 1 : 0;
  }
  if (kind == "xml") {
    if (reader != nullptr && builder != nullptr && parse_xml_reader(reader, bytes, builder)) {
      owned_string text(new_d_string(256)), a(new_d_string(256)), b(new_d_string(256));
      const xml_reader_node* root = root_xml_reader(reader);
      if (text && a && b && root != nullptr) {
        collect_xml_text(reader, root, text.get(), a.get(), b.get());
        if (text->length > 0) return set_bytes_d_string(out, text->buf, text->length) ? 1 : 0;
      }
    }
    copy_c_string(out, bytes);
    return 2;
  }
  if (kind == "html") {
    if (blank_table != nullptr && pools != nullptr) {
      html_to_text_latin1(out, bytes, blank_table, 1, pools, size);
      return 1;
    }
    copy_c_string(out, bytes);
    return 3;
  }
  if (kind == "doc") {
    if (!is_word_document(bytes, size) && !has_word_signature(bytes, size)) return 0;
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
        !word_main_text(main_text, bytes, size))
      return 0;
    // headers, main text, footnotes, header text boxes, text boxes,
    // annotations, endnotes, macros.
    owned_string all(new_d_string(size));
    if (!all) return 0;
    for (const int k : {2, 0, 1, 7, 6, 4, 5, 3})
      cat_bytes_d_string(all.get(), parts[k]->buf, parts[k]->length);
    return set_bytes_d_string(out, all->buf, all->length) ? 1 : 0;
  }
  copy_c_string(out, bytes);
  return 1;
}
