/*
 * Converts text between four encodings through iconv, offered both as plain functions and as
 * objects called through slot tables. Both ways meet in make, which opens the iconv descriptor,
 * and run, which converts and replaces what cannot be mapped. transcode creates and releases a
 * transcoder within one call, whereas the factory's create slot hands it to the caller, who must
 * release it through slot 2. The encoding table is constant, so the only changing state is the
 * descriptor inside each transcoder.
 */
#include "transcode.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace qel {
namespace {

struct enc {
  int32_t id;
  const char* name;   // the host's name
  const char* iconv;  // iconv's name
  // Unused places are null, and the name lookup skips them.
  const char* aliases[4];
};

constexpr enc kEncodings[] = {
    {kEncUtf8, "utf-8", "UTF-8", {"utf8", "utf-8", nullptr, nullptr}},
    {kEncWindows1252, "cp_1252", "WINDOWS-1252", {"cp1252", "windows1252", "wlatin1", nullptr}},
    {kEncLatin1, "iso-8859-1", "ISO-8859-1", {"iso88591", "latin1", nullptr, nullptr}},
    {kEncUtf16le, "utf-16le", "UTF-16LE", {"utf16le", "utf16", nullptr, nullptr}},
};

// Reduces a name to the form in which names are compared: "CP_1252" and "cp-1252" both become
// "cp1252". Table entries go through it too, so they may keep their usual spelling.
std::string squash(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c != ' ' && c != '-' && c != '_')
      r.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  return r;
}

const enc* find(int32_t id) {
  for (const auto& e : kEncodings)
    if (e.id == id) return &e;
  return nullptr;
}

// Callers hold this as an untyped pointer and read the slot table from its start, so slot_object
// has to stay the first base.
struct transcoder : slot_object {
  int32_t from;
  int32_t to;
  iconv_t cd;
};

// Converts the whole input and sets *written on every return, also on failure, where it counts the
// output produced so far.
uint32_t run(transcoder* t, const char* in, size_t in_len, char* out, size_t cap, size_t* written) {
  // Puts the descriptor back into its initial state, so nothing left by an earlier call, even a
  // failed one, affects this text.
  iconv(t->cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  size_t il = in_len;
  char* op = out;
  size_t ol = cap;
  bool partial = false;
  while (il > 0) {
    size_t r = iconv(t->cd, &ip, &il, &op, &ol);
    if (r != static_cast<size_t>(-1)) {
      if (r > 0) partial = true;  // irreversible conversions
      break;
    }
    // iconv has moved op past the characters that did fit, so the count covers whole characters
    // only.
    if (errno == E2BIG) {
      *written = static_cast<size_t>(op - out);
      return kRcConversionFailed;
    }
    // EILSEQ or EINVAL: replace one input unit and go on.
    partial = true;
    // At least one byte is skipped each time, as il is above 0 here, so the loop comes to an end.
    size_t skip = 1;
    if (t->from == kEncUtf16le)
      skip = il >= 2 ? 2 : il;
    else if (t->from == kEncUtf8) {
      unsigned char c = static_cast<unsigned char>(*ip);
      // The lead byte gives the longest possible length. For E4 B8 AD, n is 3 and both followers
      // match, so one replacement stands for all three bytes. For FF before 'z', n is 4 but 'z' is
      // no continuation byte, so only FF is skipped and 'z' is kept.
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      // skip only the bytes that really continue the sequence
      skip = 1;
      while (skip < n && skip < il && (static_cast<unsigned char>(ip[skip]) & 0xC0) == 0x80) ++skip;
    }
    ip += skip;
    il -= skip;
    const char* rep = "?";
    size_t rep_len = 1;
    if (t->to == kEncUtf8) {
      rep = "\xEF\xBF\xBD";
      rep_len = 3;
    } else if (t->to == kEncUtf16le) {
      // U+FFFD with its low byte first.
      rep = "\xFD\xFF";
      rep_len = 2;
    }
    // A replacement is written whole or not at all.
    if (ol < rep_len) {
      *written = static_cast<size_t>(op - out);
      return kRcConversionFailed;
    }
    memcpy(op, rep, rep_len);
    op += rep_len;
    ol -= rep_len;
  }
  size_t fl = iconv(t->cd, nullptr, nullptr, &op, &ol);
  (void)fl;
  *written = static_cast<size_t>(op - out);
  return partial ? kRcPartialConversion : kRcOk;
}

uint32_t tc_release(transcoder* t) {
  if (t->cd != reinterpret_cast<iconv_t>(-1)) iconv_close(t->cd);
  delete t;
  return kRcOk;
}

// The slot form of run, with 32-bit lengths; out_len may be null, and the last argument is
// ignored.
uint32_t tc_convert(transcoder* t, const char* in, uint32_t in_len, char* out, uint32_t cap,
                    uint32_t* out_len, uint64_t) {
  size_t w = 0;
  uint32_t rc = run(t, in, in_len, out, cap, &w);
  if (out_len) *out_len = static_cast<uint32_t>(w);
  return rc;
}

void* const kTranscoderSlots[8] = {nullptr, nullptr, reinterpret_cast<void*>(&tc_release), nullptr,
                                   reinterpret_cast<void*>(&tc_convert)};

transcoder* make(int32_t from, int32_t to) {
  const enc* f = find(from);
  const enc* o = find(to);
  if (!f || !o) return nullptr;
  // iconv_open takes the target encoding first, then the source.
  iconv_t cd = iconv_open(o->iconv, f->iconv);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  transcoder* t = new transcoder();
  t->slots = kTranscoderSlots;
  t->from = from;
  t->to = to;
  t->cd = cd;
  return t;
}

// Finds the length by doing the full conversion and discarding the text. Null text counts as
// empty, and an unsupported pair gives 0.
uint32_t f_length(slot_object*, int32_t from, int32_t to, const char* text, uint32_t len) {
  std::string out;
  transcode(from, to, std::string_view(text ? text : "", text ? len : 0), out);
  return static_cast<uint32_t>(out.size());
}
uint32_t f_needed(slot_object*, int32_t from, int32_t to) { return from != to ? 1 : 0; }
int32_t f_id(slot_object*, const char* name, uint32_t len) {
  return name ? encoding_from_name(std::string_view(name, len)) : -1;
}
uint32_t f_create(slot_object*, int32_t from, int32_t to, void** out) {
  if (!out) return kRcBadArgument;
  *out = make(from, to);
  return *out ? kRcOk : kRcUnsupported;
}

// The position in the table is the slot number callers use, so entries must not move; the last
// one, 15, is left null.
void* const kFactorySlots[16] = {nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 reinterpret_cast<void*>(&f_length),
                                 reinterpret_cast<void*>(&f_needed),
                                 reinterpret_cast<void*>(&f_id),
                                 nullptr,
                                 reinterpret_cast<void*>(&f_create)};
slot_object kFactory{kFactorySlots};

}  // namespace

int32_t encoding_from_name(std::string_view name) {
  std::string s = squash(name);
  for (const auto& e : kEncodings) {
    if (squash(e.name) == s || squash(e.iconv) == s) return e.id;
    for (const char* a : e.aliases)
      if (a && squash(a) == s) return e.id;
  }
  return -1;
}

const char* encoding_name(int32_t id) {
  const enc* e = find(id);
  return e ? e->name : nullptr;
}

slot_object* transcoder_factory() { return &kFactory; }

// The input must not view out, which is cleared before the input is read.
uint32_t transcode(int32_t from, int32_t to, std::string_view in, std::string& out) {
  out.clear();
  // Equal encodings copy the bytes as they are, without checking that they are well formed.
  if (from == to) {
    out.assign(in);
    return kRcOk;
  }
  transcoder* t = make(from, to);
  if (!t) return kRcUnsupported;
  // Room for the worst case: no input byte yields more than three output bytes in these encodings.
  // One byte \x80 from cp_1252 gets 20 bytes and needs 3 in UTF-8.
  out.resize(in.size() * 4 + 16);
  size_t w = 0;
  uint32_t rc = run(t, in.data(), in.size(), out.data(), out.size(), &w);
  out.resize(w);
  tc_release(t);
  return rc;
}

}  // namespace qel
