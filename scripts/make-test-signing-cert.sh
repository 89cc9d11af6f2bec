#!/usr/bin/env bash
# Makes a throw-away code-signing certificate for CI, in DIR: a CA of its own (ca.pem), a
# signing certificate issued by it with its key in a PKCS#12 file (signer.p12) and that file's
# random password (password, mode 0600). Nothing here is fit to sign a release: Windows trusts
# none of it. Prints the environment that scripts/sign-windows.sh and check-packages.sh read.
#
#   eval "$(scripts/make-test-signing-cert.sh "$dir")"
set -euo pipefail
dir=$1
mkdir -p "$dir"
umask 077
cat >"$dir/openssl.cnf" <<'CNF'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl rand -hex 24 >"$dir/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=QUORV throw-away test CA" \
  -config "$dir/openssl.cnf" -extensions ca -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=QUORV throw-away test signer" \
  -config "$dir/openssl.cnf" -keyout "$dir/signer.key" -out "$dir/signer.csr" 2>/dev/null
openssl x509 -req -days 2 -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
  -CAcreateserial -extfile "$dir/openssl.cnf" -extensions signer -out "$dir/signer.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" -certfile "$dir/ca.pem" \
  -passout "file:$dir/password" -out "$dir/signer.p12"
rm -f "$dir/ca.key" "$dir/signer.key" "$dir/signer.csr"
printf 'export QUORV_SIGN_PKCS12=%q QUORV_SIGN_PASSWORD_FILE=%q QUORV_SIGN_CHECK_CA=%q\n' \
  "$dir/signer.p12" "$dir/password" "$dir/ca.pem"
