#!/bin/sh
# Installs the build to a fresh prefix, converts an example with the
# installed program, and checks the Debian package's contents and fields.
set -eu
build=$1 example=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/andrew2pbm"
test -f "$prefix/share/man/man1/andrew2pbm.1.gz"
"$prefix/bin/andrew2pbm" "$example" > "$prefix/installed.pbm"
"$build/andrew2pbm" "$example" | cmp - "$prefix/installed.pbm"
"$prefix/bin/andrew2pbm" --png "$example" | head -c 8 | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a'

if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
    (cd "$build" && cpack -G DEB -B "$prefix/package" >/dev/null)
    deb=$(ls "$prefix"/package/andrew2pbm_*.deb)
    contents=$(dpkg-deb -c "$deb")
    echo "$contents" | grep -q ' ./usr/bin/andrew2pbm$'
    echo "$contents" | grep -q ' ./usr/share/man/man1/andrew2pbm.1.gz$'
    [ "$(dpkg-deb -f "$deb" Package)" = andrew2pbm ]
    # A program linked whole needs no shared library; else it names its own.
    if ldd "$build/andrew2pbm" >/dev/null 2>&1; then
        dpkg-deb -f "$deb" Depends | grep -q libc6
        dpkg-deb -f "$deb" Depends | grep -q libpng16-16
    else
        [ -z "$(dpkg-deb -f "$deb" Depends)" ]
    fi
fi
echo "install: 1 passed, 0 failed"
