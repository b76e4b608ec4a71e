// What the program's digests share: the SHA-1 message digest of OpenSSL fed in pieces, and the
// lower-case hexadecimal form every digest is shown in. Any thread; a stream belongs to one thread
// at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::hash::detail {

class DigestStream {
 public:
  DigestStream();
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  void update(std::string_view bytes);
  // The raw digest of everything fed; the stream is spent afterwards.
  std::vector<unsigned char> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace plivor::hash::detail
