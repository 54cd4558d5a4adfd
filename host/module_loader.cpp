/*
 * Turns a module name into a loaded module and runs procedures on it as transactional steps.
 * load_module caches a module once build_vector has filled its service tables and check_descriptor
 * has accepted what its entry returned. run_procedure points the module at a step on its own stack
 * frame, calls the entry, then commits or rolls back the store. Files and callbacks follow in
 * finish_step_files, and work data sets are removed last. Unfilled service slots lead to traps,
 * which fail the running step.
 */
#include "module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "file_services.h"
#include "row_step.h"
#include "session.h"
#include "step_services.h"
#include "text_util.h"

namespace qel {

void fill_services_record(services_record& r);  // session.cpp

namespace {

// ---------------------------------------------------------------- traps
// Extensions that get a table, and the number of slots each table has.
struct ext_size {
  uint16_t extension;
  uint16_t slots;
};
// The order fixes the flat trap numbering that trap_target and build_vector both derive from this
// list: extension 0 owns traps 0 to 399, extension 1 owns 400 to 463.
constexpr ext_size kTables[] = {
    {0, 400}, {1, 64},  {21, 16},   {30, 288}, {31, 320},
    {39, 64}, {40, 64}, {203, 128}, {205, 32}, {svc::host_extension, 16}};
constexpr size_t trap_total() {
  size_t n = 0;
  for (auto e : kTables) n += e.slots;
  return n;
}
constexpr size_t kTrapCount = trap_total();

// Subtracts each table's size until the index falls inside one: 470 loses 400 and then 64, which
// leaves slot 6 of extension 21. An index past the last table yields 0xFFFF for both parts.
std::pair<uint16_t, uint16_t> trap_target(size_t index) {
  for (auto e : kTables) {
    if (index < e.slots) return {e.extension, static_cast<uint16_t>(index)};
    index -= e.slots;
  }
  return {0xFFFF, 0xFFFF};
}

// Without a current session the call only returns the code. With one, it is counted even when no
// step is running, and a running step is marked failed, so a module that ignores the return code
// still cannot commit.
uint64_t unknown_service(size_t index) {
  auto [e, s] = trap_target(index);
  if (session* ss = current_session()) {
    ++ss->unknown_service_calls;
    ss->log.error("Host service " + std::to_string(e) + "/" + std::to_string(s) +
                  " is not available.");
    if (step* st = ss->current_step()) st->failed = true;
  }
  return kRcUnsupported;
}

// A table slot holds a bare function pointer with no room for data, so each slot gets its own
// instantiation with its flat index compiled in.
template <size_t I>
uint64_t trap() {
  return unknown_service(I);
}

template <size_t... I>
constexpr std::array<void*, sizeof...(I)> make_traps(std::index_sequence<I...>) {
  return {reinterpret_cast<void*>(&trap<I>)...};
}

const std::array<void*, kTrapCount>& traps() {
  static const std::array<void*, kTrapCount> t = make_traps(std::make_index_sequence<kTrapCount>());
  return t;
}

std::map<std::pair<uint16_t, uint16_t>, void*>& extras() {
  static std::map<std::pair<uint16_t, uint16_t>, void*> m;
  return m;
}

}  // namespace

// Takes effect when build_vector next runs; a module already loaded keeps its table. A second call
// for the same slot replaces the first.
void set_extra_service(uint16_t extension, uint16_t slot, void* function) {
  extras()[{extension, slot}] = function;
}

loaded_module::~loaded_module() {
  if (dl) dlclose(dl);
}

// m.name must be set beforehand, since module-specific services are matched against it, and m must
// stay at one address afterwards, because the words point into the object itself.
void build_vector(session& s, loaded_module& m) {
  memset(m.words, 0, sizeof m.words);
  memset(m.ext_tables, 0, sizeof m.ext_tables);
  memset(m.used, 0, sizeof m.used);
  m.tables.clear();
  size_t base = 0;
  for (auto e : kTables) {
    std::vector<void*> t(e.slots);
    for (uint16_t i = 0; i < e.slots; ++i) t[i] = traps()[base + i];
    base += e.slots;
    // Moving a vector keeps its heap buffer, so the address stored in ext_tables stays valid even
    // when m.tables grows and relocates its elements.
    m.tables.push_back(std::move(t));
    m.ext_tables[e.extension] = m.tables.back().data();
  }
  auto place = [&](uint16_t e, uint16_t sl, void* f) {
    for (size_t k = 0; k < std::size(kTables); ++k)
      if (kTables[k].extension == e && sl < kTables[k].slots) m.tables[k][sl] = f;
  };
  // Later calls overwrite earlier ones for the same slot, so extras win over the registries, and
  // services specific to this module win over both.
  for (const auto& svc : session::services()) place(svc.extension, svc.slot, svc.function);
  for (const auto& svc : step_services()) place(svc.extension, svc.slot, svc.function);
  for (const auto& svc : file_services()) place(svc.extension, svc.slot, svc.function);
  for (const auto& svc : function_services()) place(svc.extension, svc.slot, svc.function);
  for (const auto& x : extras()) place(x.first.first, x.first.second, x.second);
  for (const auto& x : s.module_services())
    if (x.module == m.name) place(x.extension, x.slot, x.function);

  for (int c = 0; c < 256; ++c) {
    m.upper[c] = static_cast<uint8_t>(c < 128 ? toupper(c) : c);
    uint8_t cls = 0;
    if (c < 128) {
      if (isupper(c)) cls |= 0x1;
      if (islower(c)) cls |= 0x2;
      if (isdigit(c)) cls |= 0x4;
      if (isspace(c)) cls |= 0x8;
      if (ispunct(c)) cls |= 0x10;
    }
    m.classes[c] = cls;
  }
  m.record.missing = missing_value();
  m.session_rec.encoding_id = s.session_encoding();
  fill_services_record(m.services);

  m.words[kWordExtensionTables] = reinterpret_cast<uint64_t>(m.ext_tables);
  m.words[kWordExtensionUsed] = reinterpret_cast<uint64_t>(m.used);
  m.words[kWordStepContext] = 0;  // set for each step
  m.words[kWordPool] = reinterpret_cast<uint64_t>(static_cast<pool*>(&s.pool()));
  m.words[kWordUpperTable] = reinterpret_cast<uint64_t>(m.upper);
  m.words[kWordClassTable] = reinterpret_cast<uint64_t>(m.classes);
  m.words[kWordHostRecord] = reinterpret_cast<uint64_t>(&m.record);
  m.words[kWordFunctionPool] = reinterpret_cast<uint64_t>(static_cast<pool*>(&s.function_pool()));
  m.words[kWordNls] = reinterpret_cast<uint64_t>(&m.nls);
  m.words[kWordOptionPool] = reinterpret_cast<uint64_t>(static_cast<pool*>(&s.option_pool()));
  m.words[kWordSession] = reinterpret_cast<uint64_t>(&m.session_rec);
  m.words[kWordBinding] = 0;
  m.words[kWordServices] = reinterpret_cast<uint64_t>(&m.services);
}

bool check_descriptor_bytes(const image_information* image, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (!image) return fail("the module returned no descriptor");
  if (memcmp(image->marker, kImageMarker, sizeof kImageMarker) != 0)
    return fail("the descriptor marker is wrong");
  if (image->magic != kImageMagic) return fail("the descriptor magic word is wrong");
  if (!image->entries) return fail("the descriptor has no entry list");
  if (!image->entries[0]) return fail("the entry list is empty");
  if (image->entries[1]) return fail("the entry list has more than one entry");
  const module_entry_record* e = image->entries[0];
  if (!e->entry) return fail("the entry record names no entry function");
  if (e->kind != 1 && e->kind != 3) return fail("the entry record has an unknown kind");
  return true;
}

bool check_descriptor(loaded_module& m, std::string* error) {
  if (!check_descriptor_bytes(m.image, error)) return false;
  m.entry = m.image->entries[0];
  // The name field has 8 bytes and no NUL when full, hence strnlen; blank padding is trimmed
  // before comparing. An empty m.name accepts any name.
  std::string n(trim_right_blanks(std::string_view(m.entry->name, strnlen(m.entry->name, 8))));
  if (!m.name.empty() && n != m.name) {
    if (error) *error = "the entry record names module " + n;
    return false;
  }
  return true;
}

namespace {
std::map<std::string, mcn_main_fn>& builtin_modules() {
  static std::map<std::string, mcn_main_fn> m;
  return m;
}
}  // namespace

void register_builtin_module(const std::string& name, mcn_main_fn fn) {
  builtin_modules()[name] = fn;
}

// Only a module that passes every check is cached; after a failure the next call tries again, and
// the unique_ptr closes the library on the way out. A missing file returns null without logging,
// leaving that message to the caller.
loaded_module* session::load_module(const std::string& name) {
  auto it = modules_.find(name);
  if (it != modules_.end()) return it->second.get();
  for (char c : name)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      log.error("The module name " + name + " is not valid.");
      return nullptr;
    }
  auto m = std::make_unique<loaded_module>();
  m->name = name;
  mcn_main_fn entry = nullptr;
  auto b = builtin_modules().find(name);
  if (b != builtin_modules().end()) {
    entry = b->second;
  } else {
    std::string dir = module_dir.empty() ? "." : module_dir;
    m->path = dir + "/lib" + name + ".so";
    struct stat sb;
    if (stat(m->path.c_str(), &sb) != 0) {
      m->path = dir + "/" + name + ".so";
      if (stat(m->path.c_str(), &sb) != 0) return nullptr;  // not built
    }
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of a step, and
    // RTLD_LOCAL keeps one module's symbols, mcn_main among them, from resolving references in
    // another.
    m->dl = dlopen(m->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->dl) {
      const char* e = dlerror();
      log.error("The module " + name + " could not be loaded: " + (e ? e : "unknown error"));
      return nullptr;
    }
    entry = reinterpret_cast<mcn_main_fn>(dlsym(m->dl, "mcn_main"));
    if (!entry) {
      log.error("The module " + name + " has no entry point mcn_main.");
      return nullptr;
    }
  }
  build_vector(*this, *m);
  m->image = entry(m->words, nullptr);
  std::string err;
  if (!check_descriptor(*m, &err)) {
    log.error("The module " + name + " cannot be used: " + err + ".");
    return nullptr;
  }
  // Moving the unique_ptr leaves the module object in place, so raw and the addresses the module
  // was given remain valid.
  loaded_module* raw = m.get();
  modules_[name] = std::move(m);
  return raw;
}

// Returns 0 only when the module ended its step with 0 and the commit, the files and the callbacks
// all succeeded. Failures before the store's step begins return early with nothing to undo.
uint32_t session::run_procedure(const std::string& procedure,
                                const std::vector<std::string>& statements,
                                const std::vector<long>& lines) {
  std::string module;
  std::string proc = upper(procedure);
  if (!procedure_module(proc, module)) {
    log.error("Procedure " + proc + " not found.");
    return kRcFailure;
  }
  loaded_module* m = load_module(module);
  if (!m) {
    log.error("Procedure " + proc + " is unavailable: its module " + module +
              " is not built or cannot be loaded.");
    return kRcFailure;
  }
  if (m->entry->kind != 3) {
    log.error("Module " + module + " does not provide a procedure.");
    return kRcFailure;
  }
  step st;
  st.procedure = proc;
  st.statements = statements;
  st.statement_lines = lines;
  st.where = log.where();
  // Links the chain a module follows from word 4: context to binding to record, where it hangs its
  // step state. context.context carries the step itself.
  st.binding.step = &st.record;
  st.context.binding = &st.binding;
  st.context.context = &st;
  std::string err;
  if (!store.begin_step(&err)) {
    log.error("The step could not start: " + err);
    return kRcFailure;
  }
  // Set only after the store's step has begun, so the early returns above never leave step_
  // pointing at a dead stack object.
  step_ = &st;
  pool_.begin_step();
  option_pool_.begin_step();
  log.begin_step(proc, monotonic_seconds());
  m->words[kWordStepContext] = reinterpret_cast<uint64_t>(&st.context);
  // The session encoding may have changed since the module was loaded.
  m->session_rec.encoding_id = session_encoding();
  // The counter runs for the whole session, so the step compares it with its starting value: going
  // from 3 to 4 fails the step even if its return code is 0.
  uint64_t unknown_before = unknown_service_calls;
  try {
    reinterpret_cast<procedure_entry_fn>(m->entry->entry)();
  } catch (...) {
    log.error("Procedure " + proc + " ended abnormally.");
    st.failed = true;
  }
  // st lives on this stack frame while the module stays cached, so its word must not keep the
  // address.
  m->words[kWordStepContext] = 0;
  log.set_where(st.where);  // a statement's line does not outlive the step
  for (auto& d : st.datasets) close_dataset(d.get());
  st.datasets.clear();
  bool ok = st.ended && st.rc == 0 && !st.failed && unknown_service_calls == unknown_before;
  if (!st.ended) log.error("Procedure " + proc + " did not end its step.");
  // The module set its status variable (SYS<procedure>) as its step ended;
  // a failure found here, after the module said it succeeded, replaces it.
  const bool module_ok = ok;
  if (ok) {
    if (!store.commit_step(&err)) {
      log.error("The step's data sets could not be saved: " + err);
      ok = false;
    }
  } else {
    store.rollback_step();
  }
  // The data sets are saved now when `ok`: a file or a module's work
  // (svc::at_commit) that then fails to take its place fails the step, but
  // does not take them back.
  const bool saved = ok;
  if (!finish_step_files(st, ok)) ok = false;
  const auto step_rows = store.step_rows();
  remove_work_datasets(st);
  uint64_t bytes = 0;
  uint64_t leaks = pool_.end_step(&bytes);
  uint64_t bytes2 = 0;
  leaks += option_pool_.end_step(&bytes2);
  if (leaks)
    log.warning("Procedure " + proc + " left " + std::to_string(leaks) + " pool blocks (" +
                std::to_string(bytes + bytes2) + " bytes) allocated.");
  step_ = nullptr;
  uint32_t rc = st.ended ? st.rc : kRcFailure;
  // A module that failed after an ERROR but left only the code's general
  // text ("The step failed.") in its status variable: the ERROR says more.
  if (!module_ok && !log.step_error().empty()) {
    std::string status;
    if (get_macro("SYS" + proc, status) &&
        (status == code_text(kRcFailure) || status == code_text(rc == 0 ? kRcFailure : rc)))
      set_macro("SYS" + proc, log.step_error());
  }
  if (!ok && (module_ok || rc == 0)) {
    std::string status;
    if (get_macro("SYS" + proc, status))
      set_macro("SYS" + proc, err.empty() ? code_text(kRcFailure)
                                          : "The step's data sets could not be saved: " + err);
  }
  double seconds = log.end_step(monotonic_seconds());
  if (ok) {
    // The step's last line: its time and the rows it wrote.
    int64_t total = 0;
    std::string each;
    for (const auto& w : step_rows) {
      if (is_work_dataset(w.first)) continue;
      total += w.second;
      each += (each.empty() ? "" : ", ") + w.first + " " + std::to_string(w.second);
    }
    log.note("PROCEDURE " + proc + " used " + format_text("%.2f", seconds) + " seconds and wrote " +
             std::to_string(total) + (total == 1 ? " row" : " rows") +
             (each.empty() ? std::string() : " (" + each + ")") + " (return code 0).");
  } else {
    if (rc == 0) rc = kRcFailure;
    log.error(
        "PROCEDURE " + proc + " failed (" + code_text(rc) + ")" +
        (saved ? " Its data sets were saved." : " Data sets written by the step are discarded."));
  }
  return rc;
}

bool session::is_work_dataset(const std::string& name) const {
  for (const std::string& w : work_datasets)
    if (w == name) return true;
  return false;
}

// Returns false when a rename or a callback fails after the commit; nothing already in place is
// undone. With committed false, the temporaries are deleted and the callbacks get 0.
bool session::finish_step_files(step& st, bool committed) {
  bool ok = true;
  for (const auto& [temporary, final_path] : st.files_at_commit) {
    // The first failed rename stops the rest: of three files with the second failing, the first
    // stays in place, the other two temporaries are deleted and one error is logged.
    if (committed && ok && rename(temporary.c_str(), final_path.c_str()) == 0) continue;
    const int error = errno;
    unlink(temporary.c_str());
    if (committed && ok) {
      log.error("The step's data sets were saved, but the file " + final_path +
                " could not be written: " + strerror(error) + ".");
      ok = false;
    }
  }
  st.files_at_commit.clear();
  // By index: a callback may register another, which runs after it.
  for (size_t i = 0; i < st.at_commit.size(); ++i) {
    // Copied, not referenced: a callback that registers another may make the vector reallocate.
    const auto [callback, data] = st.at_commit[i];
    const bool keep = committed && ok;
    // Starts as failure so that a callback that throws counts as failed.
    uint32_t rc = kRcFailure;
    try {
      rc = callback(data, keep ? 1 : 0);
    } catch (...) {
      log.error("The work that follows the step's commit ended abnormally.");
    }
    if (keep && rc != 0) ok = false;
  }
  st.at_commit.clear();
  return ok;
}

// Runs as a separate store step after the main one is committed or rolled back, so a failure here
// costs a warning and leaves the procedure's result alone.
void session::remove_work_datasets(step& st) {
  if (st.remove_at_end.empty()) return;
  std::string err;
  bool ok = store.begin_step(&err);
  for (const ds_name& n : st.remove_at_end) {
    ds_name c = n;
    c.committed = true;
    // A data set that does not exist, as when a rolled-back step was to create it, is skipped and
    // not treated as an error.
    if (ok && store.exists(c)) ok = store.drop(c, &err);
  }
  if (ok && store.commit_step(&err)) return;
  store.rollback_step();
  log.warning("A work data set of the step could not be removed: " + err);
}

}  // namespace qel
