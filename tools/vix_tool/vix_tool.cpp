// _vix, the index tool: one operation on index files per invocation.
//
// The whole command line is vetted first (check_command_line_vix): on the
// first problem its message goes to the standard error stream and the tool
// ends with status 1, before anything runs. The options are then stored in an
// option table (read_command_line_vix) and the run mode's operation runs.
// Operations whose engine code this build does not hold are refused with a
// message and status 1; nothing is pretended.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvfilter/document_convert.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/proto/vix_shared_info.h"
#include "mvix/tool/vix_builder_server.h"
#include "mvix/tool/vix_command_line.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_build.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vix_serialized.h"
#include "mvix/vix/vix_sources.h"
#include "mvix/wildcard_expander/wildcard_expander.h"
#include "mvltk/parse_repository.h"
#include "mvqa/qa_config.h"
#include "mvqa/qa_router.h"
#include "mvstd/file_set_replace.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"

namespace {

constexpr const char kHelp[] =
    "Usage: _vix RUN_MODE OPTIONS...\n"
    "Runs one operation on the files of a full-text index.\n"
    "\n"
    "Run modes available in this build:\n"
    "  -build -prefix P -tkzo T -fields F -sent_tkzo S -ext E... [-chunk_only]\n"
    "      [-builder B.bdr] [-salph S]\n"
    "      (-list L | -flatsite F -doc_start .. -default_type T -date_field D\n"
    "      | -port N) [-ctx N] [-ccd 0|1] [-max_info N] [-int_sorter K]\n"
    "      [-pdf_converter PROGRAM] ...\n"
    "                                     build the index P from the files listed\n"
    "                                     in L, the documents of the flatsite file\n"
    "                                     F or a feed on 127.0.0.1:N; -chunk_only\n"
    "                                     saves the builder as P.bdr instead, and\n"
    "                                     -salph S gives its new terms ids after\n"
    "                                     those of the dictionary image S; the -ext\n"
    "                                     types pdf, rtf and doc convert documents\n"
    "                                     to text, PDF with PROGRAM (default\n"
    "                                     pdftotext on PATH; \"\" the built-in reader)\n"
    "  -check -prefix P [-load_ccd 0|1]   check the consistency of the index P\n"
    "  -check -prefix P -list L -ext E... -tkzo T -fields F -sent_tkzo S\n"
    "                                     compare the contexts of P (built with\n"
    "                                     -ctx 2) with the documents listed in L\n"
    "  -check -builder_prefix B [-salph S]\n"
    "                                     check the index the saved builder B.bdr holds\n"
    "  -list_urls -prefix P               print the identifier of every document of P\n"
    "  -list_urls -main_builder_prefix P B\n"
    "                                     ... of P, then of the saved builder B (the\n"
    "                                     documents marked deleted left out)\n"
    "  -builder_server -fields F -tkzo T -sent_tkzo S -ext E... [-vbs_port N]\n"
    "      [-thread N] [-timeout MS] [-max_vdocs_in_builder N] [-cleanup_index_dirs]\n"
    "      [-log_prefix L] [-ctx N] [-ccd 0|1] [-max_info N]\n"
    "                                     run the builder server on 127.0.0.1 (a free\n"
    "                                     port, printed, unless -vbs_port); index\n"
    "                                     prefixes are taken below the current folder\n"
    "  -query INDEX [-mmap 0|1] [-load_ccd 0|1] [-vis_router R] [-kqd K]\n"
    "      [-vis_allow_inexact_matches]\n"
    "                                     run the requests of the standard input on\n"
    "                                     the index and write their answers; QASEARCH\n"
    "                                     and CSEARCH questions are prepared with the\n"
    "                                     router configuration R and the question-type\n"
    "                                     dictionary K\n"
    "  -query INDEX -port N [-thread N] [-close_socket 0|1] [-timeout MS]\n"
    "      [-skt_queue_size N] [-admin-port N] [-log_level L -log_prefix P]\n"
    "                                     run the query server on 127.0.0.1; the\n"
    "                                     administration pages answer 127.0.0.1;\n"
    "                                     their actions need the secret written\n"
    "                                     (mode 0600) to $VIZEV_ADMIN_SECRET_FILE,\n"
    "                                     else P.admin.secret, else vix_admin.secret;\n"
    "                                     with $VIZEV_SESSION_KEY set, searches must\n"
    "                                     carry SESSION_KEY with that value\n"
    "      INDEX: -prefix P, -main_aux_prefix P A, -main_builder_prefix P B,\n"
    "             -multi_prefix N P1 ... PN or -vsvr N H1 P1 ... HN PN\n"
    "             (B: the builder B.bdr saved by -build -chunk_only -salph P.salph)\n"
    "  -query -builder_prefix B [-salph S] [-tkzo T] [-fields F]\n"
    "                                     the saved builder B.bdr alone, reading\n"
    "                                     queries with T and the field names of F\n"
    "      [-mmap 0|1|2] [-salph S]      -mmap 2 opens the images of -create_mmap,\n"
    "                                     with the dictionary image S\n"
    "  -create_mmap -prefix P            write the images P.sidx, P.tkzo, P.salph\n"
    "  -create_mmap -sort -prefix P -new_prefix R\n"
    "                                     write P in date order as R, then R's images\n"
    "  -create_alph_mmap -prefix P       write the dictionary image P.salph\n"
    "  -create_router -prefix P -router R\n"
    "                                     write the term dictionary, field table and\n"
    "                                     tokenizer of P to the router file R\n"
    "  -build_patch -prefix P [-list L] [-bool B]\n"
    "                                     add the deletions of L (identifiers, one\n"
    "                                     a line) and the boolean changes of B to\n"
    "                                     the patch P.pch, which P is opened with\n"
    "  -apply_patch -prefix P -new_prefix Q\n"
    "                                     write P with its patch applied as Q\n"
    "  -union -prefix P -prefix2 Q -new_prefix R [-alph_merge] [-mmap L] [-mmap2 L]\n"
    "                                     write the documents of P, then those of Q,\n"
    "                                     as the index R (the dictionaries merged)\n"
    "      [-salph S] [-salph2 S2]       open P and Q over the dictionary images S, S2\n"
    "      [-append_alph]                Q's term ids continue P's (Q built with\n"
    "                                     -salph P.salph): keep them, append Q's terms\n"
    "  -delete_doc -prefix P -new_prefix R -list L\n"
    "                                     write P without the documents whose\n"
    "                                     identifiers L lists (one a line) as R\n"
    "  -delete_doc -builder_prefix B -list L\n"
    "                                     mark the documents of the saved builder\n"
    "                                     B.bdr whose urls L lists as deleted\n"
    "  -update_bool -prefix P -new_prefix R -bool B\n"
    "                                     write P with the boolean changes of B\n"
    "                                     (\"ID <== FIELD:VALUE\" or \"FIELD:VALUE\") as R\n"
    "  -sort -prefix P -new_prefix R      write P with its documents in date order as R\n"
    "  -check_sorted -prefix P            tell whether the documents of P are in date\n"
    "                                     order (status 1 when not)\n"
    "  -check_inclusive -prefix P -prefix2 Q\n"
    "                                     tell whether P holds everything of Q\n"
    "                                     (status 1 when not)\n"
    "  -global_update -multi_prefix N P1 ... PN\n"
    "                                     record the vdoc total of the set in each\n"
    "                                     Pi.idx and each term's count over the set in\n"
    "                                     Pi.gdf: query servers of the Pi then rank as\n"
    "                                     one index of the set\n"
    "  -create_parse_repository          write the grammar repository to the standard\n"
    "                                     output; -build and -query load such a file\n"
    "                                     with -parse_repository FILE\n"
    "  -list_words_in_alph -alph A       print every term of the dictionary file A\n"
    "  -build_wildcard_expander -in W -out E\n"
    "                                     save the wildcard expander of the words of W\n"
    "  -match_wildcard_expander -in E [-max_wildcard_expansions N] < PATTERNS\n"
    "                                     print the words of E each pattern of the\n"
    "                                     input matches, then an empty line\n"
    "  -union_wildcard_expander E1 E2 -out E\n"
    "                                     save the expander of the words of both\n"
    "  -h                                 print this help\n"
    "\n"
    "The maintenance modes never write the indexes they read: -new_prefix must\n"
    "name another index. The command line of every other run mode (-callback_coll,\n"
    "-unindex, -xu) is checked, but the operation is refused with status 1: these\n"
    "modes have no operation in this tool.\n";

using table_own = std::unique_ptr<string_pair_table, void (*)(string_pair_table*)>;

// The first run mode given, in the check's order of precedence.
const char* run_mode(const string_pair_table* t) {
  for (const char* const* m = vix_run_modes; *m != nullptr; ++m)
    if (string_pair_lookup(*m, t) != nullptr) return *m;
  return nullptr;
}

using spec_own = std::unique_ptr<vix_index_spec, void (*)(vix_index_spec*)>;
using vix_own = std::unique_ptr<vix, void (*)(vix*)>;
void free_vix_0(vix* h) { free_vix(h, 0); }
void print_condition(uint32_t code, const char* message);

int refuse(const char* text, const char* mode) {
  std::fprintf(stderr, text, mode);
  return 1;
}

vix* open_index(const string_pair_table* t, const char* mode) {
  const char* prefix = string_pair_lookup("-prefix", t);
  if (prefix == nullptr) {
    refuse("Error:  The run mode \"%s\" needs the option \"-prefix\".\n", mode);
    return nullptr;
  }
  vix* handle = load_vix_prefix(prefix, 0);
  if (handle == nullptr) std::fprintf(stderr, "Error:  Cannot open the index \"%s\".\n", prefix);
  return handle;
}

// The index a checking or listing mode reads: -prefix P, or what the
// index options name (-builder_prefix B with -salph S, -main_builder_prefix
// P B), through the index description as -query opens it.
vix* open_described_index(const string_pair_table* t, const char* mode) {
  if (string_pair_lookup("-builder_prefix", t) == nullptr &&
      string_pair_lookup("-main_builder_prefix", t) == nullptr)
    return open_index(t, mode);
  set_p_catch(print_condition);
  spec_own spec(read_options_vix_index_spec(t, nullptr),
                [](vix_index_spec* s) { free_vix_index_spec(s, 0); });
  vix* handle = spec ? load_by_spec_vix(spec.get(), nullptr, nullptr) : nullptr;
  if (handle == nullptr) {
    const char* named = string_pair_lookup("-builder_prefix", t);
    std::fprintf(stderr, "Error:  Cannot open the index \"%s\".\n",
                 named != nullptr ? named : string_pair_lookup("-main_builder_prefix", t));
  }
  return handle;
}

// Every local index of handle, in document order.
void local_parts(vix* handle, std::vector<vix*>& out) {
  if (handle->kind == VIX_COMPOSITE) {
    for (vix* p : handle->parts) local_parts(p, out);
  } else if (handle->kind == VIX_LOCAL) {
    out.push_back(handle);
  }
}

// -check: the consistency of -prefix P, or of the index the saved builder
// -builder_prefix B holds (its chunks and postings read and indexed in
// memory, as a query of B sees them). An index of context level 2 or more
// with its contexts also has its stored contexts checked against the
// positions of its postings (the progress on the standard error stream).
int run_check(const string_pair_table* t) {
  vix* handle = open_described_index(t, "-check");
  if (handle == nullptr) return 1;
  std::string report, progress;
  std::vector<vix*> parts;
  local_parts(handle, parts);
  int ok = 1;
  for (vix* p : parts) {
    check_vix(p, report);
    if (p->ctx_level >= 2 && p->ctx != nullptr && p->toc != nullptr)
      ok &= check_contexts_vix(p, progress, report);
  }
  free_vix(handle, 0);
  std::fputs(progress.c_str(), stderr);
  std::fputs(report.c_str(), stdout);
  if (!ok) {
    std::fputs("Error:  Cannot check the contexts of the index.\n", stderr);
    return 1;
  }
  if (report.empty()) std::printf("The index is consistent.\n");
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && report.empty() ? 0 : 1;
}

// -list_urls: the url of every document of -prefix P, or of the main
// index and then of the saved builder of -main_builder_prefix P B (the
// documents a query of the two sees: marked ones left out).
int run_list_urls(const string_pair_table* t) {
  vix* handle = open_described_index(t, "-list_urls");
  if (handle == nullptr) return 1;
  std::vector<vix*> parts;
  local_parts(handle, parts);
  for (vix* p : parts) {
    const uint32_t n = get_nb_docs_vix(p);
    for (uint32_t d = 0; d < n; ++d) {
      if (p->builder != nullptr && is_marked_vix_builder(p->builder, d)) continue;
      const char* url = get_doc_url_vix(p, d);
      std::printf("%s\n", url != nullptr ? url : "");
    }
  }
  free_vix(handle, 0);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// A whole non-negative decimal number of at most nine digits, or -1.
long whole_number(const char* text) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 9) return -1;
  long v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    v = v * 10 + (*c - '0');
  }
  return v;
}

// The server's error handler: a failing command must not end the server, so
// raised conditions are printed and the raising step returns its failure
// value, which the command answers with "ERROR in do the command".
void print_condition(uint32_t code, const char* message) {
  const size_t n = message != nullptr ? std::strlen(message) : 0;
  // Every condition on a line of its own, also one raised without its line end.
  std::fprintf(stderr, "%s %s%s",
               code == MV_WARNING ? "WARNING:" : "ERROR:", message != nullptr ? message : "",
               n > 0 && message[n - 1] == '\n' ? "" : "\n");
  std::fflush(stderr);
}

// The builder server: index prefixes below the current folder, listening on
// the socket layer's address (127.0.0.1).
int run_builder_server(const string_pair_table* t) {
  vix_builder_server_config config;
  config.root = ".";
  for (const char* key : {"-fields", "-tkzo", "-sent_tkzo", "-ext", "-ctx", "-ccd", "-max_info",
                          "-x_coord_field", "-y_coord_field", "-z_coord_field"})
    if (const char* v = string_pair_lookup(key, t); v != nullptr)
      config.builder_options.emplace_back(key, v);
  long port = 0, threads = 2, timeout_ms = 10000, max_vdocs = 0;
  const struct {
    const char* key;
    long* out;
    long least, most;
  } fields[] = {{"-vbs_port", &port, 0, 65535},
                {"-thread", &threads, 1, VIX_BUILDER_SERVER_MAX_WORKERS},
                {"-timeout", &timeout_ms, 1, VIX_BUILDER_SERVER_MAX_TIMEOUT_US / 1000},
                {"-max_vdocs_in_builder", &max_vdocs, 0, 999999999}};
  for (const auto& f : fields) {
    const char* v = string_pair_lookup(f.key, t);
    if (v == nullptr) continue;
    *f.out = whole_number(v);
    if (*f.out < f.least || *f.out > f.most) {
      std::fprintf(stderr,
                   "Error:  The value \"%s\" of the option \"%s\" is not valid: it must be a "
                   "whole number from %ld to %ld.\n",
                   v, f.key, f.least, f.most);
      return 1;
    }
  }
  config.port = static_cast<int>(port);
  config.workers = static_cast<int>(threads);
  config.timeout_us = timeout_ms * 1000;
  config.max_vdocs = static_cast<uint32_t>(max_vdocs);
  config.cleanup_index_dirs = string_pair_lookup("-cleanup_index_dirs", t) != nullptr ? 1 : 0;
  if (const char* v = string_pair_lookup("-log_prefix", t); v != nullptr) config.log_prefix = v;
  set_p_catch(print_condition);
  vix_builder_server* server = new_vix_builder_server(config);
  if (server == nullptr) {
    std::fprintf(stderr, "Error:  Cannot listen on the port %ld.\n", port);
    return 1;
  }
  std::printf("The builder server listens on port %d.\n", vix_builder_server_port(server));
  std::fflush(stdout);
  const int status = run_vix_builder_server(server);
  free_vix_builder_server(server);
  return status == 0 ? 0 : 1;
}

// -parse_repository FILE: the grammar repository of the file (written by
// -create_parse_repository) replaces the one built in, before anything that
// compiles a grammar runs. False after a message when it does not load.
bool load_parse_repository_option(const string_pair_table* t) {
  const char* path = string_pair_lookup("-parse_repository", t);
  if (path == nullptr) return true;
  set_p_catch(print_condition);
  if (replace_parse_repository_from_file(path) == 1) return true;
  std::fprintf(stderr, "Error:  Cannot load the parse repository \"%s\".\n", path);
  return false;
}

// -create_parse_repository: the built-in grammar repository, written to the
// standard output, for -parse_repository to load.
int run_create_parse_repository() {
  set_p_catch(print_condition);
  init_parse_repository();
  const int ok = write_rep_ty_parse_repository(stdout);
  fini_parse_repository();
  if (ok != 1 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("Error:  Cannot write the parse repository.\n", stderr);
    return 1;
  }
  return 0;
}

void free_builder_0(vix_builder* b) { free_vix_builder(b, 0); }
using builder_own = std::unique_ptr<vix_builder, void (*)(vix_builder*)>;

bool regular_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// -build: the index of the documents of the run's source (a list file, a
// flatsite file or a socket feed), each taken in through the intake of its
// type. A failed build leaves no index file.
//
// The index at prefix without the documents the url list names (one line
// per marked document, each removing the first document of its url still
// there, so that a url deleted and added again keeps its new document),
// put in place whole. docs becomes the number of documents left.
bool drop_marked_documents(const std::string& prefix, const std::string& urls, uint32_t* docs) {
  vix_own h(load_vix_prefix(prefix.c_str(), 0), free_vix_0);
  file_set_stage stage(prefix);
  bool ok = h && stage.begin() &&
            vix_delete_documents_in_place(h.get(), urls.c_str(), stage.prefix().c_str(), 1) == 1 &&
            write_idx_vix(stage.prefix().c_str(), h.get()) == 1;
  if (ok) *docs = get_nb_docs_vix(h.get());
  h.reset();
  return ok && stage.commit(vix_index_set_extensions()) == 1;
}

// With -chunk_only the run stops after the documents: their chunk records,
// P.ctx, P.ccd and P.alph stay and the builder is saved as P.bdr. With
// -builder FILE a saved builder goes on: over a source it takes the run's
// documents (and is saved again with -chunk_only); without one it is
// finished into the index. The builder's prefix must be the one it was
// saved under; its dictionary P.alph is read unless -alph names another.
int run_build(string_pair_table* t) {
  if (!load_parse_repository_option(t)) return 1;
  // A dictionary chained to an image keeps only its own terms in P.alph, so
  // the index finished from it could not be opened alone: such a build
  // grows a saved builder, which a query opens beside its main index.
  if (string_pair_lookup("-salph", t) != nullptr && string_pair_lookup("-chunk_only", t) == nullptr)
    return refuse(
        "Error:  The option \"-salph\" of the run mode \"-build\" needs the option "
        "\"%s\".\n",
        "-chunk_only");
  const char* saved = string_pair_lookup("-builder", t);
  const bool loads = saved != nullptr && regular_file(saved);
  const bool chunk_only = string_pair_lookup("-chunk_only", t) != nullptr;
  const bool has_source = string_pair_lookup("-list", t) != nullptr ||
                          string_pair_lookup("-flatsite", t) != nullptr ||
                          string_pair_lookup("-port", t) != nullptr;
  if (!has_source && !loads) {
    std::fprintf(stderr, "Error:  Cannot load the builder \"%s\".\n", saved ? saved : "");
    return 1;
  }
  set_p_catch(print_condition);
  // A new index is written in the staging folder of its prefix and put in
  // place whole at the end: the index that was there answers as before
  // until then, and stays as it was when the build fails or is killed. A
  // saved builder goes on with the files of its earlier runs in place.
  const char* given = string_pair_lookup("-prefix", t);
  const std::string target = given != nullptr ? given : "";
  std::unique_ptr<file_set_stage> stage;
  if (!chunk_only && !loads && !target.empty()) {
    stage = std::make_unique<file_set_stage>(target);
    if (!stage->begin()) {
      std::fprintf(stderr, "Error:  The index \"%s\" could not be built.\n", target.c_str());
      return 1;
    }
    if (string_pair_lookup("-log_prefix", t) == nullptr)
      string_pair_set(t, "-log_prefix", target.c_str());
    string_pair_set(t, "-prefix", stage->prefix().c_str());
  }
  builder_own b(new_options_vix_builder(0, t), free_builder_0);
  if (!b) {
    std::fputs("Error:  Cannot make the index builder from these options.\n", stderr);
    return 1;
  }
  vix_build_settings* settings = build_settings_vix_builder(b.get());
  settings->separator = get_boolean_term_separator_vix();
  settings->keep_markers = get_flatsite_keep_markers_vix();
  int64_t passed_over = 0;
  const std::string prefix = get_prefix_vix_builder(b.get());
  if (chunk_only) {
    const std::string path = prefix + ".bdr";
    if (!build_chunks_vix_builder(b.get(), nullptr, &passed_over) ||
        !vix_builder_save(b.get(), path.c_str())) {
      remove_build_files_vix(b.get());
      std::fprintf(stderr, "Error:  The builder \"%s\" could not be saved.\n", path.c_str());
      return 1;
    }
    std::printf("The builder \"%s\" holds %u documents; %lld were passed over.\n", path.c_str(),
                b->docs->nb_docs, static_cast<long long>(passed_over));
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // The documents a saved builder marks deleted (-delete_doc
  // -builder_prefix) are left out of the index it finishes into: their
  // urls are written first (the term pass hands the document table over).
  const std::string deleted = prefix + ".del.txt";
  const uint32_t marked = loads && !has_source ? nb_marked_vix_builder(b.get()) : 0;
  if (marked != 0 && !vix_write_marked_terms(b.get(), deleted.c_str())) return 1;
  vix* index = has_source ? build_vix_builder(b.get(), nullptr, &passed_over)
                          : finish_loaded_vix_builder(b.get());
  bool ok = index != nullptr && write_idx_vix(prefix.c_str(), index) == 1;
  uint32_t docs = index != nullptr ? get_nb_docs_vix(index) : 0;
  free_vix(index, 0);
  if (ok && marked != 0) ok = drop_marked_documents(prefix, deleted, &docs);
  if (marked != 0) std::remove(deleted.c_str());
  const std::string& shown = stage ? target : prefix;
  // A source whose every document was passed over (files that are missing
  // or do not read) gives no index: the one that was there stays.
  if (ok && has_source && docs == 0 && passed_over > 0) {
    remove_build_files_vix(b.get());
    std::fprintf(stderr,
                 "Error:  No document of the source could be read (%lld were passed over); the "
                 "index \"%s\" is not written.\n",
                 static_cast<long long>(passed_over), shown.c_str());
    return 1;
  }
  if (ok && stage) ok = stage->commit(vix_index_set_extensions()) == 1;
  if (!ok) {
    remove_build_files_vix(b.get());
    std::fprintf(stderr, "Error:  The index \"%s\" could not be built.\n", shown.c_str());
    return 1;
  }
  std::printf("The index \"%s\" holds %u documents; %lld were passed over.\n", shown.c_str(), docs,
              static_cast<long long>(passed_over));
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// -build_patch: the patch P.pch, which P is opened with, takes the
// deletions of -list and the boolean changes of -bool on top of what it
// held. A change may only name values the index holds: a patch that added
// a value to the dictionary could not be read back, since P.alph is not
// rewritten.
int run_build_patch(const string_pair_table* t) {
  set_p_catch(print_condition);
  vix* handle = open_index(t, "-build_patch");
  if (handle == nullptr) return 1;
  const uint32_t terms = handle->dict != nullptr ? handle->dict->nb_terms : 0;
  vix_patch* patch = build_patch_vix(handle, handle->patch, string_pair_lookup("-list", t),
                                     string_pair_lookup("-bool", t), nullptr);
  const bool new_values = handle->dict != nullptr && handle->dict->nb_terms != terms;
  const std::string path = handle->prefix + ".pch";
  free_vix(handle, 0);
  if (patch == nullptr || new_values) {
    free_patch(patch);
    std::fputs(new_values ? "Error:  The boolean changes name a value the index does not hold; a "
                            "patch can only move values the index holds.\n"
                          : "Error:  Cannot build the patch.\n",
               stderr);
    return 1;
  }
  const int ok = write_patch(patch, path.c_str());
  const uint32_t deleted = patch->nb_deleted;
  free_patch(patch);
  if (!ok) {
    std::fprintf(stderr, "Error:  Cannot write the patch \"%s\".\n", path.c_str());
    return 1;
  }
  std::printf("The patch \"%s\" lists %u deleted documents.\n", path.c_str(), deleted);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// -apply_patch: P with its patch applied, written as the index Q.
int run_apply_patch(const string_pair_table* t) {
  set_p_catch(print_condition);
  vix* handle = open_index(t, "-apply_patch");
  if (handle == nullptr) return 1;
  const char* out = string_pair_lookup("-new_prefix", t);
  file_set_stage stage(out);
  const int ok = stage.begin() &&
                 vix_apply_patch(handle, nullptr, stage.prefix().c_str(), nullptr) &&
                 stage.commit(vix_index_set_extensions());
  free_vix(handle, 0);
  if (!ok) {
    std::fprintf(stderr, "Error:  Cannot write the patched index \"%s\".\n", out);
    return 1;
  }
  return 0;
}

// -check -list: the context file check of P against the documents of the
// list, taken in as -build takes them (with P's dictionary). The progress
// goes to the standard error stream and every disagreement to the output;
// a disagreement ends with status 1.
int run_check_contexts(string_pair_table* t) {
  set_p_catch(print_condition);
  vix* index = open_index(t, "-check");
  if (index == nullptr) return 1;
  string_pair_set(t, "-alph", (index->prefix + ".alph").c_str());
  builder_own b(new_options_vix_builder(0, t), free_builder_0);
  std::string progress, mismatches;
  int ok = 0;
  if (b) {
    vix_build_settings* settings = build_settings_vix_builder(b.get());
    settings->separator = get_boolean_term_separator_vix();
    ok = check_context_file_vix(b.get(), index, progress, mismatches);
  }
  free_vix(index, 0);
  std::fputs(progress.c_str(), stderr);
  std::fputs(mismatches.c_str(), stdout);
  if (!ok) {
    std::fputs("Error:  Cannot check the contexts of the index.\n", stderr);
    return 1;
  }
  if (mismatches.empty()) std::printf("The context file agrees with the documents.\n");
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && mismatches.empty() ? 0 : 1;
}

// The query server stopped by SIGINT or SIGTERM (or its Shutdown page).
vix_query_server* g_query_server = nullptr;
extern "C" void stop_on_signal(int) { stop_vix_query_server(g_query_server); }

using router_own = std::unique_ptr<vis_router, void (*)(vis_router*)>;

// The router loader leaves out a configuration or a synonym dictionary that
// does not load, and passes over lines it does not know: a router that then
// could never prepare a question would serve empty answers for ever. True
// when every line of the file that the router's configuration rests on
// loaded; false after a message naming the file, the line and what did not
// load. Without a question-type dictionary the router needs a
// configuration.
bool router_loaded_whole(const char* path, const vis_router* router, bool has_kqd) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::string line, last_qsy, last_syndic;
  int number = 0, qsy_line = 0, syndic_line = 0;
  while (read_text_line(f, &line, true)) {
    ++number;
    if (line.compare(0, 4, "qsy:") == 0 && line.find(':', 4) != std::string::npos) {
      qsy_line = number;
      last_qsy = line;
      syndic_line = 0;  // a new configuration starts without a dictionary
    } else if (line.compare(0, 7, "syndic:") == 0 && qsy_line != 0) {
      syndic_line = number;
      last_syndic = line.substr(7);
    }
  }
  std::fclose(f);
  if (qsy_line == 0) {
    if (has_kqd) return true;
    std::fprintf(stderr,
                 "Error:  The question-answering router \"%s\" names no collection "
                 "configuration (a line \"qsy:DIRECTORY:NAME\").\n",
                 path);
    return false;
  }
  if (router->config == nullptr) {
    // A missing noise-word file is the one failure the loader does not
    // report itself.
    const size_t colon = last_qsy.find(':', 4);
    const std::string noise =
        last_qsy.substr(4, colon - 4) + "/" + last_qsy.substr(colon + 1) + ".noise";
    struct stat st;
    const bool missing = stat(noise.c_str(), &st) != 0;
    std::fprintf(stderr,
                 "Error:  %s:%d: the collection configuration \"%s\" does not load%s%s%s.\n", path,
                 qsy_line, last_qsy.c_str() + 4, missing ? " (its noise-word file " : "",
                 missing ? noise.c_str() : "", missing ? " is missing)" : "");
    return false;
  }
  if (syndic_line != 0 && router->config->dict == nullptr) {
    std::fprintf(stderr, "Error:  %s:%d: the synonym dictionary \"%s\" does not load.\n", path,
                 syndic_line, last_syndic.c_str());
    return false;
  }
  return true;
}

// The question-answering router of -vis_router (its configuration file) and
// -kqd (a question-type dictionary file), or none without either. False
// after a message when one of them does not load.
bool load_router(const string_pair_table* t, router_own& out) {
  const char* config = string_pair_lookup("-vis_router", t);
  const char* kqd = string_pair_lookup("-kqd", t);
  if (config == nullptr && kqd == nullptr) return true;
  out.reset(config != nullptr ? load_config_vis_router(config) : new_vis_router());
  if (!out) {
    std::fprintf(stderr, "Error:  Cannot load the question-answering router \"%s\".\n",
                 config != nullptr ? config : "");
    return false;
  }
  if (config != nullptr && !router_loaded_whole(config, out.get(), kqd != nullptr)) return false;
  if (kqd != nullptr && load_kqd_vis_router(out.get(), kqd) == nullptr) {
    std::fprintf(stderr, "Error:  Cannot load the question-type dictionary \"%s\".\n", kqd);
    return false;
  }
  return true;
}

// -create_mmap: the images of the index at -prefix (P.sidx, P.tkzo and
// P.salph), which -query opens with -mmap 2 -salph P.salph.
int run_sort(const string_pair_table* t);

// -create_mmap -prefix P: the images of P; with -sort -new_prefix R: P in
// date order written as R (as -sort writes it), then the images of R.
int run_create_mmap(const string_pair_table* t) {
  const bool sorted = string_pair_lookup("-sort", t) != nullptr;
  if (sorted && run_sort(t) != 0) return 1;
  set_p_catch(print_condition);
  const char* prefix = string_pair_lookup(sorted ? "-new_prefix" : "-prefix", t);
  if (!create_images_vix(prefix)) {
    std::fprintf(stderr, "Error:  Cannot write the images of the index \"%s\".\n", prefix);
    return 1;
  }
  return 0;
}

// -create_alph_mmap: P.salph from P.alph.
int run_create_alph_mmap(const string_pair_table* t) {
  set_p_catch(print_condition);
  const char* prefix = string_pair_lookup("-prefix", t);
  if (make_salph_vix_alph(prefix) == 0) {
    std::fprintf(stderr, "Error:  Cannot write the dictionary image of \"%s\".\n", prefix);
    return 1;
  }
  return 0;
}

// -create_router: the term dictionary, field table and tokenizer of the
// local index P in the file R, which a process that routes requests reads
// without opening the index. R is written under a temporary name and
// renamed; a failure leaves no file.
int run_create_router(const string_pair_table* t) {
  set_p_catch(print_condition);
  vix_own handle(open_index(t, "-create_router"), free_vix_0);
  if (!handle) return 1;
  const char* router = string_pair_lookup("-router", t);
  if (save_shared_info(router, handle.get()) != 1) {
    std::fprintf(stderr, "Error:  Cannot write the router file \"%s\".\n", router);
    return 1;
  }
  return 0;
}

// True when the two prefixes name the same files (the same path once made
// absolute and its "." and ".." parts resolved).
bool same_prefix(const char* a, const char* b) {
  std::error_code e1, e2;
  const auto pa = std::filesystem::weakly_canonical(a, e1);
  const auto pb = std::filesystem::weakly_canonical(b, e2);
  return e1 || e2 ? std::strcmp(a, b) == 0 : pa == pb;
}

// The maintenance operations write a new index and never the ones they
// read: -new_prefix must name neither input.
bool new_prefix_apart(const string_pair_table* t, const char* mode) {
  const char* out = string_pair_lookup("-new_prefix", t);
  for (const char* in : {string_pair_lookup("-prefix", t), string_pair_lookup("-prefix2", t)})
    if (in != nullptr && out != nullptr && same_prefix(in, out)) {
      std::fprintf(stderr,
                   "Error:  The option \"-new_prefix\" of the run mode \"%s\" names the input "
                   "index \"%s\"; the operation writes a new index.\n",
                   mode, in);
      return false;
    }
  return true;
}

// The mmap level of an option (0 when absent).
uint32_t mmap_level(const string_pair_table* t, const char* key) {
  const char* v = string_pair_lookup(key, t);
  return v != nullptr ? static_cast<uint32_t>(whole_number(v)) : 0;
}

// Runs an operation that writes its result under the prefix it is given,
// in the staging folder of new_prefix, writes the result's term table
// there, frees the result and puts the new index in place whole. On any
// failure an index that was at new_prefix stays as it was, the new files go
// and the message names the index.
template <typename Operation>
int finish_new_index(const char* new_prefix, Operation operation) {
  file_set_stage stage(new_prefix);
  vix* result = stage.begin() ? operation(stage.prefix().c_str()) : nullptr;
  const bool ok = result != nullptr && write_idx_vix(stage.prefix().c_str(), result) == 1 &&
                  stage.commit(vix_index_set_extensions()) == 1;
  const uint32_t docs = result != nullptr ? get_nb_docs_vix(result) : 0;
  free_vix(result, 0);
  if (!ok) {
    std::fprintf(stderr, "Error:  The index \"%s\" could not be written.\n", new_prefix);
    return 1;
  }
  std::printf("The index \"%s\" holds %u documents.\n", new_prefix, docs);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// -union: the documents of -prefix followed by those of -prefix2, written
// under -new_prefix. The two indexes are opened each with its own
// dictionary, so their term ids differ: the union always merges the two
// dictionaries (the route -alph_merge names).
// -salph S / -salph2 S: the index opened over the dictionary image S
// (written by -create_mmap or -create_alph_mmap) in place of its P.alph.
vix* open_union_part(const string_pair_table* t, const char* prefix, const char* level_key,
                     const char* image_key) {
  const char* image = string_pair_lookup(image_key, t);
  if (image == nullptr) return load_vix_prefix(prefix, mmap_level(t, level_key));
  vix_alph* dict = get_mmap_vix_alph_with_plmr(image, nullptr);
  if (dict == nullptr) {
    std::fprintf(stderr, "Error:  Cannot open the dictionary image \"%s\".\n", image);
    return nullptr;
  }
  vix* h = load_vix_prefix_with_dict(prefix, mmap_level(t, level_key), dict);
  release_vix_alph(dict, 0);
  return h;
}

// 1 when the dictionary of second holds every term of main's under the
// same id (second was built over a dictionary chained to main's).
bool continues_term_ids(const vix* main, const vix* second) {
  if (main->dict == nullptr || second->dict == nullptr) return false;
  for (uint32_t id = 0; id < main->nb_terms; ++id) {
    const char* a = get_term_vix_alph(main->dict, id);
    const char* b = get_term_vix_alph(second->dict, id);
    if (a == nullptr || b == nullptr || std::strcmp(a, b) != 0) return false;
  }
  return true;
}

// -union: the documents of -prefix followed by those of -prefix2, written
// under -new_prefix. Each index is opened with its own dictionary (or the
// image -salph / -salph2 names), so their term ids differ and the union
// merges the two dictionaries (the route -alph_merge names); with
// -append_alph the second index's ids continue the first's (an index built
// with -salph of the first) and the union keeps them, appending the second
// dictionary's terms.
int run_union(const string_pair_table* t) {
  if (!new_prefix_apart(t, "-union")) return 1;
  set_p_catch(print_condition);
  const char* first = string_pair_lookup("-prefix", t);
  const char* second = string_pair_lookup("-prefix2", t);
  vix_own a(open_union_part(t, first, "-mmap", "-salph"), free_vix_0);
  if (!a) return refuse("Error:  Cannot open the index \"%s\".\n", first);
  vix_own b(open_union_part(t, second, "-mmap2", "-salph2"), free_vix_0);
  if (!b) return refuse("Error:  Cannot open the index \"%s\".\n", second);
  const bool append = string_pair_lookup("-append_alph", t) != nullptr &&
                      string_pair_lookup("-alph_merge", t) == nullptr;
  if (append && !continues_term_ids(a.get(), b.get())) {
    std::fprintf(stderr,
                 "Error:  The dictionary of \"%s\" does not continue the term ids of \"%s\"; "
                 "-append_alph needs an index built over a dictionary chained to the first's "
                 "(-salph).\n",
                 second, first);
    return 1;
  }
  const char* out = string_pair_lookup("-new_prefix", t);
  return finish_new_index(out, [&](const char* staged) {
    return append ? vix_union_shared_dictionary(a.get(), b.get(), staged)
                  : vix_union(a.get(), b.get(), staged, 1, nullptr);
  });
}

// -delete_doc -builder_prefix B -list L: the documents of the saved
// builder B.bdr whose urls L lists (one a line) are marked deleted, as the
// builder server's DEL_DOCS marks them: queries of B no longer see them and
// finishing the builder (-build -builder B.bdr) leaves them out. B.bdr is
// saved again through a checked save.
int run_delete_from_builder(const string_pair_table* t) {
  set_p_catch(print_condition);
  const std::string prefix = string_pair_lookup("-builder_prefix", t);
  const char* list = string_pair_lookup("-list", t);
  if (!regular_file(list)) return refuse("Error:  Cannot read the identifier list \"%s\".\n", list);
  const std::string file = prefix + ".bdr";
  std::unique_ptr<vix_builder, void (*)(vix_builder*)> b(
      vix_builder_load(file.c_str()), [](vix_builder* x) { free_vix_builder(x, 0); });
  if (!b) return refuse("Error:  Cannot open the saved builder \"%s\".\n", file.c_str());
  // Marks change no term: the loaded terms are spread over the ids the
  // builder itself records (its dictionary, perhaps chained to a main
  // index's, is not needed for that).
  if (!spread_loaded_terms_vix_builder(b.get(), b->max_term))
    return refuse("Error:  Cannot open the saved builder \"%s\".\n", file.c_str());
  const int64_t marked = mark_from_file_vix_builder(b.get(), list);
  if (marked < 0 || !vix_builder_save(b.get(), file.c_str()))
    return refuse("Error:  The saved builder \"%s\" could not be written.\n", file.c_str());
  std::printf("%lld more documents of \"%s\" are marked deleted, %u in all.\n",
              static_cast<long long>(marked), file.c_str(), nb_marked_vix_builder(b.get()));
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// -delete_doc: the index -prefix without the documents whose identifiers
// -list gives (one a line), written under -new_prefix.
int run_delete_doc(const string_pair_table* t) {
  if (string_pair_lookup("-builder_prefix", t) != nullptr) {
    if (string_pair_lookup("-prefix", t) != nullptr ||
        string_pair_lookup("-new_prefix", t) != nullptr)
      return refuse(
          "Error:  The run mode \"%s\" takes either \"-builder_prefix\" (marking in the saved "
          "builder) or \"-prefix\" and \"-new_prefix\".\n",
          "-delete_doc");
    return run_delete_from_builder(t);
  }
  for (const char* key : {"-prefix", "-new_prefix"})
    if (string_pair_lookup(key, t) == nullptr)
      return refuse("Error:  The run mode \"-delete_doc\" needs the option \"%s\".\n", key);
  if (!new_prefix_apart(t, "-delete_doc")) return 1;
  set_p_catch(print_condition);
  vix_own h(open_index(t, "-delete_doc"), free_vix_0);
  if (!h) return 1;
  const char* list = string_pair_lookup("-list", t);
  if (!regular_file(list)) return refuse("Error:  Cannot read the identifier list \"%s\".\n", list);
  const char* out = string_pair_lookup("-new_prefix", t);
  return finish_new_index(
      out, [&](const char* staged) { return vix_delete_documents(h.get(), list, staged); });
}

// -update_bool: the index -prefix with the boolean changes of -bool,
// written under -new_prefix.
int run_update_bool(const string_pair_table* t) {
  if (!new_prefix_apart(t, "-update_bool")) return 1;
  set_p_catch(print_condition);
  vix_own h(open_index(t, "-update_bool"), free_vix_0);
  if (!h) return 1;
  const char* out = string_pair_lookup("-new_prefix", t);
  return finish_new_index(out, [&](const char* staged) {
    return vix_update_boolean_terms(h.get(), string_pair_lookup("-bool", t), staged, nullptr);
  });
}

// -sort: the index -prefix with its documents in date order, written under
// -new_prefix.
int run_sort(const string_pair_table* t) {
  if (!new_prefix_apart(t, "-sort")) return 1;
  set_p_catch(print_condition);
  vix_own h(open_index(t, "-sort"), free_vix_0);
  if (!h) return 1;
  const char* out = string_pair_lookup("-new_prefix", t);
  return finish_new_index(out,
                          [&](const char* staged) { return vix_sort_by_date(h.get(), staged); });
}

// -check_sorted: whether the documents of -prefix are in date order; the
// first one out of order is named and the status is 1.
int run_check_sorted(const string_pair_table* t) {
  set_p_catch(print_condition);
  vix_own h(open_index(t, "-check_sorted"), free_vix_0);
  if (!h) return 1;
  std::string id;
  uint32_t date = 0;
  if (check_date_order_vix(&id, &date, h.get()) == 1) {
    std::printf("The documents are in date order.\n");
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (id.empty()) {
    std::fputs("Error:  Cannot check the date order of the index.\n", stderr);
    return 1;
  }
  std::printf("The document \"%s\" (date %u) is out of date order.\n", id.c_str(), date);
  std::fflush(stdout);
  return 1;
}

// -check_inclusive: whether the index -prefix holds everything of the
// index -prefix2 (status 0) or not (status 1).
int run_check_inclusive(const string_pair_table* t) {
  set_p_catch(print_condition);
  const char* first = string_pair_lookup("-prefix", t);
  const char* second = string_pair_lookup("-prefix2", t);
  vix_own a(load_vix_prefix(first, 0), free_vix_0);
  if (!a) return refuse("Error:  Cannot open the index \"%s\".\n", first);
  vix_own b(load_vix_prefix(second, 0), free_vix_0);
  if (!b) return refuse("Error:  Cannot open the index \"%s\".\n", second);
  const int holds = vix_contains_index(a.get(), b.get(), nullptr);
  std::printf(holds == 1 ? "The index \"%s\" contains the index \"%s\".\n"
                         : "The index \"%s\" does not contain the index \"%s\".\n",
              first, second);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && holds == 1 ? 0 : 1;
}

// -global_update -multi_prefix N P1 ... PN: every index of the set records
// in its P.idx the number of vdocs of the whole set. Nothing is written
// unless every index opens; each P.idx is replaced through a checked save.
int run_global_update(const string_pair_table* t) {
  set_p_catch(print_condition);
  spec_own spec(read_options_vix_index_spec(t, nullptr),
                [](vix_index_spec* s) { free_vix_index_spec(s, 0); });
  if (!spec || spec->kind != VIX_SPEC_MULTI || spec->prefixes.empty()) {
    std::fputs("Error:  Cannot read the prefixes of the option \"-multi_prefix\".\n", stderr);
    return 1;
  }
  if (!global_update_index_set(spec->prefixes)) {
    std::fputs("Error:  Cannot update the set totals of the indexes.\n", stderr);
    return 1;
  }
  std::printf("The %zu indexes record the totals of the set.\n", spec->prefixes.size());
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// -list_words_in_alph -alph A: every term of the dictionary file A, one a
// line, in id order.
int run_list_words_in_alph(const string_pair_table* t) {
  set_p_catch(print_condition);
  const char* path = string_pair_lookup("-alph", t);
  vix_alph* dict = vix_alph_load(path);
  if (dict == nullptr) return refuse("Error:  Cannot load the dictionary \"%s\".\n", path);
  for (uint32_t id = 0; id < dict->nb_terms; ++id) {
    const char* text = get_term_vix_alph(dict, id);
    std::printf("%s\n", text != nullptr ? text : "");
  }
  release_vix_alph(dict, 0);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

using expander_own = std::unique_ptr<vix_wildcard_expander, void (*)(vix_wildcard_expander*)>;
void release_expander_0(vix_wildcard_expander* e) { release_vix_wildcard_expander(e, 0); }

// The value of an option these run modes need (they have no rule check of
// their own), or null after a message.
const char* needed(const string_pair_table* t, const char* key, const char* mode) {
  const char* v = string_pair_lookup(key, t);
  if (v == nullptr)
    std::fprintf(stderr, "Error:  You must specify the option \"%s\" for the run mode \"%s\".\n",
                 key, mode);
  return v;
}

// -build_wildcard_expander -in WORDS -out E: the expander of the words of
// the file WORDS (one a line), saved as E.
int run_build_wildcard_expander(const string_pair_table* t) {
  const char* mode = "-build_wildcard_expander";
  const char* in = needed(t, "-in", mode);
  const char* out = in != nullptr ? needed(t, "-out", mode) : nullptr;
  if (out == nullptr) return 1;
  set_p_catch(print_condition);
  expander_own e(build_vix_wildcard_expander(in), release_expander_0);
  if (!e) return refuse("Error:  Cannot build the wildcard expander of \"%s\".\n", in);
  if (save_vix_wildcard_expander(out, e.get()) != 1)
    return refuse("Error:  Cannot write the wildcard expander \"%s\".\n", out);
  return 0;
}

// The value after the first occurrence of key in the arguments, or null.
const char* argument_after(int argc, char** argv, const char* key) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], key) == 0) return argv[i + 1];
  return nullptr;
}

// -match_wildcard_expander -in E [-max_wildcard_expansions N]: for every
// pattern of the standard input (one a line), the words of the expander E
// that it matches (at most N, 50 unless given), one a line, then an empty
// line. The command-line check takes no value after the mode's name, so
// the patterns come from the input, and -in and its number are read from
// the arguments themselves (the option table files the argument after the
// mode's name as its value).
int run_match_wildcard_expander(int argc, char** argv) {
  const char* in = argument_after(argc, argv, "-in");
  if (in == nullptr)
    return refuse("Error:  You must specify the option \"-in\" for the run mode \"%s\".\n",
                  "-match_wildcard_expander");
  long most = 50;
  if (const char* v = argument_after(argc, argv, "-max_wildcard_expansions"); v != nullptr) {
    most = whole_number(v);
    if (most < 1) {
      std::fprintf(stderr, "Error:  The value \"%s\" of the option \"%s\" is not valid.\n", v,
                   "-max_wildcard_expansions");
      return 1;
    }
  }
  set_p_catch(print_condition);
  expander_own e(load_vix_wildcard_expander(in), release_expander_0);
  if (!e) return refuse("Error:  Cannot load the wildcard expander \"%s\".\n", in);
  std::string pattern;
  for (int c = std::getchar();; c = std::getchar()) {
    if (c != '\n' && c != EOF) {
      if (c != '\r') pattern += static_cast<char>(c);
      continue;
    }
    if (!pattern.empty() || c == '\n') {
      std::vector<std::string> words;
      match_vix_wildcard_expander(words, pattern.c_str(), static_cast<uint32_t>(most), e.get());
      for (const std::string& w : words) std::printf("%s\n", w.c_str());
      std::printf("\n");
      pattern.clear();
    }
    if (c == EOF) break;
  }
  if (std::ferror(stdin)) {
    std::fputs("Error:  Cannot read the patterns.\n", stderr);
    return 1;
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// -union_wildcard_expander A B -out E: the expander of the words of both,
// saved as E.
int run_union_wildcard_expander(const string_pair_table* t) {
  const char* out = needed(t, "-out", "-union_wildcard_expander");
  if (out == nullptr) return 1;
  set_p_catch(print_condition);
  const char* first = string_pair_lookup("-expo1", t);
  const char* second = string_pair_lookup("-expo2", t);
  expander_own a(load_vix_wildcard_expander(first), release_expander_0);
  if (!a) return refuse("Error:  Cannot load the wildcard expander \"%s\".\n", first);
  expander_own b(load_vix_wildcard_expander(second), release_expander_0);
  if (!b) return refuse("Error:  Cannot load the wildcard expander \"%s\".\n", second);
  expander_own u(union_vix_wildcard_expander(a.get(), b.get()), release_expander_0);
  if (!u) return refuse("Error:  Cannot unite the wildcard expanders \"%s\".\n", first);
  if (save_vix_wildcard_expander(out, u.get()) != 1)
    return refuse("Error:  Cannot write the wildcard expander \"%s\".\n", out);
  return 0;
}

// -query: the index of the index options, then the requests of the standard
// input (without -port) or the query server.
int run_query(const string_pair_table* t) {
  set_p_catch(print_condition);
  if (!load_parse_repository_option(t)) return 1;
  spec_own spec(read_options_vix_index_spec(t, nullptr),
                [](vix_index_spec* s) { free_vix_index_spec(s, 0); });
  if (!spec) return 1;
  if (const char* salph = string_pair_lookup("-salph", t);
      salph != nullptr && string_pair_lookup("-alph", t) == nullptr &&
      spec->dictionary == nullptr) {
    std::fprintf(stderr, "Error:  Cannot map the dictionary image \"%s\".\n", salph);
    return 1;
  }
  router_own router(nullptr, [](vis_router* r) { free_vis_router(r, 0); });
  if (!load_router(t, router)) return 1;
  // The request grammars are built before the index is loaded, and the heap
  // pages their construction freed are given back: built after it, their
  // passing tables would sit on top of the index's in the process's peak.
  std::unique_ptr<vix_protocol, void (*)(vix_protocol*)> protocol(
      new_vix_request_protocol(), [](vix_protocol* p) { free_vix_protocol(p, 0); });
  if (!protocol) return 1;
  malloc_trim(0);
  vix* index = nullptr;
  if (spec->kind != VIX_SPEC_NONE) {
    index = load_by_spec_vix(spec.get(), nullptr, nullptr);
    // A saved builder keeps no tokenizer and no field names: the query
    // takes them from -tkzo and -fields.
    if (index != nullptr && spec->kind == VIX_SPEC_BUILDER &&
        !set_builder_query_files_vix(index, string_pair_lookup("-tkzo", t),
                                     string_pair_lookup("-fields", t))) {
      free_vix(index, 0);
      index = nullptr;
    }
    if (index == nullptr) {
      std::fputs("Error:  Cannot open the index.\n", stderr);
      return 1;
    }
  }
  // Loading leaves freed pages behind too (the dictionary's growing tables).
  malloc_trim(0);
  const char* port_text = string_pair_lookup("-port", t);
  if (port_text == nullptr) {
    run_requests_vix(stdout, protocol.get(), stdin, router.get(), index, 1);
    free_vix(index, 0);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  vix_query_server_options o;
  long port = 0, threads = 2, close_socket = 0, timeout_ms = 10000, queue = 100, admin = -1,
       level = 0;
  const struct {
    const char* key;
    long* out;
    long most;
  } fields[] = {{"-port", &port, 65535},
                {"-thread", &threads, 1024},
                {"-close_socket", &close_socket, 1},
                {"-timeout", &timeout_ms, 86400000},
                {"-skt_queue_size", &queue, 1000000},
                {"-admin-port", &admin, 65535},
                {"-log_level", &level, 3}};
  for (const auto& f : fields) {
    const char* v = string_pair_lookup(f.key, t);
    if (v == nullptr) continue;
    *f.out = whole_number(v);
    if (*f.out < 0 || *f.out > f.most) {
      std::fprintf(stderr,
                   "Error:  The value \"%s\" of the option \"%s\" is not valid: it must be a "
                   "whole number from 0 to %ld.\n",
                   v, f.key, f.most);
      free_vix(index, 0);
      return 1;
    }
  }
  o.port = static_cast<int>(port);
  o.threads = static_cast<int>(threads);
  o.close_after_request = static_cast<int>(close_socket);
  o.timeout_us = timeout_ms * 1000;
  o.queue_capacity = queue > 0 ? static_cast<uint32_t>(queue) : 100;
  o.admin_port = static_cast<int>(admin);
  o.allowed_peers = {htonl(INADDR_LOOPBACK)};
  o.log_level = static_cast<int>(level);
  o.qa_config = router.get();
  if (const char* v = string_pair_lookup("-log_prefix", t); v != nullptr) o.log_prefix = v;
  // Settings from the environment: the session key searches must carry
  // (none: not checked) and where the administration secret is written.
  if (const char* v = std::getenv("VIZEV_SESSION_KEY"); v != nullptr) o.session_key = v;
  if (const char* v = std::getenv("VIZEV_ADMIN_SECRET_FILE"); v != nullptr && *v != '\0')
    o.admin_secret_file = v;
  else if (o.log_prefix.empty())
    o.admin_secret_file = "vix_admin.secret";
  g_query_server = start_vix_query_server(o, protocol.get(), index, spec.get());
  if (g_query_server == nullptr) {
    std::fprintf(stderr, "Error:  Cannot start the query server on the port %ld.\n", port);
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = stop_on_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::printf("The query server listens on port %d.\n", vix_query_server_port(g_query_server));
  if (admin >= 0)
    std::printf(
        "Its administration pages are at http://127.0.0.1:%d/admin; the secret their actions "
        "need is in %s\n",
        vix_query_server_admin_port(g_query_server),
        vix_query_server_admin_secret_file(g_query_server).c_str());
  std::fflush(stdout);
  wait_vix_query_server(g_query_server);
  free_vix_query_server(g_query_server);
  g_query_server = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string message;
  if (!check_command_line_vix(argc, argv, message)) {
    std::fputs(message.c_str(), stderr);
    return 1;
  }
  table_own table(new_string_pair_table(),
                  [](string_pair_table* p) { free_string_pair_table(p, 0); });
  if (!table || !read_command_line_vix(table.get(), argc, argv)) {
    std::fputs("Error:  Cannot store the options.\n", stderr);
    return 1;
  }
  if (string_pair_lookup("-h", table.get()) != nullptr) {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // -pdf_converter: the program that converts the PDF documents ("" for the
  // built-in reader), in place of the engine's setting.
  if (const char* v = string_pair_lookup("-pdf_converter", table.get()); v != nullptr)
    set_pdf_converter_setting(v);
  const char* mode = run_mode(table.get());
  if (std::strcmp(mode, "-check") == 0 && string_pair_lookup("-list", table.get()) == nullptr)
    return run_check(table.get());
  if (std::strcmp(mode, "-check") == 0 && string_pair_lookup("-list", table.get()) != nullptr)
    return run_check_contexts(table.get());
  if (std::strcmp(mode, "-list_urls") == 0) return run_list_urls(table.get());
  if (std::strcmp(mode, "-create_parse_repository") == 0) return run_create_parse_repository();
  if (std::strcmp(mode, "-build") == 0) return run_build(table.get());
  if (std::strcmp(mode, "-build_patch") == 0) return run_build_patch(table.get());
  if (std::strcmp(mode, "-apply_patch") == 0) return run_apply_patch(table.get());
  if (std::strcmp(mode, "-builder_server") == 0) return run_builder_server(table.get());
  if (std::strcmp(mode, "-query") == 0) return run_query(table.get());
  if (std::strcmp(mode, "-create_mmap") == 0) return run_create_mmap(table.get());
  if (std::strcmp(mode, "-create_alph_mmap") == 0) return run_create_alph_mmap(table.get());
  if (std::strcmp(mode, "-create_router") == 0) return run_create_router(table.get());
  if (std::strcmp(mode, "-union") == 0) return run_union(table.get());
  if (std::strcmp(mode, "-delete_doc") == 0) return run_delete_doc(table.get());
  if (std::strcmp(mode, "-update_bool") == 0) return run_update_bool(table.get());
  if (std::strcmp(mode, "-sort") == 0) return run_sort(table.get());
  if (std::strcmp(mode, "-check_sorted") == 0) return run_check_sorted(table.get());
  if (std::strcmp(mode, "-check_inclusive") == 0) return run_check_inclusive(table.get());
  if (std::strcmp(mode, "-global_update") == 0) return run_global_update(table.get());
  if (std::strcmp(mode, "-list_words_in_alph") == 0) return run_list_words_in_alph(table.get());
  if (std::strcmp(mode, "-build_wildcard_expander") == 0)
    return run_build_wildcard_expander(table.get());
  if (std::strcmp(mode, "-match_wildcard_expander") == 0)
    return run_match_wildcard_expander(argc, argv);
  if (std::strcmp(mode, "-union_wildcard_expander") == 0)
    return run_union_wildcard_expander(table.get());
  return refuse(
      "Error:  The run mode \"%s\" (with these options) is not available in this build of "
      "the index tool.\n",
      mode);
}
