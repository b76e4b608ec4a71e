/*
 * Turns an icon source into a text key and keeps the answer stored for it in a hash map. find and
 * store build the key before they take the lock, so the mutex covers just the map operation. The
 * outer optional of find says whether the source is known, the inner one whether it has an icon.
 */
#include "core/shortcuts/icon_memo.hpp"

#include <random>

namespace plivor::shortcuts {

namespace {

// The length in front keeps joined parts apart: "ab", "c" gives 2:ab1:c, while "a", "bc" gives
// 1:a2:bc.
void append_part(std::string& out, std::string_view part) {
  out += std::to_string(part.size());
  out += ':';
  out += part;
}

// The text two sources share exactly when they are equal.
std::string memo_key(const IconSource& source) {
  std::string out;
  if (const auto* theme = std::get_if<ThemeIcon>(&source)) {
    out = "T";
    for (const auto& name : theme->names) append_part(out, name);
  } else if (const auto* path = std::get_if<PathIcon>(&source)) {
    out = path->image ? "I" : "P";
    const std::string_view text = path->path;
    // A leading separator yields an empty part that is dropped below, so this mark alone tells a
    // rooted path from a relative one: "/usr//share/./x" becomes P/3:usr5:share1:x.
    out += !text.empty() && (text.front() == '/' || text.front() == '\\') ? '/' : '.';
    std::size_t start = 0;
    // Running i up to the size itself closes the last part, which has no separator after it.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '/' || text[i] == '\\') {
        const std::string_view part = text.substr(start, i - start);
        if (!part.empty() && part != ".") append_part(out, part);
        start = i + 1;
      }
    }
  } else {
    out = std::get<SpecialIcon>(source).kind == config::SpecialShortcut::computer ? "SC" : "ST";
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string icon_source_debug(const IconSource& source) {
  if (const auto* theme = std::get_if<ThemeIcon>(&source)) {
    std::string out = "Theme([";
    for (std::size_t i = 0; i < theme->names.size(); ++i) out += std::string(i ? ", " : "") + debug_quoted(theme->names[i]);
    return out + "])";
  }
  if (const auto* path = std::get_if<PathIcon>(&source)) return "Path(" + debug_quoted(path->path) + ")";
  return std::get<SpecialIcon>(source).kind == config::SpecialShortcut::computer ? "Special(Computer)" : "Special(Trash)";
}

std::size_t IconMemo::SeededHash::operator()(const std::string& key) const {
  return std::hash<std::string>{}(key) ^ static_cast<std::size_t>(seed);
}

// The seed is drawn once per memo and must stay fixed, or stored keys could no longer be found.
IconMemo::IconMemo() : map_(16, SeededHash{std::random_device{}()}) {}

std::optional<std::optional<std::string>> IconMemo::find(const IconSource& source) const {
  const std::string key = memo_key(source);
  std::lock_guard lock(mutex_);
  const auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void IconMemo::store(const IconSource& source, std::optional<std::string> value) {
  std::string key = memo_key(source);
  std::lock_guard lock(mutex_);
  map_.insert_or_assign(std::move(key), std::move(value));
}

std::size_t IconMemo::size() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

}  // namespace plivor::shortcuts
