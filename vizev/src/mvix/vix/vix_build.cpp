/*
 * Configures a builder's document source and drives whole builds over it. Options and setters
 * write into the builder's configuration or its settings, vix_builder_build turns these into one
 * source, document_pass_vix_builder feeds that source to the builder while collecting wildcard
 * words, and run_term_pass merges the result into a handle. The document pass has to end first,
 * because the term pass reads the files it closed. The entry points hold a build_cleanup guard, so
 * that an early return after it is armed removes what was written.
 */
#include "mvix/vix/vix_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mvdt/string_pair_table.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_intake.h"
#include "mvix/wildcard_expander/wildcard_expander.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

void free_vix_0(vix* h) { free_vix(h, 0); }
using vix_own = std::unique_ptr<vix, free_fn<free_vix_0>>;
using source_own = std::unique_ptr<vix_source, free_fn<free_source_vix>>;
void release_expander_0(vix_wildcard_expander* e) { release_vix_wildcard_expander(e, 0); }
using expander_own = std::unique_ptr<vix_wildcard_expander, free_fn<release_expander_0>>;

// Gives an empty string for an absent option, because the flatsite setter assigns these values to
// strings and reads the first byte of the last one, neither of which works on null.
const char* text_or_empty(const string_pair_table* options, const char* key) {
  const char* v = string_pair_lookup(key, options);
  return v != nullptr ? v : "";
}

// The source options that configure intake; they need a configuration.
constexpr const char* kIntakeOptions[] = {
    "-x_coord_field",   "-y_coord_field",     "-z_coord_field", "-list",    "-port",
    "-connect_timeout", "-reconnect_timeout", "-int_sorter",    "-flatsite"};

}  // namespace

// b->sources can stay null for a whole build when nothing needs a setting, so code that only reads
// settings tests the pointer instead of calling this.
vix_build_settings* build_settings_vix_builder(vix_builder* b) {
  if (b->sources == nullptr) b->sources = new vix_build_settings{};
  return b->sources;
}

void free_build_settings_vix(vix_build_settings* s) {
  if (s == nullptr) return;
  // The struct holds the tokenizer as a raw pointer, so delete alone would leak it.
  if (s->sentence_tokenizer != nullptr) free_tokenizer(s->sentence_tokenizer, 0);
  delete s;
}

int read_source_options_vix_builder(vix_builder* b, const string_pair_table* options) {
  coll_context* cc = b->cc;
  // The setters silently do nothing without a configuration, so these options are refused here
  // rather than lost.
  if (cc == nullptr)
    for (const char* key : kIntakeOptions)
      if (string_pair_lookup(key, options) != nullptr) {
        P_THROWF(MV_ERROR, "the option %s needs -fields\n", key);
        return 0;
      }
  if (cc != nullptr) {
    if (const char* v = string_pair_lookup("-x_coord_field", options))
      set_x_coord_field_coll_context(cc, v);
    if (const char* v = string_pair_lookup("-y_coord_field", options))
      set_y_coord_field_coll_context(cc, v);
    if (const char* v = string_pair_lookup("-z_coord_field", options))
      set_z_coord_field_coll_context(cc, v);
    if (const char* v = string_pair_lookup("-list", options)) vix_builder_set_list(b, v);
    // The presence of the option registers the xml type, but only a number other than 0 selects
    // the socket: "-port 0" adds the type and leaves the choice of source as if no port were
    // given.
    if (string_pair_lookup("-port", options) != nullptr) {
      set_port_vix_builder(b, option_u32_vix(options, "-port", 0));
      if (!vix_builder_add_type(b, "xml", "xml")) return 0;
    }
    if (string_pair_lookup("-connect_timeout", options) != nullptr)
      set_connect_timeout_vix_builder(b, option_u32_vix(options, "-connect_timeout", 0));
    if (string_pair_lookup("-reconnect_timeout", options) != nullptr)
      set_reconnect_timeout_vix_builder(b, option_u32_vix(options, "-reconnect_timeout", 0));
    if (const char* v = string_pair_lookup("-int_sorter", options))
      set_int_sorter_vix_builder(b, v);
  }
  // This option and "-vqx" live in the builder's settings, so they work without a configuration.
  // Only their presence counts; the value is not read.
  if (string_pair_lookup("-save_nb_doc_terms", options) != nullptr)
    build_settings_vix_builder(b)->save_nb_doc_terms = 1;
  if (string_pair_lookup("-vqx", options) != nullptr) build_settings_vix_builder(b)->vqx = 1;
  if (cc != nullptr)
    if (const char* v = string_pair_lookup("-flatsite", options))
      set_flatsite_vix_builder(
          b, v, text_or_empty(options, "-doc_start"), text_or_empty(options, "-doc_end"),
          text_or_empty(options, "-url_start"), text_or_empty(options, "-url_end"),
          text_or_empty(options, "-type_start"), text_or_empty(options, "-type_end"),
          text_or_empty(options, "-default_type"), text_or_empty(options, "-date_field"),
          text_or_empty(options, "-to_date_field"));
  if (const char* v = string_pair_lookup("-sent_tkzo", options))
    if (!vix_builder_set_sentence_tokenizer(b, v)) return 0;
  return 1;
}

// A callback or command documents do not count as a named source. new_options_vix_builder uses the
// result to set no_source.
int has_named_source_vix_builder(const vix_builder* b) {
  const coll_context* cc = b->cc;
  return cc != nullptr && (!cc->list_path.empty() || !cc->flatsite_path.empty() || cc->port != 0)
             ? 1
             : 0;
}

void vix_builder_set_list(vix_builder* b, const char* path) {
  if (b->cc != nullptr) set_list_coll_context(b->cc, path);
}

void set_port_vix_builder(vix_builder* b, uint32_t port) {
  if (b->cc != nullptr) b->cc->port = port;
}

void set_connect_timeout_vix_builder(vix_builder* b, uint32_t ms) {
  if (b->cc != nullptr) b->cc->connect_timeout = ms;
}

void set_reconnect_timeout_vix_builder(vix_builder* b, uint32_t ms) {
  if (b->cc != nullptr) b->cc->reconnect_timeout = ms;
}

void set_int_sorter_vix_builder(vix_builder* b, const char* key) {
  if (b->cc == nullptr) return;
  b->cc->int_sorter_key = std::string(key) + "=";
  set_date_reader_coll_context(b->cc, read_key_date_vix);
}

void set_flatsite_vix_builder(vix_builder* b, const char* file, const char* doc_start,
                              const char* doc_end, const char* url_start, const char* url_end,
                              const char* type_start, const char* type_end,
                              const char* default_type, const char* date_field,
                              const char* to_date_field) {
  coll_context* cc = b->cc;
  if (cc == nullptr) return;
  cc->flatsite_path = file;
  cc->doc_start = doc_start;
  cc->doc_end = doc_end;
  cc->url_start = url_start;
  cc->url_end = url_end;
  cc->type_start = type_start;
  cc->type_end = type_end;
  cc->default_type = default_type;
  cc->date_field = date_field;
  cc->to_date_field = to_date_field;
  // The flag makes record_doc_values_vix_builder keep to-dates, and it makes
  // new_options_vix_builder refuse to continue a loaded builder that already has documents.
  cc->to_date_set = *to_date_field != '\0' ? 1 : 0;
}

void set_source_callback_vix_builder(vix_builder* b, vix_source_callback callback, void* argument) {
  vix_build_settings* s = build_settings_vix_builder(b);
  s->callback = callback;
  s->callback_argument = argument;
}

void set_command_docs_vix_builder(vix_builder* b, const std::vector<std::string>& urls,
                                  const std::vector<std::string>& types,
                                  const std::vector<std::string>& texts) {
  vix_build_settings* s = build_settings_vix_builder(b);
  s->command_urls = urls;
  s->command_types = types;
  s->command_texts = texts;
}

int vix_builder_set_sentence_tokenizer(vix_builder* b, const char* path) {
  // The new tokenizer is loaded before the old one is freed, so a failed call leaves the earlier
  // one in place.
  tokenizer* t = load_tokenizer(path);
  if (t == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  vix_build_settings* s = build_settings_vix_builder(b);
  if (s->sentence_tokenizer != nullptr) free_tokenizer(s->sentence_tokenizer, 0);
  s->sentence_tokenizer = t;
  return 1;
}

// The first kind that is configured decides: a list file that does not open gives null and does
// not fall through to the flatsite file or the port. With neither settings nor a named source the
// result is a command source over empty lists, not an error.
vix_source* vix_builder_build(vix_builder* b) {
  const vix_build_settings* s = b->sources;
  if (s != nullptr && s->callback != nullptr)
    return new_callback_source_vix(s->callback, s->callback_argument);
  const coll_context* cc = b->cc;
  const int vqx = s != nullptr && s->vqx != 0;
  if (cc != nullptr && !cc->list_path.empty()) {
    vix_source* list = new_typed_list_source_vix(cc->list_path.c_str(), cc, b->plugin_of_ext);
    if (list != nullptr) set_vqx_source_vix(list, vqx);
    return list;
  }
  if (cc != nullptr && !cc->flatsite_path.empty()) {
    vix_flatsite_markers m;
    m.doc_start = cc->doc_start;
    m.doc_end = cc->doc_end;
    m.url_start = cc->url_start;
    m.url_end = cc->url_end;
    m.type_start = cc->type_start;
    m.type_end = cc->type_end;
    m.default_type = cc->default_type;
    m.keep_markers = s != nullptr && s->keep_markers != 0;
    vix_source* flat = new_flatsite_source_vix(cc->flatsite_path.c_str(), m);
    if (flat != nullptr) set_vqx_source_vix(flat, vqx);
    return flat;
  }
  if (cc == nullptr || cc->port == 0) {
    static const std::vector<std::string> none;
    return s != nullptr
               ? new_command_source_vix(s->command_urls, s->command_types, s->command_texts)
               : new_command_source_vix(none, none, none);
  }
  // The configuration keeps the port in 32 bits and the socket options in 16. Without this test
  // the cast below would turn 65616 into port 80.
  if (cc->port > 65535) {
    p_throw(MV_ERROR, "can't open the port\n");
    return nullptr;
  }
  vix_socket_options o;
  o.port = static_cast<uint16_t>(cc->port);
  o.connect_timeout_ms = cc->connect_timeout;
  o.reconnect_timeout_ms = cc->reconnect_timeout;
  return new_socket_source_vix(o);
}

void record_doc_values_vix_builder(vix_builder* b, vdoc_ops* ops) {
  vix_docs* t = b->docs;
  const coll_context* cc = b->cc;
  // The flags are fixed at the first document, so an array that is kept has an entry for every
  // document. Setting one later would leave the earlier documents without entries and shift the
  // rest.
  if (t->nb_docs == 0) {
    // The arrays a configuration asks for; they then grow with every
    // document.
    t->has_end_dates = cc != nullptr && cc->to_date_set != 0;
    t->has_sort_keys = cc != nullptr && cc->value_reader != nullptr;
    t->has_term_counts = b->sources != nullptr && b->sources->save_nb_doc_terms != 0;
    t->has_x = cc != nullptr && !cc->x_field.empty();
    t->has_y = cc != nullptr && !cc->y_field.empty();
    t->has_z = cc != nullptr && !cc->z_field.empty();
  }
  // A source without the slot still pushes a filler, here and in the arrays below, so that the
  // index into each array stays the document number.
  if (t->has_end_dates)
    t->end_dates.push_back(
        static_cast<uint32_t>(ops->to_date ? ops->to_date(ops) : VIX_NO_TO_DATE));
  if (t->has_sort_keys)
    t->sort_keys.push_back(static_cast<uint32_t>(ops->value3 ? ops->value3(ops) : 0));
  if (t->has_term_counts) t->term_counts.push_back(0);
  if (t->has_x) t->x.push_back(ops->x ? ops->x(ops) : 0.0f);
  if (t->has_y) t->y.push_back(ops->y ? ops->y(ops) : 0.0f);
  if (t->has_z) t->z.push_back(ops->z ? ops->z(ops) : 0.0f);
}

int write_wildcard_words_vix(FILE* f, tokenizer_o* tokenizer, const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  token* t = new_token_tokenizer_o(tokenizer);
  if (t == nullptr) return 0;
  const size_t size = std::strlen(text);
  std::string word;
  bool ok = true;
  for (int more = first_token_tokenizer_o(tokenizer, t, text); ok && more;
       more = next_token_tokenizer_o(tokenizer, t, text)) {
    // char_end is the offset of the last byte, not one past it: start 4 and end 6 give a length of
    // 3. An end before the start would make the unsigned length wrap.
    if (t->is_virtual || t->char_end < t->char_start || t->char_end >= size) continue;
    const size_t n = t->char_end - t->char_start + 1;
    // The limit counts bytes, so in UTF-8 a two-letter word with an accented letter has three and
    // is kept.
    if (n <= 2) continue;
    word.assign(text + t->char_start, n);
    // Folded as the dictionary's terms are, capitals beyond ASCII too.
    fold_case_vix_alph(word.data());
    word.push_back('\n');
    ok = std::fwrite(word.data(), 1, word.size(), f) == word.size();
  }
  free_token_tokenizer_o(tokenizer, t, 0);
  return ok ? 1 : 0;
}

void remove_build_files_vix(vix_builder* b) {
  vix_builder_remove_files(b);
  const std::string p = get_prefix_vix_builder(b);
  // With an empty prefix the names below would be bare extensions such as ".expo" in the working
  // directory.
  if (p.empty()) return;
  if (!b->continued)
    std::remove((p + ".expt").c_str());
  else if (b->sources != nullptr && b->sources->kept_words >= 0)
    (void)truncate((p + ".expt").c_str(), static_cast<off_t>(b->sources->kept_words));
  std::remove((p + ".expo").c_str());
  // The log's name is formed as in open_files_vix_builder; the two must stay in step or the log is
  // left behind.
  if (b->log_level != 0)
    std::remove(((b->log_prefix.empty() ? p : b->log_prefix) + ".log").c_str());
}

namespace {

// Removes what a failed build wrote under the prefix unless disarmed.
class build_cleanup {
 public:
  explicit build_cleanup(vix_builder* b) : b_(b) {}
  ~build_cleanup() {
    if (b_ != nullptr) remove_build_files_vix(b_);
  }
  // A copy would stay armed after the original is disarmed and would delete the files of a
  // finished build.
  build_cleanup(const build_cleanup&) = delete;
  build_cleanup& operator=(const build_cleanup&) = delete;
  void disarm() { b_ = nullptr; }

 private:
  vix_builder* b_;
};

// A file that cannot be opened counts as not empty, so run_term_pass goes on to build the
// expansion data from it instead of quietly leaving them out.
bool empty_file(const std::string& path) {
  file_own f(std::fopen(path.c_str(), "rb"));
  return f && std::fgetc(f.get()) == EOF;
}

}  // namespace

namespace {

// The document pass over the builder's source, ended: P.ctx, P.ccd, the
// chunk records, P.alph and, for wildcard fields, P.expt (appended to by a
// continued builder). 1, or 0 after a raise.
int document_pass_vix_builder(vix_builder* b, int64_t* passed_over) {
  source_own source(vix_builder_build(b));
  if (!source || !open_files_vix_builder(b)) return 0;
  const std::string prefix = get_prefix_vix_builder(b);
  const bool wildcards = b->cc != nullptr && b->cc->nb_wildcard > 0;
  const std::string expt = prefix + ".expt";
  std::unique_ptr<checked_save> words;
  file_own appended;
  FILE* words_file = nullptr;
  if (wildcards) {
    if (b->continued) {
      // The earlier runs' words stay; a failed run cuts its own off.
      struct stat st {};
      // The size has to be taken before anything is appended. If the file held 500 bytes and this
      // run adds 120 before failing, remove_build_files_vix cuts it back to 500. A missing file
      // counts as 0.
      build_settings_vix_builder(b)->kept_words =
          stat(expt.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
      appended.reset(std::fopen(expt.c_str(), "ab"));
      words_file = appended.get();
    } else {
      words = std::make_unique<checked_save>(expt.c_str());
      words_file = words->stream();
    }
    if (words_file == nullptr) {
      P_THROWF(MV_ERROR, "can't write wildcard file %s\n", expt.c_str());
      return 0;
    }
  }
  if (build_typed_from_source_vix(b, source.get(), passed_over, words_file) < 0) return 0;
  source.reset();
  // Buffered words may fail to reach the disk only at the close, so P.expt counts as written after
  // this status and not before.
  if (wildcards && !(words ? words->commit() : close_checked_file(appended.release()))) {
    P_THROWF(MV_ERROR, "can't write wildcard file %s\n", expt.c_str());
    return 0;
  }
  return end_document_pass_vix_builder(b);
}

// The term pass and, for wildcard fields, P.expo from P.expt.
vix* run_term_pass(vix_builder* b) {
  const std::string prefix = get_prefix_vix_builder(b);
  const bool wildcards = b->cc != nullptr && b->cc->nb_wildcard > 0;
  const std::string expt = prefix + ".expt";
  vix_own h(term_pass_vix_builder(b));
  if (!h) return nullptr;
  // The expansion data of the wildcard words; a build whose wildcard fields
  // gave no word has none.
  if (wildcards && !empty_file(expt)) {
    expander_own e(build_vix_wildcard_expander(expt.c_str()));
    if (!e || !save_vix_wildcard_expander((prefix + ".expo").c_str(), e.get())) return nullptr;
  }
  return h.release();
}

}  // namespace

vix* build_vix_builder(vix_builder* b, void* search_context, int64_t* passed_over) {
  (void)search_context;
  if (b->chunk_only) {
    p_throw(MV_ERROR, "a chunk-only build ends with its chunks (build_chunks_vix_builder)\n");
    return nullptr;
  }
  if (!vix_builder_make_prefix_dirs(b)) return nullptr;
  // Armed after the refusals above, so that neither a chunk-only builder nor a folder that cannot
  // be made leads to the removal of files.
  build_cleanup cleanup(b);
  if (!document_pass_vix_builder(b, passed_over)) return nullptr;
  vix_own h(run_term_pass(b));
  if (!h) return nullptr;
  cleanup.disarm();
  return h.release();
}

int build_chunks_vix_builder(vix_builder* b, void* search_context, int64_t* passed_over) {
  (void)search_context;
  if (!vix_builder_make_prefix_dirs(b)) return 0;
  build_cleanup cleanup(b);
  if (!document_pass_vix_builder(b, passed_over)) return 0;
  cleanup.disarm();
  return 1;
}

vix* finish_loaded_vix_builder(vix_builder* b) {
  // No document pass runs here. For a continued builder whose kept_words is still -1, a failure
  // therefore leaves P.expt whole and removes P.toc, P.idx and P.expo.
  build_cleanup cleanup(b);
  vix_own h(run_term_pass(b));
  if (!h) return nullptr;
  cleanup.disarm();
  return h.release();
}
