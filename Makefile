# Two commands for a fresh Debian 12 machine:
#   make run    builds tavrin and runs it on the demo program folder under build/
#               (with the dialogs on a desktop, on the console otherwise)
#   make test   builds and runs the whole test suite, plain and under sanitizers
.PHONY: all deps build build-asan run test test-default test-asan bench fuzz pictures package package-test clean

DEMO_HOME := build/demo-home

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan

run: build
	@bash scripts/demo-home.sh $(DEMO_HOME) build/default/tools/tavrin-store
	build/default/src/app/tavrin --home $(DEMO_HOME)

test-default: build
	ctest --preset default

test-asan: build-asan
	ctest --preset asan

test: test-default test-asan

bench: build
	@bash bench/run-micro.sh

# libFuzzer targets (clang); each runs FUZZ_SECONDS (default 60).
fuzz:
	@bash scripts/install-deps.sh --fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	bash scripts/fuzz.sh

# The Debian package, into build/default/package/ (lintian checks it when
# it is installed).
package: build
	rm -f build/default/package/*.deb
	cd build/default && cpack -G DEB
	@if command -v lintian >/dev/null; then lintian --fail-on error build/default/package/tavrin_*.deb; fi

# Installs the package with apt-get, tries the installed programs, removes it.
package-test: package
	bash scripts/package-test.sh build/default/package/tavrin_*.deb

# Pictures of the dialogs under Xvfb, into docs/dialogs/.
pictures: build
	bash tools/dialog-pictures.sh

clean:
	rm -rf build
