// The client request writer with escaping and the answer record.
#include "mvix/proto/vix_client.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "mvix/proto/vix_answer.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_protocol.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

namespace {

// Process-wide default that init copies into each record. A change therefore reaches records
// created or reset afterwards, while existing ones keep the value they hold. It is atomic because
// threads may set and read it concurrently.
std::atomic<int32_t> g_default_syntax{1};

// Expects a non-null, zero-terminated text; the callers test for null first.
bool has_control(const char* text) {
  // The bytes are read as unsigned so that UTF-8 bytes of 0x80 and above pass. As signed char,
  // 0xC3 would be -61, compare below 0x20 and count as a control byte.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    if (*p < 0x20 || *p == 0x7f) return true;
  return false;
}

// A value between double quotes: not empty, no quote, no control byte.
bool quoted_ok(const char* text) {
  return text != nullptr && *text != '\0' && std::strchr(text, '"') == nullptr &&
         !has_control(text);
}

// A field name or STFD value: not empty, no blank, no mark that ends a field.
bool name_ok(const char* text) {
  // The null test must come first, because has_control and strpbrk both read through the pointer.
  if (text == nullptr || *text == '\0' || has_control(text)) return false;
  return std::strpbrk(text, " \"|,{}\\:") == nullptr;
}

// A text that a brace-delimited query field reads as one value: backslash
// escapes any byte, braces nest one level.
bool brace_value_ok(const char* text) {
  if (text == nullptr || *text == '\0' || has_control(text)) return false;
  // Depth counts the unescaped braces open at this point. "a{b}c" goes 0, 1, 0 and passes, "{{a}}"
  // reaches 2 and is refused, and "\{" leaves the depth unchanged.
  int depth = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\') {
      // Steps over the escaped byte so that it is not counted as a brace. A backslash at the very
      // end is refused, since it would escape the closing brace that the request writer puts after
      // the value.
      if (*++p == '\0') return false;
    } else if (*p == '{') {
      if (++depth > 1) return false;
    } else if (*p == '}') {
      // A closing brace with no open partner would end the surrounding field early, leaving the
      // rest of the value to be read as request text.
      if (--depth < 0) return false;
    }
  }
  // A brace still open here would swallow the field's own closing brace.
  return depth == 0;
}

// Checks the whole list before a caller changes its record, so one bad term refuses the call. The
// first part must be a plain name; the second may be empty but holds no control byte.
bool bterms_ok(const std::vector<vix_client_bterm>& terms) {
  for (const vix_client_bterm& t : terms)
    if (!name_ok(t.first.c_str()) || has_control(t.second.c_str())) return false;
  return true;
}

// The boolean terms of terms (those that can be built), each written with
// the quote when asked, joined by commas.
std::string join_bterms(const std::vector<vix_client_bterm>& terms, bool quoted) {
  std::string out, term;
  bool first = true;
  for (const vix_client_bterm& t : terms) {
    // A term that cannot be built is skipped without an error, so the result may hold fewer terms
    // than the list and may be empty. add_nbterm and add_normbool_group test for that empty
    // result.
    if (!make_xybt_term_vix(term, t.first.c_str(), t.second.c_str())) continue;
    // The flag, not the loop index, decides on the comma, because leading terms may have been
    // skipped and the text must not start with a comma.
    if (!first) out += ',';
    first = false;
    if (quoted) out += '"';
    out += term;
    if (quoted) out += '"';
  }
  return out;
}

// An empty list passes; add_block then writes no TYPE field.
bool types_ok(const std::vector<std::string>& types) {
  for (const std::string& t : types)
    if (!quoted_ok(t.c_str())) return false;
  return true;
}

// Brings a record to its defaults, dropping everything set before. The last date is a parameter
// because creation and reset use different ones.
void init(vix_client_request* r, uint32_t to_date) {
  *r = vix_client_request{};
  r->to = 9;
  r->to_date = to_date;
  r->weights[0] = 1;
  // MV_NONE marks a concordance setting as not set; write_vix_request leaves such a setting out of
  // the request.
  for (int32_t& c : r->ccd) c = static_cast<int32_t>(MV_NONE);
  // Copied once, so later calls on this record build their texts by its own syntax, whatever
  // happens to the default.
  r->current_syntax = g_default_syntax.load();
}

// Appends one block to the query text; successive calls collect several blocks in one FSEARCH
// request. All checks run before the first change, so a refused block leaves the record as it was.
int add_block(vix_client_request* r, const std::vector<std::string>& types, const char* query,
              const std::vector<vix_client_bterm>& bterms, int32_t weight, bool squery) {
  if (query == nullptr || !types_ok(types) || !bterms_ok(bterms)) return 0;
  std::string text = query;
  if (squery) {
    // SQUERY text goes out unchanged, so its braces and escapes must already be balanced. It may
    // not be empty, whereas a plain QUERY may.
    if (!brace_value_ok(query)) return 0;
  } else {
    if (has_control(query)) return 0;
    // A double quote would end the QUERY value early, so each becomes '^'. The query a"b" is sent
    // as a^b^.
    for (char& c : text)
      if (c == '"') c = '^';
  }
  // The query field is shared by all request kinds. Coming from another kind, the old text is
  // dropped so that blocks are not appended to a BSEARCH query; blocks already collected under
  // kind 0 stay.
  if (r->kind != 0) {
    r->kind = 0;
    r->query.clear();
  }
  std::string& q = r->query;
  if (!types.empty()) {
    q += "TYPE=";
    for (size_t i = 0; i < types.size(); ++i) {
      if (i > 0) q += ',';
      q += '"' + types[i] + '"';
    }
  }
  q += squery ? " SQUERY={" + text + "}" : " QUERY=\"" + text + "\"";
  if (!bterms.empty()) q += " BTERM=" + join_bterms(bterms, true);
  append_format_vix(&q, " WEIGHT=%d", weight);
  // The trailing blank separates this block from the next one or from the closing ENDRQ.
  q += " ENDTYPE ";
  return 1;
}

}  // namespace

// Returns null when memory runs out. The caller owns the record and releases it with
// free_vix_client_request.
vix_client_request* new_vix_client_request() {
  auto* r = new (std::nothrow) vix_client_request{};
  if (r != nullptr) init(r, 99999999);
  return r;
}

void free_vix_client_request(vix_client_request* record) { delete record; }

// Not quite the state of a new record: the last date becomes 30000000 here but 99999999 on
// creation, and write_vix_request sends it as TODATE. The syntax is taken again from the current
// default.
void reset_vix_client_request(vix_client_request* r) { init(r, 30000000); }

void set_default_syntax_vix_client_request(int32_t current) { g_default_syntax.store(current); }

// An empty prefix is accepted and removes the field from the request; null is refused and leaves
// the old prefix in place.
int set_index_prefix_vix_client_request(vix_client_request* r, const char* prefix) {
  if (prefix == nullptr || (*prefix != '\0' && !quoted_ok(prefix))) return 0;
  r->index_prefix = prefix;
  return 1;
}
void set_range_vix_client_request(vix_client_request* r, uint32_t from, uint32_t to) {
  r->from = from;
  r->to = to;
}
void set_dates_vix_client_request(vix_client_request* r, uint32_t from_date, uint32_t to_date) {
  r->from_date = from_date;
  r->to_date = to_date;
}
void set_sort_vix_client_request(vix_client_request* r, uint32_t sort) { r->sort = sort; }
int set_stfd_vix_client_request(vix_client_request* r, const char* field) {
  if (field == nullptr || (*field != '\0' && !name_ok(field))) return 0;
  r->stfd = field;
  return 1;
}
void set_blndisp_vix_client_request(vix_client_request* r, int32_t blndisp) {
  r->blndisp = blndisp;
}
// Affects later calls only. set_bsearch_query, add_nbterm and set_dump look at the syntax when
// they are called, so set it before them; texts already stored are not rewritten.
void set_syntax_vix_client_request(vix_client_request* r, int32_t current) {
  r->current_syntax = current;
}
void set_time_sampling_vix_client_request(vix_client_request* r, uint32_t unit) {
  r->time_sampling = unit;
}
// Turns the record into an ISEARCH request, for which write_vix_request ignores all other
// settings. They stay stored, and a later add_block or set_bsearch_query changes the kind again.
int set_isearch_terms_vix_client_request(vix_client_request* r, const char* terms) {
  if (!quoted_ok(terms)) return 0;
  r->isearch_terms = terms;
  r->kind = 2;
  return 1;
}
void set_weights_vix_client_request(vix_client_request* r, int32_t cosine, int32_t proximity,
                                    int32_t position, int32_t density, int32_t freshness) {
  r->weights[0] = cosine;
  r->weights[1] = proximity;
  r->weights[2] = position;
  r->weights[3] = density;
  r->weights[4] = freshness;
}
// Names and weights are parallel lists, and the count is what write_vix_request loops over, so all
// three must grow together.
int add_field_weight_vix_client_request(vix_client_request* r, const char* name, int32_t weight) {
  if (!name_ok(name)) return 0;
  r->field_names.emplace_back(name);
  r->field_weights.push_back(weight);
  ++r->field_weight_count;
  return 1;
}
// Null means no change and still returns 1, while an empty key clears the stored one.
int set_session_key_vix_client_request(vix_client_request* r, const char* key) {
  if (key == nullptr) return 1;
  if (*key != '\0' && !quoted_ok(key)) return 0;
  r->session_key = key;
  return 1;
}
// Stores the coordinate only. It is sent once set_max_dist has also been called, as that sets the
// flag guarding the whole location part; the same holds for y and z.
void set_loc_x_vix_client_request(vix_client_request* r, float x) {
  r->loc_x_flag = 1;
  r->loc_x = x;
}
void set_loc_y_vix_client_request(vix_client_request* r, float y) {
  r->loc_y_flag = 1;
  r->loc_y = y;
}
void set_loc_z_vix_client_request(vix_client_request* r, float z) {
  r->loc_z_flag = 1.0f;
  r->loc_z = z;
}
void set_max_dist_vix_client_request(vix_client_request* r, float distance) {
  r->location_flag = 1;
  r->max_dist = distance;
}
// Passing MV_NONE for a setting keeps it out of the request, as after init.
void set_ccd_vix_client_request(vix_client_request* r, int32_t disp, int32_t line_width,
                                int32_t max_lines, int32_t max_lines_per_word) {
  r->ccd[0] = disp;
  r->ccd[1] = line_width;
  r->ccd[2] = max_lines;
  r->ccd[3] = max_lines_per_word;
}
int set_dump_fields_vix_client_request(vix_client_request* r, const char* field, const char* term) {
  if (!quoted_ok(field) || !quoted_ok(term)) return 0;
  r->dump_field = field;
  r->dump_term = term;
  r->dump_field_flag = 1;
  return 1;
}
int set_dump_vix_client_request(vix_client_request* r, const char* first, const char* second,
                                const char* file) {
  // Under the current syntax the call reports success but stores nothing, so the arguments are not
  // even checked.
  if (r->current_syntax) return 1;
  if (!quoted_ok(first) || !quoted_ok(second) || !quoted_ok(file)) return 0;
  // The two parts are joined as "first:second" inside one quoted DUMP value, which
  // write_vix_request sends only with a BSEARCH request.
  r->dump = std::string(first) + ":" + second;
  r->dump_file = file;
  r->dump_flag = 1;
  return 1;
}

int add_type_block_vix_client_request(vix_client_request* r, const std::vector<std::string>& types,
                                      const char* query,
                                      const std::vector<vix_client_bterm>& bterms, int32_t weight) {
  return add_block(r, types, query, bterms, weight, false);
}

int add_squery_block_vix_client_request(vix_client_request* r,
                                        const std::vector<std::string>& types, const char* query,
                                        const std::vector<vix_client_bterm>& bterms,
                                        int32_t weight) {
  return add_block(r, types, query, bterms, weight, true);
}

int set_bsearch_query_vix_client_request(vix_client_request* r, const char* query) {
  // The syntax picks both the check and the delimiters: braces take a value with balanced braces,
  // quotes take one without any quote. Null and empty queries fail either way.
  if (r->current_syntax ? !brace_value_ok(query) : !quoted_ok(query)) return 0;
  r->query = r->current_syntax ? std::string("QUERY={") + query + "} "
                               : std::string("QUERY=\"") + query + "\" ";
  // The query above replaced any collected blocks, since a BSEARCH request carries a single query.
  r->kind = 1;
  return 1;
}

int set_bsearch_terms_vix_client_request(vix_client_request* r,
                                         const std::vector<vix_client_bterm>& excluded,
                                         const std::vector<vix_client_bterm>& required) {
  if (!bterms_ok(excluded) || !bterms_ok(required)) return 0;
  // The new text replaces the earlier one, so two empty lists clear it. The blank before BTERM is
  // needed only when an NBTERM part precedes it.
  std::string t;
  if (!excluded.empty()) t = "NBTERM=" + join_bterms(excluded, true);
  if (!required.empty())
    t += (excluded.empty() ? "BTERM=" : " BTERM=") + join_bterms(required, true);
  r->bsearch_terms = t;
  return 1;
}

int add_nbterm_vix_client_request(vix_client_request* r,
                                  const std::vector<vix_client_bterm>& terms) {
  if (!bterms_ok(terms)) return 0;
  // Whether terms get quotes is settled here, per call, by the record's syntax at this moment.
  const std::string joined = join_bterms(terms, r->current_syntax != 0);
  // When no term could be built, nothing is added and the call still succeeds; otherwise a stray
  // comma would end up in the list.
  if (joined.empty()) return 1;
  if (!r->nbterm.empty()) r->nbterm += ',';
  r->nbterm += joined;
  return 1;
}

int add_normbool_group_vix_client_request(vix_client_request* r,
                                          const std::vector<vix_client_bterm>& terms) {
  if (!bterms_ok(terms)) return 0;
  const std::string joined = join_bterms(terms, false);
  if (joined.empty()) return 1;
  // The first group writes the keyword and later ones a bar. Groups {a,b} and {c} give the form
  // NORMBOOL=a,b|c, with commas inside a group and bars between groups.
  r->normbool += r->normbool.empty() ? "NORMBOOL=" : "|";
  r->normbool += joined;
  // write_vix_request tests this length, not the text, to decide whether NORMBOOL is sent, so it
  // must follow every change of the text.
  r->normbool_length = static_cast<uint32_t>(r->normbool.size());
  return 1;
}

int set_blnconstr_vix_client_request(vix_client_request* r, const char* constraints) {
  if (constraints == nullptr || *constraints == '\0' || has_control(constraints)) return 0;
  std::string escaped;
  const size_t n = std::strlen(constraints);
  // A final backslash would escape the closing brace added below and leave the field open.
  if (constraints[n - 1] == '\\') return 0;
  for (size_t i = 0; i < n; ++i) {
    // A closing brace inside the value would end the field, so it gets a backslash unless one
    // already stands before it: a}b becomes a\}b, and a\}b stays as it is.
    if (constraints[i] == '}' && (i == 0 || constraints[i - 1] != '\\')) escaped += '\\';
    escaped += constraints[i];
  }
  r->blnconstr = "BLNCONSTR={" + escaped + "}";
  return 1;
}

int set_concept_return_vix_client_request(vix_client_request* r, const char* concept_name,
                                          uint32_t count) {
  if (!quoted_ok(concept_name)) return 0;
  // Ends in a blank after the count because write_vix_request appends this text as it stands,
  // directly before the next field.
  r->concept_return = std::string("CONCEPT_RETURN=\"") + concept_name + "\" NB_CONCEPT_RETURN=";
  append_format_vix(&r->concept_return, "%" PRIu32 " ", count);
  return 1;
}

int set_boolean_return_vix_client_request(vix_client_request* r, uint32_t maxbln,
                                          const std::vector<std::string>& fields,
                                          const std::vector<uint32_t>* sorts,
                                          const std::vector<float>* balances) {
  for (const std::string& f : fields)
    if (!name_ok(f.c_str())) return 0;
  // Sorts and balances are matched to fields by position, so each list given must be at least as
  // long as fields; extra entries are ignored. Balances without sorts are refused.
  if ((sorts != nullptr && sorts->size() < fields.size()) ||
      (balances != nullptr && (sorts == nullptr || balances->size() < fields.size())))
    return 0;
  std::string t = "BLNRTN=";
  // Without sorts each name gets a closing dash and a sort of 0. Fields a and b then give
  // BLNRTN="xybt-a-","xybt-b-" BLNSORT=0,0.
  for (size_t i = 0; i < fields.size(); ++i)
    t += (i > 0 ? ",\"xybt-" : "\"xybt-") + fields[i] + (sorts == nullptr ? "-\"" : "\"");
  t += " BLNSORT=";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) t += ',';
    append_format_vix(&t, "%" PRIu32, sorts == nullptr ? 0u : (*sorts)[i]);
  }
  if (balances != nullptr) {
    t += " BLNFBAL=";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) t += ',';
      append_format_vix(&t, "%f", static_cast<double>((*balances)[i]));
    }
  }
  t += ' ';
  // A count of 0 switches the whole part off: write_vix_request sends the stored text only when
  // maxbln is not 0.
  r->maxbln = maxbln;
  r->boolean_return = t;
  return 1;
}

// Builds the request as one line, replacing text. Values were checked by the setters and are
// written here without further checks, so fields filled directly must keep the same rules. Each
// part ends with its own blank. Free texts are joined with +=, because append_format_vix takes at
// most 127 bytes per call.
int write_vix_request(std::string* text, const vix_client_request* r) {
  std::string& t = *text;
  t.clear();
  if (r->kind == 2) {
    t = "ISEARCH TERMS=\"" + r->isearch_terms + "\" ENDRQ\n";
    return 1;
  }
  const bool bsearch = r->kind == 1;
  t = bsearch ? "BSEARCH " : "FSEARCH ";
  if (!r->index_prefix.empty()) t += "INDEX_PREFIX=\"" + r->index_prefix + "\" ";
  t += r->concept_return;
  if (!r->session_key.empty()) t += "SESSION_KEY=\"" + r->session_key + "\" ";
  // Without a maximum distance, no coordinate is sent, even if some were set.
  if (r->location_flag) {
    if (r->loc_x_flag) append_format_vix(&t, "LOC_X=%f ", static_cast<double>(r->loc_x));
    if (r->loc_y_flag) append_format_vix(&t, "LOC_Y=%f ", static_cast<double>(r->loc_y));
    if (r->loc_z_flag != 0.0f) append_format_vix(&t, "LOC_Z=%f ", static_cast<double>(r->loc_z));
    append_format_vix(&t, "MAX_DIST_FROM_LOC=%f ", static_cast<double>(r->max_dist));
  }
  const int32_t* w = r->weights;
  // The cosine weight alone does not bring REL into the request: weights 1,0,0,0 or 5,0,0,0 send
  // none, while 1,0,2,0,0 sends all five. Even with five 11-character numbers the text is 108
  // bytes, within the limit of append_format_vix.
  if (w[1] != 0 || w[2] != 0 || w[3] != 0 || w[4] != 0)
    append_format_vix(&t, "REL=COSINE:%d,PROXIMITY:%d,POSITION:%d,DENSITY:%d,FRESHNESS:%d ", w[0],
                      w[1], w[2], w[3], w[4]);
  if (r->field_weight_count > 0) {
    t += "FIELD_WEIGHTS=\"";
    for (uint32_t i = 0; i < r->field_weight_count; ++i) {
      t += r->field_names[i];
      // A blank follows each pair except the last, which gets the closing quote, as in "a:3 b:1".
      append_format_vix(&t, i + 1 < r->field_weight_count ? ":%d " : ":%d\" ", r->field_weights[i]);
    }
  }
  static const char* const kCcd[4] = {"CCD_DISP", "CCD_LINE_WIDTH", "CCD_MAX_LINES",
                                      "CCD_MAX_LINES_PER_WORD"};
  for (int i = 0; i < 4; ++i)
    if (r->ccd[i] != static_cast<int32_t>(MV_NONE))
      append_format_vix(&t, "%s=%d ", kCcd[i], r->ccd[i]);
  // The unsigned range goes out as signed decimals, so a value above 2147483647 appears negative;
  // 4294967295 is sent as -1.
  append_format_vix(&t, "FROM=%d TO=%d ", static_cast<int32_t>(r->from),
                    static_cast<int32_t>(r->to));
  if (bsearch && r->dump_flag) t += "DUMP=\"" + r->dump + "\" DUMPFILE=\"" + r->dump_file + "\" ";
  append_format_vix(&t, "FROMDATE=%d TODATE=%d SORT=%d ", static_cast<int32_t>(r->from_date),
                    static_cast<int32_t>(r->to_date), static_cast<int32_t>(r->sort));
  if (!r->stfd.empty()) t += "STFD=" + r->stfd + " ";
  if (r->normbool_length != 0) t += r->normbool + " ";
  if (!r->blnconstr.empty()) t += r->blnconstr + " ";
  append_format_vix(&t, "BLNDISP=%d ", r->blndisp);
  if (r->maxbln != 0) {
    t += r->boolean_return;
    append_format_vix(&t, "MAXBLN=%d ", static_cast<int32_t>(r->maxbln));
  }
  if (!r->nbterm.empty()) t += "NBTERM=" + r->nbterm + " ";
  if (bsearch && !r->bsearch_terms.empty()) t += r->bsearch_terms + " ";
  t += r->query;
  if (bsearch) {
    // Only the values 1, 2 and 3 write a keyword; any other value, including 0, sends none.
    if (r->time_sampling == 2) t += "TIMESAMPLING ";
    if (r->time_sampling == 1) t += "TIMESAMPLINGBYDAY ";
    if (r->time_sampling == 3) t += "TIMESAMPLINGBYYEAR ";
    if (r->dump_field_flag)
      t += "DUMP_FIELD=\"" + r->dump_field + "\" DUMP_TERM=\"" + r->dump_term + "\" ";
  }
  t += "ENDRQ\n";
  return 1;
}

// ---- answers ----

vix_client_answer* new_vix_client_answer() { return new (std::nothrow) vix_client_answer{}; }
void free_vix_client_answer(vix_client_answer* answer) { delete answer; }
// Needed before a record is used for another answer, because parse_vix_client_answer appends to
// the lists and counts it finds.
void reset_vix_client_answer(vix_client_answer* a) {
  a->nb_doc = 0;
  a->nb_doc_var = 0;
  a->doc_count = 0;
  a->docs.clear();
  a->text[0].clear();
  a->text[1].clear();
  a->alert_count = 0;
  a->alert_names.clear();
  a->alert_bodies.clear();
}

// One tenth of the documents beyond the first 1000, rounded down: 1500 gives 50, while 1009 still
// gives 0. The early test also keeps the unsigned subtraction from wrapping for small counts.
uint32_t excess_vix_client_answer(const vix_client_answer* a) {
  return a->nb_doc <= 1000 ? 0 : (a->nb_doc - 1000) / 10;
}

// The first alert of that name wins when there are several. On a miss, body keeps its old content,
// so callers must look at the return value.
int get_alert_vix_client_answer(const vix_client_answer* a, const char* name, std::string* body) {
  for (uint32_t i = 0; i < a->alert_count; ++i)
    if (a->alert_names[i] == name) {
      *body = a->alert_bodies[i];
      return 1;
    }
  return 0;
}

int get_key_answer_doc(const vix_client_answer* a, uint32_t i, const char* key,
                       std::string* value) {
  if (i >= a->doc_count) return 0;
  const std::string& block = a->docs[i];
  // With the equals sign in the compared text, the key must match in full: "url" finds "url=x" but
  // not "urls=x". The first matching line is used, and its value may be empty.
  const std::string k = std::string(key) + "=";
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    if (end == std::string::npos) end = block.size();
    if (block.compare(at, k.size(), k) == 0) {
      *value = block.substr(at + k.size(), end - at - k.size());
      return 1;
    }
    at = end + 1;
  }
  return 0;
}

uint32_t split_answer_doc(const vix_client_answer* a, uint32_t i, std::vector<std::string>* list) {
  list->clear();
  if (i >= a->doc_count) return 0;
  const std::string& block = a->docs[i];
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    if (end == std::string::npos) end = block.size();
    const size_t eq = block.find('=', at);
    // The first equals sign splits the line, so "url=a?b=c" gives "url" and "a?b=c". The search
    // may run into a later line or find nothing; both give a position not below end, and the line
    // is skipped.
    if (eq < end) {
      list->push_back(block.substr(at, eq - at));
      list->push_back(block.substr(eq + 1, end - eq - 1));
    }
    at = end + 1;
  }
  // Counts strings, not pairs: names stand at even places with their values right after them, so
  // three keyed lines return 6.
  return static_cast<uint32_t>(list->size());
}

// Appends to both lists without clearing them; entry k of the added values belongs to entry k of
// the added counts. The return value tells how many this call added.
uint32_t get_boolean_alert_values(std::vector<std::string>* values, std::vector<uint32_t>* counts,
                                  const char* field, const vix_client_answer* a) {
  std::string body;
  if (!get_alert_vix_client_answer(a, "BOOLEAN", &body)) return 0;
  uint32_t n = 0;
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(at, end - at);
    at = end + 1;
    const size_t comma = line.find(',');
    // Lines have the form count,field:value. Without a comma the search is skipped, since npos + 1
    // would wrap to 0 and look from the start of the line.
    const size_t colon = comma == std::string::npos ? comma : line.find(':', comma + 1);
    if (colon == std::string::npos) continue;
    if (line.compare(comma + 1, colon - comma - 1, field) != 0 ||
        colon - comma - 1 != std::strlen(field))
      continue;
    // All after the first colon behind the comma is the value, so "12,f:a:b" gives the value "a:b"
    // and the count 12 for field f.
    values->push_back(line.substr(colon + 1));
    // strtoul stops at the comma, so the whole line can be passed; a line with no leading number
    // counts as 0.
    counts->push_back(static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10)));
    ++n;
  }
  return n;
}

// Makes one pass over the lines, with two states: inside an alert or outside it. Outside, keyed
// header lines fill the counts and the rest collects in block, the text of the current document.
// Call reset_vix_client_answer first when the record has been used.
void parse_vix_client_answer(vix_client_answer* a, const std::string& text) {
  std::string block, alert_name, alert_body;
  bool in_alert = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // Inside an alert each line belongs to its body, even an empty one or "OK", until END_ALERT.
    // An alert cut off before that mark is not stored.
    if (in_alert) {
      if (line == "END_ALERT") {
        a->alert_names.push_back(alert_name);
        a->alert_bodies.push_back(alert_body);
        ++a->alert_count;
        in_alert = false;
      } else {
        alert_body += line + "\n";
      }
      continue;
    }
    if (line == "OK") break;
    if (line.empty()) continue;
    if (line.compare(0, 7, "NB_DOC=") == 0) {
      a->nb_doc = static_cast<uint32_t>(std::strtoul(line.c_str() + 7, nullptr, 10));
    } else if (line.compare(0, 11, "NB_DOC_VAR=") == 0) {
      a->nb_doc_var = std::strtof(line.c_str() + 11, nullptr);
    } else if (line.compare(0, 6, "ALERT=") == 0) {
      alert_name = line.substr(6);
      alert_body.clear();
      in_alert = true;
    } else {
      // Documents have no end mark, so a "url=" line closes the block collected so far. An empty
      // block means this is the first document, and nothing is stored yet.
      if (line.compare(0, 4, "url=") == 0 && !block.empty()) {
        a->docs.push_back(block);
        ++a->doc_count;
        block.clear();
      }
      block += line + "\n";
    }
  }
  // The last document has no following "url=" line to close it, so it is stored here, whether the
  // loop ended at "OK" or at the end of the text.
  if (!block.empty()) {
    a->docs.push_back(block);
    ++a->doc_count;
  }
}
