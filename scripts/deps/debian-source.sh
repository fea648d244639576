# Helpers for building a dependency from Debian 12's own source packages (sourced, not run).
# A cross build or a minimal build of a library comes from the same sources as Debian's binary
# packages, with Debian's patches applied, never from a download of its own.

# Installs the Debian packages given that are missing (sudo when not root).
deps_install_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    deps_as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive deps_as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
}

deps_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Makes `apt-get source` work: when no source index is known, adds deb-src entries for the Debian
# mirrors and suites that the binary entries already name (in their own file, so the system's stay
# as they were; other vendors' repositories may have no sources, which would fail the update), and
# updates the lists.
deps_enable_debian_sources() {
    if apt-cache showsrc dpkg 2>/dev/null | grep -q '^Package: dpkg$'; then
        return 0
    fi
    local added=/etc/apt/sources.list.d/tessellix-deb-src.sources
    local text
    # deb822 files: each stanza of Types: deb again as deb-src; one-line files: each deb line.
    text=$(
        for file in /etc/apt/sources.list.d/*.sources; do
            [ -f "$file" ] && [ "$file" != "$added" ] || continue
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /(^|\n)Types:([^\n]* )?deb( |\n|$)/ && /(^|\n)URIs:[^\n]*\/debian/ &&
                 !/(^|\n)Enabled: *no/ {
                     sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
        done
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            awk '$1 == "deb" && /\/debian/ { i = 2; options = ""; signed = ""
                               if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) options = options " " $(i++)
                                                  options = options " " $(i++) }
                               if (match(options, /signed-by=[^] ]*/))
                                   signed = substr(options, RSTART + 10, RLENGTH - 10)
                               printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $i, $(i + 1)
                               for (j = i + 2; j <= NF; j++) printf " %s", $j
                               if (signed != "") printf "\nSigned-By: %s", signed
                               print "\n" }' "$file"
        done
    )
    if [ -z "$text" ]; then
        echo "no Debian package source is configured, so no deb-src entry can be added" >&2
        return 1
    fi
    echo "Adding source entries in $added" >&2
    printf '%s\n' "$text" | deps_as_root tee "$added" >/dev/null
    deps_as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# Downloads Debian's source package NAME into DIR (made empty first), unpacks it with Debian's
# patches applied and prints the unpacked folder.
deps_fetch_source() {
    local name=$1 dir=$2
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq --download-only "$name" >/dev/null 2>&1) ||
        { echo "apt-get source $name failed" >&2; return 1; }
    (cd "$dir" && dpkg-source --no-check -x ./*.dsc unpacked >/dev/null) ||
        { echo "cannot unpack the source package $name" >&2; return 1; }
    echo "$dir/unpacked"
}

# Downloads Debian's source package NAME into DIR without unpacking it (for a package of which
# only a few files are needed) and prints the path of its upstream tarball.
deps_download_source() {
    local name=$1 dir=$2
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq --download-only "$name" >/dev/null 2>&1) ||
        { echo "apt-get source $name failed" >&2; return 1; }
    local tarball
    tarball=$(ls "$dir"/*.orig.tar.* 2>/dev/null | head -n 1)
    [ -n "$tarball" ] || { echo "the source package $name has no upstream tarball" >&2; return 1; }
    echo "$tarball"
}

# The hash of the files given (with their names), for a stamp that changes with any of them.
deps_hash_files() {
    sha256sum "$@" | sha256sum | cut -d' ' -f1
}
