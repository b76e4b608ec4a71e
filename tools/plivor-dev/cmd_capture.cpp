// plivor-dev capture <target> <scale> <out.png> [<scale> <out.png> ...]: starts the desktop as
// plivor does, waits for the target's window to report ready, photographs the target through
// the capture port once per scale and writes each PNG, then leaves through the normal exit. A
// capture failure prints its text on standard error and ends with 1, writing no file.
//
// plivor-dev capture-image <in.png> <x,y,w,h> <device-scale> <magnify> <out.png>: the image step
// alone: crops and magnifies a PNG as a capture does.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/surface_capture.hpp"
#include "app/desktop/exit_signals.hpp"
#include "app/host/capture_stream.hpp"
#include "app/lifecycle/context_thread.hpp"
#include "app/lifecycle/desktop_session.hpp"
#include "app/lifecycle/entry.hpp"
#include "app/lifecycle/startup.hpp"
#include "app/platform/capture_image.hpp"
#include "core/files/atomic_write.hpp"
#include "core/files/read_file.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace lifecycle = plivor::app::lifecycle;
namespace capture = plivor::capture;
using namespace std::chrono_literals;

// Declared ahead because each Command below holds a pointer to its handler, while the handlers
// name their Command when they report a usage error.
int run_capture(std::span<const std::string_view> args);
int run_capture_image(std::span<const std::string_view> args);
int run_capture_bench(std::span<const std::string_view> args);

const plivor::dev::Command capture_command{
    "capture", "<target> <scale> <out.png> [<scale> <out.png> ...]",
    "start the desktop, photograph one target of its windows through the capture port at each scale and write the PNGs",
    &run_capture};
const plivor::dev::Command capture_image_command{
    "capture-image", "<in.png> <x,y,w,h> <device-scale> <magnify> <out.png>",
    "crop a PNG to a CSS-pixel rectangle at a device scale and magnify it, as a capture does", &run_capture_image};
const plivor::dev::Command capture_bench_command{
    "capture-bench", "[rounds]",
    "start the desktop and print the medians of plain snapshots and of bar captures at scale 1 (10 rounds each), and their ratio",
    &run_capture_bench};
PLIVOR_DEV_COMMAND(capture_command);
PLIVOR_DEV_COMMAND(capture_bench_command);
PLIVOR_DEV_COMMAND(capture_image_command);

// Counted from the moment the window has been made, not from the start of the program.
constexpr auto ready_deadline = 60s;

// Accepts a text only when the number uses it up to the last character, so "12x", " 12" and the
// empty text give nullopt. The range of T is checked as well: "256" is refused for std::uint8_t,
// and "-1" for any unsigned type.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Shot {
  std::uint8_t scale = 1;
  std::filesystem::path out;
};

// What the client task leaves for the command's exit.
struct Outcome {
  // Guards code, which the client task sets through fail and run_desktop_client reads once the
  // session has stopped.
  std::mutex mutex;
  int code = 0;
  // May be called more than once: each text is printed, and code stays 1.
  void fail(const std::string& text) {
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s\n", text.c_str());
    code = 1;
  }
};

// Makes the window if need be, then polls it. On false the reason has already been printed and
// recorded in outcome, so the callers add no text of their own.
boost::asio::awaitable<bool> wait_until_ready(plivor::app::surfaces::SurfaceManager& manager,
                                              plivor::app::surfaces::SurfaceKind kind, Outcome& outcome) {
  auto ensuring = manager.ensure_surface_async(kind);
  auto made = co_await std::move(ensuring);
  if (!made) {
    outcome.fail(made.error().full_text());
    co_return false;
  }
  const auto until = std::chrono::steady_clock::now() + ready_deadline;
  // With a pause of 50 ms between looks, 60 s allows at most about 1200 of them. An error from the
  // look itself ends the wait at once instead of being tried again.
  while (std::chrono::steady_clock::now() < until) {
    auto ready = manager.is_surface_ready(kind);
    if (!ready) {
      outcome.fail(ready.error().full_text());
      co_return false;
    }
    if (*ready) co_return true;
    auto pausing = plivor::runtime::system_clock().sleep_for(50ms);
    co_await std::move(pausing);
  }
  outcome.fail("the `" + std::string(label_of(kind)) + "` window did not report ready");
  co_return false;
}

// Target, shots and outcome are taken by value or shared ownership because the coroutine goes on
// after the lambda that created it has returned; references to that lambda's captures could
// dangle.
boost::asio::awaitable<void> take_shots(lifecycle::CaptureClient client, std::string target, std::vector<Shot> shots,
                                        std::shared_ptr<Outcome> outcome) {
  auto waiting = wait_until_ready(*client.surfaces, plivor::app::capture_port::surface_kind_for_target(target), *outcome);
  const bool ready = co_await std::move(waiting);
  // A window that did not become ready skips the loop. Shots are taken one after another, and the
  // first failure ends the series; files written by earlier passes stay in place.
  for (std::size_t i = 0; ready && i < shots.size(); ++i) {
    capture::CaptureRequest request{capture::CaptureRequest::Screenshot{target, shots[i].scale}};
    auto asking = capture::request_bar_capture(client.sender, std::move(request));
    auto answer = co_await std::move(asking);
    if (!answer) {
      outcome->fail(capture::capture_error_message(answer.error()));
      break;
    }
    // Points into answer, so shot is valid only until the end of this pass.
    auto* shot = std::get_if<capture::CapturedShot>(&answer->kind);
    if (!shot) {
      outcome->fail("the bar answered a screenshot request with something else");
      break;
    }
    if (auto written = plivor::files::write_atomic(shots[i].out, shot->png); !written) {
      outcome->fail("cannot write " + written.error().failed_path().string() + ": " + written.error().message());
      break;
    }
    // Printed after the write has succeeded, and flushed so that a reader on a pipe sees the line
    // while later shots are still being taken.
    std::printf("%s %ux%u\n", shots[i].out.c_str(), shot->png_width, shot->png_height);
    std::fflush(stdout);
  }
  // Reached after failures too: run_desktop_client is waiting in session.run, and this is how the
  // task brings the desktop to its exit.
  client.quit();
}

// The resource folder of the program beside this tool in the build tree, else this tool's own.
std::optional<std::filesystem::path> program_resources() {
  std::error_code ec;
  // The first parent_path drops the program's name and the other two climb two folders:
  // /b/tools/dev/tool leads to /b, and so to /b/app. That folder counts only if it contains sdk.
  // With the error_code overloads a failed look falls through to resource_folder instead of
  // throwing.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto app = exe.parent_path().parent_path().parent_path() / "app";
    if (std::filesystem::is_directory(app / "sdk", ec)) return app;
  }
  return lifecycle::resource_folder();
}

using ClientTask = std::function<boost::asio::awaitable<void>(lifecycle::CaptureClient, std::shared_ptr<Outcome>)>;

// The desktop as plivor starts it, with `task` as a client of the capture channel once the bar
// exists; the task ends by quitting. The client's failure code, else the session's.
int run_desktop_client(ClientTask task) {
  // Each setup step that fails returns before the session exists, so the task is not started and
  // outcome is not needed. The locals declared from here on outlive the session, which is declared
  // last among them.
  const auto data_dir = lifecycle::data_folder(std::getenv("HOME"), lifecycle::account_home());
  if (!data_dir) return lifecycle::fail(data_dir.error());
  const auto paths = lifecycle::PlivorPaths::from_data_dir(*data_dir);
  plivor::app::desktop::catch_exit_signals();
  // Read before logging is set up, and handed to prepare_desktop further down.
  const auto early_config = plivor::config::load_config(paths.data_dir);
  auto log_guard = plivor::logging::init_logging(paths.data_dir);
  if (!log_guard) return lifecycle::fail("failed to initialise logging: " + log_guard.error().message());
  // The session entry keeps a pointer to this context, so it has to stay declared before the
  // session, which is then destroyed first.
  auto app_context = lifecycle::build_context_on_thread();
  if (!app_context) return lifecycle::fail(app_context.error());
  const auto resources = program_resources();
  const auto uv = lifecycle::locate_uv(resources);
  const auto choices = lifecycle::prepare_desktop(paths, early_config);
  // This error is already an exit code and is returned as it is, whereas the other steps turn
  // theirs into one through lifecycle::fail.
  if (!choices) return choices.error();
  std::unique_ptr<lifecycle::InstanceLock> instance;
  // A writable, null-terminated argument list holding the program name alone; the arguments of
  // this tool are not passed on.
  char name[] = "plivor";
  char* argv[] = {name, nullptr};
  // A value here means another instance holds the display, and the command ends without
  // photographing that one. Otherwise the lock in instance moves into the entry and lives with the
  // session.
  if (auto handed_over = lifecycle::claim_single_instance(instance, 1, argv)) {
    std::fprintf(stderr, "plivor-dev: plivor already runs on this display\n");
    return 1;
  }
  auto outcome = std::make_shared<Outcome>();
  lifecycle::SessionEntry entry{paths, uv, resources, &*app_context, choices->probe, choices->software_rendering, std::move(instance)};
  entry.capture_client = [task = std::move(task), outcome](lifecycle::CaptureClient client) {
    // Read out before client is moved into the task on the next line.
    plivor::runtime::Runtime* runtime = client.runtime;
    runtime->spawn(task(std::move(client), outcome));
  };
  lifecycle::DesktopSession session(std::move(entry));
  if (auto started = session.start(); !started) return lifecycle::fail(started.error());
  const int code = session.run();
  // Comes before outcome is read, so the code returned is the one left after the session has been
  // stopped.
  session.stop();
  std::lock_guard lock(outcome->mutex);
  // A failed capture still lets the desktop leave normally, so the session may report 0; the
  // client's 1 then wins.
  return outcome->code != 0 ? outcome->code : code;
}

int run_capture(std::span<const std::string_view> args) {
  // A target followed by pairs makes the count odd: 3 or 5 arguments pass, while 4 leaves (4 - 1)
  // % 2 = 1 and is refused.
  if (args.size() < 3 || (args.size() - 1) % 2 != 0) return plivor::dev::usage_error(capture_command);
  const std::string target(args[0]);
  std::vector<Shot> shots;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    // All scales are parsed before the desktop starts, so a bad later one costs no window and no
    // file. Reading 64 bits lets a number such as 300 reach screenshot_scale, which decides the
    // scale used, instead of failing here as too large for Shot's field.
    auto scale = parse_number<std::uint64_t>(args[i]);
    if (!scale) return plivor::dev::usage_error(capture_command);
    shots.push_back({capture::screenshot_scale(*scale), std::filesystem::path(args[i + 1])});
  }
  return run_desktop_client([target, shots](lifecycle::CaptureClient client, std::shared_ptr<Outcome> outcome) {
    return take_shots(std::move(client), target, shots, std::move(outcome));
  });
}

// One plain snapshot of the bar's web view, as the capture takes it, without the exchange.
boost::asio::awaitable<bool> plain_snapshot(plivor::app::surfaces::SurfaceFramework& fw) {
  using Slot = plivor::runtime::OneShot<std::expected<std::string, std::string>>;
  auto slot = Slot::create();
  Slot::Receiver receiver = std::move(slot.second);
  // Shared because the posted function and the snapshot callback inside it both hold the sender.
  auto shared = std::make_shared<Slot::Sender>(std::move(slot.first));
  fw.post_to_main([&fw, shared] { fw.snapshot("bar", [shared](std::expected<std::string, std::string> png) { shared->send(std::move(png)); }); });
  // Leaves the callbacks as the sole owners of the sender, so it goes away with them if they are
  // dropped without answering. A reference kept here would hold it alive for as long as this
  // coroutine waits.
  shared.reset();
  auto waiting = receiver.recv();
  auto got = co_await std::move(waiting);
  // False covers both failures: no answer arrived, or the answer was a snapshot error. The PNG
  // itself is not used.
  co_return got && *got;
}

// Takes a copy because it sorts. {5, 1, 3} gives 3, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. The
// list must not be empty, which holds because run_capture_bench demands at least one round and
// bench skips the medians after a failure.
double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

boost::asio::awaitable<void> bench(lifecycle::CaptureClient client, std::shared_ptr<Outcome> outcome, int rounds) {
  auto waiting = wait_until_ready(*client.surfaces, plivor::app::surfaces::SurfaceKind::bar, *outcome);
  const bool ready = co_await std::move(waiting);
  if (ready) {
    std::vector<double> plain, captured;
    // A failure ends this series and keeps the next from starting. The failed round's time is
    // still added, but no median is printed then.
    for (int i = 0; i < rounds && outcome->code == 0; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto taking = plain_snapshot(client.surfaces->framework());
      const bool taken = co_await std::move(taking);
      if (!taken) outcome->fail("a plain snapshot of the bar failed");
      plain.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    for (int i = 0; i < rounds && outcome->code == 0; ++i) {
      // The clock covers the whole exchange: building the request, sending it, and waiting for the
      // finished shot.
      const auto start = std::chrono::steady_clock::now();
      capture::CaptureRequest request{capture::CaptureRequest::Screenshot{"bar", 1}};
      auto asking = capture::request_bar_capture(client.sender, std::move(request));
      auto answer = co_await std::move(asking);
      if (!answer) outcome->fail(capture::capture_error_message(answer.error()));
      captured.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (outcome->code == 0) {
      const double anchor = median_ms(plain), shot = median_ms(captured);
      // The ratio shows what the exchange costs over a plain snapshot: medians of 20 ms and 30 ms
      // print 1.50.
      std::printf("snapshot median %.2f ms\ncapture median %.2f ms\nratio %.2f\n", anchor, shot, shot / anchor);
      std::fflush(stdout);
    }
  }
  client.quit();
}

int run_capture_bench(std::span<const std::string_view> args) {
  int rounds = 10;
  if (args.size() == 1) {
    auto n = parse_number<int>(args[0]);
    // From 1 to 1000 rounds; the lower bound also keeps median_ms from getting an empty list.
    if (!n || *n < 1 || *n > 1000) return plivor::dev::usage_error(capture_bench_command);
    rounds = *n;
  } else if (!args.empty()) {
    return plivor::dev::usage_error(capture_bench_command);
  }
  return run_desktop_client([rounds](lifecycle::CaptureClient client, std::shared_ptr<Outcome> outcome) {
    return bench(std::move(client), std::move(outcome), rounds);
  });
}

// Reads "x,y,w,h". A position may be negative, a size may not: "-5,0,300,40" passes and
// "0,0,-300,40" does not.
std::optional<plivor::app::platform::Rect> parse_rect(std::string_view text) {
  std::array<std::string_view, 4> parts;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto comma = text.find(',');
    // The first three parts must be followed by a comma and the fourth must not: "1,2,3" fails at
    // i = 2, and "1,2,3,4,5" at i = 3.
    if ((comma == std::string_view::npos) != (i == 3)) return std::nullopt;
    parts[i] = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  auto x = parse_number<std::int32_t>(parts[0]);
  auto y = parse_number<std::int32_t>(parts[1]);
  auto w = parse_number<std::uint32_t>(parts[2]);
  auto h = parse_number<std::uint32_t>(parts[3]);
  if (!x || !y || !w || !h) return std::nullopt;
  return plivor::app::platform::Rect{*x, *y, *w, *h};
}

int run_capture_image(std::span<const std::string_view> args) {
  if (args.size() != 5) return plivor::dev::usage_error(capture_image_command);
  const auto rect = parse_rect(args[1]);
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string scale_text(args[2]);
  char* end = nullptr;
  const double device_scale = std::strtod(scale_text.c_str(), &end);
  const auto magnify = parse_number<std::uint8_t>(args[3]);
  // The end check refuses trailing text such as "1.5x". Empty text passes that check but yields 0,
  // which the test for a positive scale refuses; written with a negation, that test also turns
  // away NaN.
  if (!rect || end != scale_text.c_str() + scale_text.size() || !(device_scale > 0) || !magnify)
    return plivor::dev::usage_error(capture_image_command);
  // The read is bounded by the same constant the host sets for captures.
  auto png = plivor::files::read_file(std::filesystem::path(args[0]), plivor::app::host::max_capture_bytes);
  if (!png) {
    std::fprintf(stderr, "plivor-dev capture-image: %s\n", png.error().what().c_str());
    return 1;
  }
  auto out = plivor::app::platform::decode_capture_png(std::move(*png), *rect, device_scale, *magnify);
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().c_str());
    return 1;
  }
  if (auto written = plivor::files::write_atomic(std::filesystem::path(args[4]), out->png); !written) {
    std::fprintf(stderr, "plivor-dev capture-image: cannot write %s: %s\n", written.error().failed_path().c_str(),
                 written.error().message().c_str());
    return 1;
  }
  std::printf("%ux%u\n", out->width, out->height);
  return 0;
}

}  // namespace
