#!/usr/bin/env bash
# A private certificate authority and the certificates the TLS tests use,
# made with the openssl program into the folder given (made afresh):
#   ca.crt ca.key          the authority the servers and clients trust
#   other-ca.crt           an authority nobody's certificate comes from
#   server.crt server.key  the server, CN and subjectAltName DNS:localhost
#   expired.crt            the same server name and key, no longer valid
#   client.crt client.key  the role pgdev_cert (its CN), for `cert` logins
#   client-loose.key       the client key readable by everyone (mode 0644)
#   client-locked.key      the client key encrypted with the password "key secret"
#   client-rsa.crt .key    the role pgdev_cert again, with an RSA key (the kind the
#                          Windows build can hand to the system's TLS)
# Server files get mode 0644 (keys 0600 once the server owns its copy).
set -euo pipefail
out=${1:?usage: make_certs.sh FOLDER}
command -v openssl >/dev/null || { echo "make_certs: no openssl program" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
cd "$out"
umask 077

ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
authority() {   # name subject
  openssl req -x509 "${ec[@]}" -keyout "$1.key" -out "$1.crt" -days 3650 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    >/dev/null 2>&1
}
authority ca "pgplugin test CA"
authority other-ca "pgplugin other CA"

printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >server.ext
printf 'extendedKeyUsage=clientAuth\n' >client.ext
openssl req -new "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=localhost" >/dev/null 2>&1
# -days -1 ends the certificate's validity before it begins: expired from the start.
for cert in server:3650 expired:-1; do
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out "${cert%%:*}.crt" \
    -days "${cert##*:}" -extfile server.ext >/dev/null 2>&1
done
openssl req -new "${ec[@]}" -keyout client.key -out client.csr -subj "/CN=pgdev_cert" >/dev/null 2>&1
openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client.crt \
  -days 3650 -extfile client.ext >/dev/null 2>&1
openssl req -new -newkey rsa:2048 -nodes -keyout client-rsa.key -out client-rsa.csr \
  -subj "/CN=pgdev_cert" >/dev/null 2>&1
openssl x509 -req -in client-rsa.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client-rsa.crt \
  -days 3650 -extfile client.ext >/dev/null 2>&1
cp client.key client-loose.key
openssl pkey -in client.key -aes256 -passout 'pass:key secret' -out client-locked.key 2>/dev/null
rm -f ./*.csr ./*.ext ./*.srl
chmod 644 ./*.crt server.key client-loose.key
chmod 600 client.key client-rsa.key ca.key other-ca.key
# The files a server that presents the expired certificate starts from.
mkdir expired-server
cp expired.crt expired-server/server.crt
cp server.key ca.crt expired-server/
