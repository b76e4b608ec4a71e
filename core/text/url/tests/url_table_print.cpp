// Reads one JSON string per line on stdin and prints, per line, the URL's parts as Node's URL
// getters name them, or {"failure": true}; with "form" as its argument, the form-urlencoded
// pairs instead. url_node_test.mjs compares them with Node's URL and URLSearchParams.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text/form_urlencoded.hpp"
#include "core/text/url/url.hpp"

int main(int argc, char** argv) {
  const bool form = argc > 1 && std::string_view(argv[1]) == "form";
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto input = nlohmann::json::parse(line).get<std::string>();
    if (form) {
      nlohmann::json pairs = nlohmann::json::array();
      for (const auto& [name, value] : plivor::text::parse_form_urlencoded(input)) pairs.push_back({name, value});
      std::cout << pairs.dump() << "\n";
      continue;
    }
    const auto url = plivor::text::parse_url(input);
    nlohmann::json out;
    if (!url) {
      out = {{"failure", true}, {"reason", url.error()}};
    } else {
      std::string path;
      if (url->opaque_path) {
        path = url->path.front();
      } else {
        for (const auto& s : url->path) path += "/" + s;
      }
      out = {{"href", url->serialize()},
             {"protocol", url->scheme + ":"},
             {"username", url->username},
             {"password", url->password},
             {"hostname", url->host.value_or("")},
             {"port", url->port ? std::to_string(*url->port) : ""},
             {"pathname", path},
             {"search", url->query && !url->query->empty() ? "?" + *url->query : ""},
             {"hash", url->fragment && !url->fragment->empty() ? "#" + *url->fragment : ""}};
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
}
