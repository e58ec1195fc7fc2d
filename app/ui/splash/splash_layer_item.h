#pragma once
// The splash layer as a Qt Quick item (QML type `SplashLayerPainter`): paints the frame at `progress` in
// the active skin.

#include <QQuickPaintedItem>

namespace tavro::app::ui {

class SplashLayerItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QString tagline READ tagline WRITE setTagline NOTIFY taglineChanged)

public:
    explicit SplashLayerItem(QQuickItem *parent = nullptr);
    double progress() const { return m_progress; }
    void setProgress(double t);
    QString tagline() const { return m_tagline; }
    void setTagline(const QString &text);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void progressChanged();
    void taglineChanged();

protected:
    void componentComplete() override;

private:
    double m_progress = 0;
    QString m_tagline;
};

} // namespace tavro::app::ui
