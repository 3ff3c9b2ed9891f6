#include "diagnostics/ErrorReporting.h"

#include "resources/FormatText.h"
#include "resources/Messages.h"

#include "platform/ui/MessageBox.h"
#include "resources/StringTable.h"

#include <cstring>


namespace {

// The system's whole wording of `code`; empty when it has none.
std::string systemText(DWORD code) {
    const int number = static_cast<int>(code);
    // glibc names every code it has a text for; for the others strerror_r only makes up
    // "Unknown error N", which is no wording at all.
    if (code == 0 || number < 0 || strerrorname_np(number) == nullptr) {
        return std::string();
    }
    char buffer[1024];
    const char* text = strerror_r(number, buffer, sizeof buffer);
    return text ? text : "";
}

} // namespace

std::string GetErrorText(DWORD code, size_t size) {
    if (size == 0) {
        return std::string();
    }
    std::string text = systemText(code);
    if (text.size() > size - 1) {
        text.resize(size - 1);
    }
    return text;
}

void ReportApiError(const char* api, bool shown) {
    const int saved = errno;
    const DWORD code = GetLastError();
    const std::string message = systemText(code);
    const std::string text =
        FormatText("ERROR: API    = %s.\n   error code = %d.\n   message    = %s.\n",
                   api ? api : "", static_cast<int>(code), message.c_str());
    if (shown) {
        ShowMessageBox(text, nullptr, MB_OK);
    }
    // The caller goes on as if nothing was reported.
    errno = saved;
}

void ReportAviError(const char* function, DWORD lastError, HRESULT result) {
    ReportVideoError(function, GetErrorText(lastError, 512), result, LoadString(5));
}

void ReportVideoError(const char* function, const std::string& errorText, HRESULT result,
                      const std::string& caption) {
    const DWORD code = static_cast<DWORD>(result);
    // Facility 4 (FACILITY_ITF) is where every AVIFile error lives.
    const char* hint =
        ((code >> 16) & 0xFFF) == 4 ? "\n(Interface/Codec Error. Try a different Codec)" : "";
    const std::string text = messages::AviError(function ? function : "", errorText, code, hint);
    ShowMessageBox(text, caption.c_str(), MB_ICONHAND);
}
