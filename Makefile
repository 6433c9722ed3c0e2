# Quorvel RSS: `make run` builds and starts the program, `make test` builds
# and runs every test suite. Both install what is missing first.
# `make install` (PREFIX, DESTDIR) and `make package` (a .deb) ship it.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local

.PHONY: deps configure build run test bench format install package clean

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

# Into PREFIX (/usr/local by default); DESTDIR stages the files elsewhere.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# A Debian package (.deb for /usr) in BUILD_DIR.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) dist
