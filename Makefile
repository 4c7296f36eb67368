# The project's front door. `make run` and `make test` set up a fresh Debian
# machine (scripts/install-deps), build, and play or test the show.

JOBS    ?= $(shell nproc)
BUILD   ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-release test-asan test-tsan bench fuzz fuzz-smoke web serve test-web clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/nomwyck2

# The whole suite: the release build with warnings as errors, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# parts under ThreadSanitizer, and a short run of each fuzzer. The web page
# is built first: the release suite tests it in headless Chromium.
test: deps
	$(MAKE) web test-release test-asan test-tsan fuzz-smoke

test-release:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOMWYCK2_WERROR=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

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

bench: deps web
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNOMWYCK2_BENCH=ON -DNOMWYCK2_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	scripts/bench build-bench

FUZZ_SECONDS ?= 60
fuzz: deps
	$(MAKE) fuzz-run FUZZ_SECONDS=$(FUZZ_SECONDS)

fuzz-smoke:
	$(MAKE) fuzz-run FUZZ_SECONDS=20

fuzz-run:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DNOMWYCK2_FUZZ=ON -DNOMWYCK2_TESTS=OFF -DNOMWYCK2_WINDOW=OFF -DNOMWYCK2_WERROR=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_key_script fuzz_line_reader
	scripts/fuzz build-fuzz $(FUZZ_SECONDS)

# The web page: the show built with Debian's emscripten into a folder of
# static files, $(WEB_BUILD)/site/ (the page, its app manifest, icons and
# service worker).
WEB_BUILD ?= build-web
WEB_PORT  ?= 8000
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs
web: deps
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DNOMWYCK2_WEB=ON -DNOMWYCK2_TESTS=OFF -DNOMWYCK2_WINDOW=OFF
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) --target nomwyck2_site
	@echo "web: the page is in $(WEB_BUILD)/site/"

# Serves the page on 127.0.0.1 until Ctrl+C.
serve: web
	@echo "serve: open http://127.0.0.1:$(WEB_PORT)/ in a browser"
	python3 -m http.server --bind 127.0.0.1 --directory $(WEB_BUILD)/site $(WEB_PORT)

# Only the page's tests in headless Chromium (about 70 s; make test runs them too).
test-web: web
	node tests/web/page.test.mjs $(WEB_BUILD)/site

clean:
	rm -rf build build-test build-asan build-tsan build-bench build-fuzz build-web
