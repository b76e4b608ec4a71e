/*
 * Checks the path from an icon source to a cached PNG and its data address, and the GTK theme
 * lookup that serves it. Theme supplies a private environment and cache folder, a renderer is made
 * from that environment, and extract_native_icon combines renderer and cache. Most checks look at
 * the cache folder as well as the result, because the file name there proves which key was used. A
 * renderer is made after the theme files and variables it depends on are in place.
 */
#include "core/shortcuts/native_icon.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/files/read_file.hpp"
#include "core/files/temp_dir.hpp"
#include "core/plugins/manifest/icon.hpp"
#include "core/shortcuts/linux/icon_theme.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::shortcuts {
namespace {

namespace fs = std::filesystem;

// Read from the source tree when the tests run. Theme works on a copy, so a test may rewrite theme
// files without touching these.
const fs::path fixture_icons = fs::path(plivor::source_dir()) / "core/shortcuts/tests/fixtures/icons";

// An environment whose only icon folder is a copy of the fixture theme under XDG_DATA_HOME.
struct Theme {
  // Declared first because the cache path and the variables below are built from it.
  files::TempDir dir{"plivor-icon-theme"};
  fs::path cache = dir.path() / "cache" / "icons";
  // The system folders point at "none", which is not created, so themes installed on the machine
  // cannot change a result.
  std::map<std::string, std::string> vars{{"HOME", dir.path() / "home"},
                                          {"XDG_DATA_HOME", dir.path() / "data"},
                                          {"XDG_DATA_DIRS", dir.path() / "none"},
                                          {"XDG_CONFIG_HOME", dir.path() / "config"},
                                          {"XDG_CONFIG_DIRS", dir.path() / "none"}};
  // Looks in vars at each call, so a test can change a variable after Theme is built. It holds the
  // address of this object: a copied Theme would still read the variables of the first one.
  Environment env = [this](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };

  Theme() {
    // The copy below creates "icons" but not the folder above it.
    fs::create_directories(dir.path() / "data");
    fs::copy(fixture_icons, dir.path() / "data" / "icons", fs::copy_options::recursive);
  }

  // The cache folder need not exist yet; that counts as no files. Directory order is unspecified,
  // so the tests take the first element only where one file is expected.
  std::vector<fs::path> cached() const {
    std::vector<fs::path> out;
    if (fs::exists(cache))
      for (const auto& e : fs::directory_iterator(cache)) out.push_back(e.path());
    return out;
  }
};

// Rows follow each other without gaps, four bytes a pixel. For (128, 128) in an image 256 wide the
// offset is (128 * 256 + 128) * 4 = 131584. Nothing checks the bounds: x and y must lie inside the
// image.
std::array<std::uint8_t, 4> pixel(const plugins::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// Uses EXPECT because ASSERT works only in functions that return void. After a failure it goes on
// with an empty image, so the caller's size checks fail as well.
plugins::RgbaImage decode_file(const fs::path& file) {
  auto bytes = files::read_file(file);
  EXPECT_TRUE(bytes.has_value());
  auto image = plugins::decode_icon(bytes.value_or(""), plugins::IconFormat::png);
  EXPECT_TRUE(image.has_value()) << (image ? "" : image.error());
  return image.value_or(plugins::RgbaImage{});
}

TEST(NativeIconKeys, FnvAndFileNames) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  // Fixed names, because cached files outlast a run: a change in the hash or its format would
  // leave the existing ones unfound.
  EXPECT_EQ(native_icon_file_name("special:Computer"), "native-8ded2bdf40f85e63.png");
  EXPECT_EQ(native_icon_file_name("special:Trash"), "native-cf1a9e564d7b81e4.png");
  files::TempDir dir;
  // A file that is gone still has a stamp, so a key can be built without an error path.
  EXPECT_EQ(file_stamp(dir.path() / "gone"), "missing");
  std::ofstream(dir.path() / "five", std::ios::binary) << "12345";
  const std::string stamp = file_stamp(dir.path() / "five");
  // The stamp is the size, a colon and a positive number; five bytes give "5:", which substr(2)
  // skips.
  EXPECT_TRUE(stamp.starts_with("5:")) << stamp;
  EXPECT_GT(std::stoll(stamp.substr(2)), 0);
}

TEST(IconTheme, SearchPathAndThemeNameAsGtkReadsThem) {
  Theme t;
  const std::string root = t.dir.path().string();
  t.vars["XDG_DATA_DIRS"] = root + "/a:relative:" + root + "/b";
  // The user's folders come first, then "icons" of each data folder, and only after all of those
  // the "pixmaps" folders. The relative entry is dropped.
  EXPECT_EQ(icon_theme_search_path(t.env),
            (std::vector<std::string>{root + "/data/icons", root + "/home/.icons", root + "/a/icons", root + "/b/icons",
                                      root + "/a/pixmaps", root + "/b/pixmaps"}));
  EXPECT_EQ(gtk_icon_theme_name(t.env), "hicolor");
  fs::create_directories(t.dir.path() / "config" / "gtk-3.0");
  std::ofstream(t.dir.path() / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-icon-theme-name=Missing-Theme\n";
  // The name is returned as the settings give it, installed or not; the fallback belongs to the
  // lookup.
  EXPECT_EQ(gtk_icon_theme_name(t.env), "Missing-Theme");
  // A theme that is not installed falls back to hicolor.
  auto renderer = make_icon_theme_renderer(t.env);
  EXPECT_EQ(renderer->find_theme_icon({"plivor-fixture"}),
            (t.dir.path() / "data/icons/hicolor/48x48/apps/plivor-fixture.png").string());
  // Names are tried in order, so the second is used when no theme has the first.
  EXPECT_EQ(renderer->find_theme_icon({"no-such-icon", "folder"}),
            (t.dir.path() / "data/icons/hicolor/scalable/places/folder.svg").string());
  EXPECT_FALSE(renderer->find_theme_icon({"no-such-icon"}).has_value());
  EXPECT_FALSE(renderer->find_theme_icon({}).has_value());
}

TEST(NativeIcon, AThemeIconIsRenderedOnceAt256AndReusedUnchanged) {
  Theme t;
  auto renderer = make_icon_theme_renderer(t.env);
  const IconSource source = ThemeIcon{{"plivor-fixture"}};
  auto first = extract_native_icon(source, t.cache, *renderer);
  // Two layers: the outer one holds an error, the inner one tells whether there is an icon at all.
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_TRUE(first->has_value());
  const auto files = t.cached();
  ASSERT_EQ(files.size(), 1u);
  // The stamp of the source file is part of the key, so a changed icon gets a new cache file
  // instead of the old picture.
  const std::string key = "theme:plivor-fixture:" + file_stamp(t.dir.path() / "data/icons/hicolor/48x48/apps/plivor-fixture.png");
  EXPECT_EQ(files[0].filename(), native_icon_file_name(key));
  EXPECT_TRUE((*first)->starts_with("data:image/png;base64,"));
  EXPECT_EQ(**first, "data:image/png;base64," + plugins::base64_encode(files::read_file(files[0]).value()));
  const auto image = decode_file(files[0]);
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 256u);
  // The exact colour also proves the channel order: with red and blue swapped it would be c0 80
  // 20.
  EXPECT_EQ(pixel(image, 128, 128), (std::array<std::uint8_t, 4>{0x20, 0x80, 0xc0, 0xff}));

  // A file that exists is used as it is, whatever it holds.
  std::ofstream(files[0], std::ios::binary | std::ios::trunc) << "kept";
  auto second = extract_native_icon(source, t.cache, *renderer);
  // This is "kept" in base64. It is not a PNG, so the cached bytes were passed on without being
  // decoded or rendered again.
  EXPECT_EQ(second.value(), "data:image/png;base64,a2VwdA==");
  EXPECT_EQ(t.cached().size(), 1u);
}

TEST(NativeIcon, FoldersSvgAndMissingNames) {
  Theme t;
  auto renderer = make_icon_theme_renderer(t.env);
  // A folder's content type names "folder", which the fixture has as SVG.
  const fs::path pinned = t.dir.path() / "pinned";
  fs::create_directories(pinned);
  // Without the flag a path stands for an item whose icon depends on its type, and its key starts
  // with "path:".
  auto folder = extract_native_icon(PathIcon{pinned.string()}, t.cache, *renderer);
  ASSERT_TRUE(folder.has_value()) << folder.error().text();
  ASSERT_TRUE(folder->has_value());
  ASSERT_EQ(t.cached().size(), 1u);
  EXPECT_EQ(t.cached()[0].filename(), native_icon_file_name("path:" + pinned.string() + ":" + file_stamp(pinned)));
  const auto image = decode_file(t.cached()[0]);
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 256u);
  EXPECT_EQ(pixel(image, 10, 200), (std::array<std::uint8_t, 4>{0xc0, 0x40, 0x20, 0xff}));

  // No theme has these: no icon, no error, no file.
  EXPECT_EQ(extract_native_icon(ThemeIcon{{"no-such-icon"}}, t.cache, *renderer).value(), std::nullopt);
  EXPECT_EQ(extract_native_icon(SpecialIcon{config::SpecialShortcut::trash}, t.cache, *renderer).value(), std::nullopt);
  // Still the folder's file alone; a source without an icon leaves nothing in the cache.
  EXPECT_EQ(t.cached().size(), 1u);
}

// A name no installed theme has but GTK carries itself (a file's generic type icon) comes from
// GTK's resources, not from a file of that path. The program's start registers those resources;
// a failed start without a display does it too.
TEST(NativeIcon, GtksOwnFallbackIconsAreReadFromItsResources) {
  (void)gtk_init_check(nullptr, nullptr);
  Theme t;
  // The installed hicolor theme names the folders GTK's own icons sit in.
  std::ofstream(t.dir.path() / "data/icons/hicolor/index.theme", std::ios::app)
      << "\n[16x16/actions]\nSize=16\nContext=Actions\nType=Threshold\n";
  {
    const fs::path index = t.dir.path() / "data/icons/hicolor/index.theme";
    std::string text = files::read_file(index).value_or("");
    // A theme group counts only if Directories lists it, so the new folder is put at the head of
    // that list. 12 is the length of "Directories="; if the key were absent, replace would throw.
    text.replace(text.find("Directories="), 12, "Directories=16x16/actions,");
    std::ofstream(index, std::ios::binary | std::ios::trunc) << text;
  }
  // Made only now, so that it sees the rewritten index.
  auto renderer = make_icon_theme_renderer(t.env);
  const auto found = renderer->find_theme_icon({"text-x-generic"});
  ASSERT_TRUE(found.has_value());
  // The prefix marks a GTK resource, so the renderer does not look for a file on disk.
  EXPECT_TRUE(found->starts_with(resource_scheme)) << *found;
  auto icon = extract_native_icon(ThemeIcon{{"text-x-generic"}}, t.cache, *renderer);
  ASSERT_TRUE(icon.has_value()) << icon.error().text();
  ASSERT_TRUE(icon->has_value());
  ASSERT_EQ(t.cached().size(), 1u);
  const auto image = decode_file(t.cached()[0]);
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 256u);
}

TEST(NativeIcon, AnIconFileIsReadAsItStandsAndBadFilesFail) {
  Theme t;
  auto renderer = make_icon_theme_renderer(t.env);
  const fs::path png = t.dir.path() / "data/icons/hicolor/48x48/apps/plivor-fixture.png";
  // With the flag set the file itself is the picture, and the key starts with "image:" instead of
  // "path:".
  auto as_image = extract_native_icon(PathIcon{png.string(), true}, t.cache, *renderer);
  ASSERT_TRUE(as_image.has_value()) << as_image.error().text();
  ASSERT_TRUE(as_image->has_value());
  EXPECT_EQ(t.cached()[0].filename(), native_icon_file_name("image:" + png.string() + ":" + file_stamp(png)));

  const fs::path bad = t.dir.path() / "bad.png";
  std::ofstream(bad, std::ios::binary) << "not a png";
  auto failed = extract_native_icon(PathIcon{bad.string(), true}, t.cache, *renderer);
  // Unreadable picture data is an error, unlike a name that no theme has, which gives an empty
  // success.
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().text().starts_with("cannot extract an item icon: ")) << failed.error().text();

  // A FIFO would keep a plain read waiting for a writer, so it has to be recognised by its file
  // type.
  ASSERT_EQ(::mkfifo((t.dir.path() / "pipe.png").c_str(), 0600), 0);
  auto fifo = extract_native_icon(PathIcon{(t.dir.path() / "pipe.png").string(), true}, t.cache, *renderer);
  ASSERT_FALSE(fifo.has_value());
  EXPECT_NE(fifo.error().text().find("not a regular file"), std::string::npos) << fifo.error().text();
  // Only the first extraction left a file; the two failures cached nothing.
  EXPECT_EQ(t.cached().size(), 1u);
}

TEST(NativeIcon, AnImageOverTheSideLimitIsRefusedBeforeItsPixels) {
  Theme t;
  auto renderer = make_icon_theme_renderer(t.env);
  const fs::path wide = t.dir.path() / "wide.png";
  // 8193 by 1 pixels, one over the limit, yet only 32772 bytes of pixels, so the test stays cheap.
  const plugins::RgbaImage strip{max_icon_source_side + 1, 1, std::vector<std::uint8_t>((max_icon_source_side + 1) * 4, 0)};
  std::ofstream(wide, std::ios::binary) << plugins::encode_png(strip).value();
  // Calls the renderer directly, so the error comes without the prefix that extract_native_icon
  // adds.
  auto refused = renderer->render(wide.string());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the image is larger than 8192 pixels a side");
  // Exactly at the limit and accepted. Scaling 8192 to 256 divides by 32, which would leave 2 rows
  // at a sixteenth of a pixel; the height is held at 1, and the image is not padded to a square.
  const plugins::RgbaImage fits{max_icon_source_side, 2, std::vector<std::uint8_t>(max_icon_source_side * 2 * 4, 0xff)};
  std::ofstream(wide, std::ios::binary | std::ios::trunc) << plugins::encode_png(fits).value();
  auto rendered = renderer->render(wide.string());
  ASSERT_TRUE(rendered.has_value()) << rendered.error();
  EXPECT_EQ(rendered->width, 256u);
  EXPECT_EQ(rendered->height, 1u);
}

}  // namespace
}  // namespace plivor::shortcuts
