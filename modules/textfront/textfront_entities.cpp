// Entity, noun-group and concept callbacks.
//
// The entity rule engine and the concept sets are not part of this build:
// the set-ups say so through the messages of a rule or concept file that
// cannot be loaded and fail the step; the callbacks give no terms.
#include <cstdio>
#include <cstring>

#include "binding.h"
#include "engine_option_record.h"
#include "termsift_statements.h"
#include "textfront_internal.h"

namespace {

// An ERROR naming the rule file that entities and noun groups need, the
// same text as the step's status, flag 0x40000 set.
int32_t rule_file_failed(parser_table* table, const char* path) {
  const char* p = path ? path : "";
  char text[1024] = {0};
  const int len = snprintf(text, sizeof text,
                           "Entities and noun groups need the rule file %s, which this build "
                           "cannot load.",
                           p);
  qelmod::host_log_line("ERROR: %s", text);
  status_to_systermsift(
      text, static_cast<uint32_t>(len > 0 && static_cast<size_t>(len) < sizeof text ? len : 0), 0);
  if (table->option_record) table->option_record->flags |= kOptStatusStored;
  return -1;
}

}  // namespace

int32_t textfront_liti_setup(parser_table* table) {
  table->cjk_noun_groups = textfront_cjk_noun_groups;
  table->entities = textfront_entities;
  table->secondary_parse = reinterpret_cast<void*>(&textfront_entities);
  table->entity_free = textfront_liti_free;
  if (table->liti_list) {
    table->entities_list = textfront_entities_list;
    table->cjk_noun_groups_list = textfront_cjk_noun_groups_list;
    return rule_file_failed(table, table->liti_list->path);
  }
  return rule_file_failed(table, table->liti_path);
}

term_record* textfront_entities(const char*, int32_t, const char*, const char*, uint32_t) {
  return nullptr;
}
term_record* textfront_entities_list(const char*, int32_t, const char*, const char*,
                                     parser_table*) {
  return nullptr;
}
term_record* textfront_cjk_noun_groups(const char*, int32_t, const char*, const char*) {
  return nullptr;
}
term_record* textfront_cjk_noun_groups_list(const char*, int32_t, const char*, const char*,
                                            parser_table*) {
  return nullptr;
}

uint32_t textfront_liti_free(parser_table* table) {
  if (!table) return 0;
  textfront_free_litilist(table->liti_list);
  table->liti_list = nullptr;
  table->cjk_noun_groups = nullptr;
  table->entities = nullptr;
  table->entity_free = nullptr;
  return 0;
}

uint32_t textfront_concept_setup(parser_table* table) {
  const char* p = table->concept_path ? table->concept_path : "";
  qelmod::host_log_line(
      "ERROR: The concept set %s cannot be loaded: concept extraction is not available.", p);
  return 0x80000000u;
}

uint32_t textfront_concept_free(parser_table* table) {
  table->secondary_parse = nullptr;
  table->secondary_setup = nullptr;
  table->secondary_free = nullptr;
  return 0;
}

term_record* textfront_parse_concepts(const char*, int32_t) { return nullptr; }
