#!/usr/bin/env bash
# One entry point for setting up, building, running and testing TRAVOLEN on Debian 12.
#   tools/travolen.sh run    install what is missing, build, start the program
#   tools/travolen.sh test   install what is missing, build (warnings are errors), run every test
#   tools/travolen.sh sanitize   the same under AddressSanitizer, LeakSanitizer and UBSan, in build-asan/
#   tools/travolen.sh threads    the tests of the threaded parts under ThreadSanitizer, in build-tsan/
#   tools/travolen.sh format     check that the sources are laid out as .clang-format says
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmd=${1:-run}

packages=(
  g++ cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins
  libmp3lame-dev libmpg123-dev libsndfile1-dev libssl-dev fonts-liberation fonts-bebas-neue
  xvfb xauth x11-utils xdotool libx11-dev libxtst-dev lame openbox desktop-file-utils appstream dpkg-dev lintian pulseaudio pulseaudio-utils dosfstools fusefat
  dbus-daemon dbus-session-bus-common parallel ccache mold
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav fluid-soundfont-gm qt6-translations-l10n
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local apt=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${apt[@]}"
  elif command -v sudo >/dev/null 2>&1; then
    sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}"
  else
    echo "Faltan paquetes. Instálelos como administrador con:" >&2
    echo "  ${apt[*]}" >&2
    exit 1
  fi
}

# A compiler cache makes a build after a small change take moments. Paths are taken relative to the
# checkout, so that another clone of the same sources finds the same entries.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi

# The checked builds trade the optimiser's last step and full debug information, whose cost is most of
# their build time, for a quicker build: the checks and their line numbers stay the same.
checked_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

build() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
  # A form changed since the last build is turned into its header while Ninja is already running, too
  # late for Ninja to see that the sources including it are out of date; a second pass compiles them.
  cmake --build "$dir" -j "$(nproc)"
}

case "$cmd" in
  run)
    install_missing
    build "$here/build"
    exec "$here/build/travolen"
    ;;
  test)
    install_missing
    build "$here/build-test" -DTRAVOLEN_WERROR=ON
    cd "$here/build-test"
    ctest --output-on-failure -j "$(nproc)"
    ;;
  sanitize)
    install_missing
    # The benchmarks are left out: they are run by hand, and their sizes make no sense under the sanitizers.
    build "$here/build-asan" -DTRAVOLEN_WERROR=ON -DTRAVOLEN_SANITIZE=ON -DTRAVOLEN_BENCH=OFF "${checked_flags[@]}"
    cd "$here/build-asan"
    # Any report ends the test that made it, so a report can never pass unnoticed.
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      LSAN_OPTIONS="suppressions=$here/tools/lsan.supp:print_suppressions=0" ctest --output-on-failure -j "$(nproc)"
    ;;
  threads)
    install_missing
    # The encoder's instances and writers, the queue's length prober and the player's worker are the
    # program's threads; their tests are the ones worth the slower build.
    tests=(tst_encoderinput tst_encoderfiles tst_encoderprogress tst_encodersplit tst_encodercheck tst_encoderahead
      tst_queue tst_gstplayer)
    cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAVOLEN_WERROR=ON \
      -DTRAVOLEN_TSAN=ON -DTRAVOLEN_BENCH=OFF "${checked_flags[@]}" >/dev/null
    cmake --build "$here/build-tsan" -j "$(nproc)" --target "${tests[@]}"
    cmake --build "$here/build-tsan" -j "$(nproc)" --target "${tests[@]}"
    cd "$here/build-tsan"
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$here/tools/tsan.supp" \
      ctest --output-on-failure -j "$(nproc)" -R "^($(IFS='|'; echo "${tests[*]}"))\$"
    ;;
  format)
    install_missing
    cd "$here"
    git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'dist/*.cpp' \
      | xargs -0 clang-format --dry-run -Werror
    ;;
  *)
    echo "uso: $0 run|test|sanitize|threads|format" >&2
    exit 2
    ;;
esac
