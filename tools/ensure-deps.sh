#!/usr/bin/env bash
# Installs what the build and the tests need where it is missing, with apt-get as root.
# Usage: ensure-deps.sh native|windows|bench|fuzz|package
# Without root and with something missing it says what is missing and fails: nothing
# is ever skipped silently.
set -euo pipefail
side=${1:-native}

missing=()
need_i386=0
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

command -v g++ >/dev/null || missing+=(g++)
# The C hosts of the C interface and its Python script.
command -v gcc >/dev/null || missing+=(gcc)
command -v python3 >/dev/null || missing+=(python3)
command -v cmake >/dev/null || missing+=(cmake)
if [ "$side" != bench ] && [ "$side" != package ]; then
    [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
fi
if [ "$side" != bench ]; then
    # The checks of the shipped library: its exported names (nm, c++filt) and the hosts
    # built against the installed package (pkg-config).
    command -v nm >/dev/null && command -v c++filt >/dev/null || missing+=(binutils)
    command -v pkg-config >/dev/null || missing+=(pkgconf)
fi
# vesklog's command line and JSON: headers that both builds use.
have_pkg libcli11-dev || missing+=(libcli11-dev)
have_pkg nlohmann-json3-dev || missing+=(nlohmann-json3-dev)
# vesklog --forward relp:// natively: librelp (and pkg-config to find it); the tests of
# --forward start their own rsyslogd with imtcp and imrelp, on both sides (the Windows
# vesklog.exe under wine sends to a native rsyslogd).
if [ "$side" != windows ]; then
    have_pkg librelp-dev || missing+=(librelp-dev)
    command -v pkg-config >/dev/null || missing+=(pkgconf)
fi
if [ "$side" = native ] || [ "$side" = windows ]; then
    command -v rsyslogd >/dev/null || missing+=(rsyslog)
    have_pkg rsyslog-relp || missing+=(rsyslog-relp)
fi
# The test of vesklog's lnav format: lnav reads a log of the library headless. The test of
# its manual page reads it with man (groff formats it).
if [ "$side" = native ]; then
    command -v lnav >/dev/null || missing+=(lnav)
    command -v man >/dev/null || missing+=(man-db)
    command -v groff >/dev/null || missing+=(groff-base)
fi
# The benchmarks: Google Benchmark, the peer loggers, the table printer, and the Windows
# half (below) under wine.
if [ "$side" = bench ]; then
    have_pkg libbenchmark-dev || missing+=(libbenchmark-dev)
    have_pkg libspdlog-dev || missing+=(libspdlog-dev)
    have_pkg libgoogle-glog-dev || missing+=(libgoogle-glog-dev)
    command -v python3 >/dev/null || missing+=(python3)
fi
# The fuzz targets: clang and its libFuzzer and sanitizer runtimes.
if [ "$side" = fuzz ]; then
    command -v clang++ >/dev/null || missing+=(clang)
    have_pkg libclang-rt-14-dev || missing+=(libclang-rt-14-dev)
fi
# The release packages (make package) and their checks: both targets' builds, CPack's
# Debian packages (dpkg-shlibdeps for Depends, file and readelf to find the binaries, gzip
# for the documentation), unzip for the zip, and the hosts under wine (below).
if [ "$side" = package ]; then
    command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
    command -v file >/dev/null || missing+=(file)
    command -v readelf >/dev/null || missing+=(binutils)
    command -v gzip >/dev/null || missing+=(gzip)
    command -v unzip >/dev/null || missing+=(unzip)
    # The Debian change log is written from CHANGELOG.md by a Python script (python3,
    # above) and checked with dpkg-parsechangelog (dpkg-dev); the packages are checked as
    # a distribution checks them: lintian, and hardening-check of devscripts.
    command -v lintian >/dev/null || missing+=(lintian)
    command -v hardening-check >/dev/null || missing+=(devscripts)
fi
if [ "$side" = windows ] || [ "$side" = bench ] || [ "$side" = package ]; then
    command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686-posix)
    command -v i686-w64-mingw32-gcc-posix >/dev/null || missing+=(gcc-mingw-w64-i686-posix)
    command -v i686-w64-mingw32-windres >/dev/null || missing+=(binutils-mingw-w64-i686)
    have_pkg wine32:i386 || { missing+=(wine32:i386); need_i386=1; }
    command -v wine >/dev/null || missing+=(wine)
    # The 64-bit DLL: its cross compiler, and wine64, which runs the 64-bit programs in a
    # 64-bit prefix (wine hands them to it).
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
    command -v x86_64-w64-mingw32-gcc-posix >/dev/null || missing+=(gcc-mingw-w64-x86-64-posix)
    command -v x86_64-w64-mingw32-windres >/dev/null || missing+=(binutils-mingw-w64-x86-64)
    have_pkg wine64 || missing+=(wine64)
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "error: missing for the $side build: ${missing[*]}" >&2
    echo "error: install them as root (apt-get install ${missing[*]}), or run 'make test' as root." >&2
    exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ $need_i386 -eq 1 ]; then
    dpkg --add-architecture i386
fi
# dpkg's lock may be held by another user of apt on this machine: wait for it.
apt-get -o DPkg::Lock::Timeout=600 update -q
apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
