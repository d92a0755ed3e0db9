// The login form: a table of logins, passwords and buttons to the label, the record and the
// signal; and each missing control quitting the game with its own message.
#include "classdb/Label/Label.h"
#include "classdb/LineEdit/LineEdit.h"
#include "fixture.h"
#include "pkg/ui/auth/auth.h"
#include "variant/Callable/Callable.h"
#include "variant/owned.h"

#include <functional>

namespace match_test {
namespace {

using pkg::ui::auth::GoMenuAuth;

// Drives the login form as a player would: fill in the fields, emit a button's pressed signal,
// then read the label, the record, the log and the number of sends. The helpers share node, which
// holds the latest form, and sent, which counts the sends of every form made in a test. A test
// that makes several forms therefore has to free the old one and reset the count itself. The last
// test restarts the game on an edited copy of the project instead.
class Auth : public Match {
protected:
    GoMenuAuth& MakeForm() {
        node = Instance("res://levels/ui/auth.tscn");
        GoMenuAuth& form = ValueOf<GoMenuAuth>(node);
        const auto attached =
            form.SignalSend.Attach(gd::Callable::New(std::function<void()>([this] { ++sent; })));
        EXPECT_EQ(attached, gd::ErrorCode::Code::Ok);
        return form;
    }
    void Type(std::u32string_view field, std::string_view text) {
        gd::LineEdit(Child(node, field)).set_text(text);
    }
    std::string Label() {
        return gd::String::Take(gd::Label(Child(node, U"UI/Box/Errors")).get_text());
    }
    Object* node = nullptr;
    int sent = 0;
};

TEST_F(Auth, CredentialsGoToTheRecordAndOnlyValidOnesAreSent) {
    struct Case {
        std::string login;
        std::string pass;
        bool signUp;
        std::string label; // after the press
        // What the record holds after the press, not what was typed. The login is checked first,
        // so with "ab" the password is not stored, while a password that is itself too short is.
        std::string storedPass;
        bool sent;
    };
    const std::string loginShort = "login must be al least 3 symbols long";
    const std::string passShort = "password must be al least 3 symbols long";
    // Lengths are counted in bytes. The password of the accented case has one character of one
    // byte and one of two, which is exactly the minimum of three.
    const Case cases[] = {
        {"ab", "secret", false, loginShort, "", false},
        {"abc", "pw", false, passShort, "pw", false},
        {"abc", "pw", true, passShort, "pw", false},
        // Two characters of two bytes each are four bytes: long enough.
        {"\xc3\xa9\xc3\xa9", "p\xc3\xa9", false, "", "p\xc3\xa9", true},
        {"player", "secret", false, "", "secret", true},
        {"player", "secret", true, "", "secret", true},
    };
    for (const Case& test : cases) {
        GoMenuAuth& form = MakeForm();
        Type(U"UI/Box/LineEditLogin", test.login);
        Type(U"UI/Box/LineEditPass", test.pass);
        const std::string log = LoggedOver([&] {
            Emit(Child(node, test.signUp ? U"UI/Box/Buttons/ButtonSignUp"
                                         : U"UI/Box/Buttons/ButtonSignIn"),
                 "pressed");
        });
        EXPECT_EQ(Label(), test.label) << test.login;
        // The login is recorded even when it is rejected as too short.
        EXPECT_EQ(form.GetData().Login, test.login);
        EXPECT_EQ(form.GetData().Pass, test.storedPass) << test.login;
        // A rejected sign-up leaves the flag false; only a press that sends sets it.
        EXPECT_EQ(form.GetData().IsSignUp, test.signUp && test.sent) << test.login;
        EXPECT_EQ(sent, test.sent ? 1 : 0) << test.login;
        EXPECT_EQ(Contains(log, "getLoginPass"), !test.sent) << log;
        // The password never reaches the log.
        EXPECT_FALSE(Contains(log, "\"" + test.pass + "\"")) << log;
        EXPECT_FALSE(session->quit_requested());
        // queue_free only marks the node, and the frame that follows deletes it. The form
        // reference must not be used after that.
        gd::Node(node).queue_free();
        session->frame();
        sent = 0;
    }
}

TEST_F(Auth, ASuccessKeepsTheLastErrorAndTheRecordIsTheSameEachTime) {
    GoMenuAuth& form = MakeForm();
    Type(U"UI/Box/LineEditLogin", "ab");
    Emit(Child(node, U"UI/Box/Buttons/ButtonSignIn"), "pressed");
    Type(U"UI/Box/LineEditLogin", "abc");
    Type(U"UI/Box/LineEditPass", "def");
    Emit(Child(node, U"UI/Box/Buttons/ButtonSignUp"), "pressed");
    // The message is from the first press, with "ab"; the valid press after it did not clear the
    // label.
    EXPECT_EQ(Label(), "login must be al least 3 symbols long");
    EXPECT_EQ(&form.GetData(), &form.GetData());
    EXPECT_TRUE(form.GetData().IsSignUp);
    // A later sign-in does not take the sign-up back.
    Emit(Child(node, U"UI/Box/Buttons/ButtonSignIn"), "pressed");
    EXPECT_TRUE(form.GetData().IsSignUp);
    // Three presses, but the first was rejected and sent nothing.
    EXPECT_EQ(sent, 2);
}

TEST_F(Auth, AMissingControlEndsTheGameWithItsOwnMessage) {
    struct Case {
        std::string node; // the block left out of the scene
        std::string message;
        // The sign-up button and the label are missed as soon as the scene is instanced, the two
        // fields only when a press reads them.
        bool onPress;
    };
    const Case cases[] = {
        {"ButtonSignUp", "GetNodeOrNull ButtonSignUp is nil", false},
        {"Errors", "GetNodeOrNull Errors is nil", false},
        {"LineEditLogin", "GetNodeOrNull LineEditLogin is nil", true},
        {"LineEditPass", "GetNodeOrNull LineEditPass is nil", true},
    };
    for (const Case& test : cases) {
        Stop();
        Begin([&](const fs::path& copy) {
            const fs::path scene = copy / "levels/ui/auth.tscn";
            std::ifstream in(scene);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            // Cuts from the node's header up to the next line that starts with a bracket,
            // including the newline before it, so the next block moves up into its place. The last
            // block has none after it and is cut to the end of the file.
            const std::size_t start = text.find("[node name=\"" + test.node + "\"");
            const std::size_t end = text.find("\n[", start + 1);
            text.erase(start, end == std::string::npos ? std::string::npos : end - start + 1);
            // The temporary stream closes at the end of this statement, so the whole text is on
            // disk before the scene is loaded.
            std::ofstream(scene) << text;
        });
        const std::string log = LoggedOver([&] {
            node = Instance("res://levels/ui/auth.tscn");
            if (test.onPress) {
                Emit(Child(node, U"UI/Box/Buttons/ButtonSignIn"), "pressed");
            }
        });
        EXPECT_TRUE(Contains(log, test.message)) << test.node << log;
        EXPECT_TRUE(session->quit_requested()) << test.node;
        EXPECT_EQ(session->exit_code(), 1);
    }
}

} // namespace
} // namespace match_test
