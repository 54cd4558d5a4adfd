// vis_router: the per-collection resources of the question-answering
// service: the collection's configuration with its synonym dictionary and
// the question-type dictionary. Read from a configuration text:
//   qsy:<directory>:<name>   loads the collection configuration (the last
//                            such line wins; the one it replaces is freed)
//   syndic:<path>            loads a synonym dictionary into the
//                            configuration loaded last
// Other lines are ignored; a "qsy:" line without a second colon too.
//
// Thread safety: read-only once loaded; shared by all requests.
#pragma once

#include <cstdint>

struct kqd;
struct lei_data;
struct qa_config;

struct vis_router {
  int32_t refcount = 0;
  int32_t owner = 0;
  qa_config* config = nullptr;  // one count
  int32_t trace = 0;
  kqd* dict = nullptr;  // the question-type dictionary
};

vis_router* new_vis_router();
// Null after raising code 0 "%s: cannot open file\n" when path cannot be
// opened.
vis_router* load_config_vis_router(const char* path);
// Loads the question-type dictionary (load_kqd) and makes it the router's,
// freeing an earlier one; returns it (null when the load failed: the router
// then has none).
kqd* load_kqd_vis_router(vis_router* router, const char* path);
// The question rules of the router's dictionary; null without one.
lei_data* get_question_rules_vis_router(const vis_router* router);
// Owner first, then count; at the last release the configuration and the
// question-type dictionary.
void free_vis_router(vis_router* router, int32_t owner);
