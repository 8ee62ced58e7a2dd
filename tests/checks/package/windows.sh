#!/usr/bin/env bash
# A Windows zip as a user gets it. Checks that the zip `make package` left in build/
# holds what a plain install of the same build installs, with the files a host needs;
# then unpacks it into an empty directory with the README's own command, builds the hosts
# of README.md's "Install and link" against it with its commands as written (read from
# README.md: a C++ host with the zip's toolchain file and find_package by CMAKE_PREFIX_PATH
# alone, the C sample with pkg-config), runs them and vesklog.exe under wine, and checks
# that the programs need nothing beside them but VeskLib.dll and the system.
#
#     windows.sh SOURCE_DIR BUILD_DIR WORK_DIR VERSION WINE_RUN WINEPREFIX OBJDUMP ARCH
#
# ARCH is win32 (the 32-bit zip, the README blocks unpack-zip and zip-hosts, a 32-bit
# prefix) or win64 (the 64-bit zip, the blocks unpack-zip-win64 and zip-hosts-win64, a
# 64-bit prefix). WINE_RUN is cmake/wine-run.sh: it creates the wine prefix and starts the
# wine server apart from this script's output; the README's "wine" commands then run in
# that prefix.
set -euo pipefail

[ $# -eq 8 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR WORK_DIR VERSION WINE_RUN WINEPREFIX OBJDUMP win32|win64" >&2; exit 2; }
SOURCE_DIR=$1
BUILD_DIR=$2
WORK_DIR=$3
VERSION=$4
WINE_RUN=$5
PREFIX=$6
OBJDUMP=$7
ARCH=$8
README=$SOURCE_DIR/README.md
# shellcheck source=readme.sh
. "$(dirname "$0")/readme.sh"

case "$ARCH" in
    win32)
        BLOCK_SUFFIX="" TOOLCHAIN=toolchain-mingw32.cmake FORMAT=pei-i386 WINE_ARGS=() ;;
    win64)
        BLOCK_SUFFIX=-win64 TOOLCHAIN=toolchain-mingw64.cmake FORMAT=pei-x86-64 WINE_ARGS=(--win64) ;;
    *) fail "ARCH is win32 or win64, not \"$ARCH\"" ;;
esac

ZIP=$SOURCE_DIR/build/VeskLib-$VERSION-$ARCH.zip
[ -f "$ZIP" ] || fail "no $ZIP: run make package first"

rm -rf "$WORK_DIR"
mkdir -p "$WORK_DIR"/{home,host,contents}
cd "$WORK_DIR"

# --- What the zip holds ---------------------------------------------------------------------

echo "== $ZIP: $(stat -c %s "$ZIP") bytes"
unzip -l "$ZIP"
unzip -Z1 "$ZIP" | grep -v '/$' | sort >contents/zip
for file in bin/VeskLib.dll bin/vesklog.exe lib/VeskLib.lib include/VeskLib/VeskLib.h \
    include/VeskLib/VeskLibC.h include/VeskLib/VeskLibVersion.h \
    lib/cmake/VeskLib/VeskLibConfig.cmake lib/cmake/VeskLib/VeskLibConfigVersion.cmake \
    lib/cmake/VeskLib/VeskLibTargets.cmake lib/cmake/VeskLib/$TOOLCHAIN \
    lib/pkgconfig/VeskLib.pc share/doc/VeskLib/LICENSE share/doc/VeskLib/CHANGELOG.md \
    share/doc/VeskLib/README.md; do
    grep -qxF "$file" contents/zip || fail "the zip lacks $file"
done
cmake --install "$BUILD_DIR" --prefix "$WORK_DIR/stage" >/dev/null
(cd stage && find . ! -type d | sed 's|^\./||' | sort) >contents/install
if ! diff -u contents/install contents/zip; then
    fail "the zip does not hold what the install rules install (- only installed, + only zipped)"
fi
echo "ok: the zip holds the $(wc -l <contents/install) files of the install"

# --- Unpacked and used ----------------------------------------------------------------------

unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR CMAKE_PREFIX_PATH CC CXX \
    CFLAGS CXXFLAGS LDFLAGS DISPLAY WAYLAND_DISPLAY
export HOME=$WORK_DIR/home
readme_run "$README" "unpack-zip$BLOCK_SUFFIX" "$SOURCE_DIR" unpack.out
[ -f "$HOME/vesklib-$ARCH/bin/VeskLib.dll" ] || fail "the README's unpack left no bin/VeskLib.dll in $HOME/vesklib-$ARCH"

for file in host.cpp CMakeLists.txt pump.c; do
    readme_file "$README" "$file" host
done

# The README's wine commands run in the check's prefix, with wine's own messages off.
"$WINE_RUN" "${WINE_ARGS[@]}" "$PREFIX" cmd.exe /c exit
# shellcheck disable=SC2154
trap 'status=$?; WINEPREFIX=$PREFIX wineserver -k 2>/dev/null || true; exit $status' EXIT
export WINEPREFIX=$PREFIX WINEARCH=$ARCH WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    LC_ALL=C.UTF-8 LANG=C.UTF-8

readme_run "$README" "zip-hosts$BLOCK_SUFFIX" host hosts.out
warn=$(line_pattern WARN "Pressure 3 bar")
expect_count "the C++ host and the C sample logged their lines" host/pump.log "$warn" 2
expect_count "the C sample's tracer lines" host/pump.log "$(line_pattern FUNC "main - (Entry|Exit)")" 2
expect_count "vesklog.exe printed both lines" hosts.out "$warn" 2

# The shipped images are linked with ASLR and DEP (and 64-bit ASLR in a 64-bit zip); their
# stack protection is the build's check, which has their symbols.
case "$("$OBJDUMP" -f "$HOME/vesklib-$ARCH/bin/VeskLib.dll")" in
    *pei-x86-64*) pointer_size=8 ;;
    *) pointer_size=4 ;;
esac
cmake -DOBJDUMP="$OBJDUMP" -DPOINTER_SIZE=$pointer_size -DSTACK_PROTECTOR=OFF \
    "-DIMAGES=$HOME/vesklib-$ARCH/bin/VeskLib.dll;$HOME/vesklib-$ARCH/bin/vesklog.exe" \
    -P "$SOURCE_DIR/tests/checks/windows_hardening.cmake"

# The zip's binaries and the hosts are of the zip's architecture, and need nothing beside
# them but VeskLib.dll: the C++ host carries its runtime.
cmake -DOBJDUMP="$OBJDUMP" -DFORMAT=$FORMAT "-DDLLS=$HOME/vesklib-$ARCH/bin/VeskLib.dll" \
    "-DPROGRAMS=$HOME/vesklib-$ARCH/bin/vesklog.exe;$WORK_DIR/host/build-$ARCH/myhost.exe;$WORK_DIR/host/build-$ARCH/pump.exe" \
    -P "$SOURCE_DIR/tests/checks/windows_imports.cmake"

# A host of the other pointer size does not take this package: its version file refuses
# it, so that a 32-bit host is never linked against the 64-bit DLL or the other way round.
if [ "$ARCH" = win64 ]; then OTHER=toolchain-mingw32.cmake; else OTHER=toolchain-mingw64.cmake; fi
if cmake -S host -B other-size --toolchain "$SOURCE_DIR/cmake/$OTHER" \
    -DCMAKE_PREFIX_PATH="$HOME/vesklib-$ARCH" >other-size.out 2>&1; then
    cat other-size.out >&2
    fail "a host configured with $OTHER took the $ARCH package"
fi
grep -qE "\((32|64)bit\)" other-size.out || { cat other-size.out >&2; fail "the refusal does not name the pointer size"; }
echo "ok: a host configured with $OTHER does not find the $ARCH package"
echo "Windows zip ($ARCH): all checks held"
