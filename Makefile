# colortracker: `make run` and `make test` do all the set-up on a fresh Debian 12
# machine (install what is missing, configure, build) before they run.
BUILD_DIR := build
JOBS := $(shell nproc)
# Extra options for the first configure, e.g. CMAKE_FLAGS=-DCOLORTRACKER_WERROR=ON (CI).
CMAKE_FLAGS ?=
DEMO_CLIP := $(BUILD_DIR)/demo-clip.avi

.PHONY: all deps configure build run test bench demo clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/colortracker

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD_DIR)/bench/colortracker-bench

$(DEMO_CLIP): | build
	./$(BUILD_DIR)/make-demo-clip $@

demo: build $(DEMO_CLIP)
	TRACKER_SOURCE=$(DEMO_CLIP) ./$(BUILD_DIR)/colortracker

clean:
	rm -rf $(BUILD_DIR)
