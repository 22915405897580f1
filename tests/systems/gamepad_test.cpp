// The controller unit and the rumble policy against virtual game controllers attached to SDL:
// opening and hot-plug, the shared held set, trigger hysteresis, the stick dead zone, rumble as the
// device receives it.
#include "systems/gamepad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/virtual_pad.h"
#include "systems/haptics.h"
#include "systems/keyconfig.h"

namespace {

using tbtest::VirtualPad;
using Rumbles = std::vector<VirtualPad::Rumble>;

// Fixture for the controller unit. Input made on a virtual pad, or pushed by push_axis(), waits in
// SDL until pump() hands it to gamepad::handle_event(). Tests then look at the shared held set,
// the stick values, or the rumbles that each pad recorded.
class GamepadTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Set before SDL starts, so that a video start would pick the driver that needs no
        // display.
        env_.set("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The order matters: the unit first closes the controllers it has open, then the virtual
        // devices go, and SDL, which both depend on, ends last.
        gamepad::detail::close_all();
        pads_.clear();
        SDL_Quit();
        StateTest::TearDown();
    }

    // The pads are held by pointer, so a returned reference stays valid when a later attach()
    // makes the list grow.
    VirtualPad& attach(const char* name = "Virtual Test Pad", bool can_rumble = true) {
        pads_.push_back(std::make_unique<VirtualPad>(name, can_rumble));
        return *pads_.back();
    }

    // Runs SDL's event pump and hands every event to the controller unit; true when any of them
    // changed the held set.
    bool pump() {
        SDL_PumpEvents();
        // In the loop below, the event is handled first and the result so far comes second. The
        // other way round, the short circuit would skip the remaining events once one of them had
        // changed the held set.
        bool changed = false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) changed = gamepad::handle_event(e) || changed;
        return changed;
    }

    // Pushes one axis motion event with an exact value, as SDL reports it, and hands it over.
    bool push_axis(int axis, Sint16 value) {
        // Goes round the virtual device, whose trigger readings SDL rescales, so that a threshold
        // can be met exactly. The pump delivers whatever else is waiting as well, and the result
        // covers those events too.
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = static_cast<Uint8>(axis);
        e.caxis.value = value;
        SDL_PushEvent(&e);
        return pump();
    }

    // init() with its console output.
    std::string init_output() {
        testing::internal::CaptureStdout();
        gamepad::init();
        return testing::internal::GetCapturedStdout();
    }

    std::vector<std::unique_ptr<VirtualPad>> pads_;
    tbtest::ScopedEnv env_;
};

TEST_F(GamepadTest, InitOpensEveryControllerOnceAndReportsTheCount) {
    attach("Pad One");
    attach("Pad Two");
    // The last line counts the usable controllers against all devices found.
    EXPECT_EQ(init_output(), "[gamepad] connected: Pad One\n[gamepad] connected: Pad Two\n"
                             "[gamepad] 2 of 2 device(s) usable as game controllers\n");
    // SDL then reports both as added: they are already open and stay open once.
    testing::internal::CaptureStdout();
    // Events for controllers already open must neither open them again nor print, and an added
    // device is no change of the held set.
    EXPECT_FALSE(pump());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // One unplug closes it: a second reference would have kept it open.
    pads_[0]->detach();
    // The capture starts after the detach, because the unit learns of the unplugging from the
    // event that pump() delivers.
    testing::internal::CaptureStdout();
    pump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[gamepad] disconnected\n");
    EXPECT_TRUE(gamepad::rumble(0.5, 0.5, 100));  // the other pad still rumbles
}

TEST_F(GamepadTest, InitWithoutDevicesOrWithAnUnmappedDevice) {
    EXPECT_EQ(init_output(), "[gamepad] no controllers detected\n");
    // Closes the unit again, so that the second init() in this test starts afresh.
    gamepad::detail::close_all();

    // A wheel with one axis, two buttons and no hat, for which SDL has no controller mapping. It
    // is a joystick but no game controller, so it counts among the devices but not among the
    // usable ones: 1 of 2.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 1, 2, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // SDL names this device itself, so the expected message is built from what SDL reports.
    const std::string name = SDL_JoystickNameForIndex(index);
    attach("Mapped Pad");
    EXPECT_EQ(init_output(), "[gamepad] device 0 (" + name +
                                 ") is not a recognized game controller (no SDL mapping) \xE2\x80\x94 buttons "
                                 "won't bind\n[gamepad] connected: Mapped Pad\n"
                                 "[gamepad] 1 of 2 device(s) usable as game controllers\n");
}

TEST_F(GamepadTest, ControllersPluggedInLaterAreOpenedByTheirAddedEvent) {
    // Runs with nothing attached, so the pad that follows can be opened by its event alone.
    init_output();
    VirtualPad& pad = attach("Late Pad");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pump());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[gamepad] connected: Late Pad\n");
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(pump());
    EXPECT_EQ(gamepad::pressed(), std::set<int>{SDL_CONTROLLER_BUTTON_A});
}

TEST_F(GamepadTest, TwoControllersShareOneHeldSet) {
    VirtualPad& one = attach();
    VirtualPad& two = attach();
    init_output();
    pump();
    one.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(pump());
    // A is already held through the first pad, so the change reported below comes from the D-pad.
    two.button(SDL_CONTROLLER_BUTTON_A, true);
    two.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_TRUE(pump());
    EXPECT_EQ(gamepad::pressed(), (std::set<int>{SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_UP}));
    two.button(SDL_CONTROLLER_BUTTON_A, false);  // releasing A on one releases it for both
    EXPECT_TRUE(pump());
    EXPECT_EQ(gamepad::pressed(), std::set<int>{SDL_CONTROLLER_BUTTON_DPAD_UP});
}

TEST_F(GamepadTest, TriggersPressAt20000AndReleaseAt12000) {
    struct Case {
        Sint16 value;
        bool changed;
        bool held;
    };
    // The steps build on each other. 20000 presses, and 12001 still holds because release needs
    // 12000 or less. Between the two thresholds the former state stays: 19999 after the release
    // does not press again. The last step lets go, so the second trigger also starts from an empty
    // set.
    const Case steps[] = {
        {19999, false, false}, {20000, true, true},  {25000, false, true}, {12001, false, true},
        {12000, true, false},  {19999, false, false}, {32767, true, true},  {0, true, false},
    };
    // Both triggers run the same steps, each with its own pseudo button.
    for (const auto& [axis, button] : {std::pair{SDL_CONTROLLER_AXIS_TRIGGERLEFT, keyconfig::PAD_TRIGGER_LEFT},
                                       std::pair{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, keyconfig::PAD_TRIGGER_RIGHT}}) {
        for (const Case& c : steps) {
            SCOPED_TRACE("axis " + std::to_string(axis) + " value " + std::to_string(c.value));
            EXPECT_EQ(push_axis(axis, c.value), c.changed);
            EXPECT_EQ(gamepad::pressed().contains(button), c.held);
        }
    }
    EXPECT_TRUE(gamepad::pressed().empty());
}

TEST_F(GamepadTest, AFullyPulledTriggerOfADeviceIsItsPseudoButton) {
    VirtualPad& pad = attach();
    init_output();
    pump();
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_TRUE(pump());
    EXPECT_EQ(gamepad::pressed(), std::set<int>{keyconfig::PAD_TRIGGER_RIGHT});
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);  // the device's rest position reads 0
    EXPECT_TRUE(pump());
    EXPECT_TRUE(gamepad::pressed().empty());
}

TEST_F(GamepadTest, SticksAreDeadZonedAndRescaled) {
    VirtualPad& pad = attach();
    init_output();
    pump();
    struct Case {
        Sint16 raw;
        double expected;
    };
    // The dead zone is 0.15 of 32767, which is 4915.05: 4915 reads as 0 and 4916 is just outside.
    // The rest is stretched to reach 1 at full deflection, so 16384, about 0.5, gives (0.5 - 0.15)
    // / 0.85, about 0.41. -32768 lies slightly beyond -1 and is held there.
    const Case cases[] = {
        {4915, 0.0},   {-4915, 0.0},  {32767, 1.0},         {-32768, -1.0},
        {16384, (16384 / 32767.0 - 0.15) / 0.85}, {-16384, -(16384 / 32767.0 - 0.15) / 0.85},
        {4916, (4916 / 32767.0 - 0.15) / 0.85},
    };
    for (int axis : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_RIGHTY}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("axis " + std::to_string(axis) + " raw " + std::to_string(c.raw));
            pad.axis(axis, c.raw);
            // A stick that moves changes its value but not the held set, so no change is reported.
            EXPECT_FALSE(pump());
            EXPECT_DOUBLE_EQ(gamepad::axis_value(axis), c.expected);
        }
    }
    EXPECT_EQ(gamepad::axis_value(SDL_CONTROLLER_AXIS_LEFTY), 0.0);  // never moved
    // An axis that is not given reads as centred.
    EXPECT_EQ(gamepad::axis_value(std::nullopt), 0.0);
}

TEST_F(GamepadTest, UnpluggingReleasesWhatWasHeldAndCentresTheSticks) {
    VirtualPad& one = attach();
    VirtualPad& two = attach();
    init_output();
    pump();
    two.button(SDL_CONTROLLER_BUTTON_A, true);
    one.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pump();
    // Makes sure that the stick was really deflected, or the zero after the unplugging would prove
    // nothing.
    ASSERT_EQ(gamepad::axis_value(SDL_CONTROLLER_AXIS_LEFTX), 1.0);
    one.detach();  // the other controller held A: the shared set is cleared all the same
    EXPECT_TRUE(pump());
    EXPECT_TRUE(gamepad::pressed().empty());
    EXPECT_EQ(gamepad::axis_value(SDL_CONTROLLER_AXIS_LEFTX), 0.0);

    // With A released and the stick deflected, the next unplugging meets an empty held set and a
    // stick that still needs centring.
    two.button(SDL_CONTROLLER_BUTTON_A, false);
    two.axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    pump();
    two.detach();  // nothing held: no change reported, sticks centred anyway
    EXPECT_FALSE(pump());
    EXPECT_EQ(gamepad::axis_value(SDL_CONTROLLER_AXIS_RIGHTX), 0.0);
}

TEST_F(GamepadTest, ResetForgetsHeldButtonsTriggersAndSticks) {
    VirtualPad& pad = attach();
    init_output();
    pump();
    // The result tells whether something was held; here nothing was.
    EXPECT_FALSE(gamepad::reset());
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    // The pump inside also delivers the button and the stick movement above, so all three kinds of
    // input are in place before the reset.
    push_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000);
    ASSERT_EQ(gamepad::pressed(), (std::set<int>{SDL_CONTROLLER_BUTTON_B, keyconfig::PAD_TRIGGER_LEFT}));
    EXPECT_TRUE(gamepad::reset());
    EXPECT_TRUE(gamepad::pressed().empty());
    EXPECT_EQ(gamepad::axis_value(SDL_CONTROLLER_AXIS_LEFTY), 0.0);
    // The trigger counts as released: the next pull past the threshold presses it again.
    EXPECT_TRUE(push_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 31000));
    EXPECT_TRUE(gamepad::rumble(0.1, 0.1, 10));  // still open
}

TEST_F(GamepadTest, RumbleReachesEveryControllerHeldWithinRange) {
    VirtualPad& one = attach();
    VirtualPad& two = attach();
    init_output();
    pump();
    // Strengths are held to 0 through 1 and scaled to 65535 with rounding. 1.5 counts as 1 and
    // gives 65535, and 0.5 gives 32767.5, which becomes 32768. Below, -0.2 counts as 0, and 0.25
    // gives 16383.75, which becomes 16384.
    EXPECT_TRUE(gamepad::rumble(1.5, 0.5, 100));
    EXPECT_EQ(one.rumbles, (Rumbles{{65535, 32768}}));
    EXPECT_EQ(two.rumbles, (Rumbles{{65535, 32768}}));
    EXPECT_TRUE(gamepad::rumble(-0.2, 0.25, 100));
    EXPECT_EQ(one.rumbles.back(), (VirtualPad::Rumble{0, 16384}));
    gamepad::stop_rumble();
    EXPECT_EQ(one.rumbles.back(), (VirtualPad::Rumble{0, 0}));
    EXPECT_EQ(two.rumbles.back(), (VirtualPad::Rumble{0, 0}));
}

TEST_F(GamepadTest, ARumbleEndsByItselfAfterItsDuration) {
    VirtualPad& pad = attach();
    init_output();
    pump();
    ASSERT_TRUE(gamepad::rumble(0.5, 0.4, 20));
    // Polls every 5 milliseconds instead of sleeping for the 20 of the rumble, so a slow machine
    // does not fail the test.
    tbtest::wait_until([&] {
        pump();  // SDL ends an expired rumble while it updates the controllers
        return pad.rumbles.size() >= 2;
    }, tbtest::WAIT_BOUND, std::chrono::milliseconds(5));
    // Two entries: the start, with 0.4 * 65535 = 26214 for the second motor, and the zeros SDL
    // sends at the end.
    EXPECT_EQ(pad.rumbles, (Rumbles{{32768, 26214}, {0, 0}}));
}

TEST_F(GamepadTest, WithoutControllersOrMotorsRumbleIsRefusedSilently) {
    init_output();
    testing::internal::CaptureStdout();
    // With no controller open, a rumble answers false and a stop does nothing. Neither may print.
    EXPECT_FALSE(gamepad::rumble(0.5, 0.5, 100));
    gamepad::stop_rumble();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // This pad is opened like the others but takes no rumble, so the answer is still false.
    attach("No Motors", false);
    pump();
    EXPECT_FALSE(gamepad::rumble(0.5, 0.5, 100));
    VirtualPad& motors = attach("Motors");
    pump();
    EXPECT_TRUE(gamepad::rumble(0.5, 0.5, 100));  // one accepting controller is enough
    EXPECT_EQ(motors.rumbles, (Rumbles{{32768, 32768}}));
}

// ---- The rumble policy ----

TEST_F(GamepadTest, HapticsScalesByIntensityAndHonoursTheSwitchAndCategories) {
    VirtualPad& pad = attach();
    init_output();
    pump();
    // The effect is a plain function pointer, which the lambdas below convert to because they
    // capture nothing.
    struct Case {
        const char* name;
        bool enabled;
        int intensity;
        int weapons, movement, feedback;
        void (*effect)();
        Rumbles expected;
    };
    // The plain rumble, the shot and the feedback use the same strengths, so what differs between
    // their rows comes from the switches and the intensity.
    const auto test_pulse = [] { haptics::rumble(0.5, 0.4, 160); };
    const auto shot = [] { haptics::weapon_fire(0.5, 0.4, 160); };
    const auto footfall = [] { haptics::footstep_sprint(); };
    const auto hit = [] { haptics::feedback(0.5, 0.4, 160); };
    // The intensity is a percentage applied before the scaling: 0.5 * 0.7 * 65535 = 22937.25, sent
    // as 22937, and 0.4 * 0.7 * 65535 = 18349.8, sent as 18350. The sprint footfall brings its own
    // strengths, which work out at 0.18 and 0.1. The master switch and intensity 0 silence an
    // effect before it reaches the device, so the list stays empty. A category switch silences its
    // own kind and leaves the plain rumble alone.
    const Case cases[] = {
        {"test pulse at 70", true, 70, 1, 1, 1, test_pulse, {{22937, 18350}}},
        {"sprint footfall at 70", true, 70, 1, 1, 1, footfall, {{8257, 4587}}},
        {"shot at 100", true, 100, 1, 1, 1, shot, {{32768, 26214}}},
        {"feedback at 50", true, 50, 1, 1, 1, hit, {{16384, 13107}}},
        {"intensity above 100 held", true, 150, 1, 1, 1, test_pulse, {{32768, 26214}}},
        {"master off: test pulse", false, 70, 1, 1, 1, test_pulse, {}},
        {"master off: footfall", false, 70, 1, 1, 1, footfall, {}},
        {"master off: shot", false, 70, 1, 1, 1, shot, {}},
        {"intensity 0: footfall", true, 0, 1, 1, 1, footfall, {}},
        {"intensity 0: shot", true, 0, 1, 1, 1, shot, {}},
        {"weapons off: shot", true, 70, 0, 1, 1, shot, {}},
        {"weapons off: footfall still", true, 70, 0, 1, 1, footfall, {{8257, 4587}}},
        {"movement off: footfall", true, 70, 1, 0, 1, footfall, {}},
        {"feedback off", true, 70, 1, 1, 0, hit, {}},
        {"categories off: plain rumble still", true, 70, 0, 0, 0, test_pulse, {{22937, 18350}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the rumble of the row before. It comes ahead of the clear because a stop is itself
        // recorded as {0, 0}.
        gamepad::stop_rumble();
        pad.rumbles.clear();
        gs->rumble_enabled = c.enabled;
        gs->rumble_intensity = c.intensity;
        gs->rumble_weapons = c.weapons;
        gs->rumble_movement = c.movement;
        gs->rumble_feedback = c.feedback;
        c.effect();
        EXPECT_EQ(pad.rumbles, c.expected);
    }
    gs->rumble_enabled = true;
    // Started directly at the controller unit, because the last row left the categories off and
    // the stop is what is tested here.
    gamepad::rumble(0.3, 0.3, 500);
    haptics::stop();
    EXPECT_EQ(pad.rumbles.back(), (VirtualPad::Rumble{0, 0}));
}

}  // namespace
