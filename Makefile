# Drives the CMake presets. `make demo` builds and runs the demo host natively;
# `make test` installs what the tests need, then builds and runs the whole suite:
# natively, natively under the address and undefined-behaviour sanitizers, its tests of
# threads under the thread sanitizer, as the 32-bit Windows DLL under 32-bit wine and as
# the 64-bit Windows DLL under 64-bit wine, each fuzz target for a bounded time, and the
# checks of the release packages that `make package` makes.

JOBS ?= $(shell nproc)
export VESKLIB_LAUNCHER := $(shell command -v ccache 2>/dev/null)
CTEST_FLAGS ?=

.PHONY: demo test test-native test-asan test-tsan test-windows test-windows-x86 test-windows-x64 \
	deps deps-windows tsan bench export-lists clean \
	fuzz test-fuzz deps-fuzz package test-package deps-package

# The demo preset builds the library and the demo alone, which need nothing but the
# compiler and CMake.
demo:
	cmake --preset demo >/dev/null
	cmake --build --preset demo --target demo -j $(JOBS)
	./build/demo/examples/demo

test: deps test-native test-tsan test-windows test-fuzz test-package

deps:
	./tools/ensure-deps.sh native

deps-windows:
	./tools/ensure-deps.sh windows

test-native: deps
	cmake --preset native
	cmake --build --preset native -j $(JOBS)
	ctest --preset native -j $(JOBS) $(CTEST_FLAGS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) $(CTEST_FLAGS)

# The Windows suite runs under wine with the prefix of the build tree (see
# cmake/wine-run.sh): for the 32-bit DLL (windows-x86) in a 32-bit prefix, for the 64-bit
# DLL (windows-x64) in a 64-bit one. The prefix is created before the tests start in
# parallel; the wine server and wine's own services are stopped afterwards, also when a
# test fails (whose failure is still the result).
WINDOWS_PREFIX := $(CURDIR)/build/windows-x86/wineprefix
WINDOWS_X64_PREFIX := $(CURDIR)/build/windows-x64/wineprefix

test-windows: test-windows-x86 test-windows-x64

test-windows-x86: deps-windows
	cmake --preset windows-x86
	cmake --build --preset windows-x86 -j $(JOBS)
	./cmake/wine-run.sh $(WINDOWS_PREFIX) --init
	status=0; ctest --preset windows-x86 -j $(JOBS) $(CTEST_FLAGS) || status=$$?; \
	WINEPREFIX=$(WINDOWS_PREFIX) wineserver -k 2>/dev/null || true; \
	exit $$status

test-windows-x64: deps-windows
	cmake --preset windows-x64
	cmake --build --preset windows-x64 -j $(JOBS)
	./cmake/wine-run.sh --win64 $(WINDOWS_X64_PREFIX) --init
	status=0; ctest --preset windows-x64 -j $(JOBS) $(CTEST_FLAGS) || status=$$?; \
	WINEPREFIX=$(WINDOWS_X64_PREFIX) wineserver -k 2>/dev/null || true; \
	exit $$status

# The libFuzzer targets (fuzz/, built by clang with the address and undefined-behaviour
# sanitizers): `make fuzz` runs each for FUZZ_SECONDS, `make test` for TEST_FUZZ_SECONDS.
# Any crash, leak, timeout or check that fails stops the run with the target's output; the
# input that caused it is kept under build/fuzz/fuzz-artifacts/<target>/.
FUZZ_SECONDS ?= 600
TEST_FUZZ_SECONDS ?= 60
FUZZ_TARGETS := format_fuzzer filter_fuzzer reader_fuzzer

fuzz: deps-fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	./fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

test-fuzz:
	$(MAKE) fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

deps-fuzz:
	./tools/ensure-deps.sh fuzz

# The release (README.md, "Install and link"): `make package` builds the presets package,
# package-windows and package-windows-x64 (the library and vesklog, no tests) and leaves in
# build/ the Debian packages libvesklib<major>, libvesklib-dev and vesklog and the zips
# VeskLib-<version>-win32.zip and VeskLib-<version>-win64.zip.
# `make test-package` then runs the checks of tests/checks/package/: the .deb files are
# installed into this machine (as root) and removed again afterwards, also when a check
# failed or was killed; the zips' hosts run under wine (32-bit and 64-bit), whose servers
# are stopped afterwards.
PACKAGE_WINDOWS_PREFIX := $(CURDIR)/build/package-windows/wineprefix
PACKAGE_WINDOWS_X64_PREFIX := $(CURDIR)/build/package-windows-x64/wineprefix

package: deps-package
	rm -f build/*.deb build/VeskLib-*-win32.zip build/VeskLib-*-win64.zip
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cpack --preset package -D CPACK_OUTPUT_FILE_PREFIX=$(CURDIR)/build
	cmake --preset package-windows
	cmake --build --preset package-windows -j $(JOBS)
	cpack --preset package-windows -D CPACK_OUTPUT_FILE_PREFIX=$(CURDIR)/build
	cmake --preset package-windows-x64
	cmake --build --preset package-windows-x64 -j $(JOBS)
	cpack --preset package-windows-x64 -D CPACK_OUTPUT_FILE_PREFIX=$(CURDIR)/build
	@ls -l build/*.deb build/VeskLib-*-win32.zip build/VeskLib-*-win64.zip

test-package: package
	status=0; ctest --preset package $(CTEST_FLAGS) || status=$$?; \
	./tests/checks/package/debian.sh --remove || status=1; \
	ctest --preset package-windows $(CTEST_FLAGS) || status=$$?; \
	WINEPREFIX=$(PACKAGE_WINDOWS_PREFIX) wineserver -k 2>/dev/null || true; \
	ctest --preset package-windows-x64 $(CTEST_FLAGS) || status=$$?; \
	WINEPREFIX=$(PACKAGE_WINDOWS_X64_PREFIX) wineserver -k 2>/dev/null || true; \
	exit $$status

deps-package:
	./tools/ensure-deps.sh package

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) $(CTEST_FLAGS)

# `make test` runs the tests of threads (and of processes of threads) under the thread
# sanitizer too: lines of many threads sharing the log, the locks, the loggers made and
# destroyed on any thread, the appender's faults, fork and exit, vesklog --forward's reader
# and sender. `make tsan` runs the whole suite so. The forward tests that need vesklog to keep
# up with a writer at full pace across trims are left out there: the sanitizer slows it
# several times, and it falls behind (announcing the gaps, as it must).
TSAN_TESTS := GroupCommit|Thread|Concurrent|Lock|SeveralProcesses|Appender|VeskLogForward
TSAN_EXCLUDED := EveryLineOnceAcrossTrims|RecordsTrimmedAwayWhileTheCollectorIsDown

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -R '$(TSAN_TESTS)' -E '$(TSAN_EXCLUDED)' $(CTEST_FLAGS)

# Installs what the benchmarks need, builds them natively (Google Benchmark, spdlog, glog)
# and for Windows (both DLLs), runs every one of them (the Windows programs under 32-bit
# and 64-bit wine, whose servers are stopped afterwards, also when a program fails) and
# prints one table of ratios (bench/report.py). The JSON of every program (the 64-bit
# Windows programs' as <program>_x64.json), the table as Markdown and the chart are left
# in build/bench/results.
BENCH_RESULTS := build/bench/results
BENCH_WINDOWS := build/bench-windows-x86
BENCH_WINDOWS_PREFIX := $(CURDIR)/$(BENCH_WINDOWS)/wineprefix
BENCH_WINDOWS_X64 := build/bench-windows-x64
BENCH_WINDOWS_X64_PREFIX := $(CURDIR)/$(BENCH_WINDOWS_X64)/wineprefix
BENCH_LABEL = commit $(shell git describe --always --dirty 2>/dev/null || echo unknown), \
	$(shell nproc) CPUs, $(shell date -u +%Y-%m-%d)

bench:
	./tools/ensure-deps.sh bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	cmake --preset bench-windows-x86 >/dev/null
	cmake --build --preset bench-windows-x86 -j $(JOBS)
	cmake --preset bench-windows-x64 >/dev/null
	cmake --build --preset bench-windows-x64 -j $(JOBS)
	rm -rf $(BENCH_RESULTS) && mkdir -p $(BENCH_RESULTS)
	for b in build/bench/bench/*_bench; do \
	    echo "== $$b"; \
	    $$b --benchmark_out=$(BENCH_RESULTS)/$$(basename $$b).json \
	        --benchmark_out_format=json || exit 1; \
	done
	for b in output_bench threads_bench; do \
	    echo "== build/bench/bench/$$b (the log on tmpfs, TMPDIR=/dev/shm)"; \
	    TMPDIR=/dev/shm build/bench/bench/$$b \
	        --benchmark_out=$(BENCH_RESULTS)/$${b}_tmpfs.json --benchmark_out_format=json || exit 1; \
	done
	./cmake/wine-run.sh $(BENCH_WINDOWS_PREFIX) --init
	status=0; for b in $(BENCH_WINDOWS)/bin/*_bench.exe; do \
	    echo "== $$b (under wine)"; \
	    ./cmake/wine-run.sh $(BENCH_WINDOWS_PREFIX) $$b \
	        --benchmark_out=$(BENCH_RESULTS)/$$(basename $$b .exe).json || { status=1; break; }; \
	done; \
	WINEPREFIX=$(BENCH_WINDOWS_PREFIX) wineserver -k 2>/dev/null || true; \
	exit $$status
	./cmake/wine-run.sh --win64 $(BENCH_WINDOWS_X64_PREFIX) --init
	status=0; for b in $(BENCH_WINDOWS_X64)/bin/*_bench.exe; do \
	    echo "== $$b (under 64-bit wine)"; \
	    ./cmake/wine-run.sh --win64 $(BENCH_WINDOWS_X64_PREFIX) $$b \
	        --benchmark_out=$(BENCH_RESULTS)/$$(basename $$b .exe)_x64.json || { status=1; break; }; \
	done; \
	WINEPREFIX=$(BENCH_WINDOWS_X64_PREFIX) wineserver -k 2>/dev/null || true; \
	exit $$status
	python3 bench/report.py $(BENCH_RESULTS) --svg $(BENCH_RESULTS)/chart.svg \
	    --markdown $(BENCH_RESULTS)/table.md --label "$(BENCH_LABEL)"

# Rewrites the committed lists of the names the shipped libraries export
# (tests/checks/exports/) from the freshly built libraries of every target (natively, the
# 32-bit and the 64-bit DLL); `git diff` then shows what changed in the interface.
export-lists: deps deps-windows
	cmake --preset native >/dev/null
	cmake --build --preset native --target export-lists -j $(JOBS)
	cmake --preset windows-x86 >/dev/null
	cmake --build --preset windows-x86 --target export-lists -j $(JOBS)
	cmake --preset windows-x64 >/dev/null
	cmake --build --preset windows-x64 --target export-lists -j $(JOBS)

clean:
	rm -rf build
