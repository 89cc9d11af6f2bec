#!/usr/bin/env bash
# Signs Windows programs in place with osslsigncode (Authenticode, SHA-256) when a certificate is
# configured in the environment; does nothing otherwise (exit 0), so that a build without a
# certificate still makes unsigned programs. scripts/package.sh calls it for each program, and
# the installer's build for the uninstaller and setup.exe. Configuration (README, Releasing):
#
#   A PKCS#12 file:  QUORV_SIGN_PKCS12=/path/signer.p12
#   or a PKCS#11 token (certificates issued since June 2023 keep their key on one):
#                    QUORV_SIGN_PKCS11_MODULE=/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so
#                    QUORV_SIGN_PKCS11_KEY='pkcs11:object=...;type=private'
#                    QUORV_SIGN_CERTS=/path/chain.pem   (the certificate and its chain)
#                    QUORV_SIGN_PKCS11_ENGINE=/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so
#                                                        (optional: OpenSSL's engine for it)
#   The password of the PKCS#12 file, or the token's PIN, from one of:
#                    QUORV_SIGN_PASSWORD_FILE=/path/file  (read by osslsigncode itself)
#                    QUORV_SIGN_PASSWORD=...              (handed over through a pipe)
#   Optional:        QUORV_SIGN_TIMESTAMP_URL=http://...  (an RFC 3161 time-stamp server)
#
# The password never appears on a command line (where `ps` would show it), in the output or in
# a file of ours: osslsigncode reads it with -readpass from the given file or from a pipe that
# this shell's built-in printf fills.
#
#   scripts/sign-windows.sh FILE...       sign each FILE in place
#   scripts/sign-windows.sh --configured  exit 0 when a certificate is configured, 1 if not
set -euo pipefail

configured() {
  [[ -n ${QUORV_SIGN_PKCS12:-} || -n ${QUORV_SIGN_PKCS11_MODULE:-} ]]
}

if [[ ${1:-} == --configured ]]; then
  configured
  exit
fi
configured || exit 0

key=()
if [[ -n ${QUORV_SIGN_PKCS12:-} ]]; then
  key=(-pkcs12 "$QUORV_SIGN_PKCS12")
else
  : "${QUORV_SIGN_PKCS11_KEY:?QUORV_SIGN_PKCS11_KEY names the key on the token}"
  : "${QUORV_SIGN_CERTS:?QUORV_SIGN_CERTS names the certificate chain of the key on the token}"
  [[ -n ${QUORV_SIGN_PKCS11_ENGINE:-} ]] && key+=(-pkcs11engine "$QUORV_SIGN_PKCS11_ENGINE")
  key+=(-pkcs11module "$QUORV_SIGN_PKCS11_MODULE" -certs "$QUORV_SIGN_CERTS"
        -key "$QUORV_SIGN_PKCS11_KEY")
fi
stamp=()
[[ -n ${QUORV_SIGN_TIMESTAMP_URL:-} ]] && stamp=(-ts "$QUORV_SIGN_TIMESTAMP_URL")

# The password, by the route configured, as osslsigncode's -readpass option.
sign() {
  if [[ -n ${QUORV_SIGN_PASSWORD_FILE:-} ]]; then
    osslsigncode sign -readpass "$QUORV_SIGN_PASSWORD_FILE" "$@"
  elif [[ -n ${QUORV_SIGN_PASSWORD:-} ]]; then
    osslsigncode sign -readpass <(printf '%s' "$QUORV_SIGN_PASSWORD") "$@"
  else
    osslsigncode sign "$@"
  fi
}

report=$(mktemp)
trap 'rm -f "$report"' EXIT
for file in "$@"; do
  signed=$file.signing
  if ! sign "${key[@]}" -h sha256 -n QUORV "${stamp[@]}" -in "$file" -out "$signed" \
    >"$report" 2>&1; then
    rm -f "$signed"
    echo "sign-windows.sh: signing $file failed:" >&2
    cat "$report" >&2
    exit 1
  fi
  mv -f "$signed" "$file"
  echo "signed: $file"
done
