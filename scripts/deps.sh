# Sourced by the scripts: installs the Debian/Ubuntu packages the project needs
# when any is missing, and does nothing when all are present.
kelpha_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-private-dev qt6-translations-l10n
    fonts-ipafont-gothic fonts-ipafont-mincho
    xvfb xauth
    clang libclang-rt-14-dev
)

kelpha_install_deps() {
    local missing=()
    local p
    for p in "${kelpha_packages[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# kelpha_build <build dir> [cmake options...]
kelpha_build() {
    local dir="$1"; shift
    cmake -S "$kelpha_root" -B "$dir" -G Ninja "$@" >/dev/null
    # With Ninja, CMake's moc step does not always notice sources newly added
    # to a target in an existing build folder; dropping its stamp makes it
    # rescan (it still runs moc only where something changed).
    find "$dir" -path '*_autogen/timestamp' -delete 2>/dev/null || true
    cmake --build "$dir" --parallel
}

kelpha_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
