// A private installation root per test.
#include "test_root.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/paths.h"

// Gives a test its own temporary installation root and runs child programs with their output
// captured. TestRoot works through the process-wide KV_ROOT variable: the constructor sets it and
// the destructor puts the former value back, so nested roots must end in reverse order.
// run_program copies the current environment, so a child started while a TestRoot lives gets that
// root unless extra_env overrides it.
extern char** environ;

namespace fs = std::filesystem;

namespace kvtest {

static std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset and gives the fallback.
  return v && *v ? v : fallback;
}

std::string stage_dir() { return env_or("KV_STAGE", KV_DEFAULT_STAGE); }
std::string test_bin(std::string_view program) {
  return env_or("KV_TEST_BIN", KV_DEFAULT_TEST_BIN) + "/" + std::string(program);
}
std::string stage_bin(std::string_view program) {
  return stage_dir() + "/usr/kestrovane/bin/" + std::string(program);
}
std::string source_dir() { return env_or("KV_SOURCE_DIR", KV_DEFAULT_SOURCE_DIR); }

TestRoot::TestRoot(bool populate) {
  std::string tmpl = (fs::temp_directory_path() / "kvroot.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
  // afterwards tmpl holds the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  // A missing stage is no error: the root then has just the two directories made below. Symbolic
  // links are copied as links, not followed.
  if (populate && fs::exists(stage_dir()))
    fs::copy(stage_dir(), root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::create_directories(root_ + "/usr/kestrovane/bin");
  fs::create_directories(root_ + "/usr/kestrovane/etc");
  if (const char* old = std::getenv("KV_ROOT")) {
    had_old_ = true;
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    old_root_ = old;
  }
  setenv("KV_ROOT", root_.c_str(), 1);
  kv::detail::reset_root_for_tests();
}

TestRoot::~TestRoot() {
  if (had_old_)
    setenv("KV_ROOT", old_root_.c_str(), 1);
  else
    unsetenv("KV_ROOT");
  kv::detail::reset_root_for_tests();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TestRoot::at(std::string_view rel) const { return root_ + std::string(rel); }

void TestRoot::write(std::string_view rel, std::string_view content, unsigned mode) const {
  write_file(at(rel), content, mode);
}
std::string TestRoot::read(std::string_view rel) const { return read_file(at(rel)); }
bool TestRoot::exists(std::string_view rel) const {
  struct stat st;
  // lstat doesn't follow links, so a dangling symbolic link counts as existing.
  return lstat(at(rel).c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, std::string_view content, unsigned mode) {
  fs::create_directories(fs::path(path).parent_path());
  {
    // The inner block closes the stream, and so flushes the content, before the mode is changed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  // An explicit chmod gives exactly this mode whatever the umask, also when the file existed
  // before.
  chmod(path.c_str(), mode);
}

RunResult run_program(const std::vector<std::string>& argv, std::string_view input,
                      const std::vector<std::string>& extra_env) {
  RunResult r;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec leaves the program just the copies that dup2 makes on 0, 1 and 2. If it
  // inherited the write end of its own stdin, it would never see end of file there.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const auto& kv : extra_env) {
    auto eq = kv.find('=');
    std::string name = kv.substr(0, eq);
    // The comparison takes in the '=', so replacing "PATH" leaves "PATHS=..." alone. Without '='
    // in the entry, substr(0, npos) yields the whole text as the name.
    std::erase_if(env_store, [&](const std::string& s) { return s.compare(0, name.size() + 1, name + "=") == 0; });
    if (eq != std::string::npos) env_store.push_back(kv);  // "NAME" alone unsets it
  }
  std::vector<char*> envp, args;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store = argv;
  for (auto& s : argv_store) args.push_back(s.data());
  args.push_back(nullptr);

  // The argument and environment arrays are complete before the fork, so the child has nothing to
  // allocate.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // execve makes no PATH search, so argv[0] must be a path. When it can't be started, the caller
    // sees status 127.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent has to drop its copies of the child's ends: with a write end still open here, the
  // reads below would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Writing to a child that has closed its stdin then fails with EPIPE instead of killing the test
  // program. The setting stays in force after the return.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  // Closing at once gives the child an immediate end of file; a negative descriptor makes poll
  // skip the entry.
  if (input.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  }
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0 || fds[2].fd >= 0) {
    int nfds = fds[2].fd >= 0 ? 3 : 2;
    if (poll(fds, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN. The read then returns 0, which closes
      // this side and counts it off.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
    // Once both outputs have ended, input that is still unwritten is dropped rather than waited
    // for.
    if (open_fds == 0 && fds[2].fd >= 0) {
      close(fds[2].fd);
      fds[2].fd = -1;
    }
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  // An exit with 3 gives 3; death by SIGKILL (9) gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

}  // namespace kvtest
