#include "app/fonts/font_commands.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "app/context/grant.hpp"
#include "app/fonts/tests/google_fonts_standin.hpp"
#include "core/files/temp_dir.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::fonts {
namespace {

constexpr std::string_view warn_message = "Google font provisioning failed; keeping the CSS fallback";

// The base class brings standin_, whose seam sends the requests to the test server instead of the
// real hosts.
class FontCommands : public testing::StandInTest {
 protected:

  // Built anew for each call over the same folder and runtime, so cutting the network for one call
  // leaves the next one connected.
  FontCommandContext context(bool network = true) {
    FontCommandContext c{data_.path(), &runtime_, standin_->seam()};
    if (!network) {
      // Keeps the entry up to its last colon and swaps the port behind it: an entry ending in
      // ":5000" ends in ":1", where the connection is refused.
      for (auto& entry : c.seam.connect_to) entry = entry.substr(0, entry.rfind(':') + 1) + "1";
    }
    return c;
  }
  CommandAnswer list(const char* args) {
    return runtime_.spawn(font_list_command(nlohmann::json::parse(args), context())).wait();
  }
  CommandAnswer ensure(const char* args, bool network = true) {
    return runtime_.spawn(ensure_google_font_command(nlohmann::json::parse(args), context(network))).wait();
  }

  // Declared before runtime_ and therefore destroyed after it: the folder outlives the threads
  // that may still write there.
  files::TempDir data_{"plivor-font-commands"};
  runtime::Runtime runtime_{{.threads = 2, .blocking_threads = 2}};
};

// A null counts as a missing argument and an unknown key is ignored. Variant names are matched
// with their case, and a limit must be written as an integer: 5.0 is refused although it is whole.
TEST_F(FontCommands, FontListArguments) {
  struct Case {
    const char* args;
    std::string error;  // empty: an answer
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"({"source":null,"query":null,"monospaced":null,"limit":null,"other":1})", ""},
      {R"({"source":"google","limit":5})", ""},
      {R"({"source":"Google"})", "invalid args `source` for command `font_list`: unknown variant `Google`, expected `system` or `google`"},
      {R"({"source":"SYSTEM"})", "invalid args `source` for command `font_list`: unknown variant `SYSTEM`, expected `system` or `google`"},
      {R"({"limit":2.5})", "invalid args `limit` for command `font_list`: invalid type: floating point `2.5`, expected u64"},
      {R"({"limit":5.0})", "invalid args `limit` for command `font_list`: invalid type: floating point `5.0`, expected u64"},
      {R"({"limit":-1})", "invalid args `limit` for command `font_list`: invalid value: integer `-1`, expected u64"},
      {R"({"query":7})", "invalid args `query` for command `font_list`: invalid type: integer `7`, expected a string"},
      {R"({"monospaced":"yes"})", "invalid args `monospaced` for command `font_list`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const Case& c : cases) {
    const auto answer = list(c.args);
    // An ASSERT in this loop ends the whole test, because the lines after it would read an answer
    // or an error that does not exist.
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << c.args << ": " << answer.error();
      EXPECT_TRUE(answer->is_array());
    } else {
      ASSERT_FALSE(answer) << c.args;
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

TEST_F(FontCommands, FontListAnswers) {
  const auto all = list("{}");
  ASSERT_TRUE(all);
  // The default limit is 50. A larger request is cut instead of refused: asking for 1000 gives
  // exactly 100 below.
  EXPECT_LE(all->size(), 50u);
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ((*all)[0].dump(),
            R"({"id":"system:system-ui","family":"system-ui","cssStack":"system-ui, sans-serif","source":"system","category":"sans-serif","monospaced":false,"cached":true})");
  EXPECT_EQ(list(R"({"limit":1000})")->size(), 100u);
  const auto google = list(R"({"source":"google","limit":5})");
  ASSERT_TRUE(google);
  ASSERT_EQ(google->size(), 5u);
  EXPECT_EQ((*google)[0]["id"], "roboto");
  EXPECT_EQ((*google)[0]["cached"], false);
}

// Ids are matched exactly, so a capital letter or a leading space is already unknown.
TEST_F(FontCommands, EnsureRefusesIdsOutsideTheCatalogWithoutLogging) {
  logging::ScopedCapture capture;
  const std::pair<const char*, std::string> cases[] = {
      {R"({"id":"Roboto"})", "Unknown Google font \"Roboto\"; choose a family returned by font_list."},
      {R"({"id":" roboto"})", "Unknown Google font \" roboto\"; choose a family returned by font_list."},
      {R"({"id":"a\"b\\c\td\u0000\u200b\u0301é"})",
       "Unknown Google font \"a\\\"b\\\\c\\td\\0\\u{200b}\\u{301}é\"; choose a family returned by font_list."},
      {R"({})", "invalid args `id` for command `ensure_google_font`: command ensure_google_font missing required key id"},
      {R"({"id":null})", "invalid args `id` for command `ensure_google_font`: invalid type: null, expected a string"},
      {R"({"id":5})", "invalid args `id` for command `ensure_google_font`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& [args, error] : cases) {
    const auto answer = ensure(args);
    ASSERT_FALSE(answer) << args;
    EXPECT_EQ(answer.error(), error);
  }
  // A refusal comes before the log and the network, so neither may show a trace after six calls.
  EXPECT_TRUE(capture.events().empty());
  EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(FontCommands, EnsureDownloadsOnceThenAnswersFromTheCache) {
  standin_->set_mode({{"css_files", 2}});  // faces without a unicode range
  const auto first = ensure(R"({"id":"roboto"})");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["id"], "roboto");
  EXPECT_EQ((*first)["family"], "Roboto");
  ASSERT_EQ((*first)["faces"].size(), 2u);
  const auto& face = (*first)["faces"][0];
  // With no unicode range the key is left out altogether; a null in its place would change the
  // dump.
  EXPECT_EQ(face.dump(), nlohmann::ordered_json({{"family", "Roboto"},
                                                 {"path", (data_.path() / "cache/fonts/google/roboto/font-000.woff2").string()},
                                                 {"style", "normal"},
                                                 {"weight", "400"}})
                             .dump());
  // Empties the record, so that the check below counts the second call alone.
  standin_->clear_requests();
  const auto second = ensure(R"({"id":"roboto"})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->dump(), first->dump());
  EXPECT_TRUE(standin_->requests().empty());
  EXPECT_EQ((*list(R"({"query":"roboto","source":"google","limit":1})"))[0]["cached"], true);
}

// The caller gets a general sentence, while the technical cause goes to the log.
TEST_F(FontCommands, FailedDownloadLogsOneWarning) {
  logging::ScopedCapture capture;
  const auto answer = ensure(R"({"id":"roboto"})", false);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Could not download Roboto. The fallback font remains active; check the network and try again.");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::warn);
  EXPECT_EQ(events[0].target, "plivor::fonts");
  EXPECT_EQ(events[0].message, warn_message);
  EXPECT_EQ(*events[0].field("font_id"), "roboto");
  EXPECT_EQ(*events[0].field("family"), "Roboto");
  // Just the start is compared, since the rest is the connection error of the system.
  EXPECT_TRUE(events[0].field("error")->get<std::string>().starts_with("Google Fonts CSS request failed: ")) << events[0].fields.dump();
}

// Both commands are in flight on two threads; the provision lock has to keep their downloads
// apart. Which family goes first is left open.
TEST_F(FontCommands, FamiliesAskedTogetherDownloadOneAfterTheOther) {
  auto a = runtime_.spawn(ensure_google_font_command(nlohmann::json{{"id", "lora"}}, context()));
  auto b = runtime_.spawn(ensure_google_font_command(nlohmann::json{{"id", "caveat"}}, context()));
  ASSERT_TRUE(a.wait());
  ASSERT_TRUE(b.wait());
  // Every request of one family before any of the other.
  std::vector<std::string> order;
  for (const auto& r : standin_->requests()) {
    const std::string text = r["path"].get<std::string>() + r["query"].get<std::string>();
    // "ora" is found in both "Lora" and "lora", so the stylesheet query and the file paths match
    // whatever the case of the first letter.
    order.push_back(text.find("ora") != std::string::npos ? "lora" : "caveat");
  }
  ASSERT_GE(order.size(), 4u);
  // Compares each entry with the one before and counts the changes: lora, lora, caveat, caveat
  // gives 0 + 1 + 0 = 1, whereas alternating requests would give 3.
  const auto switches = std::inner_product(order.begin() + 1, order.end(), order.begin(), 0, std::plus<>(),
                                           [](const std::string& x, const std::string& y) { return x != y ? 1 : 0; });
  EXPECT_EQ(switches, 1);
}

TEST_F(FontCommands, ACancelledWaiterLeavesTheLockFree) {
  auto held = google_font_provision_lock().try_lock();
  ASSERT_TRUE(held);
  auto waiting = runtime_.spawn(ensure_google_font_command(nlohmann::json{{"id", "lora"}}, context()));
  waiting.abort();  // parked on the lock, or about to be: either way it must not take it
  EXPECT_THROW(waiting.wait(), boost::system::system_error);
  // Had the cancelled command stayed in the queue, this release would hand it the lock and the
  // try_lock below would fail.
  held->unlock();
  EXPECT_TRUE(google_font_provision_lock().try_lock());
  EXPECT_TRUE(standin_->requests().empty());
}

TEST(FontCommandGrant, FontListIsForSettingsEnsureForEveryWindow) {
  using context::CommandGrant;
  using context::WindowMask;
  EXPECT_EQ(CommandGrant::windows_for("font_list"), WindowMask::settings);
  EXPECT_EQ(CommandGrant::windows_for("ensure_google_font"), WindowMask::all);
  EXPECT_FALSE(CommandGrant::check("font_list", "bar", context::CallOrigin::local));
}

}  // namespace
}  // namespace plivor::app::fonts
