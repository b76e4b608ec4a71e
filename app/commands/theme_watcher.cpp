/*
 * Turns notices about the active theme's file into one delayed send. start() wires a FileNotifier
 * to notice(), which filters the events and rearms timer_ on the strand; when the timer runs out,
 * settled() reads the theme's name again and sends. The flag stopped_, guarded by mutex_, is
 * checked before arming and before sending.
 */
#include "app/commands/theme_watcher.hpp"

#include <system_error>
#include <variant>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "core/logging/log.hpp"

namespace plivor::app::commands {

namespace {

constexpr std::string_view theme_watch_target = "plivor::commands::theme_watcher";

bool names_file(const files::FileEvent& event, const std::string& file) {
  for (const auto& path : event.paths)
    if (path.filename() == file) return true;
  return false;
}

}  // namespace

ThemeFileWatcher::ThemeFileWatcher(const boost::asio::any_io_executor& executor, Services services)
    : services_(std::move(services)), strand_(boost::asio::make_strand(executor)), timer_(strand_) {}

std::expected<std::shared_ptr<ThemeFileWatcher>, std::string> ThemeFileWatcher::start(
    const boost::asio::any_io_executor& executor, Services services, runtime::CancellationToken stop) {
  const std::filesystem::path folder = services.data_dir / "themes";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Owned by a shared_ptr at once, since notice() and stop() call shared_from_this(). The
  // notifier's callback holds it weakly: the watcher owns the notifier, so a strong capture would
  // be a cycle.
  std::shared_ptr<ThemeFileWatcher> watcher(new ThemeFileWatcher(executor, std::move(services)));
  auto notifier = files::FileNotifier::watch_folder(
      executor, folder, [weak = std::weak_ptr<ThemeFileWatcher>(watcher)](const files::Notification& n) {
        if (auto self = weak.lock()) self->notice(n);
      },
      files::FileNotifier::Depth::folder, std::move(stop));
  if (!notifier) return std::unexpected(notifier.error());
  watcher->notifier_ = std::move(*notifier);
  return watcher;
}

void ThemeFileWatcher::notice(const files::Notification& notification) {
  if (const auto* error = std::get_if<files::NotifierError>(&notification)) {
    logging::warn(theme_watch_target, "theme folder watcher reported an error", {{"error", error->text}});
    return;
  }
  const auto& event = std::get<files::FileEvent>(notification);
  // A send resolves the theme from its file, so answering access events could make one send cause
  // the next.
  if (event.kind == files::FileEvent::Kind::access) return;
  const std::string active = services_.active_theme ? services_.active_theme() : std::string();
  if (active.empty() || !names_file(event, active + ".json")) return;
  boost::asio::post(strand_, [self = shared_from_this()] {
    {
      std::lock_guard lock(self->mutex_);
      if (self->stopped_) return;
    }
    // Every notice restarts the wait: an editor's save is several of them.
    self->timer_.expires_after(self->services_.settle);
    // Rearming aborts the pending wait, whose handler then gets an error code. With a settle of
    // 250 ms, notices at 0, 100 and 200 ms lead to a send at about 450 ms.
    self->timer_.async_wait([weak = self->weak_from_this()](const boost::system::error_code& ec) {
      if (ec) return;
      if (auto me = weak.lock()) me->settled();
    });
  });
}

void ThemeFileWatcher::settled() {
  std::lock_guard lock(mutex_);
  if (stopped_ || !services_.active_theme) return;
  const std::string active = services_.active_theme();
  logging::info(theme_watch_target, "the active theme's file changed; its look is sent again", {{"theme", active}});
  emit_theme_changed(services_.emit, services_.data_dir, active);
}

// Taking the mutex waits for a send in progress, so `emit` must not call stop() on its own thread.
// The notifier is destroyed with the lock released, and the cancel is posted because the timer
// belongs to the strand.
void ThemeFileWatcher::stop() {
  std::unique_ptr<files::FileNotifier> ending;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ending = std::move(notifier_);
  }
  ending.reset();
  boost::asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
}

}  // namespace plivor::app::commands
