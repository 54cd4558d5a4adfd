// Builds over a document source: the builder picks its source from its
// configuration (vix_builder_build) and runs the document pass over it and
// then the term pass (build_vix_builder).
//
// The source, in this order: the caller's callback when one is set; the list
// file when the configuration names one; the flatsite file when it names
// one; the documents of a builder command (copied into the builder) when no
// port is set; otherwise the socket feed on the port (vix_sources.h). Every
// document is taken in through the intake of its type (vix_intake.h).
//
// The same options that make a builder (new_options_vix_builder) configure
// its source; read_source_options_vix_builder reads them, in this order:
// "-x_coord_field", "-y_coord_field", "-z_coord_field" (info fields whose
// numbers are each document's coordinates), "-list", "-port" (which also
// registers extension "xml" with type "xml"), "-connect_timeout",
// "-reconnect_timeout" (milliseconds), "-int_sorter" (a document's date is
// the integer after KEY= in its info text), "-save_nb_doc_terms" (the
// number of words of each document is kept), "-flatsite" with "-doc_start",
// "-doc_end", "-url_start", "-url_end", "-type_start", "-type_end",
// "-default_type", "-date_field" and "-to_date_field" (each empty when
// absent), "-sent_tkzo" and "-vqx" (the list and flatsite sources read the
// configuration's vqx fields as vqx text, vix_vqx.h).
//
// Per-document values beyond the date, each kept in the document table only
// when the configuration asks for it: the to-date (a flatsite to-date
// field), the third value (a value reader; the table's sort keys), the word
// count ("-save_nb_doc_terms") and x, y, z (a coordinate field each).
//
// A flatsite document's date is the integer after DATE_FIELD= at the start
// of a line of its info text (the date field is an info field of the
// configuration); with a to-date field its to-date is the larger of that
// date and the to-date field's integer. Flatsite documents take no third
// value.
//
// Wildcard words: when the configuration has wildcard fields, the document
// pass writes every token longer than two bytes of each vdoc's wildcard
// text, lower-cased, one a line to P.expt, and the term pass makes P.expo
// from it (vix_wildcard_expander.h).
//
// A failed build leaves no index file: every step's status is checked, and
// on failure the files the build wrote under its prefix (P.ctx, P.ccd,
// P.N.cnk, P.alph, P.toc, P.idx, P.expt, P.expo, and the log) are removed.
// The builder writes in place under its prefix: a program that replaces an
// index gives it the staging prefix of a file_set_stage
// (mvstd/file_set_replace.h) and puts the finished set in place whole, so
// that the old index stays as it was until then and after a failure.
// A socket source that sees no peer within its time-out fails the build.
//
// Errors are raised with code 0 through the error handler.
//
// Thread safety: a build runs in the calling thread; a builder belongs to
// one thread.
#ifndef MVIX_VIX_VIX_BUILD_H
#define MVIX_VIX_VIX_BUILD_H

#include <cstdint>
#include <string>
#include <vector>

#include "mvix/vix/vix_sources.h"

struct string_pair_table;
struct tokenizer;
struct tokenizer_o;
struct vdoc_ops;
struct vix;
struct vix_builder;

// What a builder keeps for its document source (owned by the builder).
struct vix_build_settings {
  vix_source_callback callback = nullptr;
  void* callback_argument = nullptr;
  // The documents of a builder command, handed out by the command source.
  std::vector<std::string> command_urls, command_types, command_texts;
  tokenizer* sentence_tokenizer = nullptr;  // owned
  uint32_t save_nb_doc_terms = 0;
  uint32_t vqx = 0;      // "-vqx": vqx fields read as vqx text (list, flatsite)
  char separator = ';';  // between the texts of one element's occurrences
  int keep_markers = 0;  // flatsite markers kept in the text
  // The size of P.expt before a continued builder's run appended to it (a
  // failed run cuts the file back to it); -1 when the run appends nothing.
  int64_t kept_words = -1;
};

// The settings of the builder, made at the first call.
vix_build_settings* build_settings_vix_builder(vix_builder* builder);
void free_build_settings_vix(vix_build_settings* settings);

// Reads the source options (above) from the table. Returns 1, or 0 after
// raising "the option %s needs -fields\n" (a source option without a field
// configuration), "Unable to open %s." (a sentence tokenizer that does not
// load) or what registering the "xml" type raises.
int read_source_options_vix_builder(vix_builder* builder, const string_pair_table* options);
// 1 when the configuration names a list file, a flatsite file or a port.
int has_named_source_vix_builder(const vix_builder* builder);

// Setters of the source. Those of the configuration do nothing without
// one.
void vix_builder_set_list(vix_builder* builder, const char* path);
void set_port_vix_builder(vix_builder* builder, uint32_t port);
void set_connect_timeout_vix_builder(vix_builder* builder, uint32_t ms);
void set_reconnect_timeout_vix_builder(vix_builder* builder, uint32_t ms);
// Stores key followed by "=" and makes read_key_date_vix the date reader.
void set_int_sorter_vix_builder(vix_builder* builder, const char* key);
// A non-empty to-date field sets the to-date flag of the configuration.
void set_flatsite_vix_builder(vix_builder* builder, const char* file, const char* doc_start,
                              const char* doc_end, const char* url_start, const char* url_end,
                              const char* type_start, const char* type_end,
                              const char* default_type, const char* date_field,
                              const char* to_date_field);
void set_source_callback_vix_builder(vix_builder* builder, vix_source_callback callback,
                                     void* argument);
// Copies the documents (urls, types and texts of equal length) the command
// source hands out.
void set_command_docs_vix_builder(vix_builder* builder, const std::vector<std::string>& urls,
                                  const std::vector<std::string>& types,
                                  const std::vector<std::string>& texts);
// Loads the sentence tokenizer (a sentence tokenizer file, type 9238743;
// mvltk/sentence_token.h). Returns 1, or 0 after raising "Unable to open
// %s.".
int vix_builder_set_sentence_tokenizer(vix_builder* builder, const char* path);

// The document source of the builder (above). Null after the source raised
// (a list or flatsite file that does not open, a port that cannot be
// listened on).
vix_source* vix_builder_build(vix_builder* builder);

// Both passes over the builder's source: creates the folders of the prefix,
// opens the files, indexes every document the source hands out (documents
// the intake passes over are counted in *passed_over when that is not
// null), writes P.expt and P.expo for wildcard fields, and runs the term
// pass. The new handle (its term table is the caller's to write with
// write_idx_vix), or null after a raise, with no index file left under the
// prefix.
vix* build_vix_builder(vix_builder* builder, void* search_context, int64_t* passed_over);

// The document pass of a chunk-only builder (or any builder) without the
// term pass: the chunk records, P.ctx, P.ccd, P.alph and P.expt stay for a
// later run, which continues the builder once it is saved
// (vix_builder_save, vix_builder_file.h). build_vix_builder refuses a
// chunk-only builder. Returns 1, or 0 after a raise, with the files of this
// run removed (a continued builder's files cut back to where they were).
int build_chunks_vix_builder(vix_builder* builder, void* search_context, int64_t* passed_over);
// The term pass of a builder whose documents are all in (a builder loaded
// from its file) and P.expo from P.expt: the new handle, or null after a
// raise.
vix* finish_loaded_vix_builder(vix_builder* builder);

// After a failed build: closes the builder's files and removes every file a
// build writes under its prefix (vix_builder_remove_files, P.expt and
// P.expo) and, with a log level, its log. A continued builder's P.expt is
// cut back to what the earlier runs wrote.
void remove_build_files_vix(vix_builder* builder);

// Called by the builder for every new document: appends the document's
// to-date, third value, word count (0, raised by the builder per word) and
// coordinates to the arrays the configuration asks for, setting their
// flags at the first document.
void record_doc_values_vix_builder(vix_builder* builder, vdoc_ops* ops);

// Writes the tokens longer than two bytes of text, lower-cased as the
// dictionary's terms are (fold_case_vix_alph), one a line.
// Returns 1, or 0 when a write failed.
int write_wildcard_words_vix(FILE* file, tokenizer_o* tokenizer, const char* text);

#endif  // MVIX_VIX_VIX_BUILD_H
