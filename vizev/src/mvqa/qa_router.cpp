// The question-answering router and its configuration text.
#include "mvqa/qa_router.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mvqa/kqd.h"
#include "mvqa/qa_config.h"
#include "mvqa/syndic.h"
#include "mvstd/bin_io.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts_context.h"

vis_router* new_vis_router() { return new vis_router(); }

vis_router* load_config_vis_router(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    p_throwf_at(0, __FILE__, __LINE__, "load_config_vis_router", "%s: cannot open file\n", path);
    return nullptr;
  }
  vis_router* router = new_vis_router();
  std::string line;
  while (read_text_line(f, &line, true)) {
    if (line.compare(0, 4, "qsy:") == 0) {
      size_t colon = line.find(':', 4);
      if (colon == std::string::npos) continue;
      std::string dir = line.substr(4, colon - 4);
      // The configuration this line replaces is released, not leaked.
      free_qa_config(router->config, router->config != nullptr ? router->config->owner : 0);
      router->config = load_qa_config(dir.c_str(), line.c_str() + colon + 1);
      if (router->config != nullptr) ++router->config->refcount;
    } else if (line.compare(0, 7, "syndic:") == 0 && router->config != nullptr) {
      qa_config* config = router->config;
      if (config->dict != nullptr) free_syndic(config->dict, config->dict->owner);
      config->dict = load_syndic(line.c_str() + 7);
      if (config->dict != nullptr) {
        ++config->dict->refcount;
        // Questions reach the service in UTF-8, the text the dictionary's
        // tagger reads; the context's own default would refuse every match.
        if (config->dict->context != nullptr)
          set_encoding_concepts_context(config->dict->context, "utf-8");
      }
    }
  }
  fclose_file(f);
  return router;
}

kqd* load_kqd_vis_router(vis_router* router, const char* path) {
  kqd* dict = load_kqd(path);
  if (router->dict != nullptr) free_kqd(router->dict, 0);
  router->dict = dict;
  return dict;
}

lei_data* get_question_rules_vis_router(const vis_router* router) {
  return router->dict != nullptr ? router->dict->question_rules : nullptr;
}

void free_vis_router(vis_router* router, int32_t owner) {
  if (router == nullptr || !ref_release_owned(router->refcount, router->owner, owner)) return;
  // The router holds one count of each member, taken under the member's own
  // owner: give it back the same way, whatever the router's owner.
  if (router->config != nullptr) free_qa_config(router->config, router->config->owner);
  if (router->dict != nullptr) free_kqd(router->dict, owner);
  delete router;
}
