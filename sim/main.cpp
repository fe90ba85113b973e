// launcher-sim: runs the launcher, or its downloader alone, on the desktop host.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "command_line.h"
#include "download_mode.h"
#include "exit_status.h"
#include "gfx/png_file.h"
#include "launcher_watch.h"
#include "loop/live_loop.h"
#include "messages.h"
#include "module_check/module_refusal.h"
#include "module_refusal_part.h"
#include "modules/module_loader.h"
#include "ops/host_ops.h"
#include "ops/profile_fault.h"
#include "ops/runtime.h"
#include "platform/vm_platform.h"
#include "run_inputs.h"
#include "run_limits.h"
#include "run_recording.h"
#include "seam/op_table.h"
#include "window/window.h"
#include "window_title.h"

namespace {

// The phone's actions and the timeout, on the run's clock.
void schedule(host::Runtime &rt, const sim::RunInputs &inputs) {
    for (const auto &[ms, input] : inputs.actions) {
        rt.inputs.schedule(ms, input);
    }
    if (inputs.timeout_ms > 0) {
        rt.scheduler.at(inputs.timeout_ms, [&rt] { rt.app.end("timeout", sim::EXIT_TIMEOUT); });
    }
}

std::optional<int> open_window(host::Runtime &rt, const sim::Options &options,
                               const sim::RunInputs &inputs,
                               std::unique_ptr<host::window::Window> &window) {
    if (!options.window) {
        return std::nullopt;
    }
    std::string error;
    const std::string title = sim::window_title(rt.screen.width(), rt.screen.height(), "starting");
    const host::window::WindowServices services{
        rt.screen, rt.keypad, rt.conditions,          rt.inputs,     rt.scheduler,
        rt.app,    rt.trace,  rt.profile.screen_font, rt.screens_dir};
    window = host::window::Window::open(services, {inputs.scale, inputs.skin}, title, &error);
    if (!window) {
        return sim::fail(sim::EXIT_HOST_FAILURE, error);
    }
    if (!window->size_warning().empty()) {
        sim::warn(window->size_warning());
    }
    return std::nullopt;
}

// The files the run writes, each made or opened now (nothing was written before), and the
// final screen once the run ends.
std::optional<int> open_outputs(host::Runtime &rt, const sim::Options &options,
                                const std::string &command_line, host::LineSink &summary_file,
                                sim::RunRecording &recording) {
    if (!options.res_dir.empty()) {
        rt.res_dir = options.res_dir;
    }
    // A plain run tells its outcome and its summary; the log is asked for.
    if (options.log_file.empty() && !options.verbose) {
        rt.log.drop_fallback();
    }
    std::string error;
    if ((!options.summary_json_file.empty() &&
         !summary_file.open_file(options.summary_json_file, "summary", &error)) ||
        (!options.record_file.empty() &&
         !recording.open(options.record_file, command_line, &error)) ||
        (!options.log_file.empty() && !rt.log.open_file(options.log_file, "log", &error)) ||
        (!options.trace_file.empty() && !rt.trace.open_file(options.trace_file, &error))) {
        return sim::fail(sim::EXIT_HOST_FAILURE, error);
    }
    if (!options.screens_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.screens_dir, ec);
        if (ec) {
            return sim::fail(sim::EXIT_HOST_FAILURE,
                             "--screens: cannot make " + options.screens_dir + ": " + ec.message());
        }
        rt.screens_dir = options.screens_dir;
    }
    rt.app.add_on_end([&rt] {
        std::string png_error;
        if (rt.screens_dir &&
            host::gfx::write_png(*rt.screens_dir / "final.png", rt.screen.canvas(), &png_error)) {
            rt.trace.emit(host::TraceEvent("final_screen").add("png", "final.png"));
        }
    });
    return std::nullopt;
}

// The launcher (or its downloader alone) on the run's one loop, until the run ends. The status
// to end with, after one line, when the loop cannot be set up.
std::optional<int> run(host::Runtime &rt, const sim::Options &options,
                       host::window::Window *window) {
    host::install_host_ops(host::op_table());
    host::install_profile_fault(host::op_table(), rt.profile.faults_fail_call);
    // What a store module does wrong is told as it happens, after the log lines before it.
    host::modules::module_host().set_warning_sink([&rt](const std::string &warning) {
        rt.log.flush();
        sim::warn(warning);
    });
    std::string error;
    std::unique_ptr<host::LiveLoop> loop =
        host::LiveLoop::open(rt.scheduler, rt.profile.time_speed, &error);
    // Ctrl-C and SIGTERM close the application as the phone would, so every output is whole.
    // What the launcher logged reaches the kernel before the loop waits: a run killed while it
    // waits has lost no line.
    if (!loop ||
        !loop->catch_signals(
            [&rt](int signum) {
                rt.scheduler.post([&rt, signum] {
                    rt.app.platform_quit(signum == SIGINT ? "SIGINT" : "SIGTERM",
                                         sim::kSignalStatusBase + signum);
                });
            },
            &error) ||
        !loop->before_each_wait(
            [&rt] {
                rt.log.flush();
                rt.trace.flush();
            },
            &error)) {
        return sim::fail(sim::EXIT_HOST_FAILURE, error);
    }
    rt.tcp.use_live_loop(loop->loop());
    if (window != nullptr && !window->attach(*loop, &error)) {
        return sim::fail(sim::EXIT_HOST_FAILURE, error);
    }
    sim::LauncherWatch watch(rt, window);
    if (!options.download_url.empty()) {
        sim::launch_download(rt, options.download_url);
    } else {
        rt.app.launch([] { vm_app_start(host::lookup_op); });
    }
    if (!loop->run()) {
        rt.app.end("idle", sim::EXIT_TIMEOUT);
    }
    return std::nullopt;
}

// The summary: the trace's last event, the --summary-json file, and for a person the lines
// on standard error (the downloader alone has one line of its own).
void report(host::Runtime &rt, const sim::Options &options, host::LineSink &summary_file) {
    const bool download = !options.download_url.empty();
    if (download) {
        rt.summary.add_part(sim::download_summary_part());
    } else {
        rt.summary.count_refusals(module_refusal_count());
        if (std::optional<host::SummaryPart> refused = sim::module_refusal_summary_part()) {
            rt.summary.add_part(std::move(*refused));
        }
    }
    const host::RunFacts facts = rt.summary.facts(rt);
    rt.trace.emit_json_text(host::summary_json(facts, "summary"));
    summary_file.write(host::summary_json(facts) + "\n");
    rt.log.flush();
    rt.trace.flush();
    summary_file.flush();
    if (!options.quiet) {
        std::fputs(download ? (sim::download_report_line(rt) + "\n").c_str()
                            : host::summary_text(facts).c_str(),
                   stderr);
    }
}

} // namespace

int main(int argc, char **argv) {
    sim::Options options;
    if (std::optional<int> status = sim::parse_command_line(argc, argv, options)) {
        return *status;
    }
    // Everything is checked before anything is written.
    sim::end_when_memory_runs_out();
    if (std::optional<int> status = sim::check_descriptors()) {
        return *status;
    }
    sim::RunInputs inputs;
    if (std::optional<int> status = sim::read_inputs(options, inputs)) {
        return *status;
    }
    host::Runtime rt(std::move(inputs.profile));
    std::unique_ptr<host::window::Window> window;
    host::LineSink summary_file(nullptr);
    sim::RunRecording recording;
    schedule(rt, inputs);
    if (std::optional<int> status = open_window(rt, options, inputs, window)) {
        return *status;
    }
    if (std::optional<int> status = open_outputs(rt, options, sim::shown_command_line(argc, argv),
                                                 summary_file, recording)) {
        return *status;
    }
    if (!options.record_file.empty()) {
        recording.follow(rt.inputs);
    }
    if (std::optional<int> status = run(rt, options, window.get())) {
        return *status;
    }
    report(rt, options, summary_file);
    return rt.app.exit_status();
}
