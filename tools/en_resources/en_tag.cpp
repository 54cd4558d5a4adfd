// en_tag: tags text from standard input with the resources of a language.
//
//   en_tag [-l LANGUAGE] [RESOURCE_DIR]
//
// LANGUAGE is the code of the resource files ("en", the default, "de",
// "fr").
// Prints one token per line: the token, its tag and its lemma, separated by
// tabs, with a blank line between sentences. RESOURCE_DIR defaults to the
// resource folder of the build. Exit status 0, or 1 when the resources
// cannot be loaded.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "en_tagging.h"

#ifndef EN_RESOURCE_DIR
#define EN_RESOURCE_DIR "resources"
#endif

int main(int argc, char** argv) {
  std::string language = "en";
  int arg = 1;
  if (arg + 1 < argc && std::string(argv[arg]) == "-l") {
    language = argv[arg + 1];
    arg += 2;
  }
  if (argc - arg > 1 || language.empty() || language.find('/') != std::string::npos) {
    std::fprintf(stderr, "usage: en_tag [-l LANGUAGE] [RESOURCE_DIR] < text\n");
    return 2;
  }
  const std::string dir = arg < argc ? argv[arg] : EN_RESOURCE_DIR;
  en_resources::english_tagger tagger(dir, language);
  if (!tagger.ok()) {
    std::fprintf(stderr, "en_tag: cannot load the %s resources in %s\n", language.c_str(),
                 dir.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
  bool first = true;
  for (const auto& sentence : tagger.tag_text(text)) {
    if (!first) std::fputc('\n', stdout);
    first = false;
    for (const auto& t : sentence)
      std::printf("%s\t%s\t%s\n", t.text.c_str(), t.tag.c_str(), t.lemma.c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
