// Transcoders between the session encoding and UTF-8, through iconv.
//
// Encodings are known by small ids (encoding_id) and by names. The factory
// object (services record word 27) has the slots
//   10 converted length (factory, from, to, text, length) -> bytes
//   11 conversion needed (factory, from, to) -> 1 or 0
//   12 id of an encoding name (factory, name, length) -> id or -1
//   14 create a transcoder (factory, from, to, &transcoder) -> code
// and a transcoder the slots
//   2 release (t)
//   4 convert (t, in, in bytes, out, capacity, &out bytes, 0) -> 0,
//     kRcPartialConversion when some characters had no mapping (each is
//     replaced: U+FFFD into UTF-8, '?' into single-byte encodings), or
//     kRcConversionFailed when the output does not fit.
//
// Thread-safety: one transcoder per thread; the factory is stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_abi.h"

namespace qel {

enum encoding_id : int32_t {
  kEncUtf8 = 1,
  kEncWindows1252 = 2,
  kEncLatin1 = 3,
  kEncUtf16le = 4,
};

// -1 when the name is unknown. Names are compared without regard to case,
// blanks, '-' and '_' ("UTF-8", "utf8", "cp_1252", "wlatin1", "latin1", ...).
int32_t encoding_from_name(std::string_view name);
// The host's name of an encoding ("utf-8", "cp_1252", "iso-8859-1", ...).
const char* encoding_name(int32_t id);

slot_object* transcoder_factory();

// Converts text; returns kRcOk, kRcPartialConversion or kRcConversionFailed.
uint32_t transcode(int32_t from, int32_t to, std::string_view in, std::string& out);

}  // namespace qel
