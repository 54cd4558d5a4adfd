// termsift_main: the TERMSIFT procedure entry.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "binding.h"
#include "fixed_width.h"
#include "parser_options.h"
#include "proc.h"
#include "termsift_grammar.h"
#include "termsift_run.h"
#include "termsift_statements.h"

namespace {

qel::ds_handle* data_set(const qel::statement_record* t, uint16_t slot, uint8_t* mode = nullptr) {
  const qel::statement_slot* s = statement_slot_of(t, slot);
  if (!s || !s->given) return nullptr;
  if (mode) *mode = s->mode;
  return reinterpret_cast<qel::ds_handle*>(s->word8);
}

bool given(const qel::statement_record* t, uint16_t slot) {
  const qel::statement_slot* s = statement_slot_of(t, slot);
  return s && s->given;
}

// The IGNORE= tree's keys, lowercased and without their padding, one per
// line: what the scoring functions need to leave out the forms this run
// leaves out. A key holding a line end would match no term, so it is left
// out. False when no cursor can be opened.
bool ignore_list_text(qel::btree_object* ignore, std::string* text) {
  text->clear();
  if (!ignore) return true;
  void* cur = tree_cursor(ignore);
  if (!cur) return false;
  qel::btree_request r{};
  while (cursor_next(cur, &r) == 0) {
    const char* k = static_cast<const char*>(r.out_key);
    int32_t n = bp_trimmed_length(k, static_cast<int32_t>(r.out_key_length));
    std::string_view key(k, static_cast<size_t>(n));
    if (n == 0 || key.find('\n') != std::string_view::npos) continue;
    if (!text->empty()) text->push_back('\n');
    text->append(key);
  }
  cursor_close(cur);
  return true;
}

// Puts the list text into the named options. 0 or 0x80000803.
uint32_t keep_ignore_list(parser_options_record* named, const std::string& text) {
  if (text.empty()) return 0;
  named->ignore_list = static_cast<char*>(qelmod::host_pool_alloc(text.size(), 0x2002));
  if (!named->ignore_list) return kRcNoMemory;
  memcpy(named->ignore_list, text.data(), text.size());
  named->ignore_list_length = static_cast<int32_t>(text.size());
  return 0;
}

// The places that the log names when INDEXPATH= or INDEXNAME= fails
// ("... line 260 of termsift"): both forms given, a text that cannot be
// assigned, a reference without a path.
struct failure_lines {
  int both_given, not_assigned, no_path;
};
constexpr failure_lines kIndexPathFailures{245, 260, 271};
constexpr failure_lines kIndexNameFailures{286, 301, 312};

// The step's state, from the statements to the end of the step. Each step
// below returns false when the step cannot go on; it has then issued its
// ERROR (and set rc where it has a code of its own).
struct main_state {
  uint32_t rc = 0;
  engine_option_record rec;
  parser_options_record named{};
  std::string ignore_text;  // the IGNORE= list for the named options
  parser_table table{};
  termsift_counters counters{};
  termsift_data_sets sets{};
  termsift_list_trees lists{};
  qel::slot_object* ext = nullptr;
  uint8_t config_mode = 0;
  char multiterm_name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  char multiterm_ref[8] = {};
  bool multiterm_ref_made = false;
  char* multiterm_path = nullptr;
  char index_refs[2][8] = {};
  bool index_ref_made[2] = {false, false};
  uint32_t index_sizes[2] = {0, 0};
  uint32_t multiterm_path_size = 0;
  qel::proc_step_state* state = nullptr;
  const qel::statement_record* t = nullptr;

  main_state() { engine_option_record_init(&rec); }

  bool fail(qel::message_id m, const char* arg = "") {
    rc = termsift_fail(&rec, m, arg);
    return false;
  }
  bool fail_code(uint32_t code) {
    rc = code;
    return false;
  }

  bool parse(qel::grammar_block* block);
  bool read_named_options();
  bool apply_statements();
  bool resolve_index_path(int which);
  bool resolve_multiterm();
  bool resolve_data_sets();
  bool name_document_source();
  bool load_tree_extension();
  bool read_lists();
  bool resolve_variables();
  bool check_language();
  void name_resources();
  bool run();
  bool write_named_options();
  void clean_up(bool completed);
};

bool main_state::parse(qel::grammar_block* block) {
  rc = qelmod::proc_parse_statements(block, qelmod::g_host_context);
  if (!state || state->error_count != 0) return fail_code(1012);
  t = state->first;
  if (!t) return fail_code(1012);
  return true;
}

// CONFIG=: an input table's one observation fills the options.
bool main_state::read_named_options() {
  qel::ds_handle* cfg = data_set(t, kSlotConfig, &config_mode);
  if (!cfg) return true;
  named.data_set = cfg;
  if (config_mode != qel::kModeInput) return true;
  uint32_t nrc = named_options_read(&named);
  if (nrc & 0x80000000u) return fail_code(nrc);
  // The one observation is read: release the sequential reader (the
  // host keeps the current row for the write-back), so that the step
  // can create its tables while the options table stays open.
  qelmod::host_close(cfg, 0);
  nrc = engine_option_record_fill(&named, &rec);
  if (nrc & 0x80000000u) return fail_code(nrc);
  return true;
}

bool main_state::apply_statements() {
  if (given(t, kSlotPlugin)) qelmod::host_message(qel::msg::plugin_not_used);
  rc = termsift_apply_statements(t, &rec);
  return rc == 0;
}

// INDEXPATH= (which 0) and INDEXNAME= (which 1): a file reference or a
// text, checked by forming its physical path; the index path is that path,
// the index name the option's own text.
bool main_state::resolve_index_path(int which) {
  using namespace qelmod;
  const uint16_t ref_slot = which ? 46 : 44;
  const failure_lines& lines = which ? kIndexNameFailures : kIndexPathFailures;
  const qel::statement_slot* r = statement_slot_of(t, ref_slot);
  const qel::statement_slot* x = statement_slot_of(t, static_cast<uint16_t>(ref_slot + 1));
  bool has_ref = r && r->given, has_text = x && x->given;
  if (!has_ref && !has_text) return true;
  if (has_ref && has_text) {
    host_log_line("cannot have both line %d of termsift", lines.both_given);
    return false;
  }
  char ref[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const char* own = nullptr;
  uint32_t own_length = 0;
  if (has_ref) {
    memcpy(ref, &r->word8, 8);
    own = ref;
    own_length = 8;
  } else {
    own = reinterpret_cast<const char*>(x->word16);
    own_length = static_cast<uint32_t>(x->word8);
    using assign_fn = uint32_t (*)(char*, void*, const char*, const char*, uint32_t, uint32_t);
    if (host_entry<svc::new_fileref, assign_fn>()(ref, g_host_context, "        ", own, own_length,
                                                  0) != 0) {
      host_log_line("bad assign line %d of termsift", lines.not_assigned);
      return false;
    }
    memcpy(index_refs[which], ref, 8);
    index_ref_made[which] = true;
  }
  struct path_pair {
    const char* path;
    uint32_t length;
  } path{};
  using path_fn = uint32_t (*)(uint64_t, const char*, void*, uint32_t, uint64_t, path_pair*);
  uint32_t prc = host_entry<svc::fileref_path, path_fn>()(0, ref, g_host_context, 31, 0, &path);
  if (prc != 0 || !path.path) {
    rc_to_systermsift(prc ? prc : kRcFailed, 0);
    host_log_line("xxinfo failes line %d of termsift", lines.no_path);
    rec.flags |= kOptStatusStored;
    return false;
  }
  const char* keep = which ? own : path.path;
  uint32_t keep_length = which ? own_length : path.length;
  char* copy = static_cast<char*>(host_pool_alloc(keep_length + 1, 0x2002));
  if (!copy) return fail_code(kRcNoMemory);
  memcpy(copy, keep, keep_length);
  (which ? rec.index_name : rec.index_path) = copy;
  index_sizes[which] = keep_length + 1;
  return true;
}

// Multi-word terms: the text given, or the file reference's name; the run
// reads the file at its physical path.
bool main_state::resolve_multiterm() {
  using namespace qelmod;
  if (given(t, kSlotMultiTermRef) && given(t, kSlotMultiTermText)) {
    host_message(msg::multiterm_given_twice);
    return false;
  }
  rec.multiterm_text = nullptr;
  rec.multiterm_length = 0;
  if (const qel::statement_slot* s = statement_slot_of(t, kSlotMultiTermText); s && s->given) {
    rec.multiterm_text = reinterpret_cast<const char*>(s->word16);
    rec.multiterm_length = static_cast<uint32_t>(s->word8);
  } else if (const qel::statement_slot* r = statement_slot_of(t, kSlotMultiTermRef);
             r && r->given) {
    memcpy(multiterm_name, &r->word8, 8);
    rec.multiterm_text = multiterm_name;
    rec.multiterm_length = 8;
  }
  if (!rec.multiterm_text) return true;
  // The file's path: a text becomes a file reference of its own first.
  void* ctx = g_host_context;
  char ref[8];
  memcpy(ref, multiterm_name, 8);
  if (given(t, kSlotMultiTermText)) {
    using assign_fn = uint32_t (*)(char*, void*, const char*, const char*, uint32_t, uint32_t);
    if (host_entry<svc::new_fileref, assign_fn>()(ref, ctx, "        ", rec.multiterm_text,
                                                  rec.multiterm_length, 0) != 0)
      return fail(msg::multiterm_not_assigned);
    memcpy(multiterm_ref, ref, 8);
    multiterm_ref_made = true;
  }
  struct path_pair {
    const char* path;
    uint32_t length;
  } path{};
  using path_fn = uint32_t (*)(uint64_t, const char*, void*, uint32_t, uint64_t, path_pair*);
  uint32_t prc = host_entry<svc::fileref_path, path_fn>()(0, ref, ctx, 31, 0, &path);
  if (prc != 0 || !path.path) {
    host_message(msg::multiterm_path_unknown);
    rc_to_systermsift(prc ? prc : kRcFailed, 0);
    rec.flags |= kOptStatusStored;
    return fail_code(kRcFailed);
  }
  multiterm_path = static_cast<char*>(host_pool_alloc(path.length + 1, 0x2002));
  if (!multiterm_path) return fail_code(kRcNoMemory);
  memcpy(multiterm_path, path.path, path.length);
  multiterm_path_size = path.length + 1;
  table.multiterm_path = multiterm_path;
  return true;
}

// The data sets of the statement; OUT= and KEY= are needed, and DOC_ID=
// gives the first document's number.
bool main_state::resolve_data_sets() {
  using namespace qelmod;
  sets.data = data_set(t, kSlotData);
  sets.outoffset = data_set(t, kSlotOutOffset);
  sets.out = data_set(t, kSlotOut);
  sets.key = data_set(t, kSlotKey);
  sets.inkey = data_set(t, kSlotInKey);
  sets.newkey = data_set(t, kSlotNewKey);
  sets.stop = data_set(t, kSlotStop);
  sets.start = data_set(t, kSlotStart);
  sets.ignore = data_set(t, kSlotIgnore);
  if (sets.newkey && !sets.inkey) return fail(msg::newkey_needs_inkey);
  if (!sets.out) {
    host_message(msg::no_out_data);
    if (!sets.key) host_message(msg::no_key_data);
    char buf[1024];
    uint32_t n =
        host_format_message(buf, sizeof buf, sets.key ? msg::no_out_data : msg::no_key_data);
    status_to_systermsift(buf, n, 0);
    rec.flags |= kOptStatusStored;
    return fail_code(kRcFailed);
  }
  if (!sets.key) return fail(msg::no_key_data);
  if (!sets.data) return false;
  if (const qel::statement_slot* s = statement_slot_of(t, kSlotDocId); s && s->given) {
    double d;
    memcpy(&d, &s->word8, 8);
    // The first document's number, at most the largest 32-bit number (0
    // counts from 1, as when the option is absent).
    if (!(d >= 0 && d <= 2147483647.0)) {
      host_log_line("ERROR: DOC_ID=%.15g is not a document number from 1 to 2147483647.", d);
      return false;
    }
    counters.current_document = d >= 1 ? static_cast<int32_t>(d) - 1 : 0;
  }
  return true;
}

// Names the library and member the documents are read from.
bool main_state::name_document_source() {
  using namespace qelmod;
  char library[8];
  uint8_t member[2 + 64] = {};
  int32_t code20 = 0;
  uint32_t arc = host_attribute(sets.data, 11, library);
  if (!(arc & 0x80000000u)) arc = host_attribute(sets.data, 12, member);
  for (qel::ds_handle* h : {sets.data, sets.key, sets.newkey, named.data_set})
    if (h && !(arc & 0x80000000u)) arc = host_attribute(h, 20, &code20);
  if (arc & 0x80000000u) return fail_code(arc);
  uint16_t ml = 0;
  memcpy(&ml, member, 2);
  int32_t ll = bp_find_byte(library, 8, ' ');
  host_message(msg::documents_read_from, ll < 0 ? 8 : ll, library,
               ml > 64 ? 64 : static_cast<int>(ml), reinterpret_cast<const char*>(member + 2));
  return true;
}

bool main_state::load_tree_extension() {
  using namespace qelmod;
  ext = reinterpret_cast<qel::slot_object* (*)(qel::services_record*, const char16_t*, uint32_t,
                                               uint64_t)>(
      g_services->slots[qel::kServiceLoadExtension])(g_services, u"hqbplus", 7, 0);
  if (!ext) return fail_code(kRcNoMemory);
  g_hqbplus = ext;
  return true;
}

// RETAIN=, IGNORE=, START=, STOP= and SYN= become trees.
bool main_state::read_lists() {
  qel::ds_handle* retain = data_set(t, kSlotRetain);
  if (retain && sets.ignore) return fail(qel::msg::retain_with_ignore);
  if (sets.start && sets.stop) return fail(qel::msg::start_with_stop);
  struct list_arg {
    qel::ds_handle* ds;
    qel::btree_object** tree;
  } reads[4] = {{retain, &lists.retain},
                {sets.ignore, &lists.ignore},
                {sets.start, &lists.start},
                {sets.stop, &lists.stop}};
  for (const list_arg& a : reads) {
    if (!a.ds) continue;
    uint32_t lrc = termsift_term_list_read(a.ds, a.tree, ext, 0, &rec, &sets);
    if (lrc & 0x80000000u) return fail_code(lrc);
  }
  if (qel::ds_handle* syn = data_set(t, kSlotSyn)) {
    termsift_widths widths{};
    uint32_t src = termsift_synonyms_read(syn, &lists.parents, ext, 0, &rec, &widths);
    if (src & 0x80000000u) return fail_code(src);
    if (widths.role_width > counters.role_width) counters.role_width = widths.role_width;
    if (widths.term_width > counters.term_width) counters.term_width = widths.term_width;
  }
  return true;
}

// VAR: the document variable and, second, the document numbers.
bool main_state::resolve_variables() {
  using namespace qelmod;
  const qel::statement_slot* v = statement_slot_of(t, kSlotVar);
  uint32_t count = v && v->given ? static_cast<uint32_t>(v->word8) : 0;
  if (count == 0 || count > 2) {
    host_message(msg::var_needs_one_or_two);
    return false;
  }
  const int32_t* numbers = reinterpret_cast<const int32_t*>(v->word16);
  sets.document_var = numbers[0];
  sets.docnum_var = count > 1 ? numbers[1] : 0;
  host_message((rec.flags & kOptNamedFile) ? msg::variable_names_files : msg::variable_holds_texts,
               sets.document_var);
  rec.engine_kind = 3;
  return true;
}

// The language must be one of the text front's; Chinese has no stemming.
// Something must be asked for.
bool main_state::check_language() {
  using namespace qelmod;
  host_lowercase(rec.language, rec.language_length);
  bool known = false;
  for (const char* l : kTextfrontLanguages) {
    uint32_t n = static_cast<uint32_t>(strlen(l));
    if (rec.language_length == n && memcmp(rec.language, l, n) == 0) known = true;
  }
  if (!known) {
    host_message(msg::language_not_supported, static_cast<int>(rec.language_length), rec.language);
    return false;
  }
  if (rec.language_length >= 7 &&
      (memcmp(rec.language, "chinese", 7) == 0 ||
       strstr(std::string(rec.language, rec.language_length).c_str(), "-chinese"))) {
    rec.flags &= ~static_cast<uint32_t>(kOptStemming);
    host_message(msg::chinese_stemming_off);
  }
  if (!(rec.flags & (kOptNounGroups | kOptEntities | kOptPartsOfSpeech))) {
    host_message(msg::nothing_to_extract);
    return false;
  }
  return true;
}

// The resource files of the parser, the entity rules and the index.
void main_state::name_resources() {
  textfront_parser_resource_names(&rec, t, table);
  if (rec.flags & (kOptNounGroups | kOptEntities)) {
    uint32_t nrc = 0;
    table.liti_list = textfront_litilist_name(&rec, t, kResLitiList, "MV_LITILIST", &nrc);
    qelmod::host_report_code(nrc);
    if (!table.liti_list) {
      table.liti_path = textfront_resource_name(&rec, t, kResLiti, "MV_LITI", &nrc);
      qelmod::host_report_code(nrc);
    }
  }
  textfront_index_resource_names(&rec, t, table);
  table.option_record = &rec;
  table.run_record = &counters;
}

bool main_state::run() {
  // The run closes the list trees; the IGNORE= list is taken before.
  if (named.data_set && !ignore_list_text(lists.ignore, &ignore_text))
    return fail_code(kRcNoMemory);
  rc = termsift_run(&table, &rec, &counters, &sets, &lists, sets.document_var, ext, multiterm_path);
  return true;
}

// CONFIG=: the options of this run go back into the table.
bool main_state::write_named_options() {
  if (rc != 0 || !named.data_set) return true;
  // The lists read at the start are replaced by the run's.
  named_options_free_lists(&named);
  uint32_t frc = termsift_finish(&named, &rec);
  if (frc == 0) frc = keep_ignore_list(&named, ignore_text);
  // A table kept from before has room for the list it was made with.
  if (frc == 0 && config_mode == qel::kModeInput && named.ignore_list_length > 0 &&
      static_cast<uint32_t>(named.ignore_list_length) > named.ignore_width)
    qelmod::host_message(qel::msg::config_no_room_for_ignore);
  if (frc == 0 && config_mode == qel::kModeOutput) frc = named_options_write(&named);
  if (frc == 0 && config_mode == qel::kModeInput) frc = named_options_write_record(&named);
  if (frc & 0x80000000u) return fail_code(frc);
  return true;
}

// Releases what the step holds and ends it with its code. Only a step that
// completed succeeded: every earlier exit has issued its ERROR, and one with
// no code of its own fails the step all the same.
void main_state::clean_up(bool completed) {
  using namespace qelmod;
  if (rc == 0 && !completed) rc = kRcFailed;
  for (const char* p :
       {table.sentence_tokenizer_path, table.tagger_path, table.dictionary_path, table.liti_path,
        table.index_tokenizer_path, table.index_config_path, table.case_mapping_path})
    if (p) textfront_free_name(const_cast<char*>(p));
  textfront_free_litilist(table.liti_list);
  host_pool_free(multiterm_path, multiterm_path_size);
  host_pool_free(rec.index_path, index_sizes[0]);
  host_pool_free(rec.index_name, index_sizes[1]);
  for (int which = 0; which < 2; ++which)
    if (index_ref_made[which])
      host_entry<qel::svc::free_fileref, uint32_t (*)(const char*, void*)>()(index_refs[which],
                                                                             g_host_context);
  if (multiterm_ref_made)
    host_entry<qel::svc::free_fileref, uint32_t (*)(const char*, void*)>()(multiterm_ref,
                                                                           g_host_context);
  named_options_free_lists(&named);
  option_list_reset_entities(&rec);
  option_list_reset_pos(&rec);
  option_list_reset_attributes(&rec);
  if (named.data_set && config_mode == qel::kModeOutput) {
    uint32_t crc = host_close(named.data_set, 1);
    if (crc) host_report_code(crc);
  }
  host_message(qel::msg::termsift_ends);
  // SYSTERMSIFT holds the step's status; the host's line that ends the step
  // says the same in the log, so the status is not printed as well.
  if (!(rec.flags & kOptStatusStored)) rc_to_systermsift(rc, 0);
  for (qel::btree_object** tree :
       {&lists.retain, &lists.ignore, &lists.start, &lists.stop, &lists.parents})
    tree_close(tree);
  if (ext) object_slot<uint32_t (*)(void*, uint64_t, uint64_t, uint64_t)>(ext, 2)(ext, 0, 0, 0);
  g_hqbplus = nullptr;
  host_end_step(rc);
}

}  // namespace

void termsift_main() {
  main_state m;
  qelmod::proc_start();
  m.state = qelmod::proc_step_state_of_step();
  qelmod::host_message(qel::msg::termsift_starts);
  qel::grammar_block* block = termsift_grammar_block();
  if (!block) return;  // the step has ended with 1016
  bool completed = m.parse(block) && m.read_named_options() && m.apply_statements() &&
                   m.resolve_index_path(0) && m.resolve_index_path(1) && m.resolve_multiterm() &&
                   m.resolve_data_sets() && m.name_document_source() && m.load_tree_extension() &&
                   m.read_lists() && m.resolve_variables() && m.check_language();
  if (completed) {
    m.name_resources();
    completed = m.run() && m.write_named_options() && m.rc == 0;
  }
  m.clean_up(completed);
}
