#!/usr/bin/env bash
# A private tree of Debian's libraries for another architecture, for a cross
# build and for running its programs under qemu-user: the packages below, of
# ARCH, downloaded with their own apt configuration and unpacked with dpkg-deb
# into DIR. Nothing is installed on the host: installing them there (as
# PACKAGE:arm64) would replace the host's own where a package is not
# co-installable across architectures (libisal-dev is not), and the native
# build would lose it.
#   scripts/sysroot.sh ARCH DIR
#
# DIR/usr and DIR/lib hold the packages' files, absolute links made relative so
# that they stay inside DIR. DIR/DEBIAN/symbols and DIR/DEBIAN/shlibs join the
# packages' own, so that dpkg-shlibdeps, told to look for libraries in DIR,
# takes the dependencies from them as from installed packages. DIR/.apt holds
# the apt configuration, lists and downloads. A finished tree is kept, and made
# again only when the list of packages changes; a failure leaves no tree.
set -euo pipefail
arch=${1:?usage: $0 ARCH DIR}
dir=${2:?usage: $0 ARCH DIR}
die() { echo "sysroot: $*" >&2; exit 1; }

# The C and C++ runtimes and the libraries the programs open, for running
# them; the headers and static libraries the build and its tests use.
packages=(libc6 libgcc-s1 libstdc++6 libisal2 zlib1g libssl3
          libisal-dev zlib1g-dev libssl-dev libgtest-dev libgmock-dev)

stamp="$arch ${packages[*]}"
[[ -f $dir/.complete && $(<"$dir/.complete") == "$stamp" ]] && exit 0
for tool in apt-get apt-config dpkg-deb; do
  command -v "$tool" >/dev/null || die "$tool not found"
done
mkdir -p "$(dirname "$dir")"
dir=$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")
new=$dir.new
rm -rf "$new" "$dir"
trap 'rm -rf "$new"' EXIT

# The host's Debian sources (the indexes apt already knows of, from Debian's
# archive), read for ARCH alone, into lists and a cache of their own: the
# host's lists, cache and dpkg status are neither read nor written.
apt=$new/.apt
mkdir -p "$apt"/{state/lists/partial,cache/archives/partial,etc/preferences.d,etc/sources.list.d,debs}
: >"$apt/state/status"
# shellcheck disable=SC2016 # the $(...) fields are apt's own, not the shell's
apt-get indextargets 'Created-By: Packages' \
    --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' 2>/dev/null |
  awk -F'|' '$1 == "Debian" { print "deb [arch='"$arch"'] " $2 " " $3 " " $4 }' |
  sort -u >"$apt/etc/sources.list"
[[ -s $apt/etc/sources.list ]] ||
  die "the host's apt knows of no Debian archive: run apt-get update (with Debian's sources configured) first"
cat >"$apt/apt.conf" <<EOF
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
Dir::State "$apt/state";
Dir::State::status "$apt/state/status";
Dir::Cache "$apt/cache";
Dir::Etc::SourceList "$apt/etc/sources.list";
Dir::Etc::SourceParts "$apt/etc/sources.list.d";
Dir::Etc::Preferences "$apt/etc/preferences";
Dir::Etc::PreferencesParts "$apt/etc/preferences.d";
Acquire::Languages "none";
EOF
export APT_CONFIG=$apt/apt.conf
# apt fetches as its own user, which must be able to write there.
sandbox=$(apt-config shell user APT::Sandbox::User/ 2>/dev/null | sed -n "s/^user='\(.*\)'$/\1/p")
if [[ $(id -u) -eq 0 ]] && id "${sandbox:-_apt}" >/dev/null 2>&1; then
  chown -R "${sandbox:-_apt}" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/debs"
fi
apt-get update -qq >"$apt/update.log" 2>&1 || { cat "$apt/update.log" >&2; die "apt-get update for $arch failed"; }
(cd "$apt/debs" && apt-get download -qq "${packages[@]}") >"$apt/download.log" 2>&1 ||
  { cat "$apt/download.log" >&2; die "apt-get download for $arch failed"; }

mkdir -p "$new/DEBIAN" "$apt/control"
: >"$new/DEBIAN/symbols"
: >"$new/DEBIAN/shlibs"
for deb in "$apt"/debs/*.deb; do
  [[ $(dpkg-deb -f "$deb" Architecture) == @("$arch"|all) ]] || die "$deb is not for $arch"
  dpkg-deb -x "$deb" "$new"
  control=$apt/control/$(basename "$deb" .deb)
  dpkg-deb -e "$deb" "$control"
  for part in symbols shlibs; do
    [[ -f $control/$part ]] && cat "$control/$part" >>"$new/DEBIAN/$part"
  done
done
rm -rf "$apt/control"

# An absolute link (libc6's /lib/ld-linux-aarch64.so.1, say) would point out of
# the tree, at the host's own files; each becomes relative, pointing at the same
# path inside it.
while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  [[ $target == /* ]] || continue
  rel=$(realpath -m --relative-to="$(dirname "$link")" "$new$target")
  ln -sfn "$rel" "$link"
done < <(find "$new" -path "$apt" -prune -o -type l -print0)

echo "$stamp" >"$new/.complete"
mv "$new" "$dir"
trap - EXIT
