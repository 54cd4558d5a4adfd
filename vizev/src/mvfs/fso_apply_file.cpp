/*
 * Each driver reads one line at a time, skips it if empty, applies the transducer and prints the
 * result before the next read, so work strings and buffers are made once before the loop and
 * reused. The dispatcher near the end tests the input band and the object's kind and hands the
 * whole stream to one driver. Its last resort turns the line into a string object, intersects it
 * with the transducer and prints the paths of the intersection. The final function applies the
 * same intersection to binary objects instead of lines. Owning pointers and small local guard
 * structs release the work objects on every return.
 */
#include "mvfs/fso_apply_file.h"

#include <endian.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_path_iter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_query.h"
#include "mvfs/fso_transduce.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/str_fso.h"
#include "mvfs/tr_l143.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The owner may hold null, so callers test the strings they make before they start reading.
d_string_own make_string(uint64_t n) { return d_string_own(new_d_string(n)); }

}  // namespace

void apply_trans_det_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band, char,
                                 int with_input) {
  alph_o* a = fso->getAlph(fso, in_band);
  if (a == nullptr || a->tag != ALPH_TAG_CHAR) return;
  // The output band is band 1 for input band 0 and band 0 for any other: with in_band 2 of a
  // three-band object, band 0 is written.
  const uint32_t out_band = in_band == 0 ? 1 : 0;
  d_string_own line = make_string(1024), result = make_string(1024), scratch = make_string(64);
  if (line == nullptr || result == nullptr || scratch == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0) continue;
    clear_d_string(result.get());
    const char* text = get_d_string(line.get());
    // Success is judged by the returned state type, not by the text: a failed walk can leave
    // partial output in result, and an accepted line can have an empty output, which prints as an
    // empty line rather than "OUT".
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
    // strtol stops at the first character that is not part of a number, so "12abc" is taken as 12
    // and a line without a leading number as 0. With input, the parsed number is printed, not the
    // line as it was read.
    const int number = static_cast<int>(std::strtol(get_d_string(line.get()), nullptr, 10));
    clear_d_string(word.get());
    const char* w =
        nb_to_dstring_fso(word.get(), static_cast<uint32_t>(number), fso, number_band, char_band);
    // Null means that no word was found. An empty word is a valid result and is printed as such.
    const char* output = w != nullptr ? w : "OUT";
    if (with_input)
      std::fprintf(out, "%d,%s\n", number, output);
    else
      std::fprintf(out, "%s\n", output);
  }
}

void apply_trans_n_paths_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band,
                                     uint32_t out_band, uint32_t max_paths, int with_input) {
  // Made for max_paths, the same bound that is passed on every call below, as
  // apply_trans_n_paths_fso requires.
  std::unique_ptr<apply_paths_work, free_fn<free_apply_paths_work>> work(
      new_apply_paths_work(max_paths));
  d_string_own line = make_string(1024), result = make_string(1024);
  if (work == nullptr || line == nullptr || result == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0) continue;
    clear_d_string(result.get());
    const char* text = get_d_string(line.get());
    const uint32_t n = apply_trans_n_paths_fso(result.get(), fso, in_band, out_band, text, ',',
                                               max_paths, work.get());
    // n counts the paths written, so a path that accepts the line with an empty output still
    // differs from no path at all.
    const char* output = n > 0 ? get_d_string(result.get()) : "OUT";
    if (with_input)
      std::fprintf(out, "%s: %s\n", text, output);
    else
      std::fprintf(out, "%s\n", output);
  }
}

// ---- complete application, the TR_L143 and TR_D143 lines, the dispatcher ----

namespace {

// Carries the stream and the input line through the untyped user pointer of
// for_each_output_path_fso. It borrows the text of the line buffer, so it must not outlive the
// current loop step: the next read changes that buffer.
struct path_line {
  FILE* out;
  const char* line;  // null without input
};

// Callback run for each path. The path text is written by length, so a zero byte inside it does
// not cut it short.
void print_path_line(const d_string* text, void* user) {
  auto* p = static_cast<path_line*>(user);
  if (p->line != nullptr) std::fprintf(p->out, "%s:", p->line);
  std::fwrite(get_d_string(text), 1, length_d_string(text), p->out);
  std::fputc('\n', p->out);
}

// Missing properties, a band out of range or any value other than FSO_YES count as not
// subsequential, which leads callers to the general methods, where no determinism is assumed.
bool subsequential_band(FSOBJECT* fso, uint32_t band) {
  fso_props* p = fso->props(fso);
  return p != nullptr && band < p->nb_bands && p->subsequential[band] == FSO_YES;
}

// FSO_NONE stands for "no epsilon known" and is stored as it is in the result's properties.
uint32_t epsilon_of_band(FSOBJECT* fso, uint32_t band) {
  fso_props* p = fso->props(fso);
  return p != nullptr && band < p->nb_bands ? p->epsilon[band] : FSO_NONE;
}

}  // namespace

void apply_trans_paths_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band,
                                   char separator, FSOBJECT* str, FSOBJECT* result,
                                   pair_lset* pairs, d_string* line, alph_o** alphabets,
                                   const uint32_t* map, fso_path_iter* paths, d_int* marks,
                                   int with_input) {
  // One pool serves the intersections of all lines.
  std::unique_ptr<plmr, free_fn<free_plmr>> pool(new_plmr(5000));
  d_string_own own_line(nullptr);
  // own_line is declared outside the test so that a string made here lives until the function
  // returns.
  if (line == nullptr) {
    own_line = make_string(1024);
    line = own_line.get();
  }
  d_string_own text = make_string(256), scratch = make_string(64);
  if (pool == nullptr || line == nullptr || text == nullptr || scratch == nullptr) return;
  const uint32_t result_bands = result->spaceDim(result);
  const char position_separator[2] = {separator, 0};
  // Taken once, since the transducer does not change between lines.
  const bool prune = !subsequential_band(fso, in_band);
  while (fgets_d_string(line, in)) {
    if (length_d_string(line) == 0) continue;
    const char* l = get_d_string(line);
    // Starting from FSO_NONE lets a line with an unknown symbol and a line with an empty
    // intersection take the same branch below.
    uint32_t code = FSO_NONE;
    if (string_to_fso_buff(str, l, ':', separator, 1, alphabets) != nullptr)
      code = inter_bands_fso(result, fso, str, in_band, 0, map, pairs, pool.get());
    if (code == FSO_NONE) {
      if (with_input) std::fprintf(out, "%s,OUT\n", l);
      continue;
    }
    // The intersection cleared the result's properties.
    fso_props* rp = result->props(result);
    // map holds pairs of operand and band, and operand 0 is fso. For in_band 0 of a three-band
    // transducer the pairs are (0,1) and (0,2): result band 0 gets the epsilon of band 1, result
    // band 1 that of band 2. Without this step the path printer could not tell epsilon labels from
    // ordinary ones.
    for (uint32_t k = 0; k < result_bands && k < rp->nb_bands; ++k)
      rp->epsilon[k] = map[2 * k] == 0 ? epsilon_of_band(fso, map[2 * k + 1]) : FSO_NONE;
    // Removes the states from which no final state can be reached, so the enumeration does not
    // follow dead ends. When the prune returns zero, the line is passed over without output.
    if (prune && !prune_co_accessible_fso(nullptr, result, marks, 1)) continue;
    path_line pl{out, with_input ? l : nullptr};
    for_each_output_path_fso(result, paths, text.get(), scratch.get(), ":", position_separator,
                             print_path_line, &pl);
  }
}

void apply_trans_to_file_tr_l143(FILE* out, FILE* in, TR_L143* t, uint32_t in_band, char separator,
                                 int mode) {
  // Whatever happens, the cached context does not outlive the run.
  struct cache_clearer {
    // A destructor does this because the function returns from several places, some of them after
    // failures.
    ~cache_clearer() { clear_tr_l143_apply_cache(); }
  } clearer;
  d_string_own line = make_string(1024), result = make_string(1024);
  if (line == nullptr || result == nullptr) return;
  fso_props* p = t->props;
  if (t->output_kind == TR_L143_OUT_INT && p->subsequential[0] == FSO_YES) {
    // Word to number on band 0, number to word otherwise.
    if (in_band == 0)
      apply_trans_to_lines_tr_l143(out, in, t, mode);
    else
      apply_trans_n_to_string_file_tr_l143(out, in, t, mode);
    return;
  }
  // The deterministic driver needs the generic interface, so t gets a temporary surface. The guard
  // frees only that surface; t stays with the caller.
  if (in_band < p->nb_bands && p->subsequential[in_band] == FSO_YES) {
    FSOBJECT* w = tr_l143_fso_wrap(t);
    if (w == nullptr) return;
    struct surface {
      FSOBJECT* f;
      ~surface() { free_fso_surface(&f); }
    } guard{w};
    apply_trans_det_to_file_fso(out, in, w, in_band, separator, mode);
    return;
  }
  // Made at the first line that needs it and kept for the following ones; an integer-output
  // transducer does not create it.
  tr_l143_apply_context* ctx = nullptr;
  std::unique_ptr<tr_l143_apply_context, free_fn<free_tr_l143_apply_context>> own_ctx;
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0) continue;
    const char* l = get_d_string(line.get());
    if (t->output_kind == TR_L143_OUT_CHAR) {
      if (ctx == nullptr) {
        own_ctx.reset(new_tr_l143_apply_context());
        ctx = own_ctx.get();
        if (ctx == nullptr) return;
      }
      apply_tr_l143_to_string_with_context(result.get(), t, in_band, l, ctx);
    } else {
      FSOBJECT* w = tr_l143_fso_wrap(t);
      if (w == nullptr) return;
      apply_trans_all_outputs_fso(result.get(), w, in_band, l, '.');
      free_fso_surface(&w);
    }
    // In mode 1 only the first output shares a line with the input. In mode 2 the outputs "x\ny"
    // for input "w" become "w:x,y".
    switch (mode) {
      case 0:
        std::fwrite(get_d_string(result.get()), 1, length_d_string(result.get()), out);
        break;
      case 1:
        std::fprintf(out, "%s:%s\n", l, get_d_string(result.get()));
        break;
      case 2:
        replace_char_d_string(result.get(), '\n', ',');
        std::fprintf(out, "%s:%s\n", l, get_d_string(result.get()));
        break;
      default:
        break;
    }
  }
}

// The order of the tests matters: the subsequential test comes first, so the slower methods see
// only bands that are not marked subsequential. with_input becomes the mode of the TR_L143 driver,
// where 2 selects the comma-joined form; the other drivers only test it for nonzero.
void apply_trans_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band, char separator,
                             int with_input) {
  const uint32_t other = in_band == 0 ? 1 : 0;
  if (subsequential_band(fso, in_band)) {
    apply_trans_det_to_file_fso(out, in, fso, in_band, separator, with_input);
    return;
  }
  alph_o* in_alph = fso->getAlph(fso, in_band);
  if (in_alph != nullptr && in_alph->tag == ALPH_TAG_INT) {
    nb_file_to_strings_fso(out, in, fso, in_band, other, 0, with_input);
    return;
  }
  if (fso->type == FSO_TR_L143) {
    apply_trans_to_file_tr_l143(out, in, static_cast<TR_L143*>(fso->underlying), in_band, separator,
                                with_input);
    return;
  }
  if (fso->type == FSO_TR_D143) {
    // Outputs add up: accepted lines print their sum in decimal, others
    // nothing. (The kind reports byte alphabets on both bands, so the sum is
    // taken here rather than through the output alphabet.)
    d_string_own line = make_string(1024);
    if (line == nullptr) return;
    while (fgets_d_string(line.get(), in)) {
      if (length_d_string(line.get()) == 0) continue;
      const uint32_t sum = get_sum_outputs_fso(get_d_string(line.get()), ' ', fso, 0, 1);
      // The cast shows negative totals with their sign: a stored 4294967295 prints as -1.
      if (sum != FSO_NONE) std::fprintf(out, "%d\n", static_cast<int>(sum));
    }
    return;
  }
  // Complete application by intersection.
  if (in_alph == nullptr) return;
  const uint32_t dim = fso->spaceDim(fso);
  std::vector<alph_o*> alphs;
  std::vector<uint32_t> map;
  // Keeps every band but the input band, in order. With dim 3 and in_band 1, alphs holds the
  // alphabets of bands 0 and 2 and map becomes 0, 0, 0, 2, FSO_END.
  for (uint32_t j = 0; j < dim; ++j) {
    if (j == in_band) continue;
    alphs.push_back(fso->getAlph(fso, j));
    map.push_back(0);
    map.push_back(j);
  }
  map.push_back(FSO_END);
  alph_o* in_alphs[1] = {in_alph};
  STR_FSO* s = init_str_fso(STR_FSO_BUFFER, 1, in_alphs);
  if (s == nullptr) return;
  FSOBJECT* str = new_fso_of_str_fso(s);
  // Until the wrapper exists, s has to be freed here; afterwards str->destroy is the only release.
  if (str == nullptr) {
    free_str_fso(&s);
    return;
  }
  struct destroyer {
    FSOBJECT* f;
    ~destroyer() { f->destroy(f); }
  } str_guard{str};
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> result(
      new_fso_of_alphabets(static_cast<uint32_t>(alphs.size()), alphs.data(), 1));
  // An object without states still gets work tables of size 1.
  const uint32_t n = fso->nb_states > 0 ? fso->nb_states : 1;
  std::unique_ptr<pair_lset, free_fn<free_pair_lset>> pairs(new_pair_lset(n));
  std::unique_ptr<d_int, free_fn<free_d_int>> marks(new_d_int(n));
  d_string_own line = make_string(2000);
  fso_path_iter* paths = new_fso_path_iter(1000);
  struct iter_guard {
    fso_path_iter* it;
    ~iter_guard() { free_fso_path_iter(&it); }
  } paths_guard{paths};
  // Tested together once all guards are in place, so whatever was made is released if another
  // piece is lacking.
  if (result == nullptr || pairs == nullptr || marks == nullptr || line == nullptr ||
      paths == nullptr)
    return;
  apply_trans_paths_to_file_fso(out, in, fso, in_band, separator, str, result.get(), pairs.get(),
                                line.get(), in_alphs, map.data(), paths, marks.get(), with_input);
}

// ---- intersection with every object of a file ----

void compose_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t band) {
  // The pool and the pair table are shared by all objects of the stream; the table is sized by the
  // states of fso, the first operand of every intersection.
  std::unique_ptr<plmr, free_fn<free_plmr>> pool(new_plmr(5000));
  std::unique_ptr<pair_lset, free_fn<free_pair_lset>> pairs(
      new_pair_lset(fso->nb_states > 0 ? fso->nb_states : 1));
  if (pool == nullptr || pairs == nullptr) return;
  alph_o* matched = fso->getAlph(fso, band);
  const uint32_t dim = fso->spaceDim(fso);
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> result;
  uint32_t result_object_bands = 0;  // bands of the objects result was made for
  std::vector<uint32_t> map;
  for (;;) {
    uint32_t header[2];
    // A short read ends the run, at the end of the stream as well as inside a header.
    if (std::fread(header, sizeof(uint32_t), 2, in) != 2) break;
    // Little-endian words, as every object file writes them.
    const uint32_t kind = le32toh(header[1]);
    FSOBJECT* obj = nullptr;
    AT_L44* l44 = nullptr;
    if (kind == FSO_CONTAINER_TAG) {
      obj = read_fsobject(in);
    } else if (kind == FSO_AT_L44) {
      l44 = read_at_l44(in);
      // A failed wrap leaves obj null, and the loop then moves on before the guard below exists,
      // so the automaton must be destroyed here.
      if (l44 != nullptr && (obj = at_l44_fso_wrap(l44)) == nullptr) destroy_at_l44(l44);
    } else {
      continue;
    }
    if (obj == nullptr) continue;
    // Frees what was read: a wrapper's surface and its automaton, or the object.
    struct read_object {
      // a is null for container objects and so tells which release applies. The guard sits inside
      // the loop body, so each object is freed before the next is read, also on continue and
      // return.
      FSOBJECT* f;
      AT_L44* a;
      ~read_object() {
        if (a != nullptr) {
          free_fso_surface(&f);
          free_at_l44(a, 0);
        } else {
          free_fso(f);
        }
      }
    } held{obj, l44};
    if (matched != nullptr) same_alphabet_fso(obj, matched, 0);
    const uint32_t obj_dim = obj->spaceDim(obj);
    if (result == nullptr || obj_dim != result_object_bands) {
      // Made on the first object; remade only when an object brings another
      // number of bands, which the band map must follow.
      std::vector<alph_o*> alphs;
      std::vector<uint32_t> eps;
      map.clear();
      // Example: fso with 2 bands, band 1 matched, and an object with 3 bands give the map 0, 0,
      // 1, 1, 1, 2, FSO_END, hence a result of 3 bands: band 0 of fso, then bands 1 and 2 of the
      // object.
      for (uint32_t j = 0; j < dim; ++j) {
        if (j == band) continue;
        map.push_back(0);
        map.push_back(j);
        alphs.push_back(fso->getAlph(fso, j));
        eps.push_back(epsilon_of_band(fso, j));
      }
      for (uint32_t k = 1; k < obj_dim; ++k) {
        map.push_back(1);
        map.push_back(k);
        alphs.push_back(obj->getAlph(obj, k));
        eps.push_back(epsilon_of_band(obj, k));
      }
      map.push_back(FSO_END);
      // Happens when both objects have a single band, the matched one.
      if (alphs.empty()) return;  // nothing would be left of either object
      result.reset(new_fso_of_alphabets(static_cast<uint32_t>(alphs.size()), alphs.data(), 1));
      if (result == nullptr) return;
      result_object_bands = obj_dim;
    }
    FSOBJECT* r = result.get();
    if (inter_bands_fso(r, fso, obj, band, 0, map.data(), pairs.get(), pool.get()) == FSO_NONE)
      continue;
    // The intersection cleared the properties: give the bands their epsilons.
    fso_props* rp = r->props(r);
    // The - 1 leaves out FSO_END: a map of 7 entries gives k from 0 to 2.
    for (uint32_t k = 0; 2 * k < map.size() - 1 && k < rp->nb_bands; ++k)
      rp->epsilon[k] = map[2 * k] == 0 ? epsilon_of_band(fso, map[2 * k + 1])
                                       : epsilon_of_band(obj, map[2 * k + 1]);
    // An AT_L44 result needs its header pair written here, since the reading loop above takes two
    // words before it calls read_at_l44.
    if (r->type == FSO_AT_L44) {
      write_two_u32(out, 106, FSO_AT_L44);
      write_at_l44(out, static_cast<AT_L44*>(r->underlying));
    } else {
      write_fso(out, r);
    }
  }
}
