#!/usr/bin/env bash
# Builds the Debian package build/package/arvex-ph_<version>_<arch>.deb from a build of its
# own in build-package/ (no tests, no benchmarks), installable with
#   sudo apt install ./build/package/arvex-ph_<version>_<arch>.deb
# Needs what scripts/setup.sh installs; dpkg-shlibdeps (dpkg-dev) names the libraries.
# Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build-package -DCMAKE_INSTALL_PREFIX=/usr -DARVEX_TESTS=OFF -DARVEX_BENCH=OFF >&2
mkdir -p build/package
(cd build-package && cpack -G DEB -B "$PWD/../build/package" >&2)
rm -rf build/package/_CPack_Packages
ls -t build/package/arvex-ph_*.deb | head -n 1
