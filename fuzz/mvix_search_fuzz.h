// Shared by the mvix_search_* fuzz targets: the input as query text and the
// small index the queries run over (a dictionary of a few words and boolean
// values, text fields title and body, int fields rank and year, two
// documents, no postings). Header-only; fuzz code only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"

namespace mvix_search_fuzz {

// False for an input the targets skip: too long, or holding a NUL byte.
inline bool text_of(std::string* text, const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return false;
  text->assign(reinterpret_cast<const char*>(data), size);
  return std::memchr(text->data(), 0, text->size()) == nullptr;
}

inline vix* small_index() {
  vix* h = new_vix();
  h->dict = new_vix_alph();
  for (const char* w : {"alpha", "beta", "gamma", "ab1", "ab2", "abc"}) {
    std::string t = w;
    lookup_vix_alph(h->dict, t.data(), 1, 1, 1, nullptr);
  }
  for (const char* v : {"a", "b", "c"}) {
    std::string t;
    make_xybt_term_vix(t, "kw", v);
    lookup_vix_alph(h->dict, t.data(), 1, 0, 1, nullptr);
  }
  h->nb_terms = 9;
  h->fields = new_vix_fields();
  add_text_field_vix(h->fields, "title");
  add_text_field_vix(h->fields, "body");
  add_int_field_vix(h->fields, "rank");
  add_int_field_vix(h->fields, "year");
  h->docs = new_vix_docs();
  add_doc_vix_docs(h->docs, {0, 1}, "a", "", 20200101, {});
  add_doc_vix_docs(h->docs, {1}, "b", "", 20200102, {});
  h->docs->nb_int_fields = 2;
  h->docs->int_values = {1, 2020, 7, 1999};
  compute_date_break_vix(h->docs);
  return h;
}

}  // namespace mvix_search_fuzz
