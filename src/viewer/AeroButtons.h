#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSize>

class QStyleOptionButton;

// A list of same-size pictures shared by several buttons.
class TImageList : public QObject
{
    Q_OBJECT
public:
    TImageList(int width, int height, QObject *parent = nullptr);

    int Width() const { return m_size.width(); }
    int Height() const { return m_size.height(); }
    QSize size() const { return m_size; }
    int Count() const { return int(m_images.size()); }

    // Returns the new index, or -1 when the picture is not of the list's size.
    int Add(const QPixmap &picture);
    // An empty pixmap when the index is out of range.
    QPixmap image(int index) const;

Q_SIGNALS:
    void changed();

private:
    QSize m_size;
    QList<QPixmap> m_images;
};

enum TImagePos
{
    ipLeft,
    ipRight,
    ipTop,
    ipBottom
};

// Where the picture and the caption go inside the button.
struct TAeroLayout
{
    QRect image;   // empty when there is no picture
    QRect caption; // empty when there is no caption
};

// Picture and caption as one block centred in `content`, the picture on the
// `pos` side and `spacing` pixels from the caption; no gap when either is
// missing (an empty size). Right-to-left swaps left and right.
TAeroLayout aeroButtonLayout(const QRect &content, const QSize &imageSize, const QSize &captionSize,
                             TImagePos pos, int spacing, Qt::LayoutDirection direction);

// The themed state of the button, decided in this order.
enum class TAeroState
{
    Disabled,
    Pressed,
    Hot,
    Defaulted,
    Normal
};

TAeroState aeroButtonState(bool enabled, bool pressed, bool hot, bool defaulted);

// A push button that shows a picture from an image list beside its caption.
class TAeroButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(TImageList *Images READ Images WRITE setImages)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE setImageIndex)
    Q_PROPERTY(TImagePos ImagePos READ ImagePos WRITE setImagePos)
    Q_PROPERTY(int Spacing READ Spacing WRITE setSpacing)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE setWordWrap)
    Q_PROPERTY(QString Version READ Version WRITE setVersion)
public:
    explicit TAeroButton(QWidget *parent = nullptr);

    TImageList *Images() const { return m_images; }
    void setImages(TImageList *images);
    int ImageIndex() const { return m_imageIndex; }
    void setImageIndex(int index);
    TImagePos ImagePos() const { return m_imagePos; }
    void setImagePos(TImagePos pos);
    int Spacing() const { return m_spacing; }
    void setSpacing(int spacing);
    bool WordWrap() const { return m_wordWrap; }
    void setWordWrap(bool wrap);

    static quint32 GetVersionNr();
    QString Version() const;
    // Kept so that stored forms can carry the property; the value is fixed.
    void setVersion(const QString &) {}

    // True when the button follows the style; false under Qt's classic
    // "windows" style, which stands for visual styles switched off.
    bool styledMode() const;
    bool hasPicture() const;
    // Where the picture and caption go in the current state.
    TAeroLayout contentLayout() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QRect contentRect(const QStyleOptionButton &option) const;
    QSize captionSize(const QRect &content) const;
    int textFlags() const;
    void drawStyled(QPainter &painter, QStyleOptionButton &option);
    void drawClassic(QPainter &painter);
    void drawContent(QPainter &painter, const TAeroLayout &layout);

    QPointer<TImageList> m_images;
    int m_imageIndex = -1;
    TImagePos m_imagePos = ipLeft;
    int m_spacing = 4;
    bool m_wordWrap = false;
    bool m_hot = false;
};
