// VTERM_BOOL: the boolean and positional operator node of an evaluated
// query. It combines the matches of its child VTERMs by one of sixteen
// operators (VTERM_BOOL_OPERATOR_*): OR, AND and NOT answer document and
// position steps; MIN n (n children in one document), MINOC n (n
// occurrences, counted one per context and child, in one document), DIST n
// (one occurrence of every child within a spread of n positions in one
// context), ORD (the children in order in one context), ORDDIST n (in order,
// the last at most n positions after the first) and SENT (all children in
// one sentence) answer position steps, and document steps with their first
// position match from the start context on. NOTDIST, START, END, NOTSENT, PAR,
// NOTPAR and NOTIN are built and dumped but no step evaluates them: they
// never match. A single node wraps one VTERM and hands it every document
// operation; its position steps yield none.
//
// The node does not own its children: they live in the query's vterm_list.
// The OR node keeps its children's current matches in a heap between
// position steps (filled at the first step after prepare_vterm), so
// successive OR position steps expect starts that never move backwards;
// the AND node keeps the document in which it last found all its children.
//
// Failures: NOT under a within-context constraint (flag 2, 3 or 4, which
// DIST, ORD, ORDDIST, SENT and MINOC set for their children) raises the
// warning "can't use NOT operator inside positional operator\n" and yields
// none. A MINOC child whose next occurrence lies on the wrong side of the
// document being counted means inconsistent cursors: code 0 "bug found\n"
// is raised, the run's context is marked failed and the step yields none.
#ifndef MVIX_VIX_VTERM_BOOL_H
#define MVIX_VIX_VTERM_BOOL_H

#include <cstdint>
#include <vector>

#include "mvix/vix/vterm.h"

struct bounded_heap;

enum : int32_t {
  VTERM_BOOL_OPERATOR_OR = 0,
  VTERM_BOOL_OPERATOR_AND = 1,
  VTERM_BOOL_OPERATOR_NOT = 2,
  VTERM_BOOL_OPERATOR_MIN = 3,
  VTERM_BOOL_OPERATOR_MINOC = 4,
  VTERM_BOOL_OPERATOR_DIST = 5,
  VTERM_BOOL_OPERATOR_NOTDIST = 6,
  VTERM_BOOL_OPERATOR_ORD = 7,
  VTERM_BOOL_OPERATOR_ORDDIST = 8,
  VTERM_BOOL_OPERATOR_START = 9,
  VTERM_BOOL_OPERATOR_END = 10,
  VTERM_BOOL_OPERATOR_SENT = 11,
  VTERM_BOOL_OPERATOR_NOTSENT = 12,
  VTERM_BOOL_OPERATOR_PAR = 13,
  VTERM_BOOL_OPERATOR_NOTPAR = 14,
  VTERM_BOOL_OPERATOR_NOTIN = 15,
};

struct vterm_bool {
  int32_t single;
  VTERM* wrapped;
  int32_t op;
  std::vector<VTERM*> children;   // not owned
  int32_t number;                 // n of MIN, MINOC, DIST, NOTDIST, ORDDIST, START, END
  uint32_t current_document;      // positional AND
  bounded_heap* heap;             // positional OR: one entry per child
  uint32_t live;                  // entries in the heap; MV_NONE: not filled
  std::vector<uint32_t> entries;  // five numbers per child
  std::vector<uint8_t> marks;     // MINOC: one per child
  std::vector<vterm_position> matches;
};

// The operation table of the kind.
extern const vterm_kind vterm_bool_kind;

// A new node (not single) with the operator and its number, in list.
VTERM* new_vterm_bool(vterm_list* list, int32_t op, int32_t number);
// A single node wrapping node.
VTERM* new_single_vterm_bool(vterm_list* list, VTERM* wrapped);
void add_child_vterm_bool(VTERM* node, VTERM* child);
vterm_bool* vterm_bool_of(VTERM* node);
// "OR", "AND", ... for 0 to 15, else null.
const char* vterm_bool_operator_name(int32_t op);

#endif  // MVIX_VIX_VTERM_BOOL_H
