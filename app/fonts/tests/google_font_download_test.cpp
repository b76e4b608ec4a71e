/*
 * Runs provision_google_font against the test server and checks the answer, the requests made and
 * what is left on disk. A run asks for the stylesheet at /css2, then for the files it names, and
 * writes the manifest last; a later run that finds the folder valid makes no request. Modes set on
 * the server break one step at a time. The tables empty the root before each case, since a valid
 * folder would be reused and the mode would go untested.
 */
#include "app/fonts/google_font_download.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/fonts/tests/google_fonts_standin.hpp"
#include "core/files/temp_dir.hpp"
#include "core/hash/sha256.hpp"

namespace plivor::app::fonts {
namespace {

namespace fs = std::filesystem;
using plivor::fonts::find_google_font;
using plivor::fonts::GoogleFont;

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Download : public testing::StandInTest {
 protected:

  std::expected<GoogleFontFaces, ErrorChain> provision(std::string_view id = "open-sans") {
    const GoogleFont* font = find_google_font(id);
    EXPECT_NE(font, nullptr) << id;
    return provision_google_font(root(), *font, standin_->seam());
  }
  // Returns the outermost message; the causes below it are dropped.
  std::string error_of(std::string_view id = "open-sans") {
    auto r = provision(id);
    return r ? "ok" : r.error().message;
  }
  std::vector<nlohmann::json> file_requests() const {
    std::vector<nlohmann::json> out;
    for (auto& r : standin_->requests()) {
      if (r["path"] != "/css2") out.push_back(r);
    }
    return out;
  }
  // The fixture does not create this folder; the first run has to make the missing levels itself.
  fs::path root() const { return cache_.path() / "cache" / "fonts" / "google"; }
  fs::path folder(std::string_view id = "open-sans") const { return root() / id; }
  std::vector<std::string> folder_names(std::string_view id = "open-sans") const {
    std::vector<std::string> out;
    std::error_code ec;
    // The error code makes a missing folder, or a plain file in its place, give an empty list
    // instead of an exception.
    for (const auto& e : fs::directory_iterator(folder(id), ec)) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before a test compares them.
    std::sort(out.begin(), out.end());
    return out;
  }

  files::TempDir cache_{"plivor-font-download"};
};

TEST_F(Download, OpenSansEndToEnd) {
  auto faces = provision();
  ASSERT_TRUE(faces) << faces.error().text();

  const auto requests = standin_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0]["host"], "fonts.googleapis.com");
  EXPECT_EQ(requests[0]["path"], "/css2");
  EXPECT_EQ(requests[0]["agent"], "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36");
  // The decoded value is "Open Sans:ital,wght@0,400;0,500;0,600;0,700;1,400".
  EXPECT_EQ(requests[0]["query"],
            "family=Open+Sans%3Aital%2Cwght%400%2C400%3B0%2C500%3B0%2C600%3B0%2C700%3B1%2C400&display=swap");
  // Files come in URL order, each once.
  std::vector<std::string> paths;
  for (const auto& r : file_requests()) paths.push_back(r["path"]);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 4u);

  // Named by first appearance: two subsets of the upright file, then the italic one.
  const auto manifest = read_manifest(read(folder() / "manifest.json"));
  ASSERT_TRUE(manifest);
  std::vector<std::string> files;
  for (const auto& f : manifest->faces) files.push_back(f.file);
  // Four upright weights with two subsets each make eight faces on two files; the italic weight
  // adds two faces and two files. Hence ten faces, but four downloads.
  EXPECT_EQ(files, (std::vector<std::string>{"font-000.woff2", "font-001.woff2", "font-000.woff2", "font-001.woff2",
                                             "font-000.woff2", "font-001.woff2", "font-000.woff2", "font-001.woff2",
                                             "font-002.woff2", "font-003.woff2"}));
  // Recomputes size and digest from the disk, so the manifest is checked against what was really
  // stored.
  for (const auto& [name, file] : manifest->files) {
    const std::string bytes = read(folder() / name);
    EXPECT_EQ(bytes.size(), file.bytes);
    EXPECT_EQ(hash::sha256_hex(bytes), file.sha256);
  }
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"font-000.woff2", "font-001.woff2", "font-002.woff2",
                                                      "font-003.woff2", "manifest.json"}));

  ASSERT_EQ(faces->faces.size(), 10u);
  EXPECT_EQ(faces->id, "open-sans");
  EXPECT_EQ(faces->family, "Open Sans");
  EXPECT_EQ(faces->faces[8].style, "italic");
  EXPECT_EQ(faces->faces[8].path, (fs::absolute(folder()) / "font-002.woff2").string());
  EXPECT_EQ(faces->faces[1].unicode_range, "U+0000-00FF, U+0131, U+2000-206F");

  // Reused without a request; one changed byte downloads again.
  standin_->clear_requests();
  auto again = provision();
  ASSERT_TRUE(again);
  EXPECT_TRUE(standin_->requests().empty());
  EXPECT_EQ(to_json(*again), to_json(*faces));
  {
    // Opened for reading as well, because opening for writing alone would empty the file.
    std::fstream f(folder() / "font-001.woff2", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x5A');
  }
  ASSERT_TRUE(provision());
  // One damaged file invalidates the whole folder: all four are fetched again, not just the broken
  // one.
  EXPECT_EQ(file_requests().size(), 4u);
}

TEST_F(Download, StylesheetFailures) {
  struct Case {
    nlohmann::json mode;
    std::string error;
  };
  // A redirect that is not followed comes back as the answer itself, hence "returned 302 Found"
  // for a foreign host and for a third hop. The file host passes the redirect rule, but a
  // stylesheet that ends there is refused afterwards by its final address. 513 files is one above
  // the limit.
  const Case cases[] = {
      {{{"css_redirect_to", "other"}}, "Google Fonts CSS returned 302 Found"},
      {{{"css_redirect_to", "file"}}, "font request left the allowlisted Google host"},
      {{{"css_redirects", 2}}, "ok"},
      {{{"css_redirects", 3}}, "Google Fonts CSS returned 302 Found"},
      {{{"css_status", 304}}, "Google Fonts CSS returned 304 Not Modified"},
      {{{"css_status", 404}}, "Google Fonts CSS returned 404 Not Found"},
      {{{"css_status", 599}}, "Google Fonts CSS returned 599 <unknown status code>"},
      {{{"css_type", "text/plain"}}, "Google Fonts CSS response had an unexpected content type"},
      {{{"css_type", "TEXT/CSS"}}, "ok"},
      {{{"css_body", "oversize"}}, "font stylesheet exceeded the size limit"},
      {{{"css_body", "empty"}}, "font stylesheet was empty or exceeded the size limit"},
      {{{"css_body", "not-utf8"}}, "font stylesheet is not UTF-8"},
      {{{"css_files", 513}}, "font stylesheet referenced too many files"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root());
    standin_->set_mode(c.mode);
    standin_->clear_requests();
    EXPECT_EQ(error_of(), c.error) << c.mode.dump();
    // These failures must strike before the first font file is requested.
    if (c.error != "ok") {
      EXPECT_TRUE(file_requests().empty()) << c.mode.dump();
      EXPECT_EQ(folder_names(), std::vector<std::string>{}) << "the old folder is gone, an empty one is left";
    }
  }
}

TEST_F(Download, RedirectToClearTextIsNeverRequested) {
  standin_->set_mode({{"css_redirect_to", "http"}});
  // The answer is the 302 itself, and the single recorded request is the original one over https.
  EXPECT_EQ(error_of(), "Google Fonts CSS returned 302 Found");
  const auto requests = standin_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["scheme"], "https");
}

TEST_F(Download, FileFailures) {
  struct Case {
    nlohmann::json mode;
    std::string error;
  };
  // 33554433 is 32 MiB plus one byte. The same size is tried again without a length header, where
  // the limit has to be enforced while reading. Parameters after the content type do not matter.
  const Case cases[] = {
      {{{"file_type", "application/octet-stream"}}, "ok"},
      {{{"file_type", "application/x-font-woff2; x=1"}}, "ok"},
      {{{"file_type", "font/woff"}}, "font file had an unexpected content type"},
      {{{"file_status", 404}}, "font file returned 404 Not Found"},
      {{{"file_body", "short"}}, "downloaded font is not a WOFF2 file"},
      {{{"file_body", "wOFF"}}, "downloaded font is not a WOFF2 file"},
      {{{"file_body", "size:33554433"}}, "font file exceeded the size limit"},
      {{{"file_body", "size:33554433"}, {"file_no_length", true}}, "font file exceeded the size limit"},
      {{{"file_no_length", true}}, "ok"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root());
    standin_->set_mode(c.mode);
    EXPECT_EQ(error_of(), c.error) << c.mode.dump();
  }
}

TEST_F(Download, SharedUrlsGiveOneFile) {
  standin_->set_mode({{"css_same_url", true}});
  auto faces = provision();
  ASSERT_TRUE(faces);
  // Sharing a URL merges the files but not the faces: all ten remain and point to the one file.
  EXPECT_EQ(faces->faces.size(), 10u);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"font-000.woff2", "manifest.json"}));
}

TEST_F(Download, FamilyBudgetStopsTheFourthFile) {
  // Exactly 32 MiB, the largest file that is accepted alone. Three make 96 MiB and fit the family
  // budget; the fourth would bring it to 128 MiB.
  standin_->set_mode({{"file_body", "size:33554432"}});
  EXPECT_EQ(error_of(), "font family exceeded the download size limit");
  EXPECT_EQ(folder_names().size(), 3u) << "three files of 32 MiB are kept, the fourth is not written";
  // Without a manifest the leftover files do not count as a cached family, so the next run starts
  // afresh.
  EXPECT_FALSE(fs::exists(folder() / "manifest.json"));
}

TEST_F(Download, BrokenTransferLeavesAPartialFolderThatIsReplaced) {
  standin_->set_mode({{"file_fail_at", 3}});
  auto r = provision();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cannot read font file");
  // The two files that arrived before the third one broke off.
  EXPECT_EQ(folder_names().size(), 2u);
  standin_->set_mode(nlohmann::json::object());
  ASSERT_TRUE(provision());
  // Four files and the manifest, as after an undisturbed run.
  EXPECT_EQ(folder_names().size(), 5u);
}

TEST_F(Download, ReplacesWhateverStandsInTheFolderPath) {
  fs::create_directories(root());
  std::ofstream(folder()) << "a plain file";
  ASSERT_TRUE(provision());
  // A link in its place is removed itself, never its target.
  const fs::path target = cache_.path() / "kept";
  fs::create_directories(target);
  std::ofstream(target / "keep.txt") << "x";
  // Clears the folder just downloaded, so that the link can take its name.
  fs::remove_all(folder());
  fs::create_directory_symlink(target, folder());
  ASSERT_TRUE(provision());
  EXPECT_FALSE(fs::is_symlink(folder()));
  // Removing the link by following it would have deleted this file.
  EXPECT_TRUE(fs::exists(target / "keep.txt"));
}

TEST_F(Download, NetworkDown) {
  // An invalid folder: removed, and an empty one left in its place.
  fs::create_directories(folder("roboto"));
  std::ofstream(folder("roboto") / "font-000.woff2") << "old";
  // A copy, so the server's own seam stays usable.
  http_util::Seam down = standin_->seam();
  for (auto& entry : down.connect_to) entry = entry.substr(0, entry.rfind(':') + 1) + "1";  // nothing listens on port 1
  auto r = provision_google_font(root(), *find_google_font("roboto"), down);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Google Fonts CSS request failed");
  ASSERT_EQ(r.error().causes.size(), 1u);
  // Checked separately, because an empty list of names would also result if the folder were
  // missing.
  EXPECT_TRUE(fs::is_directory(folder("roboto")));
  EXPECT_EQ(folder_names("roboto"), std::vector<std::string>{});
}

}  // namespace
}  // namespace plivor::app::fonts
