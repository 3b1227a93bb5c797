#pragma once

#include "core/settings/Colors.h"

#include <QString>
#include <QStringList>

// Interface texts: button hints, side-bar captions, header colours and the
// seven message texts, read from the language file with English defaults.

// The message texts other parts show. Empty until a language file was applied.
struct MessageTexts
{
    QString sNosaveExcel1;
    QString sNosaveExcel2;
    QString sNoValidTemplate;
    QString sBrowserReady;
    QString sNoTemplate;
    QString sSlowProcess;
    QString sLinesInGrid;
};

// Process-wide, as every part reads the values applied at start-up.
MessageTexts &messageTexts();

// What the language file writes into: the main window, or a test's recorder.
class LingoTarget
{
public:
    virtual ~LingoTarget() = default;
    virtual void setHint(const QString &control, const QString &text) = 0;
    virtual void setCaption(const QString &control, const QString &text) = 0;
    virtual void setHeaderColors(const QString &headerItem, Colors::TColor captionColor,
                                 Colors::TColor headerColor) = 0;
};

namespace Lingo {

struct TextKey
{
    const char *key;
    const char *defaultText; // nullptr: supplied by the caller (the web site address)
    QStringList controls;    // Buttons: hint of these; LeftBar: caption of these
};

// Keys in the order they are read and applied.
const QList<TextKey> &buttonKeys();
const QList<TextKey> &leftBarKeys();

inline constexpr int kSpeedLabelIndent = 18;

// Applies the language file at `path` to `target` and the message texts.
// The first error (a colour that is no colour) ends the applying: what was set
// before stays, nothing after it is applied, and the error reaches the caller.
void LoadLingo(const QString &path, LingoTarget &target, const QString &webSiteAddress);

// Any other text of the program's windows: `key` of `section` in the language
// file applied last, else `english`. Placeholders (%1...) stay for the caller's
// arg(). Every window text goes through here so that a language file can
// replace it; the English text stays in the code, next to its use.
QString text(const char *section, const char *key, const char *english);

// Reads the texts of the language file at `path` without a window to apply the
// captions to (programs and tests that show no main window).
void UseLanguageFile(const QString &path);

} // namespace Lingo
