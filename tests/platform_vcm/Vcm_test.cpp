// The compression manager's registry and instances, with fake drivers.
#include "platform/vcm/Vcm.h"
#include "support/QuestionOnlyCompressor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a fake driver reports back to its test. It lives outside the driver, so `destroyed` can
// still be read once the driver is gone, and it must outlive every instance that points to it.
struct Calls {
    std::vector<std::string> asked;
    const BITMAPINFOHEADER* queried = nullptr;
    bool destroyed = false;
};

// Answers the dialog's questions and records them.
class EchoDriver : public QuestionOnlyCompressor {
public:
    explicit EchoDriver(Calls* calls) : calls_(calls) {}
    ~EchoDriver() override { calls_->destroyed = true; }
    // Fills only the description and the flags. The name, codes and size stay zero here, so a test
    // that sees them in ICGetInfo knows they did not come from the driver. The copy includes the
    // terminator: 20 characters plus one, at 2 bytes each, are 42 bytes.
    ICINFO describe() const override {
        calls_->asked.push_back("describe");
        ICINFO info{};
        std::u16string description = u"Echo from the driver";
        std::memcpy(info.szDescription, description.c_str(),
                    (description.size() + 1) * sizeof(char16_t));
        info.dwFlags = VIDCF_QUALITY;
        return info;
    }
    std::optional<DWORD> defaultQuality() const override { return 6100; }
    CompressorStatus accepts(const BITMAPINFOHEADER& input) const override {
        calls_->asked.push_back("accepts");
        // Keeps the address, not a copy, so a test can check that the caller's own header reached
        // the driver.
        calls_->queried = &input;
        return Done{};
    }

private:
    Calls* calls_;
};

// Builds a registration whose open function makes an EchoDriver. The function holds the raw
// pointers `calls` and `openedMode`, so both must stay alive for as long as the entry can be
// opened. With `opens` false it stands for a compressor that is known but cannot be opened.
CompressorRegistration registration(FOURCC type, FOURCC handler, Calls* calls,
                                    UINT* openedMode = nullptr, bool opens = true) {
    CompressorRegistration r;
    r.fccType = type;
    r.fccHandler = handler;
    std::u16string name = u"Fake";
    std::memcpy(r.info.szName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    // Zero here means that a VIDCF_QUALITY seen later can only have come from the driver's
    // describe().
    r.info.dwFlags = 0;
    r.open = [calls, openedMode, opens](UINT mode) -> std::unique_ptr<Compressor> {
        // The mode is stored before the refusal below, so a test can tell a refused open from one
        // that was never asked.
        if (openedMode != nullptr)
            *openedMode = mode;
        if (!opens)
            return nullptr;
        return std::make_unique<EchoDriver>(calls);
    };
    return r;
}

constexpr FOURCC kOther = mmioFOURCC('a', 'u', 'd', 'c');

// Every test registers its own codes and removes them again; the registry is shared.
class Vcm : public ::testing::Test {
protected:
    // Removing the codes also drops the open functions that point into this fixture's `calls`.
    void TearDown() override {
        for (FOURCC code : registered)
            UnregisterCompressor(code);
    }
    // The code is noted before `r` is moved from. The result is the new entry's index among those
    // of its own type.
    DWORD add(CompressorRegistration r) {
        registered.push_back(r.fccHandler);
        return RegisterCompressor(std::move(r));
    }
    // Asks for index 0, 1, 2 and so on until ICInfo returns false. Walking to the end also makes a
    // deferred module load, which the DeferredVcm tests rely on.
    static std::vector<FOURCC> listed(FOURCC type) {
        std::vector<FOURCC> codes;
        ICINFO info{};
        for (DWORD i = 0; ICInfo(type, i, &info); ++i)
            codes.push_back(info.fccHandler);
        return codes;
    }
    std::vector<FOURCC> registered;
    Calls calls;
};

} // namespace

TEST_F(Vcm, EnumerationListsOneTypeInRegistrationOrder) {
    const FOURCC first = mmioFOURCC('T', 'S', 'T', '1');
    const FOURCC second = mmioFOURCC('T', 'S', 'T', '2');
    const FOURCC audio = mmioFOURCC('T', 'S', 'T', '3');
    // Other compressors may already be registered, so positions are checked relative to this list
    // and not from zero.
    const std::vector<FOURCC> before = listed(ICTYPE_VIDEO);
    EXPECT_EQ(add(registration(ICTYPE_VIDEO, first, &calls)), before.size());
    add(registration(kOther, audio, &calls));
    // The audio entry in between does not count: indices run per type, so the second video entry
    // directly follows the first.
    EXPECT_EQ(add(registration(ICTYPE_VIDEO, second, &calls)), before.size() + 1);

    std::vector<FOURCC> expected = before;
    expected.push_back(first);
    expected.push_back(second);
    EXPECT_EQ(listed(ICTYPE_VIDEO), expected);
    ICINFO info{};
    ASSERT_TRUE(ICInfo(ICTYPE_VIDEO, static_cast<DWORD>(before.size()), &info));
    EXPECT_EQ(info.dwSize, sizeof(ICINFO));
    EXPECT_EQ(info.fccType, ICTYPE_VIDEO);
    EXPECT_EQ(std::u16string(info.szName), u"Fake");
    EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, static_cast<DWORD>(expected.size()), &info));
    EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, 0, nullptr));

    UnregisterCompressor(first);
    // `second` is the last element, so the one before it is `first`.
    expected.erase(expected.end() - 2);
    EXPECT_EQ(listed(ICTYPE_VIDEO), expected);
}

TEST_F(Vcm, OpenMatchesHandlersWithoutCase) {
    UINT mode = 0;
    add(registration(ICTYPE_VIDEO, mmioFOURCC('M', 'j', 'P', 'g'), &calls, &mode));
    struct Case {
        FOURCC type;
        FOURCC handler;
        bool opens;
    };
    // Case is ignored in the type as well as in the handler. The last two rows differ from the
    // registration in one letter of the handler and in the type, and neither may open.
    const Case cases[] = {
        {ICTYPE_VIDEO, mmioFOURCC('M', 'j', 'P', 'g'), true},
        {ICTYPE_VIDEO, mmioFOURCC('m', 'j', 'p', 'g'), true},
        {mmioFOURCC('V', 'I', 'D', 'C'), mmioFOURCC('M', 'J', 'P', 'G'), true},
        {ICTYPE_VIDEO, mmioFOURCC('m', 'j', 'p', 'h'), false},
        {kOther, mmioFOURCC('M', 'j', 'P', 'g'), false},
    };
    for (const Case& c : cases) {
        HIC hic = ICOpen(c.type, c.handler, ICMODE_QUERY);
        EXPECT_EQ(hic != nullptr, c.opens) << std::hex << c.handler;
        if (hic != nullptr) {
            EXPECT_EQ(mode, ICMODE_QUERY);
        }
        // Rows that do not open pass null here, which ICClose answers with an error code.
        ICClose(hic);
    }
}

TEST_F(Vcm, AnInstanceAnswersTheDialogsQuestionsFromItsCompressor) {
    add(registration(ICTYPE_VIDEO, mmioFOURCC('E', 'C', 'H', 'O'), &calls));
    HIC hic = ICOpen(ICTYPE_VIDEO, mmioFOURCC('E', 'C', 'H', 'O'), ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    BITMAPINFOHEADER format{};
    EXPECT_EQ(ICCompressQuery(hic, &format, nullptr), ICERR_OK);
    EXPECT_EQ(calls.queried, &format);
    // The same question without a header is refused before it can reach the driver as a null
    // reference.
    EXPECT_EQ(ICSendMessage(hic, ICM_COMPRESS_QUERY, 0, 0), ICERR_BADPARAM);
    DWORD quality = 0;
    EXPECT_EQ(ICSendMessage(hic, ICM_GETDEFAULTQUALITY, reinterpret_cast<LPARAM>(&quality), 4),
              ICERR_OK);
    EXPECT_EQ(quality, 6100u);
    // The 7 shows that an unsupported question leaves the caller's variable as it was.
    DWORD rate = 7;
    EXPECT_EQ(ICSendMessage(hic, ICM_GETDEFAULTKEYFRAMERATE, reinterpret_cast<LPARAM>(&rate), 4),
              ICERR_UNSUPPORTED);
    EXPECT_EQ(rate, 7u);
    EXPECT_FALSE(ICQueryConfigure(hic));
    EXPECT_EQ(ICSendMessage(hic, 0x4FFF, 0, 0), ICERR_UNSUPPORTED);

    // ICGetInfo copies at most what the caller has room for.
    ICINFO info{};
    EXPECT_EQ(ICGetInfo(hic, &info, sizeof info), static_cast<LRESULT>(sizeof(ICINFO)));
    EXPECT_EQ(std::u16string(info.szDescription), u"Echo from the driver");
    EXPECT_EQ(std::u16string(info.szName), u"Fake"); // left alone by the driver
    EXPECT_EQ(info.fccHandler, mmioFOURCC('E', 'C', 'H', 'O'));
    EXPECT_EQ(info.dwFlags, VIDCF_QUALITY);
    // Four bytes hold just dwSize. It still gives the full record size, not the 4 bytes copied,
    // and fccType behind it stays zero.
    ICINFO small{};
    EXPECT_EQ(ICGetInfo(hic, &small, 4), 4);
    EXPECT_EQ(small.dwSize, sizeof(ICINFO));
    EXPECT_EQ(small.fccType, 0u);

    // The instance owns its compressor: it lives until ICClose and is destroyed by that call.
    EXPECT_FALSE(calls.destroyed);
    EXPECT_EQ(ICClose(hic), ICERR_OK);
    EXPECT_TRUE(calls.destroyed);
}

TEST_F(Vcm, NullAndUnopenableCompressors) {
    EXPECT_EQ(ICSendMessage(nullptr, ICM_COMPRESS_QUERY, 0, 0), ICERR_BADHANDLE);
    EXPECT_EQ(ICClose(nullptr), ICERR_BADHANDLE);
    ICINFO info{};
    EXPECT_EQ(ICGetInfo(nullptr, &info, sizeof info), 0);
    UINT mode = 0;
    // The factory returns null, so ICOpen does too. The recorded mode proves that the entry was
    // found and asked.
    add(registration(ICTYPE_VIDEO, mmioFOURCC('B', 'U', 'S', 'Y'), &calls, &mode, false));
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, mmioFOURCC('B', 'U', 'S', 'Y'), ICMODE_COMPRESS), nullptr);
    EXPECT_EQ(mode, ICMODE_COMPRESS);
}

TEST_F(Vcm, RegistryTakesConcurrentUse) {
    // Registering on several threads while others enumerate and open must neither lose
    // an entry nor crash.
    const int threads = 4, perThread = 50;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        ICINFO info{};
        while (!stop) {
            // An entry can be opened here as soon as it is listed, while the writers are still
            // adding more.
            for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i)
                ICClose(ICOpen(ICTYPE_VIDEO, info.fccHandler, ICMODE_QUERY));
        }
    });
    std::vector<std::thread> writers;
    // Sized once and not resized after that, because the registered open functions keep pointers
    // to its elements.
    std::vector<Calls> callSets(threads);
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value, as the loop changes it while the thread runs. It picks the
        // second letter and `i` gives two digits, so t = 2 with i = 37 registers "Cc37" and no two
        // codes are equal.
        writers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                RegisterCompressor(registration(ICTYPE_VIDEO,
                                                mmioFOURCC('C', static_cast<char>('a' + t),
                                                           static_cast<char>('0' + i / 10),
                                                           static_cast<char>('0' + i % 10)),
                                                &callSets[t]));
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    // Set only after the writers are joined, so the reader can overlap with all of their work.
    stop = true;
    reader.join();
    int ours = 0;
    // mmioFOURCC puts the first character in the lowest byte, so masking with 0xFF finds the codes
    // that start with 'C'. All 4 * 50 = 200 must be there.
    for (FOURCC code : listed(ICTYPE_VIDEO))
        ours += (code & 0xFF) == 'C' ? 1 : 0;
    EXPECT_EQ(ours, threads * perThread);
    // These entries did not go through add(), so TearDown does not know them. Left in place, they
    // would show up in later tests and point to call records that no longer exist.
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < perThread; ++i)
            UnregisterCompressor(mmioFOURCC('C', static_cast<char>('a' + t),
                                            static_cast<char>('0' + i / 10),
                                            static_cast<char>('0' + i % 10)));
    }
}

namespace {

constexpr FOURCC kBuiltIn = mmioFOURCC('B', 'L', 'T', 'N');
constexpr FOURCC kLater = mmioFOURCC('L', 'A', 'T', 'R');
constexpr FOURCC kModuleFirst = mmioFOURCC('M', 'D', 'L', '1');
constexpr FOURCC kModuleAbsent = mmioFOURCC('M', 'D', 'L', '2');
// Lower case on purpose: a lookup for "MDL3" must return this spelling, not the one asked for.
constexpr FOURCC kModuleLast = mmioFOURCC('m', 'd', 'l', '3');

// A module that knows three codes but, like a libavcodec without one encoder, registers
// only two of them; it counts its loads.
class DeferredVcm : public Vcm {
protected:
    // The module's codes bypass add(), so they are put on the list before the base class removes
    // everything on it.
    void TearDown() override {
        for (FOURCC code : {kModuleFirst, kModuleAbsent, kModuleLast})
            registered.push_back(code);
        Vcm::TearDown();
    }
    // Announces the three codes without registering them; the work is left to `load`. With `loads`
    // false the load is still counted but returns nothing, as for a library that is not there. The
    // function captures `this`, so it may only run while the fixture exists.
    void addModule(bool loads) {
        DeferredCompressors module;
        module.fccHandlers = {kModuleFirst, kModuleAbsent, kModuleLast};
        module.load = [this, loads] {
            ++loadsSeen;
            std::vector<CompressorRegistration> found;
            if (loads) {
                found.push_back(registration(ICTYPE_VIDEO, kModuleFirst, &calls));
                found.push_back(registration(ICTYPE_VIDEO, kModuleLast, &calls));
            }
            return found;
        };
        RegisterDeferredCompressors(std::move(module));
    }
    // Atomic because a load can run on whichever thread first needs the module.
    std::atomic<int> loadsSeen{0};
};

} // namespace

TEST_F(DeferredVcm, AModuleLoadsWhenListedOnceAndItsCompressorsKeepTheirPlace) {
    const std::vector<FOURCC> before = listed(ICTYPE_VIDEO);
    add(registration(ICTYPE_VIDEO, kBuiltIn, &calls));
    addModule(true);
    add(registration(ICTYPE_VIDEO, kLater, &calls));

    // Compressors outside the module are found, opened and named without loading it.
    EXPECT_NE(OpenCompressor(ICTYPE_VIDEO, kBuiltIn, ICMODE_COMPRESS), nullptr);
    HIC later = ICOpen(ICTYPE_VIDEO, kLater, ICMODE_QUERY);
    EXPECT_NE(later, nullptr);
    ICClose(later);
    EXPECT_EQ(FindCompressorHandler(ICTYPE_VIDEO, kBuiltIn), kBuiltIn);
    EXPECT_EQ(FindCompressorHandler(ICTYPE_VIDEO, mmioFOURCC('b', 'l', 't', 'n')), kBuiltIn);
    EXPECT_EQ(FindCompressorHandler(ICTYPE_VIDEO, mmioFOURCC('N', 'O', 'N', 'E')), 0u);
    EXPECT_EQ(OpenCompressor(ICTYPE_VIDEO, mmioFOURCC('N', 'O', 'N', 'E'), 1), nullptr);
    ICINFO info{};
    // This index is kBuiltIn, which stands ahead of the module, so reading it must not load
    // anything.
    ASSERT_TRUE(ICInfo(ICTYPE_VIDEO, static_cast<DWORD>(before.size()), &info));
    EXPECT_EQ(info.fccHandler, kBuiltIn);
    EXPECT_EQ(loadsSeen, 0);

    // Listing past the built-in ones loads it, once; what it registered takes its place.
    std::vector<FOURCC> expected = before;
    // The module was announced between kBuiltIn and kLater. Its entries appear there, not at the
    // end, although kLater was registered before they existed.
    expected.insert(expected.end(), {kBuiltIn, kModuleFirst, kModuleLast, kLater});
    EXPECT_EQ(listed(ICTYPE_VIDEO), expected);
    EXPECT_EQ(listed(ICTYPE_VIDEO), expected);
    EXPECT_EQ(loadsSeen, 1);
    EXPECT_NE(OpenCompressor(ICTYPE_VIDEO, kModuleLast, ICMODE_COMPRESS), nullptr);
    EXPECT_EQ(OpenCompressor(ICTYPE_VIDEO, kModuleAbsent, ICMODE_COMPRESS), nullptr);
    EXPECT_EQ(loadsSeen, 1);
}

TEST_F(DeferredVcm, OpeningOrNamingOneOfAModulesCompressorsLoadsIt) {
    addModule(true);
    // Case is ignored as for every compressor; the answer is the code it registered.
    EXPECT_EQ(FindCompressorHandler(ICTYPE_VIDEO, mmioFOURCC('M', 'D', 'L', '3')), kModuleLast);
    EXPECT_EQ(loadsSeen, 1);
    HIC first = ICOpen(ICTYPE_VIDEO, mmioFOURCC('m', 'd', 'l', '1'), ICMODE_QUERY);
    ASSERT_NE(first, nullptr);
    ICINFO info{};
    EXPECT_EQ(ICGetInfo(first, &info, sizeof info), static_cast<LRESULT>(sizeof info));
    // The instance reports the registered code, not the lower-case one it was opened with.
    EXPECT_EQ(info.fccHandler, kModuleFirst);
    ICClose(first);
    // A code the module knows but did not register stays unknown, without a second load.
    EXPECT_EQ(FindCompressorHandler(ICTYPE_VIDEO, kModuleAbsent), 0u);
    EXPECT_EQ(loadsSeen, 1);
}

TEST_F(DeferredVcm, AModuleThatDoesNotLoadLeavesItsCompressorsOut) {
    const std::vector<FOURCC> before = listed(ICTYPE_VIDEO);
    addModule(false);
    add(registration(ICTYPE_VIDEO, kLater, &calls));
    // This first request triggers the one attempt to load; the calls after it must settle for its
    // empty result.
    EXPECT_EQ(OpenCompressor(ICTYPE_VIDEO, kModuleFirst, ICMODE_COMPRESS), nullptr);
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, kModuleLast, ICMODE_QUERY), nullptr);
    EXPECT_EQ(FindCompressorHandler(ICTYPE_VIDEO, kModuleFirst), 0u);
    std::vector<FOURCC> expected = before;
    expected.push_back(kLater);
    EXPECT_EQ(listed(ICTYPE_VIDEO), expected);
    EXPECT_EQ(loadsSeen, 1) << "a failed load is not tried again at every question";
}

TEST_F(DeferredVcm, ThreadsThatNeedAModuleAtOnceLoadItOnce) {
    addModule(true);
    const int threads = 8;
    std::atomic<int> opened{0};
    // Holds the threads back until all have been created, so that their first requests fall as
    // close together as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> users;
    for (int t = 0; t < threads; ++t) {
        users.emplace_back([&, t] {
            while (!go) {
                std::this_thread::yield();
            }
            // Even threads reach the module by opening, odd ones by listing. A list of at least
            // two entries means that the thread did not see the module before its two compressors
            // were in.
            if (t % 2 == 0) {
                if (OpenCompressor(ICTYPE_VIDEO, kModuleLast, ICMODE_COMPRESS))
                    ++opened;
            } else if (listed(ICTYPE_VIDEO).size() >= 2) {
                ++opened;
            }
        });
    }
    go = true;
    for (std::thread& user : users)
        user.join();
    EXPECT_EQ(opened, threads);
    EXPECT_EQ(loadsSeen, 1);
    const std::vector<FOURCC> codes = listed(ICTYPE_VIDEO);
    // A second load could have registered the same codes again, so the list is checked for
    // duplicates as well.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kModuleFirst), 1);
}
