#pragma once

#include "HttpResponseReader.h"

namespace Zovt::Platform {

// Reads a response head (status line, header lines, blank line), or the trailer section after a
// chunked body, from bytes that arrive in pieces. Each call carries every byte since the start of
// the section; the parser goes on where the previous call stopped, so a head costs time linear in
// its size however it is split. Past Done or Error, later calls give the same outcome.
class HttpHeadParser
{
public:
    enum class Section
    {
        Head,
        Trailers
    };

    // maxBytes: the room left for this section, at most HttpMaxHeadSize.
    explicit HttpHeadParser(Section section = Section::Head, qsizetype maxBytes = HttpMaxHeadSize);

    HttpHeadParse resume(QByteArrayView data);
    // Bytes looked at so far in the search for line ends and the check of whole lines, counting a
    // byte again each time it is looked at again.
    qsizetype examined() const { return m_examined; }

private:
    HttpHeadParse &fail(const QString &message);
    bool takeLine(QByteArrayView line, qsizetype next);

    qsizetype m_maxBytes;
    HttpHeadParse m_result;
    bool m_haveStatus = false;
    int m_lines = 0;
    qsizetype m_lineStart = 0;  // where the line being read begins
    qsizetype m_searchFrom = 0; // no line end before this offset within that line
    qsizetype m_examined = 0;
};

} // namespace Zovt::Platform
