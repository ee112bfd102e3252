#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace Zovt::Viewer {

// The schedule text as the pane shows it: up to the first NUL, every line end one line break
// (CR LF, a lone CR and a lone LF alike), decoded from code page 936. A line longer than
// 4,096 characters goes on in a new paragraph every 4,096 characters.
QString scheduleText(QByteArray bytes);

// Whether the document already holds text as scheduleText() made it.
bool showsText(const QTextDocument &document, const QString &text);

} // namespace Zovt::Viewer
