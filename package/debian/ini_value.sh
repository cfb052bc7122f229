# The value NAME under [KEY] of a settings file, as the programs read it: key and name without
# regard to letter case, blanks around the name ignored. Nothing when the file or value is missing.
ini_value() {
  [ -f "$3" ] || return 0
  # Through the environment: awk -v would take the backslashes of the key as escapes.
  INI_KEY="$1" INI_NAME="$2" awk '
    BEGIN { key = tolower("[" ENVIRON["INI_KEY"] "]"); name = tolower(ENVIRON["INI_NAME"]) }
    /^[ \t]*\[/ { s = $0; gsub(/^[ \t]+|[ \t\r]+$/, "", s); in_key = (tolower(s) == key); next }
    in_key && index($0, "=") > 0 {
      n = substr($0, 1, index($0, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", n)
      if (tolower(n) == name) { v = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t\r]+$/, "", v); print v; exit }
    }' "$3"
}
