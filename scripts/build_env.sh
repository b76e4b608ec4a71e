# Sourced by the build scripts: compile through ccache when it is there, so a rebuild on the same
# machine (another clone included) reuses what an earlier build compiled. Paths are hashed
# relative to the checkout, so two clones in different folders share their objects.
build_env_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$build_env_root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
