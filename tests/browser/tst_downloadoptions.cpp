/*
 * Two test classes share one program. The first follows a set of download options through its
 * conversion to a flag value, through the steps that turn pictures off and on, and into the
 * request policy read from that value. The second checks the text helpers behind page events:
 * which addresses are templates or get reported, the caption trail, the excerpt and the memo
 * messages. The functions under test get what they need as arguments, so no window is involved and
 * the tests do not depend on each other's order.
 */
#include "core/browser/DownloadOptions.h"
#include "core/browser/PageEvents.h"

#include <QTest>

using namespace DownloadOptions;

// The options appear in two forms: as the bits of the set, one for each member, and as the flag
// value made from them. Rows carry plain quint32 bits, and the test bodies rebuild the set with
// fromBits().
class TestDownloadOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flagValue_data()
    {
        QTest::addColumn<quint32>("bits");
        QTest::addColumn<quint32>("value");
        QTest::newRow("empty") << 0u << 0u;
        QTest::newRow("visible browser at start") << visibleBrowserStart().bits() << 0x00004070u;
        QTest::newRow("assistant browser at start") << assistBrowserStart().bits() << 0x40004780u;
        // Bit 31 would be the sign in a signed 32-bit number, which is why flagValue() compares as
        // quint32.
        QTest::newRow("offline flag is the top bit")
            << TDownloadControlOptions{DLCTL_OFFLINEIFNOTCONNECTED}.bits() << 0x80000000u;
        // Bits 0 to 16 are set in the input, yet the result has other bits: the conversion maps
        // each member to its flag and does not copy the number.
        QTest::newRow("every member") << 0x1FFFFu << 0xC007FFF0u;
    }

    void flagValue()
    {
        QFETCH(quint32, bits);
        QFETCH(quint32, value);
        QCOMPARE(quint32(UpdateDownloadOptionValue(TDownloadControlOptions::fromBits(bits))), value);
    }

    void pixOffThenOnKeepsTheOtherMembers()
    {
        // Ordinals 7 to 15 must pass through untouched.
        const TDownloadControlOptions others{DLCTL_DOWNLOADONLY, DLCTL_NO_FRAMEDOWNLOAD, DLCTL_RESYNCHRONIZE,
                                             DLCTL_PRAGMA_NO_CACHE, DLCTL_NO_BEHAVIORS, DLCTL_NO_METACHARSET,
                                             DLCTL_URL_ENCODING_DISABLE_UTF8, DLCTL_URL_ENCODING_ENABLE_UTF8,
                                             DLCTL_OFFLINEIFNOTCONNECTED};
        // Starts with pictures allowed and scripts forbidden, because TurnPixOff() is expected to
        // remove both members, while it adds the four checked in the second loop.
        const TDownloadControlOptions start = others + TDownloadControlOptions{DLCTL_NO_SCRIPTS, DLCTL_DLIMAGES};
        const TDownloadControlOptions off = TurnPixOff(start);
        for (auto m : {DLCTL_DLIMAGES, DLCTL_VIDEOS, DLCTL_BGSOUNDS, DLCTL_NO_SCRIPTS})
            QVERIFY(!off.contains(m));
        for (auto m : {DLCTL_NO_JAVA, DLCTL_NO_RUNACTIVEXCTLS, DLCTL_NO_DLACTIVEXCTLS, DLCTL_SILENT})
            QVERIFY(off.contains(m));
        const TDownloadControlOptions on = TurnPixOn(off);
        // The way back does not end at the start set: DLCTL_NO_SCRIPTS stays away, and videos and
        // sounds are now in. The outer parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        QCOMPARE(on, (others + TDownloadControlOptions{DLCTL_DLIMAGES, DLCTL_VIDEOS, DLCTL_BGSOUNDS}));
    }

    void toolbarSwitchKeepsSilentMode()
    {
        // Unlike TurnPixOff(), imagesOff() leaves DLCTL_NO_SCRIPTS in the set, so pictures and
        // scripts go off together.
        const TDownloadControlOptions off = imagesOff(visibleBrowserStart());
        QCOMPARE(off, TDownloadControlOptions({DLCTL_PRAGMA_NO_CACHE, DLCTL_NO_DLACTIVEXCTLS, DLCTL_NO_RUNACTIVEXCTLS,
                                               DLCTL_SILENT, DLCTL_NO_JAVA, DLCTL_NO_SCRIPTS}));
        const TDownloadControlOptions on = imagesOn(off);
        // DLCTL_SILENT came in with imagesOff() and is not taken out by imagesOn(), so off and on
        // again gives the start set plus that one member.
        QCOMPARE(on, (visibleBrowserStart() + TDownloadControlOptions{DLCTL_SILENT}));
    }

    void policy_data()
    {
        QTest::addColumn<quint32>("bits");
        QTest::addColumn<bool>("images");
        QTest::addColumn<bool>("scripts");
        QTest::addColumn<bool>("noCache");
        QTest::addColumn<bool>("silent");
        QTest::newRow("visible") << visibleBrowserStart().bits() << true << true << true << false;
        QTest::newRow("assistant") << assistBrowserStart().bits() << false << false << true << true;
        // Pictures need a member that allows them, while scripts need one that forbids them. An
        // empty set therefore blocks pictures but leaves scripts running.
        QTest::newRow("nothing chosen loads no pictures") << 0u << false << true << false << false;
    }

    void policy()
    {
        QFETCH(quint32, bits);
        const RequestPolicy p = policyFor(UpdateDownloadOptionValue(TDownloadControlOptions::fromBits(bits)));
        QTEST(!p.blocks(RequestKind::Image), "images");
        QTEST(p.scriptsEnabled, "scripts");
        QTEST(p.noCache, "noCache");
        QTEST(p.silent, "silent");
        // Holds for each row, also where pictures and scripts are off: the options limit what a
        // page loads, not the page itself.
        QVERIFY(!p.blocks(RequestKind::MainFrame));
    }
};

class TestPageEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void templateAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isTemplate");
        QTest::newRow("local template") << "/opt/gleanwell/us_yellow.qnt" << true;
        QTest::newRow("same over http") << "http://example.com/us_yellow.qnt" << false;
        // The folder archive.qold is enough to make this a template address, though the file is
        // page.html: the match is not tied to the end of the address.
        QTest::newRow("folder with q extension") << "/data/archive.qold/page.html" << true;
        QTest::newRow("plain local page") << "/tmp/index.html" << false;
        QTest::newRow("https is http") << "https://x.org/a.qnt" << false;
        QTest::newRow("case matters") << "/x/A.QNT" << false;
    }

    void templateAddress()
    {
        QFETCH(QString, url);
        QTEST(PageEvents::isTemplateAddress(url), "isTemplate");
    }

    void reported_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("reported");
        QTest::newRow("web page") << "http://127.0.0.1/a" << true;
        // The maker's own site is the exception among web pages: it is visited without being
        // reported.
        QTest::newRow("maker's site") << "https://www.gleanwell.app/news" << false;
        QTest::newRow("local file") << "/tmp/index.html" << false;
    }

    void reported()
    {
        QFETCH(QString, url);
        QTEST(PageEvents::isReportedNavigation(url), "reported");
    }

    void captionTrailDuringARun()
    {
        const QString prefix = QStringLiteral("G - ");
        // The captions of a run begin with this text, so cutting off its length leaves only the
        // trail of numbers.
        const QString notice = prefix + QLatin1String(PageEvents::kExtractionNotice);
        int counter = 0;
        QString caption = QStringLiteral("whatever");
        QStringList seen;
        // The counter is passed by reference and the last caption is fed back in, as in a real
        // run. Fifteen calls cover one full round and the start of the next: seen[0] is bare,
        // seen[1] to seen[11] add 1 to 11, and seen[14] adds 1 again.
        for (int i = 0; i < 15; ++i) {
            caption = PageEvents::advanceCaptionTrail(counter, caption, prefix, true);
            seen << caption.mid(notice.size());
        }
        QCOMPARE(seen.first(), QString());
        QCOMPARE(seen[1], QStringLiteral(" \u00A4 1"));
        QCOMPARE(seen[11], QStringLiteral(" \u00A4 1 \u00A4 2 \u00A4 3 \u00A4 4 \u00A4 5 \u00A4 6 \u00A4 7 \u00A4 8 \u00A4 9 "
                                          "\u00A4 10 \u00A4 11"));
        // After 11 the trail starts again: -1 and 0 add nothing.
        QCOMPARE(seen[12], QString());
        QCOMPARE(seen[13], QString());
        QCOMPARE(seen[14], QStringLiteral(" \u00A4 1"));
    }

    void captionTrailOutsideARun()
    {
        // Outside a run the caption is returned as it is, but the counter still goes from 3 to 4.
        int counter = 3;
        const QString caption = PageEvents::advanceCaptionTrail(counter, QStringLiteral("kept"), QStringLiteral("G"), false);
        QCOMPARE(caption, QStringLiteral("kept"));
        QCOMPARE(counter, 4);
    }

    void excerpt_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("expectedLength");
        QTest::addColumn<int>("firstIndex");
        // The last column is the index in the text where the excerpt starts; -1 marks an empty
        // result, which has no first character to compare.
        QTest::newRow("shorter than 780") << 779 << 0 << -1;
        QTest::newRow("exactly 780") << 780 << 1 << 779;
        // Starting at index 779, the 1024 characters end at index 1802. With a length of 780, only
        // the character at 779 is left.
        QTest::newRow("long text is cut at 1024") << 5000 << 1024 << 779;
    }

    void excerpt()
    {
        QFETCH(int, length);
        QString text;
        // Neighbouring characters differ, so a start that is off by one is noticed: index 779
        // holds "Z", 778 holds "Y" and 780 holds "A".
        for (int i = 0; i < length; ++i)
            text += QChar(u'A' + i % 26);
        const QString got = PageEvents::assistExcerpt(text);
        QTEST(int(got.size()), "expectedLength");
        QFETCH(int, firstIndex);
        if (firstIndex >= 0)
            QCOMPARE(got.front(), text[firstIndex]);
    }

    void memoMessages()
    {
        QCOMPARE(PageEvents::gettingExtraDataMessage(QStringLiteral("about:blank")), QString());
        QCOMPARE(PageEvents::gettingExtraDataMessage(QStringLiteral("http://a/")),
                 QStringLiteral("Getting extra data from: http://a/"));
        // The maker's site is recognised in capitals as well and gives no message, just as
        // about:blank gives none above.
        QCOMPARE(PageEvents::doneCollectingMessage(QStringLiteral("http://www.GLEANWELL.app/")), QString());
        QCOMPARE(PageEvents::doneCollectingMessage(QStringLiteral("http://b/")), QStringLiteral("Done collecting data from: http://b/"));
    }
};

// Replaces the usual test macro, which makes a main() for a single class. The results are joined
// with | and not ||, so both classes run even if one fails, and the exit code is nonzero if either
// does.
int main(int argc, char *argv[])
{
    TestDownloadOptions options;
    TestPageEvents events;
    return QTest::qExec(&options, argc, argv) | QTest::qExec(&events, argc, argv);
}
#include "tst_downloadoptions.moc"
