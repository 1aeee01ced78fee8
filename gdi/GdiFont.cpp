#include "gdi/GdiFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>

namespace gdi {

namespace {

// Characters the font has no glyph for, and bytes that are no character, draw as .notdef.
constexpr FT_UInt kNotdefGlyph = 0;

// Larger glyph bitmaps than this are not kept: no sane font at our sizes makes them.
constexpr int32_t kMaxGlyphSide = 2048;

// Windows-1252's characters at 0x80-0x9F; 0 where it defines none.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// GDI's TEXTMETRICA constants.
constexpr uint8_t kTmpfVariablePitch = 0x01;  // TMPF_FIXED_PITCH, which means the opposite
constexpr uint8_t kTmpfVector = 0x02;
constexpr uint8_t kTmpfTrueType = 0x04;
constexpr uint8_t kFamilyRoman = 0x10;
constexpr uint8_t kFamilySwiss = 0x20;
constexpr uint8_t kFamilyModern = 0x30;

// Font units to whole pixels, rounded to nearest as GDI does for TrueType metrics.
int32_t unitsToPixels(int64_t units, int32_t pixelSize, int32_t unitsPerEm) {
    if (units <= 0) return 0;
    return static_cast<int32_t>((units * pixelSize + unitsPerEm / 2) / unitsPerEm);
}

struct VerticalUnits {
    int64_t ascent;
    int64_t descent;
};

// Windows takes a TrueType font's cell from the OS/2 table's win metrics; fonts without
// them have only the horizontal header's.
VerticalUnits verticalUnits(FT_Face face, const TT_OS2* os2) {
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0)
        return {os2->usWinAscent, os2->usWinDescent};
    return {face->ascender, -static_cast<int64_t>(face->descender)};
}

uint8_t pitchAndFamily(FT_Face face, const TT_OS2* os2) {
    uint8_t bits = kTmpfVector;
    if (FT_IS_SFNT(face)) bits |= kTmpfTrueType;
    if (FT_IS_FIXED_WIDTH(face)) return bits | kFamilyModern;
    bits |= kTmpfVariablePitch;
    // PANOSE: family kind 2 is Latin text, serif styles 2-10 have serifs, 11-13 do not.
    const bool serifs = os2 != nullptr && os2->panose[0] == 2 && os2->panose[1] >= 2 &&
                        os2->panose[1] <= 10;
    return bits | (serifs ? kFamilyRoman : kFamilySwiss);
}

// The bits of a rendered bitmap at row r (top first), whichever way its pitch runs.
const uint8_t* sourceRow(const FT_Bitmap& bitmap, int32_t r) {
    const int32_t pitch = bitmap.pitch;
    const int32_t rows = static_cast<int32_t>(bitmap.rows);
    if (pitch >= 0) return bitmap.buffer + static_cast<ptrdiff_t>(r) * pitch;
    return bitmap.buffer + static_cast<ptrdiff_t>(rows - 1 - r) * -pitch;
}

bool sourcePixelSet(const FT_Bitmap& bitmap, const uint8_t* row, int32_t column) {
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (row[column >> 3] >> (7 - (column & 7))) & 1;
    return row[column] >= 128;  // a grey embedded bitmap: half ink and more is black
}

// Copies the slot's bitmap into the font's pool as packed 1-bit rows.
void keepBitmap(const FT_GlyphSlot slot, GlyphImage& glyph, std::vector<uint8_t>& bits) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const bool usable = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ||
                        bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    const int32_t width = static_cast<int32_t>(bitmap.width);
    const int32_t rows = static_cast<int32_t>(bitmap.rows);
    if (!usable || bitmap.buffer == nullptr || width <= 0 || rows <= 0 ||
        width > kMaxGlyphSide || rows > kMaxGlyphSide)
        return;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = width;
    glyph.rows = rows;
    glyph.rowBytes = (width + 7) / 8;
    glyph.offset = static_cast<uint32_t>(bits.size());
    bits.resize(bits.size() + static_cast<size_t>(glyph.rowBytes) * rows, 0);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* source = sourceRow(bitmap, r);
        uint8_t* target = bits.data() + glyph.offset + static_cast<size_t>(r) * glyph.rowBytes;
        for (int32_t c = 0; c < width; ++c)
            if (sourcePixelSet(bitmap, source, c)) target[c >> 3] |= 0x80 >> (c & 7);
    }
}

FT_UInt glyphIndexOf(FT_Face face, uint8_t byte) {
    const uint32_t code = cp1252ToUnicode(byte);
    if (code == 0) return kNotdefGlyph;
    return FT_Get_Char_Index(face, code);  // 0, .notdef, when the font lacks it
}

// Monochrome hinting and rendering, no anti-aliasing; a glyph that fails stays empty.
void renderGlyph(FT_Face face, uint8_t byte, GdiFont& font) {
    GlyphImage& glyph = font.glyphs[byte];
    if (FT_Load_Glyph(face, glyphIndexOf(face, byte), FT_LOAD_TARGET_MONO) != 0) return;
    const FT_GlyphSlot slot = face->glyph;
    glyph.advance = std::max<int32_t>(0, static_cast<int32_t>((slot->advance.x + 32) >> 6));
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return;
    keepBitmap(slot, glyph, font.bits);
}

void renderGlyphs(FT_Face face, GdiFont& font) {
    for (int32_t byte = 0; byte < 256; ++byte) renderGlyph(face, static_cast<uint8_t>(byte), font);
    font.minLeft = 0;
    for (const GlyphImage& glyph : font.glyphs) font.minLeft = std::min(font.minLeft, glyph.left);
}

int32_t widestAdvance(const GdiFont& font) {
    int32_t widest = 0;
    for (const GlyphImage& glyph : font.glyphs) widest = std::max(widest, glyph.advance);
    return widest;
}

// tmAveCharWidth is the OS/2 table's xAvgCharWidth scaled, as GDI reports it for TrueType
// fonts; fonts without it give the width of 'x'. tmMaxCharWidth is the widest of the 256
// characters TextOutA can draw.
void fillMetrics(FT_Face face, GdiFont& font) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const TT_HoriHeader* hhea =
        static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const int32_t size = font.pixelSize;
    const int32_t em = face->units_per_EM;
    const VerticalUnits vertical = verticalUnits(face, os2);
    TEXTMETRICA& tm = font.metrics;
    tm.tmAscent = unitsToPixels(vertical.ascent, size, em);
    tm.tmDescent = unitsToPixels(vertical.descent, size, em);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - size);
    tm.tmExternalLeading = hhea != nullptr ? unitsToPixels(hhea->Line_Gap, size, em) : 0;
    const bool haveAverage = os2 != nullptr && os2->xAvgCharWidth > 0;
    tm.tmAveCharWidth = haveAverage ? unitsToPixels(os2->xAvgCharWidth, size, em)
                                    : font.glyphs[static_cast<uint8_t>('x')].advance;
    tm.tmMaxCharWidth = widestAdvance(font);
    const bool haveWeight = os2 != nullptr && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000;
    const bool bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    tm.tmWeight = haveWeight ? os2->usWeightClass : (bold ? 700 : 400);
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    // The character range GDI reports for TrueType fonts in the ANSI character set.
    tm.tmFirstChar = 0x1E;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? 0xFF : 0;
    tm.tmUnderlined = 0;
    tm.tmStruckOut = 0;
    tm.tmPitchAndFamily = pitchAndFamily(face, os2);
    tm.tmCharSet = 0;  // ANSI_CHARSET
}

bool prepareFace(FT_Face face, int32_t pixelSize) {
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
    return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) == 0;
}

}  // namespace

uint32_t cp1252ToUnicode(uint8_t byte) {
    if (byte < 0x20 || byte == 0x7F) return 0;
    if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
    return byte;
}

bool loadGdiFont(const std::string& path, int32_t pixelSize, GdiFont& font) {
    font.path = path;
    font.pixelSize = pixelSize;
    font.loaded = false;
    if (pixelSize < kMinPixelSize || pixelSize > kMaxPixelSize) return false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) == 0 &&
        prepareFace(face, pixelSize)) {
        renderGlyphs(face, font);
        fillMetrics(face, font);
        font.loaded = true;
    }
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
    return font.loaded;
}

std::string locateDefaultFont() {
    std::string path;
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono"));
    FcPattern* match = nullptr;
    if (config != nullptr && pattern != nullptr) {
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        match = FcFontMatch(config, pattern, &result);
    }
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    if (config != nullptr) FcConfigDestroy(config);
    return path;
}

}  // namespace gdi
