# Sourced by the build scripts: compile through ccache when it is there, so a rebuild on the same
# machine (another clone included) reuses what an earlier build compiled. Paths are hashed
# relative to the checkout, so two clones in different folders share their objects.
build_env_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$build_env_root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  # A whole sanitizer build is several gigabytes even compressed; the default 5 GB would evict it.
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-25G}"
  # Sources that read a precompiled header are cached only with these: the header set defines
  # no time macros, and the header is written moments before its first reader compiles.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
