// The Dutch, Swedish and Polish resources: their lexicons, read from the
// analysers of Apertium as lt-print prints them, in the tag sets that the
// role maps of these languages read (see doc/resources.md), their tag order,
// abbreviations and compound dictionaries.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lexicon.h"

namespace lang_resources {

// Whether language is "nl", "sv" or "pl".
bool is_northern(const std::string& language);

// The parts that may make a compound, as the analyser marks them: forms
// that only begin a compound ("bestands", "njur"), and forms that may end
// one, each with its analyses "lemma:Tag".
struct compound_parts {
  std::set<std::string> heads;
  std::map<std::string, std::set<std::string>> tails;
};

// The lexicon of the language from the analyser's paths (AT&T text of
// lt-print: "from to input output weight" arcs, "state weight" finals, "--"
// between transducers; the largest transducer is the dictionary). Paths with
// more than one lemma ("+", "#") and forms with a blank are left out.
// Dutch and Swedish also fill parts (when given). False when the file
// cannot be read or gives no rows.
bool read_northern(const std::string& language, const std::string& att, lexicon& out,
                   compound_parts* parts);

// Adds to heads the words of a hunspell dictionary (DIC, its affix file AFF)
// that may begin a compound, in lower case: those whose flags give the affix
// file's COMPOUNDBEGIN flag, themselves or through an affix rule that adds
// nothing and gives it. Flags are single bytes or, with "FLAG long", pairs.
// False when a file cannot be read or the affix file names no such flag.
bool read_hunspell_heads(const std::string& aff, const std::string& dic,
                         std::set<std::string>& heads);

// Adds to rows the nouns and adjectives of the Dutch hunspell dictionary
// (DIC, its affix file AFF) that the analyser does not know, with the forms
// that the affix rules make of them: a rule whose morphological field is
// "ts:NN2" makes a plural noun (NPl), "ts:AJ..." or "ts:VBpe" an inflected,
// comparative or superlative adjective (A), each with the dictionary word as
// lemma; a word with such a rule is itself a noun (NSg) or an adjective (A).
// Forms the analyser knows keep its analyses alone. added gets the number of
// rows added. False when a file cannot be read.
bool add_dutch_hunspell_words(const std::string& aff, const std::string& dic, lexicon& rows,
                              size_t* added);

// Adds to rows, for Dutch, Swedish, Polish and Spanish, the names of the commands whose
// manual pages the man folder holds (its man1 and man8 pages: "rm.1.gz"
// gives "rm"), as names (PN, the name as lemma): those of letters and digits
// only that are no form of the lexicon ("file", "test" stay the words they
// are). Without them a command's name ("tar", "xargs") is an unknown word.
// added gets the number of rows added.
void add_command_names(const std::string& language, const std::string& folder, lexicon& rows,
                       size_t* added);

// Adds to rows the adjectives and common-gender nouns of the Swedish
// hunspell dictionary (DIC, its affix file AFF) that the analyser does not
// know, told by their affix flags: a word not ending in "a" with the flag of
// the neuter and plural endings ("O": "koncist", "koncisa") is an adjective
// (A), its comparatives ("P") too; one with a definite ending ("D", "E")
// and a plural one ("H", "G") a noun ("löptid", "löptiden": NSg;
// "löptider", "löptiderna": NPl); a word in "are" with the flags "E" and
// "J" a noun of the same form in both numbers ("nybörjare"). The dictionary
// word is the lemma; genitives are left out, and so are the forms the
// analyser knows. added gets the number of rows added. False when a file
// cannot be read.
bool add_swedish_hunspell_words(const std::string& aff, const std::string& dic, lexicon& rows,
                                size_t* added);

// Takes "key=VALUE" out of the arguments after the first and returns VALUE
// ("" when absent).
std::string take_argument(int& argc, char** argv, const std::string& key);

// The rank of tag among the tags of one word (a lower rank first); -1 when
// language is not one of the three.
int northern_tag_rank(const std::string& language, const std::string& tag);

// The abbreviations of the language's tokenizers with their dots, and, for
// Dutch, the lexicon's forms with an apostrophe ("menu's", "zo'n"), which
// are one word each.
std::vector<std::string> northern_abbreviations(const std::string& language, const lexicon& rows);

// The morphological dictionary of the language at path: every form in
// lower case with its analyses; for Dutch and Swedish, a tail dictionary
// (reached by "!") holding the nouns that may end a compound, of at least
// four bytes, and the forms that begin compounds, of at least three bytes,
// leading by "#" to the tail from the start and from the tail alike, so that
// a compound of several parts splits into all of them. forms gets the
// number of forms of the main dictionary.
bool save_northern_mdic(const std::string& language, const lexicon& rows,
                        const compound_parts& parts, const std::string& path, size_t* forms);

}  // namespace lang_resources
