// The TERMSIFT run and its document loop.
#include "termsift_run.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "binding.h"
#include "fixed_width.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "termsift_counts.h"
#include "termsift_documents.h"
#include "termsift_globals.h"
#include "termsift_statements.h"

int32_t g_transcode_budget = 3;
int32_t g_file_budget = 7;
int32_t g_observation = 0;

uint32_t termsift_read_file_text(const char* path, int32_t path_length, char** buffer,
                                 int32_t* length, int32_t* size);

namespace {

// A regular file of no bytes (a missing file is reported where it is read).
bool named_file_is_empty(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

text_front_setup_fn g_setup = &textfront_engine_setup;
liti_setup_fn g_liti_setup = &textfront_liti_setup;

// Thrown by the engine handler; caught by the run, which then cleans up as
// the end of the run would.
struct run_abandoned {};

using length_fn = uint32_t (*)(void*, int32_t, int32_t, const char*, uint32_t);
using needed_fn = uint32_t (*)(void*, int32_t, int32_t);
using id_fn = int32_t (*)(void*, const char*, uint32_t);
using create_fn = uint32_t (*)(void*, int32_t, int32_t, void**);
using convert_fn = uint32_t (*)(void*, const char*, uint32_t, char*, uint32_t, uint32_t*, uint64_t);
using release_fn = uint32_t (*)(void*);

bool object_needed(void* factory, const engine_option_record* rec) {
  return factory && qelmod::object_slot<needed_fn>(factory, 11)(factory, rec->session_encoding_id,
                                                                rec->utf8_id) != 0;
}

bool is_cjk_file_language(const char* language) {
  return strcmp(language, "simplified-chinese") == 0 ||
         strcmp(language, "traditional-chinese") == 0 || strcmp(language, "japanese") == 0 ||
         strcmp(language, "korean") == 0;
}

// Where a run failed first (the text front's terminate slot is told):
// the set-up's steps, the reading of a document, the end of the run.
enum class stop_at : int32_t {
  none = 0,
  text_front = 2,            // the text front could not be set up
  entity_rules = 3,          // nor its entity rules
  documents = 4,             // DATA= cannot be read, or its variable is numeric
  buffers = 5,               // no memory for the buffers
  trees = 6,                 // no memory for the trees
  earlier_tables = 7,        // INKEY= cannot be read, or OUTOFFSET= defined
  transcoders = 8,           // no transcoders to and from UTF-8
  out_table = 9,             // OUT= cannot be defined
  read = 10,                 // an observation cannot be read
  value = 11,                // nor the document variable's value
  parser_error = 12,         // the parser reported an error
  session_terms = 13,        // terms cannot go back to the session encoding
  document_number = 14,      // the document number is not valid
  document_file = 15,        // the named file cannot be read
  conversion_buffer = 16,    // no memory for the UTF-8 text
  conversion = 17,           // the text cannot be converted to UTF-8
  document_tree = 18,        // no memory for the document's tree
  stemming = 19,             // terms or entities cannot be keyed
  duplicates = 20,           // duplicate terms cannot be dropped
  counting = 21,             // terms cannot be counted
  rows = 22,                 // a row of OUT= or OUTOFFSET= cannot be written
  document_tree_empty = 23,  // the document's tree cannot be emptied
  term_store = 24,           // the counts or parents cannot be stored
  term_table = 25,           // the term table cannot be written, or has no terms
  tree_close = 26,           // a tree cannot be closed
  no_terms = 27,             // the documents gave no terms
  index_document = 28,       // a document cannot be indexed
  index_write = 29,          // the full-text index cannot be written
  engine_error = 99,         // the engine raised an error
};

// Records of a long document keyed and counted at a time.
constexpr int64_t kPieceRecords = 1 << 14;

struct run_state {
  parser_table* table;
  engine_option_record* rec;
  termsift_counters* c;
  termsift_data_sets* sets;
  termsift_list_trees* lists;
  qel::slot_object* ext;
  uint32_t rc = 0;
  stop_at stop = stop_at::none;
  char language[33] = {};
  char encoding[17] = {};
  // buffers
  char* doc = nullptr;
  uint32_t doc_size = 0;
  uint32_t var_width = 0;
  // The bytes of the value that the host's read put into doc: its length
  // without the padding; what follows up to var_width would be blanks.
  uint32_t doc_length = 0;
  char* file_text = nullptr;
  int32_t file_capacity = 0;
  char* converted = nullptr;
  uint32_t converted_size = 0;
  char* link = nullptr;
  // trees
  qel::btree_object* dedup = nullptr;
  qel::btree_object* term_tree = nullptr;
  qel::btree_object* doc_tree = nullptr;
  qel::btree_object* ancestors = nullptr;
  qel::btree_object* children = nullptr;
  // lists of the document being worked on
  term_record* terms = nullptr;
  term_record* entities = nullptr;
  term_record* noun_groups = nullptr;
  // The run's term counts and the rows of the document being counted.
  termsift_counts counts{};
  bool positions = false;
  std::vector<int32_t> numbers{};
  bool text_front_ready = false;
  bool set_up = false;  // set-up completed: the document counts are meaningful
  int64_t documents_read = 0;
  int64_t documents_with_nul = 0;  // NUL bytes read as blanks
  int64_t documents_not_utf8 = 0;  // bytes that are not UTF-8 in a UTF-8 text
  // NAMEDFILE: PDF, RTF, Word and XML files become text first; the text.
  named_document_converter named_documents{};
  std::string named_text{};
  bool liti_ready = false;

  // Keeps the first failure's code and where it happened; false.
  bool fail(uint32_t code, stop_at where) {
    if (rc == 0) rc = code;
    if (stop == stop_at::none) stop = where;
    return false;
  }

  void free_lists() {
    textfront_free_fn f = table->free_terms;
    for (term_record** l : {&terms, &entities, &noun_groups}) {
      if (*l && f) f(*l);
      *l = nullptr;
    }
  }

  // The text of the document being read, and whether it is UTF-8 already.
  struct document_text {
    const char* text;
    int32_t length;
    bool utf8;
  };

  void setup();
  bool load_front();
  bool prepare_documents();
  bool allocate_buffers();
  bool create_trees();
  bool read_earlier_table();
  bool define_offset_table();
  bool open_transcoders();
  void name_encodings();
  void loop();
  void document();
  bool next_document_number();
  bool read_named_file(document_text& d, int32_t before);
  bool to_utf8(document_text& d);
  bool parse(const char* text, int32_t length);
  bool key_and_count();
  bool write_document_rows();
  bool count_piece(term_record* piece);
  static bool take_piece(void* self, term_record* piece) {
    return static_cast<run_state*>(self)->count_piece(piece);
  }
  void check_text(char* text, int32_t length);
  bool take_list(term_record** list);
  void after_loop();
  uint32_t cleanup();
};

// The text front and, for entities and noun groups, its rules.
bool run_state::load_front() {
  uint32_t src = g_setup(table, rec);
  text_front_ready = true;
  if (src != 0) {
    // A failed set-up ends the step at once, named as what it is (the
    // set-up answers 0x80000803 also for a case mapping it cannot load).
    qelmod::host_log_line(
        "%s",
        "ERROR: The language resources (tagger, tokenizer or case mapping) could not be loaded.");
    return fail(kRcFailed, stop_at::text_front);
  }
  if ((rec->flags & (kOptNounGroups | kOptEntities)) && g_liti_setup) {
    liti_ready = true;
    if (g_liti_setup(table) != 0) {
      return fail(kRcFailed, stop_at::entity_rules);
    }
  }
  return true;
}

// Prepares reading DATA=; the document variable must be a character one.
bool run_state::prepare_documents() {
  qel::ds_handle* data = sets->data;
  uint32_t r = qelmod::host_prepare_read(data);
  qel::var_info info{};
  if (r == 0 && qelmod::host_variable_info(data, sets->document_var, &info) != 2) {
    // The documents are texts: a numeric variable is named and refused.
    qelmod::host_log_line(
        "ERROR: The variable %.*s in the VAR statement is numeric; the document "
        "texts must be a character variable.",
        static_cast<int>(strnlen(info.name, sizeof info.name)), info.name);
    r = kRcFailed;
  }
  qel::ds_descriptor desc{};
  if (r == 0) r = qelmod::host_descriptor(data, &desc);
  if (r != 0) {
    return fail(r, stop_at::documents);
  }
  var_width = info.width;
  return true;
}

// The document buffer, the key and link buffers and the list probe.
bool run_state::allocate_buffers() {
  doc_size = var_width + 1;
  doc = static_cast<char*>(qelmod::host_pool_alloc(doc_size, 0x2002));
  c->key_size = 1024;
  c->key = static_cast<char*>(qelmod::host_pool_alloc(1024, 0x2002));
  c->link_size = 1024;
  link = static_cast<char*>(qelmod::host_pool_alloc(1024, 0x2002));
  if (!doc || !c->key || !link) {
    if (!c->key) c->key_size = 0;
    return fail(kRcNoMemory, stop_at::buffers);
  }
  qel::btree_object* probe_list = lists->ignore ? lists->ignore : lists->retain;
  if (probe_list) {
    void* cur = tree_cursor(probe_list);
    qel::btree_request pr{};
    uint32_t width = 0;
    if (cur && cursor_next(cur, &pr) == 0) width = pr.out_key_length;
    cursor_close(cur);
    if (width) {
      c->probe = static_cast<char*>(qelmod::host_pool_alloc(width, 0x2002));
      c->probe_size = c->probe ? static_cast<int32_t>(width) : 0;
      if (!c->probe) {
        return fail(kRcNoMemory, stop_at::buffers);
      }
    }
  }
  return true;
}

// The duplicate and term trees, and the parents' tree for stemming.
bool run_state::create_trees() {
  dedup = tree_create(ext, 18, 0, 0, 1);
  term_tree = tree_create(ext, 18, 0, 0, 0);
  if (!dedup || !term_tree) {
    return fail(kRcNoMemory, stop_at::trees);
  }
  if ((rec->flags & kOptStemming) && !lists->parents) {
    lists->parents = tree_create(ext, 18, 0, 0, 0);
    if (!lists->parents) {
      return fail(kRcNoMemory, stop_at::trees);
    }
  }
  return true;
}

bool run_state::read_earlier_table() {
  if (sets->inkey) {
    // A failed read of the earlier table fails the step: its term numbers
    // and counts would be partial.
    uint32_t irc = termsift_inkey_read(lists->parents, term_tree, sets, c, rec);
    if (irc == 0) irc = counts.load(term_tree);
    if (irc != 0) {
      return fail(irc, stop_at::earlier_tables);
    }
  }
  return true;
}

// Positions, the rows that parents need, and OUTOFFSET=.
bool run_state::define_offset_table() {
  positions = termsift_positions(rec, sets);
  c->counts = &counts;
  // Parents come from stemming, SYN= or an earlier term table; without
  // them no "+" row needs the rows' documents.
  counts.keep_rows = lists->parents != nullptr || sets->inkey != nullptr;
  if (sets->outoffset) {
    uint32_t orc = termsift_out_table_define(sets->outoffset, rec, sets);
    if (orc != 0) {
      return fail(orc, stop_at::earlier_tables);
    }
  }
  return true;
}

bool run_state::open_transcoders() {
  // Transcoders between the session encoding and UTF-8.
  qel::services_record* svc = qelmod::g_services;
  auto session_option =
      reinterpret_cast<int64_t (*)(qel::services_record*, const char16_t*, uint32_t, uint32_t)>(
          svc->slots[qel::kServiceSessionOption]);
  int64_t session = session_option ? session_option(svc, u"HQNLS.ZQV_SESSION_CEI", 21, 3) : -1;
  void* factory = svc->slots[qel::kServiceTranscoderFactory];
  if (!factory || session < 0) {
    return fail(kRcNoMemory, stop_at::transcoders);
  }
  rec->transcoder_factory = factory;
  rec->session_encoding_id = static_cast<int32_t>(session);
  rec->utf8_id = qelmod::object_slot<id_fn>(factory, 12)(factory, "UTF-8", 5);
  qelmod::object_slot<create_fn>(factory, 14)(factory, rec->session_encoding_id, rec->utf8_id,
                                              &rec->to_utf8);
  qelmod::object_slot<create_fn>(factory, 14)(factory, rec->utf8_id, rec->session_encoding_id,
                                              &rec->from_utf8);
  if (!rec->to_utf8 || !rec->from_utf8) {
    return fail(kRcNoMemory, stop_at::transcoders);
  }
  return true;
}

// The session encoding's name for the option record and the token types.
void run_state::name_encodings() {
  const qel::session_record* sr = qelmod::host_word<const qel::session_record*>(qel::kWordSession);
  uint32_t elen = 16;
  if (sr && qelmod::host_encoding_name(sr->encoding_id, 2, rec->encoding, &elen) == 0)
    rec->encoding_length = elen;
  // Token types read the terms in the session encoding.
  char session_name[33] = {};
  uint32_t slen = 32;
  if (qelmod::host_encoding_name(rec->session_encoding_id, 2, session_name, &slen) != 0) slen = 0;
  textfront_session_encoding(session_name, slen < 32 ? slen : 32);
}

void run_state::setup() {
  memcpy(language, rec->language, rec->language_length < 32 ? rec->language_length : 32);
  memcpy(encoding, rec->encoding, rec->encoding_length < 16 ? rec->encoding_length : 16);
  if (!load_front() || !prepare_documents() || !allocate_buffers() || !create_trees() ||
      !read_earlier_table() || !define_offset_table() || !open_transcoders())
    return;
  name_encodings();
  uint32_t orc = termsift_out_table_define(sets->out, rec, sets);
  if (orc != 0) fail(orc, stop_at::out_table);
}

// Checks the UTF-8 text of a document before it is parsed. A NUL byte
// would end the text for the parser: it is read as a blank. Bytes that are
// not UTF-8 are kept; the step names how many documents had either.
// (The text is the step's own buffer: the document variable's copy, the
// file's text or the converted text.)
void run_state::check_text(char* text, int32_t length) {
  bool nul = false, invalid = false;
  const auto* u = reinterpret_cast<const unsigned char*>(text);
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = kOnes * 0x80;
  for (int32_t i = 0; i < length;) {
    // Eight ASCII bytes without a NUL (most of a text) at a time.
    if (i + 8 <= length) {
      uint64_t w;
      memcpy(&w, u + i, 8);
      if (((w | (w - kOnes)) & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = u[i];
    if (b < 0x80) {
      if (b == 0) {
        text[i] = ' ';
        nul = true;
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence starting with b (0: none), and
    // the bounds of its second byte (no overlong forms, no surrogates, no
    // code point above U+10FFFF).
    int32_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    bool ok = n > 0 && i + n <= length && u[i + 1] >= lo && u[i + 1] <= hi;
    for (int32_t k = 2; ok && k < n; ++k) ok = u[i + k] >= 0x80 && u[i + k] <= 0xBF;
    if (!ok) {
      invalid = true;
      ++i;
    } else {
      i += n;
    }
  }
  documents_with_nul += nul;
  documents_not_utf8 += invalid;
}

void run_state::loop() {
  qel::ds_handle* data = sets->data;
  uint64_t read = 0;
  while (rc == 0) {
    qel::read_request req{data, 11, 0x40};
    uint32_t r = data->read(&req);
    data->last_rc = r;
    if (r != 0 || data->failed) r = qelmod::host_complete_read(&req, r, 1);
    if ((r & qel::kEndMask) == qel::kRcEndOfData) break;
    if (r != 0 && r != qel::kRcSuccessNote) {
      fail(r, stop_at::read);
      break;
    }
    // The value by its length: a document of 142 bytes in a variable of
    // 10,000 is read as 142 bytes, not copied and scanned with its padding.
    uint32_t vrc =
        qelmod::host_char_value_length(data, sets->document_var, var_width, doc, &doc_length);
    if (vrc == qel::kRcNoMoreRows) break;
    if (vrc != 0) {
      fail(vrc, stop_at::value);
      break;
    }
    document();
    qelmod::host_input_progress("reading documents", "documents", ++read, data);
  }
}

bool run_state::take_list(term_record** list) {
  term_record* l = *list;
  if (!l) return true;
  if (term_pair(l, kPairTerm).length < 0) {
    // An error report of the parser.
    const pair_ref msg = term_pair(l, kPairRole);
    if (msg.text && msg.length > 0) {
      qelmod::host_message(qel::msg::parser_error);
      qelmod::host_log_line("%*s", msg.length, msg.text);
      status_to_systermsift(msg.text, static_cast<uint32_t>(msg.length), 0);
      rec->flags |= kOptStatusStored;
    } else {
      qelmod::host_message(qel::msg::parser_error_without_message);
    }
    fail(kRcFailed, stop_at::parser_error);
    return false;
  }
  uint32_t r = termsift_terms_to_session(rec, l);
  if (r != 0) {
    fail(r, stop_at::session_terms);
    return false;
  }
  return true;
}

// One piece of a long document's records: converted, keyed and counted as
// the whole list would be (filtering keys and counting tallies record by
// record), then given back.
bool run_state::count_piece(term_record* piece) {
  terms = piece;
  if (!take_list(&terms)) return false;
  const uint32_t f = rec->flags;
  uint32_t r = 0;
  if (f & kOptStemming) {
    r = termsift_filter_terms(terms, c, &link, lists, rec);
    if (r != 0) {
      fail(r, stop_at::stemming);
      return false;
    }
  }
  r = termsift_count_terms(terms, c, lists, rec, doc_tree, &counts, sets);
  if (r != 0) {
    fail(r, stop_at::counting);
    return false;
  }
  table->free_terms(terms);
  terms = nullptr;
  return true;
}

// Advances the document number first, so that warnings about this
// document name it: the next number, or the second VAR variable's value.
bool run_state::next_document_number() {
  if (c->current_document == -1) {
    c->current_document = 1;
  } else if (sets->docnum_var) {
    double d = 0;
    uint32_t nrc = qelmod::host_num_value(sets->data, sets->docnum_var, &d);
    if (nrc != 0) {
      // A character id ("en000001") is named with its variable.
      qel::var_info info{};
      if (qelmod::host_variable_info(sets->data, sets->docnum_var, &info) == 2) {
        std::string id(info.width, ' ');
        if (qelmod::host_char_value(sets->data, sets->docnum_var, info.width, id.data()) == 0) {
          id.resize(
              static_cast<size_t>(bp_trimmed_length(id.data(), static_cast<int32_t>(id.size()))));
          qelmod::host_log_line(
              "ERROR: The document id %s in observation %d (variable %.*s) is not a whole number "
              "from -2147483648 to 2147483647; the second VAR variable gives the document "
              "numbers.",
              id.c_str(), static_cast<int>(documents_read + 1),
              static_cast<int>(strnlen(info.name, sizeof info.name)), info.name);
          return fail(kRcFailed, stop_at::document_number);
        }
      }
      return fail(nrc, stop_at::document_number);
    }
    // Document numbers are 32-bit: an id that does not fit is refused
    // rather than wrapped onto another document's number.
    if (std::isfinite(d) && (d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0)) {
      qelmod::host_log_line(
          "ERROR: The document id %.15g in observation %d is not a whole number "
          "from -2147483648 to 2147483647.",
          d, static_cast<int>(documents_read + 1));
      return fail(kRcFailed, stop_at::document_number);
    }
    c->current_document = std::isfinite(d) ? static_cast<int32_t>(d) : c->current_document + 1;
  } else {
    c->current_document += 1;
  }
  g_observation = c->current_document;
  ++documents_read;
  return true;
}

// NAMEDFILE: the text is the content of the file that the value names (a
// PDF, RTF, Word or XML file's text rather than its syntax; plain text and
// HTML go on as read). `before` is the document number before this one.
bool run_state::read_named_file(document_text& d, int32_t before) {
  int32_t flen = 0;
  uint32_t frc;
  if (is_cjk_file_language(language)) {
    if (file_text) qelmod::host_pool_free(file_text, static_cast<uint64_t>(file_capacity));
    file_text = nullptr;
    file_capacity = 0;
    frc = termsift_read_file_text(doc, d.length, &file_text, &flen, &file_capacity);
  } else {
    termsift_counters probe_counter = *c;
    probe_counter.current_document = before;
    frc = doc_read_fileref(&probe_counter, doc, d.length, &file_text, &flen, &file_capacity);
    if (flen > 0) --flen;  // the NUL that the reader counts
  }
  if (frc != 0) return fail(frc, stop_at::document_file);
  d.text = file_text ? file_text : "";
  d.length = flen;
  if (d.length > 0 && named_documents.convert(doc, d.text, d.length, named_text) != 0) {
    d.text = named_text.c_str();
    d.length = static_cast<int32_t>(named_text.size());
    d.utf8 = true;
  } else if (d.length == 0 && named_file_is_empty(doc)) {
    qelmod::host_log_line("WARNING: The document file %s is empty.", doc);
  }
  return true;
}

// The text in UTF-8 (a converted document is UTF-8 already).
bool run_state::to_utf8(document_text& d) {
  void* factory = rec->transcoder_factory;
  if (d.utf8 || !object_needed(factory, rec)) return true;
  uint32_t need = qelmod::object_slot<length_fn>(factory, 10)(
      factory, rec->session_encoding_id, rec->utf8_id, d.text, static_cast<uint32_t>(d.length));
  if (!termsift_buffer_room(&converted, &converted_size, need * 2 + 1))
    return fail(kRcNoMemory, stop_at::conversion_buffer);
  uint32_t written = 0;
  uint32_t crc = qelmod::object_slot<convert_fn>(rec->to_utf8, 4)(
      rec->to_utf8, d.text, static_cast<uint32_t>(d.length), converted, converted_size - 1,
      &written, 0);
  if (crc == qel::kRcPartialConversion) {
    if ((rec->flags & kOptVerbose) || g_transcode_budget > 0) {
      qelmod::host_message(qel::msg::characters_replaced, c->current_document);
      --g_transcode_budget;
    }
  } else if (crc != 0) {
    return fail(crc, stop_at::conversion);
  }
  converted[written] = 0;
  d.text = converted;
  d.length = static_cast<int32_t>(written);
  return true;
}

// The terms, entities and noun groups of the text.
bool run_state::parse(const char* text, int32_t length) {
  uint32_t f = rec->flags;
  if (f & kOptPartsOfSpeech) {
    bool stem = f & kOptStemming, tag = f & (kOptTagging | kOptPosFilterNoTagging);
    textfront_parse_fn p = stem && tag ? table->parse_stemmed_tagged
                           : stem      ? table->parse_stemmed
                           : tag       ? table->parse_tagged
                                       : table->parse_plain;
    // A long document's records are keyed and counted a piece at a time as
    // the parse goes, so that the document holds only one piece, where
    // nothing matches records across pieces: the document parse of the
    // English front, without entities and noun groups.
    if (p == textfront_parse_doc && !(f & (kOptNounGroups | kOptEntities)) &&
        dedup->key_count == 0) {
      const textfront_piece_sink sink{&run_state::take_piece, this, kPieceRecords};
      terms = textfront_parse_doc_pieces(text, length, f, &sink);
      if (rc != 0) return false;
    } else if (p) {
      terms = p(text, length, language, encoding, f);
    }
    if (!take_list(&terms)) return false;
  }
  bool cjk = strncmp(language, "chinese", 7) == 0 || strncmp(language, "japanese", 8) == 0 ||
             strncmp(language, "korean", 6) == 0;
  bool rules = table->liti_list != nullptr;
  auto entity_pass = [&]() {
    if (rules && table->entities_list)
      entities = table->entities_list(text, length, language, encoding, table);
    else if (!rules && table->entities)
      entities = table->entities(text, length, language, encoding, f);
  };
  if (cjk) {
    if (f & kOptEntities) {
      entity_pass();
      if (!take_list(&entities)) return false;
    }
    // Noun groups only when they are wanted.
    if (f & kOptNounGroups) {
      if (rules && table->cjk_noun_groups_list)
        noun_groups = table->cjk_noun_groups_list(text, length, language, encoding, table);
      else if (!rules && table->cjk_noun_groups)
        noun_groups = table->cjk_noun_groups(text, length, language, encoding);
      if (!take_list(&noun_groups)) return false;
    }
  } else if (f & (kOptNounGroups | kOptEntities)) {
    entity_pass();
    if (!take_list(&entities)) return false;
  }
  return true;
}

// Keys the document's lists (stemming first), drops the duplicates and
// counts what is left.
bool run_state::key_and_count() {
  uint32_t f = rec->flags;
  uint32_t r = 0;
  if (f & kOptStemming) {
    r = termsift_filter_terms(terms, c, &link, lists, rec);
    if (r == 0) r = termsift_key_entities(entities, noun_groups, c, &link, lists, rec);
    if (r != 0) return fail(r, stop_at::stemming);
  }
  r = termsift_drop_duplicate_terms(&entities, &noun_groups,
                                    (f & kOptPartsOfSpeech) ? &terms : nullptr, table, dedup);
  if (r != 0) return fail(r, stop_at::duplicates);
  if (entities) {
    rec->flags &= ~static_cast<uint32_t>(kOptPosFilterNoTagging);
    r = termsift_count_terms(entities, c, lists, rec, doc_tree, &counts, sets);
    rec->flags = f;
  }
  if (r == 0 && noun_groups)
    r = termsift_count_terms(noun_groups, c, lists, rec, doc_tree, &counts, sets);
  if (r == 0 && terms) r = termsift_count_terms(terms, c, lists, rec, doc_tree, &counts, sets);
  if (r != 0) return fail(r, stop_at::counting);
  return true;
}

// The document's rows of OUT= (and OUTOFFSET=). A row that cannot be
// written fails the step: the out table would be incomplete, and the
// parents' document counts come from its rows.
bool run_state::write_document_rows() {
  uint32_t r = 0;
  if (!positions) {
    r = termsift_write_counted_rows(&counts, sets->out, rec, sets);
  } else {
    numbers.clear();
    r = termsift_write_rows(doc_tree, sets->out, rec, sets, &numbers);
    if (r == 0) r = counts.record_rows(c->current_document, numbers.data(), numbers.size());
    if (r == 0 && sets->outoffset)
      r = termsift_write_rows(doc_tree, sets->outoffset, rec, sets, nullptr);
  }
  if (r != 0) return fail(r, stop_at::rows);
  r = doc_tree ? tree_empty(doc_tree) : 0;
  if (r != 0) return fail(r, stop_at::document_tree_empty);
  return true;
}

void run_state::document() {
  // The text: the variable's value without trailing blanks (over the
  // value's own length, which the padding to the variable's length only
  // extends with blanks), or the content of the file it names.
  document_text d{doc, bp_trimmed_length(doc, static_cast<int32_t>(doc_length)), false};
  doc[d.length] = 0;
  int32_t before = c->current_document;
  if (!next_document_number()) return;
  if ((rec->flags & kOptNamedFile) && !read_named_file(d, before)) return;
  if (!to_utf8(d)) return;
  if (!d.text) return;
  check_text(const_cast<char*>(d.text), d.length);
  counts.next_document();
  if (positions && !doc_tree) {
    doc_tree = tree_create(ext, 18, 0, termsift_positions(rec, sets) ? 1 : 0, 1);
    if (!doc_tree) {
      fail(kRcNoMemory, stop_at::document_tree);
      return;
    }
  }
  if (!parse(d.text, d.length) || !key_and_count() || !write_document_rows()) return;
  free_lists();
  if ((rec->flags & kOptBuildIndex) &&
      textfront_index_document(const_cast<char*>(d.text), d.length, c->current_document) != 0)
    fail(kRcFailed, stop_at::index_document);
}

void run_state::after_loop() {
  // Without parents (and no earlier term table) the term table is written
  // from the run's own table: the term tree would only hand its entries back
  // in the same order.
  const bool from_counts = !lists->parents && !sets->inkey;
  if (!from_counts) {
    uint32_t r = counts.store(term_tree);
    if (r != 0) {
      fail(r, stop_at::term_store);
      return;
    }
    // The table is done with; the term tree holds the counts now.
    counts.terms.release();
    counts.rests = std::vector<termsift_counts::term_rest>();
    counts.linked.release();
  }
  if (lists->parents) {
    ++c->last_term_number;
    uint32_t r = termsift_apply_parent_list(ext, term_tree, lists->parents, c->last_term_number,
                                            &ancestors, &children);
    if (r != 0) {
      fail(r, stop_at::term_store);
      return;
    }
  }
  // Terms can be numbered and still all be left out of the counts (a SELECT
  // or FILTER that matches nothing): the step then has no term table to
  // write, and an out table without one would stand beside a stale KEY=.
  const size_t counted = from_counts ? counts.terms.size() : term_tree ? term_tree->key_count : 0;
  if (counted == 0 || c->term_width <= 0) {
    qelmod::host_message(qel::msg::no_terms_found);
    fail(kRcFailed, stop_at::term_table);
    return;
  }
  uint32_t r = termsift_term_table_write(ext, sets, term_tree, ancestors, children, c->term_width,
                                         c->role_width, lists->start, lists->stop, rec, &counts,
                                         from_counts);
  if (r != 0) fail(r, stop_at::term_table);
}

uint32_t run_state::cleanup() {
  c->counts = nullptr;
  if (converted) qelmod::host_pool_free(converted, converted_size);
  converted = nullptr;
  if (rec->transcoder_factory) {
    for (void** t : {&rec->to_utf8, &rec->from_utf8}) {
      if (*t) qelmod::object_slot<release_fn>(*t, 2)(*t);
      *t = nullptr;
    }
  }
  if (file_text) qelmod::host_pool_free(file_text, static_cast<uint64_t>(file_capacity));
  file_text = nullptr;
  if (sets->out) {
    qelmod::host_free_descriptor(sets->out);
    qelmod::host_close(sets->out, 0);
  }
  free_lists();
  if (liti_ready && table->entity_free) table->entity_free(table);
  uint32_t first = 0;
  for (qel::btree_object** t : {&dedup, &term_tree, &doc_tree, &lists->parents, &ancestors,
                                &lists->stop, &lists->start, &lists->ignore, &lists->retain}) {
    uint32_t r = tree_close(t);
    if (r != 0 && first == 0) first = r;
  }
  if (c->probe) qelmod::host_pool_free(c->probe, static_cast<uint64_t>(c->probe_size));
  c->probe = nullptr;
  if (rc == 0 && first != 0) fail(first, stop_at::tree_close);
  const qel::host_record* hr = qelmod::host_word<const qel::host_record*>(qel::kWordHostRecord);
  rec->host_count =
      children ? static_cast<double>(children->key_count) : static_cast<double>(hr ? hr->count : 0);
  tree_close(&children);
  if (doc) qelmod::host_pool_free(doc, doc_size);
  doc = nullptr;
  if (c->key) qelmod::host_pool_free(c->key, static_cast<uint64_t>(c->key_size));
  c->key = nullptr;
  if (link) qelmod::host_pool_free(link, static_cast<uint64_t>(c->link_size));
  link = nullptr;
  if (set_up) {
    if (documents_with_nul > 0)
      qelmod::host_log_line("WARNING: %lld documents hold NUL bytes; each is read as a blank.",
                            static_cast<long long>(documents_with_nul));
    if (named_documents.converted() + named_documents.empty() > 0)
      qelmod::host_log_line(
          "NOTE: %lld document files (PDF, RTF, Word or XML) were converted to text; %lld "
          "converted to nothing and count as empty documents.",
          static_cast<long long>(named_documents.converted() + named_documents.empty()),
          static_cast<long long>(named_documents.empty()));
    if (documents_not_utf8 > 0)
      qelmod::host_log_line(
          "WARNING: %lld documents hold bytes that are not valid in the session encoding; they "
          "are kept as they are.",
          static_cast<long long>(documents_not_utf8));
    if (documents_read == 0) {
      // A document that stopped the run has said why.
      if (rc == 0) {
        qelmod::host_message(qel::msg::no_documents_read);
        rc = kRcFailed;
      }
    } else if (c->last_term_number <= 0 && rc == 0) {
      qelmod::host_message(qel::msg::no_terms_found);
      fail(kRcFailed, stop_at::no_terms);
    } else {
      rec->documents = c->current_document;
      rec->terms = c->last_term_number;
    }
  }
  // The terminate slot writes the full-text index of a BUILDINDEX step; an
  // index that could not be written fails the step.
  if (table->terminate && table->terminate(static_cast<uint32_t>(stop)) != 0)
    fail(kRcFailed, stop_at::index_write);
  if (rc == qel::kRcNoMemory) {
    rc = kRcNoMemory;
    qelmod::host_report_code(rc);
  }
  return rc;
}

}  // namespace

void termsift_set_text_front(text_front_setup_fn setup, liti_setup_fn liti) {
  g_setup = setup ? setup : &textfront_engine_setup;
  g_liti_setup = setup ? liti : &textfront_liti_setup;
}

void termsift_engine_error(uint32_t, const char* text) {
  int32_t n = text ? static_cast<int32_t>(strnlen(text, 128)) : 0;
  while (n > 0 && text[n - 1] == '\n') --n;  // the log ends the line
  qelmod::host_message(qel::msg::engine_error_text, n, text ? text : "");
  throw run_abandoned{};
}

uint32_t termsift_run(parser_table* table, engine_option_record* rec, termsift_counters* counters,
                      termsift_data_sets* sets, termsift_list_trees* lists, int32_t document_var,
                      qel::slot_object* hqbplus, const char*) {
  g_transcode_budget = 3;
  sets->document_var = document_var;
  run_state st{table, rec, counters, sets, lists, hqbplus};
  set_p_catch(&termsift_engine_error);
  set_mem_catch(&termsift_engine_error);
  try {
    st.setup();
    st.set_up = st.rc == 0;
    if (st.rc == 0) st.loop();
    if (st.rc == 0) st.after_loop();
  } catch (const run_abandoned&) {
    st.rc = kRcFailed;
    if (st.stop == stop_at::none) st.stop = stop_at::engine_error;
  }
  try {
    return st.cleanup();
  } catch (const run_abandoned&) {
    return kRcFailed;
  }
}
