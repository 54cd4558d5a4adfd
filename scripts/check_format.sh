#!/usr/bin/env bash
# Checks that every C++ source of the tree is formatted by the repository's
# .clang-format. The layout differs between clang-format releases, so the
# check runs only with the release the tree is formatted with (Debian 12's);
# with another one it reports "skipped" (exit 77).
#   check_format.sh [clang-format program]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-clang-format}
if ! version=$("$tool" --version 2>/dev/null); then
  echo "check_format: $tool not found: skipped"
  exit 77
fi
if [[ ! $version =~ version\ 14\. ]]; then
  echo "check_format: $version is not release 14: skipped"
  exit 77
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find vizev host modules tools fuzz bench -name '*.cpp' -o -name '*.h')
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P 4 "$tool" --dry-run -Werror
echo "check_format: ${#files[@]} files formatted"
