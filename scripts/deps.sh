# Shared by the project's scripts: installs the Debian packages a step needs.
# Only missing packages are installed, after one `apt-get update`; sudo is used
# only when not running as root.

velmora_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
velmora_apt_updated=0

velmora_missing_packages() {
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$pkg"
        fi
    done
}

velmora_ensure_packages() {
    local missing
    missing=$(velmora_missing_packages "$@")
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "installing: $(echo $missing)" >&2
    if [ "$velmora_apt_updated" -eq 0 ]; then
        $sudo apt-get update -qq -o DPkg::Lock::Timeout=600 >&2
        velmora_apt_updated=1
    fi
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=600 $missing >&2
}

# What the library and the program need.
velmora_core_packages=(cmake g++ make pkg-config libgif-dev libpng-dev libsdl2-dev)
# What the tests need beside that: the test framework, reference renderings
# and a virtual display.
velmora_test_packages=(libgtest-dev libgmock-dev imagemagick xvfb x11-apps)
# The toolkit widgets (built only where these are present) and what their
# tests drive them with: real pointer clicks and window pixels read from X.
velmora_gui_packages=(qt6-base-dev libgtk-4-dev libx11-dev xdotool gobject-introspection libgirepository1.0-dev
    python3-gi gir1.2-gtk-4.0)
# What the fuzz targets need: clang with libFuzzer and the sanitizer runtimes.
velmora_fuzz_packages=(clang libclang-rt-14-dev)
# What the benchmarks need beside the build: Google Benchmark, and the peers
# (general GIF libraries and players) the figures are compared with.
velmora_bench_packages=(cmake g++ make pkg-config libgif-dev python3 libbenchmark-dev python3-pil
    ffmpeg libgdk-pixbuf-2.0-dev imagemagick qtbase5-dev libwxgtk3.2-dev xvfb xauth)

velmora_configure_and_build() {
    local build_dir="$1"; shift
    cmake -S "$velmora_root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" "$@" >&2
    cmake --build "$build_dir" -j "$(nproc)" >&2
}
