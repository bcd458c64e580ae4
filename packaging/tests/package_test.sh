#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a temporary root and runs the
# programs it installed: a tavik/untavik round trip, a picture through pyrenc, ilvenc, pyrview and
# pyrstages and back through pyrdec and ilvdec, the usage messages; then checks the manual pages, the README and the package's
# dependencies. Without cpack or dpkg-deb it installs with `cmake --install` into a temporary
# DESTDIR instead and checks the same files.
#
# Exit status: 0 passed, 1 failed, 77 skipped (a program is not part of this build).
set -uo pipefail

build_dir="" bin_dir="" cpack="cpack" cmake="cmake" missing=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=$2; shift 2 ;;
        --bin-dir) bin_dir=$2; shift 2 ;;
        --cpack) cpack=$2; shift 2 ;;
        --cmake) cmake=$2; shift 2 ;;
        --missing) missing=$2; shift 2 ;;
        *) echo "package_test: unknown argument $1" >&2; exit 1 ;;
    esac
done
[ -n "$build_dir" ] || { echo "package_test: --build-dir is required" >&2; exit 1; }
bin_dir=${bin_dir:-$build_dir/bin}

programs=(tavik untavik pyrenc ilvenc pyrview pyrstages pyrdec ilvdec)

if [ -n "$missing" ]; then
    echo "SKIP: not part of this build: ${missing//,/ }"
    exit 77
fi
for p in "${programs[@]}" make_sample_tga; do
    if [ ! -x "$bin_dir/$p" ]; then
        echo "SKIP: $bin_dir/$p has not been built"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/package_test.XXXXXX") || exit 1
# Installing from the build tree (cpack or cmake --install) writes the list of installed files
# into the build folder; it goes again unless it was there before.
manifest=$build_dir/install_manifest.txt
keep_manifest=false
[ -e "$manifest" ] && keep_manifest=true
cleanup() {
    rm -rf "$work"
    $keep_manifest || rm -f "$manifest"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }

# --- install: from the .deb when the tools are here, else with cmake --install --------------
root=$work/root
mkdir -p "$root"
deb=""
if command -v "$cpack" >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1; then
    if ! (cd "$work" && "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/deb") \
        >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log"
        echo "FAIL: cpack -G DEB"
        exit 1
    fi
    deb=$(find "$work/deb" -maxdepth 1 -name '*.deb' | head -n 1)
    [ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: cpack made no .deb"; exit 1; }
    pass "cpack -G DEB made $(basename "$deb")"
    dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
    prefix=$root/usr
else
    echo "note: cpack or dpkg-deb missing; installing with cmake --install into a DESTDIR"
    DESTDIR=$root "$cmake" --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1 \
        || { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
    prefix=$root/usr
fi
bin=$prefix/bin

# --- package metadata -------------------------------------------------------------------------
if [ -n "$deb" ]; then
    info=$(dpkg-deb -I "$deb")
    depends=$(printf '%s\n' "$info" | sed -n 's/^ *Depends: //p')
    case "$depends" in
        *libsdl2-2.0-0*) pass "Depends names SDL2: $depends" ;;
        *) fail "Depends does not name libsdl2-2.0-0: '$depends'" ;;
    esac
    case "$depends" in
        *libpng16-16*) pass "Depends names libpng" ;;
        *) fail "Depends does not name libpng16-16: '$depends'" ;;
    esac
    for field in "Package: tavik-pyramid" "Version: 1.0.0" "Section: utils" "Maintainer: "; do
        grep -q "^ *$field" <<<"$info" && pass "control has '$field'" \
            || fail "control lacks '$field'"
    done
fi

# --- files in place ---------------------------------------------------------------------------
for p in "${programs[@]}"; do
    [ -x "$bin/$p" ] && pass "bin/$p installed" || fail "bin/$p missing"
    page=""
    for candidate in "$prefix/share/man/man1/$p.1.gz" "$prefix/share/man/man1/$p.1"; do
        [ -f "$candidate" ] && page=$candidate && break
    done
    if [ -z "$page" ]; then
        fail "manual page of $p missing"
        continue
    fi
    if command -v groff >/dev/null 2>&1; then
        text=$( (case "$page" in *.gz) gzip -dc "$page" ;; *) cat "$page" ;; esac) \
            | groff -man -Tutf8 -ww -P-cbou 2>"$work/groff.err")
        if [ -s "$work/groff.err" ]; then
            fail "groff warns on $p's page: $(cat "$work/groff.err")"
        elif grep -q "EXIT STATUS" <<<"$text"; then
            pass "manual page of $p renders"
        else
            fail "manual page of $p has no EXIT STATUS section"
        fi
    else
        pass "manual page of $p installed"
    fi
done
doc=$prefix/share/doc/tavik-pyramid
if [ -f "$doc/README.md" ]; then
    pass "README installed"
    # Every picture the README shows is installed beside it.
    pictures=$(grep -o '](docs/images/[^)]*)' "$doc/README.md" | sed 's/^](//; s/)$//')
    [ -n "$pictures" ] || fail "the installed README shows no picture"
    for picture in $pictures; do
        [ -f "$doc/$picture" ] && pass "README's $picture installed" \
            || fail "README shows $picture, which is not installed"
    done
else
    fail "README missing from share/doc/tavik-pyramid"
fi
# Debian's policy: every package carries its copyright file, uncompressed, in machine-readable form.
if [ -f "$doc/copyright" ] \
    && [ "$(head -1 "$doc/copyright")" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] \
    && grep -q '^License: BSD-2-clause$' "$doc/copyright"; then
    pass "share/doc/tavik-pyramid/copyright installed"
else
    fail "share/doc/tavik-pyramid/copyright missing or not in the copyright format"
fi

# --- running the installed programs -----------------------------------------------------------
# No presenter: no display, no terminal; the programs then never wait for a key.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen "$@" </dev/null \
        >"$work/out" 2>"$work/err"
    status=$?
}
expect_usage() {
    local program=$1 want=$2
    run "$bin/$program"
    if [ "$status" -ne 1 ]; then
        fail "$program with no arguments: status $status, want 1"
    elif [ -n "$want" ] && [ "$(cat "$work/out"; echo x)" != "$(printf '%b' "$want"; echo x)" ]; then
        fail "$program with no arguments printed '$(cat "$work/out")'"
    elif [ -z "$want" ] && ! [ -s "$work/out" ] && ! [ -s "$work/err" ]; then
        fail "$program with no arguments printed nothing"
    else
        pass "$program usage message, status 1"
    fi
}
for p in "${programs[@]}"; do
    run "$bin/$p" --version
    if [ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "$p (tavik-pyramid) 1.0.0" ]; then
        pass "$p --version"
    else
        fail "$p --version: status $status: $(cat "$work/out" "$work/err")"
    fi
done
expect_usage tavik 'Usage:  TAVIK <input filename> <output filename>\n\n'
expect_usage untavik ''
expect_usage pyrenc 'Must specify a filename for both input and output\n\n'
expect_usage ilvenc 'Must specify a filename for both input and output\n\n'
expect_usage pyrview 'Must specify a filename\n\n'
expect_usage pyrstages ''
expect_usage pyrdec 'Must specify a filename for both input and output\n\n'
expect_usage ilvdec 'Must specify a filename for both input and output\n\n'

# tavik and untavik: a small file of a few byte values, round trip.
for i in $(seq 1 200); do printf 'the quick brown fox %d\n' "$i"; done >"$work/sample.txt"
run "$bin/tavik" "$work/sample.txt" "$work/sample.tvk"
if [ "$status" -eq 0 ] && grep -q "Percentage savings" "$work/out"; then
    pass "tavik compressed $(wc -c <"$work/sample.txt") bytes to $(wc -c <"$work/sample.tvk")"
else
    fail "tavik: status $status: $(cat "$work/out" "$work/err")"
fi
run "$bin/untavik" "$work/sample.tvk" "$work/sample.back"
if [ "$status" -eq 0 ] && cmp -s "$work/sample.txt" "$work/sample.back"; then
    pass "untavik restored the file byte for byte"
else
    fail "untavik: status $status: $(cat "$work/out" "$work/err")"
fi

# A picture: make_sample_tga (from the build tree), then the installed image programs.
run "$bin_dir/make_sample_tga" "$work/picture.tga"
[ "$status" -eq 0 ] && [ -s "$work/picture.tga" ] || fail "make_sample_tga: status $status"
for encoder in pyrenc ilvenc; do
    run "$bin/$encoder" "$work/picture.tga" "$work/picture.$encoder"
    if [ "$status" -eq 0 ] && [ "$(cat "$work/out"; echo x)" = "$(printf 'Done.\n\n'; echo x)" ] \
        && [ "$(wc -c <"$work/picture.$encoder")" -eq "$(wc -c <"$work/picture.tga")" ]; then
        pass "$encoder wrote $(wc -c <"$work/picture.$encoder") bytes"
    else
        fail "$encoder: status $status: $(cat "$work/out" "$work/err")"
    fi
done
for pair in pyrenc:pyrdec ilvenc:ilvdec; do
    encoder=${pair%:*} decoder=${pair#*:}
    run "$bin/$decoder" "$work/picture.$encoder" "$work/picture.$decoder.tga"
    if [ "$status" -eq 0 ] && cmp -s "$work/picture.tga" "$work/picture.$decoder.tga"; then
        pass "$decoder gave back the picture byte for byte"
    else
        fail "$decoder: status $status: $(cat "$work/out" "$work/err")"
    fi
done
run "$bin/pyrview" "$work/picture.pyrenc"
[ "$status" -eq 0 ] && pass "pyrview showed the pyramid and ended" \
    || fail "pyrview: status $status: $(cat "$work/out" "$work/err")"

# pyrstages: five PNG pictures; the passes are 320 x 200.
png_size() {  # prints "width height" of a PNG file, or nothing
    od -An -tx1 -j0 -N24 "$1" 2>/dev/null | tr -d ' \n' | {
        read -r hex
        [ "${hex:0:16}" = "89504e470d0a1a0a" ] || exit 0
        echo "$((16#${hex:32:8})) $((16#${hex:40:8}))"
    }
}
run "$bin/pyrstages" "$work/picture.pyrenc" "$work/stages"
if [ "$status" -ne 0 ]; then
    fail "pyrstages: status $status: $(cat "$work/out" "$work/err")"
else
    for n in 1 2 3 4; do
        size=$(png_size "$work/stages-pass$n.png")
        [ "$size" = "320 240" ] && pass "pyrstages wrote stages-pass$n.png, 320 x 240 (the screen at 4:3)" \
            || fail "stages-pass$n.png: size '$size'"
    done
    size=$(png_size "$work/stages-sheet.png")
    if [ -n "$size" ] && [ "${size% *}" -gt "${size#* }" ]; then
        pass "pyrstages wrote the contact sheet, $size"
    else
        fail "stages-sheet.png: size '$size'"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
