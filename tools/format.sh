#!/usr/bin/env bash
# Formats the project's C and C++ sources with clang-format 16 (the version
# .clang-format is written for; Debian's default clang-format is older and
# refuses some of its keys). With --check it changes nothing and fails on the
# first file that is not formatted.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
format="${QUOR_CLANG_FORMAT:-clang-format-16}"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print)
fi
if [[ "${1:-}" == "--check" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$format" --dry-run --Werror
  echo "format check passed: ${#files[@]} files"
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$format" -i
fi
