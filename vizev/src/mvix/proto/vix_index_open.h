// Opening indexes from an index description (vix_index_spec.h), and the
// live open of an index that a builder server keeps up to date.
//
// load_by_spec_vix opens what a description names: one index by prefix, a
// saved builder, a main index with its auxiliary set or its saved builder,
// several indexes, or remote query servers. Composite parts keep their own
// term dictionaries: a request runs on every part against that part's own
// dictionary, and the corpus statistics of a ranked search are gathered by
// the dispatcher's first pass (vix_dispatch.h); only a main index with its
// builder runs the global update over its parts as well.
//
// A live index P (the file family a builder server publishes, see
// vix_builder_server.h) is the installed main set P.* together with the
// published saved builder P.aux.* of documents not yet folded in (opened as
// the builder part of a main index with its saved builder, above).
// open_live_vix opens both (or the main set alone) as a composite while it holds a shared lock on
// the query-server lock file of P: the builder installs new files only
// while it holds that lock exclusively, so the open sees the whole old or
// the whole new sets. The handle keeps the lock until it is freed; the
// builder waits for it, so a live handle should live for one request.
//
// Thread safety: opening runs on the calling thread; handles are read-only
// once open. The lock files are per-process descriptors, so several threads
// may hold live handles of one prefix at once.
#ifndef MVIX_PROTO_VIX_INDEX_OPEN_H
#define MVIX_PROTO_VIX_INDEX_OPEN_H

#include <cstdint>

struct plmr;
struct vix;
struct vix_index_spec;
struct vix_search_context;

// Opens what spec describes at its mapping level (0, 1, or 2 for the images
// of vix_serialized.h; the pools are not used: handles own their tables).
// With a mapped dictionary image (-salph) every local part takes it as its
// term dictionary instead of reading its own P.alph; level 2 needs one.
// Kinds: prefix; a saved builder (load_builder_prefix_vix, vix.h, over the
// mapped dictionary image when there is one); main with auxiliary set (a
// second prefix whose files are absent leaves the main index alone); main
// with a saved builder B (B.bdr): a composite of the main index and the
// builder-backed handle, whose dictionary B.alph continues the ids of the
// main dictionary (the mapped image of the description, else main.salph,
// else main.alph), which reads queries with the main index's tokenizer and
// field names, and over which the global update has run (no B.bdr: the
// main index alone); several prefixes; remote servers. Null when a file
// does not open (after the loader's raise) and for no kind. Remote servers with remote-server
// configuration lines give a composite (even over one server) that keeps
// the lines as its list of prefixes (vix_dispatch.h); null after raising
// code 0 "virtual server configuration line %zu: no server %d or no index
// prefix\n" when a line's number is not the position of a listed server (0
// the first) or its prefix is empty or holds a double quote or a control
// byte. Caller owns the handle.
vix* load_by_spec_vix(vix_index_spec* spec, plmr* pool, plmr* image_pool);

// The openers of load_by_spec_vix, one per kind of description, each
// reading the description's fields of its kind (whatever its kind field
// says) and attaching the query services as above: load_vix the index at
// the prefix; load_builder_vix the saved builder at the prefix;
// load_main_aux_vix the main index with its auxiliary set;
// load_main_builder_vix the main index with its saved builder;
// load_multi_vix the listed prefixes; load_vsvr_vix the remote servers.
// REQUIRES: spec is not null.
vix* load_vix(vix_index_spec* spec, plmr* pool, plmr* image_pool);
vix* load_builder_vix(vix_index_spec* spec, plmr* pool, plmr* image_pool);
vix* load_main_aux_vix(vix_index_spec* spec, plmr* pool, plmr* image_pool);
vix* load_main_builder_vix(vix_index_spec* spec, plmr* pool, plmr* image_pool);
vix* load_multi_vix(vix_index_spec* spec, plmr* pool, plmr* image_pool);
vix* load_vsvr_vix(vix_index_spec* spec, plmr* pool, plmr* image_pool);

// The live open of prefix (see above), without a search context. Null when
// prefix.idx is not a regular file, when the lock
// cannot be taken (after its raise) or an open fails (the lock released).
vix* open_live_prefix_vix(const char* prefix);
// open_live_prefix_vix, the handle kept as the context's current index for
// the request (released by end_request_vix_search_context). Returns it, or
// null (the context then holds no index).
vix* open_live_vix(vix_search_context* context, const char* prefix);

// An index opener for a search context (vix_index_open_fn) over an index
// description given as user: a prefix the description lists (its prefix or
// one of its prefixes), opened live; null for any other name.
vix* open_live_listed_index_vix(void* user, const char* prefix);

#endif  // MVIX_PROTO_VIX_INDEX_OPEN_H
