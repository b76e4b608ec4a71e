/*
 * Narrows the shared stream's vector result to a fixed 20-byte array, the length of a SHA-1
 * digest.
 */
#include "core/hash/sha1.hpp"

#include <algorithm>

namespace plivor::hash {

Sha1Digest Sha1Stream::finish() {
  const auto raw = stream_.finish();
  Sha1Digest out{};
  std::copy_n(raw.begin(), out.size(), out.begin());
  return out;
}

Sha1Digest sha1(std::string_view bytes) {
  Sha1Stream stream;
  stream.update(bytes);
  return stream.finish();
}

}  // namespace plivor::hash
