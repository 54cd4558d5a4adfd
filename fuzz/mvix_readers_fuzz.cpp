// Fuzz target of the full-text index readers. The first byte chooses the
// reader; the rest is its stored form:
//   0 read_vix_alph        term dictionary (.alph)
//   1 read_vix_docs        document table
//   2 read_vix_fields      field table
//   3 read_vix_ccd         concordance header, then every unit of the rest
//   4 context record       read_record_vix_context_batch, then rendering
//   5 read_vix_wildcard_expander
//   6 field configuration  parse_config_coll_context and read_coll_context
//   7 reverse-readable codes, decoded backwards with the bounded decoders
// A reader must refuse the bytes or give an object that is sound and, where
// the format allows, writes back to the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/vix/rvarint.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/wildcard_expander/wildcard_expander.h"

namespace {

template <class W>
std::string written(W write) {
  FILE* g = tmpfile();
  if (g == nullptr) return {};
  write(g);
  std::string s = fuzz_support::contents(g);
  fclose(g);
  return s;
}

void check_back(const std::string& out, const uint8_t* data, long consumed) {
  if (static_cast<long>(out.size()) != consumed || std::memcmp(out.data(), data, out.size()) != 0)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t which = data[0] % 8;
  ++data;
  --size;
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f == nullptr) return 0;
  switch (which) {
    case 0:
      if (vix_alph* d = read_vix_alph(f)) {
        for (uint32_t id = 0; id <= d->nb_terms; ++id) get_term_vix_alph(d, id);
        verify_vix_alph(d);
        std::string w = "fuzz";
        lookup_vix_alph(d, w.data(), 1, 1, 1, nullptr);
        release_vix_alph(d, 0);
      }
      break;
    case 1:
      if (vix_docs* t = read_vix_docs(f)) {
        check_back(written([&](FILE* g) { write_vix_docs(t, g); }), data, ftell(f));
        std::string out;
        const uint32_t* ids = nullptr;
        for (uint32_t d = 0; d < t->nb_docs; ++d) {
          get_bterms_vix_docs(&ids, t, d);
          get_info_value_vix_docs(out, t, d, "lang");
        }
        free_vix_docs(t);
      }
      break;
    case 2:
      if (vix_fields* fl = read_vix_fields(f)) {
        text_field_id_vix("body", fl);
        int_field_id_vix("rank", fl);
        free_vix_fields(fl, 0);
      }
      break;
    case 3:
      if (vix_ccd* h = read_vix_ccd(f)) {
        const long used = ftell(f);
        const uint8_t* rest = data + used;
        const uint64_t left = size - static_cast<size_t>(used);
        if (h->size == left) {
          h->base = rest;
          std::string scratch, text;
          for (uint32_t j = 0; j < h->count && j < 1000; ++j) read_ccd_unit(h, j, scratch, text);
          h->base = nullptr;
        }
        free_vix_ccd(h);
      }
      break;
    case 4: {
      vix_context_batch* b = new_vix_context_batch();
      if (read_record_vix_context_batch(b, data, size)) {
        std::string out;
        skips_text_vix_context_batch(out, b, nullptr);
        vix_lattice_pattern all{{{}}, {1}, 100000000};
        std::vector<vix_lattice_match> m;
        match_lattice_vix_context_batch(m, b, &all);
        out.clear();
        write_vix_context_batch(out, b);
        if (out.size() != size || std::memcmp(out.data(), data, size) != 0) {
          // Equal records need not be equal bytes (long varint forms); the
          // rewrite must read back the same.
          vix_context_batch* c = new_vix_context_batch();
          if (!read_record_vix_context_batch(c, reinterpret_cast<const uint8_t*>(out.data()),
                                             out.size()) ||
              c->ids != b->ids || c->skip_symbols != b->skip_symbols)
            abort();
          free_vix_context_batch(c);
        }
      }
      free_vix_context_batch(b);
      break;
    }
    case 5:
      if (vix_wildcard_expander* e = read_vix_wildcard_expander(f)) {
        std::vector<std::string> list;
        match_vix_wildcard_expander(list, "a?", 20, e);
        release_vix_wildcard_expander(e, e->owner);
      }
      break;
    case 6: {
      std::string text(reinterpret_cast<const char*>(data), size);
      coll_context* cc = parse_config_coll_context(text.c_str());
      std::string s;
      for (uint32_t fi = 0; fi < cc->nb_std; ++fi)
        for (uint32_t e = 0; e < get_nb_elements_coll_context(cc, fi); ++e)
          get_element_default_coll_context(s, cc, fi, e);
      free_coll_context(cc, 0);
      if (coll_context* r = read_coll_context(f)) free_coll_context(r, 0);
      break;
    }
    case 7: {
      const uint8_t* end = data + size;
      uint64_t v = 0;
      while (int n = decode_rvarint64_checked(&v, data, end)) end -= n;
      uint32_t w = 0;
      end = data + size;
      while (int n = decode_rvarint_checked(&w, data, end)) end -= n;
      break;
    }
  }
  fclose(f);
  return 0;
}
