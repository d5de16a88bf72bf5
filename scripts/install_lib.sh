# Shell functions the set-up scripts share (sourced, not run): installing
# what is missing, and nothing more on a second run.

# install_debian_packages LABEL PACKAGE...: apt-installs the packages that
# are not installed yet, saying which under LABEL.
install_debian_packages() {
    local label=$1 p
    shift
    local missing=()
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if ((${#missing[@]})); then
        echo "$label: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# install_npm_lock FOLDER: the npm packages FOLDER's package-lock.json pins,
# exactly (npm ci), unless they were installed from the same lockfile.
install_npm_lock() {
    local folder=$1
    local stamp=$folder/node_modules/.installed-lock.json
    if ! cmp -s "$folder/package-lock.json" "$stamp" 2>/dev/null; then
        (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
        cp "$folder/package-lock.json" "$stamp"
    fi
}
