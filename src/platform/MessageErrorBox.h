#pragma once

#include "ErrorBox.h"

namespace Zovt::Platform {

// The platform's message box: error icon, one OK button.
class MessageErrorBox : public ErrorBox
{
public:
    void show(const QString &caption, const QString &text) override;
};

} // namespace Zovt::Platform
