/*
 * Checks two conversions in a chain: StringToColor turns colour text into a number with red in its
 * low byte, and toRgb turns that number into the usual red-green-blue order. Each data function
 * feeds the slot it is named after, one row at a time, and text that is no colour must throw
 * ColorConversionError.
 */
#include "core/settings/Colors.h"

#include <QTest>

using namespace Colors;

class TestColors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint32>("color");
        QTest::addColumn<quint32>("rgb");
        QTest::newRow("name") << "clBlack" << qint32(0) << 0x000000u;
        QTest::newRow("name any case") << "CLWHITE" << qint32(0xFFFFFF) << 0xFFFFFFu;
        QTest::newRow("red is blue-green-red") << "clRed" << qint32(0x0000FF) << 0xFF0000u;
        QTest::newRow("hex in BGR order") << "$0000FF" << qint32(0x0000FF) << 0xFF0000u;
        QTest::newRow("hex blue") << "$FF0000" << qint32(0xFF0000) << 0x0000FFu;
        // 8454143 is 0x80FFFF: blue is 0x80, green and red are 0xFF, so toRgb gives 0xFFFF80.
        QTest::newRow("decimal") << "8454143" << qint32(8454143) << 0xFFFF80u;
        // The high bit makes this qint32 negative. Swapping the bytes of its low part would give
        // 0x0F0000, so toRgb must treat such values apart to reach 0xF0F0F0.
        QTest::newRow("system colour") << "clBtnFace" << qint32(0x8000000F) << 0xF0F0F0u;
        QTest::newRow("0x hex") << "0x00FF00" << qint32(0x00FF00) << 0x00FF00u;
    }

    void conversion()
    {
        QFETCH(QString, text);
        QFETCH(qint32, color);
        QFETCH(quint32, rgb);
        QCOMPARE(StringToColor(text), color);
        QCOMPARE(toRgb(StringToColor(text)), rgb);
    }

    void badValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("word") << "reddish";
        QTest::newRow("unknown name") << "clReddish";
        QTest::newRow("bare dollar") << "$";
        QTest::newRow("bad hex digit") << "$00GG00";
        QTest::newRow("trailing garbage") << "255px";
        QTest::newRow("decimal overflow") << "99999999999";
        QTest::newRow("second sign") << "-+5";
        QTest::newRow("sign after dollar") << "$-5";
        QTest::newRow("blank after sign") << "- 5";
        // The second sign once negated the lowest 64-bit number.
        QTest::newRow("second sign, lowest 64-bit") << "--9223372036854775808";
    }

    void badValues()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(ColorConversionError, StringToColor(text));
    }
};

QTEST_APPLESS_MAIN(TestColors)
#include "tst_colors.moc"
