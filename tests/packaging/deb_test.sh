#!/usr/bin/env bash
# Builds the qmend Debian package from the build folder, checks its control data (no Qt among
# its dependencies, libgit2 and libcrypto among them), runs lintian when it is installed, and runs the
# packaged program and manual page from the unpacked package. Skips (77) without cpack or dpkg-deb.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
command -v cpack >/dev/null && command -v dpkg-deb >/dev/null || { echo "needs cpack and dpkg-deb"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/qmend_*.deb)
[[ -f $deb ]] || fail "no qmend package"
dpkg-deb --info "$deb" >"$work/info"
grep -q '^ Package: qmend$' "$work/info" || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libpcre2-8-0* && $depends == *libc6* ]] || fail "dependencies not from the program: $depends"
[[ $depends != *qt* && $depends != *Qt* ]] || fail "qmend depends on Qt: $depends"
# libgit2 is loaded when ignore rules are read, not linked: dpkg-shlibdeps cannot see it.
[[ $depends == *libgit2-* ]] || fail "qmend does not depend on libgit2, which it loads: $depends"
# libcrypto likewise, when a run that changes files takes its first hash.
[[ $depends == *libssl3* ]] || fail "qmend does not depend on libcrypto (libssl3), which it loads: $depends"

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/qmend usr/share/man/man1/qmend.1.gz usr/share/bash-completion/completions/qmend \
         usr/share/zsh/vendor-completions/_qmend usr/share/fish/vendor_completions.d/qmend.fish \
         usr/share/doc/qmend/copyright usr/share/doc/qmend/changelog.Debian.gz; do
  [[ -e $work/root/$f ]] || fail "missing $f"
done
if command -v readelf >/dev/null && readelf -d "$work/root/usr/bin/qmend" | grep -Eq 'NEEDED.*(libgit2|libcrypto)'; then
  fail "qmend links libgit2 or libcrypto: every start would map and relocate it"
fi
version=$("$work/root/usr/bin/qmend" --version)
[[ $version == "qmend "*"PCRE2 "*", JIT "* ]] || fail "qmend --version: $version"
if command -v man >/dev/null; then
  page=$(MANWIDTH=100 man -l "$work/root/usr/share/man/man1/qmend.1.gz" 2>/dev/null | col -b)
  for word in NAME SYNOPSIS --format --color --max-count --version "Exit status" EXAMPLES "SEE ALSO"; do
    [[ $page == *"$word"* ]] || fail "the manual page lacks $word"
  done
fi
if command -v lintian >/dev/null; then
  # Errors fail the test; the warnings left are listed in the README.
  lintian --allow-root "$deb" >"$work/lintian" 2>&1 || true
  if grep -q '^E:' "$work/lintian"; then cat "$work/lintian"; fail "lintian errors"; fi
  cat "$work/lintian"
fi
echo "ok: $(basename "$deb")"
