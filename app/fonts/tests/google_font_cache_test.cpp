/*
 * Settles when a cached font folder may be reused, and checks the small functions that the
 * download builds on. Folder writes real files and holds the matching manifest in memory; a test
 * alters that manifest before save() or the disk after it, then asks valid_cached_manifest, which
 * sees the disk alone. The later tests need no files: they cover file names, the WOFF2 signature,
 * digests, the family query, form encoding and redirects.
 */
#include "app/fonts/google_font_cache.hpp"

#include "core/hash/sha256.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "app/fonts/google_font_download.hpp"
#include "core/files/temp_dir.hpp"

namespace plivor::app::fonts {
namespace {

namespace fs = std::filesystem;
using plivor::fonts::GoogleFont;

// The stream is a temporary, so the file is closed and complete once the statement ends. Existing
// content is replaced.
void write(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The size includes the four signature bytes and must be at least 4, or the subtraction wraps
// around.
std::string face_bytes(char fill, std::size_t size = 64) { return "wOF2" + std::string(size - 4, fill); }

// The id and family in a manifest are compared with this entry. Its variants are not: the folder
// below has 500 and 700 faces and still counts as valid.
const GoogleFont inter{"inter", "Inter", plivor::fonts::FontCategory::sans_serif, false, {"400"}, 1};

// A complete folder of three files and four faces (two faces share font-000.woff2).
struct Folder {
  fs::path dir;
  CachedManifest manifest{1, "inter", "Inter", {}, {}};

  // Leaves the manifest unsaved, so that a test can change it first; without save() the folder has
  // no manifest.json.
  explicit Folder(fs::path d) : dir(std::move(d)) {
    fs::create_directories(dir);
    // Different fillings give the files different digests at equal length.
    const char fills[] = {'a', 'b', 'c'};
    for (int i = 0; i < 3; ++i) {
      const std::string name = "font-00" + std::to_string(i) + ".woff2";
      const std::string bytes = face_bytes(fills[i]);
      write(dir / name, bytes);
      // Size and digest come from the very bytes just written, so the entry agrees with the file.
      manifest.files[name] = {bytes.size(), hash::sha256_hex(bytes)};
    }
    // Tests address these by index: 1 is the italic face without a range, 3 the one that shares
    // its file with 0.
    manifest.faces = {{"font-000.woff2", "normal", "400", "U+0000-00FF"},
                      {"font-001.woff2", "italic", "100 900", std::nullopt},
                      {"font-002.woff2", "normal", "700", "U+0100"},
                      {"font-000.woff2", "normal", "500", "U+0000-00FF"}};
  }
  void save() const { write(dir / "manifest.json", manifest_text(manifest)); }
  bool valid() const { return valid_cached_manifest(dir, inter).has_value(); }
};

class CachedFolder : public ::testing::Test {
 protected:
  // Must stay above folder_, whose initialiser already uses its path.
  files::TempDir tmp_{"plivor-font-cache"};
  Folder folder_{tmp_.path() / "inter"};
};

TEST_F(CachedFolder, ManifestTextIsCanonical) {
  folder_.save();
  std::ifstream in(folder_.dir / "manifest.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keys stand in a fixed order with two spaces per level, and a face without a range has no
  // unicodeRange key.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"id\": \"inter\",\n  \"family\": \"Inter\",\n  \"faces\": [\n    {\n"
                               "      \"file\": \"font-000.woff2\",\n      \"style\": \"normal\",\n      \"weight\": \"400\",\n"
                               "      \"unicodeRange\": \"U+0000-00FF\"\n    },\n    {\n      \"file\": \"font-001.woff2\",\n"
                               "      \"style\": \"italic\",\n      \"weight\": \"100 900\"\n    },"))
      << text;
  EXPECT_NE(text.find("\"files\": {\n    \"font-000.woff2\": {\n      \"bytes\": 64,\n      \"sha256\": \""), std::string::npos);
  EXPECT_TRUE(text.ends_with("}\n"));
  auto back = read_manifest(text);
  ASSERT_TRUE(back);
  // Reading the text and writing it again must give the same bytes, so nothing is lost or
  // reordered on the way.
  EXPECT_EQ(manifest_text(*back), text);
}

TEST_F(CachedFolder, ValidityCases) {
  struct Case {
    const char* name;
    std::function<void(Folder&)> change;  // before the manifest is saved
    std::function<void(Folder&)> after;   // after
    bool valid;
  };
  // Wraps a text change as a step that reads the saved manifest, edits it and writes it back. It
  // therefore works as an "after" step, when the file exists.
  auto edit_text = [](std::function<void(std::string&)> f) {
    return [f](Folder& d) {
      std::ifstream in(d.dir / "manifest.json");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Closed before the same file is opened again for writing.
      in.close();
      f(text);
      write(d.dir / "manifest.json", text);
    };
  };
  auto replace = [](std::string from, std::string to) {
    return [from, to](std::string& text) {
      const auto at = text.find(from);
      // Stops a case from passing by accident: if the manifest format changes and the text is no
      // longer found, the case fails instead of testing an unchanged file.
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
  };
  auto none = [](Folder&) {};
  // A case tries to break one rule and keep the others. The changed file is 63 bytes plus "d",
  // again 64, so the digest alone can tell. The oversized manifest gains nothing but trailing
  // spaces, which the case before shows to be harmless, so its size decides.
  const Case cases[] = {
      {"complete", none, none, true},
      {"extra member", none, edit_text(replace("\"version\": 1,", "\"version\": 1, \"x\": 1,")), false},
      {"extra face member", none, edit_text(replace("\"style\": \"italic\",", "\"style\": \"italic\", \"x\": 1,")), false},
      {"extra file member", none, edit_text(replace("\"bytes\": 64,", "\"bytes\": 64, \"x\": 1,")), false},
      {"trailing white space", none, edit_text([](std::string& t) { t += "  \n\n"; }), true},
      {"trailing text", none, edit_text([](std::string& t) { t += "x"; }), false},
      {"version 2", [](Folder& d) { d.manifest.version = 2; }, none, false},
      {"another id", [](Folder& d) { d.manifest.id = "lora"; }, none, false},
      {"another family", [](Folder& d) { d.manifest.family = "inter"; }, none, false},
      {"upper-case digest",
       [](Folder& d) {
         // Turns a to f into capitals and leaves the digits; the digest is the same number but no
         // longer the same text.
         for (char& c : d.manifest.files["font-001.woff2"].sha256) c = static_cast<char>(std::toupper(c));
       },
       none, false},
      {"manifest over 2 MiB", none, edit_text([](std::string& t) { t += std::string(max_manifest_bytes, ' '); }), false},
      {"file a byte shorter", none, [](Folder& d) { fs::resize_file(d.dir / "font-002.woff2", 63); }, false},
      {"file a byte changed", none, [](Folder& d) { write(d.dir / "font-002.woff2", face_bytes('c', 63) + "d"); }, false},
      {"file a link",
       none,
       [](Folder& d) {
         // The link leads to the original bytes, so size and digest still agree and being a link
         // is the reason for refusal. The manifest itself may be reached through a link, as the
         // last case shows.
         fs::rename(d.dir / "font-001.woff2", d.dir.parent_path() / "elsewhere.woff2");
         fs::create_symlink(d.dir.parent_path() / "elsewhere.woff2", d.dir / "font-001.woff2");
       },
       false},
      {"file missing", none, [](Folder& d) { fs::remove(d.dir / "font-000.woff2"); }, false},
      {"file a folder", none, [](Folder& d) {
         fs::remove(d.dir / "font-000.woff2");
         fs::create_directory(d.dir / "font-000.woff2");
       }, false},
      {"unlisted extra file", none, [](Folder& d) { write(d.dir / "font-009.woff2", "junk"); }, true},
      {"name font-1.woff2",
       [](Folder& d) {
         // The copy is listed with its correct size and digest, which leaves the name with one
         // digit as the fault.
         d.manifest.files["font-1.woff2"] = d.manifest.files["font-002.woff2"];
         fs::copy_file(d.dir / "font-002.woff2", d.dir / "font-1.woff2");
       },
       none, false},
      {"name font-000.WOFF2",
       [](Folder& d) {
         d.manifest.files["font-000.WOFF2"] = d.manifest.files["font-000.woff2"];
         fs::copy_file(d.dir / "font-000.woff2", d.dir / "font-000.WOFF2");
       },
       none, false},
      {"47 bytes",
       [](Folder& d) {
         // One byte below the smallest accepted size of 48, with a matching entry in the manifest.
         const std::string b = face_bytes('z', 47);
         write(d.dir / "font-003.woff2", b);
         d.manifest.files["font-003.woff2"] = {47, hash::sha256_hex(b)};
       },
       none, false},
      {"not WOFF2",
       [](Folder& d) {
         // 64 bytes with a correct entry, so the signature "wOFF" is what fails.
         const std::string b = "wOFF" + std::string(60, 'x');
         write(d.dir / "font-002.woff2", b);
         d.manifest.files["font-002.woff2"] = {64, hash::sha256_hex(b)};
       },
       none, false},
      {"face names an unlisted file", [](Folder& d) { d.manifest.faces[1].file = "font-009.woff2"; }, none, false},
      {"style oblique", [](Folder& d) { d.manifest.faces[2].style = "oblique"; }, none, false},
      {"weight bold", [](Folder& d) { d.manifest.faces[2].weight = "bold"; }, none, false},
      {"no faces", [](Folder& d) { d.manifest.faces.clear(); }, none, false},
      {"a file no face names", [](Folder& d) { d.manifest.faces.pop_back(); d.manifest.faces.pop_back(); }, none, true},
      {"manifest a folder", none, [](Folder& d) {
         fs::remove(d.dir / "manifest.json");
         fs::create_directory(d.dir / "manifest.json");
       }, false},
      {"manifest through a link", none, [](Folder& d) {
         fs::rename(d.dir / "manifest.json", d.dir.parent_path() / "manifest-elsewhere.json");
         fs::create_symlink(d.dir.parent_path() / "manifest-elsewhere.json", d.dir / "manifest.json");
       }, true},
  };
  for (const Case& c : cases) {
    // A new directory per case, because some cases move files beside the font folder and would
    // disturb the next one.
    files::TempDir tmp("plivor-font-case");
    Folder folder(tmp.path() / "inter");
    c.change(folder);
    // The order is essential: changes to the manifest in memory must come before this line to
    // reach the disk, changes to files after it.
    folder.save();
    c.after(folder);
    EXPECT_EQ(folder.valid(), c.valid) << c.name;
  }
}

TEST_F(CachedFolder, ResolvesFacesInManifestOrder) {
  folder_.save();
  auto manifest = valid_cached_manifest(folder_.dir, inter);
  ASSERT_TRUE(manifest);
  auto faces = resolve_cached_faces(*manifest, folder_.dir);
  ASSERT_TRUE(faces);
  ASSERT_EQ(faces->faces.size(), 4u);
  EXPECT_EQ(faces->faces[3].path, (folder_.dir / "font-000.woff2").string());
  EXPECT_EQ(faces->faces[3].weight, "500");
  EXPECT_EQ(to_json(*faces)["faces"][1].dump(),
            R"({"family":"Inter","path":")" + (folder_.dir / "font-001.woff2").string() +
                R"(","style":"italic","weight":"100 900"})");
  fs::remove(folder_.dir / "font-002.woff2");
  // The manifest was found valid earlier, but the files are looked up again when the faces are
  // resolved.
  EXPECT_EQ(resolve_cached_faces(*manifest, folder_.dir).error().message, "cached face file is missing");
}

TEST(CacheNames, FaceFileNamesMagicAndDigest) {
  // Exactly three digits and lower case. The number itself has no upper bound here, so font-999
  // passes.
  for (const char* yes : {"font-000.woff2", "font-511.woff2", "font-999.woff2"}) EXPECT_TRUE(is_cached_face_file_name(yes));
  for (const char* no : {"font-1.woff2", "font-000.WOFF2", "font-00a.woff2", "Font-000.woff2", "font-0000.woff2", "font-000.woff"}) {
    EXPECT_FALSE(is_cached_face_file_name(no)) << no;
  }
  EXPECT_TRUE(check_woff2_magic(face_bytes('x', 48)));
  EXPECT_EQ(check_woff2_magic(face_bytes('x', 47)).error().message, "downloaded font is not a WOFF2 file");
  EXPECT_FALSE(check_woff2_magic("wOFF" + std::string(60, 'x')));
  EXPECT_EQ(hash::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Wanted are 400, 500, 600 and 700 upright and 400 italic. Each takes the nearest weight the
// family has, and duplicates collapse.
TEST(Css2FamilySpec, PicksTheNearestWeights) {
  using V = std::vector<std::string>;
  auto spec = [](std::string family, V variants) {
    return css2_family_spec(GoogleFont{"x", std::move(family), plivor::fonts::FontCategory::serif, false, std::move(variants), 1});
  };
  V all;
  for (int w = 100; w <= 900; w += 100) {
    all.push_back(std::to_string(w));
    all.push_back(std::to_string(w) + "i");
  }
  EXPECT_EQ(spec("Inter", all), "Inter:ital,wght@0,400;0,500;0,600;0,700;1,400");
  EXPECT_EQ(spec("Lato", {"100", "100i", "300", "300i", "400", "400i", "700", "700i", "900", "900i"}), "Lato:ital,wght@0,400;0,700;1,400");
  // 400 lies midway between 300 and 500 and takes the lower one, or 300 would not appear. 500 and
  // 700 are met exactly.
  EXPECT_EQ(spec("Sunflower", {"300", "500", "700"}), "Sunflower:wght@300;500;700");
  // With no upright variant the list consists of the italic entry alone.
  EXPECT_EQ(spec("Molle", {"400i"}), "Molle:ital,wght@1,400");
  EXPECT_EQ(spec("Open Sans", {"300", "400", "500", "600", "700", "800", "300i", "400i", "500i", "600i", "700i", "800i"}),
            "Open Sans:ital,wght@0,400;0,500;0,600;0,700;1,400");
  // "+400" reads as 400 and "1000ii" as italic 1000; names without a number are dropped.
  EXPECT_EQ(spec("Odd", {"+400", "bold", "x", "1000ii"}), "Odd:ital,wght@0,400;1,1000");
  EXPECT_EQ(spec("Empty", {}), "Empty:wght@");
  // 500 is 499 away from 1 and 500 away from 1000, so it still goes to 1, and 600 is the first to
  // take 1000.
  EXPECT_EQ(spec("Thin", {"1", "1000"}), "Thin:wght@1;1000");
}

TEST(FormEncode, EncodesLikeAForm) {
  EXPECT_EQ(form_encode("Open Sans:ital,wght@0,400;1,400"), "Open+Sans%3Aital%2Cwght%400%2C400%3B1%2C400");
  // Unlike usual URL encoding, the tilde is escaped and the star is kept. A character outside
  // ASCII is escaped byte by byte.
  EXPECT_EQ(form_encode("a*-._~/\xC3\xA9"), "a*-._%7E%2F%C3%A9");
}

// The second argument is 1 for the first redirect and 2 for the next; at 3 even an accepted host
// is refused.
TEST(RedirectPolicy, FollowsTwoHopsToTheGoogleHosts) {
  auto follows = [](std::string_view target, std::size_t requested) {
    return google_font_redirect_policy(*boost::urls::parse_uri(target), requested);
  };
  EXPECT_TRUE(follows("https://fonts.googleapis.com/css2?x", 1));
  EXPECT_TRUE(follows("https://fonts.gstatic.com/css2", 2));
  EXPECT_FALSE(follows("https://fonts.googleapis.com/css2", 3));
  EXPECT_FALSE(follows("https://example.com/css2", 1));
  EXPECT_FALSE(follows("http://fonts.googleapis.com/css2", 1));
  EXPECT_FALSE(follows("https://u:p@fonts.googleapis.com/css2", 1));
  EXPECT_FALSE(follows("https://fonts.googleapis.com:8443/css2", 1));
  // This address has no host part, and the policy has to answer no instead of failing on it.
  EXPECT_FALSE(follows("mailto:fonts.googleapis.com", 1));
  // The client hands the policy a normalised target.
  boost::urls::url upper = *boost::urls::parse_uri("HTTPS://FONTS.GSTATIC.COM/x");
  // Lowers the case of scheme and host, which the policy then compares.
  upper.normalize();
  EXPECT_TRUE(google_font_redirect_policy(upper, 1));
}

}  // namespace
}  // namespace plivor::app::fonts
