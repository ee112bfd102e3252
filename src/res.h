#pragma once

#include <QString>

// Writes a resource stored in the program file to fileName, byte for byte, creating or
// replacing the file. Names and types match without regard to case.
// Raises Zovt::Platform::Failure when the resource is missing or the file cannot be written.
void ExtractResource(const QString &resName, const QString &resType, const QString &fileName);
