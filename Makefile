# Quorvel RSS: `make run` builds and starts the program, `make test` builds
# and runs every test suite. Both install what is missing first.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench format clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/quorvel-rss

test: build
	@bash tools/run-tests.sh $(BUILD_DIR)

bench: build
	@bash bench/run.sh $(BUILD_DIR)

# Rewrites C++ (clang-format) and TypeScript (Prettier) in place; make test
# checks both.
format: deps
	@bash tools/format.sh

clean:
	rm -rf $(BUILD_DIR) dist
