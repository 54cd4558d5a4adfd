// Test fixture of the text front: a host session with the front's code
// bound to it through an in-process module, and helpers to read term lists.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "module_loader.h"
#include "test_support.h"
#include "textfront.h"

extern "C" qel::image_information* mcn_main(uint64_t* vector, void* context);

namespace tftest {

struct tf_session : ::testing::Test {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;

  void SetUp() override {
    qel::register_builtin_module("tftestmd", &mcn_main);
    ASSERT_TRUE(s.load_module("tftestmd")) << s.all_lines();
  }

  int issued(uint32_t catalog, uint32_t number) const {
    int n = 0;
    for (const auto& m : s.log.messages())
      if (m.catalog == catalog && m.number == number) ++n;
    return n;
  }
};

inline std::string text_of(const char* p, int32_t n) {
  return p && n > 0 ? std::string(p, static_cast<size_t>(n)) : "";
}

// "term/role/parent@offset#sentence" per term, blank-separated; the role is
// left out when the term has none, the parent when it has none.
inline std::string dump(const term_record* t) {
  std::string out;
  for (; t; t = t->next) {
    if (!out.empty()) out += ' ';
    out += text_of(t->term, t->term_length);
    if (t->role) out += "/" + text_of(t->role, t->role_length);
    if (t->parent) out += "/" + text_of(t->parent, t->parent_length);
    out += "@" + std::to_string(t->offset);
    if (t->sentence) out += "#" + std::to_string(t->sentence);
  }
  return out;
}

}  // namespace tftest
