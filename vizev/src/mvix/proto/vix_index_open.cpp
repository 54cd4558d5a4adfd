// Opening indexes by description and the live open under the query-server
// lock.
#include "mvix/proto/vix_index_open.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/search/search_context.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder_server_lock.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_serialized.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t level_of(const vix_index_spec* spec) {
  return spec->mmap_level < 0 ? 0u : static_cast<uint32_t>(spec->mmap_level);
}

// The mapped dictionary image of the description, which every local part
// then reads instead of its own P.alph; null when none is mapped.
vix_alph* shared_of(const vix_index_spec* spec) {
  return spec->dictionary_mapped ? spec->dictionary : nullptr;
}

// A composite of the handles (taken over), or the one handle alone; null
// when any is null (all freed).
vix* join(std::vector<vix*> parts) {
  bool missing = parts.empty();
  for (vix* p : parts) missing = missing || p == nullptr;
  if (missing) {
    for (vix* p : parts) free_vix(p, 0);
    return nullptr;
  }
  if (parts.size() == 1) return parts[0];
  vix* c = new_composite_vix(parts.data(), static_cast<uint32_t>(parts.size()));
  if (c == nullptr)
    for (vix* p : parts) free_vix(p, 0);
  return c;
}

// join(parts) with the global update run over a composite, so that every
// part ranks with the counts of the whole set; null when the update fails
// (all freed).
vix* join_as_one(std::vector<vix*> parts) {
  vix* c = join(std::move(parts));
  if (c != nullptr && c->kind == VIX_COMPOSITE && !global_update_vix(c)) {
    free_vix(c, 0);
    return nullptr;
  }
  return c;
}

// The main index and, when its files are there, the second set beside it.
vix* open_main_and_second(const std::string& main, const std::string& second, uint32_t level,
                          vix_alph* shared = nullptr) {
  std::vector<vix*> parts;
  parts.push_back(load_vix_prefix_with_dict(main.c_str(), level, shared));
  if (parts[0] != nullptr && !second.empty() &&
      regular_file(second + (level == 2 ? ".sidx" : ".idx")))
    parts.push_back(load_vix_prefix_with_dict(second.c_str(), level, shared));
  return join_as_one(parts);
}

// The dictionary whose ids the builder part of a main index continues: the
// description's mapped image, else the main index's own image P.salph, else
// its P.alph. Null after a raise.
vix_alph* main_dictionary(const std::string& main_prefix, vix_alph* shared) {
  if (shared != nullptr) {
    ref_take(shared->refcount);
    return shared;
  }
  const std::string salph = main_prefix + ".salph";
  if (regular_file(salph)) return get_mmap_vix_alph_with_plmr(salph.c_str(), nullptr);
  const std::string alph = main_prefix + ".alph";
  vix_alph* d = vix_alph_load(alph.c_str());
  if (d == nullptr) P_THROWF(MV_ERROR, "can't load alph file %s\n", alph.c_str());
  return d;
}

void release_alph_0(vix_alph* d) { release_vix_alph(d, 0); }

// A main index and the saved builder that grows beside it, as one
// composite: part 0 the main index over its own dictionary, part 1 the
// builder-backed handle, whose dictionary continues the main one's ids.
// The builder part reads queries with the main index's tokenizer and field
// names (it keeps neither), and the global update gives both parts the
// document frequencies and the vdoc total of the whole set.
vix* open_main_and_builder(const std::string& main_prefix, const std::string& second_prefix,
                           uint32_t level, vix_alph* shared) {
  std::unique_ptr<vix_alph, free_fn<release_alph_0>> dict(main_dictionary(main_prefix, shared));
  if (!dict) return nullptr;
  std::vector<vix*> parts;
  parts.push_back(load_vix_prefix_with_dict(main_prefix.c_str(), level, dict.get()));
  if (parts[0] == nullptr) return nullptr;
  // No saved builder yet: the main index alone.
  if (!regular_file(second_prefix + ".bdr")) return parts[0];
  parts.push_back(load_builder_prefix_vix(second_prefix.c_str(), dict.get()));
  if (parts[1] != nullptr) {
    vix* main = parts[0];
    vix* built = parts[1];
    if (built->tokenizer == nullptr && main->tokenizer != nullptr) {
      incref_tokenizer_o(main->tokenizer);
      if (main->tokenizer->refcount == 1) main->tokenizer->refcount = 2;
      built->tokenizer = main->tokenizer;
    }
    if (main->fields != nullptr) {
      free_vix_fields(built->fields, 0);
      ref_take(main->fields->refcount);
      built->fields = main->fields;
    }
  }
  vix* c = join(parts);
  if (c != nullptr && !global_update_vix(c)) {
    free_vix(c, 0);
    return nullptr;
  }
  return c;
}

// A configuration line that a prefix-list run can follow: its number is
// the position of one of the servers and its prefix is not empty and holds
// no double quote or control byte (it is sent between double quotes).
bool sendable_line(int32_t number, const std::string& prefix, size_t servers) {
  if (number < 0 || static_cast<size_t>(number) >= servers || prefix.empty()) return false;
  for (const unsigned char c : prefix)
    if (c < 0x20 || c == 0x7f || c == '"') return false;
  return true;
}

}  // namespace

// Each opener opens its kind of description with its query services.
vix* load_vix(vix_index_spec* spec, plmr*, plmr*) {
  return attach_query_services_vix_index_spec(
      spec, load_vix_prefix_with_dict(spec->prefix.c_str(), level_of(spec), shared_of(spec)));
}

vix* load_builder_vix(vix_index_spec* spec, plmr*, plmr*) {
  return attach_query_services_vix_index_spec(
      spec, load_builder_prefix_vix(spec->prefix.c_str(), shared_of(spec)));
}

vix* load_main_aux_vix(vix_index_spec* spec, plmr*, plmr*) {
  return attach_query_services_vix_index_spec(
      spec, open_main_and_second(spec->main_prefix, spec->second_prefix, level_of(spec),
                                 shared_of(spec)));
}

vix* load_main_builder_vix(vix_index_spec* spec, plmr*, plmr*) {
  return attach_query_services_vix_index_spec(
      spec, open_main_and_builder(spec->main_prefix, spec->second_prefix, level_of(spec),
                                  shared_of(spec)));
}

vix* load_multi_vix(vix_index_spec* spec, plmr*, plmr*) {
  std::vector<vix*> parts;
  for (const std::string& p : spec->prefixes) {
    parts.push_back(load_vix_prefix_with_dict(p.c_str(), level_of(spec), shared_of(spec)));
    if (parts.back() == nullptr) break;
  }
  return attach_query_services_vix_index_spec(spec, join_as_one(parts));
}

vix* load_vsvr_vix(vix_index_spec* spec, plmr*, plmr*) {
  std::vector<vix*> parts;
  for (size_t i = 0; i < spec->hosts.size() && i < spec->ports.size(); ++i)
    parts.push_back(new_remote_vix(spec->hosts[i].c_str(), spec->ports[i]));
  if (spec->config_count == 0) return attach_query_services_vix_index_spec(spec, join(parts));
  // With configuration lines the servers serve a list of prefixes: a
  // composite keeps the lines, even over one server. Every line must
  // name a listed server and a prefix that a request can carry.
  for (size_t i = 0; i < spec->config_numbers.size(); ++i)
    if (!sendable_line(spec->config_numbers[i], spec->config_texts[i], parts.size())) {
      P_THROWF(MV_ERROR, "virtual server configuration line %zu: no server %d or no index prefix\n",
               i + 1, spec->config_numbers[i]);
      for (vix* p : parts) free_vix(p, 0);
      return nullptr;
    }
  vix* c = join(parts);
  if (c != nullptr && c->kind != VIX_COMPOSITE) c = new_composite_vix(&c, 1);
  if (c == nullptr) return nullptr;
  c->server_numbers = spec->config_numbers;
  c->server_names = spec->config_texts;
  return attach_query_services_vix_index_spec(spec, c);
}

vix* load_by_spec_vix(vix_index_spec* spec, plmr* pool, plmr* image_pool) {
  if (spec == nullptr) return nullptr;
  switch (spec->kind) {
    case VIX_SPEC_PREFIX:
      return load_vix(spec, pool, image_pool);
    case VIX_SPEC_BUILDER:
      return load_builder_vix(spec, pool, image_pool);
    case VIX_SPEC_MAIN_AUX:
      return load_main_aux_vix(spec, pool, image_pool);
    case VIX_SPEC_MAIN_BUILDER:
      return load_main_builder_vix(spec, pool, image_pool);
    case VIX_SPEC_MULTI:
      return load_multi_vix(spec, pool, image_pool);
    case VIX_SPEC_REMOTE:
      return load_vsvr_vix(spec, pool, image_pool);
    default:
      return nullptr;
  }
}
vix* open_live_prefix_vix(const char* prefix) {
  if (prefix == nullptr || *prefix == '\0') return nullptr;
  const std::string main = prefix, aux = main + ".aux";
  if (!regular_file(main + ".idx")) return nullptr;
  const int lock = lock_query_server_vix(prefix, VIX_LOCK_ATTEMPTS);
  if (lock < 0) return nullptr;
  // Under the lock the sets cannot change: read which are installed now.
  // The aux set is the saved work builder, whose dictionary continues the
  // main index's ids.
  vix* h = nullptr;
  if (regular_file(main + ".idx")) h = open_main_and_builder(main, aux, 0, nullptr);
  if (h == nullptr) {
    unlock_vix_builder_server_lock(lock);
    return nullptr;
  }
  h->lock_fd = lock;
  return h;
}

vix* open_live_vix(vix_search_context* context, const char* prefix) {
  end_request_vix_search_context(context);
  vix* h = open_live_prefix_vix(prefix);
  context->current_index = h;
  context->index_opened = h != nullptr ? 1 : 0;
  return h;
}

vix* open_live_listed_index_vix(void* user, const char* prefix) {
  if (!lists_prefix_vix_index_spec(static_cast<const vix_index_spec*>(user), prefix))
    return nullptr;
  return open_live_prefix_vix(prefix);
}
