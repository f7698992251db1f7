#!/bin/sh
# The manual page passes both formatters' checks without a message, and its
# date is the release date, in the ISO form that mandoc can parse.
#   manual_page_test.sh PAGE RELEASE_DATE
set -u
page=$1
release=$2
status=0
out=$(mandoc -Tlint "$page" 2>&1)
[ -z "$out" ] || { echo "mandoc -Tlint:"; echo "$out"; status=1; }
out=$(groff -man -ww -z "$page" 2>&1)
[ -z "$out" ] || { echo "groff -man -ww -z:"; echo "$out"; status=1; }
want=$(date -u -d "$release" +%F)
got=$(sed -n 's/^\.TH [^ ]* [^ ]* "\{0,1\}\([^ "]*\).*/\1/p' "$page")
[ "$got" = "$want" ] || { echo ".TH date \"$got\", release date $want"; status=1; }
exit $status
