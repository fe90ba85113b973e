// Draws the launcher's two images and writes them as GIF files into a folder:
//   "logo"    86 x 60, the splash emblem (a shopping bag with a download arrow and
//             sparkles) on a transparent background. Its height keeps it clear of the
//             first text line on every screen from 128 x 160 up: the splash screen centres
//             the logo and puts that line at 72 % of the height.
//   "pic.gif" 5 x 5, the small branding mark.
// The results are committed under res/. To change them, edit this file, then
//   cmake --build build --target res-images    (rewrites res/logo and res/pic.gif)
// and update the stored screens (README). ./dev test checks that res/ is what this makes.
#include <gif_lib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

enum Ink : uint8_t { Clear, Outline, Body, Rim, Arrow, Sparkle, Shade, Unused };

// Index 0 is transparent; its colour is the splash background, for viewers that show it.
const std::array<GifColorType, 8> kPalette = {{
    {0x39, 0x8A, 0xB5}, // Clear
    {0x7A, 0x31, 0x00}, // Outline and handle
    {0xF2, 0x8C, 0x1E}, // Body
    {0xFF, 0xB5, 0x4D}, // Rim
    {0xFF, 0xFF, 0xFF}, // Arrow
    {0xFF, 0xE9, 0xA0}, // Sparkle
    {0xD9, 0x70, 0x1A}, // Shade
    {0x00, 0x00, 0x00}, // Unused
}};

// Signed distance from (x, y) to a rounded rectangle given by centre, half size and radius.
double rounded_rect(double x, double y, double cx, double cy, double hw, double hh, double r) {
    double qx = std::fabs(x - cx) - hw + r;
    double qy = std::fabs(y - cy) - hh + r;
    double outside = std::hypot(std::fmax(qx, 0.0), std::fmax(qy, 0.0));
    return outside + std::fmin(std::fmax(qx, qy), 0.0) - r;
}

bool in_triangle(double x, double y, double ax, double ay, double bx, double by, double cx,
                 double cy) {
    auto side = [](double px, double py, double qx, double qy, double rx, double ry) {
        return (qx - px) * (ry - py) - (qy - py) * (rx - px);
    };
    double d1 = side(ax, ay, bx, by, x, y);
    double d2 = side(bx, by, cx, cy, x, y);
    double d3 = side(cx, cy, ax, ay, x, y);
    bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// A four-pointed sparkle: an astroid around (cx, cy) reaching r along the axes.
bool in_sparkle(double x, double y, double cx, double cy, double r) {
    return std::sqrt(std::fabs(x - cx)) + std::sqrt(std::fabs(y - cy)) < std::sqrt(r);
}

// The emblem is drawn in design units; the image shows the part of the design in this box,
// scaled to the image's height.
constexpr int kLogoWidth = 86;
constexpr int kLogoHeight = 60;
constexpr double kDesignLeft = 3.5;
constexpr double kDesignTop = 10;
constexpr double kDesignHeight = 90;
constexpr double kDesignPerPixel = kDesignHeight / kLogoHeight;
// Lines at least two pixels wide at this scale.
constexpr double kOutline = 2.0 * kDesignPerPixel;

Ink logo_at(double x, double y) {
    if (in_sparkle(x, y, 17, 32, 13) || in_sparkle(x, y, 121, 58, 9) ||
        in_sparkle(x, y, 113, 17, 6)) {
        return Sparkle;
    }
    const double cx = 68.5;
    double body = rounded_rect(x, y, cx, 66, 36, 32, 10);
    if (body < 0) {
        if (body > -kOutline) {
            return Outline;
        }
        bool shaft = std::fabs(x - cx) < 6.5 && y > 49 && y < 70;
        if (shaft || in_triangle(x, y, cx - 17, 68, cx + 17, 68, cx, 87)) {
            return Arrow;
        }
        if (y < 45) {
            return y > 45 - kOutline ? Outline : Rim;
        }
        return x > 94 ? Shade : Body;
    }
    double ring = std::hypot(x - cx, y - 35);
    if (y < 35 && ring < 21 && ring > 14.5) {
        return Outline;
    }
    return Clear;
}

Ink pic_at(int x, int y) {
    int distance = std::abs(x - 2) + std::abs(y - 2);
    return distance == 0 ? Arrow : distance == 1 ? Body : distance == 2 ? Outline : Clear;
}

int write_file(GifFileType *gif, const GifByteType *data, int length) {
    return static_cast<int>(
        std::fwrite(data, 1, static_cast<size_t>(length), static_cast<std::FILE *>(gif->UserData)));
}

bool write_gif(const std::string &path, int width, int height, int colors,
               const std::vector<uint8_t> &pixels) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    int error = 0;
    GifFileType *gif = EGifOpen(file, write_file, &error);
    ColorMapObject *map = GifMakeMapObject(colors, kPalette.data());
    GraphicsControlBlock control{};
    control.TransparentColor = Clear;
    GifByteType block[4];
    size_t block_length = EGifGCBToExtension(&control, block);
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, Clear, map) == GIF_OK &&
              EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(block_length),
                               block) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int row = 0; ok && row < height; ++row) {
        std::vector<GifPixelType> line(pixels.begin() + row * width,
                                       pixels.begin() + (row + 1) * width);
        ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "make_images: cannot write %s: %s\n", path.c_str(),
                     GifErrorString(error));
    }
    return ok;
}

// Each pixel takes the ink most of its 4 x 4 samples fall on, so edges stay smooth with
// one colour per pixel.
std::vector<uint8_t> render(int width, int height, const std::function<Ink(double, double)> &at) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<int, 8> votes{};
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    ++votes[at(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)];
                }
            }
            uint8_t best = 0;
            for (uint8_t ink = 1; ink < votes.size(); ++ink) {
                if (votes[ink] > votes[best]) {
                    best = ink;
                }
            }
            pixels.push_back(best);
        }
    }
    return pixels;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<uint8_t> pic;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            pic.push_back(pic_at(x, y));
        }
    }
    auto logo = [](double px, double py) {
        return logo_at(kDesignLeft + px * kDesignPerPixel, kDesignTop + py * kDesignPerPixel);
    };
    bool ok = write_gif(dir + "/logo", kLogoWidth, kLogoHeight, 8,
                        render(kLogoWidth, kLogoHeight, logo)) &&
              write_gif(dir + "/pic.gif", 5, 5, 8, pic);
    return ok ? 0 : 1;
}
