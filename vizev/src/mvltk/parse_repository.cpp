/*
 * Owns one process-wide set of three lexer/grammar pairs, counts its users, hands out references
 * to its members and moves the set to and from files. The first init_parse_repository fills all
 * six members in build order; the repository_* accessors return a new reference and build a member
 * first when its slot is null. Every access to the global pointer and the use count runs under one
 * recursive lock. The stream functions write and read the members in the same order, so both sides
 * must change together.
 */
#include "mvltk/parse_repository.h"

#include <memory>
#include <mutex>

#include "mvltk/ltk_ref.h"
#include "mvltk/tlex.h"
#include "mvltk/treg.h"
#include "mvltk/ty.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

// Recursive because the same thread enters it again: member() holds it while
// build_spec_grammar_member calls repository_spec_lexer, which locks once more. A plain mutex
// would deadlock there.
std::recursive_mutex& repository_lock() {
  static std::recursive_mutex m;
  return m;
}
parse_repository* g_repository = nullptr;
uint32_t g_use_count = 0;

void release_members(parse_repository* r, int32_t owner) {
  free_tlex(r->regex_lexer, owner);
  free_ty(r->regex_grammar, owner);
  free_tlex(r->spec_lexer, owner);
  free_ty(r->spec_grammar, owner);
  free_tlex(r->text_lexer, owner);
  free_ty(r->text_grammar, owner);
}

// The members are built in a forced order: each one is read with the pair
// built before it. Returns false when a member cannot be built.
bool build_members(parse_repository* r) {
  owner_ptr<regex_context, free_regex_context> c(new_regex_context());
  r->regex_lexer = build_regex_lexer();
  if (r->regex_lexer == nullptr) return false;
  r->regex_grammar = build_regex_grammar(r->regex_lexer);
  if (r->regex_grammar == nullptr) return false;
  // From here on the context carries the finished regex grammar, which build_spec_lexer and
  // build_text_lexer receive with it. It holds a counted reference of its own, apart from the one
  // in r.
  c->grammar = ref_ty(r->regex_grammar);
  r->spec_lexer = build_spec_lexer(c.get());
  if (r->spec_lexer == nullptr) return false;
  r->spec_grammar = build_spec_grammar(r->spec_lexer);
  if (r->spec_grammar == nullptr) return false;
  r->text_lexer = build_text_lexer(c.get());
  if (r->text_lexer == nullptr) return false;
  r->text_grammar = build_text_grammar(r->text_lexer);
  return r->text_grammar != nullptr;
}

// field names the slot and build fills it when it is null. A build that fails leaves the slot
// null, so the next call tries again. Ref adds the caller's reference while the lock is still
// held, so a concurrent fini cannot free the member between lookup and hold.
template <typename T, T* (*Ref)(T*)>
T* member(T* parse_repository::*field, T* (*build)()) {
  std::lock_guard<std::recursive_mutex> lock(repository_lock());
  if (g_repository == nullptr) return nullptr;
  if (g_repository->*field == nullptr) g_repository->*field = build();
  return Ref(g_repository->*field);
}

tlex* build_spec_lexer_fresh() {
  owner_ptr<regex_context, free_regex_context> c(new_regex_context());
  return build_spec_lexer(c.get());
}
tlex* build_text_lexer_fresh() {
  owner_ptr<regex_context, free_regex_context> c(new_regex_context());
  return build_text_lexer(c.get());
}
ty* build_regex_grammar_member() {
  // Fetching the lexer through its accessor builds it first if its slot is empty too, and takes a
  // reference. That reference serves only this build and is given back with owner 0 below.
  tlex* l = repository_regex_lexer();
  ty* g = l != nullptr ? build_regex_grammar(l) : nullptr;
  free_tlex(l, 0);
  return g;
}
ty* build_spec_grammar_member() {
  tlex* l = repository_spec_lexer();
  ty* g = l != nullptr ? build_spec_grammar(l) : nullptr;
  free_tlex(l, 0);
  return g;
}
ty* build_text_grammar_member() {
  tlex* l = repository_text_lexer();
  ty* g = l != nullptr ? build_text_grammar(l) : nullptr;
  free_tlex(l, 0);
  return g;
}

}  // namespace

tlex* repository_regex_lexer() {
  return member<tlex, ref_tlex>(&parse_repository::regex_lexer, build_regex_lexer);
}
ty* repository_regex_grammar() {
  return member<ty, ref_ty>(&parse_repository::regex_grammar, build_regex_grammar_member);
}
tlex* repository_spec_lexer() {
  return member<tlex, ref_tlex>(&parse_repository::spec_lexer, build_spec_lexer_fresh);
}
ty* repository_spec_grammar() {
  return member<ty, ref_ty>(&parse_repository::spec_grammar, build_spec_grammar_member);
}
tlex* repository_text_lexer() {
  return member<tlex, ref_tlex>(&parse_repository::text_lexer, build_text_lexer_fresh);
}
ty* repository_text_grammar() {
  return member<ty, ref_ty>(&parse_repository::text_grammar, build_text_grammar_member);
}

int init_parse_repository() {
  std::lock_guard<std::recursive_mutex> lock(repository_lock());
  if (g_use_count == 0) {
    auto* r = new parse_repository();
    // The value-initialised record has owner 0 and six null members; the count of 1 is the global
    // pointer's own reference.
    r->refcount = 1;
    // Published at once: the builders look members up in it.
    g_repository = r;
    // On failure the global is cleared before the record is freed, and the use count stays 0, so a
    // later init starts a whole new build.
    if (!build_members(r)) {
      g_repository = nullptr;
      free_parse_repository(r, 0);
      return 0;
    }
  }
  ++g_use_count;
  return 1;
}

int fini_parse_repository() {
  std::lock_guard<std::recursive_mutex> lock(repository_lock());
  if (g_use_count == 0) return 0;
  // After two inits the first fini only lowers the count from 2 to 1; the second reaches 0 and
  // frees.
  if (--g_use_count == 0) {
    parse_repository* r = g_repository;
    g_repository = nullptr;
    free_parse_repository(r, 0);
  }
  return 1;
}

parse_repository* get_parse_repository() {
  // The pointer is borrowed: no reference is added here, unlike in the member accessors.
  std::lock_guard<std::recursive_mutex> lock(repository_lock());
  return g_repository;
}

void free_parse_repository(parse_repository* r, int32_t owner) {
  if (!release_ltk(r, owner)) return;
  release_members(r, owner);
  delete r;
}

namespace {

int write_repository_stream(FILE* f, void* object) {
  auto* r = static_cast<parse_repository*>(object);
  write_u32(f, PARSE_REPOSITORY_TYPE);
  write_u32(f, PARSE_REPOSITORY_VERSION);
  return write_tlex(f, r->regex_lexer) && write_ty(f, r->regex_grammar) &&
         write_tlex(f, r->spec_lexer) && write_ty(f, r->spec_grammar) &&
         write_tlex(f, r->text_lexer) && write_ty(f, r->text_grammar);
}

bool complete(const parse_repository* r) {
  return r->regex_lexer && r->regex_grammar && r->spec_lexer && r->spec_grammar && r->text_lexer &&
         r->text_grammar;
}

}  // namespace

int write_rep_ty_parse_repository(FILE* f) {
  std::lock_guard<std::recursive_mutex> lock(repository_lock());
  if (g_repository == nullptr || !complete(g_repository)) {
    P_THROWF(MV_ERROR, "Nonexistent tlog repository\n");
    return 0;
  }
  write_u32(f, 1);
  // The type goes out twice: here in the outer header, then again as the first word of the record
  // itself.
  write_u32(f, PARSE_REPOSITORY_TYPE);
  return write_repository_stream(f, g_repository);
}

int save_parse_repository(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(repository_lock());
  if (g_repository == nullptr || !complete(g_repository)) {
    P_THROWF(MV_ERROR, "Nonexistent tlog repository\n");
    return 0;
  }
  return save_object_ltk(path, PARSE_REPOSITORY_TYPE, write_repository_stream, g_repository);
}

parse_repository* read_parse_repository(FILE* f) {
  stream_reader sr = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&sr, PARSE_REPOSITORY_TYPE, PARSE_REPOSITORY_VERSION,
                         PARSE_REPOSITORY_VERSION, &version))
    return nullptr;
  // The owner frees the half-read record on each early return below; release() hands it over only
  // once all six members are in.
  owner_ptr<parse_repository, free_parse_repository> r(new parse_repository());
  r->refcount = 1;
  if ((r->regex_lexer = read_tlex(f)) == nullptr) return nullptr;
  if ((r->regex_grammar = read_ty(f)) == nullptr) return nullptr;
  bind_regex_actions(r->regex_grammar);
  if ((r->spec_lexer = read_tlex(f)) == nullptr) return nullptr;
  if ((r->spec_grammar = read_ty(f)) == nullptr) return nullptr;
  bind_spec_callbacks(r->spec_grammar);
  if ((r->text_lexer = read_tlex(f)) == nullptr) return nullptr;
  if ((r->text_grammar = read_ty(f)) == nullptr) return nullptr;
  bind_text_callbacks(r->text_grammar);
  return r.release();
}

parse_repository* load_parse_repository(const char* path) {
  file_own f = open_typed_file(path, PARSE_REPOSITORY_TYPE, "%s: cannot open file\n",
                               "%s: incorrect file type (%u)\n");
  return f ? read_parse_repository(f.get()) : nullptr;
}

int replace_parse_repository_from_file(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(repository_lock());
  if (g_repository != nullptr) {
    free_parse_repository(g_repository, 0);
    g_repository = nullptr;
  }
  // The old repository is already gone when the file is opened, so a failed load leaves no
  // repository and a use count of 0, from which init builds anew.
  g_use_count = 0;
  parse_repository* r = load_parse_repository(path);
  if (r == nullptr) return 0;
  g_repository = r;
  g_use_count = 1;
  return 1;
}
