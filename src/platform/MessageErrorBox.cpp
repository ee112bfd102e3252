#include "MessageErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace Zovt::Platform {

namespace {

// Both ends of a long line say the most: a path's folder and its file, a name and its reason.
QString shortened(const QString &line)
{
    if (line.size() <= MaxBoxLineLength)
        return line;
    const qsizetype head = (MaxBoxLineLength - 1) / 2;
    const qsizetype tail = MaxBoxLineLength - 1 - head;
    return line.left(head) + u'\u2026' + line.right(tail);
}

} // namespace

QString boxText(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (lines.size() > MaxBoxLines) {
        const qsizetype more = lines.size() - (MaxBoxLines - 1);
        lines.resize(MaxBoxLines - 1);
        lines.append(QStringLiteral("... and %1 more lines").arg(more));
    }
    for (QString &line : lines)
        line = shortened(line);
    return lines.join(u'\n');
}

std::unique_ptr<QMessageBox> MessageErrorBox::makeBox(const QString &caption, const QString &text,
                                                      QWidget *parent)
{
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::Critical, caption, boxText(text), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void MessageErrorBox::show(const QString &caption, const QString &text)
{
    // Also on the standard error, where the session's log and scripts that start the program read it.
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    makeBox(caption, text, QApplication::activeWindow())->exec();
}

} // namespace Zovt::Platform
