#!/usr/bin/env bash
# Every file the maker signs carries a valid Authenticode signature by the test certificate of
# signed_installers.sh: the program, the probe simulator, Setup.exe, the uninstaller it writes and the MSI.
# Wine's WinVerifyTrust accepts any signature, so osslsigncode checks them against the test CA. A file
# changed after signing must fail the same check.
#   signatures.sh --build DIR
set -euo pipefail
build_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build_dir=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
ca=$build_dir/signing/test-ca.pem
if [ ! -f "$ca" ]; then
  echo "SKIP: the installers were signed with the maker's certificate, not the test one"
  exit 77
fi
fail() {
  echo "FAIL: $*"
  exit 1
}
package=$build_dir/packaging/windows
files=("$package/root/TessaronOnlineCalibration.exe" "$package/root/TessaronCoreSim.dll" "$package/Uninstall.exe")
files+=("$build_dir"/TessaronOnlineCalibration-*-Setup.exe "$build_dir"/TessaronOnlineCalibration-*.msi)
for file in "${files[@]}"; do
  [ -f "$file" ] || fail "$file is missing"
  out=$(osslsigncode verify -CAfile "$ca" -in "$file" 2>&1) || fail "$(basename "$file"): $out"
  grep -q "Signature verification: ok" <<<"$out" || fail "$(basename "$file") is not verified: $out"
  grep -q "Harmeld Medical Systems (test)" <<<"$out" || fail "$(basename "$file") is not signed by the test certificate"
  echo "signed: $(basename "$file")"
done
# The same check fails for a file changed after it was signed (one byte inside the signed part).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
copy=$tmp/TessaronOnlineCalibration.exe
cp "$package/root/TessaronOnlineCalibration.exe" "$copy"
at=$(($(stat -c %s "$copy") / 3))
byte=$(od -An -tu1 -j "$at" -N1 "$copy" | tr -d ' ')
printf "\\$(printf %03o $(((byte + 1) % 256)))" | dd of="$copy" bs=1 seek="$at" conv=notrunc status=none
! cmp -s "$copy" "$package/root/TessaronOnlineCalibration.exe" || fail "the copy was not changed"
! osslsigncode verify -CAfile "$ca" -in "$copy" >/dev/null 2>&1 || fail "the program changed after signing still verifies"
echo "PASS: ${#files[@]} signed files verified against the test certificate"
