// Image operations: the size of a GIF held in memory, and drawing its first frame on a layer.
#include <cstring>
#include <vector>

#include "gfx/gif_image.h"
#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

namespace {

// The image of the bytes given, decoded again only when they differ from the last ones: the
// splash draws its logo again for every figure it shows. The bytes are compared, not their
// address, so a buffer filled anew is decoded anew.
const std::optional<gfx::GifImage> &decode_image(const uint8_t *data, int32_t size) {
    static const std::optional<gfx::GifImage> none;
    static std::vector<uint8_t> last_bytes;
    static std::optional<gfx::GifImage> last_image;
    if (data == nullptr || size <= 0) {
        return none;
    }
    const auto length = static_cast<size_t>(size);
    if (last_bytes.size() != length || std::memcmp(last_bytes.data(), data, length) != 0) {
        last_bytes.assign(data, data + length);
        last_image = gfx::GifImage::decode(data, length);
    }
    return last_image;
}

} // namespace

void register_image_ops(OpTable &table) {
    HOST_OP(table, vm_graphic_get_img_property_ex,
            [](const uint8_t *data, int32_t size, vm_graphic_imgprop *prop) -> int32_t {
                const auto &image = decode_image(data, size);
                if (!image || prop == nullptr) {
                    return -1;
                }
                prop->width = image->width();
                prop->height = image->height();
                return 0;
            });
    HOST_OP(table, vm_graphic_draw_image_from_memory,
            [](int32_t handle, int32_t x, int32_t y, const uint8_t *data, int32_t size,
               int32_t frame) -> int32_t {
                gfx::Layer *layer = runtime().screen.layer(handle);
                if (layer == nullptr || frame != 0) {
                    return -1; // only the first frame is decoded
                }
                const auto &image = decode_image(data, size);
                if (!image) {
                    return -1;
                }
                image->draw(layer->canvas, x, y);
                return 0;
            });
}

} // namespace host
