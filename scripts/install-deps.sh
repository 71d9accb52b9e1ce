# Sourced by the set-up scripts: installs the Debian packages the build and
# the tests need when any is missing (as root). qemu-user runs a few tests
# under older processor models (scripts/test-all.sh).
need=""
for p in cmake ninja-build g++ libbz2-dev bzip2 libgtest-dev libbenchmark-dev qemu-user; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || need="$need $p"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  # Waits for another installation in progress instead of failing at once.
  apt-get -o DPkg::Lock::Timeout=600 update
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $need
fi
