// Document preprocessor plug-ins: separate programs that turn the content of
// a document file into text before intake. The builder starts a plug-in
// once, keeps a pipe to its standard input and one from its standard output,
// and sends one convert request at a time.
//
// Pipe protocol (i32 in the machine's byte order; texts without NUL):
//   plug-in -> builder  once after start: 1 (ready)
//   builder -> plug-in  convert: 1, name length, name, text length, text
//   plug-in -> builder  reply: status; when not 0: text length, text
//   builder -> plug-in  stop: 0 (the end of the input stops it as well)
//
// The plug-in is started from its command line split into arguments
// (split_command_line, mvstd/popen.h) with posix_spawn: no shell, standard
// error shared, pipe ends close-on-exec in the parent. Every wait for the plug-in is
// bounded by the record's time limit, every length it sends by
// VIX_PLUGIN_MAX_TEXT before anything is allocated, and writing to a plug-in
// that has gone fails instead of raising SIGPIPE. A plug-in that dies,
// hangs or breaks the protocol costs the document being converted: it is
// stopped (its process killed and reaped), a message is raised, and every
// later request to it is refused the same way.
//
// Errors are raised with code 0 through the error handler.
//
// Thread safety: a plug-in record belongs to one builder thread.
#ifndef MVIX_VIX_VIX_PLUGIN_H
#define MVIX_VIX_VIX_PLUGIN_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct string_pair_table;

inline constexpr uint32_t VIX_PLUGIN_MAX_TEXT = 256u << 20;
inline constexpr uint32_t VIX_PLUGIN_TIMEOUT_MS = 60000;

struct vix_plugin {
  int32_t ready;  // the ready word read at start
  int to;         // the plug-in's standard input, or -1
  int from;       // its standard output, or -1
  pid_t pid;
  std::string command;
  uint32_t timeout_ms;  // bound of every wait
};

// Starts the plug-in and reads its ready word within the time limit (0:
// VIX_PLUGIN_TIMEOUT_MS). Null after raising "Cannot launch document
// preprocessor plugin \"%s\".\n" with the command line.
vix_plugin* launch_plugin_vix(const char* command_line, uint32_t timeout_ms = 0);
// Sends a convert request and reads the reply. Returns the status: not 0
// with the converted text in out, 0 when the plug-in converted nothing. A
// plug-in that fails (see above) gives 0 after raising "document
// preprocessor plugin \"%s\" failed on %s\n" with the command line and
// the name.
int32_t request_plugin_vix(vix_plugin* plugin, const char* name, const std::string& text,
                           std::string& out);
// Sends the stop word, waits (within the time limit) for the plug-in to
// end, kills it when it does not, and frees the record. Null is ignored.
void close_plugin_vix(vix_plugin* plugin);

// The conversion of a plug-in program: sets out and returns the status (0:
// nothing converted).
using vix_plugin_callback = int32_t (*)(const char* name, const std::string& text, std::string& out,
                                        void* user);
// The plug-in side: writes the ready word on standard output and serves
// requests from standard input until a stop word, the end of the input, or
// input that breaks the protocol. No callback gives status 0. Returns 1
// after a stop or the end of the input, 0 after a failed read or write.
int serve_plugin_vix(vix_plugin_callback callback, void* user);

// Declares the plug-ins of a builder's option table: for i from 0 to
// "number_of_preprocessor_plugins" - 1, a plug-in whose
// "preprocessor_plugin_%u_number_of_exts" is missing or 0 is passed over;
// otherwise its extensions "preprocessor_plugin_%u_ext_%u" (those present)
// are collected and, when "preprocessor_plugin_%u_command_line" is present,
// the plug-in is launched, appended to plugins and attached to each of its
// extensions in by_ext (one process serves all of them). Returns 1, or 0
// after the launch failed (the plug-ins launched before stay in plugins).
int declare_plugins_vix(std::vector<vix_plugin*>& plugins,
                        std::map<std::string, vix_plugin*>& by_ext,
                        const string_pair_table* options);

#endif  // MVIX_VIX_VIX_PLUGIN_H
