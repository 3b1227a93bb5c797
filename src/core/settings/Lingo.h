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

} // namespace Lingo
