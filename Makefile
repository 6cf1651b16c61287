# VI-Zaravu: `make run` and `make test` do all the set-up on a fresh Debian machine.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build ui run test test-cpp test-ui bench clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

ui: deps
	@if [ -f ui/package.json ]; then cd ui && npm run build --silent; fi

# The front end (ui/dist) is built by CMake before it is embedded.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/vizaravu

# Each suite's own command; `make test` runs them all and sums them up. Every CTest test has its
# own time-out (cmake/vz.cmake, vz_test_timeout).
CTEST = cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
VITEST = cd ui && npm run --silent test:unit
BROWSER_TESTS = cd ui && VZ_BUILD_DIR=$(abspath $(BUILD)) npm run --silent test:e2e
TEST_LOGS = $(BUILD)/test-logs

test-cpp: build
	$(CTEST)

# The front end's tests: Vitest, then the browser tests (these run even when Vitest failed).
test-ui: build
	@if [ -f ui/package.json ]; then \
	  status=0; ( $(VITEST) ) || status=1; ( $(BROWSER_TESTS) ) || status=1; exit $$status; \
	fi

# Every suite runs, whatever failed before it; the end gives each one's count and fails when one did.
test: build
	@mkdir -p $(TEST_LOGS); status=0; \
	( $(CTEST) ) 2>&1 | tee $(TEST_LOGS)/cpp.log; [ "$${PIPESTATUS[0]}" = 0 ] || status=1; \
	if [ -f ui/package.json ]; then \
	  ( $(VITEST) ) 2>&1 | tee $(TEST_LOGS)/vitest.log; [ "$${PIPESTATUS[0]}" = 0 ] || status=1; \
	  ( $(BROWSER_TESTS) ) 2>&1 | tee $(TEST_LOGS)/browser.log; [ "$${PIPESTATUS[0]}" = 0 ] || status=1; \
	fi; \
	bash scripts/test-summary $(TEST_LOGS) $$status

bench: build
	bash bench/run-all

clean:
	rm -rf $(BUILD) ui/dist
