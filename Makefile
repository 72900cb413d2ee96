# Kavenna: `make run` sets up the machine, builds and starts the application;
# `make test` sets up, builds and runs every test suite; `make benchmarks` builds every benchmark
# program and `make bench` runs the Google Benchmark ones among them too;
# `make screenshots` writes a picture of every window state into $(BUILD_DIR)/screenshots/;
# `make release` builds the program alone as a packager's Release build does, into $(RELEASE_DIR).
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
RELEASE_DIR ?= build-release
# The project's own builds treat a compiler warning as an error (CMake's default leaves that off
# for packagers' builds).
CMAKE_OPTIONS = -G Ninja -DKVN_WARNINGS_AS_ERRORS=ON
JOBS ?= $(shell nproc)
# Tests spend much of their time waiting for the web engine, X servers and timers, so CTest runs a
# little more than one job per core (a display suite counts as two).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))

.PHONY: all deps configure build release run test benchmarks bench fuzz screenshots clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_OPTIONS) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_OPTIONS) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The optimised build a distribution makes (-O3), in a folder of its own: the program and its
# libraries only, no tests or benchmarks. GCC warns at -O3 where -O2 is silent, so CI builds
# this too and a warning fails it.
release: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_OPTIONS) -DCMAKE_BUILD_TYPE=Release \
	  -DKVN_BUILD_TESTS=OFF -DKVN_BUILD_BENCHMARKS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target kavenna

# The build tree's "share" folder holds the desktop entry and the icon, so the desktop finds them
# while the program runs from the build tree.
run: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kavenna
	XDG_DATA_DIRS="$(abspath $(BUILD_DIR))/share:$${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
	  $(BUILD_DIR)/Sources/KavennaApp/kavenna

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

# `make fuzz` runs each libFuzzer target for FUZZ_SECONDS (default 600) on its seed corpus; new
# inputs collect in $(BUILD_DIR)/fuzz/work/<name>/corpus across runs, findings in .../artifacts.
# The image target also starts from the crasher fixtures.
FUZZ_SECONDS ?= 600
fuzz: build
	@for name in sitemap robots cron image; do \
	  extra=; [ $$name = image ] && extra=Tests/Fixtures/crashers; \
	  Tests/Fuzz/run-fuzzer $(BUILD_DIR)/fuzz/kvn-fuzz-$$name Tests/Fuzz/corpus/$$name \
	    $(BUILD_DIR)/fuzz/work/$$name $(FUZZ_SECONDS) $$extra || exit 1; \
	done

# Every program of Benchmarks/. They are not part of the default build, which they would make
# about four minutes longer on two cores; CI builds them once, so that none goes stale unseen.
benchmarks: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks

# The Google Benchmark programs (kvn-bench-*) run, and a failing one fails the rule. The others take
# a library, a page or a display and are run by hand (README).
bench: benchmarks
	@for b in $(BUILD_DIR)/Benchmarks/kvn-bench-*; do \
	  if [ -x "$$b" ]; then "$$b" || exit 1; fi; \
	done

# The screenshot tour: only its program is built; it starts the application under Xvfb on a
# generated library and writes <state>-<language>-<theme>.png for Japanese and English, light
# and dark. The folder is emptied first, so it holds only this run's pictures.
screenshots: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kvn-screenshot-tour
	rm -rf $(BUILD_DIR)/screenshots
	scripts/with-display $(BUILD_DIR)/Tests/ScreenshotTour/kvn-screenshot-tour \
	  --out $(BUILD_DIR)/screenshots

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
