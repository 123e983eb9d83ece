#!/usr/bin/env bash
# The Debian package, in three steps that ctest runs in order:
#
#   deb_test.sh build BUILD_DIR OUT_DIR   makes OUT_DIR/zorvan_*.deb with CPack
#   deb_test.sh contents OUT_DIR VERSION PROGRAM...
#                                         its control data, files (the programs in
#                                         /usr/bin among them), SONAME and lintian
#   deb_test.sh install OUT_DIR           installs, reinstalls, removes and purges it
#                                         in a scratch root (root only: an overlay of
#                                         / in a mount namespace of its own)
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

the_deb() {
  local debs=("$1"/zorvan_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $1: ${debs[*]}"
  echo "${debs[0]}"
}

build() {
  local build=$1 out=$2
  rm -rf "$out"
  mkdir -p "$out"
  cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$out/cpack.log")"
  the_deb "$out" >/dev/null
}

contents() {
  local deb version=$2 tmp programs=("${@:3}")
  deb=$(the_deb "$1")
  tmp=$(mktemp -d /tmp/zorvan-deb.XXXXXX)
  # shellcheck disable=SC2064  # this folder, now
  trap "rm -rf '$tmp'" EXIT

  [ "$(dpkg-deb -f "$deb" Package)" = zorvan ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for runtime in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6; do
    [[ "$depends" == *"$runtime"* ]] || fail "Depends lacks $runtime: $depends"
  done
  [[ "$depends" != *-dev* ]] || fail "Depends names a -dev package: $depends"

  dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./||' >"$tmp/files"
  local arch
  arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  local pages=("${programs[@]/#/usr/share/man/man1/}")
  for path in "${programs[@]/#/usr/bin/}" "${pages[@]/%/.1.gz}" usr/share/man/man3/ostrel232.3.gz \
    usr/include/ostrel232.h \
    "usr/lib/$arch/libOstrel232.so.1" "usr/lib/$arch/libOstrel232.so" \
    "usr/lib/$arch/pkgconfig/ostrel232.pc" "usr/lib/$arch/cmake/Ostrel232/Ostrel232Config.cmake" \
    "usr/lib/$arch/cmake/Ostrel232/Ostrel232Targets.cmake" usr/lib/python3/dist-packages/ostrel232.py \
    usr/lib/python3/dist-packages/ostrel232-stubs/__init__.pyi \
    "usr/lib/$arch/wireshark/plugins/zorvan.lua" \
    usr/share/applications/z-term.desktop usr/share/icons/hicolor/scalable/apps/z-term.svg \
    usr/share/doc/zorvan/copyright usr/share/doc/zorvan/changelog.gz usr/share/doc/zorvan/README.md \
    usr/share/bash-completion/completions/zorvan usr/lib/tmpfiles.d/zorvan.conf; do
    grep -qx "$path" "$tmp/files" || fail "the package lacks $path"
  done
  # The store folder is the maintainer scripts' to make and keep, not dpkg's.
  ! grep -q '^var/' "$tmp/files" || fail "the package ships files under /var"

  dpkg-deb -x "$deb" "$tmp/root"
  dpkg-deb -e "$deb" "$tmp/control"
  local lib=$tmp/root/usr/lib/$arch
  local soname
  soname=$(readelf -d "$lib/libOstrel232.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = libOstrel232.so.1 ] || fail "SONAME '$soname'"
  [ -f "$lib/libOstrel232.so.$version" ] || fail "no libOstrel232.so.$version"
  for program in "$tmp"/root/usr/bin/*; do
    readelf -d "$program" | grep -q 'NEEDED.*libOstrel232' || continue
    readelf -d "$program" | grep -q "R.*PATH.*\[\$ORIGIN/../lib/$arch\]" ||
      fail "${program##*/} does not find the library beside it: $(readelf -d "$program" | grep PATH)"
  done
  grep -qx "_INSTALLED_LIBRARY = \"/usr/lib/$arch/libOstrel232.so.1\"" \
    "$tmp/root/usr/lib/python3/dist-packages/ostrel232.py" || fail "the Python module names another library"
  grep -qx 'prefix=/usr' "$lib/pkgconfig/ostrel232.pc" || fail "ostrel232.pc names another prefix"
  # The installed README's links, and theirs, lead to installed documents.
  python3 "$(dirname "$0")/../docs/links.py" --follow "$tmp/root/usr/share/doc/zorvan" ||
    fail "the installed README's links lead nowhere"

  local desktop=$tmp/root/usr/share/applications/z-term.desktop
  grep -qx 'Exec=Z_Term' "$desktop" || fail "the desktop entry starts something else"
  grep -qx 'Categories=Development;' "$desktop" || fail "the desktop entry is not under development tools"
  grep -qx 'Icon=z-term' "$desktop" || fail "the desktop entry names another icon"
  desktop-file-validate "$desktop" || fail "the desktop entry is not valid"

  for script in postinst postrm triggers; do
    [ -f "$tmp/control/$script" ] || fail "no $script"
  done
  grep -qx 'activate-noawait ldconfig' "$tmp/control/triggers" || fail "no ldconfig trigger"

  # Every tag lintian still has is explained in the package's overrides.
  local report status=0
  report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "lintian: $report"
}

install() {
  [ "$(id -u)" -eq 0 ] || skip "installing the package into a scratch root needs root"
  local deb tmp
  deb=$(the_deb "$1")
  tmp=$(mktemp -d /tmp/zorvan-root.XXXXXX)
  # shellcheck disable=SC2064  # this folder, now
  trap "rm -rf '$tmp'" EXIT
  mkdir "$tmp/layer" "$tmp/merged"
  unshare --mount true 2>"$tmp/unshare.err" || skip "no mount namespace here: $(cat "$tmp/unshare.err")"
  cp "$deb" "$tmp/zorvan.deb"
  unshare --mount bash "$0" install-in-namespace "$tmp"
}

# The scratch root: the machine's own files below, every change in an upper
# folder that goes away with the namespace. The upper folder is a tmpfs of
# its own, because an overlay (the root of a container) cannot be one.
install_in_namespace() {
  local tmp=$1 root=$1/merged
  mount --make-rprivate /
  mount -t tmpfs tmpfs "$tmp/layer"
  mkdir "$tmp/layer/upper" "$tmp/layer/work"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$tmp/layer/upper,workdir=$tmp/layer/work" "$root" ||
    skip "no overlay of / here"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/run"
  cp "$tmp/zorvan.deb" "$root/root/zorvan.deb"
  in_root() { chroot "$root" "$@"; }
  store=/var/lib/zorvan

  in_root rm -rf "$store"
  in_root dpkg -r zorvan >/dev/null 2>&1 || true
  in_root dpkg -i /root/zorvan.deb >"$tmp/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$tmp/dpkg.log")"
  [ "$(in_root stat -c '%U:%G %a' "$store")" = "root:dialout 2775" ] ||
    fail "the store folder is $(in_root stat -c '%U:%G %a' "$store")"
  local library found
  library=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libOstrel232.so.1
  found=$(in_root ldd /usr/bin/Z_Term | sed -n 's/.*libOstrel232\.so\.1 => \([^ ]*\).*/\1/p')
  [ -n "$found" ] && [ "$(in_root readlink -f "$found")" = "$(in_root readlink -f "$library")" ] ||
    fail "Z_Term does not load the installed library: $(in_root ldd /usr/bin/Z_Term | grep Ostrel)"
  # Debian's own python3, which the package recommends, searches dist-packages.
  [ "$(in_root env -u OSTREL232_LIBRARY -u PYTHONPATH /usr/bin/python3 -c \
    'import ostrel232; print(ostrel232.get_log_params().Size, ostrel232.library_path())')" = \
    "376 $library" ] ||
    fail "the installed Python module does not reach the installed library"
  in_root pkg-config --exists ostrel232 || fail "pkg-config does not know ostrel232"
  # Wireshark finds the dissector by itself, where it is installed.
  if in_root sh -c 'command -v tshark' >/dev/null; then
    in_root tshark -G plugins 2>/dev/null | grep -q "wireshark/plugins/zorvan.lua" ||
      fail "tshark does not load the installed dissector"
  fi

  # A catalogue in the store outlives a reinstall and a removal, not a purge;
  # an administrator's own owner and mode (dpkg-statoverride) are kept.
  echo catalogue | in_root tee "$store/HKEY_LOCAL_MACHINE.reg" >/dev/null
  in_root dpkg-statoverride --update --add root root 0750 "$store"
  in_root dpkg -i /root/zorvan.deb >"$tmp/dpkg.log" 2>&1 || fail "reinstall: $(cat "$tmp/dpkg.log")"
  [ "$(in_root stat -c '%U:%G %a' "$store")" = "root:root 750" ] || fail "the override was not kept"
  in_root dpkg-statoverride --remove "$store"
  in_root dpkg -r zorvan >"$tmp/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$tmp/dpkg.log")"
  [ ! -e "$root/usr/bin/Z_Term" ] || fail "Z_Term stayed after removal"
  [ "$(in_root cat "$store/HKEY_LOCAL_MACHINE.reg")" = catalogue ] || fail "removal lost the store"
  in_root dpkg -P zorvan >"$tmp/dpkg.log" 2>&1 || fail "dpkg -P: $(cat "$tmp/dpkg.log")"
  [ ! -e "$root$store" ] || fail "the store outlived the purge"
  echo "package install test: passed"
}

case "${1:-}" in
  build) build "$2" "$3" ;;
  contents) contents "${@:2}" ;;
  install) install "$2" ;;
  install-in-namespace) install_in_namespace "$2" ;;
  *) fail "usage: $0 build BUILD OUT | contents OUT VERSION PROGRAM... | install OUT" ;;
esac
