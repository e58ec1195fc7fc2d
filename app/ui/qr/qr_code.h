#pragma once
// QR codes: the module matrix of a text (libqrencode, byte mode, error correction M) and the painting of
// it as dark squares on a light tile with a quiet zone. QML shows it as `QrCode { text: … }` (Tavro.Ui).

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace tavro::app::ui {

struct QrMatrix {
    int size = 0;                // modules per side; 0 when the text could not be encoded
    std::vector<bool> dark;      // row after row
    bool at(int x, int y) const { return dark[size_t(y) * size_t(size) + size_t(x)]; }
    bool isEmpty() const { return size == 0; }
};

// The matrix of `text` as UTF-8; empty for an empty text or one too long for a QR code.
QrMatrix encodeQr(const QString &text);

// Paints `matrix` into `area` (the largest square that fits, centred), with `quietZone` light modules
// around it; module edges fall on whole device pixels so a scanner sees crisp squares.
void paintQr(QPainter &painter, const QRectF &area, const QrMatrix &matrix, const QColor &dark, const QColor &light,
             int quietZone = 2);

class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color MEMBER m_dark WRITE setColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor background MEMBER m_light WRITE setBackground NOTIFY coloursChanged)
    Q_PROPERTY(int quietZone MEMBER m_quietZone WRITE setQuietZone NOTIFY coloursChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &c);
    void setBackground(const QColor &c);
    void setQuietZone(int modules);
    int modules() const { return m_matrix.size; }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();
    void coloursChanged();

private:
    QString m_text;
    QrMatrix m_matrix;
    QColor m_dark = Qt::black;
    QColor m_light = Qt::white;
    int m_quietZone = 2;
};

} // namespace tavro::app::ui
