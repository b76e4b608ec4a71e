// plivor-dev file-dialog <open|save> <filter name> <extension> [<proposed name>]: the desktop's
// native chooser without an owner window, its choice handed back through reply_file_dialog as
// the settings file commands receive it; prints the path as a JSON string, or null.
// plivor-dev file-dialog <themeImport|themeSave|pluginZip|shortcutFile|shortcutFolder> [<suggested>]: the body of
// `choose_settings_file` for that purpose, without an owner window; prints its answer as JSON, or
// "error: <text>".
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "app/commands/files.hpp"
#include "app/host/file_dialog.hpp"
#include "app/host/main_thread.hpp"
#include "core/json/writer.hpp"
#include "core/runtime/runtime.hpp"
#include "tools/plivor-dev/command.hpp"

namespace {

namespace commands = plivor::app::commands;
namespace host = plivor::app::host;

int run(std::span<const std::string_view> args);

const plivor::dev::Command command{"file-dialog",
                                   "<open|save> <filter name> <extension> [<proposed name>] | "
                                   "<themeImport|themeSave|pluginZip|shortcutFile|shortcutFolder> [<suggested>]",
                                   "show the native open or save dialog (or a settings file dialog) and print the chosen "
                                   "path (JSON) or null",
                                   &run};

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// The command's body on a runtime thread, the dialog on this (the main) thread.
int run_purpose(commands::FileDialogPurpose purpose, std::optional<std::string> suggested) {
  plivor::runtime::Runtime runtime({1, 1});
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto answer = std::make_shared<commands::CommandResult>();
  auto body = [](commands::FileDialogPurpose p, std::optional<std::string> s, std::shared_ptr<commands::CommandResult> out,
                 GMainLoop* l) -> boost::asio::awaitable<void> {
    auto choosing = commands::choose_settings_file(p, std::move(s), std::nullopt, host::show_file_dialog);
    *out = co_await std::move(choosing);
    g_main_context_invoke(nullptr, quit_loop, l);
  };
  runtime.spawn(body(purpose, std::move(suggested), answer, loop));
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  runtime.stop();
  if (!*answer) {
    std::printf("error: %s\n", answer->error().c_str());
    return 1;
  }
  std::printf("%s\n", plivor::json::to_compact(**answer).c_str());
  return 0;
}

int run(std::span<const std::string_view> args) {
  if (args.empty()) return plivor::dev::usage_error(command);
  auto purpose = commands::decode_file_dialog_purpose(nlohmann::json(std::string(args[0])));
  if (purpose ? args.size() > 2 : (args.size() < 3 || args.size() > 4 || (args[0] != "open" && args[0] != "save")))
    return plivor::dev::usage_error(command);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "plivor-dev: cannot open the display\n");
    return 1;
  }
  host::mark_main_thread();
  if (purpose) return run_purpose(*purpose, args.size() == 2 ? std::optional<std::string>(args[1]) : std::nullopt);
  host::FileDialogRequest request;
  request.mode = args[0] == "save" ? host::FileDialogMode::save : host::FileDialogMode::open;
  request.filter_name = std::string(args[1]);
  request.extension = std::string(args[2]);
  if (args.size() == 4) request.proposed_name = std::string(args[3]);

  auto [sender, receiver] = commands::FileDialogChannel::create();
  auto slot = std::make_shared<commands::FileDialogChannel::Sender>(std::move(sender));
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  host::show_file_dialog(request, [slot, loop](commands::FileDialogResult result) {
    commands::reply_file_dialog(std::move(*slot), std::move(result));
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  auto chosen = receiver.try_recv();
  if (!chosen) {
    std::fprintf(stderr, "plivor-dev: the dialog ended without an answer\n");
    return 1;
  }
  std::printf("%s\n", *chosen ? plivor::json::to_compact(nlohmann::ordered_json((*chosen)->string())).c_str() : "null");
  return 0;
}

}  // namespace

PLIVOR_DEV_COMMAND(command);
