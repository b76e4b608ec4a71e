// Request heads as any local process may send them to the embed server: the HTTP head parser
// with the server's limit, the route and the page (form decoding, URL reading, escaping).
#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/embed/embed_route.hpp"
#include "core/text/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = boost::beast::http;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const std::string path = "/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/embed";
  static const std::string host = "127.0.0.1:40000";

  http::request_parser<http::empty_body> parser;
  parser.header_limit(128 * 1024);
  parser.eager(false);
  boost::system::error_code ec;
  parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  if (!ec && parser.is_header_done()) (void)plivor::embed::route_embed_request(parser.get(), path, host);

  // The bytes as a player URL too, so the URL reader sees inputs no request line would carry.
  if (auto url = plivor::text::parse_url(bytes)) (void)url->serialize();
  return 0;
}
