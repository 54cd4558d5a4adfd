// Fuzz target of the index maintenance readers. The first byte chooses the
// reader; the rest is its input:
//   0 load_patch              .pch file; a patch read must write back and
//                             read again to the same content
//   1 update and id lines     read_text_lines_vix and parse_update_line_vix
//   2 socket feed framing     read_feed_document_vix over the bytes, with a
//                             small length cap
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vix_sources.h"
#include "mvstd/d_strings.h"

namespace {

// A named temporary file holding the bytes (the readers take paths).
struct named_file {
  std::string path;
  named_file(const uint8_t* data, size_t size) {
    char t[] = "/tmp/mvix_maint_fuzz_XXXXXX";
    const int fd = mkstemp(t);
    if (fd < 0) return;
    path = t;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) path.clear();
    close(fd);
  }
  ~named_file() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

struct memory {
  const uint8_t* p;
  size_t left;
  static int read(void* user, void* buffer, size_t n) {
    auto* m = static_cast<memory*>(user);
    if (n > m->left) return 0;
    std::memcpy(buffer, m->p, n);
    m->p += n;
    m->left -= n;
    return 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t which = data[0] % 3;
  ++data;
  --size;
  switch (which) {
    case 0: {
      named_file f(data, size);
      if (f.path.empty()) break;
      if (vix_patch* p = load_patch(f.path.c_str())) {
        const std::string again = f.path + ".w";
        if (write_patch(p, again.c_str())) {
          vix_patch* q = load_patch(again.c_str());
          if (q == nullptr || q->states != p->states || q->nb_deleted != p->nb_deleted ||
              q->term_lists.size() != p->term_lists.size())
            abort();
          free_patch(q);
        }
        std::remove(again.c_str());
        free_patch(p);
      }
      break;
    }
    case 1: {
      named_file f(data, size);
      std::vector<std::string> lines;
      if (f.path.empty() || !read_text_lines_vix(lines, f.path.c_str())) break;
      vix_update_line u;
      for (const std::string& l : lines) {
        parse_update_line_vix(u, l);
        if (u.has_id && u.id.size() >= l.size()) abort();
      }
      break;
    }
    case 2: {
      memory m{data, size};
      vix_source_doc doc;
      while (m.left > 0) {
        const size_t before = m.left;
        const int r = read_feed_document_vix(memory::read, &m, 4096, doc);
        if (r != 1) break;
        if (doc.url.size() > 4096 || doc.text.size() > 4096 || m.left >= before) abort();
      }
      break;
    }
  }
  return 0;
}
