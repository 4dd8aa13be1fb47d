#!/usr/bin/env bash
# The layering rules of the product code, checked on the sources:
#   bash scripts/check-layering.sh [ROOT]
# Prints every breach as FILE:LINE: rule, and exits 1 when there is one.
set -uo pipefail
ROOT=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$ROOT" || exit 2
PRODUCT=(platform archive settings engine animation ui wizard velka)
status=0

# breach RULE PATTERN ALLOWED-REGEX FOLDER...: PATTERN may appear only in files matching ALLOWED-REGEX.
breach() {
  local rule=$1 pattern=$2 allowed=$3
  shift 3
  local hit
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    [[ ${hit%%:*} =~ $allowed ]] && continue
    echo "$hit: $rule"
    status=1
  done < <(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$@" 2>/dev/null)
}

breach "the engine and the layers below it know no window layer" '#include "(ui|wizard)/' '^$' \
  platform archive settings animation engine
breach "only the wizard knows the wizard" '#include "wizard/' '^wizard/' "${PRODUCT[@]}"
breach "<windows.h> only in platform/, ui/win32/ and the program's entry point" '#include <windows\.h>' \
  '^(platform/.*_win\.(cpp|h)|ui/win32/|wizard/WinMain\.cpp)' "${PRODUCT[@]}"
breach "functions loaded at run time go through platform/DynProcs_win.h" 'GetProcAddress' \
  '^platform/DynProcs_win\.cpp$' "${PRODUCT[@]}"
breach "one UTF-16 converter: platform/Encoding.h" 'MultiByteToWideChar\(CP_UTF8|WideCharToMultiByte\(CP_UTF8' \
  '^$' "${PRODUCT[@]}"
breach "the controls need no forms" '#include "ui/Forms\.h"' '^$' ui/Controls.cpp ui/Controls.h
breach "the console is platform/Console.h's" 'signal\(SIGINT|sigaction\(|_isatty|isatty\(|WriteConsole' \
  '^platform/Console_(win|posix)\.cpp$' "${PRODUCT[@]}"
exit $status
