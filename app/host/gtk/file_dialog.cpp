// GtkFileChooserNative: the desktop's own chooser where a portal offers one, GTK's dialog
// otherwise.
#include "app/host/file_dialog.hpp"

#include "app/host/gtk/toplevel.hpp"
#include "app/host/main_thread.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

namespace plivor::app::host {

// Opens one native file chooser per request and hands its outcome to the caller's callback.
// show_file_dialog gets onto the main thread, open_on_main builds and shows the chooser and
// returns without waiting, and on_response later turns the answer into a path or nothing. An owner
// is found by comparing its label with the GTK window role, so a window without a role never
// matches and an unknown label gives a dialog without an owner.
GtkWindow* find_toplevel(std::string_view label) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = windows; l != nullptr && found == nullptr; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    const char* role = gtk_window_get_role(window);
    if (role != nullptr && label == role) found = window;
  }
  // Frees the list alone: the windows belong to GTK, and the returned pointer carries no
  // reference.
  g_list_free(windows);
  return found;
}

namespace {

// Carries the callback from open_on_main to on_response, which takes ownership and frees it.
struct PendingDialog {
  FileDialogDone done;
};

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Any response but ACCEPT leaves `chosen` empty, so the callback hears of a cancelled dialog too.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A location without a local path (a remote share) counts as no choice.
      if (char* path = g_file_get_path(file)) {
        chosen = std::filesystem::path(path);
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  // A native dialog belongs to its creator, not to GTK; this drops the reference from
  // open_on_main.
  g_object_unref(dialog);
  pending->done(std::move(chosen));
}

void open_on_main(const FileDialogRequest& request, FileDialogDone done) {
  GtkWindow* owner = request.owner ? find_toplevel(*request.owner) : nullptr;
  const bool save = request.mode == FileDialogMode::save;
  const bool folder = request.mode == FileDialogMode::folder;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      save ? "Save" : folder ? "Choose a folder" : "Open", owner,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "_Save" : folder ? "_Choose" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (!request.extension.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
    // GTK matches patterns by case: `txt` gives `*.txt` and `*.TXT`, but not `*.Txt`.
    gtk_file_filter_add_pattern(filter, ("*." + upper(request.extension)).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
  }
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.proposed_name.empty()) gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), owner != nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new PendingDialog{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void show_file_dialog(FileDialogRequest request, FileDialogDone done) {
  if (on_main_thread()) {
    open_on_main(request, std::move(done));
    return;
  }
  // The posted call owns the request and the callback, since this function returns before it runs;
  // `mutable` lets the callback be moved on.
  post_to_main([request = std::move(request), done = std::move(done)]() mutable { open_on_main(request, std::move(done)); });
}

}  // namespace plivor::app::host
