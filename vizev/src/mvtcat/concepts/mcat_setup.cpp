// Process-wide set-up of concept extraction: the grammar repository and the
// XML grammar, counted by use.
#include "mvtcat/concepts/mcat_setup.h"

#include "mvltk/parse_repository.h"
#include "mvltk/xml_reader.h"

void init_mcat() {
  init_parse_repository();
  init_xml_grammar();
}

void term_mcat() {
  fini_parse_repository();
  fini_xml_grammar();
}
