// Language resource files: names, the resource folder and the user's
// overrides (MV_ environment values and statement options).
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "binding.h"
#include "engine_option_record.h"
#include "textfront_internal.h"

namespace {

// Reported when a request itself cannot be met: a name given in two ways, an unknown file
// reference or a slot without a default. Running out of memory is reported separately as
// kTextfrontNoMemory.
constexpr uint32_t kRcFailure = 0x80000000u;

// One row of default file names for a language. The fields are bare file names; the resource
// folder is put in front only when a default is chosen.
struct language_files {
  const char* language;
  const char* stkzo;
  const char* tagger;
  const char* compounds;
  const char* dictionary;
  const char* liti;
  const char* index_tokenizer;
};

// Compared by prefix of each name's length, in this order; the last row
// serves every other language.
constexpr language_files kFiles[] = {
    {"chinese", "zh.utf8.stkzo", "chinese.uhtagger", "zh-compounds.txt",
     "en.utf8.AnaInfTagFas.mdic", "zh-liti-ne.li", "zh.tkzo"},
    // Traditional Chinese segments over its own dictionary of traditional
    // forms (chinese-traditional.uhtagger, tools/segmenter_resources).
    {"traditional-chinese", "zh.utf8.stkzo", "chinese-traditional.uhtagger", "zh-compounds.txt",
     "en.utf8.AnaInfTagFas.mdic", "zh-liti-ne.li", "zh.tkzo"},
    {"simplified-chinese", "zh.utf8.stkzo", "chinese.uhtagger", "zh-compounds.txt",
     "en.utf8.AnaInfTagFas.mdic", "zh-liti-ne.li", "zh.tkzo"},
    {"japanese", "jp.utf8.stkzo", "jp.uhtagger", "jp-compounds.txt", "jp.utf8.AnaInfTagFas.mdic",
     "jp-liti-ne.li", "jp.tkzo"},
    {"korean", "kr.utf8.stkzo", "kr.uhtagger", "kr-compounds.txt", "kr.utf8.AnaInfTagFas.mdic",
     "kr-liti-ne.li", "kr.tkzo"},
    {"arabic", "ar.utf8.stkzo", "ar.uhtagger", "ar-compounds.txt", "ar.utf8.AnaInfTagFas.mdic",
     "ar-liti-ne.li", "ar.utf8.tkzo"},
    {"thai", "th.utf8.stkzo", "th.uhtagger", "th-compounds.txt", "th.utf8.AnaInfTagFas.mdic",
     "th-liti-ne.li", "th.tkzo"},
    {"german", "de.utf8.stkzo", "de.utf8.std.htagger", "de-compounds.txt",
     "de.utf8.AnaInfTagFas.mdic", "de-liti-ne.li", "de.utf8.tkzo"},
    {"spanish", "es.utf8.stkzo", "es.utf8.std.htagger", "es-compounds.txt",
     "es.utf8.AnaInfTagFas.mdic", "es-liti-ne.li", "es.utf8.tkzo"},
    {"french", "fr.utf8.stkzo", "fr.utf8.std.htagger", "fr-compounds.txt",
     "fr.utf8.AnaInfTagFas.mdic", "fr-liti-ne.li", "fr.utf8.tkzo"},
    {"portuguese", "pt.utf8.stkzo", "pt.utf8.std.htagger", "pt-compounds.txt",
     "pt.utf8.AnaInfTagFas.mdic", "pt-liti-ne.li", "pt.utf8.tkzo"},
    {"italian", "it.utf8.stkzo", "it.utf8.std.htagger", "it-compounds.txt",
     "it.utf8.AnaInfTagFas.mdic", "it-liti-ne.li", "it.utf8.tkzo"},
    {"dutch", "nl.utf8.stkzo", "nl.utf8.std.htagger", "nl-compounds.txt",
     "nl.utf8.AnaInfTagFas.mdic", "nl-liti-ne.li", "nl.utf8.tkzo"},
    {"swedish", "sv.utf8.stkzo", "sv.utf8.std.htagger", "sv-compounds.txt",
     "sv.utf8.AnaInfTagFas.mdic", "sv-liti-ne.li", "sv.utf8.tkzo"},
    {"polish", "pl.utf8.stkzo", "pl.utf8.std.htagger", "pl-compounds.txt",
     "pl.utf8.AnaInfTagFas.mdic", "pl-liti-ne.li", "pl.utf8.tkzo"},
    {"", "en.utf8.stkzo", "en.utf8.std.htagger", "compounds.txt", "en.utf8.AnaInfTagFas.mdic",
     "en-liti-ne.li", "en.utf8.tkzo"},
};

// Picks the default file name for a slot, or null for a slot it does not know. The first row whose
// name begins the option's language wins, so whatever follows the name in the field is ignored:
// "thai" compares 4 bytes only. The last row's empty name compares 0 bytes and matches anything,
// so it must stay last, or the rows after it would never be reached.
const char* default_name(const engine_option_record* o, uint16_t slot) {
  const language_files* f = &kFiles[std::size(kFiles) - 1];
  for (const auto& row : kFiles) {
    const size_t n = strlen(row.language);
    // The length test keeps memcmp from reading past the language field when a row's name is
    // longer than the field.
    if (n <= sizeof o->language && memcmp(o->language, row.language, n) == 0) {
      f = &row;
      break;
    }
  }
  switch (slot) {
    case kResSentenceTokenizer:
      return f->stkzo;
    case kResTagger:
      return f->tagger;
    case kResCompounds:
      return f->compounds;
    case kResDictionary:
      return f->dictionary;
    case kResLiti:
      return f->liti;
    case kResIndexTokenizer:
      return f->index_tokenizer;
    // This name and the case mapping are the same for every language, so the chosen row plays no
    // part.
    case kResIndexConfig:
      return "vix.config";
    case kResCaseMapping:
      return "case_mapping.bin";
    default:
      return nullptr;
  }
}

// The host's environment value of name.
bool host_env(const char* name, std::string& value) {
  using env_fn = uint32_t (*)(const char*, uint32_t, char*, uint32_t, uint32_t*);
  char buf[1024];
  uint32_t len = 0;
  // On failure value is left as it was, which textfront_resource_folder relies on.
  if (qelmod::host_entry<qel::svc::environment_value, env_fn>()(
          name, static_cast<uint32_t>(strlen(name)), buf, sizeof buf, &len) != 0)
    return false;
  // The host may report a length above the buffer's size; a reported 2000 is cut to 1024 so that
  // the copy stays inside buf.
  value.assign(buf, len < sizeof buf ? len : sizeof buf);
  return true;
}

}  // namespace

// Asks the host for QELROOT on each call, so a changed value counts from the next lookup. A root
// of /opt/q gives /opt/q/lexmo/qelmisc; if the host has no value, the root stays empty and the
// result is /lexmo/qelmisc.
std::string textfront_resource_folder() {
  std::string root;
  host_env("QELROOT", root);
  return root + "/lexmo/qelmisc";
}

namespace {

std::string resource_folder() { return textfront_resource_folder(); }

// True only for a regular file that this process may read. stat follows symbolic links, so a link
// to a file passes while a directory does not.
bool readable_file(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), R_OK) == 0;
}

// A name that stays inside the folder it is joined to: no separator, not
// "." or "..", not empty.
bool plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Filled in by the host call in fileref_path: the start of the path and its length in bytes.
struct path_pair {
  const char* path;
  uint32_t length;
};

// The physical path of a file reference (8 characters, blank-padded).
bool fileref_path(const char* ref8, std::string& path) {
  using path_fn = uint32_t (*)(uint64_t, const char*, void*, uint32_t, uint64_t, path_pair*);
  path_pair out{nullptr, 0};
  // Success without a path also counts as failure, so a true result means that path was assigned.
  if (qelmod::host_entry<qel::svc::fileref_path, path_fn>()(0, ref8, nullptr, 0, 0, &out) != 0 ||
      !out.path)
    return false;
  // The copy is bounded by the reported length and does not depend on a terminator.
  path.assign(out.path, out.length);
  return true;
}

// Slots are numbered from 1. With a slot_count of 5, slot 5 is slots[4], while 0 and 6 give null.
// Callers can therefore ask for slot + 1 without checking that the statement has it.
const qel::statement_slot* slot_of(const qel::statement_record* r, uint16_t s) {
  if (!r || s == 0 || s > r->slot_count) return nullptr;
  return &r->slots[s - 1];
}

char* pool_copy(const std::string& s) {
  return textfront_detail::copy_text(s.data(), static_cast<int32_t>(s.size()));
}

// Reads the flags without a null check, so callers need real options once they have a path to
// note.
void note_using(const engine_option_record* o, const std::string& path) {
  if (o->flags & kOptVerbose)
    qelmod::host_log_line("Note: Using %*s.", static_cast<int>(path.size()), path.c_str());
}

}  // namespace

// Resolves one resource to a full path. The environment value comes first, then the statement's
// file reference or quoted name, then the language's default. The result is a copy that the caller
// releases with textfront_free_name; null means failure, with the reason in rc if rc was passed.
// options must not be null.
char* textfront_resource_name(const engine_option_record* options,
                              const qel::statement_record* statement, uint16_t slot,
                              const char* environment_name, uint32_t* rc) {
  if (rc) *rc = 0;
  std::string candidate;
  // Once the host has a value, even an empty one, the statement is not looked at, so its errors
  // are not reported either. An empty value fails both file checks below and ends, after the
  // warning, in the default.
  bool have = environment_name && host_env(environment_name, candidate);
  if (!have && statement) {
    const qel::statement_slot* ref = slot_of(statement, slot);
    // The option takes two neighbouring slots: the file reference in slot and the quoted name in
    // the one after it.
    const qel::statement_slot* quoted = slot_of(statement, static_cast<uint16_t>(slot + 1));
    const bool by_ref = ref && ref->given, by_text = quoted && quoted->given;
    if (by_ref && by_text) {
      qelmod::host_message(qel::msg::multiterm_given_twice);
      if (rc) *rc = kRcFailure;
      return nullptr;
    }
    if (by_ref) {
      char name[8];
      // For a file reference, word8 holds the 8 characters themselves. They are copied without a
      // terminator, as fileref_path expects exactly 8.
      memcpy(name, &ref->word8, 8);
      if (!fileref_path(name, candidate)) {
        qelmod::host_message(qel::msg::multiterm_path_unknown);
        if (rc) *rc = kRcFailure;
        return nullptr;
      }
      have = true;
    } else if (by_text) {
      // For a quoted name, word16 is the address of the text and word8 its length. A null address
      // becomes an empty name.
      const char* text = reinterpret_cast<const char*>(quoted->word16);
      candidate.assign(text ? text : "", text ? static_cast<uint32_t>(quoted->word8) : 0);
      have = true;
    }
  }
  std::string result;
  if (have) {
    // The name is tried as given first, so a relative one is resolved against the process's
    // working directory before the resource folder is considered.
    if (readable_file(candidate)) {
      result = candidate;
    } else {
      // Looked up in the resource folder by its plain file name only: a
      // user's name never reaches outside the folder from there.
      const std::string inside = resource_folder() + "/" + candidate;
      // With the folder /opt/q/lexmo/qelmisc, "my.tkzo" is looked for as
      // /opt/q/lexmo/qelmisc/my.tkzo, while "sub/my.tkzo" is refused for its separator.
      if (plain_file_name(candidate) && readable_file(inside)) {
        result = inside;
      } else {
        // A file that cannot be read is only a warning: result stays empty, which selects the
        // default below, and rc stays 0.
        qelmod::host_log_line("Warning: %*s not found, will use default.",
                              static_cast<int>(candidate.size()), candidate.c_str());
      }
    }
  }
  // The default's path is built without checking that the file exists, so a missing one shows only
  // when the file is opened.
  if (result.empty()) {
    const char* name = default_name(options, slot);
    if (!name) {
      if (rc) *rc = kRcFailure;
      return nullptr;
    }
    result = resource_folder() + "/" + name;
  }
  char* out = pool_copy(result);
  if (!out) {
    if (rc) *rc = kTextfrontNoMemory;
    return nullptr;
  }
  note_using(options, result);
  return out;
}

// Accepts null. The length handed to free_text is measured again with strlen, so the text must not
// be shortened or extended in place before it is released.
void textfront_free_name(char* name) {
  if (name) textfront_detail::free_text(name, static_cast<int32_t>(strlen(name)));
}

namespace {

// Ties a slot and its environment name to the table field that receives the path.
struct resource_request {
  uint16_t slot;
  const char* env;
  const char** field;
};

// Resolves the requests one by one. A failed one leaves null in its field and its code is reported
// to the host, but the remaining requests are still carried out.
void name_resources(const engine_option_record* options, const qel::statement_record* statement,
                    std::initializer_list<resource_request> list) {
  for (const resource_request& r : list) {
    uint32_t nrc = 0;
    *r.field = textfront_resource_name(options, statement, r.slot, r.env, &nrc);
    qelmod::host_report_code(nrc);
  }
}

}  // namespace

// Fills only the three fields that parsing uses. textfront_index_resource_names fills three others
// of the same table, so neither call depends on the other or on their order.
void textfront_parser_resource_names(const engine_option_record* options,
                                     const qel::statement_record* statement, parser_table& t) {
  name_resources(options, statement,
                 {{kResSentenceTokenizer, "MV_STKZO", &t.sentence_tokenizer_path},
                  {kResTagger, "MV_TAGGER", &t.tagger_path},
                  {kResDictionary, "MV_DIC_NAME", &t.dictionary_path}});
}

void textfront_index_resource_names(const engine_option_record* options,
                                    const qel::statement_record* statement, parser_table& t) {
  name_resources(options, statement,
                 {{kResIndexTokenizer, "MV_TOKENIZER", &t.index_tokenizer_path},
                  {kResIndexConfig, "MV_INDEXCFG", &t.index_config_path},
                  {kResCaseMapping, "MV_CASEMAPPING", &t.case_mapping_path}});
}

// Builds a list of paths from the environment value or, without one, from the statement. Here slot
// holds the quoted names and slot + 1 the file references, the reverse of textfront_resource_name,
// and both may be given together. There is no default and no check that the files exist. Null with
// rc 0 means that nothing was named, so callers must look at rc to tell this from a failure.
liti_list_node* textfront_litilist_name(const engine_option_record* options,
                                        const qel::statement_record* statement, uint16_t slot,
                                        const char* environment_name, uint32_t* rc) {
  if (rc) *rc = 0;
  liti_list_node* head = nullptr;
  // Adds at the front, so the finished list runs backwards: "a.li;b.li" gives b.li, then a.li.
  auto push = [&](const std::string& path) {
    auto* node =
        static_cast<liti_list_node*>(qelmod::host_pool_alloc(sizeof(liti_list_node), 0x2002));
    char* text = node ? pool_copy(path) : nullptr;
    // Covers a failed node as well as a failed copy. A node without its text is released here, so
    // the list holds complete nodes only.
    if (!text) {
      if (node) qelmod::host_pool_free(node, sizeof(liti_list_node));
      return false;
    }
    node->path = text;
    node->next = head;
    head = node;
    return true;
  };
  // Releases what was built so far: the caller gets the whole list or none of it.
  auto fail = [&](uint32_t code) -> liti_list_node* {
    textfront_free_litilist(head);
    if (rc) *rc = code;
    return nullptr;
  };
  std::string value;
  if (environment_name && host_env(environment_name, value)) {
    size_t from = 0;
    for (;;) {
      // For "a.li;b.li" the first pass finds the separator at 4, takes 4 characters and continues
      // from 5; the second finds none, takes the rest and stops. Empty pieces are pushed too.
      const size_t semi = value.find(';', from);
      if (!push(value.substr(from, semi == std::string::npos ? std::string::npos : semi - from)))
        return fail(kTextfrontNoMemory);
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
  } else if (statement) {
    if (const qel::statement_slot* quoted = slot_of(statement, slot); quoted && quoted->given) {
      // The host numbers a statement list's items from 1.
      const uint32_t n = qelmod::host_list_count(quoted);
      for (uint32_t i = 1; i <= n; ++i) {
        const char* text = nullptr;
        uint32_t len = 0;
        // An item the host cannot supply is passed over without an error, unlike an unresolved
        // file reference below, which ends the whole call.
        if (qelmod::host_list_item(quoted, i, &text, &len) != 0 || !text) continue;
        if (!push(std::string(text, len))) return fail(kTextfrontNoMemory);
      }
    }
    if (const qel::statement_slot* refs = slot_of(statement, static_cast<uint16_t>(slot + 1));
        refs && refs->given) {
      const uint32_t n = qelmod::host_list_count(refs);
      for (uint32_t i = 1; i <= n; ++i) {
        const char* text = nullptr;
        uint32_t len = 0;
        if (qelmod::host_list_item(refs, i, &text, &len) != 0 || !text) continue;
        char name[8];
        // List items come with their own length, so the name is padded to the 8 characters
        // fileref_path needs: "abc" becomes "abc" and five blanks. Longer items are cut at 8.
        memset(name, ' ', sizeof name);
        memcpy(name, text, len < 8 ? len : 8);
        std::string path;
        if (!fileref_path(name, path)) {
          qelmod::host_message(qel::msg::multiterm_path_unknown);
          return fail(kRcFailure);
        }
        if (!push(path)) return fail(kTextfrontNoMemory);
      }
    }
  }
  // Noted only once the list is complete, so a failed call logs no paths.
  for (liti_list_node* n = head; n; n = n->next) note_using(options, n->path);
  return head;
}

void textfront_free_litilist(liti_list_node* list) {
  while (list) {
    // The next pointer must be read before the node that holds it is released.
    liti_list_node* next = list->next;
    textfront_free_name(list->path);
    qelmod::host_pool_free(list, sizeof(liti_list_node));
    list = next;
  }
}

// The resources are opened by absolute paths, so the process search path
// is left as it is: putting a folder in front of it would let any program
// or library placed there win over the system's.
const char* const kTextfrontLanguages[16] = {"english",
                                             "french",
                                             "german",
                                             "italian",
                                             "portuguese",
                                             "spanish",
                                             "simplified-chinese",
                                             "traditional-chinese",
                                             "chinese",
                                             "swedish",
                                             "dutch",
                                             "japanese",
                                             "polish",
                                             "arabic",
                                             "korean",
                                             "thai"};

// Changes nothing and returns 0 in every case; its one effect is the note in verbose mode. Null
// options are accepted and simply give no note.
uint32_t textfront_path_prepend(const engine_option_record* options) {
  if (options && (options->flags & kOptVerbose)) {
    const std::string folder = resource_folder();
    qelmod::host_log_line("Note: Resources are read from %*s.", static_cast<int>(folder.size()),
                          folder.c_str());
  }
  return 0;
}

// There is nothing to undo, as textfront_path_prepend alters no state.
uint32_t textfront_path_restore(const engine_option_record*) { return 0; }
