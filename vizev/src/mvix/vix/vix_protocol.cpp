// The request lexer and parser and the callbacks that fill the parsed
// request.
#include "mvix/vix/vix_protocol.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mvdt/named_tree.h"
#include "mvix/vix/vix_protocol_text.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using node = vix_protocol_node;

// Every callback gets the same data pointer that parse_vix_protocol hands to parse_str_ty. The
// cast is unchecked, so this grammar must only be run with a vix_protocol_parsed_obj as its data.
vix_protocol_parsed_obj* rec(void* data) { return static_cast<vix_protocol_parsed_obj*>(data); }
// For items that are terminals of the rule. A null item reads as "", so a callback can pass the
// result straight on. Nothing marks an item as token or node: the callback must know from its rule
// whether to use this or as_node.
const char* text(void* item) {
  return item == nullptr ? "" : terminal_text_ty(static_cast<const tlex_token*>(item));
}
// For items that an earlier callback returned as a node. Null passes through, and make, link,
// set_attr and get_attr are written so that a null node needs no test in the callbacks.
node* as_node(void* item) { return static_cast<node*>(item); }

// atol, then the value as a 32-bit int (what "%d" of the long shows).
int32_t atol32(const char* s) {
  errno = 0;
  // Text without a leading number gives 0. A value beyond 32 bits keeps its low 32 bits:
  // "4294967297" becomes 1 and "3000000000" becomes -1294967296. Beyond 64 bits strtoll clamps
  // first, so a huge positive number ends as -1.
  long long v = std::strtoll(s, nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}
// Gives numbers one spelling in the tree: "007" becomes "7", "12abc" becomes "12", and an empty
// text becomes "0".
std::string decimal(const char* s) { return std::to_string(atol32(s)); }

// A new unlinked node, or null after stopping the parse when the request
// has too many nodes.
node* make(void* data, const char* name) {
  // The record owns the nodes as a pool and nodes_used says how many are live. Parents, tops and
  // the parser hold plain pointers into it, so the container must not move its elements when it
  // grows during a parse.
  vix_protocol_parsed_obj* p = rec(data);
  // Null is returned after the abort, and the rest of the calling callback still runs, which is
  // why the helpers below accept a null node.
  if (p->nodes_used >= VIX_PROTOCOL_MAX_NODES) {
    abort_parse_ty("request has too many parts");
    return nullptr;
  }
  // The pool grows only when every slot is in use. Otherwise a slot from an earlier request is
  // taken again, so each field must be set afresh below or old data would show up in the new
  // request.
  if (p->nodes_used == p->nodes.size()) p->nodes.emplace_back();
  node* n = &p->nodes[p->nodes_used++];
  n->name.assign(name);
  // Only the count goes back to zero. The old pairs stay in the vector as spare slots whose
  // strings set_attr overwrites, so entries at or past nb_attributes must never be read.
  n->nb_attributes = 0;
  n->children.clear();
  // Height counts the levels of the subtree, the node itself included, so a node without children
  // has 1.
  n->height = 1;
  n->linked = 0;
  return n;
}

// Keys are unique within a node: setting one again replaces its value in place. Callbacks that
// merge options rely on this, as the value merged last wins.
void set_attr(node* n, const char* key, const char* value) {
  if (n == nullptr) return;
  for (uint32_t i = 0; i < n->nb_attributes; ++i)
    if (n->attributes[i].first == key) {
      n->attributes[i].second.assign(value);
      return;
    }
  // A slot is added only when there is no spare one left from an earlier use of this node.
  if (n->nb_attributes == n->attributes.size()) n->attributes.emplace_back();
  auto& a = n->attributes[n->nb_attributes++];
  a.first.assign(key);
  a.second.assign(value);
}
void set_attr(node* n, const char* key, const std::string& value) {
  set_attr(n, key, value.c_str());
}
// Null means the key is absent, which differs from a key with an empty value. The pointer leads
// into the node's own storage, so use it before setting anything on that same node.
const std::string* get_attr(const node* n, const char* key) {
  if (n == nullptr) return nullptr;
  for (uint32_t i = 0; i < n->nb_attributes; ++i)
    if (n->attributes[i].first == key) return &n->attributes[i].second;
  return nullptr;
}

// Links child as the last child of parent, under name (its own name when
// null). Stops the parse when the chain grows too deep.
void link(node* parent, node* child, const char* name) {
  // Null is an optional part that was not given and is skipped. A node that already has a parent,
  // or is a top, is skipped too, so no node can appear twice in the tree.
  if (parent == nullptr || child == nullptr || child->linked) return;
  // A subtree whose height reaches exactly VIX_PROTOCOL_MAX_DEPTH is still accepted. The limit
  // also bounds the recursion of materialise, which descends one call per level.
  if (child->height + 1 > VIX_PROTOCOL_MAX_DEPTH) {
    abort_parse_ty("request nested too deeply");
    return;
  }
  if (name != nullptr) child->name = name;
  child->linked = 1;
  parent->children.push_back(child);
  // Only the direct parent is updated, so a subtree must be complete before it is linked itself; a
  // child added later would not be counted further up. Linking c under b and then b under a gives
  // heights 1, 2 and 3.
  parent->height = std::max(parent->height, child->height + 1);
}

// ---- the ranked and boolean requests ----

template <int... I>
void* request_node(void* data, void** a, ty_lri*) {
  node* q = make(data, "query");
  set_attr(q, "TYPE", text(a[0]));
  (link(q, as_node(a[I]), nullptr), ...);
  return q;
}

// Option key texts and the attribute each stands for, in the order tried.
constexpr const char* kSearchOptions[][2] = {
    {"CONCEPT_RETURN=\"", "CONCEPT_RETURN"},
    {"NB_CONCEPT_RETURN=", "NB_CONCEPT_RETURN"},
    {"REL=", "REL"},
    {"REL_DISPLAY=", "REL_DISPLAY"},
    {"FIELD_WEIGHTS=\"", "FIELD_WEIGHTS"},
    {"SESSION_KEY=\"", "SESSION_KEY"},
    {"GLOBAL_FT=\"", "GLOBAL_FT"},
    {"GLOBAL_NB_DOCS=", "GLOBAL_NB_DOCS"},
    {"LOC_X=", "LOC_X"},
    {"LOC_Y=", "LOC_Y"},
    {"LOC_Z=", "LOC_Z"},
    {"MAX_DIST_FROM_LOC=", "MAX_DIST_FROM_LOC"},
    {"INDEX_PREFIX=\"", "INDEX_PREFIX"},
    {"CCD_LINE_WIDTH=", "CCD_LINE_WIDTH"},
    {"CCD_PREV_WORDS=", "CCD_PREV_WORDS"},
    {"CCD_NEXT_WORDS=", "CCD_NEXT_WORDS"},
    {"CCD_NB_SHOWN=", "CCD_NB_SHOWN"},
    {"CCD_MAX_LINES=", "CCD_MAX_LINES"},
    {"CCD_MAX_LINES_PER_WORD=", "CCD_MAX_LINES_PER_WORD"},
    {"CCD_DISP=", "CCD_DISP"},
    {"CLUSTERING_FIELD=\"", "CLUSTERING_FIELD"},
    {"INTCONSTR={", "INTCONSTR"},
    {"LANG=", "LANG"},
};
// The left texts must equal the key token's text to the last character, "=" and opening quote
// included, because set_opt_val uses that text unchanged as the attribute name.
constexpr const char* kQaOptions[][2] = {
    {"DATA_SOURCE=\"", "DATA_SOURCE"},
    {"CONCEPT_SET=\"", "CONCEPT_SET"},
    {"BSEARCH_AND=\"", "BSEARCH_AND"},
};

// Copies the token's value into option under the clean name from the table, e.g. "REL=" with value
// 1 becomes REL with value 1. The search stops at the first hit, as a token carries one pair; a
// key that is not in the table leaves option unchanged.
template <size_t N>
void merge_option(node* option, const node* token, const char* const (&table)[N][2]) {
  for (const auto& entry : table)
    if (const std::string* v = get_attr(token, entry[0])) {
      set_attr(option, entry[1], *v);
      return;
    }
}

// Builds a temporary node that holds one pair, with the key text as written. It is only read by
// merge_option and never linked, so it does not reach the tree, but it does count towards
// VIX_PROTOCOL_MAX_NODES.
void* set_opt_val(void* data, void** a, ty_lri*) {
  node* t = make(data, "option_token");
  set_attr(t, text(a[0]), text(a[1]));
  return t;
}
// Starts the collecting node with one token; add_search_opt_tok then merges the others into this
// same node.
void* set_search_opt_tok(void* data, void** a, ty_lri*) {
  node* o = make(data, "option");
  merge_option(o, as_node(a[0]), kSearchOptions);
  return o;
}
// Item 0 is the token and item 1 the node collected from the options to its right. The leftmost of
// two equal options is therefore merged last and wins: "REL=1 REL=2" leaves REL at 1.
void* add_search_opt_tok(void*, void** a, ty_lri*) {
  merge_option(as_node(a[1]), as_node(a[0]), kSearchOptions);
  return a[1];
}
void* set_qa_opt_tok(void* data, void** a, ty_lri*) {
  node* o = make(data, "option");
  merge_option(o, as_node(a[0]), kQaOptions);
  return o;
}
// Works as add_search_opt_tok does, but with the question answering table, so keys that only the
// search table knows add nothing here.
void* add_qa_opt_tok(void*, void** a, ty_lri*) {
  merge_option(as_node(a[1]), as_node(a[0]), kQaOptions);
  return a[1];
}

// The first option's own node becomes the collecting node, so no new one is made.
void* new_bsearch_opt(void*, void** a, ty_lri*) { return a[0]; }
// Copies the known keys from the option in item 0 into the collecting node in item 1 and hands
// that one on. On a key both have, item 0 wins. A key missing from this list would be lost, since
// the node of item 0 is not linked.
void* add_bsearch_opt(void*, void** a, ty_lri*) {
  for (const char* key : {"DUMP_FIELD", "DUMP_TERM", "TIMESAMPLING", "TIMESAMPLINGBYDAY"})
    if (const std::string* v = get_attr(as_node(a[0]), key)) set_attr(as_node(a[1]), key, *v);
  return a[1];
}
// The option has no value of its own; the attribute is a mere flag, and its absence means it was
// not asked for.
void* set_time_sampling(void* data, void**, ty_lri*) {
  node* o = make(data, "option");
  set_attr(o, "TIMESAMPLING", "1");
  return o;
}
void* set_time_sampling_by_day(void* data, void**, ty_lri*) {
  node* o = make(data, "option");
  set_attr(o, "TIMESAMPLINGBYDAY", "1");
  return o;
}
// Items 1 and 3 hold the values; the items around them are not read. Both attributes are set even
// when a text is empty.
void* set_dump_opt(void* data, void** a, ty_lri*) {
  node* o = make(data, "option");
  set_attr(o, "DUMP_FIELD", text(a[1]));
  set_attr(o, "DUMP_TERM", text(a[3]));
  return o;
}

// The bounds go through decimal, so "010" is stored as "10". Nothing here checks that FROM is not
// above TO.
void* set_doc_range(void* data, void** a, ty_lri*) {
  node* n = make(data, "docrange");
  set_attr(n, "FROM", decimal(text(a[1])));
  set_attr(n, "TO", decimal(text(a[3])));
  return n;
}
void* set_date_range(void* data, void** a, ty_lri*) {
  node* n = make(data, "daterange");
  set_attr(n, "FROMDATE", decimal(text(a[1])));
  set_attr(n, "TODATE", decimal(text(a[3])));
  return n;
}
// SORT is turned into a number while STFD stays as written.
void* set_sort_with_stfd(void* data, void** a, ty_lri*) {
  node* n = make(data, "sort");
  set_attr(n, "SORT", decimal(text(a[1])));
  set_attr(n, "STFD", text(a[3]));
  return n;
}
void* set_sort(void* data, void** a, ty_lri*) {
  node* n = make(data, "sort");
  set_attr(n, "SORT", decimal(text(a[1])));
  return n;
}
void* set_boolean_constraints(void* data, void** a, ty_lri*) {
  node* n = make(data, "boolean_constraints_expr");
  set_attr(n, "BLNCONSTR", text(a[1]));
  return n;
}
// For rules in which only item 1 matters: the node is passed up as it is and the items around it
// are dropped.
void* second_item(void*, void** a, ty_lri*) { return a[1]; }
// A single term counts no "and" yet; join_normbool derives the number of a joined part from this
// 0.
void* set_normbool_set(void* data, void** a, ty_lri*) {
  node* n = make(data, "normbool");
  set_attr(n, "BOOL_TERM", text(a[0]));
  set_attr(n, "BOOL_TERM_AND", "0");
  return n;
}
// Joins two NORMBOOL parts; "|" (and) adds one to the right part's number.
void* join_normbool(void** a, int32_t add) {
  // The left node stays the head and the right part hangs under it, so the head ends up with the
  // number for the whole chain.
  node* left = as_node(a[0]);
  node* right = as_node(a[2]);
  const std::string* v = get_attr(right, "BOOL_TERM_AND");
  // The left number is replaced, not added to, so the count is right when the left part is a
  // single term. For A|B|C joined from the right, C has 0, B gets 1 and A gets 2; an "or" in
  // between hands the number on unchanged.
  if (left != nullptr && v != nullptr)
    set_attr(left, "BOOL_TERM_AND", std::to_string(atol32(v->c_str()) + add));
  // The rename tells the parts apart: the head keeps the name normbool and each part below it is
  // called NORMBOOL.
  link(left, right, "NORMBOOL");
  return left;
}
void* set_or_normbool_set(void*, void** a, ty_lri*) { return join_normbool(a, 0); }
void* set_and_normbool_set(void*, void** a, ty_lri*) { return join_normbool(a, 1); }

void* set_blndisp(void* data, void** a, ty_lri*) {
  node* n = make(data, "blndisp");
  set_attr(n, "BLNDISP", text(a[1]));
  return n;
}
void* set_blndisp_with_blnrtn(void* data, void** a, ty_lri*) {
  node* n = make(data, "blndisp");
  set_attr(n, "BLNDISP", text(a[1]));
  // The lists in items 3 and 5 are chains made by chain_value, so one link brings in the whole
  // list.
  link(n, as_node(a[3]), "BLNRTN");
  link(n, as_node(a[5]), "BLNSORT");
  set_attr(n, "MAXBLN", text(a[7]));
  return n;
}
void* set_blndisp_with_blnrtn_and_fbal(void* data, void** a, ty_lri*) {
  node* n = make(data, "blndisp");
  set_attr(n, "BLNDISP", text(a[1]));
  link(n, as_node(a[3]), "BLNRTN");
  link(n, as_node(a[5]), "BLNSORT");
  link(n, as_node(a[7]), "BLNFBAL");
  // The additional list takes up two more items, which moves the MAXBLN value from item 7 to item
  // 9.
  set_attr(n, "MAXBLN", text(a[9]));
  return n;
}

// One value of a list (node and attribute named `Name`, the attribute key
// `Key`); with Multi the chain of item 1 hangs under it.
template <const char* Name, const char* Key, bool Multi>
void* chain_value(void* data, void** a, ty_lri*) {
  // A list becomes a chain, not a row of siblings: the values a, b, c give a with b below it and c
  // below b. The length of a list is therefore bounded by VIX_PROTOCOL_MAX_DEPTH.
  node* n = make(data, Name);
  set_attr(n, Key, text(a[0]));
  // Without Multi the rule may have no item 1, so a[1] must not be read.
  if (Multi) link(n, as_node(a[1]), Name);
  return n;
}
// These are named arrays because a string literal cannot be a template argument; a pointer to an
// object with static storage can.
constexpr char kBlnrtn[] = "BLNRTN";
constexpr char kBlnsort[] = "BLNSORT";
constexpr char kBlnfbal[] = "BLNFBAL";
// The one list whose node name differs from its attribute key; the others use the same array for
// both.
constexpr char kNbtermNode[] = "nbterm";
constexpr char kNbterm[] = "NBTERM";
constexpr char kBterm[] = "BTERM";
constexpr char kType[] = "TYPE";

// Type blocks: Key is QUERY or SQUERY; Bterm / Weight give the items of the
// BTERM chain and of the weight (0 when absent).
constexpr char kQuery[] = "QUERY";
constexpr char kSquery[] = "SQUERY";
template <const char* Key, int Bterm, int Weight>
void* type_query(void* data, void** a, ty_lri*) {
  // Items 1 and 3 are the type chain and the query text in all forms. The optional ones shift: the
  // weight is item 7 after a BTERM chain but item 5 without one, hence <kQuery, 5, 7> and <kQuery,
  // 0, 5>. Index 0 can stand for "absent" because neither part is ever item 0.
  node* n = make(data, "type_query");
  link(n, as_node(a[1]), "TYPE");
  set_attr(n, Key, text(a[3]));
  if (Bterm) link(n, as_node(a[Bterm]), "BTERM");
  if (Weight) set_attr(n, "WEIGHT", text(a[Weight]));
  return n;
}
// Further type blocks hang under the first one, after its own TYPE and BTERM children, so the
// number of blocks is also bounded by the depth limit.
void* set_multi_type_query(void*, void** a, ty_lri*) {
  link(as_node(a[0]), as_node(a[1]), "type_query");
  return a[0];
}
void* set_bsearch_query_expr(void* data, void** a, ty_lri*) {
  node* n = make(data, "bsearch_query_expr");
  set_attr(n, "QUERY", text(a[1]));
  return n;
}

// ---- question answering ----

void* set_fields(void* data, void** a, ty_lri*) {
  node* n = make(data, "field");
  set_attr(n, "FIELD", text(a[0]));
  return n;
}
// This list grows at its right end: the new field goes on top and the earlier ones hang below it.
// F1, F2, F3 give F3 over F2 over F1, the reverse of chain_value, so a reader that wants the
// written order must start at the bottom.
void* add_fields(void* data, void** a, ty_lri*) {
  node* n = make(data, "field");
  set_attr(n, "FIELD", text(a[1]));
  link(n, as_node(a[0]), "field");
  return n;
}
// Fills what both forms of the request share. The ranges are kept as written, not passed through
// decimal. The field chain in item 10 is left to the callers because they place it differently
// among the children.
node* qa_node(void* data, void** a) {
  node* q = make(data, "query");
  set_attr(q, "TYPE", text(a[0]));
  set_attr(q, "FROM_A", text(a[2]));
  set_attr(q, "TO_A", text(a[4]));
  set_attr(q, "FROM_D", text(a[6]));
  set_attr(q, "TO_D", text(a[8]));
  set_attr(q, "QUERY", text(a[12]));
  return q;
}
void* set_qasearch(void* data, void** a, ty_lri*) {
  node* q = qa_node(data, a);
  link(q, as_node(a[10]), "field");
  return q;
}
void* set_qasearch_with_opt(void* data, void** a, ty_lri*) {
  node* q = qa_node(data, a);
  // Options are linked before the fields, so they come first among the children. Both keep the
  // names they were made with, option and field.
  link(q, as_node(a[13]), nullptr);
  link(q, as_node(a[10]), nullptr);
  return q;
}

// ---- term list, concept search, related documents ----

void* set_terms(void* data, void** a, ty_lri*) {
  // The terms go into the record itself, not into the tree; the returned node carries only its
  // name.
  vix_protocol_parsed_obj* p = rec(data);
  copy_d_string(p->terms, text(a[2]));
  p->isearch = 1;
  return make(data, "ISEARCH");
}
// The concept search callbacks write straight into the record and pass item 0 on without reading
// it, so their result says nothing about what was set.
void* set_csearch(void* data, void** a, ty_lri*) {
  rec(data)->csearch = 1;
  return a[0];
}
void* set_max_entities(void* data, void** a, ty_lri*) {
  // The number is cut to 32 bits by atol32 and its sign is not checked. If this rule does not run,
  // the MV_NONE from the reset stays in place.
  rec(data)->max_entities = atol32(text(a[3]));
  return a[0];
}
void* set_max_concepts(void* data, void** a, ty_lri*) {
  rec(data)->max_concepts = atol32(text(a[3]));
  return a[0];
}
void* set_bquery(void* data, void** a, ty_lri*) {
  // Kind 0 goes with this callback and 1 with set_squery. Both fill the same concept_query, so
  // kind and text must be set together, and the later of the two wins.
  rec(data)->concept_query_kind = 0;
  copy_d_string(rec(data)->concept_query, text(a[3]));
  return a[0];
}
void* set_squery(void* data, void** a, ty_lri*) {
  rec(data)->concept_query_kind = 1;
  copy_d_string(rec(data)->concept_query, text(a[3]));
  return a[0];
}
// Appends without clearing, relying on the reset before each parse for an empty list. The result
// is the token itself, not a node, so no rule above may read it through as_node.
void* start_concept_set(void* data, void** a, ty_lri*) {
  add_d_strings(rec(data)->concept_set, text(a[0]));
  return a[0];
}
void* add_to_concept_set(void* data, void** a, ty_lri*) {
  // Item 1, between the list so far and the new entry, is skipped. Entries keep the order in which
  // they were written.
  add_d_strings(rec(data)->concept_set, text(a[2]));
  return a[0];
}

// BOOL_FIELD: items separated by ","; parts: up to "/" (commas included),
// then up to ",", "/" or the end (twice), then up to "," or the end.
void parse_bool_fields(vix_protocol_parsed_obj* p, const std::string& v) {
  // Traced on "a,b/3/x/y,c/4": the first item gives "a,b", 3, "x", "y"; the second gives "c", 4
  // and two empty parts. Only the first part may hold commas, and only the fourth may hold further
  // slashes.
  size_t i = 0;
  const size_t n = v.size();
  // Reads up to, but not past, a stop character or the end. strchr also finds the terminating NUL
  // of stops, so v must hold no NUL byte, or the loop below would stand still on it; the caller
  // builds v from a C string, which has none.
  auto upto = [&](const char* stops) {
    size_t start = i;
    while (i < n && std::strchr(stops, v[i]) == nullptr) ++i;
    return v.substr(start, i - start);
  };
  // Does nothing when the character is not there, which lets an item end early: in "a/1,b/2" the
  // parts after 1 come out empty and the comma remains for the last skip.
  auto skip = [&](char c) {
    if (i < n && v[i] == c) ++i;
  };
  // Each round moves forward, because the first part runs to a slash that is then skipped, or to
  // the end of the text.
  while (i < n) {
    std::string first = upto("/");
    skip('/');
    std::string second = upto(",/");
    skip('/');
    std::string third = upto(",/");
    skip('/');
    std::string fourth = upto(",");
    skip(',');
    add_d_strings(p->bool_field_names, first.c_str());
    // The numbers and the three string lists share one index, nb_bool_fields. Each round must
    // therefore add to all four, empty parts included, and count up only afterwards. An empty
    // number part is stored as 0.
    set_d_int(p->bool_field_numbers, static_cast<uint32_t>(p->nb_bool_fields),
              atol32(second.c_str()));
    add_d_strings(p->bool_field_third, third.c_str());
    add_d_strings(p->bool_field_fourth, fourth.c_str());
    ++p->nb_bool_fields;
  }
}

void* set_reldoc(void* data, void** a, ty_lri*) {
  vix_protocol_parsed_obj* p = rec(data);
  copy_d_string(p->index_prefix, text(a[2]));
  // The four numbers sit at items 4, 6, 8 and 10, every second item from 4 on; the items between
  // them are not read.
  for (int k = 0; k < 4; ++k) p->reldoc_range[k] = atol32(text(a[4 + 2 * k]));
  parse_bool_fields(p, text(a[12]));
  copy_d_string(p->reldoc_query_field, text(a[14]));
  copy_d_string(p->reldoc_query, text(a[16]));
  p->reldoc = 1;
  return make(data, "RELDOC");
}
// Only the record is changed. The null result is harmless further up, as text, as_node and link
// all accept it.
void* set_reldoc_constraints(void* data, void** a, ty_lri*) {
  copy_d_string(rec(data)->reldoc_constraints, text(a[1]));
  return nullptr;
}
// The two lists run in step: the name and the value at the same index belong together, so neither
// may be added to alone.
void* add_term_to_ignore(void* data, void** a, ty_lri*) {
  add_d_strings(rec(data)->ignored_names, text(a[0]));
  add_d_strings(rec(data)->ignored_values, text(a[1]));
  return nullptr;
}

// Puts a built node and its subtree into the tree under parent.
void materialise(named_tree* t, uint32_t parent, const node* n) {
  // The node comes before its children because they need its id as their parent. Siblings keep the
  // order in which they were linked.
  uint32_t id = add_named_tree_node(t, parent, n->name.c_str(), nullptr);
  named_node* tn = named_tree_node(id, t);
  // If the node could not be added, its whole subtree is left out.
  if (tn == nullptr) return;
  for (uint32_t i = 0; i < n->nb_attributes; ++i)
    set_attribute_named_tree_node(tn, n->attributes[i].first.c_str(),
                                  n->attributes[i].second.c_str());
  for (const node* c : n->children) materialise(t, id, c);
}

// One row ties a callback name used in the grammar text to its function. The indexes given to the
// templates in the rows must fit the item positions of that very rule, so a change to a rule's
// items means a change to its row.
struct binding {
  const char* name;
  ty_callback function;
};

// clang-format off
const binding kBindings[] = {
    {"set_more_vix_protocol_parsed_obj", set_more_vix_protocol_parsed_obj},
    {"set_top_vix_protocol_parsed_obj", set_top_vix_protocol_parsed_obj},
    {"set_ping_vix_protocol_parsed_obj", set_ping_vix_protocol_parsed_obj},
    {"set_get_doc_vix_protocol_parsed_obj", set_get_doc_vix_protocol_parsed_obj},
    {"set_qasearch_vix_qasearch_protocol_parsed_obj", set_qasearch},
    {"set_qasearch_with_opt_vix_qasearch_protocol_parsed_obj", set_qasearch_with_opt},
    {"set_opt_tok_vix_qasearch_protocol_parsed_obj", set_qa_opt_tok},
    {"add_opt_tok_vix_qasearch_protocol_parsed_obj", add_qa_opt_tok},
    {"set_opt_val_vix_qasearch_protocol_parsed_obj", set_opt_val},
    {"set_fsearch_with_normbool_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_fsearch_with_normbool_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6>},
    {"set_fsearch_with_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6>},
    {"set_fsearch_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5>},
    {"set_fsearch_with_opt_with_normbool_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7,8>},
    {"set_fsearch_with_opt_with_normbool_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_fsearch_with_opt_with_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_fsearch_with_opt_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6>},
    {"set_opt_val_vix_fsearch_protocol_parsed_obj", set_opt_val},
    {"set_opt_tok_vix_fsearch_protocol_parsed_obj", set_search_opt_tok},
    {"add_opt_tok_vix_fsearch_protocol_parsed_obj", add_search_opt_tok},
    {"set_bsearch_with_normbool_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_bsearch_with_normbool_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6>},
    {"set_bsearch_with_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6>},
    {"set_bsearch_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5>},
    {"set_bsearch_with_normbool_bterm_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,7,8,9>},
    {"set_bsearch_with_normbool_bterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,7,8>},
    {"set_bsearch_with_bterm_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,6,7,8>},
    {"set_bsearch_with_bterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,6,7>},
    {"set_bsearch_opt_with_normbool_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7,8>},
    {"set_bsearch_opt_with_normbool_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_bsearch_opt_with_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_bsearch_opt_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6>},
    {"set_bsearch_opt_with_normbool_bterm_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,7,8,9,10>},
    {"set_bsearch_opt_with_normbool_bterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,7,8,9>},
    {"set_bsearch_opt_with_bterm_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,6,7,8,9>},
    {"set_bsearch_opt_with_bterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,6,7,8>},
    {"set_bsearch_bopt_with_normbool_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7,8>},
    {"set_bsearch_bopt_with_normbool_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_bsearch_bopt_with_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_bsearch_bopt_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6>},
    {"set_bsearch_bopt_with_normbool_bterm_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,8,9,10>},
    {"set_bsearch_bopt_with_normbool_bterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,8,9>},
    {"set_bsearch_bopt_with_bterm_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,7,8,9>},
    {"set_bsearch_bopt_with_bterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,7,8>},
    {"set_bsearch_bopt_opt_with_normbool_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7,8,9>},
    {"set_bsearch_bopt_opt_with_normbool_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7,8>},
    {"set_bsearch_bopt_opt_with_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7,8>},
    {"set_bsearch_bopt_opt_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,7>},
    {"set_bsearch_bopt_opt_with_normbool_bterm_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,8,9,10,11>},
    {"set_bsearch_bopt_opt_with_normbool_bterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,6,8,9,10>},
    {"set_bsearch_bopt_opt_with_bterm_nbterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,7,8,9,10>},
    {"set_bsearch_bopt_opt_with_bterm_vix_fsearch_protocol_parsed_obj", request_node<1,2,3,4,5,7,8,9>},
    {"new_bsearch_opt_vix_fsearch_protocol_parsed_obj", new_bsearch_opt},
    {"add_bsearch_opt_vix_fsearch_protocol_parsed_obj", add_bsearch_opt},
    {"set_time_sampling_vix_fsearch_protocol_parsed_obj", set_time_sampling},
    {"set_time_sampling_by_day_vix_fsearch_protocol_parsed_obj", set_time_sampling_by_day},
    {"set_bsearch_dump_opt_vix_fsearch_protocol_parsed_obj", set_dump_opt},
    {"set_doc_range_vix_fsearch_protocol_parsed_obj", set_doc_range},
    {"set_date_range_vix_fsearch_protocol_parsed_obj", set_date_range},
    {"set_sort_with_stfd_vix_fsearch_protocol_parsed_obj", set_sort_with_stfd},
    {"set_sort_vix_fsearch_protocol_parsed_obj", set_sort},
    {"set_boolean_constraints_vix_fsearch_protocol_parsed_obj", set_boolean_constraints},
    {"set_normbool_vix_fsearch_protocol_parsed_obj", second_item},
    {"set_normbool_set_vix_fsearch_protocol_parsed_obj", set_normbool_set},
    {"set_or_normbool_set_vix_fsearch_protocol_parsed_obj", set_or_normbool_set},
    {"set_and_normbool_set_vix_fsearch_protocol_parsed_obj", set_and_normbool_set},
    {"set_blndisp_vix_fsearch_protocol_parsed_obj", set_blndisp},
    {"set_blndisp_with_blnrtn_vix_fsearch_protocol_parsed_obj", set_blndisp_with_blnrtn},
    {"set_blndisp_with_blnrtn_and_fbal_vix_fsearch_protocol_parsed_obj", set_blndisp_with_blnrtn_and_fbal},
    {"set_blnrtn_vix_fsearch_protocol_parsed_obj", chain_value<kBlnrtn, kBlnrtn, false>},
    {"set_multi_blnrtn_vix_fsearch_protocol_parsed_obj", chain_value<kBlnrtn, kBlnrtn, true>},
    {"set_blnsort_vix_fsearch_protocol_parsed_obj", chain_value<kBlnsort, kBlnsort, false>},
    {"set_multi_blnsort_vix_fsearch_protocol_parsed_obj", chain_value<kBlnsort, kBlnsort, true>},
    {"set_blnfbal_vix_fsearch_protocol_parsed_obj", chain_value<kBlnfbal, kBlnfbal, false>},
    {"set_multi_blnfbal_vix_fsearch_protocol_parsed_obj", chain_value<kBlnfbal, kBlnfbal, true>},
    {"set_nbterm_vix_fsearch_protocol_parsed_obj", second_item},
    {"set_nbterm_set_vix_fsearch_protocol_parsed_obj", chain_value<kNbtermNode, kNbterm, false>},
    {"set_multi_nbterm_set_vix_fsearch_protocol_parsed_obj", chain_value<kNbtermNode, kNbterm, true>},
    {"set_type_query_vix_fsearch_protocol_parsed_obj", type_query<kQuery, 0, 0>},
    {"set_with_bterm_type_query_vix_fsearch_protocol_parsed_obj", type_query<kQuery, 5, 0>},
    {"set_with_bterm_weight_type_query_vix_fsearch_protocol_parsed_obj", type_query<kQuery, 5, 7>},
    {"set_with_weight_type_query_vix_fsearch_protocol_parsed_obj", type_query<kQuery, 0, 5>},
    {"set_type_squery_vix_fsearch_protocol_parsed_obj", type_query<kSquery, 0, 0>},
    {"set_with_bterm_type_squery_vix_fsearch_protocol_parsed_obj", type_query<kSquery, 5, 0>},
    {"set_with_bterm_weight_type_squery_vix_fsearch_protocol_parsed_obj", type_query<kSquery, 5, 7>},
    {"set_with_weight_type_squery_vix_fsearch_protocol_parsed_obj", type_query<kSquery, 0, 5>},
    {"set_multi_type_query_vix_fsearch_protocol_parsed_obj", set_multi_type_query},
    {"set_type_type_query_vix_fsearch_protocol_parsed_obj", chain_value<kType, kType, false>},
    {"set_multi_type_type_query_vix_fsearch_protocol_parsed_obj", chain_value<kType, kType, true>},
    {"set_bterm_type_query_vix_fsearch_protocol_parsed_obj", chain_value<kBterm, kBterm, false>},
    {"set_multi_bterm_type_query_vix_fsearch_protocol_parsed_obj", chain_value<kBterm, kBterm, true>},
    {"set_bsearch_query_expr_vix_fsearch_protocol_parsed_obj", set_bsearch_query_expr},
    {"set_fields_vix_qasearch_protocol_parsed_obj", set_fields},
    {"add_fields_vix_qasearch_protocol_parsed_obj", add_fields},
    {"set_terms_vix_isearch_protocol_parsed_obj", set_terms},
    {"set_csearch_vix_csearch_protocol_parsed_obj", set_csearch},
    {"set_max_entities_vix_csearch_protocol_parsed_obj", set_max_entities},
    {"set_max_concepts_vix_csearch_protocol_parsed_obj", set_max_concepts},
    {"set_bquery_vix_csearch_protocol_parsed_obj", set_bquery},
    {"set_squery_vix_csearch_protocol_parsed_obj", set_squery},
    {"start_concept_set_vix_csearch_protocol_parsed_obj", start_concept_set},
    {"add_to_concept_set_vix_csearch_protocol_parsed_obj", add_to_concept_set},
    {"set_vix_reldoc_protocol_parsed_obj", set_reldoc},
    {"set_boolean_constraints_vix_reldoc_protocol_parsed_obj", set_reldoc_constraints},
    {"add_term_to_ignore_vix_reldoc_protocol_parsed_obj", add_term_to_ignore},
};
// clang-format on

constexpr const char kHidden[] = "(hidden)";

// Keeps each value on one line of the dump: a newline is written as \n, a tab as \t, and quotes
// and backslashes get a backslash in front. Other control characters go out unchanged.
void quote_into(std::string* out, const std::string& value) {
  out->push_back('"');
  for (char c : value) {
    if (c == '"' || c == '\\') out->push_back('\\');
    if (c == '\n') {
      out->append("\\n");
      continue;
    }
    if (c == '\t') {
      out->append("\\t");
      continue;
    }
    out->push_back(c);
  }
  out->push_back('"');
}

void dump_node(std::string* out, const named_tree* t, uint32_t id, d_string* scratch) {
  const named_node* n = named_tree_node(id, t);
  if (n == nullptr) return;
  out->append(node_path_named_tree_node(n));
  // The names are gathered and sorted first, so that the dump does not depend on the order in
  // which attributes were set. They are copied because scratch is overwritten by the next call
  // that uses it.
  std::vector<std::string> keys;
  for (uint32_t i = 0, count = count_attributes_named_tree_node(n); i < count; ++i)
    if (attribute_name_named_tree_node(scratch, n, i)) keys.emplace_back(get_d_string(scratch));
  std::sort(keys.begin(), keys.end());
  for (const auto& key : keys) {
    out->push_back(' ');
    out->append(key);
    out->push_back('=');
    get_attribute_named_tree_node(scratch, key.c_str(), n);
    // The session key's value never reaches the dump; the output shows only that the attribute is
    // there.
    quote_into(out, key == "SESSION_KEY" ? kHidden : std::string(get_d_string(scratch)));
  }
  out->push_back('\n');
  for (uint32_t i = 0, count = child_count_named_tree_node(id, t); i < count; ++i)
    dump_node(out, t, child_named_tree(id, i, t), scratch);
}

void dump_strings(std::string* out, const char* label, const d_strings* list, d_string* s) {
  uint32_t count = count_d_strings(list);
  // An empty list prints nothing, not even its label, so a missing label in a dump means that
  // there were no entries.
  if (count == 0) return;
  out->append(label);
  for (uint32_t i = 0; i < count; ++i) {
    out->push_back(' ');
    quote_into(out, get_d_strings(s, list, i));
  }
  out->push_back('\n');
}

void dump_string(std::string* out, const char* label, const d_string* value) {
  if (length_d_string(value) == 0) return;
  out->append(label);
  out->push_back(' ');
  quote_into(out, get_d_string(value));
  out->push_back('\n');
}

}  // namespace

// Collects the finished top-level nodes in the order they arrive; tree_vix_protocol_parsed_obj
// later puts them under the root.
void* set_top_vix_protocol_parsed_obj(void* data, void** a, ty_lri*) {
  vix_protocol_parsed_obj* p = rec(data);
  node* n = as_node(a[0]);
  if (n == nullptr || n->linked) return nullptr;
  // Marking the node as linked keeps it from being collected twice or from being hung under
  // another node afterwards.
  n->linked = 1;
  p->tops.push_back(n);
  return nullptr;
}
void* set_more_vix_protocol_parsed_obj(void* data, void**, ty_lri*) {
  rec(data)->more = 1;
  return nullptr;
}
void* set_ping_vix_protocol_parsed_obj(void* data, void**, ty_lri*) {
  rec(data)->ping = 1;
  return nullptr;
}
void* set_get_doc_vix_protocol_parsed_obj(void* data, void** a, ty_lri*) {
  copy_d_string(rec(data)->doc_address, text(a[1]));
  rec(data)->get_doc = 1;
  return nullptr;
}

vix_protocol_parsed_obj* new_vix_protocol_parsed_obj() {
  // The braces start the pointer members as null, so the test after the allocations can tell which
  // of them failed.
  auto* p = new (std::nothrow) vix_protocol_parsed_obj{};
  if (p == nullptr) {
    P_THROWF(MV_MEMORY, "Can't allocate a parsed request.\n");
    return nullptr;
  }
  p->request = new_d_string(100);
  p->tree_record = new_named_tree();
  p->doc_address = new_d_string(100);
  p->terms = new_d_string(100);
  p->concept_query = new_d_string(100);
  p->concept_set = new_d_strings(100);
  p->bool_field_names = new_d_strings(100);
  p->bool_field_fourth = new_d_strings(100);
  p->bool_field_third = new_d_strings(100);
  p->bool_field_numbers = new_d_int(100);
  p->index_prefix = new_d_string(100);
  p->reldoc_query = new_d_string(100);
  p->reldoc_query_field = new_d_string(100);
  p->reldoc_constraints = new_d_string(100);
  p->ignored_names = new_d_strings(100);
  p->ignored_values = new_d_strings(100);
  // One test after all the allocations: if any failed, the partly built record goes through the
  // normal free function and the caller gets null.
  if (!p->request || !p->tree_record || !p->doc_address || !p->terms || !p->concept_query ||
      !p->concept_set || !p->bool_field_names || !p->bool_field_fourth || !p->bool_field_third ||
      !p->bool_field_numbers || !p->index_prefix || !p->reldoc_query || !p->reldoc_query_field ||
      !p->reldoc_constraints || !p->ignored_names || !p->ignored_values) {
    free_vix_protocol_parsed_obj(p);
    return nullptr;
  }
  p->tree_filled = 1;  // the new tree gets its root from the reset
  // Besides giving the tree its root, this sets the start values that are not zero, such as the
  // MV_NONE limits.
  reset_vix_protocol_parsed_obj(p);
  return p;
}

void free_vix_protocol_parsed_obj(vix_protocol_parsed_obj* p) {
  if (p == nullptr) return;
  free_d_string(p->request);
  if (p->tree_record) release_named_tree(p->tree_record, p->tree_record->owner);
  free_d_string(p->doc_address);
  free_d_string(p->terms);
  free_d_string(p->concept_query);
  for (d_strings* list : {p->concept_set, p->bool_field_names, p->bool_field_fourth,
                          p->bool_field_third, p->ignored_names, p->ignored_values})
    if (list) free_d_strings(list, list->owner);
  free_d_int(p->bool_field_numbers);
  free_d_string(p->index_prefix);
  free_d_string(p->reldoc_query);
  free_d_string(p->reldoc_query_field);
  free_d_string(p->reldoc_constraints);
  // The node pool goes with the record. tops and the children lists only point into it and own
  // nothing.
  delete p;
}

// The tree is built on the first call after a parse, so a request whose tree is never asked for
// does not pay for it. That first call changes the record although p is const, so threads sharing
// a record must not make it at the same time.
named_tree* tree_vix_protocol_parsed_obj(const vix_protocol_parsed_obj* p) {
  if (!p->tree_filled) {
    p->tree_filled = 1;
    // Node 0 is the root that the reset prepared. This reads the pool, so it has to happen before
    // the next parse reuses the nodes.
    for (const node* n : p->tops) materialise(p->tree_record, 0, n);
  }
  return p->tree_record;
}

void reset_vix_protocol_parsed_obj(vix_protocol_parsed_obj* p) {
  // A tree not asked for since the last reset is still as it left it.
  if (p->tree_filled) {
    reset_named_tree(p->tree_record);
    set_unique_paths_named_tree(p->tree_record, 0);
  }
  p->tree_filled = 0;
  // The pointers must go before the pool is used again, or they would lead to nodes of the next
  // request.
  p->tops.clear();
  // The request text is not in this list: it keeps the last accepted request, even after a later
  // one has failed.
  for (d_string* s : {p->doc_address, p->terms, p->concept_query, p->index_prefix, p->reldoc_query,
                      p->reldoc_query_field, p->reldoc_constraints})
    clear_d_string(s);
  for (d_strings* list : {p->concept_set, p->bool_field_names, p->bool_field_fourth,
                          p->bool_field_third, p->ignored_names, p->ignored_values})
    clear_d_strings(list);
  resize_d_int(p->bool_field_numbers, 0);
  p->get_doc = p->isearch = p->csearch = p->reldoc = p->more = p->ping = 0;
  p->concept_query_kind = 0;
  p->nb_bool_fields = 0;
  p->max_entities = p->max_concepts = static_cast<int32_t>(MV_NONE);
  for (int32_t& v : p->reldoc_range) v = 0;
  // Rewinding the count frees all nodes at once while keeping their memory for the next request.
  p->nodes_used = 0;
}

tlex* vix_protocol_lexer_new(regex_context* context) {
  return tlex_from_lexer_text(vix_protocol_lexer_text, context);
}

ty* vix_protocol_parser_new(tlex* lexer, regex_context* context) {
  // The lexer is passed in because the grammar is built against its terminals, so it has to be
  // made first.
  ty* grammar = ty_from_grammar_text(vix_protocol_grammar_text, lexer, context);
  if (grammar == nullptr) return nullptr;
  constexpr uint32_t count = sizeof(kBindings) / sizeof(kBindings[0]);
  // The table is split into two arrays with matching indexes, the form bind_callbacks_ty takes.
  // The count comes from the table itself, so a new callback needs only a new row.
  const char* names[count];
  ty_callback functions[count];
  for (uint32_t i = 0; i < count; ++i) {
    names[i] = kBindings[i].name;
    functions[i] = kBindings[i].function;
  }
  bind_callbacks_ty(grammar, count, names, functions);
  return grammar;
}

void** vix_protocol_base_new() { return static_cast<void**>(mem_calloc(9 * sizeof(void*))); }

int parse_vix_protocol(vix_protocol_parsed_obj* parsed, const char* request, const ty* parser,
                       ty_context* context) {
  // Callbacks append to lists and leave unset whatever the request does not mention, so every
  // parse has to start from an empty record.
  reset_vix_protocol_parsed_obj(parsed);
  // Checked before any lexing, so the work on one request stays bounded. A text of exactly
  // VIX_PROTOCOL_MAX_REQUEST bytes is still accepted.
  if (std::strlen(request) > VIX_PROTOCOL_MAX_REQUEST) {
    context->error_kind = 2;
    copy_d_string(context->message, "request too long");
    return 0;
  }
  if (!parse_str_ty(parsed, request, parser, context)) {
    // Some callbacks may have run before the error was found. The second reset keeps the caller
    // from seeing half a request.
    reset_vix_protocol_parsed_obj(parsed);
    return 0;
  }
  // Only the count is rewound: the nodes keep their content and tops still points to them, so the
  // tree can be built later. No node may be made on this record before the next reset.
  parsed->nodes_used = 0;
  copy_d_string(parsed->request, request);
  return 1;
}

void dump_vix_protocol_parsed_obj(std::string* out, const vix_protocol_parsed_obj* p) {
  out->clear();
  // Only numbers and fixed words are formatted into this buffer. Text from the request is of any
  // length and goes through quote_into instead.
  char line[256];
  std::snprintf(line, sizeof line,
                "flags more=%d ping=%d getdoc=%d isearch=%d csearch=%d reldoc=%d\n", p->more,
                p->ping, p->get_doc, p->isearch, p->csearch, p->reldoc);
  out->append(line);
  d_string* s = new_d_string(100);
  // Without the scratch string the dump ends after the flags line.
  if (s == nullptr) return;
  dump_string(out, "address", p->doc_address);
  dump_string(out, "terms", p->terms);
  // The limits are printed only for a concept search, whereas the query and the set below appear
  // whenever they are not empty.
  if (p->csearch) {
    std::snprintf(line, sizeof line, "concepts max_entities=%d max_concepts=%d kind=%d\n",
                  p->max_entities, p->max_concepts, p->concept_query_kind);
    out->append(line);
  }
  dump_string(out, "concept_query", p->concept_query);
  dump_strings(out, "concept_set", p->concept_set, s);
  if (p->reldoc) {
    std::snprintf(line, sizeof line, "related range=%d,%d,%d,%d bool_fields=%d\n",
                  p->reldoc_range[0], p->reldoc_range[1], p->reldoc_range[2], p->reldoc_range[3],
                  p->nb_bool_fields);
    out->append(line);
    // Reads the four lists by their common index, as parse_bool_fields filled them, but prints the
    // number first.
    for (int32_t i = 0; i < p->nb_bool_fields; ++i) {
      std::snprintf(line, sizeof line, "bool_field %d ",
                    get_d_int(p->bool_field_numbers, static_cast<uint32_t>(i)));
      out->append(line);
      uint32_t k = static_cast<uint32_t>(i);
      quote_into(out, get_d_strings(s, p->bool_field_names, k));
      out->push_back(' ');
      quote_into(out, get_d_strings(s, p->bool_field_third, k));
      out->push_back(' ');
      quote_into(out, get_d_strings(s, p->bool_field_fourth, k));
      out->push_back('\n');
    }
  }
  dump_string(out, "index_prefix", p->index_prefix);
  dump_string(out, "related_query", p->reldoc_query);
  dump_string(out, "related_field", p->reldoc_query_field);
  dump_string(out, "related_constraints", p->reldoc_constraints);
  dump_strings(out, "ignore_fields", p->ignored_names, s);
  dump_strings(out, "ignore_values", p->ignored_values, s);
  // Builds the tree if nobody has asked for it yet, then prints it from the root, node 0.
  dump_node(out, tree_vix_protocol_parsed_obj(p), 0, s);
  free_d_string(s);
}

// Returns a copy with each session key value replaced. p marks the start of the text not yet
// copied and scan the place being searched, so ordinary text is copied in one piece at the next
// match or at the end.
std::string redact_request_vix_protocol(const char* request) {
  // The key is matched whatever its case and blanks, quoted or not, so that
  // a line the grammar refuses is masked as well as one it takes.
  static constexpr char kKey[] = "session_key";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  std::string out;
  const char* p = request;
  const char* scan = request;
  while (*scan != '\0') {
    // The name is matched anywhere, even at the end of a longer word. Near the end of the text the
    // comparison stops at the NUL, so it does not read past it.
    if (strncasecmp(scan, kKey, kKeyLength) != 0) {
      ++scan;
      continue;
    }
    const char* q = scan + kKeyLength;
    while (*q == ' ' || *q == '\t') ++q;
    // The name without "=" has no value to hide. Only scan moves on; p stays, so the text passed
    // over is still copied later.
    if (*q != '=') {
      scan = q;
      continue;
    }
    ++q;
    while (*q == ' ' || *q == '\t') ++q;
    const bool quoted = *q == '"';
    if (quoted) ++q;
    // Copies everything up to the value: the name as written, the "=", the blanks and an opening
    // quote. SESSION_KEY="ab c" LANG=en becomes SESSION_KEY="(hidden)" LANG=en. An empty value is
    // replaced as well.
    out.append(p, static_cast<size_t>(q - p));
    out.append(kHidden);
    const char* end = q;
    if (quoted) {
      end = std::strchr(q, '"');
      // Without a closing quote the end of the value is unknown, so the whole rest of the request
      // is dropped.
      if (end == nullptr) return out;
    } else {
      while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '&' && *end != '"') ++end;
    }
    // Continues at the character that ended the value, which is not part of it and gets copied
    // with the following text: "session_key = ab&x=1" gives "session_key = (hidden)&x=1". As end
    // lies beyond the name, the loop moves forward.
    p = scan = end;
  }
  out.append(p);
  return out;
}
