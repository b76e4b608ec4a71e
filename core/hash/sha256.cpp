#include "core/hash/sha256.hpp"

#include "core/hash/digest_stream.hpp"

namespace plivor::hash {

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return stream.finish_hex();
}

struct Sha256Stream::Context {
  detail::DigestStream stream{detail::Algorithm::sha256};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) { context_->stream.update(bytes); }

std::string Sha256Stream::finish_hex() { return detail::to_hex(context_->stream.finish()); }

}  // namespace plivor::hash
