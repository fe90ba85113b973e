#include "gfx/gif_image.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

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
    auto failed = [&](const char *what) {
        why = std::string(what) + ": " + gif_error_text(gif->Error);
        return std::nullopt;
    };

    // The graphics control block that comes last before the first frame gives its
    // transparent colour; a malformed one is ignored.
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            return failed("broken GIF record");
        }
        if (record == TERMINATE_RECORD_TYPE) {
            why = "GIF holds no image";
            return std::nullopt;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) {
            break;
        }
        if (record != EXTENSION_RECORD_TYPE) {
            why = "unknown GIF record";
            return std::nullopt;
        }
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
            return failed("broken GIF extension");
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            GraphicsControlBlock read{};
            if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) {
                control = read;
            }
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                return failed("broken GIF extension");
            }
        }
    }

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        return failed("broken GIF image descriptor");
    }
    const GifImageDesc &desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
        why = "GIF frame has no pixels";
        return std::nullopt;
    }
    if (static_cast<int64_t>(desc.Width) * desc.Height > kMaxFramePixels) {
        why = "GIF frame too large: " + std::to_string(desc.Width) + "x" +
              std::to_string(desc.Height);
        return std::nullopt;
    }
    const ColorMapObject *colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (colors == nullptr || colors->Colors == nullptr) {
        why = "GIF frame has no colour map";
        return std::nullopt;
    }

    GifImage image;
    image.frame_ = {desc.Left, desc.Top, desc.Width, desc.Height};
    image.width_ = std::max(gif->SWidth, desc.Left + desc.Width);
    image.height_ = std::max(gif->SHeight, desc.Top + desc.Height);
    image.raster_.resize(static_cast<size_t>(desc.Width) * desc.Height);
    auto read_row = [&](int row) {
        return DGifGetLine(gif.get(), image.raster_.data() + static_cast<size_t>(row) * desc.Width,
                           desc.Width) == GIF_OK;
    };
    if (desc.Interlace) {
        for (int pass = 0; pass < 4; ++pass) {
            for (int row = kPassStart[pass]; row < desc.Height; row += kPassStep[pass]) {
                if (!read_row(row)) {
                    return failed("broken GIF pixel data");
                }
            }
        }
    } else {
        for (int row = 0; row < desc.Height; ++row) {
            if (!read_row(row)) {
                return failed("broken GIF pixel data");
            }
        }
    }

    image.palette_.fill(-1);
    for (int i = 0; i < colors->ColorCount && i < 256; ++i) {
        const GifColorType &c = colors->Colors[i];
        image.palette_[static_cast<size_t>(i)] = rgb565(c.Red, c.Green, c.Blue);
    }
    if (control.TransparentColor >= 0 && control.TransparentColor < 256) {
        image.palette_[static_cast<size_t>(control.TransparentColor)] = -1;
    }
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
