# Sourced by setup.sh and build-windows.sh: install_packages WHO PACKAGE...
# checks which of the Debian packages are installed and installs the missing
# ones (as a desktop user through sudo, and only when something is missing),
# saying what it does in lines that start with "WHO: ". Exits when they
# cannot be installed.
install_packages() {
  ip_who=$1
  shift
  ip_total=0
  ip_missing=""
  for ip_p in "$@"; do
    ip_total=$((ip_total + 1))
    dpkg-query -W -f='${Status}' "$ip_p" 2>/dev/null | grep -q "install ok installed" ||
      ip_missing="$ip_missing $ip_p"
  done
  echo "$ip_who: checking $ip_total packages"
  if [ -z "$ip_missing" ]; then
    echo "$ip_who: all installed"
    return 0
  fi
  ip_count=$(echo "$ip_missing" | wc -w)
  ip_root=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "$ip_who: $ip_count packages are missing and you are not root; as root run:" >&2
      echo "  apt-get install --no-install-recommends$ip_missing" >&2
      exit 1
    fi
    ip_root=sudo
    echo "$ip_who: not root: installing through sudo (it may ask for your password)"
  fi
  echo "$ip_who: installing $ip_count missing packages:$ip_missing"
  echo "$ip_who: updating the package lists"
  $ip_root env DEBIAN_FRONTEND=noninteractive apt-get update
  # shellcheck disable=SC2086
  $ip_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $ip_missing
}
