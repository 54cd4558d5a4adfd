#include "step_services.h"

#include <sys/stat.h>
#include <time.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "host_pool.h"
#include "text_util.h"

namespace qel {
namespace {

session& S() { return *current_session(); }

// ---------------------------------------------------------------- pools
pool_registry& module_pools() {
  static pool_registry pools;
  return pools;
}

pool* new_module_pool(const char* name) { return module_pools().make(name); }

// svc::new_pool: (initial size, block size, flags) -> a new pool.
pool* s30_32_new_pool(uint64_t, uint64_t, uint32_t) { return new_module_pool("module"); }

// svc::destroy_pool: destroys a pool made by svc::new_pool or svc::step_pool with all its blocks.
void s30_35_destroy_pool(pool* p) {
  if (!module_pools().destroy(p) && p && current_session())
    S().log.error("A pool that the host did not create cannot be destroyed.");
}

// svc::step_pool: (&pool, initial size, extension size, flags, session word) -> 0.
uint32_t s0_118_step_pool(pool** out, uint64_t, uint64_t, uint32_t, uint64_t) {
  if (!out) return kRcBadArgument;
  *out = new_module_pool("work");
  return kRcOk;
}

// svc::time_seconds: the time in seconds.
double s0_291_time() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// svc::progress: progress of the running step; the log decides when a NOTE is due.
uint32_t s250_1_progress(const char* phase, const char* unit, uint64_t done, uint64_t total) {
  S().log.progress(phase, unit, done, total, monotonic_seconds());
  return kRcOk;
}

// svc::statement_messages: the statement that the module's next messages concern.
uint32_t s250_3_statement_messages(const statement_record* r) {
  step* st = S().current_step();
  if (!st) return kRcOk;
  if (r && r->line > 0)
    S().log.set_where("line " + std::to_string(r->line) + ", PROC " + st->procedure);
  else
    S().log.set_where(st->where);
  return kRcOk;
}

// svc::input_rows: the rows that reading an input data set of the step gives.
uint64_t s250_2_input_rows(ds_handle* h) {
  step* st = S().current_step();
  if (!st || !h) return 0;
  for (const auto& d : st->datasets) {
    if (&d->h != h || d->mode != kModeInput || d->closed) continue;
    int64_t n = S().store.count(d->name);
    if (n < 0) return 0;
    uint64_t rows = static_cast<uint64_t>(n);
    if (d->obs_limit && d->obs_limit < rows) rows = d->obs_limit;
    uint64_t skipped = d->first_obs > 1 ? d->first_obs - 1 : 0;
    return rows > skipped ? rows - skipped : 0;
  }
  return 0;
}

// svc::input_progress: progress of reading an input data set, its rows
// counted only for a NOTE.
uint32_t s250_7_input_progress(const char* phase, const char* unit, uint64_t done, ds_handle* h) {
  const double now = monotonic_seconds();
  const uint64_t total = S().log.progress_due(now) ? s250_2_input_rows(h) : 0;
  S().log.progress(phase, unit, done, total, now);
  return kRcOk;
}

// ---------------------------------------------------------------- formats
// A format or informat handle: its name and kind.
struct format_handle {
  const char* name;
  uint32_t kind;  // 'F' or 'I'
};
constexpr format_handle kHexFormat = {"$HEX", 'F'};
constexpr format_handle kHexInformat = {"$HEX", 'I'};

struct width_record {
  int16_t min_width, max_width, default_width, decimals;
};

// svc::find_format: (session, name, length, kind, widths or null, &handle) -> 0.
uint32_t s30_27_find_format(void*, const char* name, uint32_t len, uint32_t kind,
                            width_record* widths, const format_handle** handle) {
  if (!name || !handle) return kRcBadArgument;
  std::string n = upper(trim_right_blanks_nuls(std::string_view(name, len)));
  if (n != "$HEX" || (kind != 'F' && kind != 'I')) return kRcFailure;
  *handle = kind == 'F' ? &kHexFormat : &kHexInformat;
  if (widths) *widths = {1, 32767, 4, 0};
  return kRcOk;
}

// svc::render_format: renders input bytes as upper-case hexadecimal digits, two per byte
// in memory order, cut or blank-padded to the output width.
uint32_t s30_21_render(conversion_record* r, const format_handle* f) {
  if (!r || f != &kHexFormat || (!r->input && r->input_width) || (!r->output && r->output_width))
    return kRcBadArgument;
  static const char kDigits[] = "0123456789ABCDEF";
  auto* out = static_cast<char*>(r->output);
  const auto* in = static_cast<const uint8_t*>(r->input);
  for (uint32_t i = 0; i < r->output_width; ++i) {
    uint32_t byte = i / 2;
    out[i] = byte < r->input_width ? kDigits[(i % 2 == 0) ? in[byte] >> 4 : in[byte] & 15] : ' ';
  }
  return kRcOk;
}

// svc::read_informat: reads hexadecimal digits into bytes; anything else fails.
uint32_t s30_19_read(conversion_record* r, const format_handle* f, uint32_t, const char*) {
  if (!r || f != &kHexInformat || !r->input || !r->output) return kRcBadArgument;
  const auto* in = static_cast<const char*>(r->input);
  auto n = static_cast<uint32_t>(trim_right_blanks(std::string_view(in, r->input_width)).size());
  if (n != 2 * r->output_width) return kRcFailure;
  auto* out = static_cast<uint8_t*>(r->output);
  for (uint32_t i = 0; i < r->output_width; ++i) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      int c = toupper(static_cast<unsigned char>(in[2 * i + k]));
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return kRcFailure;
      v = v * 16 + d;
    }
    out[i] = static_cast<uint8_t>(v);
  }
  return kRcOk;
}

// ---------------------------------------------------------------- macros
// svc::get_macro: (table, name, length, &text, &length, mode, 0) -> 1 when the
// variable exists; the text is released with svc::release_macro_text.
uint32_t s40_28_get_macro(void*, const char* name, uint32_t len, char** text, uint32_t* out_len,
                          uint32_t, uint64_t) {
  if (!name || len == 0 || !text || !out_len) return 0;
  std::string value;
  if (!S().get_macro(std::string(name, len), value)) return 0;
  char* copy = static_cast<char*>(malloc(value.size() + 1));
  if (!copy) return 0;
  memcpy(copy, value.data(), value.size());
  copy[value.size()] = 0;
  *text = copy;
  *out_len = static_cast<uint32_t>(value.size());
  return 1;
}

void s31_94_release_text(void*, char* text) { free(text); }

// svc::delete_macro: (table, name, length, mode, 0, 0) -> 1 released, 0 none.
uint32_t s40_46_delete_macro(void*, const char* name, uint32_t len, uint32_t, uint64_t, uint64_t) {
  if (!name || len == 0) return 0;
  return S().delete_macro(std::string(name, len)) ? 1 : 0;
}

// ---------------------------------------------------------------- data sets
// svc::open_data: (&data set, open request) -> 0 and the handle.
uint32_t s203_53_open(ds_handle** out, const data_set_open_request* r) {
  if (!out || !r || !current_session() || !S().current_step()) return kRcBadArgument;
  *out = nullptr;
  std::string lib(trim_right_blanks_nuls(std::string_view(r->library, 8)));
  std::string mem(trim_right_blanks_nuls(std::string_view(r->member, 32)));
  ds_name n;
  if (mem.empty() || !parse_ds_name((lib.empty() ? std::string("WORK") : lib) + "." + mem, n)) {
    S().log.error("The data set name " + lib + "." + mem + " is not valid.");
    return kRcBadArgument;
  }
  open_dataset* d = nullptr;
  if (r->mode == kOpenOutput) {
    d = S().open_output(n);
    // The module names it itself: its own work data set.
    if (d && !S().is_work_dataset(n.text())) S().work_datasets.push_back(n.text());
  } else if (r->mode == kOpenInput || r->mode == kOpenKeyInput || r->mode == kOpenIndexedUpdate) {
    if (!S().store.exists(n)) return kRcNoFile;
    d = S().open_input(n);
  } else {
    return kRcBadArgument;
  }
  if (!d) return kRcFailure;
  *out = &d->h;
  return kRcOk;
}

// svc::remove_work_data: (member, length) -> 0; WORK.member goes when the step ends.
uint32_t s250_4_remove_work_data(const char* member, uint32_t length) {
  step* st = S().current_step();
  ds_name n;
  if (!st || !member || !parse_ds_name("WORK." + std::string(member, length), n))
    return kRcBadArgument;
  if (!S().is_work_dataset(n.text())) return kRcBadArgument;
  st->remove_at_end.push_back(n);
  return kRcOk;
}

// svc::file_at_commit: (temporary, length, final, length) -> 0; the
// temporary file takes the final path's place when the step's commit
// succeeds, and goes when the step fails.
uint32_t s250_8_file_at_commit(const char* temporary, uint32_t temporary_length,
                               const char* final_path, uint32_t final_length) {
  step* st = S().current_step();
  if (!st || !temporary || !final_path || temporary_length == 0 || final_length == 0)
    return kRcBadArgument;
  std::string from(temporary, temporary_length), to(final_path, final_length);
  struct stat info {};
  if (stat(to.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    S().log.error("The file " + to + " cannot be written: it is a folder.");
    return kRcFailure;
  }
  st->files_at_commit.emplace_back(std::move(from), std::move(to));
  return kRcOk;
}

// svc::at_commit: (callback, data) -> 0; callback(data, committed) runs
// once after the step's commit (session::finish_step_files).
uint32_t s250_9_at_commit(commit_callback_fn callback, void* data) {
  step* st = S().current_step();
  if (!st || !callback) return kRcBadArgument;
  st->at_commit.emplace_back(callback, data);
  return kRcOk;
}

// The writer of output handle h of the current step when its layout has
// `count` columns, else null.
table_writer* output_writer(ds_handle* h, uint32_t count) {
  step* st = S().current_step();
  if (!st || !h) return nullptr;
  open_dataset* d = st->dataset_of(h);
  if (!d || d->mode != kModeOutput || !d->writer || count != d->layout.size() ||
      count != d->writer->vars().size())
    return nullptr;
  return d->writer.get();
}

// svc::write_values: (handle, count, numbers, texts, lengths) -> 0; one whole row.
uint32_t s250_5_write_values(ds_handle* h, uint32_t count, const double* numbers,
                             const char* const* texts, const uint32_t* lengths) {
  table_writer* writer = output_writer(h, count);
  if (!writer) return kRcBadArgument;
  if (count > 0 && (!numbers || !texts || !lengths)) return kRcBadArgument;
  table_writer& w = *writer;
  std::string err;
  if (!w.write_values(numbers, texts, lengths, &err)) {
    S().log.error(err);
    return kRcFailure;
  }
  return kRcOk;
}

// svc::write_rows: (handle, count, rows, numbers, texts, lengths) -> 0;
// `rows` whole rows, one after the other in each array.
uint32_t s250_6_write_rows(ds_handle* h, uint32_t count, uint32_t rows, const double* numbers,
                           const char* const* texts, const uint32_t* lengths) {
  table_writer* writer = output_writer(h, count);
  if (!writer) return kRcBadArgument;
  if (rows == 0) return kRcOk;
  if (count > 0 && !numbers) return kRcBadArgument;
  table_writer& w = *writer;
  if (!texts || !lengths) {
    for (const variable& v : w.vars())
      if (v.type != 1) return kRcBadArgument;
  }
  std::string err;
  if (!w.write_rows(numbers, texts, lengths, rows, &err)) {
    S().log.error(err);
    return kRcFailure;
  }
  return kRcOk;
}

}  // namespace

uint64_t module_pool_count() { return module_pools().count(); }

const std::vector<session::service_entry>& step_services() {
  static const std::vector<session::service_entry> list = {
      session::service(svc::step_pool, s0_118_step_pool, "working pool of the step"),
      session::service(svc::time_seconds, s0_291_time, "time in seconds"),
      session::service(svc::progress, s250_1_progress, "progress of a long step"),
      session::service(svc::input_rows, s250_2_input_rows, "rows of an input data set"),
      session::service(svc::input_progress, s250_7_input_progress,
                       "progress of reading an input data set"),
      session::service(svc::remove_work_data, s250_4_remove_work_data,
                       "remove a work data set when the step ends"),
      session::service(svc::file_at_commit, s250_8_file_at_commit,
                       "a file kept when the step's data sets are saved"),
      session::service(svc::at_commit, s250_9_at_commit, "work that follows the step's commit"),
      session::service(svc::statement_messages, s250_3_statement_messages,
                       "the statement that messages concern"),
      session::service(svc::read_informat, s30_19_read, "read a text with an informat"),
      session::service(svc::render_format, s30_21_render, "render a value with a format"),
      session::service(svc::find_format, s30_27_find_format, "find a format or informat"),
      session::service(svc::new_pool, s30_32_new_pool, "create a pool"),
      session::service(svc::destroy_pool, s30_35_destroy_pool, "destroy a pool"),
      session::service(svc::release_macro_text, s31_94_release_text, "release a macro text"),
      session::service(svc::get_macro, s40_28_get_macro, "get a macro variable"),
      session::service(svc::delete_macro, s40_46_delete_macro, "delete a macro variable"),
      session::service(svc::open_data, s203_53_open, "open a data set by name"),
      session::service(svc::write_values, s250_5_write_values, "write a whole output row"),
      session::service(svc::write_rows, s250_6_write_rows, "write whole output rows"),
  };
  return list;
}

}  // namespace qel
