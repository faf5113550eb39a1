# Sourced by the scripts: installs the Debian/Ubuntu packages that the build
# and the tests need when any is missing, and does nothing when all are
# present. A script that needs more (scripts/fuzz: clang) names them in its
# call of kelpha_install_deps.
kelpha_packages=(
    g++ cmake ninja-build pkg-config lld clang-format
    qt6-base-dev qt6-base-private-dev qt6-translations-l10n
    libcsv-dev
    fonts-ipafont-gothic fonts-ipafont-mincho
    poppler-utils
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
    cmake --build "$dir" --parallel
}

kelpha_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
