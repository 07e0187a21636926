#!/usr/bin/env bash
# Installs the Debian packages vantrel needs to build (and, with --test, to run every test and the
# fuzz targets, which need clang and its libFuzzer and sanitizer runtimes).
set -euo pipefail

build_pkgs=(g++ cmake ninja-build pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libre2-dev libarchive-dev libssl-dev
  libsecret-1-dev libglib2.0-dev libhowardhinnant-date-dev libfmt-dev tzdata)
# Opened by the program at run time, on first use, rather than linked (the -dev packages above
# bring them too; named here because nothing at link time would notice them missing).
run_pkgs=(libcurl4 libsecret-1-0 libglib2.0-0 libssl3 libarchive13)
test_pkgs=(libgtest-dev libgmock-dev libcpp-httplib-dev
  dbus dbus-user-session gnome-keyring libsecret-tools bash zsh fish openssl python3 hyperfine time
  clang libclang-rt-dev)

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
