#pragma once

#include <QApplication>

namespace Zovt::Platform {

class ErrorBox;

// The boundary between handlers and Qt's event loop: an error escaping any handler becomes the
// standard error report, and the program goes on.
class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    GuardedApplication(int &argc, char **argv, ErrorBox &errorBox);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(const QString &message);

    ErrorBox &m_errorBox;
};

} // namespace Zovt::Platform
