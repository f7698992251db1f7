# The program's allocation sites by function, for the benchmark's report.
# Input: one line per allocation, "FUNCTION<TAB>FILE:LINE" (addr2line -f -C
# through paste). Output: "NAME xCOUNT, ..." by falling count. Demangled
# names hold blanks (std::__cxx11::basic_string<char, std::char_traits<char>,
# ...>) and parentheses ((anonymous namespace)::f): only the tab ends a
# name, and only its final parameter list (and a trailing const) is cut.
BEGIN { FS = "\t" }
{
  name = $1
  sub(/ const$/, "", name)
  if (substr(name, length(name)) == ")") {
    depth = 0
    for (i = length(name); i > 0; i--) {
      ch = substr(name, i, 1)
      if (ch == ")") depth++
      else if (ch == "(" && --depth == 0) { name = substr(name, 1, i - 1); break }
    }
  }
  if (!(name in count)) order[++names] = name
  count[name]++
}
END {
  # Falling count, first seen first among equals.
  for (done = 0; done < names; done++) {
    best = 0
    for (k = 1; k <= names; k++)
      if (!(k in printed) && (best == 0 || count[order[k]] > count[order[best]])) best = k
    printed[best] = 1
    printf "%s%s x%d", (done ? ", " : ""), order[best], count[order[best]]
  }
}
