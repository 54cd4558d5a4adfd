// The index tool's command-line check and option store.
#include "mvix/tool/vix_command_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvqa/qa_question.h"
#include "mvstd/d_strings.h"

namespace {

// A list of option names.
using name_vec = std::vector<const char*>;

// ---- step 1: options and their values ----

enum option_kind {
  // An empty argument passes this kind, because only its first character is compared with "-".
  opt_text,      // the next argument exists and does not begin with "-"
  // A value beginning with "-" is accepted here, and so is an empty one. This is what lets
  // "-pdf_converter" take "" as its value.
  opt_any,       // the next argument exists
  // One message covers both values, so the user is not told which of the two failed.
  opt_two_text,  // the next two arguments exist, neither begins with "-"
  // Text that does not start with a number reads as 0 and so fails. An option name standing where
  // the value should be, such as "-port", therefore fails too.
  opt_int1,      // an integer value at least 1 (read from the start)
  // The sign is read as part of the number, so "-1" is refused for its value and not for its first
  // character. Text without a number reads as 0 and passes.
  opt_int0,      // an integer value at least 0
  // Unlike the two kinds above, this one needs at least one digit, so a word in place of the
  // number fails even where low is 0.
  opt_range,     // one decimal integer ("%d") in [low, high]
};

// One row ties an option name to the test of its value and to the message shown when that test
// fails. value_passes reads the test and scan_option copies the message.
struct option_rule {
  // Compared with strcmp, so the leading dash belongs to the name and upper and lower case differ.
  const char* name;
  // Also tells scan_option how far to advance: opt_two_text uses two arguments, while the other
  // kinds use one unless the option has its own branch there.
  option_kind kind;
  // Both ends are inclusive, and only opt_range reads them. Rows of the other kinds fill them with
  // 0.
  int32_t low, high;
  // Complete text with its own newline. It is copied as it stands and does not pass through
  // format1, so it holds no "%s" for the option name.
  const char* message;
};

// An option that takes values needs a row here, except "-ext" and "-preprocessor_plugin", which
// scan_option handles before it searches the table. A name found neither here nor in kFlags is
// reported as unrecognized. find_rule returns the first match, so a second row for the same name
// would have no effect.
constexpr option_rule kOptionRules[] = {
    {"-prefix", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-prefix\", the filename prefix of the "
     "index.\n"},
    {"-int_sorter", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-int_sorter\", the field name for the "
     "sorter.\n"},
    {"-log_prefix", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-log_prefix\", the filename prefix of the "
     "query log.\n"},
    {"-speller_config", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-speller_config\", the name of the query "
     "spell checker's configuration file.\n"},
    {"-flatsite", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-flatsite\", the name of the flatsite file "
     "from which to add documents to the index.\n"},
    {"-doc_start", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-doc_start\", the string which, on a line "
     "by itself in the flatsite file, indicates the start of a document.\n"},
    {"-doc_end", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-doc_end\", the string which, on a line by "
     "itself in the flatsite file, indicates the end of a document.\n"},
    {"-url_start", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-url_start\", the string which indicates "
     "the start of a line in the flatsite file containing a document's unique identifier.\n"},
    {"-url_end", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-url_end\", the string which indicates the "
     "end of a line in the flatsite file containing a document's unique identifier.\n"},
    {"-type_start", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-type_start\", the string which indicates "
     "the start of a line in the flatsite file containing a document's filetype (\"txt\", "
     "\"sgml\", \"xml\", or \"html\").\n"},
    {"-type_end", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-type_end\", the string which indicates "
     "the end of a line in the flatsite file containing a document's filetype (\"txt\", \"sgml\", "
     "\"xml\", or \"html\").\n"},
    {"-date_field", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-date_field\", the name of the field in "
     "the flatsite file which contains the date of each document (or if used in conjunction with "
     "the option \"-to_date_field\", the lower end of the date range associated with each "
     "document).\n"},
    {"-to_date_field", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-to_date_field\", the name of the field in "
     "the flatsite file which contains the upper end of the date range associated with each "
     "document.\n"},
    {"-query_mapping", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-query_mapping\", the name of the file "
     "which maps query strings to text alerts.\n"},
    {"-prefix2", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-prefix2\", the filename prefix of the "
     "second index used for the requested operation.\n"},
    {"-new_prefix", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-new_prefix\", the filename prefix of the "
     "output index which is the result of the requested operation.\n"},
    {"-bool", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-bool\", the name of the file which lists "
     "updates to boolean terms in the index.\n"},
    {"-list", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-list\", the name of a file which lists "
     "filenames of documents to add to or remove from the index, depending upon the requested "
     "operation.\n"},
    {"-tkzo", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-tkzo\", the filename of the tokenizer to "
     "use with the index.  A copy of the tokenizer will be stored with the index to ensure that "
     "queries are tokenized in the same manner as source documents.\n"},
    {"-alph", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-alph\", the name of the alphabet file to "
     "use with the index.  If multiple index segments are being loaded, you should specify the "
     "alphabet which is a superset of all the others.\n"},
    {"-salph", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-salph\", the name of the memory mapped "
     "alphabet file to use with the index.  If multiple index segments are being loaded, you "
     "should specify the alphabet which is a superset of all the others.\n"},
    {"-salph2", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-salph2\", the name of the memory mapped "
     "alphabet file to use with the index.  If multiple index segments are being loaded, you "
     "should specify the alphabet which is a superset of all the others.\n"},
    {"-sent_tkzo", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-sent_tkzo\", the filename of the sentence "
     "tokenizer to use with the index.\n"},
    {"-fields", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-fields\", the name of the file containing "
     "the field configuration or schema for the index.\n"},
    {"-router", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-router\", the filename of the query "
     "router.\n"},
    {"-vis_router", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-vis_router\", the filename of the router "
     "used for the question answering service.\n"},
    {"-kqd", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-kqd\", the filename of the kqd used for "
     "the question answering service.\n"},
    {"-in", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-in\", the name of the input file for the "
     "requested operation.\n"},
    {"-out", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-out\", the name of the output file for "
     "the requested operation.\n"},
    {"-character_normalizer", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-character_normalizer\", the name of the "
     "file which controls character-level normalizations for the text of standard fields, such as "
     "case folding and accent mark stripping.\n"},
    {"-build_concept_types", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-build_concept_types\", the name of the "
     "file is the concept type mapping file\n"},
    {"-concept_types", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-concept_types\", the name of the file is "
     "the concept type mapping file\n"},
    {"-builder_prefix", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-builder_prefix\", the filename prefix of "
     "the index builder used for the requested operation.\n"},
    {"-pdf_converter", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-pdf_converter\", the program that "
     "converts PDF files to text (\"\" for the built-in reader).\n"},
    {"-log_file", opt_text, 0, 0,
     "Error:  You must specify a value for the option \"-log_file\", the filename of log used for "
     "the requested operation.\n"},
    {"-x_coord_field", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-x_coord_field\", the field for x "
     "coord.\n"},
    {"-y_coord_field", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-y_coord_field\", the field for y "
     "coord.\n"},
    {"-z_coord_field", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-z_coord_field\", the field for z "
     "coord.\n"},
    {"-vsvr_conf", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-vsvr_conf\", the configuration file for "
     "virtual query server.\n"},
    {"-parse_repository", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-parse_repository\".\n"},
    {"-builder", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-builder\", the previous builder to be "
     "used in the building process.\n"},
    {"-vbs_port", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-vbs_port\", the port vix builder server "
     "will listen to.\n"},
    {"-main_aux_prefix", opt_two_text, 0, 0,
     "Error:  You must specify two values for the option \"-main_aux_prefix\", the filename "
     "prefixes of the main and auxiliary index segments, respectively.\n"},
    {"-main_builder_prefix", opt_two_text, 0, 0,
     "Error:  You must specify two values for the option \"-main_builder_prefix\", the filename "
     "prefixes of the main and auxiliary builder segments, respectively.\n"},
    {"-union_wildcard_expander", opt_two_text, 0, 0,
     "Error:  You must specify two values for the option \"-union_wildcard_expander\", the "
     "respective names of the two wildcard expander object files to be merged.\n"},
    {"-phrase_recognizer", opt_two_text, 0, 0,
     "Error:  You must specify two values for the option \"-phrase_recognizer\", the language name "
     "and the name of the phrase recognition object file, respectively.\n"},
    {"-max_wildcard_expansions", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-max_wildcard_expansions\", the maximum "
     "number of or'ed-together terms into which a wildcarded query term will be expanded.\n"},
    {"-port", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-port\", the TCP port number on which the "
     "index building or query server will listen.\n"},
    {"-connect_timeout", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-connect_timeout\", the amount of time in "
     "milliseconds that the index building server will wait for an initial client connection.\n"},
    {"-reconnect_timeout", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-reconnect_timeout\", the amount of time "
     "in milliseconds that the index building server will wait for subsequent client connections "
     "after the initial one.\n"},
    {"-timeout", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-timeout\", the number of milliseconds "
     "which the query server should wait before giving up on various TCP operations.\n"},
    {"-admin-port", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-admin-port\", the TCP port number on "
     "which the HTTP administration interface of the query server will listen.\n"},
    {"-max_qa_answer", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-max_qa_answer\", the maximum number of "
     "results from the question answering service.\n"},
    {"-chunk_size", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-chunk_size\", the size of the building "
     "chunk.\n"},
    {"-thread", opt_int0, 0, 0,
     "Error:  You must specify a value for the option \"-thread\", the number of query handler "
     "threads.\n"},
    {"-max_vdocs_in_builder", opt_int0, 0, 0,
     "Error:  You must specify a value for the option \"-max_vdocs_in_builder\", the max number of "
     "vdocs can be stored in the builder.\n"},
    {"-skt_queue_size", opt_int0, 0, 0,
     "Error:  You must specify a value for the option \"-skt_queue_size\", the size of socket "
     "queue.\n"},
    {"-preserve_flatsite_tags", opt_int0, 0, 0,
     "Error:  You must specify a value for the option \"-preserve_flatsite_tags\", whether keep "
     "the flatsite tag or not.\n"},
    {"-mmap", opt_range, 0, 2,
     "Error:  You must specify a value for the option \"-mmap\", the level of memory mapping which "
     "will be used when loading the index.  Supported levels are 0 (no memory mapping), 1 (most "
     "data but not the table of occurences), and 2 (include the table of occurences).\n"},
    {"-mmap2", opt_range, 0, 2,
     "Error:  You must specify a value for the option \"-mmap2\", the level of memory mapping "
     "which will be used when loading the index.  Supported levels are 0 (no memory mapping), 1 "
     "(most data but not the table of occurences), and 2 (include the table of occurences).\n"},
    {"-log_level", opt_range, 0, 3,
     "Error:  You must specify a value for the option \"-log_level\", the amount of logging to use "
     "with the query server.  Supported values are 0 (no logging), 1 (queries), 2 (queries and "
     "results), and 3 (queries and number of results).\n"},
    {"-max_info", opt_range, 0, INT32_MAX,
     "Error:  You must specify a value for the option \"-max_info\", the maximum size of the info "
     "(arbitrary associated text) that is stored in the index for each document.  If you specify a "
     "value of 0, the size is unlimited.  The default size is 200 bytes.\n"},
    {"-close_socket", opt_range, 0, 1,
     "Error:  You must specify a value for the option \"-close_socket\" which says whether the "
     "query server should close its connection to the client after each query (1), or reuse it for "
     "subsequent queries (0).\n"},
    {"-ctx", opt_range, 0, 4,
     "Error:  You must specify a value for the option \"-ctx\", 4, 3, 2, 1 or 0, which says "
     "whether the index should be built with context information to provide support for sentence "
     "and paragraph related query operators.\n"},
    {"-ccd", opt_range, 0, 1,
     "Error:  You must specify a value for the option \"-ccd\", 1 or 0, which says whether the "
     "index should be built with concordance information to provide support for hit "
     "highlighting.\n"},
    {"-load_ccd", opt_range, 0, 1,
     "Error:  You must specify a value for the option \"-load_ccd\" which says whether concordance "
     "data in the index should be loaded all at once (1) or read as needed (0).\n"},
    {"-use_ccd", opt_range, 0, 1,
     "Error:  You must specify a value for the option \"-use_ccd\", 1 or 0, which says whether to "
     "compute the concordance (hit highlighting) for query results.  The index must have been "
     "built with concordance support for this to have any effect.\n"},
    // Options whose values have a form of their own take their first check
    // (a count or a value that must exist) from these rows.
    {"-multi_prefix", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-multi_prefix\", the number of index "
     "filename prefixes which follow it.\n"},
    {"-vsvr", opt_int1, 0, 0,
     "Error:  You must specify a value for the option \"-vsvr\", the number of hostname and port "
     "pairs which follow it.\n"},
    {"-default_type", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-default_type\", the filetype of "
     "documents whose filetype is not given (\"txt\", \"sgml\", \"xml\", or \"html\").\n"},
    {"-boolean_term_separator", opt_any, 0, 0,
     "Error:  You must specify a value for the option \"-boolean_term_separator\", the single "
     "character which separates the values of a boolean field.\n"},
};

// Options that stand alone. check_command_line_vix looks here before it calls scan_option, so the
// argument after one of these is taken as the next option. A name placed both here and in
// kOptionRules would be treated as a flag and its value would then be read as an option of its
// own.
constexpr const char* kFlags[] = {"-vis_allow_inexact_matches",
                                  "-check",
                                  "-debug",
                                  "-check_sorted",
                                  "-check_inclusive",
                                  "-create_router",
                                  "-create_mmap",
                                  "-create_alph_mmap",
                                  "-list_urls",
                                  "-build",
                                  "-alph_merge",
                                  "-sort",
                                  "-h",
                                  "-query",
                                  "-vqx",
                                  "-xu",
                                  "-build_patch",
                                  "-apply_patch",
                                  "-global_update",
                                  "-union",
                                  "-delete_doc",
                                  "-update_bool",
                                  "-build_wildcard_expander",
                                  "-match_wildcard_expander",
                                  "-save_nb_doc_terms",
                                  "-create_parse_repository",
                                  "-chunk_only",
                                  "-builder_server",
                                  "-append_alph",
                                  "-list_words_in_alph",
                                  "-cleanup_index_dirs",
                                  "-callback_coll",
                                  "-unindex"};

// A name that gets an explanation of its own in place of the general unrecognized-option text.
struct refused_name {
  // Matched in full, so "-admin_port" is caught while "-admin-port" goes on to its row in
  // kOptionRules.
  const char* name;
  // Final text, copied without formatting.
  const char* message;
};
// Searched before the flags and the rules for each argument in an option's place. None of these
// names has a row in kOptionRules, so without this table they would end in the plain
// unrecognized-option message with no hint of the right name.
constexpr refused_name kRefused[] = {
    {"-date_start",
     "Error:  There is no option \"-date_start\".  The date field must always be in the form of "
     "an XML tag, and you only need to provide its name.  Use the \"-date_field\" option to do "
     "so.\n"},
    {"-from_date_field",
     "Error:  There is no option \"-from_date_field\".  You probably meant \"-date_field\".\n"},
    {"-protocol", "Error:  The option \"-protocol\" is no longer supported.\n"},
    {"-admin_port",
     "Error:  There is no option \"-admin_port\".  You probably meant \"-admin-port\".\n"},
};

// The comparison is exact: "XML" is listed beside "xml", but "HTML" is not and is refused. The
// table serves both "-ext" and "-default_type", and is_known_type narrows it for the second.
constexpr const char* kTypes[] = {"txt", "text/plain", "sgml",     "text/sgml", "xml", "text/xml",
                                  "XML", "html",       "html/xml", "pdf",       "rtf", "doc"};

// Used once the count itself is valid but one of the announced prefixes is absent or begins with
// "-".
constexpr const char kMultiPrefixCount[] =
    "Error:  You must specify as many index filename prefixes as you said you would under the "
    "option \"-multi_prefix\".\n";
// Covers an absent host, a host beginning with "-", an absent port and a port that reads below 1.
constexpr const char kVsvrCount[] =
    "Error:  You must specify as many hostname and port pairs as you said you would under the "
    "option \"-vsvr\".\n";
// Used when a value is present but is_known_type refuses it. An absent value gets the message of
// the table row instead.
constexpr const char kDefaultTypeValue[] =
    "Error:  You have specified an unrecognized value for the option \"-default_type\".  Only "
    "\"txt\", \"sgml\", \"xml\", and \"html\" are recognized at this time.\n";
// Only the extension of each pair is tested for the leading dot. The type beside it is compared
// with the known names.
constexpr const char kExtForm[] =
    "Error:  Extensions specified for the option \"-ext\" should be in the form \"txt\", not "
    "\".txt\".\n";
// Serves two cases: no pair at all, and an extension whose type is absent.
constexpr const char kExtList[] =
    "Error:  You must specify a list of filename extension and filetype pairs for the option "
    "\"-ext\".\n";
// Used when both halves of a pair exist but the second is not a known type.
constexpr const char kExtType[] =
    "Error:  You have specified an unrecognized filetype for the option \"-ext\".  Only \"txt\", "
    "\"sgml\", \"xml\", \"html\", \"pdf\", \"rtf\", and \"doc\" are recognized at this time.\n";
// Serves three cases: an argument beginning with "-" before the semicolon, no semicolon at all,
// and a semicolon with no extension before it.
constexpr const char kPluginList[] =
    "Error:  When using the option \"-preprocessor_plugin\", you must specify a list of filename "
    "extensions terminated by a semicolon.\n";
// Tested for each extension ahead of the semicolon, before it is counted.
constexpr const char kPluginForm[] =
    "Error:  Extensions specified for the option \"-preprocessor_plugin\" should be in the form "
    "\"txt\", not \".txt\".\n";
// Used when the extension list was properly closed but nothing usable follows the semicolon.
constexpr const char kPluginCommand[] =
    "Error:  When using the option \"-preprocessor_plugin\", you must specify a command line for "
    "the plugin program.\n";
// Goes through format1, which puts the argument as typed in place of "%s".
constexpr const char kUnrecognized[] = "Error:  Unrecognized option \"%s\".\n";
// The last message check_command_line_vix can give, after each argument has passed its own check.
constexpr const char kNoRunMode[] =
    "Error:  You must specify a run mode.  Use the option \"-h\" for help.\n";

// Fills a format that holds exactly one "%s", whatever the length of arg. The text is measured
// first and written second: kUnrecognized with "-foo" comes to 36 characters, so 37 bytes are
// reserved and the result is cut back to 36.
std::string format1(const char* format, const char* arg) {
  // With a null buffer and size 0, snprintf writes nothing and returns the length that the full
  // text would have, without its terminator.
  const int n = std::snprintf(nullptr, 0, format, arg);
  // A negative result means the text could not be formatted. The bare format is returned so that
  // the caller still has a message, with "%s" left in it.
  if (n < 0) return format;
  // One byte more than the text, because snprintf also writes a terminating zero and would
  // otherwise drop the last character to fit it.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, arg);
  // Takes the terminating zero out of the string's own length, so that size() matches the visible
  // text.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Compares the whole name, so "-check" does not match "-check_sorted".
bool is_flag(const char* a) {
  for (const char* f : kFlags)
    if (std::strcmp(a, f) == 0) return true;
  // A false result does not mean the name is wrong. The caller hands it to scan_option next, which
  // knows the options that take values.
  return false;
}

// A type of the table (documents, the PDF, RTF and Word ones and "linetxt"
// only when ext: they are -ext types, not flatsite default types).
bool is_known_type(const char* t, bool ext) {
  // The first equal name decides the result. "pdf" with ext false gives false straight away, while
  // "pdf" with ext true gives true.
  for (const char* k : kTypes)
    if (std::strcmp(t, k) == 0)
      return ext || (std::strcmp(k, "pdf") != 0 && std::strcmp(k, "rtf") != 0 &&
                     std::strcmp(k, "doc") != 0);
  // "linetxt" is kept out of kTypes, so it is accepted here only for "-ext" and falls through to
  // false for a default type.
  return ext && std::strcmp(t, "linetxt") == 0;
}

// Returns a pointer into the constant table, so it stays valid for the whole run and the caller
// has nothing to free. Null means that the name takes no values known to this table.
const option_rule* find_rule(const char* a) {
  for (const option_rule& r : kOptionRules)
    if (std::strcmp(a, r.name) == 0) return &r;
  // scan_option turns this into the unrecognized-option message, and must do so before it uses the
  // rule.
  return nullptr;
}

// A decimal value read from the start of text, non-digits ending it (none:
// 0), as the C library's atoi reads it but without overflow.
long long leading_value(const char* text) {
  // strtoll leaves end at the first character it did not use. "12ab" gives 12 with end at "a", and
  // "ab" leaves end at the start.
  char* end = nullptr;
  // A number too large for the type comes back as its limit, so a huge count remains huge and
  // fails the later checks against argc instead of wrapping to a small or negative one.
  const long long v = std::strtoll(text, &end, 10);
  // If end has not moved there was no number, and the result is 0. That is why opt_int1 refuses
  // words while opt_int0 takes them as 0.
  return end == text ? 0 : v;
}

// The value check of one rule at argv[i] (the first value): true when it
// passes.
bool value_passes(const option_rule& r, int argc, const char* const* argv, int i) {
  // i may equal argc when the option is the last argument. Each case tests this, or a stricter
  // bound, before it reads argv[i].
  const bool has = i < argc;
  switch (r.kind) {
    case opt_text:
      return has && argv[i][0] != '-';
    case opt_any:
      return has;
    // Testing i + 1 is enough for both values, because i is then in range as well.
    case opt_two_text:
      return i + 1 < argc && argv[i][0] != '-' && argv[i + 1][0] != '-';
    // Trailing text is ignored: "80x" reads as 80 and passes, while "x80" reads as 0 and fails.
    case opt_int1:
      return has && leading_value(argv[i]) >= 1;
    case opt_int0:
      return has && leading_value(argv[i]) >= 0;
    case opt_range: {
      // One decimal integer as "%d" reads it: blanks, a sign, digits.
      if (!has) return false;
      // end has to be compared afterwards, because strtol returns 0 both for "0" and for text with
      // no digits.
      char* end = nullptr;
      // strtol sets errno on overflow but does not clear it on success, so a value left by an
      // earlier call would make a good number fail.
      errno = 0;
      const long v = std::strtol(argv[i], &end, 10);
      // Each test has its own job: digits were found, the number fits in a long, and it lies in
      // the range. For "-mmap", 0 to 2, "2" passes, "3" fails on the range and "x" fails because
      // end did not move. What follows the digits is not looked at.
      return end != argv[i] && errno == 0 && v >= r.low && v <= r.high;
    }
  }
  // Each case above returns, so only a kind outside the enum would arrive here, and it fails.
  return false;
}

// Checks the values of the option at argv[*i] and moves *i to its last
// value. Returns true, or false with the message.
bool scan_option(int argc, const char* const* argv, int* i, std::string& message) {
  // The returns below of the form "message = text, false" assign first and then yield false
  // through the comma operator. A failed call leaves *i where it was, which does not matter
  // because the caller stops at once.
  const char* a = argv[*i];
  // The index of the first value. It can equal argc, so the branches compare it with argc before
  // they read the argument.
  int next = *i + 1;
  // "-ext" takes a list of open length, which no option_kind can describe, so it is handled before
  // the table is searched.
  if (std::strcmp(a, "-ext") == 0) {
    // At least one pair is required. The loop below would accept an empty list, so that case has
    // to be refused here.
    if (next >= argc || argv[next][0] == '-') return message = kExtList, false;
    // Reads extension and type pairs until an argument begins with "-" or the arguments end. With
    // "-ext txt txt htm html" at index 1, next goes from 2 to 4 to 6, and *i becomes 5, the index
    // of the last type.
    while (next < argc && argv[next][0] != '-') {
      // Tested before the type, so ".txt" without a type is reported for its form and not for the
      // incomplete pair.
      if (argv[next][0] == '.') return message = kExtForm, false;
      // The bound must come first, since an odd number of values would otherwise read past the
      // last argument.
      if (next + 1 >= argc || argv[next + 1][0] == '-') return message = kExtList, false;
      // Passing true lets in "pdf", "rtf", "doc" and "linetxt", which a default type may not be.
      if (!is_known_type(argv[next + 1], true)) return message = kExtType, false;
      next += 2;
    }
    *i = next - 1;
    // *i now stands on the last value, not after it, because the caller's loop adds one itself.
    // The other branches keep the same rule.
    return true;
  }
  // The form is a list of extensions, then ";" as an argument by itself, then a command. With
  // "-preprocessor_plugin doc rtf ; cmd" at index 1, next stops at 4 on the semicolon, count is 2,
  // and *i becomes 5 on the command.
  if (std::strcmp(a, "-preprocessor_plugin") == 0) {
    int count = 0;
    // Only an argument equal to ";" ends the list. A semicolon attached to an extension, as in
    // "rtf;", is taken as part of that extension.
    while (next < argc && std::strcmp(argv[next], ";") != 0) {
      // An option name here means that the list was never closed, so the scan stops instead of
      // taking later options as extensions.
      if (argv[next][0] == '-') return message = kPluginList, false;
      if (argv[next][0] == '.') return message = kPluginForm, false;
      ++count;
      ++next;
    }
    // next at argc means that the arguments ran out before a semicolon, and count 0 means that the
    // semicolon came first.
    if (next >= argc || count == 0) return message = kPluginList, false;
    // The command is a single argument, so one with blanks in it has to be quoted in the shell. It
    // may not begin with "-".
    if (next + 1 >= argc || argv[next + 1][0] == '-') return message = kPluginCommand, false;
    *i = next + 1;
    return true;
  }
  // From here on the table decides, and the special forms below only add to what it has checked.
  const option_rule* r = find_rule(a);
  // A surplus value ends here too. In "-prefix a b" the rule uses only "a", so "b" is taken as an
  // option and reported as unrecognized.
  if (r == nullptr) return message = format1(kUnrecognized, a), false;
  // After this line argv[next] is known to exist, since each kind requires at least one argument.
  // The branches below read it without testing it again.
  if (!value_passes(*r, argc, argv, next)) return message = r->message, false;
  // The row has checked only the count. With "-multi_prefix 2 a b" at index 1, next is 2, the loop
  // checks indexes 3 and 4, and *i becomes 4.
  if (std::strcmp(a, "-multi_prefix") == 0) {
    // At least 1, because the opt_int1 rule has passed.
    const long long n = leading_value(argv[next]);
    // A count larger than the arguments left fails as soon as next + k reaches argc, so the loop
    // is short even for a huge n. It also means that n is below argc when it is later cast to int.
    for (long long k = 1; k <= n; ++k)
      if (next + k >= argc || argv[next + k][0] == '-') return message = kMultiPrefixCount, false;
    *i = next + static_cast<int>(n);
    return true;
  }
  // The count is of pairs, so twice as many arguments follow it. With "-vsvr 2 h1 80 h2 81" at
  // index 1, next is 2, the hosts are at 3 and 5, the ports at 4 and 6, and *i becomes 6.
  if (std::strcmp(a, "-vsvr") == 0) {
    const long long n = leading_value(argv[next]);
    for (long long k = 0; k < n; ++k) {
      // Pair k starts after the count and k earlier pairs. The loop leaves at the first pair
      // outside argv, so this sum stays small whatever n is.
      const long long host = next + 1 + 2 * k;
      // The order of the tests matters: each index is compared with argc before its argument is
      // read. The port needs no test for "-", since such text reads as 0 or less and fails the
      // last one.
      if (host >= argc || argv[host][0] == '-' || host + 1 >= argc ||
          leading_value(argv[host + 1]) < 1)
        return message = kVsvrCount, false;
    }
    *i = next + 2 * static_cast<int>(n);
    return true;
  }
  // The row has only made sure that a value exists. Passing false leaves out the types that are
  // meant for "-ext" alone.
  if (std::strcmp(a, "-default_type") == 0 && !is_known_type(argv[next], false))
    return message = kDefaultTypeValue, false;
  // strlen counts bytes, so a character that takes several bytes in UTF-8 is refused. The message
  // of the row is used again, as it already asks for a single character.
  if (std::strcmp(a, "-boolean_term_separator") == 0 &&
      (std::strlen(argv[next]) != 1 || argv[next][0] == '-'))
    return message = r->message, false;
  *i = next + (r->kind == opt_two_text ? 1 : 0);
  // An opt_two_text option ends on its second value and the others on their first. With
  // "-phrase_recognizer en file" at index 1, next is 2 and *i becomes 3.
  return true;
}

// ---- steps 2 and 3: the run mode and its rules ----

}  // namespace

// The order sets the priority. check_command_line_vix takes the first name here that was given,
// wherever it stood on the command line. "-create_mmap" has to come before "-sort", because
// "-sort" is also an option of that mode: in the other order "-create_mmap -sort" would be checked
// as a sort and "-create_mmap" refused. The null at the end stops the search.
const char* const vix_run_modes[] = {"-create_parse_repository",
                                     "-build",
                                     "-query",
                                     "-check",
                                     "-union",
                                     "-delete_doc",
                                     "-create_router",
                                     "-create_mmap",
                                     "-create_alph_mmap",
                                     "-list_urls",
                                     "-update_bool",
                                     "-global_update",
                                     "-build_patch",
                                     "-apply_patch",
                                     "-sort",
                                     "-check_sorted",
                                     "-check_inclusive",
                                     "-builder_server",
                                     "-build_wildcard_expander",
                                     "-match_wildcard_expander",
                                     "-union_wildcard_expander",
                                     "-xu",
                                     "-list_words_in_alph",
                                     "-callback_coll",
                                     "-unindex",
                                     nullptr};

namespace {

// A run mode whose options can be checked with one pair of lists. Modes whose lists depend on
// another option have a function of their own.
struct simple_mode {
  // The key that check_mode compares with the chosen run mode.
  const char* mode;
  // Includes the mode's own name. The mode is among the given options too, so leaving it out of
  // both lists would make it be reported as not valid for itself.
  name_vec required;
  // Options that may be present or not. Names already in required need not be repeated, since both
  // lists are searched.
  name_vec allowed;
};

// These lists are built during static initialization and then only read. A new mode needs a row
// here or a function in check_mode, besides its place in vix_run_modes, or it gets no rule check.
const simple_mode kSimpleModes[] = {
    {"-create_parse_repository", name_vec{"-create_parse_repository"}, name_vec{}},
    {"-union", name_vec{"-union", "-prefix", "-prefix2", "-new_prefix"},
     name_vec{"-alph_merge", "-mmap", "-mmap2", "-salph", "-salph2", "-append_alph"}},
    {"-delete_doc", name_vec{"-delete_doc", "-list"},
     name_vec{"-builder_prefix", "-prefix", "-new_prefix"}},
    {"-create_router", name_vec{"-create_router", "-prefix", "-router"}, name_vec{}},
    {"-create_alph_mmap", name_vec{"-create_alph_mmap", "-prefix"}, name_vec{}},
    {"-list_urls", name_vec{"-list_urls"}, name_vec{"-prefix", "-main_builder_prefix"}},
    {"-update_bool", name_vec{"-update_bool", "-prefix", "-new_prefix", "-bool"}, name_vec{}},
    {"-global_update", name_vec{"-global_update", "-multi_prefix"}, name_vec{}},
    {"-build_patch", name_vec{"-build_patch", "-prefix"}, name_vec{"-list", "-bool"}},
    {"-apply_patch", name_vec{"-apply_patch", "-prefix", "-new_prefix"}, name_vec{}},
    {"-sort", name_vec{"-sort", "-prefix", "-new_prefix"}, name_vec{}},
    {"-check_sorted", name_vec{"-check_sorted", "-prefix"}, name_vec{"-load_ccd"}},
    {"-check_inclusive", name_vec{"-check_inclusive", "-prefix", "-prefix2"}, name_vec{}},
    {"-builder_server", name_vec{"-builder_server", "-tkzo", "-fields", "-sent_tkzo", "-ext"},
     name_vec{"-ctx", "-ccd", "-max_info", "-timeout", "-thread", "-vbs_port", "-log_level",
              "-log_prefix", "-max_vdocs_in_builder", "-cleanup_index_dirs", "-x_coord_field",
              "-y_coord_field", "-z_coord_field", "-log_file", "-pdf_converter"}},
    {"-list_words_in_alph", name_vec{"-list_words_in_alph", "-alph"}, name_vec{}},
    {"-callback_coll",
     name_vec{"-callback_coll", "-prefix", "-list", "-ext", "-tkzo", "-fields", "-sent_tkzo"},
     name_vec{"-ctx", "-ccd", "-max_info", "-chunk_size"}},
    {"-unindex", name_vec{"-unindex", "-prefix"}, name_vec{"-chunk_size"}},
};

// The two messages of a rule check.
struct rule_texts {
  // Each text still holds one "%s", which check_run_mode_vix replaces with the name of the
  // offending option.
  std::string missing, invalid;
};

// Builds the texts for a rule that depends on the mode alone. The mode is written in now and "%s"
// stays for later. Mode names come from the tables and contain no "%", which would otherwise be
// read as part of the format.
rule_texts simple_texts(const char* mode) {
  // The missing message of -callback_coll names its mode with a third "l".
  const std::string named = std::strcmp(mode, "-callback_coll") == 0 ? "-callback_colll" : mode;
  // Only the first text uses the altered name, and the second keeps mode as given.
  return {
      "Error:  You must specify the option \"%s\" for the run mode \"" + named + "\".\n",
      std::string("Error:  The option \"%s\" is not valid for the run mode \"") + mode + "\".\n"};
}

// Texts for a rule that applies because option was given. For "-list" and "-check" the first
// reads: If you specify the option "-list" for the run mode "-check", you must also specify the
// option "%s".
rule_texts if_texts(const char* option, const char* mode) {
  // Both texts share this beginning and differ only in what must or must not be added.
  const std::string head = std::string("Error:  If you specify the option \"") + option +
                           "\" for the run mode \"" + mode + "\", you must ";
  return {head + "also specify the option \"%s\".\n", head + "not specify the option \"%s\".\n"};
}

// Texts for the opposite case, where option is absent. For "-sort" and "-create_mmap", a stray
// "-new_prefix" is answered by saying that it is only possible if "-sort" is also specified. The
// second text names the offending option first, so "%s" stands near its start.
rule_texts unless_texts(const char* option, const char* mode) {
  return {std::string("Error:  Unless you specify the option \"") + option +
              "\" for the run mode \"" + mode + "\", you must specify the option \"%s\".\n",
          std::string("Error:  You can only specify the option \"%s\" for the run mode \"") + mode +
              "\" if you also specify \"" + option + "\".\n"};
}

// Holds the given names and the caller's message together, so that the mode functions can state
// their rules briefly. A function stops at its first failed rule, so the message is that of the
// first problem found.
class mode_checker {
 public:
  // Copies nothing. The list and the string must both live longer than the checker.
  mode_checker(const d_strings* given, std::string& message) : given_(given), message_(message) {}
  bool has(const char* name) const { return find_option_vix(given_, name) != VIX_OPTION_ABSENT; }
  // The lists are taken by value because a null has to be added to each, as check_run_mode_vix
  // expects. The caller's vectors, among them the constant tables, stay unchanged.
  bool rule(name_vec required, name_vec allowed, const rule_texts& t) {
    required.push_back(nullptr);
    allowed.push_back(nullptr);
    // The check returns 1 or 0 and writes the message itself on failure. The pointers from data()
    // and c_str() are needed only during this call.
    return check_run_mode_vix(given_, required.data(), allowed.data(), t.missing.c_str(),
                              t.invalid.c_str(), message_) == 1;
  }
  // Replaces the message and returns false, so that a mode function can end with it in one
  // statement. It is for conditions that two lists cannot express.
  bool fail(const char* text) {
    message_ = text;
    return false;
  }

 private:
  // Borrowed. check_command_line_vix owns the list and frees it after the checks.
  const d_strings* given_;
  // A reference to the caller's own string, so text written here needs no copying back.
  std::string& message_;
};

// Works in two steps. The first rule allows all that the mode could take in any form, and the
// second is chosen by "-sort". This order gives an option foreign to the mode the plain message
// and keeps the conditional wording for options that fit only the other form.
bool check_create_mmap(mode_checker& c) {
  if (!c.rule(name_vec{"-create_mmap", "-prefix"}, name_vec{"-sort", "-new_prefix"},
              simple_texts("-create_mmap")))
    return false;
  // With "-sort" the new prefix turns from allowed into required.
  if (c.has("-sort"))
    return c.rule(name_vec{"-create_mmap", "-prefix", "-sort", "-new_prefix"}, name_vec{},
                  if_texts("-sort", "-create_mmap"));
  // Without "-sort" nothing beyond the prefix is left. "-create_mmap -prefix p -new_prefix q"
  // passes the first rule and fails here on "-new_prefix".
  return c.rule(name_vec{"-create_mmap", "-prefix"}, name_vec{},
                unless_texts("-sort", "-create_mmap"));
}

// The same two steps, with "-list" choosing the second rule.
bool check_check(mode_checker& c) {
  if (!c.rule(name_vec{"-check"},
              name_vec{"-prefix", "-builder_prefix", "-list", "-ext", "-tkzo", "-fields",
                       "-sent_tkzo", "-load_ccd", "-salph", "-pdf_converter"},
              simple_texts("-check")))
    return false;
  // With a document list, the tokenizer, field and extension options become required, and
  // "-builder_prefix" and "-salph" are no longer accepted.
  if (c.has("-list"))
    return c.rule(name_vec{"-check", "-prefix", "-list", "-ext", "-tkzo", "-fields", "-sent_tkzo"},
                  name_vec{"-load_ccd", "-pdf_converter"}, if_texts("-list", "-check"));
  // Without a list, "-ext", "-tkzo", "-fields", "-sent_tkzo" and "-pdf_converter" are refused,
  // though the first rule let them through.
  return c.rule(name_vec{"-check"}, name_vec{"-prefix", "-builder_prefix", "-load_ccd", "-salph"},
                unless_texts("-list", "-check"));
}

// After the general rule, the source of the documents selects a narrower one. The tests run in the
// order "-flatsite", "-list", "-port", "-builder", and the first one present decides. Two sources
// together mostly fail because the chosen lists leave the other out, but "-list" does allow
// "-builder" beside it.
bool check_build(mode_checker& c) {
  // "-ext" is only allowed here because it depends on the source: the first three branches require
  // it and the "-builder" branch refuses it.
  if (!c.rule(name_vec{"-build", "-prefix", "-tkzo", "-fields", "-sent_tkzo"},
              name_vec{"-list",
                       "-flatsite",
                       "-doc_start",
                       "-doc_end",
                       "-url_start",
                       "-url_end",
                       "-type_start",
                       "-type_end",
                       "-default_type",
                       "-date_field",
                       "-to_date_field",
                       "-preserve_flatsite_tags",
                       "-ctx",
                       "-alph",
                       "-ccd",
                       "-max_info",
                       "-boolean_term_separator",
                       "-vqx",
                       "-character_normalizer",
                       "-int_sorter",
                       "-save_nb_doc_terms",
                       "-chunk_size",
                       "-port",
                       "-connect_timeout",
                       "-reconnect_timeout",
                       "-x_coord_field",
                       "-y_coord_field",
                       "-z_coord_field",
                       "-log_prefix",
                       "-log_level",
                       "-parse_repository",
                       "-mmap",
                       "-chunk_only",
                       "-builder",
                       "-ext",
                       "-salph",
                       "-preprocessor_plugin",
                       "-pdf_converter"},
              simple_texts("-build")))
    return false;
  // A flatsite needs its document, url and type markers, a default type and a date field. The end
  // of a date range stays optional. "-list", "-port" and "-builder" are in neither list, so giving
  // one of them as well fails here.
  if (c.has("-flatsite"))
    return c.rule(
        name_vec{"-build", "-prefix", "-flatsite", "-doc_start", "-doc_end", "-url_start",
                 "-url_end", "-type_start", "-type_end", "-default_type", "-date_field", "-ext",
                 "-tkzo", "-fields", "-sent_tkzo"},
        name_vec{"-to_date_field", "-preserve_flatsite_tags", "-ctx", "-alph", "-ccd", "-max_info",
                 "-boolean_term_separator", "-character_normalizer", "-log_prefix", "-log_level",
                 "-int_sorter", "-parse_repository", "-vqx", "-chunk_size", "-pdf_converter"},
        if_texts("-flatsite", "-build"));
  // The one branch that accepts "-chunk_only". "-port" is refused here, with a message that names
  // "-list" as the reason.
  if (c.has("-list"))
    return c.rule(name_vec{"-build", "-prefix", "-list", "-ext", "-tkzo", "-fields", "-sent_tkzo"},
                  name_vec{"-preprocessor_plugin",
                           "-ctx",
                           "-alph",
                           "-ccd",
                           "-max_info",
                           "-boolean_term_separator",
                           "-vqx",
                           "-character_normalizer",
                           "-int_sorter",
                           "-save_nb_doc_terms",
                           "-chunk_size",
                           "-x_coord_field",
                           "-y_coord_field",
                           "-z_coord_field",
                           "-log_prefix",
                           "-log_level",
                           "-parse_repository",
                           "-mmap",
                           "-chunk_only",
                           "-builder",
                           "-salph",
                           "-pdf_converter"},
                  if_texts("-list", "-build"));
  // The connect and reconnect timeouts are accepted only in this branch, since they have a meaning
  // only when clients connect to a port.
  if (c.has("-port"))
    return c.rule(
        name_vec{"-build", "-prefix", "-tkzo", "-fields", "-sent_tkzo", "-port", "-ext"},
        name_vec{"-preprocessor_plugin", "-ctx", "-alph", "-ccd", "-max_info",
                 "-boolean_term_separator", "-vqx", "-character_normalizer", "-int_sorter",
                 "-save_nb_doc_terms", "-chunk_size", "-connect_timeout", "-reconnect_timeout",
                 "-log_prefix", "-log_level", "-parse_repository", "-pdf_converter"},
        if_texts("-port", "-build"));
  // Reached only when none of the three options above was given, so this is the rule for building
  // from an earlier builder alone.
  if (c.has("-builder"))
    return c.rule(name_vec{"-build", "-prefix", "-tkzo", "-fields", "-sent_tkzo", "-builder"},
                  name_vec{"-preprocessor_plugin",
                           "-ctx",
                           "-alph",
                           "-ccd",
                           "-max_info",
                           "-boolean_term_separator",
                           "-vqx",
                           "-character_normalizer",
                           "-int_sorter",
                           "-save_nb_doc_terms",
                           "-chunk_size",
                           "-x_coord_field",
                           "-y_coord_field",
                           "-z_coord_field",
                           "-log_prefix",
                           "-log_level",
                           "-parse_repository",
                           "-mmap",
                           "-salph",
                           "-pdf_converter"},
                  if_texts("-builder", "-build"));
  // No selecting option was given. The general rule cannot find this, because each source on its
  // own is optional there.
  return c.fail(
      "Error:  You must specify the option \"-list\", \"-flatsite\", or \"-port\" for the run "
      "mode \"-build\".\n");
}

// list less the given names.
name_vec without(const name_vec& list, const name_vec& names) {
  // A new list in the original order, and the argument is left as it was. Names are compared as
  // text, because equal string literals need not share one address.
  name_vec out;
  for (const char* n : list)
    if (std::find_if(names.begin(), names.end(),
                     [&](const char* m) { return std::strcmp(m, n) == 0; }) == names.end())
      out.push_back(n);
  // Names to be removed that are not in the list are simply ignored.
  return out;
}

// The options of the four index selections of -query.
const name_vec kQuerySelection = {"-prefix", "-main_aux_prefix", "-multi_prefix", "-vsvr"};
// What a query server (-query with -port) allows, less the index selection.
const name_vec kQueryServerOptions = {"-load_ccd",
                                      "-use_ccd",
                                      "-alph",
                                      "-salph",
                                      "-mmap",
                                      "-router",
                                      "-thread",
                                      "-close_socket",
                                      "-timeout",
                                      "-admin-port",
                                      "-log_level",
                                      "-log_prefix",
                                      "-query_mapping",
                                      "-vis_router",
                                      "-vis_allow_inexact_matches",
                                      "-kqd",
                                      "-speller_config",
                                      "-phrase_recognizer",
                                      "-debug",
                                      "-max_qa_answer",
                                      "-concept_types",
                                      "-vsvr_conf",
                                      "-parse_repository",
                                      "-skt_queue_size",
                                      "-main_builder_prefix"};
// What in-process querying (-query without -port) adds to the index selection.
const name_vec kQueryLocalOptions = {"-load_ccd",
                                     "-use_ccd",
                                     "-alph",
                                     "-salph",
                                     "-mmap",
                                     "-router",
                                     "-query_mapping",
                                     "-vis_router",
                                     "-vis_allow_inexact_matches",
                                     "-kqd",
                                     "-speller_config",
                                     "-phrase_recognizer",
                                     "-debug",
                                     "-max_qa_answer",
                                     "-concept_types",
                                     "-parse_repository",
                                     "-builder_prefix",
                                     "-tkzo",
                                     "-fields",
                                     "-main_builder_prefix"};

// The left list is a copy, so the constants used as operands do not change. Names occurring twice
// do no harm, as the results are only searched. The operator must be declared before its uses:
// name_vec is a std::vector, so argument-dependent lookup would search namespace std and not this
// one.
name_vec operator+(name_vec a, const name_vec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Narrows the options in stages: what any query may have, what the index selection permits, what
// serving on a port permits, and last what logging permits. An option has to pass each stage that
// applies, so one allowed by an earlier list can still be refused by a later one.
bool check_query(mode_checker& c) {
  // The selections belong in the list, or the very option that names the index would be refused by
  // the rules that use it.
  const name_vec server = kQuerySelection + kQueryServerOptions;
  // "-port", "-builder_prefix", "-tkzo" and "-fields" are added because the server list lacks
  // them, while this first rule has to cover queries both with and without a port.
  if (!c.rule(name_vec{"-query"}, server + name_vec{"-port", "-builder_prefix", "-tkzo", "-fields"},
              {"Error:  You must specify the option \"%s\" for the run mode \"-query\".\n",
               "Error:  You must not specify the option \"%s\" for the run mode \"-query\".\n"}))
    return false;
  // The index selection, by the first selecting option given.
  for (const char* select : kQuerySelection) {
    // When none of the four is given, the loop ends without a check and the later stages decide.
    // When several are given, the first in the list decides, and the others fail because its
    // allowed list does not contain them.
    if (!c.has(select)) continue;
    // Names the selecting option in both texts, so the user learns which choice ruled the other
    // option out.
    const rule_texts t = if_texts(select, "-query");
    // Contains no other selecting option. "-vsvr_conf" is taken out here and put back only for
    // "-vsvr", and "-port" is added because the server list does not hold it.
    const name_vec common =
        without(kQueryServerOptions, {"-vsvr_conf", "-main_builder_prefix"}) + name_vec{"-port"};
    // Set in each of the three branches below. "-vsvr" loses the options about loading an index,
    // "-prefix" takes the common list whole, and the remaining two lose "-max_qa_answer" and
    // "-concept_types".
    bool ok;
    if (std::strcmp(select, "-vsvr") == 0)
      ok = c.rule(name_vec{"-query", "-vsvr"},
                  without(common, {"-load_ccd", "-use_ccd", "-alph", "-salph", "-mmap",
                                   "-max_qa_answer", "-concept_types"}) +
                      name_vec{"-vsvr_conf"},
                  t);
    else if (std::strcmp(select, "-prefix") == 0)
      ok = c.rule(name_vec{"-query", "-prefix"}, common, t);
    else
      ok = c.rule(name_vec{"-query", select}, without(common, {"-max_qa_answer", "-concept_types"}),
                  t);
    // The rule has already written the message.
    if (!ok) return false;
    // One selection rule is enough, since it has refused any further selecting option.
    break;
  }
  // Each of the two may be allowed alone, so no list can forbid the pair and it needs a test of
  // its own.
  if (c.has("-alph") && c.has("-salph"))
    return c.fail("Error:  You must not specify the options \"-alph\" and \"-salph\" together.\n");
  // The return ends the check for queries without a port, so the logging stage below is for
  // servers only. "-query -prefix p -thread 4" passes the earlier stages and fails here, with the
  // text that "-thread" needs "-port".
  if (!c.has("-port"))
    return c.rule(name_vec{"-query"}, kQuerySelection + kQueryLocalOptions,
                  unless_texts("-port", "-query"));
  // "-builder_prefix", "-tkzo" and "-fields" passed the first rule but are not in the server list,
  // so they are refused once a port is given.
  if (!c.rule(name_vec{"-query", "-port"}, server, if_texts("-port", "-query"))) return false;
  // This is one half of the pair. The other half, a prefix without a level, is caught by the next
  // rule because both names are taken out of its list.
  if (c.has("-log_level") && !c.has("-log_prefix"))
    return c.fail(
        "Error:  You must specify the options \"-log_level\" and \"-log_prefix\" together.\n");
  // The "unless" texts fit here: a "-log_prefix" on its own is reported as possible only together
  // with "-log_level".
  if (!c.has("-log_level"))
    return c.rule(name_vec{"-query", "-port"}, without(server, {"-log_level", "-log_prefix"}),
                  unless_texts("-log_level", "-query"));
  // Both logging options have moved to the required list. Three more options that a server
  // otherwise allows are withdrawn when logging is on.
  return c.rule(name_vec{"-query", "-port", "-log_level", "-log_prefix"},
                without(server, {"-log_level", "-log_prefix", "-max_qa_answer", "-vsvr_conf",
                                 "-main_builder_prefix"}),
                if_texts("-log_level", "-query"));
}

// Sends the chosen mode to its rules. The four modes with conditional rules are tested first, and
// none of them has a row in kSimpleModes.
bool check_mode(const char* mode, mode_checker& c) {
  if (std::strcmp(mode, "-build") == 0) return check_build(c);
  if (std::strcmp(mode, "-query") == 0) return check_query(c);
  if (std::strcmp(mode, "-check") == 0) return check_check(c);
  if (std::strcmp(mode, "-create_mmap") == 0) return check_create_mmap(c);
  for (const simple_mode& m : kSimpleModes) {
    // Mode names in the table are unique, so the first match ends the search by returning.
    if (std::strcmp(mode, m.mode) != 0) continue;
    if (!c.rule(m.required, m.allowed, simple_texts(mode))) return false;
    // Both options are merely allowed in the row, because lists can say "required" or "allowed"
    // but not "at least one of these". The rule has passed by now, so this is the only condition
    // left.
    if (std::strcmp(mode, "-build_patch") == 0 && !c.has("-list") && !c.has("-bool"))
      return c.fail(
          "Error:  You must specify the option \"-list\" or \"-bool\" for the run mode "
          "\"-build_patch\".\n");
    return true;
  }
  return true;  // the expander modes and -xu take no rule check
}

// One value for the whole process, not for each option table. It starts at 0 and changes only when
// "-preserve_flatsite_tags" is read or the setter is called.
std::atomic<int> g_keep_markers{0};
// A semicolon applies until "-boolean_term_separator" or the setter replaces it.
std::atomic<char> g_separator{';'};

}  // namespace

// Searches in the order of the command line and returns the first index when a name was given
// twice. The callers here compare the result only with VIX_OPTION_ABSENT.
uint32_t find_option_vix(const d_strings* given, const char* name) {
  // Read once before the loop, since the list does not change during the search.
  const uint32_t n = count_d_strings(given);
  for (uint32_t i = 0; i < n; ++i)
    if (std::strcmp(get_d_strings(nullptr, given, i), name) == 0) return i;
  return VIX_OPTION_ABSENT;
}

// Checks the required names first and the given ones second, so an absent option is reported ahead
// of an invalid one. Both lists end with a null, and each format holds one "%s". The first problem
// ends the check with 0, and message is left untouched when the result is 1.
int check_run_mode_vix(const d_strings* given, const char* const* required,
                       const char* const* allowed, const char* missing_format,
                       const char* invalid_format, std::string& message) {
  // Goes in the order of the required list, so with two options absent the one listed first is
  // named.
  for (const char* const* r = required; *r != nullptr; ++r)
    if (find_option_vix(given, *r) == VIX_OPTION_ABSENT)
      return message = format1(missing_format, *r), 0;
  const uint32_t n = count_d_strings(given);
  // Goes in the order of the command line. A name given twice is tested twice and passes both
  // times if it is listed.
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = get_d_strings(nullptr, given, i);
    bool listed = false;
    // The required names count as valid too, which is why callers need not repeat them in allowed.
    // The listed flag stops the inner loop at a match and keeps the second list from being
    // searched.
    for (const char* const* l : {required, allowed})
      for (const char* const* r = l; !listed && *r != nullptr; ++r)
        listed = std::strcmp(*r, name) == 0;
    if (!listed) return message = format1(invalid_format, name), 0;
  }
  return 1;
}

// Runs in three steps: check each option with its values while collecting the names, pick the run
// mode, and check the names against its rules. It returns 1 or 0 and stores no values.
// read_command_line_vix goes over the same arguments separately for that.
int check_command_line_vix(int argc, const char* const* argv, std::string& message) {
  // A text left from an earlier call would otherwise survive a successful check.
  message.clear();
  // The deleter frees the list on each of the many returns below.
  std::unique_ptr<d_strings, void (*)(d_strings*)> given(
      new_d_strings(32), [](d_strings* l) { free_d_strings(l, 0); });
  if (!given) return message = "Error:  Out of memory.\n", 0;
  // Starts at 1 to skip the program name. scan_option moves i to the option's last value, so the
  // loop's own step lands on the next option.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // The flag carries the result out of the table search, so that the return can stand after it.
    bool refused = false;
    for (const refused_name& r : kRefused)
      if (std::strcmp(a, r.name) == 0) {
        message = r.message;
        refused = true;
      }
    if (refused) return 0;
    // The order matters: flags have no row in kOptionRules, so scan_option would report them as
    // unrecognized. Because of the short circuit it sees only names that are not flags.
    if (!is_flag(a) && !scan_option(argc, argv, &i, message)) return 0;
    // The variable a was taken before i moved, so the option's name is stored and not its last
    // value. Values do not enter the list, and the mode rules see names only.
    if (!add_d_strings(given.get(), a)) return message = "Error:  Out of memory.\n", 0;
  }
  // Made after the loop, when the list is complete, because the rules depend on which options are
  // present as well as absent.
  mode_checker c(given.get(), message);
  // Help needs no run mode and skips the mode rules. The other arguments have still had their own
  // checks, so a bad value beside "-h" fails before this point.
  if (c.has("-h")) return 1;
  // The first match is final. Any other mode name that was given is then judged as an ordinary
  // option of the chosen mode, and is refused unless its lists contain it.
  for (const char* const* mode = vix_run_modes; *mode != nullptr; ++mode)
    if (c.has(*mode)) return check_mode(*mode, c) ? 1 : 0;
  // With no arguments at all the loop above does nothing and the check ends here.
  message = kNoRunMode;
  return 0;
}

// ---- the option store ----

namespace {

// For these options the next argument is stored as it stands under the option's own name, dash
// included. The store does not look at the value, so even one beginning with "-" is taken.
constexpr const char* kStoreOneValue[] = {"-prefix",
                                          "-skt_queue_size",
                                          "-builder_prefix",
                                          "-builder",
                                          "-log_prefix",
                                          "-log_file",
                                          "-speller_config",
                                          "-flatsite",
                                          "-doc_start",
                                          "-doc_end",
                                          "-url_start",
                                          "-url_end",
                                          "-type_start",
                                          "-type_end",
                                          "-default_type",
                                          "-date_field",
                                          "-to_date_field",
                                          "-x_coord_field",
                                          "-y_coord_field",
                                          "-z_coord_field",
                                          "-concept_types",
                                          "-query_mapping",
                                          "-max_wildcard_expansions",
                                          "-prefix2",
                                          "-new_prefix",
                                          "-bool",
                                          "-list",
                                          "-max_vdocs_in_builder",
                                          "-mmap",
                                          "-mmap2",
                                          "-log_level",
                                          "-max_info",
                                          "-chunk_size",
                                          "-max_qa_answer",
                                          "-port",
                                          "-vbs_port",
                                          "-connect_timeout",
                                          "-reconnect_timeout",
                                          "-thread",
                                          "-close_socket",
                                          "-timeout",
                                          "-ctx",
                                          "-ccd",
                                          "-load_ccd",
                                          "-use_ccd",
                                          "-tkzo",
                                          "-alph",
                                          "-salph",
                                          "-salph2",
                                          "-sent_tkzo",
                                          "-fields",
                                          "-protocol",
                                          "-router",
                                          "-vis_router",
                                          "-kqd",
                                          "-int_sorter",
                                          "-build_concept_types",
                                          "-admin-port",
                                          "-in",
                                          "-out",
                                          "-match_wildcard_expander",
                                          "-character_normalizer",
                                          "-vsvr_conf",
                                          "-parse_repository"};

// Options stored without a value of their own. They get "-" as a marker, so that a lookup can tell
// a given flag from an absent one.
constexpr const char* kStoreFlags[] = {"-callback_coll",
                                       "-check",
                                       "-debug",
                                       "-save_nb_doc_terms",
                                       "-check_sorted",
                                       "-check_inclusive",
                                       "-create_router",
                                       "-create_mmap",
                                       "-create_alph_mmap",
                                       "-list_urls",
                                       "-build",
                                       "-list_words_in_alph",
                                       "-builder_server",
                                       "-alph_merge",
                                       "-append_alph",
                                       "-sort",
                                       "-h",
                                       "-create_parse_repository",
                                       "-query",
                                       "-vqx",
                                       "-chunk_only",
                                       "-xu",
                                       "-build_patch",
                                       "-apply_patch",
                                       "-global_update",
                                       "-union",
                                       "-delete_doc",
                                       "-update_bool",
                                       "-build_wildcard_expander",
                                       "-cleanup_index_dirs",
                                       "-unindex"};

// This overload serves the short lists written in place in braces.
bool in(const char* a, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(a, n) == 0) return true;
  return false;
}

// This overload serves the constant tables. The array's length is taken from its type, so the
// tables need no terminating null and can grow without a change here.
template <size_t N>
bool in(const char* a, const char* const (&names)[N]) {
  for (const char* n : names)
    if (std::strcmp(a, n) == 0) return true;
  return false;
}

// The stored count under key (0 when absent), as the decimal text reads.
int stored_count(const string_pair_table* t, const char* key) {
  // The keys that are counted this way are written by read_command_line_vix itself, so the text is
  // a plain decimal number.
  const char* v = string_pair_lookup(key, t);
  // A null result means that nothing has been counted yet. Returning 0 then makes the first entry
  // of a numbered series use index 0.
  return v == nullptr ? 0 : std::atoi(v);
}

}  // namespace

// Stores the options in the table, apart from three that go to process-wide settings. It returns 0
// when an option has too few arguments after it and gives no message. What was stored up to that
// point stays in the table. Forms and ranges are not examined again: that is the work of
// check_command_line_vix.
int read_command_line_vix(string_pair_table* t, int argc, const char* const* argv) {
  // A command line without arguments counts as read, with nothing stored.
  if (argc < 2) return 1;
  // Room for the numbered keys. The longest is the extension key: 25 fixed characters and two
  // numbers of at most 11 characters each, 47 in all before the terminating zero.
  char key[96];
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // With argc 4 and i 1 this is 2. The branches compare it with what they need before they read
    // ahead.
    const int left = argc - 1 - i;  // arguments after a
    if (in(a, kStoreOneValue)) {
      if (left < 1) return 0;
      // The key a was taken before i moves on to the value.
      string_pair_set(t, a, argv[++i]);
    } else if (in(a, kStoreFlags)) {
      string_pair_set(t, a, "-");
    } else if (in(a, {"-main_aux_prefix", "-main_builder_prefix"})) {
      // Both values must exist, or nothing is stored for the option.
      if (left < 2) return 0;
      // The text begins with a blank: "-main_aux_prefix m x" is stored as " m x". Code that splits
      // it has to allow for that.
      const std::string v = std::string(" ") + argv[i + 1] + " " + argv[i + 2];
      string_pair_set(t, a, v.c_str());
      i += 2;
    } else if (std::strcmp(a, "-phrase_recognizer") == 0) {
      // This option may be given several times. Each use gets a number and two keys of its own
      // instead of one entry under the option's name.
      if (left < 2) return 0;
      // The current count is the index of the new entry. The first use writes the keys ending in 0
      // and sets the count to 1, and the second writes those ending in 1.
      const int k = stored_count(t, "number_of_phrase_recognizers");
      std::snprintf(key, sizeof key, "phrase_recognizer_language_%u", static_cast<unsigned>(k));
      string_pair_set(t, key, argv[i + 1]);
      std::snprintf(key, sizeof key, "phrase_recognizer_filename_%u", static_cast<unsigned>(k));
      string_pair_set(t, key, argv[i + 2]);
      // Written after both keys, so that the count covers only complete entries.
      string_pair_set(t, "number_of_phrase_recognizers", std::to_string(k + 1).c_str());
      i += 2;
    } else if (std::strcmp(a, "-union_wildcard_expander") == 0) {
      // The two names go under keys of their own, and the option's name gets the same marker as a
      // flag, so the run mode can be found like the others.
      if (left < 2) return 0;
      string_pair_set(t, "-expo1", argv[i + 1]);
      string_pair_set(t, "-expo2", argv[i + 2]);
      string_pair_set(t, a, "-");
      i += 2;
    } else if (in(a, {"-multi_prefix", "-vsvr"})) {
      // At least the count has to be there. The number of values is compared further down.
      if (left < 1) return 0;
      // A negative count is treated as 0, so that need does not become negative and move i
      // backwards.
      const long long n = std::max(0LL, leading_value(argv[i + 1]));
      // This comes before the doubling: once n is no more than the number of arguments left, 2 * n
      // cannot overflow.
      if (n > left) return 0;
      // "-vsvr" counts pairs of host and port, "-multi_prefix" counts single prefixes.
      const long long need = std::strcmp(a, "-vsvr") == 0 ? 2 * n : n;
      // One of the arguments left is the count itself, so only left - 1 remain for the values.
      // With "-vsvr 2 h1 80 h2 81" at index 1, left is 5, need is 4, and it fits exactly.
      if (need > left - 1) return 0;
      // The text starts with the count as typed, followed by the values with single blanks between
      // them, here "2 h1 80 h2 81". A reader can take the count first and then knows how many to
      // expect.
      std::string v = argv[i + 1];
      for (long long k = 0; k < need; ++k) (v += ' ') += argv[i + 2 + k];
      string_pair_set(t, a, v.c_str());
      // Steps over the count and the values. In the example i goes from 1 to 6, the last port.
      i += 1 + static_cast<int>(need);
    } else if (std::strcmp(a, "-ext") == 0) {
      if (left < 1) return 0;
      // Each value is followed by a blank, the last one too: "-ext txt txt htm html" is stored as
      // "txt txt htm html ". The loop stops at the next argument that begins with "-" and does not
      // check that the values form pairs.
      std::string v;
      while (i + 1 < argc && argv[i + 1][0] != '-') (v += argv[++i]) += ' ';
      string_pair_set(t, a, v.c_str());
    } else if (std::strcmp(a, "-preprocessor_plugin") == 0) {
      // A repeatable option like "-phrase_recognizer". For "-preprocessor_plugin doc rtf ; cmd" as
      // the first use, the keys ending in "0_ext_0" and "0_ext_1" hold "doc" and "rtf", the number
      // of extensions is 2, and the command key holds "cmd".
      if (left < 1) return 0;
      // All keys of this use share the number k, which stays fixed until the count is raised at
      // the end.
      const int k = stored_count(t, "number_of_preprocessor_plugins");
      // Counts the extensions of this plugin and also serves as the second number in their keys.
      int m = 0;
      // Stops with i on the last extension, so the semicolon, if there is one, is at i + 1.
      while (i + 1 < argc && std::strcmp(argv[i + 1], ";") != 0) {
        std::snprintf(key, sizeof key, "preprocessor_plugin_%d_ext_%d", k, m++);
        string_pair_set(t, key, argv[++i]);
      }
      // Stored for each plugin separately, since the lists differ in length and a reader needs to
      // know where to stop.
      std::snprintf(key, sizeof key, "preprocessor_plugin_%d_number_of_exts", k);
      string_pair_set(t, key, std::to_string(m).c_str());
      // On this return the extension keys are already stored, but the count of plugins is not yet
      // raised, so the incomplete entry is not counted.
      if (i + 1 >= argc || i + 2 >= argc) return 0;  // no ";" or no command after it
      // Passes over the semicolon and lands on the command, which is then the last argument used.
      i += 2;
      std::snprintf(key, sizeof key, "preprocessor_plugin_%d_command_line", k);
      string_pair_set(t, key, argv[i]);
      string_pair_set(t, "number_of_preprocessor_plugins", std::to_string(k + 1).c_str());
    } else if (std::strcmp(a, "-preserve_flatsite_tags") == 0) {
      if (left < 1) return 0;
      // Not put in the table. The value goes to the process-wide setting, and text without a
      // number sets it to 0.
      set_flatsite_keep_markers_vix(std::atoi(argv[++i]));
    } else if (std::strcmp(a, "-boolean_term_separator") == 0) {
      if (left < 1) return 0;
      // Takes the first byte only. That the value is exactly one byte long is enforced by
      // check_command_line_vix, not here.
      set_boolean_term_separator_vix(argv[++i][0]);
    } else if (std::strcmp(a, "-vis_allow_inexact_matches") == 0) {
      // Giving the option can only turn the switch on. Without it the switch is left as it was,
      // not set to 0.
      set_allow_inexact_matches_vix(1);
    }
    // Anything else is passed over, one argument at a time.
  }
  // Also the result when some arguments were passed over, so 1 does not mean that each argument
  // was recognized.
  return 1;
}

// The value is read atomically, so threads may call this while another one sets it.
int get_flatsite_keep_markers_vix() { return g_keep_markers.load(); }
char get_boolean_term_separator_vix() { return g_separator.load(); }
// The question-answering layer's own switch, which its answer step reads.
int get_allow_inexact_matches_vix() { return get_inexact_matches_qa(); }
// Keeps the number as given and does not reduce it to 0 or 1.
void set_flatsite_keep_markers_vix(int flag) { g_keep_markers.store(flag); }
// Accepts any character. The ban on "-" applies to the command line only.
void set_boolean_term_separator_vix(char c) { g_separator.store(c); }
// Nothing is stored in this module, so setting the switch directly in the question-answering layer
// shows in the getter here as well.
void set_allow_inexact_matches_vix(int flag) { set_inexact_matches_qa(flag); }
