/*
 * Keeps pending deletions and boolean value changes for a local index in a patch, so that readers
 * can honour them before the index is rewritten. build_patch_vix turns text files and an older
 * patch into deleted identifiers, one state per term id and two list areas, which write_patch and
 * load_patch carry to and from disk. A handle owns the patch set on it, and the boolean term
 * readers lay it over the document table. Applying a patch turns it back into deletion and update
 * text files and runs the maintenance routines on them. Term ids in a patch come from the
 * dictionary it was built with.
 */
#include "mvix/vix/vix_patch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/vix/vix_stream.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using patch_own = std::unique_ptr<vix_patch, free_fn<free_patch>>;
void free_vix_0(vix* h) { free_vix(h, 0); }
using vix_own = std::unique_ptr<vix, free_fn<free_vix_0>>;
using pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// States of a term id; 0 means the patch leaves the term alone. kGone drops its old documents,
// kListed replaces them by the patch's lists. kListedAgain exists only while build_patch_vix runs
// and is turned into kListed before the patch is returned, so load_patch rejects it.
constexpr char kGone = '1', kListed = '2', kListedAgain = '3';

vix_patch* refuse_patch() {
  p_throw(MV_ERROR, "patch corrupt\n");
  return nullptr;
}

// Every start points at a list inside the area, and the area begins with a
// lone terminator and ends with one.
bool lists_fit(const std::vector<uint32_t>& starts, const std::vector<uint32_t>& lists) {
  if (lists.empty()) return starts.empty();
  // The leading terminator makes start 0 an empty list, which is what a key without values has;
  // the closing one ends the last list inside the area.
  if (lists.front() != MV_NONE || lists.back() != MV_NONE) return false;
  for (uint32_t s : starts)
    if (s >= lists.size()) return false;
  return true;
}

// The list that begins at start (up to its terminator).
template <typename F>
void each_in_list(const std::vector<uint32_t>& lists, uint32_t start, F f) {
  for (size_t i = start; i < lists.size() && lists[i] != MV_NONE; ++i) f(lists[i]);
}

// Lists from sorted pairs: at every new key a terminator and the key's
// start, then its values (a value equal to the one before it is not
// repeated); a final terminator.
void make_lists(const pairs& p, std::vector<uint32_t>& starts, std::vector<uint32_t>& lists) {
  // Pairs (2,7) (2,9) (5,1) give the area [NONE, NONE, 7, 9, NONE, 1, NONE] with starts[2] = 2,
  // starts[5] = 5 and 0 for the other keys below 5. The pairs must be sorted, since a key seen
  // again later would get a second list and lose its first start.
  starts.clear();
  lists.assign(1, MV_NONE);
  for (size_t i = 0; i < p.size(); ++i) {
    const bool new_key = i == 0 || p[i].first != p[i - 1].first;
    if (new_key) {
      lists.push_back(MV_NONE);
      if (starts.size() <= p[i].first) starts.resize(p[i].first + 1, 0);
      starts[p[i].first] = static_cast<uint32_t>(lists.size());
    } else if (p[i].second == p[i - 1].second) {
      continue;
    }
    lists.push_back(p[i].second);
  }
  lists.push_back(MV_NONE);
}

// A work file name: base + a unique suffix, created empty (mkstemp).
std::string unique_name(const std::string& base) {
  std::string t = base + "XXXXXX";
  // mkstemp writes the chosen suffix into t itself. The empty file stays on disk to hold the name;
  // an empty string reports failure.
  const int fd = mkstemp(t.data());
  if (fd < 0) return "";
  close(fd);
  return t;
}

// Removes the work files of an application on every path.
struct work_files {
  std::vector<std::string> names;
  ~work_files() {
    // Names that were never created are simply not found, so the full list can be registered
    // before the files exist.
    for (const std::string& n : names) std::remove(n.c_str());
  }
  void add_index(const std::string& prefix) {
    for (const char* ext : {"", ".idx", ".alph", ".toc", ".ccd", ".ctx", ".cn", ".expo"})
      names.push_back(prefix + ext);
  }
};

bool write_lines(const std::string& path, const std::string& text) {
  checked_save out(path.c_str());
  if (out.stream() == nullptr || !write_all(out.stream(), text.data(), text.size()) ||
      !out.commit()) {
    P_THROWF(MV_ERROR, "can't write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Both areas start with a lone terminator, so that start 0 is already a valid empty list. The
// caller owns the result and releases it with free_patch.
vix_patch* new_patch() {
  auto* p = new vix_patch{};
  p->deleted = new_hash_string(100, 1);
  p->deleted_list = new_d_strings(100);
  if (p->deleted == nullptr || p->deleted_list == nullptr) {
    free_patch(p);
    return nullptr;
  }
  p->term_lists.assign(1, MV_NONE);
  p->doc_lists.assign(1, MV_NONE);
  return p;
}

// Also copes with a patch whose tables were only partly created, which new_patch relies on when it
// fails halfway.
void free_patch(vix_patch* p) {
  if (p == nullptr) return;
  if (p->deleted) free_hash_string(p->deleted);
  if (p->deleted_list) free_d_strings(p->deleted_list, 0);
  delete p;
}

// Null has two meanings: a file that does not open gives it silently, while damaged content raises
// "patch corrupt\n" first. The order of the reads must match the writes in write_patch.
vix_patch* load_patch(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  patch_own p(new_patch());
  if (!p) return nullptr;
  hash_string* set = read_hash_string(f.get());
  if (set == nullptr) return refuse_patch();
  free_hash_string(p->deleted);
  p->deleted = set;
  vix_stream::reader in{make_stream_reader(f.get())};
  p->nb_deleted = in.u32();
  if (!in.ok || read_d_strings(p->deleted_list, f.get()) == nullptr ||
      count_d_strings(p->deleted_list) != p->nb_deleted)
    return refuse_patch();
  // read_d_strings has read from the file directly since the first reader was made, so a fresh
  // reader continues from the present position.
  vix_stream::reader rest{make_stream_reader(f.get())};
  const uint32_t l = rest.u32();
  // The count is checked before it sizes the states, so a damaged number is refused before the
  // resize.
  if (!rest.ok || !sr_check_count(&rest.r, l, 1)) return refuse_patch();
  p->states.resize(l);
  if (!sr_read_bytes(&rest.r, p->states.data(), l)) return refuse_patch();
  rest.u32s(p->term_starts, rest.u32());
  rest.u32s(p->term_lists, rest.u32());
  rest.u32s(p->doc_starts, rest.u32());
  rest.u32s(p->doc_lists, rest.u32());
  uint8_t extra = 0;
  // The file must end right after the last area; one more readable byte means it is not a patch of
  // this layout.
  if (!rest.ok || std::fread(&extra, 1, 1, f.get()) == 1) return refuse_patch();
  for (char s : p->states)
    if (s != 0 && s != kGone && s != kListed) return refuse_patch();
  // A patch that only deletes stores empty areas.
  if (p->term_lists.empty()) p->term_lists.assign(1, MV_NONE);
  if (p->doc_lists.empty()) p->doc_lists.assign(1, MV_NONE);
  if (!lists_fit(p->term_starts, p->term_lists) || !lists_fit(p->doc_starts, p->doc_lists))
    return refuse_patch();
  return p.release();
}

int write_patch(const vix_patch* p, const char* path) {
  checked_save out(path);
  FILE* f = out.stream();
  bool ok = f != nullptr && write_hash_string(f, p->deleted);
  if (ok) {
    write_u32(f, p->nb_deleted);
    ok = write_d_strings(f, p->deleted_list) != 0;
    // A patch without changes writes its areas as empty.
    const bool changes = !p->states.empty();
    write_u32(f, static_cast<uint32_t>(p->states.size()));
    write_all(f, p->states.data(), p->states.size());
    for (const std::vector<uint32_t>* v :
         {&p->term_starts, &p->term_lists, &p->doc_starts, &p->doc_lists}) {
      // Without states there can be no lists, so all four areas get count 0, even though the list
      // areas in memory hold terminators.
      const size_t n = changes ? v->size() : 0;
      write_u32(f, static_cast<uint32_t>(n));
      if (n) write_u32_array(f, v->data(), n);
    }
  }
  if (!ok || !out.commit()) {
    P_THROWF(MV_ERROR, "can't write patch file %s\n", path);
    return 0;
  }
  return 1;
}

// The tables of t are emptied before those of s are read, so the two must be different patches.
// The identifiers are added one by one to both the set and the list; the rest is plain vector
// assignment.
void copy_patch(vix_patch* t, const vix_patch* s) {
  clear_hash_string(t->deleted);
  clear_d_strings(t->deleted_list);
  for (uint32_t i = 0; i < s->nb_deleted; ++i) {
    const char* id = get_d_strings(nullptr, s->deleted_list, i);
    add_d_strings(t->deleted_list, id);
    add_hash_string(t->deleted, id, 1);
  }
  t->nb_deleted = s->nb_deleted;
  t->states = s->states;
  t->term_starts = s->term_starts;
  t->term_lists = s->term_lists;
  t->doc_starts = s->doc_starts;
  t->doc_lists = s->doc_lists;
}

// Starts from the patch stored at prefix.pch when it loads, otherwise from an empty one, and
// returns the extended patch without writing it. The caller owns it.
vix_patch* add_deleted_ids_patch(const d_strings* ids, uint32_t count, const char* prefix,
                                 void* /*context*/) {
  vix_patch* p = load_patch((std::string(prefix) + ".pch").c_str());
  if (p == nullptr) p = new_patch();
  if (p == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const char* id = get_d_strings(nullptr, ids, i);
    // Skipping known identifiers keeps the list free of repeats and nb_deleted equal to its
    // length, which load_patch checks.
    if (find_hash_string(id, p->deleted) != MV_NONE) continue;
    add_hash_string(p->deleted, id, 1);
    add_d_strings(p->deleted_list, id);
    ++p->nb_deleted;
  }
  return p;
}

// Starts as a copy of the old patch, adds the new deletions, then lets each value named in the
// update file override what the old patch said of it. Old list entries are carried over only for
// values the file does not name. The old patch is not changed, and the unique_ptr frees the new
// one on each early return.
vix_patch* build_patch_vix(vix* h, const vix_patch* old, const char* deletion_file,
                           const char* update_file, void* /*context*/) {
  if (h == nullptr || h->kind != VIX_LOCAL || h->docs == nullptr || h->dict == nullptr) {
    p_throw(MV_ERROR, "can't build a patch on this index type\n");
    return nullptr;
  }
  patch_own p(new_patch());
  if (!p) return nullptr;
  const vix_docs* t = h->docs;
  std::unordered_map<std::string, uint32_t> id_map;
  // When several documents share an identifier, the last one wins the map entry, so an update line
  // refers to that document.
  for (uint32_t d = 0; d < t->nb_docs; ++d) id_map[get_url_vix_docs(t, d)] = d;
  if (old != nullptr) copy_patch(p.get(), old);
  std::vector<std::string> lines;
  if (deletion_file != nullptr && read_text_lines_vix(lines, deletion_file))
    for (const std::string& id : lines) {
      if (id.empty() || id_map.find(id) == id_map.end()) continue;
      add_hash_string(p->deleted, id.c_str(), 1);
      add_d_strings(p->deleted_list, id.c_str());
      // An identifier listed twice is appended and counted twice, so nb_deleted still equals the
      // length of the list.
      ++p->nb_deleted;
    }
  pairs doc_pairs, term_pairs;
  lines.clear();
  if (update_file != nullptr && read_text_lines_vix(lines, update_file))
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      vix_update_line u;
      parse_update_line_vix(u, line);
      std::string xy, st;
      if (!u.has_colon || !make_xybt_term_vix(xy, u.field.c_str(), u.value.c_str()) ||
          !make_stbt_term_vix(st, u.field.c_str(), u.value.c_str())) {
        p_throw(MV_ERROR, "wrong update format\n");
        return nullptr;
      }
      const uint32_t xid = lookup_vix_alph(h->dict, xy.data(), 1, 1, 1, nullptr);
      const uint32_t sid = lookup_vix_alph(h->dict, st.data(), 1, 1, 1, nullptr);
      if (xid == MV_NONE || sid == MV_NONE) return nullptr;
      // Each value has two term ids, the "xybt-" id kept in document lists and the "stbt-" id that
      // has postings. Both get a state, so the states must reach the larger one.
      const size_t need = std::max(xid, sid) + size_t{1};
      if (p->states.size() < need) p->states.resize(need, 0);
      auto it = u.has_id ? id_map.find(u.id) : id_map.end();
      if (it == id_map.end()) {
        p->states[xid] = p->states[sid] = kGone;
        continue;
      }
      // The second step marks a value already known, from the old patch or an earlier line. A
      // value listed in the old patch goes from '2' to '3' at its first new line, so its old
      // entries are not carried over below; a value new to the patch becomes '2' and has no old
      // entries to carry.
      for (uint32_t id : {xid, sid}) p->states[id] = p->states[id] == 0 ? kListed : kListedAgain;
      const uint32_t v = field_vdoc_vix(h, it->second, u.field.c_str());
      if (v == MV_NONE) return nullptr;
      // The change is recorded in both directions: document to "xybt-" id for reading a document's
      // values, and "stbt-" id to vdoc for reading a term's documents.
      doc_pairs.push_back({it->second, xid});
      term_pairs.push_back({sid, v});
    }
  if (old != nullptr) {
    const auto state = [&](uint32_t id) -> char {
      return id < p->states.size() ? p->states[id] : char{0};
    };
    bool corrupt = false;
    for (uint32_t d = 0; d < old->doc_starts.size(); ++d)
      each_in_list(old->doc_lists, old->doc_starts[d], [&](uint32_t id) {
        const char s = state(id);
        // Still kListed means the update file did not name the value, so its old entry is kept.
        // State 0 cannot occur for an id in an old list, hence the corrupt flag.
        if (s == kListed)
          doc_pairs.push_back({d, id});
        else if (s != kGone && s != kListedAgain)
          corrupt = true;
      });
    for (uint32_t term = 0; term < old->term_starts.size(); ++term) {
      // Here state 0 is normal, unlike above: term_starts has an entry for each id up to the
      // largest listed one, including ids that have no list.
      const char s = state(term);
      if (s == kListed)
        each_in_list(old->term_lists, old->term_starts[term], [&](uint32_t v) {
          term_pairs.push_back({term, v});
        });
      else if (s != 0 && s != kGone && s != kListedAgain)
        corrupt = true;
    }
    if (corrupt) return refuse_patch();
    // New lines add one pair to each side, so a difference in size means the old patch's two areas
    // do not describe the same changes.
    if (doc_pairs.size() != term_pairs.size()) {
      p_throw(MV_ERROR, "patch error...\n");
      return nullptr;
    }
  }
  for (pairs* x : {&doc_pairs, &term_pairs}) {
    std::sort(x->begin(), x->end());
    // After sorting, equal pairs are neighbours. The line "A <== F:V" given twice yields the same
    // document and term id twice and is refused here.
    if (std::adjacent_find(x->begin(), x->end()) != x->end()) {
      p_throw(MV_ERROR, "update boolean contains duplicated entries\n");
      return nullptr;
    }
  }
  make_lists(doc_pairs, p->doc_starts, p->doc_lists);
  make_lists(term_pairs, p->term_starts, p->term_lists);
  for (char& s : p->states)
    if (s == kListedAgain) s = kListed;
  return p.release();
}

// Takes ownership of p and frees the patch held before, so p must not be the one already set. Null
// removes the patch.
void set_handle_patch_vix(vix* h, vix_patch* p) {
  free_patch(h->patch);
  h->patch = p;
  h->patch_deleted.clear();
  if (p == nullptr || p->nb_deleted == 0) return;
  const uint32_t n = get_nb_docs_vix(h);
  // One flag per document spares readers a hash lookup. The vector stays empty when nothing is
  // deleted, so its size must be checked before indexing.
  h->patch_deleted.assign(n, 0);
  for (uint32_t d = 0; d < n; ++d)
    if (find_hash_string(get_doc_url_vix(h, d), p->deleted) != MV_NONE) h->patch_deleted[d] = 1;
}

// Ownership passes to the caller and the deletion flags go with it; set_handle_patch_vix rebuilds
// them.
vix_patch* take_handle_patch_vix(vix* h) {
  vix_patch* p = h->patch;
  h->patch = nullptr;
  h->patch_deleted.clear();
  return p;
}

// A missing file counts as success and leaves the handle's present patch in place. A file that
// exists but does not load gives 0, also with the handle unchanged.
int load_handle_patch_vix(vix* h, const char* path) {
  if (access(path, F_OK) != 0) return 1;
  vix_patch* p = load_patch(path);
  if (p == nullptr) return 0;
  set_handle_patch_vix(h, p);
  return 1;
}

// Ids beyond the states, such as terms added to the dictionary after the patch was built, read as
// 0, meaning unchanged.
char term_patch_state_vix(const vix* h, uint32_t term) {
  const vix_patch* p = h != nullptr ? h->patch : nullptr;
  return p != nullptr && term < p->states.size() ? p->states[term] : char{0};
}

// Without boolean changes ids points straight into the document table; otherwise it points into
// scratch and holds only until scratch is changed or destroyed.
uint32_t get_doc_bterms_vix(const uint32_t** ids, std::vector<uint32_t>& scratch, const vix* h,
                            uint32_t doc) {
  if (h->patch == nullptr || h->patch->states.empty())
    return h->docs != nullptr ? get_bterms_vix_docs(ids, h->docs, doc) : (*ids = nullptr, 0);
  const uint32_t n = get_patched_doc_bterms_vix(scratch, h, h->patch, doc);
  *ids = scratch.data();
  return n;
}

int get_doc_bterms_text_vix(std::string& out, const vix* h, uint32_t doc) {
  std::vector<uint32_t> scratch;
  const uint32_t* ids = nullptr;
  const uint32_t n = get_doc_bterms_vix(&ids, scratch, h, doc);
  return bterms_text_vix(out, h->dict, ids, n);
}

namespace {

// Detaches a handle's patch for a step and gives it back afterwards.
class patch_detached {
 public:
  explicit patch_detached(vix* h) : h_(h), p_(take_handle_patch_vix(h)) {}
  // Runs on each way out of the scope. The handle has no patch at that moment, so setting the same
  // pointer again frees nothing and rebuilds the deletion flags.
  ~patch_detached() { set_handle_patch_vix(h_, p_); }
  patch_detached(const patch_detached&) = delete;
  patch_detached& operator=(const patch_detached&) = delete;

 private:
  vix* h_;
  vix_patch* p_;
};

}  // namespace

namespace {

void remove_index_under(const std::string& prefix) {
  for (const char* ext : {".toc", ".alph", ".ccd", ".ctx", ".idx"})
    std::remove((prefix + ext).c_str());
}

// The index with the patch applied as a new handle whose files other than
// .idx are under out; null after a raise, with nothing left under out.
vix* apply_patch_handle(vix* h, const vix_patch* p, const char* out, void* context) {
  if (h == nullptr || h->kind != VIX_LOCAL || h->docs == nullptr || h->dict == nullptr) {
    p_throw(MV_ERROR, "can't delete documents on this index type\n");
    return nullptr;
  }
  // The deleted identifiers and the boolean changes in the update-file form.
  std::string deleted, updates, assignment;
  for (uint32_t i = 0; i < p->nb_deleted; ++i)
    deleted += std::string(get_d_strings(nullptr, p->deleted_list, i)) + "\n";
  for (uint32_t term = 0; term < p->states.size(); ++term) {
    const char s = p->states[term];
    const char* text = get_term_vix_alph(h->dict, term);
    // A changed value has a state under both of its term ids, but must be written once. The filter
    // keeps one form; term_lists, read below, is keyed by the "stbt-" ids.
    if (s == 0 || text == nullptr || parse_bterm_vix(assignment, text) != 2) continue;
    if (s == kGone) updates += assignment + "\n";
    // A value listed with vdocs 4 and 9 becomes two lines, each naming the document that vdoc
    // belongs to. The update then clears the value's old documents and sets these.
    if (s == kListed && term < p->term_starts.size())
      each_in_list(p->term_lists, p->term_starts[term], [&](uint32_t v) {
        const uint32_t d = get_vdoc_doc_vix(h, v);
        updates += std::string(get_doc_url_vix(h, d)) + " <== " + assignment + "\n";
      });
  }
  work_files work;
  const std::string base(out);
  const std::string del_file = unique_name(base + ".del_doc.tmp");
  const std::string upd_file = unique_name(base + ".update_bool.tmp");
  work.names = {del_file, upd_file};
  if (del_file.empty() || upd_file.empty()) {
    P_THROWF(MV_ERROR, "can't create work files under %s\n", out);
    return nullptr;
  }
  if (!write_lines(del_file, deleted) || !write_lines(upd_file, updates)) return nullptr;
  // The removal refuses a patched handle: the patch is what it applies.
  patch_detached detached(h);
  // With deletions alone, one rewrite straight to the final prefix is enough.
  if (updates.empty()) {
    vix* r = vix_delete_documents(h, del_file.c_str(), out);
    if (r == nullptr) remove_index_under(base);
    return r;
  }
  // Removal under a work prefix, then the update from it under out.
  const std::string mid = del_file;  // its name is unique: its index files are too
  work.add_index(mid);
  {
    // The intermediate index needs its .idx file because it is opened again from disk by prefix.
    // The scope closes this handle before that happens.
    vix_own r(vix_delete_documents(h, del_file.c_str(), mid.c_str()));
    if (!r || !write_idx_vix(mid.c_str(), r.get())) return nullptr;
  }
  // Declared after work, so this handle is released before the intermediate files are removed.
  vix_own m(load_vix_prefix(mid.c_str(), 0));
  if (!m) return nullptr;
  vix* r = vix_update_boolean_terms(m.get(), upd_file.c_str(), out, context);
  if (r == nullptr) remove_index_under(base);
  return r;
}

}  // namespace

// A null p stands for the handle's own patch. Gives 1 when the complete file set, .idx included,
// is under out, and 0 after a raise with the new files removed.
int vix_apply_patch(vix* h, const vix_patch* p, const char* out, void* context) {
  if (p == nullptr && h != nullptr) p = h->patch;
  if (p == nullptr) {
    p_throw(MV_ERROR, "No patch available");
    return 0;
  }
  vix_own r(apply_patch_handle(h, p, out, context));
  if (!r) return 0;
  // Documents may have gone, so the date-order break is worked out again, and before write_idx_vix
  // so that the file is written from the updated table.
  compute_date_break_vix(r->docs);
  if (!write_idx_vix(out, r.get())) {
    remove_index_under(out);
    return 0;
  }
  return 1;
}

// The caller releases the result in either case: with no patch it is the same handle with one more
// reference, otherwise a new one. The .idx file is not written here. A null handle reaches
// apply_patch_handle, which raises.
vix* vix_apply_patch_copy(vix* h, const char* out, void* context) {
  if (h != nullptr && h->patch == nullptr) {
    ++h->refcount;
    return h;
  }
  vix* r = apply_patch_handle(h, h != nullptr ? h->patch : nullptr, out, context);
  if (r != nullptr) compute_date_break_vix(r->docs);
  return r;
}

uint32_t get_patched_doc_bterms_vix(std::vector<uint32_t>& ids, const vix* h, const vix_patch* p,
                                    uint32_t doc) {
  ids.clear();
  const uint32_t* own = nullptr;
  const uint32_t n = h->docs ? get_bterms_vix_docs(&own, h->docs, doc) : 0;
  // Ids with a state are dropped whatever it is, since the patch's list supplies those that still
  // hold. With own ids 3, 8, 12, state kGone for 8 and a patch list of 5, the result is 3, 5, 12.
  for (uint32_t i = 0; i < n; ++i)
    if (p == nullptr || own[i] >= p->states.size() || p->states[own[i]] == 0) ids.push_back(own[i]);
  if (p != nullptr && doc < p->doc_starts.size())
    each_in_list(p->doc_lists, p->doc_starts[doc], [&](uint32_t id) { ids.push_back(id); });
  // The patch's ids were appended after the document's own, so the order has to be restored.
  std::sort(ids.begin(), ids.end());
  return static_cast<uint32_t>(ids.size());
}

// A composite prints its parts in order with the same p; patches set on the handles themselves are
// not consulted. Gives 0 at the first failed write, with the earlier lines already out.
int print_live_document_ids_vix(FILE* file, const vix* h, const vix_patch* p) {
  if (h->kind == VIX_COMPOSITE) {
    for (const vix* part : h->parts)
      if (!print_live_document_ids_vix(file, part, p)) return 0;
    return 1;
  }
  for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) {
    const char* id = get_doc_url_vix(h, d);
    if (p != nullptr && find_hash_string(id, p->deleted) != MV_NONE) continue;
    if (std::fputs(id, file) < 0 || std::fputc('\n', file) == EOF) return 0;
  }
  return 1;
}
