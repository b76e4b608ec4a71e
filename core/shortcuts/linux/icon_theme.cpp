/*
 * Finds icon files through GTK's icon theme and decodes them to 8-bit RGBA, scaled so that the
 * longer side is native_icon_size. The renderer sets up its theme from the environment once, in
 * its constructor; find_theme_icon then returns a file path or a resource name, and render accepts
 * both. render reads the source whole under a size cap and feeds it to a pixbuf loader, whose
 * size-prepared signal runs fit_size to refuse or scale the image.
 */
#include "core/shortcuts/linux/icon_theme.hpp"

#include <gtk/gtk.h>

#include "core/files/read_file.hpp"

namespace plivor::shortcuts {

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const Environment& env, const char* name, std::string fallback) {
  const char* value = env(name);
  return value != nullptr && value[0] != '\0' ? std::string(value) : std::move(fallback);
}

// Empty and relative parts are dropped: "/a::b:/c" gives /a and /c.
std::vector<std::string> split_absolute(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ':') {
      std::string part = list.substr(start, i - start);
      if (!part.empty() && part.front() == '/') out.push_back(std::move(part));
      start = i + 1;
    }
  }
  return out;
}

std::string home(const Environment& env) { return env_or(env, "HOME", "/"); }

template <class T>
struct GUnref {
  // A GPtr gives up one reference when it ends, so it may hold only an object whose reference the
  // caller owns, not a borrowed one.
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// The source's own size as fit_size saw it. render reads it after a failure to tell an oversized
// image from a broken one.
struct LoaderState {
  int width = 0;
  int height = 0;
};

void fit_size(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* state = static_cast<LoaderState*>(data);
  state->width = width;
  state->height = height;
  if (width <= 0 || height <= 0 || width > max_icon_source_side || height > max_icon_source_side) {
    // A zero size stops the decoder before it allocates the image.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  // The scale comes from the longer side and also enlarges small images. At 256, a 512x100 source
  // becomes 256x50; a 1000x1 source would round to a height of 0, which the lower bound raises to
  // 1.
  const double scale = static_cast<double>(native_icon_size) / std::max(width, height);
  gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale + 0.5)),
                             std::max(1, static_cast<int>(height * scale + 0.5)));
}

// Takes over the error and frees it, so the caller must not touch it afterwards.
std::string error_text(GError* error, const char* fallback) {
  std::string out = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return out;
}

// The loader by the file's extension: sniffing the bytes needs the shared MIME database, which an
// unusual XDG_DATA_DIRS can hide.
GdkPixbufLoader* new_loader(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  const std::size_t slash = file.rfind('/');
  // A dot before the last slash belongs to a folder: "/a.d/icon" has no extension.
  std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : file.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // gdk-pixbuf's name for the format is "jpeg"; it knows no type "jpg".
  if (extension == "jpg") extension = "jpeg";
  for (const char* known : {"png", "svg", "xpm", "jpeg", "gif", "ico", "bmp", "tiff"}) {
    if (extension == known) {
      // Null means gdk-pixbuf has no loader for this type here; the loop then runs out and the
      // loader that sniffs the bytes is used.
      if (GdkPixbufLoader* typed = gdk_pixbuf_loader_new_with_type(known, nullptr)) return typed;
    }
  }
  return gdk_pixbuf_loader_new();
}

std::expected<std::string, std::string> read_resource(const std::string& path) {
  GError* error = nullptr;
  GBytes* data = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (data == nullptr) return std::unexpected(error_text(error, "the icon resource cannot be read"));
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(data, &size));
  // The bytes belong to data, so they are copied before the unref. The size is kept in its own
  // variable and can still be tested after it.
  std::string out = size <= max_icon_source_bytes ? std::string(bytes, size) : std::string();
  g_bytes_unref(data);
  if (size > max_icon_source_bytes) return std::unexpected(std::string("the icon resource is too large"));
  return out;
}

std::expected<std::string, std::string> read_icon_source(const std::string& file) {
  if (file.starts_with(resource_scheme)) return read_resource(file.substr(resource_scheme.size()));
  auto bytes = files::read_file(file, max_icon_source_bytes);
  if (!bytes) return std::unexpected(std::string(bytes.error().what()));
  return std::move(*bytes);
}

class GtkIconRenderer final : public IconRenderer {
 public:
  explicit GtkIconRenderer(const Environment& env) : theme_(gtk_icon_theme_new()) {
    const auto folders = icon_theme_search_path(env);
    // These pointers lead into folders, which must stay alive and unchanged until the search path
    // is set.
    std::vector<const gchar*> path;
    for (const auto& folder : folders) path.push_back(folder.c_str());
    gtk_icon_theme_set_search_path(theme_.get(), path.data(), static_cast<gint>(path.size()));
    // A theme that is not installed falls back to hicolor inside GTK.
    gtk_icon_theme_set_custom_theme(theme_.get(), gtk_icon_theme_name(env).c_str());
  }

  std::optional<std::string> find_theme_icon(const std::vector<std::string>& names) override {
    std::vector<const gchar*> list;
    for (const auto& name : names) {
      if (!name.empty()) list.push_back(name.c_str());
    }
    if (list.empty()) return std::nullopt;
    // GTK reads the list up to a null pointer.
    list.push_back(nullptr);
    GtkIconInfo* info = gtk_icon_theme_choose_icon(theme_.get(), list.data(), native_icon_size, GtkIconLookupFlags{});
    if (info == nullptr) return std::nullopt;
    std::optional<std::string> file;
    if (const gchar* name = gtk_icon_info_get_filename(info); name != nullptr && name[0] == '/') {
      // GTK's own fallback icons live in its resources, under paths that look like files'.
      if (g_file_test(name, G_FILE_TEST_IS_REGULAR)) file = name;
      else if (g_resources_get_info(name, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
        file = std::string(resource_scheme) + name;
    }
    // name belongs to info, so info is released only after file has its copy.
    g_object_unref(info);
    return file;
  }

  std::vector<std::string> content_type_icon_names(const std::string& path) override {
    GPtr<GFile> file(g_file_new_for_path(path.c_str()));
    // The fast type comes from the name and the file's kind: nothing is read, so a FIFO cannot hang.
    GFileInfo* info = g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info == nullptr) return {};
    GPtr<GFileInfo> owned(info);
    const char* type = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE);
    if (type == nullptr) return {};
    GPtr<GIcon> icon(g_content_type_get_icon(type));
    std::vector<std::string> out;
    if (icon && G_IS_THEMED_ICON(icon.get())) {
      for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon.get())); n != nullptr && *n != nullptr; ++n)
        out.emplace_back(*n);
    }
    return out;
  }

  std::expected<IconImage, std::string> render(const std::string& file) override {
    auto bytes = read_icon_source(file);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    GPtr<GdkPixbufLoader> loader(new_loader(file));
    if (!loader) return std::unexpected(std::string("the image cannot be decoded"));
    LoaderState state;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(fit_size), &state);
    GError* error = nullptr;
    const bool wrote = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), &error);
    // A loader must be closed before it is released, also after a failed write. The null argument
    // keeps the write's own error for the message below.
    if (!wrote) (void)gdk_pixbuf_loader_close(loader.get(), nullptr);
    // Closing ends the decoding and can itself fail, for example on a truncated file, so the
    // pixbuf is fetched only after it succeeds.
    if (!wrote || !gdk_pixbuf_loader_close(loader.get(), &error)) {
      // Stopping the decoder in fit_size surfaces as a general failure; the recorded size lets the
      // message give the real reason.
      if (state.width > max_icon_source_side || state.height > max_icon_source_side) {
        if (error != nullptr) g_error_free(error);
        return std::unexpected("the image is larger than " + std::to_string(max_icon_source_side) + " pixels a side");
      }
      return std::unexpected(error_text(error, "the image cannot be decoded"));
    }
    // This pixbuf stays the loader's and is not unreferenced here.
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (decoded == nullptr) return std::unexpected(std::string("the image cannot be decoded"));
    if (gdk_pixbuf_get_bits_per_sample(decoded) != 8 || gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB)
      return std::unexpected(std::string("the image is not 8-bit RGB"));
    // Makes a new pixbuf with four channels: an image without alpha becomes opaque, existing alpha
    // is kept, and FALSE means no colour is turned transparent.
    GPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!rgba) return std::unexpected(std::string("the image cannot be converted to RGBA"));
    IconImage out;
    out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
    out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
    // Rows may carry padding, so they are copied one by one: a 10 pixel row gives 40 bytes,
    // however long the stride is.
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y) {
      const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
      std::copy(row, row + out.width * 4, out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 4);
    }
    return out;
  }

 private:
  GPtr<GtkIconTheme> theme_;
};

}  // namespace

std::vector<std::string> icon_theme_search_path(const Environment& env) {
  const std::string user_data = env_or(env, "XDG_DATA_HOME", home(env) + "/.local/share");
  const auto system = split_absolute(env_or(env, "XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  std::vector<std::string> out{user_data + "/icons", home(env) + "/.icons"};
  // Two passes put the icons folders ahead of the first pixmaps folder: /a:/b gives /a/icons,
  // /b/icons, /a/pixmaps, /b/pixmaps.
  for (const auto& dir : system) out.push_back(dir + "/icons");
  for (const auto& dir : system) out.push_back(dir + "/pixmaps");
  return out;
}

std::string gtk_icon_theme_name(const Environment& env) {
  std::vector<std::string> files{env_or(env, "XDG_CONFIG_HOME", home(env) + "/.config") + "/gtk-3.0/settings.ini"};
  for (const auto& dir : split_absolute(env_or(env, "XDG_CONFIG_DIRS", "/etc/xdg"))) files.push_back(dir + "/gtk-3.0/settings.ini");
  files.emplace_back("/etc/gtk-3.0/settings.ini");
  // A file that is missing, does not parse or leaves the name empty passes the choice on to the
  // next one.
  for (const auto& file : files) {
    // Settings files are small; anything else is skipped.
    auto text = files::read_file(file, 1024 * 1024);
    if (!text) continue;
    GKeyFile* keys = g_key_file_new();
    if (g_key_file_load_from_data(keys, text->data(), text->size(), G_KEY_FILE_NONE, nullptr)) {
      gchar* name = g_key_file_get_string(keys, "Settings", "gtk-icon-theme-name", nullptr);
      // GLib returns a new string, or null when the key is absent; it is copied here so it can be
      // freed at once.
      std::string found = name != nullptr ? name : "";
      g_free(name);
      if (!found.empty()) {
        g_key_file_free(keys);
        return found;
      }
    }
    g_key_file_free(keys);
  }
  return "hicolor";
}

std::unique_ptr<IconRenderer> make_icon_theme_renderer(const Environment& env) {
  return std::make_unique<GtkIconRenderer>(env);
}

}  // namespace plivor::shortcuts
