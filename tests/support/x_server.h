// A private X server (Xvfb) on a display number it chose itself (-displayfd), so tests can run
// side by side; its windows found, typed into and photographed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xwd.h"

namespace test_support {

constexpr int SCREEN_W = 1280;
constexpr int SCREEN_H = 1024;

class XServer {
  public:
    // Starts Xvfb with its log in `dir`; display() is empty when that failed.
    explicit XServer(const TempDir& dir);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    std::vector<std::string> env() const { return {"DISPLAY=" + display_}; }

    // The id of the (first) window whose name is exactly `name`, once it exists within
    // `seconds`; empty otherwise.
    std::string window_id(const std::string& name, double seconds = 10.0) const;
    // Whether a window of that name is on the display now.
    bool has_window(const std::string& name) const;
    // Focuses the window and types `key` (an xdotool key name) into it.
    void send_key(const std::string& id, const std::string& key) const;

  private:
    std::unique_ptr<Background> server_;
    std::string display_;
    std::string xdotool_;
};

// Empty when Xvfb, xwd, xdotool and ImageMagick's convert (which draws a test picture) are all
// there; else what is missing.
std::string missing_window_tools();

// A screenshot of one window (`window` an id) or of the whole screen (`window` "root"). The
// xwd file is kept in `dir` under `name`. Empty when the window is gone.
Screenshot screenshot(const XServer& x, const std::string& window, const TempDir& dir,
                      const std::string& name);

// Keeps the screenshot last taken under `from` as `to`.xwd in `dir`; with SHOWN_SCREENSHOT_DIR
// set, also as `to`.png there, to look at.
void keep_screenshot(const TempDir& dir, const std::string& from, const std::string& to);

}  // namespace test_support
