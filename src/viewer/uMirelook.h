#pragma once

#include <QMainWindow>
#include <QString>

class QToolBar;
class QWebEngineView;
class TAeroButton;
class TImageList;

namespace Mirelook {

inline constexpr auto kStartPage = "Mirelook.htm";
inline constexpr auto kAssistPage = "MLassist.htm";
inline constexpr auto kSettingsFile = "mirelook.ini";
inline constexpr auto kDefaultWebSite = "https://www.gleanwell.app/";

// The button hints: one line per language (Spanish, French, Italian, German,
// Swedish, Russian, Chinese), lines joined by CR LF.
QString homeHint();
QString infoHint();
QString webHint();

// What must hold before the application object exists: WebEngine's shared GL
// contexts, and no Chromium sandbox when running as root, where it cannot start.
void prepareProcess();

// What the application object needs once it exists: the program's icon. No
// display name is set: the desktop would add it to every window title, and the
// window's caption already names the viewer.
void prepareApplication();

} // namespace Mirelook

// The viewer window: three image buttons above the browser.
class TForm4 : public QMainWindow
{
    Q_OBJECT
public:
    // `programFolder` empty: the folder of the executable.
    explicit TForm4(const QString &programFolder = QString(), QWidget *parent = nullptr);

    // With its final separator.
    QString programFolder() const { return m_programFolder; }
    // Read from the settings file each time it is needed.
    QString webSiteAddress() const;

    QToolBar *ToolBar2() const { return m_toolBar2; }
    TAeroButton *aBtnHome() const { return m_aBtnHome; }
    TAeroButton *aBtnInfo() const { return m_aBtnInfo; }
    TAeroButton *aBtnWeb() const { return m_aBtnWeb; }
    QWebEngineView *wb() const { return m_wb; }
    TImageList *ImageList1() const { return m_imageList1; }

public Q_SLOTS:
    void aBtnHomeClick();
    void aBtnInfoClick();
    void aBtnWebClick();

private:
    void FormCreate();
    TAeroButton *addButton(const char *name, const QString &caption, int imageIndex);
    void navigateLocal(const QString &fileName);

    QString m_programFolder;
    TImageList *m_imageList1 = nullptr;
    QToolBar *m_toolBar2 = nullptr;
    TAeroButton *m_aBtnHome = nullptr;
    TAeroButton *m_aBtnInfo = nullptr;
    TAeroButton *m_aBtnWeb = nullptr;
    QWebEngineView *m_wb = nullptr;
};
