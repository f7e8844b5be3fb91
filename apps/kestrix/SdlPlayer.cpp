// SDL2 window player.
#include "SdlPlayer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PlayerKeys.h"
#include "WindowFit.h"

namespace kestrix {
namespace {

// The video drivers that can show a window here: the one named in
// SDL_VIDEODRIVER, else X11 and Wayland where their display is set, else the
// console's KMS/DRM. SDL's own fallbacks (offscreen, dummy) show nothing, so
// they never count as a display.
std::vector<std::string> CandidateDrivers() {
  // An explicitly named driver is the only candidate, with no fallback to others. An empty
  // variable counts as unset, here and in the two tests below.
  if (const char* named = std::getenv("SDL_VIDEODRIVER"); named && *named) return {named};
  std::vector<std::string> drivers;
  if (const char* display = std::getenv("DISPLAY"); display && *display) drivers.emplace_back("x11");
  if (const char* display = std::getenv("WAYLAND_DISPLAY"); display && *display) drivers.emplace_back("wayland");
  if (drivers.empty()) drivers.emplace_back("KMSDRM");
  return drivers;
}

// SDL's video subsystem on the first driver that starts, while it lives.
class SdlVideo {
 public:
  // Tries the candidates in order and stops at the first that starts. Each failure is added to one
  // message, for example "DISPLAY and WAYLAND_DISPLAY are not set; the KMSDRM video driver did not
  // start", which the caller reads when started() is false.
  SdlVideo() {
    const bool display_set = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display_set) failures_ = "DISPLAY and WAYLAND_DISPLAY are not set";
    for (const std::string& driver : CandidateDrivers()) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        started_ = true;
        return;
      }
      if (!failures_.empty()) failures_ += "; ";
      failures_ += "the " + driver + " video driver did not start";
    }
  }
  // The subsystem is released only if it was started, to match SDL's own count of starts; SDL_Quit
  // then runs in either case.
  ~SdlVideo() {
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

  bool started() const noexcept { return started_; }
  const std::string& failures() const noexcept { return failures_; }

 private:
  bool started_ = false;
  std::string failures_;
};

struct WindowDeleter {
  void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* texture) const noexcept { SDL_DestroyTexture(texture); }
};
using Window = std::unique_ptr<SDL_Window, WindowDeleter>;
using Renderer = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using Texture = std::unique_ptr<SDL_Texture, TextureDeleter>;

// SDL cannot watch the loop's descriptor, so the player waits by timeout:
// the loop tells it whenever the next tick moves, and it keeps that time.
class NextTick {
 public:
  // Update runs once before the watch begins, so a timer armed before this object existed is seen
  // too. The callback holds this, which is why the class cannot be copied and the destructor must
  // end the watch.
  explicit NextTick(velmora::EventLoop& loop) : loop_(loop) {
    Update();
    id_ = loop_.OnNextTickChanged([this] { Update(); });
  }
  ~NextTick() { loop_.StopWatching(id_); }
  NextTick(const NextTick&) = delete;
  NextTick& operator=(const NextTick&) = delete;

  // Whole milliseconds until the tick, rounded up so the wait never wakes
  // before it is due; -1 = no timer armed, wait for an event only.
  int WaitMs() const {
    if (!due_) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due_ - std::chrono::steady_clock::now()).count();
    // The lower bound of 0 is more than tidiness: a tick overdue by 1.5 ms rounds up to -1, which
    // would read as "no timer" and let the player sleep until an event.
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
  }

 private:
  // Stores a point in time rather than a duration, so WaitMs shrinks correctly however much later
  // it is called. The reset comes first so that a disarmed timer leaves no old time behind.
  void Update() {
    const auto until = loop_.TimeUntilNextTick();
    due_.reset();
    if (until) due_ = std::chrono::steady_clock::now() + *until;
  }

  velmora::EventLoop& loop_;
  velmora::EventLoop::WatchId id_ = 0;
  std::optional<std::chrono::steady_clock::time_point> due_;
};

// The shorter of two waits in whole milliseconds, where -1 waits for ever.
int ShorterWait(int a_ms, std::optional<PresentPacer::Clock::duration> b) {
  if (!b) return a_ms;
  const auto b_ms = static_cast<int>(
      std::clamp<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(*b).count(), 0, INT_MAX));
  return a_ms < 0 ? b_ms : std::min(a_ms, b_ms);
}

// Owns the window and everything drawn in it, while the control, its loop and the latest image
// belong to the PlayerState, which must outlive it. Events and timers run on the one thread in
// Run, so an image cannot change while Draw reads it.
class WindowPlayer {
 public:
  WindowPlayer(PlayerState& state, PixelSize window_size, Window window, Renderer renderer,
               PresentPacer::Clock::duration refresh_period)
      : state_(state), window_size_(window_size), window_(std::move(window)), renderer_(std::move(renderer)),
        pacer_(refresh_period) {}

  int Run() {
    // Lives only as long as the loop below, so the watch on the event loop ends when Run returns
    // or throws.
    NextTick next_tick(state_.loop());
    // The first present happens before any waiting, so the window has content at once and the
    // pacer has a time to count from.
    Present();
    bool running = true;
    while (running) {
      SDL_Event event;
      const int wait_ms = ShorterWait(next_tick.WaitMs(), pacer_.TimeUntilDue(PresentPacer::Clock::now()));
      // Sleeps until the tick or the next permitted present, whichever is sooner, and without
      // limit when neither is pending. A return of 0 means no event was delivered, and the timers
      // are still looked at below.
      const int got = wait_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, wait_ms);
      if (got) {
        running = Handle(event);
        while (running && SDL_PollEvent(&event)) running = Handle(event);
      }
      if (!running) break;
      // Runs after every wake, whether by event or timeout. A new image is only noted with the
      // pacer; drawing waits until a present is due, and Draw reads the latest image, so images
      // arriving faster than that are skipped on screen but not in the control.
      state_.loop().RunDue();
      if (state_.TakeFresh()) pacer_.ImageArrived();
      if (pacer_.Due(PresentPacer::Clock::now())) Present();
    }
    return 0;
  }

 private:
  // Returns whether the player should keep running; false from here ends Run.
  bool Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        return false;
      case SDL_KEYDOWN:
        return HandleKey(event.key);
      case SDL_MOUSEBUTTONUP: {
        const std::int16_t button = ButtonBits(event.button.button);
        const std::int16_t shift = ShiftBits(static_cast<std::uint16_t>(SDL_GetModState()));
        // Whole display pixels under the pointer.
        const FrameImage& image = state_.latest();
        // The same mapping that Reduce uses to pick pixels, so on a reduced image the reported
        // position is the image pixel drawn under the pointer.
        const auto x = static_cast<float>(ImageCoordinate(event.button.x, window_size_.width, image.width));
        const auto y = static_cast<float>(ImageCoordinate(event.button.y, window_size_.height, image.height));
        try {
          // An error raised by the control is printed and playing goes on; exceptions of other
          // types are not caught here.
          state_.control().HostMouseUp(button, shift, x, y);
        } catch (const velmora::Error& error) {
          std::fprintf(stderr, "kestrix: error %d: %s\n", error.number(), error.text().c_str());
        }
        return true;
      }
      case SDL_WINDOWEVENT:
        // An uncovered window is redrawn at once without asking the pacer, but through Present, so
        // this draw still counts towards the pacing.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) Present();
        return true;
      default:
        return true;
    }
  }

  bool HandleKey(const SDL_KeyboardEvent& key) {
    // Holding the space bar would otherwise flip between running and stopped with each repeat. The
    // other keys do act on repeats, so holding n keeps asking for the next frame.
    if (key.repeat && key.keysym.sym == SDLK_SPACE) return true;
    switch (key.keysym.sym) {
      case SDLK_SPACE: return ApplyAction(state_.control(), PlayerAction::ToggleRunning);
      case SDLK_n: return ApplyAction(state_.control(), PlayerAction::NextFrame);
      case SDLK_f: return ApplyAction(state_.control(), PlayerAction::FinishCycleFast);
      case SDLK_s: return ApplyAction(state_.control(), PlayerAction::StopAtCycleEnd);
      case SDLK_HOME: return ApplyAction(state_.control(), PlayerAction::StopOnFirstFrame);
      case SDLK_q:
      case SDLK_ESCAPE: return false;
      default: return true;
    }
  }

  // The time is taken after Draw returns, so any wait for the display's refresh inside
  // SDL_RenderPresent is already over when the pacer starts counting.
  void Present() {
    Draw();
    pacer_.Presented(PresentPacer::Clock::now());
  }

  // Clears to white first, which is all the window shows while the image is empty or no texture
  // could be made.
  void Draw() {
    const FrameImage& image = state_.latest();
    SDL_SetRenderDrawColor(renderer_.get(), 255, 255, 255, 255);
    SDL_RenderClear(renderer_.get());
    if (!image.empty()) {
      // Shown smaller than it is, the image is cut down here to the window's
      // size, so no texture is ever larger than the window (an image of
      // 65535 x 1 pixels is larger than any texture a renderer makes).
      const bool reduce = window_size_.width < image.width || window_size_.height < image.height;
      // An image that is not reduced keeps its own size in the texture and is stretched by
      // SDL_RenderCopy below. A 100 x 50 image in a 400 x 200 window uses a 100 x 50 texture.
      const PixelSize texture_size = reduce ? window_size_ : PixelSize{image.width, image.height};
      // The texture is kept from draw to draw and made anew only when its size changes. After a
      // failed creation it is null, so the next draw tries again.
      if (!texture_ || texture_width_ != texture_size.width || texture_height_ != texture_size.height) {
        texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING,
                                         texture_size.width, texture_size.height));
        if (texture_) SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
        texture_width_ = texture_size.width;
        texture_height_ = texture_size.height;
      }
      if (texture_) {
        // 0x00BBGGRR is exactly XBGR8888 read as a 32-bit value.
        if (reduce) {
          Reduce(image, texture_size);
          // The last argument is the length of a row in bytes: four per pixel, with no padding
          // between rows.
          SDL_UpdateTexture(texture_.get(), nullptr, reduced_.data(), texture_size.width * 4);
        } else {
          SDL_UpdateTexture(texture_.get(), nullptr, image.pixels.data(), image.width * 4);
        }
        const SDL_Rect target{0, 0, window_size_.width, window_size_.height};
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &target);
      }
    }
    SDL_RenderPresent(renderer_.get());
  }

  // Nearest-neighbour copy of `image` at `size` into reduced_.
  void Reduce(const FrameImage& image, PixelSize size) {
    reduced_.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    column_of_.resize(static_cast<std::size_t>(size.width));
    for (int x = 0; x < size.width; ++x) {
      column_of_[static_cast<std::size_t>(x)] = static_cast<int>(ImageCoordinate(x, size.width, image.width));
    }
    for (int y = 0; y < size.height; ++y) {
      const int from_y = static_cast<int>(ImageCoordinate(y, size.height, image.height));
      velmora::Color* row = reduced_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width);
      for (int x = 0; x < size.width; ++x) row[x] = image.At(column_of_[static_cast<std::size_t>(x)], from_y);
    }
  }

  PlayerState& state_;
  PixelSize window_size_;
  // The order of these members matters: they are destroyed in reverse, so the texture goes before
  // its renderer and the renderer before its window, as SDL needs.
  Window window_;
  Renderer renderer_;
  PresentPacer pacer_;
  Texture texture_;
  std::vector<velmora::Color> reduced_;
  std::vector<int> column_of_;
  int texture_width_ = 0;
  int texture_height_ = 0;
};

}  // namespace

// Other buttons give 0, and Handle still reports their release to the control with that value.
std::int16_t ButtonBits(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
  }
}

// Each mask covers the left and the right key. The bits add up, so Shift with Alt gives 1 + 4 = 5;
// lock keys are ignored.
std::int16_t ShiftBits(std::uint16_t sdl_key_modifiers) {
  std::int16_t bits = 0;
  if (sdl_key_modifiers & KMOD_SHIFT) bits |= 1;
  if (sdl_key_modifiers & KMOD_CTRL) bits |= 2;
  if (sdl_key_modifiers & KMOD_ALT) bits |= 4;
  return bits;
}

// Sets up SDL, window and renderer in turn. Each failure fills why_not and returns nothing, which
// tells the caller that no playing took place, as opposed to an exit code from a finished run.
std::optional<int> PlayInWindow(PlayerState& state, const WindowOptions& options, std::string& why_not) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");  // SIGINT/SIGTERM arrive as SDL_QUIT
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Declared before the window, the renderer and the player, so it is destroyed after them and SDL
  // is still running while they are released.
  SdlVideo video;
  if (!video.started()) {
    why_not = video.failures();
    return std::nullopt;
  }
  // Adding 0.5 before the cast rounds to the nearest whole pixel, so 12.4 gives 12 and 12.5 gives
  // 13. The lower bound of 1 keeps a control without a size from asking for an empty window.
  const PixelSize image{std::max(1, static_cast<int>(state.control().ScaleWidth() + 0.5)),
                        std::max(1, static_cast<int>(state.control().ScaleHeight() + 0.5))};
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  const FittedScale fitted = FitScale(image, {usable.w, usable.h}, options.scale);
  // The message reads *options.scale, so this relies on reduced being set only when a scale was
  // given.
  if (fitted.reduced) {
    std::fprintf(stderr, "kestrix: --scale %g makes a window larger than the usable screen (%d x %d); showing at %.3g\n",
                 *options.scale, usable.w, usable.h, fitted.scale);
  }
  const PixelSize size = WindowSize(image, fitted.scale);
  Window window(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                 size.height, SDL_WINDOW_SHOWN));
  if (!window) {
    // Copied into why_not before the locals are destroyed, as their clean-up calls SDL again and
    // could change its error text.
    why_not = SDL_GetError();
    return std::nullopt;
  }
  // Synchronised with the display's refresh where the renderer can be; the
  // pacing below holds presents to the refresh rate either way.
  Renderer renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_PRESENTVSYNC));
  // Falls back step by step: first without refresh synchronisation, then to software drawing. Only
  // when all three attempts fail is the window given up.
  if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));
  if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer) {
    why_not = SDL_GetError();
    return std::nullopt;
  }
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window.get());
  // A rate of 0 stands for unknown, both when the query fails and when SDL itself reports none. A
  // window whose display cannot be told is treated as being on display 0.
  const int refresh_hz = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 ? mode.refresh_rate : 0;
  WindowPlayer player(state, size, std::move(window), std::move(renderer), RefreshPeriod(refresh_hz));
  return player.Run();
}

}  // namespace kestrix
