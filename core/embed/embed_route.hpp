// The embed server's routing: GET and HEAD on exactly the route path go to the page, any other
// method there gets 405, every other path a plain 404. Pure; any thread.
#pragma once

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <string>
#include <string_view>

#include "core/embed/embed_page.hpp"

namespace plivor::embed {

using RequestHead = boost::beast::http::request<boost::beast::http::empty_body>;

// The answer with the request's HTTP version; a HEAD answer keeps the page's length and headers
// and the writer leaves its body out.
Response route_embed_request(const RequestHead& request, std::string_view route_path, const std::string& expected_host);

}  // namespace plivor::embed
