/*
 * Fills the window's labels, hints and header colours and the shared message texts from one
 * language file. The two tables tie each file key to a built-in text and to the controls that show
 * it; LoadLingo() walks them, asks the file for each key and hands the answer to the target. Keys
 * the file lacks, or a file that cannot be read, yield the defaults, so a load sets every text
 * either way. The messages go into the one object that messageTexts() returns.
 */
#include "shell/Lingo.h"

#include "shell/IniFile.h"

MessageTexts &messageTexts()
{
    // One object for the process, built at the first call; references to it stay valid and see the
    // new texts after another load.
    static MessageTexts texts;
    return texts;
}

namespace Lingo {

const QList<TextKey> &buttonKeys()
{
    // Each entry holds a section, a file key, a default text and the target controls. A control's
    // name can differ from the start of its key: tbbHome.hint goes to mnBtnHome and tbbCSV.hint to
    // tbbcsv.
    static const QList<TextKey> keys{
        {Section::Buttons, "tbbBack.hint", "Go Back", {"tbbBack"}},
        {Section::Buttons, "tbbForward.hint", "Go Forward", {"tbbForward"}},
        {Section::Buttons, "tbbRefresh.hint", "Refresh Page", {"tbbRefresh"}},
        {Section::Buttons, "tbbCSV.hint", "Save as CSV text file", {"tbbcsv"}},
        {Section::Buttons, "tbbOpen.hint", "Open Page Template", {"tbbOpen"}},
        {Section::Buttons, "tbbStop.hint", "Stop Loading Page", {"tbbStop"}},
        {Section::Buttons, "tbbSaveXLS.hint", "Save as Excel data file", {"tbbSaveXLS"}},
        {Section::Buttons, "tbbClear.hint", "Empty Grid", {"tbbClear"}},
        {Section::Buttons, "tbbDelete.hint", "Delete selected lines", {"tbbDelete"}},
        {Section::Buttons, "tbbHome.hint", "Go to Start Page", {"mnBtnHome"}},
        {Section::Buttons, "tbbBug.hint", "Report a Bug", {"tbbBug"}},
        {Section::Buttons, "tbbCapture.hint", "Capture Data from current Page", {"tbbCapture"}},
        {Section::Buttons, "tbbArobase.hint", "Capture Emails and other Extras (On/Off)", {"tbbArobase"}},
        {Section::Buttons, "tbbDuplicates.hint", "Delete Duplicates", {"tbbDuplicates"}},
        {Section::Buttons, "tbbNoImg.hint", "Show Images in Browser (On/Off)", {"tbbNoImg"}},
    };
    return keys;
}

const QList<TextKey> &leftBarKeys()
{
    // A null default stands for the web site address given to LoadLingo(). The key's ending
    // matters too: ".hint" sets a hint and anything else a caption, as for mmIndic.text. One text
    // may serve several controls: itiBug.Caption goes to fddiFeedback and itiBug.
    static const QList<TextKey> keys{
        {Section::LeftBar, "itiWebsite.hint", nullptr, {"itiWebsite"}},
        {Section::LeftBar, "itiCapture.Caption", "Capture", {"itiCapture"}},
        {Section::LeftBar, "itiSaveGrid.Caption", "My Grid", {"itiSaveGrid"}},
        {Section::LeftBar, "itiClose.Caption", "Close Application", {"itiClose"}},
        {Section::LeftBar, "hiBrowse.Caption", "Browsing", {"hiBrowse"}},
        {Section::LeftBar, "hiFeedback.Caption", "Feedback", {"hiFeedback"}},
        {Section::LeftBar, "siExit.Caption", "Exit", {"siExit"}},
        {Section::LeftBar, "cbAutoTurn.Caption", "Automatic Page Turn", {"cbAutoTurn"}},
        {Section::LeftBar, "spSpeed.Caption", "                  Speed (seconds)", {"spSpeed"}},
        {Section::LeftBar, "opWeb.Caption", "Web Navigation", {"opWeb"}},
        {Section::LeftBar, "opData.Caption", "Data Grid", {"opData"}},
        {Section::LeftBar, "mmIndic.text", "Progress Indicator", {"mmIndic"}},
        {Section::LeftBar, "itiBug.Caption", "Send Bug Report", {"fddiFeedback", "itiBug"}},
        {Section::LeftBar, "itiEnquiries.Caption", "Other Enquiries", {"itiEnquiries"}},
        {Section::LeftBar, "itiWebsite.Caption", "Visit our Web Site", {"itiWebsite"}},
        {Section::LeftBar, "fddiStartPage.Caption", "Open Page...", {"fddiStartPage"}},
    };
    return keys;
}

void LoadLingo(const QString &path, LingoTarget &target, const QString &webSiteAddress)
{
    const IniFile ini(path);
    const QString buttons = QStringLiteral("Buttons");
    const QString leftBar = QStringLiteral("LeftBar");
    const QString inStrings = QStringLiteral("inStrings");

    for (const TextKey &k : buttonKeys()) {
        // The section is fixed for the loop, so an entry moved to the other table is looked up
        // under that table's section.
        const QString text = ini.readString(buttons, QLatin1String(k.key), QLatin1String(k.defaultText));
        for (const QString &control : k.controls)
            target.setHint(control, text);
    }

    const Colors::TColor headerColor =
        Colors::StringToColor(ini.readString(leftBar, QStringLiteral("hiBrowse.headercolor"), QStringLiteral("clBlack")));
    const Colors::TColor captionColor =
        Colors::StringToColor(ini.readString(leftBar, QStringLiteral("hiBrowse.CaptionColor"), QStringLiteral("clWhite")));
    // One pair of colours, read from the hiBrowse keys, serves both headers; the caption's colour
    // is passed first.
    target.setHeaderColors(QStringLiteral("hiBrowse"), captionColor, headerColor);
    target.setHeaderColors(QStringLiteral("hiFeedback"), captionColor, headerColor);

    for (const TextKey &k : leftBarKeys()) {
        const QString fallback = k.defaultText ? QString::fromLatin1(k.defaultText) : webSiteAddress;
        QString text = ini.readString(leftBar, QLatin1String(k.key), fallback);
        // An unquoted value loses its leading blanks when the file is parsed, so the indent is
        // added here. The test looks at the first control, so every entry needs at least one.
        if (k.controls.first() == QLatin1String("spSpeed"))
            text = QString(kSpeedLabelIndent, QLatin1Char(' ')) + text;
        for (const QString &control : k.controls) {
            if (QLatin1String(k.key).endsWith(QLatin1String(".hint")))
                target.setHint(control, text);
            else
                target.setCaption(control, text);
        }
    }

    MessageTexts &m = messageTexts();
    // A key present with no value yields empty text, not the default.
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
