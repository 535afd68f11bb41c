# The presenter's front door; CMake does the building.
#   make run          build and run the presenter on the sample pack
#   make test         build and run every test
#   make bench        build and run the benchmarks
#   make screenshots  PNG snapshots of every screen into build/screenshots
#   make fuzz         build the fuzz targets with clang and run each for FUZZ_SECONDS
PRESET ?= default
BUILD := $(if $(filter asan,$(PRESET)),build-asan,build)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10

.PHONY: deps test-deps configure build run test bench screenshots fuzz format clean

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --test

configure:
	@cmake --preset $(PRESET) >/dev/null

build: deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	cd $(BUILD)/pack && ../bin/kov0793

test: test-deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS)
	ctest --preset $(PRESET) -j $(JOBS)

bench: test-deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target benchmarks
	scripts/run-benchmarks $(BUILD)

screenshots: test-deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS)
	$(BUILD)/bin/kov0793-snapshots $(BUILD)/pack $(BUILD)/screenshots

fuzz: test-deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-fuzz
