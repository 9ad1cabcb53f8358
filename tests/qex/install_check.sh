#!/usr/bin/env bash
# What `cmake --install` puts where (GNUInstallDirs), that the installed qex
# runs, that its bash completion completes, and that a build with
# BUILD_TESTING=OFF looks for no test library.
#   install_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log"
for file in bin/qex bin/unqex share/man/man1/qex.1 share/man/man1/unqex.1 \
            share/bash-completion/completions/qex share/doc/qex/LICENSE; do
  [ -f "$work/prefix/$file" ] || fail "$file was not installed"
done
"$work/prefix/bin/qex" --version | grep -q 'writes: compact files' || fail "the installed qex does not run"
"$work/prefix/bin/unqex" --version | grep -q '^unqex ' || fail "the installed unqex does not tell its version"
# The manual pages have the sections a user looks for.
for section in SYNOPSIS OPTIONS ENVIRONMENT 'EXIT STATUS' EXAMPLES; do
  grep -q "^\.SH $section\$" "$work/prefix/share/man/man1/qex.1" || fail "qex.1 has no $section section"
done
for section in ENVIRONMENT 'EXIT STATUS'; do
  grep -q "^\.SH $section\$" "$work/prefix/share/man/man1/unqex.1" || fail "unqex.1 has no $section section"
done

# The completion, where bash-completion is installed.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  mkdir "$work/photos" && touch "$work/photos/a.jpg" "$work/photos/b.JPEG" "$work/photos/c.jpg.qex" "$work/photos/d.txt" \
    "$work/photos/e.JpG" "$work/photos/f.qexb"
  complete_line() {
    (cd "$work/photos" && bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"; shift
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _qex; printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' \
      _ "$work/prefix/share/bash-completion/completions/qex" "$@")
  }
  # Each line: the words (the last one being completed) = what is offered.
  while IFS='=' read -r line expected; do
    read -r -a typed <<< "$line"
    [[ $line == *"''" ]] && typed[-1]=""
    got=$(complete_line "${typed[@]}")
    [ "$got" = "$expected" ] || fail "completion of '$line': '$got', not '$expected'"
  done <<EOF_CASES
qex pa=pack 
qex l=list 
qex unpack --sal=--salvage 
qex pack ''=a.jpg b.JPEG e.JpG 
qex unpack ''=c.jpg.qex 
qex list ''=a.jpg b.JPEG c.jpg.qex e.JpG f.qexb 
qex -l ''=a.jpg b.JPEG c.jpg.qex e.JpG f.qexb 
qex -t ''=a.jpg b.JPEG c.jpg.qex e.JpG f.qexb 
qex pack --thr=--threads 
qex verify -V=-V 
qex info --js=--json 
qex pack --u=--update 
qex pack --r=--recursive --rm 
qex -=--decompress --force --help --keep --level --list --memory-limit --no-sync --output --quiet --stdout --test --threads --verbose --version -1 -2 -3 -4 -5 -6 -7 -8 -9 -M -T -V -c -d -f -h -k -l -o -q -t -v 
qex pack --memory-limit 5=50% 512M 
EOF_CASES
  # After -T: thread counts, never files.
  got=$(complete_line qex pack -T '')
  [[ " $got" == *" 0 1 "* && $got != *jpg* ]] || fail "completion after -T: '$got'"
fi

# Configure alone with BUILD_TESTING=OFF: no test or benchmark library is
# looked for.
cmake -S "$source_dir" -B "$work/plain" -DBUILD_TESTING=OFF > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "a build without tests does not configure"; }
if grep -E '^(GTest|GTEST|benchmark|JPEG)_' "$work/plain/CMakeCache.txt"; then
  fail "a build without tests looks for test libraries"
fi
echo "install_check: installed files, completion and a build without tests all as expected"
