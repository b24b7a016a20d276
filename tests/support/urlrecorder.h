#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the URLs that the code would hand to the desktop (browser, file manager) for
// the given schemes while it lives, so that nothing is opened for real.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    explicit UrlRecorder(const QStringList &schemes = {QStringLiteral("file"), QStringLiteral("http"),
                                                       QStringLiteral("https")});
    ~UrlRecorder() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url);

private:
    QStringList m_schemes;
};
