// A program run on a pseudo-terminal: started with a given argv[0], TERM, size and environment;
// keys are written to the master side and the output is played into a ScreenModel.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "screen_model.h"

namespace kvtest {

struct PtyOptions {
  std::string program;               // path of the executable
  std::vector<std::string> argv;     // argv[0] first (the personality name)
  std::string term = "xterm";
  int rows = 24;
  int cols = 80;
  std::vector<std::string> env;      // extra NAME=value entries
};

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  void send(const std::string& keys);
  // Reads output until the screen satisfies the predicate or the time runs out; true when it did.
  bool wait_for(const std::function<bool(const ScreenModel&)>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until the screen shows the text somewhere.
  bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads what arrives within the time.
  void drain(std::chrono::milliseconds time);
  // New window size: the child gets SIGWINCH.
  void resize(int rows, int cols);
  // Exit status (0..255), 128 + signal, or -1 when it did not end in time (it is killed then).
  int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The modes of the terminal as the program left them.
  termios modes() const;

  const ScreenModel& screen() const { return screen_; }
  const std::string& raw() const { return raw_; }

 private:
  bool pump(std::chrono::milliseconds limit);

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  ScreenModel screen_;
  std::string raw_;
};

}  // namespace kvtest
