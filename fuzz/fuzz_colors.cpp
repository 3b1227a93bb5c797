// Colour conversion over arbitrary text: names, signs, "$" and "0x" prefixes,
// numbers at and past the 32- and 64-bit limits.
#include "FuzzInput.h"
#include "core/settings/Colors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const Colors::TColor color = Colors::StringToColor(text);
        (void)Colors::toRgb(color);
        // Whatever is accepted converts the same way twice.
        FUZZ_CHECK(Colors::StringToColor(text) == color);
    } catch (const Colors::ColorConversionError &e) {
        FUZZ_CHECK(e.text.contains(text));
    }
    return 0;
}
