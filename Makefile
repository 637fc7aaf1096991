# make run   installs what is missing, builds and starts the program
# make test  installs what is missing, builds (warnings are errors), runs every test and checks the formatting
# make fast  builds and runs the tests that start no tools, servers or windows (seconds)
# make bench builds and runs the benchmarks
# make install [PREFIX=/usr/local] installs the built program as a desktop program

BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

# Debian packages the build, the program and the tests need.
PACKAGES := build-essential cmake ninja-build pkg-config git \
	qt6-base-dev qt6-base-dev-tools libgl-dev \
	ffmpeg libcurl4-openssl-dev libarchive-dev ca-certificates \
	libgtest-dev googletest xvfb xauth python3 openssl fonts-noto-color-emoji \
	desktop-file-utils appstream bsdutils imagemagick clang-format \
	parallel slurm-wlm munge \
	gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps \
	gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav

.PHONY: deps build run test fast bench install clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

# The test build turns warnings into errors; the choice stays in the build
# folder's cache, so a later `make run` does not rebuild everything.
CMAKE_EXTRA ?=
test: CMAKE_EXTRA += -DKORVA_WERROR=ON

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/korva-encoder

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	tools/check_format.sh

fast: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -L fast

bench: build
	$(BUILD_DIR)/bench/encode_overhead
	$(BUILD_DIR)/bench/folder_walk
	$(BUILD_DIR)/bench/writer_check
	$(BUILD_DIR)/bench/queue_ops
	$(BUILD_DIR)/bench/queue_add_probe
	python3 bench/per_file_cost.py $(BUILD_DIR)
	$(BUILD_DIR)/bench/startup_service_wait

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)
