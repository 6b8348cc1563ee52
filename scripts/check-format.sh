#!/bin/sh
# Fails when a tracked C++ file differs from the repository's .clang-format; prints the files.
# To mend: git ls-files '*.cpp' '*.hpp' '*.ipp' | xargs clang-format -i
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format not found (Debian: clang-format)" >&2
  exit 1
fi
bad=$(git ls-files '*.cpp' '*.hpp' '*.ipp' | while read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$bad" ]; then
  echo "These files differ from .clang-format:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "format: every C++ file follows .clang-format"
