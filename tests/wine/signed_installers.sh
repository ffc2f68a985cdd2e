#!/usr/bin/env bash
# Builds Setup.exe (and the MSI) as a release is built, signed: with the maker's certificate when the
# environment names one (KPW_SIGN_PKCS12, see packaging/windows/sign.sh), else with a throwaway test
# certificate made here, whose certification authority windows_signatures checks every signature against.
#   signed_installers.sh --build DIR
set -euo pipefail
build_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build_dir=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
signing=$build_dir/signing
rm -rf "$signing"
if [ -z "${KPW_SIGN_PKCS12:-}" ]; then
  mkdir -p "$signing"
  chmod 700 "$signing"
  (
    cd "$signing"
    # A certification authority of its own, and a code-signing certificate it issued; a week is enough.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout test-ca.key -out test-ca.pem -days 7 \
      -subj "/CN=Tessaron test signing CA" -addext basicConstraints=critical,CA:true \
      -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout test-signing.key -out test-signing.csr \
      -subj "/CN=Harmeld Medical Systems (test)" 2>/dev/null
    printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
      >test-signing.ext
    openssl x509 -req -in test-signing.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial -days 7 \
      -extfile test-signing.ext -out test-signing.pem 2>/dev/null
    openssl rand -hex 16 >password
    openssl pkcs12 -export -inkey test-signing.key -in test-signing.pem -certfile test-ca.pem \
      -passout file:password -out test-signing.p12
    rm -f test-ca.key test-signing.key test-signing.csr
  )
  export KPW_SIGN_PKCS12=$signing/test-signing.p12
  KPW_SIGN_PASSWORD=$(cat "$signing/password")
  export KPW_SIGN_PASSWORD
fi
cmake --build "$build_dir" --target installer
