# Entry points for people and CI; CMake does the real work.
BUILD_DIR   ?= build
ASAN_DIR    ?= build-asan
TSAN_DIR    ?= build-tsan
BENCH_DIR   ?= build-bench
FUZZ_DIR    ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=
empty :=
space := $(empty) $(empty)

.PHONY: all deps build test asan tsan fuzz demo bench run screenshot package clean po

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@./scripts/run-tests.sh $(BUILD_DIR) $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELORIS_SANITIZE=ON -DVELORIS_BUILD_GUI=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		./scripts/run-tests.sh $(ASAN_DIR) $(JOBS)

# The suites whose code runs on more than one thread (the log, the card,
# the signing library, the window) under ThreadSanitizer; any race fails the
# run. Only reports inside the toolkit's own libraries are suppressed, each
# with its reason in tests/tsan-suppressions.txt.
TSAN_SUITES ?= infra token signing app
tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIS_SANITIZE_THREAD=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(patsubst %,veloris_%_tests,$(TSAN_SUITES))
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan-suppressions.txt" \
		./scripts/run-tests.sh $(TSAN_DIR) $(JOBS) -R '^($(subst $(space),|,$(strip $(TSAN_SUITES))))\.'

# Every parser of untrusted bytes under libFuzzer (clang, ASan + UBSan) for
# FUZZ_SECONDS each; fails on any crash, leak, timeout or out-of-memory.
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
		-DCMAKE_CXX_COMPILER=clang++-14 -DVELORIS_BUILD_FUZZ=ON -DVELORIS_BUILD_GUI=OFF \
		-DVELORIS_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target veloris_fuzzers
	@./scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The demo needs the command-line programs only: no test suite, no window.
demo: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@echo "== Building veloris-sign and veloris-verify (compiler output in $(BUILD_DIR)/demo-build.log)"
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target veloris-sign veloris-verify >$(BUILD_DIR)/demo-build.log 2>&1 \
		|| { tail -n 40 $(BUILD_DIR)/demo-build.log; exit 1; }
	@./scripts/demo.sh $(BUILD_DIR)

run: build
	@./scripts/desktop.sh run $(BUILD_DIR)

screenshot: build
	@cmake --build $(BUILD_DIR) --target veloris-pdf-screenshot -j $(JOBS)
	@./scripts/desktop.sh screenshot $(BUILD_DIR)

bench: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DVELORIS_BUILD_BENCH=ON -DVELORIS_BUILD_TESTS=OFF -DVELORIS_BUILD_GUI=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@./scripts/run-bench.sh $(BENCH_DIR)

# The Debian package from the Release build, checked for completeness and by lintian.
package: build
	@rm -f $(BUILD_DIR)/veloris-pdf_*.deb
	@cd $(BUILD_DIR) && cpack -G DEB >cpack.log 2>&1 || { tail -n 40 cpack.log; exit 1; }
	@./scripts/check-package.sh $(BUILD_DIR)/veloris-pdf_*.deb
	@echo "package: $$(ls $(BUILD_DIR)/veloris-pdf_*.deb)"

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(BENCH_DIR) $(FUZZ_DIR)

# The window's catalogues after texts changed in app/: po/veloris-pdf.pot
# regenerated and merged into po/en.po, whose new entries then need English.
po: deps
	@./scripts/update-po.sh
