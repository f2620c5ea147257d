# SPDX-License-Identifier: GPL-2.0-or-later
# Brennix front door.
#   make run    install what is missing, build the program only, start it
#   make test   install what is missing, build everything, run every test under Xvfb
#   make test-sanitize   the unit and widget tests built with ASan + UBSan (build-sanitize/)
#   make bench  build and run the benchmarks
#   make fuzz   build the fuzzers with clang (ASan + UBSan) and run each one
#   make art    rebuild the pictures in assets/
#   make install   install under PREFIX (default /usr/local), honouring DESTDIR;
#                  with no DESTDIR the desktop's MIME, desktop and icon caches are refreshed
#   make uninstall remove exactly what the last install put (build/install_manifest.txt)
#   make package   build the Debian package in build/
#   make format / make format-check

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
FUZZ_CORPUS ?= ../shared/corpus
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build build-program run test test-sanitize install uninstall package bench fuzz art format format-check clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What running and installing need: the program (and its man page), no tests.
build-program: configure
	cmake --build $(BUILD) -j $(JOBS) --target brennix

# The display is looked for first: without one there is no point in building.
run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found. Run Brennix on a desktop session, or under a virtual X server:"; \
	  echo "  make build-program && xvfb-run -a -s '-screen 0 1024x768x24' $(BUILD)/Brennix"; \
	  exit 1; \
	fi
	@$(MAKE) --no-print-directory build-program
	QT_QPA_PLATFORM=xcb ./$(BUILD)/Brennix

test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j 1

# A second build folder with AddressSanitizer and UndefinedBehaviorSanitizer
# on every target; the unit and widget tests run there (the e2e tests drive
# the real program and dialogs, which the plain build covers).
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRENNIX_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j 1 -L "unit|widget"

install: build-program
	cmake --build $(BUILD) -j $(JOBS) --target brennix-manpage
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	cmake --build $(BUILD) --target uninstall

# CPack installs into a staging folder, which would replace the record of
# the last make install that make uninstall reads; that record is kept.
INSTALL_RECORDS = install_manifest.txt install_dirs.txt install_destdir.txt
package: build-program
	cmake --build $(BUILD) -j $(JOBS) --target brennix-manpage
	cd $(BUILD) && for f in $(INSTALL_RECORDS); do if [ -f $$f ]; then cp $$f $$f.kept; fi; done; \
	  cpack -G DEB; status=$$?; \
	  for f in $(INSTALL_RECORDS); do if [ -f $$f.kept ]; then mv $$f.kept $$f; else rm -f $$f; fi; done; \
	  exit $$status

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENNIX_BUILD_BENCH=ON -DBRENNIX_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*bench; do echo "== $$b"; \
	  if [ -n "$$DISPLAY" ]; then $$b; else xvfb-run -a -s "-screen 0 1280x1024x24" $$b; fi; done

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBRENNIX_BUILD_FUZZ=ON -DBRENNIX_BUILD_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	@bash fuzz/run-all build-fuzz "$(FUZZ_CORPUS)" $(FUZZ_SECONDS)

art: deps
	cmake -S . -B build-art -G Ninja -DBRENNIX_BUILD_ART=ON -DBRENNIX_BUILD_TESTS=OFF
	cmake --build build-art -j $(JOBS) --target brennix-art
	QT_QPA_PLATFORM=offscreen ./build-art/tools/art/brennix-art assets

format:
	find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

format-check:
	find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-bench build-fuzz build-art
