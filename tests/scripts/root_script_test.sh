#!/bin/sh
# scripts/root.sh, the parts that need no root: release names, and the
# archive URL found in apt sources of either form, for the suite asked or,
# failing that, the machine's own.
#   root_script_test.sh SOURCE_DIR
set -eu
. "$1/scripts/root.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # WHAT GOT WANTED
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got '$2', wanted '$3'" >&2
    failures=$((failures + 1))
  fi
}

for pair in bookworm:bookworm 12:bookworm trixie:trixie 13:trixie; do
  check "root_suite ${pair%%:*}" "$(root_suite "${pair%%:*}")" "${pair#*:}"
done
for bad in 11 14 sid "" "12 13" bookworm-security; do
  if root_suite "$bad" >/dev/null; then
    echo "FAIL: root_suite took '$bad'" >&2
    failures=$((failures + 1))
  fi
done

# apt NAME: a fresh apt directory, its files written by the caller.
apt() { mkdir -p "$work/$1/sources.list.d"; echo "$work/$1"; }

# Debian 12 as installed: main and updates, then security.
d=$(apt deb822)
cat >"$d/sources.list.d/debian.sources" <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
SRC
check "deb822, bookworm" "$(root_archive_url bookworm "$d" bookworm)" http://deb.debian.org/debian
check "deb822, trixie from a bookworm machine" "$(root_archive_url trixie "$d" bookworm)" http://deb.debian.org/debian
check "deb822, security is not the archive" "$(root_source_uri bookworm-updates "$d")" http://deb.debian.org/debian
check "deb822, a suite named nowhere" "$(root_archive_url trixie "$d" sid)" ""

# Fields in another order, security first, a disabled mirror and a source
# stanza before the one to take.
d=$(apt deb822-order)
cat >"$d/sources.list.d/debian.sources" <<'SRC'
Suites: trixie-security
Types: deb
URIs: http://security.debian.org/debian-security

# a mirror switched off
Suites: trixie trixie-updates
Enabled: no
Types: deb
URIs: http://off.example/debian

Types: deb-src
Suites: trixie
URIs: http://src.example/debian

Suites: trixie trixie-updates
Components: main
types: deb
uris: http://mirror.example/debian
SRC
check "deb822, fields in any order" "$(root_archive_url trixie "$d" trixie)" http://mirror.example/debian
check "deb822, bookworm from a trixie machine" "$(root_archive_url bookworm "$d" trixie)" http://mirror.example/debian

# One-line sources: options in brackets, security and deb-src first.
d=$(apt one-line)
cat >"$d/sources.list" <<'SRC'
# deb http://commented.example/debian bookworm main
deb http://security.debian.org/debian-security bookworm-security main
deb-src http://src.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://ftp.example/debian bookworm main contrib
SRC
check "one-line, bookworm" "$(root_archive_url bookworm "$d" bookworm)" http://ftp.example/debian
check "one-line, trixie from a bookworm machine" "$(root_archive_url trixie "$d" bookworm)" http://ftp.example/debian
# The component is not a suite.
check "one-line, a component" "$(root_source_uri main "$d")" ""

# Both forms: the deb822 file wins.
d=$(apt both)
printf 'deb http://list.example/debian trixie main\n' >"$d/sources.list.d/old.list"
printf 'Types: deb\nURIs: http://sources.example/debian\nSuites: trixie\n' >"$d/sources.list.d/new.sources"
check "both forms" "$(root_archive_url trixie "$d" trixie)" http://sources.example/debian

# Nothing at all.
d=$(apt empty)
check "no sources" "$(root_archive_url trixie "$d" bookworm)" ""

[ "$failures" = 0 ] || exit 1
echo "root.sh: release names and archive URLs as expected"
