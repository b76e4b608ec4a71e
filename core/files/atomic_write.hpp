// The one durable file write of the program: configuration, themes, seed state, legal acceptance,
// store journal and receipts, font and icon caches all go through it. Any thread may call it;
// concurrent writes to one target are each atomic, the last rename wins.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace plivor::files {

// Which step of a write failed, for callers that word their own messages.
enum class WriteStep { create_temp, write, flush, rename, flush_folder };

struct WriteError {
  std::filesystem::path path;  // the target
  WriteStep step;
  std::error_code error;
  std::filesystem::path temp{};  // the temporary file of this write

  // "<what the operating system said>", the text callers put after their own context.
  std::string message() const { return error.message(); }
  // The file the failed step was working on: the temporary file while it was written and
  // flushed, else the target (a temporary file that could not be created never existed).
  const std::filesystem::path& failed_path() const {
    return step == WriteStep::write || step == WriteStep::flush ? temp : path;
  }
};

// The temporary file is ".<name>.tmp-<pid>-<salt>-<n>" beside the target: unique per write, and
// naming its writer, so that sweep_stale_temporaries can tell a leftover from a write in progress.
//
// Writes `bytes` to a unique temporary file beside `target`, flushes it to disk, renames it over
// `target` and flushes the folder. On any failure the temporary file is removed and the old
// target is left as it was. A new file gets mode 0644; an existing target keeps its mode.
std::expected<void, WriteError> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// The same write into a folder the caller holds open (`folder` names it in errors): the file
// `name` directly inside it, whatever becomes of the path that led there. Neither the temporary
// file nor the target is ever followed as a link; a link at the target is replaced.
std::expected<void, WriteError> write_atomic_at(int folder_fd, const std::filesystem::path& folder, const std::string& name,
                                                std::string_view bytes);

// Writes every byte to an open descriptor, again after a signal; the errno of the failure, else 0.
int write_all_bytes(int fd, std::string_view bytes);

}  // namespace plivor::files
