/*
 * Runs the client against a local HTTPS server and compares what it sent, as the server logged it,
 * with what the caller asked for. Each test starts its own HttpsStandIn, puts files on it before
 * the first request, and gets a client from client_for that trusts that server's CA. The death
 * test also looks at the process itself, to see when libcurl is mapped.
 */
#include "app/http_util/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/http_util/tests/https_standin.hpp"

namespace plivor::app::http_util {
namespace {

std::expected<Client, ErrorChain> client_for(const testing::HttpsStandIn& server) {
  ClientOptions options;
  options.user_agent = "plivor/9.9.9";
  options.seam.ca_file = server.ca_file();
  return Client::create(std::move(options));
}

bool curl_mapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libcurl") != std::string::npos) return true;
  return false;
}

// A client made at start-up and never used keeps the library, and the libraries it brings, out
// of the process. Run in a fresh copy of the test program, which no earlier request has touched.
TEST(HttpClientDeathTest, LoadsTheLibraryAtTheFirstRequest) {
  // The threadsafe style runs the test program anew for the child, so libcurl mapped by another
  // test cannot spoil the first check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 1 means no client or libcurl mapped too early, 2 a failed request or libcurl still
  // absent after it. The inner scope ends the server and the client before std::_Exit, which runs
  // no destructors.
  EXPECT_EXIT(
      {
        int code = 0;
        {
          const testing::HttpsStandIn server;
          server.put("/a", "a");
          auto client = client_for(server);
          if (!client || curl_mapped()) code = 1;
          else if (!client->get(server.url("/a")) || !curl_mapped()) code = 2;
        }
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HttpClient, SendsTheRequestHeadersAndTheUserAgent) {
  const testing::HttpsStandIn server;
  server.put("/package.bin", "payload");
  auto client = client_for(server);
  ASSERT_TRUE(client);
  // libcurl drops a custom header written as "Name:" with nothing behind it, so the empty value is
  // a case of its own.
  auto response = client->get(server.url("/package.bin"), {{"Accept", "application/octet-stream"}, {"X-Empty", ""}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200u);
  std::string body;
  ASSERT_TRUE(response->read_body([&](std::string_view chunk) {
    body += chunk;
    return true;
  }));
  EXPECT_EQ(body, "payload");

  // A second request on the same client carries only its own headers.
  ASSERT_TRUE(client->get(server.url("/package.bin")));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["headers"]["accept"], "application/octet-stream");
  EXPECT_EQ(requests[0]["headers"]["x-empty"], "");
  EXPECT_EQ(requests[0]["headers"]["user-agent"], "plivor/9.9.9");
  // Compared for difference, not absence, because libcurl sends an Accept header of its own by
  // default.
  EXPECT_NE(requests[1]["headers"]["accept"], "application/octet-stream");
  EXPECT_FALSE(requests[1]["headers"].contains("x-empty"));
}

TEST(HttpClient, RefusesAHeaderThatWouldChangeTheRequest) {
  const testing::HttpsStandIn server;
  server.put("/a", "a");
  auto client = client_for(server);
  ASSERT_TRUE(client);
  // The last value needs its explicit length of 3; as a plain literal it would end at the NUL and
  // be a valid "x".
  const Header bad[] = {{"", "x"}, {"Bad Name", "x"}, {"X-A:", "x"}, {"X-A", "x\r\nX-B: y"}, {"X-A", "x\ny"},
                        {"X-A", std::string("x\0y", 3)}};
  for (const Header& h : bad) {
    auto response = client->get(server.url("/a"), {h});
    ASSERT_FALSE(response) << h.name;
    EXPECT_EQ(response.error(), "invalid request header `" + h.name + "`");
  }
  // The refusal comes before anything is sent, so the server has logged no request.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace plivor::app::http_util
