#!/usr/bin/env bash
# Formats the product code with the project's .clang-format (every .h and .cpp
# git knows in the folders that build the plugin, the runtime and the programs;
# tests, benchmarks, fuzz targets and examples are left as they are).
#
#   scripts/format.sh           formats those files in place
#   scripts/format.sh --check   changes nothing; fails naming each file and
#                               line that is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "format: clang-format not found (scripts/setup.sh installs it)" >&2; exit 1; }
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

# Product folders: every top-level folder with a CMakeLists.txt but these.
not_product=" tests bench fuzz examples "
folders=()
for cmakelists in */CMakeLists.txt; do
  folder=${cmakelists%/CMakeLists.txt}
  case "$not_product" in *" $folder "*) continue ;; esac
  folders+=("$folder")
done
mapfile -t files < <(git ls-files -- "${folders[@]}" | grep -E '\.(h|cpp)$')
[ ${#files[@]} -gt 0 ] || { echo "format: no product files found" >&2; exit 1; }

if [ $check = 1 ]; then
  clang-format --style=file --dry-run -Werror "${files[@]}"
  echo "format: ${#files[@]} files formatted as .clang-format says"
else
  clang-format --style=file -i "${files[@]}"
fi
