// The session, its data-set handles and the numbered services.
#include "session.h"

#include <dlfcn.h>
#include <locale.h>
#include <wctype.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "hqbplus.h"
#include "hqeaa.h"
#include "module_loader.h"
#include "named_pools.h"
#include "statements.h"
#include "text_util.h"
#include "transcode.h"

namespace qel {
namespace {

// The session that the plain functions below work on. Modules call the services through a table of
// function pointers and pass no session, so each service that needs the log, the store, the
// options or the open step finds them through this pointer. The session constructor sets it and
// the destructor puts the earlier value back.
session* g_current = nullptr;

// Needs a live session: the pointer is dereferenced unchecked. ST() below does check it, and gives
// null when there is no session or no open step.
session& S() { return *g_current; }
step* ST() { return g_current ? g_current->current_step() : nullptr; }
// The cast takes the address of the handle as the address of the open_dataset around it, so the
// handle has to stay the first member of that type.
open_dataset* DS(ds_handle* h) { return reinterpret_cast<open_dataset*>(h); }

// A handle is only used when it belongs to the current step.
bool live(ds_handle* h) {
  // The services check this before they touch a handle. DS() is a bare cast, so a null handle, or
  // one that is not of the open step, has to be turned away here first.
  step* st = ST();
  return st && h && st->dataset_of(h);
}

// ================================================================ services
// Extension 0
uint32_t s0_76_bind(uint64_t (*factory)(), uint64_t* result, void*, void*) {
  // A result of 0 from the factory, like a missing factory, counts as failure. A factory that has
  // nothing to hand out must therefore still return some non-zero value, as s31_121_factory and
  // s31_236_factory do.
  if (!result) return kRcBadArgument;
  *result = factory ? factory() : 0;
  return *result ? kRcOk : kRcFailure;
}

// File references are kept for the whole process, not per session or step: a name stays assigned
// until it is freed or assigned again. Keys are upper case without the trailing blanks, so each
// lookup has to bring its name into the same form.
struct fileref_store {
  std::map<std::string, std::string> refs;  // 8-char name -> path
  int counter = 0;
};
fileref_store& filerefs() {
  static fileref_store f;
  return f;
}

// Shared by the two services that assign a reference. `name8` is read as exactly 8 bytes padded
// with blanks, with no terminating zero expected; `path` is taken by its length. An existing
// reference of the same name gets the new path.
uint32_t assign_fileref(char* ref_out, const char* name8, const char* path, uint32_t len) {
  std::string name =
      name8 ? std::string(trim_right_blanks(std::string_view(name8, 8))) : std::string();
  // A blank or null name asks for a generated one: #LN1, #LN2 and so on. The name has to fit 8
  // characters, so #LN99999 is the last that passes the size check below.
  if (name.empty()) name = "#LN" + std::to_string(++filerefs().counter);
  if (name.size() > 8 || !path) return kRcBadArgument;
  filerefs().refs[upper(name)] = std::string(path, len);
  if (ref_out) {
    // The name goes back in the form in which the other services read it: 8 bytes, blank-padded,
    // without a terminator. A caller that passed a blank name learns the generated one here.
    memset(ref_out, ' ', 8);
    memcpy(ref_out, upper(name).data(), name.size());
  }
  return kRcOk;
}

}  // namespace

bool fileref_path(std::string_view name8, std::string& path) {
  // A view shorter than 8 characters is accepted too, since substr cuts at the end of the text.
  // `path` is left as it was when the reference is unknown.
  auto it = filerefs().refs.find(upper(trim_right_blanks(name8.substr(0, 8))));
  if (it == filerefs().refs.end()) return false;
  path = it->second;
  return true;
}

namespace {

uint32_t s0_224_assign(const char* name8, void*, const char*, const char* path, uint32_t len,
                       uint32_t) {
  return assign_fileref(nullptr, name8, path, len);
}

uint32_t s0_316_env(const char* name, uint32_t name_len, char* buf, uint32_t size, uint32_t* len) {
  std::string value;
  if (!name || !S().get_env(std::string(name, name_len), value)) return kRcFailure;
  // The full length is reported even when the buffer is too small, so a caller can see that the
  // value was cut, or pass no buffer to ask for the length. A value of 12 bytes with size 8 copies
  // 8 bytes and reports 12. No terminating zero is added.
  if (len) *len = static_cast<uint32_t>(value.size());
  if (buf && size) {
    uint32_t n =
        static_cast<uint32_t>(value.size()) < size ? static_cast<uint32_t>(value.size()) : size;
    memcpy(buf, value.data(), n);
  }
  return kRcOk;
}

// The host runs in the C locale, where case maps only A-Z and a-z: the
// mapping is written out (a library call per byte costs the counting loop of
// a step that lower-cases every term).
// Letters beyond ASCII are lower-cased by the session encoding: in UTF-8 each
// character whose lower case has as many bytes (the text keeps its length),
// in ISO 8859-1 and Windows-1252 the capitals of their upper half.
void lower_beyond_ascii(char* text, uint32_t len, uint32_t i) {
  // Works from byte `i` to the end; the bytes before it were already handled by s0_330_lower. The
  // text is changed in place and keeps its length in each branch.
  const int32_t enc = S().session_encoding();
  auto* u = reinterpret_cast<unsigned char*>(text);
  if (enc == kEncLatin1 || enc == kEncWindows1252) {
    for (; i < len; ++i) {
      const unsigned char c = u[i];
      // ASCII letters are handled here as well, because the caller's loop stops for good at the
      // first byte beyond ASCII. 0xD7 is left out of the range below because it is the
      // multiplication sign, and 0xDF because it is the small sharp s.
      if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') u[i] = static_cast<unsigned char>(c + 32);
      } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        u[i] = static_cast<unsigned char>(c + 0x20);
      } else if (enc == kEncWindows1252 && (c == 0x8A || c == 0x8C || c == 0x8E)) {
        u[i] = static_cast<unsigned char>(c + 0x10);  // Š Œ Ž
      } else if (enc == kEncWindows1252 && c == 0x9F) {
        u[i] = 0xFF;  // Ÿ
      }
    }
    return;
  }
  // In the remaining encodings the case of a byte beyond ASCII is not known here, so those bytes
  // pass unchanged and A-Z alone is mapped.
  if (enc != kEncUtf8) {
    for (; i < len; ++i)
      if (u[i] >= 'A' && u[i] <= 'Z') u[i] = static_cast<unsigned char>(u[i] + 32);
    return;
  }
  // Created once and kept for the life of the process. The host's own C locale has no case mapping
  // for these characters. If the locale cannot be created, the loop still lowers A-Z and steps
  // over the other bytes.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  while (i < len) {
    const unsigned char c = u[i];
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') u[i] = static_cast<unsigned char>(c + 32);
      ++i;
      continue;
    }
    // The length of the sequence by its lead byte. A continuation byte or 0xC0/0xC1 cannot start a
    // character and gives 1, which makes `whole` false, so the byte is skipped unchanged.
    const uint32_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    bool whole = n > 1 && i + n <= len;
    // Takes the payload bits of the lead byte; the loop adds 6 bits for each continuation byte.
    // For C3 84: 0xC3 & 0x1F is 3, and (3 << 6) | 0x04 is 0xC4, the capital A with diaeresis.
    uint32_t cp = c & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    for (uint32_t k = 1; whole && k < n; ++k) {
      whole = (u[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (u[i + k] & 0x3Fu);
    }
    // A sequence that is cut off or malformed is stepped over by one byte, not by `n`, so that a
    // valid character starting right after the bad byte is still found.
    if (!whole || !utf8) {
      ++i;
      continue;
    }
    const auto low = static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    // `m` is the number of UTF-8 bytes the lower case needs. The Kelvin sign U+212A takes 3 bytes
    // and its lower case k takes 1, so it stays as it is: writing it would change the length,
    // which the caller is not told about.
    const uint32_t m = low < 0x80 ? 1 : low < 0x800 ? 2 : low < 0x10000 ? 3 : 4;
    if (low != cp && m == n) {
      // Writes the continuation bytes from the last to the second, then the lead byte. For 0xE4
      // with n = 2 the second byte is 0x80 | 0x24 = 0xA4 and the lead byte 0xC0 | 3 = 0xC3, so C3
      // 84 becomes C3 A4.
      for (uint32_t k = n - 1; k > 0; --k) {
        u[i + k] = static_cast<unsigned char>(0x80 | ((low >> (6 * (n - 1 - k))) & 0x3F));
      }
      u[i] = static_cast<unsigned char>((n == 2   ? 0xC0
                                         : n == 3 ? 0xE0
                                                  : 0xF0) |
                                        (low >> (6 * (n - 1))));
    }
    i += n;
  }
}

// Pure ASCII text never leaves this loop. The first byte of 0x80 or more passes the rest of the
// text, from that byte on, to lower_beyond_ascii, which looks up the encoding once for the
// remainder.
void s0_330_lower(char* text, uint32_t len) {
  for (uint32_t i = 0; text && i < len; ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      text[i] = static_cast<char>(c + ('a' - 'A'));
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      lower_beyond_ascii(text, len, i);
      return;
    }
  }
}
void s0_331_upper(char* text, uint32_t len) {
  for (uint32_t i = 0; text && i < len; ++i)
    text[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
}

// Numeric index keys: the 8 bytes of the double.
void s0_281_key(double v, uint8_t* field, uint32_t n) {
  // The key holds the bytes of the double in the machine's own order, which s205_4_select copies
  // back into a double. It is not a form that sorts correctly byte by byte. A field shorter than 8
  // bytes is left untouched.
  if (field && n >= 8) memcpy(field, &v, 8);
}
void s0_283_finish(uint8_t*, uint32_t) {}

// Extension 1
uint64_t s1_2_hook() { return 1; }
// Tells equal from different only: the result is 0 or 1 and carries no order, so it cannot serve
// for sorting. Zero bytes compare equal even when a pointer is null.
int32_t s1_44_compare(const void* a, const void* b, uint64_t n) {
  if (n == 0) return 0;
  if (!a || !b) return 1;
  return memcmp(a, b, n) != 0;
}
// The engine's trace text from a module (the progress of an index build,
// diagnostics): not what a user of a step needs, so it reaches the log only
// with OPTIONS DEBUG=, a whole line at a time; it never goes to standard
// error.
int s1_46_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string t = vformat_text(format, ap);
  va_end(ap);
  std::string debug;
  // With DEBUG unset or empty the text is dropped, yet its length is still returned, so a module
  // sees the same result as from a print that worked.
  if (!S().get_option("DEBUG", debug) || debug.empty()) return static_cast<int>(t.size());
  static std::string pending;  // a line not yet ended
  // One buffer serves all modules. A call may bring part of a line or several lines: "a\nb" logs
  // "a" and keeps "b" until a later call brings the line end.
  pending += t;
  for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
    S().log.plain(pending.substr(0, nl));
    pending.erase(0, nl + 1);
  }
  // Keeps the buffer from growing without end when a module never writes a line end. The text so
  // far then goes out as a line of its own.
  if (pending.size() > 4096) {
    S().log.plain(pending);
    pending.clear();
  }
  return static_cast<int>(t.size());
}
// Returns the number of characters stored, not the number the full text would need, which is what
// vsnprintf reports. With size 8 and a text of 12 the result is 7, so a caller may advance its
// pointer by it and stay inside the buffer.
int s1_48_vsprintf(char* buf, size_t size, const char* format, va_list ap) {
  if (!buf || size == 0) return 0;
  int n = vsnprintf(buf, size, format, ap);
  if (n < 0) {
    buf[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n;
}
int s1_47_sprintf(char* buf, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = s1_48_vsprintf(buf, size, format, ap);
  va_end(ap);
  return n;
}

// Extension 21
uint32_t s21_7_encoding_name(int32_t id, uint32_t, char* field, uint32_t* len) {
  // `*len` works both ways: on entry it is the size of `field`, on return the length of the name
  // in it. The whole field is filled with blanks first, and no terminating zero is written.
  const char* n = encoding_name(id);
  if (!n || !field || !len) return kRcFailure;
  uint32_t cap = *len;
  uint32_t l = static_cast<uint32_t>(strlen(n));
  if (l > cap) l = cap;
  memset(field, ' ', cap);
  memcpy(field, n, l);
  *len = l;
  return kRcOk;
}

// Extension 30
uint32_t s30_3_prepare(ds_handle* h, uint32_t, uint64_t, uint64_t) {
  if (!live(h)) return kRcBadArgument;
  open_dataset* d = DS(h);
  if (d->mode != kModeInput) return kRcBadArgument;
  std::string err;
  // Opens a new reader even if one exists, so calling this again starts the data set from its
  // first row. No row is loaded yet: the value services return kRcNoMoreRows until a read
  // succeeds.
  d->reader = S().store.open_read(d->name, &err);
  d->at_row = false;
  d->rows_seen = 0;
  h->obs = 0;
  return d->reader ? kRcOk : kRcFailure;
}

void s30_4_end(uint32_t code, uint64_t) {
  // Records the code and marks the step as ended, then returns to the module like any other call.
  // Nothing is closed here; that is left to end_host_step.
  if (step* st = ST()) {
    st->rc = code;
    st->ended = true;
  }
}

uint32_t s30_41_option(const char* name, const char** text, uint32_t* len) {
  // Holds the text that the caller gets a pointer to. The pointer is good until the next
  // successful lookup on the same thread, so a module that needs two options at once has to copy
  // the first.
  static thread_local std::string value;
  if (text) *text = nullptr;
  if (len) *len = 0;
  if (!name || !S().get_option(name, value)) return kRcFailure;
  if (text) *text = value.data();
  if (len) *len = static_cast<uint32_t>(value.size());
  return kRcOk;
}

void s30_70_message(uint32_t catalog, uint32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  S().log.vissue(catalog, number, ap);
  va_end(ap);
}

// Returns the length without the terminating zero, which is always written when there is a buffer.
// With size 10 and a text of 12 characters, 9 are copied and 9 is returned. s30_104_code_text
// follows the same rule.
uint32_t s30_74_format(char* buf, uint32_t size, uint32_t catalog, uint32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  std::string t = S().log.vformat(catalog, number, ap);
  va_end(ap);
  if (!buf || size == 0) return 0;
  uint32_t n =
      static_cast<uint32_t>(t.size()) < size - 1 ? static_cast<uint32_t>(t.size()) : size - 1;
  memcpy(buf, t.data(), n);
  buf[n] = 0;
  return n;
}

void s30_89_logline(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string t = vformat_text(format, ap);
  va_end(ap);
  // A line that a module writes as an ERROR or WARNING is one: counted, and
  // naming the statement like the host's own.
  if (t.rfind("ERROR: ", 0) == 0)
    S().log.error(t.substr(7));
  else if (t.rfind("WARNING: ", 0) == 0)
    S().log.warning(t.substr(9));
  else
    S().log.plain(t);
}

uint32_t s30_104_code_text(void*, char* buf, uint32_t code, uint32_t size, uint64_t, uint64_t) {
  std::string t = code_text(code);
  if (!buf || size == 0) return 0;
  uint32_t n =
      static_cast<uint32_t>(t.size()) < size - 1 ? static_cast<uint32_t>(t.size()) : size - 1;
  memcpy(buf, t.data(), n);
  buf[n] = 0;
  return n;
}

uint32_t s30_108_flag(int64_t, int64_t) { return kRcOk; }
// The three value services hand out the addresses of three different fields inside the step
// object. The addresses are good as long as that step object exists, and a module must not keep
// them for the next step.
void* s30_116_value(uint64_t) { return ST() ? &ST()->dummy_values[0] : nullptr; }
void* s30_117_value(uint64_t) { return ST() ? &ST()->dummy_values[1] : nullptr; }
void* s30_119_value(uint64_t) { return ST() ? &ST()->dummy_values[2] : nullptr; }
uint32_t s30_118_bind(void*, uint64_t* bound) {
  if (bound) *bound = 1;
  return kRcOk;
}
void s30_130_report(uint64_t, uint32_t code) {
  // Codes with the top bit set are failures and get an error line. Others, such as 1012, pass
  // without one.
  if (code & 0x80000000u) S().log.error(code_text(code));
}
uint32_t s30_132_init(void*) { return kRcOk; }

uint32_t s30_197_fileref(char* ref_out, void*, const char* name8, const char* text, uint32_t len,
                         uint32_t) {
  // Unlike s0_224_assign this returns the name through `ref_out`, so it is the service to use with
  // a blank name: the caller could not otherwise learn the generated one.
  return assign_fileref(ref_out, name8, text, len);
}
uint32_t s30_198_free_fileref(const char* ref, void*) {
  if (!ref) return kRcBadArgument;
  // Freeing a reference that does not exist also succeeds. Erasing the entry ends the life of a
  // path pointer that s30_204_path gave out for it.
  filerefs().refs.erase(upper(trim_right_blanks(std::string_view(ref, 8))));
  return kRcOk;
}
uint32_t s30_200_test_fileref(const char* ref, void*) {
  if (!ref) return 0;
  return filerefs().refs.count(upper(trim_right_blanks(std::string_view(ref, 8)))) ? 1 : 0;
}
struct path_pair {
  const char* path;
  uint32_t length;
};
uint32_t s30_204_path(uint64_t, const char* ref, void*, uint32_t, uint64_t, path_pair* out) {
  if (!ref || !out) return kRcBadArgument;
  auto it = filerefs().refs.find(upper(trim_right_blanks(std::string_view(ref, 8))));
  if (it == filerefs().refs.end()) return kRcNoFile;
  // The pointer leads into the stored string, not to a copy. It is good until this reference is
  // assigned again or freed; other entries can come and go, because a std::map does not move its
  // elements.
  out->path = it->second.c_str();
  out->length = static_cast<uint32_t>(it->second.size());
  return kRcOk;
}

// Stores `text` as the catalog entry named "LIB.CATALOG.ENTRY.TYPE" (the
// scoring code of a CODE statement with CATALOG=). 0, or kRcFailure after
// an error line when the name is not valid or the entry cannot be written.
uint32_t s30_272_store_entry(const char* name, uint32_t name_len, const char* text,
                             uint32_t text_len) {
  if (!name || (!text && text_len)) return kRcBadArgument;
  entry_name n;
  std::string_view nv(name, name_len);
  // The name is checked before the store is touched, so a malformed name leaves no trace but the
  // error line. An empty text with a null pointer is accepted and stores an empty entry.
  if (!parse_entry_name(nv, n)) {
    S().log.error("The catalog entry name " + std::string(nv) + " is not valid.");
    return kRcFailure;
  }
  std::string err;
  if (!S().store.put_entry(n, std::string_view(text ? text : "", text_len), &err)) {
    S().log.error(err);
    return kRcFailure;
  }
  return kRcOk;
}

// Extension 31
uint64_t s31_121_factory() { return 0x121; }
uint64_t s31_236_factory() { return 0x236; }
void* s31_137_option_object() {
  // One zero-filled object for the whole process. Each caller gets the same address, so what one
  // module writes there the next one sees.
  static uint64_t object[4];
  return object;
}
// A slot counts as a list only when the statement was given and its marker byte holds
// kItemListMark. `word8` is then the number of items and `word16` the address of the item array;
// without the marker these words may mean something else, so the answer is 0.
uint32_t s31_242_count(const statement_slot* list) {
  if (!list || !list->given || list->pad[5] != kItemListMark) return 0;
  return static_cast<uint32_t>(list->word8);
}
uint32_t s31_243_item(const statement_slot* list, uint32_t i, const char** text, uint32_t* len) {
  // Items are numbered from 1: with three items, 1 to 3 are valid and item 1 is items[0]. The
  // marker is tested before `word16` is used as an address.
  if (!list || !list->given || list->pad[5] != kItemListMark || i == 0 || i > list->word8 ||
      !list->word16)
    return kRcBadArgument;
  const statement_item* items = reinterpret_cast<const statement_item*>(list->word16);
  if (text) *text = items[i - 1].text;
  if (len) *len = items[i - 1].length;
  return kRcOk;
}
uint32_t s31_249_parse(grammar_block* block, proc_step_state* state, uint32_t mode, void*, uint64_t,
                       uint64_t) {
  // The statements are parsed into the step that is open now, so a module can call this only
  // between begin_host_step and end_host_step.
  step* st = ST();
  if (!st || !block || !state) return kRcBadArgument;
  return parse_step_statements(S(), *st, block, state, mode);
}
void* s31_277_symbols(void*) {
  static uint64_t table[2] = {0x4D414352, 0};
  return table;
}

// Extension 39
uint32_t s39_39_complete(read_request*, uint32_t code, uint32_t) { return code; }
uint32_t s39_42_varinfo(ds_handle* h, int32_t var, var_info* info) {
  if (!live(h) || !info) return kRcBadArgument;
  open_dataset* d = DS(h);
  // An output under construction is described by its layout, so a module can ask about columns it
  // has added before the layout is finished. An output without columns falls back to `vars`.
  const auto& vars = d->mode == kModeOutput && !d->layout.empty() ? d->layout : d->vars;
  if (var < 1 || static_cast<size_t>(var) > vars.size()) return kRcNoVariable;
  const variable& v = vars[var - 1];
  // Clearing the record first also ends the name with a zero: at most sizeof name - 1 bytes are
  // copied over it, and a longer name is cut.
  memset(info, 0, sizeof *info);
  info->type = static_cast<uint32_t>(v.type);
  info->number = var;
  std::string n(trim_right_blanks(v.name));
  memcpy(info->name, n.data(), n.size() < sizeof info->name - 1 ? n.size() : sizeof info->name - 1);
  info->width = v.type == 1 ? 8 : v.width;
  // The 16-bit field is capped and does not wrap: a width of 70000 gives 65535 here, while `width`
  // holds the full value.
  info->alt_width = static_cast<uint16_t>(info->width > 0xFFFF ? 0xFFFF : info->width);
  // The result on success is the variable's type, not kRcOk, so callers have to compare it with
  // the types.
  return static_cast<uint32_t>(v.type);
}

// Extension 40
uint32_t s40_31_set_macro(void*, const char* name, uint32_t name_len, const char* text,
                          uint32_t len, uint32_t, uint64_t) {
  // This service answers 1 for stored and 0 for refused, unlike its neighbours that return kRc
  // codes. An empty value may come as a null text with length 0.
  if (!name || name_len == 0 || (!text && len)) return 0;
  S().set_macro(std::string(name, name_len), std::string(text ? text : "", len));
  return 1;
}

// Extension 203: data sets
// The current row of a reader as the data set's variables (through the
// view of its data-set options).
void load_row(open_dataset* d, const table_reader& rd) {
  // Fills the current-row buffers that the value services read. Sequential reads and index
  // selections both come through here, so the data set has a single current row and the latest
  // read of either kind decides it.
  d->at_row = true;
  d->rowid = rd.rowid();
  // An empty `source` means that no data-set options apply and the variables are the table's
  // columns. Otherwise column(i) gives the table column behind variable i.
  size_t n = d->source.empty() ? rd.vars().size() : d->source.size();
  d->row_texts.resize(n);
  d->row_numbers.resize(n);
  // For each variable just the buffer of its own type is filled; the entry in the other one may be
  // left over from an earlier row. Readers must look at the type first, as s203_21_num and
  // s203_23_char_length do.
  for (size_t i = 0; i < n; ++i) {
    size_t c = d->column(i);
    if (rd.vars()[c].type == 1)
      d->row_numbers[i] = rd.number(c);
    else
      rd.value_into(c, d->row_texts[i]);
  }
}

uint32_t ds_read(read_request* r) {
  if (!r || !live(r->handle)) return kRcBadArgument;
  ds_handle* h = r->handle;
  open_dataset* d = DS(h);
  // The reader is opened by the first read, so a data set that is opened but never read costs no
  // query. s30_3_prepare may have opened it already.
  if (!d->reader) {
    std::string err;
    d->reader = S().store.open_read(d->name, &err);
    if (!d->reader) {
      h->failed = 1;
      return h->last_rc = kRcFailure;
    }
  }
  bool more = true;
  // `rows_seen` counts rows of the table, skipped ones included, so OBS= names the last row and
  // not a number of rows. With FIRSTOBS=2 OBS=9 the first call steps over row 1 and delivers row
  // 2, and the rows 2 to 9 come out, eight in all. An `obs_limit` of 0 means no limit.
  do {
    more = d->obs_limit == 0 || d->rows_seen < d->obs_limit;
    if (more) more = d->reader->next();
    if (more) ++d->rows_seen;
  } while (more && d->rows_seen < d->first_obs);
  if (!more) {
    d->at_row = false;
    // next() gives false both at the end and on a failure; the error text of the reader tells them
    // apart. This has to be asked before the reader is released below.
    if (!d->reader->error().empty()) {
      h->failed = 1;
      S().log.error(d->reader->error());
      return h->last_rc = kRcFailure;
    }
    // A read stopped by OBS= leaves its statement active, and SQLite then
    // refuses to drop or replace any table of the session: let it go (a
    // later read finds the limit reached before it steps).
    d->reader.reset();
    return h->last_rc = kRcEndOfData;
  }
  load_row(d, *d->reader);
  if (r->option & 0x40) ++h->obs;
  return h->last_rc = kRcOk;
}

// Sends the values gathered by s203_24_set as one row. The writer exists only after s203_70_finish
// has created the table, so a write before that is refused.
uint32_t s203_10_write(ds_handle* h) {
  if (!live(h)) return kRcBadArgument;
  open_dataset* d = DS(h);
  if (!d->writer) return kRcBadArgument;
  for (size_t i = 0; i < d->layout.size(); ++i) {
    if (d->layout[i].type == 1)
      d->writer->set_number(i, d->out_numbers[i]);
    else
      d->writer->set_text(i, d->out_texts[i]);
  }
  std::string err;
  if (!d->writer->write_row(&err)) {
    S().log.error(err);
    return kRcFailure;
  }
  // Each row starts from missing numbers and empty texts, so a column that the module does not set
  // for the next row does not repeat this row's value. After a failed write the values are kept.
  for (size_t i = 0; i < d->layout.size(); ++i) {
    d->out_numbers[i] = missing_value();
    d->out_texts[i].clear();
  }
  return kRcOk;
}

uint32_t s203_11_close(ds_handle* h, uint32_t) {
  if (!live(h)) return kRcBadArgument;
  open_dataset* d = DS(h);
  // The rows the writer still keeps go out now, so that a failed write is
  // reported where the data set is closed.
  std::string err;
  const bool written = !d->writer || d->writer->flush(&err);
  // The data set is closed whether or not the flush worked, since a failed write must not leave
  // its statement open. The outcome was saved first because closing destroys the writer.
  S().close_dataset(d);
  if (!written) {
    S().log.error(err);
    return kRcFailure;
  }
  return kRcOk;
}

// A descriptor holds no memory of its own (s203_59_descriptor fills the caller's record), so there
// is nothing to free and the handle stays usable.
uint32_t s203_16_free(ds_handle* h) { return live(h) ? kRcOk : kRcBadArgument; }

// The value by its length: at most `len` bytes of it into `dest`, without
// the blanks that pad it to the variable's width, and its length in
// `*length` (a module that trims the padding anyway is spared copying it).
uint32_t s203_23_char_length(ds_handle* h, int32_t var, uint32_t len, char* dest,
                             uint32_t* length) {
  if (!live(h) || !dest || !length) return kRcBadArgument;
  open_dataset* d = DS(h);
  // After the end of the data, or before the first read, the buffers may still hold an older row;
  // `at_row` stops it from being handed out.
  if (!d->at_row) return kRcNoMoreRows;
  if (var < 1 || static_cast<size_t>(var) > d->vars.size()) return kRcNoVariable;
  if (d->vars[var - 1].type != 2) return kRcBadArgument;
  const std::string& t = d->row_texts[var - 1];
  // A value longer than `len` is cut at that many bytes, without regard to characters of several
  // bytes. No terminating zero is written.
  size_t n = t.size() < len ? t.size() : len;
  memcpy(dest, t.data(), n);
  *length = static_cast<uint32_t>(n);
  return kRcOk;
}

// The value padded with blanks to `len` bytes (cut to them when longer).
uint32_t s203_20_char(ds_handle* h, int32_t var, uint32_t len, char* dest) {
  uint32_t n = 0;
  const uint32_t rc = s203_23_char_length(h, var, len, dest, &n);
  // The padding starts where the copied value ends: "abc" with len 8 gets 5 blanks. On an error
  // `dest` is left alone.
  if (rc == kRcOk && n < len) memset(dest + n, ' ', len - n);
  return rc;
}

// Follows the rules of the character service: a current row is needed, variables are numbered from
// 1, and a variable of the other type is refused, not converted.
uint32_t s203_21_num(ds_handle* h, int32_t var, double* dest) {
  if (!live(h) || !dest) return kRcBadArgument;
  open_dataset* d = DS(h);
  if (!d->at_row) return kRcNoMoreRows;
  if (var < 1 || static_cast<size_t>(var) > d->vars.size()) return kRcNoVariable;
  if (d->vars[var - 1].type != 1) return kRcBadArgument;
  *dest = d->row_numbers[var - 1];
  return kRcOk;
}

uint32_t s203_24_set(ds_handle* h, uint32_t col, const void* value, uint32_t len) {
  if (!live(h)) return kRcBadArgument;
  open_dataset* d = DS(h);
  // For an output the columns are those of the layout; for a data set opened for input they are
  // its variables, whose new values s205_18_update writes back.
  const auto& vars = d->mode == kModeOutput ? d->layout : d->vars;
  if (col < 1 || col > vars.size()) return kRcNoVariable;
  // An output has its buffers sized by s203_70_finish. For an input data set they are made here,
  // on the first value set.
  if (d->out_texts.size() < vars.size()) {
    d->out_texts.resize(vars.size());
    d->out_numbers.resize(vars.size(), missing_value());
  }
  if (vars[col - 1].type == 1) {
    // A null value stores missing, and for a text column an empty text. A number is read as 8
    // bytes whatever `len` says, by memcpy because the module's address need not be aligned.
    double v = missing_value();
    if (value) memcpy(&v, value, 8);
    d->out_numbers[col - 1] = v;
  } else {
    d->out_texts[col - 1].assign(value ? static_cast<const char*>(value) : "", value ? len : 0);
  }
  return kRcOk;
}

uint32_t s203_45_mode(ds_handle* h, uint32_t) { return live(h) ? kRcOk : kRcBadArgument; }

uint32_t s203_50_attr(ds_handle* h, uint32_t code, void* value) {
  if (!live(h) || !value) return kRcBadArgument;
  open_dataset* d = DS(h);
  switch (code) {
    case 3: {
      // Counts the rows of the stored data set by its name, as a 64-bit number. FIRSTOBS= and OBS=
      // of this handle have no influence on it.
      int64_t c = S().store.count(d->name);
      memcpy(value, &c, 8);
      return kRcOk;
    }
    case 11: {
      char* out = static_cast<char*>(value);
      memset(out, ' ', 8);
      memcpy(out, d->name.library.data(), d->name.library.size() > 8 ? 8 : d->name.library.size());
      return kRcOk;
    }
    case 12: {
      // The answer is a 2-byte length followed by the name without a terminator: "OUT" takes 5
      // bytes. The size of the buffer is not passed, so the caller has to provide room for the
      // longest name.
      uint16_t n = static_cast<uint16_t>(d->name.member.size());
      memcpy(value, &n, 2);
      memcpy(static_cast<char*>(value) + 2, d->name.member.data(), n);
      return kRcOk;
    }
    case 20: {
      int32_t v = d->mode;
      memcpy(value, &v, 4);
      return kRcOk;
    }
    case 95: {
      // The number of variables as the module sees them: columns left out by KEEP= or DROP= are
      // not counted.
      int32_t v = static_cast<int32_t>(d->mode == kModeOutput ? d->layout.size() : d->vars.size());
      memcpy(value, &v, 4);
      return kRcOk;
    }
    default:
      return kRcUnsupported;
  }
}

uint32_t s203_59_descriptor(ds_handle* h, ds_descriptor* out) {
  if (!live(h) || !out) return kRcBadArgument;
  // The record is cleared, `request` included, so a module that goes on to s205_18_update has to
  // set the request after this call.
  memset(out, 0, sizeof *out);
  out->handle = h;
  return kRcOk;
}

uint32_t s203_60_find(ds_handle* h, const char* name, uint32_t len, int32_t* number) {
  if (!live(h) || !name || !number) return kRcBadArgument;
  open_dataset* d = DS(h);
  // The number returned is the position counted from 1 in the same list that s203_24_set uses, so
  // it can be passed on directly. A name that is not found gives 0 as well as kRcNoVariable.
  const auto& vars = d->mode == kModeOutput ? d->layout : d->vars;
  for (size_t i = 0; i < vars.size(); ++i)
    if (same_name(vars[i].name, std::string_view(name, len))) {
      *number = static_cast<int32_t>(i + 1);
      return kRcOk;
    }
  *number = 0;
  return kRcNoVariable;
}

void s203_66_reset(column_desc* c) {
  if (c) memset(c, 0, sizeof *c);
}

// Columns can be added between s203_71_begin and s203_70_finish. The order of the calls gives the
// column numbers: the first one added is column 1.
uint32_t s203_69_add(ds_handle* layout, const column_desc* c, uint32_t) {
  if (!live(layout) || !c || !c->name) return kRcBadArgument;
  open_dataset* d = DS(layout);
  if (!d->layout_open) return kRcBadArgument;
  variable v;
  v.name.assign(c->name, c->name_length);
  // Type 1 is numeric and each other value is taken as character. A number is 8 bytes wide
  // whatever length was given, while a character column needs a length above 0.
  v.type = c->type == 1 ? 1 : 2;
  v.width = v.type == 1 ? 8 : c->length;
  if (!valid_variable_name(v.name) || v.width == 0) {
    S().log.error("The variable name or length is not valid: " + v.name);
    return kRcBadArgument;
  }
  d->layout.push_back(std::move(v));
  return kRcOk;
}

uint32_t s203_70_finish(ds_handle* layout) {
  if (!live(layout)) return kRcBadArgument;
  open_dataset* d = DS(layout);
  if (!d->layout_open) return kRcBadArgument;
  std::string err;
  // A module's output that the step already writes (a function's output
  // named as the step's own, one data set for two outputs) is refused here:
  // making it again would drop the table under its writer.
  if (S().store.being_written(d->name))
    err = "The data set " + d->name.text() + " is already being written by this step.";
  else
    d->writer = S().store.create(d->name, d->layout, &err);
  // The layout is closed even when creating the table fails, so a module that wants to try again
  // has to start over with s203_71_begin.
  d->layout_open = false;
  if (!d->writer) {
    S().log.error(err);
    return kRcFailure;
  }
  // From here on the finished columns are also the data set's variables, which is what
  // s205_13_define checks its variable number against.
  d->vars = d->layout;
  d->out_texts.assign(d->layout.size(), std::string());
  d->out_numbers.assign(d->layout.size(), missing_value());
  S().last_dataset = d->name.text();
  return kRcOk;
}

uint32_t s203_71_begin(ds_handle* h, uint32_t, uint32_t, ds_handle** layout) {
  if (!live(h)) return kRcBadArgument;
  open_dataset* d = DS(h);
  if (d->mode != kModeOutput) return kRcBadArgument;
  // Starting a layout discards columns from an earlier attempt. The layout has no handle of its
  // own: the caller gets back the handle it passed, and the later calls work on the same data set.
  d->layout.clear();
  d->layout_open = true;
  if (layout) *layout = h;
  return kRcOk;
}

uint32_t s203_72_finish_vars(ds_handle* h) { return live(h) ? kRcOk : kRcBadArgument; }

// Keyed selection. An index is named by its 1-based variable number.
struct index_def {
  const char* name;
  uint32_t name_length;
  int32_t variable;
};

uint32_t s205_13_define(ds_handle* h, const index_def* def, uint64_t, uint64_t* index_out) {
  if (!live(h) || !def) return kRcBadArgument;
  open_dataset* d = DS(h);
  int32_t var = def->variable;
  if (var < 1 || static_cast<size_t>(var) > d->vars.size()) return kRcNoVariable;
  std::string err;
  // The module counts variables from 1 as it sees them, and the store wants the table's own
  // column. With KEEP=b on columns a and b, variable 1 is position 0 here and table column 1.
  if (!S().store.create_index(d->name, d->column(static_cast<size_t>(var - 1)), &err)) {
    S().log.error(err);
    return kRcFailure;
  }
  d->indexed.push_back(static_cast<size_t>(var - 1));
  if (index_out) *index_out = static_cast<uint64_t>(var);
  return kRcOk;
}

uint32_t s205_5_attach(ds_handle* h, uint64_t index) {
  if (!live(h)) return kRcBadArgument;
  open_dataset* d = DS(h);
  // Checks just that the number is in the range of the variables. It does not look whether
  // s205_13_define was called for that variable.
  if (index < 1 || index > d->vars.size()) return kRcNoVariable;
  return kRcOk;
}

uint32_t s205_4_select(ds_handle* h, uint64_t index, const void* low, uint32_t, const void* high,
                       uint32_t) {
  if (!live(h) || !low || !high) return kRcBadArgument;
  open_dataset* d = DS(h);
  if (index < 1 || index > d->vars.size()) return kRcNoVariable;
  size_t var = index - 1;
  size_t col = d->column(var);
  std::string err;
  // Numeric keys are the 8 raw bytes that s0_281_key wrote. Text keys are read with the full width
  // of the variable and not by the lengths passed, so both key buffers must be at least that long.
  if (d->vars[var].type == 1) {
    double lo, hi;
    memcpy(&lo, low, 8);
    memcpy(&hi, high, 8);
    d->selection = S().store.open_range(d->name, col, lo, hi, &err);
  } else {
    uint32_t w = d->vars[var].width;
    d->selection =
        S().store.open_range_text(d->name, col, std::string_view(static_cast<const char*>(low), w),
                                  std::string_view(static_cast<const char*>(high), w), &err);
  }
  // The new selection replaces an earlier one of this data set, so one handle can walk through one
  // key range at a time.
  d->selection_var = var;
  if (!d->selection) {
    S().log.error(err);
    return kRcFailure;
  }
  return kRcOk;
}

uint32_t s203_12_next_selected(ds_handle* h) {
  if (!live(h)) return kRcBadArgument;
  open_dataset* d = DS(h);
  // The end of the selection and the absence of one give the same answer, so a module can loop
  // until kRcEndOfData without checking whether a selection was made.
  if (!d->selection || !d->selection->next()) {
    d->at_row = false;
    return kRcEndOfData;
  }
  load_row(d, *d->selection);
  return kRcOk;
}

uint32_t s205_2_end_selection(ds_handle* h) {
  if (!live(h)) return kRcBadArgument;
  DS(h)->selection.reset();
  return kRcOk;
}

uint32_t s205_18_update(ds_descriptor* desc) {
  // Changes the current row in place. The caller has to fill the descriptor through
  // s203_59_descriptor and then set `request` to 7; another request is refused.
  if (!desc || !live(desc->handle) || desc->request != 7) return kRcBadArgument;
  open_dataset* d = DS(desc->handle);
  if (!d->at_row) return kRcNoMoreRows;
  // A row seen through data-set options is not the whole observation.
  if (!d->source.empty()) return kRcUnsupported;
  std::vector<std::string> texts(d->vars.size());
  std::vector<double> nums(d->vars.size(), missing_value());
  for (size_t i = 0; i < d->vars.size(); ++i) {
    bool set = i < d->out_texts.size();
    if (d->vars[i].type == 1)
      nums[i] = set ? d->out_numbers[i] : d->row_numbers[i];
    else
      texts[i] = set ? d->out_texts[i] : d->row_texts[i];
  }
  std::string err;
  // The row is found by the row id that load_row kept, so it is the row read last, sequentially or
  // through a selection.
  if (!S().store.update_row(d->name, d->rowid, texts, nums, &err)) {
    S().log.error(err);
    return kRcFailure;
  }
  return kRcOk;
}

// Services record
std::string from_utf16(const char16_t* name, uint32_t len) {
  std::string r;
  // Characters beyond ASCII become '?', so such a name cannot match one of the plain ASCII names
  // it is compared with. A null name gives an empty string.
  for (uint32_t i = 0; name && i < len; ++i)
    r.push_back(name[i] < 128 ? static_cast<char>(name[i]) : '?');
  return r;
}

slot_object* svc_load_extension(services_record*, const char16_t* name, uint32_t len, uint64_t) {
  // Two names are known and they are compared exactly, case included. Any other name gives an
  // error line and a null object.
  std::string n = from_utf16(name, len);
  if (n == "hqbplus") return hqbplus_load();
  if (n == "hqeaa") return hqeaa_load();
  S().log.error("The host extension " + n + " does not exist.");
  return nullptr;
}

int64_t svc_session_option(services_record*, const char16_t* name, uint32_t len, uint32_t) {
  std::string n = from_utf16(name, len);
  // Answers a single option, the encoding number of the session; -1 says that the option is not
  // known.
  if (n == "HQNLS.ZQV_SESSION_CEI") return S().session_encoding();
  return -1;
}

}  // namespace

// ================================================================ registry

const std::vector<session::service_entry>& session::services() {
  // Ties each service number of svc to its function. The list is built on the first call and
  // shared by all sessions, which works because the functions look up the session at the time of
  // the call. A new service has to be added here to be found in this list.
  static const std::vector<service_entry> list = {
      session::service(svc::bind_statements, s0_76_bind, "bind a statement interface"),
      session::service(svc::assign_file, s0_224_assign, "assign a file reference"),
      session::service(svc::number_to_key, s0_281_key, "number to index key"),
      session::service(svc::finish_key, s0_283_finish, "finish index key"),
      session::service(svc::environment_value, s0_316_env, "environment value"),
      session::service(svc::lowercase, s0_330_lower, "lowercase in place"),
      session::service(svc::uppercase, s0_331_upper, "uppercase in place"),
      session::service(svc::default_hook2, s1_2_hook, "default second hook"),
      session::service(svc::compare_bytes, s1_44_compare, "compare bytes"),
      session::service(svc::log_printf, s1_46_printf, "print to the log"),
      session::service(svc::format_printf, s1_47_sprintf, "format into a buffer"),
      session::service(svc::format_vprintf, s1_48_vsprintf, "format into a buffer (va_list)"),
      session::service(svc::encoding_name, s21_7_encoding_name, "name of an encoding"),
      session::service(svc::prepare_read, s30_3_prepare, "prepare sequential reading"),
      session::service(svc::end_step, s30_4_end, "end the step"),
      session::service(svc::system_option, s30_41_option, "system option text"),
      session::service(svc::issue_message, s30_70_message, "issue a message"),
      session::service(svc::format_message, s30_74_format, "format a message"),
      session::service(svc::log_line, s30_89_logline, "log line"),
      session::service(svc::code_text, s30_104_code_text, "text of a code"),
      session::service(svc::step_flag, s30_108_flag, "step flag"),
      session::service(svc::context_value_116, s30_116_value, "step context value"),
      session::service(svc::context_value_117, s30_117_value, "step context value"),
      session::service(svc::bind_step_context, s30_118_bind, "bind the step context"),
      session::service(svc::context_value_119, s30_119_value, "step context value"),
      session::service(svc::report_code, s30_130_report, "report a code"),
      session::service(svc::init_step, s30_132_init, "initialise the step"),
      session::service(svc::new_fileref, s30_197_fileref, "create a file reference"),
      session::service(svc::free_fileref, s30_198_free_fileref, "free a file reference"),
      session::service(svc::test_fileref, s30_200_test_fileref, "test a file reference"),
      session::service(svc::fileref_path, s30_204_path, "path of a file reference"),
      session::service(svc::store_catalog_entry, s30_272_store_entry, "store a catalog entry"),
      session::service(svc::statement_factory_121, s31_121_factory, "statement interface factory"),
      session::service(svc::statement_option_object, s31_137_option_object,
                       "statement option object"),
      session::service(svc::statement_factory_236, s31_236_factory, "statement interface factory"),
      session::service(svc::list_count, s31_242_count, "count of a statement list"),
      session::service(svc::list_item, s31_243_item, "item of a statement list"),
      session::service(svc::parse_statements, s31_249_parse, "parse the statements"),
      session::service(svc::macro_table, s31_277_symbols, "macro symbol table"),
      session::service(svc::complete_read, s39_39_complete, "complete a read"),
      session::service(svc::variable_info, s39_42_varinfo, "variable information"),
      session::service(svc::set_macro, s40_31_set_macro, "set a macro variable"),
      session::service(svc::write_row, s203_10_write, "write the output row"),
      session::service(svc::close_data, s203_11_close, "close"),
      session::service(svc::next_selected, s203_12_next_selected, "next row of an index selection"),
      session::service(svc::free_descriptor, s203_16_free, "free a descriptor"),
      session::service(svc::char_value, s203_20_char, "character value"),
      session::service(svc::num_value, s203_21_num, "numeric value"),
      session::service(svc::char_value_length, s203_23_char_length,
                       "character value by its length"),
      session::service(svc::set_column, s203_24_set, "set an output column"),
      session::service(svc::open_mode, s203_45_mode, "open mode"),
      session::service(svc::attribute, s203_50_attr, "attribute"),
      session::service(svc::descriptor, s203_59_descriptor, "descriptor information"),
      session::service(svc::find_variable, s203_60_find, "find a variable"),
      session::service(svc::reset_column, s203_66_reset, "reset a column descriptor"),
      session::service(svc::add_column, s203_69_add, "add a column"),
      session::service(svc::finish_layout, s203_70_finish, "finish a layout"),
      session::service(svc::begin_layout, s203_71_begin, "begin a layout"),
      session::service(svc::finish_variables, s203_72_finish_vars, "finish variable set-up"),
      session::service(svc::end_selection, s205_2_end_selection, "end an index selection"),
      session::service(svc::select_keys, s205_4_select, "select rows between two keys"),
      session::service(svc::attach_index, s205_5_attach, "attach an index"),
      session::service(svc::define_index, s205_13_define, "define an index"),
      session::service(svc::update_indexed, s205_18_update, "update through indexed output"),
  };
  return list;
}

// Sets these four entries and leaves the other slots as the caller prepared them.
void fill_services_record(services_record& r) {
  r.slots[kServiceNamedPool] = reinterpret_cast<void*>(&create_named_pool);
  r.slots[kServiceLoadExtension] = reinterpret_cast<void*>(&svc_load_extension);
  r.slots[kServiceSessionOption] = reinterpret_cast<void*>(&svc_session_option);
  r.slots[kServiceTranscoderFactory] = transcoder_factory();
}

ds_read_fn dataset_read_entry() { return &ds_read; }

// ================================================================ session

session* current_session() { return g_current; }

session::session() : encoding_(kEncUtf8) {
  // Remembers the session that was current, so sessions can be nested. They must be destroyed in
  // the reverse order of their creation, or the pointer would go back to a session that no longer
  // exists.
  previous_ = g_current;
  g_current = this;
  map_procedure("TERMSIFT", "prosvane");
  map_procedure("LXUTIL", "nokturin");
  if (!store.ok()) log.error("The WORK library could not be created.");
}

session::~session() {
  // The modules are released while this session is still the current one, so that a service called
  // during their release finds it. Left to the member destructors, this would happen after the
  // pointer has already been switched back.
  modules_.clear();
  g_current = previous_;
}

void session::set_module_service(const std::string& module, uint16_t extension, uint16_t slot,
                                 void* function) {
  module_services_.push_back({module, extension, slot, function});
}

void session::set_macro(const std::string& name, const std::string& value) {
  // Macro names are stored in upper case and looked up the same way, so "Abc" and "ABC" are one
  // variable. Options and procedure names follow this rule too, while environment names keep their
  // case.
  macros_[upper(name)] = value;
}
bool session::get_macro(const std::string& name, std::string& value) const {
  auto it = macros_.find(upper(name));
  if (it == macros_.end()) return false;
  value = it->second;
  return true;
}
bool session::delete_macro(const std::string& name) { return macros_.erase(upper(name)) > 0; }

void session::set_option(const std::string& name, const std::string& value) {
  options_[upper(name)] = value;
}
bool session::get_option(const std::string& name, std::string& value) const {
  auto it = options_.find(upper(name));
  if (it != options_.end()) {
    value = it->second;
    return true;
  }
  // WORK has a value even if nobody set it: the path of the store's work library. An option set
  // under that name is found above and takes precedence.
  if (upper(name) == "WORK") {
    value = store.work_path();
    return true;
  }
  return false;
}

void session::set_env_override(const std::string& name, const std::string& value) {
  env_[name] = value;
}
bool session::get_env(const std::string& name, std::string& value) const {
  // An override hides the real environment variable, also when its value is empty, which still
  // counts as found.
  auto it = env_.find(name);
  if (it != env_.end()) {
    value = it->second;
    return true;
  }
  const char* v = getenv(name.c_str());
  if (!v) return false;
  value = v;
  return true;
}

bool session::set_session_encoding(const std::string& name) {
  int32_t id = encoding_from_name(name);
  // UTF-16 is refused because the services handle session text byte by byte and count on ASCII
  // letters taking one byte each. An unknown name is refused too, and the encoding stays as it
  // was.
  if (id < 0 || id == kEncUtf16le) return false;
  encoding_ = id;
  return true;
}

void session::map_procedure(const std::string& procedure, const std::string& module) {
  procedures_[upper(procedure)] = module;
}
bool session::procedure_module(const std::string& procedure, std::string& module) const {
  auto it = procedures_.find(upper(procedure));
  if (it == procedures_.end()) return false;
  module = it->second;
  return true;
}

open_dataset* session::open_input(const ds_name& name) {
  // The data set belongs to the step that is open, so there has to be one. The returned pointer is
  // not owned by the caller and is good until end_host_step clears the step's list.
  if (!step_) return nullptr;
  auto d = std::make_unique<open_dataset>();
  d->name = name;
  d->name.committed = true;  // a step reads its inputs as they were before it
  d->mode = kModeInput;
  std::string err;
  if (!store.describe(name, d->vars, &err)) {
    log.error(err);
    return nullptr;
  }
  d->h.read = &ds_read;
  // The address taken here stays right after the move below, because moving a unique_ptr does not
  // move the object it owns.
  d->h.impl = d.get();
  step_->datasets.push_back(std::move(d));
  return step_->datasets.back().get();
}

open_dataset* session::open_output(const ds_name& name) {
  if (!step_) return nullptr;
  // No table is created yet; that happens in s203_70_finish when the columns are known. The
  // library is checked now so that an unknown one is reported at the start.
  if (!store.has_library(name.library)) {
    log.error("library " + name.library + " is not bound");
    return nullptr;
  }
  auto d = std::make_unique<open_dataset>();
  d->name = name;
  d->mode = kModeOutput;
  d->h.read = &ds_read;
  d->h.impl = d.get();
  step_->datasets.push_back(std::move(d));
  return step_->datasets.back().get();
}

void session::close_dataset(open_dataset* d) {
  // Calling it again does nothing, which matters because end_host_step closes each data set of the
  // step, including those a module has already closed. The object itself stays in the step's list.
  if (!d || d->closed) return;
  d->reader.reset();
  d->selection.reset();
  d->writer.reset();
  d->closed = true;
}

// Narrows an opened data set to the view its options describe. `why` must not be null: it receives
// the option that was refused. When the result is false, `d` may already be partly changed, so the
// caller cannot go on with it.
bool apply_dataset_options(open_dataset& d, const std::vector<dataset_option>& options,
                           std::string* why) {
  std::vector<size_t> cols;
  for (size_t i = 0; i < d.vars.size(); ++i) cols.push_back(i);
  // A copy of the columns as the table has them. All option names are looked up in it before a
  // rename is applied, so KEEP= and DROP= use the old names wherever RENAME= stands in the list.
  std::vector<variable> all = d.vars;
  auto find = [&](const std::string& name) -> int64_t {
    for (size_t i = 0; i < all.size(); ++i)
      if (same_name(all[i].name, name)) return static_cast<int64_t>(i);
    return -1;
  };
  auto count = [&](const dataset_option& o, uint64_t* out) {
    if (o.values.size() != 1) return false;
    const std::string& v = o.values[0];
    // Digits alone are accepted, so signs and decimals fail. At most 18 digits keep the number
    // below 10 to the power of 18, which fits 64 bits, so stoull cannot throw here.
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
      return false;
    *out = std::stoull(v);
    return true;
  };
  std::vector<std::pair<size_t, std::string>> renames;
  bool keep_given = false;
  std::vector<bool> kept(all.size(), true);
  for (const dataset_option& o : options) {
    if (o.name == "KEEP" || o.name == "DROP") {
      bool keep = o.name == "KEEP";
      // Without KEEP= each column is in and DROP= takes some out. The first KEEP= turns this round
      // and starts from none; a further KEEP= adds to the columns already chosen.
      if (keep && !keep_given) kept.assign(all.size(), false);
      keep_given = keep_given || keep;
      if (o.values.empty()) {
        *why = o.name + "=";
        return false;
      }
      for (const std::string& v : o.values) {
        int64_t i = find(v);
        if (i < 0) {
          *why = o.name + "=" + v;
          return false;
        }
        kept[static_cast<size_t>(i)] = keep;
      }
    } else if (o.name == "RENAME") {
      // old = new pairs
      if (o.values.size() % 3 != 0 || o.values.empty()) {
        *why = "RENAME=";
        return false;
      }
      // The values come as triples with the equal sign as an item of its own: c=d e=f makes six
      // items, c, =, d, e, =, f.
      for (size_t k = 0; k < o.values.size(); k += 3) {
        int64_t i = find(o.values[k]);
        if (i < 0 || o.values[k + 1] != "=" || !valid_variable_name(o.values[k + 2])) {
          *why = "RENAME=" + o.values[k];
          return false;
        }
        renames.push_back({static_cast<size_t>(i), o.values[k + 2]});
      }
    } else if (o.name == "FIRSTOBS") {
      if (!count(o, &d.first_obs) || d.first_obs == 0) {
        *why = "FIRSTOBS=";
        return false;
      }
    } else if (o.name == "OBS") {
      if (!count(o, &d.obs_limit)) {
        *why = "OBS=";
        return false;
      }
      // OBS=0 reads nothing: a limit below the first observation.
      if (d.obs_limit == 0) d.first_obs = UINT64_MAX;
    } else {
      *why = o.name;
      return false;
    }
  }
  // Applied after the loop over the options, so a swap such as a=b b=a works: both old names were
  // found before either changed.
  for (const auto& r : renames) all[r.first].name = r.second;
  d.vars.clear();
  d.source.clear();
  // Builds the view in table order. For columns a, b, c with KEEP=a c and RENAME=(c=d) the
  // variables become a and d and `source` becomes 0 and 2, which is how load_row finds the value
  // of d in table column 2.
  for (size_t i = 0; i < all.size(); ++i)
    if (kept[i]) {
      d.vars.push_back(all[i]);
      d.source.push_back(i);
    }
  // Two variables may not end with one name.
  for (size_t i = 0; i < d.vars.size(); ++i)
    for (size_t j = i + 1; j < d.vars.size(); ++j)
      if (same_name(d.vars[i].name, d.vars[j].name)) {
        *why = "RENAME=" + d.vars[j].name;
        return false;
      }
  return true;
}

std::string code_text(uint32_t code) {
  switch (code) {
    case 0:
      return "The step completed successfully.";
    case 1012:
      return "The step stopped because of the errors reported above.";
    case 1016:
      return "The step ran out of memory.";
    case kRcFailure:
      return "The step failed.";
    case 0x80000803u:
      return "The host pool or a host extension is not available.";
    case kRcNoFile:
      return "The file does not exist.";
    case kRcNoVariable:
      return "The variable does not exist.";
    case kRcNoMoreRows:
      return "There are no more rows.";
    case kRcUnsupported:
      return "The operation is not supported.";
    default:
      break;
  }
  char buf[64];
  // Codes without a text of their own are shown as 8 hexadecimal digits: 5 appears as 0x00000005.
  snprintf(buf, sizeof buf, "The step ended with code 0x%08X.", code);
  return buf;
}

void session::begin_host_step(step* st) {
  // The step is not owned: the caller has to keep it alive until end_host_step. The pools start
  // counting here, so blocks still held at the end can be charged to this step.
  step_ = st;
  pool_.begin_step();
  option_pool_.begin_step();
  log.begin_step(st->procedure, monotonic_seconds());
}

uint32_t session::end_host_step(step* st, bool ok, const std::string& what, int64_t rows,
                                const std::string& output) {
  // Closing comes before the commit because it releases the readers and writers, whose open
  // statements would stand in the way of the store. After the list is cleared, the handles the
  // modules hold are dead.
  for (auto& d : st->datasets) close_dataset(d.get());
  st->datasets.clear();
  std::string err;
  // A failed commit turns a successful step into a failed one, and the rollback below then
  // discards what it wrote. A step that already failed is never committed.
  if (ok && !store.commit_step(&err)) {
    log.error("The step's data sets could not be saved: " + err);
    ok = false;
  }
  if (!ok) store.rollback_step();
  // Remembers that the data sets are committed. If the step's other files then cannot be finished,
  // the step fails but its data sets stay, and the message below says so.
  const bool saved = ok;
  if (!finish_step_files(*st, ok)) ok = false;
  uint64_t bytes = 0, bytes2 = 0;
  // Asked after the data sets are gone, so what they held is not counted. Blocks still allocated
  // bring a warning and do not change the result of the step.
  uint64_t leaks = pool_.end_step(&bytes) + option_pool_.end_step(&bytes2);
  if (leaks)
    log.warning(what + " step left " + std::to_string(leaks) + " pool blocks (" +
                std::to_string(bytes + bytes2) + " bytes) allocated.");
  step_ = nullptr;
  if (!ok) {
    log.error(what + (saved ? " step failed. Its data sets were saved."
                            : " step failed. Data sets written by the step are discarded."));
    // The code a module gave to s30_4_end takes precedence, and kRcFailure stands in when it gave
    // none, so a failed step does not return 0.
    return st->rc ? st->rc : kRcFailure;
  }
  // The step's last line: the rows it wrote and its time.
  log.note("The data set " + output + " has " + std::to_string(rows) + " observations; the " +
           what + " step used " + format_text("%.2f", log.end_step(monotonic_seconds())) +
           " seconds (return code 0).");
  return kRcOk;
}

}  // namespace qel
