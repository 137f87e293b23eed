# colortracker: `make run` and `make test` do all the set-up on a fresh Debian 12
# or 13 machine (install what is missing, configure, build) before they run.
# `make run`, `build`, `demo`, `install` and `package` install and build only
# the program (and what installing and packaging it need); `make test`,
# `bench`, `fuzz` and `soak` add the tests' tools and build everything, in the
# same build folder, in either order.
BUILD_DIR := build
JOBS := $(shell nproc)
# Extra options for configuring, e.g. CMAKE_FLAGS=-DCOLORTRACKER_WERROR=ON (CI).
CMAKE_FLAGS ?=
DEMO_CLIP := $(BUILD_DIR)/demo-clip.avi
# The checked build: unit tests and fuzz targets under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), stopping at the first report.
# intercept_tls_get_addr=0: clang 14's runtime takes a thread-local block of a
# dlopened library (the GL driver's) that starts 16 bytes into a page for an
# old glibc layout and reads the 16 bytes before it as the block's bounds: the
# leak check at exit then scans a bogus range and crashes ("Tracer caught
# signal 11"), wherever the heap happened to put that block. Without it the
# blocks are still scanned, reached from the thread's own TLS.
SANITIZE_DIR := build-sanitize
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/leaks.supp:print_suppressions=0
# Seconds each fuzz target runs: a few in `make test`, longer in `make fuzz`.
FUZZ_SECONDS := 60
FUZZ_SMOKE_SECONDS := 8
SOAK_FRAMES := 100000
# Where `make install` puts the program (DESTDIR, when set, goes before it).
PREFIX ?= /usr/local
# ARCH=arm64 on another machine: a cross build with Debian's cross compiler
# and arm64 libraries (cmake/cross-arm64.cmake), its programs and tests run
# through qemu-user (see scripts/test-on-debian). Use a build folder of its
# own (BUILD_DIR=build-arm64); `make check`, not `make test`, as the
# sanitizer build stays on this machine's architecture.
ARCH ?=
ifneq ($(filter-out $(shell dpkg --print-architecture 2>/dev/null),$(ARCH)),)
CROSS_FLAGS := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/cross-$(ARCH).cmake
DEPS_ARCH := --arch $(ARCH)
endif
CONFIGURE := cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CROSS_FLAGS) $(CMAKE_FLAGS)

.PHONY: all deps configure build run test check lint bench demo install package clean sanitize-build sanitize-test fuzz fuzz-smoke soak \
	deps-package deps-tests configure-package configure-tests build-package build-tests

all: build

# The Debian packages, in groups (see scripts/install-deps).
deps:
	@scripts/install-deps $(DEPS_ARCH) program

deps-package:
	@scripts/install-deps $(DEPS_ARCH) program package

deps-tests:
	@scripts/install-deps $(DEPS_ARCH) program package tests

# The program's build: configured once; a build folder that has the tests
# keeps them, but only the program is built.
configure: deps
	@test -f $(BUILD_DIR)/CMakeCache.txt || $(CONFIGURE)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target colortracker

# Configured again: the packaging tools may have come since the last time.
configure-package: deps-package
	@$(CONFIGURE)

build-package: configure-package
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target colortracker desktop-files

# Everything: the program, the tests, the benchmarks and the soak program.
configure-tests: deps-tests
	@$(CONFIGURE) -DCOLORTRACKER_TESTS=ON

build-tests: configure-tests
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/colortracker

test: build-tests sanitize-build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize-test fuzz-smoke lint

# The tests of the program's build alone (unit, end-to-end, the package),
# without the sanitizer build, the fuzzers and lint.
check: build-tests
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The naming rule of .clang-tidy, over every file both builds compile.
lint: build-tests sanitize-build
	@scripts/lint $(BUILD_DIR) $(SANITIZE_DIR)

sanitize-build: deps-tests
	@CXX=clang++ cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOLORTRACKER_SANITIZE=ON $(CMAKE_FLAGS)
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)

sanitize-test: sanitize-build
	cd $(SANITIZE_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# Each target runs over its kept corpus; what it finds goes to a scratch
# folder, and `make fuzz` merges what adds coverage into the corpus.
fuzz: sanitize-build
	@$(SANITIZER_ENV) scripts/run-fuzzers $(SANITIZE_DIR)/fuzz $(FUZZ_SECONDS) merge

fuzz-smoke: sanitize-build
	@$(SANITIZER_ENV) scripts/run-fuzzers $(SANITIZE_DIR)/fuzz $(FUZZ_SMOKE_SECONDS)

soak: build-tests $(DEMO_CLIP)
	./$(BUILD_DIR)/soak/colortracker-soak $(DEMO_CLIP) $(SOAK_FRAMES)

# Each benchmark runs five times, the runs of all benchmarks interleaved at
# random; the ratio lines take the fastest run of each side. Then the
# program's CPU share on the demo clip, under Xvfb and headless, and
# headless with the fake camera at 30 frames a second; then the headless
# run's capture-to-send latency with the fake camera at 30 and at 120.
bench: build-tests $(DEMO_CLIP)
	./$(BUILD_DIR)/bench/colortracker-bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
	@scripts/cpu-share 10
	@./$(BUILD_DIR)/bench/colortracker-headless-share 10
	@./$(BUILD_DIR)/bench/colortracker-capture-latency 30 5
	@./$(BUILD_DIR)/bench/colortracker-capture-latency 120 5

$(DEMO_CLIP): | configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target make-demo-clip
	./$(BUILD_DIR)/make-demo-clip $@

demo: build $(DEMO_CLIP)
	TRACKER_SOURCE=$(DEMO_CLIP) ./$(BUILD_DIR)/colortracker

# Built as yourself; installed through sudo when the prefix is not yours.
install: build-package
	@dir="$(DESTDIR)$(PREFIX)"; while [ ! -e "$$dir" ]; do dir=$$(dirname "$$dir"); done; \
	if [ -w "$$dir" ]; then cmake --install $(BUILD_DIR) --prefix $(PREFIX); \
	else echo "install: $$dir is not yours, installing through sudo"; \
		sudo DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX); fi

package: build-package
	cd $(BUILD_DIR) && cpack

# A chroot of scripts/test-on-debian lives in the build folder: nothing is
# removed while something is mounted in it.
clean:
	@! grep -q " $(abspath $(BUILD_DIR))/" /proc/mounts || \
		{ echo "clean: something is mounted under $(BUILD_DIR)/; unmount it first" >&2; exit 1; }
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
