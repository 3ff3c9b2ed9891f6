// The list of installed compressors and the instances opened from it. The list is
// shared by every thread, so it is guarded; an open instance belongs to its caller.
#include "platform/vcm/Vcm.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

struct IcInstance {
    DWORD fccType;
    DWORD fccHandler;
    ICINFO info;
    std::unique_ptr<CompressorDriver> driver;
};

namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<CompressorRegistration>& registry() {
    static std::vector<CompressorRegistration> compressors;
    return compressors;
}

// Handler codes compare without regard to case, as the platform matches them.
FOURCC foldCase(FOURCC code) {
    FOURCC folded = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = static_cast<unsigned char>((code >> shift) & 0xFF);
        folded |= static_cast<FOURCC>(std::tolower(c)) << shift;
    }
    return folded;
}

bool sameCode(FOURCC a, FOURCC b) {
    return foldCase(a) == foldCase(b);
}

// fccType 0 stands for every type, as in the platform's enumeration.
bool typeMatches(FOURCC wanted, FOURCC actual) {
    return wanted == 0 || sameCode(wanted, actual);
}

ICINFO describe(const CompressorRegistration& registration) {
    ICINFO info = registration.info;
    info.dwSize = sizeof(ICINFO);
    info.fccType = registration.fccType;
    info.fccHandler = registration.fccHandler;
    return info;
}

} // namespace

DWORD RegisterCompressor(CompressorRegistration registration) {
    std::lock_guard lock(registryMutex());
    DWORD index = 0;
    for (const auto& existing : registry()) {
        if (sameCode(existing.fccType, registration.fccType))
            ++index;
    }
    registry().push_back(std::move(registration));
    return index;
}

void UnregisterCompressor(DWORD fccHandler) {
    std::lock_guard lock(registryMutex());
    std::erase_if(registry(), [fccHandler](const CompressorRegistration& registration) {
        return sameCode(registration.fccHandler, fccHandler);
    });
}

BOOL ICInfo(DWORD fccType, DWORD index, ICINFO* info) {
    if (info == nullptr)
        return FALSE;
    std::lock_guard lock(registryMutex());
    DWORD seen = 0;
    for (const auto& registration : registry()) {
        if (!typeMatches(fccType, registration.fccType))
            continue;
        if (seen++ == index) {
            *info = describe(registration);
            return TRUE;
        }
    }
    return FALSE;
}

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) {
    CompressorRegistration found;
    {
        std::lock_guard lock(registryMutex());
        for (const auto& registration : registry()) {
            if (typeMatches(fccType, registration.fccType) &&
                sameCode(fccHandler, registration.fccHandler)) {
                found = registration;
                break;
            }
        }
    }
    // The driver's open runs outside the lock: it may take time or enumerate itself.
    if (!found.open)
        return nullptr;
    std::unique_ptr<CompressorDriver> driver = found.open(mode);
    if (!driver)
        return nullptr;
    return new IcInstance{found.fccType, found.fccHandler, describe(found), std::move(driver)};
}

LRESULT ICSendMessage(HIC compressor, UINT message, LPARAM param1, LPARAM param2) {
    if (compressor == nullptr)
        return ICERR_BADHANDLE;
    return compressor->driver->Message(message, param1, param2);
}

LRESULT ICGetInfo(HIC compressor, ICINFO* info, DWORD size) {
    if (compressor == nullptr || info == nullptr)
        return 0;
    // Fields the driver leaves alone keep what the registration says.
    ICINFO answer = compressor->info;
    const LRESULT filled = compressor->driver->Message(
        ICM_GETINFO, reinterpret_cast<LPARAM>(&answer), static_cast<LPARAM>(sizeof answer));
    if (filled <= 0)
        return 0;
    DWORD copied = size < sizeof answer ? size : static_cast<DWORD>(sizeof answer);
    if (static_cast<uintptr_t>(filled) < copied)
        copied = static_cast<DWORD>(filled);
    std::memcpy(info, &answer, copied);
    return static_cast<LRESULT>(copied);
}

LRESULT ICClose(HIC compressor) {
    if (compressor == nullptr)
        return ICERR_BADHANDLE;
    delete compressor;
    return ICERR_OK;
}
