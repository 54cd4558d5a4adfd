#include "mvfs/tr_lt113_apply.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/fso_props.h"
#include "mvfs/tr_lt113.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"

namespace {

bool at_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

uint32_t target_at(const uint8_t* p) {
  return uint32_t{p[2]} | uint32_t{p[3]} << 8 | uint32_t{p[4]} << 16;
}

}  // namespace

tr_lt113_apply* new_tr_lt113_apply(uint32_t paths, uint32_t length) {
  if (paths == 0) paths = 1;
  if (length < 3) length = 3;
  auto* c = static_cast<tr_lt113_apply*>(mem_calloc(sizeof(tr_lt113_apply)));
  if (c == nullptr) return nullptr;
  c->paths = paths;
  c->length = length;
  c->outputs = static_cast<char*>(mem_calloc(uint64_t{paths} * length));
  c->input = static_cast<uint32_t*>(mem_calloc(uint64_t{paths} * 4));
  c->state = static_cast<uint32_t*>(mem_calloc(uint64_t{paths} * 4));
  c->out_len = static_cast<uint32_t*>(mem_calloc(uint64_t{paths} * 4));
  c->idle = static_cast<uint32_t*>(mem_calloc(uint64_t{paths} * 4));
  c->active = static_cast<uint8_t*>(mem_calloc(paths));
  c->finished = static_cast<uint8_t*>(mem_calloc(paths));
  if (c->outputs == nullptr || c->input == nullptr || c->state == nullptr ||
      c->out_len == nullptr || c->idle == nullptr || c->active == nullptr ||
      c->finished == nullptr) {
    free_tr_lt113_apply(&c);
    return nullptr;
  }
  return c;
}

void free_tr_lt113_apply(tr_lt113_apply** context) {
  if (context == nullptr || *context == nullptr) return;
  tr_lt113_apply* c = *context;
  mem_free(c->outputs);
  mem_free(c->input);
  mem_free(c->state);
  mem_free(c->out_len);
  mem_free(c->idle);
  mem_free(c->active);
  mem_free(c->finished);
  mem_free(c);
  *context = nullptr;
}

uint32_t apply_tr_lt113(const char** results, const char* text, const TR_LT113* t,
                        tr_lt113_apply* c, int direction) {
  const uint32_t P = c->paths, L = c->length;
  const uint32_t e = t->props->epsilon[0];
  const int in_side = direction == 2 ? 1 : 0, out_side = 1 - in_side;
  std::memset(c->active, 0, P);
  std::memset(c->finished, 0, P);
  if (t->nb_bytes == 0) return 0;
  c->active[0] = 1;
  c->input[0] = 0;
  c->state[0] = 0;
  c->out_len[0] = 0;
  c->idle[0] = 0;
  auto free_slot = [&]() -> uint32_t {
    for (uint32_t k = 0; k < P; ++k)
      if (!c->active[k] && !c->finished[k]) return k;
    return MV_NONE;
  };
  for (bool any = true; any;) {
    any = false;
    for (uint32_t k = 0; k < P; ++k) {
      if (!c->active[k]) continue;
      any = true;
      while (e < 256 && static_cast<uint8_t>(text[c->input[k]]) == e && !at_end(text[c->input[k]]))
        ++c->input[k];
      const uint8_t* run = t->bytes + c->state[k];
      bool final = *run == IS_TERMINAL_TR_LT113;
      if (final) ++run;
      char ch = text[c->input[k]];
      if (at_end(ch)) {
        c->active[k] = 0;
        if (final) {
          c->finished[k] = 1;
          c->outputs[uint64_t{k} * L + c->out_len[k]] = '\0';
        }
        continue;
      }
      // The path's state before any move: later matches branch from it.
      const uint32_t in0 = c->input[k], out0 = c->out_len[k], idle0 = c->idle[k];
      bool first = true;
      for (const uint8_t* r = run; *r != END_TRANSI_TR_LT113; r += 5) {
        uint32_t side = r[in_side];
        if (side != static_cast<uint8_t>(ch) && side != e) continue;
        uint32_t slot = k;
        if (!first) {
          slot = free_slot();
          if (slot == MV_NONE) break;
          std::memcpy(c->outputs + uint64_t{slot} * L, c->outputs + uint64_t{k} * L, out0);
        }
        c->active[slot] = 1;
        c->input[slot] = in0;
        c->out_len[slot] = out0;
        c->idle[slot] = idle0;
        first = false;
        bool reads = side != e;
        if (r[out_side] != e) {
          if (c->out_len[slot] + 1 >= L) {  // the output would not fit
            c->active[slot] = 0;
            continue;
          }
          c->outputs[uint64_t{slot} * L + c->out_len[slot]++] = static_cast<char>(r[out_side]);
        }
        if (reads) {
          c->idle[slot] = 0;
          if (++c->input[slot] > L - 2) c->active[slot] = 0;
        } else if (++c->idle[slot] > t->nb_states) {
          c->active[slot] = 0;  // moving without reading for ever: a cycle
        }
        c->state[slot] = target_at(r);
      }
      if (first) c->active[k] = 0;  // no transition: the path is dropped
    }
  }
  uint32_t n = 0;
  for (uint32_t k = 0; k < P; ++k)
    if (c->finished[k]) results[n++] = c->outputs + uint64_t{k} * L;
  return n;
}

int apply_tr_lt113_to_file(FILE* out, FILE* in, const TR_LT113* t, int direction, int with_input) {
  tr_lt113_apply* c = new_tr_lt113_apply(100, 100);
  if (c == nullptr) return 0;
  std::vector<const char*> results(c->paths);
  std::string line;
  int ch;
  for (bool more = true; more;) {
    line.clear();
    more = false;
    while ((ch = fgetc(in)) != EOF) {
      more = true;
      if (ch == '\n') break;
      if (line.size() < 10000) line.push_back(static_cast<char>(ch));
    }
    if (!more) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    uint32_t n = apply_tr_lt113(results.data(), line.c_str(), t, c, direction);
    if (n == 0) fputs("OUT\n", out);
    for (uint32_t k = 0; k < n; ++k) {
      if (with_input)
        fprintf(out, "%s,%s\n", line.c_str(), results[k]);
      else
        fprintf(out, "%s\n", results[k]);
    }
  }
  free_tr_lt113_apply(&c);
  return ferror(out) ? 0 : 1;
}
