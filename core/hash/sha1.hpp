// The one SHA-1 of the program, as git names its objects. Any thread; a stream belongs to one
// thread at a time.
#pragma once

#include <array>
#include <string_view>

#include "core/hash/digest_stream.hpp"

namespace plivor::hash {

using Sha1Digest = std::array<unsigned char, 20>;

// A digest fed in pieces, so a header and a large content are hashed without joining them.
class Sha1Stream {
 public:
  void update(std::string_view bytes) { stream_.update(bytes); }
  // The digest of everything fed; the stream is spent afterwards.
  Sha1Digest finish();

 private:
  detail::DigestStream stream_;
};

Sha1Digest sha1(std::string_view bytes);

}  // namespace plivor::hash
