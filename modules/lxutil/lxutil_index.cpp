// SEARCH BUILD and LOAD: the full-text index of the DOC= texts.
//
// The index files are named once per run: the tokenizer and the field
// configuration come from the resource folder (RESOURCES=, else
// $QELROOT/lexmo/qelmisc), the index lies in INDEXPATH= (else the WORK
// library's folder) under INDEXNAME= (else "mvindex"). BUILD gives every
// DOC= row with a whole identifier of at least 1 to the index builder, its
// text tokenized into the field "body"; LOAD opens the index for searching.
// A built index takes the place of the old one only after the step's data
// sets are saved (svc::at_commit); until then it lies in the index's staging
// folder, where a LOAD of the same step opens it.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "binding.h"
#include "lx_engine_guard.h"
#include "lx_host.h"
#include "lxutil.h"
#include "lxutil_search.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvdt/string_pair_table.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvstd/file_set_replace.h"
#include "mvstd/mem.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace lxutil {

namespace {

using namespace qelmod;

using id_fn = int32_t (*)(void*, const char*, uint32_t);
using create_fn = uint32_t (*)(void*, int32_t, int32_t, void**);
using needed_fn = uint32_t (*)(void*, int32_t, int32_t);
using length_fn = uint32_t (*)(void*, int32_t, int32_t, const char*, uint32_t);
using convert_fn = uint32_t (*)(void*, const char*, uint32_t, char*, uint32_t, uint32_t*, uint64_t);
using release_fn = uint32_t (*)(void*);

bool readable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string with_separator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
  return folder;
}

std::string text_of(const text_ref& t) {
  return t.length > 0 ? std::string(t.text, static_cast<size_t>(t.length)) : std::string();
}

bool host_env(const char* name, std::string& value) {
  using env_fn = uint32_t (*)(const char*, uint32_t, char*, uint32_t, uint32_t*);
  char buf[2048];
  uint32_t len = 0;
  if (host_entry<qel::svc::environment_value, env_fn>()(name, static_cast<uint32_t>(strlen(name)),
                                                        buf, sizeof buf, &len) != 0)
    return false;
  value.assign(buf, len < sizeof buf ? len : sizeof buf);
  return true;
}

// The folder of the WORK library (the library itself when it is a folder).
bool work_folder(std::string& folder) {
  const char* text = nullptr;
  uint32_t length = 0;
  if (host_system_option("WORK", &text, &length) != 0 || !text) return false;
  std::string path(text, length);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    folder = path;
    return true;
  }
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  return true;
}

}  // namespace

// The language table: name, code, tokenizer suffix.
struct index_language {
  const char* name;
  const char* code;
  const char* suffix;
};
constexpr index_language kIndexLanguages[] = {
    {"german", "de", ".utf8.tkzo"},     {"english", "en", ".utf8.tkzo"},
    {"french", "fr", ".utf8.tkzo"},     {"spanish", "es", ".utf8.tkzo"},
    {"chinese", "zh", ".tkzo"},         {"simplified-chinese", "zh", ".tkzo"},
    {"portuguese", "pt", ".utf8.tkzo"}, {"italian", "it", ".utf8.tkzo"},
    {"dutch", "nl", ".utf8.tkzo"},      {"swedish", "sv", ".utf8.tkzo"},
    {"arabic", "ar", ".utf8.tkzo"},     {"japanese", "jp", ".tkzo"},
    {"korean", "kr", ".tkzo"},          {"polish", "pl", ".utf8.tkzo"},
    {"danish", "da", ".utf8.tkzo"},     {"finnish", "fi", ".utf8.tkzo"},
    {"bokmal", "no", ".utf8.tkzo"},     {"norwegian", "no", ".utf8.tkzo"},
};

// The tokenizer file name of a language ("en.utf8.tkzo" by default, empty
// for a language outside the table).
std::string lxutil_index_tokenizer_name(std::string language) {
  while (!language.empty() && (language.back() == ' ' || language.back() == '\0'))
    language.pop_back();
  if (language.empty()) return "en.utf8.tkzo";
  for (char& c : language)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (const index_language& l : kIndexLanguages)
    if (language == l.name) return std::string(l.code) + l.suffix;
  return {};
}

// Names the index files: 0, 512 (language), 515 (tokenizer file) or 896
// (no WORK folder).
uint32_t lxutil_prepare_index_files(search_options* sr, const std::string& language) {
  lxutil_search_state& st = *sr->state;
  const std::string tokenizer = lxutil_index_tokenizer_name(language);
  if (tokenizer.empty()) {
    return fail_with(msg::no_index_tokenizer, static_cast<int32_t>(language.size()),
                     language.c_str());
  }
  std::string folder = text_of(sr->resources_path);
  if (folder.empty()) {
    std::string root;
    host_env("QELROOT", root);
    folder = with_separator(root) + "lexmo/qelmisc";
  }
  st.resource_folder = with_separator(folder);
  st.tokenizer_path = st.resource_folder + tokenizer;
  st.config_path = st.resource_folder + "vix.config";
  if (!readable_file(st.tokenizer_path)) {
    issue(msg::index_tokenizer_unreadable, st.tokenizer_path.c_str());
    return 515;
  }
  std::string index_folder = text_of(sr->index_path);
  if (index_folder.empty() && !work_folder(index_folder)) {
    issue(msg::work_folder_unknown);
    return 896;
  }
  const std::string name = sr->index_name.length > 0 ? text_of(sr->index_name) : "mvindex";
  // The index stays inside its folder: one name, no folder part.
  if (name.find('/') != std::string::npos || name == "." || name == "..") {
    return fail_with(msg::indexname_not_valid, name.c_str());
  }
  st.prefix_path = with_separator(index_folder) + name;
  st.index_file_path = st.prefix_path + ".idx";
  sr->index_files_ready = 1;
  return 0;
}

lxutil_session_transcoders::~lxutil_session_transcoders() {
  for (void* c : {to_utf8, from_utf8})
    if (c) object_slot<release_fn>(c, 2)(c);
}

uint32_t lxutil_make_transcoders(lxutil_session_transcoders* t) {
  if (t->to_utf8 && t->from_utf8) return 0;
  qel::services_record* svc = g_services;
  auto session_option =
      reinterpret_cast<int64_t (*)(qel::services_record*, const char16_t*, uint32_t, uint32_t)>(
          svc ? svc->slots[qel::kServiceSessionOption] : nullptr);
  const int64_t session =
      session_option ? session_option(svc, u"HQNLS.ZQV_SESSION_CEI", 21, 3) : -1;
  t->factory = svc ? svc->slots[qel::kServiceTranscoderFactory] : nullptr;
  if (!t->factory || session < 0) {
    return fail_with(msg::text_not_converted);
  }
  t->session_id = static_cast<int32_t>(session);
  t->utf8_id = object_slot<id_fn>(t->factory, 12)(t->factory, "UTF-8", 5);
  object_slot<create_fn>(t->factory, 14)(t->factory, t->session_id, t->utf8_id, &t->to_utf8);
  object_slot<create_fn>(t->factory, 14)(t->factory, t->utf8_id, t->session_id, &t->from_utf8);
  if (!t->to_utf8 || !t->from_utf8) {
    return fail_with(msg::text_not_converted);
  }
  return 0;
}

namespace {

// Converts `text` with `converter` into `out`, grown to twice the converted
// size that the service reports, so that a text of any length fits.
uint32_t convert(lxutil_session_transcoders* t, void* converter, int32_t from, int32_t to,
                 const char* text, int32_t length, std::string* out) {
  const uint32_t n = static_cast<uint32_t>(length > 0 ? length : 0);
  if (object_slot<needed_fn>(t->factory, 11)(t->factory, from, to) == 0) {
    out->assign(text, n);
    return 0;
  }
  const uint32_t need = object_slot<length_fn>(t->factory, 10)(t->factory, from, to, text, n);
  out->assign(static_cast<size_t>(need) * 2 + 1, '\0');
  uint32_t written = 0;
  const uint32_t rc = object_slot<convert_fn>(converter, 4)(
      converter, text, n, out->data(), static_cast<uint32_t>(out->size() - 1), &written, 0);
  out->resize(written);
  if (rc != 0 && rc != qel::kRcPartialConversion && rc != 0x803FE808u) {
    return fail_with(msg::text_not_converted);
  }
  return 0;
}

}  // namespace

uint32_t lxutil_transcode(lxutil_session_transcoders* t, const char* text, int32_t length,
                          std::string* out) {
  return convert(t, t->to_utf8, t->session_id, t->utf8_id, text, length, out);
}

uint32_t lxutil_transcode_back(lxutil_session_transcoders* t, const char* text, int32_t length,
                               std::string* out) {
  return convert(t, t->from_utf8, t->utf8_id, t->session_id, text, length, out);
}

namespace {

// The builder and its working objects; everything is freed on the way out.
// The builder writes in the staging folder of the index, whose new files
// take the place of the old index whole after the step's commit; the old
// index stays as it was until then, and after a failure.
struct index_builder {
  std::unique_ptr<file_set_stage> stage;
  string_pair_table* options = nullptr;
  vix_builder* builder = nullptr;
  vix_doc* doc = nullptr;
  tokenizer_o* tokenizer = nullptr;
  token* tok = nullptr;
  bool finished = false;
  ~index_builder() {
    lx_engine_scope guard(true);
    try {
      if (builder && !finished) vix_builder_remove_files(builder);
      if (builder) free_vix_builder(builder, 0);
      if (tok) free_token_tokenizer_o(tokenizer, tok, 0);
      if (tokenizer) free_tokenizer_o(tokenizer, 0);
      if (doc) free_vix_doc(doc, 0);
      if (options) free_string_pair_table(options, 0);
      stage.reset();
    } catch (const lx_engine_failure&) {
    }
  }
};

uint32_t lxutil_build_index(index_builder* b, const lxutil_search_state& st) {
  b->options = new_string_pair_table();
  if (!b->options) return 800;
  string_pair_set(b->options, "-build", "-");
  b->stage = std::make_unique<file_set_stage>(st.prefix_path);
  if (!b->stage->begin()) return 531;
  string_pair_set(b->options, "-prefix", b->stage->prefix().c_str());
  string_pair_set(b->options, "-tkzo", st.tokenizer_path.c_str());
  string_pair_set(b->options, "-fields", st.config_path.c_str());
  string_pair_set(b->options, "-ctx", "0");
  string_pair_set(b->options, "-ccd", "1");
  string_pair_set(b->options, "-max_info", "0");
  string_pair_set(b->options, "-chunk_size", "1000000");
  b->builder = new_options_vix_builder(0, b->options);
  if (!b->builder || !open_files_vix_builder(b->builder)) return 531;
  if (get_field_number_vix_builder(b->builder, "body") == 100000000u) {
    issue(msg::index_config_no_body, st.config_path.c_str());
    return 531;
  }
  b->doc = new_vix_doc(get_coll_context_vix_builder(b->builder));
  b->tokenizer = load_cjk_tokenizer_o(st.tokenizer_path.c_str());
  if (!b->doc || !b->tokenizer) return 531;
  b->tok = new_token_tokenizer_o(b->tokenizer);
  return b->tok ? 0 : 800;
}

// One document: its id, then every token of its text as the next value of
// the field "body". 0, or 531 when the builder refuses it.
uint32_t lxutil_index_document(const std::string& text, const char* id, index_builder* b) {
  set_id_vix_doc(b->doc, id);
  const char* p = text.c_str();
  for (int t = first_token_tokenizer_o(b->tokenizer, b->tok, p); t;
       t = next_token_tokenizer_o(b->tokenizer, b->tok, p))
    if (!set_field_vix_doc(b->doc, "body", get_text_token(b->tok))) return 531;
  const int ok = index_doc_vix_builder(b->builder, b->doc, nullptr);
  reset_vix_doc(b->doc);
  return ok ? 0 : 531;
}

}  // namespace

// The host's hold on a built index until the step's commit, and the search
// options of the context that opened it (null once the context is
// released).
struct lxutil_staged_index {
  std::unique_ptr<file_set_stage> stage;
  search_options* owner = nullptr;
};

namespace {

// The engine's text without its line end, for a message of our own.
std::string engine_reason(const char* text) {
  std::string reason = text ? text : "";
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

std::string g_install_failure;  // the engine's text while an index is put in place

void note_install_failure(uint32_t, const char* text) {
  g_install_failure = engine_reason(text);
  throw lx_engine_failure{};
}

// After the step's commit: the staged index of `data` (an
// lxutil_staged_index) takes the place of the old one when the step's data
// sets were saved; otherwise, or when that fails, the old index stays whole
// and the context that opened the new one closes it, so that it searches
// only an index in place. The staging folder goes either way.
uint32_t lxutil_install_staged_index(void* data, uint32_t committed) {
  std::unique_ptr<lxutil_staged_index> staged(static_cast<lxutil_staged_index*>(data));
  lx_engine_scope guard;
  set_p_catch(&note_install_failure);
  g_install_failure.clear();
  const std::string target = staged->stage->target();
  int installed = 0;
  try {
    installed = committed && staged->stage->commit(vix_index_set_extensions());
  } catch (const lx_engine_failure&) {
  }
  if (search_options* sr = staged->owner) {
    sr->state->staged = nullptr;
    if (!installed && sr->state->index) {
      try {
        free_vix(sr->state->index, 0);
      } catch (const lx_engine_failure&) {
      }
      sr->state->index = nullptr;
      sr->index_open = 0;
    }
  }
  staged.reset();
  if (installed || !committed) return 0;
  const std::string reason =
      g_install_failure.empty() ? std::string("the engine gave no reason") : g_install_failure;
  return fail_with(msg::index_not_installed, target.c_str(), static_cast<int32_t>(reason.size()),
                   reason.c_str());
}

// The terms pass and the index's files in the staging folder, handed to the
// host to be installed after the step's commit; *staged_prefix names them
// for the step's own LOAD.
uint32_t lxutil_finish_index(index_builder* b, search_options* sr, std::string* staged_prefix) {
  vix* index = finish_vix_builder(b->builder);
  const int written = index && write_idx_vix(get_prefix_vix_builder(b->builder), index);
  if (index) free_vix(index, 0);
  if (!written) {
    return fail_with(msg::data_unreadable);
  }
  b->finished = true;
  *staged_prefix = b->stage->prefix();
  auto staged = std::make_unique<lxutil_staged_index>();
  staged->stage = std::move(b->stage);
  staged->owner = sr;
  if (host_at_commit(&lxutil_install_staged_index, staged.get()) != 0) {
    return fail_with(msg::data_unreadable);
  }
  sr->state->staged = staged.release();  // the host's now
  return 0;
}

uint32_t lxutil_index_documents(lxutil_run* run, std::string* staged_prefix) {
  search_options& sr = run->search;
  input_tables& in = run->inputs;
  qel::ds_handle* ds = in.doc_ds;
  lxutil_session_transcoders transcoders;
  if (lxutil_make_transcoders(&transcoders) != 0) {
    return fail_with(msg::converters_not_created);
  }
  uint32_t type = 0, width = 0;
  if (in.text_var > 0 && !lx_var_info(ds, in.text_var, &type, &width)) {
    return fail_with(msg::data_unreadable);
  }
  static const char* const kIds[] = {"_DOCUMENT_", "INDEX", "KEY", nullptr};
  const int32_t id_var = lx_find_first(ds, kIds, nullptr);
  if (!id_var) {
    issue(msg::variable_not_in_data_set, "_DOCUMENT_, KEY, or INDEX", "DOC");
    return 531;
  }
  index_builder b;
  if (uint32_t rc = lxutil_build_index(&b, *sr.state)) {
    if (rc == 800) issue(msg::memory_exhausted);
    return rc;
  }
  std::string text(width, ' '), utf8;
  lx_reader reader;
  if (!reader.start(ds)) {
    return fail_with(msg::data_unreadable);
  }
  for (int more = reader.next(); more != 0; more = reader.next()) {
    if (more < 0) {
      return fail_with(msg::data_unreadable);
    }
    const double id = reader.number(id_var);
    const int32_t obs = static_cast<int32_t>(reader.obs);
    if (lx_missing(id)) {
      issue(msg::missing_number, obs, "DOC");
      return 531;
    }
    if (id < 1 || id != std::floor(id) || id > 2147483647.0) {
      issue(msg::not_whole_at_least_one, "_DOCUMENT_, KEY or INDEX", "DOC", obs);
      return 531;
    }
    if (in.text_var <= 0 || type != 2) continue;
    reader.text(in.text_var, width, text.data());
    int32_t length = static_cast<int32_t>(width);
    while (length > 0 && (text[static_cast<size_t>(length) - 1] == ' ' ||
                          text[static_cast<size_t>(length) - 1] == '\0'))
      --length;
    if (lxutil_transcode(&transcoders, text.data(), length, &utf8) != 0) continue;
    for (char& c : utf8)
      if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    if (uint32_t rc =
            lxutil_index_document(utf8, std::to_string(static_cast<int64_t>(id)).c_str(), &b))
      return rc;
  }
  return lxutil_finish_index(&b, &sr, staged_prefix);
}

// Loads the index of prefix_path for querying. 0, or the code of the
// message that says it cannot be opened.
uint32_t lxutil_open_query_engine(lxutil_search_state* st, const std::string& prefix_path) {
  if (!readable_file(prefix_path + ".alph")) {
    return fail_with(msg::no_index_to_open, prefix_path.c_str());
  }
  st->index = load_vix_prefix(prefix_path.c_str(), 0);
  if (!st->index) {
    return fail_with(msg::no_index_to_open, prefix_path.c_str());
  }
  return 0;
}

uint32_t lxutil_open_index(search_options* sr) {
  lxutil_search_state& st = *sr->state;
  if (st.index) {
    sr->index_open = 1;
    return 0;
  }
  if (uint32_t rc = lxutil_open_query_engine(&st, st.prefix_path)) return rc;
  sr->index_open = 1;
  return 0;
}

bool ensure_state(search_options* sr) {
  if (!sr->state) sr->state = new (std::nothrow) lxutil_search_state();
  return sr->state != nullptr;
}

// LANGUAGE=, else the language of the parser options (CONFIG=).
std::string index_language_of(const lxutil_run* run) {
  std::string language = text_of(run->search.index_language);
  if (language.empty() && run->language_length > 0)
    language.assign(run->language,
                    static_cast<size_t>(std::min<int32_t>(run->language_length, 16)));
  return language;
}

}  // namespace

namespace {

// Names the index files when needed, then runs `work` with engine errors
// ending it with `engine_code`.
template <typename F>
uint32_t index_phase(search_options* sr, const std::string& language, uint32_t engine_code,
                     F work) {
  if (!ensure_state(sr)) {
    return fail_with(msg::memory_exhausted);
  }
  lx_engine_scope guard(true);
  try {
    if (!sr->index_files_ready)
      if (uint32_t rc = lxutil_prepare_index_files(sr, language)) return rc;
    return work();
  } catch (const lx_engine_failure&) {
    return engine_code;
  }
}

}  // namespace

uint32_t lxutil_build_index_phase(lxutil_run* run) {
  search_options& sr = run->search;
  return index_phase(&sr, index_language_of(run), 531, [&]() -> uint32_t {
    // A rebuilt index replaces the one that is open.
    if (sr.state->index) {
      free_vix(sr.state->index, 0);
      sr.state->index = nullptr;
      sr.index_open = 0;
    }
    std::string staged;
    if (uint32_t rc = lxutil_index_documents(run, &staged)) return rc;
    if (!sr.load_index) return 0;
    // The new files are read through the handle's descriptors and maps,
    // which stay valid when they are renamed into place.
    if (uint32_t rc = lxutil_open_query_engine(sr.state, staged)) return rc;
    sr.index_open = 1;
    return 0;
  });
}

uint32_t lxutil_load_index_phase(lxutil_run* run) {
  search_options& sr = run->search;
  return index_phase(&sr, text_of(sr.index_language), 521, [&] { return lxutil_open_index(&sr); });
}

void lxutil_release_search(search_options* sr) {
  if (!sr->state) return;
  // A built index the host still holds no longer has a context to tell.
  if (sr->state->staged) sr->state->staged->owner = nullptr;
  lx_engine_scope guard(true);
  try {
    if (sr->state->index) free_vix(sr->state->index, 0);
  } catch (const lx_engine_failure&) {
  }
  delete sr->state;
  sr->state = nullptr;
  sr->index_open = 0;
  sr->index_files_ready = 0;
}

}  // namespace lxutil
