#include "mvfs/fso_apply_file.h"

#include <cstdlib>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"

namespace {

using d_string_own = std::unique_ptr<d_string, void (*)(d_string*)>;

d_string_own make_string(uint64_t n) { return d_string_own(new_d_string(n), free_d_string); }

}  // namespace

void apply_trans_det_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band, char,
                                 int with_input) {
  alph_o* a = fso->getAlph(fso, in_band);
  if (a == nullptr || a->tag != ALPH_TAG_CHAR) return;
  const uint32_t out_band = in_band == 0 ? 1 : 0;
  d_string_own line = make_string(1024), result = make_string(1024), scratch = make_string(64);
  if (line == nullptr || result == nullptr || scratch == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0) continue;
    clear_d_string(result.get());
    const char* text = get_d_string(line.get());
    const bool ok = apply_trans_to_string_fso(result.get(), text, fso, in_band, out_band,
                                              scratch.get()) != FSO_NONE;
    const char* output = ok ? get_d_string(result.get()) : "OUT";
    if (with_input)
      std::fprintf(out, "%s,%s\n", text, output);
    else
      std::fprintf(out, "%s\n", output);
  }
}

void nb_file_to_strings_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t number_band,
                            uint32_t char_band, int, int with_input) {
  d_string_own line = make_string(1000), word = make_string(1000);
  if (line == nullptr || word == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0) continue;
    const int number = static_cast<int>(std::strtol(get_d_string(line.get()), nullptr, 10));
    clear_d_string(word.get());
    const char* w = nb_to_dstring_fso(word.get(), static_cast<uint32_t>(number), fso,
                                      number_band, char_band);
    const char* output = w != nullptr ? w : "OUT";
    if (with_input)
      std::fprintf(out, "%d,%s\n", number, output);
    else
      std::fprintf(out, "%s\n", output);
  }
}

void apply_trans_n_paths_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band,
                                     uint32_t out_band, uint32_t max_paths, int with_input) {
  std::unique_ptr<apply_paths_work, void (*)(apply_paths_work*)> work(
      new_apply_paths_work(max_paths), free_apply_paths_work);
  d_string_own line = make_string(1024), result = make_string(1024);
  if (work == nullptr || line == nullptr || result == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0) continue;
    clear_d_string(result.get());
    const char* text = get_d_string(line.get());
    const uint32_t n = apply_trans_n_paths_fso(result.get(), fso, in_band, out_band, text, ',',
                                               max_paths, work.get());
    const char* output = n > 0 ? get_d_string(result.get()) : "OUT";
    if (with_input)
      std::fprintf(out, "%s: %s\n", text, output);
    else
      std::fprintf(out, "%s\n", output);
  }
}
