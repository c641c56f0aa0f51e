#!/usr/bin/env bash
# Cases of scripts/apt-source-entries: apt configurations in a scratch etc/apt, and the deb-src
# entries expected for each. usage: apt_source_entries_test.sh CASE | --list (the cases' names)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="$here/../../scripts/apt-source-entries"
etc="$(mktemp -d)"
trap 'rm -rf "$etc"' EXIT
mkdir -p "$etc/sources.list.d"

# Each case writes the configuration, then the expected one-line and deb822 outputs (possibly
# empty) and, where it is not 0, the expected exit status.
expect_list() { cat >"$etc/expected.list"; }
expect_sources() { cat >"$etc/expected.sources"; }
expect_status=0

case_plain_sources_list() {
  cat >"$etc/sources.list" <<'X'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main contrib
deb http://security.debian.org/debian-security bookworm-security main
X
  expect_list <<'X'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main contrib
deb-src http://security.debian.org/debian-security bookworm-security main
X
}

case_options_in_brackets_kept() {
  cat >"$etc/sources.list.d/mirror.list" <<'X'
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://ftp.de.debian.org/debian bookworm main
deb [ arch=amd64,i386 signed-by=/etc/k.gpg ]	http://ftp.de.debian.org/debian   bookworm-updates  main non-free-firmware
X
  expect_list <<'X'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://ftp.de.debian.org/debian bookworm main
deb-src [ arch=amd64,i386 signed-by=/etc/k.gpg ] http://ftp.de.debian.org/debian bookworm-updates main non-free-firmware
X
}

case_comments_and_own_deb_src() {
  # The machine has source entries of its own for some: only the rest are written, and a
  # trailing slash names the same archive.
  cat >"$etc/sources.list" <<'X'
# deb http://old.example/debian buster main

deb http://deb.debian.org/debian/ bookworm main contrib # the main archive
deb-src http://deb.debian.org/debian bookworm main
  deb http://deb.debian.org/debian bookworm-updates main
X
  printf 'deb-src http://deb.debian.org/debian/ bookworm-updates main\r\n' >"$etc/sources.list.d/own.list"
  expect_list <<'X'
deb-src http://deb.debian.org/debian/ bookworm contrib
X
}

case_everything_has_sources_already() {
  cat >"$etc/sources.list" <<'X'
deb http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm main
X
  cat >"$etc/sources.list.d/debian.sources" <<'X'
Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm-updates
Components: main
X
}

case_duplicate_entries_once() {
  cat >"$etc/sources.list" <<'X'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm main main
X
  echo 'deb http://deb.debian.org/debian/ bookworm main' >"$etc/sources.list.d/again.list"
  expect_list <<'X'
deb-src http://deb.debian.org/debian bookworm main
X
}

case_deb822_container_image() {
  cat >"$etc/sources.list.d/debian.sources" <<'X'
Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
X
  expect_sources <<'X'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
X
}

case_deb822_fields_and_disabled_stanzas() {
  # Field names in any case, extra fields kept, a disabled stanza skipped, a suite that has its
  # own sources split off, an inline key kept whole.
  cat >"$etc/sources.list.d/a.sources" <<'X'
types: deb
uris: https://mirror.example/debian/
suites: bookworm
  bookworm-backports
components: main contrib
architectures: amd64
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPkVd8BEADQ
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no
X
  cat >"$etc/sources.list.d/b.sources" <<'X'
Types: deb-src
URIs: https://mirror.example/debian
Suites: bookworm-backports
Components: contrib
X
  expect_sources <<'X'
Types: deb-src
URIs: https://mirror.example/debian/
Suites: bookworm
Components: main contrib
architectures: amd64
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPkVd8BEADQ
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: https://mirror.example/debian/
Suites: bookworm-backports
Components: main
architectures: amd64
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPkVd8BEADQ
 -----END PGP PUBLIC KEY BLOCK-----
X
}

case_both_formats() {
  echo 'deb http://deb.debian.org/debian bookworm main' >"$etc/sources.list"
  cat >"$etc/sources.list.d/security.sources" <<'X'
Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
X
  echo 'deb [trusted=yes] file:/srv/repo ./' >"$etc/sources.list.d/flat.list"
  expect_list <<'X'
deb-src http://deb.debian.org/debian bookworm main
deb-src [trusted=yes] file:/srv/repo ./
X
  expect_sources <<'X'
Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
X
}

case_own_files_not_read() {
  # The files it writes itself are neither archives nor sources of their own; an apt file of
  # another extension is not read either.
  echo 'deb http://deb.debian.org/debian bookworm main' >"$etc/sources.list"
  echo 'deb-src http://deb.debian.org/debian bookworm main' >"$etc/sources.list.d/selfpatch-src.list"
  printf 'Types: deb\nURIs: http://stale.example/debian\nSuites: sid\nComponents: main\n' \
    >"$etc/sources.list.d/selfpatch-src.sources"
  echo 'deb http://off.example/debian bookworm main' >"$etc/sources.list.d/off.list.disabled"
  expect_list <<'X'
deb-src http://deb.debian.org/debian bookworm main
X
}

case_no_archive_at_all() {
  printf '# nothing here\n\n' >"$etc/sources.list"
  printf 'Types: deb\nURIs: http://x.example/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n' \
    >"$etc/sources.list.d/off.sources"
  expect_status=3
}

case_no_files() {
  rmdir "$etc/sources.list.d"
  expect_status=3
}

name="${1:?usage: apt_source_entries_test.sh CASE | --list}"
if [ "$name" = --list ]; then
  declare -F | sed -n 's/^declare -f case_//p'
  exit 0
fi
: >"$etc/expected.list"
: >"$etc/expected.sources"
"case_$name"
status=0
bash "$tool" "$etc" "$etc/out.list" "$etc/out.sources" >/dev/null || status=$?
fail=0
if [ "$status" -ne "$expect_status" ]; then
  echo "exit status $status, expected $expect_status"
  fail=1
fi
for kind in list sources; do
  if ! diff -u "$etc/expected.$kind" "$etc/out.$kind"; then
    echo "the .$kind output differs (above: - expected, + written)"
    fail=1
  fi
done
# What it writes, read back as the machine's own entries, leaves nothing to add.
if [ "$status" -eq 0 ] && [ "$fail" -eq 0 ]; then
  mkdir -p "$etc/sources.list.d"
  cp "$etc/out.list" "$etc/sources.list.d/written.list"
  cp "$etc/out.sources" "$etc/sources.list.d/written.sources"
  bash "$tool" "$etc" "$etc/again.list" "$etc/again.sources" >/dev/null
  if [ -s "$etc/again.list" ] || [ -s "$etc/again.sources" ]; then
    echo "its own entries read back are not taken as covering the archives:"
    cat "$etc/again.list" "$etc/again.sources"
    fail=1
  fi
fi
exit "$fail"
