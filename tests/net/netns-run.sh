#!/usr/bin/env bash
# netns-run.sh PKI_TOOL PROGRAM [ARGS...]
#
# Runs PROGRAM inside a private user, network and mount namespace, so that system tests exercise
# the released HTTP code unchanged against fixture servers without anything leaving the machine:
#   - only `lo` exists; it is brought up and given addresses of the IPv6 benchmarking range
#     2001:2::/48 (which the address screen lets through);
#   - /etc/hosts is replaced (bind mount) by a file mapping the test host names onto them, and
#     /etc/resolv.conf by one naming 2001:2::53 as the only name server: nothing listens there
#     unless a test starts its fixture name server (which never answers), so a name outside
#     /etc/hosts fails at once, or hangs for the tests that want it to;
#   - a fresh test PKI is generated and its CA trusted through a bind-mounted copy of the system
#     certificate folder (appended to the CA bundle, which OpenSSL, GnuTLS and curl read, and added
#     under its subject hash, which Qt's on-demand lookup reads); TAVRO_TEST_PKI_DIR tells PROGRAM
#     where the server certificates are.
# TAVRO_NETNS_HOSTS may name a file of further "address name..." lines (hosts(5) form, '#' comments):
# each address of 2001:2::/48 goes on lo, the lines join /etc/hosts and the names the certificate.
# When namespaces are not available this fails loudly: a system test must never pass by skipping.
set -euo pipefail

if [ "$#" -lt 2 ]; then
  echo "usage: netns-run.sh PKI_TOOL PROGRAM [ARGS...]" >&2
  exit 2
fi

if [ "${TAVRO_NETNS_INSIDE:-}" != "1" ]; then
  if ! probe_error=$(unshare -Urnm true 2>&1); then
    echo "netns-run: FATAL: cannot create a private network namespace (unshare -Urnm): ${probe_error}" >&2
    echo "netns-run: system tests need unprivileged user namespaces or root" >&2
    exit 97
  fi
  export TAVRO_NETNS_INSIDE=1
  exec unshare -Urnm -- bash "$0" "$@"
fi

pki_tool=$1
shift

addresses=(2001:2::a 2001:2::b 2001:2::c 2001:2::e 2001:2::f 2001:2::53)
names=a.tavro.test,b.tavro.test,mixed.tavro.test,mixed4.tavro.test,loop.tavro.test,expired.tavro.test
extra_hosts=""
if [ -n "${TAVRO_NETNS_HOSTS:-}" ]; then
  if [ ! -r "$TAVRO_NETNS_HOSTS" ]; then
    echo "netns-run: FATAL: TAVRO_NETNS_HOSTS names no readable file: $TAVRO_NETNS_HOSTS" >&2
    exit 97
  fi
  while read -r address line_names; do
    [[ -z "$address" || "$address" == \#* ]] && continue
    case "$address" in
      2001:2:*) [[ " ${addresses[*]} " == *" $address "* ]] || addresses+=("$address") ;;
    esac
    for name in $line_names; do names+=",$name"; done
    extra_hosts+="$address $line_names"$'\n'
  done <"$TAVRO_NETNS_HOSTS"
fi

ip link set lo up
for address in "${addresses[@]}"; do
  ip -6 addr add "${address}/128" dev lo nodad
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$pki_tool" "$work/pki" "$names" "2001:2::a"

certs=/etc/ssl/certs
bundle=$certs/ca-certificates.crt
if [ ! -f "$bundle" ]; then
  echo "netns-run: FATAL: no CA bundle at $bundle to extend" >&2
  exit 97
fi
mkdir "$work/certs"
cp -RP "$certs/." "$work/certs/"
# The copy may be a link into the system's folders: replace it, never write through it.
rm -f "$work/certs/ca-certificates.crt"
cat "$bundle" "$work/pki/ca.pem" >"$work/certs/ca-certificates.crt"
subject_hash=$(openssl x509 -hash -noout -in "$work/pki/ca.pem")
suffix=0
while [ -e "$work/certs/$subject_hash.$suffix" ]; do suffix=$((suffix + 1)); done
cp "$work/pki/ca.pem" "$work/certs/$subject_hash.$suffix"
mount --bind "$work/certs" "$certs"

cat >"$work/hosts" <<'HOSTS'
127.0.0.1 localhost
::1 localhost
2001:2::a a.tavro.test a.tavro.test.
2001:2::b b.tavro.test
2001:2::c nothing.tavro.test
2001:2::e expired.tavro.test
2001:2::f wrongname.tavro.test
2001:2::a mixed.tavro.test
::1 mixed.tavro.test
2001:2::a mixed4.tavro.test
127.0.0.1 mixed4.tavro.test
::1 loop.tavro.test
HOSTS
printf '%s' "$extra_hosts" >>"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

printf 'nameserver 2001:2::53\n' >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf

export TAVRO_TEST_PKI_DIR="$work/pki"
status=0
"$@" || status=$?
exit "$status"
