// Loading modules and building their service vectors.
//
// A module is a shared library exporting `mcn_main`. The host opens it with
// dlopen, builds a service vector of its own for it (vector words, the
// extension tables filled from the service registry, the pools, the
// services record), calls mcn_main once, and checks the descriptor it gets:
// the marker, the magic word, the entry list with exactly one entry record
// and a known kind. In-process modules (tests) are registered with their
// mcn_main function and go through the same checks.
//
// Every slot of an extension table that the registry does not fill points
// at a trap that logs "host service E/S is not available", counts the call
// and returns kRcUnsupported.
//
// Thread-safety: not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qel_abi.h"

namespace qel {

class session;

struct loaded_module {
  std::string name;
  std::string path;
  void* dl = nullptr;
  uint64_t words[kVectorWords] = {};
  void* ext_tables[kMaxExtensions] = {};
  uint8_t used[kMaxExtensions] = {};
  std::vector<std::vector<void*>> tables;  // storage of the extension tables
  services_record services{};
  host_record record{};
  nls_record nls{};
  session_record session_rec{};
  uint8_t upper[256] = {};
  uint8_t classes[256] = {};
  image_information* image = nullptr;
  module_entry_record* entry = nullptr;
  ~loaded_module();
};

// Fills `m` with a fresh vector that serves session `s`.
void build_vector(session& s, loaded_module& m);
// Checks a descriptor; on success sets m.entry. `error` says what is wrong.
bool check_descriptor(loaded_module& m, std::string* error);
// Checks a descriptor given as raw bytes of 128 (for tests of the layout).
bool check_descriptor_bytes(const image_information* image, std::string* error);

// Registers an in-process module under a name (tests): load_module(name)
// then calls `fn` instead of opening a library.
void register_builtin_module(const std::string& name, mcn_main_fn fn);

// Registers a service that the registry does not know (tests).
void set_extra_service(uint16_t extension, uint16_t slot, void* function);

}  // namespace qel
