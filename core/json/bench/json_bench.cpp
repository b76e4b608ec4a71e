// Parses generated documents with the strict reader (free-form, ordered, Document and a typed
// map) and with nlohmann::json::parse, and prints the throughput of each side by side:
//   mixed: ~10 MB of records with strings, numbers, arrays and small objects;
//   wide:  one object of 200,000 members (repeated keys cost a lookup, never a scan);
//   deep:  arrays nested 127 levels deep, repeated.
// The floor is strict / nlohmann >= 0.5 on the mixed and the wide document.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/reader.hpp"
#include "core/json/record.hpp"

namespace {

std::string make_mixed(std::size_t target_bytes) {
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

// One object, one member per line, as a hand-edited file would hold it.
std::string make_wide(std::size_t members) {
  std::string out = "{";
  for (std::size_t i = 0; i < members; ++i) {
    out += i ? ",\n  " : "\n  ";
    out += "\"--ext-token-" + std::to_string(i * 7919 % members) + "\": \"value " + std::to_string(i) + "\"";
  }
  out += "\n}";
  return out;
}

std::string make_deep(std::size_t target_bytes) {
  const std::string one = std::string(127, '[') + "1, \"x\"" + std::string(127, ']');
  std::string out = "[";
  while (out.size() < target_bytes) out += (out.size() > 1 ? "," : "") + one;
  out += "]";
  return out;
}

struct Candidate {
  const char* name;
  std::function<void()> parse_once;
  double best = 1e300;
};

// Best of five rounds; every round runs each candidate once, starting with a different one, so
// no reader always meets the heap in the state another one left.
void measure(std::vector<Candidate>& candidates) {
  for (std::size_t round = 0; round < 5; ++round) {
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      auto& c = candidates[(k + round) % candidates.size()];
      const auto start = std::chrono::steady_clock::now();
      c.parse_once();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      c.best = std::min(c.best, took.count());
    }
  }
}

bool report(const char* name, const std::string& text, bool floor) {
  namespace json = plivor::json;
  if (auto v = json::parse(text); !v) {
    std::fprintf(stderr, "%s document does not parse: %s\n", name, v.error().to_string().c_str());
    return false;
  }
  std::vector<Candidate> candidates = {
      {"strict parse", [&] { auto v = json::parse(text); (void)v; }},
      {"strict ordered", [&] { auto v = json::parse_ordered(text); (void)v; }},
      {"strict document", [&] { auto d = json::parse_document(text); (void)d; }},
      {"nlohmann::parse", [&] { auto v = nlohmann::json::parse(text); (void)v; }},
  };
  if (text.front() == '{') {
    candidates.push_back({"typed map", [&] { auto m = json::from_text<std::map<std::string, std::string>>(text); (void)m; }});
  }
  measure(candidates);
  const double megabytes = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  std::printf("%s document: %.1f MB\n", name, megabytes);
  for (const auto& c : candidates) std::printf("  %-18s %8.1f MB/s\n", c.name, megabytes / c.best);
  const double ratio = candidates[3].best / candidates[0].best;
  std::printf("  strict / nlohmann  %8.2f%s\n", ratio, floor ? (ratio >= 0.5 ? "  (floor 0.5: met)" : "  (floor 0.5: MISSED)") : "");
  return !floor || ratio >= 0.5;
}

}  // namespace

int main() {
  bool ok = report("mixed", make_mixed(10u * 1024 * 1024), true);
  ok = report("wide", make_wide(200000), true) && ok;
  ok = report("deep", make_deep(4u * 1024 * 1024), false) && ok;
  return ok ? 0 : 1;
}
