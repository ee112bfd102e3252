#pragma once

#include "ErrorBox.h"

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace Zovt::Platform {

// The platform's message box: error icon, one OK button. Whatever the text, the box fits the
// screen: it shows the first lines, each cut in its middle when long, then how many more there
// were; the standard error gets the whole text.
class MessageErrorBox : public ErrorBox
{
public:
    void show(const QString &caption, const QString &text) override;

    // The box show() opens, not yet shown.
    static std::unique_ptr<QMessageBox> makeBox(const QString &caption, const QString &text, QWidget *parent);
};

inline constexpr qsizetype MaxBoxLines = 10;
inline constexpr qsizetype MaxBoxLineLength = 120;

// The text a box shows of a report: at most MaxBoxLines lines of at most MaxBoxLineLength characters.
QString boxText(const QString &text);

} // namespace Zovt::Platform
