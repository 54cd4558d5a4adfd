#include "mvfs/tr_l143_paths.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13_words.h"
#include "mvfs/fso_props.h"
#include "mvfs/list_path_walk.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// The walk adapter of TR_L143 (list_path_walk.h).
struct trl143_walk {
  using kind = TR_L143;
  using cell = tr_l143_cell;
  static const cell* first(const kind* k, uint32_t s) { return k->state[s]->first; }
  static const cell* next(const cell* c) { return c->next; }
  static uint8_t label(const cell* c) { return static_cast<uint8_t>(label_tr_l143_cell(c)); }
  static uint32_t target(const cell* c) { return arr_state_tr_l143_cell(c); }
  static uint32_t final_value(const kind* k, uint32_t s) { return k->state[s]->final_value; }
};

constexpr uint32_t kListingDepth = 10000;
constexpr size_t kMaxKeyLine = 10000;

// Calls emit(line) for every path from state 0 that ends in a final state;
// stops early when emit returns false. Returns the number of paths emitted,
// or MV_NONE when the outputs are not letters (after raising code 0) or
// memory ran out.
template <class Emit>
uint32_t for_each_path(const TR_L143* t, const char* caller, Emit emit) {
  if (t->output_kind != TR_L143_OUT_CHAR) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, caller,
                "The outputs of the transducer should be letters\n");
    return MV_NONE;
  }
  if (t->nb_states == 0) return 0;
  std::unique_ptr<atl13_path_iter, free_fn<free_atl13_path_iter>> it(
      new_atl13_path_iter(kListingDepth));
  if (it == nullptr) return MV_NONE;
  const uint32_t eps_in = t->props->epsilon[0], eps_out = t->props->epsilon[1];
  std::string line;
  uint32_t n = 0;
  for (uint32_t v = first_path_tr_l143(it.get(), t, 0);; v = next_path_tr_l143(it.get(), t)) {
    if (v == MV_NONE) {
      if (it->depth == 0) break;
      continue;
    }
    line.clear();
    for (uint32_t d = 0; d < it->depth; ++d)
      if (it->labels[d] != eps_in) line += static_cast<char>(it->labels[d]);
    line += ' ';
    for (uint32_t d = 0; d < it->depth; ++d) {
      const tr_l143_cell* c = list_path_walk::nth<trl143_walk>(t, it->states[d], it->links[d]);
      const uint32_t out = static_cast<uint32_t>(c->output) & 0xFFu;
      if (out != eps_out) line += static_cast<char>(out);
    }
    line += '\n';
    if (!emit(line)) return MV_NONE;
    ++n;
  }
  return n;
}

}  // namespace

uint32_t first_path_tr_l143(atl13_path_iter* it, const TR_L143* t, uint32_t start) {
  if (start >= t->nb_states) {
    it->depth = 0;
    it->links[0] = 0;
    return MV_NONE;
  }
  return list_path_walk::first<trl143_walk>(it, t, start);
}

uint32_t next_path_tr_l143(atl13_path_iter* it, const TR_L143* t) {
  return list_path_walk::next<trl143_walk>(it, t);
}

uint32_t paths_to_buffer_tr_l143(d_string* out, const TR_L143* t) {
  const uint32_t n = for_each_path(t, "paths_to_buffer_tr_l143", [&](const std::string& line) {
    return cat_bytes_d_string(out, line.data(), line.size()) != 0;
  });
  return n == MV_NONE ? 0 : n;
}

uint32_t print_paths_tr_l143(FILE* file, const TR_L143* t) {
  const uint32_t n = for_each_path(t, "print_paths_tr_l143", [&](const std::string& line) {
    return fwrite(line.data(), 1, line.size(), file) == line.size();
  });
  return n == MV_NONE ? 0 : n;
}

int apply_trans_to_key_lines_tr_l143(FILE* out, FILE* in, const TR_L143* t, char separator) {
  std::vector<char> line(kMaxKeyLine + 2);
  while (fgets(line.data(), static_cast<int>(line.size()), in) != nullptr) {
    const size_t len = std::strlen(line.data());
    if (len - (len > 0 && line[len - 1] == '\n' ? 1 : 0) > kMaxKeyLine) {
      P_THROWF(MV_ERROR, "Input line longer than 10000 bytes\n");
      return 0;
    }
    const char* sep = static_cast<const char*>(std::memchr(line.data(), separator, len));
    if (sep == nullptr) {
      P_THROWF(MV_ERROR, "The input lines should be of shape KEY SEP INFO.\n");
      return 0;
    }
    const int key = static_cast<int>(sep - line.data()) + 1;
    const uint32_t sum = lookup_tr_l143(sep + 1, t);
    const int written = sum == MV_NONE
                            ? fprintf(out, "%.*sOUT\n", key, line.data())
                            : fprintf(out, "%.*s%d\n", key, line.data(), static_cast<int32_t>(sum));
    if (written < 0) return 0;
  }
  return ferror(in) ? 0 : 1;
}
