#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and reads the dynamic symbol table of every
# program and library installed (nm -D): none may name a test, and none may hold a weak
# reference other than the toolchain's. A weak reference is the shape of a test seam: any
# library loaded into the program that defines the name would switch it on. The test
# variant of the outside servers, which has the encoders' fault seam and is never
# installed, must be found out by the same check, so the check itself is shown to bite.
set -euo pipefail
build=$1
cmake=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quill-symbols-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

# Prints what the file's dynamic symbols hold of a test: names of the tests' namespaces
# (outsidetest::, quill_test::, ...), GoogleTest's, the fuzzers' entries and the QuillTest
# prefix of seams; and weak references whose names are not the implementation's own
# (_ITM_..., __gmon_start__, __cxa_..., the sanitizers' __asan_...).
test_symbols() {
  local file=$1 symbols
  symbols=$(nm -D "$file") || { echo "nm could not read $file"; return; }
  nm -D -C "$file" | grep -E 'QuillTest|[A-Za-z_]*test::|testing::|LLVMFuzzer' || true
  awk '($1 == "w" || $1 == "v") && $2 !~ /^_[_A-Z]/ { print "weak reference " $2 }' <<< "$symbols"
}

"$cmake" --install "$build" --prefix "$prefix" > "$scratch/install.log" || { cat "$scratch/install.log"; fail "install"; }
checked=0
for file in "$prefix"/bin/*; do
  [ -f "$file" ] && [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  found=$(test_symbols "$file")
  [ -z "$found" ] || fail "$(basename "$file") holds test symbols:"$'\n'"$found"
  checked=$((checked + 1))
done
# The program, its GUI, COM and Win32 libraries, both servers, regsvr and the IFO checker.
[ "$checked" -ge 8 ] || fail "only $checked programs and libraries were installed"
for f in Quillmere libZENTRA.so libQuillOutside.so; do
  [ -f "$prefix/bin/$f" ] || fail "$f is not installed"
done

variant=$build/bin/libQuillOutsideFaults.so
[ -f "$variant" ] || fail "the test variant $variant was not built"
[ ! -e "$prefix/bin/libQuillOutsideFaults.so" ] || fail "the test variant is installed"
test_symbols "$variant" | grep -q 'weak reference QuillTestEncoderFailsAtPicture' \
  || fail "the check does not find the fault seam of the test variant"
echo "$checked installed programs and libraries hold no test symbol"
