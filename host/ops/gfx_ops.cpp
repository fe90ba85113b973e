// Screen and layer operations: layers, clip, colour, fills and the flush that emits a frame.
#include <cstdio>

#include "ops/host_ops.h"
#include "ops/runtime.h"

namespace host {

namespace {

// The add() calls chain on a temporary event, so the finished record is moved into the return
// value before that temporary ends with the statement.
TraceEvent frame_record(const gfx::Screen::Frame &frame) {
    return std::move(TraceEvent("frame")
                         .add("number", frame.number)
                         .add("png", frame.png)
                         .add("texts", frame.texts));
}

} // namespace

// The handlers capture nothing and ask for runtime() on each call, so they act on the run current
// at that moment. Drawing depends on call order: a layer has to exist, and the colour has to be
// set, before a fill can use them.
void register_gfx_ops(OpTable &table) {
    HOST_OP(table, vm_graphic_get_screen_width,
            []() -> int32_t { return runtime().screen.width(); });
    HOST_OP(table, vm_graphic_get_screen_height,
            []() -> int32_t { return runtime().screen.height(); });
    HOST_OP(table, vm_graphic_create_layer,
            [](int32_t x, int32_t y, int32_t width, int32_t height, int32_t trans) -> int32_t {
                Runtime &rt = runtime();
                int32_t handle = rt.screen.create_layer(x, y, width, height, trans);
                // Emitted whatever create_layer returned, so the handle in the trace is exactly
                // what the launcher got.
                rt.trace.emit(TraceEvent("layer_create")
                                  .add("handle", handle)
                                  .add("width", width)
                                  .add("height", height));
                return handle;
            });
    HOST_OP(table, vm_graphic_delete_layer, [](int32_t handle) -> int32_t {
        Runtime &rt = runtime();
        bool deleted = rt.screen.delete_layer(handle);
        // An unknown handle is traced too, with found false, before the launcher gets -1.
        rt.trace.emit(TraceEvent("layer_delete").add("handle", handle).add("found", deleted));
        return deleted ? 0 : -1;
    });
    HOST_OP(table, vm_graphic_flush_layer, [](int32_t *handles, int32_t count) -> int32_t {
        Runtime &rt = runtime();
        std::string error;
        // A flush without a frame leaves its reason in error, which goes both to the trace and to
        // stderr; the launcher itself sees only -1.
        auto frame = rt.screen.flush(handles, count, rt.screens_dir, &error);
        if (!frame) {
            rt.trace.emit(TraceEvent("flush_failed").add("error", error));
            std::fprintf(stderr, "launcher-sim: %s\n", error.c_str());
            return -1;
        }
        rt.trace.emit(frame_record(*frame));
        return 0;
    });
    HOST_OP(table, vm_graphic_reset_clip, [] { runtime().screen.reset_clip(); });
    // Only the 565 value is taken from the struct. A null pointer leaves the current colour as it
    // was.
    HOST_OP(table, vm_graphic_setcolor, [](vm_graphic_color *color) {
        if (color != nullptr) {
            runtime().screen.set_color(color->vm_color_565);
        }
    });
    HOST_OP(table, vm_graphic_fill_rect_ex,
            [](int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height) {
                Runtime &rt = runtime();
                // A handle without a layer makes the fill do nothing, and the launcher gets no
                // result to tell it so. The colour is the screen's current one, shared by all
                // layers.
                if (gfx::Layer *layer = rt.screen.layer(handle)) {
                    layer->canvas.fill_rect({x, y, width, height}, rt.screen.color());
                }
            });
}

} // namespace host
