# Sourced by the build scripts: ZELVAN_CCACHE_ARGS holds the CMake arguments that compile
# through ccache when it is installed, keyed so that a clone in another directory hits the
# same entries (paths below the clone are hashed relative to it). Empty without ccache.
ZELVAN_CCACHE_ARGS=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  ZELVAN_CCACHE_ARGS=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
