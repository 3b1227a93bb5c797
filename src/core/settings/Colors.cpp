/*
 * Turns colour text into a TColor, and a TColor into the RGB value used for painting.
 * StringToColor() looks through the name table first, then hands the text to parseNumber(), and
 * throws when both refuse it. A system colour stays a marked index until toRgb() looks it up in
 * kSystemRgb, so the indexes in kNames and the order of that palette must stay in step.
 */
#include "core/settings/Colors.h"

#include <array>

namespace Colors {
namespace {

struct NamedColor
{
    const char16_t *name;
    TColor value;
};

// TColor values are $00BBGGRR; system colours carry the high bit and an index.
constexpr TColor sys(int index) { return TColor(0x80000000u | unsigned(index)); }

// The search compares names, so the order here is free. Index 25 has no name, yet kSystemRgb keeps
// an entry for it so that clHotLight still finds its own at 26. clNone and clDefault lack the high
// bit, so toRgb() reads them as plain colours.
constexpr std::array<NamedColor, 52> kNames{{
    {u"clBlack", 0x000000},      {u"clMaroon", 0x000080},     {u"clGreen", 0x008000},
    {u"clOlive", 0x008080},      {u"clNavy", 0x800000},       {u"clPurple", 0x800080},
    {u"clTeal", 0x808000},       {u"clGray", 0x808080},       {u"clSilver", 0xC0C0C0},
    {u"clRed", 0x0000FF},        {u"clLime", 0x00FF00},       {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},       {u"clFuchsia", 0xFF00FF},    {u"clAqua", 0xFFFF00},
    {u"clWhite", 0xFFFFFF},      {u"clMoneyGreen", 0xC0DCC0}, {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},      {u"clMedGray", 0xA4A0A0},    {u"clNone", 0x1FFFFFFF},
    {u"clDefault", 0x20000000},  {u"clScrollBar", sys(0)},    {u"clBackground", sys(1)},
    {u"clActiveCaption", sys(2)}, {u"clInactiveCaption", sys(3)}, {u"clMenu", sys(4)},
    {u"clWindow", sys(5)},       {u"clWindowFrame", sys(6)},  {u"clMenuText", sys(7)},
    {u"clWindowText", sys(8)},   {u"clCaptionText", sys(9)},  {u"clActiveBorder", sys(10)},
    {u"clInactiveBorder", sys(11)}, {u"clAppWorkSpace", sys(12)}, {u"clHighlight", sys(13)},
    {u"clHighlightText", sys(14)}, {u"clBtnFace", sys(15)},   {u"clBtnShadow", sys(16)},
    {u"clGrayText", sys(17)},    {u"clBtnText", sys(18)},     {u"clInactiveCaptionText", sys(19)},
    {u"clBtnHighlight", sys(20)}, {u"cl3DDkShadow", sys(21)}, {u"cl3DLight", sys(22)},
    {u"clInfoText", sys(23)},    {u"clInfoBk", sys(24)},      {u"clHotLight", sys(26)},
    {u"clGradientActiveCaption", sys(27)}, {u"clGradientInactiveCaption", sys(28)},
    {u"clMenuHighlight", sys(29)}, {u"clMenuBar", sys(30)},
}};

// A light desktop scheme for the system colours, as 0xRRGGBB.
constexpr std::array<quint32, 31> kSystemRgb{
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

bool isAsciiHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Writes out only on success; on false the caller's value is untouched.
bool parseNumber(QStringView text, TColor &out)
{
    // Delphi's StrToInt: optional leading blanks and sign, decimal, "$" or "0x" hex.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    const QStringView digits = text.mid(i);
    // toLongLong would take a second sign or blanks of its own.
    if (digits.isEmpty() || !isAsciiHexDigit(digits.front()))
        return false;
    bool ok = false;
    // The check above lets the letters a to f through in either base; here "ff" without a "$"
    // fails, as base 10 has no such digits.
    const qint64 magnitude = digits.toLongLong(&ok, base);
    if (!ok)
        return false;
    // The text began with a digit, so magnitude is not negative and negating it cannot overflow.
    const qint64 value = negative ? -magnitude : magnitude;
    // Hexadecimal may fill all 32 bits; decimal must fit a signed Integer.
    if (base == 16 ? magnitude > 0xFFFFFFFFLL : (value > INT32_MAX || value < INT32_MIN))
        return false;
    // Going through quint32 keeps the 32 bits as they are: "$80000005" is 2147483653, too large
    // for a TColor, and wraps to -2147483643, the same value as clWindow.
    out = TColor(quint32(value));
    return true;
}

} // namespace

TColor StringToColor(const QString &text)
{
    // The text is compared untrimmed: "CLRED" matches, while " clRed" matches no name and is no
    // number either.
    for (const NamedColor &n : kNames) {
        if (text.compare(QStringView(n.name), Qt::CaseInsensitive) == 0)
            return n.value;
    }
    TColor value = 0;
    if (parseNumber(text, value))
        return value;
    // Empty text ends here too. The thrown type has no base class, so a handler for std::exception
    // does not catch it.
    throw ColorConversionError{QStringLiteral("'%1' is not a valid integer value").arg(text)};
}

quint32 toRgb(TColor color)
{
    const quint32 raw = quint32(color);
    if (raw & 0x80000000u) {
        // Only the low byte picks the entry, and an index past the palette's end paints black.
        const quint32 index = raw & 0xFF;
        return index < kSystemRgb.size() ? kSystemRgb[index] : 0x000000;
    }
    // Swaps the outer bytes and drops the top one: clSkyBlue, 0xF0CAA6, gives red A6, green CA,
    // blue F0, hence 0xA6CAF0.
    const quint32 red = raw & 0xFF, green = (raw >> 8) & 0xFF, blue = (raw >> 16) & 0xFF;
    return (red << 16) | (green << 8) | blue;
}

} // namespace Colors
