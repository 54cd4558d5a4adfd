// Abbreviations of the German, French and Spanish word tokenizers, written for this
// project.
#pragma once

#include <string>
#include <vector>

namespace lang_resources {

// The abbreviations of the language ("de", "fr" or "es") with their dots, sorted,
// with the single capital letters and a dot (initials). French also lists
// the elided words ("l'", "d'", "qu'") so that they are tokens of their
// own, and the words written with an apostrophe ("aujourd'hui"). Every
// language lists the marks « » ¿ ¡, which are tokens of their own.
std::vector<std::string> abbreviations(const std::string& language);

}  // namespace lang_resources
