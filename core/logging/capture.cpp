/*
 * Swaps the logging override for a sink that keeps events in memory, and puts the former one back
 * on destruction. The sink turns an event into owned strings and parsed JSON on the logging
 * thread, then appends it under a mutex. Readers get copies, so they may inspect results while
 * other threads go on logging.
 */
#include "core/logging/capture.hpp"

#include "core/logging/json_line.hpp"

namespace plivor::logging {

class ScopedCapture::Sink final : public Subscriber {
 public:
  explicit Sink(std::optional<Filter> filter) : filter_(std::move(filter)) {}

  bool enabled(Level level, std::string_view target) const override {
    return !filter_ || filter_->enabled(level, target);
  }

  void event(const Event& event, std::span<const SpanRecord* const> spans) override {
    CapturedEvent e{event.level, std::string(event.target), std::string(event.message), {}, {}};
    // Render through the line formatter so captured values are typed exactly as in the file.
    std::string obj = "{";
    append_json_fields(obj, event.fields);
    obj += "}";
    e.fields = nlohmann::ordered_json::parse(obj);
    for (const SpanRecord* s : spans) e.spans.push_back(s->name);
    // Locked only once the event is rendered, so events are stored in the order threads arrive
    // here.
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }

  std::vector<CapturedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::optional<Filter> filter_;
  mutable std::mutex mutex_;
  std::vector<CapturedEvent> events_;
};

const nlohmann::ordered_json* CapturedEvent::field(std::string_view name) const {
  auto it = fields.find(std::string(name));
  // The pointer leads into this event's own fields and must not outlive the event.
  return it == fields.end() ? nullptr : &*it;
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<Sink>(std::nullopt)) {
  previous_ = set_override(sink_);
}

ScopedCapture::ScopedCapture(Filter filter) : sink_(std::make_shared<Sink>(std::move(filter))) {
  previous_ = set_override(sink_);
}

// Nested captures must end in reverse order of creation, or an ended one's sink is put back.
ScopedCapture::~ScopedCapture() { set_override(std::move(previous_)); }

std::vector<CapturedEvent> ScopedCapture::events() const { return sink_->events(); }

std::vector<CapturedEvent> ScopedCapture::find(std::string_view target, std::string_view message) const {
  std::vector<CapturedEvent> out;
  // events() returned a copy, so moving from it leaves the stored events for later calls.
  for (auto& e : sink_->events()) {
    if (e.target == target && e.message == message) out.push_back(std::move(e));
  }
  return out;
}

void ScopedCapture::clear() { sink_->clear(); }

}  // namespace plivor::logging
