# Orvantide: one entry point for building, running, testing and measuring.
#   make        build the client, then the host (with the client embedded) and the reference backend
#   make run    start the reference backend and the host window
#   make test   every suite
#   make bench  the benchmarks (figures printed, never pass/fail on time)
#   make fuzz   every fuzz target for ORVANTIDE_FUZZ_SECONDS (60) each

BUILD_DIR   ?= build
BUILD_TYPE  ?= RelWithDebInfo
JOBS        ?= $(shell nproc)
export ORVANTIDE_API_BASE ?= http://127.0.0.1:8787
export ORVANTIDE_UPDATE_ENDPOINT ?= http://127.0.0.1:8787/update

.PHONY: all deps client native run test test-native test-window test-client test-e2e bench fuzz clean

all: deps client native

deps:
	@scripts/install-deps

client: deps
	cd client && npm run --silent build

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DORVANTIDE_API_BASE=$(ORVANTIDE_API_BASE) -DORVANTIDE_UPDATE_ENDPOINT=$(ORVANTIDE_UPDATE_ENDPOINT)

native: client $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: all
	scripts/run

test: all
	scripts/test-all

test-native: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -LE window

test-window: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L window

test-client: deps
	cd client && npx vitest run

test-e2e: all
	cd client && node e2e/run.mjs

bench: all
	scripts/bench

fuzz: deps
	scripts/fuzz

clean:
	rm -rf $(BUILD_DIR) client/dist
