// The list of installed compressors and the instances opened from it. The list is
// shared by every thread, so it is guarded; an open instance belongs to its caller.
#include "platform/vcm/Vcm.h"

#include "platform/sync/Guarded.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What an HIC points to. ICOpen makes it only around a compressor that opened, so ICSendMessage
// and ICGetInfo use `compressor` without a null test; ICClose deletes it. The codes and `info` are
// copied from the registration at open time, so they outlast its removal from the list.
struct IcInstance {
    DWORD fccType;
    DWORD fccHandler;
    ICINFO info;
    std::unique_ptr<Compressor> compressor;
};

namespace {

// Compressors a module will register once it is loaded, standing in the list where they go.
struct PendingModule {
    DeferredCompressors compressors;
    std::once_flag loaded;
    // Written inside the call_once on `loaded` and read only after that call returns, which is why
    // reading it needs no lock of its own.
    std::vector<CompressorRegistration> registrations;
};

// One place in the list: a compressor, or a module's compressors not loaded yet.
struct Slot {
    // Meaningful only while `pending` is null. A pending slot holds a default registration, whose
    // type already reads as ICTYPE_VIDEO, so walks over the list test `pending` first.
    CompressorRegistration registration;
    std::shared_ptr<PendingModule> pending;
};

Guarded<std::vector<Slot>>& registry() {
    static Guarded<std::vector<Slot>> compressors;
    return compressors;
}

// Handler codes compare without regard to case, as the platform matches them.
FOURCC foldCase(FOURCC code) {
    // Each of the four bytes is folded on its own: 0x47504A4D ("MJPG") becomes 0x67706A6D
    // ("mjpg"). The unsigned char keeps tolower within its valid range, and the cast before the
    // shift keeps the top byte out of a sign bit.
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
    // Only `wanted` may be the wildcard; an entry whose own type is 0 matches no specific type.
    return wanted == 0 || sameCode(wanted, actual);
}

// Goes by the codes the module was announced with, so a match means it may hold the compressor;
// after loading it may turn out not to. Unlike the type, a handler of 0 is no wildcard.
bool pendingMatches(const PendingModule& pending, DWORD fccType, DWORD fccHandler) {
    if (!typeMatches(fccType, pending.compressors.fccType))
        return false;
    return std::any_of(pending.compressors.fccHandlers.begin(),
                       pending.compressors.fccHandlers.end(),
                       [fccHandler](DWORD code) { return sameCode(code, fccHandler); });
}

// Loads the module (once, whoever asks first; the others wait for it) and puts what it
// registered in its place.
void resolve(const std::shared_ptr<PendingModule>& pending) {
    // Must be called without the list's lock, which is taken further down and which `load` may
    // need itself. If `load` throws, the flag stays unset and the next caller tries again.
    std::call_once(pending->loaded, [&pending] {
        if (pending->compressors.load)
            pending->registrations = pending->compressors.load();
    });
    const auto compressors = registry().Lock();
    // Searched by identity, not by a remembered position, since the list may have changed while it
    // was unlocked.
    const auto at = std::find_if(compressors->begin(), compressors->end(),
                                 [&pending](const Slot& slot) { return slot.pending == pending; });
    if (at == compressors->end())
        return; // another thread put them there already
    // erase gives the place of the following slot, and inserting there keeps the order: A, module,
    // B with a module returning X and Y becomes A, X, Y, B. A module that returns nothing just
    // disappears. Both steps happen under one lock, so no reader sees the gap.
    const auto position = compressors->erase(at);
    std::vector<Slot> loaded;
    for (const CompressorRegistration& registration : pending->registrations)
        loaded.push_back(Slot{registration, nullptr});
    compressors->insert(position, loaded.begin(), loaded.end());
}

ICINFO describe(const CompressorRegistration& registration) {
    ICINFO info = registration.info;
    info.dwSize = sizeof(ICINFO);
    info.fccType = registration.fccType;
    info.fccHandler = registration.fccHandler;
    return info;
}

// The first registration with these codes, loading a module that stands before it and
// holds such a compressor.
std::optional<CompressorRegistration> findRegistration(DWORD fccType, DWORD fccHandler) {
    // Each pass either answers or loads one module and scans again from the start. Resolving takes
    // that module's slot out of the list, so a module that named the code without registering it
    // cannot be picked twice, and the search moves on to later slots.
    for (;;) {
        // A shared copy keeps the module's record alive after the lock is released, even if
        // another thread replaces its slot first.
        std::shared_ptr<PendingModule> pending;
        {
            const auto compressors = registry().Lock();
            for (const Slot& slot : *compressors) {
                if (slot.pending) {
                    if (pendingMatches(*slot.pending, fccType, fccHandler)) {
                        pending = slot.pending;
                        break;
                    }
                } else if (typeMatches(fccType, slot.registration.fccType) &&
                           sameCode(fccHandler, slot.registration.fccHandler)) {
                    // Returned by value, so the caller can use it with the list unlocked and
                    // changing.
                    return slot.registration;
                }
            }
        }
        if (!pending)
            return std::nullopt;
        resolve(pending);
    }
}

// The registration's description of the compressor with these codes.
bool ICInfoFor(DWORD fccType, DWORD fccHandler, ICINFO& info) {
    const std::optional<CompressorRegistration> found = findRegistration(fccType, fccHandler);
    if (!found)
        return false;
    info = describe(*found);
    return true;
}

} // namespace

DWORD RegisterCompressor(CompressorRegistration registration) {
    const auto compressors = registry().Lock();
    DWORD index = 0;
    for (const Slot& existing : *compressors) {
        if (existing.pending) {
            // A waiting module counts for as many compressors as it names: after one video
            // compressor and a module naming three, the new index is 4. The index holds only while
            // modules ahead register that many and nothing ahead is removed.
            if (sameCode(existing.pending->compressors.fccType, registration.fccType))
                index += static_cast<DWORD>(existing.pending->compressors.fccHandlers.size());
        } else if (sameCode(existing.registration.fccType, registration.fccType)) {
            ++index;
        }
    }
    compressors->push_back(Slot{std::move(registration), nullptr});
    return index;
}

void RegisterDeferredCompressors(DeferredCompressors compressors) {
    auto pending = std::make_shared<PendingModule>();
    pending->compressors = std::move(compressors);
    registry().Lock()->push_back(Slot{{}, std::move(pending)});
}

void UnregisterCompressor(DWORD fccHandler) {
    std::erase_if(*registry().Lock(), [fccHandler](const Slot& slot) {
        // The type is not looked at, so the code goes from every type. A module still waiting
        // keeps its slot even when it names this code.
        return !slot.pending && sameCode(slot.registration.fccHandler, fccHandler);
    });
}

FOURCC FindCompressorHandler(DWORD fccType, FOURCC code) {
    for (;;) {
        std::shared_ptr<PendingModule> pending;
        FOURCC ignoringCase = 0;
        {
            const auto compressors = registry().Lock();
            for (const Slot& slot : *compressors) {
                if (slot.pending) {
                    // Only the first candidate module is remembered and the scan goes on, because
                    // an exact match further down answers without loading anything.
                    if (!pending && pendingMatches(*slot.pending, fccType, code))
                        pending = slot.pending;
                    continue;
                }
                if (!typeMatches(fccType, slot.registration.fccType))
                    continue;
                if (slot.registration.fccHandler == code)
                    return code;
                if (sameCode(slot.registration.fccHandler, code))
                    ignoringCase = slot.registration.fccHandler;
            }
        }
        // A match that differs in case is given only when no candidate module is left, since one
        // of them could hold the exact spelling. `ignoringCase` starts again from 0 on each pass.
        if (!pending)
            return ignoringCase;
        resolve(pending);
    }
}

BOOL ICInfo(DWORD fccType, DWORD index, ICINFO* info) {
    if (info == nullptr)
        return FALSE;
    for (;;) {
        std::shared_ptr<PendingModule> pending;
        {
            const auto compressors = registry().Lock();
            // Counted afresh on each pass, as a loaded module changes what follows it. With A,
            // module, B, index 0 is answered without loading; index 1 loads the module first.
            DWORD seen = 0;
            for (const Slot& slot : *compressors) {
                if (slot.pending) {
                    // Its compressors are counted only once it tells which are installed.
                    if (typeMatches(fccType, slot.pending->compressors.fccType)) {
                        pending = slot.pending;
                        break;
                    }
                    continue;
                }
                if (!typeMatches(fccType, slot.registration.fccType))
                    continue;
                if (seen++ == index) {
                    *info = describe(slot.registration);
                    return TRUE;
                }
            }
        }
        if (!pending)
            return FALSE;
        resolve(pending);
    }
}

std::unique_ptr<Compressor> OpenCompressor(DWORD fccType, DWORD fccHandler, UINT mode) {
    const std::optional<CompressorRegistration> found = findRegistration(fccType, fccHandler);
    // The open runs outside the lock: it may take time or enumerate the list itself.
    if (!found || !found->open)
        return nullptr;
    // Null here means the same to the caller as an unknown code: no instance.
    return found->open(mode);
}

LRESULT IcErrorFor(const CompressorError& error) {
    switch (error.failure) {
    case CompressorFailure::Unsupported:
        return ICERR_UNSUPPORTED;
    case CompressorFailure::BadFormat:
        return ICERR_BADFORMAT;
    case CompressorFailure::NoMemory:
        return ICERR_MEMORY;
    case CompressorFailure::Internal:
        return ICERR_INTERNAL;
    case CompressorFailure::BadSize:
        return ICERR_BADSIZE;
    case CompressorFailure::NotOpen:
    case CompressorFailure::Failed:
        break;
    }
    // Reached by the failures without a code of their own, and by a value outside the enumeration.
    return ICERR_ERROR;
}

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) {
    std::unique_ptr<Compressor> compressor = OpenCompressor(fccType, fccHandler, mode);
    if (!compressor)
        return nullptr;
    ICINFO info{};
    if (!ICInfoFor(fccType, fccHandler, info))
        return nullptr; // unregistered meanwhile
    // The codes are spelled as registered, not as the caller asked. The caller owns the handle
    // until ICClose.
    return new IcInstance{info.fccType, info.fccHandler, info, std::move(compressor)};
}

// The questions the dialog asks, answered by the typed interface.
LRESULT ICSendMessage(HIC instance, UINT message, LPARAM param1, LPARAM param2) {
    if (instance == nullptr)
        return ICERR_BADHANDLE;
    Compressor& compressor = *instance->compressor;
    switch (message) {
    // Only the input format is judged; the output format that ICCompressQuery passes in `param2`
    // is ignored.
    case ICM_COMPRESS_QUERY: {
        const auto* input = reinterpret_cast<const BITMAPINFOHEADER*>(param1);
        if (input == nullptr)
            return ICERR_BADPARAM;
        const CompressorStatus answer = compressor.accepts(*input);
        return answer ? ICERR_OK : IcErrorFor(answer.error());
    }
    case ICM_GETINFO: {
        if (param1 == 0)
            return sizeof(ICINFO);
        // Tested before the cast below, which would turn a negative size into a huge one.
        if (param2 <= 0)
            return 0;
        const ICINFO info = compressor.describe();
        const size_t count = std::min(static_cast<size_t>(param2), sizeof info);
        std::memcpy(reinterpret_cast<void*>(param1), &info, count);
        return static_cast<LRESULT>(count);
    }
    case ICM_GETDEFAULTQUALITY:
    case ICM_GETDEFAULTKEYFRAMERATE: {
        const std::optional<DWORD> value = message == ICM_GETDEFAULTQUALITY
                                               ? compressor.defaultQuality()
                                               : compressor.defaultKeyFrameRate();
        // An absent default is reported before the pointer is checked, so a null `param1` can
        // still get ICERR_UNSUPPORTED.
        if (!value)
            return ICERR_UNSUPPORTED;
        if (param1 == 0)
            return ICERR_BADPARAM;
        *reinterpret_cast<DWORD*>(param1) = *value;
        return ICERR_OK;
    }
    case ICM_CONFIGURE:
        if (!compressor.configurable())
            return ICERR_UNSUPPORTED;
        // A `param1` of -1 with the query flag only asks whether there is a dialog, and must
        // return before -1 is taken for a window pointer.
        if (param1 == -1 && static_cast<WPARAM>(param2) == ICMF_CONFIGURE_QUERY)
            return ICERR_OK;
        return compressor.configure(reinterpret_cast<void*>(param1)) < 0 ? ICERR_UNSUPPORTED
                                                                        : ICERR_OK;
    default:
        return ICERR_UNSUPPORTED;
    }
}

LRESULT ICGetInfo(HIC compressor, ICINFO* info, DWORD size) {
    if (compressor == nullptr || info == nullptr)
        return 0;
    // Names the compressor leaves empty keep what the registration says.
    ICINFO answer = compressor->compressor->describe();
    // Stays the full structure size even when `size` cuts the copy short: a `size` of 8 gets just
    // dwSize and fccType.
    answer.dwSize = sizeof answer;
    if (answer.fccType == 0)
        answer.fccType = compressor->fccType;
    if (answer.fccHandler == 0)
        answer.fccHandler = compressor->fccHandler;
    if (answer.szName[0] == 0)
        std::memcpy(answer.szName, compressor->info.szName, sizeof answer.szName);
    if (answer.szDescription[0] == 0)
        std::memcpy(answer.szDescription, compressor->info.szDescription,
                    sizeof answer.szDescription);
    const DWORD copied = size < sizeof answer ? size : static_cast<DWORD>(sizeof answer);
    std::memcpy(info, &answer, copied);
    return static_cast<LRESULT>(copied);
}

LRESULT ICClose(HIC compressor) {
    if (compressor == nullptr)
        return ICERR_BADHANDLE;
    // Destroys the compressor too, so the handle is dead afterwards.
    delete compressor;
    return ICERR_OK;
}
