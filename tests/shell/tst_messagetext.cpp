// Message texts built from outside text stay within what a window can show.
#include "core/settings/MessageText.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

// QTest calls a test slot once per row of the table filled by the slot of the same name plus
// _data. One slot shows a real message box, so this program needs a full application object and a
// window system.
class TestMessageText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString dots = QStringLiteral("...");
        QTest::newRow("short text as it is") << QStringLiteral("Your software is up to date!")
                                             << QStringLiteral("Your software is up to date!");
        QTest::newRow("trailing line break kept") << QStringLiteral("x f-w 99991231\n")
                                                  << QStringLiteral("x f-w 99991231\n");
        QTest::newRow("CR LF and CR read as line breaks") << QStringLiteral("a\r\nb\rc") << QStringLiteral("a\nb\nc");
        QString lines;
        for (int i = 0; i < 30; ++i)
            lines += QString::number(i) + u'\n';
        // The dots take the last allowed line, so only kMaxLines - 1 lines of the text remain.
        // Raising that limit past the 30 lines built above would make this row wrong.
        QStringList first;
        for (int i = 0; i < MessageText::kMaxLines - 1; ++i)
            first << QString::number(i);
        QTest::newRow("too many lines") << lines << first.join(u'\n') + u'\n' + dots;
        // The 500 characters are cut to 200 with the dots counted in: 39 words of 5 make 195, then
        // "wo" and three dots.
        QTest::newRow("long line") << QStringLiteral("word ").repeated(100)
                                   << QStringLiteral("word ").repeated(39) + QStringLiteral("wo...");
        // A word without spaces is broken every 60 characters and loses nothing: 130 gives 60, 60
        // and 10.
        QTest::newRow("long word broken onto lines")
            << QString(130, u'y') << QString(60, u'y') + u'\n' + QString(60, u'y') + u'\n' + QString(10, u'y');
        // Each emoji takes two UTF-16 units, so the text is 196 + 4 + 1 = 201 long. Keeping 197
        // units before the dots would split the first emoji, so it is dropped whole and the result
        // is 199 long.
        QTest::newRow("no half character") << QStringLiteral("a ").repeated(98) + QStringLiteral("\U0001F600\U0001F600z")
                                           << QStringLiteral("a ").repeated(98) + dots;
    }

    void fitted()
    {
        QFETCH(QString, text);
        QTEST(MessageText::fitted(text), "expected");
    }

    void fittedStaysWithinItsLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("200,000 line feeds") << QStringLiteral("20120115") + QString(200000, u'\n');
        QTest::newRow("one word of 100,000 letters") << QString(100000, u'w');
        QTest::newRow("100,000 short lines") << QStringLiteral("line\n").repeated(100000);
        QTest::newRow("many long lines") << (QString(90, u'z') + u'\n').repeated(1000);
        QTest::newRow("many long lines of words") << (QStringLiteral("word ").repeated(40) + u'\n').repeated(100);
    }

    // The limits hold, and a message window of the fitted text fits on the screen.
    void fittedStaysWithinItsLimits()
    {
        QFETCH(QString, text);
        const QString shown = MessageText::fitted(text);
        QVERIFY(shown.size() <= MessageText::kMaxLength);
        // A final line break yields one more, empty entry here, and that entry counts against
        // kMaxLines too.
        const QStringList lines = shown.split(u'\n');
        QVERIFY(lines.size() <= MessageText::kMaxLines);
        for (const QString &line : lines)
            QVERIFY(line.size() <= MessageText::kMaxLineLength);

        QMessageBox box(QMessageBox::Information, QStringLiteral("Gleanwell"), shown);
        box.setWindowModality(Qt::NonModal);
        box.show();
        // The frame belongs to the window system, so its size can be measured only once the window
        // is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QRect screen = box.screen()->availableGeometry();
        QVERIFY2(box.frameGeometry().height() <= screen.height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(box.frameGeometry().height()).arg(screen.height())));
        QVERIFY2(box.frameGeometry().width() <= screen.width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(box.frameGeometry().width()).arg(screen.width())));
    }

    void excerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << QStringLiteral("<h1>Error</h1>") << QStringLiteral("<h1>Error</h1>");
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc\rd") << QStringLiteral("a b c d");
        // The three dots count toward kExcerptLength, which must stay below 200 for this row to
        // cut anything.
        QTest::newRow("cut") << QString(200, u'q') << QString(MessageText::kExcerptLength - 3, u'q') + "...";
    }

    void excerpt()
    {
        QFETCH(QString, text);
        QTEST(MessageText::excerpt(text), "expected");
    }
};

QTEST_MAIN(TestMessageText)
#include "tst_messagetext.moc"
