#!/bin/sh
# The manual page renders with no warning, has its sections, and names the
# version being built.
set -eu
page=$1 version=$2
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warnings:"; echo "$warnings"; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page" || { echo "no section $section"; exit 1; }
done
head -n 1 "$page" | grep -q "\"andrew2pbm $version\"" || { echo "the .TH line does not name version $version"; exit 1; }
echo "manual page: 1 passed, 0 failed"
