#!/usr/bin/env bash
# Installs every build and test dependency from Debian 12 packages.
# Runs apt-get only when something is missing, so a second run costs milliseconds.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libyaml-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev lld-16
  python3 python3-yaml openssl ca-certificates time ccache
  dpkg-dev file lintian        # the Debian package: dpkg-shlibdeps and file for cpack, lintian to check it
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
