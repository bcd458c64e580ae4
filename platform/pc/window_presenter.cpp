// The window presenter: the picture in an SDL window at 4:3, keys from the window and from the
// terminal the program was started from.
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "platform/pc/display.h"
#include "platform/pc/lost_display.h"
#include "platform/pc/paced_presenter.h"
#include "platform/pc/presenters.h"
#include "platform/pc/sdl_library.h"
#include "platform/pc/tty.h"

namespace platform {

namespace {

constexpr int FRAME_MS = 16;   // how long a wait for input looks away from the window
constexpr int CLOSE_KEY = 27;  // what closing the window reads as
constexpr int MAX_QUEUED_KEYS = 16;

// SDL, once make_window_presenter has loaded it.
const SdlLibrary* sdl = nullptr;

bool same_name(const char* a, const char* b) {
    return a != nullptr && strcasecmp(a, b) == 0;
}

// Watches the terminal the keys come from (in key mode) from a thread of its own and wakes the
// event loop with an SDL event when a key is there. It reads nothing: the key stays for the loop
// (or, if the loop only looks at it, for the shell). After signalling it waits until rearmed.
class TtyWatcher {
  public:
    ~TtyWatcher() { stop(); }

    bool start(Uint32 event_type) {
        if (thread_.joinable()) {
            return true;
        }
        if (pipe(wake_) != 0) {
            wake_[0] = wake_[1] = -1;
            return false;
        }
        event_type_ = event_type;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        stopping_ = true;
        rearm();
        thread_.join();
        close(wake_[0]);
        close(wake_[1]);
        wake_[0] = wake_[1] = -1;
    }

    // The loop has taken the key it was woken for: watch for the next one.
    void rearm() {
        if (wake_[1] >= 0) {
            char c = 1;
            ssize_t ignored = write(wake_[1], &c, 1);
            (void)ignored;
        }
    }

  private:
    void run() {
        bool parked = false;
        for (;;) {
            pollfd p[2] = {{wake_[0], POLLIN, 0}, {tty::key_fd(), POLLIN, 0}};
            int n = poll(p, parked ? 1 : 2, -1);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if ((p[0].revents & POLLIN) != 0) {
                char buf[16];
                ssize_t ignored = read(wake_[0], buf, sizeof buf);
                (void)ignored;
                if (stopping_) {
                    return;
                }
                parked = false;
                continue;
            }
            if (!parked && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                SDL_Event e{};
                e.type = event_type_;
                sdl->SDL_PushEvent(&e);
                parked = true;
            }
        }
    }

    int wake_[2] = {-1, -1};
    Uint32 event_type_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

bool is_modifier(SDL_Keycode k) {
    switch (k) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK:
            return true;
        default:
            return false;
    }
}

// Characters as themselves, other keys as 256 + their scan code.
int key_code(const SDL_Keysym& k) {
    if (k.sym > 0 && k.sym < 128) {
        return static_cast<int>(k.sym);
    }
    return 256 + static_cast<int>(k.scancode);
}

class WindowPresenter final : public PacedPresenter {
  public:
    WindowPresenter() = default;
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    ~WindowPresenter() override {
        leave_graphics();
        sdl->SDL_Quit();
    }

    // Starts SDL's video and opens the window; false when there is no real display to show it.
    bool open() {
        sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C ends the program as usual
        sdl->SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // With only an X display named, only X is tried: a display server that is not there then
        // fails quietly, where the other drivers would complain on standard error on their way
        // (a user's SDL_VIDEODRIVER still takes precedence over this).
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland == nullptr || *wayland == '\0') {
            sdl->SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        }
        if (sdl->SDL_Init(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        const char* driver = sdl->SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        bool real = driver != nullptr && !same_name(driver, "offscreen") &&
                    !same_name(driver, "dummy") && !same_name(driver, "evdev") &&
                    (asked != nullptr || same_name(driver, "x11") || same_name(driver, "wayland"));
        if (!real) {
            return false;
        }
        if (same_name(driver, "x11") && watch_x11_connection()) {
            // Every event of the display comes through, to see the window destroyed under us.
            sdl->SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        }
        tty_event_ = sdl->SDL_RegisterEvents(1);
        return open_window();
    }

    void enter_graphics() override {
        if (window_ == nullptr && !open_window()) {
            return;
        }
        showing_ = true;
        closed_ = false;
        if (tty_event_ != static_cast<Uint32>(-1) && tty::enter_key_mode("", "")) {
            tty_ = watcher_.start(tty_event_);
        }
        redraw();
    }

    void leave_graphics() override {
        showing_ = false;
        watcher_.stop();
        tty_ = false;
        tty::leave_key_mode();
        close_window();
    }

    int wait_key() override {
        if (!showing_ && keys_.empty()) {
            return key_outside_graphics();
        }
        redraw_if_changed();
        for (;;) {
            if (!keys_.empty()) {
                int k = keys_.front();
                keys_.pop_front();
                return k;
            }
            if (tty_ && tty_key_waiting()) {
                int k = tty::read_key();
                if (k != 0) {
                    watcher_.rearm();
                    return k;
                }
                lose_tty();  // the terminal is gone; the window may still give a key
            }
            if (window_ == nullptr && !tty_) {
                return 0;
            }
            wait_events(-1);
        }
    }

    bool key_pending() override {
        if (!keys_.empty()) {
            return true;
        }
        if (!showing_ && window_ == nullptr) {
            return isatty(tty::key_fd()) == 0 || tty_key_waiting();
        }
        redraw_if_changed();
        return something_pending();
    }

    Waited wait_for_input(int fd, int timeout_ms) override {
        const Deadline deadline(timeout_ms);
        if (fd == KEYBOARD) {
            for (;;) {
                if (!keys_.empty()) {
                    return Waited::input;
                }
                if (!showing_ && window_ == nullptr && !tty_) {
                    return wait_plainly(fd, deadline);
                }
                redraw_if_changed();
                if (something_pending()) {
                    return Waited::input;
                }
                if (deadline.passed()) {
                    return Waited::time_up;
                }
                // A key in the window or in the terminal (the watcher's event) wakes it.
                wait_events(deadline.left());
            }
        }
        if (!showing_) {
            return closed_ ? Waited::closed : wait_plainly(fd, deadline);
        }
        // The display's events have no descriptor to wait on beside the input: each look at the
        // input waits for a frame's time at most, then the events are taken.
        pollfd p{fd, POLLIN, 0};
        for (;;) {
            redraw_if_changed();
            const int n = poll(&p, 1, deadline.slice(FRAME_MS));
            wait_events(0);
            if (!showing_) {
                return closed_ ? Waited::closed : Waited::input;
            }
            if ((n > 0 && readable(p.revents)) || (n < 0 && errno != EINTR)) {
                return Waited::input;
            }
            if (deadline.passed()) {
                return Waited::time_up;
            }
        }
    }

  private:
    bool something_pending() {
        wait_events(0);
        return !keys_.empty() || (tty_ && tty_key_waiting()) || (window_ == nullptr && !tty_);
    }

    static bool tty_key_waiting() {
        pollfd p{tty::key_fd(), POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

    void lose_tty() {
        watcher_.stop();
        tty_ = false;
    }

    bool showing() const override { return showing_; }

    void wait_until(Pacer::Clock::time_point until) override {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Pacer::Clock::now());
        wait_events(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    }

    // Handles the events that come within `ms` milliseconds (-1: waits for one; 0: only those
    // already there), then whatever else is queued.
    void wait_events(int ms) {
        SDL_Event e;
        int got = ms < 0    ? sdl->SDL_WaitEvent(&e)
                  : ms == 0 ? sdl->SDL_PollEvent(&e)
                            : sdl->SDL_WaitEventTimeout(&e, ms);
        while (got != 0) {
            handle(e);
            got = sdl->SDL_PollEvent(&e);
        }
        if (repaint_ && window_ != nullptr) {
            present();
        }
    }

    void handle(const SDL_Event& e) {
        if (e.type == SDL_QUIT) {
            closed_by_user();
        } else if (e.type == SDL_WINDOWEVENT) {
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    closed_by_user();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    repaint_ = true;
                    break;
                default:
                    break;
            }
        } else if (e.type == SDL_SYSWMEVENT) {
            const SDL_SysWMmsg* m = e.syswm.msg;
            if (m != nullptr && m->subsystem == SDL_SYSWM_X11 &&
                m->msg.x11.event.type == DestroyNotify && x11_window_ != 0 &&
                m->msg.x11.event.xdestroywindow.window == x11_window_) {
                end_for_lost_display("its window was destroyed");
            }
        } else if (e.type == SDL_KEYDOWN) {
            if (!is_modifier(e.key.keysym.sym) && keys_.size() < MAX_QUEUED_KEYS) {
                keys_.push_back(key_code(e.key.keysym));
            }
        } else if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) {
            if (e.type == SDL_RENDER_DEVICE_RESET) {
                // Everything of the renderer is gone: start the window afresh.
                close_window();
                if (showing_ && !open_window()) {
                    showing_ = false;
                }
            }
            repaint_ = true;
            if (showing_) {
                redraw();
            } else {
                mark_changed();
            }
        }
        // The terminal watcher's event needs nothing here: the loops look at the terminal.
    }

    // Closing the window counts as a key press; the program goes on unseen and unpaced.
    void closed_by_user() {
        if (window_ == nullptr) {
            return;
        }
        close_window();
        showing_ = false;
        closed_ = true;
        if (keys_.size() < MAX_QUEUED_KEYS) {
            keys_.push_back(CLOSE_KEY);
        }
    }

    bool open_window() {
        SDL_Rect usable{0, 0, 1024, 768};
        sdl->SDL_GetDisplayUsableBounds(0, &usable);
        // Leave room for the window's frame and title.
        Size size = initial_window_size(usable.w - 16, usable.h - 48);
        const std::string title = shown_title();
        window_ = sdl->SDL_CreateWindow(
            title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
        if (window_ == nullptr) {
            return false;
        }
        sdl->SDL_SetWindowMinimumSize(window_, SHOWN_WIDTH / 2, SHOWN_HEIGHT / 2);
        renderer_ = sdl->SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ == nullptr) {
            renderer_ = sdl->SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
        if (renderer_ != nullptr) {
            frame_texture_ =
                sdl->SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, FRAME_WIDTH, FRAME_HEIGHT);
        }
        if (frame_texture_ == nullptr) {
            close_window();
            return false;
        }
        sdl->SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeNearest);
        SDL_RendererInfo info{};
        max_texture_ = 4096;
        if (sdl->SDL_GetRendererInfo(renderer_, &info) == 0 && info.max_texture_width > 0 &&
            info.max_texture_height > 0) {
            max_texture_ = std::min(info.max_texture_width, info.max_texture_height);
        }
        targets_ = sdl->SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
        sdl->SDL_StopTextInput();
        SDL_SysWMinfo system{};
        SDL_VERSION(&system.version);
        if (sdl->SDL_GetWindowWMInfo(window_, &system) == SDL_TRUE &&
            system.subsystem == SDL_SYSWM_X11) {
            x11_window_ = system.info.x11.window;
            note_x11_window(x11_window_);
        }
        // Shown only now: making the renderer may have made the window afresh, and the first
        // one would have flashed on the screen.
        sdl->SDL_ShowWindow(window_);
        repaint_ = true;
        return true;
    }

    void close_window() {
        if (scaled_texture_ != nullptr) {
            sdl->SDL_DestroyTexture(scaled_texture_);
            scaled_texture_ = nullptr;
        }
        if (frame_texture_ != nullptr) {
            sdl->SDL_DestroyTexture(frame_texture_);
            frame_texture_ = nullptr;
        }
        if (renderer_ != nullptr) {
            sdl->SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        }
        if (window_ != nullptr) {
            x11_window_ = 0;  // its end, when the display reports it, is ours
            note_x11_window(0);
            sdl->SDL_DestroyWindow(window_);
            window_ = nullptr;
            // Let the display server see the window go now, not at the next event wait.
            sdl->SDL_PumpEvents();
        }
        scale_ = Scale{0, 0};
    }

    // Converts the frame through the palette into the frame texture, then shows it.
    void draw() override {
        if (window_ == nullptr) {
            return;
        }
        const VgaState& state = vga();
        shown_colours(state, colours_);
        for (int i = 0; i < FRAME_SIZE; ++i) {
            const Rgb& c = colours_[state.frame[i]];
            pixels_[i] =
                0xFF000000u | static_cast<Uint32>(c.r) << 16 | static_cast<Uint32>(c.g) << 8 | c.b;
        }
        sdl->SDL_UpdateTexture(frame_texture_, nullptr, pixels_, FRAME_WIDTH * 4);
        present();
    }

    // Scales the frame texture to the window: whole multiples with nearest-neighbour sampling
    // into a texture of its own, so that all rows come out the same height, then smoothly down
    // to the 4:3 picture, letterboxed in black.
    void present() {
        repaint_ = false;
        int w = 0;
        int h = 0;
        sdl->SDL_GetRendererOutputSize(renderer_, &w, &h);
        Rect dest = fit_4_3(w, h);
        SDL_Texture* source = frame_texture_;
        if (targets_) {
            Scale k = prescale_factors(dest.w, dest.h, max_texture_);
            if (!(k == scale_) || scaled_texture_ == nullptr) {
                if (scaled_texture_ != nullptr) {
                    sdl->SDL_DestroyTexture(scaled_texture_);
                }
                scaled_texture_ = sdl->SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                                         SDL_TEXTUREACCESS_TARGET,
                                                         FRAME_WIDTH * k.x, FRAME_HEIGHT * k.y);
                scale_ = k;
                if (scaled_texture_ != nullptr) {
                    sdl->SDL_SetTextureScaleMode(scaled_texture_, SDL_ScaleModeLinear);
                }
            }
            if (scaled_texture_ != nullptr &&
                sdl->SDL_SetRenderTarget(renderer_, scaled_texture_) == 0) {
                sdl->SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
                sdl->SDL_SetRenderTarget(renderer_, nullptr);
                source = scaled_texture_;
            }
        }
        sdl->SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        sdl->SDL_RenderClear(renderer_);
        SDL_Rect d{dest.x, dest.y, dest.w, dest.h};
        sdl->SDL_RenderCopy(renderer_, source, nullptr, &d);
        sdl->SDL_RenderPresent(renderer_);
    }

    SDL_Window* window_ = nullptr;
    unsigned long x11_window_ = 0;  // the window's X id, when on X
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_texture_ = nullptr;
    SDL_Texture* scaled_texture_ = nullptr;
    Scale scale_{0, 0};
    int max_texture_ = 4096;
    bool targets_ = false;
    bool showing_ = false;
    bool repaint_ = false;
    bool closed_ = false;  // the user closed the window
    bool tty_ = false;
    Uint32 tty_event_ = static_cast<Uint32>(-1);
    std::deque<int> keys_;
    TtyWatcher watcher_;
    Rgb colours_[256];
    Uint32 pixels_[FRAME_SIZE];
};

}  // namespace

std::unique_ptr<Presenter> make_window_presenter() {
    sdl = load_sdl();
    if (sdl == nullptr) {
        return nullptr;
    }
    auto w = std::make_unique<WindowPresenter>();
    if (!w->open()) {
        return nullptr;
    }
    return w;
}

}  // namespace platform
