// lang_id_build: compiles the engine's language identifier.
//
//   lang_id_build OUT_FILE CODE MAN_FOLDERS WORD_LISTS [CODE MAN_FOLDERS WORD_LISTS ...]
//
// CODE is a language code ("en", "de", ...); MAN_FOLDERS and WORD_LISTS are
// comma-separated paths ("-" for none): the man folders whose pages give the
// language's running text (manual_page_text) and the word lists (one word a
// line, or hunspell .dic files) of lang_id_model.h. Languages are stored in
// the order given, which is the order the model's sets list them in.
// Writes OUT_FILE as a language-identifier file (through the checked
// writer). The output depends only on the inputs. Exit status 0 on success,
// 1 on failure, 2 on a usage error.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "lang_id_model.h"
#include "mvltk/lang_id.h"
#include "mvltk/language_id.h"

namespace {

std::vector<std::string> comma_list(const std::string& s) {
  std::vector<std::string> out;
  if (s == "-" || s.empty()) return out;
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find(',', at);
    if (end == std::string::npos) end = s.size();
    if (end > at) out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool parse_sources(int argc, char** argv, std::vector<lang_resources::lid_source>* out) {
  if (argc < 5 || (argc - 2) % 3 != 0) return false;
  for (int i = 2; i + 2 < argc; i += 3) {
    lang_resources::lid_source s;
    s.code = argv[i];
    s.id = language_id_of_name(argv[i]);
    if (s.id < 2 || s.id > 142) {
      std::fprintf(stderr, "lang_id_build: unknown language code %s\n", argv[i]);
      return false;
    }
    s.man_folders = comma_list(argv[i + 1]);
    s.word_lists = comma_list(argv[i + 2]);
    out->push_back(std::move(s));
  }
  return true;
}

int build(const char* out, const std::vector<lang_resources::lid_source>& sources) {
  const auto sets = lang_resources::lid_word_sets(sources, lang_resources::lid_settings{});
  if (sets.empty()) {
    std::fprintf(stderr, "lang_id_build: the sources give no word\n");
    return 1;
  }
  language_id* m = lang_resources::build_lid_model(sources, sets);
  if (m == nullptr) return 1;
  const int saved = save_language_id(out, m);
  free_language_id(m, 0);
  if (!saved) return 1;
  std::fprintf(stderr, "lang_id_build: %zu words in %zu languages\n", sets.size(), sources.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Letters beyond ASCII are lowered through the C library's tables.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "lang_id_build: no C.UTF-8 locale\n");
    return 1;
  }
  std::vector<lang_resources::lid_source> sources;
  if (!parse_sources(argc, argv, &sources)) {
    std::fprintf(stderr,
                 "usage: lang_id_build OUT_FILE CODE MAN_FOLDERS WORD_LISTS [CODE MAN_FOLDERS "
                 "WORD_LISTS ...]\n");
    return 2;
  }
  return build(argv[1], sources);
}
