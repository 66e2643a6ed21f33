#!/bin/sh
# Fails when a source includes across a direction its folder may not use.
# Each row: a folder, then the include paths (prefixes) its files may not
# name.  The layers run platform/base <- files, console <- lines <- spy, pc
# <- platform's top <- door <- castle; the installer uses platform and the
# castle's shared file formats only.
root=${1:-.}
status=0
check() {
    folder=$1
    shift
    [ -d "$root/$folder" ] || return 0
    for banned in "$@"; do
        hits=$(find "$root/$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) \
                   -exec grep -Hn "^#include \"$banned" {} + 2>/dev/null)
        if [ -n "$hits" ]; then
            echo "$folder may not include $banned:"
            echo "$hits"
            status=1
        fi
    done
}
# Within a folder: a file may not include the headers named after it.
check_file() {
    file=$1
    shift
    [ -f "$root/$file" ] || return 0
    for banned in "$@"; do
        hits=$(grep -Hn "^#include \"$banned" "$root/$file" 2>/dev/null)
        if [ -n "$hits" ]; then
            echo "$file may not include $banned:"
            echo "$hits"
            status=1
        fi
    done
}
above_platform="door/ castle/ install/ spy/ tools/"
check platform/base platform/files platform/console platform/lines platform/spy platform/pc platform/input_wait $above_platform
check platform/files platform/console platform/lines platform/spy platform/pc platform/input_wait $above_platform
check platform/console platform/files platform/lines platform/spy platform/pc platform/input_wait $above_platform
check platform/lines platform/files platform/spy platform/pc platform/input_wait $above_platform
check platform/spy platform/files platform/pc platform/input_wait $above_platform
check platform/pc platform/files platform/console platform/spy platform/input_wait $above_platform
check platform $above_platform
check door castle/ install/ spy/ tools/
check door/drivers castle/ install/ spy/ tools/
# The door's ends run one way: the exits speak through the output and the
# status line, which reach the exits only through run_ends.h.
for below_exits in door/output.cpp door/status_line.cpp door/run_ends.cpp door/run_ends.h door/door_internal.h \
                   door/serial.cpp door/serial.h door/local_ansi.cpp door/show_file.cpp; do
    check_file "$below_exits" exits.h door/exits.h
done
check castle/shared records/ locations/ castle.h locations.h castle/ door/door_ install/ spy/ tools/
check castle/records locations/ locations.h castle/locations/ install/ spy/ tools/
check castle/locations install/ spy/ tools/
check castle install/ spy/ tools/
check install door/ castle/locations castle/shared castle/castle.h castle/locations.h castle/records/player castle/records/monster castle/records/news castle/records/knights castle/records/warriors spy/ tools/
check spy door/ castle/ install/ tools/
exit $status
