#pragma once

#include <QString>
#include <QtGlobal>

// Colours as the language files write them: VCL colour names (clBlack, clRed,
// clBtnFace…), decimal numbers, or "$" hexadecimal in blue-green-red order.
namespace Colors {

using TColor = qint32;

// Throws ColorConversionError for anything that is neither a name nor a number.
TColor StringToColor(const QString &text);

// 0xRRGGBB for painting; system colours (clBtnFace…) map to a light desktop palette.
quint32 toRgb(TColor color);

struct ColorConversionError
{
    QString text;
};

} // namespace Colors
