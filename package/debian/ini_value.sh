# The value NAME under [KEY] of a settings file, as the programs read it: key and name without
# regard to letter case, blanks around the name ignored. Nothing when the file or value is missing.
ini_value() {
  [ -f "$3" ] || return 0
  awk -v key="$1" -v name="$2" '
    BEGIN { key = tolower("[" key "]"); name = tolower(name) }
    /^[ \t]*\[/ { s = $0; gsub(/^[ \t]+|[ \t\r]+$/, "", s); in_key = (tolower(s) == key); next }
    in_key && index($0, "=") > 0 {
      n = substr($0, 1, index($0, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", n)
      if (tolower(n) == name) { v = substr($0, index($0, "=") + 1); sub(/\r$/, "", v); print v; exit }
    }' "$3"
}
