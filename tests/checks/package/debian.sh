#!/usr/bin/env bash
# The Debian packages as a user gets them. Checks what each package that `make package`
# left in build/ holds (against a plain install of the same build) and its control fields,
# its Depends against the packages of the libraries its binaries need; then installs them
# into this machine with the README's own command, builds and runs the hosts of README.md's
# "Install and link" against /usr with its commands as written (read from README.md: host
# with pkg-config, host with find_package, the C and the Python sample), runs vesklog from
# PATH, checks the installed binaries with hardening-check, removes the packages with the
# README's commands (remove, then purge; and purge alone after a second install) and
# checks that nothing of them is left.
#
#     debian.sh SOURCE_DIR BUILD_DIR WORK_DIR VERSION LIBDIR
#     debian.sh --remove         removes the packages where they are installed
#
# LIBDIR is the build's library directory below /usr (lib/<triplet>). Installing needs
# root. The packages are removed again whatever happens (a trap; `make test-package` also
# runs --remove afterwards, in case this script was killed), and a run holds a lock that
# every checkout on this machine shares, so that two runs never install or remove them
# under each other. apt-get waits for dpkg's lock, which other users of apt may hold.
set -euo pipefail

LOCK=/tmp/vesklib-debian-packages.lock
APT_OPTIONS=(-y -q -o DPkg::Lock::Timeout=900)
export DEBIAN_FRONTEND=noninteractive

# Our packages (the runtime's name carries the major version) that dpkg knows in any state.
present_packages() {
    local package
    for package in "${PACKAGES[@]}"; do
        if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qv '^unknown ok not-installed$'; then
            echo "$package"
        fi
    done
}

remove_packages() {
    local present
    present=$(present_packages)
    if [ -n "$present" ]; then
        echo "== removing $(echo $present)"
        # shellcheck disable=SC2086
        apt-get "${APT_OPTIONS[@]}" purge $present || dpkg --purge $present
    fi
}

if [ "${1:-}" = "--remove" ]; then
    PACKAGES=(libvesklib0 libvesklib-dev vesklog)
    exec 9>"$LOCK"
    flock 9
    remove_packages
    exit 0
fi

[ $# -eq 5 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR WORK_DIR VERSION LIBDIR | $0 --remove" >&2; exit 2; }
SOURCE_DIR=$1
BUILD_DIR=$2
WORK_DIR=$3
VERSION=$4
LIBDIR=$5
README=$SOURCE_DIR/README.md
# shellcheck source=readme.sh
. "$(dirname "$0")/readme.sh"

MAJOR=${VERSION%%.*}
RUNTIME=libvesklib$MAJOR
PACKAGES=("$RUNTIME" libvesklib-dev vesklog)
ARCH=$(dpkg --print-architecture)

[ "$(id -u)" -eq 0 ] || fail "the packages are installed into /usr: run this check as root (make test does)"

rm -rf "$WORK_DIR"
mkdir -p "$WORK_DIR"/{home,tmp,host,contents}
cd "$WORK_DIR"

# --- What the packages hold ---------------------------------------------------------------

declare -A DEB
for package in "${PACKAGES[@]}"; do
    DEB[$package]=$SOURCE_DIR/build/${package}_${VERSION}_${ARCH}.deb
    [ -f "${DEB[$package]}" ] || fail "no ${DEB[$package]}: run make package first"
done
found=$(cd "$SOURCE_DIR/build" && ls -- *.deb | sort | tr '\n' ' ')
wanted=$(for package in "${PACKAGES[@]}"; do basename "${DEB[$package]}"; done | sort | tr '\n' ' ')
[ "$found" = "$wanted" ] || fail "build/ holds other packages than make package makes: $found"

# The files (no directories) of a package, one a line, without the leading "./".
deb_files() {
    dpkg-deb -c "${DEB[$1]}" | awk '{ print $6 }' | sed 's|^\./||' | grep -v -e '/$' -e '^$' | sort
}
for package in "${PACKAGES[@]}"; do
    deb_files "$package" >"contents/$package"
    echo "== $package: $(wc -l <"contents/$package") files, $(stat -c %s "${DEB[$package]}") bytes"
    dpkg-deb -c "${DEB[$package]}"
done

# expect_files PACKAGE FILE...: the package holds each FILE.
expect_files() {
    local package=$1 file
    shift
    for file in "$@"; do
        grep -qxF "$file" "contents/$package" || fail "$package lacks $file"
    done
}
# expect_only PACKAGE PATTERN: every file of the package matches PATTERN.
expect_only() {
    if grep -vE "$2" "contents/$1"; then fail "$1 holds the files above, outside $2"; fi
}

docs() { echo "usr/share/doc/$1/copyright usr/share/doc/$1/changelog.gz usr/share/doc/$1/CHANGELOG.md.gz"; }
# shellcheck disable=SC2046
expect_files "$RUNTIME" "usr/$LIBDIR/libVeskLib.so.$MAJOR" "usr/$LIBDIR/libVeskLib.so.$VERSION" \
    $(docs "$RUNTIME")
expect_only "$RUNTIME" "^(usr/$LIBDIR/libVeskLib\.so\.[0-9.]+|usr/share/doc/$RUNTIME/.*)$"
# shellcheck disable=SC2046
expect_files libvesklib-dev usr/include/VeskLib/VeskLib.h usr/include/VeskLib/VeskLibC.h \
    usr/include/VeskLib/VeskLibVersion.h "usr/$LIBDIR/libVeskLib.so" \
    "usr/$LIBDIR/cmake/VeskLib/VeskLibConfig.cmake" \
    "usr/$LIBDIR/cmake/VeskLib/VeskLibConfigVersion.cmake" \
    "usr/$LIBDIR/cmake/VeskLib/VeskLibTargets.cmake" "usr/$LIBDIR/pkgconfig/VeskLib.pc" \
    $(docs libvesklib-dev) usr/share/doc/libvesklib-dev/README.md.gz
expect_only libvesklib-dev "^(usr/include/VeskLib/|usr/$LIBDIR/libVeskLib\.so$|usr/$LIBDIR/cmake/VeskLib/|usr/$LIBDIR/pkgconfig/VeskLib\.pc$|usr/share/doc/libvesklib-dev/)"
# shellcheck disable=SC2046
expect_files vesklog usr/bin/vesklog $(docs vesklog)
expect_only vesklog "^(usr/bin/vesklog|usr/share/|etc/)"
if grep -E "^usr/share/doc/" "contents/vesklog" | grep -v "^usr/share/doc/vesklog/"; then
    fail "vesklog holds documentation of another package"
fi
# vesklog's lnav formats, wherever its install rule puts them.
for format in "$SOURCE_DIR"/apps/vesklog/lnav/*.json; do
    [ -e "$format" ] || continue
    grep -qE "/$(basename "$format")\$" contents/vesklog || fail "vesklog lacks the lnav format $(basename "$format")"
    echo "ok: vesklog holds the lnav format $(grep -E "/$(basename "$format")\$" contents/vesklog)"
done
# What a package installs below /etc is its conffiles, and nothing else is.
for package in "${PACKAGES[@]}"; do
    wanted=$(grep '^etc/' "contents/$package" | sed 's|^|/|' || true)
    got=$(dpkg-deb -I "${DEB[$package]}" conffiles 2>/dev/null | sort || true)
    [ "$wanted" = "$got" ] || fail "$package: conffiles '$got', its files below /etc '$wanted'"
done

# Together the packages hold every file that a plain install of the same build installs,
# each once; they carry the documentation in their own directories instead of
# share/doc/VeskLib.
# What the install puts below <prefix>/etc, the packages put in /etc.
DESTDIR=$WORK_DIR/stage cmake --install "$BUILD_DIR" >/dev/null
(cd stage && find . ! -type d | sed 's|^\./||; s|^usr/etc/|etc/|' | grep -v '^usr/share/doc/VeskLib/' | sort) >contents/install
cat "${PACKAGES[@]/#/contents/}" | grep -v '^usr/share/doc/' | sort >contents/union
dups=$(sort contents/union | uniq -d)
[ -z "$dups" ] || fail "files in more than one package: $dups"
if ! diff -u contents/install contents/union; then
    fail "the packages do not hold what the install rules install (- only installed, + only packaged)"
fi
echo "ok: the packages hold the $(wc -l <contents/install) files of the install, each once"

# Control fields.
field() { dpkg-deb -f "${DEB[$1]}" "$2"; }
for package in "${PACKAGES[@]}"; do
    [ "$(field "$package" Package)" = "$package" ] || fail "${DEB[$package]}: Package $(field "$package" Package)"
    [ "$(field "$package" Version)" = "$VERSION" ] || fail "$package: Version $(field "$package" Version)"
    [ "$(field "$package" Architecture)" = "$ARCH" ] || fail "$package: Architecture $(field "$package" Architecture)"
done
[ "$(field "$RUNTIME" Section)" = libs ] || fail "$RUNTIME: Section $(field "$RUNTIME" Section)"
[ "$(field libvesklib-dev Section)" = libdevel ] || fail "libvesklib-dev: Section"
[ "$(field libvesklib-dev Depends)" = "$RUNTIME (= $VERSION)" ] ||
    fail "libvesklib-dev: Depends '$(field libvesklib-dev Depends)', expected '$RUNTIME (= $VERSION)'"
shlibs=$(dpkg-deb -I "${DEB[$RUNTIME]}" shlibs)
[ "$shlibs" = "libVeskLib $MAJOR $RUNTIME (>= $VERSION)" ] || fail "$RUNTIME: shlibs '$shlibs'"
triggers=$(dpkg-deb -I "${DEB[$RUNTIME]}" triggers)
[ "$triggers" = "activate-noawait ldconfig" ] || fail "$RUNTIME: triggers '$triggers'"
# No package has maintainer scripts: the trigger updates the loader's cache.
for package in "${PACKAGES[@]}"; do
    for script in preinst postinst prerm postrm config; do
        if dpkg-deb -I "${DEB[$package]}" "$script" >/dev/null 2>&1; then
            fail "$package has a $script"
        fi
    done
done

# The change log: Debian's format, of the source package vesklib, its newest entry this
# version; CHANGELOG.md beside it as it is in the source tree.
for package in "${PACKAGES[@]}"; do
    [ "$(field "$package" Source)" = vesklib ] || fail "$package: Source '$(field "$package" Source)'"
    dpkg-deb --fsys-tarfile "${DEB[$package]}" |
        tar -xOf - "./usr/share/doc/$package/changelog.gz" | gzip -dc >"contents/$package.changelog"
    parsed=$(dpkg-parsechangelog -l "contents/$package.changelog" -S Source)/$(dpkg-parsechangelog -l "contents/$package.changelog" -S Version)
    [ "$parsed" = "vesklib/$VERSION" ] || fail "$package: its changelog.gz begins with $parsed"
    dpkg-deb --fsys-tarfile "${DEB[$package]}" |
        tar -xOf - "./usr/share/doc/$package/CHANGELOG.md.gz" | gzip -dc | cmp - "$SOURCE_DIR/CHANGELOG.md" ||
        fail "$package: CHANGELOG.md.gz is not CHANGELOG.md"
done
echo "ok: every package has the change log of vesklib $VERSION in Debian's format, and CHANGELOG.md"

# Depends names exactly the packages that hold the libraries the binaries need (NEEDED),
# found here independently of dpkg-shlibdeps: through the loader, then dpkg -S.
owner_of() {
    local path=$1 owner
    for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
        if owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1) && [ -n "$owner" ]; then
            echo "${owner%%:*}"
            return 0
        fi
    done
    fail "no package holds $path"
}
needed_packages() {
    local binary=$1 soname path
    for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldd "$binary" | awk -v so="$soname" '$1 == so { print $3 }')
        [ -n "$path" ] || fail "$binary: the loader does not find $soname"
        owner_of "$path"
    done | sort -u
}
depends_names() {
    field "$1" Depends | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g' | { grep -v '^$' || true; } | sort -u
}
mkdir -p unpacked
for package in "$RUNTIME" vesklog; do
    dpkg-deb -x "${DEB[$package]}" "unpacked/$package"
done
check_depends() {
    local package=$1 binary=$2 wanted got
    wanted=$(needed_packages "$binary" | tr '\n' ' ')
    got=$(depends_names "$package" | tr '\n' ' ')
    [ -n "$got" ] || fail "$package: no Depends"
    [ "$wanted" = "$got" ] || fail "$package: Depends names '$got', its binary needs '$wanted'"
    echo "ok: $package Depends: $(field "$package" Depends)"
}
check_depends "$RUNTIME" "unpacked/$RUNTIME/usr/$LIBDIR/libVeskLib.so.$VERSION"
# The symbols file names each name the library exports, each once, at this version.
dpkg-deb -I "${DEB[$RUNTIME]}" symbols >contents/symbols
[ "$(head -n 1 contents/symbols)" = "libVeskLib.so.$MAJOR $RUNTIME #MINVER#" ] ||
    fail "$RUNTIME: symbols begins '$(head -n 1 contents/symbols)'"
grep -qxF "* Build-Depends-Package: libvesklib-dev" contents/symbols ||
    fail "$RUNTIME: its symbols file names no Build-Depends-Package"
nm -D --defined-only "unpacked/$RUNTIME/usr/$LIBDIR/libVeskLib.so.$VERSION" |
    awk '{ print " " $NF "@Base '"$VERSION"'" }' | sort -u >contents/symbols.wanted
grep '^ ' contents/symbols | sort >contents/symbols.got
diff -u contents/symbols.wanted contents/symbols.got ||
    fail "$RUNTIME: the symbols file does not list what the library exports (- exported only, + listed only)"
echo "ok: $RUNTIME's symbols file lists the $(wc -l <contents/symbols.got) names the library exports"
# No binary keeps the compilers' .comment section.
for binary in "unpacked/$RUNTIME/usr/$LIBDIR/libVeskLib.so.$VERSION" unpacked/vesklog/usr/bin/vesklog; do
    if readelf -S -W "$binary" | grep -qF ' .comment '; then fail "$binary has a .comment section"; fi
done
check_depends vesklog unpacked/vesklog/usr/bin/vesklog
if readelf -d unpacked/vesklog/usr/bin/vesklog | grep -q 'libVeskLib'; then
    fail "vesklog links the library, which its package does not depend on"
fi

# --- Installed into this machine ---------------------------------------------------------

exec 9>"$LOCK"
echo "== waiting for $LOCK"
flock 9
trap 'status=$?; remove_packages || true; exit $status' EXIT
if [ -n "$(present_packages)" ]; then
    echo "note: packages of an earlier run are still installed; removing them first"
    remove_packages
fi
for dir in /usr/include/VeskLib "/usr/$LIBDIR/cmake/VeskLib"; do
    [ ! -e "$dir" ] || fail "$dir exists without our packages: something else installed VeskLib into /usr"
done
! ldconfig -p | grep -q 'libVeskLib\.so' || fail "the loader's cache already knows libVeskLib"

# The README's apt-get waits for dpkg's lock too, and answers yes should it ask: options
# from the environment (APT_CONFIG adds to apt's configuration), the command as written.
printf 'DPkg::Lock::Timeout "900";\nAPT::Get::Assume-Yes "true";\n' >apt.conf
APT_CONFIG=$WORK_DIR/apt.conf readme_run "$README" install-deb "$SOURCE_DIR" install.out
for package in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status} ${Version}' "$package")
    [ "$status" = "install ok installed $VERSION" ] || fail "$package: $status"
done
while read -r file; do
    [ -e "/$file" ] || [ -L "/$file" ] || fail "/$file is not installed"
done < <(cat "${PACKAGES[@]/#/contents/}")
ldconfig -p | grep -q "libVeskLib\.so\.$MAJOR " || fail "the ldconfig trigger did not run: libVeskLib.so.$MAJOR is not in the loader's cache"
echo "ok: installed; the loader's cache has libVeskLib.so.$MAJOR"

# The hosts, in a directory of their own, with the README's files and commands. Nothing of
# the caller's environment points the tools anywhere: the defaults must find everything.
for file in host.cpp CMakeLists.txt pump.c pump.py; do
    readme_file "$README" "$file" host
done
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR CMAKE_PREFIX_PATH \
    LD_LIBRARY_PATH CC CXX CFLAGS CXXFLAGS LDFLAGS Temp TEMP temp
export HOME=$WORK_DIR/home TMPDIR=$WORK_DIR/tmp
[ "$(command -v vesklog)" = /usr/bin/vesklog ] || fail "vesklog on PATH is '$(command -v vesklog)'"

warn=$(line_pattern WARN "Pressure 3 bar")
readme_run "$README" deb-pkg-config host pkg-config.out
expect_count "the host built with pkg-config logged its line" host/pump.log "$warn" 1
readme_run "$README" deb-find-package host find-package.out
expect_count "the host built with find_package logged its line" host/pump.log "$warn" 2
expect_count "vesklog from PATH printed both lines" find-package.out "$warn" 2
readme_run "$README" deb-c-python host c-python.out
expect_count "the C sample logged its line" host/pump.log "$warn" 3
expect_count "the C sample's tracer lines" host/pump.log "$(line_pattern FUNC "main - (Entry|Exit)")" 2
expect_count "the Python sample printed its line" c-python.out "$warn" 1
log=$(ls tmp/*.log 2>/dev/null | head -n 1)
[ -n "$log" ] || fail "the Python sample wrote no log in TMPDIR ($WORK_DIR/tmp)"
expect_count "the Python sample's line in its default log $log" "$log" "$warn" 1

# --- Hardened -----------------------------------------------------------------------------

"$(dirname "$0")/hardening.sh" "/usr/$LIBDIR/libVeskLib.so.$VERSION" /usr/bin/vesklog

# --- Removed again, as the README says ---------------------------------------------------

# Nothing of the packages is left: dpkg knows none of them, none of their files and
# directories exists, the loader's cache no longer has the library and /etc/lnav holds
# nothing of vesklog's.
expect_nothing_left() {
    [ -z "$(present_packages)" ] || fail "$1: still known to dpkg: $(dpkg -l "${PACKAGES[@]}" 2>&1 | grep -v '^un' || true)"
    while read -r file; do
        if [ -e "/$file" ] || [ -L "/$file" ]; then fail "$1: /$file is left"; fi
    done < <(cat "${PACKAGES[@]/#/contents/}")
    for dir in /usr/include/VeskLib "/usr/$LIBDIR/cmake/VeskLib" /etc/lnav/formats/vesklib \
        "${PACKAGES[@]/#//usr/share/doc/}"; do
        [ ! -e "$dir" ] || fail "$1: $dir is left"
    done
    ! ldconfig -p | grep -q 'libVeskLib\.so' || fail "$1: the loader's cache still knows libVeskLib"
    echo "ok: $1: nothing of the packages is left"
}

# The README's remove: the packages go, vesklog's configuration (its lnav format) stays
# with vesklog in the state "rc", and the README's purge of what is left takes that too.
APT_CONFIG=$WORK_DIR/apt.conf readme_run "$README" remove-deb "$WORK_DIR" remove.out
left=$(present_packages | tr '\n' ' ')
[ "$left" = "vesklog " ] || fail "after the README's remove dpkg still knows '$left', expected vesklog alone"
status=$(dpkg-query -W -f='${Status}' vesklog)
[ "$status" = "deinstall ok config-files" ] || fail "vesklog after the remove: $status"
for file in $(grep '^etc/' contents/vesklog); do
    [ -f "/$file" ] || fail "/$file, a conffile, went with the remove"
done
echo "ok: the README's remove left vesklog's configuration alone"
APT_CONFIG=$WORK_DIR/apt.conf readme_run "$README" purge-left-deb "$WORK_DIR" purge-left.out
expect_nothing_left "the README's remove, then its purge of what was left"

# Installed again, and purged at once with the README's purge of all three.
APT_CONFIG=$WORK_DIR/apt.conf readme_run "$README" install-deb "$SOURCE_DIR" install-again.out
[ "$(present_packages | wc -l)" -eq 3 ] || fail "the second install did not install the three packages"
APT_CONFIG=$WORK_DIR/apt.conf readme_run "$README" purge-deb "$WORK_DIR" purge.out
expect_nothing_left "the README's purge"
echo "Debian packages: all checks held"
