# Sums a callgrind profile's self cost (first event) per object file and
# prints "instructions object" lines, most first. Costs of calls (the line
# after "calls=") are inclusive and skipped; names given once as "(id) name"
# are remembered for later "(id)" references.
function object_name(field,    id, rest) {
  if (match(field, /^\([0-9]+\)/)) {
    id = substr(field, 2, RLENGTH - 2)
    rest = substr(field, RLENGTH + 1)
    sub(/^ /, "", rest)
    if (rest != "")
      names[id] = rest
    return (id in names) ? names[id] : "(" id ")"
  }
  return field
}
/^ob=/ { current = object_name(substr($0, 4)); next }
/^cob=/ { object_name(substr($0, 5)); next }
/^calls=/ { skip = 1; next }
/^[0-9+*-]/ {
  if (skip) { skip = 0; next }
  self[current] += $2
  next
}
END {
  for (o in self)
    printf "%.0f %s\n", self[o], o
}
