#include "mvix/tool/vix_builder_server.h"

#include <dirent.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_build.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_builder_server_lock.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vix_serialized.h"
#include "mvix/vix/vix_sources.h"
#include "mvskt/int_queue.h"
#include "mvskt/skt.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/file_set_replace.h"
#include "mvstd/mem.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// The files of one index set.
constexpr const char* kSetSuffixes[] = {".idx",  ".alph", ".toc",  ".ccd",   ".ctx", ".expt",
                                        ".expo", ".cn",   ".sidx", ".salph", ".tkzo"};

bool is_regular(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void remove_file(const std::string& path) {
  if (is_regular(path)) unlink(path.c_str());
}

void remove_index_files_vix(const std::string& prefix) {
  for (const char* s : kSetSuffixes) remove_file(prefix + s);
}

// Adds the renames that put the set `from` in place of the set `to` (a file
// of `to` that `from` lacks goes) to one replacement.
void add_set_moves(const std::string& from, const std::string& to, std::vector<file_move>& moves,
                   std::vector<std::string>& removals) {
  for (const char* s : kSetSuffixes) {
    if (is_regular(from + s))
      moves.push_back({from + s, to + s});
    else
      removals.push_back(to + s);
  }
}

// Puts the set `from` in place of the set `to` as one step, journaled under
// the index prefix p (replace_files_as_one): a reader of p sees the old
// sets or the new ones, also when the server is killed during the renames.
// false when the replacement failed.
bool move_set(const std::string& from, const std::string& to, const std::string& p) {
  std::vector<file_move> moves;
  std::vector<std::string> removals;
  add_set_moves(from, to, moves, removals);
  return replace_files_as_one(p, moves, removals) == 1;
}

struct vix_free {
  void operator()(vix* h) const { free_vix(h, 0); }
};
using vix_own = std::unique_ptr<vix, vix_free>;

// The builder lock and the query-server lock of a prefix, held exclusively.
class lock_pair {
 public:
  lock_pair() = default;
  lock_pair(const lock_pair&) = delete;
  lock_pair& operator=(const lock_pair&) = delete;
  ~lock_pair() {
    unlock_vix_builder_server_lock(qs_);
    unlock_vix_builder_server_lock(bs_);
  }
  // Both locks, or false (nothing held) when either could not be taken; the
  // query-server lock is tried `attempts` times, 100 ms apart.
  bool take(const std::string& prefix, uint32_t attempts, const std::atomic<int>* stop = nullptr) {
    bs_ =
        write_lock_vix_builder_server_lock(lock_file_name_vix(prefix.c_str(), ".bs.lock").c_str());
    if (bs_ < 0) return false;
    const std::string qs = lock_file_name_vix(prefix.c_str(), ".qs.lock");
    for (uint32_t i = 0; i < attempts && (stop == nullptr || stop->load() == 0); ++i) {
      qs_ = try_write_lock_vix_builder_server_lock(qs.c_str());
      if (qs_ >= 0) return true;
      sleep_us(100000);
    }
    unlock_vix_builder_server_lock(bs_);
    bs_ = -1;
    return false;
  }

 private:
  int bs_ = -1, qs_ = -1;
};

// The files of a saved builder: the builder file, its dictionary, its chunk
// file, its context and concordance files and its wildcard words.
constexpr const char* kBuilderSuffixes[] = {".bdr", ".alph", ".0.cnk", ".ccd", ".ctx", ".expt"};

void remove_builder_set(const std::string& prefix) {
  for (const char* s : kBuilderSuffixes) remove_file(prefix + s);
}

// Copies the saved builder `from` into new files of `to`. false when a copy
// failed (nothing of `to` left).
bool copy_builder_set(const std::string& from, const std::string& to) {
  remove_builder_set(to);
  for (const char* s : kBuilderSuffixes) {
    if (!is_regular(from + s)) continue;
    std::error_code ec;
    if (!std::filesystem::copy_file(from + s, to + s, ec) || ec) {
      remove_builder_set(to);
      return false;
    }
  }
  return true;
}

// A second name for each file of the saved builder `from` under `to`: a
// hard link where the folder allows one, else a copy. The work set's files
// are never written in place (a command works on a copy and renames it
// over them), so the two names can share one file.
bool link_builder_set(const std::string& from, const std::string& to) {
  remove_builder_set(to);
  for (const char* s : kBuilderSuffixes) {
    if (!is_regular(from + s)) continue;
    if (::link((from + s).c_str(), (to + s).c_str()) == 0) continue;
    std::error_code ec;
    if (!std::filesystem::copy_file(from + s, to + s, ec) || ec) {
      remove_builder_set(to);
      return false;
    }
  }
  return true;
}

// Adds the renames that put the builder set `from` in place of `to` (a
// file of `to` that `from` lacks goes).
void add_builder_moves(const std::string& from, const std::string& to,
                       std::vector<file_move>& moves, std::vector<std::string>& removals) {
  for (const char* s : kBuilderSuffixes) {
    if (is_regular(from + s))
      moves.push_back({from + s, to + s});
    else
      removals.push_back(to + s);
  }
}

// The builder options of the server for a build under prefix: the
// configured ones without the document sources (the documents are the
// command's), in chunk-only mode, continuing the builder saved at prefix
// when there is one, over the dictionary image of the installed index when
// there is one, so that the builder's term ids continue the main index's.
string_pair_table* builder_options(const vix_builder_server_config& config,
                                   const std::string& prefix, const std::string& p) {
  string_pair_table* options = new_string_pair_table();
  if (options == nullptr) return nullptr;
  string_pair_set(options, "-build", "-");
  for (const auto& [key, value] : config.builder_options)
    if (key != "-list" && key != "-flatsite" && key != "-port" && key != "-builder" &&
        key != "-alph" && key != "-salph" && key != "-chunk_only")
      string_pair_set(options, key.c_str(), value.c_str());
  string_pair_set(options, "-prefix", prefix.c_str());
  string_pair_set(options, "-chunk_only", "");
  if (is_regular(prefix + ".bdr")) string_pair_set(options, "-builder", (prefix + ".bdr").c_str());
  if (is_regular(p + ".idx") && is_regular(p + ".salph"))
    string_pair_set(options, "-salph", (p + ".salph").c_str());
  return options;
}

struct builder_free {
  void operator()(vix_builder* b) const { free_vix_builder(b, 0); }
};
using builder_own = std::unique_ptr<vix_builder, builder_free>;

builder_own open_builder(const vix_builder_server_config& config, const std::string& prefix,
                         const std::string& p) {
  string_pair_table* options = builder_options(config, prefix, p);
  if (options == nullptr) return nullptr;
  builder_own b(new_options_vix_builder(0, options));
  free_string_pair_table(options, 0);
  if (b && b->tokenizer == nullptr) b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  if (b && b->tokenizer == nullptr) b.reset();
  return b;
}

// The build log a builder writes under its prefix is of no use to the
// server.
void remove_build_log(const std::string& prefix) { remove_file(prefix + ".log"); }

// Makes the saved builder `next` the work set and gives the aux set the
// same files (second names, link_builder_set), all renamed into place as
// one replacement under the lock pair. On failure the work and aux sets are
// as they were, and neither `next` nor the staging set is left.
bool publish_aux_vix_builder_server(const vix_builder_server_config& config, const std::string& p,
                                    const std::string& next) {
  const std::string stage = p + ".aux2";
  bool ok = link_builder_set(next, stage);
  if (ok) {
    std::vector<file_move> moves;
    std::vector<std::string> removals;
    add_builder_moves(stage, p + ".aux", moves, removals);
    add_builder_moves(next, p + ".work", moves, removals);
    lock_pair locks;
    ok = locks.take(p, config.lock_attempts, config.stop) &&
         replace_files_as_one(p, moves, removals) == 1;
  }
  remove_builder_set(stage);
  remove_builder_set(next);
  return ok;
}

void release_alph_0(vix_alph* d) { release_vix_alph(d, 0); }
using alph_own = std::unique_ptr<vix_alph, free_fn<release_alph_0>>;

// The index at prefix, whose dictionary prefix.alph continues the ids of
// parent when one is given (a builder's dictionary made over the image of
// the installed index).
vix_own load_over(const std::string& prefix, vix_alph* parent) {
  if (parent == nullptr) return vix_own(load_vix_prefix(prefix.c_str(), 0));
  alph_own dict(vix_alph_load((prefix + ".alph").c_str()));
  if (!dict) return nullptr;
  set_parent_vix_alph(dict.get(), parent);
  return vix_own(load_vix_prefix_with_dict(prefix.c_str(), 0, dict.get()));
}

// Finishes the saved work builder of p into the index `out` (the term
// pass), leaving out the documents it marks. The work set is only read. On
// failure no file of `out` is left.
bool finish_work(const vix_builder_server_config& config, const std::string& p,
                 const std::string& out, vix_alph* parent) {
  const std::string done = out + ".done";
  remove_index_files_vix(out);
  remove_index_files_vix(done);
  remove_builder_set(out);
  bool ok = copy_builder_set(p + ".work", out);
  uint32_t marked = 0;
  if (ok) {
    builder_own b(open_builder(config, out, p));
    ok = b != nullptr;
    if (ok) {
      // The urls are written first: the term pass hands the document table
      // over to the new handle.
      marked = nb_marked_vix_builder(b.get());
      if (marked != 0) ok = vix_write_marked_terms(b.get(), (out + ".del.txt").c_str()) == 1;
      vix_own h(ok ? finish_loaded_vix_builder(b.get()) : nullptr);
      ok = h && write_idx_vix(out.c_str(), h.get()) == 1;
    }
  }
  if (ok && marked != 0) {
    // One line per marked document, each taking the first document of its
    // url still there: a url deleted and then added again keeps its new
    // document.
    vix_own h(load_over(out, parent));
    ok = h &&
         vix_delete_documents_in_place(h.get(), (out + ".del.txt").c_str(), done.c_str(), 1) == 1 &&
         write_idx_vix(done.c_str(), h.get()) == 1;
    h.reset();
    if (ok) {
      remove_index_files_vix(out);
      ok = move_set(done, out, p);
    }
  }
  // The finished index keeps the dictionary, context, concordance and
  // wildcard files; the builder file and the chunk file are spent.
  remove_file(out + ".del.txt");
  remove_file(out + ".bdr");
  remove_file(out + ".0.cnk");
  remove_build_log(out);
  remove_index_files_vix(done);
  if (!ok) {
    remove_index_files_vix(out);
    remove_builder_set(out);
  }
  return ok;
}

// The images a query server maps (P.sidx, P.tkzo, P.salph) of the set at
// prefix.
bool create_images_vix_builder_server(const std::string& prefix) {
  return create_images_vix(prefix.c_str()) == 1;
}

int union_vix_builder_server(const vix_builder_server_config& config, const std::string& p) {
  if (!finish_pending_replace(p)) return 0;
  const bool has_work = is_regular(p + ".work.bdr");
  const bool has_patch = is_regular(p + ".pch");
  if (!has_work && !has_patch) return 1;
  const std::string base = p + ".base", next = p + ".union", work = p + ".wfin";
  remove_index_files_vix(base);
  remove_index_files_vix(next);
  bool ok = true;
  const bool installed = is_regular(p + ".idx");
  // The work builder's ids continue those of the installed index's image.
  alph_own parent;
  if (has_work && installed && is_regular(p + ".salph")) {
    parent.reset(load_mmap_vix_alph((p + ".salph").c_str()));
    ok = parent != nullptr;
  }
  ok = ok && (!has_work || finish_work(config, p, work, parent.get()));
  if (ok && installed) {
    std::string main = p;
    if (has_patch) {
      vix_own h(load_vix_prefix(p.c_str(), 0));
      std::unique_ptr<vix_patch, void (*)(vix_patch*)> patch(load_patch((p + ".pch").c_str()),
                                                             free_patch);
      ok = h && patch && vix_apply_patch(h.get(), patch.get(), base.c_str(), nullptr) == 1;
      main = base;
    }
    if (ok && has_work) {
      vix_own ha(load_vix_prefix(main.c_str(), 0));
      vix_own hb(ha ? load_over(work, parent.get()) : nullptr);
      ok = false;
      if (hb) {
        vix_own u(vix_union(ha.get(), hb.get(), next.c_str(), 1, nullptr));
        ok = u && write_idx_vix(next.c_str(), u.get()) == 1;
      }
    } else if (ok) {
      ok = move_set(base, next, p);
    }
  } else if (ok) {
    ok = has_work && move_set(work, next, p);
  }
  parent.reset();
  ok = ok && create_images_vix_builder_server(next);
  if (ok) {
    // The new main set, and with it the patch it applied and the work and
    // aux sets it took in gone: one replacement.
    std::vector<file_move> moves;
    std::vector<std::string> removals;
    add_set_moves(next, p, moves, removals);
    removals.push_back(p + ".pch");
    for (const char* s : kBuilderSuffixes) {
      removals.push_back(p + ".aux" + s);
      removals.push_back(p + ".work" + s);
    }
    lock_pair locks;
    ok = locks.take(p, config.lock_attempts, config.stop) &&
         replace_files_as_one(p, moves, removals) == 1;
  }
  remove_index_files_vix(next);
  remove_index_files_vix(base);
  remove_index_files_vix(work);
  return ok ? 1 : 0;
}

int add_docs_vix_builder_server(const vix_builder_server_config& config,
                                const vix_builder_command* command, const std::string& p) {
  if (!finish_pending_replace(p)) return 0;
  // An index installed without its images (by another program) gets them
  // first: the work builder goes on over the dictionary image.
  if (is_regular(p + ".idx") && !is_regular(p + ".salph") && !create_images_vix_builder_server(p))
    return 0;
  bool full = false;
  if (command->nb_docs > 0) {
    // The command works on a copy of the work set, which replaces it whole
    // once the copy is saved.
    const std::string stage = p + ".work2";
    if (!copy_builder_set(p + ".work", stage)) return 0;
    builder_own b(open_builder(config, stage, p));
    std::vector<std::string> urls, types, texts;
    for (uint32_t i = 0; i < static_cast<uint32_t>(command->nb_docs); ++i) {
      urls.emplace_back(get_d_strings(nullptr, command->urls, i));
      types.emplace_back(get_d_strings(nullptr, command->types, i));
      texts.emplace_back(get_d_strings(nullptr, command->texts, i));
    }
    bool ok = b != nullptr;
    if (ok) {
      set_command_docs_vix_builder(b.get(), urls, types, texts);
      ok = build_chunks_vix_builder(b.get(), nullptr, nullptr) == 1;
    }
    // A builder that took in no document (every type passed over) is left
    // as it was.
    const bool took = ok && b->docs->nb_docs > 0;
    ok = ok && (!took || vix_builder_save(b.get(), (stage + ".bdr").c_str()) == 1);
    full = took && config.max_vdocs != 0 && b->nb_vdocs >= config.max_vdocs;
    b.reset();
    remove_build_log(stage);
    if (ok && took) ok = publish_aux_vix_builder_server(config, p, stage);
    remove_builder_set(stage);
    if (!ok) return 0;
  }
  if (full || (!is_regular(p + ".idx") && is_regular(p + ".work.bdr")))
    return union_vix_builder_server(config, p);
  return 1;
}

// Marks the listed documents of the saved work builder; republishes it
// when any was marked.
bool mark_work(const vix_builder_server_config& config, const vix_builder_command* command,
               const std::string& p) {
  if (!is_regular(p + ".work.bdr")) return true;
  builder_own b(vix_builder_load((p + ".work.bdr").c_str()));
  // Marks change no term: the saved terms are taken as they are.
  if (!b || !spread_loaded_terms_vix_builder(b.get(), b->max_term)) return false;
  std::vector<const char*> names;
  for (int32_t i = 0; i < command->nb_docs; ++i)
    names.push_back(get_d_strings(nullptr, command->urls, static_cast<uint32_t>(i)));
  if (vix_mark_terms(b.get(), names.data(), static_cast<uint32_t>(names.size()), nullptr) == 0)
    return true;
  // Only the builder file changes: the staged set is the new builder file
  // beside second names of the work set's other files.
  const std::string stage = p + ".work2";
  bool ok = link_builder_set(p + ".work", stage);
  remove_file(stage + ".bdr");
  ok = ok && vix_builder_save(b.get(), (stage + ".bdr").c_str()) == 1;
  ok = ok && publish_aux_vix_builder_server(config, p, stage);
  remove_builder_set(stage);
  return ok;
}

int del_docs_vix_builder_server(const vix_builder_server_config& config,
                                const vix_builder_command* command, const std::string& p) {
  if (command->nb_docs <= 0) return 1;
  if (!finish_pending_replace(p)) return 0;
  bool ok = mark_work(config, command, p);
  if (ok && (is_regular(p + ".idx") || is_regular(p + ".sidx"))) {
    std::unique_ptr<vix_patch, void (*)(vix_patch*)> patch(
        add_deleted_ids_patch(command->urls, static_cast<uint32_t>(command->nb_docs), p.c_str(),
                              nullptr),
        free_patch);
    const std::string staged = p + ".pch2";
    ok = patch && write_patch(patch.get(), staged.c_str()) == 1;
    if (ok) {
      lock_pair locks;
      ok = locks.take(p, config.lock_attempts, config.stop) &&
           std::rename(staged.c_str(), (p + ".pch").c_str()) == 0;
    }
    remove_file(staged);
  }
  return ok ? 1 : 0;
}
// The request protocol that DEL_DOCS_BY_QUERY runs its query line with,
// made at the first use and shared by the workers (it is read-only once
// made).
vix_protocol* query_protocol() {
  static vix_protocol* const protocol = new_vix_request_protocol();
  return protocol;
}

// Runs the command's query line as a request in process on the live index
// of p (the main index with its aux set) and deletes the documents it
// lists (DEL_DOCS with their urls). A query that finds nothing changes
// nothing; one that does not parse or run fails the command.
// UPDATE_DOCS: the documents deleted, then added again.
int update_docs_vix_builder_server(const vix_builder_server_config& config,
                                   const vix_builder_command* command, const std::string& p) {
  return del_docs_vix_builder_server(config, command, p) &&
         add_docs_vix_builder_server(config, command, p);
}

int del_docs_by_query_vix_builder_server(const vix_builder_server_config& config,
                                         const vix_builder_command* command, const std::string& p) {
  if (!finish_pending_replace(p)) return 0;
  const char* query = command->query != nullptr ? get_d_string(command->query) : "";
  vix_protocol* protocol = query_protocol();
  if (protocol == nullptr) return 0;
  std::vector<std::string> urls;
  {
    // The live open holds the query-server lock of p until the handle goes,
    // which is before the deletion takes the lock pair.
    vix_own h(open_live_prefix_vix(p.c_str()));
    if (!h) return 1;  // no index: the query finds nothing
    std::unique_ptr<vix_search_context, void (*)(vix_search_context*)> context(
        new_vix_search_context(), [](vix_search_context* c) { free_vix_search_context(c, 0); });
    std::unique_ptr<vix_client_answer, void (*)(vix_client_answer*)> answer(new_vix_client_answer(),
                                                                            free_vix_client_answer);
    if (!context || !answer) return 0;
    vix_request* request = context->request;
    vix_result* result = context->result;
    int ran = protocol->read_request_buffer(request, protocol, nullptr, context.get(), nullptr,
                                            query, h.get());
    if (ran) {
      ran = run_search_vix(result, request, h.get(), nullptr, nullptr, context.get()) &&
            collect_search_vix(result, request, h.get(), nullptr, context.get());
      std::string written;
      ran = ran &&
            protocol->write_answer(&written, result, h.get(), request, protocol, context.get());
      if (ran) parse_vix_client_answer(answer.get(), written);
    }
    reset_vix_request(request);
    reset_vix_result(result);
    end_request_vix_search_context(context.get());
    if (!ran) return 0;
    for (uint32_t i = 0; i < answer->doc_count; ++i) {
      std::string url;
      if (get_key_answer_doc(answer.get(), i, "url", &url)) urls.push_back(url);
    }
  }
  if (urls.empty()) return 1;
  std::unique_ptr<vix_builder_command, void (*)(vix_builder_command*)> del(
      vix_builder_command_new(), free_vix_builder_command);
  if (!del) return 0;
  del->kind = VIX_BUILDER_COMMAND_DEL_DOCS;
  copy_d_string(del->prefix, get_d_string(command->prefix));
  del->nb_docs = static_cast<int32_t>(urls.size());
  for (uint32_t i = 0; i < urls.size(); ++i) set_d_strings(del->urls, i, urls[i].c_str());
  return del_docs_vix_builder_server(config, del.get(), p);
}

// The folder part of a prefix below the root, "" when the prefix has none.
std::string folder_of(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

int del_index_vix_builder_server(const vix_builder_server_config& config,
                                 const std::string& relative, const std::string& p) {
  {
    lock_pair locks;
    if (!locks.take(p, config.lock_attempts, config.stop)) return 0;
    remove_index_files_vix(p);
    remove_file(p + ".pch");
    remove_builder_set(p + ".aux");
  }
  for (const char* s : {".work", ".aux2", ".work2", ".wfin"}) remove_builder_set(p + s);
  for (const char* s : {".union", ".base", ".wfin", ".wfin.done"}) remove_index_files_vix(p + s);
  remove_file(p + ".pch2");
  remove_file(p + ".wfin.del.txt");
  const std::string folder = folder_of(relative);
  if (config.cleanup_index_dirs != 0 && !folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(config.root + "/" + folder, ec);
    if (ec) return 0;
  }
  return 1;
}

// The command's prefix under the root, or false for a prefix that could
// leave it or that no file name can be made of: empty, absolute, a
// backslash, a byte below 0x20, an empty, "." or ".." component, a
// component longer than NAME_MAX (the last one with room for the longest
// suffix the server appends), or a path longer than PATH_MAX.
bool resolve_prefix(const vix_builder_server_config& config, const char* prefix,
                    std::string& relative, std::string& out) {
  relative = prefix != nullptr ? prefix : "";
  if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos)
    return false;
  for (const char c : relative)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  if (config.root.size() + 1 + relative.size() + VIX_BUILDER_SERVER_SUFFIX_ROOM >= PATH_MAX)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    const std::string part =
        relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    const size_t room = end == std::string::npos ? VIX_BUILDER_SERVER_SUFFIX_ROOM : 0;
    if (part.size() + room > NAME_MAX) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out = config.root + "/" + relative;
  return true;
}

// Makes the folders of the prefix below the root, one component at a time,
// never through a symbolic link: a component that exists must be a real
// folder. false when one is not, or cannot be made.
bool make_folders_below_root(const vix_builder_server_config& config,
                             const std::string& relative_folder) {
  std::string at = config.root;
  size_t start = 0;
  while (start < relative_folder.size()) {
    size_t end = relative_folder.find('/', start);
    if (end == std::string::npos) end = relative_folder.size();
    at += "/" + relative_folder.substr(start, end - start);
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT || (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)) return false;
      if (::lstat(at.c_str(), &st) != 0) return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    start = end + 1;
  }
  return true;
}

// false when a file of the prefix's family ("NAME.*" in its folder) is a
// symbolic link: the server would write, copy or remove through it.
bool family_has_no_links(const std::string& p) {
  const size_t slash = p.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : p.substr(0, slash);
  const std::string name = (slash == std::string::npos ? p : p.substr(slash + 1)) + ".";
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return false;
  bool ok = true;
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, name.c_str(), name.size()) != 0) continue;
    struct stat st;
    if (::lstat((folder + "/" + e->d_name).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
      ok = false;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

}  // namespace

int execute_vix_builder_command(const vix_builder_server_config& config,
                                const vix_builder_command* command) {
  std::string relative, p;
  if (command == nullptr ||
      !resolve_prefix(config, command->prefix != nullptr ? get_d_string(command->prefix) : "",
                      relative, p))
    return 0;
  if (!make_folders_below_root(config, folder_of(relative))) {
    p_throw(MV_ERROR, "the folder of the prefix is not a folder below the root\n");
    return 0;
  }
  const int lock = command_lock_vix_builder_server_lock((p + ".lock").c_str(), config.lock_attempts,
                                                        config.stop);
  if (lock < 0) return 0;
  // Checked under the lock, so that no other command of the server makes a
  // link meanwhile.
  if (!family_has_no_links(p)) {
    command_unlock_vix_builder_server_lock(lock);
    p_throw(MV_ERROR, "a file of the index is a symbolic link\n");
    return 0;
  }
  int ok = 0;
  switch (command->kind) {
    case VIX_BUILDER_COMMAND_ADD_DOCS:
      ok = add_docs_vix_builder_server(config, command, p);
      break;
    case VIX_BUILDER_COMMAND_DEL_DOCS:
      ok = del_docs_vix_builder_server(config, command, p);
      break;
    case VIX_BUILDER_COMMAND_UPDATE_DOCS:
      ok = update_docs_vix_builder_server(config, command, p);
      break;
    case VIX_BUILDER_COMMAND_UNION:
      ok = union_vix_builder_server(config, p);
      break;
    case VIX_BUILDER_COMMAND_DEL_INDEX:
      ok = del_index_vix_builder_server(config, relative, p);
      break;
    case VIX_BUILDER_COMMAND_DEL_DOCS_BY_QUERY:
      ok = del_docs_by_query_vix_builder_server(config, command, p);
      break;
    default:
      ok = 0;
      break;
  }
  command_unlock_vix_builder_server_lock(lock);
  return ok;
}

int run_vix_builder_commands_from_file(const vix_builder_server_config& config, FILE* in,
                                       FILE* out) {
  std::unique_ptr<vix_builder_command, void (*)(vix_builder_command*)> command(
      vix_builder_command_new(), free_vix_builder_command);
  if (!command) return 0;
  for (;;) {
    if (read_vix_builder_command(command.get(), -1, 0, in, nullptr) != 1) {
      std::fputs(VIX_BUILDER_REPLY_PROTOCOL, out);
      return 0;
    }
    if (command->kind == VIX_BUILDER_COMMAND_STOP) {
      std::fputs(VIX_BUILDER_REPLY_OK, out);
      return 1;
    }
    const int ok = execute_vix_builder_command(config, command.get());
    std::fputs(ok ? VIX_BUILDER_REPLY_OK : VIX_BUILDER_REPLY_FAILED, out);
    if (!ok) return 0;
  }
}

struct vix_builder_server {
  vix_builder_server_config config;
  int listening = -1;
  int port = 0;
  int_queue* queue = nullptr;
  FILE* log = nullptr;
  uint64_t log_bytes = 0;  // bytes in the current log file
  std::mutex log_mutex;
  std::atomic<int> stop{0};
};

vix_builder_server* new_vix_builder_server(const vix_builder_server_config& config) {
  auto server = std::make_unique<vix_builder_server>();
  server->config = config;
  server->config.stop = &server->stop;
  server->config.workers = std::clamp(config.workers, 1, VIX_BUILDER_SERVER_MAX_WORKERS);
  server->config.timeout_us = std::clamp(config.timeout_us, 0L, VIX_BUILDER_SERVER_MAX_TIMEOUT_US);
  server->queue = new_int_queue(10);
  if (server->queue == nullptr) return nullptr;
  server->listening = open_socket(nullptr, config.port);
  if (server->listening < 0) {
    free_int_queue(server->queue, 0);
    return nullptr;
  }
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(server->listening, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    server->port = ntohs(a.sin_port);
  if (!config.log_prefix.empty()) {
    server->log = std::fopen((config.log_prefix + ".bs.log").c_str(), "ab");
    if (server->log != nullptr && std::fseek(server->log, 0, SEEK_END) == 0) {
      const long at = std::ftell(server->log);
      server->log_bytes = at > 0 ? static_cast<uint64_t>(at) : 0;
    }
  }
  return server.release();
}

int vix_builder_server_port(const vix_builder_server* server) { return server->port; }

void free_vix_builder_server(vix_builder_server* server) {
  if (server == nullptr) return;
  close_socket(server->listening);
  int32_t s;
  while (try_pop_int_queue(server->queue, &s)) close_socket(s);
  free_int_queue(server->queue, 0);
  if (server->log != nullptr) close_checked_file(server->log);
  delete server;
}

namespace {

const char* kind_name(int32_t kind) {
  static constexpr const char* kNames[] = {
      "(none)",      "ADD_DOCS", "DEL_DOCS",  "DEL_DOCS_BY_QUERY",
      "UPDATE_DOCS", "UNION",    "DEL_INDEX", "STOP"};
  return kind >= 0 && kind <= 7 ? kNames[kind] : "(unknown)";
}

// Appends one line to the log, with any session key masked; past the
// bound the log is renamed to ".1" and begun again.
void write_log_line(vix_builder_server* server, const std::string& line) {
  if (server->log == nullptr) return;
  const std::string text = redact_request_vix_protocol(line.c_str()) + "\n";
  std::lock_guard<std::mutex> guard(server->log_mutex);
  if (server->log_bytes + text.size() > server->config.log_max_bytes) {
    const std::string name = server->config.log_prefix + ".bs.log";
    if (!close_checked_file(server->log)) p_diag("builder server: cannot write the command log\n");
    std::rename(name.c_str(), (name + ".1").c_str());
    server->log = std::fopen(name.c_str(), "ab");
    server->log_bytes = 0;
    if (server->log == nullptr) {
      p_diag("builder server: cannot begin a new command log\n");
      return;
    }
  }
  if (std::fwrite(text.data(), 1, text.size(), server->log) != text.size() ||
      std::fflush(server->log) != 0)
    p_diag("builder server: cannot write the command log\n");
  server->log_bytes += text.size();
}

std::string now_text() {
  const time_t t = std::time(nullptr);
  tm parts{};
  char text[32] = "";
  if (localtime_r(&t, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// The log line of a command: what it is, never its documents' text.
std::string command_summary(const vix_builder_command* command) {
  std::string line = now_text() + " " + kind_name(command->kind);
  if (command->kind != VIX_BUILDER_COMMAND_STOP) {
    line += " INDEX_PREFIX=";
    line += get_d_string(command->prefix);
  }
  if (command->kind == VIX_BUILDER_COMMAND_ADD_DOCS ||
      command->kind == VIX_BUILDER_COMMAND_UPDATE_DOCS ||
      command->kind == VIX_BUILDER_COMMAND_DEL_DOCS) {
    uint64_t bytes = 0;
    for (int32_t i = 0; i < command->nb_docs; ++i)
      bytes += std::strlen(get_d_strings(nullptr, command->texts, static_cast<uint32_t>(i)));
    line += " NB_DOCS=" + std::to_string(command->nb_docs);
    if (command->kind != VIX_BUILDER_COMMAND_DEL_DOCS) line += " BYTES=" + std::to_string(bytes);
  }
  return line;
}

void log_command(vix_builder_server* server, const vix_builder_command* command,
                 const char* reply) {
  if (server->log == nullptr) return;
  write_log_line(server, command_summary(command) + " -> " + reply);
}

void handle_connection(vix_builder_server* server, vix_builder_command* command, int socket,
                       long timeout) {
  const char* reply = VIX_BUILDER_REPLY_PROTOCOL;
  if (read_vix_builder_command_until(command, socket, timeout, nullptr, nullptr, &server->stop) ==
      1) {
    if (command->kind == VIX_BUILDER_COMMAND_STOP) {
      reply = VIX_BUILDER_REPLY_OK;
      server->stop = 1;
    } else if (server->stop) {
      reply = VIX_BUILDER_REPLY_FAILED;  // the server is stopping
    } else {
      reply = execute_vix_builder_command(server->config, command) ? VIX_BUILDER_REPLY_OK
                                                                   : VIX_BUILDER_REPLY_FAILED;
    }
    log_command(server, command, reply);
  } else if (server->log != nullptr) {
    write_log_line(server, now_text() + " (unreadable command) -> " + reply);
  }
  write_string_socket_timeout(socket, reply, timeout);
}

void run_worker(vix_builder_server* server) {
  std::unique_ptr<vix_builder_command, void (*)(vix_builder_command*)> command(
      vix_builder_command_new(), free_vix_builder_command);
  if (!command) return;
  const long wait = server->config.timeout_us / 1000;
  const int wait_ms = wait < 100 ? 100 : wait > 1000 ? 1000 : static_cast<int>(wait);
  while (!server->stop) {
    int32_t socket;
    if (!pop_int_queue(server->queue, &socket, wait_ms) || socket < 0) continue;
    if (server->stop) {
      close_socket(socket);  // queued before the stop: closed unanswered
      continue;
    }
    handle_connection(server, command.get(), socket, server->config.timeout_us);
    close_socket(socket);
  }
}

// Whether the first bytes of a new connection, waited for at most 50 ms,
// are a STOP command line.
bool starts_with_stop(int socket) {
  static constexpr char kStop[] = "COMMAND=STOP";
  if (!wait_readable_socket(socket, 50000)) return false;
  char head[sizeof kStop - 1];
  const ssize_t n = ::recv(socket, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kStop, sizeof head) == 0;
}

}  // namespace

int run_vix_builder_server(vix_builder_server* server) {
  std::vector<std::thread> workers;
  const int n = server->config.workers;
  for (int i = 0; i < n; ++i) workers.emplace_back(run_worker, server);
  std::unique_ptr<vix_builder_command, void (*)(vix_builder_command*)> command(
      vix_builder_command_new(), free_vix_builder_command);
  while (!server->stop) {
    const int s = accept_socket_timeout(server->listening, 200000);
    if (s < 0) continue;
    if (command && starts_with_stop(s)) {
      // The accepting thread waits at most a second for the rest of it.
      handle_connection(server, command.get(), s,
                        std::clamp(server->config.timeout_us, 1L, 1000000L));
      close_socket(s);
      continue;
    }
    if (!push_int_queue(server->queue, s)) close_socket(s);
  }
  close_socket(server->listening);
  server->listening = -1;
  // One wake-up a worker (behind the connections still queued), so that none
  // sits out its wait before it sees the stop.
  for (int i = 0; i < n; ++i) push_int_queue(server->queue, -1);
  for (std::thread& t : workers) t.join();
  int32_t s;
  while (try_pop_int_queue(server->queue, &s)) close_socket(s);
  return 0;
}
