// In-memory capture of log events for tests of any area. While a ScopedCapture lives, every
// event of every thread goes to it instead of the installed pipeline.
//
//   logging::ScopedCapture capture;
//   run_the_code();
//   auto hits = capture.find("plivor_core::i18n", "invalid language code; falling back to English");
//   ASSERT_EQ(hits.size(), 1u);
//   EXPECT_EQ(hits[0].fields.dump(), R"({"language":"xx"})");
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/logging/filter.hpp"
#include "core/logging/log.hpp"

namespace plivor::logging {

struct CapturedEvent {
  Level level;
  std::string target;
  std::string message;
  // The named fields other than the message, in recorded order, typed as in the log line.
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  // Names of the open spans, outermost first.
  std::vector<std::string> spans;

  // The field's value, or nullptr when the event has no such field.
  const nlohmann::ordered_json* field(std::string_view name) const;
};

class ScopedCapture {
 public:
  // Captures every level of every target.
  ScopedCapture();
  // Captures what the filter lets through.
  explicit ScopedCapture(Filter filter);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<CapturedEvent> events() const;
  std::vector<CapturedEvent> find(std::string_view target, std::string_view message) const;
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<Subscriber> previous_;
};

}  // namespace plivor::logging
