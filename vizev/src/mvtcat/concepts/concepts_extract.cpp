// Concept extraction of one text: preparation, string mapping, matching,
// ordering, scores, conditions and offset mapping.
#include "mvtcat/concepts/concepts_extract.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvcl/classifier.h"
#include "mvdt/hash_string.h"
#include "mvdt/object_pool.h"
#include "mvltk/xml_reader.h"
#include "mvltk/xml_reader_text.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcat_document.h"
#include "mvtcat/catrun/mcat_engine.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_output.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/cpset/tagger_concepts.h"
#include "mvtcat/mcatrules/blank_html_markup.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_match.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// A null table counts as one without names.
bool in_table(const hash_string* t, const std::string& name) {
  return t != nullptr && find_hash_string(name.c_str(), t) != MV_NONE;
}

// Copies a field's content text[from, to) into out at the same offsets;
// with strip_field_markup nested tags become blanks or break marks and
// recorded elements record their spans.
void copy_content(char* out, const char* text, size_t from, size_t to, concepts_context* c) {
  // Without stripping, the bytes go over as they are, tags included.
  if (c->strip_field_markup == 0) {
    std::memcpy(out + from, text + from, to - from);
    return;
  }
  size_t p = from;
  while (p < to) {
    // A CDATA opener is copied like text and not taken for a tag.
    if (text[p] != '<' || std::strncmp(text + p, "<![CDATA[", 9) == 0) {
      out[p] = text[p];
      ++p;
      continue;
    }
    // A tag keeps its width so that later offsets still fit the input. In "a<b x>c" the name is
    // "b", positions 1 to 4 become blanks, position 5 takes the mark, and copying goes on at 6.
    const size_t open = p;
    const bool closing = p + 1 < to && text[p + 1] == '/';
    size_t q = p + (closing ? 2 : 1);
    const size_t name_start = q;
    while (q < to && text[q] != ' ' && text[q] != '>') ++q;
    const std::string name(text + name_start, q - name_start);
    while (q < to && text[q] != '>') ++q;
    for (size_t k = open; k < q && k < to; ++k) out[k] = ' ';
    // A tag that does not close before the end of the field is blanked and ends the copy.
    if (q >= to) break;
    // Spans are stored in pairs: slot 2n holds the offset of the opening "<", slot 2n+1 that of
    // the ">" of the closing tag. For "<b>hi</b>" starting at 10 the pair is 10 and 18. The count
    // grows only when the pair is complete.
    if (c->has_recorded_elements != 0 && in_table(c->recorded_elements, name)) {
      out[q] = '$';
      const bool span_open = c->recorded_span_cursor != 0;
      if (span_open && closing) {
        set_d_int(c->recorded_spans, 2 * c->recorded_span_count + 1, static_cast<int32_t>(q));
        ++c->recorded_span_count;
        c->recorded_span_cursor = 0;
      } else {
        set_d_int(c->recorded_spans, 2 * c->recorded_span_count, static_cast<int32_t>(open));
        c->recorded_span_cursor = 1;  // a span is open while preparing
      }
    } else {
      // Elements listed as blank leave the words around them connected; others leave a "$" as a
      // break mark.
      out[q] = c->has_blank_elements != 0 && in_table(c->blank_elements, name) ? ' ' : '$';
    }
    p = q + 1;
  }
}

// The names of the configured fields by field number.
std::vector<std::string> field_names(const concepts_context* c) {
  // The table maps names to numbers and this turns it round. A number without a name keeps an
  // empty string, which prepare_xml skips, and a number at or above field_count is ignored.
  std::vector<std::string> names(c->field_count);
  if (c->fields == nullptr) return names;
  foreach_hash_string(
      c->fields,
      [](const char* key, uint32_t, uint32_t value, void* user) {
        auto* v = static_cast<std::vector<std::string>*>(user);
        if (value < v->size()) (*v)[value] = key;
        return 1;
      },
      &names);
  return names;
}

// Fills out with length bytes in which every kept character stands at its input offset and the
// rest is blank. With whole_document 0 only the contents of the configured fields are kept, with 1
// all text outside tags. Field spans are recorded in both cases. The caller must provide the room
// and add the closing zero.
void prepare_xml(char* out, const char* text, size_t length, concepts_context* c,
                 tx_work_context* work) {
  std::memset(out, ' ', length);
  d_int* spans = work != nullptr ? work->field_spans : nullptr;
  if (c->field_count == 0) {
    // Without fields the first pair is still reset, so a span from an earlier text cannot be taken
    // for one of this text.
    if (spans != nullptr) {
      set_d_int(spans, 0, static_cast<int32_t>(MV_NONE));
      set_d_int(spans, 1, static_cast<int32_t>(MV_NONE));
    }
  } else {
    const std::vector<std::string> names = field_names(c);
    const std::string doc(text, length);
    for (uint32_t i = 0; i < names.size(); ++i) {
      if (spans != nullptr) {
        set_d_int(spans, 2 * i, static_cast<int32_t>(MV_NONE));
        set_d_int(spans, 2 * i + 1, static_cast<int32_t>(MV_NONE));
      }
      if (names[i].empty()) continue;
      // Two opening forms are searched, with ">" or a blank after the name, so that a field
      // "title" does not match "<titles>".
      const std::string open1 = "<" + names[i] + ">", open2 = "<" + names[i] + " ",
                        close = "</" + names[i] + ">";
      auto find_open = [&](size_t from) {
        // npos is the largest size_t, so min gives the nearer of the two finds, and npos only when
        // neither form occurs.
        return std::min(doc.find(open1, from), doc.find(open2, from));
      };
      size_t open = find_open(0), end = doc.find(close);
      bool first = true;
      while (open != std::string::npos && end != std::string::npos) {
        const size_t gt = doc.find('>', open);
        // The start is held at or below end. An end tag that comes before its opening tag thus
        // gives an empty content, not a reversed range.
        const size_t start = gt == std::string::npos ? end : std::min(gt + 1, end);
        // Repeated elements share one span, from the first start to the last end, end exclusive.
        // For "<a>x</a><a>y</a>" it is 3 to 12, and the first content alone would be 3 to 4.
        if (first && spans != nullptr) set_d_int(spans, 2 * i, static_cast<int32_t>(start));
        first = false;
        if (c->whole_document == 0) {
          copy_content(out, text, start, end, c);
          // The break mark falls on the "/" of the end tag, which keeps a match from running on
          // into the next piece of the field. The end tag has at least three characters, so the
          // position lies inside the text.
          out[end + 1] = '$';
        }
        if (spans != nullptr) set_d_int(spans, 2 * i + 1, static_cast<int32_t>(end));
        const size_t after = end + close.size();
        open = find_open(after);
        end = doc.find(close, after);
      }
    }
  }
  if (c->whole_document != 1) return;
  size_t p = 0;
  while (p < length) {
    // The section's content is kept verbatim, so a "<" in it is no tag, while its delimiters stay
    // blank from the memset. Without "]]>" the section reaches to the end of the text.
    if (std::strncmp(text + p, "<![CDATA[", 9) == 0) {
      const char* stop = std::strstr(text + p + 9, "]]>");
      const size_t content_end = stop != nullptr ? static_cast<size_t>(stop - text) : length;
      std::memcpy(out + p + 9, text + p + 9, content_end - p - 9);
      p = stop != nullptr ? content_end + 3 : length;
      continue;
    }
    // Tags are left blank except for a "$" on the "<" of an end tag: "<p>a</p>b" becomes three
    // blanks, "a", "$", three blanks, "b". A "<" without any ">" after it drops the rest of the
    // text.
    if (text[p] == '<') {
      const char* gt = std::strchr(text + p, '>');
      const size_t last = gt != nullptr ? static_cast<size_t>(gt - text) : length - 1;
      if (text[p + 1] == '/') out[p] = '$';
      p = last + 1;
      continue;
    }
    out[p] = text[p];
    ++p;
  }
}

// The mapped spans of the output positions and nested results.
void map_offsets(concepts_result* r, const d_int* map, const char* input) {
  // The mapped offsets refer to the text before string mapping, so that text replaces the mapped
  // one in the match state.
  copy_d_string(r->match_state->text, input);
  for (uint32_t i = 0; i < r->count; ++i) {
    // Ends are inclusive. The position after the match is mapped and 1 taken off, so a replacement
    // of another length is covered whole: for s 4 and e 6, with map[4] = 10 and map[7] = 15, the
    // span is 10 to 14.
    uint32_t s = 0, e = 0;
    get_match_offsets_concepts_result(&s, &e, i, r);
    set_d_int(r->mapped_spans, 2 * i, get_d_int(map, s));
    set_d_int(r->mapped_spans, 2 * i + 1, get_d_int(map, e + 1) - 1);
  }
  // Nested results follow the same end rule but have their own span array.
  for (uint32_t n = 0; n < r->nested_count; ++n) {
    uint32_t s = 0, e = 0;
    get_nested_offsets_concepts_result(&s, &e, n, r);
    set_d_int(r->mapped_nested_spans, 2 * n, get_d_int(map, s));
    set_d_int(r->mapped_nested_spans, 2 * n + 1, get_d_int(map, e + 1) - 1);
  }
  r->offsets_mapped = 1;
}

// Match j of ranked rule i: its token and byte spans, and its info text
// (read into `info`) when it has one.
struct recorded_match {
  int32_t first_token = 0, last_token = 0, first = 0, last = 0;
  // Points into the buffer handed to read_recorded_match and holds only until the next match is
  // read into it.
  const char* info = nullptr;
};
recorded_match read_recorded_match(const mcat_result* rules, uint32_t i, uint32_t j,
                                   d_string* info) {
  recorded_match m;
  get_match_token_span_mcat_result(&m.first_token, &m.last_token, i, j, rules);
  get_match_span_mcat_result(&m.first, &m.last, i, j, rules);
  if (has_match_info_mcat_result(rules, i, j) != 0) {
    get_match_info_mcat_result(info, rules, i, j);
    m.info = info->buf;
  }
  return m;
}

// The matches of the restricted concepts: every recorded match of a ranked
// rule whose term carries a concept number joins the pattern matches.
void add_restricted_matches(concepts_result* r, const char* text, const mcat_result* rules,
                            d_string* info, d_string* matched) {
  const size_t length = std::strlen(text);
  const uint32_t ranked = get_count_mcat_result(rules);
  for (uint32_t i = 0; i < ranked; ++i) {
    const uint32_t n = get_match_count_mcat_result(rules, i);
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t concept_id = get_match_value_mcat_result(rules, i, j);
      // Terms without a concept number take part in the rule but are no concept matches.
      if (concept_id == MV_NONE) continue;
      const recorded_match m = read_recorded_match(rules, i, j, info);
      clear_d_string(matched);
      // The span must lie within the text before its bytes are taken; otherwise the match is added
      // with an empty text. The end is inclusive, hence the + 1.
      if (m.first >= 0 && m.last >= m.first && static_cast<size_t>(m.last) < length)
        cat_bytes_d_string(matched, text + m.first, static_cast<size_t>(m.last - m.first + 1));
      add_match_mcat_work(r->match_state, m.first_token, m.last_token, m.first, m.last, concept_id,
                          matched->buf, nullptr, m.info);
    }
  }
}

// The relation hits: every ranked rule with a rule value is a hit of that
// relation concept; its recorded matches with a value are its arguments.
void add_relation_hits(concepts_result* r, const mcat_result* rules, d_string* info) {
  const uint32_t ranked = get_count_mcat_result(rules);
  for (uint32_t i = 0; i < ranked; ++i) {
    const uint32_t relation = get_rule_value_mcat_result(rules, i);
    // Rules without a rule value stand for no relation.
    if (relation == MV_NONE) continue;
    // The relation comes before its arguments, as the argument call names no relation. If it
    // cannot be added, the remaining hits are given up and those already stored stay.
    if (!add_relation_concepts_result(r, relation)) return;
    const uint32_t n = get_match_count_mcat_result(rules, i);
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t concept_id = get_match_value_mcat_result(rules, i, j);
      if (concept_id == MV_NONE) continue;
      const recorded_match m = read_recorded_match(rules, i, j, info);
      if (!add_relation_arg_concepts_result(r, concept_id, m.first_token, m.last_token, m.first,
                                            m.last, m.info))
        return;
    }
  }
}

// The category objects of the set over the input text: restricted concepts
// join the pattern matches, relation rules (unless skipped) give relation
// hits. The records are made per text, as the categorizer needs a fresh
// result, options and context.
void run_category_rules(concepts_result* r, const char* text, const concepts* set,
                        concepts_context* c, bool relations, d_string* info, d_string* matched) {
  // If one of the three records cannot be made, the pattern matches found so far stand alone.
  mcatobj_result_own result(new_mcatobj_result());
  mcatobj_options_own options(new_mcatobj_options());
  mcatobj_context_own context(new_mcatobj_context());
  if (!result || !options || !context) return;
  // The text is read as plain text: a fresh engine would first try it as
  // XML, and an XML parse without the shared grammars compiles a grammar of
  // its own (about 90 ms) for every text extracted.
  set_format_mcat_document(context->engine->document, "txt");
  mcatrules_context* rules_context = get_rules_context_mcatobj_options(options.get());
  // Asks for the per-match details that read_recorded_match takes from the result.
  rules_context->record_match_details = 1;
  // The caller's context is only lent to these options and must be detached again before they are
  // freed, so no return may be put in between.
  attach_concepts_context_mcatrules_context(rules_context, c);
  // The recorded matches and rule values are read by rank, and only a
  // scoring method ranks: each object scores by its rule set's own method,
  // or by method 1 when that is 0 (no score).
  auto method_of = [](const mcatobj* o) {
    const int32_t m =
        o->rules != nullptr ? static_cast<int32_t>(o->rules->default_scoring_mode) : 0;
    return m != 0 ? m : 1;
  };
  if (set->restricted_rules != nullptr) {
    set_scoring_method_mcatobj_options(options.get(), method_of(set->restricted_rules));
    categorize_text_mcatobj(result.get(), text, set->restricted_rules, options.get(),
                            context.get());
    add_restricted_matches(r, text, result->rule_result, info, matched);
  }
  if (relations && set->relation_rules != nullptr) {
    clear_relations_concepts_result(r);
    // Both runs share one result record. Without the reset, ranked rules from the restricted run
    // could be read as relation hits.
    reset_mcat_result(result->rule_result);
    set_scoring_method_mcatobj_options(options.get(), method_of(set->relation_rules));
    categorize_text_mcatobj(result.get(), text, set->relation_rules, options.get(), context.get());
    add_relation_hits(r, result->rule_result, info);
  }
  // Ends the loan made above, on the single path that leads out once the context is attached.
  detach_concepts_context_mcatrules_context(rules_context);
}

}  // namespace

// Turns the input into the text that the matcher sees. Format 1 blanks the markup in the caller's
// own buffer, so text must be writable and is changed afterwards; format 2 leaves text alone. An
// unknown format leaves out empty.
void prepare_text_concepts(d_string* out, char* text, concepts_context* c, tx_work_context* work) {
  c->recorded_span_count = 0;
  c->recorded_span_cursor = 0;
  clear_d_string(out);
  const size_t length = std::strlen(text);
  switch (c->format) {
    case 0:
      copy_d_string(out, text);
      break;
    case 1:
      blank_html_markup(text, 1);
      copy_d_string(out, text);
      break;
    case 2:
      // Room for the closing zero is included. If it cannot be had, out stays empty and nothing
      // will match.
      if (!resize_d_string(out, length + 1)) return;
      prepare_xml(out->buf, text, length, c, work);
      // prepare_xml writes straight into the buffer, so the zero and the length have to be set by
      // hand.
      out->buf[length] = 0;
      set_length_d_string(out, length);
      break;
    default:
      break;
  }
  // A span still open at the end was never counted, and clearing the cursor drops it.
  c->recorded_span_cursor = 0;
}

namespace {

// A tagger concept set: the text is tagged and its concept rules give the
// results (the result must have been made for the set).
uint32_t extract_tagger_concepts(concepts_result* r, char* text, const concepts* set,
                                 concepts_context* c, tx_work_context* work) {
  // Counts of an earlier extraction are cleared first, so an early return leaves an empty result.
  r->count = r->direct_count = r->nested_count = 0;
  if (r->tagger_state_ref == nullptr || text == nullptr) return 0;
  // The set's own word tokenizer when its pattern data has one; a UTF-8
  // text for a Latin-1 tagger goes through the UTF-8 road.
  tokenizer_o* words = set->tx_data_ != nullptr ? set->tx_data_->tokenizer : nullptr;
  // The text's encoding comes from the context and the tagger's from the set, and both must fit
  // for the UTF-8 variant. The two calls differ only in that and in the encoding argument.
  if (c->tx != nullptr && c->tx->encoding == 85 && get_encoding_hntagger(set->hntagger_) == 3)
    tag_utf8_and_match_concepts_htagger(r->tagger_state_ref, text, set->hntagger_, work->tagging,
                                        words, 85, set->hntagger_->sentence_tokenizer);
  else
    tag_and_match_concepts_htagger(r->tagger_state_ref, text, set->hntagger_, work->tagging, words,
                                   set->hntagger_->sentence_tokenizer);
  // The spans of the tagger state are the results; the ordering, scoring and condition steps of
  // the pattern path do not run for such a set.
  r->count = r->tagger_state_ref->span_count;
  return r->count;
}

// Conditional classifier entries: the input text is categorized with the
// condition category object first, in the work context's document (a run
// inside a run that holds it gets one of its own).
void match_with_conditions(concepts_result* r, const char* matcher_text, char* text,
                           const concepts* set, concepts_context* c, tx_work_context* work) {
  owner_ptr<category_document, free_category_document> own;
  // The work context's document is reused from text to text and made on first need. While an outer
  // run holds it, overwriting its text would pull it from under that run, so the inner run makes a
  // document that own frees on return.
  if (work->document_busy != 0) {
    own.reset(new_category_document());
  } else if (work->document == nullptr) {
    work->document = new_category_document();
  }
  category_document* document = own ? own.get() : work->document;
  const bool given = document != nullptr && set_text_category_document(document, text) != 0;
  if (given) set_format_category_document(document, c->format == 2 ? "xml" : "text");
  // The old value is put back instead of 0: an inner run must leave the mark of the outer one
  // standing.
  const int32_t was_busy = work->document_busy;
  work->document_busy = 1;
  // Without a document (memory ran out) the run counts every condition as
  // unmet.
  match_tx_data_with_conditions(r->match_state, matcher_text, given ? document : nullptr,
                                set->tx_data_, c->tx, work->ling);
  work->document_busy = was_busy;
}

// The set's pattern data over the matcher text (none: no matches).
void match_pattern_data(concepts_result* r, const char* matcher_text, char* text,
                        const concepts* set, concepts_context* c, tx_work_context* work) {
  // The choice runs from the most special case to the plainest: no pattern data clears old
  // matches, a condition object needs the document run, use_mcatobj without such an object takes
  // match_tx_data, and all else takes apply_tx_data. With pattern data, c->tx must not be null.
  if (set->tx_data_ == nullptr)
    clear_mcat_work(r->match_state);
  else if (c->tx->use_mcatobj != 0 && set->tx_data_->mcatobj_ != nullptr)
    match_with_conditions(r, matcher_text, text, set, c, work);
  else if (c->tx->use_mcatobj != 0)
    match_tx_data(r->match_state, matcher_text, set->tx_data_, c->tx, work->ling);
  else
    apply_tx_data(r->match_state, matcher_text, set->tx_data_, c->tx, work->ling);
}

// The scores by frequency or by spread, as the context asks; whether the
// results were scored.
bool score_concepts(concepts_result* r, const concepts* set, concepts_context* c,
                    tx_work_context* work) {
  // compute_relevancy goes first: with it set, a relevancy_mode of 2 still scores by frequency.
  if (c->compute_relevancy != 0 || c->relevancy_mode == 1) {
    score_by_frequency_concepts_result(r, set, c, work);
    return true;
  }
  if (c->relevancy_mode == 2) {
    score_by_spread_concepts_result(r, set, c, work);
    return true;
  }
  // Unscored results are neither sorted by score nor held against thresholds by the caller.
  return false;
}

// The order by score: (score, entry, output position) records in a pooled
// array, higher score first, ties in output order; with thresholds only the
// kept entries.
void order_by_score(concepts_result* r, const concepts_context* c, d_int* pairs) {
  // The record takes the place of three int32 slots of the pooled array, hence the size check and
  // the 3 * count room. A field added here must change both.
  struct scored_entry {
    float score;
    int32_t entry;
    uint32_t position;
  };
  static_assert(sizeof(scored_entry) == 12);
  uint32_t written = 0;
  if (ensure_d_int(pairs, 3 * r->count + 3)) {
    auto* records = reinterpret_cast<scored_entry*>(pairs->data);
    // Scores are read by output position through the current order, so all records are filled
    // before r->order is rewritten.
    for (uint32_t i = 0; i < r->count; ++i)
      records[i] = {get_match_score_concepts_result(i, r), get_d_int(r->order, i), i};
    // std::sort does not keep equal elements in place; comparing the position makes ties come out
    // in output order. Scores 5, 9, 5 at positions 0, 1, 2 give 1, 0, 2.
    std::sort(records, records + r->count, [](const scored_entry& x, const scored_entry& y) {
      return x.score != y.score ? x.score > y.score : x.position < y.position;
    });
    for (uint32_t i = 0; i < r->count; ++i) {
      const int32_t entry = records[i].entry;
      // kept is indexed by entry, not by output position. An entry that fails its threshold is
      // skipped and the following ones close up.
      if (c->apply_thresholds != 0 && get_d_int(r->kept, static_cast<uint32_t>(entry)) != 1)
        continue;
      set_d_int(r->order, written++, entry);
    }
  }
  r->count = written;
  r->ordered_by_relevancy = 1;
}

// The kept entries alone, in their order.
void keep_over_thresholds(concepts_result* r) {
  // The list is packed in place; written never passes i, so no entry is overwritten before it has
  // been read.
  uint32_t written = 0;
  for (uint32_t i = 0; i < r->count; ++i) {
    const int32_t entry = get_d_int(r->order, i);
    if (get_d_int(r->kept, static_cast<uint32_t>(entry)) == 1)
      set_d_int(r->order, written++, entry);
  }
  r->count = written;
}

// The condition matches ("__COND:" information) kept when the context's
// callback accepts them, with its output; the other matches stay.
void test_conditions(concepts_result* r, char* text, const concepts* set, concepts_context* c,
                     d_string* info, d_string* name, d_string* matched, d_string* output) {
  // Packs r->order in place as keep_over_thresholds does. The getters take the output position i,
  // while condition_index is kept by entry.
  uint32_t written = 0;
  for (uint32_t i = 0; i < r->count; ++i) {
    const auto entry = static_cast<uint32_t>(get_d_int(r->order, i));
    get_match_info_concepts_result(info, i, r);
    if (std::strncmp(info->buf, "__COND:", 7) != 0) {
      // MV_NONE marks an entry without condition output, also clearing what an earlier text left
      // there.
      set_d_int(r->condition_index, entry, static_cast<int32_t>(MV_NONE));
      set_d_int(r->order, written++, static_cast<int32_t>(entry));
      continue;
    }
    get_match_name_concepts_result(name, i, set, r);
    get_match_text_concepts_result(matched, i, r);
    uint32_t s = 0, e = 0;
    get_match_offsets_concepts_result(&s, &e, i, r);
    // The callback takes a whole number, rounded by adding a half: 72.6 becomes 73. Without
    // compute_relevancy it gets 0, even when relevancy_mode produced scores.
    const int32_t score = c->compute_relevancy != 0
                              ? static_cast<int32_t>(get_match_score_concepts_result(i, r) + 0.5f)
                              : 0;
    if (test_condition_concepts_context(output, c, name->buf, matched->buf, info->buf, score, s, e,
                                        text) != 0) {
      // condition_count doubles as the index of the string just added, so the two must grow
      // together. A rejected match is left out of the order.
      add_d_strings(r->condition_infos, output->buf);
      set_d_int(r->condition_index, entry, static_cast<int32_t>(r->condition_count++));
      set_d_int(r->order, written++, static_cast<int32_t>(entry));
    }
  }
  r->count = written;
}

}  // namespace

// Runs the whole extraction of one text into r: prepare, map strings, match, add rule matches,
// order, score, filter, test conditions, map offsets. Each step builds on the order and counts the
// previous one left. text may be rewritten on the way, and r must belong to set.
uint32_t extract_concepts_with_flags(concepts_result* r, char* text, const concepts* set,
                                     concepts_context* c, tx_work_context* work, int skip_relations,
                                     int sort_by_score) {
  if (set == nullptr) return 0;
  // Relations and the mapped mark of the previous text go first, for tagger sets as well.
  clear_relations_concepts_result(r);
  r->offsets_mapped = 0;
  if (set->hntagger_ != nullptr) return extract_tagger_concepts(r, text, set, c, work);
  // The working strings and arrays are borrowed from the pools and all returned at the end. If one
  // cannot be had, the work is skipped, the others still go back, and the result is 0.
  d_string* prepared = get_d_string_from_pool(work->string_pool);
  d_string* mapped = get_d_string_from_pool(work->string_pool);
  d_string* info = get_d_string_from_pool(work->string_pool);
  d_string* name = get_d_string_from_pool(work->string_pool);
  d_string* matched = get_d_string_from_pool(work->string_pool);
  d_string* output = get_d_string_from_pool(work->string_pool);
  d_int* map = get_d_int_from_pool(work->int_pool);
  d_int* pairs = get_d_int_from_pool(work->int_pool);
  uint32_t n = 0;
  if (prepared != nullptr && mapped != nullptr && info != nullptr && name != nullptr &&
      matched != nullptr && output != nullptr && map != nullptr && pairs != nullptr) {
    prepare_text_concepts(prepared, text, c, work);
    uint32_t replacements = 0;
    const char* matcher_text = prepared->buf;
    // The matcher works on the mapped text from here on, so its offsets fit the prepared text only
    // through map.
    if (c->string_mapping != nullptr) {
      replacements = apply_string_mapping_concepts_context(mapped, map, prepared->buf, c, work);
      matcher_text = mapped->buf;
    }
    // Relation data in the set switches analysis on in the caller's tx context, and it stays on
    // after this call.
    if (set->relation_index != nullptr && set->relation_args != nullptr) c->tx->analysis = 1;
    match_pattern_data(r, matcher_text, text, set, c, work);
    if (set->restricted_rules != nullptr || set->relation_rules != nullptr)
      run_category_rules(r, text, set, c, skip_relations == 0, info, matched);
    // Ordering waits until the rule matches have joined the pattern matches, so both kinds go
    // through the same selection.
    order_concepts_result(r, set, c, work);
    const bool scored = score_concepts(r, set, c, work);
    // The return value is taken before thresholds and conditions remove entries. With 5 ordered
    // results, 2 of them under their thresholds, the call returns 5 while r->count is 3.
    n = r->count;
    if (scored && sort_by_score != 0)
      order_by_score(r, c, pairs);
    else if (scored && c->apply_thresholds != 0)
      keep_over_thresholds(r);
    // Count and strings are cleared together, since the count serves as the index into the
    // strings.
    r->condition_count = 0;
    clear_d_strings(r->condition_infos);
    if (r->match_state->condition_matched != 0 && c->condition_callback != nullptr)
      test_conditions(r, text, set, c, info, name, matched, output);
    // This comes last because the spans are stored by final output position; sorting or dropping
    // entries afterwards would pair them with other matches. With no replacement made, the offsets
    // already fit.
    if (c->string_mapping != nullptr && replacements != 0) map_offsets(r, map, prepared->buf);
  }
  if (prepared != nullptr) put_back_d_string_to_pool(work->string_pool, prepared);
  if (mapped != nullptr) put_back_d_string_to_pool(work->string_pool, mapped);
  if (info != nullptr) put_back_d_string_to_pool(work->string_pool, info);
  if (name != nullptr) put_back_d_string_to_pool(work->string_pool, name);
  if (matched != nullptr) put_back_d_string_to_pool(work->string_pool, matched);
  if (output != nullptr) put_back_d_string_to_pool(work->string_pool, output);
  if (map != nullptr) put_back_d_int_to_pool(work->int_pool, map);
  if (pairs != nullptr) put_back_d_int_to_pool(work->int_pool, pairs);
  return n;
}

// Relations are included, and the context decides on sorting by score.
uint32_t extract_concepts(concepts_result* r, char* text, const concepts* set, concepts_context* c,
                          tx_work_context* work) {
  return extract_concepts_with_flags(r, text, set, c, work, 0, c->order_by_relevancy);
}

uint32_t extract_concepts_with_sent_info(concepts_result* r, char* text, const concepts* set,
                                         concepts_context* c, tx_work_context* work) {
  const uint32_t n =
      set != nullptr ? extract_concepts_with_flags(r, text, set, c, work, 0, c->order_by_relevancy)
                     : 0;
  mcat_work* list = r->match_state;
  // No words are filled in for a tagger set, a missing tokenizer or a list already tagged; the
  // extraction's count is returned all the same.
  if (set == nullptr || set->hntagger_ != nullptr || list->tagged != 0 ||
      list->tokenizer == nullptr || text == nullptr)
    return n;
  // The extraction may have changed text in place, so the words come from the text as it stands
  // after it.
  tokenize_sentence(list->sentence_, text, list->tokenizer);
  list->tagged = 1;
  return n;
}

namespace {

// Guards the word getters: without a tagged sentence it raises the error, which tells the caller
// which extraction to use.
const sentence* filled_sentence(const concepts_result* r) {
  if (r->match_state->tagged == 0)
    p_throw(MV_ERROR,
            "SENT_INFO not created in CONCEPTS_RESULT object.  Call "
            "extract_concepts_with_sent_info.");
  return r->match_state->sentence_;
}

}  // namespace

uint32_t get_nb_words_concepts_result(const concepts_result* r) {
  return token_count_sentence(filled_sentence(r));
}

const char* get_word_concepts_result(const concepts_result* r, uint32_t index) {
  return token_text_sentence(filled_sentence(r), index);
}

// Looks up what the set's combined classifier says about text under the pattern called name.
// Returns 1 and the info in out when there is such an entry, else 0 with out untouched.
int get_classifier_info_concepts(d_string* out, const char* text, const char* name,
                                 const concepts* set, tx_work_context* work) {
  if (out == nullptr || text == nullptr || name == nullptr || set == nullptr ||
      set->tx_data_ == nullptr)
    return 0;
  const tx_data* d = set->tx_data_;
  tokenizer_o* tokenizer = get_tokenizer_concepts(set);
  if (tokenizer == nullptr || d->combined_classifier == nullptr) return 0;
  // take and give must make the same choice between pool and heap, as a string has to go back
  // where it came from.
  auto take = [work]() {
    return work != nullptr ? get_d_string_from_pool(work->string_pool) : new_d_string(256);
  };
  auto give = [work](d_string* s) {
    if (s == nullptr) return;
    if (work != nullptr)
      put_back_d_string_to_pool(work->string_pool, s);
    else
      free_d_string(s);
  };
  d_string* joined = take();
  d_string* entries = take();
  token* t = new_token_tokenizer_o(tokenizer);
  int found = 0;
  if (joined != nullptr && entries != nullptr && t != nullptr) {
    // Strings from the pool may still hold earlier content.
    clear_d_string(joined);
    clear_d_string(entries);
    uint32_t n = 0;
    for (int more = first_token_tokenizer_o(tokenizer, t, text); more != 0;
         more = next_token_tokenizer_o(tokenizer, t, text), ++n) {
      // The classifier key is the tokens joined by "/", with a comma inside a token written as
      // "\c". The tokens "a", "," and "b" give "a/\c/b".
      if (n != 0) add_char_d_string(joined, '/');
      for (const char* c = t->text != nullptr ? t->text->buf : ""; *c != 0; ++c)
        if (*c == ',')
          cat_bytes_d_string(joined, "\\c", 2);
        else
          add_char_d_string(joined, *c);
    }
    if (classify_string(entries, joined->buf, d->combined_classifier) != 0) {
      // Entries "number:info" separated by commas.
      for (const char* e = entries->buf; *e != 0 && found == 0;) {
        // In "3:ab,7:cd" the first entry ends at the comma, its number is 3 and its info is "ab".
        const char* end = std::strchr(e, ',');
        if (end == nullptr) end = e + std::strlen(e);
        // The search stops at the entry's end, so an entry without a colon does not pick up the
        // colon of the next one; its info is then empty.
        const char* colon =
            static_cast<const char*>(std::memchr(e, ':', static_cast<size_t>(end - e)));
        char* stop = nullptr;
        const unsigned long id = std::strtoul(e, &stop, 10);
        // An entry that starts with no number is passed over, and the number is checked against
        // the pattern count before it is used for the name.
        if (stop != e && id < d->nb_patterns &&
            std::strcmp(pattern_name_tx_data(static_cast<uint32_t>(id), d), name) == 0) {
          const char* info = colon != nullptr ? colon + 1 : end;
          ncopy_d_string(out, info, static_cast<uint64_t>(end - info));
          found = 1;
        }
        // Steps over the comma, or stays on the closing zero, which ends the loop.
        e = *end == ',' ? end + 1 : end;
      }
    }
  }
  if (t != nullptr) free_token_tokenizer_o(tokenizer, t, 0);
  give(joined);
  give(entries);
  return found;
}

// Prints the matches of the second set that the first set did not find, as lines of name, text and
// info. Matches are compared by concept key and text, without their offsets. Returns 0 if memory
// runs out or the stream has an error.
int compare_extractions_concepts(FILE* stream, char* text, const concepts* first,
                                 const concepts* second, concepts_context* ctx,
                                 tx_work_context* work, concepts_result* first_result,
                                 concepts_result* second_result, const hash_string* keys,
                                 int32_t mode) {
  // These settings are made in the caller's context and are still in force after the call.
  set_default_priority_concepts_context(ctx, 10);
  set_priority_concepts_context(ctx, "POSSIBLY_MISSING", 0);
  set_priority_concepts_context(ctx, "NOUNPHRASE", 0);
  set_format_concepts_context(ctx, "text");
  set_match_type_concepts_context(ctx, 0);
  std::map<std::string, uint32_t> numbers;  // names numbered by the first extraction
  auto key_of = [&](const std::string& name, bool number_new) -> uint32_t {
    // With a key table, its numbers identify the concepts, and names that are not in it are left
    // out of the comparison on both sides.
    if (keys != nullptr) return find_hash_string(name.c_str(), keys);
    const auto it = numbers.find(name);
    if (it != numbers.end()) return it->second;
    // Without a table, the second extraction may not add names: a concept that the first
    // extraction never gave yields MV_NONE, and its matches are not printed.
    if (!number_new) return MV_NONE;
    const auto n = static_cast<uint32_t>(numbers.size());
    numbers.emplace(name, n);
    return n;
  };
  using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
  d_string_own name(new_d_string(32)), found(new_d_string(64)), info(new_d_string(64));
  if (name == nullptr || found == nullptr || info == nullptr) return 0;
  std::set<std::pair<uint32_t, std::string>> pairs;
  extract_concepts(first_result, text, first, ctx, work);
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(first_result); ++i) {
    get_match_name_concepts_result(name.get(), i, first, first_result);
    const uint32_t key = key_of(name->buf, true);
    if (key == MV_NONE) continue;
    get_match_text_concepts_result(found.get(), i, first_result);
    pairs.emplace(key, found->buf);
  }
  std::map<std::pair<uint32_t, std::string>, uint32_t> seen;
  extract_concepts(second_result, text, second, ctx, work);
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(second_result); ++i) {
    get_match_name_concepts_result(name.get(), i, second, second_result);
    const uint32_t key = key_of(name->buf, false);
    if (key == MV_NONE) continue;
    get_match_text_concepts_result(found.get(), i, second_result);
    std::pair<uint32_t, std::string> pair(key, found->buf);
    if (pairs.count(pair) != 0) continue;
    const uint32_t occurrence = ++seen[pair];
    // Mode 2 prints the repeats, other modes the first occurrence. A new pair found three times
    // gives two lines in mode 2 and one line otherwise.
    if ((mode == 2) != (occurrence > 1)) continue;
    std::string shown;
    // Blanks and commas are replaced because both have a meaning in the line: "New York, NY" is
    // shown as "New/York\c/NY".
    for (const char* c = found->buf; *c != 0; ++c) {
      if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r')
        shown += '/';
      else if (*c == ',')
        shown += "\\c";
      else
        shown += *c;
    }
    get_match_info_concepts_result(info.get(), i, second_result);
    std::fprintf(stream, "%s:%s,%s\n", name->buf, shown.c_str(), info->buf);
  }
  return std::ferror(stream) == 0 ? 1 : 0;
}

namespace {

// The element's own text pieces (not those of its element children) in
// document order, joined by single blanks.
std::string own_text(const xml_reader* reader, const xml_reader_node* node) {
  std::string text;
  std::unique_ptr<d_string, free_fn<free_d_string>> piece(new_d_string(64));
  if (piece == nullptr) return text;
  for (uint32_t k = 0; k < text_count_xml_reader(reader, node); ++k) {
    // Empty pieces are passed over, so they add no extra blank.
    if (text_child_xml_reader(piece.get(), reader, node, k) == 0 || piece->length == 0) continue;
    if (!text.empty()) text += ' ';
    text.append(piece->buf, piece->length);
  }
  return text;
}

// Whether the element's name and those of its parents end with the steps
// of path ("a/b": an element b under an element a).
bool names_path(const xml_reader* reader, const xml_reader_node* node, const std::string& path) {
  // The path is split at its slashes, "a/b" into "a" and "b"; a path without a slash is a single
  // step.
  std::vector<std::string> steps;
  for (size_t from = 0;;) {
    const size_t slash = path.find('/', from);
    steps.push_back(path.substr(from, slash == std::string::npos ? slash : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  const xml_reader_node* n = node;
  // Compares from the last step upwards: for "a/b" the node must be "b" and its parent "a". What
  // lies above is not looked at, so "b" alone fits at any depth.
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (n == nullptr || n->kind != XML_READER_ELEMENT || n->name != *step) return false;
    n = parent_xml_reader(reader, n);
  }
  return true;
}

// A matched text as character data: "<" and a "&" that does not begin a
// reference ("&name;" or "&#...;") become entity references.
std::string as_character_data(const char* text) {
  std::string out;
  for (const char* c = text; *c != 0; ++c) {
    if (*c == '<') {
      out += "&lt;";
    } else if (*c == '&') {
      // Looks ahead over a possible reference name to see whether a ";" ends it. "&lt;" keeps its
      // "&", while "a & b" becomes "a &amp; b", and so does the "&" of "&;", which has no name.
      const char* e = c + 1;
      if (*e == '#') ++e;
      while (std::isalnum(static_cast<unsigned char>(*e)) != 0 || *e == '_' || *e == '-' ||
             *e == '.')
        ++e;
      out += *e == ';' && e > c + 1 ? "&" : "&amp;";
    } else {
      out += *c;
    }
  }
  return out;
}

}  // namespace

// Extracts concepts from the text of the named elements and writes the document again with each
// match added as a tagged line at the end of its element. Returns 0 only for missing arguments or
// memory.
int tag_xml_fields_concepts(d_string* out, const concepts* set, concepts_context* ctx,
                            tx_work_context* work, concepts_result* result, const char* xml_text,
                            uint32_t count, const char* const* element_names,
                            const char* const* output_names) {
  if (out == nullptr || xml_text == nullptr || ctx == nullptr || work == nullptr ||
      result == nullptr || (count != 0 && element_names == nullptr))
    return 0;
  clear_d_string(out);
  owner_ptr<xml_reader, free_xml_reader> reader(new_xml_reader());
  owner_ptr<xml_builder, free_xml_builder> builder(new_xml_builder());
  using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
  d_string_own found(new_d_string(64)), value(new_d_string(16)), scratch1(new_d_string(64)),
      scratch2(new_d_string(64));
  if (reader == nullptr || builder == nullptr || found == nullptr || value == nullptr ||
      scratch1 == nullptr || scratch2 == nullptr)
    return 0;
  xml_reader_node* root = nullptr;
  if (parse_xml_reader(reader.get(), xml_text, builder.get()) != 0)
    root = root_xml_reader(reader.get());
  // A text that does not parse as XML is handed back unchanged and counts as success.
  if (root == nullptr) {
    copy_d_string(out, xml_text);
    return 1;
  }
  // The elements in document order, before any line is added.
  std::vector<xml_reader_node*> elements;
  // An explicit stack replaces recursion, so deep nesting costs no call stack. Children are pushed
  // last to first, which makes the first child come off first.
  for (std::vector<xml_reader_node*> stack{root}; !stack.empty();) {
    xml_reader_node* n = stack.back();
    stack.pop_back();
    elements.push_back(n);
    for (uint32_t i = element_count_xml_reader(reader.get(), n); i-- > 0;)
      stack.push_back(element_child_xml_reader(reader.get(), n, i));
  }
  std::vector<uint32_t> lines;  // the ids of one element's new lines
  for (uint32_t k = 0; k < count; ++k) {
    if (element_names[k] == nullptr) continue;
    for (xml_reader_node* element : elements) {
      if (!names_path(reader.get(), element, element_names[k])) continue;
      // A missing or empty output name falls back to the element's own name.
      const std::string name =
          output_names != nullptr && output_names[k] != nullptr && output_names[k][0] != 0
              ? output_names[k]
              : element->name;
      // Extraction may rewrite its text in place.
      std::string text = own_text(reader.get(), element);
      extract_concepts(result, text.data(), set, ctx, work);
      lines.clear();
      for (uint32_t i = 0; i < get_nb_matches_concepts_result(result); ++i) {
        if (get_match_text_concepts_result(found.get(), i, result) == 0 || found->length == 0)
          continue;
        // The line is one character data node with its tags written into the text. The matched
        // text is therefore escaped here, while the tags around it must stay as they are.
        xml_reader_node* line = new_node_xml_reader(reader.get(), XML_READER_CHARDATA);
        line->text = "<" + name + ">" + as_character_data(found->buf) + "</" + name + ">";
        line->parent = element->id;
        // The element keeps its children as ids, so ids are gathered and not node pointers.
        lines.push_back(line->id);
      }
      // The lines of the element's content, after what it holds: children
      // are kept in reverse document order, so the last line goes first
      // (all in one insertion, not one per match).
      element->children.insert(element->children.begin(), lines.rbegin(), lines.rend());
    }
  }
  // The declaration is built anew: the version falls back to 1.0, while encoding and standalone
  // appear only if the reader reports them.
  copy_d_string(out, "<?xml version=\"");
  cat_d_string(out, get_version_xml_reader(value.get(), reader.get()) != 0 ? value->buf : "1.0");
  cat_d_string(out, "\"");
  if (get_encoding_xml_reader(value.get(), reader.get()) != 0) {
    cat_d_string(out, " encoding=\"");
    cat_d_string(out, value->buf);
    cat_d_string(out, "\"");
  }
  if (get_standalone_xml_reader(value.get(), reader.get()) != 0) {
    cat_d_string(out, " standalone=\"");
    cat_d_string(out, value->buf);
    cat_d_string(out, "\"");
  }
  cat_d_string(out, "?>\n");
  write_element_xml_reader(out, reader.get(), root, scratch1.get(), scratch2.get());
  return 1;
}

// Skips only the relation rules; restricted concepts still join the matches.
uint32_t extract_concepts_without_relations(concepts_result* r, char* text, const concepts* set,
                                            concepts_context* c, tx_work_context* work) {
  return extract_concepts_with_flags(r, text, set, c, work, 1, c->order_by_relevancy);
}

// Extracts from a file and renders the document into out. On a file that cannot be opened or read
// it reports the error, leaves out empty and returns 0.
uint32_t extract_file_concepts(concepts_result* r, d_string* out, const char* path,
                               const concepts* set, concepts_context* c, tx_work_context* work) {
  clear_d_string(out);
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return 0;
  }
  std::string document;
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f.get())) > 0;) document.append(block, n);
  if (std::ferror(f.get()) != 0) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return 0;
  }
  // The extraction may rewrite its text in place: the rendering copies the
  // document as it was read (the offsets are the same).
  std::string text = document;
  // Sorting is turned off here because the rendering comes next and should see the results in
  // output order, not by score.
  extract_concepts_with_flags(r, text.data(), set, c, work, 0, 0);
  text_process_concepts_result(out, document.c_str(), set, c, work, r);
  // The order by score is made up for after the rendering, when results were scored and the
  // context asks for it.
  if ((c->compute_relevancy != 0 || c->relevancy_mode != 0) && c->order_by_relevancy != 0) {
    std::vector<std::pair<float, uint32_t>> by_score;
    for (uint32_t i = 0; i < r->count; ++i)
      by_score.emplace_back(get_match_score_concepts_result(i, r), i);
    // A stable sort leaves equal scores in output order, the same tie rule as in order_by_score.
    std::stable_sort(by_score.begin(), by_score.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The new order is collected in full before any slot is written, since it is read from the
    // array it replaces. Entries 4, 7, 2 with scores 10, 30, 20 become 7, 2, 4.
    std::vector<int32_t> entries;
    for (const auto& [score, i] : by_score) entries.push_back(get_d_int(r->order, i));
    for (uint32_t i = 0; i < r->count; ++i) set_d_int(r->order, i, entries[i]);
    r->ordered_by_relevancy = 1;
  }
  return r->count;
}
