// Reads one string value ("FileVersion", "LegalCopyright", ...) of a file's version
// resource. A value that cannot be read becomes "Failure getting <key>".
#pragma once

#include "platform/Types.h"

#include <string>

class VersionInfo {
public:
    VersionInfo();
    virtual ~VersionInfo();

    // From the running executable.
    void GetValue(const std::string& key, std::string& value);
    void GetValueFromFile(const std::string& path, const std::string& key, std::string& value);

private:
    DWORD language_;
};
