#pragma once

#include <QString>

// Writes a resource stored in the program file to fileName, byte for byte, as a new executable file
// that takes the name's place (a link of that name is replaced, not written through). Names and types match
// without regard to case. Raises Zovt::Platform::Failure when the resource is missing or the file cannot be
// written.
void ExtractResource(const QString &resName, const QString &resType, const QString &fileName);
