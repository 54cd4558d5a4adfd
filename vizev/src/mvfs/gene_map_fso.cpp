/*
 * Packs a generalized gene_map into one automaton and maps words with it. The trees are merged
 * behind a common start state 0, renumbered and converted, and each state carries a class number
 * that class_values translates back to the tree type. Mapping goes from the source byte to its
 * tree through start_targets and then follows the context string. Automaton, class table and start
 * table belong together, so replacing one alone gives wrong images. The start table is not saved;
 * reading rebuilds it from the automaton.
 */
#include "mvfs/gene_map_fso.h"

#include <cstring>
#include <memory>
#include <string>

#include "mvfs/at_l13.h"
#include "mvfs/fso_dfs.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map.h"
#include "mvfs/mul_hf.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

constexpr uint32_t kMaxTypes = 255;

using gene_map_fso_own = std::unique_ptr<gene_map_fso, free_fn<free_gene_map_fso>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
// Gives the transition buffer back on every return path. The automaton must outlive this object,
// because the destructor passes it to FSO_freeTransX.
struct trans_buf {
  FSOBJECT* fso;
  fso_trans_buf* buf;
  ~trans_buf() {
    if (buf != nullptr) FSO_freeTransX(fso, buf);
  }
};

// The class value of a state, 0 for a type outside the table.
inline uint32_t class_value(const gene_map_fso* g, FSOBJECT* a, uint32_t state) {
  uint32_t t = a->stateType(a, state);
  return t < g->class_count ? static_cast<uint32_t>(g->class_values[t]) : 0;
}

// Every state type of a read automaton must name a class.
bool types_in_range(FSOBJECT* a, uint32_t class_count) {
  for (uint32_t s = 0; s < a->nb_states; ++s)
    if (a->stateType(a, s) >= class_count) return false;
  return true;
}

// Fills the start-state table of a record whose automaton is set.
bool fill_start_targets(gene_map_fso* g) {
  FSOBJECT* a = g->automaton;
  g->start_targets = static_cast<uint32_t*>(mem_alloc(256 * sizeof(uint32_t)));
  if (g->start_targets == nullptr) return false;
  // MV_NONE marks a byte without a tree; map_word_gene_map_fso writes '#' for it.
  for (uint32_t c = 0; c < 256; ++c) g->start_targets[c] = MV_NONE;
  // Without states there is no state 0 to search, so all entries stay at MV_NONE.
  if (a->nb_states == 0) return true;
  trans_buf cur{a, FSO_getTransX(a)};
  if (cur.buf == nullptr) return false;
  // Runs from 255 down to 0. Comparing before the decrement ends the loop before a wrapped index
  // could reach the body.
  for (uint32_t c = 256; c-- > 0;) {
    // The first transition of each byte, as a lookup would find it.
    if (a->firstTransLetX(a, cur.buf, 0, c, 0) != nullptr)
      g->start_targets[c] = a->arrStateX(a, cur.buf);
  }
  return true;
}

}  // namespace

gene_map_fso* new_gene_map_fso() {
  auto* g = static_cast<gene_map_fso*>(mem_calloc(sizeof(gene_map_fso)));
  if (g == nullptr) return nullptr;
  g->class_values = static_cast<int32_t*>(mem_calloc(256 * sizeof(int32_t)));
  if (g->class_values == nullptr) {
    mem_free(g);
    return nullptr;
  }
  g->epsilon = MV_NONE;
  return g;
}

void free_gene_map_fso(gene_map_fso* g) {
  if (g == nullptr) return;
  if (g->automaton != nullptr) free_fso(g->automaton);
  mem_free(g->start_targets);
  mem_free(g->class_values);
  mem_free(g);
}

// Numbers the distinct types in order of first appearance: 353, 97, 353 give class 0 for 353 and
// class 1 for 97. Type 0 has no reserved number, unlike in put_all_aut_in_one_gene_map. At the
// limit the error is raised once, further new types are passed over and the count stays at 255.
uint32_t compute_new_state_types_gene_map_fso(int32_t* class_values, const gene_map* map) {
  std::memset(class_values, 0, 256 * sizeof(int32_t));
  uint32_t count = 0;
  bool reported = false;
  for (int c = 0; c < 256; ++c) {
    const AT_L13* tree = map->trees[c];
    if (tree == nullptr) continue;
    for (uint32_t s = 0; s < tree->nb_states; ++s) {
      int32_t type = static_cast<int32_t>(tree->state[s]->type);
      uint32_t k = 0;
      while (k < count && class_values[k] != type) ++k;
      if (k < count) continue;
      if (count >= kMaxTypes) {
        if (!reported)
          P_THROWF(MV_ERROR,
                   "Sorry I can't handle mappings with more characters than half the ASCII (128).");
        reported = true;
        continue;
      }
      class_values[count++] = type;
    }
  }
  return count;
}

gene_map_fso* gene_map_fso_of_gene_map(const gene_map* map) {
  if (map->state != 1) {
    P_THROWF(MV_ERROR, "The structure cannot be saved in that state.");
    return nullptr;
  }
  gene_map_fso_own g(new_gene_map_fso());
  if (g == nullptr) return nullptr;
  // The cast to uint8_t widens a byte such as 0xE9 to 233 instead of extending its sign.
  g->epsilon = static_cast<uint8_t>(map->epsilon);
  g->state = map->state;
  g->class_count = compute_new_state_types_gene_map_fso(g->class_values, map);
  // This call fills class_values and class_count together with the state types of merged, so the
  // numbers in the states are indexes into exactly this table.
  AT_L13* merged = put_all_aut_in_one_gene_map(g->class_values, &g->class_count, map);
  if (merged == nullptr) return nullptr;
  // Once wrapped, merged is freed through the wrapper; only after a failed wrap must it be
  // destroyed by hand. The MUL_HF below follows the same rule.
  fso_own wrapped(at_l13_fso_wrap(merged));
  if (wrapped == nullptr) {
    destroy_at_l13(merged);
    return nullptr;
  }
  int acyclic = 0;
  // State 0 has to remain the start state, since fill_start_targets and map_word_gene_map_fso look
  // up source bytes there.
  fso_own renumbered(renumber_states_fso(nullptr, wrapped.get(), &acyclic));
  if (renumbered == nullptr) return nullptr;
  MUL_HF* m = fso_to_mul_hf_buff(renumbered.get());
  if (m == nullptr) return nullptr;
  FSOBJECT* a = mul_hf_fso_wrap(m);
  if (a == nullptr) {
    release_mul_hf(m, 0);
    return nullptr;
  }
  g->automaton = a;
  if (!fill_start_targets(g.get())) return nullptr;
  return g.release();
}

// With the table 0, 97, 353 a state of type 353 gets type 2. A type that is not in the table stays
// as it is. Run it once per automaton: a second run would take class numbers for raw types.
void classify_state_types_gene_map_fso(FSOBJECT* automaton, const gene_map_fso* g) {
  for (uint32_t s = 0; s < automaton->nb_states; ++s) {
    uint32_t t = automaton->stateType(automaton, s);
    for (uint32_t k = 0; k < g->class_count; ++k)
      if (static_cast<uint32_t>(g->class_values[k]) == t) {
        automaton->setStateType(automaton, s, k);
        break;
      }
  }
}

// A class value above 256 ends the walk, so 353 gives 'a' at once, while 97 gives 'a' only if the
// context is used up or no transition fits. cur holds one transition at a time, so the arrival
// state must be read before the next lookup. out and work must be different strings.
int map_word_gene_map_fso(d_string* out, const char* word, const gene_map_fso* g, int keep_epsilon,
                          d_string* work) {
  size_t n = strlen(word);
  if (!reserve_d_string(out, n + 1)) return 0;
  clear_d_string(out);
  FSOBJECT* a = g->automaton;
  char* buf = get_d_string(out);
  size_t k = 0;
  // A record read in a state other than 1 has no automaton; every byte is then unknown and "abc"
  // gives "###".
  if (a == nullptr || a->nb_states == 0) {
    std::memset(buf, GENE_MAP_UNKNOWN, n);
    buf[n] = '\0';
    set_length_d_string(out, n);
    return 1;
  }
  trans_buf cur{a, FSO_getTransX(a)};
  if (cur.buf == nullptr) return 0;
  const char eps = static_cast<char>(g->epsilon & 0xFFu);
  for (size_t i = 0; i < n; ++i) {
    char img;
    uint8_t byte = static_cast<uint8_t>(word[i]);
    uint32_t state = MV_NONE;
    // Both ways lead to the same state; the search serves a record whose table has not been
    // filled.
    if (g->start_targets != nullptr)
      state = g->start_targets[byte];
    else if (a->firstTransLetX(a, cur.buf, 0, byte, 0) != nullptr)
      state = a->arrStateX(a, cur.buf);
    if (state == MV_NONE) {
      // Skips the epsilon test below, so an unknown byte leaves its mark whatever the epsilon is.
      buf[k++] = GENE_MAP_UNKNOWN;
      continue;
    }
    if (!context_string_gene_map(work, word, static_cast<uint32_t>(i), GENE_MAP_PAD)) return 0;
    // Fetched for each position, since building the context may have moved the buffer.
    const char* ctx = get_d_string(work);
    size_t len = length_d_string(work);
    fso_trans_buf* t;
    for (size_t c = 0;; ++c) {
      uint32_t v = class_value(g, a, state);
      if (v > 256 || c == len) {
        img = static_cast<char>(v & 0xFFu);
        break;
      }
      t = a->firstTransLetX(a, cur.buf, state, static_cast<uint8_t>(ctx[c]), 0);
      if (t == nullptr) {
        img = static_cast<char>(v & 0xFFu);
        break;
      }
      state = a->arrStateX(a, t);
    }
    if (keep_epsilon || img != eps) buf[k++] = img;
  }
  buf[k] = '\0';
  set_length_d_string(out, k);
  return 1;
}

int map_file_gene_map_fso(FILE* out, FILE* in, const gene_map_fso* g, int keep_epsilon) {
  std::unique_ptr<d_string, free_fn<free_d_string>> res(new_d_string(64));
  std::unique_ptr<d_string, free_fn<free_d_string>> work(new_d_string(64));
  if (res == nullptr || work == nullptr) return 0;
  std::string line;
  while (read_text_line(in, &line)) {
    // Lines are mapped whole, so a '\r' left here would count as a context byte.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!map_word_gene_map_fso(res.get(), line.c_str(), g, keep_epsilon, work.get())) return 0;
    fprintf(out, "%s\n", get_d_string(res.get()));
  }
  return ferror(out) ? 0 : 1;
}

int write_gene_map_fso(FILE* file, const gene_map_fso* g) {
  write_two_u32(file, GENE_MAP_FSO, GENE_MAP_FSO_VERSION);
  write_u32(file, g->epsilon);
  write_u32(file, static_cast<uint32_t>(g->state));
  // Four words are already written at this point, so a refused record still leaves a 16-byte
  // header in the file.
  if (g->state != 1) {
    P_THROWF(MV_ERROR, "The structure cannot be saved in that state.");
    return 0;
  }
  if (g->automaton != nullptr) {
    write_u32(file, FSO_CONTAINER_TAG);
    if (!FSO_write(g->automaton, file)) return 0;
  } else {
    // Stands where the container tag would be and tells the reader that no automaton follows.
    write_u32(file, MV_NONE);
  }
  write_u32(file, g->class_count);
  for (uint32_t k = 0; k < g->class_count; ++k)
    write_u32(file, static_cast<uint32_t>(g->class_values[k]));
  return ferror(file) ? 0 : 1;
}

gene_map_fso* read_gene_map_fso(FILE* file) {
  stream_reader r = make_stream_reader(file);
  uint32_t type = 0, version = 0, eps = 0, state = 0, mark = 0;
  if (!sr_read_u32(&r, &type) || type != GENE_MAP_FSO) {
    P_THROWF(MV_ERROR, "Incorrect input type.");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version <= 100) {
    P_THROWF(MV_ERROR, "Unknown file version.");
    return nullptr;
  }
  sr_read_u32(&r, &eps);
  sr_read_u32(&r, &state);
  if (r.failed) {
    P_THROWF(MV_ERROR, "Incorrect gene_map_fso body\n");
    return nullptr;
  }
  gene_map_fso_own g(new_gene_map_fso());
  if (g == nullptr) return nullptr;
  g->epsilon = eps;
  g->state = static_cast<int32_t>(state);
  // The result is not null here: the caller gets a record without automaton and has to look at
  // state to notice.
  if (state != 1) {
    P_THROWF(MV_ERROR, "I can't read the object in that state.");
    return g.release();
  }
  if (!sr_read_u32(&r, &mark)) {
    P_THROWF(MV_ERROR, "Incorrect gene_map_fso body\n");
    return nullptr;
  }
  // Any other word, MV_NONE included, means no automaton, and the class table follows directly.
  if (mark == FSO_CONTAINER_TAG) {
    g->automaton = read_fsobject(file);
    if (g->automaton == nullptr) return nullptr;
    FSOBJECT* a = g->automaton;
    // The container may hold a kind of automaton that lacks some operations. Mapping calls these
    // through their pointers without testing them, so they are required here.
    if (a->spaceDim(a) != 1 || a->stateType == nullptr || a->firstTransLetX == nullptr ||
        a->arrStateX == nullptr || a->getTransX == nullptr) {
      P_THROWF(MV_ERROR, "Incorrect gene_map_fso body\n");
      return nullptr;
    }
  }
  // read_fsobject has moved the file on, so the class table is read with a new reader.
  stream_reader w = make_stream_reader(file);
  uint32_t n = 0;
  // class_values has 256 entries, so a larger n would write past its end.
  if (!sr_read_u32(&w, &n) || n > 256 || !sr_check_count(&w, n, 4)) {
    P_THROWF(MV_ERROR, "Incorrect gene_map_fso body\n");
    return nullptr;
  }
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t v = 0;
    if (!sr_read_u32(&w, &v)) {
      P_THROWF(MV_ERROR, "Incorrect gene_map_fso body\n");
      return nullptr;
    }
    g->class_values[k] = static_cast<int32_t>(v);
  }
  g->class_count = n;
  // Needs n, so it can only follow the class table. A type of n or more would have no entry and
  // silently count as value 0.
  if (g->automaton != nullptr && !types_in_range(g->automaton, n)) {
    P_THROWF(MV_ERROR, "Incorrect gene_map_fso body\n");
    return nullptr;
  }
  if (g->automaton != nullptr && !fill_start_targets(g.get())) return nullptr;
  return g.release();
}
