// The stand-in tool installed as the Maxwell scene probe (mxsprobe) answers the
// client's command line
//
//   mxsprobe <access word> -mxs <scene>
//
// from a sample scene in a text form of ours, one directive a line ("#" starts a
// comment, "$SCENEDIR" in a value stands for the scene's folder):
//
//   camera <name> <resolution>  cam|<name> and camres_<name>|<resolution>
//   sl <number>                 sl|<number>          version <text>  version|<text>
//   gpu <value>                 gpu|<value>          output <path>   rgbfile|<path>
//   texture <path>              tex|<path>           active <name>   activecam|<name>
//   err <text>                  err|<text>           extensions <v>  extensions|<v>
//   reply <line>                the line as it stands
//   no-success                  no closing "success|1"
//   stderr / stdout             where the following lines go
//   line-end lf|crlf|cr         how lines end from here on
//   nul                         a NUL byte (what follows it on that stream is cut)
//   crash                       ends by a signal at this place
//   hang                        waits for ever at this place
//
// A wrong access word, a wrong command line or an unreadable scene answer "error".
// Every call appends its arguments to <program>.log (see logToolCall).
#include "maxwellprobe.h"

#include "toolcall.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

class Reply
{
public:
    void line(const QString &text) { write(text.toUtf8() + m_lineEnd); }
    void write(const QByteArray &bytes) { Standin::writeNow(m_stream, bytes); }
    void toStderr(bool yes) { m_stream = yes ? stderr : stdout; }
    void setLineEnd(const QByteArray &end) { m_lineEnd = end; }

private:
    FILE *m_stream = stdout;
    QByteArray m_lineEnd = "\n";
};

} // namespace

int maxwellProbe(const QStringList &arguments)
{
    logToolCall(arguments);

    Reply reply;
    if (arguments.size() != 3 || arguments.at(0) != QLatin1String(PESK_TOOL_ACCESS_WORD)
        || arguments.at(1) != QLatin1String("-mxs")) {
        reply.line(QStringLiteral("error"));
        return 2;
    }
    QFile scene(arguments.at(2));
    if (!scene.open(QIODevice::ReadOnly)) {
        reply.line(QStringLiteral("error"));
        return 1;
    }
    const QString sceneDir = QFileInfo(scene).absolutePath();

    bool success = true;
    const QStringList lines = QString::fromUtf8(scene.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int blank = line.indexOf(QLatin1Char(' '));
        const QString word = blank < 0 ? line : line.left(blank);
        const QString value = blank < 0 ? QString() : line.mid(blank + 1).replace(QLatin1String("$SCENEDIR"), sceneDir);
        if (word == QLatin1String("camera")) {
            const int last = value.lastIndexOf(QLatin1Char(' '));
            const QString name = value.left(last);
            reply.line(QStringLiteral("cam|") + name);
            reply.line(QStringLiteral("camres_") + name + QLatin1Char('|') + value.mid(last + 1));
        } else if (word == QLatin1String("sl") || word == QLatin1String("version") || word == QLatin1String("gpu")
                   || word == QLatin1String("err") || word == QLatin1String("extensions")) {
            reply.line(word + QLatin1Char('|') + value);
        } else if (word == QLatin1String("output")) {
            reply.line(QStringLiteral("rgbfile|") + value);
        } else if (word == QLatin1String("texture")) {
            reply.line(QStringLiteral("tex|") + value);
        } else if (word == QLatin1String("active")) {
            reply.line(QStringLiteral("activecam|") + value);
        } else if (word == QLatin1String("reply")) {
            reply.line(value);
        } else if (word == QLatin1String("no-success")) {
            success = false;
        } else if (word == QLatin1String("stderr") || word == QLatin1String("stdout")) {
            reply.toStderr(word == QLatin1String("stderr"));
        } else if (word == QLatin1String("line-end")) {
            reply.setLineEnd(value == QLatin1String("crlf") ? "\r\n" : value == QLatin1String("cr") ? "\r" : "\n");
        } else if (word == QLatin1String("nul")) {
            reply.write(QByteArray(1, '\0'));
        } else if (word == QLatin1String("crash")) {
            std::abort();
        } else if (word == QLatin1String("hang")) {
            Standin::hang();
        }
    }
    if (success)
        reply.line(QStringLiteral("success|1"));
    return 0;
}
