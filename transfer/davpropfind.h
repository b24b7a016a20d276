#pragma once

#include <QByteArray>
#include <QtGlobal>

// The size a WebDAV server reports in its answer to PROPFIND: the "getcontentlength"
// element of the "DAV:" namespace, whatever its prefix ("lp1:" from Apache, "ns0:"
// from the farm's file service). An answer that is not well-formed XML is searched
// for the farm's own form "<ns0:getcontentlength>...</ns0:getcontentlength>".
class DavPropfind
{
public:
    // -1: no size element; 0: one whose text is no number.
    static qint64 contentLength(const QByteArray &body);
};
