#!/bin/sh
# The benchmark's allocation sites keep whole function names: demangled
# names with blanks, parentheses and qualifiers, counted by name.
#   alloc_sites_test.sh AWK_SCRIPT
set -u
script=$1
status=0
tab=$(printf '\t')
# check INPUT EXPECTED: INPUT's lines are "function|file:line".
check() {
  got=$(printf '%s\n' "$1" | sed "s/|/$tab/" | awk -f "$script")
  if [ "$got" != "$2" ]; then
    printf 'input:\n%s\nwant: %s\ngot:  %s\n\n' "$1" "$2" "$got"
    status=1
  fi
}
check 'string_to_texture|/p/text/texlabel.cpp:120' 'string_to_texture x1'
check 'std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string(char const*, std::allocator<char> const&)|/usr/include/c++/12/bits/basic_string.h:642' \
  'std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string x1'
check '(anonymous namespace)::make_label(int, void (*)(int))|/p/a.cpp:1
string_to_texture(TexFont*, char const*)|/p/b.cpp:2
(anonymous namespace)::make_label(int, void (*)(int))|/p/a.cpp:9' \
  '(anonymous namespace)::make_label x2, string_to_texture x1'
check 'TexCache::find(std::basic_string_view<char, std::char_traits<char> >) const|/p/c.cpp:3' \
  'TexCache::find x1'
check '??|??:0' '?? x1'
exit $status
