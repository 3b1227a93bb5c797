/*
 * Decodes bytes into text, choosing the decoder by the leading byte-order mark, which is cut off
 * before decoding.
 */
#include "core/settings/TextCodec.h"

#include <QStringDecoder>

QString decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringConverter::Utf16LE);
        return utf16(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    return QString::fromLocal8Bit(bytes);
}
