// Reading tokenizer objects, the factory and relocation.
#include "mvtkzo/tokenizer_o_2.h"

#include <cstring>
#include <memory>

#include "mvltk/lang_id.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/lingp_info.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/located_error.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr const char* kSource = "tokenizer_o_2";
constexpr const char* kDefaultCharset = "[A-Za-z0-9]";
constexpr int32_t kRussian = 15;

tokenizer_o* default_tokenizer() { return new_from_charset_tokenizer_o(kDefaultCharset); }

// Takes over c: a null c passes straight through, so a constructor's result can be handed in
// unchecked, and a table that cannot be wrapped is freed here.
tokenizer_o* wrap_charset(charset_tkize* c) {
  if (c == nullptr) return nullptr;
  tokenizer_o* t = wrap_charset_tkize(c);
  if (t == nullptr) free_charset_tkize(c, 0);
  return t;
}

// The SEPSET table: every byte a token byte but those listed.
tokenizer_o* separator_set(const char* value) {
  charset_tkize* c = alloc_charset_tkize();
  if (c == nullptr) return nullptr;
  // Start with all 256 bytes as token bytes, then clear the listed ones. For the value "[ ,\]]"
  // the loop clears space, comma and "]", and stops at the last bracket.
  std::memset(c->table, 1, 256);
  const char* p = value;
  if (*p != '\0') ++p;  // normally "["
  while (*p != '\0' && *p != ']') {
    // A backslash makes the next byte literal, so "\]" clears the bracket instead of ending the
    // list. A backslash that is the last byte of the value stands for itself.
    if (*p == '\\' && p[1] != '\0') ++p;
    // The cast matters where char is signed: a byte above 127 would otherwise give a negative
    // index.
    c->table[static_cast<uint8_t>(*p)] = 0;
    ++p;
  }
  return wrap_charset(c);
}

// The two failures differ: a file that cannot be opened gives a warning and the default character
// set, while a grammar the reader refuses gives null.
tokenizer_o* grammar_tokenizer(const char* path) {
  file_own f(fopen(path, "r"));
  if (!f) {
    raise_located(MV_WARNING, kSource, 198, "get_specified_tokenizer_o", "I can't open %s.\n",
                  path);
    return default_tokenizer();
  }
  gram_tokenizer* g = read_text_gram_tokenizer(f.get());
  if (g == nullptr) return nullptr;
  tokenizer_o* t = wrap_gram_tokenizer(g);
  // Until the wrap succeeds the grammar belongs to this function, so it is freed on failure.
  if (t == nullptr) free_gram_tokenizer(g, 0);
  return t;
}

tokenizer_o* language_tokenizer(const char* value) {
  int32_t id = language_id_of_name(value);
  if (id != kRussian) return nullptr;
  const tokenizer_kind_entry* e = find_tokenizer_kind(LANG_TOKENIZER_KIND);
  // The language tokenizer is a built-in kind with a constructor by language.
  return e != nullptr && e->new_for_language != nullptr ? e->new_for_language(id) : nullptr;
}

}  // namespace

tokenizer_o* load_tokenizer_o(const char* path) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, type = 0;
  // This word is read only to step over it; its value is never compared.
  sr_read_u32(&r, &first);
  sr_read_u32(&r, &type);
  if (r.failed || type != TOKENIZER_O_FILE_TYPE) {
    P_THROWF(MV_ERROR, "%s: unrecognized file type (%u)\n", path, type);
    return nullptr;
  }
  // The stream now stands at the kind code, the third word of the file.
  return read_tokenizer_o(f.get());
}

tokenizer_o* read_kind_tokenizer_o(FILE* stream, uint32_t kind) {
  const tokenizer_kind_entry* e = find_tokenizer_kind(kind);
  if (e == nullptr) {  // every kind the engine names is built in
    raise_located(MV_ERROR, kSource, 62, "read_tokenizer_o", "Unknown tokenizer type.\n");
    return nullptr;
  }
  tokenizer_o* t = e->new_empty(nullptr);
  if (t == nullptr) return nullptr;
  // The guard frees the empty object when the kind's read slot fails; release() hands it to the
  // caller on success.
  owner_ptr<tokenizer_o, free_tokenizer_o> guard(t);
  if (!t->read(t, stream)) return nullptr;
  return guard.release();
}

tokenizer_o* read_tokenizer_o(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t kind = 0;
  // The test for built-in kinds comes before the registry lookup, so a kind that is registered but
  // not built in is refused here, although read_kind_tokenizer_o accepts it.
  if (!sr_read_u32(&r, &kind) || !is_builtin_tokenizer_kind(kind)) {
    raise_located(MV_ERROR, kSource, 62, "read_tokenizer_o", "Unknown tokenizer type.\n");
    return nullptr;
  }
  return read_kind_tokenizer_o(stream, kind);
}

tokenizer_o* get_specified_tokenizer_o(const lingp_info* info) {
  return get_specified_tokenizer_o_of_string(info != nullptr ? get_tkize_type_lingp_info(info)
                                                             : nullptr);
}

tokenizer_o* get_specified_tokenizer_o_of_string(const char* spec) {
  if (spec == nullptr || std::strcmp(spec, "DEFAULT") == 0) return default_tokenizer();
  // Longer keywords before the shorter ones they begin with.
  static constexpr const char* keywords[] = {"CHARSETFILE", "CHARSET_UTF8_FILE", "CHARSET",
                                             "SEPSET",      "FCHARSET",          "GRAM",
                                             "BINARY",      "LANGUAGE"};
  for (const char* k : keywords) {
    // The keyword is matched as a prefix. "CHARSET=[a-z]" matches with n = 7 and gives the value
    // "[a-z]". Were CHARSET tried before CHARSETFILE, "CHARSETFILE=x" would match it too and give
    // the value "ILE=x". A spec that ends with its keyword gets an empty value, not a pointer past
    // the NUL.
    size_t n = std::strlen(k);
    if (std::strncmp(spec, k, n) != 0) continue;
    // One separator character (any) follows the keyword.
    const char* value = spec[n] != '\0' ? spec + n + 1 : spec + n;
    // k is a copy of an array element, so comparing pointers tells which entry matched. The
    // indexes follow the order of the keywords array: moving or inserting an entry means
    // renumbering these tests. The last entry, LANGUAGE, has no test and is what remains.
    if (k == keywords[0]) return wrap_charset(init_from_file_fcharset_tkize(value));
    if (k == keywords[1]) return wrap_charset(init_from_file_charset_utf8_tkize(value));
    if (k == keywords[2]) return new_from_charset_tokenizer_o(value);
    if (k == keywords[3]) return separator_set(value);
    if (k == keywords[4]) return wrap_charset(init_from_fcharset_tkize(value));
    if (k == keywords[5]) return grammar_tokenizer(value);
    if (k == keywords[6]) return load_tokenizer_o(value);
    return language_tokenizer(value);
  }
  return default_tokenizer();
}

tokenizer_o* new_from_charset_tokenizer_o(const char* description) {
  return wrap_charset(new_charset_table(description));
}

tokenizer_o* offset_pointers_tokenizer_o_with_plmr(const void* image, const image_reloc* r,
                                                   plmr* pool) {
  // An object record that does not fit the bytes is a cut image.
  if (!image_check(r, image, sizeof(tokenizer_o), 8)) {
    image_refuse();
    return nullptr;
  }
  uint32_t kind = 0;
  // Only the kind is taken from the image here, and the bounds check above must come first because
  // it covers these four bytes. The rest of the record is left to the relocate function of the
  // kind.
  std::memcpy(&kind, static_cast<const char*>(image) + offsetof(tokenizer_o, kind), 4);
  const tokenizer_kind_entry* e = find_tokenizer_kind(kind);
  if (e == nullptr || e->relocate == nullptr) {
    P_THROWF(MV_ERROR, "Unrecognized tokenizer type -- cannot offset pointers");
    return nullptr;
  }
  return e->relocate(image, r, pool);
}

tokenizer_o* offset_pointers_tokenizer_o(const void* image, const image_reloc* r) {
  return offset_pointers_tokenizer_o_with_plmr(image, r, nullptr);
}
