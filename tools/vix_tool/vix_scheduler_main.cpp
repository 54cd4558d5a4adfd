// vix_scheduler CONFIG: runs the update scheduler on the configuration file
// for ever (see doc/index-tool.md). Ends with status 1
// when the configuration is refused.
#include <cstdio>
#include <string>

#include "mvix/tool/vix_scheduler.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: vix_scheduler CONFIG_FILE\n", stderr);
    return 1;
  }
  vix_scheduler* s = vix_scheduler_config(argv[1]);
  if (s == nullptr) return 1;
  std::string message;
  if (!check_vix_scheduler_config(s, message)) {
    std::fputs(message.c_str(), stderr);
    free_vix_scheduler_config(s);
    return 1;
  }
  vix_updater_cycle(s);
  free_vix_scheduler_config(s);
  return 1;
}
