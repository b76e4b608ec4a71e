/*
 * Runs the verifier against keys and signatures made by the minisign program, so a disagreement
 * about the format shows as a failing case. The suite makes two key pairs once and shares them
 * through a static pointer; the tests then alter signed data, signature text or key text and
 * compare the resulting Error. The first test covers keys, altered content and the legacy switch,
 * the other two the accepted and refused text forms.
 */
#include "core/minisign/minisign.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "core/minisign/tests/minisign_cli.hpp"

namespace plivor::minisign {
namespace {

// One pair of keys for the whole suite: making them is the slow part.
class MinisignSignatures : public ::testing::Test {
 protected:
  // googletest calls this once before the suite's first test. It needs a minisign command that the
  // shell can find, since a command that fails throws here.
  static void SetUpTestSuite() {
    cli_ = new testing::MinisignCli();
    cli_->make_key("main");
    cli_->make_key("other");
  }
  static void TearDownTestSuite() {
    delete cli_;
    cli_ = nullptr;
  }

  static std::string sign(std::string_view data, const char* name, bool legacy = false,
                          const std::string& trusted = "timestamp:1 file:package") {
    return cli_->sign(data, name, legacy, trusted);
  }
  static std::string pub_file(const char* name) { return cli_->pub_file(name); }
  // A fatal ASSERT can only be used in a function returning void, so a failed decode is recorded
  // with EXPECT and a default key is returned.
  static PublicKey key(const char* name) {
    auto decoded = decode_public_key(pub_file(name));
    EXPECT_TRUE(decoded);
    return decoded.value_or(PublicKey{});
  }

  static inline testing::MinisignCli* cli_ = nullptr;
};

std::expected<void, Error> check(std::string_view data, std::string_view sig, const PublicKey& key,
                                 Legacy legacy = Legacy::refuse) {
  return verify(data, sig, key, legacy);
}

TEST_F(MinisignSignatures, AcceptsAndRefusesSignaturesOfTheCli) {
  const std::string data(70000, 'p');
  const std::string good = sign(data, "main");
  const std::string legacy = sign(data, "main", true);
  const std::string other = sign(data, "other");
  const std::string other_legacy = sign(data, "other", true);
  std::string flipped = data;
  // One bit turns a 'p' into a 'q' and leaves the size alone.
  flipped[12345] ^= 0x01;

  // Line 3 changed after signing: the global signature no longer holds.
  std::string altered_comment = good;
  // The new text is also 12 characters long, so only one letter of the line differs. The search
  // relies on the default trusted comment of sign.
  altered_comment.replace(altered_comment.find("file:package"), 12, "file:packagf");
  // Line 1 is covered by nothing.
  std::string altered_untrusted = good;
  altered_untrusted.replace(0, altered_untrusted.find('\n'), "untrusted comment: changed");

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    Legacy legacy;
    std::optional<Error> error;
  };
  // The "other key, legacy" row pins the order inside verify: a legacy signature of another key
  // reports key_mismatch even though legacy signatures are refused too.
  const Case cases[] = {
      {"good", data, good, Legacy::refuse, std::nullopt},
      {"good, legacy allowed", data, good, Legacy::allow, std::nullopt},
      {"flipped byte", flipped, good, Legacy::refuse, Error::verification_failed},
      {"one byte more", data + " ", good, Legacy::refuse, Error::verification_failed},
      {"other key", data, other, Legacy::refuse, Error::key_mismatch},
      {"other key, legacy", data, other_legacy, Legacy::refuse, Error::key_mismatch},
      {"legacy refused", data, legacy, Legacy::refuse, Error::legacy_refused},
      {"legacy allowed", data, legacy, Legacy::allow, std::nullopt},
      {"legacy allowed, flipped byte", flipped, legacy, Legacy::allow, Error::verification_failed},
      {"altered trusted comment", data, altered_comment, Legacy::refuse, Error::verification_failed},
      {"altered untrusted comment", data, altered_untrusted, Legacy::refuse, std::nullopt},
  };
  const PublicKey main = key("main");
  for (const Case& c : cases) {
    const auto result = check(c.data, c.signature, main, c.legacy);
    if (!c.error) {
      EXPECT_TRUE(result) << c.name << ": " << (result ? "" : message(result.error()));
    } else {
      // ASSERT leaves the test here if the check passed, because reading error() of a result that
      // holds a value is undefined.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    }
  }
}

TEST_F(MinisignSignatures, ReadsTheLineFormsOfTheSignature) {
  const std::string data = "catalog bytes";
  const std::string good = sign(data, "main");
  const PublicKey main = key("main");
  auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
    // Stepping past the replacement matters: "\r\n" contains the "\n" searched for, which would
    // otherwise be found again without end.
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
  };
  std::string no_final_lf = good;
  while (no_final_lf.ends_with('\n')) no_final_lf.pop_back();
  EXPECT_TRUE(check(data, replace_all(good, "\n", "\r\n"), main));
  EXPECT_TRUE(check(data, no_final_lf, main));
  EXPECT_TRUE(check(data, good + "a fifth line\nand more\n", main));
  // Empty data still has a digest, so its signature verifies like any other.
  EXPECT_TRUE(check("", sign("", "main"), main));
  EXPECT_TRUE(check(data, sign(data, "main", false, "tabs\tand spaces"), main));

  const auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(good);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  auto join = [](std::vector<std::string> l) {
    std::string out;
    for (auto& s : l) out += s + "\n";
    return out;
  };
  auto with = [&](std::size_t index, std::string line) {
    auto copy = lines;
    copy[index] = std::move(line);
    return join(copy);
  };
  // Each row built by with() breaks one line and leaves the rest as signed. Cutting the second
  // line to 40 characters still gives valid base64, but 30 bytes instead of 74. The "RVg" row
  // keeps the length, so decoding succeeds and the algorithm test answers before key ids are
  // compared.
  const std::pair<std::string, Error> bad[] = {
      {"", Error::invalid_encoding},
      {join({lines[0], lines[1], lines[2]}), Error::invalid_encoding},
      {with(1, lines[1] + " "), Error::invalid_encoding},
      {with(1, lines[1].substr(0, 40)), Error::invalid_encoding},
      {with(3, lines[3].substr(4)), Error::invalid_encoding},
      {with(2, "trusted comment:" + lines[2].substr(17)), Error::invalid_encoding},
      {with(1, "RVg" + lines[1].substr(3)), Error::unsupported_algorithm},  // "Ex..."
  };
  for (const auto& [text, error] : bad) {
    const auto result = check(data, text, main);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
  EXPECT_EQ(message(Error::invalid_encoding), "Invalid encoding in minisign data");
}

TEST_F(MinisignSignatures, DecodesTheKeyLineOrTheKeyFile) {
  const std::string file = pub_file("main");
  // 42 bytes make exactly 56 base64 characters with no padding, so a fixed count picks out the key
  // line.
  const std::string line = file.substr(file.find('\n') + 1, 56);
  const auto from_file = decode_public_key(file);
  const auto from_line = decode_public_key(line);
  ASSERT_TRUE(from_file);
  ASSERT_TRUE(from_line);
  EXPECT_EQ(from_file->key, from_line->key);
  EXPECT_EQ(from_file->key_id, from_line->key_id);
  EXPECT_TRUE(decode_public_key(file.substr(0, file.size() - 1)));  // no final line feed

  // A cut to 52 characters decodes to 39 bytes, which the length test refuses. In the "comment"
  // row the key line is good, but the line before it lacks the untrusted prefix.
  const std::pair<std::string, Error> bad[] = {
      {"", Error::invalid_encoding},
      {line + " ", Error::invalid_encoding},
      {line.substr(0, 52), Error::invalid_encoding},
      {"comment\n" + line + "\n", Error::invalid_encoding},
      {"RVg" + line.substr(3), Error::unsupported_algorithm},
  };
  for (const auto& [text, error] : bad) {
    const auto result = decode_public_key(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
  EXPECT_EQ(message(Error::unsupported_algorithm), "This signature algorithm is not supported by this implementation");
}

}  // namespace
}  // namespace plivor::minisign
