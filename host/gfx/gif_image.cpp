#include "gfx/gif_image.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace host::gfx {

namespace {

// giflib pulls its input through this; it never hands out a byte past the end.
struct MemoryReader {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

int read_memory(GifFileType *gif, GifByteType *buffer, int length) {
    auto *reader = static_cast<MemoryReader *>(gif->UserData);
    if (length <= 0) {
        return 0;
    }
    size_t count = std::min(static_cast<size_t>(length), reader->size - reader->pos);
    std::memcpy(buffer, reader->data + reader->pos, count);
    reader->pos += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType *gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::string gif_error_text(int code) {
    const char *text = GifErrorString(code);
    return text != nullptr ? text : "unknown giflib error " + std::to_string(code);
}

// Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

// A step that failed sets why and returns false.
bool failed(std::string &why, const char *what, const GifFileType *gif) {
    why = std::string(what) + ": " + gif_error_text(gif->Error);
    return false;
}

bool refused(std::string &why, std::string text) {
    why = std::move(text);
    return false;
}

// Reads one extension record whole; a graphics control block replaces control, a malformed
// one is ignored.
bool read_extension(GifFileType *gif, GraphicsControlBlock &control, std::string &why) {
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        return failed(why, "broken GIF extension", gif);
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock read{};
        if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) {
            control = read;
        }
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            return failed(why, "broken GIF extension", gif);
        }
    }
    return true;
}

// Walks the records up to the first frame's; the graphics control block that comes last
// before it gives the frame's transparent colour.
bool skip_to_first_frame(GifFileType *gif, GraphicsControlBlock &control, std::string &why) {
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            return failed(why, "broken GIF record", gif);
        }
        if (record == TERMINATE_RECORD_TYPE) {
            return refused(why, "GIF holds no image");
        }
        if (record == IMAGE_DESC_RECORD_TYPE) {
            return true;
        }
        if (record != EXTENSION_RECORD_TYPE) {
            return refused(why, "unknown GIF record");
        }
        if (!read_extension(gif, control, why)) {
            return false;
        }
    }
}

// Reads the first frame's descriptor and checks it before anything is allocated for it: the
// frame lies on the screen, is not too large and has a colour map, its own or the screen's.
const ColorMapObject *read_frame_descriptor(GifFileType *gif, std::string &why) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        failed(why, "broken GIF image descriptor", gif);
        return nullptr;
    }
    const GifImageDesc &desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
        refused(why, "GIF frame has no pixels");
        return nullptr;
    }
    if (static_cast<int64_t>(desc.Width) * desc.Height > GifImage::kMaxFramePixels) {
        refused(why, "GIF frame too large: " + std::to_string(desc.Width) + "x" +
                         std::to_string(desc.Height));
        return nullptr;
    }
    const ColorMapObject *colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (colors == nullptr || colors->Colors == nullptr) {
        refused(why, "GIF frame has no colour map");
        return nullptr;
    }
    return colors;
}

// Reads the frame's colour indexes into raster, rows top to bottom, in their passes when the
// frame is interlaced.
bool read_raster(GifFileType *gif, std::vector<uint8_t> &raster, std::string &why) {
    const GifImageDesc &desc = gif->Image;
    raster.resize(static_cast<size_t>(desc.Width) * desc.Height);
    auto read_row = [&](int row) {
        return DGifGetLine(gif, raster.data() + static_cast<size_t>(row) * desc.Width,
                           desc.Width) == GIF_OK;
    };
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? kPassStart[pass] : 0;
        const int step = desc.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            if (!read_row(row)) {
                return failed(why, "broken GIF pixel data", gif);
            }
        }
    }
    return true;
}

// RGB565 of each index of the map; -1 for the transparent index and indexes it lacks.
std::array<int32_t, 256> palette_of(const ColorMapObject &colors, int transparent) {
    std::array<int32_t, 256> palette;
    palette.fill(-1);
    for (int i = 0; i < colors.ColorCount && i < 256; ++i) {
        const GifColorType &c = colors.Colors[i];
        palette[static_cast<size_t>(i)] = rgb565(c.Red, c.Green, c.Blue);
    }
    if (transparent >= 0 && transparent < 256) {
        palette[static_cast<size_t>(transparent)] = -1;
    }
    return palette;
}

} // namespace

std::optional<GifImage> GifImage::decode(const uint8_t *data, size_t size, std::string *error) {
    std::string ignored;
    std::string &why = error != nullptr ? *error : ignored;
    if (data == nullptr || size == 0) {
        why = "no image data";
        return std::nullopt;
    }
    MemoryReader reader{data, size, 0};
    int open_error = 0;
    GifHandle gif(DGifOpen(&reader, read_memory, &open_error));
    if (!gif) {
        why = "not a GIF image: " + gif_error_text(open_error);
        return std::nullopt;
    }
    GraphicsControlBlock control{};
    if (!skip_to_first_frame(gif.get(), control, why)) {
        return std::nullopt;
    }
    const ColorMapObject *colors = read_frame_descriptor(gif.get(), why);
    if (colors == nullptr) {
        return std::nullopt;
    }
    const GifImageDesc &desc = gif->Image;
    GifImage image;
    image.frame_ = {desc.Left, desc.Top, desc.Width, desc.Height};
    image.width_ = std::max(gif->SWidth, desc.Left + desc.Width);
    image.height_ = std::max(gif->SHeight, desc.Top + desc.Height);
    if (!read_raster(gif.get(), image.raster_, why)) {
        return std::nullopt;
    }
    image.palette_ = palette_of(*colors, control.TransparentColor);
    return image;
}

void GifImage::draw(Canvas &canvas, int64_t x, int64_t y) const {
    // 64-bit arithmetic: the launcher may pass any 32-bit position.
    const int64_t left = x + frame_.x;
    const int64_t top = y + frame_.y;
    const Rect &clip = canvas.clip();
    const int64_t x0 = std::max<int64_t>(left, clip.x);
    const int64_t x1 = std::min<int64_t>(left + frame_.width, clip.x + clip.width);
    const int64_t y0 = std::max<int64_t>(top, clip.y);
    const int64_t y1 = std::min<int64_t>(top + frame_.height, clip.y + clip.height);
    for (int64_t row = y0; row < y1; ++row) {
        const uint8_t *indexes = raster_.data() + (row - top) * frame_.width;
        for (int64_t col = x0; col < x1; ++col) {
            int32_t color = palette_[indexes[col - left]];
            if (color >= 0) {
                canvas.put_pixel(static_cast<int>(col), static_cast<int>(row),
                                 static_cast<uint16_t>(color));
            }
        }
    }
}

} // namespace host::gfx
