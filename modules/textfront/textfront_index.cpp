// BUILDINDEX: the step's documents go to a full-text index builder as the
// "body" field of one index document each; the index is written at the end
// of a successful step and takes the old one's place after the step's
// commit (svc::at_commit).
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "binding.h"
#include "engine_option_record.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvdt/string_pair_table.h"
#include "mvfilter/html_text_content.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvstd/d_string.h"
#include "mvstd/file_set_replace.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "textfront_internal.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The folder of the index when INDEXPATH= is not given: the WORK library's
// folder (the library itself when it is a folder).
std::string work_folder() {
  const char* text = nullptr;
  uint32_t length = 0;
  if (qelmod::host_system_option("WORK", &text, &length) != 0 || text == nullptr) return ".";
  std::string path(text, length);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The staging of the step's index: the builder writes there, and the new
// index takes the place of the old one whole once the step's data sets are
// saved; the old index stays as it was until then, and after a failure.
std::unique_ptr<file_set_stage> g_index_stage;

struct index_not_installed {};

// After the step's commit: the staged index `data` (a file_set_stage) is
// put in place when the step's data sets were saved, else dropped; the
// staging folder goes either way. An engine error is the step's ERROR.
uint32_t install_staged_index(void* data, uint32_t committed) {
  std::unique_ptr<file_set_stage> stage(static_cast<file_set_stage*>(data));
  if (!committed) return 0;
  const exception_handler previous = get_p_catch();
  set_p_catch([](uint32_t, const char* text) {
    int32_t n = text ? static_cast<int32_t>(strnlen(text, 128)) : 0;
    while (n > 0 && text[n - 1] == '\n') --n;  // the log ends the line
    qelmod::host_message(qel::msg::engine_error_text, n, text ? text : "");
    throw index_not_installed{};
  });
  int installed = 0;
  try {
    installed = stage->commit(vix_index_set_extensions());
  } catch (const index_not_installed&) {
  }
  set_p_catch(previous);
  return installed ? 0 : 1;
}

// An index name is one name inside the index folder: no folder part, not
// "." or "..".
bool plain_index_name(const std::string& name) {
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

void free_index_objects() {
  textfront_globals& g = g_textfront;
  if (g.index_builder) free_vix_builder(g.index_builder, 0);
  g.index_builder = nullptr;
  if (g.index_token) free_token_tokenizer_o(g.index_tokenizer, g.index_token, 0);
  g.index_token = nullptr;
  if (g.index_tokenizer) free_tokenizer_o(g.index_tokenizer, 0);
  g.index_tokenizer = nullptr;
  if (g.index_doc) free_vix_doc(g.index_doc, 0);
  g.index_doc = nullptr;
  if (g.index_options) free_string_pair_table(g.index_options, 0);
  g.index_options = nullptr;
  g_index_stage.reset();
}

}  // namespace

uint32_t textfront_index_setup(parser_table* table, const engine_option_record* options) {
  textfront_globals& g = g_textfront;
  const std::string name =
      options->index_name && *options->index_name ? options->index_name : "mvindex";
  const std::string folder =
      options->index_path && *options->index_path ? options->index_path : work_folder();
  if (!plain_index_name(name)) {
    qelmod::host_log_line(
        "ERROR: INDEXNAME=%s is not an index name: it may not hold \"/\" or be \".\" or "
        "\"..\".",
        name.c_str());
    return 0x80000000u;
  }
  const std::string prefix = folder + "/" + name;
  if (!table->index_tokenizer_path || !table->index_config_path) {
    qelmod::host_log_line(
        "ERROR: BUILDINDEX needs the index tokenizer and the index configuration.");
    return 0x80000000u;
  }
  g.index_tokenizer = load_cjk_tokenizer_o(table->index_tokenizer_path);
  if (!g.index_tokenizer) return 0x80000000u;
  g.index_token = new_token_tokenizer_o(g.index_tokenizer);
  g.index_options = new_string_pair_table();
  if (!g.index_token || !g.index_options) return kTextfrontNoMemory;
  string_pair_set(g.index_options, "-build", "-");
  g_index_stage = std::make_unique<file_set_stage>(prefix);
  if (!g_index_stage->begin()) return 0x80000000u;
  string_pair_set(g.index_options, "-prefix", g_index_stage->prefix().c_str());
  string_pair_set(g.index_options, "-tkzo", table->index_tokenizer_path);
  string_pair_set(g.index_options, "-fields", table->index_config_path);
  string_pair_set(g.index_options, "-ctx", "0");
  string_pair_set(g.index_options, "-ccd", "1");
  string_pair_set(g.index_options, "-max_info", "0");
  string_pair_set(g.index_options, "-chunk_size", "1000000");
  g.index_builder = new_options_vix_builder(0, g.index_options);
  if (!g.index_builder || !open_files_vix_builder(g.index_builder)) return 0x80000000u;
  if (get_field_number_vix_builder(g.index_builder, "body") == 100000000u) {
    qelmod::host_log_line("ERROR: The index configuration %s defines no field \"body\".",
                          table->index_config_path);
    return 0x80000000u;
  }
  g.index_doc = new_vix_doc(get_coll_context_vix_builder(g.index_builder));
  return 0;
}

uint32_t textfront_index_document(char* text, int32_t length, int64_t document_number) {
  textfront_globals& g = g_textfront;
  if (length <= 0 || !g.index_builder) return 0;
  d_string_own converted;
  if (textfront_is_html(text, length)) {
    converted.reset(new_d_string(0));
    if (!converted) return kTextfrontNoMemory;
    html_to_text_content(converted.get(), text, nullptr, 0, nullptr, 0, 1, 0);
    text = get_d_string(converted.get());
  }
  for (char* p = text; *p; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';
  set_id_vix_doc(g.index_doc, std::to_string(document_number).c_str());
  for (int more = first_token_tokenizer_o(g.index_tokenizer, g.index_token, text); more;
       more = next_token_tokenizer_o(g.index_tokenizer, g.index_token, text))
    if (!set_field_vix_doc(g.index_doc, "body", get_text_token(g.index_token))) return 1;
  const int ok = index_doc_vix_builder(g.index_builder, g.index_doc, nullptr);
  reset_vix_doc(g.index_doc);
  return ok ? 0 : 1;
}

uint32_t textfront_index_finish(uint32_t failure) {
  textfront_globals& g = g_textfront;
  if (!g.index_builder) {
    free_index_objects();
    return 0;
  }
  uint32_t status = 0;
  if (failure == 0) {
    // An engine error raised here reaches the step's handler, which throws;
    // the index objects are freed all the same and the step fails.
    try {
      vix* index = finish_vix_builder(g.index_builder);
      const int written = index && write_idx_vix(get_prefix_vix_builder(g.index_builder), index);
      free_vix(index, 0);
      if (written && g_index_stage &&
          qelmod::host_at_commit(&install_staged_index, g_index_stage.get()) == 0)
        g_index_stage.release();  // the host's now
      else
        status = 1;
    } catch (...) {
      status = 1;
    }
  }
  if (failure != 0 || status != 0) vix_builder_remove_files(g.index_builder);
  free_index_objects();
  return status;
}
