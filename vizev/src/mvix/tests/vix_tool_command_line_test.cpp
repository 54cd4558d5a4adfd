// The index tool's command line: the check's messages (in process, and from
// the built tool as a process with exit status 1) and the option store.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_shared_info.h"
#include "mvix/search/result_set.h"
#include "mvix/tests/loopback_feed.h"
#include "mvix/tests/program_run.h"
#include "mvix/tests/qserver_client.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tool/vix_command_line.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/wildcard_expander/wildcard_expander.h"
#include "mvltk/parse_repository.h"
#include "mvltk/sentence_token.h"
#include "mvqa/qa_question.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/popen.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Where a query server started from the tool on admin_port writes its
// administration secret (the tool reads the place from the environment).
std::string tool_secret_file(int admin_port) {
  // The port in the name keeps the secrets of several servers apart. The variable is set in this
  // process and inherited by the child, so the call has to come before the server is started; a
  // later call replaces the value without affecting servers already running.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vix_tool_admin_" + std::to_string(admin_port) + ".secret"))
                               .string();
  setenv("VIZEV_ADMIN_SECRET_FILE", path.c_str(), 1);
  return path;
}

// Shuts the tool's query server down through its administration page, with
// the secret it wrote.
std::string tool_shutdown(int admin_port, const std::string& secret_file) {
  // The secret is the first line of the file, which the server has written by the time it reports
  // that it listens. It goes out as a header of a POST without a body, so the empty line ends the
  // request. The file is removed once the page has answered.
  std::ifstream in(secret_file);
  std::string secret;
  std::getline(in, secret);
  const std::string page = qs_test::exchange(
      admin_port, "POST /admin/Shutdown HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(admin_port) +
                      "\r\nX-Admin-Secret: " + secret + "\r\n\r\n");
  std::filesystem::remove(secret_file);
  return page;
}

}  // namespace

namespace {

using args = std::vector<std::string>;

// The pointers refer to the strings of the argument, which must therefore outlive the result and
// stay unchanged. The first entry stands for the program name, and no closing null is added
// because the callers pass the count.
std::vector<const char*> argv_of(const args& a) {
  std::vector<const char*> v{"_vix"};
  for (const std::string& s : a) v.push_back(s.c_str());
  return v;
}

// Also holds the check to its contract for every line it is given: the result is 1 exactly when
// the message is empty.
std::string check(const args& a) {
  const std::vector<const char*> v = argv_of(a);
  std::string message;
  const int ok = check_command_line_vix(static_cast<int>(v.size()), v.data(), message);
  EXPECT_EQ(ok == 1, message.empty());
  return message;
}

// A complete flat file build that passes the check as it stands; rows append one option to it and
// so test that option alone. The empty strings after -url_end and -type_end are given values, not
// missing ones.
const args kFlatsite = {
    "-build", "-prefix",     "p",       "-flatsite",  "f",          "-doc_start",
    "S",      "-doc_end",    "E",       "-url_start", "U=",         "-url_end",
    "",       "-type_start", "T=",      "-type_end",  "",           "-default_type",
    "txt",    "-date_field", "date",    "-ext",       "txt",        "txt",
    "-tkzo",  "t",           "-fields", "c",          "-sent_tkzo", "s"};
// The options a -build line needs beside its source and prefix. Rows add them so that the message
// under test is not hidden by one about a missing tokenizer or field file.
const args kBuildTools = {"-tkzo", "t", "-fields", "c", "-sent_tkzo", "s"};

// Takes the left side by value and appends to that copy, so the shared constants stay as they are.
args operator+(args a, const args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One command line and the exact text the check must give for it, line end included.
struct check_row {
  args given;
  std::string message;  // empty: the line passes
};

const std::vector<check_row>& check_rows() {
  // Built once and shared by the check in process and by the runs of the built tool. A bad value
  // is reported ahead of a missing option: "-query -port 0" complains about the port although no
  // index is named. Messages are compared whole, so a change of wording has to be made here too. A
  // row with an empty message must be a line the check accepts.
  static const std::vector<check_row> rows = {
      {{}, "Error:  You must specify a run mode.  Use the option \"-h\" for help.\n"},
      {{"-h", "-prefix", "p", "-port", "80"}, ""},
      {{"-query", "-port", "0"},
       "Error:  You must specify a value for the option \"-port\", the TCP port number on which "
       "the index building or query server will listen.\n"},
      {{"-query", "-prefix", "p", "-port", "8000", "-thread", "0"}, ""},
      {{"-query", "-prefix", "p", "-mmap", "3"},
       "Error:  You must specify a value for the option \"-mmap\", the level of memory mapping "
       "which will be used when loading the index.  Supported levels are 0 (no memory mapping), 1 "
       "(most data but not the table of occurences), and 2 (include the table of occurences).\n"},
      {{"-build", "-ctx", "5"},
       "Error:  You must specify a value for the option \"-ctx\", 4, 3, 2, 1 or 0, which says "
       "whether the index should be built with context information to provide support for "
       "sentence and paragraph related query operators.\n"},
      {{"-query", "-log_level", "4"},
       "Error:  You must specify a value for the option \"-log_level\", the amount of logging to "
       "use with the query server.  Supported values are 0 (no logging), 1 (queries), 2 (queries "
       "and results), and 3 (queries and number of results).\n"},
      {{"-query", "-close_socket", "2"},
       "Error:  You must specify a value for the option \"-close_socket\" which says whether the "
       "query server should close its connection to the client after each query (1), or reuse it "
       "for subsequent queries (0).\n"},
      {args{"-build", "-prefix", "p", "-list", "l", "-ext", "txt", "txt", "-max_info", "0"} +
           kBuildTools,
       ""},
      // -flatsite with -list: the -flatsite rules, which do not allow -list.
      {kFlatsite + args{"-list", "l"},
       "Error:  If you specify the option \"-flatsite\" for the run mode \"-build\", you must not "
       "specify the option \"-list\".\n"},
      {kFlatsite + args{"-to_date_field", "to", "-boolean_term_separator", ";"}, ""},
      {kFlatsite + args{"-boolean_term_separator", ";;"},
       "Error:  You must specify a value for the option \"-boolean_term_separator\", the single "
       "character which separates the values of a boolean field.\n"},
      {args{"-build", "-prefix", "p", "-flatsite", "f"} + kBuildTools,
       "Error:  If you specify the option \"-flatsite\" for the run mode \"-build\", you must also "
       "specify the option \"-doc_start\".\n"},
      {args{"-build", "-prefix", "p"} + kBuildTools,
       "Error:  You must specify the option \"-list\", \"-flatsite\", or \"-port\" for the run "
       "mode "
       "\"-build\".\n"},
      {{"-query", "-prefix", "p", "-port", "80", "-log_level", "2"},
       "Error:  You must specify the options \"-log_level\" and \"-log_prefix\" together.\n"},
      {{"-query", "-prefix", "p", "-port", "80", "-log_level", "1", "-log_prefix", "l"}, ""},
      {{"-query", "-prefix", "p", "-port", "80", "-log_level", "1", "-log_prefix", "l",
        "-max_qa_answer", "3"},
       "Error:  If you specify the option \"-log_level\" for the run mode \"-query\", you must not "
       "specify the option \"-max_qa_answer\".\n"},
      {{"-query", "-prefix", "p", "-thread", "2"},
       "Error:  You can only specify the option \"-thread\" for the run mode \"-query\" if you "
       "also specify \"-port\".\n"},
      {{"-query", "-vsvr", "1", "h", "80", "-max_qa_answer", "3"},
       "Error:  If you specify the option \"-vsvr\" for the run mode \"-query\", you must not "
       "specify the option \"-max_qa_answer\".\n"},
      {{"-query", "-prefix", "p", "-alph", "a", "-salph", "s"},
       "Error:  You must not specify the options \"-alph\" and \"-salph\" together.\n"},
      {{"-query", "-prefix", "p", "-builder_prefix", "b"},
       "Error:  If you specify the option \"-prefix\" for the run mode \"-query\", you must not "
       "specify the option \"-builder_prefix\".\n"},
      {{"-query", "-fields", "f", "-union"},
       "Error:  You must not specify the option \"-union\" for the run mode \"-query\".\n"},
      // An option given twice passes the scan.
      {{"-check", "-prefix", "p", "-prefix", "q"}, ""},
      {{"-build", "-ext", "txt"},
       "Error:  You must specify a list of filename extension and filetype pairs for the option "
       "\"-ext\".\n"},
      {{"-build", "-ext", ".txt", "txt"},
       "Error:  Extensions specified for the option \"-ext\" should be in the form \"txt\", not "
       "\".txt\".\n"},
      {{"-build", "-ext", "odt", "odt"},
       "Error:  You have specified an unrecognized filetype for the option \"-ext\".  Only "
       "\"txt\", \"sgml\", \"xml\", \"html\", \"pdf\", \"rtf\", and \"doc\" are recognized "
       "at this time.\n"},
      {args{"-build", "-prefix", "p", "-list", "l", "-ext", "pdf", "pdf", "rtf", "rtf", "doc",
            "doc", "docx", "doc"} +
           kBuildTools,
       ""},
      {{"-build", "-default_type", "pdf"},
       "Error:  You have specified an unrecognized value for the option \"-default_type\".  Only "
       "\"txt\", \"sgml\", \"xml\", and \"html\" are recognized at this time.\n"},
      {{"-build", "-pdf_converter"},
       "Error:  You must specify a value for the option \"-pdf_converter\", the program that "
       "converts PDF files to text (\"\" for the built-in reader).\n"},
      {args{"-build", "-prefix", "p", "-list", "l", "-ext", "pdf", "pdf", "-pdf_converter", ""} +
           kBuildTools,
       ""},
      {kFlatsite + args{"-pdf_converter", "/usr/bin/pdftotext"}, ""},
      {{"-build", "-ext", "-prefix", "p"},
       "Error:  You must specify a list of filename extension and filetype pairs for the option "
       "\"-ext\".\n"},
      {{"-build_wildcard_expander", "-prefix", "p"}, ""},
      {{"-match_wildcard_expander", "-xu"}, ""},
      {{"-union_wildcard_expander", "a", "b"}, ""},
      {{"-check", "-notrace"}, "Error:  Unrecognized option \"-notrace\".\n"},
      {{"-protocol", "x"}, "Error:  The option \"-protocol\" is no longer supported.\n"},
      {{"-query", "-admin_port", "9"},
       "Error:  There is no option \"-admin_port\".  You probably meant \"-admin-port\".\n"},
      {{"-union", "-prefix", "a", "-new_prefix", "c"},
       "Error:  You must specify the option \"-prefix2\" for the run mode \"-union\".\n"},
      {{"-union", "-prefix", "a", "-prefix2", "b", "-new_prefix", "c", "-ctx", "1"},
       "Error:  The option \"-ctx\" is not valid for the run mode \"-union\".\n"},
      {{"-callback_coll", "-prefix", "p"},
       "Error:  You must specify the option \"-list\" for the run mode \"-callback_colll\".\n"},
      {{"-build_patch", "-prefix", "p"},
       "Error:  You must specify the option \"-list\" or \"-bool\" for the run mode "
       "\"-build_patch\".\n"},
      {{"-create_mmap", "-prefix", "p", "-new_prefix", "q"},
       "Error:  You can only specify the option \"-new_prefix\" for the run mode \"-create_mmap\" "
       "if you also specify \"-sort\".\n"},
      {{"-create_mmap", "-prefix", "p", "-sort"},
       "Error:  If you specify the option \"-sort\" for the run mode \"-create_mmap\", you must "
       "also specify the option \"-new_prefix\".\n"},
      {{"-check", "-prefix", "p", "-list", "l"},
       "Error:  If you specify the option \"-list\" for the run mode \"-check\", you must also "
       "specify the option \"-ext\".\n"},
      {{"-check", "-prefix", "-x"},
       "Error:  You must specify a value for the option \"-prefix\", the filename prefix of the "
       "index.\n"},
      {{"-query", "-multi_prefix", "2", "a"},
       "Error:  You must specify as many index filename prefixes as you said you would under the "
       "option \"-multi_prefix\".\n"},
      {{"-query", "-multi_prefix", "2", "a", "b", "-port", "80"}, ""},
      {{"-query", "-vsvr", "1", "host", "0"},
       "Error:  You must specify as many hostname and port pairs as you said you would under the "
       "option \"-vsvr\".\n"},
      {{"-build", "-default_type", "pdf"},
       "Error:  You have specified an unrecognized value for the option \"-default_type\".  Only "
       "\"txt\", \"sgml\", \"xml\", and \"html\" are recognized at this time.\n"},
      {{"-build", "-preprocessor_plugin", ";", "cmd"},
       "Error:  When using the option \"-preprocessor_plugin\", you must specify a list of "
       "filename extensions terminated by a semicolon.\n"},
      {{"-build", "-preprocessor_plugin", ".pdf", ";", "cmd"},
       "Error:  Extensions specified for the option \"-preprocessor_plugin\" should be in the form "
       "\"txt\", not \".txt\".\n"},
      {{"-build", "-preprocessor_plugin", "pdf", ";"},
       "Error:  When using the option \"-preprocessor_plugin\", you must specify a command line "
       "for the plugin program.\n"},
      {{"-builder_server", "-tkzo", "t", "-fields", "f", "-sent_tkzo", "s", "-ext", "txt", "txt",
        "-vbs_port", "9000", "-thread", "2", "-cleanup_index_dirs"},
       ""},
      {{"-list_urls", "-prefix", "p"}, ""},
  };
  return rows;
}

// Shows an empty argument as a pair of quotes, so a trace tells "-pdf_converter" with an empty
// value from the same option without one.
std::string row_name(const args& a) {
  std::string s;
  for (const std::string& x : a) s += (s.empty() ? "" : " ") + (x.empty() ? "\"\"" : x);
  return s;
}

}  // namespace

TEST(VixToolCommandLine, CheckGivesTheExactMessages) {
  for (const check_row& r : check_rows()) {
    SCOPED_TRACE(row_name(r.given));
    EXPECT_EQ(check(r.given), r.message);
  }
}

// The lists end with a null pointer, and a required option counts as permitted without being in
// the allowed list. With -union, -prefix and -ctx given, the first call passes, and the second
// fails because -ctx is neither required nor allowed.
TEST(VixToolCommandLine, CheckRunModeListsAndFindOption) {
  d_strings* given = new_d_strings(8);
  for (const char* a : {"-union", "-prefix", "-ctx"}) add_d_strings(given, a);
  // The result is the place in the list, so -prefix gives 1. Names are compared whole: -prefix2 is
  // absent although -prefix begins it.
  EXPECT_EQ(find_option_vix(given, "-prefix"), 1u);
  EXPECT_EQ(find_option_vix(given, "-prefix2"), VIX_OPTION_ABSENT);
  const char* const required[] = {"-union", "-prefix", nullptr};
  const char* const allowed[] = {"-ctx", nullptr};
  const char* const none[] = {nullptr};
  std::string m;
  EXPECT_EQ(check_run_mode_vix(given, required, allowed, "missing %s\n", "invalid %s\n", m), 1);
  EXPECT_EQ(check_run_mode_vix(given, required, none, "missing %s\n", "invalid %s\n", m), 0);
  EXPECT_EQ(m, "invalid -ctx\n");
  const char* const more[] = {"-union", "-new_prefix", "-prefix", nullptr};
  // Here -new_prefix is missing and -ctx is not allowed, and the missing option is the one
  // reported. The message replaces the one of the call before, as the exact comparison below
  // shows.
  EXPECT_EQ(check_run_mode_vix(given, more, none, "missing %s\n", "invalid %s\n", m), 0);
  EXPECT_EQ(m, "missing -new_prefix\n");
  free_d_strings(given, 0);
}

// The built tool prints the message on the standard error stream and ends
// with status 1 for every refused command line.
#ifdef VIX_TOOL_PATH
namespace {

using tool_run = mvix_test::program_run;

// Runs the built tool with the arguments and collects what it prints.
tool_run run_tool(const args& given, const std::string& input = std::string()) {
  // The path of the tool becomes its own first argument, and the given arguments follow unchanged,
  // empty ones included.
  std::vector<std::string> argv{VIX_TOOL_PATH};
  argv.insert(argv.end(), given.begin(), given.end());
  return mvix_test::run_program(argv, &input, true);
}

// Runs the built tool with its standard output on /dev/full (its input and
// errors on /dev/null) and gives its exit status, -1 when it did not exit.
int run_tool_on_full_disk(const args& given) {
  std::vector<std::string> argv{VIX_TOOL_PATH};
  argv.insert(argv.end(), given.begin(), given.end());
  std::vector<char*> v;
  // posix_spawn wants an array of writable pointers that ends with null. The pointers refer to the
  // strings of argv, so nothing may be added to argv after this loop.
  for (std::string& a : argv) v.push_back(a.data());
  v.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Writes to /dev/full fail as on a full disk. With buffered output that failure may show up only
  // when the stream is flushed or closed, so the tool has to look at the result there as well.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, v[0], &actions, nullptr, v.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn gives an error number and not -1, so any value but 0 means that no child exists to
  // wait for.
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A tool ended by a signal gives -1, so a crash is not taken for the expected status 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Saves the default word tokenizer into tkzo and the sentence tokenizer made
// from it into stkzo: the two files -build and -check -list read.
void save_default_tokenizers(const std::string& tkzo, const std::string& stkzo) {
  // A failed ASSERT in this helper returns from the helper alone; callers wrap it in
  // ASSERT_NO_FATAL_FAILURE, or they would go on without the files.
  tokenizer_o* tk = get_specified_tokenizer_o_of_string(nullptr);
  ASSERT_NE(tk, nullptr);
  // A second reference is taken because two releases follow: free_tokenizer on the sentence
  // tokenizer built from tk, and free_tokenizer_o on tk itself.
  incref_tokenizer_o(tk);
  ASSERT_EQ(save_tokenizer_o(tkzo.c_str(), tk), 1);
  tokenizer* st = new_tokenizer_from_tokenizer_o(tk);
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(save_tokenizer(stkzo.c_str(), st), 1);
  free_tokenizer(st, 0);
  free_tokenizer_o(tk, 0);
}

}  // namespace
#endif

// The built tool prints the message on the standard error stream and ends
// with status 1 for every refused command line.
TEST(VixToolCommandLine, ToolEndsWithStatusOne) {
#ifndef VIX_TOOL_PATH
  // GTEST_SKIP returns from the test, so a build without the tool lists it as skipped rather than
  // passed.
  GTEST_SKIP() << "the index tool is not built";
#else
  for (const check_row& r : check_rows()) {
    // Lines that pass the check are left out, because the tool would go on to carry them out, for
    // instance by starting a server on port 80.
    if (r.message.empty()) continue;
    SCOPED_TRACE(row_name(r.given));
    const tool_run t = run_tool(r.given);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, r.message);
    EXPECT_EQ(t.status, 1);
  }
  // A mode whose operation this build does not hold is refused, not faked.
  const tool_run t = run_tool({"-unindex", "-prefix", "a"});
  // Only the quoted mode name is looked for, so the rest of this message may change freely.
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("\"-unindex\""), std::string::npos);
#endif
}

// The operations the tool runs, on an index built here.
TEST(VixToolCommandLine, ToolChecksAndListsAnIndex) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection c;
  // A fixed seed gives the same documents in each run, so a failure can be repeated.
  std::mt19937 rng(5);
  c.docs = search_test::random_docs(rng, 12, 20);
  search_test::build(c, dir, "ix");
  const tool_run list = run_tool({"-list_urls", "-prefix", dir.path("ix")});
  EXPECT_EQ(list.status, 0) << list.err;
  std::string expected;
  // The builder helper names the documents doc0 to doc11 when it is given no identifiers, and the
  // listing follows document order, not the order of the names: doc10 comes after doc9.
  for (int i = 0; i < 12; ++i) expected += "doc" + std::to_string(i) + "\n";
  EXPECT_EQ(list.out, expected);
  const tool_run check = run_tool({"-check", "-prefix", dir.path("ix")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "The index is consistent.\n");
  const tool_run help = run_tool({"-h"});
  EXPECT_EQ(help.status, 0);
  // rfind with start 0 can match only at the beginning, so this tests that the text starts with
  // the usage line.
  EXPECT_EQ(help.out.rfind("Usage: _vix", 0), 0u);
#endif
}

// -create_router writes the index's dictionary, field table and tokenizer
// to the router file: read back, it maps every word and field to the
// index's ids. A run that fails ends with status 1 and leaves no file (an
// older one as it was).
TEST(VixToolCommandLine, ToolWritesARouterFile) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(9);
  c.docs = search_test::random_docs(rng, 6, 10);
  search_test::build(c, dir, "ix");
  // The builder helper checks with ASSERT, which ends just the helper; without this line the test
  // would go on with an index that is not there.
  if (HasFatalFailure()) return;
  const std::string router = dir.path("ix.router");
  const tool_run made = run_tool({"-create_router", "-prefix", dir.path("ix"), "-router", router});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out + made.err, "");
  vix_shared_info* info = load_shared_info(router.c_str());
  ASSERT_NE(info, nullptr);
  const vix* index = c.index.get();
  ASSERT_EQ(info->dict->nb_terms, index->dict->nb_terms);
  // The same count of terms together with the same id for each word shows that the two
  // dictionaries agree fully, not merely on the words of one list.
  for (uint32_t id = 0; id < index->dict->nb_terms; ++id) {
    const char* term = get_term_vix_alph(index->dict, id);
    ASSERT_NE(term, nullptr);
    std::string word = term;
    EXPECT_EQ(lookup_vix_alph(info->dict, word.data(), 0, 0, 0, nullptr), id) << word;
  }
  for (const char* field : {"title", "body", "none"})
    EXPECT_EQ(text_field_id_vix(field, info->fields), text_field_id_vix(field, index->fields))
        << field;
  EXPECT_NE(info->tokenizer, nullptr);
  free_shared_info(info, 0);
  // Keeps the bytes of the good file, against which both failing runs are compared.
  const std::string written = mvix_test::read_all(router);
  // The first case aims at the existing router file with an index that is missing, so the old file
  // has to survive. The second aims into a folder that does not exist, which the tool must not
  // create on its way to failing.
  const struct {
    const char* what;
    std::string prefix, router;
  } failing[] = {
      {"no index", dir.path("none"), router},
      {"no folder for the file", dir.path("ix"), dir.path("no/such/ix.router")},
  };
  for (const auto& f : failing) {
    SCOPED_TRACE(f.what);
    const tool_run r = run_tool({"-create_router", "-prefix", f.prefix, "-router", f.router});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error:  "), std::string::npos) << r.err;
    EXPECT_EQ(mvix_test::read_all(router), written);
    EXPECT_FALSE(std::filesystem::exists(dir.path("no")));
  }
  // No temporary file is left beside it.
  std::vector<std::string> saves;
  // Collects whatever begins with the router's name, so a leftover with an added suffix would show
  // up as a second entry.
  for (const auto& e : std::filesystem::directory_iterator(dir.path("")))
    if (e.path().filename().string().rfind("ix.router", 0) == 0)
      saves.push_back(e.path().filename().string());
  EXPECT_EQ(saves, std::vector<std::string>{"ix.router"});
#endif
}

// Every mode that prints its result fails when the output cannot be
// written (a full disk), rather than ending with status 0.
TEST(VixToolCommandLine, ToolOutputToAFullDiskFails) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(7);
  c.docs = search_test::random_docs(rng, 6, 10);
  search_test::build(c, dir, "ix");
  const std::string ix = dir.path("ix");
  const args rows[] = {
      {"-h"},
      {"-check", "-prefix", ix},
      {"-list_urls", "-prefix", ix},
      {"-list_words_in_alph", "-alph", ix + ".alph"},
  };
  for (const args& a : rows) {
    SCOPED_TRACE(row_name(a));
    // Each mode is first run with a normal output, so that status 1 on the full disk can come from
    // the output alone.
    EXPECT_EQ(run_tool(a).status, 0);
    EXPECT_EQ(run_tool_on_full_disk(a), 1);
  }
#endif
}

#ifdef VIX_TOOL_PATH
using mvix_test::free_port;
#endif

// -build_patch records deletions and boolean changes in P.pch; -apply_patch
// writes the changed index under a new prefix; a change naming a value the
// index does not hold is refused and leaves the patch as it was.
TEST(VixToolCommandLine, ToolBuildsAndAppliesAPatch) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(9);
  c.docs = search_test::random_docs(rng, 12, 5);
  search_test::build(c, dir, "ix");
  // The index held in memory is given up before the tool works on its files; c.docs stays and
  // supplies the expected results.
  c.index.reset();
  uint32_t tagged = 0;
  while (tagged < c.docs.size() && c.docs[tagged].kw.empty()) ++tagged;
  // The loop stops at the first document with a keyword or at the end of the documents. This
  // assertion rules out the second case, so kw[0] on the next line exists.
  ASSERT_LT(tagged, c.docs.size());
  const std::string value = c.docs[tagged].kw[0];
  const std::string ids = dir.write("ids", "doc1\ndoc3\n");
  // A line "tag:value" without a document takes the value away from all documents that have it;
  // the form "document <== tag:value", used further down, gives the value to one document.
  const std::string removal = dir.write("removal", "tag:" + value + "\n");
  const tool_run built =
      run_tool({"-build_patch", "-prefix", dir.path("ix"), "-list", ids, "-bool", removal});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out, "The patch \"" + dir.path("ix.pch") + "\" lists 2 deleted documents.\n");
  const std::string patch = mvix_test::read_all(dir.path("ix.pch"));
  ASSERT_FALSE(patch.empty());

  const std::string added =
      dir.write("added", "doc" + std::to_string(tagged) + " <== tag:value-the-index-never-had\n");
  const tool_run refused = run_tool({"-build_patch", "-prefix", dir.path("ix"), "-bool", added});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("name a value the index does not hold"), std::string::npos)
      << refused.err;
  // The refused run must leave the patch byte for byte as it was, the two deletions of the first
  // run included.
  EXPECT_EQ(mvix_test::read_all(dir.path("ix.pch")), patch);

  const tool_run applied =
      run_tool({"-apply_patch", "-prefix", dir.path("ix"), "-new_prefix", dir.path("applied")});
  ASSERT_EQ(applied.status, 0) << applied.err;
  std::string want;
  // Applying the patch drops doc1 and doc3 and keeps the order of the others, so 10 of the 12 urls
  // remain.
  for (uint32_t d = 0; d < c.docs.size(); ++d)
    if (d != 1 && d != 3) want += "doc" + std::to_string(d) + "\n";
  EXPECT_EQ(run_tool({"-list_urls", "-prefix", dir.path("applied")}).out, want);
  EXPECT_EQ(run_tool({"-check", "-prefix", dir.path("applied")}).status, 0);
  vix* h = load_vix_prefix(dir.path("applied").c_str(), 0);
  ASSERT_NE(h, nullptr);
  for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) {
    std::string text;
    ASSERT_EQ(get_bterms_text_vix_docs(text, h->dict, h->docs, d), 1);
    // The closing semicolon is part of the search, so a longer value that merely begins with this
    // one is not taken for it.
    EXPECT_EQ(text.find("tag:" + value + ";"), std::string::npos) << d;
  }
  free_vix(h, 0);
#endif
}

// -build builds an index from a list file of typed documents, which the
// tool's own modes then read; a failed build ends with status 1 and leaves
// no file; an option whose operation this build lacks is refused.
TEST(VixToolCommandLine, ToolBuildsAnIndexFromAListFile) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  const std::string tkzo = dir.path("words.tkzo"), stkzo = dir.path("sentences.stkzo");
  ASSERT_NO_FATAL_FAILURE(save_default_tokenizers(tkzo, stkzo));
  const std::string fields = dir.write("fields", "std:title:title\nstd:body:body\ninfo:pdate\n");
  const std::string a = dir.write(
      "a.xml", "<d><title>First</title><body>alpha beta</body><pdate>20240102</pdate></d>");
  const std::string b = dir.write("b.txt", "plain alpha words");
  // Passed over and counted: no type for .pdf, d.xml does not parse, e.txt
  // holds no text.
  const std::string c = dir.write("c.pdf", "%PDF");
  const std::string d = dir.write("d.xml", "<d><title>broken</body></d>");
  const std::string e = dir.write("e.txt", "");
  // The three files that will be passed over stand between the two good ones, so the index must
  // number a.xml 0 and b.txt 1 across the gap.
  const std::string list = dir.write("list", a + "\n" + c + "\n" + d + "\n" + e + "\n" + b + "\n");
  // Later cases copy this line and replace arguments by position: 2 is the prefix, 4 the list file
  // and 13 the field configuration. New options therefore belong at the end, or those numbers have
  // to move with them. The folder out does not exist yet; the tool makes it.
  const args build = {"-build",  "-prefix", dir.path("out/ix"),
                      "-list",   list,      "-ext",
                      "xml",     "xml",     "txt",
                      "txt",     "-tkzo",   tkzo,
                      "-fields", fields,    "-sent_tkzo",
                      stkzo,     "-ctx",    "2",
                      "-ccd",    "1"};
  const tool_run made = run_tool(build);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("The index \"" + dir.path("out/ix") +
                          "\" holds 2 documents; 3 were "
                          "passed over."),
            std::string::npos)
      << made.out;
  EXPECT_EQ(run_tool({"-list_urls", "-prefix", dir.path("out/ix")}).out, a + "\n" + b + "\n");
  const tool_run check = run_tool({"-check", "-prefix", dir.path("out/ix")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  vix* h = load_vix_prefix(dir.path("out/ix").c_str(), 0);
  ASSERT_NE(h, nullptr);
  // The date of a.xml comes from its pdate element; b.txt has none and is stored with 0.
  EXPECT_EQ(h->docs->dates, (std::vector<uint32_t>{20240102, 0}));
  // Title and body of a.xml, the body of b.txt.
  EXPECT_EQ(h->docs->nb_vdocs, 3u);
  free_vix(h, 0);

  // The grammar repository of -create_parse_repository is the one this
  // process writes; loaded with -parse_repository it builds the same index,
  // and a file that is no repository refuses the build.
  std::string own;
  {
    // The repository is opened only for this block and closed again before the bytes are read
    // back, so this process keeps none open while the tool runs.
    ASSERT_EQ(init_parse_repository(), 1);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(write_rep_ty_parse_repository(f), 1);
    fini_parse_repository();
    // Changing from writing to reading on one stream needs a reposition between them, and the
    // reading has to start at the first byte.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) own.append(buf, n);
    std::fclose(f);
  }
  const tool_run rep = run_tool({"-create_parse_repository"});
  ASSERT_EQ(rep.status, 0) << rep.err;
  EXPECT_FALSE(rep.out.empty());
  EXPECT_EQ(rep.out, own);
  const std::string rep_file = dir.write("grammars.rep", rep.out);
  const std::string not_rep = dir.write("bad.rep", "no grammars here\n");
  for (const std::string& file : {rep_file, not_rep}) {
    args with_rep = build;
    // The rebuilt index gets its own prefix, so out/ix stays as the reference for the comparison
    // and as the index the query run opens.
    with_rep[2] = dir.path("out/rep");
    with_rep.insert(with_rep.end(), {"-parse_repository", file});
    const tool_run r = run_tool(with_rep);
    const tool_run q =
        run_tool({"-query", "-prefix", dir.path("out/ix"), "-parse_repository", file});
    // The query run gets no requests, so its status shows just whether the index and the
    // repository could be loaded.
    EXPECT_EQ(q.status, file == rep_file ? 0 : 1) << q.err;
    if (file == rep_file) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(mvix_test::read_all(dir.path("out/rep.toc")),
                mvix_test::read_all(dir.path("out/ix.toc")));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("Error:  Cannot load the parse repository \"" + not_rep + "\"."),
                std::string::npos)
          << r.err;
    }
  }

  // The context file check against the same list.
  const args check_list = {"-check",  "-prefix", dir.path("out/ix"),
                           "-list",   list,      "-ext",
                           "xml",     "xml",     "txt",
                           "txt",     "-tkzo",   tkzo,
                           "-fields", fields,    "-sent_tkzo",
                           stkzo};
  // The list is read again with the same tokenizers and fields, and the contexts made from it are
  // compared with those stored. The error text is compared whole: c.pdf and e.txt each give a
  // warning, while d.xml, which does not parse, gives no line of its own.
  const tool_run contexts = run_tool(check_list);
  EXPECT_EQ(contexts.status, 0) << contexts.err;
  EXPECT_EQ(contexts.out, "The context file agrees with the documents.\n");
  EXPECT_EQ(contexts.err, "WARNING: The document " + c +
                              " has no type among -ext; it is passed over.\n"
                              "WARNING: The document " +
                              e + " holds no text; it is passed over.\n0\n");
  // The file keeps its three words and only changes their order, so a check that compared sets of
  // terms would miss it. The message says doc 1 because documents passed over have no number and
  // b.txt follows a.xml.
  dir.write("b.txt", "plain words alpha");
  const tool_run differs = run_tool(check_list);
  EXPECT_EQ(differs.status, 1);
  EXPECT_NE(differs.out.find("in doc 1 does not match\n"), std::string::npos) << differs.out;

  // A list file that does not open: status 1 and no file of the prefix.
  args missing = build;
  missing[2] = dir.path("bad/ix");
  missing[4] = dir.path("no-list");
  const tool_run failed = run_tool(missing);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("Error:  The index \"" + dir.path("bad/ix") + "\" could not be built."),
            std::string::npos)
      << failed.err;
  // The folder for the new prefix may or may not have been made by the failing run, but no file
  // may be left in it.
  EXPECT_TRUE(!std::filesystem::exists(dir.path("bad")) ||
              std::filesystem::is_empty(dir.path("bad")));
  // A field configuration that does not open: the engine's message on a
  // line of its own (it is raised without its line end), then the tool's.
  args no_fields = build;
  no_fields[2] = dir.path("bad/ix");
  no_fields[13] = dir.path("no-fields");
  const tool_run unconfigured = run_tool(no_fields);
  EXPECT_EQ(unconfigured.status, 1);
  EXPECT_EQ(unconfigured.err, "ERROR: Unable to open " + dir.path("no-fields") +
                                  ".\nError:  Cannot make the index builder from these options.\n");
  // A list whose every file is missing writes no index: the one at the
  // prefix stays as it was.
  args all_missing = build;
  // The prefix is left at out/ix on purpose of the check below: the index already there has to
  // list the same two documents after the failed run.
  all_missing[4] =
      dir.write("missing-list", dir.path("gone1.xml") + "\n" + dir.path("gone2.txt") + "\n");
  const tool_run none_read = run_tool(all_missing);
  EXPECT_EQ(none_read.status, 1);
  EXPECT_NE(none_read.err.find("Error:  No document of the source could be read (2 were passed "
                               "over); the index \"" +
                               dir.path("out/ix") + "\" is not written."),
            std::string::npos)
      << none_read.err;
  EXPECT_EQ(run_tool({"-list_urls", "-prefix", dir.path("out/ix")}).out, a + "\n" + b + "\n");
#endif
}

// A new build at a prefix replaces its patch with the rest of the old set:
// a P.pch made for the old documents hides none of the new index's.
TEST(VixToolCommandLine, ToolRebuildLeavesNoOldPatch) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  const std::string tkzo = dir.path("words.tkzo"), stkzo = dir.path("sentences.stkzo");
  ASSERT_NO_FATAL_FAILURE(save_default_tokenizers(tkzo, stkzo));
  const std::string fields = dir.write("fields", "std:body:body\n");
  const std::string a = dir.write("a.txt", "alpha one"), b = dir.write("b.txt", "alpha two");
  const std::string list = dir.write("list", a + "\n" + b + "\n");
  const std::string ix = dir.path("ix");
  const args build = {"-build", "-prefix", ix,   "-list",      list,  "-ext",    "txt",
                      "txt",    "-tkzo",   tkzo, "-sent_tkzo", stkzo, "-fields", fields};
  // The date range starts at 0, so documents without a date, which are stored with 0, are not shut
  // out.
  const std::string search =
      "BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 QUERY={^alpha^} ENDRQ\n";
  const auto urls_found = [&] {
    std::string urls;
    const tool_run q = run_tool({"-query", "-prefix", ix}, search);
    // Picks each url out of the answer up to its line end and adds a blank; the 4 is the length of
    // "url=". An answer with the lines url=x and url=y gives "x y ", so the order of the results
    // is compared too.
    for (size_t at = q.out.find("url="); at != std::string::npos; at = q.out.find("url=", at + 1))
      urls += q.out.substr(at + 4, q.out.find('\n', at) - at - 4) + " ";
    return urls;
  };
  ASSERT_EQ(run_tool(build).status, 0);
  const std::string deleted = dir.write("deleted", a + "\n");
  ASSERT_EQ(run_tool({"-build_patch", "-prefix", ix, "-list", deleted}).status, 0);
  // The patch hides a.txt from queries although the files of the index still hold it.
  EXPECT_EQ(urls_found(), b + " ");
  const tool_run rebuilt = run_tool(build);
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_FALSE(std::filesystem::exists(ix + ".pch"));
  // Both documents are found again. The answer lists b.txt ahead of a.txt, the reverse of the
  // order in which they were fed.
  EXPECT_EQ(urls_found(), b + " " + a + " ");
#endif
}

// -build -chunk_only stops after the documents and saves the builder as
// P.bdr; -build -builder goes on with more documents, or, without a source,
// finishes the index: the files of one pass over the same list.
TEST(VixToolCommandLine, ToolBuildsInChunkOnlyRunsAndFinishesASavedBuilder) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  const std::string tkzo = dir.path("words.tkzo"), stkzo = dir.path("sentences.stkzo");
  ASSERT_NO_FATAL_FAILURE(save_default_tokenizers(tkzo, stkzo));
  const std::string fields = dir.write("fields", "std:title:title\nstd:body:body\ninfo:pdate\n");
  std::vector<std::string> docs;
  // Each document has its own body word and date but shares the other words, so the runs have to
  // join postings of the same term from different chunks.
  for (int i = 0; i < 6; ++i)
    docs.push_back(dir.write("d" + std::to_string(i) + ".xml",
                             "<d><title>T" + std::to_string(i % 2) + " one</title><body>alpha b" +
                                 std::to_string(i) + ". next gamma</body><pdate>2024010" +
                                 std::to_string(i) + "</pdate></d>"));
  // Covers the documents from "from" up to but not including "to". The file is named after "from"
  // alone, so list_of(0, 6) overwrites the list of list_of(0, 2); each list has to be used before
  // the next call with the same start.
  auto list_of = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += docs[i] + "\n";
    return dir.write("list" + std::to_string(from), text);
  };
  const args common = {"-tkzo", tkzo,   "-fields", fields, "-sent_tkzo",
                       stkzo,   "-ctx", "2",       "-ccd", "1"};
  auto with = [&](args a) {
    a.insert(a.end(), common.begin(), common.end());
    return a;
  };
  // This index of all six documents in one pass is the reference for the files of the run in
  // chunks.
  const tool_run one = run_tool(with(
      {"-build", "-prefix", dir.path("one/ix"), "-list", list_of(0, 6), "-ext", "xml", "xml"}));
  ASSERT_EQ(one.status, 0) << one.err;

  const std::string runs = dir.path("runs/ix");
  const tool_run first = run_tool(with(
      {"-build", "-prefix", runs, "-list", list_of(0, 2), "-ext", "xml", "xml", "-chunk_only"}));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("The builder \"" + runs + ".bdr\" holds 2 documents"), std::string::npos)
      << first.out;
  // A chunk-only run saves the builder and must not leave a term table that looks like a finished
  // index.
  EXPECT_FALSE(std::filesystem::exists(runs + ".idx"));
  // Reads and rewrites the same builder file: the two documents it holds and the four of this list
  // make six.
  const tool_run second = run_tool(with({"-build", "-prefix", runs, "-list", list_of(2, 6), "-ext",
                                         "xml", "xml", "-chunk_only", "-builder", runs + ".bdr"}));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("holds 6 documents"), std::string::npos) << second.out;
  // The saved builder checks as the index it holds.
  const tool_run checked = run_tool({"-check", "-builder_prefix", runs});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "The index is consistent.\n");
  // No -list is given, so no document is added and the run just turns the saved builder into an
  // index.
  const tool_run finished = run_tool(with({"-build", "-prefix", runs, "-builder", runs + ".bdr"}));
  ASSERT_EQ(finished.status, 0) << finished.err;
  EXPECT_NE(finished.out.find("The index \"" + runs + "\" holds 6 documents"), std::string::npos)
      << finished.out;
  // Comparing inside EXPECT_TRUE prints the extension on a failure and not the binary contents of
  // both files.
  for (const char* e : {".toc", ".alph", ".idx", ".ctx", ".ccd"})
    EXPECT_TRUE(mvix_test::read_all(runs + e) == mvix_test::read_all(dir.path("one/ix") + e)) << e;
  EXPECT_EQ(run_tool({"-check", "-prefix", runs}).status, 0);

  // Documents marked deleted in a saved builder: hidden from its listing
  // beside a main index, and left out of the index it finishes into.
  const std::string marks = dir.path("marks/ix");
  ASSERT_EQ(run_tool(with({"-build", "-prefix", marks, "-list", list_of(0, 6), "-ext", "xml", "xml",
                           "-chunk_only"}))
                .status,
            0);
  // The third identifier belongs to no document. It is not an error and is not counted, which is
  // why the message speaks of 2 documents.
  const std::string gone = dir.write("gone", docs[1] + "\n" + docs[4] + "\nnobody\n");
  const tool_run del = run_tool({"-delete_doc", "-builder_prefix", marks, "-list", gone});
  EXPECT_EQ(del.status, 0) << del.err;
  EXPECT_EQ(del.out, "2 more documents of \"" + marks + ".bdr\" are marked deleted, 2 in all.\n");
  std::string all, kept;
  for (size_t i = 0; i < docs.size(); ++i) {
    all += docs[i] + "\n";
    if (i != 1 && i != 4) kept += docs[i] + "\n";
  }
  // The main index holds the same six documents as the builder, yet the marks of the builder hide
  // nothing there: six urls of the main index are followed by the four that the builder still
  // shows.
  const tool_run both = run_tool({"-list_urls", "-main_builder_prefix", dir.path("one/ix"), marks});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, all + kept);
  EXPECT_EQ(run_tool({"-check", "-builder_prefix", marks}).status, 0);
  const tool_run done = run_tool(with({"-build", "-prefix", marks, "-builder", marks + ".bdr"}));
  ASSERT_EQ(done.status, 0) << done.err;
  // Finishing leaves the marked documents out for good, 6 less 2, so the index then needs no marks
  // and the .del.txt file must be gone.
  EXPECT_NE(done.out.find("holds 4 documents"), std::string::npos) << done.out;
  EXPECT_EQ(run_tool({"-list_urls", "-prefix", marks}).out, kept);
  EXPECT_EQ(run_tool({"-check", "-prefix", marks}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(marks + ".del.txt"));
  // A list that is not there marks nothing.
  EXPECT_EQ(run_tool({"-delete_doc", "-builder_prefix", runs, "-list", dir.path("none")}).status,
            1);

  // A builder file that is not there cannot be finished.
  const tool_run missing =
      run_tool(with({"-build", "-prefix", runs, "-builder", dir.path("none.bdr")}));
  // The prefix given here holds a finished index, but what counts is the builder file that is
  // named, and the message has to name that file.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error:  Cannot load the builder \"" + dir.path("none.bdr") + "\".\n");
#endif
}

// A router whose collection configuration or synonym dictionary does not
// load could prepare no question: the query modes refuse it with the file,
// the line and what did not load, and answer nothing.
TEST(VixToolCommandLine, ToolRefusesARouterThatDoesNotLoad) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(3);
  c.docs = search_test::random_docs(rng, 4, 5);
  search_test::build(c, dir, "ix");
  // A configuration "qsy:FOLDER:NAME" needs the file FOLDER/NAME.noise; this one makes the name qa
  // loadable, while news, used in a row below, has no such file.
  dir.write("qa.noise", "the\n");
  // The path of the folder ends with a separator, which is cut off so that the paths put together
  // here match those in the tool's messages.
  std::string folder = dir.path("");
  folder.pop_back();
  const std::string qsy = "qsy:" + folder + ":qa\n";
  struct router_case {
    const char* what;
    std::string text;
    std::vector<std::string> extra;  // options after -vis_router
    std::string message;             // empty: the router loads
  } rows[] = {
      {"a collection", qsy, {}, ""},
      {"no collection, but a question-type dictionary", "", {"-kqd"}, "question-type dictionary"},
      {"no line the router knows",
       "questions here\n",
       {},
       "names no collection configuration (a line \"qsy:DIRECTORY:NAME\")"},
      {"a qsy line without its name",
       "qsy:" + folder + "\n",
       {},
       "names no collection configuration"},
      {"no noise-word file",
       "qsy:" + folder + ":news\n",
       {},
       ":1: the collection configuration \"" + folder +
           ":news\" does not load (its "
           "noise-word file " +
           folder + "/news.noise is missing)"},
      {"the last configuration fails",
       qsy + "qsy:" + dir.path("nowhere") + ":qa\n",
       {},
       ":2: the collection configuration"},
      {"no synonym dictionary there",
       qsy + "syndic:" + dir.path("none.syndic") + "\n",
       {},
       ":2: the synonym dictionary \"" + dir.path("none.syndic") + "\" does not load."},
      {"no synonym dictionary file",
       qsy + "syndic:" + dir.path("qa.noise") + "\n",
       {},
       ":2: the synonym dictionary"},
      {"a dictionary of a replaced configuration", "syndic:x\n" + qsy, {}, ""},
  };
  for (const router_case& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row overwrites the same router file, so nothing of the row before is left in it.
    const std::string router = dir.write("router.cfg", r.text);
    args given{"-query", "-prefix", dir.path("ix"), "-vis_router", router};
    // A dictionary that does not load is refused after the router: this
    // row shows that a router without a collection is taken with one.
    for (const std::string& e : r.extra) given.insert(given.end(), {e, dir.path("qa.noise")});
    const tool_run t = run_tool(given, "PING ENDRQ\n");
    if (r.message.empty()) {
      EXPECT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(t.out, "ping_version=1\n\n");
      continue;
    }
    EXPECT_EQ(t.status, 1);
    // The ping sent with each run gets no answer when the router is refused: loading comes before
    // the first request is read.
    EXPECT_EQ(t.out, "");
    EXPECT_NE(t.err.find(r.message), std::string::npos) << t.err;
  }
#endif
}

// -query runs the requests of its input in process, or serves them on
// 127.0.0.1 until its administration page shuts it down.
TEST(VixToolCommandLine, ToolQueriesAndServes) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(7);
  c.docs = search_test::random_docs(rng, 30, 10);
  search_test::build(c, dir, "ix");
  const std::string query =
      "FSEARCH FROM=0 TO=4 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" "
      "SQUERY={w1 w2} ENDTYPE ENDRQ";
  std::vector<std::string> argv{VIX_TOOL_PATH, "-query", "-prefix", dir.path("ix")};
  // These pointers refer to the strings of argv. Each time argv is given new contents below, v has
  // to be emptied and filled again before the next start.
  std::vector<char*> v;
  for (std::string& a : argv) v.push_back(a.data());
  v.push_back(nullptr);
  FILE *in = nullptr, *out = nullptr;
  process_handle h = mvpopen(&in, &out, nullptr, v.data());
  ASSERT_NE(h, 0);
  std::fputs(("PING ENDRQ\n" + query + "\n").c_str(), in);
  // Closing the input is what ends the tool's run; without it the reading loop below would wait
  // for an end that does not come. The few requests fit into the pipe, so they can be written in
  // full before anything is read.
  std::fclose(in);
  std::string answers;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) answers.append(buf, n);
  std::fclose(out);
  // The output is read to its end and closed before the process is waited for, so the tool cannot
  // be stuck writing into a full pipe.
  int status = close_process_handle(h);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(answers.rfind("ping_version=1\n\nNB_DOC=", 0), 0u) << answers;
  // The images of -create_mmap answer alike at mapping level 2 with the
  // dictionary image; a dictionary image that does not map stops the run.
  const tool_run images = run_tool({"-create_mmap", "-prefix", dir.path("ix")});
  EXPECT_EQ(images.status, 0) << images.err;
  for (const char* suffix : {".sidx", ".tkzo", ".salph"})
    EXPECT_TRUE(std::filesystem::exists(dir.path("ix") + suffix)) << suffix;
  // Level 2 maps the table of occurrences too and needs the dictionary image named with -salph;
  // the run further down without it has to be refused.
  argv = {VIX_TOOL_PATH, "-query", "-prefix", dir.path("ix"),
          "-mmap",       "2",      "-salph",  dir.path("ix") + ".salph"};
  v.clear();
  for (std::string& a : argv) v.push_back(a.data());
  v.push_back(nullptr);
  h = mvpopen(&in, &out, nullptr, v.data());
  ASSERT_NE(h, 0);
  std::fputs(("PING ENDRQ\n" + query + "\n").c_str(), in);
  std::fclose(in);
  std::string mapped;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) mapped.append(buf, n);
  std::fclose(out);
  status = close_process_handle(h);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The same requests over the mapped images must give the very bytes of the ordinary run.
  EXPECT_EQ(mapped, answers);
  const tool_run no_dict = run_tool({"-query", "-prefix", dir.path("ix"), "-mmap", "2"});
  EXPECT_EQ(no_dict.status, 1);
  EXPECT_NE(no_dict.err.find("A serialized alphabet file (.salph) must be specified"),
            std::string::npos)
      << no_dict.err;
  const tool_run salph = run_tool({"-query", "-prefix", dir.path("ix"), "-salph", dir.path("x")});
  EXPECT_EQ(salph.status, 1);
  EXPECT_NE(salph.err.find("Error:  Cannot map the dictionary image \"" + dir.path("x") + "\"."),
            std::string::npos)
      << salph.err;

  const int port = free_port(), admin = free_port();
  // Sets the variable that names the secret file, so it has to come before the server is started
  // below.
  const std::string secret_file = tool_secret_file(admin);
  argv = {VIX_TOOL_PATH,        "-query",  "-prefix", dir.path("ix"), "-port",
          std::to_string(port), "-thread", "2",       "-admin-port",  std::to_string(admin)};
  v.clear();
  for (std::string& a : argv) v.push_back(a.data());
  v.push_back(nullptr);
  h = mvpopen(nullptr, &out, nullptr, v.data());
  ASSERT_NE(h, 0);
  char line[256] = "";
  // Waits until the server prints that it listens, so the request that follows cannot arrive too
  // early. The exact line also confirms the port.
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_EQ(std::string(line), "The query server listens on port " + std::to_string(port) + ".\n");
  const std::string served = qs_test::exchange(port, query + "\n");
  // The answer over the network lacks the one line end that the in-process run adds after it. The
  // ping's reply stands first in answers, so the comparison starts at NB_DOC=.
  EXPECT_EQ(served + "\n", answers.substr(answers.find("NB_DOC=")));
  const std::string bye = tool_shutdown(admin, secret_file);
  EXPECT_NE(bye.find("Shutting down server now."), std::string::npos) << bye;
  // Reads until the server closes its output, which happens when it ends; its status is collected
  // after that.
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) {
  }
  std::fclose(out);
  status = close_process_handle(h);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

namespace {

// A query server started from the index tool, stopped through its
// administration page.
struct tool_server {
  // A handle of 0 means that no process runs, and the destructor then does nothing.
  process_handle h = 0;
  FILE* out = nullptr;
  int port = free_port(), admin = free_port();
  // Uses admin, so it has to be declared after it: members are set in the order of their
  // declaration. It also puts the secret's path into the environment before the constructor's body
  // starts the server.
  std::string secret_file = tool_secret_file(admin);
  std::string ready;  // the first line the server printed
  // Starts the server with the given arguments, followed by its ports and a single thread, and
  // waits for its first line. The constructor reports no failure itself: if the start fails or
  // nothing is printed, ready stays empty and listening() is false, which the test has to check
  // before it sends a request.
  explicit tool_server(std::vector<std::string> argv) {
    for (const std::string& a :
         {std::string("-port"), std::to_string(port), std::string("-thread"), std::string("1"),
          std::string("-admin-port"), std::to_string(admin)})
      argv.push_back(a);
    std::vector<char*> v;
    for (std::string& a : argv) v.push_back(a.data());
    v.push_back(nullptr);
    h = mvpopen(nullptr, &out, nullptr, v.data());
    char line[256] = "";
    if (h != 0 && std::fgets(line, sizeof line, out) != nullptr) ready = line;
  }
  // Compares the whole line, so an error text, or the line of a server on some other port, does
  // not count.
  bool listening() const {
    return ready == "The query server listens on port " + std::to_string(port) + ".\n";
  }
  // Asks for the shutdown, reads the output to its end and checks for status 0. As this runs on
  // every way out of a test, a failed assertion leaves no server behind.
  ~tool_server() {
    if (h == 0) return;
    tool_shutdown(admin, secret_file);
    char buf[4096];
    while (std::fread(buf, 1, sizeof buf, out) > 0) {
    }
    std::fclose(out);
    const int status = close_process_handle(h);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
};

// url -> "rel cnt" of an answer's documents, and its total.
std::pair<uint32_t, std::map<std::string, std::string>> documents_of(const std::string& answer) {
  // Turns an answer into its total and a map by url, which drops the order of the results.
  // Relevances are compared as text with four decimals, so tiny rounding differences between
  // servers that add up the same score in different ways do not count as long as the fourth
  // decimal agrees.
  vix_result* r = new_vix_result();
  std::pair<uint32_t, std::map<std::string, std::string>> out;
  EXPECT_EQ(read_vix_answer_text(r, answer.data(), answer.size()), 1) << answer;
  out.first = r->total;
  for (uint32_t k = 0; k < r->document_count; ++k) {
    char t[64];
    std::snprintf(t, sizeof t, "%.4f %u", static_cast<double>(r->relevances[k]), r->counts[k]);
    out.second[r->urls[k]] = t;
  }
  free_vix_result(r, 0);
  return out;
}

}  // namespace

// A query server over two remote query servers with a configuration file
// naming the prefix each serves answers as one index built from both
// parts' documents (the statistics pass included).
TEST(VixToolCommandLine, ToolServesAPrefixListOverRemoteServers) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection a, b, ab;
  std::mt19937 rng(68);
  a.docs = search_test::random_docs(rng, 30, 10);
  b.docs = search_test::random_docs(rng, 20, 10);
  // The joint index gets the documents of a and then those of b, with the identifiers put together
  // in the same order, so each url names the same text in the part and in the whole.
  ab.docs = a.docs;
  ab.docs.insert(ab.docs.end(), b.docs.begin(), b.docs.end());
  std::vector<std::string> ids_a, ids_b, ids_ab;
  for (size_t i = 0; i < a.docs.size(); ++i) ids_a.push_back("a" + std::to_string(i));
  for (size_t i = 0; i < b.docs.size(); ++i) ids_b.push_back("b" + std::to_string(i));
  ids_ab = ids_a;
  ids_ab.insert(ids_ab.end(), ids_b.begin(), ids_b.end());
  search_test::build(a, dir, "a", "1", "0", &ids_a);
  search_test::build(b, dir, "b", "1", "0", &ids_b);
  search_test::build(ab, dir, "ab", "1", "0", &ids_ab);
  // Each server ends with its object, in reverse order of declaration: the front server goes
  // first, then the servers it depends on.
  tool_server one({VIX_TOOL_PATH, "-query", "-prefix", dir.path("a")});
  tool_server two({VIX_TOOL_PATH, "-query", "-prefix", dir.path("b")});
  tool_server whole({VIX_TOOL_PATH, "-query", "-prefix", dir.path("ab")});
  // The number on each line is the place of a server in the -vsvr list and the rest is the prefix
  // it serves: 0 belongs to server one with a, 1 to server two with b. The lines stand in the
  // opposite order, so it is the number that has to decide.
  const std::string conf =
      dir.write("servers.conf", "1:" + dir.path("b") + "\n0:" + dir.path("a") + "\n");
  tool_server front({VIX_TOOL_PATH, "-query", "-vsvr", "2", "127.0.0.1", std::to_string(one.port),
                     "127.0.0.1", std::to_string(two.port), "-vsvr_conf", conf});
  // All four servers must be up before a query is sent; should one not be, the return from here
  // still stops the others through their destructors.
  for (const tool_server* s : {&one, &two, &whole, &front}) ASSERT_TRUE(s->listening()) << s->ready;
  for (const char* sort : {"10", "1"}) {
    SCOPED_TRACE(sort);
    // TO=99 lies beyond the 50 documents in all, so the answers list all matches and not a top
    // part that could differ where relevances are equal.
    const std::string query = std::string("FSEARCH FROM=0 TO=99 FROMDATE=0 TODATE=30000000 SORT=") +
                              sort + " BLNDISP=0 TYPE=\"body\" SQUERY={w1 w2} ENDTYPE ENDRQ\n";
    const auto want = documents_of(qs_test::exchange(whole.port, query));
    const auto got = documents_of(qs_test::exchange(front.port, query));
    // Rules out that the two answers agree simply because nothing was found.
    EXPECT_GT(want.first, 0u);
    EXPECT_EQ(got.first, want.first);
    if (std::string(sort) == "10") {
      EXPECT_EQ(got.second, want.second);
    } else {  // without the statistics pass only the documents agree
      // The maps are in url order, so the two lists can be compared directly whatever order the
      // servers gave.
      std::vector<std::string> got_urls, want_urls;
      for (const auto& [url, rel] : got.second) got_urls.push_back(url);
      for (const auto& [url, rel] : want.second) want_urls.push_back(url);
      EXPECT_EQ(got_urls, want_urls);
    }
  }
#endif
}

namespace {

// The answers the tool writes for the requests given on its input.
std::string answers_of(const args& given, const std::string& input) {
  // A run that fails still gives text, marked with "(status)" or "(not started)", so it cannot
  // pass for a good answer when it is parsed or compared.
  std::vector<std::string> argv{VIX_TOOL_PATH};
  argv.insert(argv.end(), given.begin(), given.end());
  const mvix_test::program_run r = mvix_test::run_program(argv, &input);
  if (!r.started) return "(not started)";
  return r.status == 0 ? r.out : r.out + "(status)";
}

}  // namespace

// -build -chunk_only -salph grows a builder whose new terms continue the ids
// of the main index's dictionary image; -query over the main index with it
// answers like the index of both document sets, and over the builder alone
// like the index of its own documents.
TEST(VixToolCommandLine, ToolQueriesAMainIndexWithItsSavedBuilder) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  // The seed is put into the trace, so a failing run shows the number needed to repeat it.
  const uint32_t seed = search_test::test_seed(15105);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  mvix_test::scratch dir;
  const std::string tkzo = dir.path("words.tkzo"), stkzo = dir.path("sentences.stkzo");
  ASSERT_NO_FATAL_FAILURE(save_default_tokenizers(tkzo, stkzo));
  const std::string fields = dir.write("fields", "std:title:title\nstd:body:body\n");
  // Main documents over w0..w9, the builder's over w0..w14.
  std::vector<std::string> docs;
  // Documents 0 to 13 draw from ten words and 14 to 23 from fifteen. The words w10 to w14 can
  // therefore occur only in the later ones, and the builder needs new term ids for them beyond
  // those of the main dictionary.
  for (int i = 0; i < 24; ++i) {
    auto words = [&](int n) {
      std::string text;
      for (int k = 0; k < n; ++k)
        text += (k ? " " : "") + std::string("w") + std::to_string(rng() % (i < 14 ? 10 : 15));
      return text;
    };
    docs.push_back(
        dir.write("d" + std::to_string(i) + ".xml",
                  "<d><title>" + words(2) + "</title><body>" + words(8) + ".</body></d>"));
  }
  auto list_of = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += docs[i] + "\n";
    // Both ends are part of the name, so lists with the same start, such as 0 to 14 and 0 to 24,
    // do not overwrite each other.
    return dir.write("list" + std::to_string(from) + "_" + std::to_string(to), text);
  };
  const args common = {"-tkzo", tkzo,   "-fields", fields, "-sent_tkzo",
                       stkzo,   "-ctx", "2",       "-ccd", "1"};
  // Builds documents from up to but not including to under the given name; the extra options come
  // before the common ones. It returns the run unchecked, because one of the calls is expected to
  // fail.
  auto build = [&](const std::string& name, size_t from, size_t to, args extra) {
    args a = {"-build",          "-prefix", dir.path(name), "-list",
              list_of(from, to), "-ext",    "xml",          "xml"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), common.begin(), common.end());
    return run_tool(a);
  };
  const std::string salph = dir.path("main") + ".salph";
  ASSERT_EQ(build("main", 0, 14, {}).status, 0);
  // Writes the dictionary image that the builder goes on from, so it has to run after the main
  // build and before the first use of salph.
  ASSERT_EQ(run_tool({"-create_alph_mmap", "-prefix", dir.path("main")}).status, 0);
  // Two references without a chained dictionary: "one" holds all 24 documents, and "alone" holds
  // the ten that also go into the builder.
  ASSERT_EQ(build("one", 0, 24, {}).status, 0);
  ASSERT_EQ(build("alone", 14, 24, {}).status, 0);
  // A chained dictionary keeps only its own terms: such a build only grows
  // a saved builder.
  const tool_run refused = build("finished", 14, 24, {"-salph", salph});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "Error:  The option \"-salph\" of the run mode \"-build\" needs the option "
            "\"-chunk_only\".\n");
  // The refusal comes before anything is written under the prefix.
  EXPECT_FALSE(std::filesystem::exists(dir.path("finished.alph")));
  const tool_run grown = build("aux", 14, 24, {"-chunk_only", "-salph", salph});
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_NE(grown.out.find("holds 10 documents"), std::string::npos) << grown.out;

  const args both = {"-query", "-main_builder_prefix", dir.path("main"), dir.path("aux")};
  // The saved builder holds just the terms it added, so a query over it alone is given the image
  // of the main dictionary, and the tokenizer and field files as well.
  const args builder = {"-query", "-builder_prefix", dir.path("aux"), "-salph", salph, "-tkzo",
                        tkzo,     "-fields",         fields};
  // Each query mixes words of the main documents with words that can come only from the builder's,
  // such as w1 with w12, so an error in joining the two ranges of term ids changes the answer.
  for (const char* query : {"w1 w12", "w3 w13 w7", "w0 w4 w8 w9 w14"})
    for (const char* type : {"body", "title"}) {
      SCOPED_TRACE(std::string(query) + " in " + type);
      const std::string request =
          "FSEARCH FROM=0 TO=99 FROMDATE=0 TODATE=30000000 SORT=10 BLNDISP=0 TYPE=\"" +
          std::string(type) + "\" SQUERY={" + query + "} ENDTYPE ENDRQ\n";
      const auto want = documents_of(answers_of({"-query", "-prefix", dir.path("one")}, request));
      const auto got = documents_of(answers_of(both, request));
      EXPECT_GT(want.first, 0u);
      EXPECT_EQ(got.first, want.first);
      // Urls, relevances and counts must all agree with the single index, so the statistics have
      // to cover the main index and the builder together.
      EXPECT_EQ(got.second, want.second);
      const auto alone =
          documents_of(answers_of({"-query", "-prefix", dir.path("alone")}, request));
      const auto served = documents_of(answers_of(builder, request));
      EXPECT_EQ(served.first, alone.first);
      // The builder alone has to score by its own ten documents, not by the main index whose
      // dictionary it borrows.
      EXPECT_EQ(served.second, alone.second);
    }
#endif
}

namespace {

// The table is checked for refused lines too: what was stored before the reader met the error
// stays in it.
struct store_row {
  args given;
  int result;
  std::string table;  // "key=value" lines, sorted
};

// The lines are sorted, so the result does not depend on the order in which the table holds its
// pairs. The two strings are filled afresh for each entry and freed at the end.
std::string dump(const string_pair_table* t) {
  std::vector<std::string> lines;
  d_string* k = new_d_string(64);
  d_string* v = new_d_string(64);
  for (uint32_t i = 0; i < string_pair_count(t); ++i)
    if (string_pair_at(k, v, t, i))
      lines.push_back(std::string(get_d_string(k)) + "=" + get_d_string(v));
  free_d_string(k);
  free_d_string(v);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace

TEST(VixToolCommandLine, StoreKeepsValuesAndGeneratedKeys) {
  // An option without a value is stored as "-", and several values go under one key with blanks
  // between them, as "2 a b" for -multi_prefix. Options that may be repeated get numbered keys and
  // a count instead. For other repeated options the last value stays: -prefix a, then -prefix b,
  // gives b. An -ext list ends at the next option, which is then read normally. A count larger
  // than the values that follow gives 0.
  const std::vector<store_row> rows = {
      {{"-multi_prefix", "2", "a", "b"}, 1, "-multi_prefix=2 a b\n"},
      {{"-main_aux_prefix", "m", "a"}, 1, "-main_aux_prefix= m a\n"},
      {{"-ext", "txt", "txt", "html", "html", "-fields", "f"},
       1,
       "-ext=txt txt html html \n-fields=f\n"},
      {{"-ext", "-build"}, 1, "-build=-\n-ext=\n"},
      {{"-preprocessor_plugin", "pdf", "doc", ";", "conv a", "-preprocessor_plugin", ";", "last"},
       1,
       "number_of_preprocessor_plugins=2\npreprocessor_plugin_0_command_line=conv a\n"
       "preprocessor_plugin_0_ext_0=pdf\npreprocessor_plugin_0_ext_1=doc\n"
       "preprocessor_plugin_0_number_of_exts=2\npreprocessor_plugin_1_command_line=last\n"
       "preprocessor_plugin_1_number_of_exts=0\n"},
      {{"-preprocessor_plugin", "pdf"},
       0,
       "preprocessor_plugin_0_ext_0=pdf\n"
       "preprocessor_plugin_0_number_of_exts=1\n"},
      {{"-preprocessor_plugin", "pdf", ";"},
       0,
       "preprocessor_plugin_0_ext_0=pdf\n"
       "preprocessor_plugin_0_number_of_exts=1\n"},
      {{"-build", "-build", "-prefix", "a", "-prefix", "b"}, 1, "-build=-\n-prefix=b\n"},
      {{"foo", "bar"}, 1, ""},
      {{"-build"}, 1, "-build=-\n"},
      {{"-build", "-prefix"}, 0, "-build=-\n"},
      {{"-phrase_recognizer", "en", "f1", "-phrase_recognizer", "fr", "f2"},
       1,
       "number_of_phrase_recognizers=2\nphrase_recognizer_filename_0=f1\n"
       "phrase_recognizer_filename_1=f2\nphrase_recognizer_language_0=en\n"
       "phrase_recognizer_language_1=fr\n"},
      {{"-phrase_recognizer", "en"}, 0, ""},
      {{"-union_wildcard_expander", "a", "b"},
       1,
       "-expo1=a\n-expo2=b\n-union_wildcard_expander=-\n"},
      {{"-vsvr", "1", "h", "80"}, 1, "-vsvr=1 h 80\n"},
      {{"-vsvr", "2", "h", "80"}, 0, ""},
      {{"-multi_prefix", "3", "a", "b"}, 0, ""},
      // The scheduler's old flags are no options: passed over one at a time.
      {{"-notrace", "-op", "-match_wildcard_expander", "m"}, 1, "-match_wildcard_expander=m\n"},
  };
  for (const store_row& r : rows) {
    SCOPED_TRACE(row_name(r.given));
    // Each row has a table of its own, so no key of an earlier row can hide a missing one.
    string_pair_table* t = new_string_pair_table();
    const std::vector<const char*> v = argv_of(r.given);
    EXPECT_EQ(read_command_line_vix(t, static_cast<int>(v.size()), v.data()), r.result);
    EXPECT_EQ(dump(t), r.table);
    free_string_pair_table(t, 0);
  }
  string_pair_table* t = new_string_pair_table();
  // The program name alone is a valid line that stores nothing.
  const char* one[] = {"_vix"};
  EXPECT_EQ(read_command_line_vix(t, 1, one), 1);
  EXPECT_EQ(string_pair_count(t), 0u);
  free_string_pair_table(t, 0);
}

TEST(VixToolCommandLine, StoreSetsTheProcessSwitches) {
  string_pair_table* t = new_string_pair_table();
  // These three options set switches of the whole process and leave no entry in the table, hence
  // the count of 0. Of the value "|x" just the first character becomes the separator.
  const args a = {"-boolean_term_separator", "|x", "-preserve_flatsite_tags", "1",
                  "-vis_allow_inexact_matches"};
  const std::vector<const char*> v = argv_of(a);
  EXPECT_EQ(read_command_line_vix(t, static_cast<int>(v.size()), v.data()), 1);
  EXPECT_EQ(string_pair_count(t), 0u);
  EXPECT_EQ(get_boolean_term_separator_vix(), '|');
  EXPECT_EQ(get_flatsite_keep_markers_vix(), 1);
  EXPECT_EQ(get_allow_inexact_matches_vix(), 1);
  EXPECT_EQ(get_inexact_matches_qa(), 1);  // the switch the answer step reads
  // The switches outlast this test, so they are put back to ';', 0 and 0 for the tests that run
  // after it in the same process.
  set_boolean_term_separator_vix(';');
  set_flatsite_keep_markers_vix(0);
  set_allow_inexact_matches_vix(0);
  free_string_pair_table(t, 0);
}

#ifdef VIX_TOOL_PATH
namespace {

// Every file of the folder with its bytes.
std::map<std::string, std::string> folder_bytes(const mvix_test::scratch& dir) {
  // Reads the folder itself and not the folders in it. Two such maps are equal only if no file was
  // added, removed or changed in between.
  std::map<std::string, std::string> files;
  for (auto& e : std::filesystem::directory_iterator(dir.dir()))
    if (e.is_regular_file())
      files[e.path().filename().string()] = mvix_test::read_all(e.path().string());
  return files;
}

using index_own = std::unique_ptr<vix, search_test::vix_del>;

// The point is part of the comparison, so a file whose name merely begins with the same letters
// does not count.
bool any_file_under(const mvix_test::scratch& dir, const std::string& name) {
  for (auto& e : std::filesystem::directory_iterator(dir.dir()))
    if (e.path().filename().string().rfind(name + ".", 0) == 0) return true;
  return false;
}

}  // namespace
#endif

#ifdef VIX_TOOL_PATH
namespace {

// The maintenance modes over the indexes a and b against the library's
// operations, mode by mode.
void expect_maintenance_modes_write_what_the_library_writes(mvix_test::scratch& dir, vix* ha,
                                                            vix* hb, const std::string& ids,
                                                            const std::string& bools) {
  // Pairs a mode of the tool with the library call that has to give the same index, and with the
  // count of documents the tool must report.
  struct row {
    const char* name;
    args given;  // the new prefix follows
    std::function<vix*(const char*)> library;
    uint32_t docs;
  };
  // The union holds 12 and 5 documents, together 17. The deletion list names a1, a3 and an unknown
  // identifier, so 10 of 12 stay. The library calls work on ha and hb as held in memory, while the
  // tool reads the files, so a change to ha is seen by the rows that come after it.
  const std::vector<row> rows = {
      {"union",
       {"-union", "-prefix", dir.path("a"), "-prefix2", dir.path("b"), "-alph_merge"},
       [&](const char* out) { return vix_union(ha, hb, out, 1, nullptr); },
       17},
      {"delete",
       {"-delete_doc", "-prefix", dir.path("a"), "-list", ids},
       [&](const char* out) { return vix_delete_documents(ha, ids.c_str(), out); },
       10},
      // Sorting before the update, which adds its new value to a's dictionary.
      {"sort",
       {"-sort", "-prefix", dir.path("a")},
       [&](const char* out) { return vix_sort_by_date(ha, out); },
       12},
      {"update",
       {"-update_bool", "-prefix", dir.path("a"), "-bool", bools},
       [&](const char* out) { return vix_update_boolean_terms(ha, bools.c_str(), out, nullptr); },
       12},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The names tool_union and tool_sort are used again by the helpers that run later, which
    // compare with these files or open them.
    const std::string tool_prefix = dir.path(std::string("tool_") + r.name);
    const std::string lib_prefix = dir.path(std::string("lib_") + r.name);
    const auto before = folder_bytes(dir);
    args given = r.given;
    given.insert(given.end(), {"-new_prefix", tool_prefix});
    const tool_run t = run_tool(given);
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out, "The index \"" + tool_prefix + "\" holds " + std::to_string(r.docs) +
                         " documents.\n");
    auto after = folder_bytes(dir);
    // Goes over the files that were there before, as new ones are expected. A file that was
    // removed reads as empty through after[name] and so fails the comparison as well.
    for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;
    vix* lib = r.library(lib_prefix.c_str());
    ASSERT_NE(lib, nullptr);
    // The library's operation gives a handle, which still has to be written under the same prefix
    // before the two sets of files can be compared.
    ASSERT_EQ(write_idx_vix(lib_prefix.c_str(), lib), 1);
    free_vix(lib, 0);
    for (const char* ext : {".toc", ".alph", ".ccd", ".ctx"})
      EXPECT_EQ(mvix_test::read_all(tool_prefix + ext), mvix_test::read_all(lib_prefix + ext))
          << ext;
    EXPECT_EQ(run_tool({"-list_urls", "-prefix", tool_prefix}).out,
              run_tool({"-list_urls", "-prefix", lib_prefix}).out);
    const tool_run check = run_tool({"-check", "-prefix", tool_prefix});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

// Needs the files tool_union and tool_sort that the mode comparison has written, so it has to run
// after it. It also leaves the images a.salph and b.salph in the folder.
void expect_image_modes_write_what_the_dictionary_modes_write(mvix_test::scratch& dir) {
  // The union over the dictionary images writes what the union over the
  // dictionaries writes; -create_mmap -sort writes the sorted index and its
  // images.
  for (const char* name : {"a", "b"})
    ASSERT_EQ(run_tool({"-create_alph_mmap", "-prefix", dir.path(name)}).status, 0) << name;
  // The run over the images has no -alph_merge, unlike the run that wrote tool_union, and must
  // still give the same files, the term table included.
  const tool_run imaged = run_tool({"-union", "-prefix", dir.path("a"), "-prefix2", dir.path("b"),
                                    "-salph", dir.path("a.salph"), "-salph2", dir.path("b.salph"),
                                    "-new_prefix", dir.path("tool_union_images")});
  ASSERT_EQ(imaged.status, 0) << imaged.err;
  for (const char* ext : {".toc", ".alph", ".idx", ".ccd", ".ctx"})
    EXPECT_EQ(mvix_test::read_all(dir.path("tool_union_images") + ext),
              mvix_test::read_all(dir.path("tool_union") + ext))
        << ext;
  // Sorting and making the images in one run must give the files of a plain -sort, with the three
  // images beside them.
  const tool_run sorted_images = run_tool({"-create_mmap", "-sort", "-prefix", dir.path("a"),
                                           "-new_prefix", dir.path("tool_sort_images")});
  ASSERT_EQ(sorted_images.status, 0) << sorted_images.err;
  for (const char* ext : {".toc", ".alph", ".idx"})
    EXPECT_EQ(mvix_test::read_all(dir.path("tool_sort_images") + ext),
              mvix_test::read_all(dir.path("tool_sort") + ext))
        << ext;
  for (const char* ext : {".sidx", ".salph", ".tkzo"})
    EXPECT_TRUE(std::filesystem::exists(dir.path("tool_sort_images") + ext)) << ext;
}

void expect_failed_maintenance_writes_nothing(mvix_test::scratch& dir, const std::string& ids,
                                              const std::string& twice) {
  // Failures: status 1, a message, and no file under the new prefix (nor a
  // changed input).
  const struct {
    // The messages are looked for as parts of the error text. The -sort row spells the input
    // prefix as "./a", so the tool has to recognise the same index under another spelling before
    // it writes over its own input. The -append_alph row fails because the dictionary of b was
    // built on its own and its ids do not follow those of a.
    args given;
    std::string message;
  } failures[] = {
      {{"-union", "-prefix", dir.path("a"), "-prefix2", dir.path("none"), "-new_prefix",
        dir.path("failed")},
       "Error:  Cannot open the index \"" + dir.path("none") + "\".\n"},
      {{"-delete_doc", "-prefix", dir.path("a"), "-list", dir.path("no-ids"), "-new_prefix",
        dir.path("failed")},
       "Error:  Cannot read the identifier list \"" + dir.path("no-ids") + "\".\n"},
      {{"-update_bool", "-prefix", dir.path("a"), "-bool", twice, "-new_prefix",
        dir.path("failed")},
       "update boolean contains duplicated entries"},
      {{"-sort", "-prefix", dir.path("a"), "-new_prefix", dir.path("./a")},
       "names the input index"},
      {{"-delete_doc", "-builder_prefix", dir.path("a"), "-list", ids},
       "Error:  Cannot open the saved builder \"" + dir.path("a") + ".bdr\".\n"},
      {{"-union", "-prefix", dir.path("a"), "-prefix2", dir.path("b"), "-append_alph",
        "-new_prefix", dir.path("failed")},
       "does not continue the term ids of"},
  };
  const auto before = folder_bytes(dir);
  for (const auto& f : failures) {
    SCOPED_TRACE(row_name(f.given));
    const tool_run t = run_tool(f.given);
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find(f.message), std::string::npos) << t.err;
    // Checked after each run, so the trace names the row that left a file.
    EXPECT_FALSE(any_file_under(dir, "failed"));
  }
  // Compares all files with the state before the first of these runs, which covers the inputs and
  // the rows that do not use the prefix "failed".
  EXPECT_EQ(folder_bytes(dir), before);
}

void expect_order_and_inclusion_checks_answer_as_the_library(mvix_test::scratch& dir, vix* ha) {
  // -check_sorted and -check_inclusive answer as the library does.
  std::string id;
  uint32_t date = 0;
  // The documents of a are random, so whether they are in order is asked of the library and not
  // fixed here. The identifier and date it sets name the document out of order and are used only
  // when the result is not 1.
  const int in_order = check_date_order_vix(&id, &date, ha);
  const tool_run sorted_a = run_tool({"-check_sorted", "-prefix", dir.path("a")});
  EXPECT_EQ(sorted_a.status, in_order == 1 ? 0 : 1);
  EXPECT_EQ(sorted_a.out, in_order == 1 ? std::string("The documents are in date order.\n")
                                        : "The document \"" + id + "\" (date " +
                                              std::to_string(date) + ") is out of date order.\n");
  // After -sort there is no doubt about the answer, so the expected text is fixed.
  const tool_run sorted_s = run_tool({"-check_sorted", "-prefix", dir.path("tool_sort")});
  EXPECT_EQ(sorted_s.status, 0) << sorted_s.err;
  EXPECT_EQ(sorted_s.out, "The documents are in date order.\n");
  // Each pair is tried in both directions where that matters: the union holds a and b, while a
  // need not hold the union. The expected text and status follow the library's answer.
  const struct {
    std::string container, candidate;
  } pairs[] = {{"tool_union", "b"}, {"tool_union", "a"}, {"a", "tool_union"}, {"a", "b"}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.container + " " + p.candidate);
    index_own x(load_vix_prefix(dir.path(p.container).c_str(), 0));
    index_own y(load_vix_prefix(dir.path(p.candidate).c_str(), 0));
    ASSERT_TRUE(x && y);
    const int holds = vix_contains_index(x.get(), y.get(), nullptr);
    const tool_run t = run_tool(
        {"-check_inclusive", "-prefix", dir.path(p.container), "-prefix2", dir.path(p.candidate)});
    EXPECT_EQ(t.status, holds == 1 ? 0 : 1) << t.err;
    EXPECT_EQ(t.out, "The index \"" + dir.path(p.container) +
                         (holds == 1 ? "\" contains" : "\" does not contain") + " the index \"" +
                         dir.path(p.candidate) + "\".\n");
  }
  // One answer is fixed by hand, since in the loop above the tool and the library could agree on a
  // wrong one.
  EXPECT_EQ(
      run_tool({"-check_inclusive", "-prefix", dir.path("tool_union"), "-prefix2", dir.path("b")})
          .status,
      0);
}

}  // namespace
#endif

// -union, -delete_doc, -update_bool and -sort write under -new_prefix what
// the library's operation writes there (the same postings, dictionary and
// documents), the result passes -check, and the inputs are left as they
// were; a failing run leaves no file under the new prefix.
TEST(VixToolCommandLine, ToolMaintenanceModesWriteWhatTheLibraryWrites) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  std::mt19937 rng(17);
  search_test::collection a, b;
  a.docs = search_test::random_docs(rng, 12, 8);
  b.docs = search_test::random_docs(rng, 5, 8);
  std::vector<std::string> a_ids, b_ids;
  for (int i = 0; i < 12; ++i) a_ids.push_back("a" + std::to_string(i));
  for (int i = 0; i < 5; ++i) b_ids.push_back("b" + std::to_string(i));
  search_test::build(a, dir, "a", "2", "1", &a_ids);
  search_test::build(b, dir, "b", "2", "1", &b_ids);
  ASSERT_FALSE(HasFatalFailure());
  // The identifier "nobody" matches no document and shows that an unknown line in the list does no
  // harm.
  const std::string ids = dir.write("ids", "a1\na3\nnobody\n");
  const std::string bools = dir.write("bools", "a2 <== tag:fresh\na4 <== tag:fresh\n");
  // The same change given twice, which -update_bool has to refuse.
  const std::string twice = dir.write("twice", "a2 <== tag:x\na2 <== tag:x\n");
  // Borrowed pointers: the collections own the indexes, and both pointers become invalid at the
  // resets further down.
  vix* ha = a.index.get();
  vix* hb = b.index.get();
  // The order of these calls matters: the first writes the indexes that the second and the last
  // one read. A failed ASSERT ends only the helper it stands in, so the checks in between stop the
  // test before it works on missing files.
  expect_maintenance_modes_write_what_the_library_writes(dir, ha, hb, ids, bools);
  ASSERT_FALSE(HasFatalFailure());
  expect_image_modes_write_what_the_dictionary_modes_write(dir);
  ASSERT_FALSE(HasFatalFailure());
  expect_failed_maintenance_writes_nothing(dir, ids, twice);
  expect_order_and_inclusion_checks_answer_as_the_library(dir, ha);
  ASSERT_FALSE(HasFatalFailure());

  // -global_update: each index of the set records the vdocs of both.
  const uint32_t total = ha->docs->nb_vdocs + hb->docs->nb_vdocs;
  a.index.reset();
  b.index.reset();
  // Unlike the modes above, this one has no new prefix and rewrites the files of a and b where
  // they are, so the indexes in memory are given up first.
  const tool_run g =
      run_tool({"-global_update", "-multi_prefix", "2", dir.path("a"), dir.path("b")});
  EXPECT_EQ(g.status, 0) << g.err;
  for (const char* name : {"a", "b"}) {
    index_own h(load_vix_prefix(dir.path(name).c_str(), 0));
    ASSERT_NE(h, nullptr);
    // Each index must hold the sum over the set and not its own count.
    EXPECT_EQ(h->docs->set_total, total) << name;
  }
  // A set with an index that does not open: nothing is rewritten.
  dir.write("none.idx", "not a term table");
  const std::string a_idx = mvix_test::read_all(dir.path("a.idx"));
  const tool_run g_bad =
      run_tool({"-global_update", "-multi_prefix", "2", dir.path("a"), dir.path("none")});
  EXPECT_EQ(g_bad.status, 1);
  EXPECT_EQ(mvix_test::read_all(dir.path("a.idx")), a_idx);
#endif
}

// -list_words_in_alph prints the dictionary's terms in id order; the three
// wildcard expander modes build, match and unite expanders as the library
// does.
TEST(VixToolCommandLine, ToolListsDictionariesAndRunsWildcardExpanders) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(23);
  c.docs = search_test::random_docs(rng, 6, 6);
  search_test::build(c, dir, "ix");
  ASSERT_FALSE(HasFatalFailure());
  std::string want;
  for (uint32_t id = 0; id < c.index->dict->nb_terms; ++id) {
    const char* text = get_term_vix_alph(c.index->dict, id);
    // An id without a text gives an empty line, so the line number still tells the id.
    want += std::string(text != nullptr ? text : "") + "\n";
  }
  const tool_run words = run_tool({"-list_words_in_alph", "-alph", dir.path("ix.alph")});
  EXPECT_EQ(words.status, 0) << words.err;
  EXPECT_EQ(words.out, want);
  EXPECT_EQ(run_tool({"-list_words_in_alph", "-alph", dir.path("none.alph")}).status, 1);

  // The word color stands in both lists, so the union has to give it once.
  const std::string w1 = dir.write("w1", "colour\ncolor\ncolumn\n");
  const std::string w2 = dir.write("w2", "collar\nred\ncolor\n");
  for (const auto& [in, out] : {std::pair{w1, dir.path("e1")}, std::pair{w2, dir.path("e2")}}) {
    const tool_run t = run_tool({"-build_wildcard_expander", "-in", in, "-out", out});
    ASSERT_EQ(t.status, 0) << t.err;
  }
  const tool_run u =
      run_tool({"-union_wildcard_expander", dir.path("e1"), dir.path("e2"), "-out", dir.path("u")});
  ASSERT_EQ(u.status, 0) << u.err;
  // Hand-made expectations, in the words' order, beside the library's
  // answer on the same file; the patterns come from the standard input.
  const struct {
    std::string file, pattern, want;
  } rows[] = {{"e1", "colo*r", "color\ncolour\n"},
              {"e2", "col*", "collar\ncolor\n"},
              {"u", "col*", "collar\ncolor\ncolour\ncolumn\n"},
              {"u", "re?", "red\n"},
              {"u", "blue*", ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file + " " + r.pattern);
    const tool_run t =
        run_tool({"-match_wildcard_expander", "-in", dir.path(r.file)}, r.pattern + "\n");
    EXPECT_EQ(t.status, 0) << t.err;
    // The tool ends the answer to each pattern with an empty line, so "blue*" gives that line
    // alone.
    EXPECT_EQ(t.out, r.want + "\n");
    vix_wildcard_expander* e = load_vix_wildcard_expander(dir.path(r.file).c_str());
    ASSERT_NE(e, nullptr);
    std::vector<std::string> list;
    // The limit of 50 lies above the number of words in each file, so it cuts nothing off here.
    match_vix_wildcard_expander(list, r.pattern.c_str(), 50, e);
    release_vix_wildcard_expander(e, e->owner);
    std::string lib;
    for (const std::string& w : list) lib += w + "\n";
    EXPECT_EQ(t.out, lib + "\n");
  }
  // The limit holds for each pattern by itself: "col*" has four matches and gives the first two,
  // and "re*" still gives red. The input also mixes line ends: the carriage return is not taken
  // into the pattern, and the last line is answered although it has no line end.
  const tool_run capped =
      run_tool({"-match_wildcard_expander", "-in", dir.path("u"), "-max_wildcard_expansions", "2"},
               "col*\r\nre*");
  EXPECT_EQ(capped.out, "collar\ncolor\n\nred\n\n");
  const tool_run no_out = run_tool({"-build_wildcard_expander", "-in", w1});
  EXPECT_EQ(no_out.status, 1);
  EXPECT_EQ(no_out.err,
            "Error:  You must specify the option \"-out\" for the run mode "
            "\"-build_wildcard_expander\".\n");
  // A plain word list is not a saved expander, so loading it fails and the pattern is not
  // answered.
  EXPECT_EQ(run_tool({"-match_wildcard_expander", "-in", w1}, "x*\n").status, 1);
#endif
}
