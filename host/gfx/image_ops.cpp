// Image operations: the size of a GIF held in memory, and drawing its first frame on a layer.
#include "core/host_ops.h"
#include "core/runtime.h"
#include "gfx/gif_image.h"

namespace host {

namespace {

// Rejects a size of zero or less before the cast: as a size_t, -1 would become an enormous length.
// No error string is passed on, so the callers learn only that decoding failed.
std::optional<gfx::GifImage> decode_image(const uint8_t *data, int32_t size) {
    if (data == nullptr || size <= 0) {
        return std::nullopt;
    }
    return gfx::GifImage::decode(data, static_cast<size_t>(size));
}

} // namespace

void register_image_ops(OpTable &table) {
    HOST_OP(table, vm_graphic_get_img_property_ex,
            [](const uint8_t *data, int32_t size, vm_graphic_imgprop *prop) -> int32_t {
                // The size query decodes the whole first frame, so a GIF with a good header but
                // broken pixel data gives -1 too, and prop is left untouched.
                auto image = decode_image(data, size);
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
                // Checked ahead of decoding, so a bad handle or frame number costs no decoding
                // work.
                if (layer == nullptr || frame != 0) {
                    return -1; // only the first frame is decoded
                }
                auto image = decode_image(data, size);
                if (!image) {
                    return -1;
                }
                image->draw(layer->canvas, x, y);
                return 0;
            });
}

} // namespace host
