// Dispatch of parsed requests, the two running steps over local,
// composite and remote indexes, and the global statistics of the
// distributed ranked search; the two passes of a related-documents request.
#include "mvix/proto/vix_dispatch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_protocol_object.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/question_merge.h"
#include "mvix/search/question_search.h"
#include "mvix/search/ranked_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vix_protocol_diagnosis.h"
#include "mvix/vix/vterm.h"
#include "mvskt/buffer_pool.h"
#include "mvskt/skt.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Sort methods whose ranked relevance needs corpus statistics.
bool needs_global_stats(uint32_t sort) {
  // For an FSEARCH under one of these sorts that carries no statistics yet, run_composite and
  // run_prefix_list make two passes: the first adds up the parts' counts, the second runs the
  // request with the sums written into it. With another sort the parts run once.
  return sort == 2 || sort == 10 || sort == 14 || sort == 15;
}

// The first local index of index, depth first, or null.
vix* first_local(vix* index) {
  // Null is also the answer for a remote index and for a composite with no local index below it,
  // so dispatch_request_vix falls back to the index itself in that case.
  if (index == nullptr) return nullptr;
  if (index->kind == VIX_LOCAL) return index;
  if (index->kind == VIX_COMPOSITE)
    for (vix* p : index->parts)
      if (vix* l = first_local(p)) return l;
  return nullptr;
}

// The search context of part i of a composite run from context.
vix_search_context* part_context(vix_search_context* context, size_t i) {
  // Part contexts are made on demand and stay with the parent context for later runs. Asking for
  // part 2 of an empty list makes 0, 1 and 2. The list holds pointers, so a context handed out
  // earlier stays valid when the list grows.
  while (context->part_contexts.size() <= i) {
    vix_search_context* c = new_vix_search_context();
    if (c == nullptr) return nullptr;
    c->open_index = nullptr;  // a part never opens an index of its own
    c->dump_folder = context->dump_folder;
    context->part_contexts.push_back(c);
  }
  return context->part_contexts[i];
}

// The request text a part runs: a question's, or the query's.
std::string& request_text_of(vix_request* request) {
  // A reference is returned because the prefix and statistics steps edit the text in place, and
  // run_part and send_remote_vix must then see the edited text.
  return request->kind == VIX_REQUEST_QUESTION ? request->qa->request_text
                                               : request->query->request_text;
}

// A part's question answers read back from their part form, as a remote
// part's are: its answer set then names its terms by text, so that parts
// over dictionaries of their own merge.
void answers_as_part_form(vix_result* slot, const vix* part, vix_search_context* pc) {
  // The round trip goes through text held in memory: the answers are written as a part would send
  // them, the first line is split off, and the reader pulls the rest line by line. Without a line
  // feed in the text there is no part form to read, and the answers are not read back.
  if (slot->answers == nullptr) return;
  slot->answers_clean = 0;
  std::string text;
  write_qa_part_vix(&text, slot->answers, part, pc);
  size_t at = text.find('\n');
  if (at == std::string::npos) return;
  const std::string first = text.substr(0, at);
  ++at;
  // The callback moves past each line feed it meets, so a text ending in one yields no extra empty
  // line. Text after the last line feed is still handed over as a line.
  read_qa_part_vix(slot->answers, first, [&text, &at](std::string* line) {
    if (at >= text.size()) return false;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    line->assign(text, at, end - at);
    at = end + 1;
    return true;
  });
}

// Reads text into the part context's request against part. 1 when it runs.
int read_part_request(vix_search_context* pc, const char* text, vix* part,
                      const vix_search_grammars* grammars) {
  if (grammars == nullptr) return 0;
  pc->grammars = grammars;
  // The part parses into its own parsed object and request context, so the request of the parent
  // context is left as it was while its parts run.
  if (!parse_vix_protocol(pc->parsed, text, grammars->request_parser, pc->request_context))
    return 0;
  return dispatch_request_vix(pc->request, pc->parsed, nullptr, grammars, pc, part);
}

// Runs the request text on part into slot (both steps for a local or
// composite part; only the send for a remote part).
void run_part(vix_result* slot, vix_request* request, vix* part, size_t i, void* qa,
              vix_server_state* server, vix_search_context* context) {
  // The slot is emptied before anything can fail, so a part that cannot be sent, parsed or run
  // contributes an empty result instead of what an earlier request left there.
  reset_vix_result(slot);
  if (part->kind == VIX_REMOTE) {
    send_remote_vix(slot, request, part, server, context);
    return;
  }
  vix_search_context* pc = part_context(context, i);
  // The part's request is emptied before the new text is read. collect_part takes an empty request
  // text as the sign that there is nothing to collect, so a request left from an earlier run must
  // not remain.
  if (pc != nullptr) reset_vix_request(pc->request);
  if (pc == nullptr ||
      !read_part_request(pc, request_text_of(request).c_str(), part, context->grammars))
    return;
  // A run that fails part of the way may have filled some of the slot, so the slot is emptied
  // again before the merge can see it.
  if (!run_search_vix(slot, pc->request, part, qa, server, pc)) reset_vix_result(slot);
}

// Second half of run_part, called with the same slot, part and i. A remote part's answer is read
// from its socket here. For a local part collect_search_vix returns at once, since the run already
// filled the slot, while a composite part merges its own slots now.
void collect_part(vix_result* slot, vix_request* request, vix* part, size_t i,
                  vix_server_state* server, vix_search_context* context) {
  if (part->kind == VIX_REMOTE) {
    receive_remote_vix(slot, request, part, server, context);
    return;
  }
  // The part context is missing when part_context could not make it, and the slot then stays as
  // run_part left it.
  if (i < context->part_contexts.size()) {
    vix_search_context* pc = context->part_contexts[i];
    if (request_text_of(pc->request).empty() ||
        !collect_search_vix(slot, pc->request, part, server, pc))
      return;
    if (request->kind == VIX_REQUEST_QUESTION) answers_as_part_form(slot, part, pc);
  }
}

// The parts a request runs on: a composite's parts, or a remote index
// alone as the one part of itself (so that its answer is listed from its
// first document and its statistics pass runs like a composite's).
std::vector<vix*> parts_of(vix* index) {
  if (index->kind == VIX_REMOTE) return {index};
  return index->parts;
}

// A composite that serves a list of index prefixes: one run per prefix on
// the part that serves it, each run sent with the prefix written into the
// request text and collected at once on its own slot; with a sort method
// that needs corpus statistics a first pass over the prefixes adds their
// statistics, which every run of the second pass carries.
void run_prefix_list(vix_request* request, vix* index, void* qa, vix_server_state* server,
                     vix_search_context* context) {
  vix_search_query* q = request->query;
  const size_t n = index->server_names.size();
  std::vector<vix_result*>& slots = vix_context_resize_slots(context, static_cast<uint32_t>(n));
  if (slots.size() < n) return;
  // Both the prefix and the statistics are written into the request text, so each run starts again
  // from this copy. Otherwise the statistics options would pile up from one run to the next.
  const std::string base = q->request_text;
  const auto run_one = [&](size_t i, const vix_global_stats* stats) {
    reset_vix_result(slots[i]);
    const int32_t k = index->server_numbers[i];
    // A server number outside the parts leaves the slot empty, and the other prefixes still run.
    if (k < 0 || static_cast<size_t>(k) >= index->parts.size()) return;
    q->request_text = base;
    if (!set_index_prefix_vix_search_query(q, index->server_names[i].c_str())) return;
    // The prefix goes in before the statistics. set_index_prefix_vix_search_query replaces an old
    // prefix only directly after the verb, and the statistics are inserted at that same place,
    // which moves the prefix behind them.
    if (stats != nullptr && !set_global_stats_vix_search_query(q, stats)) return;
    vix* part = index->parts[static_cast<size_t>(k)];
    // The part context is chosen by the prefix's position i and not by the part number k, so two
    // prefixes served by the same part keep separate contexts and slots.
    run_part(slots[i], request, part, i, qa, server, context);
    collect_part(slots[i], request, part, i, server, context);
  };
  // A request that already has a GLOBAL_FT list skips the first pass, because its sums were made
  // further up.
  if (q->type == VIX_QUERY_FSEARCH && needs_global_stats(q->sort) && q->global_ft_count == 0) {
    vix_global_stats stats{};
    for (size_t i = 0; i < n; ++i) {
      run_one(i, nullptr);
      if (slots[i]->has_global_stats) add_vix_global_stats(&stats, &slots[i]->global_stats);
    }
    for (size_t i = 0; i < n; ++i) run_one(i, &stats);
    return;
  }
  for (size_t i = 0; i < n; ++i) run_one(i, nullptr);
}

// A QASEARCH text with DATA_SOURCE="prefix" as its last option (a data
// source it named before dropped); empty when the text does not end its
// options with ENDRQ.
std::string with_data_source(const std::string& text, const std::string& prefix) {
  // With prefix b, a text ending in "} DATA_SOURCE="a" ENDRQ" loses the old option with its blank
  // and then gets the new one before ENDRQ, giving "} DATA_SOURCE="b" ENDRQ".
  std::string out = text;
  size_t end = out.rfind("ENDRQ");
  if (end == std::string::npos || end == 0 || out[end - 1] != ' ') return "";
  // The options follow the question's braces.
  const size_t close = out.rfind('}', end);
  static const char kKey[] = "DATA_SOURCE=\"";
  for (size_t at = out.find(kKey, close == std::string::npos ? 0 : close);
       at != std::string::npos && at < end; at = out.find(kKey, at)) {
    const size_t quote = out.find('"', at + sizeof kKey - 1);
    // An old value must close before ENDRQ and be followed by a blank, otherwise the cut could
    // take part of the next option. The empty text returned here makes the caller skip the run.
    if (quote == std::string::npos || quote + 1 >= end || out[quote + 1] != ' ') return "";
    out.erase(at, quote + 2 - at);
    // The erase moved ENDRQ to the left, so its position is looked up again; both the loop test
    // and the final insert depend on it.
    end = out.rfind("ENDRQ");
  }
  out.insert(end, std::string(kKey) + prefix + "\" ");
  return out;
}

// One leading "_", the internal mark that run_composite adds, is skipped, so "CSEARCH" and
// "_CSEARCH" give the same answer before and after marking.
bool is_csearch_text(const std::string& text) {
  const size_t verb = !text.empty() && text[0] == '_' ? 1 : 0;
  return text.compare(verb, 7, "CSEARCH") == 0;
}

// The configuration lines a question asked of a list of index prefixes
// runs on: every line for a QASEARCH, which carries the line's prefix as
// its data source; for a CSEARCH, which carries no index, the first line
// of each server, so that each server answers it once from its index.
std::vector<size_t> question_lines(const vix* index, const std::string& text) {
  std::vector<size_t> lines;
  const bool once_a_server = is_csearch_text(text);
  for (size_t i = 0; i < index->server_names.size(); ++i) {
    bool seen = false;
    for (size_t j : lines) seen = seen || index->server_numbers[j] == index->server_numbers[i];
    if (!once_a_server || !seen) lines.push_back(i);
  }
  return lines;
}

// A question asked of a list of index prefixes: one run per line on the
// server it names, collected at once on its own slot; collecting merges
// the part forms as a composite's.
void run_question_prefix_list(vix_request* request, vix* index, void* qa, vix_server_state* server,
                              vix_search_context* context) {
  std::string& text = request->qa->request_text;
  const std::string base = text;
  const std::vector<size_t> lines = question_lines(index, base);
  std::vector<vix_result*>& slots =
      vix_context_resize_slots(context, static_cast<uint32_t>(lines.size()));
  if (slots.size() < lines.size()) return;
  const bool csearch = is_csearch_text(base);
  for (size_t j = 0; j < lines.size(); ++j) {
    reset_vix_result(slots[j]);
    const int32_t k = index->server_numbers[lines[j]];
    if (k < 0 || static_cast<size_t>(k) >= index->parts.size()) continue;
    // The text is a reference into the request, so this assignment is what run_part sends or
    // parses next. It is built from the saved copy, so the data source of the line before does not
    // carry over.
    text = csearch ? base : with_data_source(base, index->server_names[lines[j]]);
    if (text.empty()) continue;
    vix* part = index->parts[static_cast<size_t>(k)];
    run_part(slots[j], request, part, j, qa, server, context);
    collect_part(slots[j], request, part, j, server, context);
  }
  // The text is put back because collect_search_vix works out the number of lines from it once
  // more; a text left empty by a refused line would no longer show its verb.
  text = base;
}

// Starts the parts and fills the context's slots, not the result; collect_search_vix merges them
// into the result afterwards and must be given the same context. Each branch gives up early when
// the slots could not be sized.
void run_composite(vix_result* result, vix_request* request, vix* index, void* qa,
                   vix_server_state* server, vix_search_context* context) {
  vix_search_query* q = request->query;
  if (request->kind == VIX_REQUEST_QUESTION) {
    // Every part reads the question marked internal and answers in the
    // part form; collecting merges them.
    std::string& text = request->qa->request_text;
    // The mark is added once: a question that came in already marked, as one does when this
    // composite is itself a part, keeps its single "_".
    if (text.empty() || text[0] != '_') text.insert(0, "_");
    // collect_search_vix has no parameter for the router, so it is kept in the context for
    // merge_answers_vix_result. The pointer must still be valid when collecting takes place.
    context->qa_router = qa;
    if (!index->server_names.empty()) {
      run_question_prefix_list(request, index, qa, server, context);
      return;
    }
    const std::vector<vix*> parts = parts_of(index);
    std::vector<vix_result*>& slots =
        vix_context_resize_slots(context, static_cast<uint32_t>(parts.size()));
    if (slots.size() < parts.size()) return;
    for (size_t i = 0; i < parts.size(); ++i)
      run_part(slots[i], request, parts[i], i, qa, server, context);
    (void)result;
    return;
  }
  mark_internal_vix_search_query(q);
  if (!index->server_names.empty()) {
    run_prefix_list(request, index, qa, server, context);
    return;
  }
  const std::vector<vix*> parts = parts_of(index);
  const size_t n = parts.size();
  std::vector<vix_result*>& slots = vix_context_resize_slots(context, static_cast<uint32_t>(n));
  if (slots.size() < n) return;
  // In this first pass each part is collected directly after its run, because the sums must be
  // complete before the request text can carry them. For example, two parts with 100 and 50
  // documents give the second pass GLOBAL_NB_DOCS=150.
  if (q->type == VIX_QUERY_FSEARCH && needs_global_stats(q->sort) && q->global_ft_count == 0) {
    vix_global_stats stats{};
    for (size_t i = 0; i < n; ++i) {
      run_part(slots[i], request, parts[i], i, qa, server, context);
      collect_part(slots[i], request, parts[i], i, server, context);
      if (slots[i]->has_global_stats) add_vix_global_stats(&stats, &slots[i]->global_stats);
    }
    if (!set_global_stats_vix_search_query(q, &stats)) return;
  }
  // For a remote part this is just the sending. The texts go out to the remote parts one after
  // another before any of these answers is read, so the servers can work at the same time while
  // the local parts run.
  for (size_t i = 0; i < n; ++i) run_part(slots[i], request, parts[i], i, qa, server, context);
  (void)result;
}

}  // namespace

// ---- dispatch ----

int dispatch_request_vix(vix_request* request, vix_protocol_parsed_obj* parsed, void*,
                         const vix_search_grammars* grammars, vix_search_context* context,
                         vix* index) {
  // Stored before anything is read, since run_part takes the grammars from the context when a
  // composite's parts parse the text again.
  context->grammars = grammars;
  const bool simple = parsed->ping || parsed->get_doc || parsed->isearch;
  // These three requests need no query parsing. If more than one flag is set, ping wins over the
  // document request, and that over isearch.
  if (simple) {
    end_request_vix_search_context(context);
    reset_vix_request(request);
    request->keep_connection = parsed->more;
    vix_search_query* q = request->query;
    q->request_text = get_d_string(parsed->request);
    if (parsed->ping) {
      q->ping = 1;
    } else if (parsed->get_doc) {
      q->getdoc = 1;
      q->getdoc_url = get_d_string(parsed->doc_address);
    } else {
      q->isearch = 1;
      q->isearch_terms = get_d_string(parsed->terms);
    }
    return 1;
  }
  if (parsed->reldoc) return run_reldoc_vix(request, parsed, nullptr, grammars, context, index);
  // Options and terms are read against a local index; a composite's parts
  // read the request again against their own.
  vix* reading = index != nullptr ? first_local(index) : nullptr;
  // read_vix_request is given the context and not the request, so what it reads lands in the
  // context's own request. Another request object would come back unfilled, and is refused.
  if (request != context->request) return 0;
  // A composite made of remote indexes alone has no local index to read against, so the composite
  // itself is passed. A null index is passed on as null, and the context's current index is
  // consulted just below.
  const int ok = read_vix_request(context, grammars, reading != nullptr ? reading : index);
  if (ok) request->keep_connection = parsed->more;
  vix* held = index != nullptr ? reading : context->current_index;
  if (ok && held != nullptr && has_concordance_vix(held))
    collect_term_ids_vix_search_query(request->query, held);
  return ok;
}

// ---- running ----

int run_search_vix(vix_result* result, vix_request* request, vix* index, void* qa,
                   vix_server_state* server, vix_search_context* context) {
  // A null index means the one held in the context, and with neither the call fails. The test
  // comes before the simple requests, so even a ping needs an index.
  if (index == nullptr) index = context->current_index;
  if (index == nullptr) return 0;
  reset_vix_result(result);
  vix_search_query* q = request->query;
  if (q->getdoc) {
    result->getdoc = 1;
    result->getdoc_name = q->getdoc_url;
    result->state = VIX_RESULT_FILLED;
    return 1;
  }
  if (q->isearch) {
    result->isearch = 1;
    result->isearch_terms = q->isearch_terms;
    result->state = VIX_RESULT_FILLED;
    return 1;
  }
  if (q->ping) {
    result->ping_version = 1;
    result->state = VIX_RESULT_FILLED;
    return 1;
  }
  switch (index->kind) {
    case VIX_LOCAL:
      if (request->kind == VIX_REQUEST_QUESTION)
        return run_question_vix(result, request, index, static_cast<const vis_router*>(qa),
                                context);
      if (request->kind != VIX_REQUEST_SEARCH) return 0;
      // This is a local part's side of the first statistics pass: it returns counts and no
      // documents. Once the text carries GLOBAL_FT, global_ft_count is above zero and the same
      // request falls through to evaluate_query_vix.
      if (q->internal && q->type == VIX_QUERY_FSEARCH && needs_global_stats(q->sort) &&
          q->global_ft_count == 0) {
        if (!compute_global_stats_vix(&result->global_stats, q, index, context)) return 0;
        result->has_global_stats = 1;
        result->state = VIX_RESULT_FILLED;
        return 1;
      }
      return evaluate_query_vix(result, request, index, context);
    case VIX_COMPOSITE:
    case VIX_REMOTE:
      // The 1 returned here says that the parts were started, not that they succeeded. The result
      // is still empty at this point and is filled by collect_search_vix.
      run_composite(result, request, index, qa, server, context);
      return 1;
    default:
      return 0;
  }
}

// Must follow run_search_vix with the same request, index and context, because the slots live in
// the context. For a local index and for the simple requests it changes nothing and returns 1, so
// callers can run both steps without looking at the kind of index.
int collect_search_vix(vix_result* result, vix_request* request, vix* index,
                       vix_server_state* server, vix_search_context* context) {
  if (index == nullptr) index = context->current_index;
  if (index == nullptr) return 0;
  vix_search_query* q = request->query;
  if (q->getdoc || q->isearch) return 1;
  if ((index->kind != VIX_COMPOSITE && index->kind != VIX_REMOTE) || q->ping) return 1;
  const std::vector<vix*> parts = parts_of(index);
  // A prefix list's runs were collected as they ran, one slot each.
  const bool listed = !index->server_names.empty();
  const size_t n = !listed ? parts.size()
                   : request->kind == VIX_REQUEST_QUESTION
                       ? question_lines(index, request->qa->request_text).size()
                       : index->server_names.size();
  std::vector<vix_result*>& slots = context->slots;
  // Fewer slots than parts means that run_composite gave up before running them, so there is
  // nothing to merge.
  if (slots.size() < n) return 0;
  if (!listed)
    for (size_t i = 0; i < n; ++i) collect_part(slots[i], request, parts[i], i, server, context);
  reset_vix_result(result);
  collect_parts_vix_result(result, slots.data(), static_cast<uint32_t>(n));
  if (request->kind == VIX_REQUEST_QUESTION) {
    merge_answers_vix_result(result, request, static_cast<const vis_router*>(context->qa_router));
    result->parts.clear();
    return 1;
  }
  merge_parts_vix_result(result, request, context);
  result->parts.clear();
  // The internal mark concerns the run over the parts; it is taken off once they are merged, so
  // later readers of this query see an unmarked one.
  q->internal = 0;
  return 1;
}

// ---- remote indexes ----

vix* new_remote_vix(const char* host, int32_t port) {
  // No connection is made here. send_remote_vix opens a socket for each request and drop_remote
  // closes it after the answer. A null host is stored as an empty name.
  vix* h = new_vix();
  if (h == nullptr) return nullptr;
  h->kind = VIX_REMOTE;
  h->remote_host = host != nullptr ? host : "";
  h->remote_port = port;
  return h;
}

namespace {

// The server's own timeout counts when it is above zero; without a server, as in run_requests_vix,
// the built-in wait applies. The same value limits both opening the socket and writing to it.
long remote_wait(const vix_server_state* server) {
  return server != nullptr && server->read_timeout > 0 ? server->read_timeout : VIX_ANSWER_WAIT_US;
}

// The result owns the reader, its pool and the socket together, and this gives back all three.
// Calling it with no connection does nothing.
void drop_remote(vix_result* result) {
  if (result->remote == nullptr) return;
  socket_reader* reader = result->remote;
  buffer_pool* pool = reader->pool;
  // The socket and the pool are fetched through the reader, so both are read before it is
  // released. The buffer then goes back before its pool is freed.
  const int s = get_buffer_value(reader);
  result->remote = nullptr;
  release_buffer(reader);
  free_buffer_pool(pool);
  close_socket(s);
}

}  // namespace

// On success the open connection is left in result->remote for receive_remote_vix. On failure that
// field stays null, which is how the receiving step learns that nothing was sent.
int send_remote_vix(vix_result* result, vix_request* request, const vix* remote,
                    vix_server_state* server, vix_search_context*) {
  drop_remote(result);
  const std::string& text = request_text_of(request);
  // A request is one line and the line feed is added when writing, so a text that already holds
  // one would reach the server as two requests.
  if (text.empty() || text.find('\n') != std::string::npos) return 0;
  const int s =
      skt_open_socket(remote->remote_host.c_str(), remote->remote_port, remote_wait(server));
  if (s < 0) return 0;
  buffer_pool* pool = new_buffer_pool(4096);
  socket_reader* reader = pool != nullptr ? get_buffer(pool, s) : nullptr;
  if (reader == nullptr ||
      !write_string_socket_timeout(s, (text + "\n").c_str(), remote_wait(server))) {
    if (reader != nullptr) release_buffer(reader);
    free_buffer_pool(pool);
    close_socket(s);
    return 0;
  }
  result->remote = reader;
  return 1;
}

// Reads the answer to what send_remote_vix sent and closes the connection whether or not the
// answer could be read. A null reader means that the sending failed, and the result is emptied.
int receive_remote_vix(vix_result* result, vix_request*, const vix*, vix_server_state* server,
                       vix_search_context* context) {
  socket_reader* reader = result->remote;
  if (reader == nullptr) {
    reset_vix_result(result);
    return 0;
  }
  const int ok = read_vix_answer(result, reader, server, context, nullptr);
  // The reader is put back whatever reading the answer did to this field, so that drop_remote
  // finds it and the socket does not stay open.
  result->remote = reader;
  drop_remote(result);
  return ok;
}

// ---- global statistics ----

void reset_vix_global_stats(vix_global_stats* s) {
  s->count = 0;
  s->values.clear();
  s->total = 0;
}

// Gaps are filled with zeros: setting position 2 to 5 in an empty record gives the values 0, 0, 5
// and a count of 3.
void set_df_vix_global_stats(vix_global_stats* s, uint32_t value, uint32_t i) {
  if (s->values.size() <= i) s->values.resize(i + 1, 0);
  s->values[i] = value;
  if (s->count <= i) s->count = i + 1;
}

void set_total_vix_global_stats(vix_global_stats* s, uint32_t total) { s->total = total; }

// Adds position by position, so both records must list the same terms in the same order. 100
// documents with counts 3,4 plus 50 documents with counts 1,0 give 150 and 4,4. An empty target
// takes over the other's length; a record of a different length is skipped whole, its total
// included.
void add_vix_global_stats(vix_global_stats* to, const vix_global_stats* from) {
  if (to->count > 0 && to->count != from->count) return;
  to->count = from->count;
  to->values.resize(from->count, 0);
  to->total += from->total;
  for (uint32_t i = 0; i < from->count && i < from->values.size(); ++i)
    to->values[i] += from->values[i];
}

// Counts, for each of the query's OR terms, the documents of this local index that hold it. The
// counts keep the order of or_terms, which lets add_vix_global_stats add parts by position.
int compute_global_stats_vix(vix_global_stats* s, const vix_search_query* q, const vix* index,
                             vix_search_context*) {
  reset_vix_global_stats(s);
  if (index == nullptr || index->kind != VIX_LOCAL) {
    p_throw(MV_ERROR, "ewrdsaf234sdflsadkfjwoe");
    return 0;
  }
  const vterm_collection view = collection_of_vix(index);
  vterm_context run{&view, 0};
  for (uint32_t i = 0; i < q->or_count && i < q->or_terms.size(); ++i) {
    VTERM* n = get_vterm_table(q->terms, q->or_terms[i]);
    // A term without a table entry still gets its zero, so the counts after it keep their
    // positions.
    uint32_t count = 0;
    if (n != nullptr) {
      reset_vterm(n);
      prepare_vterm(n);
      count = doc_count_vterm(n, &run);
    }
    set_df_vix_global_stats(s, count, i);
  }
  set_total_vix_global_stats(s, get_nb_vdocs_vix(index));
  return 1;
}

namespace {

// The position of the blank that ends the verb, or npos after the raise.
size_t verb_end(const std::string& text) {
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) p_throw(MV_ERROR, "werqerl;skfjaps32");
  return blank;
}

}  // namespace

// Writes the statistics both into the query and into its text, because parts parse the text again
// and see nothing of the query object. Total 150 and counts 4,4 turn "_FSEARCH FROM=0" into
// "_FSEARCH GLOBAL_NB_DOCS=150 GLOBAL_FT="4,4" FROM=0". It inserts and does not replace, so it
// should be called once on a given text.
int set_global_stats_vix_search_query(vix_search_query* q, const vix_global_stats* s) {
  // The text is checked before any field changes, so a text without a blank leaves the query as it
  // was.
  const size_t blank = verb_end(q->request_text);
  if (blank == std::string::npos) return 0;
  q->global_nb_docs = s->total;
  q->global_ft.assign(s->values.begin(),
                      s->values.begin() + std::min<size_t>(s->count, s->values.size()));
  q->global_ft_count = static_cast<uint32_t>(q->global_ft.size());
  std::string insert = " GLOBAL_NB_DOCS=" + std::to_string(s->total) + " GLOBAL_FT=\"";
  for (size_t i = 0; i < q->global_ft.size(); ++i) {
    if (i > 0) insert += ',';
    insert += std::to_string(q->global_ft[i]);
  }
  insert += '"';
  q->request_text.insert(blank, insert);
  return 1;
}

// With prefix b, both "_FSEARCH FROM=0" and "_FSEARCH INDEX_PREFIX="a" FROM=0" become "_FSEARCH
// INDEX_PREFIX="b" FROM=0". An old prefix is recognised just directly after the verb; one further
// along in the text stays and the new one is added before it.
int set_index_prefix_vix_search_query(vix_search_query* q, const char* prefix) {
  std::string& text = q->request_text;
  const size_t blank = verb_end(text);
  if (blank == std::string::npos) return 0;
  size_t rest = blank;
  static const char kOld[] = " INDEX_PREFIX=\"";
  if (text.compare(blank, sizeof kOld - 1, kOld) == 0) {
    const size_t close = text.find('"', blank + sizeof kOld - 1);
    if (close == std::string::npos) {
      p_throw(MV_ERROR, "query structure malformated");
      return 0;
    }
    rest = close + 1;
  }
  text = text.substr(0, blank) + " INDEX_PREFIX=\"" + prefix + "\"" + text.substr(rest);
  q->index_prefix = prefix;
  return 1;
}

// ---- related documents ----

namespace {

// A value pasted into a brace-delimited query: no brace, backslash, double
// quote or control byte.
bool plain_value(const std::string& v) {
  // Characters are read as unsigned, so bytes from 0x80 up, as in UTF-8 text, pass instead of
  // comparing as negative numbers below 0x20. The empty string passes too.
  for (const unsigned char c : v)
    if (c < 0x20 || c == 0x7f || c == '{' || c == '}' || c == '\\' || c == '"') return false;
  return true;
}

std::string text_of(const d_string* s) { return s != nullptr ? get_d_string(s) : ""; }

}  // namespace

// First pass: builds a BSEARCH that finds the named document and leaves in the request what
// vix_reldoc_query needs for the second. The first query then runs through the ordinary run and
// collect steps.
int run_reldoc_vix(vix_request* request, vix_protocol_parsed_obj* parsed, void*,
                   const vix_search_grammars* grammars, vix_search_context* context, vix* index) {
  // Everything the second pass needs is taken before the first query's parse
  // reuses the parsed request.
  const std::string prefix = text_of(parsed->index_prefix);
  const std::string query = text_of(parsed->reldoc_query);
  const std::string query_field = text_of(parsed->reldoc_query_field);
  const std::string constraints = text_of(parsed->reldoc_constraints);
  const uint32_t n = static_cast<uint32_t>(std::max(0, parsed->nb_bool_fields));
  std::vector<std::string> fields, operators, query_fields, ignored;
  std::vector<uint32_t> maxima;
  std::unique_ptr<d_string, free_fn<free_d_string>> item(new_d_string(64));
  if (!item) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    fields.emplace_back(get_d_strings(item.get(), parsed->bool_field_names, i));
    // A negative maximum becomes 0, and vix_reldoc_query then takes no value at all for that
    // field.
    maxima.push_back(static_cast<uint32_t>(std::max(0, get_d_int(parsed->bool_field_numbers, i))));
    operators.emplace_back(get_d_strings(item.get(), parsed->bool_field_third, i));
    query_fields.emplace_back(get_d_strings(item.get(), parsed->bool_field_fourth, i));
    // vix_reldoc_query pastes both of these into its query, where a brace or quote would change
    // the structure, so one such value refuses the whole request.
    if (!plain_value(operators.back()) || !plain_value(query_fields.back())) return 0;
  }
  for (uint32_t i = 0; i < count_d_strings(parsed->ignored_names); ++i) {
    std::string name = get_d_strings(item.get(), parsed->ignored_names, i);
    // Joined as "name:value", the form a pair has in the display text, so that the second pass can
    // compare whole strings.
    ignored.push_back(name + ":" + get_d_strings(item.get(), parsed->ignored_values, i));
  }
  uint32_t range[4];
  for (int k = 0; k < 4; ++k) range[k] = static_cast<uint32_t>(parsed->reldoc_range[k]);
  if (!plain_value(query) || !plain_value(query_field) || !plain_value(prefix)) return 0;
  // FROM=0 TO=0 asks for the first document alone, and BLNDISP=1 for the display text from which
  // the second pass takes the field values. With field F and query x the query reads {_F:"x"}.
  const std::string text = "BSEARCH INDEX_PREFIX=\"" + prefix +
                           "\" FROM=0 TO=0 FROMDATE=0 TODATE=99999999 SORT=24 BLNDISP=1 QUERY={_" +
                           query_field + ":\"" + query + "\"} ENDRQ";
  reset_vix_request(request);
  if (!parse_vix_protocol(context->parsed, text.c_str(), grammars->request_parser,
                          context->request_context)) {
    p_throw(MV_ERROR, "first query for RELDOC is not parsed\n");
    return 0;
  }
  // This calls the dispatcher that called us, but the parsed request is now a BSEARCH, so it takes
  // the ordinary reading path and does not come back here.
  if (!dispatch_request_vix(request, context->parsed, nullptr, grammars, context, index)) return 0;
  vix_search_query* q = request->query;
  // These fields are set after the dispatch because the request was reset and read anew for the
  // first query; set earlier, they would be lost.
  q->reldoc = 1;
  q->reldoc_fields = fields;
  q->reldoc_maxima = maxima;
  q->reldoc_operators = operators;
  q->reldoc_query_fields = query_fields;
  q->reldoc_ignored = ignored;
  q->reldoc_prefix = prefix;
  q->reldoc_query = query;
  q->reldoc_query_field = query_field;
  q->reldoc_constraints = constraints;
  std::copy(std::begin(range), std::end(range), q->reldoc_range);
  return 1;
}

// Second pass, to be called when the first query has been run and collected into result. It turns
// the found document's field values into a new BSEARCH and answers that. It returns 1 throughout,
// so what happened shows in the answer text alone.
int vix_reldoc_query(std::string* answer, vix_result* result, vix_request* request,
                     vix_protocol* protocol, vix_search_context* context, vix* index) {
  const vix_search_query* first = request->query;
  // Copies: the second query reuses the request.
  const std::vector<std::string> fields = first->reldoc_fields;
  const std::vector<uint32_t> maxima = first->reldoc_maxima;
  const std::vector<std::string> operators = first->reldoc_operators;
  const std::vector<std::string> query_fields = first->reldoc_query_fields;
  const std::vector<std::string> ignored = first->reldoc_ignored;
  const std::string prefix = first->reldoc_prefix, query = first->reldoc_query,
                    query_field = first->reldoc_query_field,
                    constraints = first->reldoc_constraints;
  uint32_t range[4];
  std::copy(std::begin(first->reldoc_range), std::end(first->reldoc_range), range);
  // Values are taken just when the first query found exactly one document. With none or several no
  // group is built, and the answer is the empty one.
  const bool one = result->total == 1 && result->document_count == 1;
  const std::string display = one ? result->displays[0] : std::string();
  end_request_vix_search_context(context);

  std::vector<std::vector<std::string>> values(fields.size());
  size_t at = 0;
  while (one && at < display.size()) {
    size_t end = display.find(';', at);
    if (end == std::string::npos) end = display.size();
    std::string pair = display.substr(at, end - at);
    // The position moves on before any of the tests below can skip the pair, so a pair that is
    // skipped cannot stall the loop.
    at = end + 1;
    while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) continue;
    if (std::find(ignored.begin(), ignored.end(), pair) != ignored.end()) continue;
    // The pair splits at its first colon, so "topic:a:b" gives the name topic and the value "a:b".
    const std::string name = pair.substr(0, colon), value = pair.substr(colon + 1);
    const auto f = std::find(fields.begin(), fields.end(), name);
    if (f == fields.end() || value.empty() || !plain_value(value)) continue;
    const size_t i = static_cast<size_t>(f - fields.begin());
    // The first values in display order are kept up to the field's maximum. Repeated values are
    // not filtered out and count towards it.
    if (values[i].size() < maxima[i]) values[i].push_back(value);
  }
  std::string groups;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (values[i].empty()) continue;
    // A field with the values smith and jones and no operator gives
    // ",(OR,_author="smith",_author="jones")" when its name is author. The comma in front lets the
    // groups follow "(AND" directly.
    groups += ",(" + (operators[i].empty() ? std::string("OR") : operators[i]);
    const std::string& qf = query_fields[i].empty() ? fields[i] : query_fields[i];
    for (const std::string& v : values[i]) groups += ",_" + qf + "=\"" + v + "\"";
    groups += ")";
  }
  *answer = "NB_DOC=0\nOK\n";
  // The empty answer set just above stands for every return before write_answer: no usable value,
  // a second query that cannot be parsed or dispatched, or a failed search.
  if (groups.empty()) return 1;
  // With one group the query reads {(AND,(OR,_author="smith"),(NOT,_F:"x"))}. The NOT repeats the
  // first query, so the document that was asked about is not listed among its own related
  // documents.
  std::string text = "BSEARCH INDEX_PREFIX=\"" + prefix + "\"";
  append_format_vix(&text, " FROM=%d TO=%d FROMDATE=%d TODATE=%d SORT=25",
                    static_cast<int32_t>(range[0]), static_cast<int32_t>(range[1]),
                    static_cast<int32_t>(range[2]), static_cast<int32_t>(range[3]));
  if (!constraints.empty()) text += " BLNCONSTR={" + constraints + "}";
  text +=
      " BLNDISP=1 QUERY={(AND" + groups + ",(NOT,_" + query_field + ":\"" + query + "\"))} ENDRQ";
  // The protocol's data pointer is cast without a check, so this function must be given a protocol
  // whose data is a vix_search_grammars.
  const auto* g = static_cast<const vix_search_grammars*>(protocol->data);
  reset_vix_request(request);
  if (!parse_vix_protocol(context->parsed, text.c_str(), g->request_parser,
                          context->request_context)) {
    p_throw(MV_ERROR, "second query for RELDOC is not parsed\n");
    return 1;
  }
  if (!dispatch_request_vix(request, context->parsed, nullptr, g, context, index)) return 1;
  if (run_search_vix(result, request, index, nullptr, nullptr, context) &&
      collect_search_vix(result, request, index, nullptr, context))
    protocol->write_answer(answer, result, index, request, protocol, context);
  return 1;
}

// Reads requests from file until none is left and writes their answers to out in the order of the
// input. Returns the number of requests run; refused lines are answered but not counted.
uint32_t run_requests_vix(FILE* out, vix_protocol* protocol, FILE* file, void* qa_config,
                          vix* index, int32_t concordance) {
  vix_search_context* c = new_vix_search_context();
  if (c == nullptr) return 0;
  // Answers gather in held as long as requests ask to keep the connection, and go out together
  // with the first answer that does not.
  std::string answer, held;
  uint32_t runs = 0;
  // Each line that was not run is answered, in its place, with why.
  auto answer_refused = [&] {
    for (const std::string& why : c->refused) held += refused_request_answer_vix(why) + "\n";
    c->refused.clear();
  };
  c->refused.clear();
  while (protocol->read_request_file(c->request, protocol, qa_config, c, file, index)) {
    // Reading the next request may have passed over refused lines. Their answers are added now,
    // ahead of this request's own, which keeps the order of the input.
    answer_refused();
    ++runs;
    // Set after reading, because reading fills the request anew, and before the run, which is to
    // see it.
    c->request->query->want_ccd = concordance;
    run_search_vix(c->result, c->request, index, qa_config, nullptr, c);
    collect_search_vix(c->result, c->request, index, nullptr, c);
    protocol->write_answer(&answer, c->result, index, c->request, protocol, c);
    if (c->request->query->reldoc)
      vix_reldoc_query(&answer, c->result, c->request, protocol, c, index);
    if (c->request->keep_connection) {
      held += answer + "\n";
    } else {
      std::fputs(held.c_str(), out);
      std::fprintf(out, "%s\n", answer.c_str());
      held.clear();
    }
    end_request_vix_search_context(c);
  }
  // Refused lines after the last request that ran come up when reading ends, so they are answered
  // here.
  answer_refused();
  // Something is still held when the last request asked to keep the connection or when the file
  // ended in refused lines; without this those answers would be lost.
  if (!held.empty()) std::fputs(held.c_str(), out);
  free_vix_search_context(c, 0);
  return runs;
}
