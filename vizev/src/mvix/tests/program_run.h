// Runs a built program as a child process for the tool tests: the input
// given on its standard input, what it prints on its standard output and
// error streams, and its exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/popen.h"

namespace mvix_test {

struct program_run {
  bool started = false;
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out, err;
};

// Runs argv (argv[0] the program). With input, writes it to the program's
// standard input and closes it, and leaves the program the test's own error
// stream (err stays empty), so that a program answering its input never
// waits on a full error pipe, unless short_errors says its errors are few
// enough to collect after its output; without input, collects its errors.
inline program_run run_program(std::vector<std::string> argv, const std::string* input = nullptr,
                               bool short_errors = false) {
  std::vector<char*> v;
  for (std::string& a : argv) v.push_back(a.data());
  v.push_back(nullptr);
  FILE* in = nullptr;
  FILE* out = nullptr;
  FILE* err = nullptr;
  program_run r;
  const process_handle h = input == nullptr
                               ? mvpopen(nullptr, &out, &err, v.data())
                               : mvpopen(&in, &out, short_errors ? &err : nullptr, v.data());
  if (h == 0) return r;
  r.started = true;
  if (input != nullptr) {
    EXPECT_EQ(std::fwrite(input->data(), 1, input->size(), in), input->size());
    std::fclose(in);
  }
  // Error texts are short: read the output first, then the errors.
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) r.out.append(buf, n);
  if (err != nullptr) {
    while ((n = std::fread(buf, 1, sizeof buf, err)) > 0) r.err.append(buf, n);
    std::fclose(err);
  }
  std::fclose(out);
  const int status = close_process_handle(h);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace mvix_test
