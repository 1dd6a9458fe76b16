#!/bin/sh
# A GlusterFS volume in network namespaces, for the tests of a door directory
# shared by two machines: glusterd and the brick in namespace TAGs, the volume
# mounted over FUSE at WORK/m1 from namespace TAGa and at WORK/m2 from TAGb,
# each client with a link of its own (veth) to the server.
#   glusterfs.sh up TAG WORK      start all (what an earlier run left goes first)
#   glusterfs.sh down TAG WORK    stop every process, unmount, remove the namespaces
#   glusterfs.sh cut TAG WORK     take m1's link down / mend: bring it up again
# The mounts are made with nsenter --net, so they stay in this mount
# namespace where the doors see them (ip netns exec would hide them).
# glusterd keeps its state and socket in a mount namespace of its own, so the
# machine's /var/lib/glusterd and /run are never touched.
# Exit codes of up: 0 running, 2 this machine cannot (the reason on stderr), 1 failed.
set -u
cmd=$1 tag=$2 work=$3
ns0=${tag}s ns1=${tag}a ns2=${tag}b
G() { timeout 20 nsenter -t "$(cat "$work/glusterd.pid")" -m -n gluster --mode=script "$@"; }

down() {
  for n in $ns1 $ns2 $ns0; do
    [ -e /run/netns/$n ] && ip netns pids $n 2>/dev/null | xargs -r kill -9 2>/dev/null
  done
  for m in "$work/m1" "$work/m2"; do
    if grep -qs " $m " /proc/mounts; then umount -l "$m" 2>/dev/null || fusermount -uz "$m" 2>/dev/null; fi
  done
  for n in $ns1 $ns2 $ns0; do [ -e /run/netns/$n ] && ip netns del $n 2>/dev/null; done
  return 0
}

case $cmd in
up)
  down
  command -v glusterd >/dev/null || { echo "GlusterFS is not installed (scripts/setup installs glusterfs-server)" >&2; exit 2; }
  [ -c /dev/fuse ] || { echo "no FUSE here (/dev/fuse is missing)" >&2; exit 2; }
  ip netns add $ns0 2>/dev/null || { echo "no network namespaces here (ip netns add failed)" >&2; exit 2; }
  rm -rf "$work/brick" "$work/lib" "$work/glusterd.pid"
  mkdir -p "$work/brick" "$work/lib" "$work/log" "$work/m1" "$work/m2" || exit 1
  ip netns add $ns1 && ip netns add $ns2 || exit 1
  for n in $ns0 $ns1 $ns2; do ip -n $n link set lo up; done
  ip link add ${tag}0a netns $ns0 type veth peer name ${tag}1 netns $ns1 || exit 1
  ip link add ${tag}0b netns $ns0 type veth peer name ${tag}2 netns $ns2 || exit 1
  ip -n $ns0 addr add 10.77.1.1/24 dev ${tag}0a && ip -n $ns0 link set ${tag}0a up &&
  ip -n $ns0 addr add 10.77.2.1/24 dev ${tag}0b && ip -n $ns0 link set ${tag}0b up &&
  ip -n $ns1 addr add 10.77.1.2/24 dev ${tag}1 && ip -n $ns1 link set ${tag}1 up &&
  ip -n $ns1 route add default via 10.77.1.1 &&
  ip -n $ns2 addr add 10.77.2.2/24 dev ${tag}2 && ip -n $ns2 link set ${tag}2 up &&
  ip -n $ns2 route add default via 10.77.2.1 || exit 1
  nsenter --net=/run/netns/$ns0 unshare -m --propagation private sh -c "
    mount --bind '$work/lib' /var/lib/glusterd && mount -t tmpfs tmpfs /run && mkdir -p /run/gluster &&
    echo \$\$ > '$work/glusterd.pid' && exec glusterd -N --log-file='$work/log/glusterd.log'" \
    >"$work/log/glusterd.out" 2>&1 </dev/null &
  i=0
  until [ -s "$work/glusterd.pid" ] && G volume list >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "glusterd did not start" >&2; cat "$work/log/glusterd.out" >&2; exit 1; }
    sleep 0.1
  done
  G volume create tvx 10.77.1.1:"$work/brick" force >/dev/null || exit 1
  # A client cut off gives up after 5 s; the server lets go of a lost
  # client's locks after about 4 s of silence. No client keeps data or
  # names of its own (the settings docs/sysop.md gives the sysop): what one
  # node wrote, the other reads at once.
  for o in "network.ping-timeout 5" "server.keepalive-time 2" "server.keepalive-interval 1" \
           "server.keepalive-count 2" "server.tcp-user-timeout 4" \
           "performance.write-behind off" "performance.quick-read off" "performance.io-cache off" \
           "performance.read-ahead off" "performance.stat-prefetch off" "performance.open-behind off"; do
    G volume set tvx $o >/dev/null || exit 1
  done
  G volume start tvx >/dev/null || exit 1
  nocache="--direct-io-mode=enable --attribute-timeout=0 --entry-timeout=0 --negative-timeout=0"
  nsenter --net=/run/netns/$ns1 glusterfs $nocache --volfile-server=10.77.1.1 --volfile-id=tvx \
    --log-file="$work/log/m1.log" "$work/m1" || exit 1
  nsenter --net=/run/netns/$ns2 glusterfs $nocache --volfile-server=10.77.2.1 --volfile-id=tvx \
    --log-file="$work/log/m2.log" "$work/m2" || exit 1
  i=0
  until grep -qs " $work/m1 fuse" /proc/mounts && grep -qs " $work/m2 fuse" /proc/mounts && \
        timeout 5 touch "$work/m1/.up" 2>/dev/null && timeout 5 test -e "$work/m2/.up"; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "the volume did not mount" >&2; tail -5 "$work/log/m1.log" >&2; exit 1; }
    sleep 0.1
  done
  rm -f "$work/m1/.up"
  ;;
down) down ;;
cut) ip -n $ns1 link set ${tag}1 down ;;
mend) ip -n $ns1 link set ${tag}1 up ;;
*) echo "usage: $0 up|down|cut|mend TAG WORK" >&2; exit 1 ;;
esac
