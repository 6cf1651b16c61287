# VI-Zaravu: `make run` and `make test` do all the set-up on a fresh Debian machine.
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

test-cpp: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

test-ui: build
	@if [ -f ui/package.json ]; then cd ui && VZ_BUILD_DIR=$(abspath $(BUILD)) npm test --silent; fi

test: test-cpp test-ui

bench: build
	bash bench/run-all

clean:
	rm -rf $(BUILD) ui/dist
