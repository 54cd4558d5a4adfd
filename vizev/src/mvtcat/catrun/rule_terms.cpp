/*
 * Decides a compiled AND, OR, NOT or MIN rule from its hit terms alone, and marks the fields named
 * in a file. The term list is first reduced to ascending distinct terms with counts; the rule's
 * node words are then walked once, front to back. Operators open frames on a stack in the work
 * area, each leaf hands its flag and score to the top frame, and a full frame is closed into one
 * result for the frame below it.
 */
#include "mvtcat/catrun/rule_terms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvtcat/catmatch/mcatrules.h"

struct rule_terms_work {
  int32_t refcount = 0;
  int32_t owner = 0;
  struct frame {
    // k is the number of children expected, n the minimum of a MIN node, done the children seen so
    // far and set those of them that held.
    uint32_t code, k, n, done, set;
    float sum;
  };
  std::vector<frame> frames;
  std::vector<uint32_t> multiplicity;
};

rule_terms_work* new_rule_terms_work() { return new (std::nothrow) rule_terms_work(); }

void free_rule_terms_work(rule_terms_work* w, int32_t owner) {
  if (w == nullptr || !ref_release_owned(w->refcount, w->owner, owner)) return;
  delete w;
}

namespace {

// The flag and score of a closed frame.
void close_frame(const rule_terms_work::frame& f, int32_t kind, int* flag, float* score) {
  const auto k = static_cast<float>(f.k);
  switch (f.code) {
    // Averaging divides by k + 1, so two children of score 1 give 2 / 3.
    case 1:
      *flag = f.set == f.k;
      *score = kind == 1 ? f.sum / (k + 1) : f.sum;
      break;
    case 2:
      *flag = f.set > 0;
      *score = kind == 1 ? (f.k < 2 ? 1.0F : (f.sum - 1) / k + 1) : f.sum;
      break;
    case 3:
      *flag = f.set == 0;
      *score = kind == 1 && *flag ? 1.0F : 0.0F;
      break;
    default: {  // MIN n
      *flag = f.set >= f.n;
      // With k = 3 and n = 2, a sum of 2 gives 0 / 2 + 1 = 1 and a sum of 3 gives 1 / 2 + 1 = 1.5;
      // max stops a low sum from going below 0.
      if (kind == 1)
        *score = f.k < 2 ? 1.0F
                         : std::max(0.0F, (f.sum - static_cast<float>(f.n)) /
                                                  (k - static_cast<float>(f.n) + 1) +
                                              1);
      else
        *score = f.sum;
    }
  }
}

}  // namespace

int evaluate_rule_on_terms(uint32_t rule, uint32_t* terms, uint32_t count, int32_t score_kind,
                           float* score_out, const mcatrules* rules, rule_terms_work* w) {
  auto result = [&](int flag, float score) {
    if (score_kind != 0) *score_out = score;
    return flag;
  };
  // Distinct terms in ascending order, with their multiplicities.
  std::sort(terms, terms + count);
  w->multiplicity.clear();
  uint32_t distinct = 0;
  // Compacts in place: distinct never passes i, so no unread term is overwritten. Terms 5, 3, 5
  // end as 3, 5 with multiplicities 1 and 2.
  for (uint32_t i = 0; i < count; ++i) {
    if (distinct > 0 && terms[distinct - 1] == terms[i]) {
      ++w->multiplicity[distinct - 1];
      continue;
    }
    terms[distinct++] = terms[i];
    w->multiplicity.push_back(1);
  }
  if (rule >= rules->rule_count) return result(0, 0);
  const uint32_t start = rules->rule_node_start[rule];
  const uint32_t length = rules->rule_node_count[rule];
  // Written as a subtraction because start + length could wrap around.
  if (start > rules->node_word_count || length > rules->node_word_count - start)
    return result(0, 0);
  const uint32_t* code = rules->node_words + start;
  auto leaf_score = [&](uint32_t at) {
    return score_kind == 1 ? 1.0F : static_cast<float>(w->multiplicity[at]);
  };
  // Words from 1000 up are leaves: 1007 is term 7. A lone leaf needs no frame.
  if (length == 1 && code[0] >= 1000) {
    if (distinct == 0 || code[0] - 1000 != terms[0]) return result(0, 0);
    return result(1, leaf_score(0));
  }
  w->frames.clear();
  uint32_t cursor = 0;
  uint32_t pc = 0;
  while (pc < length) {
    const uint32_t word = code[pc++];
    int flag = 0;
    float score = 0;
    if (word < 1000) {
      // k starts at 1 because NOT has no count word of its own.
      rule_terms_work::frame f{word, 1, 0, 0, 0, 0};
      if (word == 1 || word == 2) {
        if (pc >= length) return result(0, 0);
        f.k = code[pc++];
      } else if (word == 4) {
        if (pc + 1 >= length) return result(0, 0);
        f.n = code[pc++];
        f.k = code[pc++];
      } else if (word != 3) {
        return result(0, 0);  // positional and NOT-IN operators are not known here
      }
      // A node without children cannot wait for one, so it closes at once: an empty AND holds (0
      // == 0), an empty OR does not.
      if (f.k > 0) {
        w->frames.push_back(f);
        continue;
      }
      close_frame(f, score_kind, &flag, &score);
    } else {
      const uint32_t t = word - 1000;
      // The leaves come in increasing term order, as the listed terms do.
      if (cursor < distinct && t >= terms[cursor]) {
        flag = 1;
        // Moving the cursor spends the term, so the next leaf is compared with the next distinct
        // one.
        score = leaf_score(cursor++);
      }
    }
    // Hand the child up, closing every frame that is complete.
    for (;;) {
      if (w->frames.empty()) return result(flag, score);
      rule_terms_work::frame& top = w->frames.back();
      ++top.done;
      top.set += flag ? 1 : 0;
      top.sum += score;
      if (top.done < top.k) break;
      // Must come before the pop, which ends the life of the frame that top refers to.
      close_frame(top, score_kind, &flag, &score);
      w->frames.pop_back();
    }
  }
  // The words ran out while a frame still waited for children, or the rule had no words.
  return result(0, 0);
}

void load_field_modes_file(mcat_field_table* fields, const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return;
  char* line = nullptr;
  size_t room = 0;
  while (getline(&line, &room, f) >= 0) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n == 0) continue;
    const uint32_t slot = find_hash_string(line, fields->name_index);
    if (slot != MV_NONE) set_d_int(fields->field_modes, slot, 1);
  }
  std::free(line);
  fclose_file(f);
  // Set once the file could be opened, even when no line named a known field.
  fields->has_field_modes = 1;
}
