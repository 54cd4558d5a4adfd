/*
 * Builds comma-separated term lists by following "@name" references between categories, and finds
 * the categories whose thesaurus entry covers a text. Both list functions resolve names through
 * the object's name index and hand `expand` a work stack plus a set of seen items; `expand` reads
 * each referenced list through `query_of`. The lookup stands apart: it runs the thesaurus matcher
 * and turns match types into category names.
 */
#include "mvtcat/catrun/mcatobj_query.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "mvdt/static_hash_string.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvtcat/catmatch/category_thesaurus.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_io.h"

namespace {

// The query list of category c as get_query_mcatobj gives it.
std::string query_of(const mcatobj* o, uint32_t c) {
  d_string* s = new_d_string(64);
  // Without memory the list counts as empty, so the category adds nothing and the expansion goes
  // on.
  if (s == nullptr) return {};
  get_query_mcatobj(s, c, o);
  std::string out = get_d_string(s);
  free_d_string(s);
  return out;
}

// Expands the pushed "@name" items (last in, first out) into `out`.
void expand(std::string* out, std::vector<std::string>* stack,
            std::unordered_set<std::string>* seen, const mcatobj* o) {
  // `seen` holds references and plain terms alike, and a reference is marked before it is pushed,
  // so categories that name each other still come to an end. With a = "x,@b,y" and b = "z,x,@a",
  // starting from "@a": x and y are written, then b adds z, while x and "@a" are already seen; the
  // result is "x,y,z".
  while (!stack->empty()) {
    const std::string item = stack->back();
    stack->pop_back();
    const uint32_t c = find_static_hash_string(item.c_str() + 1, o->name_index);
    // A reference to an unknown name is dropped; neither it nor a placeholder reaches the output.
    if (c == MV_NONE || c >= o->category_count) continue;
    const std::string list = query_of(o, c);
    size_t from = 0;
    for (;;) {
      const size_t comma = list.find(',', from);
      const std::string piece =
          list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      if (seen->insert(piece).second) {
        if (!piece.empty() && piece[0] == '@') {
          stack->push_back(piece);
        } else {
          if (!out->empty()) *out += ',';
          *out += piece;
        }
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
}

}  // namespace

int expand_query_mcatobj(d_string* out, const char* name, const mcatobj* o,
                         mcatobj_context* /*context*/) {
  clear_d_string(out);
  if (o->name_index == nullptr) return 0;
  const uint32_t c = find_static_hash_string(name, o->name_index);
  if (c == MV_NONE || c >= o->category_count) return 0;
  // `query_set` has entries for the rule categories only, hence the bound on c before it is read.
  if (o->query_set != nullptr && c < o->rule_category_count && o->query_set[c] != 0) {
    get_d_strings(out, o->query_lists, c);
    return 1;
  }
  if (o->rules == nullptr || o->rules->level_count <= 1) {
    get_query_mcatobj(out, c, o);
    return 1;
  }
  std::string result;
  std::vector<std::string> stack = {std::string("@") + name};
  // The start item counts as seen, so a category that refers to itself is not expanded twice.
  std::unordered_set<std::string> seen = {stack.back()};
  expand(&result, &stack, &seen, o);
  copy_d_string(out, result.c_str());
  return 0;
}

int expand_selected_queries_mcatobj(d_string* out, const mcatobj* o, const mcatobj_options* options,
                                    mcatobj_context* context) {
  clear_d_string(out);
  const mcatrules_context* rc = options->rules_context;
  const uint32_t n = rc->selected_count;
  // A single selection can therefore return 1 with its list unexpanded; with several, even a list
  // given by the query file goes through `expand`.
  if (n == 1)
    return expand_query_mcatobj(out, get_d_strings(nullptr, options->selected_names, 0), o,
                                context);
  if (o->name_index == nullptr) return 0;
  std::vector<std::string> stack;
  std::unordered_set<std::string> seen;
  for (uint32_t i = 0; i < n; ++i) {
    const std::string item = std::string("@") + get_d_strings(nullptr, options->selected_names, i);
    // A name selected twice is pushed once. The stack is emptied from the top, so for the
    // selection A, B the terms of B and of what it refers to come before those of A.
    if (seen.insert(item).second) stack.push_back(item);
  }
  std::string result;
  expand(&result, &stack, &seen, o);
  copy_d_string(out, result.c_str());
  return 0;
}

// Returns 0 both when nothing matches and when a work buffer could not be made. A category reached
// through two matches is reported twice.
uint32_t thesaurus_lookup_mcatobj(d_int* spans, d_string* names, const char* text, const mcatobj* o,
                                  mcatobj_context* /*context*/) {
  if (o->thesaurus == nullptr || o->thesaurus->matcher == nullptr || text == nullptr) return 0;
  d_int* tokens = new_d_int(100);
  d_int* positions = new_d_int(100);
  d_int* types = new_d_int(100);
  fpat_token_work* work = new_fpat_token_work();
  uint32_t added = 0;
  if (tokens != nullptr && positions != nullptr && types != nullptr && work != nullptr) {
    const int n =
        match_tokens_fpat(tokens, positions, nullptr, types, text, 1, o->thesaurus->matcher, work);
    const auto length = static_cast<int64_t>(std::strlen(text));
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<uint32_t>(i);
      const int32_t first = get_d_int(positions, 2 * k);
      const int32_t last = get_d_int(positions, 2 * k + 1);
      // Positions are inclusive: in a text of 7 bytes only a match 0..6 passes (6 - 0 + 1 = 7),
      // while 0..2 is skipped.
      if (int64_t{last} - first + 1 != length) continue;
      const int32_t type = get_d_int(types, k);
      if (type < 1) continue;
      for (int32_t c :
           categories_of_type_category_thesaurus(o->thesaurus, static_cast<uint32_t>(type))) {
        if (c < 0 || static_cast<uint32_t>(c) >= o->category_count) continue;
        // Spans are written from pair 0 on but names are appended, so the two line up only if
        // `names` was empty on entry.
        set_d_int(spans, 2 * added, first);
        set_d_int(spans, 2 * added + 1, last);
        const char* name = o->names + o->name_offsets[c];
        cat_bytes_d_string(names, name, std::strlen(name) + 1);
        ++added;
      }
    }
  }
  free_fpat_token_work(work);
  free_d_int(tokens);
  free_d_int(positions);
  free_d_int(types);
  return added;
}
