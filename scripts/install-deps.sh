# Sourced by the set-up scripts: installs the Debian packages the build and
# the tests need when any is missing (as root).
need=""
for p in cmake ninja-build g++ libbz2-dev bzip2 libgtest-dev libbenchmark-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || need="$need $p"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $need
fi
