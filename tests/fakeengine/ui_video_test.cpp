// The stand-in's video settings: every call logged in order with its frame, the state dumped by
// window, viewport RID and renderer with "unset" where nothing set it, and the engine's errors.
#include "ui_fixture.h"

namespace {

using namespace ui_test;

// Both tests drive the session from start to stop: SetUp starts it, the test body makes calls
// through Call and reads the results back as text, and Stop ends it.
class VideoTest : public UiTest {
protected:
    void SetUp() override {
        // The tests rely on exactly one declared shader global: setting wind_strength is logged
        // and dumped, while setting any other name raises the engine's error.
        Write("project.godot", "config_version=5\n\n[shader_globals]\n\n"
                               "wind_strength={\n\"type\": \"float\",\n\"value\": 1.0\n}\n");
        Start();
    }
    // Joins frame, call and arguments into one string, such as "1 Window.set_mode(3)", so that a
    // whole log can be compared with a list of literals.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (const fakeengine::VideoCall& call : session->video_log()) {
            calls.push_back(std::to_string(call.frame) + " " + call.call + "(" + call.arguments +
                            ")");
        }
        return calls;
    }
    Object* Singleton(const char* name) { return engine().singleton(name); }
};

TEST_F(VideoTest, EveryCallIsLoggedInOrderAndTheDumpShowsWhatIsUnset) {
    Object* window = session->root();
    Object* renderer = Singleton("RenderingServer");
    Owned fullscreen(Number(3));
    Owned borderless(Number(1));
    Owned on(Flag(true));
    Owned scale(Real(1.5));
    Owned vsync_off(Number(0));
    Owned fps(Number(60));
    Owned msaa(Number(2));
    // Advances the frame number to 1; the second frame() below makes it 2, and the expected log
    // shows which calls fell in which frame.
    session->frame();
    Call(window, "set_mode", {&fullscreen});
    Call(window, "set_flag", {&borderless, &on});
    Call(window, "set_content_scale_factor", {&scale});
    Call(Singleton("DisplayServer"), "window_set_vsync_mode", {&vsync_off});
    Call(Singleton("Engine"), "set_max_fps", {&fps});
    session->frame();
    // Held by pointer so that the test can release both values before Stop, not at the end of the
    // scope like the other Owned locals.
    auto rid = std::make_unique<Owned>(session->call(window, "get_viewport_rid"));
    auto same = std::make_unique<Owned>(session->call(window, "get_viewport_rid"));
    EXPECT_EQ(Print(rid->get()), Print(same->get()));
    // Called on the window but logged as Viewport.set_msaa_3d, since the log names the class that
    // declares the method.
    Call(window, "set_msaa_3d", {&msaa});
    Owned three_quarters(Real(0.75));
    // The scale goes through the server by RID, yet must appear in the dump under the same
    // viewport as the window's own msaa_3d.
    Call(renderer, "viewport_set_scaling_3d_scale", {rid.get()->operator&(), &three_quarters});
    Owned wind(Name(U"wind_strength"));
    Owned strength(Real(2.5));
    Call(renderer, "global_shader_parameter_set", {&wind, &strength});
    Object* environment = Make("Environment");
    Call(environment, "set_ssao_enabled", {&on});
    EXPECT_EQ(Call(environment, "is_ssao_enabled"), "true");
    // Nothing set this value, so 64 is the default.
    EXPECT_EQ(Call(environment, "get_ssr_max_steps"), "64");

    const std::string viewport = Print(rid->get());
    // Comparing the complete list also proves that the getters above, such as get_viewport_rid and
    // is_ssao_enabled, leave no entry.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{
                  "1 Window.set_mode(3)",
                  "1 Window.set_flag(1, true)",
                  "1 Window.set_content_scale_factor(1.5)",
                  "1 DisplayServer.window_set_vsync_mode(0)",
                  "1 Engine.set_max_fps(60)",
                  "2 Viewport.set_msaa_3d(2)",
                  "2 RenderingServer.viewport_set_scaling_3d_scale(" + viewport + ", 0.75)",
                  "2 RenderingServer.global_shader_parameter_set(wind_strength, 2.5)",
                  "2 Environment.set_ssao_enabled(true)",
              }));
    EXPECT_EQ(Call(window, "get_mode"), "3");
    EXPECT_EQ(Call(window, "get_flag", {&borderless}), "true");
    EXPECT_EQ(Call(Singleton("DisplayServer"), "window_get_vsync_mode"), "0");
    EXPECT_EQ(Call(Singleton("Engine"), "get_frames_per_second"), "60.0");
    const std::string dump = session->video_dump();
    // Each line ends in its newline, so that "max_fps = 60" cannot match a longer number such as
    // 600.
    for (const char* line :
         {"window 0 mode = 3\n", "window 0 borderless = true\n", "window 0 max_fps = 60\n",
          "renderer ssil_quality = unset\n", "renderer global wind_strength = 2.5\n"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
    }
    // Takes the digits between the parentheses: in "RID(42)" they stand at 3 and 6, so the
    // substring starts at 4 and has length 6 - 3 - 1 = 2.
    const std::string rid_number =
        viewport.substr(viewport.find('(') + 1, viewport.find(')') - viewport.find('(') - 1);
    EXPECT_NE(dump.find("viewport " + rid_number + " msaa_3d = 2\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("viewport " + rid_number + " use_taa = unset\n"), std::string::npos);
    EXPECT_NE(dump.find("viewport " + rid_number + " scaling_3d_scale = 0.75\n"),
              std::string::npos);
    rid.reset();
    same.reset();
    Stop();
}

TEST_F(VideoTest, TheEnginesErrorsAndEnumsOutOfRange) {
    Object* renderer = Singleton("RenderingServer");
    Variant unknown{};
    const std::uint64_t never = 999999;
    // Builds the RID from a raw number, because it must name a viewport that the session never
    // handed out.
    fakeengine::variant_from_native(unknown, fakeengine::RID, &never, "ui test");
    Owned rid(unknown);
    Owned on(Flag(true));
    Call(renderer, "viewport_set_use_taa", {&rid, &on});
    Owned mode(Number(0));
    Owned window(Number(1));
    // The mode is valid; the second argument picks window 1, which does not exist. Left out, as in
    // the test above, it means the main window.
    Call(Singleton("DisplayServer"), "window_set_vsync_mode", {&mode, &window});
    Owned name(Name(U"undeclared"));
    Owned value(Real(1));
    Call(renderer, "global_shader_parameter_set", {&name, &value});
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "Parameter \"viewport\" is null.",
                            "Condition \"!windows.has(p_window)\" is true.",
                            "Global shader parameter 'undeclared' does not exist.",
                        }));
    // Calls refused with an engine error are not logged. This must be checked before the calls
    // below, which include one that succeeds.
    EXPECT_TRUE(session->video_log().empty());
    // The same 9 goes to two enums: it is outside Window.Mode but a valid debug draw mode, so
    // exactly one failure is expected.
    Owned wrong(Number(9));
    Call(session->root(), "set_mode", {&wrong});
    Call(session->root(), "set_debug_draw", {&wrong});
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_NE(Failures()[0].find("9 is not a value of Window.Mode"), std::string::npos);
    Owned too_far(Number(27));
    Call(session->root(), "set_debug_draw", {&too_far});
    ASSERT_EQ(Failures().size(), 2u);
    // The refused 27 left the earlier value in place.
    EXPECT_EQ(Call(session->root(), "get_debug_draw"), "9");
    Stop(true);
}

} // namespace
