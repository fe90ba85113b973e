// launcher-sim's window used as a phone on the desk: its keys clicked and held, its screen
// touched, its card pulled and its network cut while it downloads, a screenshot taken, and a
// run recorded and replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fault_server.h"
#include "support/run_process.h"
#include "support/trusting_launcher.h"
#include "support/window_session.h"

namespace window_phone_test {

using namespace std::chrono_literals;
using itest::TempDir;
using itest::WindowRect;
using Pairs = std::vector<std::pair<int, int>>;

constexpr int kKeyUp = 1;
constexpr int kKeyDown = 2;
constexpr int kLongPress = 3;
constexpr int kRepeat = 4;

// The key events of the trace as (event, code).
Pairs key_events(const std::vector<nlohmann::json> &keys) {
    Pairs seen;
    for (const auto &key : keys) {
        seen.emplace_back(key["action"], key["code"]);
    }
    return seen;
}

// The module file served slowly: a hundredth of it at a time, with a pause after each.
itest::FaultScript served_slowly(const std::string &file, const itest::FaultRequest &r) {
    const size_t piece = file.size() / 100 + 1;
    size_t at = r.offset < 0 ? 0 : static_cast<size_t>(r.offset);
    itest::FaultScript script = {itest::send_bytes(itest::head_206(file, at))};
    for (; at < file.size(); at += piece) {
        script.push_back(itest::send_bytes(file.substr(at, piece)));
        script.push_back(itest::stall(10));
    }
    return script;
}

class PhoneWindow : public ::testing::Test {
  protected:
    // The launcher's resources with a key of the test's own, and the sample module signed
    // with it; the configuration downloads from url.
    void sign_module(const std::string &url) {
        std::filesystem::create_directories(dir_ / "card");
        ASSERT_TRUE(itest::make_trusting_launcher(itest::BIN + "/smtool", dir_.path(), url));
        auto sign = itest::run_process({itest::BIN + "/smtool", "sign", "--key", dir_ / "key.key",
                                        "--in", itest::BIN + "/sample-store.hsm", "--release", "1",
                                        "--out", dir_ / "signed.vsm"});
        ASSERT_EQ(sign.status, 0) << sign.err;
        itest::write_file(dir_ / "script", "500 exit\n");
    }
    // A phone with a card that downloads the module: the phone's clock 50 times faster, so
    // the downloader's minute before it tries again passes in a second (and the run may take
    // half a minute of the test's).
    std::vector<std::string> downloading_phone() const {
        return {"--drive",   "E=" + dir_ / "card",
                "--res",     dir_ / "res",
                "--set",     "module.script=" + dir_ / "script",
                "--set",     "time.speed=50",
                "--set",     "storage.commit=\"flush\"",
                "--timeout", "1500"};
    }
    // The signed module served slowly to a phone with a card, until its download is under way.
    void start_download() {
        server_ = std::make_unique<itest::FaultServer>(
            [this](int, const itest::FaultRequest &r) { return served_slowly(module_, r); });
        ASSERT_NO_FATAL_FAILURE(sign_module(server_->url("ASInit?Building=target_zun")));
        module_ = itest::read_file(dir_ / "signed.vsm");
        ASSERT_TRUE(session_.start(downloading_phone()));
        ASSERT_TRUE(session_.wait_for_event("file_write", [](const nlohmann::json &write) {
            return write.value("end", 0) > 1000;
        })) << "no download under way";
    }
    // The download ended with the module installed, byte for byte, and its last request asked
    // from the bytes on the card.
    void expect_installed_by_resuming() {
        EXPECT_TRUE(itest::read_file(dir_ / "card/mre/vesksm.vsm") == module_) << "byte for byte";
        const std::vector<int64_t> offsets = server_->offsets();
        ASSERT_GE(offsets.size(), 2u);
        EXPECT_EQ(offsets.front(), 0);
        EXPECT_GT(offsets.back(), 0) << ::testing::PrintToString(offsets);
    }
    bool frame_shows(const std::string &text) {
        return session_.wait_for_event("frame", [&text](const nlohmann::json &frame) {
            return !frame["texts"].empty() && frame["texts"][0] == text;
        });
    }
    std::vector<std::string> conditions() {
        std::vector<std::string> out;
        for (const auto &change : session_.events("condition")) {
            out.push_back(change["name"].get<std::string>() + " " +
                          change["state"].get<std::string>());
        }
        return out;
    }
    // The window as the X server shows it.
    std::optional<itest::Rgb> capture() {
        auto taken = session_.display().run(
            {"import", "-window", session_.window_id(), dir_ / "capture.png"});
        EXPECT_EQ(taken.status, 0) << taken.err;
        return itest::read_rgb(dir_ / "capture.png");
    }

    TempDir dir_;
    itest::WindowSession session_{dir_.path()};
    std::string module_; // as served
    std::unique_ptr<itest::FaultServer> server_;
};

// Each soft key, the navigation keys, call, end and the keypad give the phone's key down and
// up when clicked; a key lights while it is held.
TEST_F(PhoneWindow, AClickOnEachKeyOfThePhoneGivesItsKeyEvents) {
    ASSERT_TRUE(session_.start({"--scale", "1", "--set", "sim.present=false"}));
    const std::vector<int32_t> clicked = {-6, -1, -3, -5, -4, -2, -8, -9, '1', '5', '0', '*', '#'};
    for (int32_t code : clicked) {
        const WindowRect key = session_.key(code);
        ASSERT_TRUE(session_.click(key.centre_x(), key.centre_y())) << code;
    }
    // Held down, the key's face changes from the keys' grey to amber; let go, it is grey again.
    const WindowRect eight = session_.key('8');
    auto face = [&](const itest::Rgb &picture) {
        const uint8_t *pixel = picture.at(eight.x + 3, eight.centre_y());
        return std::vector<int>{pixel[0], pixel[1], pixel[2]};
    };
    ASSERT_TRUE(session_.xdotool({"mousemove", "--window", session_.window_id(),
                                  std::to_string(eight.centre_x()),
                                  std::to_string(eight.centre_y()), "mousedown", "1"}));
    std::vector<int> lit;
    for (int attempt = 0; attempt < 20 && (lit.empty() || lit[0] < 200); ++attempt) {
        auto picture = capture();
        ASSERT_TRUE(picture);
        lit = face(*picture);
    }
    ASSERT_TRUE(session_.xdotool({"mouseup", "1"}));
    std::vector<int> unlit;
    for (int attempt = 0; attempt < 20 && (unlit.empty() || unlit[0] >= 200); ++attempt) {
        auto picture = capture();
        ASSERT_TRUE(picture);
        unlit = face(*picture);
    }
    EXPECT_GT(lit[0], 200) << "amber while down";
    EXPECT_GT(lit[0], lit[2] + 100);
    EXPECT_LT(unlit[0], 120) << "grey once up";
    EXPECT_LT(std::abs(unlit[0] - unlit[2]), 24);
    const WindowRect rsk = session_.key(-7);
    ASSERT_TRUE(session_.click(rsk.centre_x(), rsk.centre_y()));
    EXPECT_EQ(session_.exit_status(), 0);

    Pairs expected;
    for (int32_t code : clicked) {
        expected.insert(expected.end(), {{kKeyDown, code}, {kKeyUp, code}});
    }
    Pairs seen = key_events(session_.events("key"));
    // The held 8 may have been held long enough for its long press and repeats.
    auto eights = std::stable_partition(seen.begin(), seen.end(),
                                        [](const auto &key) { return key.second != '8'; });
    Pairs held(eights, seen.end());
    seen.erase(eights, seen.end());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (std::pair<int, int>{kKeyDown, -7})) << "the run ends at the RSK";
    seen.pop_back();
    EXPECT_EQ(seen, expected);
    ASSERT_GE(held.size(), 2u);
    EXPECT_EQ(held.front(), (std::pair<int, int>{kKeyDown, '8'}));
    EXPECT_EQ(held.back(), (std::pair<int, int>{kKeyUp, '8'}));
}

// The pen: down where the button goes down, a move for each screen pixel the drag reaches,
// held to the screen's edge when it leaves the screen, up where it is let go; at scale 1 and 2.
TEST_F(PhoneWindow, ADragOnTheScreenIsThePenAtTheScreensCoordinates) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(session_.start({"--scale", std::to_string(scale), "--set", "sim.present=false"},
                                   1400, 1400));
        const WindowRect screen = session_.screen();
        ASSERT_EQ(screen.width, 240 * scale);
        auto at = [&](int x, int y) {
            return std::pair<int, int>{screen.x + x * scale + scale / 2, screen.y + y * scale};
        };
        const auto [start_x, start_y] = at(10, 20);
        ASSERT_TRUE(session_.drag(
            start_x, start_y,
            {at(30, 40), at(30, 40), at(200, 300), {screen.x - 15, at(0, 310).second}}));
        const WindowRect rsk = session_.key(-7);
        ASSERT_TRUE(session_.click(rsk.centre_x(), rsk.centre_y()));
        EXPECT_EQ(session_.exit_status(), 0);
        std::vector<std::vector<int>> pens;
        for (const auto &pen : session_.events("pen")) {
            pens.push_back({pen["action"], pen["x"], pen["y"]});
        }
        const std::vector<std::vector<int>> expected = {
            {1, 10, 20}, {3, 30, 40}, {3, 200, 300}, {3, 0, 310}, {2, 0, 310}};
        EXPECT_EQ(pens, expected) << "down, the moves (the same pixel twice is one), up";
    }
}

// A key held down, on the keyboard or on the phone, gives the long press after 800 ms of the
// phone's clock and then repeats every 150 ms; the keyboard's own repeat adds no press.
TEST_F(PhoneWindow, AHeldKeyGivesTheLongPressAndThenRepeats) {
    ASSERT_TRUE(session_.start({"--scale", "1", "--set", "sim.present=false"}));
    ASSERT_TRUE(session_.xdotool({"windowfocus", "--sync", session_.window_id()}));
    ASSERT_TRUE(session_.xdotool({"keydown", "5"}));
    std::this_thread::sleep_for(1300ms);
    ASSERT_TRUE(session_.xdotool({"keyup", "5"}));
    const WindowRect two = session_.key('2');
    ASSERT_TRUE(session_.xdotool({"mousemove", "--window", session_.window_id(),
                                  std::to_string(two.centre_x()), std::to_string(two.centre_y()),
                                  "mousedown", "1"}));
    std::this_thread::sleep_for(1300ms);
    ASSERT_TRUE(session_.xdotool({"mouseup", "1"}));
    ASSERT_TRUE(session_.keys({"F2"}));
    EXPECT_EQ(session_.exit_status(), 0);
    for (int code : {'5', '2'}) {
        SCOPED_TRACE(static_cast<char>(code));
        std::vector<int> actions;
        std::vector<int64_t> ticks;
        for (const auto &key : session_.events("key")) {
            if (key["code"] == code) {
                actions.push_back(key["action"]);
                ticks.push_back(key["tick"]);
            }
        }
        ASSERT_GE(actions.size(), 4u) << ::testing::PrintToString(actions);
        EXPECT_EQ(actions[0], kKeyDown);
        EXPECT_EQ(actions[1], kLongPress);
        EXPECT_EQ(ticks[1] - ticks[0], 800);
        for (size_t i = 2; i + 1 < actions.size(); ++i) {
            EXPECT_EQ(actions[i], kRepeat) << i;
            EXPECT_EQ(ticks[i] - ticks[i - 1], 150) << i;
        }
        EXPECT_EQ(actions.back(), kKeyUp);
        EXPECT_EQ(std::count(actions.begin(), actions.end(), kKeyDown), 1);
    }
}

// The card pulled out in the middle of the download: the launcher asks for it; put back, the
// download goes on from the bytes on the card and the module is installed whole.
TEST_F(PhoneWindow, ACardPulledDuringTheDownloadIsAskedForAndTheDownloadResumesOnceBack) {
    ASSERT_NO_FATAL_FAILURE(start_download());
    const WindowRect card = session_.button("card");
    ASSERT_TRUE(session_.click(card.centre_x(), card.centre_y()));
    EXPECT_TRUE(frame_shows("Insert T-Card")) << ::testing::PrintToString(session_.frame_texts());
    ASSERT_TRUE(session_.keys({"F5"})); // the card's key does the same as its button
    EXPECT_EQ(session_.exit_status(), 0) << session_.output();
    EXPECT_EQ(conditions(), (std::vector<std::string>{"card out", "card in"}));
    expect_installed_by_resuming();
}

// The network cut in the middle of the download: the connection breaks, connects fail and the
// launcher says so; back up, the downloader's next try goes on from the bytes on the card.
TEST_F(PhoneWindow, TheNetworkCutDuringTheDownloadFailsItUntilTheNetworkIsBack) {
    ASSERT_NO_FATAL_FAILURE(start_download());
    ASSERT_TRUE(session_.keys({"F7"}));
    EXPECT_TRUE(frame_shows("network error!")) << ::testing::PrintToString(session_.frame_texts());
    const WindowRect network = session_.button("network");
    ASSERT_TRUE(session_.click(network.centre_x(), network.centre_y()));
    EXPECT_EQ(session_.exit_status(), 0) << session_.output();
    EXPECT_EQ(conditions(), (std::vector<std::string>{"network down", "network up"}));
    expect_installed_by_resuming();
    auto refused = session_.events("tcp_connect_failed");
    ASSERT_FALSE(refused.empty());
    for (const auto &failed : refused) {
        EXPECT_EQ(failed["why"], "the network is down");
    }
    auto broken = session_.events("tcp_peer_end");
    ASSERT_FALSE(broken.empty());
    EXPECT_EQ(broken.front()["why"], "the network is down");
    EXPECT_TRUE(broken.front()["reset"]);
}

// The screenshot key saves the window's picture, the frame in the phone's body, and the bare
// screen beside it, which is the frame itself; the strip's button does the same.
TEST_F(PhoneWindow, AScreenshotIsThePictureOfTheWindowWithTheFrameInIt) {
    ASSERT_TRUE(session_.start({"--scale", "2", "--set", "sim.present=false"}, 1280, 1400));
    ASSERT_TRUE(itest::wait_for_file(dir_ / "screens/frame-0001.png", 5s));
    ASSERT_TRUE(session_.keys({"F12"}));
    ASSERT_TRUE(session_.wait_for_event("screenshot", [](const nlohmann::json &) { return true; }));
    const WindowRect shot = session_.button("screenshot");
    ASSERT_TRUE(session_.click(shot.centre_x(), shot.centre_y()));
    ASSERT_TRUE(session_.wait_for_event("screenshot", [](const nlohmann::json &e) {
        return e["png"].get<std::string>().find("0002") != std::string::npos;
    }));
    auto window_picture = capture();
    ASSERT_TRUE(session_.keys({"F2"}));
    EXPECT_EQ(session_.exit_status(), 0);

    const std::string first = dir_ / "screens/screenshot-0001.png";
    EXPECT_NE(session_.output().find("launcher-sim: screenshot " + first +
                                     " (the bare screen beside it: screenshot-0001-screen.png)\n"),
              std::string::npos)
        << session_.output();
    auto frame = itest::read_rgb(dir_ / "screens/frame-0001.png");
    auto bare = itest::read_rgb(dir_ / "screens/screenshot-0001-screen.png");
    auto picture = itest::read_rgb(first);
    ASSERT_TRUE(frame && bare && picture && window_picture);
    EXPECT_TRUE(bare->width == frame->width && bare->bytes == frame->bytes) << "the frame itself";
    EXPECT_EQ(itest::differing_pixels(*picture, session_.screen(), *frame, 2), 0);
    EXPECT_TRUE(picture->width == window_picture->width && picture->bytes == window_picture->bytes)
        << "the window as it shows";
    EXPECT_TRUE(std::filesystem::exists(dir_ / "screens/screenshot-0002-screen.png"));
}

// Keys, the pen and the conditions given in the window are written by --record as it goes;
// the same run given that script, without a window, draws the same frames.
TEST_F(PhoneWindow, ARecordedRunReplaysToTheSameFrames) {
    ASSERT_TRUE(session_.start({"--scale", "1", "--record", dir_ / "run.at"}));
    ASSERT_TRUE(frame_shows("insufficient memory"));
    ASSERT_TRUE(session_.keys({"F6"})); // the SIM out: the launcher says so at the paint after
    ASSERT_TRUE(frame_shows("insert sim"));
    const WindowRect screen = session_.screen();
    ASSERT_TRUE(session_.drag(screen.x + 5, screen.y + 5, {{screen.x + 40, screen.y + 60}}));
    ASSERT_TRUE(session_.keys({"1", "F6", "F8"}));
    ASSERT_TRUE(session_.wait_for_event(
        "condition", [](const nlohmann::json &e) { return e["name"] == "space"; }));
    const WindowRect rsk = session_.key(-7);
    ASSERT_TRUE(session_.click(rsk.centre_x(), rsk.centre_y()));
    ASSERT_EQ(session_.exit_status(), 0);
    const auto recorded_keys = session_.events("key");
    const auto recorded_pen = session_.events("pen");
    const std::string script = itest::read_file(dir_ / "run.at");
    EXPECT_TRUE(script.starts_with("# ")) << script;
    for (const char *line :
         {":sim-out\n", ":show\n", ":pen-down:", ":pen-move:", ":pen-up:", ":key-down:49\n",
          ":key-up:49\n", ":sim-in\n", ":space-low\n", ":key-down:-7\n"}) {
        EXPECT_NE(script.find(line), std::string::npos) << line << " in\n" << script;
    }

    std::filesystem::rename(dir_ / "screens", dir_ / "recorded");
    auto replay = itest::run_process({LAUNCHER_SIM, "--drive", "C=" + dir_ / "phone", "--set",
                                      "storage.free_c=0", "--trace", dir_ / "trace.jsonl",
                                      "--screens", dir_ / "screens", "--timeout", "30", "--at",
                                      "@" + dir_ / "run.at", "--quiet"},
                                     30s);
    ASSERT_EQ(replay.status, 0) << replay.err;
    size_t frames = 0;
    for (;; ++frames) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04zu.png", frames + 1);
        const bool recorded = std::filesystem::exists(dir_ / "recorded" + name);
        const bool replayed = std::filesystem::exists(dir_ / "screens" + name);
        EXPECT_EQ(recorded, replayed) << name;
        if (!recorded || !replayed) {
            break;
        }
        auto a = itest::read_rgb(dir_ / "recorded" + name);
        auto b = itest::read_rgb(dir_ / "screens" + name);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->width == b->width && a->height == b->height && a->bytes == b->bytes)
            << name << " differs";
    }
    EXPECT_GE(frames, 4u) << "the start, the SIM out, back in, the space low";
    auto ticks = [](const std::vector<nlohmann::json> &events) {
        std::vector<std::string> out;
        for (auto event : events) {
            out.push_back(event.dump());
        }
        return out;
    };
    EXPECT_EQ(ticks(session_.events("key")), ticks(recorded_keys)) << "at the same ticks";
    EXPECT_EQ(ticks(session_.events("pen")), ticks(recorded_pen));
}

} // namespace window_phone_test

namespace window_phone_test {

// The picture of the window in docs/window.md and the README is the screenshot key's, of a
// phone without a SIM: a change to the skin or the splash screen shows here first.
TEST_F(PhoneWindow, ThePictureOfTheWindowInTheDocsIsTheScreenshotKeys) {
    std::filesystem::create_directories(dir_ / "card");
    ASSERT_TRUE(session_.start(
        {"--scale", "1", "--drive", "E=" + dir_ / "card", "--set", "sim.present=false"}));
    ASSERT_TRUE(frame_shows("insert sim"));
    ASSERT_TRUE(session_.keys({"F12"}));
    ASSERT_TRUE(session_.wait_for_event("screenshot", [](const nlohmann::json &) { return true; }));
    ASSERT_TRUE(session_.keys({"F2"}));
    EXPECT_EQ(session_.exit_status(), 0);
    const std::string taken = dir_ / "screens/screenshot-0001.png";
    const std::string docs = std::string(SOURCE_DIR) + "/docs/window.png";
    auto picture = itest::read_rgb(taken);
    auto shown = itest::read_rgb(docs);
    ASSERT_TRUE(picture);
    const bool same = shown && shown->width == picture->width && shown->height == picture->height &&
                      shown->bytes == picture->bytes;
    if (!same) {
        const std::string fresh = std::string(BUILD_DIR) + "/window.png";
        std::filesystem::copy_file(taken, fresh, std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << "docs/window.png is not what the window shows now; if the change is "
                         "meant, cp "
                      << fresh << " " << docs;
    }
}

} // namespace window_phone_test
