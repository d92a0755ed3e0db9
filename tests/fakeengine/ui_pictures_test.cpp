// The stand-in's pictures: SubViewports drawn at the frame's end by their update mode, textures
// and images of their last drawing, PNG files written as FileAccess writes and read back whole.
#include "ui_fixture.h"

#include <functional>
#include <iterator>

namespace {

using namespace ui_test;

class PicturesTest : public UiTest {
protected:
    // A SubViewport under `parent` with the update mode and one model in it.
    Object* Viewport(const char* name, std::int64_t mode, Object* parent = nullptr) {
        Object* viewport = Add("SubViewport", name, parent);
        Owned value(Number(mode));
        Call(viewport, "set_update_mode", {&value});
        Add("Node3D", "Model", viewport);
        return viewport;
    }
    // A method's result kept alive for the test.
    std::unique_ptr<Owned> Keep(Object* self, std::string_view method,
                                std::initializer_list<const Variant*> arguments = {}) {
        return std::make_unique<Owned>(session->call(self, method, arguments));
    }
    std::string Save(Object* image, std::u32string path) {
        Owned where(Text(std::move(path)));
        return Call(image, "save_png", {&where});
    }
    std::string Bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(PicturesTest, EachUpdateModeDrawsAsTheEngineDoes) {
    Start();
    Object* hidden_panel = Add("Control", "Hidden");
    Call(hidden_panel, "hide");
    Object* always = Viewport("Always", 4);
    Object* once = Viewport("Once", 1);
    Object* disabled = Viewport("Disabled", 0);
    Object* visible = Viewport("Visible", 2);
    Object* under_hidden = Viewport("UnderHidden", 2, hidden_panel);
    Object* parent_hidden = Viewport("ParentHidden", 3, hidden_panel);
    Object* always_hidden = Viewport("AlwaysHidden", 4, hidden_panel);
    EXPECT_EQ(Get(always, U"size"), "(512, 512)");
    EXPECT_EQ(Call(Add("SubViewport", "Fresh"), "get_update_mode"), "2");
    session->frame();
    for (Object* drawn : {always, once, visible, always_hidden}) {
        EXPECT_TRUE(session->digest_of(drawn).has_value()) << drawn->id;
    }
    for (Object* skipped : {disabled, under_hidden, parent_hidden}) {
        EXPECT_FALSE(session->digest_of(skipped).has_value()) << skipped->id;
    }
    // Once is once: the mode falls to disabled and new content is not drawn.
    EXPECT_EQ(Call(once, "get_update_mode"), "0");
    const std::uint64_t once_before = *session->digest_of(once);
    const std::uint64_t always_before = *session->digest_of(always);
    Add("Label", "Extra", once);
    Add("Label", "Extra", always);
    session->frame();
    EXPECT_EQ(*session->digest_of(once), once_before);
    EXPECT_NE(*session->digest_of(always), always_before);
    // The same content gives the same digest whatever the viewport is called.
    EXPECT_EQ(*session->digest_of(visible), once_before);
    Owned bad(Number(5));
    Call(visible, "set_update_mode", {&bad});
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_NE(Failures()[0].find("5 is not a value of SubViewport.UpdateMode"), std::string::npos);
    EXPECT_EQ(Call(visible, "get_update_mode"), "2");
    Stop(true);
}

// A viewport whose content did not change shows its last drawing again; every change of what it
// digests (a name, a text, a bar's value, a node shown or hidden by either path, a scene file, a
// node added or freed, a hidden holder) is drawn on the next frame exactly as a fresh walk of the
// viewport draws it.
TEST_F(PicturesTest, AKeptDrawingFollowsEveryChangeOfWhatItShows) {
    Start();
    Object* holder = Add("Control", "Holder");
    Object* viewport = Viewport("Kept", 2, holder);
    Object* panel = Add("Control", "Panel", viewport);
    Object* label = Add("Label", "Text", panel);
    Object* bar = Add("ProgressBar", "Bar", panel);
    Object* extra = nullptr;
    const auto set_text = [&](std::u32string text) {
        Owned value(Text(std::move(text)));
        Call(label, "set_text", {&value});
    };
    const auto set_value = [&](double number) {
        Owned value(Real(number));
        Call(bar, "set_value", {&value});
    };
    const auto rename = [&](Object* node, std::u32string name) {
        Owned value(Name(name));
        Call(node, "set_name", {&value});
    };
    const auto set_visible = [&](Object* node, bool shown) {
        Owned property(Name(U"visible"));
        Owned value(Flag(shown));
        Call(node, "set", {&property, &value});
    };
    const auto set_path = [&](Object* node, std::u32string path) {
        Owned value(Text(std::move(path)));
        Call(node, "set_scene_file_path", {&value});
    };
    set_value(0);
    struct Step {
        const char* name;
        std::function<void()> act;
        bool redrawn; // the drawing differs from the one before
    };
    const Step steps[] = {
        {"label renamed", [&] { rename(label, U"Renamed"); }, true},
        {"label text written", [&] { set_text(U"25"); }, true},
        {"the same text again", [&] { set_text(U"25"); }, false},
        {"label text cleared", [&] { set_text(U""); }, true},
        {"bar value set", [&] { set_value(25); }, true},
        {"bar value back", [&] { set_value(0); }, true},
        {"label named back", [&] { rename(label, U"Text"); }, true},
        {"panel hidden", [&] { Call(panel, "hide"); }, true},
        {"a file set in the hidden branch", [&] { set_path(label, U"res://label.tscn"); }, false},
        {"panel shown", [&] { Call(panel, "show"); }, true},
        {"the file cleared", [&] { set_path(label, U""); }, true},
        {"label hidden by Object.set", [&] { set_visible(label, false); }, true},
        {"label shown by Object.set", [&] { set_visible(label, true); }, true},
        {"a model added", [&] { extra = Add("Node3D", "Extra", panel); }, true},
        {"the model freed", [&] { engine().destroy_object(extra, "ui test"); }, true},
        {"holder hidden", [&] { Call(holder, "hide"); }, false},
        {"content added under the hidden holder", [&] { extra = Add("Node3D", "Extra", panel); },
         false},
        {"holder shown", [&] { Call(holder, "show"); }, true},
        {"content freed", [&] { engine().destroy_object(extra, "ui test"); }, true},
    };
    session->frame();
    ASSERT_TRUE(session->digest_of(viewport).has_value());
    const std::uint64_t first = *session->digest_of(viewport);
    session->frame();
    EXPECT_EQ(*session->digest_of(viewport), first) << "nothing changed";
    std::uint64_t before = first;
    for (const Step& step : steps) {
        step.act();
        session->frame();
        const std::uint64_t now = *session->digest_of(viewport);
        EXPECT_EQ(now != before, step.redrawn) << step.name;
        if (step.redrawn) {
            EXPECT_EQ(now, engine().pictures->subtree_digest(*viewport)) << step.name;
        }
        before = now;
    }
    EXPECT_EQ(before, first) << "the content is as it started";
    Stop();
}

TEST_F(PicturesTest, ImagesShowTheLastDrawingNeverTheStagingFrames) {
    Start();
    Object* viewport = Viewport("Preview", 4);
    {
        const std::int32_t size[2] = {64, 32};
        Variant value{};
        fakeengine::variant_from_native(value, fakeengine::Vector2i, size, "ui test");
        Call(viewport, "set_size", {&value});
    }
    auto texture = Keep(viewport, "get_texture");
    Object* texture_object = fakeengine::variant_object(texture->get());
    ASSERT_NE(texture_object, nullptr);
    auto again = Keep(viewport, "get_texture");
    EXPECT_EQ(fakeengine::variant_object(again->get()), texture_object);
    EXPECT_EQ(Call(texture_object, "get_width"), "64");
    EXPECT_EQ(Call(texture_object, "get_height"), "32");

    // Nothing drawn yet: no image, and the engine says why.
    auto none = Keep(texture_object, "get_image");
    EXPECT_EQ(none->get().type, fakeengine::Nil);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors().back().find("/root/Preview was never drawn"), std::string::npos);

    session->frame();
    const std::uint64_t first = *session->digest_of(viewport);
    // The frame that stages a new model captures the picture drawn before it.
    Add("MeshInstance3D", "Tower", viewport);
    auto staged = Keep(texture_object, "get_image");
    Object* staged_image = fakeengine::variant_object(staged->get());
    ASSERT_NE(staged_image, nullptr);
    EXPECT_EQ(session->digest_of(staged_image), first);
    EXPECT_EQ(Call(staged_image, "get_width"), "64");
    session->frame();
    auto drawn = Keep(texture_object, "get_image");
    Object* drawn_image = fakeengine::variant_object(drawn->get());
    EXPECT_NE(session->digest_of(drawn_image), first);
    EXPECT_EQ(session->digest_of(drawn_image), session->digest_of(viewport));

    // Textures made from the image, and the controls showing them, carry its picture.
    Owned image_value(Node(drawn_image));
    Object* dummy = Make("ImageTexture");
    auto made = Keep(dummy, "create_from_image", {&image_value});
    Object* made_texture = fakeengine::variant_object(made->get());
    EXPECT_EQ(session->digest_of(made_texture), session->digest_of(drawn_image));
    Object* rect = Add("TextureRect", "Rect");
    Object* button = Add("Button", "Button");
    Owned texture_value(Node(made_texture));
    Call(rect, "set_texture", {&texture_value});
    Call(button, "set_button_icon", {&texture_value});
    EXPECT_EQ(session->digest_of(rect), session->digest_of(drawn_image));
    EXPECT_EQ(session->digest_of(button), session->digest_of(drawn_image));
    Stop();
}

TEST_F(PicturesTest, SavedPicturesAreRealPngsEqualForEqualContent) {
    std::vector<std::string> runs;
    for (int run = 0; run < 2; ++run) {
        Start();
        {
            Object* left = Viewport("Left", 4);
            Object* right = Viewport("Right", 4);
            session->frame();
            auto left_texture = Keep(left, "get_texture");
            auto right_texture = Keep(right, "get_texture");
            auto left_image = Keep(fakeengine::variant_object(left_texture->get()), "get_image");
            auto right_image = Keep(fakeengine::variant_object(right_texture->get()), "get_image");
            Object* left_object = fakeengine::variant_object(left_image->get());
            Object* right_object = fakeengine::variant_object(right_image->get());
            EXPECT_EQ(Save(left_object, U"user://left.png"), "0");
            EXPECT_EQ(Save(right_object, U"user://right.png"), "0");
            EXPECT_EQ(Save(left_object, U"res://left.png"), "10");
            EXPECT_EQ(Save(left_object, U"user://missing/left.png"), "12");
            const fs::path user = engine().user_dir;
            const std::string left_bytes = Bytes(user / "left.png");
            EXPECT_EQ(left_bytes, Bytes(user / "right.png"));
            EXPECT_EQ(left_bytes.substr(1, 3), "PNG");
            EXPECT_EQ(left_bytes.find("tIME"), std::string::npos);
            runs.push_back(left_bytes);

            ASSERT_EQ(session->saved_images().size(), 2u);
            EXPECT_EQ(session->saved_images()[0].path, "user://left.png");
            EXPECT_EQ(session->saved_images()[0].frame, 1);
            EXPECT_EQ(session->saved_images()[0].digest, *session->digest_of(left));

            // Reading the file back gives the same size and picture.
            Owned where(Text(U"user://left.png"));
            auto loaded = Keep(left_object, "load_from_file", {&where});
            Object* loaded_image = fakeengine::variant_object(loaded->get());
            ASSERT_NE(loaded_image, nullptr);
            EXPECT_EQ(Call(loaded_image, "get_width"), "512");
            EXPECT_EQ(session->digest_of(loaded_image), session->digest_of(left));
            const std::vector<unsigned char> bytes(left_bytes.begin(), left_bytes.end());
            const auto decoded = fakeengine::decode_png(bytes);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->pixels,
                      fakeengine::picture_pixels(*session->digest_of(left), 512, 512));

            // A file that is no PNG keeps the engine's error.
            Write("broken.png", "\x89PNG\r\n\x1a\n not really");
            Owned broken(Text(U"res://broken.png"));
            auto refused = Keep(left_object, "load_from_file", {&broken});
            EXPECT_EQ(refused->get().type, fakeengine::Nil);
            EXPECT_EQ(Errors().back(), "Error opening file 'res://broken.png'.");
        }
        Stop();
        CheckLeaks();
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// Pictures are written where FileAccess.open writes, with its codes.
TEST_F(PicturesTest, FileAccessWritesWhereSavedPicturesGo) {
    Start();
    Object* any = Make("FileAccess");
    struct Case {
        const char8_t* path;
        const char* code;
    };
    for (Case one : {Case{u8"res://out.txt", "10"}, Case{u8"user://missing/out.txt", "12"},
                     Case{u8"user://", "12"}, Case{u8"user://out.txt", "0"}}) {
        const std::string path(reinterpret_cast<const char*>(one.path));
        SCOPED_TRACE(path);
        Owned where(Text(fakeengine::from_utf8(path)));
        Owned write(Number(2));
        auto opened = Keep(any, "open", {&where, &write});
        EXPECT_EQ(fakeengine::variant_object(opened->get()) == nullptr,
                  std::string(one.code) != "0");
        EXPECT_EQ(Call(any, "get_open_error"), one.code);
    }
    Stop();
}

} // namespace
