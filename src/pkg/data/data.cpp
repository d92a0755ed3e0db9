// The field list of the login message.
#include "pkg/data/data.h"

namespace pkg::data {

gd::Fields<Auth> Auth::describe() {
    using gd::Omit;
    return gd::Fields<Auth>("Auth")
        .Exact()
        .Add("t", &Auth::Token, Omit::WhenEmpty, "Token")
        .Add("l", &Auth::Login, Omit::WhenEmpty, "Login")
        .Add("p", &Auth::Pass, Omit::WhenEmpty, "Pass")
        .Add("u", &Auth::IsSignUp, Omit::WhenEmpty, "IsSignUp");
}

} // namespace pkg::data
