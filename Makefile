# Front door: `make check` sets up what is missing, builds and runs every test.
# The builds are the presets of CMakePresets.json, here and for anyone using
# cmake --preset directly.
# Every build tree is under build/: a preset's is build/<preset name>, as
# CMakePresets.json sets it, and each other one is named here.
BUILD = build/default
FUZZ_BUILD = build/fuzz
JOBS ?= $(shell nproc)
# Quality tools: clang 19 from Debian (older clang cannot read std::expected),
# and no other version: another clang-format lays the code out differently.
CLANG_PACKAGES = clang-19 libclang-rt-19-dev clang-tidy-19 clang-format-19
CLANG_FORMAT = clang-format-19
FUZZ_SECONDS ?= 60
PACKAGE_BUILD = build/package
DIST_BUILD = build/dist
GLIBC_FLOOR_BUILD = build/glibc-floor
GCC14_BUILD = build/gcc14
# Tools of `make package`, and of the manual-page, completion and package
# tests that `make check` runs. `make check` asks for them in its first stop,
# with the build's own.
PACKAGE_TOOLS = git dpkg-dev build-essential debhelper file rpm lintian rpmlint
TEST_TOOLS = $(PACKAGE_TOOLS) mandoc bash-completion fish zsh debugedit elfutils logrotate

.PHONY: all deps configure build check check-unit demo bench clean format format-check tidy \
        shellcheck fuzz sanitize dist package package-check glibc-floor check-gcc14

all: build

deps:
	@scripts/ensure-deps $(MORE_DEPS)

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

# Ends with one line naming every skipped test and why.
check: MORE_DEPS = $(TEST_TOOLS)
check: build
	@status=0; ctest --preset default -j $(JOBS) --output-junit $(CURDIR)/$(BUILD)/ctest-junit.xml || \
	    status=$$?; scripts/skipped-tests $(BUILD)/ctest-junit.xml; exit $$status

# The unit tests alone, for a quick loop; as root they run as nobody
# (scripts/unit-tests says how).
check-unit: build
	@scripts/unit-tests $(BUILD) $(JOBS)

demo: build
	@scripts/demo $(BUILD)/src/morvane-pellwick

# Whole-run timings on the simulated server (needs root): first what each
# program as shipped costs at start, this build's beside the packages' (made
# when $(PACKAGE_BUILD)/packages has none; BENCH_COMPARE="LABEL=PROGRAM ..."
# adds other builds), then this build with the account database read directly
# and through nscd.
bench: configure
	@scripts/ensure-deps nscd valgrind
	@cmake --build --preset default -j $(JOBS) --target bench_programs
	@ls $(PACKAGE_BUILD)/packages/*.deb >/dev/null 2>&1 || $(MAKE) --no-print-directory package
	@bench/startup_cost.sh $(BUILD)/bench $(PACKAGE_BUILD)/packages \
	    build=$(BUILD)/src/morvane-pellwick $(BENCH_COMPARE)
	@bench/query_latency.sh $(BUILD)/src/morvane-pellwick $(BUILD)/bench
	@bench/hostile_children.sh $(BUILD)/src/morvane-pellwick

# libFuzzer targets (fuzz/), each run for FUZZ_SECONDS.
fuzz:
	@scripts/ensure-deps $(CLANG_PACKAGES)
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz $(FUZZ_BUILD)

# Every test, unit and end-to-end, with address and undefined-behaviour checks.
sanitize:
	@scripts/ensure-deps $(TEST_TOOLS)
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize -j $(JOBS)

# Links the program against glibc 2.28's symbol lists (RHEL 8) with zig's
# compiler, fetched by npm at a pinned version: fails on any C library
# function glibc 2.28 lacks. A check only; nothing is released from it.
glibc-floor:
	@command -v npm >/dev/null || scripts/ensure-deps npm
	@scripts/ensure-deps
	@scripts/glibc-floor $(GLIBC_FLOOR_BUILD) $(JOBS)

# Builds with GCC 14 and warnings as errors, and runs the unit tests, in a
# minimal Debian 13 root made once by mmdebstrap (needs root).
check-gcc14:
	@scripts/ensure-deps mmdebstrap
	@scripts/check-gcc14 $(GCC14_BUILD) $(JOBS)

# The source checks of scripts/tidy: clang-tidy over src/ and tests/ with the
# repo's .clang-tidy files, from the build's compile_commands.json, and the
# scans of src/ it runs first.
tidy: configure
	@scripts/ensure-deps $(CLANG_PACKAGES)
	@scripts/tidy $(BUILD) $(JOBS)

# The source tarball of the tracked files and its SHA-256, in $(DIST_BUILD).
dist:
	@scripts/ensure-deps git
	@scripts/dist $(DIST_BUILD)

# The .deb, the .rpm and the source .rpm, built from that tarball by
# dpkg-buildpackage and rpmbuild (unit tests included), then linted.
package:
	@scripts/ensure-deps $(PACKAGE_TOOLS)
	@JOBS=$(JOBS) scripts/package "$$(scripts/dist $(DIST_BUILD))" $(PACKAGE_BUILD)/packages
	@scripts/lint-packages $(PACKAGE_BUILD)/packages
	@scripts/install-commands $(PACKAGE_BUILD)/packages

# What `make check` leaves out because it builds everything twice: two
# clean clones of the commit, under umask 022 and 0002, make the tarball and
# the packages, and the two builds must be the same bytes.
package-check:
	@scripts/ensure-deps $(PACKAGE_TOOLS)
	@JOBS=$(JOBS) bash tests/packaging/reproducible.sh $(CURDIR)

# shellcheck over every shell script of the tree, and their layout against
# shfmt's; any finding or difference fails.
shellcheck:
	@scripts/ensure-deps shellcheck shfmt
	@scripts/shellcheck

# Lays out every C++ file with clang-format 19, installed when missing.
format:
	@scripts/ensure-deps $(CLANG_FORMAT)
	@$(CLANG_FORMAT) -i $$(git ls-files '*.cpp' '*.hpp')

# Fails, naming the files, where the layout differs from clang-format 19's.
format-check:
	@scripts/ensure-deps $(CLANG_FORMAT)
	@$(CLANG_FORMAT) --dry-run --Werror $$(git ls-files '*.cpp' '*.hpp')

# Every build tree the presets and the targets above make.
clean:
	@rm -rf build
