#include "uilib/ui_resource.h"

#include "tests/platform/uilib/geometry_print.h"

#include <gtest/gtest.h>

using namespace UiLib;

TEST(ImageString, ParsesEveryAttribute) {
    struct Case {
        const char* text;
        const char* file;
        RECT source;
        bool hasSource;
        RECT corner;
        UiColor mask;
        bool hole;
        RECT dest;
        bool hasDest;
        BYTE fade;
    };
    const Case cases[] = {
        {"close_1.png", "close_1.png", {}, false, {}, 0, false, {}, false, 255},
        {"  ie\\ie_back_normal.png ", "ie/ie_back_normal.png", {}, false, {}, 0, false, {}, false, 255},
        {"file='close_1.png' source='0,25,40,50'",
         "close_1.png",
         {0, 25, 40, 50},
         true,
         {},
         0,
         false,
         {},
         false,
         255},
        {"file='menu_bk.png' corner='30,8,8,8' hole='false'",
         "menu_bk.png",
         {},
         false,
         {30, 8, 8, 8},
         0,
         false,
         {},
         false,
         255},
        {"file=\"sysset\\msg2.png\" mask='#FFFF00FF' hole='true'",
         "sysset/msg2.png",
         {},
         false,
         {},
         0xFFFF00FF,
         true,
         {},
         false,
         255},
        {"file='sysset/checked.png' dest='0,3,16,19' fade='128'",
         "sysset/checked.png",
         {},
         false,
         {},
         0,
         false,
         {0, 3, 16, 19},
         true,
         128},
        {"file='x.png' source='1,2'", "x.png", {1, 2, 0, 0}, true, {}, 0, false, {}, false, 255},
        // A broken string keeps what it could read and never throws.
        {"file='x.png' source='1,2,3,4", "x.png", {}, false, {}, 0, false, {}, false, 255},
        {"file=", "", {}, false, {}, 0, false, {}, false, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TImageAttr a = ParseImageString(c.text);
        EXPECT_EQ(a.file, c.file);
        EXPECT_EQ(a.hasSource, c.hasSource);
        if (c.hasSource) {
            EXPECT_EQ(a.source, c.source);
        }
        EXPECT_EQ(a.corner, c.corner);
        EXPECT_EQ(a.mask, c.mask);
        EXPECT_EQ(a.hole, c.hole);
        EXPECT_EQ(a.hasDest, c.hasDest);
        if (c.hasDest) {
            EXPECT_EQ(a.dest, c.dest);
        }
        EXPECT_EQ(a.fade, c.fade);
    }
}

TEST(AttributeValues, NumbersColoursAndFlags) {
    EXPECT_EQ(ParseRect("0,0,0,90"), (RECT{0, 0, 0, 90}));
    EXPECT_EQ(ParseRect(" 4, 4,6 ,6"), (RECT{4, 4, 6, 6}));
    EXPECT_EQ(ParseRect("5"), (RECT{5, 0, 0, 0}));
    EXPECT_EQ(ParseRect("-3,2,x,9"), (RECT{-3, 2, 9, 0}));
    EXPECT_EQ(ParseSize("970,660"), (SIZE{970, 660}));
    EXPECT_EQ(ParseSize(""), (SIZE{0, 0}));
    EXPECT_EQ(ParseColor("#FF326a8d"), 0xFF326A8Du);
    EXPECT_EQ(ParseColor("#326a8d"), 0xFF326A8Du); // no alpha: opaque
    EXPECT_EQ(ParseColor("0x80112233"), 0x80112233u);
    EXPECT_EQ(ParseColor("#GG0000"), 0u);
    EXPECT_EQ(ParseColor("#123456789"), 0u);
    EXPECT_TRUE(ParseBool("true"));
    EXPECT_TRUE(ParseBool("TRUE"));
    EXPECT_TRUE(ParseBool("1"));
    EXPECT_FALSE(ParseBool("false"));
    EXPECT_FALSE(ParseBool("yes"));
    EXPECT_EQ(NormalizeMemberName("./ie\\x.png"), "ie/x.png");
}
