// Files of compiled lexers (tlex), grammar tables (ty_lri) and grammar
// handles (ty). Layouts: doc/formats/compiled_grammars.md.
//
// Readers go through the bounded stream reader: every count is checked
// against the bytes left before anything is allocated, every id against its
// table, and the result is verified before it is returned.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvltk/ltk_ref.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"
#include "mvstd/typed_file.h"

namespace {

// The lexer and grammar readers refuse a header without naming the word read.
constexpr const char* kBareFileType = "Incorrect file type\n";
constexpr const char* kBareVersion = "Unknown version\n";

constexpr uint32_t kStaticStringsType = 9234323;
constexpr uint32_t kStaticStringsVersion = 1;

// Writes no count. The reader must get the length from a field written before, so each vector has
// to match that field.
void write_u32_run(FILE* f, const std::vector<uint32_t>& v) {
  for (uint32_t x : v) write_u32(f, x);
}

// The count is checked before the resize. On a failed read the vector may be partly filled, so
// callers discard it; n = 0 leaves it empty.
bool read_u32_run(stream_reader* r, uint32_t n, std::vector<uint32_t>* out) {
  if (!sr_check_count(r, n, 4)) return false;
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i)
    if (!sr_read_u32(r, &(*out)[i])) return false;
  return true;
}

// The list {"ab", "c"} is stored as count 2, offsets 0 and 3, size 5, then the five bytes of both
// strings with their terminators.
void write_static_strings(FILE* f, const std::vector<std::string>& list) {
  write_u32(f, kStaticStringsType);
  write_u32(f, kStaticStringsVersion);
  write_u32(f, static_cast<uint32_t>(list.size()));
  uint32_t off = 0;
  for (const std::string& s : list) {
    write_u32(f, off);
    off += static_cast<uint32_t>(s.size()) + 1;
  }
  // After the loop off is the total size, terminators included, which the reader needs before the
  // bytes.
  write_u32(f, off);
  for (const std::string& s : list) write_all(f, s.c_str(), s.size() + 1);
}

// Returns false without raising anything; read_ty_lri turns that into its own error message.
bool read_static_strings(stream_reader* r, std::vector<std::string>* out) {
  uint32_t type, version, count, size;
  if (!sr_read_u32(r, &type) || !sr_read_u32(r, &version) || !sr_read_u32(r, &count)) return false;
  if (type != kStaticStringsType || version != kStaticStringsVersion) return false;
  std::vector<uint32_t> offsets;
  if (!read_u32_run(r, count, &offsets) || !sr_read_u32(r, &size)) return false;
  if (!sr_check_count(r, size, 1)) return false;
  std::string bytes(size, '\0');
  if (size > 0 && !sr_read_bytes(r, &bytes[0], size)) return false;
  // With a terminator as last byte, a string starting at any offset below size ends inside the
  // buffer. Offsets need not be ascending or distinct for this to hold.
  if (size > 0 && bytes.back() != '\0') return false;
  if (count > 0 && size == 0) return false;
  out->clear();
  for (uint32_t off : offsets) {
    if (off >= size) return false;
    out->emplace_back(bytes.c_str() + off);
  }
  return true;
}

tlex* read_tlex_body(FILE* f);

}  // namespace

// ---- tlex ----

int write_tlex(FILE* f, tlex* l) {
  write_u32(f, TLEX_TYPE);
  write_u32(f, TLEX_VERSION);
  uint32_t index;
  // A lexer already recorded for this stream is written as a reference by index instead of a
  // second copy; read_tlex resolves it in its branch for fresh == 0.
  if (find_in_file_cookies(f, l, &index)) {
    write_bool_int(f, index);
    return std::ferror(f) ? 0 : 1;
  }
  write_true_int(f, add_to_file_cookies(f, l));
  write_u32(f, l->names != nullptr ? 1 : 0);
  if (l->names != nullptr && !write_alph_o(f, l->names)) return 0;
  write_u32(f, static_cast<uint32_t>(l->type_ids.size()));
  for (int32_t t : l->type_ids) write_u32(f, static_cast<uint32_t>(t));
  write_u32(f, l->text_id);
  write_u32(f, l->ignore_id);
  write_u32(f, static_cast<uint32_t>(l->states.size()));
  for (tlex_state_automaton* h : l->states)
    if (!h->fso->write(h->fso, f)) return 0;
  // One count serves the three action arrays that follow, so each must hold exactly nb_actions
  // entries or the reader loses its place.
  write_u32(f, l->nb_actions);
  write_u32_run(f, l->act_next);
  write_u32_run(f, l->act_token);
  write_u32_run(f, l->act_output);
  write_u32(f, static_cast<uint32_t>(l->output_offsets.size()));
  write_u32_run(f, l->output_offsets);
  write_u32(f, static_cast<uint32_t>(l->text_area.size()));
  // Each character takes a whole 32-bit word. The cast prevents sign extension where char is
  // signed: byte 0xE9 is written as 233, not 4294967273, and the reader refuses values above 255.
  for (char c : l->text_area) write_u32(f, static_cast<unsigned char>(c));
  return std::ferror(f) ? 0 : 1;
}

tlex* read_tlex(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, TLEX_TYPE, TLEX_VERSION, TLEX_VERSION, &version, kBareFileType,
                         kBareVersion))
    return nullptr;
  uint32_t fresh = 0;
  uint32_t index = 0;
  if (!sr_read_u32(&r, &fresh) || !sr_read_u32(&r, &index)) {
    P_THROWF(MV_ERROR, "Incorrect file type\n");
    return nullptr;
  }
  if (!fresh) {
    auto* shared = get_object_from_file_cookies<tlex>(index, f);
    if (shared == nullptr || shared->magic != TLEX_MAGIC) {
      P_THROWF(MV_ERROR, "Incorrect file type\n");
      return nullptr;
    }
    // The caller receives its own reference and frees it just as it would a newly read lexer.
    return ref_tlex(shared);
  }
  owner_ptr<tlex, free_tlex> l(new tlex());
  l->refcount = 1;
  l->magic = TLEX_MAGIC;
  // Recorded before the members are read, so a later reference in this
  // stream resolves to this object.
  if (!set_in_file_cookies(index, l.get(), f)) return nullptr;
  // The members are read into a second object, because the one already recorded must keep its
  // address for references later in the stream.
  tlex* body = read_tlex_body(f);
  if (body == nullptr) {
    // The entry is cleared before the guard frees the record, so a later index cannot lead to
    // released memory.
    set_in_file_cookies(index, nullptr, f);
    return nullptr;
  }
  // Move the members into the recorded record.
  tlex* rec = l.get();
  // names is a plain pointer, so it is set to null in body after the copy; otherwise freeing body
  // would release the alphabet that rec now uses.
  rec->names = body->names;
  body->names = nullptr;
  rec->type_ids_given = body->type_ids_given;
  rec->type_ids = std::move(body->type_ids);
  rec->text_id = body->text_id;
  rec->ignore_id = body->ignore_id;
  rec->states = std::move(body->states);
  // The vector holds raw pointers to automata that now belong to rec, so body must not list them
  // when it is freed.
  body->states.clear();
  rec->nb_actions = body->nb_actions;
  rec->act_next = std::move(body->act_next);
  rec->act_token = std::move(body->act_token);
  rec->act_output = std::move(body->act_output);
  rec->output_offsets = std::move(body->output_offsets);
  rec->text_area = std::move(body->text_area);
  rec->token_names = std::move(body->token_names);
  free_tlex(body, 0);
  return l.release();
}

namespace {

tlex* read_tlex_body(FILE* f) {
  owner_ptr<tlex, free_tlex> l(new tlex());
  l->magic = TLEX_MAGIC;
  // Reports the error and yields null in one expression. Where a nested reader returns null, the
  // code returns without calling this, so no second message is raised here.
  auto bad = [] {
    P_THROWF(MV_ERROR, "Incorrect file type\n");
    return nullptr;
  };
  stream_reader r = make_stream_reader(f);
  uint32_t flag;
  if (!sr_read_u32(&r, &flag) || flag > 1) return bad();
  if (flag) {
    alph_o* a = read_alph_o(f);
    if (a == nullptr) return nullptr;
    // A reference to an object of another kind is refused.
    if (a->tag != ALPH_TAG_HASH_STRING) return bad();
    l->names = a;
    hold_ltk(l->names);
    // read_alph_o advanced the file on its own, so the old reader no longer matches the position.
    // A new one is needed after every nested read before counts are checked again.
    r = make_stream_reader(f);
  }
  uint32_t n;
  std::vector<uint32_t> v;
  if (!sr_read_u32(&r, &n) || !read_u32_run(&r, n, &v)) return bad();
  l->type_ids.assign(v.begin(), v.end());
  // An empty list in the file means that no type identifiers were given.
  l->type_ids_given = n > 0;
  uint32_t m;
  if (!sr_read_u32(&r, &l->text_id) || !sr_read_u32(&r, &l->ignore_id) || !sr_read_u32(&r, &m))
    return bad();
  // Asks for at least 8 bytes per state before the loop starts: 1000 states need 8000 bytes left
  // in the stream.
  if (!sr_check_count(&r, m, 8)) return bad();
  for (uint32_t i = 0; i < m; ++i) {
    FSOBJECT* a = read_fsobject(f);
    if (a == nullptr) return nullptr;
    auto* h = new tlex_state_automaton();
    h->fso = a;
    // Stored before its type is tested, so that on refusal the guard frees the automaton together
    // with the lexer.
    l->states.push_back(h);
    if (a->type != AT_DIR_13_TAG) return bad();
  }
  r = make_stream_reader(f);
  uint32_t k;
  // At least one action is required, and all three arrays are read with the same length k.
  if (!sr_read_u32(&r, &k) || k == 0 || !read_u32_run(&r, k, &l->act_next) ||
      !read_u32_run(&r, k, &l->act_token) || !read_u32_run(&r, k, &l->act_output))
    return bad();
  l->nb_actions = k;
  uint32_t q, len;
  if (!sr_read_u32(&r, &q) || !read_u32_run(&r, q, &l->output_offsets) || !sr_read_u32(&r, &len) ||
      !read_u32_run(&r, len, &v))
    return bad();
  l->text_area.resize(len);
  for (uint32_t i = 0; i < len; ++i) {
    if (v[i] > 255) return bad();
    l->text_area[i] = static_cast<char>(v[i]);
  }
  // Runs only when every table is loaded, since identifiers in one table refer to entries of
  // another.
  if (!verify_tlex(l.get())) return bad();
  // The token names are not stored in the file as a list of their own; they are derived again from
  // the alphabet.
  names_of_alphabet_ltk(l->names, &l->token_names);
  return l.release();
}

}  // namespace

// ---- ty_lri ----

int write_ty_lri(FILE* f, ty_lri* l) {
  write_u32(f, TY_LRI_TYPE);
  write_u32(f, TY_LRI_VERSION);
  write_u32(f, l->lexer != nullptr ? 1 : 0);
  if (l->lexer != nullptr && !write_tlex(f, l->lexer)) return 0;
  write_u32(f, l->nb_symbols);
  write_u32(f, l->symbols != nullptr ? 1 : 0);
  if (l->symbols != nullptr && !write_alph_o(f, l->symbols)) return 0;
  write_u32(f, l->end_id);
  write_u32(f, l->root_id);
  write_u32(f, l->nb_rules);
  if (l->nb_rules > 0) {
    write_u32_run(f, l->body_length);
    write_u32_run(f, l->head);
  }
  // Only the names of the callbacks go into the file. Function addresses mean nothing in another
  // process, so they have to be bound again after reading.
  write_static_strings(f, l->callback_names);
  // Written without a count: the reader expects one flag for each rule, so the vector must have
  // nb_rules entries.
  for (uint8_t p : l->pass_through) write_u32(f, p);
  if (l->table == nullptr || !l->table->write(l->table, f)) return 0;
  return std::ferror(f) ? 0 : 1;
}

ty_lri* read_ty_lri(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, TY_LRI_TYPE, TY_LRI_VERSION, TY_LRI_VERSION, &version)) return nullptr;
  owner_ptr<ty_lri, free_ty_lri> l(new ty_lri());
  l->refcount = 1;
  auto bad = [] {
    P_THROW_AT(MV_ERROR, new_printf_d_string("Incorrect file type (%u)\n", TY_LRI_TYPE));
    return nullptr;
  };
  uint32_t flag;
  if (!sr_read_u32(&r, &flag) || flag > 1) return bad();
  if (flag) {
    l->lexer = read_tlex(f);
    if (l->lexer == nullptr) return nullptr;
    r = make_stream_reader(f);
  }
  if (!sr_read_u32(&r, &l->nb_symbols) || !sr_read_u32(&r, &flag) || flag > 1) return bad();
  if (flag) {
    alph_o* a = read_alph_o(f);
    if (a == nullptr) return nullptr;
    if (a->tag != ALPH_TAG_HASH_STRING) return bad();
    l->symbols = a;
    hold_ltk(l->symbols);
    r = make_stream_reader(f);
  }
  uint32_t n;
  if (!sr_read_u32(&r, &l->end_id) || !sr_read_u32(&r, &l->root_id) || !sr_read_u32(&r, &n))
    return bad();
  l->nb_rules = n;
  if (n > 0 && (!read_u32_run(&r, n, &l->body_length) || !read_u32_run(&r, n, &l->head)))
    return bad();
  // Callback names are matched to rules by position, so their number must equal the number of
  // rules.
  if (!read_static_strings(&r, &l->callback_names) || l->callback_names.size() != n) return bad();
  std::vector<uint32_t> pass;
  if (!read_u32_run(&r, n, &pass)) return bad();
  for (uint32_t p : pass) {
    if (p > 1) return bad();
    l->pass_through.push_back(static_cast<uint8_t>(p));
  }
  // Every rule starts with a null callback, and the names read above serve to bind functions
  // later.
  l->callbacks.assign(n, nullptr);
  l->nb_callbacks = n;
  // Symbol ids must be names of the lexer when one is present.
  if (l->lexer != nullptr && l->lexer->names != nullptr &&
      l->nb_symbols > l->lexer->names->size(l->lexer->names))
    return bad();
  // The table's own reader resolves alphabet references through the same
  // cookies; they resolve only to alphabets, so the lexer recorded there is
  // refused as one.
  l->table = read_fsobject(f);
  if (l->table == nullptr) return nullptr;
  // The index is built from the table first and the verification follows; if either step fails,
  // the whole grammar is refused.
  if (!index_table_ty_lri(l.get()) || !verify_ty_lri(l.get())) return bad();
  return l.release();
}

// ---- ty ----

int write_ty(FILE* f, ty* g) {
  if (g == nullptr || g->lri == nullptr) {
    // The reader always expects tables: a handle without them is refused.
    P_THROWF(MV_ERROR, "Cannot write a grammar without tables\n");
    return 0;
  }
  write_u32(f, TY_TYPE);
  write_u32(f, TY_VERSION);
  // The handle adds just its own header in front of the tables, so a reader meets two typed
  // headers in a row.
  return write_ty_lri(f, g->lri);
}

ty* read_ty(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, TY_TYPE, TY_VERSION, TY_VERSION, &version, kBareFileType,
                         kBareVersion))
    return nullptr;
  ty_lri* l = read_ty_lri(f);
  if (l == nullptr) return nullptr;
  // The handle is created only after the tables were read, so a failure above leaves nothing to
  // release. From here on the tables belong to it.
  ty* g = new_ty();
  g->lri = l;
  return g;
}

// ---- files ----

namespace {

// Shared loader for the three kinds of object. The flag selects the wording of the two error
// messages, and the file is closed on return, after Read has finished.
template <typename T, T* (*Read)(FILE*)>
T* load_object(const char* path, uint32_t type, bool lri_messages) {
  file_own f =
      lri_messages
          ? open_typed_file(path, type, "%s: cannot open file\n", "%s: incorrect file type (%u)\n")
          : open_typed_file(path, type, "Unable to open %s.\n", "Incorrect file type in %s.\n");
  return f ? Read(f.get()) : nullptr;
}

}  // namespace

tlex* load_tlex(const char* path) { return load_object<tlex, read_tlex>(path, TLEX_TYPE, false); }
ty_lri* load_ty_lri(const char* path) {
  return load_object<ty_lri, read_ty_lri>(path, TY_LRI_TYPE, true);
}
ty* load_ty(const char* path) { return load_object<ty, read_ty>(path, TY_TYPE, false); }

// write receives the object as an untyped pointer, so the caller must pass a type, a function and
// an object that belong together; nothing here can check it.
int save_object_ltk(const char* path, uint32_t type, int (*write)(FILE*, void*), void* object) {
  checked_save save(path);
  FILE* f = save.stream();
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", path);
    return 0;
  }
  // This pair precedes the object's own header, so a file saved for a lexer carries the lexer type
  // twice.
  write_u32(f, 1);
  write_u32(f, type);
  // The commit is attempted only after a successful write, and its failure is reported in the same
  // way as a failed write.
  if (!write(f, object) || !save.commit()) {
    P_THROWF(MV_ERROR, "Unable to write %s.", path);
    return 0;
  }
  return 1;
}
