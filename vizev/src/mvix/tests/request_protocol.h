// The request protocol object a test program shares: made on first use,
// freed when the program ends.
#pragma once

#include "mvix/proto/vix_request_protocol.h"

namespace mvix_test {

inline vix_protocol* protocol() {
  struct holder {
    vix_protocol* p = new_vix_request_protocol();
    ~holder() { free_vix_protocol(p, 0); }
  };
  static holder h;
  return h.p;
}

}  // namespace mvix_test
