// Debugging printers of the LI chart matcher: an LI's states and
// transitions, the node table, one node, and the builder of the next node,
// written to the caller's stream.
//
// Formats (numbers in decimal; "OUT" stands for no node):
//   LI:     "TRIGSET <n> states\n", then per state "[<state>,<arrival
//           label>(out=<transitions>)]:", one "-  <label name>(<label>) ->
//           <target>," per transition, and "\n". Label names come from the
//           rule alphabet (empty without one, or for a label it lacks).
//   table:  a rule line, a heading naming the 14 header fields, then per
//           node "<id>:" and the 14 header integers each followed by " ",
//           then "\tOP:", "\tMEM:", "\tCON:" each followed by the node's own
//           entries of that stack, each followed by " ", and "\n".
//   node:   "NODE: TI(last_item=..,graph_state=..) X2(<pair index>)\n" and
//           "OPS\t\t[ tp=<operator>(<name>) <previous operator node>]\n".
//   builder: its position and pairs, its operator, previous operator node
//           and own operator count, its previous memory node and own memory
//           count, and its own operator and memory entries.
//   concepts: "char position [<start byte>-<end byte>], word position
//           [<start word>-<end word>], concept=<name>\n" per result.
//
// The chart matcher prints an LI's states before matching it and its node
// table after, when the rule object's debug flag is set and a trace stream
// is set (set_li_match_trace); both are off by default, so the library
// prints nothing of itself.
//
// Thread-safety: the printers only read. The trace stream is process-wide:
// set it during set-up or while no matching runs.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct li;
struct liti;
struct liti_state;
struct trigset_node;
struct trigset_table;

// Each returns 1, or 0 when the stream refused a write.
int print_li_trigsets(FILE* stream, const li* x, alph_o* alphabet);
int print_trigset_table(FILE* stream, const trigset_table* table);
int print_trigset_node(FILE* stream, const trigset_table* table, uint32_t node);
int print_trigset_node_stacks(FILE* stream, const trigset_node* q);
// The concepts of the results in reading order, named from the rules.
int print_concept_positions(FILE* stream, const liti_state* results, const liti* rules);

// The stream the chart matcher's debugging output goes to, or null (the
// default: no output).
void set_li_match_trace(FILE* stream);
FILE* li_match_trace();
