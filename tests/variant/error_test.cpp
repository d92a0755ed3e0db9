// Engine error numbers: their texts and the bridge from and to library errors.
#include "variant/Error/Error.h"

#include <gtest/gtest.h>

namespace {

using gd::ErrorCode::Code;

// Covers both ends of the numbered texts: 0 and 49 lie just outside 1 to 48, and along with 255
// they get the fallback text that carries the number.
TEST(ErrorCode, Texts) {
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {1, "Failed"},
        {5, "Parameter range error"},
        {7, "File not found"},
        {12, "File can't open"},
        {18, "File EOF"},
        {27, "Connection error"},
        {43, "Parse error"},
        {48, "Printer on fire"},
        {0, "Unknown Error.Code: 0"},
        {49, "Unknown Error.Code: 49"},
        {255, "Unknown Error.Code: 255"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(gd::ErrorCode::Text(static_cast<Code>(number)), text) << number;
    }
    // The table casts plain numbers, so it would not notice an enumerator that moved; these two
    // lines tie names to numbers.
    EXPECT_EQ(static_cast<unsigned>(Code::PrinterOnFire), 48u);
    EXPECT_EQ(static_cast<unsigned>(Code::ConnectionError), 27u);
}

// Going in, an error becomes Failed whatever its message says, and no error becomes Ok. Coming
// back, the code's text becomes the message.
TEST(ErrorCode, FromAndToLibraryErrors) {
    const gd::Error any_error("whatever it says");
    EXPECT_EQ(gd::ErrorCode::New(nullptr), Code::Ok);
    EXPECT_EQ(gd::ErrorCode::New(&any_error), Code::Failed);
    EXPECT_EQ(gd::ErrorCode::New(std::optional<gd::Error>{}), Code::Ok);
    EXPECT_EQ(gd::ErrorCode::New(gd::Result<void>(gd::Error("x"))), Code::Failed);

    EXPECT_TRUE(gd::ErrorCode::Check(Code::Ok).ok());
    const gd::Result<void> failed = gd::ErrorCode::Check(Code::CantConnect);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "Can't connect");
}

} // namespace
