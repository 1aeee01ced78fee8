// Text metrics: what the filter sizes text images by.
#include <gtest/gtest.h>

#include <cstring>

#include "GdiTestSupport.h"

namespace {

using gditest::ScopedEnv;
using gditest::metricsOf;

// Metrics are read through short-lived contexts and compared while environment settings choose the
// font and its size. A setting is put in place before the context that should see it is made, and
// its ScopedEnv must outlive the reading. The handle tests then pass null, foreign and deleted
// contexts, and surfaces with unusable geometry, and expect a plain refusal with the output left
// alone.
TEXTMETRICA referenceMetrics() {
    const HDC dc = gdiCreateReferenceDC();
    EXPECT_NE(dc, nullptr);
    const TEXTMETRICA metrics = metricsOf(dc);
    gdiDeleteDC(dc);
    return metrics;
}

// The comparison is bytewise, so padding counts as well as fields, and both structs must have been
// filled in the same way.
bool sameMetrics(const TEXTMETRICA& a, const TEXTMETRICA& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Clears both settings so each test starts from the default font.
class GdiMetrics : public ::testing::Test {
protected:
    // These members are built before the test body and destroyed after it, so a ScopedEnv inside a
    // test overrides them and falls back to the cleared state.
    ScopedEnv font_{"CLP_GDI_FONT", nullptr};
    ScopedEnv size_{"CLP_GDI_FONT_SIZE", nullptr};
};

// DejaVu Sans Mono at 15 pixels per em: what Wine reports for the same font at that size.
TEST_F(GdiMetrics, DefaultFontIsFixedPitch) {
    const TEXTMETRICA tm = referenceMetrics();
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmHeight, 18);
    EXPECT_EQ(tm.tmAveCharWidth, 9);
    EXPECT_EQ(tm.tmMaxCharWidth, tm.tmAveCharWidth) << "every character is as wide";
    EXPECT_EQ(tm.tmWeight, 400);
    EXPECT_GE(tm.tmInternalLeading, 0);
    // Internal leading is a part of the height, so it has to stay below it.
    EXPECT_LT(tm.tmInternalLeading, tm.tmHeight);
    EXPECT_LE(tm.tmFirstChar, tm.tmDefaultChar);
    EXPECT_LE(tm.tmDefaultChar, tm.tmLastChar);
    EXPECT_EQ(tm.tmLastChar, 0xFF);
    EXPECT_EQ(tm.tmBreakChar, ' ');
    EXPECT_EQ(tm.tmItalic, 0);
    EXPECT_EQ(tm.tmCharSet, 0);
    EXPECT_EQ(tm.tmPitchAndFamily & 0x01, 0) << "TMPF_FIXED_PITCH clear means fixed pitch";
    EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, 0x30) << "FF_MODERN";
}

TEST_F(GdiMetrics, StableAcrossContextsAndCalls) {
    const TEXTMETRICA first = referenceMetrics();
    // Neither the surface's size nor its missing palette may influence the metrics.
    gditest::TestSurface surface(8, 8, 1, true, {}, 0);
    ASSERT_NE(surface.dc(), nullptr);
    EXPECT_TRUE(sameMetrics(metricsOf(surface.dc()), first));
    EXPECT_TRUE(sameMetrics(metricsOf(surface.dc()), first));
    EXPECT_TRUE(sameMetrics(referenceMetrics(), first));
}

TEST_F(GdiMetrics, FontSettingChangesMetrics) {
    const TEXTMETRICA mono = referenceMetrics();
    const std::string sans = gditest::fontFile("DejaVu Sans");
    // fontconfig answers with its closest match when a family is not installed, and with a
    // substitute font the comparisons below would prove nothing.
    ASSERT_NE(sans.find("DejaVuSans.ttf"), std::string::npos) << sans;
    ScopedEnv setting("CLP_GDI_FONT", sans.c_str());
    const TEXTMETRICA tm = referenceMetrics();
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_NE(tm.tmAveCharWidth, mono.tmAveCharWidth);
    EXPECT_GT(tm.tmMaxCharWidth, tm.tmAveCharWidth) << "a proportional font has wider characters";
    EXPECT_NE(tm.tmPitchAndFamily & 0x01, 0) << "variable pitch";
}

TEST_F(GdiMetrics, SizeSettingScalesMetrics) {
    const TEXTMETRICA normal = referenceMetrics();
    ScopedEnv setting("CLP_GDI_FONT_SIZE", "30");
    const TEXTMETRICA tm = referenceMetrics();
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // 30 is twice the default 15, so the height should be near 36 and the width near 18. Each size
    // is rounded to whole pixels on its own, hence the tolerance of one.
    EXPECT_NEAR(tm.tmHeight, 2 * normal.tmHeight, 1);
    EXPECT_NEAR(tm.tmAveCharWidth, 2 * normal.tmAveCharWidth, 1);
}

// A setting that cannot be used leaves the default font in place.
TEST_F(GdiMetrics, UnusableSettingsFallBackToDefault) {
    const TEXTMETRICA normal = referenceMetrics();
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"CLP_GDI_FONT", "/nonexistent/NoSuchFont.ttf"},
        {"CLP_GDI_FONT", "/etc/passwd"},
        {"CLP_GDI_FONT", ""},
        {"CLP_GDI_FONT_SIZE", "huge"},
        {"CLP_GDI_FONT_SIZE", "0"},
        {"CLP_GDI_FONT_SIZE", "-14"},
        {"CLP_GDI_FONT_SIZE", "100000"},
    };
    for (const auto& c : cases) {
        // The setting ends with each pass of the loop, so just one unusable value is in force at a
        // time.
        ScopedEnv setting(c.name, c.value);
        EXPECT_TRUE(sameMetrics(referenceMetrics(), normal)) << c.name << "=" << c.value;
    }
}

TEST(GdiHandles, UnknownOrDeletedContextsAreRefused) {
    int notAContext = 0;
    const HDC deleted = gdiCreateReferenceDC();
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(gdiDeleteDC(deleted), 1);
    // No context is made between the deletion and these checks, so the stale handle cannot stand
    // for a newer one.
    const HDC refused[] = {nullptr, reinterpret_cast<HDC>(&notAContext), deleted};
    for (const HDC dc : refused) {
        TEXTMETRICA metrics;
        // A pattern other than zero is used so that a call which merely clears the struct also
        // counts as having touched it.
        std::memset(&metrics, 0x5A, sizeof metrics);
        const TEXTMETRICA before = metrics;
        EXPECT_EQ(GetTextMetricsA(dc, &metrics), 0);
        EXPECT_TRUE(sameMetrics(metrics, before)) << "metrics left untouched";
        EXPECT_EQ(TextOutA(dc, 0, 0, "Hello", 5), 0);
        // For the deleted handle this is a second deletion, which must fail and return 0.
        EXPECT_EQ(gdiDeleteDC(dc), 0);
    }
}

TEST(GdiHandles, NullMetricsPointerIsRefused) {
    // The context is valid, which leaves the null pointer as the one reason for refusal.
    const HDC dc = gdiCreateReferenceDC();
    EXPECT_EQ(GetTextMetricsA(dc, nullptr), 0);
    gdiDeleteDC(dc);
}

TEST(GdiHandles, EachReferenceContextIsNew) {
    const HDC a = gdiCreateReferenceDC();
    // Both contexts must be alive together for the comparison to mean anything, since a handle
    // value may be reused after deletion.
    const HDC b = gdiCreateReferenceDC();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(gdiDeleteDC(a), 1);
    TEXTMETRICA metrics{};
    EXPECT_NE(GetTextMetricsA(b, &metrics), 0) << "deleting one leaves the other";
    EXPECT_EQ(gdiDeleteDC(b), 1);
}

TEST(GdiHandles, SurfacesThatCannotBeDrawnGetNoContext) {
    uint8_t pixels[64] = {};
    // Eight pixels at 1 bit need one byte, so a stride of 4 is ample, and 8 rows use 32 of the 64
    // bytes. The cases below depart from this surface; "rows too short" asks for 8 bytes per row
    // at 8 bits but offers 2.
    const GdiSurface good{pixels, 8, 8, 4, 1, 1, nullptr, 0};
    struct Case {
        const char* what;
        GdiSurface surface;
    };
    const Case cases[] = {
        {"no pixels", {nullptr, 8, 8, 4, 1, 1, nullptr, 0}},
        {"width 0", {pixels, 0, 8, 4, 1, 1, nullptr, 0}},
        {"negative height", {pixels, 8, -8, 4, 1, 1, nullptr, 0}},
        {"3 bits per pixel", {pixels, 8, 8, 4, 3, 1, nullptr, 0}},
        {"rows too short", {pixels, 8, 8, 2, 8, 1, nullptr, 0}},
        {"negative stride", {pixels, 8, 8, -4, 1, 1, nullptr, 0}},
    };
    EXPECT_EQ(gdiCreateSurfaceDC(nullptr), nullptr);
    for (const Case& c : cases) EXPECT_EQ(gdiCreateSurfaceDC(&c.surface), nullptr) << c.what;
    // Accepting the unaltered surface shows that the refusals above come from the values changed.
    const HDC dc = gdiCreateSurfaceDC(&good);
    EXPECT_NE(dc, nullptr);
    gdiDeleteDC(dc);
}

}  // namespace
