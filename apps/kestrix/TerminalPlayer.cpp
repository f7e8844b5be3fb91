// Terminal player: raw key input, signal-safe exit, redraw in place.
#include "TerminalPlayer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PlayerKeys.h"
#include "TerminalCanvas.h"

namespace kestrix {
namespace {

volatile std::sig_atomic_t g_quit_signal = 0;

extern "C" void OnQuitSignal(int signal_number) { g_quit_signal = signal_number; }

// SIGINT, SIGTERM and SIGHUP end the player cleanly (terminal restored);
// SIGPIPE is ignored so a closed output shows up as a failed write.
class QuitSignals {
 public:
  QuitSignals() {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: poll returns with EINTR
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &saved_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_pipe_);
  }
  ~QuitSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    sigaction(SIGPIPE, &saved_pipe_, nullptr);
  }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> saved_{};
  struct sigaction saved_pipe_ {};
};

// Non-canonical, no echo, while it lives; signals from the keyboard (Ctrl-C)
// still work.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (!::isatty(fd_) || ::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawMode() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Hides the cursor on a terminal output while it lives.
class HiddenCursor {
 public:
  explicit HiddenCursor(bool terminal) : terminal_(terminal) {
    if (terminal_) std::fputs("\x1b[?25l", stdout);
  }
  ~HiddenCursor() {
    if (terminal_) std::fputs("\x1b[0m\x1b[?25h", stdout);
    std::fflush(stdout);
  }
  HiddenCursor(const HiddenCursor&) = delete;
  HiddenCursor& operator=(const HiddenCursor&) = delete;

 private:
  bool terminal_;
};


class TerminalPlayer {
 public:
  explicit TerminalPlayer(PlayerState& state)
      : state_(state), output_is_terminal_(::isatty(STDOUT_FILENO) != 0),
        input_is_terminal_(::isatty(STDIN_FILENO) != 0) {}

  int Run() {
    QuitSignals signals;
    RawMode raw(STDIN_FILENO);
    HiddenCursor cursor(output_is_terminal_);
    TerminalKeyDecoder keys;
    bool input_open = true;
    std::uint64_t stop_after_images = 0;  // 0 = no end set yet
    bool status_changed = false;
    g_quit_signal = 0;

    const int tick_fd = state_.loop().TickDescriptor();
    if (!Draw()) return 1;
    while (g_quit_signal == 0) {
      if (stop_after_images != 0 && state_.images_shown() >= stop_after_images) break;
      // Sleeps until a key or the next tick: the loop's descriptor is readable
      // when one is due, and never while the animation is stopped.
      pollfd watched[2] = {{tick_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      const int ready = ::poll(watched, input_open ? 2 : 1, -1);
      if (ready < 0 && errno != EINTR) break;
      const pollfd& input = watched[1];
      if (ready > 0 && input_open && (input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        char bytes[256];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count > 0) {
          bool quit = false;
          for (PlayerAction action : keys.Feed({bytes, static_cast<std::size_t>(count)})) {
            if (!ApplyAction(state_.control(), action)) quit = true;
            status_changed = true;  // a stop shows no new image, but the status line changes
          }
          if (quit) break;
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
          input_open = false;
          if (input_is_terminal_) break;  // the terminal went away
          // End of piped input: one more cycle's worth of images, then stop.
          if (!state_.control().TimerStatus()) break;
          stop_after_images = state_.images_shown() + static_cast<std::uint64_t>(state_.control().FrameCount());
        }
      }
      state_.loop().RunDue();
      if ((state_.TakeFresh() || status_changed) && !Draw()) return 1;
      status_changed = false;
      if (!input_open && !state_.control().TimerStatus()) break;
    }
    return 0;
  }

 private:
  // Redraws the picture where the last one stood, with a status line below.
  // On a terminal the whole drawing fits its size: the status line is cut to
  // the width so it never wraps, and is left out on a terminal of fewer than
  // three rows (picture, status, and the line the cursor rests on).
  bool Draw() {
    int max_columns = 0;
    int max_rows = 0;
    bool status_fits = true;
    winsize size{};
    if (output_is_terminal_ && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
      max_columns = size.ws_col;
      max_rows = std::max(1, size.ws_row - 2);
      status_fits = size.ws_row >= 3;
    }
    const TerminalPicture picture = DrawHalfBlocks(state_.latest(), max_columns, max_rows, colors_);
    std::string out;
    if (drawn_rows_ > 0) out += "\x1b[" + std::to_string(drawn_rows_) + "A\r";
    out += picture.text;
    drawn_rows_ = picture.rows;
    if (status_fits) {
      const velmora::Kestrix& control = state_.control();
      std::string status = "frame " + std::to_string(control.CurrentFrameNumber()) + "/" +
                           std::to_string(control.FrameCount()) + (control.TimerStatus() ? "  playing" : "  stopped") +
                           (input_is_terminal_ ? "  (space n f s Home q)" : "");
      // One column stays free: a character in the last one wraps on some terminals.
      if (max_columns > 0 && status.size() >= static_cast<std::size_t>(max_columns)) status.resize(max_columns - 1);
      out += "\x1b[2K" + status + "\n";
      ++drawn_rows_;
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
  }

  PlayerState& state_;
  bool output_is_terminal_;
  bool input_is_terminal_;
  TerminalColors colors_ = ColorsFor(std::getenv("COLORTERM"), std::getenv("TERM"));
  int drawn_rows_ = 0;
};

}  // namespace

int PlayInTerminal(PlayerState& state) {
  TerminalPlayer player(state);
  return player.Run();
}

}  // namespace kestrix
