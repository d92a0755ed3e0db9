// Golden log lines with a fixed clock and fixed or real source locations.
#include "pkg/logger/logger.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using pkg::logger::Level;
using pkg::logger::Logger;
using pkg::logger::Where;

// A logger for `class_name` whose lines land in `lines`, always at 09:05:03.000420.
Logger Capture(std::string_view class_name, std::vector<std::string>& lines) {
    // The output callback holds a reference to the vector, so the vector must outlive the logger
    // and its copies. The last clock field is microseconds, padded to six digits: 420 prints as
    // .000420.
    pkg::logger::Options options;
    options.clock = [] { return pkg::logger::LineTime{9, 5, 3, 420}; };
    options.output = [&lines](std::string_view line) { lines.emplace_back(line); };
    return pkg::logger::NewNodeLog(class_name, options);
}

const std::string kRoot = GD_SOURCE_DIR;

// The function names as the compiler spells them.
constexpr std::string_view kWaveStart = "void pkg::level::GoLevel::WaveStart()";
constexpr std::string_view kNested = "pkg::level::GoLevel::WaveStart()::<lambda()>";
constexpr std::string_view kFree = "void pkg::level::Helper(int)";

// The file lies under kRoot, so log lines show it with that prefix cut off, as
// /src/pkg/level/level.cpp:42. The path is built on the first call and kept for the whole run, so
// it outlives every Where made from it.
Where At(std::string_view function, std::uint_least32_t line = 42) {
    static const std::string file = kRoot + "/src/pkg/level/level.cpp";
    return Where(file, line, function);
}

TEST(LoggerLine, ErrWithAnErrorInAMethod) {
    std::vector<std::string> lines;
    Logger log = Capture("GoLevel", lines);
    // The plain text "E" becomes the "err" attribute. The golden line fixes the order of the
    // parts: time, level, message, origin, place, then the attributes on lines of their own.
    log.Err("json.Unmarshal", "E", At("void pkg::level::GoLevel::Ready()"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "09:05:03.000420 \x1b[31mERROR\x1b[0m \x1b[36mjson.Unmarshal\x1b[0m "
                        "\x1b[32mGoLevel > Ready\x1b[0m \x1b[37m/src/pkg/level/level.cpp:42\x1b[0m "
                        "\x1b[37m\n  \"err\": \"E\"\x1b[0m\n");
}

TEST(LoggerLine, ErrWithoutAnErrorStillReports) {
    std::vector<std::string> lines;
    Logger log = Capture("GoLevel", lines);
    // The cast gives the null a type, that of a pointer to an error. A null error still produces a
    // record, with a fixed text in place of the error's own.
    log.Err("RPC", static_cast<const gd::Error*>(nullptr));
    const gd::Error error("broken <pipe> & more");
    log.Err("Signal.Attach", error);
    log.Err("GetButton", &error);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\x1b[37m\n  \"err\": \"NIL ERROR PASSED TO LOGGER\"\x1b[0m\n"),
              std::string::npos)
        << lines[0];
    for (int i = 1; i < 3; ++i) {
        EXPECT_NE(lines[i].find("\n  \"err\": \"broken \\u003cpipe\\u003e \\u0026 more\"\x1b[0m\n"),
                  std::string::npos)
            << lines[i];
    }
}

// A level between two named ones takes the name of the nearest one below plus the distance, and
// has no colour. With Warn at 4 and Error at 8, level 7 is WARN+3 and level 100 is ERROR+92.
TEST(LoggerLine, LevelsTheirNamesAndColours) {
    const struct {
        Level level;
        std::string_view shown;
    } cases[] = {
        {Level::Debug, "\x1b[35mDEBUG\x1b[0m"},
        {Level::Info, "\x1b[32mINFO\x1b[0m"},
        {Level::Warn, "\x1b[33mWARN\x1b[0m"},
        {Level::Error, "\x1b[31mERROR\x1b[0m"},
        {Level{2}, "INFO+2"},
        {Level{-3}, "DEBUG+1"},
        {Level{7}, "WARN+3"},
        {Level{9}, "ERROR+1"},
        {Level{100}, "ERROR+92"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        Logger log = Capture("GoLevel", lines);
        log.Log(c.level, {"m", At(kFree)});
        ASSERT_EQ(lines.size(), 1u);
        // Without attributes the line still ends in a space before the newline, and no colour
        // sequence is opened for them.
        EXPECT_EQ(lines[0], "09:05:03.000420 " + std::string(c.shown) +
                                " \x1b[36mm\x1b[0m \x1b[32mGoLevel\x1b[0m "
                                "\x1b[37m/src/pkg/level/level.cpp:42\x1b[0m \n");
    }
    // Debug is -4, so -5 falls just under the lowest level this logger writes: the call returns
    // without handing any line to the output.
    std::vector<std::string> lines;
    Logger log = Capture("GoLevel", lines);
    log.Log(Level{-5}, {"below debug", At(kFree)});
    EXPECT_FALSE(log.Enabled(Level{-5}));
    EXPECT_TRUE(log.Enabled(Level::Debug));
    EXPECT_TRUE(lines.empty());
}

// The origin is always the logger's class, with the method added only when the function is a
// direct member of a class. Free functions, lambdas, members of local classes, main and an empty
// name give the class alone.
TEST(LoggerLine, OriginNamesTheLoggersClassAndTheLoggingMethod) {
    const struct {
        std::string_view function;
        std::string_view origin;
    } cases[] = {
        {kWaveStart, "GoLevel > WaveStart"},
        {"void pkg::level::GoLevel::Ready() const", "GoLevel > Ready"},
        // The method's own type is not shown, only the logger's class.
        {"void pkg::hud::GoHUD::Show()", "GoLevel > Show"},
        {"static pkg::level::GoLevel* pkg::level::GoLevel::Make(std::string_view)",
         "GoLevel > Make"},
        {"void pkg::spawn::Pool<T>::Take(int) [with T = pkg::enemy::GoEnemy]", "GoLevel > Take"},
        {"std::vector<std::pair<int, int> > pkg::level::GoLevel::Pairs()", "GoLevel > Pairs"},
        {kNested, "GoLevel"},
        {"auto pkg::level::GoLevel::WaveStart()::(anonymous class)::operator()() const", "GoLevel"},
        {"pkg::level::GoLevel::WaveStart()::Local::Run()", "GoLevel"},
        {kFree, "GoLevel"},
        {"void {anonymous}::Helper()", "GoLevel"},
        {"int main()", "GoLevel"},
        {"", "GoLevel"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        Logger log = Capture("GoLevel", lines);
        log.Info({"m", At(c.function)});
        ASSERT_EQ(lines.size(), 1u);
        // The colour start before the origin and the reset after it make this an exact match: a
        // bare GoLevel does not pass for GoLevel > Ready.
        EXPECT_NE(lines[0].find(" \x1b[32m" + std::string(c.origin) + "\x1b[0m "),
                  std::string::npos)
            << c.function << " gave " << lines[0];
    }
}

TEST(LoggerLine, AttributesAreSortedAndTheLastOfAKeyWins) {
    std::vector<std::string> lines;
    Logger log = Capture("GoTower", lines);
    // The key slot is given twice, and -4 replaces the earlier 3. The largest 64-bit unsigned
    // value must not pass through a signed or floating type, and 0.1f shows the digits it has once
    // widened to double.
    log.Warn({"slot", At(kWaveStart, 7)}, {{"slot", 3},
                                           {"b", true},
                                           {"a", "x"},
                                           {"slot", -4},
                                           {"big", 18446744073709551615u},
                                           {"ratio", 0.1f},
                                           {"none", nullptr},
                                           {"half", 0.5}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "09:05:03.000420 \x1b[33mWARN\x1b[0m \x1b[36mslot\x1b[0m "
              "\x1b[32mGoTower > WaveStart\x1b[0m \x1b[37m/src/pkg/level/level.cpp:7\x1b[0m "
              "\x1b[37m\n"
              "  \"a\": \"x\",\n"
              "  \"b\": true,\n"
              "  \"big\": 18446744073709551615,\n"
              "  \"half\": 0.5,\n"
              "  \"none\": null,\n"
              "  \"ratio\": 0.10000000149011612,\n"
              "  \"slot\": -4\x1b[0m\n");
}

// A number JSON cannot hold must not cost the whole record, which may be the only report
// of a failure.
TEST(LoggerLine, NonFiniteNumbersAreNamedNotDropped) {
    // All three values become quoted strings, and the infinities keep their sign. One of them is a
    // float, so both floating types are covered.
    std::vector<std::string> lines;
    Logger log = Capture("GoTower", lines);
    log.Info({"bad", At(kFree)}, {{"nan", std::nan("")},
                                  {"up", std::numeric_limits<double>::infinity()},
                                  {"down", -std::numeric_limits<float>::infinity()}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\x1b[37m\n  \"down\": \"-Inf\",\n  \"nan\": \"NaN\",\n"
                            "  \"up\": \"+Inf\"\x1b[0m\n"),
              std::string::npos)
        << lines[0];
    // An ordinary number afterwards is still written as a number, and a whole double such as 1.0
    // prints without a fraction.
    log.Info({"good", At(kFree)}, {{"value", 1.0}});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\n  \"value\": 1\x1b[0m\n"), std::string::npos);
}

TEST(LoggerLine, SourcePathsOutsideTheProjectAreShownWhole) {
    std::vector<std::string> lines;
    Logger log = Capture("GoTower", lines);
    log.Info({"m", Where("/elsewhere/file.cpp", 1, kFree)});
    ASSERT_EQ(lines.size(), 1u);
    // The path does not begin with the project root, so nothing is cut from it. The root itself
    // carries no trailing slash, which is why shortened paths in the other tests begin with one.
    EXPECT_NE(lines[0].find("\x1b[37m/elsewhere/file.cpp:1\x1b[0m \n"), std::string::npos);
    EXPECT_EQ(pkg::logger::ModuleRoot(), kRoot);
}

// The caller's own file and line come from the call site, with no help from the caller.
TEST(LoggerLine, RealCallSitesAreReported) {
    std::vector<std::string> lines;
    Logger log = Capture("GoTower", lines);
    // The Debug call must stay on the very next line and the Err call right below it, because the
    // expected numbers are this line plus one and plus two. Anything inserted between them, even a
    // comment, breaks the test. The path is also spelled out below, so moving the file means
    // changing it there.
    const std::uint_least32_t line = __LINE__ + 1;
    log.Debug("from the test");
    log.Err("op", "text");
    ASSERT_EQ(lines.size(), 2u);
    const std::string place = "\x1b[37m/tests/logger/logger_test.cpp:" + std::to_string(line);
    EXPECT_NE(lines[0].find(place + "\x1b[0m \n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("/tests/logger/logger_test.cpp:" + std::to_string(line + 1)),
              std::string::npos)
        << lines[1];
}

// The location defaults to the place of this call, which has no class around it, so the logger is
// named root.
Logger MadeInAFreeFunction() {
    return pkg::logger::NewNodeLog();
}

// The type and method names here are part of the expected output, so renaming them means changing
// the tests that use them.
struct GoLocker {
    Logger MakeLogger() { return pkg::logger::NewNodeLog(); }
    void Lock(Logger& log) const { log.Info("locked"); }
    void LockLater(Logger& log) {
        // The caller here is the lambda, not LockLater, so the origin shows only the logger's
        // class.
        const auto later = [&log] { log.Info("later"); };
        later();
    }
};

// A member of a class template is spelled with its template arguments, which the origin must leave
// out.
template <typename T>
struct GoPool {
    void Take(Logger& log) { log.Warn("take"); }
};

// The compiler's own spelling of callers, not a hand-written one.
TEST(LoggerLine, OriginOfRealCallers) {
    std::vector<std::string> lines;
    Logger log = Capture("GoTower", lines);
    GoLocker locker;
    locker.Lock(log);
    locker.LockLater(log);
    // The argument std::vector<int> brings its own :: and angle brackets into the spelling, and
    // neither may be mistaken for the end of the class or the start of the method.
    GoPool<std::vector<int>>().Take(log);
    log.Info("free");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("\x1b[32mGoTower > Lock\x1b[0m"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\x1b[32mGoTower\x1b[0m"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\x1b[32mGoTower > Take\x1b[0m"), std::string::npos) << lines[2];
    // A test body is a method of the test's class.
    EXPECT_NE(lines[3].find("\x1b[32mGoTower > TestBody\x1b[0m"), std::string::npos) << lines[3];
}

TEST(LoggerMaking, ClassNameComesFromTheMakingMethod) {
    EXPECT_EQ(GoLocker().MakeLogger().FuncName(), "GoLocker");
    EXPECT_EQ(MadeInAFreeFunction().FuncName(), "root");
    // The test body is a method, but the lambda inside it is not, so it yields root just as a free
    // function does.
    const auto nested = [] { return pkg::logger::NewNodeLog(); };
    EXPECT_EQ(nested().FuncName(), "root");
    EXPECT_EQ(pkg::logger::NewNodeLog("GoLevel").FuncName(), "GoLevel");
    EXPECT_EQ(Logger().FuncName(), "root");
}

// Both loggers write to the one output given in the options, so the two lines land in the same
// vector.
TEST(LoggerMaking, CopiesShareOneWriter) {
    std::vector<std::string> lines;
    Logger log = Capture("GoLevel", lines);
    Logger copy = log;
    copy.Info({"one", At(kFree)});
    log.Info({"two", At(kFree)});
    EXPECT_EQ(lines.size(), 2u);
}

TEST(LoggerClock, WallClockTimeHasTheFixedShape) {
    std::vector<std::string> lines;
    pkg::logger::Options options;
    // Only the output is set, so the time comes from the logger's default clock and just its shape
    // can be checked.
    options.output = [&lines](std::string_view line) { lines.emplace_back(line); };
    Logger log = pkg::logger::NewNodeLog("GoLevel", options);
    log.Info("now");
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // Fatal on failure, because the checks below index the line up to position 15.
    ASSERT_GT(line.size(), 16u);
    // These are the digit positions of HH:MM:SS.ffffff; positions 2, 5 and 8 hold the separators,
    // and a space follows at 15.
    for (const int digit : {0, 1, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14}) {
        EXPECT_TRUE(line[digit] >= '0' && line[digit] <= '9') << line;
    }
    EXPECT_EQ(line.substr(2, 1), ":");
    EXPECT_EQ(line.substr(5, 1), ":");
    EXPECT_EQ(line.substr(8, 1), ".");
    EXPECT_EQ(line[15], ' ');
}

// Below Debug there is no lower name to count from, so the distance turns negative: -6 is two
// under -4 and gives DEBUG-2. The name exists even though a logger drops such a level.
TEST(LoggerLevelName, NamesBetweenTheLevels) {
    EXPECT_EQ(pkg::logger::LevelName(Level::Warn), "WARN");
    EXPECT_EQ(pkg::logger::LevelName(Level{-6}), "DEBUG-2");
    EXPECT_EQ(pkg::logger::LevelName(Level{1}), "INFO+1");
}

} // namespace
