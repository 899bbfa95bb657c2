# Front door: `make check` sets up what is missing, builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CLANG_FORMAT ?= $(shell command -v clang-format-19 || echo clang-format)

.PHONY: all deps configure build check demo clean format tidy

all: build

deps:
	@scripts/ensure-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

check: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)/src/morvane-pellwick

format:
	@$(CLANG_FORMAT) -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	@rm -rf $(BUILD)
