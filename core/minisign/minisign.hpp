// The minisign verifier: a public key (its key line, or a key file's two lines), a detached
// signature of four lines, and the check of both Ed25519 signatures with libsodium. Prehashed
// signatures ("ED", over the BLAKE2b-512 digest of the data) are always accepted; legacy ones
// ("Ed", over the data itself) only when the caller allows them. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace plivor::minisign {

enum class Error {
  invalid_encoding,       // a missing line, bad base64, a wrong length, no "trusted comment: "
  unsupported_algorithm,  // neither "Ed" nor "ED"
  key_mismatch,           // the signature's key id is not the key's
  legacy_refused,         // an "Ed" signature where the caller allows none
  verification_failed,    // the signature or the global signature does not verify
};

// The verifier's own texts, which callers put into their messages ("Invalid encoding in
// minisign data").
std::string_view message(Error error);

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Either the key line alone (56 characters of standard base64 that decode to 42 bytes), or a
// public key file's text: an "untrusted comment:" line, then the key line (a line feed after it
// and further lines are fine; CR-LF reads as LF).
std::expected<PublicKey, Error> decode_public_key(std::string_view text);

enum class Algorithm { prehashed, legacy };

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;    // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
  std::string untrusted_comment;  // line 1 as it stands; covered by nothing
};

// The four lines of a `.minisig` file; lines after the fourth are ignored.
std::expected<Signature, Error> decode_signature(std::string_view text);

enum class Legacy { refuse, allow };

// Decodes the signature, compares key ids, refuses a legacy signature unless allowed, then checks
// the signature over `data` and the global signature over the signature and the trusted comment,
// in that order; the first failure is the answer.
std::expected<void, Error> verify(std::string_view data, std::string_view signature_text, const PublicKey& key,
                                  Legacy legacy);

}  // namespace plivor::minisign
