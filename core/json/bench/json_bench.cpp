// Parses a generated document of several MB with the strict reader (free-form and Document)
// and with nlohmann::json::parse, and prints the throughput of each side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/reader.hpp"

namespace {

std::string make_document(std::size_t target_bytes) {
  std::mt19937_64 rng(42);
  std::string out = "[";
  const char* words[] = {"alpha", "beta", "Gr\xC3\xBC\xC3\x9F" "e", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
                         "line\\nbreak", "tab\\tand \\\"quote\\\"", "\\u00e9\\ud83d\\ude00", "plain ascii text here"};
  std::size_t n = 0;
  while (out.size() < target_bytes) {
    if (n++ > 0) out += ",\n";
    out += "{\"id\": " + std::to_string(rng() % 1000000) + ", \"name\": \"" + words[rng() % 9] + " " +
           words[rng() % 9] + "\", \"score\": " + std::to_string(static_cast<double>(rng() % 100000) / 7.0) +
           ", \"ratio\": " + std::to_string(-static_cast<double>(rng() % 1000) * 1.25e-3) +
           ", \"active\": " + (rng() % 2 ? "true" : "false") + ", \"parent\": null, \"tags\": [";
    for (int t = 0; t < 4; ++t) out += std::string(t ? ", " : "") + "\"" + words[rng() % 9] + "\"";
    out += "], \"values\": [";
    for (int v = 0; v < 8; ++v) out += std::string(v ? ", " : "") + std::to_string(static_cast<std::int64_t>(rng() % 20000) - 10000);
    out += "], \"nested\": {\"x\": " + std::to_string(rng() % 640) + ", \"y\": " + std::to_string(rng() % 480) +
           ", \"label\": \"" + words[rng() % 9] + "\"}}";
  }
  out += "]";
  return out;
}

template <class F>
double megabytes_per_second(const std::string& text, F&& parse_once) {
  double best = 1e300;
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    parse_once();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return static_cast<double>(text.size()) / (1024.0 * 1024.0) / best;
}

}  // namespace

int main() {
  const std::string text = make_document(8u * 1024 * 1024);
  if (!plivor::json::parse(text)) {
    std::fprintf(stderr, "generated document does not parse: %s\n", plivor::json::parse(text).error().to_string().c_str());
    return 1;
  }
  const double strict = megabytes_per_second(text, [&] { auto v = plivor::json::parse(text); (void)v; });
  const double document = megabytes_per_second(text, [&] { auto d = plivor::json::parse_document(text); (void)d; });
  const double reference = megabytes_per_second(text, [&] { auto v = nlohmann::json::parse(text); (void)v; });
  std::printf("document: %.1f MB\n", static_cast<double>(text.size()) / (1024.0 * 1024.0));
  std::printf("strict parse        %8.1f MB/s\n", strict);
  std::printf("strict document     %8.1f MB/s\n", document);
  std::printf("nlohmann::parse     %8.1f MB/s\n", reference);
  std::printf("strict / nlohmann   %8.2f\n", strict / reference);
  return 0;
}
