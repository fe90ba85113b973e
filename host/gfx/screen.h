// The phone's screen: layers as RGB565 canvases, the current drawing colour, and the
// frames that each flush composes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gfx/canvas.h"

namespace host::gfx {

struct Layer {
    int x = 0;
    int y = 0;
    int32_t transparent = -1; // -1: every pixel is drawn
    Canvas canvas;
};

class Screen {
  public:
    Screen(int width, int height);

    int width() const { return screen_.width(); }
    int height() const { return screen_.height(); }
    const Canvas &canvas() const { return screen_; }

    int32_t create_layer(int x, int y, int width, int height, int32_t transparent);
    bool delete_layer(int32_t handle);
    Layer *layer(int32_t handle);

    void set_color(uint16_t color) { color_ = color; }
    uint16_t color() const { return color_; }
    // Clipping back to each layer's whole area.
    void reset_clip();

    // A text drawn since the last flush (UTF-8), reported with the next frame.
    void record_text(std::string text) { texts_.push_back(std::move(text)); }

    struct Frame {
        int number = 0;
        std::string png; // file name, empty when frames are not saved
        std::vector<std::string> texts;
    };
    // Composes the given layers, bottom first, onto the screen and emits a frame; the PNG is
    // written into frames_dir when it is set. Unknown handles are refused.
    std::optional<Frame> flush(const int32_t *handles, int32_t count,
                               const std::optional<std::filesystem::path> &frames_dir,
                               std::string *error);
    // Called after each flush that emitted a frame, with the screen as that frame shows it
    // (the window presents it); null for none.
    void set_on_frame(std::function<void(const Canvas &)> on_frame) {
        on_frame_ = std::move(on_frame);
    }

    // Frames emitted so far, and the texts drawn in the last one: the run's summary.
    int frames() const { return frame_count_; }
    const std::vector<std::string> &last_texts() const { return last_texts_; }

  private:
    Canvas screen_;
    std::map<int32_t, Layer> layers_;
    int32_t next_handle_ = 0;
    uint16_t color_ = 0;
    std::vector<std::string> texts_;
    int frame_count_ = 0;
    std::vector<std::string> last_texts_;
    std::function<void(const Canvas &)> on_frame_;
};

} // namespace host::gfx
