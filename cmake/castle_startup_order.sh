#!/usr/bin/env bash
# Writes cmake/castle_startup_order.txt: the functions the castle runs from
# its exec to the grounds menu and out, in the order first run, for the
# linker to place together at the front of the castle's code.  A node then
# maps those pages and few others (the kernel maps 64 kB around each page
# it faults in).  The run is the memory benchmark's with the castle under
# callgrind; the string functions' variants for other processors are added
# beside the ones this one chose.
#
#   cmake/castle_startup_order.sh [BUILD_DIR]     (default: build)
#
# Needs valgrind.  Rerun it when the start-up path changes much: a name it
# lists that no longer exists costs nothing, a new one is only placed later.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$build/bin
work=$(mktemp -d)
cp "$bin/castle" "$work/castle.real"
restore() { cp "$work/castle.real" "$bin/castle"; rm -rf "$work"; }
trap restore EXIT
cat >"$bin/castle" <<WRAP
#!/bin/sh
exec valgrind -q --tool=callgrind --demangle=no --dump-line=no \
  --callgrind-out-file=$work/run.%p $work/castle.real "\$@"
WRAP
chmod +x "$bin/castle"
timeout 300 "$bin/bench_resident_memory" >/dev/null 2>&1 || true
ls "$work"/run.* >/dev/null
nm --defined-only "$work/castle.real" | awk '{print $3}' | sort -u >"$work/symbols"
{
  cat "$work"/run.* | sed -nE 's/^c?fn=\([0-9]+\) //p' | sed -E "s/'[0-9]+$//" | awk '!seen[$0]++' |
    grep -vE '^(0x[0-9a-f]+|\(below main\))$' >"$work/run"
  cat "$work/run"
  # Every ifunc's chooser runs before main; and each variant of a string
  # function that ran.
  grep -E '_ifunc$' "$work/symbols" || true
  # memcpy is memmove's code under another name, and a processor of another
  # kind picks other variants of both and of memset than valgrind's does.
  { sed -nE 's/^(__[a-z0-9]+(_l)?)_(sse|ssse|avx|evex|erms)[a-z0-9_]*$/\1/p' "$work/run"
    printf '%s\n' __memmove __memcpy __mempcpy __memset; } | sort -u |
    while read -r base; do grep -E "^${base}_(sse|ssse|avx|evex|erms)" "$work/symbols" || true; done
} | awk '!seen[$0]++' | grep -Fxf "$work/symbols" >"$work/order"
{
  echo "# Written by cmake/castle_startup_order.sh: the castle's start-up functions, placed first."
  # Data too: the memory reserve, whole pages never touched, at the start of
  # the zero-filled data, so that it splits no page the run touches.
  echo "halt_memory_reserve"
  # Then the data the start-up writes, found from where its page faults
  # fell: together they fill a few pages instead of one page each.  The
  # large ones go last, as only their first page is written.
  cat <<'DATA'
environ
__libc_stack_end
_dl_auxv
__libc_enable_secure
_dl_platform
_dl_tls_static_optional
_nl_global_locale
__pthread_force_elision
__libc_argc
initial
__exit_funcs
bus_interrupt_flag
_ZN12_GLOBAL__N_16secondE
_ZN12_GLOBAL__N_110port_tableE
_ZN12_GLOBAL__N_112asked_recordE
_ZN12_GLOBAL__N_118saved_ctype_localeE
_ZN12_GLOBAL__N_112before_flushE
_ZN12_GLOBAL__N_113report_screenE
_ZN12_GLOBAL__N_111hangup_pipeE
_ZZN12_GLOBAL__N_19blank_rowEiiE16blanks_attribute
_ZZN12_GLOBAL__N_19blank_rowEiiE6blanks
_ZN12_GLOBAL__N_17vectorsE
__malloc_initialized
main_arena
static_slotinfo
__x86_shared_non_temporal_threshold
__x86_data_cache_size
_dl_pagesize
__environ
object.0
castle_state
text_screen
_ZN12_GLOBAL__N_15portsE
uart8250_number_at_address
line_outputs
DATA
  cat "$work/order"
} >cmake/castle_startup_order.txt
wc -l cmake/castle_startup_order.txt
