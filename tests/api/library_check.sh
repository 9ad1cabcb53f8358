#!/usr/bin/env bash
# libqex as a program that embeds it sees it: the header compiles as C99 with
# every warning, libqex.so exports the qex_ names alone, and the installed
# library (cmake --install) builds and runs the C example through
# pkg-config, statically too, and the Python example through the installed
# module.
#   library_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "library_check: $*" >&2; exit 1; }

printf '#include <qex.h>\nint main(void) { return qex_version() == 0; }\n' > "$work/header.c"
gcc -std=c99 -Wall -Wextra -pedantic -Werror -I"$source_dir/include" -c "$work/header.c" -o "$work/header.o" ||
  fail "qex.h does not compile as C99"
g++ -std=c++11 -Wall -Wextra -pedantic -Werror -x c++ -I"$source_dir/include" -c "$work/header.c" -o "$work/header_cpp.o" ||
  fail "qex.h does not compile as C++11"

exports=$(nm -D --defined-only "$build_dir/libqex.so" | awk '{print $3}')
[ -n "$exports" ] || fail "libqex.so exports nothing"
others=$(printf '%s\n' "$exports" | grep -v '^qex_' || true)
[ -z "$others" ] || fail "libqex.so exports more than qex_ names: $others"
objdump -p "$build_dir/libqex.so" | grep -q 'SONAME *libqex.so.0$' || fail "the soname is not libqex.so.0"
# Every call of the header is exported.
for call in $(grep 'QEX_API' "$source_dir/include/qex.h" | grep -o 'qex_[a-z_]*(' | tr -d '('); do
  printf '%s\n' "$exports" | grep -qx "$call" || fail "$call is not exported"
done

prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log"
libdir=$(dirname "$(find "$prefix" -name libqex.so.0 | head -1)")
for file in include/qex.h share/man/man3/qex.3 lib/python3/dist-packages/qex/__init__.py \
            lib/python3/dist-packages/qex/_library.py; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
[ -f "$libdir/libqex.a" ] && [ -f "$libdir/pkgconfig/qex.pc" ] || fail "libqex.a or qex.pc was not installed"
# Every call has its place in the manual page.
for call in $(grep 'QEX_API' "$source_dir/include/qex.h" | grep -o 'qex_[a-z_]*(' | tr -d '('); do
  grep -q "^\.BI\? .*$call\b\|^\.B $call\b\|fB$call\b" "$source_dir/man/qex.3" || fail "qex(3) does not document $call"
done

export PKG_CONFIG_PATH="$libdir/pkgconfig"
sed -i "s|^prefix=.*|prefix=$prefix|" "$libdir/pkgconfig/qex.pc"
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -pedantic -Werror "$source_dir/examples/pack_unpack.c" -o "$work/pack_unpack" \
  $(pkg-config --cflags --libs qex) || fail "the C example does not build against the installed library"
LD_LIBRARY_PATH="$libdir" "$work/pack_unpack" "$source_dir/samples/progressive.jpg" "$work/p.qex" > "$work/c.out" ||
  fail "the C example failed: $(cat "$work/c.out")"
grep -q 'unpacks exactly' "$work/c.out" || fail "the C example: $(cat "$work/c.out")"
"$build_dir/qex" pack -q -o "$work/cli.qex" "$source_dir/samples/progressive.jpg" ||
  fail "qex pack failed"
cmp -s "$work/p.qex" "$work/cli.qex" || fail "the C example's compact file is not the one qex pack writes"
# shellcheck disable=SC2046
gcc -std=c99 "$source_dir/examples/pack_unpack.c" -o "$work/pack_unpack_static" -I"$prefix/include" \
  "$libdir/libqex.a" $(pkg-config --libs-only-l --static qex | sed 's/-lqex//') ||
  fail "the C example does not link the static library"
"$work/pack_unpack_static" "$source_dir/samples/restart-444.jpg" "$work/r.qex" | grep -q 'unpacks exactly' ||
  fail "the statically linked example failed"

PYTHONPATH="$prefix/lib/python3/dist-packages" python3 "$source_dir/examples/pack_unpack.py" \
  "$source_dir/samples/baseline-420.jpg" "$work/b.qex" > "$work/py.out" || fail "the Python example failed"
grep -q 'unpacks exactly' "$work/py.out" || fail "the Python example: $(cat "$work/py.out")"
grep -q "$libdir/libqex.so.0" "$prefix/lib/python3/dist-packages/qex/_library.py" ||
  fail "the installed module does not name the installed library"
echo "library_check: header, exports, installed library, C and Python examples all as expected"
