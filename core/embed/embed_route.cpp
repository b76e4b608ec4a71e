/*
 * Answers by path first and method second: a different path gets 404 whatever the method, GET and
 * HEAD go to embed_page, and other methods get 405 with an Allow header.
 */
#include "core/embed/embed_route.hpp"

namespace plivor::embed {

namespace http = boost::beast::http;

Response route_embed_request(const RequestHead& request, std::string_view route_path, const std::string& expected_host) {
  const std::string_view target(request.target().data(), request.target().size());
  const auto question = target.find('?');
  const std::string_view path = target.substr(0, question);
  std::optional<std::string_view> query;
  if (question != std::string_view::npos) query = target.substr(question + 1);

  Response res;
  if (path != route_path) {
    res.result(http::status::not_found);
  } else if (request.method() == http::verb::get || request.method() == http::verb::head) {
    res = embed_page(expected_host, request.base(), query);
  } else {
    res.result(http::status::method_not_allowed);
    res.set("allow", "GET,HEAD");
  }
  res.version(request.version());
  // Sets Content-Length from the body, so it has to come after the last change to the body.
  res.prepare_payload();
  return res;
}

}  // namespace plivor::embed
