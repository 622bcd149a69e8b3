#!/usr/bin/env bash
# Reads the version resource back from a Windows executable: the fixed file
# and product version and the strings its Properties dialog shows must name
# the given version and the executable's own file name. The strings are
# UTF-16LE inside the resource.
set -euo pipefail
exe=$1
version=$2
name=$(basename "$exe")
IFS=. read -r major minor patch <<<"$version"

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc "$exe" "$raw"
# Bytes as " xx xx ... xx", so that a match always starts on a byte.
bytes() { od -An -v -tx1 | tr -s ' \n' '  ' | sed 's/ $//'; }
rsrc="$(bytes <"$raw") "
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | bytes; }
le32() { printf ' %02x %02x %02x %02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)); }

fail() {
  echo "$exe: $1" >&2
  exit 1
}

# VS_FIXEDFILEINFO: signature, layout version, then file and product version
# as (major << 16 | minor, patch << 16 | build).
ms=$((major << 16 | minor))
ls=$((patch << 16))
fixed="$(le32 0xFEEF04BD)$(le32 0x10000)$(le32 $ms)$(le32 $ls)$(le32 $ms)$(le32 $ls) "
[[ $rsrc == *"$fixed"* ]] || fail "no fixed version $version in the resource"

# Each string: its key, a zero character, padding to four bytes, its value and
# a zero character.
check_string() {
  local key value
  key=$(utf16 "$1")
  value=$(utf16 "$2")
  [[ $rsrc =~ $key" 00 00"( 00 00)?$value" 00 00 " ]] ||
    fail "resource string $1 is not \"$2\""
}
check_string FileVersion "$version"
check_string ProductVersion "$version"
check_string ProductName relaxbench
check_string OriginalFilename "$name"
check_string InternalName "${name%.exe}"
# A description of at least one character.
[[ $rsrc =~ $(utf16 FileDescription)" 00 00"( 00 00)?" "[0-9a-f]{2}" "[0-9a-f]{2}" " ]] &&
  [[ ${BASH_REMATCH[0]} != *" 00 00 " ]] || fail "no FileDescription in the resource"
echo "$exe: version resource names $version"
