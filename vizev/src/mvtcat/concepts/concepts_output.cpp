// Rendering of extraction results into their document.
#include "mvtcat/concepts/concepts_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using d_int_own = std::unique_ptr<d_int, free_fn<free_d_int>>;

// The text up to its first zero byte (name lists hold one per pattern).
std::string text_of(const d_string* s) { return s->buf != nullptr ? std::string(s->buf) : ""; }

// list_all overrides the table. Otherwise the stored value must be exactly 1, so a name that is
// missing or stored with another value is not listed.
bool listed(const concepts_context* ctx, const std::string& name) {
  if (ctx->list_all != 0) return true;
  return ctx->list_concepts != nullptr && find_hash_string(name.c_str(), ctx->list_concepts) == 1;
}

// Decides what counts as a duplicate for this name: the matched text when the stored value is 1,
// otherwise the info. Without a table, names are keyed by info.
bool text_keyed(const concepts_context* ctx, const std::string& name) {
  return ctx->text_keyed_concepts != nullptr &&
         find_hash_string(name.c_str(), ctx->text_keyed_concepts) == 1;
}

// One result as the passes read it.
struct entry {
  std::string name, info, text;
  uint32_t start = 0, end = 0;
  int32_t score = 0;
  bool allowed = true;  // the condition let it through
};

// One block of the list: the text gathered so far under a name, and the keys already taken into
// it. A key seen before adds nothing to the list.
struct output_name {
  std::string name, list;
  std::set<std::string> keys;
};

// Borrows the pointers given to its constructor and owns its four string buffers. The buffers are
// reused from result to result, so whatever must outlast the next read or arguments call has to be
// copied out first.
class renderer {
 public:
  renderer(const char* document, const concepts* set, concepts_context* ctx, tx_work_context* work,
           const concepts_result* r)
      : document_(document), set_(set), ctx_(ctx), work_(work), r_(r) {}

  // The member initializers allocate the buffers, and a failure shows as a null pointer. This must
  // hold before the first read, which uses scratch_ without testing it.
  bool ok() const {
    return scratch_ != nullptr && arg_name_ != nullptr && arg_names_ != nullptr &&
           arg_values_ != nullptr;
  }

  // Name, info, text, span and score of output position i, and the
  // condition's verdict (an empty info becomes the text).
  entry read(uint32_t i) {
    entry e;
    // scratch_ serves one accessor after another, so its text is copied into e before the next
    // call overwrites it.
    get_match_name_concepts_result(scratch_.get(), i, set_, r_);
    e.name = text_of(scratch_.get());
    get_match_info_concepts_result(scratch_.get(), i, r_);
    e.info = text_of(scratch_.get());
    get_match_text_concepts_result(scratch_.get(), i, r_);
    e.text = text_of(scratch_.get());
    get_match_offsets_concepts_result(&e.start, &e.end, i, r_);
    // Without relevancy the score stays 0. Otherwise it is rounded to the nearest whole number,
    // halves away from zero: 2.5 becomes 3.
    if (ctx_->compute_relevancy != 0)
      e.score = static_cast<int32_t>(std::lround(get_match_score_concepts_result(i, r_)));
    // An info that starts with this mark is a condition to evaluate, not text to show. An info
    // shorter than seven characters compares unequal and takes the other branch.
    if (e.info.compare(0, 7, "__COND:") == 0) {
      e.allowed =
          test_condition_concepts_context(scratch_.get(), ctx_, e.name.c_str(), e.text.c_str(),
                                          e.info.c_str(), e.score, e.start, e.end, document_) != 0;
      // The condition's output, left in scratch_, replaces the condition as info; it may be empty,
      // and the text is then not put in its place. A refused result keeps the raw condition text.
      if (e.allowed) e.info = text_of(scratch_.get());
    } else if (e.info.empty()) {
      e.info = e.text;
    }
    return e;
  }

  // The relation arguments of position i (count, names and values).
  uint32_t arguments(uint32_t i, bool* relation) {
    *relation = is_relation_concepts_result(i, set_, work_, r_) != 0;
    // The renderers are handed both buffers for plain matches too, so they are emptied here;
    // otherwise the arguments of an earlier relation would still be in them.
    if (!*relation) {
      clear_d_string(arg_names_.get());
      clear_d_string(arg_values_.get());
      return 0;
    }
    return get_relation_args_concepts_result(arg_name_.get(), arg_names_.get(), arg_values_.get(),
                                             i, set_, work_, r_);
  }

  // The list pass of one position under name (and the names it derives).
  void list(uint32_t i, const entry& e, std::string name, std::string info) {
    // Walks a chain of names: qrb_per_pol, qrb_per, qrb_per_all, or qrb_org, qrb_org_all. The
    // listed test is made anew at each step, so an unlisted name still passes the result on to the
    // names derived from it. No step leads back, so the loop ends.
    while (true) {
      if (name == "qrb_per_all") info = e.text;
      if (listed(ctx_, name)) {
        std::string shown = name;
        // A rename changes just the block the text goes into. The listed and text-keyed tests and
        // the renderer keep the original name, and two concepts renamed alike share one block and
        // one set of keys.
        if (ctx_->use_renames != 0 && ctx_->renames != nullptr &&
            get_value_hash_string(scratch_.get(), name.c_str(), ctx_->renames) != MV_NONE)
          shown = text_of(scratch_.get());
        output_name& o = named(shown);
        const std::string key = text_keyed(ctx_, name) ? e.text : info;
        // The key is recorded before rendering, so a repeated one skips the argument lookup and
        // the renderer.
        if (o.keys.insert(key).second) {
          bool relation = false;
          const uint32_t n = arguments(i, &relation);
          clear_d_string(scratch_.get());
          render_list_entry_concepts_context(scratch_.get(), ctx_, name.c_str(), e.text.c_str(),
                                             info.c_str(), static_cast<float>(e.score),
                                             relation ? 1 : 0, n, arg_names_->buf, arg_values_->buf,
                                             document_);
          const std::string added = text_of(scratch_.get());
          // Entries that end in a line feed are simply stacked, others are joined: "a" and "b"
          // give "a; b", while "a\n" and "b\n" give "a\nb\n".
          if (!o.list.empty() && (added.empty() || added.back() != '\n')) o.list += "; ";
          o.list += added;
        }
      }
      if (name == "qrb_org") {
        name = "qrb_org_all";
      } else if (name == "qrb_per") {
        name = "qrb_per_all";
      } else if (name == "qrb_per_pol") {
        name = "qrb_per";
        // Going from qrb_per_pol to qrb_per keeps the first two fields of the info: "a|b|c" has
        // its second bar at 3 and is cut to "a|b". With one bar or none the info stays whole.
        const size_t bar = info.find('|');
        const size_t second = bar == std::string::npos ? bar : info.find('|', bar + 1);
        if (second != std::string::npos) info.resize(second);
      } else {
        return;
      }
    }
  }

  // Blocks in order of first appearance, which is also the order in which they are written.
  std::vector<output_name> names;

  d_string_own scratch_{new_d_string(64)};
  d_string_own arg_name_{new_d_string(16)};
  d_string_own arg_names_{new_d_string(16)};
  d_string_own arg_values_{new_d_string(16)};

 private:
  // The reference points into the vector and holds until the next call that adds a name, since
  // growth may move the elements.
  output_name& named(const std::string& name) {
    for (output_name& o : names)
      if (o.name == name) return o;
    names.push_back({name, {}, {}});
    return names.back();
  }

  const char* document_;
  const concepts* set_;
  concepts_context* ctx_;
  tx_work_context* work_;
  const concepts_result* r_;
};

// Where the head of the document ends (the byte after it).
size_t head_end(const std::string& doc, uint32_t format) {
  if (format != 1 && format != 2) return 0;
  auto after_close = [&](size_t from) {
    const size_t close = doc.find('>', from);
    return close == std::string::npos ? std::string::npos : close + 1;
  };
  const char* lower = format == 1 ? "<html" : "<xml";
  const char* upper = format == 1 ? "<HTML" : "<XML";
  // The search is for a prefix, so a start tag with attributes is found as well; its end is the
  // next '>'. All-lower and all-upper spellings are tried, not mixed ones.
  size_t at = doc.find(lower);
  if (at == std::string::npos) at = doc.find(upper);
  if (at != std::string::npos) {
    const size_t end = after_close(at);
    if (end != std::string::npos) return end;
  }
  if (format == 2 &&
      (doc.find("<?xml") != std::string::npos || doc.find("<?XML") != std::string::npos)) {
    // The declaration, then the root start tag.
    const size_t first = after_close(0);
    // The first '>' of the document is taken as the end of the declaration.
    if (first != std::string::npos) {
      size_t tag = doc.find('<', first);
      // Skips comments, doctypes, processing instructions and end tags. In "<?xml?><!--c--><r>x"
      // first is 7, the '<' at 7 is passed over, the one at 15 opens the root, and the head ends
      // at 18.
      while (tag != std::string::npos && tag + 1 < doc.size() &&
             (doc[tag + 1] == '!' || doc[tag + 1] == '?' || doc[tag + 1] == '/'))
        tag = doc.find('<', tag + 1);
      if (tag != std::string::npos) {
        const size_t end = after_close(tag);
        if (end != std::string::npos) return end;
      }
      return first;
    }
  }
  // A format 1 or 2 document without the expected tags still has its head cut after its first '>',
  // if it holds a '<' at all.
  if (doc.find('<') != std::string::npos) {
    const size_t end = after_close(0);
    return end == std::string::npos ? 0 : end;
  }
  return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// With blank elements: a match that alone fills such an element is widened
// to the element's start and end tags.
void widen_to_blank_element(uint32_t* start, uint32_t* end, size_t input, const std::string& doc,
                            const concepts_context* ctx) {
  // The caller must have checked that *end lies inside doc, which keeps the later compare within
  // bounds. Either both offsets change or neither does.
  if (ctx->has_blank_elements == 0 || ctx->blank_elements == nullptr || *start == 0) return;
  // The walk back stops at input: bytes before it are already written and cannot be taken into the
  // tag any more.
  size_t before = *start;
  while (before > input && is_blank(doc[before - 1])) --before;
  if (before <= input || doc[before - 1] != '>') return;
  const size_t open = doc.rfind('<', before - 1);
  if (open == std::string::npos || open < input) return;
  // Takes everything between '<' and '>', so a start tag with attributes is looked up with them.
  // In "<b> x </b>" with the match at 4, before is 3 and open is 0, giving a name of length 1,
  // "b".
  const std::string name = doc.substr(open + 1, before - 2 - open);
  if (name.empty() || name[0] == '/' ||
      find_hash_string(name.c_str(), ctx->blank_elements) == MV_NONE)
    return;
  // Offsets are inclusive, so the byte after the match is *end + 1. In "<b> x </b>" the end tag is
  // found at 6, and the match 4-4 becomes 0-9.
  size_t after = size_t{*end} + 1;
  while (after < doc.size() && is_blank(doc[after])) ++after;
  const std::string close = "</" + name + ">";
  if (doc.compare(after, close.size(), close) != 0) return;
  *start = static_cast<uint32_t>(open);
  *end = static_cast<uint32_t>(after + close.size() - 1);
}

}  // namespace

int in_recorded_span_concepts_context(uint32_t start, uint32_t end, concepts_context* ctx) {
  if (ctx->recorded_spans == nullptr) return 0;
  // The search resumes where the last call stopped, and spans before the cursor are not looked at
  // again. Whoever starts over on a document must set the cursor back to 0.
  for (uint32_t k = ctx->recorded_span_cursor; k < ctx->recorded_span_count; ++k) {
    const auto from = static_cast<uint32_t>(get_d_int(ctx->recorded_spans, 2 * k));
    const auto to = static_cast<uint32_t>(get_d_int(ctx->recorded_spans, 2 * k + 1));
    ctx->recorded_span_cursor = k;
    // This span begins after the match ends, and the later ones begin no earlier, so none can hold
    // it. With spans 10-20 and 30-40, the match 22-25 passes the first, stops here at the second
    // and leaves the cursor on it.
    if (start < from && end < from) return 0;
    if (from <= start && to >= end) return 1;
  }
  return 0;
}

uint32_t text_process_concepts_result(d_string* out, const char* document, const concepts* set,
                                      concepts_context* ctx, tx_work_context* work,
                                      const concepts_result* r) {
  clear_d_string(out);
  if (r->ordered_by_relevancy != 0)
    P_THROWF(MV_ERROR,
             "text_process_concept_result: Inline tags will not be inserted correctly if results "
             "are ordered by relevancy.\nCall extract_file_concepts or do not compute "
             "relevancy.\n");
  renderer rd(document, set, ctx, work, r);
  if (!rd.ok() || document == nullptr) return 0;
  const std::string doc(document);
  const uint32_t count = get_nb_matches_concepts_result(r);
  // List pass.
  for (uint32_t i = 0; i < count; ++i) {
    // Both passes read the results afresh, so a condition evaluated here is evaluated again when
    // the inline pass reaches the result.
    const entry e = rd.read(i);
    if (!e.allowed) continue;
    rd.list(i, e, e.name, e.info);
  }
  // Head, then the list block.
  size_t input = head_end(doc, ctx->format);
  cat_bytes_d_string(out, doc.data(), input);
  // Keeps the document's own line end instead of doubling it: after the head, "\r\n" comes out
  // once as "\r\n", a lone "\n" once, and where there is none a "\n" is put in.
  if (input < doc.size() && doc[input] == '\r') cat_bytes_d_string(out, doc.data() + input++, 1);
  add_char_d_string(out, '\n');
  if (input < doc.size() && doc[input] == '\n') ++input;
  uint32_t listed_names = 0;
  for (const output_name& o : rd.names) {
    // A name whose entries all rendered to nothing gets no block and is not counted in the return
    // value.
    if (o.list.empty()) continue;
    ++listed_names;
    // Stacked entries start on their own line after the tag, as in "<n>\na\n</n>", while joined
    // ones stay on it, as in "<n>a; b</n>".
    const std::string block =
        "<" + o.name + ">" + (o.list.back() == '\n' ? "\n" : "") + o.list + "</" + o.name + ">\n";
    cat_bytes_d_string(out, block.data(), block.size());
  }
  // Inline pass: field restrictions and recorded spans (sorted by start).
  d_int_own spans(new_d_int(16)), ranges(new_d_int(16));
  if (spans == nullptr || ranges == nullptr) return listed_names;
  if (work->field_spans != nullptr)
    collect_concept_field_spans(spans.get(), ranges.get(), work->field_spans, ctx);
  // in_recorded_span_concepts_context depends on this order. All pairs are read out before the
  // first is written back, and the context keeps the sorted spans afterwards.
  if (ctx->recorded_spans != nullptr && ctx->recorded_span_count > 1) {
    std::vector<std::pair<int32_t, int32_t>> recorded;
    for (uint32_t k = 0; k < ctx->recorded_span_count; ++k)
      recorded.emplace_back(get_d_int(ctx->recorded_spans, 2 * k),
                            get_d_int(ctx->recorded_spans, 2 * k + 1));
    std::sort(recorded.begin(), recorded.end());
    for (uint32_t k = 0; k < ctx->recorded_span_count; ++k) {
      set_d_int(ctx->recorded_spans, 2 * k, recorded[k].first);
      set_d_int(ctx->recorded_spans, 2 * k + 1, recorded[k].second);
    }
  }
  // An earlier rendering may have left the cursor further on, which would hide the first spans.
  ctx->recorded_span_cursor = 0;
  // One set for all concepts, unlike the list pass with its keys per name: once a key is tagged, a
  // later result with the same key stays plain even under another name.
  std::set<std::string> tagged_keys;
  bool previous_tagged = false;
  uint64_t previous_end = 0;
  // input is the first document byte not yet written and moves forward only. Results must
  // therefore come in order of position.
  for (uint32_t k = 0; k < count && input < doc.size(); ++k) {
    entry e = rd.read(k);
    uint32_t next_start = MV_NONE;
    if (k + 1 < count) {
      uint32_t s = 0, x = 0;
      get_match_offsets_concepts_result(&s, &x, k + 1, r);
      next_start = s;
    }
    bool may_tag = e.allowed;
    // A result that touches the one just tagged is not tagged: after 10-15, a start at 15 is
    // refused and one at 16 is not. previous_end includes a possessive ending taken into the tag.
    if (previous_tagged && e.start <= previous_end) may_tag = false;
    if (e.start >= doc.size() || e.end >= doc.size() || e.end < e.start) continue;
    // Must come before the gap is copied, because widening can move the start back over a tag that
    // would otherwise already be written.
    widen_to_blank_element(&e.start, &e.end, input, doc, ctx);
    if (e.start > input) {
      cat_bytes_d_string(out, doc.data() + input, e.start - input);
      input = e.start;
    }
    const std::string key = text_keyed(ctx, e.name) ? e.text : e.info;
    const bool in_fields =
        ctx->tag_all != 0 ||
        is_in_concept_fields(e.name.c_str(), e.start, e.end, spans.get(), ranges.get(), ctx) != 0;
    // The recorded span test comes last, so its cursor moves just for results that pass the other
    // tests.
    if (may_tag && tagged_keys.count(key) == 0 && in_fields &&
        in_recorded_span_concepts_context(e.start, e.end, ctx) == 0) {
      tagged_keys.insert(key);
      uint32_t end = e.end;
      // Takes a possessive ending into the tag: the match 0-2 in "cat's" ends at 4, and with an
      // apostrophe alone it would end at 3.
      if (size_t{end} + 1 < doc.size() && doc[end + 1] == '\'')
        end += size_t{end} + 2 < doc.size() && doc[end + 2] == 's' ? 2 : 1;
      bool relation = false;
      const uint32_t n = rd.arguments(k, &relation);
      const std::string matched = doc.substr(e.start, end - e.start + 1);
      clear_d_string(rd.scratch_.get());
      render_tag_concepts_context(rd.scratch_.get(), ctx, e.name.c_str(), matched.c_str(),
                                  e.info.c_str(), static_cast<float>(e.score), e.start, end,
                                  relation ? 1 : 0, n, rd.arg_names_->buf, rd.arg_values_->buf,
                                  document);
      // Copied by length, so a zero byte in the rendered tag does not cut it short.
      cat_bytes_d_string(out, rd.scratch_->buf, rd.scratch_->length);
      input = std::max<size_t>(input, size_t{end} + 1);
      previous_tagged = true;
      previous_end = end;
    } else {
      // The result's bytes as they stand, up to the next result's start.
      const size_t stop = std::min<size_t>(size_t{e.end} + 1, next_start);
      if (stop > input) {
        cat_bytes_d_string(out, doc.data() + input, stop - input);
        input = stop;
      }
      previous_tagged = false;
      previous_end = next_start == MV_NONE ? e.end : uint64_t{next_start} - 1;
    }
  }
  if (input < doc.size()) cat_bytes_d_string(out, doc.data() + input, doc.size() - input);
  return listed_names;
}

namespace {

// Runs of tabs, line feeds and carriage returns become one blank; such
// characters at the start are dropped.
std::string blank_normalized(const std::string& text) {
  // Spaces are not part of a run. "a\t\nb" gives "a b" and "\n\ta" gives "a", but "a \tb" keeps
  // its space and gains a second, and a run at the end leaves one trailing blank.
  std::string out;
  bool in_run = false;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') {
      in_run = true;
      continue;
    }
    if (in_run && !out.empty()) out.push_back(' ');
    in_run = false;
    out.push_back(c);
  }
  if (in_run && !out.empty()) out.push_back(' ');
  return out;
}

void append(d_string* out, const std::string& text) {
  cat_bytes_d_string(out, text.data(), text.size());
}

}  // namespace

uint32_t write_tagged_concepts_result(d_string* out, const char* document, const concepts* set,
                                      concepts_context* ctx, tx_work_context* work,
                                      const concepts_result* r) {
  clear_d_string(out);
  // Serves for read and arguments; its list method is not used, so renames and derived names have
  // no effect here.
  renderer rd(document, set, ctx, work, r);
  if (!rd.ok() || document == nullptr) return 0;
  const std::string doc(document);
  const uint32_t count = get_nb_matches_concepts_result(r);
  std::vector<output_name> names;
  auto named = [&](const std::string& name) -> output_name& {
    for (output_name& o : names)
      if (o.name == name) return o;
    names.push_back({name, {}, {}});
    return names.back();
  };
  for (uint32_t i = 0; i < count; ++i) {
    const entry e = rd.read(i);
    if (!listed(ctx, e.name)) continue;
    // The match's own info here, not its text in place of an empty one.
    get_match_info_concepts_result(rd.scratch_.get(), i, r);
    std::string text = e.name == "JOB_CATEGORY" ? e.text : text_of(rd.scratch_.get());
    output_name& o = named(e.name);
    // The key is the text before arguments are added, so of two relations with equal text but
    // different arguments the first is listed.
    if (!o.keys.insert(text).second) continue;
    bool relation = false;
    const uint32_t n = rd.arguments(i, &relation);
    if (relation && n != 0) {
      text += " (";
      const char* a = rd.arg_names_->buf;
      const char* b = rd.arg_values_->buf;
      // Names and values are zero-terminated strings packed one after another, walked in step.
      // Names "a", "b" with values "x", "y z" give " (a=x b=y z)".
      for (uint32_t k = 0; k < n; ++k, a += std::strlen(a) + 1, b += std::strlen(b) + 1)
        text += std::string(k != 0 ? " " : "") + a + "=" + b;
      text += ")";
    }
    if (!o.list.empty()) o.list += "; ";
    o.list += text;
  }
  // Head.
  size_t input = 0;
  if (ctx->format == 1 || ctx->format == 2) {
    // The tag must be bare here: "<html lang=x>" does not match. Both tags are six characters
    // long, which is the 6 added below.
    const char* lower = ctx->format == 1 ? "<html>" : "<body>";
    const char* upper = ctx->format == 1 ? "<HTML>" : "<BODY>";
    size_t at = doc.find(lower);
    if (at == std::string::npos) at = doc.find(upper);
    if (at == std::string::npos) {
      P_THROWF(MV_ERROR, "Improper format set in context.\n");
    } else {
      input = at + 6;
    }
  }
  cat_bytes_d_string(out, doc.data(), input);
  uint32_t listed_names = 0;
  for (const output_name& o : names) {
    if (o.list.empty()) continue;
    ++listed_names;
    append(out, "<" + o.name + ">" + o.list + "</" + o.name + ">\n");
  }
  // The blanks after the body tag are written after the list block, not before it. input is 0 when
  // the tag was not found.
  if (ctx->format == 2 && input != 0)
    while (input < doc.size() && is_blank(doc[input])) add_char_d_string(out, doc[input++]);
  for (uint32_t i = 0; i < count; ++i) {
    const entry e = rd.read(i);
    // Skips a result that begins inside one already written, so the tags neither nest nor cross.
    // An untagged result claims its bytes as well and can shut out a later overlapping one.
    if (e.start < input || e.end >= doc.size() || e.end < e.start) continue;
    cat_bytes_d_string(out, doc.data() + input, e.start - input);
    const bool tag =
        ctx->tag_all != 0 ||
        (ctx->tag_concepts != nullptr && find_hash_string(e.name.c_str(), ctx->tag_concepts) == 1);
    if (tag) append(out, "<" + e.name + ">");
    cat_bytes_d_string(out, doc.data() + e.start, size_t{e.end} - e.start + 1);
    if (tag) append(out, "</" + e.name + ">");
    input = size_t{e.end} + 1;
  }
  if (input < doc.size()) cat_bytes_d_string(out, doc.data() + input, doc.size() - input);
  return listed_names;
}

void dump_concepts_result(d_string* out, const concepts* set, tx_work_context* work,
                          const concepts_result* r) {
  clear_d_string(out);
  const uint32_t count = get_nb_matches_concepts_result(r);
  // Written before the buffers are allocated, so the count is there even if that fails.
  append(out, "NB_RESULT=" + std::to_string(count));
  d_string_own s(new_d_string(32)), name(new_d_string(16)), names(new_d_string(16)),
      values(new_d_string(16));
  if (s == nullptr || name == nullptr || names == nullptr || values == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    get_match_text_concepts_result(s.get(), i, r);
    append(out, "\nSTRING=" + blank_normalized(text_of(s.get())));
    get_match_name_concepts_result(s.get(), i, set, r);
    append(out, "^TYPE=" + text_of(s.get()));
    get_match_info_concepts_result(s.get(), i, r);
    const std::string info = text_of(s.get());
    append(out, "^INFO=" + (info.empty() ? std::string("NULL") : info));
    uint32_t start = 0, end = 0;
    get_match_offsets_concepts_result(&start, &end, i, r);
    const bool relation = is_relation_concepts_result(i, set, work, r) != 0;
    append(out, "^START=" + std::to_string(start) + "^END=" + std::to_string(end) +
                    "^IS_RELATION=" + (relation ? "1" : "0"));
    if (!relation) continue;
    const uint32_t n =
        get_relation_args_concepts_result(name.get(), names.get(), values.get(), i, set, work, r);
    append(out, "^NB_ARGS=" + std::to_string(n));
    const char* a = names->buf;
    const char* b = values->buf;
    // Each step passes one string and its zero byte in both packed buffers. n bounds the walk;
    // there is no end mark to look for.
    for (uint32_t k = 0; k < n; ++k, a += std::strlen(a) + 1, b += std::strlen(b) + 1)
      append(out, "^" + blank_normalized(a) + "=" + blank_normalized(b));
  }
}

void dump_records_concepts_result(d_string* out, const concepts* set, const concepts_result* r) {
  clear_d_string(out);
  // Results equal in both name and info fall into one group; the spans keep the order of the
  // results.
  struct group {
    std::string name, info;
    std::vector<std::pair<uint32_t, uint32_t>> spans;
  };
  std::vector<group> groups;
  d_string_own s(new_d_string(32));
  if (s == nullptr) return;
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(r); ++i) {
    get_match_name_concepts_result(s.get(), i, set, r);
    const std::string name = text_of(s.get());
    get_match_info_concepts_result(s.get(), i, r);
    const std::string info = text_of(s.get());
    uint32_t start = 0, end = 0;
    get_match_offsets_concepts_result(&start, &end, i, r);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const group& g) { return g.name == name && g.info == info; });
    // Insertion may move the groups, so the iterator it returns replaces the old one.
    if (it == groups.end()) it = groups.insert(groups.end(), group{name, info, {}});
    it->spans.emplace_back(start, end);
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    append(out, "RECORD: " + std::to_string(g) + "\n\tTYPE: " + groups[g].name +
                    "\n\tINFO: " + groups[g].info +
                    "\n\tNB_MATCHES: " + std::to_string(groups[g].spans.size()) + "\n");
    for (const auto& [start, end] : groups[g].spans)
      append(out, "\tMATCH: " + std::to_string(start) + "-" + std::to_string(end) + "\n");
  }
  append(out, "END\n");
}
