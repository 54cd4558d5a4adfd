// The built-in CJK parser as a source of the front's term records. The
// segmenter itself works on UTF-8 and a dictionary folder; here the
// document is brought from its own encoding to UTF-8 through the host's
// transcoders, the session encoding is checked against the language, and
// the segmenter's failures are reported as messages of catalog 842.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "mvcjk/cjkseg.h"
#include "textfront_internal.h"

namespace {

constexpr uint32_t kFailure = 0x80000000u;

using id_fn = int32_t (*)(void*, const char*, uint32_t);
using create_fn = uint32_t (*)(void*, int32_t, int32_t, void**);
using convert_fn = uint32_t (*)(void*, const char*, uint32_t, char*, uint32_t, uint32_t*, uint64_t);
using release_fn = uint32_t (*)(void*);

// Lower case without '-', '_' and blanks: "Shift_JIS" and "shift-jis" alike.
std::string squashed(const char* name, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && name[i]; ++i)
    if (name[i] != '-' && name[i] != '_' && name[i] != ' ')
      out.push_back(static_cast<char>(name[i] >= 'A' && name[i] <= 'Z' ? name[i] + 32 : name[i]));
  return out;
}

// The host's name of the session encoding, squashed; empty when unknown.
std::string session_encoding() {
  qel::services_record* svc = qelmod::g_services;
  auto option =
      reinterpret_cast<int64_t (*)(qel::services_record*, const char16_t*, uint32_t, uint32_t)>(
          svc ? svc->slots[qel::kServiceSessionOption] : nullptr);
  const int64_t id = option ? option(svc, u"HQNLS.ZQV_SESSION_CEI", 21, 3) : -1;
  char name[33] = {};
  uint32_t length = 32;
  if (id < 0 || qelmod::host_encoding_name(static_cast<int32_t>(id), 2, name, &length) != 0)
    return {};
  return squashed(name, length < 32 ? length : 32);
}

// The encoding name as the host takes it: at most 32 characters, '_' as
// '-', without trailing blanks.
std::string host_encoding_name(const char* encoding) {
  std::string name(encoding, strnlen(encoding, 32));
  for (char& ch : name)
    if (ch == '_') ch = '-';
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Through iconv, for an encoding that the host's transcoders do not know;
// codes as document_to_utf8. Every byte must convert.
uint32_t iconv_to_utf8(const std::string& name, const char* text, size_t length, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return kFailure;
  out.assign(3 * length + 16, '\0');
  char* in = const_cast<char*>(text);
  size_t in_left = length;
  char* op = out.data();
  size_t out_left = out.size();
  const bool ok = iconv(cd, &in, &in_left, &op, &out_left) != static_cast<size_t>(-1) &&
                  in_left == 0 && iconv(cd, nullptr, nullptr, &op, &out_left) == 0;
  iconv_close(cd);
  out.resize(ok ? out.size() - out_left : 0);
  return ok ? 0 : 1;
}

// 0 with the text in UTF-8 in out; 0x80000000 when the encoding is unknown
// (message 124 follows), 1 when the text does not convert (message 138).
uint32_t document_to_utf8(const char* text, int32_t length, const char* encoding,
                          std::string& out) {
  const std::string name = encoding ? host_encoding_name(encoding) : std::string();
  if (name.empty()) return kFailure;
  void* factory = qelmod::g_services->slots[qel::kServiceTranscoderFactory];
  if (!factory) return kFailure;
  const auto id_of = qelmod::object_slot<id_fn>(factory, 12);
  const int32_t from = id_of(factory, name.data(), static_cast<uint32_t>(name.size()));
  const int32_t utf8 = id_of(factory, "UTF-8", 5);
  const size_t n = static_cast<size_t>(length);
  if (from < 0) return iconv_to_utf8(name, text, n, out);
  if (from == utf8) {
    out.assign(text, n);
    return 0;
  }
  void* transcoder = nullptr;
  if (qelmod::object_slot<create_fn>(factory, 14)(factory, from, utf8, &transcoder) != 0 ||
      !transcoder)
    return kFailure;
  out.assign(3 * n + 16, '\0');
  uint32_t written = 0;
  const uint32_t rc = qelmod::object_slot<convert_fn>(transcoder, 4)(
      transcoder, text, static_cast<uint32_t>(n), out.data(), static_cast<uint32_t>(out.size()),
      &written, 0);
  qelmod::object_slot<release_fn>(transcoder, 2)(transcoder);
  // A character without a mapping is a failed conversion, not a replaced one.
  out.resize(rc == 0 ? written : 0);
  return rc == 0 ? 0 : 1;
}

// Reports the segmenter's message (a number of TERMSIFT's catalog), with
// the dictionary path for 310.
void report(const cjkseg_context& c, const std::string& folder) {
  if (c.message == 310) {
    const std::string path = folder + "/" + (c.dictionary_name ? c.dictionary_name : "");
    qelmod::host_message(qel::msg::document_file_not_assigned, static_cast<int>(path.size()),
                         path.c_str());
  } else if (c.message) {
    qelmod::host_message(qel::message_id{qel::msg::termsift_catalog, c.message});
  }
}

term_record* term_records(const std::vector<cjkseg_term>& terms) {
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

}  // namespace

void cjkseg_check_encoding(const cjkseg_context* context) {
  if (!context) return;
  // The session encodings that can hold each language's terms.
  static const struct {
    int32_t code;
    const char* names[4];
  } kFits[] = {
      {CJKSEG_SIMPLIFIED_CHINESE, {"gb2312", "gbk", "gb18030", "euccn"}},
      {CJKSEG_TRADITIONAL_CHINESE, {"big5", "big5hkscs", "euctw", "cp950"}},
      {CJKSEG_JAPANESE, {"shiftjis", "sjis", "eucjp", "cp932"}},
      {CJKSEG_KOREAN, {"euckr", "cp949", "uhc", "johab"}},
  };
  for (const auto& row : kFits) {
    if (row.code != context->language) continue;
    const std::string session = session_encoding();
    if (session.compare(0, 4, "utf8") == 0) return;
    for (const char* name : row.names)
      if (session == name) return;
    qelmod::host_message(qel::msg::encoding_cannot_hold_language);
    return;
  }
  qelmod::host_log_line("%s", "Language name is not available!");
}

term_record* textfront_cjkseg_segment(const char* text, int32_t length, char* language,
                                      const char* encoding, int32_t mode, int32_t* state_table) {
  if (!text || length <= 0) return nullptr;
  std::vector<cjkseg_term> terms;
  if (cjkseg_language_code(language) == CJKSEG_OTHER) {
    uint8_t lower[256];
    for (int b = 0; b < 256; ++b) lower[b] = static_cast<uint8_t>(b);
    qelmod::host_lowercase(reinterpret_cast<char*>(lower + 1), 255);
    const auto* classes = qelmod::host_word<const uint8_t*>(qel::kWordClassTable);
    cjkseg_segment(terms, text, length, language, "", mode, state_table, classes, lower);
    return term_records(terms);
  }
  const std::string folder = textfront_resource_folder();
  cjkseg_context c;
  const uint32_t rc = cjkseg_context_init(&c, language, folder.c_str());
  report(c, folder);
  // A dictionary that would not load (not a missing folder or language).
  if (rc != 0 && c.message != 125 && c.message != 151)
    qelmod::host_message(qel::msg::segmenter_dictionary_not_loaded);
  std::string utf8;
  const uint32_t converted = rc == 0 ? document_to_utf8(text, length, encoding, utf8) : kFailure;
  if (converted == kFailure) {
    cjkseg_context_release(&c);
    qelmod::host_message(qel::msg::document_not_converted);
    return nullptr;
  }
  cjkseg_check_encoding(&c);
  if (converted != 0) {
    cjkseg_context_release(&c);
    qelmod::host_message(qel::msg::document_characters_not_converted);
    return nullptr;
  }
  terms = cjkseg_convert_and_scan(utf8.data(), static_cast<int32_t>(utf8.size()), &c);
  report(c, folder);
  cjkseg_context_release(&c);
  return term_records(terms);
}
