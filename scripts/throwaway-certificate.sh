#!/usr/bin/env bash
# Makes a throw-away code-signing certificate for test signatures with openssl: a CA that
# exists only in DIR and one signer it issues for code signing. Nothing trusts it but a
# verification that is handed DIR/ca.pem; the CA's key is deleted once the signer is issued.
#
#   scripts/throwaway-certificate.sh DIR [DAYS]
#
# Writes DIR/ca.pem (the CA's certificate), DIR/signer.pem (the signer's certificate),
# DIR/signer.key (its PEM key, enciphered with the password on the first line of
# DIR/signer.pass) and DIR/signer.p12 (certificate and key as PKCS#12 under the same
# password). Valid for DAYS days (default 30). Exits non-zero when openssl fails.
set -euo pipefail

readonly dir=${1:?usage: throwaway-certificate.sh DIR [DAYS]}
readonly days=${2:-30}

mkdir -p "$dir"
cd "$dir"
rm -f ca.pem ca.key signer.pem signer.key signer.p12 signer.pass signer.csr signer.ext
umask 077

openssl rand -hex 16 >signer.pass
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days "$days" \
  -subj "/CN=QZ Polaxenor throw-away test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey rsa:2048 -keyout signer.key -passout file:signer.pass -out signer.csr \
  -subj "/CN=QZ Polaxenor throw-away test signer" 2>/dev/null
printf '%s\n' 'basicConstraints=CA:FALSE' 'keyUsage=critical,digitalSignature' \
  'extendedKeyUsage=codeSigning' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
  -days "$days" -extfile signer.ext -out signer.pem 2>/dev/null
# openssl reads one line per use from a password file named twice, so the export gets a copy.
cp signer.pass signer.export.pass
openssl pkcs12 -export -in signer.pem -inkey signer.key -passin file:signer.pass \
  -passout file:signer.export.pass -out signer.p12
rm -f ca.key signer.csr signer.ext signer.export.pass
