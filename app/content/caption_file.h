#pragma once
// Captions as the player renders them: an ordered list of numbered cues with start and end times. The
// subtitle service parses WebVTT and SubRip text into a ParsedCaptionFile and applies the user's delay
// by wrapping it in an OffsetCaptionFile, so changing the delay never parses again.

#include <QList>
#include <QString>

#include <memory>

namespace tavro::app {

struct Caption {
    int number = 0;
    qint64 startUs = 0;
    qint64 endUs = 0;
    QString text;
    friend bool operator==(const Caption &, const Caption &) = default;
};

class CaptionFile {
public:
    virtual ~CaptionFile() = default;
    virtual QList<Caption> captions() const = 0;
};

class ParsedCaptionFile final : public CaptionFile {
public:
    explicit ParsedCaptionFile(QList<Caption> captions) : m_captions(std::move(captions)) {}
    QList<Caption> captions() const override { return m_captions; }

private:
    QList<Caption> m_captions;
};

// The inner file's captions moved by a signed offset; times that would fall below zero become zero.
// Built anew at every read, so the inner file stays the one cached copy.
class OffsetCaptionFile final : public CaptionFile {
public:
    OffsetCaptionFile(std::shared_ptr<const CaptionFile> inner, qint64 offsetUs)
        : m_inner(std::move(inner)), m_offsetUs(offsetUs) {}
    QList<Caption> captions() const override;
    const std::shared_ptr<const CaptionFile> &inner() const { return m_inner; }
    qint64 offsetUs() const { return m_offsetUs; }

private:
    std::shared_ptr<const CaptionFile> m_inner;
    qint64 m_offsetUs;
};

// Cue blocks are separated by blank lines; a block counts when it has a timing line "start --> end"
// (hours optional, "." or "," before the milliseconds). Cues are numbered from 1 in order. WebVTT cue
// text loses its markup tags; blocks without a timing line (header, NOTE, STYLE) are skipped. Both run in
// time linear in the text.
std::shared_ptr<const CaptionFile> parseWebVtt(const QString &text);
std::shared_ptr<const CaptionFile> parseSubRip(const QString &text);

} // namespace tavro::app
