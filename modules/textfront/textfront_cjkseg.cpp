// The built-in CJK parser as a source of the front's term records.
#include <string>
#include <vector>

#include "binding.h"
#include "mvcjk/cjkseg.h"
#include "textfront_internal.h"

term_record* textfront_cjkseg_segment(const char* text, int32_t length, char* language,
                                      int32_t mode, int32_t* state_table) {
  if (!text || length <= 0) return nullptr;
  uint8_t lower[256];
  for (int b = 0; b < 256; ++b) lower[b] = static_cast<uint8_t>(b);
  qelmod::host_lowercase(reinterpret_cast<char*>(lower + 1), 255);
  const auto* classes = qelmod::host_word<const uint8_t*>(qel::kWordClassTable);
  std::vector<cjkseg_term> terms;
  uint32_t message = 0;
  const std::string folder = textfront_resource_folder();
  const uint32_t rc = cjkseg_segment(terms, text, length, language, folder.c_str(), mode,
                                     state_table, classes, lower, &message);
  if (message == 310) {
    const char* name = cjkseg_dictionary_name(cjkseg_language_code(language));
    const std::string path = folder + "/" + (name ? name : "");
    qelmod::host_message(842, 310, static_cast<int>(path.size()), path.c_str());
  } else if (message) {
    qelmod::host_message(842, message);
  }
  if (rc != 0) {
    qelmod::host_message(842, 124);
    return nullptr;
  }
  term_record* head = nullptr;
  term_record* tail = nullptr;
  for (const cjkseg_term& t : terms) {
    term_record* r = textfront_detail::new_term();
    char* copy = r ? textfront_detail::copy_text(t.text.data(), static_cast<int32_t>(t.text.size()))
                   : nullptr;
    if (!copy) {
      if (r) qelmod::host_pool_free(r, sizeof(term_record));
      textfront_free_terms(head);
      qelmod::host_report_code(kTextfrontNoMemory);
      return nullptr;
    }
    r->term2 = copy;
    r->term2_length = static_cast<int32_t>(t.text.size());
    r->token_type = t.token_type;
    r->offset = t.position;
    textfront_detail::append(head, tail, r);
  }
  return head;
}
