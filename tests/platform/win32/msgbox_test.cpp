/*
 * Tests MessageBoxA from the win32 layer. A sink installed with SetMessageBoxSink receives each
 * call's arguments and chooses the answer. With no X or Wayland display set, the box is written to
 * stderr as "caption: text" and answered with the button that closing the box would give.
 */
#include "win32/msgbox.h"

#include <gtest/gtest.h>

#include <string>

TEST(MessageBox, ASinkReceivesTheBoxAndAnswers) {
    std::string text, caption;
    UINT type = 0;
    SetMessageBoxSink([&](HWND, const char* t, const char* c, UINT ty) {
        text = t;
        caption = c;
        type = ty;
        return IDOK;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "Error", MB_ICONERROR), IDOK);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(type, MB_ICONERROR);
    // Null text and caption reach the sink as empty strings rather than crashing the string
    // assignments.
    MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
    EXPECT_EQ(text, "");
    // Removing the sink lets later tests reach the display and stderr paths.
    SetMessageBoxSink(nullptr);
}

TEST(MessageBox, WithoutADisplayTheTextGoesToStderrInUtf8) {
    // With both variables gone, the layer sees no display at all.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    // "2重起動は出来ません" in CP932.
    MessageBoxA(nullptr, "2\x8F\x64\x8B\x4E\x93\xAE\x82\xCD\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1", "Error",
                MB_ICONERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: 2重起動は出来ません\n");
}

TEST(MessageBox, WithoutADisplayEachBoxAnswersAsClosed) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const struct {
        UINT type;
        int expected;
    } cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDNO},
    };
    // Closing picks the box's cancelling button: OK alone answers IDOK, OK/Cancel answers
    // IDCANCEL, and Yes/No answers IDNO.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
    }
}
