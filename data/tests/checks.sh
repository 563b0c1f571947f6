# Shared by the install checks: sourced with <build-folder> <scratch-folder>
# as arguments. Each check calls fail and goes on; finish reports them all.
build=$1
scratch=$2
id=org.example.Partiepost
rm -rf "$scratch"
mkdir -p "$scratch"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
finish() {  # message on success
  if [ "$fails" -ne 0 ]; then
    echo "$fails check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
