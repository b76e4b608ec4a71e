#pragma once
// Where the checkout lives, for tests, benchmarks and the development tools. One generated source
// per build defines it, so no other object carries the checkout's path and the compiler cache
// serves them to a clone in any folder.

namespace plivor {

const char* source_dir();

}  // namespace plivor
