# The presenter's front door; CMake does the building.
#   make run          build and run the presenter on the sample pack
#   make test         build and run every test
#   make bench        build and run the benchmarks
#   make screenshots  PNG snapshots of every screen into build/screenshots
#   make video        the show as build/video/kov0793.mp4, and a GIF of its start
#   make fuzz         build the fuzz targets with clang and run each for FUZZ_SECONDS
#   make check        the boundary of the platform code, the layers the libraries link in and
#                     the formatting, as CI checks them
#   make package      the Debian packages kov0793 and kov0793-record in build-package/package
#   make web          the presenter as a static web site in build-web/site
#   make web-serve    that site on http://localhost:$(WEB_PORT)
#   make web-single   the site as one self-contained file, build-web/kov0793.html
PRESET ?= default
BUILD := build$(if $(filter-out default,$(PRESET)),-$(PRESET))
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10
WEB_PORT ?= 8000

.PHONY: deps test-deps configure build run test bench screenshots video-deps video fuzz web-deps web web-build web-serve web-single \
        format check package clean

deps:
	@scripts/install-deps

# The browser tests' tools come from npm, pinned by web/package-lock.json; the web build's
# libopenmpt sources from Debian's archive. Without the network the web build and its tests
# are skipped, and say why.
WEB_SOURCES := build-web/libopenmpt-source
test-deps:
	@scripts/install-deps --test
	@[ web/node_modules/.package-lock.json -nt web/package-lock.json ] || \
	  npm ci --prefix web --no-audit --no-fund --loglevel=error || \
	  echo "make: npm ci failed: the browser tests will skip"
	@scripts/fetch-libopenmpt-source $(WEB_SOURCES) >/dev/null || \
	  echo "make: libopenmpt's sources could not be fetched: the web build and its tests will skip"

configure:
	@cmake --preset $(PRESET) >/dev/null

build: deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	cd $(BUILD)/pack && ../bin/kov0793

test: test-deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS)
	@if ls $(WEB_SOURCES)/libopenmpt-*/.unpacked >/dev/null 2>&1; then \
	  $(MAKE) --no-print-directory web-build; fi
	ctest --preset $(PRESET) -j $(JOBS)

bench: test-deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target benchmarks
	@$(MAKE) --no-print-directory web-build
	@scripts/fetch-test-modules $(BUILD)/test-modules
	scripts/run-benchmarks $(BUILD)

screenshots: test-deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS)
	$(BUILD)/bin/kov0793-snapshots $(BUILD)/pack $(BUILD)/screenshots

video-deps:
	@scripts/install-deps --video

video: video-deps configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target kov0793-record pack
	@mkdir -p $(BUILD)/video
	$(BUILD)/bin/kov0793-record --pack $(BUILD)/pack --files $(BUILD)/video/kov0793.mp4
	$(BUILD)/bin/kov0793-record --pack $(BUILD)/pack --seconds 14 $(BUILD)/video/kov0793-intro.gif

fuzz: test-deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# The web build takes its build-time tools (cruncher, font converter, composer, site files)
# from the native build.
web-deps:
	@scripts/install-deps --web

web: web-deps configure
	@$(MAKE) --no-print-directory web-build

web-build:
	@cmake --build --preset $(PRESET) -j $(JOBS) --target kov0793-cruncher kov0793-fontconv composer \
	  kov0793-site-files
	@cmake --preset web -DKOV_NATIVE_TOOLS=$(CURDIR)/$(BUILD)/bin >/dev/null
	@cmake --build --preset web -j $(JOBS)

web-serve: web
	@node web/serve.mjs build-web/site $(WEB_PORT)

# It runs with its music opened from a disk, as in a pack's archive.
web-single: web
	@echo "make: the presenter in one file: build-web/kov0793.html"

# Both .debs in build-package/package, built as debian/rules builds them: with Debian's
# build flags (hardening on), and failing rather than leaving the recorder out.
# `dpkg-buildpackage -us -uc -b` builds the same files from debian/.
package:
	@scripts/install-deps --package
	@eval "$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)" && \
	  CFLAGS="$$CFLAGS $$CPPFLAGS" CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" \
	  cmake -S . -B build-package -DCMAKE_BUILD_TYPE=None -DKOV_PACKAGE=ON -DBUILD_TESTING=OFF \
	    >/dev/null
	@cmake --build build-package -j $(JOBS) --target package

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

check: configure
	scripts/check-boundary
	scripts/check-layers $(BUILD)
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf build build-ci build-asan build-fuzz build-web build-package
