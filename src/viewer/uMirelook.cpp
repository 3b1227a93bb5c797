/*
 * Shows a browser window with three large buttons: two load pages from the program folder, the
 * third goes to the address in the settings file there. The TForm4 constructor settles
 * m_programFolder first, then makes the image list and the toolbar, which addButton() uses, then
 * the web view, and ends with FormCreate(), which sets the hints and loads the start page.
 * prepareProcess() has to run before the QApplication is constructed, while pagesFolder() needs it
 * to exist.
 */
#include "viewer/uMirelook.h"

#include "viewer/AeroButtons.h"
#include "viewer/MirelookArt.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QSettings>
#include <QStringList>
#include <QToolBar>
#include <QUrl>
#include <QWebEngineView>
#include <unistd.h>

namespace Mirelook {

namespace {

// The literals are decoded as UTF-8, since Latin-1 would garble the Cyrillic and Chinese lines.
// The join puts breaks between lines only: seven texts give six breaks and no empty last line.
QString hint(std::initializer_list<const char *> lines)
{
    QStringList texts;
    for (const char *line : lines)
        texts.append(QString::fromUtf8(line));
    return texts.join(QLatin1String("\r\n"));
}

} // namespace

QString homeHint()
{
    return hint({"Volver al Principio", "Retour au Début", "Torna all'Inizio", "Zurück zum Anfang",
                 "Tillbaka till Början", "Вернуться к началу", "回到开始"});
}

QString infoHint()
{
    return hint({"Asistencia y Feedback", "Besoin d'aide et feedback",
                 "Bisogno di Assistenza (Spagnolo/Inglese)", "Unterstützung und Feeback (nur Englisch)",
                 "Hjälp och Feeback (endast på Svenska)", "помощь (по-английски)", "在英语时需要帮助"});
}

QString webHint()
{
    return hint({"Visite nuestro Sitio Wweb", "Voir notre Site Web", "Visitate il nostro Sito",
                 "Besuchen Sie unsere Website", "Besök vår Hemsida", "Посетите наш веб-сайт",
                 "访问我们的网站"});
}

void prepareProcess()
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void prepareApplication()
{
    QApplication::setWindowIcon(MirelookArt::programIcon());
    QApplication::setDesktopFileName(QStringLiteral("app.gleanwell.Mirelook"));
}

} // namespace Mirelook

#ifndef GLW_DATA_FROM_BIN
// Appended to the executable's folder, so the path is relative: /usr/bin/ gives
// /usr/share/gleanwell once cleanPath() has resolved the two dots.
#define GLW_DATA_FROM_BIN "../share/gleanwell"
#endif

namespace {

// Its pages lie beside it in the build tree, in PREFIX/share/gleanwell once installed.
QString pagesFolder()
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // Only the start page is looked for; the other page and the settings file are taken to lie
    // with it.
    if (QFileInfo::exists(beside + QLatin1String(Mirelook::kStartPage)))
        return beside;
    const QString installed = QDir::cleanPath(beside + QLatin1String(GLW_DATA_FROM_BIN));
    return QFileInfo(installed).isDir() ? installed : beside;
}

} // namespace

TForm4::TForm4(const QString &programFolder, QWidget *parent) : QMainWindow(parent)
{
    m_programFolder = programFolder.isEmpty() ? pagesFolder() : programFolder;
    if (!m_programFolder.endsWith(QLatin1Char('/')))
        m_programFolder += QLatin1Char('/');

    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Mirelook - powered by Gleanwell"));
    QFont tahoma(QStringLiteral("Tahoma"), 8);
    tahoma.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    setFont(tahoma);

    m_imageList1 = MirelookArt::createImageList1(this);
    m_imageList1->setObjectName(QStringLiteral("ImageList1"));

    m_toolBar2 = new QToolBar(this);
    m_toolBar2->setObjectName(QStringLiteral("ToolBar2"));
    m_toolBar2->setMovable(false);
    m_toolBar2->setFloatable(false);
    // The main window's context menu lists this action; while it is hidden, the user cannot switch
    // the bar off there.
    m_toolBar2->toggleViewAction()->setVisible(false);
    m_toolBar2->setContentsMargins(0, 0, 0, 0);
    m_toolBar2->layout()->setContentsMargins(0, 0, 0, 0);
    m_toolBar2->layout()->setSpacing(0);
    // As high as the buttons from addButton(), hence the zero margins above. Three buttons of 195
    // take 585 of the window's initial 784 pixels.
    m_toolBar2->setFixedHeight(35);
    addToolBar(Qt::TopToolBarArea, m_toolBar2);

    m_aBtnHome = addButton("aBtnHome", QStringLiteral("Start Page"), 3);
    m_aBtnInfo = addButton("aBtnInfo", QStringLiteral("Provide Feedback"), 1);
    m_aBtnWeb = addButton("aBtnWeb", QStringLiteral("Vsit our Web Site"), 0);
    connect(m_aBtnHome, &QPushButton::clicked, this, &TForm4::aBtnHomeClick);
    connect(m_aBtnInfo, &QPushButton::clicked, this, &TForm4::aBtnInfoClick);
    connect(m_aBtnWeb, &QPushButton::clicked, this, &TForm4::aBtnWebClick);

    m_wb = new QWebEngineView(this);
    m_wb->setObjectName(QStringLiteral("wb"));
    setCentralWidget(m_wb);

    resize(784, 562);
    FormCreate();
}

TAeroButton *TForm4::addButton(const char *name, const QString &caption, int imageIndex)
{
    auto *button = new TAeroButton(m_toolBar2);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setFixedSize(195, 35);
    button->setImages(m_imageList1);
    button->setImageIndex(imageIndex);
    m_toolBar2->addWidget(button);
    return button;
}

void TForm4::FormCreate()
{
    m_aBtnHome->setToolTip(Mirelook::homeHint());
    m_aBtnInfo->setToolTip(Mirelook::infoHint());
    m_aBtnWeb->setToolTip(Mirelook::webHint());
    navigateLocal(QLatin1String(Mirelook::kStartPage));
}

QString TForm4::webSiteAddress() const
{
    const QSettings ini(m_programFolder + QLatin1String(Mirelook::kSettingsFile), QSettings::IniFormat);
    // The part before the slash is the ini section. A missing file or key gives an invalid value,
    // which reads as an empty string and so ends in the default below.
    const QVariant value = ini.value(QStringLiteral("Application/WebSite"));
    // An unquoted comma makes QSettings read a list; the address is the whole line.
    const QString address = value.typeId() == QMetaType::QStringList
                                ? value.toStringList().join(QLatin1Char(','))
                                : value.toString();
    return address.trimmed().isEmpty() ? QString::fromLatin1(Mirelook::kDefaultWebSite) : address.trimmed();
}

void TForm4::navigateLocal(const QString &fileName)
{
    // fromLocalFile() keeps a # in the folder's name as part of the path, where parsing it as a
    // URL would start a fragment.
    m_wb->load(QUrl::fromLocalFile(m_programFolder + fileName));
}

void TForm4::aBtnHomeClick()
{
    navigateLocal(QLatin1String(Mirelook::kStartPage));
}

void TForm4::aBtnInfoClick()
{
    navigateLocal(QLatin1String(Mirelook::kAssistPage));
}

void TForm4::aBtnWebClick()
{
    // fromUserInput() also accepts an address written without a scheme.
    m_wb->load(QUrl::fromUserInput(webSiteAddress()));
}
