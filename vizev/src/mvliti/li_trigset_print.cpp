// Debugging printers of the LI chart matcher.
#include "mvliti/li_trigset_print.h"

#include <atomic>
#include <memory>
#include <string>

#include "mvdt/alph_o.h"
#include "mvliti/li.h"
#include "mvliti/li_match.h"
#include "mvliti/liti_state.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

using namespace trigset_field;

const char* operator_name(uint32_t code) {
  const char* name = name_of_li_operator(code);
  return name != nullptr ? name : "";
}

// A node id, or "OUT" for none.
std::string node_text(uint32_t id) { return id == MV_NONE ? "OUT" : std::to_string(id); }

int done(FILE* stream) { return std::ferror(stream) ? 0 : 1; }

std::atomic<FILE*> trace_stream{nullptr};

}  // namespace

void set_li_match_trace(FILE* stream) { trace_stream.store(stream); }

FILE* li_match_trace() { return trace_stream.load(); }

int print_concept_positions(FILE* stream, const liti_state* s, const liti* rules) {
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(32));
  if (name == nullptr) return 0;
  for (uint32_t i = 0; i < liti_result_count(s); ++i) {
    uint32_t start_byte = 0, end_byte = 0, start_word = 0, end_word = 0;
    if (!liti_result_positions(&start_byte, &end_byte, &start_word, &end_word, i, s)) break;
    clear_d_string(name.get());
    liti_result_name(name.get(), i, s, rules);
    std::fprintf(stream, "char position [%u-%u], word position [%u-%u], concept=%s\n", start_byte,
                 end_byte, start_word, end_word, get_d_string(name.get()));
  }
  return done(stream);
}

int print_li_trigsets(FILE* stream, const li* x, alph_o* alphabet) {
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(32));
  if (name == nullptr) return 0;
  const uint32_t n = li_state_count(x);
  std::fprintf(stream, "TRIGSET %u states\n", n);
  std::string line;
  for (uint32_t s = 0; s < n; ++s) {
    line.clear();
    uint32_t count = 0;
    li_trans_cursor c{};
    for (int more = first_trans_li(x, s, &c); more; more = next_trans_li(x, &c)) {
      clear_d_string(name.get());
      if (alphabet != nullptr) string_of_id_alph_o(alphabet, name.get(), c.label);
      line += "-  " + std::string(get_d_string(name.get())) + "(" + std::to_string(c.label) +
              ") -> " + std::to_string(c.target) + ",";
      ++count;
    }
    const uint32_t arrival = s < x->arrival.size() ? x->arrival[s] : 0;
    std::fprintf(stream, "[%u,%u(out=%u)]:%s\n", s, arrival, count, line.c_str());
  }
  return done(stream);
}

int print_trigset_table(FILE* stream, const trigset_table* table) {
  std::fputs("==========================================>\n", stream);
  std::fputs(
      "node_id:ti/trans_pos/x2/type/prev_op/op_size/prev_mem/mem_size/prev_con/con_size/"
      "cons_size/reg1/reg2/reg3/[ops]/[mem]/[con]\n",
      stream);
  for (uint32_t id = 0; id < table->next_free && id < table->sizes.size();) {
    const uint32_t size = table->sizes[id];
    if (size < TRIGSET_HEADER || size_t{id} + size > table->nodes.size()) break;
    const uint32_t* p = table->nodes.data() + id;
    std::fprintf(stream, "%u:", id);
    for (uint32_t f = 0; f < TRIGSET_HEADER; ++f) std::fprintf(stream, "%u ", p[f]);
    const uint32_t counts[3] = {p[kOpCount], p[kMemCount], p[kConCount]};
    const char* const heads[3] = {"\tOP:", "\tMEM:", "\tCON:"};
    const uint32_t* e = p + TRIGSET_HEADER;
    const uint32_t* end = p + size;
    for (int k = 0; k < 3; ++k) {
      std::fputs(heads[k], stream);
      for (uint32_t i = 0; i < counts[k] && e < end; ++i) std::fprintf(stream, "%u ", *e++);
    }
    std::fputc('\n', stream);
    id += size;
  }
  return done(stream);
}

int print_trigset_node(FILE* stream, const trigset_table* table, uint32_t node) {
  if (size_t{node} + TRIGSET_HEADER > table->nodes.size()) return 0;
  const uint32_t* p = table->nodes.data() + node;
  std::fprintf(stream, "NODE: TI(last_item=%u,graph_state=%u) X2(%u)\n", p[kItem], p[kState],
               p[kPairIndex]);
  std::fprintf(stream, "OPS\t\t[ tp=%u(%s) %s]\n", p[kOp], operator_name(p[kOp]),
               node_text(p[kPrevOp]).c_str());
  return done(stream);
}

int print_trigset_node_stacks(FILE* stream, const trigset_node* q) {
  const uint32_t* h = q->header;
  std::fprintf(stream, "NODE: TI(last_item=%u,graph_state=%u) X2(", h[kItem], h[kState]);
  for (size_t i = 0; i + 1 < q->pairs.size(); i += 2)
    std::fprintf(stream, "[li_state:%u,trigset_node_id:%u],", q->pairs[i], q->pairs[i + 1]);
  std::fputs(")\n", stream);
  std::fprintf(stream, "OPS\t\t[ tp=(%s) prevop=(%s) opst_len=(%zu) ]\n", operator_name(h[kOp]),
               node_text(h[kPrevOp]).c_str(), q->ops.size());
  std::fprintf(stream, "MSINFO\t\t[ prev=(%s) memst_len=(%zu) ]\n", node_text(h[kPrevMem]).c_str(),
               q->mem.size());
  const char* const heads[2] = {"OPSTACK\t\t[", "MEMSTACK\t["};
  const std::vector<uint32_t>* stacks[2] = {&q->ops, &q->mem};
  for (int k = 0; k < 2; ++k) {
    std::fputs(heads[k], stream);
    for (size_t i = 0; i < stacks[k]->size(); ++i)
      std::fprintf(stream, i == 0 ? "%u" : ",%u", (*stacks[k])[i]);
    std::fputs("]\n", stream);
  }
  return done(stream);
}
