#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a newcomer would:
# a C program built with pkg-config, a CMake project with find_package, the
# Python module, and the installed programs, each against the installed
# library and the installed simulator, never the build tree.
#
# Usage: install_test.sh BUILD_DIR C_COMPILER
set -euo pipefail
build=$(cd "$1" && pwd) cc=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/ostrel232-install.XXXXXX)
sim=
cleanup() {
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"

pc=$(find "$prefix" -name ostrel232.pc)
[ -n "$pc" ] || fail "no ostrel232.pc installed"
export PKG_CONFIG_PATH=${pc%/*}
libdir=$(pkg-config --variable=libdir ostrel232)
[ "$(pkg-config --variable=prefix ostrel232)" = "$prefix" ] || fail "ostrel232.pc names another prefix"
[ "$(pkg-config --modversion ostrel232)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "ostrel232.pc carries another version than the project"

# The versioned library and its links.
soname=$(readelf -d "$libdir/libOstrel232.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libOstrel232.so.1 ] || fail "SONAME is '$soname'"
[ "$(readlink "$libdir/libOstrel232.so")" = libOstrel232.so.1 ] || fail "libOstrel232.so does not link to the SONAME"
[ -f "$(readlink -f "$libdir/libOstrel232.so.1")" ] || fail "libOstrel232.so.1 leads nowhere"
[ -f "$prefix/include/ostrel232.h" ] || fail "no header"
# The installed README's links, and theirs, lead to installed documents.
python3 "$here/../docs/links.py" --follow "$prefix/share/doc/zorvan" ||
  fail "the installed README's links lead nowhere"

# The installed simulator as the reader, on a pseudo-terminal as COM5.
ports=$tmp/ports
mkdir "$ports"
export ZORVAN_PORTS_DIR=$ports ZORVAN_LOCK_DIR=$ports
printf '10 data 12 34\n' >"$tmp/scenario"
"$prefix/bin/zorvan-sim" --com 5 --link-dir "$ports" --scenario "$tmp/scenario" --quiet >"$tmp/sim.out" &
sim=$!
for _ in $(seq 100); do grep -q '^ready' "$tmp/sim.out" && break; sleep 0.05; done
grep -q '^ready' "$tmp/sim.out" || fail "the installed simulator did not start: $(cat "$tmp/sim.out")"
unset LD_LIBRARY_PATH OSTREL232_LIBRARY
expected="result 0 data 12 34"

# A C program built with pkg-config (the prefix is not on the loader's
# path, so the program carries it, as docs/manual/c-and-python.md says).
# shellcheck disable=SC2046  # pkg-config's flags are words
"$cc" -std=c11 -Wall -Werror "$here/exchange.c" $(pkg-config --cflags --libs ostrel232) \
  -Wl,-rpath,"$libdir" -o "$tmp/exchange"
[ "$("$tmp/exchange" 5)" = "$expected" ] || fail "the pkg-config program: $("$tmp/exchange" 5 || true)"

# A CMake project with find_package.
cmake -S "$here/find_package" -B "$tmp/user" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  >"$tmp/user.log" || fail "find_package project: $(cat "$tmp/user.log")"
cmake --build "$tmp/user" >>"$tmp/user.log" || fail "find_package build: $(cat "$tmp/user.log")"
[ "$("$tmp/user/exchange" 5)" = "$expected" ] || fail "the find_package program: $("$tmp/user/exchange" 5 || true)"
grep -rq "$build" "$tmp/user/build.ninja" "$tmp/user/CMakeCache.txt" 2>/dev/null &&
  fail "the find_package project reached into the build tree"

# The Python module finds the library it was installed with, from any folder.
python=$(find "$prefix" -name ostrel232.py)
answer=$(cd / && PYTHONPATH=${python%/*} python3 -c '
import ostrel232
ostrel232.set_port_params(ostrel232.TPortParams(ComPort=5, BaudRate=115200, WaitPortTimeout=1000,
                                                ReadTotalTimeout=1000, ReadNextByteTimeout=100))
answer = ostrel232.io(0x01, 0x10)
print(ostrel232.library_path(), answer.result.name, answer.data.hex(" ").upper())')
[ "$answer" = "$libdir/libOstrel232.so.1 OK 12 34" ] || fail "the Python module: $answer"

# A type checker sees the installed module's types, as it would in
# dist-packages: the prefix's folder is a site folder (a .pth of an
# interpreter's own), where mypy reads only what says it has types.
/usr/bin/python3 -m venv --without-pip "$tmp/venv"
site=$("$tmp/venv/bin/python" -c 'import site; print(site.getsitepackages()[0])')
echo "${python%/*}" >"$site/prefix.pth"
cat >"$tmp/typed.py" <<'EOF'
import ostrel232
answer: ostrel232.Answer = ostrel232.SerialPort(5).io(0x01, 0x10)
frame: bytes = answer.request
ostrel232.io("01", 0x10)
EOF
checked=$(cd "$tmp" && mypy --python-executable "$tmp/venv/bin/python" --no-incremental \
  --cache-dir=/dev/null typed.py 2>&1 || true)
# Exactly the one wrong call, however another version of mypy words the rest.
[ "$(grep -c ': error:' <<<"$checked")" = 1 ] &&
  grep -q '^typed.py:4: error: Argument 1 to "io" has incompatible type "str"; expected "int"' \
    <<<"$checked" || fail "mypy on the installed module: $checked"

# The installed programs on the library find it in their own prefix.
for program in "$prefix"/bin/*; do
  readelf -d "$program" | grep -q 'NEEDED.*libOstrel232' || continue
  found=$(ldd "$program" | sed -n 's/.*libOstrel232\.so\.1 => \([^ ]*\).*/\1/p')
  [ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$libdir/libOstrel232.so.1")" ] ||
    fail "${program##*/} loads '$found', not the installed library"
done
# Z_Term, for real: it starts from the prefix (and is stopped while it waits
# for the user).
if [ -x "$prefix/bin/Z_Term" ]; then
  set +e
  ZORVAN_MACHINE_STORE=$tmp/machine.reg ZORVAN_USER_STORE=$tmp/user.reg QT_QPA_PLATFORM=offscreen \
    timeout 2 "$prefix/bin/Z_Term" >"$tmp/z_term.log" 2>&1
  status=$?
  set -e
  [ "$status" -eq 124 ] || fail "the installed Z_Term ended with $status: $(cat "$tmp/z_term.log")"
fi
echo "install test: passed ($prefix)"
