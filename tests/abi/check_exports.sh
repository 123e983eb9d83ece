#!/usr/bin/env bash
# The shared library exports exactly the 13 Z_ functions.
set -euo pipefail
lib=$1
expected="Z_DisableLog Z_EnableLog Z_GetIPParams Z_GetLogParams Z_GetPortParams Z_GetProtocolParams Z_IO Z_LastAnswer Z_LastRequest Z_SetIPParams Z_SetLogParams Z_SetPortParams Z_SetProtocolParams"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exported: $actual"
  echo "expected: $expected"
  exit 1
fi
echo "exports: $actual"
