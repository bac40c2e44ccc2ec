// Running outside programs without a shell and collecting their output.
#include "common/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>

namespace kv {

namespace {

// Only its five characters matter: line_fits counts them towards the length limit, and nothing is
// appended to the command.
constexpr std::string_view kMergeSuffix = " 2>&1";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Characters that would make the shell do more than run one program.
bool is_shell_operator(char c) {
  // Asked only about characters outside quotes. Inside double quotes split_words refuses just '$'
  // and '`', and inside single quotes everything is plain text.
  return c == '|' || c == '&' || c == ';' || c == '<' || c == '>' || c == '(' || c == ')' ||
         c == '`' || c == '$';
}

// Splits `text` into words. With `convert`, "%s" takes the next argument and other conversions
// are dropped; `line` receives the command line as the shell would have seen it, for the length
// limit.
bool split_words(std::string_view text, bool convert, std::span<const std::string_view> args,
                 std::vector<std::string>& words, std::string& line) {
  // A small state machine over the quoting. It returns false for whatever it will not run: shell
  // operators, an unclosed quote, or a text with no words.
  enum { PLAIN, SINGLE, DOUBLE } state = PLAIN;
  std::string word;
  bool in_word = false;
  size_t next_arg = 0;
  words.clear();
  line.clear();

  auto end_word = [&] {
    // in_word, not the length of word, decides whether a word exists, so a quoted empty text still
    // counts: a '' b gives three words.
    if (in_word) words.push_back(std::move(word));
    word.clear();
    in_word = false;
  };

  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Conversions are handled before the quoting state is looked at, so %s is replaced inside
    // quotes as well.
    if (convert && c == '%') {
      if (i + 1 < text.size() && text[i + 1] == 's') {
        std::string_view arg = next_arg < args.size() ? args[next_arg] : std::string_view();
        ++next_arg;
        // The argument is added without being scanned, so blanks, quotes and operators in it stay
        // ordinary characters of one word. "cat %s" with "a b" gives the words "cat" and "a b". A
        // missing argument acts as an empty one and still makes a word.
        word.append(arg);
        line.append(arg);
        in_word = true;
      }
      ++i;  // the conversion character, whatever it was, goes with the '%'
      continue;
    }
    if (state == SINGLE) {
      line.push_back(c);
      if (c == '\'')
        state = PLAIN;
      else
        word.push_back(c);
      continue;
    }
    if (state == DOUBLE) {
      line.push_back(c);
      if (c == '"') {
        state = PLAIN;
      } else if (c == '$' || c == '`') {
        return false;
      } else if (c == '\\' && i + 1 < text.size() &&
                 std::strchr("$`\"\\\n", text[i + 1]) != nullptr) {
        line.push_back(text[++i]);
        // A backslash before a newline joins the lines, so neither character reaches the word.
        if (text[i] != '\n') word.push_back(text[i]);
      } else {
        word.push_back(c);
      }
      continue;
    }
    // Outside quotes.
    if (is_blank(c)) {
      end_word();
      line.push_back(c);
      continue;
    }
    // Recognised only as a word of its own. In "a2>&1" the scan is already inside a word, reaches
    // '>' and refuses the command.
    if (!in_word && text.substr(i).starts_with("2>&1") &&
        (i + 4 == text.size() || is_blank(text[i + 4]))) {
      // Both streams are collected anyway.
      line.append("2>&1");
      // Skips three characters; the loop's own step passes the fourth.
      i += 3;
      continue;
    }
    line.push_back(c);
    if (c == '\'') {
      state = SINGLE;
      in_word = true;
    } else if (c == '"') {
      state = DOUBLE;
      in_word = true;
    } else if (c == '\\') {
      in_word = true;
      if (i + 1 < text.size()) {
        line.push_back(text[++i]);
        if (text[i] != '\n') word.push_back(text[i]);
      } else {
        // A backslash at the very end has nothing to escape and stands for itself.
        word.push_back(c);
      }
    } else if (is_shell_operator(c)) {
      return false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (state != PLAIN) return false;
  end_word();
  return !words.empty();
}

bool line_fits(const std::string& line) { return line.size() + kMergeSuffix.size() <= RUN_MAX_COMMAND; }

// Closes a descriptor when it goes out of scope.
struct fd_guard {
  int fd = -1;
  ~fd_guard() { reset(); }
  void reset(int nfd = -1) {
    if (fd >= 0) ::close(fd);
    fd = nfd;
  }
};

// Cuts the output into pieces the way a reader with a 1024-byte line buffer sees it.
struct piece_collector {
  string_array* out = nullptr;
  std::string piece;
  bool ok = true;

  void add(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      piece.push_back(data[i]);
      // The newline stays in its piece. A line longer than RUN_MAX_PIECE is spread over several
      // items, of which only the last ends in a newline.
      if (data[i] == '\n' || piece.size() == RUN_MAX_PIECE) flush();
    }
  }
  void flush() {
    if (piece.empty()) return;
    // The failure is only noted, so run_words goes on reading and the program is not stopped by a
    // full or closed pipe.
    if (!darray_add(out, piece)) ok = false;
    piece.clear();
  }
};

int wait_child(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A program ended by a signal reports 128 plus its number, so signal 9 gives 137. -1 is left for
  // a status that could not be obtained.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// Runs the words as a program with standard output and standard error on one pipe.
int run_words(const std::vector<std::string>& words, string_array* out, int& status) {
  status = -1;
  std::vector<char*> argv;
  try {
    argv.reserve(words.size() + 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // argv points into the strings of words, which must stay unchanged until the exec.
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  int out_pipe[2], exec_pipe[2];
  // Close-on-exec keeps the pipe ends out of the new program. The copies dup2 makes on descriptors
  // 1 and 2 do not carry the flag, so they survive the exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  fd_guard out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) return -1;
  fd_guard exec_r{exec_pipe[0]}, exec_w{exec_pipe[1]};

  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on. The pipes move above the standard
    // descriptors first, in case the caller runs with some of those closed.
    int status_fd = ::fcntl(exec_w.fd, F_DUPFD_CLOEXEC, 3);
    int output_fd = ::fcntl(out_w.fd, F_DUPFD_CLOEXEC, 3);
    if (status_fd < 0) ::_exit(127);
    if (output_fd < 0 || ::dup2(output_fd, STDOUT_FILENO) < 0 || ::dup2(output_fd, STDERR_FILENO) < 0) {
      // errno is saved at once, since the write that reports it could change it.
      int err = errno;
      ssize_t ignored = ::write(status_fd, &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    // The program starts with a clean signal state, whatever the caller had blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // The caller's sockets and files are not the program's business.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execvp(argv[0], argv.data());
    int err = errno;
    ssize_t ignored = ::write(status_fd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  // The parent must drop its own write ends, or the reads below would never see the end of either
  // pipe.
  out_w.reset();
  exec_w.reset();

  // The exec pipe closes at a successful exec and carries errno when it failed.
  int err = 0;
  ssize_t n;
  while ((n = ::read(exec_r.fd, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    // The child is exiting after its failed exec; waiting for it keeps it from staying behind as a
    // zombie.
    wait_child(pid);
    return -1;
  }

  piece_collector collect;
  collect.out = out;
  char buf[4096];
  for (;;) {
    n = ::read(out_r.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    collect.add(buf, static_cast<size_t>(n));
  }
  // Hands over a last line that had no newline.
  collect.flush();
  // The wait comes after the pipe is drained. The other way round, a program that filled the pipe
  // would block while this process waited for it.
  status = wait_child(pid);
  // The program's own exit code is not a failure here: one that exits with 3 gives 0 with status
  // 3.
  return collect.ok ? 0 : -1;
}

int run_split(bool convert, std::string_view text, std::span<const std::string_view> args,
              string_array_ptr& out, int& status) {
  status = -1;
  out.reset();
  // The caller gets a fresh array in out even when the command is then refused; it stays null only
  // when memory is short.
  if (!darray_new(out)) return -1;
  std::vector<std::string> words;
  std::string line;
  try {
    // Splitting and the length check come before any fork, so a refused command has no effect.
    if (!split_words(text, convert, args, words, line) || !line_fits(line)) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  int r = run_words(words, out.get(), status);
  if (r != 0) {
    // A command that did not start leaves nothing behind; one that ran keeps what it printed.
    if (status == -1) out->items.clear();
  }
  return r;
}

}  // namespace

bool split_command(std::string_view format, std::span<const std::string_view> args,
                   std::vector<std::string>& words) {
  std::string line;
  return split_words(format, true, args, words, line) && line_fits(line);
}

int run_command(std::string_view format, std::span<const std::string_view> args, string_array_ptr& out) {
  int status;
  return run_split(true, format, args, out, status);
}

int run_command(std::string_view format, std::initializer_list<std::string_view> args,
                string_array_ptr& out) {
  return run_command(format, std::span<const std::string_view>(args.begin(), args.size()), out);
}

int run_command_status(std::string_view format, std::span<const std::string_view> args,
                       string_array_ptr& out, int& status) {
  int r = run_split(true, format, args, out, status);
  // The program may have run although its output could not be stored. Its exit code is dropped
  // then, so status means something only when the result is 0.
  if (r != 0) status = -1;
  return r;
}

int run_command_status(std::string_view format, std::initializer_list<std::string_view> args,
                       string_array_ptr& out, int& status) {
  return run_command_status(format, std::span<const std::string_view>(args.begin(), args.size()), out,
                            status);
}

int popen_lines(std::string_view command, string_array_ptr& out) {
  int status;
  // Without conversion a '%' is an ordinary character, so the command may hold it freely.
  return run_split(false, command, {}, out, status);
}

int list_directory(const std::string& path, bool all, string_array_ptr& out) {
  out.reset();
  if (!darray_new(out)) return -1;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return -1;
  int r = 0;
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    // With all set, "." and ".." are listed too.
    if (e->d_name[0] == '.' && !all) continue;
    if (!darray_add(out.get(), e->d_name)) {
      r = -1;
      break;
    }
  }
  if (errno != 0) r = -1;
  ::closedir(dir);
  if (r != 0) {
    out->items.clear();
    return -1;
  }
  darray_sort(out.get());
  return 0;
}

int copy_file(const std::string& source, const std::string& destination) {
  fd_guard in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return -1;
  struct stat st;
  // Checks the opened file rather than the name, so the answer holds for what is read below.
  // Directories, devices and pipes are refused.
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;

  mode_t mode;
  struct stat dst;
  if (::stat(destination.c_str(), &dst) == 0) {
    // An existing destination keeps its full mode. A new one gets the source's permission bits
    // less the umask: 0775 with mask 022 gives 0755.
    mode = dst.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = st.st_mode & 0777 & ~mask;
  }

  std::string dir = destination.substr(0, destination.rfind('/') == std::string::npos
                                              ? 0
                                              : destination.rfind('/') + 1);
  // The temporary file goes in the destination's directory because rename cannot cross file
  // systems. "a/b" gives "a/", a bare name "./".
  std::string tmp = (dir.empty() ? std::string("./") : dir) + ".kvcopy.XXXXXX";
  fd_guard outf{::mkstemp(tmp.data())};
  if (outf.fd < 0) return -1;
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // A write may take only part of the buffer, so off moves on until all n bytes are out.
    for (ssize_t off = 0; off < n && ok;) {
      ssize_t w = ::write(outf.fd, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else off += w;
    }
    if (!ok) break;
  }
  // mkstemp creates the file for its owner only, so the wanted mode has to be set before the
  // rename.
  ok = ok && ::fchmod(outf.fd, mode) == 0 && ::fsync(outf.fd) == 0;
  int c = ::close(outf.fd);
  // Keeps the guard from closing the same number again, when it might already belong to another
  // file.
  outf.fd = -1;
  ok = ok && c == 0 && ::rename(tmp.c_str(), destination.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

int search_lines(const std::string& path, std::string_view text, string_array_ptr& out) {
  out.reset();
  if (!darray_new(out)) return -1;
  struct stat st;
  // A directory can be opened for reading but gives no lines, so it is refused here instead of
  // looking like a file without matches.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::string line;
  while (std::getline(in, line)) {
    // getline reaches the end of the file only on a line without a newline, so each match is
    // returned with exactly the ending it has in the file.
    bool had_newline = !in.eof();
    if (line.find(text) == std::string::npos) continue;
    if (had_newline) line.push_back('\n');
    if (!darray_add(out.get(), line)) {
      out->items.clear();
      return -1;
    }
  }
  // The loop also ends on a read error, and a partial result must not pass for a complete search.
  if (in.bad()) {
    out->items.clear();
    return -1;
  }
  return 0;
}

}  // namespace kv
