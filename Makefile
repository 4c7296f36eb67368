# The project's front door. `make run` and `make test` set up a fresh Debian
# machine (scripts/install-deps, with the packages of that job alone),
# build, and play or test the show.

JOBS    ?= $(shell nproc)
BUILD   ?= build
CMAKE_FLAGS ?=
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all build run install deb deb-reproducible test test-release test-asan test-tsan bench fuzz fuzz-smoke fuzz-run web serve test-web clean

all: build

# Only the programs (and their icons): the test suite is left out of this
# build folder. `make web` configures it the same way for the icons.
CONFIGURE_NATIVE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOMWYCK2_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
build:
	@scripts/install-deps run
	$(CONFIGURE_NATIVE)
	cmake --build $(BUILD) -j $(JOBS)

# The show's own ends are both normal: 0 after the end screen, 255 after
# the break key or a closed window; any other code is a failure.
run: build
	./$(BUILD)/nomwyck2; status=$$?; [ $$status -eq 0 ] || [ $$status -eq 255 ] || exit $$status

# Installs under PREFIX (inside DESTDIR when given), the programs stripped.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, built with Debian's hardening flags into
# build-deb/package/nomwyck2_VERSION_amd64.deb. It holds the web page when
# `make web` has built it. One commit gives the same bytes whatever the
# build folder (dpkg-buildflags maps the source folder, DEB_PREFIX_MAP the
# build folder inside it) and whenever it is packed (dist/cpack_project.cmake).
DEB_BUILD ?= build-deb
DEB_PREFIX_MAP = -ffile-prefix-map=$(abspath $(DEB_BUILD))=build-deb
deb:
	@scripts/install-deps deb
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CFLAGS) $(DEB_PREFIX_MAP)" \
	CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS) $(DEB_PREFIX_MAP)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DNOMWYCK2_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@echo "deb: $$(ls $(DEB_BUILD)/package/*.deb)"

# Builds the package twice, in two build folders, and compares the bytes
# (about twice as long as `make deb`).
deb-reproducible:
	$(MAKE) --no-print-directory deb DEB_BUILD=build-deb-a
	$(MAKE) --no-print-directory deb DEB_BUILD=build-deb-b
	cmp build-deb-a/package/*.deb build-deb-b/package/*.deb
	@echo "deb-reproducible: the two packages are the same bytes"

# The whole suite, quiet where all is well and ending with one table of its
# stages (scripts/test-suite; each stage's output is in build-logs/): the web
# page built and played in headless Chromium; the release build with warnings
# as errors; the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; the threaded parts under ThreadSanitizer; and a
# short run of each fuzzer.
test:
	@scripts/install-deps test
	@MAKE="$(MAKE)" scripts/test-suite

test-release:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOMWYCK2_WERROR=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS) -E '^nomwyck2_web_page$$'

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DNOMWYCK2_WERROR=ON \
	  -DNOMWYCK2_SANITIZE=address,undefined -DNOMWYCK2_SLOW_TESTS=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE real-time

test-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DNOMWYCK2_WERROR=ON \
	  -DNOMWYCK2_SANITIZE=thread -DNOMWYCK2_SLOW_TESTS=OFF
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L threads

bench: web
	@scripts/install-deps bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNOMWYCK2_BENCH=ON -DNOMWYCK2_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	scripts/bench build-bench

FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps fuzz
	$(MAKE) --no-print-directory fuzz-run FUZZ_SECONDS=$(FUZZ_SECONDS)

fuzz-smoke:
	$(MAKE) --no-print-directory fuzz-run FUZZ_SECONDS=20

fuzz-run:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DNOMWYCK2_FUZZ=ON -DNOMWYCK2_TESTS=OFF -DNOMWYCK2_WINDOW=OFF -DNOMWYCK2_WERROR=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_key_script fuzz_line_reader
	scripts/fuzz build-fuzz $(FUZZ_SECONDS)

# The web page: the show built with Debian's emscripten into a folder of
# static files, $(WEB_BUILD)/site/ (the page, its app manifest, icons and
# service worker, and nomwyck2.html, the page in one file that plays from a
# file address with no server). The icons are the native build's ($(BUILD)/icons/web/,
# drawn by nomwyck2_icon with the desktop's), so that folder is built first.
WEB_BUILD ?= build-web
WEB_PORT  ?= 8000
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs
web:
	@scripts/install-deps web
	$(CONFIGURE_NATIVE)
	cmake --build $(BUILD) -j $(JOBS) --target nomwyck2_icons
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DNOMWYCK2_WEB=ON -DNOMWYCK2_TESTS=OFF -DNOMWYCK2_WINDOW=OFF \
	  "-DNOMWYCK2_ICON_DIR=$(abspath $(BUILD))/icons/web"
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target nomwyck2_site
	@echo "web: the page is in $(WEB_BUILD)/site/"

# Serves the page on 127.0.0.1 until Ctrl+C.
serve: web
	@echo "serve: open http://127.0.0.1:$(WEB_PORT)/ in a browser"
	python3 -m http.server --bind 127.0.0.1 --directory $(WEB_BUILD)/site $(WEB_PORT)

# Only the page's tests in headless Chromium (about 75 s; make test runs them too).
test-web: web
	node tests/apps/web/page.test.mjs $(WEB_BUILD)/site

clean:
	rm -rf build build-test build-asan build-tsan build-bench build-fuzz build-web build-deb build-deb-a build-deb-b build-logs
