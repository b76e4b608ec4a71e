/*
 * Checks the fixed table of commands: how many rows run in each mode, that a lookup takes a name
 * only as it is written, that the grant lists the same names, and that a call to each row is
 * answered once. The last test sends the whole table through a Dispatcher with no bodies bound, so
 * it counts decoding errors and "not built yet" answers alike.
 */
#include "app/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/context/grant.hpp"

namespace plivor::app::commands {
namespace {

TEST(CommandTableTest, SeventyNineRowsByRunMode) {
  std::map<RunMode, int> runs;
  std::map<std::size_t, int> lengths;
  for (const auto& row : command_table()) {
    ++runs[row.run];
    ++lengths[row.name.size()];
  }
  // The run modes must add up to the table: 26 + 6 + 48 = 80. A row added or moved to another mode
  // needs both numbers changed.
  EXPECT_EQ(command_table().size(), 80u);
  EXPECT_EQ(runs[RunMode::sync], 26);
  EXPECT_EQ(runs[RunMode::here], 6);
  EXPECT_EQ(runs[RunMode::async], 48);
  // Rows by the length of their name, which shows a renamed row that the totals miss. These counts
  // add up to 80 as well.
  const std::map<std::size_t, int> expected{{6, 1},   {8, 1},   {9, 4},  {10, 1}, {11, 5}, {12, 13},
                                            {13, 12}, {14, 6},  {15, 5}, {16, 3}, {17, 3}, {18, 9},
                                            {19, 6},  {20, 6},  {22, 2}, {24, 1}, {25, 1}, {26, 1}};
  EXPECT_EQ(lengths, expected);
}

TEST(CommandTableTest, TheTableAndTheGrantNameTheSameCommands) {
  // Sets ignore order and repeats, so a name listed twice would not show here.
  std::set<std::string_view> rows, granted;
  for (const auto& row : command_table()) rows.insert(row.name);
  for (const auto& entry : context::CommandGrant::app_commands()) granted.insert(entry.key);
  EXPECT_EQ(rows, granted);
}

TEST(CommandTableTest, NamesAreRecognisedExactly) {
  // Compares addresses: the lookup must give the row in the table itself, not a copy.
  for (const auto& row : command_table()) EXPECT_EQ(find_command(row.name), &row);
  for (std::string_view miss : {"Ui_log", "ui_log ", " ui_log", "ui_lo", "ui_logs", "GET_UI_STATE", "", "x",
                                "get_ui_statf", "request_reservation_accesss", "plugin:event|emit"})
    EXPECT_EQ(find_command(miss), nullptr) << miss;
}

// Every row answers exactly once from a window the grant allows, whether it decodes, fails or
// is not built yet, and also with arguments that are not an object.
TEST(CommandTableTest, EveryRowIsAnsweredExactlyOnce) {
  boost::asio::io_context io;
  host::CommandDispatcher legacy;
  Dispatcher dispatcher({&legacy, io.get_executor(), {}});
  host::StateRegistry state;
  std::map<std::string, int> answers;
  for (const auto& row : command_table()) {
    for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json::array(), nlohmann::json(7)}) {
      // An async row answers only in `io.run()`, when this `call` is gone, so the callback owns
      // its copy of the name.
      host::Invocation call{std::string(row.name), "settings", args, false, &state,
                            [&answers, name = std::string(row.name)](CommandResult) { ++answers[name]; }};
      EXPECT_TRUE(dispatcher.invoke(call)) << row.name;
    }
  }
  io.run();
  // Three answers, one for each kind of arguments. A row that never answered reads as 0 here and
  // fails too.
  for (const auto& row : command_table()) EXPECT_EQ(answers[std::string(row.name)], 3) << row.name;
}

}  // namespace
}  // namespace plivor::app::commands
