// Fuzz target: the PDF stream decoders over any bytes. The first input byte
// picks a /Filter value (one filter or a chain), the rest is the stream. The
// output never passes the stream limit and the decoders' diagnostics are
// dropped.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvfilter/pdf_stream.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

namespace {
void drop_diag(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > fuzz_support::kMaxInput) return 0;
  static const char* const filters[] = {
      "/FlateDecode", "/LZWDecode", "/ASCII85Decode", "/ASCIIHexDecode", "/RunLengthDecode",
      "/Standard",    "/Crypt",     "[/A85 /Fl]",     "[/AHx /LZW /RL]", nullptr};
  const char* filter = filters[data[0] % 10];
  set_p_diag(drop_diag);
  pdf_stream_buffers* b = new_pdf_stream_buffers();
  if (b == nullptr) std::abort();
  b->stream_limit = 1 << 20;
  b->document_limit = 3 << 19;
  for (int round = 0; round < 2; ++round) {
    const uint64_t n = pdf_stream_decode(b, filter, filter == nullptr ? 0 : std::strlen(filter),
                                         reinterpret_cast<const char*>(data + 1), size - 1);
    if (n != b->output->length || n > b->stream_limit) std::abort();
  }
  if (b->document_decoded > b->document_limit) std::abort();
  free_pdf_stream_buffers(b);
  set_p_diag(nullptr);
  return 0;
}
