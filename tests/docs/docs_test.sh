#!/usr/bin/env bash
# Checks of the README and docs/, which the Home button opens beside the program:
#   docs_test.sh links DIR...        every relative link of DIR/README.md and DIR/docs/*.md leads
#                                    to a file, and to a heading of it where it names one
#   docs_test.sh copy SOURCE BIN     BIN holds the README and docs/ exactly as SOURCE has them
#   docs_test.sh environment SOURCE  the README's table lists every environment variable the
#                                    code reads with getenv (and every QUILLMERE_ variable the
#                                    scripts in tools/ read), and nothing else
#   docs_test.sh readme SOURCE       the README stays short and for users
set -euo pipefail
fail() { echo "FAIL: $*" >&2; failed=1; }
failed=0

# A heading's anchor as Markdown renderers make it: lower case, punctuation dropped, spaces
# turned into hyphens.
slug() { tr '[:upper:]' '[:lower:]' <<<"$1" | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'; }

# The anchors of a Markdown file's headings, one a line; headings inside code blocks are none.
anchors() {
  awk '/^```/ { code = !code; next } !code && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    while IFS= read -r heading; do slug "$heading"; done
}

# The link targets of a Markdown file, one a line: inline links outside code spans and
# indented or fenced code.
targets() {
  awk '/^```/ { code = !code; next } !code && !/^    / { print }' "$1" |
    sed -e 's/`[^`]*`//g' | grep -oE '\]\([^) ]+\)' | sed -e 's/^](//' -e 's/)$//' || true
}

check_links() {
  local dir=$1 page target path anchor where
  [ -f "$dir/README.md" ] || { fail "$dir/README.md is missing"; return; }
  [ -d "$dir/docs" ] || { fail "$dir/docs is missing beside the README"; return; }
  for page in "$dir/README.md" "$dir"/docs/*.md; do
    while IFS= read -r target; do
      case $target in
        *://* | mailto:*) continue ;;
      esac
      path=${target%%#*}
      anchor=
      [[ $target == *#* ]] && anchor=${target#*#}
      if [ -z "$path" ]; then
        where=$page
      else
        where=$(dirname "$page")/$path
      fi
      if [ ! -f "$where" ]; then
        fail "${page#"$dir"/}: the link ($target) leads to no file"
        continue
      fi
      # Whole, into a variable: grep -q leaving a pipe early would fail it under pipefail.
      if [ -n "$anchor" ] && ! grep -qxF -- "$anchor" <<<"$(anchors "$where")"; then
        fail "${page#"$dir"/}: the link ($target) names no heading of ${where#"$dir"/}"
      fi
    done < <(targets "$page")
  done
}

check_copy() {
  local source=$1 bin=$2 page name
  cmp -s "$source/README.md" "$bin/README.md" || fail "$bin/README.md is not the source tree's README"
  for page in "$source"/docs/*.md; do
    name=$(basename "$page")
    cmp -s "$page" "$bin/docs/$name" || fail "$bin/docs/$name is missing or not the source tree's"
  done
  for page in "$bin"/docs/*.md; do
    [ -e "$page" ] || continue
    [ -f "$source/docs/$(basename "$page")" ] || fail "$page has no page in the source tree's docs/"
  done
}

# The program's source folders, whose getenv calls the table must follow.
code_folders=(app controls picserver videokernels fft platform outside tools)
sources=(--include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' --include='*.hpp')

# The names the code reads: getenv("NAME") in the source folders, and $QUILLMERE_... in the
# scripts of tools/.
read_names() {
  local source=$1 script
  (cd "$source" && grep -rhoE "${sources[@]}" 'getenv[[:space:]]*\([[:space:]]*"[A-Za-z_][A-Za-z0-9_]*"' \
     "${code_folders[@]}") | grep -oE '"[^"]+"' | tr -d '"' || true
  for script in "$source"/tools/*; do
    [ -f "$script" ] && grep -qE '^#!.*\b(ba)?sh\b' <<<"$(head -n 1 "$script")" || continue
    grep -v '^[[:space:]]*#' "$script" | grep -oE '\$\{?QUILLMERE_[A-Z0-9_]+' | tr -d '${' || true
  done
}

# getenv calls whose name is not a literal, which this check cannot follow (comments aside).
nonliteral_reads() {
  (cd "$1" && grep -rnE "${sources[@]}" 'getenv[[:space:]]*\(' "${code_folders[@]}") |
    sed -e 's|//.*||' | grep -E 'getenv[[:space:]]*\(' | grep -vE 'getenv[[:space:]]*\([[:space:]]*"' || true
}

# The names in the first column of the table under "## Environment variables".
table_names() {
  awk '/^## / { inside = ($0 == "## Environment variables"); next } inside && /^\| *`/' "$1/README.md" |
    sed -E 's/^\| *`([^`]+)`.*/\1/'
}

check_environment() {
  local source=$1 read listed name
  local nonliteral
  nonliteral=$(nonliteral_reads "$source")
  [ -z "$nonliteral" ] || fail "getenv of a name that is not a literal, which this check cannot follow: $nonliteral"
  read=$(read_names "$source" | sort -u)
  listed=$(table_names "$source" | sort -u)
  [ -n "$read" ] || fail "no getenv found in the source folders: the scan is broken"
  [ -n "$listed" ] || fail "the README has no table under \"## Environment variables\""
  for name in $read; do
    grep -qxF "$name" <<<"$listed" || fail "the code reads $name, which the README's table does not list"
  done
  for name in $listed; do
    grep -qxF "$name" <<<"$read" || fail "the README's table lists $name, which the code no longer reads"
  done
}

check_readme() {
  local readme=$1/README.md heading words found
  words=$(wc -w < "$readme")
  [ "$words" -le 1500 ] || fail "README.md has $words words, more than 1500"
  for heading in "## Quick start" "## Using it" "### The main window and skins" "### The options dialog" \
                 "### The conversion" "### Kinds of output" "### File-size limit and parts" \
                 "## What it does not do" "## Installing" "## Environment variables" "## Source layout"; do
    grep -qxF "$heading" "$readme" || fail "README.md has no heading \"$heading\""
  done
  # The default limit the README gives is the one the conversion window uses.
  local limit
  limit=$(grep -oE 'fileSizeLimit = [0-9]+' "$1/app/convert.h" | grep -oE '[0-9]+$' || true)
  [ -n "$limit" ] || fail "app/convert.h no longer says the default file-size limit as this check reads it"
  [ -z "$limit" ] || grep -qF "it is $limit MiB" "$readme" || fail "README.md does not give the default limit of $limit MiB"
  # For users: no test names, commits or history of attempts.
  found=$(grep -noE '\b[A-Za-z0-9_]+_test\b|\b[A-Z][a-z]+[A-Za-z]*\.[A-Z][a-z]+[A-Za-z]*\b' "$readme" || true)
  [ -z "$found" ] || fail "README.md names tests: $found"
  found=$(grep -noE '\b[0-9a-f]{7,40}\b' "$readme" | grep -E ':[0-9]*[a-f][0-9a-f]*$' | grep -E ':[a-f]*[0-9]' || true)
  [ -z "$found" ] || fail "README.md names commits: $found"
  found=$(grep -noiE '\b(commit|commits|tried|dropped|taken back|reverted|abandoned)\b' "$readme" || true)
  [ -z "$found" ] || fail "README.md tells history: $found"
}

mode=${1:-}
shift || true
case $mode in
  links) for dir in "$@"; do check_links "$dir"; done ;;
  copy) check_copy "$1" "$2" ;;
  environment) check_environment "$1" ;;
  readme) check_readme "$1" ;;
  *) echo "usage: $0 links DIR... | copy SOURCE BIN | environment SOURCE | readme SOURCE" >&2; exit 2 ;;
esac
[ $failed -eq 0 ] || exit 1
echo "ok"
