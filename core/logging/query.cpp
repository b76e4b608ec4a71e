/*
 * Answers a log query by walking the day files from the newest name to the oldest and each file
 * from its last line to its first. read_lines feeds raw lines to one Collector, which checks,
 * filters and stores them and whose full() stops both loops. Since entries are gathered newest
 * first, finish() must run once after the last file to put them in time order.
 */
#include "core/logging/query.hpp"

#include <algorithm>
#include <system_error>

#include "core/files/backward_lines.hpp"
#include "core/json/node.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/writer.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace plivor::logging {

namespace fs = std::filesystem;

// Only A to Z are folded, whatever the locale. The log file holds "WARN" while the enum's names
// are lower case, so without folding no written level would be found.
std::optional<LogLevel> parse_log_level(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return json::detail::enum_from_name<LogLevel>(lower);
}

std::string LogQueryError::message() const { return "failed to access log path " + path.string() + ": " + reason; }

namespace {

// A line that has the shape of an entry; its members point into the parsed document.
struct CheckedLine {
  const std::string* timestamp = nullptr;
  const std::string* level = nullptr;
  const std::string* target = nullptr;
  std::optional<json::Node> fields;
};

// The four keys are read strictly: each at most once, of its own type; every other key is
// passed over whatever it holds.
std::optional<CheckedLine> check_line(const json::Document& doc) {
  // Node 0 is the document's root.
  const json::Node root(doc, 0);
  if (root.kind() != json::Node::Kind::object) return std::nullopt;
  CheckedLine out;
  bool seen_fields = false;
  for (const auto& member : root.members()) {
    const std::string** text = member.key == "timestamp" ? &out.timestamp
                               : member.key == "level"   ? &out.level
                               : member.key == "target"  ? &out.target
                                                         : nullptr;
    if (text) {
      // A pointer that is already set means the key came before, so a repeated key makes the line
      // bad, as does a value that is not a string.
      if (*text || member.value.kind() != json::Node::Kind::string) return std::nullopt;
      *text = &member.value.string();
    } else if (member.key == "fields") {
      if (seen_fields || member.value.kind() != json::Node::Kind::object) return std::nullopt;
      seen_fields = true;
      out.fields = member.value;
    }
  }
  // "fields" may be absent, the other three may not.
  if (!out.timestamp || !out.level || !out.target) return std::nullopt;
  return out;
}

// fields.plugin as the free-form value has it: the last of a repeated key.
bool names_plugin(const std::optional<json::Node>& fields, std::string_view plugin) {
  if (!fields) return false;
  const json::Node* last = nullptr;
  // Kept in a local because last points into it until the return.
  const auto members = fields->members();
  for (const auto& member : members) {
    if (member.key == "plugin") last = &member.value;
  }
  // With "plugin" given as "a" and then "b", only a query for "b" matches; a number or null never
  // does.
  return last && last->kind() == json::Node::Kind::string && last->string() == plugin;
}

// Lines come newest first; the entries are kept newest first and turned round at the end.
class Collector {
 public:
  Collector(const LogQuery& query, LogQueryResult& out) : query_(query), out_(out) {}

  // A limit of 0 is full from the start, so no file is opened.
  bool full() const { return query_.limit && out_.entries.size() >= *query_.limit; }

  void line(std::string_view raw) {
    if (!text::is_valid_utf8(raw)) {
      ++out_.skipped;
      return;
    }
    // Blank lines are neither entries nor bad lines.
    if (text::is_blank(raw)) return;
    auto doc = json::parse_document(raw);
    if (!doc) {
      ++out_.skipped;
      return;
    }
    // The result points into doc, which therefore has to live until the entry has been built from
    // copies.
    auto checked = check_line(*doc);
    if (!checked) {
      ++out_.skipped;
      return;
    }
    const auto level = parse_log_level(*checked->level);
    if (!level) {
      ++out_.skipped;
      return;
    }
    // Filters come after every check that counts a bad line, so skipped does not depend on them.
    // Levels compare by enum order: a minimum of warn keeps warn and error.
    if (query_.min_level && *level < *query_.min_level) return;
    // The search runs over the JSON text as written, so a quote inside a message is found only in
    // its escaped form. Case matters, and an empty text matches every line.
    if (query_.contains && raw.find(*query_.contains) == std::string_view::npos) return;
    if (query_.plugin && !names_plugin(checked->fields, *query_.plugin)) return;

    LogEntry entry{*checked->timestamp, *level, *checked->target, {}, nlohmann::json::object()};
    if (checked->fields) entry.fields = checked->fields->to_value();
    // The message moves out of the fields so it is not handed out twice. One that is not a string
    // is kept as its compact JSON, so the number 5 becomes "5"; without one, message stays empty.
    if (auto it = entry.fields.find("message"); it != entry.fields.end()) {
      entry.message = it->is_string() ? it->get<std::string>() : json::to_compact(*it);
      entry.fields.erase(it);
    }
    out_.entries.push_back(std::move(entry));
  }

  void bad_line() { ++out_.skipped; }

  void finish() { std::reverse(out_.entries.begin(), out_.entries.end()); }

 private:
  // Both are borrowed and must outlive the collector.
  const LogQuery& query_;
  LogQueryResult& out_;
};

// One file from its end, until the collector is full or the file's start.
std::expected<void, LogQueryError> read_lines(const fs::path& path, Collector& collector) {
  auto reader = files::BackwardLineReader::open(path, kQueryLineCap, kQueryReadBuffer);
  if (!reader) return std::unexpected(LogQueryError{path, reader.error().message()});
  while (!collector.full()) {
    auto line = reader->previous();
    if (!line) return std::unexpected(LogQueryError{path, line.error().message()});
    // An empty optional means the start of the file was reached, which is not an error.
    if (!*line) break;
    if ((*line)->over_cap) {
      collector.bad_line();
    } else {
      collector.line((*line)->text);
    }
  }
  return {};
}

}  // namespace

std::expected<LogQueryResult, LogQueryError> query_log_lines(const fs::path& data_dir, const LogQuery& query) {
  const fs::path logs = data_dir / "logs";
  LogQueryResult out;
  std::error_code ec;
  fs::directory_iterator it(logs, ec);
  if (ec) {
    // No folder is an empty result; any other failure to open it is an error.
    if (ec == std::errc::no_such_file_or_directory) return out;
    return std::unexpected(LogQueryError{logs, ec.message()});
  }
  std::vector<fs::path> files;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;  // an entry the listing cannot read ends it; what was listed is read
    if (it->path().filename().native().starts_with(kFilePrefix)) files.push_back(it->path());
  }
  // A directory listing has no set order. The names end in year-month-day, so byte order is day
  // order and the reverse walk below starts with the newest file.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  Collector collector(query, out);
  for (auto file = files.rbegin(); file != files.rend() && !collector.full(); ++file) {
    // A read error ends the whole query, and entries already collected from newer files are
    // dropped with it.
    if (auto read = read_lines(*file, collector); !read) return std::unexpected(std::move(read.error()));
  }
  collector.finish();
  return out;
}

}  // namespace plivor::logging
