// The one SHA-256 of the program, as the store, the themes and the font cache write digests:
// 64 lower-case hexadecimal digits. Any thread; a stream belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace plivor::hash {

std::string sha256_hex(std::string_view bytes);

// A digest fed in pieces, for inputs that are not held whole (a plugin folder's files).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed; the stream is spent afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace plivor::hash
