// Call-site state, the shared set-up, and the text parse and term counting
// of the scoring functions. See score_state.h.
#include <cmath>
#include <cstring>
#include <map>
#include <new>

#include "binding.h"
#include "key_table.h"
#include "lx_engine_guard.h"
#include "parser_options.h"
#include "score_state.h"
#include "termsift_statements.h"
#include "termsift_store.h"
#include "text_util.h"

namespace qelmod {

namespace {

using length_fn = uint32_t (*)(void*, int32_t, int32_t, const char*, uint32_t);
using needed_fn = uint32_t (*)(void*, int32_t, int32_t);
using id_fn = int32_t (*)(void*, const char*, uint32_t);
using create_fn = uint32_t (*)(void*, int32_t, int32_t, void**);
using convert_fn = uint32_t (*)(void*, const char*, uint32_t, char*, uint32_t, uint32_t*, uint64_t);
using release_fn = uint32_t (*)(void*);

using find_fn = uint32_t (*)(void*, uint32_t, const char*, uint32_t, void***, uint32_t*);
using make_fn = uint32_t (*)(void*, uint32_t, const char*, uint32_t, uint32_t*);
using store_fn = uint32_t (*)(void*, uint32_t, void*);

// Counts the call sites that have entered the engine set-up, successfully or not. set_up_engine
// raises it and scoring_release lowers it for the states with engine_ready set. At zero the engine
// is terminated, so each raise needs exactly one matching release.
int g_engine_users = 0;            // call sites of the step that use the engine globals
// Stays all zero when the first set-up fails. Later call sites take their parse functions from
// this copy, and two null parse pointers in it tell them that there is no engine to share.
parser_table g_engine_slots = {};  // the slots the step's engine set-up filled

// The zero fill is part of the contract: scoring_release tests pointers and flags to see what was
// set up, so a state abandoned half-way must read as null and false in the rest. No constructors
// or destructors run for the block, which is why the containers hang off it as pointers made with
// new. Returns null when the pool has no memory.
lxscore_call_state* make_state() {
  auto* s = static_cast<lxscore_call_state*>(host_pool_alloc(sizeof(lxscore_call_state), 0x3006));
  if (!s) return nullptr;
  memset(static_cast<void*>(s), 0, sizeof *s);
  return s;
}

// Values come in fixed widths, filled up at the end with blanks or NULs. Only the right end is
// cut, so leading blanks stay part of the value.
std::string trimmed(const char* t, size_t n) {
  return std::string(qel::trim_right_blanks_nuls(std::string_view(t, n)));
}

// A term's hash key: its text and, when the key data set has roles, its role.
std::string term_key(const std::string& term, const std::string& role, bool with_role) {
  // The separator byte keeps text and role apart: without it "ab" with role "c" and "a" with role
  // "bc" would share one key. An empty role still gets the separator, so building and searching
  // the table must agree on with_role. lxscore_lookup_terms also cuts a key at this byte to get
  // the bare text back.
  if (!with_role) return term;
  std::string k = term;
  k.push_back('\x01');
  k += role;
  return k;
}

// The list is one text buffer plus pairs of offset and length. With exact set, an entry must equal
// the text in length and bytes. Otherwise it need only be a prefix: an entry of 5 bytes matches an
// 8-byte label that starts with those 5. The comparison is by bytes, so case counts. A list
// without text or pairs matches nothing.
bool option_match(const option_list& l, const char* text, int32_t length, bool exact) {
  if (!l.text || !l.pairs) return false;
  for (uint32_t i = 0; i < l.count; ++i) {
    int32_t off = l.pairs[2 * i], len = l.pairs[2 * i + 1];
    // An entry that reaches past the buffer is passed over, not treated as an error. Both numbers
    // are known to be non-negative here, and the sum is formed unsigned, where two such 32-bit
    // values cannot wrap round.
    if (off < 0 || len < 0 || static_cast<uint32_t>(off) + static_cast<uint32_t>(len) > l.size)
      continue;
    if (exact ? len == length && memcmp(l.text + off, text, static_cast<size_t>(len)) == 0
              : len <= length && memcmp(l.text + off, text, static_cast<size_t>(len)) == 0)
      return true;
  }
  return false;
}

// Pairs with start_time: without the debug option that one returns 0 and this one adds nothing, so
// normal runs read no clock. The start value means something only while debug is 'Y'.
void add_time(lxscore_call_state* s, double* timer, double since) {
  if (s->options.debug == 'Y') *timer += scoring_now() - since;
}
double start_time(const lxscore_call_state* s) {
  return s->options.debug == 'Y' ? scoring_now() : 0;
}

// What the key data set says about the tagging it was made with: among its
// words (attribute Alpha, noun groups aside), how many have a role (a part
// of speech) and how many have none.
struct key_roles {
  // Both counts stay 0 when the key data set lacks the attribute or the role variable.
  // check_tagging then has no evidence and lets the data set pass.
  int64_t alpha_with_role = 0, alpha_without_role = 0;
  std::string example_role;
};

// Reads every row of the key data set into the state's term table.
uint32_t read_key_rows(lxscore_call_state* s, int32_t var_attr, uint32_t attr_width,
                       key_roles& roles) {
  qel::ds_handle* ds = s->key_ds;
  // The variables must have been looked up and finished before this point, as first_use does. From
  // here on the rows are read once, front to back, and later lookups use only the tables in
  // memory.
  uint32_t rc = host_prepare_read(ds);
  if (rc != 0) {
    host_report_code(rc);
    return kStatusFailure;
  }
  std::vector<char> term(static_cast<size_t>(s->term_width) + 1),
      role(static_cast<size_t>(s->role_width) + 1);
  for (;;) {
    uint32_t r = host_read_next(ds);
    // The end of the data can arrive under two codes, one of them recognised only after masking.
    // Both are a normal end; a remaining code other than 0 or the success note fails the set-up.
    if ((r & qel::kEndMask) == qel::kRcEndOfData || r == qel::kRcNoMoreRows) break;
    if (r != 0 && r != qel::kRcSuccessNote) {
      host_report_code(r);
      return kStatusFailure;
    }
    // These defaults stand when the data set has no such variable: without a parent a term counts
    // under its own number, and without a keep variable each term is kept.
    double key = 0, parent = qel::missing_value();
    char keep = 'Y';
    if (host_char_value(ds, s->var_term, static_cast<uint32_t>(s->term_width), term.data()) != 0 ||
        host_num_value(ds, s->var_key, &key) != 0)
      return kStatusFailure;
    std::string role_text;
    if (s->var_role) {
      if (host_char_value(ds, s->var_role, static_cast<uint32_t>(s->role_width), role.data()) != 0)
        return kStatusFailure;
      role_text = trimmed(role.data(), static_cast<size_t>(s->role_width));
    }
    // The attribute is read only to judge the tagging, so it is skipped when there are no roles to
    // judge. It takes no part in the key or in the counting.
    if (var_attr > 0 && s->var_role) {
      std::string attr(attr_width, ' ');
      if (host_char_value(ds, var_attr, attr_width, attr.data()) != 0) return kStatusFailure;
      // Noun groups have their role without tagging too.
      if (trimmed(attr.data(), attr.size()) == "Alpha" && role_text != "NOUN_GROUP") {
        if (role_text.empty()) {
          ++roles.alpha_without_role;
        } else {
          ++roles.alpha_with_role;
          if (roles.example_role.empty()) roles.example_role = role_text;
        }
      }
    }
    if (s->var_parent && host_num_value(ds, s->var_parent, &parent) != 0) return kStatusFailure;
    if (s->var_keep && host_char_value(ds, s->var_keep, 1, &keep) != 0) return kStatusFailure;
    // A parent takes the place of the term's own number, so all forms of one parent add up in one
    // count: key 12 with parent 5 counts under 5, key 12 with a missing parent under 12. A keep
    // value other than a capital 'Y' leaves the row in the table but marks it as not counted.
    key_row row{std::isnan(parent) ? key : parent, keep == 'Y'};
    if (std::isnan(row.number)) continue;  // no term number to count under
    // The bare texts are collected only when there are roles. They let the lookup tell a word that
    // is unknown from one that is known under another role.
    if (s->texts) s->texts->insert(trimmed(term.data(), static_cast<size_t>(s->term_width)));
    // The first row of a text (and role) is the one a keyed read would find.
    s->keys->emplace(term_key(trimmed(term.data(), static_cast<size_t>(s->term_width)), role_text,
                              s->role_width > 0),
                     row);
  }
  return 0;
}

// The parser options' language must be one of the text front's.
uint32_t check_language(lxscore_call_state* s) {
  engine_option_record& rec = s->engine;
  // Another engine kind is no error: it is replaced, a message says so, and the set-up goes on.
  if (rec.engine_kind != 3) {
    rec.engine_kind = 3;
    host_message(qel::msg::plugin_not_used);
  }
  // The language is lowered in place, so the resource names and parse calls that follow see the
  // lower-case form too.
  host_lowercase(rec.language, rec.language_length);
  bool known = false;
  for (const char* l : kTextfrontLanguages) {
    size_t n = strlen(l);
    // Only the length of the known name is compared, so blanks that fill up the option value do
    // not prevent a match.
    if (rec.language_length >= n && memcmp(rec.language, l, n) == 0) {
      known = true;
      break;
    }
  }
  if (!known) {
    host_message(qel::msg::language_not_supported, static_cast<int>(rec.language_length),
                 rec.language);
    host_message(qel::msg::parser_options_language);
    return kStatusFailure;
  }
  return 0;
}

// The entity rule files: the options' list split at ';', else the default.
uint32_t name_entity_rules(lxscore_call_state* s) {
  engine_option_record& rec = s->engine;
  parser_table& t = s->table;
  std::string list =
      s->options.liti_list
          ? trimmed(s->options.liti_list, static_cast<size_t>(s->options.liti_list_length))
          : std::string();
  uint32_t nrc = 0;
  if (list.empty()) {
    // The code from finding the default file is reported but not returned, so the result of this
    // step does not depend on it.
    t.liti_path = textfront_resource_name(&rec, nullptr, kResLiti, "MV_LITI", &nrc);
    host_report_code(nrc);
  } else {
    // The tail pointer appends each node at the end, which keeps the rule files in the order of
    // the option. Nodes linked before a memory failure stay in the table and are freed by
    // scoring_release.
    liti_list_node** tail = &t.liti_list;
    size_t b = 0;
    while (b <= list.size()) {
      size_t e = list.find(';', b);
      if (e == std::string::npos) e = list.size();
      // For "a;b;" the items are "a" and "b": the third turn starts at offset 4, which is the
      // length of the list, and stops here. The test on b lets the loop treat only a trailing
      // separator this way.
      if (e == list.size() && b == e && b != 0) break;  // a final ';' adds no item
      auto* node = static_cast<liti_list_node*>(host_pool_alloc(sizeof(liti_list_node), 0x2006));
      char* path = static_cast<char*>(host_pool_alloc(e - b + 1, 0x2006));
      if (!node || !path) {
        host_pool_free(node, sizeof(liti_list_node));
        host_pool_free(path, e - b + 1);
        return kStatusNoMemory;
      }
      memset(node, 0, sizeof *node);
      // The block is e - b + 1 bytes, the text and its NUL. scoring_release works out the size to
      // free as strlen + 1, so the two must stay equal.
      memcpy(path, list.data() + b, e - b);
      path[e - b] = 0;
      node->path = path;
      *tail = node;
      tail = &node->next;
      b = e + 1;
    }
  }
  return 0;
}

// The engine's set-up.
uint32_t set_up_engine(lxscore_call_state* s) {
  engine_option_record& rec = s->engine;
  parser_table& t = s->table;
  // A failed engine or entity set-up is a failure of the call (and of the
  // step's later calls), not a success without counts.
  // The engine objects are module globals: the first call site of the step
  // loads them, later call sites share them, and the last one to end frees
  // them (also after a set-up that failed part-way).
  s->engine_ready = true;
  // The count goes up before the set-up is tried and engine_ready is already set, so a failure is
  // still balanced by the release of this call site.
  if (g_engine_users++ == 0) {
    // The options' multi-word term text goes to the set-up only.
    std::string multiterm =
        s->options.multiterm
            ? trimmed(s->options.multiterm,
                      static_cast<size_t>(std::max(s->options.multiterm_length, 0)))
            : std::string();
    // This points into a local string that ends with this block. It must be back to null before
    // the table is copied or kept, otherwise later users would hold a dangling pointer.
    t.multiterm_path = multiterm.empty() ? nullptr : multiterm.c_str();
    uint32_t erc = textfront_engine_setup(&t, &rec);
    t.multiterm_path = nullptr;
    if (erc != 0) return kStatusFailure;
    // Copied only after success, so a failed set-up leaves the shared slots empty. The copy also
    // holds the path pointers of this call site, which other call sites must not take over.
    g_engine_slots = t;
  } else {
    // The shared table is taken whole and then this call site's own paths, rule list and records
    // are put back. Without that, the paths named for this state would be lost, and
    // scoring_release would free those of the first call site a second time. A new per-call-site
    // field in parser_table has to be added here as well.
    parser_table own = t;
    t = g_engine_slots;
    for (auto field : {&parser_table::sentence_tokenizer_path, &parser_table::tagger_path,
                       &parser_table::multiterm_path, &parser_table::dictionary_path,
                       &parser_table::concept_path, &parser_table::liti_path,
                       &parser_table::index_tokenizer_path, &parser_table::index_config_path,
                       &parser_table::case_mapping_path})
      t.*field = own.*field;
    t.liti_list = own.liti_list;
    t.option_record = own.option_record;
    t.run_record = own.run_record;
    if (!t.parse_plain && !t.parse_tagged) return kStatusFailure;  // the first set-up failed
  }
  // Unlike the engine, the entity part is set up for each call site in its own table. liti_ready
  // is set only on success, and scoring_release calls entity_free only when it is set.
  if (rec.flags & (kOptNounGroups | kOptEntities)) {
    if (textfront_liti_setup(&t) != 0) return kStatusFailure;
    s->liti_ready = true;
  }
  return 0;
}

// Terms are looked up by text and role: parser options that tag otherwise
// than the run that made the key data set would find none of its words.
uint32_t check_tagging(lxscore_call_state* s, const key_roles& roles) {
  engine_option_record& rec = s->engine;
  qel::ds_handle* ds = s->key_ds;
  const bool tagging = (rec.flags & kOptTagging) != 0;
  // One word with a role is enough to call the data set tagged: 900 words with and 3 without is
  // tagged, 0 with and 3 without is untagged. With no words at all neither holds, and no conflict
  // is reported.
  const bool tagged = roles.alpha_with_role > 0;
  const bool untagged = roles.alpha_without_role > 0 && roles.alpha_with_role == 0;
  if ((tagging && untagged) || (!tagging && tagged)) {
    const std::string key_name = data_set_name(ds),
                      options_name = data_set_name(s->options.data_set);
    if (tagged)
      host_log_line(
          "ERROR: The parser options %s have TAGGING=NO, but the terms of %s were counted "
          "with TAGGING=YES (their words have roles such as %s). Score with the parser "
          "options that the decomposition was made with.",
          options_name.c_str(), key_name.c_str(), roles.example_role.c_str());
    else
      host_log_line(
          "ERROR: The parser options %s have TAGGING=YES, but the terms of %s were counted "
          "with TAGGING=NO (their words have no roles). Score with the parser options that "
          "the decomposition was made with.",
          options_name.c_str(), key_name.c_str());
    return kStatusFailure;
  }
  return 0;
}

// The parser and key set-up of the first call.
uint32_t first_use(lxscore_call_state* s) {
  engine_option_record& rec = s->engine;
  // The tree is made from the extension that scoring_setup_common loaded, so that function must
  // have succeeded first. It is handed to the removal of duplicate terms in each call.
  s->scratch = tree_create(s->hqbplus, 18, 0, 0, 1);
  if (!s->scratch) return kStatusNoMemory;
  qel::ds_handle* ds = s->key_ds;
  // The key table's variables, by name, through the one reader of it.
  static const char* const attr_names[] = {"attr", "attribute", nullptr};
  // The results are read back by position below, so the order of the entries and the indexes must
  // change together. Term and key are required; the others may be missing, and the reading code
  // takes a number of 0 as no such variable.
  key_table_column columns[] = {{"term", true, 2, 0, 0},  {"key", true, 1, 0, 0},
                                {"role", false, 2, 0, 0}, {"parent", false, 1, 0, 0},
                                {"keep", false, 2, 0, 0}, {"attr", false, 2, 0, 0, attr_names}};
  std::string missing;
  if (!key_table_find(ds, columns, 6, &missing)) {
    status_to_systermsift(missing.data(), static_cast<uint32_t>(missing.size()), 0);
    return kStatusFailure;
  }
  s->var_term = columns[0].number;
  s->var_key = columns[1].number;
  s->var_role = columns[2].number;
  s->var_parent = columns[3].number;
  s->var_keep = columns[4].number;
  // The language is checked before file names are formed from the option record. The names must in
  // turn be in the table before set_up_engine, which passes the table to the engine and keeps this
  // call site's names when it shares.
  if (uint32_t rc = check_language(s)) return rc;
  textfront_parser_resource_names(&rec, nullptr, s->table);
  if (uint32_t rc = name_entity_rules(s)) return rc;
  textfront_index_resource_names(&rec, nullptr, s->table);
  uint32_t prc = textfront_path_prepend(&rec);
  if (prc != 0) return prc;
  s->table.option_record = &rec;
  if (uint32_t rc = set_up_engine(s)) return rc;
  // Both widths must be set before the rows are read: they size the read buffers, and role_width
  // decides whether keys carry a role at all.
  s->term_width = static_cast<int32_t>(columns[0].width);
  // Roles are compared only when the key data set has them.
  s->role_width = static_cast<int32_t>(columns[2].width);
  host_finish_variables(ds);
  s->keys = new (std::nothrow) std::unordered_map<std::string, key_row>();
  if (!s->keys) return kStatusNoMemory;
  if (s->role_width > 0) {
    s->texts = new (std::nothrow) std::unordered_set<std::string>();
    if (!s->texts) return kStatusNoMemory;
  }
  key_roles roles;
  uint32_t rc = read_key_rows(s, columns[5].number, columns[5].width, roles);
  if (rc != 0) return rc;
  // Without a single term every text would count nothing.
  if (s->keys->empty()) {
    host_log_line(
        "ERROR: The data set %s has no row with a term and a term number: no term of a text "
        "can be counted.",
        data_set_name(ds).c_str());
    return kStatusFailure;
  }
  // This has to come after the reading, which fills the role counts, and after the test for an
  // empty table, which gives the plainer message.
  return check_tagging(s, roles);
}

// A parse result: the error record's report, or the conversion back to the
// session encoding. 0 or a failure status.
uint32_t parse_result(lxscore_call_state* s, term_record* list) {
  // An empty list is a success: the text simply had no terms.
  if (!list) return 0;
  // A negative length in the first record marks an error record, whose role field then carries the
  // message instead of a role. It is not to be counted as a term.
  if (list->term_length < 0) {
    list->term_length = 0;
    if (!list->role) {
      host_log_line("Unknown error");
    } else {
      host_log_line("%*s", list->role_length, list->role);
      status_to_systermsift(list->role, static_cast<uint32_t>(std::max(list->role_length, 0)), 0);
    }
    return kStatusFailure;
  }
  return lxscore_terms_to_session(&s->engine, list);
}

}  // namespace

// Kind 1 gives a record with the count and the name, kind 2 one with the callbacks copied in. The
// name is kept as a pointer and must outlive the record; the callback array is copied and need
// not. Another kind gives null, and lack of memory also ends the step.
void* function_register_record(int32_t kind, uint32_t count, const char* name,
                               void* const* callbacks) {
  qel::pool* p = host_word<qel::pool*>(qel::kWordFunctionPool);
  if (kind == 1) {
    auto* r = static_cast<qel::function_registration*>(
        p->ops->alloc(p, sizeof(qel::function_registration), 0x2006));
    if (!r) {
      host_end_step(1016);
      return nullptr;
    }
    r->count = count;
    r->name = name;
    return r;
  }
  if (kind == 2) {
    // Eight leading bytes and eight for each callback pointer: 3 callbacks take 32 bytes.
    size_t size = 8 + 8 * static_cast<size_t>(count);
    auto* r = static_cast<qel::function_implementation*>(p->ops->alloc(p, size, 0x2006));
    if (!r) {
      host_end_step(1016);
      return nullptr;
    }
    memcpy(r->callbacks, callbacks, 8 * static_cast<size_t>(count));
    return r;
  }
  return nullptr;
}

double scoring_now() { return host_entry<qel::svc::time_seconds, double (*)()>()(); }

void scoring_timing_line(const char* label, double seconds) {
  // Rounds down to hundredths, so 1.239 is shown as 1.23.
  host_message(qel::msg::phase_seconds, label, std::floor(seconds * 100.0) / 100.0);
}

// Closes the timing: the exit time is measured here and added to the scoring total before the
// total is printed, so it must be called once, at the end. The projection timer serves both kinds
// of output. With projection set it is split, for example 5.0 seconds with 1.5 of initialization
// leave 3.5 for forming; otherwise it is printed as the output time.
void scoring_timing_lines(scoring_timers& t, double exit_start, bool projection) {
  t.exit = scoring_now() - exit_start;
  t.scoring += t.exit;
  scoring_timing_line("Cumulative Scoring", t.scoring);
  scoring_timing_line("     Cumulative Parsing", t.parsing);
  scoring_timing_line("          Parser Initialization", t.parser_initialization);
  scoring_timing_line("          Lookups", t.lookups);
  scoring_timing_line("          LinkedList Allocation", t.list_allocation);
  scoring_timing_line("          String Moves", t.string_moves);
  scoring_timing_line("          B-Tree", t.btree);
  scoring_timing_line("          Plugin Parsing", t.plugin_parsing);
  if (projection) {
    scoring_timing_line("     Projection Dataset", t.projection);
    scoring_timing_line("          Projection Initialization", t.projection_initialization);
    scoring_timing_line("          Forming Projections",
                        t.projection - t.projection_initialization);
  } else {
    scoring_timing_line("     Output Dataset", t.projection);
  }
  scoring_timing_line("     Exit", t.exit);
}

// Each record passes the ignore list, then the role and attribute filters, and only then the key
// lookup. The counts are added to what the map already holds, so the caller can run the entity
// list and the term list into one map. Terms that are filtered out or unknown are skipped without
// an error; the result is 0.
uint32_t lxscore_lookup_terms(term_record* list, lxscore_call_state* s,
                              std::map<double, double>& counts) {
  const engine_option_record& rec = s->engine;
  bool stem = rec.flags & kOptStemming;
  std::string term, role;
  bool other_role = false;  // a term of the text is known only under another role
  std::string other_term, other_tag;
  const size_t counted_before = counts.size();
  std::vector<char> buf(static_cast<size_t>(s->term_width));
  for (term_record* r = list; r; r = r->next) {
    // A form on the training run's IGNORE= list was not counted there
    // (noun groups are keyed without the list).
    if (s->ignored && !s->ignored->empty() && r->term && r->term_length > 0 &&
        !(r->role && r->role_length == 10 && memcmp(r->role, "NOUN_GROUP", 10) == 0)) {
      // The form is lowered in a copy, because the list holds lower-case forms and the record
      // itself is still needed unchanged.
      std::string form(r->term, static_cast<size_t>(r->term_length));
      host_lowercase(form.data(), static_cast<uint32_t>(form.size()));
      if (s->ignored->count(form)) continue;
    }
    char label_buf[16] = {};
    termsift_token_type_name(r->token_type, label_buf, nullptr);
    const char* label = label_buf + 8;
    // Tokens of type 8 bypass the role and attribute filters and go straight to the lookup.
    if (r->token_type != 8) {
      const char* rt = r->role ? r->role : "";
      int32_t rl = r->role && r->role_length > 0 ? r->role_length : 0;
      // In mode 'D' a match drops the term, and either list can do so alone. This is tested before
      // the keep lists, so with one list in each mode a drop wins over a keep.
      if (rec.pos.mode == 'D' && option_match(rec.pos, rt, rl, true)) continue;
      if (rec.attributes.mode == 'D' && option_match(rec.attributes, label, 8, false)) continue;
      // In mode 'K' a term needs a match in at least one keep list. With roles keeping nouns and
      // attributes keeping Alpha, a verb of type Alpha stays through its attribute.
      if (rec.pos.mode == 'K' || rec.attributes.mode == 'K') {
        bool keep = rec.pos.mode == 'K' && option_match(rec.pos, rt, rl, true);
        if (!keep && rec.attributes.mode == 'K') {
          keep = option_match(rec.attributes, label, 8, false);
          // Under stemming the term may be counted through its lemma, so a lemma of a kept type
          // saves a form whose own type is not on the list.
          if (!keep && stem && r->parent && r->parent_length > 0) {
            char lemma_label[16] = {};
            token_type_label(r->parent, r->parent_length, lemma_label);
            keep = option_match(rec.attributes, lemma_label + 8, 8, false);
          }
        }
        if (!keep) continue;
      }
    }
    double t0 = start_time(s);
    // The role part.
    role.clear();
    // The role must be cut and trimmed just as the key rows were, or the same word would give two
    // different keys. When tagging ran only to filter by role, the role is left out of the key
    // except for noun groups, which have one without tagging too.
    if (s->role_width > 0 && r->role && r->role_length > 0) {
      if (rec.flags & kOptPosFilterNoTagging) {
        if (r->role_length == 10 && memcmp(r->role, "NOUN_GROUP", 10) == 0) role = "NOUN_GROUP";
      } else {
        role.assign(r->role, static_cast<size_t>(std::min(r->role_length, s->role_width)));
      }
      role = trimmed(role.data(), role.size());
    }
    // The whole text is compared: a text longer than the TERM column is no
    // term of the table, whatever its first bytes are.
    auto key_of = [&](const char* text, int32_t length, std::string& key) {
      size_t n = qel::trim_right_blanks_nuls(
                     std::string_view(text, static_cast<size_t>(std::max(length, 0))))
                     .size();
      // The length is tested after trimming and before the copy into buf, which has exactly
      // term_width bytes. With a width of 8, a text of 10 bytes gives no key, while one of 8 bytes
      // and two blanks does.
      if (n > static_cast<size_t>(s->term_width)) return false;
      memcpy(buf.data(), text, n);
      // Only the searched text is lowered. The key rows are entered as they are stored, so a match
      // needs lower-case text there.
      host_lowercase(buf.data(), static_cast<uint32_t>(n));
      key = term_key(std::string(buf.data(), n), role, s->role_width > 0);
      return true;
    };
    // Under stemming the form is looked up first, then its lemma. TERMSIFT
    // gives a form the parent of its first occurrence and counts every later
    // one under that form, also where the context gives another lemma
    // ("leaves" under "leave", not "leaf", without tagging); the form's row
    // carries that parent, so the text is counted as training counted it.
    // A form that training never saw is found by its lemma.
    bool from_lemma = stem && r->parent && r->parent_length > 0;
    std::string k;
    // A form that is missing or too long is not the end: the search result starts as not found,
    // and the lemma still gets its turn under stemming.
    bool fits = r->term && key_of(r->term, r->term_length, k);
    add_time(s, &s->timers.string_moves, t0);
    t0 = start_time(s);
    auto it = fits ? s->keys->find(k) : s->keys->end();
    if (it == s->keys->end() && from_lemma && key_of(r->parent, r->parent_length, k))
      it = s->keys->find(k);
    add_time(s, &s->timers.lookups, t0);
    // Runs only until the first such word is found, since one example is enough for the warning.
    // It does not change what is counted.
    if (it == s->keys->end() && s->texts && !other_role) {
      // Known under another role only?
      for (const auto& [text, length] :
           {std::pair{r->parent, r->parent_length}, std::pair{r->term, r->term_length}}) {
        if (!text || length <= 0 || !key_of(text, length, k)) continue;
        // The key made by key_of carries the role, so it is cut at the separator: the text before
        // that byte is what the set of bare texts holds.
        const std::string bare = k.substr(0, k.find('\x01'));
        if (s->texts->count(bare)) {
          other_role = true;
          other_term = bare;
          other_tag = role;
          break;
        }
      }
    }
    // A row that is found but not kept ends the search as well. The lemma is tried only when the
    // form has no row, so a form excluded by its own row cannot come back through its lemma.
    if (it == s->keys->end() || !it->second.keep) continue;
    t0 = start_time(s);
    // A new entry starts at 0. Two forms with the same parent number land on the same entry, which
    // then holds 2.
    counts[it->second.number] += 1.0;
    add_time(s, &s->timers.btree, t0);
  }
  // A text whose words are terms of the key data set only under other roles
  // would score zero without a word said.
  if (other_role && counts.size() == counted_before && !s->other_role_reported) {
    // Set once for the state, so a call site gives this warning for one text at most.
    s->other_role_reported = true;
    const std::string key_name = data_set_name(s->key_ds);
    host_log_line(
        "WARNING: No term of text %d is counted: its word %s is a term of %s only with "
        "another role than \"%s\" (were the terms counted with other parser options?). "
        "Further such texts are not reported.",
        static_cast<int>(s->call_count), other_term.c_str(), key_name.c_str(), other_tag.c_str());
  }
  return 0;
}

uint32_t lxscore_terms_to_session(engine_option_record* rec, term_record* list) {
  return termsift_terms_to_session(rec, list);
}

namespace {

// The state of a call site under the module's key, created at first use.
lxscore_call_state* call_site_state(void* call_site, const char* key) {
  // Storage is found in two levels: the upper 16 bits of the index choose a page, the lower 16 the
  // entry. Index 65538 is page 1, entry 2. The end-of-step lookup below reads the table the same
  // way.
  void** table = nullptr;
  uint32_t index = 0;
  uint32_t rc = host_entry<qel::svc::find_call_site_storage, find_fn>()(call_site, 0, key, 14,
                                                                        &table, &index);
  lxscore_call_state* s = nullptr;
  if (rc == 0) {
    s = static_cast<lxscore_call_state*>(
        reinterpret_cast<void**>(table[index >> 16])[index & 0xFFFF]);
  } else if (rc == qel::kRcNoCallSiteStorage) {
    // Only the code for no storage leads to a new state. Another failure returns null, so callers
    // must be ready for a null state, as they must for lack of memory.
    if (host_entry<qel::svc::make_call_site_storage, make_fn>()(call_site, 1, key, 14, &index) != 0)
      return nullptr;
    s = make_state();
    if (!s) return nullptr;
    host_entry<qel::svc::store_call_site, store_fn>()(call_site, index, s);
  }
  return s;
}

}  // namespace

// This function and termrate_state differ only in the key, so the two functions keep separate
// states.
lxscore_call_state* lxscore_state(void* call_site) {
  return call_site_state(call_site, kLxscoreStateKey);
}

lxscore_call_state* termrate_state(void* call_site) {
  return call_site_state(call_site, kTermrateStateKey);
}

// Looks the state up without a call site, as is needed at the end of a step. It creates nothing:
// null means there is no state to release under this key.
lxscore_call_state* scoring_state_at_end(const char* key) {
  void** table = nullptr;
  uint32_t index = 0;
  if (host_entry<qel::svc::find_call_site_storage, find_fn>()(nullptr, 0, key, 14, &table,
                                                              &index) != 0)
    return nullptr;
  return static_cast<lxscore_call_state*>(
      reinterpret_cast<void**>(table[index >> 16])[index & 0xFFFF]);
}

// Call scoring_release first: this frees only the block itself, not what its pointers own. The
// stored pointer is cleared before the block goes, so a later lookup cannot return freed memory.
void scoring_state_release(lxscore_call_state* s, const char* key) {
  void** table = nullptr;
  uint32_t index = 0;
  if (host_entry<qel::svc::find_call_site_storage, find_fn>()(nullptr, 0, key, 14, &table,
                                                              &index) == 0)
    host_entry<qel::svc::store_call_site, store_fn>()(nullptr, index, nullptr);
  host_pool_free(s, sizeof *s);
}

// Slots are numbered from 1 and checked against both the count of the call and the fixed maximum.
// A slot out of range and an argument without text both give an empty string, so the caller cannot
// tell them apart.
std::string argument_text(const qel::function_argument_block* block, uint32_t slot) {
  if (slot < 1 || slot > block->count || slot > qel::kMaxFunctionArguments) return std::string();
  const auto* d = static_cast<const qel::char_argument*>(block->args[slot - 1].value);
  if (!d || !d->text) return std::string();
  return trimmed(d->text, d->length);
}

double* argument_number(const qel::function_argument_block* block, uint32_t slot) {
  if (slot < 1 || slot > block->count || slot > qel::kMaxFunctionArguments) return nullptr;
  return static_cast<double*>(block->args[slot - 1].value);
}

// An argument that is not numeric or has no value counts as 0 cells, which lets argument_output
// reject it by size alone.
uint32_t argument_cells(const qel::function_argument_block* block, uint32_t slot) {
  if (slot < 1 || slot > block->count || slot > qel::kMaxFunctionArguments) return 0;
  const qel::argument_slot& a = block->args[slot - 1];
  return a.value && a.type == qel::kArgNumber ? a.cells : 0;
}

// The array may be larger than asked for but not smaller: with 3 cells wanted and 2 present the
// result is null, so a caller that gets a pointer can write all its cells.
double* argument_output(const qel::function_argument_block* block, uint32_t slot, int32_t cells) {
  if (cells < 0 || argument_cells(block, slot) < static_cast<uint32_t>(cells)) return nullptr;
  return static_cast<double*>(block->args[slot - 1].value);
}

// The caller owns the handle and has to close it. A failed open has already been reported by name
// when null comes back, so callers need no message of their own.
qel::ds_handle* scoring_open(const std::string& name, uint32_t mode) {
  qel::data_set_open_request req{};
  memset(req.library, ' ', sizeof req.library);
  memset(req.member, ' ', sizeof req.member);
  size_t dot = name.find('.');
  // The name is split at the first dot. A name without one is looked for in WORK, so "OPTS" means
  // "WORK.OPTS".
  std::string lib = dot == std::string::npos ? "WORK" : name.substr(0, dot);
  std::string mem = dot == std::string::npos ? name : name.substr(dot + 1);
  // A data set that cannot be opened is named in the message.
  auto cannot_open = [&](uint32_t code) {
    char why[256] = {};
    host_code_text(nullptr, why, code, sizeof why);
    host_message(qel::msg::data_not_opened, name.c_str(), why);
  };
  // The lengths are checked before the copies below, since library and member are fixed fields
  // filled up with blanks.
  if (lib.empty() || lib.size() > sizeof req.library || mem.empty() ||
      mem.size() > sizeof req.member) {
    cannot_open(qel::kRcBadArgument);
    return nullptr;
  }
  memcpy(req.library, lib.data(), lib.size());
  memcpy(req.member, mem.data(), mem.size());
  req.mode = mode;
  req.word96 = mode == qel::kOpenInput ? 1 : static_cast<uint64_t>(-1);
  req.word104 = 1;
  qel::ds_handle* ds = nullptr;
  uint32_t rc = host_open_data(&ds, &req);
  if (rc != 0 || !ds) {
    // If the open gives no handle but also no error code, a general failure code stands in, so
    // that the message does not describe a success.
    cannot_open(rc ? rc : qel::kRcFailure);
    return nullptr;
  }
  return ds;
}

// Prepares everything that does not depend on the key data set, and must succeed before
// lxscore_parser_setup is called. On failure it returns at once and cleans up nothing: what was
// made so far stays in the state for scoring_release.
uint32_t scoring_setup_common(lxscore_call_state* s, const std::string& options) {
  s->options.data_set = scoring_open(options, qel::kOpenInput);
  if (!s->options.data_set) return kStatusFailure;
  // A data set that is not TERMSIFT's CONFIG= (a variable missing, or no
  // row) is named; the parse would otherwise fail later, on an empty language.
  uint32_t nrc = named_options_read(&s->options);
  // The high bit marks a failure, but the success note is let through despite it. An empty
  // language is tested as well, because a read can succeed without having found the options.
  if (((nrc & 0x80000000u) != 0 && nrc != qel::kRcSuccessNote) || s->options.language[0] == '\0') {
    std::string name =
        qel::upper(options.find('.') == std::string::npos ? "WORK." + options : options);
    host_message(qel::msg::parser_options_not_read, name.c_str());
    return kStatusFailure;
  }
  // The defaults must be in place before the options are filled in, and the flags added below must
  // come after the filling.
  engine_option_record_init(&s->engine);
  if (engine_option_record_fill(&s->options, &s->engine) & 0x80000000u) return kStatusFailure;
  s->engine.flags |= 0x1000000u | kOptMultiTerms;
  engine_option_record& rec = s->engine;
  qel::services_record* svc = g_services;
  auto session_option =
      reinterpret_cast<int64_t (*)(qel::services_record*, const char16_t*, uint32_t, uint32_t)>(
          svc->slots[qel::kServiceSessionOption]);
  // A missing service and a failing query both leave a negative number, which the test below turns
  // into a failure. The cast to 32 bits is made only after that test.
  int64_t session = session_option ? session_option(svc, u"HQNLS.ZQV_SESSION_CEI", 21, 3) : -1;
  void* factory = svc->slots[qel::kServiceTranscoderFactory];
  if (!factory || session < 0) return kStatusFailure;
  rec.transcoder_factory = factory;
  rec.session_encoding_id = static_cast<int32_t>(session);
  rec.utf8_id = object_slot<id_fn>(factory, 12)(factory, "UTF-8", 5);
  // One converter for each direction: session to UTF-8 for the text, UTF-8 to session for the
  // terms that come back. The return codes are not looked at; the null test below decides.
  object_slot<create_fn>(factory, 14)(factory, rec.session_encoding_id, rec.utf8_id, &rec.to_utf8);
  object_slot<create_fn>(factory, 14)(factory, rec.utf8_id, rec.session_encoding_id,
                                      &rec.from_utf8);
  if (!rec.to_utf8 || !rec.from_utf8) return kStatusNoMemory;
  s->hqbplus = reinterpret_cast<qel::slot_object* (*)(qel::services_record*, const char16_t*,
                                                      uint32_t, uint64_t)>(
      svc->slots[qel::kServiceLoadExtension])(svc, u"hqbplus", 7, 0);
  if (!s->hqbplus) return kStatusNoMemory;
  // The non-throwing form turns lack of memory into a status instead of an exception.
  s->counts = new (std::nothrow) std::vector<term_count>();
  s->utf8 = new (std::nothrow) std::string();
  s->ignored = new (std::nothrow) std::unordered_set<std::string>();
  if (!s->counts || !s->utf8 || !s->ignored) return kStatusNoMemory;
  // The training run's IGNORE= list: one lowercased form per line.
  if (s->options.ignore_list && s->options.ignore_list_length > 0) {
    std::string_view list(s->options.ignore_list,
                          static_cast<size_t>(s->options.ignore_list_length));
    list = qel::trim_right_blanks_nuls(list);
    // Empty lines add nothing: "the", an empty line and "of" give two forms. The forms are taken
    // as they stand, so they must already be in lower case to match the lowered terms.
    for (size_t b = 0; b < list.size();) {
      size_t e = list.find('\n', b);
      if (e == std::string_view::npos) e = list.size();
      if (e > b) s->ignored->emplace(list.substr(b, e - b));
      b = e + 1;
    }
  }
  return 0;
}

namespace {

// The parse and term count of one call (and the set-up of the first).
uint32_t parse_and_count(lxscore_call_state* s, const char* text, int32_t length) {
  // Emptied first, so that an early return cannot leave the counts of the previous text behind.
  s->counts->clear();
  engine_option_record& rec = s->engine;
  // The caller has to raise call_count before the call, since the value 1 selects the set-up. The
  // set-up is not repeated later, so a failure is recorded in setup_failed and last_status.
  if (s->call_count == 1) {
    double t0 = start_time(s);
    uint32_t rc = first_use(s);
    add_time(s, &s->timers.parser_initialization, t0);
    if (rc != 0) {
      s->setup_failed = true;
      s->last_status = rc;
      return rc;
    }
  }
  double t0 = start_time(s);
  // The options hold length-counted, blank-filled values, while the parse functions get terminated
  // strings. The copies are one byte longer than the most that is copied, and the zero fill
  // supplies the terminator; the blanks at the end are then cut.
  char language[33] = {}, encoding[17] = {};
  memcpy(language, rec.language, std::min<size_t>(rec.language_length, 32));
  memcpy(encoding, rec.encoding, std::min<size_t>(rec.encoding_length, 16));
  for (char* x : {language, encoding})
    for (size_t n = strlen(x); n > 0 && x[n - 1] == ' '; --n) x[n - 1] = 0;
  // UTF-8.
  void* factory = rec.transcoder_factory;
  if (object_slot<needed_fn>(factory, 11)(factory, rec.session_encoding_id, rec.utf8_id) != 0) {
    uint32_t need = object_slot<length_fn>(factory, 10)(
        factory, rec.session_encoding_id, rec.utf8_id, text, static_cast<uint32_t>(length));
    // Twice the estimated length is reserved, plus one byte that is kept from the converter for
    // the NUL. An estimate of 10 gives 21 bytes, of which 20 are offered, so writing at the
    // returned length stays inside.
    s->utf8->assign(static_cast<size_t>(need) * 2 + 1, '\0');
    uint32_t written = 0;
    uint32_t crc = object_slot<convert_fn>(rec.to_utf8, 4)(
        rec.to_utf8, text, static_cast<uint32_t>(length), s->utf8->data(),
        static_cast<uint32_t>(s->utf8->size() - 1), &written, 0);
    if (crc != 0 && crc != qel::kRcPartialConversion) {
      s->last_status = kStatusFailure;  // a text that cannot be converted has no counts
      return kStatusFailure;
    }
    (*s->utf8)[written] = 0;
    // From here text and length mean the converted copy, which the index step at the end uses too.
    // It lives in the state and is overwritten by the next converted text.
    text = s->utf8->data();
    length = static_cast<int32_t>(written);
  }
  parser_table& t = s->table;
  uint32_t f = rec.flags;
  term_record *terms = nullptr, *entities = nullptr;
  uint32_t status = 0;
  if (f & kOptPartsOfSpeech) {
    // Filtering by role without tagging still needs the tagged parser, because the filter compares
    // roles. The lookup then leaves those roles out of the key.
    bool stem = f & kOptStemming, tag = f & (kOptTagging | kOptPosFilterNoTagging);
    textfront_parse_fn p = stem && tag ? t.parse_stemmed_tagged
                           : stem      ? t.parse_stemmed
                           : tag       ? t.parse_tagged
                                       : t.parse_plain;
    // A parse function that the engine did not supply gives a null list, which parse_result
    // accepts as a text without terms.
    if (p) terms = p(text, length, language, encoding, f);
    status = parse_result(s, terms);
  }
  if (status == 0 && (f & (kOptNounGroups | kOptEntities))) {
    if (strncmp(language, "chinese", 7) == 0) {
      if ((f & kOptEntities) && t.entities)
        entities = t.entities(text, length, language, encoding, f);
      if ((f & kOptNounGroups) && t.cjk_noun_groups) {
        if (entities && t.free_terms) t.free_terms(entities);
        entities = t.cjk_noun_groups(text, length, language, encoding);
      }
    } else if (t.liti_list && t.entities_list) {
      // Gets the table instead of the flags, because the list of rule files hangs off it.
      entities = t.entities_list(text, length, language, encoding, &t);
    } else if (t.entities) {
      entities = t.entities(text, length, language, encoding, f);
    }
    status = parse_result(s, entities);
  }
  add_time(s, &s->timers.plugin_parsing, t0);
  if (status == 0) {
    std::map<double, double> counts;
    // The duplicates have to go before the counting, as both lists are added into one map. The
    // lists are passed by address and may have a new head afterwards, so only these variables may
    // be used to free them.
    status = termsift_drop_duplicate_terms(
        &entities, nullptr, (f & kOptPartsOfSpeech) ? &terms : nullptr, &t, s->scratch);
    if (status == 0) {
      lxscore_lookup_terms(entities, s, counts);
      lxscore_lookup_terms(terms, s, counts);
      t0 = start_time(s);
      // The map is ordered, so the counts come out in ascending term number. Numbers outside 1 to
      // 2147483647 are left out before the cast, because converting a double that does not fit
      // into 32 bits is undefined.
      for (const auto& [term, n] : counts)
        if (term >= 1 && term <= 2147483647.0)
          s->counts->push_back({static_cast<int32_t>(term), n});
      add_time(s, &s->timers.list_allocation, t0);
    }
  }
  if (t.free_terms) {
    // The lists are freed on a failed status too. The counts hold only numbers by now, so nothing
    // refers to the records any more.
    if (terms) t.free_terms(terms);
    if (entities) t.free_terms(entities);
  }
  if (status == 0 && (f & kOptBuildIndex))
    textfront_index_document(const_cast<char*>(text), length, s->call_count);
  if (status != 0) s->counts->clear();
  s->last_status = status;
  return status;
}

}  // namespace

uint32_t lxscore_parser_setup(lxscore_call_state* s, const char* text, int32_t length) {
  // An error the engine raises (a resource that cannot be read, memory)
  // is reported with its text and fails the step; the engine's own handler
  // would end the whole process.
  try {
    // The guard must live for the whole call: while it exists, engine errors arrive here as
    // exceptions. The set-up, the parse and the indexing all run inside it.
    lxutil::lx_engine_scope guard(true);
    return parse_and_count(s, text, length);
  } catch (const lxutil::lx_engine_failure&) {
    if (s->counts) s->counts->clear();
    // Set for an engine error in a later text as well, not only in the first call, since the
    // engine cannot be relied on afterwards.
    s->setup_failed = true;
    s->last_status = kStatusFailure;
    return kStatusFailure;
  }
}

// Undoes scoring_setup_common and first_use and copes with a state that got only part of the way,
// as each step tests what it frees. It leaves the state block itself to scoring_state_release. The
// order matters: the tree is closed before the extension it was made from, and the entity data is
// freed before the engine is terminated.
void scoring_release(lxscore_call_state* s, uint32_t failure) {
  tree_close(&s->scratch);
  if (s->liti_ready && s->table.entity_free) s->table.entity_free(&s->table);
  // engine_ready is tested first, so a state that never reached the engine set-up does not lower
  // the count. Only the last user terminates the engine, as the others may still parse with it.
  if (s->engine_ready && --g_engine_users == 0) {
    try {
      lxutil::lx_engine_scope guard(true);
      textfront_terminate(failure);
    } catch (const lxutil::lx_engine_failure&) {
    }
    // Without this the next first set-up could fail and later call sites would still find the old
    // function pointers and take them for a working engine.
    g_engine_slots = parser_table{};
  }
  textfront_liti_free(&s->table);
  textfront_path_restore(&s->engine);
  // These names belong to this state alone, because set_up_engine put them back after copying the
  // shared table. The multi-word term path is not among them: it pointed to a local string and was
  // cleared there.
  for (const char* p : {s->table.sentence_tokenizer_path, s->table.tagger_path,
                        s->table.dictionary_path, s->table.liti_path, s->table.index_tokenizer_path,
                        s->table.index_config_path, s->table.case_mapping_path})
    if (p) textfront_free_name(const_cast<char*>(p));
  for (liti_list_node* n = s->table.liti_list; n;) {
    // The next pointer is read before the node is freed.
    liti_list_node* next = n->next;
    host_pool_free(n->path, strlen(n->path) + 1);
    host_pool_free(n, sizeof *n);
    n = next;
  }
  s->table.liti_list = nullptr;
  if (s->hqbplus)
    object_slot<uint32_t (*)(void*, uint64_t, uint64_t, uint64_t)>(s->hqbplus, 2)(s->hqbplus, 0, 0,
                                                                                  0);
  s->hqbplus = nullptr;
  if (s->engine.transcoder_factory) {
    // Each converter may be null if its creation failed, so they are tested one by one. They are
    // released through their own second slot, not through the factory.
    for (void** c : {&s->engine.to_utf8, &s->engine.from_utf8}) {
      if (*c) object_slot<release_fn>(*c, 2)(*c);
      *c = nullptr;
    }
  }
  named_options_free_lists(&s->options);
  option_list_reset_entities(&s->engine);
  option_list_reset_pos(&s->engine);
  option_list_reset_attributes(&s->engine);
  if (s->key_ds) host_close(s->key_ds, 0);
  s->key_ds = nullptr;
  if (s->options.data_set) host_close(s->options.data_set, 0);
  s->options.data_set = nullptr;
  // Deleting null does nothing, so no tests are needed for containers that were never made.
  // Setting the pointers to null keeps a second release from freeing them again.
  delete s->keys;
  s->keys = nullptr;
  delete s->texts;
  s->texts = nullptr;
  delete s->counts;
  s->counts = nullptr;
  delete s->utf8;
  s->utf8 = nullptr;
  delete s->ignored;
  s->ignored = nullptr;
  delete s->prefix;
  s->prefix = nullptr;
}

}  // namespace qelmod
