# Front door: `make check` sets up what is missing, builds and runs every test.
# The builds are the presets of CMakePresets.json, here and for anyone using
# cmake --preset directly.
BUILD = build
JOBS ?= $(shell nproc)
CLANG_FORMAT ?= $(shell command -v clang-format-19 || echo clang-format)
# Quality tools: clang 19 from Debian (older clang cannot read std::expected).
CLANG_PACKAGES = clang-19 libclang-rt-19-dev clang-tidy-19
FUZZ_BUILD = build-fuzz
ASAN_BUILD = build-asan
FUZZ_SECONDS ?= 60
PACKAGE_BUILD = build-package
# Tools of the manual-page, completion and package tests that `make check`
# runs, and of `make package`.
PACKAGE_TOOLS = dpkg-dev file rpm lintian rpmlint
TEST_TOOLS = $(PACKAGE_TOOLS) mandoc bash-completion fish

.PHONY: all deps configure build check demo bench clean format tidy fuzz sanitize package

all: build

deps:
	@scripts/ensure-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

check: build
	@scripts/ensure-deps $(TEST_TOOLS)
	@ctest --preset default -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)/src/morvane-pellwick

# Whole-run timings on the simulated server (needs root), with the account
# database read directly and through nscd.
bench: configure
	@scripts/ensure-deps nscd
	@cmake --build $(BUILD) -j $(JOBS) --target bench_programs
	@bench/query_latency.sh $(BUILD)/src/morvane-pellwick $(BUILD)/bench
	@bench/hostile_children.sh $(BUILD)/src/morvane-pellwick

# libFuzzer targets (fuzz/), each run for FUZZ_SECONDS.
fuzz:
	@scripts/ensure-deps $(CLANG_PACKAGES)
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz $(FUZZ_BUILD)

# Every test, unit and end-to-end, with address and undefined-behaviour checks.
sanitize:
	@scripts/ensure-deps $(TEST_TOOLS)
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize -j $(JOBS)

# clang-tidy over src/ with the repo's .clang-tidy, from the build's
# compile_commands.json.
tidy: configure
	@scripts/ensure-deps $(CLANG_PACKAGES)
	@scripts/tidy $(BUILD) $(JOBS)

# A .deb and an .rpm from a Release build, then lintian and rpmlint on them.
package:
	@scripts/ensure-deps $(PACKAGE_TOOLS)
	@cmake --preset package >/dev/null
	@cmake --build --preset package -j $(JOBS)
	@cd $(PACKAGE_BUILD) && cpack
	@scripts/lint-packages $(PACKAGE_BUILD)/packages
	@ls -1 $(PACKAGE_BUILD)/packages/*.deb $(PACKAGE_BUILD)/packages/*.rpm

format:
	@$(CLANG_FORMAT) -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	@rm -rf $(BUILD)
