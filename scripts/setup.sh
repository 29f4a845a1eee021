#!/usr/bin/env bash
# Installs the Debian packages Quillmend needs to build, test and run, when they are missing.
set -euo pipefail

# libgit2-dev brings the headers and, as its dependency, the runtime package with the library
# qmend loads by its soname when it reads ignore rules (libgit2-1.5 on Debian 12).
packages=(
  g++ cmake make pkg-config perl python3
  qt6-base-dev libpcre2-dev libcli11-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libacl1-dev libattr1-dev libssl-dev acl attr strace libgit2-dev git
  nlohmann-json3-dev libncurses-dev dpkg-dev lintian man-db groff-base
  xvfb xauth
  python3-pyatspi dbus-daemon at-spi2-core
  desktop-file-utils appstream
)
if [[ "${QM_WITH_FUZZ:-0}" == 1 ]]; then packages+=(clang libclang-rt-14-dev); fi
# The tools bench/ times qmend against, hyperfine to time them, and the Linux kernel's source tree
# (unpacked once by bench/as_called.sh) as the corpus nobody here wrote; xz-utils unpacks it,
# util-linux brings taskset and coreutils nproc.
if [[ "${QM_WITH_BENCH:-0}" == 1 ]]; then
  packages+=(ripgrep sd sed grep time hyperfine ugrep linux-source xz-utils util-linux coreutils findutils)
fi
# Hyperscan, for the prefilter comparison in bench/ only; Debian builds it for amd64 alone.
if [[ "${QM_WITH_BENCH:-0}" == 1 && $(dpkg --print-architecture) == amd64 ]]; then packages+=(libhyperscan-dev); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
