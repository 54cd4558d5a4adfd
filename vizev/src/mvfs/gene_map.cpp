/*
 * Learns a context-dependent byte map from word pairs and applies it to words. Learning turns
 * every position of a source word into a context string and enters it, with the image byte, into
 * the tree of that source byte. Generalization then cuts the trees, and only after it do the state
 * types have the form that mapping reads. Mapping builds the same context string and walks the
 * tree until a state decides. The string builder and the ordered transition lookup serve both
 * sides, so a change to either must suit both.
 */
#include "mvfs/gene_map.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/at_l13_trim.h"
#include "mvfs/fso_props.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

constexpr uint32_t kTreeCapacity = 1000;
constexpr uint32_t kMaxClasses = 255;

using gene_map_own = std::unique_ptr<gene_map, release_fn<release_gene_map>>;
// Destroys an automaton held by a local pointer outright on an early return; the trees in a map's
// table go through free_at_l13 with owner 0 instead.
struct at_l13_deleter {
  void operator()(AT_L13* a) const { destroy_at_l13(a); }
};
using at_l13_own = std::unique_ptr<AT_L13, at_l13_deleter>;

// Linear search in one state's list. The early stop relies on ascending labels: looking for 'b'
// among 'a' and 'd' ends at 'd'. In an unsorted list an existing transition could look absent, and
// add_context_gene_map would then add a second one for the same label. REQUIRES: state <
// nb_states.
const atl13_trans* find_trans(const AT_L13* a, uint32_t state, uint8_t label) {
  for (const atl13_trans* t = a->state[state]->first; t != nullptr; t = t->next) {
    uint32_t l = label_atl13_trans(t);
    if (l == label) return t;
    if (l > label) break;  // lists are in ascending label order
  }
  return nullptr;
}

// Splits a map-file line into its first two white-space separated words.
bool two_words(const std::string& line, std::string* a, std::string* b) {
  const char* ws = " \t\r\n\f\v";
  size_t p = line.find_first_not_of(ws);
  if (p == std::string::npos) return false;
  size_t e = line.find_first_of(ws, p);
  if (e == std::string::npos) return false;
  size_t q = line.find_first_not_of(ws, e);
  if (q == std::string::npos) return false;
  // Anything after the second word is ignored. If the second word ends the line, f is npos and the
  // rest of the line is taken.
  size_t f = line.find_first_of(ws, q);
  *a = line.substr(p, e - p);
  *b = line.substr(q, f == std::string::npos ? std::string::npos : f - q);
  return true;
}

// Reads one line without its line end; false at the end of the file.
bool next_line(FILE* in, std::string* line) {
  const bool any = read_text_line(in, line);
  // With CRLF line ends the '\r' would otherwise become the last byte of the word in
  // map_file_gene_map, which maps whole lines, and so change the contexts.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// The image of position i: walks the byte's tree along the context.
char map_position(const gene_map* map, const char* word, uint32_t i, const d_string* context) {
  // The unsigned cast keeps bytes from 128 up from turning into negative indexes.
  const AT_L13* tree = map->trees[static_cast<uint8_t>(word[i])];
  if (tree == nullptr || tree->nb_states == 0) return GENE_MAP_UNKNOWN;
  const char* ctx = get_d_string(context);
  uint64_t len = length_d_string(context);
  uint32_t state = 0;
  for (uint64_t k = 0;; ++k) {
    uint32_t d = tree->state[state]->type;
    // Types from 257 up belong to decided states: 353 is 256 + 97, so the walk ends at once with
    // 'a'. A plain 97 also means 'a', but only as a fallback when the context is used up here or
    // has no transition for its next byte.
    if (d >= 257 || k == len) return static_cast<char>(d & 0xFFu);
    const atl13_trans* t = find_trans(tree, state, static_cast<uint8_t>(ctx[k]));
    if (t == nullptr) return static_cast<char>(d & 0xFFu);
    state = arrival_atl13_trans(t);
  }
}

}  // namespace

gene_map* new_gene_map() {
  auto* m = static_cast<gene_map*>(mem_calloc(sizeof(gene_map)));
  if (m == nullptr) return nullptr;
  // Zero-filled entries are null pointers, which the rest of the code reads as "no tree for this
  // byte".
  m->trees = static_cast<AT_L13**>(mem_calloc(256 * sizeof(AT_L13*)));
  if (m->trees == nullptr) {
    mem_free(m);
    return nullptr;
  }
  m->epsilon = GENE_MAP_DEFAULT_EPSILON;
  return m;
}

void release_gene_map(gene_map* map, int32_t owner) {
  if (map == nullptr) return;
  if (map->refcount < 2) {
    if (map->trees != nullptr)
      for (int c = 0; c < 256; ++c) free_at_l13(map->trees[c], 0);
    mem_free(map->trees);
    mem_free(map);
  } else if (owner == map->owner) {
    --map->refcount;
  }
}

// Examples with pad '$': "abc" at position 1 has left_len = right_len = 2 and gives "ac$$";
// position 0 gives "$bc$". Each side counts its pad, so the lengths add up to n + 1, and the
// reserve asks for one byte more for the NUL. The nearest neighbours come first, which lets a cut
// tree decide on a short prefix.
int context_string_gene_map(d_string* out, const char* word, uint32_t position, char pad) {
  size_t n = strlen(word);
  if (!reserve_d_string(out, n + 2)) return 0;
  clear_d_string(out);
  // Left side: word[position-1] .. word[0], pad; right side: word[position+1]
  // .. word[n-1], pad. Indexes past a side's end mean that side is used up.
  size_t left_len = position + 1, right_len = n - position;
  char* buf = get_d_string(out);
  size_t k = 0;
  auto left = [&](size_t j) { return j < position ? word[position - 1 - j] : pad; };
  auto right = [&](size_t j) { return j + position + 1 < n ? word[position + 1 + j] : pad; };
  size_t li = 0, ri = 0;
  while (li < left_len || ri < right_len) {
    if (li < left_len) buf[k++] = left(li++);
    if (ri < right_len) buf[k++] = right(ri++);
  }
  buf[k] = '\0';
  set_length_d_string(out, k);
  return 1;
}

// In an empty tree "$b$" creates states 1, 2 and 3 below the root 0; "$c$" then shares state 1 and
// adds 4 and 5. A new state gets the highest index, so a child has a larger number than its
// parent. The cutting pass of generalize_tree_gene_map depends on that order.
int add_context_gene_map(AT_L13* tree, const char* context, uint8_t image) {
  if (tree->nb_states == 0 && add_state_atl13(tree) != 1) return 0;
  uint32_t state = 0;
  const char* p = context;
  for (; *p != '\0'; ++p) {
    const atl13_trans* t = find_trans(tree, state, static_cast<uint8_t>(*p));
    if (t == nullptr) break;
    state = arrival_atl13_trans(t);
  }
  if (*p == '\0') return 1;  // the first example of a full context stays
  for (; *p != '\0'; ++p) {
    uint32_t before = tree->nb_states;
    // The call returns the new number of states, so success means that the added state has index
    // before.
    if (add_state_atl13(tree) != before + 1) return 0;
    if (!add_trans_atl13(tree, state, static_cast<uint8_t>(*p), before)) return 0;
    ++tree->nb_transitions;
    state = before;
  }
  // The + 1 keeps type 0 free for states without an image. 'a' is stored as 98 here, and
  // generalization subtracts the 1 again.
  tree->state[state]->type = uint32_t{image} + 1;
  return 1;
}

// A failure midway leaves the positions entered so far in the map, so the caller has to drop the
// map, as generalize_map_file does.
int add_example_gene_map(gene_map* map, const char* source, const char* image, d_string* work) {
  size_t n = strlen(source);
  if (strlen(image) != n) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (!context_string_gene_map(work, source, static_cast<uint32_t>(i), GENE_MAP_PAD)) return 0;
    // This is a reference to the table slot: a new tree belongs to the map before its root is
    // added, so release_gene_map still frees it if that step fails.
    AT_L13*& tree = map->trees[static_cast<uint8_t>(source[i])];
    if (tree == nullptr) {
      tree = init_at_l13(kTreeCapacity);
      if (tree == nullptr) return 0;
      tree->refcount = 1;
      if (add_state_atl13(tree) != 1) return 0;
    }
    if (!add_context_gene_map(tree, get_d_string(work), static_cast<uint8_t>(image[i]))) return 0;
  }
  return 1;
}

// Example: "$b$" with image x and "$c$" with image y make states 0 to 5. States 2 and 4 each see
// one image and get types 376 and 377, states 3 and 5 are cut, and states 0 and 1 see both images
// and keep a plain byte. REQUIRES: a tree as add_context_gene_map builds it. In a generalized tree
// a typed root would be taken for the end of a context and everything below it cut off.
int generalize_tree_gene_map(AT_L13* tree, AT_L13* work) {
  uint32_t n = tree->nb_states;
  if (n == 0) return 1;
  struct image_count {
    uint32_t image, count;
  };
  std::vector<uint8_t> done(n, 0), conflict(n, 0);
  std::vector<uint32_t> count(n, 0), image(n, 0);
  // Pair lists in entry order; the "front" of the list is the back here.
  std::vector<std::vector<image_count>> pairs(n);
  // Adds up counts by image, so an image occurs once in a list; a new image goes to the back.
  auto enter = [](std::vector<image_count>& list, uint32_t img, uint32_t c) {
    for (image_count& e : list)
      if (e.image == img) {
        e.count += c;
        return;
      }
    list.push_back({img, c});
  };
  // 1. Bottom-up: a state is handled once all its children are.
  for (bool progress = true; progress;) {
    // Children have higher numbers than their parents, so an ascending pass leaves the parent to a
    // later one. The chain 0-1-2-3 takes four passes that do work and a fifth that finds nothing
    // and ends the loop.
    progress = false;
    for (uint32_t s = 0; s < n; ++s) {
      if (done[s]) continue;
      atl13_state* st = tree->state[s];
      // A typed state ends a learned context and counts as one, however many examples repeated
      // that context, because add_context_gene_map ignores repeats. Its type is cleared here and
      // set anew in step 2.
      if (st->type != 0) {
        count[s] = 1;
        image[s] = st->type - 1;
        st->type = 0;
        done[s] = 1;
        progress = true;
        continue;
      }
      bool ready = true;
      for (const atl13_trans* t = st->first; t != nullptr && ready; t = t->next)
        ready = done[arrival_atl13_trans(t)] != 0;
      if (!ready) continue;
      bool same = true;
      bool first = true;
      uint32_t img = 0, total = 0;
      for (const atl13_trans* t = st->first; t != nullptr; t = t->next) {
        uint32_t q = arrival_atl13_trans(t);
        // A single conflicting child makes the parent conflict too, so a decided state has one
        // image in all its contexts.
        if (conflict[q] || (!first && image[q] != img)) same = false;
        img = first ? image[q] : img;
        first = false;
        total += count[q];
      }
      // first is still true only for a state without transitions. It takes the other branch, where
      // its empty list later yields type 0.
      if (same && !first) {
        image[s] = img;
        count[s] = total;
      } else {
        conflict[s] = 1;
        for (const atl13_trans* t = st->first; t != nullptr; t = t->next) {
          uint32_t q = arrival_atl13_trans(t);
          if (conflict[q]) {
            // Appending the child's list from its back reverses the order, which matters for ties.
            // In the example above state 1 holds x, y and picks y, while state 0 receives y, x and
            // picks x.
            for (auto it = pairs[q].rbegin(); it != pairs[q].rend(); ++it)
              enter(pairs[s], it->image, it->count);
          } else {
            enter(pairs[s], image[q], count[q]);
          }
        }
      }
      done[s] = 1;
      progress = true;
    }
  }
  // 2. Top-down: decided states cut their subtrees.
  std::vector<uint8_t>& removed = done;
  // removed is another name for done, whose marks are no longer needed. Without the reset every
  // state would count as cut.
  std::fill(removed.begin(), removed.end(), 0);
  // One ascending pass is enough: a parent is visited before its children, so the mark travels
  // down the whole subtree.
  for (uint32_t s = 0; s < n; ++s) {
    atl13_state* st = tree->state[s];
    if (!conflict[s] && !removed[s]) {
      st->type = image[s] + 256;
      for (const atl13_trans* t = st->first; t != nullptr; t = t->next)
        removed[arrival_atl13_trans(t)] = 1;
      st->first = nullptr;
    } else if (removed[s]) {
      for (const atl13_trans* t = st->first; t != nullptr; t = t->next)
        removed[arrival_atl13_trans(t)] = 1;
    } else {
      // Highest count, scanning from the front (the newest entry); a tie
      // keeps the earlier-scanned, i.e. newest, image.
      uint32_t best = 0, best_count = 0;
      bool any = false;
      for (auto it = pairs[s].rbegin(); it != pairs[s].rend(); ++it)
        if (!any || it->count > best_count) {
          best = it->image;
          best_count = it->count;
          any = true;
        }
      st->type = best;
    }
  }
  // 3. Removed states lose type and transitions.
  uint32_t nt = 0;
  for (uint32_t s = 0; s < n; ++s) {
    if (removed[s]) {
      // A removed state now leads to no typed state, which is what makes the coaccessible trim
      // below drop it.
      tree->state[s]->type = 0;
      tree->state[s]->first = nullptr;
    }
    for (const atl13_trans* t = tree->state[s]->first; t != nullptr; t = t->next) ++nt;
  }
  // Counted afresh, since whole transition lists were dropped at once above.
  tree->nb_transitions = nt;
  // 4. Keep the useful part, minimize, copy back.
  at_l13_own own_work;
  if (work == nullptr) {
    own_work.reset(init_at_l13(kTreeCapacity));
    work = own_work.get();
    if (work == nullptr) return 0;
  }
  if (trim_coaccessible_at_l13(work, tree, nullptr) == MV_NONE) return 0;
  // Cutting and trimming a tree cannot create a cycle, so this can be stated before minimization.
  work->props->acyclic = FSO_YES;
  if (!minimize_at_l13(work, 1, nullptr, nullptr)) return 0;
  if (trim_coaccessible_at_l13(tree, work, nullptr) == MV_NONE) return 0;
  return 1;
}

// A failure partway leaves some trees generalized while state is still 0. Such a map must be
// released and not tried again, since a tree may go through generalization only once.
int generalize_gene_map(gene_map* map) {
  at_l13_own work(init_at_l13(kTreeCapacity));
  if (work == nullptr) return 0;
  for (int c = 0; c < 256; ++c)
    if (map->trees[c] != nullptr && !generalize_tree_gene_map(map->trees[c], work.get())) return 0;
  map->state = 1;
  return 1;
}

gene_map* generalize_map_file(FILE* file, char epsilon) {
  gene_map_own map(new_gene_map());
  if (map == nullptr) return nullptr;
  map->epsilon = epsilon;
  std::unique_ptr<d_string, free_fn<free_d_string>> work(new_d_string(64));
  if (work == nullptr) return nullptr;
  std::string line, source, image;
  while (next_line(file, &line)) {
    if (line.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;
    // Source and image must be two words of the same length: an image word
    // of another length leaves positions without an image.
    if (!two_words(line, &source, &image) || source.size() != image.size()) {
      P_THROWF(MV_ERROR, "Incorrect syntax:\n----\n  %s\n----\n", line.c_str());
      continue;
    }
    // The lengths were compared above, so a 0 here means that memory ran out.
    if (!add_example_gene_map(map.get(), source.c_str(), image.c_str(), work.get())) {
      P_THROWF(MV_MEMORY, "Not enough memory in generalize_map_file\n");
      return nullptr;
    }
  }
  if (!generalize_gene_map(map.get())) {
    P_THROWF(MV_MEMORY, "Not enough memory in generalize_map_file\n");
    return nullptr;
  }
  return map.release();
}

// out and work must be different strings, because work is rebuilt for every position while buf
// points into out. At most one byte is written per source byte, so n + 1 bytes are enough. With
// epsilon '0' the images a, 0, b give "ab", or "a0b" with keep_epsilon.
int map_word_gene_map(d_string* out, const char* word, const gene_map* map, int keep_epsilon,
                      d_string* work) {
  size_t n = strlen(word);
  if (!reserve_d_string(out, n + 1)) return 0;
  clear_d_string(out);
  char* buf = get_d_string(out);
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!context_string_gene_map(work, word, static_cast<uint32_t>(i), GENE_MAP_PAD)) return 0;
    char img = map_position(map, word, static_cast<uint32_t>(i), work);
    // The unknown mark is tested first, so it is written even if the epsilon is '#' itself.
    if (img == GENE_MAP_UNKNOWN || keep_epsilon || img != map->epsilon) buf[k++] = img;
  }
  buf[k] = '\0';
  set_length_d_string(out, k);
  return 1;
}

int map_file_gene_map(FILE* out, FILE* in, const gene_map* map, int keep_epsilon) {
  std::unique_ptr<d_string, free_fn<free_d_string>> res(new_d_string(64));
  std::unique_ptr<d_string, free_fn<free_d_string>> work(new_d_string(64));
  if (res == nullptr || work == nullptr) return 0;
  std::string line;
  while (next_line(in, &line)) {
    if (line.empty()) continue;
    // The whole line is one word here, blanks included; it is not split as a map-file line is.
    if (!map_word_gene_map(res.get(), line.c_str(), map, keep_epsilon, work.get())) return 0;
    fprintf(out, "%s\n", get_d_string(res.get()));
  }
  return ferror(out) ? 0 : 1;
}

int compare_with_map_file_gene_map(FILE* out, FILE* map_file, const gene_map* map) {
  std::unique_ptr<d_string, free_fn<free_d_string>> res(new_d_string(64));
  std::unique_ptr<d_string, free_fn<free_d_string>> work(new_d_string(64));
  if (res == nullptr || work == nullptr) return 0;
  std::string line, source, image;
  while (next_line(map_file, &line)) {
    if (line.empty()) continue;
    if (!two_words(line, &source, &image)) {
      P_THROWF(MV_ERROR, "Incorrect syntax:\n----\n  %s\n----\n", line.c_str());
      continue;
    }
    // Keeping the epsilons makes the result as long as source, so it can be compared directly; an
    // image of another length prints [0].
    if (!map_word_gene_map(res.get(), source.c_str(), map, 1, work.get())) return 0;
    fprintf(out, "[%d] %s\n", image == get_d_string(res.get()) ? 1 : 0, line.c_str());
  }
  return ferror(out) ? 0 : 1;
}

int write_gene_map(FILE* file, const gene_map* map) {
  write_two_u32(file, GENE_MAP_TYPE, GENE_MAP_VERSION);
  write_u8(file, static_cast<uint8_t>(map->epsilon));
  write_u32(file, static_cast<uint32_t>(map->state));
  // In any other state only the header and the end word are written, so no tree of a map still
  // learning is saved.
  if (map->state == 1)
    for (uint32_t c = 0; c < 256; ++c)
      if (map->trees[c] != nullptr) {
        write_u32(file, c);
        write_at_l13(file, map->trees[c]);
      }
  write_u32(file, MV_NONE);
  return ferror(file) ? 0 : 1;
}

gene_map* read_gene_map(FILE* file) {
  stream_reader r = make_stream_reader(file);
  uint32_t version = 0, state = 0;
  uint8_t eps = 0;
  if (!read_typed_header(&r, GENE_MAP_TYPE, 101, UINT32_MAX, &version, kIncorrectFileType,
                         "Unknown file version (%u)\n"))
    return nullptr;
  sr_read_u8(&r, &eps);
  sr_read_u32(&r, &state);
  // The two reads above are not tested one by one; a failure of either shows in r.failed.
  if (r.failed) {
    P_THROWF(MV_ERROR, "Incorrect gene_map body\n");
    return nullptr;
  }
  gene_map_own map(new_gene_map());
  if (map == nullptr) return nullptr;
  map->epsilon = static_cast<char>(eps);
  map->state = static_cast<int32_t>(state);
  if (state != 1) return map.release();
  for (;;) {
    // read_at_l13 moves the file on by itself, so every pair starts with a new reader.
    stream_reader w = make_stream_reader(file);
    uint32_t c = 0;
    // The range test must come before the table access. A filled slot is refused because a second
    // tree would overwrite the only pointer to the first.
    if (!sr_read_u32(&w, &c) || (c != MV_NONE && (c > 255 || map->trees[c] != nullptr))) {
      P_THROWF(MV_ERROR, "Incorrect gene_map body\n");
      return nullptr;
    }
    if (c == MV_NONE) break;
    AT_L13* tree = read_at_l13(file);
    if (tree == nullptr) return nullptr;
    tree->refcount = 1;
    map->trees[c] = tree;
  }
  return map.release();
}

// State 0 is the new start; a first tree of 3 states gets numbers 1 to 3 (b = 1) and the next tree
// begins at b = 4. REQUIRES: a generalized map, since the trimmed property set below rests on the
// trim done there.
AT_L13* put_all_aut_in_one_gene_map(int32_t* class_values, uint32_t* class_count,
                                    const gene_map* map) {
  std::memset(class_values, 0, 256 * sizeof(int32_t));
  // Class 0 is taken in advance: the cleared table already holds type 0 at index 0.
  uint32_t classes = 1;
  at_l13_own all(init_at_l13(kTreeCapacity));
  if (all == nullptr || add_state_atl13(all.get()) != 1) return nullptr;
  for (uint32_t c = 0; c < 256; ++c) {
    const AT_L13* tree = map->trees[c];
    if (tree == nullptr || tree->nb_states == 0) continue;
    uint32_t b = all->nb_states;
    // State b does not exist yet; the loop below adds it first, so the target is in place before
    // minimization.
    if (!add_trans_atl13(all.get(), 0, c, b)) return nullptr;
    ++all->nb_transitions;
    for (uint32_t k = 0; k < tree->nb_states; ++k) {
      uint32_t type = tree->state[k]->type;
      uint32_t cls = 0;
      while (cls < classes && static_cast<uint32_t>(class_values[cls]) != type) ++cls;
      if (cls == classes) {
        // Class numbers thus end at 254. One image can need two classes, as 97 and 353 do for 'a'.
        if (classes >= kMaxClasses) {
          // A class number must index the 256-entry table: refuse the map.
          P_THROWF(MV_ERROR, "Sorry, I can only handle mappings with <= 128 different characters.");
          *class_count = classes;
          return nullptr;
        }
        class_values[classes++] = static_cast<int32_t>(type);
      }
      if (add_state_atl13(all.get()) != b + k + 1) return nullptr;
      all->state[b + k]->type = cls;
    }
    // A second loop, because a transition may lead to a state that the first loop had not copied
    // yet.
    for (uint32_t k = 0; k < tree->nb_states; ++k)
      for (const atl13_trans* t = tree->state[k]->first; t != nullptr; t = t->next) {
        if (!add_trans_atl13(all.get(), b + k, label_atl13_trans(t), b + arrival_atl13_trans(t)))
          return nullptr;
        ++all->nb_transitions;
      }
  }
  *class_count = classes;
  all->props->minimal = FSO_UNKNOWN;
  all->props->tree = FSO_UNKNOWN;
  all->props->acyclic = FSO_UNKNOWN;
  all->props->trimmed = FSO_YES;
  if (!minimize_at_l13(all.get(), 1, nullptr, nullptr)) return nullptr;
  return all.release();
}

int assert_struct_gene_map(const gene_map* map) {
  for (int c = 0; c < 256; ++c)
    if (map->trees[c] != nullptr && !assert_struct_at_l13(map->trees[c])) return 0;
  return 1;
}

uint64_t size_gene_map(const gene_map* map) {
  // The record gives 24 bytes and the table 256 * 8 = 2048, so a map without trees reports 2072.
  uint64_t total = ((sizeof(gene_map) + 7) & ~uint64_t{7}) + 256 * sizeof(AT_L13*);
  for (int c = 0; c < 256; ++c)
    if (map->trees[c] != nullptr) total += mem_size_at_l13(map->trees[c]);
  return total;
}
