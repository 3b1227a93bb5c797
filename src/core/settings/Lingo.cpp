/*
 * Fills interface texts from a language file, with defaults built into the code. LoadLingo opens
 * the file through UseLanguageFile, walks the two key tables and the message texts, and hands
 * hints, captions and colours to a LingoTarget. The opened file stays in one process-wide holder,
 * so text() keeps answering from it after the loading is done. The message texts live in a second
 * process-wide object, which LoadLingo fills last.
 */
#include "core/settings/Lingo.h"

#include "core/settings/IniFile.h"

#include <memory>

// The object is built on the first call and returned by reference, so LoadLingo writes through the
// same function that readers use.
MessageTexts &messageTexts()
{
    static MessageTexts texts;
    return texts;
}

namespace Lingo {

namespace {
// The pointer is null until UseLanguageFile has run once; text() checks for that before using it.
std::unique_ptr<IniFile> &languageFile()
{
    static std::unique_ptr<IniFile> file;
    return file;
}
} // namespace

// Replacing the pointer destroys the former IniFile, so a reference into it must not be kept
// across this call. A missing file still gives a non-null, empty IniFile.
void UseLanguageFile(const QString &path)
{
    languageFile() = std::make_unique<IniFile>(path);
}

// A key present with an empty value yields empty text, not the English: the fallback serves only
// an absent key or no file. The English is decoded as UTF-8, while section and key are taken as
// Latin-1.
QString text(const char *section, const char *key, const char *english)
{
    const QString fallback = QString::fromUtf8(english);
    const std::unique_ptr<IniFile> &file = languageFile();
    if (!file)
        return fallback;
    return file->readString(QString::fromLatin1(section), QString::fromLatin1(key), fallback);
}

// The control need not bear the key's name: tbbHome.hint sets the hint of mnBtnHome.
const QList<TextKey> &buttonKeys()
{
    static const QList<TextKey> keys{
        {"tbbBack.hint", "Go Back", {"tbbBack"}},
        {"tbbForward.hint", "Go Forward", {"tbbForward"}},
        {"tbbRefresh.hint", "Refresh Page", {"tbbRefresh"}},
        {"tbbCSV.hint", "Save as CSV text file", {"tbbcsv"}},
        {"tbbOpen.hint", "Open Page Template", {"tbbOpen"}},
        {"tbbStop.hint", "Stop Loading Page", {"tbbStop"}},
        {"tbbSaveXLS.hint", "Save as Excel data file", {"tbbSaveXLS"}},
        {"tbbClear.hint", "Empty Grid", {"tbbClear"}},
        {"tbbDelete.hint", "Delete selected lines", {"tbbDelete"}},
        {"tbbHome.hint", "Go to Start Page", {"mnBtnHome"}},
        {"tbbBug.hint", "Report a Bug", {"tbbBug"}},
        {"tbbCapture.hint", "Capture Data from current Page", {"tbbCapture"}},
        {"tbbArobase.hint", "Capture Emails and other Extras (On/Off)", {"tbbArobase"}},
        {"tbbDuplicates.hint", "Delete Duplicates", {"tbbDuplicates"}},
        {"tbbNoImg.hint", "Show Images in Browser (On/Off)", {"tbbNoImg"}},
    };
    return keys;
}

// The ending of a key decides what LoadLingo sets: ".hint" a hint, anything else a caption, so
// itiWebsite can appear twice. A null default stands for the web site address.
const QList<TextKey> &leftBarKeys()
{
    static const QList<TextKey> keys{
        {"itiWebsite.hint", nullptr, {"itiWebsite"}},
        {"itiCapture.Caption", "Capture", {"itiCapture"}},
        {"itiSaveGrid.Caption", "My Grid", {"itiSaveGrid"}},
        {"itiClose.Caption", "Close Application", {"itiClose"}},
        {"hiBrowse.Caption", "Browsing", {"hiBrowse"}},
        {"hiFeedback.Caption", "Feedback", {"hiFeedback"}},
        {"siExit.Caption", "Exit", {"siExit"}},
        {"cbAutoTurn.Caption", "Automatic Page Turn", {"cbAutoTurn"}},
        {"spSpeed.Caption", "                  Speed (seconds)", {"spSpeed"}},
        {"opWeb.Caption", "Web Navigation", {"opWeb"}},
        {"opData.Caption", "Data Grid", {"opData"}},
        {"mmIndic.text", "Progress Indicator", {"mmIndic"}},
        {"itiBug.Caption", "Send Bug Report", {"fddiFeedback", "itiBug"}},
        {"itiEnquiries.Caption", "Other Enquiries", {"itiEnquiries"}},
        {"itiWebsite.Caption", "Visit our Web Site", {"itiWebsite"}},
        {"fddiStartPage.Caption", "Open Page...", {"fddiStartPage"}},
    };
    return keys;
}

void LoadLingo(const QString &path, LingoTarget &target, const QString &webSiteAddress)
{
    UseLanguageFile(path);
    // This reference holds only until UseLanguageFile runs again.
    const IniFile &ini = *languageFile();
    const QString buttons = QStringLiteral("Buttons");
    const QString leftBar = QStringLiteral("LeftBar");
    const QString inStrings = QStringLiteral("inStrings");

    for (const TextKey &k : buttonKeys()) {
        const QString text = ini.readString(buttons, QLatin1String(k.key), QLatin1String(k.defaultText));
        for (const QString &control : k.controls)
            target.setHint(control, text);
    }

    // Both colours are converted before either header is touched, so a bad colour leaves both
    // headers as they were; the button hints above are already set by then.
    const Colors::TColor headerColor =
        Colors::StringToColor(ini.readString(leftBar, QStringLiteral("hiBrowse.headercolor"), QStringLiteral("clBlack")));
    const Colors::TColor captionColor =
        Colors::StringToColor(ini.readString(leftBar, QStringLiteral("hiBrowse.CaptionColor"), QStringLiteral("clWhite")));
    // Both headers share the colours of the hiBrowse keys.
    target.setHeaderColors(QStringLiteral("hiBrowse"), captionColor, headerColor);
    target.setHeaderColors(QStringLiteral("hiFeedback"), captionColor, headerColor);

    for (const TextKey &k : leftBarKeys()) {
        const QString fallback = k.defaultText ? QString::fromLatin1(k.defaultText) : webSiteAddress;
        QString text = ini.readString(leftBar, QLatin1String(k.key), fallback);
        if (k.controls.first() == QLatin1String("spSpeed"))
            text = QString(kSpeedLabelIndent, QLatin1Char(' ')) + text;
        // The test is on the key's ending, so "mmIndic.text" becomes a caption just as the
        // ".Caption" keys do.
        for (const QString &control : k.controls) {
            if (QLatin1String(k.key).endsWith(QLatin1String(".hint")))
                target.setHint(control, text);
            else
                target.setCaption(control, text);
        }
    }

    MessageTexts &m = messageTexts();
    const auto read = [&](const char *key, const char *defaultText) {
        return ini.readString(inStrings, QLatin1String(key), QLatin1String(defaultText));
    };
    m.sNosaveExcel1 = read("sNosaveExcel1", "Problem saving to Excel!");
    m.sNosaveExcel2 = read("sNosaveExcel2", "Saved to CSV instead...");
    m.sNoValidTemplate = read("sNoValidTemplate", "Not a valid QNTP file!");
    m.sBrowserReady = read("sBrowserReady", "Browser ready");
    m.sNoTemplate = read("sNoTemplate", "No template currently selected!");
    m.sSlowProcess = read("sSlowProcess", "Slow Process. Please wait...");
    m.sLinesInGrid = read("sLinesInGrid", "lines in grid");
}

} // namespace Lingo
