#!/usr/bin/env bash
# Signs a Windows file (EXE, DLL or MSI) in place with osslsigncode (Authenticode, SHA-256) when a signing
# certificate is given, else leaves it as it is:
#   sign.sh <file> [copy]
#   KPW_SIGN_PKCS12     the certificate with its private key (PKCS#12 file)
#   KPW_SIGN_PASSWORD   its password (read by osslsigncode from a pipe, never on a command line)
#   KPW_SIGN_TIMESTAMP  an RFC 3161 timestamp server's address (optional): the signature stays valid after
#                       the certificate expires
# With copy, the signed file is also copied there (the uninstaller, which NSIS only embeds in Setup.exe).
set -euo pipefail
file=$1
copy=${2:-}
if [ -n "${KPW_SIGN_PKCS12:-}" ]; then
  if [ ! -f "$KPW_SIGN_PKCS12" ]; then
    echo "sign.sh: the signing certificate $KPW_SIGN_PKCS12 does not exist" >&2
    exit 1
  fi
  timestamp=()
  if [ -n "${KPW_SIGN_TIMESTAMP:-}" ]; then timestamp=(-ts "$KPW_SIGN_TIMESTAMP"); fi
  signed="$file.signing"
  rm -f "$signed"
  printf '%s' "${KPW_SIGN_PASSWORD:-}" |
    osslsigncode sign -pkcs12 "$KPW_SIGN_PKCS12" -readpass - -h sha256 \
      -n "Tessaron Online Calibration" -i "https://www.harmeld.example/" "${timestamp[@]}" \
      -in "$file" -out "$signed" >/dev/null
  mv -f "$signed" "$file"
fi
if [ -n "$copy" ]; then cp -f "$file" "$copy"; fi
