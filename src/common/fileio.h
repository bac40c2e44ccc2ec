// Writing whole files safely: a reader never sees a half-written file.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// Writes all bytes, retrying short writes and EINTR. false on any other failure.
bool write_all(int fd, const void* data, std::size_t size);
inline bool write_all(int fd, std::string_view data) { return write_all(fd, data.data(), data.size()); }

enum class replace_result { done, cannot_create, cannot_write };

struct replace_options {
  mode_t mode = 0644;        // mode of the new file, as given (the umask is not applied)
  bool keep_mode = false;    // a file that is replaced keeps its mode instead
  bool keep_owner = false;   // a file that is replaced keeps its owner and group (where allowed)
  std::string temp_name;     // base of the temporary file; "" means ".<name>.XXXXXX"
};

// Writes text to a temporary file beside path, syncs it and renames it over path. On failure the
// temporary file is removed and path is left as it was.
replace_result replace_file(const std::string& path, std::string_view text, const replace_options& options = {});

// The mode a new file gets under the process's umask.
mode_t umask_mode(mode_t requested = 0666);

}  // namespace kv
