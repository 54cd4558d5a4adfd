// The XML filter: see xml_text_filter.h.
#include "mvfilter/xml_text_filter.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "mvltk/xml_escape.h"
#include "mvltk/xml_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

// Both scratch strings serve every depth of the recursion. That works because the text loop has
// finished with them before the first child element is visited.
void collect_xml_text(const xml_reader* reader, const xml_reader_node* t, d_string* out,
                      d_string* scratch1, d_string* scratch2) {
  const uint32_t texts = text_count_xml_reader(reader, t);
  for (uint32_t k = 0; k < texts; ++k) {
    if (!text_child_xml_reader(scratch1, reader, t, k)) continue;
    xml_unescape(get_d_string(scratch1), scratch2);
    char* p = get_d_string(scratch2);
    const uint64_t n = length_d_string(scratch2);
    // Line ends are replaced after unescaping and before the closing line feed is added, which
    // keeps one text child on one line.
    for (uint64_t i = 0; i < n; ++i)
      if (p[i] == '\r' || p[i] == '\n') p[i] = ' ';
    cat_bytes_d_string(out, p, n);
    add_char_d_string(out, '\n');
  }
  const uint32_t elements = element_count_xml_reader(reader, t);
  for (uint32_t k = 0; k < elements; ++k)
    if (const xml_reader_node* child = element_child_xml_reader(reader, t, k))
      collect_xml_text(reader, child, out, scratch1, scratch2);
}

// Parsing stops at the NUL, whatever size was passed. If an allocation or the parse fails, out
// keeps what it had and its present length is returned.
uint64_t convert_xml_buffer_to_text(d_string* out, const char* data, uint32_t) {
  owner_ptr<xml_builder, free_xml_builder> builder(new_xml_builder());
  owner_ptr<xml_reader, free_xml_reader> reader(new_xml_reader());
  std::unique_ptr<d_string, free_fn<free_d_string>> a(new_d_string(256)), b(new_d_string(256));
  if (builder && reader && a && b && parse_xml_reader(reader.get(), data, builder.get()))
    if (const xml_reader_node* root = root_xml_reader(reader.get()))
      collect_xml_text(reader.get(), root, out, a.get(), b.get());
  return length_d_string(out);
}

int is_xml_document(const char* data) { return std::strstr(data, "<?xml") ? 1 : 0; }

int is_xml_extension(const char* ext) {
  // Only the first four characters count, so ".XMLX" gives 1 and ".xm" gives 0.
  return std::strlen(ext) >= 4 && strncasecmp(ext, ".xml", 4) == 0 ? 1 : 0;
}
