// Death tests under GDTRACEBACK=crash: the setting is made and read again inside the child
// process only, so the parent and the tests after it keep the settings they had.
#pragma once

#include "internal/cleanup/cleanup.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace support {

// Inside a death test's child: turns the crash setting on, lets the library read it, runs `run`.
inline void RunUnderCrashSetting(const std::function<void()>& run) {
    setenv("GDTRACEBACK", "crash", 1);
    gd::cleanup::ReadEnvironment();
    run();
}

// Expects `run`, under the crash setting, to end the process with standard error matching
// `message`; `what` names the case in a failure.
inline void ExpectDeathUnderCrashSetting(const std::string& what, const std::function<void()>& run,
                                         const char* message) {
    EXPECT_DEATH(RunUnderCrashSetting(run), message) << what;
}
// The same, with standard error checked by a matcher (to require what must not be there too).
inline void ExpectDeathUnderCrashSetting(const std::string& what, const std::function<void()>& run,
                                         const ::testing::Matcher<const std::string&>& output) {
    EXPECT_DEATH(RunUnderCrashSetting(run), output) << what;
}

} // namespace support
