#!/usr/bin/env bash
# Ostrel232.dll exports exactly the 13 plain names (no @n decorations, no
# runtime symbols) and needs no DLL but the system's own.
set -euo pipefail
objdump=$1
dll=$2
expected="Z_DisableLog Z_EnableLog Z_GetIPParams Z_GetLogParams Z_GetPortParams Z_GetProtocolParams Z_IO Z_LastAnswer Z_LastRequest Z_SetIPParams Z_SetLogParams Z_SetPortParams Z_SetProtocolParams"
dump=$("$objdump" -p "$dll")
actual=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[ *[0-9]*\] *//p' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exported: $actual"
  echo "expected: $expected"
  exit 1
fi
system="advapi32.dll kernel32.dll msvcrt.dll user32.dll winmm.dll ws2_32.dll"
for needed in $(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  case " $system " in
    *" $needed "*) ;;
    *) echo "needs $needed, which is not a system DLL"; exit 1 ;;
  esac
done
echo "exports: $actual"
