// vix_request and vix_search_query: records, reset, and the reading of a
// parsed request's tree.
#include "mvix/search/search_request.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "mvdt/named_tree.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/concept_tree.h"
#include "mvix/search/concordance_lines.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/marked_query.h"
#include "mvix/search/plain_query.h"
#include "mvix/search/query_phrases.h"
#include "mvix/search/search_context.h"
#include "mvix/search/sort_methods.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vterm_bool.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

vix_search_query* new_vix_search_query() {
  auto* q = new (std::nothrow) vix_search_query{};
  if (q != nullptr) {
    q->filter = new_doc_filter();
    q->terms = new_vterm_table();
  }
  if (q == nullptr || q->filter == nullptr || q->terms == nullptr) {
    free_vix_search_query(q, 0);
    p_throw(MV_ERROR, "can't allocate a search query");
    return nullptr;
  }
  q->sort = 0;
  q->maxbln = 0;
  q->global_nb_docs = 0;
  q->rel_display = 0;
  reset_vix_search_query(q);
  q->to = 0;
  return q;
}

void free_vix_search_query(vix_search_query* q, int32_t owner) {
  if (q == nullptr) return;
  free_vix_ccd_trie(q->ccd_trie);
  if (q->terms != nullptr) free_vterm_table(q->terms, owner);
  if (q->filter != nullptr) free_doc_filter(q->filter, owner);
  delete q;
}

void reset_vix_search_query(vix_search_query* q) {
  free_vix_ccd_trie(q->ccd_trie);
  q->ccd_trie = nullptr;
  q->type = VIX_QUERY_UNKNOWN;
  q->internal = 0;
  reset_doc_filter(q->filter);
  reset_vterm_table(q->terms);
  q->or_count = 0;
  q->or_terms.clear();
  q->weights.clear();
  q->groups.clear();
  q->group_count = 0;
  q->root = MV_NONE;
  q->from = 0;
  q->to = 10;
  q->stfd.clear();
  q->blndisp = 0;
  q->blnrtn.clear();
  q->blnsort.clear();
  q->blnfbal.clear();
  q->request_text.clear();
  q->ping = 0;
  q->ccd_term_ids.clear();
  q->getdoc = 0;
  q->getdoc_url.clear();
  q->query_text.clear();
  q->lang = 0;
  std::fill(q->queried_fields.begin(), q->queried_fields.end(), '\0');
  q->want_ccd = 1;
  q->constrained = 0;
  q->time_sampling = 0;
  q->isearch = 0;
  q->isearch_terms.clear();
  q->concept_return = MV_NONE;
  q->nb_concept_return = 0;
  std::fill(std::begin(q->rel), std::end(q->rel), 0.0f);
  q->has_field_weights = 0;
  q->field_weights.clear();
  q->session_key.clear();
  q->global_ft_count = 0;
  q->global_ft.clear();
  q->dump_field.clear();
  q->dump_term.clear();
  q->index_prefix.clear();
  std::copy(std::begin(VIX_CCD_DEFAULTS), std::end(VIX_CCD_DEFAULTS), q->ccd);
  q->clustering_field.clear();
  q->reldoc = 0;
  q->reldoc_fields.clear();
  q->reldoc_maxima.clear();
  q->reldoc_operators.clear();
  q->reldoc_query_fields.clear();
  q->reldoc_ignored.clear();
  q->reldoc_prefix.clear();
  q->reldoc_query.clear();
  q->reldoc_query_field.clear();
  q->reldoc_constraints.clear();
  std::fill(std::begin(q->reldoc_range), std::end(q->reldoc_range), 0u);
}

vix_request* new_vix_request() {
  auto* r = new (std::nothrow) vix_request{};
  if (r != nullptr) r->query = new_vix_search_query();
  if (r != nullptr && r->query != nullptr) r->qa = new_qasearch_params();
  if (r == nullptr || r->query == nullptr || r->qa == nullptr) {
    if (r != nullptr) free_vix_search_query(r->query, 0);
    delete r;
    p_throw(MV_ERROR, "can't allocate a search request");
    return nullptr;
  }
  return r;
}

void free_vix_request(vix_request* r, int32_t owner) {
  if (r == nullptr) return;
  free_vix_search_query(r->query, owner);
  free_qasearch_params(r->qa, owner);
  delete r;
}

void reset_vix_request(vix_request* r) {
  reset_vix_search_query(r->query);
  reset_qasearch_params(r->qa);
  reset_vix_csearch_limits(&r->csearch);
  r->kind = VIX_REQUEST_SEARCH;
  r->keep_connection = 0;
}

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// How a reading sees the request's nodes: in a named tree, or as the
// parse built them (vix_protocol_node), which spares filling the tree. Both
// give the same names, children in the same order and the same attributes.
struct named_tree_access {
  using node = const named_node*;
  const named_tree* tree;
  const char* name(node n) const { return node_name_named_tree_node(n); }
  uint32_t count(node n) const {
    return child_count_named_tree_node(node_id_named_tree_node(n), tree);
  }
  // Null for a child the tree does not hold.
  node child(node n, uint32_t i) const {
    return child_node_named_tree(node_id_named_tree_node(n), i, tree);
  }
  // The attribute's text, copied into value (so valid until the next
  // call), or null.
  const char* attr(node n, const char* key, d_string* value) const {
    if (value == nullptr || !get_attribute_named_tree_node(value, key, n)) return nullptr;
    return get_d_string(value);
  }
};
struct parsed_node_access {
  using node = const vix_protocol_node*;
  const char* name(node n) const { return n->name.c_str(); }
  uint32_t count(node n) const { return static_cast<uint32_t>(n->children.size()); }
  node child(node n, uint32_t i) const { return n->children[i]; }
  const char* attr(node n, const char* key, d_string*) const {
    for (uint32_t i = 0; i < n->nb_attributes; ++i)
      if (n->attributes[i].first == key) return n->attributes[i].second.c_str();
    return nullptr;
  }
};

// The state of one reading.
template <class Access>
struct reader {
  using node = typename Access::node;
  vix_search_query* q;
  Access a;
  const vix_search_grammars* g;
  vix_search_context* c;
  vix* index;
  // The context's attribute text when there is a context, else one of the
  // reader's own.
  d_string_own own_value{c != nullptr && c->attribute != nullptr ? nullptr : new_d_string(64)};
  d_string* value = own_value ? own_value.get() : c->attribute;
  int ok = 1;
  bool stopped = false;  // no index could be had: stop reading

  // The attribute's text (valid until the next call), or null when the
  // node lacks it.
  const char* attr(node n, const char* name) { return a.attr(n, name, value); }
  // Refuses the request, saying why in the context's refused lines.
  void refuse(std::string why) {
    ok = 0;
    if (c != nullptr) c->refused.push_back(std::move(why));
  }
  // The index the request reads against, or null (reading then stops).
  vix* need_index() {
    if (index == nullptr) index = open_index_vix_search_context(c, q->index_prefix.c_str());
    if (index == nullptr) stopped = true;
    return index;
  }
};

// Why a request is refused whose query text (the attribute named) does not
// read: the parser's message on one line of at most 120 bytes, as it may
// quote the query.
std::string not_read(const char* attribute, const char* why) {
  std::string text = why != nullptr ? why : "";
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() > 120) {
    size_t cut = 120;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return std::string("request not run: its ") + attribute + " does not read" +
         (text.empty() ? "" : ": " + text);
}

// A decimal attribute. The request language keeps numbers as the text of
// their 32-bit value ("%d"), so a negative text stands for the unsigned
// value with the same bits.
uint32_t decimal(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  return static_cast<uint32_t>(static_cast<unsigned long long>(v));
}

// The children of node named name, and theirs of that name, in tree order.
template <class Access>
std::vector<typename Access::node> chain(const Access& a, typename Access::node node,
                                         const char* name) {
  using node_t = typename Access::node;
  std::vector<node_t> out, stack;
  const auto push_children = [&](node_t n) {
    for (uint32_t i = a.count(n); i-- > 0;) {
      node_t k = a.child(n, i);
      if (k != nullptr && std::strcmp(a.name(k), name) == 0) stack.push_back(k);
    }
  };
  push_children(node);
  while (!stack.empty()) {
    node_t n = stack.back();
    stack.pop_back();
    out.push_back(n);
    push_children(n);
  }
  return out;
}

// The node and its descendants of name in tree order (node first).
template <class Access>
std::vector<typename Access::node> self_and_chain(const Access& a, typename Access::node node,
                                                  const char* name) {
  std::vector<typename Access::node> out{node};
  for (auto n : chain(a, node, name)) out.push_back(n);
  return out;
}

// Visits node and every node below it in tree order.
template <class Access, class Visit>
void each_request_node_below(const Access& a, typename Access::node node, Visit visit) {
  std::vector<typename Access::node> stack{node};
  while (!stack.empty()) {
    auto n = stack.back();
    stack.pop_back();
    visit(n);
    for (uint32_t i = a.count(n); i-- > 0;)
      if (auto k = a.child(n, i)) stack.push_back(k);
  }
}

uint32_t lookup(const vix* index, const char* text, int normalize) {
  if (index == nullptr || index->dict == nullptr) return MV_NONE;
  std::string t = text;
  return lookup_vix_alph(index->dict, t.data(), 0, normalize, 0, nullptr);
}

// "COSINE:" a [",PROXIMITY:" b] [",POSITION:" c] [",DENSITY:" d]
// [",FRESHNESS:" e], each read from where the previous one ended.
void read_rel(vix_search_query* q, const char* text) {
  static const char* const kLabels[5] = {
      "COSINE:", ",PROXIMITY:", ",POSITION:", ",DENSITY:", ",FRESHNESS:"};
  uint64_t n[5] = {0, 0, 0, 0, 0};
  const char* p = text;
  for (int i = 0; i < 5; ++i) {
    const size_t len = std::strlen(kLabels[i]);
    if (std::strncmp(p, kLabels[i], len) != 0) continue;
    p += len;
    for (; *p >= '0' && *p <= '9'; ++p)
      n[i] = std::min<uint64_t>(n[i] * 10 + static_cast<uint64_t>(*p - '0'), 0xffffffffu);
  }
  const float sum = static_cast<float>(n[0]) + static_cast<float>(n[1]) + static_cast<float>(n[2]) +
                    static_cast<float>(n[3]) + static_cast<float>(n[4]);
  for (int i = 0; i < 5; ++i) q->rel[i] = sum > 0 ? static_cast<float>(n[i]) / sum : 0.0f;
  if (!(sum > 0)) q->rel[VIX_REL_COSINE] = 1.0f;
}

// name ":" digits items separated by one blank, up to the end or a double
// quote. 0 (and a warning) for an item without ":".
int read_field_weights(vix_search_query* q, const char* text, const vix* index) {
  q->has_field_weights = 1;
  q->field_weights.clear();
  double sum = 0;
  const char* p = text;
  while (*p != '\0' && *p != '"') {
    const char* colon = p;
    while (*colon != '\0' && *colon != '"' && *colon != ':') ++colon;
    if (*colon != ':') {
      p_throw(MV_WARNING, "wrong field weight format");
      return 0;
    }
    const std::string name(p, static_cast<size_t>(colon - p));
    p = colon + 1;
    uint64_t w = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      w = std::min<uint64_t>(w * 10 + static_cast<uint64_t>(*p - '0'), 0xffffffffu);
    if (*p == ' ') ++p;
    sum += static_cast<double>(w);
    const uint32_t f =
        index->fields != nullptr ? text_field_id_vix(name.c_str(), index->fields) : MV_NONE;
    if (f == MV_NONE || f > 65535) continue;
    if (q->field_weights.size() <= f) q->field_weights.resize(f + 1, 0.0f);
    q->field_weights[f] = static_cast<float>(w);
  }
  if (sum > 0)
    for (float& w : q->field_weights) w = static_cast<float>(static_cast<double>(w) / sum);
  return 1;
}

void read_global_ft(vix_search_query* q, const char* text) {
  const char* p = text;
  while (*p >= '0' && *p <= '9') {
    q->global_ft.push_back(decimal(p));
    ++q->global_ft_count;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p != ',') break;
    ++p;
  }
}

float floating(const char* text) { return std::strtof(text, nullptr); }

// LANG: the language of the request's SQUERY texts. The index's language
// table is the languages of its phrase matchers: the id of the named one
// there, none when it has no matcher for it (0 when the index has no
// table). A name that is no language refuses the request, saying so.
template <class R>
void read_lang(R& r, const char* value) {
  const std::string name = value;
  const vix_phrase_matchers* m = r.index->phrases.get();
  if (!is_language_vix_phrase_matchers(m, name.c_str())) {
    r.refuse("request not run: LANG=" + name + " names no language");
    return;
  }
  if (m != nullptr) r.q->lang = language_id_vix_phrase_matchers(m, name.c_str());
}

template <class R>
void read_option(R& r, typename R::node n) {
  vix_search_query* q = r.q;
  const char* v = nullptr;
  if ((v = r.attr(n, "CLUSTERING_FIELD"))) q->clustering_field = v;
  static const char* const kCcd[7] = {"CCD_LINE_WIDTH", "CCD_PREV_WORDS", "CCD_NEXT_WORDS",
                                      "CCD_NB_SHOWN",   "CCD_MAX_LINES",  "CCD_MAX_LINES_PER_WORD",
                                      "CCD_DISP"};
  for (int i = 0; i < 7; ++i)
    if ((v = r.attr(n, kCcd[i])))
      q->ccd[i] = static_cast<int32_t>(std::min(decimal(v), 0x7fffffffu));
  if ((v = r.attr(n, "GLOBAL_NB_DOCS"))) q->global_nb_docs = decimal(v);
  doc_filter* f = q->filter;
  if ((v = r.attr(n, "LOC_X"))) f->x = floating(v), f->has_x = 1;
  if ((v = r.attr(n, "LOC_Y"))) f->y = floating(v), f->has_y = 1;
  if ((v = r.attr(n, "LOC_Z"))) f->z = floating(v), f->has_z = 1;
  if ((v = r.attr(n, "MAX_DIST_FROM_LOC"))) {
    const float d = floating(v);
    f->max_distance2 = d * d;
    f->distance_on = 1;
  }
  if ((v = r.attr(n, "INDEX_PREFIX"))) q->index_prefix = v;
  if ((v = r.attr(n, "GLOBAL_FT"))) read_global_ft(q, v);
  if ((v = r.attr(n, "SESSION_KEY"))) q->session_key = v;
  if (r.attr(n, "TIMESAMPLING")) q->time_sampling = 2;
  if (r.attr(n, "TIMESAMPLINGBYDAY")) q->time_sampling = 1;
  if ((v = r.attr(n, "DUMP_FIELD"))) q->dump_field = v;
  if ((v = r.attr(n, "DUMP_TERM"))) q->dump_term = v;
  // CONCEPT_RETURN (a path of the index's concept tree) and
  // NB_CONCEPT_RETURN apply only when an index with concepts is at hand.
  if (r.index != nullptr && r.index->concepts != nullptr) {
    if ((v = r.attr(n, "CONCEPT_RETURN")))
      q->concept_return = id_of_path_vix_concept_tree(r.index->concepts, v);
    if ((v = r.attr(n, "NB_CONCEPT_RETURN"))) q->nb_concept_return = decimal(v);
  }
  if ((v = r.attr(n, "REL"))) read_rel(q, v);
  if ((v = r.attr(n, "REL_DISPLAY"))) q->rel_display = static_cast<int32_t>(decimal(v) != 0);
  if (r.need_index() == nullptr) return;
  if ((v = r.attr(n, "FIELD_WEIGHTS")) && !read_field_weights(q, v, r.index)) r.ok = 0;
  if ((v = r.attr(n, "LANG"))) read_lang(r, v);
  if ((v = r.attr(n, "INTCONSTR"))) {
    const constraint_grammar* grammar = int_constraints_grammar(r.g);
    int_constraint_node* t = grammar != nullptr ? parse_int_constraints_expr(
                                                      grammar, r.c->int_parser, v, r.index->fields)
                                                : nullptr;
    if (t == nullptr)
      r.ok = 0;
    else
      set_int_constraints_doc_filter(f, t);
  }
}

}  // namespace

// One query term of a QUERY text: a word, a phrase, a group (a boolean
// node built from its text), or null.
VTERM* marked_term_vix(vix_search_query* q, const vix* index, const std::string& text, int32_t type,
                       uint32_t depth) {
  switch (type) {
    case MARKED_TERM_WORD:
      return new_word_VTERM(&q->terms->list, index, text.c_str(), q->filter);
    case MARKED_TERM_PHRASE:
      return new_phrase_VTERM(&q->terms->list, index, text.c_str(), q->filter);
    case MARKED_TERM_GROUP: {
      if (depth >= VIX_MAX_GROUP_DEPTH) return nullptr;
      VTERM* n = new_vterm_bool(&q->terms->list, VTERM_BOOL_OPERATOR_OR, 0);
      return n != nullptr && init_vterm_from_text(n, text.c_str(), q, index, depth + 1) ? n
                                                                                        : nullptr;
    }
    default:
      return nullptr;
  }
}

int init_vterm_from_text(VTERM* node, const char* text, vix_search_query* q, const vix* index,
                         uint32_t depth) {
  vterm_bool* b = node != nullptr ? vterm_bool_of(node) : nullptr;
  if (b == nullptr || text == nullptr) return 0;
  std::string t = text;
  if (!t.empty()) {
    if (t[0] == '|') b->op = VTERM_BOOL_OPERATOR_OR;
    if (t[0] == '&') b->op = VTERM_BOOL_OPERATOR_AND;
    if (t[0] == '!') b->op = VTERM_BOOL_OPERATOR_NOT;
  }
  b->single = 0;
  if (!t.empty()) t.pop_back();
  const std::string inner = t.size() > 1 ? t.substr(1) : std::string();
  std::vector<std::string> terms;
  std::vector<int32_t> types;
  if (split_marked_query(&terms, &types, inner.c_str()) == 0) return 0;
  for (size_t i = 0; i < terms.size(); ++i) {
    VTERM* child = marked_term_vix(q, index, terms[i], types[i], depth);
    if (child == nullptr) return 0;
    add_child_vterm_bool(node, child);
  }
  return 1;
}

namespace {

void add_or_term(vix_search_query* q, uint32_t node, float weight, uint32_t group) {
  q->or_terms.push_back(node);
  q->weights.push_back(weight);
  q->groups.push_back(group);
  ++q->or_count;
}

// The request text with the type block's SQUERY as expanded, so that the
// parts and servers it is sent to search the same text (an expanded text
// holds double quotes, which no matcher expands again).
void carry_expansion(std::string* request_text, const std::string& written,
                     const std::string& expanded) {
  const std::string old_block = "SQUERY={" + written + "}";
  const size_t at = request_text->find(old_block);
  if (at != std::string::npos)
    request_text->replace(at, old_block.size(), "SQUERY={" + expanded + "}");
}

// One "type_query" group (its nested groups were numbered before it).
template <class R>
void read_group(R& r, typename R::node n, uint32_t group) {
  vix_search_query* q = r.q;
  doc_filter* f = q->filter;
  f->fields.clear();
  for (auto t : chain(r.a, n, "TYPE")) {
    const char* v = r.attr(t, "TYPE");
    const uint32_t id = v != nullptr && r.index->fields != nullptr
                            ? text_field_id_vix(v, r.index->fields)
                            : MV_NONE;
    if (id == MV_NONE || id > 65535) continue;
    add_field_doc_filter(f, id);
    if (q->queried_fields.size() <= id) q->queried_fields.resize(id + 1, '\0');
    q->queried_fields[id] = '1';
  }
  f->required_terms.clear();
  // The group's own BTERM list (its nested groups keep theirs).
  vix_alph* dict = r.index != nullptr ? r.index->dict : nullptr;
  for (uint32_t i = 0; i < r.a.count(n); ++i) {
    auto k = r.a.child(n, i);
    if (k != nullptr && std::strcmp(r.a.name(k), "BTERM") == 0)
      each_request_node_below(r.a, k, [&](typename R::node b) {
        if (const char* v = r.attr(b, "BTERM")) add_bterm_doc_filter(f, v, dict);
      });
  }
  const char* w = r.attr(n, "WEIGHT");
  const float weight = w != nullptr ? floating(w) : 1.0f;
  if (const char* text = r.attr(n, "QUERY")) {
    q->query_text = text;
    std::vector<std::string> terms;
    std::vector<int32_t> types;
    if (split_marked_query(&terms, &types, text) == 0) {
      r.ok = 0;
      return;
    }
    for (size_t i = 0; i < terms.size(); ++i) {
      // A group is no term of a ranked request's QUERY (only words and
      // phrases are built from a query term's text).
      VTERM* t = types[i] == MARKED_TERM_GROUP ? nullptr
                                               : marked_term_vix(q, r.index, terms[i], types[i], 0);
      if (t == nullptr) {
        r.ok = 0;
        return;
      }
      add_or_term(q, t->id, weight, group);
    }
  } else if (const char* squery = r.attr(n, "SQUERY")) {
    q->query_text = squery;
    if (append_phrases_vix(&q->query_text, r.index->phrases.get(), q->lang) > 0)
      carry_expansion(&q->request_text, squery, q->query_text);
    std::vector<plain_query_alternative> alternatives;
    int has_expressions = 0;
    if (!parse_plain_query(r.g->plain, r.c->plain_parser, q->query_text.c_str(), q->terms, f,
                           weight, r.index, r.g->bsearch, r.c->bsearch_parser, &alternatives,
                           &has_expressions)) {
      r.refuse(not_read("SQUERY", r.c->plain_parser->message.c_str()));
      return;
    }
    if (r.c->plain_parser->constrained) q->constrained = 1;
    for (const plain_query_alternative& a : alternatives)
      add_or_term(q, a.tree->id, static_cast<float>(a.weight), group);
  }
}

template <class R>
void read_type_query(R& r, typename R::node top) {
  // Pre-order numbering, post-order reading: a group's number is taken when
  // it is met, its nested groups are read before it.
  struct frame {
    typename R::node node;
    uint32_t group;
    uint32_t next_child;
  };
  std::vector<frame> stack{{top, r.q->group_count++, 0}};
  while (!stack.empty() && r.ok) {
    frame& fr = stack.back();
    const uint32_t count = r.a.count(fr.node);
    bool descended = false;
    while (fr.next_child < count) {
      auto k = r.a.child(fr.node, fr.next_child++);
      if (k != nullptr && std::strcmp(r.a.name(k), "type_query") == 0) {
        stack.push_back({k, r.q->group_count++, 0});
        descended = true;
        break;
      }
    }
    if (descended) continue;
    read_group(r, fr.node, fr.group);
    stack.pop_back();
  }
}

// The node's BTERM and those of its BTERM descendants, each a known term,
// as required terms of the filter.
template <class Access>
void add_required_bterms(vix_search_query* q, const Access& a, typename Access::node node,
                         d_string* value, const vix* index) {
  for (auto n : self_and_chain(a, node, "BTERM"))
    if (const char* v = a.attr(n, "BTERM", value)) {
      const uint32_t id = lookup(index, v, 0);
      if (id != MV_NONE) q->filter->required_terms.push_back(id);
    }
}

template <class R>
void read_node(R& r, typename R::node n) {
  vix_search_query* q = r.q;
  doc_filter* f = q->filter;
  const char* name = r.a.name(n);
  const char* v = nullptr;
  if (std::strcmp(name, "docrange") == 0) {
    if ((v = r.attr(n, "FROM"))) q->from = decimal(v);
    if ((v = r.attr(n, "TO"))) q->to = decimal(v);
  } else if (std::strcmp(name, "daterange") == 0) {
    if ((v = r.attr(n, "FROMDATE"))) f->from_date = decimal(v);
    if ((v = r.attr(n, "TODATE"))) f->to_date = decimal(v);
  } else if (std::strcmp(name, "sort") == 0) {
    if ((v = r.attr(n, "SORT"))) q->sort = decimal(v);
    if (q->sort >= VIX_SORT_METHODS) {
      // Its answer would count the matches and list none of them.
      r.refuse("request not run: SORT=" + std::string(v != nullptr ? v : "") +
               " names no sort method");
      return;
    }
    static const uint32_t kStfd[] = {6, 7, 8, 9, 12, 13, 22, 23};
    if (std::find(std::begin(kStfd), std::end(kStfd), q->sort) != std::end(kStfd) &&
        (v = r.attr(n, "STFD")))
      q->stfd = v;
    if (q->sort == 21) f->plane_distance = 1;
  } else if (std::strcmp(name, "normbool") == 0) {
    if (r.need_index() == nullptr) return;
    each_request_node_below(r.a, n, [&](typename R::node b) {
      const char* term = r.attr(b, "BOOL_TERM");
      if (term == nullptr) return;
      const std::string kept = term;
      if (const char* group = r.attr(b, "BOOL_TERM_AND"))
        add_bool_term_doc_filter(f, kept.c_str(), group, r.index->dict);
    });
    sort_constraint_terms_doc_filter(f);
  } else if (std::strcmp(name, "blndisp") == 0) {
    if ((v = r.attr(n, "BLNDISP"))) q->blndisp = static_cast<int32_t>(decimal(v) != 0);
    if ((v = r.attr(n, "MAXBLN"))) q->maxbln = decimal(v);
    if (r.need_index() == nullptr) return;
    for (auto k : chain(r.a, n, "BLNRTN"))
      if ((v = r.attr(k, "BLNRTN"))) q->blnrtn.emplace_back(v);
    for (auto k : chain(r.a, n, "BLNSORT"))
      if ((v = r.attr(k, "BLNSORT"))) q->blnsort.push_back(static_cast<int32_t>(decimal(v)));
    for (auto k : chain(r.a, n, "BLNFBAL"))
      if ((v = r.attr(k, "BLNFBAL"))) q->blnfbal.push_back(floating(v));
  } else if (std::strcmp(name, "nbterm") == 0) {
    if (r.need_index() == nullptr) return;
    for (auto k : self_and_chain(r.a, n, "nbterm"))
      if ((v = r.attr(k, "NBTERM"))) add_excluded_term_doc_filter(f, v, r.index->dict);
    sort_excluded_terms_doc_filter(f);
  } else if (std::strcmp(name, "BTERM") == 0) {
    if (r.need_index() == nullptr) return;
    add_required_bterms(q, r.a, n, r.value, r.index);
  } else if (std::strcmp(name, "lang") == 0) {
    if (r.need_index() == nullptr) return;
    if ((v = r.attr(n, "LANG"))) read_lang(r, v);
  } else if (std::strcmp(name, "type_query") == 0) {
    if (r.need_index() == nullptr) return;
    read_type_query(r, n);
  } else if (std::strcmp(name, "bsearch_query_expr") == 0) {
    if (r.need_index() == nullptr) return;
    if ((v = r.attr(n, "QUERY")) == nullptr) return;
    // v stays as it is until the reader's next attribute: the parse reads
    // it in place.
    if (!parse_bsearch_query(r.g->bsearch, r.c->bsearch_parser, v, q, r.index)) {
      r.refuse(not_read("QUERY", r.c->bsearch_parser != nullptr
                                     ? error_message_ty_context(r.c->bsearch_parser->context)
                                     : nullptr));
    }
  } else if (std::strcmp(name, "boolean_constraints_expr") == 0) {
    if (r.need_index() == nullptr) return;
    if ((v = r.attr(n, "BLNCONSTR")) == nullptr) return;
    const constraint_grammar* grammar = boolean_constraints_grammar(r.g);
    if (grammar == nullptr ||
        !parse_boolean_constraints_expr(grammar, r.c->boolean_parser, v, f, r.index))
      r.ok = 0;
  } else if (std::strcmp(name, "option") == 0) {
    read_option(r, n);
  }
}

template <class Access>
int read_options(vix_search_query* q, const Access& a, typename Access::node node,
                 const vix_search_grammars* g, vix_search_context* c, vix* index) {
  reader<Access> r{q, a, g, c, index};
  if (!r.value || g == nullptr) return 0;
  if (r.index == nullptr) r.index = c->current_index;
  const uint32_t count = a.count(node);
  for (uint32_t i = 0; i < count && r.ok && !r.stopped; ++i)
    if (auto k = a.child(node, i)) read_node(r, k);
  if (r.stopped) return 1;
  if (!r.ok) return 0;
  // Group weights: one over the sum of each group's first weight.
  double sum = 0;
  for (uint32_t i = 0; i < q->or_count; ++i)
    if (i == 0 || q->groups[i] != q->groups[i - 1]) sum += static_cast<double>(q->weights[i]);
  if (sum > 0)
    for (float& w : q->weights) w = static_cast<float>(static_cast<double>(w) * (1.0 / sum));
  if (q->blnrtn.size() != q->blnsort.size() || q->to < q->from) return 0;
  const doc_filter* f = q->filter;
  if (f->distance_on && !f->has_x && !f->has_y && !f->has_z) {
    p_throw(MV_WARNING, "Missing location for geographical search");
    return 0;
  }
  return 1;
}

}  // namespace

void set_bterm_vix_search_query(vix_search_query* q, const named_node* node, const named_tree* tree,
                                const vix* index) {
  d_string_own value(new_d_string(64));
  if (!value) return;
  add_required_bterms(q, named_tree_access{tree}, node, value.get(), index);
}

int set_options_vix_search_query(vix_search_query* q, const named_node* node,
                                 const named_tree* tree, const vix_search_grammars* g,
                                 vix_search_context* c, vix* index) {
  return read_options(q, named_tree_access{tree}, node, g, c, index);
}

void collect_term_ids_vix_search_query(vix_search_query* q, const vix* index) {
  if (index == nullptr || !has_concordance_vix(index)) return;
  const auto append = [&](uint32_t node) {
    if (VTERM* t = get_vterm_table(q->terms, node)) append_term_ids_VTERM(t, &q->ccd_term_ids);
  };
  if (q->type == VIX_QUERY_FSEARCH)
    for (uint32_t node : q->or_terms) append(node);
  else if (q->type == VIX_QUERY_BSEARCH && q->root != MV_NONE)
    append(q->root);
}

void dump_vix_search_query(const vix_search_query* q, const vix* index, std::string* out,
                           int level) {
  const auto indent = [&](int n) { out->append(3 * static_cast<size_t>(std::max(n, 0)), ' '); };
  char head[64];
  std::snprintf(head, sizeof head, "(VIX_SEARCH_QUERY)(%p)\n", static_cast<const void*>(q));
  indent(level);
  *out += head;
  if (q == nullptr) return;
  indent(level + 1);
  alph_o* alphabet = nullptr;
  (void)index;
  switch (q->type) {
    case VIX_QUERY_FSEARCH:
      *out += "type = FSEARCH\n";
      indent(level + 1);
      *out += "ors =\n";
      for (uint32_t node : q->or_terms)
        if (VTERM* t = get_vterm_table(q->terms, node)) dump_vterm(t, alphabet, out, level + 2);
      break;
    case VIX_QUERY_BSEARCH:
      *out += "type = BSEARCH\n";
      indent(level + 1);
      *out += "root_vt =\n";
      if (VTERM* t = get_vterm_table(q->terms, q->root)) dump_vterm(t, alphabet, out, level + 2);
      break;
    default:
      *out += "type = UNKNOWN\n";
      break;
  }
}

void report_error_vix(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  p_throw(MV_ERROR, n >= 0 ? buffer : format);
}

void mark_internal_vix_search_query(vix_search_query* q) {
  if (q->request_text.empty() || q->request_text[0] != '_') q->request_text.insert(0, "_");
  q->internal = 1;
}

namespace {

// The ranked or boolean request of node (the request's "query" node) read
// into q; -1 when node is another kind of request.
template <class Access>
int read_search_request(vix_search_query* q, const Access& a, typename Access::node node,
                        const vix_protocol_parsed_obj* parsed, const vix_search_grammars* g,
                        vix_search_context* c, vix* index) {
  // The verb is copied out before the options are read into the same
  // attribute text.
  const char* verb = c->attribute != nullptr ? a.attr(node, "TYPE", c->attribute) : nullptr;
  if (verb == nullptr) verb = "";
  const bool internal = verb[0] == '_';
  const std::string type = internal ? verb + 1 : verb;
  if (type != "FSEARCH" && type != "BSEARCH") return -1;
  q->type = type == "FSEARCH" ? VIX_QUERY_FSEARCH : VIX_QUERY_BSEARCH;
  q->internal = internal ? 1 : 0;
  q->request_text = get_d_string(parsed->request);
  return read_options(q, a, node, g, c, index);
}

}  // namespace

int read_vix_request(vix_search_context* c, const vix_search_grammars* g, vix* index) {
  vix_request* request = c->request;
  // An index opened for an earlier request never serves this one.
  end_request_vix_search_context(c);
  reset_vix_request(request);
  vix_search_query* q = request->query;
  const vix_protocol_parsed_obj* parsed = c->parsed;
  request->keep_connection = parsed->more;
  int ok = 0;
  // A request tree nobody asked for is read from the parse's own nodes.
  const vix_protocol_node* top =
      !parsed->tree_filled && parsed->tops.size() == 1 && parsed->tops[0]->name == "query"
          ? parsed->tops[0]
          : nullptr;
  const int searched =
      top != nullptr ? read_search_request(q, parsed_node_access{}, top, parsed, g, c, index) : -1;
  const named_tree* tree = searched < 0 && (parsed->tree_filled || !parsed->tops.empty())
                               ? tree_vix_protocol_parsed_obj(parsed)
                               : nullptr;
  const named_node* node = tree != nullptr ? node_by_path_named_tree("Top/query", tree) : nullptr;
  if (searched >= 0) {
    ok = searched;
  } else if (node != nullptr) {
    ok = read_search_request(q, named_tree_access{tree}, node, parsed, g, c, index);
    if (ok < 0) {
      ok = 0;
      d_string* value = c->attribute;
      const char* verb = value != nullptr && get_attribute_named_tree_node(value, "TYPE", node)
                             ? get_d_string(value)
                             : "";
      const bool internal = verb[0] == '_';
      if (std::strcmp(internal ? verb + 1 : verb, "QASEARCH") == 0) {
        request->kind = VIX_REQUEST_QUESTION;
        request->qa->request_text = get_d_string(parsed->request);
        ok = read_qasearch_vix(request->qa, node, tree, c, index != nullptr ? 1 : 0);
        request->qa->internal = internal ? 1 : 0;
      }
    }
  } else if (parsed->csearch) {
    set_csearch_vix_request(request, parsed);
    request->qa->request_text = get_d_string(parsed->request);
    request->qa->internal = request->qa->request_text.rfind('_', 0) == 0 ? 1 : 0;
    ok = 1;
  }
  if (!ok) {
    reset_vix_request(request);
    end_request_vix_search_context(c);
  }
  return ok;
}
