// GoMenuAuth, the sign-in and sign-up form of the online scene.
#pragma once

#include "classdb/BoxContainer/BoxContainer.h"
#include "classdb/Control/Control.h"
#include "classdb/Label/Label.h"
#include "internal/base/result.h"
#include "pkg/data/data.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Signal/Signal.h"

#include <string>
#include <string_view>

namespace pkg::ui::auth {

inline constexpr std::string_view kLoginTooShort = "login must be al least 3 symbols long";
inline constexpr std::string_view kPassTooShort = "password must be al least 3 symbols long";

// What the two line edits held, and the reason they cannot be sent when they cannot.
struct Credentials {
    std::string login;
    std::string pass;
    std::string error; // empty when both are long enough
};

// The check on the two texts: lengths count UTF-8 bytes. A short login hands back an empty
// password, as the form stores it.
Credentials CheckCredentials(std::string login, std::string pass);

// Collects and checks a login name and password; the controller sends its record to the server
// once SignalSend fires. Extends BoxContainer directly: it has none of the node-base operations.
class GoMenuAuth : public nodes::Paired<GoMenuAuth, gd::BoxContainer> {
public:
    static constexpr std::string_view class_name = "GoMenuAuth";
    static gd::gdclass::ClassDescription describe();

    // Connects the two buttons and finds the error label; a missing control quits the game.
    void Ready();
    void SignIn();
    void SignUp();
    // The one record the form fills, the same every time.
    data::Auth& GetData() noexcept { return data; }
    // The engine method's copy of it.
    data::Auth GetDataCopy() { return data; }

    gd::Control UI;
    gd::Signal::Void SignalSend;

private:
    // Fills Login and Pass from the line edits; false (after logging and showing why) when the
    // credentials cannot be sent or the form is broken.
    bool confirm();
    // The form cannot work without this control: the game quits with an error.
    void fail();

    logger::Logger log = logger::NewNodeLog("GoMenuAuth");
    gd::ID<gd::Label> errors;
    data::Auth data;
};

} // namespace pkg::ui::auth
