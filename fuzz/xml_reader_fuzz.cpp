// Fuzz target: the XML reader on the grammar engine and its event parsing.
// A parse that succeeds must give a document element; writing it and
// extracting all its text must not fail; events must not crash either way.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvltk/xml_events.h"
#include "mvltk/xml_reader.h"
#include "mvltk/xml_reader_text.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"

namespace {

void on_text(const char*, uint32_t, void* user) { ++*static_cast<uint64_t*>(user); }

struct Shared {
  Shared() { init_xml_grammar(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  static Shared shared;
  const std::string text(reinterpret_cast<const char*>(data), size);
  xml_reader* reader = new_xml_reader();
  xml_builder* builder = new_xml_builder();
  if (parse_xml_reader(reader, text.c_str(), builder) == 1) {
    if (root_xml_reader(reader) == nullptr) abort();
    d_string* out = new_d_string(64);
    write_element_xml_reader(out, reader, root_xml_reader(reader), nullptr, nullptr);
    d_int* map = new_d_int(64);
    uint32_t count = 0;
    extract_double_marked_text_xml_reader(out, reader, "all", nullptr, nullptr, nullptr, nullptr,
                                          &count, map, nullptr, nullptr, 1, "B", "A");
    if (count != length_d_string(out)) abort();
    free_d_int(map);
    free_d_string(out);
  } else if (root_xml_reader(reader) != nullptr) {
    abort();
  }
  uint64_t pieces = 0;
  xml_handlers* h =
      new_xml_handlers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, on_text, on_text);
  parse_xml_events(text.c_str(), h, reader, &pieces);
  free_xml_handlers(h, nullptr, nullptr, nullptr);
  free_xml_builder(builder, 0);
  free_xml_reader(reader, 0);
  return 0;
}
