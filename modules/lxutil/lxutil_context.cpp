// Stored run contexts and the status macro variable SYSLXUTIL.
//
// The handle of a stored context is the macro variable named by MEMLOC=
// holding the context's address rendered with the "$HEX" format (16
// characters). A handle is only accepted when it names a context that this
// process stored and has not released.
#include <cstdio>
#include <cstring>
#include <set>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

using namespace qelmod;

// Holds the addresses of the stored contexts without owning them. The set is built on the first
// call and lasts for the process, so storing, finding and unregistering work on the same entries.
std::set<const lxutil_run*>& stored() {
  static std::set<const lxutil_run*> s;
  return s;
}

void* symbols() { return host_macro_table(g_host_context); }

struct width_record {
  int16_t min_width, max_width, default_width, decimals;
};
using find_format_fn = uint32_t (*)(void*, const char*, uint32_t, uint32_t, width_record*,
                                    const void**);

}  // namespace

uint32_t lxutil_store_context(lxutil_run* run, const char* name, int32_t length) {
  const void* format = nullptr;
  if (host_entry<qel::svc::find_format, find_format_fn>()(g_host_context, "$HEX", 4, 'F', nullptr,
                                                          &format) != 0 ||
      !format) {
    return fail_with(msg::hex_format_missing);
  }
  // Exactly 16 characters with no terminator: 8 address bytes give two hex digits each. The length
  // therefore has to go along wherever the text is passed on.
  char text[16];
  uint64_t address = reinterpret_cast<uint64_t>(run);
  qel::conversion_record conv{&address, 8, 0, text, 16, 0};
  if (host_entry<qel::svc::render_format, uint32_t (*)(qel::conversion_record*, const void*)>()(
          &conv, format) != 0) {
    return fail_with(msg::hex_format_missing);
  }
  uint32_t rc =
      host_entry<qel::svc::set_macro, uint32_t (*)(void*, const char*, uint32_t, const char*,
                                                   uint32_t, uint32_t, uint64_t)>()(
          symbols(), name, static_cast<uint32_t>(length), text, 16, 'S', 0);
  if (rc != 1) {
    issue(msg::context_not_named);
    return 800;
  }
  // Registered only after the macro variable is set, so a failed store leaves no entry behind.
  // Storing the same run under a second name adds nothing to the set.
  stored().insert(run);
  return 0;
}

uint32_t lxutil_find_context(lxutil_run** run, const char* name, int32_t length) {
  char* text = nullptr;
  uint32_t text_length = 0;
  uint32_t rc = host_entry<qel::svc::get_macro, uint32_t (*)(void*, const char*, uint32_t, char**,
                                                             uint32_t*, uint32_t, uint64_t)>()(
      symbols(), name, static_cast<uint32_t>(length), &text, &text_length, 'N', 0);
  if (rc < 1 || rc > 4) return 808;
  const void* informat = nullptr;
  if (host_entry<qel::svc::find_format, find_format_fn>()(g_host_context, "$HEX", 4, 'I', nullptr,
                                                          &informat) != 0 ||
      !informat) {
    host_entry<qel::svc::release_macro_text, void (*)(void*, char*)>()(symbols(), text);
    issue(msg::hex_informat_missing);
    return 800;
  }
  // The reverse of the conversion in lxutil_store_context: the macro text is the source and these
  // 8 bytes are the target.
  uint64_t address = 0;
  qel::conversion_record conv{text, text_length, 0, &address, 8, 0};
  rc = host_entry<qel::svc::read_informat,
                  uint32_t (*)(qel::conversion_record*, const void*, uint32_t, const char*)>()(
      &conv, informat, text_length, text);
  // The text is released before the result is looked at, so a failed conversion and a good one
  // both give it back.
  host_entry<qel::svc::release_macro_text, void (*)(void*, char*)>()(symbols(), text);
  if (rc != 0) return 808;
  auto* found = reinterpret_cast<lxutil_run*>(address);
  // The macro variable is plain text that can hold something else by now. The address is compared
  // as a bare value and is not dereferenced here, and *run stays untouched on failure.
  if (!stored().count(found)) return 808;
  *run = found;
  return 0;
}

// Deletes the macro variable only; the entry in the set goes through lxutil_unregister_context. A
// failed deletion is reported by message and the result is still 0, and a host result of 0 brings
// a second message.
uint32_t lxutil_forget_context(const char* name, int32_t length) {
  uint32_t rc = host_entry<qel::svc::delete_macro, uint32_t (*)(void*, const char*, uint32_t,
                                                                uint32_t, uint64_t, uint64_t)>()(
      symbols(), name, static_cast<uint32_t>(length), 'N', 0, 0);
  if (rc != 1) {
    issue(msg::context_name_not_released, length, name);
    if (rc == 0) issue(msg::no_stored_context_to_release, length, name);
  }
  return 0;
}

// Takes the address off the set without freeing the run. An address that is not in the set is
// ignored.
void lxutil_unregister_context(lxutil_run* run) { stored().erase(run); }

uint32_t lxutil_set_status(const char* text, int32_t length) {
  uint32_t rc =
      host_entry<qel::svc::set_macro, uint32_t (*)(void*, const char*, uint32_t, const char*,
                                                   uint32_t, uint32_t, uint64_t)>()(
          symbols(), "SYSLXUTIL", 9, text, static_cast<uint32_t>(length), 'G', 0);
  return rc == 1 ? 0 : 0x80000000u;
}

void lxutil_set_sysrandom(void*, uint32_t seed) {
  char text[16];
  // A 32-bit seed has at most 10 digits, so the text and its terminator fit the 16 bytes.
  // sample_docs hands this function to its random stream as a callback.
  int n = snprintf(text, sizeof text, "%u", seed);
  host_entry<qel::svc::set_macro, uint32_t (*)(void*, const char*, uint32_t, const char*, uint32_t,
                                               uint32_t, uint64_t)>()(
      symbols(), "SYSRANDOM", 9, text, static_cast<uint32_t>(n), 'G', 0);
}

uint32_t lxutil_status_from_code(uint32_t code) {
  char buffer[2048];
  uint32_t n = host_code_text(g_host_context, buffer, code, sizeof buffer);
  // Without a text for the code SYSLXUTIL keeps its former value and the caller gets the failure
  // result.
  if (n == 0) return 0x80000000u;
  return lxutil_set_status(buffer, static_cast<int32_t>(n));
}

}  // namespace lxutil
