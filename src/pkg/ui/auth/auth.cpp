// GoMenuAuth's registration, the credential check and the two confirmations.
#include "pkg/ui/auth/auth.h"

#include "classdb/Button/Button.h"
#include "classdb/LineEdit/LineEdit.h"
#include "pkg/nodes/nodes.h"
#include "pkg/objects/objects.h"

#include <cstdio>
#include <utility>

namespace pkg::ui::auth {

namespace {

// The control under `ui` at a scene-unique path, or the null node.
gd::Node Find(const gd::Control& ui, std::string_view path) {
    // A null form gives the same null node as a missing path, so callers need just one test.
    if (ui.is_null()) {
        return {};
    }
    return ui.get_node_or_null(path);
}

// The text of the line edit at `path`; false when it is missing or not a LineEdit, after the
// matching Error line.
bool ReadLine(const gd::Control& ui, std::string_view path, std::string_view missing,
              std::string_view wrong, logger::Logger& log, std::string& out) {
    const gd::Node node = Find(ui, path);
    if (node.is_null()) {
        log.Error(missing);
        return false;
    }
    // The cast yields null for a node of another class, which separates a misplaced control from a
    // missing one in the log. `out` is untouched on either failure.
    const gd::LineEdit edit = gd::Object::Cast<gd::LineEdit>(node);
    if (edit.is_null()) {
        log.Error(wrong);
        return false;
    }
    out = gd::String::Take(edit.get_text());
    return true;
}

} // namespace

// The login is tested first, so when both texts are short only the login is reported. Since bytes
// are counted, "éa" has 3 and passes while "ab" has 2 and fails.
Credentials CheckCredentials(std::string login, std::string pass) {
    if (login.size() < 3) {
        return {std::move(login), {}, std::string(kLoginTooShort)};
    }
    if (pass.size() < 3) {
        return {std::move(login), std::move(pass), std::string(kPassTooShort)};
    }
    return {std::move(login), std::move(pass), {}};
}

gd::gdclass::ClassDescription GoMenuAuth::describe() {
    gd::gdclass::Describe<GoMenuAuth> describe("GoMenuAuth", "BoxContainer");
    describe.Child("UI", &GoMenuAuth::UI).Signal("SignalSend", &GoMenuAuth::SignalSend);
    nodes::VirtualMethod(describe, "Ready", &GoMenuAuth::Ready);
    return describe.Method("GetData", &GoMenuAuth::GetDataCopy)
        .Method("SignIn", &GoMenuAuth::SignIn)
        .Method("SignUp", &GoMenuAuth::SignUp)
        .Done();
}

// Requesting the exit does not leave the calling method, so each caller returns right after it.
void GoMenuAuth::fail() {
    nodes::Exit(Super(), nodes::ExitCode::Error);
}

// Every control is checked before the first connection, so an early return leaves neither button
// wired to a form that has no error label.
void GoMenuAuth::Ready() {
    data = data::Auth{};
    // The sign-in button alone is reported on standard error rather than in the log.
    const gd::Node signIn = Find(UI, "%ButtonSignIn");
    if (signIn.is_null()) {
        std::fprintf(stderr, "GetNodeOrNull ButtonSignIn is nil\n");
        fail();
        return;
    }
    if (gd::Object::Cast<gd::Button>(signIn).is_null()) {
        log.Error("buttonSignIn not ok");
        fail();
        return;
    }
    const gd::Node signUp = Find(UI, "%ButtonSignUp");
    if (signUp.is_null()) {
        log.Error("GetNodeOrNull ButtonSignUp is nil");
        fail();
        return;
    }
    if (gd::Object::Cast<gd::Button>(signUp).is_null()) {
        log.Error("buttonSignUp not ok");
        fail();
        return;
    }
    const gd::Node label = Find(UI, "%Errors");
    if (label.is_null()) {
        log.Error("GetNodeOrNull Errors is nil");
        fail();
        return;
    }
    const gd::Label typed = gd::Object::Cast<gd::Label>(label);
    if (typed.is_null()) {
        log.Error("labelErrors not ok");
        fail();
        return;
    }
    // Kept as an id and not as a node, so that confirm can find out whether the label still
    // exists.
    errors = gd::ID<gd::Label>(typed);
    // Both buttons were checked above, so neither connection can miss its button.
    (void)objects::ButtonOnPressed(UI, "%ButtonSignIn", [this] { SignIn(); });
    (void)objects::ButtonOnPressed(UI, "%ButtonSignUp", [this] { SignUp(); });
}

// Both button handlers pass through here. The error label is resolved before anything is read,
// because a rejected text must have somewhere to be shown.
bool GoMenuAuth::confirm() {
    auto [label, found] = errors.Instance();
    if (!found) {
        log.Error("errors.Instance not ok");
        fail();
        return false;
    }
    std::string login;
    std::string pass;
    // The || stops at the first failure: a broken login field is logged alone and the password
    // field is not read.
    if (!ReadLine(UI, "%LineEditLogin", "GetNodeOrNull LineEditLogin is nil",
                  "lineEditLogin not ok", log, login) ||
        !ReadLine(UI, "%LineEditPass", "GetNodeOrNull LineEditPass is nil", "lineEditPass not ok",
                  log, pass)) {
        fail();
        return false;
    }
    Credentials checked = CheckCredentials(std::move(login), std::move(pass));
    // The record is overwritten even when the check fails, so its contents alone do not show that
    // the credentials passed; SignalSend does.
    data.Login = std::move(checked.login);
    data.Pass = std::move(checked.pass);
    if (!checked.error.empty()) {
        // Rejected input is the player's to correct, so this path shows the reason and returns
        // without calling fail.
        log.Err("getLoginPass", std::string_view(checked.error));
        label.set_text(checked.error);
        return false;
    }
    return true;
}

void GoMenuAuth::SignIn() {
    if (confirm()) {
        SignalSend.Emit();
    }
}

void GoMenuAuth::SignUp() {
    if (confirm()) {
        // Set before emitting, so a receiver that reads the record during the signal already sees
        // a sign-up.
        data.IsSignUp = true;
        SignalSend.Emit();
    }
}

} // namespace pkg::ui::auth
