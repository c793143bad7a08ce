#!/usr/bin/env bash
# Checks that scripts/encrypt-library gives, byte for byte, what encrypting each line with its own
# openssl process gives (the form it had before it sent all blocks through one process).
#
#   encrypt_library_check.sh <encrypt-library> <plain files...>
set -euo pipefail

encrypt_library=$1
shift
key=CheckKey-0123456
key_hex=$(printf '%s' "$key" | od -An -v -tx1 | tr -d ' \n')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same steps as the old form, with the shell's own commands where it started a process for a
# length, a fill or a change of case: only openssl and od run once a line. Lengths count bytes.
line_by_line() {
  local plain=$1 encrypted=$2 ends_with_line_feed=false first=true line length fill hex LC_ALL=C
  if [[ -s $plain && $(tail -c1 "$plain" | od -An -tx1 | tr -d ' ') == 0a ]]; then
    ends_with_line_feed=true
  fi
  : >"$encrypted"
  while IFS= read -r line || [[ -n $line ]]; do
    $first || printf '\n' >>"$encrypted"
    first=false
    length=${#line}
    if [[ $length -gt 0 ]]; then
      fill=$(( (16 - length % 16) % 16 ))
      hex=$({ printf '%s' "$line"; for ((; fill > 0; fill--)); do printf '\0'; done; } |
        openssl enc -aes-128-ecb -nopad -K "$key_hex" | od -An -v -tx1)
      hex=${hex//[$' \n']/}
      printf '%s' "${hex^^}" >>"$encrypted"
    fi
  done <"$plain"
  if $ends_with_line_feed; then
    printf '\n' >>"$encrypted"
  fi
}

# Small texts at the edges of the line and block rules, besides the given files; a zero byte is
# dropped as the shell's read drops it.
cases=("$@")
index=0
for text in '' '\n' 'a' 'a\n' '\n\n' 'x\n\ny' '0123456789abcdef' '0123456789abcdef\n' 'a\0b\n'; do
  printf "$text" >"$work/case$index.txt"
  cases+=("$work/case$index.txt")
  index=$((index + 1))
done

status=0
for plain in "${cases[@]}"; do
  "$encrypt_library" "$key" "$plain" "$work/new"
  line_by_line "$plain" "$work/old"
  if ! cmp -s "$work/new" "$work/old"; then
    echo "differs from the line-by-line encryption: $plain" >&2
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "${#cases[@]} files encrypted as line by line"
exit $status
